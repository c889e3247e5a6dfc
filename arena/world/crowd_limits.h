#pragma once
// How many other players and crate coins the world holds. Real arenas stay far below these; a
// hostile or broken server cannot make the client hold thousands (with their models and labels).
#include "arena/world/arena_world.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kMaxRemotePlayers = 512; // other players held at once / in one message
constexpr size_t kMaxCoinDrops = 1024;    // crate coins lying at once / in one message

// The other player of that id, made when new and fewer than kMaxRemotePlayers are held; null for a
// new one when the world is full. Reaching the limit is logged, the refusals after it are not.
RemotePlayer* playerSlot(ArenaWorld& world, int64_t id);
// Whether one more coin drop may be added; reaching the limit is logged as for players.
bool roomForCoin(const ArenaWorld& world);
