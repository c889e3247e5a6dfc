// Three small HUD windows: the ability and alloy orb at the right edge, the arena's name plate and
// the status notice under the top bar.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

// Dashes 5.2 k long with 3.1 k gaps, walked clockwise from the top.
void drawDashedRing(ImDrawList* dl, ImVec2 c, float radius, float thickness, float k) {
    const float circumference = 2.0f * IM_PI * radius;
    // Checked before the loop, which divides by the radius to turn lengths into angles. k must be
    // above 0 as well, or the loop would not advance.
    if (radius <= 0) return;
    for (float at = 0; at < circumference; at += (5.2f + 3.1f) * k) {
        // The last dash is cut at the full circle so that it can't run into the first. At radius
        // 46 k the circumference is about 289 k, which the 8.3 k step fills with 35 dashes.
        const float end = std::min(at + 5.2f * k, circumference);
        // Length divided by radius is the angle. Taking off a quarter turn starts at the top, and
        // since y grows downwards, rising angles run clockwise.
        const float a0 = at / radius - IM_PI / 2, a1 = end / radius - IM_PI / 2;
        dl->PathArcTo(c, radius, a0, a1, 4);
        dl->PathStroke(0xB8081628, 0, thickness);
    }
}

// A fraction of 0.25 reaches from the top to the three o'clock position.
void arc(ImDrawList* dl, ImVec2 c, float radius, float fraction, ImU32 colour, float thickness) {
    dl->PathArcTo(c, radius, -IM_PI / 2, fraction * 2.0f * IM_PI - IM_PI / 2, 48);
    dl->PathStroke(colour, 0, thickness);
}

} // namespace

// Shows skill progress on the outer ring and remaining alloy hits on the inner one, then repeats
// both as figures in a box underneath. Drawing goes to the panel's own list, so the passed one is
// unnamed.
void ArenaScreen::drawHudOrb(ImDrawList*, ImVec2 displaySize) {
    const float s = uiScale(), k = s, W = displaySize.x;
    // Moves down while the chat is shown, which drawOverlay draws just before.
    const float y0 = chatVisible ? 252 * s : 48 * s;
    // The height adds up the 118 orb, a 6 gap and the 44 figure box; the box below starts at 124
    // and ends at 168 to match.
    ImDrawList* dl = beginPanel("##hud-orb", ImVec2(W - 6 * s - 118 * s, y0), ImVec2(W - 6 * s, y0 + 118 * s + 6 * s + 44 * s), false);
    const ImVec2 c(W - 6 * s - 59 * s, y0 + 59 * s);
    // Filled discs from large to small: each leaves only a thin rim of the one before, which forms
    // the border.
    dl->AddCircleFilled(c, 58 * k, 0xFF14698B, 64);
    dl->AddCircleFilled(c, 56 * k, 0xFF68B0D4, 64);
    dl->AddCircleFilled(c, 53 * k, 0xFF2878A0, 64);
    dl->AddCircleFilled(c, 51 * k, 0xF0040C1C, 64);
    // The dashed rings are the empty tracks. The arcs below use the same radii and thicknesses, so
    // progress covers the dashes.
    drawDashedRing(dl, c, 46 * k, 6.5f * k, k);
    drawDashedRing(dl, c, 37 * k, 5 * k, k);
    const float p = skillProgress();
    const bool cooling = skillCoolingDown();
    // Red while the skill cools down, turquoise otherwise; next to no progress draws no arc.
    if (p > 0.001f) arc(dl, c, 46 * k, p, cooling ? 0xFF2828C6 : 0xFFD2E02E, 6.5f * k);
    float a = 0;
    // Requiring a maximum of at least 1 avoids a division by zero. 5 hits of 20 give 0.25, and
    // more hits than the maximum still fill just one ring.
    if (alloyHitsLeft >= 1 && alloyHitsMax >= 1)
        a = std::clamp(static_cast<float>(alloyHitsLeft) / static_cast<float>(alloyHitsMax), 0.0f, 1.0f);
    if (a > 0) arc(dl, c, 37 * k, a, 0xFF3A9A2F, 5 * k);
    dl->AddCircleFilled(c, 27 * k, 0xFF040A1A, 48);
    const std::string icon = skillIconPath();
    // The icon is tinted grey and half transparent while cooling or at 2 % progress or less.
    if (!icon.empty())
        drawImage(dl, assetPath(icon), ImVec2(c.x - 20 * k, c.y - 20 * k), ImVec2(c.x + 20 * k, c.y + 20 * k),
                  (p <= 0.02f || cooling) ? 0x6BC8C8C8 : 0xFFFFFFFF);
    // Drawn after the icon, whose corners reach about 28 k from the centre and so touch this
    // circle.
    dl->AddCircle(c, 27 * k, 0xFF50A0C9, 48, 1.5f * k);

    const ImVec2 pmin(c.x - 34 * s, y0 + 124 * s), pmax(c.x + 34 * s, y0 + 168 * s);
    fillGradientV(dl, pmin, pmax, 0xFF1A4A6A, 0xFF08243A);
    dl->AddRect(pmin, pmax, 0xFF50A0C9, 0.0f, 0, 1.0f);
    pushCompactFont(9 * s, true);
    // Skill percentage, alloy percentage and the plain hit count, with a negative count shown as
    // 0. The swatches below pair with these rows by index.
    const std::string rows[3] = {std::to_string(static_cast<int>(std::lround(p * 100))) + "%",
                                 std::to_string(static_cast<int>(std::lround(a * 100))) + "%",
                                 std::to_string(std::max(0, alloyHitsLeft))};
    const ImU32 swatches[3] = {0xFF2828C6, 0xFF327D2E, 0xFFC06515};
    for (int i = 0; i < 3; ++i) {
        const float y = pmin.y + 4 * s + 12 * s * static_cast<float>(i);
        dl->AddRectFilled(ImVec2(pmin.x + 6 * s, y + 2 * s), ImVec2(pmin.x + 14 * s, y + 10 * s), swatches[i]);
        drawShadowText(dl, ImVec2(pmin.x + 19 * s, y), 0xFFD8E8F0, rows[i]);
    }
    popFont();
    endPanel();
}

void ArenaScreen::drawNamePlate(ImDrawList*, ImVec2 displaySize) {
    const float s = uiScale();
    const bool hasLabel = !levelLabel.empty();
    // Both texts are measured before the panel opens because its size depends on them; the fonts
    // must match those used for drawing below.
    pushCompactFont(11 * s, true);
    float width = currentTextWidth(arenaDisplayName);
    popFont();
    if (hasLabel) {
        pushCompactFont(10 * s, false);
        width = std::max(width, currentTextWidth(levelLabel));
        popFont();
    }
    // The 46 covers the 40 that frame and button take from the text width, plus 6 to spare. A 100
    // wide name at scale 1 makes a 146 wide plate. The 40 % limit is applied last, so it beats the
    // minimum of 130 on a narrow display.
    width = std::min(std::max(width + 46 * s, 130 * s), 0.4f * displaySize.x);
    const float height = hasLabel ? 62 * s : 50 * s;
    const ImVec2 min(124 * s, 78 * s), max(min.x + width, min.y + height);
    ImDrawList* dl = beginPanel("##hud-name", min, max, false);
    dl->AddRectFilledMultiColor(min, max, 0xFF68B0D4, 0xFF50A0C9, 0xFF14698B, 0xFF2878A0);
    const ImVec2 bmin(min.x + 3 * s, min.y + 3 * s), bmax(max.x - 3 * s, max.y - 3 * s);
    dl->AddRectFilled(bmin, bmax, 0xFF08084A);
    // Leaves 6 before the text and 28 after it, so the text ends 2 short of the close button,
    // which starts 26 from the edge.
    const float textWidth = bmax.x - bmin.x - 34 * s;
    pushCompactFont(11 * s, true);
    const float firstSize = ImGui::GetFontSize();
    // A name alone is centred vertically; with a level line it moves to the top to make room.
    const float y = hasLabel ? bmin.y + 6 * s : bmin.y + (bmax.y - bmin.y - firstSize) * 0.5f;
    drawShadowText(dl, ImVec2(bmin.x + 6 * s, y), 0xFFD8E8F0, ellipsizeText(arenaDisplayName, textWidth));
    popFont();
    if (hasLabel) {
        pushCompactFont(10 * s, false);
        drawShadowText(dl, ImVec2(bmin.x + 6 * s, y + firstSize + 2 * s), 0xFF9BC8DC, ellipsizeText(levelLabel, textWidth));
        popFont();
    }
    // Only clears the flag: the plate is still finished in this frame, and drawOverlay skips it
    // from the next one.
    if (hudButton("##namex", ImVec2(bmax.x - 26 * s, bmin.y + (bmax.y - bmin.y - 22 * s) / 2), ImVec2(22 * s, 22 * s), "", 4, true))
        namePlateVisible = false;
    endPanel();
}

void ArenaScreen::drawStatusNotice(ImDrawList*, ImVec2 displaySize) {
    const float s = uiScale();
    std::string message;
    bool button = false;
    ImU32 colour = 0xFF99DDFF;
    // The first case that applies wins, so a forced logout hides every other message. The first
    // four cases also bring the button back to camp.
    if (world.forceLogout) {
        message = tr("arena.loggedOut");
        button = true;
    } else if (!world.denyReason.empty()) {
        message = world.denyReason;
        button = true;
    } else if (!world.endReason.empty()) {
        message = world.endReason;
        button = true;
    } else if (!levelError.empty()) {
        message = levelError;
        button = true;
        colour = 0xFF6688FF;
    } else if (!statusText.empty()) {
        // From here on there is no button. The status text stays as long as it is set, while the
        // notice text shows for 3 s and only when nothing ranks above it.
        message = statusText;
    } else if (!noticeText.empty() && now() - noticeSetAt < 3.0) {
        message = noticeText;
        colour = 0xFF6688FF;
    }
    // Leaves before a font is pushed or a panel begun, so nothing has to be undone.
    if (message.empty()) return;
    pushCompactFont(11 * s, true);
    // The limit applies to the message part only: on a 1000 wide display a long message gets 600,
    // and the button then widens the panel by 80 at scale 1. Text that doesn't fit is shortened
    // below.
    float width = std::min(currentTextWidth(message) + 30 * s, 0.6f * displaySize.x);
    if (button) width += 80 * s;
    const float height = button ? 60 * s : 26 * s;
    const ImVec2 min(std::floor((displaySize.x - width) * 0.5f), 52 * s), max(min.x + width, min.y + height);
    ImDrawList* dl = beginPanel("##notice", min, max, button);
    dl->AddRectFilled(min, max, 0xDC02061E);
    dl->AddRect(min, max, 0xFF50A0C9, 0.0f, 0, 1.0f);
    // The text is centred in the top 26, not the whole panel, because the button row lies beneath
    // it.
    drawShadowTextCentered(dl, min, ImVec2(max.x, min.y + 26 * s), colour, ellipsizeText(message, width - 20 * s));
    popFont();
    if (button && hudButton("##noticeback", ImVec2(std::floor((displaySize.x - 160 * s) * 0.5f), 82 * s), ImVec2(160 * s, 22 * s),
                            tr("arena.toCamp"), 3, true)) {
        // Health of 0 counts as down only once a maximum is known. In that case the leave is
        // requested before it is finished, unless the summary is already open.
        if (world.serverMaxHp > 0 && world.serverHp <= 0 && !leaveSummaryOpen) requestLeave();
        finishLeave();
    }
    endPanel();
}
