#include "ui/texture_cache.h"

#include "app/assets.h"
#include "app/tasks.h"
#include "ui/image_decode.h"

#include <glad/gl.h>

#include <deque>
#include <future>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

namespace {

struct DecodedImage {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

struct RetiredTexture {
    uint64_t hookHandle = 0;
    uint32_t glName = 0;
};

// Draw lists already built this frame may still name a replaced texture.
constexpr size_t kRetiredKept = 8;

TextureHooks g_hookTable;
bool g_hooksSet = false;
// Node-based on purpose: a record keeps its address while others are added.
std::unordered_map<std::string, CachedTexture> g_textures;
struct PendingDecode {
    std::future<DecodedImage> image;
    bool repeat = false;
};
std::unordered_map<std::string, PendingDecode> g_decoding;
std::deque<RetiredTexture> g_retired;
// Records whose key was removed, kept (empty) for the rest of the frame that removed them, since a
// pointer handed out earlier in that frame may still be read; freed at the next frame's start.
std::vector<std::unordered_map<std::string, CachedTexture>::node_type> g_removed;
const CachedTexture kEmpty{};
CachedTexture g_pendingRecord;
CachedTexture g_noPixelsRecord;

void destroyTexture(uint64_t hookHandle, uint32_t glName) {
    if (hookHandle && g_hooksSet && g_hookTable.destroy) {
        g_hookTable.destroy(reinterpret_cast<void*>(static_cast<uintptr_t>(hookHandle)));
    } else if (glName) {
        glDeleteTextures(1, &glName);
    }
}

CachedTexture* pendingRecord() {
    // A caller may have written into a record it was handed; the shared ones are reset each time.
    g_pendingRecord = kEmpty;
    return &g_pendingRecord;
}

CachedTexture* storeRecord(const std::string& key, const CachedTexture& record) {
    auto [it, inserted] = g_textures.insert_or_assign(key, record);
    (void)inserted;
    return &it->second;
}

} // namespace

CachedTexture uploadTexture(const unsigned char* rgba, int width, int height, bool repeat) {
    CachedTexture record;
    if (!rgba || width <= 0 || height <= 0) return record;
    if (g_hooksSet && g_hookTable.create) {
        ImTextureID id = nullptr;
        void* handle = g_hookTable.create(rgba, width, height, &id);
        record.drawId = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id));
        if (!handle) return record;
        record.hookHandle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    } else {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        record.glName = name;
        record.drawId = name;
    }
    record.width = width;
    record.height = height;
    return record;
}

// The decode of key has finished: upload it (or remember the failure) and store the record.
CachedTexture* finishDecode(std::unordered_map<std::string, PendingDecode>::iterator it) {
    const std::string key = it->first;
    const bool repeat = it->second.repeat;
    DecodedImage image;
    try {
        image = it->second.image.get();
    } catch (...) {
        image.ok = false; // a decoder that threw (out of memory) counts as undecodable
    }
    g_decoding.erase(it);
    if (!image.ok) return storeRecord(key, kEmpty);
    return storeRecord(key, uploadTexture(image.pixels.data(), image.width, image.height, repeat));
}

CachedTexture* getTexture(const std::string& path, bool repeat) {
    const std::string key = repeat ? path + "#r" : path;
    if (auto it = g_textures.find(key); it != g_textures.end()) return &it->second;

    if (auto it = g_decoding.find(key); it != g_decoding.end()) {
        if (!tasks::ready(it->second.image)) return pendingRecord();
        return finishDecode(it);
    }

    std::string resolved;
    switch (assets::request(path, resolved)) {
    case 0:
        g_decoding.emplace(key, PendingDecode{tasks::run([resolved] {
                                                  DecodedImage image;
                                                  image.ok = decodeImageFile(resolved, image.width, image.height,
                                                                             image.pixels);
                                                  return image;
                                              }),
                                              repeat});
        return pendingRecord();
    case 1:
        return pendingRecord();
    default:
        return storeRecord(key, kEmpty);
    }
}

void uploadDecodedTextures() {
    g_removed.clear();
    for (auto it = g_decoding.begin(); it != g_decoding.end();) {
        auto next = std::next(it);
        if (tasks::ready(it->second.image)) finishDecode(it);
        it = next;
    }
}

int loadAssetPixels(const std::string& path, int& width, int& height, std::vector<unsigned char>& pixels) {
    std::string resolved;
    switch (assets::request(path, resolved)) {
    case 0:
        return decodeImageFile(resolved, width, height, pixels) ? 1 : -1;
    case 1:
        return 0;
    default:
        return -1;
    }
}

CachedTexture* storeTexture(const std::string& key, const unsigned char* rgba, int width, int height) {
    auto it = g_textures.find(key);
    if (it != g_textures.end()) {
        const CachedTexture& old = it->second;
        if (old.hookHandle || old.glName) {
            g_retired.push_back({old.hookHandle, old.glName});
            if (g_retired.size() > kRetiredKept) {
                destroyTexture(g_retired.front().hookHandle, g_retired.front().glName);
                g_retired.pop_front();
            }
        }
    }
    // A decode still running for this key would otherwise overwrite the stored pixels later.
    g_decoding.erase(key);
    const bool hasPixels = rgba && width > 0 && height > 0;
    if (!hasPixels) {
        if (it != g_textures.end()) {
            // The key has no entry any more, so a later getTexture loads it afresh; the record
            // itself stays allocated (and empty) until the next frame for pointers handed out before.
            auto node = g_textures.extract(it);
            node.mapped() = kEmpty;
            g_removed.push_back(std::move(node));
        }
        g_noPixelsRecord = kEmpty;
        return &g_noPixelsRecord;
    }
    if (it != g_textures.end()) {
        // Replaced in place: a pointer handed out earlier for this key stays valid and shows the new picture.
        it->second = uploadTexture(rgba, width, height, false);
        return &it->second;
    }
    return storeRecord(key, uploadTexture(rgba, width, height, false));
}

CachedTexture* setTexture(const std::string& key, const unsigned char* rgba, int width, int height) {
    return storeTexture(key, rgba, width, height);
}

size_t removedTextureRecords() { return g_removed.size(); }

void setTextureHooks(const TextureHooks* hooks) {
    g_hooksSet = hooks != nullptr;
    g_hookTable = hooks ? *hooks : TextureHooks{};
}

void clearTextureCache() {
    for (auto& [key, record] : g_textures) destroyTexture(record.hookHandle, record.glName);
    g_textures.clear();
    for (const RetiredTexture& retired : g_retired) destroyTexture(retired.hookHandle, retired.glName);
    g_retired.clear();
    g_removed.clear();
    // Dropped decode futures never block; their results are discarded on the worker.
    g_decoding.clear();
}
