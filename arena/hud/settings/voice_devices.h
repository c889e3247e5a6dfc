#pragma once
// The clan voice options of the keyboard tab: device choice and volume as the slider shows it.
#include "media/audio.h"

#include <cstdint>
#include <string>
#include <vector>

namespace settings {

// The saved index stays while its device is listed; a device that has gone leaves the system
// default (-1).
int32_t deviceIndexAfterListing(int32_t saved, const std::vector<audio::Device>& devices);
// The current device's display name; empty for the system default or an unlisted index.
std::string deviceName(int32_t index, const std::vector<audio::Device>& devices);

int volumePercent(float volume);
float volumeFromPercent(int percent);

// Which drop-down is open: 0 none, 1 microphone, 2 output. One at a time; a second click on the
// open one closes it.
int toggleDeviceList(int open, int chooser);

} // namespace settings
