#pragma once
// Readers of the kernel's and the distribution's system description: /proc/cpuinfo, /proc/stat,
// /proc/meminfo, os-release and the graphics drivers' figures under /sys/class/drm. Each parser works on the file's text; the file readers take the
// file system root, so tests point them at a folder of fixture files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hwmon {

struct CpuInfo {
    std::string modelName;  // first "model name", trimmed; empty when absent
    int32_t physicalCores = 0; // distinct (physical id, core id) pairs; 0 when unknown
};

// Jiffies of the aggregate "cpu" line.
struct CpuTimes {
    uint64_t idle = 0;  // idle + iowait
    uint64_t total = 0; // user .. steal
};

struct MemInfo {
    int64_t totalBytes = -1;
    int64_t availableBytes = -1;
};

// GPU load and video memory in use as the kernel's graphics drivers report them (amdgpu and others
// that publish gpu_busy_percent and mem_info_vram_used); -1 where no card has the figure.
struct DrmGpu {
    float percent = -1.0f;     // summed over the cards, at most 100
    double vramUsedGiB = -1.0; // the card using the most
};

CpuInfo parseCpuInfo(const std::string& text);
std::optional<CpuTimes> parseProcStat(const std::string& text);
// Share of time not idle between two readings, 0 to 100; -1 when no time passed.
float cpuBusyPercent(const CpuTimes& before, const CpuTimes& after);
MemInfo parseMemInfo(const std::string& text);
// PRETTY_NAME, else NAME (+ " " + VERSION); empty when neither is there.
std::string parseOsRelease(const std::string& text);

CpuInfo readCpuInfo(const std::filesystem::path& root);
std::optional<CpuTimes> readCpuTimes(const std::filesystem::path& root);
MemInfo readMemInfo(const std::filesystem::path& root);
// etc/os-release, else usr/lib/os-release.
std::string readOsName(const std::filesystem::path& root);
// sys/class/drm/card<N>/device/ of every card (connector folders such as card0-DP-1 are skipped).
DrmGpu readDrmGpu(const std::filesystem::path& root);

} // namespace hwmon
