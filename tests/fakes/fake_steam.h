#pragma once
// A Steam client for tests: install it with steam::setBackend(&fake_steam::backend()), then decide
// what Steam answers. Ticket answers queued with answer()/refuse() arrive at the next
// steam::runCallbacks, as Steam delivers them one frame later.
#include <cstdint>
#include <string>
#include <vector>

#include "app/steam_backend.h"

namespace fake_steam {

struct State {
    bool startOk = true;
    std::string startError = "Steam läuft nicht";
    bool userAvailable = true;
    bool giveHandles = true;  // false: GetAuthTicketForWebApi returns no handle
    uint32_t nextHandle = 1;
    bool started = false;
    int startCalls = 0;
    int stopCalls = 0;
    std::vector<std::string> identities;   // identity of every ticket request, in order
    std::vector<uint32_t> issued;           // every handle handed out, in order
    std::vector<uint32_t> cancelled;        // every handle cancelled, in order
    std::vector<std::string> calls;         // "start", "stop", "ticket 1", "cancel 1", in order
    std::vector<steam::WebTicketResponse> queued;
};

// Forgets everything; a fresh state with the defaults above.
void reset();
State& state();
const steam::Backend& backend();

// Queues an OK answer for a handle with these ticket bytes.
void answer(uint32_t handle, const std::vector<uint8_t>& bytes);
// Queues an OK answer whose claimed size may exceed the bytes Steam can carry.
void answerClaimingSize(uint32_t handle, int claimedSize, uint8_t fill);
// Queues a refusal (result other than 1, no bytes).
void refuse(uint32_t handle, int result = 2);

} // namespace fake_steam
