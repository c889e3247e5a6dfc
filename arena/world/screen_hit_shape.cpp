// Enemy hit shapes for the screen: the enemy's level definition and the screen's model sets.
#include "arena/session/arena_screen.h"
#include "arena/world/hit_shape.h"

void ArenaScreen::enemyHitShape(int enemyId, const ArenaEnemy& enemy, float& centreX, float& centreZ, float& reach) {
    const HitShape shape =
        ::enemyHitShape(enemy, enemyDefFor(enemyId), [this](const std::string& path) -> ModelSet& { return modelSetFor(path); });
    centreX = shape.x;
    centreZ = shape.z;
    reach = shape.reach;
}

bool ArenaScreen::enemyOutOfReach(int enemyId, const ArenaEnemy& enemy) {
    float x = 0, z = 0, reach = 0;
    enemyHitShape(enemyId, enemy, x, z, reach);
    return outOfReach({x, z, reach}, playerX, playerZ);
}
