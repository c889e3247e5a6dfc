#include "ui/texture_cache.h"

#include "app/assets.h"
#include "app/log.h"
#include "app/tasks.h"
#include "ui/image_decode.h"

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

// Bytes charged against kTextureBudgetBytes: pictures in the cache and decodes on their way.
std::atomic<int64_t> g_budgetUsed{0};
std::atomic<int64_t> g_budget{kTextureBudgetBytes};

// A share of the budget, given back when it goes (a decode whose result nobody takes any more).
struct BudgetCharge {
    int64_t bytes = 0;
    BudgetCharge() = default;
    BudgetCharge(BudgetCharge&& other) noexcept : bytes(std::exchange(other.bytes, 0)) {}
    BudgetCharge& operator=(BudgetCharge&& other) noexcept {
        std::swap(bytes, other.bytes);
        return *this;
    }
    ~BudgetCharge() { g_budgetUsed -= bytes; }
    bool take(int64_t wanted) {
        int64_t used = g_budgetUsed.load();
        do {
            if (used + wanted > g_budget.load()) return false;
        } while (!g_budgetUsed.compare_exchange_weak(used, used + wanted));
        bytes += wanted;
        return true;
    }
};

struct DecodedImage {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    BudgetCharge charge;
};

// A picture that is scaled down first decodes whole: such decodes run one at a time, so a page
// of huge pictures never holds more than one of them at full size.
std::mutex g_largeDecode;

// Box filter by a whole factor, so the longest side is at most kTextureMaxSide.
void scaleDown(DecodedImage& image) {
    const int longest = std::max(image.width, image.height);
    if (longest <= kTextureMaxSide) return;
    const int factor = (longest + kTextureMaxSide - 1) / kTextureMaxSide;
    const int w = std::max(image.width / factor, 1), h = std::max(image.height / factor, 1);
    std::vector<unsigned char> out(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < factor; ++dy) {
                const unsigned char* row = &image.pixels[(size_t(y * factor + dy) * size_t(image.width) + size_t(x * factor)) * 4];
                for (int dx = 0; dx < factor * 4; ++dx) sum[dx & 3] += row[dx];
            }
            for (int c = 0; c < 4; ++c) out[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = (unsigned char)(sum[c] / uint32_t(factor * factor));
        }
    }
    image.width = w;
    image.height = h;
    image.pixels = std::move(out);
}

// Reads, decodes and scales one picture on a worker, within the budget.
DecodedImage decodeForCache(const std::string& path) {
    DecodedImage image;
    std::vector<unsigned char> bytes;
    if (!readImageFile(path, bytes) || bytes.empty()) return image;
    int w = 0, h = 0;
    const bool large = imageDimensions(bytes.data(), bytes.size(), w, h) && std::max(w, h) > kTextureMaxSide;
    std::unique_lock<std::mutex> gate(g_largeDecode, std::defer_lock);
    if (large) gate.lock();
    if (!decodeImageBytes(bytes.data(), bytes.size(), path, image.width, image.height, image.pixels)) return image;
    bytes = {};
    if (std::max(image.width, image.height) > kTextureMaxSide) {
        const int fromW = image.width, fromH = image.height;
        scaleDown(image);
        logInfo("Bild verkleinert: " + path + " (" + std::to_string(fromW) + "x" + std::to_string(fromH) + " auf " +
                std::to_string(image.width) + "x" + std::to_string(image.height) + ")");
    }
    if (gate.owns_lock()) gate.unlock();
    if (!image.charge.take(int64_t(image.width) * image.height * 4)) {
        logWarn("Bild abgelehnt, Texturspeicher voll: " + path);
        image.pixels = {};
        return image;
    }
    image.ok = true;
    return image;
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
    std::future<DecodedImage> image;
    bool repeat = false;
};
std::unordered_map<std::string, PendingDecode> g_decoding;
std::deque<RetiredTexture> g_retired;
// Records whose key was removed, kept (empty) for the rest of the frame that removed them, since a
// pointer handed out earlier in that frame may still be read; freed at the next frame's start.
std::vector<std::unordered_map<std::string, CachedTexture>::node_type> g_removed;
// The budget share of each decoded picture in the cache, given back when its key goes.
std::unordered_map<std::string, BudgetCharge> g_charges;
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
    CachedTexture* record = storeRecord(key, uploadTexture(image.pixels.data(), image.width, image.height, repeat));
    if (record->drawId) g_charges[key] = std::move(image.charge);
    return record;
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
        g_decoding.emplace(key, PendingDecode{tasks::run([resolved] { return decodeForCache(resolved); }), repeat});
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
    g_charges.erase(key);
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

int64_t textureBudgetUsed() { return g_budgetUsed.load(); }

void setTextureBudget(int64_t bytes) { g_budget = bytes; }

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
    // Dropped decode futures never block; their results are discarded on the worker (and give
    // their budget share back as they go).
    g_decoding.clear();
}
