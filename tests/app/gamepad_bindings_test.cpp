/*
 * Checks how the gamepad button tables are loaded from JSON, changed by a captured press, reverted
 * and saved, and what becomes of broken or unreadable files. The code under test keeps its tables,
 * running capture, snapshot and file path between calls, so the fixture resets the bindings around
 * each test. A save takes no path and goes to the file named by the last load, which is why tests
 * that write load first. Cases list just the differences from the defaults, and one shared
 * comparison walks the action, weapon and item tables in full.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/gamepad_bindings.h"
#include "app/json_read.h"
#include "app/settings_file.h"
#include "tests/fakes/process_limits.h"
#include "tests/fakes/test_support.h"

namespace {

using testsupport::TempFolder;

// Looks an action up by key, so these tests don't depend on the order of the action table. An
// unknown key fails the test without stopping it; the 0 returned then is still a valid index for
// the calls that follow.
int actionIndex(const char* key) {
    for (int i = 0; i < gamepad::kActionCount; ++i)
        if (std::strcmp(gamepad::actionKey(i), key) == 0) return i;
    ADD_FAILURE() << "no action " << key;
    return 0;
}

// Expected tables: the defaults with these action changes; slots listed from slot 1, the rest -1.
struct Tables {
    // An action missing here is expected at its default, so an unbound one has to be written out
    // as -1.
    std::map<std::string, int> actions;
    // Element 0 is slot 1. Trailing unbound slots may be left out, but a gap needs its -1: {-1, 8}
    // expects slot 2 on 8 and the rest empty.
    std::vector<int> weapons;
    std::vector<int> items;
};

class GamepadBindingsTest : public ::testing::Test {
protected:
    void SetUp() override { gamepad::resetBindings(); }
    void TearDown() override { gamepad::resetBindings(); }

    std::filesystem::path file() const { return dir_ / "gamepad.json"; }

    // Starts from the defaults, so a case can't inherit buttons from the one before it in a
    // table-driven loop. It also makes the test's file the target of later saves.
    void load(const std::string& text) {
        gamepad::resetBindings();
        testsupport::writeText(file(), text);
        gamepad::loadBindings(file().string());
    }

    // Compares whole tables, not just the listed entries, so a press or file that disturbs an
    // unrelated binding fails too. EXPECT keeps going after a mismatch and reports each wrong
    // entry with the case name.
    static void expectTables(const Tables& t, const std::string& what) {
        for (int i = 0; i < gamepad::kActionCount; ++i) {
            auto it = t.actions.find(gamepad::actionKey(i));
            int want = it != t.actions.end() ? it->second : gamepad::defaultActionButton(i);
            EXPECT_EQ(gamepad::actionButton(i), want) << what << ": action " << gamepad::actionKey(i);
        }
        for (int s = 1; s <= gamepad::kWeaponSlots; ++s) {
            // Slots count from 1 and the vector from 0, hence s - 1. Slots past the end of the
            // list are expected to be unbound.
            int want = s <= static_cast<int>(t.weapons.size()) ? t.weapons[static_cast<size_t>(s - 1)] : -1;
            EXPECT_EQ(gamepad::weaponSlotButton(s), want) << what << ": weapon slot " << s;
        }
        for (int s = 1; s <= gamepad::kItemSlots; ++s) {
            int want = s <= static_cast<int>(t.items.size()) ? t.items[static_cast<size_t>(s - 1)] : -1;
            EXPECT_EQ(gamepad::itemSlotButton(s), want) << what << ": item slot " << s;
        }
    }

    // googletest builds a new fixture object for each test, so each gets its own folder without
    // files from another.
    TempFolder dir_;
};

// Refused slot entries become -1 while their neighbours keep their places. In [12, 12, 15, 100,
// "x", 101], slot 1 keeps 12, the second 12 is a duplicate, 15 is no button, 100 is attack's
// default, "x" is no number, and the free 101 stays in slot 6.
TEST_F(GamepadBindingsTest, LoadingAppliesTheFileRules) {
    // An action left unbound gets its default back unless another action holds it. With confirm -1
    // and cancel 0, confirm's default 0 is taken, so it stays at -1. With next -1, no other action
    // holds 5, so next returns to 5.
    struct Case {
        // Numbers are cut, not rounded: 101.9 gives 101. The 1e300 row needs the range tested
        // before the conversion, because turning a double that doesn't fit into an int is
        // undefined in C++.
        const char* file;
        // Defaults count as taken for weapon slots: [4] is refused because itemhold sits on 4,
        // while [0] is accepted once the same file moves confirm to 12. A tenth weapon entry lies
        // past the nine slots, so its 14 leaves prev alone.
        Tables expected;
    } cases[] = {
        // The later duplicate loses, and its default is taken already.
        {R"({"attack": 3, "skill": 3})", {{{"attack", 3}, {"skill", -1}}, {}, {}}},
        // A file from before "itemhold" had "prev" on LB.
        {R"({"prev": 4})", {{{"prev", 14}, {"itemhold", 4}}, {}, {}}},
        {R"({"prev": 4, "itemhold": 4})", {{{"prev", 4}, {"itemhold", -1}}, {}, {}}},
        {R"({"confirm": 57, "cancel": 15, "skill": 102})", {{}, {}, {}}},
        {R"({"confirm": -1, "cancel": 0})", {{{"confirm", -1}, {"cancel", 0}}, {}, {}}},
        {R"({"confirm": -9})", {{}, {}, {}}}, // unbound, then refilled with its free default
        {R"({"attack": 101.9, "bar": "3", "vendor": null, "voice": true})", {{{"attack", 101}}, {}, {}}},
        {R"({"attack": 1e300, "skill": -1e300})", {{}, {}, {}}},
        {R"({"weapon": [4, 4, 250]})", {{}, {-1, -1, -1}, {}}},
        {R"({"weapon": [57]})", {{}, {-1}, {}}},
        {R"({"weapon": [12, 12, 15, 100, "x", 101]})", {{}, {12, -1, -1, -1, -1, 101}, {}}},
        {R"({"weapon": [0], "confirm": 12})", {{{"confirm", 12}}, {0}, {}}},
        {R"({"weapon": [12, 12, 12, 12, 12, 12, 12, 12, 12, 14]})", {{{"prev", 14}}, {12}, {}}},
        // An unbound action takes its default back even from a weapon slot that kept it.
        {R"({"next": -1, "weapon": [5]})", {{{"next", 5}}, {5}, {}}},
        // Item slots may share an action's button, not another item slot's.
        {R"({"item": [0, 0, 101, 5, -3, 99]})", {{}, {}, {0, -1, 101, 5, -1, -1}}},
        {R"({"weapon": {"1": 3}, "item": 7})", {{}, {}, {}}},
    };
    for (const auto& c : cases) {
        load(c.file);
        expectTables(c.expected, c.file);
    }
}

TEST_F(GamepadBindingsTest, MissingOrBrokenFileKeepsDefaults) {
    // The last two texts and the array are valid JSON without being an object, so a successful
    // parse alone must not be enough to apply a file.
    for (const char* text : {"{broken", "[1, 2]", "", "null", "\"confirm\""}) {
        load(text);
        expectTables({}, std::string("file: ") + text);
    }
    gamepad::resetBindings();
    gamepad::loadBindings((dir_ / "absent" / "gamepad.json").string());
    expectTables({}, "missing file");
    // Loading from a folder that doesn't exist must not create it; that is left to a save.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "absent"));
}

TEST_F(GamepadBindingsTest, SaveWritesSortedKeysAndReadsBackTheSame) {
    // The weapon slot asking for 14 loses it to prev's default during this load, so the file
    // written next holds -1 in that place instead of 14.
    load(R"({"chat": 12, "weapon": [14, 8], "item": [1, 2, 3]})");
    gamepad::saveBindings();
    const std::string text = testsupport::readText(file());
    const char* order[] = {"arenas", "attack", "bar", "cancel", "chat", "confirm", "item", "itemhold",
                           "next", "prev", "record", "settings", "skill", "vendor", "voice", "weapon"};
    size_t pos = 0;
    for (const char* key : order) {
        // The closing quote is part of the search; without it "item" could also match the start of
        // "itemhold".
        size_t at = text.find(std::string("\"") + key + "\"");
        // Must stop the test: npos is the largest size_t, so it would pass the order check below
        // and then make each later key look out of order.
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, pos) << key << " out of order";
        pos = at;
    }
    // Unbound slots are written as -1 instead of being skipped, since a value's place in the array
    // is its slot number.
    EXPECT_NE(text.find("\"weapon\": [\n    -1,\n    8,"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}') << "no line break after the object";

    // Back to defaults first, so the values compared below can only have come from the file.
    gamepad::resetBindings();
    gamepad::loadBindings(file().string());
    // The weapon slot on d-pad left lost it to "prev" while loading.
    expectTables({{{"chat", 12}}, {-1, 8}, {1, 2, 3}}, "read back");
}

TEST_F(GamepadBindingsTest, ASlotSharingARefilledActionsButtonIsGivenUpAtTheNextLoad) {
    // "prev" loses 3 to "skill" and takes its default 14 back after the weapon slots were checked.
    load(R"({"prev": 3, "weapon": [14, 8]})");
    expectTables({{{"prev", 14}}, {14, 8}, {}}, "first load");
    // Writes 14 for both prev and weapon slot 1. On the next load prev holds 14 from the start, so
    // the check of the weapon slots finds it taken and slot 1 becomes -1.
    gamepad::saveBindings();
    gamepad::resetBindings();
    gamepad::loadBindings(file().string());
    expectTables({{{"prev", 14}}, {-1, 8}, {}}, "next load");
}

TEST_F(GamepadBindingsTest, BrokenFileIsKeptAsBadBeforeAFreshOneIsWritten) {
    load("{\"confirm\": 3, ");
    // Loading leaves a broken file where it is; the copy is made by the first save, when the text
    // would otherwise be lost.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "gamepad.json.bad"));
    gamepad::saveBindings();
    EXPECT_EQ(testsupport::readText(dir_ / "gamepad.json.bad"), "{\"confirm\": 3, ");
    Json saved = jsonParse(testsupport::readText(file()));
    ASSERT_TRUE(saved.is_object());
    // The fallback -2 is neither a button nor the unbound -1, so a missing key can't pass. 0 is
    // confirm's default, showing that the 3 from the broken text was not taken over.
    EXPECT_EQ(jsonInt(saved, "confirm", -2), 0);

    // Later saves replace the fresh file and leave the kept one alone.
    testsupport::writeText(dir_ / "gamepad.json.bad", "kept");
    // By now the file itself is readable, so this save has nothing to put aside. The marker text
    // written above would reveal a second copy made over the first.
    gamepad::saveBindings();
    EXPECT_EQ(testsupport::readText(dir_ / "gamepad.json.bad"), "kept");
}

// A broken file whose copy cannot be made is left as it is rather than overwritten.
TEST_F(GamepadBindingsTest, BrokenFileThatCannotBeKeptIsNotOverwritten) {
    load("{\"confirm\": 3, ");
    // Every name a kept copy could take is a folder with something in it: renaming fails.
    for (const char* name : {"gamepad.json.bad", "gamepad.json.bad.2", "gamepad.json.bad.3", "gamepad.json.bad.4",
                             "gamepad.json.bad.5"})
        testsupport::writeText(dir_ / name / "inside", "x");
    // Starts after the load, so the captured text covers this save alone.
    testing::internal::CaptureStderr();
    gamepad::saveBindings();
    const std::string log = testing::internal::GetCapturedStderr();
    // A save that fails says nothing.
    EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
    EXPECT_EQ(testsupport::readText(file()), "{\"confirm\": 3, ");

    // A second broken file is kept beside the first copy.
    std::filesystem::remove_all(dir_ / "gamepad.json.bad.2");
    // The failed save must not forget that the file is broken: this second try still puts it
    // aside, passes over the blocked first name and uses the one just freed.
    gamepad::saveBindings();
    EXPECT_EQ(testsupport::readText(dir_ / "gamepad.json.bad.2"), "{\"confirm\": 3, ");
    EXPECT_TRUE(jsonParse(testsupport::readText(file())).is_object());
}

// Missing, unreadable and broken files, and saves that fail, pass without a line; the only line
// left names the copy kept aside before a fresh file replaced a broken one.
TEST_F(GamepadBindingsTest, FileFailuresLeaveNoLineButAKeptCopyIsNamed) {
    using Step = std::function<void(const std::filesystem::path&)>;
    const Step nothing = [](const std::filesystem::path&) {};
    // Writing a file below p makes p itself a folder, which can be neither read as JSON nor
    // replaced by a plain file. The file inside keeps it from being empty.
    const Step folderInTheWay = [](const std::filesystem::path& p) { testsupport::writeText(p / "inside", "x"); };
    const struct Case {
        const char* what;
        Step beforeLoad;
        // Limits the shortage to the load. The save then could write, yet must leave the file
        // alone: it was never read, and defaults would wipe out its chat binding.
        bool noDescriptorAtLoad;
        Step beforeSave;
        const char* logged; // the one line expected, or none
        const char* fileAfter; // what the file holds after the save; null: a fresh object
    } cases[] = {
        {"missing file, then a folder in the way of the save", nothing, false, folderInTheWay, nullptr, "<folder>"},
        {"folder in the way", folderInTheWay, false, nothing, nullptr, "<folder>"},
        {"no descriptor left while loading", [](const std::filesystem::path& p) { testsupport::writeText(p, "{\"chat\": 12}"); },
         true, nothing, nullptr, "{\"chat\": 12}"},
        {"folder of the file is a file", [](const std::filesystem::path& p) { testsupport::writeText(p.parent_path(), "x"); },
         false, nothing, nullptr, nullptr},
        {"broken file", [](const std::filesystem::path& p) { testsupport::writeText(p, "{broken"); }, false, nothing,
         "gamepad.json unlesbar, gesichert als ", nullptr},
        {"file too large", [](const std::filesystem::path& p) {
             // resize_file needs an existing file, so a small one is written first and then
             // stretched to one byte past the limit.
             testsupport::writeText(p, "{}");
             std::filesystem::resize_file(p, kSettingsFileMaxBytes + 1);
         }, false, nothing, "gamepad.json unlesbar, gesichert als ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        // The subfolder is left uncreated, so each step decides what stands there: nothing, a
        // folder, or a plain file in its place.
        const std::filesystem::path path = dir / "Vorlane" / "gamepad.json";
        // Opened before the load, so lines from both the load and the save are counted.
        testsupport::LogCapture log;
        gamepad::resetBindings();
        c.beforeLoad(path);
        if (c.noDescriptorAtLoad) {
            testsupport::NoFreeDescriptors none;
            gamepad::loadBindings(path.string());
        } else {
            gamepad::loadBindings(path.string());
        }
        // Expected for each case, even the one whose file holds a valid chat binding, because that
        // file can't be opened during the load.
        expectTables({}, c.what);
        gamepad::snapshotBindings();
        c.beforeSave(path);
        gamepad::commitBindings();
        const std::string text = log.text();
        if (c.logged) {
            // One line break means one line, so a second message fails the case even if the
            // expected one is there.
            EXPECT_EQ(testsupport::occurrences(text, "\n"), 1u) << text;
            EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "");
        }
        if (!c.fileAfter) continue;
        if (std::string(c.fileAfter) == "<folder>") {
            EXPECT_TRUE(std::filesystem::is_directory(path));
        } else {
            EXPECT_EQ(testsupport::readText(path), c.fileAfter);
        }
    }
}

TEST_F(GamepadBindingsTest, SaveWithoutPathWritesNothing) {
    // No load in this test names a file, so neither way of saving may put anything into the
    // folder.
    gamepad::saveBindings();
    gamepad::commitBindings();
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(GamepadBindingsTest, SaveCreatesMissingFolders) {
    // The load finds nothing but still sets where the save goes, so a first start can write its
    // file.
    gamepad::loadBindings((dir_ / "Vorlane" / "gamepad.json").string());
    gamepad::saveBindings();
    EXPECT_TRUE(jsonParse(testsupport::readText(dir_ / "Vorlane" / "gamepad.json")).is_object());
}

// Chooses which capture is started, and with it whether a case's index is an action index from 0
// or a slot number from 1.
enum class Target { Action, Weapon, Item };

// Capture has its own rules. A slot pressed with the button it already has is unbound, while an
// action keeps it: chat pressed with 2 stays on 2. An action that loses its button stays at -1, as
// next does when chat takes 5; defaults are handed back by loading, not here.
TEST_F(GamepadBindingsTest, CapturedPressFollowsTheBindingRules) {
    struct Case {
        const char* name;
        const char* file;
        Target target;
        int index; // action index, or slot number
        int press;
        Tables expected;
    } cases[] = {
        {"action takes RB from next and a weapon slot, item slot keeps it",
         R"({"weapon": [5], "item": [5]})", Target::Action, actionIndex("chat"), 5,
         {{{"chat", 5}, {"next", -1}}, {-1}, {5}}},
        {"action pressed with its own button", R"({})", Target::Action, actionIndex("chat"), 2, {{}, {}, {}}},
        {"action on a trigger", R"({})", Target::Action, actionIndex("skill"), 101, {{{"skill", 101}}, {}, {}}},
        {"weapon slot pressed with its own button unbinds it", R"({"weapon": [12, 101]})", Target::Weapon, 2, 101,
         {{}, {12, -1}, {}}},
        {"weapon slot takes the button from actions and other weapon slots",
         R"({"prev": 12, "weapon": [2]})", Target::Weapon, 3, 2, {{{"prev", 12}, {"chat", -1}}, {-1, -1, 2}, {}}},
        {"item slot takes it from other item slots only", R"({"weapon": [12], "item": [0, 12]})", Target::Item, 3,
         0, {{}, {12}, {-1, 12, 0}}},
        {"item slot pressed with its own button unbinds it", R"({"item": [0, 12]})", Target::Item, 2, 12,
         {{}, {}, {0}}},
    };
    for (const auto& c : cases) {
        load(c.file);
        if (c.target == Target::Action) gamepad::beginCaptureAction(c.index);
        else if (c.target == Target::Weapon) gamepad::beginCaptureWeaponSlot(c.index);
        else gamepad::beginCaptureItemSlot(c.index);
        ASSERT_TRUE(gamepad::isCapturing()) << c.name;
        // The arguments are Escape, controller present, and the newly pressed code, with -1 for no
        // press.
        gamepad::captureStep(false, true, c.press);
        EXPECT_FALSE(gamepad::isCapturing()) << c.name << ": one press ends capture";
        expectTables(c.expected, c.name);
    }
}

TEST_F(GamepadBindingsTest, CaptureWaitsForAPressAndEndsOnEscapeWithoutChange) {
    int chat = actionIndex("chat");
    gamepad::beginCaptureAction(chat);
    gamepad::captureStep(false, true, -1);
    gamepad::captureStep(false, false, 5); // no controller: nothing is taken
    EXPECT_TRUE(gamepad::isCapturingAction(chat));
    gamepad::captureStep(true, false, 5); // Escape works with or without a controller
    EXPECT_FALSE(gamepad::isCapturing());
    expectTables({}, "after Escape");

    gamepad::beginCaptureWeaponSlot(3);
    EXPECT_TRUE(gamepad::isCapturingWeaponSlot(3));
    EXPECT_FALSE(gamepad::isCapturingItemSlot(3));
    gamepad::cancelCapture();
    EXPECT_FALSE(gamepad::isCapturing());
}

TEST_F(GamepadBindingsTest, IndicesOutsideTheTablesAreRefused) {
    // 14 is the first index past the actions, as 10 is for weapon slots and 11 for item slots.
    // Slot 0 is refused as well because slots count from 1.
    for (int bad : {-1, 14, 1000}) {
        gamepad::beginCaptureAction(bad);
        EXPECT_FALSE(gamepad::isCapturing()) << bad;
        // With no capture running, this press must bind nothing; the table check at the end would
        // show it.
        gamepad::captureStep(false, true, 3);
        EXPECT_EQ(gamepad::actionButton(bad), -1) << bad;
    }
    for (int bad : {0, 10, -4}) {
        gamepad::beginCaptureWeaponSlot(bad);
        EXPECT_FALSE(gamepad::isCapturing()) << bad;
        EXPECT_EQ(gamepad::weaponSlotButton(bad), -1);
    }
    for (int bad : {0, 11}) {
        gamepad::beginCaptureItemSlot(bad);
        EXPECT_FALSE(gamepad::isCapturing()) << bad;
        EXPECT_EQ(gamepad::itemSlotButton(bad), -1);
    }
    expectTables({}, "after refused captures");
}

TEST_F(GamepadBindingsTest, RevertRestoresTheSnapshotAndCommitSavesIt) {
    int chat = actionIndex("chat");
    // The file doesn't exist yet; this load gives the commit below its target.
    gamepad::loadBindings(file().string());

    // Without a snapshot, revert touches neither the tables nor a running capture.
    gamepad::beginCaptureAction(chat);
    gamepad::captureStep(false, true, 12);
    gamepad::beginCaptureWeaponSlot(1);
    gamepad::revertBindings();
    EXPECT_TRUE(gamepad::isCapturingWeaponSlot(1));
    expectTables({{{"chat", 12}}, {}, {}}, "revert without snapshot");

    gamepad::cancelCapture();
    gamepad::snapshotBindings();
    gamepad::beginCaptureAction(chat);
    // Takes 5 from next as well, so the revert has two actions to put right, not just chat.
    gamepad::captureStep(false, true, 5);
    gamepad::beginCaptureItemSlot(1);
    gamepad::revertBindings();
    EXPECT_FALSE(gamepad::isCapturing());
    expectTables({{{"chat", 12}}, {}, {}}, "reverted");

    gamepad::beginCaptureWeaponSlot(1);
    gamepad::captureStep(false, true, 14);
    // The commit also moves the point a revert goes back to: the revert below restores slot 1 to
    // 14, which the earlier snapshot did not have.
    gamepad::commitBindings();
    gamepad::beginCaptureWeaponSlot(1);
    gamepad::captureStep(false, true, 14); // unbinds again
    gamepad::revertBindings();
    expectTables({{{"chat", 12}, {"prev", -1}}, {14}, {}}, "reverted to the commit");

    // Reading the file back hands "prev" its default d-pad left again: no other action holds it,
    // and the weapon slot that took it keeps it too.
    gamepad::resetBindings();
    gamepad::loadBindings(file().string());
    expectTables({{{"chat", 12}}, {14}, {}}, "committed file");
}

} // namespace
