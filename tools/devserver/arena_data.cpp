#include "tests/fakes/fake_web.h"
#include "tools/devserver/sample_data.h"

namespace devserver {

using fakes::Reply;

void installArenaData(fakes::FakeWeb& web, const std::string& api) {
    // The camp data the arena waits for before it joins: no clan, a title and a name colour.
    web.on("GET", api + "arena_client_lager.php", Reply{200, R"({"ok":true,"frame":{"clan_tag":""},"clan_id":0})"});
    web.on("GET", api + "client/lager_extra.php",
           Reply{200, R"({"ok":true,"player_title":"Rekrut","name_color":"#e0c060","clan_tag":"","clan_id":0})"});
    // The HUD state: one weapon, an empty belt, the skill timings.
    web.on("GET", api + "client/arena_hud.php",
           Reply{200, R"({"ok":true,"premium":false,"weapons":[{"id":11,"slot":1,"name":"Gladius","dmg":20}],
"belt":[],"vendor":[],"skill_duration":21,"skill_cooldown":60,"hole_open_sec":35,"exit_delay_seconds":10})"});
    web.on("POST", api + "arena_client_enter.php", Reply{200, R"({"ok":true,"success":true})"});
}

} // namespace devserver
