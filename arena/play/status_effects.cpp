/*
 * Turns arriving effects into timed marks and answers later questions about them. Both adders
 * bound the end time first, then look for an unexpired entry with the same key, and ask for room
 * only when they must append. Nothing here drops an entry because it has expired: the queries
 * compare expiresAt with now, and stale entries count towards the limit until the lists' owner
 * removes them. The rest reads ranges and ids from JSON and rolls crate effects, whose indices
 * lead to the message sent for each.
 */
#include "arena/play/status_effects.h"

#include "app/log.h"
#include "arena/world/effect_rules.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>

namespace {

// Warns while granting the last free place: at 1023 entries it logs and returns true, at 1024 it
// refuses silently. A flood of refused marks therefore does not flood the log.
template <class Mark>
bool roomForMark(const std::vector<Mark>& list, const char* what) {
    if (list.size() >= kMaxEffectMarks) return false;
    if (list.size() + 1 == kMaxEffectMarks)
        logWarn(std::string("Arena: ") + std::to_string(kMaxEffectMarks) + " " + what + " erreicht, weitere nicht übernommen");
    return true;
}

} // namespace

// A duration of 0.2 ends at now + 1, one of 5000 at now + 3600.
double effectEnd(double now, double duration) { return now + std::min(std::max(duration, 1.0), kMaxEffectSec); }

EffectNotice addTimedEffect(std::vector<TimedEffect>& list, int32_t enemyId, int64_t targetId, float x, float z,
                            double duration, const std::string& sourceName, int64_t ownUserId, double now) {
    const bool onSelf = targetId > 0 && targetId == ownUserId;
    const double end = effectEnd(now, duration);
    for (TimedEffect& e : list)
        if (e.enemyId == enemyId && e.playerId == targetId && e.expiresAt > now) {
            // A shorter repeat cannot cut a running sleep: one lasting until 20, repeated at 12
            // for 5 s, still ends at 20. The position follows the repeat in either case.
            e.expiresAt = std::max(end, e.expiresAt);
            e.x = x;
            e.z = z;
            EffectNotice n;
            // An empty name keeps the known source, and the same caster again gives no new text.
            if (!sourceName.empty() && sourceName != e.source) {
                e.source = sourceName;
                n.show = onSelf;
            }
            return n;
        }
    if (!roomForMark(list, "Schlaf-Markierungen")) return {};
    list.push_back({enemyId, targetId, x, z, end, sourceName});
    return {true, true};
}

void clearSleeps(std::vector<TimedEffect>& list, int64_t victimId, int32_t enemyId) {
    // An id below 1 switches its half of the test off, so passing 0 for both erases nothing.
    std::erase_if(list, [&](const TimedEffect& e) { return (victimId >= 1 && e.playerId == victimId) || (enemyId >= 1 && e.enemyId == enemyId); });
}

EffectNotice applyStatusEffect(std::vector<StatusEffect>& list, int32_t kind, int32_t enemyId, int64_t targetId, float x,
                               float z, double duration, float radius, const std::string& sourceName, int64_t ownUserId,
                               double now, double& blindUntil) {
    const bool onSelf = targetId > 0 && targetId == ownUserId;
    const bool netOnSelf = kind == 1 && onSelf;
    const double end = effectEnd(now, duration);
    for (StatusEffect& e : list)
        if (e.kind == kind && e.enemyId == enemyId && e.playerId == targetId && e.expiresAt > now) {
            e.expiresAt = std::max(end, e.expiresAt);
            e.x = x;
            e.z = z;
            // A radius up to 0.2 counts as not given: a running mark keeps its own, a new one gets
            // 3.5.
            if (radius > 0.2f) e.radius = radius;
            if (kind == 3 && onSelf) blindUntil = e.expiresAt;
            EffectNotice n;
            if (!sourceName.empty() && sourceName != e.source) {
                e.source = sourceName;
                n.show = netOnSelf;
            }
            return n;
        }
    // Set before the room check, so the own blindness takes hold even when the list is full and no
    // mark is added.
    if (kind == 3 && onSelf) blindUntil = end;
    if (!roomForMark(list, "Status-Markierungen")) return {};
    list.push_back({kind, enemyId, targetId, x, z, radius > 0.2f ? radius : 3.5f, now, end, sourceName});
    // A new poison or blindness is shown whoever it hits, a net only on the own gladiator; whip
    // and dust stay silent.
    return {netOnSelf || kind == 3 || kind == 0, true};
}

bool effectRunning(const std::vector<StatusEffect>& list, int32_t kind, int64_t targetId, double now) {
    return std::any_of(list.begin(), list.end(),
                       [&](const StatusEffect& e) { return e.kind == kind && e.playerId == targetId && e.expiresAt > now; });
}

bool asleep(const std::vector<TimedEffect>& list, int64_t targetId, double now) {
    return std::any_of(list.begin(), list.end(), [&](const TimedEffect& e) { return e.playerId == targetId && e.expiresAt > now; });
}

void applyPotionRanges(PotionRanges& ranges, const Json& doc) {
    if (!doc.is_object()) return;
    const std::pair<const char*, float*> pairs[] = {
        {"range_sleep_apply_m", &ranges.sleep}, {"range_blend_apply_m", &ranges.blend}, {"range_net_throw_m", &ranges.net}};
    for (const auto& [key, member] : pairs) {
        if (!jsonPresent(doc, key)) continue;
        const float v = jsonFloatOr(doc, key, -1.0f);
        // The fallback of -1 fails this test, as does NaN, so an unreadable value leaves the range
        // alone.
        if (v >= 1.0f && v <= 100.0f) *member = v;
    }
}

int64_t jsonInt64Number(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    if (!v || !v->is_number()) return 0;
    // Truncates toward zero: 7.9 gives 7 and -7.9 gives -7.
    if (v->is_number_float()) return toInt64(std::trunc(v->get<double>()));
    // An unsigned value may exceed int64_t, so it takes the way through double, which is exact up
    // to 2^53.
    return v->is_number_unsigned() ? toInt64(static_cast<double>(v->get<uint64_t>())) : v->get<int64_t>();
}

std::vector<size_t> rollCrateEffects(const std::vector<CrateEffect>& table, uint32_t& randomState) {
    std::vector<size_t> chosen;
    for (size_t i = 0; i < table.size(); ++i) {
        // Skipped entries, NaN chances included, use up no draw; changing this shifts the results
        // of all later entries for the same state.
        if (!(table[i].chance > 0)) continue;
        const float r = effectRandom(randomState) * 100.0f;
        // Entries are rolled independently, so several or none may be chosen. With a chance of 25,
        // a draw of 18 chooses the entry and one of 40 does not.
        if (table[i].chance >= r) chosen.push_back(i);
    }
    return chosen;
}

const char* crateEffectMessageType(const std::string& effect) {
    if (effect == "dust") return "player_dust";
    if (effect == "sleep") return "sleep_spawn";
    if (effect == "blend") return "player_blind";
    if (effect == "kleopatra") return "kleopatra_poison";
    return "net_apply";
}

// Knows the same names and fallback as crateEffectMessageType; a new effect needs a branch in
// both, or its icon and message disagree.
const char* crateEffectIcon(const std::string& effect) {
    if (effect == "dust") return "assets/images/items/potions/staub.png";
    if (effect == "sleep") return "assets/images/items/schlaftrank.png";
    if (effect == "blend") return "assets/images/items/blendtrank.png";
    if (effect == "kleopatra") return "assets/images/items/kleopatra_goldgift.png";
    return "assets/images/items/netztrank.png";
}

Json crateEffectMessage(const CrateEffect& e, float x, float z, int64_t ownUserId) {
    Json m{{"t", crateEffectMessageType(e.effect)},
           {"halloween_crate", true},
           {"duration_sec", e.durationSec},
           {"x", x},
           {"z", z},
           {"target", ownUserId},
           {"face_fx", 0},
           {"face_fz", 1}};
    if (e.effect == "sleep") m["sleep_hits"] = e.hits;
    if (e.rangeM > 0) m["range_m"] = e.rangeM;
    return m;
}
