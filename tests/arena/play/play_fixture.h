#pragma once
// A placed gladiator on an arena screen built against the fakes: UI frames without a window, the
// window clock, the wall clock, the window's keys and the pad in the test's hand.
#include "app/gamepad.h"
#include "app/gamepad_bindings.h"
#include "tests/arena/arena_fixture.h"
#include "tests/fakes/fake_pad.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace playtest {

inline int64_t g_wallMs = 1'700'000'000'000;
inline int64_t wallClock() { return g_wallMs; }

class PlayTest : public arenatest::ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        fake_pad::reset();
        gamepad::setPadBackend(&fake_pad::backend());
        gamepad::resetBindings();
    }
    void TearDown() override {
        gamepad::setPadBackend(nullptr);
        gamepad::resetBindings();
        ArenaTest::TearDown();
    }

    // A screen with the gladiator placed at the origin facing +z, in a 150 x 150 arena, and the
    // play seams recorded.
    void place() {
        if (!screen) open();
        ArenaScreen& s = *screen;
        s.world.clock = wallClock;
        s.spawnPlaced = true;
        s.playerX = s.playerZ = s.playerYaw = 0;
        s.mapMinX = s.mapMinZ = -75;
        s.mapMaxX = s.mapMaxZ = 75;
        s.glfwKeyDown = [this](int key) { return windowKeys.count(key) > 0; };
        s.requestAsset = [this](const std::string& full, std::string& out) {
            // Paths arrive under the public root; the tests name them from "assets/" on.
            const size_t at = full.find("assets/");
            const std::string path = at == std::string::npos ? full : full.substr(at);
            assetsAsked.push_back(path);
            out = "/local/" + path;
            auto it = assetStatus.find(path);
            return it == assetStatus.end() ? 0 : it->second;
        };
        s.sound.play = [this](const std::string& f, float v) { sounds.push_back({"play " + f, v}); };
        s.sound.playMusic = [this](const std::string& f, float v) { sounds.push_back({"music " + f, v}); };
        s.sound.setMuted = [this](bool m) { sounds.push_back({m ? "muted" : "unmuted", 0}); };
        s.postJson = [this](const std::string& url, const std::string& body) {
            switchPosts.push_back({url, body});
            switchReplies.emplace_back();
            return switchReplies.back().get_future();
        };
    }

    // One UI frame with keys held (GLFW codes as the UI library 1.86 knows them) around the
    // local player update.
    void step(float dt, std::initializer_list<int> keys = {}) {
        ImGuiIO& io = ImGui::GetIO();
        for (bool& k : io.KeysDown) k = false;
        for (int k : keys) io.KeysDown[k] = true;
        io.DeltaTime = dt;
        now += dt;
        gamepad::poll();
        ImGui::NewFrame();
        screen->updateLocalPlayer(dt);
        ImGui::EndFrame();
    }
    void steps(int n, float dt, std::initializer_list<int> keys = {}) {
        for (int i = 0; i < n; ++i) step(dt, keys);
    }

    // Messages of type t the fake arena has received, once count of them have arrived.
    std::vector<Json> waitFor(const std::string& t, size_t count) {
        fakes::FakeArena::waitUntil([&] { return receivedOfType(t).size() >= count; });
        return receivedOfType(t);
    }
    size_t sent(const std::string& t) {
        // Give anything in flight a moment, then count.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return receivedOfType(t).size();
    }

    // Weapons in the given slots, inventory id 100 + slot, named "Waffe <slot>".
    void giveWeapons(std::initializer_list<int> slots) {
        screen->weapons.clear();
        for (int slot : slots) {
            ArenaWeapon w;
            w.slot = slot;
            w.inventoryId = 100 + slot;
            w.name = "Waffe " + std::to_string(slot);
            screen->weapons.push_back(w);
        }
    }
    // The inventory ids of the weapon switches posted so far.
    std::vector<int64_t> switchedTo() const {
        std::vector<int64_t> ids;
        for (const auto& [url, body] : switchPosts) ids.push_back(Json::parse(body).value("inventory_id", int64_t(0)));
        return ids;
    }
    // Answers the oldest unanswered switch post.
    void answerSwitch(long status, const std::string& body) {
        HttpResponse r;
        r.status = status;
        r.body = body;
        switchReplies.at(answered++).set_value(r);
    }

    // Calls waiting in the screen's request queue whose URL holds path and, for a POST, whose
    // body names the action (any action when empty); their bodies, parsed (null for a GET).
    std::vector<Json> queued(const std::string& path, const std::string& action = {}) const {
        std::vector<Json> out;
        for (const PendingRequest& r : screen->requestQueue) {
            if (r.url.find(path) == std::string::npos) continue;
            const Json body = r.body.empty() ? Json() : Json::parse(r.body);
            if (action.empty() || (body.is_object() && body.value("action", "") == action)) out.push_back(body);
        }
        return out;
    }

    std::set<int> windowKeys;
    std::vector<std::pair<std::string, std::string>> switchPosts;
    std::deque<std::promise<HttpResponse>> switchReplies;
    size_t answered = 0;
    std::map<std::string, int> assetStatus;
    std::vector<std::string> assetsAsked;
    std::vector<std::pair<std::string, float>> sounds;
};

} // namespace playtest
