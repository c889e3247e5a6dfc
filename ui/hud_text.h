#pragma once
#include <string>

// The characters above U+FFFF that the HUD font (compactBold) carries, each baked under a
// private-use stand-in: this ImGui keeps characters in 16 bits and reads any character above
// U+FFFF as U+FFFD. hudText gives a text to draw with that font, such characters replaced by
// their stand-ins; standInOf gives the stand-in of one (0 when the font carries none).
std::string hudText(const std::string& utf8);
unsigned short standInOf(unsigned codepoint);
