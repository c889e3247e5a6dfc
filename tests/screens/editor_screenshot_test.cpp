// The arena editor as the real program shows it: the hub's router opens it on the development
// server's editor data, a placed model stands on the floor of the 3D stage inside the hub's
// window, and the frame is saved as a picture.
#include "app/assets.h"
#include "gfx/model.h"
#include "pages/editor/editor_page.h"
#include "screens/main_frame.h"
#include "tests/fakes/fake_arena.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/window_shot.h"
#include "tests/screens/screens_support.h"
#include "tools/devserver/sample_data.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Whether green outweighs red and blue at a point of the shot (clamped to its edges).
bool greenest(const fakes::Shot& shot, ImVec2 p) {
    // A projected point may lie outside the picture, so it is clamped first: in a shot 1280 wide,
    // x = 1300 reads column 1279.
    const int x = std::clamp(int(p.x), 0, shot.width - 1), y = std::clamp(int(p.y), 0, shot.height - 1);
    const uint32_t c = shot.at(x, y);
    // Red sits in bits 16 to 23, green in 8 to 15, blue in the low byte. The comparison below is
    // strict, so a grey such as 0x808080 does not count as green.
    const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return g > r && g > b;
}

} // namespace

TEST(Screenshots, ArenaEditorInTheHub) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::WindowBound bound;
    testsupport::TempFolder dir;
    const std::string folder = (dir / "public").string();
    fakes::writeSamplePublicFolder(folder);
    devserver::writeScreenPictures(folder);
    devserver::writeEditorAssets(folder, VRL_MODELS_DIR);
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    devserver::installHubData(web, "api/");
    devserver::installCampData(web, "api/");
    devserver::installEditorData(web, "api/");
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
    c.window_width = 1280;
    c.window_height = 800;
    // c is moved into the App on the next line, so its web_base has to be read here.
    assets::init(folder, c.web_base.c_str(), folder);
    App app(std::move(c));

    int frames = 0, placedAt = 0;
    fakes::Shot shot;
    ImVec2 crateSpot, floorSpot;
    // The callback drives the whole test from inside app.run(), with frames and placedAt as its
    // state. It captures the locals by reference, which holds because run() returns before they go
    // out of scope.
    app.afterDraw = [&](App& a) {
        if (fakes::boundReached(a.window)) return;
        ++frames;
        if (frames == 1) {
            a.session.loggedIn = true;
            a.session.username = "gladius";
            a.session.userId = 1;
            a.setScreen(1);
            return;
        }
        if (a.screen != 1 || !a.mainFrame) return;
        EditorPage& page = *a.mainFrame->editorPage;
        if (frames == 5) a.mainFrame->openPage("page=editor");
        // placedAt doubles as the flag that the crate is down: frames is above 5 here, so the
        // value stored below is not zero and the model is placed once.
        if (frames > 5 && placedAt == 0 && page.loaded && !page.busy()) {
            for (size_t i = 0; i < page.catalog().size(); ++i)
                if (page.catalog()[i].value("name", "") == "Kiste") page.armEntry(int(i));
            page.placeArmed(-6, 0);
            placedAt = frames;
        }
        const bool ready = placedAt > 0 && gfx::Model::get(page.modelPathFor("assets/modele/objekte/Kiste.glb"))->ready();
        // More than twenty frames must pass after placing: with the crate placed in frame 40, the
        // earliest picture is frame 61.
        if (ready && frames > placedAt + 20) {
            shot = fakes::grab(a.window);
            // Both spots are projected with the view at the time of the grab, so they can be
            // matched to its pixels after the window has closed.
            crateSpot = editor::screenFromGround(page.lastView, -6, 0);
            floorSpot = editor::screenFromGround(page.lastView, 12, -8);
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        } else if (frames > 2000) {
            // Without a ready model the run ends here with shot still empty, so the assertion
            // after run() fails instead of the test hanging.
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        }
    };
    EXPECT_EQ(app.run(), 0);
    ASSERT_FALSE(shot.rgba.empty()) << "the editor did not load its arena and model";
    fakes::saveScreenshot(shot, "hub_editor.png");
    EXPECT_TRUE(greenest(shot, floorSpot)) << "the grass floor";
    EXPECT_FALSE(greenest(shot, ImVec2(crateSpot.x, crateSpot.y - 3))) << "the crate on its ground point";
    app.shutdown();
    assets::shutdown();
}
