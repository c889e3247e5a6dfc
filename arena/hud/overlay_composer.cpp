// The 2D overlay of the arena: combat texts, banners, the transformation countdown and the candy
// counter in an input-transparent window under every panel, then every HUD element and window in
// a fixed order (that order is the z-order), with the safe-path sign and the screen blood on the
// foreground draw list.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

void ArenaScreen::drawOverlay() {
    // Set before anything is drawn, since the texts below are looked up through tr.
    setLanguage(app->config.language);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    float W = display.x;
    float s = uiScale();

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    // NoMouseInputs lets clicks through to what lies below, and NoBringToFrontOnFocus keeps this
    // full-screen window from rising above the panels.
    ImGui::Begin("##arena-fx", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus);
    // Combat texts, the transformation countdown and the candy counter lie under every panel and
    // window, so a window such as the settings covers them instead of being drawn over.
    ImDrawList* under = ImGui::GetWindowDrawList();
    drawCombatTexts(under);

    if (const int n = transformSecondsLeft(); n != 0) {
        pushCompactFont(14 * s, true);
        const std::string text = std::string(tr("arena.transformed")) + std::to_string(n) + "s";
        drawShadowText(under, ImVec2(std::floor((W - currentTextWidth(text)) * 0.5f), 78 * s), 0xFFFFD2BC, text);
        popFont();
    }

    if (halloweenEvent) {
        pushCompactFont(13 * s, true);
        const std::string text = std::to_string(halloweenCandy);
        const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
        // 6 of padding above and below the taller of icon and text. At scale 1 a 20 by 15 text
        // gives a box of 54 by 30.
        const float height = 12 * s + std::max(ts.y, 18 * s);
        const float width = 6 * s + 18 * s + 4 * s + ts.x + 6 * s;
        // Fixed at its lower right corner, so a longer number widens the box to the left.
        const ImVec2 max(W - 10 * s, display.y - 78 * s), min(max.x - width, max.y - height);
        under->AddRectFilled(min, max, 0xD2020814, 4 * s);
        under->AddRect(min, max, 0xFF2078C9, 4 * s, 0, 1.5f);
        const float iconTop = min.y + (height - 18 * s) * 0.5f;
        drawImage(under, assetPath("assets/images/items/halloween_suessigkeit.png"), ImVec2(min.x + 6 * s, iconTop),
                  ImVec2(min.x + 24 * s, iconTop + 18 * s));
        drawShadowText(under, ImVec2(min.x + 28 * s, min.y + (height - ts.y) * 0.5f), 0xFF47B3FF, text);
        popFont();
    }

    ImGui::End();

    // The foreground list is drawn over all windows, whatever the order of the calls; what must be
    // coverable went into the window above.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    drawTopBar(fg, display);
    // The banner lines lie over every window.
    float y = 50 * s;
    BannerStack banners{W, s, y, fg};
    if (maintenanceShown) drawBannerLine(banners, maintenanceLabel, 0xEB0C186E, 0xFF4466FF);
    if (eventBannerShow) drawBannerLine(banners, eventBanner, 0xEB082230, 0xFF17A0D4);

    drawSidePanel();
    drawClanVoice(display);
    // Hiding the HUD removes only the name plate, the chat and the orb. The bars, the side panel
    // and the notices stay.
    if (!hudHidden) {
        if (namePlateVisible && !arenaDisplayName.empty()) drawNamePlate(fg, display);
        if (chatVisible) drawChat(fg, display);
        drawHudOrb(fg, display);
    }
    drawBottomBar(fg, display);

    // The safe-zone sign sits on the top bar, over it.
    if (mapSafeActive && spawnPlaced) {
        pushCompactFont(11 * s, true);
        const std::string text = tr("arena.safe");
        const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
        float left = 0.6f * W;
        const float top = 10 * s;
        float right = left + ts.x + 20 * s;
        // Pushes the sign back in from the right edge without changing its width. For W 300, scale
        // 1 and a 120 wide text, it would span 180 to 320 and moves by 28 to 152 to 292.
        if (right > W - 8 * s) {
            const float over = right - (W - 8 * s);
            left -= over;
            right -= over;
        }
        const float bottom = top + ts.y + 4 * s;
        // A translucent green border 8 wider on each side, drawn first so that the sign covers its
        // middle.
        fg->AddRectFilled(ImVec2(left - 8 * s, top - 8 * s), ImVec2(right + 8 * s, bottom + 8 * s), 0x3700FF00);
        fg->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), 0xE6003200);
        fg->AddRect(ImVec2(left, top), ImVec2(right, bottom), 0xFF00FF00, 0.0f, 0, 2.0f);
        drawShadowText(fg, ImVec2(std::floor(left + (right - left - ts.x) * 0.5f), std::floor(top + (bottom - top - ts.y) * 0.5f)),
                       0xFFFFFFFF, text);
        popFont();
    }

    drawStatusNotice(fg, display);
    drawScreenBlood(fg, display);

    // Each window has its own test rather than an else branch, so several can be open in one
    // frame.
    if (alloyPanelOpen) drawAlloyPanel(display);
    if (vendorOpen) drawVendor(fg, display);
    if (calendarOpen) drawEventCalendar(fg, display);
    // The password prompt is drawn by the arena list's method, so either flag has to call it.
    if (arenaListOpen || passwordPromptOpen) drawArenaList(fg, display);
    if (userListOpen) drawUserList(fg, display);
    if (clanRosterOpen) drawClanRoster(fg, display);
    if (teamRosterOpen) drawTeamRoster(fg, display);
    if (blockListOpen) drawBlockList(fg, display);
    if (settingsOpen) drawSettings(fg, display);
    if (leaveSummaryOpen) drawLeaveSummary(fg, display);
    // Drawn on the foreground list, so the banner shows even over an open window.
    drawLevelUp(fg, display);
}

void ArenaScreen::drawScreenBlood(ImDrawList* drawList, ImVec2 displaySize) {
    if (!drawList) return;
    if (app->config.hide_blood) {
        // Cleared, not just skipped, so that old drops don't return when blood is switched on
        // again.
        screenBlood.clear();
        return;
    }
    // A revived gladiator's blood fades out within 0.7 s.
    if (world.serverMaxHp > 0 && world.serverHp > 0)
        for (ScreenBloodDrop& d : screenBlood) d.life = std::min(d.life, d.age + 0.7f);
    // A long frame counts as at most 0.05 s, so drops don't leap after a stall.
    const float dt = std::clamp(ImGui::GetIO().DeltaTime, 0.0f, 0.05f);
    // New drops wait here because adding to screenBlood inside the loop could move its storage and
    // leave d dangling.
    std::vector<ScreenBloodDrop> added;
    for (size_t i = 0; i < screenBlood.size();) {
        ScreenBloodDrop& d = screenBlood[i];
        d.age += dt;
        if (d.age >= d.life) {
            // The last drop fills the gap, which is cheap but changes the order. i stays put so
            // that the moved drop is handled next.
            d = screenBlood.back();
            screenBlood.pop_back();
            continue;
        }
        // Opaque for three quarters of its life, then fading: with a life of 4 s it is half gone
        // at 3.5 s.
        const float fade = d.age <= 0.75f * d.life ? 1.0f : std::max(0.0f, 1.0f - (d.age - 0.75f * d.life) / (0.25f * d.life));
        const uint32_t A = static_cast<uint32_t>(fade * 235.0f);
        if (d.falling) {
            d.vy += 980.0f * dt;
            d.x += d.vx * dt;
            d.y += d.vy * dt;
            // Stretches with speed: at 640 pixels a second the half height is 2.3 radii, and it
            // stops growing at 3.7.
            fillEllipse(drawList, ImVec2(d.x, d.y), 0.72f * d.radius, (std::clamp(d.vy / 640.0f, 0.0f, 2.4f) + 1.3f) * d.radius,
                        (A << 24) | 0x06088A, 12);
            // Ends the life of a drop below the screen, so the age check removes it in the next
            // frame.
            if (d.y > displaySize.y + 24) d.life = d.age;
            ++i;
            continue;
        }
        // The lower limit of 0.05 s avoids a division by zero for a drop without flight time.
        const float t = std::clamp(d.age / std::max(d.flyTime, 0.05f), 0.0f, 1.0f);
        const float e = t * t * (3 - 2 * t);
        d.x = d.startX + (d.endX - d.startX) * e;
        d.y = d.startY + (d.endY - d.startY) * e;
        if (t >= 1.0f) {
            d.y += 16.0f * dt;
            // The end point slides along with the drop, since the next frame computes y from endY
            // again and would otherwise undo the movement.
            d.endY += 16.0f * dt;
            d.drip = std::min(d.drip + d.dripSpeed * dt, d.dripMax);
            if (d.drip > 28) {
                // Drawn before the test, so the generator advances for every long drip whether or
                // not a drop falls.
                const float u = fxRandom(effectRng);
                // Scaling the chance by dt makes it about 1.6 drops a second at any normal frame
                // rate: 0.032 for a 0.02 s frame. The limit of 90 counts the waiting drops too.
                if (dt * 1.6f > u && screenBlood.size() + added.size() < 90) {
                    ScreenBloodDrop n;
                    const float r1 = fxRandom(effectRng), r2 = fxRandom(effectRng), r3 = fxRandom(effectRng),
                                r4 = fxRandom(effectRng), r5 = fxRandom(effectRng);
                    // Starts near the tip of the drip, shifted sideways by up to 17.5 % of the
                    // radius.
                    n.x = d.x + (r1 - 0.5f) * d.radius * 0.35f;
                    n.y = d.y + d.drip;
                    n.vx = (r2 - 0.5f) * 36.0f;
                    n.vy = r3 * 140.0f + 70.0f;
                    n.radius = r4 * 3.2f + 2.0f;
                    n.dripMax = 80;
                    n.dripSpeed = 60;
                    n.life = r5 * 1.8f + 2.2f;
                    n.flyTime = 0.25f;
                    n.falling = 1;
                    added.push_back(n);
                }
            }
        }
        // The splash grows from 30 % to its full radius during the flight.
        const float R = (0.7f * e + 0.3f) * d.radius;
        drawList->AddCircleFilled(ImVec2(d.x, d.y), R, (A << 24) | 0x03043E, 20);
        drawList->AddCircleFilled(ImVec2(d.x - 0.2f * R, d.y - 0.08f * R), 0.7f * R, (A << 24) | 0x080A94, 16);
        // The stored phase shifts this spot and the drip's end, so drops differ but keep their
        // shape from frame to frame.
        drawList->AddCircleFilled(ImVec2(d.x + std::cos(d.phase) * 0.36f * R, d.y + 0.26f * R), 0.46f * R,
                                  (static_cast<uint32_t>(A * 0.9f) << 24) | 0x060870, 12);
        drawList->AddCircleFilled(ImVec2(d.x - 0.42f * R, d.y + 0.18f * R), 0.3f * R, (A << 24) | 0x080A94, 10);
        if (d.drip > 3) {
            const float w = std::max(0.14f * R, 2.2f);
            const ImVec2 end(d.x + std::sin(d.phase) * 8.0f, d.y + d.drip);
            drawList->AddLine(ImVec2(d.x, d.y + 0.15f * R), end, (A << 24) | 0x03043E, w);
            drawList->AddCircleFilled(end, 0.95f * w, (A << 24) | 0x080A94, 10);
        }
        ++i;
    }
    // Added after the loop, so new drops first move and show in the next frame.
    screenBlood.insert(screenBlood.end(), added.begin(), added.end());
}
