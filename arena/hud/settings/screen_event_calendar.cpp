// The events calendar: a month grid with the days of server events marked, and the active and
// planned events as cards. Names and descriptions come from the server and are drawn as plain
// text, never as format strings.
#include "app/app_context.h"
#include "arena/hud/panel_chrome.h"
#include "arena/hud/settings/calendar_dates.h"
#include "arena/hud/settings/screen_draw.h"
#include "arena/session/arena_screen.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <ctime>

using namespace settings;

// Works as a toggle: a call while the calendar is open closes it and leaves the rest of its state
// alone.
void ArenaScreen::openEventCalendar() {
    calendarOpen = !calendarOpen;
    if (!calendarOpen) return;
    eventsPollAt = 0;
    // Today's month is filled in only while no year is set, so a month paged to earlier is shown
    // again on reopening. tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    if (calendarYear <= 0) {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        calendarYear = local.tm_year + 1900;
        calendarMonth = local.tm_mon + 1;
        calendarDay = 0;
    }
}

void ArenaScreen::drawEventCalendar(ImDrawList*, ImVec2 display) {
    const float s = uiScale();
    size_t active = 0, planned = 0;
    for (const CalendarEvent& e : eventCalendar) (e.active ? active : planned)++;
    // Height of the list in UI units: 52 per card and 18 per group heading. One active and two
    // planned events need 52 * 3 + 18 + 18 = 192; an empty calendar needs 28 for its single line.
    const float list = eventCalendar.empty() ? 28 : 52.0f * (active + planned) + (active ? 18 : 0) + (planned ? 18 : 0);
    // At least one pixel: on a display narrower than the margins the panel shrinks, never turns inside out.
    const float w = std::max(std::min(display.x - 140 * s, 380 * s), 1.0f);
    const float h = std::max(std::min((144 + 16 + 70 + list) * s, display.y - 16 * s), 1.0f);
    float x = 126 * s;
    // The right edge is corrected first and the left margin of 8 units wins last, so on a narrow
    // display the panel starts on screen. The same is done for y below.
    if (x + w > display.x - 8 * s) x = std::max(display.x - w - 8 * s, 8 * s);
    const int mapPct = std::clamp(app->config.minimap_pct, 100, 250);
    // Starts lower when the HUD is shown, by an amount that follows the minimap size: at 100
    // percent it is 63 + 44 + 116 + 2 = 225 units, with the HUD hidden 63 + 46 = 109.
    float y = (3 * 21 + (hudHidden ? 46.0f : 44.0f + mapPct * 116.0f / 100.0f + 2)) * s;
    if (y + h > display.y - 8 * s) y = std::max(display.y - h - 8 * s, 8 * s);
    const float right = x + w, bottom = y + h;
    ImDrawList* dl = beginPanel("##eventcal", ImVec2(x, y), ImVec2(right, bottom), true);
    const ImVec2 origin = drawPanelFrame(dl, ImVec2(x, y), ImVec2(right, bottom), tr("arena.events"), 24 * s);
    const float cx = origin.x, cy = origin.y;

    // The click is only remembered here and applied after endPanel, so the panel is still drawn
    // completely in this frame.
    const bool close = closeBox("##calx", ImVec2(right - 34 * s, cy - 22 * s), 20 * s);

    const float ny = cy + 6 * s;
    if (hudButton("##calprev", ImVec2(cx + 8 * s, ny), ImVec2(28 * s, 22 * s), "<", lookTab, true)) {
        calendar::stepMonth(calendarYear, calendarMonth, -1);
        // The selection is a bare day number, so without this reset the same number would be
        // highlighted in the month paged to.
        calendarDay = 0;
    }
    if (hudButton("##calnext", ImVec2(x + w - 48 * s, ny), ImVec2(28 * s, 22 * s), ">", lookTab, true)) {
        calendar::stepMonth(calendarYear, calendarMonth, 1);
        calendarDay = 0;
    }
    const std::string& language = currentLanguage();
    const std::string title = calendar::monthName(language, calendarMonth) + " " + std::to_string(calendarYear);
    shadowText(dl, ImVec2(x + (w - textWidth(12, title, true)) / 2, ny + 2 * s), rgbToCol32(0xFFF3C0), 12, title, true);

    const float wy = ny + 28 * s;
    // Rounded down to whole pixels, so all seven columns are equally wide and their sum never
    // exceeds the space.
    const float cw = std::floor((w - 28 * s) / 7);
    for (int i = 0; i < 7; ++i) {
        const std::string name = calendar::weekdayName(language, i);
        const float colX = cx + 6 * s + i * cw;
        shadowText(dl, ImVec2(std::floor(colX + (cw - textWidth(9, name, true)) / 2), std::floor(wy + (14 * s - 9 * s) / 2)), rgbToCol32(0xD4A017), 9,
                   name, true);
    }
    const float gy = wy + 16 * s;
    const int offset = calendar::firstWeekdayOffset(calendarYear, calendarMonth);
    const int days = calendar::daysInMonth(calendarYear, calendarMonth);
    // Six weeks of seven cells hold any month: the worst case is an offset of 6 with 31 days,
    // which ends in the 37th cell.
    for (int i = 0; i < 42; ++i) {
        // With the 1st on a Wednesday the offset is 2: cells 0 and 1 give days -1 and 0 and stay
        // blank, and cell 2 gives day 1.
        const int day = i - offset + 1;
        if (day < 1 || day > days) continue;
        const ImVec2 a(cx + 6 * s + (i % 7) * cw, gy + 22 * s * (i / 7));
        const std::string date = calendar::dateText(calendarYear, calendarMonth, day);
        bool covered = false, live = false;
        for (const CalendarEvent& e : eventCalendar)
            if (calendar::covers(e.startDate, e.endDate, date)) {
                // The search goes on after a match, because a later event on the same day may be
                // the active one that turns the border green.
                covered = true;
                live = live || e.active;
            }
        const std::string id = "##cald" + std::to_string(day);
        // Selected and covered days share the gold look, and only the border below tells them
        // apart. The look is chosen before the click is known, so a new selection shows on the
        // next frame.
        if (hudButton(id.c_str(), a, ImVec2(cw - 2 * s, 20 * s), std::to_string(day), day == calendarDay || covered ? lookGold : lookTab, true))
            calendarDay = day;
        if (covered) dl->AddRect(a, ImVec2(a.x + cw - 2 * s, a.y + 20 * s), rgbToCol32(live ? 0x9FE89F : 0xD4A017));
    }
    // Room for six weeks is reserved even if the month needs fewer, so the cards below stay put
    // while paging.
    float ly = gy + 6 * 22 * s + 8 * s;

    if (eventCalendar.empty()) {
        shadowText(dl, ImVec2(cx + 8 * s, ly), rgbToCol32(0xDCC89B), 10, tr("arena.noEvents"));
    } else {
        // Active events come first, then planned ones. A group without events gets no heading, and
        // nothing is begun too close to the panel's bottom, so events that do not fit are left
        // out.
        for (const bool group : {true, false}) {
            if ((group ? active : planned) == 0 || ly > bottom - 24 * s) continue;
            shadowText(dl, ImVec2(cx + 8 * s, ly), rgbToCol32(group ? 0xF0E0C0 : 0xD4A017), 10, tr(group ? "arena.eventActive" : "arena.eventPlanned"),
                       true);
            ly += 16 * s;
            for (const CalendarEvent& e : eventCalendar) {
                if (e.active != group || ly > bottom - 20 * s) continue;
                const ImVec2 a(cx + 6 * s, ly), b(right - 12 * s, ly + 48 * s);
                dl->AddRectFilled(a, b, rgbToCol32(0x140602, 160));
                dl->AddRect(a, b, rgbToCol32(group ? 0xC4A35A : 0x5A6A4A));
                shadowText(dl, ImVec2(a.x + 6 * s, ly + 3 * s), rgbToCol32(0xF0E8D8), 10, e.name, true);
                shadowText(dl, ImVec2(b.x - 72 * s, ly + 3 * s), rgbToCol32(group ? 0x9FE89F : 0xD4A017), 10,
                           tr(group ? "arena.eventLive" : "arena.eventPlan"), true);
                shadowText(dl, ImVec2(a.x + 6 * s, ly + 18 * s), rgbToCol32(0xDCC89B), 9, e.start + " – " + e.end);
                const std::string& detail = e.effects.empty() ? e.description : e.effects;
                if (!detail.empty()) shadowText(dl, ImVec2(a.x + 6 * s, ly + 32 * s), rgbToCol32(0xC4B8A8), 9, detail);
                ly += 52 * s;
            }
        }
    }
    endPanel();
    if (close) calendarOpen = false;
}
