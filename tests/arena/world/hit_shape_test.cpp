#include "arena/world/arena_world.h"
#include "arena/world/hit_shape.h"
#include "arena/world/level_data.h"
#include "gfx/model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A ready model with only bounds (no mesh, no GPU), as the cache holds once a file has loaded.
std::shared_ptr<gfx::Model> boxModel(glm::vec3 min, glm::vec3 max) {
    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.boundsMin = min;
    cpu.boundsMax = max;
    return gfx::Model::fromCpu("box", std::move(cpu));
}

// Model sets by path; every set holds the one box, and the paths asked for are kept.
struct Sets {
    std::shared_ptr<gfx::Model> model;
    ModelSetMap sets;
    std::vector<std::string> asked;
    std::function<ModelSet&(const std::string&)> setFor() {
        return [this](const std::string& path) -> ModelSet& {
            asked.push_back(path);
            ModelSet& s = sets[path];
            s.base = s.idle = model;
            return s;
        };
    }
};

ArenaEnemy enemyAt(float x, float z, const std::string& path) {
    ArenaEnemy e;
    e.id = 4;
    e.drawX = x;
    e.drawZ = z;
    e.modelPath = path;
    return e;
}

TEST(HitShape, WhoUsesTheBounds) {
    struct Case {
        const char* path;
        bool yaw, elephant, newLion;
        bool bounds;
    } cases[] = {
        {"", true, true, true, false},
        {"assets/models/orc/orc.glb", true, false, false, false},
        {"assets/models/12/", true, false, false, false},
        {"assets/models/orc", true, false, false, true},
        {"assets/models/orc", false, false, false, false},
        {"assets/models/wolf", false, false, false, true},
        {"assets/models/loewe/", false, false, false, true},
        {"assets/models/bear", false, false, false, false},
        {"assets/models/bear", false, false, true, true},
        {"assets/models/lionm_x", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(usesBoundsHitShape(c.path, c.yaw, c.elephant, c.newLion), c.bounds);
    }
}

TEST(HitShape, DefaultShapeWithoutModelOrBounds) {
    Sets sets;
    sets.model = boxModel({-10, 0, -2}, {10, 4, 2});
    HitShape s = enemyHitShape(enemyAt(3, 4, ""), nullptr, sets.setFor());
    EXPECT_EQ(s.x, 3);
    EXPECT_EQ(s.z, 4);
    EXPECT_EQ(s.reach, 5.5f);
    s = enemyHitShape(enemyAt(3, 4, "assets/models/orc/orc.glb"), nullptr, sets.setFor());
    EXPECT_EQ(s.reach, 5.5f);
    EXPECT_TRUE(sets.asked.empty()); // no bounds read for single files

    // Models still loading: the default until they are ready.
    Sets loading;
    loading.model = std::make_shared<gfx::Model>("assets/models/wolf/wolf_idle.glb");
    s = enemyHitShape(enemyAt(3, 4, "assets/models/wolf"), nullptr, loading.setFor());
    EXPECT_EQ(s.x, 3);
    EXPECT_EQ(s.reach, 5.5f);
}

TEST(HitShape, BoundsTurnedWithTheEnemy) {
    // A wolf folder with a box 20 wide and 4 deep, its middle 3 to the right of the origin.
    Sets sets;
    sets.model = boxModel({-7, 0, -2}, {13, 4, 2});
    ArenaEnemy wolf = enemyAt(1, 1, "assets/models/wolf");
    wolf.ry = 3.14159265f / 2; // with the wolf's own -90 degrees this is no turn at all
    HitShape s = enemyHitShape(wolf, nullptr, sets.setFor());
    EXPECT_NEAR(s.x, 1 + 3, 1e-5);
    EXPECT_NEAR(s.z, 1, 1e-5);
    EXPECT_NEAR(s.reach, 8.8f, 1e-5); // max(max(20 x 0.4, 1.4) + 0.8, 5.5)

    wolf.ry = 0; // a quarter turn: the middle swings to -z
    s = enemyHitShape(wolf, nullptr, sets.setFor());
    EXPECT_NEAR(s.x, 1, 1e-5);
    EXPECT_NEAR(s.z, 1 + 3, 1e-5);
    EXPECT_NEAR(s.reach, 8.8f, 1e-5);

    // A negative scale text mirrors the box along x first (animal mode: 2.3 / 2.3 = 1).
    wolf.ry = 3.14159265f / 2;
    wolf.scaleText = "-2.3";
    s = enemyHitShape(wolf, nullptr, sets.setFor());
    EXPECT_NEAR(s.x, 1 - 3, 1e-5);
}

TEST(HitShape, DefinitionCompletesTheEnemy) {
    Sets sets;
    sets.model = boxModel({-1, 0, 10}, {1, 5, 30});
    ArenaEnemyDef def;
    def.elefantNewFile = true;
    def.scale = "0.5";
    ArenaEnemy e = enemyAt(0, 0, "assets/models/orc");
    HitShape s = enemyHitShape(e, &def, sets.setFor());
    ASSERT_EQ(sets.asked.size(), 1u);
    EXPECT_EQ(sets.asked[0], "assets/models/elefant");
    EXPECT_NEAR(s.z, 10, 1e-5); // middle 20 x scale 0.5
    EXPECT_FLOAT_EQ(s.reach, 5.5f);

    // A yaw offset from the definition, in degrees, when the enemy has none.
    ArenaEnemyDef turned;
    turned.hasYawOffset = true;
    turned.yawOffset = 90;
    sets.asked.clear();
    s = enemyHitShape(enemyAt(0, 0, "assets/models/orc"), &turned, sets.setFor());
    EXPECT_NEAR(s.x, 20, 1e-4);
    EXPECT_NEAR(s.z, 0, 1e-4);
}

TEST(HitShape, ReachBoundary) {
    const HitShape s{0, 0, 5.5f};
    EXPECT_FALSE(outOfReach(s, 1.95f, 0));
    EXPECT_TRUE(outOfReach(s, 1.9501f, 0));
    EXPECT_FALSE(outOfReach(s, 0, -1.95f));
}

} // namespace
