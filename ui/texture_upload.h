#pragma once
// Decoded pictures go up to the GPU in bands of rows, one band a call, so a large picture never
// holds the window for long; the texture it becomes is drawn only once it is whole. The mip levels
// of a 3D scene's picture are made on a worker beforehand, since a software renderer takes long to
// make them itself.
#include "ui/picture_budget.h"

#include <cstdint>
#include <functional>
#include <future>
#include <vector>

// What the bands of all pictures carry together in one frame: a 4096 x 4096 picture goes up in
// four, its mip levels in two more. Models' pictures leave a quarter of it to the program's own.
constexpr int64_t kUploadBandBytes = int64_t(16) << 20;
constexpr int kOwnUploadParts = 4;
// Tests use small bands; kUploadBandBytes until then.
void setUploadBandBytes(int64_t bytes);
int64_t uploadBandBytes();
// What the bands sent in the current frame have carried (the UI's frame; without a UI, the
// picture frame).
int64_t bandBytesSentThisFrame();

// How a texture is made: begin makes it (a handle, 0 when the GPU refused), rows fills rows of one
// level of it (RGBA, top to bottom; the first band of a level starts at row 0; false when the GPU
// refused), finish makes it ready to draw, drop releases one begun and never finished. With
// srgbMipLevels every level down to 1 x 1 is sent, each made from the one above in linear light.
// finish and drop may be empty.
struct TextureSink {
    bool srgbMipLevels = false;
    std::function<uint64_t(int width, int height)> begin;
    std::function<bool(uint64_t handle, int level, int width, int height, const unsigned char* rgba, int firstRow,
                       int rows)>
        rows;
    std::function<void(uint64_t handle)> finish;
    std::function<void(uint64_t handle)> drop;
};

// One picture on its way to the GPU. Main thread.
class TextureUpload {
public:
    enum class State { Idle, Uploading, Done, Failed };

    TextureUpload() = default;
    TextureUpload(TextureUpload&& other) noexcept;
    TextureUpload& operator=(TextureUpload&& other) noexcept;
    TextureUpload(const TextureUpload&) = delete;
    TextureUpload& operator=(const TextureUpload&) = delete;
    // A texture begun and not finished is dropped.
    ~TextureUpload();

    void start(FittedPicture picture, TextureSink sink, PictureLane lane = PictureLane::Own);
    // Sends the next band, as much as this frame has left of uploadBandBytes (the first also makes
    // the texture); Done once the texture is whole, Failed when the GPU refused it (what was begun
    // is dropped). A small picture is through in one call, once its mip levels (if any) are made,
    // unless other pictures have used up the frame.
    State step();
    State state() const { return state_; }
    // After Done: the texture's handle, and the picture with its charge; the upload is Idle again.
    uint64_t handle() const { return handle_; }
    FittedPicture take();

private:
    struct Levels {
        std::vector<unsigned char> base;
        std::vector<std::vector<unsigned char>> below; // level 1, 2, ... down to 1 x 1
    };
    void dropBegun();
    State fail();

    FittedPicture picture_;
    TextureSink sink_;
    PictureLane lane_ = PictureLane::Own;
    std::future<Levels> making_;
    std::vector<std::vector<unsigned char>> below_;
    uint64_t handle_ = 0;
    int level_ = 0;
    int nextRow_ = 0;
    State state_ = State::Idle;
};

// OpenGL: a texture name, bound, with linear filters and the given wrapping; its levels are made by
// glTextureRows. 0 when no name could be made.
uint32_t glBeginTexture(bool repeat);
// OpenGL: rows of RGBA pixels into one level of a texture (the level's storage is made with its
// first band, in internalFormat); the texture stays bound.
bool glTextureRows(uint32_t name, int level, int width, int height, const unsigned char* rgba, int firstRow, int rows,
                   int internalFormat, int alignment);
