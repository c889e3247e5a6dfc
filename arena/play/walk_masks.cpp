#include "arena/play/walk_masks.h"

#include "app/tasks.h"
#include "arena/play/walkability.h"
#include "ui/image_decode.h"

#include <exception>

namespace {

// 64-bit FNV-1a of the bytes and their length.
uint64_t bytesDigest(const std::vector<unsigned char>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h ^ (uint64_t(bytes.size()) * 0x9e3779b97f4a7c15ull);
}

} // namespace

int32_t WalkMasks::pictureFor(const std::string& file, const std::string& textureKey) {
    if (auto known = byFile_.find(file); known != byFile_.end()) return known->second;
    if (pictures_.size() >= kMaxWalkPictures) return -1;
    const int32_t id = int32_t(pictures_.size());
    pictures_.push_back({file, textureKey, nullptr, false});
    byFile_.emplace(file, id);
    return id;
}

const WalkMask* WalkMasks::mask(int32_t picture) {
    if (picture < 0 || size_t(picture) >= pictures_.size()) return nullptr;
    Picture& p = pictures_[size_t(picture)];
    if (p.settled) return p.mask.get();
    if (decoding_ >= 0 && tasks::ready(pending_)) {
        Picture& done = pictures_[size_t(decoding_)];
        try {
            done.mask = pending_.get();
        } catch (const std::exception&) {
            done.mask = nullptr; // out of memory on the worker: this picture blocks nothing
        }
        done.settled = true;
        decoding_ = -1;
        if (p.settled) return p.mask.get();
    }
    if (decoding_ < 0) {
        decoding_ = picture;
        pending_ = tasks::run([store = store_, file = p.file] { return decode(store, file); });
    }
    return nullptr;
}

size_t WalkMasks::made() const {
    std::lock_guard<std::mutex> hold(store_->lock);
    return store_->made;
}

std::shared_ptr<const WalkMask> WalkMasks::decode(const std::shared_ptr<Store>& store, const std::string& file) {
    std::vector<unsigned char> bytes;
    if (!readImageFile(file, bytes) || bytes.empty()) return nullptr;
    const uint64_t digest = bytesDigest(bytes);
    {
        std::lock_guard<std::mutex> hold(store->lock);
        if (auto known = store->byBytes.find(digest); known != store->byBytes.end()) return known->second;
    }
    int w = 0, h = 0;
    std::vector<unsigned char> pixels;
    const bool decoded = decodeImageBytes(bytes.data(), bytes.size(), file, w, h, pixels);
    bytes = {};
    if (!decoded || w <= 0 || h <= 0) return nullptr;
    auto made = std::make_shared<WalkMask>();
    made->cells = alphaMask128(pixels, w, h);
    if (made->cells.empty()) return nullptr;
    std::lock_guard<std::mutex> hold(store->lock);
    if (store->byBytes.size() >= kMaxWalkMasks) return nullptr;
    ++store->made;
    store->byBytes.emplace(digest, made);
    return made;
}
