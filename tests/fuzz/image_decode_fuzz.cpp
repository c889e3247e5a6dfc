// Feeds arbitrary bytes to the decoders' entry point, under each name class that picks a decoder
// when the content carries no signature. Run with -close_fd_mask=2: every rejected input logs a line.
#include "app/log.h"
#include "ui/image_decode.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const names[] = {"f.png", "f.webp", "f.svg", "f.jpg"};
    if (size == 0) return 0;
    const char* name = names[data[0] % 4];
    int w = 0, h = 0;
    std::vector<unsigned char> pixels;
    if (decodeImageBytes(data + 1, size - 1, name, w, h, pixels)) {
        if (!imageSizeAllowed(w, h) || pixels.size() != size_t(w) * size_t(h) * 4) std::abort();
    }
    return 0;
}
