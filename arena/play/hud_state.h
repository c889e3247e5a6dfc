#pragma once
// The HUD state reply (client/arena_hud.php) applied to the arena's equipment and rules, in one
// fixed order: SP and level with the level table, the arena's timers, the ability, dust, the
// platinum bonus, the belt, the weapon items, the vendor, premium flags and the visit tallies.
// An absent field leaves the value alone; lists are replaced only by arrays.
#include "app/json_read.h"
#include "arena/play/hud_records.h"
#include "arena/play/sp_levels.h"
#include "arena/play/status_effects.h"
#include "arena/session/arena_records.h"

#include <cstdint>
#include <string>
#include <vector>

// Entries kept per list from one reply (the belt has ten slots; weapons and offers a handful).
constexpr size_t kMaxHudListEntries = 64;

struct VisitTallies {
    int32_t kills = 0, crates = 0;
    double sp = 0, gold = 0, silver = 0, jackpot = 0, lastSilverLoot = 0;
};

struct HudState {
    // SP and level
    double currentSp = 0;
    bool spKnown = false;
    int32_t level = 1;
    double xp = -1;
    SpLevelTable table;
    // the arena's timers and rules
    double exitDelaySeconds = 10;
    double killSilverBonusPct = 0.9;
    double holeOpenSeconds = 35;
    double holeTimerStart = 0, holeOpenAt = 0;
    bool holesOpenedByServer = false, holesOpenedByTimer = false;
    double switchCooldownCombat = 25, switchCooldownSafe = 20;
    float fireBombRange = 25;
    PotionRanges ranges;
    bool spRewardsSynced = false;
    bool spRewardsDisabled = false; // the setting, written once per screen
    int32_t alloyHitsMax = 12;
    // the ability
    std::string characterName;
    std::string skillName, skillIcon;
    SkillUses uses;
    double skillDuration = 21;
    bool skillActive = false;
    double skillActiveLeft = 0;
    double skillCooldown = 60;
    // stock, bonus and lists
    int32_t dustTin = 0, dustPoison = 0, dustFire = 0;
    int32_t platinEquippedCount = 0;
    bool platinSetActive = false;
    double platinEffectivePct = 0, platinSetBonusPct = 5, platinPiecesSumPct = 0;
    std::vector<PlatinPiece> platinPieces;
    std::vector<BeltItem> belt;
    std::vector<HudWeapon> hudWeapons;
    bool vendorAvailable = true;
    std::vector<VendorOffer> vendorOffers;
    bool isPremium = false;
    int32_t jackpotCoinMul = 1;
    // the visit's tallies, taken once for a fresh visit
    bool sessionTalliesApplied = false;
    bool sessionTalliesAtEntry = false;
    VisitTallies tallies;
    bool hudStateReceived = false;
};

struct HudApplied {
    bool firstReply = false;  // send the weapon visual
    int32_t beltKept = -1;    // the belt was replaced with this many items (-1: not in the reply)
};

HudApplied applyHudState(HudState& s, const Json& reply);

// One list element each; false when it is not kept (slot outside 1..10 or no inventory id; no
// model; no offer id). Asset paths pass the confined resolver: a refused one reads as empty.
bool readBeltItem(const Json& el, BeltItem& out);
bool readHudWeapon(const Json& el, HudWeapon& out);
bool readVendorOffer(const Json& el, VendorOffer& out);
PlatinPiece readPlatinPiece(const Json& el);
