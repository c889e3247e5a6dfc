// The practice arena's level as "get_level.php" serves it: decor, a pit with its walk mask, a stone
// wall and a fence picture that block walking just north of the spawn line, enemy kinds, a spawn
// line, a fire patch and a walk-block overlay, all on the generated models and pictures, so every
// part of the level reading and of walking has something to show.
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tools/devserver/sample_data.h"

#include <filesystem>
#include <fstream>

namespace devserver {

namespace {

// Enemy kinds 1 to 3; the local arena's enemies use these ids.
const char* const kLevel = R"({
  "arena_id": 1, "arena_name": "Übungsarena", "level_label": "Stufe 1",
  "floor_texture": "/assets/images/loader/floor.webp",
  "weather_effect": "", "weather_wind_dir": "right",
  "bounds": {"player": {"left": 48, "right": 48, "top": 48, "bottom": 48}},
  "safe_zone_limit": 40,
  "crate_scale": 0.8, "crate_rotation_y_deg": 30,
  "fire_zones": [{"pos_x": 12, "pos_z": -14, "radius": 3}],
  "damage_flame_pct": 9,
  "trees": [
    {"model_path": "/assets/models/box.glb", "pos_x": -18, "pos_z": 10, "scale": 2, "rotation": 0.4},
    {"model_path": "/assets/models/box.glb", "pos_x": 20, "pos_z": 18, "scale": 1.5, "stretch": 2},
    {"model_path": "/assets/images/arena/lochzu.png", "pos_x": 0, "pos_z": -24, "scale": 6, "blocks_walk": 1,
     "walk_mask": {"w": 4, "h": 4, "data": "AAEBAAEBAQEBAQEBAAEBAA=="}},
    {"model_path": "/assets/models/steinwand.glb", "pos_x": 2, "pos_z": -22, "scale": 1},
    {"model_path": "/assets/images/arena/zaun.png", "pos_x": -10, "pos_z": -22, "scale": 6, "blocks_walk": 1}
  ],
  "walk_block_overlay": {"url": "/assets/images/arena/laufsperre.png"},
  "enemies": [
    {"id": 1, "name": "Übungsgladiator", "type": "gladiator", "model_path": "assets/models/gladiator.glb",
     "scale": "1.0", "enemy_level": 2, "difficulty": "leicht", "enemy_weapon_model": "assets/models/box.glb",
     "enemy_weapon_attach": {"y": 0.1, "scale": 0.2, "bone": "hand_r"}},
    {"id": 2, "name": "Kistenwächter", "type": "guard", "model_path": "assets/models/gladiator.glb",
     "scale": "1.2", "enemy_level": 4, "red_tint": true, "no_weapon_model": true},
    {"id": 3, "name": "Arenameister", "type": "boss", "model_path": "assets/models/gladiator.glb",
     "scale": "1.6", "enemy_level": 8, "world_boss": true}
  ],
  "player_spawn_lines": {"lines": [{"points": [{"x": -30, "z": -30}, {"x": 30, "z": -30}]}]},
  "arena_alloy_slots": {"1": {"type": "tin", "hits_left": 5}}
})";

} // namespace

std::string practiceArenaLevel() { return kLevel; }

void installArenaLevel(fakes::FakeWeb& web, const std::string& api) {
    web.on("GET", api + "get_level.php", fakes::Reply{200, kLevel});
}

void writeArenaLevelPictures(const std::string& folder) {
    namespace fs = std::filesystem;
    auto write = [&](const std::string& rel, const std::vector<uint8_t>& rgba, int w, int h) {
        const fs::path path = fs::path(folder) / rel;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary) << fakes::encodePng(rgba, w, h);
    };
    // The walk-block overlay: a wall across the arena's north-west quarter, transparent elsewhere.
    const int side = 150;
    std::vector<uint8_t> overlay(size_t(side) * side * 4, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (x >= 30 && x < 60 && y >= 100 && y < 106) overlay[(size_t(y) * side + x) * 4 + 3] = 255;
    write("assets/images/arena/laufsperre.png", overlay, side, side);
    // The closed pit: a dark disc.
    const int pit = 64;
    std::vector<uint8_t> hole(size_t(pit) * pit * 4, 0);
    for (int y = 0; y < pit; ++y)
        for (int x = 0; x < pit; ++x) {
            const float dx = x - pit / 2.0f, dy = y - pit / 2.0f;
            uint8_t* p = &hole[(size_t(y) * pit + x) * 4];
            if (dx * dx + dy * dy < (pit / 2.0f) * (pit / 2.0f)) p[0] = 40, p[1] = 30, p[2] = 20, p[3] = 255;
        }
    write("assets/images/arena/lochzu.png", hole, pit, pit);
    // The fence: a dark bar across the middle of an otherwise transparent picture; only the bar blocks.
    std::vector<uint8_t> fence(size_t(pit) * pit * 4, 0);
    for (int y = 28; y < 36; ++y)
        for (int x = 0; x < pit; ++x) {
            uint8_t* p = &fence[(size_t(y) * pit + x) * 4];
            p[0] = 90, p[1] = 60, p[2] = 30, p[3] = 255;
        }
    write("assets/images/arena/zaun.png", fence, pit, pit);
}

} // namespace devserver
