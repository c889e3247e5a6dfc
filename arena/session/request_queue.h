#pragma once
// The arena's one queue of calls to the web back end: each call is sent once, polled without
// waiting, and its reply callback runs on the main thread in queue order. Retries live in callers.
// A server can start calls at any rate (a credit per event it sends), so the queue holds what it
// keeps and what it has sent within bounds; the player's own calls always have room.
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

// Calls sent and not answered yet at most; the rest wait in the queue, in order, for their turn.
constexpr size_t kMaxRequestsInFlight = 16;
// Calls a server's events may have queued at most, sent or waiting, and the bytes of their
// addresses and bodies: far above what a normal arena's bookings keep at once.
constexpr size_t kMaxQueuedRequests = 512;
constexpr size_t kMaxQueuedRequestBytes = size_t(4) << 20;

// Who starts a call: the player (a click, a key, the screen's own timers) or a server's event (a
// credit, a claim, their retries). Only the latter are held to the queue's bounds.
enum class RequestOrigin { Player, ServerEvent };

struct RequestQueue : std::deque<PendingRequest> {
    // Calls refused since the queue was last empty; the first of them is said.
    size_t refused = 0;
};

// Appends a call to base + path; a null body makes a GET, anything else a POST of its JSON text.
// A call of a server's event that would take the queue past kMaxQueuedRequests or
// kMaxQueuedRequestBytes is not queued (false): its callback never runs, and one WARN says so for
// the run of refusals.
bool enqueueRequest(RequestQueue& queue, const std::string& base, const std::string& path, const Json& body,
                    ReplyCallback callback, double now, double delaySeconds,
                    RequestOrigin origin = RequestOrigin::Player);

// Bytes of the queue's calls: their addresses and bodies.
size_t queuedRequestBytes(const RequestQueue& queue);

// One pass: starts due calls (while fewer than kMaxRequestsInFlight are sent and unanswered),
// collects finished ones (logging failures), then runs their callbacks in queue order. A reply {"maintenance": true} skips its own callback and calls onMaintenance.
void pumpRequestQueue(RequestQueue& queue, double now, const std::function<void()>& onMaintenance);

// The parsed reply as the callbacks see it: an object, or an empty object.
Json replyObject(Json parsed);

// The failure line of a call: secrets redacted, control characters made visible, cut to size.
std::string requestFailureLine(const std::string& url, long status, const std::string& requestBody,
                               const std::string& responseBody);
