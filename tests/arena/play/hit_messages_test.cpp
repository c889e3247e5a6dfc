// The hit reports: every field and its JSON kind.
#include "arena/play/hit_messages.h"

#include <gtest/gtest.h>

namespace {

// Kinds are checked apart from values because Json compares numbers by value: 0 equals 0.0, and an
// equality check would not notice a field that changed from float to integer.
enum class Kind { Int, Float, Bool, Text, Null };

// Fields not listed are ignored, so absence needs a check of its own. The presence check comes
// first because reading a missing key of a const Json is undefined; when it fails, only this
// helper returns and the calling test goes on.
void expectKinds(const Json& m, const std::vector<std::pair<const char*, Kind>>& fields) {
    for (const auto& [key, kind] : fields) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(m.contains(key)) << m.dump();
        const Json& v = m[key];
        switch (kind) {
        case Kind::Int: EXPECT_TRUE(v.is_number_integer()) << v.dump(); break;
        case Kind::Float: EXPECT_TRUE(v.is_number_float()) << v.dump(); break;
        case Kind::Bool: EXPECT_TRUE(v.is_boolean()) << v.dump(); break;
        case Kind::Text: EXPECT_TRUE(v.is_string()) << v.dump(); break;
        case Kind::Null: EXPECT_TRUE(v.is_null()) << v.dump(); break;
        }
    }
}

// A melee hit without impact point or volley. Its dust is set but no alloy hits are left, so the
// dust goes out as null; tests change single fields from here.
HitReport melee() {
    HitReport r;
    r.arenaId = 7;
    r.staticBaseDamage = 10;
    r.activeWeaponDamage = -3; // negative figures go out as 0.0
    r.critChancePct = 12;
    r.weaponSlot = 2;
    r.weaponDurability = 55;
    r.ownMaxHp = 480.9;
    r.alloyHitsLeftBefore = 0;
    r.dust = "fire";
    r.skillAttackMult = 2;
    r.x = 1.5f;
    r.z = -2.0f;
    return r;
}

// Fields common to hits on players, enemies and crates. The Null for dust fits only the unchanged
// melee report; where hits are left it is text, so that test takes just the keys from this table.
const std::vector<std::pair<const char*, Kind>> kCombatKinds = {
    {"static_base_damage", Kind::Float}, {"active_weapon_damage", Kind::Float}, {"player_max_hp", Kind::Int},
    {"max", Kind::Int},                  {"league_id", Kind::Int},              {"crit_chance_pct", Kind::Float},
    {"weapon_slot", Kind::Int},          {"alloy_hits_left_before", Kind::Int}, {"dust", Kind::Null},
    {"skill_name", Kind::Text},          {"skill_active", Kind::Bool},          {"skill_attack_mult", Kind::Float},
    {"x", Kind::Float},                  {"z", Kind::Float}};

} // namespace

TEST(HitMessages, PvpHitCarriesEveryField) {
    const Json m = pvpHitMessage(melee(), 42, 1500);
    expectKinds(m, kCombatKinds);
    expectKinds(m, {{"t", Kind::Text}, {"target", Kind::Int}, {"dmg", Kind::Int}, {"durability", Kind::Int},
                    {"spear", Kind::Bool}, {"hit_x", Kind::Null}, {"hit_z", Kind::Null}});
    EXPECT_EQ(m["t"], "pvp_hit");
    EXPECT_EQ(m["target"], 42);
    EXPECT_EQ(m["dmg"], 1500);
    EXPECT_EQ(m["durability"], 55);
    // 480.9 is cut to 480, not rounded to 481, and both health fields carry the same number.
    EXPECT_EQ(m["player_max_hp"], 480);
    EXPECT_EQ(m["max"], 480);
    EXPECT_EQ(m["active_weapon_damage"], 0.0);
    EXPECT_EQ(m["league_id"], 7);
    // These belong to volleys and enemy hits. They are left out here, not sent as null like hit_x.
    EXPECT_FALSE(m.contains("triple"));
    EXPECT_FALSE(m.contains("enemy_scale_source"));
}

TEST(HitMessages, EnemyAndCrateHitsShareTheCombatFields) {
    HitReport r = melee();
    // With hits left, the same dust now goes out as its name.
    r.alloyHitsLeftBefore = 4;
    const Json e = enemyHitMessage(r, 9, 3000);
    expectKinds(e, {{"t", Kind::Text}, {"arena", Kind::Int}, {"enemy_id", Kind::Int}, {"dmg", Kind::Int},
                    {"durability", Kind::Int}, {"spear", Kind::Bool}, {"enemy_scale_source", Kind::Text},
                    {"enemy_scale_hp_pct", Kind::Int}, {"enemy_scale_damage_pct", Kind::Int}, {"dust", Kind::Text}});
    EXPECT_EQ(e["dust"], "fire");
    // The scale fields are sent even when the report sets none: empty text and 0.
    EXPECT_EQ(e["enemy_scale_source"], "");
    EXPECT_EQ(e["enemy_scale_hp_pct"], 0);
    EXPECT_FALSE(e.contains("hit_x")) << "a melee hit has no impact point";

    const Json c = crateHitMessage(r, 4);
    expectKinds(c, {{"t", Kind::Text}, {"arena", Kind::Int}, {"crate_id", Kind::Int}, {"weapon_slot", Kind::Int},
                    {"spear", Kind::Bool}, {"kampfbeil", Kind::Bool}, {"enemy_scale_hp_pct", Kind::Int}});
    EXPECT_EQ(c["kampfbeil"], false);
    // A crate hit names no damage or durability but still carries all the combat fields.
    EXPECT_FALSE(c.contains("dmg"));
    EXPECT_FALSE(c.contains("durability"));
    for (const auto& [key, kind] : kCombatKinds) {
        EXPECT_TRUE(e.contains(key)) << key;
        EXPECT_TRUE(c.contains(key)) << key;
    }
}

TEST(HitMessages, ThrownAndVolleyHits) {
    HitReport r = melee();
    r.thrown = true;
    r.hasImpact = true;
    r.hitX = 3;
    r.hitZ = 4;
    // A volley needs both the place and the id; triple, volley_id and volley_hit then appear
    // together.
    r.volleyHit = 2;
    r.volleyId = "81234";
    const Json e = enemyHitMessage(r, 9, 10);
    expectKinds(e, {{"hit_x", Kind::Float}, {"hit_z", Kind::Float}, {"triple", Kind::Bool}, {"volley_id", Kind::Text},
                    {"volley_hit", Kind::Int}});
    EXPECT_EQ(e["spear"], true);
    EXPECT_EQ(e["volley_hit"], 2);
    const Json p = pvpHitMessage(r, 5, 10);
    EXPECT_EQ(p["hit_x"], 3.0);
    EXPECT_EQ(p["triple"], true);
    EXPECT_EQ(crateHitMessage(r, 1)["volley_id"], "81234");

    r.volleyId.clear(); // a place without an id is no volley
    EXPECT_FALSE(isVolleyHit(r));
    EXPECT_FALSE(pvpHitMessage(r, 5, 10).contains("triple"));
    // hitX still holds 3, so the flag alone decides whether the point is sent.
    r.hasImpact = false;
    EXPECT_TRUE(pvpHitMessage(r, 5, 10)["hit_x"].is_null());
}

TEST(HitMessages, ObjectChipAndFlameTicks) {
    const Json chip = objectChipMessage(7, 1, 2, 1.1f, 2.5f, 2, 0.5);
    expectKinds(chip, {{"arena", Kind::Int}, {"x", Kind::Float}, {"z", Kind::Float}, {"scale", Kind::Float},
                       {"y", Kind::Float}, {"count", Kind::Int}, {"amount", Kind::Float}});
    EXPECT_EQ(chip["t"], "object_chip");
    EXPECT_EQ(chip["amount"], 0.5);

    const Json fe = flameEnemyHitMessage(7, 3, 1, 2, 0.5);
    // The whole object is compared, so an extra field would fail too. The maximum health of 0.5
    // goes out as 0.
    EXPECT_EQ(fe, Json::parse(R"({"t":"enemy_hit","arena":7,"enemy_id":3,"dmg":1,"source":"flame","spear":false,
                                  "x":1.0,"z":2.0,"player_max_hp":0,"max":0})"));
    const Json fp = flamePvpHitMessage(8, 1, 2, 300);
    EXPECT_EQ(fp["source"], "flame");
    EXPECT_EQ(fp["dmg"], 1);
    EXPECT_EQ(fp["max"], 300);
    EXPECT_FALSE(fp.contains("arena"));
}

TEST(HitMessages, SentSkillNameAndMaxHp) {
    // The first flag lets the own ability through, the second the picked one. The picked name wins
    // when both are set, but an empty pick falls back to the own name.
    EXPECT_EQ(sentSkillName(false, false, "Pick", "Own"), "");
    EXPECT_EQ(sentSkillName(true, false, "Pick", "Own"), "Own");
    EXPECT_EQ(sentSkillName(true, true, "Pick", "Own"), "Pick");
    EXPECT_EQ(sentSkillName(false, true, "", "Own"), "Own");
    // Only values above 1 count and lose their fraction; 1.0 and less give 0. 1e30 does not fit
    // the integer, where a plain cast would be undefined, so it is held at the maximum.
    EXPECT_EQ(sentMaxHp(1.0), 0);
    EXPECT_EQ(sentMaxHp(1.5), 1);
    EXPECT_EQ(sentMaxHp(-4), 0);
    EXPECT_EQ(sentMaxHp(1e30), INT64_MAX);
}
