// A new user typing into a client window whose frames come three times a second, or fewer. The test
// drives the window's clock (a third of a second per frame unless said) and hands the window its
// keys, characters and clicks between frames at a player's pace, as the window's callbacks would, so every run sees the
// same frames whatever the machine. What is typed must reach the field it was typed into and the
// server, and show up within a frame or few, not seconds later.
// Needs a display (xvfb-run).
#include "tests/shell/shell_support.h"
#include "tests/fakes/slow_frames.h"

#include "app/json_read.h"
#include "app/key_queue.h"
#include "arena/session/arena_screen.h"
#include "screens/login_screen.h"
#include "tests/arena/local_arena_window.h"
#include "ui/fonts.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace slowinput;

namespace {

// A login screen whose newbie event runs, so its notice opens over the card.
struct NoticeLogin {
    testsupport::TempFolder dir;
    testsupport::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    fakes::FakeWeb web;

    NoticeLogin() {
        fakes::installShellDefaults(web, "api/");
        web.on("GET", "api/client/launcher.php?action=newbie_event",
               {200, R"({"ok":true,"active":true,"sp_pct":25,"remaining_sec":90061,"ends_at":"2099-01-01"})"});
    }
};

// The chat lines the arena server received from the client, in arrival order.
std::vector<std::string> chatTexts(const fakes::FakeArena& server) {
    std::vector<std::string> out;
    for (const fakes::ArenaConnection& c : server.connections())
        for (const std::string& text : c.received) {
            const Json m = jsonParse(text);
            if (jsonString(m, "t") == "chat") out.push_back(jsonString(m, "text"));
        }
    return out;
}

// The notice's "Verstanden" button: the first of the two buttons at the foot of its card.
bool noticeOkButton(ImVec2& at) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strncmp(w->Name, "##newbieEvent/##eventIn", 23) == 0 && w->Active) {
            const float s = uiScale();
            const float bw = (w->Size.x - 36 * s - 8 * s) / 2;
            at = ImVec2(w->Pos.x + 18 * s + bw / 2, w->DC.CursorMaxPos.y - 6 * s);
            return true;
        }
    return false;
}

// The user name field of the sign-in card: the topmost field in the card's field colour, found in
// what the login window draws (the card lies behind the notice, in the same place).
bool userNameField(ImVec2& at) {
    const ImU32 field = ImGui::ColorConvertFloat4ToU32(ImVec4(0.06f, 0.04f, 0.025f, 0.94f));
    float top = 1e9f, left = 1e9f, right = -1e9f;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || std::strncmp(w->Name, "##newbieEvent", 13) == 0) continue;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == field && v.pos.y < top - 1) top = v.pos.y, left = v.pos.x, right = v.pos.x;
            else if (v.col == field && v.pos.y <= top + 1) left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
    }
    if (top > 1e8f) return false;
    at = ImVec2((left + right) / 2, top + 6 * uiScale());
    return true;
}

// Runs the client into the local arena and, once the gladiator stands in it, steps the driven
// frames, handing the player's input; beforeStep sees the arena each stepped frame, done (asked
// after each frame) ends the run, and so do `limit` seconds.
void playInArena(arenatest::LocalArenaWindow& run, Player& player, SlowFrames& frames, double limit,
                 const std::function<void(ArenaScreen&)>& beforeStep, const std::function<bool()>& done) {
    int frame = 0;
    fakes::FrameTime waited;
    run.app->afterDraw = [&](App& a) {
        ++frame;
        const double t = waited.tick();
        if (frame == 1) {
            a.session.loaderReplyText = Http::get(a.config.api_base + "client/loader.php").body;
            arenatest::LocalArenaWindow::enterAsGladius(a);
        }
        ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
        if (!frames.running()) {
            if (s && s->joined && s->spawnPlaced && !s->weapons.empty()) frames.start();
        } else if (s) {
            if (beforeStep) beforeStep(*s);
            frames.step(player);
        }
        if (done() || t > limit) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(run.app->run(), 0);
}

} // namespace

// In the arena the player presses Enter, types "/tp -30 -30", Enter, and "/tp 6 -30", Enter, at
// his pace, also with each key still held while he presses the next. Both lines reach the arena
// server whole and in order, each within a frame or few of its Enter.
TEST(SlowTyping, ChatLinesAtThreeFramesASecond) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Pace {
        double every, hold;
        int frames; // most frames from a line's Enter to its sending
    };
    // With each key still down at the next press, the Enter that opens the line is released after
    // the first letters and the line's own Enter follows its release: a key changes once a frame.
    for (const Pace pace : {Pace{0.08, 0.05, 2}, Pace{0.06, 0.11, 4}}) {
        SCOPED_TRACE("a key every " + std::to_string(pace.every) + " s, held " + std::to_string(pace.hold) + " s");
        arenatest::LocalArenaWindow run;
        ASSERT_TRUE(run.start([](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, true); }));
        App& app = *run.app;

        Player player;
        player.every = pace.every;
        player.hold = pace.hold;
        player.tap(GLFW_KEY_ENTER);
        player.type("/tp -30 -30");
        std::vector<int> enterSteps;
        enterSteps.push_back(stepHanding(player.next()));
        player.tap(GLFW_KEY_ENTER);
        player.wait(0.3);
        player.type("/tp 6 -30");
        enterSteps.push_back(stepHanding(player.next()));
        player.tap(GLFW_KEY_ENTER);

        SlowFrames frames;
        // The frames in which an Enter was taken: the first opens the line, the others send it
        // (the line asks for the keyboard again after sending).
        std::vector<int> enterTaken;
        int lastFrame = 0;
        playInArena(
            run, player, frames, 120,
            [&](ArenaScreen& s) {
                if (s.chatFocusRequest) enterTaken.push_back(frames.frame());
            },
            [&] {
                if (frames.running() && player.done() && lastFrame == 0) lastFrame = frames.frame() + 6;
                return lastFrame && frames.frame() >= lastFrame && chatTexts(run.server).size() >= 2;
            });
        ASSERT_TRUE(frames.running()) << "the arena was not entered";
        EXPECT_EQ(chatTexts(run.server), (std::vector<std::string>{"/tp -30 -30", "/tp 6 -30"}));
        const std::string field = app.arenaScreen ? app.arenaScreen->chatInput.data() : "";
        EXPECT_EQ(enterTaken.size(), 3u) << "the field holds \"" << field << "\"";
        for (size_t i = 0; i < 2 && i + 1 < enterTaken.size(); ++i)
            // Two frames of slack: on a busy machine the line can go out a frame or two later (before
            // the queue was mended it took 24 and 41 frames).
            EXPECT_LE(enterTaken[i + 1] - enterSteps[i] + 1, pace.frames + 2) << "frames from the Enter of line " << i + 1 << " to its sending";
    }
}

// A quick typist in the arena's chat at about one and a half frames a second: Enter opens the line,
// each line is typed at 18 keys a second and sent with Enter, line after line. Every line reaches
// the arena server whole, none merged with the next, in order; the queue never falls so far behind
// that it drops what was typed.
TEST(SlowTyping, QuickChatLinesAtOneAndAHalfFramesASecond) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const double frameSeconds = 1 / 1.4;
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start([](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, true); }));

    // More than the queue once held while the keyboard moved after each Enter (it dropped the
    // oldest: letters typed after an opening Enter, and Enters, which merged two lines).
    const std::vector<std::string> lines = {
        "gg wp see you all again", "/tp -30 -30 and then 6", "who duels me at 9 pm",   "no potions left at all",
        "meet me at the gate now", "2 vs 2 anyone right now", "the lion is mine again", "back in 5 minutes or 6",
        "try the sand pit later",  "spear and shield for me", "one more round and out", "good night to you all",
        "see you in the morning",  "bring the throwing spear", "the bear is in the west", "last line of the night"};
    Player player;
    player.every = 1.0 / 18;
    player.hold = 0.08; // each key still down at the next press
    for (const std::string& line : lines) {
        player.tap(GLFW_KEY_ENTER);
        player.type(line);
        player.tap(GLFW_KEY_ENTER);
    }

    SlowFrames frames(frameSeconds);
    int lastFrame = 0;
    playInArena(run, player, frames, 300, {}, [&] {
        if (frames.running() && player.done() && lastFrame == 0) lastFrame = frames.frame();
        return lastFrame && (chatTexts(run.server).size() >= lines.size() || frames.frame() > lastFrame + 200);
    });
    ASSERT_TRUE(frames.running()) << "the arena was not entered";
    EXPECT_EQ(chatTexts(run.server), lines);
}

// On the login screen the newbie notice opens over the card; the player closes it with
// "Verstanden", three seconds later clicks the user name field, and a second after that types his
// name, Tab, his password and Enter. The server receives both, and the sign-in starts by the second
// frame after the Enter.
TEST(SlowTyping, SignInAfterTheNewbieNoticeAtThreeFramesASecond) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    NoticeLogin login;
    fakes::FakeWeb& web = login.web;
    ASSERT_TRUE(web.start());
    App app(fakeWebConfig(web, login.dir.path(), 1280, 720));

    Player player;
    SlowFrames frames;
    int enterStep = 0, signInStep = 0, lastFrame = 0;
    bool noticeClosed = false, registerOpened = false;
    fakes::FrameTime waited;
    app.afterDraw = [&](App& a) {
        const double t = waited.tick();
        LoginScreen& l = *a.loginScreen;
        ImVec2 ok, name;
        if (!frames.running() && l.eventNoticeVisible && noticeOkButton(ok) && userNameField(name)) {
            player.click(ok);
            player.wait(3);
            player.click(name);
            player.wait(1);
            player.type("gladius");
            player.tap(GLFW_KEY_TAB);
            player.type("arena123");
            enterStep = stepHanding(player.next());
            player.tap(GLFW_KEY_ENTER);
            frames.start();
        } else if (frames.running()) {
            if (!l.eventNoticeVisible) noticeClosed = true;
            if (l.registerMode) registerOpened = true;
            if (signInStep == 0 && (l.loginReply.valid() || web.count("api/arena_client_login.php") > 0))
                signInStep = frames.frame();
            frames.step(player);
            if (player.done() && lastFrame == 0) lastFrame = frames.frame() + 6;
        }
        const bool received = web.count("api/arena_client_login.php") > 0;
        if ((lastFrame && frames.frame() >= lastFrame && received) || t > 60) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    const std::string user = app.loginScreen ? app.loginScreen->userName : "";
    app.shutdown();
    ASSERT_TRUE(frames.running()) << "the notice did not open";
    EXPECT_TRUE(noticeClosed);
    EXPECT_FALSE(registerOpened) << "the click hit the register button";
    const auto request = web.last("api/arena_client_login.php");
    ASSERT_TRUE(request.has_value()) << "no sign-in; the user name field holds \"" << user << "\"";
    const Json body = jsonParse(request->body);
    EXPECT_EQ(jsonString(body, "username"), "gladius");
    EXPECT_EQ(jsonString(body, "password"), "arena123");
    // A few frames, with slack for a busy machine: a busy two-core run took five (before the mend no
    // sign-in came at all).
    EXPECT_LE(signInStep - enterStep + 1, 6) << "frames from the Enter to the sign-in";
}

// The notice's button is its face: a click one row of pixels below "Verstanden" (on its shadow, the
// card's empty space) leaves the notice open. The player's next click, meant for the user name
// field, lands beside the card and only closes the notice; what he types then goes nowhere. His
// click on the field after that takes the keyboard, and his name and password reach the server.
TEST(SlowTyping, AClickBelowTheNoticesButtonLeavesItOpenTillTheNextClick) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    NoticeLogin login;
    fakes::FakeWeb& web = login.web;
    ASSERT_TRUE(web.start());
    App app(fakeWebConfig(web, login.dir.path(), 1600, 900));

    Player player;
    SlowFrames frames;
    int lastFrame = 0;
    double secondClick = 0;
    bool openAtSecondClick = false, closedAfterIt = false;
    std::string fieldAfterLostTyping = "?";
    fakes::FrameTime waited;
    app.afterDraw = [&](App& a) {
        const double t = waited.tick();
        LoginScreen& l = *a.loginScreen;
        ImVec2 ok, name;
        if (!frames.running() && l.eventNoticeVisible && noticeOkButton(ok) && userNameField(name)) {
            const float s = uiScale();
            player.click(ImVec2(ok.x, ok.y + 6 * s + 1)); // the button's bottom edge is 6 s below ok
            player.wait(2);
            secondClick = player.next();
            player.click(name);
            player.wait(1);
            player.type("xyz");
            player.wait(1);
            player.click(name);
            player.wait(1);
            player.type("gladius");
            player.tap(GLFW_KEY_TAB);
            player.type("arena123");
            player.tap(GLFW_KEY_ENTER);
            frames.start();
        } else if (frames.running()) {
            const double at = frames.frame() * kFrame;
            if (at < secondClick && at + kFrame >= secondClick) openAtSecondClick = l.eventNoticeVisible;
            if (at >= secondClick + 1.5 && fieldAfterLostTyping == "?") {
                closedAfterIt = !l.eventNoticeVisible;
                fieldAfterLostTyping = l.userName;
            }
            frames.step(player);
            if (player.done() && lastFrame == 0) lastFrame = frames.frame() + 6;
        }
        const bool received = web.count("api/arena_client_login.php") > 0;
        if ((lastFrame && frames.frame() >= lastFrame && received) || t > 60) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    app.shutdown();
    ASSERT_TRUE(frames.running()) << "the notice did not open";
    EXPECT_TRUE(openAtSecondClick) << "a click below the button closed the notice";
    EXPECT_TRUE(closedAfterIt);
    EXPECT_EQ(fieldAfterLostTyping, "");
    const auto request = web.last("api/arena_client_login.php");
    ASSERT_TRUE(request.has_value()) << "no sign-in";
    const Json body = jsonParse(request->body);
    EXPECT_EQ(jsonString(body, "username"), "gladius");
    EXPECT_EQ(jsonString(body, "password"), "arena123");
}
