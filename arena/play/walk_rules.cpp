// Walkability's rules: the capsules of models, the masks of pictures and the push-out, each from
// what it is given (the screen's side is walkability.cpp).
#include "arena/play/walkability.h"
#include "ui/image_samples.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

namespace {

// Compiled once per process: the per-frame tests are plain arithmetic.
const std::regex& wallPattern() {
    // Only "wall" must stand as a whole word: "stone-wall.glb" matches, but "wall_01.glb" does
    // not, as the underscore counts as a word character. The other words match anywhere in the
    // path.
    static const std::regex r("steinwand|mauer|\\bwall\\b|wand", std::regex::icase | std::regex::optimize);
    return r;
}
const std::regex& bushPattern() {
    static const std::regex r("busch|bush|shrub|strauch|hecke|berry|foliage|grass|fern|alan",
                              std::regex::icase | std::regex::optimize);
    return r;
}
const std::regex& treePattern() {
    static const std::regex r("baum|tree|fir|tanne|pine|spruce|stumpf|nadel", std::regex::icase | std::regex::optimize);
    return r;
}

// Multiplies in 64 bits, as a width and height of 65536 each would overflow int. The grid and mask
// tests index by row * width + column, so this has to hold before they read a cell.
bool coversCells(size_t bytes, int width, int height) {
    return width > 0 && height > 0 && uint64_t(bytes) >= uint64_t(width) * uint64_t(height);
}


} // namespace

// The result lies between 1.19 and 2.54. A loaded model 3 by 2 at scale 1 gives 1.5 + 0.2 + 0.14 =
// 1.84; one not loaded gives 0.8, raised to 1.05, so 1.19.
float obstacleRadiusFromBounds(bool loaded, float minX, float maxX, float minZ, float maxZ, float scale) {
    float sx = 1.2f, sz = 1.2f;
    if (loaded) {
        sx = (maxX - minX) * scale;
        sz = (maxZ - minZ) * scale;
    }
    return std::clamp(std::max(sx, sz) * 0.5f + 0.2f, 1.05f, 2.4f) + 0.14f;
}

// Fits a capsule into the model's floor rectangle, in model space, along its longer side. Both
// matrices are stored so that the point tests can go into model space and the push-out back again.
ObstacleShape capsuleFor(const ArenaDecor& e, const std::string& path, float minX, float maxX, float minZ, float maxZ) {
    ObstacleShape s;
    // A zero scale would make the matrix impossible to invert.
    const float scale = e.scale == 0.0f ? 1.0f : e.scale;
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(e.posX, 0.0f, e.posZ));
    m = glm::rotate(m, e.rotation, glm::vec3(0.0f, 1.0f, 0.0f));
    m = glm::scale(m, glm::vec3(scale * e.stretch, scale, scale));
    std::memcpy(s.transform, glm::value_ptr(m), sizeof s.transform);
    const glm::mat4 inv = glm::inverse(m);
    std::memcpy(s.inverse, glm::value_ptr(inv), sizeof s.inverse);

    s.centerX = (minX + maxX) / 2;
    s.centerZ = (minZ + maxZ) / 2;
    // The floor of 0.1 also keeps the division of big by small below from meeting a zero for a
    // flat model.
    const float hx = std::max((maxX - minX) / 2, 0.1f), hz = std::max((maxZ - minZ) / 2, 0.1f);
    s.alongX = hx >= hz;
    const float big = std::max(hx, hz), small = std::min(hx, hz);
    float length = big * 0.72f;
    float r = small * 0.62f;
    // Long, thin shapes get slimmer still. For a 4 by 1 box, big is 2 and small 0.5: length 1.44,
    // r 0.31, and the ratio of 4 brings r to 0.2232; a wall name lowers that to about 0.123.
    if (big / small >= 2.5f) r *= 0.72f;
    if (std::regex_search(path, wallPattern())) r *= 0.55f;
    // Replaces the values worked out above, wall factor included. Bushes are tested before trees,
    // so a path matching both gets the bush's size.
    if (std::regex_search(path, bushPattern())) {
        r = small * 0.26f;
        length = big * 0.3f;
    } else if (std::regex_search(path, treePattern())) {
        r = small * 0.32f;
        length = big * 0.38f;
    }
    // The 0.14 is a world-space margin carried into model space.
    const float sc = std::max(std::fabs(scale * e.stretch), std::fabs(scale));
    // Divides by the larger axis scale, so the margin is at most 0.14 in the world on either axis:
    // at scale 2 it is 0.07 model units.
    s.radius = 0.14f / std::max(sc, 0.0001f) + std::max(r, 0.08f);
    // The straight part ends r before length, leaving room for the round cap; at zero the capsule
    // is a circle.
    s.halfLength = std::max(length - r, 0.0f);
    return s;
}

namespace {

// Takes a floor point into the capsule's own axes, measured from its centre: along runs on the
// longer side, across on the shorter.
void toModel(const ObstacleShape& s, float x, float z, float& along, float& across) {
    const glm::mat4 inv = glm::make_mat4(s.inverse);
    const glm::vec4 q = inv * glm::vec4(x, 0.0f, z, 1.0f);
    const float a = q.x - s.centerX, b = q.z - s.centerZ;
    along = s.alongX ? a : b;
    across = s.alongX ? b : a;
}

} // namespace

bool capsuleContains(const ObstacleShape& s, float x, float z) {
    float along = 0, across = 0;
    toModel(s, x, z, along, across);
    // The nearest point of the centre line. With halfLength 1 and radius 0.4, a point at along
    // 1.3, across 0.2 has c = 1 and a squared distance of 0.13, within 0.16, so it is inside.
    const float c = std::clamp(along, -s.halfLength, s.halfLength);
    return s.radius * s.radius >= (along - c) * (along - c) + across * across;
}

bool pushOutOfCapsule(const ObstacleShape& s, float& x, float& z) {
    float along = 0, across = 0;
    toModel(s, x, z, along, across);
    const float c = std::clamp(along, -s.halfLength, s.halfLength);
    // The same boundary as capsuleContains, which counts a point on the edge as inside. Outside, x
    // and z stay untouched.
    if (s.radius * s.radius < (along - c) * (along - c) + across * across) return false;
    float nAlong = along - c, nAcross = across;
    const float len = std::hypot(nAlong, nAcross);
    // On the centre line there is no direction to normalise, so the point leaves sideways, across
    // the capsule.
    if (len < 0.00001f) {
        nAlong = 0;
        nAcross = across >= 0 ? 1.0f : -1.0f;
    } else {
        nAlong /= len;
        nAcross /= len;
    }
    // Goes 0.05 past the edge, so that rounding does not leave the point inside. This is in model
    // units and grows with the model's scale.
    const float newAlong = c + (s.radius + 0.05f) * nAlong, newAcross = (s.radius + 0.05f) * nAcross;
    const float mx = (s.alongX ? newAlong : newAcross) + s.centerX;
    const float mz = (s.alongX ? newAcross : newAlong) + s.centerZ;
    const glm::vec4 w = glm::make_mat4(s.transform) * glm::vec4(mx, 0.0f, mz, 1.0f);
    x = w.x;
    z = w.z;
    return true;
}

bool gridBlocks(const std::vector<uint8_t>& cells, int width, int height, float x, float z) {
    if (cells.empty() || !coversCells(cells.size(), width, height)) return false;
    for (const auto& o : kWalkSampleOffsets) {
        // Truncation toward zero: a point just left of -75 still lands in column 0.
        const double colF = double(x + o[0] + 75.0f) / 150.0 * width;
        const double rowF = double(z + o[1] + 75.0f) / 150.0 * height;
        // Checked before the conversion, because turning an out-of-range double into int is
        // undefined; the negated form also drops NaN.
        if (!(colF > -1.0 && colF < double(width)) || !(rowF > -1.0 && rowF < double(height))) continue;
        const int col = int(colF), row = int(rowF);
        if (col < 0 || col >= width || row < 0 || row >= height) continue;
        // Values up to 40 are walkable. One blocked sample is enough to stop the point.
        if (cells[size_t(row) * size_t(width) + size_t(col)] > 40) return true;
    }
    return false;
}

bool maskBlocks(const ArenaDecor& e, float textureAspect, float x, float z) {
    return maskBlocks(e, e.mask, e.maskWidth, e.maskHeight, textureAspect, x, z);
}

namespace {

// The footprint test of a mask of width x height cells, cell(row, column) non-zero where it blocks.
template <class Cell>
bool footprintBlocks(const ArenaDecor& e, int maskWidth, int maskHeight, float textureAspect, float x, float z,
                     const Cell& cell) {
    const float size = e.scale > 0 ? e.scale : 1.0f;
    const float base = std::max(size, 0.5f);
    const float w = base * e.stretch;
    const float d = e.upright ? base * std::clamp(textureAspect, 0.35f, 2.8f) : base;
    // Guards the divisions by w and d below; a negative stretch ends here too.
    if (!(w > 0) || !(d > 0)) return false;
    const float st = std::sin(e.rotation), ct = std::cos(e.rotation);
    for (const auto& o : kWalkSampleOffsets) {
        const float gx = x + o[0] - e.posX, gz = z + o[1] - e.posZ;
        // Turns the offset into the picture's axes. At rotation 0, u is gx and v is -gz, so rows
        // grow with z.
        const float u = st * gz + ct * gx;
        const float v = st * gx - ct * gz;
        if (std::fabs(u) > w / 2 || std::fabs(v) > d / 2) continue;
        // Scaling by width - 1 puts the two edges on the first and last column. With 128 columns
        // and w = 2, u = 0.5 gives 0.75 * 127 = 95.25, so column 95.
        int col = int(std::floor((u / w + 0.5f) * float(maskWidth - 1)));
        int row = int(std::floor((1.0f - (v / d + 0.5f)) * float(maskHeight - 1)));
        col = std::clamp(col, 0, maskWidth - 1);
        row = std::clamp(row, 0, maskHeight - 1);
        if (cell(row, col)) return true;
    }
    return false;
}

} // namespace

bool maskBlocks(const ArenaDecor& e, const std::vector<uint8_t>& mask, int maskWidth, int maskHeight,
                float textureAspect, float x, float z) {
    if (mask.empty() || !coversCells(mask.size(), maskWidth, maskHeight)) return false;
    return footprintBlocks(e, maskWidth, maskHeight, textureAspect, x, z,
                           [&](int row, int col) { return mask[size_t(row) * size_t(maskWidth) + size_t(col)] != 0; });
}

bool maskBlocks(const ArenaDecor& e, const PictureMask& mask, float textureAspect, float x, float z) {
    return footprintBlocks(e, kPictureMaskSide, kPictureMaskSide, textureAspect, x, z,
                           [&](int row, int col) { return mask.opaque(row, col); });
}

// Distance from the model's origin to the farthest corner, so it holds for any rotation: bounds
// -3..1 and -4..2 give 5 + 0.08. Bounds that are not finite give 0, which leaves the caller's
// running maximum as it was.
float modelFootprintReach(float minX, float maxX, float minZ, float maxZ) {
    const float x = std::max(std::fabs(minX), std::fabs(maxX)), z = std::max(std::fabs(minZ), std::fabs(maxZ));
    const float r = std::hypot(x, z) + 0.08f; // a capsule's least radius
    return std::isfinite(r) ? r : 0.0f;
}

std::vector<uint8_t> alphaMask128(const std::vector<unsigned char>& rgba, int width, int height) {
    // Compares whole RGBA pixels, four bytes each. The empty result makes maskBlocks report
    // nothing blocked.
    if (!coversCells(rgba.size() / 4, width, height)) return {};
    std::vector<uint8_t> mask(128 * 128, 0);
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j) {
            const int px = samplePixel(j, width, 128), py = samplePixel(i, height, 128);
            // Reads the alpha byte: 19 is still walkable, 20 blocks.
            mask[size_t(i) * 128 + size_t(j)] = rgba[(size_t(py) * size_t(width) + size_t(px)) * 4 + 3] > 19 ? 1 : 0;
        }
    return mask;
}
