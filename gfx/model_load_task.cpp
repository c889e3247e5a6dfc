#include "gfx/model_load_task.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace gfx {

int64_t modelLoadShare(int64_t fileBytes) {
    // The file's buffers, and what is made of them beside: a vertex list of 64 bytes a vertex where
    // plain data spends 32 (position, normal, texture coordinate), or its pictures copied out.
    return 3 * std::max<int64_t>(fileBytes, 0);
}

uint64_t pictureKey(const uint8_t* bytes, size_t size) {
    if (!bytes) size = 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    return std::hash<std::string_view>{}(text) ^ (uint64_t(size) * 0x9E3779B97F4A7C15ull);
}

int64_t loadedModelBytes(const CpuModel& cpu, const std::vector<EncodedImage>& images) {
    int64_t held = int64_t(cpu.vertices.size() * sizeof(float) + cpu.indices.size() * sizeof(uint32_t));
    std::unordered_set<const std::vector<uint8_t>*> sources;
    for (const EncodedImage& image : images)
        if (image.source && sources.insert(image.source.get()).second) held += int64_t(image.source->size());
    return held;
}

int64_t residentModelBytes(const CpuModel& cpu) {
    int64_t held = int64_t(cpu.vertices.size() * sizeof(float) + cpu.indices.size() * sizeof(uint32_t));
    held += int64_t(cpu.primitives.size() * sizeof(Primitive) + cpu.nodes.size() * sizeof(Node));
    for (const std::string& name : cpu.nodeNames) held += int64_t(sizeof(std::string) + name.capacity());
    held += int64_t((cpu.nodeOrder.size() + cpu.joints.size()) * sizeof(int32_t));
    held += int64_t(cpu.inverseBind.size() * sizeof(glm::mat4));
    for (const AnimChannel& channel : cpu.channels)
        held += int64_t(sizeof(AnimChannel) + (channel.times.size() + channel.values.size()) * sizeof(float));
    return held;
}

LoadedModel loadModelForUpload(const std::string& local, PictureCharge share, CpuModelLoader load) {
    LoadedModel loaded;
    loaded.cpu = loadCpuModelTask(local, &loaded.images, load);
    // Only a whole model hands pictures over: a refused one leaves none behind, and none without
    // its bytes.
    const bool whole = loaded.cpu.ok && loaded.cpu.images.size() == loaded.images.size() &&
                       std::all_of(loaded.images.begin(), loaded.images.end(), [](const EncodedImage& image) {
                           return image.data() && image.offset + image.size <= image.source->size();
                       });
    if (!whole) {
        const bool read = loaded.cpu.read && !loaded.cpu.ok;
        loaded.cpu = CpuModel{};
        loaded.cpu.read = read;
        loaded.images.clear();
        share.reset(); // the load has ended with nothing to hold
        return loaded;
    }
    loaded.imageKeys.reserve(loaded.images.size());
    for (const EncodedImage& image : loaded.images) loaded.imageKeys.push_back(pictureKey(image.data(), image.size));
    // The file read and what was made beside it are gone: what is left waits for the upload.
    loaded.charge = std::move(share);
    loaded.charge.keepAtMost(std::max<int64_t>(loadedModelBytes(loaded.cpu, loaded.images), 1));
    return loaded;
}

} // namespace gfx
