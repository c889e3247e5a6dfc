// The catacombs page against the fake web back end: the page GET and its parameters, every action
// as a form POST, redirects, searches, the payout correction, reinforcements, the SP donation and
// replies of the wrong shape.
#include "app/assets.h"
#include "app/http.h"
#include "pages/page_json.h"
#include "pages/clan/clan_readers.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/fake_textures.h"
#include "tests/fakes/sample_assets.h"
#include "ui/widgets.h"
#include "tests/pages/clan_page_fixture.h"
#include "tests/fakes/http_environment.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "tests/fakes/wait_limit.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string formBody(const Pairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += Http::urlEncode(name) + "=" + Http::urlEncode(value);
    }
    return out;
}

// --- Readers ----------------------------------------------------------------------------------

TEST(ClanReaders, GettersReadEveryKindWithoutThrowing) {
    const Json v = Json::parse(R"({"t":true,"f":false,"n2":2,"n0":0,"fl":3.9,"neg":-3.9,"big":4294967297,
        "s1":"1","strue":"true","sTRUE":"TRUE","syes":"yes","sdig":" -42abc","sword":"abc","shuge":"99999999999",
        "arr":[1,2],"obj":{"a":1},"nul":null})");
    struct Case {
        const char* key;
        bool b;
        int32_t i;
        size_t arraySize;
    } cases[] = {
        {"t", true, 0, 0},      {"f", false, 0, 0},    {"n2", true, 2, 0},     {"n0", false, 0, 0},
        {"fl", true, 3, 0},     {"neg", true, -3, 0},  {"big", true, 1, 0},    {"s1", true, 1, 0},
        {"strue", true, 0, 0},  {"sTRUE", true, 0, 0}, {"syes", false, 0, 0},  {"sdig", false, -42, 0},
        {"sword", false, 0, 0}, {"shuge", false, 0, 0}, {"arr", false, 0, 2},  {"obj", false, 0, 0},
        {"nul", false, 0, 0},   {"missing", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(clan::boolAt(v, c.key), c.b);
        EXPECT_EQ(clan::intAt(v, c.key), c.i);
        EXPECT_EQ(clan::arrayAt(v, c.key).size(), c.arraySize);
    }
    const Json notObject = Json::array({1});
    EXPECT_FALSE(clan::boolAt(notObject, "x"));
    EXPECT_EQ(clan::intAt(notObject, "x"), 0);
    EXPECT_TRUE(clan::arrayAt(notObject, "x").empty());
    EXPECT_TRUE(clan::boolAt(Json{{"nan", std::nan("")}}, "nan"));
}

TEST(ClanReaders, AmountsAndCounts) {
    struct Case {
        const char* text;
        double amount;
    } amounts[] = {{"", 0},           {"-5", -5},       {"1,5", 1.5},         {"1.234,5", 1.2345}, {"1.000,50", 1.0005},
                   {"12 Gold", 12},   {"abc", 0},       {"12.9", 12.9},       {"--3", 0},          {"1e400", 1400}};
    for (const Case& c : amounts) EXPECT_DOUBLE_EQ(clan::parseAmount(c.text), c.amount) << c.text;

    struct Count {
        const char* text;
        std::optional<int32_t> value;
    } counts[] = {{"25", 25},       {" 12abc", 12},  {"-4", -4},        {"abc", std::nullopt},
                  {"", std::nullopt}, {"99999999999", std::nullopt}, {"+7", 7}, {"0", 0}};
    for (const Count& c : counts) EXPECT_EQ(clan::parseSpCount(c.text), c.value) << c.text;
}

TEST(ClanReaders, RequestTexts) {
    EXPECT_EQ(clan::donationBody("k", clan::parseAmount("1.000,50"), 12),
              R"({"action":"donate","gold":1.0005,"reinforce_key":"k","sp":12})");
    EXPECT_EQ(clan::donationBody("k", 0, 0), R"({"action":"donate","gold":0.0,"reinforce_key":"k","sp":0})");
    struct Case {
        const char* view;
        int32_t user;
        const char* letter;
        const char* name;
        const char* query;
    } cases[] = {
        {"overview", 0, "", "", ""},
        {"battles", 0, "", "", "&view=battles"},
        {"manage", -3, "", "", ""},
        {"battles", 42, "B", "Anna Ö&x", "&view=battles&view_user_id=42&search_letter=B&search_name=Anna%20%C3%96%26x"},
        {"settings", 7, "", "a+b", "&view_user_id=7&search_name=a%2Bb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clan::pageUrl("http://h/api/", c.view, c.user, c.letter, c.name),
                  std::string("http://h/api/client/page.php?page=katakomben&client_snapshot=1") + c.query);
}

// A portrait's path names a place on the web server: a leading "/" is its root, so the path is
// read as the asset resolver reads it first, and only then judged.
TEST(ClanReaders, ServerImagePathsStayUnderThePublicRoot) {
    testsupport::LogCapture log;
    struct Case {
        const char* sent;
        const char* kept; // "" refused
    } cases[] = {
        {"assets/images/portraits/a.png", "assets/images/portraits/a.png"},
        {"/assets/images/portraits/a.png", "assets/images/portraits/a.png"},
        {"//public/assets/images/b.png?v=3", "assets/images/b.png"},
        {"/etc/passwd", "etc/passwd"}, // a file of that name under the public root
        {"../secret.png", ""},
        {"assets/../../x.png", ""},
        {"C:/x.png", ""},
        {"http://x/y.png", ""},
        {"a\\b.png", "a/b.png"},
        {"\\assets\\images\\b.png", "assets/images/b.png"},
        {"..\\secret.png", ""},
        {"assets\\..\\..\\x.png", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(assetAt(Json{{"image", c.sent}}, "image", "Portrait"), c.kept) << c.sent;
    EXPECT_TRUE(log.contains("Pfad ausserhalb der Assets abgelehnt (Portrait): ../secret.png"));
    EXPECT_FALSE(log.contains("/etc/passwd"));
}

// The portrait and the avatar tiles named from the web root ("/assets/...", or written with Windows
// separators) are drawn with the pictures under the public root.
TEST_F(ClanPageTest, PortraitAndAvatarsNamedFromTheWebRootAreDrawn) {
    fakes::FakeTextures textures;
    assets::init(root.path().string(), web.baseUrl().c_str(), root.path().string());
    setAssetRoot(&app->config); // as the running program has it: pictures named under the public root
    const std::string portrait = "assets/images/portraits/vorne.png", avatar = "assets/images/portraits/kachel.png";
    for (const std::string& name : {portrait, avatar}) {
        std::filesystem::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << fakes::encodePng(std::vector<uint8_t>(8 * 8 * 4, 200), 8, 8);
    }
    std::string windowsAvatar = "\\\\"; // "\assets\images\...", escaped for the reply's JSON
    for (char c : avatar) windowsAvatar += c == '/' ? std::string("\\\\") : std::string(1, c);
    web.on("GET", std::string(kPagePath) + "?page=katakomben",
           fakes::Reply{200, R"({"ok":true,"in_clan":false,"profile":{"own":true,"id":101,"image":"/)" + portrait +
                                 R"("},"chars":[{"id":7,"image":")" + windowsAvatar + R"("}]})"});
    ASSERT_TRUE(settle());
    page->view = "avatar";
    bool drawn = false;
    for (auto end = testsupport::waitDeadline(); !drawn && std::chrono::steady_clock::now() < end;) {
        drawPage();
        drawn = true;
        for (const std::string& name : {portrait, avatar}) {
            const CachedTexture* t = getTexture(assetPath(name)); // as the page names it
            drawn = drawn && t->drawId && frameUsesTexture(t->drawId);
        }
        if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(drawn) << "portrait and avatar tile drawn with their pictures";
    setAssetRoot(nullptr);
    assets::shutdown();
}

// --- Page GET ---------------------------------------------------------------------------------

TEST_F(ClanPageTest, LoadsOnceWhetherActivatedOrDrawn) {
    freshSite();
    page->activate();
    page->activate();
    drawPage(); // the draw sees the request pending and starts none of its own
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kPagePath), 1u);
    EXPECT_TRUE(page->loaded);
    EXPECT_EQ(page->snapshot.value("csrf", ""), "kata-dev-csrf");
    EXPECT_DOUBLE_EQ(app->session.silver, 612345.5); // the header follows the snapshot
    EXPECT_DOUBLE_EQ(app->session.gold, 87.5);
    EXPECT_EQ(page->profileText.substr(0, 10), "Erster Spe");
    EXPECT_EQ(page->taxPercent, "5");
    EXPECT_EQ(page->newEmail, "gladius@example.org");
}

TEST_F(ClanPageTest, SearchParametersGoOnlyWithTheirOwnFetch) {
    freshSite();
    ASSERT_TRUE(settle());
    page->view = "battles";
    page->viewUserId = 106;
    page->searchLetter = "C";
    page->searchByLetter = true;
    page->searchName = "x y";
    page->searchByName = true;
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.last(kPagePath)->query,
              "page=katakomben&client_snapshot=1&view=battles&view_user_id=106&search_letter=C&search_name=x%20y");
    EXPECT_FALSE(page->searchByLetter);
    EXPECT_FALSE(page->searchByName);
    EXPECT_TRUE(page->searchOpen); // the letter search won
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.last(kPagePath)->query, "page=katakomben&client_snapshot=1&view=battles&view_user_id=106");
}

TEST_F(ClanPageTest, NameSearchOpensTheFoundProfile) {
    freshSite();
    ASSERT_TRUE(settle());
    struct Case {
        const char* name;
        int32_t viewUserId;
        bool message;
    } cases[] = {{"cassius", 106, false}, {"gladius", 0, false}, {"niemand", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->viewUserId = 0;
        page->message.clear();
        page->view = "battles";
        page->searchName = c.name;
        page->searchByName = true;
        page->fetch();
        ASSERT_TRUE(settle());
        EXPECT_EQ(page->viewUserId, c.viewUserId);
        if (c.message) {
            EXPECT_EQ(page->message, "Kein Spieler namens „niemand“.");
            EXPECT_FALSE(page->messageOk);
            EXPECT_EQ(page->searchName, "niemand");
        } else {
            EXPECT_EQ(page->view, "overview");
            EXPECT_TRUE(page->searchName.empty());
            // The found profile is loaded at once.
            EXPECT_EQ(page->snapshot["profile"].value("id", 0), c.viewUserId ? c.viewUserId : 101);
        }
    }
}

// --- Actions ----------------------------------------------------------------------------------

TEST_F(ClanPageTest, EveryActionPostsItsFieldsInOrder) {
    struct Case {
        const char* button;
        std::function<void(ClanPage&)> setup;
        Pairs fields;
    };
    auto viewOf = [](const char* v) { return [v](ClanPage& p) { p.view = v; }; };
    const Case cases[] = {
        {"##save-text", [](ClanPage& p) { p.profileText = "Neu: 100% %s"; }, {{"action", "update_text"}, {"profile_text", "Neu: 100% %s"}}},
        {"##pw", [](ClanPage& p) { p.view = "settings"; p.oldPassword = "alt"; p.newPassword = "neu&=1"; },
         {{"action", "change_pw"}, {"old_pw", "alt"}, {"new_pw", "neu&=1"}, {"totp_code", ""}}},
        {"##mail-btn", [](ClanPage& p) { p.view = "settings"; p.newEmail = "a@b.c"; p.confirmPassword = "pw"; },
         {{"action", "change_email"}, {"new_email", "a@b.c"}, {"confirm_pw", "pw"}, {"totp_code", ""}}},
        {"##2fa", viewOf("settings"), {{"action", "twofa_begin"}}},
        {"##uname-go", [](ClanPage& p) { p.view = "settings"; p.renameOpen = true; p.newUsername = "Neu"; },
         {{"action", "change_username"}, {"new_username", "Neu"}}},
        {"##ch1011", viewOf("avatar"), {{"action", "change_avatar_char"}, {"char_id", "1011"}}},
        {"##dep-btn", [](ClanPage& p) { p.depositAmount = "1.500"; }, {{"action", "donate_silver"}, {"amount", "1.500"}}},
        {"##pay", [](ClanPage& p) { p.payoutUserId = 104; p.payoutAmount = "250"; },
         {{"action", "payout_silver"}, {"target_user_id", "104"}, {"amount", "250"}}},
        {"##apply-btn", [](ClanPage& p) { p.applyClanId = 2; p.applicationText = "Hallo"; },
         {{"action", "apply_to_clan"}, {"clan_id", "2"}, {"application_text", "Hallo"}}},
        {"##wok501", nullptr, {{"action", "accept_app"}, {"app_id", "501"}}},
        {"##wno502", nullptr, {{"action", "reject_app"}, {"app_id", "502"}}},
        {"##wall-btn", [](ClanPage& p) { p.wallText = "Heute?"; }, {{"action", "post_clan_info"}, {"clan_info_text", "Heute?"}}},
        {"##del-5", nullptr, {{"action", "delete_clan_info"}, {"msg_id", "-5"}}},
        {"##tax-btn", [](ClanPage& p) { p.taxPercent = "7"; }, {{"action", "set_clan_tax"}, {"clan_tax_percent", "7"}}},
        {"##kick104", viewOf("members"), {{"action", "kick_member"}, {"kick_user_id", "104"}}},
        {"##appok501", viewOf("manage"), {{"action", "accept_app"}, {"app_id", "501"}}},
        {"##appno502", viewOf("manage"), {{"action", "reject_app"}, {"app_id", "502"}}},
        {"##mkick105", viewOf("manage"), {{"action", "kick_member"}, {"kick_user_id", "105"}}},
        {"##desc", [](ClanPage& p) { p.view = "manage"; p.clanDescription = "Neu"; },
         {{"action", "update_clan_description"}, {"clan_description", "Neu"}}},
        {"##web", [](ClanPage& p) { p.view = "manage"; p.clanWebsite = "https://x"; },
         {{"action", "update_clan_website"}, {"clan_website", "https://x"}}},
        {"##co-set", viewOf("manage"), {{"action", "set_co_leader"}, {"target_user_id", "102"}}},
        // Member 102's saved rights are loaded as ticks; only ticked ones are sent.
        {"##co-save", viewOf("manage"),
         {{"action", "save_co_leader_permissions"}, {"target_user_id", "102"}, {"perm_manage_payouts", "1"},
          {"perm_accept_members", "1"}, {"perm_post_info", "1"}}},
        {"##co-rev", viewOf("manage"), {{"action", "revoke_co_leader"}, {"target_user_id", "102"}}},
        {"##leave-yes", [](ClanPage& p) { p.view = "manage"; p.confirmLeave = true; }, {{"action", "leave_clan"}}},
        {"##relm0", [](ClanPage& p) { p.view = "manage"; p.relationClanId = 5; },
         {{"action", "declare_clan_war"}, {"war_target_clan_id", "5"}}},
        {"##rele1", [](ClanPage& p) { p.view = "manage"; p.relationClanId = 3; },
         {{"action", "end_clan_alliance"}, {"alliance_target_clan_id", "3"}}},
        {"##relm2", [](ClanPage& p) { p.view = "manage"; p.relationClanId = 4; },
         {{"action", "declare_clan_peace"}, {"peace_target_clan_id", "4"}}},
        {"##rele3", [](ClanPage& p) { p.view = "manage"; p.relationClanId = 4; },
         {{"action", "end_clan_neutral"}, {"neutral_target_clan_id", "4"}}},
        {"##okwars2", viewOf("manage"), {{"action", "end_clan_war"}, {"war_target_clan_id", "2"}}},
        {"##nowars4", viewOf("manage"), {{"action", "reject_clan_war"}, {"war_target_clan_id", "4"}}},
        {"##okwars4", viewOf("manage"), {{"action", "declare_clan_war"}, {"war_target_clan_id", "4"}}},
        {"##noallies3", viewOf("manage"), {{"action", "end_clan_alliance"}, {"alliance_target_clan_id", "3"}}},
        {"##nopeace5", viewOf("manage"), {{"action", "end_clan_peace"}, {"peace_target_clan_id", "5"}}},
        {"##okpeace5", viewOf("manage"), {{"action", "declare_clan_peace"}, {"peace_target_clan_id", "5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        freshSite();
        ASSERT_TRUE(settle());
        if (c.setup) c.setup(*page);
        drawPage();
        const size_t before = posts();
        press(c.button);
        ASSERT_TRUE(settle());
        ASSERT_EQ(posts(), before + 1);
        Pairs expected = c.fields;
        expected.emplace_back("client_snapshot", "1");
        expected.emplace_back("_csrf", "kata-dev-csrf");
        const auto last = lastPost();
        EXPECT_EQ(last->query, "page=katakomben&client_snapshot=1");
        EXPECT_EQ(last->body, formBody(expected));
        EXPECT_FALSE(page->message.empty()); // every sample action answers with a message
    }
}

// Each chief's relations buttons act on his own clan: cassius allies the Umbra Noctis with the Aquila
// Aurea and ends their war with the Ferrum Legio; gladius's next visit finds his clan's side of that
// (the war over, his other relations untouched), and a co-leader without the right gets no buttons.
TEST_F(ClanPageTest, EachChiefChangesHisOwnClansRelations) {
    fakes::ClanSiteUser asker{106, "cassius", "Cassius Umbra", 15};
    fakes::installClanSite(web, "", "api/", {}, [&asker] { return asker; });
    // The page of a fresh visit by that account, on its manage tab.
    auto visit = [&](const fakes::ClanSiteUser& who) {
        asker = who;
        app->session.userId = who.id;
        page = std::make_unique<ClanPage>(*app);
        ASSERT_TRUE(settle());
        page->view = "manage";
        drawPage();
    };
    auto listed = [&](const char* list) {
        std::vector<int> ids;
        const Json& relations = page->snapshot.contains("relations") ? page->snapshot["relations"] : Json::object();
        for (const Json& r : clan::arrayAt(relations, list)) ids.push_back(clan::intAt(r, "id"));
        return ids;
    };

    visit(asker);
    ASSERT_EQ(listed("wars"), std::vector<int>{1});
    page->relationClanId = 3;
    drawPage();
    press("##relm1");
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastPost()->body, formBody({{"action", "declare_clan_alliance"}, {"alliance_target_clan_id", "3"},
                                          {"client_snapshot", "1"}, {"_csrf", "kata-dev-csrf"}}));
    EXPECT_EQ(page->message, "Bündnis mit Aquila Aurea erklärt.");
    EXPECT_TRUE(page->messageOk);
    EXPECT_EQ(listed("allies"), std::vector<int>{3});
    press("##okwars1");
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->message, "Krieg mit Ferrum Legio beendet.");
    EXPECT_TRUE(listed("wars").empty());

    visit({101, "gladius", "Magnus", 8});
    EXPECT_EQ(listed("allies"), std::vector<int>{3});
    EXPECT_EQ(listed("peace"), (std::vector<int>{6, 5}));
    EXPECT_EQ(listed("neutral"), std::vector<int>{7});
    EXPECT_EQ(listed("wars"), std::vector<int>{4});

    visit({102, "zweifaktor", "Livia Custos", 12});
    page->relationClanId = 3;
    drawPage();
    const size_t before = posts();
    press("##relm0");
    EXPECT_EQ(posts(), before);
}

// Each clan keeps its own history, wall and applications: an application to the Umbra Noctis reaches
// its chief and not the Ferrum Legio's, a line on one wall stays off the other, and a newly founded
// clan starts with none of them.
TEST_F(ClanPageTest, EachClanKeepsItsOwnHistoryWallAndApplications) {
    fakes::ClanSiteUser asker{108, "corvus", "Corvus Niger", 2};
    double silver = 500000, gold = 0;
    fakes::ClanPurse purse{[&](double& s, double& g) { s = silver, g = gold; }, [&](double s, double g) { silver = s, gold = g; }};
    fakes::installClanSite(web, "", "api/", purse, [&asker] { return asker; });
    auto visit = [&](const fakes::ClanSiteUser& who) {
        asker = who;
        app->session.userId = who.id;
        page = std::make_unique<ClanPage>(*app);
        ASSERT_TRUE(settle());
    };
    auto texts = [&](const char* list) {
        std::vector<std::string> out;
        for (const Json& n : clan::arrayAt(page->snapshot, list)) out.push_back(jsonString(n, "text"));
        return out;
    };
    auto holds = [](const std::vector<std::string>& list, const std::string& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    };
    const fakes::ClanSiteUser corvus = asker, cassius{106, "cassius", "Cassius Umbra", 15}, gladius{101, "gladius", "Magnus", 8};

    visit(corvus);
    page->applyClanId = 2;
    page->applicationText = "Nehmt mich in die Nacht.";
    drawPage();
    press("##apply-btn");
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->message, "Bewerbung abgeschickt.");

    visit(cassius);
    EXPECT_TRUE(holds(texts("apps"), "Nehmt mich in die Nacht."));
    EXPECT_TRUE(holds(texts("wall"), "Heute Nacht jagen wir die Ferrum Legio."));
    EXPECT_TRUE(holds(texts("history"), "Krieg mit Ferrum Legio begonnen."));
    EXPECT_FALSE(holds(texts("history"), "Clan-Level 4 erreicht."));
    page->wallText = "Treffen am Tiber.";
    drawPage();
    press("##wall-btn");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(holds(texts("wall"), "Treffen am Tiber."));

    visit(gladius);
    EXPECT_FALSE(holds(texts("apps"), "Nehmt mich in die Nacht."));
    EXPECT_TRUE(holds(texts("apps"), "Suche einen aktiven Clan."));
    EXPECT_FALSE(holds(texts("wall"), "Treffen am Tiber."));
    EXPECT_TRUE(holds(texts("wall"), "Heute 20 Uhr Clanabend in der Arena!"));
    EXPECT_TRUE(holds(texts("history"), "Clan-Level 4 erreicht."));

    // corvus founds a clan of his own: it has no history, wall or applications yet.
    visit(corvus);
    page->newClanName = "Corvi Noctis";
    page->newClanTag = "COR";
    drawPage();
    press("##create");
    ASSERT_TRUE(settle());
    visit(corvus);
    ASSERT_TRUE(jsonBooleanOr(page->snapshot, "in_clan")) << page->message;
    EXPECT_TRUE(texts("history").empty());
    EXPECT_TRUE(texts("wall").empty());
    EXPECT_TRUE(texts("apps").empty());
}

TEST_F(ClanPageTest, FoundingAClanNeedsNameAndTag) {
    web.on("GET", std::string(kPagePath) + "?page=katakomben",
           fakes::Reply{200, R"({"ok":true,"in_clan":false,"clan_id":0,"profile":{"own":true,"id":101}})"});
    web.on("POST", kPagePath, fakes::Reply{200, R"({"ok":true,"message":"Gegründet.","success":true,"profile":{"own":true}})"});
    ASSERT_TRUE(settle());
    page->newClanName = "Neu";
    press("##create");
    EXPECT_EQ(posts(), 0u); // no tag yet
    page->newClanTag = "NEU";
    press("##create");
    ASSERT_TRUE(settle());
    ASSERT_EQ(posts(), 1u);
    EXPECT_EQ(web.last(kPagePath)->body,
              formBody({{"action", "create_clan"}, {"clan_name", "Neu"}, {"clan_tag", "NEU"}, {"clan_web", ""},
                        {"clan_text", ""}, {"client_snapshot", "1"}}));
    EXPECT_EQ(page->message, "Gegründet.");
    EXPECT_TRUE(page->messageOk);
}

TEST_F(ClanPageTest, RedirectReloadsAndTheReloadAnswersTheAction) {
    freshSite();
    ASSERT_TRUE(settle());
    page->view = "settings";
    page->depositAmount = "12";
    drawPage();
    press("##2fa");
    ASSERT_TRUE(settle());
    const auto requests = web.requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 2].method, "POST");
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(page->message, "2FA eingerichtet. Code der Authenticator-App: 123456.");
    EXPECT_TRUE(page->messageOk);
    EXPECT_TRUE(page->depositAmount.empty());
    EXPECT_TRUE(page->snapshot.value("twofa", false));
}

// The password and code inputs keep what was typed across replies: the e-mail block's password and
// the code serve "2FA DEAKTIVIEREN" too, after the e-mail change was answered.
TEST_F(ClanPageTest, PasswordsAndCodesKeepTheirTextsAcrossReplies) {
    freshSite();
    ASSERT_TRUE(settle());
    page->view = "settings";
    drawPage();
    press("##2fa");
    ASSERT_TRUE(settle());
    ASSERT_TRUE(page->snapshot.value("twofa", false));

    page->oldPassword = "falsch";
    page->newPassword = "geheim-neu";
    page->confirmPassword = "arena123";
    page->totpCode = "123456";
    page->newEmail = "neu@example.org";
    drawPage();
    press("##pw");
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->message, "Das alte Passwort stimmt nicht.");
    press("##mail-btn");
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->message, "E-Mail-Adresse geändert.");
    EXPECT_EQ(page->oldPassword, "falsch");
    EXPECT_EQ(page->newPassword, "geheim-neu");
    EXPECT_EQ(page->confirmPassword, "arena123");
    EXPECT_EQ(page->totpCode, "123456");

    press("##2fa-off");
    ASSERT_TRUE(settle());
    const auto fields = lastPost()->formFields();
    ASSERT_GE(fields.size(), 3u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"action", "twofa_disable"}));
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"confirm_pw", "arena123"}));
    EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"totp_code", "123456"}));
    EXPECT_EQ(page->message, "2FA deaktiviert.");
    EXPECT_TRUE(page->messageOk);
    EXPECT_EQ(page->confirmPassword, "arena123");
}

TEST_F(ClanPageTest, ConfirmedPayoutShowsAtOnce) {
    struct Case {
        int32_t recipient;
        double replyTreasury, replySilver;
        double shownTreasury, shownSilver;
    } cases[] = {
        {101, 1000, 50, 700, 350}, // the reply still carries the old amounts
        {104, 1000, 50, 700, 50},  // someone else was paid: the own silver stays
        {101, 700.2, 349.9, 700.2, 349.9}, // already reflected within 0.49
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipient);
        const Json before = {{"ok", true}, {"in_clan", true}, {"clan_id", 1}, {"perms", {{"payout", true}}},
                             {"profile", {{"own", true}, {"id", 101}}}, {"clan", {{"silver", 1000}}},
                             {"player", {{"silver", 50}}},
                             {"members", {{{"clan_id", 1}, {"user_id", 101}, {"username", "gladius"}},
                                          {{"clan_id", 1}, {"user_id", 104}, {"username", "brutus"}}}}};
        Json after = before;
        after["clan"]["silver"] = c.replyTreasury;
        after["player"]["silver"] = c.replySilver;
        after["success"] = true;
        after["message"] = "Ausgezahlt.";
        web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{200, before.dump()});
        web.on("POST", kPagePath, fakes::Reply{200, after.dump()});
        page = std::make_unique<ClanPage>(*app);
        ASSERT_TRUE(settle());
        page->payoutUserId = c.recipient;
        page->payoutAmount = "300";
        drawPage();
        press("##pay");
        ASSERT_TRUE(settle());
        EXPECT_DOUBLE_EQ(page->snapshot["clan"]["silver"].get<double>(), c.shownTreasury);
        EXPECT_DOUBLE_EQ(page->snapshot["player"]["silver"].get<double>(), c.shownSilver);
        EXPECT_TRUE(page->payoutAmount.empty());
        EXPECT_EQ(page->pendingPayout, 0);
    }
}

// --- Replies of the wrong shape ----------------------------------------------------------------

TEST_F(ClanPageTest, BadRepliesKeepTheSnapshotAndSayWhy) {
    freshSite();
    ASSERT_TRUE(settle());
    const Json kept = page->snapshot;
    struct Case {
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {500, "<html>Interner Fehler</html>", "Katakomben nicht ladbar (HTTP 500)"},
        {500, R"({"ok":false,"message":"Datenbank nicht erreichbar"})", "Datenbank nicht erreichbar"},
        {503, R"({"json":{"ok":false,"message":"Wartung bis 10 Uhr"}})", "Wartung bis 10 Uhr"},
        {200, "", "Katakomben nicht ladbar (HTTP 200)"},
        {200, "[[[[[[", "Katakomben nicht ladbar (HTTP 200)"},
        {200, std::string(600, '[') + std::string(600, ']'), "Katakomben nicht ladbar (HTTP 200)"},
        {200, R"({"ok":false})", "Katakomben nicht ladbar."},
        {200, R"({"ok":false,"message":"Wartung %s %n"})", "Wartung %s %n"},
        {200, R"(["ok"])", "Katakomben nicht ladbar."},
        {200, R"({"json":{"ok":false,"message":"innen"}})", "innen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        testsupport::LogCapture log;
        web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{c.status, c.body});
        page->fetch();
        ASSERT_TRUE(settle());
        EXPECT_EQ(page->errorText, c.error);
        EXPECT_EQ(page->snapshot, kept);
        EXPECT_TRUE(log.contains("Katakomben"));
    }
}

// A reply is judged by its body alone: one that parses is handled by its content, whatever its
// status, and its "redirect" is followed.
TEST_F(ClanPageTest, AParsedReplyCountsWhateverItsStatus) {
    freshSite();
    ASSERT_TRUE(settle());
    web.on("GET", std::string(kPagePath) + "?page=katakomben",
           fakes::Reply{500, R"({"json":{"ok":true,"profile":{"own":true,"id":101},"marke":"neu"}})"});
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(page->errorText.empty());
    EXPECT_EQ(page->snapshot.value("marke", ""), "neu");

    web.on("POST", std::string(kPagePath) + "?page=katakomben&client_snapshot=1",
           fakes::Reply{502, R"({"redirect":"index.php?page=katakomben"})"});
    web.on("GET", std::string(kPagePath) + "?page=katakomben",
           fakes::Reply{200, R"({"ok":true,"profile":{"own":true,"id":101},"message":"Nachgeladen.","success":true})"});
    page->depositAmount = "12";
    page->postAction({{"action", "update_text"}, {"profile_text", "x"}});
    ASSERT_TRUE(settle());
    const auto requests = web.requests();
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(page->message, "Nachgeladen.");
    EXPECT_TRUE(page->messageOk);
    EXPECT_TRUE(page->depositAmount.empty());
}

// The clan's lists may hold thousands of rows: each view draws only the rows in view, so the
// frame's draw lists stay within their 16-bit indices.
TEST_F(ClanPageTest, LongListsDrawOnlyTheRowsInView) {
    freshSite();
    ASSERT_TRUE(settle());
    Json& s = page->snapshot;
    const int32_t clanId = clan::intAt(s, "clan_id");
    ASSERT_GE(clanId, 1);
    s["in_clan"] = true;
    s["perms"] = {{"manage", true}, {"kick", true}, {"relations", true}};
    Json members = Json::array(), history = Json::array(), wall = Json::array(), apps = Json::array(),
         allies = Json::array(), hits = Json::array();
    for (int i = 0; i < 5000; ++i) {
        members.push_back({{"clan_id", clanId}, {"user_id", 1000 + i}, {"username", "Mitglied " + std::to_string(i)},
                           {"level", 12}, {"char_name", "Varro"}});
        history.push_back({{"when", "12.12."}, {"text", "Ein Eintrag der Clan-Geschichte"}});
        wall.push_back({{"id", i + 1}, {"when", "12.12."}, {"username", "Tertia"}, {"text", "Eine Nachricht"},
                        {"can_delete", true}});
        apps.push_back({{"id", i + 1}, {"username", "Bewerber"}, {"when", "12.12."}, {"text", "Nehmt mich auf"}});
        allies.push_back({{"id", i + 1}, {"tag", "ALY"}, {"name", "Verbündete"}, {"since", "12.12."}, {"active", true}});
        hits.push_back({{"id", 2000 + i}, {"username", "Spieler " + std::to_string(i)}});
    }
    s["members"] = members;
    s["history"] = history;
    s["wall"] = wall;
    s["apps"] = apps;
    s["relations"] = {{"allies", allies}, {"peace", allies}, {"neutral", allies}, {"wars", allies}};
    const Json kept = s;
    ImGui::GetIO().DisplaySize = ImVec2(1000, 1000); // a window of the usual height
    struct Case {
        const char* view;
        bool search;
    } cases[] = {{"overview", false}, {"members", false}, {"manage", false}, {"overview", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + (c.search ? " with the search results" : ""));
        page->snapshot = kept;
        page->view = c.view;
        page->searchOpen = c.search;
        page->searchResults = c.search ? hits : Json::array();
        drawPage();
        drawPage();
        EXPECT_GT(fullestDrawList(), 0);
        EXPECT_LT(fullestDrawList(), 65536);
    }
}

// A large server's snapshot comes through whole: 6,000 members of the own clan among another
// clan's members and 6,000 more clans. Scrolled through, the members tab shows every member of
// the own clan once and no one else.
TEST_F(ClanPageTest, AClanOfSixThousandMembersIsListedWhole) {
    freshSite();
    ASSERT_TRUE(settle());
    Json s = page->snapshot;
    const int32_t clanId = clan::intAt(s, "clan_id");
    ASSERT_GE(clanId, 1);
    const size_t sampleClans = clan::arrayAt(s, "clans").size();
    constexpr int kMembers = 6000;
    Json members = Json::array();
    for (int i = 0; i < kMembers; ++i) {
        members.push_back({{"clan_id", clanId}, {"user_id", 1000 + i}, {"username", "Gladiator " + std::to_string(i)},
                           {"level", 12}, {"char_name", "Varro"}});
        if (i % 4 == 0)
            members.push_back({{"clan_id", clanId + 1}, {"user_id", 90000 + i}, {"username", "Fremder " + std::to_string(i)},
                               {"level", 3}, {"char_name", "Celer"}});
        s["clans"].push_back({{"id", 10000 + i}, {"tag", "C" + std::to_string(i)}, {"name", "Clan " + std::to_string(i)},
                              {"level", 1}, {"members", 1}});
    }
    s["members"] = members;
    s["in_clan"] = true;
    web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{200, s.dump()});
    testsupport::LogCapture log;
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_EQ(clan::arrayAt(page->snapshot, "members").size(), members.size());
    EXPECT_EQ(clan::arrayAt(page->snapshot, "clans").size(), sampleClans + kMembers);
    EXPECT_FALSE(log.contains("übernommen"));

    // The hub's stage scrolls the page by moving its origin up.
    ImGui::GetIO().DisplaySize = ImVec2(1000, 1000);
    page->view = "members";
    float height = 0;
    frame([&] { height = page->draw(ImVec2(0, 0), kWidth); });
    ASSERT_GT(height, 28.0f * kMembers);
    std::vector<int> seen(kMembers, 0);
    bool stranger = false;
    for (float top = 0; top < height; top += 900) {
        frame([&] {
            page->draw(ImVec2(0, -top), kWidth);
            for (const testsupport::DrawnLine& line : testsupport::drawnLines(ImGui::GetWindowDrawList(), rgbToCol32(0xE8DCC4))) {
                int n = -1;
                if (std::sscanf(line.text.c_str(), "Gladiator %d", &n) == 1 && n >= 0 && n < kMembers &&
                    line.min.y >= 0 && line.min.y < 900)
                    ++seen[size_t(n)];
                stranger = stranger || line.text.find("Fremder") != std::string::npos;
            }
        });
    }
    EXPECT_FALSE(stranger);
    const auto odd = std::find_if(seen.begin(), seen.end(), [](int times) { return times != 1; });
    EXPECT_TRUE(odd == seen.end()) << "Gladiator " << (odd - seen.begin()) << " shown "
                                   << (odd == seen.end() ? 1 : *odd) << " times";
    EXPECT_LT(fullestDrawList(), 65536);
}

TEST_F(ClanPageTest, FailedFirstLoadWaitsForTheTabToBeOpenedAgain) {
    web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{503, "<html>Wartung</html>", "text/html"});
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->errorText, "Katakomben nicht ladbar (HTTP 503)");
    for (int i = 0; i < 10; ++i) drawPage();
    EXPECT_EQ(web.count(kPagePath), 1u);
    freshSite();
    page->errorText = "Katakomben nicht ladbar (HTTP 503)";
    page->activate();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(page->loaded);
    EXPECT_EQ(page->errorText, "");
}

TEST_F(ClanPageTest, WrongTypedMembersReadAsDefaults) {
    const char* hostile = R"({"json":{"ok":"1","csrf":7,"in_clan":"true","clan_id":"1x","profile":"nein",
        "clans":{"id":1},"members":[1,"x",{"clan_id":"1","user_id":null,"username":5,"is_owner":"yes"}],
        "clan":{"name":["x"],"silver":"viel","level":"3","sp_progress":1e300,"sp_cost":-1,"gold_treasury":2},
        "perms":{"kick":"TRUE","payout":"1","manage":1,"relations":true,"owner":true,"tax":true},
        "relations":{"wars":[{"id":"2","active":"no"},null],"allies":"x"},"rights":[1],"apps":[{"id":2.7}],
        "wall":[{"id":-9,"can_delete":1,"text":"%s%n%s"}],"history":[{"when":1,"text":null}],
        "sessions":[{"rows":"x"}],"chars":[{"id":"a","image":"../../etc/passwd"}],
        "player":{"silver":"x","gold":null,"spendable_sp":"7"},"search":[],"twofa":"TRUE"}})";
    web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{200, hostile});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(page->loaded);
    EXPECT_EQ(page->errorText, "");
    for (const char* v : {"overview", "members", "manage", "reinforce", "settings", "avatar", "battles"}) {
        page->view = v;
        page->battleIndex = 0;
        drawPage();
        drawPage();
    }
    EXPECT_DOUBLE_EQ(app->session.silver, 0); // "viel" is no amount: the header keeps its value
}

// --- Reinforcements and the SP donation --------------------------------------------------------

TEST_F(ClanPageTest, ReinforcementDonationBodyAndFailureUntilReload) {
    web.on("GET", "api/clan_reinforce.php?action=list",
           fakes::Reply{200, R"({"ok":true,"reinforcements":[{"reinforce_key":"k","label":"Kaserne","can_donate":true,
            "upgrade_cost":{"gold_cost":10,"sp_cost":5,"mats":[]},"progress":{"gold_progress":0,"sp_progress":0}}]})"});
    web.on("POST", "api/clan_reinforce.php", fakes::Reply{200, R"({"ok":false,"message":"Zu viel."})"});
    web.on("GET", std::string(kPagePath) + "?page=katakomben",
           fakes::Reply{200, R"({"ok":true,"in_clan":true,"clan_id":1,"profile":{"own":true,"id":101}})"});
    ASSERT_TRUE(settle());
    page->view = "reinforce";
    ASSERT_TRUE(settle()); // the tab loads its list by itself
    EXPECT_EQ(web.count("api/clan_reinforce.php"), 1u);
    EXPECT_EQ(web.last("api/clan_reinforce.php")->query, "action=list");
    page->goldInputs["k"] = "1.000,50";
    page->spInputs["k"] = "12.9";
    press("##crdk");
    ASSERT_TRUE(settle());
    const auto donation = web.last("api/clan_reinforce.php");
    EXPECT_EQ(donation->method, "POST");
    EXPECT_EQ(donation->body, R"({"action":"donate","gold":1.0005,"reinforce_key":"k","sp":12})");
    EXPECT_EQ(donation->header("Content-Type"), "application/json");
    EXPECT_EQ(page->message, "Zu viel.");
    EXPECT_TRUE(page->reinforceData.value("failed", false));
    EXPECT_EQ(page->goldInputs["k"], "1.000,50"); // typed amounts stay

    // A failed list is not asked for again by itself.
    for (int i = 0; i < 5; ++i) drawPage();
    EXPECT_EQ(web.count("api/clan_reinforce.php"), 2u);
    press("##cr-reload");
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count("api/clan_reinforce.php"), 3u);
    EXPECT_TRUE(page->reinforceData.contains("reinforcements"));
}

// The page's token and a reinforcement's key go back whole, however long the server made them.
TEST_F(ClanPageTest, TokensAndKeysGoBackWhole) {
    const std::string csrf(5000, 'c'), key(5000, 'k');
    const Json reinforcement = {{"reinforce_key", key},
                                {"label", "Kaserne"},
                                {"can_donate", true},
                                {"upgrade_cost", {{"gold_cost", 10}, {"sp_cost", 5}, {"mats", Json::array()}}},
                                {"progress", {{"gold_progress", 0}, {"sp_progress", 0}}}};
    web.on("GET", "api/clan_reinforce.php?action=list",
           fakes::Reply{200, Json{{"ok", true}, {"reinforcements", Json::array({reinforcement})}}.dump()});
    web.on("POST", "api/clan_reinforce.php", fakes::Reply{200, R"({"ok":true,"message":"Danke."})"});
    const std::string snapshot =
        Json{{"ok", true}, {"csrf", csrf}, {"in_clan", true}, {"clan_id", 1}, {"profile", {{"own", true}, {"id", 101}}}}.dump();
    web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{200, snapshot});
    web.on("POST", std::string(kPagePath) + "?page=katakomben", fakes::Reply{200, snapshot});
    ASSERT_TRUE(settle());
    page->view = "reinforce";
    ASSERT_TRUE(settle());
    page->goldInputs[key] = "1";
    press("##crd" + key);
    ASSERT_TRUE(settle());
    EXPECT_EQ(Json::parse(web.last("api/clan_reinforce.php")->body).value("reinforce_key", ""), key);
    page->postAction({{"action", "leave_clan"}});
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.last(kPagePath)->field("_csrf"), csrf);
}

// The clan's own texts come back from the server and go to it again with the next save: marks piled
// on one letter (ten of them, more than a drawn text keeps) go back as they came.
TEST_F(ClanPageTest, OwnClanTextsWithPiledMarksGoBackAsTheyCame) {
    std::string marks;
    for (int i = 0; i < 10; ++i) marks += "\xCC\x81";
    const std::string description = "Ferrum" + marks + " Legio", website = "https://ferrum.example/a" + marks,
                      profile = "Gladius" + marks;
    freshSite();
    ASSERT_TRUE(settle());
    page->postAction({{"action", "update_clan_description"}, {"clan_description", description}});
    ASSERT_TRUE(settle());
    page->postAction({{"action", "update_clan_website"}, {"clan_website", website}});
    ASSERT_TRUE(settle());
    page->postAction({{"action", "update_text"}, {"profile_text", profile}});
    ASSERT_TRUE(settle());
    page->fetch();
    ASSERT_TRUE(settle());
    drawPage();
    EXPECT_EQ(page->clanDescription, description);
    EXPECT_EQ(page->clanWebsite, website);
    EXPECT_EQ(page->profileText, profile);
    const struct {
        const char* view;
        const char* button;
        const char* field;
        std::string sent;
    } saves[] = {{"manage", "##desc", "clan_description", description},
                 {"manage", "##web", "clan_website", website},
                 {"overview", "##save-text", "profile_text", profile}};
    for (const auto& s : saves) {
        SCOPED_TRACE(s.button);
        page->view = s.view;
        press(s.button);
        ASSERT_TRUE(settle());
        EXPECT_EQ(web.last(kPagePath)->field(s.field), s.sent);
    }
}

TEST_F(ClanPageTest, BrokenReinforcementRepliesFailQuietly) {
    freshSite();
    ASSERT_TRUE(settle());
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {{"", "Verstärken nicht ladbar."},
                 {"nicht json", "Verstärken nicht ladbar."},
                 {"[1]", "Verstärken nicht ladbar."},
                 {R"({"ok":false})", "Verstärken nicht ladbar."},
                 {R"({"ok":false,"message":"Kein Clan."})", "Kein Clan."},
                 {R"({"ok":true})", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        web.on("GET", "api/clan_reinforce.php?action=list", fakes::Reply{200, c.body});
        page->reinforceData = Json();
        page->message.clear();
        page->fetchReinforcements();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(page->reinforceData.value("failed", false));
        EXPECT_EQ(page->message, c.message);
    }
}

TEST_F(ClanPageTest, SpDonationSendsOnlyPositiveWholeNumbers) {
    freshSite();
    web.on("POST", "api/clan_level.php", fakes::Reply{200, R"({"ok":true,"message":"Danke."})"});
    ASSERT_TRUE(settle());
    for (const char* bad : {"-4", "0", "abc", "99999999999", ""}) {
        page->spAmount = bad;
        press("##sp-btn");
        EXPECT_FALSE(page->busy()) << bad;
    }
    EXPECT_EQ(web.count("api/clan_level.php"), 0u);
    page->spAmount = " 25abc";
    press("##sp-btn");
    ASSERT_TRUE(settle());
    ASSERT_EQ(web.count("api/clan_level.php"), 1u);
    EXPECT_EQ(web.last("api/clan_level.php")->body, R"({"action":"donate","sp":25})");
    EXPECT_EQ(page->message, "Danke.");
    EXPECT_TRUE(page->messageOk);
    EXPECT_EQ(web.requests().back().path, kPagePath); // the page reloads after the donation

    web.on("POST", "api/clan_level.php", fakes::Reply{502, "<html>Bad Gateway</html>"});
    press("##sp-btn");
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->message, "SP-Spende fehlgeschlagen.");
    EXPECT_FALSE(page->messageOk);
}

} // namespace
