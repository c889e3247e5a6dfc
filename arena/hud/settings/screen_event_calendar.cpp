// The events calendar: a month grid with the days of server events marked, and the active and
// planned events as cards. Names and descriptions come from the server and are drawn as plain
// text, never as format strings.
#include "app/shell/app.h"
#include "arena/hud/settings/calendar_dates.h"
#include "arena/hud/settings/settings_draw.h"
#include "arena/session/arena_screen.h"
#include "ui/fonts.h"
#include "ui/localization.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <ctime>

using namespace settings;

namespace {

constexpr double kEventsPollEvery = 60.0;

std::string textOf(const Json& event, const char* key) {
    auto it = event.find(key);
    return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string effectsOf(const Json& event) {
    std::string out;
    auto it = event.find("effects");
    if (it == event.end() || !it->is_array()) return out;
    for (const Json& e : *it)
        if (e.is_string()) out += (out.empty() ? "" : " · ") + e.get<std::string>();
    return out;
}

bool activeOf(const Json& event) {
    auto it = event.find("active");
    return it != event.end() && ((it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() != 0));
}

} // namespace

void ArenaScreen::openEventCalendar() {
    calendarOpen = !calendarOpen;
    if (!calendarOpen) return;
    eventsPollAt = 0;
    if (calendarYear <= 0) {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        calendarYear = local.tm_year + 1900;
        calendarMonth = local.tm_mon + 1;
    }
}

void ArenaScreen::pollEventsCalendar() {
    if (eventsPollBusy || now() < eventsPollAt) return;
    eventsPollBusy = true;
    eventsPollAt = now() + kEventsPollEvery;
    postRequest("gameloop.php", Json{{"action", "events_calendar"}}, [this](const Json& reply, const HttpResponse&) {
        eventsPollBusy = false;
        applyEventsCalendar(reply);
    });
}

void ArenaScreen::applyEventsCalendar(const Json& reply) {
    eventCalendar.clear();
    auto events = reply.find("events");
    if (!reply.is_object() || events == reply.end() || !events->is_array()) return;
    for (const Json& e : *events)
        if (e.is_object()) eventCalendar.push_back(e);
}

void ArenaScreen::drawEventCalendar(ImDrawList*, ImVec2 display) {
    pollEventsCalendar();
    const float s = uiScale();
    size_t active = 0, planned = 0;
    for (const Json& e : eventCalendar) (activeOf(e) ? active : planned)++;
    const float list = eventCalendar.empty() ? 28 : 52.0f * (active + planned) + (active ? 18 : 0) + (planned ? 18 : 0);
    const float w = std::min(display.x - 140 * s, 380 * s);
    const float h = std::min((144 + 16 + 70 + list) * s, display.y - 16 * s);
    float x = 126 * s;
    if (x + w > display.x - 8 * s) x = std::max(display.x - w - 8 * s, 8 * s);
    const int mapPct = std::clamp(app->config.minimap_pct, 100, 250);
    float y = (3 * 21 + (sidePanelToggle ? 46.0f : 44.0f + mapPct * 116.0f / 100.0f + 2)) * s;
    if (y + h > display.y - 8 * s) y = std::max(display.y - h - 8 * s, 8 * s);
    if (!beginArea("##eventcal", ImVec2(x, y), ImVec2(w, h), 0)) {
        endArea();
        return;
    }
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float right = x + w, bottom = y + h;
    const ImVec2 origin = panelFrame(dl, ImVec2(x, y), ImVec2(right, bottom), tr("arena.events"), 24);
    const float cx = origin.x, cy = origin.y;

    const ImVec2 ca(x + w - 34 * s, y + 10 * s - 8 * s), cb(ca.x + 20 * s, ca.y + 20 * s);
    ImGui::SetCursorScreenPos(ca);
    const bool close = ImGui::InvisibleButton("##calx", ImVec2(20 * s, 20 * s));
    const unsigned closeTop = ImGui::IsItemHovered() ? 0x9A2020 : 0x7A1010;
    dl->AddRectFilledMultiColor(ca, cb, rgb(closeTop), rgb(closeTop), rgb(0x3A0404), rgb(0x3A0404));
    dl->AddRect(ca, cb, rgb(0xC9A050));
    const ImVec2 cc((ca.x + cb.x) / 2, (ca.y + cb.y) / 2);
    const float d = 4.4f * s, t = std::max(1.6f * s, 1.5f);
    dl->AddLine(ImVec2(cc.x - d, cc.y - d), ImVec2(cc.x + d, cc.y + d), rgb(0xF0E8D8), t);
    dl->AddLine(ImVec2(cc.x - d, cc.y + d), ImVec2(cc.x + d, cc.y - d), rgb(0xF0E8D8), t);

    const float ny = cy + 6 * s;
    if (button(dl, "##calprev", "<", ImVec2(cx + 8 * s, ny), ImVec2(28 * s, 22 * s), Look::tab)) {
        calendar::stepMonth(calendarYear, calendarMonth, -1);
        calendarDay = 0;
    }
    if (button(dl, "##calnext", ">", ImVec2(x + w - 48 * s, ny), ImVec2(28 * s, 22 * s), Look::tab)) {
        calendar::stepMonth(calendarYear, calendarMonth, 1);
        calendarDay = 0;
    }
    const std::string& language = currentLanguage();
    const std::string title = calendar::monthName(language, calendarMonth) + " " + std::to_string(calendarYear);
    shadowText(dl, ImVec2(x + (w - textWidth(12, title)) / 2, ny + 2 * s), rgb(0xFFF3C0), 12, title);

    const float wy = ny + 28 * s;
    const float cw = std::floor((w - 28 * s) / 7);
    for (int i = 0; i < 7; ++i) {
        const std::string name = calendar::weekdayName(language, i);
        const float colX = cx + 6 * s + i * cw;
        shadowText(dl, ImVec2(std::floor(colX + (cw - textWidth(9, name)) / 2), std::floor(wy + (14 * s - 9 * s) / 2)), rgb(0xD4A017), 9, name);
    }
    const float gy = wy + 16 * s;
    const int offset = calendar::firstWeekdayOffset(calendarYear, calendarMonth);
    const int days = calendar::daysInMonth(calendarYear, calendarMonth);
    for (int i = 0; i < 42; ++i) {
        const int day = i - offset + 1;
        if (day < 1 || day > days) continue;
        const ImVec2 a(cx + 6 * s + (i % 7) * cw, gy + 22 * s * (i / 7));
        const std::string date = calendar::dateText(calendarYear, calendarMonth, day);
        bool covered = false, live = false;
        for (const Json& e : eventCalendar)
            if (calendar::covers(textOf(e, "start_date"), textOf(e, "end_date"), date)) {
                covered = true;
                live = live || activeOf(e);
            }
        const std::string id = "##cald" + std::to_string(day);
        if (button(dl, id.c_str(), std::to_string(day), a, ImVec2(cw - 2 * s, 20 * s), day == calendarDay || covered ? Look::gold : Look::tab))
            calendarDay = day;
        if (covered) dl->AddRect(a, ImVec2(a.x + cw - 2 * s, a.y + 20 * s), rgb(live ? 0x9FE89F : 0xD4A017));
    }
    float ly = gy + 6 * 22 * s + 8 * s;

    if (eventCalendar.empty()) {
        shadowText(dl, ImVec2(cx + 8 * s, ly), rgb(0xDCC89B), 10, tr("arena.noEvents"));
    } else {
        for (const bool group : {true, false}) {
            if ((group ? active : planned) == 0 || ly > bottom - 24 * s) continue;
            shadowText(dl, ImVec2(cx + 8 * s, ly), rgb(group ? 0xF0E0C0 : 0xD4A017), 10, tr(group ? "arena.eventActive" : "arena.eventPlanned"));
            ly += 16 * s;
            for (const Json& e : eventCalendar) {
                if (activeOf(e) != group || ly > bottom - 20 * s) continue;
                const ImVec2 a(cx + 6 * s, ly), b(right - 12 * s, ly + 48 * s);
                dl->AddRectFilled(a, b, rgb(0x140602, 160));
                dl->AddRect(a, b, rgb(group ? 0xC4A35A : 0x5A6A4A));
                dl->PushClipRect(a, b, true);
                shadowText(dl, ImVec2(a.x + 6 * s, ly + 3 * s), rgb(0xF0E8D8), 10, textOf(e, "name"));
                shadowText(dl, ImVec2(b.x - 72 * s, ly + 3 * s), rgb(group ? 0x9FE89F : 0xD4A017), 10, tr(group ? "arena.eventLive" : "arena.eventPlan"));
                shadowText(dl, ImVec2(a.x + 6 * s, ly + 18 * s), rgb(0xDCC89B), 9, textOf(e, "start") + " – " + textOf(e, "end"));
                std::string detail = effectsOf(e);
                if (detail.empty()) detail = textOf(e, "description");
                if (!detail.empty()) shadowText(dl, ImVec2(a.x + 6 * s, ly + 32 * s), rgb(0xC4B8A8), 9, detail);
                dl->PopClipRect();
                ly += 52 * s;
            }
        }
    }
    endArea();
    if (close) calendarOpen = false;
}
