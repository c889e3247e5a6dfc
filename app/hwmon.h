#pragma once
#include <string>

namespace hwmon {
void setGpuInfo(const std::string& name, double vramGiB, const std::string& api);
void stop();
} // namespace hwmon
