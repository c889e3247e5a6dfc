#include "arena/play/walk_masks.h"

#include "app/tasks.h"
#include "arena/play/walkability.h"
#include "ui/decode_share.h"
#include "ui/image_decode.h"
#include "ui/image_samples.h"

#include <algorithm>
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

WalkMasks::~WalkMasks() { store_->dropped = true; }

void WalkMasks::clear() {
    // Workers still running hold their decode's share until they end; what they make is dropped.
    store_->dropped = true;
    store_ = std::make_shared<Store>();
    decodes_.clear();
    pictures_.clear();
    byFile_.clear();
    kept_ = 0;
}

int32_t WalkMasks::pictureFor(const std::string& file, const std::string& textureKey) {
    if (auto known = byFile_.find(file); known != byFile_.end()) return known->second;
    if (pictures_.size() >= kMaxWalkPictures) return -1;
    const int32_t id = int32_t(pictures_.size());
    pictures_.push_back({file, textureKey, nullptr, State::Waiting, 0});
    byFile_.emplace(file, id);
    return id;
}

bool WalkMasks::underWayOrMade(int32_t picture) const {
    if (picture < 0 || size_t(picture) >= pictures_.size()) return false;
    const State s = pictures_[size_t(picture)].state;
    return s == State::Making || s == State::Made;
}

void WalkMasks::settle(int32_t picture, std::shared_ptr<const WalkMask> mask) {
    Picture& p = pictures_[size_t(picture)];
    p.mask = std::move(mask);
    p.state = p.mask ? State::Made : State::NoMask;
    p.usedAt = clock_;
    if (!p.mask) return;
    ++kept_;
    if (kept_ <= kMaxKeptWalkMasks) return;
    // Past the bound the mask tested longest ago goes; a test that reaches it makes it again.
    int32_t oldest = -1;
    for (size_t i = 0; i < pictures_.size(); ++i) {
        const Picture& q = pictures_[i];
        if (int32_t(i) == picture || q.state != State::Made) continue;
        if (oldest < 0 || q.usedAt < pictures_[size_t(oldest)].usedAt) oldest = int32_t(i);
    }
    if (oldest < 0) return;
    pictures_[size_t(oldest)].mask.reset();
    pictures_[size_t(oldest)].state = State::Waiting;
    --kept_;
}

void WalkMasks::collect(int32_t wait) {
    for (size_t i = 0; i < decodes_.size();) {
        Decode& d = decodes_[i];
        if (d.picture != wait && !tasks::ready(d.result)) {
            ++i;
            continue;
        }
        std::shared_ptr<const WalkMask> made;
        try {
            made = d.result.get();
        } catch (const std::exception&) {
            made = nullptr; // out of memory on the worker: this picture blocks nothing
        }
        const int32_t picture = d.picture;
        decodes_.erase(decodes_.begin() + std::ptrdiff_t(i));
        settle(picture, std::move(made));
    }
}

const WalkMask* WalkMasks::mask(int32_t picture) {
    if (picture < 0 || size_t(picture) >= pictures_.size()) return nullptr;
    ++clock_;
    if (pictures_[size_t(picture)].state == State::Making) collect(picture);
    else if (!decodes_.empty()) collect();
    Picture& p = pictures_[size_t(picture)];
    if (p.state == State::Waiting) {
        // Its first test: made here, so the picture blocks now. The decode's share is counted
        // with the others' (taken whatever they hold: this test cannot wait for them).
        std::shared_ptr<const WalkMask> made;
        try {
            std::vector<unsigned char> bytes;
            if (readImageFile(p.file, bytes) && !bytes.empty()) {
                PictureCharge share;
                share.take(ownDecodeWork(),
                           std::max<int64_t>(sampleShareBytes(p.file, int64_t(bytes.size()), bytes.data(), bytes.size()), 1));
                made = make(*store_, p.file, bytes);
            }
        } catch (const std::exception&) {
            made = nullptr;
        }
        settle(picture, std::move(made));
    }
    Picture& q = pictures_[size_t(picture)];
    q.usedAt = clock_;
    return q.mask.get();
}

bool WalkMasks::prepare(int32_t picture) {
    if (picture < 0 || size_t(picture) >= pictures_.size()) return true;
    if (!decodes_.empty()) collect();
    Picture& p = pictures_[size_t(picture)];
    if (p.state != State::Waiting) return true;
    if (decodes_.size() >= kWalkDecodesAtOnce) return false;
    PictureCharge share;
    if (!takeSampleShare("walk-mask:" + p.file, p.file, share)) return false;
    p.state = State::Making;
    p.usedAt = clock_;
    decodes_.push_back({picture, tasks::run([store = store_, file = p.file, share = std::move(share)]() mutable {
                            std::shared_ptr<const WalkMask> made;
                            std::vector<unsigned char> bytes;
                            // A level dropped meanwhile: nothing is read or decoded for it.
                            if (!store->dropped && readImageFile(file, bytes) && !bytes.empty() && !store->dropped)
                                made = make(*store, file, bytes);
                            share.reset(); // the decode's share goes back as soon as it ends
                            return made;
                        })});
    return true;
}

size_t WalkMasks::made() const {
    std::lock_guard<std::mutex> hold(store_->lock);
    return store_->made;
}

std::shared_ptr<const WalkMask> WalkMasks::make(Store& store, const std::string& file,
                                                std::vector<unsigned char>& bytes) {
    const uint64_t digest = bytesDigest(bytes);
    {
        std::lock_guard<std::mutex> hold(store.lock);
        if (auto known = store.byBytes.find(digest); known != store.byBytes.end())
            if (auto mask = known->second.lock()) return mask;
    }
    auto made = std::make_shared<WalkMask>();
    // Only the mask's samples are read where the format allows; else the whole picture is decoded
    // and its pixels go as soon as they are sampled.
    std::vector<uint8_t> alpha;
    switch (sampleImageAlpha(bytes.data(), bytes.size(), file, kWalkMaskSide, kWalkMaskSide, alpha)) {
    case Sampled::Read: made->cells = walkMaskOfAlpha(alpha); break;
    case Sampled::Failed: return nullptr;
    case Sampled::Whole: {
        int w = 0, h = 0;
        std::vector<unsigned char> pixels;
        const bool decoded = decodeImageBytes(bytes.data(), bytes.size(), file, w, h, pixels);
        bytes = {};
        if (!decoded || w <= 0 || h <= 0) return nullptr;
        made->cells = alphaMask128(pixels, w, h);
        break;
    }
    }
    bytes = {};
    if (made->cells.empty()) return nullptr;
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.dropped) return nullptr;
    ++store.made;
    store.byBytes[digest] = made;
    return made;
}
