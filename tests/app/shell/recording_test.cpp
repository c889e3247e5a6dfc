// The record key in a running client window: F9 starts, F9 again saves an H.264 video of what the
// window showed. Needs a display (xvfb-run) and ffprobe.
#include "tests/app/shell/shell_support.h"

#include "media/recorder.h"
#include "tests/fakes/video_probe.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

// GLFW's X11 access (its native header would pull in headers of X extensions not needed here).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Delivers a key event to the window as the X server would.
void sendKey(GLFWwindow* window, KeySym key, bool press) {
    Display* d = glfwGetX11Display();
    Window w = glfwGetX11Window(window);
    XKeyEvent e{};
    e.type = press ? KeyPress : KeyRelease;
    e.display = d;
    e.window = w;
    e.root = DefaultRootWindow(d);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(d, key);
    XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    XFlush(d);
}

} // namespace

TEST(Recording, F9RecordsTheOpenGlWindowIntoTheVideosFolder) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (!testsupport::haveFfprobe()) GTEST_SKIP() << "ffprobe missing (scripts/setup.sh installs ffmpeg)";
    testsupport::TempFolder dir;
    testsupport::ScopedEnv videos("XDG_VIDEOS_DIR", (dir / "Videos").string());
    // Every frame is due: the test's frames come faster than 30 a second.
    double fake = 0;
    recorder::setClock([&] { return fake += 1.0 / 30; });

    Config c;
    c.api_base = "http://127.0.0.1:9/api/";
    c.window_width = 642;
    c.window_height = 361;
    App app(std::move(c));
    int frame = 0;
    bool wasRecording = false;
    app.afterDraw = [&](App& a) {
        ++frame;
        // The login screen gives its user name field the keyboard, and the record key waits while
        // the player types; take the focus away first, as a click beside the field would.
        if (frame == 1) ImGui::SetWindowFocus(nullptr);
        if (frame == 3 || frame == 20) sendKey(a.window, XK_F9, true);
        if (frame == 5 || frame == 22) sendKey(a.window, XK_F9, false);
        if (recorder::isRecording()) wasRecording = true;
        if (frame == 40) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    app.shutdown();
    recorder::setClock(nullptr);
    EXPECT_TRUE(wasRecording);
    EXPECT_FALSE(recorder::isRecording());

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir / "Videos")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("Vrl-Aufnahme-", 0), 0u);
    auto info = testsupport::probeVideo(files[0]);
    EXPECT_EQ(info["codec_name"], "h264");
    EXPECT_EQ(info["width"], "642");
    EXPECT_EQ(info["height"], "360") << "rounded down to even";
    EXPECT_EQ(info["r_frame_rate"], "30/1");
    int frames = std::atoi(info["nb_read_frames"].c_str());
    // About 17 frames lie between the presses; the X server may deliver a key a few frames late,
    // and when the encoder falls behind the oldest queued frames give way. Never more than the
    // frames after the first press.
    EXPECT_GE(frames, 2);
    EXPECT_LE(frames, 37);
}
