#pragma once
// Dust coats on weapons: one per weapon slot 1..9, each with its hits left; the coat of the weapon
// in hand is the one that counts. The state lives in one record so the screen, the level load and
// the tests share the same rules; the screen sends what the functions ask for.
#include "app/json_read.h"
#include "arena/world/level_data.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Exactly "tin", "fire" or "poison"; the server's names are case-sensitive.
bool isAlloyType(const std::string& type);

struct AlloyState {
    std::map<int32_t, AlloySlot> slots; // ascending slot order
    std::string type;                   // coat on the weapon in hand; empty = none
    int32_t hitsLeft = 0;
    std::vector<Json> batch;            // hit records not yet sent
    double batchDueAt = 0;              // first record + 0.25 s
};

// The stored coat of a slot (clamped to 1..9) becomes the current one, or none.
void loadSlotAlloy(AlloyState& state, int32_t slot);
// The current coat is stored into a slot (clamped to 1..9), or the slot's entry removed.
void storeSlotAlloy(AlloyState& state, int32_t slot);

// {"<slot>": {"type", "hits_left"}} of every valid coat, in slot order.
Json alloySnapshot(const AlloyState& state);
// The session's current alloy type after a change: kept while a coat runs, else emptied unless
// dust is kept active.
std::string sessionAlloyType(const AlloyState& state, const std::string& before, bool dustPermanent);

// Merges the snapshot text the previous arena screen left in the session into the slots. True
// when a slot got a coat it did not have (another type or another count). Unreadable text and
// keys that are not numbers are skipped.
bool mergeAlloySnapshot(AlloyState& state, const std::string& snapshot);

// The `set_alloy_state` body after a merge that changed something.
Json alloyStateRequest(const AlloyState& state, int32_t activeSlot);

// Hits a successful `use_alloy` reply gives: `alloy_hits_left`, else `alloy_hits_max`, each cut
// to hitsMax; neither above 0 gives hitsMax.
int32_t alloyHitsFromReply(const Json& reply, int32_t hitsMax);

enum class AlloyHitResult {
    None,    // no coat: nothing happened
    Stored,  // hits remain
    Renew,   // the last charge with dust kept active: renewed at once, send use_alloy(type, true)
    Ended,   // the last charge: the coat is gone, send alloy_refresh and the weapon visual
};

// One charge used on an enemy (enemyId > 0) or a crate (enemyId 0): the record joins the batch
// (due 0.25 s after its first record), the slot in hand is stored.
AlloyHitResult recordAlloyHit(AlloyState& state, bool enemy, int64_t enemyId, int32_t activeSlot, int32_t hitsMax,
                              bool dustPermanent, double now);
