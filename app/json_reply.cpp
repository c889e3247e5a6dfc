/*
 * Sends requests and turns their responses into a JsonReply, with every path ending in parseReply.
 * The async functions run fetch and parse together in one task, reads through tasks::run and posts
 * through Http::runWrite. Their lambdas capture by value, because the caller's strings may be gone
 * when the task runs.
 */
#include "app/json_reply.h"

#include "app/json_texts.h"

#include "app/log.h"
#include "app/tasks.h"

std::atomic<ReplyParseWatch> replyParseWatch{nullptr};

JsonReply parseReply(HttpResponse response, const std::string& source, size_t maxArray) {
    // Loaded once into a local, so a watch cleared by another thread between test and call cannot
    // leave a null pointer to call.
    if (const ReplyParseWatch watch = replyParseWatch.load()) watch(source);
    JsonReply reply;
    reply.json = jsonParse(response.body, false, nullptr, &reply.whole);
    // A document left whole (a level) keeps its long texts too: its walk masks are written as text.
    if (maxArray > 0) {
        // Arrays go first, so texts in dropped elements are not cut for nothing. whole gets the
        // same caps, or restoring from it could bring back a text over the limit.
        jsonCapArrays(reply.json, maxArray, source);
        jsonCapTexts(reply.json, kReplyTextMaxBytes, source);
        if (!reply.whole.is_discarded()) {
            jsonCapArrays(reply.whole, maxArray, source);
            jsonCapTexts(reply.whole, kReplyTextMaxBytes, source);
        }
    }
    // Moved last, since the parse above still reads response.body.
    reply.http = std::move(response);
    return reply;
}

JsonReply getReply(const std::string& url, size_t maxArray) {
    return parseReply(Http::get(url), redactSecrets(url), maxArray);
}

JsonReply postJsonReply(const std::string& url, const std::string& body, size_t maxArray) {
    return parseReply(Http::request(url, &body, 2, true, 30), redactSecrets(url), maxArray);
}

JsonReply postFormReply(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                        size_t maxArray) {
    return parseReply(Http::postForm(url, fields), redactSecrets(url), maxArray);
}

std::future<JsonReply> getParsedAsync(const std::string& url, size_t maxArray) {
    return tasks::run([url, maxArray] { return getReply(url, maxArray); });
}

std::future<JsonReply> getLevelParsedAsync(const std::string& url) {
    // The 0 makes parseReply skip both caps.
    return tasks::run([url] { return parseReply(Http::get(url, Http::kLevelMaxBytes), redactSecrets(url), 0); });
}

std::future<JsonReply> postJsonParsedAsync(const std::string& url, const std::string& body, size_t maxArray) {
    return Http::runWrite([url, body, maxArray] { return postJsonReply(url, body, maxArray); });
}

std::future<JsonReply> postFormParsedAsync(const std::string& url,
                                           const std::vector<std::pair<std::string, std::string>>& fields,
                                           size_t maxArray) {
    return Http::runWrite([url, fields, maxArray] { return postFormReply(url, fields, maxArray); });
}
