// The hub and the loading screen drawn by the real program's OpenGL path against the development
// server's sample data; the frames are saved as PNG files for looking at, and checked for the
// colours each screen must show.
#include "app/assets.h"
#include "screens/loader_screen.h"
#include "screens/login_screen.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"
#include "pages/market/market_page.h"
#include "pages/league/league_page.h"
#include "pages/bank/bank_page.h"
#include "pages/rank/rank_page.h"
#include "pages/clan/clan_page.h"
#include "tests/fakes/clan_site.h"
#include "screens/main_frame.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/window_shot.h"
#include "tests/screens/screens_support.h"
#include "tests/fakes/frame_time.h"
#include "tools/devserver/sample_data.h"
#include "vk/vkr.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/drawn_text.h"
#include "app/key_queue.h"

#include <imgui_internal.h>

#include <GLFW/glfw3.h>
#include <glad/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using testsupport::haveDisplay;

using fakes::Shot;
using fakes::grab;

// The development server's sample site on fakes: public folder with the generated models, web back
// end and arena socket.
struct ShotSite {
    fakes::WindowBound bound;
    testsupport::TempFolder dir;
    std::string folder = (dir / "public").string();
    fakes::FakeWeb web;
    fakes::FakeArena arena;

    bool start() {
        fakes::writeSamplePublicFolder(folder);
        std::filesystem::create_directories(dir / "public/assets/models");
        for (const auto& entry : std::filesystem::directory_iterator(VRL_MODELS_DIR))
            std::filesystem::copy_file(entry.path(), dir / "public/assets/models" / entry.path().filename());
        devserver::writeScreenPictures(folder);
        fakes::installShellDefaults(web, "api/");
        devserver::installHubData(web, "api/");
        devserver::installCampData(web, "api/");
        devserver::installLoaderData(web, "api/");
        web.serveFolder("", folder);
        return web.start() && arena.start();
    }

    Config config() {
        Config c;
        c.api_base = web.baseUrl() + "api/";
        c.web_base = web.baseUrl();
        c.arena_ws_url = arena.url();
        c.public_root = folder;
        c.settings_path = (dir / "launcher_settings.json").string();
        c.window_width = 1600;
        c.window_height = 900;
        assets::init(folder, c.web_base.c_str(), folder);
        return c;
    }
};

// A left click at a point, as a player makes it.
void clickAt(ImVec2 at) {
    const double t = glfwGetTime();
    keyqueue::onMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, at.x, at.y, t);
    keyqueue::onMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, at.x, at.y, t + 0.08);
}

} // namespace

TEST(Screenshots, HubAndLoadingScreen) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::WindowBound bound;
    testsupport::TempFolder dir;
    const std::string folder = (dir / "public").string();
    fakes::writeSamplePublicFolder(folder);
    std::filesystem::create_directories(dir / "public/assets/models");
    for (const auto& entry : std::filesystem::directory_iterator(VRL_MODELS_DIR))
        std::filesystem::copy_file(entry.path(), dir / "public/assets/models" / entry.path().filename());
    devserver::writeScreenPictures(folder);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installHubData(web, "api/");
    devserver::installLoaderData(web, "api/");
    web.serveFolder("", folder);
    ASSERT_TRUE(web.start());
    fakes::FakeArena arena;
    ASSERT_TRUE(arena.start());

    Config c;
    c.api_base = web.baseUrl() + "api/";
    c.web_base = web.baseUrl();
    c.arena_ws_url = arena.url();
    c.public_root = folder;
    c.settings_path = (dir / "launcher_settings.json").string();
    c.window_width = 1600;
    c.window_height = 900;
    assets::init(folder, c.web_base.c_str(), folder);
    App app(std::move(c));

    int frames = 0;
    double loaderOpenedAt = 0;
    Shot login, hub, welcome, brief;
    float cardLeft = 0, cardBottom = 0;
    double firstFrameAt = 0;
    int loginFrame = 0;
    fakes::FrameTime frameTime; // the test's waits: as much of the client's time on a slow machine
    double loaderClockAt = -1;
    app.afterDraw = [&](App& a) {
        if (fakes::boundReached(a.window)) return;
        ++frames;
        const double t = frameTime.tick();
        if (frames == 1) firstFrameAt = t;
        if (login.rgba.empty() && t - firstFrameAt < 3.0) {
            // The sample server runs a newbie event: its notice opens over the login screen.
        } else if (login.rgba.empty()) {
            loginFrame = frames;
            login = grab(a.window);
            if (a.loginScreen && a.loginScreen->eventNoticeVisible) {
                const float s = uiScale(), W = float(login.width), H = float(login.height);
                const float cw = std::min(W - 40 * s, 520 * s);
                CachedTexture* picture = getTexture(assets::normalizePath(a.config, a.loginScreen->eventImage));
                const float ph = picture->width > 1 ? float(picture->height) * cw / float(picture->width) : 0.0f;
                const float ch = std::min(H - 40 * s, 250 * s + ph);
                cardLeft = (W - cw) / 2;
                cardBottom = (H + ch) / 2;
            }
            a.session.loggedIn = true;
            a.session.username = "tester";
            a.session.userId = 1;
            a.setScreen(1);
        } else if (frames == loginFrame + 60 && a.screen == 1) {
            hub = grab(a.window);
            a.mainFrame->openPage("page=arena");
            loaderOpenedAt = t;
        } else if (a.screen == 2 && a.loaderScreen && welcome.rgba.empty()) {
            // A second of the loader's own clock, the one its briefing waits on: the welcome comes first.
            if (loaderClockAt < 0) loaderClockAt = a.loaderScreen->clock();
            if (a.loaderScreen->clock() - loaderClockAt > 1.0) welcome = grab(a.window);
        } else if (a.screen == 2 && a.loaderScreen && a.loaderScreen->briefShown &&
                   a.loaderScreen->clock() - a.loaderScreen->briefShownAt > 1.0) {
            brief = grab(a.window);
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        } else if (t - loaderOpenedAt > 30 && loaderOpenedAt > 0) {
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_FALSE(login.rgba.empty());
    fakes::saveScreenshot(login, "login_newbie_event.png");
    ASSERT_GT(cardLeft, 0.0f) << "the newbie notice is open";
    // The card's own colour near its lower left corner, the darkened landing page beside it.
    EXPECT_EQ(login.at(int(cardLeft) + 8, int(cardBottom) - 8), 0x1a1008u);
    EXPECT_NE(login.at(int(cardLeft) - 8, int(cardBottom) - 8), 0x1a1008u);
    ASSERT_FALSE(hub.rgba.empty());
    fakes::saveScreenshot(hub, "hub.png");
    // The stage is centred with its gold-skin backdrop; the navigation bar spans the stage.
    EXPECT_LT(hub.at(2, hub.height / 2) >> 16, 40u);
    EXPECT_NE(hub.at(hub.width / 2, 2), hub.at(2, 2));
    ASSERT_FALSE(welcome.rgba.empty());
    fakes::saveScreenshot(welcome, "loader_welcome.png");
    ASSERT_FALSE(brief.rgba.empty());
    fakes::saveScreenshot(brief, "loader_brief.png");
    // The briefing panel is narrower than the welcome panel: at a fifth of the width both show
    // the drapes, at the centre the panel.
    EXPECT_NE(brief.at(brief.width / 2, brief.height / 2), brief.at(brief.width / 5, brief.height / 2));
    app.shutdown();
    assets::shutdown();
}

// The hub's market on the development server's sample market: merchant, auction house, depot with
// the belt and the gladiator market, and a purchase whose balance reaches the header; then the
// rankings and the league's arena cards.
TEST(Screenshots, HubMarketRankingAndLeague) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::WindowBound bound;
    testsupport::TempFolder dir;
    const std::string folder = (dir / "public").string();
    fakes::writeSamplePublicFolder(folder);
    devserver::writeScreenPictures(folder);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installHubData(web, "api/");
    devserver::installCampData(web, "api/");
    devserver::installMarketData(web, "api/", folder);
    devserver::installRankData(web, "api/");
    devserver::installLeagueData(web, "api/", folder);
    web.serveFolder("", folder);
    ASSERT_TRUE(web.start());

    Config c;
    c.api_base = web.baseUrl() + "api/";
    c.web_base = web.baseUrl();
    c.public_root = folder;
    c.settings_path = (dir / "launcher_settings.json").string();
    c.window_width = 1600;
    c.window_height = 1000;
    assets::init(folder, c.web_base.c_str(), folder);
    App app(std::move(c));

    const char* const routes[] = {"page=markt&cat=gold_waffen", "page=auktionshaus", "page=inventar",
                                  "page=markt&cat=gladiatoren", "page=rangliste", "page=liga"};
    const char* const files[] = {"market_merchant.png", "market_auction.png", "market_depot.png", "market_gladiators.png",
                                 "ranking.png", "league_cards.png"};
    std::vector<Shot> shots(6);
    size_t step = 0;
    int settledFrames = 0;
    size_t opened = 99;
    double silverBefore = -1, silverAfter = -1;
    bool bought = false;
    int frames = 0;
    app.afterDraw = [&](App& a) {
        if (fakes::boundReached(a.window)) return;
        ++frames;
        if (frames == 1) {
            a.session.loggedIn = true;
            a.session.username = "gladius";
            a.session.userId = 101;
            a.setScreen(1);
            return;
        }
        if (a.screen != 1 || !a.mainFrame || frames < 5) return;
        MarketPage& market = *a.mainFrame->marketPage;
        RankPage& rank = *a.mainFrame->rankPage;
        LeaguePage& league = *a.mainFrame->leaguePage;
        if (step < 6) {
            if (opened != step) {
                a.mainFrame->openPage(routes[step]);
                opened = step;
                return;
            }
            // Some frames for the reply and the pictures after the page settled.
            const bool settled = step < 4    ? market.loaded && !market.busy()
                                 : step == 4 ? rank.loaded && !rank.busy()
                                             : league.loaded && !league.busy();
            if (settled) ++settledFrames;
            if (step == 2 && settledFrames == 20) market.selectedDepotSlot = 1; // the info panel filled
            if (settledFrames > 40) {
                shots[step] = grab(a.window);
                ++step;
                settledFrames = 0;
            }
            return;
        }
        // A gladiator bought on the market: the camp reloads and the header shows the new balance.
        if (!bought && a.mainFrame->page != 2) {
            a.mainFrame->openPage("page=markt&cat=gladiatoren");
        } else if (!bought && !market.busy()) {
            silverBefore = a.session.silver;
            market.postAction({{"action", "buy_gladiator"}, {"char_id", "13"}});
            bought = true;
        } else if (bought && !market.busy() && frames % 10 == 0) {
            silverAfter = a.session.silver;
            if (silverAfter != silverBefore) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
        if (frames > 4000) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_EQ(step, 6u);
    for (size_t i = 0; i < 6; ++i) fakes::saveScreenshot(shots[i], files[i]);
    EXPECT_DOUBLE_EQ(silverAfter, silverBefore - 250000);
    // The merchant's first offer shows the generated gold sword; the depot the red potions.
    auto reddish = [](uint32_t rgb) { return (rgb >> 16 & 0xFF) > 170 && (rgb >> 8 & 0xFF) < 70 && (rgb & 0xFF) < 70; };
    auto golden = [](uint32_t rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 150 && (rgb & 0xFF) < 80; };
    EXPECT_GT(shots[0].countWhere(golden), 200u);
    EXPECT_GT(shots[2].countWhere(reddish), 500u);
    // The offers' buttons are light parchment under their dark labels.
    EXPECT_GT(shots[0].near(0xD2BB8B, 25), 10000u);
    app.shutdown();
    assets::shutdown();
}

// The league's mercenary view with a running and a finished mission on the development server's
// sample data, then the bank's two tabs with the gold section open.
TEST(Screenshots, HubMercenariesAndBank) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::WindowBound bound;
    testsupport::TempFolder dir;
    const std::string folder = (dir / "public").string();
    fakes::writeSamplePublicFolder(folder);
    devserver::writeScreenPictures(folder);
    devserver::writeCampAssets(folder, VRL_MODELS_DIR);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installHubData(web, "api/");
    devserver::installCampData(web, "api/");
    devserver::installLeagueData(web, "api/", folder);
    devserver::installBankData(web, "api/", folder);
    web.serveFolder("", folder);
    ASSERT_TRUE(web.start());

    Config c;
    c.api_base = web.baseUrl() + "api/";
    c.web_base = web.baseUrl();
    c.public_root = folder;
    c.settings_path = (dir / "launcher_settings.json").string();
    c.window_width = 1600;
    c.window_height = 1300;
    assets::init(folder, c.web_base.c_str(), folder);
    App app(std::move(c));

    // Mercenaries, then the bank's "BANKING" tab with the gold section, then its "BALANCE" tab.
    const char* const files[] = {"mercenaries.png", "bank_banking.png", "bank_balance.png"};
    std::vector<Shot> shots(3);
    size_t step = 0;
    int frames = 0, settledFrames = 0;
    bool opened = false;
    app.afterDraw = [&](App& a) {
        if (fakes::boundReached(a.window)) return;
        ++frames;
        if (frames == 1) {
            a.session.loggedIn = true;
            a.session.username = "gladius";
            a.session.userId = 101;
            a.setScreen(1);
            return;
        }
        if (frames > 4000) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        if (a.screen != 1 || !a.mainFrame || frames < 5) return;
        LeaguePage& league = *a.mainFrame->leaguePage;
        BankPage& bank = *a.mainFrame->bankPage;
        if (!opened) {
            if (step == 0) {
                a.mainFrame->openPage("page=soeldner");
                league.historyOpen = true;
            } else if (step == 1) {
                a.mainFrame->openPage("page=bank");
                bank.selectedCategory = "gold";
            } else {
                bank.showBalance = true;
            }
            opened = true;
            settledFrames = 0;
            return;
        }
        const bool settled = step == 0 ? league.loaded && !league.busy() : bank.loaded && !bank.busy();
        if (settled) ++settledFrames;
        if (settledFrames > 40) {
            shots[step] = grab(a.window);
            ++step;
            opened = false;
            if (step == 3) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_EQ(step, 3u);
    for (size_t i = 0; i < 3; ++i) fakes::saveScreenshot(shots[i], files[i]);
    // The happy-hour banner's light blue frame shows on both bank tabs.
    EXPECT_GT(shots[1].count(0xffc440), 300u);
    EXPECT_GT(shots[2].count(0xffc440), 300u);
    app.shutdown();
    assets::shutdown();
}

// The hub's catacombs tab as a new user meets it on the development server: the router opens the
// native page, which loads the sample clan and draws it inside the hub's page window.
TEST(Screenshots, HubCatacombs) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::WindowBound bound;
    testsupport::TempFolder dir;
    const std::string folder = (dir / "public").string();
    fakes::writeSamplePublicFolder(folder);
    devserver::writeScreenPictures(folder);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installHubData(web, "api/");
    devserver::installCampData(web, "api/");
    fakes::installClanSite(web, folder, "api/");
    web.serveFolder("", folder);
    ASSERT_TRUE(web.start());

    Config c;
    c.api_base = web.baseUrl() + "api/";
    c.web_base = web.baseUrl();
    c.public_root = folder;
    c.settings_path = (dir / "launcher_settings.json").string();
    c.window_width = 1600;
    c.window_height = 900;
    assets::init(folder, c.web_base.c_str(), folder);
    App app(std::move(c));

    int frames = 0, shownFrames = 0;
    Shot shot;
    bool routed = false;
    float left = 0, right = 0, overlap = 0; // the page's edges, and how far the curtains reach over them

    app.afterDraw = [&](App& a) {

        if (fakes::boundReached(a.window)) return;
        ++frames;
        if (frames == 1) {
            a.session.loggedIn = true;
            a.session.username = "gladius";
            a.session.userId = 101;
            a.setScreen(1);
        } else if (a.screen == 1 && a.mainFrame && !routed) {
            routed = a.mainFrame->openPage("page=katakomben");
        } else if (routed && a.mainFrame->clanPage->loaded && !a.mainFrame->clanPage->busy() && ++shownFrames == 40) {
            shot = grab(a.window);
            const float z = uiZoom(), A = ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().ScrollbarSize;
            left = std::floor((A - 1135 * z) * 0.5f) + 42 * z;
            right = left + (1135 - 84) * z;
            overlap = 6 * z;
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        } else if (frames > 1800) {
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    EXPECT_TRUE(routed);
    ASSERT_FALSE(shot.rgba.empty());
    fakes::saveScreenshot(shot, "hub_catacombs.png");
    EXPECT_EQ(app.mainFrame ? app.mainFrame->page : 4, 4);
    // The header took the player's silver from the page's snapshot.
    EXPECT_DOUBLE_EQ(app.session.silver, 612345.5);
    // The profile's panels (#312114) fill a good part of the window, from the page's left edge to
    // its right one. The curtains reach 6 z over those edges with their clear inner fringe, so the
    // panels show there too.
    EXPECT_GT(shot.count(0x312114), 40000u);
    auto panelRows = [&](int x) {
        size_t panel = 0;
        for (int y = 0; y < shot.height; ++y) panel += shot.at(x, y) == 0x312114;
        return panel;
    };
    for (int x : {int(std::ceil(left + overlap)) + 2, int(right - overlap) - 3, int(std::ceil(left)) + 1, int(right) - 2})
        EXPECT_GT(panelRows(x), 10u) << "column " << x;
    // Beside the page the curtains hang: no panel there.
    for (int x : {int(left - 30 * overlap / 6), int(right + 30 * overlap / 6)}) EXPECT_EQ(panelRows(x), 0u) << "column " << x;
    app.shutdown();
    assets::shutdown();
}

// The loading screen with the Vulkan switch on: its gladiators (the gate's and the briefing's) go
// through the Vulkan scene renderer. Frames come back through the renderer's capture.
TEST(Screenshots, LoadingScreenOnVulkan) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ShotSite site;
    ASSERT_TRUE(site.start());
    Config c = site.config();
    c.vulkan = true;
    App app(std::move(c));

    int frames = 0;
    double loaderOpenedAt = 0;
    Shot latest;
    Shot welcome, brief;
    bool sceneReady = false;
    int briefFrames = 0;
    auto captured = [&](const unsigned char* px, int width, int height, bool bgra, double) {
        latest = fakes::fromCapture(px, width, height, bgra);
    };
    fakes::FrameTime frameTime; // the test's waits: as much of the client's time on a slow machine
    double loaderClockAt = -1;
    app.afterDraw = [&](App& a) {
        if (fakes::boundReached(a.window)) return;
        ++frames;
        const double t = frameTime.tick();
        if (!vkr::active()) {
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            return;
        }
        sceneReady = sceneReady || gfx::vks::ensureInit();
        vkr::setCaptureCallback(captured);
        if (frames == 1) {
            a.session.loggedIn = true;
            a.session.username = "tester";
            a.session.userId = 1;
            a.setScreen(1);
        } else if (frames >= 60 && a.screen == 1 && sceneReady && loaderOpenedAt == 0) {
            a.mainFrame->openPage("page=arena");
            loaderOpenedAt = t;
        } else if (a.screen == 2 && a.loaderScreen && welcome.rgba.empty()) {
            // A second and a half of the loader's own clock, the one its briefing waits on: the
            // welcome comes first.
            if (loaderClockAt < 0) loaderClockAt = a.loaderScreen->clock();
            if (a.loaderScreen->clock() - loaderClockAt > 1.5) {
                vkr::requestCapture(true);
                if (!latest.rgba.empty()) welcome = latest;
            }
        } else if (a.screen == 2 && a.loaderScreen && a.loaderScreen->briefShown &&
                   a.loaderScreen->clock() - a.loaderScreen->briefShownAt > 1.0) {
            // Captures arrive two frames after they were asked for: skip those still in flight.
            if (++briefFrames == 1) latest.rgba.clear();
            vkr::requestCapture(true);
            if (briefFrames > 3 && !latest.rgba.empty()) {
                brief = latest;
                glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            }
        }
        if (t - loaderOpenedAt > 40 && loaderOpenedAt > 0) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        if (frames > 6000) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    const bool vulkanRan = vkr::active();
    app.shutdown();
    assets::shutdown();
    ASSERT_TRUE(vulkanRan) << "the Vulkan renderer did not start";
    EXPECT_TRUE(sceneReady);
    ASSERT_FALSE(welcome.rgba.empty());
    fakes::saveScreenshot(welcome, "loader_welcome_vulkan.png");
    ASSERT_FALSE(brief.rgba.empty());
    fakes::saveScreenshot(brief, "loader_brief_vulkan.png");
    EXPECT_NE(brief.at(brief.width / 2, brief.height / 2), brief.at(brief.width / 5, brief.height / 2));
}

// The support form's list of request types, open: every row whole inside the list, on a ground that
// hides the form beneath it.
TEST(Screenshots, TheSupportFormsRequestTypesOpenWholeAndOpaque) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ShotSite site;
    ASSERT_TRUE(site.start());
    App app(site.config());
    int frames = 0, step = 0, since = 0;
    Shot shot;
    ImRect list;
    ImU32 ground = 0;
    std::vector<testsupport::DrawnLine> rows;
    app.afterDraw = [&](App& a) {
        if (fakes::boundReached(a.window)) return;
        ++frames;
        ++since;
        if (frames > 3000) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        if (step == 0) {
            if (frames < 10 || !a.loginScreen) return;
            a.loginScreen->eventNoticeVisible = false;
            a.loginScreen->openSupport();
            step = 1;
            since = 0;
        } else if (step == 1 && since >= 10) {
            // The field's preview, "Bitte auswählen", clicked as a player clicks it.
            for (ImGuiWindow* w : GImGui->Windows) {
                if (!std::strstr(w->Name, "##supportIn") || !w->Active) continue;
                for (const testsupport::DrawnLine& line : testsupport::drawnLines(w->DrawList, ImGui::GetColorU32(ImGuiCol_Text)))
                    if (line.text.find("Bitte") != std::string::npos) {
                        const ImVec2 at((line.min.x + line.max.x) / 2, (line.min.y + line.max.y) / 2);
                        clickAt(at);
                        step = 2;
                        since = 0;
                    }
            }
        } else if (step == 2 && since >= 10) {
            for (ImGuiWindow* w : GImGui->Windows)
                if (std::strncmp(w->Name, "##Combo_", 8) == 0 && w->Active) {
                    list = w->Rect();
                    rows = testsupport::drawnLines(w->DrawList, ImGui::GetColorU32(ImGuiCol_Text));
                    for (int i = 0; i + 3 < w->DrawList->VtxBuffer.Size && !ground; ++i)
                        ground = w->DrawList->VtxBuffer[i].col; // the window's ground comes first
                }
            shot = grab(a.window);
            step = 3;
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_EQ(step, 3);
    fakes::saveScreenshot(shot, "login_support_types.png");
    ASSERT_EQ(rows.size(), 5u) << "the list did not open with its five rows";
    for (const testsupport::DrawnLine& row : rows) {
        EXPECT_GE(row.min.y, list.Min.y + 2) << row.text;
        EXPECT_LE(row.max.y, list.Max.y - 2) << row.text;
    }
    EXPECT_EQ(ground >> IM_COL32_A_SHIFT, 0xFFu) << std::hex << ground;
}

// The ranking's "Statistik" list opens below its field, its rows inside the list with room to
// spare, as a player who clicks the field sees it.
TEST(Screenshots, TheRankingsStatisticListOpensBelowItsField) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ShotSite site;
    devserver::installRankData(site.web, "api/");
    ASSERT_TRUE(site.start());
    App app(site.config());
    int frames = 0, step = 0, since = 0;
    Shot shot;
    ImRect list;
    std::vector<testsupport::DrawnLine> rows;
    app.afterDraw = [&](App& a) {
        if (fakes::boundReached(a.window)) return;
        ++frames;
        ++since;
        if (frames > 3000) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        if (frames == 1) {
            a.session.loggedIn = true;
            a.session.username = "gladius";
            a.session.userId = 101;
            a.setScreen(1);
            return;
        }
        if (a.screen != 1 || !a.mainFrame || frames < 5) return;
        if (step == 0) {
            a.mainFrame->openPage("page=rangliste");
            step = 1;
            since = 0;
        } else if (step == 1 && a.mainFrame->rankPage->loaded && since >= 20) {
            // The field beside the label, clicked as a player clicks it.
            for (ImGuiWindow* w : GImGui->Windows) {
                if (std::strcmp(w->Name, "##brisel-stage") != 0 || !w->Active) continue;
                for (const testsupport::DrawnLine& line : testsupport::drawnLines(w->DrawList, 0xFFC0E0F0))
                    if (line.text.rfind("STATISTIK", 0) == 0) {
                        const ImVec2 at(line.min.x + 110, (line.min.y + line.max.y) / 2);
                        clickAt(at);
                        step = 2;
                        since = 0;
                    }
            }
        } else if (step == 2 && since >= 10) {
            for (ImGuiWindow* w : GImGui->Windows)
                if (std::strncmp(w->Name, "##Combo_", 8) == 0 && w->Active) {
                    list = w->Rect();
                    rows = testsupport::drawnLines(w->DrawList, IM_COL32(26, 16, 8, 255));
                }
            shot = grab(a.window);
            step = 3;
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_EQ(step, 3);
    fakes::saveScreenshot(shot, "ranking_statistics_open.png");
    ASSERT_FALSE(rows.empty()) << "the list did not open";
    EXPECT_EQ(rows.front().text, "Beste Spieler");
    // The first row keeps a margin below the list's top, the field above it left whole.
    EXPECT_GE(rows.front().min.y, list.Min.y + 4);
}
