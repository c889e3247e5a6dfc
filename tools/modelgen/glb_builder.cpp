/*
 * Assembles a GLB file from a JSON document and one growing binary chunk. The add methods append
 * data to bin, describe it in doc and return the new entry's index, which callers put into later
 * entries; data therefore has to be added before whatever refers to it. bytes pads both parts and
 * joins them behind the file header, picturePanels is a ready-made model on top of the builder,
 * and writeFile puts the result on disk.
 */
#include "tools/modelgen/glb_builder.h"

#include <cstring>
#include <fstream>

namespace modelgen {

namespace {
// GLB is little-endian, so the lowest byte goes first, whatever the byte order of the machine.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
int push(nlohmann::json& array, nlohmann::json value) {
    array.push_back(std::move(value));
    return int(array.size() - 1);
}
} // namespace

GlbBuilder::GlbBuilder() {
    // The buffers stay empty here because the length of the binary chunk is known only in bytes.
    doc = {{"asset", {{"version", "2.0"}, {"generator", "vrl modelgen"}}},
           {"buffers", nlohmann::json::array()},
           {"bufferViews", nlohmann::json::array()},
           {"accessors", nlohmann::json::array()},
           {"nodes", nlohmann::json::array()}};
}

int GlbBuilder::addView(const void* data, size_t bytes) {
    while (bin.size() % 4) bin.push_back(0);
    // The padding comes before the offset is taken: with 6 bytes in bin the new view starts at 8.
    // It keeps floats and 32-bit indices aligned.
    const size_t offset = bin.size();
    bin.resize(offset + bytes);
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (bytes) std::memcpy(bin.data() + offset, data, bytes);
    return push(doc["bufferViews"], {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
}

int GlbBuilder::addFloats(const std::vector<float>& values, const char* type, bool bounds) {
    const std::string t = type;
    // Any type not listed counts as 16 components, which is what MAT4 needs.
    const size_t comps = t == "SCALAR" ? 1 : t == "VEC2" ? 2 : t == "VEC3" ? 3 : t == "VEC4" ? 4 : 16;
    const int view = addView(values.data(), values.size() * sizeof(float));
    nlohmann::json a = {{"bufferView", view}, {"componentType", 5126}, {"count", values.size() / comps}, {"type", t}};
    // glTF demands min and max for positions and for animation times, so callers ask for bounds
    // there. The values must then hold at least one whole element. For the points (-0.5, 0, 0),
    // (0.5, 0, 0) and (0, 1, 0) this gives min (-0.5, 0, 0) and max (0.5, 1, 0).
    if (bounds && !values.empty()) {
        std::vector<float> lo(values.begin(), values.begin() + long(comps)), hi = lo;
        for (size_t i = 0; i < values.size(); ++i) {
            lo[i % comps] = std::min(lo[i % comps], values[i]);
            hi[i % comps] = std::max(hi[i % comps], values[i]);
        }
        a["min"] = lo;
        a["max"] = hi;
    }
    return push(doc["accessors"], a);
}

int GlbBuilder::addIndices(const std::vector<uint32_t>& values) {
    const int view = addView(values.data(), values.size() * 4);
    return push(doc["accessors"], {{"bufferView", view}, {"componentType", 5125}, {"count", values.size()}, {"type", "SCALAR"}});
}

// Four joint numbers make one vertex, hence the count of size / 4.
int GlbBuilder::addJoints(const std::vector<uint16_t>& values) {
    const int view = addView(values.data(), values.size() * 2);
    return push(doc["accessors"], {{"bufferView", view}, {"componentType", 5123}, {"count", values.size() / 4}, {"type", "VEC4"}});
}

int GlbBuilder::addImage(const std::string& encoded, const char* mimeType) {
    const int view = addView(encoded.data(), encoded.size());
    if (!doc.contains("images")) doc["images"] = nlohmann::json::array();
    if (!doc.contains("textures")) doc["textures"] = nlohmann::json::array();
    const int image = push(doc["images"], {{"bufferView", view}, {"mimeType", mimeType}});
    // Returns the index of the texture, not of the image, as materials refer to textures.
    return push(doc["textures"], {{"source", image}});
}

int GlbBuilder::addMaterial(const nlohmann::json& material) {
    if (!doc.contains("materials")) doc["materials"] = nlohmann::json::array();
    return push(doc["materials"], material);
}

int GlbBuilder::addNode(const nlohmann::json& node) { return push(doc["nodes"], node); }

std::vector<uint8_t> GlbBuilder::bytes() const {
    // Works on copies, so the builder can grow further and be serialised again.
    nlohmann::json d = doc;
    std::vector<uint8_t> data = bin;
    while (data.size() % 4) data.push_back(0);
    // A document that names its own buffers (external files, tests) keeps them.
    if (d["buffers"].empty() && !data.empty()) d["buffers"] = nlohmann::json::array({{{"byteLength", data.size()}}});
    if (d["buffers"].empty()) d.erase("buffers");
    std::string json = d.dump();
    while (json.size() % 4) json += ' ';
    std::vector<uint8_t> out;
    put32(out, 0x46546C67u); // "glTF"
    put32(out, 2);
    // The total covers the 12-byte header and 8 bytes before each chunk: 400 bytes of JSON and 100
    // of data give 12 + 8 + 400 + 8 + 100 = 528. Both sizes must already be padded here.
    put32(out, uint32_t(12 + 8 + json.size() + (data.empty() ? 0 : 8 + data.size())));
    put32(out, uint32_t(json.size()));
    put32(out, 0x4E4F534Au); // "JSON"
    out.insert(out.end(), json.begin(), json.end());
    if (!data.empty()) {
        put32(out, uint32_t(data.size()));
        put32(out, 0x004E4942u); // "BIN"
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

GlbBuilder picturePanels(const std::vector<std::string>& pictures,
                         const std::function<std::array<float, 12>(size_t)>& corners, std::array<float, 3> normal) {
    GlbBuilder g;
    nlohmann::json primitives = nlohmann::json::array();
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::array<float, 12> c = corners(i);
        // The corners must run counter-clockwise as seen from the side normal points to; the
        // normal is stored as given and not checked against them.
        const int pos = g.addFloats(std::vector<float>(c.begin(), c.end()), "VEC3", true);
        std::vector<float> normals;
        for (int k = 0; k < 4; ++k) normals.insert(normals.end(), normal.begin(), normal.end());
        const int normalView = g.addFloats(normals, "VEC3");
        const int uv = g.addFloats({0, 1, 1, 1, 1, 0, 0, 0}, "VEC2");
        const int idx = g.addIndices({0, 1, 2, 0, 2, 3});
        const int tex = g.addImage(pictures[i], "image/png");
        const int mat = g.addMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
        primitives.push_back({{"attributes", {{"POSITION", pos}, {"NORMAL", normalView}, {"TEXCOORD_0", uv}}},
                              {"indices", idx},
                              {"material", mat}});
    }
    g.doc["meshes"] = nlohmann::json::array({{{"primitives", primitives}}});
    g.addNode({{"name", "Panels"}, {"mesh", 0}});
    return g;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Replaces an existing file but creates no folder. If opening fails, the write does nothing
    // and the result is false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace modelgen
