#pragma once
// Walk masks of decor pictures that block walking without a mask of their own. A picture's mask
// comes from the decode that draws it (the 3D scene's texture of its file), sampled there before
// the pixels are scaled: the picture blocks exactly where that decode is opaque, from the moment it
// ends, and a picture the drawing cannot decode blocks nothing. From the moment a level's pictures
// are on disk the frames ask the drawing to decode them, nearest to the gladiator first, drawn or
// not; a walk test only reads what has been told, and never reads a file, decodes or waits.
// A level may name one picture in endless ways, so pictures are kept by the file a name leads to,
// and identical masks (copies of one picture under other names) are kept once.
#include "ui/image_samples.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The files one level may name as blocking pictures; files beyond the bound do not block. With
// one mask each at most, the masks of a level hold 32 MiB at the most.
constexpr size_t kMaxWalkPictures = 16384;
// Pictures the frames ask the drawing to decode at once ahead of its drawing them.
constexpr size_t kWalkDecodesAtOnce = 4;

using WalkMask = PictureMask;
constexpr int kWalkMaskSide = kPictureMaskSide;

class WalkMasks {
public:
    // A file's place among the pictures, added when new; -1 when the bound is reached. textureKey:
    // the name the scene draws it under.
    int32_t pictureFor(const std::string& file, const std::string& textureKey);
    // A walk test's: the mask of a picture whose decode has ended; null while it has not, and for a
    // picture the drawing cannot decode. Never waits.
    const WalkMask* mask(int32_t picture);
    // A frame's: asks the drawing to decode the picture when fewer than kWalkDecodesAtOnce are
    // asked. True when the picture needs nothing more now (told, asked for, or given up by the
    // drawing); false while it waits for its turn, to be asked again in a later frame.
    bool prepare(int32_t picture);
    // Once a frame: drives the decodes asked, takes what they told, and has the textures they made
    // finished, so that the scene's budget may give them back like any other.
    void frame();
    // True while the drawing's decode of the picture runs for its mask (it found room), or its
    // mask is told.
    bool underWayOrMade(int32_t picture) const;
    // True once the drawing's decode of the picture has ended, with a mask or without.
    bool decoded(int32_t picture);
    // The key its texture is drawn under (for an upright picture's aspect).
    const std::string& textureKey(int32_t picture) const { return pictures_[size_t(picture)].textureKey; }
    // The distinct masks kept (one shared by identical pictures counts once).
    size_t made() const { return distinct_; }
    // Forgets the level's pictures and masks, and the decodes it asked that have not begun; those
    // under way are finished as textures (the scene's budget gives them back when not drawn).
    void clear();

private:
    enum class State : uint8_t { Waiting, Asked, Parked, Made, NoMask };
    struct Picture {
        std::string file, textureKey;
        std::shared_ptr<const PictureMaskSlot> slot; // the drawing's, once it began loading the file
        std::shared_ptr<const WalkMask> mask;
        State state = State::Waiting;
    };
    // Takes what the picture's decode told, if it has ended; true when it has.
    bool settle(Picture& p);
    // One mask for identical cells.
    std::shared_ptr<const WalkMask> shared(std::shared_ptr<const WalkMask> mask);

    std::unordered_map<std::string, int32_t> byFile_;
    std::vector<Picture> pictures_;
    std::vector<int32_t> asked_;
    // Textures (their keys) whose decode was asked here and that are not made yet.
    std::vector<std::string> finishing_;
    std::unordered_multimap<uint64_t, std::shared_ptr<const WalkMask>> byCells_;
    size_t distinct_ = 0;
};
