#include "arena/world/level_data.h"

#include "app/asset_path.h"
#include "app/log.h"
#include "arena/world/model_names.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <cmath>

namespace {

float clampF(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// Integers are taken from the float reading by truncation; NaN and out-of-range stop at 0 / the limits.
int intFrom(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483520.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Elements of a level array up to cap; the rest is cut with a log line.
size_t takenCount(const Json& arr, size_t cap, const char* what) {
    return jsonTakenCount(arr, cap, std::string("Level: ") + what);
}

// The path with anything from the first '?' or '#' cut off.
std::string withoutQuery(const std::string& path) { return path.substr(0, path.find_first_of("?#")); }

bool endsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return s.size() >= n && toLower(s.substr(s.size() - n)) == suffix;
}

// A string member holding JSON text, parsed without exceptions; anything else as it is.
Json inlineJson(const Json& v) {
    if (!v.is_string()) return v;
    Json parsed = jsonParse(v.get_ref<const std::string&>());
    return parsed.is_discarded() ? Json() : parsed;
}

FireZone readFireZone(const Json& el) {
    FireZone z;
    z.x = jsonCoordOr(el, "pos_x", 0);
    z.z = jsonCoordOr(el, "pos_z", 0);
    const float r = jsonCoordOr(el, "radius", 4);
    z.radius = (std::isnan(r) || r < 1) ? 1 : r;
    return z;
}

void readWalkMask(ArenaDecor& d, const Json& wm) {
    d.maskWidth = intFrom(jsonFloatOr(wm, "w", 0));
    d.maskHeight = intFrom(jsonFloatOr(wm, "h", 0));
    if (d.maskWidth < 1 || d.maskHeight < 1) return;
    const uint64_t cells = uint64_t(d.maskWidth) * uint64_t(d.maskHeight);
    if (cells > kMaxWalkMaskCells) {
        logWarn("Level: Laufmaske " + std::to_string(d.maskWidth) + "x" + std::to_string(d.maskHeight) +
                " zu groß, verworfen: " + printableForLog(d.modelPath));
        return;
    }
    // Data, not a text to show: read whole.
    const Json* data = jsonMember(wm, "data");
    std::vector<uint8_t> bytes =
        base64DecodeLoose(data && data->is_string() ? data->get_ref<const std::string&>() : std::string());
    if (bytes.size() < cells) {
        logWarn("Level: Laufmaske passt nicht zu ihren Daten (" + std::to_string(bytes.size()) + " statt " +
                std::to_string(cells) + " Bytes), verworfen: " + printableForLog(d.modelPath));
        return;
    }
    bytes.resize(static_cast<size_t>(cells));
    d.mask = std::move(bytes);
}

// A picture path its pass leaves undrawn, an address: no file here is named, so it is kept as
// written and not judged.
bool isAddress(const std::string& path) { return stripLeadingSlashes(path).rfind("http", 0) == 0; }

ArenaDecor readDecor(const Json& el) {
    ArenaDecor d;
    d.posX = jsonCoordOr(el, "pos_x", 0);
    d.posZ = jsonCoordOr(el, "pos_z", 0);
    d.scale = jsonCoordOr(el, "scale", 1);
    d.rotation = jsonCoordOr(el, "rotation", 0);
    d.stretch = clampF(jsonFloatOr(el, "stretch", 1), 0.1f, 20.0f);
    d.posY = jsonCoordOr(el, "pos_y", -1);
    // Kept as written: the decor passes read it again (an image without its leading slashes, a
    // model through the decor folder), and what that reading names is judged here and where it is
    // read; an image at an address is left undrawn by its pass. A path that leads out of the assets
    // names no file, but the element stays whole: a hole still moves the gladiator and a given walk
    // mask still blocks.
    d.modelPath = jsonStringOr(el, "model_path");
    d.isImage = isImagePath(withoutQuery(d.modelPath));
    if (!(d.isImage && isAddress(d.modelPath)))
        confineAssetPath(d.modelPath, "Level model_path", d.isImage ? stripLeadingSlashes : objectAssetPath);
    d.upright = jsonFloatOr(el, "upright", 0) == 1.0f;
    const float blocks = jsonFloatOr(el, "blocks_walk", 0);
    d.blocksWalk = blocks != 0.0f; // NaN counts
    d.isHole = d.isImage && isHolePath(d.modelPath);
    if (d.isImage && d.blocksWalk) {
        const Json& wm = jsonObject(el, "walk_mask");
        if (!wm.empty()) readWalkMask(d, wm);
    }
    d.hasMask = !d.mask.empty();
    return d;
}

void readAttach(ArenaEnemyDef& def, const Json& raw) {
    const Json a = inlineJson(raw);
    if (!a.is_object()) return;
    def.attachX = jsonCoordOr(a, "x", 0);
    def.attachY = jsonCoordOr(a, "y", 0.08f);
    def.attachZ = jsonCoordOr(a, "z", 0.02f);
    def.attachRx = jsonCoordOr(a, "rx", 1.57f);
    def.attachRy = jsonCoordOr(a, "ry", 0);
    def.attachRz = jsonCoordOr(a, "rz", 0);
    def.attachScale = jsonCoordOr(a, "scale", 1);
    def.attachBone = jsonStringOr(a, "bone");
    def.hasAttach = true;
}

ArenaEnemyDef readEnemyDef(const Json& el) {
    ArenaEnemyDef e;
    e.modelPath = keptWhenConfined(jsonStringOr(el, "model_path"), "Level enemy model_path", modelPathUnderAssets);
    e.scale = jsonStringOr(el, "scale");
    e.type = jsonStringOr(el, "type");
    e.name = jsonStringOr(el, "name");
    e.difficulty = jsonStringOr(el, "difficulty");
    // A weapon's name, turned into a model file of the weapon table where it is carried: no path.
    e.weaponModel = jsonStringOr(el, "enemy_weapon_model");
    e.noWeaponModel = jsonFlag(el, "no_weapon_model", true);
    e.elefantNewFile = intFrom(jsonFloatOr(el, "elefant_new_file", 0)) == 1;
    e.loeweNewFile = intFrom(jsonFloatOr(el, "loewe_new_file", 0)) == 1;
    e.redTint = jsonFlag(el, "red_tint", true);
    e.worldBoss = jsonFlag(el, "world_boss", true);
    if (const Json* yaw = jsonMember(el, "model_yaw_offset"))
        e.hasYawOffset = yaw->is_number() || (yaw->is_string() && !yaw->get_ref<const std::string&>().empty());
    e.yawOffset = jsonCoordOr(el, "model_yaw_offset", 0);
    float level = 1;
    if (jsonPresent(el, "enemy_level")) level = jsonFloatOr(el, "enemy_level", 1);
    else if (jsonPresent(el, "level")) level = jsonFloatOr(el, "level", 1);
    e.level = std::max(intFrom(level), 1);
    if (const Json* attach = jsonMember(el, "enemy_weapon_attach")) readAttach(e, *attach);
    return e;
}

CrateEffect readCrateEffect(const Json& el) {
    CrateEffect c;
    c.effect = jsonStringOr(el, "effect");
    c.label = jsonStringOr(el, "label");
    c.chance = jsonFloatOr(el, "chance", 0);
    c.rangeM = jsonFloatOr(el, "range_m", 0);
    const int defDuration = c.effect == "net" ? 15 : c.effect == "sleep" ? 8 : c.effect == "blend" ? 12 : 5;
    c.durationSec = std::max(intFrom(jsonFloatOr(el, "duration_sec", float(defDuration))), 1);
    c.hits = std::max(intFrom(jsonFloatOr(el, "hits", c.effect == "sleep" ? 3.0f : 1.0f)), 1);
    return c;
}

std::vector<SpawnLine> readSpawnLines(const Json& raw) {
    std::vector<SpawnLine> out;
    if (raw.is_null()) return out;
    Json list = inlineJson(raw);
    if (list.is_object()) {
        const Json& lines = jsonArray(list, "lines");
        list = lines;
    }
    if (!list.is_array()) return out;
    const size_t n = takenCount(list, kMaxLevelSpawnLines, "player_spawn_lines");
    for (size_t i = 0; i < n; ++i) {
        const Json& line = list[i];
        const Json* points = nullptr;
        if (line.is_array()) points = &line;
        else if (const Json* p = jsonMember(line, "points"); p && p->is_array()) points = p;
        if (!points) continue;
        SpawnLine s;
        const size_t pn = takenCount(*points, kMaxSpawnLinePoints, "player_spawn_lines points");
        for (size_t k = 0; k < pn; ++k) {
            const Json& pt = (*points)[k];
            if (!pt.is_object()) continue;
            s.points.push_back({jsonCoordOr(pt, "x", 0), jsonCoordOr(pt, "z", 0)});
        }
        if (s.points.size() >= 2) out.push_back(std::move(s));
    }
    return out;
}

bool isAlloyType(const std::string& t) { return t == "tin" || t == "fire" || t == "poison"; }

void readAlloySlots(LevelData& level, const Json& doc) {
    const Json* slots = jsonMember(doc, "arena_alloy_slots");
    if (slots && slots->is_object()) {
        level.hasAlloySlots = true;
        for (const auto& [key, value] : slots->items()) {
            int64_t slot = 0;
            if (!leadingInt(key, slot) || slot < 1 || slot > 9 || !value.is_object()) continue;
            const std::string type = jsonStringOr(value, "type");
            const int hits = intFrom(jsonFloatOr(value, "hits_left", 0));
            if (!isAlloyType(type) || hits <= 0) continue;
            const int cap = type == "tin" ? 12 : 10;
            level.alloySlots[int(slot)] = AlloySlot{type, std::min(hits, cap)};
        }
        return;
    }
    const std::string type = jsonStringOr(doc, "current_alloy_type");
    const int hits = intFrom(jsonFloatOr(doc, "alloy_hits_left", 0));
    if (isAlloyType(type) && hits > 0) {
        level.currentAlloyType = type;
        level.alloyHitsLeft = hits;
    }
}

std::optional<float> rangeAt(const Json& doc, const char* key) {
    const std::optional<float> v = jsonFloatAt(doc, key);
    if (!v || !(*v >= 1 && *v <= 100)) return std::nullopt;
    return v;
}

std::optional<double> multAt(const Json& doc, const char* key) {
    const Json* v = jsonMember(doc, key);
    if (!v || !v->is_number()) return std::nullopt;
    const double d = jsonDoubleOr(doc, key, 1);
    return std::isnan(d) ? 1.0 : std::clamp(d, 0.1, 10.0);
}

// A member without a number (null, an object, a text without digits) leaves the value as it is.
std::optional<float> clampedAt(const Json& doc, const char* key, float lo, float hi) {
    const std::optional<float> v = jsonFloatAt(doc, key);
    if (!v) return std::nullopt;
    return clampF(*v, lo, hi);
}

} // namespace

bool jsonTruthy(const Json& obj, const char* key) { return jsonFlag(obj, key); }

float safeBound(const Json& sides, const char* key, float limit) {
    float v = jsonFloatOr(sides, key, limit);
    if (v == 0.0f) v = limit;
    return clampF(v, 0, 75);
}

std::vector<uint8_t> base64DecodeLoose(const std::string& text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int pending = 0;
    for (char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+' || ch == '-') v = 62;
        else if (ch == '/' || ch == '_') v = 63;
        else continue;
        bits = (bits << 6) | uint32_t(v);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(uint8_t((bits >> pending) & 0xFF));
        }
    }
    return out;
}

bool isImagePath(const std::string& path) {
    for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".svg", ".webp"})
        if (endsWithNoCase(path, ext)) return true;
    return false;
}

bool isHolePath(const std::string& path) {
    // The pits' pictures end in lochzu or lochoffen with .png or .svg: a plain end test, read for
    // every picture of a level.
    const std::string p = withoutQuery(path);
    for (const char* end : {"lochzu.png", "lochzu.svg", "lochoffen.png", "lochoffen.svg"})
        if (endsWithNoCase(p, end)) return true;
    return false;
}

LevelData parseLevel(const Json& doc) {
    LevelData level;
    if (!doc.is_object()) return level;

    level.rangeSleepApply = rangeAt(doc, "range_sleep_apply_m");
    level.rangeBlendApply = rangeAt(doc, "range_blend_apply_m");
    level.rangeNetThrow = rangeAt(doc, "range_net_throw_m");
    level.skillVersusAttackMult = multAt(doc, "skill_versus_attack_mult");
    level.skillVersusSpeedMult = multAt(doc, "skill_versus_speed_mult");

    const Json* pw = jsonMember(doc, "arena_password_required");
    level.passwordRequired = pw && pw->is_boolean() && pw->get<bool>();
    // Ids are the back end's database ids: read as plain numbers, truncated, not through the float
    // reader, whose clamp and precision are made for coordinates.
    if (jsonPresent(doc, "arena_id")) level.arenaId = toInt64(jsonDoubleOr(doc, "arena_id"));

    const Json* err = jsonMember(doc, "error");
    const bool errorSet = err && !err->is_null() && !(err->is_boolean() && !err->get<bool>());
    const Json* success = jsonMember(doc, "success");
    const bool failed = success && success->is_boolean() && !success->get<bool>();
    level.hasError = errorSet || failed;
    if (errorSet) level.errorText = jsonStringOr(doc, "error");
    level.message = jsonStringOr(doc, "message");
    if (const Json* f = jsonMember(doc, "league_forbidden"))
        level.forbidden = (f->is_boolean() && f->get<bool>()) || (f->is_number() && f->get<double>() != 0.0);

    if (const Json* floor = jsonMember(doc, "floor_texture"); floor && floor->is_string()) {
        // An address is drawn as the plain floor.
        const std::string& sent = floor->get_ref<const std::string&>();
        level.floorTexture = isAddress(sent) ? stripLeadingSlashes(sent) : confineAssetPath(sent, "Level floor_texture", stripLeadingSlashes);
    }

    level.weatherEffect = toLower(jsonStringOr(doc, "weather_effect"));
    level.windDir = jsonStringOr(doc, "weather_wind_dir") == "left" ? -1 : 1;
    level.arenaName = jsonStringOr(doc, "arena_name");
    level.passwordArenaName = level.arenaName;
    if (level.arenaName.empty()) level.arenaName = jsonStringOr(doc, "name");
    level.levelLabel = jsonStringOr(doc, "level_label");

    if (const Json& zones = jsonArray(doc, "fire_zones"); !zones.empty()) {
        const size_t n = takenCount(zones, kMaxLevelFireZones, "fire_zones");
        for (size_t i = 0; i < n; ++i) level.fireZones.push_back(readFireZone(zones[i]));
    }
    level.flameDamagePct = clampedAt(doc, "damage_flame_pct", 0, 100);
    level.companionPveDamagePct = clampedAt(doc, "companion_pve_damage_pct", 0, 100);
    level.companionPvpDamagePct = clampedAt(doc, "companion_pvp_damage_pct", 0, 100);

    level.crateScale = clampedAt(doc, "crate_scale", 0.05f, 5);
    level.crateRotationYDeg = clampedAt(doc, "crate_rotation_y_deg", -kArenaCoordLimit, kArenaCoordLimit);
    // Only searched for the pumpkin; the crates' files are fixed ones.
    level.crateModel = jsonStringOr(doc, "crate_model");
    level.halloweenEvent = jsonTruthy(doc, "halloween_event") || level.crateModel.find("kuerbis") != std::string::npos;
    level.halloweenHelm = jsonTruthy(doc, "halloween_helm");
    level.halloweenHelmAdmin = jsonTruthy(doc, "halloween_helm_admin");
    level.halloweenHelmWorn = jsonMember(doc, "halloween_helm_worn") ? jsonTruthy(doc, "halloween_helm_worn") : true;
    level.halloweenCandy = std::max(intFrom(jsonFloatOr(doc, "halloween_candy", 0)), 0);
    if (const Json& effects = jsonArray(doc, "halloween_crate_effects"); !effects.empty()) {
        const size_t n = takenCount(effects, kMaxLevelCrateEffects, "halloween_crate_effects");
        for (size_t i = 0; i < n; ++i) {
            CrateEffect c = readCrateEffect(effects[i]);
            if (!c.effect.empty() && c.chance > 0) level.crateEffects.push_back(std::move(c));
        }
    }

    const Json& bounds = jsonObject(doc, "bounds");
    const Json& player = jsonObject(bounds, "player");
    // "nan" leaves no safe zone and "inf" the widest, as the bounds below have always taken them.
    const float limit = clampF(static_cast<float>(jsonRawDoubleOr(doc, "safe_zone_limit", 65)), 0, 75);
    const Json& sides = jsonObject(doc, "safe_zone_bounds");
    level.safeZoneLeft = safeBound(sides, "left", limit);
    level.safeZoneRight = safeBound(sides, "right", limit);
    level.safeZoneTop = safeBound(sides, "top", limit);
    level.safeZoneBottom = safeBound(sides, "bottom", limit);
    // Each walk bound lies at least 2 beyond the combat rectangle and never inside the player box.
    // A "nan" text would leave the player no rectangle to move in; it counts as not given.
    auto side = [&player](const char* key, float def) {
        const float v = jsonCoordOr(player, key, def);
        return std::isfinite(v) ? v : def;
    };
    auto outer = [](float given, float safe) { return std::max(given, std::max(safe + 2, 1.0f)); };
    level.mapMinX = -outer(side("left", 70), level.safeZoneLeft);
    level.mapMaxX = outer(side("right", 70), level.safeZoneRight);
    level.mapMinZ = -outer(side("bottom", 60), level.safeZoneBottom);
    level.mapMaxZ = outer(side("top", 60), level.safeZoneTop);

    for (const Json& tree : jsonArray(doc, "trees")) {
        ArenaDecor d = readDecor(tree);
        if (!d.modelPath.empty()) level.decor.push_back(std::move(d));
    }

    if (const Json* overlay = jsonMember(doc, "walk_block_overlay")) {
        std::string url = overlay->is_string() ? overlay->get<std::string>() : jsonStringOr(*overlay, "url");
        // Handed on as written: the overlay cuts and checks it as it does the server's event.
        level.walkBlockOverlay = url;
    }

    if (const Json& enemies = jsonArray(doc, "enemies"); !enemies.empty()) {
        const size_t n = takenCount(enemies, kMaxLevelEnemyDefs, "enemies");
        for (size_t i = 0; i < n; ++i) {
            const int id = toInt32(jsonDoubleOr(enemies[i], "id"));
            if (id >= 1) level.enemyDefs[id] = readEnemyDef(enemies[i]);
        }
    }

    if (const Json* lines = jsonMember(doc, "player_spawn_lines")) level.spawnLines = readSpawnLines(*lines);
    readAlloySlots(level, doc);
    return level;
}

LevelReply readLevelReply(const std::string& body, long status) {
    LevelReply reply;
    reply.status = status;
    const Json doc = jsonParse(body);
    reply.isLevel = doc.is_object();
    if (reply.isLevel)
        reply.level = parseLevel(doc);
    else
        reply.excerpt = printableForLog(redactedExcerpt(body, 300));
    return reply;
}
