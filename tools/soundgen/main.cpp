// Writes the project's generated sounds into a folder; run by the build.
#include "tools/soundgen/sounds.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Makes the folder, then encodes the sounds one after another and stops at the first failure,
// leaving earlier files in place. Exit code 2 means wrong arguments, 1 a sound that could not be
// encoded.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vrl_soundgen <output folder>\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    for (const soundgen::Sound& sound : soundgen::allSounds()) {
        const std::string path = std::string(argv[1]) + "/" + sound.name;
        std::string error;
        if (!soundgen::encodeFile(path, sound.samples, error)) {
            std::fprintf(stderr, "vrl_soundgen: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
