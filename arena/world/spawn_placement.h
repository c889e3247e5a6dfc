#pragma once
// Where the local gladiator enters an arena: a random point on the level's spawn lines, chosen in
// proportion to their length and facing the arena's centre, or, without usable lines, a random
// point two units outside one side of the combat rectangle.
#include "arena/world/level_data.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

struct SpawnSpot {
    float x = 0, z = 0;
    float yaw = 0; // faces (sin yaw, cos yaw) on the ground
};

// Half-extents of the combat rectangle; outside lies the safe zone.
struct CombatRect {
    float left = 65, right = 65, top = 65, bottom = 65;
};

// The two process-wide generators of the placement: one for the lines, one for the edges. They
// are seeded once from the system's random source on first use.
struct SpawnGenerators {
    std::mt19937 line;
    std::mt19937 edge;
};
SpawnGenerators& spawnGenerators();
// Fixes both seeds (tests, and replays of one placement).
void seedSpawnGenerators(uint32_t lineSeed, uint32_t edgeSeed);

// A fraction in [0, 1) from the top 24 bits of one draw.
float spawnFraction(std::mt19937& gen);
// A point on the lines, or none when no segment is longer than 0.0001.
std::optional<SpawnSpot> spawnOnLines(const std::vector<SpawnLine>& lines, std::mt19937& gen);
// A point two units outside a random side of the combat rectangle, facing inwards.
SpawnSpot edgeSpawn(const CombatRect& rect, std::mt19937& gen);
bool inSafeZoneArea(const CombatRect& rect, float x, float z);
// "Spawn x=… z=… (Safezone)" or "(Kampfzone)"; numbers as "%f" would print them in the C locale.
std::string spawnLogLine(float x, float z, bool safe);
// "Loch-Austritt x=… z=…".
std::string holeExitLogLine(float x, float z);
