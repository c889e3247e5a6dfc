// The camp as a new user meets it: the real program's OpenGL path against the development server's
// sample camp, in the gold and the dark skin and with the happy-hour notice. The frames are saved
// as PNG files for looking at and checked for what each must show.
#include "app/assets.h"
#include "pages/camp/camp_page.h"
#include "pages/camp/happy_hour.h"
#include "screens/main_frame.h"
#include "tests/fakes/frame_time.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/window_shot.h"
#include "tests/screens/screens_support.h"
#include "tools/devserver/sample_data.h"
#include "ui/widgets.h"
#include "tests/fakes/test_support.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <glad/gl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using testsupport::haveDisplay;

using fakes::Shot;
using fakes::grab;

} // namespace

TEST(CampScreenshots, GoldAndDarkSkinAndTheHappyHourNotice) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::WindowBound bound;
    testsupport::TempFolder dir;
    const std::string folder = (dir / "public").string();
    fakes::writeSamplePublicFolder(folder);
    std::filesystem::create_directories(dir / "public/assets/models");
    for (const auto& entry : std::filesystem::directory_iterator(VRL_MODELS_DIR))
        std::filesystem::copy_file(entry.path(), dir / "public/assets/models" / entry.path().filename());
    devserver::writeScreenPictures(folder);
    devserver::writeCampAssets(folder, VRL_MODELS_DIR);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installHubData(web, "api/");
    devserver::installCampData(web, "api/");
    web.serveFolder("", folder);
    ASSERT_TRUE(web.start());

    Config c;
    c.api_base = web.baseUrl() + "api/";
    c.web_base = web.baseUrl();
    c.public_root = folder;
    c.settings_path = (dir / "launcher_settings.json").string();
    c.window_width = 1600;
    c.window_height = 1200;
    assets::init(folder, c.web_base.c_str(), folder);
    dismissedHappyHourEndsAt().clear();
    App app(std::move(c));

    int frames = 0;
    int phase = 0;
    double phaseAt = 0;
    int phaseFrame = 0;
    bool previewReady = false;
    float zoom = 1;
    Shot notice, gold, dark, repair, upgrade, premium, ammo, info;
    // Each window is opened, shown for a while and closed again before the next.
    auto closeWindows = [] { ImGui::ClosePopupToLevel(0, false); };
    fakes::FrameTime frameTime; // the test's waits: as much of the client's time on a slow machine
    app.afterDraw = [&](App& a) {
        if (fakes::boundReached(a.window)) return;
        ++frames;
        const double t = frameTime.tick();
        // A window needs both time and frames to settle: on a loaded machine a second may be two frames.
        auto held = [&](double seconds) { return t - phaseAt > seconds && frames - phaseFrame >= 8; };
        CampPage* camp = a.mainFrame ? a.mainFrame->campPage.get() : nullptr;
        if (frames == 1) {
            a.session.loggedIn = true;
            a.session.username = "gladius";
            a.session.userId = 1;
            a.setScreen(1);
            phaseAt = t;
            phaseFrame = frames;
            return;
        }
        if (t - phaseAt > 40) glfwSetWindowShouldClose(a.window, GLFW_TRUE); // a stuck phase ends the run
        if (!camp) return;
        const bool settled = camp->loaded && !camp->snapshotReply.valid() && !camp->extraReply.valid();
        if (phase == 0 && settled && camp->preview.poll() && t - phaseAt > 3) {
            notice = grab(a.window);
            // Closed for this run, as the notice's button does.
            dismissedHappyHourEndsAt() = camp->extra.happy_hour_ends_at;
            closeWindows();
            phase = 1;
            phaseAt = t;
            phaseFrame = frames;
        } else if (phase == 1 && held(1.0)) {
            gold = grab(a.window);
            previewReady = camp->preview.poll();
            zoom = uiZoom();
            a.mainFrame->darkSkin = true;
            phase = 2;
            phaseAt = t;
            phaseFrame = frames;
        } else if (phase == 2 && held(1.5)) {
            dark = grab(a.window);
            a.mainFrame->darkSkin = false;
            camp->repairInventoryId = 103;
            camp->repairIsWeapon = false;
            camp->repairItemName = "Holzschild";
            camp->repairDurability = 35;
            camp->setRepairPercent(25);
            camp->repairOpenRequest = true;
            phase = 3;
            phaseAt = t;
            phaseFrame = frames;
        } else if (phase == 3 && held(1.0)) {
            repair = grab(a.window);
            closeWindows();
            // The standard table first; the sample player's premium mode follows.
            camp->extra.upgrade_premium = false;
            camp->upgradeInventoryId = 111;
            camp->upgradeIsWeapon = true;
            camp->upgradeTargetLevel = 21;
            camp->upgradeOpenRequest = true;
            phase = 4;
            phaseAt = t;
            phaseFrame = frames;
        } else if (phase == 4 && held(1.0)) {
            upgrade = grab(a.window);
            camp->extra.upgrade_premium = true;
            phase = 5;
            phaseAt = t;
            phaseFrame = frames;
        } else if (phase == 5 && held(0.5)) {
            premium = grab(a.window);
            closeWindows();
            camp->ammoWeaponId = 113;
            camp->ammoPriceGold = 30;
            camp->ammoWeaponName = "Jagdbogen";
            camp->ammoQuantityText = "10";
            camp->ammoDialogOpen = true;
            phase = 6;
            phaseAt = t;
            phaseFrame = frames;
        } else if (phase == 6 && held(1.0)) {
            ammo = grab(a.window);
            closeWindows();
            camp->openAlloyInfo("tin", "Zinn-Legierung");
            phase = 7;
            phaseAt = t;
            phaseFrame = frames;
        } else if (phase == 7 && held(2.0)) {
            info = grab(a.window);
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_FALSE(notice.rgba.empty());
    ASSERT_FALSE(gold.rgba.empty());
    ASSERT_FALSE(dark.rgba.empty());
    fakes::saveScreenshot(notice, "camp_happy_hour.png");
    fakes::saveScreenshot(gold, "camp_gold.png");
    fakes::saveScreenshot(dark, "camp_dark.png");
    ASSERT_FALSE(info.rgba.empty());
    fakes::saveScreenshot(repair, "camp_repair.png");
    fakes::saveScreenshot(upgrade, "camp_upgrade.png");
    fakes::saveScreenshot(premium, "camp_upgrade_premium.png");
    fakes::saveScreenshot(ammo, "camp_ammo.png");
    fakes::saveScreenshot(info, "camp_info.png");
    // The windows: the chosen repair share's gold border, the upgrade table's header, the premium
    // panel, the ammunition window's border and the info window's body.
    EXPECT_GT(repair.near(0x205E1B, 16) + repair.near(0x408A3D, 16), 100u);
    EXPECT_GT(upgrade.near(0x5C2B12, 16) + upgrade.near(0x3E1B09, 16), 200u);
    EXPECT_GT(premium.near(0x4A1C10, 16) + premium.near(0x2C1008, 16), 200u);
    EXPECT_GT(ammo.near(0xC9A227, 12), 100u);
    EXPECT_GT(info.near(0x312114, 6), 1000u);

    // The notice: its OK button's light gradient in the middle of the screen.
    EXPECT_GT(notice.near(0xE8D088, 40, gold.width / 3, 0, 2 * gold.width / 3, gold.height), 200u);
    EXPECT_TRUE(previewReady);
    // Portraits at the stage's side: the active gladiator's gold ring and the veiled market one.
    const int stageLeft = int((gold.width - 1135 * zoom) / 2);
    EXPECT_GT(gold.near(0xFFD700, 30, stageLeft, 0, stageLeft + int(80 * zoom), gold.height), 40u);
    // The pumpkin helmet box's outline and the preview's figure in the gladiator panel.
    EXPECT_GT(gold.near(0xC97820, 20), 100u);
    // The training card reached (gold skin) and the dark skin's reached card outline.
    EXPECT_GT(gold.near(0xC9A227, 20), 50u);
    EXPECT_GT(dark.near(0x8AB4E8, 20), 50u);
    // The two skins differ.
    EXPECT_NE(gold.rgba, dark.rgba);
    app.shutdown();
    assets::shutdown();
}
