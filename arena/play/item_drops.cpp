/*
 * Turns loot replies into display lines, event item counts and changes to the visit's coin
 * counters. The line builders and the tally only read the reply and return fresh values, while
 * applyCoinLoot also writes the tallies passed in. It works in stages: refusal first, then type
 * and amount, then the counters, then the SP gain. SP itself is not changed here; the gain is
 * reported in the outcome for the caller to apply.
 */
#include "arena/play/item_drops.h"

#include "arena/world/arena_world.h"

#include "app/asset_path.h"
#include "arena/world/model_names.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>

namespace {

// A missing amount counts as one piece, and so does 0 or a negative one.
int32_t amountOf(const Json& item) {
    if (!jsonPresent(item, "amount")) return 1;
    return std::max(toInt32(jsonDoubleOr(item, "amount", 1)), 1);
}

// The server's own label wins over the rarity code. An unknown code gives an empty label, which
// itemDropLines shows without brackets.
std::string rarityLabel(const Json& drop) {
    std::string label = jsonStringOr(drop, "rarity_label");
    if (!label.empty()) return label;
    const std::string rarity = jsonStringOr(drop, "rarity");
    if (rarity == "guaranteed") return "Garantiert";
    if (rarity == "legendary") return "Legendär";
    if (rarity == "rare") return "Selten";
    return {};
}


} // namespace

std::vector<DropLine> itemDropLines(const Json& drops) {
    std::vector<DropLine> lines;
    if (!drops.is_array()) return lines;
    for (const Json& drop : drops) {
        if (lines.size() >= kMaxDropLines) break;
        const std::string label = rarityLabel(drop);
        const std::string suffix = label.empty() || label == "Normal" ? std::string() : " [" + label + "]";
        DropLine line;
        line.text = "+" + std::to_string(amountOf(drop)) + " " + jsonStringOr(drop, "name") + suffix;
        line.icon = confineAssetPath(jsonStringOr(drop, "image_path"), "drop image", stripLeadingSlashes);
        // Uses the count before this line is added, so the first delay is 0 and the third 2 x 0.22
        // = 0.44 s.
        line.delay = 0.22 * static_cast<double>(lines.size());
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<DropLine> eventItemLines(const Json& items) {
    std::vector<DropLine> lines;
    if (!items.is_array()) return lines;
    for (const Json& item : items) {
        if (lines.size() >= kMaxDropLines) break;
        std::string name = jsonStringOr(item, "name");
        if (!jsonPresent(item, "name")) name = "Item";
        DropLine line;
        line.text = kEventItemPrefix + name;
        // The third line waits 0.4 + 2 x 0.3 = 1.0 s.
        line.delay = 0.4 + 0.3 * static_cast<double>(lines.size());
        lines.push_back(std::move(line));
    }
    return lines;
}

EventItemTally countEventItems(const Json& items) {
    EventItemTally tally;
    if (!items.is_array() && !items.is_object()) return tally;
    for (const Json& item : items) {
        // Matches by substring of the lowered name, so "Wolfszahn" counts as a tooth. The tooth
        // test comes first and an item adds to one tally at most.
        const std::string name = toLower(jsonStringOr(item, "name"));
        const int32_t n = amountOf(item);
        // "zähn" keeps its umlaut: only ASCII letters are folded, so "Zähne" still matches.
        if (name.find("zahn") != std::string::npos || name.find("zähn") != std::string::npos)
            tally.teeth += n;
        else if (name.find("schweinenase") != std::string::npos)
            tally.pigNoses += n;
    }
    return tally;
}

std::string creditFailureKey(const std::string& message) {
    if (message.empty()) return "fight.rewardFail";
    if (message == "arena_ws_required") return "fight.wsMissing";
    if (message == "event_token_required") return "fight.tokenFail";
    if (message == "rate_limited") return "fight.rate";
    if (message == "farm_rate_limited" || message == "activity_cooldown") return "fight.tooFast";
    if (message == "activity_pattern_blocked") return "fight.tooEven";
    // An unknown message is passed on as it is, so the caller must be ready for plain text as well
    // as a key.
    return message;
}

CoinLootOutcome applyCoinLoot(CoinTallies& tallies, const Json& reply, const std::string& expectedType, double currentSp) {
    CoinLootOutcome out;
    const bool hasSuccess = reply.is_object() && reply.contains("success");
    const bool success = jsonFlag(reply, "success");
    // Refusal needs an explicit success member that is not true. A reply without one, or an
    // unsuccessful one flagged as duplicate, goes on to have its type and amount filled in and
    // then leaves at the success check, before the counters.
    if (hasSuccess && !success && !jsonFlag(reply, "duplicate_loot_ignored")) {
        out.refused = true;
        out.failureText = creditFailureKey(jsonStringOr(reply, "message"));
        return out;
    }
    const std::string type = jsonStringOr(reply, "type");
    out.coinType = isCoinType(type) ? type : expectedType;
    const double amount = jsonDoubleOr(reply, "amount");
    out.amount = std::isfinite(amount) ? amount : 0;
    if (!success) return out;

    const Json* sessionGold = jsonMember(reply, "session_gold");
    const Json* sessionSilver = jsonMember(reply, "session_silver");
    if (out.coinType == "jackpot") {
        tallies.sessionJackpot += out.amount;
    } else if (out.coinType == "gold") {
        // The server's own total wins, but only when sent as a number.
        tallies.sessionGold = sessionGold && sessionGold->is_number() ? sessionGold->get<double>() : tallies.sessionGold + out.amount;
    } else {
        tallies.sessionSilver =
            sessionSilver && sessionSilver->is_number() ? sessionSilver->get<double>() : tallies.sessionSilver + out.amount;
        // Keeps the largest single pickup of the visit, not the latest: 5 after 8 leaves 8.
        tallies.lastSilverLoot = std::max(out.amount, tallies.lastSilverLoot);
    }

    const bool hasNewSp = jsonHasValue(reply, "new_sp");
    const double newSp = jsonDoubleOr(reply, "new_sp");
    double gain = 0;
    if (jsonHasValue(reply, "amount_sp")) {
        gain = jsonDoubleOr(reply, "amount_sp");
        // An amount_sp of 0 does not rule out a gain: with 100 SP known and new_sp 120, 20 is
        // credited. The negated test also catches NaN.
        if (!(gain > 0) && hasNewSp) gain = std::max(newSp - currentSp, 0.0);
    } else if (hasNewSp) {
        // Clamped at 0, so a server total behind the local SP never counts as a loss.
        gain = std::max(newSp - currentSp, 0.0);
    }
    if (gain > 0 && std::isfinite(gain)) {
        tallies.sessionSp += gain;
        out.spGain = gain;
        // -1 tells the caller there is no server total and the gain has to be added to its own.
        out.newSp = hasNewSp ? newSp : -1;
    }
    return out;
}
