#include "app/json_reply.h"

#include "app/log.h"
#include "app/tasks.h"

JsonReply parseReply(HttpResponse response, const std::string& source) {
    JsonReply reply;
    reply.json = jsonParse(response.body);
    jsonCapArrays(reply.json, kReplyMaxArrayLength, source);
    reply.http = std::move(response);
    return reply;
}

std::future<JsonReply> getParsedAsync(const std::string& url) {
    return tasks::run([url] { return parseReply(Http::get(url), redactSecrets(url)); });
}

std::future<JsonReply> postJsonParsedAsync(const std::string& url, const std::string& body) {
    return tasks::run([url, body] { return parseReply(Http::request(url, &body, 2, true, 30), redactSecrets(url)); });
}

std::future<JsonReply> postFormParsedAsync(const std::string& url,
                                           const std::vector<std::pair<std::string, std::string>>& fields) {
    return tasks::run([url, fields] { return parseReply(Http::postForm(url, fields), redactSecrets(url)); });
}
