#pragma once
// Requests whose reply body is parsed on the worker that fetched it, so a large or hostile reply
// never costs the frame that picks it up. Futures here never block when dropped.
#include "app/http.h"
#include "app/json_read.h"

#include <future>
#include <string>
#include <utility>
#include <vector>

struct JsonReply {
    HttpResponse http;
    // The body through jsonParse: discarded when it is not JSON or nests too deep.
    Json json = Json(Json::value_t::discarded);
};

// Parses response's body (on the calling thread); the body itself is kept as it came.
JsonReply parseReply(HttpResponse response);

// Http::getAsync, Http::postJsonAsync and Http::postFormAsync with the body parsed on the worker.
std::future<JsonReply> getParsedAsync(const std::string& url);
std::future<JsonReply> postJsonParsedAsync(const std::string& url, const std::string& body);
std::future<JsonReply> postFormParsedAsync(const std::string& url,
                                           const std::vector<std::pair<std::string, std::string>>& fields);
