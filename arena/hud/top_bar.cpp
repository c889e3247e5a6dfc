// The bar across the top: who plays with what, ability uses, durability or stock, dust and
// effect boxes, the platinum set, the clock with the chosen performance figures, the four menu
// buttons and the logo hanging below.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/hwmon.h"
#include "app/app_context.h"
#include "media/sfx.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// Draws the top strip of the arena screen afresh on each call from session, config, world and
// equipment state. The four own-effect lookups return the latest expiry, or the source belonging
// to it, and drawTopBar turns those into status boxes beside the dust counts. Layout runs from
// both ends: the left half grows rightwards from fixed offsets, while the menu widths are measured
// first because the clock and FPS text are placed against them. Clicks on the menu change the
// shared sound, settings and chat state or ask to leave. The platinum tooltip and the logo come
// after the panel has ended, since neither belongs to its draw list.
struct StatusBox {
    std::string icon, text;
    // Plain hex colours here are in ImGui's alpha-blue-green-red order, so the default fill is
    // black at alpha 0x99, about 60%. Values passed through rgbToCol32 are written red-green-blue
    // instead.
    ImU32 edge = 0, textColour = 0, fill = 0x99000000;
    // Marks the box whose rectangle the drawing loop keeps for the hover test and the tooltip.
    bool platinum = false;
};

struct Figure {
    std::string text;
    ImU32 colour = 0;
};

// Stands in for the clock when no clockText callback is set. localtime_r writes into the local tm
// instead of a shared buffer, and the eight characters plus terminator fit well inside buf.
std::string localClock() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// A negative value means no round trip has been measured and gets the neutral tone. The limits
// belong to the worse band: 79 is green, 80 yellow, 149 yellow, 150 red.
ImU32 pingColour(int ms) {
    if (ms < 0) return rgbToCol32(0xC4B8A8);
    if (ms < 80) return rgbToCol32(0x9BE07A);
    if (ms < 150) return rgbToCol32(0xF0D060);
    return rgbToCol32(0xFF7060);
}

// Works like pingColour with limits at 75 and 85 degrees, where 85 itself is already red; a
// negative reading counts as missing.
ImU32 tempColour(float c) {
    if (c < 0) return rgbToCol32(0xC4B8A8);
    if (c < 75) return rgbToCol32(0xFFF3C0);
    if (c < 85) return rgbToCol32(0xF0D060);
    return rgbToCol32(0xFF7060);
}

// Negative readings stand for "not available" and print as a dash, while a real 0 still prints as
// a number.
std::string measured(double v, int decimals) { return v < 0 ? "-" : formatDecimal(v, decimals); }

} // namespace

// Several effects of one kind can overlap, so the latest expiry wins. With no match the result is
// 0, which drawTopBar handles like any other expiry that is not later than now.
double ArenaScreen::ownStatusEffectUntil(int kind) const {
    double best = 0;
    for (const StatusEffect& e : statusEffects)
        if (e.kind == kind && e.playerId == app->session.userId) best = std::max(best, e.expiresAt);
    return best;
}

// Picks the source of the same entry whose expiry ownStatusEffectUntil returns: with expiries 12
// and 15 it is the one ending at 15. The strict comparison keeps the first of two equal expiries,
// and no match gives an empty string, which leaves the prefix off the box.
std::string ArenaScreen::ownStatusEffectSource(int kind) const {
    double best = 0;
    std::string source;
    for (const StatusEffect& e : statusEffects)
        if (e.kind == kind && e.playerId == app->session.userId && e.expiresAt > best) {
            best = e.expiresAt;
            source = e.source;
        }
    return source;
}

// Takes the latest expiry among the player's timedEffects without looking at a kind, so whatever
// is put in that list for the player shows as sleep.
double ArenaScreen::ownSleepUntil() const {
    double best = 0;
    for (const TimedEffect& e : timedEffects)
        if (e.playerId == app->session.userId) best = std::max(best, e.expiresAt);
    return best;
}

// Must choose by the same rule as ownSleepUntil, otherwise the box would pair one effect's
// countdown with another's source.
std::string ArenaScreen::ownSleepSource() const {
    double best = 0;
    std::string source;
    for (const TimedEffect& e : timedEffects)
        if (e.playerId == app->session.userId && e.expiresAt > best) {
            best = e.expiresAt;
            source = e.source;
        }
    return source;
}

void ArenaScreen::drawTopBar(ImDrawList* foreground, ImVec2 displaySize) {
    const float s = uiScale(), W = displaySize.x;
    const SessionState& session = app->session;
    const Config& cfg = app->config;
    // Read once so that all countdowns of this frame are measured against the same moment.
    const double t = now();
    ImDrawList* dl = beginPanel("##hud-top", ImVec2(0, 0), ImVec2(W, 44 * s), false);
    fillGradientV(dl, ImVec2(0, 0), ImVec2(W, 44 * s), rgbToCol32(0x3A0A00), rgbToCol32(0x1A0500));
    // Opaque from edge to edge: the arena under it is not drawn.
    if (panelHidesWindow(kSceneWindow)) scene.coverRows(0, 44 * s);
    dl->AddRectFilled(ImVec2(0, 42 * s), ImVec2(W, 44 * s), rgbToCol32(0x5E3B15));

    // Identity and weapon.
    const float K = std::min(0.5f * W - 120 * s, 116 * s);
    pushCompactFont(10 * s, true);
    const std::string name = session.playerName.empty() ? session.username : session.playerName;
    const std::string identity = session.clanTag.empty() ? name : "[" + session.clanTag + "]" + name;
    drawShadowText(dl, ImVec2(6 * s, 3 * s), rgbToCol32(0xA84830), ellipsizeText(identity, K));
    // The dash stays when no weapon sits in the active slot. The loop does not stop at a match, so
    // the last weapon with that slot names the line.
    std::string weaponName = "\xE2\x80\x94";
    for (const ArenaWeapon& w : weapons)
        if (w.slot == activeWeaponSlot) weaponName = w.name;
    drawShadowText(dl, ImVec2(6 * s, 16 * s), rgbToCol32(0xDCC89B), ellipsizeText(weaponName, K));
    popFont();

    // Ability uses and durability (or the spear stock).
    pushCompactFont(10 * s, false);
    drawShadowText(dl, ImVec2(124 * s, 7 * s), rgbToCol32(0xCCCCCC), tr("arena.skill"));
    // With a spear, weaponDurability is shown as a plain count instead of a percentage, which
    // changes the label, the bar and the number below together.
    const bool spear = hasSpearEquipped();
    drawShadowText(dl, ImVec2(124 * s, 20 * s), rgbToCol32(0xCCCCCC), tr(spear ? "arena.stock" : "arena.durability"));
    popFont();
    pushCompactFont(11 * s, true);
    drawShadowText(dl, ImVec2(209 * s, 7 * s), rgbToCol32(0xF0E0C0), std::to_string(std::max(0, skillUsesRemaining)));
    popFont();
    const ImVec2 barMin(209 * s, 21 * s), barMax(329 * s, 31 * s);
    dl->AddRectFilled(barMin, barMax, rgbToCol32(0x220000));
    // A stock has no upper limit to measure against, so the spear bar is simply full. Otherwise a
    // durability of 45 gives 0.45, which at scale 1 fills 53.1 of the 118 pixels inside the
    // border.
    const float f = spear ? 1.0f : std::clamp(static_cast<float>(weaponDurability) / 100.0f, 0.0f, 1.0f);
    if (f > 0)
        fillGradientV(dl, ImVec2(barMin.x + 1, barMin.y + 1), ImVec2(barMin.x + 1 + (120 * s - 2) * f, barMax.y - 1),
                      rgbToCol32(0xFFCC00), rgbToCol32(0xCC9900));
    dl->AddRect(barMin, barMax, rgbToCol32(0x553311), 0.0f, 0, 1.0f);
    pushCompactFont(9 * s, false);
    drawShadowTextCentered(dl, barMin, barMax, 0xFFFFFFFF,
                           spear ? std::to_string(std::max(0, weaponDurability)) : std::to_string(weaponDurability) + "%");
    popFont();

    // Status boxes: dust always, effects while up, the platinum set when worn.
    std::vector<StatusBox> boxes;
    // Dust goes in first and without a condition, so these three keep their order at the left
    // while effects come and go behind them.
    boxes.push_back({"assets/images/items/alloys/tin.png", std::to_string(std::max(0, dustTin)), rgbToCol32(0x332211), rgbToCol32(0xEEEEEE)});
    boxes.push_back({"assets/images/items/alloys/fire.png", std::to_string(std::max(0, dustFire)), rgbToCol32(0x332211), rgbToCol32(0xFFCC00)});
    boxes.push_back({"assets/images/items/alloys/gift.png", std::to_string(std::max(0, dustPoison)), rgbToCol32(0x332211), rgbToCol32(0x99FF99)});
    // A server maximum of 0 means there is no server health to judge by, so zero health then does
    // not count as down.
    const bool down = world.serverMaxHp > 0 && world.serverHp <= 0;
    if (!down) {
        // Adds a box while the expiry lies ahead of t. A known source is put before the countdown,
        // separated by two spaces.
        auto effect = [&](const char* icon, double until, const std::string& source) {
            if (until <= t) return;
            std::string text = formatCountdown(until, t);
            if (!source.empty()) text = source + "  " + text;
            boxes.push_back({icon, text, rgbToCol32(0x886633), rgbToCol32(0xFFE7B0)});
        };
        // The order of these calls is the order on screen. Sleep is read from timedEffects, the
        // other four from statusEffects by their kind number.
        effect("assets/images/items/netztrank.png", ownStatusEffectUntil(1), ownStatusEffectSource(1));
        effect("assets/images/items/schlaftrank.png", ownSleepUntil(), ownSleepSource());
        effect("assets/images/items/blendtrank.png", ownStatusEffectUntil(3), ownStatusEffectSource(3));
        effect("assets/images/items/potions/staub.png", ownStatusEffectUntil(4), ownStatusEffectSource(4));
        effect("assets/images/items/kleopatra_goldgift.png", ownStatusEffectUntil(0), ownStatusEffectSource(0));
    }
    // Pushed last, so it sits at the right end of the row. An incomplete set still gets its box,
    // but with the duller edge and the ordinary fill.
    if (platinEquippedCount > 0) {
        StatusBox b{"assets/images/items/crafting/platin.png", "+" + formatDecimal2(platinEffectivePct, currentLanguage()) + "%",
                    rgbToCol32(platinSetActive ? 0xFFD56A : 0x8A7048), rgbToCol32(0xFFE7B0)};
        b.fill = platinSetActive ? 0xD2123A46 : 0x99000000;
        b.platinum = true;
        boxes.push_back(b);
    }
    pushCompactFont(9 * s, true);
    // Starts 8 * s to the right of the durability bar, which ends at 329 * s.
    float x = 337 * s;
    ImVec2 platinMin(0, 0), platinMax(0, 0);
    bool platinHovered = false;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    for (const StatusBox& b : boxes) {
        const float tw = currentTextWidth(b.text);
        // The 21 * s leaves room for the icon and the 3 * s pads the end. At scale 1 a text 10
        // wide makes a box from 337 to 371, and the next one begins at 377.
        const ImVec2 bmin(x, 17 * s), bmax(x + 21 * s + tw + 3 * s, 35 * s);
        dl->AddRectFilled(bmin, bmax, b.fill, 3 * s);
        dl->AddRect(bmin, bmax, b.edge, 3 * s, 0, 1.0f);
        drawImage(dl, assetPath(b.icon), ImVec2(x + 2 * s, 18 * s), ImVec2(x + 18 * s, 34 * s));
        drawShadowText(dl, ImVec2(x + 21 * s, 19 * s), b.textColour, b.text);
        if (b.platinum) {
            platinMin = bmin;
            platinMax = bmax;
            // The box is bare drawing with no ImGui item behind it, so the hover is worked out
            // from the mouse position. The result is kept until the tooltip is drawn after
            // endPanel.
            platinHovered = mouse.x >= bmin.x && mouse.x <= bmax.x && mouse.y >= bmin.y && mouse.y <= bmax.y;
        }
        x = bmax.x + 6 * s;
    }
    popFont();

    // Menu labels, the clock and the figures to their left.
    const std::string labels[4] = {tr(session.soundOn ? "arena.soundOn" : "arena.soundOff"), tr("arena.settings"),
                                   tr("arena.chatToggle"), tr("arena.exit")};
    const int looks[4] = {0, 0, 0, 5};
    float widths[4];
    pushCompactFont(9 * s, true);
    float total = 0;
    for (int i = 0; i < 4; ++i) {
        // Must be measured in the font the buttons are laid out for, since these widths fix both
        // the button sizes and where the clock goes.
        widths[i] = 16 * s + currentTextWidth(labels[i]);
        total += widths[i];
    }
    popFont();
    // Left edge of the menu: an 8 * s margin, the four widths and the three gaps of 2 * s between
    // them. At scale 1, a width of 1920 and buttons totalling 240 it is 1666.
    const float bx = W - 8 * s - total - 3 * 2 * s;

    pushCompactFont(11 * s, true);
    // Right limit for the clock. The FPS text moves it left by its own width plus 10 * s, so the
    // clock closes up to the menu when FPS is off.
    float clockRight = bx;
    if (cfg.show_fps) {
        const std::string fps = "FPS: " + std::to_string(static_cast<int>(std::lround(ImGui::GetIO().Framerate)));
        const float fw = currentTextWidth(fps);
        drawShadowText(dl, ImVec2(bx - fw - 10 * s, 7 * s), rgbToCol32(0xFFF3C0), fps);
        clockRight = bx - fw - 10 * s;
    }
    const std::string clock = clockText ? clockText() : localClock();
    drawShadowText(dl, ImVec2(clockRight - 10 * s - currentTextWidth(clock), 7 * s), rgbToCol32(0xFFF3C0), clock);
    popFont();

    std::vector<Figure> figures;
    // The hardware monitor is left alone unless a figure needs it; ping and frame time have their
    // own sources. While one does, start() is reached every frame and has to tolerate being called
    // again.
    const bool needMonitor = cfg.hud_cpu || cfg.hud_ram || cfg.hud_gpu || cfg.hud_gpu_temp || cfg.hud_vram;
    hwmon::Snapshot snap;
    double ramTotal = 0;
    if (needMonitor) {
        hwmon::start();
        snap = hwmon::snapshot();
        // Without system information the total stays 0 and the RAM figure leaves out the "/total"
        // part.
        if (const hwmon::SystemInfo* info = hwmon::systemInfo()) ramTotal = info->ramTotalGiB;
    }
    const ImU32 cream = rgbToCol32(0xFFF3C0);
    if (cfg.hud_ping) {
        // Asks for a new measurement each frame the figure is shown; the value read next is
        // whatever rttMs holds at that moment, negative until there is one.
        socket.sendRttPing();
        const int ms = socket.rttMs.load();
        figures.push_back({"Ping: " + (ms < 0 ? std::string("-") : std::to_string(ms)) + " ms", pingColour(ms)});
    }
    if (cfg.hud_frametime) {
        const float rate = ImGui::GetIO().Framerate;
        // Derived from ImGui's averaged frame rate: 60 FPS gives 16.7 ms. The test avoids dividing
        // by zero.
        figures.push_back({"Frame: " + (rate > 0 ? formatDecimal(1000.0 / rate, 1) : std::string("-")) + " ms", cream});
    }
    if (cfg.hud_cpu) figures.push_back({"CPU: " + measured(snap.cpuPercent, 0) + "%", cream});
    if (cfg.hud_ram)
        figures.push_back({"RAM: " + measured(snap.ramUsedGiB, 1) + (ramTotal > 0 ? "/" + formatDecimal(ramTotal, 1) : "") + " GB", cream});
    if (cfg.hud_gpu) figures.push_back({"GPU: " + measured(snap.gpuPercent, 0) + "%", cream});
    // The literal is split before the C because a hex escape takes every hex digit that follows,
    // and C would be read as part of it.
    if (cfg.hud_gpu_temp) figures.push_back({"GPU-Temp: " + measured(snap.gpuTempC, 0) + " \xC2\xB0" "C", tempColour(snap.gpuTempC)});
    if (cfg.hud_vram)
        figures.push_back({"VRAM: " + measured(snap.vramUsedGiB, 1) + (snap.vramTotalGiB > 0 ? "/" + formatDecimal(snap.vramTotalGiB, 1) : "") + " GB",
                           cream});
    if (!figures.empty()) {
        pushCompactFont(10 * s, true);
        float right = W - 8 * s;
        // Placed from the right edge inwards, so walking the list backwards leaves the figures
        // reading left to right in the order they were pushed.
        for (auto it = figures.rbegin(); it != figures.rend(); ++it) {
            const float fw = currentTextWidth(it->text);
            drawShadowText(dl, ImVec2(right - fw, 26 * s), it->colour, it->text);
            right -= fw + 12 * s;
        }
        popFont();
    }

    float mx = bx;
    for (int i = 0; i < 4; ++i) {
        // The index makes the id, so it stays the same when the sound label or the language
        // changes.
        const std::string id = std::to_string(i) + "##menu";
        if (hudButton(id.c_str(), ImVec2(mx, 5 * s), ImVec2(widths[i], 17 * s), labels[i], looks[i], true)) {
            if (i == 0) {
                app->session.soundOn = !app->session.soundOn;
                // The mute state is derived from the flag just flipped, which keeps the two from
                // drifting apart.
                sfx::setMuted(!app->session.soundOn);
            } else if (i == 1) {
                if (settingsOpen) closeSettings();
                else openSettings();
            } else if (i == 2) {
                chatVisible = !chatVisible;
            } else {
                requestLeave();
            }
        }
        mx += widths[i] + 2 * s;
    }
    if (halloweenEvent) drawHalloweenBats(dl, ImVec2(0, 0), ImVec2(W, 44 * s), "arena-top", s);
    endPanel();

    // Drawn into the foreground list once the panel is closed, so the bar's own area does not clip
    // it. Without such a list there is no tooltip.
    if (platinHovered && foreground) {
        const std::string& lang = currentLanguage();
        std::string text = std::string(tr("arena.platinSet")) + " (" + std::to_string(platinEquippedCount) + "/4)\n";
        for (const Json& piece : platinPieces)
            text += jsonString(piece, "name") + "  Lv." + std::to_string(jsonInt(piece, "level")) + "  +" +
                    formatDecimal2(jsonNumber(piece, "bonus_pct"), lang) + "%\n";
        text += std::string(tr("arena.platinLoot")) + "\n";
        text += std::string(tr("arena.setBonus")) + " " + formatDecimal2(platinSetBonusPct, lang) + "% " +
                tr(platinSetActive ? "arena.platinOn" : "arena.platinOff");
        text += "\n" + std::string(tr("arena.platinTotal")) + " +" + formatDecimal2(platinEffectivePct, lang) + "%";
        pushCompactFont(9 * s, false);
        const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
        float left = platinMin.x;
        const float top = platinMax.y + 4 * s;
        const ImVec2 size(ts.x + 12 * s, ts.y + 12 * s);
        // Shifts the tooltip left when it would pass the right margin: at scale 1, width 1000 and
        // size 300, a left edge of 800 becomes 692. The inner maximum keeps the start of the text
        // on screen when the box is wider than the display.
        if (left + size.x > W - 8 * s) left = std::max(W - 8 * s - size.x, 8 * s);
        foreground->AddRectFilled(ImVec2(left, top), ImVec2(left + size.x, top + size.y), 0xEB040A10, 3 * s);
        foreground->AddRect(ImVec2(left, top), ImVec2(left + size.x, top + size.y), 0xFF17A0D4, 3 * s, 0, 1.0f);
        drawShadowText(foreground, ImVec2(left + 6 * s, top + 6 * s), cream, text);
        popFont();
    }

    // The logo hangs below the bar, above every HUD panel but under the windows the player opened.
    const std::string logo = assetPath(halloweenEvent ? "assets/images/logohelloween.png" : "assets/ostrel-reference/logo.png");
    const CachedTexture* tex = getTexture(logo);
    const float h = 118 * s;
    const bool loaded = tex && tex->drawId && tex->height > 0;
    // Keeps the picture's proportions at a fixed height: 512 by 256 at height 118 gives 236. Until
    // the texture is ready a ratio of 2.2 sizes the window, and the height test above guards the
    // division.
    const float w = loaded ? h * static_cast<float>(tex->width) / static_cast<float>(tex->height) : 2.2f * h;
    ImGui::SetNextWindowPos(ImVec2((W - w) / 2, 16 * s));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // NoMouseInputs matters because the window overlaps the lower part of the bar, and without it
    // the logo would catch the mouse there.
    ImGui::Begin("##hud-logo", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus);
    // Has to come after Begin, because it acts on the current window.
    raiseCurrentBelowOpenWindows();
    if (loaded) {
        const ImVec2 p = ImGui::GetWindowPos();
        ImGui::GetWindowDrawList()->AddImage(imTextureId(*tex), p, ImVec2(p.x + w, p.y + h));
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}
