#pragma once
// Requests whose reply body is parsed on the worker that fetched it, so a large or hostile reply
// never costs the frame that picks it up. Futures here never block when dropped.
#include "app/http.h"
#include "app/json_read.h"
#include "app/tasks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

struct JsonReply {
    HttpResponse http;
    // The body through jsonParse: discarded when it is not JSON or nests too deep.
    Json json = Json(Json::value_t::discarded);
    // The body as it came where marks piled on one letter were cut from json's strings (under the
    // same caps otherwise); discarded when nothing was cut. See restoreWholeTexts.
    Json whole = Json(Json::value_t::discarded);
};

// Longest array a parsed reply keeps where the lists are the server's own few (offers, cards, a
// page of a ranking): those list a few hundred entries at most, and a wide hostile one must not
// cost the frames that walk it.
constexpr size_t kReplyMaxArrayLength = 5000;
// For replies whose lists grow with the server (every clan, the members of several clans, the
// running auctions): their arrays are kept whole. The reply's byte limit bounds what is kept, and
// their lists draw only the rows in view.
constexpr size_t kReplyArraysWhole = SIZE_MAX;

// Parses response's body (on the calling thread) and cuts its arrays to maxArray (one log line
// naming source) and its texts to kReplyTextMaxBytes; the body itself is kept as it came.
// maxArray 0 leaves the arrays and texts whole (for documents whose reader cuts them itself).
JsonReply parseReply(HttpResponse response, const std::string& source = "Antwort",
                     size_t maxArray = kReplyMaxArrayLength);

// Told the source of every reply parseReply parses, on the thread that parses it, so a test can
// see where and how often a reply is parsed; none by default.
using ReplyParseWatch = void (*)(const std::string& source);
extern std::atomic<ReplyParseWatch> replyParseWatch;

// Http::get, Http::request with a JSON body and Http::postForm, each with its body parsed: what
// the requests below run on their worker.
JsonReply getReply(const std::string& url, size_t maxArray);
JsonReply postJsonReply(const std::string& url, const std::string& body, size_t maxArray);
JsonReply postFormReply(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                        size_t maxArray);

// Http::getAsync, Http::postJsonAsync and Http::postFormAsync with the body parsed on the worker.
std::future<JsonReply> getParsedAsync(const std::string& url, size_t maxArray = kReplyMaxArrayLength);
// A level document: its own body limit, and its lists left to the level reader's limits.
std::future<JsonReply> getLevelParsedAsync(const std::string& url);
std::future<JsonReply> postJsonParsedAsync(const std::string& url, const std::string& body,
                                           size_t maxArray = kReplyMaxArrayLength);
std::future<JsonReply> postFormParsedAsync(const std::string& url,
                                           const std::vector<std::pair<std::string, std::string>>& fields,
                                           size_t maxArray = kReplyMaxArrayLength);

// A parsed reply with what its page derives from it (lookups over its long lists, what a frame
// would otherwise walk them for), both made on the worker that fetched it: taking a reply of
// millions of entries then costs the frame that picks it up nothing.
template <class Derived>
struct DerivedReply {
    JsonReply fetched;
    Derived derived;
};

template <class Derived>
using Derive = std::function<Derived(const Json&)>;

template <class Derived>
DerivedReply<Derived> withDerived(JsonReply fetched, const Derive<Derived>& derive) {
    Derived derived = derive ? derive(fetched.json) : Derived{};
    return {std::move(fetched), std::move(derived)};
}

// The three requests with derive run on the parsed body (discarded when it is not JSON); an empty
// derive leaves the derived part as it is constructed.
template <class Derived>
std::future<DerivedReply<Derived>> getDerivedAsync(const std::string& url, size_t maxArray, Derive<Derived> derive) {
    return tasks::run([url, maxArray, derive = std::move(derive)] { return withDerived(getReply(url, maxArray), derive); });
}

template <class Derived>
std::future<DerivedReply<Derived>> postJsonDerivedAsync(const std::string& url, const std::string& body,
                                                        size_t maxArray, Derive<Derived> derive) {
    return Http::runWrite([url, body, maxArray, derive = std::move(derive)] {
        return withDerived(postJsonReply(url, body, maxArray), derive);
    });
}

template <class Derived>
std::future<DerivedReply<Derived>> postFormDerivedAsync(const std::string& url,
                                                        const std::vector<std::pair<std::string, std::string>>& fields,
                                                        size_t maxArray, Derive<Derived> derive) {
    return Http::runWrite([url, fields, maxArray, derive = std::move(derive)] {
        return withDerived(postFormReply(url, fields, maxArray), derive);
    });
}
