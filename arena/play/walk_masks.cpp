#include "arena/play/walk_masks.h"

#include "app/log.h"
#include "app/tasks.h"
#include "arena/play/walkability.h"
#include "ui/decode_share.h"
#include "ui/image_decode.h"
#include "ui/image_samples.h"

#include <algorithm>
#include <exception>
#include <fstream>

namespace {

// 64-bit FNV-1a of a file's bytes and their length, read a piece at a time; false when the file
// ends before its length.
bool fileDigest(std::ifstream& in, int64_t size, uint64_t& digest) {
    uint64_t h = 0xcbf29ce484222325ull;
    std::vector<char> piece(size_t(64) << 10);
    int64_t read = 0;
    while (read < size) {
        in.read(piece.data(), std::streamsize(std::min<int64_t>(int64_t(piece.size()), size - read)));
        const std::streamsize got = in.gcount();
        if (got <= 0) return false;
        for (std::streamsize n = 0; n < got; ++n) {
            h ^= uint8_t(piece[size_t(n)]);
            h *= 0x100000001b3ull;
        }
        read += got;
    }
    digest = h ^ (uint64_t(size) * 0x9e3779b97f4a7c15ull);
    return true;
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
            PictureCharge share;
            share.take(ownDecodeWork(), std::max<int64_t>(sampleShareOfFile(p.file), 1));
            made = make(*store_, p.file);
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
                            // A level dropped meanwhile: nothing is read or decoded for it.
                            if (!store->dropped) made = make(*store, file);
                            share.reset(); // the decode's share goes back as soon as it ends
                            return made;
                        })});
    return true;
}

size_t WalkMasks::made() const {
    std::lock_guard<std::mutex> hold(store_->lock);
    return store_->made;
}

std::shared_ptr<const WalkMask> WalkMasks::make(Store& store, const std::string& file) {
    std::ifstream in;
    int64_t size = 0;
    if (!openImageFile(file, in, size) || size == 0) return nullptr;
    uint64_t digest = 0;
    if (!fileDigest(in, size, digest)) {
        logWarn("Textur nicht lesbar: " + file);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(store.lock);
        if (auto known = store.byBytes.find(digest); known != store.byBytes.end())
            if (auto mask = known->second.lock()) return mask;
    }
    if (store.dropped) return nullptr;
    // Read again from the start: the same file, opened once.
    in.clear();
    in.seekg(0);
    auto made = std::make_shared<WalkMask>();
    // Only the mask's samples are read where the format allows, a piece of the file at a time;
    // else the whole picture is decoded and its pixels go as soon as they are sampled.
    std::vector<uint8_t> alpha;
    int64_t left = size;
    const PictureReader read = [&](unsigned char* out, size_t n) {
        in.read(reinterpret_cast<char*>(out), std::streamsize(std::min<int64_t>(int64_t(n), left)));
        const std::streamsize got = std::max<std::streamsize>(in.gcount(), 0);
        left -= got;
        return size_t(got);
    };
    const Sampled sampled = sampleImageAlpha(read, file, kWalkMaskSide, kWalkMaskSide, alpha);
    if (sampled == Sampled::Read) {
        made->cells = walkMaskOfAlpha(alpha);
    } else {
        // Decoded whole, as the picture is drawn; so is a PNG or JPEG the row reader gave up on,
        // which the drawing's decoder may still read. That one's share was only its reading's: the
        // whole decode's is counted beside it.
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        in.clear();
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
            logWarn("Textur nicht lesbar: " + file);
            return nullptr;
        }
        int w = 0, h = 0;
        PictureCharge whole;
        if (sampled == Sampled::Failed) {
            if (!imageDimensions(bytes.data(), bytes.size(), w, h)) w = h = 0;
            whole.takePastLimit(ownDecodeWork(), std::max<int64_t>(decodeShareBytes(size, w, h), 1));
        }
        std::vector<unsigned char> pixels;
        const bool decoded = decodeImageBytes(bytes.data(), bytes.size(), file, w, h, pixels);
        bytes = {};
        if (!decoded || w <= 0 || h <= 0) return nullptr;
        made->cells = alphaMask128(pixels, w, h);
    }
    if (made->cells.empty()) return nullptr;
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.dropped) return nullptr;
    ++store.made;
    store.byBytes[digest] = made;
    return made;
}
