#include "app/json_reply.h"

#include "app/tasks.h"

JsonReply parseReply(HttpResponse response) {
    JsonReply reply;
    reply.json = jsonParse(response.body);
    reply.http = std::move(response);
    return reply;
}

std::future<JsonReply> getParsedAsync(const std::string& url) {
    return tasks::run([url] { return parseReply(Http::get(url)); });
}

std::future<JsonReply> postJsonParsedAsync(const std::string& url, const std::string& body) {
    return tasks::run([url, body] { return parseReply(Http::request(url, &body, 2, true, 30)); });
}

std::future<JsonReply> postFormParsedAsync(const std::string& url,
                                           const std::vector<std::pair<std::string, std::string>>& fields) {
    return tasks::run([url, fields] { return parseReply(Http::postForm(url, fields)); });
}
