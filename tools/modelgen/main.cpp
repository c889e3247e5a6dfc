// Writes the project's generated 3D models (.glb) into a folder; run by the build.
#include "tools/modelgen/decor_models.h"
#include "tools/modelgen/models.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vrl_modelgen <output folder>\n");
        return 2;
    }
    std::error_code ec;
    // The error code overload doesn't throw; if the folder can't be made, writing the first file
    // fails and ends the run with 1.
    std::filesystem::create_directories(argv[1], ec);
    // All models are built in memory before the first file is written. Files written before a
    // failure stay in place.
    std::vector<modelgen::ModelFile> models = modelgen::allModels();
    for (auto& model : modelgen::decorModels()) models.push_back(std::move(model));
    for (const auto& model : models) {
        const std::string path = std::string(argv[1]) + "/" + model.name;
        if (!modelgen::writeFile(path, model.bytes)) {
            std::fprintf(stderr, "vrl_modelgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
