#pragma once
// How many other players and crate coins the world holds. Real arenas stay far below these; a
// hostile or broken server cannot make the client hold thousands (with their models and labels).
#include "arena/world/arena_world.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kMaxRemotePlayers = 512; // other players held at once / in one message
constexpr size_t kMaxCoinDrops = 1024;    // crate coins lying at once / in one message
constexpr size_t kMaxEnemies = 1024;      // enemies held at once / in one message
constexpr size_t kMaxCrates = 1024;       // crates standing at once / in one message
// Skill pickups lying at once, and the bytes of their uids together: a uid goes back whole when the
// pickup is taken, so it is kept whole, and a server that never lets a pickup be taken cannot make
// the world keep its uids without end. An arena shows a handful, with uids of a few dozen bytes.
constexpr size_t kMaxSkillSpawns = 256;
constexpr size_t kMaxSkillSpawnUidBytes = size_t(8) << 20;

// The other player of that id, made when new and fewer than kMaxRemotePlayers are held, or when
// the message places it nearer the gladiator (ArenaWorld::focusX, focusZ) than the farthest held,
// which then gives way; null for a new one otherwise. Reaching the limit is logged once.
RemotePlayer* playerSlot(ArenaWorld& world, int64_t id, const Json* placed = nullptr);
// Whether an enemy or crate of that id may be held: a known one always, a new one while fewer than
// the limit are held or, in a full list, when the message places it nearer the gladiator than the
// farthest held, which gives way. Reaching a limit is logged as for players.
bool roomForEnemy(ArenaWorld& world, int32_t id, const Json* placed = nullptr);
bool roomForCrate(ArenaWorld& world, int32_t id, const Json* placed = nullptr);
// Whether one more coin drop may be added; reaching the limit is logged as for players.
bool roomForCoin(const ArenaWorld& world);
// Drops the oldest skill spawns but the one under keep until the world holds no more than
// kMaxSkillSpawns with uids of no more than kMaxSkillSpawnUidBytes together. The first drop is
// logged, the later ones are not.
void trimSkillSpawns(ArenaWorld& world, const SeenId& keep);
