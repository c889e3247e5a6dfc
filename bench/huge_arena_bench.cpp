// The largest arena a server can send, in the client's own window (1280×720) on whatever driver the
// display has (Mesa's software rasteriser under Xvfb): a level of the level limit's 32 MiB made of
// the smallest blocking picture entries, or the editor with a saved arena of as many placed objects
// as such a reply carries. Measures the time from entering to the first frame that shows the
// joined arena (or the editor's loaded stage), frames per second over the seconds after it, the
// peak resident memory, and the time from SIGTERM to the end of the program's loop and to the end
// of everything. Goals: at least a frame a second, under 1.5 GB, an end within a few seconds.
//   vrl_huge_arena_bench [--editor] [--bytes=N] [--seconds=N] [--spread] [--missing]
// --bytes sizes the level or the saved arena (default 32 MiB for the level, 8.4 MB for the editor);
// --spread gives every entry a place of its own across the floor instead of all at the centre;
// --missing names a model the public folder does not hold (editor). Run one case per process: the
// peak memory is the process's.
#include "app/tasks.h"
#include "app/tasks_exit.h"
#include "arena/session/arena_screen.h"
#include "pages/editor/editor_page.h"
#include "platform/heap.h"
#include "screens/main_frame.h"
#include "tests/arena/local_arena_window.h"
#include "tests/fakes/landing_pictures.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Peak resident memory of this process so far, in MB.
double peakRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void onStop(int) { requestClose(); }

// Entries of one kind, joined into a JSON array that stays within bytes.
std::string entries(size_t bytes, bool spread, const std::function<std::string(size_t, float, float)>& entry,
                    size_t& count) {
    std::string out = "[";
    count = 0;
    for (;;) {
        const float x = spread ? float(count % 300) * 0.5f - 74.75f : 0.0f;
        const float z = spread ? float(count / 300 % 300) * 0.5f - 74.75f : 0.0f;
        const std::string e = (count ? "," : "") + entry(count, x, z);
        if (out.size() + e.size() + 2 > bytes) break;
        out += e;
        ++count;
    }
    return out + "]";
}

std::string number(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
}

struct Result {
    size_t count = 0;
    double firstFrameS = -1;
    int frames = 0;
    double measuredS = 0;
    double slowestFrameS = 0;
    double stopToLoopEndS = -1, stopToEndS = -1;
};

Result run(bool editor, size_t bytes, double measureSeconds, bool spread, bool missing) {
    Result r;
    arenatest::LocalArenaWindow window;
    std::string body;
    if (editor) {
        const std::string file = missing ? "Fehlt.glb" : "Fass.glb";
        body = R"({"success":true,"arena":{"arena_name":"Riesig","objects_data":)" +
               entries(bytes, spread, [&](size_t, float x, float z) {
                   return spread ? R"({"file":")" + file + R"(","x":)" + number(x) + R"(,"z":)" + number(z) + "}"
                                 : R"({"file":")" + file + R"("})";
               }, r.count) + "}}";
    } else {
        body = R"({"arena_name":"Riesig","trees":)" + entries(bytes - 40, spread, [&](size_t, float x, float z) {
                   return spread ? R"({"model_path":"/assets/images/arena/zaun.png","blocks_walk":1,"pos_x":)" + number(x) +
                                       R"(,"pos_z":)" + number(z) + "}"
                                 : std::string(R"({"model_path":"/assets/images/arena/zaun.png","blocks_walk":1})");
               }, r.count) + "}";
    }
    const bool started = window.start(
        [&](fakes::FakeWeb& web) {
            arenatest::installDevServerArena(web, false);
            devserver::installHubData(web, "api/");
            devserver::installEditorData(web, "api/");
            if (editor) web.on("GET", "api/editor_handler.php", fakes::Reply{200, body});
            else web.on("GET", "api/get_level.php?league=1", fakes::Reply{200, body});
        },
        [](Config& c) {
            c.window_width = 1280;
            c.window_height = 720;
        },
        [](const std::string& folder) {
            devserver::writeScreenPictures(folder);
            devserver::writeArenaLevelPictures(folder);
            devserver::writeArenaModels(folder, VRL_MODELS_DIR);
            devserver::writeEditorAssets(folder, VRL_MODELS_DIR);
        });
    if (!started) return r;
    body = {};
    App& app = *window.app;
    std::signal(SIGTERM, onStop);
    int frame = 0;
    Clock::time_point enteredAt{}, shownAt{}, lastAt{}, stopAt{};
    bool shown = false, stopped = false;
    app.afterDraw = [&](App& a) {
        const Clock::time_point now = Clock::now();
        ++frame;
        if (frame == 1) {
            if (editor) {
                a.session.loggedIn = true;
                a.session.username = "gladius";
                a.session.userId = 1;
                a.setScreen(1);
            } else {
                arenatest::LocalArenaWindow::enterAsGladius(a);
            }
            enteredAt = now;
            return;
        }
        if (editor && frame == 3 && a.mainFrame) a.mainFrame->openPage("page=editor");
        if (!shown) {
            const bool ready = editor ? a.screen == 1 && a.mainFrame && a.mainFrame->editorPage->loaded
                                      : a.screen == 3 && a.arenaScreen && a.arenaScreen->levelReady && a.arenaScreen->joined;
            if (ready) {
                shown = true;
                shownAt = lastAt = now;
                r.firstFrameS = seconds(enteredAt, now);
            } else if (seconds(enteredAt, now) > 300) {
                stopAt = now, stopped = true;
                std::raise(SIGTERM);
            }
            return;
        }
        if (stopped) return;
        r.slowestFrameS = std::max(r.slowestFrameS, seconds(lastAt, now));
        lastAt = now;
        ++r.frames;
        if (seconds(shownAt, now) >= measureSeconds) {
            r.measuredS = seconds(shownAt, now);
            stopAt = Clock::now(), stopped = true;
            std::raise(SIGTERM);
        }
    };
    app.run();
    r.stopToLoopEndS = seconds(stopAt, Clock::now());
    app.shutdown();
    window.app.reset();
    tasks::shutdownWithin(tasks::kExitWait);
    r.stopToEndS = seconds(stopAt, Clock::now());
    return r;
}

} // namespace

int main(int argc, char** argv) {
    platform::useOneHeap();
    bool editor = false, spread = false, missing = false;
    size_t bytes = 0;
    double measure = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--editor") == 0) editor = true;
        else if (std::strcmp(argv[i], "--spread") == 0) spread = true;
        else if (std::strcmp(argv[i], "--missing") == 0) missing = true;
        else if (std::strncmp(argv[i], "--bytes=", 8) == 0) bytes = size_t(std::atoll(argv[i] + 8));
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0) measure = std::max(1.0, std::atof(argv[i] + 10));
        else {
            std::fprintf(stderr, "usage: vrl_huge_arena_bench [--editor] [--bytes=N] [--seconds=N] [--spread] [--missing]\n");
            return 2;
        }
    }
    if (bytes == 0) bytes = editor ? 8400000 : size_t(32) * 1024 * 1024;
    if (!arenatest::haveDisplay()) {
        std::fprintf(stderr, "no display (run under a display or scripts/bench.sh)\n");
        return 1;
    }
    const Result r = run(editor, bytes, measure, spread, missing);
    std::printf("%s of %zu bytes, %zu %s%s%s\n", editor ? "editor's saved arena" : "level", bytes, r.count,
                editor ? "placed objects" : "blocking pictures", spread ? ", spread over the floor" : ", all at the centre",
                missing ? ", naming a missing model" : "");
    if (r.firstFrameS < 0) std::printf("  not shown within 300 s\n");
    else
        std::printf("  shown after %.1f s; %d frames in %.1f s: %.1f frames/s (goal >= 1), slowest frame %.2f s\n",
                    r.firstFrameS, r.frames, r.measuredS, r.measuredS > 0 ? r.frames / r.measuredS : 0.0,
                    r.slowestFrameS);
    std::printf("  peak resident memory %.0f MB (goal < 1536 MB)\n", peakRssMb());
    std::printf("  SIGTERM: loop ended after %.2f s, everything after %.2f s\n", r.stopToLoopEndS, r.stopToEndS);
    return r.firstFrameS >= 0 && r.frames >= r.measuredS && peakRssMb() < 1536 ? 0 : 3;
}
