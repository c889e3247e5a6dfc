#include "gfx/model_loader.h"

#include "app/ascii_text.h"

#include "app/assets.h"
#include "app/json_read.h"
#include "app/log.h"
#include "platform/safe_path.h"
#include "ui/image_decode.h"
#include "ui/picture_budget.h"

#include <draco/compression/decode.h>
#include <draco/core/decoder_buffer.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

#include <sys/mman.h>

namespace gfx {

namespace {

// A document that fails one of these checks is refused as a whole: reading on would mean
// reading outside its buffers or drawing with joints the skin does not have.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The unreadable model's line as every reader of the log knows it; what the checks found follows
// on a line of its own.
void warnUnreadable(const std::string& path, const std::string& reason) {
    logWarn("3D-Modell nicht lesbar: " + path);
    logWarn("3D-Modell-Prüfung (" + path + "): " + reason);
}

// Vertices a model may make, from the bytes it came in: plain data spends at least 12 bytes on a
// vertex's position and Draco one or two bytes, so even a mesh placed at many nodes stays far
// below this; a small document cannot make millions of vertices out of counts alone.
constexpr size_t kModelVerticesBase = 65536;
constexpr size_t kModelVerticesPerByte = 8;
// Indices likewise: a triangle list names each vertex a few times, and plain data spends at least
// one byte on an index; one index list drawn by many primitives at many nodes stays far below.
constexpr size_t kModelIndicesBase = 3 * kModelVerticesBase;
constexpr size_t kModelIndicesPerByte = 3 * kModelVerticesPerByte;

// What a model may make, from the bytes it came in (its file and the buffer files beside it).
struct ModelLimits {
    size_t vertices = 0;
    size_t indices = 0;
};

ModelLimits modelLimits(size_t inputBytes) {
    return ModelLimits{kModelVerticesBase + kModelVerticesPerByte * inputBytes, kModelIndicesBase + kModelIndicesPerByte * inputBytes};
}

// Lists grow by doubling: reserving each primitive's exact share copies the whole list again for
// every primitive of a model with many.
template <typename T> void reserveGrowing(std::vector<T>& list, size_t needed) {
    if (needed > list.capacity()) list.reserve(std::max(needed, list.capacity() * 2));
}

// Encoded bytes of external images, by image index. Image bytes from buffer views are read
// later through the checked views instead.
struct ImageBytes {
    std::vector<std::vector<uint8_t>> byIndex;
    std::string modelPath; // names the images in log lines
    // Images that name one source (a buffer view, a file) decode once: for each image, the first
    // image of its source.
    std::vector<int> firstOfSource;
    std::unordered_map<std::string, int> byUri; // the first image of each file
    // Set when the caller decodes the pictures itself, later: their bytes go here.
    std::vector<EncodedImage>* deferred = nullptr;
    // For each of those, the buffer or external file its bytes lie in (shareEncoded).
    std::vector<const std::vector<uint8_t>*> deferredFrom;
};

bool keepImageBytes(tinygltf::Image* image, int index, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void* user) {
    auto* store = static_cast<ImageBytes*>(user);
    // Buffer-view images and data: URIs are not taken here (the former are read through the
    // checked views, the latter are not supported for images).
    if (image->bufferView >= 0 || image->uri.empty() || index < 0 || size <= 0) return true;
    // Later images of the same file use the first one's bytes.
    if (!store->byUri.emplace(image->uri, index).second) return true;
    if (size_t(index) >= store->byIndex.size()) store->byIndex.resize(size_t(index) + 1);
    store->byIndex[size_t(index)].assign(bytes, bytes + size);
    return true;
}

// External files of a document are confined to the model's folder, links on the way followed: a
// link planted there never leads a read out of it.
struct Confinement {
    std::string folder; // absolute, no trailing slash
};

bool insideFolder(const std::string& path, const Confinement& c) {
    if (path.size() <= c.folder.size() + 1 || path.compare(0, c.folder.size(), c.folder) != 0 ||
        path[c.folder.size()] != '/')
        return false;
    return platform::isSafeRelativePath(std::string_view(path).substr(c.folder.size() + 1)) &&
           platform::resolvesWithin(path, c.folder);
}

bool confinedExists(const std::string& path, void* user) {
    const auto& c = *static_cast<Confinement*>(user);
    if (!insideFolder(path, c)) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(assets::toPath(path), ec);
}

std::string noExpansion(const std::string& path, void*) { return path; }

bool confinedRead(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    const auto& c = *static_cast<Confinement*>(user);
    if (!insideFolder(path, c)) {
        if (err) *err += "outside the model folder";
        return false;
    }
    return readFile(path, *out);
}

bool refuseWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

void warnRefusedUris(const tinygltf::Model& doc, const std::string& path) {
    auto check = [&](const std::string& uri) {
        if (uri.empty() || uri.rfind("data:", 0) == 0) return;
        if (!platform::isSafeRelativePath(uri))
            logWarn("3D-Modell: externer Verweis außerhalb des Modellordners abgelehnt: " + uri + " (" + path + ")");
    };
    for (const auto& b : doc.buffers) check(b.uri);
    for (const auto& i : doc.images) check(i.uri);
}

// A checked window onto one accessor's elements.
struct AccessorView {
    const uint8_t* data = nullptr; // null: the accessor has no data; every read gives 0
    size_t stride = 0;
    size_t count = 0;
    int componentType = 0;
    int components = 0;
    bool normalized = false;
};

int componentBytes(int type) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
    }
}

int typeComponents(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
    }
}

AccessorView viewAccessor(const tinygltf::Model& doc, int index) {
    if (index < 0 || size_t(index) >= doc.accessors.size()) throw Refused("accessor " + std::to_string(index) + " fehlt");
    const tinygltf::Accessor& a = doc.accessors[size_t(index)];
    AccessorView v;
    v.componentType = a.componentType;
    v.components = typeComponents(a.type);
    v.normalized = a.normalized;
    const int bytes = componentBytes(a.componentType);
    if (v.components == 0 || bytes == 0) throw Refused("accessor " + std::to_string(index) + " hat einen unbekannten Typ");
    v.count = a.count;
    if (a.bufferView < 0) return v; // no data: reads give 0 (sparse data is not expanded)
    if (size_t(a.bufferView) >= doc.bufferViews.size()) throw Refused("bufferView fehlt");
    const tinygltf::BufferView& bv = doc.bufferViews[size_t(a.bufferView)];
    if (bv.buffer < 0 || size_t(bv.buffer) >= doc.buffers.size()) throw Refused("buffer fehlt");
    const tinygltf::Buffer& buf = doc.buffers[size_t(bv.buffer)];
    const uint64_t viewEnd = uint64_t(bv.byteOffset) + uint64_t(bv.byteLength);
    if (viewEnd > buf.data.size()) throw Refused("bufferView reicht über den Buffer hinaus");
    const size_t element = size_t(bytes) * size_t(v.components);
    v.stride = bv.byteStride ? bv.byteStride : element;
    if (v.stride < element) throw Refused("bufferView-Schrittweite zu klein");
    if (v.count > 0) {
        const uint64_t need = uint64_t(a.byteOffset) + uint64_t(v.count - 1) * v.stride + element;
        if (v.count > (uint64_t(1) << 32) || need > bv.byteLength)
            throw Refused("accessor " + std::to_string(index) + " reicht über seine Daten hinaus");
    }
    v.data = buf.data.data() + bv.byteOffset + a.byteOffset;
    return v;
}

float readComponent(const AccessorView& v, size_t element, int component) {
    if (!v.data || element >= v.count || component >= v.components) return 0.0f;
    const uint8_t* p = v.data + element * v.stride + size_t(component) * size_t(componentBytes(v.componentType));
    switch (v.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return v.normalized ? p[0] / 255.0f : float(p[0]);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const auto x = int8_t(p[0]);
        return v.normalized ? std::max(x / 127.0f, -1.0f) : float(x);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t x;
        std::memcpy(&x, p, 2);
        return v.normalized ? x / 65535.0f : float(x);
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t x;
        std::memcpy(&x, p, 2);
        return v.normalized ? std::max(x / 32767.0f, -1.0f) : float(x);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t x;
        std::memcpy(&x, p, 4);
        return v.normalized ? float(x / 4294967295.0) : float(x);
    }
    default: return 0.0f;
    }
}

uint32_t readIndex(const AccessorView& v, size_t element) {
    if (!v.data || element >= v.count) return 0;
    const uint8_t* p = v.data + element * v.stride;
    switch (v.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t x;
        std::memcpy(&x, p, 2);
        return x;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t x;
        std::memcpy(&x, p, 4);
        return x;
    }
    default: return 0;
    }
}

int attribute(const tinygltf::Primitive& prim, const char* name) {
    auto it = prim.attributes.find(name);
    return it == prim.attributes.end() ? -1 : it->second;
}

glm::vec3 numbers3(const std::vector<double>& v, glm::vec3 fallback) {
    return v.size() >= 3 ? glm::vec3(float(v[0]), float(v[1]), float(v[2])) : fallback;
}

int textureImage(const tinygltf::Model& doc, int textureIndex) {
    if (textureIndex < 0 || size_t(textureIndex) >= doc.textures.size()) return -1;
    const tinygltf::Texture& t = doc.textures[size_t(textureIndex)];
    auto webp = t.extensions.find("EXT_texture_webp");
    if (webp != t.extensions.end() && webp->second.Has("source") && webp->second.Get("source").IsInt()) {
        const int source = webp->second.Get("source").Get<int>();
        if (source >= 0 && size_t(source) < doc.images.size()) return source;
    }
    return t.source >= 0 && size_t(t.source) < doc.images.size() ? t.source : -1;
}

// The encoded bytes of an image held in a buffer view; empty when the view does not hold them.
std::pair<const uint8_t*, size_t> viewBytes(const tinygltf::Model& doc, int viewIndex) {
    if (viewIndex < 0 || size_t(viewIndex) >= doc.bufferViews.size()) return {nullptr, 0};
    const tinygltf::BufferView& bv = doc.bufferViews[size_t(viewIndex)];
    if (bv.buffer < 0 || size_t(bv.buffer) >= doc.buffers.size()) return {nullptr, 0};
    const tinygltf::Buffer& buf = doc.buffers[size_t(bv.buffer)];
    if (uint64_t(bv.byteOffset) + bv.byteLength > buf.data.size()) return {nullptr, 0};
    return {buf.data.data() + bv.byteOffset, bv.byteLength};
}

// "<model>#<uri>" (or the image's name, or its number): which picture of which model it is; a URI's
// extension also picks the decoder.
std::string materialImageName(const tinygltf::Image& src, int image, const std::string& modelPath) {
    const std::string& part = !src.uri.empty() ? src.uri : src.name;
    return modelPath + "#" + (part.empty() ? "image" + std::to_string(image) : part);
}

// Index of the decoded image in model.images, decoding each glTF image once per load.
int materialImage(const tinygltf::Model& doc, ImageBytes& external, int image, std::vector<int>& table,
                  CpuModel& model) {
    if (image < 0 || size_t(image) >= table.size()) return -1;
    if (size_t(image) < external.firstOfSource.size()) image = external.firstOfSource[size_t(image)];
    if (table[size_t(image)] >= 0) return table[size_t(image)];
    Image decoded;
    const tinygltf::Image& src = doc.images[size_t(image)];
    const std::string name = materialImageName(src, image, external.modelPath);
    std::pair<const uint8_t*, size_t> bytes{nullptr, 0};
    const std::vector<uint8_t>* from = nullptr;
    if (src.bufferView >= 0) {
        bytes = viewBytes(doc, src.bufferView);
        if (bytes.first) from = &doc.buffers[size_t(doc.bufferViews[size_t(src.bufferView)].buffer)].data;
    } else if (size_t(image) < external.byIndex.size()) {
        from = &external.byIndex[size_t(image)];
        bytes = {from->data(), from->size()};
    }
    if (external.deferred) {
        // Too short to be a picture: fails as its decode would.
        if (!bytes.first || bytes.second < 12) return -1;
        external.deferred->push_back(EncodedImage{nullptr, size_t(bytes.first - from->data()), bytes.second, name});
        external.deferredFrom.push_back(from);
    } else if (!decodeImageBytes(bytes.first, bytes.second, decoded, name)) {
        return -1;
    }
    model.images.push_back(std::move(decoded));
    table[size_t(image)] = int(model.images.size() - 1);
    return table[size_t(image)];
}

void readNodes(const tinygltf::Model& doc, CpuModel& m) {
    const size_t n = doc.nodes.size();
    m.nodes.assign(n, Node{});
    m.nodeNames.assign(n, std::string());
    for (size_t i = 0; i < n; ++i) {
        const tinygltf::Node& src = doc.nodes[i];
        Node& node = m.nodes[i];
        m.nodeNames[i] = src.name;
        if (src.matrix.size() == 16) {
            node.hasMatrix = true;
            for (int k = 0; k < 16; ++k) node.matrix[k / 4][k % 4] = float(src.matrix[size_t(k)]);
        }
        if (src.translation.size() == 3) node.translation = numbers3(src.translation, node.translation);
        if (src.rotation.size() == 4)
            node.rotation = glm::vec4(float(src.rotation[0]), float(src.rotation[1]), float(src.rotation[2]),
                                      float(src.rotation[3]));
        if (src.scale.size() == 3) node.scale = numbers3(src.scale, node.scale);
    }
    for (size_t i = 0; i < n; ++i) {
        for (int child : doc.nodes[i].children) {
            // A node with two parents or one that is its own child would make a loop of the tree.
            if (child < 0 || size_t(child) >= n || size_t(child) == i || m.nodes[size_t(child)].parent >= 0)
                throw Refused("Knotenbaum ungültig");
            m.nodes[size_t(child)].parent = int32_t(i);
        }
    }
    std::vector<char> listed(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (m.nodes[i].parent < 0) {
            m.nodeOrder.push_back(int32_t(i));
            listed[i] = 1;
        }
    for (size_t k = 0; k < m.nodeOrder.size(); ++k)
        for (int child : doc.nodes[size_t(m.nodeOrder[k])].children)
            if (!listed[size_t(child)]) {
                listed[size_t(child)] = 1;
                m.nodeOrder.push_back(child);
            }
}

void readSkin(const tinygltf::Model& doc, CpuModel& m) {
    if (doc.skins.empty()) return;
    const tinygltf::Skin& skin = doc.skins[0];
    AccessorView ibm;
    if (skin.inverseBindMatrices >= 0) {
        ibm = viewAccessor(doc, skin.inverseBindMatrices);
        if (ibm.components != 16 || ibm.count < skin.joints.size())
            throw Refused("Skin: inverse Bindematrizen passen nicht zu den Gelenken");
    }
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        const int node = skin.joints[j];
        if (node < 0 || size_t(node) >= m.nodes.size()) throw Refused("Skin: Gelenk ohne Knoten");
        m.joints.push_back(node);
        glm::mat4 inv(1.0f);
        if (ibm.components == 16)
            for (int k = 0; k < 16; ++k) inv[k / 4][k % 4] = readComponent(ibm, j, k);
        m.inverseBind.push_back(inv);
    }
}

struct Placement {
    std::vector<glm::mat4> world;
    std::vector<glm::mat4> skin;
    glm::vec3 lo{1e30f}, hi{-1e30f};
    std::vector<glm::dvec3> samples;
};

// Room for count more indices, refused when the model would pass what its file size allows.
void reserveIndices(CpuModel& m, size_t count, const ModelLimits& limits) {
    const size_t needed = m.indices.size() + count;
    if (needed > limits.indices)
        throw Refused("zu viele Indizes für die Dateigröße (" + std::to_string(needed) + " > " + std::to_string(limits.indices) + ")");
    reserveGrowing(m.indices, needed);
}

void readPrimitive(const tinygltf::Model& doc, ImageBytes& external, std::vector<int>& imageTable, int nodeIndex,
                   const tinygltf::Primitive& prim, Placement& place, const ModelLimits& limits, CpuModel& m) {
    const size_t vertexLimit = limits.vertices;
    if (prim.mode != TINYGLTF_MODE_TRIANGLES) return;
    const int posIndex = attribute(prim, "POSITION");
    if (posIndex < 0) return;
    const AccessorView pos = viewAccessor(doc, posIndex);
    const int nrmIndex = attribute(prim, "NORMAL"), uvIndex = attribute(prim, "TEXCOORD_0");
    const int jointIndex = attribute(prim, "JOINTS_0"), weightIndex = attribute(prim, "WEIGHTS_0");
    const AccessorView nrm = nrmIndex >= 0 ? viewAccessor(doc, nrmIndex) : AccessorView{};
    const AccessorView uv = uvIndex >= 0 ? viewAccessor(doc, uvIndex) : AccessorView{};
    const tinygltf::Node& node = doc.nodes[size_t(nodeIndex)];
    const bool skinned = node.skin == 0 && !doc.skins.empty() && jointIndex >= 0 && weightIndex >= 0;
    const AccessorView jnt = skinned ? viewAccessor(doc, jointIndex) : AccessorView{};
    const AccessorView wgt = skinned ? viewAccessor(doc, weightIndex) : AccessorView{};
    // An accessor without data reads as zeros: its count alone would make the vertices.
    if (!pos.data && pos.count > 0) throw Refused("Eckpunkte ohne Daten (" + std::to_string(pos.count) + ")");
    if (pos.count > (size_t(1) << 26)) throw Refused("zu viele Eckpunkte");
    const size_t jointCount = m.joints.size();

    const size_t baseVertex = m.vertices.size() / kVertexFloats;
    if (baseVertex + pos.count > 0xFFFFFFFFull) throw Refused("zu viele Eckpunkte");
    if (baseVertex + pos.count > vertexLimit)
        throw Refused("zu viele Eckpunkte für die Dateigröße (" + std::to_string(baseVertex + pos.count) + " > " +
                      std::to_string(vertexLimit) + ")");
    const size_t step = std::max<size_t>(pos.count / 300, 1);
    const bool flagNode = [&] {
        const std::string name = lowerAscii(node.name);
        return name.find("flag") != std::string::npos || name.find("pennant") != std::string::npos ||
               name.find("banner") != std::string::npos;
    }();
    reserveGrowing(m.vertices, m.vertices.size() + pos.count * kVertexFloats);
    for (size_t k = 0; k < pos.count; ++k) {
        float v[kVertexFloats] = {};
        for (int c = 0; c < 3; ++c) v[c] = readComponent(pos, k, c);
        if (nrm.components) {
            for (int c = 0; c < 3; ++c) v[3 + c] = readComponent(nrm, k, c);
        } else {
            v[4] = 1.0f;
        }
        for (int c = 0; c < 2; ++c) v[6 + c] = readComponent(uv, k, c);
        if (skinned) {
            for (int c = 0; c < 4; ++c) {
                const float joint = readComponent(jnt, k, c);
                const float weight = readComponent(wgt, k, c);
                // A weighted joint the skin does not have would be drawn with an unset matrix.
                if (weight != 0.0f && !(joint >= 0.0f && joint < float(jointCount)))
                    throw Refused("Skin passt nicht zum Netz: Gelenk " + std::to_string(joint));
                v[8 + c] = std::clamp(joint, 0.0f, float(kMaxJoints - 1));
                v[12 + c] = weight;
            }
        }
        const glm::vec4 p(v[0], v[1], v[2], 1.0f);
        glm::vec3 placed;
        if (!skinned) {
            placed = glm::vec3(place.world[size_t(nodeIndex)] * p);
        } else {
            const float sum = v[12] + v[13] + v[14] + v[15];
            if (sum > 0.0001f) {
                glm::mat4 s(0.0f);
                for (int c = 0; c < 4; ++c) {
                    const size_t j = size_t(v[8 + c]);
                    if (j < place.skin.size()) s += place.skin[j] * v[12 + c];
                }
                placed = glm::vec3(s * p);
            } else {
                placed = glm::vec3(p);
            }
        }
        place.lo = glm::min(place.lo, placed);
        place.hi = glm::max(place.hi, placed);
        if (k % step == 0 && !flagNode) place.samples.emplace_back(placed);
        m.vertices.insert(m.vertices.end(), v, v + kVertexFloats);
    }

    Primitive out;
    out.firstIndex = int32_t(m.indices.size());
    out.node = nodeIndex;
    out.skinned = skinned;
    if (prim.indices >= 0) {
        const AccessorView idx = viewAccessor(doc, prim.indices);
        if (idx.components != 1 || (idx.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                                    idx.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                                    idx.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
            throw Refused("Indexliste hat einen ungültigen Typ");
        reserveIndices(m, idx.count, limits);
        for (size_t k = 0; k < idx.count; ++k) {
            const uint32_t i = readIndex(idx, k);
            if (i >= pos.count) throw Refused("Index " + std::to_string(i) + " außerhalb der Eckpunkte");
            m.indices.push_back(uint32_t(baseVertex + i));
        }
    } else {
        reserveIndices(m, pos.count, limits);
        for (size_t k = 0; k < pos.count; ++k) m.indices.push_back(uint32_t(baseVertex + k));
    }
    out.indexCount = int32_t(m.indices.size() - size_t(out.firstIndex));

    if (prim.material >= 0) {
        if (size_t(prim.material) >= doc.materials.size()) throw Refused("Material fehlt");
        const tinygltf::Material& mat = doc.materials[size_t(prim.material)];
        const auto& f = mat.pbrMetallicRoughness.baseColorFactor;
        if (f.size() == 4) out.baseColor = glm::vec4(float(f[0]), float(f[1]), float(f[2]), float(f[3]));
        out.baseColorTexture =
            materialImage(doc, external, textureImage(doc, mat.pbrMetallicRoughness.baseColorTexture.index), imageTable, m);
        out.emissiveFactor = numbers3(mat.emissiveFactor, glm::vec3(0.0f));
        auto strength = mat.extensions.find("KHR_materials_emissive_strength");
        if (strength != mat.extensions.end() && strength->second.Has("emissiveStrength") &&
            strength->second.Get("emissiveStrength").IsNumber())
            out.emissiveFactor *= float(strength->second.Get("emissiveStrength").GetNumberAsDouble());
        out.emissiveTexture = materialImage(doc, external, textureImage(doc, mat.emissiveTexture.index), imageTable, m);
        if (mat.alphaMode == "MASK") {
            out.alphaMask = true;
            out.alphaCutoff = float(mat.alphaCutoff);
        } else if (mat.alphaMode == "BLEND") {
            // Blending is an alpha test at 0.05 here: the scene sorts nothing.
            out.alphaMask = true;
            out.alphaCutoff = 0.05f;
        } else {
            out.alphaMask = false;
            out.alphaCutoff = 0.05f;
        }
    }
    m.primitives.push_back(out);
}

glm::vec3 principalAxis(const std::vector<glm::dvec3>& samples) {
    if (samples.size() <= 5) return glm::vec3(0, 1, 0);
    glm::dvec3 mean(0.0);
    for (const auto& s : samples) mean += s;
    mean /= double(samples.size());
    double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    for (const auto& s : samples) {
        const glm::dvec3 d = s - mean;
        xx += d.x * d.x, xy += d.x * d.y, xz += d.x * d.z, yy += d.y * d.y, yz += d.y * d.z, zz += d.z * d.z;
    }
    glm::dvec3 v = (yy >= xx && yy >= zz) ? glm::dvec3(0, 1, 0) : (zz >= xx && zz >= yy) ? glm::dvec3(0, 0, 1) : glm::dvec3(1, 0, 0);
    for (int i = 0; i < 16; ++i) {
        const glm::dvec3 w(xx * v.x + xy * v.y + xz * v.z, xy * v.x + yy * v.y + yz * v.z, xz * v.x + yz * v.y + zz * v.z);
        const double len = glm::length(w);
        if (len < 1e-8) break;
        v = w / len;
    }
    return glm::vec3(v);
}

void readAnimation(const tinygltf::Model& doc, const std::string& path, CpuModel& m) {
    if (doc.animations.empty()) return;
    const tinygltf::Animation& anim = doc.animations[0];
    for (size_t ci = 0; ci < anim.channels.size(); ++ci) {
        const tinygltf::AnimationChannel& ch = anim.channels[ci];
        if (ch.target_node < 0 || ch.sampler < 0 || size_t(ch.sampler) >= anim.samplers.size()) continue;
        const tinygltf::AnimationSampler& s = anim.samplers[size_t(ch.sampler)];
        if (s.input < 0 || s.output < 0) continue;
        AnimChannel out;
        if (ch.target_path == "translation") out.path = 0;
        else if (ch.target_path == "rotation") out.path = 1;
        else if (ch.target_path == "scale") out.path = 2;
        else continue;
        out.interpolation = s.interpolation == "STEP" ? 1 : s.interpolation == "CUBICSPLINE" ? 2 : 0;
        out.components = out.path == 1 ? 4 : 3;
        out.node = ch.target_node;
        auto reject = [&](const char* why) {
            logWarn("3D-Animation passt nicht: " + path + " (Kanal " + std::to_string(ci) + ": " + why + ")");
        };
        if (size_t(ch.target_node) >= m.nodes.size()) {
            reject("Zielknoten fehlt");
            continue;
        }
        const AccessorView in = viewAccessor(doc, s.input);
        const AccessorView values = viewAccessor(doc, s.output);
        if (in.components != 1 || values.components != out.components) {
            reject("Werte haben die falsche Breite");
            continue;
        }
        // Counts without data behind them would only size the key lists.
        if ((!in.data && in.count > 0) || (!values.data && values.count > 0)) {
            reject("Zeitpunkte oder Werte ohne Daten");
            continue;
        }
        const size_t perKey = out.interpolation == 2 ? 3 : 1;
        if (values.count < in.count * perKey) {
            reject("weniger Werte als Zeitpunkte");
            continue;
        }
        out.times.resize(in.count);
        bool sorted = true;
        for (size_t k = 0; k < in.count; ++k) {
            out.times[k] = readComponent(in, k, 0);
            if (!std::isfinite(out.times[k]) || (k > 0 && out.times[k] < out.times[k - 1])) sorted = false;
        }
        if (!sorted) {
            reject("Zeitpunkte nicht aufsteigend");
            continue;
        }
        const size_t valueCount = in.count * perKey;
        out.values.resize(valueCount * size_t(out.components));
        for (size_t k = 0; k < valueCount; ++k)
            for (int c = 0; c < out.components; ++c) out.values[k * size_t(out.components) + size_t(c)] = readComponent(values, k, c);
        if (out.times.empty()) continue;
        m.duration = std::max(m.duration, out.times.back());
        m.channels.push_back(std::move(out));
    }
}

// Without its own Draco decoder the glTF reader insists that every index accessor names a buffer
// view, which a Draco primitive's index accessor only gets once decoded: it borrows the
// compressed view until decodeDraco re-points it. False when a Draco extension is malformed.
bool lendDracoViews(nlohmann::json& doc) {
    if (!doc.is_object() || !doc.contains("meshes") || !doc["meshes"].is_array()) return true;
    const size_t views = doc.contains("bufferViews") && doc["bufferViews"].is_array() ? doc["bufferViews"].size() : 0;
    nlohmann::json* accessors = doc.contains("accessors") && doc["accessors"].is_array() ? &doc["accessors"] : nullptr;
    for (auto& mesh : doc["meshes"]) {
        if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
        for (auto& prim : mesh["primitives"]) {
            if (!prim.is_object() || !prim.contains("extensions") || !prim["extensions"].is_object()) continue;
            auto& exts = prim["extensions"];
            if (!exts.contains("KHR_draco_mesh_compression")) continue;
            const auto& ext = exts["KHR_draco_mesh_compression"];
            if (!ext.is_object() || !ext.contains("bufferView") || !ext["bufferView"].is_number_integer()) return false;
            const int64_t view = ext["bufferView"].get<int64_t>();
            if (view < 0 || uint64_t(view) >= views) return false;
            if (!prim.contains("indices") || !prim["indices"].is_number_integer() || !accessors) continue;
            const int64_t index = prim["indices"].get<int64_t>();
            if (index < 0 || uint64_t(index) >= accessors->size() || !(*accessors)[size_t(index)].is_object()) continue;
            auto& accessor = (*accessors)[size_t(index)];
            if (!accessor.contains("bufferView")) accessor["bufferView"] = view;
        }
    }
    return true;
}

// False for a GLB container whose length passes the file or whose chunks pass the container (bytes
// holds its head: header, JSON chunk and the binary chunk's header). The
// glTF reader checks a binary chunk's length without its 8-byte header, so it would copy up to 8
// bytes from past the end; and prepareDraco writes the container's length anew, which would hide
// a cut file from the reader's own check.
bool glbChunksWithinFile(const std::vector<uint8_t>& bytes, uint64_t fileSize) {
    if (bytes.size() < 20) return true; // the reader refuses it
    uint32_t length = 0, jsonLength = 0;
    std::memcpy(&length, bytes.data() + 8, 4);
    std::memcpy(&jsonLength, bytes.data() + 12, 4);
    const uint64_t jsonEnd = 20ull + jsonLength;
    if (length > fileSize || jsonEnd > length) return false;
    if (jsonEnd == length) return true; // no binary chunk
    if (jsonEnd + 8 > length) return false;
    uint32_t binLength = 0;
    std::memcpy(&binLength, bytes.data() + jsonEnd, 4);
    return jsonEnd + 8 + binLength <= length;
}

// Applies lendDracoViews to the document inside bytes (a GLB container's head or JSON text).
bool prepareDraco(std::vector<uint8_t>& bytes, bool binary) {
    static constexpr char kDraco[] = "KHR_draco_mesh_compression";
    if (std::search(bytes.begin(), bytes.end(), kDraco, kDraco + sizeof kDraco - 1) == bytes.end()) return true;
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    size_t jsonStart = 0, jsonSize = bytes.size();
    if (binary) {
        if (bytes.size() < 20) return true; // the reader refuses it
        jsonStart = 20;
        jsonSize = u32(12);
        if (jsonSize > bytes.size() - 20) return true;
    }
    nlohmann::json doc =
        jsonParse(std::string_view(reinterpret_cast<const char*>(bytes.data()) + jsonStart, jsonSize));
    if (doc.is_discarded()) return true;
    if (!lendDracoViews(doc)) return false;
    std::string text = doc.dump();
    if (!binary) {
        bytes.assign(text.begin(), text.end());
        return true;
    }
    while (text.size() % 4) text += ' ';
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + 12);
    const auto length = uint32_t(text.size());
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
    out.insert(out.end(), bytes.begin() + 16, bytes.begin() + 20);
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), bytes.begin() + long(20 + jsonSize), bytes.end());
    // bytes holds the container's head only: its length keeps the binary chunk that follows.
    const uint64_t total = uint64_t(u32(8)) - jsonSize + text.size();
    if (total > 0xFFFFFFFFull) return false;
    const auto length32 = uint32_t(total);
    std::memcpy(out.data() + 8, &length32, 4);
    bytes = std::move(out);
    return true;
}

CpuModel loadDocument(tinygltf::Model& doc, ImageBytes& external, const std::string& path, const ModelLimits& limits) {
    CpuModel m;
    readNodes(doc, m);
    readSkin(doc, m);
    Placement place;
    place.world = nodeWorldMatrices(m.nodes, m.nodeOrder);
    for (size_t j = 0; j < m.joints.size(); ++j) place.skin.push_back(place.world[size_t(m.joints[j])] * m.inverseBind[j]);
    std::vector<int> imageTable(doc.images.size(), -1);
    for (size_t n = 0; n < doc.nodes.size(); ++n) {
        const int mesh = doc.nodes[n].mesh;
        if (mesh < 0) continue;
        if (size_t(mesh) >= doc.meshes.size()) throw Refused("Netz fehlt");
        for (const auto& prim : doc.meshes[size_t(mesh)].primitives)
            readPrimitive(doc, external, imageTable, int(n), prim, place, limits, m);
    }
    m.flagAxis = principalAxis(place.samples);
    if (place.hi.x >= place.lo.x) {
        m.boundsMin = place.lo;
        m.boundsMax = place.hi;
    }
    readAnimation(doc, path, m);
    return m;
}

} // namespace

namespace {

// The size of the file in opened at its start; 0 when it is empty or unreadable.
uint64_t openedSize(std::ifstream& in) {
    if (!in) return 0;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    return size > 0 ? uint64_t(size) : 0;
}

bool readAt(std::ifstream& in, uint64_t offset, uint8_t* out, size_t count) {
    in.clear();
    in.seekg(std::streamoff(offset), std::ios::beg);
    in.read(reinterpret_cast<char*>(out), std::streamsize(count));
    return bool(in);
}

// Reads a model file: the whole of it, or of a GLB container its head only (header, JSON chunk and
// the binary chunk's header); fileSize gets the size of the whole file.
bool readModelHead(const std::string& path, std::vector<uint8_t>& bytes, uint64_t& fileSize) {
    bytes.clear();
    std::ifstream in(assets::toPath(path), std::ios::binary);
    fileSize = openedSize(in);
    if (fileSize == 0) return false;
    uint64_t head = fileSize;
    uint8_t header[20];
    if (fileSize >= 20 && readAt(in, 0, header, 20) && std::memcmp(header, "glTF", 4) == 0) {
        uint32_t jsonLength = 0;
        std::memcpy(&jsonLength, header + 12, 4);
        head = std::min<uint64_t>(fileSize, 20ull + jsonLength + 8);
    }
    if (head > 0xFFFFFFFFull) return false;
    bytes.resize(size_t(head));
    if (!readAt(in, 0, bytes.data(), bytes.size())) {
        bytes.clear();
        return false;
    }
    return true;
}

// Anonymous memory that the kernel backs with its one shared page of zeros until it is written:
// what is only read of it holds no memory of this process.
class UntouchedPages {
public:
    explicit UntouchedPages(size_t size) : size_(std::max<size_t>(size, 1)) {
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~UntouchedPages() {
        if (data_) munmap(data_, size_);
    }
    UntouchedPages(const UntouchedPages&) = delete;
    UntouchedPages& operator=(const UntouchedPages&) = delete;
    uint8_t* data() const { return data_; }

private:
    size_t size_;
    uint8_t* data_ = nullptr;
};

// Reads the GLB container whose head bytes holds (prepared) and whose binary chunk's data starts at
// chunkAt in the file at path. The glTF reader copies the binary chunk into the document's
// buffers: it copies zeros that hold no memory instead, and the chunk is then read from the file
// straight into them, so a model file is read once and never held twice.
bool loadGlb(tinygltf::TinyGLTF& reader, tinygltf::Model& doc, std::string& err, std::string& warn,
             const std::vector<uint8_t>& bytes, const std::string& path, uint64_t chunkAt, const std::string& folder) {
    uint32_t length = 0;
    if (bytes.size() >= 20) std::memcpy(&length, bytes.data() + 8, 4);
    const size_t total = bytes.size() < 20 ? bytes.size() : length; // a short one the reader refuses
    UntouchedPages container(total);
    if (!container.data()) return false;
    std::memcpy(container.data(), bytes.data(), std::min(bytes.size(), total));
    if (!reader.LoadBinaryFromMemory(&doc, &err, &warn, container.data(), unsigned(total), folder)) return false;
    std::ifstream in(assets::toPath(path), std::ios::binary);
    for (tinygltf::Buffer& b : doc.buffers)
        if (b.uri.empty() && !b.data.empty() && !readAt(in, chunkAt, b.data.data(), b.data.size())) return false;
    return true;
}

// Hands the pictures their bytes once the document is read: a buffer or external file that they
// make up at least half of goes to them whole, shared, instead of being held beside copies of them;
// from another they get copies, so a large mesh is not kept for a small picture's sake.
void shareEncoded(tinygltf::Model& doc, ImageBytes& external) {
    std::vector<EncodedImage>& encoded = *external.deferred;
    std::unordered_map<const std::vector<uint8_t>*, size_t> pictureBytes;
    for (size_t i = 0; i < encoded.size(); ++i) pictureBytes[external.deferredFrom[i]] += encoded[i].size;
    std::unordered_map<const std::vector<uint8_t>*, std::shared_ptr<const std::vector<uint8_t>>> shared;
    auto shareWhole = [&](std::vector<uint8_t>& source) {
        auto it = pictureBytes.find(&source);
        if (it != pictureBytes.end() && it->second * 2 >= source.size())
            shared[&source] = std::make_shared<const std::vector<uint8_t>>(std::move(source));
    };
    for (tinygltf::Buffer& b : doc.buffers) shareWhole(b.data);
    for (std::vector<uint8_t>& file : external.byIndex) shareWhole(file);
    for (size_t i = 0; i < encoded.size(); ++i) {
        EncodedImage& image = encoded[i];
        const std::vector<uint8_t>* from = external.deferredFrom[i];
        auto it = shared.find(from);
        if (it != shared.end()) {
            image.source = it->second;
            continue;
        }
        const auto first = from->begin() + std::ptrdiff_t(image.offset);
        image.source = std::make_shared<const std::vector<uint8_t>>(first, first + std::ptrdiff_t(image.size));
        image.offset = 0;
    }
}

} // namespace

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    std::ifstream in(assets::toPath(path), std::ios::binary);
    const uint64_t size = openedSize(in);
    if (size == 0 || size > SIZE_MAX) return false;
    out.resize(size_t(size));
    if (!readAt(in, 0, out.data(), out.size())) {
        out.clear();
        return false;
    }
    return true;
}

bool decodeImageBytes(const uint8_t* bytes, size_t count, Image& out, const std::string& name) {
    if (!bytes || count < 12) return false;
    int w = 0, h = 0;
    std::vector<unsigned char> pixels;
    // Kept at its size: the scene's budget and the GPU's largest side decide at the upload. A
    // picture that does not decode is left out without a line; the model draws with its colours.
    if (!decodePicture(bytes, count, name, w, h, pixels, FailureLog::Quiet)) return false;
    out.width = w;
    out.height = h;
    out.pixels = std::move(pixels);
    return true;
}

namespace {

// decodeDraco for a model of known size: a mesh that decodes to more than the limits allow is
// refused (with a log line) before it is copied.
bool decodeDracoWithin(tinygltf::Model& doc, const ModelLimits& limits) {
    for (auto& mesh : doc.meshes) {
        for (auto& prim : mesh.primitives) {
            auto ext = prim.extensions.find("KHR_draco_mesh_compression");
            if (ext == prim.extensions.end()) continue;
            const tinygltf::Value& v = ext->second;
            if (!v.Has("bufferView") || !v.Get("bufferView").IsInt() || !v.Has("attributes") ||
                !v.Get("attributes").IsObject())
                return false;
            const int viewIndex = v.Get("bufferView").Get<int>();
            if (viewIndex < 0 || size_t(viewIndex) >= doc.bufferViews.size()) return false;
            const tinygltf::BufferView view = doc.bufferViews[size_t(viewIndex)];
            if (view.buffer < 0 || size_t(view.buffer) >= doc.buffers.size()) return false;
            if (uint64_t(view.byteOffset) + view.byteLength > doc.buffers[size_t(view.buffer)].data.size()) return false;

            draco::DecoderBuffer input;
            input.Init(reinterpret_cast<const char*>(doc.buffers[size_t(view.buffer)].data.data() + view.byteOffset),
                       view.byteLength);
            draco::Decoder decoder;
            auto decoded = decoder.DecodeMeshFromBuffer(&input);
            if (!decoded.ok() || !decoded.value()) return false;
            const draco::Mesh& dm = *decoded.value();
            const size_t points = dm.num_points();
            // The decoded mesh is copied into the document's own lists: no more than plain data of
            // the file's size could hold.
            if (points > limits.vertices || size_t(dm.num_faces()) * 3 > limits.indices) {
                logWarn("3D-Modell (Draco): " + std::to_string(points) + " Eckpunkte und " + std::to_string(size_t(dm.num_faces()) * 3) +
                        " Indizes, mehr als die Dateigröße erlaubt (" + std::to_string(limits.vertices) + " und " +
                        std::to_string(limits.indices) + ")");
                return false;
            }

            auto bind = [&](int accessorIndex, std::vector<uint8_t>&& bytes, int componentType, size_t stride, size_t count) {
                tinygltf::Buffer buffer;
                buffer.data = std::move(bytes);
                tinygltf::BufferView bv;
                bv.buffer = int(doc.buffers.size());
                bv.byteOffset = 0;
                bv.byteLength = buffer.data.size();
                bv.byteStride = stride;
                doc.buffers.push_back(std::move(buffer));
                doc.bufferViews.push_back(bv);
                tinygltf::Accessor& a = doc.accessors[size_t(accessorIndex)];
                a.bufferView = int(doc.bufferViews.size() - 1);
                a.byteOffset = 0;
                a.componentType = componentType;
                a.normalized = false;
                a.count = count;
                a.sparse.isSparse = false;
            };

            for (const auto& [name, idValue] : v.Get("attributes").Get<tinygltf::Value::Object>()) {
                if (!idValue.IsInt()) return false;
                auto it = prim.attributes.find(name);
                if (it == prim.attributes.end()) continue;
                if (it->second < 0 || size_t(it->second) >= doc.accessors.size()) return false;
                // An attribute the decoded mesh lacks is skipped; its accessor keeps no data.
                const draco::PointAttribute* att = dm.GetAttributeByUniqueId(uint32_t(idValue.Get<int>()));
                if (!att) continue;
                const int comps = typeComponents(doc.accessors[size_t(it->second)].type);
                if (comps < 1 || comps > 4) return false;
                std::vector<uint8_t> bytes(points * size_t(comps) * 4);
                for (draco::PointIndex p(0); p < uint32_t(points); ++p) {
                    float value[4] = {0, 0, 0, 0};
                    const draco::AttributeValueIndex at = att->mapped_index(p);
                    if (at.value() >= att->size()) return false;
                    if (!att->ConvertValue<float>(at, int8_t(std::min<int>(comps, att->num_components())), value)) return false;
                    std::memcpy(bytes.data() + size_t(p.value()) * size_t(comps) * 4, value, size_t(comps) * 4);
                }
                bind(it->second, std::move(bytes), TINYGLTF_COMPONENT_TYPE_FLOAT, size_t(comps) * 4, points);
            }
            if (prim.indices >= 0) {
                if (size_t(prim.indices) >= doc.accessors.size()) return false;
                std::vector<uint8_t> bytes(size_t(dm.num_faces()) * 3 * 4);
                for (draco::FaceIndex f(0); f < dm.num_faces(); ++f) {
                    const auto& face = dm.face(f);
                    for (int c = 0; c < 3; ++c) {
                        const uint32_t index = face[c].value();
                        std::memcpy(bytes.data() + (size_t(f.value()) * 3 + size_t(c)) * 4, &index, 4);
                    }
                }
                doc.accessors[size_t(prim.indices)].type = TINYGLTF_TYPE_SCALAR;
                bind(prim.indices, std::move(bytes), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, 4, size_t(dm.num_faces()) * 3);
            }
            prim.extensions.erase(ext);
        }
    }
    return true;
}

} // namespace

bool decodeDraco(tinygltf::Model& doc) { return decodeDracoWithin(doc, ModelLimits{SIZE_MAX, SIZE_MAX}); }

CpuModel loadCpuModel(const std::string& path, std::vector<EncodedImage>* encoded) {
    // The pictures gather here and go to encoded only with a whole model: every other way out,
    // a refusal or an exception, drops them with the document.
    if (encoded) encoded->clear();
    std::vector<EncodedImage> deferred;
    std::vector<uint8_t> bytes; // the whole file, or a GLB container's head
    uint64_t fileSize = 0;
    if (!readModelHead(path, bytes, fileSize) || fileSize > 0xFFFFFFFFull) {
        logWarn("3D-Modell nicht lesbar: " + path);
        return {};
    }
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(assets::toPath(path), ec).parent_path().lexically_normal();
    Confinement confinement{assets::toUtf8(folder)};
    while (confinement.folder.size() > 1 && confinement.folder.back() == '/') confinement.folder.pop_back();

    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (binary && !glbChunksWithinFile(bytes, fileSize)) {
        logWarn("3D-Modell nicht lesbar: " + path);
        return {};
    }
    // The glTF reader walks nested values (extras) recursively: a document nested beyond what the
    // client takes from outside is refused before it gets there.
    std::string_view jsonPart(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (binary) {
        uint32_t chunk = 0;
        if (bytes.size() >= 20) std::memcpy(&chunk, bytes.data() + 12, 4);
        jsonPart = bytes.size() >= 20 ? jsonPart.substr(20, std::min<size_t>(chunk, bytes.size() - 20)) : std::string_view();
    }
    if (jsonNestingDepth(jsonPart, false) > kJsonMaxDepth) {
        warnUnreadable(path, "zu tief verschachtelt");
        return {};
    }
    uint64_t chunkAt = 0; // where the binary chunk's data lies in the file
    if (binary && bytes.size() >= 20) chunkAt = 28ull + jsonPart.size();
    if (!prepareDraco(bytes, binary)) {
        logWarn("3D-Modell (Draco) nicht dekodierbar: " + path);
        return {};
    }
    tinygltf::TinyGLTF reader;
    ImageBytes external;
    external.modelPath = path;
    if (encoded) external.deferred = &deferred;
    reader.SetImageLoader(keepImageBytes, &external);
    reader.SetFsCallbacks({confinedExists, noExpansion, confinedRead, refuseWrite, &confinement});
    tinygltf::Model doc;
    std::string err, warn;
    bool parsed = false;
    try {
        parsed = binary ? loadGlb(reader, doc, err, warn, bytes, path, chunkAt, confinement.folder)
                        : reader.LoadASCIIFromString(&doc, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                                     unsigned(bytes.size()), confinement.folder);
    } catch (const std::exception&) {
        parsed = false;
    }
    warnRefusedUris(doc, path);
    if (!parsed) {
        const bool buffers = err.find("File not found") != std::string::npos ||
                             err.find("File read error") != std::string::npos ||
                             err.find("File is empty") != std::string::npos ||
                             err.find("File size mismatch") != std::string::npos ||
                             err.find("Failed to decode 'uri'") != std::string::npos;
        logWarn((buffers ? "3D-Modell-Buffer fehlen: " : "3D-Modell nicht lesbar: ") + path);
        return {};
    }
    for (const auto& b : doc.buffers) {
        // A buffer whose file was refused or is missing is left empty by the reader.
        if (b.data.empty() && !b.uri.empty()) {
            logWarn("3D-Modell-Buffer fehlen: " + path);
            return {};
        }
    }
    // The bytes the model came in: its own file and the buffer files beside it.
    size_t inputBytes = size_t(fileSize);
    for (const auto& b : doc.buffers)
        if (!b.uri.empty()) inputBytes += b.data.size();
    external.firstOfSource.resize(doc.images.size());
    std::unordered_map<std::string, int> firstBySource;
    for (size_t i = 0; i < doc.images.size(); ++i) {
        const tinygltf::Image& image = doc.images[i];
        const std::string source = image.bufferView >= 0 ? "view:" + std::to_string(image.bufferView)
                                   : !image.uri.empty() ? "file:" + image.uri
                                                        : "image:" + std::to_string(i);
        external.firstOfSource[i] = firstBySource.emplace(source, int(i)).first->second;
    }
    const ModelLimits limits = modelLimits(inputBytes);
    if (!decodeDracoWithin(doc, limits)) {
        logWarn("3D-Modell (Draco) nicht dekodierbar: " + path);
        return {};
    }
    CpuModel m;
    try {
        m = loadDocument(doc, external, path, limits);
        if (encoded) shareEncoded(doc, external);
    } catch (const Refused& r) {
        warnUnreadable(path, r.what());
        return {};
    }
    m.read = true;
    m.ok = !m.primitives.empty() || !m.channels.empty();
    if (!m.ok) logWarn("3D-Modell ohne Inhalt: " + path);
    if (encoded && m.ok) *encoded = std::move(deferred);
    return m;
}

CpuModel loadCpuModelTask(std::string path, std::vector<EncodedImage>* encoded, CpuModelLoader load) {
    try {
        return load(path, encoded);
    } catch (const std::exception& e) {
        logError("3D-Modell Fehler (" + path + "): " + e.what());
    } catch (...) {
        logError("3D-Modell Fehler (" + path + ")");
    }
    // Whatever the load had gathered goes with it.
    if (encoded) encoded->clear();
    return {};
}

glm::mat4 quatToMat4(const glm::vec4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    glm::mat4 r(1.0f);
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y + z * w);
    r[0][2] = 2 * (x * z - y * w);
    r[1][0] = 2 * (x * y - z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z + x * w);
    r[2][0] = 2 * (x * z + y * w);
    r[2][1] = 2 * (y * z - x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
    return r;
}

glm::mat4 nodeLocalMatrix(const Node& node) {
    if (node.hasMatrix) return node.matrix;
    glm::mat4 t(1.0f);
    t[3] = glm::vec4(node.translation, 1.0f);
    glm::mat4 s(1.0f);
    s[0][0] = node.scale.x, s[1][1] = node.scale.y, s[2][2] = node.scale.z;
    return t * quatToMat4(node.rotation) * s;
}

std::vector<glm::mat4> nodeWorldMatrices(const std::vector<Node>& nodes, const std::vector<int32_t>& order) {
    std::vector<glm::mat4> world(nodes.size(), glm::mat4(1.0f));
    for (int32_t i : order) {
        if (i < 0 || size_t(i) >= nodes.size()) continue;
        const glm::mat4 local = nodeLocalMatrix(nodes[size_t(i)]);
        const int32_t p = nodes[size_t(i)].parent;
        world[size_t(i)] = (p < 0 || size_t(p) >= nodes.size()) ? local : world[size_t(p)] * local;
    }
    return world;
}

bool isRootNodeName(const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string n = lowerAscii(slash == std::string::npos ? name : name.substr(slash + 1));
    if (n.find("rigroot") != std::string::npos) return true;
    static const char* const names[] = {"armature", "armature.001", "root", "scene", "rl_boneroot", "rootnode_0", "bear_animated"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* r) { return n == r; });
}

std::string normalizeNodeName(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') out += char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

} // namespace gfx
