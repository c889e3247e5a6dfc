// Feeds arbitrary bytes as a downloaded model file (glTF binary or JSON, Draco meshes included) to
// the model loader, the way the client's model cache loads one on its worker: from a file in its
// folder, its pictures left encoded to share the file's buffers, each keyed by its bytes, under a
// share of the load bound. A model it accepts must hold together: whole vertices, every index on a
// vertex, every primitive within the index list, every picture with its bytes, and a share no
// larger than what was given. One it refuses hands over nothing and gives the share back.
// Seeds: fuzz_seeds writes seeds/model.
#include "gfx/model_load_task.h"
#include "gfx/model_loader.h"
#include "ui/picture_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// No renderer runs here, so no graphics device bounds a picture's side.
int gpuTextureSide() { return 0; }

namespace {

// A private folder for the model file, removed when the run ends. Never destroyed itself: the
// removal at exit runs after the static objects are gone.
const std::string& modelFolder() {
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vrl-model-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        auto* kept = new std::string(pattern);
        std::atexit([] { std::filesystem::remove_all(modelFolder()); });
        return kept;
    }();
    return *folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = modelFolder() + "/model.glb";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    PictureBudget loads(int64_t(256) << 20);
    {
        PictureCharge share;
        share.takePastLimit(loads, std::max<int64_t>(gfx::modelLoadShare(int64_t(size)), 1));
        const int64_t given = share.bytes();
        const gfx::LoadedModel loaded = gfx::loadModelForUpload(path, std::move(share));
        const gfx::CpuModel& m = loaded.cpu;
        if (loads.used() != loaded.charge.bytes() || loaded.charge.bytes() > given) std::abort();
        if (!m.ok) {
            if (!loaded.images.empty() || !loaded.imageKeys.empty() || loads.used() != 0) std::abort();
            return 0;
        }
        if (m.vertices.size() % gfx::kVertexFloats != 0) std::abort();
        const size_t vertexCount = m.vertices.size() / gfx::kVertexFloats;
        for (uint32_t i : m.indices)
            if (i >= vertexCount) std::abort();
        for (const gfx::Primitive& p : m.primitives)
            if (p.firstIndex < 0 || p.indexCount < 0 || size_t(p.firstIndex) + size_t(p.indexCount) > m.indices.size())
                std::abort();
        if (loaded.images.size() != m.images.size() || loaded.imageKeys.size() != loaded.images.size()) std::abort();
        for (size_t i = 0; i < loaded.images.size(); ++i) {
            const gfx::EncodedImage& image = loaded.images[i];
            if (!image.data() || image.offset + image.size > image.source->size()) std::abort();
            if (loaded.imageKeys[i] != gfx::pictureKey(image.data(), image.size)) std::abort();
        }
    }
    if (loads.used() != 0) std::abort();
    return 0;
}
