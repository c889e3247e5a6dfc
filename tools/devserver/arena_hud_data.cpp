#include "tests/fakes/fake_web.h"
#include "tools/devserver/sample_data.h"

namespace devserver {

using fakes::Reply;

void installArenaHudData(fakes::FakeWeb& web, const std::string& api) {
    // The sample user's clan (7, SPQR, from the camp data) as the chat's Members tab lists it;
    // the online marks come from the local arena.
    web.on("GET", api + "clan_member_roster.php", Reply{200, R"({"ok":true,"members":[
{"user_id":101,"username":"gladius","is_owner":1,"is_co_leader":0},
{"user_id":9001,"username":"Aurelia","is_owner":0,"is_co_leader":1},
{"user_id":9002,"username":"Brutus","is_owner":0,"is_co_leader":0},
{"user_id":9003,"username":"Cassia","is_owner":"0","is_co_leader":"0"}]})"});
    web.on("GET", api + "chat_team_roster.php", Reply{200, R"({"ok":true,"members":[
{"username":"Lanista","role":"admin","online":true},
{"username":"Praetor","role":"mod","online":"0"},
{"username":"Scriba","role":"chatmod","online":1}]})"});
}

} // namespace devserver
