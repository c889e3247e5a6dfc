/*
 * Supplies the backend table used when no other is set: starting it fails with a reason, so init
 * returns false, and its remaining entries do nothing or report no user and no ticket.
 */
#include "app/steam_backend.h"

namespace steam {
namespace {

bool startUnavailable(std::string& error) {
    error = "Steam-Client-Bibliothek nicht vorhanden";
    return false;
}
void stopNothing() {}
bool noUser() { return false; }
uint32_t noTicket(const char*) { return 0; }
void cancelNothing(uint32_t) {}
void noCallbacks(DeliverFn) {}

} // namespace

const Backend& unavailableBackend() {
    static const Backend backend{startUnavailable, stopNothing, noUser, noTicket, cancelNothing, noCallbacks};
    return backend;
}

} // namespace steam
