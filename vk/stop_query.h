#pragma once
// The program's stop as the Vulkan core's waits on the driver see it.
#include <functional>

namespace vkr {

// Asked between the slices of every wait on the driver: true ends the wait at once (the program
// is asked to stop) and the frame is skipped.
void setStopQuery(std::function<bool()> stopRequested);

} // namespace vkr
