// The arena screen as the client runs it, without a renderer: a script of game events, session
// messages and replies is played into one screen, with whole arena frames between the lines
// (session, requests, events, HUD and overlay drawn in the headless UI). Every request the screen
// makes (credits, loot claims, belt and alloy actions, vendor, rosters, clan relations, notices,
// the HUD state, the level) is answered by the web back end on 127.0.0.1 with the latest reply
// line. The input is lines, each led by its kind:
//   e{...}  a game event, queued as the world queues it;
//   m{...}  a session message from the arena server;
//   r...    the reply body every request gets from now on;
//   c       the clan roster opened, t the team roster, h the HUD state fetched, k the clan
//           relations fetched, n the notices polled, u the belt slot of the next byte used,
//           a{type} that alloy used, v the vendor's offer of the next byte bought;
//   f       a few more frames.
#include "tests/fuzz/client/client_fuzz.h"

#include "arena/session/arena_screen.h"

#include <imgui.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace clientfuzz;

void arenaFrames(ArenaScreen& screen, int n) {
    for (int i = 0; i < n; ++i) {
        uploadDecodedTextures();
        ImGui::NewFrame();
        screen.draw(1.0f / 30.0f);
        ImGui::Render();
        clockNow() += 1.0 / 30.0;
    }
}

// Frames until what the screen asked for has come back and been taken.
void settle(ArenaScreen& screen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int quiet = 0;
    while (quiet < 2 && std::chrono::steady_clock::now() < end) {
        arenaFrames(screen, 1);
        if (tasks::pending() == 0) ++quiet;
        else {
            quiet = 0;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

Json parsed(std::string_view text) {
    return Json::parse(text.begin(), text.end(), nullptr, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uiOnce();
    answerWith(R"({"ok":true})");
    AppContext& context = app();
    context.requestedScreen = 0;
    context.session.trainingTier = 2;
    context.session.wsJoinToken = "join-token-1";
    auto screen = std::make_unique<ArenaScreen>(context);
    // No sound device, no keys: the screen's own hooks for them are replaced, as the tests do.
    screen->sound.play = [](const std::string&, float) {};
    screen->sound.playMusic = [](const std::string&, float) {};
    screen->sound.setMuted = [](bool) {};
    settle(*screen);

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    int steps = 0;
    while (at < input.size() && steps < 1024) {
        size_t end = input.find('\n', at);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        ++steps;
        const std::string_view rest = line.substr(1);
        switch (line[0]) {
        case 'e': {
            Json event = parsed(rest);
            if (!event.is_discarded()) screen->world.gameEvents.push_back(std::move(event));
            break;
        }
        case 'm': {
            const Json message = parsed(rest);
            if (message.is_object()) {
                const auto t = message.find("t");
                screen->handleSessionMessage(message, t != message.end() && t->is_string() ? t->get<std::string>() : "");
            }
            break;
        }
        case 'r': answerWith(std::string(rest)); break;
        case 'c': screen->requestClanRoster(); break;
        case 't': screen->requestTeamRoster(); break;
        case 'h': screen->fetchHud(); break;
        case 'k': screen->fetchClanRelations(); break;
        case 'n': screen->pollArenaNotices(); break;
        case 'u': screen->useBeltItem(rest.empty() ? 1 : int32_t(uint8_t(rest[0]) % 12)); break;
        case 'a': screen->useAlloy(std::string(rest), false); break;
        case 'v':
            if (!screen->vendorOffers.empty())
                screen->vendorBuy(screen->vendorOffers[(rest.empty() ? 0 : uint8_t(rest[0])) % screen->vendorOffers.size()]);
            break;
        case 'f': arenaFrames(*screen, 8); break;
        default: break;
        }
        // A frame after every few lines, as events arrive several a frame; the replies to what a
        // request line asked for are waited for (those to what events set off come in the frames
        // after them).
        if (std::string_view("rctkhnuav").find(line[0]) != std::string_view::npos) settle(*screen);
        else if (steps % 8 == 0) arenaFrames(*screen, 1);
    }
    settle(*screen);
    screen.reset();
    settlePool();
    web().clearRequests();
    return 0;
}
