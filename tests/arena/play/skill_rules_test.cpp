/*
 * Checks the skill rules as plain function calls: a skill's name leads to its icon and model, a
 * key press to a decision, a server reply to success, uses and cooldown, and a clock to a ring
 * position. Most tests walk a table of cases, and nothing is shared between tests. Spelling is the
 * recurring theme: several functions ignore the case of plain letters but leave capital umlauts
 * alone, so "STÄRKE" and "Stärke" can give different results.
 */
#include "arena/play/skill_rules.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// abilityIconForSkill answers an unknown name with an empty string, while skillIconFor falls back
// to the strength icon. That is why "AKUTE STÄRKE" still has a spawn icon: its capital Ä blocks
// the match, and the fallback happens to be the same picture.
TEST(SkillRules, AbilityIconsFollowTheNameWithoutFoldingCapitalUmlauts) {
    struct Case {
        const char* name;
        const char* icon;       // abilityIconForSkill
        const char* spawnIcon;  // skillIconFor
    } cases[] = {
        {"Akute Stärke", "assets/images/icons/strength_ability.png", "assets/images/icons/strength_ability.png"},
        {"AKUTE STÄRKE", "", "assets/images/icons/strength_ability.png"},
        {"akute starke", "assets/images/icons/strength_ability.png", "assets/images/icons/strength_ability.png"},
        {"Mutige Abwehr", "assets/images/icons/shield_ability.png", "assets/images/icons/shield_ability.png"},
        {"Intuitive Agilität", "assets/images/icons/speed_ability.png", "assets/images/icons/speed_ability.png"},
        {"Ewige Macht", "assets/images/icons/skill_ewige_macht.png", "assets/images/icons/skill_ewige_macht.png"},
        {"Unbekannt", "", "assets/images/icons/strength_ability.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(abilityIconForSkill(c.name), c.icon) << c.name;
        EXPECT_EQ(skillIconFor(c.name), c.spawnIcon) << c.name;
    }
}

TEST(SkillRules, SpawnModelsUseTheFoldedName) {
    // Plain letters become lower case and ä, ü and ß are spelled out as ae, ue and ss, but the
    // capital Ö stays as it is.
    EXPECT_EQ(foldSkillName("Akute Stärke Süß Öl"), "akute staerke suess Öl");
    // Text after the ability's name does no harm ("akute staerke II"), but a word before it does
    // ("Die Akute Stärke"). English words and icon paths find a model too.
    struct Case {
        const char* name;
        bool has;
        const char* model;
    } cases[] = {
        {"Akute Stärke", true, "assets/models/fleisch.glb"},
        {"akute staerke II", true, "assets/models/fleisch.glb"},
        {"Strength", true, "assets/models/fleisch.glb"},
        {"icons/shield_ability.png", true, "assets/models/schild.glb"},
        {"Mutige Abwehr", true, "assets/models/schild.glb"},
        {"Intuitive Agilität", false, ""},
        {"Die Akute Stärke", false, ""},
    };
    for (const Case& c : cases) {
        std::string model;
        float scale = 0;
        EXPECT_EQ(skillModelFor(c.name, model, scale), c.has) << c.name;
        // On a miss only the return value counts; model and scale are not checked.
        if (c.has) {
            EXPECT_EQ(model, c.model) << c.name;
            EXPECT_FLOAT_EQ(scale, 1.45f);
        }
    }
}

TEST(SkillRules, ActiveNameTestPrefersTheRollThenThePickup) {
    // With the flag false and the count 0 no skill is active, whatever names are passed. One of
    // the two is enough, as the call with false and 1 shows.
    EXPECT_EQ(activeSkillName(false, 0, "Akute Stärke", "", "Ewige Macht"), "");
    EXPECT_EQ(activeSkillName(true, 3, "Akute Stärke", "Mutige Abwehr", "Ewige Macht"), "Akute Stärke");
    EXPECT_EQ(activeSkillName(true, 3, "", "Mutige Abwehr", "Ewige Macht"), "Mutige Abwehr");
    EXPECT_EQ(activeSkillName(false, 1, "", "", "Ewige Macht"), "Ewige Macht");
    EXPECT_TRUE(skillNameHas("Intuitive Agilität", "AGILIT"));
    EXPECT_TRUE(skillNameHas("x", ""));
    // Ä and ä are different bytes that are not folded together, so this search fails although the
    // plain letters would match. "AGILIT" above succeeds because it stops before the umlaut.
    EXPECT_FALSE(skillNameHas("AKUTE STÄRKE", "stärk"));
}

TEST(SkillRules, KeyPressChecksRunInOrder) {
    // The baseline has to pass every check, so that a case fails only through what it changes.
    // Fields not set here rely on their defaults.
    SkillTryInput ready;
    ready.statusSet = true;
    ready.haveSkill = true;
    ready.usesLeft = 2;
    ready.socketOpen = true;
    EXPECT_EQ(checkSkillTry(ready), SkillTry::Send);
    // Most cases break two checks at once, and the result shows which one is asked first.
    // "cooldown" also has no uses left, yet the answer is Cooldown and not NoSkill.
    struct Case {
        const char* what;
        void (*change)(SkillTryInput&);
        SkillTry result;
    } cases[] = {
        {"down", [](SkillTryInput& i) { i.down = true; i.statusSet = false; }, SkillTry::Ignore},
        {"pending", [](SkillTryInput& i) { i.requestPending = true; i.haveSkill = false; }, SkillTry::Ignore},
        {"no status", [](SkillTryInput& i) { i.statusSet = false; i.haveSkill = false; }, SkillTry::NeedStatus},
        {"no skill", [](SkillTryInput& i) { i.haveSkill = false; i.cooldownLeft = 4; }, SkillTry::NoSkill},
        {"own active", [](SkillTryInput& i) { i.ownActive = true; i.cooldownLeft = 4; }, SkillTry::Ignore},
        {"cooldown", [](SkillTryInput& i) { i.cooldownLeft = 4; i.usesLeft = 0; }, SkillTry::Cooldown},
        {"no uses", [](SkillTryInput& i) { i.usesLeft = 0; i.socketOpen = false; }, SkillTry::NoSkill},
        {"closed", [](SkillTryInput& i) { i.socketOpen = false; }, SkillTry::NoServer},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        SkillTryInput in = ready;
        c.change(in);
        EXPECT_EQ(checkSkillTry(in), c.result) << c.what;
    }
}

TEST(SkillRules, ConfirmationReadsSuccessUsesAndCooldown) {
    // Uses are held within 0 to 3 (7 gives 3, -1 gives 0) and large or tiny positive cooldowns
    // within 1 to 3600 (5000 gives 3600, 0.4 gives 1). A missing value or one sent as a string
    // gives the caller's fallback, here 2 uses and 60 seconds.
    struct Case {
        const char* reply;
        // lenient marks a success read from a value that is neither a boolean nor a number, such
        // as "no" or null. A missing success field is a plain failure.
        bool success, lenient;
        int32_t uses;
        double cooldown;
    } cases[] = {
        {R"({"success": true, "arena_uses_remaining": 7})", true, false, 3, 60},
        {R"({"success": "no", "skill_cooldown": 5000})", true, true, 2, 3600},
        {R"({"success": null, "skill_cooldown": 0.4})", true, true, 2, 1},
        {R"({"success": 1, "skill_cooldown": -5})", true, false, 2, -5},
        {R"({"success": 0, "skill_cooldown_remaining": 30})", false, false, 2, 30},
        {R"({"skill_cooldown": "90", "arena_uses_remaining": "1"})", false, false, 2, 60},
        {R"({"success": false, "arena_uses_remaining": -1})", false, false, 0, 60},
    };
    for (const Case& c : cases) {
        const Json reply = Json::parse(c.reply);
        bool lenient = false;
        EXPECT_EQ(skillConfirmSucceeded(reply, lenient), c.success) << c.reply;
        EXPECT_EQ(lenient, c.lenient) << c.reply;
        EXPECT_EQ(skillConfirmUses(reply, 2), c.uses) << c.reply;
        EXPECT_DOUBLE_EQ(skillConfirmCooldown(reply, 60), c.cooldown) << c.reply;
    }
}

TEST(SkillRules, EwigeMachtRollsEachAbilityFromASeed) {
    // Two generators with one seed advance in step, so a roll that drew on anything besides its
    // generator would show up as a difference.
    std::mt19937 a(7), b(7);
    std::set<std::string> seen;
    for (int i = 0; i < 60; ++i) {
        const std::string roll = rollEwigeMacht(a);
        EXPECT_EQ(roll, rollEwigeMacht(b)); // the same seed, the same rolls
        seen.insert(roll);
    }
    // Comparing whole sets proves two things: each of the three abilities came up, and "Ewige
    // Macht" never rolled itself.
    EXPECT_EQ(seen, (std::set<std::string>{"Akute Stärke", "Mutige Abwehr", "Intuitive Agilität"}));
}

TEST(SkillRules, ProgressRingAndCharacterAbilities) {
    // While a skill runs the ring shows the time left: 5 of 10 gives 0.5, 21 of 21 gives 1.
    // Afterwards it fills with the cooldown: 1 - 15/60 = 0.75. A cooldown length of 0 gives 0
    // instead of a division by zero.
    struct Case {
        SkillClock clock;
        float progress;
    } cases[] = {
        {{true, true, 10, 5, 21, 0, 60}, 0.5f},
        {{true, false, 0, 21, 21, 0, 60}, 1.0f},
        {{false, false, 0, 0, 21, 15, 60}, 0.75f},
        {{false, false, 0, 0, 21, 15, 0}, 0.0f},
        {{false, false, 0, 0, 21, 0, 60}, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(skillProgress(c.clock), c.progress);
    EXPECT_EQ(skillNameForCharacter("Magnus der Große"), "Mutige Abwehr");
    EXPECT_EQ(skillNameForCharacter("PRISCUS"), "Akute Stärke");
    EXPECT_EQ(skillNameForCharacter("Versus"), "Intuitive Agilität");
    EXPECT_EQ(skillNameForCharacter("Valeria"), "Ewige Macht");
    EXPECT_EQ(skillNameForCharacter("Gladius"), "");
}

} // namespace
