/*
 * Tells whether a weather name is one of six fixed names, compared exactly.
 */
#include "arena/world/storm_weather.h"

bool isStormWeather(std::string_view weather) {
    for (std::string_view storm : {"storm", "autumn_storm", "sunny_storm", "sandstorm", "thunder", "snowstorm"})
        if (weather == storm) return true;
    return false;
}
