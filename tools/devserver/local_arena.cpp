#include "tools/devserver/local_arena.h"

#include "app/ascii_text.h"
#include "tests/fakes/fake_arena.h"
#include "tools/devserver/sample_data.h"
#include "tools/devserver/sample_players.h"
#include "tools/devserver/sample_world.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>

namespace devserver {

namespace {

using Json = nlohmann::json;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

int64_t intOf(const Json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_number()) return 0;
    return it->get<int64_t>();
}

std::string textOf(const Json& m, const char* key) {
    auto it = m.find(key);
    return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A joined name without its "[TAG] " prefix, lower-cased: what a private message names.
std::string plainName(const std::string& name) {
    std::string n = name;
    if (!n.empty() && n[0] == '[') {
        const size_t close = n.find(']');
        if (close != std::string::npos) n = n.substr(close + 1);
    }
    const size_t first = n.find_first_not_of(' ');
    return lowerAscii(first == std::string::npos ? std::string() : n.substr(first));
}

double numberOf(const Json& m, const char* key) {
    auto it = m.find(key);
    return it != m.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool flagOf(const Json& m, const char* key) {
    auto it = m.find(key);
    return it != m.end() && ((it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() != 0));
}

// The practice level's enemy kinds of the same ids: two armed bandits and a wolf, and their life.
const char* const kKinds[] = {"bandit", "wolf", "boss"};
// Their names, over their heads and in the kill feed alike (the level names them so too).
const char* const kNames[] = {"Bandit", "Wolf", "Bandenführer"};
const double kMaxHp[] = {18000, 12000, 30000};

const char* const kWalkBlockOverlay = "/assets/images/arena/laufsperre.png";

Json enemyJson(const LocalArena::Enemy& e, size_t index, bool full) {
    Json one{{"id", e.id},
             {"x", e.cx + e.radius * std::sin(e.angle)},
             {"z", e.cz + e.radius * std::cos(e.angle)},
             {"ry", e.angle + (e.speed > 0 ? 1.5708f : -1.5708f)},
             {"hp", std::ceil(e.hp)},
             {"max", e.maxHp},
             {"anim", "walk"}};
    if (full) {
        one["type"] = kKinds[index % 3];
        one["name"] = kNames[index % 3];
        one["level"] = 2 + int(index);
    }
    return one;
}

Json crateJson(const LocalArena::Crate& c) { return {{"id", c.id}, {"x", c.x}, {"z", c.z}, {"hp", c.hp}, {"max", c.maxHp}}; }

} // namespace

bool localJoinTokenValid(const std::string& token) {
    return (startsWith(token, "join-") || startsWith(token, "dev-join-")) && token.size() < 200;
}

LocalArena::LocalArena(fakes::FakeArena& server, int arenaId) : server_(server), arenaId_(arenaId) {
    // A bandit, a wolf and the bandits' leader on circles of their own inside the level's combat
    // rectangle (z 0..36), where a strike can reach them.
    enemies_ = {{101, -12, 8, 6, 0.0f, 0.35f}, {102, 14, 10, 5, 2.0f, -0.5f}, {103, 0, 22, 8, 4.0f, 0.25f}};
    for (size_t i = 0; i < enemies_.size(); ++i) enemies_[i].hp = enemies_[i].maxHp = kMaxHp[i % 3];
    crates_ = {{501, -6, -4}, {502, 8, 10}, {503, 20, 2}, {504, -18, -14}};
    // A few steps from the middle of the practice arena's spawn line (0, -30).
    coins_ = {{701, 2.5f, -28, "gold"}, {702, -2.5f, -28, "silver"}, {703, 0, -26.5f, "jackpot"}};
    skills_ = {{801, "skill-801", "Intuitive Agilität", 5, -30}};
}

LocalArena::~LocalArena() { stop(); }

void LocalArena::start(int stepMs) {
    stepMs_ = stepMs;
    server_.setRouter([this](size_t c, const std::string& text) { onText(c, text); });
    server_.setOnClose([this](size_t c) { onClose(c); });
    running_ = true;
    ticker_ = std::thread([this] {
        while (running_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMs_));
            if (running_) step();
        }
    });
}

void LocalArena::stop() {
    running_ = false;
    if (ticker_.joinable()) ticker_.join();
    server_.setRouter(nullptr);
    server_.setOnClose(nullptr);
}

void LocalArena::holdEnemies(bool hold) { enemiesHeld_ = hold; }

size_t LocalArena::joinedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& [c, p] : players_) n += p.joined ? 1 : 0;
    return n;
}

std::string LocalArena::enemyList(bool full) const {
    // The living ones: a dead enemy is out of the list until it comes back.
    Json list = Json::array();
    for (size_t i = 0; i < enemies_.size(); ++i)
        if (enemies_[i].hp > 0) list.push_back(enemyJson(enemies_[i], i, full));
    return list.dump();
}

void LocalArena::setRespawnDelays(double enemySeconds, double crateSeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    enemyRespawnSec_ = enemySeconds;
    crateRespawnSec_ = crateSeconds;
}

void LocalArena::setTimers(const Timers& timers) {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_ = timers;
    nextBombAt_ = nextRainAt_ = nextHoleAt_ = nextCountsAt_ = nextPresenceAt_ = 0;
}

void LocalArena::enemiesStrike(Outbox& out) {
    const double t = clock();
    for (Enemy& e : enemies_) {
        if (e.hp <= 0) continue;
        const float ex = e.cx + e.radius * std::sin(e.angle), ez = e.cz + e.radius * std::cos(e.angle);
        for (auto& [c, p] : players_) {
            if (!p.joined || !p.placed || p.hp <= 0 || p.maxHp <= 0) continue;
            if (std::hypot(p.x - ex, p.z - ez) > timers_.reach) continue;
            auto last = p.struckAt.find(e.id);
            if (last != p.struckAt.end() && t - last->second < timers_.strikeGapSec) continue;
            p.struckAt[e.id] = t;
            const double blow = std::ceil(p.maxHp * timers_.blowShare);
            const bool falls = p.hp > 0 && p.hp <= blow;
            p.hp = std::max(p.hp - blow, 0.0);
            // A gladiator felled by an enemy: the feed names no killer.
            if (falls) toAllJoined(out, Json{{"t", "kill_feed"}, {"killer_name", ""}, {"target_name", p.name}}.dump());
            out.emplace_back(c, Json{{"t", "pvp_hit"}, {"to", "self"}, {"from_enemy", true}, {"enemy_id", e.id},
                                     {"attacker_name", "Gegner"}, {"dmg", blow}}
                                    .dump());
            if (falls) playerFalls(c, p, false, out);
            syncLife(c, p, out);
            sleepHit(p.id, 0, out);
            // The others see the enemy swing.
            toAllJoined(out, Json{{"t", "enemy_state"}, {"list", {{{"id", e.id}, {"x", ex}, {"z", ez}, {"anim", "attack"},
                                                                   {"hp", std::ceil(e.hp)}, {"max", e.maxHp}}}}}
                                 .dump());
        }
    }
}

void LocalArena::worldEvents(Outbox& out) {
    const double t = clock();
    bool anyone = false;
    for (const auto& [c, p] : players_) anyone = anyone || p.joined;
    if (!anyone) return;
    if (nextBombAt_ == 0) {
        nextBombAt_ = t + timers_.goldBombSec;
        nextRainAt_ = t + timers_.goldRainSec;
        nextHoleAt_ = t + timers_.holeOpenSec;
        nextCountsAt_ = t;
        nextPresenceAt_ = t + timers_.presenceSec;
    }
    // The arena closes for whoever has been in it long enough: the HUD's notice leads back to the camp.
    if (timers_.sessionEndSec > 0)
        for (auto& [c, p] : players_)
            if (p.joined && !p.sessionEnded && t - p.joinedAt >= timers_.sessionEndSec) {
                p.sessionEnded = true;
                out.emplace_back(c, Json{{"t", "arena_session_end"}, {"message", "Die Arena schließt für heute."}}.dump());
            }
    // A gold bomb bursts north of the middle of the spawn line, on open ground: its ring of coins
    // (3.5 m across each way) stays clear of the pit's lid and the low wall behind it (z -27 to
    // -21), so every coin can be seen and walked over.
    if (t >= nextBombAt_) {
        nextBombAt_ = t + timers_.goldBombSec;
        const Json bomb{{"t", "gold_bomb_spawn"}, {"bomb_id", "dev-bomb-" + std::to_string(++eventSeq_)},
                        {"count", 6}, {"x", -4 + (eventSeq_ % 3) * 4}, {"z", -14}};
        noteBomb(bomb, 0);
        toAllJoined(out, bomb.dump());
    }
    // A gold rain of eight drops over the middle of the arena; what nobody picks up vanishes. The
    // chat announces it.
    if (t >= nextRainAt_) {
        nextRainAt_ = t + timers_.goldRainSec;
        toAllJoined(out, Json{{"t", "system_notice"}, {"text", "Goldregen! Sammle die Münzen, bevor sie vergehen."}}.dump());
        rainEndsAt_ = t + timers_.rainLifeSec;
        for (int i = 0; i < 8; ++i) {
            const std::string id = "dev-rain-" + std::to_string(++eventSeq_);
            // Every other drop melts away on its own before the rain ends; the rest lie until its end.
            rainDrops_.emplace_back(id, t + timers_.rainLifeSec * (i % 2 == 1 ? 0.6 : 1.0));
            rainLying_.push_back({id, float(-14 + 4 * i), float(-16 + 3 * (i % 3)), 1 + i % 3});
            rainFalling_ = true;
            toAllJoined(out, Json{{"t", "gold_rain_spawn"}, {"drop_id", id}, {"x", -14 + 4 * i}, {"z", -16 + 3 * (i % 3)},
                                  {"amount", 1 + i % 3}}
                                 .dump());
        }
    }
    // A drop whose own time is up before the rain's end vanishes alone.
    for (auto it = rainDrops_.begin(); it != rainDrops_.end();) {
        if (t < it->second || it->second >= rainEndsAt_) {
            ++it;
            continue;
        }
        toAllJoined(out, Json{{"t", "gold_rain_expire"}, {"drop_id", it->first}}.dump());
        it = rainDrops_.erase(it);
    }
    // The rain's end (that of its latest shower) takes what nobody picked up from everyone's arena.
    if (rainFalling_ && (rainDrops_.empty() || t >= rainEndsAt_)) {
        rainFalling_ = false;
        rainDrops_.clear();
        rainLying_.clear();
        toAllJoined(out, R"({"t":"arena_gold_rain_clear"})");
    }
    if (t >= nextHoleAt_) {
        nextHoleAt_ = t + timers_.holeOpenSec;
        toAllJoined(out, R"({"t":"hole_open"})");
        // Every other opening leads into another arena of the list; after one that does not, the
        // players are told where the next one leads.
        if (++holeOpenings_ % 2 == 1 && timers_.teleportDest > 0 && timers_.teleportDest != arenaId_)
            toAllJoined(out, Json{{"t", "hole_teleport"}, {"dest", timers_.teleportDest}}.dump());
        else
            for (const auto& [c, p] : players_)
                if (p.joined) hintNextArena(c, p, out);
    }
    // The arena list's player counts: each player under the arena he is in, and a few sample
    // players who are always about in some of the others.
    if (t >= nextCountsAt_) {
        nextCountsAt_ = t + timers_.countsSec;
        std::map<int, int> counts{{arenaId_, 0}, {2, 3}, {3, 1}, {4, 2}};
        for (const auto& [c, p] : players_)
            if (p.joined) ++counts[p.arena];
        Json list = Json::object();
        for (const auto& [arena, n] : counts) list[std::to_string(arena)] = n;
        toAllJoined(out, Json{{"t", "arena_counts"}, {"counts", list}}.dump());
    }
    if (t >= nextPresenceAt_) {
        nextPresenceAt_ = t + timers_.presenceSec;
        tellPresence(out);
    }
}

double LocalArena::clock() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LocalArena::toAllJoined(Outbox& out, const std::string& text) const {
    for (const auto& [c, p] : players_)
        if (p.joined) out.emplace_back(c, text);
}

void LocalArena::hitEnemy(size_t connection, const Player& me, int64_t enemyId, double damage, bool thrown, Outbox& out) {
    auto it = std::find_if(enemies_.begin(), enemies_.end(), [&](const Enemy& e) { return e.id == enemyId; });
    if (it == enemies_.end() || it->hp <= 0 || !(damage > 0)) return;
    Enemy& e = *it;
    e.hp = std::max(e.hp - damage, 0.0);
    sleepHit(0, e.id, out);
    // Every player sees the life fall; at zero the same message marks the enemy dead.
    toAllJoined(out, Json{{"t", "enemy_dmg"}, {"id", e.id}, {"hp", std::ceil(e.hp)}, {"max", e.maxHp}, {"dmg", std::floor(damage)},
                          {"spear", thrown}, {"by", me.id}}
                         .dump());
    if (e.hp > 0) return;
    const float x = e.cx + e.radius * std::sin(e.angle), z = e.cz + e.radius * std::cos(e.angle);
    e.respawnAt = clock() + enemyRespawnSec_;
    ++e.kills;
    toAllJoined(out, Json{{"t", "object_destroyed"}, {"kind", "enemy"}, {"id", e.id}, {"x", x}, {"z", z}}.dump());
    toAllJoined(out, Json{{"t", "kill_feed"}, {"killer_name", me.name}, {"target_name", kNames[size_t(it - enemies_.begin()) % 3]}}.dump());
    out.emplace_back(connection, Json{{"t", "enemy_kill_credit"},
                                      {"enemy_id", e.id},
                                      {"kill_uid", "dev-" + std::to_string(e.id) + "-" + std::to_string(++killSeq_)},
                                      {"x", x},
                                      {"z", z}}
                                     .dump());
    ++tallies_[me.id].kills;
}

void LocalArena::sendRewards(size_t connection, const Player& me, Outbox& out) const {
    const auto it = tallies_.find(me.id);
    if (it == tallies_.end()) return;
    out.emplace_back(connection, Json{{"t", "reward_persisted"}, {"session_kills", it->second.kills},
                                      {"session_crates", it->second.crates}}
                                     .dump());
    // Nothing on the client's screen shows them: the server's output does.
    std::printf("devserver: reward_persisted an %s: %d Kills, %d Kisten\n", me.name.c_str(), it->second.kills, it->second.crates);
    std::fflush(stdout);
}

void LocalArena::sendClanRoster(Outbox& out, int64_t clanId, size_t except) const {
    if (clanId <= 0) return;
    const double t = clock();
    // Each mate gets the others of its clan in this arena, with who is talking right now.
    for (const auto& [to, reader] : players_) {
        if (to == except || !reader.joined || reader.clanId != clanId) continue;
        Json members = Json::array();
        for (const auto& [c, p] : players_)
            if (c != to && p.joined && p.clanId == clanId)
                members.push_back({{"id", p.id}, {"name", p.name}, {"talk", t - p.talkedAt < 1.0}});
        out.emplace_back(to, Json{{"t", "clan_voice_roster"}, {"members", members}}.dump());
    }
}

void LocalArena::hitCrate(size_t connection, const Player& me, int64_t crateId, Outbox& out) {
    auto it = std::find_if(crates_.begin(), crates_.end(), [&](const Crate& c) { return c.id == crateId; });
    if (it == crates_.end() || it->hp <= 0) return;
    Crate& c = *it;
    c.hp -= 1; // a crate takes three blows whatever the weapon
    toAllJoined(out, Json{{"t", "crate_dmg"}, {"id", c.id}, {"hp", c.hp}, {"max", c.maxHp}}.dump());
    if (c.hp > 0) return;
    c.respawnAt = clock() + crateRespawnSec_;
    // The crate breaks into a silver coin where it stood; its pickup is the coins' own.
    if (std::none_of(coins_.begin(), coins_.end(), [&](const Coin& k) { return k.id == c.id; }))
        coins_.push_back({c.id, c.x, c.z, "silver"});
    toAllJoined(out, Json{{"t", "crate_destroy"}, {"id", c.id}, {"x", c.x}, {"z", c.z}, {"drop_type", "silver"},
                          {"destroyer_id", me.id}}
                         .dump());
    out.emplace_back(connection, Json{{"t", "crate_destroy_credit"}, {"crate_id", c.id}}.dump());
    ++tallies_[me.id].crates;
}

void LocalArena::hitPlayer(size_t connection, const Player& me, int64_t targetId, double damage, bool thrown, Outbox& out) {
    if (targetId <= 0 || targetId == me.id || !(damage > 0)) return;
    for (auto& [c, p] : players_) {
        if (!p.joined || p.id != targetId || p.arena != me.arena) continue;
        if (hitRejected(connection, p, out)) continue;
        slowByMight(me, c, out);
        sleepHit(p.id, 0, out);
        out.emplace_back(c, Json{{"t", "pvp_hit"}, {"to", "self"}, {"attacker_id", me.id}, {"attacker_name", me.name},
                                 {"dmg", std::floor(damage)}, {"spear", thrown}}
                                .dump());
        // A blow at least as large as the life its state last told fells it: the hitter is
        // credited the kill. The next state tells the new life.
        if (p.hp > 0 && damage >= p.hp) {
            p.hp = 0;
            for (const auto& [fc, f] : players_)
                if (f.joined && f.arena == me.arena)
                    out.emplace_back(fc, Json{{"t", "kill_feed"}, {"killer_name", me.name}, {"target_name", p.name}}.dump());
            for (const auto& [hc, h] : players_)
                if (h.joined && h.id == me.id)
                    out.emplace_back(hc, Json{{"t", "pvp_kill"}, {"target_id", targetId},
                                              {"kill_uid", "dev-pvp-" + std::to_string(++killSeq_)}}
                                             .dump());
            playerFalls(c, p, true, out);
        } else if (p.hp > 0) {
            p.hp -= damage;
        }
    }
}

void LocalArena::respawnDue(Outbox& out) {
    const double t = clock();
    for (size_t i = 0; i < enemies_.size(); ++i) {
        Enemy& e = enemies_[i];
        if (e.hp > 0 || t < e.respawnAt) continue;
        e.hp = e.maxHp;
        Json spawn = enemyJson(e, i, true);
        spawn["t"] = "object_spawn";
        spawn["kind"] = "enemy";
        toAllJoined(out, spawn.dump());
    }
    for (auto it = pendingSkills_.begin(); it != pendingSkills_.end();) {
        if (t < it->second) {
            ++it;
            continue;
        }
        const SkillPickup& k = it->first;
        toAllJoined(out, Json{{"t", "skill_spawn"}, {"id", k.id}, {"pickup_uid", k.uid}, {"name", k.name}, {"x", k.x}, {"z", k.z}}.dump());
        skills_.push_back(k);
        it = pendingSkills_.erase(it);
    }
    for (Crate& c : crates_) {
        if (c.hp > 0 || t < c.respawnAt) continue;
        c.hp = c.maxHp;
        Json respawn = crateJson(c);
        respawn["t"] = "crate_respawn";
        toAllJoined(out, respawn.dump());
    }
}

std::string LocalArena::coinList() const {
    Json coins = Json::array();
    for (const Coin& c : coins_) coins.push_back({{"id", c.id}, {"x", c.x}, {"z", c.z}, {"drop_type", c.type}});
    return Json{{"t", "arena_coins"}, {"coins", coins}}.dump();
}

std::string LocalArena::objectSync() const {
    Json crates = Json::array();
    for (const Crate& c : crates_)
        if (c.hp > 0) crates.push_back(crateJson(c));
    Json sync{{"t", "object_sync"},
              {"enemies", Json::parse(enemyList(true))},
              {"crates", crates},
              {"expected_total_enemies", enemies_.size()},
              {"expected_total_crates", crates_.size()}};
    return sync.dump();
}

void LocalArena::step() {
    Outbox out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Enemy& e : enemies_)
            if (e.hp > 0 && !enemiesHeld_) e.angle += e.speed * float(stepMs_) / 1000.0f;
        respawnDue(out);
        toAllJoined(out, R"({"t":"enemy_state","list":)" + enemyList(false) + "}");
        enemiesStrike(out);
        worldEvents(out);
        timedEvents(out);
    }
    for (auto& [c, message] : out) server_.sendTo(c, message);
}

void LocalArena::onText(size_t connection, const std::string& text) {
    const Json m = Json::parse(text, nullptr, false);
    if (!m.is_object()) return;
    const std::string t = textOf(m, "t");
    Outbox out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Player& me = players_[connection];
        if (t == "client_ping") {
            out.emplace_back(connection, R"({"t":"client_pong"})");
        } else if (t == "join") {
            if (!localJoinTokenValid(textOf(m, "ws_token"))) {
                out.emplace_back(connection, Json{{"t", "join_denied"}, {"message", "Join-Token ungültig"}}.dump());
            } else {
                me.joined = true;
                me.joinedAt = clock();
                // The arena this player is in: those in other arenas neither see nor strike him.
                me.arena = intOf(m, "arena") > 0 ? int(intOf(m, "arena")) : arenaId_;
                me.id = intOf(m, "user_id");
                me.clanId = intOf(m, "clan_id");
                me.name = textOf(m, "name");
                // A token this server handed to an account says who joins: his id and clan are the
                // account's, and a name claimed for another id is his gladiator's instead.
                const int64_t account = joinTokenUser(textOf(m, "ws_token"));
                if (account > 0) {
                    const SamplePlayer p = playerById(account);
                    if (me.id != p.userId || me.name.empty()) me.name = p.gladiator;
                    me.id = p.userId;
                    me.clanId = p.clanId;
                }
                me.hp = me.maxHp = numberOf(m, "hp");
                out.emplace_back(connection, Json{{"t", "arena_current"}, {"id", me.arena}}.dump());
                if (account > 0 && me.clanId > 0) out.emplace_back(connection, Json{{"t", "self_clan_id"}, {"clan_id", me.clanId}}.dump());
                // The holes as they stand: shut until the arena first opened them, open from then on
                // (the others' pits are open too), and where they lead when the last opening named it.
                if (holeOpenings_ == 0) {
                    out.emplace_back(connection, R"({"t":"hole_locked"})");
                } else {
                    out.emplace_back(connection, R"({"t":"hole_open"})");
                    if (holeOpenings_ % 2 == 1 && timers_.teleportDest > 0 && timers_.teleportDest != arenaId_ &&
                        timers_.teleportDest != me.arena)
                        out.emplace_back(connection, Json{{"t", "hole_teleport"}, {"dest", timers_.teleportDest}}.dump());
                }
                // The server names the walk-block overlay of this arena (it may change it later).
                out.emplace_back(connection, Json{{"t", "walk_block_overlay"}, {"url", kWalkBlockOverlay}}.dump());
                out.emplace_back(connection, objectSync());
                // What this run has counted for the gladiator in earlier visits (the arena keeps it
                // across switches and restarts of the client).
                sendRewards(connection, me, out);
                out.emplace_back(connection, coinList());
                for (const SkillPickup& k : skills_)
                    out.emplace_back(connection, Json{{"t", "skill_spawn"}, {"id", k.id}, {"pickup_uid", k.uid},
                                                      {"name", k.name}, {"x", k.x}, {"z", k.z}}
                                                     .dump());
                Json others = Json::array();
                for (const auto& [c, p] : players_)
                    if (c != connection && p.joined && p.arena == me.arena && !p.lastState.empty())
                        others.push_back(Json::parse(p.lastState));
                if (!others.empty()) out.emplace_back(connection, Json{{"t", "states_batch"}, {"list", others}}.dump());
                joinExtras(connection, me, out);
            }
        } else if (me.joined && t == "state") {
            Json relay = m;
            relay["id"] = me.id;
            relay["name"] = me.name;
            // The others' rings and labels show this player's clan, which his own state leaves out.
            relay["clan_id"] = me.clanId;
            // And whether he wears the Halloween helm, which a player who joins later never heard.
            if (me.helm >= 0) relay["halloween_helm"] = me.helm == 1;
            me.lastState = relay.dump();
            if (m.contains("hp")) me.hp = numberOf(m, "hp");
            if (numberOf(m, "max") > 0) me.maxHp = numberOf(m, "max");
            if (m.contains("x") && m.contains("z")) {
                me.placed = true;
                me.x = float(numberOf(m, "x"));
                me.z = float(numberOf(m, "z"));
                // The join's own state still comes from the spawn line, sent before its client took
                // the restored place; a state from that place, or one walking, ends the wait.
                if (me.restorePending) {
                    if (textOf(m, "act") == "walk" || std::hypot(me.x - me.restoreX, me.z - me.restoreZ) < 1.0f) {
                        me.restorePending = false;
                    } else {
                        me.x = me.restoreX;
                        me.z = me.restoreZ;
                        relay["x"] = me.x;
                        relay["z"] = me.z;
                        me.lastState = relay.dump();
                    }
                }
            }
            me.safe = flagOf(m, "map_safe_active");
            relayState(connection, me, out);
        } else if (me.joined && (t == "enemy_hit" || t == "crate_hit" || t == "pvp_hit") && hitThrottled(connection, me, out)) {
            // More hits than a gladiator can strike: refused.
        } else if (me.joined && t == "enemy_hit") {
            hitEnemy(connection, me, intOf(m, "enemy_id"), numberOf(m, "dmg"), flagOf(m, "spear"), out);
        } else if (me.joined && t == "crate_hit") {
            hitCrate(connection, me, intOf(m, "crate_id"), out);
        } else if (me.joined && t == "pvp_hit") {
            // The strike used a hit of the dust on the striker's weapon, landed or not.
            if (!textOf(m, "dust").empty() && intOf(m, "alloy_hits_left_before") > 0)
                coatedPlayerHit(me.id, int(intOf(m, "weapon_slot")));
            hitPlayer(connection, me, intOf(m, "target"), numberOf(m, "dmg"), flagOf(m, "spear"), out);
        } else if (me.joined && (t == "attack" || t == "weapon_visual" || t == "flame_throw" || t == "flame_spawn" ||
                                 t == "object_chip")) {
            // What the others in its arena must see of this player's fighting, under its id.
            Json relay = m;
            relay["id"] = me.id;
            const std::string text = relay.dump();
            for (const auto& [c, p] : players_)
                if (c != connection && p.joined && p.arena == me.arena) out.emplace_back(c, text);
        } else if (me.joined && t == "clan_voice" && me.clanId > 0) {
            // Clan voice goes to the sender's clan mates only; when one starts talking, the others
            // get a new roster first.
            const bool starts = clock() - me.talkedAt >= 1.0;
            me.talkedAt = clock();
            if (starts) sendClanRoster(out, me.clanId, connection);
            const std::string relay = Json{{"t", "clan_voice"}, {"id", me.id}, {"p", textOf(m, "p")}, {"name", me.name}}.dump();
            for (const auto& [c, p] : players_)
                if (c != connection && p.joined && p.clanId == me.clanId) out.emplace_back(c, relay);
        } else if (me.joined && t == "skill_try_use") {
            // Three uses of the ability per arena visit; the web side confirms each one.
            const bool granted = me.skillUses > 0;
            if (granted) --me.skillUses;
            Json result{{"t", "skill_try_use_result"}, {"request_id", textOf(m, "request_id")}, {"success", granted},
                        {"uses_remaining", me.skillUses}};
            if (!granted) result["message"] = "Keine Einsätze mehr in dieser Arena.";
            out.emplace_back(connection, result.dump());
            out.emplace_back(connection, Json{{"t", "skill_use_state"}, {"id", me.id}, {"uses_remaining", me.skillUses}}.dump());
        } else if (me.joined && t == "skill_use_rollback") {
            me.skillUses = std::min(me.skillUses + 1, 3);
        } else if (me.joined && (t == "player_blind" || t == "player_dust") && potionMissed(connection, me, t, m, out)) {
            // Thrown at a target out of its reach (or gone): nobody is struck.
        } else if (me.joined && (t == "kleopatra_poison" || t == "net_apply" || t == "player_blind" || t == "player_dust" ||
                                 t == "sleep_spawn")) {
            // Effects a client asks for (crate effects) are applied to its target and told to all.
            // A potion aimed at an enemy names no player: nobody's gladiator is its victim then.
            Json effect = m;
            const int64_t target = intOf(m, "target");
            effect["victim_id"] = target > 0 ? target : intOf(m, "enemy_id") > 0 ? 0 : me.id;
            for (const auto& [c, p] : players_)
                if (target > 0 && p.joined && p.id == target && p.placed && t == "sleep_spawn") {
                    effect["victim_x"] = p.x;
                    effect["victim_z"] = p.z;
                }
            effect["caster_id"] = me.id;
            effect["id"] = me.id;
            if (t == "sleep_spawn") noteSleep(effect);
            const std::string text = effect.dump();
            for (const auto& [c, p] : players_)
                if (p.joined && p.arena == me.arena) out.emplace_back(c, text);
        } else if (me.joined && t == "coin_pickup") {
            const int64_t id = intOf(m, "crate_id");
            auto it = std::find_if(coins_.begin(), coins_.end(), [&](const Coin& c) { return c.id == id; });
            if (it != coins_.end()) {
                const std::string gone = Json{{"t", "coin_pickup"}, {"crate_id", id}, {"type", it->type}}.dump();
                out.emplace_back(connection, Json{{"t", "coin_pickup_credit"}, {"crate_id", id}, {"type", it->type},
                                                  {"user_id", me.id}}
                                                 .dump());
                coins_.erase(it);
                for (const auto& [c, p] : players_)
                    if (p.joined) out.emplace_back(c, gone);
            }
        } else if (me.joined && t == "skill_taken") {
            const std::string uid = textOf(m, "pickup_uid");
            auto it = std::find_if(skills_.begin(), skills_.end(), [&](const SkillPickup& k) { return k.uid == uid; });
            if (it != skills_.end()) {
                const std::string taken = Json{{"t", "skill_taken"}, {"id", it->id}, {"pickup_uid", uid}, {"name", it->name},
                                               {"taken_by", me.id}, {"duration_sec", 20}}
                                              .dump();
                // A while later the other ability lies in its place: the two take turns.
                const bool agility = it->name != "Ewige Macht";
                if (!agility) me.mightUntil = clock() + 20;
                const int next = ++skillSeq_;
                pendingSkills_.push_back({{800 + next, "skill-" + std::to_string(800 + next),
                                           agility ? "Ewige Macht" : "Intuitive Agilität", it->x, it->z},
                                          clock() + timers_.skillRespawnSec});
                skills_.erase(it);
                for (const auto& [c, p] : players_)
                    if (p.joined) out.emplace_back(c, taken);
            }
        } else if (me.joined && t == "gold_rain_pickup") {
            // The first to reach a drop takes it from everyone's arena.
            const std::string id = textOf(m, "drop_id");
            auto it = std::find_if(rainDrops_.begin(), rainDrops_.end(), [&](const auto& d) { return d.first == id; });
            if (it != rainDrops_.end()) {
                rainDrops_.erase(it);
                toAllJoined(out, Json{{"t", "gold_rain_pickup"}, {"drop_id", id}, {"by", me.id}}.dump());
            }
        } else if (me.joined && (t == "item_used" || t == "gold_bomb_spawn")) {
            // A belt item's effect and a bomb a player set off are seen by the others in its arena.
            Json relay = m;
            relay["id"] = me.id;
            if (t == "gold_bomb_spawn") noteBomb(relay, me.arena);
            const std::string text = relay.dump();
            for (const auto& [c, p] : players_)
                if (c != connection && p.joined && p.arena == me.arena) out.emplace_back(c, text);
        } else if (me.joined && (t == "magnus_whip" || t == "bird_swarm" || t == "transform_end" || t == "halloween_helm")) {
            // The whip strikes the others near its caster; a startled swarm of birds, the end of a
            // transformation and the Halloween helmet are seen by the others in the arena.
            Json relay = m;
            relay["id"] = me.id;
            if (t == "halloween_helm") {
                me.helm = flagOf(m, "halloween_helm") ? 1 : 0;
                if (!me.lastState.empty()) {
                    Json state = Json::parse(me.lastState);
                    state["halloween_helm"] = me.helm == 1;
                    me.lastState = state.dump();
                }
            }
            if (t == "magnus_whip") {
                relay["caster_id"] = me.id;
                relay["range_m"] = 3.5;
                relay["duration_sec"] = 5;
            }
            const std::string text = relay.dump();
            for (const auto& [c, p] : players_)
                if (c != connection && p.joined && p.arena == me.arena) out.emplace_back(c, text);
        } else if (me.joined && t == "clan_id_sync") {
            me.clanId = intOf(m, "clan_id");
        } else if (me.joined && t == "leave") {
            me.left = true;
        } else if (me.joined && t == "chat" && adminCommand(connection, textOf(m, "text"), out)) {
            // An administrator's command, not a line of the chat.
        } else if (me.joined && t == "chat" && chatBlocked(connection, me, out)) {
            // A flood of lines: the writer's chat is blocked for a while.
        } else if (me.joined && t == "chat") {
            // World and language lines go to everyone, clan lines to clan mates, private lines to
            // the named player (by the name behind its clan tag) and back to the sender.
            const std::string scope = textOf(m, "scope").empty() ? "world" : textOf(m, "scope");
            Json relay{{"t", "chat"},      {"id", me.id},     {"name", me.name}, {"text", textOf(m, "text")},
                       {"scope", scope},   {"lang", textOf(m, "lang")}, {"name_color", textOf(m, "name_color")},
                       {"clan_id", me.clanId}, {"msg_id", std::to_string(me.id) + "-" + std::to_string(++chatCount_)}};
            const std::string toName = lowerAscii(textOf(m, "to_name"));
            for (const auto& [c, p] : players_) {
                if (!p.joined) continue;
                bool to = scope != "clan" && scope != "pn";
                if (scope == "clan") to = me.clanId > 0 && p.clanId == me.clanId;
                if (scope == "pn") to = c == connection || plainName(p.name) == toName;
                if (to) out.emplace_back(c, relay.dump());
            }
            noteChatLine(me);
        } else if (me.joined && t == "get_users") {
            Json list = Json::array();
            for (const auto& [c, p] : players_)
                if (p.joined) list.push_back({{"id", p.id}, {"name", p.name}, {"league_label", "Arena"}});
            // Two sample players who are always about, so the list and its block buttons have rows.
            list.push_back({{"id", 9001}, {"name", "Aurelia"}, {"name_color", "#ff99cc"}, {"league_label", "Bronze"}});
            list.push_back({{"id", 9002}, {"name", "Brutus"}, {"league_id", 3}});
            out.emplace_back(connection, Json{{"t", "users_list"}, {"players", list}}.dump());
        } else if (me.joined && t == "clan_roster_online") {
            Json ids = Json::array();
            for (const auto& [c, p] : players_)
                if (p.joined && p.clanId > 0 && p.clanId == me.clanId) ids.push_back(p.id);
            if (me.clanId == world::kClanId) ids.push_back(104); // brutus, a clan mate in another arena
            out.emplace_back(connection, Json{{"t", "clan_online_roster"}, {"online_ids", ids}}.dump());
        }
    }
    for (auto& [c, message] : out) server_.sendTo(c, message);
}

void LocalArena::onClose(size_t connection) {
    Outbox out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = players_.find(connection);
        if (it == players_.end()) return;
        const int64_t id = it->second.joined ? it->second.id : 0;
        const int64_t clanId = it->second.joined ? it->second.clanId : 0;
        playerGone(it->second);
        players_.erase(it);
        if (id <= 0) return;
        toAllJoined(out, Json{{"t", "player_left"}, {"id", id}}.dump());
        // The clan mates left behind get their roster without it.
        sendClanRoster(out, clanId, connection);
    }
    for (auto& [c, message] : out) server_.sendTo(c, message);
}

} // namespace devserver
