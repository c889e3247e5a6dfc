// The hub as the client draws it: a page is opened through the hub's router, its requests are
// answered by the web back end on 127.0.0.1 with the input, and the hub draws what the page kept,
// frame by frame, while the stage is scrolled and clicked (a click may send a form or an action,
// answered with the input again). The first byte picks the page:
//   0: a server document (the web page); 1: the camp; 2: the league; 3: the market; 4: the bank;
//   5: the clan; 6: the rank list; 7: the arena editor;
//   8: the staff application dialog, the input its captcha reply (the page's reply a plain one);
//   9: the login's support form, the input its captcha reply.
// Bytes 1 to 4 steer the mouse: how far and which way the wheel turns, where the click lands and
// in which frame; the rest is the reply.
#include "tests/fuzz/client/client_fuzz.h"

#include "pages/web/web_page.h"
#include "screens/login_screen.h"
#include "screens/main_frame.h"

#include <imgui.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

using namespace clientfuzz;

const char* const kQueries[] = {"page=fuzz&x=1", "page=lager", "page=liga", "page=markt&cat=items",
                                "page=bank",     "page=katakomben", "page=rangliste", "page=editor"};

// One frame of the whole program's UI with draw as its screen.
void screenFrame(const std::function<void()>& draw) {
    uploadDecodedTextures();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    clockNow() += 1.0 / 60.0;
    ImGuiIO& io = ImGui::GetIO();
    io.MouseWheel = 0;
}

// Frames until the replies the screen asked for have come and been taken.
void settle(const std::function<void()>& draw) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int quiet = 0;
    while (quiet < 3 && std::chrono::steady_clock::now() < end) {
        screenFrame(draw);
        if (tasks::pending() == 0) ++quiet;
        else {
            quiet = 0;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

// Scrolls down by steps, clicks once on the way, and backs up a step.
void steer(Bytes& steering, const std::function<void()>& draw) {
    const uint8_t wheel = steering.byte();
    const float x = float(steering.byte()) / 255.0f * ImGui::GetIO().DisplaySize.x;
    const float y = float(steering.byte()) / 255.0f * ImGui::GetIO().DisplaySize.y;
    const int clickAt = steering.byte() % 16;
    const int steps = 2 + (wheel & 7);
    const float turn = (wheel & 16) ? -12.0f : -3.0f;
    for (int i = 0; i < steps; ++i) {
        mouse(x, y, false, turn);
        screenFrame(draw);
        if (i == clickAt % steps) {
            mouse(x, y, true);
            screenFrame(draw);
            mouse(x, y, false);
            screenFrame(draw);
        }
    }
    // Back up a little: rows come into view from above too.
    mouse(x, y, false, -turn);
    screenFrame(draw);
    mouse(-FLT_MAX, -FLT_MAX, false);
    settle(draw);
}

// What each page asks for: its requests get the input.
const std::vector<std::string> kMarkers[] = {
    {"page=fuzz"},
    {"arena_client_lager", "lager_extra", "page=lager"},
    {"liga", "soeldner"},
    {"markt"},
    {"page=bank", "bank"},
    {"katakomben", "clan", "profil"},
    {"rank"},
    {"editor"},
};

void hubPage(int kind, Bytes& steering, const std::string& body) {
    answerWith(body);
    answerOnly(kMarkers[kind]);
    MainFrame hub(app());
    const auto draw = [&] { hub.draw(1.0f / 60.0f); };
    const std::string query = kQueries[kind];
    if (!hub.openPage(query)) {
        hub.webPage->navigate(query);
        hub.page = 7;
    }
    settle(draw);
    steer(steering, draw);
}

void staffCaptcha(Bytes& steering, const std::string& body) {
    answerWith(R"({"ok":true,"username":"gladius","user_id":77,"csrf":"c1"})", 200, "application/octet-stream", body);
    MainFrame hub(app());
    const auto draw = [&] { hub.draw(1.0f / 60.0f); };
    hub.openApplications();
    settle(draw);
    steer(steering, draw);
}

void supportCaptcha(Bytes& steering, const std::string& body) {
    answerWith(R"({"ok":true})", 200, "application/octet-stream", body);
    LoginScreen login(app());
    const auto draw = [&] { login.draw(1.0f / 60.0f); };
    login.openSupport();
    settle(draw);
    steer(steering, draw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uiOnce();
    Bytes bytes(data, size);
    const int kind = bytes.byte() % 10;
    Bytes steering(data + 1, std::min<size_t>(size - 1, 4));
    Bytes rest(data + std::min<size_t>(size, 5), size - std::min<size_t>(size, 5));
    const std::string body = rest.rest();
    app().requestedScreen = 0;
    if (kind < 8) hubPage(kind, steering, body);
    else if (kind == 8) staffCaptcha(steering, body);
    else supportCaptcha(steering, body);
    settlePool();
    web().clearRequests();
    return 0;
}
