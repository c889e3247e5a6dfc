// A landed strike: which enemies and players it hits (else the nearest crate, else a world
// object to chip), one hit report per target, and each hit's local side: the damage number, the
// flash, weapon wear, alloy charges and the end of the safe-zone status. Thrown weapons and
// flames report their hits through the same two senders.
//
// Screen members read here under their session names: lastHitAt (the last hit report sent),
// hitFlashUntil / crateLastHitAt (the enemy and crate flashes of the world render), decorHitTimer
// (the chip amount of each decor entry), attackDirX/Z (the strike direction), attackHitPending
// (a strike is due), activeAlloy (the alloy's dust), mapSafeActive (the own safe-zone status),
// skillUseAlt / skillNameAlt (a picked-up ability and its name).
#include "app/log.h"
#include "app/app_context.h"
#include "arena/play/damage_roll.h"
#include "arena/play/hit_messages.h"
#include "arena/play/melee_rules.h"
#include "arena/play/skill_rules.h"
#include "arena/session/arena_screen.h"
#include "arena/world/model_names.h"
#include "arena/world/weapon_models.h"
#include "gfx/model.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace {

// The reach against players, and the starting value for enemies, whose shape may replace it. The
// crate reach is a plain distance that ignores the strike direction.
constexpr float kPlayerReach = 5.5f;
constexpr float kCrateReach = 2.0f;
constexpr double kFlashSec = 0.16;

// The world's lists in a fixed order (by id), so a strike resolves the same way every time.
template <class Map>
std::vector<typename Map::key_type> sortedIds(const Map& map) {
    std::vector<typename Map::key_type> ids;
    ids.reserve(map.size());
    for (const auto& [id, record] : map) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}


} // namespace

CombatRect ArenaScreen::combatRect() const { return {safeZoneLeft, safeZoneRight, safeZoneTop, safeZoneBottom}; }

// Uses the drawn position when there is one, so the test agrees with what the player sees, and
// otherwise the stored coordinates.
bool ArenaScreen::safeZoneProtected(const RemotePlayer& p) const {
    const float x = p.hasPosition ? p.drawX : p.x, z = p.hasPosition ? p.drawZ : p.z;
    return restingInSafeZone(combatRect(), x, z, p.mapSafe, p.lastHurtAt, world.clock(), safeZoneProtectSec);
}

// A player who is not in the world list counts as no clan mate.
bool ArenaScreen::isClanMate(int64_t userId) const {
    auto it = world.players.find(userId);
    if (it == world.players.end()) return false;
    return sameClan(app->session.clanId, app->session.clanTag, it->second.clanId, it->second.name, clanTags);
}

// The leading :: selects the free function of the same name; without it the lookup would stop at
// this member.
double ArenaScreen::skillAttackFactor() const {
    return ::skillAttackFactor(skillActive, activeSkillName(skillActive, skillActiveLeft, skillRoll, skillNameAlt, skillName),
                               skillVersusAttackMult);
}

// Collects the screen's present values for the shared damage rule. thrownHit must be set for the
// current hit beforehand, as it is read here and not passed in.
int64_t ArenaScreen::rollDamage(bool& crit, bool critsDisabled) {
    DamageInputs in;
    in.level = app->session.level;
    in.staticBaseDamage = staticBaseDamage;
    in.activeWeaponDamage = activeWeaponDamage;
    in.critChancePct = critChancePct;
    in.weaponDurability = weaponDurability;
    in.alloyHitsLeft = alloyHitsLeft;
    in.dust = activeAlloy;
    in.thrown = thrownHit;
    in.skillFactor = skillAttackFactor();
    return ::rollDamage(in, critsDisabled, damageRollRng(), crit);
}

// A snapshot of the attacker. Callers take it before wear and alloy charges are counted, so the
// message carries the values the hit was made with, alloyHitsLeftBefore among them.
HitReport ArenaScreen::hitReport() const {
    HitReport r;
    r.arenaId = app->session.arenaId;
    r.staticBaseDamage = staticBaseDamage;
    r.activeWeaponDamage = activeWeaponDamage;
    r.critChancePct = critChancePct;
    r.weaponSlot = activeWeaponSlot;
    r.weaponDurability = weaponDurability;
    r.ownMaxHp = world.serverMaxHp;
    r.alloyHitsLeftBefore = alloyHitsLeft;
    r.dust = activeAlloy;
    r.skillActive = skillActive;
    r.skillName = sentSkillName(skillActive, skillUseAlt, skillNameAlt, skillName);
    r.skillAttackMult = skillAttackFactor();
    r.x = playerX;
    r.z = playerZ;
    r.thrown = thrownHit;
    r.hasImpact = thrownHitHasPos;
    r.hitX = thrownHitX;
    r.hitZ = thrownHitZ;
    r.volleyHit = thrownVolleyHit;
    r.volleyId = thrownVolleyId;
    return r;
}

// Resolves a due strike in two passes: it first collects the targets, then reports the hits, so
// what one hit changes cannot alter who else was in reach.
void ArenaScreen::performAttack() {
    // Cleared before the checks, so a refused strike is dropped and not tried again next frame.
    attackHitPending = false;
    const double t = now();
    if ((lastHitAt > 0 && t - lastHitAt < kHitGapSec) || socket.state != 2) return;
    // Every hit of this strike passes this to hitGateOpen, since the first one already moves
    // lastHitAt. It goes back to -1 at the end, so later hits from elsewhere are not taken as part
    // of this strike.
    strikeStartedAt = t;
    const CombatRect rect = combatRect();

    std::vector<int32_t> enemies;
    for (int32_t id : sortedIds(world.enemies)) {
        const ArenaEnemy& e = world.enemies.at(id);
        if (e.dead || e.streamedOut || e.hp < 1) continue;
        float cx = e.drawX, cz = e.drawZ, reach = kPlayerReach;
        // Centre and reach go in as defaults, the drawn position and 5.5, and enemyHitShape may
        // replace them.
        enemyHitShape(id, e, cx, cz, reach);
        if (!inCombatRect(rect, cx, cz)) continue;
        if (inStrikeReach(playerX, playerZ, cx, cz, reach, attackDirX, attackDirZ)) enemies.push_back(id);
    }
    std::vector<int64_t> players;
    const int64_t ownId = app->session.userId;
    for (int64_t id : sortedIds(world.players)) {
        const RemotePlayer& p = world.players.at(id);
        if (!p.hasPosition || id == ownId || fallenPlayer(p.anim, p.hp, p.maxHp) || safeZoneProtected(p) || isClanMate(id)) continue;
        if (inStrikeReach(playerX, playerZ, p.drawX, p.drawZ, kPlayerReach, attackDirX, attackDirZ)) players.push_back(id);
    }
    // A throw may have left this set. The damage roll and the report both read it, and this strike
    // would otherwise count as thrown.
    thrownHit = false;

    for (int32_t id : enemies) {
        // The huge distance stands for a lock that is unset, gone or on this same enemy; a
        // different enemy still in the list gets its real distance and reach.
        double lockedDistance = 1e9, lockedReach = kPlayerReach;
        auto locked = world.enemies.find(meleeTargetId);
        if (meleeTargetId != 0 && meleeTargetId != id && locked != world.enemies.end()) {
            float cx = locked->second.drawX, cz = locked->second.drawZ, reach = kPlayerReach;
            enemyHitShape(meleeTargetId, locked->second, cx, cz, reach);
            lockedDistance = std::hypot(cx - playerX, cz - playerZ);
            lockedReach = reach;
        }
        if (lockMovesTo(meleeTargetId, id, lockedDistance, lockedReach)) meleeTargetId = id;
        meleeHitEnemy(id, 0);
    }
    // A crate is struck only when no enemy was. The lowest id within 2 units takes the hit, and
    // the loop ends there.
    if (enemies.empty())
        for (int32_t id : sortedIds(world.crates)) {
            const ArenaCrate& c = world.crates.at(id);
            if (c.maxHp > 0 && c.hp <= 0) continue;
            if (std::hypot(c.x - playerX, c.z - playerZ) < kCrateReach) {
                meleeHitEnemy(0, id);
                break;
            }
        }
    for (int64_t id : players) meleeHitPlayer(id);
    // A crate does not count as living, so a strike that hit one may chip a world object too.
    hitWorldObjects(!enemies.empty() || !players.empty());
    strikeStartedAt = -1;
}

// Reports one hit on a player and applies its local side. The checks come first: a closed gate, a
// worn-out weapon or a roll of 0 returns before anything is sent, worn or timed.
void ArenaScreen::meleeHitPlayer(int64_t playerId) {
    if (socket.state != 2 || playerId <= 0) return;
    const double t = now();
    const HitReport report = hitReport();
    if (!hitGateOpen(t, lastHitAt, strikeStartedAt, isVolleyHit(report))) return;
    if (weaponWornOut()) return;
    bool crit = false;
    // Critical hits are switched off against players, which is why the number is shown without
    // one.
    const int64_t damage = rollDamage(crit, true);
    if (damage <= 0) return;
    socket.send(pvpHitMessage(report, playerId, damage));
    auto it = world.players.find(playerId);
    // Noted at once, because safeZoneProtected reads it at the next strike.
    if (it != world.players.end()) it->second.lastHurtAt = world.clock();
    // The prefix keeps a player and an enemy with the same number apart; enemies use "e".
    showDamageNumber("p" + std::to_string(playerId), damage, false, false);
    playerHitFlashUntil[playerId] = t + kFlashSec;
    lastHitAt = t;
    lastAttackAt = t;
    noteCombat();
    if (thrownHit) {
        markHostileAct();
        markSwing();
    }
    countWeaponWear();
    // A player hit spends a charge as an enemy hit does, without a hit record; the slot is stored
    // through storeSlotAlloy so the session's copy follows and the next arena screen restores
    // what is left, not the charges spent here.
    if (alloyHitsLeft > 0) {
        // From 3 charges the slot is stored with 2. From 1 it drops to 0: permanent dust is
        // refilled to alloyHitsMax, at least 1, and applied again, while other dust is used up.
        --alloyHitsLeft;
        if (alloyHitsLeft > 0) {
            storeSlotAlloy(activeWeaponSlot);
        } else if (dustPermanent) {
            alloyHitsLeft = std::max(alloyHitsMax, 1);
            storeSlotAlloy(activeWeaponSlot);
            useAlloy(activeAlloy, true);
        } else {
            // Cleared before storing, so the slot is saved without an alloy.
            activeAlloy.clear();
            storeSlotAlloy(activeWeaponSlot);
            socket.send(Json{{"t", "alloy_refresh"}});
            sendWeaponVisual();
        }
    }
    dropSafeStatus();
}

// Handles an enemy when enemyId is positive and otherwise the crate. Both share the gate and the
// roll, but the crate message takes no damage figure, so a roll of 0 does not stop it.
void ArenaScreen::meleeHitEnemy(int32_t enemyId, int32_t crateId) {
    if (socket.state != 2 || (enemyId <= 0 && crateId <= 0)) return;
    const double t = now();
    const HitReport report = hitReport();
    if (!hitGateOpen(t, lastHitAt, strikeStartedAt, isVolleyHit(report))) return;
    bool crit = false;
    const int64_t damage = rollDamage(crit, false);

    if (enemyId < 1) {
        logInfo("crate_hit -> Kiste " + std::to_string(crateId));
        // At most 6 sounds wait, however many crates are hit in a row.
        if (pendingCrateSounds < 6) ++pendingCrateSounds;
        auto crate = world.crates.find(crateId);
        if (crate != world.crates.end()) {
            emitHitParticles(crate->second.x, crate->second.z);
            crateLastHitAt[crateId] = t;
        }
        socket.send(crateHitMessage(report, crateId));
        lastHitAt = t;
        // A thrown hit on a crate neither counts as combat nor ends the safe status.
        if (!thrownHit) {
            noteCombat();
            dropSafeStatus();
        }
        countWeaponWear();
        if (alloyHitsLeft > 0) recordAlloyHit(false, 0);
        return;
    }

    // Returns with lastHitAt untouched, so a hit without damage does not delay the next one.
    if (weaponWornOut() || damage < 1) {
        logInfo("Treffer ohne Schaden (Waffen-Haltbarkeit " + std::to_string(weaponDurability) + ")");
        return;
    }
    noteCombat();
    if (thrownHit) {
        markHostileAct();
        markSwing();
    }
    logInfo("enemy_hit -> Gegner " + std::to_string(enemyId) + (thrownHit ? " (Wurf)" : ""));
    socket.send(enemyHitMessage(report, enemyId, damage));
    showDamageNumber("e" + std::to_string(enemyId), damage, crit, false);
    hitFlashUntil[enemyId] = t + kFlashSec;
    if (thrownHit) {
        auto e = world.enemies.find(enemyId);
        if (e != world.enemies.end() && !e->second.dead) aggroEnemy(e->second);
    }
    lastHitAt = t;
    lastAttackAt = t;
    countWeaponWear();
    if (alloyHitsLeft > 0) recordAlloyHit(true, enemyId);
    dropSafeStatus();
}

// Marks the enemy as provoked even when it is already in reach. The run towards the player is
// shown only for a living one that is out of reach.
void ArenaScreen::aggroEnemy(ArenaEnemy& enemy) {
    enemy.spearHit = true; // the provoked flag
    if (enemy.dead || enemy.hp < 1 || !enemyOutOfReach(enemy.id, enemy)) return;
    enemy.anim = "run";
    enemy.ry = std::atan2(playerX - enemy.drawX, playerZ - enemy.drawZ);
}

// Does nothing once the status is gone, so several hits in a row send one state message.
void ArenaScreen::dropSafeStatus() {
    if (!mapSafeActive) return;
    mapSafeActive = false;
    lastAttackAt = lastCombatAt = now();
    sendState(false, true);
}

void ArenaScreen::hitWorldObjects(bool struckLiving) {
    if (struckLiving) return;
    // Chipping follows the gladiator's facing, not attackDirX/Z as the hits on enemies and players
    // do.
    const float fx = std::sin(playerYaw), fz = std::cos(playerYaw);
    refreshDecorGrid();
    // Only the objects of the cells within the longest reach, in list order as the nearest first
    // listed wins.
    std::vector<uint32_t> near;
    decorGrid.cells().forEachNear(playerX, playerZ, kChipReachMax, 0.0f, [&](uint32_t i) {
        if (!decor[i].isImage && !decor[i].isHole) near.push_back(i);
        return false;
    });
    std::sort(near.begin(), near.end());
    // Runs parallel to near, so the chosen position leads back to the decor index through
    // near[chosen].
    std::vector<ChipCandidate> candidates(near.size());
    for (size_t n = 0; n < near.size(); ++n) {
        const ArenaDecor& d = decor[near[n]];
        candidates[n] = {d.posX, d.posZ, d.scale, decorGrid.kinds()[decorGrid.kindOf(near[n])].assetPropClass};
    }
    const int chosen = chooseChipTarget(candidates, playerX, playerZ, fx, fz);
    if (chosen < 0) return;
    const ChipCandidate& c = candidates[size_t(chosen)];
    const uint32_t best = near[size_t(chosen)];
    // Debris and message use a size of at least 0.6, while chipHeight gets the scale as it is.
    const float s = std::max(c.scale, 0.6f);
    float modelHeight = 0;
    const std::shared_ptr<gfx::Model> model = decorKindModel(decorGrid.kindOf(size_t(best)));
    // Stays 0 while the model is not loaded, and chipHeight is called with that.
    if (model && model->ready()) modelHeight = model->boundsMax().y - model->boundsMin().y;
    const float height = chipHeight(c.scale, modelHeight);
    // Grows with the decor list and keeps the amounts already stored.
    if (decorHitTimer.size() < decor.size()) decorHitTimer.resize(decor.size(), 0.0f);
    const double previous = decorHitTimer[size_t(best)];
    const double amount = nextChipAmount(previous);
    decorHitTimer[size_t(best)] = static_cast<float>(amount);
    // The last argument looks at the amount before this strike, so it turns true on the strike
    // after the one that reached kChipMax.
    emitDebris(c.x, c.z, s, height, c.objectClass, previous >= kChipMax);
    // Offline the debris and the stored amount still change; just the message is left out.
    if (socket.state == 2) socket.send(objectChipMessage(app->session.arenaId, c.x, c.z, s, height, c.objectClass, amount));
}
