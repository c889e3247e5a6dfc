// The sounds under every path the client asks for: the arena's strike, crate and grass effects,
// the login scene's stone, the weather's thunder and lightning, and the arena music (a generated
// loop; without it the arena stays silent). Copies of the generated files (tools/soundgen).
#include "tools/devserver/sample_data.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace devserver {

namespace {

// Served path, generated file.
const std::vector<std::pair<const char*, const char*>> kSoundFiles = {
    {"assets/audio/hit.mp3", "hit.mp3"},
    {"assets/audio/kiste.mp3", "kiste.mp3"},
    {"assets/audio/stein.mp3", "stein.mp3"},
    {"assets/audio/gras_rascheln.wav", "gras_rascheln.wav"},
    {"assets/sound/sound.mp3", "musik.mp3"},
    {"assets/sound/donner.mp3", "donner.mp3"},
    {"assets/sound/blitz.mp3", "blitz.mp3"},
};

} // namespace

std::vector<std::string> soundPaths() {
    std::vector<std::string> paths;
    for (const auto& [path, file] : kSoundFiles) paths.emplace_back(path);
    return paths;
}

void writeSounds(const std::string& folder, const std::string& soundsDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& [path, file] : kSoundFiles) {
        const fs::path target = fs::path(folder) / path;
        fs::create_directories(target.parent_path(), ec);
        fs::copy_file(fs::path(soundsDir) / file, target, fs::copy_options::overwrite_existing, ec);
    }
}

} // namespace devserver
