#include "ui/texture_upload.h"

#include "app/tasks.h"

#include <imgui.h>

#include <glad/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace {

std::atomic<int64_t> g_bandBytes{kUploadBandBytes};

// The frame the bands were counted in, and what they carried. Main thread.
struct FrameBands {
    uint64_t frame = 0;
    int64_t sent = 0;
};
FrameBands g_frameBands;

uint64_t currentFrame() {
    // The UI's frame where there is one: the picture frame moves on before it, in the same frame.
    return ImGui::GetCurrentContext() ? uint64_t(ImGui::GetFrameCount()) << 1 : (pictureFrame() << 1) | 1;
}

FrameBands& frameBands() {
    const uint64_t frame = currentFrame();
    if (g_frameBands.frame != frame) g_frameBands = {frame, 0};
    return g_frameBands;
}

// What a picture of lane may still send in this frame.
int64_t frameRoom(PictureLane lane) {
    const int64_t frame = uploadBandBytes();
    const int64_t most = lane == PictureLane::Model ? frame - frame / kOwnUploadParts : frame;
    return std::max<int64_t>(most - frameBands().sent, 0);
}

// 16-bit linear light of each sRGB byte, and the sRGB byte of each 12-bit linear value.
struct SrgbTables {
    uint16_t linear[256];
    uint8_t encode[4096];
};

const SrgbTables& srgbTables() {
    static const SrgbTables tables = [] {
        SrgbTables t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            t.linear[i] = uint16_t(std::lround(l * 65535.0));
        }
        for (int i = 0; i < 4096; ++i) {
            const double l = (i + 0.5) / 4096.0;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
            t.encode[i] = uint8_t(std::clamp<long>(std::lround(c * 255.0), 0, 255));
        }
        return t;
    }();
    return tables;
}

int levelSide(int side, int level) { return std::max(side >> level, 1); }

// The next mip level: each texel the mean of the two by two below it in linear light (alpha as
// stored); an odd last row or column is read twice.
std::vector<unsigned char> halveInLinearLight(const std::vector<unsigned char>& src, int width, int height) {
    const SrgbTables& t = srgbTables();
    const int w = levelSide(width, 1), h = levelSide(height, 1);
    std::vector<unsigned char> out(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const unsigned char* rows[2] = {&src[size_t(std::min(2 * y, height - 1)) * size_t(width) * 4],
                                        &src[size_t(std::min(2 * y + 1, height - 1)) * size_t(width) * 4]};
        for (int x = 0; x < w; ++x) {
            const size_t cols[2] = {size_t(std::min(2 * x, width - 1)) * 4, size_t(std::min(2 * x + 1, width - 1)) * 4};
            unsigned char* o = &out[(size_t(y) * size_t(w) + size_t(x)) * 4];
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (const unsigned char* row : rows)
                    for (size_t col : cols) sum += c == 3 ? row[col + 3] : t.linear[row[col + size_t(c)]];
                o[c] = c == 3 ? (unsigned char)((sum + 2) / 4) : t.encode[((sum + 2) / 4) >> 4];
            }
        }
    }
    return out;
}

} // namespace

void setUploadBandBytes(int64_t bytes) { g_bandBytes = std::max<int64_t>(bytes, 1); }

int64_t uploadBandBytes() { return g_bandBytes.load(); }

int64_t bandBytesSentThisFrame() { return frameBands().sent; }

TextureUpload::TextureUpload(TextureUpload&& other) noexcept { *this = std::move(other); }

TextureUpload& TextureUpload::operator=(TextureUpload&& other) noexcept {
    if (this == &other) return *this;
    dropBegun();
    picture_ = std::move(other.picture_);
    sink_ = std::move(other.sink_);
    lane_ = other.lane_;
    making_ = std::move(other.making_);
    below_ = std::move(other.below_);
    handle_ = std::exchange(other.handle_, 0);
    level_ = std::exchange(other.level_, 0);
    nextRow_ = std::exchange(other.nextRow_, 0);
    state_ = std::exchange(other.state_, State::Idle);
    return *this;
}

TextureUpload::~TextureUpload() { dropBegun(); }

void TextureUpload::dropBegun() {
    if (state_ == State::Uploading && handle_ && sink_.drop) sink_.drop(handle_);
    handle_ = 0;
}

TextureUpload::State TextureUpload::fail() {
    dropBegun();
    picture_ = {};
    below_.clear();
    state_ = State::Failed;
    return state_;
}

void TextureUpload::start(FittedPicture picture, TextureSink sink, PictureLane lane) {
    dropBegun();
    picture_ = std::move(picture);
    sink_ = std::move(sink);
    lane_ = lane;
    making_ = {};
    below_.clear();
    level_ = nextRow_ = 0;
    const int width = picture_.width, height = picture_.height;
    const bool whole = width > 0 && height > 0 && picture_.pixels.size() >= size_t(width) * size_t(height) * 4;
    state_ = whole && sink_.begin && sink_.rows ? State::Uploading : State::Failed;
    if (state_ != State::Uploading || !sink_.srgbMipLevels || (width == 1 && height == 1)) return;
    // The pixels go to the worker and come back with the levels, so a dropped upload leaves it
    // nothing to read.
    making_ = tasks::run([pixels = std::move(picture_.pixels), width, height]() mutable {
        Levels levels;
        const std::vector<unsigned char>* above = &pixels;
        for (int level = 0; levelSide(width, level) > 1 || levelSide(height, level) > 1; ++level) {
            levels.below.push_back(halveInLinearLight(*above, levelSide(width, level), levelSide(height, level)));
            above = &levels.below.back();
        }
        levels.base = std::move(pixels);
        return levels;
    });
}

TextureUpload::State TextureUpload::step() {
    if (state_ != State::Uploading) return state_;
    if (making_.valid()) {
        if (!tasks::ready(making_)) return state_;
        try {
            Levels levels = making_.get();
            picture_.pixels = std::move(levels.base);
            below_ = std::move(levels.below);
        } catch (...) {
            making_ = {};
            return fail(); // no memory for the levels: like a picture that did not decode
        }
    }
    // What the frame has left; small levels follow in the same call while they fit. A row wider
    // than a whole frame's bytes goes alone in a frame.
    int64_t room = frameRoom(lane_);
    const int64_t firstRow = int64_t(levelSide(picture_.width, level_)) * 4;
    if (room < firstRow && !(frameBands().sent == 0 && room > 0)) return state_;
    if (!handle_) handle_ = sink_.begin(picture_.width, picture_.height);
    if (!handle_) return fail();
    while (room > 0 && size_t(level_) <= below_.size()) {
        const int width = levelSide(picture_.width, level_), height = levelSide(picture_.height, level_);
        const int64_t rowBytes = int64_t(width) * 4;
        if (room < rowBytes && frameBands().sent > 0) break;
        const int rows = int(std::clamp<int64_t>(room / rowBytes, 1, height - nextRow_));
        const std::vector<unsigned char>& pixels = level_ == 0 ? picture_.pixels : below_[size_t(level_) - 1];
        if (!sink_.rows(handle_, level_, width, height, pixels.data() + size_t(nextRow_) * size_t(rowBytes), nextRow_, rows))
            return fail();
        room -= rows * rowBytes;
        frameBands().sent += rows * rowBytes;
        nextRow_ += rows;
        if (nextRow_ < height) continue;
        nextRow_ = 0;
        ++level_;
    }
    if (size_t(level_) <= below_.size()) return state_;
    below_.clear();
    if (sink_.finish) sink_.finish(handle_);
    state_ = State::Done;
    return state_;
}

FittedPicture TextureUpload::take() {
    state_ = State::Idle;
    handle_ = 0;
    level_ = nextRow_ = 0;
    sink_ = {};
    return std::move(picture_);
}

uint32_t glBeginTexture(bool repeat) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name) return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return name;
}

bool glTextureRows(uint32_t name, int level, int width, int height, const unsigned char* rgba, int firstRow, int rows,
                   int internalFormat, int alignment) {
    if (!name || !rgba) return false;
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // A level sent whole goes up in one call, as a small picture always does.
    if (firstRow == 0 && rows == height) {
        glTexImage2D(GL_TEXTURE_2D, level, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return true;
    }
    if (firstRow == 0)
        glTexImage2D(GL_TEXTURE_2D, level, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, firstRow, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return true;
}
