#pragma once
// The few Steam calls the client makes, as a table of functions, so the ticket flow runs the same
// against the real client library and against a test fake.
#include <cstdint>
#include <string>

#include "app/steam.h"

namespace steam {

using DeliverFn = void (*)(const WebTicketResponse& response);

struct Backend {
    // Starts the Steam API; on failure error holds Steam's reason.
    bool (*startApi)(std::string& error);
    void (*stopApi)();
    // The current user's Steam interface is available.
    bool (*userAvailable)();
    // A ticket handle for the web API identity; 0 when Steam gives none.
    uint32_t (*getAuthTicketForWebApi)(const char* identity);
    void (*cancelAuthTicket)(uint32_t handle);
    // Runs Steam's callbacks; every ticket answer that arrived is handed to deliver.
    void (*runCallbacks)(DeliverFn deliver);
};

// This build carries no Steam client library: starting answers "not available".
const Backend& unavailableBackend();

// Replaces the backend (tests); null restores the built-in one. Shuts Steam down first, so no
// ticket or started API outlives the backend that made it.
void setBackend(const Backend* backend);

} // namespace steam
