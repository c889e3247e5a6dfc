// Keys and clicks shorter than a frame, in a running client window: the press and the release
// reach the window between two frames, as on a slow machine where a frame takes longer than a tap.
// The login screen must still sign in on Enter, the shell must still toggle recording on its key,
// and the UI must still see the click. Needs a display (xvfb-run).
#include "tests/fakes/frame_time.h"
#include "tests/shell/shell_support.h"

#include "media/recorder.h"
#include "screens/login_screen.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "tests/shell/x_events.h"

#include <cstring>

TEST(KeyQueue, TapsBetweenTwoFramesReachTheScreensAndTheShell) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    testsupport::TempFolder dir;
    testsupport::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    testsupport::ScopedEnv videos("XDG_VIDEOS_DIR", (dir / "Videos").string());
    fakes::FakeWeb web;
    fakes::installShellDefaults(web, "api/");
    ASSERT_TRUE(web.start());

    Config c;
    c.api_base = web.baseUrl() + "api/";
    c.web_base = web.baseUrl();
    c.public_root = (dir / "public").string();
    c.settings_path = (dir / "launcher_settings.json").string();
    c.window_width = 800;
    c.window_height = 600;
    App app(std::move(c));

    // Each tap is sent at once, press and release, after a frame; what it must cause is checked
    // over the frames that follow.
    struct Tap {
        const char* what;
        unsigned long key; // X key symbol, or 0 for a click of the left mouse button
        std::function<bool(App&)> handled;
    };
    const std::vector<Tap> taps = {
        {"Enter in the user name field signs in", XK_Return,
         [&](App& a) { return web.count("api/arena_client_login.php") > 0 && !a.loginScreen->loginReply.valid(); }},
        {"the record key starts recording", XK_F9, [](App&) { return recorder::isRecording(); }},
        {"the record key again stops it", XK_F9, [](App&) { return !recorder::isRecording(); }},
        {"a click reaches the UI", 0, [](App&) { return ImGui::IsMouseClicked(0); }},
    };
    std::vector<bool> seen(taps.size(), false);
    size_t next = 0;
    int frame = 0, sentAt = 0;
    double sentTime = 0, lastSent = 0; // the tap's first sending and its latest
    // Counted as FrameTime counts: each wait gives a slow machine's client as much of its own time.
    fakes::FrameTime frameTime;
    app.afterDraw = [&](App& a) {
        ++frame;
        const double t = frameTime.tick();
        if (frame == 1) {
            std::strcpy(a.loginScreen->userName, "gladius");
            std::strcpy(a.loginScreen->password, "arena123");
        }
        if (next < taps.size() && sentAt != 0 && taps[next].handled(a)) {
            seen[next++] = true;
            sentAt = 0;
        }
        // After the sign-in the record key waits while a text field has the keyboard: take it away,
        // as a click beside the field would (the failed sign-in gives it back to the user name).
        if (next > 0) ImGui::SetWindowFocus(nullptr);
        // The record key is ignored while a text field takes keys, which the failed sign-in can
        // hold on to for a while: a record-key tap waits for the field to let go. A tap nothing came
        // of within 5 s is sent again (the key acts at once; a tap the queue loses is lost every
        // time): a record-key tap once no field takes keys, an Enter that reached the screen before
        // the user name field had the keyboard while no sign-in was asked for.
        const bool typing = ImGui::GetIO().WantTextInput;
        if (next < taps.size() && sentAt > 0 && t - lastSent > 5) {
            const unsigned long key = taps[next].key;
            if ((key == XK_F9 && !typing) || (key == XK_Return && web.count("api/arena_client_login.php") == 0))
                sentAt = -1;
        }
        // A generous wait: a full parallel test run on a software driver can take seconds a frame.
        if (next < taps.size() && sentAt > 0 && t - sentTime > 60) { // not handled: go on
            ++next;
            sentAt = 0;
        }
        if (next < taps.size() && sentAt <= 0 && frame > 5 && !(taps[next].key == XK_F9 && typing)) {
            if (taps[next].key) {
                xevents::sendKey(a.window, taps[next].key, true);
                xevents::sendKey(a.window, taps[next].key, false);
            } else {
                xevents::sendButton(a.window, 1, 20, 20, true);
                xevents::sendButton(a.window, 1, 20, 20, false);
            }
            if (sentAt == 0) sentTime = t;
            lastSent = t;
            sentAt = frame;
        }
        // Bounded in time, not frames: the login screen can draw thousands of frames a minute.
        if (next >= taps.size() || t > 300) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    if (recorder::isRecording()) recorder::toggle();
    app.shutdown();
    for (size_t i = 0; i < taps.size(); ++i) EXPECT_TRUE(seen[i]) << taps[i].what;
}
