// What the local arena tells besides the plain relays, at the moments a real arena tells it: the
// gladiator's combat figures and potion ranges at the join, a returning player's place, the running
// gold rain for a latecomer and its end, players walking out of each other's view, a downed player
// and the reason of a death, refused hits, the end of a sleep, the slow of "Ewige Macht", an
// administrator's teleport, and the forced logout and chat clear its switches ask for; the arena's
// own record of a joining gladiator, who stands where (now and then) and a life an enemy lowered,
// where the holes lead next, and its notices: hits refused as too many, a chat blocked as a flood,
// and a blinding or dust potion that missed.
#include "tools/devserver/local_arena.h"

#include "tests/fakes/fake_arena.h"
#include "tools/devserver/sample_data.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace devserver {

namespace {

using Json = nlohmann::json;

int64_t idIn(const Json& m, const char* key) {
    auto it = m.find(key);
    return it != m.end() && it->is_number() ? it->get<int64_t>() : 0;
}

bool sees(const std::vector<int64_t>& ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

bool forget(std::vector<int64_t>& ids, int64_t id) {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return false;
    ids.erase(it);
    return true;
}

std::string streamOut(int64_t id) { return Json{{"t", "stream_out"}, {"players", {id}}, {"enemies", Json::array()}}.dump(); }

} // namespace

void LocalArena::joinExtras(size_t connection, Player& me, Outbox& out) {
    // The arena's own record of the gladiator as it joined.
    out.emplace_back(connection, Json{{"t", "state_me"}, {"id", me.id}, {"name", me.name}, {"clan_id", me.clanId},
                                      {"hp", me.hp}, {"max", me.maxHp}}
                                     .dump());
    hintNextArena(connection, me, out);
    // The gladiator's skill tree: two metres more for a thrown spear, a tenth of triple throws as four.
    out.emplace_back(connection, Json{{"t", "combat_stats"}, {"skill_tree_ranged_range_m", 2},
                                      {"skill_tree_triple_quad_chance_pct", 10}}
                                     .dump());
    // This arena's reach of the aimed potions.
    out.emplace_back(connection, Json{{"t", "potion_ranges"}, {"range_sleep_apply_m", 15}, {"range_blend_apply_m", 15},
                                      {"range_net_throw_m", 14}}
                                     .dump());
    out.emplace_back(connection, Json{{"t", "skill_use_state"}, {"id", me.id}, {"uses_remaining", me.skillUses}}.dump());
    // A rain that is falling now: its drops that still lie.
    if (!rainLying_.empty()) {
        Json drops = Json::array();
        for (const RainDrop& d : rainLying_) drops.push_back({{"id", d.id}, {"x", d.x}, {"z", d.z}, {"amount", d.amount}});
        out.emplace_back(connection, Json{{"t", "arena_gold_rain_drops"}, {"drops", drops}}.dump());
    }
    // The coins of the latest gold bombs that still lie for it.
    for (const Bomb& b : bombs_)
        if ((b.arena == 0 || b.arena == me.arena) && goldBombCoinsTaken(me.id, b.id) < b.count)
            out.emplace_back(connection, b.spawn);
    // Back within a minute of a dropped connection: the gladiator stands where it was, and the
    // others are told so (presence) before its client sends a state from there.
    auto linger = lingering_.find(me.id);
    if (linger != lingering_.end()) {
        if (clock() < linger->second.until) {
            out.emplace_back(connection, Json{{"t", "linger_restore"}, {"have_pos", 1}, {"x", linger->second.x},
                                              {"z", linger->second.z}, {"hp", linger->second.hp}, {"dead", 0}}
                                             .dump());
            me.placed = true;
            me.restorePending = true;
            me.x = me.restoreX = linger->second.x;
            me.z = me.restoreZ = linger->second.z;
        }
        lingering_.erase(linger);
    }
    // The others of its arena are in view until its first state says where it stands.
    for (const auto& [c, p] : players_)
        if (c != connection && p.joined && p.arena == me.arena && !p.lastState.empty()) me.inView.push_back(p.id);
}

void LocalArena::relayState(size_t connection, Player& me, Outbox& out) {
    // Players see each other within the view range only: whoever walks out of it is taken out of
    // the other's arena, and its next state in range brings it back.
    for (auto& [c, p] : players_) {
        if (c == connection || !p.joined || p.arena != me.arena) continue;
        const bool inView = !me.placed || !p.placed || std::hypot(me.x - p.x, me.z - p.z) <= timers_.viewRange;
        if (!inView) {
            if (forget(p.inView, me.id)) out.emplace_back(c, streamOut(me.id));
            if (forget(me.inView, p.id)) out.emplace_back(connection, streamOut(p.id));
            continue;
        }
        out.emplace_back(c, me.lastState);
        if (!sees(p.inView, me.id)) p.inView.push_back(me.id);
        if (!sees(me.inView, p.id) && !p.lastState.empty()) {
            out.emplace_back(connection, p.lastState);
            me.inView.push_back(p.id);
        }
    }
}

void LocalArena::playerFalls(size_t connection, const Player& fallen, bool byPlayer, Outbox& out) {
    out.emplace_back(connection, Json{{"t", "death_reason"}, {"reason", byPlayer ? "pvp" : "enemy"}}.dump());
    if (!byPlayer) return;
    // Downed by a player: everyone in its arena sees it lie.
    for (const auto& [c, p] : players_)
        if (p.joined && p.arena == fallen.arena) out.emplace_back(c, Json{{"t", "pvp_down"}, {"id", fallen.id}}.dump());
}

bool LocalArena::hitRejected(size_t connection, const Player& target, Outbox& out) const {
    // Nobody hurts a gladiator resting in the safe zone (its own client ignores such hits as well).
    if (!target.safe) return false;
    out.emplace_back(connection, Json{{"t", "pvp_hit_reject"}, {"target", target.id}, {"reason", "safe"}}.dump());
    return true;
}

void LocalArena::noteSleep(const Json& effect) {
    Sleep s;
    s.victimId = idIn(effect, "victim_id");
    s.enemyId = idIn(effect, "enemy_id");
    if (s.victimId <= 0 && s.enemyId <= 0) return;
    auto d = effect.find("duration_sec");
    s.until = clock() + (d != effect.end() && d->is_number() && d->get<double>() > 0 ? d->get<double>() : 8.0);
    std::erase_if(sleeps_, [&](const Sleep& o) { return o.victimId == s.victimId && o.enemyId == s.enemyId; });
    sleeps_.push_back(s);
}

void LocalArena::sleepHit(int64_t victimId, int64_t enemyId, Outbox& out) {
    // Three blows wake a sleeper before its time.
    for (auto it = sleeps_.begin(); it != sleeps_.end();) {
        const bool struck = (victimId > 0 && it->victimId == victimId) || (enemyId > 0 && it->victimId <= 0 && it->enemyId == enemyId);
        if (!struck || --it->hitsLeft > 0) {
            ++it;
            continue;
        }
        toAllJoined(out, Json{{"t", "sleep_clear"}, {"victim_id", it->victimId}, {"enemy_id", it->enemyId}}.dump());
        it = sleeps_.erase(it);
    }
}

void LocalArena::timedEvents(Outbox& out) {
    const double t = clock();
    for (auto it = sleeps_.begin(); it != sleeps_.end();) {
        if (t < it->until) {
            ++it;
            continue;
        }
        toAllJoined(out, Json{{"t", "sleep_clear"}, {"victim_id", it->victimId}, {"enemy_id", it->enemyId}}.dump());
        it = sleeps_.erase(it);
    }
    std::erase_if(rainLying_, [&](const RainDrop& d) {
        return std::none_of(rainDrops_.begin(), rainDrops_.end(), [&](const auto& r) { return r.first == d.id; });
    });
    for (auto it = lingering_.begin(); it != lingering_.end();)
        it = t >= it->second.until ? lingering_.erase(it) : std::next(it);
    for (auto& [c, p] : players_) {
        if (!p.joined) continue;
        if (timers_.forceLogoutSec > 0 && !p.loggedOut && t - p.joinedAt >= timers_.forceLogoutSec) {
            p.loggedOut = true;
            out.emplace_back(c, R"({"t":"force_logout"})");
        }
    }
    // A moderator clears the chat of an arena a while after its players wrote: their lines go, the
    // system's stay.
    for (auto it = chatClearAt_.begin(); it != chatClearAt_.end();) {
        if (t < it->second) {
            ++it;
            continue;
        }
        for (const auto& [c, p] : players_)
            if (p.joined && p.arena == it->first) out.emplace_back(c, R"({"t":"chat_clear"})");
        it = chatClearAt_.erase(it);
    }
}

bool LocalArena::adminCommand(size_t connection, const std::string& text, Outbox& out) {
    // "/tp" moves the writer to the middle of the arena, "/tp <x> <z>" to that point: every player
    // of the local arena is its administrator.
    if (text != "/tp" && text.rfind("/tp ", 0) != 0) return false;
    float x = 0, z = 8;
    std::istringstream args(text.substr(3));
    float ax = 0, az = 0;
    if (args >> ax >> az && std::isfinite(ax) && std::isfinite(az)) {
        x = std::clamp(ax, -60.0f, 60.0f);
        z = std::clamp(az, -60.0f, 60.0f);
    }
    out.emplace_back(connection, Json{{"t", "admin_teleport"}, {"x", x}, {"z", z}}.dump());
    return true;
}

void LocalArena::noteChatLine(const Player& writer) {
    if (timers_.chatClearSec > 0 && !chatClearAt_.count(writer.arena)) chatClearAt_[writer.arena] = clock() + timers_.chatClearSec;
}

void LocalArena::playerGone(const Player& gone) {
    for (auto& [c, p] : players_) forget(p.inView, gone.id);
    // A connection that dropped without a leave: its place is kept for a while.
    if (!gone.joined || gone.left || !gone.placed || gone.hp <= 0 || gone.id <= 0) return;
    lingering_[gone.id] = {gone.x, gone.z, gone.hp, clock() + timers_.lingerSec};
}

void LocalArena::noteBomb(const Json& spawn, int arena) {
    const auto bombId = spawn.find("bomb_id");
    const std::string id = bombId != spawn.end() && bombId->is_string() ? bombId->get<std::string>() : "";
    if (id.empty() || std::any_of(bombs_.begin(), bombs_.end(), [&](const Bomb& b) { return b.id == id; })) return;
    Json kept = spawn;
    kept.erase("arena");
    const auto count = spawn.find("count");
    // As many coins as a client lays for it: six when it names none, twelve at most.
    const double named = count != spawn.end() && count->is_number() ? count->get<double>() : 0;
    const int n = named < 1 ? 6 : int(std::min(named, 12.0));
    bombs_.push_back({id, kept.dump(), arena, n});
    if (bombs_.size() > timers_.bombsKept) bombs_.erase(bombs_.begin(), bombs_.end() - long(timers_.bombsKept));
}

void LocalArena::slowByMight(const Player& me, size_t struck, Outbox& out) const {
    // While its "Ewige Macht" lasts, a gladiator's blows slow the one struck for a moment.
    if (clock() >= me.mightUntil) return;
    out.emplace_back(struck, Json{{"t", "ewige_macht_state"}, {"slowed", true}, {"slow_factor", 0.5}, {"expires_in_ms", 1500}}.dump());
}

void LocalArena::hintNextArena(size_t connection, const Player& me, Outbox& out) const {
    // The holes' next opening leads into another arena (every other one does).
    if (holeOpenings_ % 2 != 0 || timers_.teleportDest <= 0 || timers_.teleportDest == arenaId_ || timers_.teleportDest == me.arena) return;
    out.emplace_back(connection, Json{{"t", "next_arena_hint"}, {"id", timers_.teleportDest}}.dump());
    // Nothing on the client's screen shows it: the server's output does.
    std::printf("devserver: next_arena_hint %d an %s\n", timers_.teleportDest, me.name.c_str());
    std::fflush(stdout);
}

void LocalArena::tellPresence(Outbox& out) const {
    // Who stands where, now and then, also for players who stand still and send no states: each
    // placed player to those of its arena who have it in view.
    for (const auto& [from, p] : players_) {
        if (!p.joined || !p.placed || p.id <= 0) continue;
        const std::string text = Json{{"t", "presence"}, {"id", p.id}, {"name", p.name}, {"clan_id", p.clanId},
                                      {"x", p.x}, {"z", p.z}, {"hp", p.hp}, {"max", p.maxHp}}
                                     .dump();
        for (const auto& [to, q] : players_)
            if (to != from && q.joined && q.arena == p.arena && sees(q.inView, p.id)) out.emplace_back(to, text);
    }
}

void LocalArena::syncLife(size_t connection, const Player& p, Outbox& out) const {
    // A life an enemy lowered: the others learn it from the arena, not only from the struck one's next state.
    const std::string text = Json{{"t", "hp_sync"}, {"id", p.id}, {"hp", p.hp}, {"max", p.maxHp}}.dump();
    for (const auto& [c, q] : players_)
        if (c != connection && q.joined && q.arena == p.arena && sees(q.inView, p.id)) out.emplace_back(c, text);
}

bool LocalArena::hitThrottled(size_t connection, Player& me, Outbox& out) {
    const double t = clock();
    std::erase_if(me.hitTimes, [&](double at) { return t - at >= 1.0; });
    if (int(me.hitTimes.size()) < timers_.hitsPerSecond) {
        me.hitTimes.push_back(t);
        return false;
    }
    out.emplace_back(connection, R"({"t":"hit_throttled","kind":"rate"})");
    return true;
}

bool LocalArena::chatBlocked(size_t connection, Player& me, Outbox& out) {
    const double t = clock();
    if (t < me.chatBlockedUntil) {
        out.emplace_back(connection, R"({"t":"antibot_temp_block","kind":"chat"})");
        return true;
    }
    std::erase_if(me.chatTimes, [&](double at) { return t - at >= timers_.chatWindowSec; });
    me.chatTimes.push_back(t);
    if (int(me.chatTimes.size()) <= timers_.chatLinesPerWindow) return false;
    me.chatTimes.clear();
    me.chatBlockedUntil = t + timers_.chatBlockSec;
    out.emplace_back(connection, R"({"t":"antibot_temp_block","kind":"chat"})");
    return true;
}

bool LocalArena::potionMissed(size_t connection, const Player& me, const std::string& type, const Json& m, Outbox& out) const {
    // A crate's effect falls on the one who broke it: it never misses.
    if (m.contains("halloween_crate")) return false;
    const int64_t target = idIn(m, "target"), enemyId = idIn(m, "enemy_id");
    if (target <= 0 && enemyId <= 0) return false;
    bool found = false;
    float tx = 0, tz = 0;
    if (target > 0) {
        for (const auto& [c, p] : players_)
            if (p.joined && p.id == target && p.arena == me.arena && p.placed) {
                found = true;
                tx = p.x, tz = p.z;
            }
    } else {
        for (const Enemy& e : enemies_)
            if (e.id == enemyId && e.hp > 0) {
                found = true;
                tx = e.cx + e.radius * std::sin(e.angle);
                tz = e.cz + e.radius * std::cos(e.angle);
            }
    }
    // The thrower's reach (the arena's when it names none), with a few metres for states on their way.
    auto r = m.find("apply_range_m");
    const double reach = (r != m.end() && r->is_number() && r->get<double>() > 0 ? r->get<double>() : type == "player_dust" ? 17.0 : 15.0) + 3;
    const char* kind = !found ? "gone" : me.placed && std::hypot(me.x - tx, me.z - tz) > reach ? "range" : nullptr;
    if (!kind) return false;
    out.emplace_back(connection, Json{{"t", type == "player_dust" ? "dust_miss" : "blend_miss"}, {"kind", kind}}.dump());
    return true;
}

} // namespace devserver
