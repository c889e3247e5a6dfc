// The launcher window drawn through the real renderer with one damaged system face at a time in
// place of the faces it reads: it draws, and shows words. Needs a display (xvfb-run).
#include "launcher/launcher_widgets.h"
#include "launcher/launcher_window.h"

#include "app/assets.h"
#include "tests/fakes/damaged_font.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/offscreen_gl.h"
#include "tests/fakes/test_support.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace fs = std::filesystem;

namespace {

TEST(LauncherDamagedFonts, TheWindowShowsWordsWhicheverFaceIsDamaged) {
    testsupport::OffscreenGl gl;
    if (!testsupport::haveDisplay() || !gl.open(1080, 640)) GTEST_SKIP() << "no display";
    const char* faces[] = {"truetype/dejavu/DejaVuSans.ttf", "truetype/dejavu/DejaVuSans-Bold.ttf",
                           "truetype/dejavu/DejaVuSerif-Bold.ttf", "truetype/dejavu/DejaVuSerif.ttf"};
    for (const char* face : faces) {
        for (const fakes::FontDamage& damage : fakes::fontDamages()) {
            SCOPED_TRACE(std::string(face) + ": " + damage.name);
            testsupport::TempFolder dir;
            damage.write("/usr/share/fonts/" + std::string(face), fakes::systemFontsBut(dir / "fonts", face));
            setSystemFontFolder((dir / "fonts").string());
            assets::init((dir / "data").string(), "", (dir / "data").string());
            // As the launcher bakes its fonts at the start: the renderer's picture of them follows.
            ImGui::GetIO().Fonts->Clear();
            setLauncherFonts(loadLauncherFonts(18.0f));
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            Updater updater("http://127.0.0.1:1/api/", "http://127.0.0.1:1/", dir / "data", dir / "idx.json",
                            dir.path(), "");
            updater.setState(UpdaterState::Ready);
            LauncherState st;
            st.settings.settingsPath = dir / "launcher_settings.json";
            st.settings.exeDir = dir.path();
            st.dataRoot = (dir / "data").string();
            st.updater = &updater;
            bool words = false;
            gl.newFrame();
            drawLauncherWindow(st);
            gl.render(0, 0, 0, [&] { words = testsupport::showsWords(ImGui::GetDrawData()); });
            EXPECT_TRUE(words) << "no word on screen";
            clearTextureCache();
            setSystemFontFolder("/usr/share/fonts");
        }
    }
    setLauncherFonts({}); // the fonts die with the context
    gl.close();
}

} // namespace
