/*
 * Keeps two records behind one mutex: a system description filled on first request, and a live
 * snapshot that a background thread replaces about once a second. In each round the thread waits,
 * samples the files under the root, lays NVML's figures over them and publishes the result, so
 * snapshot() only copies. stop() clears the running flag, wakes the wait and joins; a second mutex
 * serves that wait alone, apart from the readers' lock.
 */
#include "app/hwmon.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/hwmon_nvml.h"

namespace hwmon {
namespace {

std::atomic<bool> g_running{false};
std::thread g_thread;
std::mutex g_monitorLock; // guards the two records and the filled flag
SystemInfo g_info;
bool g_infoFilled = false;
Snapshot g_snapshot;
std::mutex g_sleepLock;
std::condition_variable g_wake;
std::filesystem::path g_root = "/";

// A monitor still running when the program ends is joined, not left to terminate the process.
struct JoinAtExit {
    // Declared after the globals above and so destroyed before them: stop() still finds the
    // thread, mutexes and condition variable alive.
    ~JoinAtExit() { stop(); }
} g_joinAtExit;

// The caller holds g_monitorLock, which is not recursive and must not be locked again here.
void fillInfoLocked() {
    if (g_infoFilled) return;
    querySystemInfo(g_info, g_root);
    g_infoFilled = true;
}

void sampleLoop() {
    std::filesystem::path root = g_root;
    Nvml nvml;
    CpuTimes previous;
    bool havePrevious = false;
    // A baseline taken before the first wait lets the first sample, a second later, already carry
    // a CPU load.
    if (auto t = readCpuTimes(root)) {
        previous = *t;
        havePrevious = true;
    }
    while (true) {
        {
            std::unique_lock<std::mutex> lock(g_sleepLock);
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            g_wake.wait_until(lock, until, [&] {
                return !g_running.load() || std::chrono::steady_clock::now() >= until;
            });
        }
        if (!g_running.load()) break;

        Snapshot s = sampleSystem(root, previous, havePrevious);
        if (nvml.ok()) {
            // NVML first; a figure it cannot give keeps the drivers' one.
            GpuSample g = nvml.sample();
            if (g.percent >= 0.0f) s.gpuPercent = g.percent;
            // Copied without a test: the drivers' sample has no temperature, so an unknown -1
            // replaces only another -1.
            s.gpuTempC = g.tempC;
            if (g.vramUsedGiB >= 0.0) s.vramUsedGiB = g.vramUsedGiB;
            if (g.vramTotalGiB >= 0.0) s.vramTotalGiB = g.vramTotalGiB;
        }
        std::lock_guard<std::mutex> lock(g_monitorLock);
        // The size given to setGpuInfo steps in when NVML has none; 0 counts as unknown.
        if (s.vramTotalGiB < 0.0 && g_info.vramTotalGiB > 0.0) s.vramTotalGiB = g_info.vramTotalGiB;
        g_snapshot = s;
    }
}

} // namespace

void querySystemInfo(SystemInfo& info, const std::filesystem::path& root) {
    CpuInfo cpu = readCpuInfo(root);
    info.cpuName = cpu.modelName;
    info.physicalCores = cpu.physicalCores;
    info.logicalProcessors = static_cast<int32_t>(std::thread::hardware_concurrency());
    MemInfo mem = readMemInfo(root);
    info.ramTotalGiB = mem.totalBytes > 0 ? static_cast<double>(mem.totalBytes) / kGiB : 0.0;
    info.windowsVersion = readOsName(root);
}

Snapshot sampleSystem(const std::filesystem::path& root, CpuTimes& previous, bool& havePrevious) {
    Snapshot s;
    if (auto now = readCpuTimes(root)) {
        if (havePrevious) s.cpuPercent = cpuBusyPercent(previous, *now);
        // A failed reading leaves the old one in place, so the next load spans the longer
        // interval.
        previous = *now;
        havePrevious = true;
    }
    MemInfo mem = readMemInfo(root);
    // Both figures must be known: 16 GiB total with 10 available gives 6 used; more available than
    // total gives 0.
    if (mem.totalBytes >= 0 && mem.availableBytes >= 0)
        s.ramUsedGiB = static_cast<double>(std::max<int64_t>(mem.totalBytes - mem.availableBytes, 0)) / kGiB;
    const DrmGpu gpu = readDrmGpu(root);
    s.gpuPercent = gpu.percent;
    s.vramUsedGiB = gpu.vramUsedGiB;
    return s;
}

void start() {
    if (g_running.exchange(true)) return;
    g_thread = std::thread(sampleLoop);
}

void stop() {
    if (!g_running.exchange(false)) return;
    {
        // Taking the sleep lock orders the flag change before the thread's next wait.
        std::lock_guard<std::mutex> lock(g_sleepLock);
    }
    g_wake.notify_all();
    // Once joined, g_thread can be assigned again by start(); assigning over a joinable thread
    // would terminate the process.
    if (g_thread.joinable()) g_thread.join();
}

const SystemInfo* systemInfo() {
    std::lock_guard<std::mutex> lock(g_monitorLock);
    fillInfoLocked();
    return &g_info;
}

Snapshot snapshot() {
    std::lock_guard<std::mutex> lock(g_monitorLock);
    return g_snapshot;
}

void setGpuInfo(const std::string& name, double vramGiB, const std::string& api) {
    std::lock_guard<std::mutex> lock(g_monitorLock);
    fillInfoLocked();
    g_info.gpuName = name;
    g_info.vramTotalGiB = vramGiB;
    g_info.graphicsApi = api;
}

// A description already filled is kept, so the root must be set before the first systemInfo() or
// setGpuInfo() to affect it.
void setRoot(const std::filesystem::path& root) {
    std::lock_guard<std::mutex> lock(g_monitorLock);
    g_root = root;
}

} // namespace hwmon
