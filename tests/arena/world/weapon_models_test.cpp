/*
 * Pins down the lookups that turn names, paths and ids into models, weapons and sizes. The
 * functions are called directly and mostly checked from tables of input and expected answer, so a
 * new spelling is one more row. Matching has to cope with mixed case, backslashes, umlauts and
 * gold prefixes, and yet not take a longer word for a shorter one. The enemy weapon pick is the
 * one hashed choice: it turns an id into a table index that has to be the same on each client.
 */
#include "arena/world/level_data.h"
#include "arena/world/weapon_models.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using List = std::vector<std::string>;

TEST(WeaponModels, EnemyWeaponPick) {
    ArenaEnemyDef spear;
    spear.weaponModel = "Speer des Mars";
    ArenaEnemyDef gladius;
    gladius.weaponModel = "Gladius";
    ArenaEnemyDef axe;
    axe.weaponModel = "Gold.Kampfbeil";
    ArenaEnemyDef pig;
    pig.type = "Pig";
    ArenaEnemyDef bare;
    bare.weaponModel = "Gold.Kampfbeil";
    bare.noWeaponModel = true;

    // The expected weapon is computed with the same picker and not written out, so these cases
    // test when the table is used and not what stands at that index. A spear, a Gladius or no
    // definition falls back to it.
    const std::string table7 = kEnemyWeaponTable[pickEnemyWeaponIndex(7, 22)];
    struct Case {
        int id;
        const ArenaEnemyDef* def;
        const char* path;
        const char* name;
        std::string weapon;
    } cases[] = {
        {7, &spear, "assets/models/orc", "", table7},
        {7, &gladius, "assets/models/orc", "", table7},
        {7, nullptr, "assets/models/orc", "", table7},
        {7, &axe, "assets/models/orc", "", "Gold.Kampfbeil"},
        {7, &axe, "assets/models/Schwein/idle.glb", "", ""},
        {7, &axe, "assets/models/orc", "Wildschwein", ""},
        {7, &pig, "assets/models/orc", "", ""},
        {7, &bare, "assets/models/orc", "", ""},
        {7, &axe, "assets/models/bear_brown/idle.glb", "", ""},
        {7, &axe, "assets/models/polarbear/idle.glb", "", "Gold.Kampfbeil"},
    };
    // The axe is kept for an orc, but an animal goes unarmed whether the path, the name or the
    // type gives it away. Here bear_brown counts as a bear and polarbear does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.name);
        EXPECT_EQ(weaponModelFor(c.id, c.def, c.path, c.name), c.weapon);
    }
}

TEST(WeaponModels, WeaponIndexIsFnv1aOfTheId) {
    // FNV-1a of "ewm-0", worked by hand: every client must agree on it.
    uint32_t h = 2166136261u;
    // The characters are unsigned so that a byte above 127 could not be sign-extended into the
    // hash, and the 32-bit product wraps by design.
    for (unsigned char c : std::string("ewm-0")) h = (h ^ c) * 16777619u;
    EXPECT_EQ(pickEnemyWeaponIndex(0, 22), h % 22);
    // A table size of 0 gives index 0, where a plain remainder would divide by zero.
    EXPECT_EQ(pickEnemyWeaponIndex(5, 0), 0u);
    EXPECT_EQ(pickEnemyWeaponIndex(-3, 1000), pickEnemyWeaponIndex(-3, 1000));
    // A range of 2^31 keeps nearly the whole hash, so ids -3 and 3 would hardly meet by chance;
    // equal results would mean that the sign was lost.
    EXPECT_NE(pickEnemyWeaponIndex(-3, 1u << 31), pickEnemyWeaponIndex(3, 1u << 31));
    std::set<unsigned> seen;
    for (int id = 1; id <= 200; ++id) seen.insert(pickEnemyWeaponIndex(id, 22));
    EXPECT_GT(seen.size(), 15u); // spread over the table, not a constant
}

TEST(WeaponModels, UnarmedAnimalsAndSpears) {
    struct Case {
        const char* path;
        bool unarmed;
    } cases[] = {
        {"assets/models/bear/idle.glb", true},   {"lionm_run.glb", true},         {"assets\\models\\Elefant", true},
        {"assets/models/teddybear/x.glb", false}, {"assets/models/bears/x", false}, {"a/preafox_walk.glb", true},
        {"a/praefox", true},                      {"", false},
    };
    // The animal name must fill a path part or be followed by an underscore: "bear/" and
    // "lionm_run" match, "teddybear" and "bears" do not. Backslashes and capitals are accepted,
    // and so are both spellings of praefox.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isUnarmedAnimalPath(c.path), c.unarmed);
    }
    EXPECT_TRUE(isSpearClassWeapon("Speer des Mars"));
    EXPECT_TRUE(isSpearClassWeapon("Lanze"));
    // One lance is excepted from the spear class by its full name; WeaponFiles expects the silver
    // gladius model for it too, not the lance model.
    EXPECT_FALSE(isSpearClassWeapon("Lanze des Tonat"));
    EXPECT_TRUE(isSpearClassWeapon("Gold. Cornu"));
    EXPECT_FALSE(isSpearClassWeapon("Gladius"));
}

TEST(WeaponModels, WeaponFiles) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"Gold. Wut-Hammer", "assets/models/wuthammerg.glb"},
        {"Wuthammer", "assets/models/wuthammer.glb"},
        {"Platin Bastardpr\xC3\xBCgel", "assets/models/bastardg.glb"},
        {"Bastardpr\xC3\xBCgel", "assets/models/bastardpr\xC3\xBCgelsilber.glb"},
        {"Kriegs-Gladius", "assets/models/goldgladius.glb"},
        {"Gladius", "assets/models/silbergladius.glb"},
        {"Axt", "assets/models/silbergladius.glb"},
        {"Lanze des Tonat", "assets/models/silbergladius.glb"},
        {"Lanze", "assets/models/lanze.glb"},
        {"", "assets/models/silbergladius.glb"},
        {"Gold.Halbmond-Axt", "assets/models/halbmondgold.glb"},
        {"Drachent\xC3\xB6ter", "assets/models/drachentoeter.glb"},
        {"Todesklaue", "assets/models/todesklaues.glb"},
        {"Gold. Todeskralle", "assets/models/todeskralle.glb"},
        {"Knochenbrecher", "assets/models/knochenbrecher.glb"},
        {"Gold.Barbarenschwert", "assets/models/barbarenschwertgold.glb"},
        {"Falcata", "assets/models/falcataklinge.glb"},
        {"Cornu", "assets/models/cornu.glb"},
        {"Gold.Kampfbeil", "assets/models/kampfbeilg.glb"},
        {"Blutkeule", "assets/models/blutkeule.glb"},
    };
    // Unknown names such as "Axt" and the empty name fall back to the silver gladius, so a caller
    // always has a file for these. A gold prefix usually picks another file than the plain name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveWeaponModel(c.name), c.file);
    }
}

TEST(WeaponModels, Aliases) {
    // The list starts with the name exactly as given, followed by the spellings of its group,
    // which is found in any case.
    EXPECT_EQ(weaponAliases("GOLD.HALBMOND-AXT"),
              (List{"GOLD.HALBMOND-AXT", "Halbmond-Axt", "Gold.Halbmond-Axt", "Gold. Halbmond-Axt", "Halbmondaxt"}));
    EXPECT_EQ(weaponAliases("Speer"), List{"Speer"});
    EXPECT_EQ(weaponAliases(""), List{});
    // The given name is not removed from its group, so "Gladius" stands twice; code that uses the
    // list must bear duplicates.
    EXPECT_EQ(weaponAliases("Gladius"), (List{"Gladius", "Gladius", "Kriegs-Gladius", "Kurzschwert"}));
    EXPECT_EQ(weaponAliases("Bastardpruegel").size(), 6u);
}

TEST(WeaponModels, AttachCharacterKeys) {
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"Assets\\Models\\Priscus_Tier2\\x.glb", "priscus_tier2"},
        {"assets/models/versus", "versus"},
        {"orc.glb", ""},
        {"assets/models/versus_tier3/versus_idle.glb", "versus_tier3"},
        {"assets/models/magnus.glb", "magnus"},
        {"assets/models/loewe/idle.glb", "loewe"},
        {"assets/models/orc.glb", ""},
        {"assets/models/Magnus_Body2/a_walk.glb", "magnus_body2"},
        {"assets/models/neu/neu_idle.glb", "neu"},
    };
    // The folder below models gives the key, in lower case. For a file directly in models it
    // depends on the name: magnus.glb gives "magnus", while orc.glb gives an empty key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(attachModelKey(c.path), c.key);
    }
}

TEST(WeaponModels, PropClasses) {
    struct Case {
        const char* name;
        int cls;
    } cases[] = {
        {"Holzkiste", 0}, {"Steinkreuz", 2}, {"Tannenbaum", 1}, {"Statue", 3},  {"", 0},
        {"Mauer.glb", 0}, {"LochZu.png", 0}, {"Palme", 1},      {"Crucifix", 2}, {"treasure_chest", 0},
    };
    // Class 0 is both the crate class and the answer for names that match nothing, the empty name
    // included, so 0 does not prove that a crate was recognised.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(propClassCrateCross(c.name), c.cls);
    }
}

TEST(WeaponModels, CrateModels) {
    CrateModel odd = crateModelFor(3, false, "", 0.72f, 45);
    EXPECT_EQ(odd.path, "assets/models/kiste2.glb");
    EXPECT_TRUE(odd.variant2);
    EXPECT_FALSE(odd.pumpkin);
    EXPECT_FLOAT_EQ(odd.scale, 0.72f);
    EXPECT_FLOAT_EQ(odd.yawDeg, 45);
    EXPECT_FLOAT_EQ(odd.height, 0.75f * 0.72f);

    // In C++ -3 % 2 is -1, so a test for a remainder of 1 would miss negative odd ids.
    EXPECT_EQ(crateModelFor(-3, false, "", 1, 0).path, "assets/models/kiste2.glb");

    // Pumpkins do not take scale and yaw as passed: 0.5 becomes 24 and 45 becomes 21 here, while
    // the plain crate above keeps both.
    CrateModel pumpkin = crateModelFor(4, true, "", 0.5f, 45);
    EXPECT_EQ(pumpkin.path, "assets/models/kuerbis.glb");
    EXPECT_FLOAT_EQ(pumpkin.scale, 24);
    EXPECT_FLOAT_EQ(pumpkin.yawDeg, 21);

    // The flag is false, yet the name "kuerbis" makes it a pumpkin, and the odd id selects the
    // second model.
    CrateModel second = crateModelFor(5, false, "kuerbis", 1, 50);
    EXPECT_EQ(second.path, "assets/models/kuerbis2.glb");
    EXPECT_FLOAT_EQ(second.scale, 1.302f);
    EXPECT_FLOAT_EQ(second.yawDeg, 4);
    EXPECT_FLOAT_EQ(second.height, 1.9530481f);
    EXPECT_FALSE(crateModelFor(5, false, "Kuerbis", 1, 50).pumpkin); // case-sensitive
}

TEST(WeaponModels, DecorHeights) {
    // The flag is reused across the calls, so the unknown file in the middle shows that it is also
    // set back to false. Without it a height of 0 would be ambiguous.
    bool known = false;
    EXPECT_FLOAT_EQ(decorBaseHeight("objekte/Baum.glb", known), 3.6f);
    EXPECT_TRUE(known);
    EXPECT_FLOAT_EQ(decorBaseHeight("baum2.glb", known), 0);
    EXPECT_FALSE(known);
    EXPECT_FLOAT_EQ(decorBaseHeight("SAEULE1.GLB", known), 6.3f);
    EXPECT_TRUE(known);
}

} // namespace
