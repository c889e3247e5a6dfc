/*
 * Applies a kill reply to the player's SP and level and works out what to show, then supplies the
 * layout of the gold coins. applyKillReply handles refusals first, then a level named by the
 * server, then the SP through setSp, and last the gold bomb. Both level steps write the same
 * SpState, so their level-up results are combined. The gold rain values are derived from the drop
 * id alone, so the same id gives the same fall without stored state.
 */
#include "arena/play/kill_reward.h"

#include "arena/play/item_drops.h"
#include "arena/play/json_tolerant.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>

namespace {


} // namespace

bool setSp(SpState& state, const SpLevelTable& table, double newSp, double gained) {
    // Takes -1 and NaN alike as "no server total" and adds the gain to the known SP.
    if (!(newSp >= 0)) newSp = state.currentSp + gained;
    state.currentSp = newSp;
    state.spKnown = true;
    // Without a table the SP are stored but the level stays as it is.
    if (table.minSp.empty()) return false;
    const int32_t before = state.level;
    state.level = levelAfterSpChange(table, state.currentSp, state.level);
    return state.level > before;
}

KillOutcome applyKillReply(SpState& state, const SpLevelTable& table, const Json& reply, double& sessionSp) {
    KillOutcome out;
    const std::string message = jsonStringOr(reply, "message");
    out.duplicate = jsonFlag(reply, "duplicate_kill_ignored");
    const bool success = jsonFlag(reply, "success");
    if (reply.is_object() && reply.contains("success") && !success) {
        if (message == "arena_ws_required") {
            out = {.stopped = true, .notice = "fight.killLater", .noticeColor = 0xff44aaff};
            return out;
        }
        if (message == "event_token_required") {
            out = {.stopped = true, .notice = "fight.killToken", .noticeColor = 0xff6688ff};
            return out;
        }
        // A refused duplicate is not stopped: its level can still be taken below, but sessionSp is
        // not raised and no gain is shown.
        if (!out.duplicate) {
            out.stopped = true;
            // The server already tells the player to reload; a second notice would only repeat it.
            if (message.find("unbekannt (Arena neu laden") == std::string::npos) {
                out.notice = creditFailureKey(message);
                out.noticeColor = 0xff6688ff;
            }
            return out;
        }
    }

    const bool hasNewSp = jsonHasValue(reply, "new_sp");
    const double newSp = jsonDoubleOr(reply, "new_sp");
    if (jsonHasValue(reply, "new_level")) {
        int32_t level = toInt32(jsonDoubleOr(reply, "new_level"));
        if (level >= 1) {
            const double sp = hasNewSp && newSp >= 0 ? newSp : state.currentSp;
            // The table caps a level the server's SP do not reach.
            if (!table.minSp.empty()) level = std::min(level, levelForSp(table, sp));
            // The server's level can only raise the known one here; an equal or lower one changes
            // nothing.
            if (level > state.level) {
                state.level = level;
                if (hasNewSp) {
                    state.currentSp = newSp;
                    state.spKnown = true;
                }
                out.levelUp = true;
                // Both damage figures must be there, so the caller never gets one without the
                // other.
                if (jsonHasValue(reply, "static_base_damage") && jsonHasValue(reply, "active_weapon_damage")) {
                    out.damageChanged = true;
                    out.staticBaseDamage = jsonDoubleOr(reply, "static_base_damage");
                    out.activeWeaponDamage = jsonDoubleOr(reply, "active_weapon_damage");
                }
            }
        }
    }

    double amount = jsonDoubleOr(reply, "amount");
    if (!std::isfinite(amount)) amount = 0;
    if (success) {
        sessionSp += amount;
        // setSp stands on the left so that it runs even after a level-up above; swapped, || would
        // skip it and the SP would not be credited. The old flag is still needed, as setSp sees no
        // rise once the level is already set.
        out.levelUp = setSp(state, table, hasNewSp ? newSp : -1, amount) || out.levelUp;
    }
    if (amount > 0 && !out.duplicate) out.spShown = amount;
    const int64_t paragon = toInt64(jsonDoubleOr(reply, "amount_paragon"));
    if (paragon > 0 && !out.duplicate) out.paragonShown = paragon;

    // Read whole, as the arena's events give it: a text or a number in its JSON form.
    const std::string bombId = arena::jsonString(reply, "gold_bomb_id", {});
    if (!bombId.empty() && jsonDoubleOr(reply, "gold_bomb_total_gold") > 0) {
        out.goldBombId = bombId;
        // A missing, zero or negative count becomes 6.
        const int32_t count = toInt32(jsonDoubleOr(reply, "gold_bomb_count", 6));
        out.goldBombCount = count > 0 ? count : 6;
    }
    return out;
}

std::vector<RingCoin> goldBombRing(int32_t count, float x, float z) {
    std::vector<RingCoin> ring;
    // Capped before the angles are computed, so the coins still close the circle; a count of 0 or
    // less gives an empty ring.
    const int32_t n = std::min(count, 12);
    for (int32_t i = 0; i < n; ++i) {
        // With four coins, coin 1 gets a quarter turn, about 1.571, and lands 3.5 from the centre
        // along z.
        const float angle = static_cast<float>(i) / static_cast<float>(n) * 6.2831855f;
        ring.push_back({i, x + std::cos(angle) * 3.5f, z + std::sin(angle) * 3.5f, angle});
    }
    return ring;
}

// 32-bit FNV-1a: xor before multiply, with uint32_t wrapping as part of the hash. The unsigned
// char keeps bytes above 127 from being sign-extended.
uint32_t fnv1a32(const std::string& bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// The remainder 0 to 6999 gives a height from 14 to 20.999.
float goldRainStartHeight(const std::string& dropId) { return 14.0f + static_cast<float>(fnv1a32(dropId) % 7000u) / 1000.0f; }

// The remainder 0 to 627 gives 0 to 6.27, just under a full turn in radians.
float goldRainPhase(const std::string& dropId) { return static_cast<float>(fnv1a32(dropId) % 628u) / 100.0f; }
