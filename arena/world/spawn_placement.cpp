/*
 * Picks a spawn position and yaw from random draws, and words the matching log lines. spawnOnLines
 * flattens the lines into segments and returns nothing if none is usable, which leaves the caller
 * to turn to edgeSpawn. Both draw from the generator passed in, so a fixed seed repeats the same
 * sequence of placements.
 */
#include "arena/world/spawn_placement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace {

struct Segment {
    float x0, z0, x1, z1, length;
};

std::string fixed6(float v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string("0.000000");
}

} // namespace

SpawnGenerators& spawnGenerators() {
    static SpawnGenerators generators = [] {
        std::random_device device;
        SpawnGenerators g;
        g.line.seed(device());
        g.edge.seed(device());
        return g;
    }();
    return generators;
}

void seedSpawnGenerators(uint32_t lineSeed, uint32_t edgeSeed) {
    // The first call also runs the one-time random seeding, so these fixed seeds come after it and
    // are not overwritten later.
    spawnGenerators().line.seed(lineSeed);
    spawnGenerators().edge.seed(edgeSeed);
}

// 24 bits fit a float exactly, so the largest result stays below 1 instead of rounding up to it.
float spawnFraction(std::mt19937& gen) { return static_cast<float>(static_cast<uint32_t>(gen()) >> 8) * (1.0f / 16777216.0f); }

std::optional<SpawnSpot> spawnOnLines(const std::vector<SpawnLine>& lines, std::mt19937& gen) {
    std::vector<Segment> segments;
    float total = 0;
    for (const SpawnLine& line : lines)
        for (size_t i = 1; i < line.points.size(); ++i) {
            const SpawnPoint& a = line.points[i - 1];
            const SpawnPoint& b = line.points[i];
            const float length = std::hypot(b.x - a.x, b.z - a.z);
            // Written as a negation so that a NaN length is skipped too.
            if (!(length > 0.0001f)) continue;
            segments.push_back({a.x, a.z, b.x, b.z, length});
            total += length;
        }
    if (segments.empty() || !(total > 0)) return std::nullopt;

    // Walks the lengths until t falls inside one. With lengths 30 and 10, a fraction of 0.8 gives
    // t = 32, which passes the first and leaves 2 in the second. The last segment is preset in
    // case rounding leaves t slightly too large.
    float t = spawnFraction(gen) * total;
    const Segment* chosen = &segments.back();
    for (const Segment& s : segments) {
        if (t <= s.length) {
            chosen = &s;
            break;
        }
        t -= s.length;
    }
    const float f = spawnFraction(gen);
    SpawnSpot spot;
    spot.x = chosen->x0 + (chosen->x1 - chosen->x0) * f;
    spot.z = chosen->z0 + (chosen->z1 - chosen->z0) * f;
    // Face the centre; a point on the centre itself looks along its line.
    spot.yaw = spot.x * spot.x + spot.z * spot.z > 0.0001f ? std::atan2(-spot.x, -spot.z)
                                                           : std::atan2(chosen->x1 - chosen->x0, chosen->z1 - chosen->z0);
    return spot;
}

SpawnSpot edgeSpawn(const CombatRect& rect, std::mt19937& gen) {
    const float left = -std::max(1.0f, rect.left + 2);
    const float right = std::max(1.0f, rect.right + 2);
    const float bottom = -std::max(1.0f, rect.bottom + 2);
    const float top = std::max(1.0f, rect.top + 2);
    // Even a small arena spreads its arrivals over at least 120 units.
    const float spanX = std::max(rect.left + rect.right, 120.0f);
    const float spanZ = std::max(rect.bottom + rect.top, 120.0f);
    // The top two bits give each of the four sides an equal chance.
    const uint32_t side = static_cast<uint32_t>(gen()) >> 30;
    const float u = spawnFraction(gen);
    switch (side) {
    case 0: return {(u - 0.5f) * spanX, bottom, 0.0f};
    case 1: return {(u - 0.5f) * spanX, top, std::numbers::pi_v<float>};
    case 2: return {left, (u - 0.5f) * spanZ, -std::numbers::pi_v<float> / 2};
    default: return {right, (u - 0.5f) * spanZ, std::numbers::pi_v<float> / 2};
    }
}

bool inSafeZoneArea(const CombatRect& rect, float x, float z) {
    // A point exactly on the border still counts as inside the combat rectangle.
    return x < -rect.left || x > rect.right || z < -rect.bottom || z > rect.top;
}

std::string spawnLogLine(float x, float z, bool safe) {
    return "Spawn x=" + fixed6(x) + " z=" + fixed6(z) + (safe ? " (Safezone)" : " (Kampfzone)");
}

std::string holeExitLogLine(float x, float z) { return "Loch-Austritt x=" + fixed6(x) + " z=" + fixed6(z); }
