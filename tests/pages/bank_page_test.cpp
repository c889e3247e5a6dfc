// The bank page against the fake web back end: its requests and replies, the checkout hand-off with
// the address checks, the repeat of a failed fetch, the buy buttons behind the waiver box, and the
// pure rules (site root, colours, texts in six languages, pack benefits).
#include "shell/app.h"
#include "app/json_reply.h"
#include "pages/bank/bank_page.h"
#include "pages/page_json.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/temp_files.h"
#include "tests/fakes/test_support.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/row_view.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

constexpr const char* kPrefix = "https://localhost/vrl-kasse/"; // the checkout prefix, 28 characters

// A stand-in opener's answer, known at once.
platform::UrlOpening answered(bool started) {
    using State = platform::UrlOpening::State;
    return platform::UrlOpening(started ? State::Started : State::Failed, started ? "" : "no browser");
}

// Plain calls without a page or server. The address rows show where the root is cut; the colour
// rows show what counts as a colour and what stands in for a bad one.
TEST(BankRules, SiteRootAndColours) {
    struct Root {
        const char* base;
        const char* root;
    } roots[] = {
        {"https://site.test/game/public/api/", "https://site.test/game/"},
        {"http://127.0.0.1:8780/api/", "http://127.0.0.1:8780/api/"},
        {"/public/api/", "/"},
        {"short", "short"},
        {"https://a.test/public/api/x/public/api/", "https://a.test/"},
    };
    for (const Root& r : roots) EXPECT_EQ(siteRoot(r.base), r.root) << r.base;

    // A colour is "#" and exactly six hex digits in either case. Five digits, seven digits, a
    // missing "#" or a letter past f give white (1, 1, 1). In the first row 0x80 is 128, hence 128
    // / 255 for green.
    struct Colour {
        const char* text;
        bool hex;
        float r, g, b;
    } colours[] = {
        {"#ff8000", true, 1, 128 / 255.0f, 0}, {"#AbCdEf", true, 0xab / 255.0f, 0xcd / 255.0f, 0xef / 255.0f},
        {"ff8000", false, 1, 1, 1},             {"#ff800", false, 1, 1, 1},
        {"#ff80000", false, 1, 1, 1},           {"#gg0000", false, 1, 1, 1},
        {"rot", false, 1, 1, 1},                {"", false, 1, 1, 1},
    };
    for (const Colour& c : colours) {
        EXPECT_EQ(isHexColor(c.text), c.hex) << c.text;
        // Left uninitialised on purpose of the check: hexColorToRgb has to write all three
        // channels for refused texts too, or the white expected below would not be there.
        float rgb[3];
        hexColorToRgb(c.text, rgb);
        EXPECT_FLOAT_EQ(rgb[0], c.r) << c.text;
        EXPECT_FLOAT_EQ(rgb[1], c.g) << c.text;
        EXPECT_FLOAT_EQ(rgb[2], c.b) << c.text;
    }
    // 0.5 * 255 is 127.5 and rounds up to 128. Values outside 0 to 1 are clamped to the ends of
    // the byte instead of wrapping round.
    EXPECT_EQ(colorByte(0.5f), 128);
    EXPECT_EQ(colorByte(1.2f), 255);
    EXPECT_EQ(colorByte(-0.1f), 0);
    // The leading number counts and the text after it is ignored. A text without a number gives 0,
    // and so does one too large for a double, so no infinity reaches the exchange sums.
    EXPECT_EQ(exchangeAmount("2.5 Gold"), 2.5);
    EXPECT_EQ(exchangeAmount("abc"), 0);
    EXPECT_EQ(exchangeAmount("1e999"), 0);
}

// An address passes when the reply reported success, the prefix matches regardless of case, at
// least one character follows it, and the characters are printable ASCII without blank, backslash
// or "@". The same good address with success false is refused.
TEST(BankRules, CheckoutAddress) {
    const std::string p = kPrefix;
    struct Url {
        std::string url;
        bool success;
        bool accepted;
    } urls[] = {
        {p, true, false},                          // exactly 28: nothing after the prefix
        {p + "x", true, true},                     // 29
        {"HTTPS://LOCALHOST/VRL-KASSE/abc", true, true},
        {p + "abc", false, false},
        {p + "a b", true, false},
        {p + "a\x7f", true, false},
        {p + "a\xc3\xa4", true, false},
        {p + "a\\b", true, false},
        {p + "a@b", true, false},
        {"https://localhost/vrl-kassx/abc", true, false},
        {"https://pay.example.test/co/abcd", true, false},
        {p + "s;rm -rf $(id)", true, false},       // the blank
        {p + "s;rm$(id)", true, true},             // printable: it goes to the opener as it stands
    };
    for (const Url& u : urls) EXPECT_EQ(checkoutUrlAccepted(u.success, u.url), u.accepted) << u.url;
}

// Each row checks three texts of one language. An unknown language falls back to German, as the
// "xx" row shows, and a negative rest is shown as 0 seconds.
TEST(BankRules, HappyHourTexts) {
    struct Case {
        const char* lang;
        const char* status;
        const char* bonus;
        // 3725 s is 1 h 2 min 5 s, and the hour form drops the seconds. Below an hour the
        // languages differ: 125 s is "2m 5s left" in English but "Quedan 2m" in Spanish. Below a
        // minute the seconds stand alone.
        int seconds;
        const char* remaining;
    } cases[] = {
        {"en", "Happy Hour is active", "You receive +50% extra gold on gold packs.", 3725, "1h 2m left"},
        {"en", "Happy Hour is active", "You receive +50% extra gold on gold packs.", 59, "59s left"},
        {"en", "Happy Hour is active", "You receive +50% extra gold on gold packs.", 125, "2m 5s left"},
        {"es", "Happy Hour esta activo", "Recibes +50% de oro extra en los paquetes de oro.", 125, "Quedan 2m"},
        {"tr", "Happy Hour aktif", "Altin paketlerinde +50% ekstra altin alirsin.", 7200, "Kalan: 2 sa 0 dk"},
        {"fr", "Happy Hour est active", "Tu recois +50% d'or en plus sur les packs d'or.", 9, "Encore 9 s"},
        {"ru", "Happy Hour активен", "Ты получаешь +50% дополнительного золота на золотые пакеты.", 61, "Ещё 1 мин"},
        {"de", "Happy Hour ist aktiv", "Du erhältst +50% extra Gold auf Gold-Pakete.", 3725, "Noch 1 Std 2 Min"},
        {"de", "Happy Hour ist aktiv", "Du erhältst +50% extra Gold auf Gold-Pakete.", 59, "Noch 59 Sek"},
        {"xx", "Happy Hour ist aktiv", "Du erhältst +50% extra Gold auf Gold-Pakete.", -4, "Noch 0 Sek"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(happyHourStatusText(c.lang), c.status) << c.lang;
        EXPECT_EQ(happyHourBonusText(c.lang, 50), c.bonus) << c.lang;
        EXPECT_EQ(happyHourRemainingText(c.lang, c.seconds), c.remaining) << c.lang << " " << c.seconds;
    }
    // The amount is printed as it is passed in: 1500 with 50 percent stays 1.500, so the
    // percentage does not raise it here. German groups thousands with a dot.
    EXPECT_EQ(happyHourPackBadge("de", 50, 1500), "+50% Happy Hour → 1.500 Gold");
    EXPECT_EQ(happyHourPackBadge("ru", 0, 12), "+0% Happy Hour → 12 золота");
}

// The kind picks the list of lines and the pack's own members vary it. Kind 2 has a step at 30
// days: 29 gives seven lines, 30 gives eight. An unknown kind gives none, even with a desc.
TEST(BankRules, PackBenefits) {
    struct Case {
        int kind;
        const char* pack;
        size_t count;
        const char* first;
        bool lastEmphasized;
    } cases[] = {
        {0, R"({"desc":"Bestes Paket"})", 1, "Bestes Paket", false},
        {1, R"({})", 1, "Zahlung: Sicher über Stripe (Kreditkarte und weitere Online-Zahlungsmethoden)", false},
        {2, R"({"days":30})", 8, "Goldener Namens-Glanz in der Arena", true},
        {2, R"({"days":29})", 7, "Goldener Namens-Glanz in der Arena", true},
        {3, R"({})", 2, "Silber- und Gold-Funde in der Arena ×2", false},
        {4, R"({})", 1, "Siegpunkte (SP) pro Arena-Gegner ×2", false},
        {5, R"({})", 0, "", false},
        {5, R"({"desc":"Ohne Limit"})", 1, "Ohne Limit", false},
        {9, R"({"desc":"x"})", 0, "", false},
    };
    for (const Case& c : cases) {
        const auto lines = packBenefits(c.kind, Json::parse(c.pack));
        ASSERT_EQ(lines.size(), c.count) << c.kind << c.pack;
        // front() and back() are undefined on an empty vector, so the rows that expect no lines
        // end here.
        if (c.count == 0) continue;
        EXPECT_EQ(lines.front().text, c.first) << c.kind << c.pack;
        EXPECT_EQ(lines.back().emphasized, c.lastEmphasized) << c.kind << c.pack;
    }
    EXPECT_EQ(packBenefits(2, Json::parse(R"({"days":30})")).back().text, "Eigene Namensfarbe in der Arena (dieser Bereich unten)");
}

// One page on one app, talking to a fake server over real requests. The opener is replaced by a
// recorder and the clock by a number, and replies are taken when a test polls, so a test decides
// when time passes and when an answer arrives.
class BankTest : public testsupport::HeadlessUiTest {
protected:
    // The path without its query, as web.count takes it to tell how often the page was fetched.
    static constexpr const char* kPage = "game/public/api/client/page.php";

    void SetUp() override {
        HeadlessUiTest::SetUp();
        // Zoom and display size are fixed because the tests aim at pixels, such as x = 60 for the
        // first buy button. Another scale would move the buttons away from under the mouse.
        setUiZoom(1.0f);
        ImGui::GetIO().DisplaySize = ImVec2(800, 1600);
        ASSERT_TRUE(web.start());
        Config config;
        // The base ends in "public/api/", which the rule of siteRoot cuts to "game/". That is why
        // the checkout replies are registered under "game/" while the page itself is served from
        // "game/public/api/".
        config.api_base = web.baseUrl() + "game/public/api/";
        config.language = "en";
        app = std::make_unique<App>(config);
        page = std::make_unique<BankPage>(*app);
        // Records the address and reports a started browser at once, so no test opens a real one
        // unless it puts the real opener back.
        page->openCheckout = [this](const std::string& url) {
            opened.push_back(url);
            return answered(true);
        };
        // Reads the member at each call, so a test moves the page's time by assigning to now.
        page->clock = [this] { return now; };
        serve(R"({"ok":true})");
    }
    // The page was built on a reference to the app, so it has to go first. Both go before the base
    // class takes down what its SetUp made.
    void TearDown() override {
        page.reset();
        app.reset();
        HeadlessUiTest::TearDown();
    }
    // Fetches go out as GET and actions as POST to the same address, so both get the same reply
    // and a test need not care which one its step triggers.
    void serve(const std::string& body, int status = 200) {
        web.on("GET", "game/public/api/client/page.php?page=bank", {status, body});
        web.on("POST", "game/public/api/client/page.php?page=bank", {status, body});
    }
    // A reply is taken inside pollReplies, so waiting without polling would never end. busy()
    // covers the opener's answer as well as the server's. Running out of time returns false
    // instead of failing here, which lets the caller name its case.
    bool settle() {
        auto end = testsupport::waitDeadline();
        page->pollReplies();
        while (page->busy()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            page->pollReplies();
        }
        return true;
    }
    // Brings the page to a fresh snapshot. Both resets are needed: a loaded page asks for nothing
    // when activated, and a wait left from a failed fetch could hold the request back.
    void load(const std::string& body) {
        serve(body);
        page->loaded = false;
        page->retryAt = 0;
        page->activate();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(page->loaded) << page->error;
    }
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Needs at least one recorded request, since back() on an empty list is undefined.
    fakes::RecordedRequest last() const { return web.requests().back(); }

    // The screen rectangle's top of an item of the page, found by moving the mouse down a column.
    float findItem(const char* id, float x) {
        // The id depends on the id stack, so it is computed inside a frame under the same "bank"
        // scope as the page's own items.
        ImGuiID wanted = 0;
        ImGuiIO& io = ImGui::GetIO();
        // Each step draws a whole frame with the mouse 3 pixels lower. The result therefore lies
        // up to 3 pixels below the item's real top, and an item thinner than that could be
        // skipped.
        for (float y = 0; y < io.DisplaySize.y; y += 3) {
            io.MousePos = ImVec2(x, y);
            frame([&] {
                ImGui::PushID("bank");
                wanted = ImGui::GetID(id);
                ImGui::PopID();
                page->draw(ImVec2(10, 10), 760);
            });
            // Dear ImGui keeps the hovered id until the next frame begins, so it can still be read
            // once the frame is over.
            if (GImGui->HoveredId == wanted) return y;
        }
        // Not found. Callers check for a result above 0 before they click.
        return -1;
    }
    // Draws at the same origin and width as findItem, otherwise the positions found there would
    // not fit here.
    void clickAt(ImVec2 pos) {
        click(pos, [&] {
            page->draw(ImVec2(10, 10), 760);
            return false;
        });
    }

    // Declared before the app and the page, so it is destroyed after them and outlives whatever
    // still talks to it.
    fakes::FakeWeb web;
    std::unique_ptr<App> app;
    std::unique_ptr<BankPage> page;
    std::vector<std::string> opened;
    // The page's time in seconds. It does not advance by itself, which is why the happy hour rows
    // can expect exactly 100 as the time of receipt.
    double now = 100;
};

// The fetch has no form fields. An action sends its fields in the order given with client_snapshot
// appended, so the answer brings a new snapshot. Texts such as "2,5x" and "A&B=C" must arrive
// unchanged: the first is left for the server to judge, the second needs its "&" and "=" encoded
// on the way.
TEST_F(BankTest, RequestsCarryTheirFields) {
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* method;
        Fields fields;
    } cases[] = {
        {"fetch", [&] { page->activate(); }, "GET", {}},
        {"exchange", [&] { page->request({{"exchange_gold_silver", "1"}, {"gold_amount", "2,5x"}}); }, "POST",
         {{"exchange_gold_silver", "1"}, {"gold_amount", "2,5x"}, {"client_snapshot", "1"}}},
        {"gift code", [&] { page->request({{"redeem_gift_code", "1"}, {"gift_code", "A&B=C"}}); }, "POST",
         {{"redeem_gift_code", "1"}, {"gift_code", "A&B=C"}, {"client_snapshot", "1"}}},
        {"colour reset", [&] { page->request({{"save_name_color", "1"}, {"name_color_reset", "1"}}); }, "POST",
         {{"save_name_color", "1"}, {"name_color_reset", "1"}, {"client_snapshot", "1"}}},
    };
    for (const Case& c : cases) {
        c.act();
        ASSERT_TRUE(settle()) << c.name;
        const auto r = last();
        EXPECT_EQ(r.method, c.method) << c.name;
        EXPECT_EQ(r.path, "game/public/api/client/page.php") << c.name;
        EXPECT_EQ(r.query, "page=bank&client_snapshot=1&lang=en") << c.name;
        EXPECT_EQ(r.formFields(), c.fields) << c.name;
    }
    // Loaded: opening the page again asks for nothing.
    const size_t before = web.requests().size();
    // The four cases above left a loaded page, so activate() must neither become busy nor add to
    // the recorded requests.
    page->activate();
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(web.requests().size(), before);
    // An empty language asks in German.
    app->config.language.clear();
    // A request with no fields is still sent, and the language is read from the app's config at
    // that moment, not when the page was built.
    page->request({});
    ASSERT_TRUE(settle());
    EXPECT_EQ(last().query, "page=bank&client_snapshot=1&lang=de");
}

// The cases run on one page and build on each other: "Getauscht." comes from the wrapped reply and
// must survive the next one, which has no message. Once loaded the page stays loaded, and a good
// reply clears the error. A message without "success":true counts as a failure text.
TEST_F(BankTest, ReplyRules) {
    struct Case {
        const char* name;
        const char* body;
        int status;
        const char* error;
        bool loaded;
        const char* notice;
        bool success;
    } cases[] = {
        {"html", "<html>", 500, "Bank nicht ladbar (HTTP 500)", false, "", false},
        {"refused", R"({"ok":false,"message":"Gesperrt"})", 200, "Gesperrt", false, "", false},
        {"not an object", R"([1,2])", 200, "Bank nicht ladbar.", false, "", false},
        {"signed out", R"({"json":{"ok":true,"redirect":null}})", 200, "Anmeldung nötig.", false, "", false},
        {"wrapped", R"({"json":{"ok":true,"message":"Getauscht.","success":true}})", 200, "", true, "Getauscht.", true},
        {"no message keeps the notice", R"({"ok":true})", 200, "", true, "Getauscht.", true},
        {"failure text", R"({"ok":true,"message":"Zu wenig Gold."})", 200, "", true, "Zu wenig Gold.", false},
        {"json that is not an object is not unwrapped", R"({"json":[1],"ok":true})", 200, "", true, "Zu wenig Gold.", false},
    };
    for (const Case& c : cases) {
        serve(c.body, c.status);
        page->request({{"x", "1"}});
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(page->error, c.error) << c.name;
        EXPECT_EQ(page->loaded, c.loaded) << c.name;
        EXPECT_EQ(page->notice, c.notice) << c.name;
        EXPECT_EQ(page->noticeIsSuccess, c.success) << c.name;
    }
}

// First the rule for the colour field, then the one for the happy hour. The server's colour enters
// the field when the field is still white or a save is pending; a colour typed but not saved is
// kept. An empty colour after a save sets the field back to white.
TEST_F(BankTest, NameColourAndHappyHourFromTheSnapshot) {
    struct Case {
        const char* name;
        const char* fieldBefore;
        bool pending;
        const char* balance;
        const char* session;
        const char* fieldAfter;
        bool stillPending;
    } cases[] = {
        {"colour taken into a white field", "#ffffff", false, R"({"name_color":"#112233"})", "#112233", "#112233", false},
        {"a typed field is kept", "#abcdef", false, R"({"name_color":"#445566"})", "#445566", "#abcdef", false},
        {"after a save the server decides", "#abcdef", true, R"({"name_color":"#778899"})", "#778899", "#778899", false},
        {"cleared after a save", "#abcdef", true, R"({"name_color":""})", "", "#ffffff", false},
        {"no colour member waits", "#abcdef", true, R"({})", "", "#abcdef", true},
    };
    // Chosen to differ from the 900 and 800 in the replies, so a balance copied into the session
    // would show.
    app->session.gold = 12;
    app->session.silver = 34;
    for (const Case& c : cases) {
        app->session.nameColor = "";
        // Cleared before each case, so the flag afterwards tells whether this very reply wrote the
        // colour.
        app->session.nameColorSet = false;
        page->nameColorText = c.fieldBefore;
        page->nameColorPending = c.pending;
        serve(std::string(R"({"ok":true,"gold":900,"silver":800,"balance":)") + c.balance + "}");
        page->request({{"x", "1"}});
        ASSERT_TRUE(settle()) << c.name;
        // The name colour is all a snapshot writes into the session: the header keeps its balances.
        EXPECT_DOUBLE_EQ(app->session.gold, 12) << c.name;
        EXPECT_DOUBLE_EQ(app->session.silver, 34) << c.name;
        EXPECT_EQ(app->session.nameColor, c.session) << c.name;
        EXPECT_EQ(page->nameColorText, c.fieldAfter) << c.name;
        EXPECT_EQ(page->nameColorPending, c.stillPending) << c.name;
        // In these rows the flag is the opposite of the pending mark: a name_color member, even an
        // empty one, sets the colour and ends the wait, while a balance without it does neither.
        EXPECT_EQ(app->session.nameColorSet, !c.stillPending) << c.name;
    }
    // 3725.9 is cut to 3725, not rounded. An active hour with 0 seconds left still notes the time
    // of receipt, while an inactive one ignores its 50 seconds and sets both values to 0, here
    // over the 100 left by the row before.
    struct Happy {
        const char* happy;
        int remaining;
        double receivedAt;
    } happies[] = {
        {R"({"active":true,"remaining_seconds":3725.9})", 3725, 100},
        {R"({"active":true,"remaining_seconds":0})", 0, 100},
        {R"({"active":false,"remaining_seconds":50})", 0, 0},
    };
    for (const Happy& h : happies) {
        serve(std::string(R"({"ok":true,"happy":)") + h.happy + "}");
        page->request({{"x", "1"}});
        ASSERT_TRUE(settle()) << h.happy;
        EXPECT_EQ(page->happyRemaining, h.remaining) << h.happy;
        EXPECT_EQ(page->happyReceivedAt, h.receivedAt) << h.happy;
    }
}

// A checkout goes through two gates, the address check and the opener, and the page reports
// success when both are passed. Every other outcome shows the server's message if there is one,
// else the general failure text.
TEST_F(BankTest, CheckoutHandOff) {
    // The page is loaded first so that the end of each case can show that a refused checkout
    // neither unloads it nor sets its error: the outcome belongs in the notice.
    load(R"({"ok":true})");
    // 28 characters of prefix and 6000 more make 6028, long enough to show a fixed buffer cutting
    // the address on its way to the opener.
    const std::string longUrl = "https://localhost/vrl-kasse/" + std::string(6000, 's');
    struct Case {
        const char* name;
        std::string reply;
        bool opens;
        const char* notice;
        bool browserStarts = true;
        std::string openedUrl = {};
    } cases[] = {
        {"accepted", R"({"success":true,"checkout_url":"https://localhost/vrl-kasse/s1"})", true, "Zahlungsseite wurde geöffnet."},
        {"upper case prefix", R"({"success":true,"checkout_url":"HTTPS://LOCALHOST/VRL-KASSE/s2"})", true,
         "Zahlungsseite wurde geöffnet."},
        {"a long address opens whole", Json{{"success", true}, {"checkout_url", longUrl}}.dump(), true,
         "Zahlungsseite wurde geöffnet.", true, longUrl},
        {"no browser could be started", R"({"success":true,"checkout_url":"https://localhost/vrl-kasse/s7"})", true,
         "Zahlung konnte nicht gestartet werden.", false},
        {"prefix only", R"({"success":true,"checkout_url":"https://localhost/vrl-kasse/"})", false,
         "Zahlung konnte nicht gestartet werden."},
        {"other site", R"({"success":true,"checkout_url":"https://evil.example.test/co/s3"})", false,
         "Zahlung konnte nicht gestartet werden."},
        {"refused with a message", R"({"success":false,"message":"Schon gekauft.","checkout_url":"https://localhost/vrl-kasse/s4"})",
         false, "Schon gekauft."},
        {"refused without one", R"({})", false, "Zahlung konnte nicht gestartet werden."},
        {"wrapped replies are not unwrapped", R"({"json":{"success":true,"checkout_url":"https://localhost/vrl-kasse/s5"}})", false,
         "Zahlung konnte nicht gestartet werden."},
    };
    for (const Case& c : cases) {
        web.on("POST", "game/stripe_premium_checkout.php", {200, c.reply});
        opened.clear();
        page->openCheckout = [this, &c](const std::string& url) {
            opened.push_back(url);
            return answered(c.browserStarts);
        };
        // Ticked anew for every case, because the hand-off in the case before may have cleared it.
        page->consent = true;
        page->buyPack("stripe_premium_checkout.php", 22);
        ASSERT_TRUE(settle()) << c.name;
        const auto r = last();
        EXPECT_EQ(r.path, "game/stripe_premium_checkout.php") << c.name;
        // The whole form in its order. The ticked box travels as widerruf_verzicht, and no
        // client_snapshot is added as it is for the page's own actions.
        EXPECT_EQ(r.formFields(), (Fields{{"ajax", "1"}, {"pack_id", "22"}, {"widerruf_verzicht", "1"}})) << c.name;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.name;
        if (!c.openedUrl.empty() && !opened.empty()) EXPECT_EQ(opened[0], c.openedUrl) << c.name;
        EXPECT_EQ(page->notice, c.notice) << c.name;
        // An accepted address alone is not enough. With s7 the opener is called but fails, so the
        // notice is red and the box keeps its tick.
        const bool handedOff = c.opens && c.browserStarts;
        EXPECT_EQ(page->noticeIsSuccess, handedOff) << c.name;
        EXPECT_EQ(page->consent, !handedOff) << "the box is cleared after a hand-off: " << c.name;
        EXPECT_TRUE(page->loaded) << c.name;
        EXPECT_TRUE(page->error.empty()) << c.name;
    }
    // No pack id, or a request already running: nothing is sent.
    const size_t before = web.requests().size();
    page->buyPack("stripe_checkout.php", 0);
    EXPECT_FALSE(page->busy());
    page->request({{"x", "1"}});
    page->buyPack("stripe_checkout.php", 3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.requests().size(), before + 1);
}

// A client configured by a file of its own hands off the checkout like one without: the prefix is
// no setting.
TEST_F(BankTest, ConfiguredClientOpensTheCheckout) {
    testsupport::TempFolder dir;
    // The fixture's own api_base goes into the file, so the configured client talks to the same
    // fake server.
    testsupport::writeText(dir / "client_settings.json", Json{{"api_base", app->config.api_base}, {"language", "de"}}.dump());
    App configured(loadConfig((dir / "client_settings.json").string()));
    // The new page is built with the real opener, so the recorder has to be put in again before
    // anything is bought.
    page = std::make_unique<BankPage>(configured);
    page->openCheckout = [this](const std::string& url) {
        opened.push_back(url);
        return answered(true);
    };
    web.on("POST", "game/stripe_checkout.php", {200, R"({"success":true,"checkout_url":"https://localhost/vrl-kasse/s6"})"});
    page->consent = true;
    page->buyPack("stripe_checkout.php", 3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(opened, std::vector<std::string>{"https://localhost/vrl-kasse/s6"});
    EXPECT_EQ(page->notice, "Zahlungsseite wurde geöffnet.");
    EXPECT_TRUE(page->noticeIsSuccess);
    // The page refers to the local app, which ends with this test body. Left to TearDown, the page
    // would outlive it.
    page.reset();
}

// On a busy machine xdg-open takes seconds to give up when it finds no browser. The hand-off belongs
// to the checkout's request: until the opener has answered, the page's buttons stay disabled and a
// second "JETZT KAUFEN" or the exchange sends nothing. An opener that fails after the page has waited
// longer than a few seconds gives the red line, never the green one, and the waiver box keeps its
// tick; the next press then asks for a checkout again.
TEST_F(BankTest, TheCheckoutHoldsThePageUntilTheOpenerAnswers) {
    // The script leaves "started" as a sign that it runs, then waits for "release" and ends with
    // code 3. It also stops once "started" is gone, so removing the folder does not leave it
    // looping.
    testsupport::TempFolder bin;
    const std::filesystem::path started = bin / "started", release = bin / "release";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n: > '" << started.string() << "'\nwhile [ ! -e '" << release.string()
                                    << "' ] && [ -e '" << started.string() << "' ]; do sleep 0.05; done\nexit 3\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // The folder comes first so that its xdg-open is the one found. The system folders stay
    // because the script calls sleep.
    testsupport::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    // SetUp replaced this page's opener, so the original is taken from a throwaway page. The
    // function is used long after that page is gone.
    page->openCheckout = BankPage(*app).openCheckout; // the real browser opener
    load(R"({"ok":true,"exchange_enabled":true,"gold_enabled":true,"gold_packs":[{"id":3,"amount":500,"eur":4.5}]})");
    page->selectedCategory = "gold";
    page->consent = true;
    web.on("POST", "game/stripe_checkout.php", {200, R"({"success":true,"checkout_url":"https://localhost/vrl-kasse/s1"})"});
    const float buy = findItem("##buy3stripe_checkout.php#0", 60);
    const float ok = findItem("##exchange", 437);
    ASSERT_GT(buy, 0);
    ASSERT_GT(ok, 0);
    // Counted by path, so that an exchange sent by mistake cannot pass for a checkout or hide one.
    const auto checkouts = [&] {
        const auto all = web.requests();
        return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.path == "game/stripe_checkout.php"; });
    };
    // settle() would wait for the opener too, and the opener is held back here. This one stops at
    // a condition of the test's choosing.
    const auto waitFor = [&](const std::function<bool()>& done) {
        for (auto end = testsupport::waitDeadline(); std::chrono::steady_clock::now() < end;) {
            page->pollReplies();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    clickAt(ImVec2(60, buy + 4));
    // Both are needed: an empty reply shows that the server's answer was taken, and the file shows
    // that the script is really running and not just about to.
    ASSERT_TRUE(waitFor([&] { return !page->reply && std::filesystem::exists(started); })) << "the opener did not start";
    const auto openerStarted = std::chrono::steady_clock::now();
    const size_t before = web.requests().size();
    EXPECT_EQ(checkouts(), 1);

    // Held past the few seconds the page once gave the opener before it took one still running for
    // a started browser, the buttons pressed now and then; well within the wait for its answer.
    constexpr ImU32 kDisabledVeil = 0x6E0C1826; // laid over a disabled button
    const auto drawPage = [&] { return drawn([&] { page->draw(ImVec2(10, 10), 760); }); };
    // Each round tries both ways in: clicks on the drawn buttons and direct calls to buyPack and
    // request. The methods have to refuse by themselves, not just because a button is disabled.
    while (std::chrono::steady_clock::now() - openerStarted < std::chrono::seconds(4)) {
        EXPECT_TRUE(hasColour(drawPage(), kDisabledVeil)) << "the buttons are drawn disabled";
        clickAt(ImVec2(60, buy + 4));
        clickAt(ImVec2(437, ok + 4));
        page->buyPack("stripe_checkout.php", 3);
        page->request({{"exchange_gold_silver", "1"}, {"gold_amount", "1"}});
        ASSERT_TRUE(page->opening.has_value()) << "the page still waits for the opener";
        ASSERT_FALSE(page->reply.has_value()) << "nothing is sent while the opener runs";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(web.requests().size(), before);
    EXPECT_EQ(checkouts(), 1);
    EXPECT_EQ(page->notice, "") << "nothing is said while the opener runs";

    // Lets the script run on to its exit 3, which the page must read as a browser that did not
    // start, however late it comes.
    testsupport::writeText(release, "");
    ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
    EXPECT_EQ(page->notice, "Zahlung konnte nicht gestartet werden.");
    EXPECT_FALSE(page->noticeIsSuccess);
    EXPECT_TRUE(page->consent);
    EXPECT_EQ(web.requests().size(), before);

    // The answer is in: the buttons work again (found anew below the message bar).
    EXPECT_FALSE(hasColour(drawPage(), kDisabledVeil));
    const float buyAgain = findItem("##buy3stripe_checkout.php#0", 60), okAgain = findItem("##exchange", 437);
    ASSERT_GT(buyAgain, buy);
    ASSERT_GT(okAgain, ok);
    // The box kept its tick, so one click is enough for a second checkout. Its opener finds
    // "release" already there and fails without a wait. Together with the exchange below that
    // makes the two further requests counted at the end.
    clickAt(ImVec2(60, buyAgain + 4));
    ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
    EXPECT_EQ(checkouts(), 2);
    clickAt(ImVec2(437, okAgain + 4));
    ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
    EXPECT_EQ(last().field("exchange_gold_silver"), "1");
    EXPECT_EQ(web.requests().size(), before + 2);
}

// Waiting for an opener holds no worker of the task pool: with more checkouts waiting for their
// openers than the pool has workers (64), another page's request still goes out and its reply is
// taken.
TEST_F(BankTest, OpenersThatTakeLongKeepNoRequestFromGoingOut) {
    // This script waits for "release" or until its own file is gone, and then ends with code 0, so
    // these openers finally report a started browser.
    testsupport::TempFolder bin;
    const std::filesystem::path release = bin / "release";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nwhile [ ! -e '" << release.string()
                                    << "' ] && [ -e \"$0\" ]; do sleep 1; done\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    testsupport::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    web.on("POST", "game/stripe_checkout.php", {200, R"({"success":true,"checkout_url":"https://localhost/vrl-kasse/s1"})"});
    std::vector<std::unique_ptr<BankPage>> waiting;
    // 70 is more than the 64 workers: if each waiting opener held one, none would be left for the
    // request below. These pages keep the real opener, since the recorder was put into the
    // fixture's page alone.
    for (int i = 0; i < 70; ++i) {
        auto& p = waiting.emplace_back(std::make_unique<BankPage>(*app));
        p->buyPack("stripe_checkout.php", 3);
        // Waits for the server's reply, not for busy(), which stays true while the opener runs.
        // pollReplies takes the reply and leaves an opening in its place.
        for (auto end = testsupport::waitDeadline(); p->reply;) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "checkout " << i << " was not answered";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            p->pollReplies();
        }
        ASSERT_TRUE(p->opening.has_value()) << i;
    }
    const size_t before = web.requests().size();
    page->request({{"exchange_gold_silver", "1"}, {"gold_amount", "1"}});
    ASSERT_TRUE(settle()) << "the request waited for the openers";
    EXPECT_EQ(web.requests().size(), before + 1);
    EXPECT_EQ(last().field("exchange_gold_silver"), "1");
    // Checked after the request went through. Had the openers ended before it, the workers would
    // have been free anyway and the test would show nothing.
    for (auto& p : waiting) {
        p->pollReplies();
        EXPECT_TRUE(p->opening.has_value()) << "the openers are still running";
    }

    // One file frees all 70 scripts. Each looks for it once a second, so the pages become idle at
    // slightly different times.
    testsupport::writeText(release, "");
    for (auto& p : waiting) {
        for (auto end = testsupport::waitDeadline(); p->busy();) {
            ASSERT_LT(std::chrono::steady_clock::now(), end);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            p->pollReplies();
        }
        EXPECT_EQ(p->notice, "Zahlungsseite wurde geöffnet.");
    }
}

TEST_F(BankTest, CheckoutAddressReachesTheBrowserAsOneArgument) {
    testsupport::TempFolder tmp;
    const std::filesystem::path record = tmp / "args.txt";
    const std::filesystem::path opener = tmp / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".tmp' && mv '" << record.string()
                          << ".tmp' '" << record.string() << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    testsupport::ScopedEnv path("PATH", tmp.path().string() + ":/usr/bin:/bin");
    page->openCheckout = BankPage(*app).openCheckout; // the real browser opener
    load(R"({"ok":true})");
    // Holds the characters a shell would act on: separators, a variable, two forms of command
    // substitution and "&". It has no blank, so checkoutUrlAccepted lets it through and the opener
    // has to pass it on untouched.
    const std::string url = std::string(kPrefix) + "s;touch${IFS}x;$(id)`id`&a=1";
    web.on("POST", "game/stripe_checkout.php", {200, Json{{"success", true}, {"checkout_url", url}}.dump()});
    // The box is not ticked here and the purchase still goes out: the tick is asked for by the
    // drawn button, not by buyPack.
    page->buyPack("stripe_checkout.php", 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->notice, "Zahlungsseite wurde geöffnet.");
    std::string text;
    // The record is waited for on its own, because the page's notice says nothing about when the
    // script's file can be read.
    for (const auto waitEnd = testsupport::waitDeadline(); (text.empty()) && testsupport::beforeDeadline(waitEnd);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = testsupport::readText(record);
    }
    // The count 1 comes first: an address split at any character would raise it or break the line
    // that follows.
    EXPECT_EQ(text, "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "x")) << "no shell ran the address";
}

// The real opener without a browser: xdg-open says none could be started, or there is no xdg-open.
// The page says the payment did not start, and the waiver box keeps its tick for another try.
TEST_F(BankTest, WithoutABrowserThePaymentDidNotStart) {
    page->openCheckout = BankPage(*app).openCheckout;
    load(R"({"ok":true})");
    web.on("POST", "game/stripe_checkout.php",
           {200, Json{{"success", true}, {"checkout_url", std::string(kPrefix) + "s1"}}.dump()});
    struct Case {
        const char* name;
        const char* script; // nullptr: no xdg-open on PATH
        const char* logged;
    } cases[] = {
        {"no browser could be started", "exit 3", "Bank: Zahlungsseite nicht geöffnet (xdg-open ended with code 3)"},
        {"no xdg-open", nullptr, "Bank: Zahlungsseite nicht geöffnet (No such file or directory)"},
    };
    for (const Case& c : cases) {
        testsupport::TempFolder bin;
        if (c.script) {
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << c.script << "\n";
            std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        }
        // Without a script PATH is the empty folder alone, so an xdg-open installed on the machine
        // cannot be found and the start itself fails. With a script the system folders follow.
        testsupport::ScopedEnv path("PATH", bin.path().string() + (c.script ? ":/usr/bin:/bin" : ""));
        // New for each case, so a line logged by the first cannot satisfy the second.
        testsupport::LogCapture log;
        page->consent = true;
        page->buyPack("stripe_checkout.php", 1);
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(page->notice, "Zahlung konnte nicht gestartet werden.") << c.name;
        EXPECT_FALSE(page->noticeIsSuccess) << c.name;
        EXPECT_TRUE(page->consent) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name << ": " << log.text();
    }
}

TEST_F(BankTest, TheChosenTabIsLitAndTheOtherDrawnInDarkInk) {
    load(R"({"ok":true})");
    // Run both ways round, since one tab is chosen and the other not in either state. Packed
    // colours hold alpha, blue, green, red from the top byte down: 0xff00ccff is red 255, green
    // 204, blue 0, and 0xff08121a is red 26, green 18, blue 8.
    for (bool balance : {false, true}) {
        page->showBalance = balance;
        const auto verts = drawn([&] { page->draw(ImVec2(10, 10), 760); });
        EXPECT_TRUE(hasColour(verts, 0xff00ccff)) << balance; // the chosen tab
        EXPECT_TRUE(hasColour(verts, 0xff08121a)) << balance; // the other one
    }
}

TEST_F(BankTest, ExchangeButtonSpeaksThePlayersLanguage) {
    load(R"({"ok":true,"exchange_enabled":true})");
    const float top = findItem("##exchange", 437); // the exchange panel's button, 8 inside its left edge
    ASSERT_GT(top, 0);
    // The language is global, not part of the page, so it is put back at the end or later tests
    // would draw in Turkish.
    const std::string before = currentLanguage();
    struct Case {
        const char* lang;
        const char* label;
    } cases[] = {{"de", "OK"}, {"es", "Aceptar"}, {"tr", "Tamam"}};
    for (const Case& c : cases) {
        setLanguage(c.lang);
        // The label cannot be read back from a frame, so its width is measured instead: from the
        // leftmost to the rightmost vertex in the ink colour within the button's area. If no such
        // vertex is drawn, the starting values give a hugely negative width and the check fails.
        float left = FLT_MAX, right = -FLT_MAX, expected = 0;
        // The expected width is taken inside the same frame, since measuring text needs the
        // current font, and with the label's font pushed.
        for (const ImDrawVert& v : drawn([&] {
                 pushUiFont(11, true);
                 expected = ImGui::CalcTextSize(c.label).x;
                 popFont();
                 page->draw(ImVec2(10, 10), 760);
             }))
            if (v.col == 0xff08121a && v.pos.x >= 402 && v.pos.x <= 472 && v.pos.y >= top - 3 && v.pos.y <= top + 30) {
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
            }
        // CalcTextSize adds up the advance of each letter while the vertices enclose just the
        // drawn shapes, so the two may differ by a few pixels.
        EXPECT_NEAR(right - left, expected, 3.0f) << c.lang;
    }
    setLanguage(before);
}

// A failed fetch is tried again after 5 s, then after waits that double up to a minute; a snapshot
// that comes in ends the waits.
TEST_F(BankTest, FailedFetchWaitsBeforeTryingAgain) {
    serve("<html>", 502);
    // The failure at 100 sets the next try to 105. The one at 105.1 adds 10 s (115.1), 115.2 adds
    // 20 (135.2), 135.3 adds 40 (175.3). At 175.5 doubling would give 80, cut to 60 (235.5), so
    // 235 stays quiet and 236 fetches.
    struct Step {
        double at;
        bool fetches;
    } steps[] = {{100, true}, {101, false}, {104.9, false}, {105.1, true}, {114, false},
                 {115.2, true}, {135, false}, {135.3, true}, {175.5, true}, {235, false}, {236, true}, {295, false},
                 {296.1, true}}; // 5, 10, 20, 40 s, then no longer than a minute
    size_t gets = 0;
    for (const Step& s : steps) {
        now = s.at;
        // Drawing is what starts the due fetch; nothing here calls activate().
        frame([&] { page->draw(ImVec2(10, 10), 760); });
        // The reply is taken while the clock still stands at this step, so the next wait counts
        // from s.at.
        ASSERT_TRUE(settle());
        gets += s.fetches ? 1 : 0;
        EXPECT_EQ(web.count(kPage), gets) << "at " << s.at;
    }
    EXPECT_EQ(page->error, "Bank nicht ladbar (HTTP 502)");
    serve(R"({"ok":true})");
    // Past the last wait, which ends at 356.1.
    now = 400;
    frame([&] { page->draw(ImVec2(10, 10), 760); });
    ASSERT_TRUE(settle());
    EXPECT_TRUE(page->loaded);
    // 0 stands for no wait pending, the same value load() sets.
    EXPECT_EQ(page->retryAt, 0);
    frame([&] { page->draw(ImVec2(10, 10), 760); });
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kPage), gets + 1) << "a page with its snapshot does not fetch again";
}

// A snapshot of 6000 gold packs: read on the worker, cut to 5000 with one log line, drawn; a
// malformed reply after it shows its message and keeps the snapshot.
TEST_F(BankTest, AWideSnapshotIsCutAndAMalformedReplyKeepsIt) {
    // 1000 more than the limit, so the cut is certain to happen. Ids and amounts differ from pack
    // to pack.
    Json packs = Json::array();
    for (int i = 0; i < 6000; ++i) packs.push_back({{"id", i + 1}, {"amount", 100 + i}, {"eur", 1.5}});
    testsupport::LogCapture log;
    load(Json{{"ok", true}, {"gold_enabled", true}, {"gold_packs", packs}}.dump());
    EXPECT_EQ(arrayAt(page->snapshot, "gold_packs").size(), kReplyMaxArrayLength);
    EXPECT_TRUE(log.contains("client/page.php?page=bank&client_snapshot=1&lang=en: Liste mit 6000 Einträgen, nur 5000 übernommen"));
    page->selectedCategory = "gold";
    EXPECT_FALSE(drawn([&] { page->draw(ImVec2(10, 10), 760); }).empty());
    // Laid out once for the reply: a frame lays out the rows of cards in view, and the page keeps
    // the height of all of them.
    float height = 0, again = 0;
    // This frame settles the layout; the counter is read after it, so the next frame is charged
    // with its own rows alone.
    frame([&] { height = page->draw(ImVec2(10, 10), 760); });
    const size_t before = listRowsLaidOut();
    frame([&] { again = page->draw(ImVec2(10, 10), 760); });
    // The display is 1600 high and a row of cards takes more than 100, so about 16 rows fit; 20
    // leaves a little room. Laying out every row would count over 1600.
    EXPECT_LT(listRowsLaidOut() - before, 20u);
    EXPECT_EQ(again, height);
    // Three cards to a row make at least 1666 rows of more than 100 each, so the height must
    // exceed 166600 although few rows are laid out.
    EXPECT_GT(height, 5000 / 3 * 100.0f);

    // Not JSON at all, JSON that breaks off after a promising "ok":true, and an empty body. None
    // may touch the snapshot, so the broken one must not be taken in part.
    const char* malformed[] = {"<html>", R"({"ok":true,"gold_packs":[)", ""};
    for (const char* body : malformed) {
        serve(body, 502);
        page->request({{"x", "1"}});
        ASSERT_TRUE(settle()) << body;
        EXPECT_EQ(page->error, "Bank nicht ladbar (HTTP 502)") << body;
        EXPECT_TRUE(page->loaded) << body;
        EXPECT_EQ(arrayAt(page->snapshot, "gold_packs").size(), kReplyMaxArrayLength) << body;
    }
    EXPECT_TRUE(log.contains("Bank: keine JSON-Antwort (HTTP 502)"));
}

// Two replies that go wrong in different ways: a refusal in good JSON, and a page that is not
// JSON, which is logged. A request that is logged along with its fields would give the code away
// in either.
TEST_F(BankTest, GiftCodeNeverLogged) {
    load(R"({"ok":true,"gift":true})");
    page->giftCode = "SECRET-GIFT-4711";
    serve(R"({"ok":false,"message":"Ungültig."})");
    testing::internal::CaptureStderr();
    page->request({{"redeem_gift_code", "1"}, {"gift_code", page->giftCode}});
    ASSERT_TRUE(settle());
    serve("<html>", 500);
    page->request({{"redeem_gift_code", "1"}, {"gift_code", page->giftCode}});
    ASSERT_TRUE(settle());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("SECRET-GIFT-4711"), std::string::npos) << log;
    // Shows that the code did go out, so its absence from the log is not due to a request that was
    // never made.
    EXPECT_EQ(last().field("gift_code"), "SECRET-GIFT-4711");
}

TEST_F(BankTest, BuyButtonsNeedTheWaiver) {
    // Pack 3 has no can_buy and counts as buyable, pack 4 says false. The silver pack repeats id
    // 3, so the button ids need the checkout's name and the group number to stay apart.
    load(R"({"ok":true,"gold_enabled":true,"gold_packs":[{"id":3,"amount":500,"eur":4.5},{"id":4,"amount":900,"can_buy":false}],
             "silver_packs":[{"id":3,"amount":100000}]})");
    page->selectedCategory = "gold";
    web.on("POST", "game/stripe_checkout.php", {200, R"({"success":true,"checkout_url":"https://localhost/vrl-kasse/s1"})"});
    // The first card's button, and the waiver box below the gold group.
    const float buy = findItem("##buy3stripe_checkout.php#0", 60);
    const float box = findItem("##consent-stripe_checkout.php#0", 18);
    ASSERT_GT(buy, 0);
    ASSERT_GT(box, buy);
    const size_t before = web.requests().size();
    clickAt(ImVec2(60, buy + 4));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.requests().size(), before) << "unchecked waiver";
    // From here on the box is ticked, so when the second card sends nothing it is its own can_buy
    // that holds it back.
    clickAt(ImVec2(18, box + 4));
    EXPECT_TRUE(page->consent);
    // The left margin 10, a card of (760 - 16) / 3 = 248, the gap of 8 and 40 into the next card:
    // x = 306.
    const float secondCard = 10 + std::min((760.0f - 16) / 3, 280.0f) + 8 + 40;
    clickAt(ImVec2(secondCard, buy + 4));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.requests().size(), before) << "a pack that cannot be bought";
    clickAt(ImVec2(60, buy + 4));
    ASSERT_TRUE(settle());
    ASSERT_EQ(web.requests().size(), before + 1);
    EXPECT_EQ(last().path, "game/stripe_checkout.php");
    EXPECT_EQ(last().field("pack_id"), "3");
    EXPECT_EQ(opened.size(), 1u);
    // The recorder reported a started browser, so the tick is used up and the next purchase needs
    // a new one.
    EXPECT_FALSE(page->consent);
    // The silver pack with the same id has its own button.
    EXPECT_GT(findItem("##buy3stripe_silver_checkout.php#1", 60), box);
}

} // namespace
