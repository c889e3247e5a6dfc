#pragma once
// What one asset's download may take. Tests narrow the limits; assets::init keeps what was set.
#include <chrono>

namespace assets {

// All candidate names of one file together get `whole`; a transfer slower than lowSpeedBytes a
// second for lowSpeedSeconds is given up and the next name tried.
struct FetchLimits {
    std::chrono::milliseconds whole{30000};
    long lowSpeedBytes = 1024;
    long lowSpeedSeconds = 10;
};

void setFetchLimits(const FetchLimits& limits);

} // namespace assets
