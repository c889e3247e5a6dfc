#include "arena/play/walk_masks.h"

#include "gfx/texture3d.h"

#include <algorithm>

namespace {

uint64_t cellsDigest(const WalkMask& mask) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint64_t word : mask.bits) h = (h ^ word) * 0x100000001b3ull;
    return h;
}

} // namespace

void WalkMasks::clear() {
    for (int32_t picture : asked_)
        if (pictures_[size_t(picture)].slot) finishing_.push_back(pictures_[size_t(picture)].textureKey);
    pictures_.clear();
    byFile_.clear();
    asked_.clear();
    byCells_.clear();
    distinct_ = 0;
}

int32_t WalkMasks::pictureFor(const std::string& file, const std::string& textureKey) {
    if (auto known = byFile_.find(file); known != byFile_.end()) return known->second;
    if (pictures_.size() >= kMaxWalkPictures) return -1;
    const int32_t id = int32_t(pictures_.size());
    pictures_.push_back({file, textureKey, nullptr, nullptr, State::Waiting});
    byFile_.emplace(file, id);
    return id;
}

bool WalkMasks::underWayOrMade(int32_t picture) const {
    if (picture < 0 || size_t(picture) >= pictures_.size()) return false;
    const Picture& p = pictures_[size_t(picture)];
    return (p.state == State::Asked && p.slot) || p.state == State::Made;
}

bool WalkMasks::decoded(int32_t picture) {
    if (picture < 0 || size_t(picture) >= pictures_.size()) return false;
    mask(picture);
    const State s = pictures_[size_t(picture)].state;
    return s == State::Made || s == State::NoMask;
}

std::shared_ptr<const WalkMask> WalkMasks::shared(std::shared_ptr<const WalkMask> mask) {
    const uint64_t digest = cellsDigest(*mask);
    const auto [from, to] = byCells_.equal_range(digest);
    for (auto it = from; it != to; ++it)
        if (it->second->sameCells(*mask) && it->second->width == mask->width && it->second->height == mask->height)
            return it->second;
    byCells_.emplace(digest, mask);
    ++distinct_;
    return mask;
}

bool WalkMasks::settle(Picture& p) {
    if (!p.slot) return false;
    switch (p.slot->state()) {
    case PictureMaskSlot::State::Pending: return false;
    case PictureMaskSlot::State::Made:
        p.mask = shared(p.slot->mask());
        p.state = State::Made;
        break;
    case PictureMaskSlot::State::NoMask: p.state = State::NoMask; break;
    }
    p.slot.reset(); // the texture's own copy goes with the texture
    return true;
}

const WalkMask* WalkMasks::mask(int32_t picture) {
    if (picture < 0 || size_t(picture) >= pictures_.size()) return nullptr;
    Picture& p = pictures_[size_t(picture)];
    // A decode that ended since the last frame counts from now: the picture is drawn from now.
    if (p.state == State::Asked || p.state == State::Parked) settle(p);
    return p.mask.get();
}

void WalkMasks::frame() {
    for (size_t n = 0; n < asked_.size();) {
        Picture& p = pictures_[size_t(asked_[n])];
        if (p.state == State::Asked) {
            // Starts the drawing's load of the file when its decode finds room, and drives it.
            gfx::texture3d(p.textureKey);
            if (!p.slot) p.slot = gfx::textureMask3d(p.textureKey);
            if (!settle(p) && !gfx::texture3dLoading(p.textureKey)) {
                // Given up by the drawing without a decode: gone missing, it never blocks; refused
                // for room, it is asked again once room comes back (and blocks from the frame a
                // decode of it ends, whoever asked for it).
                p.state = p.slot ? State::Parked : State::NoMask;
            }
        }
        if (p.state == State::Asked) {
            ++n;
            continue;
        }
        if (p.state == State::Made) finishing_.push_back(p.textureKey);
        asked_.erase(asked_.begin() + std::ptrdiff_t(n));
    }
    // A picture refused for room loads anew when asked once room came back: asked again while
    // there is a turn for it.
    size_t pokes = kWalkDecodesAtOnce;
    for (size_t i = 0; i < pictures_.size() && asked_.size() < kWalkDecodesAtOnce && pokes > 0; ++i) {
        Picture& p = pictures_[i];
        if (p.state != State::Parked) continue;
        --pokes;
        gfx::texture3d(p.textureKey);
        if (!settle(p) && gfx::texture3dLoading(p.textureKey)) {
            p.state = State::Asked;
            asked_.push_back(int32_t(i));
        }
    }
    // A decoded picture that nobody draws yet would otherwise keep its share of the scene's budget
    // where nothing could give it back.
    std::erase_if(finishing_, [](const std::string& key) { return gfx::texture3d(key) != 0 || !gfx::texture3dLoading(key); });
}

bool WalkMasks::prepare(int32_t picture) {
    if (picture < 0 || size_t(picture) >= pictures_.size()) return true;
    Picture& p = pictures_[size_t(picture)];
    if (p.state != State::Waiting) return true;
    if (asked_.size() >= kWalkDecodesAtOnce) return false;
    p.state = State::Asked;
    asked_.push_back(picture);
    return true;
}
