/*
 * Tests the hardware monitor at three levels: parsers fed with literal text, single samples taken
 * from a copied tree of system files, and the background monitor with its start, stop and snapshot
 * calls. A figure that could not be measured is -1 in a snapshot, never 0, because 0 can be a real
 * reading. CPU load needs two readings, so sampleSystem works on counters that its caller keeps
 * between calls. The root folder and the graphics details are state of the whole process: tests
 * set the root before start and return it to "/" at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <chrono>
#include <thread>
#include <tuple>

#include "app/hwmon.h"
#include "app/hwmon_nvml.h"
#include "app/hwmon_proc.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/wait_limit.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;


// The environment variable names the source tree. Without it the folder comes from __FILE__, the
// path the compiler was given, which works only where that path still leads to the sources.
fs::path fixtureDir() {
    const char* src = std::getenv("VRL_TEST_SOURCE_DIR");
    fs::path base = src ? fs::path(src) / "tests/app" : fs::path(__FILE__).parent_path();
    return base / "fixtures/hwmon";
}

// A copy of the fixture system files in a temporary root, so a test may change them.
class HwmonRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy goes into a folder that already exists, and the recursion brings along
        // subfolders such as proc and etc.
        fs::copy(fixtureDir(), root_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(fs::exists(root_ / "proc/stat"));
    }
    TempFolder root_;
};

// Expects that nothing at all was measured, as with an empty root or before the monitor's first
// sample.
void expectUnknown(const hwmon::Snapshot& s) {
    EXPECT_EQ(s.cpuPercent, -1.0f);
    EXPECT_EQ(s.ramUsedGiB, -1.0);
    EXPECT_EQ(s.gpuPercent, -1.0f);
    EXPECT_EQ(s.gpuTempC, -1.0f);
    EXPECT_EQ(s.vramUsedGiB, -1.0);
    EXPECT_EQ(s.vramTotalGiB, -1.0);
}

TEST(HwmonParse, CpuInfo) {
    struct Case {
        const char* text;
        const char* name;
        // Cores are counted as distinct pairs of physical id and core id: both core lines in the
        // first text say 0, but under packages 0 and 1, which makes 2. Without such ids the "cpu
        // cores" value is used, and 0 means unknown.
        int cores;
    } cases[] = {
        {"model name : A\nphysical id : 0\ncore id : 0\nphysical id : 1\ncore id : 0\n", "A", 2},
        {"model name\t: B\ncpu cores\t: 4\n", "B", 4},
        {"Processor\t: ARMv7 rev 4 (v7l)\nBogoMIPS : 38.40\n", "", 0},
        {"", "", 0},
        {"model name : \ncore id : x\n", "", 0},
    };
    for (const auto& c : cases) {
        hwmon::CpuInfo info = hwmon::parseCpuInfo(c.text);
        EXPECT_EQ(info.modelName, c.name) << c.text;
        EXPECT_EQ(info.physicalCores, c.cores) << c.text;
    }
}

TEST(HwmonParse, ProcStatAndLoad) {
    auto t = hwmon::parseProcStat("cpu  10 2 8 70 10 0 0 0 5 0\ncpu0 1 1 1 1\n");
    ASSERT_TRUE(t);
    // Idle time includes waiting for I/O: 70 + 10 = 80. The total is 10 + 2 + 8 + 70 + 10 = 100;
    // the 5 of guest time are left out, as adding them would count them twice.
    EXPECT_EQ(t->idle, 80u);
    EXPECT_EQ(t->total, 100u) << "guest time is part of user time already";
    // A missing summary line, too few fields or a field that is no number gives no result at all,
    // so a load is never worked out from half-read counters.
    for (const char* bad : {"", "cpu0 1 2 3 4\n", "cpu  1 2\n", "cpu  1 2 x 4\n", "intr 5\n"})
        EXPECT_FALSE(hwmon::parseProcStat(bad)) << bad;

    struct Case {
        // The values are idle, then total. From {100, 200} to {150, 400}, 50 of 200 units were
        // idle, so the load is 75 percent. If the total has not grown there is nothing to divide
        // by, and the result is -1.
        hwmon::CpuTimes before, after;
        float percent;
    } cases[] = {
        {{100, 200}, {150, 400}, 75.0f},
        {{100, 200}, {200, 300}, 0.0f},
        {{100, 200}, {100, 300}, 100.0f},
        {{100, 200}, {100, 200}, -1.0f}, // no time passed
        {{100, 200}, {50, 100}, -1.0f},  // counters went backwards
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(hwmon::cpuBusyPercent(c.before, c.after), c.percent);
}

TEST(HwmonParse, MemInfo) {
    struct Case {
        const char* text;
        // Values in kB become bytes. Where MemAvailable is missing, free, buffers and cached
        // memory are added instead: 100 + 20 + 300 = 420 kB. Text that is no number, or a negative
        // number, counts as unknown.
        int64_t total, available;
    } cases[] = {
        {"MemTotal: 2048 kB\nMemFree: 100 kB\nMemAvailable: 1024 kB\n", 2048 * 1024, 1024 * 1024},
        {"MemTotal: 2048 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 300 kB\n", 2048 * 1024, 420 * 1024},
        {"MemTotal: lots\nMemAvailable: -4 kB\n", -1, -1},
        {"", -1, -1},
    };
    for (const auto& c : cases) {
        hwmon::MemInfo m = hwmon::parseMemInfo(c.text);
        EXPECT_EQ(m.totalBytes, c.total) << c.text;
        EXPECT_EQ(m.availableBytes, c.available) << c.text;
    }
}

TEST(HwmonParse, OsRelease) {
    // PRETTY_NAME is preferred; otherwise NAME is used, followed by VERSION if there is one.
    // Single or double quotes around a value are removed and escaped quotes inside it are
    // resolved.
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" OS\"\n", "Say \"hi\" OS"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"NAME=Fedora\nVERSION=\"39 (Workstation)\"\n", "Fedora 39 (Workstation)"},
        {"NAME=Alpine\n", "Alpine"},
        {"# only a comment\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hwmon::parseOsRelease(c.text), c.name) << c.text;
}

TEST_F(HwmonRootTest, SystemInfoComesFromTheFilesUnderRoot) {
    hwmon::SystemInfo info;
    hwmon::querySystemInfo(info, root_.path());
    EXPECT_EQ(info.cpuName, "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz");
    EXPECT_EQ(info.physicalCores, 2);
    EXPECT_GT(info.logicalProcessors, 0);
    EXPECT_DOUBLE_EQ(info.ramTotalGiB, 16.0);
    // Despite the field's name, it holds the distribution's name from os-release here.
    EXPECT_EQ(info.windowsVersion, "Debian GNU/Linux 12 (bookworm)");

    // With the file in etc gone, the one in usr/lib is read. The same info object is filled again,
    // so the new name must replace the old one.
    fs::remove(root_ / "etc/os-release");
    testsupport::writeText(root_ / "usr/lib/os-release", "PRETTY_NAME=\"Fallback OS\"\n");
    hwmon::querySystemInfo(info, root_.path());
    EXPECT_EQ(info.windowsVersion, "Fallback OS");
}

TEST_F(HwmonRootTest, MissingFilesLeaveFieldsEmpty) {
    TempFolder empty;
    hwmon::SystemInfo info;
    hwmon::querySystemInfo(info, empty.path());
    EXPECT_EQ(info.cpuName, "");
    // In SystemInfo unknown numbers are 0, whereas a Snapshot uses -1.
    EXPECT_EQ(info.physicalCores, 0);
    EXPECT_EQ(info.ramTotalGiB, 0.0);
    EXPECT_EQ(info.windowsVersion, "");

    hwmon::CpuTimes previous;
    bool have = false;
    expectUnknown(hwmon::sampleSystem(empty.path(), previous, have));
    // A failed reading must not count as the first one, or the next sample would compare its
    // counters with values that were never read.
    EXPECT_FALSE(have);
}

TEST_F(HwmonRootTest, SampleMeasuresLoadBetweenReadingsAndMemoryInUse) {
    hwmon::CpuTimes previous;
    bool have = false;
    hwmon::Snapshot first = hwmon::sampleSystem(root_.path(), previous, have);
    EXPECT_TRUE(have);
    EXPECT_EQ(first.cpuPercent, -1.0f) << "one reading gives no load yet";
    EXPECT_DOUBLE_EQ(first.ramUsedGiB, 12.0);
    EXPECT_EQ(first.gpuPercent, -1.0f);
    EXPECT_EQ(first.gpuTempC, -1.0f);
    EXPECT_EQ(first.vramUsedGiB, -1.0);
    EXPECT_EQ(first.vramTotalGiB, -1.0);

    // 200 more jiffies, 50 of them idle or waiting.
    testsupport::writeText(root_ / "proc/stat", "cpu  200 0 100 830 70 0 0 0 0 0\n");
    // The new line adds up to 200 + 100 + 830 + 70 = 1200, of which 900 are idle. Measured against
    // the counters kept from the first call, 150 of 200 were busy, which gives 75 percent.
    hwmon::Snapshot second = hwmon::sampleSystem(root_.path(), previous, have);
    EXPECT_FLOAT_EQ(second.cpuPercent, 75.0f);
}

// Without NVML the graphics drivers' own figures give GPU load and video memory in use; the size
// of video memory is never taken from them.
TEST_F(HwmonRootTest, GpuFiguresComeFromTheDrmDrivers) {
    struct Card {
        const char* folder;
        const char* busy;  // nullptr: the driver has no such file
        const char* used;
        const char* total;
    };
    struct Case {
        const char* name;
        std::vector<Card> cards;
        float percent;
        double usedGiB;
    };
    // Two cards with loads of 70 and 55 would add up to 125, so the sum is held at 100. The memory
    // is that of the card using the most bytes, 3 GiB on card1, even though card0 has the higher
    // load. The connector folder card0-DP-1 holds readable numbers that must be ignored, because
    // it is no card.
    const Case cases[] = {
        {"no drivers", {}, -1.0f, -1.0},
        {"one card", {{"card0", "37\n", "1073741824\n", "8589934592\n"}}, 37.0f, 1.0},
        {"a card without figures and a connector", {{"card0", nullptr, nullptr, nullptr}, {"card0-DP-1", "90", "5", "9"}},
         -1.0f, -1.0},
        {"two cards: load summed and capped, memory of the busiest",
         {{"card0", "70", "536870912", "2147483648"}, {"card1", "55", "3221225472", "17179869184"}}, 100.0f, 3.0},
        {"unreadable values", {{"card0", "busy", "-5", "0"}}, -1.0f, -1.0},
        {"load only", {{"card1", "4", nullptr, nullptr}}, 4.0f, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the previous case would otherwise remain and give figures to cards that should
        // have none.
        fs::remove_all(root_ / "sys");
        for (const Card& card : c.cards) {
            const fs::path device = root_ / "sys/class/drm" / card.folder / "device";
            fs::create_directories(device);
            if (card.busy) testsupport::writeText(device / "gpu_busy_percent", card.busy);
            if (card.used) testsupport::writeText(device / "mem_info_vram_used", card.used);
            if (card.total) testsupport::writeText(device / "mem_info_vram_total", card.total);
        }
        hwmon::CpuTimes previous;
        bool have = false;
        const hwmon::Snapshot s = hwmon::sampleSystem(root_.path(), previous, have);
        EXPECT_FLOAT_EQ(s.gpuPercent, c.percent);
        EXPECT_DOUBLE_EQ(s.vramUsedGiB, c.usedGiB);
        EXPECT_EQ(s.vramTotalGiB, -1.0);
        EXPECT_EQ(s.gpuTempC, -1.0f) << "only NVML knows the temperature";
    }
}

// The monitor publishes the video memory size the renderer gave (the largest device-local heap
// with Vulkan); with OpenGL's 0 the size stays unknown, whatever the drivers report.
TEST_F(HwmonRootTest, PublishedVideoMemorySizeIsTheRenderersOnly) {
    if (hwmon::Nvml().ok()) GTEST_SKIP() << "NVML reports the size on this machine";
    const fs::path device = root_ / "sys/class/drm/card0/device";
    fs::create_directories(device);
    testsupport::writeText(device / "mem_info_vram_used", "1073741824");
    // 16 GiB here differs from the 8.0 the renderer reports later, so a size taken from the wrong
    // source would be noticed.
    testsupport::writeText(device / "mem_info_vram_total", "17179869184");
    hwmon::setRoot(root_.path());
    // Waits for the first sample of a fresh start (it comes after a second) in which done holds.
    auto sampleWhere = [](auto done) {
        hwmon::start();
        hwmon::Snapshot s = hwmon::snapshot();
        for (const auto waitEnd = testsupport::waitDeadline(); (!done(s)) && testsupport::beforeDeadline(waitEnd);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            s = hwmon::snapshot();
        }
        // The thread is stopped before the root or the graphics details change again. If the
        // deadline passed, the last snapshot is returned as it is and the caller's checks report
        // what is missing.
        hwmon::stop();
        return s;
    };
    hwmon::setGpuInfo("llvmpipe", 0.0, "OpenGL 4.5");
    // Waits for the memory in use, because with OpenGL the total never becomes known and waiting
    // for it would run into the deadline.
    hwmon::Snapshot gl = sampleWhere([](const hwmon::Snapshot& s) { return s.vramUsedGiB >= 0; });
    ASSERT_DOUBLE_EQ(gl.vramUsedGiB, 1.0);
    EXPECT_EQ(gl.vramTotalGiB, -1.0) << "OpenGL gives no size, and the drivers' is not used";

    hwmon::setGpuInfo("card", 8.0, "Vulkan");
    hwmon::Snapshot vk = sampleWhere([](const hwmon::Snapshot& s) { return s.vramTotalGiB >= 0; });
    EXPECT_DOUBLE_EQ(vk.vramTotalGiB, 8.0);
    hwmon::setRoot("/");
}

TEST(HwmonNvml, MissingOrForeignLibraryLeavesGpuUnknown) {
    // The first library does not exist; the second loads but has none of the NVML functions. Both
    // must leave the object unusable, yet sample() can still be called and reports every figure as
    // unknown.
    for (const char* lib : {"libvrl-no-such-library.so.1", "libm.so.6"}) {
        hwmon::Nvml nvml(lib);
        EXPECT_FALSE(nvml.ok()) << lib;
        hwmon::GpuSample s = nvml.sample();
        EXPECT_EQ(s.percent, -1.0f);
        EXPECT_EQ(s.tempC, -1.0f);
        EXPECT_EQ(s.vramUsedGiB, -1.0);
        EXPECT_EQ(s.vramTotalGiB, -1.0);
    }
}

TEST_F(HwmonRootTest, MonitorAnswersNotYetAndStopJoinsTheThread) {
    hwmon::stop(); // without a start: nothing to do
    hwmon::setRoot(root_.path());
    expectUnknown(hwmon::snapshot());
    hwmon::start();
    // A second start while the monitor runs and a second stop after it has ended must both do no
    // harm, so callers need not track its state.
    hwmon::start();
    hwmon::stop();
    hwmon::stop();
    // A stopped monitor can run again.
    hwmon::start();
    hwmon::stop();
    hwmon::setRoot("/");
}

TEST(Hwmon, GpuInfoIsStoredBesideTheSystemDescription) {
    hwmon::setGpuInfo("llvmpipe", 0.0, "OpenGL 4.5");
    const hwmon::SystemInfo* info = hwmon::systemInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->gpuName, "llvmpipe");
    // 0.0 is kept here as given, while PublishedVideoMemorySizeIsTheRenderersOnly expects the same
    // value to appear as -1 in a snapshot.
    EXPECT_EQ(info->vramTotalGiB, 0.0);
    EXPECT_EQ(info->graphicsApi, "OpenGL 4.5");
    // Each call returns the same object, not a new copy.
    EXPECT_EQ(hwmon::systemInfo(), info);
}

} // namespace
