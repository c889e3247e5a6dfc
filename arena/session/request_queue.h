#pragma once
// The arena's one queue of calls to the web back end: each call is sent once, polled without
// waiting, and its reply callback runs on the main thread in queue order. Retries live in callers.
#include "app/http.h"
#include "app/json_read.h"
#include "app/json_reply.h"

#include <deque>
#include <functional>
#include <future>
#include <string>

// Receives the reply body as an object (an empty one when the body was not a JSON object or the
// call never reached the server) and the raw response.
using ReplyCallback = std::function<void(const Json&, const HttpResponse&)>;

struct PendingRequest {
    // Parsed and cut on the worker that fetched it, as every reply is.
    std::future<JsonReply> response;
    ReplyCallback onReply;
    double notBefore = 0; // window clock
    std::string url;
    std::string body; // compact JSON; empty = GET
    bool started = false;
};

using RequestQueue = std::deque<PendingRequest>;

// Appends a call to base + path; a null body makes a GET, anything else a POST of its JSON text.
void enqueueRequest(RequestQueue& queue, const std::string& base, const std::string& path, const Json& body,
                    ReplyCallback callback, double now, double delaySeconds);

// One pass: starts due calls, collects finished ones (logging failures), then runs their callbacks
// in queue order. A reply {"maintenance": true} skips its own callback and calls onMaintenance.
void pumpRequestQueue(RequestQueue& queue, double now, const std::function<void()>& onMaintenance);

// The parsed reply as the callbacks see it: an object, or an empty object.
Json replyObject(Json parsed);

// The failure line of a call: secrets redacted, control characters made visible, cut to size.
std::string requestFailureLine(const std::string& url, long status, const std::string& requestBody,
                               const std::string& responseBody);
