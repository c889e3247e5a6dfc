#pragma once
// Walk masks made from the alpha of decor pictures that block walking without a mask of their own.
// A level may name one picture in endless ways (a query, other cases, copies under other names),
// so what is derived is keyed by the file a name leads to, and a mask by the file's bytes: one
// picture is read and decoded once however it is named. Files are read and decoded on a worker,
// one at a time, so no frame waits for a decode; a picture whose mask is not made yet does not
// block, as one still downloading does not.
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The files and the distinct masks one level may hold (16 MiB of masks): far above what any level
// uses; files and pictures beyond the bound do not block.
constexpr size_t kMaxWalkPictures = 16384;
constexpr size_t kMaxWalkMasks = 1024; // 16 KiB each

struct WalkMask {
    std::vector<uint8_t> cells; // kWalkMaskSide x kWalkMaskSide, non-zero blocks
};
constexpr int kWalkMaskSide = 128;

class WalkMasks {
public:
    // A file's place among the pictures, added when new; -1 when the bound is reached.
    int32_t pictureFor(const std::string& file, const std::string& textureKey);
    // The mask of a picture, null while it is not made yet or when the picture has none (a file
    // that cannot be read or decoded). Starts the picture's decode when no other runs.
    const WalkMask* mask(int32_t picture);
    // The key its texture is drawn under (for an upright picture's aspect).
    const std::string& textureKey(int32_t picture) const { return pictures_[size_t(picture)].textureKey; }
    // Masks made from pixels so far (a picture shared by several files is made once).
    size_t made() const;

private:
    struct Picture {
        std::string file, textureKey;
        std::shared_ptr<const WalkMask> mask;
        bool settled = false; // made, or without a mask for good
    };
    // The masks by the bytes they were made from, shared with the decoding worker.
    struct Store {
        std::mutex lock;
        std::unordered_map<uint64_t, std::shared_ptr<const WalkMask>> byBytes;
        size_t made = 0;
    };
    static std::shared_ptr<const WalkMask> decode(const std::shared_ptr<Store>& store, const std::string& file);

    std::unordered_map<std::string, int32_t> byFile_;
    std::vector<Picture> pictures_;
    std::shared_ptr<Store> store_ = std::make_shared<Store>();
    int32_t decoding_ = -1;
    std::future<std::shared_ptr<const WalkMask>> pending_;
};
