// Weapons: the loader reply, the switch answer and its retry, the spear test and the weapon fields.
#include "arena/play/weapon_rules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Runs with a comma-decimal locale when the system has one: the readers must not follow it.
struct CommaLocale {
    // Passing a null pointer only asks for the current locale. The answer points to storage that a
    // later setlocale may overwrite, so it is copied into a string before the constructor body
    // changes anything.
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    CommaLocale() {
        // setlocale returns null and changes nothing for a name the system lacks, so the loop
        // stops at the first one installed. With none installed the tests still run, only under
        // the locale already set.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name)) break;
    }
    // The locale belongs to the whole process; without this the comma would carry over into later
    // tests.
    ~CommaLocale() { std::setlocale(LC_NUMERIC, previous.c_str()); }
};

HttpResponse reply(const std::string& body, long status = 200) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

} // namespace

// The match is case-sensitive: "speer" counts and "Speer" does not, so a display name has to be
// lowered before it is asked about.
TEST(WeaponRules, SpearNames) {
    const struct {
        const char* text;
        bool spear;
    } cases[] = {{"speer", true}, {"wurfspeer", true}, {"lanze", true}, {"cornu", true}, {"Speer", false}, {"schwert", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(isSpearName(c.text), c.spear) << c.text;
}

// Text is read up to where the number ends, with leading blanks skipped: " 1.5abc" gives 1.5. A
// boolean, null, an array, a missing key and text without a number all give 0. So do "inf" and the
// overflowing "1e999", which keeps infinities out of the damage sums. A reader that followed the
// comma locale would stop at the point and turn 1.5 into 1.
TEST(WeaponRules, DecimalReadingIgnoresTheLocale) {
    CommaLocale comma;
    const Json doc = Json::parse(R"({"a": 2.5, "b": " 1.5abc", "c": "abc", "d": true, "e": null, "f": "0x10",
                                     "g": "inf", "h": "1e999", "i": "-3.25", "j": [1]})");
    const struct {
        const char* key;
        double value;
    } cases[] = {{"a", 2.5}, {"b", 1.5}, {"c", 0}, {"d", 0}, {"e", 0}, {"f", 0}, {"g", 0}, {"h", 0}, {"i", -3.25}, {"j", 0}, {"zz", 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(jsonDouble(doc, c.key), c.value) << c.key;
}

// A usable number after "in" gets 0.08 added: 0.7 gives 0.78 and 10 gives 10.08. A missing number,
// one as small as 0.01 and one as large as 20 all end at 0.48, so 20 is not cut down to the limit.
// When the message holds two numbers the first one counts.
TEST(WeaponRules, RetryDelayAfterAThrow) {
    CommaLocale comma;
    const struct {
        const char* message;
        double delay;
    } cases[] = {{"Nach dem Wurf kannst du in 0.7 Sekunden wechseln", 0.78},
                 {"Nach dem Wurf: wechseln in abc", 0.48},
                 {"Nach dem Wurf", 0.48},
                 {"Nach dem Wurf in 20", 0.48},
                 {"Nach dem Wurf in 0.01", 0.48},
                 {"Nach dem Wurf in 10", 10.08},
                 {"Nach dem Wurf in 2 s, in 5", 2.08}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(switchRetryDelay(c.message), c.delay) << c.message;
}

TEST(WeaponRules, SwitchAnswers) {
    HttpResponse failed;
    failed.error = "connection refused";
    const struct {
        const char* name;
        HttpResponse response;
        // The same throw message gives RetryLater with 1 retry left and Refused with 0, so a
        // caller that counts this down ends its retries. The notice stays empty while a retry is
        // still to come and carries the server's text once none is left.
        int32_t retriesLeft;
        SwitchReply::Kind kind;
        const char* notice;
    } cases[] = {
        {"confirmed", reply(R"({"success": true, "durability": 80})"), 6, SwitchReply::Confirmed, ""},
        {"confirmed as 1", reply(R"({"success": 1})"), 6, SwitchReply::Confirmed, ""},
        {"refused with text", reply(R"({"success": false, "message": "Waffe kaputt %s"})"), 6, SwitchReply::Refused, "Waffe kaputt %s"},
        {"throw, retry", reply(R"({"success": 0, "message": "Nach dem Wurf in 0.7"})"), 1, SwitchReply::RetryLater, ""},
        {"throw, retries spent", reply(R"({"success": 0, "message": "Nach dem Wurf in 0.7"})"), 0, SwitchReply::Refused,
         "Nach dem Wurf in 0.7"},
        {"not JSON", reply("<html>502</html>", 502), 6, SwitchReply::Refused, ""},
        {"transport failure", failed, 6, SwitchReply::Refused, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SwitchReply r = readSwitchReply(c.response, c.retriesLeft);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.notice, c.notice);
    }
    // Numbers may arrive as text or as JSON numbers. Durability is cut to a whole number, not
    // rounded: 77.9 becomes 77.
    const SwitchReply full = readSwitchReply(reply(R"({"success": true, "static_base_damage": "12.5",
                                                        "active_weapon_damage": 40, "durability": 77.9})"), 6);
    EXPECT_EQ(full.staticBaseDamage, 12.5);
    EXPECT_EQ(full.activeWeaponDamage, 40.0);
    EXPECT_EQ(full.durability, 77);
    // An absent durability stays unset, so the caller can tell "not mentioned" from a weapon at 0.
    EXPECT_FALSE(readSwitchReply(reply(R"({"success": true})"), 6).durability.has_value());
    // A reply without a success key counts as not successful, so the throw message still leads to
    // a retry.
    EXPECT_DOUBLE_EQ(readSwitchReply(reply(R"({"message": "Nach dem Wurf in 0.7"})"), 6).retryDelay, 0.78);
    // Both sides are parsed, so the order of keys in the body does not matter.
    EXPECT_EQ(Json::parse(switchWeaponBody(501)), Json::parse(R"({"action":"switch_weapon","inventory_id":501})"));
}

TEST(WeaponRules, LoaderReply) {
    // Slot 2 is in hand and two weapons share it. The durability of the first, 12, wins over both
    // the 64 in the combat block and the 3 of the later weapon. Numbers are again mixed with
    // numeric text.
    const LoadedCombat c = readLoaderCombat(R"({
        "glb": {"idle": "a.glb", "attack": "atk.glb"},
        "combat": {"static_base_damage": "12", "active_weapon_damage": 30, "active_weapon_slot": 2,
                   "weapon_durability": 64, "crit_chance_pct": 5},
        "weapons": [{"slot": 1, "inv_id": "501", "name": "Gladius", "dmg": 30, "durability": 90},
                    {"slot": 2, "inv_id": 502, "name": "Speer", "durability": 12},
                    {"slot": 2, "inv_id": 503, "name": "Lanze", "durability": 3},
                    {"slot": 10, "inv_id": 504, "name": "Zu viel"}],
        "protection": {"max": "200", "cur": 250}})");
    ASSERT_TRUE(c.valid);
    EXPECT_EQ(c.glbAttack, "atk.glb");
    EXPECT_EQ(c.glbWalk, "");
    EXPECT_DOUBLE_EQ(c.staticBaseDamage, 12);
    EXPECT_EQ(c.activeWeaponSlot, 2);
    // ASSERT rather than EXPECT, because the lines below index into the list.
    ASSERT_EQ(c.weapons.size(), 3u) << "slot 10 is not kept";
    EXPECT_EQ(c.weapons[0].inventoryId, 501);
    // The weapon carries no level in the reply, so it gets 1.
    EXPECT_EQ(c.weapons[1].level, 1);
    EXPECT_EQ(c.weaponDurability, 12) << "the first weapon of the slot in hand";
    EXPECT_DOUBLE_EQ(c.protectionMax, 200);
    // The current protection is capped at the maximum: 250 of 200 becomes 200.
    EXPECT_DOUBLE_EQ(c.protectionCur, 200);

    // An entry marked active sets the slot in hand, even slot 10, whose weapon is not kept. An
    // active entry without a slot leaves the combat block's 4 in place. Durability falls back from
    // the weapon to the combat block and then to 100. A weapons value that is not an array is
    // ignored, leaving slot 1.
    const struct {
        const char* body;
        int32_t slot, durability;
    } active[] = {
        {R"({"combat": {"weapon_durability": 40}, "weapons": [{"slot": 0, "active": 1}]})", 0, 40},
        {R"({"combat": {"weapon_durability": 40}, "weapons": [{"slot": 10, "active": true}]})", 10, 40},
        {R"({"weapons": [{"slot": 3, "inv_id": 9, "durability": 5, "active": 1}]})", 3, 5},
        {R"({"combat": {"active_weapon_slot": 4}, "weapons": [{"active": 1}]})", 4, 100},
        {R"({"weapons": "none"})", 1, 100},
    };
    for (const auto& a : active) {
        const LoadedCombat r = readLoaderCombat(a.body);
        EXPECT_EQ(r.activeWeaponSlot, a.slot) << a.body;
        EXPECT_EQ(r.weaponDurability, a.durability) << a.body;
    }
    EXPECT_FALSE(readLoaderCombat("not json").valid);
    // An array is valid JSON, but the reply must be an object.
    EXPECT_FALSE(readLoaderCombat("[]").valid);
}

TEST(WeaponRules, WeaponFieldsForOtherPlayers) {
    WeaponDisplay axe;
    axe.name = "Axt";
    axe.model = "assets/models/1Axt.GLB";
    axe.x = 0.1f;
    axe.y = 0.08f;
    axe.scale = 0.5f;
    axe.bone = "hand";
    // Starts as JSON null; the first field written turns it into an object.
    Json m;
    writeWeaponFields(m, &axe, 3, 2, "tin");
    EXPECT_EQ(m["hasWeapon"], true);
    EXPECT_FLOAT_EQ(m["weapon_transform"]["scale"].get<float>(), 20);
    EXPECT_FLOAT_EQ(m["weapon_transform"]["y"].get<float>(), 0.33f);
    EXPECT_FLOAT_EQ(m["weapon_transform"]["x"].get<float>(), 0.12f);
    EXPECT_EQ(m["weapon_transform"]["bone"], "hand");
    EXPECT_EQ(m["special_weapon"], "assets/models/1Axt.GLB");
    EXPECT_EQ(m["weapon_slot"], 3);
    EXPECT_FLOAT_EQ(m["scale"].get<float>(), 20);
    EXPECT_EQ(m["dust"], "tin");

    WeaponDisplay spear;
    spear.model = "speer.glb";
    spear.scale = 2;
    // Assigning a fresh object drops the axe's fields, so the missing bone below is the work of
    // this call. The 0 in place of the axe's 2 makes dust null although "tin" is passed again.
    writeWeaponFields(m = Json::object(), &spear, 1, 0, "tin");
    EXPECT_FLOAT_EQ(m["weapon_scale"].get<float>(), 7);
    EXPECT_FLOAT_EQ(m["weapon_transform"]["z"].get<float>(), 0.35f);
    EXPECT_FALSE(m["weapon_transform"].contains("bone"));
    EXPECT_TRUE(m["dust"].is_null());

    Json none = Json::object();
    writeWeaponFields(none, nullptr, 1, 0, "");
    // Comparing the whole object proves that no other field is written when there is no weapon.
    EXPECT_EQ(none, Json::parse(R"({"hasWeapon": false})"));
}
