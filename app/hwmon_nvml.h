#pragma once
// NVIDIA's management library, loaded at run time when the driver ships it; absent otherwise.

namespace hwmon {

struct GpuSample {
    float percent = -1.0f;
    float tempC = -1.0f;
    double vramUsedGiB = -1.0;
    double vramTotalGiB = -1.0;
};

class Nvml {
public:
    // Loads the library (the name is a seam for tests) and opens device 0; ok() tells whether it worked.
    explicit Nvml(const char* library = "libnvidia-ml.so.1");
    ~Nvml();
    Nvml(const Nvml&) = delete;
    Nvml& operator=(const Nvml&) = delete;

    bool ok() const { return device_ != nullptr; }
    // Figures of device 0; a call that fails leaves its figures at -1.
    GpuSample sample() const;

private:
    using InitFn = int (*)();
    using ShutdownFn = int (*)();
    using HandleFn = int (*)(unsigned int, void**);
    struct Utilization {
        unsigned int gpu;
        unsigned int memory;
    };
    struct Memory {
        unsigned long long total;
        unsigned long long free;
        unsigned long long used;
    };
    using UtilFn = int (*)(void*, Utilization*);
    using TempFn = int (*)(void*, int, unsigned int*);
    using MemFn = int (*)(void*, Memory*);

    void* lib_ = nullptr;
    void* device_ = nullptr;
    ShutdownFn shutdown_ = nullptr;
    UtilFn utilization_ = nullptr;
    TempFn temperature_ = nullptr;
    MemFn memory_ = nullptr;
};

} // namespace hwmon
