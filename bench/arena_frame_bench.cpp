// One arena frame (ArenaScreen::draw) on the CPU, up to the recorded draw lists, against an empty
// Dear ImGui frame in the same run. The world is generated: 100 enemies, 20 other players, 40
// crates and 300 decor entries (capsule models and walk-masked pictures) around a gladiator that
// walks a circle. No window and no rasteriser: the draw data is built and dropped.
// Goal: 4 ms or less per frame.
#include "arena/play/walkability.h"
#include "bench/bench_arena.h"
#include "bench/headless_ui.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

struct Arena : bench::BenchArena {
    Arena() : BenchArena(R"({"arena_name":"Bank"})") { generate(); }

    void generate() {
        ArenaScreen& s = *screen;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> pos(-65, 65);
        for (int i = 1; i <= 100; ++i) {
            ArenaEnemy e;
            e.id = i;
            e.x = e.drawX = pos(rng);
            e.z = e.drawZ = pos(rng);
            e.hp = e.maxHp = 40;
            s.world.enemies[i] = e;
        }
        for (int i = 0; i < 20; ++i) {
            RemotePlayer p;
            p.id = 100 + i;
            p.x = p.drawX = pos(rng);
            p.z = p.drawZ = pos(rng);
            p.hasPosition = true;
            s.world.players[p.id] = p;
        }
        for (int i = 0; i < 40; ++i) s.world.crates[500 + i] = ArenaCrate{500 + i, pos(rng), pos(rng), 3, 3};
        for (int i = 0; i < 300; ++i) {
            ArenaDecor d;
            d.posX = pos(rng);
            d.posZ = pos(rng);
            d.rotation = float(i) * 0.37f;
            d.scale = 1.0f + float(i % 3);
            if (i % 4 == 3) {
                d.isImage = d.blocksWalk = true;
                d.maskWidth = d.maskHeight = 128;
                d.mask.assign(128 * 128, 0);
                for (int r = 60; r < 68; ++r)
                    for (int c = 0; c < 128; ++c) d.mask[size_t(r) * 128 + size_t(c)] = 1;
            } else {
                d.modelPath = i % 2 ? "assets/models/steinwand.glb" : "assets/models/baum.glb";
            }
            s.decor.push_back(d);
        }
        // The models count as loaded: their capsules are built as the level's would be.
        s.obstacles.resize(s.decor.size());
        s.obstacleCells.assign(s.decor.size(), 2);
        for (size_t i = 0; i < s.decor.size(); ++i)
            if (!s.decor[i].isImage) {
                s.obstacles[i] = capsuleFor(s.decor[i], s.decor[i].modelPath, -5, 5, -0.3f, 0.3f);
                s.obstacleCells[i] = 1;
            }
        s.walkBlock.width = s.walkBlock.height = 256;
        s.walkBlock.mask.assign(256 * 256, 0);
        s.spawnPlaced = true;
        s.levelReady = true;
        s.mapMinX = s.mapMinZ = -75;
        s.mapMaxX = s.mapMaxZ = 75;
        s.requestAsset = [](const std::string&, std::string& out) { return out.clear(), 2; };
        s.glfwKeyDown = [](int) { return false; };
    }
};

void emptyFrame(benchmark::State& state) {
    headlessUi();
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    ImGui::DestroyContext();
}

void arenaFrame(benchmark::State& state) {
    headlessUi();
    Arena arena;
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[GLFW_KEY_W] = io.KeysDown[GLFW_KEY_A] = true; // a walking, turning gladiator
    for (auto _ : state) {
        arena.now += 1.0 / 60.0;
        ImGui::NewFrame();
        arena.screen->draw(1.0f / 60.0f);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    arena.screen.reset();
    ImGui::DestroyContext();
}

// Keeps the two times so the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.cpu_accumulated_time / double(r.iterations) * 1e9;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times; // nanoseconds
};

} // namespace

int main(int argc, char** argv) {
    Http::globalInit();
    benchmark::RegisterBenchmark("empty_imgui_frame", emptyFrame);
    benchmark::RegisterBenchmark("arena_frame", arenaFrame)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double empty = reporter.times["empty_imgui_frame"], arena = reporter.times["arena_frame"];
    if (empty > 0 && arena > 0)
        std::printf("arena frame: %.3f ms CPU (goal <= 4 ms), %.0fx an empty Dear ImGui frame (%.4f ms)\n", arena / 1e6,
                    arena / empty, empty / 1e6);
    std::fflush(stdout);
    benchmark::Shutdown();
    // Requests still running end now, before the workers are joined.
    bench::endRequestsAndWorkers();
    return 0;
}
