// The arena session's own readers on the screen side, fed as the client feeds them. The first byte
// picks the way, the rest is the server's text:
//   0: socket frames (one a line) through the frame scanner and the bounded inbox, drained as the
//      main thread drains it;
//   1: the HUD state reply, its lists, SP and level;
//   2: a kill, crate or coin reply with the SP level table, the item drops and event items;
//   3: the replies of abilities, spear throws, weapon switches and the loader's combat part.
// Aborts when a bound the readers promise does not hold.
#include "app/http.h"
#include "app/json_read.h"
#include "arena/play/hud_records.h"
#include "arena/play/hud_state.h"
#include "arena/play/item_drops.h"
#include "arena/play/kill_reward.h"
#include "arena/play/skill_rules.h"
#include "arena/play/sp_levels.h"
#include "arena/play/spear_throw.h"
#include "arena/play/weapon_rules.h"
#include "arena/session/ws_inbox.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void frames(std::string_view text) {
    static BoundedFrames inbox(FrameLimits{64, 64 << 10}, "Fuzz-Eingang");
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view frame = text.substr(0, end);
        (void)frameType(frame);
        (void)frameMember(frame, "id");
        (void)frameMember(frame, "t");
        (void)frameTier(frame);
        inbox.push(std::string(frame));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    const std::deque<std::string> taken = inbox.take(16, 32 << 10);
    if (taken.size() > 16) std::abort();
    if (inbox.size() > 4096) inbox.clear();
}

void hudState(const Json& reply) {
    static HudState state;
    applyHudState(state, reply);
    if (state.belt.size() > kMaxHudListEntries || state.hudWeapons.size() > kMaxHudListEntries ||
        state.vendorOffers.size() > kMaxHudListEntries || state.table.minSp.size() > kMaxSpLevelRows)
        std::abort();
    double sp = 0;
    bool known = false;
    int32_t level = 1;
    applyHudSpAndLevel(reply, sp, known, level);
    (void)jsonInt64(reply, "kills");
    SkillUses uses;
    setSkillUsesRemaining(uses, int32_t(jsonInt64(reply, "skill_uses_remaining")), false);
    (void)spLevelProgress(state.table, state.currentSp, state.level);
}

void killReply(const Json& reply) {
    SpLevelTable table;
    table.minSp = readSpLevelRows(reply.contains("levels") ? reply["levels"] : Json());
    if (table.minSp.size() > kMaxSpLevelRows) std::abort();
    table.maxLevel = int32_t(jsonInt64(reply, "max_level"));
    SpState state;
    double sessionSp = 0;
    const KillOutcome kill = applyKillReply(state, table, reply, sessionSp);
    if (kill.goldBombCount > 0) (void)goldBombRing(kill.goldBombCount, 0, 0);
    (void)levelForSp(table, state.currentSp);
    (void)clampSpLevel(table, state.currentSp, state.level);
    (void)levelAfterSpChange(table, state.currentSp, state.level);
    CoinTallies tallies;
    const CoinLootOutcome coin = applyCoinLoot(tallies, reply, "gold", state.currentSp);
    if (!std::isfinite(coin.amount)) std::abort();
    const Json& drops = reply.contains("drops") ? reply["drops"] : reply;
    (void)itemDropLines(drops);
    (void)eventItemLines(drops);
    (void)countEventItems(drops);
    (void)creditFailureKey(jsonString(reply, "message"));
    (void)goldRainStartHeight(jsonString(reply, "drop_id"));
}

void actionReplies(const std::string& text, const Json& reply) {
    bool lenient = false;
    (void)skillConfirmSucceeded(reply, lenient);
    (void)skillConfirmUses(reply, 3);
    (void)skillConfirmCooldown(reply, 10);
    (void)readLaunchReply(reply);
    const TripleReply triple = readTripleReply(reply, 3);
    if (triple.keepArmed && triple.charges < 1) std::abort();
    HttpResponse response;
    response.status = 200;
    response.body = text;
    const SwitchReply change = readSwitchReply(response, 2);
    if (change.kind == SwitchReply::RetryLater && !(change.retryDelay > 0 && change.retryDelay < 11)) std::abort();
    const LoadedCombat combat = readLoaderCombat(text);
    for (const LoadedWeapon& w : combat.weapons)
        if (w.slot < 1 || w.slot > 9) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t way = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (way == 0) {
        frames(text);
        return 0;
    }
    const Json reply = jsonParse(text);
    if (way == 1) hudState(reply);
    else if (way == 2) killReply(reply);
    else actionReplies(text, reply);
    return 0;
}
