#pragma once
// Matrix shorthands of the world render: products read right to left, T translation, S scale,
// Rx/Ry/Rz rotations about the world axes; a quad matrix from its four columns.
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <array>
#include <cstdint>
#include <cmath>

namespace wr {

inline glm::mat4 toMat(const std::array<float, 16>& m) { return glm::make_mat4(m.data()); }
inline glm::mat4 T(float x, float y, float z) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z)); }
inline glm::mat4 T(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }
inline glm::mat4 S(float x, float y, float z) { return glm::scale(glm::mat4(1.0f), glm::vec3(x, y, z)); }
inline glm::mat4 S(float s) { return glm::scale(glm::mat4(1.0f), glm::vec3(s)); }
inline glm::mat4 Rx(float a) { return glm::rotate(glm::mat4(1.0f), a, glm::vec3(1, 0, 0)); }
inline glm::mat4 Ry(float a) { return glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 1, 0)); }
inline glm::mat4 Rz(float a) { return glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1)); }
// The unit quad spans p ± a/2 ± b/2; n is its third axis.
inline glm::mat4 columns(const glm::vec3& a, const glm::vec3& b, const glm::vec3& n, const glm::vec3& p) {
    return glm::mat4(glm::vec4(a, 0), glm::vec4(b, 0), glm::vec4(n, 0), glm::vec4(p, 1));
}
inline glm::vec3 normalizeOr(const glm::vec3& v, const glm::vec3& fallback, float minLen2 = 1e-8f) {
    const float l2 = glm::dot(v, v);
    return l2 < minLen2 ? fallback : v / std::sqrt(l2);
}
constexpr float kPi = 3.14159265358979f;
constexpr float kTau = 6.28318530718f;

// Turns the unit vector l onto the direction d (both in world space): about their cross product by
// the angle between them; a half turn about halfTurnAxis when they point apart, else nothing when
// the cross product vanishes.
inline glm::mat4 turnOnto(const glm::vec3& l, const glm::vec3& d, const glm::vec3& halfTurnAxis) {
    const glm::vec3 c = glm::cross(l, d);
    const float len = glm::length(c);
    const float dot = glm::dot(l, d);
    if (len < 0.0001f) return dot < 0 ? glm::rotate(glm::mat4(1.0f), kPi, halfTurnAxis) : glm::mat4(1.0f);
    return glm::rotate(glm::mat4(1.0f), std::atan2(len, dot), c / len);
}

// The camera's axes and position from the inverse of the view matrix.
struct CameraAxes {
    glm::vec3 right{1, 0, 0}, up{0, 1, 0}, back{0, 0, 1}, position{0.0f};
};
inline CameraAxes cameraAxes(const std::array<float, 16>& view) {
    const glm::mat4 inv = glm::inverse(toMat(view));
    CameraAxes c;
    c.right = normalizeOr(glm::vec3(inv[0]), glm::vec3(1, 0, 0));
    c.up = normalizeOr(glm::vec3(inv[1]), glm::vec3(0, 1, 0));
    c.back = normalizeOr(glm::vec3(inv[2]), glm::vec3(0, 0, 1));
    c.position = glm::vec3(inv[3]);
    return c;
}

// What a candidate of the frame's budget is; with its id it names the candidate from frame to
// frame, so what was drawn last frame keeps its place.
enum class WorldKind : uint64_t { Player = 1, Enemy, Crate, Coin, BombCoin, RainDrop, SkillSpawn, Decor, Mark };
inline uint64_t worldKey(WorldKind kind, int64_t id) {
    return uint64_t(kind) << 56 ^ (uint64_t(id) & ((uint64_t(1) << 56) - 1));
}
inline WorldKind worldKindOf(uint64_t key) { return WorldKind(key >> 56); }
inline int64_t worldIdOf(uint64_t key) { return int64_t(key & ((uint64_t(1) << 56) - 1)); }

// Triangles a mark draws: a sleep mark, and a status mark of each kind (poison, net, lash, dust).
constexpr double kSleepMarkTriangles = 2;
inline double statusMarkTriangles(int kind) { return kind == 0 ? 20 : kind == 1 ? 6 : kind == 4 ? 52 : 2; }

} // namespace wr
