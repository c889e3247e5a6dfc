/*
 * Checks which position, rotation, scale and bone a weapon gets in a character's hand.
 * findWeaponAttach looks up one character and weapon in the JSON map, while
 * resolveWeaponAttachFrom tries the level definition, the map, built-in rows, the item and the
 * defaults in that order. Most cases share the map in kFile; loadWeaponAttach is tested apart with
 * a temporary file and a fake request. A transform is filled in place, so values from an earlier
 * step can survive into a later one.
 */
#include "arena/world/level_data.h"
#include "arena/world/weapon_attach.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

namespace {

// The entries are picked for their conflicts: "Loewe" and "loewe" differ in case alone, the orc
// axe has scale 0, and the "default" entries carry values that no lookup may return for a named
// weapon.
constexpr const char* kFile = R"({
  "versus_tier2": {"Gladius": {"x": 1, "y": 2, "z": 3, "rx": 0.5, "scale": 30, "bone": "Hand_R"},
                   "Drachentoeter": {"x": 9, "scale": 20},
                   "default": {"x": 99, "scale": 99}},
  "Loewe": {"Kurzschwert": {"x": 4, "scale": 40}},
  "loewe": {"Kurzschwert": {"x": 5, "scale": 50}},
  "orc": {"Halbmond-Axt": {"x": 7, "scale": 0}},
  "only_default": {"default": {"x": 1, "scale": 10}}
})";

Json attachMap() { return weaponAttachMap(Json::parse(kFile)); }

// These are the values left when no source supplies anything. The x of 3 and scale of 41 are also
// what the failed lookups in FileLookup expect.
void expectDefaults(const AttachTransform& t) {
    EXPECT_FLOAT_EQ(t.x, 3);
    EXPECT_FLOAT_EQ(t.y, 74);
    EXPECT_FLOAT_EQ(t.z, 2.2f);
    EXPECT_FLOAT_EQ(t.rx, 3.14f);
    EXPECT_FLOAT_EQ(t.ry, 1);
    EXPECT_FLOAT_EQ(t.rz, 0);
    EXPECT_FLOAT_EQ(t.scale, 41);
    EXPECT_EQ(t.bone, "mixamorigRightHand");
}

TEST(WeaponAttach, MapUnderMapOrWholeDocument) {
    const Json whole = Json::parse(kFile);
    const Json wrapped = Json{{"map", whole}};
    EXPECT_EQ(weaponAttachMap(wrapped), whole);
    EXPECT_EQ(weaponAttachMap(whole), whole);
    // A "map" member that is not an object is no wrapper, so the whole document is used as the
    // map. A root that is not an object gives null instead.
    const Json badMap = Json{{"map", 5}, {"orc", Json::object()}};
    EXPECT_EQ(weaponAttachMap(badMap), badMap);
    EXPECT_TRUE(weaponAttachMap(Json::array()).is_null());
}

TEST(WeaponAttach, FileLookup) {
    const Json map = attachMap();
    struct Case {
        const char* character;
        const char* weapon;
        bool found;
        float x, scale;
    } cases[] = {
        {"versus_tier2", "Gladius", true, 1, 30},
        {"versus_tier2", "Kriegs-Gladius", true, 1, 30},          // alias of the same group
        {"versus_tier2", "Drachent\xC3\xB6ter", true, 9, 20},     // exact alias "Drachentoeter"
        {"VERSUS_TIER2", "Gladius", true, 1, 30},                 // character key in any case
        {"LOEWE", "Gladius", true, 4, 40},                        // of two case variants the first in key order
        {"loewe", "Gladius", true, 5, 50},                        // the exact key wins
        {"orc", "Gold.Halbmond-Axt", false, 7, 0},                // exact alias with scale 0 still decides
        {"only_default", "Gladius", false, 3, 41},
        {"", "Gladius", false, 3, 41},
        {"versus_tier2", "", false, 3, 41},
        {"nobody", "Gladius", false, 3, 41},
    };
    // The "LOEWE" case depends on key order: capital L sorts before small l, so "Loewe" with x 4
    // comes first. Its Kurzschwert entry answers for "Gladius" because both names are in one alias
    // group.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.character) + " / " + c.weapon);
        // Each case needs a fresh transform, since a lookup may write into it and still return
        // false: the orc axe leaves x 7 and scale 0 behind.
        AttachTransform t;
        EXPECT_EQ(findWeaponAttach(map, c.character, c.weapon, t), c.found);
        EXPECT_FLOAT_EQ(t.x, c.x);
        EXPECT_FLOAT_EQ(t.scale, c.scale);
    }
    AttachTransform t;
    ASSERT_TRUE(findWeaponAttach(map, "versus_tier2", "Gladius", t));
    EXPECT_EQ(t.bone, "Hand_R");
    EXPECT_FLOAT_EQ(t.ry, 1); // missing fields keep the previous values
}

TEST(WeaponAttach, FoldedKeysMatchUmlautSpellings) {
    // The key holds the letter ü while the query writes it as UE in capitals, so they meet once
    // case and umlauts are folded. The "default" entry with x 8 must not be taken instead.
    const Json map = Json::parse(R"({"orc": {"Bastardpr\u00fcgel": {"x": 2, "scale": 5}, "default": {"x": 8}}})");
    AttachTransform t;
    EXPECT_TRUE(findWeaponAttach(map, "orc", "BASTARDPRUEGEL", t));
    EXPECT_FLOAT_EQ(t.x, 2);
}

TEST(WeaponAttach, PrecedenceChain) {
    const Json map = attachMap();
    // Weak and strong both set hasAttach and differ in scale, 1.5 against 2.5, which shows that
    // the flag alone does not let a level definition decide.
    ArenaEnemyDef weak;
    weak.hasAttach = true;
    weak.attachScale = 1.5f;
    ArenaEnemyDef strong = weak;
    strong.attachScale = 2.5f;
    strong.attachBone = "Bone7";
    // The fields run x, y, z, rx, ry, rz, scale, bone. Scale 0 is chosen so that the item's offset
    // can be seen to apply while its scale does not.
    const AttachTransform item{1, 2, 3, 4, 5, 6, 0, "ItemBone"};

    // Level definition with a real scale decides alone.
    AttachTransform t = resolveWeaponAttachFrom(map, "versus_tier2", "", "Gladius", &strong, item);
    EXPECT_FLOAT_EQ(t.scale, 2.5f);
    EXPECT_EQ(t.bone, "Bone7");
    // The y of 0.08 goes with the level definition; the general default would be 74, so a mix of
    // the two sources would show here.
    EXPECT_FLOAT_EQ(t.y, 0.08f);

    // A weak one is ignored: the model key's file entry comes next.
    t = resolveWeaponAttachFrom(map, "versus_tier2", "", "Gladius", &weak, item);
    EXPECT_FLOAT_EQ(t.scale, 30);
    // Then the signed-in gladiator's tier key.
    t = resolveWeaponAttachFrom(map, "orc_unknown", "versus_tier2", "Gladius", nullptr, item);
    EXPECT_FLOAT_EQ(t.scale, 30);

    // Built-in rows.
    t = resolveWeaponAttachFrom(map, "", "", "Wut-Hammer", nullptr, item);
    EXPECT_FLOAT_EQ(t.rx, 68);
    EXPECT_FLOAT_EQ(t.scale, 50);
    EXPECT_EQ(t.bone, "mixamorigRightHandThumb1");
    t = resolveWeaponAttachFrom(map, "", "", "Gold. Halbmond-Axt", nullptr, item);
    EXPECT_FLOAT_EQ(t.x, -80.2216f);
    EXPECT_FLOAT_EQ(t.scale, 99);
    // The escape \xBC ends at the g because g is no hex digit. A name with a letter from a to f in
    // that place would need the literal split in two.
    t = resolveWeaponAttachFrom(map, "", "", "Bastardpr\xC3\xBCgel", nullptr, item);
    EXPECT_FLOAT_EQ(t.ry, 3.14f);
    EXPECT_FLOAT_EQ(t.scale, 60);
    EXPECT_EQ(t.bone, "mixamorigRightHand");

    // The item by name: offset and rotation, scale only above 2, its bone.
    t = resolveWeaponAttachFrom(map, "", "", "Gladius", nullptr, item);
    EXPECT_FLOAT_EQ(t.x, 1);
    EXPECT_FLOAT_EQ(t.rz, 6);
    EXPECT_FLOAT_EQ(t.scale, 41);
    EXPECT_EQ(t.bone, "ItemBone");

    // Nothing at all: the defaults.
    expectDefaults(resolveWeaponAttachFrom(Json(), "", "", "Gladius", nullptr, std::nullopt));

    // An unusable file entry leaves its values behind for the later steps.
    t = resolveWeaponAttachFrom(map, "orc", "", "Halbmond-Axt", nullptr, std::nullopt);
    EXPECT_FLOAT_EQ(t.scale, 99); // the crescent axe row
    t = resolveWeaponAttachFrom(map, "orc", "", "Halbmondaxt", nullptr, std::nullopt);
    EXPECT_FLOAT_EQ(t.x, -80.2216f);
}

TEST(WeaponAttach, HudRecordsAndBones) {
    // HUD records have defaults of their own, y 0.08 and scale 1 instead of 74 and 41, and a
    // number may come as text: "1.5" reads as 1.5.
    const AttachTransform t = hudWeaponAttach(Json::parse(R"({"name": "Gladius", "transform": {"x": "1.5", "bone": "B"}})"));
    EXPECT_FLOAT_EQ(t.x, 1.5f);
    EXPECT_FLOAT_EQ(t.y, 0.08f);
    EXPECT_FLOAT_EQ(t.scale, 1);
    EXPECT_EQ(t.bone, "B");
    EXPECT_EQ(hudWeaponAttach(Json::parse(R"({"transform": 5})")).bone, "");

    // Names are passed in lower case. The right hand itself matches, whereas its thumb and ring
    // finger bones do not, although their names contain the hand's name.
    EXPECT_TRUE(isHandBoneName("mixamorigrighthand"));
    EXPECT_FALSE(isHandBoneName("mixamorigrighthandthumb1"));
    EXPECT_FALSE(isHandBoneName("lefthand"));
    EXPECT_FALSE(isHandBoneName("righthandring2"));
}

TEST(WeaponAttach, FileLoadingAndBrokenFiles) {
    testsupport::TempFolder dir;
    const std::string path = (dir.path() / "weapon_attach.json").string();
    int status = 1;
    int asked = 0;
    // The callback captures status by reference, so the test switches from "still downloading" to
    // "ready" by assigning it, and asked counts the requests.
    auto request = [&](const std::string& assetPath, std::string& local) {
        EXPECT_EQ(assetPath, "assets/config/weapon_attach.json");
        ++asked;
        local = path;
        return status;
    };

    WeaponAttachFile file;
    loadWeaponAttach(file, request); // still downloading
    EXPECT_FALSE(file.loaded);

    testsupport::LogCapture log;
    status = 0;
    testsupport::writeText(dir.path() / "weapon_attach.json", "{ broken");
    // Two calls on the broken text give one warning. The file counts as loaded with a null
    // document, which the resolver takes as an empty map.
    loadWeaponAttach(file, request);
    loadWeaponAttach(file, request);
    EXPECT_TRUE(file.loaded);
    EXPECT_TRUE(file.doc.is_null());
    EXPECT_EQ(testsupport::occurrences(log.text(), "weapon_attach.json ist kein JSON-Objekt"), 1u);
    AttachTransform t = resolveWeaponAttachFrom(file.doc, "orc", "", "Wuthammer", nullptr, std::nullopt);
    EXPECT_FLOAT_EQ(t.scale, 50); // the built-in rows still hold

    // The repaired text is picked up by the next call. It wraps the fixture in "map" and ends in
    // spaces, so loading must unwrap the object and accept trailing blanks.
    testsupport::writeText(dir.path() / "weapon_attach.json", std::string(R"({"map": )") + kFile + "}  ");
    loadWeaponAttach(file, request);
    ASSERT_TRUE(file.doc.is_object());
    EXPECT_TRUE(file.doc.contains("orc"));
    const int before = asked;
    loadWeaponAttach(file, request);
    EXPECT_EQ(asked, before); // read once
}

} // namespace
