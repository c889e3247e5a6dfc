/*
 * Stateless helpers that check a saved device index against the current list, convert volume
 * between a 0 to 1 fraction and a percentage, and switch the open drop-down.
 */
#include "arena/hud/settings/voice_devices.h"

#include <algorithm>
#include <cmath>

namespace settings {

int32_t deviceIndexAfterListing(int32_t saved, const std::vector<audio::Device>& devices) {
    // A negative index names no listed device, so it passes through unchecked.
    if (saved < 0) return saved;
    for (const audio::Device& d : devices)
        if (d.index == saved) return saved;
    return -1;
}

std::string deviceName(int32_t index, const std::vector<audio::Device>& devices) {
    for (const audio::Device& d : devices)
        if (d.index == index) return d.name;
    return {};
}

// Rounds to the nearest percent, so 0.556 gives 56, and holds 1.2 at 100.
int volumePercent(float volume) { return static_cast<int>(std::clamp(std::lround(volume * 100.0f), 0L, 100L)); }

float volumeFromPercent(int percent) { return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f; }

int toggleDeviceList(int open, int chooser) { return open == chooser ? 0 : chooser; }

} // namespace settings
