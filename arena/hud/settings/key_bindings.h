#pragma once
// The arena's keyboard binding slots (GLFW key codes in Config), their captions and the capture
// of the next pressed key.
#include "app/config.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace keys {

constexpr int kSlotCount = 24;
constexpr int kEscape = 256;
// The arming pass latches every code GLFW may report; the scan only looks at GLFW's key table.
constexpr int kFirstKey = 32, kLastArmKey = 511, kLastScanKey = 348;

// The Config field of a slot 1..24; null for any other number.
int32_t* slotField(Config& config, int slot);

// Caption of a key code: "—" when unbound.
std::string keyName(int code);

struct Capture {
    int32_t slot = 0;   // the slot waiting for a key, 0 = none
    bool armed = false; // armed this frame: the next pass only latches the keys already held
};

// One pass over the key state (held(code) is true while a key is down). latch holds one byte per
// key code, 1 = seen held. Returns true when a key was stored.
bool capturePass(Capture& capture, std::array<bool, 512>& latch, const std::function<bool(int)>& held, Config& config);

} // namespace keys
