// Kill, crate and coin credits applied to the arena screen: the level and SP, the floating texts,
// item drops, the ability (pig) reward, gold bombs, gold rain and Halloween candy.
#include "arena/play/hud_records.h"
#include "arena/play/item_drops.h"
#include "arena/play/json_tolerant.h"
#include "arena/play/kill_reward.h"
#include "arena/play/sp_levels.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "app/log.h"
#include "app/server_text.h"
#include "arena/session/credits.h"
#include "app/asset_path.h"
#include "arena/world/model_names.h"
#include "arena/world/world_json.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Kill and coin replies are worked out on small copies of the SP and tally state, and the members
// are written only when the reply is not refused. Then come the texts, drops, ability reward, gold
// bomb and candy the reply carries. Texts that should appear later are put into deferredCalls with
// their due time. Gold bombs and gold rain end up as objects in the world, with limits on their
// number and on the bytes their ids take.
constexpr uint32_t kFailureColor = 0xff6688ff;
constexpr uint32_t kGainColor = 0xff37afd4;
constexpr uint32_t kDropColor = 0xffccff99;
constexpr uint32_t kEventItemColor = 0xff0b86b8;
constexpr uint32_t kPigColor = 0xff99ff66;

// The translated notice of a refusal key; the server's own words stay as they are.
std::string creditNotice(const std::string& keyOrMessage) {
    return keyOrMessage.starts_with("fight.") ? std::string(tr(keyOrMessage.c_str())) : keyOrMessage;
}

// Trailing zeros after the decimal comma dropped down to minDecimals.
std::string formatTrimmed(double value, int minDecimals, int maxDecimals) {
    // With at least one decimal, \"2,50\" becomes \"2,5\" and \"2,00\" becomes \"2,0\". A text
    // without a comma is returned as it is, so the zeros of a whole number such as 100 are not
    // touched.
    std::string text = formatNumber(value, maxDecimals);
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return text;
    size_t keep = text.size();
    while (keep > comma + 1 + static_cast<size_t>(minDecimals) && text[keep - 1] == '0') --keep;
    // When no decimal is left, the comma goes too: with minDecimals 0, \"2,00\" ends as \"2\".
    if (keep == comma + 1) --keep;
    return text.substr(0, keep);
}

// A refused gold bomb is logged once until one fits again.
std::atomic<bool> goldBombsFullLogged{false};
// Separate from the bombs' flag, so a full gold rain does not silence the warning about bombs.
std::atomic<bool> goldRainFullLogged{false};

} // namespace

void ArenaScreen::spLevelProgress(double& into, double& span, bool& atLast) const {
    const SpProgress p = ::spLevelProgress(SpLevelTable{spLevels, maxLevel}, sp, app->session.level);
    into = p.intoLevel;
    span = p.levelSpan;
    atLast = p.atLastLevel;
}

void ArenaScreen::applyKillReward(const Json& reply, std::array<float, 3> at) {
    SessionState& session = app->session;
    // The rule works on this copy, so a stopped reply leaves the screen's SP and the session's
    // level as they were.
    SpState state{sp, spKnown, session.level};
    const KillOutcome k = applyKillReply(state, SpLevelTable{spLevels, maxLevel}, reply, session.sessionCounters.sp);
    // A stopped reply ends here and gives no drops, ability, bomb or candy either. The notice is
    // optional.
    if (k.stopped) {
        if (!k.notice.empty()) addCombatText(at[0], at[1], at[2], creditNotice(k.notice), k.noticeColor, 18);
        return;
    }
    sp = state.currentSp;
    spKnown = state.spKnown;
    session.level = state.level;
    // The session's xp follows the SP; both are set together here and in applyCoinLoot.
    session.xp = sp;
    if (k.levelUp) levelUpAt = now();
    // The damage figures are taken over only when the rule flags them, so a reply without new ones
    // keeps the current damage.
    if (k.damageChanged) {
        staticBaseDamage = k.staticBaseDamage;
        activeWeaponDamage = k.activeWeaponDamage;
    }
    if (k.spShown > 0) addCombatText(at[0], at[1], at[2], formatNumber(k.spShown, 1) + tr("arena.spGot"), kGainColor, 14, {}, true);
    if (k.paragonShown > 0)
        addCombatText(at[0], at[1], at[2], "+" + formatNumber(static_cast<double>(k.paragonShown), 0) + " " + tr("fight.paragon"),
                      0xff5ac3e8, 15);
    const Json& drops = jsonArray(reply, "drops");
    if (!drops.empty()) showItemDrops(drops, at);
    applyPigSkillReward(reply, at);
    // Announced, because the bomb comes from this client's own kill reply; spawnGoldBomb then
    // tells the arena server.
    if (!k.goldBombId.empty()) spawnGoldBomb(k.goldBombId, k.goldBombCount, at[0], at[2], true);
    applyHalloweenCandy(reply, at);
}

void ArenaScreen::showItemDrops(const Json& drops, std::array<float, 3> at) {
    // The event items are counted at once, while their texts wait for their delay, so the tally
    // does not depend on the texts being shown.
    const EventItemTally tally = countEventItems(drops);
    app->session.sessionCounters.extraA += tally.teeth;
    app->session.sessionCounters.extraB += tally.pigNoses;
    const double t = now();
    // The position and the line are captured by value, since the reply and this loop are gone when
    // the call comes due.
    for (const DropLine& line : itemDropLines(drops))
        deferredCalls.push_back({t + line.delay, [this, at, line] { addCombatText(at[0], at[1], at[2], line.text, kDropColor, 18, line.icon); }});
}

void ArenaScreen::applyCoinLoot(const Json& reply, const std::string& coinType, std::array<float, 3> at) {
    SessionCounters& c = app->session.sessionCounters;
    // Filled by position: silver, gold, jackpot, last silver loot, SP. A refused reply returns
    // before the write-back, so the session counters stay unchanged.
    CoinTallies tallies{c.silver, c.gold, c.jackpot, c.lastSilverLoot, c.sp};
    const CoinLootOutcome o = ::applyCoinLoot(tallies, reply, coinType, sp);
    if (o.refused) {
        addCombatText(at[0], at[1], at[2], creditNotice(o.failureText), kFailureColor, 18);
        return;
    }
    c.silver = tallies.sessionSilver;
    c.gold = tallies.sessionGold;
    c.jackpot = tallies.sessionJackpot;
    c.lastSilverLoot = tallies.lastSilverLoot;
    c.sp = tallies.sessionSp;
    if (o.spGain > 0) {
        SpState state{sp, spKnown, app->session.level};
        // setSp reports whether the level rose; the new SP and level are in the copy and have to
        // be written back afterwards.
        if (setSp(state, SpLevelTable{spLevels, maxLevel}, o.newSp, o.spGain)) levelUpAt = now();
        sp = state.currentSp;
        spKnown = state.spKnown;
        app->session.level = state.level;
        app->session.xp = sp;
        // Raised by 1.2 so that it does not lie on the coin text, which is drawn at the same spot.
        addCombatText(at[0], at[1] + 1.2f, at[2], formatTrimmed(o.spGain, 1, 1) + tr("arena.spGot"), kGainColor, 14, {}, true);
    }
    // From here on the type settled by the rule counts, not the coinType parameter.
    const std::string& type = o.coinType;
    if (o.amount > 0) {
        const char* key = type == "jackpot" ? "arena.jackGot" : type == "gold" ? "arena.goldGot" : "arena.silverGot";
        addCombatText(at[0], at[1], at[2], formatNumber(o.amount, 2) + " " + tr(key), kGainColor, 14);
    } else {
        const std::string label = type == "jackpot" ? std::string("Jackpot") : tr(type == "gold" ? "hdr.gold" : "hdr.silver");
        const Json* text = jsonMember(reply, "text");
        // A text in the reply wins over the built one, unless it is null or an empty string.
        const bool hasText = text && !text->is_null() && !(text->is_string() && text->get_ref<const std::string&>().empty());
        addCombatText(at[0], at[1], at[2], hasText ? jsonStringOr(reply, "text") : "+" + formatNumber(o.amount, 2) + " " + label,
                      type == "gold" ? 0xff00d7ff : 0xffc0c0c0, 18);
    }
    const Json& items = jsonArray(reply, "event_items");
    const double t = now();
    for (const DropLine& line : eventItemLines(items)) {
        // The height is worked back from the delay, taking 0.4 seconds for the first line and 0.3
        // for each step: a delay of 0.4 gives 0.8, and 0.7 gives 1.6. Rounding absorbs the small
        // error of the division. Other delays in eventItemLines would shift the heights too.
        const float raise = static_cast<float>(std::lround((line.delay - 0.4) / 0.3) + 1) * 0.8f;
        const std::array<float, 3> p{at[0], at[1] + raise, at[2]};
        deferredCalls.push_back({t + line.delay, [this, p, line] { addCombatText(p[0], p[1], p[2], line.text, kEventItemColor, 18); }});
    }
    const EventItemTally tally = countEventItems(items);
    c.extraA += tally.teeth;
    c.extraB += tally.pigNoses;
    applyHalloweenCandy(reply, at);
}

// The reward can be split in two: uses refilled for this arena and items credited for the camp.
// The refill is applied at once and told to the arena server; the credit needs a request of its
// own, and its text is handed to onPigRewardReply.
void ArenaScreen::applyPigSkillReward(const Json& reply, std::array<float, 3> at) {
    if (!jsonFlag(reply, "pig_reward")) return;
    const bool refill = jsonFlag(reply, "pig_arena_session_refill");
    // A missing or negative amount counts as 3, but an explicit 0 stays 0 and is handled apart
    // below.
    int32_t granted = toInt32(jsonDoubleOr(reply, "pig_skill_items_amount", 3));
    if (granted < 0) granted = 3;
    // Taken before the refill changes skillUsesRemaining; the difference between the two is what
    // the arena gained.
    const int32_t usesBefore = std::clamp(skillUsesRemaining, 0, 3);
    if (refill && jsonPresent(reply, "arena_uses_remaining")) {
        SkillUses uses{skillUsesRemaining, skillUsesFloor, skillUsesChanged};
        setSkillUsesRemaining(uses, toInt32(jsonDoubleOr(reply, "arena_uses_remaining", usesBefore)), true);
        skillUsesRemaining = uses.left;
        skillUsesFloor = uses.synced;
        skillUsesChanged = uses.known;
        if (socket.state == 2) socket.send(Json{{"t", "arena_skill_pig_refill"}, {"uses_remaining", skillUsesRemaining}});
    }
    // With 1 use before and 3 after the refill, 2 went to the arena, and of 3 granted 1 is left
    // for the camp. Without a skill name nothing counts as added, so the whole grant falls to the
    // camp. A refill that lowers the uses counts as 0.
    const int32_t arenaAdded = refill && !skillName.empty() ? std::max(std::clamp(skillUsesRemaining, 0, 3) - usesBefore, 0) : 0;
    const int32_t campPart = granted - arenaAdded;
    int32_t credit = granted;
    // With nothing granted, a refill reply can still name an amount to credit. campPart is then 0
    // or less, so the texts below rely on credit instead.
    if (granted == 0 && refill) credit = std::max(toInt32(jsonDoubleOr(reply, "pig_credit_items_amount")), 0);
    if (arenaAdded >= 1) addCombatText(at[0], at[1], at[2], "+" + std::to_string(arenaAdded) + tr("fight.uses"), kPigColor, 18);
    const int64_t itemId = toInt64(jsonDoubleOr(reply, "pig_skill_item_id"));
    // Sent back as the reply gave it; only the frame that draws the text bounds it.
    const std::string itemName = arena::jsonString(reply, "pig_skill_item_name", "");
    // Without an amount, or with neither id nor name for the item, no request is sent; the refill
    // above stays in force.
    if (credit <= 0 || (itemId <= 0 && itemName.empty())) return;
    const std::string icon = confineAssetPath(jsonStringOr(reply, "pig_skill_item_image_path"), "Belohnungsbild", stripLeadingSlashes);
    const std::string label = itemName.empty() ? std::string(tr("fight.skill")) : itemName;
    std::string text;
    // Three wordings: all to the arena, split between arena and camp, or camp only. In the last
    // one the larger of credit and campPart is shown, so a grant of 0 with a credit of 4 still
    // reads as 4.
    if (campPart < 1 && arenaAdded > 0)
        text = "+" + std::to_string(arenaAdded) + " " + label + " (" + tr("fight.tagArena") + ")";
    else if (campPart >= 1 && arenaAdded > 0)
        text = "+" + std::to_string(credit) + " " + label + " (" + std::to_string(arenaAdded) + tr("fight.arenaComma") +
               std::to_string(campPart) + tr("fight.campParen");
    else
        text = "+" + std::to_string(std::max(credit, campPart)) + " " + label + " (" + tr("fight.tagCamp") + ")";
    // The amount credited is the server's own figure from this reply; the client only repeats it.
    postRequest("gameloop.php", Json{{"action", "credit_skill_items"}, {"item_id", itemId}, {"item_name", itemName}, {"amount", credit}},
                [this, at, text, icon, credit](const Json& r, const HttpResponse& response) {
                    onPigRewardReply(at, text, icon, credit, r, response);
                });
}

void ArenaScreen::applyHalloweenCandy(const Json& reply, std::array<float, 3> at) {
    const Json* candy = jsonMember(reply, "halloween_candy");
    if (!candy || !candy->is_object()) return;
    bool gained = false;
    // gained may be a boolean or a number; a number other than 0 counts as true.
    if (const Json* g = jsonMember(*candy, "gained"))
        gained = g->is_boolean() ? g->get<bool>() : jsonDoubleOr(*candy, "gained") != 0;
    // The server's total replaces the local count, and then gained adds nothing on top. Only
    // without a total is one piece added locally. A negative total becomes 0.
    if (jsonMember(*candy, "total"))
        halloweenCandy = std::max(toInt32(jsonDoubleOr(*candy, "total", halloweenCandy)), 0);
    else if (gained)
        halloweenCandy += 1;
    app->session.eventCandy = halloweenCandy;
    if (gained)
        addCombatText(at[0], at[1] + 1.2f, at[2], "Süßigkeit", 0xff47b3ff, 18, "assets/images/items/halloween_suessigkeit.png");
}

void ArenaScreen::spawnGoldBomb(const std::string& bombId, int count, float x, float z, bool announce) {
    if (bombId.empty() || count <= 0) return;
    const SeenId seen(bombId);
    // A bomb can be reported by both the kill reply and the socket; the second report ends here.
    // The ids have a list of their own, apart from the coins.
    if (std::find(world.goldBombIds.begin(), world.goldBombIds.end(), seen) != world.goldBombIds.end()) return;
    // Kill replies and socket events both place bombs: together they may not cover the arena.
    const std::vector<RingCoin> ring = goldBombRing(std::min(count, kMaxGoldBombCoins), x, z);
    // Each coin holds its own copy of the bomb's id, so the bytes add up per coin: 10 coins with
    // an id of 40 bytes take 400.
    size_t idBytes = 0;
    for (const GoldBombCoin& c : world.goldBombCoins) idBytes += c.bombId.size();
    // A bomb is placed whole or not at all. A refused one is not remembered as seen, so a later
    // report of the same bomb can still place it.
    if (world.goldBombCoins.size() + ring.size() > kMaxGoldBombCoinsLying ||
        idBytes + ring.size() * bombId.size() > kMaxGoldBombIdBytesLying) {
        if (!goldBombsFullLogged.exchange(true))
            logWarn("Goldbombe verworfen: schon " + std::to_string(world.goldBombCoins.size()) + " Münzen liegen, ihre Kennungen " +
                    std::to_string(idBytes) + " Bytes (höchstens " + std::to_string(kMaxGoldBombCoinsLying) + " Münzen und " +
                    std::to_string(kMaxGoldBombIdBytesLying >> 20) + " MiB an Kennungen)");
        return;
    }
    goldBombsFullLogged = false;
    // New ids are added at the end, so this drops the older half in one go. A bomb whose id was
    // dropped would be placed again if it were reported again.
    if (world.goldBombIds.size() >= kMaxGoldBombIdsKept)
        world.goldBombIds.erase(world.goldBombIds.begin(), world.goldBombIds.begin() + std::ptrdiff_t(kMaxGoldBombIdsKept / 2));
    world.goldBombIds.push_back(seen);
    for (const RingCoin& c : ring) {
        GoldBombCoin coin;
        coin.bombId = bombId;
        coin.index = c.index;
        coin.x = c.x;
        coin.z = c.z;
        coin.spin = c.angle;
        world.goldBombCoins.push_back(std::move(coin));
    }
    // Sends the number of coins really placed, after the cap, not the count that was asked for.
    if (announce && socket.state == 2)
        socket.send(Json{{"t", "gold_bomb_spawn"}, {"arena", app->session.arenaId}, {"bomb_id", bombId},
                         {"count", static_cast<int>(ring.size())}, {"x", x}, {"z", z}});
}

void ArenaScreen::addGoldRainDrop(const std::string& dropId, float x, float z, double amount) {
    // Written as !(amount > 0) so that NaN is refused along with zero and negative amounts.
    if (dropId.empty() || !(amount > 0)) return;
    const SeenId key(dropId);
    size_t idBytes = 0;
    // One pass does both jobs: it looks for the same drop and sums the id bytes for the limit
    // below. Unlike bombs, drops have no separate list of seen ids; only those in the world list
    // count as duplicates.
    for (const GoldRainDrop& d : world.goldRainDrops) {
        if (d.key == key) return;
        idBytes += d.dropId.size();
    }
    // One drop is added per call, so reaching the maximum already means there is no room; the id
    // bytes are tested with the new id included.
    if (world.goldRainDrops.size() >= kMaxGoldRainDrops || idBytes + dropId.size() > kMaxGoldRainIdBytesLying) {
        if (!goldRainFullLogged.exchange(true))
            logWarn("Goldregen verworfen: schon " + std::to_string(world.goldRainDrops.size()) + " Tropfen liegen, ihre Kennungen " +
                    std::to_string(idBytes) + " Bytes (höchstens " + std::to_string(kMaxGoldRainDrops) + " Tropfen und " +
                    std::to_string(kMaxGoldRainIdBytesLying >> 20) + " MiB an Kennungen)");
        return;
    }
    goldRainFullLogged = false;
    GoldRainDrop drop;
    drop.dropId = dropId;
    drop.key = key;
    // Drops outside the map are moved to its edge. std::clamp needs the minimum to be no greater
    // than the maximum, so the map bounds have to be in order before drops arrive.
    drop.x = std::clamp(x, mapMinX, mapMaxX);
    drop.z = std::clamp(z, mapMinZ, mapMaxZ);
    // Every client lets the same drop fall from the same height with the same spin.
    drop.height = goldRainStartHeight(dropId);
    drop.phase = goldRainPhase(dropId);
    drop.amount = static_cast<float>(amount);
    world.goldRainDrops.push_back(std::move(drop));
}
