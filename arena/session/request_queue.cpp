/*
 * Calls go into a deque through enqueueRequest and stay there until pumpRequestQueue has started
 * them, found their futures ready and erased them. The pump first moves callbacks and replies of
 * finished calls into a local list and runs them after its walk, so a callback may enqueue further
 * calls without disturbing the loop or its indexes. Both functions take the time from the caller
 * and compare it through notBefore, so they need the same clock.
 */
#include "arena/session/request_queue.h"

#include "app/log.h"
#include "app/tasks.h"
#include "arena/play/json_tolerant.h"

#include <utility>
#include <vector>

namespace {

// Redacted before cutting, so a cut never leaves half a secret behind.
std::string logPart(const std::string& text, size_t limit) {
    // The limit counts bytes of the redacted text, so the cut can fall inside a multi-byte
    // character before printableForLog gets it.
    std::string clean = redactSecrets(text);
    if (clean.size() > limit) clean.resize(limit);
    return printableForLog(clean);
}

// Decides the log line only. An HTTP 200 with {"success": false} counts as failed; an object
// without "success", or a body that is no object, is judged by the HTTP result alone.
bool callFailed(const HttpResponse& r, const Json& parsed) {
    if (!r.ok()) return true;
    return parsed.is_object() && parsed.contains("success") && !arena::jsonBool(parsed, "success");
}

} // namespace

Json replyObject(Json parsed) {
    if (!parsed.is_object()) return Json::object();
    return parsed;
}

std::string requestFailureLine(const std::string& url, long status, const std::string& requestBody,
                               const std::string& responseBody) {
    return "POST fehlgeschlagen " + logPart(url, 2000) + " HTTP " + std::to_string(status) + " req=" +
           logPart(requestBody, 400) + " resp=" + logPart(responseBody, 600);
}

size_t queuedRequestBytes(const RequestQueue& queue) {
    size_t bytes = 0;
    for (const PendingRequest& r : queue) bytes += r.url.size() + r.body.size();
    return bytes;
}

bool enqueueRequest(RequestQueue& queue, const std::string& base, const std::string& path, const Json& body,
                    ReplyCallback callback, double now, double delaySeconds, RequestOrigin origin) {
    PendingRequest request;
    request.notBefore = now + delaySeconds;
    request.url = base + path;
    // Non-ASCII text goes out as UTF-8; invalid UTF-8 is replaced rather than thrown on.
    if (!body.is_null()) request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (origin == RequestOrigin::ServerEvent) {
        const size_t bytes = queuedRequestBytes(queue);
        // Player calls skip this check but count towards both sums. At 511 entries one more is
        // accepted, at 512 it is refused; exactly 4 MiB still fits.
        if (queue.size() >= kMaxQueuedRequests || bytes + request.url.size() + request.body.size() > kMaxQueuedRequestBytes) {
            if (queue.refused++ == 0)
                logWarn("Anfragen an den Web-Server: Warteschlange voll (" + std::to_string(queue.size()) + " Anfragen, " +
                        std::to_string(bytes) + " Bytes), weitere Buchungen von Server-Ereignissen werden verworfen");
            return false;
        }
    }
    // Covers a queue that was emptied by something other than the pump.
    if (queue.empty()) queue.refused = 0;
    request.onReply = std::move(callback);
    queue.push_back(std::move(request));
    return true;
}

void pumpRequestQueue(RequestQueue& queue, double now, const std::function<void()>& onMaintenance) {
    std::vector<std::pair<ReplyCallback, JsonReply>> completions;
    size_t inFlight = 0;
    for (const PendingRequest& entry : queue) inFlight += entry.started;
    for (size_t i = 0; i < queue.size();) {
        PendingRequest& entry = queue[i];
        if (!entry.started) {
            // A call that is not due is stepped over, so it does not hold up later ones.
            if (now >= entry.notBefore && inFlight < kMaxRequestsInFlight) {
                entry.response = entry.body.empty() ? getParsedAsync(entry.url) : postJsonParsedAsync(entry.url, entry.body);
                entry.started = true;
                ++inFlight;
            }
            ++i;
            continue;
        }
        if (!tasks::ready(entry.response)) {
            ++i;
            continue;
        }
        // get() empties the future, so the entry has to leave the queue in this same pass.
        JsonReply reply = entry.response.get();
        if (callFailed(reply.http, reply.json))
            logWarn(requestFailureLine(entry.url, reply.http.status, entry.body, reply.http.body));
        // Must come before the erase, which destroys what entry refers to. The index stays,
        // because the next call moves into this place.
        completions.emplace_back(std::move(entry.onReply), std::move(reply));
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
        --inFlight;
    }
    if (queue.empty()) queue.refused = 0; // the run of refusals is over
    for (auto& [callback, fetched] : completions) {
        const Json reply = replyObject(std::move(fetched.json));
        const auto maintenance = reply.find("maintenance");
        if (maintenance != reply.end() && maintenance->is_boolean() && maintenance->get<bool>()) {
            logWarn("Wartungsmodus: Arena wird verlassen.");
            if (onMaintenance) onMaintenance();
            continue;
        }
        if (callback) callback(reply, fetched.http);
    }
}
