#pragma once
// The arena list's word on a switch that must still wait: "Wechsel erst in Ns möglich.".
#include <cmath>
#include <cstdint>
#include <string>

inline std::string switchWaitText(double seconds) {
    return "Wechsel erst in " + std::to_string(static_cast<int64_t>(std::ceil(seconds))) + "s möglich.";
}
