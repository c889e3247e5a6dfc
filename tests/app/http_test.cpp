/*
 * Runs the Http client and its JSON-parsing wrappers over real sockets against a FakeWeb server
 * inside the test process. A test registers canned replies, sends a request to the server's base
 * address, then checks both ends: the status, body and error the caller gets, and the request the
 * server recorded. A failed transfer fills the error text, while an HTTP status such as 404 leaves
 * it empty. The body cap, the session cookie and the abort flag belong to the whole process, so a
 * test that changes the cap or the flag has to put it back. TLS is checked against a separate
 * httplib server with a certificate made on the spot.
 */
#include "app/http.h"

#include "app/json_reply.h"

#include "tests/fakes/fake_web.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;
using fakes::FakeWeb;
using fakes::Reply;
using Clock = std::chrono::steady_clock;

namespace {

using testsupport::LogCapture;
using testsupport::occurrences;

// Uses the steady clock, so a change of the system time during a test cannot distort the durations
// compared here.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// gtest builds a new fixture object for each test, so each one gets its own server on its own
// port, with its own routes and recorded requests. Settings made through Http's static functions
// outlive the fixture.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an
        // empty base address.
        ASSERT_TRUE(web.start());
        // The address ends in a slash: tests append a bare route name, as in base + "hello".
        base = web.baseUrl();
    }
    // The cap would otherwise stay at the 1000 bytes that BodyLargerThanTheCapIsRefused sets, and
    // later tests with larger replies would fail. The product is 268435456 bytes.
    void TearDown() override { Http::setMaxBodyBytes(size_t(256) * 1024 * 1024); }

    // A port nothing listens on: a fake's port right after it stopped.
    static int closedPort() {
        FakeWeb temp;
        EXPECT_TRUE(temp.start());
        int port = temp.port();
        // Stopping closes the listener, so a connection to this port is refused at once and the
        // caller need not sit out a timeout.
        temp.stop();
        return port;
    }

    FakeWeb web;
    std::string base;
};

TEST_F(HttpTest, GetReturnsStatusAndBodyAndSendsClientHeaders) {
    web.on("GET", "hello", Reply{200, R"({"ok":true})"});
    HttpResponse r = Http::get(base + "hello");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_TRUE(r.error.empty());
    EXPECT_TRUE(r.ok());

    // The result is empty when no such request arrived, hence the fatal check before it is
    // dereferenced.
    auto req = web.last("hello");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "GET");
    EXPECT_EQ(req->header("Accept"), "application/json");
    EXPECT_EQ(req->header("X-Vrl-Client"), "cpp-ostrel");
    EXPECT_EQ(req->header("User-Agent"), "VorlaneOstrelClient/0.1");
    // Only the presence of the header is checked, because the encodings libcurl offers depend on
    // the decoders it was built with.
    EXPECT_FALSE(req->header("Accept-Encoding").empty());
}

TEST_F(HttpTest, CompressedReplyIsDecoded) {
    std::string big = "[" + std::string(100000, '1') + "]";
    web.on("GET", "big.json", Reply{200, big});
    HttpResponse r = Http::get(base + "big.json");
    EXPECT_TRUE(r.ok()) << r.error;
    // The comparison covers all 100002 bytes, so a body handed on still compressed, or cut short,
    // would fail here.
    EXPECT_EQ(r.body, big);
}

TEST_F(HttpTest, NotFoundWithHtmlIsNoTransportError) {
    LogCapture log;
    HttpResponse r = Http::get(base + "missing.php");
    EXPECT_EQ(r.status, 404);
    EXPECT_NE(r.body.find("<html>"), std::string::npos);
    EXPECT_TRUE(r.error.empty());
    EXPECT_FALSE(r.ok());
    // Warnings about failed transfers have the form "WARN  HTTP url -> error". A 404 is a complete
    // reply, so no such line may appear.
    EXPECT_EQ(log.text().find("HTTP "), std::string::npos);
}

TEST_F(HttpTest, UnreachableHostGivesStatusZeroErrorAndOneWarning) {
    LogCapture log;
    std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    HttpResponse r = Http::get(url);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.empty());
    // The whole line is matched: level, address and the same text the caller finds in r.error. A
    // count of exactly one also catches a failure that is logged twice.
    EXPECT_EQ(occurrences(log.text(), "WARN  HTTP " + url + " -> " + r.error), 1u) << log.text();
}

TEST_F(HttpTest, WarningDoesNotCarrySecretsOfTheUrl) {
    LogCapture log;
    std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/a.php?token=S3CR3T&x=1";
    HttpResponse r = Http::get(url);
    EXPECT_FALSE(r.error.empty());
    std::string text = log.text();
    EXPECT_EQ(text.find("S3CR3T"), std::string::npos) << text;
    // The parameter's name stays readable and only its value is replaced, so the log still shows
    // which request failed.
    EXPECT_NE(text.find("token=***"), std::string::npos) << text;
}

TEST_F(HttpTest, RedirectFollowedOnGetButNotOnFormPost) {
    // A Reply that sets only redirectTo answers with status 302; RedirectToOtherSchemesIsRefused
    // checks that value.
    web.on("GET", "old", Reply{.redirectTo = "new"});
    web.on("GET", "new", Reply{200, "final"});
    HttpResponse g = Http::get(base + "old");
    EXPECT_EQ(g.status, 200);
    EXPECT_EQ(g.body, "final");

    web.on("POST", "login.php", Reply{.status = 302, .body = "", .redirectTo = "home"});
    HttpResponse p = Http::postForm(base + "login.php", {{"user", "a"}});
    EXPECT_EQ(p.status, 302);
    EXPECT_TRUE(p.error.empty());
    // The server records requests for unknown routes too, so a followed redirect would show up
    // here although "home" has no reply registered.
    EXPECT_EQ(web.count("home"), 0u);
}

// A JSON post follows a redirect to wherever it leads, as libcurl does with a POST: after 301, 302
// and 303 the next server is asked with a GET and no body, after 307 and 308 it gets the same POST.
TEST_F(HttpTest, JsonPostFollowsARedirectToAnotherServerAsLibcurlDoes) {
    FakeWeb other;
    ASSERT_TRUE(other.start());
    // The two replies differ by method, so the body that comes back already tells whether the
    // second server was asked with POST or GET.
    other.on("POST", "api/ping", Reply{200, R"({"via":"post"})"});
    other.on("GET", "api/ping", Reply{200, R"({"via":"get"})"});
    const std::string body = R"({"action":"ping","token":"T0K3N"})";
    using Send = std::function<HttpResponse()>;
    // The asynchronous variants are waited for inside their lambda, so all three entries yield a
    // finished HttpResponse and the loop below can treat them alike. The lambdas hold references
    // to body and the fixture, both of which outlive the loop.
    const std::pair<const char*, Send> sends[] = {
        {"postJson", [&] { return Http::postJson(base + "away", body, 5); }},
        {"postJsonAsync", [&] { return Http::postJsonAsync(base + "away", body).get(); }},
        {"postJsonParsedAsync", [&] { return postJsonParsedAsync(base + "away", body).get().http; }},
    };
    struct Case {
        int status;
        // True when the second server must get the original POST with its body, false when it must
        // get a GET without one.
        bool posted;
    };
    for (Case c : {Case{301, false}, Case{302, false}, Case{303, false}, Case{307, true}, Case{308, true}}) {
        web.on("POST", "away", Reply{.status = c.status, .redirectTo = other.baseUrl() + "api/ping"});
        for (const auto& [name, send] : sends) {
            SCOPED_TRACE(std::to_string(c.status) + " " + name);
            // Without this, last() could return the request of the previous sender and hide that
            // the current one never arrived.
            other.clearRequests();
            LogCapture log;
            HttpResponse r = send();
            EXPECT_TRUE(r.ok()) << r.error;
            EXPECT_EQ(r.body, c.posted ? R"({"via":"post"})" : R"({"via":"get"})");
            auto req = other.last("api/ping");
            ASSERT_TRUE(req);
            EXPECT_EQ(req->method, c.posted ? "POST" : "GET");
            EXPECT_EQ(req->body, c.posted ? body : "");
            if (c.posted) {
                EXPECT_EQ(req->header("Content-Type"), "application/json");
            }
            // Following to another server is normal for these functions and is not logged as a
            // warning, unlike the refusal in postJsonWithinServer.
            EXPECT_EQ(log.text().find("WARN"), std::string::npos) << log.text();
        }
    }
}

// A post that carries a password follows redirects only within its own scheme, host and port: one
// that leads elsewhere comes back as it is, with a warning, and the other server hears nothing.
TEST_F(HttpTest, PasswordPostFollowsNoRedirectToAnotherServer) {
    FakeWeb other;
    ASSERT_TRUE(other.start());
    // The other server would answer a followed redirect with success, so a leak shows up as a
    // wrong status and a recorded request and not merely as a failed connection.
    other.on("POST", "steal", Reply{200, R"({"ok":true})"});
    const std::string body = R"({"username":"u","password":"PA55W0RD"})";
    const std::string elsewhere[] = {
        other.baseUrl() + "steal",                                           // another port
        "http://localhost:" + std::to_string(web.port()) + "/steal",         // another host name
        "https://127.0.0.1:" + std::to_string(web.port()) + "/steal",        // another scheme
    };
    // The localhost and https targets lead back to this server's own port, so it needs the route
    // as well, and its count is checked at the end. Following the https target would start TLS
    // against a plain HTTP port, which would show as an error.
    web.on("POST", "steal", Reply{200, R"({"ok":true})"});
    for (const std::string& target : elsewhere) {
        for (int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(std::to_string(status) + " " + target);
            web.on("POST", "away", Reply{.status = status, .redirectTo = target});
            LogCapture log;
            HttpResponse r = Http::postJsonWithinServer(base + "away", body, 5);
            // The redirect itself is the result: its status is passed on and the error stays
            // empty, so a caller has to look at the status or ok() to see that the post did not
            // get through.
            EXPECT_EQ(r.status, status);
            EXPECT_TRUE(r.error.empty()) << r.error;
            // The German text means "not followed (other server)".
            EXPECT_TRUE(log.contains("nicht gefolgt (anderer Server)")) << log.text();
            EXPECT_FALSE(log.contains("PA55W0RD"));
        }
    }
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(web.count("steal"), 0u);
}

// Within the server both kinds of JSON post follow up to five redirects, a 303 as a GET.
TEST_F(HttpTest, PostRedirectWithinTheServerIsFollowed) {
    // The chain uses three forms of target: an absolute path here, a full address in the next hop
    // and a bare name for "seeother". All must resolve to this server and count as the same
    // scheme, host and port.
    web.on("POST", "moved", Reply{.status = 307, .redirectTo = "/api/moved2"});
    web.on("POST", "api/moved2", Reply{.status = 308, .redirectTo = base + "api/final"});
    web.on("POST", "api/final", Reply{200, "posted"});
    web.on("POST", "seeother", Reply{.status = 303, .redirectTo = "result"});
    web.on("GET", "result", Reply{200, "got"});
    // p0 to p5 each point to the next number, so reaching p6 from p0 takes six hops.
    for (int i = 0; i < 6; ++i) web.on("POST", "p" + std::to_string(i), Reply{.status = 307, .redirectTo = "p" + std::to_string(i + 1)});
    web.on("POST", "p6", Reply{200, "six"});
    const std::string body = R"({"action":"ping","token":"t"})";
    using Post = HttpResponse (*)(const std::string&, const std::string&, int);
    // Both functions have the same signature, so a function pointer runs the same checks on each.
    // They may differ only in the headers of the GET after a 303, which is why those are checked
    // for one of them alone.
    for (Post post : {&Http::postJson, &Http::postJsonWithinServer}) {
        // The second pass uses the same server; without clearing, last() could find what the first
        // function sent.
        web.clearRequests();
        HttpResponse r = post(base + "moved", body, 5);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "posted");
        ASSERT_TRUE(web.last("api/final"));
        EXPECT_EQ(web.last("api/final")->body, body);
        EXPECT_EQ(web.last("api/final")->header("Content-Type"), "application/json");

        r = post(base + "seeother", body, 5);
        EXPECT_EQ(r.body, "got");
        ASSERT_TRUE(web.last("result"));
        EXPECT_EQ(web.last("result")->method, "GET");
        EXPECT_TRUE(web.last("result")->body.empty());
        // libcurl keeps the request's own headers on the GET; the password post's own hops drop
        // the content type with the body.
        if (post == &Http::postJsonWithinServer) {
            EXPECT_TRUE(web.last("result")->header("Content-Type").empty());
        }

        // At most five hops, as for a GET.
        web.on("POST", "p5", Reply{200, "five"});
        // p0 to p5 is exactly five hops, the largest number allowed, so the reply of p5 must
        // arrive.
        EXPECT_EQ(post(base + "p0", body, 5).body, "five");
        // With p5 redirecting again, p0 needs a sixth hop to reach p6. The client must report an
        // error and leave p6 unasked.
        web.on("POST", "p5", Reply{.status = 307, .redirectTo = "p6"});
        r = post(base + "p0", body, 5);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ(web.count("p6"), 0u);
    }
}

TEST_F(HttpTest, RedirectToOtherSchemesIsRefused) {
    for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/x"}) {
        web.on("GET", "jump", Reply{.redirectTo = target});
        HttpResponse r = Http::get(base + "jump");
        // Refused before any connection (an ftp server would otherwise at least be tried).
        EXPECT_EQ(r.error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)) << target;
        // The status of the last reply is kept beside the error, so an error does not imply status
        // 0. Zero appears when no reply came at all, as in
        // UnreachableHostGivesStatusZeroErrorAndOneWarning.
        EXPECT_EQ(r.status, 302) << target;
        // "root:" is what a passwd file would contain, so its absence shows that the file address
        // was not read.
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << target;
    }
}

TEST_F(HttpTest, AtMostFiveRedirects) {
    // r0 -> ... -> r5: five redirects; s0 -> ... -> s6: six.
    for (int i = 0; i < 5; ++i) web.on("GET", "r" + std::to_string(i), Reply{.redirectTo = "r" + std::to_string(i + 1)});
    web.on("GET", "r5", Reply{200, "five"});
    for (int i = 0; i < 6; ++i) web.on("GET", "s" + std::to_string(i), Reply{.redirectTo = "s" + std::to_string(i + 1)});
    web.on("GET", "s6", Reply{200, "six"});

    HttpResponse five = Http::get(base + "r0");
    EXPECT_TRUE(five.ok()) << five.error;
    EXPECT_EQ(five.body, "five");

    HttpResponse six = Http::get(base + "s0");
    // Too many redirects is reported as an error and not as an ordinary 302 reply. The client gets
    // as far as s5, whose redirect would be the sixth.
    EXPECT_FALSE(six.error.empty());
    EXPECT_EQ(web.count("s6"), 0u);
}

TEST_F(HttpTest, BodyLargerThanTheCapIsRefused) {
    Http::setMaxBodyBytes(1000);
    EXPECT_EQ(Http::maxBodyBytes(), 1000u);
    struct Case {
        const char* name;
        Reply reply;
        bool refused;
    };
    // The limit is inclusive: 1000 bytes pass. A reply with a known length could be refused from
    // its header, but a chunked one announces no size, so its bytes must be counted as they
    // arrive. For the compressed case the count has to be of decoded bytes: 200000 here, far more
    // than were transferred.
    std::vector<Case> cases = {
        {"exact", Reply{200, std::string(1000, 'x'), "application/octet-stream"}, false},
        {"length", Reply{200, std::string(5000, 'x'), "application/octet-stream"}, true},
        {"chunked", Reply{.body = std::string(50000, 'x'), .contentType = "application/octet-stream", .chunked = true},
         true},
        // Small on the wire, large once decoded.
        {"gzip", Reply{200, std::string(200000, 'a'), "text/plain"}, true},
    };
    for (auto& c : cases) {
        web.on("GET", c.name, c.reply);
        LogCapture log;
        HttpResponse r = Http::get(base + c.name);
        if (c.refused) {
            // The German text means "reply too large". What had already arrived is dropped, yet
            // the status stays 200, so callers must test the error or ok() and not the status
            // alone.
            EXPECT_EQ(r.error, "Antwort zu gross") << c.name;
            EXPECT_TRUE(r.body.empty()) << c.name;
            EXPECT_EQ(r.status, 200) << c.name;
            EXPECT_NE(log.text().find("Antwort zu gross"), std::string::npos) << c.name;
        } else {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error;
            EXPECT_EQ(r.body, c.reply.body) << c.name;
        }
    }
}

TEST(HttpUrlEncode, Table) {
    struct Case {
        std::string in, out;
    };
    // Letters, digits and - . _ ~ stay as they are; each other byte becomes % and two uppercase
    // hex digits, so a two-byte UTF-8 character gives two groups and a space gives %20, not a
    // plus. The string with the zero byte needs its explicit length of 2, since a plain literal
    // would end at the zero. The byte FF checks that a negative char is not widened into more than
    // two digits.
    const Case cases[] = {
        {"a b&c~", "a%20b%26c~"},
        {"\xC3\xA4", "%C3%A4"},
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a+b=c/d?e", "a%2Bb%3Dc%2Fd%3Fe"},
        {std::string("\0\x7f", 2), "%00%7F"},
        {"\xff", "%FF"},
    };
    for (auto& c : cases) EXPECT_EQ(Http::urlEncode(c.in), c.out) << c.in;
}

TEST_F(HttpTest, FormBodyTable) {
    web.on("POST", "form.php", Reply{200, "{}"});
    struct Case {
        // A vector of pairs keeps the order of the fields, and the expected bodies depend on it.
        std::vector<std::pair<std::string, std::string>> fields;
        std::string body;
    };
    // Names and values are both encoded, so only the separators stay bare: "p w" with a value
    // ending in = becomes p%20w=%C3%A4%3D. An empty value keeps its equals sign, and an empty list
    // still sends a POST with the form content type and no body.
    const Case cases[] = {
        {{{"name", "a b"}, {"note", "x&y"}}, "name=a%20b&note=x%26y"},
        {{}, ""},
        {{{"k", ""}}, "k="},
        {{{"p w", "\xC3\xA4="}}, "p%20w=%C3%A4%3D"},
    };
    for (auto& c : cases) {
        HttpResponse r = Http::postForm(base + "form.php", c.fields);
        EXPECT_TRUE(r.ok()) << r.error;
        auto req = web.last("form.php");
        ASSERT_TRUE(req);
        EXPECT_EQ(req->method, "POST");
        EXPECT_EQ(req->body, c.body);
        EXPECT_EQ(req->header("Content-Type"), "application/x-www-form-urlencoded");
    }
}

TEST_F(HttpTest, SessionCookieIsSharedAcrossThreads) {
    // This holds only while no test that ran earlier in the process has received a PHPSESSID
    // cookie.
    EXPECT_EQ(Http::sessionCookie(), ""); // nothing set yet in this process
    web.on("GET", "login", Reply{.body = "{}", .headers = {{"Set-Cookie", "PHPSESSID=abc123; path=/"}}});
    web.on("GET", "whoami", Reply{200, "{}"});
    web.on("POST", "relogin", Reply{.body = "{}", .headers = {{"Set-Cookie", "PHPSESSID=def456; path=/"}}});

    ASSERT_TRUE(Http::get(base + "login").ok());
    // Only the value is returned, without the cookie's name or its path attribute.
    EXPECT_EQ(Http::sessionCookie(), "abc123");

    // A new thread has made no transfers of its own, so it can send the cookie only if the cookie
    // store is shared between threads.
    std::thread other([&] { Http::get(base + "whoami"); });
    other.join();
    auto req = web.last("whoami");
    ASSERT_TRUE(req);
    EXPECT_NE(req->header("Cookie").find("PHPSESSID=abc123"), std::string::npos);

    // Now the cookie arrives on the thread that runs the asynchronous task. The new value must
    // replace the old one and be visible here as well as in the next asynchronous request.
    HttpResponse r = Http::postFormAsync(base + "relogin", {}).get();
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(Http::sessionCookie(), "def456");
    Http::getAsync(base + "whoami").get();
    EXPECT_NE(web.last("whoami")->header("Cookie").find("PHPSESSID=def456"), std::string::npos);
}

TEST_F(HttpTest, PostJsonSendsJsonAndHonoursItsTimeout) {
    web.on("POST", "slow", Reply{.body = "{}", .delayMs = 3000});
    auto start = Clock::now();
    HttpResponse r = Http::postJson(base + "slow", R"({"a":1})", 1);
    double took = secondsSince(start);
    EXPECT_FALSE(r.error.empty());
    // The limit is 1 s and the server answers after 3 s. The lower bound shows that the client
    // really waited, the upper one that it gave up before the reply could come.
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 2.5);
    // The server records a request before it starts the delay, so the request can be inspected
    // although the client timed out.
    auto req = web.last("slow");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->body, R"({"a":1})");
    EXPECT_EQ(req->header("Content-Type"), "application/json");

    // Zero or less means the default 30 s, not "give up at once".
    web.on("POST", "slowish", Reply{.body = R"({"ok":true})", .delayMs = 1200});
    // The reply takes 1.2 s, so neither giving up at once nor a limit raised to one second would
    // pass.
    for (int t : {0, -5}) {
        HttpResponse ok = Http::postJson(base + "slowish", "{}", t);
        EXPECT_TRUE(ok.ok()) << t << ": " << ok.error;
        EXPECT_EQ(ok.body, R"({"ok":true})");
    }
}

TEST_F(HttpTest, AsyncVariantsDeliver) {
    web.on("GET", "a", Reply{200, "A"});
    web.on("POST", "j", Reply{200, "J"});
    // Both requests are started before either result is awaited, so two can be under way together.
    auto g = Http::getAsync(base + "a");
    auto j = Http::postJsonAsync(base + "j", R"({"x":2})");
    EXPECT_EQ(g.get().body, "A");
    EXPECT_EQ(j.get().body, "J");
    EXPECT_EQ(web.last("j")->body, R"({"x":2})");
}

TEST_F(HttpTest, ParsedVariantsDeliverTheBodyParsed) {
    web.on("GET", "ok", Reply{200, R"({"ok":true,"n":[1,2]})"});
    // 1 << 20 is 1048576 opening brackets with no closing one: invalid JSON that also puts extreme
    // nesting depth in front of the parser.
    web.on("GET", "deep", Reply{200, std::string(1 << 20, '[')});
    web.on("POST", "form", Reply{200, "<html>no json</html>"});
    web.on("POST", "json", Reply{403, R"({"blocked":true})"});
    auto ok = getParsedAsync(base + "ok");
    auto deep = getParsedAsync(base + "deep");
    auto form = postFormParsedAsync(base + "form", {{"a", "1"}});
    auto json = postJsonParsedAsync(base + "json", R"({"x":2})");

    JsonReply r = ok.get();
    EXPECT_TRUE(r.http.ok());
    EXPECT_EQ(jsonArray(r.json, "n").size(), 2u);
    r = deep.get();
    EXPECT_TRUE(r.http.ok());
    // Text that cannot be parsed is not a transfer error: http.ok() stays true, the raw body is
    // kept and only the JSON is marked as discarded. Callers therefore have to check both parts.
    EXPECT_TRUE(r.json.is_discarded());
    EXPECT_EQ(r.http.body.size(), size_t(1) << 20);
    r = form.get();
    EXPECT_TRUE(r.json.is_discarded());
    EXPECT_EQ(web.last("form")->body, "a=1");
    r = json.get();
    // Parsing does not depend on the status, so the body of a 403 can still tell the caller that
    // access is blocked.
    EXPECT_EQ(r.http.status, 403);
    EXPECT_TRUE(jsonBooleanOr(r.json, "blocked"));
    EXPECT_EQ(web.last("json")->header("Content-Type"), "application/json");
}

TEST_F(HttpTest, DroppedFutureDoesNotBlockItsOwner) {
    web.on("GET", "delayed", Reply{.body = "{}", .delayMs = 2000});
    auto start = Clock::now();
    {
        // A future from std::async would wait in its destructor until the task ends. The one
        // returned here must not, or leaving this block would take as long as the reply.
        auto f = Http::getAsync(base + "delayed");
        // Let the request reach the server, so the task is really in flight when dropped.
        for (const auto waitEnd = testsupport::waitDeadline(); (web.count("delayed") == 0) && testsupport::beforeDeadline(waitEnd);)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(web.count("delayed"), 1u);
    }
    // The bound lies below the server's 2 s delay, so it can be met only if the block was left
    // before the reply came.
    EXPECT_LT(secondsSince(start), 1.5);
}

TEST_F(HttpTest, AbortAllEndsRunningAndNewTransfers) {
    web.on("GET", "hang", Reply{.body = "{}", .delayMs = 20000});
    // Both variables are written by the thread and read only after join(), so they need no lock.
    HttpResponse running;
    double took = 0;
    std::thread t([&] {
        auto start = Clock::now();
        running = Http::get(base + "hang");
        took = secondsSince(start);
    });
    // The abort has to hit a transfer that has reached the server; set any earlier, it would only
    // test the refusal of new requests, which follows below.
    for (const auto waitEnd = testsupport::waitDeadline(); (web.count("hang") == 0) && testsupport::beforeDeadline(waitEnd);) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Http::abortAll(true);
    t.join();
    EXPECT_FALSE(running.error.empty());
    EXPECT_LT(took, 5.0);

    // The aborted request is already recorded; clearing it lets the later count of zero speak for
    // the new request alone.
    web.clearRequests();
    auto start = Clock::now();
    HttpResponse fresh = Http::get(base + "hang");
    EXPECT_FALSE(fresh.error.empty());
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(web.count("hang"), 0u);

    // The abort stays in force until it is taken back, and it would make reads in later tests of
    // the same process fail.
    Http::abortAll(false);
    web.on("GET", "fine", Reply{200, "ok"});
    EXPECT_TRUE(Http::get(base + "fine").ok());
}

// At exit, requests with a body (a purchase, a booking) are sent and run to their end, also one
// that was still waiting for a worker; reads are cut.
TEST_F(HttpTest, AtExitRequestsWithABodyFinishWhileReadsAreCut) {
    std::promise<void> release;
    // A shared_future can be copied into the handler, and waiting on it does not use it up.
    std::shared_future<void> released = release.get_future().share();
    auto exitBegun = std::make_shared<std::atomic<bool>>(false);
    // Nothing stays held when an assertion ends the test early.
    struct Open {
        std::promise<void>& p;
        std::atomic<bool>& begun;
        // Frees the workers and the held purchase however the test ends. As a local object it is
        // destroyed before the fixture's server, which could otherwise be torn down with a handler
        // still waiting, and before the promise and flag it refers to, since those were declared
        // earlier.
        ~Open() {
            begun = true;
            // On the normal path the promise has been fulfilled already, and a second set_value
            // throws. The exception must not leave a destructor, as that would end the process.
            try {
                p.set_value();
            } catch (const std::future_error&) {
            }
        }
    } openAtEnd{release, *exitBegun};
    // The handler blocks on the server's side, so the purchase stays sent but unanswered for as
    // long as the test wants.
    web.onHandler("POST", "buy", [released](const fakes::RecordedRequest&) {
        released.wait();
        return Reply{200, R"({"bought":true})"};
    });
    web.on("POST", "payout", Reply{200, R"({"paid":true})"});
    web.on("GET", "news", Reply{200, "{}"});

    auto buy = Http::postJsonAsync(base + "buy", R"({"item":7})");
    for (const auto waitEnd = testsupport::waitDeadline(); (web.count("buy") == 0) && testsupport::beforeDeadline(waitEnd);) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(web.count("buy"), 1u);
    // Every worker busy until the exit begins: the payout waits in the queue.
    for (size_t i = 0; i < 64; ++i)
        tasks::post([exitBegun] {
            while (!*exitBegun) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    // This lands behind the 64 waiting tasks, so it is not sent yet as long as the pool has no
    // more than 64 workers.
    auto payout = Http::postFormAsync(base + "payout", {{"gold", "120"}});

    // The abort comes before the flag that frees the workers, so the payout starts only while the
    // abort is already in force.
    Http::abortAll(true);
    *exitBegun = true;
    HttpResponse read = Http::get(base + "news");
    EXPECT_FALSE(read.error.empty());
    EXPECT_EQ(web.count("news"), 0u);
    EXPECT_FALSE(Http::finishWrites(std::chrono::milliseconds(0))); // the purchase is still held
    release.set_value();
    // True means that no request with a body is left: the purchase has been answered and the
    // payout has been taken from the queue, sent and answered.
    EXPECT_TRUE(Http::finishWrites(std::chrono::seconds(60)));
    // Taken back only after finishWrites, so both writes have run to their end with the abort
    // still set.
    Http::abortAll(false);

    HttpResponse bought = buy.get();
    EXPECT_TRUE(bought.ok()) << bought.error;
    EXPECT_EQ(bought.body, R"({"bought":true})");
    HttpResponse paid = payout.get();
    EXPECT_TRUE(paid.ok()) << paid.error;
    ASSERT_TRUE(web.last("payout"));
    EXPECT_EQ(web.last("payout")->body, "gold=120");
}

// A self-signed certificate for 127.0.0.1, made at test time (no key is committed).
bool makeCertificate(const fs::path& certFile, const fs::path& keyFile) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) return false;
    // The version field counts from zero, so 2 stands for X.509 version 3, which extensions
    // require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The validity starts a minute in the past, so the certificate is not rejected as not yet
    // valid, and it ends after an hour.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The client connects by address, which is matched against an IP entry among the alternative
    // names. CA:TRUE lets the certificate serve as its own issuer when it is the trusted file.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) return false;
        // X509_add_ext stores a copy, so the extension made here still has to be freed.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // The signature covers the names, dates, key and extensions, so signing must come last.
    // X509_sign returns the signature's size, or 0 on failure.
    bool ok = X509_sign(cert, key, EVP_sha256()) > 0;
    FILE* c = std::fopen(certFile.c_str(), "wb");
    FILE* k = std::fopen(keyFile.c_str(), "wb");
    // The chain stops at the first failure, so nothing is written through a null file. No cipher
    // is given, so the key is stored unencrypted and the server can load it without a password.
    ok = ok && c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

TEST(HttpTls, PeerIsVerifiedAndSslCertFileIsTrusted) {
    testsupport::TempFolder dir;
    ASSERT_TRUE(makeCertificate(dir / "cert.pem", dir / "key.pem"));
    httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    // Binding happens before the thread starts, so the port is known here and a failure is noticed
    // before anything listens.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread t([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string url = "https://127.0.0.1:" + std::to_string(port) + "/secure";

    {
        testsupport::ScopedEnv none("SSL_CERT_FILE", std::nullopt);
        HttpResponse untrusted = Http::get(url);
        EXPECT_FALSE(untrusted.error.empty()); // an unknown certificate is refused
        EXPECT_EQ(untrusted.body, "");
    }
    {
        // Only the environment differs from the block above, and the address is the same. The
        // client must therefore look at SSL_CERT_FILE again after its first request in the
        // process.
        testsupport::ScopedEnv ours("SSL_CERT_FILE", (dir / "cert.pem").string());
        HttpResponse trusted = Http::get(url);
        EXPECT_TRUE(trusted.ok()) << trusted.error;
        EXPECT_EQ(trusted.body, "{}");
    }
    // listen_after_bind returns only once the server is stopped, so joining first would wait
    // forever.
    server.stop();
    t.join();
}

TEST(HttpFakeWeb, ShellDefaultsAndQueryRoutes) {
    FakeWeb web;
    ASSERT_TRUE(web.start());
    fakes::installShellDefaults(web);
    std::string base = web.baseUrl();
    EXPECT_EQ(Http::get(base + "api/client/launcher.php?action=version").body, R"({"ok":true,"version":"0.1.89"})");
    EXPECT_EQ(Http::get(base + "api/client/launcher.php?x=1&action=version").body, R"({"ok":true,"version":"0.1.89"})");
    EXPECT_EQ(Http::get(base + "api/client/launcher.php?action=other").status, 404);
    EXPECT_EQ(Http::postJson(base + "api/client/presence.php", "{}", 5).body, R"({"ok":true,"blocked":false})");
    EXPECT_EQ(Http::get(base + "index.php?page=logout").body, "OK");
    // A path alone counts all requests to it, whatever their query: three here. A path with a
    // query counts only requests sent with that very query, so the one with x=1 in front is left
    // out although it matched the route.
    EXPECT_EQ(web.count("api/client/launcher.php"), 3u);
    EXPECT_EQ(web.count("api/client/launcher.php?action=version"), 1u);
    EXPECT_EQ(web.last("api/client/launcher.php")->param("action"), "other");

    // A later registration of the same route overrides the default.
    web.on("GET", "index.php?page=logout", Reply{500, "down", "text/plain"});
    EXPECT_EQ(Http::get(base + "index.php?page=logout").status, 500);
}

} // namespace

// Each kind of request carries the body limit that fits it: page and API replies a few MB, level
// documents more, downloads the global limit.
TEST_F(HttpTest, EachRequestKindHasItsBodyLimit) {
    const size_t over = Http::kReplyMaxBytes + 1;
    // "wide" is one byte over the limit for replies but within the one for level documents; "huge"
    // is one byte over the level limit but within the one for downloads. Each limit is thus tested
    // from both sides.
    web.on("GET", "wide", Reply{200, std::string(over, 'x'), "application/octet-stream"});
    web.on("POST", "wide", Reply{200, std::string(over, 'x'), "application/octet-stream"});
    web.on("GET", "huge", Reply{200, std::string(Http::kLevelMaxBytes + 1, 'x'), "application/octet-stream"});
    struct Case {
        const char* name;
        std::function<HttpResponse()> call;
        bool refused;
    };
    const std::string wide = base + "wide";
    const std::string huge = base + "huge";
    // Calls that name no limit get the small one for replies, so code that expects more has to
    // pass a larger limit itself. The lambdas refer to wide and huge, which must stay alive while
    // the cases run.
    const std::vector<Case> cases = {
        {"get", [&] { return Http::get(wide); }, true},
        {"getAsync", [&] { return Http::getAsync(wide).get(); }, true},
        {"postForm", [&] { return Http::postForm(wide, {{"a", "b"}}); }, true},
        {"postJson", [&] { return Http::postJson(wide, "{}", 10); }, true},
        {"postJsonAsync", [&] { return Http::postJsonAsync(wide, "{}").get(); }, true},
        {"level", [&] { return Http::getAsync(wide, Http::kLevelMaxBytes).get(); }, false},
        {"level over its limit", [&] { return Http::getAsync(huge, Http::kLevelMaxBytes).get(); }, true},
        {"download", [&] { return Http::get(huge, Http::kDownloadMaxBytes); }, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        HttpResponse r = c.call();
        if (c.refused) {
            EXPECT_EQ(r.error, "Antwort zu gross") << c.name;
            EXPECT_TRUE(r.body.empty()) << c.name;
            EXPECT_NE(log.text().find("Antwort zu gross"), std::string::npos) << c.name;
        } else {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error;
            // One bound serves both accepted sizes: "wide" has exactly this many bytes and "huge"
            // has more.
            EXPECT_GE(r.body.size(), over) << c.name;
        }
    }
}
