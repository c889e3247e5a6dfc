#pragma once
#include <string_view>

// Weather effects that blow: the arena draws them with a wind direction, and the editor offers
// the wind choice only for them.
bool isStormWeather(std::string_view weather);
