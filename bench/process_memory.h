#pragma once
// What this process holds in memory, as the benchmarks report it.
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// Resident now, in KiB.
inline long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The most this process has held resident, in KiB.
inline long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace bench
