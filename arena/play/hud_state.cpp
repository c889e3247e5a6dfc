/*
 * Folds one HUD reply into the long-lived HudState and tells the caller what needs a follow-up.
 * Most scalar reads pass the current value as the fallback, so a missing field comes back as it
 * was, then goes through its range limit. Lists are rebuilt element by element through the reader
 * functions, which fill a fresh record and return whether to keep it. The order matters: SP and
 * the level table must be in place before the level is clamped, and the skill's old duration is
 * needed before the new one overwrites it.
 */
#include "arena/play/hud_state.h"

#include "app/server_text.h"
#include "arena/play/json_tolerant.h"
#include "arena/play/skill_rules.h"
#include "app/asset_path.h"
#include "arena/world/model_names.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>

namespace {

// Present: exists, not null, not an empty text.
bool present(const Json& obj, const char* key) {
    const Json* v = jsonMember(obj, key);
    return v && !v->is_null() && !(v->is_string() && v->get_ref<const std::string&>().empty());
}
// Weaker than present: an empty text counts as there, so such a field can overwrite the old value.
bool contains(const Json& obj, const char* key) { return jsonMember(obj, key) != nullptr; }
double n(const Json& obj, const char* key, double def) { return jsonDoubleOr(obj, key, def); }
// A text as the reply writes it: numbers in their JSON form (3.0 stays 3.0), so an id goes back as it came.
std::string text(const Json& obj, const char* key) { return arena::jsonString(obj, key, {}); }

// The resolver's result is stored, not the raw text, so a refused path ends up as an empty field;
// what is the label handed along with it.
std::string assetField(const Json& el, const char* key, const char* what) {
    return confineAssetPath(text(el, key), what, stripLeadingSlashes);
}

// Returns false and leaves the list alone when the member is missing or no array; an empty array
// does clear it. Refused elements do not count towards the cap, since the size is taken from the
// kept ones.
template <typename T, typename Read>
bool replaceList(const Json& reply, const char* key, std::vector<T>& list, Read read) {
    const Json* arr = jsonMember(reply, key);
    if (!arr || !arr->is_array()) return false;
    list.clear();
    for (const Json& el : *arr) {
        if (list.size() >= kMaxHudListEntries) break;
        T item;
        if (read(el, item)) list.push_back(std::move(item));
    }
    return true;
}

} // namespace

bool readBeltItem(const Json& el, BeltItem& out) {
    out = BeltItem{};
    const int32_t slot = toInt32(n(el, "slot", 0));
    const int64_t inv = jsonInt64(el, "inv_id");
    // Slot and inventory id fall to 0 when out of range, and the return below tests for that 0. A
    // slot of 11 therefore drops the item instead of moving it to another slot.
    out.slot = slot >= 1 && slot <= 10 ? slot : 0;
    out.inventoryId = inv > 0 ? inv : 0;
    out.name = shownText(text(el, "name"));
    out.type = text(el, "type");
    out.image = assetField(el, "image", "Gürtelbild");
    out.quantity = std::max(toInt32(n(el, "qty", 1)), 1);
    out.durability = toInt32(n(el, "durability", 100));
    // The other fields are filled even when this is false, so callers must go by the result and
    // not by out.
    return out.slot != 0 && out.inventoryId > 0;
}

bool readHudWeapon(const Json& el, HudWeapon& out) {
    out = HudWeapon{};
    out.inventoryId = toInt64(std::trunc(n(el, "inv_id", 0)));
    out.name = shownText(text(el, "name"));
    out.model = assetField(el, "model", "Waffenmodell");
    // Without a transform object the record keeps its own defaults; with one, each missing
    // coordinate gets the fallback given here, such as 0.08 for y and 1 for scale.
    const Json* t = jsonMember(el, "transform");
    if (t && t->is_object()) {
        out.bone = text(*t, "bone");
        out.x = jsonCoordOr(*t, "x", 0);
        out.y = jsonCoordOr(*t, "y", 0.08f);
        out.z = jsonCoordOr(*t, "z", 0.02f);
        out.rx = jsonCoordOr(*t, "rx", 0);
        out.ry = jsonCoordOr(*t, "ry", 0);
        out.rz = jsonCoordOr(*t, "rz", 0);
        out.scale = jsonCoordOr(*t, "scale", 1);
    }
    // A refused asset path reads as empty, so this also drops a weapon whose model lies outside
    // the allowed paths.
    return !out.model.empty();
}

bool readVendorOffer(const Json& el, VendorOffer& out) {
    out = VendorOffer{};
    out.offer = text(el, "offer");
    out.label = shownText(text(el, "label"));
    out.qtyLabel = shownText(text(el, "qty_label"));
    out.icon = assetField(el, "icon", "Händlersymbol");
    out.priceLabel = shownText(text(el, "price_label"));
    out.currency = text(el, "currency");
    out.coin = n(el, "coin", 0);
    out.coinCurrency = text(el, "coin_currency");
    return !out.offer.empty();
}

PlatinPiece readPlatinPiece(const Json& el) {
    return PlatinPiece{shownText(text(el, "name")), toInt32(n(el, "level", 1)), n(el, "bonus_pct", 0)};
}

HudApplied applyHudState(HudState& s, const Json& r) {
    HudApplied out;
    // 1-2: SP never falls here; a level 1 needs SP.
    applyHudSpAndLevel(r, s.currentSp, s.spKnown, s.level);
    // xp copies the SP kept above, not the reply's figure: a reply of 400 against a known 500 sets
    // xp to 500.
    if (present(r, "current_sp")) s.xp = s.currentSp;
    // 3-5: the level table.
    if (contains(r, "levels")) s.table.minSp = readSpLevelRows(*jsonMember(r, "levels"));
    s.table.maxLevel = toInt32(n(r, "max_level", s.table.maxLevel));
    // Needs both the table and a known SP; before the first SP value currentSp is just its initial
    // 0 and would say nothing about the level.
    if (!s.table.minSp.empty() && s.spKnown) s.level = clampSpLevel(s.table, s.currentSp, s.level);
    // 6-8: timers.
    s.exitDelaySeconds = std::max(n(r, "exit_delay_seconds", s.exitDelaySeconds), 1.0);
    s.killSilverBonusPct = std::clamp(n(r, "kill_silver_bonus_pct", s.killSilverBonusPct), 0.0, 100.0);
    s.holeOpenSeconds = std::clamp(n(r, "hole_open_sec", s.holeOpenSeconds), 5.0, 3600.0);
    // While the holes are still shut, the opening moves with the new delay but counts from the
    // original start. A timer started at 100 with 35 s is due at 135; a reply of 50 moves it to
    // 150. Once opened by either side, it stays put.
    if (!s.holesOpenedByServer && !s.holesOpenedByTimer && s.holeTimerStart > 0 && s.holeOpenAt > 0)
        s.holeOpenAt = s.holeTimerStart + s.holeOpenSeconds;
    // 9-12: switch cooldowns, throw ranges, the SP reward setting.
    s.switchCooldownCombat = jsonFlag(r, "premium") ? 15 : 25;
    s.switchCooldownSafe = 20;
    if (present(r, "range_brand_throw_m"))
        s.fireBombRange = static_cast<float>(std::clamp(n(r, "range_brand_throw_m", s.fireBombRange), 1.0, 100.0));
    applyPotionRanges(s.ranges, r);
    // Taken from the first reply that carries the field; later replies cannot undo a change made
    // since on this screen.
    if (!s.spRewardsSynced && contains(r, "sp_rewards_disabled")) {
        s.spRewardsDisabled = jsonFlag(r, "sp_rewards_disabled");
        s.spRewardsSynced = true;
    }
    // 13: alloy charges.
    s.alloyHitsMax = std::max(toInt32(n(r, "alloy_hits_max", s.alloyHitsMax)), 1);
    // 14-18: the ability.
    if (const Json* v = jsonMember(r, "skill_name"); v && v->is_string()) s.skillName = v->get<std::string>();
    // Fills the gap from the character, also when the reply sent an empty text; a name already
    // known is left alone.
    if (s.skillName.empty()) s.skillName = skillNameForCharacter(s.characterName);
    if (contains(r, "skill_icon")) s.skillIcon = assetField(r, "skill_icon", "Fähigkeitssymbol");
    if (present(r, "skill_uses_remaining"))
        setSkillUsesRemaining(s.uses, toInt32(n(r, "skill_uses_remaining", s.uses.left)), false);
    // A running ability is shifted by the change in duration rather than restarted: with 5 s left,
    // going from 21 to 42 gives 5 + 42 - 21 = 26 s. Going from 42 to 21 would give -16, so it is
    // held at 0. This has to happen before skillDuration is overwritten.
    if (present(r, "skill_duration")) {
        const double w = std::clamp(n(r, "skill_duration", s.skillDuration), 1.0, 3600.0);
        if (s.skillActive && std::fabs(w - s.skillDuration) > 0.01) s.skillActiveLeft = std::max(s.skillActiveLeft + w - s.skillDuration, 0.0);
        s.skillDuration = w;
    } else if (jsonFlag(r, "premium")) {
        s.skillDuration = 42;
    }
    if (present(r, "skill_cooldown")) s.skillCooldown = std::clamp(n(r, "skill_cooldown", s.skillCooldown), 1.0, 3600.0);
    // 19-20: dust and platinum.
    if (const Json* dust = jsonMember(r, "dust"); dust && dust->is_object()) {
        // Each kind falls back to its own stock, so a reply with only tin leaves poison and fire
        // alone.
        s.dustTin = toInt32(n(*dust, "tin", s.dustTin));
        s.dustPoison = toInt32(n(*dust, "poison", s.dustPoison));
        s.dustFire = toInt32(n(*dust, "fire", s.dustFire));
    }
    // Unlike dust, this object is read as a full snapshot: numbers missing inside it go to fixed
    // defaults, not to the previous state.
    if (const Json* p = jsonMember(r, "platin"); p && p->is_object()) {
        s.platinEquippedCount = toInt32(n(*p, "equipped_count", 0));
        s.platinSetActive = jsonFlag(*p, "set_active");
        s.platinEffectivePct = n(*p, "effective_pct", 0);
        s.platinSetBonusPct = n(*p, "set_bonus_pct", 5);
        s.platinPiecesSumPct = n(*p, "pieces_sum_pct", n(*p, "effective_pct_without_set", 0));
        s.platinPieces.clear();
        for (const Json& el : jsonArray(*p, "pieces"))
            if (el.is_object() && s.platinPieces.size() < kMaxHudListEntries) s.platinPieces.push_back(readPlatinPiece(el));
    }
    // 21-24: the lists.
    if (replaceList(r, "belt", s.belt, readBeltItem)) out.beltKept = static_cast<int32_t>(s.belt.size());
    replaceList(r, "weapons", s.hudWeapons, readHudWeapon);
    if (contains(r, "vendor_open")) s.vendorAvailable = jsonFlag(r, "vendor_open");
    replaceList(r, "vendor", s.vendorOffers, readVendorOffer);
    // 25-26: premium and the jackpot multiplier.
    if (contains(r, "premium")) s.isPremium = jsonFlag(r, "premium");
    if (contains(r, "jackpot_coin_mul")) {
        // Only 2 and 3 are accepted as multipliers; a 5 or a 0 counts as 1.
        const int32_t m = toInt32(n(r, "jackpot_coin_mul", 1));
        s.jackpotCoinMul = m == 2 || m == 3 ? m : 1;
    }
    // 27: the visit's tallies, once, for a fresh visit; they never fall.
    if (const Json* t = jsonMember(r, "session"); t && t->is_object() && !s.sessionTalliesApplied && !s.sessionTalliesAtEntry) {
        // Marked before the fields are read, so the tallies count as taken even when some are
        // missing.
        s.sessionTalliesApplied = true;
        VisitTallies& v = s.tallies;
        // What was counted locally before the reply is kept if higher: 3 kills here against 2 in
        // the reply stay 3. The inner max turns negative figures into 0.
        v.kills = std::max(v.kills, std::max(toInt32(n(*t, "kills", 0)), 0));
        v.crates = std::max(v.crates, std::max(toInt32(n(*t, "crates", 0)), 0));
        v.sp = std::max(v.sp, std::max(n(*t, "sp", 0), 0.0));
        v.gold = std::max(v.gold, std::max(n(*t, "gold", 0), 0.0));
        v.silver = std::max(v.silver, std::max(n(*t, "silver", 0), 0.0));
        v.jackpot = std::max(v.jackpot, std::max(n(*t, "jackpot", 0), 0.0));
        v.lastSilverLoot = std::max(v.lastSilverLoot, std::max(n(*t, "last_silver_loot", 0), 0.0));
    }
    // 28.
    out.firstReply = !s.hudStateReceived;
    // Must follow the line above, which reads the old flag; set earlier, firstReply would be false
    // even on the first call.
    s.hudStateReceived = true;
    return out;
}
