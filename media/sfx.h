#pragma once
#include <string>

namespace sfx {
void setVolume(float volume);
float volume();
void play(const std::string& path, float volume);
} // namespace sfx
