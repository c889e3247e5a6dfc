#include "tests/fakes/fake_web.h"
#include "tools/devserver/sample_data.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace devserver {

using fakes::Reply;
using nlohmann::json;

namespace {

// What the game loop has booked for the sample player in this run of the server.
struct ArenaBook {
    std::mutex mutex;
    json lastFinish;
    int finishes = 0;
};

ArenaBook& book() {
    static ArenaBook b;
    return b;
}

Reply ok(const json& body) { return Reply{200, body.dump()}; }

// The banner of the practice week and two events of the current month: one running since
// yesterday, one planned a few days ahead, so the arena's calendar shows both kinds.
json eventsCalendar() {
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    char ym[32];
    std::snprintf(ym, sizeof ym, "%04d-%02d", now.tm_year + 1900, now.tm_mon + 1);
    const int today = now.tm_mday, planned = today <= 20 ? today + 5 : 2;
    auto date = [&](int day) { return std::string(ym) + "-" + (day < 10 ? "0" : "") + std::to_string(day); };
    const int from = std::max(1, today - 1), to = std::min(today + 2, 28);
    json events = json::array();
    events.push_back({{"name", "Übungswoche"},
                      {"description", "Doppelte Beute in der Übungsarena"},
                      {"start", date(from) + " 00:00"},
                      {"end", date(to) + " 23:59"},
                      {"start_date", date(from)},
                      {"end_date", date(to) + " 23:59:59"},
                      {"effects", json::array({"Beute x2", "SP +10 %"})},
                      {"active", true}});
    events.push_back({{"name", "Goldregen"},
                      {"description", "Münzen fallen vom Himmel"},
                      {"start", date(planned) + " 18:00"},
                      {"end", date(planned + 1) + " 18:00"},
                      {"start_date", date(planned)},
                      {"end_date", date(planned + 1)},
                      {"effects", json::array()},
                      {"active", false}});
    return {{"success", true},
            {"banner_show", true},
            {"banner", "Übungswoche: doppelte Beute in der Übungsarena"},
            {"events", events}};
}

double number(const json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The arena's actions of "gameloop.php": credits and loot are granted, leaving books the session's
// silver into the sample player's purse, so the hub shows it after the return.
Reply gameLoop(const fakes::RecordedRequest& r) {
    const json body = json::parse(r.body, nullptr, false);
    const std::string action = body.is_object() ? body.value("action", "") : "";
    if (action == "refresh_arena_entry_grant") return ok({{"ok", true}});
    if (action == "maintenance_announce") return ok({{"success", true}, {"show", false}, {"label", ""}});
    if (action == "events_calendar") return ok(eventsCalendar());
    if (action == "save_sp_rewards_setting")
        return ok({{"success", body.contains("disabled") && body["disabled"].is_boolean()}});
    if (action == "arena_join_bundle") return ok({{"success", true}, {"arena_uses_remaining", 3}, {"skill_cooldown_remaining", 0}});
    if (action == "current_sp") return ok({{"success", true}, {"current_sp", 1200}});
    if (action == "kill_enemy" || action == "pvp_kill") return ok({{"success", true}, {"amount", 4.5}});
    if (action == "crate_destroyed") return ok({{"success", true}, {"amount", 1.5}});
    if (action == "loot_crate") {
        const std::string type = body.value("pickup_coin_type", "silver");
        return ok({{"success", true}, {"type", type}, {"amount", type == "jackpot" ? 50 : type == "gold" ? 2 : 25}});
    }
    if (action == "loot_gold_bomb" || action == "loot_gold_rain_drop") return ok({{"success", true}, {"type", "gold"}, {"amount", 1}});
    if (action == "player_died" || action == "mark_arena_exit_intent" || action == "save_protection" ||
        action == "arena_switch_bundle" || action == "alloy_hit_batch" || action == "net_used_on_enemy")
        return ok({{"success", true}});
    if (action == "finish_arena_session") {
        Balances purse = balances();
        purse.silver += number(body, "session_silver");
        setBalances(purse);
        std::lock_guard<std::mutex> lock(book().mutex);
        book().lastFinish = body;
        ++book().finishes;
        std::printf("devserver: Arena-Sitzung gebucht: %s\n", body.dump().c_str());
        std::fflush(stdout);
        return ok({{"success", true}});
    }
    return ok({{"success", false}, {"message", "unbekannte Aktion"}});
}

} // namespace

std::string lastArenaFinish() {
    std::lock_guard<std::mutex> lock(book().mutex);
    return book().lastFinish.is_null() ? std::string() : book().lastFinish.dump();
}

void installArenaData(fakes::FakeWeb& web, const std::string& api) {
    // The camp data the arena waits for before it joins: no clan, a title and a name colour.
    web.on("GET", api + "arena_client_lager.php", Reply{200, R"({"ok":true,"frame":{"clan_tag":""},"clan_id":0})"});
    web.on("GET", api + "client/lager_extra.php",
           Reply{200, R"({"ok":true,"player_title":"Rekrut","name_color":"#e0c060","clan_tag":"","clan_id":0})"});
    // The HUD state: one weapon, an empty belt, the skill timings.
    web.on("GET", api + "client/arena_hud.php",
           Reply{200, R"({"ok":true,"premium":false,"weapons":[{"id":11,"slot":1,"name":"Gladius","dmg":20}],
"belt":[],"vendor":[],"skill_duration":21,"skill_cooldown":60,"hole_open_sec":35,"exit_delay_seconds":10})"});
    web.on("POST", api + "client/arena_hud.php", Reply{200, R"({"ok":true,"current_sp":1200})"});
    web.on("POST", api + "arena_client_enter.php", Reply{200, R"({"ok":true,"success":true})"});
    web.on("GET", api + "get_level.php?relations_only=1",
           Reply{200, R"({"error":false,"active_war_clan_ids":[],"clan_tags":[{"id":3,"tag":"ROM"}]})"});
    // The arenas a player may switch to; the third asks for the password "ostia".
    web.on("GET", api + "get_arena_list.php", Reply{200, R"({"success":true,"arenas":[
{"id":1,"name":"Übungsarena","author":"Ostrel","max_players":35,"min_level":1},
{"id":2,"name":"Sandgrube","author":"Ostrel","max_players":20,"min_level":1},
{"id":3,"name":"Clan-Halle","author":"Gladius","clan":"ROM","max_players":10,"min_level":1,"password_required":true}]})"});
    web.onHandler("POST", api + "arena_join_password_verify.php", [](const fakes::RecordedRequest& r) {
        if (r.field("arena_id") == "3" && r.field("password") == "ostia") return Reply{200, R"({"success":true})"};
        return Reply{200, R"({"success":false,"message":"Falsches Passwort."})"};
    });
}

void installArenaActions(fakes::FakeWeb& web, const std::string& api) { web.onHandler("POST", api + "gameloop.php", gameLoop); }

} // namespace devserver
