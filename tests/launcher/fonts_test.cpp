// The launcher's faces at the sizes its window bakes them for, up to a window 8,192 pixels wide
// (an 8K display, or a window over two 4K screens): every face is the system's own file, with
// every letter the launcher's texts use, and the page title is drawn from it at its size. Needs a
// display (xvfb-run).
#include "launcher/launcher_widgets.h"
#include "launcher/launcher_window.h"

#include "app/assets.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/test_support.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>

namespace {

// The letters of the launcher's texts: basic Latin, German, French, Spanish, Turkish, Russian.
const char* const kLetters[] = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F",
    "\xC3\xA9\xC3\xA8\xC3\xA7\xC3\xB1\xC3\xA1", "\xC4\xB0\xC4\xB1\xC4\x9F\xC5\x9F", "\xD0\x96\xD0\xB6\xD1\x8F\xD0\xA9",
};

unsigned nextCodePoint(const char*& p) {
    const auto lead = static_cast<unsigned char>(*p++);
    if (lead < 0x80) return lead;
    const int more = lead >= 0xE0 ? 2 : 1;
    unsigned c = lead & (more == 2 ? 0x0F : 0x1F);
    for (int i = 0; i < more; ++i) c = (c << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
    return c;
}

TEST(LauncherFonts, EveryFaceIsKeptWithItsLettersUpToAWindow8192PixelsWide) {
    testsupport::OffscreenGl gl;
    if (!testsupport::haveDisplay() || !gl.open(1080, 640)) GTEST_SKIP() << "no display";
    testsupport::TempFolder dir;
    assets::init((dir / "data").string(), "", (dir / "data").string());
    struct Face {
        ImFont* LauncherFonts::*member;
        const char* file;
        float factor; // of the base bake size
    };
    const Face faces[] = {{&LauncherFonts::regular, "DejaVuSans.ttf", 1},
                          {&LauncherFonts::bold, "DejaVuSans-Bold.ttf", 1},
                          {&LauncherFonts::serifBold, "DejaVuSerif-Bold.ttf", 2},
                          {&LauncherFonts::serif, "DejaVuSerif.ttf", 2}};
    // From 5,550 pixels a serif face once lost its place for two letters it is too large to bake,
    // from 7,155 every serif candidate.
    for (const int width : {1080, 3840, 5550, 7155, 8192}) {
        SCOPED_TRACE(width);
        const float s = float(width) / 1080.0f;
        const float bakePx = launcherFontBakePx(launcherFontScale(s));
        // As the launcher bakes its fonts when the window takes its size.
        ImGuiIO& io = ImGui::GetIO();
        io.Fonts->Clear();
        const LauncherFonts fonts = loadLauncherFonts(bakePx);
        setLauncherFonts(fonts);
        ASSERT_TRUE(io.Fonts->Build());
        for (const Face& face : faces) {
            const ImFont* font = fonts.*face.member;
            SCOPED_TRACE(face.file);
            ASSERT_NE(font, nullptr);
            EXPECT_STREQ(font->GetDebugName(), face.file) << "the face itself, not the built-in font";
            // Baked where its letters fit the atlas builder: the size asked, or near it.
            EXPECT_LE(font->FontSize, bakePx * face.factor);
            EXPECT_GE(font->FontSize, 0.6f * bakePx * face.factor);
            for (const char* letters : kLetters)
                for (const char* p = letters; *p;) {
                    const unsigned c = nextCodePoint(p);
                    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(c)), nullptr) << std::hex << c;
                }
        }

        // The page title, drawn at 34 s in the serif face, reads as its words at its size.
        Updater updater("http://127.0.0.1:1/api/", "http://127.0.0.1:1/", dir / "data", dir / "idx.json", dir.path(), "");
        updater.setState(UpdaterState::Ready);
        LauncherState st;
        st.updater = &updater;
        st.settings.settingsPath = dir / "launcher_settings.json";
        st.settings.exeDir = dir.path();
        st.dataRoot = (dir / "data").string();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        io.DisplaySize = ImVec2(float(width), std::round(float(width) * 640.0f / 1080.0f));
        ImGui::NewFrame();
        drawLauncherWindow(st);
        ImGui::Render();
        bool found = false;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const testsupport::DrawnLine& line : testsupport::drawnLines(data->CmdLists[i], IM_COL32(0xF4, 0xEA, 0xDC, 0xFF)))
                if (line.text == "Letzte News") {
                    found = true;
                    // DejaVu Serif's capitals take 0.63 of the line the builder sizes it by.
                    const float capital = 0.63f * 34.0f * s;
                    EXPECT_NEAR(line.max.y - line.min.y, capital, 0.1f * capital);
                }
        EXPECT_TRUE(found) << "the title drawn in its face";
        clearTextureCache();
    }
    setLauncherFonts({}); // the fonts die with the context
    gl.close();
}

} // namespace
