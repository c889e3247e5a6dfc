// One press of the attack input starts one attack: the armed fire flask is thrown, a spear, lance
// or horn is launched once the web back end has granted its stock, or the gladiator turns to the
// best melee target and swings. Every kind starts the attack clip and tells the arena server.
//
// Screen members under their session names: attacking / attackEndAt (the clip runs, until),
// localAnimState.speed / .time (its speed and time), attackHitPending / attackHitAt (a strike is
// due, when), attackDirX/Z (the strike direction), spearReady (a stock request is in flight),
// spearCooldownAt (no launch before), fireBombArmed / flameAimShown (the flask is aimed, its
// marker), aimPointX/Z (the flask's aim point), flameAim (its direction x, z and distance),
// tripleThrow: active, armed (volleys left), beltSlot, range (the last throw's range),
// rangedRangeBonus, tripleQuadChancePct, throwsRemaining (range-boosted throws left).
#include "app/app_context.h"
#include "arena/play/damage_roll.h"
#include "arena/play/melee_rules.h"
#include "arena/play/spear_throw.h"
#include "arena/session/arena_screen.h"
#include "arena/world/model_sets.h"
#include "arena/world/world_json.h"
#include "gfx/model.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace {

// Lower bound of the enemy reach: an enemy with reach 5.5 standing 6 away is still picked, and a
// reach above 6.5 counts in full.
constexpr float kSwingTurnReach = 6.5f;
constexpr float kSwingCrateReach = 3.0f;
constexpr float kSwingPlayerReach = 6.25f;
constexpr double kFlameReleaseSec = 0.28;
constexpr uint32_t kRefusedColor = 0xff0066ffu;


} // namespace

// Tries the armed flask first, then the spear, then a melee swing; the first that applies ends the
// press. In the melee part, choice holds the nearest target so far, and enemies, crates and
// players are compared against it in that order.
void ArenaScreen::triggerAttack() {
    if (fireBombArmed) {
        meleeTargetId = 0;
        float dirX = 0, dirZ = 1, distance = 0;
        computeAimPoint(aimPointX, aimPointZ, dirX, dirZ, distance);
        // Yaw 0 faces +z, the inverse of the sin/cos pair in startAttack. It has to be set before
        // startAttack, which takes the attack direction from it.
        playerYaw = std::atan2(dirX, dirZ);
        flameAim = {dirX, dirZ, distance};
        fireBombArmed = false;
        flameThrowPending = flameThrown = flameAimShown = true;
        flameThrowAt = now() + kFlameReleaseSec;
        // No melee strike is scheduled, because the flask has its own release time in
        // flameThrowAt.
        startAttack(false, false);
        return;
    }
    if (hasSpearEquipped()) {
        meleeTargetId = 0;
        // No clip starts here; that waits until onSpearStockReply sees the stock granted.
        launchSpear();
        return;
    }

    const CombatRect rect = combatRect();
    SwingChoice choice;
    int32_t enemyChoice = 0;
    float targetX = 0, targetZ = 0;
    bool enemyFound = false;
    for (auto& [id, e] : world.enemies) {
        if (e.dead || e.streamedOut || e.hp < 1) continue;
        float cx = e.drawX, cz = e.drawZ, reach = 5.5f;
        enemyHitShape(id, e, cx, cz, reach);
        if (!inCombatRect(rect, cx, cz)) continue;
        const double d = std::hypot(cx - playerX, cz - playerZ);
        // The strict comparison keeps the first of two equally near enemies.
        if (d <= std::max(reach, kSwingTurnReach) && (!enemyFound || d < choice.distance)) {
            enemyFound = true;
            choice = {SwingTarget::Enemy, d};
            enemyChoice = id;
            targetX = cx;
            targetZ = cz;
        }
    }
    // Checks the target kept from an earlier swing. It matters when this swing finds nothing,
    // since any new choice overwrites meleeTargetId below; distance is not tested here.
    if (meleeTargetId > 0) {
        auto locked = world.enemies.find(meleeTargetId);
        bool keep = locked != world.enemies.end() && !locked->second.dead && !locked->second.streamedOut && locked->second.hp >= 1;
        if (keep) {
            float cx = locked->second.drawX, cz = locked->second.drawZ, reach = 5.5f;
            enemyHitShape(meleeTargetId, locked->second, cx, cz, reach);
            keep = !inSafeZone(cx, cz);
        }
        if (!keep) meleeTargetId = 0;
    }
    const ArenaCrate* crate = nullptr;
    double crateDistance = 0;
    for (const auto& [id, c] : world.crates) {
        // A crate without a maximum (maxHp 0) still counts as a target, whatever its hp.
        if (c.maxHp > 0 && c.hp <= 0) continue;
        const double d = std::hypot(c.x - playerX, c.z - playerZ);
        if (d <= kSwingCrateReach && (!crate || d < crateDistance)) {
            crate = &c;
            crateDistance = d;
        }
    }
    // The crate has to be strictly nearer than the enemy: a crate at 2.0 beats an enemy at 2.5,
    // but at equal distance the enemy stays.
    if (crate && (choice.kind == SwingTarget::None || choice.distance > crateDistance)) {
        choice = {SwingTarget::Crate, crateDistance};
        targetX = crate->x;
        targetZ = crate->z;
    }
    const RemotePlayer* player = nullptr;
    double playerDistance = 0;
    for (const auto& [id, p] : world.players) {
        if (!p.hasPosition || id == app->session.userId || fallenPlayer(p.anim, p.hp, p.maxHp) || safeZoneProtected(p) || isClanMate(id)) continue;
        const double d = std::hypot(p.drawX - playerX, p.drawZ - playerZ);
        if (d <= kSwingPlayerReach && (!player || d < playerDistance)) {
            player = &p;
            playerDistance = d;
        }
    }
    bool playerChosen = false;
    // Same rule against the enemy or crate chosen so far: a tie leaves the earlier choice in
    // place.
    if (player && (choice.kind == SwingTarget::None || choice.distance > playerDistance)) {
        choice = {SwingTarget::Player, playerDistance};
        targetX = player->drawX;
        targetZ = player->drawZ;
        playerChosen = true;
    }
    // enemyFound stays true when a nearer crate took over the choice, so that swing is marked too;
    // a crate with no enemy in reach doesn't mark one.
    if (enemyFound || playerChosen) markSwing();
    if (choice.kind != SwingTarget::None) {
        playerYaw = std::atan2(targetX - playerX, targetZ - playerZ);
        // Crates and players are not locked, so choosing one drops the enemy lock.
        meleeTargetId = choice.kind == SwingTarget::Enemy ? enemyChoice : 0;
    }
    // Runs without a target as well: the gladiator then swings along the yaw it already had.
    startAttack(true, false);
}

// Common start of swing, flask and spear throw. strike schedules the melee hit; spear adds the
// throw fields to the message, read from volleyCount, cornuThrow, lanzeThrow and
// tripleThrow.range, which the caller must have set beforehand.
void ArenaScreen::startAttack(bool strike, bool spear) {
    const double t = now();
    attackDirX = std::sin(playerYaw);
    attackDirZ = std::cos(playerYaw);
    attacking = true;
    pendingHitSounds = std::min(pendingHitSounds + 1, 24);
    clickMoveActive = false;

    // The old clip and its time are saved before anim is overwritten; otherwise the blend test
    // would see "attack" on every start.
    localAnimState.prevAnim = localAnimState.anim;
    localAnimState.prevTime = localAnimState.time;
    localAnimState.blend = localAnimState.prevAnim == "attack" ? 1.0f : 0.0f;
    localAnimState.anim = "attack";
    localAnimState.time = 0;
    attackClipFinished = false;

    // The floor of 0.2 keeps the divisions by f and speed away from zero and limits the strike
    // delay to 0.3 / 0.2 = 1.5 s.
    const float f = std::max(agilityAnimFactor() * 1.2f, 0.2f);
    // Used while the attack model is unnamed, not ready or without a duration: at f 1.2 the attack
    // then ends after 0.5 s.
    float length = 0.6f;
    if (!animAttack.empty()) {
        auto clip = gfx::Model::get(assetPath(animAttack));
        if (clip && clip->ready() && clip->duration() > 0) length = clip->duration();
    }
    // A tier 3 clip longer than 1.517 s is sped up to last as long as a 1.467 s clip would. With
    // length 2.934 and f 1.2 the speed is 2.4 and the attack ends after about 1.22 s.
    const float speed = isVersusTier3(animAttack) && length > 1.517f ? length / 1.467f * f : f;
    localAnimState.speed = speed;
    attackEndAt = t + length / speed;
    attackHitPending = strike;
    // The delay depends on f and not on the clip length: f 1.2 puts the strike 0.25 s after the
    // start.
    attackHitAt = strike ? t + 0.3 / f : 0;

    // The clip and the strike timing above run locally even when the message can't be sent.
    if (socket.state == 2) {
        Json m{{"t", "attack"}, {"x", playerX}, {"z", playerZ}, {"ry", playerYaw}, {"arena", app->session.arenaId},
               {"asm", 1},      {"anim_time_ms", 0}, {"spear", spear}};
        if (spear) {
            m["weapon_slot"] = activeWeaponSlot;
            m["range_max_m"] = tripleThrow.range;
            m["throw_release_ms"] = 0;
            if (volleyCount > 2) {
                m["triple"] = true;
                m["volley_count"] = volleyCount;
            }
            if (lanzeThrow) m["lanze"] = true;
            if (cornuThrow > 0) {
                m["cornu"] = true;
                if (cornuThrow == 2) m["cornuGold"] = true;
            }
        }
        socket.send(m);
    }
    // The throw marks belong to one attack, so they are cleared once the message is built, whether
    // or not it was sent.
    volleyCount = cornuThrow = 0;
    lanzeThrow = false;
    sendState(false, true);
}

// Asks the back end for n spears and returns; the throw itself happens in onSpearStockReply.
// Direction, slot and volley id are fixed now, because the gladiator may turn or change weapon
// before the reply.
void ArenaScreen::launchSpear() {
    const double t = now();
    // Drawn on each press, before the checks, so a refused press and the next one can get
    // different volley sizes.
    const int32_t n = volleySize(tripleThrow.active, tripleThrow.armed, hasSpearEquipped(), tripleThrow.tripleQuadChancePct,
                                 launchDraw100(launchDrawRng()()));
    // For thrown weapons the durability is the number left. A volley is not cut down to fit: three
    // spears with two left is refused.
    if (weaponDurability < n) {
        addCombatText(playerX, 0, playerZ, tr("fight.empty"), kRefusedColor, 18.0f);
        return;
    }
    if (spearReady || t < spearCooldownAt || ownSpearInFlight()) return;
    clickMoveActive = false;
    // Counted from the request, not from the reply; a refusal resets it to 0.
    spearCooldownAt = t + kSpearLaunchGapSec;
    spearReady = true;

    SpearLaunch launch;
    launch.count = n;
    launch.dirX = std::sin(playerYaw);
    launch.dirZ = std::cos(playerYaw);
    launch.slot = activeWeaponSlot;
    // Milliseconds of the press time, so a launch at 12.5 s gets the id "12500".
    launch.volleyId = std::to_string(static_cast<int64_t>(t * 1000.0));
    const ArenaWeapon* inHand = nullptr;
    for (const ArenaWeapon& w : weapons)
        if (w.slot == activeWeaponSlot) inHand = &w;
    std::string text = inHand ? toLower(inHand->name) : std::string();
    if (inHand)
        if (const Json* item = findWeaponItem(inHand->inventoryId, inHand->name)) {
            launch.model = jsonStringOr(*item, "model");
            // The weapon name, item name and model are searched as one text, so a horn or lance
            // can be recognised by any of them.
            text += " " + toLower(jsonStringOr(*item, "name")) + " " + toLower(launch.model);
        }
    const ThrowKind kind = throwKindOf(text);
    launch.horn = kind.horn;
    launch.lance = kind.lance;
    postRequest("gameloop.php", Json{{"action", "spear_stock_use"}, {"amount", n}},
                [this, launch](const Json& reply, const HttpResponse&) { onSpearStockReply(launch, reply); });
}

void ArenaScreen::onSpearStockReply(const SpearLaunch& launch, const Json& reply) {
    // Cleared before the outcome is read, since a flag left set would block every later launch.
    spearReady = false;
    const LaunchReply r = readLaunchReply(reply);
    int64_t stock = weaponDurability;
    // The launched slot's own count replaces weaponDurability as the fallback, because another
    // weapon may be in hand by now; a count in the reply wins over both.
    for (const ArenaWeapon& w : weapons)
        if (w.slot == launch.slot) stock = w.durability;
    if (r.hasDurability) stock = r.newDurability;
    const int32_t kept = static_cast<int32_t>(std::clamp<int64_t>(stock, 0, INT32_MAX));
    for (ArenaWeapon& w : weapons)
        if (w.slot == launch.slot) w.durability = kept;
    // weaponDurability mirrors the weapon in hand, so it follows only if the launched slot is
    // still active.
    if (launch.slot == activeWeaponSlot) weaponDurability = kept;

    if (!r.success) {
        spearCooldownAt = 0; // a refused throw may be tried again at once
        addCombatText(playerX, 0, playerZ, r.message.empty() ? std::string(tr("fight.empty")) : r.message, kRefusedColor, 18.0f);
        return;
    }
    // Has to be set before startAttack, which sends these marks and clears them. Smaller launches
    // leave volleyCount at 0, while spawnSpears still gets the real count from launch.
    volleyCount = launch.count >= 3 ? launch.count : 0;
    cornuThrow = launch.horn;
    lanzeThrow = launch.lance;
    tripleThrow.range = spearRange(tripleThrow.rangedRangeBonus, rangeBoostMeters, tripleThrow.throwsRemaining);
    // The range was taken above, before this countdown, so the last boosted throw still flies with
    // its boost; after it the boost is dropped.
    if (tripleThrow.throwsRemaining > 0 && --tripleThrow.throwsRemaining == 0) rangeBoostMeters = 0;
    startAttack(false, true);
    // The spears leave from the current position but fly along the direction fixed at the press.
    spawnSpears(playerX, playerZ, launch.dirX, launch.dirZ, tripleThrow.range, launch.count, launch.horn, launch.lance, true,
                launch.volleyId, launch.model);
    // A triple charge is spent after a granted throw of three or more, so refused launches cost
    // none.
    if (launch.count >= 3)
        postRequest("gameloop.php", Json{{"action", "consume_3wurf"}},
                    [this](const Json& reply, const HttpResponse&) { onTripleChargeReply(reply); });
}

// Brings the triple throw and its belt item in line with the reply: either it stays armed with the
// new charge count, or it is switched off and the server told.
void ArenaScreen::onTripleChargeReply(const Json& reply) {
    const TripleReply r = readTripleReply(reply, tripleThrow.beltSlot);
    if (r.sendConsumed && socket.state == 2) socket.send(Json{{"t", "consume_3wurf"}});
    if (r.keepArmed) {
        tripleThrow.active = true;
        tripleThrow.armed = r.charges;
        // Updated before the loop below, which looks up the belt item by this slot; a reply
        // without a slot keeps the known one.
        if (r.beltSlot >= 1) tripleThrow.beltSlot = r.beltSlot;
        for (BeltItem& item : belt)
            if (item.slot == tripleThrow.beltSlot) {
                item.durability = tripleThrow.armed;
                // A stack of 0 leaves the shown quantity as it was.
                if (r.stack > 0) item.quantity = static_cast<int32_t>(std::min<int64_t>(r.stack, INT32_MAX));
                break;
            }
        return;
    }
    if (r.removeItem) {
        auto it = std::find_if(belt.begin(), belt.end(), [&](const BeltItem& item) { return item.slot == r.beltSlot; });
        // The entry may already be gone, and erasing end() is undefined.
        if (it != belt.end()) belt.erase(it);
    }
    tripleThrow.active = false;
    tripleThrow.armed = 0;
    tripleThrow.beltSlot = 0;
    if (socket.state == 2) socket.send(Json{{"t", "item_used"}, {"effect", "activate_3wurf"}, {"active", false}});
}

// Switches off at once without waiting for a reply, and does nothing when already off, so repeated
// calls send nothing more. The belt item stays where it is.
void ArenaScreen::deactivateTriple() {
    if (!tripleThrow.active && tripleThrow.armed <= 0) return;
    tripleThrow.active = false;
    tripleThrow.armed = 0;
    tripleThrow.beltSlot = 0;
    if (socket.state == 2) socket.send(Json{{"t", "item_used"}, {"effect", "activate_3wurf"}, {"active", false}});
    postRequest("gameloop.php", Json{{"action", "deactivate_3wurf"}}, nullptr);
}
