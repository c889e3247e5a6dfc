// The screen's side of the request queue: every call to the web back end goes through here.
#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "arena/play/json_tolerant.h"

void ArenaScreen::enqueueRequest(const std::string& path, const Json& body, ReplyCallback callback, double delaySeconds) {
    ::enqueueRequest(requestQueue, app->config.api_base, path, body, std::move(callback), now(), delaySeconds);
}

bool ArenaScreen::enqueueEventRequest(const std::string& path, const Json& body, ReplyCallback callback,
                                      double delaySeconds) {
    return ::enqueueRequest(requestQueue, app->config.api_base, path, body, std::move(callback), now(), delaySeconds,
                            RequestOrigin::ServerEvent);
}

void ArenaScreen::postRequest(const std::string& path, const Json& body, ReplyCallback callback) {
    enqueueRequest(path, body, std::move(callback), 0);
}

void ArenaScreen::pumpRequests() {
    pollArenaNotices();
    pumpRequestQueue(requestQueue, now(), [this] { app->setScreen(1); });
    if (deathLockRead && tasks::ready(*deathLockRead)) {
        const HttpResponse response = deathLockRead->get();
        deathLockRead.reset();
        logInfo("Todes-Sperre gelesen HTTP " + std::to_string(response.status));
        beginDeathBook();
    }
}

void ArenaScreen::fetchHud() {
    const uint64_t beltAsked = beltChanges;
    enqueueRequest("client/arena_hud.php", Json(), [this, beltAsked](const Json& reply, const HttpResponse& response) {
        if (arena::jsonBool(reply, "ok")) {
            // A use reply that came in meanwhile knows how many of that item are left better than
            // this older state; an item that moved into the slot is the state's to tell.
            const std::vector<BeltItem> newer = belt;
            applyHudState(reply);
            if (beltChanges != beltAsked)
                for (BeltItem& item : belt)
                    for (const BeltItem& known : newer)
                        if (known.slot == item.slot && known.inventoryId == item.inventoryId && known.quantity < item.quantity)
                            item.quantity = known.quantity;
            return;
        }
        const std::string message = arena::jsonString(reply, "message", "");
        logWarn("arena_hud.php: " + (message.empty() ? "HTTP " + std::to_string(response.status) : printableForLog(message)));
    }, 0);
}
