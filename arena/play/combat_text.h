#pragma once
// Pure rules of the floating combat texts and damage numbers.
#include <cstddef>
#include <cstdint>
#include <string>

// The colour of the floating notices of the belt and the skills (ABGR).
inline constexpr uint32_t kNoticeTextColour = 0xff44aaff;

// At most this many combat texts float at once; the oldest go first.
constexpr size_t kMaxCombatTexts = 40;

// The whole number with "." between groups of three digits: 1234567 gives "1.234.567".
std::string formatThousands(double value);
// Volume of a hit d world units from the gladiator: full up to 7, fading to silence (below
// 0.04) by about 22 units, 0 from 26 on.
float hitSoundVolume(float distance);
