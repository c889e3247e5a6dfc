// Placing the local gladiator when it enters an arena: a hole exit first, then the spawn lines,
// then the edges of the combat rectangle.
#include "app/log.h"
#include "arena/session/arena_screen.h"
#include "arena/world/spawn_placement.h"

void ArenaScreen::placeSpawn() {
    if (placeAtSpawn()) {
        spawnPlaced = true;
        updateSafeZone();
        logInfo(holeExitLogLine(playerX, playerZ));
        return;
    }
    if (std::optional<SpawnSpot> spot = spawnOnLines(spawnLines, spawnGenerators().line)) {
        playerX = spot->x;
        playerZ = spot->z;
        playerYaw = spot->yaw;
    } else {
        randomEdgeSpawn();
    }
    spawnPlaced = true;
    updateSafeZone();
    const CombatRect rect{safeZoneLeft, safeZoneRight, safeZoneTop, safeZoneBottom};
    logInfo(spawnLogLine(playerX, playerZ, inSafeZoneArea(rect, playerX, playerZ)));
}

void ArenaScreen::randomEdgeSpawn() {
    const SpawnSpot spot = edgeSpawn({safeZoneLeft, safeZoneRight, safeZoneTop, safeZoneBottom}, spawnGenerators().edge);
    playerX = spot.x;
    playerZ = spot.z;
    playerYaw = spot.yaw;
}
