// Whole frames of the development server's practice arena against whole frames of the login screen,
// in the same window (1600×900, the default preset) and the same run, on OpenGL and on Vulkan:
// rasterising included, on whatever driver the display has (Mesa's software drivers under Xvfb).
// Goals: an arena frame at most 2× the login screen's, and Vulkan's arena frame no slower than
// OpenGL's. Run on a display (scripts/bench.sh gives it a virtual one).
//   vrl_arena_raster_bench [--frames=N] [--renderer=opengl|vulkan|both] [--graphics=<preset>]
//                          [--upscaler=off|auto|<mode>] [--whole-ground]
// Another preset (or "performance" for the performance mode) shows what multisampling and the
// shadow map cost of a frame. Both renderers draw the same work: the upscaler setting is "off"
// unless --upscaler names another, since any other mode turns the Vulkan path's multisampling off
// while OpenGL keeps the preset's. --whole-ground draws the ground in one piece, with the shadow
// map's taps everywhere, to show what leaving them out where no shadow reaches saves.
#include "app/tasks.h"
#include "arena/session/arena_screen.h"
#include "gfx/scene.h"
#include "platform/heap.h"
#include "tests/arena/local_arena_window.h"
#include "tests/fakes/landing_pictures.h"
#include "vk/vkr.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Timing {
    bool ok = false;
    double loginMs = 0; // median frame time
    double arenaMs = 0;
    double loginCpuMs = 0; // whole-process CPU time a frame (every rasteriser thread), steadier on a busy machine
    double arenaCpuMs = 0;
    size_t enemies = 0;
    int samples = 0; // multisampling the frames were drawn with
    float playerX = 0, playerZ = 0; // where the frames were drawn from
};

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Timing measure(bool vulkan, int frames, const std::string& graphics, const std::string& upscaler) {
    Timing out;
    arenatest::LocalArenaWindow run;
    const bool started = run.start(
        [](fakes::FakeWeb& web) {
            devserver::installLoaderData(web, "api/");
            devserver::installArenaData(web, "api/");
            devserver::installArenaHudData(web, "api/");
        },
        [&](Config& c) {
            c.vulkan = vulkan;
            c.window_width = 1600;
            c.window_height = 900;
            c.dlss = upscaler;
            if (graphics == "performance") c.performance_mode = true;
            else if (!graphics.empty()) c.graphics = graphics;
        },
        // The pictures the development server serves to both screens: the login screen's
        // backgrounds, the arena's floor, level pictures, models and item pictures.
        [](const std::string& folder) {
            fakes::writeLandingPictures(folder);
            devserver::writeScreenPictures(folder);
            devserver::writeArenaLevelPictures(folder);
            devserver::writeArenaModels(folder, VRL_MODELS_DIR);
            devserver::writeArenaItemPictures(folder);
        });
    if (!started) return out;
    App& app = *run.app;
    enum class Phase { LoginWarm, Login, Entering, ArenaWarm, Arena } phase = Phase::LoginWarm;
    std::vector<double> login, arena;
    int count = 0;
    double last = 0, enteredAt = 0, cpuStart = 0;
    app.afterDraw = [&](App& a) {
        const double now = glfwGetTime();
        const double ms = (now - last) * 1000.0;
        last = now;
        ++count;
        switch (phase) {
        case Phase::LoginWarm:
            if (count >= 30) phase = Phase::Login, count = 0, cpuStart = cpuMs();
            break;
        case Phase::Login:
            login.push_back(ms);
            if (count >= frames) {
                out.loginCpuMs = (cpuMs() - cpuStart) / frames;
                arenatest::LocalArenaWindow::enterAsGladius(a);
                enteredAt = now;
                phase = Phase::Entering;
            }
            break;
        case Phase::Entering:
            // Joined, enemies in the world, a few seconds for their models to load, and no load still
            // running, so that every run draws the same models.
            if (a.screen == 3 && a.arenaScreen && a.arenaScreen->joined && !a.arenaScreen->world.enemies.empty() &&
                now - enteredAt > 4.0 && tasks::pending() == 0) {
                phase = Phase::ArenaWarm, count = 0;
                // The spawn point is random and some views cost twice what others do: every run
                // stands at the same edge spot, so that runs compare.
                a.arenaScreen->playerX = -36.0f;
                a.arenaScreen->playerZ = 0.0f;
            }
            break;
        case Phase::ArenaWarm:
            // Vulkan makes a pipeline per shader branch on first use, in the background.
            if (count >= 30 && (!vkr::active() || gfx::vks::branchBuildsRunning() == 0)) phase = Phase::Arena, count = 0, cpuStart = cpuMs();
            break;
        case Phase::Arena:
            arena.push_back(ms);
            if (count >= frames) {
                out.arenaCpuMs = (cpuMs() - cpuStart) / frames;
                out.enemies = a.arenaScreen ? a.arenaScreen->world.enemies.size() : 0;
                out.samples = vkr::active() ? int(vkr::msaaSamples()) : std::max(a.config.msaaSamples(), 1);
                if (a.arenaScreen) out.playerX = a.arenaScreen->playerX, out.playerZ = a.arenaScreen->playerZ;
                out.ok = true;
                glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            }
            break;
        }
        if (phase != Phase::Arena && enteredAt > 0 && now - enteredAt > 120) glfwSetWindowShouldClose(a.window, GLFW_TRUE);
    };
    app.run();
    out.loginMs = median(login);
    out.arenaMs = median(arena);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // As the client does, so that the frames measured are the client's.
    platform::useOneHeap();
    int frames = 60;
    bool gl = true, vk = true;
    std::string graphics;
    std::string upscaler = "off";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) frames = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--renderer=opengl") == 0) vk = false;
        else if (std::strcmp(argv[i], "--renderer=vulkan") == 0) gl = false;
        else if (std::strncmp(argv[i], "--graphics=", 11) == 0) graphics = argv[i] + 11;
        else if (std::strncmp(argv[i], "--upscaler=", 11) == 0) upscaler = argv[i] + 11;
        else if (std::strcmp(argv[i], "--whole-ground") == 0) gfx::setGroundSplit(false);
        else if (std::strcmp(argv[i], "--renderer=both") != 0) {
            std::fprintf(stderr, "usage: vrl_arena_raster_bench [--frames=60] [--renderer=opengl|vulkan|both] "
                                 "[--graphics=<preset>|performance] [--upscaler=off|auto|<mode>] [--whole-ground]\n");
            return 2;
        }
    }
    if (!arenatest::haveDisplay()) {
        std::fprintf(stderr, "no display (run under a display or scripts/bench.sh)\n");
        return 1;
    }
    Timing t[2];
    const char* names[2] = {"OpenGL", "Vulkan"};
    for (int r = 0; r < 2; ++r) {
        if ((r == 0 && !gl) || (r == 1 && !vk)) continue;
        t[r] = measure(r == 1, frames, graphics, upscaler);
        if (!t[r].ok) {
            std::printf("%s: the arena was not reached\n", names[r]);
            continue;
        }
        std::printf("%s, 1600x900, %s, MSAA x%d, median of %d frames: login screen %.1f ms, practice arena (%zu enemies) %.1f ms, "
                    "ratio %.2f× (goal ≤ 2×); CPU time a frame: login %.1f ms, arena %.1f ms, ratio %.2f×; player at (%.0f, %.0f)\n",
                    names[r], graphics.empty() ? "default preset" : graphics.c_str(), t[r].samples, frames, t[r].loginMs, t[r].enemies, t[r].arenaMs, t[r].arenaMs / t[r].loginMs,
                    t[r].loginCpuMs, t[r].arenaCpuMs, t[r].arenaCpuMs / std::max(t[r].loginCpuMs, 1e-9),
                    double(t[r].playerX), double(t[r].playerZ));
    }
    if (t[0].ok && t[1].ok)
        std::printf("practice arena frame, Vulkan against OpenGL: %.2f× (goal ≤ 1.0×)\n", t[1].arenaMs / t[0].arenaMs);
    // Model loads and texture decodes ran on the task workers; they end before the program does.
    tasks::shutdown();
    return 0;
}
