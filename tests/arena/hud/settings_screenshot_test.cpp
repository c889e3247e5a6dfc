// The arena's settings window, the events calendar and the clan voice panel drawn by the real
// program in the development server's local arena: each tab, the calendar and the voice panel
// saved as PNG for looking at and checked for what it must show.
#include "arena/session/arena_screen.h"
#include "tests/arena/local_arena_window.h"
#include "tests/fakes/fake_audio.h"
#include "tests/fakes/window_shot.h"
#include "tools/devserver/sample_data.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using fakes::Shot;

// The dark body of the HUD's panel frame.
constexpr uint32_t kPanelBody = 0x4A0808;

struct Stage {
    const char* name;
    std::function<void(ArenaScreen&)> show;
};

void showTab(ArenaScreen& a, int tab) {
    a.calendarOpen = false;
    a.openSettings();
    a.selectSettingsTab(tab);
}

// Pixels inside min..max that differ between two pictures.
size_t differing(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

size_t countIn(const Shot& s, uint32_t rgb, int x0, int y0, int x1, int y1) {
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += s.at(x, y) == rgb;
    return n;
}

// Enters the local arena as the sample gladius, then shows each stage in turn and grabs the window
// 40 frames later; afterShot runs after every grab.
std::vector<Shot> shootStages(App& app, const std::vector<Stage>& stages,
                              const std::function<void(ArenaScreen&)>& afterShot = {}) {
    arenatest::ArenaEntry entry;
    int stagedAt = 0;
    size_t step = 0;
    bool started = false;
    std::vector<Shot> shots;
    app.afterDraw = [&](App& a) {
        ArenaScreen* s = entry.next(a);
        if (!s) return;
        if (!started) {
            s->noticeText.clear();
            fakes::phase(stages[0].name);
            stages[0].show(*s);
            started = true;
            stagedAt = entry.frames;
            return;
        }
        if (entry.frames < stagedAt + 40) return;
        s->statusText.clear();
        shots.push_back(fakes::grab(a.window));
        if (afterShot) afterShot(*s);
        if (++step >= stages.size()) {
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            return;
        }
        fakes::phase(stages[step].name);
        stages[step].show(*s);
        stagedAt = entry.frames;
    };
    EXPECT_EQ(app.run(), 0);
    app.afterDraw = nullptr;
    return shots;
}

} // namespace

TEST(SettingsScreenshot, TabsCalendarAndVoicePanelInTheLocalArena) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // An output device whose name is longer than its chooser.
    testsupport::FakeAudio sound;
    sound.inputNames = {"Headset"};
    sound.outputNames = {"Lautsprecher (High Definition Audio Device, hinterer Anschluss links)"};
    audio::setBackend(sound.backend());
    struct RestoreSound {
        ~RestoreSound() { audio::setBackend({}); }
    } restoreSound;
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start(
        [](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, true); },
        [](Config& c) {
            c.language = "en";
            c.key_clan_voice = 'G';
            c.clan_voice_out = 0;
        },
        // The development server's pictures: the arena's logo hangs where the settings window's
        // title and tabs lie.
        [](const std::string& folder) { devserver::writeScreenPictures(folder); }));
    App& app = *run.app;

    const std::vector<Stage> stages = {
        {"settings_graphics", [](ArenaScreen& a) { showTab(a, 0); }},
        {"settings_arena", [](ArenaScreen& a) { showTab(a, 1); }},
        {"settings_controller", [](ArenaScreen& a) { showTab(a, 2); }},
        {"settings_keyboard", [](ArenaScreen& a) { showTab(a, 3); }},
        {"events_calendar",
         [](ArenaScreen& a) {
             a.closeSettings(false);
             if (!a.calendarOpen) a.openEventCalendar();
         }},
        {"clan_voice",
         [](ArenaScreen& a) {
             a.calendarOpen = false;
             a.app->config.clan_voice = true;
             a.app->session.clanId = 7;
             a.spawnPlaced = true;
             a.clanVoiceSpeakers = {{2001, "Aurelia", true, 1e12}, {2002, "Brutus", false, 0}, {2003, "Cassia", false, 0}};
         }},
        {"settings_without_logo",
         [](ArenaScreen& a) {
             a.app->config.clan_voice = false;
             // The bar always hangs the logo: a clear picture in its place shows what lies under it.
             const std::vector<unsigned char> clear(8 * 2 * 4, 0);
             setTexture(assetPath("assets/ostrel-reference/logo.png"), clear.data(), 8, 2);
             showTab(a, 0);
         }},
        {"arena_without_logo", [](ArenaScreen& a) { a.closeSettings(false); }},
    };

    const std::vector<Shot> shots = shootStages(app, stages);
    ASSERT_EQ(shots.size(), stages.size());
    std::filesystem::create_directories(VRL_SCREENSHOT_DIR);
    for (size_t i = 0; i < shots.size(); ++i)
        std::ofstream(std::string(VRL_SCREENSHOT_DIR) + "/" + stages[i].name + ".png", std::ios::binary)
            << fakes::encodePng(shots[i].rgba, shots[i].width, shots[i].height);

    const int W = shots[0].width, H = shots[0].height;
    // The settings window's body covers most of the middle of the display on every tab, and each
    // tab draws something of its own there.
    for (size_t tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(stages[tab].name);
        EXPECT_GT(countIn(shots[tab], kPanelBody, W / 4, H / 4, 3 * W / 4, 3 * H / 4), size_t(W * H / 16));
        for (size_t other = tab + 1; other < 4; ++other)
            EXPECT_GT(differing(shots[tab], shots[other], W / 4, H / 5, 3 * W / 4, 4 * H / 5), 2000u) << stages[other].name;
    }
    // The calendar: no settings window left in the middle, its body beside the side panel, and
    // the running event's green outline and label.
    EXPECT_LT(countIn(shots[4], kPanelBody, W / 2, H / 4, 3 * W / 4, 3 * H / 4), size_t(W * H / 100));
    EXPECT_GT(countIn(shots[4], kPanelBody, 0, 0, W / 2, H), 20000u);
    EXPECT_GT(shots[4].count(0x9FE89F), 100u);
    // The running event's banner lies over every window: seen with none open and over the settings.
    constexpr uint32_t kEventBannerBorder = 0xD4A017;
    EXPECT_GT(countIn(shots[5], kEventBannerBorder, W / 4, 0, 3 * W / 4, H / 4), 20u);
    EXPECT_GT(countIn(shots[0], kEventBannerBorder, W / 4, 0, 3 * W / 4, H / 4), 20u);
    // The logo hangs over the settings window's title and tabs unless the window covers it: with the
    // window open, the logo's rectangle looks the same with the logo shown and hidden.
    const float s = uiScale();
    const int logoLeft = int((W - 420 * s) / 2), logoRight = int((W + 420 * s) / 2), logoTop = int(16 * s),
              logoBottom = int(134 * s), barBottom = int(44 * s);
    EXPECT_GT(differing(shots[5], shots[7], logoLeft, logoTop, logoRight, barBottom), 500u) << "the logo hangs over the bar";
    EXPECT_EQ(differing(shots[0], shots[6], logoLeft, logoTop, logoRight, logoBottom), 0u);
    // The voice panel at the lower left: its body and the talking member's green dot.
    EXPECT_GT(countIn(shots[5], kPanelBody, 0, H / 2, W / 4, H), 5000u);
    EXPECT_GT(countIn(shots[5], 0x9FE89F, 0, H / 2, W / 4, H), 20u);
}

// In a window narrow enough for the settings window to reach over the ability orb at the right
// edge, the settings window covers the orb's rings however the orb comes back or moves while the
// window is open; beside the window the orb still shows.
TEST(SettingsScreenshot, TheSettingsWindowCoversTheAbilityOrb) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start([](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, true); },
                          [](Config& c) {
                              c.language = "en";
                              c.window_width = 880;
                              c.window_height = 660;
                          },
                          [](const std::string& folder) { devserver::writeScreenPictures(folder); }));
    App& app = *run.app;
    const std::vector<Stage> stages = {
        {"settings_over_orb", [](ArenaScreen& a) { a.openSettings(); }},
        {"settings_over_orb_hud_hidden", [](ArenaScreen& a) { a.hudHidden = true; }},
        {"settings_over_orb_hud_shown", [](ArenaScreen& a) { a.hudHidden = false; }},
        {"settings_over_orb_chat_closed", [](ArenaScreen& a) { a.chatVisible = false; }},
        {"settings_over_orb_chat_open", [](ArenaScreen& a) { a.chatVisible = true; }},
        {"settings_short_window_scrolled", [](ArenaScreen&) {
             // The graphics tab's body, wheeled down to its last row.
             for (ImGuiWindow* w : GImGui->Windows)
                 if (std::string(w->Name).rfind("##settings/##settabbody", 0) == 0) ImGui::SetScrollY(w, 10000);
         }},
    };
    std::vector<float> orbTops, bodyBottoms, bodyScrolls;
    const std::vector<Shot> shots = shootStages(app, stages, [&](ArenaScreen& a) {
        orbTops.push_back(a.chatVisible ? 252 * uiScale() : 48 * uiScale());
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).rfind("##settings/##settabbody", 0) == 0 && w->Active) {
                bodyBottoms.push_back(w->Pos.y + w->Size.y);
                bodyScrolls.push_back(w->Scroll.y);
            }
    });
    ASSERT_EQ(shots.size(), stages.size());
    for (size_t i = 0; i < shots.size(); ++i) fakes::saveScreenshot(shots[i], std::string(stages[i].name) + ".png");

    // The orb's outer discs (#8B6914, #D4B068, #A07828) against the settings window's body.
    const float s = uiScale();
    const int W = shots[0].width, H = shots[0].height;
    // The tab's rows end above SAVE/CANCEL (40 above the window's bottom), and the short window
    // scrolls them to the last one.
    ASSERT_EQ(bodyBottoms.size(), shots.size());
    for (float bottom : bodyBottoms) EXPECT_LE(bottom, (H + std::min(H - 20.0f, 800 * s)) / 2 - 40 * s);
    EXPECT_EQ(bodyScrolls.front(), 0.0f);
    EXPECT_GT(bodyScrolls.back(), 0.0f);
    const int bodyRight = int((W + std::min(W - 20.0f, 720 * s)) / 2 - 6 * s), orbLeft = int(W - 124 * s);
    ASSERT_LT(orbLeft + 4, bodyRight) << "the window does not reach over the orb";
    const uint32_t rims[] = {0x8B6914, 0xD4B068, 0xA07828};
    for (size_t i = 0; i < shots.size(); ++i) {
        SCOPED_TRACE(stages[i].name);
        if (i == 1) continue; // the orb is hidden with the HUD
        const int top = int(orbTops[i]), bottom = int(orbTops[i] + 118 * s);
        for (uint32_t rim : rims) {
            EXPECT_EQ(shots[i].near(rim, 2, orbLeft, top, bodyRight, bottom), 0u) << std::hex << rim;
            EXPECT_GT(shots[i].near(rim, 2, bodyRight + int(8 * s), top, W, bottom), 20u) << std::hex << rim;
        }
    }
}
