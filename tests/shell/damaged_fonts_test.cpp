// The whole client started with one damaged face at a time, in the player's data folder or among
// the system's faces: it starts, and its first frame shows words.
#include "tests/shell/shell_support.h"

#include "tests/fakes/damaged_font.h"
#include "tests/fakes/drawn_text.h"
#include "ui/fonts.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>


namespace fs = std::filesystem;

namespace {

// Where a damaged face is put: the data folder's display faces, or one of the system's faces the
// client reads (below the system's font folder).
struct Place {
    const char* name;
    bool dataFolder;
    const char* system; // the face's path below the system's font folder; the real face it is made from
};

TEST(DamagedFontFiles, TheClientStartsWithWordsOnScreenWhicheverFaceIsDamaged) {
    if (!testsupport::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const Place places[] = {
        {"data folder's display faces", true, "truetype/noto/NotoSerifDisplay-Regular.ttf"},
        {"system display face", false, "truetype/dejavu/DejaVuSerif.ttf"},
        {"system compact and symbols face", false, "truetype/dejavu/DejaVuSans.ttf"},
        {"system umlauts' face", false, "truetype/noto/NotoSerif-Regular.ttf"},
    };
    for (const Place& place : places) {
        for (const fakes::FontDamage& damage : fakes::fontDamages()) {
            SCOPED_TRACE(std::string(place.name) + ": " + damage.name);
            testsupport::TempFolder dir;
            const std::string real = "/usr/share/fonts/" + std::string(place.system);
            if (place.dataFolder) {
                const fs::path fonts = dir / "public" / "assets" / "fonts";
                fs::create_directories(fonts);
                damage.write(real, fonts / "Cinzel-Regular.ttf");
                damage.write(real, fonts / "Cinzel-Bold.ttf");
            } else {
                damage.write(real, fakes::systemFontsBut(dir / "fonts", place.system));
                setSystemFontFolder((dir / "fonts").string());
            }
            Config config;
            config.api_base = "http://127.0.0.1:9/api/";
            config.public_root = (dir / "public").string();
            App app(std::move(config));
            bool words = false;
            app.afterDraw = [&](App& a) {
                words = testsupport::showsWords(ImGui::GetDrawData());
                glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            };
            EXPECT_EQ(app.run(), 0);
            EXPECT_TRUE(words) << "no word on screen";
            app.shutdown();
            setSystemFontFolder("/usr/share/fonts");
        }
    }
}

} // namespace
