// Feeds arbitrary bytes to the decoders' entry point, under each name class that picks a decoder
// when the content carries no signature, and first to the decode share, which reads the picture's
// size from the head of the bytes before any decode starts; then to the sampling a walk mask reads,
// and its share. With bit 2 of the first byte set, the bytes are also a blocking picture's file that
// the arena's walk masks are made from, on its first walk test (bit 3 clear) or on a worker first
// (bit 3 set). Run with -close_fd_mask=2: every rejected input logs a line.
#include "app/log.h"
#include "arena/play/walk_masks.h"
#include "ui/decode_share.h"
#include "ui/picture_budget.h"
#include "ui/image_decode.h"
#include "ui/image_samples.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// No renderer runs here, so no graphics device bounds a picture's side.
int gpuTextureSide() { return 0; }

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        static char name[] = "/tmp/vrl-image-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        std::atexit([] { std::filesystem::remove_all(name); });
        return std::filesystem::path(name);
    }();
    return dir;
}

// The picture's mask as a level's walk tests have it made.
void walkMask(const char* name, const uint8_t* data, size_t size, bool onWorker) {
    const std::string file = (folder() / name).string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    WalkMasks masks;
    const int32_t picture = masks.pictureFor(file, name);
    if (picture < 0) std::abort();
    // A worker's decode may wait for room; the walk test then makes the mask itself.
    if (onWorker) (void)masks.prepare(picture);
    const WalkMask* mask = masks.mask(picture);
    if (mask && mask->cells.size() != size_t(kWalkMaskSide) * kWalkMaskSide) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const names[] = {"f.png", "f.webp", "f.svg", "f.jpg"};
    if (size == 0) return 0;
    const char* name = names[data[0] % 4];
    int w = 0, h = 0;
    {
        // The share a model's picture takes before its decode, given back at once.
        PictureCharge charge;
        if (!takeDecodeShare("fuzz", data + 1, size - 1, charge, &w, &h, PictureLane::Model)) std::abort();
        if (w < 0 || h < 0) std::abort();
    }
    std::vector<unsigned char> pixels;
    if (decodeImageBytes(data + 1, size - 1, name, w, h, pixels)) {
        if (!imageSizeAllowed(w, h) || pixels.size() != size_t(w) * size_t(h) * 4) std::abort();
    }
    if (sampleShareBytes(name, int64_t(size - 1), data + 1, size - 1) < 0) std::abort();
    std::vector<uint8_t> alpha;
    if (sampleImageAlpha(data + 1, size - 1, name, 128, 128, alpha) == Sampled::Read && alpha.size() != 128 * 128)
        std::abort();
    if (data[0] & 4) walkMask(name, data + 1, size - 1, (data[0] & 8) != 0);
    return 0;
}
