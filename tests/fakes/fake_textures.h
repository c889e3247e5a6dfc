#pragma once
// Texture-cache hooks that make no GPU texture: each picture gets a fresh id, so tests check what
// is drawn with which picture on the CPU, and how many textures were made. FakeTextures sets them for its lifetime and empties the
// cache when it goes.
#include "ui/texture_cache.h"

#include <cstdint>

namespace fakes {

// Textures made since the latest FakeTextures was set.
inline int& texturesMade() {
    static int made = 0;
    return made;
}

inline void* fakeTextureCreate(const unsigned char*, int, int, ImTextureID* outId) {
    static uintptr_t next = 1000;
    ++texturesMade();
    *outId = reinterpret_cast<ImTextureID>(++next);
    return reinterpret_cast<void*>(next);
}
inline void fakeTextureDestroy(void*) {}
inline const TextureHooks kFakeTextureHooks{fakeTextureCreate, fakeTextureDestroy};

struct FakeTextures {
    FakeTextures() {
        texturesMade() = 0;
        setTextureHooks(&kFakeTextureHooks);
    }
    ~FakeTextures() {
        clearTextureCache();
        setTextureHooks(nullptr);
    }
    FakeTextures(const FakeTextures&) = delete;
    FakeTextures& operator=(const FakeTextures&) = delete;
};

} // namespace fakes
