// The server-described page against the fake web back end: navigation, every reply branch,
// redirects, and forms sent by clicking their submit buttons.
#include "app/json_reply.h"
#include "pages/web/web_document.h"
#include "tests/fakes/web_pages_site.h"
#include "tests/pages/web_page_fixture.h"
#include "tests/fakes/http_environment.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/log_lines.h"

#include <imgui_internal.h>
#include "tests/fakes/wait_limit.h"

namespace {

const char* const kHeadingDoc = R"({"ok":true,"doc":[{"t":"h","text":"Willkommen"}]})";

TEST_F(WebPageTest, NavigatesByQueryAndShowsTheDocument) {
    serve("page=markt", kHeadingDoc);
    drawPage();
    EXPECT_EQ(pageRequests(), 0u); // nothing is asked for before the first navigation
    page->reload();
    EXPECT_FALSE(page->busy()); // an empty query reloads nothing

    page->navigate("page=markt&cat=items");
    EXPECT_EQ(page->currentPage(), "markt");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(page->isLoaded());
    EXPECT_EQ(page->currentDocument().size(), 1u);
    auto last = web.last(kPagePath);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->method, "GET");
    EXPECT_EQ(last->query, "page=markt&cat=items");
}

// Line breaks and blanks in a query go percent-encoded, so they cannot add a header; a "#" stays as
// the query has it and begins the address's fragment, which no server is sent.
TEST_F(WebPageTest, QueryTextCannotAddHeaders) {
    serve("page=markt", kHeadingDoc);
    page->navigate("page=markt\r\nX-Evil: 1#top");
    ASSERT_TRUE(settle());
    auto last = web.last(kPagePath);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->query, "page=markt%0D%0AX-Evil:%201");
    EXPECT_EQ(last->header("X-Evil"), "");
    EXPECT_EQ(safeQuery("page=a#b c\x7f"), "page=a#b%20c%7F");
}

// A server's message wider than the page is centred as every other one, and so loses both ends to
// the page's edges, not only its end.
TEST_F(WebPageTest, AMessageWiderThanThePageIsCentredAndCutAtBothEnds) {
    fakes::buildReadableFonts();
    const ImU32 errorColour = 0xffb8b8ff; // the error view's text
    std::string message = "ANFANG";
    for (int i = 0; i < 80; ++i) message += " mitte";
    message += " ENDE";
    serve("page=lang", Json{{"ok", false}, {"message", message}}.dump());
    page->navigate("page=lang");
    ASSERT_TRUE(settle());
    ASSERT_EQ(page->error(), message);
    std::vector<testsupport::DrawnLine> lines;
    frame([&] {
        page->draw(780);
        lines = testsupport::drawnLines(ImGui::GetWindowDrawList(), errorColour);
    });
    ASSERT_EQ(lines.size(), 1u);
    const std::string& drawn = lines[0].text;
    EXPECT_EQ(drawn.find("ANFANG"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("ENDE"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("mitte mitte"), std::string::npos) << drawn;
    const float middle = ImGui::GetIO().DisplaySize.x / 2;
    EXPECT_NEAR((lines[0].min.x + lines[0].max.x) / 2, middle, 30.0f);
    EXPECT_LT(lines[0].max.x, ImGui::GetIO().DisplaySize.x + 30.0f);
}

TEST_F(WebPageTest, FailedRepliesShowTheErrorView) {
    struct Case {
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {500, "<html>Fehler</html>", "Seite nicht ladbar (HTTP 500)"},
        {200, "", "Seite nicht ladbar (HTTP 200)"},
        {200, R"({"ok":false})", "Seite nicht verfügbar."},
        {200, R"({"ok":false,"message":"Nur für Clanmitglieder"})", "Nur für Clanmitglieder"},
        {200, R"(["ok"])", "Seite nicht verfügbar."},
        {200, std::string(kWebDocumentMaxBytes + 10, ' '), "Seite zu groß (HTTP 200)"},
        {200, R"({"ok":true,"redirect":"index.php?page=login"})", "Sitzung abgelaufen — bitte neu einloggen."},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string q = "page=p" + std::to_string(n++);
        serve(q, c.body, c.status);
        testsupport::LogCapture log;
        page->navigate(q);
        ASSERT_TRUE(settle());
        EXPECT_EQ(page->error(), c.error) << c.body.substr(0, 40);
        EXPECT_FALSE(page->isLoaded());
        if (c.body.rfind("<html>", 0) == 0) {
            EXPECT_TRUE(log.contains("client/page.php: keine JSON-Antwort für " + q));
        }
    }
    // The retry button reloads; a good reply then shows the page.
    const size_t before = pageRequests();
    serve("page=p6", kHeadingDoc);
    click(ImVec2(398, 68), [&] {
        page->draw(780);
        return false;
    });
    ASSERT_TRUE(settle());
    EXPECT_EQ(pageRequests(), before + 1);
    EXPECT_TRUE(page->isLoaded());
    EXPECT_EQ(page->error(), "");
}

// A document of 6000 elements, and one whose table has 6000 rows: read on the worker, each list cut
// to 5000 with one log line, and the page still draws and reloads.
TEST_F(WebPageTest, AWideDocumentIsCutWithALogLineAndStillDraws) {
    Json headings = Json::array(), rows = Json::array();
    for (int i = 0; i < 6000; ++i) {
        headings.push_back({{"t", "h"}, {"text", "Zeile " + std::to_string(i)}});
        const Json text = {{"t", "text"}, {"r", Json::array({{{"x", std::to_string(i)}}})}};
        rows.push_back(Json::array({Json{{"c", Json::array({text})}}}));
    }
    struct Case {
        std::string query;
        Json doc;
        size_t shown; // top-level elements kept
    } cases[] = {
        {"page=breit", headings, 5000},
        {"page=tabelle", Json::array({{{"t", "table"}, {"rows", rows}}}), 1},
    };
    for (const Case& c : cases) {
        serve(c.query, Json{{"ok", true}, {"doc", c.doc}}.dump());
        testsupport::LogCapture log;
        page->navigate(c.query);
        ASSERT_TRUE(settle());
        ASSERT_TRUE(page->isLoaded()) << c.query;
        EXPECT_EQ(page->currentDocument().size(), c.shown) << c.query;
        if (c.shown == 1) {
            EXPECT_EQ(page->currentDocument()[0]["rows"].size(), kReplyMaxArrayLength);
        }
        EXPECT_TRUE(log.contains("client/page.php: Liste mit 6000 Einträgen, nur 5000 übernommen")) << c.query;
        drawPage();
        drawPage();
        EXPECT_EQ(page->error(), "");
    }
}

TEST_F(WebPageTest, TransportFailureNamesTheError) {
    Config config;
    config.api_base = "http://127.0.0.1:1/api/";
    App closed(config);
    WebPage unreachable(closed, nullptr);
    unreachable.navigate("page=markt");
    auto end = testsupport::waitDeadline();
    do {
        frame([&] { unreachable.draw(780); });
    } while (unreachable.busy() && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(unreachable.error().rfind("Verbindung fehlgeschlagen: ", 0), 0u) << unreachable.error();
}

TEST_F(WebPageTest, RedirectsAskTheRouterFirst) {
    serve("page=start", kHeadingDoc);
    serve("page=markt", kHeadingDoc);
    serve("page=r1", R"({"ok":true,"redirect":"index.php?page=markt&cat=items#top"})");
    serve("page=r2", R"({"ok":true,"redirect":"index.php"})");

    page->navigate("page=r1");
    ASSERT_TRUE(settle());
    ASSERT_EQ(nativeAsked.size(), 1u);
    EXPECT_EQ(nativeAsked[0], "page=markt&cat=items");
    EXPECT_EQ(page->currentQuery(), "page=markt&cat=items");
    EXPECT_EQ(web.last(kPagePath)->query, "page=markt&cat=items");
    EXPECT_TRUE(page->isLoaded());

    // The router takes the page: nothing more is requested here.
    nativeAnswer = true;
    const size_t before = pageRequests();
    page->navigate("page=r1");
    ASSERT_TRUE(settle());
    EXPECT_EQ(pageRequests(), before + 1);
    EXPECT_EQ(page->currentQuery(), "page=r1");

    // A redirect without a query reloads the current one (and the reload redirects again, so the
    // handler answers a page the second time).
    nativeAnswer = false;
    int calls = 0;
    web.onHandler("GET", std::string(kPagePath) + "?page=r2", [&](const fakes::RecordedRequest&) {
        return fakes::Reply{200, ++calls == 1 ? R"({"ok":true,"redirect":"index.php"})" : kHeadingDoc};
    });
    page->navigate("page=r2");
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(page->isLoaded());
}

TEST_F(WebPageTest, ActionResultsSetTheStatusAndReload) {
    struct Case {
        std::string result;
        std::string status;
        bool failed;
    } cases[] = {
        {R"({"ok":false})", "Fehlgeschlagen.", true},
        {R"([1])", "Erledigt.", false},
        {R"({"message":"<b>50</b> Gold erhalten"})", "50 Gold erhalten", false},
        {R"({"ok":true,"message":""})", "", false}, // an empty message: no status line
        {R"({"ok":false,"message":""})", "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string q = "page=act" + std::to_string(n++);
        int calls = 0;
        web.onHandler("GET", std::string(kPagePath) + "?" + q, [&calls, result = c.result](const fakes::RecordedRequest&) {
            return fakes::Reply{200, ++calls == 1 ? R"({"ok":true,"json":)" + result + "}" : std::string(kHeadingDoc)};
        });
        page->navigate(q);
        ASSERT_TRUE(settle());
        EXPECT_EQ(calls, 2) << c.result;
        EXPECT_EQ(page->status(), c.status);
        EXPECT_EQ(page->statusFailed(), c.failed);
        EXPECT_TRUE(page->isLoaded());
        EXPECT_FALSE(page->dataChanged); // only POSTs change data
    }
}

// A form whose submit button stands first, so a click at the document's first item sends it.
std::string formDoc(const std::string& method, bool checked) {
    Json form = {
        {"t", "form"},
        {"m", method},
        {"q", "page=markt&cat=items"},
        {"hid", {{"z", 5}, {"a", "x"}, {"n", nullptr}}},
        {"c",
         Json::array({
             {{"t", "btn"}, {"label", "Kaufen"}, {"sub", 1}, {"name", "do"}, {"v", "buy"}},
             {{"t", "in"}, {"name", "page"}, {"v", "ignored"}},
             {{"t", "in"}, {"name", "a"}, {"v", "x y"}},
             {{"t", "in"}, {"type", "password"}, {"name", "pw"}, {"v", "geheim"}},
             {{"t", "box"}, {"c", Json::array({{{"t", "in"}, {"name", "a"}, {"v", "second"}, {"dis", true}}})}},
             {{"t", "in"}, {"type", "checkbox"}, {"name", "c"}, {"chk", checked}},
             {{"t", "in"}, {"type", "checkbox"}, {"name", "off"}, {"v", "1"}},
             {{"t", "in"}, {"type", "radio"}, {"name", "r"}, {"v", "1"}},
             {{"t", "in"}, {"type", "radio"}, {"name", "r"}, {"v", "2"}, {"chk", true}},
             {{"t", "in"}, {"type", "radio"}, {"name", "r"}, {"v", "3"}, {"chk", true}},
             {{"t", "in"}, {"type", "radio"}, {"name", "none"}, {"v", "9"}},
             {{"t", "sel"}, {"name", "s"}, {"o", Json::array({{{"l", "A"}, {"v", "a"}}, {{"l", "B"}, {"v", "b"}, {"sel", 1}}})}},
             {{"t", "in"}, {"name", ""}, {"v", "unnamed"}},
         })}};
    return Json{{"ok", true}, {"doc", Json::array({form})}}.dump();
}

// A page that answers every visit with a redirect or an action result is asked a few times, then
// shows the error view with one log line and asks nothing more until the player acts.
TEST_F(WebPageTest, AReplyThatAsksForEverStopsAfterAFewRequests) {
    const std::string stopped = "Seite lädt sich endlos neu.";
    struct Case {
        std::string what;
        std::string reply;
    } cases[] = {
        {"a redirect to itself", R"({"ok":true,"redirect":"index.php?page=loop0"})"},
        {"a redirect without a query", R"({"ok":true,"redirect":"index.php"})"},
        {"an action result on every visit", R"({"ok":true,"json":{"ok":true,"message":"Erledigt"}})"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string q = "page=loop" + std::to_string(n++);
        serve(q, c.reply);
        web.clearRequests();
        testsupport::LogCapture log;
        const std::string line = "client/page.php: nach 5 Folgeanfragen ohne Seite angehalten für " + q;
        page->navigate(q); // as the hub does on a click
        ASSERT_TRUE(settle());
        EXPECT_EQ(pageRequests(), 6u) << "the visit and five followed replies";
        EXPECT_EQ(page->error(), stopped);
        EXPECT_EQ(testsupport::occurrences(log.text(), line), 1u);
        for (int i = 0; i < 30; ++i) drawPage();
        EXPECT_FALSE(page->busy());
        EXPECT_EQ(pageRequests(), 6u) << "nothing more until the player acts";

        // The player's retry starts one more bounded round.
        click(ImVec2(398, 68), [&] {
            page->draw(780);
            return false;
        });
        ASSERT_TRUE(settle());
        EXPECT_EQ(pageRequests(), 12u);
        EXPECT_EQ(page->error(), stopped);
        // Said again: the log writes a line that follows itself once, then how often it came again.
        flushLog();
        EXPECT_EQ(testsupport::occurrences(log.text(), line), 1u);
        EXPECT_EQ(testsupport::occurrences(testsupport::withoutTimes(log.text()),
                                           "WARN  " + line + "\nWARN  Letzte Zeile noch 1-mal wiederholt\n"),
                  1u)
            << log.text();
    }
}

// A form whose answer lands on a page that redirects to itself: the POST and five followed requests.
TEST_F(WebPageTest, AFormAnsweredWithAnEndlessRedirectStopsAfterAFewRequests) {
    serve("page=loop", R"({"ok":true,"redirect":"index.php?page=loop"})");
    serve("page=form", formDoc("post", true));
    servePost("page=markt", R"({"ok":true,"redirect":"index.php?page=loop"})");
    page->navigate("page=form");
    ASSERT_TRUE(settle());
    web.clearRequests();
    clickFirstItem();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pageRequests(), 6u);
    EXPECT_EQ(web.count(std::string(kPagePath) + "?page=loop"), 5u);
    EXPECT_EQ(page->error(), "Seite lädt sich endlos neu.");
}

// Five redirects in a row still reach their page.
TEST_F(WebPageTest, AChainOfFiveRedirectsReachesItsPage) {
    for (int i = 0; i < 5; ++i)
        serve("page=hop" + std::to_string(i), R"({"ok":true,"redirect":"index.php?page=hop)" + std::to_string(i + 1) + "\"}");
    serve("page=hop5", kHeadingDoc);
    page->navigate("page=hop0");
    ASSERT_TRUE(settle());
    EXPECT_EQ(pageRequests(), 6u);
    EXPECT_EQ(page->error(), "");
    EXPECT_TRUE(page->isLoaded());
    EXPECT_EQ(page->currentQuery(), "page=hop5");
}

TEST_F(WebPageTest, PostFormsSendEveryFieldInOrder) {
    serve("page=form", formDoc("post", true));
    servePost("page=markt", R"({"ok":true,"doc":[{"t":"hr"}]})");
    page->navigate("page=form");
    ASSERT_TRUE(settle());
    clickFirstItem();
    ASSERT_TRUE(settle());
    auto post = web.last(kPagePath);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->method, "POST");
    EXPECT_EQ(post->query, "page=markt&cat=items");
    EXPECT_EQ(post->body, "a=x&n=null&z=5&page=ignored&a=x%20y&pw=geheim&a=second&c=on&r=2&s=b&do=buy");
    EXPECT_TRUE(page->dataChanged);
    EXPECT_EQ(page->currentQuery(), "page=form"); // a POST keeps the page's own query
    EXPECT_TRUE(page->isLoaded());
}

// A GET form's query carries every pair but "page", a password field's too, as a browser sends it.
TEST_F(WebPageTest, GetFormsNavigateWithEveryPairButPage) {
    serve("page=form", formDoc("POST", false)); // only lower-case "post" posts
    serve("page=markt", kHeadingDoc);
    page->navigate("page=form");
    ASSERT_TRUE(settle());
    clickFirstItem();
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->currentQuery(), "page=markt&a=x&n=null&z=5&a=x%20y&pw=geheim&a=second&r=2&s=b&do=buy");
    auto last = web.last(kPagePath);
    EXPECT_EQ(last->method, "GET");
    EXPECT_EQ(last->query, "page=markt&a=x&n=null&z=5&a=x%20y&pw=geheim&a=second&r=2&s=b&do=buy");
    EXPECT_EQ(last->param("pw"), "geheim");
    EXPECT_FALSE(page->dataChanged);
}

// A GET form carries its password fields in the query, as a browser does; no log line shows what
// was typed into them, whatever the fields are called: neither the page's own lines nor the
// transport's, nor the lines about a page the reply redirects to with the value in its query.
TEST_F(WebPageTest, TypedPasswordsOfAGetFormNeverReachTheLog) {
    const Json form = {{"t", "form"},
                       {"q", "page=admin"},
                       {"c", Json::array({
                                 {{"t", "btn"}, {"label", "Los"}, {"sub", 1}, {"name", "do"}, {"v", "go"}},
                                 {{"t", "in"}, {"name", "user"}, {"v", "gladius"}},
                                 {{"t", "in"}, {"type", "password"}, {"name", "pw"}, {"v", "Geheim42"}},
                                 {{"t", "in"}, {"type", "password"}, {"name", "pw2"}, {"v", "TYPEDPW0815"}},
                                 {{"t", "in"}, {"type", "password"}, {"name", "pin"}, {"v", "4711x"}},
                                 {{"t", "in"}, {"type", "password"}, {"name", "kennwort"}, {"v", "Sesam0815"}},
                                 {{"t", "in"}, {"type", "password"}, {"name", "mein pw"}, {"v", "Leer zeichen"}},
                                 {{"t", "in"}, {"name", "note"}, {"v", "sichtbar"}},
                             })}};
    serve("page=formular", Json{{"ok", true}, {"doc", Json::array({form})}}.dump());
    serve("page=weiter", "<html>Fehler</html>");
    const std::string sent =
        "page=admin&user=gladius&pw=Geheim42&pw2=TYPEDPW0815&pin=4711x&kennwort=Sesam0815&mein%20pw=Leer%20zeichen&"
        "note=sichtbar&do=go";
    const std::string logged = "page=admin&user=gladius&pw=***&pw2=***&pin=***&kennwort=***&mein%20pw=***&note=sichtbar&do=go";
    const std::string typed[] = {"Geheim42", "TYPEDPW0815", "4711x", "Sesam0815", "Leer zeichen", "Leer%20zeichen"};
    struct Case {
        std::string what;
        fakes::Reply reply; // to the form's request
        std::string line;
        std::string error;
    } cases[] = {
        {"no JSON", fakes::Reply{200, "<html>Fehler</html>", "text/html"}, "client/page.php: keine JSON-Antwort für " + logged,
         "Seite nicht ladbar (HTTP 200)"},
        {"transfer fails", fakes::Reply{.dropConnection = true},
         "HTTP " + web.baseUrl() + "api/client/page.php?" + logged + " -> ", "Verbindung fehlgeschlagen: "},
        {"redirect with a typed value", fakes::Reply{200, R"({"ok":true,"redirect":"index.php?page=weiter&pin=4711x"})"},
         "client/page.php: keine JSON-Antwort für page=weiter&pin=***", "Seite nicht ladbar (HTTP 200)"},
    };
    for (const Case& c : cases) {
        web.on("GET", std::string(kPagePath) + "?page=admin&do=go", c.reply);
        page->navigate("page=formular");
        ASSERT_TRUE(settle()) << c.what;
        testsupport::LogCapture log;
        clickFirstItem();
        ASSERT_TRUE(settle()) << c.what;
        EXPECT_EQ(page->error().rfind(c.error, 0), 0u) << c.what << ": " << page->error();
        // The server is sent every value as typed.
        auto asked = web.last(std::string(kPagePath) + "?" + sent);
        ASSERT_TRUE(asked) << c.what;
        EXPECT_EQ(asked->param("pw2"), "TYPEDPW0815");
        EXPECT_EQ(asked->param("mein pw"), "Leer zeichen");
        const std::string text = log.text();
        EXPECT_NE(text.find(c.line), std::string::npos) << c.what << "\n" << text;
        for (const std::string& value : typed) EXPECT_EQ(text.find(value), std::string::npos) << c.what << ": " << value;
    }
}

TEST_F(WebPageTest, PostRepliesKeepWhatTheUserChose) {
    serve("page=form", formDoc("post", true));
    // The answer is the same form with the box unchecked: the user's state stands.
    servePost("page=markt", formDoc("post", false));
    page->navigate("page=form");
    ASSERT_TRUE(settle());
    clickFirstItem();
    ASSERT_TRUE(settle());
    clickFirstItem();
    ASSERT_TRUE(settle());
    EXPECT_NE(web.last(kPagePath)->body.find("&c=on&"), std::string::npos) << web.last(kPagePath)->body;

    // A reload starts from the document again.
    serve("page=form", formDoc("post", false));
    page->reload();
    ASSERT_TRUE(settle());
    clickFirstItem();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.last(kPagePath)->body.find("c=on"), std::string::npos) << web.last(kPagePath)->body;
}

TEST_F(WebPageTest, FailedPostDoesNotMarkDataChanged) {
    serve("page=form", formDoc("post", true));
    servePost("page=markt", R"({"ok":false,"message":"Zu wenig Gold"})");
    page->navigate("page=form");
    ASSERT_TRUE(settle());
    clickFirstItem();
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->error(), "Zu wenig Gold");
    EXPECT_FALSE(page->dataChanged);
}

// Typed values belong to a position in the document: a reply that keeps the form where it stood
// keeps what was typed and ticked; one that puts a line above it starts the form from its values.
TEST_F(WebPageTest, TypedValuesBelongToTheirPositionInTheDocument) {
    Json form = {{"t", "form"},
                 {"m", "post"},
                 {"c", Json::array({
                           {{"t", "btn"}, {"label", "Prüfen"}, {"sub", 1}, {"name", "aktion"}, {"v", "pruefen"}},
                           {{"t", "in"}, {"name", "name"}, {"ph", "Dein Gladiatorname"}},
                           {{"t", "in"}, {"type", "number"}, {"name", "menge"}, {"v", "1"}},
                           {{"t", "in"}, {"type", "checkbox"}, {"name", "agb"}, {"chk", true}},
                       })}};
    serve("page=hilfe", Json{{"ok", true}, {"doc", Json::array({form})}}.dump());
    Json checked = form;
    checked["c"][3]["chk"] = false; // the server's page says unchecked
    const Json note = {{"t", "text"}, {"r", Json::array({{{"x", "Geprüft."}}})}};
    int postsSeen = 0;
    web.onHandler("POST", std::string(kPagePath) + "?page=hilfe", [&](const fakes::RecordedRequest&) {
        // The first check answers with the note below the form, the second with it above.
        const Json doc = ++postsSeen == 1 ? Json::array({checked, note}) : Json::array({note, checked});
        return fakes::Reply{200, Json{{"ok", true}, {"doc", doc}}.dump()};
    });
    page->navigate("page=hilfe");
    ASSERT_TRUE(settle());

    // Tab into the name, type; Tab into the amount (its text is selected), type.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = 258;
    auto key = [&](int code) {
        io.KeysDown[code] = true;
        drawPage();
        io.KeysDown[code] = false;
        drawPage();
    };
    key(258);
    io.AddInputCharactersUTF8("Varro");
    drawPage();
    key(258);
    io.AddInputCharactersUTF8("7");
    drawPage();
    clickFirstItem();
    ASSERT_TRUE(settle());
    ASSERT_EQ(web.last(kPagePath)->method, "POST");
    EXPECT_EQ(web.last(kPagePath)->body, "name=Varro&menge=7&agb=on&aktion=pruefen");

    // The form still stands first: the player's texts and tick stand.
    clickFirstItem();
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kPagePath), 3u);
    EXPECT_EQ(web.last(kPagePath)->body, "name=Varro&menge=7&agb=on&aktion=pruefen");

    // Now the check button stands below the note: the first item down the left edge. At its new
    // position the form starts from the document's values.
    float y = 0;
    for (float probe = 4; probe < 300 && y == 0; probe += 2) {
        io.MousePos = ImVec2(14, probe);
        drawPage();
        if (ImGui::GetCurrentContext()->HoveredId != 0) y = probe;
    }
    ASSERT_GT(y, 20.0f);
    click(ImVec2(14, y + 4), [&] {
        page->draw(780);
        return false;
    });
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kPagePath), 4u);
    EXPECT_EQ(web.last(kPagePath)->body, "name=&menge=1&aktion=pruefen");
}

// Values go back as the document gave them or as the player left them, however long and however many
// marks they pile on one letter (ten: more than a drawn text keeps): an untouched textarea, a checked
// box, a hidden field, an option, a button's value, and a line the player adds to.
TEST_F(WebPageTest, LongValuesAreSentWhole) {
    std::string marks;
    for (int i = 0; i < 10; ++i) marks += "\xCC\x81";
    std::string area;
    for (int i = 0; area.size() < 6000; ++i) area += "Zeile " + std::to_string(i) + (i % 7 == 6 ? "\n" : " ");
    area += "a" + marks;
    const std::string line = std::string(5000, 'l') + marks, box = std::string(5207, 'b') + marks,
                      hidden = std::string(5000, 'h') + marks, option = std::string(4500, 'o') + marks,
                      press = std::string(4200, 'p') + marks;
    const Json form = {{"t", "form"},
                       {"m", "post"},
                       {"hid", {{"h", hidden}}},
                       {"c", Json::array({
                                 {{"t", "btn"}, {"label", "Senden"}, {"sub", 1}, {"name", "do"}, {"v", press}},
                                 {{"t", "in"}, {"name", "line"}, {"v", line}},
                                 {{"t", "in"}, {"type", "textarea"}, {"name", "area"}, {"v", area}},
                                 {{"t", "in"}, {"type", "checkbox"}, {"name", "box"}, {"v", box}, {"chk", true}},
                                 {{"t", "sel"}, {"name", "s"}, {"o", Json::array({{{"l", "A"}, {"v", option}}})}},
                             })}};
    serve("page=lang", Json{{"ok", true}, {"doc", Json::array({form})}}.dump());
    servePost("page=lang", R"({"ok":true,"doc":[{"t":"hr"}]})");
    page->navigate("page=lang");
    ASSERT_TRUE(settle());

    // Tab into the line, go to its end and add to it.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = 258;
    io.KeyMap[ImGuiKey_End] = 269;
    for (int code : {258, 269}) {
        io.KeysDown[code] = true;
        drawPage();
        io.KeysDown[code] = false;
        drawPage();
    }
    io.AddInputCharactersUTF8("!");
    drawPage();
    clickFirstItem();
    ASSERT_TRUE(settle());
    const auto post = web.last(kPagePath);
    ASSERT_TRUE(post);
    ASSERT_EQ(post->method, "POST");
    EXPECT_EQ(post->formFields(), (std::vector<std::pair<std::string, std::string>>{
                                      {"h", hidden}, {"line", line + "!"}, {"area", area}, {"box", box}, {"s", option}, {"do", press}}));
}

} // namespace

// The sample server's help page leads to its document pages, which nothing else in the client opens:
// each link's page loads, redirects or fails as that page is meant to.
TEST_F(WebPageTest, TheSampleHelpPageLeadsToEveryDocumentPage) {
    fakes::installWebPages(web, "api/");
    page->navigate("page=hilfe");
    ASSERT_TRUE(settle());
    ASSERT_TRUE(page->isLoaded()) << page->error();
    std::vector<std::string> links;
    std::function<void(const Json&)> walk = [&](const Json& list) {
        if (!list.is_array()) return;
        for (const Json& el : list) {
            if (!el.is_object()) continue;
            if (el.value("t", "") == "a" && el.contains("q")) links.push_back(el.value("q", ""));
            if (el.contains("c")) walk(el["c"]);
        }
    };
    walk(page->currentDocument());
    struct Case {
        const char* link;
        const char* landsOn; // the page shown after it
        const char* error;   // the error view's text, when it fails
    };
    const Case cases[] = {{"page=start", "page=start", ""},
                          {"page=formular", "page=formular", ""},
                          {"page=umleitung", "page=start", ""},
                          {"page=schleife", "page=schleife", "Seite lädt sich endlos neu."},
                          {"page=fehler", "page=fehler", "Diese Seite ist nur für Clanmitglieder."},
                          {"page=kaputt", "page=kaputt", "Seite nicht ladbar (HTTP 500)"},
                          {"page=lang", "page=lang", ""}};
    for (const Case& c : cases) {
        EXPECT_NE(std::find(links.begin(), links.end(), c.link), links.end()) << c.link;
        page->navigate(c.link);
        ASSERT_TRUE(settle()) << c.link;
        EXPECT_EQ(page->currentQuery(), c.landsOn) << c.link;
        EXPECT_EQ(page->error(), c.error) << c.link;
        EXPECT_EQ(page->isLoaded(), *c.error == 0) << c.link;
    }
}
