// The arena editor on the development server: access for the sample player, a catalog of the
// generated decoration models with their icons, three floor textures, a weather list with a storm,
// and the player's saved arena, kept in memory while the server runs.
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

namespace {

using Json = nlohmann::json;

struct DecoSample {
    const char* name;
    const char* file;      // as the catalog names it
    const char* generated; // the generated model it is a copy of
    const char* icon;
    double scale;
    uint32_t iconRgb;
};
// "Wildgras A" and "Schwarzerle A" carry names the client also looks for on the player's disk.
constexpr DecoSample kDeco[] = {
    {"Fels", "Fels.glb", "decor_rock.glb", "assets/ui/editor/fels.png", 5, 0x8A8580},
    {"Säule", "Saeule.glb", "decor_column.glb", "assets/ui/editor/saeule.png", 5, 0xE8E2D0},
    {"Fass", "Fass.glb", "decor_barrel.glb", "assets/ui/editor/fass.png", 3, 0x8A5A2A},
    {"Kiste", "assets/modele/objekte/Kiste.glb", "decor_crate.glb", "assets/ui/editor/kiste.png", 3, 0xB08040},
    {"Wildgras A", "Wildgras A.glb", "decor_grass.glb", "assets/ui/editor/gras.png", 4, 0x6A9A30},
    {"Schwarzerle A", "Schwarzerle A.glb", "decor_tree.glb", "assets/ui/icon_baum.png", 1, 0x3A7A2A},
};

struct FloorSample {
    const char* path;
    uint32_t from, to;
};
constexpr FloorSample kFloors[] = {
    {"assets/texture-pack-2-ground/textures/grass.png", 0x4C7A2A, 0x36591C},
    {"assets/texture-pack-2-ground/textures/sand.png", 0xD8C08A, 0xB89C62},
    {"assets/editor/floors/lavagestein.png", 0x3A2A28, 0x8A3A18},
};

// A tile with grain, so that tiling shows on the floor.
std::vector<uint8_t> floorTile(int size, uint32_t from, uint32_t to) {
    std::vector<uint8_t> px(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
            h = (h ^ (h >> 13)) * 1274126177u;
            const float t = float((h ^ (h >> 16)) & 255u) / 255.0f;
            uint8_t* p = &px[(size_t(y) * size + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const float a = float(from >> (16 - 8 * c) & 255u), b = float(to >> (16 - 8 * c) & 255u);
                p[c] = uint8_t(a + (b - a) * t);
            }
            p[3] = 255;
        }
    return px;
}

// A round badge in the model's colour on a transparent ground.
std::vector<uint8_t> iconPicture(int size, uint32_t rgb) {
    std::vector<uint8_t> px = fakes::gradientImage(size, size, rgb, rgb);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (x - size / 2.0f) / (size * 0.45f), dy = (y - size / 2.0f) / (size * 0.45f);
            const float r = dx * dx + dy * dy;
            uint8_t* p = &px[(size_t(y) * size + x) * 4];
            if (r > 1) p[3] = 0;
            else if (r > 0.75f) p[0] = p[1] = p[2] = 30;
        }
    return px;
}

struct SavedArena {
    Json arena;          // null until the first save
    int publishedId = 0;
};

// Every account edits and publishes its own arena.
struct SavedArenas {
    std::mutex mutex;
    std::map<int64_t, SavedArena> byUser;
};

} // namespace

void writeEditorAssets(const std::string& folder, const std::string& modelsDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    auto write = [&](const std::string& rel, const std::string& data) {
        const fs::path path = fs::path(folder) / rel;
        fs::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary) << data;
    };
    for (const DecoSample& d : kDeco) {
        const std::string file = d.file;
        const std::string rel = file.rfind("assets/", 0) == 0 ? file : "assets/modele/objekte/" + file;
        fs::create_directories((fs::path(folder) / rel).parent_path(), ec);
        fs::copy_file(fs::path(modelsDir) / d.generated, fs::path(folder) / rel, fs::copy_options::overwrite_existing, ec);
        write(d.icon, fakes::encodePng(iconPicture(64, d.iconRgb), 64, 64));
    }
    for (const FloorSample& f : kFloors) write(f.path, fakes::encodePng(floorTile(64, f.from, f.to), 64, 64));
}

// The last day of premium time that runs premiumDays from today, as "dd.mm.yyyy".
std::string premiumUntil(int premiumDays) {
    const std::time_t until = std::time(nullptr) + std::time_t(premiumDays) * 86400;
    std::tm day{};
    localtime_r(&until, &day);
    char text[16];
    std::strftime(text, sizeof text, "%d.%m.%Y", &day);
    return text;
}

Json editorSnapshot(int premiumDays) {
    Json deco = Json::array();
    for (const DecoSample& d : kDeco)
        deco.push_back({{"name", d.name}, {"file", d.file}, {"icon", d.icon}, {"scale", d.scale}});
    Json textures = Json::array();
    textures.push_back(kFloors[0].path);
    textures.push_back({{"path", kFloors[1].path}});
    textures.push_back({{"path", kFloors[2].path}, {"thumb", kFloors[2].path}});
    const Json weather = Json::array({{{"id", ""}, {"label", "Keiner"}},
                                      {{"id", "rain"}, {"label", "Regen"}},
                                      {{"id", "snow"}, {"label", "Schnee"}},
                                      {{"id", "storm"}, {"label", "Sturm"}}});
    return {{"ok", true},           {"locked", false}, {"is_admin", false}, {"limit", 32},
            {"premium_until", premiumUntil(premiumDays)}, {"deco", deco}, {"textures", textures}, {"weather", weather}};
}

void installEditorData(fakes::FakeWeb& web, const std::string& api) {
    auto arenas = std::make_shared<SavedArenas>();
    // Editing needs premium: any other player gets the refusal, which names no reason of its own.
    web.onHandler("GET", api + "client/page.php?page=editor", [](const fakes::RecordedRequest&) {
        const SamplePlayer me = askingPlayer();
        if (!hasPremium(me)) return fakes::Reply{200, Json{{"ok", true}, {"locked", true}}.dump()};
        return fakes::Reply{200, editorSnapshot(me.premiumDays).dump()};
    });
    web.onHandler("GET", api + "editor_handler.php", [arenas](const fakes::RecordedRequest&) {
        std::lock_guard<std::mutex> lock(arenas->mutex);
        SavedArena* saved = &arenas->byUser[askingUserId()];
        Json reply = {{"success", true}, {"published_arena_id", saved->publishedId}};
        // Nothing saved yet: the editor's own defaults.
        reply["arena"] = saved->arena.is_null() ? Json{{"arena_name", "Meine Arena"},
                                                      {"floor_texture", kFloors[0].path},
                                                      {"weather_effect", ""},
                                                      {"weather_wind_dir", "right"},
                                                      {"objects_data", "[]"}}
                                                : saved->arena;
        return fakes::Reply{200, reply.dump()};
    });
    web.onHandler("POST", api + "editor_handler.php", [arenas](const fakes::RecordedRequest& r) {
        const Json body = Json::parse(r.body, nullptr, false);
        if (!body.is_object()) return fakes::Reply{400, R"({"success":false,"message":"Ungültige Anfrage"})"};
        std::lock_guard<std::mutex> lock(arenas->mutex);
        SavedArena* saved = &arenas->byUser[askingUserId()];
        if (body.value("action", "") == "delete_player_arena") {
            if (saved->publishedId == 0)
                return fakes::Reply{200, R"({"success":false,"message":"Keine veröffentlichte Arena."})"};
            saved->arena = nullptr;
            saved->publishedId = 0;
            return fakes::Reply{200, R"({"success":true,"message":"Arena gelöscht"})"};
        }
        const Json objects = body.contains("objects") && body["objects"].is_array() ? body["objects"] : Json::array();
        if (objects.size() > 32)
            return fakes::Reply{200, R"({"success":false,"message":"Zu viele Objekte."})"};
        // Stored the way the game server keeps it: the objects as JSON text, marked as decoration.
        Json stored = Json::array();
        for (Json o : objects) {
            if (!o.is_object()) continue;
            o["type"] = "deco";
            stored.push_back(o);
        }
        auto text = [&](const char* key) { return body.contains(key) && body[key].is_string() ? body[key] : Json(""); };
        saved->arena = {{"arena_name", text("name")},
                        {"floor_texture", text("texture")},
                        {"weather_effect", text("weather_effect")},
                        {"weather_wind_dir", text("weather_wind_dir")},
                        {"objects_data", stored.dump()}};
        // Each account's published arena has an id of its own.
        if (saved->publishedId == 0) saved->publishedId = int(4610 + askingUserId());
        const Json reply = {{"success", true},
                            {"message", "Arena veröffentlicht"},
                            {"arena_id", saved->publishedId},
                            {"published", true}};
        return fakes::Reply{200, reply.dump()};
    });
}

} // namespace devserver
