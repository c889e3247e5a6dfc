// The development server's public folder, written at its start: the tests that stand in for it
// write the same one, so what they draw is what a new user's run downloads.
#include "tests/fakes/landing_pictures.h"
#include "tests/fakes/launcher_site.h"
#include "tools/devserver/sample_data.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace devserver {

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
}

} // namespace devserver
