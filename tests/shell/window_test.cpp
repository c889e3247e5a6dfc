#include "tests/shell/shell_support.h"

#include "app/log.h"
#include "ui/fonts.h"
#include "ui/widgets.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/test_support.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testsupport::readText;

using testsupport::haveDisplay;

// Runs the client program from a private copy, so its logs, config and settings stay in dir.
// With stopWhenRunning, it is asked to stop (SIGTERM) once its window is up.
// extraEnv: more NAME=value settings for the program.
// Its standard output goes to dir/stdout.txt. program: the program file to copy and run.
int runClient(const fs::path& dir, const std::string& args, bool withDisplay, bool stopWhenRunning = false,
              const std::string& extraEnv = "", const char* program = VRL_CLIENT_BINARY) {
    fs::copy_file(program, dir / "VrlOstrelClient", fs::copy_options::overwrite_existing);
    std::string env = "HOME=" + dir.string() + " XDG_CONFIG_HOME=" + (dir / "xdg").string() +
                      " LIBGL_ALWAYS_SOFTWARE=1 " + extraEnv;
    if (!withDisplay) env += " DISPLAY= WAYLAND_DISPLAY=";
    std::string cmd = "env -C " + dir.string() + " " + env + " ./VrlOstrelClient " + args + " >" + (dir / "stdout.txt").string() + " 2>/dev/null";
    if (stopWhenRunning)
        cmd += " & pid=$!; for i in $(seq 300); do grep -q 'Renderer:' " + (dir / "logs" / "client.log").string() +
               " 2>/dev/null && break; sleep 0.1; done; sleep 0.5; kill -TERM $pid; wait $pid";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ClientProgram, WithoutDisplayEndsWithExitCodeOneAndTheLogLine) {
    testsupport::TempFolder dir;
    EXPECT_EQ(runClient(dir.path(), "", false), 1);
    std::string log = readText(dir / "logs" / "client.log");
    const char* inOrder[] = {"INFO  Vorlane Ostrel — C++ Client startet, Version 0.1.89",
                             "WARN  Config nicht gefunden: ",
                             "WARN  Launcher-Einstellungen fehlen: ",
                             "INFO  API: http://127.0.0.1:8780/api/  WS: ws://127.0.0.1:8781/arena",
                             "INFO  Grafik=high FPS=aus DLSS=auto OpenGL",
                             "INFO  Dateien: " ,
                             "ERROR Fenster/OpenGL konnte nicht initialisiert werden."};
    size_t at = 0;
    for (const char* line : inOrder) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    EXPECT_NE(log.find("Dateien: " + (dir.path() / "data" / "public").string()), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "public"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "xdg" / "Vorlane"));

    // A second start leaves only its own lines.
    EXPECT_EQ(runClient(dir.path(), "--gfx=Mittel --fps", false), 1);
    std::string second = readText(dir / "logs" / "client.log");
    EXPECT_EQ(second.find("Grafik=high"), std::string::npos);
    EXPECT_NE(second.find("Grafik=medium FPS=an DLSS=auto OpenGL"), std::string::npos);
}

// The client takes only its own switches; the demo screen and the first-frame exit of the start-up
// benchmark are programs of their own, built from the client's start-up.
TEST(ClientProgram, TheFirstFrameExitIsAProgramOfItsOwnAndTheClientIgnoresOtherSwitches) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    {
        testsupport::TempFolder dir;
        EXPECT_EQ(runClient(dir.path(), "--renderer=opengl", true, false, "", VRL_FIRST_FRAME_BINARY), 0);
        EXPECT_EQ(readText(dir / "stdout.txt").rfind("first-frame-ns ", 0), 0u) << readText(dir / "stdout.txt");
        EXPECT_NE(readText(dir / "logs" / "client.log").find("INFO  Renderer: OpenGL"), std::string::npos);
    }
    testsupport::TempFolder dir;
    EXPECT_EQ(runClient(dir.path(), "--exit-after-first-frame --ui-demo --renderer=opengl", true, true), 0);
    EXPECT_EQ(readText(dir / "stdout.txt").find("first-frame-ns"), std::string::npos) << readText(dir / "stdout.txt");
    const std::string log = readText(dir / "logs" / "client.log");
    EXPECT_NE(log.find("INFO  Renderer: OpenGL"), std::string::npos) << log;
}

TEST(ClientProgram, VulkanRunsAndStopsCleanlyWithExitCodeZero) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempFolder dir;
    EXPECT_EQ(runClient(dir.path(), "--renderer=vulkan", true, true), 0);
    std::string log = readText(dir / "logs" / "client.log");
    size_t active = log.find("INFO  Vulkan aktiv: llvmpipe (");
    size_t renderer = log.find("INFO  Renderer: Vulkan");
    EXPECT_NE(active, std::string::npos) << log;
    EXPECT_NE(log.find(", MSAA x1, 1600x900"), std::string::npos) << log;
    EXPECT_LT(active, renderer) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST(ClientProgram, WithoutAVulkanDriverFallsBackToOpenGL) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempFolder dir;
    EXPECT_EQ(runClient(dir.path(), "--renderer=vulkan", true, true,
                        "VK_DRIVER_FILES=/nonexistent/none.json VK_ICD_FILENAMES=/nonexistent/none.json"),
              0);
    std::string log = readText(dir / "logs" / "client.log");
    size_t warn = log.find("WARN  Vulkan nicht verfügbar — OpenGL wird verwendet");
    size_t renderer = log.find("INFO  Renderer: OpenGL");
    EXPECT_NE(warn, std::string::npos) << log;
    EXPECT_NE(renderer, std::string::npos) << log;
    EXPECT_LT(warn, renderer);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST(AppWindow, OpensConfiguredSizeDrawsFramesAndClosesWithZero) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    Config c;
    c.api_base = "http://127.0.0.1:9/api/";
    App app(std::move(c));
    int frames = 0;
    int width = 0, height = 0;
    std::array<unsigned char, 4> centre{};
    app.afterDraw = [&](App& a) {
        if (++frames < 3) return;
        glfwGetWindowSize(a.window, &width, &height);
        int fw = 0, fh = 0;
        glfwGetFramebufferSize(a.window, &fw, &fh);
        glReadPixels(fw / 2, fh / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre.data());
        glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 900);
    // The login screen has drawn its stage over the clear colour.
    const bool clearColour = std::abs(centre[0] - 11) <= 2 && std::abs(centre[1] - 2) <= 2 && std::abs(centre[2] - 2) <= 2;
    EXPECT_FALSE(clearColour) << int(centre[0]) << "," << int(centre[1]) << "," << int(centre[2]);
    EXPECT_EQ(app.appliedUiScale, 1.0f);
    EXPECT_NE(app.loginScreen, nullptr);
    app.shutdown();
    EXPECT_EQ(app.window, nullptr);
    EXPECT_EQ(app.loginScreen, nullptr);
}

// Once the window has closed, nothing of the App is left for a later UI to use: asset paths no
// longer resolve into its folder (its configuration goes with it) and its fonts are gone with its
// UI context.
TEST(AppWindow, ClosingLeavesTheUiNothingOfItsOwn) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempFolder dir;
    Config c;
    c.api_base = "http://127.0.0.1:9/api/";
    c.public_root = (dir / "public").string();
    auto app = std::make_unique<App>(std::move(c));
    std::string resolvedWhileOpen;
    app->afterDraw = [&](App& a) {
        resolvedWhileOpen = assetPath("assets/ostrel-reference/button.webp");
        glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(resolvedWhileOpen.rfind(app->config.public_root, 0), 0u) << resolvedWhileOpen;
    app->shutdown();
    EXPECT_EQ(assetPath("assets/ostrel-reference/button.webp"), "assets/ostrel-reference/button.webp");
    EXPECT_EQ(uiFonts().body, nullptr);
    app.reset();
    EXPECT_EQ(assetPath("assets/ostrel-reference/button.webp"), "assets/ostrel-reference/button.webp");
}

// The first frame already draws every glyph of the fallback faces, from the picture the renderer
// samples: the login footer's separators, and characters that no interface text uses (a name
// remembered with "ø", a Greek letter, a symbol).
TEST(AppWindow, TheFirstFrameDrawsEveryFallbackGlyphFromTheRenderersPicture) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    constexpr ImU32 kSeparator = 0xff344a5a; // the colour of the footer's "·"
    const ImWchar chars[] = {0x00B7, 0x00F8, 0x03A9, 0x2603};
    Config c;
    c.api_base = "http://127.0.0.1:9/api/";
    App app(std::move(c));
    int frames = 0;
    std::string footer;
    std::map<ImWchar, long long> ink;
    app.afterDraw = [&](App& a) {
        ++frames;
        glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const testsupport::DrawnLine& line : testsupport::drawnLines(data->CmdLists[i], kSeparator))
                footer += line.text;
        // Each glyph's rectangle in the texture the renderer samples.
        const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        GLint bound = 0, w = 0, h = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<intptr_t>(atlas->TexID)));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
        if (w == atlas->TexWidth && h == atlas->TexHeight)
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        for (ImWchar ch : chars) {
            const ImFontGlyph* glyph = uiFonts().body->FindGlyphNoFallback(ch);
            if (!glyph || rgba.empty()) continue;
            long long sum = 0;
            for (int y = int(glyph->V0 * float(h)); y < int(glyph->V1 * float(h)); ++y)
                for (int x = int(glyph->U0 * float(w)); x < int(glyph->U1 * float(w)); ++x)
                    sum += rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3];
            ink[ch] = sum;
        }
    };
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(footer, "· · · ·") << "the footer's separators";
    for (ImWchar ch : chars) EXPECT_GT(ink[ch], 0) << std::hex << unsigned(ch);
    app.shutdown();
}

// A FIFO or a file far larger than any font in the display face's place: the client starts at
// once with the built-in font, as with an unreadable face. A start that waits for a writer is let
// go by opening the FIFO for writing once it has waited long, so it fails instead of hanging.
TEST(AppWindow, AFifoOrAHugeFileAsDisplayFaceStartsWithTheBuiltInFont) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case {
        const char* name;
        bool fifo;
    };
    for (const Case& c : {Case{"FIFO", true}, Case{"900 MiB", false}}) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder dir;
        const fs::path fonts = dir / "public" / "assets" / "fonts";
        fs::create_directories(fonts);
        std::vector<fs::path> faces = {fonts / "Cinzel-Regular.ttf", fonts / "Cinzel-Bold.ttf"};
        for (const fs::path& face : faces) {
            if (c.fifo) {
                ASSERT_EQ(::mkfifo(face.c_str(), 0600), 0);
            } else {
                // A real face at its start, so only its size can keep it out.
                fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", face);
                fs::resize_file(face, 900ull << 20);
            }
        }
        std::mutex mutex;
        std::condition_variable started;
        bool running = true, letGo = false;
        std::thread release([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (started.wait_for(lock, std::chrono::seconds(30), [&] { return !running; }) || !c.fifo) return;
            while (!started.wait_for(lock, std::chrono::milliseconds(100), [&] { return !running; }))
                for (const fs::path& face : faces) {
                    const int fd = ::open(face.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd < 0) continue;
                    letGo = true;
                    ::close(fd);
                }
        });

        Config config;
        config.api_base = "http://127.0.0.1:9/api/";
        config.public_root = (dir / "public").string();
        App app(std::move(config));
        float bodySize = 0;
        bool merged = true;
        app.afterDraw = [&](App& a) {
            bodySize = uiFonts().body->FontSize;
            merged = uiFonts().body->FindGlyphNoFallback(0x2192) != nullptr;
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        };
        EXPECT_EQ(app.run(), 0);
        {
            std::lock_guard<std::mutex> lock(mutex);
            running = false;
        }
        started.notify_all();
        release.join();
        EXPECT_FALSE(letGo) << "the start waited for a writer to the FIFO";
        EXPECT_FLOAT_EQ(bodySize, 13.0f) << "the built-in font";
        EXPECT_FALSE(merged) << "nothing is merged into the built-in font";
        app.shutdown();
    }
}

TEST(AppWindow, OnlyASideBeyondWhatWindowSystemsHoldIsLowered) {
    struct Case {
        int w, h;
        int wantW, wantH;
        bool changed;
    };
    const Case cases[] = {
        {1600, 900, 1600, 900, false},
        {100, 50, 100, 50, false}, // small windows are not raised
        {16384, 16384, 16384, 16384, false},
        {2147483647, 2147483647, 16384, 16384, true},
        {65536, 600, 16384, 600, true},
        {0, 600, 0, 600, false}, // zero and negative sides are left to window creation to refuse
        {-5, 99999, -5, 16384, true},
    };
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        EXPECT_EQ(boundWindowSize(w, h), c.changed) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    }
}

// The window opens at the configured size whatever the monitor's: the virtual display is
// 1920x1080 (scripts/test.sh) or smaller, and neither a larger nor a very small size is changed.
TEST(AppWindow, OpensAtTheConfiguredSizeWhateverTheMonitor) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case {
        int width, height;
    } cases[] = {{1600, 900}, {2400, 1350}, {200, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        testsupport::LogCapture log;
        Config config;
        config.api_base = "http://127.0.0.1:9/api/";
        config.window_width = c.width;
        config.window_height = c.height;
        App app(std::move(config));
        int w = 0, h = 0, fbw = 0, fbh = 0;
        app.afterDraw = [&](App& a) {
            glfwGetWindowSize(a.window, &w, &h);
            glfwGetFramebufferSize(a.window, &fbw, &fbh);
            glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        };
        EXPECT_EQ(app.run(), 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(fbw, c.width);
        EXPECT_EQ(fbh, c.height);
        EXPECT_EQ(app.config.window_width, c.width);
        EXPECT_EQ(app.config.window_height, c.height);
        EXPECT_FALSE(log.contains("Fenstergröße")) << log.text();
        app.shutdown();
    }
}

// A configured size of 2^31-1 crashed inside the window system; 65536 ended in an X error. The
// other side stays small so the window's image stays small.
TEST(ClientProgram, AHugeConfiguredSideOpensAtTheLargestSideAndSaysSo) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // The font atlas is prepared for the window's size before the window exists, and the Vulkan
    // path makes its swapchain from it: both must see the bounded size.
    struct Case {
        const char* args;
        const char* renderer;
    };
    for (const Case& c : {Case{"", "INFO  Renderer: OpenGL"}, Case{"--renderer=vulkan", "INFO  Renderer: Vulkan"}}) {
        SCOPED_TRACE(c.args);
        testsupport::TempFolder dir;
        testsupport::writeText(dir / "config" / "client_settings.json",
                               R"({"api_base": "http://max:geheim@127.0.0.1:9/api/", "window_width": 2147483647,)"
                               R"( "window_height": 400})");
        EXPECT_EQ(runClient(dir.path(), c.args, true, true), 0);
        std::string log = readText(dir / "logs" / "client.log");
        EXPECT_NE(log.find(c.renderer), std::string::npos) << log;
        const std::string bounded = "WARN  Fenstergröße 2147483647x400 angepasst auf 16384x400";
        const size_t at = log.find(bounded);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(bounded, at + 1), std::string::npos) << "said once\n" << log;
        EXPECT_NE(log.find("INFO  API: http://***@127.0.0.1:9/api/"), std::string::npos) << log;
        EXPECT_EQ(log.find("geheim"), std::string::npos) << log;
    }
}

// A zero or negative configured size is not mended: window creation refuses it and the client
// ends with exit code 1, with the window library's reason in the log.
TEST(ClientProgram, ZeroOrNegativeWindowSizeEndsWithExitCodeOne) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const struct {
        const char* settings;
        const char* size;
    } cases[] = {
        {R"({"window_width": 0, "window_height": 600})", "0x600"},
        {R"({"window_width": 800, "window_height": -7})", "800x-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        testsupport::TempFolder dir;
        testsupport::writeText(dir / "config" / "client_settings.json", c.settings);
        EXPECT_EQ(runClient(dir.path(), "", true), 1);
        const std::string log = readText(dir / "logs" / "client.log");
        EXPECT_NE(log.find("ERROR Fenster/OpenGL konnte nicht initialisiert werden."), std::string::npos) << log;
        EXPECT_EQ(log.find("angepasst"), std::string::npos) << log;
        EXPECT_EQ(log.find("Renderer:"), std::string::npos) << log;
    }
}

// A window resized at run time to 32767x32767 made the software presenter send a 4 GiB image and
// abort; sizes past the limit by a little keep this test's memory small.
TEST(AppWindow, AWindowResizedPastItsLimitIsSetBackBeforeItIsDrawn) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case {
        int width, height;
        const char* logged;
    } cases[] = {
        {kMaxWindowSide + 16, 400, "Fenstergröße 16400x400 zu groß, zurück auf 16384x400"},
        {400, kMaxWindowSide + 1, "Fenstergröße 400x16385 zu groß, zurück auf 400x16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        testsupport::LogCapture log;
        Config config;
        config.api_base = "http://127.0.0.1:9/api/";
        config.window_width = 640;
        config.window_height = 480;
        App app(std::move(config));
        int frames = 0, widest = 0, tallest = 0, framesAfterLog = 0;
        app.afterDraw = [&](App& a) {
            int w = 0, h = 0;
            glfwGetWindowSize(a.window, &w, &h);
            if (frames > 0) {
                widest = std::max(widest, w);
                tallest = std::max(tallest, h);
            }
            // Frame 0 asks for the hostile size (as a window system would hand it over); the
            // frames after it are drawn at the size the client kept, a few more once it said so.
            if (frames == 0) glfwSetWindowSize(a.window, c.width, c.height);
            if (log.contains(c.logged)) ++framesAfterLog;
            if (++frames == 300 || framesAfterLog == 3) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        };
        EXPECT_EQ(app.run(), 0);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_LE(widest, kMaxWindowSide);
        EXPECT_LE(tallest, kMaxWindowSide);
        app.shutdown();
    }
}

TEST(AppWindow, UiScaleFollowsTheHeightUpToItsLimit) {
    struct Case {
        int height;
        float scale;
    } cases[] = {{0, 1.0f}, {720, 1.0f}, {1080, 1.0f}, {1620, 1.5f}, {2160, 2.0f}, {4320, 4.0f}, {16384, kMaxUiScale}};
    for (const Case& c : cases) EXPECT_EQ(uiScaleForHeight(c.height), c.scale) << c.height;
}
