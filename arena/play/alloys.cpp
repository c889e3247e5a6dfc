/*
 * Tracks the charges of weapon coats in one AlloyState: the slots map holds a coat per slot, while
 * type and hitsLeft are the working copy for the weapon in hand. loadSlotAlloy copies a slot into
 * the working copy and storeSlotAlloy writes it back; recordAlloyHit spends a charge there, queues
 * a record and stores the result. mergeAlloySnapshot changes the map alone, so a merged coat
 * counts for the weapon in hand after the next load.
 */
#include "arena/play/alloys.h"

#include "arena/world/world_json.h"

#include <algorithm>

namespace {

int32_t clampSlot(int32_t slot) { return std::clamp(slot, 1, 9); }

bool valid(const AlloySlot& a) { return a.hitsLeft > 0 && isAlloyType(a.type); }

} // namespace

bool isAlloyType(const std::string& type) { return type == "tin" || type == "fire" || type == "poison"; }

// Overwrites the working copy without saving it, so a coat changed since its last store must be
// stored first.
void loadSlotAlloy(AlloyState& state, int32_t slot) {
    auto it = state.slots.find(clampSlot(slot));
    if (it != state.slots.end() && valid(it->second)) {
        state.type = it->second.type;
        state.hitsLeft = it->second.hitsLeft;
    } else {
        state.type.clear();
        state.hitsLeft = 0;
    }
}

void storeSlotAlloy(AlloyState& state, int32_t slot) {
    const int32_t s = clampSlot(slot);
    // A spent or unknown coat erases the entry, and erasing an absent key does nothing.
    if (isAlloyType(state.type) && state.hitsLeft > 0)
        state.slots[s] = AlloySlot{state.type, state.hitsLeft};
    else
        state.slots.erase(s);
}

Json alloySnapshot(const AlloyState& state) {
    Json out = Json::object();
    for (const auto& [slot, a] : state.slots)
        if (valid(a)) out[std::to_string(slot)] = Json{{"type", a.type}, {"hits_left", a.hitsLeft}};
    return out;
}

std::string sessionAlloyType(const AlloyState& state, const std::string& before, bool dustPermanent) {
    if (isAlloyType(state.type) && state.hitsLeft > 0) return state.type;
    return dustPermanent ? before : std::string();
}

bool mergeAlloySnapshot(AlloyState& state, const std::string& snapshot) {
    if (snapshot.empty()) return false;
    const Json doc = jsonParse(snapshot);
    if (!doc.is_object()) return false;
    bool changed = false;
    for (const auto& [key, value] : doc.items()) {
        int64_t slot = 0;
        // leadingInt takes a '+' too; a slot key never has one, and "+3" still names slot 3.
        if (!leadingInt(key, slot) || slot < 1 || slot > 9 || !value.is_object()) continue;
        AlloySlot a{jsonStringOr(value, "type"), toInt32(jsonDoubleOr(value, "hits_left"))};
        if (!valid(a)) continue;
        auto it = state.slots.find(static_cast<int32_t>(slot));
        // Compared before the write below, or the change would go unseen: fire with 5 hits over
        // fire with 5 is no change, over fire with 4 it is.
        if (it == state.slots.end() || it->second.type != a.type || it->second.hitsLeft != a.hitsLeft) changed = true;
        state.slots[static_cast<int32_t>(slot)] = a;
    }
    return changed;
}

Json alloyStateRequest(const AlloyState& state, int32_t activeSlot) {
    return Json{{"action", "set_alloy_state"},
                {"weapon_slot", std::max(activeSlot, 1)},
                {"slots", alloySnapshot(state)},
                {"type", state.type},
                {"hits_left", std::max(state.hitsLeft, 0)}};
}

int32_t alloyHitsFromReply(const Json& reply, int32_t hitsMax) {
    // A cap of at least 1 keeps the bounds of both clamps in order. With hitsMax 50, a reply of 80
    // left gives 50; 0 left and a maximum of 30 gives 30.
    const int32_t cap = std::max(hitsMax, 1);
    const int32_t left = toInt32(jsonDoubleOr(reply, "alloy_hits_left"));
    const int32_t max = toInt32(jsonDoubleOr(reply, "alloy_hits_max"));
    if (left > 0) return std::clamp(left, 1, cap);
    if (max > 0) return std::clamp(max, 1, cap);
    return cap;
}

AlloyHitResult recordAlloyHit(AlloyState& state, bool enemy, int64_t enemyId, int32_t activeSlot, int32_t hitsMax,
                              bool dustPermanent, double now) {
    if (state.hitsLeft <= 0 || state.type.empty()) return AlloyHitResult::None;
    const std::string type = state.type;
    --state.hitsLeft;
    Json record = enemy ? Json{{"kind", "enemy"},
                               {"weapon_slot", std::max(activeSlot, 1)},
                               {"db_id", enemyId},
                               {"type", type},
                               {"ws_server_consumed", true}}
                        : Json{{"kind", "crate"}, {"weapon_slot", std::max(activeSlot, 1)}};
    // Set by the first record alone, so steady hits can't push the send back: hits at 10.0 and
    // 10.2 are both due at 10.25.
    if (state.batch.empty()) state.batchDueAt = now + 0.25;
    state.batch.push_back(std::move(record));
    if (state.hitsLeft > 0) {
        storeSlotAlloy(state, activeSlot);
        return AlloyHitResult::Stored;
    }
    if (dustPermanent) {
        // The coat goes on while the renewal is on its way.
        state.hitsLeft = std::max(hitsMax, 1);
        storeSlotAlloy(state, activeSlot);
        return AlloyHitResult::Renew;
    }
    state.type.clear();
    // With no hits left this takes the erase branch, so a later load of the slot finds no coat.
    storeSlotAlloy(state, activeSlot);
    return AlloyHitResult::Ended;
}
