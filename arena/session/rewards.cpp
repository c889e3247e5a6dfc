// What a booked kill, crate or coin gives, until the play code's reward display takes over: the
// failure notice, the SP, the coins and items, added to the arena session's totals and shown as
// floating texts.
#include "app/shell/app.h"
#include "arena/session/arena_screen.h"
#include "arena/session/credits.h"
#include "arena/world/arena_world.h"
#include "arena/session/reply_fields.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <cmath>

namespace {

constexpr uint32_t kFailureColor = 0xff6688ff;
constexpr uint32_t kGainColor = 0xff37afd4;
constexpr uint32_t kDropColor = 0xffccff99;
constexpr uint32_t kEventItemColor = 0xff0b86b8;

// "/img/a.png" and "//img/a.png" both become "img/a.png"; a path of slashes alone becomes empty.
std::string withoutLeadingSlashes(std::string path) {
    const size_t first = path.find_first_not_of('/');
    return first == std::string::npos ? std::string() : path.substr(first);
}

} // namespace

// A refusal ends early with at most a text. A refused duplicate without one of the two special
// messages runs on: it books no SP and shows no gain, but its level and drops still count.
void ArenaScreen::applyKillReward(const Json& reply, std::array<float, 3> at) {
    const std::string message = jsonTextOr(reply, "message");
    const bool duplicate = jsonFlag(reply, "duplicate_kill_ignored") || jsonFlag(reply, "duplicate_kill");
    // A reply with no "success" member is not taken for a refusal, yet the SP booking below still
    // asks for the flag.
    if (jsonMember(reply, "success") && !jsonFlag(reply, "success")) {
        if (message == "arena_ws_required") {
            addCombatText(at[0], at[1], at[2], tr("fight.killLater"), 0xff44aaff, 18);
            return;
        }
        if (message == "event_token_required") {
            addCombatText(at[0], at[1], at[2], tr("fight.killToken"), kFailureColor, 18);
            return;
        }
        if (!duplicate) {
            // This one message is swallowed: the player sees no text and nothing is booked.
            if (message.find("unbekannt (Arena neu laden") == std::string::npos)
                addCombatText(at[0], at[1], at[2], creditFailureText(message), kFailureColor, 18);
            return;
        }
    }
    SessionState& session = app->session;
    const double amount = jsonDoubleOr(reply, "amount");
    if (jsonFlag(reply, "success")) {
        session.sessionCounters.sp += amount;
        // The server's balance wins over our own sum. With sp 100, amount 5 and new_sp 107 the
        // session counter grows by 5 while sp becomes 107.
        sp = jsonHasValue(reply, "new_sp") ? jsonDoubleOr(reply, "new_sp") : sp + amount;
        spKnown = true;
        session.xp = sp;
    }
    const int32_t level = toInt32(jsonDoubleOr(reply, "new_level"));
    // The level can only rise here; an equal or lower value neither changes it nor restarts
    // levelUpAt.
    if (level > session.level) {
        session.level = level;
        levelUpAt = now();
    }
    if (amount > 0 && !duplicate)
        addCombatText(at[0], at[1], at[2], formatNumber(amount, 1) + tr("arena.spGot"), kGainColor, 14, {}, true);
    const Json& drops = jsonArray(reply, "drops");
    if (!drops.empty()) showItemDrops(drops, at);
}

void ArenaScreen::showItemDrops(const Json& drops, std::array<float, 3> at) {
    if (!drops.is_array()) return;
    const double t = now();
    for (size_t i = 0; i < drops.size(); ++i) {
        const Json& drop = drops[i];
        int64_t n = toInt64(jsonDoubleOr(drop, "amount", 1));
        // A drop is shown as at least "+1", whatever count the reply gives.
        if (n < 1) n = 1;
        std::string label = jsonTextOr(drop, "rarity_label");
        if (label.empty()) {
            const std::string rarity = jsonTextOr(drop, "rarity");
            // An unknown rarity gives an empty label and so no suffix. Amount 2 with rarity "rare"
            // and no rarity_label reads "+2 name [Selten]".
            label = rarity == "guaranteed" ? "Garantiert" : rarity == "legendary" ? "Legendär" : rarity == "rare" ? "Selten" : "";
        }
        const std::string suffix = label.empty() || label == "Normal" ? std::string() : " [" + label + "]";
        const std::string text = "+" + std::to_string(n) + " " + jsonTextOr(drop, "name") + suffix;
        const std::string icon = withoutLeadingSlashes(jsonTextOr(drop, "image_path"));
        // The texts follow one another 0.22 s apart, the third at 0.44 s. The lambda copies
        // position, text and icon because the reply is gone by then; it also keeps this, so the
        // screen must still exist when the call runs.
        deferredCalls.push_back({t + 0.22 * double(i), [this, at, text, icon] {
                                     addCombatText(at[0], at[1], at[2], text, kDropColor, 18, icon);
                                 }});
    }
}

void ArenaScreen::applyCoinLoot(const Json& reply, const std::string& coinType, std::array<float, 3> at) {
    // A duplicate passes on although it was refused: the booking below is skipped for want of
    // success, but the coin text and the event items still appear.
    if (jsonMember(reply, "success") && !jsonFlag(reply, "success") && !jsonFlag(reply, "duplicate_loot_ignored")) {
        addCombatText(at[0], at[1], at[2], creditFailureText(jsonTextOr(reply, "message")), kFailureColor, 18);
        return;
    }
    std::string type = jsonTextOr(reply, "type");
    // The reply's type counts if it is a known coin type, otherwise the one the caller asked for.
    if (!isCoinType(type)) type = coinType;
    double amount = jsonDoubleOr(reply, "amount");
    // Infinity or NaN would spoil the running totals for good and has no valid result in llround.
    if (!std::isfinite(amount)) amount = 0;
    SessionCounters& totals = app->session.sessionCounters;
    if (jsonFlag(reply, "success")) {
        // A numeric session total from the server replaces ours, which corrects any drift; without
        // one the amount is added. Jackpot coins do not use this value and are rounded to whole
        // coins.
        const Json* total = jsonMember(reply, type == "gold" ? "session_gold" : "session_silver");
        if (type == "gold")
            totals.gold = total && total->is_number() ? total->get<double>() : totals.gold + amount;
        else if (type == "silver")
            totals.silver = total && total->is_number() ? total->get<double>() : totals.silver + amount;
        else
            totals.totals[0] += static_cast<int64_t>(std::llround(amount)); // jackpot coins
        double gain = 0;
        if (jsonHasValue(reply, "amount_sp")) gain = jsonDoubleOr(reply, "amount_sp");
        // Without a usable amount_sp the gain is the growth of the balance: sp 40 and new_sp 42.5
        // give 2.5, a lower new_sp gives 0. This must happen before sp is overwritten below.
        if (gain <= 0 && jsonHasValue(reply, "new_sp")) gain = std::max(jsonDoubleOr(reply, "new_sp") - sp, 0.0);
        if (gain > 0) {
            totals.sp += gain;
            sp = jsonHasValue(reply, "new_sp") ? jsonDoubleOr(reply, "new_sp") : sp + gain;
            spKnown = true;
            app->session.xp = sp;
            // Drawn 1.2 higher than the coin text, which starts at the same spot.
            addCombatText(at[0], at[1] + 1.2f, at[2], formatNumber(gain, 1) + tr("arena.spGot"), kGainColor, 14, {}, true);
        }
    }
    if (amount > 0) {
        const char* key = type == "jackpot" ? "arena.jackGot" : type == "gold" ? "arena.goldGot" : "arena.silverGot";
        addCombatText(at[0], at[1], at[2], formatNumber(amount, 2) + " " + tr(key), kGainColor, 14);
    } else {
        const std::string label = type == "jackpot" ? std::string("Jackpot") : tr(type == "gold" ? "hdr.gold" : "hdr.silver");
        // Reached with an amount of zero or less; the reply's own text is preferred to the built
        // one.
        const std::string text = jsonHasValue(reply, "text") ? jsonTextOr(reply, "text") : "+" + formatNumber(amount, 2) + " " + label;
        addCombatText(at[0], at[1], at[2], text, type == "gold" ? 0xff00d7ff : 0xffc0c0c0, 18);
    }
    const Json& items = jsonArray(reply, "event_items");
    const double t = now();
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string name = jsonTextOr(items[i], "name", "Item");
        // Items are staggered in height and time: the first 0.8 up after 0.4 s, the second 1.6 up
        // after 0.7 s.
        const std::array<float, 3> raised{at[0], at[1] + 0.8f * float(i + 1), at[2]};
        deferredCalls.push_back({t + 0.4 + 0.3 * double(i), [this, raised, name] {
                                     addCombatText(raised[0], raised[1], raised[2], "\xF0\x9F\x93\xA6 " + name, kEventItemColor, 18);
                                 }});
    }
}
