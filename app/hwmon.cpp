#include "app/hwmon.h"

namespace hwmon {
void setGpuInfo(const std::string&, double, const std::string&) {}
void stop() {}
} // namespace hwmon
