#pragma once
// The walk-block overlay of an arena: a picture whose alpha marks where players may not walk.
// Its file may still be downloading; it is decoded on a worker so a frame never waits for it.
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

// Larger overlays are refused: the walk test samples 150 x 150 world units, so even this is far
// finer than any step a player takes.
constexpr int64_t kMaxWalkBlockPixels = int64_t(4096) * 4096;
// An alpha above this blocks.
constexpr uint8_t kWalkBlockAlpha = 40;

struct WalkBlockMask {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> alpha; // width x height, row-major (rows along z, columns along x)
};

// Seams: where the file of an asset path is (0 ready with out set, 1 still downloading, 2
// missing; main thread) and how a file becomes RGBA pixels (any thread).
using ResolveAsset = std::function<int(const std::string& path, std::string& out)>;
using DecodeImage = std::function<bool(const std::string& file, int& w, int& h, std::vector<unsigned char>& rgba)>;

struct WalkBlockOverlay {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> mask;
    std::string path;     // asset path still to load
    bool pending = false;
    std::future<WalkBlockMask> decoding;
    ResolveAsset resolve; // empty: the asset store
    DecodeImage decode;   // empty: the image decoder
};

// Removes the current overlay at once; a non-empty path (confined to the asset root, refused
// with a log line otherwise) starts loading the new one. An empty path only removes it.
void setWalkBlockOverlay(WalkBlockOverlay& overlay, const std::string& imagePath);
// Once a frame: asks for the file, starts its decode, takes a finished decode. Never blocks.
void loadWalkBlockOverlay(WalkBlockOverlay& overlay);
// RGBA pixels to their alpha bytes; refuses sizes that are not positive, above the cap, or that
// the pixel data does not cover (sizes are computed in 64 bits).
WalkBlockMask alphaMaskOf(int width, int height, const std::vector<unsigned char>& rgba);
// The walk test's view: x and z from -75 to 75 mapped onto the mask; outside or without a mask
// nothing blocks.
bool walkBlockedAt(const WalkBlockOverlay& overlay, float x, float z);
