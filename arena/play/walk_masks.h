#pragma once
// Walk masks made from the alpha of decor pictures that block walking without a mask of their own.
// A level may name one picture in endless ways (a query, other cases, copies under other names),
// so what is derived is keyed by the file a name leads to, and a mask by the file's bytes: one
// picture is read and decoded once however it is named. From the moment a level's pictures are
// on disk their masks are made on workers, nearest to the gladiator first, each within what
// picture decodes may hold together; a walk test that reaches a picture whose mask is not made yet
// makes it there (or waits for the worker making it), so a picture on disk blocks from its first
// test. A picture still downloading does not block.
#include "ui/picture_budget.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The files one level may name as blocking pictures; files beyond the bound do not block.
constexpr size_t kMaxWalkPictures = 16384;
// Masks kept at once (16 MiB of them): past it the mask tested longest ago is given back, and made
// again when a test reaches its picture.
constexpr size_t kMaxKeptWalkMasks = 1024; // 16 KiB each
// Masks made on workers at once.
constexpr size_t kWalkDecodesAtOnce = 2;

struct WalkMask {
    std::vector<uint8_t> cells; // kWalkMaskSide x kWalkMaskSide, non-zero blocks
};
constexpr int kWalkMaskSide = 128;

class WalkMasks {
public:
    WalkMasks() = default;
    // Whatever is under way is forgotten: its workers drop what they were asked.
    ~WalkMasks();
    WalkMasks(const WalkMasks&) = delete;
    WalkMasks& operator=(const WalkMasks&) = delete;

    // A file's place among the pictures, added when new; -1 when the bound is reached.
    int32_t pictureFor(const std::string& file, const std::string& textureKey);
    // A walk test's: the mask of a picture, made now when it is not made yet (waiting for the
    // worker that makes it); null when the picture has none (a file that cannot be read or decoded).
    const WalkMask* mask(int32_t picture);
    // A frame's: starts making the picture's mask on a worker when its decode finds room. True when
    // the picture needs nothing more now (made, without a mask, or under way); false while it waits
    // for room, to be asked again in a later frame.
    bool prepare(int32_t picture);
    // True while the picture's mask is made or being made.
    bool underWayOrMade(int32_t picture) const;
    // True when one more mask made ahead of a test would give back a kept one.
    bool full() const { return kept_ + decodes_.size() >= kMaxKeptWalkMasks; }
    // The key its texture is drawn under (for an upright picture's aspect).
    const std::string& textureKey(int32_t picture) const { return pictures_[size_t(picture)].textureKey; }
    // Masks made from pixels so far (a picture shared by several files is made once).
    size_t made() const;
    // Forgets the level's pictures and masks, and what its workers were asked.
    void clear();

private:
    enum class State : uint8_t { Waiting, Making, Made, NoMask };
    struct Picture {
        std::string file, textureKey;
        std::shared_ptr<const WalkMask> mask;
        State state = State::Waiting;
        uint64_t usedAt = 0; // the test or frame that last asked for it
    };
    // The masks by the bytes they were made from, shared with the decoding workers.
    struct Store {
        std::mutex lock;
        std::unordered_map<uint64_t, std::weak_ptr<const WalkMask>> byBytes;
        size_t made = 0;
        std::atomic<bool> dropped{false}; // the level went: workers stop what they were asked
    };
    struct Decode {
        int32_t picture = -1;
        std::future<std::shared_ptr<const WalkMask>> result;
    };
    // Makes the mask of a file (null when it has none), reading it a piece at a time where its
    // format allows.
    static std::shared_ptr<const WalkMask> make(Store& store, const std::string& file);
    // Takes what the workers have made; with wait, waits for the one making picture first.
    void collect(int32_t wait = -1);
    void settle(int32_t picture, std::shared_ptr<const WalkMask> mask);

    std::unordered_map<std::string, int32_t> byFile_;
    std::vector<Picture> pictures_;
    std::shared_ptr<Store> store_ = std::make_shared<Store>();
    std::vector<Decode> decodes_;
    size_t kept_ = 0;
    uint64_t clock_ = 0;
};
