#pragma once
// Where an enemy can be struck. The drawn position is the model's origin, which for big animals
// (elephants above all) lies far from the visible body, so melee, spears, flames and the reach
// test aim at the middle of the model's bounds, turned with the enemy, and reach further for a
// wide footprint.
#include "arena/world/model_sets.h"

#include <functional>
#include <string>

struct ArenaEnemy;
struct ArenaEnemyDef;

struct HitShape {
    float x = 0, z = 0;
    float reach = 5.5f;
};

// Melee reach of every enemy, and the distance within which an enemy counts as in reach.
constexpr float kEnemyBaseReach = 5.5f;
constexpr float kEnemyInReach = 1.95f;

// Whether an enemy's hit shape comes from its model bounds: folder models with a yaw correction,
// elephants, new lions, and lion, elephant, wolf and tiger folders.
bool usesBoundsHitShape(const std::string& modelPath, bool hasYawOffset, bool isElephant, bool newLionFile);
// The shape from a model's bind-pose bounds, scaled per axis and turned by yaw + the facing ry.
HitShape hitShapeFromBounds(float drawX, float drawZ, float ry, float yaw, const glm::vec3& scale, const glm::vec3& boundsMin,
                            const glm::vec3& boundsMax);
// The whole rule: the enemy's texts completed by its level definition, the model set of its
// path (setFor), and the default shape until one of the set's models is ready.
HitShape enemyHitShape(const ArenaEnemy& enemy, const ArenaEnemyDef* def,
                       const std::function<ModelSet&(const std::string&)>& setFor);
// More than 1.95 from the player on the ground (exactly 1.95 is in reach).
bool outOfReach(const HitShape& shape, float playerX, float playerZ);
