/*
 * Runs one web API ticket request at a time over a replaceable Backend table. After init has
 * started the API, requestWebTicket creates g_current, runCallbacks passes arriving answers
 * through deliverToCurrent to onWebTicket, and pollWebTicket reports the outcome. The state is
 * kept in plain globals without locks, so the calls belong on one thread. A request stays pending
 * until runCallbacks delivers its answer, so that has to be called repeatedly while polling.
 */
#include "app/steam.h"

#include <charconv>
#include <filesystem>
#include <memory>

#include "app/log.h"
#include "app/steam_backend.h"
#include "platform/files.h"

namespace steam {
namespace {

// The identity the web back end asks Steam to check the ticket against.
constexpr const char* kWebApiIdentity = "vorlane";

// Not owned: a backend set here must outlive its use. Null selects unavailableBackend().
const Backend* g_backend = nullptr;
bool g_initialised = false;
std::unique_ptr<WebTicket> g_current;

const Backend& backend() { return g_backend ? *g_backend : unavailableBackend(); }

bool userReady() { return g_initialised && backend().userAvailable(); }

void deliverToCurrent(const WebTicketResponse& response) {
    // An answer that arrives after cancelTicket finds no request and is dropped.
    if (g_current) onWebTicket(*g_current, response);
}

} // namespace

void setBackend(const Backend* b) {
    shutdown();
    g_backend = b;
}

uint32_t resolveAppId(int configuredId, const std::string& programDir) {
    if (configuredId > 0) return static_cast<uint32_t>(configuredId);
    std::string text;
    if (!platform::readFile(std::filesystem::path(programDir) / "steam_appid.txt", text)) return 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    // Only digits count: a leading sign would otherwise wrap to a huge unsigned id.
    uint32_t id = 0;
    const char* first = text.data() + i;
    auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), id);
    // "480 x" gives 480, since text after the digits is ignored. "-5", an empty file or a number
    // too large for 32 bits gives 0, which init treats as no app id.
    if (ec != std::errc() || ptr == first) return 0;
    return id;
}

bool init(int appId, const std::string& programDir) {
    if (g_initialised) return true;
    uint32_t id = resolveAppId(appId, programDir);
    if (id == 0) return false;
    std::string error;
    if (!backend().startApi(error)) {
        logWarn("Steamworks nicht aktiv: " + error);
        return false;
    }
    g_initialised = true;
    logInfo("Steamworks bereit, App " + std::to_string(id));
    return true;
}

bool isReady() { return userReady(); }

bool requestWebTicket() {
    if (!userReady()) return false;
    cancelTicket();
    g_current = std::make_unique<WebTicket>();
    // Set before the backend is asked, because onWebTicket ignores answers to a ticket that is not
    // pending.
    g_current->pending = true;
    g_current->ticketHandle = backend().getAuthTicketForWebApi(kWebApiIdentity);
    if (g_current->ticketHandle != 0) return true;
    g_current.reset();
    return false;
}

void onWebTicket(WebTicket& ticket, const WebTicketResponse& response) {
    if (!ticket.pending) return;
    // An answer carrying another handle belongs to an earlier request, so this one goes on
    // waiting. While the handle is still 0 there is nothing to compare and the answer is taken.
    if (ticket.ticketHandle != 0 && ticket.ticketHandle != response.ticketHandle) return;
    ticket.pending = false;
    if (response.result != 1 || response.ticketSize <= 0) {
        ticket.failed = true;
        return;
    }
    static const char digits[] = "0123456789abcdef";
    int n = response.ticketSize < kMaxTicketBytes ? response.ticketSize : kMaxTicketBytes;
    ticket.hex.clear();
    ticket.hex.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        uint8_t b = response.ticket[static_cast<size_t>(i)];
        // High half first, so the byte 0xA5 becomes "a5" and n bytes give 2n characters.
        ticket.hex.push_back(digits[b >> 4]);
        ticket.hex.push_back(digits[b & 0x0F]);
    }
    ticket.ready = !ticket.hex.empty();
    ticket.failed = ticket.hex.empty();
}

int pollWebTicket(std::string& ticket, std::string& error) {
    ticket.clear();
    error.clear();
    // The error stays empty here, which tells "nothing requested" from a refusal, as both return
    // -1.
    if (!g_current) return -1;
    if (g_current->pending) return 0;
    if (g_current->ready) {
        ticket = g_current->hex;
        return 1;
    }
    error = "Steam-Ticket abgelehnt.";
    return -1;
}

void cancelTicket() {
    if (g_current && g_current->ticketHandle != 0 && userReady())
        backend().cancelAuthTicket(g_current->ticketHandle);
    g_current.reset();
}

void runCallbacks() {
    if (g_initialised) backend().runCallbacks(deliverToCurrent);
}

void shutdown() {
    // Must come before stopApi and the flag's reset: cancelTicket reaches the backend only while
    // userReady() holds.
    cancelTicket();
    if (g_initialised) {
        backend().stopApi();
        g_initialised = false;
    }
}

} // namespace steam
