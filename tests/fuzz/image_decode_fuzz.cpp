// Feeds arbitrary bytes to the decoders' entry point, under each name class that picks a decoder
// when the content carries no signature, and first to the decode share, which reads the picture's
// size from the head of the bytes before any decode starts; a decoded picture is then sampled for
// its walk mask as the drawing's decode samples it. Run with -close_fd_mask=2: every rejected input
// logs a line.
#include "app/log.h"
#include "ui/decode_share.h"
#include "ui/picture_budget.h"
#include "ui/image_decode.h"
#include "ui/image_samples.h"

#include <cstdlib>

// No renderer runs here, so no graphics device bounds a picture's side.
int gpuTextureSide() { return 0; }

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
        const auto mask = samplePictureMask(pixels, w, h);
        if (!mask || mask->width != w || mask->height != h) std::abort();
    }
    return 0;
}
