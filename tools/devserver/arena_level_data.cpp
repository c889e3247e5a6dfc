// The practice arena's level as "get_level.php" serves it: trees and walls, a pit and a banner with
// walk masks, a flat picture, armed enemies and an animal, spawn lines, a fire patch, the safe zone,
// crates, weather, the player's alloy slots and a walk-block overlay, all on the generated models and
// pictures, so every part of the level reading, drawing and walking has something to show. A
// stone wall and a fence picture just north of the spawn line block walking.
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tools/devserver/sample_data.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace devserver {

namespace {

// The enemy kinds carry the ids of the local arena's enemies (101 to 103). Decor and enemies name
// their models in mixed case ("Tanne.glb", "assets/models/Bandit"); the files on disk are lower
// case and the client's case-insensitive lookup finds them. The bandits are scaled like the players'
// gladiators (2.3 times the generated figure), the leader a head taller. A picture lying flat has no
// rotation: the world turns the square about y before laying it down, which would tilt it into the
// ground. The safe zone's bottom of 0 stands for the limit (40): the combat rectangle reaches z −40,
// so both spawn lines lie inside it and the safe zone begins 10 m south of the southern one.
const char* const kLevel = R"({
  "arena_id": 1, "arena_name": "Übungsarena", "level_label": "Stufe 1",
  "floor_texture": "/assets/images/loader/floor.webp",
  "weather_effect": "Snow", "weather_wind_dir": "left",
  "bounds": {"player": {"left": 48, "right": 48, "top": 48, "bottom": 48}},
  "safe_zone_limit": 40,
  "safe_zone_bounds": {"left": 40, "right": 40, "top": 36, "bottom": 0},
  "crate_scale": 0.8, "crate_rotation_y_deg": 30,
  "fire_zones": [{"pos_x": 12, "pos_z": -14, "radius": 3}],
  "damage_flame_pct": 9,
  "trees": [
    {"model_path": "Tanne.glb", "pos_x": -26, "pos_z": 22, "scale": 1.4, "rotation": 0.4},
    {"model_path": "Tanne.glb", "pos_x": -31, "pos_z": 14, "scale": 1.1},
    {"model_path": "objekte/Tanne.glb", "pos_x": 28, "pos_z": 24, "scale": 1.6, "rotation": 1.1},
    {"model_path": "/assets/modele/objekte/steinmauer.glb", "pos_x": -8, "pos_z": 30, "scale": 2, "stretch": 1.5},
    {"model_path": "Steinmauer.glb", "pos_x": 10, "pos_z": 30, "scale": 2, "rotation": 0.2},
    {"model_path": "/assets/images/arena/lochzu.png", "pos_x": 0, "pos_z": -24, "scale": 6, "blocks_walk": 1,
     "walk_mask": {"w": 4, "h": 4, "data": "AAEBAAEBAQEBAQEBAAEBAA=="}},
    {"model_path": "/assets/images/arena/Banner.png", "pos_x": 30, "pos_z": -6, "scale": 4, "upright": 1,
     "rotation": -1.2, "blocks_walk": 1, "walk_mask": {"w": 2, "h": 1, "data": "AQE="}},
    {"model_path": "/assets/images/arena/sandfleck.png?v=2", "pos_x": -14, "pos_z": -8, "scale": 9},
    {"model_path": "/assets/modele/objekte/steinmauer.glb", "pos_x": 2, "pos_z": -22, "scale": 1, "stretch": 2.5},
    {"model_path": "/assets/images/arena/zaun.png", "pos_x": -10, "pos_z": -22, "scale": 6, "blocks_walk": 1}
  ],
  "walk_block_overlay": {"url": "/assets/images/arena/laufsperre.png"},
  "enemies": [
    {"id": 101, "name": "Bandit", "type": "bandit", "model_path": "assets/models/Bandit",
     "scale": "2.3", "enemy_level": 2, "difficulty": "leicht", "enemy_weapon_model": "Kriegs-Gladius",
     "enemy_weapon_attach": {"y": 0.1, "scale": 1, "bone": "Hand.R"}},
    {"id": 102, "name": "Wolf", "type": "wolf", "model_path": "assets/models/wolf",
     "scale": "1.4", "enemy_level": 4, "red_tint": true, "no_weapon_model": true},
    {"id": 103, "name": "Bandenführer", "type": "boss", "model_path": "assets/models/Bandit",
     "scale": "2,9", "enemy_level": 8, "world_boss": true, "enemy_weapon_model": "Bastardprügel"}
  ],
  "player_spawn_lines": {"lines": [{"points": [{"x": -30, "z": -30}, {"x": 30, "z": -30}]},
                                   {"points": [{"x": -36, "z": -10}, {"x": -36, "z": 10}]}]},
  "arena_alloy_slots": {"1": {"type": "tin", "hits_left": 5}}
})";

const int kHalloweenArena = 4;
const int kFogArena = 5;

} // namespace

std::string practiceArenaLevel() { return kLevel; }

std::string arenaLevel(int arenaId) {
    // The other arenas of the list stand on the practice arena's ground under weathers of their
    // own: a sand storm over the Sandgrube, thunder and lightning over the Clan-Halle, and one arena
    // for each other weather the client draws.
    struct Variant {
        int id;
        const char* name;
        const char* weather;
    };
    static const Variant kVariants[] = {{2, "Sandgrube", "Sandstorm"},   {3, "Clan-Halle", "Thunder"},
                                        {5, "Nebelsumpf", "Fog"},        {6, "Sturmfeld", "Storm"},
                                        {7, "Herbstwald", "Autumn_storm"}, {8, "Sonnenhang", "Sunny_storm"},
                                        {9, "Eisfeld", "Snowstorm"}};
    nlohmann::json level = nlohmann::json::parse(kLevel);
    for (const Variant& v : kVariants)
        if (v.id == arenaId) {
            level["arena_id"] = v.id;
            level["arena_name"] = v.name;
            level["weather_effect"] = v.weather;
        }
    // The fog's veil is a dull brown: on the practice arena's brown ground it would not show, so the
    // swamp has a pale green ground of its own.
    if (arenaId == kFogArena) level["floor_texture"] = "/assets/images/arena/sumpf.png";
    // The Halloween event arena: pumpkin crates whose breaking casts a potion's effect on the
    // breaker (told to everyone through the arena), and the candy the gladiator has gathered.
    if (arenaId == kHalloweenArena) {
        level["arena_id"] = kHalloweenArena;
        level["arena_name"] = "Halloween-Arena";
        level["weather_effect"] = "Rain";
        level["halloween_event"] = true;
        level["halloween_candy"] = 13;
        level["halloween_crate_effects"] = nlohmann::json::array({
            {{"effect", "sleep"}, {"label", "Schlaf"}, {"chance", 35}, {"duration_sec", 4}, {"hits", 2}},
            {{"effect", "blend"}, {"label", "Geblendet"}, {"chance", 35}, {"duration_sec", 6}},
            {{"effect", "dust"}, {"label", "Staubwolke"}, {"chance", 35}, {"duration_sec", 4}},
            {{"effect", "kleopatra"}, {"label", "Gift"}, {"chance", 35}, {"duration_sec", 4}},
        });
    }
    return level.dump();
}

namespace {

// A level as the asking account finds it: the dust on his weapons is his own.
fakes::Reply levelForTheAsker(const std::string& level) {
    nlohmann::json document = nlohmann::json::parse(level);
    document["arena_alloy_slots"] = nlohmann::json::parse(alloySlotsOfTheAsker());
    // And so is the candy he has gathered.
    if (document.contains("halloween_candy")) document["halloween_candy"] = candyOfTheAsker();
    // A helm bought on an earlier visit is still his on the next, worn or taken off as the camp says.
    if (const HelmState helm = helmOfTheAsker(); helm.owned) {
        document["halloween_helm"] = true;
        document["halloween_helm_worn"] = helm.worn;
    }
    return fakes::Reply{200, document.dump()};
}

} // namespace

void installArenaLevel(fakes::FakeWeb& web, const std::string& api) {
    web.onHandler("GET", api + "get_level.php", [](const fakes::RecordedRequest&) { return levelForTheAsker(kLevel); });
    for (int id : {2, 3, kHalloweenArena, 5, 6, 7, 8, 9}) {
        const std::string level = arenaLevel(id);
        web.onHandler("GET", api + "get_level.php?league=" + std::to_string(id),
                      [level](const fakes::RecordedRequest&) { return levelForTheAsker(level); });
    }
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
    // An upright banner (red cloth with a gold stripe) and a flat patch of light sand.
    const int bw = 32, bh = 64;
    std::vector<uint8_t> banner(size_t(bw) * bh * 4, 255);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            uint8_t* p = &banner[(size_t(y) * bw + x) * 4];
            const bool stripe = y > 10 && y < 16;
            p[0] = stripe ? 230 : 160, p[1] = stripe ? 180 : 24, p[2] = stripe ? 40 : 20;
        }
    write("assets/images/arena/banner.png", banner, bw, bh);
    write("assets/images/arena/Banner.png", banner, bw, bh);
    const int sand = 64;
    std::vector<uint8_t> patch(size_t(sand) * sand * 4, 0);
    for (int y = 0; y < sand; ++y)
        for (int x = 0; x < sand; ++x) {
            const float dx = x - sand / 2.0f, dy = y - sand / 2.0f;
            const float d = std::sqrt(dx * dx + dy * dy) / (sand / 2.0f);
            uint8_t* p = &patch[(size_t(y) * sand + x) * 4];
            p[0] = 214, p[1] = 190, p[2] = 140, p[3] = d < 1 ? uint8_t(200 * (1 - d)) : 0;
        }
    write("assets/images/arena/sandfleck.png", patch, sand, sand);
    // The swamp's ground: pale moss with darker tufts and still, grey-green pools.
    const int swamp = 64;
    std::vector<uint8_t> moss(size_t(swamp) * swamp * 4, 255);
    for (int y = 0; y < swamp; ++y)
        for (int x = 0; x < swamp; ++x) {
            uint8_t* p = &moss[(size_t(y) * swamp + x) * 4];
            const float pool = std::sin(x * 0.19f) * std::cos(y * 0.23f) + 0.5f * std::sin((x + y) * 0.11f);
            const bool tuft = (x * 7 + y * 13) % 11 == 0;
            const uint32_t rgb = pool > 0.9f ? 0x7A9C94 : tuft ? 0x6E8E52 : 0x8CAE6A;
            p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
        }
    write("assets/images/arena/sumpf.png", moss, swamp, swamp);
    // The pit as the world draws it: a stone ring with a wooden lid while closed, open to the dark
    // below once the server opens the holes.
    auto writeText = [&](const std::string& rel, const std::string& text) {
        const fs::path path = fs::path(folder) / rel;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary) << text;
    };
    writeText("assets/textures/lochzu.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">)"
              R"(<circle cx="64" cy="64" r="60" fill="#6b6258"/><circle cx="64" cy="64" r="48" fill="#7a5430"/>)"
              R"(<g stroke="#4a3018" stroke-width="4"><line x1="24" y1="48" x2="104" y2="48"/>)"
              R"(<line x1="18" y1="64" x2="110" y2="64"/><line x1="24" y1="80" x2="104" y2="80"/></g></svg>)");
    writeText("assets/textures/lochoffen.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">)"
              R"(<defs><radialGradient id="d"><stop offset="0" stop-color="#000"/><stop offset="1" stop-color="#2a2018"/>)"
              R"(</radialGradient></defs><circle cx="64" cy="64" r="60" fill="#6b6258"/>)"
              R"svg(<circle cx="64" cy="64" r="48" fill="url(#d)"/></svg>)svg");
}

} // namespace devserver
