/*
 * Checks how a Config reads and writes the player's settings file, and how the folder for that
 * file is chosen. Most of the file tests write a text, load or save it, and compare the whole
 * Config, the JSON or the captured log lines. A save merges into the file already there and moves
 * an unusable one aside, so the tests also look at which names remain in the folder. The folder
 * tests steer settingsDir by the environment and look at the copying and clean-up it does.
 */
#include "app/config.h"

#include "app/json_read.h"
#include "app/log_limits.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::ScopedEnv;
using testsupport::TempFolder;
using testsupport::writeText;

namespace {

// Members are built in this order and destroyed in reverse: dir must come first because the others
// take their paths from it, and the environment is restored before the folder goes. Both variables
// point into the folder, which keeps the player's real settings out of the tests.
class UserSettingsFile : public testing::Test {
protected:
    TempFolder dir;
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir / "xdg").string()};
    fs::path file = dir / "launcher_settings.json";

    // Loads text into a default Config; returns what was logged. Each call's lines are its own
    // (flushLog): a line the call before wrote as well is written again, not counted as a repeat.
    std::string load(Config& cfg, const std::string& text) {
        writeText(file, text);
        flushLog();
        testing::internal::CaptureStderr();
        cfg.loadUserSettings(file.string());
        return testing::internal::GetCapturedStderr();
    }

    std::string save(Config& cfg) {
        // A Config that has loaded nothing has no path yet, so it is set here; without one, save
        // does nothing.
        cfg.settings_path = file.string();
        flushLog();
        testing::internal::CaptureStderr();
        cfg.save();
        return testing::internal::GetCapturedStderr();
    }

    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        // A directory iterator gives no fixed order, so the names are sorted before tests compare
        // them.
        std::sort(names.begin(), names.end());
        return names;
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(UserSettingsFile, LoadAppliesEachKeyByItsRule) {
    struct Case {
        const char* doc;
        // Applied to a default Config to build the expected result. An empty function therefore
        // means that the document must change no setting.
        void (*expect)(Config&);
        std::vector<const char*> wrongKeys = {}; // each named in one warning
    };
    // A volume of 45 becomes 0.45, while 1 stays full volume and -3 becomes 0. A brightness of 120
    // becomes 1.2, but 2.5 is no percentage and is clamped to 1.5. Sizes are clamped even when no
    // int could hold them: 1e30 gives a font of 18. A microphone number of 1e20 is passed over
    // without a warning, and so are unknown languages and key codes such as 20. Entry 10 of
    // key_num belongs to key_num_minus.
    const Case cases[] = {
        // Ray tracing follows the preset only when the file has no boolean for it.
        {R"({"graphics":"Ultra"})", [](Config& c) { c.graphics = "ultra"; c.raytracing = true; }},
        {R"({"graphics":"legend","raytracing":"yes"})", [](Config& c) { c.graphics = "legend"; c.raytracing = true; },
         {"raytracing"}},
        {R"({"graphics":"medium"})", [](Config& c) { c.graphics = "medium"; }},
        {R"({"graphics":"ultra","raytracing":false})", [](Config& c) { c.graphics = "ultra"; }},
        {R"({"graphics":"Sehr Niedrig","dlss":"Leistung"})", [](Config& c) { c.graphics = "verylow"; c.dlss = "performance"; }},
        {R"({"graphics":5,"dlss":true})", [](Config&) {}, {"graphics", "dlss"}},
        {R"({"renderer":"vulkan","fullscreen":true})", [](Config& c) { c.vulkan = true; c.fullscreen = true; }},
        {R"({"renderer":"VULKAN"})", [](Config&) {}},
        // Volumes: above 1 is a percentage; brightness only above 3.
        {R"({"music_volume":45,"sfx_volume":0.45})", [](Config& c) { c.music_volume = 0.45f; c.sfx_volume = 0.45f; }},
        {R"({"music_volume":1,"sfx_volume":-3,"clan_voice_volume":80})",
         [](Config& c) { c.music_volume = 1.0f; c.sfx_volume = 0.0f; c.clan_voice_volume = 0.8f; }},
        {R"({"floor_brightness":120})", [](Config& c) { c.floor_brightness = 1.2f; }},
        {R"({"floor_brightness":2.5})", [](Config& c) { c.floor_brightness = 1.5f; }},
        {R"({"floor_brightness":0.1})", [](Config& c) { c.floor_brightness = 0.5f; }},
        {R"({"music_volume":"50"})", [](Config&) {}, {"music_volume"}},
        // Switches that older files stored as numbers.
        {R"({"hide_blood":2,"low_health_desat":0,"sp_rewards_disabled":1,"hide_logo":0.5})",
         [](Config& c) { c.hide_blood = true; c.low_health_desat = false; c.sp_rewards_disabled = true; c.hide_logo = true; }},
        {R"({"hide_blood":"yes","hide_weather":1,"show_fps":null})", [](Config&) {},
         {"hide_blood", "hide_weather", "show_fps"}},
        {R"({"hide_weather":true,"hud_gpu_temp":true,"clan_voice":true})",
         [](Config& c) { c.hide_weather = true; c.hud_gpu_temp = true; c.clan_voice = true; }},
        // Percentages and sizes are truncated and clamped.
        {R"({"object_visibility":10,"hp_bar_pct":1000,"chat_font_px":1e30,"chat_window_pct":150.9,"minimap_pct":-5})",
         [](Config& c) { c.object_visibility = 30; c.hp_bar_pct = 300; c.chat_font_px = 18; c.chat_window_pct = 150; c.minimap_pct = 100; }},
        {R"({"clan_voice_mic":2.9,"clan_voice_out":-3})", [](Config& c) { c.clan_voice_mic = 2; c.clan_voice_out = -3; }},
        {R"({"clan_voice_mic":1e20,"clan_voice_out":"1"})", [](Config&) {}, {"clan_voice_out"}},
        // Languages: only the exact lower-case codes.
        {R"({"language":"en"})", [](Config& c) { c.language = "en"; }},
        {R"({"language":"EN"})", [](Config&) {}},
        {R"({"language":"pt"})", [](Config&) {}},
        // Key bindings.
        {R"({"key_record":20,"key_chat":0,"key_forward":265.7})", [](Config& c) { c.key_chat = 0; c.key_forward = 265; }},
        {R"({"key_num_0":90,"key_num_9":0,"key_num_minus":47,"key_num_5":12})",
         [](Config& c) { c.key_num[0] = 90; c.key_num[9] = 0; c.key_num[10] = 47; }},
        // A comment is accepted.
        {"// written by hand\n{\"show_fps\": true}", [](Config& c) { c.show_fps = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        Config got;
        std::string log = load(got, c.doc);
        Config want;
        // Loading stores the path, so the expected Config needs it too or the comparison would
        // fail.
        want.settings_path = file.string();
        c.expect(want);
        // Comparing the whole Config also catches a key that changes a setting it should not
        // touch.
        EXPECT_TRUE(got == want);
        // The count comes before the names, so a warning for a key not listed fails the case as
        // well.
        EXPECT_EQ(testsupport::occurrences(log, "WARN"), c.wrongKeys.size()) << log;
        for (const char* key : c.wrongKeys)
            EXPECT_TRUE(contains(log, std::string("Launcher-Einstellungen: Schlüssel ") + key + " hat den falschen Typ"))
                << log;
    }
}

TEST_F(UserSettingsFile, LoadLogsSummaryWithDefaults) {
    Config cfg;
    std::string log = load(cfg, "{}");
    EXPECT_TRUE(contains(log, "INFO  Launcher-Einstellungen geladen: grafik=high fps=aus musik=30 effekte=30")) << log;

    // The same Config is loaded again, and the line must show the new values. Volumes are logged
    // as percentages, whichever form the file used: 45 and 0.07 give 45 and 7.
    log = load(cfg, R"({"show_fps":true,"music_volume":45,"sfx_volume":0.07,"graphics":"low"})");
    EXPECT_TRUE(contains(log, "grafik=low fps=an musik=45 effekte=7")) << log;
}

TEST_F(UserSettingsFile, BrokenFilesKeepEarlierKeysAndNeverThrow) {
    struct Case {
        const char* doc;
        // Null when the document must be passed over without a warning.
        const char* log;
        void (*expect)(Config&);
    };
    const Case cases[] = {
        {R"({"show_fps": tru)", "WARN  Launcher-Einstellungen: ", [](Config&) {}},
        {"", "WARN  Launcher-Einstellungen: ", [](Config&) {}},
        {"\xFF\xFE{}", "WARN  Launcher-Einstellungen: ", [](Config&) {}},
        // A document that is no object is passed over without a line.
        {R"(["show_fps", true])", nullptr, [](Config&) {}},
        {"42", nullptr, [](Config&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        Config got;
        std::string log;
        // The assignment stands inside the macro, so the log is still there for the checks that
        // follow.
        EXPECT_NO_THROW(log = load(got, c.doc));
        Config want;
        want.settings_path = file.string();
        c.expect(want);
        EXPECT_TRUE(got == want);
        if (c.log) {
            EXPECT_TRUE(contains(log, c.log)) << log;
        } else {
            EXPECT_FALSE(contains(log, "WARN")) << log;
        }
        // The summary line reports a finished reading, so it must not appear for any of these
        // documents.
        EXPECT_FALSE(contains(log, "geladen")) << log;
    }
}

// A renderer that is no text ends the reading: the keys before it keep the file's values, the
// keys after it their own, and no summary line follows.
TEST_F(UserSettingsFile, RendererOfAnotherTypeEndsTheReading) {
    // Only fullscreen is taken over. The renderer given as a number stops the reading, so
    // graphics, show_fps and music_volume keep their defaults although the document has good
    // values for them.
    Config got;
    const std::string log =
        load(got, R"({"fullscreen":true,"renderer":1,"graphics":"low","show_fps":true,"music_volume":0.7})");
    // The text after the prefix is the JSON library's own exception message, which load catches
    // and logs.
    EXPECT_TRUE(contains(log, "WARN  Launcher-Einstellungen: [json.exception.type_error.302] type must be string, but is number"))
        << log;
    EXPECT_FALSE(contains(log, "geladen")) << log;
    Config want;
    want.settings_path = file.string();
    want.fullscreen = true;
    EXPECT_TRUE(got == want);
}

// One other key of the wrong type loses only itself, and a save keeps every key the player set.
TEST_F(UserSettingsFile, WrongTypedKeyLosesOnlyItself) {
    // The document mixes good keys, one wrong type and launcher_only, a key that no Config field
    // holds.
    const std::string text =
        R"({"fullscreen":true,"renderer":"opengl","graphics":"low","show_fps":true,"music_volume":0.7,"language":"fr",)"
        R"("minimap_pct":"big","key_chat":75,"launcher_only":{"news_seen":3}})";
    Config got;
    std::string log = load(got, text);
    EXPECT_TRUE(contains(log, "WARN  Launcher-Einstellungen: Schlüssel minimap_pct hat den falschen Typ")) << log;
    EXPECT_TRUE(contains(log, "INFO  Launcher-Einstellungen geladen: grafik=low fps=an musik=70")) << log;
    Config want;
    want.settings_path = file.string();
    want.fullscreen = true;
    want.graphics = "low";
    want.show_fps = true;
    want.music_volume = 0.7f;
    want.language = "fr";
    want.key_chat = 75;
    EXPECT_TRUE(got == want);

    save(got);
    Json doc = jsonParse(readText(file));
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["graphics"], "low");
    EXPECT_EQ(doc["show_fps"], true);
    EXPECT_EQ(doc["language"], "fr");
    EXPECT_EQ(doc["key_chat"], 75);
    // A key without a Config field survives only because a save merges into the document already
    // in the file.
    EXPECT_EQ(doc["launcher_only"]["news_seen"], 3);
    // The unreadable value gives way to what the client ran with.
    EXPECT_EQ(doc["renderer"], "opengl");
    // The load left minimap_pct at its default of 100, and the save writes that over the text
    // "big".
    EXPECT_EQ(doc["minimap_pct"], 100);
    Config back;
    // The saved file has to load into an equal Config, now without the wrong type.
    load(back, readText(file));
    EXPECT_TRUE(back == got);
}

// A settings file nested beyond the parser's limit is refused whole when read, and a save keeps
// it aside instead of recursing through it.
TEST_F(UserSettingsFile, TooDeepFileIsRefusedAndKeptAside) {
    // Far beyond the 512 levels the parser allows. Code that went down one call per level could
    // run out of stack here.
    const size_t depth = 100000;
    const std::string deep = R"({"show_fps": true, "launcher_only": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    Config cfg;
    std::string log = load(cfg, deep);
    EXPECT_TRUE(contains(log, "WARN  Launcher-Einstellungen: nested deeper than 512 levels")) << log;
    // show_fps stands before the deep part, yet it must not be applied, because the file is
    // refused as a whole.
    EXPECT_FALSE(cfg.show_fps);

    log = save(cfg);
    EXPECT_TRUE(contains(log, "launcher_settings.json.bad")) << log;
    // The copy kept aside is compared byte for byte, so nothing the player had in the file is
    // lost.
    EXPECT_EQ(readText(dir / "launcher_settings.json.bad"), deep);
    EXPECT_TRUE(jsonParse(readText(file)).is_object());
}

TEST_F(UserSettingsFile, MissingFileWarnsAndRemembersPath) {
    Config cfg;
    // The helper load would create the file first, so the call is made directly here.
    testing::internal::CaptureStderr();
    cfg.loadUserSettings(file.string());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "WARN  Launcher-Einstellungen fehlen: " + file.string())) << log;
    EXPECT_EQ(cfg.settings_path, file.string());

    // The remembered path lets a later save create the file.
    cfg.save();
    EXPECT_TRUE(fs::exists(file));

    // An empty path names no file and must not be remembered.
    Config untouched;
    untouched.loadUserSettings("");
    EXPECT_TRUE(untouched.settings_path.empty());
}

TEST_F(UserSettingsFile, SaveThenLoadRoundTrips) {
    Config cfg;
    cfg.fullscreen = true;
    cfg.vulkan = true;
    cfg.graphics = "legend";
    cfg.dlss = "dlaa";
    // Loading "legend" turns ray tracing on unless the file has a boolean for it, so this comes
    // back as false only if the save writes the false as well.
    cfg.raytracing = false;
    cfg.hud_vram = true;
    cfg.language = "ru";
    cfg.object_visibility = 45;
    cfg.low_health_desat = false;
    cfg.hp_bar_pct = 250;
    cfg.chat_font_px = 12;
    cfg.chat_window_pct = 170;
    cfg.minimap_pct = 200;
    // Zero is a binding that must survive, here and in the last entry of key_num; it must not be
    // taken for a missing value.
    cfg.key_attack = 0;
    cfg.key_num = {290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 0};
    cfg.clan_voice_volume = 0.55f;
    cfg.clan_voice_mic = 3;
    cfg.music_volume = 0.0f;
    cfg.sfx_volume = 0.9f;
    cfg.floor_brightness = 1.3f;
    save(cfg);

    Config back;
    load(back, readText(file));
    EXPECT_TRUE(back == cfg);
}

TEST_F(UserSettingsFile, SaveMergesIntoExistingFile) {
    // The two bytes of the letter stand in a literal of their own. Followed directly by "fig", the
    // hex escape would take in the f as another digit.
    writeText(file, "// edited by hand\n"
                    R"({"launcher_only": {"news_seen": 12}, "graphics": "low", "title": "K)"
                    "\xC3\xA4"
                    R"(fig", "api_base": "kept as it is"})");
    Config cfg;
    std::string log = save(cfg);
    EXPECT_FALSE(contains(log, "WARN")) << log;

    const std::string text = readText(file);
    Json doc = jsonParse(text);
    ASSERT_TRUE(doc.is_object()) << text;
    EXPECT_EQ(doc["launcher_only"], Json::parse(R"({"news_seen": 12})"));
    // The Config was never loaded from this file, so its default "high" replaces the "low" found
    // there.
    EXPECT_EQ(doc["graphics"], "high");
    EXPECT_EQ(doc["api_base"], "kept as it is");
    EXPECT_TRUE(contains(text, "\"K\xC3\xA4" "fig\"")) << "non-ASCII text must stay UTF-8, not escaped";
    // The save must leave neither a temporary file nor a .bad copy behind.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"launcher_settings.json"}));
}

TEST_F(UserSettingsFile, SaveWritesSortedIndentedWidenedFloats) {
    Config cfg;
    save(cfg);
    const std::string text = readText(file);
    ASSERT_FALSE(text.empty());
    // Two spaces of indentation, with chat_font_px as the first key in sorted order.
    EXPECT_EQ(text.rfind("{\n  \"chat_font_px\": 10,\n", 0), 0u) << text;
    EXPECT_EQ(text.back(), '}');
    // The float nearest to 0.3, written out as a double, has these digits. The exact text shows
    // that the value is widened and not rounded to 0.3.
    EXPECT_TRUE(contains(text, "\n  \"music_volume\": 0.30000001192092896,\n")) << text;
    EXPECT_TRUE(contains(text, "\"renderer\": \"opengl\"")) << text;
    EXPECT_TRUE(contains(text, "\"key_num_minus\": 45")) << text;
    EXPECT_FALSE(contains(text, "api_base")) << text;

    // ordered_json keeps the keys as they stand in the text. The default JSON type sorts them
    // itself, and the check below would then prove nothing.
    auto ordered = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(UserSettingsFile, SaveClampsAndNormalises) {
    // The fields are set directly, so no load has put them into range; the save has to do that
    // itself.
    Config cfg;
    cfg.object_visibility = 10;
    cfg.hp_bar_pct = 5;
    cfg.chat_font_px = 99;
    cfg.chat_window_pct = 0;
    cfg.minimap_pct = 999;
    cfg.music_volume = 1.7f;
    cfg.sfx_volume = -0.5f;
    cfg.clan_voice_volume = 3.0f;
    cfg.floor_brightness = 0.1f;
    // Display names are accepted in the Config but written as the fixed codes "medium" and "off".
    cfg.graphics = "Mittel";
    cfg.dlss = "Aus";
    save(cfg);

    Json doc = jsonParse(readText(file));
    // The expected volumes and the brightness, 0.0, 0.5 and 1.0, are exact as float and as double,
    // so they can be compared without a tolerance.
    const std::pair<const char*, Json> want[] = {
        {"object_visibility", 30}, {"hp_bar_pct", 100},   {"chat_font_px", 18},   {"chat_window_pct", 100},
        {"minimap_pct", 250},      {"music_volume", 1.0}, {"sfx_volume", 0.0},    {"clan_voice_volume", 1.0},
        {"floor_brightness", 0.5}, {"graphics", "medium"}, {"dlss", "off"},
    };
    for (const auto& [key, value] : want) EXPECT_EQ(doc[key], value) << key;
}

TEST_F(UserSettingsFile, BrokenExistingFileIsKeptAsBad) {
    // The first text is cut off in the middle. The other two are valid JSON but no object, so
    // there is nothing to merge into, and they are kept aside too.
    const char* broken[] = {"{\"launcher_only\": 1,", "[1, 2]", "\"text\""};
    for (const char* old : broken) {
        SCOPED_TRACE(old);
        // With the copy of the previous round still there, the next one would get another name,
        // such as .bad.2.
        fs::remove(dir / "launcher_settings.json.bad");
        writeText(file, old);
        Config cfg;
        std::string log = save(cfg);
        EXPECT_TRUE(contains(log, "WARN")) << log;
        EXPECT_EQ(readText(dir / "launcher_settings.json.bad"), old);
        Json doc = jsonParse(readText(file));
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(doc["graphics"], "high");
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"launcher_settings.json", "launcher_settings.json.bad"}));
    }
}

TEST_F(UserSettingsFile, SecondBrokenFileDoesNotEraseTheFirstCopy) {
    writeText(file, "{\"first\": ");
    Config cfg;
    save(cfg);
    // The name .bad is taken by now, so this second broken text must get a number instead of
    // replacing the first.
    writeText(file, "{\"second\": ");
    std::string log = save(cfg);
    EXPECT_TRUE(contains(log, "gesichert als " + (dir / "launcher_settings.json.bad.2").string())) << log;
    EXPECT_EQ(readText(dir / "launcher_settings.json.bad"), "{\"first\": ");
    EXPECT_EQ(readText(dir / "launcher_settings.json.bad.2"), "{\"second\": ");
}

// A settings file of 1 GiB (past the read bound) is kept aside by its name, not copied: the kept
// file is the very file, its bytes never read or written again. A hard link to a file elsewhere
// fares the same (too large to copy); the file outside keeps its bytes.
TEST_F(UserSettingsFile, AHugeFileIsKeptAsideByItsNameWithoutACopy) {
    const std::string keys = R"({"launcher_only": 1})";
    const fs::path kept = dir / "launcher_settings.json.bad";
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "hard link" : "own file");
        TempFolder elsewhere;
        const fs::path original = hardLinked ? elsewhere / "vorlane.json" : file;
        // The keys are written first and the file is then stretched, so its start can be
        // recognised later while the rest reads as zeros.
        writeText(original, keys);
        fs::resize_file(original, uintmax_t(1) << 30); // sparse: no gigabyte is written here
        if (hardLinked) fs::create_hard_link(original, file);
        struct stat before {};
        ASSERT_EQ(::stat(original.c_str(), &before), 0);

        Config cfg;
        const std::string log = save(cfg);
        EXPECT_TRUE(contains(log, "Launcher-Einstellungen nicht gelesen, gesichert als " + kept.generic_string())) << log;
        struct stat after {};
        ASSERT_EQ(::stat(kept.c_str(), &after), 0);
        // Renaming keeps the inode number, while a copy would get a new one. An unchanged block
        // count also shows that the empty stretch was not filled with written zeros.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself, no copy";
        EXPECT_EQ(after.st_blocks, before.st_blocks);
        EXPECT_EQ(after.st_size, off_t(1) << 30);
        std::string start(keys.size(), '\0');
        // Only the first bytes are read; readText would pull the whole gigabyte into memory.
        std::ifstream(kept, std::ios::binary).read(start.data(), std::streamsize(start.size()));
        EXPECT_EQ(start, keys);
        EXPECT_EQ(jsonParse(readText(file))["graphics"], "high");
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"launcher_settings.json", "launcher_settings.json.bad"}))
            << "nothing temporary is left";
        // With a hard link, the kept name and the outside name lead to the same data, so the size
        // shows that the save did not cut it.
        if (hardLinked) {
            EXPECT_EQ(fs::file_size(original), uintmax_t(1) << 30);
        }
        // Both names must be free again, or the next round could not create its link and would
        // find .bad taken.
        fs::remove(kept);
        fs::remove(file);
    }
}

TEST_F(UserSettingsFile, EmptyExistingFileIsSimplyReplaced) {
    // A file with nothing but white space holds nothing worth keeping, so it gets no warning and
    // no .bad copy.
    writeText(file, "\n");
    Config cfg;
    std::string log = save(cfg);
    EXPECT_FALSE(contains(log, "WARN")) << log;
    EXPECT_TRUE(jsonParse(readText(file)).is_object());
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"launcher_settings.json"}));
}

TEST_F(UserSettingsFile, UnwritableTargetWarnsAndChangesNothing) {
    // A plain file stands where the settings folder would have to be. No folder can be made there,
    // whatever rights the user has.
    writeText(dir / "blocker", "not a folder");
    Config cfg;
    cfg.settings_path = (dir / "blocker" / "launcher_settings.json").string();
    testing::internal::CaptureStderr();
    cfg.save();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, "WARN  Launcher-Einstellungen nicht speicherbar: " + cfg.settings_path)) << log;
    EXPECT_EQ(readText(dir / "blocker"), "not a folder");

    // Without a path there is nowhere to save, and that is not worth a warning.
    Config noPath;
    testing::internal::CaptureStderr();
    noPath.save();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Both variables start out unset, so a test sees only what it sets itself and never the folder of
// the user who runs it. As above, dir has to be built before program, which is taken from it.
class SettingsFolder : public testing::Test {
protected:
    TempFolder dir;
    fs::path program = dir / "program";
    ScopedEnv home{"HOME", std::nullopt};
    ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(SettingsFolder, ChosenFromEnvironment) {
    struct Case {
        const char* name;
        // nullopt leaves the variable unset, while "" sets it to an empty text. The cases tell the
        // two apart, and an empty XDG_CONFIG_HOME must fall back to HOME.
        std::optional<std::string> xdg;  // relative to the temporary folder
        std::optional<std::string> home; // likewise
        std::string want;                // likewise
    };
    const Case cases[] = {
        {"xdg config home", "xdg", "home", "xdg/Vorlane"},
        {"home only", std::nullopt, "home", "home/.config/Vorlane"},
        {"empty xdg", "", "home", "home/.config/Vorlane"},
        {"neither", std::nullopt, std::nullopt, "program/config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto under = [&](const std::optional<std::string>& rel) -> std::optional<std::string> {
            if (!rel) return std::nullopt;
            // An empty text must stay empty; joined to dir it would name the temporary folder
            // itself.
            return rel->empty() ? std::string() : (dir / *rel).string();
        };
        // These overrides end with each round, so no case sees the variables of the case before.
        ScopedEnv x("XDG_CONFIG_HOME", under(c.xdg));
        ScopedEnv h("HOME", under(c.home));
        fs::path got = settingsDir(program);
        EXPECT_EQ(got, dir / c.want);
        // Nothing has created the folder beforehand, so settingsDir must have done it.
        EXPECT_TRUE(fs::is_directory(got));
    }
}

TEST_F(SettingsFolder, MigratesCopiesBesideProgramWithoutOverwriting) {
    // The launcher settings exist in both places and the user's copy must win. gamepad.json exists
    // only beside the program and is carried over.
    writeText(program / "config" / "launcher_settings.json", "old launcher");
    writeText(program / "config" / "gamepad.json", "old gamepad");
    writeText(dir / "xdg" / "Vorlane" / "launcher_settings.json", "current launcher");
    ScopedEnv x("XDG_CONFIG_HOME", (dir / "xdg").string());

    fs::path got = settingsDir(program);
    EXPECT_EQ(readText(got / "launcher_settings.json"), "current launcher");
    EXPECT_EQ(readText(got / "gamepad.json"), "old gamepad");
    // The file is copied, not moved: the one beside the program stays as it was.
    EXPECT_EQ(readText(program / "config" / "gamepad.json"), "old gamepad");

    // A later change in the user folder is never replaced by the program folder's copy.
    writeText(got / "gamepad.json", "edited gamepad");
    // This second call finds gamepad.json in both places and must leave the edited one alone.
    settingsDir(program);
    EXPECT_EQ(readText(got / "gamepad.json"), "edited gamepad");
}

TEST_F(SettingsFolder, StaleTemporaryFilesOfKilledSavesAreRemoved) {
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "xdg").string()};
    const fs::path folder = dir / "xdg" / "Vorlane";
    const char* stale[] = {"launcher_settings.json.tmp-a1b2c3d4e5f6", "gamepad.json.tmp-000000000000"};
    for (const char* name : stale) {
        writeText(folder / name, std::string(4096, '{'));
        // The age is set back so that the files look left over from a save that was killed, not
        // part of one still running.
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    }
    // Just as old and with the same kind of ending, but it belongs to no settings file, so the
    // clean-up has to leave it.
    writeText(folder / "notes.txt.tmp-a1b2c3d4e5f6", "not ours");
    fs::last_write_time(folder / "notes.txt.tmp-a1b2c3d4e5f6", fs::file_time_type::clock::now() - std::chrono::minutes(5));
    // The client's own settings beside the program are saved the same way.
    const fs::path beside = program / "config" / "client_settings.json.tmp-0a1b2c3d4e5f";
    writeText(beside, std::string(4096, '{'));
    fs::last_write_time(beside, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    // The clean-up happens inside this call, in the user's folder and beside the program, and must
    // not change which folder is returned.
    EXPECT_EQ(settingsDir(program), folder);
    for (const char* name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    EXPECT_FALSE(fs::exists(beside));
    EXPECT_TRUE(fs::exists(folder / "notes.txt.tmp-a1b2c3d4e5f6"));
}

// The login screen's language switch saves the program folder's launcher settings as well; a kill
// during that save left its temporary file there for good.
TEST_F(SettingsFolder, StaleTemporaryFilesBesideTheProgramAreRemovedToo) {
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "xdg").string()};
    const char* stale[] = {"launcher_settings.json.tmp-a1b2c3d4e5f6", "gamepad.json.tmp-000000000000"};
    for (const char* name : stale) {
        // The user's folder is the one chosen here, yet the program's config folder has to be
        // searched for the same names.
        writeText(program / "config" / name, "{");
        fs::last_write_time(program / "config" / name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    }
    settingsDir(program);
    for (const char* name : stale) EXPECT_FALSE(fs::exists(program / "config" / name)) << name;
}

TEST_F(SettingsFolder, NoMigrationWithoutUserFolder) {
    writeText(program / "config" / "gamepad.json", "pad");
    // The fixture leaves both variables unset, so the program's config folder is the source and
    // the result at once. The file must come through unchanged.
    fs::path got = settingsDir(program);
    EXPECT_EQ(got, program / "config");
    EXPECT_EQ(readText(got / "gamepad.json"), "pad");
}
