#pragma once
// glTF 2.0 files (.glb or JSON, Draco meshes included) to a CPU-side model. Runs on a worker
// thread: touches no GPU and no shared state, and logs its own failures.
#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
struct Image;
}

namespace gfx {

// Floats per vertex: position 3, normal 3, uv 2, joints 4, weights 4 (64 bytes).
constexpr int kVertexFloats = 16;
// Joint matrices a skinned draw can use; joint indices are clamped below it.
constexpr int kMaxJoints = 100;

struct Primitive {
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
    int32_t node = -1;
    bool skinned = false;
    int32_t baseColorTexture = -1;
    int32_t emissiveTexture = -1;
    glm::vec3 emissiveFactor{0.0f};
    glm::vec4 baseColor{1.0f};
    bool alphaMask = false;
    float alphaCutoff = 0.5f;
};

struct Node {
    int32_t parent = -1;
    glm::vec3 translation{0.0f};
    glm::vec4 rotation{0.0f, 0.0f, 0.0f, 1.0f}; // quaternion x, y, z, w
    glm::vec3 scale{1.0f};
    bool hasMatrix = false;
    glm::mat4 matrix{1.0f};
};

struct AnimChannel {
    int32_t node = -1;
    int32_t path = 0;          // 0 translation, 1 rotation, 2 scale
    int32_t interpolation = 0; // 0 linear, 1 step, 2 cubic spline
    int32_t components = 3;
    std::vector<float> times;
    std::vector<float> values;
};

// RGBA, 8 bits a channel, rows from the top.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

struct CpuModel {
    bool ok = false;
    // The whole file was read: ok false then means it holds nothing to draw or animate.
    bool read = false;
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    std::vector<Primitive> primitives;
    std::vector<Image> images;
    std::vector<Node> nodes;
    std::vector<std::string> nodeNames;
    std::vector<int32_t> nodeOrder;
    std::vector<int32_t> joints;
    std::vector<glm::mat4> inverseBind;
    std::vector<AnimChannel> channels;
    float duration = 0.0f;
    glm::vec3 boundsMin{0.0f};
    glm::vec3 boundsMax{0.0f};
    glm::vec3 flagAxis{0.0f, 1.0f, 0.0f};
};

// A model picture still encoded: where its bytes lie and the name a failed decode is logged with.
// Pictures that make up most of a buffer of the model's file share that buffer instead of copies.
struct EncodedImage {
    std::shared_ptr<const std::vector<uint8_t>> source;
    size_t offset = 0;
    size_t size = 0;
    std::string name;
    const uint8_t* data() const { return source ? source->data() + offset : nullptr; }
};

// With encoded given, the pictures are not decoded: images gets an empty Image for each one a
// material uses, and encoded its bytes at the same index, for the caller to decode one at a time.
// A model refused or left by an exception leaves encoded empty: no picture outlives its document.
CpuModel loadCpuModel(const std::string& path, std::vector<EncodedImage>* encoded = nullptr);
using CpuModelLoader = CpuModel (*)(const std::string& path, std::vector<EncodedImage>* encoded);
// The body of a background load: load (loadCpuModel; tests put in one that throws), with any
// exception logged and turned into an empty model without pictures.
CpuModel loadCpuModelTask(std::string path, std::vector<EncodedImage>* encoded = nullptr, CpuModelLoader load = loadCpuModel);
// True when the file opened and held at least one byte.
bool readFile(const std::string& path, std::vector<uint8_t>& out);
// Decodes every Draco-compressed primitive into plain accessors; false on the first failure.
bool decodeDraco(tinygltf::Model& doc);
// WebP, PNG, JPEG, GIF, BMP or SVG text to RGBA at the picture's own size; name (a file or
// "<model>#<image>") is what a failure line names.
bool decodeImageBytes(const uint8_t* bytes, size_t count, Image& out, const std::string& name = "");

glm::mat4 nodeLocalMatrix(const Node& node);
// World matrices for the nodes that order lists (parents first); others stay identity.
std::vector<glm::mat4> nodeWorldMatrices(const std::vector<Node>& nodes, const std::vector<int32_t>& order);
glm::mat4 quatToMat4(const glm::vec4& q);
// Root-motion nodes that in-place animation leaves alone.
bool isRootNodeName(const std::string& name);
// ASCII letters and digits only, lower case.
std::string normalizeNodeName(const std::string& text);

} // namespace gfx
