#pragma once
// Process-wide cache of UI textures by asset path. Main thread only: decoding runs on a worker,
// uploads happen here when a later call finds the decode finished.
#include "ui/picture_budget.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Texture creation on the Vulkan path goes through these hooks; the OpenGL path installs none.
// create returns an opaque handle (null on failure) and writes the UI texture identifier. A table
// with begin, rows and finish lets a decoded picture go up in bands over several frames: begin
// makes the empty texture as create does, rows fills rows of it (top to bottom), finish makes it
// drawable; without them each picture is made by create in one call.
struct TextureHooks {
    void* (*create)(const unsigned char* rgba, int width, int height, ImTextureID* outId) = nullptr;
    void (*destroy)(void* handle) = nullptr;
    void* (*begin)(int width, int height, ImTextureID* outId) = nullptr;
    bool (*rows)(void* handle, const unsigned char* rgba, int firstRow, int rows) = nullptr;
    void (*finish)(void* handle) = nullptr;
};

// A record stays at its address until clearTextureCache, or until the frame after its picture was
// given back to the budget or removed; an empty record (all zero) means "nothing to draw" - not yet
// ready, missing, undecodable, or refused by a full budget (loaded again when asked for once room
// was given back, or a picture not drawn lately can be).
struct CachedTexture {
    uint32_t glName = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t hookHandle = 0;
    uint64_t drawId = 0;
};

inline ImTextureID imTextureId(const CachedTexture& texture) {
    return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture.drawId));
}

// Decoded pictures are charged to interfacePictureBudget(). When it is full, pictures loaded from
// files that were not drawn in the current or the previous frame are given back (least recently
// drawn first; a later getTexture loads them again), then a new picture is scaled down until it
// fits, on the worker that decoded it.
// Bytes the decoded pictures hold now, finished and waiting for upload (tests, memory checks).
int64_t textureBudgetUsed();
// Replaces the budget (tests use a small one); kTextureBudgetBytes until then.
void setTextureBudget(int64_t bytes);

// Never null. Answers an empty record until the file is downloaded and decoded; a missing name or
// an undecodable file stays an empty record for the rest of the run. repeat selects GL_REPEAT
// wrapping and makes a separate texture from the clamped one. Every spelling of one file
// (assetFileKey: case, "./" and "//") shares one record, one decode and one texture; a name that was
// not found is that name's alone, and another spelling of the file is still looked for.
CachedTexture* getTexture(const std::string& path, bool repeat = false);

// The record getTexture holds for path now, without asking for or loading anything: null while it
// holds none (never asked for, or still decoding).
const CachedTexture* findTexture(const std::string& path, bool repeat = false);

// Starts a new frame (pictureFrame), uploads every picture whose background decode has finished,
// so it shows in the first frame after it is ready, and frees the records of keys removed during
// the frame before. The main loop calls this once a frame before the screens draw.
void uploadDecodedTextures();
// Records of removed keys still held for the current frame (tests, memory checks).
size_t removedTextureRecords();

// 1 decoded, 0 not yet available (ask again next frame), -1 failed. Decodes on every call, nothing
// is cached; the decode runs on the calling thread.
int loadAssetPixels(const std::string& path, int& width, int& height, std::vector<unsigned char>& pixels);

// One GPU texture from RGBA pixels (rows top to bottom); an empty record when creation failed.
CachedTexture uploadTexture(const unsigned char* rgba, int width, int height, bool repeat);

// Replaces the texture stored under key (read as getTexture reads a path) with the given pixels. Null or an empty size removes the
// key, so a later getTexture of it loads the file again; a pointer handed out for it reads as an
// empty record until the next frame starts. The replaced texture stays alive for eight more
// replacements, because draw lists built this frame may still name it.
CachedTexture* setTexture(const std::string& key, const unsigned char* rgba, int width, int height);
CachedTexture* storeTexture(const std::string& key, const unsigned char* rgba, int width, int height);

void setTextureHooks(const TextureHooks* hooks);
// Destroys every texture through the path that made it; called once at shutdown, hooks still set.
void clearTextureCache();
