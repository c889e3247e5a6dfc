#include "ui/texture_cache.h"

#include "app/asset_path.h"
#include "app/assets.h"
#include "app/log.h"
#include "app/tasks.h"
#include "ui/decode_share.h"
#include "ui/image_decode.h"
#include "ui/texture_upload.h"

#include <glad/gl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

PictureBudget& budget() { return interfacePictureBudget(); }

// Reads and decodes one picture on a worker.
bool decodeForCache(const std::string& path, int& width, int& height, std::vector<unsigned char>& pixels) {
    std::vector<unsigned char> bytes;
    if (!readImageFile(path, bytes) || bytes.empty()) return false;
    return decodePicture(bytes.data(), bytes.size(), path, width, height, pixels);
}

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
    PictureLoad load;
    std::string name; // as asked for first: what the log says
    bool repeat = false;
    // A decoded picture goes up in bands and is stored once whole, with the identifier to draw it
    // with (written when its texture is begun).
    TextureUpload upload;
    std::shared_ptr<uint64_t> drawId;
};
std::unordered_map<std::string, PendingDecode> g_decoding;
std::deque<RetiredTexture> g_retired;
// Records whose key was removed, kept (empty) for the rest of the frame that removed them, since a
// pointer handed out earlier in that frame may still be read; freed at the next frame's start.
std::vector<std::unordered_map<std::string, CachedTexture>::node_type> g_removed;
// The budget share of each decoded picture in the cache, given back when its key goes, and the
// frame it was last asked for in.
struct ChargedPicture {
    PictureCharge charge;
    uint64_t lastDrawn = 0;
    std::string name; // as asked for first
};
std::unordered_map<std::string, ChargedPicture> g_charges;
// Pictures the full budget refused, with the budget's roomGiven() at the refusal: once room was
// given back, or a picture not drawn lately could be given back for them, they load anew when
// asked for, instead of staying blank; until then they are not decoded again.
std::unordered_map<std::string, uint64_t> g_overBudget;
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

// The texture goes when eight more have gone after it: draw lists already built this frame may
// still name it.
void retire(const CachedTexture& old) {
    if (!old.hookHandle && !old.glName) return;
    g_retired.push_back({old.hookHandle, old.glName});
    if (g_retired.size() > kRetiredKept) {
        destroyTexture(g_retired.front().hookHandle, g_retired.front().glName);
        g_retired.pop_front();
    }
}

// The key has no entry any more, so a later getTexture loads it afresh; the record itself stays
// allocated (and empty) until the next frame for pointers handed out before.
void dropRecord(std::unordered_map<std::string, CachedTexture>::iterator it) {
    auto node = g_textures.extract(it);
    node.mapped() = kEmpty;
    g_removed.push_back(std::move(node));
}

// A picture loaded from a file given back to the budget; asked for again, it loads anew.
void removeTexture(const std::string& key) {
    if (auto it = g_textures.find(key); it != g_textures.end()) {
        retire(it->second);
        dropRecord(it);
    }
    g_charges.erase(key);
}

CachedTexture* storeRecord(const std::string& key, const CachedTexture& record) {
    auto [it, inserted] = g_textures.insert_or_assign(key, record);
    (void)inserted;
    return &it->second;
}

// One texture per file, however a name spells it; the clamped and the repeating one apart. A line
// break parts the key's pieces: no name holds one.
std::string textureKey(const std::string& path, bool repeat) {
    return repeat ? assetFileKey(path) + "\nr" : assetFileKey(path);
}

// A name the resolver did not find is kept as that name: another spelling of the file may be
// found, and is asked for on its own.
std::string missingKey(const std::string& path, bool repeat) { return (repeat ? "\nmissing-r\n" : "\nmissing\n") + path; }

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
        const uint32_t name = glBeginTexture(repeat);
        glTextureRows(name, 0, width, height, rgba, 0, height, GL_RGBA, 1);
        record.glName = name;
        record.drawId = name;
    }
    record.width = width;
    record.height = height;
    return record;
}

namespace {

bool bandHooks() { return g_hooksSet && g_hookTable.begin && g_hookTable.rows && g_hookTable.destroy; }

void* hookHandle(uint64_t handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }

// What uploadTexture makes in one call, made in bands: on OpenGL, or through the band hooks.
TextureSink bandedSink(bool repeat, const std::shared_ptr<uint64_t>& drawId) {
    TextureSink sink;
    if (bandHooks()) {
        sink.begin = [drawId](int width, int height) {
            ImTextureID id = nullptr;
            const uint64_t handle = reinterpret_cast<uintptr_t>(g_hookTable.begin(width, height, &id));
            *drawId = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id));
            return handle;
        };
        sink.rows = [](uint64_t handle, int, int, int, const unsigned char* rgba, int firstRow, int rows) {
            return g_hookTable.rows(hookHandle(handle), rgba, firstRow, rows);
        };
        sink.finish = [](uint64_t handle) {
            if (g_hookTable.finish) g_hookTable.finish(hookHandle(handle));
        };
        sink.drop = [](uint64_t handle) { g_hookTable.destroy(hookHandle(handle)); };
        return sink;
    }
    sink.begin = [repeat, drawId](int, int) { return *drawId = glBeginTexture(repeat); };
    sink.rows = [](uint64_t name, int level, int width, int height, const unsigned char* rgba, int firstRow, int rows) {
        return glTextureRows(uint32_t(name), level, width, height, rgba, firstRow, rows, GL_RGBA, 1);
    };
    sink.drop = [](uint64_t name) {
        const GLuint texture = GLuint(name);
        glDeleteTextures(1, &texture);
    };
    return sink;
}

} // namespace

namespace {

// The cache gives back pictures loaded from files; made ones (storeTexture) have no charge.
void installReleaser() {
    budget().setReleaser("interface", {[](uint64_t& lastDrawn, std::string& name) {
                              auto oldest = g_charges.end();
                              for (auto it = g_charges.begin(); it != g_charges.end(); ++it)
                                  if (oldest == g_charges.end() || it->second.lastDrawn < oldest->second.lastDrawn) oldest = it;
                              if (oldest == g_charges.end()) return false;
                              lastDrawn = oldest->second.lastDrawn;
                              name = oldest->second.name;
                              return true;
                          },
                          [] {
                              auto oldest = g_charges.begin();
                              for (auto it = g_charges.begin(); it != g_charges.end(); ++it)
                                  if (it->second.lastDrawn < oldest->second.lastDrawn) oldest = it;
                              if (oldest != g_charges.end()) removeTexture(std::string(oldest->first));
                          }});
}

} // namespace

// Advances the decode of key and then its upload; once both have ended, stores the record (or
// remembers the failure or the refusal).
CachedTexture* finishDecode(std::unordered_map<std::string, PendingDecode>::iterator it) {
    PendingDecode& pending = it->second;
    const std::string key = it->first;
    const std::string name = pending.name;
    FittedPicture picture;
    CachedTexture made;
    if (pending.upload.state() == TextureUpload::State::Idle) {
        const PictureLoad::State state = pending.load.poll();
        if (state == PictureLoad::State::Running) return pendingRecord();
        if (state == PictureLoad::State::Ready) picture = pending.load.take();
        if (state == PictureLoad::State::Refused) g_overBudget[key] = pending.load.refusedAt();
        if (state != PictureLoad::State::Ready) {
            g_decoding.erase(it);
            return storeRecord(key, kEmpty);
        }
        if (g_hooksSet && !bandHooks()) {
            made = uploadTexture(picture.pixels.data(), picture.width, picture.height, pending.repeat);
        } else {
            pending.drawId = std::make_shared<uint64_t>(0);
            pending.upload.start(std::move(picture), bandedSink(pending.repeat, pending.drawId));
        }
    }
    if (pending.upload.state() != TextureUpload::State::Idle) {
        const TextureUpload::State state = pending.upload.step();
        if (state == TextureUpload::State::Uploading) return pendingRecord();
        if (state == TextureUpload::State::Done) {
            const uint64_t handle = pending.upload.handle();
            if (g_hooksSet) made.hookHandle = handle;
            else made.glName = uint32_t(handle);
            made.drawId = *pending.drawId;
            picture = pending.upload.take();
            made.width = picture.width;
            made.height = picture.height;
        }
    }
    g_decoding.erase(it);
    CachedTexture* record = storeRecord(key, made);
    if (record->drawId) g_charges[key] = ChargedPicture{std::move(picture.charge), pictureFrame(), name};
    return record;
}

CachedTexture* getTexture(const std::string& path, bool repeat) {
    // One decode and one texture per file, however the path spells it.
    const std::string key = textureKey(path, repeat);
    if (auto it = g_textures.find(key); it != g_textures.end()) {
        if (auto charged = g_charges.find(key); charged != g_charges.end()) charged->second.lastDrawn = pictureFrame();
        return &it->second;
    }
    if (auto it = g_textures.find(missingKey(path, repeat)); it != g_textures.end()) return &it->second;

    if (auto it = g_decoding.find(key); it != g_decoding.end()) return finishDecode(it);

    std::string resolved;
    switch (assets::request(path, resolved)) {
    case 0: {
        PictureCharge share;
        int width = 0, height = 0;
        if (!takeDecodeShare(key, resolved, share, &width, &height)) return pendingRecord();
        installReleaser();
        auto it = g_decoding.try_emplace(key).first;
        it->second.name = repeat ? path + "#r" : path;
        it->second.repeat = repeat;
        it->second.load.start(
            budget(), it->second.name, std::move(share),
            [resolved](int& w, int& h, std::vector<unsigned char>& pixels) { return decodeForCache(resolved, w, h, pixels); },
            width, height);
        // The first request answers "not yet", even for a picture refused at once (stored at the next).
        return pendingRecord();
    }
    case 1:
        return pendingRecord();
    default:
        return storeRecord(missingKey(path, repeat), kEmpty);
    }
}

void uploadDecodedTextures() {
    advancePictureFrame();
    g_removed.clear();
    const bool roomToGive = !g_overBudget.empty() && budget().canGiveBack();
    for (auto it = g_overBudget.begin(); it != g_overBudget.end();) {
        if (!roomToGive && budget().roomGiven() == it->second) {
            ++it;
            continue;
        }
        if (auto record = g_textures.find(it->first); record != g_textures.end() && !record->second.drawId) dropRecord(record);
        it = g_overBudget.erase(it);
    }
    for (auto it = g_decoding.begin(); it != g_decoding.end();) {
        auto next = std::next(it);
        finishDecode(it);
        it = next;
    }
}

int loadAssetPixels(const std::string& path, int& width, int& height, std::vector<unsigned char>& pixels) {
    std::string resolved;
    switch (assets::request(path, resolved)) {
    case 0: {
        PictureCharge share;
        // Waits in line apart from the texture of the same file.
        if (!takeDecodeShare(assetFileKey(path) + "\npixels", resolved, share)) return 0; // asked again in a later frame
        return decodeImageFile(resolved, width, height, pixels) ? 1 : -1;
    }
    case 1:
        return 0;
    default:
        return -1;
    }
}

CachedTexture* storeTexture(const std::string& name, const unsigned char* rgba, int width, int height) {
    // Keyed as getTexture keys the name, which finds what is stored here.
    const std::string key = assetFileKey(name);
    auto it = g_textures.find(key);
    if (it != g_textures.end()) retire(it->second);
    // A decode still running for this key would otherwise overwrite the stored pixels later.
    g_decoding.erase(key);
    g_charges.erase(key);
    const bool hasPixels = rgba && width > 0 && height > 0;
    if (!hasPixels) {
        if (it != g_textures.end()) dropRecord(it);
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

const CachedTexture* findTexture(const std::string& path, bool repeat) {
    const auto it = g_textures.find(textureKey(path, repeat));
    return it == g_textures.end() ? nullptr : &it->second;
}

size_t removedTextureRecords() { return g_removed.size(); }

int64_t textureBudgetUsed() { return budget().used(); }

void setTextureBudget(int64_t bytes) { budget().setLimit(bytes); }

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
    g_charges.clear();
    g_overBudget.clear();
    // Dropped decode futures never block; their results are discarded on the worker (and give
    // their budget share back as they go).
    g_decoding.clear();
}
