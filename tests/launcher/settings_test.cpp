// Launcher settings: reading, merging writes, the client's language key and the client start.
#include "launcher/launcher_settings.h"

#include "app/config.h"
#include "app/json_read.h"
#include "app/settings_file.h"
#include "platform/files.h"
#include "tests/fakes/process_limits.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::writeText;

namespace {

TEST(LauncherSettingsFile, VolumesAcceptFractionsAndPercentages) {
    struct Case {
        const char* json;
        int value;
    };
    const Case cases[] = {{"0.45", 45}, {"45", 45}, {"1", 100}, {"1.0", 100}, {"250", 100}, {"-3", 0},
                          {"\"50\"", 30}, {"0.005", 1}, {"0.004", 0}, {"true", 30}, {"null", 30}, {"0", 0}};
    for (const Case& c : cases) {
        Json doc = jsonParse(std::string("{\"v\":") + c.json + "}");
        EXPECT_EQ(readVolumeSetting(doc, "v", 30), c.value) << c.json;
    }
    EXPECT_EQ(readVolumeSetting(jsonParse("{}"), "v", 30), 30);
}

// launcher_settings.json as a named pipe or a link to /dev/zero: the launcher starts with its
// defaults at once and says why.
TEST(LauncherSettingsFile, ANamedPipeOrDeviceInItsPlaceIsRefusedWithoutWaiting) {
    const struct {
        const char* name;
        void (*make)(const fs::path&);
    } cases[] = {
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder dir;
        testsupport::LogCapture log;
        c.make(dir / "launcher_settings.json");
        const LauncherSettings s = loadLauncherSettings(dir / "launcher_settings.json", dir.path(), "en");
        EXPECT_EQ(s.language, "en");
        EXPECT_FALSE(s.fullscreen);
        EXPECT_TRUE(log.contains("Launcher-Einstellungen nicht gelesen (keine normale Datei): " +
                                 (dir / "launcher_settings.json").generic_string()))
            << log.text();
    }
}

TEST(LauncherSettingsFile, ReadsKeysOfTheRightTypeOnly) {
    testsupport::TempFolder dir;
    testsupport::LogCapture log;
    writeText(dir / "s.json", R"({"fullscreen":true,"renderer":"Vulkan","graphics":"Mittel","dlss":"Qualität",
        "show_fps":1,"language":"ru","music_volume":0.5,"sfx_volume":70})");
    LauncherSettings s = loadLauncherSettings(dir / "s.json", dir.path(), "en");
    EXPECT_TRUE(s.fullscreen);
    EXPECT_FALSE(s.vulkan); // only the exact "vulkan"
    EXPECT_EQ(s.graphics, "medium");
    EXPECT_EQ(s.dlss, "quality");
    EXPECT_FALSE(s.showFps);
    EXPECT_EQ(s.language, "ru");
    EXPECT_EQ(s.musicVolume, 50);
    EXPECT_EQ(s.effectsVolume, 70);
    // The wrong-typed key is named; the keys after it still load.
    EXPECT_TRUE(log.contains("Launcher-Einstellungen: Schlüssel show_fps hat den falschen Typ (number)")) << log.text();
    writeText(dir / "s.json", R"({"renderer":1,"graphics":"low","show_fps":true,"music_volume":"80","language":"en"})");
    s = loadLauncherSettings(dir / "s.json", dir.path(), "de");
    EXPECT_EQ(s.graphics, "low");
    EXPECT_TRUE(s.showFps);
    EXPECT_EQ(s.musicVolume, 30);
    EXPECT_EQ(s.language, "en");
    EXPECT_TRUE(log.contains("Schlüssel renderer hat den falschen Typ (number)")) << log.text();
    EXPECT_TRUE(log.contains("Schlüssel music_volume hat den falschen Typ (string)")) << log.text();

    // Missing, broken or not an object: defaults, the language from the configuration; the last
    // two are said in the log.
    struct Bad {
        const char* text;
        const char* line;
    };
    for (const Bad& c : {Bad{"", ""}, Bad{"{broken", "WARN  Launcher-Einstellungen: "},
                         Bad{"[1,2]", "Launcher-Einstellungen: kein JSON-Objekt, sondern array"}}) {
        const size_t before = log.text().size();
        writeText(dir / "bad.json", c.text);
        LauncherSettings d = loadLauncherSettings(dir / "bad.json", dir.path(), "fr");
        EXPECT_EQ(d.language, "fr");
        EXPECT_EQ(d.graphics, "high");
        EXPECT_EQ(d.musicVolume, 30);
        const std::string said = log.text().substr(before);
        if (*c.line) EXPECT_NE(said.find(c.line), std::string::npos) << c.text << "\n" << said;
        else EXPECT_EQ(said, "") << "an empty file is a fresh start";
    }
    EXPECT_EQ(loadLauncherSettings(dir / "none.json", dir.path(), "").language, "de");
}

TEST(LauncherSettingsFile, SaveKeepsForeignKeysAndSetsTheClientLanguage) {
    testsupport::TempFolder dir;
    testsupport::LogCapture log;
    writeText(dir / "xdg/launcher_settings.json", R"({"key_forward":87,"hud_ping":true,"graphics":"low"})");
    writeText(dir / "config/client_settings.json", R"({"api_base":"http://x/api/","language":"de"})");
    LauncherSettings s = loadLauncherSettings(dir / "xdg/launcher_settings.json", dir.path(), "de");
    s.graphics = "Sehr niedrig";
    s.vulkan = true;
    s.language = "es";
    s.musicVolume = 0;
    saveLauncherSettings(s);

    Json saved = jsonParse(readText(dir / "xdg/launcher_settings.json"));
    EXPECT_EQ(jsonInt(saved, "key_forward"), 87);
    EXPECT_TRUE(jsonBooleanOr(saved, "hud_ping"));
    EXPECT_EQ(jsonString(saved, "graphics"), "verylow");
    EXPECT_EQ(jsonString(saved, "renderer"), "vulkan");
    EXPECT_EQ(jsonString(saved, "dlss"), "auto");
    EXPECT_EQ(saved["music_volume"], Json(0));
    EXPECT_EQ(saved["sfx_volume"], Json(30));
    EXPECT_NE(readText(dir / "xdg/launcher_settings.json").back(), '\n');
    Json client = jsonParse(readText(dir / "config/client_settings.json"));
    EXPECT_EQ(jsonString(client, "language"), "es");
    EXPECT_EQ(jsonString(client, "api_base"), "http://x/api/");
    EXPECT_TRUE(log.contains("INFO  Launcher-Einstellungen: grafik=verylow fps=aus sprache=es"));
    // Written through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "xdg"), fs::directory_iterator()), 1);
}

TEST(LauncherSettingsFile, BrokenFileIsKeptAsBadBeforeItIsReplaced) {
    testsupport::TempFolder dir;
    writeText(dir / "launcher_settings.json", "{\"key_forward\": 87, oops");
    LauncherSettings s = loadLauncherSettings(dir / "launcher_settings.json", dir.path(), "de");
    saveLauncherSettings(s);
    EXPECT_EQ(readText(dir / "launcher_settings.json.bad"), "{\"key_forward\": 87, oops");
    EXPECT_EQ(jsonString(jsonParse(readText(dir / "launcher_settings.json")), "graphics"), "high");
}

// A settings file the launcher refused to read (larger than any real one, or unreadable) may hold
// the client's keys: it is kept aside before the next save writes a fresh one.
TEST(LauncherSettingsFile, AFileItRefusedToReadIsKeptAsideBeforeItIsReplaced) {
    const std::string keys = R"({"key_forward": 87, "graphics": "low"})";
    const struct {
        const char* name;
        std::string text;
        bool unreadable;
    } cases[] = {
        {"larger than the limit", keys + std::string(kSettingsFileMaxBytes, ' '), false},
        {"unreadable", keys, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable && ::geteuid() == 0) continue; // root reads every file
        testsupport::TempFolder dir;
        testsupport::LogCapture log;
        const fs::path file = dir / "launcher_settings.json", kept = dir / "launcher_settings.json.bad";
        writeText(file, c.text);
        if (c.unreadable) fs::permissions(file, fs::perms::none);
        LauncherSettings s = loadLauncherSettings(file, dir.path(), "de");
        EXPECT_EQ(s.graphics, "high"); // the defaults hold
        s.fullscreen = true;
        saveLauncherSettings(s);
        EXPECT_TRUE(log.contains("Launcher-Einstellungen nicht gelesen, gesichert als " + kept.generic_string())) << log.text();
        fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(readText(kept), c.text);
        EXPECT_TRUE(jsonBooleanOr(jsonParse(readText(file)), "fullscreen"));

        // The fresh file is read and rewritten as usual; the kept copy stays as it is.
        s.fullscreen = false;
        saveLauncherSettings(s);
        EXPECT_FALSE(jsonBooleanOr(jsonParse(readText(file)), "fullscreen"));
        EXPECT_EQ(readText(kept), c.text);
        EXPECT_FALSE(fs::exists(dir / "launcher_settings.json.bad.2"));
    }
}

// The settings file, its kept copies and any temporary file beside it.
size_t entriesIn(const fs::path& folder) {
    return size_t(std::count_if(fs::directory_iterator(folder), fs::directory_iterator(), [](const fs::directory_entry& e) {
        return e.path().filename().string().starts_with("launcher_settings.json");
    }));
}

// The two writers of the file: the launcher's save and the client's.
const struct SettingsWriter {
    const char* name;
    std::function<void(const fs::path&)> save;
} kWriters[] = {
    {"launcher",
     [](const fs::path& file) {
         LauncherSettings s;
         s.settingsPath = file;
         s.exeDir = file.parent_path();
         saveLauncherSettings(s);
     }},
    {"client",
     [](const fs::path& file) {
         Config c;
         c.settings_path = file.string();
         c.save();
     }},
};

// A passing fault (here no file descriptor left) keeps the file from being read: it stays where
// it is, unchanged, nothing is kept aside or written over it, and once the fault has passed the
// client sees its own keys again and a save keeps the others.
TEST(LauncherSettingsFile, AFileAPassingFaultKeptFromBeingReadStaysAsItIs) {
    const std::string keys = R"({"fullscreen": true, "key_forward": 65, "launcher_only": 5})";
    for (const SettingsWriter& w : kWriters) {
        SCOPED_TRACE(w.name);
        testsupport::TempFolder dir;
        testsupport::LogCapture log;
        const fs::path file = dir / "launcher_settings.json";
        writeText(file, keys);
        {
            testsupport::NoFreeDescriptors none;
            w.save(file);
        }
        EXPECT_EQ(readText(file), keys);
        EXPECT_EQ(entriesIn(dir.path()), 1u) << "no copy kept aside";
        EXPECT_TRUE(log.contains("Launcher-Einstellungen nicht gelesen (" + std::string(std::strerror(EMFILE)) +
                                 "): " + file.generic_string()))
            << log.text();
        EXPECT_TRUE(log.contains("WARN  Launcher-Einstellungen nicht speicherbar")) << log.text();

        Config c;
        c.loadUserSettings(file.string());
        EXPECT_TRUE(c.fullscreen);
        EXPECT_EQ(c.key_forward, 65);
        w.save(file);
        EXPECT_EQ(jsonParse(readText(file))["launcher_only"], 5);
    }
}

// A broken file is kept aside before it is replaced; when the write after that fails (a full
// disk), the file is still in place as it was, and the next save keeps no second copy of it.
TEST(LauncherSettingsFile, AFailedWriteAfterKeepingLeavesTheFileInPlace) {
    const std::string broken = "{\"key_forward\": 87, oops";
    for (const SettingsWriter& w : kWriters) {
        SCOPED_TRACE(w.name);
        testsupport::TempFolder dir;
        const fs::path file = dir / "launcher_settings.json", kept = dir / "launcher_settings.json.bad";
        writeText(file, broken);
        {
            // Room for the kept copy of the broken bytes, none for a whole fresh file.
            testsupport::FileSizeLimit full(broken.size() + 8);
            w.save(file);
        }
        EXPECT_EQ(readText(file), broken);
        EXPECT_EQ(readText(kept), broken);
        EXPECT_EQ(entriesIn(dir.path()), 2u) << "no temporary file is left";

        testsupport::LogCapture log;
        w.save(file);
        EXPECT_TRUE(jsonParse(readText(file)).is_object()) << "a fresh file";
        EXPECT_EQ(readText(kept), broken);
        EXPECT_EQ(entriesIn(dir.path()), 2u) << "kept once";
        EXPECT_TRUE(log.contains("gesichert als " + kept.generic_string())) << log.text();
    }
}

// Each refused file is kept under a name of its own; once every name is taken, the oldest copy
// gives way to the next, and the log names the copy that went.
TEST(LauncherSettingsFile, AKeptCopyThatGivesWayIsNamedInTheLog) {
    testsupport::TempFolder dir;
    const fs::path file = dir / "launcher_settings.json";
    for (int i = 0; i <= platform::kMaxBadCopies; ++i) {
        writeText(file, "{\"n\": " + std::to_string(i) + ", oops");
        testsupport::LogCapture log;
        kWriters[0].save(file);
        const bool full = i == platform::kMaxBadCopies;
        EXPECT_EQ(log.contains("Launcher-Einstellungen: ältere Sicherung " + (dir / "launcher_settings.json.bad").generic_string() +
                               " ersetzt"),
                  full)
            << log.text();
    }
    EXPECT_EQ(readText(dir / "launcher_settings.json.bad"), "{\"n\": 5, oops");
    EXPECT_EQ(readText(dir / "launcher_settings.json.bad.2"), "{\"n\": 1, oops");
}

TEST(LauncherSettingsFile, UnwritableFileLogsAndLeavesTheClientConfiguration) {
    testsupport::TempFolder dir;
    testsupport::LogCapture log;
    fs::create_directories(dir / "blocked");
    writeText(dir / "config/client_settings.json", R"({"language":"de"})");
    LauncherSettings s;
    s.settingsPath = dir / "blocked";
    s.exeDir = dir.path();
    s.language = "en";
    saveLauncherSettings(s);
    EXPECT_TRUE(log.contains("WARN  Launcher-Einstellungen nicht speicherbar: " + (dir / "blocked").string()));
    EXPECT_EQ(readText(dir / "config/client_settings.json"), R"({"language":"de"})");
}

TEST(ClientStart, SwitchesInTheirOrder) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(clientArguments(false, false, "high", "auto", false),
              (Args{"--renderer=opengl", "--gfx=high", "--dlss=auto"}));
    EXPECT_EQ(clientArguments(false, true, "ultra", "dlaa", true),
              (Args{"--renderer=vulkan", "--gfx=ultra", "--dlss=dlaa", "--fps"}));
    EXPECT_EQ(clientArguments(true, false, "Mittel", "Aus", false),
              (Args{"--fullscreen", "--renderer=opengl", "--gfx=medium", "--dlss=off"}));
}

TEST(ClientStart, StartsTheProgramInItsFolderWithoutAShell) {
    testsupport::TempFolder dir;
    std::string result;
    EXPECT_FALSE(startClient(dir.path(), false, false, "high", "auto", false, result));
    EXPECT_EQ(result, "missing");

    // A stand-in client that records its folder and arguments.
    writeText(dir / "VrlOstrelClient", "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > started.txt\n");
    fs::permissions(dir / "VrlOstrelClient", fs::perms::owner_all);
    result.clear();
    ASSERT_TRUE(startClient(dir.path(), true, true, "low", "balanced", true, result)) << result;
    for (const auto waitEnd = testsupport::waitDeadline(); (readText(dir / "started.txt").find("--fps") == std::string::npos) && testsupport::beforeDeadline(waitEnd);)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readText(dir / "started.txt"),
              dir.path().string() + "\n--fullscreen\n--renderer=vulkan\n--gfx=low\n--dlss=balanced\n--fps\n");

    // Present but not executable: the system's error number comes back.
    fs::permissions(dir / "VrlOstrelClient", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(startClient(dir.path(), false, false, "high", "auto", false, result));
    EXPECT_EQ(result, "start:13");

    // A folder of that name exists: the start itself fails, it is not "missing".
    fs::remove(dir / "VrlOstrelClient");
    fs::create_directory(dir / "VrlOstrelClient");
    result.clear();
    EXPECT_FALSE(startClient(dir.path(), false, false, "high", "auto", false, result));
    EXPECT_EQ(result, "start:13");
}

} // namespace
