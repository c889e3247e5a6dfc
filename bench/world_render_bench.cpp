// Recording one arena world frame (100 enemies, 20 remote players, 200 decor models, 500
// fragments and rain) on the CPU, without rasterising, against an empty Dear ImGui frame in the
// same run. Goal: at most 4 ms per world frame on the development machine.
#include "app/http.h"
#include "bench/headless_ui.h"
#include "app/app_context.h"
#include "arena/session/arena_screen.h"
#include "arena/world/weapon_models.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <memory>
#include <random>

namespace {

// A ready rig with a hand bone and, when duration > 0, one clip.
std::shared_ptr<gfx::Model> rig(const std::string& path, float duration) {
    // Four joints: both the head (2) and the hand (3) hang from the spine (1), so the hand is not
    // a child of the head. Each parent has a lower index than its child, which lets nodeOrder
    // simply count up and still visit parents first.
    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.boundsMin = glm::vec3(-0.4f, 0, -0.4f);
    cpu.boundsMax = glm::vec3(0.4f, 1.8f, 0.4f);
    const char* names[] = {"Hips", "Spine", "mixamorig:Head", "mixamorig:RightHand"};
    for (int i = 0; i < 4; ++i) {
        gfx::Node n;
        n.parent = i == 0 ? -1 : i == 3 ? 1 : i - 1;
        n.translation = glm::vec3(0, i ? 0.5f : 0.9f, 0);
        cpu.nodes.push_back(n);
        cpu.nodeNames.push_back(names[i]);
        cpu.nodeOrder.push_back(i);
    }
    if (duration > 0) {
        for (int node = 0; node < 4; ++node) {
            gfx::AnimChannel ch;
            ch.node = node;
            ch.path = 1;
            ch.components = 4;
            // Three keys of four values each, so values must hold 12 floats. For a duration of 1.2
            // the keys stand at 0, 0.6 and 1.2; the last equals the first, so the loop closes
            // without a jump.
            ch.times = {0, duration * 0.5f, duration};
            ch.values = {0, 0, 0, 1, 0, 0.2f, 0, 0.98f, 0, 0, 0, 1};
            cpu.channels.push_back(ch);
        }
        cpu.duration = duration;
    }
    auto model = gfx::Model::fromCpu(path, std::move(cpu));
    gfx::Model::put(path, model);
    return model;
}

struct World {
    std::unique_ptr<AppContext> app;
    std::unique_ptr<ArenaScreen> screen;
    gfx::SceneRecording recording;
};

// Builds the scene on the first call and returns the same one afterwards, since the benchmark
// function can be run several times. It lives on the heap and is not freed, so the address of its
// recording, which the scene keeps, stays valid.
World& world() {
    static World* w = [] {
        auto* out = new World;
        Http::globalInit();
        Config c;
        // Nothing answers here: the screen's own requests fail at once and change nothing drawn.
        c.api_base = "http://127.0.0.1:9/";
        c.web_base = "http://127.0.0.1:9/";
        c.arena_ws_url = "ws://127.0.0.1:9/arena";
        out->app = std::make_unique<AppContext>(std::move(c));
        out->app->session.userId = 1;
        out->screen = std::make_unique<ArenaScreen>(*out->app);
        ArenaScreen& s = *out->screen;
        auto body = rig("bench/body.glb", 0);
        auto clip = rig("bench/clip.glb", 1.2f);
        // Files named with "_idle" get the rig without a clip, all others the 1.2 second one. The
        // lambda holds both models by shared pointer, so they outlive this setup.
        s.modelLoader = [body, clip](const std::string& file) { return file.find("_idle") != std::string::npos ? body : clip; };
        rig("bench/box.glb", 0);
        for (const std::string& w : kEnemyWeaponTable) rig(resolveWeaponModel(w), 0);
        rig(resolveWeaponModel("Gladius"), 0);

        // The fixed seed gives the same layout on every run, so timings can be compared. All loops
        // below draw from this one generator: an added or moved pos call shifts everything placed
        // after it.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> pos(-40, 40), unit(0, 1);
        for (int i = 0; i < 200; ++i) {
            ArenaDecor d;
            d.modelPath = "bench/box.glb";
            d.posX = pos(rng);
            d.posZ = pos(rng);
            s.decor.push_back(d);
        }
        for (int i = 1; i <= 100; ++i) {
            ArenaEnemy e;
            e.id = i;
            e.modelPath = "assets/models/bandit";
            // Every third enemy attacks: 33 attack and 67 walk.
            e.anim = i % 3 ? "walk" : "attack";
            // One draw sets both the real and the drawn position, so they start with no gap
            // between them.
            e.x = e.drawX = pos(rng);
            e.z = e.drawZ = pos(rng);
            e.hp = e.maxHp = 50;
            e.redTint = i % 10 == 0;
            s.world.enemies[i] = e;
        }
        for (int i = 0; i < 20; ++i) {
            RemotePlayer p;
            // Ids 100 to 119 stay clear of the session's own user id, 1.
            p.id = 100 + i;
            p.hasPosition = true;
            p.x = p.drawX = pos(rng);
            p.z = p.drawZ = pos(rng);
            p.moving = i % 2;
            p.anim = i % 4 ? "walk" : "attack";
            p.weaponModel = resolveWeaponModel("Gladius");
            p.weaponName = "Gladius";
            p.dust = i % 3 ? "" : "fire";
            p.hp = p.maxHp = 100;
            s.world.players[p.id] = p;
        }
        for (int i = 0; i < 500; ++i) {
            Particle p;
            p.kind = 1 + i % 3;
            p.x = pos(rng);
            p.z = pos(rng);
            p.y = 2 * unit(rng);
            p.size = 0.3f;
            p.length = 0.5f;
            s.particles.push_back(p);
        }
        s.weatherEffect = "rain";
        s.playerPlaced = true;
        // The eye looks down at the origin from 40 up and 28 back. The projection spans 64 by 36
        // units, the 16:9 shape of the 1920 by 1080 rectangle, or 30 pixels per unit. Positions
        // reach 40 units out, so some objects stand outside the picture.
        const glm::mat4 view = glm::lookAt(glm::vec3(0, 40, 28), glm::vec3(0), glm::vec3(0, 1, 0));
        const glm::mat4 proj = glm::ortho(-32.0f, 32.0f, -18.0f, 18.0f, 1.0f, 300.0f);
        std::memcpy(s.viewMatrix.data(), glm::value_ptr(view), sizeof(float) * 16);
        std::memcpy(s.projMatrix.data(), glm::value_ptr(proj), sizeof(float) * 16);
        s.viewRectMin = {0, 0};
        s.viewRectMax = {1920, 1080};
        // Recorded and handed to the scene's own bookkeeping, but never rasterised.
        out->recording.passThrough = true;
        s.scene.setRecording(&out->recording);
        return out;
    }();
    return *w;
}

// Runs one whole ImGui frame with body inside a window that fills the display. Both benchmarks go
// through it, so the difference between their times is the cost of the world. headlessUi has to
// come first.
template <class Body> void uiFrame(Body&& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##arena-scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
}

void BM_EmptyImGuiFrame(benchmark::State& state) {
    headlessUi();
    for (auto _ : state) uiFrame([] {});
}
BENCHMARK(BM_EmptyImGuiFrame)->Unit(benchmark::kMicrosecond);

void BM_WorldFrame(benchmark::State& state) {
    headlessUi();
    // Fetched before the timed loop, so building the scene is not measured.
    World& w = world();
    for (auto _ : state) {
        // Without this the calls of all iterations would pile up; cleared each time, the counter
        // below reports those of the last frame alone.
        w.recording.calls.clear();
        uiFrame([&] { w.screen->drawWorld(ImGui::GetWindowDrawList(), ImGui::GetIO().DisplaySize); });
    }
    state.counters["scene_calls"] = double(w.recording.calls.size());
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
