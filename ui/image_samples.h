#pragma once
// Which parts of a picture are opaque, sampled on a grid from the decode that draws it, before its
// pixels are scaled or given back: what is derived from a picture comes from the one decode that
// draws it, so it holds exactly where and from when the picture is drawn. Safe on any thread.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The pixel a grid's sample index of count falls on along a side of extent pixels.
inline int samplePixel(int index, int extent, int count) {
    return std::min(int(int64_t(index) * extent / count), extent - 1);
}

// The grid's side, and the alpha a sample must pass to count as opaque.
constexpr int kPictureMaskSide = 128;
constexpr int kOpaqueAlpha = 19;

// One bit a cell, rows top to bottom: 2 KiB whatever the picture's size.
struct PictureMask {
    int width = 0, height = 0; // the picture as its decode gave it
    std::array<uint64_t, size_t(kPictureMaskSide) * kPictureMaskSide / 64> bits{};

    bool opaque(int row, int column) const {
        const size_t n = size_t(row) * kPictureMaskSide + size_t(column);
        return (bits[n / 64] >> (n % 64)) & 1u;
    }
    // One byte a cell (1 opaque, 0 clear), kPictureMaskSide x kPictureMaskSide.
    std::vector<uint8_t> cells() const;
    bool sameCells(const PictureMask& other) const { return bits == other.bits; }
};

// The mask of RGBA pixels (rows top to bottom): cell (row i, column j) is opaque when the alpha of
// the pixel at (samplePixel(j, width, side), samplePixel(i, height, side)) is above kOpaqueAlpha.
// Null when the pixels do not cover width x height (a decode that failed).
std::shared_ptr<const PictureMask> samplePictureMask(const std::vector<unsigned char>& rgba, int width, int height);

// Where the decode that draws a picture tells its mask once it has ended: filled on the decoding
// worker, read on the main thread without waiting.
class PictureMaskSlot {
public:
    enum class State : uint8_t { Pending, Made, NoMask };
    State state() const { return state_.load(std::memory_order_acquire); }
    // The mask once Made, else null.
    std::shared_ptr<const PictureMask> mask() const;
    // The decode's end: its mask, or null when it gave no pixels (the picture is not drawn).
    void fill(std::shared_ptr<const PictureMask> mask);

private:
    std::atomic<State> state_{State::Pending};
    mutable std::mutex lock_;
    std::shared_ptr<const PictureMask> mask_;
};
