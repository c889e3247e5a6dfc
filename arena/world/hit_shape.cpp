/*
 * Works out the point on the ground where an enemy is struck and how far from it a strike still
 * counts. The enemy's own texts and flags are first completed from its level definition, then the
 * path and flags decide whether model bounds are used at all. If so, the first ready model of the
 * set supplies them; in all other cases the drawn position and the base reach stand. Nothing is
 * cached, so the shape follows the enemy's movement and turning with each call.
 */
#include "arena/world/hit_shape.h"

#include "app/ascii_text.h"

#include "arena/world/arena_world.h"
#include "arena/world/level_data.h"
#include "arena/world/model_names.h"
#include "arena/world/world_json.h"
#include "gfx/model.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegToRad = 0.017453292f;

// Rotation about the vertical axis: +z turns towards +x as the angle grows.
glm::vec3 turn(const glm::vec3& v, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

} // namespace

// The path is judged before the flags: a single model file or a numbered folder keeps the default
// shape even for an elephant or an enemy with a yaw offset.
bool usesBoundsHitShape(const std::string& modelPath, bool hasYawOffset, bool isElephant, bool newLionFile) {
    const std::string p = toLower(modelPathUnderAssets(modelPath));
    // Single model files keep the default shape.
    if (p.empty() || endsWithNoCase(p, ".glb") || endsWithNoCase(p, ".fbx")) return false;
    if (isNumberedModelFolder(p)) return false;
    if (hasYawOffset || isElephant || newLionFile) return true;
    return !isLionmOrBearText(p) && isAnimalFolderPath(modelPath);
}

HitShape hitShapeFromBounds(float drawX, float drawZ, float ry, float yaw, const glm::vec3& scale, const glm::vec3& boundsMin,
                            const glm::vec3& boundsMax) {
    const float angle = yaw + ry;
    HitShape shape;
    // Scaled before turning, because the scale belongs to the model's own axes; height is left
    // out, as only x and z are used.
    const glm::vec3 middle((boundsMin.x + boundsMax.x) / 2 * scale.x, 0.0f, (boundsMin.z + boundsMax.z) / 2 * scale.z);
    const glm::vec3 turned = turn(middle, angle);
    shape.x = drawX + turned.x;
    shape.z = drawZ + turned.z;
    float minX = INFINITY, maxX = -INFINITY, minZ = INFINITY, maxZ = -INFINITY;
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 corner((i & 1 ? boundsMax.x : boundsMin.x) * scale.x, (i & 2 ? boundsMax.y : boundsMin.y) * scale.y,
                               (i & 4 ? boundsMax.z : boundsMin.z) * scale.z);
        const glm::vec3 c = turn(corner, angle);
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minZ = std::min(minZ, c.z);
        maxZ = std::max(maxZ, c.z);
    }
    // The extent is that of the turned footprint, so reach changes with facing: 20 by 4 gives 8.8
    // when square to the axes and about 7.6 at 45 degrees. Bounds lengthen the base reach only
    // above an extent of 11.75.
    const float extent = std::max(maxX - minX, maxZ - minZ);
    shape.reach = std::max(std::max(extent * 0.4f, 1.4f) + 0.8f, kEnemyBaseReach);
    return shape;
}

HitShape enemyHitShape(const ArenaEnemy& enemy, const ArenaEnemyDef* def,
                       const std::function<ModelSet&(const std::string&)>& setFor) {
    HitShape shape{enemy.drawX, enemy.drawZ, kEnemyBaseReach};
    std::string path = enemy.modelPath;
    std::string scaleText = enemy.scaleText;
    std::string type = toLower(enemy.type);
    std::string name = toLower(enemy.name);
    bool elephant = enemy.elephantNewModel;
    bool newLion = enemy.lionNewModel;
    bool hasYaw = enemy.hasYawOffset;
    float yawDeg = enemy.yawOffset;
    if (def) {
        if (path.empty()) path = def->modelPath;
        // Unlike the path, type and name, which only fill gaps, a scale in the definition replaces
        // the enemy's own.
        if (!def->scale.empty()) scaleText = def->scale;
        if (type.empty()) type = toLower(def->type);
        if (name.empty()) name = toLower(def->name);
        elephant = elephant || def->elefantNewFile;
        newLion = newLion || def->loeweNewFile;
        if (!hasYaw && def->hasYawOffset) {
            hasYaw = true;
            yawDeg = def->yawOffset;
        }
    }
    const std::string lowerPath = toLower(path);
    elephant = elephant || textHas(type, "elefant") || textHas(type, "elephant") || textHas(name, "elefant") || textHas(name, "elephant") ||
               textHas(name, "elephas") || textHas(lowerPath, "elefant") || textHas(lowerPath, "elephant");
    // Replaces whatever path was given, so the bounds rule, the model set and the yaw look-up
    // below all see the elephant folder.
    if (elephant) path = "assets/models/elefant";
    if (path.empty() || !usesBoundsHitShape(path, hasYaw, elephant, newLion)) return shape;

    glm::vec3 scale(1.0f);
    parseEnemyScale(scaleText, true, scale);
    ModelSet& set = setFor(path);
    gfx::Model* model = nullptr;
    for (const auto& handle : {set.base, set.idle, set.walk, set.attack})
        if (handle && handle->ready()) {
            model = handle.get();
            break;
        }
    if (!model) return shape; // asked again next time; the models are still loading
    // A given offset is in degrees and wins even when it is 0; only without one does the path
    // decide.
    const float yaw = hasYaw ? yawDeg * kDegToRad : animalYawOffset(path, newLion);
    return hitShapeFromBounds(enemy.drawX, enemy.drawZ, enemy.ry, yaw, scale, model->boundsMin(), model->boundsMax());
}

bool outOfReach(const HitShape& shape, float playerX, float playerZ) {
    return std::hypot(playerX - shape.x, playerZ - shape.z) > kEnemyInReach;
}
