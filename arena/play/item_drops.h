#pragma once
// Loot replies read into what the arena shows and counts: the staggered lines of dropped items,
// the event items (teeth, pig noses) of the visit, the coin counters and the refusal notices.
#include "app/json_read.h"

#include <cstdint>
#include <string>
#include <vector>

// Lines shown from one reply; the server sends a handful, more would only bury the screen.
constexpr size_t kMaxDropLines = 24;

struct DropLine {
    std::string text;  // "+2 Eisenerz [Selten]"
    std::string icon;  // below the asset root; empty when absent or refused
    double delay = 0;  // seconds after the reply
};

// Drops appear 0.22 s apart, the first at once.
std::vector<DropLine> itemDropLines(const Json& drops);
// The package pictograph (U+1F4E6) and a blank, in front of each event item's name.
inline constexpr const char* kEventItemPrefix = "\xF0\x9F\x93\xA6 ";
// Event items 0.4 s after the reply, then 0.3 s apart, each one a little higher.
std::vector<DropLine> eventItemLines(const Json& items);

struct EventItemTally {
    int32_t teeth = 0;
    int32_t pigNoses = 0;
};
// An array, or an object whose values are the items; an amount below 1 counts one.
EventItemTally countEventItems(const Json& items);

// The notice for a refused credit: a text key, or the server's own message when it is none of
// the known ones.
std::string creditFailureKey(const std::string& message);

// The coin counters of one arena visit.
struct CoinTallies {
    double sessionSilver = 0;
    double sessionGold = 0;
    double sessionJackpot = 0;
    double lastSilverLoot = 0;
    double sessionSp = 0;
};

struct CoinLootOutcome {
    bool refused = false;
    std::string failureText; // with refused
    std::string coinType;    // the reply's own type when it is a coin type, else the expected one
    double amount = 0;       // 0 for non-finite amounts
    double spGain = 0;       // > 0: hand to the SP logic with newSp
    double newSp = -1;       // -1: add spGain to the known SP
};

// Applies a coin pickup reply to the counters. Refusals and duplicates change none of them.
CoinLootOutcome applyCoinLoot(CoinTallies& tallies, const Json& reply, const std::string& expectedType, double currentSp);
