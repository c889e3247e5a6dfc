// The happy-hour notice: its hide file in a temporary folder, its texts in every language, and a
// notice that stays closed for its happy hour once the player closed it.
#include "app/json_read.h"
#include "shell/app.h"
#include "pages/camp/camp_page.h"
#include "pages/camp/happy_hour.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/test_support.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using testsupport::readText;
using testsupport::writeText;

TEST(HappyHourFile, HidesAndAddsKeepingOtherMembers) {
    testsupport::TempFolder dir;
    const std::string path = (dir / "sub" / "lager_happy_hour.json").string();
    struct Case {
        const char* name;
        const char* before; // null: no file
        const char* endsAt;
        bool hiddenBefore;
        const char* after;
        bool keptAside; // the file before is kept as "<name>.bad"
    } cases[] = {
        {"no file yet", nullptr, "a", false, R"({"hide":["a"]})", false},
        {"broken JSON is kept aside, then replaced", "{nope", "a", false, R"({"hide":["a"]})", true},
        {"hide as a string", R"({"hide":"a"})", "a", false, R"({"hide":["a"]})", false},
        {"other members are kept", R"({"theme":"dark"})", "b", false, R"({"hide":["b"],"theme":"dark"})", false},
        {"non-strings are skipped", R"({"hide":[1,null,"x"]})", "y", false, R"({"hide":[1,null,"x","y"]})", false},
        {"listed once: no duplicate", R"({"hide":["a","b"]})", "b", true, R"({"hide":["a","b"]})", false},
        {"not an object", R"(["a"])", "a", false, R"({"hide":["a"]})", true},
        {"empty ends_at writes nothing", R"({"hide":[]})", "", false, R"({"hide":[]})", false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir / "sub");
        if (c.before) writeText(path, c.before);
        EXPECT_EQ(happyHourFileHides(path, c.endsAt), c.hiddenBefore) << c.name;
        happyHourFileAdd(path, c.endsAt);
        if (c.before || *c.endsAt) {
            EXPECT_EQ(jsonParse(readText(path)), Json::parse(c.after)) << c.name;
        }
        if (*c.endsAt) {
            EXPECT_TRUE(happyHourFileHides(path, c.endsAt)) << c.name;
        }
        EXPECT_EQ(std::filesystem::exists(path + ".bad"), c.keptAside) << c.name;
        if (c.keptAside) {
            EXPECT_EQ(readText(path + ".bad"), c.before) << c.name;
        }
    }
    EXPECT_FALSE(happyHourFileHides("", "a"));
    happyHourFileAdd("", "a"); // no path: nothing happens
}

TEST(HappyHourFile, KeepsTheNewestEntries) {
    testsupport::TempFolder dir;
    const std::string path = (dir / "lager_happy_hour.json").string();
    for (int i = 0; i < int(kHappyHourKeep) + 5; ++i) happyHourFileAdd(path, "hh-" + std::to_string(i));
    const Json file = jsonParse(readText(path));
    ASSERT_EQ(file["hide"].size(), kHappyHourKeep);
    EXPECT_EQ(file["hide"].front(), "hh-5");
    EXPECT_EQ(file["hide"].back(), "hh-" + std::to_string(kHappyHourKeep + 4));
    EXPECT_FALSE(happyHourFileHides(path, "hh-0"));
    // Written through a temporary file: nothing else is left in the folder.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u);
}

TEST(HappyHourFile, LiesBesideTheSettingsElseInTheConfigFolder) {
    Config c;
    c.settings_path = "/home/x/.config/Vorlane/launcher_settings.json";
    App withSettings(c);
    EXPECT_EQ(happyHourFlagPath(withSettings), "/home/x/.config/Vorlane/lager_happy_hour.json");
    App without{Config{}};
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(happyHourFlagPath(without), "/tmp/cfg/Vorlane/lager_happy_hour.json");
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

TEST(HappyHourTexts, EveryLanguage) {
    struct Case {
        const char* lang;
        const char* remaining;
        const char* body;
        const char* ok;
    } cases[] = {
        {"de", "Noch ca. 1 Std. 02 Min.", "Die Happy Hour ist gerade aktiv.", "VERSTANDEN"},
        {"en", "About 1h 02m left", "Happy Hour is currently active.", "GOT IT"},
        {"es", "Quedan aprox. 1h 02m", "La Happy Hour está activa.", "ENTENDIDO"},
        {"tr", "Yaklaşık 1s 02dk kaldı", "Happy Hour şu anda aktif.", "ANLADIM"},
        {"fr", "Environ 1h 02m restantes", "Happy Hour est actuellement active.", "COMPRIS"},
        {"ru", "Осталось ок. 1ч 02м", "Happy Hour сейчас активна.", "ПОНЯТНО"},
    };
    for (const Case& c : cases) {
        setLanguage(c.lang);
        EXPECT_EQ(happyHourRemainingText(3725), c.remaining) << c.lang;
        EXPECT_STREQ(happyHourBodyText(), c.body) << c.lang;
        EXPECT_STREQ(happyHourOkLabel(), c.ok) << c.lang;
    }
    setLanguage("de");
    EXPECT_EQ(happyHourRemainingText(-40), "Noch ca. 0 Std. 00 Min.");
    EXPECT_EQ(happyHourRemainingText(59), "Noch ca. 0 Std. 00 Min.");
}

class HappyHourNotice : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        setLanguage("de");
        setUiZoom(1.0f);
        dismissedHappyHourEndsAt().clear();
        Config c;
        c.settings_path = (dir / "launcher_settings.json").string();
        app = std::make_unique<App>(c);
        page = std::make_unique<CampPage>(*app, nullptr, nullptr);
    }
    void TearDown() override {
        page.reset();
        HeadlessUiTest::TearDown();
    }
    void running(const char* endsAt) {
        parseCampExtra(*page, std::string(R"({"ok":true,"happy_hour":{"active":true,"remaining_sec":3725,"ends_at":")") +
                                  endsAt + "\"}}");
    }
    bool open() {
        const ImGuiWindow* w = ImGui::FindWindowByName("##happy-hour");
        return w && w->Active;
    }
    void show() { frame([&] { page->drawHappyHour(); }); }
    // A click that lands outside the notice.
    void clickOutside() {
        click(ImVec2(5, 5), [&] {
            page->drawHappyHour();
            return false;
        });
    }
    std::string flagPath() const { return (dir / "lager_happy_hour.json").string(); }
    // Lets the notice of endsAt open, then closes it with the box ticked; what closing logged.
    std::string closeTicked(const char* endsAt) {
        running(endsAt);
        show();
        show();
        EXPECT_TRUE(open());
        testsupport::LogCapture log;
        page->happyHourDontShow = true;
        clickOutside();
        show();
        EXPECT_FALSE(open());
        return log.text();
    }

    testsupport::TempFolder dir;
    std::unique_ptr<App> app;
    std::unique_ptr<CampPage> page;
};

TEST_F(HappyHourNotice, ClosedOnceItStaysAwayForThatHappyHour) {
    running("hh-1");
    EXPECT_TRUE(page->happyHourOpenRequest);
    show();
    show();
    EXPECT_TRUE(open());
    clickOutside();
    show();
    EXPECT_FALSE(open());
    EXPECT_EQ(dismissedHappyHourEndsAt(), "hh-1");
    EXPECT_FALSE(std::filesystem::exists(flagPath())); // not ticked: only for this run
    // The next reload of the same happy hour asks for nothing.
    running("hh-1");
    EXPECT_FALSE(page->happyHourOpenRequest);
    show();
    EXPECT_FALSE(open());
    // A new happy hour shows again.
    running("hh-2");
    show();
    show();
    EXPECT_TRUE(open());
}

TEST_F(HappyHourNotice, TickedBoxHidesForGoodAndAClickOutsideClosesFromTheFirstFrame) {
    running("hh-3");
    // A left click outside the notice closes it in any frame, the one it opens in too.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(5, 5);
    io.MouseDown[0] = false;
    frame([] {});
    io.MouseDown[0] = true;
    show();
    io.MouseDown[0] = false;
    show();
    EXPECT_FALSE(open());
    EXPECT_EQ(dismissedHappyHourEndsAt(), "hh-3");
    EXPECT_FALSE(std::filesystem::exists(flagPath())); // not ticked: only for this run

    // A new happy hour, left open for a while, then closed with the box ticked.
    running("hh-4");
    show();
    show();
    EXPECT_TRUE(open());
    page->happyHourDontShow = true;
    clickOutside();
    show();
    EXPECT_FALSE(open());
    EXPECT_TRUE(happyHourFileHides(flagPath(), "hh-4"));
    EXPECT_FALSE(page->happyHourDontShow);
    // A later run: nothing in memory, the file still hides it.
    dismissedHappyHourEndsAt().clear();
    running("hh-4");
    EXPECT_FALSE(page->happyHourOpenRequest);
}

// A hide file that does not parse, or is too large to be read, may hold the player's entries:
// ticking the box keeps it as "<name>.bad" with every byte before the fresh file is written.
TEST_F(HappyHourNotice, AnUnreadableHideFileIsKeptAsideBeforeItIsReplaced) {
    std::string huge = R"({"hide":["alt-1","alt-2"],"pad":")";
    huge += std::string(5u << 20, 'x') + "\"}";
    struct Case {
        const char* what;
        std::string before;
    } cases[] = {
        {"does not parse", R"({"hide":["alt-1","alt-2"],)"},
        {"5 MiB", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(flagPath() + ".bad");
        writeText(flagPath(), c.before);
        dismissedHappyHourEndsAt().clear();
        const std::string logged = closeTicked("hh-9");
        EXPECT_EQ(readText(flagPath() + ".bad"), c.before);
        EXPECT_EQ(jsonParse(readText(flagPath())), Json::parse(R"({"hide":["hh-9"]})"));
        EXPECT_NE(logged.find("lager_happy_hour.json.bad"), std::string::npos) << logged;
    }
}

// Another client of the same player hides the happy hour for good while this one shows it: the
// notice goes with the next frame, whether that client renamed a new file over the hide file or
// the file was rewritten in place with the same length.
TEST_F(HappyHourNotice, AHideWrittenByAnotherClientClosesTheNotice) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        const char* endsAt;
        const char* before; // the hide file while the notice opens; null: none
        std::function<void(const std::string& path)> otherClient;
    } cases[] = {
        {"another client's save", "hh-5", nullptr, [](const std::string& path) { happyHourFileAdd(path, "hh-5"); }},
        {"rewritten in place, same length", "hh-6", R"({"hide":["hh-x"]})",
         [](const std::string& path) {
             const auto before = fs::last_write_time(path);
             std::ofstream(path, std::ios::in | std::ios::out) << R"({"hide":["hh-6"]})";
             fs::last_write_time(path, before + std::chrono::seconds(1)); // whatever the clock's grain
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(flagPath());
        if (c.before) writeText(flagPath(), c.before);
        running(c.endsAt);
        show();
        show();
        ASSERT_TRUE(open());
        c.otherClient(flagPath());
        show();
        EXPECT_FALSE(open());
        EXPECT_TRUE(dismissedHappyHourEndsAt().empty()) << "not closed here";
    }

    // A file that hides nothing yet, then the player's own tick: read again after the write.
    running("hh-7");
    show();
    show();
    page->happyHourDontShow = true;
    clickOutside();
    dismissedHappyHourEndsAt().clear(); // as in a later run
    EXPECT_TRUE(page->isHappyHourHidden("hh-7"));
    EXPECT_FALSE(page->isHappyHourHidden("hh-8"));
}

// A hide file that cannot be written (its folder is a file here) stays as it was, without a line;
// closing still hides the notice for this run.
TEST_F(HappyHourNotice, AHideFileThatCannotBeWrittenLeavesNoLine) {
    writeText(dir / "not-a-folder", "x");
    app->config.settings_path = (dir / "not-a-folder" / "launcher_settings.json").string();
    EXPECT_EQ(closeTicked("hh-8"), "");
    EXPECT_EQ(dismissedHappyHourEndsAt(), "hh-8");
    EXPECT_EQ(readText(dir / "not-a-folder"), "x");
}

TEST_F(HappyHourNotice, AnEmptyEndsAtCanNeverBeHidden) {
    running("");
    show();
    show();
    page->happyHourDontShow = true;
    clickOutside();
    EXPECT_FALSE(std::filesystem::exists(flagPath()));
    running("");
    EXPECT_TRUE(page->happyHourOpenRequest);
}

TEST_F(HappyHourNotice, TheTitleFollowsThePictureDirectly) {
    const ImU32 titleColour = ImGui::ColorConvertFloat4ToU32(ImVec4(0.94f, 0.85f, 0.47f, 1));
    // How far below its line's top the title's first glyph starts.
    float glyphTop = 0;
    frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const int before = dl->VtxBuffer.Size;
        pushUiFont(18, true);
        drawTextAt(dl, ImVec2(0, 100), titleColour, "HAPPY HOUR");
        popFont();
        glyphTop = FLT_MAX;
        for (int i = before; i < dl->VtxBuffer.Size; ++i) glyphTop = std::min(glyphTop, dl->VtxBuffer[i].pos.y - 100);
    });
    running("hh-8");
    show();
    show();
    ASSERT_TRUE(open());
    const ImGuiWindow* w = ImGui::FindWindowByName("##happy-hour");
    float titleTop = FLT_MAX;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.col == titleColour) titleTop = std::min(titleTop, v.pos.y);
    const float picture = std::min(0.38f * 600, 280.0f); // the 800 × 600 display
    EXPECT_NEAR(titleTop, w->Pos.y + picture + ImGui::GetStyle().ItemSpacing.y + glyphTop, 1.0f);
}

TEST_F(HappyHourNotice, EndingHappyHourDropsTheRequest) {
    running("hh-4");
    parseCampExtra(*page, R"({"ok":true})");
    show();
    EXPECT_FALSE(page->happyHourOpenRequest);
    EXPECT_FALSE(open());
}

} // namespace
