/*
 * Binds NVML through dlopen, so the program starts without it, and reads the load, temperature and
 * memory of device 0. The constructor either ends with library and device both open or undoes its
 * steps; sample() then calls whichever query functions were found.
 */
#include "app/hwmon_nvml.h"

#include "app/hwmon.h"

#include <dlfcn.h>

namespace hwmon {
namespace {

constexpr int kSuccess = 0;
constexpr int kGpuSensor = 0;

template <class F>
F symbol(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

} // namespace

Nvml::Nvml(const char* library) {
    lib_ = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    auto init = symbol<InitFn>(lib_, "nvmlInit_v2");
    auto handle = symbol<HandleFn>(lib_, "nvmlDeviceGetHandleByIndex_v2");
    shutdown_ = symbol<ShutdownFn>(lib_, "nvmlShutdown");
    utilization_ = symbol<UtilFn>(lib_, "nvmlDeviceGetUtilizationRates");
    temperature_ = symbol<TempFn>(lib_, "nvmlDeviceGetTemperature");
    memory_ = symbol<MemFn>(lib_, "nvmlDeviceGetMemoryInfo");
    // Both functions must exist before init runs, so a library lacking the handle lookup is never
    // initialised and needs no shutdown.
    bool started = init && handle && init() == kSuccess;
    void* dev = nullptr;
    if (started && handle(0, &dev) == kSuccess && dev) {
        device_ = dev;
        return;
    }
    if (started && shutdown_) shutdown_();
    dlclose(lib_);
    // Cleared so that the destructor does not close the library a second time.
    lib_ = nullptr;
}

Nvml::~Nvml() {
    if (!lib_) return;
    if (device_ && shutdown_) shutdown_();
    dlclose(lib_);
}

GpuSample Nvml::sample() const {
    GpuSample s;
    if (!device_) return s;
    Utilization u{};
    // A missing symbol is a null pointer and is skipped like a failed call, leaving the other
    // figures unaffected.
    if (utilization_ && utilization_(device_, &u) == kSuccess) s.percent = static_cast<float>(u.gpu);
    unsigned int t = 0;
    if (temperature_ && temperature_(device_, kGpuSensor, &t) == kSuccess) s.tempC = static_cast<float>(t);
    Memory m{};
    if (memory_ && memory_(device_, &m) == kSuccess) {
        s.vramUsedGiB = static_cast<double>(m.used) / kGiB;
        s.vramTotalGiB = static_cast<double>(m.total) / kGiB;
    }
    return s;
}

} // namespace hwmon
