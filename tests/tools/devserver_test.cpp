#include "app/config.h"
#include "app/json_read.h"
#include "app/settings_file.h"
#include "ui/image_decode.h"
#include "tests/fakes/dev_server_process.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <cstdlib>
#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>
#include "tests/fakes/wait_limit.h"

extern char** environ;

namespace {

using fakes::DevServerProcess;
using fakes::freePort;

// Signs in on this test's client as a real client does: every later request carries the session
// cookie of that account, until the next sign-in.
Json signInAs(const DevServerProcess& server, const std::string& user, const std::string& password = "arena123") {
    Json body{{"username", user}, {"password", password}, {"arena_id", 0}};
    if (user == "zweifaktor") body["totp_code"] = "123456";
    return jsonParse(Http::postJson(server.api() + "arena_client_login.php", body.dump(), 5).body);
}

// The weapons a camp shows under a key, by key ("1:Gladius 2:Wurfspeer 3:Streitaxt"), and those the
// arena's loader reply hands over, by slot, in the same form.
std::string campWeaponKeys(const Json& camp, const Json& extra) {
    std::map<int64_t, std::string> byKey;
    for (const Json& w : jsonArray(camp, "weapon_items"))
        for (const Json& info : jsonArray(extra, "weapons"))
            if (jsonInt(info, "inventory_id") == jsonInt(w, "inventory_id") && jsonInt(info, "key_slot") > 0)
                byKey[jsonInt(info, "key_slot")] = jsonString(w, "name");
    std::string out;
    for (const auto& [key, name] : byKey) out += (out.empty() ? "" : " ") + std::to_string(key) + ":" + name;
    return out;
}
std::string arenaWeaponSlots(const Json& loader) {
    std::string out;
    for (const Json& w : jsonArray(loader, "weapons"))
        out += (out.empty() ? "" : " ") + std::to_string(jsonInt(w, "slot")) + ":" + jsonString(w, "name");
    return out;
}

} // namespace

TEST(DevServer, ServesShellEndpointsAndSampleFilesUntilStopped) {
    testsupport::TempFolder folder;
    int port = freePort();
    std::string portArg = "--port=" + std::to_string(port);
    std::string publicArg = "--public=" + (folder / "public").string();
    char* argv[] = {const_cast<char*>(VRL_DEVSERVER_BINARY), portArg.data(), publicArg.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VRL_DEVSERVER_BINARY, nullptr, nullptr, argv, environ), 0);

    std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    HttpResponse version;
    for (const auto waitEnd = testsupport::waitDeadline(); (!version.ok()) && testsupport::beforeDeadline(waitEnd);) {
        version = Http::get(base + "api/client/launcher.php?action=version");
        if (!version.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(version.ok()) << version.error;
    EXPECT_EQ(jsonString(jsonParse(version.body), "version"), "0.1.89");

    HttpResponse ping = Http::postJson(base + "api/client/presence.php", R"({"action":"ping","token":"t"})", 5);
    EXPECT_TRUE(ping.ok());
    EXPECT_FALSE(jsonBooleanOr(jsonParse(ping.body), "blocked", true));

    HttpResponse logo = Http::get(base + "assets/images/logo.png");
    EXPECT_EQ(logo.status, 200);

    // The generated models are served as assets, as glTF binaries.
    HttpResponse model = Http::get(base + "assets/models/gladiator.glb");
    EXPECT_EQ(model.status, 200);
    EXPECT_EQ(model.body.substr(0, 4), "glTF");
    EXPECT_EQ(logo.body.rfind("\x89PNG", 0), 0u);
    EXPECT_EQ(Http::get(base + "assets/images/none.png").status, 404);
    EXPECT_EQ(Http::get(base + "assets/../../etc/passwd").status, 404);

    // The login screen's sample users, as the README lists them.
    struct SignIn {
        const char* body;
        bool ok;
        bool twoFactor;
        const char* message;
    };
    const SignIn signIns[] = {
        {R"({"username":"gladius","password":"arena123","arena_id":0})", true, false, ""},
        {R"({"username":"gladius","password":"falsch","arena_id":0})", false, false, "Benutzername oder Passwort falsch."},
        {R"({"username":"zweifaktor","password":"arena123","arena_id":0})", false, true, "Bitte gib deinen Zwei-Faktor-Code ein."},
        {R"({"username":"zweifaktor","password":"arena123","arena_id":0,"totp_code":"123456"})", true, false, ""},
        {R"({"username":"wartung","password":"arena123","arena_id":0})", false, false,
         "Wartungsarbeiten: Die Arena ist bald wieder geöffnet."},
        {R"({"arena_id":0,"steam_ticket":"0a0b"})", false, false, ""},
    };
    for (const SignIn& c : signIns) {
        Json reply = jsonParse(Http::postJson(base + "api/arena_client_login.php", c.body, 5).body);
        EXPECT_EQ(jsonBooleanOr(reply, "ok"), c.ok) << c.body;
        EXPECT_EQ(jsonBooleanOr(reply, "two_factor_required"), c.twoFactor) << c.body;
        EXPECT_EQ(jsonString(reply, "message"), c.message) << c.body;
    }
    EXPECT_TRUE(jsonBooleanOr(jsonParse(Http::postJson(base + "api/arena_client_login.php",
                                                  R"({"arena_id":0,"steam_ticket":"0a0b"})", 5).body),
                         "steam_unlinked"));
    EXPECT_EQ(Http::get(base + "assets/images/bg_login.png").body.rfind("\x89PNG", 0), 0u);
    EXPECT_NE(Http::get(base + "api/landing_support_captcha.php").body.find("<text"), std::string::npos);

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The level and the server's texts name assets in mixed case; the files on disk are lower case.
// The server answers every spelling the client asks for, and nothing outside its folder.
TEST(DevServer, ServesAssetsWhateverTheCaseOfTheirNames) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    ASSERT_TRUE(server.serving());
    struct Case {
        const char* path;
        int status;
        std::string start; // the file's first bytes
    };
    const Case cases[] = {
        {"assets/modele/objekte/Tanne.glb", 200, "glTF"},
        {"assets/modele/objekte/Steinmauer.glb", 200, "glTF"},
        {"assets/models/Bandit/Bandit_idle.glb", 200, "glTF"},
        {"assets/models/Bandit/bandit_walk.glb", 200, "glTF"},
        {"assets/images/arena/Banner.png", 200, "\x89PNG"},
        {"assets/textures/lochzu.svg", 200, "<svg"},
        {"assets/textures/LochOffen.svg", 200, "<svg"},
        {"assets/images/sp_icon.svg", 200, "<svg"},
        // The display face under the client's own names: a TrueType font, not a page.
        {"assets/fonts/Cinzel-Regular.ttf", 200, std::string("\0\1\0\0", 4)},
        {"assets/fonts/Cinzel-Bold.ttf", 200, std::string("\0\1\0\0", 4)},
        {"assets/modele/objekte/Eiche.glb", 404, ""},
        {"assets/Models/../../etc/passwd", 404, ""},
    };
    for (const Case& c : cases) {
        HttpResponse reply = Http::get(base + c.path);
        EXPECT_EQ(reply.status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(reply.body.rfind(c.start, 0), 0u) << c.path;
        }
    }
    EXPECT_TRUE(server.stop());
}

// With --public-written the public folder is served as it stands: nothing of it is written again,
// nothing is added (a copy of the folder an earlier start wrote then starts the server at once).
TEST(DevServer, AWrittenPublicFolderIsServedAsItStands) {
    DevServerProcess server;
    const std::filesystem::path logo = server.folder / "public/assets/images/logo.png";
    std::filesystem::create_directories(logo.parent_path());
    std::ofstream(logo, std::ios::binary) << "kept as it was";
    ASSERT_TRUE(server.start({"--public-written"}));
    ASSERT_TRUE(server.serving());
    EXPECT_EQ(Http::get(server.base() + "assets/images/logo.png").body, "kept as it was");
    EXPECT_EQ(Http::get(server.base() + "assets/models/gladiator.glb").status, 404);
    EXPECT_TRUE(server.stop());
}

// What a new user reaches only through the server's switches and sample users: the update banner
// (a newer version), the maintenance banner, and the kick of an account used elsewhere; and the
// arena vendor's purchases paid from the one purse.
TEST(DevServer, SwitchesAndSampleUsersReachTheBannersTheKickAndTheVendor) {
    DevServerProcess server;
    ASSERT_TRUE(server.start({"--version=0.2.0", "--maintenance"}));
    const std::string api = server.api();
    HttpResponse version;
    for (const auto waitEnd = testsupport::waitDeadline(); (!version.ok()) && testsupport::beforeDeadline(waitEnd);) {
        version = Http::get(api + "client/launcher.php?action=version");
        if (!version.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(jsonString(jsonParse(version.body), "version"), "0.2.0");
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    const Json maintenance = jsonParse(Http::postJson(api + "gameloop.php", R"({"action":"maintenance_announce"})", 5).body);
    EXPECT_TRUE(jsonBooleanOr(maintenance, "show"));
    EXPECT_FALSE(jsonString(maintenance, "label").empty());

    struct User {
        const char* name;
        bool blocked;
        bool browser;
    };
    // gladius last: the requests below are his.
    for (const User& u : {User{"doppelt", true, false}, User{"browser", true, true}, User{"gladius", false, false}}) {
        const Json login = jsonParse(Http::postJson(api + "arena_client_login.php",
                                                    std::string(R"({"username":")") + u.name +
                                                        R"(","password":"arena123","arena_id":0})", 5).body);
        ASSERT_TRUE(jsonBooleanOr(login, "ok")) << u.name;
        const Json ping = jsonParse(Http::postJson(api + "client/presence.php",
                                                   Json{{"action", "ping"}, {"token", jsonString(login, "client_token")}}.dump(), 5).body);
        EXPECT_EQ(jsonBooleanOr(ping, "blocked"), u.blocked) << u.name;
        EXPECT_EQ(jsonBooleanOr(ping, "browser"), u.browser) << u.name;
    }
    EXPECT_FALSE(jsonBooleanOr(jsonParse(Http::postJson(api + "client/presence.php", R"({"action":"ping","token":7})", 5).body),
                          "blocked", true));

    struct Buy {
        const char* body;
        bool success;
        const char* dust;
    };
    const Buy buys[] = {
        {R"({"action":"arena_vendor_buy","offer":"dust_fire"})", true, "fire"},
        {R"({"action":"arena_vendor_buy","offer":"silver_bag"})", true, ""},
        {R"({"action":"arena_vendor_buy","offer":"krone"})", false, ""},
        {R"({"action":"arena_vendor_buy","offer":3})", false, ""},
    };
    for (const Buy& b : buys) {
        const Json reply = jsonParse(Http::postJson(api + "gameloop.php", b.body, 5).body);
        EXPECT_EQ(jsonBooleanOr(reply, "success"), b.success) << b.body;
        EXPECT_EQ(jsonString(reply, "dust_type"), b.dust) << b.body;
        EXPECT_FALSE(jsonString(reply, "message").empty()) << b.body;
    }
    // The full belt: every item's effect, used from the HUD state's belt.
    const Json hud = jsonParse(Http::get(api + "client/arena_hud.php").body);
    EXPECT_EQ(jsonArray(hud, "belt").size(), 10u);
    // Every vendor row shows a picture the server has.
    const std::string site = api.substr(0, api.size() - 4);
    ASSERT_FALSE(jsonArray(hud, "vendor").empty());
    for (const Json& offer : jsonArray(hud, "vendor")) {
        std::string icon = jsonString(offer, "icon");
        ASSERT_FALSE(icon.empty()) << offer.dump();
        if (icon.front() == '/') icon.erase(0, 1);
        EXPECT_EQ(Http::get(site + icon).status, 200) << icon;
    }
    struct Use {
        int inventoryId;
        const char* effect;
    };
    const Use uses[] = {{21, "heal"},      {23, "throw_fire"},           {24, "activate_3wurf"},
                        {25, "transform"}, {26, "activate_companion_lion"}, {27, "range_boost"},
                        {28, "magnus_whip"}};
    for (const Use& u : uses) {
        const Json reply = jsonParse(Http::postJson(api + "gameloop.php",
                                                    Json{{"action", "use_item"}, {"inventory_id", u.inventoryId}}.dump(), 5).body);
        EXPECT_TRUE(jsonBooleanOr(reply, "success")) << u.inventoryId;
        EXPECT_EQ(jsonString(reply, "effect"), u.effect) << u.inventoryId;
    }
    // The aimed potions ask for a target first, then take one from the slot; once the first potion
    // of slot 9 or 10 is used up, the second takes its place.
    struct Aimed {
        int inventoryId;
        const char* kind;
        int slot;
    };
    const Aimed aimed[] = {{29, "sleep", 9}, {29, "sleep", 9}, {31, "dust", 9}, {30, "blend", 10}, {30, "blend", 10}, {32, "kleopatra", 10}};
    for (const Aimed& a : aimed) {
        const std::string k = a.kind;
        auto slotHolds = [&](int inventoryId) {
            const Json state = jsonParse(Http::get(api + "client/arena_hud.php").body);
            for (const Json& item : jsonArray(state, "belt"))
                if (jsonNumber(item, "slot") == a.slot) return jsonNumber(item, "inv_id") == inventoryId;
            return false;
        };
        EXPECT_TRUE(slotHolds(a.inventoryId)) << k;
        Json body{{"action", "use_item"}, {"inventory_id", a.inventoryId}};
        EXPECT_EQ(jsonString(jsonParse(Http::postJson(api + "gameloop.php", body.dump(), 5).body), "effect"), "apply_" + k + "_select");
        body[k + "_target_user_id"] = 2;
        const Json thrown = jsonParse(Http::postJson(api + "gameloop.php", body.dump(), 5).body);
        EXPECT_EQ(jsonString(thrown, "effect"), k + "_applied");
        EXPECT_TRUE(jsonBooleanOr(thrown, "consumed")) << k;
    }
    // Jackpot coins count twice: the HUD state carries the badge's multiplier.
    EXPECT_EQ(jsonNumber(hud, "jackpot_coin_mul"), 2);
    // One purse: the clan page shows what the vendor left (62.500 gold less 60, 500 silver more).
    const Json clan = jsonParse(Http::get(api + "client/page.php?page=katakomben").body);
    const Json& player = jsonObject(clan, "player");
    EXPECT_DOUBLE_EQ(jsonNumber(player, "gold"), 62440);
    EXPECT_DOUBLE_EQ(jsonNumber(player, "silver"), 612845.5);
    // The camp shows the same purse, and its premium player gets the upgrade's premium mode.
    const Json camp = jsonParse(Http::get(api + "arena_client_lager.php").body);
    EXPECT_DOUBLE_EQ(jsonNumber(jsonObject(camp, "frame"), "gold"), 62440);
    EXPECT_TRUE(jsonBooleanOr(camp, "premium_active"));
    EXPECT_TRUE(jsonBooleanOr(jsonObject(jsonParse(Http::get(api + "client/lager_extra.php").body), "upgrade_cfg"), "premium"));
    EXPECT_TRUE(server.stop());
}

// Every arena of the arena list has a level, each with a weather of its own.
TEST(DevServer, ArenasOfTheListHaveLevelsWithWeathersOfTheirOwn) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    struct Case {
        int league;
        const char* name;
        const char* weather;
    };
    const Case cases[] = {{1, "Übungsarena", "Snow"}, {2, "Sandgrube", "Sandstorm"}, {3, "Clan-Halle", "Thunder"},
                          {4, "Halloween-Arena", "Rain"}, {5, "Nebelsumpf", "Fog"}, {6, "Sturmfeld", "Storm"},
                          {7, "Herbstwald", "Autumn_storm"}, {8, "Sonnenhang", "Sunny_storm"}, {9, "Eisfeld", "Snowstorm"}};
    const Json list = jsonParse(Http::get(api + "get_arena_list.php").body);
    for (const Case& c : cases) {
        const Json level = jsonParse(Http::get(api + "get_level.php?league=" + std::to_string(c.league)).body);
        EXPECT_EQ(jsonString(level, "arena_name"), c.name) << c.league;
        EXPECT_EQ(jsonString(level, "weather_effect"), c.weather) << c.league;
        EXPECT_EQ(jsonArray(level, "enemies").size(), 3u) << c.league;
        // Its ground is served; the swamp's is a ground of its own, on which the fog's dull brown shows.
        const std::string floor = jsonString(level, "floor_texture");
        EXPECT_TRUE(Http::get(server.base() + floor.substr(std::min<size_t>(1, floor.size()))).ok()) << c.league << " " << floor;
        EXPECT_EQ(floor == "/assets/images/arena/sumpf.png", c.league == 5) << c.league << " " << floor;
        EXPECT_TRUE(std::any_of(jsonArray(list, "arenas").begin(), jsonArray(list, "arenas").end(),
                                [&](const Json& a) { return jsonString(a, "name") == c.name; }))
            << c.name << " is not in the arena list";
        // Only the Halloween event arena has its crates' effects and the candy.
        const bool halloween = c.league == 4;
        EXPECT_EQ(level.value("halloween_event", false), halloween) << c.league;
        EXPECT_EQ(jsonArray(level, "halloween_crate_effects").empty(), !halloween) << c.league;
        EXPECT_EQ(level.value("halloween_candy", 0) > 0, halloween) << c.league;
        // A flat picture turned about y before it is laid down would stand half in the ground.
        for (const Json& decor : jsonArray(level, "trees")) {
            const std::string model = jsonString(decor, "model_path");
            if (model.find(".glb") != std::string::npos || jsonInt(decor, "upright") == 1) continue;
            EXPECT_EQ(jsonNumber(decor, "rotation"), 0.0) << c.league << " " << model;
        }
    }
    EXPECT_TRUE(server.stop());
}

// The sample logos hang over lines of text (the arena's notice under its logo, the login card under
// the title): they are drawn on a transparent ground and leave their middle band free.
TEST(DevServer, LogosLeaveTheTextBeneathThemReadable) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.serving());
    for (const char* path : {"assets/ostrel-reference/logo.webp", "assets/ostrel-reference/dark/logo.webp",
                             "assets/ostrel-reference/logo.png", "assets/images/newlogo.webp", "assets/images/newlogo4433.webp",
                             "assets/images/logohelloween.png"}) {
        const HttpResponse file = Http::get(server.base() + path);
        int w = 0, h = 0;
        std::vector<unsigned char> rgba;
        ASSERT_TRUE(decodeImageBytes(reinterpret_cast<const unsigned char*>(file.body.data()), file.body.size(), "logo.png",
                                     w, h, rgba))
            << path;
        size_t opaque = 0, covered = 0;
        for (int y = h * 2 / 5; y < h * 3 / 5; ++y)
            for (int x = w / 5; x < w * 4 / 5; ++x) opaque += rgba[(size_t(y) * w + x) * 4 + 3] > 0 ? 1 : 0;
        for (size_t i = 3; i < rgba.size(); i += 4) covered += rgba[i] > 0 ? 1 : 0;
        EXPECT_EQ(opaque, 0u) << path << ": the middle band is not see-through";
        EXPECT_LT(covered, rgba.size() / 4 / 2) << path << ": most of the picture is opaque";
    }
    EXPECT_TRUE(server.stop());
}

// The sample market: a purchase, a bid, a belt move and a gladiator round-trip and reach the
// balances that the camp's snapshot shows in the hub's header.
TEST(DevServer, MarketActionsChangeItsStateAndTheBalances) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    auto market = [&](const std::string& query) { return jsonParse(Http::get(api + "client/markt.php?" + query).body); };
    auto act = [&](const std::vector<std::pair<std::string, std::string>>& form) {
        return jsonParse(Http::postForm(api + "client/page.php?page=markt&cat=x", form).body);
    };
    Json gladiators;
    for (const auto waitEnd = testsupport::waitDeadline(); (!jsonBooleanOr(gladiators, "ok")) && testsupport::beforeDeadline(waitEnd);) {
        gladiators = market("view=merchant&cat=gladiatoren");
        if (!jsonBooleanOr(gladiators, "ok")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(jsonBooleanOr(gladiators, "ok"));
    const double silver = jsonNumber(gladiators, "silver");
    ASSERT_EQ(jsonArray(gladiators, "gladiators").size(), 5u);

    EXPECT_TRUE(jsonBooleanOr(act({{"action", "buy_gladiator"}, {"char_id", "12"}}), "ok"));
    gladiators = market("view=merchant&cat=gladiatoren");
    EXPECT_TRUE(jsonBooleanOr(jsonArray(gladiators, "gladiators")[1], "owned"));
    EXPECT_DOUBLE_EQ(jsonNumber(gladiators, "silver"), silver - 250000);
    EXPECT_FALSE(jsonString(gladiators, "message").empty());
    // Buying it again is understood but not possible.
    Json again = act({{"action", "buy_gladiator"}, {"char_id", "12"}});
    EXPECT_EQ(jsonString(jsonObject(again, "json"), "status"), "error");
    // The header's balances come from the camp's snapshot; the gladiator joins the camp's own.
    Json camp = jsonParse(Http::get(api + "arena_client_lager.php").body);
    EXPECT_DOUBLE_EQ(jsonNumber(jsonObject(camp, "frame"), "silver"), silver - 250000);
    bool joined = false;
    for (const Json& c : jsonArray(camp, "all_chars"))
        joined = joined || (jsonString(c, "name") == jsonString(jsonArray(gladiators, "gladiators")[1], "name") && jsonBooleanOr(c, "is_owned"));
    EXPECT_TRUE(joined);

    // A repurchase needs its confirmation.
    EXPECT_FALSE(jsonBooleanOr(act({{"action", "buy"}, {"item_id", "113"}, {"amount", "1"}}), "ok"));
    EXPECT_TRUE(jsonBooleanOr(act({{"action", "buy"}, {"item_id", "113"}, {"amount", "1"}, {"confirm_repurchase", "1"}}), "ok"));

    // The depot: 22 entries; the first moves onto belt slot 5 and back.
    Json items = market("view=merchant&cat=items");
    ASSERT_EQ(jsonArray(items, "depot").size(), 22u);
    ASSERT_EQ(jsonArray(items, "belt").size(), 9u);
    const std::string inv = std::to_string(jsonInt(jsonArray(items, "depot")[1], "inv_id"));
    EXPECT_TRUE(jsonBooleanOr(act({{"ajax_action", "update_slot"}, {"inventory_id", inv}, {"slot", "5"}}), "ok"));
    EXPECT_EQ(std::to_string(jsonInt(jsonArray(market("view=merchant&cat=items"), "belt")[4], "inv_id")), inv);
    EXPECT_TRUE(jsonBooleanOr(act({{"ajax_action", "update_slot"}, {"inventory_id", inv}, {"slot", "0"}}), "ok"));
    EXPECT_EQ(jsonInt(jsonArray(market("view=merchant&cat=items"), "belt")[4], "inv_id"), 0);

    // A bid on a running auction is paid at once and leads.
    Json house = market("view=auction&cat=items");
    EXPECT_GT(jsonNumber(house, "countdown_sec"), 0);
    const Json& auctions = jsonArray(house, "auctions");
    ASSERT_FALSE(auctions.empty());
    const Json* target = nullptr;
    for (const Json& a : auctions)
        if (!jsonBooleanOr(a, "gold") && jsonInt(a, "seconds_left") > 0) target = &a;
    ASSERT_NE(target, nullptr);
    const double before = jsonNumber(house, "silver");
    EXPECT_TRUE(jsonBooleanOr(act({{"action", "bid"}, {"auction_id", std::to_string(jsonInt(*target, "id"))},
                              {"bid_amount", "5000"}, {"return_page", "auktionshaus"}}),
                         "ok"));
    house = market("view=auction&cat=items");
    EXPECT_DOUBLE_EQ(jsonNumber(house, "silver"), before - 5000);
    EXPECT_FALSE(jsonArray(house, "leads").empty());
    EXPECT_FALSE(jsonArray(market("view=auction&cat=items&history=1"), "history").empty());

    // Each account's market is his own: cassius's potions go into his depot and their message into
    // his market; a sword he buys is his camp's, under the first free key, and his arena's under
    // the same slot, and the merchant then knows it as his. Each costs the price his market shows.
    // gladius meets none of it.
    auto depotEntry = [&](const char* name) {
        const Json items = market("view=merchant&cat=items");
        for (const Json& d : jsonArray(items, "depot"))
            if (jsonString(d, "name") == name) return d;
        return Json();
    };
    auto offer = [&](const char* cat, const char* name) {
        const Json offers = market(std::string("view=merchant&cat=") + cat);
        for (const Json& o : jsonArray(offers, "items"))
            if (jsonString(o, "name") == name) return o;
        return Json();
    };
    auto purse = [&] { return jsonNumber(market("view=merchant&cat=items"), "silver"); };
    auto kit = [&] {
        const Json camp = jsonParse(Http::get(api + "arena_client_lager.php").body);
        return std::pair{campWeaponKeys(camp, jsonParse(Http::get(api + "client/lager_extra.php").body)),
                         arenaWeaponSlots(jsonParse(Http::get(api + "client/loader.php").body))};
    };
    const Json gladiusPotions = depotEntry("Heiltrank");
    const double gladiusSilver = purse();
    const auto gladiusKit = kit();
    EXPECT_EQ(gladiusKit.first, gladiusKit.second);

    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "cassius"), "ok"));
    const Json potions = depotEntry("Heiltrank");
    const Json sword = offer("silber_waffen", "Eisenschwert");
    ASSERT_FALSE(jsonBooleanOr(sword, "owned", true));
    const double cassiusSilver = purse();
    EXPECT_TRUE(jsonBooleanOr(act({{"action", "buy"}, {"item_id", std::to_string(jsonInt(potions, "id"))}, {"amount", "5"}}), "ok"));
    EXPECT_EQ(jsonString(market("view=merchant&cat=items"), "message"), "5x Heiltrank gekauft.");
    EXPECT_EQ(jsonInt(depotEntry("Heiltrank"), "depot"), jsonInt(potions, "depot") + 5);
    EXPECT_TRUE(jsonBooleanOr(act({{"action", "buy"}, {"item_id", std::to_string(jsonInt(sword, "id"))}, {"amount", "1"}}), "ok"));
    EXPECT_DOUBLE_EQ(purse(), cassiusSilver - 5 * jsonNumber(potions, "price") - jsonNumber(sword, "price"));
    EXPECT_TRUE(jsonBooleanOr(offer("silber_waffen", "Eisenschwert"), "owned"));
    EXPECT_EQ(jsonString(jsonObject(act({{"action", "buy"}, {"item_id", std::to_string(jsonInt(sword, "id"))}}), "json"), "status"),
              "error");
    const auto cassiusKit = kit();
    EXPECT_EQ(cassiusKit.first, "1:Falcataklinge 2:Lanze 3:Barbarenschwert 4:Eisenschwert");
    EXPECT_EQ(cassiusKit.second, cassiusKit.first);

    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    const Json untouched = market("view=merchant&cat=items");
    EXPECT_FALSE(untouched.contains("message")) << untouched.value("message", "");
    EXPECT_EQ(depotEntry("Heiltrank"), gladiusPotions);
    EXPECT_DOUBLE_EQ(purse(), gladiusSilver);
    EXPECT_FALSE(jsonBooleanOr(offer("silber_waffen", "Eisenschwert"), "owned", true));
    EXPECT_EQ(kit(), gladiusKit);

    EXPECT_TRUE(server.stop());
}

// A switch the server does not know, or a value it cannot use, ends its start with a message that
// names the switch and an exit code other than 0, before it serves anything; so does a public
// folder it cannot make or fill. Never an abort.
TEST(DevServer, UnusableSwitchesEndTheStartWithAMessageNamingThem) {
    testsupport::TempFolder folder;
    std::ofstream(folder / "file") << "not a folder";
    std::filesystem::create_directories(folder / "filled");
    std::ofstream(folder / "filled" / "assets") << "where the public folder's folders go";
    struct Case {
        std::vector<std::string> switches;
        std::string named; // what the message names
    };
    const Case cases[] = {
        {{"--port=99999"}, "--port=99999"},
        {{"--arena-port=80a"}, "--arena-port=80a"},
        {{"--port"}, "--port"},
        {{"--happy-hour=bald"}, "--happy-hour=bald"},
        {{"--chat-clear-after=-3"}, "--chat-clear-after=-3"},
        {{"--version=neu"}, "--version=neu"},
        {{"--maintenance=ja"}, "--maintenance"},
        {{"--wartung"}, "--wartung"},
        {{"--public=" + (folder / "file" / "public").string()}, "--public=" + (folder / "file" / "public").string()},
        {{"--public=" + (folder / "filled").string()}, "--public=" + (folder / "filled").string()},
    };
    const std::string errors = (folder / "errors.txt").string();
    for (const Case& c : cases) {
        // Free ports first: the case's own switch comes last and is the one that counts.
        std::vector<std::string> args = {VRL_DEVSERVER_BINARY, "--port=" + std::to_string(freePort()),
                                         "--arena-port=" + std::to_string(freePort())};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, VRL_DEVSERVER_BINARY, &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        int status = 0;
        pid_t ended = 0;
        for (const auto waitEnd = testsupport::waitDeadline(); (ended == 0) && testsupport::beforeDeadline(waitEnd);) {
            ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << c.named << ": the server started";
            continue;
        }
        std::ifstream in(errors);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(WIFEXITED(status)) << c.named << ": " << said;
        EXPECT_NE(WEXITSTATUS(status), 0) << c.named;
        EXPECT_NE(said.find("devserver: " + c.named), std::string::npos) << said;
    }
}

// The arena's weapon actions work on the sample weapons: the loader reply shows a sword in hand, a
// throwing spear with its stock and a worn axe; switching, throwing and wear change what the next
// loader reply shows. Kills and a death are answered as the arena expects.
TEST(DevServer, ArenaWeaponActionsChangeTheSampleWeapons) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    auto loader = [&] { return jsonParse(Http::get(api + "client/loader.php").body); };
    auto action = [&](const Json& body) { return jsonParse(Http::postJson(api + "gameloop.php", body.dump(), 5).body); };
    Json first;
    for (const auto waitEnd = testsupport::waitDeadline(); (!jsonBooleanOr(first, "ok")) && testsupport::beforeDeadline(waitEnd);) {
        first = loader();
        if (!jsonBooleanOr(first, "ok")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(jsonBooleanOr(first, "ok"));
    const Json& weapons = jsonArray(first, "weapons");
    ASSERT_EQ(weapons.size(), 3u);
    EXPECT_EQ(jsonString(weapons[0], "name"), "Gladius");
    EXPECT_EQ(jsonInt(weapons[0], "active"), 1);
    EXPECT_EQ(jsonString(weapons[1], "name"), "Wurfspeer");
    EXPECT_EQ(jsonInt(weapons[1], "durability"), 12);
    EXPECT_EQ(jsonInt(weapons[2], "durability"), 0);
    EXPECT_EQ(jsonInt(jsonObject(first, "combat"), "weapon_durability"), 88);
    EXPECT_GT(jsonNumber(jsonObject(first, "protection"), "max"), 0);

    // The spear: its figures on the switch, three thrown, a volley larger than the stock refused.
    Json spear = action({{"action", "switch_weapon"}, {"inventory_id", 113}});
    EXPECT_TRUE(jsonBooleanOr(spear, "success"));
    EXPECT_EQ(jsonNumber(spear, "active_weapon_damage"), 14);
    EXPECT_EQ(jsonInt(spear, "durability"), 12);
    EXPECT_EQ(jsonInt(action({{"action", "spear_stock_use"}, {"amount", 3}}), "new_durability"), 9);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(jsonBooleanOr(action({{"action", "spear_stock_use"}, {"amount", 1}}), "success"));
    Json empty = action({{"action", "spear_stock_use"}, {"amount", 3}});
    EXPECT_FALSE(jsonBooleanOr(empty, "success", true));
    EXPECT_EQ(jsonInt(empty, "new_durability"), 1);
    EXPECT_FALSE(jsonString(empty, "message").empty());
    EXPECT_EQ(jsonInt(action({{"action", "weapon_decay"}}), "durability"), 1); // thrown weapons do not wear

    // Back to the sword: wear costs it a point; an unknown weapon is refused with a reason.
    EXPECT_EQ(jsonInt(action({{"action", "switch_weapon"}, {"inventory_id", 111}}), "durability"), 88);
    EXPECT_EQ(jsonInt(action({{"action", "weapon_decay"}}), "durability"), 87);
    Json unknown = action({{"action", "switch_weapon"}, {"inventory_id", 999}});
    EXPECT_FALSE(jsonBooleanOr(unknown, "success", true));
    EXPECT_FALSE(jsonString(unknown, "message").empty());
    const Json later = loader();
    EXPECT_EQ(jsonInt(jsonArray(later, "weapons")[0], "durability"), 87);
    EXPECT_EQ(jsonInt(jsonArray(later, "weapons")[1], "durability"), 1);
    EXPECT_EQ(jsonInt(jsonObject(later, "combat"), "active_weapon_slot"), 1);

    Json kill = action({{"action", "kill_enemy"}, {"db_id", 101}, {"kill_uid", "k1"}});
    EXPECT_TRUE(jsonBooleanOr(kill, "success"));
    EXPECT_GT(jsonNumber(kill, "amount"), 0);
    EXPECT_GT(jsonNumber(kill, "new_sp"), 0);
    ASSERT_EQ(jsonArray(kill, "drops").size(), 1u);
    EXPECT_FALSE(jsonString(jsonArray(kill, "drops")[0], "name").empty());
    EXPECT_TRUE(jsonBooleanOr(action({{"action", "player_died"}, {"pvp_death", 0}}), "success"));

    EXPECT_TRUE(server.stop());
}

// The ranking pages by position: a page begins at the position asked for and holds one step's rows,
// and past the end of a list the answer is an empty list, so paging forward never shows a row again.
TEST(DevServer, RankingPagesBeginAtTheStartAndPastTheEndHoldNoRows) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    struct Case {
        const char* query;
        int64_t firstRank; // 0: no rows
    } cases[] = {
        {"type=bester&start=1", 1},     {"type=bester&start=51", 51},     {"type=bester&start=151", 151},
        {"type=bester&start=181", 0},   {"type=bester&start=2147483647", 0}, {"type=clan&start=24", 24},
        {"type=clan&start=25", 0},      {"type=kills&start=201", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Json reply = jsonObject(jsonParse(Http::get(server.api() + "client/page.php?page=rank&" + c.query).body), "json");
        const Json& rows = jsonArray(reply, "rows");
        if (c.firstRank == 0) {
            EXPECT_TRUE(rows.empty());
        } else {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(jsonInt(rows.front(), "rank"), c.firstRank);
            // No more rows than a step moves: the page after this one begins after its last row.
            EXPECT_LE(int64_t(rows.size()), jsonInt(reply, "step"));
        }
    }
    // The first page of the best players ends at 50, where ">>" (one step) goes on from 51.
    const Json first = jsonObject(jsonParse(Http::get(server.api() + "client/page.php?page=rank&type=bester&start=1").body), "json");
    EXPECT_EQ(jsonInt(first, "step"), 50);
    ASSERT_EQ(jsonArray(first, "rows").size(), 50u);
    EXPECT_EQ(jsonInt(jsonArray(first, "rows").back(), "rank"), 50);
    EXPECT_TRUE(server.stop());
}

// One sample world: the sign-in, the hub's header, the camp, the ranking, the clan page, the
// league, the arena's HUD and clan data and the bank name the same player, level, rank, clan and
// happy hour, also after the arena has raised his level.
TEST(DevServer, EveryPageDescribesTheSamePlayerClanRankAndClock) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    auto get = [&](const std::string& path) { return jsonParse(Http::get(api + path).body); };
    auto signIn = [&] {
        return jsonParse(Http::postJson(api + "arena_client_login.php",
                                        R"({"username":"gladius","password":"arena123","arena_id":0})", 5).body);
    };

    // The header's and the camp's facts are the ones every other page must repeat.
    const Json camp = get("arena_client_lager.php");
    const Json& frame = jsonObject(camp, "frame");
    const Json extra = get("client/lager_extra.php");
    const std::string user = jsonString(frame, "username");
    const std::string tag = jsonString(frame, "clan_tag");
    const std::string clanName = jsonString(extra, "clan_name");
    const int64_t clanId = jsonInt(camp, "clan_id");
    const int64_t level = jsonInt(camp, "char_level");
    const std::string gladiator = jsonString(camp, "character_name");
    ASSERT_EQ(user, "gladius");
    ASSERT_FALSE(tag.empty());
    ASSERT_FALSE(clanName.empty());
    ASSERT_GT(clanId, 0);
    EXPECT_EQ(jsonString(extra, "clan_tag"), tag);
    EXPECT_EQ(jsonInt(extra, "clan_id"), clanId);

    // The sign-in: the same gladiator, level and clan; the arena shows the header's name.
    Json login = signIn();
    EXPECT_EQ(jsonString(login, "username"), user);
    EXPECT_EQ(jsonString(login, "player_name"), user);
    EXPECT_EQ(jsonString(login, "character_name"), gladiator);
    EXPECT_EQ(jsonInt(login, "level"), level);
    EXPECT_EQ(jsonInt(login, "training_tier"), jsonInt(camp, "training_tier"));
    EXPECT_EQ(jsonInt(login, "clan_id"), clanId);

    // The ranking of the best players has him at the header's rank, and his clan among the clans.
    const Json best = jsonObject(get("client/page.php?page=rank&type=bester&start=1"), "json");
    int64_t rankRow = 0;
    for (const Json& row : jsonArray(best, "rows"))
        if (jsonBooleanOr(row, "me")) {
            EXPECT_EQ(jsonString(row, "name"), user);
            rankRow = jsonInt(row, "rank");
        }
    EXPECT_EQ(rankRow, jsonInt(frame, "rank"));
    bool clanRanked = false;
    const Json clans = jsonObject(get("client/page.php?page=rank&type=clan&start=1"), "json");
    for (const Json& row : jsonArray(clans, "rows"))
        clanRanked = clanRanked || jsonString(row, "name") == clanName;
    EXPECT_TRUE(clanRanked);

    // The clan page: his clan by name and tag, and him in it with his gladiator and level.
    const Json clanPage = get("client/page.php?page=katakomben");
    EXPECT_EQ(jsonInt(clanPage, "clan_id"), clanId);
    EXPECT_EQ(jsonString(jsonObject(clanPage, "clan"), "name"), clanName);
    EXPECT_EQ(jsonString(jsonObject(clanPage, "profile"), "username"), user);
    EXPECT_EQ(jsonInt(jsonObject(clanPage, "profile"), "rank"), jsonInt(frame, "rank"));
    bool clanListed = false, meListed = false;
    for (const Json& c : jsonArray(clanPage, "clans"))
        if (jsonInt(c, "id") == clanId) {
            clanListed = true;
            EXPECT_EQ(jsonString(c, "name"), clanName);
            EXPECT_EQ(jsonString(c, "tag"), tag);
        }
    for (const Json& m : jsonArray(clanPage, "members"))
        if (jsonString(m, "username") == user) {
            meListed = true;
            EXPECT_EQ(jsonInt(m, "clan_id"), clanId);
            EXPECT_EQ(jsonString(m, "char_name"), gladiator);
            EXPECT_EQ(jsonInt(m, "level"), level);
        }
    EXPECT_TRUE(clanListed);
    EXPECT_TRUE(meListed);

    // The arena: the loader's tier, the HUD's level and premium, the clan tags it draws, the chat's
    // clan roster and the clan's arena.
    EXPECT_EQ(jsonInt(get("client/loader.php"), "training_tier"), jsonInt(camp, "training_tier"));
    const Json hud = get("client/arena_hud.php");
    EXPECT_EQ(jsonInt(hud, "level"), level);
    EXPECT_EQ(jsonBooleanOr(hud, "premium"), jsonBooleanOr(camp, "premium_active"));
    std::string arenaTag;
    const Json relations = get("get_level.php?relations_only=1");
    for (const Json& t : jsonArray(relations, "clan_tags"))
        if (jsonInt(t, "id") == clanId) arenaTag = jsonString(t, "tag");
    EXPECT_EQ(arenaTag, tag);
    bool inRoster = false;
    const Json roster = get("clan_member_roster.php");
    for (const Json& m : jsonArray(roster, "members"))
        inRoster = inRoster || (jsonString(m, "username") == user && jsonInt(m, "is_owner") == 1);
    EXPECT_TRUE(inRoster);
    const Json arenas = get("get_arena_list.php");
    for (const Json& a : jsonArray(arenas, "arenas"))
        if (!jsonString(a, "clan").empty()) {
            EXPECT_EQ(jsonString(a, "clan"), tag) << jsonString(a, "name");
        }

    // The league: a card is open exactly when his level reaches its lowest level; the clan card names his clan.
    const Json league = get("client/liga.php?view=gladiator");
    for (const Json& card : jsonArray(league, "cards")) {
        const std::string band = jsonString(card, "level_text"); // "Stufe 10 - 25", "Stufe 25+"
        const int64_t lowest = std::atoll(band.c_str() + band.find(' ') + 1);
        EXPECT_EQ(jsonBooleanOr(card, "playable"), level >= lowest) << band;
    }
    const Json clanLeague = get("client/liga.php?view=clan");
    ASSERT_FALSE(jsonArray(clanLeague, "cards").empty());
    const std::string clanCard = jsonString(jsonArray(clanLeague, "cards")[0], "footer");
    EXPECT_NE(clanCard.find(clanName), std::string::npos) << clanCard;
    EXPECT_NE(clanCard.find(tag), std::string::npos) << clanCard;

    // One clock: the camp's happy hour and the bank's end together (the two asks lie a moment apart).
    const int64_t campHappy = jsonInt(jsonObject(get("client/lager_extra.php"), "happy_hour"), "remaining_sec");
    const int64_t bankHappy = jsonInt(jsonObject(jsonObject(get("client/page.php?page=bank"), "json"), "happy"), "remaining_seconds");
    EXPECT_GT(campHappy, 0);
    EXPECT_LE(std::abs(campHappy - bankHappy), 1) << campHappy << " / " << bankHappy;

    // Kills in the arena raise his level on every page alike.
    int64_t raised = 0;
    for (int kill = 1; kill <= 3; ++kill) {
        const Json reply = jsonParse(Http::postJson(api + "gameloop.php",
                                                    Json{{"action", "kill_enemy"}, {"db_id", 101}, {"kill_uid", "w" + std::to_string(kill)}}.dump(),
                                                    5).body);
        raised = std::max(raised, jsonInt(reply, "new_level"));
    }
    EXPECT_EQ(raised, level + 1);
    EXPECT_EQ(jsonInt(get("client/arena_hud.php"), "level"), raised);
    EXPECT_EQ(jsonInt(get("arena_client_lager.php"), "char_level"), raised);
    EXPECT_EQ(jsonInt(signIn(), "level"), raised);
    EXPECT_DOUBLE_EQ(jsonNumber(get("arena_client_lager.php"), "siegpunkte"), jsonNumber(get("client/arena_hud.php"), "current_sp"));
    EXPECT_TRUE(server.stop());
}

// With its output going to a file, as when a new user keeps the server's log, each line is in the
// file as soon as it happens, not only when the server ends.
TEST(DevServer, LogLinesReachAFileWhileTheServerRuns) {
    DevServerProcess server;
    server.outputFile = (server.folder / "devserver.log").string();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    auto action = [&](const Json& body) { return jsonParse(Http::postJson(server.api() + "gameloop.php", body.dump(), 5).body); };
    struct Case {
        Json body;
        const char* line;
    };
    const Case cases[] = {
        {{{"action", "player_died"}, {"pvp_death", 0}}, "devserver: Gladiator gefallen\n"},
        {{{"action", "player_died"}, {"pvp_death", 1}}, "devserver: Gladiator gefallen (durch einen Spieler)\n"},
        {{{"action", "finish_arena_session"}, {"session_silver", 3}}, "devserver: Arena-Sitzung gebucht: "},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(jsonBooleanOr(action(c.body), "success")) << c.line;
        // The reply is sent after the line is written: the line is in the file by now.
        const std::string log = testsupport::readText(server.outputFile);
        EXPECT_NE(log.find(c.line), std::string::npos) << c.line << "\n" << log;
    }
    EXPECT_NE(testsupport::readText(server.outputFile).find("devserver: http://127.0.0.1:"), std::string::npos);
    EXPECT_TRUE(server.stop());
}

namespace {

// A command run by the shell: its exit status and what it printed.
std::pair<int, std::string> shellOutput(const std::string& command) {
    FILE* shell = ::popen(command.c_str(), "r");
    if (!shell) return {-1, ""};
    std::string output;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, shell)) output.append(buffer, n);
    const int status = ::pclose(shell);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Runs the start scripts' wait for the server in a shell; its exit status and what it printed.
std::pair<int, std::string> waitForServer(pid_t pid, int port, int seconds) {
    return shellOutput(std::string("bash -c '. \"") + VRL_SCRIPTS_DIR + "/wait-for-server.sh\" && wait_for_server " +
                       std::to_string(pid) + " " + std::to_string(port) + " " + std::to_string(seconds) + "' 2>&1");
}

} // namespace

// The start scripts start the client only once the server they started answers: the server's
// first replies are there at once; a server that ends or never listens stops the start with a
// message saying which.
TEST(DevServer, StartScriptsWaitUntilTheServerAnswers) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const auto [status, output] = waitForServer(server.pid, server.port, 120);
    EXPECT_EQ(status, 0) << output;
    EXPECT_TRUE(Http::get(server.api() + "client/launcher.php?action=version").ok());
    EXPECT_TRUE(Http::get(server.base() + "assets/images/logo.png").ok());
    EXPECT_TRUE(server.stop());

    // A process that has ended, and one that lives but listens nowhere.
    pid_t ended = 0, idle = 0;
    char* endedArgv[] = {const_cast<char*>("true"), nullptr};
    char* idleArgv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawnp(&ended, "true", nullptr, nullptr, endedArgv, environ), 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    ASSERT_EQ(posix_spawnp(&idle, "sleep", nullptr, nullptr, idleArgv, environ), 0);
    struct Case {
        pid_t pid;
        const char* message;
    };
    const Case cases[] = {
        {ended, "The development server ended before it answered on 127.0.0.1:"},
        {idle, "The development server did not answer on 127.0.0.1:"},
    };
    const int nobody = freePort();
    for (const Case& c : cases) {
        const auto [failed, message] = waitForServer(c.pid, nobody, 1);
        EXPECT_EQ(failed, 1) << c.message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    ::kill(idle, SIGTERM);
    ::waitpid(idle, nullptr, 0);
}

// run.sh starts the development server whenever the client it starts will talk to it: by the
// addresses the client reads from its settings file, not by the file being there. A language
// chosen on the login screen writes the file without them; a file naming another host for both
// bases is the only one that keeps the server down.
TEST(DevServer, TheStartScriptStartsTheServerWheneverTheClientsAddressesAreLocal) {
    testsupport::TempFolder dir;
    const std::filesystem::path file = dir / "client_settings.json";
    auto scriptSaysLocal = [&] {
        const auto [status, output] = shellOutput(std::string("bash -c '. \"") + VRL_SCRIPTS_DIR +
                                                  "/uses-local-server.sh\" && uses_local_server \"" + file.string() + "\"' 2>&1");
        EXPECT_TRUE(status == 0 || status == 1) << output;
        return status == 0;
    };
    auto clientIsLocal = [&] {
        const Config c = loadConfig(file.string());
        for (const std::string& base : {c.api_base, c.web_base})
            if (base.rfind("http://127.0.0.1:", 0) == 0 || base.rfind("http://localhost:", 0) == 0) return true;
        return false;
    };
    struct Case {
        const char* what;
        const char* text; // nullptr: no file
        bool local;
    };
    const Case cases[] = {
        {"no file", nullptr, true},
        {"a broken file", "{\"api_base\": ", true},
        {"both bases elsewhere", R"({"api_base":"https://api.example.org/","web_base":"https://example.org/"})", false},
        {"the web base still local", R"({"api_base":"https://api.example.org/"})", true},
        {"a base that is no text", R"({"api_base":7,"web_base":"https://example.org/"})", true},
        {"another local port", R"({"api_base":"http://localhost:9000/api/","web_base":"http://localhost:9000/"})", true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(file);
        if (c.text) std::ofstream(file) << c.text;
        EXPECT_EQ(scriptSaysLocal(), c.local) << c.what;
        EXPECT_EQ(clientIsLocal(), c.local) << c.what;
    }
    // The login screen's language switch writes its key into the file (here into one that does not
    // exist yet, and into one naming other hosts): the answer stays what the addresses say.
    std::filesystem::remove(file);
    ASSERT_TRUE(rewriteSettingsKey(file, "language", Json("en")));
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(scriptSaysLocal());
    EXPECT_TRUE(clientIsLocal());
    std::ofstream(file) << R"({"api_base":"https://api.example.org/","web_base":"https://example.org/"})";
    ASSERT_TRUE(rewriteSettingsKey(file, "language", Json("de")));
    EXPECT_FALSE(scriptSaysLocal());
    EXPECT_FALSE(clientIsLocal());
    // And run.sh asks the question before it starts the server.
    const std::string script = testsupport::readText(std::string(VRL_SCRIPTS_DIR) + "/run.sh");
    EXPECT_NE(script.find("if uses_local_server \"$bin/config/client_settings.json\"; then"), std::string::npos);
}

// Each sample user, and a newly registered account, is answered for himself: his own name, gladiator,
// clan, premium and purse on the camp, the HUD, the clan page, the chat's roster, the editor and the
// arena's relations; his sign-in and the HUD tell one level for his victory points.
TEST(DevServer, EverySampleUserIsAnsweredForHimself) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    auto get = [&](const std::string& path) { return jsonParse(Http::get(api + path).body); };
    auto ids = [](const Json& reply, const char* key) {
        std::vector<int64_t> out;
        for (const Json& v : jsonArray(reply, key)) out.push_back(v.is_number() ? v.get<int64_t>() : 0);
        return out;
    };
    // A new account first.
    const Json form = get("arena_client_register.php");
    const HttpResponse registered = Http::postForm(server.base() + "index.php?page=register",
                                                   {{"_csrf", jsonString(form, "csrf")}, {"username", "neuling"}, {"password", "geheim99"}});
    ASSERT_TRUE(jsonBooleanOr(jsonParse(registered.body), "ok")) << registered.body;

    struct Case {
        const char* user;
        const char* password;
        const char* gladiator;
        const char* clanTag;
        bool premium;
        std::vector<int64_t> wars, alliances, peace, neutral;
        const char* blade; // the camp's weapon under key 1
    };
    const Case cases[] = {
        {"cassius", "arena123", "Cassius Umbra", "UMB", true, {1}, {}, {}, {}, "Falcataklinge"},
        {"corvus", "arena123", "Corvus Niger", "", false, {}, {}, {}, {}, "Kurzschwert"},
        {"neuling", "geheim99", "Tiro", "", false, {}, {}, {}, {}, "Holzschwert"},
        {"zweifaktor", "arena123", "Livia Custos", "FER", true, {2}, {3}, {6}, {7}, "Kriegs-Gladius"},
        {"praetor", "arena123", "Aurelius Praetor", "", true, {}, {}, {}, {}, "Prätorianerschwert"},
        {"gladius", "arena123", "Magnus", "FER", true, {2}, {3}, {6}, {7}, "Gladius"},
    };
    double gladiusGold = -1;
    // The camp's armour and weapons of each account seen so far: nobody's camp shows another's.
    std::vector<std::pair<std::string, std::set<std::string>>> equipment;
    for (const Case& k : cases) {
        const Json login = signInAs(server, k.user, k.password);
        ASSERT_TRUE(jsonBooleanOr(login, "ok")) << k.user;
        EXPECT_EQ(jsonString(login, "character_name"), k.gladiator) << k.user;

        const Json camp = get("arena_client_lager.php");
        const Json& frame = jsonObject(camp, "frame");
        std::set<std::string> own;
        for (const char* list : {"armor_items", "weapon_items"})
            for (const Json& item : jsonArray(camp, list)) own.insert(jsonString(item, "name"));
        EXPECT_GE(own.size(), 5u) << k.user;
        for (const auto& [other, theirs] : equipment)
            for (const std::string& name : own) EXPECT_EQ(theirs.count(name), 0u) << k.user << " and " << other << ": " << name;
        equipment.emplace_back(k.user, own);
        EXPECT_EQ(jsonString(frame, "username"), k.user);
        EXPECT_EQ(jsonString(camp, "character_name"), k.gladiator) << k.user;
        EXPECT_EQ(jsonString(frame, "clan_tag"), k.clanTag) << k.user;
        EXPECT_EQ(jsonBooleanOr(camp, "premium_active"), k.premium) << k.user;
        EXPECT_EQ(jsonInt(camp, "clan_id"), jsonInt(login, "clan_id")) << k.user;
        const Json extra = get("client/lager_extra.php");
        // The arena fights with the weapons the camp shows, each under its key: his own blade in hand.
        EXPECT_EQ(arenaWeaponSlots(get("client/loader.php")), campWeaponKeys(camp, extra)) << k.user;
        EXPECT_EQ(campWeaponKeys(camp, extra).rfind(std::string("1:") + k.blade + " 2:", 0), 0u) << campWeaponKeys(camp, extra);
        EXPECT_EQ(jsonBooleanOr(jsonObject(extra, "upgrade_cfg"), "premium"), k.premium) << k.user;
        EXPECT_EQ(jsonString(extra, "clan_tag"), k.clanTag) << k.user;
        if (std::string(k.user) == "gladius") gladiusGold = jsonNumber(frame, "gold");
        else EXPECT_NE(jsonNumber(frame, "gold"), 62500) << k.user;

        // One level for his victory points: the sign-in's, the HUD's and the level table's.
        const Json hud = get("client/arena_hud.php");
        EXPECT_EQ(jsonBooleanOr(hud, "premium"), k.premium) << k.user;
        EXPECT_EQ(jsonInt(hud, "level"), jsonInt(login, "level")) << k.user;
        EXPECT_DOUBLE_EQ(jsonNumber(hud, "current_sp"), jsonNumber(login, "xp")) << k.user;
        int64_t tableLevel = 0;
        for (const Json& row : jsonArray(hud, "levels"))
            if (jsonNumber(row, "min_siegpunkte") <= jsonNumber(login, "xp")) tableLevel = jsonInt(row, "level");
        EXPECT_EQ(tableLevel, jsonInt(login, "level")) << k.user;
        EXPECT_EQ(jsonInt(camp, "char_level"), jsonInt(login, "level")) << k.user;

        // The clan page: his profile at the header's rank, in his clan or offered to found one.
        const Json clan = get("client/page.php?page=katakomben");
        EXPECT_EQ(jsonString(jsonObject(clan, "profile"), "username"), k.user);
        EXPECT_EQ(jsonInt(jsonObject(clan, "profile"), "rank"), jsonInt(frame, "rank")) << k.user;
        EXPECT_GT(jsonInt(jsonObject(clan, "profile"), "rank"), 0) << k.user;
        // A sample account has fought before; only a new one starts without a fight.
        EXPECT_EQ(jsonInt(jsonObject(clan, "profile"), "fights") > 0, std::string(k.user) != "neuling") << k.user;
        EXPECT_EQ(jsonBooleanOr(clan, "in_clan"), *k.clanTag != 0) << k.user;
        bool inRoster = false;
        const Json roster = get("clan_member_roster.php");
        for (const Json& m : jsonArray(roster, "members")) inRoster = inRoster || jsonString(m, "username") == k.user;
        EXPECT_EQ(inRoster, *k.clanTag != 0) << k.user;
        // The editor refuses whoever has no premium; each premium player edits his own arena,
        // untouched by what another one saved.
        EXPECT_EQ(jsonBooleanOr(get("client/page.php?page=editor"), "locked"), !k.premium) << k.user;
        if (k.premium) {
            const std::string own = std::string(k.user) + "s Arena";
            EXPECT_EQ(jsonString(jsonObject(get("editor_handler.php"), "arena"), "arena_name"), "Meine Arena") << k.user;
            const Json saved = jsonParse(Http::postJson(api + "editor_handler.php",
                                                        Json{{"name", own}, {"texture", ""}, {"objects", Json::array()}}.dump(), 5).body);
            EXPECT_TRUE(jsonBooleanOr(saved, "success")) << k.user;
            EXPECT_EQ(jsonString(jsonObject(get("editor_handler.php"), "arena"), "arena_name"), own) << k.user;
        }

        const Json relations = get("get_level.php?relations_only=1");
        EXPECT_EQ(ids(relations, "active_war_clan_ids"), k.wars) << k.user;
        EXPECT_EQ(ids(relations, "active_alliance_clan_ids"), k.alliances) << k.user;
        EXPECT_EQ(ids(relations, "active_peace_clan_ids"), k.peace) << k.user;
        EXPECT_EQ(ids(relations, "active_neutral_clan_ids"), k.neutral) << k.user;
        if (*k.clanTag) {
            EXPECT_EQ(jsonInt(relations, "clan_debug_clan_id"), jsonInt(login, "clan_id")) << k.user;
            // The clan page lists the same relations in force.
            const Json& lists = jsonObject(clan, "relations");
            for (const auto& [kind, expected] : {std::pair{"wars", k.wars}, std::pair{"allies", k.alliances},
                                                 std::pair{"peace", k.peace}, std::pair{"neutral", k.neutral}})
                for (int64_t id : expected) {
                    bool listed = false;
                    for (const Json& r : jsonArray(lists, kind)) listed = listed || jsonInt(r, "id") == id;
                    EXPECT_TRUE(listed) << k.user << " " << kind << " " << id;
                }
        }
    }
    // The sample gladiator can pay for his first training tier (60.000 gold) and not the second.
    EXPECT_GE(gladiusGold, 60000);
    EXPECT_LT(gladiusGold, 60000 + 320000);
    EXPECT_TRUE(server.stop());
}

// A player's profile, seen from another account, names the silver his own pages show: gladius's
// purse after the vendor's silver bag, zweifaktor's after a payout from the clan's treasury (which
// reaches his purse), corvus's as the server started it.
TEST(DevServer, AProfileSeenByAnotherAccountShowsThatAccountsPurse) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    const std::string clan = api + "client/page.php?page=katakomben";
    auto purse = [&] { return jsonNumber(jsonObject(jsonParse(Http::get(api + "arena_client_lager.php").body), "frame"), "silver"); };
    auto profileSilver = [&](int userId) {
        const Json page = jsonParse(Http::get(clan + "&view_user_id=" + std::to_string(userId)).body);
        EXPECT_EQ(jsonInt(jsonObject(page, "profile"), "id"), userId);
        return jsonNumber(jsonObject(page, "profile"), "silver");
    };

    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    EXPECT_TRUE(jsonBooleanOr(jsonParse(Http::postJson(api + "gameloop.php", R"({"action":"arena_vendor_buy","offer":"silver_bag"})", 5).body),
                         "success"));
    const double gladius = purse();
    EXPECT_DOUBLE_EQ(gladius, 612845.5);
    const std::string csrf = jsonString(jsonParse(Http::get(clan).body), "csrf");
    const Json payout = jsonParse(
        Http::postForm(clan, {{"action", "payout_silver"}, {"target_user_id", "102"}, {"amount", "250"}, {"_csrf", csrf}}).body);
    ASSERT_TRUE(jsonBooleanOr(payout, "success")) << payout.dump();
    EXPECT_DOUBLE_EQ(purse(), gladius); // the treasury paid, not he

    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "cassius"), "ok"));
    EXPECT_DOUBLE_EQ(profileSilver(101), gladius);
    EXPECT_DOUBLE_EQ(profileSilver(102), 180250);
    EXPECT_DOUBLE_EQ(profileSilver(108), 30000);
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "zweifaktor"), "ok"));
    EXPECT_DOUBLE_EQ(purse(), 180250);
    EXPECT_TRUE(server.stop());
}

// The arena's rarer replies: a gold bomb and the pig's reward among the kills, candy for kills and
// loot in the Halloween arena, the pumpkin helmet from the vendor, the bear's scroll and the
// whetstone moving up in the belt, and the vendor closed by a switch.
TEST(DevServer, KillsLootBeltAndVendorReachTheirRareReplies) {
    DevServerProcess server;
    ASSERT_TRUE(server.start({"--vendor-closed"}));
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    auto loop = [&](const Json& body) { return jsonParse(Http::postJson(api + "gameloop.php", body.dump(), 5).body); };
    auto slotHolds = [&](int slot) {
        const Json hud = jsonParse(Http::get(api + "client/arena_hud.php").body);
        for (const Json& item : jsonArray(hud, "belt"))
            if (jsonNumber(item, "slot") == slot) return jsonInt(item, "inv_id");
        return int64_t(0);
    };
    EXPECT_FALSE(jsonBooleanOr(jsonParse(Http::get(api + "client/arena_hud.php").body), "vendor_open", true));

    // The camp's depot of ability items before the kills, under the ability's name the arena uses.
    const Json campBefore = jsonParse(Http::get(api + "client/lager_extra.php").body);
    EXPECT_EQ(jsonString(campBefore, "spec_name"), jsonString(jsonParse(Http::get(api + "client/arena_hud.php").body), "skill_name"));
    bool bomb = false, pig = false;
    Json pigReply;
    for (int kill = 1; kill <= 5; ++kill) {
        const Json reply = loop({{"action", "kill_enemy"}, {"db_id", 101}, {"kill_uid", "r" + std::to_string(kill)}});
        EXPECT_FALSE(reply.contains("halloween_candy")) << kill; // not in the Halloween arena
        if (!jsonString(reply, "gold_bomb_id").empty()) {
            bomb = true;
            EXPECT_GT(jsonNumber(reply, "gold_bomb_total_gold"), 0);
            EXPECT_GE(jsonInt(reply, "gold_bomb_count"), 1);
        }
        if (jsonBooleanOr(reply, "pig_reward")) {
            pig = true;
            EXPECT_TRUE(jsonBooleanOr(reply, "pig_arena_session_refill"));
            EXPECT_EQ(jsonInt(reply, "arena_uses_remaining"), 3);
            EXPECT_GT(jsonInt(reply, "pig_skill_items_amount"), 0);
            EXPECT_GT(jsonInt(reply, "pig_skill_item_id"), 0);
            EXPECT_EQ(jsonString(reply, "pig_skill_item_name"), jsonString(campBefore, "spec_name"));
            pigReply = reply;
        }
    }
    EXPECT_TRUE(bomb);
    ASSERT_TRUE(pig);
    // The arena credits the pig's items to the camp: its depot holds them, once; a second credit of
    // the same reward, or one never granted, is refused.
    const int64_t amount = jsonInt(pigReply, "pig_skill_items_amount");
    const Json credit{{"action", "credit_skill_items"}, {"item_id", jsonInt(pigReply, "pig_skill_item_id")},
                      {"item_name", jsonString(pigReply, "pig_skill_item_name")}, {"amount", amount}};
    EXPECT_TRUE(jsonBooleanOr(loop(credit), "success"));
    EXPECT_FALSE(jsonBooleanOr(loop(credit), "success"));
    EXPECT_EQ(jsonInt(jsonParse(Http::get(api + "client/lager_extra.php").body), "spec_count"), jsonInt(campBefore, "spec_count") + amount);

    // Before the helm is bought the camp's box says it is not his, and no level gives it to him.
    EXPECT_FALSE(jsonBooleanOr(jsonObject(jsonParse(Http::get(api + "client/lager_extra.php").body), "halloween"), "can"));
    EXPECT_FALSE(jsonBooleanOr(jsonParse(Http::get(api + "get_level.php?league=4").body), "halloween_helm"));

    // In the Halloween arena each kill and each coin adds a piece of candy to the total.
    loop({{"action", "arena_switch_bundle"}, {"current_arena_id", 4}});
    int64_t total = 0;
    for (const Json& body : {Json{{"action", "kill_enemy"}, {"db_id", 102}, {"kill_uid", "h1"}},
                             Json{{"action", "loot_crate"}, {"db_id", 7}, {"pickup_coin_type", "silver"}}}) {
        const Json reply = loop(body);
        const Json& candy = jsonObject(reply, "halloween_candy");
        EXPECT_TRUE(jsonBooleanOr(candy, "gained")) << body.dump();
        EXPECT_GT(jsonInt(candy, "total"), total) << body.dump();
        total = jsonInt(candy, "total");
    }
    const Json helm = loop({{"action", "arena_vendor_buy"}, {"offer", "halloween_helm"}});
    EXPECT_TRUE(jsonBooleanOr(helm, "halloween_helm"));
    EXPECT_EQ(jsonInt(helm, "halloween_candy"), total);
    // The helm is his on the next visit, worn: the Halloween arena's level and the camp say so.
    auto helmIn = [&](const char* where) {
        const Json level = jsonParse(Http::get(api + "get_level.php?league=4").body);
        const Json box = jsonObject(jsonParse(Http::get(api + "client/lager_extra.php").body), "halloween");
        EXPECT_EQ(jsonBooleanOr(box, "can"), jsonBooleanOr(level, "halloween_helm")) << where;
        EXPECT_EQ(jsonBooleanOr(box, "worn"), jsonBooleanOr(level, "halloween_helm_worn", true)) << where;
        return std::make_pair(jsonBooleanOr(level, "halloween_helm"), jsonBooleanOr(level, "halloween_helm_worn", true));
    };
    EXPECT_EQ(helmIn("bought"), std::make_pair(true, true));
    // Taken off in the camp, the arena's next level leaves it off; put on again, it is worn.
    auto wear = [&](const char* worn) {
        return jsonBooleanOr(jsonParse(Http::postForm(server.base() + "index.php?page=lager", {{"action", "halloween_helm_wear"}, {"worn", worn}}).body), "ok");
    };
    EXPECT_TRUE(wear("0"));
    EXPECT_EQ(helmIn("taken off"), std::make_pair(true, false));
    EXPECT_TRUE(wear("1"));
    EXPECT_EQ(helmIn("put on"), std::make_pair(true, true));
    // Back in the practice arena (its join token asked for), kills bring no candy.
    Http::postJson(api + "arena_ws_join_token.php", R"({"arena_id":1})", 5);
    EXPECT_FALSE(loop({{"action", "kill_enemy"}, {"db_id", 103}, {"kill_uid", "p1"}}).contains("halloween_candy"));

    // The lion's scroll used up, the bear's follows; the range salve used up, the whetstone follows
    // and mends the worn axe in hand.
    struct Use {
        int64_t inventoryId;
        const char* effect;
    };
    for (const Use& u : {Use{26, "activate_companion_lion"}, Use{26, "activate_companion_lion"}, Use{33, "activate_companion_bear"},
                         Use{27, "range_boost"}}) {
        EXPECT_EQ(jsonString(loop({{"action", "use_item"}, {"inventory_id", u.inventoryId}}), "effect"), u.effect) << u.inventoryId;
    }
    EXPECT_EQ(slotHolds(6), 33);
    EXPECT_EQ(slotHolds(7), 34);
    ASSERT_TRUE(jsonBooleanOr(loop({{"action", "switch_weapon"}, {"inventory_id", 112}}), "success"));
    const Json care = loop({{"action", "use_item"}, {"inventory_id", 34}});
    EXPECT_EQ(jsonString(care, "effect"), "repair_weapon");
    EXPECT_EQ(jsonInt(care, "new_durability"), 25);
    EXPECT_EQ(jsonInt(loop({{"action", "weapon_decay"}}), "durability"), 24);
    // The whip used up, weapon oil follows and mends the axe by half; the triple throw used up, a
    // recipe follows, which the arena never uses.
    EXPECT_EQ(jsonString(loop({{"action", "use_item"}, {"inventory_id", 28}}), "effect"), "magnus_whip");
    EXPECT_EQ(slotHolds(8), 35);
    const Json oil = loop({{"action", "use_item"}, {"inventory_id", 35}});
    EXPECT_EQ(jsonString(oil, "effect"), "repair_weapon");
    EXPECT_EQ(jsonInt(oil, "new_durability"), 74);
    EXPECT_EQ(jsonString(loop({{"action", "use_item"}, {"inventory_id", 24}}), "effect"), "activate_3wurf");
    EXPECT_EQ(slotHolds(4), 36);
    EXPECT_FALSE(jsonBooleanOr(loop({{"action", "use_item"}, {"inventory_id", 36}}), "success"));
    EXPECT_TRUE(server.stop());
}

namespace {

// The dust coats the level hands the signed-in account back, as "slot:type:hits" in slot order.
std::string coatsOf(const DevServerProcess& server) {
    std::string out;
    const Json level = jsonParse(Http::get(server.api() + "get_level.php").body);
    for (const auto& [slot, coat] : jsonObject(level, "arena_alloy_slots").items())
        out += (out.empty() ? "" : " ") + slot + ":" + jsonString(coat, "type") + ":" + std::to_string(jsonInt(coat, "hits_left"));
    return out;
}

} // namespace

// Two accounts in the arena, one after the other and back: each has his own belt, dust (in stock and
// on his weapons, as the next level document hands them back), weapons and kill count, and his next
// visit finds them as he left them. gladius's second kill brings his gold bomb whatever cassius killed
// in between.
TEST(DevServer, EachAccountKeepsItsOwnArenaKitFromOneVisitToTheNext) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    auto loop = [&](const Json& body) { return jsonParse(Http::postJson(api + "gameloop.php", body.dump(), 5).body); };
    auto beltQuantity = [&](int slot) {
        const Json hud = jsonParse(Http::get(api + "client/arena_hud.php").body);
        for (const Json& item : jsonArray(hud, "belt"))
            if (jsonInt(item, "slot") == slot) return jsonInt(item, "qty");
        return int64_t(0);
    };
    auto tinInStock = [&] { return jsonInt(jsonObject(jsonParse(Http::get(api + "client/arena_hud.php").body), "dust"), "tin"); };
    auto coats = [&] { return coatsOf(server); };
    auto kill = [&](const std::string& uid) {
        return !jsonString(loop({{"action", "kill_enemy"}, {"db_id", 101}, {"kill_uid", uid}}), "gold_bomb_id").empty();
    };
    auto inHand = [&] {
        const Json loader = jsonParse(Http::get(api + "client/loader.php").body);
        for (const Json& w : jsonArray(loader, "weapons"))
            if (jsonInt(w, "active") == 1) return jsonString(w, "name");
        return std::string();
    };

    // gladius's first visit: a heal potion, tin on his spear's slot, one kill, the axe in hand.
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    EXPECT_EQ(jsonInt(loop({{"action", "use_item"}, {"inventory_id", 21}}), "slot_remaining"), 2);
    const Json coated = loop({{"action", "use_alloy"}, {"type", "tin"}, {"weapon_slot", 2}});
    EXPECT_TRUE(jsonBooleanOr(coated, "success"));
    EXPECT_EQ(jsonInt(jsonObject(coated, "dust_inventory"), "tin"), 1);
    EXPECT_FALSE(kill("g1"));
    EXPECT_TRUE(jsonBooleanOr(loop({{"action", "switch_weapon"}, {"inventory_id", 112}}), "success"));
    loop({{"action", "alloy_hit_batch"}, {"hits", {{{"kind", "enemy"}, {"weapon_slot", 2}, {"db_id", 101}, {"type", "tin"}}}}});
    EXPECT_EQ(coats(), "1:tin:5 2:tin:11");

    // cassius meets his own kit (his blade in hand), untouched by gladius's visit, and his own kills
    // count from his first.
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "cassius"), "ok"));
    EXPECT_EQ(beltQuantity(1), 3);
    EXPECT_EQ(tinInStock(), 2);
    EXPECT_EQ(coats(), "1:tin:5");
    EXPECT_EQ(inHand(), "Falcataklinge");
    EXPECT_FALSE(kill("c1"));
    EXPECT_TRUE(kill("c2"));
    EXPECT_FALSE(kill("c3"));
    // His coats as his client confirms them at a level's load.
    EXPECT_TRUE(jsonBooleanOr(loop({{"action", "set_alloy_state"}, {"weapon_slot", 1},
                               {"slots", {{"3", {{"type", "fire"}, {"hits_left", 4}}}, {"4", {{"type", "Fire"}, {"hits_left", 2}}}}}}),
                         "success"));
    EXPECT_EQ(coats(), "3:fire:4");

    // gladius's next visit: what he used is gone, what he coated still coats, and his second kill
    // is his.
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    EXPECT_EQ(beltQuantity(1), 2);
    EXPECT_EQ(tinInStock(), 1);
    EXPECT_EQ(coats(), "1:tin:5 2:tin:11");
    EXPECT_EQ(inHand(), "Streitaxt");
    EXPECT_TRUE(kill("g2"));

    // And cassius's next visit likewise.
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "cassius"), "ok"));
    EXPECT_EQ(coats(), "3:fire:4");
    EXPECT_EQ(beltQuantity(1), 3);
    EXPECT_FALSE(kill("c4"));
    EXPECT_TRUE(jsonBooleanOr(loop({{"action", "kill_enemy"}, {"db_id", 101}, {"kill_uid", "c5"}}), "pig_reward"));
    EXPECT_TRUE(server.stop());
}

namespace {

// A checkout's page opened as a browser opens it: the development server serves it under its own
// address, at the path the payment service's address names.
HttpResponse openCheckoutPage(const DevServerProcess& server, const std::string& url) {
    const std::string prefix = "https://localhost/";
    return Http::get(server.base() + (url.rfind(prefix, 0) == 0 ? url.substr(prefix.size()) : url));
}

// The stand-in opener run.sh gives the client, with that port and these folders first on PATH: its
// exit status and what it printed.
std::pair<int, std::string> standInOpener(int port, const std::string& pathFirst, const std::string& url) {
    return shellOutput("VRL_DEVSERVER_PORT=" + std::to_string(port) + " PATH='" + pathFirst + "':\"$PATH\" '" + VRL_SCRIPTS_DIR +
                       "/opener/xdg-open' '" + url + "' 2>&1");
}

} // namespace

// A pack is booked when its checkout page is opened, as the payment service books it once paid: a
// checkout whose page nobody opened books nothing, a page opened twice books once, and the page
// books for the account that asked for the checkout, whoever has signed in on that client since.
// The stand-in opener of the start scripts opens the page on the server and answers as a browser's
// opener does; every other address goes to the system's xdg-open.
TEST(DevServer, APackIsBookedWhenItsCheckoutPageIsOpened) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    auto gold = [&](const char* user) {
        EXPECT_TRUE(jsonBooleanOr(signInAs(server, user), "ok")) << user;
        return jsonInt(jsonObject(jsonParse(Http::get(api + "client/page.php?page=bank").body), "json"), "gold");
    };
    auto checkout = [&](const char* pack) {
        const Json r = jsonParse(Http::postForm(api + "stripe_checkout.php", {{"pack_id", pack}, {"widerruf_verzicht", "1"}}).body);
        EXPECT_TRUE(jsonBooleanOr(r, "success")) << r.dump();
        return jsonString(r, "checkout_url");
    };
    const int64_t corvus = gold("corvus");
    const int64_t before = gold("gladius");
    // The 500 pack in the happy hour, twice; neither page opened yet.
    const std::string first = checkout("1"), second = checkout("1");
    EXPECT_EQ(first.rfind("https://localhost/vrl-kasse/", 0), 0u) << first;
    EXPECT_NE(first, second);
    EXPECT_EQ(gold("gladius"), before);

    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "corvus"), "ok"));
    struct Visit {
        const char* what;
        std::string url;
        int status;
        const char* says;
        int64_t gold; // gladius's afterwards
    };
    const Visit visits[] = {
        {"the first visit books", first, 200, "Bezahlt und gebucht: +750 Gold.", before + 750},
        {"a second visit books nothing", first, 200, "bereits gebucht: +750 Gold.", before + 750},
        {"a checkout never asked for", "https://localhost/vrl-kasse/zahlung?checkout=cs_dev_0123456789abcdef0123456789abcdef", 404,
         "Diese Zahlung gibt es nicht.", before + 750},
    };
    for (const Visit& v : visits) {
        const HttpResponse page = openCheckoutPage(server, v.url);
        EXPECT_EQ(page.status, v.status) << v.what;
        EXPECT_NE(page.body.find(v.says), std::string::npos) << v.what << ": " << page.body;
        EXPECT_EQ(gold("gladius"), v.gold) << v.what;
    }
    EXPECT_EQ(gold("corvus"), corvus);

    // The stand-in opener: the checkout's page opened on the server, once; a server that does not
    // answer is a page that could not be opened; other addresses reach the system's opener.
    const testsupport::TempFolder bin;
    const std::string opened = (bin / "opened.txt").string();
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    struct Opening {
        const char* what;
        int port;
        std::string url;
        int status;
        const char* says;
        int64_t gold;
    };
    const Opening openings[] = {
        {"the second checkout", server.port, second, 0, "Kasse: Bezahlt und gebucht: +750 Gold.", before + 1500},
        {"the same again", server.port, second, 0, "bereits gebucht", before + 1500},
        {"no server", freePort(), second, 1, "does not answer", before + 1500},
        {"another address", server.port, "https://example.invalid/forum", 0, "", before + 1500},
    };
    for (const Opening& o : openings) {
        const auto [status, output] = standInOpener(o.port, bin.path().string(), o.url);
        EXPECT_EQ(status, o.status) << o.what << ": " << output;
        EXPECT_NE(output.find(o.says), std::string::npos) << o.what << ": " << output;
        EXPECT_EQ(gold("gladius"), o.gold) << o.what;
    }
    std::ifstream log(opened);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "https://example.invalid/forum\n");
    EXPECT_TRUE(server.stop());
}

// Premium bought in the bank is the account's premium on every page at once: the camp's upgrade
// mode (and the chosen target level it allows), the HUD, the editor and the bank itself; it stays
// for the next visit, and another account without premium still has none.
TEST(DevServer, PremiumBoughtInTheBankReachesEveryPageOfThatAccount) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    auto get = [&](const std::string& path) { return jsonParse(Http::get(api + path).body); };
    struct Page {
        const char* name;
        std::function<bool()> premium;
    };
    const Page pages[] = {
        {"camp", [&] { return jsonBooleanOr(get("arena_client_lager.php"), "premium_active"); }},
        {"camp's upgrade mode", [&] { return jsonBooleanOr(jsonObject(get("client/lager_extra.php"), "upgrade_cfg"), "premium"); }},
        {"arena HUD", [&] { return jsonBooleanOr(get("client/arena_hud.php"), "premium"); }},
        {"editor", [&] { return !jsonBooleanOr(get("client/page.php?page=editor"), "locked"); }},
        {"bank", [&] { return jsonBooleanOr(jsonObject(jsonObject(get("client/page.php?page=bank"), "json"), "balance"), "premium_active"); }},
        {"upgrade to a chosen level", [&] {
             return jsonBooleanOr(jsonParse(Http::postForm(server.base() + "index.php?page=lager",
                                                      {{"action", "upgrade_item"}, {"inventory_id", "101"}, {"upgrade_target_level", "13"}})
                                           .body),
                             "ok");
         }},
    };
    auto expectPremium = [&](const char* who, bool premium) {
        for (const Page& p : pages) EXPECT_EQ(p.premium(), premium) << who << ": " << p.name;
    };
    const Json form = get("arena_client_register.php");
    ASSERT_TRUE(jsonBooleanOr(jsonParse(Http::postForm(server.base() + "index.php?page=register",
                                                  {{"_csrf", jsonString(form, "csrf")}, {"username", "neuling"}, {"password", "geheim99"}})
                                       .body),
                         "ok"));

    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "corvus"), "ok"));
    expectPremium("corvus before", false);
    // Paid for: the checkout's page opened, as a browser opens it.
    auto buyPremium = [&](const char* pack) {
        const Json r = jsonParse(Http::postForm(api + "stripe_premium_checkout.php", {{"pack_id", pack}, {"widerruf_verzicht", "1"}}).body);
        if (jsonBooleanOr(r, "success")) EXPECT_EQ(openCheckoutPage(server, jsonString(r, "checkout_url")).status, 200) << pack;
        return r;
    };
    const Json bought = buyPremium("21");
    ASSERT_TRUE(jsonBooleanOr(bought, "success")) << bought.dump();
    expectPremium("corvus after the purchase", true);
    // The bank's days and the editor's last day of premium tell the same time, and a second pack adds to it.
    auto dayIn = [](int days) {
        const std::time_t at = std::time(nullptr) + std::time_t(days) * 86400;
        std::tm day{};
        localtime_r(&at, &day);
        char text[16];
        std::strftime(text, sizeof text, "%d.%m.%Y", &day);
        return std::string(text);
    };
    struct Days {
        const char* pack;
        int64_t days;
    };
    for (const Days& d : {Days{"", 7}, Days{"22", 21}}) {
        if (*d.pack) {
            EXPECT_TRUE(jsonBooleanOr(buyPremium(d.pack), "success")) << d.pack;
        }
        EXPECT_EQ(jsonInt(jsonObject(jsonObject(get("client/page.php?page=bank"), "json"), "balance"), "premium_days"), d.days);
        EXPECT_EQ(jsonString(get("client/page.php?page=editor"), "premium_until"), dayIn(int(d.days)));
    }
    // An unknown pack buys nothing.
    EXPECT_FALSE(jsonBooleanOr(buyPremium("29"), "success", true));

    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "neuling", "geheim99"), "ok"));
    expectPremium("neuling", false);
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "corvus"), "ok"));
    expectPremium("corvus's next visit", true);
    EXPECT_TRUE(server.stop());
}

// The clan relations' actions act on the signed-in player's own clan: its chief changes them, a
// co-leader without the right and a player without a clan are refused and change nothing. The
// other clan sees its side, and the arena's relations follow on the next ask.
TEST(DevServer, ClanRelationActionsActOnTheSignedInPlayersOwnClan) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    const std::string page = api + "client/page.php?page=katakomben&client_snapshot=1";
    auto snapshot = [&] { return jsonParse(Http::get(page).body); };
    auto act = [&](const std::string& action, const std::string& field, int clan) {
        const std::string csrf = jsonString(snapshot(), "csrf");
        return jsonParse(
            Http::postForm(page, {{"action", action}, {field, std::to_string(clan)}, {"client_snapshot", "1"}, {"_csrf", csrf}}).body);
    };
    // A clan's side of its relations, as "list:id" plus "!" for one that waits for its answer.
    auto sides = [](const Json& s) {
        std::vector<std::string> out;
        for (const char* list : {"allies", "peace", "neutral", "wars"})
            for (const Json& r : jsonArray(jsonObject(s, "relations"), list))
                out.push_back(std::string(list) + ":" + std::to_string(jsonInt(r, "id")) +
                              (jsonBooleanOr(r, "need_confirm") || (r.contains("active") && !jsonBooleanOr(r, "active")) ? "!" : ""));
        return out;
    };
    auto arenaIds = [&](const char* key) {
        std::vector<int64_t> out;
        const Json relations = jsonParse(Http::get(api + "get_level.php?relations_only=1").body);
        for (const Json& v : jsonArray(relations, key)) out.push_back(v.get<int64_t>());
        return out;
    };
    const std::vector<std::string> ferrum = {"allies:3", "peace:6", "peace:5!", "neutral:7", "wars:2", "wars:4!"};

    struct Case {
        const char* user;
        const char* action;
        const char* field;
        int clan;
        bool success;
        const char* message;
        std::vector<std::string> after; // his clan's side afterwards
    };
    const Case cases[] = {
        {"zweifaktor", "declare_clan_war", "war_target_clan_id", 3, false, "Keine Berechtigung.", ferrum},
        {"corvus", "declare_clan_alliance", "alliance_target_clan_id", 2, false, "Du bist in keinem Clan.", {}},
        {"cassius", "declare_clan_alliance", "alliance_target_clan_id", 3, true, "Bündnis mit Aquila Aurea erklärt.",
         {"allies:3", "wars:1"}},
        {"cassius", "end_clan_war", "war_target_clan_id", 1, true, "Krieg mit Ferrum Legio beendet.", {"allies:3"}},
        {"gladius", "declare_clan_peace", "peace_target_clan_id", 5, true, "Frieden mit Ordo Cineris bestätigt.",
         {"allies:3", "peace:6", "peace:5", "neutral:7", "wars:4!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_TRUE(jsonBooleanOr(signInAs(server, c.user), "ok"));
        const Json reply = act(c.action, c.field, c.clan);
        EXPECT_TRUE(jsonBooleanOr(reply, "ok"));
        EXPECT_EQ(jsonBooleanOr(reply, "success"), c.success);
        EXPECT_EQ(jsonString(reply, "message"), c.message);
        EXPECT_EQ(sides(reply), c.after);
        EXPECT_EQ(sides(snapshot()), c.after);
    }
    // Ferrum Legio's war with the Umbra Noctis is over for both, in the arena too; the Aquila Aurea
    // are allied with both.
    EXPECT_EQ(arenaIds("active_war_clan_ids"), std::vector<int64_t>{});
    EXPECT_EQ(arenaIds("active_alliance_clan_ids"), std::vector<int64_t>{3});
    EXPECT_EQ(arenaIds("active_peace_clan_ids"), (std::vector<int64_t>{6, 5}));
    bool umbraAquila = false;
    const Json relations = jsonParse(Http::get(api + "get_level.php?relations_only=1").body);
    for (const Json& p : jsonArray(relations, "active_alliances_global"))
        umbraAquila = umbraAquila || (jsonInt(p, "clan_a") == 2 && jsonInt(p, "clan_b") == 3);
    EXPECT_TRUE(umbraAquila);
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "cassius"), "ok"));
    EXPECT_EQ(arenaIds("active_alliance_clan_ids"), std::vector<int64_t>{3});
    EXPECT_EQ(arenaIds("active_war_clan_ids"), std::vector<int64_t>{});

    // What happens on the site is dated the day it happens: the alliance cassius declared, and
    // corvus's application as the Ferrum Legio's chief reads it (with its time, as the seeded ones).
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[16];
    std::strftime(today, sizeof today, "%d.%m.%Y", &local);
    std::string allied;
    const Json umbra = snapshot();
    for (const Json& r : jsonArray(jsonObject(umbra, "relations"), "allies"))
        if (jsonInt(r, "id") == 3) allied = jsonString(r, "since");
    EXPECT_EQ(allied, today);
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "corvus"), "ok"));
    const std::string csrf = jsonString(snapshot(), "csrf");
    EXPECT_TRUE(jsonBooleanOr(jsonParse(Http::postForm(page, {{"action", "apply_to_clan"}, {"clan_id", "1"}, {"application_text", "Nehmt mich!"},
                                                         {"client_snapshot", "1"}, {"_csrf", csrf}})
                                       .body),
                         "success"));
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    std::string applied;
    const Json ferrumNow = snapshot();
    for (const Json& a : jsonArray(ferrumNow, "apps"))
        if (jsonString(a, "username") == "corvus" && jsonString(a, "text") == "Nehmt mich!") applied = jsonString(a, "when");
    EXPECT_EQ(applied.substr(0, 10), today);
    EXPECT_EQ(applied.size(), 16u);
    EXPECT_TRUE(server.stop());
}

namespace {

// Every page, the camp, the arena's loop, its join token and the camp's actions answer the client
// with the expired session's text, and nothing else.
void expectAnsweredAsSignedOut(const DevServerProcess& server) {
    const std::string api = server.api();
    const std::string expired = "Sitzung abgelaufen — bitte neu einloggen.";
    struct Case {
        const char* method;
        std::string url;
        std::string body;
    };
    const Case cases[] = {
        {"GET", api + "client/page.php?page=katakomben&client_snapshot=1", ""},
        {"GET", api + "client/page.php?page=bank", ""},
        {"GET", api + "client/page.php?page=rank", ""},
        {"GET", api + "client/page.php?page=start", ""},
        {"GET", api + "arena_client_lager.php", ""},
        {"GET", api + "client/lager_extra.php", ""},
        {"GET", api + "client/arena_hud.php", ""},
        {"GET", api + "client/loader.php", ""},
        {"GET", api + "get_level.php", ""},
        {"GET", api + "client/markt.php?view=merchant&cat=items", ""},
        {"POST", api + "gameloop.php", Json{{"action", "finish_arena_session"}, {"session_silver", 25}, {"kills", 1}}.dump()},
        {"POST", api + "gameloop.php", Json{{"action", "use_alloy"}, {"type", "tin"}, {"weapon_slot", 1}}.dump()},
        {"POST", api + "arena_ws_join_token.php", R"({"arena_id":1})"},
        {"POST", api + "stripe_checkout.php", "pack_id=1&widerruf_verzicht=1"},
        // The camp's actions, which would count a redirect as done.
        {"FORM", server.base() + "index.php?page=lager", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.body);
        const std::string method = c.method;
        const HttpResponse r = method == "GET"    ? Http::get(c.url)
                               : method == "POST" ? Http::postJson(c.url, c.body, 5)
                                                  : Http::postForm(c.url, {{"action", "equip"}, {"inventory_id", "12"}});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(jsonParse(r.body), Json::parse(R"({"ok":false,"success":false,"message":")" + expired + R"("})")) << r.body;
    }
}

} // namespace

// A client that never signed in (no session cookie at all) is answered as signed out wherever an
// unknown session is, never as gladius; what comes before a sign-in still answers (the version,
// the presence check, the registration's form, the support captcha, the launcher's program list),
// and the server's output says so once. The sign-in then hands out sessions, join tokens and client
// tokens of 32 random hex digits, none of them twice.
TEST(DevServer, ARequestWithoutASessionIsAnsweredAsSignedOut) {
    DevServerProcess server;
    server.outputFile = (server.folder / "output.txt").string();
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(Http::sessionCookie().empty());
    expectAnsweredAsSignedOut(server);
    EXPECT_TRUE(jsonBooleanOr(jsonParse(Http::postJson(api + "client/presence.php", R"({"action":"ping","token":"t"})", 5).body), "ok"));
    EXPECT_TRUE(jsonBooleanOr(jsonParse(Http::get(api + "arena_client_register.php").body), "ok"));
    EXPECT_NE(Http::get(api + "landing_support_captcha.php").body.find("<text"), std::string::npos);
    EXPECT_TRUE(jsonBooleanOr(jsonParse(Http::get(api + "client/launcher.php?action=client").body), "ok", true));

    std::set<std::string> seen;
    auto expectFresh = [&](const std::string& token, const std::string& prefix) {
        ASSERT_EQ(token.rfind(prefix, 0), 0u) << token;
        const std::string digits = token.substr(prefix.size());
        EXPECT_EQ(digits.size(), 32u) << token;
        EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        EXPECT_TRUE(seen.insert(digits).second) << token;
    };
    for (int i = 0; i < 8; ++i) {
        const Json login = signInAs(server, i % 2 ? "cassius" : "gladius");
        ASSERT_TRUE(jsonBooleanOr(login, "ok"));
        expectFresh(Http::sessionCookie(), "dev");
        expectFresh(jsonString(login, "ws_join_token"), "join-");
        expectFresh(jsonString(login, "client_token"), "client-");
        expectFresh(jsonString(jsonParse(Http::postJson(api + "arena_ws_join_token.php", R"({"arena_id":1})", 5).body), "ws_join_token"),
                    "dev-join-");
    }
    EXPECT_TRUE(server.stop());
    const std::string output = testsupport::readText(server.outputFile);
    EXPECT_EQ(testsupport::occurrences(output, "devserver: Anfrage ohne Sitzung"), 1u) << output;
    EXPECT_EQ(output.find("devserver: unbekannte Sitzung"), std::string::npos) << output;
}

// A session this run of the server never handed out (the cookie of a sign-in before a restart) is
// refused on every endpoint with the expired session's text, never answered as another account:
// zweifaktor's client, running on across the restart, is refused by the pages, the camp, the
// arena's loop and the camp's actions alike, and its visit's silver goes into nobody's purse. The
// sign-in still answers and hands out a session of this run, not the old one again.
TEST(DevServer, AnUnknownSessionIsAnsweredAsSignedOutNeverAsAnotherAccount) {
    DevServerProcess server;
    server.outputFile = (server.folder / "output.txt").string();
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "zweifaktor"), "ok"));
    EXPECT_EQ(jsonString(jsonObject(jsonParse(Http::get(api + "arena_client_lager.php").body), "frame"), "username"), "zweifaktor");
    const std::string before = Http::sessionCookie();
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(server.restart());
    ASSERT_TRUE(server.serving());
    EXPECT_EQ(Http::sessionCookie(), before);
    expectAnsweredAsSignedOut(server);

    // The sign-in answers with the old cookie and hands out a new session: gladius's purse is as the
    // server started it, and no finish was booked.
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    EXPECT_NE(Http::sessionCookie(), before);
    const Json camp = jsonParse(Http::get(api + "arena_client_lager.php").body);
    EXPECT_EQ(jsonString(jsonObject(camp, "frame"), "username"), "gladius");
    EXPECT_DOUBLE_EQ(jsonNumber(jsonObject(camp, "frame"), "silver"), 612345.5);
    EXPECT_TRUE(server.stop());
    const std::string output = testsupport::readText(server.outputFile);
    EXPECT_EQ(output.find("Arena-Sitzung gebucht"), std::string::npos);
    EXPECT_EQ(testsupport::occurrences(output, "devserver: unbekannte Sitzung"), 1u) << output;
}

namespace {

// A player's connection to the server's local arena: what it sends, and the first message of a
// type the arena answers within a few seconds (the arena's ticks keep the reads short).
struct ArenaLine {
    boost::asio::io_context io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{io};
    explicit ArenaLine(int port) {
        boost::asio::ip::tcp::resolver resolver(io);
        boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/arena");
    }
    void send(const Json& message) { ws.write(boost::asio::buffer(message.dump())); }
    Json awaitType(const std::string& type) {
        const auto until = testsupport::waitDeadline();
        while (std::chrono::steady_clock::now() < until) {
            boost::beast::flat_buffer buffer;
            boost::system::error_code ec;
            ws.read(buffer, ec);
            if (ec) break;
            const Json m = jsonParse(boost::beast::buffers_to_string(buffer.data()));
            if (jsonString(m, "t") == type) return m;
        }
        return Json();
    }
};

} // namespace

// A strike on a player with a coated weapon uses a hit of that coat, as the strikes on enemies do
// (those through the game loop's batches, which the arena's own enemy hits therefore leave alone):
// gladius's five tin hits on his sword, spent on cassius, are gone at his next visit instead of
// coating the sword again.
TEST(DevServer, StrikesOnAPlayerUseTheCoatOfTheStrikersWeapon) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.serving());
    auto coats = [&] { return coatsOf(server); };
    const Json login = signInAs(server, "gladius");
    ASSERT_TRUE(jsonBooleanOr(login, "ok"));
    ASSERT_EQ(coats(), "1:tin:5");
    ArenaLine line(server.arenaPort);
    line.send({{"t", "join"}, {"arena", 1}, {"name", "Magnus"}, {"user_id", 101}, {"hp", 1000}, {"ws_token", jsonString(login, "ws_join_token")}});
    ASSERT_FALSE(line.awaitType("arena_current").is_null());
    // Each message is taken in turn: once the roster answers, the strikes before it are booked.
    auto strike = [&](const char* type, const Json& dust, int64_t before) {
        Json hit{{"t", type}, {"dmg", 5}, {"weapon_slot", 1}, {"alloy_hits_left_before", before}, {"dust", dust}};
        hit[std::string(type) == "pvp_hit" ? "target" : "enemy_id"] = std::string(type) == "pvp_hit" ? 106 : 1;
        line.send(hit);
        line.send({{"t", "get_users"}});
        EXPECT_FALSE(line.awaitType("users_list").is_null());
        return coats();
    };
    const struct {
        const char* type;
        Json dust;
        int64_t before;
        const char* coats;
    } cases[] = {
        {"pvp_hit", "tin", 5, "1:tin:4"},
        {"pvp_hit", nullptr, 0, "1:tin:4"}, // no dust on the weapon: nothing used
        {"enemy_hit", "tin", 4, "1:tin:4"}, // its batch books it
        {"pvp_hit", "tin", 4, "1:tin:3"},
        {"pvp_hit", "tin", 3, "1:tin:2"},
        {"pvp_hit", "tin", 2, "1:tin:1"},
        {"pvp_hit", "tin", 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strike(c.type, c.dust, c.before), c.coats) << c.type << " " << c.before;
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    EXPECT_EQ(coats(), "");
    EXPECT_TRUE(server.stop());
}

// The coins of a gold bomb lie for a player who joins later too: the arena tells him of the bombs
// burst before he came, unless he has taken all six coins of one already (the game loop then
// refuses a seventh as it refuses a bomb it does not know).
TEST(DevServer, AGoldBombsCoinsLieForAPlayerWhoJoinsLaterUntilHeTookThem) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.serving());
    const std::string api = server.api();
    auto join = [&](ArenaLine& line, const char* user) {
        const Json login = signInAs(server, user);
        ASSERT_TRUE(jsonBooleanOr(login, "ok")) << user;
        line.send({{"t", "join"}, {"arena", 1}, {"name", user}, {"hp", 1000}, {"ws_token", jsonString(login, "ws_join_token")}});
        ASSERT_FALSE(line.awaitType("arena_current").is_null()) << user;
    };
    // The local arena listens a moment after the web back end.
    ASSERT_EQ(waitForServer(server.pid, server.arenaPort, 60).first, 0);
    ArenaLine first(server.arenaPort);
    join(first, "gladius");
    for (const char* bomb : {"kill-bomb-a", "kill-bomb-b"})
        first.send({{"t", "gold_bomb_spawn"}, {"arena", 1}, {"bomb_id", bomb}, {"count", 6}, {"x", 3}, {"z", -10}});
    first.send({{"t", "get_users"}});
    ASSERT_FALSE(first.awaitType("users_list").is_null());
    auto loot = [&] {
        return jsonParse(Http::postJson(api + "gameloop.php", R"({"action":"loot_gold_bomb","bomb_id":"kill-bomb-a"})", 5).body);
    };
    for (int coin = 1; coin <= 6; ++coin) EXPECT_TRUE(jsonBooleanOr(loot(), "success")) << coin;
    const Json seventh = loot();
    EXPECT_FALSE(jsonBooleanOr(seventh, "success"));
    EXPECT_EQ(jsonString(seventh, "message"), "gold_bomb_empty_or_unknown");

    // cassius took none: both bombs lie for him, in the order they burst.
    ArenaLine second(server.arenaPort);
    join(second, "cassius");
    EXPECT_EQ(jsonString(second.awaitType("gold_bomb_spawn"), "bomb_id"), "kill-bomb-a");
    const Json b = second.awaitType("gold_bomb_spawn");
    EXPECT_EQ(jsonString(b, "bomb_id"), "kill-bomb-b");
    EXPECT_EQ(jsonInt(b, "count"), 6);
    EXPECT_DOUBLE_EQ(jsonNumber(b, "x"), 3);
    // gladius back in the arena: only the bomb he left alone.
    ArenaLine again(server.arenaPort);
    join(again, "gladius");
    EXPECT_EQ(jsonString(again.awaitType("gold_bomb_spawn"), "bomb_id"), "kill-bomb-b");
    EXPECT_TRUE(server.stop());
}

// Everything the arena client is told, signed in as one account after another: the loading screen's
// figure, the HUD state's level, SP, ability and platinum, the camp data's title, clan and jackpot,
// the Halloween arena's candy, and in the local arena, joined with his own join token while claiming
// to be gladius (id 101, clan 1), his own id, clan and name (also in the arena's record of him), and
// no clan mate of gladius's online.
TEST(DevServer, ArenaRepliesFollowTheSignedInAccount) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    auto get = [&](const std::string& path) { return jsonParse(Http::get(api + path).body); };
    auto loop = [&](const Json& body) { return jsonParse(Http::postJson(api + "gameloop.php", body.dump(), 5).body); };
    struct Case {
        const char* user;
        int64_t userId, clanId;
        const char* gladiator, *figure, *title, *clanTag, *ability;
        int64_t platinPieces;
        bool platinSet;
        double jackpot;
    };
    const Case cases[] = {
        {"corvus", 108, 0, "Corvus Niger", "versus_tier1", "Rekrut", "", "Ewige Macht", 0, false, 0},
        {"cassius", 106, 2, "Cassius Umbra", "priscus_tier1", "Schattenfürst", "UMB", "Akute Stärke", 2, false, 1250.5},
        {"gladius", 101, 1, "Magnus", "magnus_tier1", "Veteran der Arena", "FER", "Akute Stärke", 4, true, 5000.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        const Json login = signInAs(server, c.user);
        ASSERT_TRUE(jsonBooleanOr(login, "ok"));
        // A kill of his own first: his SP, and no one else's, move.
        loop({{"action", "kill_enemy"}, {"db_id", 101}, {"kill_uid", std::string(c.user) + "-1"}});

        const Json loader = get("client/loader.php");
        EXPECT_EQ(jsonString(jsonObject(loader, "glb"), "idle"), std::string("assets/models/") + c.figure + "/" + c.figure + "_idle.glb");
        EXPECT_EQ(jsonString(jsonObject(loader, "glb"), "walk"), std::string("assets/models/") + c.figure + "/" + c.figure + "_walk.glb");

        const Json hud = get("client/arena_hud.php");
        const Json sp = loop({{"action", "current_sp"}});
        EXPECT_DOUBLE_EQ(jsonNumber(hud, "current_sp"), jsonNumber(sp, "current_sp"));
        EXPECT_GT(jsonNumber(sp, "current_sp"), jsonNumber(login, "xp"));
        EXPECT_GE(jsonInt(hud, "level"), jsonInt(login, "level"));
        EXPECT_EQ(jsonString(hud, "skill_name"), c.ability);
        const Json& platin = jsonObject(hud, "platin");
        EXPECT_EQ(jsonInt(platin, "equipped_count"), c.platinPieces);
        EXPECT_EQ(int64_t(jsonArray(platin, "pieces").size()), c.platinPieces);
        EXPECT_EQ(jsonBooleanOr(platin, "set_active"), c.platinSet);

        const Json extra = get("client/lager_extra.php");
        EXPECT_EQ(jsonString(extra, "player_title"), c.title);
        EXPECT_EQ(jsonString(extra, "clan_tag"), c.clanTag);
        EXPECT_EQ(jsonInt(extra, "clan_id"), c.clanId);
        EXPECT_DOUBLE_EQ(jsonNumber(extra, "jackpot"), c.jackpot);
        EXPECT_TRUE(jsonBooleanOr(loop({{"action", "arena_join_bundle"}, {"current_arena_id", 1}}), "success"));
        EXPECT_TRUE(jsonBooleanOr(jsonParse(Http::postJson(api + "arena_client_enter.php", Json{{"arena_id", 1}}.dump(), 5).body), "ok"));

        // His join token from the sign-in and from the token endpoint alike tell the arena who he is.
        const Json token = jsonParse(Http::postJson(api + "arena_ws_join_token.php", Json{{"arena_id", 1}}.dump(), 5).body);
        for (const std::string& t : {jsonString(login, "ws_join_token"), jsonString(token, "ws_join_token")}) {
            ASSERT_FALSE(t.empty());
            ArenaLine line(server.arenaPort);
            line.send({{"t", "join"}, {"arena", 1}, {"name", "[FER]Magnus"}, {"user_id", 101}, {"clan_id", 1}, {"hp", 1000}, {"ws_token", t}});
            ASSERT_FALSE(line.awaitType("arena_current").is_null());
            if (c.clanId > 0) {
                EXPECT_EQ(jsonInt(line.awaitType("self_clan_id"), "clan_id"), c.clanId);
            }
            // The arena's own record of him ("state_me"), as it took him in.
            const Json me = line.awaitType("state_me");
            EXPECT_EQ(jsonInt(me, "id"), c.userId);
            EXPECT_EQ(jsonInt(me, "clan_id"), c.clanId);
            EXPECT_DOUBLE_EQ(jsonNumber(me, "hp"), 1000);
            // The list of who is in the arena (a line closed a moment ago may still be in it).
            line.send({{"t", "get_users"}});
            std::set<std::pair<int64_t, std::string>> joined;
            const Json users = line.awaitType("users_list");
            for (const Json& p : jsonArray(users, "players"))
                if (jsonInt(p, "id") < 9000) joined.insert({jsonInt(p, "id"), jsonString(p, "name")});
            const std::string name = c.userId == 101 ? "[FER]Magnus" : c.gladiator;
            EXPECT_TRUE(joined.count({c.userId, name}));
            for (const auto& [id, shown] : joined) {
                EXPECT_TRUE(c.userId == 101 || id != 101) << shown; // none claims gladius's id but gladius
            }
            line.send({{"t", "clan_roster_online"}});
            std::set<int64_t> online;
            const Json roster = line.awaitType("clan_online_roster");
            for (const Json& id : jsonArray(roster, "online_ids")) online.insert(id.get<int64_t>());
            const std::set<int64_t> mates = c.clanId == 1 ? std::set<int64_t>{101, 104} : c.clanId > 0 ? std::set<int64_t>{c.userId} : std::set<int64_t>{};
            EXPECT_EQ(online, mates);
            line.send({{"t", "state"}, {"x", 1}, {"z", -30}});
            line.send({{"t", "chat"}, {"text", "ave"}});
            const Json chat = line.awaitType("chat");
            EXPECT_EQ(jsonInt(chat, "id"), c.userId);
            EXPECT_EQ(jsonInt(chat, "clan_id"), c.clanId);
            line.ws.close(boost::beast::websocket::close_code::normal);
        }
    }
    // The Halloween arena's level tells each his own candy: a kill there brings gladius one more.
    loop({{"action", "arena_switch_bundle"}, {"current_arena_id", 4}});
    loop({{"action", "kill_enemy"}, {"db_id", 101}, {"kill_uid", "gladius-h1"}});
    const int64_t gladiusCandy = jsonInt(get("get_level.php?league=4"), "halloween_candy");
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "corvus"), "ok"));
    EXPECT_EQ(jsonInt(get("get_level.php?league=4"), "halloween_candy") + 1, gladiusCandy);
    EXPECT_TRUE(server.stop());
}

// A happy hour that has run out is over on every page: the camp's notice and the bank's banner no
// longer report it, however its time is asked for.
// Each happy hour names its own end (the camp's "Nicht mehr anzeigen" hides the one of that end
// only): every reply of one run names the same, and the next run's happy hour another.
TEST(DevServer, AHappyHourThatRanOutIsReportedOverByCampAndBank) {
    struct Case {
        const char* length;
        bool active;
    };
    std::vector<std::string> ends;
    for (const Case& k : {Case{"--happy-hour=3725", true}, Case{"--happy-hour=0", false}, Case{"--happy-hour=3725", true}}) {
        // Ends are named to the second: the next run starts in a later one.
        const std::time_t startedAfter = std::time(nullptr);
        while (std::time(nullptr) == startedAfter && !ends.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DevServerProcess server;
        ASSERT_TRUE(server.start({k.length}));
        const std::string api = server.api();
        ASSERT_TRUE(server.serving());
        ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
        const Json camp = jsonObject(jsonParse(Http::get(api + "client/lager_extra.php").body), "happy_hour");
        const Json bank = jsonObject(jsonObject(jsonParse(Http::get(api + "client/page.php?page=bank").body), "json"), "happy");
        EXPECT_EQ(jsonBooleanOr(camp, "active"), k.active) << k.length;
        EXPECT_EQ(jsonBooleanOr(bank, "active"), k.active) << k.length;
        EXPECT_EQ(jsonInt(camp, "remaining_sec") > 0, k.active) << k.length;
        const std::string end = jsonString(camp, "ends_at");
        EXPECT_FALSE(end.empty());
        EXPECT_EQ(jsonString(jsonObject(jsonParse(Http::get(api + "client/lager_extra.php").body), "happy_hour"), "ends_at"), end);
        EXPECT_EQ(std::count(ends.begin(), ends.end(), end), 0) << end;
        ends.push_back(end);
    }
}

// A client started from the build draws with the display face the development server serves: the
// build puts that face where the launcher's data check would.
TEST(DevServer, TheBuildGivesTheClientTheDisplayFaceTheServerServes) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.serving());
    for (const char* name : {"assets/fonts/Cinzel-Regular.ttf", "assets/fonts/Cinzel-Bold.ttf"}) {
        const HttpResponse served = Http::get(server.base() + name);
        ASSERT_TRUE(served.ok()) << name;
        std::ifstream in(std::string(VRL_CLIENT_PUBLIC_DIR) + "/" + name, std::ios::binary);
        ASSERT_TRUE(in.good()) << name;
        const std::string local((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(local.empty()) << name;
        EXPECT_TRUE(local == served.body) << name;
    }
}

// What the arena's web actions hand back where a new user saw them go wrong: a heal potion that
// shows on a large life, crate SP that stay booked when the loot's total follows, candy for every
// coin of the Halloween arena, and the practice week's banner only in the practice arena.
TEST(DevServer, HealCrateSpCoinCandyAndTheBannerFollowTheArena) {
    DevServerProcess server;
    ASSERT_TRUE(server.start());
    const std::string api = server.api();
    ASSERT_TRUE(server.serving());
    ASSERT_TRUE(jsonBooleanOr(signInAs(server, "gladius"), "ok"));
    auto loop = [&](const Json& body) { return jsonParse(Http::postJson(api + "gameloop.php", body.dump(), 5).body); };
    auto enter = [&](int arena) { Http::postJson(api + "arena_client_enter.php", Json{{"arena_id", arena}}.dump(), 5); };

    struct Heal {
        double max, current, amount, after;
    };
    for (const Heal& h : {Heal{48000, 1000, 12000, 13000}, Heal{48000, 47000, 12000, 48000}, Heal{60, 10, 25, 35}}) {
        const Json heal = loop({{"action", "use_item"}, {"inventory_id", 21}, {"player_max_hp", h.max}, {"current_protection", h.current}});
        EXPECT_EQ(jsonString(heal, "effect"), "heal") << h.max;
        EXPECT_EQ(jsonNumber(heal, "amount"), h.amount) << h.max;
        EXPECT_EQ(jsonNumber(heal, "new_protection"), h.after) << h.max;
    }

    // Each total the player is told only grows: the crate's SP are in the next loot's total.
    const double before = jsonNumber(loop({{"action", "current_sp"}}), "current_sp");
    const Json crate = loop({{"action", "crate_destroyed"}, {"db_id", 7}});
    EXPECT_EQ(jsonNumber(crate, "new_sp"), before + jsonNumber(crate, "amount"));
    const Json loot = loop({{"action", "loot_crate"}, {"db_id", 7}, {"pickup_coin_type", "silver"}});
    EXPECT_EQ(jsonNumber(loot, "new_sp"), jsonNumber(crate, "new_sp") + jsonNumber(loot, "amount_sp"));
    EXPECT_EQ(jsonNumber(loop({{"action", "current_sp"}}), "current_sp"), jsonNumber(loot, "new_sp"));

    struct Visit {
        int arena;
        bool candy;
        bool banner;
    };
    for (const Visit& v : {Visit{4, true, false}, Visit{1, false, true}, Visit{2, false, false}}) {
        enter(v.arena);
        for (const char* action : {"loot_crate", "loot_gold_bomb", "loot_gold_rain_drop"}) {
            const Json coin = loop({{"action", action}, {"db_id", 9}, {"pickup_coin_type", "gold"}});
            EXPECT_TRUE(jsonBooleanOr(coin, "success")) << action;
            EXPECT_EQ(jsonBooleanOr(jsonObject(coin, "halloween_candy"), "gained"), v.candy) << v.arena << " " << action;
        }
        EXPECT_EQ(jsonBooleanOr(loop({{"action", "events_calendar"}}), "banner_show"), v.banner) << v.arena;
    }
}

// The program's switches for what a real arena does to a player from outside: the maintenance kick
// answers the arena's next request after the entry with maintenance (once per entry), and the
// local arena logs the joined player out and clears the chat after a line; at the join it tells the
// gladiator's combat figures, the potion ranges and the ability's uses.
TEST(DevServer, SwitchesKickForMaintenanceLogOutAndClearTheChat) {
    DevServerProcess server;
    ASSERT_TRUE(server.start({"--maintenance-kick-after=0.2", "--force-logout-after=0.4", "--chat-clear-after=0.2"}));
    ASSERT_TRUE(server.serving());
    const std::string api = server.api();
    auto loop = [&](const Json& body) { return jsonParse(Http::postJson(api + "gameloop.php", body.dump(), 5).body); };
    const Json login = signInAs(server, "gladius");
    ASSERT_TRUE(jsonBooleanOr(login, "ok"));
    EXPECT_TRUE(jsonBooleanOr(loop({{"action", "arena_join_bundle"}, {"current_arena_id", 1}}), "success"));
    // The practice week's banner stays down while the forced logout's notice is to be read; its
    // events still show in the calendar.
    const Json calendar = loop({{"action", "events_calendar"}});
    EXPECT_FALSE(jsonBooleanOr(calendar, "banner_show"));
    EXPECT_FALSE(jsonArray(calendar, "events").empty());
    bool kicked = false;
    for (const auto waitEnd = testsupport::waitDeadline(); (!kicked) && testsupport::beforeDeadline(waitEnd);) {
        kicked = jsonBooleanOr(loop({{"action", "maintenance_announce"}}), "maintenance");
        if (!kicked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(kicked);
    const Json after = loop({{"action", "maintenance_announce"}});
    EXPECT_FALSE(jsonBooleanOr(after, "maintenance"));
    EXPECT_TRUE(jsonBooleanOr(after, "success"));

    ArenaLine line(server.arenaPort);
    line.send({{"t", "join"}, {"arena", 1}, {"hp", 1000}, {"ws_token", jsonString(login, "ws_join_token")}});
    EXPECT_EQ(jsonNumber(line.awaitType("combat_stats"), "skill_tree_ranged_range_m"), 2);
    EXPECT_EQ(jsonNumber(line.awaitType("potion_ranges"), "range_sleep_apply_m"), 15);
    EXPECT_EQ(jsonInt(line.awaitType("skill_use_state"), "uses_remaining"), 3);
    line.send({{"t", "chat"}, {"text", "ave"}});
    std::set<std::string> told;
    const auto until = testsupport::waitDeadline();
    while (told.size() < 2 && std::chrono::steady_clock::now() < until) {
        boost::beast::flat_buffer buffer;
        boost::system::error_code ec;
        line.ws.read(buffer, ec);
        if (ec) break;
        const std::string t = jsonString(jsonParse(boost::beast::buffers_to_string(buffer.data())), "t");
        if (t == "chat_clear" || t == "force_logout") told.insert(t);
    }
    EXPECT_EQ(told, (std::set<std::string>{"chat_clear", "force_logout"}));
    line.ws.close(boost::beast::websocket::close_code::normal);
    EXPECT_TRUE(server.stop());
}
