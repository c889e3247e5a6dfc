// Keys, characters and clicks in the order a player typed them, on frames slower than his typing:
// a player types at an ordinary pace (a key every 60 ms, each held for 12 ms) into the login screen
// of a running client window whose frames take 80 ms. What the server receives on Enter must be
// what he typed, each part in the field he typed it into, also when another window takes the
// keyboard for a moment (as any other program's new window does, and every other test's window on
// a shared virtual display). Needs a display (xvfb-run).
#include "tests/shell/shell_support.h"

#include "app/http.h"
#include "app/json_read.h"
#include "arena/session/arena_screen.h"
#include "screens/login_screen.h"
#include "tests/arena/local_arena_window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/shell/x_events.h"
#include "tests/fakes/http_environment.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/wait_limit.h"

namespace {

// Waits until done() or the tests' wait limit; false when not.
bool waitFor(const std::function<bool()>& done) {
    for (const auto end = testsupport::waitDeadline(); testsupport::beforeDeadline(end);) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The login fields as the window shows them, learnt from the UI while the test moves the keyboard.
struct Fields {
    std::mutex lock;
    ImGuiID user = 0, pass = 0;
    ImVec2 userCentre, passCentre;
    std::string userName, password; // what the fields hold
    std::atomic<ImGuiID> active{0};
    std::atomic<bool> doubleClicked{false};

    ImVec2 centre(bool password) {
        std::lock_guard<std::mutex> g(lock);
        return password ? passCentre : userCentre;
    }
    ImGuiID id(bool password) {
        std::lock_guard<std::mutex> g(lock);
        return password ? pass : user;
    }
    // Until the user name field shows text (or a generous time passed).
    void waitForUserName(const std::string& text) {
        waitFor([&] {
            std::lock_guard<std::mutex> g(lock);
            return userName == text;
        });
    }
};

struct Case {
    const char* name;
    // What the player does once the user name field has the keyboard and is empty.
    std::function<void(xevents::Typist&, Fields&)> play;
    const char* user;     // the user name the server receives; nullptr when no sign-in is asked for
    const char* password;
    bool doubleClick;     // the UI saw a double click
};

} // namespace

TEST(TypingOrder, WhatIsTypedOnSlowFramesReachesItsFieldInOrder) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const Case cases[] = {
        {"user name, Tab, password, Enter",
         [](xevents::Typist& t, Fields&) {
             t.type("alice");
             t.tap(XK_Tab);
             t.type("secret1");
             t.tap(XK_Return);
         },
         "alice", "secret1", false},
        {"a key between two letters",
         [](xevents::Typist& t, Fields&) {
             t.type("alicx");
             t.tap(XK_BackSpace);
             t.type("e");
             t.tap(XK_Tab);
             t.type("secret1");
             t.tap(XK_Return);
         },
         "alice", "secret1", false},
        {"a shortcut between two letters",
         [](xevents::Typist& t, Fields&) {
             t.type("xy");
             t.withControl(XK_a);
             t.type("alice");
             t.tap(XK_Tab);
             t.type("secret1");
             t.tap(XK_Return);
         },
         "alice", "secret1", false},
        {"a click on the password field, then typing at once",
         [](xevents::Typist& t, Fields& f) {
             t.type("alice");
             const ImVec2 p = f.centre(true);
             t.click(int(p.x), int(p.y));
             t.type("secret1");
             t.tap(XK_Return);
         },
         "alice", "secret1", false},
        {"another window takes the keyboard while Tab is down",
         [](xevents::Typist& t, Fields& f) {
             t.type("alice");
             // Nothing else is on its way when the keyboard goes: the window learns of the Tab
             // and of the lost keyboard at once.
             f.waitForUserName("alice");
             t.tapWhileKeyboardAway(XK_Tab);
             t.type("secret1");
             t.tap(XK_Return);
         },
         "alice", "secret1", false},
        {"a double click 80 ms apart",
         [](xevents::Typist& t, Fields& f) {
             const ImVec2 p = f.centre(false);
             t.doubleClick(int(p.x), int(p.y), 80);
         },
         nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder dir;
        testsupport::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
        fakes::FakeWeb web;
        fakes::installShellDefaults(web, "api/");
        ASSERT_TRUE(web.start());

        App app(fakeWebConfig(web, dir.path(), 800, 600));

        Fields fields;
        std::atomic<bool> played{false}, stop{false};
        std::unique_ptr<xevents::Typist> typist;
        std::thread player;
        int frame = 0;
        const double startTime = glfwGetTime();
        app.afterDraw = [&](App& a) {
            ++frame;
            // Frames slower than the typing, as on a busy machine with a software driver.
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            const ImGuiContext& g = *GImGui;
            if (g.ActiveId != 0 && g.NavWindow && g.NavId == g.ActiveId) {
                const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[0]);
                std::lock_guard<std::mutex> lock(fields.lock);
                if (fields.user == 0) {
                    fields.user = g.ActiveId;
                    fields.userCentre = r.GetCenter();
                } else if (fields.pass == 0 && g.ActiveId != fields.user) {
                    fields.pass = g.ActiveId;
                    fields.passCentre = r.GetCenter();
                }
            }
            {
                std::lock_guard<std::mutex> lock(fields.lock);
                fields.userName = a.loginScreen->userName;
                fields.password = a.loginScreen->password;
            }
            fields.active = g.ActiveId;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) fields.doubleClicked = true;
            if (frame == 1) {
                typist = std::make_unique<xevents::Typist>(a.window);
                if (!typist->ready()) {
                    glfwSetWindowShouldClose(a.window, GLFW_TRUE);
                    return;
                }
                player = std::thread([&] {
                    // Learn where both fields are: the user name field has the keyboard at the
                    // start, a Tab moves it to the password field, a click gives it back.
                    if (!waitFor([&] { return stop || fields.id(false) != 0; }) || stop) return;
                    typist->tap(XK_Tab);
                    if (!waitFor([&] { return stop || fields.id(true) != 0; }) || stop) return;
                    const ImVec2 user = fields.centre(false);
                    typist->click(int(user.x), int(user.y));
                    if (!waitFor([&] { return stop || fields.active == fields.id(false); }) || stop) return;
                    // The player starts after a pause longer than a double click, so that his first
                    // click and this one are two single clicks.
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                    c.play(*typist, fields);
                    played = true;
                });
            }
            const bool signedIn = web.last("api/arena_client_login.php").has_value();
            const bool seen = c.user ? signedIn : fields.doubleClicked.load();
            // Bounded in time: a full parallel test run on a software driver can take seconds a frame.
            if ((played && seen) || glfwGetTime() - startTime > 180) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
        };
        EXPECT_EQ(app.run(), 0);
        stop = true;
        if (player.joinable()) player.join();
        app.shutdown();
        ASSERT_TRUE(typist && typist->ready()) << "no connection to the X server";
        EXPECT_TRUE(played);
        if (c.user) {
            const auto request = web.last("api/arena_client_login.php");
            ASSERT_TRUE(request.has_value()) << "user name \"" << fields.userName << "\", password \"" << fields.password << "\"";
            const Json body = jsonParse(request->body);
            EXPECT_EQ(jsonString(body, "username"), c.user) << request->body;
            EXPECT_EQ(jsonString(body, "password"), c.password);
        } else {
            EXPECT_FALSE(web.last("api/arena_client_login.php").has_value()) << "nothing signs in";
        }
        EXPECT_EQ(fields.doubleClicked.load(), c.doubleClick);
    }
}

namespace {

// The messages of one type the arena server received from the client, in arrival order.
std::vector<Json> arenaReceived(const fakes::FakeArena& server, const std::string& type) {
    std::vector<Json> out;
    for (const fakes::ArenaConnection& c : server.connections())
        for (const std::string& text : c.received) {
            const Json m = jsonParse(text);
            if (jsonString(m, "t") == type) out.push_back(m);
        }
    return out;
}

} // namespace

// In the arena, Enter opens the chat line, the letters go into it and Enter sends it; Escape leaves
// the line and a digit key switches the weapon. Typed as quickly as above on the same slow frames,
// the arena server must receive the line as typed, the switch, and the next line without the digit;
// the H of "hallo" must not open the vendor, the line had the keyboard by then.
TEST(TypingOrder, ChatLinesAndAWeaponKeyReachTheArenaInOrder) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start([](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, true); }));
    App& app = *run.app;

    std::atomic<int> slot{0};       // the weapon slot the digit key switches to
    std::atomic<bool> ready{false}, played{false}, stop{false}, vendorOpened{false};
    std::unique_ptr<xevents::Typist> typist;
    std::thread player;
    int frame = 0;
    const double startTime = glfwGetTime();
    app.afterDraw = [&](App& a) {
        ++frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        if (frame == 1) {
            // The loading screen keeps the loader reply (the gladiator's weapons); this run goes
            // straight in.
            a.session.loaderReplyText = Http::get(a.config.api_base + "client/loader.php").body;
            arenatest::LocalArenaWindow::enterAsGladius(a);
            typist = std::make_unique<xevents::Typist>(a.window);
            if (!typist->ready()) {
                glfwSetWindowShouldClose(a.window, GLFW_TRUE);
                return;
            }
            player = std::thread([&] {
                if (!waitFor([&] { return stop || ready; }) || stop) return;
                xevents::Typist& t = *typist;
                t.tap(XK_Return);
                t.type("hallo");
                t.tap(XK_Return);
                t.tap(XK_Escape);
                t.tap(XK_0 + slot);
                t.tap(XK_Return);
                t.type("gg");
                t.tap(XK_Return);
                played = true;
            });
        }
        ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
        if (s && !ready && s->joined && s->spawnPlaced && !s->weapons.empty()) {
            for (const ArenaWeapon& w : s->weapons)
                if (w.slot != s->activeWeaponSlot && w.slot >= 1 && w.slot <= 9) slot = w.slot;
            ready = true;
        }
        if (s && s->vendorOpen) vendorOpened = true;
        const bool seen = arenaReceived(run.server, "chat").size() >= 2;
        if ((played && seen) || glfwGetTime() - startTime > 180) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    EXPECT_EQ(app.run(), 0);
    stop = true;
    if (player.joinable()) player.join();
    ASSERT_TRUE(typist && typist->ready()) << "no connection to the X server";
    ASSERT_TRUE(ready) << "the arena was not entered";
    ASSERT_GT(slot.load(), 0) << "the sample gladiator has a second weapon";
    EXPECT_TRUE(played);

    // The texts in arrival order: the lines and, between them, the switch.
    std::vector<std::string> order;
    for (const fakes::ArenaConnection& c : run.server.connections())
        for (const std::string& text : c.received) {
            const Json m = jsonParse(text);
            const std::string type = jsonString(m, "t");
            if (type == "chat") order.push_back("chat " + jsonString(m, "text"));
            // The switch shows the weapon at once and again when the web side confirms it.
            else if (type == "weapon_visual" && !order.empty() && order.back() != "weapon") order.push_back("weapon");
        }
    EXPECT_EQ(order, (std::vector<std::string>{"chat hallo", "weapon", "chat gg"}));
    EXPECT_EQ(app.arenaScreen ? app.arenaScreen->activeWeaponSlot : 0, slot.load());
    EXPECT_FALSE(vendorOpened.load()) << "the H of the line opened the vendor";
}
