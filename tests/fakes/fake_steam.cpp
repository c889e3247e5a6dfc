/*
 * Plays the Steam client from one global state: the backend functions log each start, stop, ticket
 * and cancel, and the answers a test queues wait there until run delivers them. Nothing is locked,
 * so test and code under test must share a thread.
 */
#include "tests/fakes/fake_steam.h"

#include <algorithm>

namespace fake_steam {
namespace {

State g_state;

bool start(std::string& error) {
    ++g_state.startCalls;
    g_state.calls.push_back("start");
    if (!g_state.startOk) {
        error = g_state.startError;
        return false;
    }
    g_state.started = true;
    return true;
}

void stop() {
    ++g_state.stopCalls;
    g_state.calls.push_back("stop");
    g_state.started = false;
}

bool user() { return g_state.started && g_state.userAvailable; }

// The identity is recorded even when no handle is given; 0 means none, which is why numbering
// starts at 1.
uint32_t ticket(const char* identity) {
    g_state.identities.emplace_back(identity ? identity : "");
    if (!g_state.giveHandles) return 0;
    uint32_t h = g_state.nextHandle++;
    g_state.issued.push_back(h);
    g_state.calls.push_back("ticket " + std::to_string(h));
    return h;
}

void cancel(uint32_t handle) {
    g_state.cancelled.push_back(handle);
    g_state.calls.push_back("cancel " + std::to_string(handle));
}

void run(steam::DeliverFn deliver) {
    // Takes the queue out before delivering, so an answer queued from inside deliver waits for the
    // next run instead of growing the vector being looped over.
    auto queued = std::move(g_state.queued);
    g_state.queued.clear();
    for (const auto& r : queued) deliver(r);
}

} // namespace

void reset() { g_state = State{}; }
State& state() { return g_state; }

const steam::Backend& backend() {
    static const steam::Backend b{start, stop, user, ticket, cancel, run};
    return b;
}

void answer(uint32_t handle, const std::vector<uint8_t>& bytes) {
    steam::WebTicketResponse r;
    r.ticketHandle = handle;
    r.result = 1;
    size_t n = std::min(bytes.size(), r.ticket.size());
    std::copy_n(bytes.begin(), n, r.ticket.begin());
    // Reports the full size even when the copy above was cut to the ticket array.
    r.ticketSize = static_cast<int>(bytes.size());
    g_state.queued.push_back(r);
}

void answerClaimingSize(uint32_t handle, int claimedSize, uint8_t fill) {
    steam::WebTicketResponse r;
    r.ticketHandle = handle;
    r.result = 1;
    r.ticket.fill(fill);
    r.ticketSize = claimedSize;
    g_state.queued.push_back(r);
}

void refuse(uint32_t handle, int result) {
    steam::WebTicketResponse r;
    r.ticketHandle = handle;
    r.result = result;
    g_state.queued.push_back(r);
}

} // namespace fake_steam
