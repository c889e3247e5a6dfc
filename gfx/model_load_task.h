#pragma once
// The half of a model's load that runs on a worker: the file read into a model whose pictures
// stay encoded, each picture keyed by its bytes, and the load's share of what model loads may hold
// cut to what the result holds. No GPU state and no shared state beyond the share's budget.
#include "gfx/model_loader.h"
#include "ui/picture_budget.h"

#include <cstdint>
#include <vector>

namespace gfx {

// What the background load of a model hands over: the model, and its pictures still encoded.
// A load that failed hands over nothing: no model, no picture, no share.
struct LoadedModel {
    CpuModel cpu;
    std::vector<EncodedImage> images;
    // What each picture's bytes are, for telling one that failed before (pictureKey).
    std::vector<uint64_t> imageKeys;
    // The load's share of what model loads may hold together; it goes with what the load made.
    PictureCharge charge;
};

// What a load of a model file of fileBytes may hold at its most, for the room it waits for.
int64_t modelLoadShare(int64_t fileBytes);

// The same for the same encoded bytes, whichever model holds them.
uint64_t pictureKey(const uint8_t* bytes, size_t size);

// What a loaded model holds until its upload: its vertex and index lists and the buffers its
// pictures' bytes lie in (a buffer several of them share counts once).
int64_t loadedModelBytes(const CpuModel& cpu, const std::vector<EncodedImage>& images);
// What a model keeps once uploaded: its vertex and index buffers, and its nodes, names, bones and
// clips, which stay in memory to pose it.
int64_t residentModelBytes(const CpuModel& cpu);

// Worker: loads the model file at local through loadCpuModelTask with load as the loader. share
// is the load's share: a model refused, empty or thrown out gives all of it back here and hands
// over nothing else; one that loaded keeps of it only what it holds.
LoadedModel loadModelForUpload(const std::string& local, PictureCharge share, CpuModelLoader load = loadCpuModel);

} // namespace gfx
