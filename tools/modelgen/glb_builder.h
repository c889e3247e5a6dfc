#pragma once
// Writes glTF binary containers: the JSON document is built as a value, the binary chunk grows
// as accessors are added. Tests use it to craft broken files.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace modelgen {

struct GlbBuilder {
    nlohmann::json doc;
    std::vector<uint8_t> bin;

    GlbBuilder();
    // A buffer view over bytes appended to the binary chunk (4-byte aligned).
    int addView(const void* data, size_t bytes);
    int addFloats(const std::vector<float>& values, const char* type, bool bounds = false);
    int addIndices(const std::vector<uint32_t>& values);
    int addJoints(const std::vector<uint16_t>& values);
    // An image stored in the binary chunk.
    int addImage(const std::string& encoded, const char* mimeType);
    int addMaterial(const nlohmann::json& material);
    int addNode(const nlohmann::json& node);
    // The GLB bytes of the current document and binary chunk.
    std::vector<uint8_t> bytes() const;
};

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A model of quads, one primitive a picture (its encoded bytes), each with the whole picture on it
// (the picture's top at the quad's third and fourth corner): corners(i) gives the four corners of
// quad i (x, y, z each), all of them facing normal. One mesh on one node named "Panels".
GlbBuilder picturePanels(const std::vector<std::string>& pictures,
                         const std::function<std::array<float, 12>(size_t)>& corners, std::array<float, 3> normal);

} // namespace modelgen
