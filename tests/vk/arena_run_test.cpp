// The practice arena of the development server drawn through Vulkan (--renderer=vulkan), and a
// stop asked as Ctrl+C asks it, from another thread at a moment of its own: wherever the main
// thread is then (also waiting on the driver for an image or a frame's fence), the run ends.
#include "arena/session/arena_screen.h"
#include "tests/fakes/dev_arena_entry.h"
#include "tests/fakes/dev_site_run.h"
#include "tests/vk/vk_window.h"
#include "vk/vkr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

void onStop(int) { requestClose(); }

} // namespace

TEST(VulkanArenaRun, TheArenaIsDrawnAndCtrlCEndsTheRun) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fakes::DevSiteRun run;
    run.vulkan = true;
    ASSERT_TRUE(run.start());
    fakes::ArenaEntry entry;
    bool vulkan = false;
    int arenaFrames = 0;
    double lastStep = 0;
    vktest::Frame shot;
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> signalled{false};
    Clock::time_point signalledAt{};
    std::thread stopper;
    const auto previous = std::signal(SIGINT, onStop);
    fakes::runUntil(
        *run.app,
        [&](App& a, double t) {
            lastStep = t;
            vulkan = a.usingVulkan;
            ArenaScreen* s = entry(a, t);
            if (!s) return false;
            ++arenaFrames;
            if (arenaFrames == 6) {
                vkr::setCaptureCallback([&](const unsigned char* px, int w, int h, bool bgra, double) {
                    if (!shot.pixels.empty()) return;
                    shot = {w, h, bgra, std::vector<unsigned char>(px, px + size_t(w) * size_t(h) * 4)};
                });
                vkr::requestCapture(true);
            }
            // The signal comes from another thread a few milliseconds on, inside the next frame.
            if (arenaFrames == 12 && !stopper.joinable())
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(7));
                    signalledAt = Clock::now();
                    signalled = true;
                    kill(getpid(), SIGINT);
                });
            return false; // only the stop ends the run
        },
        600);
    run.app->shutdown(); // the teardown is part of ending: it waits on the driver too
    const Clock::time_point ended = Clock::now();
    if (stopper.joinable()) stopper.join();
    std::signal(SIGINT, previous);

    ASSERT_TRUE(vulkan);
    ASSERT_GE(arenaFrames, 12);
    ASSERT_TRUE(signalled);
    EXPECT_LT(lastStep, 600.0) << "the run ended by the stop, not by the test's limit";
    std::printf("ended %.3f s after the signal, %d arena frames\n",
                std::chrono::duration<double>(ended - signalledAt).count(), arenaFrames);

    // The arena itself was drawn: floor, models and HUD, not one flat colour.
    ASSERT_FALSE(shot.pixels.empty());
    std::set<std::array<int, 3>> colours;
    for (int y = 0; y < shot.height; y += 7)
        for (int x = 0; x < shot.width; x += 7) colours.insert(shot.rgb(x, y));
    EXPECT_GT(colours.size(), 200u);
    vktest::savePng(shot, vktest::outputPath("vulkan_arena.png"));
}
