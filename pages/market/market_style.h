#pragma once
// Colours and the offset helper the market's panels share.
#include <imgui.h>

namespace market_style {

inline constexpr ImU32 kTitle = 0xffc0e0f0;
inline constexpr ImU32 kMuted = 0xff96b8c9;
inline constexpr ImU32 kButtonLabel = 0xff08121a;

// p moved by (dx, dy).
inline ImVec2 at(ImVec2 p, float dx, float dy) { return ImVec2(p.x + dx, p.y + dy); }

} // namespace market_style
