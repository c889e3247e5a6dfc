// Replies the hub's pages, the login and the loading screen read, taken as the client takes them: the body is
// parsed as its request's worker parses it, then handed to the page's own poll (or the reader the
// page calls), which reads it into the page's state. The first byte picks the reply, the rest is
// the body:
//   0: the bank's page; 1: the bank's checkout;
//   2: the league's view; 3: a mercenary action's answer;
//   4: the market's snapshot; 5: a market action's answer;
//   6: the clan page; 7: its SP donation;
//   8: the camp's snapshot; 9: the camp's extra data;
//   10: the rank list;
//   11: the sign-in reply;
//   12: the loader's reply;
//   13: the arena editor's reply as its worker reads it, and a saved arena from it;
//   14: the editor's opening reply, and what the page takes from its catalog, floors and weather;
//   15: the loader's level reply; 16: the arena's entry grant; 17: the arena's join token;
//   18: the registration's form token; 19: the registration form's reply;
//   20: a camp form action's reply (as a page and as a redirect); 21: the camp's gladiator switch.
// A request a reply sets off (a page reloads after an action) names a scheme the client refuses,
// so it fails at once without leaving the process. What an input hands to the task pool (a reply
// disposed of on a worker) ends with the input, as the client waits for the pool before it ends:
// no worker is left reading a static that the exit destroys.
#include "app/app_context.h"
#include "app/json_reply.h"
#include "app/tasks.h"
#include "pages/bank/bank_page.h"
#include "pages/camp/camp_records.h"
#include "pages/clan/clan_page.h"
#include "pages/editor/editor_catalog.h"
#include "pages/editor/editor_readers.h"
#include "pages/page_json.h"
#include "pages/league/league_page.h"
#include "pages/market/market_page.h"
#include "pages/rank/rank_page.h"
#include "screens/loader_reply.h"
#include "screens/login_screen.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

AppContext& app() {
    static AppContext* context = [] {
        // As the client starts: the HTTP library made ready once, before any request.
        Http::globalInit();
        Config config;
        config.api_base = "none://127.0.0.1/";
        auto* made = new AppContext(config);
        made->clock = [] { return 0.0; };
        return made;
    }();
    return *context;
}

HttpResponse response(const std::string& body) {
    HttpResponse r;
    r.status = 200;
    r.body = body;
    return r;
}

template <class T>
std::future<T> ready(T value) {
    std::promise<T> promise;
    promise.set_value(std::move(value));
    return promise.get_future();
}

void bank(const std::string& body, bool checkout) {
    BankPage page(app());
    page.clock = [] { return 0.0; };
    // The checkout's address is judged as the client judges it; no browser is started.
    page.openCheckout = [](const std::string&) { return platform::UrlOpening(platform::UrlOpening::State::Started); };
    page.replyIsCheckout = checkout;
    page.reply = ready(parseReply(response(body)));
    page.pollReplies();
}

void league(const std::string& body, bool action) {
    LeaguePage page(app());
    page.requestIsAction = action;
    page.request = ready(parseReply(response(body)));
    page.pollReplies();
    if (const Json* glad = page.selectedChar()) (void)glad->is_object();
    // The missions' texts as the mercenary view draws them.
    for (const char* key : {"ready", "active"})
        if (page.snapshot.is_object() && page.snapshot.contains(key) && page.snapshot[key].is_object()) {
            const Json& mission = page.snapshot[key];
            (void)missionLootText(mission);
            (void)missionPercentText(mission);
            (void)missionRemainingText(mission);
        }
}

void market(const std::string& body, bool action) {
    MarketPage page(app());
    page.requestIsAction = action;
    JsonReply fetched = parseReply(response(body), "Antwort", kReplyArraysWhole);
    page.request = ready(action ? withDerived(std::move(fetched), Derive<MarketLists>())
                                : withDerived(std::move(fetched), Derive<MarketLists>(deriveMarketLists)));
    page.pollReplies();
}

void clanPage(const std::string& body, bool donation) {
    ClanPage page(app());
    page.replyIsSpDonation = donation;
    JsonReply fetched = parseReply(response(body), "Antwort", donation ? kReplyMaxArrayLength : kReplyArraysWhole);
    page.pageRequest = ready(withDerived(std::move(fetched), donation ? Derive<clan::ClanLists>() : page.listsOfReply()));
    page.pollReplies();
}

void campReply(const std::string& body, bool extra) {
    const JsonReply fetched = parseReply(response(body));
    SessionState session;
    if (extra) {
        CampExtra read;
        (void)readCampExtra(fetched.json, session, read);
        return;
    }
    CampSnapshot snapshot;
    std::string error;
    if (readCampSnapshot(fetched.json, fetched.http.status, session, session.stampPurseRequest(), snapshot, error) &&
        !error.empty())
        std::abort(); // a snapshot taken leaves the error as the load found it (empty)
}

void rank(const std::string& body) {
    RankPage page(app());
    page.request = ready(parseReply(response(body)));
    page.pollReplies();
}

void signIn(const std::string& body) {
    const JsonReply fetched = parseReply(response(body));
    if (!fetched.json.is_object()) return; // the screen reads objects only
    const LoginReply r = readLoginReply(fetched.json, "cookie");
    if (r.sessionId.empty() && !fetched.json.contains("session_id")) std::abort(); // the cookie stands in
}

// As the loading screen takes an accepted reply.
void loader(const std::string& body) {
    const JsonReply fetched = parseReply(response(body), "client/loader.php");
    const Json& reply = fetched.json;
    if (!reply.is_object() || !boolKey(reply, "ok")) return;
    LoaderReplyFields fields;
    readLoaderReply(reply, fields);
    for (const float v : {fields.char_left, fields.char_top, fields.char_right, fields.char_bottom, fields.char_model_y,
                          fields.char_model_z, fields.char_target_h, fields.grad_pos_x, fields.grad_pos_y,
                          fields.grad_size_w, fields.grad_size_h})
        if (!(v >= -1000 && v <= 1000)) std::abort();
    for (const float v : {fields.border_r, fields.border_g, fields.border_b})
        if (!(v >= 0 && v <= 255)) std::abort();
    if (!(fields.border_a >= 0 && fields.border_a <= 1)) std::abort();
}

// As the loading screen takes the level it keeps for the arena: parsed as a level document is.
void level(const std::string& body) {
    const JsonReply fetched = parseReply(response(body), "get_level.php", 0);
    const LevelReplyRead read = readLevelReply(fetched.json);
    if (!read.usable && !read.floorTexture.empty()) std::abort();
    if (!read.floorTexture.empty() && (read.floorTexture[0] == '/' || read.floorTexture.find("..") != std::string::npos))
        std::abort(); // confined below the public root
}

// The entry grant, then the join token, as the loading screen takes them.
void entryGrant(const std::string& body) {
    const JsonReply fetched = parseReply(response(body), "gameloop.php");
    if (const std::optional<std::string> refusal = readGrantRefusal(fetched.json); refusal && refusal->empty() &&
                                                                                    !fetched.json.contains("message"))
        std::abort(); // a refusal without its own text shows the screen's
}

void joinToken(const std::string& body) {
    const JsonReply fetched = parseReply(response(body), "arena_ws_join_token.php");
    const JoinTokenRead read = readJoinTokenReply(fetched.json, fetched.http.status);
    if (read.token && !read.errorText.empty()) std::abort();
}

// The registration's form token and the form's reply, as the login screen takes them.
void registerToken(const std::string& body) {
    const JsonReply fetched = parseReply(response(body));
    std::string token = "before";
    if (!readRegisterToken(fetched.http, fetched.json, token) && token != "before") std::abort(); // kept when refused
}

void registration(const std::string& body) {
    const JsonReply fetched = parseReply(response(body));
    const RegisterReply read = readRegisterReply(fetched.http, fetched.json);
    if (read.tokenSpent && (read.ok || !read.readable)) std::abort();
}

// A camp action's reply as the camp page takes it: the form actions' unparsed (the web page answers
// them, by a page or by a redirect back), the gladiator switch's JSON.
void campAction(const std::string& body, int32_t kind) {
    HttpResponse r = response(body);
    for (const long status : {200L, 302L}) {
        r.status = status;
        for (const bool weaponHint : {false, true}) {
            const CampMessage m = campActionMessage(kind, r, "Erledigt.", weaponHint);
            if (m.text.empty()) std::abort(); // every outcome says something
            if (kind != 3) break;
        }
    }
}

void editorReply(const std::string& body) {
    JsonReply fetched = editor::readReply(response(body), "http://127.0.0.1/editor_handler.php");
    if (fetched.json.is_discarded() || !editor::truthy(fetched.json, "success")) return;
    const editor::SavedArena arena = editor::readSavedArena(std::move(fetched.json));
    if (arena.name.empty() || !arena.objects.is_array()) std::abort();
    if (arena.windDirection != "left" && arena.windDirection != "right") std::abort();
}

void editorAccess(const std::string& body) {
    const JsonReply fetched =
        editor::readReply(response(body), "http://127.0.0.1/client/page.php?page=editor&client_snapshot=1");
    const Json& reply = fetched.json;
    if (reply.is_discarded() || boolAt(reply, "locked") || !boolAt(reply, "ok")) return;
    Json snapshot = reply;
    editor::addLocalDecoModels(snapshot, app().config.public_root);
    const Json& catalog = arrayAt(snapshot, "deco");
    const editor::CatalogLifts lifts = editor::catalogLifts(catalog);
    const editor::CatalogIcons icons = editor::catalogIcons(catalog);
    // The first entries as the placed objects and the panel ask them.
    for (size_t i = 0; i < catalog.size() && i < 16; ++i) {
        const std::string file = editor_json::wholeStringAt(catalog[i], "file");
        (void)editor::catalogIcon(icons, file);
        if (!std::isfinite(editor::catalogLift(lifts, file))) std::abort();
        (void)editor::objectModelPath(file);
    }
    const Json& weather = arrayAt(snapshot, "weather");
    (void)editor::weatherPreview(weather, "");
    (void)editor::weatherItems(weather, "rain");
    const Json& textures = arrayAt(snapshot, "textures");
    for (size_t i = 0; i < textures.size() && i < 16; ++i) {
        (void)editor::floorTexturePath(textures[i]);
        (void)editor::floorTextureThumb(textures[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t way = data[0] % 22;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (way) {
    case 0: bank(body, false); break;
    case 1: bank(body, true); break;
    case 2: league(body, false); break;
    case 3: league(body, true); break;
    case 4: market(body, false); break;
    case 5: market(body, true); break;
    case 6: clanPage(body, false); break;
    case 7: clanPage(body, true); break;
    case 8: campReply(body, false); break;
    case 9: campReply(body, true); break;
    case 10: rank(body); break;
    case 11: signIn(body); break;
    case 12: loader(body); break;
    case 13: editorReply(body); break;
    case 14: editorAccess(body); break;
    case 15: level(body); break;
    case 16: entryGrant(body); break;
    case 17: joinToken(body); break;
    case 18: registerToken(body); break;
    case 19: registration(body); break;
    case 20: campAction(body, 3); break;
    default: campAction(body, 1); break;
    }
    while (tasks::pending() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return 0;
}
