// What the client does with the web back end's answer to a belt item use: the effect applied
// locally, the item's cooldown, a floating text, the arena broadcast, the HUD refresh and the
// belt released for the next use.
#include "app/log.h"
#include "app/app_context.h"
#include "arena/session/arena_screen.h"
#include "arena/session/reply_fields.h"
#include "arena/world/arena_world.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Settles a belt item reply in one or two stages. onBeltUseReply finishes most effects at once,
// but for the aimed kinds it hands over to aimBeltItem and returns with the belt still held, and
// onBeltAimReply settles the second request. Both write beltUseState, which maps an inventory id
// to the moment on the now() clock when that item's cooldown ends. Apart from that hand-over,
// their paths end in releaseBelt, which also starts a use that was waiting. Arena messages go out
// only while socket.state is 2; cooldowns and belt updates are applied either way.
constexpr uint32_t kWarn = opaqueColor(0xffaa44);

// Amounts as the player reads them: rounded to whole units (12.6 shows 13).
std::string whole(double v) { return formatNumber(v, 0); }

} // namespace

// The waiting slot is copied and cleared before useBeltItem runs, so a slot stored during that
// call is not wiped afterwards. With slot 4 waiting, the field drops to 0 and slot 4 is used; 0
// means nothing waits, and values outside 1 to 10 start nothing.
void ArenaScreen::releaseBelt() {
    beltAimActive = false;
    const int32_t waiting = beltAimSlot;
    beltAimSlot = 0;
    if (waiting >= 1 && waiting <= 10) useBeltItem(waiting);
}

// Refusals leave early without touching cooldown or belt contents. On success the belt update
// comes first, then the branch for the effect, then the HUD refresh and the release. An empty
// effect matches no branch, so it gets only the common steps.
void ArenaScreen::onBeltUseReply(const BeltItem& item, int32_t slot, const Json& reply) {
    const float px = playerX, pz = playerZ;
    auto text = [&](const std::string& t, uint32_t rgb, float y = 0.0f) { addCombatText(px, y, pz, t, opaqueColor(rgb), 18); };
    // Read once, so all messages of one reply are sent or dropped together.
    const bool open = socket.state == 2;
    auto send = [&](Json message) {
        if (open) socket.send(message);
    };
    if (!jsonFlag(reply, "success")) {
        const std::string message = jsonStringOr(reply, "message");
        logInfo("Item nicht verwendet: " + printableForLog(message));
        addCombatText(px, 0, pz, message.empty() ? std::string(tr("fight.noItem")) : message, kWarn, 18);
        releaseBelt();
        return;
    }
    const double t = now();
    // Must precede the effect branches: the triple throw below overwrites the slot's quantity with
    // its own charge count.
    applyBeltUpdate(slot, reply);
    const std::string effect = jsonStringOr(reply, "effect");
    // The remaining time the back end reports wins; without a value the item is held for 20
    // seconds.
    const double cd = jsonHasValue(reply, "potion_cooldown_remaining") ? jsonDoubleOr(reply, "potion_cooldown_remaining") : 20.0;
    // A reference into the table, so a branch that assigns it sets the item's cooldown. Branches
    // that leave it alone, such as the companions and the aimed kinds, start none here.
    double& cooldownEnd = beltUseState[item.inventoryId];

    if (effect == "heal") {
        cooldownEnd = t + cd;
        const double amount = jsonDoubleOr(reply, "amount");
        // The maximum known from the server takes precedence; maxHp stands in while that one is
        // not above zero.
        const double max = world.serverMaxHp > 0 ? world.serverMaxHp : maxHp;
        double& current = world.serverHp;
        // The assignment goes through the reference into world.serverHp. An absolute
        // new_protection beats adding the amount, and both are capped: 90 plus 30 with a maximum
        // of 100 gives 100, though the floating text still says 30.
        current = jsonHasValue(reply, "new_protection") ? std::min(jsonDoubleOr(reply, "new_protection", current), max)
                                                        : std::min(current + amount, max);
        text("+" + whole(amount) + tr("fight.guard"), 0x00ff00);
        noteHealEffect(px, pz);
        const double cost = jsonDoubleOr(reply, "heal_gold_cost");
        if (cost > 0) text("-" + whole(cost) + " " + tr("hdr.gold"), 0xffd700);
        send(Json{{"t", "sync_my_hp"}, {"hp", current > 0 ? current : 0.0}});
        send(Json{{"t", "item_used"}, {"effect", "heal"}, {"amount", amount}});
    } else if (effect == "repair_weapon") {
        // Fixed at 20 seconds, whatever remaining time the reply carries, and set even when no new
        // durability comes with it.
        cooldownEnd = t + 20;
        if (jsonHasValue(reply, "new_durability")) {
            // The durability is kept twice, in weaponDurability and in the active weapon's entry,
            // so both must change together. The old value is the fallback if the member cannot be
            // read as a number.
            weaponDurability = toInt32(jsonDoubleOr(reply, "new_durability", weaponDurability));
            for (ArenaWeapon& w : weapons)
                if (w.slot == activeWeaponSlot) w.durability = weaponDurability;
            const double amount = jsonDoubleOr(reply, "amount");
            text("+" + whole(amount) + tr("fight.dur"), 0xffaa00);
            noteHealEffect(px, pz);
            const double cost = jsonDoubleOr(reply, "repair_gold_cost");
            // Raised by 1.45 so the cost does not start at the same spot as the durability gain.
            if (cost > 0) text("-" + whole(cost) + " " + tr("hdr.gold"), 0xffd700, 1.45f);
            Json used{{"t", "item_used"}, {"effect", "repair_weapon"}, {"amount", amount}, {"new_durability", weaponDurability}};
            // Forwards the back end's own value, or an explicit null when there is none, not the
            // 20 seconds used locally.
            used["cooldown_remaining_sec"] = reply.contains("potion_cooldown_remaining") ? reply["potion_cooldown_remaining"] : Json();
            send(used);
            send(Json{{"t", "combat_stats_refresh"}});
        }
    } else if (effect == "range_boost") {
        cooldownEnd = t + cd;
        // A missing bonus counts as 5 m and a given one is held between 1 and 5, so 8 becomes 5.
        const float bonus = std::clamp(jsonFloatOr(reply, "range_bonus_m", 5.0f), 1.0f, 5.0f);
        // Falls back from throws_remaining to amount to 10, and never goes below 1.
        const int32_t throws =
            std::max(toInt32(jsonDoubleOr(reply, "throws_remaining", jsonDoubleOr(reply, "amount", 10))), 1);
        // The boost adds to the skill tree's bonus for the next throws; it must not replace it.
        rangeBoostMeters = bonus;
        // The count of boosted throws lives in tripleThrow, although the triple throw's own
        // charges are kept separately in its armed field.
        tripleThrow.throwsRemaining = throws;
        text(tr("fight.range") + formatNumber(bonus, 0) + " m", 0x88ddff);
        send(Json{{"t", "item_used"}, {"effect", "range_boost"}, {"range_bonus_m", bonus}, {"throws_remaining", throws}});
    } else if (effect == "apply_sleep_select" || effect == "apply_blend_select" || effect == "apply_dust_select" ||
               effect == "apply_kleopatra_select" || effect == "apply_net_select" || effect == "throw_net") {
        auto range = [&](const char* key, float fallback) {
            // A range outside 1 to 100 is replaced by the fallback, not clamped: 250 gives the
            // throw range, not 100. NaN fails both comparisons and also ends at the fallback.
            const float r = jsonFloatOr(reply, key, fallback);
            return r >= 1 && r <= 100 ? r : fallback;
        };
        std::string kind;
        float r = 0;
        if (effect == "apply_net_select" || effect == "throw_net") {
            kind = "net";
            r = range("net_apply_range_m", throwRanges[3]);
        } else if (effect == "apply_blend_select") {
            kind = "blend";
            r = range("blend_apply_range_m", throwRanges[2]);
        } else if (effect == "apply_dust_select") {
            kind = "dust";
            r = jsonCoordOr(reply, "dust_apply_range_m", 17.0f);
        } else if (effect == "apply_kleopatra_select") {
            kind = "kleopatra";
            // No range is read from the reply for this kind; the longer of two throw ranges
            // applies.
            r = std::max(throwRanges[1], throwRanges[3]);
        } else {
            kind = "sleep";
            r = range("sleep_apply_range_m", throwRanges[1]);
        }
        // Marks the belt as held until releaseBelt clears the flag. The kind strings chosen above
        // must match the keys in onBeltAimReply, or the second reply is refused.
        beltAimActive = true;
        beltAimInfo = t;
        // Only throw_net passes false as the last argument; the select effects pass true.
        aimBeltItem(kind, item, slot, r, 0, 0, effect != "throw_net");
        fetchHud();
        return; // the aimed request's reply releases the belt
    } else if (effect == "magnus_whip") {
        // Two minutes unless the back end says otherwise, and at least one second even if it sends
        // 0 or less.
        cooldownEnd = t + std::max(jsonDoubleOr(reply, "whip_cooldown_sec", 120), 1.0);
        combatTimers.lastCombatAt = t;
        markHostileAct();
        send(Json{{"t", "magnus_whip"}});
    } else if (effect == "transform") {
        // Whole seconds, at least 1, so a reply of 0.4 still transforms for one second.
        const int64_t d = std::max<int64_t>(toInt64(jsonDoubleOr(reply, "transform_duration_sec", 60)), 1);
        cooldownEnd = t + std::max<int64_t>(toInt64(jsonDoubleOr(reply, "transform_cooldown_sec", 180)), 1);
        transformStart = nowMillis();
        // This deadline is in milliseconds on the nowMillis() clock, unlike cooldownEnd in seconds
        // on now(): 60 seconds add 60000.
        transformedUntilMs = transformStart + d * 1000;
        playerMoving = false;
        emitTransformSmoke(px, pz);
        text(tr("fight.transFor") + std::to_string(d) + tr("fight.sec") + ")", 0xbcd1ff);
        send(Json{{"t", "item_used"}, {"effect", "transform"}, {"duration_sec", d}});
        sendState(false, true);
    } else if (effect == "activate_companion_lion" || effect == "activate_companion_bear") {
        const bool lion = effect == "activate_companion_lion";
        const double seconds = jsonDoubleOr(reply, "companion_duration_sec", lion ? 60 : 30);
        summonCompanion(lion, seconds);
        text(tr(lion ? "fight.scrollLion" : "fight.scrollBear"), 0xffcc66);
        send(Json{{"t", "item_used"}, {"effect", effect}, {"companion_duration_sec", seconds}});
    } else if (effect == "throw_fire") {
        cooldownEnd = t + cd;
        fireBombArmed = true;
        text(tr("fight.fire"), 0xff6622);
        send(Json{{"t", "item_used"}, {"effect", "throw_fire"}});
    } else if (effect == "activate_3wurf") {
        // Reads charges_remaining, then slot_remaining, then 0. A missing armed member does not
        // count as a refusal, so slot_remaining 3 alone arms three throws, while an explicit false
        // or no charges disarms.
        const int32_t charges = toInt32(jsonDoubleOr(reply, "charges_remaining", jsonDoubleOr(reply, "slot_remaining", 0)));
        const Json* armed = jsonMember(reply, "armed");
        if ((armed && !jsonValueFlag(*armed)) || charges < 1) {
            tripleThrow.active = false;
            tripleThrow.armed = 0;
            tripleThrow.beltSlot = 0;
            text(tr("fight.tripleFail"), 0xffaa44);
        } else {
            tripleThrow.a += 1;
            tripleThrow.active = true;
            tripleThrow.armed = charges;
            tripleThrow.beltSlot = slot;
            // Shows the charges in the slot at once, ahead of the HUD refresh requested below.
            for (BeltItem& b : belt)
                if (b.slot == slot) b.quantity = charges;
            text(tr("fight.tripleOn") + std::to_string(charges) + tr("fight.throws"), 0xff6622);
            send(Json{{"t", "item_used"}, {"effect", "activate_3wurf"}, {"active", true}});
        }
    } else if (effect == "exp_ring") {
        // The nested pct wins over the flat exp_ring_pct; 25 applies when both are missing.
        const double pct = jsonDoubleOr(jsonObject(reply, "exp_ring"), "pct", jsonDoubleOr(reply, "exp_ring_pct", 25));
        text(tr("fight.spPre") + formatNumber(pct, 0) + tr("fight.spPost"), 0xc8f08a);
        send(Json{{"t", "item_used"}, {"effect", "exp_ring"}, {"exp_ring_pct", pct}});
    } else if (!effect.empty()) {
        // Effects without a branch of their own are still shown, by item name or else by the raw
        // effect word, and passed on to the arena.
        text(item.name.empty() ? effect : item.name, 0xffe8a0);
        send(Json{{"t", "item_used"}, {"effect", effect}});
    }
    fetchHud();
    releaseBelt();
}

// Checks that the aimed use really took effect before anything changes, then sets cooldown and
// belt contents, and last tells the arena. A refusal costs neither cooldown nor item here.
void ArenaScreen::onBeltAimReply(const BeltAim& aim, const Json& reply) {
    const float px = playerX, pz = playerZ;
    static const std::map<std::string, std::string> confirmations{{"net", "net_applied"},
                                                                    {"sleep", "sleep_applied"},
                                                                    {"blend", "blend_applied"},
                                                                    {"dust", "dust_applied"},
                                                                    {"kleopatra", "kleopatra_applied"}};
    // Shows the back end's message or the given fallback text and frees the belt, so callers can
    // simply return its result.
    auto refuse = [&](const char* fallback) {
        const std::string message = jsonStringOr(reply, "message");
        addCombatText(px, 0, pz, message.empty() ? std::string(tr(fallback)) : message, kWarn, 18);
        releaseBelt();
    };
    if (!jsonFlag(reply, "success")) return refuse("fight.noItem");
    auto confirmation = confirmations.find(aim.kind);
    // Success alone is not enough for an aimed use: a sleep aim must come back with the effect
    // sleep_applied, otherwise it counts as a miss. A free throw skips this check.
    if (!aim.freeThrow && (confirmation == confirmations.end() || jsonStringOr(reply, "effect") != confirmation->second))
        return refuse("fight.noHit");

    const double t = now();
    const std::string& k = aim.kind;
    const double cooldown = k == "net"         ? jsonDoubleOr(reply, "net_cooldown_sec", 120)
                            : k == "sleep"     ? jsonDoubleOr(reply, "sleep_cooldown_sec", 30)
                            : k == "dust"      ? jsonDoubleOr(reply, "dust_cooldown_sec", 30)
                            : k == "kleopatra" ? jsonDoubleOr(reply, "kleopatra_cooldown_sec", 30)
                                               : jsonDoubleOr(reply, "blend_cooldown_sec", 30);
    // At least one second, so a cooldown of 0 or below still blocks briefly. It is keyed by the
    // item stored with the aim, as the use reply did not set one.
    beltUseState[aim.item.inventoryId] = t + std::max(cooldown, 1.0);
    applyBeltUpdate(aim.slot, reply);
    const std::string label = k == "net"     ? tr("fight.net")
                              : k == "sleep" ? tr("fight.sleepPot")
                              : k == "dust"  ? tr("fight.dust")
                              : k == "kleopatra" ? std::string("Kleopatra")
                                                 : tr("fight.blend");
    addCombatText(px, 0, pz, label, opaqueColor(0xffe8a0), 18);
    const double duration = k == "net"         ? jsonDoubleOr(reply, "net_duration_sec", 15)
                            : k == "sleep"     ? jsonDoubleOr(reply, "sleep_duration_sec", 8)
                            : k == "dust"      ? jsonDoubleOr(reply, "dust_duration_sec", 5)
                            : k == "kleopatra" ? jsonDoubleOr(reply, "kleopatra_duration_sec", 5)
                                               : jsonDoubleOr(reply, "blend_duration_sec", 12);
    if (socket.state == 2) {
        if (k == "kleopatra") {
            combatTimers.lastCombatAt = t;
            markHostileAct();
        }
        // Members common to all kinds, taken from the stored aim and not from where the player
        // stands now. The branches below add the message type and the target.
        Json m{{"duration_sec", duration}, {"x", aim.aimX},        {"z", aim.aimZ},
               {"apply_range_m", aim.applyRange}, {"face_fx", aim.faceX}, {"face_fz", aim.faceZ}};
        if (k == "net") {
            m["t"] = "net_apply";
            // A net names one target, and an enemy takes precedence over a player.
            if (aim.enemyId >= 1) m["enemy_id"] = aim.enemyId;
            else m["target"] = aim.targetUserId;
        } else if (k == "sleep") {
            m["t"] = "sleep_spawn";
            m["enemy_id"] = aim.enemyId;
            m["target"] = aim.targetUserId;
            m["sleep_hits"] = toInt32(jsonDoubleOr(reply, "sleep_hits", 3));
        } else {
            // The kinds left over send whichever ids are set, possibly both or neither.
            m["t"] = k == "kleopatra" ? "kleopatra_poison" : k == "dust" ? "player_dust" : "player_blind";
            if (aim.targetUserId > 0) m["target"] = aim.targetUserId;
            if (aim.enemyId >= 1) m["enemy_id"] = aim.enemyId;
        }
        socket.send(m);
        // The back end is told separately which enemy was netted; its answer is ignored.
        if (k == "net" && aim.enemyId >= 1)
            postRequest("gameloop.php", Json{{"action", "net_used_on_enemy"}, {"db_id", aim.enemyId}},
                        [](const Json&, const HttpResponse&) {});
    }
    releaseBelt();
}
