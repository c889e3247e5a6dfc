/*
 * Reduces a decoded RGBA picture to a fixed grid of opacity bits and passes that grid between
 * threads. samplePictureMask builds the mask, PictureMaskSlot::fill publishes it once together
 * with its state, and mask() hands out shared ownership of it.
 */
#include "ui/image_samples.h"

std::vector<uint8_t> PictureMask::cells() const {
    std::vector<uint8_t> out(size_t(kPictureMaskSide) * kPictureMaskSide);
    for (int i = 0; i < kPictureMaskSide; ++i)
        for (int j = 0; j < kPictureMaskSide; ++j) out[size_t(i) * kPictureMaskSide + size_t(j)] = opaque(i, j) ? 1 : 0;
    return out;
}

std::shared_ptr<const PictureMask> samplePictureMask(const std::vector<unsigned char>& rgba, int width, int height) {
    // The product is taken in 64 bits, since two large int sides would overflow; surplus bytes are
    // ignored.
    if (width <= 0 || height <= 0 || uint64_t(rgba.size()) / 4 < uint64_t(width) * uint64_t(height)) return nullptr;
    auto mask = std::make_shared<PictureMask>();
    mask->width = width;
    mask->height = height;
    for (int i = 0; i < kPictureMaskSide; ++i) {
        const size_t row = size_t(samplePixel(i, height, kPictureMaskSide)) * size_t(width);
        for (int j = 0; j < kPictureMaskSide; ++j) {
            const size_t px = row + size_t(samplePixel(j, width, kPictureMaskSide));
            // bits starts all zero, so skipping leaves the cell clear: alpha 19 is clear, 20 is
            // opaque.
            if (rgba[px * 4 + 3] <= kOpaqueAlpha) continue;
            const size_t n = size_t(i) * kPictureMaskSide + size_t(j);
            mask->bits[n / 64] |= uint64_t(1) << (n % 64);
        }
    }
    return mask;
}

std::shared_ptr<const PictureMask> PictureMaskSlot::mask() const {
    if (state() != State::Made) return nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    return mask_;
}

void PictureMaskSlot::fill(std::shared_ptr<const PictureMask> mask) {
    std::lock_guard<std::mutex> hold(lock_);
    // A picture decoded again (given back and asked for anew) tells the same; the first stays.
    if (state_.load(std::memory_order_relaxed) != State::Pending) return;
    mask_ = std::move(mask);
    // Stored after mask_, so a reader that sees Made finds the mask in place.
    state_.store(mask_ ? State::Made : State::NoMask, std::memory_order_release);
}
