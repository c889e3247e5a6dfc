/*
 * Table-driven tests for how settings are read, normalised and written back. Each table row pairs
 * an input with its expected result, and a loop runs the code under test on it. The loading tests
 * put a file into a temporary folder, load it, and compare both the resulting fields and the log
 * text with what the row expects. The reader tests work on JSON parsed in memory, and the preset
 * tests work on plain strings or on a Config filled by hand. The last two tests put pipes, device
 * links and oversized files where settings files belong, and check that readers carry on and that
 * writers leave a usable file behind.
 */
#include "app/config.h"

#include "app/gamepad_bindings.h"
#include "app/json_read.h"
#include "app/log_limits.h"
#include "app/settings_file.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sys/stat.h>
#include <optional>
#include <tuple>

using testsupport::LogCapture;
using testsupport::TempFolder;
using testsupport::writeText;

namespace {

// Packs the client settings into one tuple so that a single EXPECT_EQ compares them together.
// Config fields left out of the tuple do not take part, so a new client key has to be added here
// before these tests notice it.
auto clientFields(const Config& c) {
    return std::make_tuple(c.api_base, c.web_base, c.arena_ws_url, c.public_root, c.default_arena_id,
                           c.window_width, c.window_height, c.language, c.steam_app_id);
}

} // namespace

// A row passes when the loaded Config equals a default one changed only by the row's own lambda.
// This also proves that keys behind the failing one were not taken over: with window_width given
// as a string, window_height 700 and steam_app_id 5 must not show up.
TEST(LoadConfig, ReadsClientKeysInOrderUpToTheFirstThatDoesNotConvert) {
    // Five convertible settings placed ahead of the bad window_width, so the row can show that
    // values read before the failure are kept and not rolled back.
    const std::string goodPrefix = R"("api_base":"http://127.0.0.1:9/api/","web_base":"http://127.0.0.1:9/",)"
                                   R"("arena_ws_url":"ws://127.0.0.1:9/ws","public_root":"/srv/pub","default_arena_id":7,)";
    struct Case {
        const char* name;
        std::optional<std::string> text; // nullopt: no file at all
        const char* log;                 // expected log fragment, empty for none of WARN/ERROR
        // Applied to a default Config, so a row names just the fields that differ from the
        // defaults. An empty lambda means that nothing was taken from the file.
        void (*expect)(Config&);
    };
    // The nesting row differs from the type errors: its 600 brackets exceed the limit of 512, and
    // even the valid language in front of them is dropped, because the document as a whole is
    // refused.
    const Case cases[] = {
        {"float width truncates", R"({"window_width": 1280.9})", "", [](Config& c) { c.window_width = 1280; }},
        // The keys are read in order up to the one that does not convert; the rest keep their defaults.
        {"string width ends the reading", "{" + goodPrefix + R"("window_width":"1280","window_height":700,"language":"en","steam_app_id":5})",
         "ERROR Config fehlerhaft: [json.exception.type_error.302] type must be number, but is string",
         [](Config& c) {
             c.api_base = "http://127.0.0.1:9/api/";
             c.web_base = "http://127.0.0.1:9/";
             c.arena_ws_url = "ws://127.0.0.1:9/ws";
             c.public_root = "/srv/pub";
             c.default_arena_id = 7;
         }},
        {"string width alone", R"({"window_width":"1280"})", "ERROR Config fehlerhaft: ", [](Config&) {}},
        {"line comment before object", "// local server\n{\"window_height\": 720, \"language\": \"xx\"}", "",
         [](Config& c) {
             c.window_height = 720;
             c.language = "xx";
         }},
        {"array document", "[1, 2, 3]", "ERROR Config fehlerhaft: [json.exception.type_error.306] cannot use value() with array", [](Config&) {}},
        {"not json", "{\"window_width\": ", "ERROR Config fehlerhaft: ", [](Config&) {}},
        {"missing file", std::nullopt, "WARN  Config nicht gefunden: ", [](Config&) {}},
        {"boolean as number", R"({"steam_app_id": true, "default_arena_id": false})", "",
         [](Config& c) { c.steam_app_id = 1; }},
        {"number for a text field", R"({"api_base": "http://127.0.0.1:9/api/", "web_base": 5, "window_width": 640})",
         "ERROR Config fehlerhaft: [json.exception.type_error.302] type must be string, but is number",
         [](Config& c) { c.api_base = "http://127.0.0.1:9/api/"; }},
        {"null for a text field", R"({"window_width": 640, "language": null, "steam_app_id": 5})",
         "ERROR Config fehlerhaft: ", [](Config& c) { c.window_width = 640; }},
        {"nested too deep", "{\"language\": \"en\", \"x\": " + std::string(600, '[') + std::string(600, ']') + "}",
         "ERROR Config fehlerhaft: nested deeper than 512 levels", [](Config&) {}},
        {"huge sizes saturate", R"({"window_width": 1e20, "window_height": -99999999999})", "",
         [](Config& c) {
             // 1e20 is beyond the int range and is clamped to the largest int, 2^31 - 1, without a
             // warning or error.
             c.window_width = 2147483647;
             // The smallest int is written as a subtraction because 2147483648 does not fit an
             // int, so negating that literal would give a wider type.
             c.window_height = -2147483647 - 1;
         }},
        {"unknown keys and non-positive sizes pass", R"({"fullscreen": true, "window_width": 0, "window_height": -5})", "",
         [](Config& c) {
             // Zero and negative sizes come through unchanged, so code that uses the window size
             // cannot rely on the loader for a positive value.
             c.window_width = 0;
             c.window_height = -5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps the file of the row before from turning up in the
        // missing-file case.
        TempFolder dir;
        const std::string path = (dir / "client_settings.json").string();
        if (c.text) writeText(path, *c.text);
        flushLog(); // each case's lines are its own, also one the case before wrote as well
        // Capturing starts just before the load and has to be ended by GetCapturedStderr before
        // the next round, since googletest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        Config got = loadConfig(path);
        const std::string log = testing::internal::GetCapturedStderr();
        Config want;
        c.expect(want);
        EXPECT_EQ(clientFields(got), clientFields(want));
        // An empty expected fragment starts with the terminating null character, so such rows take
        // the else branch. There, other log lines are still allowed; only the two level words must
        // be absent.
        if (*c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
            EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
        }
    }
}

// English and German names match regardless of case, and anything else falls back to high. Blanks
// are not trimmed or skipped: " ultra" and "very low" both end up as high, although "Sehr Niedrig"
// is a known name with its blank.
TEST(Normalizers, GraphicsPreset) {
    const std::pair<const char*, const char*> cases[] = {
        {"legend", "legend"}, {"ultra", "ultra"},   {"ULTRA", "ultra"},         {"High", "high"},
        {"medium", "medium"}, {"low", "low"},       {"verylow", "verylow"},     {"Sehr Niedrig", "verylow"},
        {"sehrniedrig", "verylow"}, {"Niedrig", "low"}, {"MITTEL", "medium"},   {"extreme", "high"},
        {"", "high"},         {" ultra", "high"},   {"very low", "high"},
    };
    // The quotes around the input make an empty string or a leading blank visible in a failure
    // message.
    for (const auto& [in, want] : cases) EXPECT_EQ(normalizeGraphicsPreset(in), want) << '"' << in << '"';
}

// Same scheme as the graphics presets, but unknown and empty input falls back to auto.
TEST(Normalizers, UpscalerMode) {
    // The umlauts are spelled as UTF-8 bytes. A hex escape runs on while hex digits follow, so it
    // ends here only because t and T are not hex digits.
    const std::pair<const char*, const char*> cases[] = {
        {"off", "off"},
        {"AUS", "off"},
        {"auto", "auto"},
        {"DLAA", "dlaa"},
        {"quality", "quality"},
        {"Qualit\xC3\xA4t", "quality"}, // only the Q is lower-cased
        {"QUALIT\xC3\x84T", "auto"},    // the upper-case umlaut stays upper-case
        {"Qualitaet", "quality"},
        {"Balanced", "balanced"},
        {"ausgewogen", "balanced"},
        {"performance", "performance"},
        {"Leistung", "performance"},
        {"Ultra", "ultra"},
        {"UltraPerformance", "ultra"},
        {"", "auto"},
        {"fast", "auto"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(normalizeUpscalerMode(in), want) << '"' << in << '"';
}

TEST(JsonReaders, KeyBinding) {
    struct Case {
        const char* doc;
        int32_t want; // the binding starts at 298
    };
    const Case cases[] = {
        {R"({"k": 65.9})", 65},
        {R"({"k": 0})", 0},
        {R"({"k": 32})", 32},
        {R"({"k": 348})", 348},
        {R"({"k": -0.5})", 0}, // truncated toward zero: unbound
        {R"({"k": 20})", 298},
        {R"({"k": 31.9})", 298},
        {R"({"k": 349})", 298},
        {R"({"k": 400})", 298},
        {R"({"k": -65})", 298},
        {R"({"k": "65"})", 298},
        {R"({"k": true})", 298},
        {R"({"k": null})", 298},
        {R"({"other": 65})", 298},
        {R"({"k": 1e300})", 298},
        {R"({"k": -1e300})", 298},
        {R"({"k": 4294967328})", 298},  // 2^32 + 32 must not wrap to Space
        {R"({"k": -4294967264})", 298}, // -2^32 + 32 likewise
        {R"({"k": 18446744073709551615})", 298},
        {R"([65])", 298},
    };
    for (const Case& c : cases) {
        // Reset for every row because readJsonKey writes in place. No row supplies 298 itself, so
        // finding it afterwards means the old binding was kept.
        int32_t key = 298;
        readJsonKey(jsonParse(c.doc), "k", key);
        EXPECT_EQ(key, c.want) << c.doc;
    }
}

TEST(JsonReaders, KeyBindingIgnoresNan) {
    // JSON text has no notation for NaN, so the object is built in code instead of being parsed.
    Json obj = {{"k", std::numeric_limits<double>::quiet_NaN()}};
    int32_t key = 72;
    readJsonKey(obj, "k", key);
    EXPECT_EQ(key, 72);
    EXPECT_FLOAT_EQ(readJsonFloat(obj, "k", 0.7f), 0.7f);
}

// Floats end up between 0 and 1: 45 is taken as a percentage and gives 0.45, 1 stays 1.0, 250 is
// capped at 1 and -0.2 is raised to 0. Values that are not numbers, a missing key and a null
// document give the default.
TEST(JsonReaders, FloatAndBool) {
    struct Case {
        const char* doc;
        float want; // the default is 0.7
    };
    const Case cases[] = {
        {R"({"v": 45})", 0.45f},   {R"({"v": 0.45})", 0.45f}, {R"({"v": 1})", 1.0f},
        {R"({"v": 250})", 1.0f},   {R"({"v": -0.2})", 0.0f},  {R"({"v": 0})", 0.0f},
        {R"({"v": 1e300})", 1.0f}, {R"({"v": "0.5"})", 0.7f}, {R"({"v": false})", 0.7f},
        {R"({})", 0.7f},           {R"(null)", 0.7f},
    };
    // Compared with a tolerance of a few units in the last place, since a scaled value such as 45
    // to 0.45 need not match the literal bit for bit.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(readJsonFloat(jsonParse(c.doc), "v", 0.7f), c.want) << c.doc;

    const std::pair<const char*, bool> bools[] = {
        {R"({"b": true})", true}, {R"({"b": false})", false}, {R"({"b": 1})", false}, {R"({"b": "true"})", false}, {R"({})", false},
    };
    for (const auto& [doc, want] : bools) {
        bool b = false;
        readJsonBool(jsonParse(doc), "b", b);
        EXPECT_EQ(b, want) << doc;
    }
    // Starting from true shows that the number 0 is ignored. With false as the start, as in the
    // rows above, ignoring it and converting it would look the same.
    bool stays = true;
    readJsonBool(jsonParse(R"({"b": 0})"), "b", stays);
    EXPECT_TRUE(stays);
}

// Performance mode turns off multisampling and shadow maps for the preset, yet leaves range, sun,
// exposure and ground shadow alone: legend goes from 4 samples and 8192 to 0 and 0 but keeps its
// range of 87.
TEST(QualityPresets, ValuesByPresetAndPerformanceMode) {
    struct Case {
        const char* graphics;
        bool performance;
        int msaa;
        int shadowMap;
        bool shadows;
        float range, sun, exposure, ground;
    };
    const Case cases[] = {
        {"legend", false, 4, 8192, true, 87, 1.85f, 1.15f, 0.5f},
        {"ultra", false, 4, 4096, true, 52, 1.75f, 1.05f, 0.42f},
        {"high", false, 4, 2048, true, 46, 1.65f, 1.05f, 0.35f},
        {"medium", false, 2, 2048, true, 46, 1.45f, 1.05f, 0.26f},
        {"low", false, 0, 1024, true, 32, 1.25f, 1.05f, 0.16f},
        {"verylow", false, 0, 0, false, 20, 1.05f, 1.05f, 0.0f},
        {"legend", true, 0, 0, false, 87, 1.85f, 1.15f, 0.5f},
        {"medium", true, 0, 0, false, 46, 1.45f, 1.05f, 0.26f},
        {"Mittel", false, 2, 2048, true, 46, 1.45f, 1.05f, 0.26f},
        {"extreme", false, 4, 2048, true, 46, 1.65f, 1.05f, 0.35f},
        {"", false, 4, 2048, true, 46, 1.65f, 1.05f, 0.35f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.graphics) + (c.performance ? " +performance" : ""));
        Config cfg;
        // Assigned raw, without normalising, so the getters themselves must cope with aliases and
        // unknown names: "Mittel" gives the medium values, "extreme" and the empty string those of
        // high.
        cfg.graphics = c.graphics;
        cfg.performance_mode = c.performance;
        EXPECT_EQ(cfg.msaaSamples(), c.msaa);
        EXPECT_EQ(cfg.shadowMapSize(), c.shadowMap);
        EXPECT_EQ(cfg.shadowsEnabled(), c.shadows);
        // The float getters are compared exactly, so a getter that computes its value with
        // different rounding would fail here.
        EXPECT_EQ(cfg.sceneRange(), c.range);
        EXPECT_EQ(cfg.sunIntensity(), c.sun);
        EXPECT_EQ(cfg.exposure(), c.exposure);
        EXPECT_EQ(cfg.groundShadowAlpha(), c.ground);
    }
}

// A settings file that is a link to a device, a named pipe or far larger than any real one stops
// no reader: each goes on with its defaults at once and logs what it refused, except the gamepad
// bindings, whose file passes without a line whatever is wrong with it.
TEST(SettingsFiles, AnythingButASmallRegularFileIsRefusedWithoutWaiting) {
    const struct Reader {
        const char* file;
        const char* logged; // what the log line names; null: no line
        std::function<void(const std::string&)> read;
    } readers[] = {
        {"client_settings.json", "Config nicht gelesen",
         [](const std::string& path) { EXPECT_EQ(clientFields(loadConfig(path)), clientFields(Config{})); }},
        {"launcher_settings.json", "Launcher-Einstellungen nicht gelesen",
         [](const std::string& path) {
             Config c;
             c.loadUserSettings(path);
             EXPECT_EQ(clientFields(c), clientFields(Config{}));
         }},
        {"gamepad.json", nullptr, [](const std::string& path) { gamepad::loadBindings(path); }},
        {"choices.json", "Einstellungsdatei nicht gelesen", [](const std::string& path) {
             Json doc;
             // A refused file still counts as success with an empty document, which lets the
             // caller go on and write a new file.
             EXPECT_TRUE(readSettingsForRewrite(path, doc));
             EXPECT_TRUE(doc.empty());
         }},
    };
    // A pipe without a writer blocks a plain open for reading, and /dev/zero never reaches an end,
    // so a reader that skipped the file type check would hang this test rather than fail it.
    const struct Kind {
        const char* name;
        const char* reason;
        std::function<void(const std::filesystem::path&)> make;
    } kinds[] = {
        {"named pipe", "keine normale Datei", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", "keine normale Datei",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"huge file", "größer als", [](const std::filesystem::path& p) {
             writeText(p.string(), "{}");
             // One byte over the limit, the smallest size that must be refused. The file has to
             // exist before it can be resized, hence the write above.
             std::filesystem::resize_file(p, kSettingsFileMaxBytes + 1);
         }},
    };
    for (const Reader& r : readers) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(r.file) + ", " + k.name);
            TempFolder dir;
            const std::filesystem::path path = dir / r.file;
            k.make(path);
            LogCapture log;
            r.read(path.string());
            if (!r.logged) {
                EXPECT_EQ(log.text(), "");
                continue;
            }
            // The reason must follow the reader's own text directly after the opening bracket, so
            // a refusal logged for the wrong reason fails too.
            EXPECT_TRUE(log.contains(std::string(r.logged) + " (" + k.reason)) << log.text();
            EXPECT_TRUE(log.contains(path.generic_string())) << log.text();
        }
    }
}

// A settings file refused for its size may hold the only copy of keys the writer does not know:
// every writer keeps it aside before writing anew. A pipe in the way holds nothing and is replaced.
TEST(SettingsFiles, AWriterKeepsAFileItRefusedAside) {
    const struct Writer {
        const char* file;
        std::function<void(const std::string&)> write;
    } writers[] = {
        {"launcher_settings.json",
         [](const std::string& path) {
             // save() is given no path, so the load before it is what ties the Config to this
             // file. The gamepad writer depends on the same order.
             Config c;
             c.loadUserSettings(path);
             c.save();
         }},
        {"gamepad.json",
         [](const std::string& path) {
             gamepad::loadBindings(path);
             gamepad::saveBindings();
         }},
        {"choices.json", [](const std::string& path) { EXPECT_TRUE(rewriteSettingsKey(path, "choice", Json(1))); }},
    };
    // Valid JSON padded with blanks: 19 characters plus the full limit. Only its size can be the
    // ground for refusal, not its content.
    const std::string huge = R"({"key_forward": 87})" + std::string(kSettingsFileMaxBytes, ' ');
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.file);
        {
            TempFolder dir;
            const std::filesystem::path path = dir / w.file;
            writeText(path.string(), huge);
            LogCapture log;
            w.write(path.string());
            // The set-aside copy must match the original byte for byte, padding included.
            EXPECT_EQ(testsupport::readText(path.string() + ".bad"), huge);
            EXPECT_TRUE(jsonParse(testsupport::readText(path)).is_object()) << "a fresh file";
        }
        {
            TempFolder dir;
            const std::filesystem::path path = dir / w.file;
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            // Must return although nobody holds the other end of the pipe; both the load and the
            // save inside a writer meet it.
            w.write(path.string());
            EXPECT_FALSE(std::filesystem::exists(path.string() + ".bad"));
            // Reading the path back also shows that the pipe was replaced by a regular file
            // holding a JSON object.
            EXPECT_TRUE(jsonParse(testsupport::readText(path)).is_object()) << "a fresh file";
        }
    }
}
