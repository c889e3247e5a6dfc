// The HUD state reply applied to the arena screen: its members are copied into the rule record,
// the reply applied there, and the record copied back, so the screen and the tests run one rule.
#include "arena/play/hud_state.h"
#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/app_context.h"
#include "arena/world/world_json.h"

namespace {

// A HUD reply is merged in three steps: the screen, session and config values are copied into one
// HudState, ::applyHudState changes that record, and the results are copied back. A value the rule
// may change therefore needs a line on both sides of the call. Lists that start empty in the
// record are taken over only when the reply carries them. Log line and weapon message come last,
// when the members hold the new state.
Json weaponElement(const HudWeapon& w) {
    // The world render reads the weapon items as JSON, by "id" or by name.
    return Json{{"id", w.inventoryId},
                {"inv_id", w.inventoryId},
                {"name", w.name},
                {"model", w.model},
                {"transform", {{"bone", w.bone}, {"x", w.x}, {"y", w.y}, {"z", w.z}, {"rx", w.rx}, {"ry", w.ry}, {"rz", w.rz}, {"scale", w.scale}}}};
}

} // namespace

void ArenaScreen::applyHudState(const Json& reply) {
    SessionState& session = app->session;
    SessionCounters& counters = session.sessionCounters;
    HudState s;
    // Fields not set below keep the defaults of HudState, so the rule would take those for the
    // current state. The hole timer start, the two opened flags, the character name, skillActive
    // and the carried session result are input only: they are not copied back after the call.
    s.currentSp = sp;
    s.spKnown = spKnown;
    s.level = session.level;
    s.xp = session.xp;
    s.table = SpLevelTable{spLevels, maxLevel};
    s.exitDelaySeconds = exitDelaySec;
    s.killSilverBonusPct = killSilverBonusPct;
    s.holeOpenSeconds = holeOpenSec;
    s.holeTimerStart = holeTimerStart;
    s.holeOpenAt = holesOpenAt;
    s.holesOpenedByServer = holeOpenedByServer;
    s.holesOpenedByTimer = holeOpenedByTimer;
    // protectionSec is the cooldown used in the combat zone and protectionSec2 the one used in the
    // safe zone, as in noteCombat.
    s.switchCooldownCombat = protectionSec;
    s.switchCooldownSafe = protectionSec2;
    // The fire bomb's range lives in the same array as the potions but is a field of its own in
    // the record; the write-back has to join them in the order fire bomb, sleep, blend, net.
    s.fireBombRange = throwRanges[0];
    s.ranges = PotionRanges{throwRanges[1], throwRanges[2], throwRanges[3]};
    s.spRewardsSynced = spRewardsKnown;
    s.spRewardsDisabled = app->config.sp_rewards_disabled;
    s.alloyHitsMax = alloyHitsMax;
    s.characterName = session.characterName;
    s.skillName = skillName;
    s.skillIcon = skillIcon;
    // Filled by position: left, synced, known. The write-back below names the fields, so a new
    // order in the struct would mix up the counters here only.
    s.uses = SkillUses{skillUsesRemaining, skillUsesFloor, skillUsesChanged};
    s.skillDuration = skillDurationSec;
    s.skillActive = skillActive;
    s.skillActiveLeft = skillActiveLeft;
    s.skillCooldown = skillCooldownSec;
    s.dustTin = dustTin;
    s.dustPoison = dustPoison;
    s.dustFire = dustFire;
    s.platinEquippedCount = platinEquippedCount;
    s.platinSetActive = platinSetActive;
    s.platinEffectivePct = platinEffectivePct;
    s.platinSetBonusPct = platinSetBonusPct;
    s.platinPiecesSumPct = platinPiecesSumPct;
    s.belt = belt;
    // Weapons are only written back when the reply carries them (the screen keeps them as JSON).
    s.vendorAvailable = vendorAvailable;
    s.vendorOffers = vendorOffers;
    s.isPremium = premium;
    s.jackpotCoinMul = jackpotCoinMul;
    s.sessionTalliesApplied = sessionTalliesApplied;
    s.sessionTalliesAtEntry = carriedSessionResult;
    // Also by position; the order has to match VisitTallies, or tallies would change places with
    // each reply.
    s.tallies = VisitTallies{counters.kills, counters.crates, counters.sp, counters.gold, counters.silver, counters.jackpot,
                             counters.lastSilverLoot};
    s.hudStateReceived = hudLoaded;

    const HudApplied r = ::applyHudState(s, reply);

    // The members are overwritten whether or not the reply named them; a value the rule did not
    // touch comes back as it went in.
    sp = s.currentSp;
    spKnown = s.spKnown;
    session.level = s.level;
    session.xp = s.xp;
    spLevels = s.table.minSp;
    maxLevel = s.table.maxLevel;
    exitDelaySec = s.exitDelaySeconds;
    killSilverBonusPct = s.killSilverBonusPct;
    holeOpenSec = s.holeOpenSeconds;
    holesOpenAt = s.holeOpenAt;
    protectionSec = s.switchCooldownCombat;
    protectionSec2 = s.switchCooldownSafe;
    throwRanges = {s.fireBombRange, s.ranges.sleep, s.ranges.blend, s.ranges.net};
    // The config takes the switch only on the reply that first makes it known; later replies leave
    // it alone. This line has to stand before spRewardsKnown is updated, or the change from
    // unknown to known could no longer be seen.
    if (s.spRewardsSynced && !spRewardsKnown) app->config.sp_rewards_disabled = s.spRewardsDisabled;
    spRewardsKnown = s.spRewardsSynced;
    alloyHitsMax = s.alloyHitsMax;
    skillName = s.skillName;
    skillIcon = s.skillIcon;
    skillUsesRemaining = s.uses.left;
    skillUsesFloor = s.uses.synced;
    skillUsesChanged = s.uses.known;
    skillDurationSec = s.skillDuration;
    skillActiveLeft = s.skillActiveLeft;
    skillCooldownSec = s.skillCooldown;
    dustTin = s.dustTin;
    dustPoison = s.dustPoison;
    dustFire = s.dustFire;
    platinEquippedCount = s.platinEquippedCount;
    platinSetActive = s.platinSetActive;
    platinEffectivePct = s.platinEffectivePct;
    platinSetBonusPct = s.platinSetBonusPct;
    platinPiecesSumPct = s.platinPiecesSumPct;
    // The record was not given the old pieces, so without this test a reply that lacks the set
    // would empty the list.
    if (jsonMember(reply, "platin") && jsonMember(reply, "platin")->is_object()) {
        platinPieces.clear();
        for (const PlatinPiece& p : s.platinPieces)
            platinPieces.push_back(Json{{"name", p.name}, {"level", p.level}, {"bonus_pct", p.bonusPct}});
    }
    belt = s.belt;
    // The same rule as for the pieces: a reply without weapons keeps the old ones, while an empty
    // array does clear them.
    if (const Json* w = jsonMember(reply, "weapons"); w && w->is_array()) {
        hudWeapons.clear();
        for (const HudWeapon& h : s.hudWeapons) hudWeapons.push_back(weaponElement(h));
    }
    vendorAvailable = s.vendorAvailable;
    vendorOffers = s.vendorOffers;
    premium = s.isPremium;
    jackpotCoinMul = s.jackpotCoinMul;
    // Kept between replies and handed back to the rule next time, together with the tallies it
    // refers to.
    sessionTalliesApplied = s.sessionTalliesApplied;
    counters.kills = s.tallies.kills;
    counters.crates = s.tallies.crates;
    counters.sp = s.tallies.sp;
    counters.gold = s.tallies.gold;
    counters.silver = s.tallies.silver;
    counters.jackpot = s.tallies.jackpot;
    counters.lastSilverLoot = s.tallies.lastSilverLoot;
    hudLoaded = s.hudStateReceived;
    // A negative count logs nothing; a belt with 0 items is still logged.
    if (r.beltKept >= 0) logInfo("Gürtel geladen: " + std::to_string(r.beltKept) + " Items");
    // Runs after the copying, because sendWeaponVisual is a method of the screen and works from
    // its members, not from the record.
    if (r.firstReply) sendWeaponVisual();
}
