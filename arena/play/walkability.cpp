// Walkability: what stops the gladiator (and thrown weapons) on the floor, and the push-out that
// frees a gladiator that ended up inside something.
#include "arena/play/walkability.h"

#include "app/log.h"
#include "app/app_context.h"
#include "arena/session/arena_screen.h"
#include "app/asset_path.h"
#include "arena/world/model_names.h"
#include "arena/world/world_json.h"
#include "gfx/model.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

// The screen's side: models and pictures come from the shared caches, as they finish loading.

namespace {

// How far around a tested point the decor grid is asked: the five samples and a margin.
constexpr float kDecorTestRadius = 0.5f;
// Decor kinds whose models are looked at per call: a level naming many files learns of them over
// a few calls instead of in one.
constexpr size_t kKindsPerRefresh = 256;
// Files of blocking pictures one frame looks up: a level naming a picture in many ways has them
// looked up over a few frames instead of in one.
constexpr int kWalkLookupsPerFrame = 64;
// How far the gladiator goes before the blocking pictures whose masks are still to make are
// ordered again by their distance to him.
constexpr float kWalkQueueReorderDistance = 16.0f;
// Around the gladiator when it is pushed out of capsules: a push moves it by less than this.
constexpr float kDecorPushRadius = 4.0f;

} // namespace

void ArenaScreen::refreshDecorGrid() {
    if (!decorGrid.describes(decor)) {
        decorGrid.build(decor);
        decorKindStates.assign(decorGrid.kinds().size(), DecorKindState{});
        decorUnitReach = 1.0f;
        decorKindCursor = 0;
        walkMaskQueue.clear();
        walkMaskQueueStale = true;
    }
    // A model that settles makes the grid look farther around a point: learn of it before asking.
    const size_t kinds = decorKindStates.size();
    for (size_t n = 0; n < std::min(kinds, kKindsPerRefresh); ++n) {
        const size_t k = decorKindCursor++ % kinds;
        const DecorKind& kind = decorGrid.kinds()[k];
        if (decorKindStates[k].modelSettled) continue;
        if (kind.isImage || kind.webAddress) {
            decorKindStates[k].modelSettled = true;
            continue;
        }
        const auto& model = decorKindModel(uint32_t(k));
        if (!model || model->failed()) {
            decorKindStates[k].modelSettled = true;
        } else if (model->ready()) {
            decorKindStates[k].modelSettled = true;
            const glm::vec3 lo = model->boundsMin(), hi = model->boundsMax();
            decorUnitReach = std::max(decorUnitReach, modelFootprintReach(lo.x, hi.x, lo.z, hi.z));
        }
    }
}

const std::shared_ptr<gfx::Model>& ArenaScreen::decorKindModel(uint32_t kind) {
    DecorKindState& state = decorKindStates[kind];
    if (!state.model) state.model = gfx::Model::get(assetPath(decorGrid.kinds()[kind].assetName));
    return state.model;
}

bool ArenaScreen::obstacleAt(float x, float z) {
    for (const auto& [id, crate] : world.crates) {
        if (crate.maxHp > 0 && crate.hp <= 0) continue;
        const float radius = crateObstacleRadius(id);
        if (radius > std::hypot(crate.x - x, crate.z - z)) return true;
    }
    buildObstacles();
    const bool blocked = decorGrid.cells().forEachNear(x, z, kDecorTestRadius, decorUnitReach, [&](size_t i) {
        if (decor[i].isImage) return decorBlocksPoint(decor[i], x, z);
        return decorCapsule(i) == 1 && capsuleContains(obstacles[i], x, z);
    });
    return blocked || walkGridBlocked(x, z);
}

bool ArenaScreen::capsuleObstacleAt(float x, float z) {
    buildObstacles();
    return decorGrid.cells().forEachNear(x, z, kDecorTestRadius, decorUnitReach, [&](size_t i) {
        return !decor[i].isImage && decorCapsule(i) == 1 && capsuleContains(obstacles[i], x, z);
    });
}

bool ArenaScreen::walkGridBlocked(float x, float z) const {
    return gridBlocks(walkBlock.mask, walkBlock.width, walkBlock.height, x, z);
}

float ArenaScreen::crateObstacleRadius(int32_t crateId) {
    const CrateModel crate = crateModelFor(crateId);
    auto model = gfx::Model::get(assetPath(crate.path));
    const bool loaded = model->ready();
    const glm::vec3 lo = model->boundsMin(), hi = model->boundsMax();
    return obstacleRadiusFromBounds(loaded, lo.x, hi.x, lo.z, hi.z, crate.scale);
}

void ArenaScreen::buildObstacles() {
    refreshDecorGrid();
    // Pictures block by their masks: the capsule records are kept for models only.
    if (obstacles.size() != decor.size() && (decorGrid.hasModels() || !obstacles.empty())) {
        obstacles.assign(decor.size(), ObstacleShape{});
        obstacleCells.assign(decor.size(), 0);
    }
}

uint8_t ArenaScreen::decorCapsule(size_t i) {
    if (i >= obstacleCells.size()) return 2;
    if (obstacleCells[i] != 0) return obstacleCells[i];
    const ArenaDecor& e = decor[i];
    const uint32_t k = decorGrid.kindOf(i);
    const DecorKind& kind = decorGrid.kinds()[k];
    if (e.isImage || kind.webAddress || kind.tallGrass) return obstacleCells[i] = 2;
    const auto& model = decorKindModel(k);
    if (!model || model->failed()) return obstacleCells[i] = 2;
    if (!model->ready()) return 0; // still loading: not blocking yet, tried again next time
    const glm::vec3 lo = model->boundsMin(), hi = model->boundsMax();
    decorUnitReach = std::max(decorUnitReach, modelFootprintReach(lo.x, hi.x, lo.z, hi.z));
    obstacles[i] = capsuleFor(e, kind.assetName, lo.x, hi.x, lo.z, hi.z);
    return obstacleCells[i] = 1;
}

int32_t ArenaScreen::walkPictureOf(uint32_t kind) {
    const DecorKind& k = decorGrid.kinds()[kind];
    const std::string confined = confineAssetPath(k.modelPath, "Laufmaske", stripLeadingSlashes);
    if (confined.empty()) return -1; // refused paths never block
    const std::string path = assetPath(confined);
    std::string file;
    switch (requestAsset(path, file)) {
    case 0: {
        // Decoded by the scene's texture of the name it is drawn under.
        DecorKindState& state = decorKindStates[kind];
        if (state.file.empty()) state.file = assetPath(k.assetName);
        return walkMasks.pictureFor(file, state.file);
    }
    case 1:
        return -2; // still downloading: looked up again in a later frame
    default:
        return -1;
    }
}

bool ArenaScreen::decorBlocksPoint(ArenaDecor& e, float x, float z) {
    if (!e.isImage || !e.blocksWalk || e.isHole) return false;
    // The grid describes the list here: obstacleAt refreshes it before asking.
    const size_t index = size_t(&e - decor.data());
    if (index >= decor.size() || decorKindStates.size() != decorGrid.kinds().size()) return false;
    DecorKindState& state = decorKindStates[decorGrid.kindOf(index)];
    if (e.upright && state.file.empty()) state.file = assetPath(decorGrid.kinds()[decorGrid.kindOf(index)].assetName);
    if (!e.mask.empty()) return maskBlocks(e, e.upright ? drawnAspect(state, nullptr) : 1.0f, x, z);
    // A mask from the alpha of the decode that draws the picture, shared by every name and entry
    // showing its file; none before that decode has ended (the frames ask for it, nearest first).
    const WalkMask* made = state.walkPicture >= 0 ? walkMasks.mask(state.walkPicture) : nullptr;
    if (!made) return false;
    return maskBlocks(e, *made, e.upright ? drawnAspect(state, made) : 1.0f, x, z);
}

float ArenaScreen::drawnAspect(const DecorKindState& state, const WalkMask* made) const {
    // As the picture is drawn: its interface texture's size once that was asked for (1 while it
    // has none); else, not drawn yet, the size its decode gave.
    if (!state.file.empty())
        if (const CachedTexture* tex = findTexture(state.file))
            return tex->width > 0 && tex->height > 0 ? float(tex->width) / float(tex->height) : 1.0f;
    if (made && made->width > 0 && made->height > 0) return float(made->width) / float(made->height);
    return 1.0f;
}

void ArenaScreen::prepareWalkMasks() {
    queueWalkMasks();
    walkMasks.frame();
}

void ArenaScreen::queueWalkMasks() {
    if (!levelReady || decor.empty()) return;
    if (!decorGrid.describes(decor)) refreshDecorGrid();
    if (decorKindStates.size() != decorGrid.kinds().size()) return;
    // Nearest to the gladiator first: ordered again once he has gone far from where it was ordered.
    const bool movedFar = std::hypot(playerX - walkMaskQueueX, playerZ - walkMaskQueueZ) > kWalkQueueReorderDistance;
    if (walkMaskQueueStale || walkMaskQueuePlaced != spawnPlaced || (movedFar && walkMaskQueueAt < walkMaskQueue.size())) {
        std::vector<float> nearest(decorGrid.kinds().size(), -1.0f);
        for (uint32_t i : decorGrid.distinct()) {
            const ArenaDecor& e = decor[i];
            if (!e.isImage || !e.blocksWalk || e.isHole || !e.mask.empty()) continue;
            const float d = std::hypot(e.posX - playerX, e.posZ - playerZ);
            float& best = nearest[decorGrid.kindOf(i)];
            if (best < 0 || d < best) best = std::isfinite(d) ? d : 1e30f;
        }
        walkMaskQueue.clear();
        for (uint32_t k = 0; k < nearest.size(); ++k)
            if (nearest[k] >= 0) walkMaskQueue.push_back(k);
        std::stable_sort(walkMaskQueue.begin(), walkMaskQueue.end(),
                         [&](uint32_t a, uint32_t b) { return nearest[a] < nearest[b]; });
        walkMaskQueueAt = 0;
        walkMaskQueueX = playerX;
        walkMaskQueueZ = playerZ;
        walkMaskQueuePlaced = spawnPlaced;
        walkMaskQueueStale = false;
    }
    int lookups = kWalkLookupsPerFrame;
    bool prefix = true; // everything before n needs nothing more
    for (size_t n = walkMaskQueueAt; n < walkMaskQueue.size(); ++n) {
        const uint32_t k = walkMaskQueue[n];
        DecorKindState& state = decorKindStates[k];
        if (state.walkPicture == -2) {
            if (lookups-- <= 0) break;
            state.walkPicture = walkPictureOf(k);
        }
        if (state.walkPicture == -2) {
            prefix = false; // still downloading: looked up again in a later frame
            continue;
        }
        if (state.walkPicture >= 0 && !walkMasks.prepare(state.walkPicture)) break; // its turn comes later
        if (prefix) walkMaskQueueAt = n + 1;
    }
}

void ArenaScreen::resolveOverlaps(bool moved) {
    if (!spawnPlaced) return;
    for (const auto& [id, crate] : world.crates) {
        if (crate.maxHp > 0 && crate.hp <= 0) continue;
        const float radius = crateObstacleRadius(id);
        float dx = playerX - crate.x, dz = playerZ - crate.z;
        const float d = std::hypot(dx, dz);
        if (d >= radius) continue;
        if (d <= 0.00001f) dx = 0, dz = 1;
        else dx /= d, dz /= d;
        playerX = crate.x + dx * (radius + 0.04f);
        playerZ = crate.z + dz * (radius + 0.04f);
    }
    buildObstacles();
    std::vector<size_t> near;
    for (int pass = 0; pass < 2; ++pass) {
        // In list order, as a push may move the gladiator into the next capsule.
        near.clear();
        decorGrid.cells().forEachNear(playerX, playerZ, kDecorPushRadius, decorUnitReach, [&](size_t i) {
            if (!decor[i].isImage && decorCapsule(i) == 1) near.push_back(i);
            return false;
        });
        std::sort(near.begin(), near.end());
        for (size_t i : near) pushOutOfCapsule(obstacles[i], playerX, playerZ);
    }
    if (walkGridBlocked(playerX, playerZ)) {
        bool found = false;
        for (int ring = 1; ring <= 12 && !found; ++ring)
            for (int k = 0; k < 16 && !found; ++k) {
                const float angle = float(k) * 0.3926991f, r = float(ring) * 0.12f;
                const float cx = playerX + std::cos(angle) * r, cz = playerZ + std::sin(angle) * r;
                if (!walkGridBlocked(cx, cz)) {
                    playerX = cx;
                    playerZ = cz;
                    found = true;
                }
            }
    }
    auto pushAway = [&](float fromX, float fromZ, float within, float to) {
        const float dx = playerX - fromX, dz = playerZ - fromZ, d = std::hypot(dx, dz);
        if (d < within && d >= 0.00001f) {
            playerX = fromX + dx / d * to;
            playerZ = fromZ + dz / d * to;
        }
    };
    if (moved)
        for (const auto& [id, e] : world.enemies)
            if (!e.dead && !e.streamedOut && e.hp >= 1) pushAway(e.drawX, e.drawZ, 1.5f, 1.52f);
    for (const auto& [id, p] : world.players) {
        if (id == app->session.userId || (p.maxHp > 0 && p.hp <= 0)) continue;
        pushAway(p.drawX, p.drawZ, 1.0f, 1.02f);
    }
    playerX = std::clamp(playerX, mapMinX, mapMaxX);
    playerZ = std::clamp(playerZ, mapMinZ, mapMaxZ);
}
