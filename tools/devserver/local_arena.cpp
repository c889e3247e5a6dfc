#include "tools/devserver/local_arena.h"

#include "tests/fakes/fake_arena.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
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

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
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

} // namespace

bool localJoinTokenValid(const std::string& token) {
    return (startsWith(token, "join-") || startsWith(token, "dev-join-")) && token.size() < 200;
}

LocalArena::LocalArena(fakes::FakeArena& server, int arenaId) : server_(server), arenaId_(arenaId) {
    // A bandit, a wolf and the bandits' leader on circles of their own around the arena's middle.
    enemies_ = {{101, -12, 8, 6, 0.0f, 0.35f}, {102, 14, -6, 5, 2.0f, -0.5f}, {103, 0, -18, 8, 4.0f, 0.25f}};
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

size_t LocalArena::joinedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& [c, p] : players_) n += p.joined ? 1 : 0;
    return n;
}

std::string LocalArena::enemyList(bool full) const {
    // The practice level's enemy kinds of the same ids: two armed bandits and a wolf.
    static const char* const kinds[] = {"bandit", "wolf", "boss"};
    static const char* const names[] = {"Bandit", "Wolf", "Bandenführer"};
    Json list = Json::array();
    for (size_t i = 0; i < enemies_.size(); ++i) {
        const Enemy& e = enemies_[i];
        Json one{{"id", e.id},
                 {"x", e.cx + e.radius * std::sin(e.angle)},
                 {"z", e.cz + e.radius * std::cos(e.angle)},
                 {"ry", e.angle + (e.speed > 0 ? 1.5708f : -1.5708f)},
                 {"hp", 40},
                 {"max", 40},
                 {"anim", "walk"}};
        if (full) {
            one["type"] = kinds[i % 3];
            one["name"] = names[i % 3];
            one["level"] = 2 + int(i);
        }
        list.push_back(std::move(one));
    }
    return list.dump();
}

std::string LocalArena::coinList() const {
    Json coins = Json::array();
    for (const Coin& c : coins_) coins.push_back({{"id", c.id}, {"x", c.x}, {"z", c.z}, {"drop_type", c.type}});
    return Json{{"t", "arena_coins"}, {"coins", coins}}.dump();
}

std::string LocalArena::objectSync() const {
    Json crates = Json::array();
    const float spots[][2] = {{-6, -4}, {8, 10}, {20, 2}, {-18, -14}};
    int id = 501;
    for (const auto& s : spots) crates.push_back({{"id", id++}, {"x", s[0]}, {"z", s[1]}, {"hp", 3}, {"max", 3}});
    Json sync{{"t", "object_sync"},
              {"enemies", Json::parse(enemyList(true))},
              {"crates", crates},
              {"expected_total_enemies", enemies_.size()},
              {"expected_total_crates", crates.size()}};
    return sync.dump();
}

void LocalArena::step() {
    std::vector<size_t> targets;
    std::string message;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Enemy& e : enemies_) e.angle += e.speed * float(stepMs_) / 1000.0f;
        for (const auto& [c, p] : players_)
            if (p.joined) targets.push_back(c);
        if (targets.empty()) return;
        message = R"({"t":"enemy_state","list":)" + enemyList(false) + "}";
    }
    for (size_t c : targets) server_.sendTo(c, message);
}

void LocalArena::onText(size_t connection, const std::string& text) {
    const Json m = Json::parse(text, nullptr, false);
    if (!m.is_object()) return;
    const std::string t = textOf(m, "t");
    std::vector<std::pair<size_t, std::string>> out;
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
                me.id = intOf(m, "user_id");
                me.clanId = intOf(m, "clan_id");
                me.name = textOf(m, "name");
                out.emplace_back(connection, Json{{"t", "arena_current"}, {"id", arenaId_}}.dump());
                out.emplace_back(connection, objectSync());
                out.emplace_back(connection, coinList());
                for (const SkillPickup& k : skills_)
                    out.emplace_back(connection, Json{{"t", "skill_spawn"}, {"id", k.id}, {"pickup_uid", k.uid},
                                                      {"name", k.name}, {"x", k.x}, {"z", k.z}}
                                                     .dump());
                Json others = Json::array();
                for (const auto& [c, p] : players_)
                    if (c != connection && p.joined && !p.lastState.empty()) others.push_back(Json::parse(p.lastState));
                if (!others.empty()) out.emplace_back(connection, Json{{"t", "states_batch"}, {"list", others}}.dump());
            }
        } else if (me.joined && t == "state") {
            Json relay = m;
            relay["id"] = me.id;
            relay["name"] = me.name;
            me.lastState = relay.dump();
            for (const auto& [c, p] : players_)
                if (c != connection && p.joined) out.emplace_back(c, me.lastState);
        } else if (me.joined && t == "clan_voice" && me.clanId > 0) {
            // Clan voice goes to the sender's clan mates only.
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
        } else if (me.joined && t == "skill_use_rollback") {
            me.skillUses = std::min(me.skillUses + 1, 3);
        } else if (me.joined && (t == "kleopatra_poison" || t == "net_apply" || t == "player_blind" || t == "player_dust" ||
                                 t == "sleep_spawn")) {
            // Effects a client asks for (crate effects) are applied to its target and told to all.
            Json effect = m;
            effect["victim_id"] = m.contains("target") ? m["target"] : Json(me.id);
            effect["caster_id"] = me.id;
            effect["id"] = me.id;
            const std::string text = effect.dump();
            for (const auto& [c, p] : players_)
                if (p.joined) out.emplace_back(c, text);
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
                skills_.erase(it);
                for (const auto& [c, p] : players_)
                    if (p.joined) out.emplace_back(c, taken);
            }
        } else if (me.joined && t == "clan_id_sync") {
            me.clanId = intOf(m, "clan_id");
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
            ids.push_back(9001);
            out.emplace_back(connection, Json{{"t", "clan_online_roster"}, {"online_ids", ids}}.dump());
        }
    }
    for (auto& [c, message] : out) server_.sendTo(c, message);
}

void LocalArena::onClose(size_t connection) {
    std::vector<size_t> targets;
    int64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = players_.find(connection);
        if (it == players_.end()) return;
        id = it->second.joined ? it->second.id : 0;
        players_.erase(it);
        for (const auto& [c, p] : players_)
            if (p.joined) targets.push_back(c);
    }
    if (id <= 0) return;
    const std::string left = Json{{"t", "player_left"}, {"id", id}}.dump();
    for (size_t c : targets) server_.sendTo(c, left);
}

} // namespace devserver
