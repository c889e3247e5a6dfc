// The leave dialog: the visit's figures with the silver bonus for defeated enemies, the countdown
// to the disconnect (or the saving line) and one button.
#include "arena/hud/leave_summary.h"
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

// isDead is the leave asked for while down: the fallen summary.
std::vector<std::pair<std::string, std::string>> leaveSummaryRows(const ArenaScreen& screen) {
    // A reference to the running counters, so each call reads the figures as they stand.
    const SessionCounters& c = screen.app->session.sessionCounters;
    const bool isDead = screen.isDead;
    // The same arguments as in drawLeaveSummary, which keeps the percentage in its tip equal to
    // the one in these rows.
    const LeaveFigures figures = leaveFigures(screen.killSilverBonusPct, c.kills, c.silver, isDead);
    // The silver row already contains the bonus that the last row lists: 5 % with 4 kills and 100
    // silver shows 120 and 20. Lost SP appears only for a fall with pvpDeath set, else "0". The
    // dialog places its tip by a fixed count of seven rows, so a new row here needs a change
    // there.
    return {
        {tr("arena.sumKills"), std::to_string(c.kills)},
        {tr("arena.sumCrates"), std::to_string(c.crates)},
        {tr("arena.sumSp"), formatTrimmed(c.sp, 1, 2)},
        {tr("arena.sumLost"), isDead && screen.pvpDeath ? formatTrimmed(screen.spLost, 1, 2) : std::string("0")},
        {tr("arena.sumGold"), formatNumber(c.gold, 2)},
        {std::string(tr("arena.silverPre")) + figures.pct + tr("arena.silverPost"), formatNumber(figures.total, 2)},
        {std::string(tr("arena.bonusPre")) + figures.pct + tr("arena.bonusPost"), formatNumber(figures.bonus, 2)},
    };
}

void ArenaScreen::drawLeaveSummary(ImDrawList*, ImVec2 displaySize) {
    const float s = uiScale(), W = displaySize.x, H = displaySize.y;
    const SessionCounters& c = app->session.sessionCounters;
    const double t = now();
    // The dimming is a panel of its own, opened and ended before the dialog's so that it lies
    // beneath.
    ImDrawList* dim = beginPanel("##leavedim", ImVec2(0, 0), displaySize, true);
    dim->AddRectFilled(ImVec2(0, 0), displaySize, 0x5a000000);
    endPanel();

    // At most 520 wide, with at least 10 left free on either side of a narrow screen.
    const float dw = std::min(W - 20 * s, 520 * s);
    const float x0 = (W - dw) / 2, y0 = (H - 300 * s) / 2, x1 = x0 + dw, y1 = y0 + 300 * s;
    ImDrawList* dl = beginPanel("##leave", ImVec2(x0, y0), ImVec2(x1, y1), true);
    // isDead: the leave was asked for while down (the fallen summary: no kill bonus, back to camp).
    const ImVec2 origin = drawPanelFrame(dl, ImVec2(x0, y0), ImVec2(x1, y1), tr(isDead ? "arena.fallen" : "arena.leave"), 26 * s);
    const float cx = origin.x, cy = origin.y;
    // The dialog splits here: text and figures to the left, the picture in a 108 wide column to
    // the right.
    const float xr = x1 - 8 * s - 108 * s;

    pushCompactFont(10 * s, false);
    const float D = xr - cx - 16 * s;
    const char* intro = tr("arena.leaveIntro");
    // Measured with the wrap width that AddText uses below. The height it gives sets where the
    // rows start, so a longer translation pushes them down instead of running into them.
    const ImVec2 block = ImGui::CalcTextSize(intro, nullptr, false, D);
    // A null font and size 0 take the font pushed above.
    dl->AddText(nullptr, 0.0f, ImVec2(cx + 8 * s + (D - block.x) / 2, cy + 8 * s), 0xff9bc8dc, intro, nullptr, D);
    popFont();
    const float rowsTop = cy + 8 * s + block.y + 8 * s;

    const LeaveFigures figures = leaveFigures(killSilverBonusPct, c.kills, c.silver, isDead);
    const std::vector<std::pair<std::string, std::string>> rows = leaveSummaryRows(*this);
    pushCompactFont(11 * s, false);
    for (size_t i = 0; i < rows.size(); ++i) {
        const float y = rowsTop + 15 * s * static_cast<float>(i);
        drawShadowText(dl, ImVec2(cx + 14 * s, y), 0xff9bc8dc, rows[i].first);
        drawTextRight(dl, ImVec2(xr - 10 * s, y), 0xffc0e0f0, rows[i].second);
    }
    popFont();
    pushCompactFont(9 * s, false);
    const std::string tip = std::string(tr("arena.tipPre")) + figures.pct + tr("arena.tipPost");
    // Seven rows of 15 and a gap of 4; the 7 must match what leaveSummaryRows returns.
    dl->AddText(nullptr, 0.0f, ImVec2(cx + 14 * s, rowsTop + 7 * 15 * s + 4 * s), 0xffa8b8c4, tip.c_str(), nullptr, xr - cx - 24 * s);
    popFont();

    // Ends 52 above the bottom edge, just clear of the 48 high footer.
    dl->AddLine(ImVec2(xr, cy + 6 * s), ImVec2(xr, y1 - 52 * s), 0x5a14698b, 1.0f);
    drawImageContain(dl, assetPath(isDead ? "assets/images/tod.webp" : "assets/images/verlassenimg.webp"), ImVec2(xr + 4 * s, cy + 10 * s),
                     ImVec2(x1 - 12 * s, y1 - 56 * s));
    dl->AddRectFilled(ImVec2(cx, y1 - 48 * s), ImVec2(x1 - 8 * s, y1 - 8 * s), 0xff04043a);
    // The status box stops 158 from the right edge and the button starts at 144, which leaves 14
    // between them.
    const ImVec2 sb0(cx + 6 * s, y1 - 42 * s), sb1(x1 - 158 * s, y1 - 14 * s);
    dl->AddRectFilled(sb0, sb1, 0xff02022a);

    pushCompactFont(10 * s, false);
    // Once the finish is running, the back end's progress text replaces the countdown, or the
    // saving line while that text is empty.
    if (leaving) {
        drawShadowTextCentered(dl, sb0, sb1, 0xff9bc8dc, leaveStatusText.empty() ? std::string(tr("arena.saving")) : leaveStatusText);
        popFont();
    } else {
        // Rounded up, so it reads 1 until the time has run out. This method only shows the
        // countdown and does nothing when it reaches 0.
        const int n = wholeSecondsLeft(leaveAt - t);
        const std::string a = tr("arena.discIn"), b = std::to_string(n), z = tr("arena.discSec");
        // The number is bold and the words are not, so each piece is measured in its own font. The
        // size is read here because the font is popped next.
        const float wa = currentTextWidth(a), wz = currentTextWidth(z), size = ImGui::GetFontSize();
        popFont();
        pushCompactFont(10 * s, true);
        const float wb = currentTextWidth(b);
        popFont();
        // Centres the three pieces as one line: widths of 60, 12 and 40 in a 300 wide box start 94
        // from its left edge.
        float x = sb0.x + (sb1.x - sb0.x - wa - wb - wz) / 2;
        const float y = sb0.y + (sb1.y - sb0.y - size) / 2;
        pushCompactFont(10 * s, false);
        drawShadowText(dl, ImVec2(x, y), 0xff9bc8dc, a);
        popFont();
        x += wa;
        pushCompactFont(10 * s, true);
        drawShadowText(dl, ImVec2(x, y), 0xffffffff, b);
        popFont();
        x += wb;
        pushCompactFont(10 * s, false);
        drawShadowText(dl, ImVec2(x, y), 0xff9bc8dc, z);
        popFont();
    }

    // While the finish runs (for as long as the back end takes to confirm it) there is nothing to
    // click: the leave can be neither called off nor hurried.
    if (hudButton("##leavebtn", ImVec2(x1 - 144 * s, y1 - 42 * s), ImVec2(130 * s, 28 * s), tr(isDead ? "arena.home" : "arena.fight"), 2,
                  !leaving)) {
        // After a fall the button completes the leave; otherwise it closes the summary and the
        // visit goes on.
        if (isDead) finishLeave();
        else closeLeaveSummary();
    }
    // Comes last so that the bats lie over the finished dialog.
    if (halloweenEvent) drawHalloweenBats(dl, ImVec2(x0, y0), ImVec2(x1, y1), "dialog-corners", s);
    endPanel();
}
