#pragma once
// Performance figures for the arena's top bar and settings window: a system description filled
// once, and a live snapshot (CPU load, memory in use, GPU load, temperature and video memory)
// refreshed once a second by a background thread. Unknown values are -1.
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/hwmon_proc.h"

namespace hwmon {

inline constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

struct SystemInfo {
    std::string cpuName;
    int32_t physicalCores = 0;
    int32_t logicalProcessors = 0;
    double ramTotalGiB = 0.0;
    std::string gpuName;
    double vramTotalGiB = 0.0;
    std::string graphicsApi;
    // The operating system's name and version (os-release PRETTY_NAME).
    std::string windowsVersion;
};

struct Snapshot {
    float cpuPercent = -1.0f;
    double ramUsedGiB = -1.0;
    float gpuPercent = -1.0f;
    float gpuTempC = -1.0f;
    double vramUsedGiB = -1.0;
    double vramTotalGiB = -1.0;
};

// Starting again while running does nothing.
void start();
// Ends the sampling thread and joins it; never from the monitor thread itself.
void stop();
const SystemInfo* systemInfo();
Snapshot snapshot();
void setGpuInfo(const std::string& name, double vramGiB, const std::string& api);

// Fills processor, cores, memory and system name from the files under root.
void querySystemInfo(SystemInfo& info, const std::filesystem::path& root = "/");

// One sample with every figure -1 except those measured: CPU load against (and updating) the
// previous reading, memory in use from meminfo, GPU load and video memory in use from the graphics
// drivers' figures. The sampling thread puts NVML's figures over these
// where it has them; the video memory size comes from NVML or from setGpuInfo only.
Snapshot sampleSystem(const std::filesystem::path& root, CpuTimes& previous, bool& havePrevious);

// The folder the system files are read under ("/" by default); tests point it at fixtures.
// Only while the monitor is stopped.
void setRoot(const std::filesystem::path& root);

} // namespace hwmon
