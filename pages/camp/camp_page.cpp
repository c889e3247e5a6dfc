#include "pages/camp/camp_page.h"

#include "app/json_read.h"
#include "app/log.h"
#include "app/shell/app.h"
#include "app/tasks.h"
#include "pages/page_common.h"
#include "ui/widgets.h"

#include <algorithm>
#include <limits>

namespace {

int32_t clampInt(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
}

} // namespace

CampPage::CampPage(App& a, std::function<void()> enter, std::function<void(const std::string&)> open)
    : app(a), enterArena(std::move(enter)), openPage(std::move(open)) {}

CampPage::~CampPage() = default;

void CampPage::refresh() {
    if (!snapshotReply.valid()) snapshotReply = Http::getAsync(app.config.api_base + "arena_client_lager.php");
    if (!extraReply.valid()) extraReply = Http::getAsync(app.config.api_base + "client/lager_extra.php");
}

void CampPage::tick() {
    if (!loaded && !snapshotReply.valid() && !extraReply.valid() && loadError.empty()) refresh();
    poll();
}

void CampPage::poll() {
    if (tasks::ready(snapshotReply)) {
        HttpResponse r = snapshotReply.get();
        Json reply = unwrapReply(jsonParse(r.body));
        if (!reply.is_object()) {
            loadError = "Lagerstätte nicht ladbar (HTTP " + std::to_string(r.status) + ")";
            logWarn("[camp] " + loadError);
        } else if (!jsonBool(reply, "ok")) {
            loadError = jsonString(reply, "message", "Lagerstätte nicht ladbar.");
        } else {
            loaded = true;
            loadError.clear();
            const Json& frame = jsonObject(reply, "frame");
            SessionState& s = app.session;
            s.username = jsonString(frame, "username", s.username);
            s.rank = clampInt(jsonInt(frame, "rank", 0));
            s.silver = jsonNumber(frame, "silver", 0);
            s.gold = jsonNumber(frame, "gold", 0);
            s.isAdmin = jsonBool(frame, "is_admin", false);
            footerRegistered = clampInt(jsonInt(frame, "footer_registered", 0));
            footerOnline = clampInt(jsonInt(frame, "footer_online", 0));
        }
    }
    if (tasks::ready(extraReply)) {
        HttpResponse r = extraReply.get();
        Json reply = unwrapReply(jsonParse(r.body));
        if (reply.is_object() && jsonBool(reply, "ok")) {
            jackpot = jsonNumber(reply, "jackpot", 0);
            unreadMessages = clampInt(jsonInt(reply, "unread_messages", 0));
            const Json& halloween = jsonObject(reply, "halloween");
            if (halloween.is_object() && !halloween.empty()) app.session.eventActive = jsonBool(halloween, "event");
        }
    }
}

float CampPage::draw(ImVec2 origin, float width) {
    tick();
    const float z = uiZoom();
    const float height = drawPagePanel(origin, width, "LAGERSTÄTTE", loadError);
    const ImVec2 size(220 * z, 40 * z);
    if (skinButton("##camp-enter", ImVec2(origin.x + (width - size.x) / 2, origin.y + 150 * z), size, "ZUR ARENA", 14))
        if (enterArena) enterArena();
    return height;
}

void CampPage::drawThumbnails(ImVec2) {}
