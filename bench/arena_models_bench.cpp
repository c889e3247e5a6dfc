// The arena world's per-frame model questions for 100 enemies: the cached model set, the weapon
// an enemy carries and its file, the attachment transform from the served weapon_attach.json,
// and the hit shape from loaded bounds. Each runs once per enemy every frame (the hit shape
// more often), so together they should stay far below a millisecond a frame; the plain hash
// lookup of a model set is the yardstick.
#include "arena/world/arena_world.h"
#include "arena/world/hit_shape.h"
#include "arena/world/level_data.h"
#include "arena/world/model_sets.h"
#include "arena/world/weapon_attach.h"
#include "arena/world/weapon_models.h"
#include "gfx/model.h"
#include "tools/devserver/sample_data.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kEnemies = 100;

struct World {
    std::vector<ArenaEnemy> enemies;
    std::vector<ArenaEnemyDef> defs;
    ModelSetMap sets;
    ModelLoader loader;
    Json attachMap;
    std::shared_ptr<gfx::Model> box;

    World() {
        gfx::CpuModel cpu;
        cpu.ok = true;
        cpu.boundsMin = {-3, 0, -1};
        cpu.boundsMax = {5, 2, 1};
        box = gfx::Model::fromCpu("box", std::move(cpu));
        loader = [this](const std::string&) { return box; };
        attachMap = weaponAttachMap(jsonParse(devserver::arenaWeaponAttachFile()));
        const char* const paths[] = {"assets/models/Bandit", "assets/models/wolf", "assets/models/versus_tier2/versus_tier2_idle.glb",
                                     "assets/models/loewe"};
        const char* const weapons[] = {"Kriegs-Gladius", "", "Bastardpr\xC3\xBCgel", "Gold. Wut-Hammer"};
        for (int i = 0; i < kEnemies; ++i) {
            ArenaEnemy e;
            e.id = i + 1;
            e.modelPath = paths[i % 4];
            e.name = "Gegner " + std::to_string(i);
            e.drawX = float(i % 10) * 6 - 30;
            e.drawZ = float(i / 10) * 6 - 30;
            e.ry = 0.1f * float(i);
            e.scaleText = "1,2";
            enemies.push_back(e);
            ArenaEnemyDef d;
            d.modelPath = e.modelPath;
            d.weaponModel = weapons[i % 4];
            defs.push_back(d);
        }
    }
};

World& world() {
    static World w;
    return w;
}

void BM_ModelSetLookup(benchmark::State& state) {
    World& w = world();
    for (auto _ : state)
        for (const ArenaEnemy& e : w.enemies) benchmark::DoNotOptimize(&modelSetFor(w.sets, e.modelPath, w.loader));
}
BENCHMARK(BM_ModelSetLookup);

void BM_WeaponChoice(benchmark::State& state) {
    World& w = world();
    for (auto _ : state)
        for (size_t i = 0; i < w.enemies.size(); ++i) {
            const ArenaEnemy& e = w.enemies[i];
            const std::string weapon = weaponModelFor(e.id, &w.defs[i], e.modelPath, e.name);
            benchmark::DoNotOptimize(resolveWeaponModel(weapon));
        }
}
BENCHMARK(BM_WeaponChoice);

void BM_WeaponAttach(benchmark::State& state) {
    World& w = world();
    for (auto _ : state)
        for (size_t i = 0; i < w.enemies.size(); ++i) {
            const ArenaEnemy& e = w.enemies[i];
            const std::string weapon = weaponModelFor(e.id, &w.defs[i], e.modelPath, e.name);
            benchmark::DoNotOptimize(
                resolveWeaponAttachFrom(w.attachMap, attachModelKey(e.modelPath), "versus_tier2", weapon, &w.defs[i], std::nullopt));
        }
}
BENCHMARK(BM_WeaponAttach);

void BM_HitShape(benchmark::State& state) {
    World& w = world();
    auto setFor = [&w](const std::string& path) -> ModelSet& { return modelSetFor(w.sets, path, w.loader); };
    for (auto _ : state)
        for (size_t i = 0; i < w.enemies.size(); ++i) benchmark::DoNotOptimize(enemyHitShape(w.enemies[i], &w.defs[i], setFor));
}
BENCHMARK(BM_HitShape);

} // namespace

BENCHMARK_MAIN();
