// The small read loops: the maintenance notice and the events calendar every 5 s, and after a
// death at another player's hand the SP that the death cost.
#include "app/app_context.h"
#include "app/server_text.h"
#include "arena/session/arena_screen.h"
#include "arena/session/reply_fields.h"
#include "ui/localization.h"

#include <algorithm>

namespace {

constexpr double kNoticeInterval = 5.0;
// With at least 0.45 s between polls, twelve of them span about 5 s or more.
constexpr int kMaxSpPolls = 12;

} // namespace

// Each poll has its own busy flag and its own time, so a slow answer to one does not hold up the
// other. The next request needs both: 5 s since the last one was sent, and its reply.
void ArenaScreen::pollArenaNotices() {
    const double t = now();
    if (!maintenancePollBusy && t >= maintenancePollAt) {
        maintenancePollAt = t + kNoticeInterval;
        maintenancePollBusy = true;
        postRequest("gameloop.php", Json{{"action", "maintenance_announce"}}, [this](const Json& reply, const HttpResponse&) {
            // Lowered first, so the early return below cannot leave the poll stuck.
            maintenancePollBusy = false;
            const std::string label = shownText(jsonStringOr(reply, "label"));
            if (jsonFlag(reply, "kick")) {
                app->kickToLogin(label.empty() ? std::string(tr("arena.maintKick")) : label);
                return;
            }
            maintenanceShown = jsonFlag(reply, "show") && !label.empty();
            maintenanceLabel = label;
        });
    }
    if (!eventsPollBusy && t >= eventsPollAt) {
        eventsPollAt = t + kNoticeInterval;
        eventsPollBusy = true;
        postRequest("gameloop.php", Json{{"action", "events_calendar"}}, [this](const Json& reply, const HttpResponse&) {
            eventsPollBusy = false;
            applyEventsCalendar(reply);
        });
    }
}

// The banner and the calendar's events; anything that is not an event object is passed over.
void ArenaScreen::applyEventsCalendar(const Json& reply) {
    std::string banner = shownText(jsonStringOr(reply, "banner"));
    std::replace(banner.begin(), banner.end(), '\n', ' ');
    eventBannerShow = jsonFlag(reply, "banner_show") && !banner.empty();
    eventBanner = banner;
    // Each reply replaces the calendar, so one without events empties it.
    eventCalendar.clear();
    for (const Json& e : jsonArray(reply, "events")) {
        if (!e.is_object()) continue;
        CalendarEvent c{shownText(jsonStringOr(e, "name")), shownText(jsonStringOr(e, "description")), jsonStringOr(e, "start"),
                        jsonStringOr(e, "end"),        jsonStringOr(e, "start_date"),  jsonStringOr(e, "end_date"),
                        {},                          jsonFlag(e, "active")};
        for (const Json& effect : jsonArray(e, "effects")) {
            if (!effect.is_string()) continue;
            if (!c.effects.empty()) c.effects += " \xC2\xB7 ";
            c.effects += effect.get<std::string>();
            // The line is drawn as one text: it stops growing at the shown limit.
            if (c.effects.size() > kShownTextMaxBytes) break;
        }
        c.effects = shownText(c.effects);
        eventCalendar.push_back(std::move(c));
    }
}

// Asks for the current SP until a loss shows, the tries run out or the death no longer counts as a
// player's doing.
void ArenaScreen::pollLostSp() {
    const double t = now();
    if (!isDead || !pvpDeath || spPollBusy || spPollCount >= kMaxSpPolls || spLost > 0.0001 || t < spPollAt) return;
    noteSpAtDeath();
    spPollBusy = true;
    spPollCount += 1;
    spPollAt = t + 0.45;
    // Copied into the callback, so the reply is measured against the value that held when the
    // question was sent.
    const double noted = spAtDeath;
    // The tries alternate between two endpoints, the first going to gameloop.php. Each has its own
    // word for success, so the word must be chosen together with the address.
    const bool odd = spPollCount % 2 == 1;
    const char* successWord = odd ? "success" : "ok";
    auto onReply = [this, noted, successWord](const Json& reply, const HttpResponse&) {
        spPollBusy = false;
        if (!jsonFlag(reply, successWord) || !jsonHasValue(reply, "current_sp")) return;
        // With 12.5 noted and 11 now, the loss is 1.5. A gain counts as 0, and a smaller loss than
        // the one already known is ignored.
        const double lost = std::max(noted - jsonDoubleOr(reply, "current_sp"), 0.0);
        if (lost <= spLost) return;
        spLost = lost;
        const double at = now();
        // Leaves at least 2 s to read the loss; a later leaving time is kept.
        if (leaveAt - at < 2) leaveAt = at + 2;
    };
    if (odd)
        postRequest("gameloop.php", Json{{"action", "current_sp"}}, onReply);
    else
        postRequest("client/arena_hud.php", Json::object(), onReply);
}
