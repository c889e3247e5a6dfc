// The development server's public folder, written at its start: the tests that stand in for it
// write the same one, so what they draw is what a new user's run downloads.
#include "tests/fakes/landing_pictures.h"
#include "tests/fakes/launcher_site.h"
#include "tools/devserver/sample_data.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace devserver {

namespace {

// The display face the client looks for under its own two names: a serif display face of the
// installed Noto set, else DejaVu Serif, both from the packages the set-up script installs.
void writeDisplayFonts(const std::string& folder) {
    const struct {
        const char* name;
        const char* faces[2];
    } fonts[] = {
        {"assets/fonts/Cinzel-Regular.ttf",
         {"/usr/share/fonts/truetype/noto/NotoSerifDisplay-Regular.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"}},
        {"assets/fonts/Cinzel-Bold.ttf",
         {"/usr/share/fonts/truetype/noto/NotoSerifDisplay-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"}},
    };
    std::error_code ec;
    fs::create_directories(fs::path(folder) / "assets/fonts", ec);
    for (const auto& f : fonts) {
        bool copied = false;
        for (const char* face : f.faces)
            if (!copied && fs::is_regular_file(face, ec))
                copied = fs::copy_file(face, fs::path(folder) / f.name, fs::copy_options::overwrite_existing, ec);
        if (!copied) std::fprintf(stderr, "devserver: no display face for %s (fonts-noto-core or fonts-dejavu-core missing)\n", f.name);
    }
}

} // namespace

void writePublicFolder(const std::string& folder, const std::string& modelsDir, const std::string& soundsDir) {
    fakes::writeLauncherDataTree(folder);
    // The generated 3D models are served like any other asset.
    std::error_code ec;
    fs::create_directories(fs::path(folder) / "assets/models", ec);
    for (const auto& entry : fs::directory_iterator(modelsDir, ec))
        if (entry.path().extension() == ".glb")
            fs::copy_file(entry.path(), fs::path(folder) / "assets/models" / entry.path().filename(),
                          fs::copy_options::overwrite_existing, ec);
    fakes::writeLandingPictures(folder);
    writeScreenPictures(folder);
    writeArenaLevelPictures(folder);
    writeCampAssets(folder, modelsDir);
    writeEditorAssets(folder, modelsDir);
    writeArenaModels(folder, modelsDir);
    writeArenaItemPictures(folder);
    writeSounds(folder, soundsDir);
    writeDisplayFonts(folder);
}

} // namespace devserver
