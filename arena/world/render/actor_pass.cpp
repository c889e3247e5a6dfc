// The actor passes of the arena frame: enemies, remote players, the local player and the
// companions. Each actor gets its model set, animation, matrix with a short hit shake, tint (hit
// flash, blindness), shadow, weapon and helmet, and its markers on the ground.
#include "arena/session/arena_screen.h"

#include "app/ascii_text.h"

#include "app/app_context.h"
#include "app/asset_path.h"
#include "arena/play/skill_rules.h"
#include "arena/world/effect_rules.h"
#include "arena/world/model_names.h"
#include "arena/world/render/render_math.h"
#include "arena/world/weapon_attach.h"
#include "arena/world/weapon_models.h"
#include "arena/world/world_json.h"
#include "gfx/draw_budget.h"
#include "gfx/scene.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace {

// Drawn by both player passes in place of a gladiator's body while a transformation runs.
const char* const kFirTree = "assets/modele/objekte/Meshy_AI_fir_tree_0301081633_texture.glb";

// The flash end of an id, erased once it has passed.
template <class Map, class Key> double flashUntil(Map& map, Key id, double now) {
    // The result is 0 when there is no flash, so callers can compare it with the clock without a
    // separate flag.
    auto it = map.find(id);
    if (it == map.end()) return 0;
    // An end equal to now counts as passed, in step with the strict test in actorTint. With an end
    // of 5.0 the entry goes at 5.0 and the actor has its plain colours in that same frame.
    if (it->second <= now) {
        map.erase(it);
        return 0;
    }
    return it->second;
}

// The defaults, white tint and no glow, stand for an actor with neither blindness nor a flash.
struct ActorTint {
    glm::vec4 tint{1};
    glm::vec3 emissive{0};
};

// Blindness is tested first, so a blinded actor that is struck stays black and shows no red until
// the blindness ends.
ActorTint actorTint(bool blinded, double flashEnd, double now) {
    if (blinded) return {glm::vec4(0, 0, 0, 1), glm::vec3(0)};
    if (flashEnd > now) return {glm::vec4(gfx::hexToLinear(0xFF3333, 1), 1), gfx::hexToLinear(0x550000, 1)};
    return {};
}

// What one actor's calls cost beyond their triangles (body, shadow, ring, weapon, marks), which a
// software renderer pays however few triangles they hold.
constexpr double kActorCallTriangles = 400;

// The triangles the body of a model set draws at most, of what is ready.
double setTriangles(const ModelSet& set) {
    // The largest model counts, not the sum, because drawCharacter hands back one drawn body. With
    // a base of 3000 and a walk of 5000 triangles ready the result is 5000; with nothing ready it
    // is 0.
    double most = 0;
    for (const auto* m : {&set.base, &set.idle, &set.walk, &set.attack, &set.dead})
        if (*m && (*m)->ready()) most = std::max(most, double((*m)->triangles()));
    return most;
}

// An enemy's model, scale and turn from its own record and its level definition.
struct EnemyLook {
    // An empty path means there is nothing to draw. The definition pointer is borrowed from the
    // screen and may be null, so test it before use.
    std::string path, scaleText, type, name;
    bool elephant = false, lion = false, hasYaw = false;
    float yawDeg = 0;
    const ArenaEnemyDef* def = nullptr;
};

// chooseCrowd and drawEnemies both resolve an enemy through here, so the model set that is costed
// is the one that is drawn. Deriving the path separately in either place would break that match.
EnemyLook enemyLook(ArenaScreen& screen, int32_t id, const ArenaEnemy& e) {
    // The values are listed in the field order of EnemyLook; reordering the fields means
    // reordering this list too.
    EnemyLook l{e.modelPath, e.scaleText, toLower(e.type), toLower(e.name), e.elephantNewModel, e.lionNewModel, e.hasYawOffset,
                e.yawOffset, screen.enemyDefFor(id)};
    if (const ArenaEnemyDef* def = l.def) {
        if (l.path.empty()) l.path = def->modelPath;
        // Scale has the opposite priority to path, type and name: a scale in the definition
        // replaces the enemy's own, while the other texts are only filled in when empty.
        if (!def->scale.empty()) l.scaleText = def->scale;
        if (l.type.empty()) l.type = toLower(def->type);
        if (l.name.empty()) l.name = toLower(def->name);
        l.elephant = l.elephant || def->elefantNewFile;
        l.lion = l.lion || def->loeweNewFile;
        // The flag, not the angle, says whether a turn was given. An explicit 0 in the enemy's
        // record therefore holds against both the definition and the animal default used in
        // drawEnemies.
        if (!l.hasYaw && def->hasYawOffset) {
            l.hasYaw = true;
            l.yawDeg = def->yawOffset;
        }
    }
    // These tests need the texts lower-cased and already filled from the definition, so they must
    // stay below the block above.
    if (textHas(l.type, "elefant") || textHas(l.type, "elephant") || textHas(l.name, "elefant") || textHas(l.name, "elephant") ||
        textHas(l.name, "elephas"))
        l.elephant = true;
    const std::string lowerPath = toLower(l.path);
    if (textHas(lowerPath, "elefant") || textHas(lowerPath, "elephant")) l.elephant = true;
    // Any elephant is redirected to the one folder, whatever its path was. This also gives a path
    // to an elephant that came without one, which would otherwise be skipped.
    if (l.elephant) l.path = "assets/models/elefant";
    return l;
}

// Charges what an actor's drawing really added to the scene to that actor, for the next frames.
struct ActorCharge {
    // Create it at the top of an actor's loop turn. Its destructor runs on every way out,
    // including each continue, so an actor that is left early is still charged with what it added
    // up to then.
    ArenaScreen& screen;
    uint64_t key;
    double before;
    ActorCharge(ArenaScreen& s, uint64_t k) : screen(s), key(k), before(s.scene.trianglesAdded()) {}
    // The last drawing replaces the earlier figure instead of adding to it; chooseCrowd reads it
    // back under the same key.
    ~ActorCharge() { screen.actorTriangles[key] = screen.scene.trianglesAdded() - before; }
};

} // namespace

// Fills one budget with decor, actors and pickups, lets it choose, and sorts the answer back into
// what the draw passes read. The budget answers with positions, so the order of adding is part of
// the contract: decor first, then actors, then pickups.
void ArenaScreen::chooseCrowd() {
    const glm::mat4 projView = wr::toMat(projMatrix) * wr::toMat(viewMatrix);
    // The capped lists keep what is nearest the gladiator.
    world.focusX = playerX, world.focusZ = playerZ;
    crowdPlayers.clear(), crowdEnemies.clear(), crowdCrates.clear();
    // Everything added from here on is numbered after the waiting decor, so this count is the
    // offset of the first actor.
    const size_t decorCount = decorPending.size();
    std::vector<uint64_t> actors;
    // The marks over an actor are drawn with it: they are part of what it costs.
    std::unordered_map<uint64_t, double> marks;
    // An effect belongs to one actor: a valid enemy id wins over a player id, and an effect with
    // neither adds no cost.
    auto markOn = [&](int32_t enemyId, int64_t playerId, double triangles) {
        if (enemyId >= 1) marks[wr::worldKey(wr::WorldKind::Enemy, enemyId)] += triangles;
        else if (playerId > 0) marks[wr::worldKey(wr::WorldKind::Player, playerId)] += triangles;
    };
    for (const TimedEffect& e : timedEffects) markOn(e.enemyId, e.playerId, wr::kSleepMarkTriangles);
    for (const StatusEffect& s : statusEffects) markOn(s.enemyId, s.playerId, wr::statusMarkTriangles(s.kind));
    // Ranked by what the player sees: in view or not, and how near its bounds come to him. An
    // actor costs the most of what its body holds now and what it drew the last time (its weapon,
    // helmet, companions and the calls for each).
    auto add = [&](wr::WorldKind kind, int64_t id, float x, float z, float half, float height, double body) {
        // The box stands on the floor and reaches half to each side: an actor at x 10 with half
        // 1.2 spans 8.8 to 11.2.
        const glm::vec3 lo(x - half, 0, z - half), hi(x + half, height, z + half);
        const uint64_t key = wr::worldKey(kind, id);
        auto last = actorTriangles.find(key);
        auto marked = marks.find(key);
        // The larger figure covers both a body that has just finished loading and gear that only
        // the last drawing revealed. A body of 5000 that last drew 7000 and carries no marks costs
        // 7000 + 400 = 7400.
        const double triangles = std::max(body, last == actorTriangles.end() ? 0.0 : last->second) + kActorCallTriangles +
                                 (marked == marks.end() ? 0.0 : marked->second);
        worldBudget.add(gfx::viewShare(projView, lo, hi), triangles, gfx::floorDistance2(glm::mat4(1.0f), lo, hi, playerX, playerZ),
                        !gfx::boxOutsideView(projView, lo, hi), key);
        // Must follow every actor added to the budget, since a chosen position is turned back into
        // a key through this list.
        actors.push_back(key);
    };
    for (const auto& [id, p] : world.players)
        if (p.hasPosition)
            add(wr::WorldKind::Player, id, p.drawX, p.drawZ, 1.2f, 4.6f,
                setTriangles(resolveGladiatorModels(p.character, p.trainingTier)));
    for (const auto& [id, e] : world.enemies) {
        // The same enemies are left out in drawEnemies, so they take no share of the budget.
        if (e.streamedOut) continue;
        const EnemyLook look = enemyLook(*this, id, e);
        // An enemy without a path still takes its place in the list, at the cost of its calls and
        // marks alone.
        add(wr::WorldKind::Enemy, id, e.drawX, e.drawZ, 1.2f, 4.6f, look.path.empty() ? 0.0 : setTriangles(modelSetFor(look.path)));
    }
    for (const auto& [id, c] : world.crates) {
        // A crate counts as broken only when its full health is known; one with no maximum is kept
        // even at 0 health.
        if (c.maxHp > 0 && c.hp <= 0) continue;
        auto model = gfx::Model::get(assetPath(crateModelFor(id).path));
        add(wr::WorldKind::Crate, id, c.x, c.z, 0.8f, 1.6f, model->ready() ? double(model->triangles()) : 0.0);
    }

    // The pickups, in the order drawPickups draws them: each its model (or the square standing in
    // for it) and its shadow.
    size_t pickups = 0;
    // Remembers the cost per coin model for this call, so a floor full of coins does not ask the
    // model cache for each one. If the slots run out, further models are simply worked out again.
    std::pair<std::string, double> coinCost[3];
    auto coinTriangles = [&](const std::string& type) {
        const std::string path = coinModelPath(type);
        for (auto& [known, cost] : coinCost)
            if (known == path) return cost;
        auto model = gfx::Model::get(assetPath(path));
        const double cost = (model->ready() ? double(model->triangles()) : 2.0) + 2.0;
        for (auto& slot : coinCost)
            if (slot.first.empty()) {
                slot = {path, cost};
                break;
            }
        return cost;
    };
    auto pickup = [&](wr::WorldKind kind, int64_t id, float x, float z, float half, float y0, float y1, double triangles) {
        // The box is stretched to the floor so that the shadow counts as part of the pickup. A
        // drop at height 5 spans 4.4 to 5.6 itself, but its box runs from 0 to 5.6.
        const glm::vec3 lo(x - half, std::min(y0, 0.0f), z - half), hi(x + half, std::max(y1, 0.0f), z + half);
        worldBudget.add(gfx::viewShare(projView, lo, hi), triangles, gfx::floorDistance2(glm::mat4(1.0f), lo, hi, playerX, playerZ),
                        !gfx::boxOutsideView(projView, lo, hi), wr::worldKey(kind, id));
        // Keeps the count in step with the budget; it sets the size of pickupsDrawn and thereby
        // which positions are valid there.
        ++pickups;
    };
    for (const auto& [id, coin] : world.coinDrops) pickup(wr::WorldKind::Coin, id, coin.x, coin.z, 0.6f, 0, 1.2f, coinTriangles(coin.type));
    // A running number serves as the id within the kind. It restarts for each of the following
    // lists and counts only the entries that are added.
    int64_t n = 0;
    for (const GoldBombCoin& coin : world.goldBombCoins)
        if (!coin.pickupSent) pickup(wr::WorldKind::BombCoin, n++, coin.x, coin.z, 0.6f, 0, 1.2f, coinTriangles("gold"));
    n = 0;
    for (const GoldRainDrop& drop : world.goldRainDrops)
        pickup(wr::WorldKind::RainDrop, n++, drop.x, drop.z, 0.6f, drop.height - 0.6f, drop.height + 0.6f, coinTriangles("gold"));
    n = 0;
    for (const auto& [id, spawn] : world.skillSpawns) {
        if (spawn.pickupSent) continue;
        std::string modelPath;
        float scale = 1.45f;
        // The cost without a ready model: two triangles for the square and two for the shadow.
        double triangles = 4;
        if (skillModelFor(spawn.name, modelPath, scale)) {
            auto model = gfx::Model::get(assetPath(modelPath));
            if (model->ready()) triangles = double(model->triangles()) + 2;
        }
        pickup(wr::WorldKind::SkillSpawn, n++, spawn.x, spawn.z, 0.8f, 0, 1.6f, triangles);
    }

    // Positions are split by range. With 10 decor pieces and 5 actors, 12 is actor 2 and 16 is
    // pickup 1.
    const std::vector<uint32_t>& chosen = worldBudget.choose();
    decorChosen.clear();
    pickupsDrawn.assign(pickups, 0);
    size_t actorsChosen = 0;
    for (const uint32_t c : chosen) {
        if (c < decorCount) decorChosen.push_back(c);
        else if (c < decorCount + actors.size()) ++actorsChosen;
        else pickupsDrawn[c - decorCount - actors.size()] = 1;
    }
    // When every actor fits, the lists stay empty and crowdDrawn says yes to all; the lists are
    // meaningful only when this flag is false.
    crowdWhole = actorsChosen == actors.size();
    if (crowdWhole) return;
    // The order must follow the WorldKind values from Player on, because the kind minus Player is
    // used as the index below.
    std::vector<int64_t>* lists[] = {&crowdPlayers, &crowdEnemies, &crowdCrates};
    for (const uint32_t c : chosen)
        if (c >= decorCount && c < decorCount + actors.size()) {
            const uint64_t key = actors[c - decorCount];
            lists[int(wr::worldKindOf(key)) - int(wr::WorldKind::Player)]->push_back(wr::worldIdOf(key));
        }
    // crowdDrawn searches these lists by halving, which needs them in ascending order.
    for (auto* list : lists) std::sort(list->begin(), list->end());
}

bool ArenaScreen::crowdDrawn(const std::vector<int64_t>& chosen, int64_t id) const {
    return crowdWhole || std::binary_search(chosen.begin(), chosen.end(), id);
}

// The sweep comes last, after the passes have made or renewed their per-actor entries for this
// frame.
void ArenaScreen::drawActors(float dt) {
    const float shadow = app->config.groundShadowAlpha();
    drawEnemies(dt, shadow);
    drawRemotePlayers(dt, shadow);
    drawLocalPlayer(dt, shadow);
    sweepActorState();
}

// What the passes keep per actor goes with the actor: a long arena meets many thousands of ids.
void ArenaScreen::sweepActorState() {
    std::erase_if(enemyAnimStates, [&](const auto& kv) { return !world.enemies.count(kv.first); });
    // Companion animations are kept under their owner's id, so they leave together with that
    // player.
    for (auto* states : {&playerAnimStates, &remoteLionAnims, &remoteBearAnims})
        std::erase_if(*states, [&](const auto& kv) { return !world.players.count(kv.first); });
    // The key holds both kind and id, so each entry is looked up in the map of its own kind; a
    // kind that is not an actor is dropped.
    std::erase_if(actorTriangles, [&](const auto& kv) {
        const int64_t id = wr::worldIdOf(kv.first);
        switch (wr::worldKindOf(kv.first)) {
        case wr::WorldKind::Player: return !world.players.count(id);
        case wr::WorldKind::Enemy: return !world.enemies.count(int32_t(id));
        case wr::WorldKind::Crate: return !world.crates.count(int32_t(id));
        default: return true;
        }
    });
    // A trail whose newest sample has faded shows nothing; a swing starts a fresh one.
    const double t = now();
    // The test for an empty trail must come first, since the newest sample of an empty list may
    // not be read.
    std::erase_if(swipeTrails, [&](const auto& kv) {
        return kv.second.samples.empty() || t - kv.second.samples.back().time > kSwipeTrailSec;
    });
    // A flash ends with its time or its enemy; one struck just before it left is never drawn again.
    std::erase_if(hitFlashUntil, [&](const auto& kv) { return kv.second <= t || !world.enemies.count(kv.first); });
}

// Turns each chosen enemy's record into a pose and a matrix, draws the body, then hangs the weapon
// and the red aura on the model and layers that drawCharacter returns.
void ArenaScreen::drawEnemies(float dt, float shadow) {
    const double t = now();
    for (auto& [id, e] : world.enemies) {
        if (e.streamedOut || !crowdDrawn(crowdEnemies, id)) continue;
        const ActorCharge charge(*this, wr::worldKey(wr::WorldKind::Enemy, id));
        const EnemyLook enemyModel = enemyLook(*this, id, e);
        const std::string& path = enemyModel.path;
        const ArenaEnemyDef* def = enemyModel.def;
        const bool elephant = enemyModel.elephant, lion = enemyModel.lion, hasYaw = enemyModel.hasYaw;
        const float yawDeg = enemyModel.yawDeg;
        const std::string& scaleText = enemyModel.scaleText;
        if (path.empty()) continue;

        const ModelSet& set = modelSetFor(path);
        glm::vec3 scale(1);
        // The scale is preset to 1 and the result is not tested: an animal without a usable number
        // is drawn at 1.
        parseEnemyScale(scaleText, isAnimalFolderPath(path), scale);
        // A turn given in degrees replaces the animal's default instead of adding to it: 90
        // becomes about 1.57 radians.
        const float yaw = hasYaw ? yawDeg * wr::kPi / 180.0f : animalYawOffset(path, lion);
        const double flash = flashUntil(hitFlashUntil, id, t);
        // Only these copies are shaken. The shadow below uses the unshaken position and stays
        // still under a struck enemy.
        float x = e.drawX, z = e.drawZ;
        hitShake(t, flash, x, z);
        // Read from right to left: scale about the model's origin, turn, then move. Another order
        // would stretch the turned body or swing it around the arena's centre.
        const glm::mat4 M = wr::T(x, 0, z) * wr::Ry(yaw + e.ry) * glm::scale(glm::mat4(1.0f), scale);

        AnimState& state = enemyAnimStates[id];
        // A finished attack starts again from time 0 for as long as the record says attack, so an
        // enemy keeps striking. Remote players differ: their finished attack stays finished until
        // their animation changes.
        if (e.anim == "attack") {
            if (state.attackDone) {
                state.attackDone = false;
                state.time = 0;
                state.blend = 1;
            }
        } else {
            state.attackDone = false;
        }
        // Any one sign of death is enough. Health counts only with a known maximum, so an enemy
        // whose health has not been set is not laid down.
        const bool dead = (e.maxHp > 0 && e.hp <= 0) || e.dead || e.anim == "dead" || e.anim == "die";
        std::string anim = dead ? "dead" : e.anim.empty() ? "idle" : e.anim;
        if (anim == "run") anim = "walk";
        if (anim == "attack" && e.spearHit && enemyOutOfReach(id, e)) anim = "walk";
        // Unknown names are decided by how far the drawn position trails the record. Gaps of 0.03
        // on both axes give 0.042 and idle; gaps of 0.04 give 0.057 and walk.
        if (anim != "idle" && anim != "walk" && anim != "attack" && anim != "dead")
            anim = std::hypot(e.drawX - e.x, e.drawZ - e.z) > 0.05f ? "walk" : "idle";

        // The absolute value keeps the radius positive for a negative scale; a height scale of 2
        // gives 1.1.
        if (shadow > 0) scene.addBlobShadow(glm::vec3(e.drawX, 0, e.drawZ), std::fabs(scale.y) * 0.55f, shadow);
        const ActorTint look = actorTint(enemyBlinded(id), flash, t);
        std::vector<gfx::AnimLayer> layers;
        auto drawn = drawCharacter(set, state, anim, dt, M, look.tint, &layers, isBearOrLionmPath(path), look.emissive);
        // Without a drawn model there is nothing to attach to, and a dead enemy shows neither
        // weapon nor aura.
        if (!drawn || anim == "dead") continue;

        if (!elephant && !lion && !isUnarmedAnimalPath(path) && !(def && def->noWeaponModel)) {
            const std::string weapon = weaponModelFor(id, def, path, !e.name.empty() ? e.name : def ? def->name : std::string());
            const std::string file = weapon.empty() ? std::string() : resolveWeaponModel(weapon);
            if (!file.empty()) {
                const AttachTransform a = resolveWeaponAttach(path, weapon, def);
                drawWeapon(drawn, layers, M, file, a.x, a.y, a.z, a.rx, a.ry, a.rz, a.scale, a.bone, {}, weapon, false, 0,
                           anim == "attack");
            }
        }

        if (e.redTint || (def && def->redTint)) {
            // Pulses between 0.72 and 1.0, so the first shell's opacity runs from about 0.56 to
            // 0.78 and the wider one's from about 0.33 to 0.46.
            const float p = float(std::sin(t * 2.4)) * 0.14f + 0.86f;
            const glm::vec3 c = gfx::hexToLinear(0xFF2208, 1);
            // Both shells reuse the body's matrix and layers, so they follow its pose exactly.
            scene.addModel(drawn, M, layers, glm::vec4(c, p * 0.78f), glm::vec3(0), 19, 0.11f);
            scene.addModel(drawn, M, layers, glm::vec4(c, p * 0.46f), glm::vec3(0), 19, 0.26f);
            // Small enemies keep an aura of full size; larger ones scale it up.
            const float s = std::max(std::fabs(scale.y), 1.0f);
            const glm::vec3 spark = gfx::hexToLinear(0xFF3A12, 1);
            for (int i = 0; i < 8; ++i) {
                // Each spark is offset by about 137.5 degrees from the one before, which spreads
                // them around the body and keeps their movements out of step.
                const float g = float(i) * 2.399963f, tf = float(t);
                // Later sparks circle faster, from 0.55 radians a second for the first to 0.9 for
                // the last.
                const float a = (float(i) * 0.05f + 0.55f) * tf + g;
                const float r = (std::sin(tf * 0.7f + g) * 0.28f + 0.42f) * s;
                const float h = ((std::sin(g * 1.6f + tf * 1.15f) * 0.5f + 0.5f) * 0.7f + 0.28f) * s;
                const glm::vec3 point(x + std::cos(a) * r, h, z + std::sin(a) * r * 0.78f);
                const float q = (std::fabs(std::sin(tf * 2.8f + g)) * 0.12f + 0.16f) * s;
                const glm::vec4 tint(spark, (std::sin(tf * 3.1f + g) * 0.5f + 0.5f) * 0.55f + 0.35f);
                // Two upright squares crossed at a right angle keep a spark visible when one of
                // them is seen edge-on.
                for (int j = 0; j < 2; ++j) {
                    const float b = a + float(j) * wr::kPi / 2;
                    scene.addQuad(":aura_spark",
                                  wr::columns(glm::vec3(std::cos(b) * q, 0, -std::sin(b) * q), glm::vec3(0, q * 1.35f, 0),
                                              glm::vec3(std::sin(b), 0, std::cos(b)), point),
                                  glm::vec2(1, 1), tint, true, true, false);
                }
            }
        }
    }
}

void ArenaScreen::drawRemotePlayers(float dt, float shadow) {
    const double t = now();
    // Transformations end on the millisecond clock, flashes on the one read above; the two must
    // not be mixed.
    const int64_t nowMs = nowMillis();
    for (auto& [id, p] : world.players) {
        if (!p.hasPosition || !crowdDrawn(crowdPlayers, id)) continue;
        const ActorCharge charge(*this, wr::worldKey(wr::WorldKind::Player, id));
        const bool transformed = p.transformShown || nowMs < p.transformUntil;
        if (shadow > 0) scene.addBlobShadow(glm::vec3(p.drawX, 0, p.drawZ), 1.0f, shadow);
        if (transformed) {
            auto tree = gfx::Model::get(assetPath(kFirTree));
            if (tree->ready()) scene.addModel(tree, wr::T(p.drawX, 6.3f, p.drawZ) * wr::S(6.5f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
            // A transformed player shows just the tree and its shadow: ring, weapon, aim mark and
            // companions are all skipped, even while the tree is still loading.
            continue;
        }
        const bool dead = p.maxHp > 0 && p.hp <= 0;
        if (!dead) drawRelationRing(p.drawX, p.drawZ, p.ry, p.clanId);
        const ModelSet& set = resolveGladiatorModels(p.character, p.trainingTier);
        const double flash = flashUntil(playerHitFlashUntil, id, t);
        float x = p.drawX, z = p.drawZ;
        hitShake(t, flash, x, z);
        const glm::mat4 M = wr::T(x, 0, z) * wr::Ry(p.ry) * wr::S(2.3f);
        AnimState& state = playerAnimStates[id];
        // The mark of a finished strike is cleared once the player's animation is no longer
        // attack, so one attack plays once and then gives way to walk or idle.
        if (p.anim != "attack") state.attackDone = false;
        const char* anim = dead                                                                  ? "dead"
                           : p.anim == "attack" && !state.attackDone                             ? "attack"
                           : p.moving || std::hypot(p.drawX - p.x, p.drawZ - p.z) > 0.1f ? "walk"
                                                                                                 : "idle";
        const ActorTint look = actorTint(playerBlinded(id), flash, t);
        std::vector<gfx::AnimLayer> layers;
        auto drawn = drawCharacter(set, state, anim, dt, M, look.tint, &layers, false, look.emissive);
        // Turned into a string so that the text is compared, not the address of the literal.
        const bool alive = std::string(anim) != "dead";
        if (drawn && !p.weaponModel.empty() && alive)
            drawWeapon(drawn, layers, M, p.weaponModel, p.weaponOffsetX, p.weaponOffsetY, p.weaponOffsetZ, p.weaponRotX,
                       p.weaponRotY, p.weaponRotZ, p.weaponScale, p.weaponBone, p.dust, p.weaponName, !p.hasWeaponTransform, id,
                       std::string(anim) == "attack");
        if (drawn && p.halloweenHelm && alive) drawHelmet(drawn, layers, M);

        const std::string carried = toLower(p.weaponName + " " + p.weaponModel);
        // Where a spear carrier aims shows while it walks or stands, not while it strikes or lies.
        if ((textHas(carried, "speer") || textHas(carried, "lanze") || textHas(carried, "cornu")) && alive && std::string(anim) != "attack") {
            // Forward and sideways on the floor from the facing: at 0 they are +z and +x. The
            // mark's centre lies 5.06 ahead of the player and just above the ground.
            const glm::vec3 f(std::sin(p.ry), 0, std::cos(p.ry)), side(std::cos(p.ry), 0, -std::sin(p.ry));
            scene.addQuad(":ground_spike",
                          wr::columns(side * 1.15f, f * 1.955f, glm::vec3(0, 1, 0),
                                      glm::vec3(p.drawX + f.x * 5.06f, 0.06f, p.drawZ + f.z * 5.06f)),
                          glm::vec2(1, 1), glm::vec4(gfx::hexToLinear(0x00CC44, 1), 0.92f), true, true, false);
        }
        drawRemoteCompanion(p, p.lionActive, p.lionUntil, true, dt, shadow);
        drawRemoteCompanion(p, p.bearActive, p.bearUntil, false, dt, shadow);
    }
}

void ArenaScreen::drawLocalPlayer(float dt, float shadow) {
    const double t = now();
    const bool transformed = nowMillis() < transformedUntilMs;
    const bool dead = world.serverMaxHp > 0 && world.serverHp <= 0;
    // Cleared every frame before any early exit, so the flame burns only if the hand was found
    // during this drawing.
    flameVisual.on = false;
    if (playerPlaced) {
        // Declared out here because the pointer below may refer to it until the body has been
        // drawn.
        ModelSet own;
        const ModelSet* set = &own;
        if (!animIdle.empty()) {
            auto load = [](const std::string& path) {
                const std::string confined = confineAssetPath(path, "Eigenes Modell", webAssetPath);
                return confined.empty() ? nullptr : gfx::Model::get(assetPath(confined));
            };
            // The player's own idle file also serves as the base body. Clips without a path keep
            // an empty handle.
            own.idle = own.base = load(animIdle);
            if (!animWalk.empty()) own.walk = load(animWalk);
            if (!animAttack.empty()) own.attack = load(animAttack);
            if (!animDead.empty()) own.dead = load(animDead);
        } else {
            set = &resolveGladiatorModels(app->session.characterKind, app->session.trainingTier);
        }
        const glm::mat4 M = wr::T(playerX, 0, playerZ) * wr::Ry(playerYaw) * wr::S(2.3f);
        const char* anim = dead ? "dead" : attacking ? "attack" : playerMoving ? "walk" : "idle";
        // Two flat bars turned 45 degrees either way form a cross at the aimed point.
        if (aimFlags[2])
            for (float turn : {wr::kPi / 4, -wr::kPi / 4})
                scene.addQuad("", wr::T(aimPointX, 0.08f, aimPointZ) * wr::Ry(turn) * wr::Rx(-wr::kPi / 2) * wr::S(1.7f, 0.14f, 1),
                              glm::vec2(1, 1), glm::vec4(1, 0.32f, 0.05f, 0.92f), true, true, false);
        // The player's own shadow is at least 0.42 strong when shadows are on, and it stays under
        // the tree as well.
        if (shadow > 0) scene.addBlobShadow(glm::vec3(playerX, 0, playerZ), 1.2f, std::max(0.42f, shadow));
        if (transformed) {
            auto tree = gfx::Model::get(assetPath(kFirTree));
            if (tree->ready()) scene.addModel(tree, wr::T(playerX, 6.3f, playerZ) * wr::S(6.5f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
        } else {
            const glm::vec4 tint = t < blindUntil ? glm::vec4(0, 0, 0, 1) : glm::vec4(1);
            std::vector<gfx::AnimLayer> layers;
            auto drawn = drawCharacter(*set, localAnimState, anim, dt, M, tint, &layers, false, glm::vec3(0));
            // A bottle in the hand takes the place of the equipped weapon.
            const bool bottle = aimFlags[0] || aimFlags[1];
            if (bottle && drawn) {
                glm::vec3 hand;
                flameVisual.on = burningHandModel(drawn, layers, M, hand);
                // The hand position is read only after burningHandModel reports success; before
                // that the vector holds no value to rely on.
                if (flameVisual.on) flameVisual.x = hand.x, flameVisual.y = hand.y, flameVisual.z = hand.z;
            }
            const bool alive = std::string(anim) != "dead";
            if (drawn && alive && !bottle) drawOwnWeapon(drawn, layers, M);
            if (drawn && alive && wearsHalloweenHelm()) drawHelmet(drawn, layers, M);
        }
    }
    if (!transformed) {
        drawLocalCompanion(lionCompanion, "lionm", dt, shadow);
        drawLocalCompanion(bearCompanion, "bear", dt, shadow);
    }
    // Everything below marks the ground for a living, placed player; companions are drawn above
    // this exit and do not depend on it.
    if (!playerPlaced || dead) return;

    const glm::vec3 pink = gfx::hexToLinear(0xDD5599, 1.0f);
    // The small heights, 0.045 here, 0.06 for the spikes and 0.08 for the aim cross, keep
    // overlapping flat marks from lying in the same plane.
    scene.addQuad(":ground_ring", wr::T(playerX, 0.045f, playerZ) * wr::Rx(-wr::kPi / 2) * wr::S(2.53f, 2.53f, 1), glm::vec2(1, 1),
                  glm::vec4(pink, 0.38f), true, true, false);
    drawFacingArrow(1.656f, 0.69f, 0.552f, glm::vec4(pink, 0.7f));

    const bool spearFlying = std::any_of(projectiles.begin(), projectiles.end(), [](const Projectile& p) { return p.active && !p.arcing; });
    // The aim mark goes away during a strike and while a straight projectile is in flight; an
    // arcing one does not hide it.
    if (!hasSpearEquipped() || attacking || spearFlying) return;
    const int count = tripleThrow.active && tripleThrow.armed > 0 ? 3 : 1;
    for (int k = 0; k < count; ++k) {
        // For a triple throw k runs 0, 1, 2 and gives -0.26, 0 and 0.26 radians, a fan of about 15
        // degrees to each side.
        const float angle = count == 1 ? 0.0f : float(k - 1) * 0.26f;
        const glm::vec3 d(std::sin(playerYaw + angle), 0, std::cos(playerYaw + angle));
        scene.addQuad(":ground_spike",
                      wr::columns(glm::vec3(-d.z, 0, d.x) * 1.15f, d * 1.955f, glm::vec3(0, 1, 0),
                                  glm::vec3(playerX + d.x * 5.06f, 0.06f, playerZ + d.z * 5.06f)),
                      glm::vec2(1, 1), glm::vec4(gfx::hexToLinear(0x00CC44, 1), 0.92f), true, true, false);
    }
}

void ArenaScreen::drawOwnWeapon(const std::shared_ptr<gfx::Model>& drawn, const std::vector<gfx::AnimLayer>& layers,
                                const glm::mat4& M) {
    const ArenaWeapon* own = nullptr;
    // The loop runs to the end, so if several weapons share the active slot the last one is used.
    for (const ArenaWeapon& w : weapons)
        if (w.slot == activeWeaponSlot) own = &w;
    if (!own) return;
    const Json* item = findWeaponItem(own->inventoryId, own->name);
    if (!item) return;
    std::string name = jsonStringOr(*item, "name");
    if (name.empty()) name = own->name;
    // A path from the HUD reply, read as that reply's models are: confined to the asset root before
    // it is opened.
    const std::string model = confineAssetPath(jsonStringOr(*item, "model"), "Waffenmodell", stripLeadingSlashes);
    const AttachTransform a = hudWeaponAttach(*item);
    // The alloy is passed on only while it has hits left; otherwise an empty text is passed.
    drawWeapon(drawn, layers, M, model, a.x, a.y, a.z, a.rx, a.ry, a.rz, a.scale, a.bone, alloyHitsLeft >= 1 ? activeAlloy : "", name,
               false, app->session.userId, attacking);
}
