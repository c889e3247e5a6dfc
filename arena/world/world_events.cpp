// The arena server's world events applied to ArenaWorld, and the events the screen must act on
// put on its game-event queue in arrival order.
#include "arena/world/arena_world.h"
#include "arena/world/crowd_limits.h"

#include "app/asset_path.h"
#include "app/log.h"
#include "app/server_text.h"
#include "arena/world/model_names.h"
#include "arena/world/world_json.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace {

// Events the dispatcher acts on, passed on unchanged.
constexpr std::string_view kForwarded[] = {
    "attack", "self_clan_id", "pvp_hit", "pvp_hit_reject", "pvp_kill", "death_reason", "net_apply",
    "kleopatra_poison", "magnus_whip", "sleep_spawn", "sleep_clear", "player_blind", "player_dust",
    "flame_spawn", "flame_throw", "object_chip", "gold_rain_spawn", "gold_rain_pickup", "gold_rain_expire",
    "arena_gold_rain_clear", "crate_destroy_credit", "enemy_kill_credit", "reward_persisted", "hole_open",
    "hole_locked", "hole_teleport", "walk_block_overlay", "users_list", "arena_counts", "item_used",
    "combat_stats", "clan_voice", "clan_voice_roster", "clan_online_roster",
};

// Notices that only go to the log.
constexpr std::string_view kLogged[] = {"hit_throttled", "antibot_temp_block", "blend_miss", "dust_miss"};

// The handler a message is sent to. Several message names may share one, as the four kinds of
// player state do, so a handler that must tell them apart looks at the name again.
enum class Kind {
    Forward,
    Log,
    PlayerState,
    StatesBatch,
    PlayerLeft,
    PvpDown,
    WeaponVisual,
    TransformEnd,
    StreamOut,
    ObjectSync,
    ObjectSpawn,
    ObjectDestroyed,
    EnemyState,
    EnemyDmg,
    CrateDmg,
    CrateDestroy,
    SkillSpawnMsg,
    SkillTaken,
    CrateRespawn,
    GoldBombSpawn,
    GoldRainDrops,
    ArenaCoins,
    CoinPickup,
    ChatClear,
    Chat,
    SystemNotice,
    KillFeed,
    JoinDenied,
    SessionEnd,
    ForceLogout,
    ArenaCurrent,
    NextArenaHint,
};

// Built on first use and constant afterwards. The keys are views of string literals, which live as
// long as the program; a view of a temporary text would dangle here.
const std::unordered_map<std::string_view, Kind>& kinds() {
    static const std::unordered_map<std::string_view, Kind> table = [] {
        std::unordered_map<std::string_view, Kind> t = {
            {"state", Kind::PlayerState},        {"state_me", Kind::PlayerState},
            {"presence", Kind::PlayerState},     {"hp_sync", Kind::PlayerState},
            {"states_batch", Kind::StatesBatch}, {"player_left", Kind::PlayerLeft},
            {"pvp_down", Kind::PvpDown},         {"weapon_visual", Kind::WeaponVisual},
            {"transform_end", Kind::TransformEnd}, {"stream_out", Kind::StreamOut},
            {"object_sync", Kind::ObjectSync},   {"object_spawn", Kind::ObjectSpawn},
            {"object_destroyed", Kind::ObjectDestroyed}, {"enemy_state", Kind::EnemyState},
            {"enemy_dmg", Kind::EnemyDmg},       {"crate_dmg", Kind::CrateDmg},
            {"crate_destroy", Kind::CrateDestroy}, {"skill_spawn", Kind::SkillSpawnMsg},
            {"skill_taken", Kind::SkillTaken},   {"crate_respawn", Kind::CrateRespawn},
            {"gold_bomb_spawn", Kind::GoldBombSpawn}, {"arena_gold_rain_drops", Kind::GoldRainDrops},
            {"arena_coins", Kind::ArenaCoins},   {"coin_pickup", Kind::CoinPickup},
            {"coin_pickup_credit", Kind::CoinPickup}, {"chat_clear", Kind::ChatClear},
            {"chat", Kind::Chat},                {"system_notice", Kind::SystemNotice},
            {"kill_feed", Kind::KillFeed},       {"join_denied", Kind::JoinDenied},
            {"arena_session_end", Kind::SessionEnd}, {"force_logout", Kind::ForceLogout},
            {"arena_current", Kind::ArenaCurrent}, {"next_arena_hint", Kind::NextArenaHint},
        };
        // emplace leaves an existing key alone, so a name with its own handler above would keep it
        // even if it were listed as forwarded too.
        for (std::string_view f : kForwarded) t.emplace(f, Kind::Forward);
        for (std::string_view l : kLogged) t.emplace(l, Kind::Log);
        return t;
    }();
    return table;
}

int32_t int32At(const Json& m, const char* key) { return toInt32(jsonDoubleOr(m, key)); }
int64_t int64At(const Json& m, const char* key) { return toInt64(jsonDoubleOr(m, key)); }
// Positions, angles and scales: finite and within the coordinate limit, or they would stay in the
// eased position for good and turn the projection into NaN.
float floatAt(const Json& m, const char* key, float def = 0) { return jsonCoordOr(m, key, def); }

// A text the HUD draws (chat, names, notices), bounded as it is read.
std::string shownTextOr(const Json& m, const char* key, const std::string& def = {}) {
    return shownText(jsonTextOr(m, key, def));
}

// A text kept as a key or a label (an enemy's type or difficulty, an animation, a colour, a bone,
// a character): real ones are a few dozen bytes, and each is compared, lowered or hashed every
// frame, so it is kept within the shown-text bound; only the kept part is copied.
std::string boundedTextOr(const Json& m, const char* key) {
    const Json* v = jsonMember(m, key);
    if (v && v->is_string()) return drawableText(v->get_ref<const std::string&>());
    return drawableText(jsonTextOr(m, key));
}

// The text of a, else of b, else def: a default stands in only for a missing member, so an empty
// text is the text. Bounded, as every one of them is drawn.
std::string textOfFirstPresent(const Json& m, const char* a, const char* b, const char* def) {
    return shownText(jsonTextOr(m, a, jsonTextOr(m, b, def)));
}

// A key the client sends back to the server (a pickup's uid): whole, as it came; numbers as
// jsonTextOr writes them.
std::string keyTextOr(const Json& m, const char* key) {
    const Json* v = jsonMember(m, key);
    return v && v->is_string() ? v->get<std::string>() : jsonTextOr(m, key);
}

// The member reads as a number other than 0; a "nan" text is such a number, so it switches on.
bool numberIsNonZero(const Json& m, const char* key) { return jsonRawDoubleOr(m, key, 0) != 0.0; }

// The cast is needed because char may be signed, in which case such bytes would compare as
// negative.
bool hasByteAbove127(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 128) return true;
    return false;
}

} // namespace

// A positive generation from the server replaces the held one; otherwise the drop keeps its own,
// or gets 1. An existing key stays as it is. The type is part of a new key, so it must be set
// before this call.
void CoinDrop::initPickupKey(CoinDrop& drop, int32_t id, int32_t generation, int64_t now) {
    // Shared by all drops of the process, so two drops made at the same clock value still get
    // different keys.
    static std::atomic<int64_t> seq{0};
    if (generation > 0) drop.generation = generation;
    else if (drop.generation <= 0) drop.generation = 1;
    if (drop.pickupKey.empty())
        drop.pickupKey = "ps_" + std::to_string(id) + "_" + drop.type + "_" + std::to_string(now) + "_" +
                         std::to_string(++seq);
}

// A death animation settles it whatever the hp says. Otherwise hp decides, and a message with
// neither is not a death.
bool messageSaysDead(const Json& message) {
    const std::string anim = jsonPresent(message, "anim") ? jsonTextOr(message, "anim") : std::string();
    if (anim == "dead" || anim == "die") return true;
    // Fractions below one count as dead: 0.5 is dead, 1 is alive.
    if (jsonPresent(message, "hp")) return jsonDoubleOr(message, "hp") < 1;
    return false;
}

// Takes over only what the message carries, because both full player states and small weapon
// messages pass through here. What is absent keeps its earlier value.
void RemotePlayer::readWeaponVisual(RemotePlayer& p, const Json& message) {
    // The path from "assets/" on; an address or folder in front of it is dropped. What is left is
    // kept when the weapon's reading of it (as the model is loaded) names a file under the asset root,
    // or when it is still an address: that opens nothing, the weapon is simply not drawn.
    auto takeModel = [&p](const std::string& raw) {
        std::string kept = stripToAssetsPath(raw);
        if (kept.rfind("http", 0) != 0) kept = keptWhenConfined(kept, "weapon_visual", webAssetPath);
        // A path that was refused or is empty leaves the previous model in place.
        if (!kept.empty()) p.weaponModel = std::move(kept);
    };
    // "special_weapon" has precedence. "name" is a model only in a weapon_visual message; in a
    // player state the same member is the player's name.
    if (jsonPresent(message, "special_weapon")) takeModel(jsonTextOr(message, "special_weapon"));
    else if (jsonPresent(message, "name") && jsonTextOr(message, "t") == "weapon_visual")
        takeModel(jsonTextOr(message, "name"));

    if (jsonPresent(message, "weapon_name")) p.weaponName = shownTextOr(message, "weapon_name");

    if (const Json* dust = jsonMember(message, "dust")) {
        // A dust that is not a text, or not one of the three known kinds, switches the effect off;
        // only a missing member leaves it on.
        const std::string d = dust->is_string() ? dust->get<std::string>() : std::string();
        p.dust = (d == "tin" || d == "fire" || d == "poison") ? d : std::string();
    }

    const Json* wt = jsonMember(message, "weapon_transform");
    // A transform object replaces the whole transform: fields it lacks fall back to the defaults
    // given here, not to the player's previous values.
    if (wt && wt->is_object()) {
        p.weaponOffsetX = floatAt(*wt, "x", 0);
        p.weaponOffsetY = floatAt(*wt, "y", 0.08f);
        p.weaponOffsetZ = floatAt(*wt, "z", 0.02f);
        p.weaponRotX = floatAt(*wt, "rx", 0);
        p.weaponRotY = floatAt(*wt, "ry", 0);
        p.weaponRotZ = floatAt(*wt, "rz", 0);
        p.weaponScale = floatAt(*wt, "scale", 1);
        p.weaponBone = boundedTextOr(*wt, "bone");
        p.hasWeaponTransform = true;
    } else if (jsonPresent(message, "weapon_scale") || jsonPresent(message, "scale")) {
        // Without an object just the scale changes, taken from "weapon_scale", then "scale", then
        // the value already held.
        p.weaponScale = floatAt(message, "weapon_scale", floatAt(message, "scale", p.weaponScale));
    }
}

// Expects the message's position to have been read already, and wasShown to hold the state from
// before the message. A transform that arrives before the player has a place is noted and shown by
// a later message.
void ArenaWorld::readTransform(RemotePlayer& p, const Json& message, bool wasShown) {
    const int64_t now = clock();
    if (!jsonPresent(message, "transformed_until")) {
        // This is the delayed start: the end time is already known and still ahead, and the
        // position has come in since.
        if (p.transformUntil > now && p.hasPosition && !p.transformShown) startShowingTransform(p, now);
        return;
    }
    const int64_t tu = int64At(message, "transformed_until");
    // The end time comes from the server and may lie at either int64 limit; lastTransformEnd is
    // never negative, so the difference below cannot overflow.
    const bool stale = p.transformEnded && (tu <= p.lastTransformEnd || tu - p.lastTransformEnd <= 1000);
    // After a transform has ended, an end time up to 1000 past the last one is taken for an echo
    // of it. With lastTransformEnd at 50000, 50900 does not restart it, while 51200 begins a new
    // one.
    if (tu > now && !stale) {
        p.transformEnded = false;
        p.lastTransformEnd = 0;
        p.transformUntil = tu;
        p.transformPending = true;
        // One that is already showing is merely extended, without starting the display again.
        if (!wasShown && p.hasPosition) startShowingTransform(p, now);
    } else if (wasShown || p.transformPending || p.transformUntil > 0) {
        // Reached for an end time that has passed or is stale, and only when there is something to
        // end, so repeated messages do not end it twice through this path.
        p.endTransform(gameEvents, now);
    }
}

namespace {

// Squared distance on the floor from the gladiator; what no number places is farthest.
float fromFocus(const ArenaWorld& world, float x, float z) {
    // Distances stay squared, which is enough for comparing. An overflow or NaN becomes INFINITY,
    // so the comparisons of the callers always have an order.
    const float dx = x - world.focusX, dz = z - world.focusZ, d = dx * dx + dz * dz;
    return std::isfinite(d) ? d : INFINITY;
}

// Room in a full list for a new record placed by the message: the record held farthest from the
// gladiator gives way when the new one comes nearer (one without a place is farthest). A new one
// without a place, or no nearer, finds none. place(record, x, z) tells a held record's place.
template <class Map, class Place>
bool makeRoom(ArenaWorld& world, Map& held, const Json* placed, Place place) {
    // Without both coordinates the newcomer cannot be ranked, and nothing is given up for it.
    if (!placed || !jsonPresent(*placed, "x") || !jsonPresent(*placed, "z")) return false;
    const float near = fromFocus(world, floatAt(*placed, "x"), floatAt(*placed, "z"));
    auto farthest = held.end();
    // Starts below every possible distance, so that even a record standing on the gladiator can be
    // chosen. On a tie the first one met stays the candidate.
    float far = -1;
    for (auto it = held.begin(); it != held.end(); ++it) {
        float x = 0, z = 0;
        const float d = place(it->second, x, z) ? fromFocus(world, x, z) : INFINITY;
        if (d > far) far = d, farthest = it;
    }
    // The newcomer must be strictly nearer. With the farthest at a squared distance of 400, one
    // that is off by 3 and 4 has 25 and takes the place; one at exactly 400 is refused.
    if (farthest == held.end() || !(near < far)) return false;
    held.erase(farthest);
    return true;
}

// True means that the caller may now write the record under this id; nothing is inserted here. In
// a full list an old record has already been erased by then, so the caller should go on and
// insert.
template <class Map, class Place>
bool roomFor(ArenaWorld& world, Map& held, int32_t id, size_t limit, const char* what, const Json* placed, Place place) {
    // A known id needs no room, since writing it does not make the list grow.
    if (held.count(id)) return true;
    if (held.size() >= limit) return makeRoom(world, held, placed, place);
    // The warning comes with the record that fills the last place, and comes again if the list
    // shrinks and fills up once more.
    if (held.size() + 1 == limit)
        logWarn("Arena: " + std::to_string(limit) + " " + what + " erreicht, weitere nur anstelle der entferntesten");
    return true;
}

} // namespace

// Finds the player or creates a record holding nothing but the id. The result is null when the
// list is full and the message gives no nearer place. Use the pointer before the next call, which
// may erase the record behind it.
RemotePlayer* playerSlot(ArenaWorld& world, int64_t id, const Json* placed) {
    if (auto it = world.players.find(id); it != world.players.end()) return &it->second;
    if (world.players.size() >= kMaxRemotePlayers &&
        !makeRoom(world, world.players, placed, [](const RemotePlayer& p, float& x, float& z) {
            x = p.drawX, z = p.drawZ;
            return p.hasPosition;
        }))
        return nullptr;
    RemotePlayer& p = world.players[id];
    p.id = id;
    // The size is checked after the insertion, and the flag limits this warning to one per world.
    if (world.players.size() == kMaxRemotePlayers && !world.playersFullLogged) {
        world.playersFullLogged = true;
        logWarn("Arena: " + std::to_string(kMaxRemotePlayers) + " Spieler erreicht, weitere nur anstelle der entferntesten");
    }
    return &p;
}

// Ranked by the drawn place, which for a moving enemy can trail behind the one last reported.
bool roomForEnemy(ArenaWorld& world, int32_t id, const Json* placed) {
    return roomFor(world, world.enemies, id, kMaxEnemies, "Gegner", placed, [](const ArenaEnemy& e, float& x, float& z) {
        x = e.drawX, z = e.drawZ;
        return true;
    });
}

// Crates have no separate drawn place, so the stored one is used.
bool roomForCrate(ArenaWorld& world, int32_t id, const Json* placed) {
    return roomFor(world, world.crates, id, kMaxCrates, "Kisten", placed, [](const ArenaCrate& c, float& x, float& z) {
        x = c.x, z = c.z;
        return true;
    });
}

// Coins are not exchanged by distance: once the list is full, a new one is refused and those on
// the floor stay.
bool roomForCoin(const ArenaWorld& world) {
    if (world.coinDrops.size() >= kMaxCoinDrops) return false;
    if (world.coinDrops.size() + 1 == kMaxCoinDrops)
        logWarn("Arena: " + std::to_string(kMaxCoinDrops) + " Münzen erreicht, weitere nicht übernommen");
    return true;
}

// Keeps two limits at once, the number of spawns and the total length of their uids, since a few
// very long uids could outweigh many short ones. The entry named by keep is passed over, so the
// spawn just written survives its own trimming.
void trimSkillSpawns(ArenaWorld& world, const SeenId& keep) {
    auto& spawns = world.skillSpawns;
    size_t bytes = 0;
    for (const auto& [key, s] : spawns) bytes += s.pickupUid.size();
    while (spawns.size() > kMaxSkillSpawns || bytes > kMaxSkillSpawnUidBytes) {
        // Age is the arrival number, where lower is older. Each round scans the map again and
        // removes one entry until both limits hold.
        auto oldest = spawns.end();
        for (auto it = spawns.begin(); it != spawns.end(); ++it)
            if (!(it->first == keep) && (oldest == spawns.end() || it->second.arrival < oldest->second.arrival)) oldest = it;
        // Only the kept entry is left. It stays even if its uid alone exceeds the byte limit, and
        // leaving here keeps the loop from running forever.
        if (oldest == spawns.end()) return;
        bytes -= oldest->second.pickupUid.size();
        spawns.erase(oldest);
        if (!world.skillSpawnsTrimmed) {
            world.skillSpawnsTrimmed = true;
            // The shift by 20 turns bytes into whole MiB for the text.
            logWarn("Arena: mehr als " + std::to_string(kMaxSkillSpawns) + " Fähigkeiten oder " +
                    std::to_string(kMaxSkillSpawnUidBytes >> 20) +
                    " MiB an Kennungen am Boden, die ältesten werden verworfen");
        }
    }
}

// Merges one partial record into a player, so a missing member means "unchanged". The gladiator's
// own id is skipped, as this list holds the others. A first mention creates the player, provided
// there is room.
void ArenaWorld::readPlayer(const Json& m, int64_t ownUserId) {
    const int64_t id = int64At(m, "id");
    if (id <= 0 || id == ownUserId) return;
    RemotePlayer* slot = playerSlot(*this, id, &m);
    if (!slot) return;
    RemotePlayer& p = *slot;
    // Has to be taken before anything below changes the display; readTransform needs the earlier
    // state to tell a start from an extension.
    const bool wasShown = p.transformShown;

    if (jsonPresent(m, "name")) p.name = shownTextOr(m, "name");
    if (jsonPresent(m, "title")) p.title = shownTextOr(m, "title");
    if (jsonPresent(m, "char")) {
        std::string c = boundedTextOr(m, "char");
        // A mangled re-encoding of a known key must not replace it.
        if (!(hasByteAbove127(c) && !p.character.empty())) p.character = std::move(c);
    }
    if (jsonPresent(m, "name_color")) p.nameColor = boundedTextOr(m, "name_color");
    if (jsonPresent(m, "level")) p.level = int32At(m, "level");
    // Held between 1 and 3: a 0 becomes 1 and a 7 becomes 3.
    if (jsonPresent(m, "training_tier")) p.trainingTier = std::clamp(int32At(m, "training_tier"), 1, 3);
    if (jsonPresent(m, "clan_id")) {
        const int64_t v = int64At(m, "clan_id");
        // A zero or negative id does not clear a known clan: with 12 held, 0 leaves 12 and 15
        // replaces it.
        if (v > 0 || p.clanId <= 0) p.clanId = v;
    }
    if (const Json* helm = jsonMember(m, "halloween_helm")) {
        if (helm->is_boolean()) p.halloweenHelm = helm->get<bool>();
        else p.halloweenHelm = numberIsNonZero(m, "halloween_helm");
    }
    if (jsonPresent(m, "x") && jsonPresent(m, "z")) {
        const float x = floatAt(m, "x"), z = floatAt(m, "z");
        p.x = x;
        p.z = z;
        // Measured from the drawn place, not the last reported one. From (0, 0), a report of (8,
        // 8) gives 128 and is eased, while (9, 8) gives 145 and jumps there at once.
        const float dx = p.drawX - x, dz = p.drawZ - z;
        // Further than 12 units is a teleport, not a step: easing would slide across the arena.
        if (!p.hasPosition || dx * dx + dz * dz > 144.0f) {
            p.drawX = x;
            p.drawZ = z;
        }
        p.hasPosition = true;
    }
    if (jsonPresent(m, "ry")) p.ry = floatAt(m, "ry");
    if (const Json* mv = jsonMember(m, "isMoving"); mv && mv->is_boolean()) p.moving = mv->get<bool>();
    if (jsonPresent(m, "anim")) p.anim = boundedTextOr(m, "anim");
    else if (jsonPresent(m, "act")) p.anim = boundedTextOr(m, "act");
    if (jsonPresent(m, "hp")) {
        const double h = jsonDoubleOr(m, "hp");
        // The first hp received is never a hit, as there is nothing to compare it with. A drop of
        // up to half a point is ignored; from 20 to 17.4 the event carries 2, the whole points
        // lost.
        if (p.hpKnown && p.hp > h + 0.5) {
            p.lastHurtAt = clock();
            gameEvents.push_back(Json{{"t", "hp_delta"}, {"id", id}, {"dmg", std::floor(p.hp - h)}});
        }
        p.hp = h;
        p.hpKnown = true;
    }
    if (jsonPresent(m, "max")) p.maxHp = jsonDoubleOr(m, "max");
    RemotePlayer::readWeaponVisual(p, m);
    // Stands after the position block because a transform is shown only for a player with a place,
    // which this same message may have supplied.
    readTransform(p, m, wasShown);
    if (jsonPresent(m, "skill_name")) p.skillName = shownTextOr(m, "skill_name");
    if (jsonPresent(m, "skill_active")) p.skillActive = jsonFlag(m, "skill_active");
    if (jsonPresent(m, "map_safe_active")) p.mapSafe = jsonFlag(m, "map_safe_active");
}

// full marks a complete record, from object_sync or object_spawn. Such a record puts the enemy in
// its place at once and may revive a dead one; an enemy_state entry does neither for an enemy
// already known.
void ArenaWorld::readEnemy(const Json& m, bool full) {
    const int32_t id = int32At(m, "id");
    if (id <= 0) return;
    const bool saysDead = messageSaysDead(m);
    const bool hasHp = jsonPresent(m, "hp");
    const double hp = hasHp ? jsonDoubleOr(m, "hp") : 0.0;

    auto it = enemies.find(id);
    const bool isNew = it == enemies.end();
    // The death test comes first so that a record which is not going to be created cannot push
    // another enemy out of a full list.
    if (isNew && (saysDead || !roomForEnemy(*this, id, &m))) return; // a dead enemy is never created
    if (!isNew && it->second.dead) {
        // A late partial state must not bring a dead enemy back. It takes a complete record that
        // states an hp of at least 1.
        if (!(full && hasHp && hp >= 1)) return;
        it->second.dead = false;
        it->second.deathAt = 0;
    }
    // A new enemy is inserted by id here, after roomForEnemy has possibly erased another record
    // from the map.
    ArenaEnemy& e = isNew ? enemies[id] : it->second;
    e.id = id;
    // Being mentioned again ends the streamed-out mark that a stream_out message sets.
    e.streamedOut = false;

    if (jsonPresent(m, "type")) e.type = boundedTextOr(m, "type");
    if (jsonPresent(m, "name")) e.name = shownTextOr(m, "name");
    if (jsonPresent(m, "x") && jsonPresent(m, "z")) {
        e.x = floatAt(m, "x");
        e.z = floatAt(m, "z");
        // In the other case only the target moves, and the drawn place is left where it was.
        if (full || isNew) {
            e.drawX = e.x;
            e.drawZ = e.z;
        }
    }
    if (jsonPresent(m, "ry")) e.ry = floatAt(m, "ry");
    if (hasHp) e.hp = hp;
    if (jsonPresent(m, "max")) e.maxHp = jsonDoubleOr(m, "max");
    if (jsonPresent(m, "anim")) e.anim = boundedTextOr(m, "anim");
    if (jsonPresent(m, "model_path")) {
        std::string path = jsonTextOr(m, "model_path");
        if (!path.empty()) {
            // Kept as sent: the model choice cuts it down to its part under the models folder, and
            // what that cut names is judged here.
            std::string kept = keptWhenConfined(path, "enemy model_path", modelPathUnderAssets);
            // A refused path keeps the previous model instead of clearing it.
            if (!kept.empty()) e.modelPath = std::move(kept);
        }
    }
    if (jsonPresent(m, "scale")) {
        std::string s = boundedTextOr(m, "scale");
        if (!s.empty()) e.scaleText = std::move(s);
    }
    if (jsonPresent(m, "red_tint")) e.redTint = jsonFlag(m, "red_tint");
    if (jsonPresent(m, "elefant_new_file")) e.elephantNewModel = jsonDoubleOr(m, "elefant_new_file") == 1.0;
    if (jsonPresent(m, "loewe_new_file")) e.lionNewModel = jsonDoubleOr(m, "loewe_new_file") == 1.0;
    // An empty text counts as no offset; otherwise it would be stored as a given one.
    if (jsonPresent(m, "model_yaw_offset") && !jsonTextOr(m, "model_yaw_offset").empty()) {
        e.yawOffset = floatAt(m, "model_yaw_offset");
        e.hasYawOffset = true;
    }
    // "enemy_level" goes before "level", and neither can bring the level below 1.
    if (jsonPresent(m, "enemy_level")) e.level = std::max(int32At(m, "enemy_level"), 1);
    else if (jsonPresent(m, "level")) e.level = std::max(int32At(m, "level"), 1);
    if (jsonPresent(m, "difficulty")) e.difficulty = boundedTextOr(m, "difficulty");

    // Done last, so that the record already holds the place and hp of the message that reports the
    // death.
    if (saysDead) e.markDead(clock());
}

// Updates a known spawn or adds a new one. Either the uid or a positive id identifies it, which
// lets a spawn first announced by id be recognised when a later message brings its uid.
void ArenaWorld::readSkillSpawn(int32_t id, const std::string& pickupUid, float x, float z, const std::string& name,
                                float scale) {
    // With neither key the spawn could not be matched or taken away later.
    if (id <= 0 && pickupUid.empty()) return;
    const std::string displayName = name.empty() ? std::string("Spezialfähigkeit") : name;
    for (auto& [key, s] : skillSpawns) {
        const bool match = (!pickupUid.empty() && s.pickupUid == pickupUid) || (id > 0 && s.id == id);
        if (!match) continue;
        s.x = x;
        s.z = z;
        if (s.name.empty()) s.name = displayName;
        // For a known spawn a scale under 0.6 is ignored and the old one stays; a new spawn gets
        // 1.85 instead.
        if (scale >= 0.6f) s.scale = scale;
        // A uid learned later adds to the byte total, so the limits are checked again. The map key
        // stays the one chosen at creation, which is why the matching above looks at the values
        // and not at the key.
        if (s.pickupUid.empty() && !pickupUid.empty()) {
            s.pickupUid = pickupUid;
            s.arrival = ++skillSpawnArrivals;
            trimSkillSpawns(*this, SeenId(key));
        }
        return;
    }
    SkillSpawn s;
    s.id = id;
    s.pickupUid = pickupUid;
    s.x = x;
    s.z = z;
    s.name = displayName;
    s.scale = scale < 0.6f ? 1.85f : scale;
    s.arrival = ++skillSpawnArrivals;
    // The uid is preferred as the key. Without one, id 42 is stored under "id:42".
    const SeenId key = pickupUid.empty() ? SeenId("id:" + std::to_string(id)) : SeenId(pickupUid);
    skillSpawns[key] = std::move(s);
    trimSkillSpawns(*this, key);
}

// Applies one message. Values that are not objects and unknown names are dropped without a trace.
// Handlers that both change the world and queue an event do the change first, so whoever reads the
// queue finds the world already updated.
void ArenaWorld::handleEvent(const Json& m, int64_t ownUserId) {
    if (!m.is_object()) return;
    const std::string t = jsonTextOr(m, "t");
    auto found = kinds().find(t);
    if (found == kinds().end()) return;

    switch (found->second) {
    case Kind::Forward:
        gameEvents.push_back(m);
        return;
    case Kind::Log: {
        std::string line = "Arena-Server: " + t;
        if (jsonPresent(m, "kind")) line += " " + jsonTextOr(m, "kind");
        logInfo(line); // one per message: the log writes a burst once, with its count
        return;
    }
    case Kind::PlayerState:
        readPlayer(m, ownUserId);
        return;
    case Kind::StatesBatch: {
        const Json& list = jsonArray(m, "list");
        const size_t n = jsonTakenCount(list, kMaxRemotePlayers, "states_batch");
        // Entries are handled as single states are, so the own player is skipped here as well.
        for (size_t i = 0; i < n; ++i) readPlayer(list[i], ownUserId);
        return;
    }
    case Kind::PlayerLeft: {
        auto it = players.find(int64At(m, "id"));
        if (it == players.end()) return;
        RemotePlayer& p = it->second;
        // Zero hp means a corpse only when a maximum is known; a player whose hp was never
        // reported is removed at once.
        if (p.maxHp > 0 && p.hp <= 0) {
            // The corpse stays until its death animation has played.
            p.leftWhileDead = true;
            p.moving = false;
            p.anim = "dead";
        } else {
            players.erase(it);
        }
        return;
    }
    // The event is passed on in any case, also for the own gladiator and for unknown players,
    // whose records are not touched here.
    case Kind::PvpDown: {
        const int64_t id = int64At(m, "id");
        if (id > 0 && id != ownUserId) {
            if (auto it = players.find(id); it != players.end()) {
                RemotePlayer& p = it->second;
                p.hp = 0;
                // Gives the player a known maximum, so that a player_left arriving afterwards
                // treats it as a corpse and not as someone without hp.
                if (p.maxHp <= 0) p.maxHp = 1;
                p.moving = false;
                p.anim = "dead";
            }
        }
        gameEvents.push_back(m);
        return;
    }
    case Kind::WeaponVisual: {
        const int64_t id = int64At(m, "id");
        if (id <= 0 || id == ownUserId) return;
        // No place is passed, so when the list is full an unknown player is not added and no one
        // is displaced.
        if (RemotePlayer* p = playerSlot(*this, id)) RemotePlayer::readWeaponVisual(*p, m);
        return;
    }
    case Kind::TransformEnd:
        if (auto it = players.find(int64At(m, "id")); it != players.end()) it->second.endTransform(gameEvents, clock());
        return;
    // Players are forgotten, whereas enemies are merely marked and keep their state until a
    // message mentions them again.
    case Kind::StreamOut:
        for (const Json& el : jsonArray(m, "players"))
            if (el.is_number()) players.erase(toInt64(el.get<double>()));
        for (const Json& el : jsonArray(m, "enemies"))
            if (el.is_number())
                if (auto it = enemies.find(toInt32(el.get<double>())); it != enemies.end()) it->second.streamedOut = true;
        return;
    case Kind::ObjectSync: {
        // The message is a complete picture, so whatever it does not list must go. Because the
        // list starts empty, an enemy reported as dead is not created at all.
        enemies.clear();
        crates.clear();
        const Json& list = jsonArray(m, "enemies");
        const size_t enemyCount = jsonTakenCount(list, kMaxEnemies, "object_sync enemies");
        for (size_t i = 0; i < enemyCount; ++i) readEnemy(list[i], true);
        const Json& crateList = jsonArray(m, "crates");
        const size_t crateCount = jsonTakenCount(crateList, kMaxCrates, "object_sync crates");
        for (size_t i = 0; i < crateCount; ++i) {
            const Json& el = crateList[i];
            const int32_t id = int32At(el, "id");
            if (id <= 0 || !roomForCrate(*this, id, &el)) continue;
            crates[id] = ArenaCrate{id, floatAt(el, "x"), floatAt(el, "z"), jsonDoubleOr(el, "hp"), jsonDoubleOr(el, "max")};
        }
        expectedEnemies = int32At(m, "expected_total_enemies");
        expectedCrates = int32At(m, "expected_total_crates");
        return;
    }
    case Kind::ObjectSpawn:
        // A missing kind counts as an enemy here, while object_destroyed below takes a missing
        // kind for a crate.
        if (jsonTextOr(m, "kind", "enemy") != "enemy") return;
        readEnemy(m, true);
        gameEvents.push_back(m);
        return;
    case Kind::ObjectDestroyed: {
        const int32_t id = int32At(m, "id");
        if (jsonTextOr(m, "kind") != "enemy") {
            crates.erase(id);
            return;
        }
        auto it = enemies.find(id);
        // With no record there is no place to add, and the message goes on as it came.
        if (it == enemies.end()) {
            gameEvents.push_back(m);
            return;
        }
        it->second.markDead(clock());
        // The event carries the place where the enemy was last drawn, in place of any coordinates
        // the server sent.
        Json copy = m;
        copy["x"] = it->second.drawX;
        copy["z"] = it->second.drawZ;
        gameEvents.push_back(std::move(copy));
        return;
    }
    case Kind::EnemyState: {
        const Json& list = jsonArray(m, "list");
        const size_t n = jsonTakenCount(list, kMaxEnemies, "enemy_state");
        for (size_t i = 0; i < n; ++i) readEnemy(list[i], false);
        return;
    }
    case Kind::EnemyDmg:
        if (auto it = enemies.find(int32At(m, "id")); it != enemies.end()) {
            ArenaEnemy& e = it->second;
            e.hp = jsonDoubleOr(m, "hp", e.hp);
            e.maxHp = jsonDoubleOr(m, "max", e.maxHp);
            // The spear mark is set just for an enemy that survives the hit. An hp missing from
            // the message keeps the old value, which is then tested in the same way.
            if (e.hp < 1) e.markDead(clock());
            else e.spearHit = jsonFlag(m, "spear");
        }
        gameEvents.push_back(m);
        return;
    // A crate at zero hp stays in the list; its removal comes with crate_destroy or
    // object_destroyed.
    case Kind::CrateDmg:
        if (auto it = crates.find(int32At(m, "id")); it != crates.end()) {
            it->second.hp = jsonDoubleOr(m, "hp", it->second.hp);
            it->second.maxHp = jsonDoubleOr(m, "max", it->second.maxHp);
        }
        return;
    // The crate goes first, then what lay there under the same id, and last its drop is placed: a
    // coin, or else a named skill.
    case Kind::CrateDestroy: {
        const int32_t id = int32At(m, "id");
        float x = floatAt(m, "x"), z = floatAt(m, "z");
        // The stored place of the crate is preferred; the message's coordinates serve when the
        // crate is not known.
        if (auto it = crates.find(id); it != crates.end()) {
            x = it->second.x;
            z = it->second.z;
            crates.erase(it);
        }
        const Json* rs = jsonMember(m, "resync");
        const bool resync = (rs && rs->is_boolean() && rs->get<bool>()) || numberIsNonZero(m, "resync");
        // A fresh destruction clears the old drop, so the new one can take its id. A resync
        // repeats an earlier one and must leave the coin, with its pickup key, as it is.
        if (!resync) {
            coinDrops.erase(id);
            removeById(id);
        }
        if (id <= 0) return;
        const std::string dropType = jsonTextOr(m, "drop_type");
        if (isCoinType(dropType)) {
            // The check for an existing coin comes first, so a repeat neither needs room nor sets
            // off the warning.
            if (coinDrops.count(id) || !roomForCoin(*this)) return;
            CoinDrop d;
            d.id = id;
            d.x = x;
            d.z = z;
            d.type = dropType;
            CoinDrop::initPickupKey(d, id, int32At(m, "drop_gen"), clock());
            coinDrops.emplace(id, std::move(d));
        } else {
            const std::string name = shownTextOr(m, "skill_name");
            // A drop that is no coin and has no skill name leaves nothing on the floor.
            if (!name.empty()) readSkillSpawn(id, keyTextOr(m, "pickup_uid"), x, z, name, 1.85f);
        }
        return;
    }
    case Kind::SkillSpawnMsg: {
        // "skill_name" stands in only for a missing "name"; an empty one is the unnamed skill.
        const std::string name = shownTextOr(m, "name", jsonTextOr(m, "skill_name", "Spezialfähigkeit"));
        float scale = floatAt(m, "scale", 1.85f);
        // A size under 0.6 becomes 1.85 before the call, so here even a known spawn takes the new
        // scale.
        if (!(scale >= 0.6f)) scale = 1.85f;
        readSkillSpawn(int32At(m, "id"), keyTextOr(m, "pickup_uid"), floatAt(m, "x"), floatAt(m, "z"), name, scale);
        return;
    }
    case Kind::SkillTaken: {
        const std::string uid = keyTextOr(m, "pickup_uid");
        // The uid decides when there is one; the id is used only without it. The event is queued
        // even if nothing was removed.
        if (!uid.empty()) std::erase_if(skillSpawns, [&uid](const auto& kv) { return kv.second.pickupUid == uid; });
        else removeById(int32At(m, "id"));
        gameEvents.push_back(m);
        return;
    }
    case Kind::CrateRespawn: {
        const int32_t id = int32At(m, "id");
        if (id <= 0 || !roomForCrate(*this, id, &m)) return;
        // A crate without stated hp gets 3, and without a maximum it counts as full: an hp of 5
        // alone gives 5 of 5.
        const double hp = jsonDoubleOr(m, "hp", 3);
        crates[id] = ArenaCrate{id, floatAt(m, "x"), floatAt(m, "z"), hp, jsonDoubleOr(m, "max", hp)};
        return;
    }
    case Kind::GoldBombSpawn: {
        // A bomb's coin count comes from the server; one message may not place thousands of coins.
        const double count = jsonRawDoubleOr(m, "count", 0);
        if (!(count <= kMaxGoldBombCoins)) { // "nan" and "inf" too
            Json copy = m;
            copy["count"] = kMaxGoldBombCoins;
            gameEvents.push_back(std::move(copy));
        } else {
            gameEvents.push_back(m);
        }
        return;
    }
    case Kind::GoldRainDrops: {
        const Json& drops = jsonArray(m, "drops");
        if (drops.size() > kMaxGoldRainDrops) {
            logWarn("arena_gold_rain_drops: " + std::to_string(drops.size()) + " Tropfen, nur " +
                    std::to_string(kMaxGoldRainDrops) + " übernommen");
            // The message is constant, so the surplus is cut from a copy and the first drops are
            // the ones kept.
            Json copy = m;
            copy["drops"].erase(copy["drops"].begin() + std::ptrdiff_t(kMaxGoldRainDrops), copy["drops"].end());
            gameEvents.push_back(std::move(copy));
        } else {
            gameEvents.push_back(m);
        }
        return;
    }
    case Kind::ArenaCoins: {
        const Json& coins = jsonArray(m, "coins");
        const size_t n = jsonTakenCount(coins, kMaxCoinDrops, "arena_coins");
        for (size_t i = 0; i < n; ++i) {
            const Json& el = coins[i];
            const int32_t id = int32At(el, "id");
            const std::string type = jsonTextOr(el, "drop_type");
            // A coin already on the floor is skipped, which keeps the pickup key it was given when
            // it first appeared.
            if (id <= 0 || !isCoinType(type) || coinDrops.count(id)) continue;
            // Leaves the loop instead of skipping the entry: a full list takes none of the rest
            // either.
            if (!roomForCoin(*this)) break;
            CoinDrop d;
            d.id = id;
            d.x = floatAt(el, "x");
            d.z = floatAt(el, "z");
            d.type = type;
            CoinDrop::initPickupKey(d, id, int32At(el, "drop_gen"), clock());
            coinDrops.emplace(id, std::move(d));
        }
        return;
    }
    case Kind::CoinPickup: {
        Json copy = m;
        const int32_t crateId = int32At(m, "crate_id");
        if (auto it = coinDrops.find(crateId); it != coinDrops.end()) {
            const CoinDrop& d = it->second;
            // Fills in the key and the generation from the coin on the floor where the message
            // lacks them. This has to happen before the erase, since d refers to the erased entry.
            if (!d.pickupKey.empty() && !copy.contains("pickup_seq")) copy["pickup_seq"] = d.pickupKey;
            if (d.generation > 0 && jsonDoubleOr(copy, "drop_gen") <= 0) copy["drop_gen"] = d.generation;
            coinDrops.erase(it);
        }
        // Only the credit goes on to the queue. The plain pickup merely takes the coin away.
        if (t == "coin_pickup_credit") {
            logInfo(printableForLog("Münze eingesammelt: Kiste " + jsonTextOr(m, "crate_id") + " (" +
                                    jsonTextOr(m, "type") + ")"));
            gameEvents.push_back(std::move(copy));
        }
        return;
    }
    case Kind::ChatClear:
        std::erase_if(chat, [](const ChatEntry& e) { return !e.system; });
        return;
    case Kind::Chat: {
        const std::string msgId = jsonTextOr(m, "msg_id");
        // A repeated message is recognised by its id among the last ones kept. Without an id it
        // cannot be checked and is always shown.
        if (!msgId.empty()) {
            const SeenId id(msgId);
            if (std::find(recentChatIds.begin(), recentChatIds.end(), id) != recentChatIds.end()) return;
            recentChatIds.push_back(id);
            while (recentChatIds.size() > kRecentChatIdsKept) recentChatIds.pop_front();
        }
        ChatEntry e;
        e.name = shownTextOr(m, "name", "Spieler");
        e.text = shownTextOr(m, "text");
        e.nameColor = jsonTextOr(m, "name_color");
        e.senderId = int64At(m, "id");
        // A sender of 0, which a missing id may also give, makes it a system line, and those
        // survive chat_clear.
        e.system = e.senderId == 0;
        e.scope = jsonTextOr(m, "scope", "world");
        // An unknown scope is shown as world chat.
        if (e.scope != "clan" && e.scope != "pn" && e.scope != "lang") e.scope = "world";
        e.lang = toLower(jsonTextOr(m, "lang"));
        // Keeps the main language: "de-at" becomes "de", and a text without a separator stays
        // whole.
        e.lang = e.lang.substr(0, e.lang.find_first_of("-_"));
        e.clanId = int64At(m, "clan_id");
        e.bold = numberIsNonZero(m, "bold") || jsonTextOr(m, "bold") == "true";
        pushChat(std::move(e));
        return;
    }
    case Kind::SystemNotice: {
        ChatEntry e;
        e.name = "System";
        e.text = shownTextOr(m, "text");
        e.system = true;
        pushChat(std::move(e));
        return;
    }
    case Kind::KillFeed: {
        const std::string killer = shownTextOr(m, "killer_name");
        const std::string target = shownTextOr(m, "target_name");
        // Without a killer's name the line says only that the target fell. The oldest lines leave
        // from the front.
        killFeed.push_back(killer.empty() ? target + " ist gefallen" : killer + "  \u2694  " + target);
        while (killFeed.size() > kKillFeedKept) killFeed.pop_front();
        return;
    }
    case Kind::JoinDenied:
        // "message" goes before "reason", and the fixed text is for messages with neither.
        denyReason = textOfFirstPresent(m, "message", "reason", "Join abgelehnt.");
        logWarn(printableForLog("join_denied: " + denyReason));
        return;
    case Kind::SessionEnd:
        endReason = textOfFirstPresent(m, "message", "reason", "Arena-Sitzung beendet.");
        return;
    case Kind::ForceLogout:
        forceLogout = true;
        return;
    case Kind::ArenaCurrent:
        currentArenaId = int32At(m, "id");
        return;
    case Kind::NextArenaHint:
        nextArenaHint = int32At(m, "id");
        return;
    }
}
