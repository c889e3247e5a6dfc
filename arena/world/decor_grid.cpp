#include "arena/world/decor_grid.h"

#include "app/ascii_text.h"
#include "app/asset_path.h"
#include "app/log.h"
#include "arena/world/effect_rules.h"
#include "arena/world/model_names.h"
#include "arena/world/weapon_models.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace {

// Spellings of one file ("a//b.glb", "A/B.GLB") are one kind: one model, one picture.
// A web address is kept as it came.
std::string kindKey(const std::string& modelPath, bool isImage) {
    const std::string bare = stripLeadingSlashes(modelPath);
    if (bare.rfind("http", 0) == 0 || modelPath.find("://") != std::string::npos) return modelPath;
    return assetNameKey(modelPath, isImage ? stripLeadingSlashes : objectAssetPath);
}

DecorKind kindFor(const std::string& modelPath, bool isImage) {
    DecorKind k;
    k.modelPath = modelPath;
    k.isImage = isImage;
    if (isImage) {
        const size_t first = modelPath.find_first_not_of('/');
        k.assetName = first == std::string::npos ? std::string() : modelPath.substr(first);
        k.webAddress = k.assetName.rfind("http", 0) == 0;
    } else {
        k.assetName = objectAssetPath(modelPath.empty() ? std::string("baum.glb") : modelPath);
        k.webAddress = k.assetName.rfind("http", 0) == 0 || k.assetName.rfind("//", 0) == 0;
    }
    // A path that leads out of the assets (the level load said so) names no file here either:
    // nothing is drawn or read for it, while the element keeps what the level gave it.
    if (!k.webAddress && !modelPath.empty() &&
        confineAssetPath(modelPath, "Level model_path", isImage ? stripLeadingSlashes : objectAssetPath).empty())
        k.webAddress = true;
    const std::string& p = k.assetName;
    k.wallPiece = isWallPiece(p);
    k.gatePiece = isGatePiece(p);
    k.swayingPlant = isSwayingPlant(p);
    const std::string lower = lowerAscii(p);
    for (const char* low : {"gras", "fern", "busch", "bush", "strauch", "hecke", "shrub"})
        if (lower.find(low) != std::string::npos) k.lowPlant = true;
    k.tallGrass = isTallGrass(p);
    k.birdCover = isBirdCover(modelPath);
    k.propClass = propClassCrateCross(modelPath.empty() ? std::string("baum.glb") : modelPath);
    k.assetPropClass = propClassCrateCross(p);
    k.fixedHeight = decorBaseHeight(p, k.knownHeight);
    return k;
}

bool samePlacement(const ArenaDecor& a, const ArenaDecor& b) {
    auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.posX, b.posX) && same(a.posZ, b.posZ) && same(a.scale, b.scale) && same(a.rotation, b.rotation) &&
           same(a.stretch, b.stretch) && same(a.posY, b.posY) && a.upright == b.upright && a.blocksWalk == b.blocksWalk &&
           a.isHole == b.isHole && a.isImage == b.isImage && a.maskWidth == b.maskWidth && a.maskHeight == b.maskHeight &&
           a.mask == b.mask && a.modelPath == b.modelPath;
}

size_t placementHash(const ArenaDecor& e) {
    size_t h = std::hash<std::string>()(e.modelPath);
    auto mix = [&h](uint64_t v) { h ^= size_t(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (float f : {e.posX, e.posZ, e.scale, e.rotation, e.stretch, e.posY}) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        mix(bits);
    }
    mix(uint64_t(e.upright) | uint64_t(e.blocksWalk) << 1 | uint64_t(e.isHole) << 2 | uint64_t(e.mask.size()) << 3);
    return h;
}

struct PlacementHash {
    const std::vector<ArenaDecor>* list;
    size_t operator()(uint32_t i) const { return placementHash((*list)[i]); }
};
struct PlacementEqual {
    const std::vector<ArenaDecor>* list;
    bool operator()(uint32_t a, uint32_t b) const { return samePlacement((*list)[a], (*list)[b]); }
};

} // namespace

float DecorGrid::reachFactor(const ArenaDecor& e) {
    // A picture: half its diagonal (width = base x stretch, depth at most base x 2.8); a model: its
    // capsule at scale 1 times the larger of scale x stretch and scale. Both stay under this.
    const float size = std::max({std::fabs(e.scale), e.scale <= 0 ? 1.0f : 0.0f, 0.5f});
    return size * std::max(std::fabs(e.stretch), 2.8f);
}

// Entries of a list kept to tell it from another list in the same storage.
constexpr size_t kProbeWhole = 8;

bool DecorGrid::describes(const std::vector<ArenaDecor>& decor) const {
    if (decor.size() != builtFor_ || decor.data() != data_) return false;
    if (decor.size() <= kProbeWhole)
        return std::equal(decor.begin(), decor.end(), probe_.begin(), probe_.end(), samePlacement);
    return samePlacement(decor.front(), probe_.front()) && samePlacement(decor.back(), probe_.back());
}

void DecorGrid::build(const std::vector<ArenaDecor>& decor) {
    *this = DecorGrid();
    builtFor_ = decor.size();
    data_ = decor.data();
    if (decor.size() <= kProbeWhole) probe_ = decor;
    else probe_ = {decor.front(), decor.back()};
    entryKind_.resize(decor.size());

    std::unordered_map<std::string, uint32_t> kindIds;
    std::unordered_set<uint32_t, PlacementHash, PlacementEqual> seen(16, PlacementHash{&decor}, PlacementEqual{&decor});
    std::vector<uint32_t>& distinct = distinctList_;
    size_t holesCut = 0;
    for (size_t i = 0; i < decor.size(); ++i) {
        const ArenaDecor& e = decor[i];
        // Pictures and models of one path share a kind only when both are pictures or both models.
        const std::string key = (e.isImage ? "i:" : "m:") + kindKey(e.modelPath, e.isImage);
        auto [kind, added] = kindIds.try_emplace(key, uint32_t(kinds_.size()));
        if (added) kinds_.push_back(kindFor(e.modelPath, e.isImage));
        entryKind_[i] = kind->second;
        hasModels_ = hasModels_ || !e.isImage;

        if (!seen.insert(uint32_t(i)).second) continue;
        distinct.push_back(uint32_t(i));
        if (e.isHole) {
            // Said once, at the first hole left out: a level of exactly the limit keeps them all.
            if (holes_.size() < kMaxHoles) holes_.push_back(uint32_t(i));
            else if (!holesCut++) logWarn("Arena: " + std::to_string(kMaxHoles) + " Löcher erreicht, weitere nicht übernommen");
        }
        if (kinds_[kind->second].birdCover) birdCovers_.push_back(uint32_t(i));
    }
    distinct_ = distinct.size();
    std::vector<FloorCells::Item> items(distinct.size());
    for (size_t n = 0; n < distinct.size(); ++n) {
        const ArenaDecor& e = decor[distinct[n]];
        items[n] = {distinct[n], e.posX, e.posZ, reachFactor(e)};
    }
    cells_.build(items);
}
