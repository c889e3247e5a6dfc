#pragma once
// Steam sign-in ticket: starts the Steam API when an app id is known, runs its callbacks once a
// frame and produces a web API ticket as lower-case hex for the Steam sign-in. Everything is
// optional: without Steam every call is inert. Main thread only.
#include <array>
#include <cstdint>
#include <string>

namespace steam {

// Steam never sends more ticket bytes than this; a larger claimed size is cut here.
constexpr int kMaxTicketBytes = 2560;

// The one ticket request in flight or finished.
struct WebTicket {
    bool pending = false;
    bool ready = false;
    bool failed = false;
    uint32_t ticketHandle = 0; // 0 = invalid
    std::string hex;
};

// What Steam answers to a ticket request (its GetTicketForWebApiResponse_t).
struct WebTicketResponse {
    uint32_t ticketHandle = 0;
    int result = 0; // 1 = OK
    int ticketSize = 0;
    std::array<uint8_t, kMaxTicketBytes> ticket{};
};

// Starts Steam once; false (without a log line) when no app id is known.
bool init(int appId, const std::string& programDir);
// The configured id when above 0, else the number in "steam_appid.txt" in the program folder;
// 0 when that file is missing or does not start with a number.
uint32_t resolveAppId(int configuredId, const std::string& programDir);
bool isReady();
// Starts a new ticket request, cancelling any earlier one.
bool requestWebTicket();
// 1 ticket ready (again on every later poll), 0 still pending, -1 nothing requested or refused
// (error "Steam-Ticket abgelehnt." for a refusal).
int pollWebTicket(std::string& ticket, std::string& error);
void cancelTicket();
void onWebTicket(WebTicket& ticket, const WebTicketResponse& response);
void runCallbacks();
void shutdown();

} // namespace steam
