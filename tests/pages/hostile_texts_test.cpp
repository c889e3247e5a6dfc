// Texts of the web back end that the hub pages draw: names, wall texts, banners and profile texts,
// each carrying one Arabic letter under 20,000 vowel marks, drawn with the client's own fonts (the
// marks have no advance, so all of them are in view). Every page draws its frames after them.
#include "app/server_text.h"
#include "pages/camp/camp_page.h"
#include "pages/league/league_page.h"
#include "pages/market/market_page.h"
#include "pages/rank/rank_page.h"
#include "screens/login_screen.h"
#include "screens/main_frame.h"
#include "tests/pages/clan_page_fixture.h"
#include "ui/fonts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

// The call runs while the program's globals are set up, so the HTTP environment is in place before
// the first test body starts. Nothing reads the constant; it exists to give the call a place to
// run.
[[maybe_unused]] const bool httpReady = testsupport::useHttpEnvironment();

// The piled texts begin with this letter, so a text cut from its end still carries it. Finding it
// tells that a served text reached the page.
constexpr const char* kLetter = "\xD8\xB9"; // U+0639

// The clan page's set-up (the fake web back end, an App signed in as user 101, a tall display), with
// the client's own fonts.
class HostileTextsTest : public ClanPageTest {
protected:
    // The fonts are built after the base set-up has run, so the frames of these tests are drawn
    // with the client's fonts at scale 1.
    void SetUp() override {
        ClanPageTest::SetUp();
        buildUiFonts(resolveFontPaths("", ""), 1.0f);
    }

    // Makes the page, asks for its data and draws it until text(page) carries the letter, then two
    // frames more; gives that text, or nothing when it never came.
    template <class Page>
    std::string drawnUntilShown(std::unique_ptr<Page> page, const std::function<std::string(Page&)>& text) {
        // The branch is compiled only for page types that have fetch(). For the others the drawing
        // loop below is all that drives the page.
        if constexpr (requires { page->fetch(); }) page->fetch();
        // Replies are taken before the page is drawn, so a text that has just arrived is already
        // part of the same frame. Page types without pollReplies() are simply drawn.
        const auto draw = [&] {
            if constexpr (requires { page->pollReplies(); }) page->pollReplies();
            frame([&] { page->draw(ImVec2(0, 0), 900); });
        };
        const auto end = testsupport::waitDeadline();
        while (std::chrono::steady_clock::now() < end) {
            draw();
            // text() is called once per pass, after the frame. It may act as well as read: the
            // clan message case sends its donation from here, and a later pass then finds the
            // answer.
            const std::string shown = text(*page);
            // The joined string is searched as a whole, so one text with the letter ends the wait.
            // A caller whose texts come from several replies must return an empty string until all
            // of them are in.
            if (shown.find(kLetter) != std::string::npos) {
                draw();
                draw(); // reaching here is the point: no frame ended the client
                return shown;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // At the deadline an empty text goes back instead of a hang, and the caller's search for
        // the letter then fails the case.
        return {};
    }
};

// Steps until done, for at most ten seconds.
bool pollFor(const std::function<void()>& step, const std::function<bool()>& done) {
    // Each pass steps before it asks, so a reply that is already there is taken without a sleep.
    // False means the deadline passed, and the callers turn that into an empty text or a failed
    // assertion.
    const auto end = testsupport::waitDeadline();
    while (std::chrono::steady_clock::now() < end) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The text at key of the first entry of the list at listKey, or of the object itself.
std::string textAt(const Json& doc, const char* listKey, const char* key) {
    // The pointer walks down inside doc without copying. With "members" and "username" it goes to
    // the list, then to its first entry; with "clan", which is an object, it stops there; with a
    // null listKey it stays at the top. A missing key or an empty list gives an empty text.
    const Json* at = &doc;
    if (listKey) {
        if (!doc.contains(listKey)) return {};
        at = &doc[listKey];
        if (at->is_array()) {
            if (at->empty()) return {};
            at = &(*at)[0];
        }
    }
    // value() needs an object, so an entry that is a plain value or a null gives an empty text
    // here.
    return at->is_object() ? at->value(key, std::string()) : std::string();
}

// One table row stands for one family of texts. serve() sets the fake server's answers, shown()
// drives the real page or screen through frames and gives back the texts it holds, and the loop at
// the end checks both that they arrived and that they were shortened.
TEST_F(HostileTextsTest, PiledMarksInTheHubPagesTextsNeverEndAFrame) {
    std::string piled = kLetter;
    // Each mark is two bytes in UTF-8, so the text is 2 + 20,000 * 2 = 40,002 bytes long for one
    // visible letter.
    for (int i = 0; i < 20000; ++i) piled += "\xD9\x8E";
    // Puts the piled text in place of each @ in a JSON template. dump() adds the quotes, so the
    // templates write a bare @: {"text":@} becomes {"text":"..."}. The search goes on just behind
    // the opening quote, which is fine because the inserted text has no @ of its own. A template
    // must not use @ for anything else.
    const auto withPiled = [&](const char* json) {
        std::string body = json;
        for (size_t at = body.find("@"); at != std::string::npos; at = body.find("@", at + 1)) body.replace(at, 1, Json(piled).dump());
        return body;
    };
    const auto pagePath = [](const char* query) { return std::string("api/client/page.php") + query; };
    // The functions hold references to the test's locals, such as web, withPiled and pagePath, and
    // run in the loop below while those are still alive.
    const struct Case {
        const char* family;
        std::function<void()> serve;
        std::function<std::string()> shown; // the family's texts as the page keeps them, joined
    } cases[] = {
        {"clan guest profile text",
         [&] {
             // The profile is marked as not the viewer's own and has id 106, while the signed-in
             // user is 101, so the page treats it as another player's.
             web.on("GET", pagePath(""), fakes::Reply{200, withPiled(R"({"ok":true,"in_clan":false,"clan_id":0,
                 "profile":{"own":false,"id":106,"username":"Gast","text":@}})")});
         },
         [&] {
             return drawnUntilShown<ClanPage>(std::make_unique<ClanPage>(*app), [](ClanPage& p) { return p.profileText; });
         }},
        {"clan names and banner",
         [&] {
             web.on("GET", pagePath(""), fakes::Reply{200, withPiled(R"({"ok":true,"in_clan":true,"clan_id":1,
                 "profile":{"own":true,"id":101,"username":@},"clan":{"id":1,"tag":"FER","name":@},
                 "members":[{"user_id":7,"clan_id":1,"username":@,"level":3}]})")});
         },
         [&] {
             return drawnUntilShown<ClanPage>(std::make_unique<ClanPage>(*app), [](ClanPage& p) {
                 // The separator keeps the three names apart in one string, so the final checks
                 // can judge them together.
                 return textAt(p.snapshot, "profile", "username") + " | " + textAt(p.snapshot, "clan", "name") + " | " +
                        textAt(p.snapshot, "members", "username");
             });
         }},
        {"clan wall",
         [&] {
             web.on("GET", pagePath(""), fakes::Reply{200, withPiled(R"({"ok":true,"in_clan":true,"clan_id":1,
                 "profile":{"own":true,"id":101},"clan":{"id":1,"tag":"FER","name":"Ferrum"},
                 "wall":[{"id":1,"when":"heute","username":@,"text":@}]})")});
         },
         [&] {
             return drawnUntilShown<ClanPage>(std::make_unique<ClanPage>(*app), [](ClanPage& p) {
                 return textAt(p.snapshot, "wall", "username") + " | " + textAt(p.snapshot, "wall", "text");
             });
         }},
        {"clan message banner",
         [&] {
             web.on("GET", pagePath(""), fakes::Reply{200, R"({"ok":true,"in_clan":true,"clan_id":1,
                 "profile":{"own":true,"id":101},"clan":{"id":1,"tag":"FER","name":"Ferrum"}})"});
             web.on("POST", "api/clan_level.php", fakes::Reply{200, withPiled(R"({"ok":false,"message":@})")});
         },
         [&] {
             bool donated = false;
             return drawnUntilShown<ClanPage>(std::make_unique<ClanPage>(*app), [&](ClanPage& p) {
                 // This runs once per pass, so the flag keeps the donation to a single one. It
                 // waits until the page is loaded and no page request is running; the refusal that
                 // answers it then fills message, which is empty of the letter until that time.
                 if (p.loaded && !donated && !p.pageRequest) {
                     donated = true;
                     p.spAmount = "5";
                     p.donateSp();
                 }
                 return p.message;
             });
         }},
        {"sign-in names in the hub header",
         [&] {
             web.on("POST", "api/arena_client_login.php", fakes::Reply{200, withPiled(R"({"ok":true,"user_id":101,
                 "username":@,"character_id":1,"character_name":@,"player_name":@,"session_id":"s"})")});
         },
         [&] {
             // Points the data folder into the test's own directory until this function returns,
             // so that what is kept under XDG_DATA_HOME during the sign-in lands there.
             testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", (root.path() / "data").string()};
             LoginScreen login(*app);
             login.programDir = root.path() / "program";
             copyToBuffer(login.userName, sizeof login.userName, "gast");
             copyToBuffer(login.password, sizeof login.password, "geheim");
             login.submitLogin();
             // loginReply stays valid while the answer is outstanding and stops being so once
             // pollLogin() has taken it. The header is drawn afterwards, because its names come
             // from the session that this reply fills.
             if (!pollFor([&] { login.pollLogin(); }, [&] { return !login.loginReply.valid(); })) return std::string();
             MainFrame hub(*app);
             for (int i = 0; i < 3; ++i) frame([&] { hub.drawHeader(0, 0, 900); });
             const SessionState& session = app->session;
             return session.username + " | " + session.characterName + " | " + session.playerName;
         }},
        {"staff application's name and message",
         [&] {
             // The two answers are told apart by method and query: the GET brings the token and
             // the name, the POST refuses the application with the piled message. Both wrap their
             // content in "json".
             web.on("GET", "api/client/page.php?page=lager&client_chatmod=1",
                    fakes::Reply{200, withPiled(R"({"json":{"ok":true,"csrf":"tok-1","username":@}})")});
             web.on("POST", "api/client/page.php?page=lager&client_snapshot=1",
                    fakes::Reply{200, withPiled(R"({"json":{"ok":false,"message":@}})")});
         },
         [&] {
             MainFrame hub(*app);
             hub.openApplications();
             // All three replies are looked at together, so a request that is started while
             // another's reply is being taken still counts as work to wait for.
             const auto idle = [&] {
                 return !hub.applicationPageReply.valid() && !hub.captchaReply.valid() && !hub.applicationSendReply.valid();
             };
             if (!pollFor([&] { hub.pollApplication(); }, idle)) return std::string();
             // The form is filled after the first wait, when the page's token and name are in.
             // Sending then needs a second wait for the refusal, which ends up in
             // applicationStatus.
             hub.applicationMessage = "Hallo";
             hub.captchaAnswer = "4711";
             hub.sendApplication();
             if (!pollFor([&] { hub.pollApplication(); }, idle)) return std::string();
             for (int i = 0; i < 3; ++i) frame([&] { hub.drawApplications(); });
             return hub.applicationUserName + " | " + hub.applicationStatus;
         }},
        {"camp names and clan banner",
         [&] {
             web.on("GET", "api/arena_client_lager.php", fakes::Reply{200, withPiled(R"({"ok":true,"character_id":1,
                 "character_display":@,"training_tier":1,"all_chars":[{"id":1,"name":@,"is_owned":true,"is_active":true}],
                 "weapon_items":[{"inventory_id":21,"name":@}],"frame":{"gold":70,"username":@}})")});
             web.on("GET", "api/client/lager_extra.php", fakes::Reply{200, withPiled(R"({"ok":true,"clan_name":@,"player_title":@})")});
         },
         [&] {
             auto camp = std::make_unique<CampPage>(*app, [] {}, [](const std::string&) {});
             return drawnUntilShown<CampPage>(std::move(camp), [](CampPage& p) {
                 // Two GETs feed this page and may be answered in either order. An empty text
                 // keeps the drawing going until both are in, and it also makes sure that
                 // weapon_items[0] exists.
                 if (p.extra.clan_name.empty() || p.snapshot.weapon_items.empty()) return std::string();
                 return p.snapshot.character_display + " | " + p.extra.clan_name + " | " + p.extra.player_title + " | " +
                        p.snapshot.weapon_items[0].name + " | " + p.app->session.username;
             });
         }},
        {"market names and banner",
         [&] {
             web.on("GET", "api/client/markt.php", fakes::Reply{200, withPiled(R"({"ok":true,"silver":5000,"gold":90,
                 "doppler":@,"items":[{"id":4,"name":@,"price":10,"price_base":10}]})")});
         },
         [&] {
             return drawnUntilShown<MarketPage>(std::make_unique<MarketPage>(*app), [](MarketPage& p) {
                 // "doppler" stands at the top level of the reply, hence the null list key; the
                 // item name comes from the first entry of "items".
                 return textAt(p.snapshot, nullptr, "doppler") + " | " + textAt(p.snapshot, "items", "name");
             });
         }},
        {"league card names",
         [&] {
             web.on("GET", "api/client/liga.php", fakes::Reply{200, withPiled(R"({"ok":true,"cards":[{"name":@,"playable":true,"enter":12}]})")});
             web.on("GET", "api/client/soeldner.php", fakes::Reply{200, R"({"ok":true})"});
         },
         [&] {
             return drawnUntilShown<LeaguePage>(std::make_unique<LeaguePage>(*app),
                                                [](LeaguePage& p) { return textAt(p.snapshot, "cards", "name"); });
         }},
        {"ranking names",
         [&] {
             web.on("GET", pagePath("?page=rank"), fakes::Reply{200, withPiled(R"({"ok":true,"type":"kills","start":1,"step":25,
                 "rows":[{"id":5,"name":@,"value":12}]})")});
         },
         [&] {
             return drawnUntilShown<RankPage>(std::make_unique<RankPage>(*app),
                                              [](RankPage& p) { return textAt(p.snapshot, "rows", "name"); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        // The answers must be set before shown() makes the page, which sends its requests from
        // there.
        c.serve();
        const std::string shown = c.shown();
        // This check gives the next one its meaning: an empty text has no marks to pile up and
        // would satisfy it without having been cut.
        EXPECT_NE(shown.find(kLetter), std::string::npos) << "the text reached the page";
        EXPECT_FALSE(marksPileUp(shown)) << "and was cut where it entered";
    }
}

// Another player's profile text of 20,000 bytes, plain words without a mark: it is read cut to a
// length one frame can draw, so its first part is drawn instead of the whole of it being dropped
// by the frame's vertex check (the fixture fails a test whose frames had to drop anything).
TEST_F(HostileTextsTest, ALongProfileTextIsDrawnFromItsStart) {
    // Each word carries the length reached so far: "Gladius0 " is 9 bytes, so "Gladius9 " follows,
    // then "Gladius18 ". No two words are alike, so a piece from further on could not pass for the
    // start of the text.
    std::string words;
    while (words.size() < 20000) words += "Gladius" + std::to_string(words.size()) + " ";
    // The loop ends a little past 20,000, so the last word is trimmed to make the length exact.
    words.resize(20000);
    web.on("GET", std::string(kPagePath),
           fakes::Reply{200, Json{{"ok", true}, {"in_clan", false}, {"clan_id", 0},
                                  {"profile", {{"own", false}, {"id", 106}, {"username", "Gast"}, {"text", words}}}}
                                 .dump()});
    auto page = std::make_unique<ClanPage>(*app);
    page->fetch();
    // An assertion, since an empty text would satisfy both of the checks below.
    ASSERT_TRUE(pollFor([&] { page->pollReplies(); }, [&] { return !page->profileText.empty(); }));
    EXPECT_LE(page->profileText.size(), kShownTextMaxBytes);
    EXPECT_EQ(words.compare(0, page->profileText.size(), page->profileText), 0) << "its first part";
    // Packs the colour the way ImGui stores it in vertices, so the profile text's letters can be
    // picked out of the draw lists by an exact comparison.
    const ImU32 textColour = ImGui::ColorConvertFloat4ToU32(ImVec4(0.85f, 0.82f, 0.74f, 1));
    size_t glyphVertices = 0;
    frame([&] { page->draw(ImVec2(0, 0), 900); });
    for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i)
        for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[i]->VtxBuffer) glyphVertices += v.col == textColour;
    // ImGui draws a letter as a quad of four vertices, so more than 800 vertices in this colour
    // mean more than 200 letters.
    EXPECT_GT(glyphVertices, 4u * 200) << "hundreds of its letters are drawn";
}

} // namespace
