#pragma once
// Texture-cache hooks that make no GPU texture: each picture gets a fresh id, so tests check what
// is drawn with which picture on the CPU. FakeTextures sets them for its lifetime and empties the
// cache when it goes.
#include "ui/texture_cache.h"

#include <cstdint>

namespace fakes {

inline void* fakeTextureCreate(const unsigned char*, int, int, ImTextureID* outId) {
    static uintptr_t next = 1000;
    *outId = reinterpret_cast<ImTextureID>(++next);
    return reinterpret_cast<void*>(next);
}
inline void fakeTextureDestroy(void*) {}
inline const TextureHooks kFakeTextureHooks{fakeTextureCreate, fakeTextureDestroy};

struct FakeTextures {
    FakeTextures() { setTextureHooks(&kFakeTextureHooks); }
    ~FakeTextures() {
        clearTextureCache();
        setTextureHooks(nullptr);
    }
    FakeTextures(const FakeTextures&) = delete;
    FakeTextures& operator=(const FakeTextures&) = delete;
};

} // namespace fakes
