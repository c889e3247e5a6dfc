// The launcher window drawn through the real OpenGL renderer while an update runs against the fake
// web back end; saves launcher_mid_update.png beside the test program and checks pixels that would
// be wrong if the layout, pictures, fonts or progress bars broke. Needs a display (xvfb-run).
#include "launcher/launcher_widgets.h"
#include "launcher/launcher_window.h"
#include "launcher/settings_modal.h"

#include "tests/fakes/launcher_site.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/test_support.h"
#include "ui/texture_cache.h"
#include "tests/fakes/http_environment.h"

#include <nlohmann/json.hpp>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;
using testsupport::OffscreenGl;

namespace {

struct Pixel {
    int r, g, b;
};

// Both tests share one offscreen GL context of fixed size, opened before each test and closed
// after it. Each test calls renderFrame as often as it needs, reads the pixels back once and
// probes them through at().
class LauncherRender : public ::testing::Test {
protected:
    static constexpr int kWidth = 1080, kHeight = 640;

    void SetUp() override {
        // When there is no display the test body is skipped, but GoogleTest still calls TearDown,
        // which is why that checks uiReady() before touching GL.
        if (!testsupport::haveDisplay() || !gl_.open(kWidth, kHeight)) GTEST_SKIP() << "no display";
        setLauncherFonts(loadLauncherFonts(18.0f));
    }

    void TearDown() override {
        if (!gl_.uiReady()) return;
        // Textures belong to the GL context, so the cache is emptied while the context still
        // exists.
        clearTextureCache();
        setLauncherFonts({}); // the fonts die with the context
        gl_.close();
    }

    // pollNews comes before the drawing so that a news reply which has arrived shows in this same
    // frame. The settings panel is drawn last and so lies over the window.
    void renderFrame(LauncherState& st) {
        gl_.newFrame();
        pollNews(st);
        drawLauncherWindow(st);
        if (st.settingsOpen) drawSettingsModal(st.settings, st.settingsOpen);
        gl_.render(1, 0, 1); // magenta shows wherever nothing was drawn
    }

    // Fractions of x and y are cut off and nothing checks the range, so callers must stay inside
    // 1080 x 640. Four bytes per pixel: (5, 5) starts at byte (5 * 1080 + 5) * 4 = 21620.
    static Pixel at(const std::vector<unsigned char>& rgba, float x, float y) {
        const unsigned char* p = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }

    // The error_code overload keeps a failed link lookup from throwing; the picture then goes to
    // the current folder.
    static std::string besideProgram(const std::string& name) {
        std::error_code ec;
        auto exe = fs::read_symlink("/proc/self/exe", ec);
        return ((ec ? fs::current_path() : exe.parent_path()) / name).string();
    }

    OffscreenGl gl_;
};

TEST_F(LauncherRender, MidUpdateShowsNewsPicturesAndProgress) {
    testsupport::TempFolder dir;
    const fs::path dataRoot = dir / "app" / "data" / "public";
    fakes::writeLauncherDataTree(dataRoot.string()); // the pictures are already installed
    assets::init(dataRoot.string(), "", dataRoot.string());

    // Four quick files and four that stall: the run holds at half its files.
    fakes::FakeWeb web;
    ASSERT_TRUE(web.start());
    fakes::installNews(web);
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < 8; ++i) {
        std::string rel = "assets/data/pack" + std::to_string(i) + ".bin";
        // The quick files hold 4 * 60000 bytes and the stalled ones 4 * 20000, so at the hold the
        // files stand at 4 of 8 but the bytes at 240000 of 320000.
        std::string bytes(size_t(i < 4 ? 60000 : 20000), char('a' + i));
        files.push_back({rel, bytes.size(), fakes::md5Hex(bytes)});
        fakes::Reply reply{200, bytes, "application/octet-stream"};
        // Must outlast the wait below: 600 rounds stay under 60 s as long as a round takes less
        // than 100 ms.
        if (i >= 4) reply.delayMs = 60000;
        web.on("GET", rel, reply);
    }
    web.on("GET", "api/client/launcher.php?action=manifest", fakes::Reply{200, nlohmann::json{{"files", files}}.dump()});
    // An empty program list leaves only the eight pack files to count.
    web.on("GET", "api/client/launcher.php?action=client", fakes::Reply{200, R"({"files":[]})"});

    Updater updater(web.baseUrl() + "api/", web.baseUrl(), dataRoot, dir / "app" / "data" / "patch_index.json",
                    dir / "app", "");
    LauncherState st;
    st.apiBase = web.baseUrl() + "api/";
    st.settings.settingsPath = dir / "xdg" / "launcher_settings.json";
    st.settings.exeDir = dir / "app";
    st.dataRoot = dataRoot.string();
    st.updater = &updater;
    requestNews(st);
    updater.start();

    bool held = false;
    for (int i = 0; i < 600; ++i) {
        renderFrame(st);
        // Recomputed each frame, so the assertion below judges the last frame drawn. The news must
        // be in as well, or the picture would lack it.
        held = updater.state() == UpdaterState::Downloading && updater.downloadsDone.load() == 4 && st.board.loaded;
        // At least 22 frames are drawn, even if the hold is reached sooner.
        if (held && i > 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(held) << updater.status();
    renderFrame(st);
    const std::vector<unsigned char> px = gl_.readRows();
    stbi_write_png(besideProgram("launcher_mid_update.png").c_str(), kWidth, kHeight, 4, px.data(), kWidth * 4);
    updater.stop();
    web.stop();

    // s = 1: L 22, T 18, R 1058, B 624; the text column runs from 58 to 626.
    auto dark = [](Pixel p) { return p.r < 60 && p.g < 40 && p.b < 30; };
    auto gold = [](Pixel p) { return p.r > 100 && p.r > p.g && p.g > p.b; };
    auto notMagenta = [](Pixel p) { return !(p.r > 200 && p.b > 200 && p.g < 50); };
    // Comes to y = 499; the bytes bar is probed 37 pixels lower, at 536. On the 568 pixel column a
    // quarter lies at x = 200 and nine tenths at 569, either side of the half-filled files bar's
    // end.
    const float barY = 624 - 148 + 13 + 6 + 4; // files bar, below its text line
    struct Case {
        const char* what;
        float x, y;
        // A plain function pointer is enough because the colour checks capture nothing.
        bool (*ok)(Pixel);
    };
    const Case cases[] = {
        {"background", 5, 5, dark},
        {"files bar filled at a quarter", 58 + 0.25f * 568, barY, gold},
        {"files bar empty at nine tenths", 58 + 0.9f * 568, barY, dark},
        {"bytes bar filled at a quarter", 58 + 0.25f * 568, barY + 13 + 6 + 18, gold},
        {"logo drawn in its box", 1058 - 64 - 180, 624 - 8 - 60, gold},
        {"nothing left undrawn", 1075, 635, notMagenta},
    };
    for (const Case& c : cases) {
        Pixel p = at(px, c.x, c.y);
        EXPECT_TRUE(c.ok(p)) << c.what << " at " << c.x << "," << c.y << ": " << p.r << " " << p.g << " " << p.b;
    }
    // The title was drawn from the font atlas: bright glyph pixels in its row.
    int bright = 0;
    // The region has 34 * 342 = 11628 pixels, and only red is tested, so gold and white glyphs
    // both count.
    for (int y = 64; y < 98; ++y)
        for (int x = 58; x < 400; ++x)
            if (at(px, float(x), float(y)).r > 180) ++bright;
    EXPECT_GT(bright, 200);
}

TEST_F(LauncherRender, SettingsPanelOverTheWindow) {
    testsupport::TempFolder dir;
    assets::init((dir / "data").string(), "", (dir / "data").string());
    // This updater is never started; its state is set by hand, so the window shows Ready without a
    // server.
    Updater updater("http://127.0.0.1:1/api/", "http://127.0.0.1:1/", dir / "data", dir / "idx.json", dir.path(), "");
    updater.setState(UpdaterState::Ready);
    LauncherState st;
    st.settings.settingsPath = dir / "launcher_settings.json";
    st.settings.exeDir = dir.path();
    st.settings.language = "fr";
    st.settings.graphics = "medium";
    st.settings.showFps = true;
    st.settings.musicVolume = 0;
    st.dataRoot = (dir / "data").string();
    st.updater = &updater;
    st.settingsOpen = true;
    // ImGui can need an earlier frame's measurements to settle a layout, so the last of several
    // frames is read.
    for (int i = 0; i < 3; ++i) renderFrame(st);
    const std::vector<unsigned char> px = gl_.readRows();
    stbi_write_png(besideProgram("launcher_settings_panel.png").c_str(), kWidth, kHeight, 4, px.data(), kWidth * 4);

    // The panel is 420 x 580 in the middle; the window around it is dimmed.
    const Pixel frame = at(px, 540 - 210 + 2, 320);
    // Probed at x = 332, two pixels inside the panel's left edge at 330, and at half height.
    EXPECT_TRUE(frame.r > 120 && frame.r > frame.b) << frame.r << " " << frame.g << " " << frame.b;
    const Pixel inner = at(px, 540, 320 - 290 + 6 + 40 + 5);
    // Probed at y = 81, which is 51 pixels below the panel's top edge at 30.
    EXPECT_TRUE(inner.r > 50 && inner.g < 30) << inner.r << " " << inner.g << " " << inner.b;
    const Pixel dimmed = at(px, 5, 5);
    EXPECT_LT(dimmed.r, 20);
}

} // namespace
