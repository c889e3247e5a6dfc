// Belt items on the arena screen: the guards before a use, the `use_item` request, the target
// in front of the gladiator for thrown potions, and the belt after a confirmed consumption.
#include "arena/play/belt_rules.h"
#include "arena/play/combat_text.h"
#include "arena/play/status_effects.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "arena/world/world_json.h"
#include "ui/localization.h"

#include <cmath>

namespace {

// A belt use passes two gates. useBeltItem packs the fight state into plain records, lets
// checkBeltUse decide, and then either shows the refusal or posts `use_item` and marks the belt as
// waiting. For aimed items aimBeltItem picks a target in front of the gladiator and posts a second
// request that names it, or settles the throw locally. Replies go to onBeltUseReply and
// onBeltAimReply; applyBeltUpdate changes the belt's count and tells the arena server.
CombatStamps stampsOf(const ArenaScreen& s) {
    CombatStamps c;
    // A negative attack stamp is raised to 0; the other stamps are passed on unchanged.
    c.lastAttackAt = std::max(s.lastAttackAt, 0.0);
    c.lastSwingAt = s.lastSwingAt;
    c.lastEnemyHitAt = s.combatTimers.lastHitTakenAt;
    c.lastNetAt = s.combatTimers.lastNetAt;
    c.lastHostileActAt = s.lastHostileActAt;
    return c;
}

// The safe zone is everything outside the combat rectangle.
bool inSafeZoneAt(const ArenaScreen& s, float x, float z) {
    return x < -s.safeZoneLeft || x > s.safeZoneRight || z < -s.safeZoneBottom || z > s.safeZoneTop;
}

std::string seconds(int64_t n) { return std::to_string(n) + tr("fight.sec"); }

} // namespace

bool ArenaScreen::itemOnCooldown(const std::string& name) const { return ::itemOnCooldown(stampsOf(*this), name, now()); }

bool ArenaScreen::isTripleThrowItem(const std::string& name) const { return ::isTripleThrowItem(name); }

void ArenaScreen::applyBeltUpdate(int32_t slot, const Json& reply) {
    int32_t remaining = 0;
    // When the rule returns false, neither the change counter moves nor a message goes out.
    // Otherwise remaining holds the count the rule worked out, and that figure is sent to the
    // arena server.
    if (!::applyBeltUpdate(belt, slot, reply, remaining)) return;
    ++beltChanges;
    if (socket.state == 2) socket.send(Json{{"t", "belt_update"}, {"slot", slot}, {"remaining", remaining}});
}

void ArenaScreen::useBeltItem(int32_t slot) {
    const double t = now();
    const int64_t own = app->session.userId;
    auto notice = [&](const std::string& text, uint32_t colour = kNoticeTextColour) { addCombatText(playerX, 0, playerZ, text, colour, 18); };
    BeltUseInput in;
    in.transformed = transformedUntilMs > 0 && nowMillis() < transformedUntilMs;
    in.asleep = asleep(timedEffects, own, t);
    // Kind 1 is the net, the same number applyStatusEffect uses for its netted text.
    in.netted = effectRunning(statusEffects, 1, own, t);
    in.inSafeZone = inSafeZoneAt(*this, playerX, playerZ);
    in.blinded = blindUntil > t;
    in.weaponDurability = weaponDurability;
    in.spearInHand = hasSpearEquipped();
    in.tripleActive = tripleThrow.active;
    in.tripleCharges = tripleThrow.armed;
    in.stamps = stampsOf(*this);
    // The cooldown is looked up by inventory id, not by slot, so it follows the item when it sits
    // in another slot. Without an entry itemCooldownUntil keeps its default.
    for (const BeltItem& b : belt)
        if (b.slot == slot) {
            auto cd = beltUseState.find(b.inventoryId);
            if (cd != beltUseState.end()) in.itemCooldownUntil = cd->second;
            break;
        }
    // The flight record goes into the check and comes back changed. It is written back before the
    // switch, so what the rule did to it also holds when the use is refused, for example when the
    // slot was queued.
    BeltFlight flight{beltAimActive, beltAimInfo, beltAimSlot};
    const BeltItem* item = nullptr;
    const BeltRefusal refusal = checkBeltUse(belt, slot, in, flight, t, &item);
    beltAimActive = flight.inFlight;
    beltAimInfo = flight.sentAt;
    beltAimSlot = flight.queuedSlot;
    switch (refusal) {
    case BeltRefusal::None:
        break;
    case BeltRefusal::Transformed:
        return notice(tr("fight.transItems"));
    case BeltRefusal::Asleep:
        return notice(tr("fight.youSleep"), 0xff6bff7c);
    case BeltRefusal::Netted:
        return notice(tr("fight.netted"), 0xffffb366);
    case BeltRefusal::Queued:
    case BeltRefusal::Silent:
        return;
    case BeltRefusal::NoSlot:
        return notice(tr("fight.noSlot") + std::to_string(slot));
    case BeltRefusal::ItemCooldown:
        // Rounded up, so 2.3 seconds left reads as 3 and a running cooldown is not shown as 0.
        return notice(tr("fight.itemCd") + seconds(static_cast<int64_t>(std::ceil(in.itemCooldownUntil - t))));
    case BeltRefusal::DurabilityFull:
        return notice(tr("fight.durFull"));
    case BeltRefusal::TripleOff:
        // The back end keeps the charges only when it hears of the switch-off.
        deactivateTriple();
        return notice(tr("fight.tripleOff"));
    case BeltRefusal::TripleNeedsSpear:
        return notice(tr("fight.tripleNeed"));
    case BeltRefusal::CombatWindow:
        return notice(tr("fight.itemWait") + seconds(itemCooldownLeft(in.stamps, item->name, t)));
    }
    // item is a pointer the check filled in, while the reply arrives later, when the belt may have
    // been replaced by applyHudState. The request and its handler therefore work on a copy.
    const BeltItem copy = *item;
    // Maximum and current hp are taken from the same source, so the pair stays consistent: the
    // server's figures once it has given a maximum, else the screen's own.
    const bool useWorld = world.serverMaxHp > 0;
    const double max = useWorld ? world.serverMaxHp : maxHp;
    const double hpNow = useWorld ? world.serverHp : hp;
    // Heal potions and exempt items are sent as out of combat even while a fight is running.
    const bool combat = !isHealPotion(copy.name) && inCombat(in.stamps, t) && !isCombatExemptItem(copy.name);
    // The hp figures are the client's own view; the back end is expected to check them.
    postRequest("gameloop.php", useItemBody(copy, slot, max, hpNow, combat),
                [this, copy, slot](const Json& reply, const HttpResponse&) { onBeltUseReply(copy, slot, reply); });
    // From here on the belt counts as waiting; the next use hands this flag and the send time to
    // checkBeltUse as the flight record.
    beltAimActive = true;
    beltAimInfo = t;
}

void ArenaScreen::aimBeltItem(const std::string& kind, const BeltItem& item, int32_t slot, float range, float, float, bool send) {
    const int64_t own = app->session.userId;
    std::vector<AimCandidate> candidates;
    for (const auto& [id, p] : world.players) {
        // The gladiator himself, the dead and those in a death animation are no targets. The
        // animation is tested as well as the hp, so either sign is enough to drop a player.
        if (id == own || id <= 0 || p.leftWhileDead || p.hp <= 0 || p.anim == "dead" || p.anim == "die") continue;
        // Clan mates are spared by the net alone; other kinds keep them as candidates.
        if (kind == "net" && isClanMate(id)) continue;
        // A candidate carries either an enemy id or a user id and 0 for the other, which is how
        // the target's kind is told apart below. Transformed players stay in the list so that the
        // refusal can name the reason.
        candidates.push_back({p.hasPosition ? p.drawX : p.x, p.hasPosition ? p.drawZ : p.z, 0, id, isPlayerTransformed(id)});
    }
    for (const auto& [id, e] : world.enemies) {
        if (id <= 0 || e.dead || e.streamedOut || e.hp < 1 || e.anim == "dead" || e.anim == "die") continue;
        // Enemies are tested at their position; only players are taken where they are drawn.
        candidates.push_back({e.x, e.z, id, 0, false});
    }
    const AimResult r = pickAimTarget(candidates, playerX, playerZ, playerYaw, range);
    auto giveUp = [&](const std::string& text) {
        addCombatText(playerX, 0, playerZ, text, kNoticeTextColour, 18);
        releaseBelt();
    };
    // With no target, the text depends on whether a transformed player stood in range: none gives
    // the plain range notice, one or more the notice about the transformation.
    if (!r.found) return giveUp(tr(r.transformedInRange == 0 ? "fight.noRange" : "fight.targetTrans"));
    BeltAim aim{kind, item, slot, r.target.enemyId, r.target.userId, r.target.x, r.target.z, range,
                std::sin(playerYaw), std::cos(playerYaw), !send};
    if (!send) {
        // The first reply already stood for the throw.
        onBeltAimReply(aim, Json{{"success", true}, {"effect", "net_applied"}, {"consumed", false}, {"net_duration_sec", 15},
                                 {"net_cooldown_sec", 120}});
        return;
    }
    const double t = now();
    // giveUp releases the belt as well as showing the text; a bare return would leave it waiting
    // for a reply to a request that was not sent.
    if (::itemOnCooldown(stampsOf(*this), item.name, t)) return giveUp(tr("fight.itemWait") + seconds(itemCooldownLeft(stampsOf(*this), item.name, t)));
    const bool useWorld = world.serverMaxHp > 0;
    Json body = useItemBody(item, slot, useWorld ? world.serverMaxHp : maxHp, useWorld ? world.serverHp : hp, false);
    // The key is built from the kind, so a net thrown at a player sends net_target_user_id and one
    // thrown at an enemy net_target_enemy_id.
    if (r.target.userId > 0)
        body[kind + "_target_user_id"] = r.target.userId;
    else
        body[kind + "_target_enemy_id"] = r.target.enemyId;
    postRequest("gameloop.php", body, [this, aim](const Json& reply, const HttpResponse&) { onBeltAimReply(aim, reply); });
}
