// The arena's settings window: opening takes a copy of the settings, Cancel puts it back, Save
// writes the settings files and tells the web back end about a changed no-SP-from-PvE choice.
#include "app/gamepad_bindings.h"
#include "app/app_context.h"
#include "app/version.h"
#include "arena/hud/panel_chrome.h"
#include "arena/hud/settings/screen_draw.h"
#include "arena/hud/settings/screen_tabs.h"
#include "arena/hud/settings/settings_revert.h"
#include "arena/session/arena_screen.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

using namespace settings;

// The settings window works on the live config: a flag click changes app->config at once, and the
// tabs are handed the whole screen. Opening therefore takes a copy, Cancel restores from it, and
// Save compares against it to see whether the SP choice has changed. Floor brightness, dust and
// the SP sync flag are held in screen members outside the config, so each has a snapshot of its
// own, and the gamepad bindings keep theirs. Opening an already open window returns early, since a
// second snapshot would replace the original values with edited ones. drawSettings runs per frame
// and ends the session through closeSettings.
void ArenaScreen::openSettings() {
    if (settingsOpen) return;
    settingsCopy = app->config;
    snapshotFloorBrightness = overlayFloorBrightness;
    snapshotDustPermanent = dustPermanent;
    snapshotSpRewardsSynced = spRewardsSynced;
    gamepad::snapshotBindings();
    settingsOpen = true;
}

// Returns at once when the window is not open, so an old snapshot cannot be written over the live
// config. Pending key and pad capture is dropped on both paths, before anything is saved or
// restored.
void ArenaScreen::closeSettings(bool save) {
    if (!settingsOpen) return;
    gamepad::cancelCapture();
    keyCapture = 0;
    keyCaptureFlag = false;
    Config& config = app->config;
    if (save) {
        // These two values are edited in screen members, so they must reach the config before
        // save() writes it.
        config.floor_brightness = overlayFloorBrightness;
        config.dust_permanent = dustPermanent;
        config.save();
        gamepad::commitBindings();
        // The comparison is with the copy from opening, so switching the choice on and off again
        // posts nothing. If it was false at opening and is true now, the post carries disabled =
        // true.
        if (std::optional<bool> disabled = spRewardsChange(config, settingsCopy)) {
            spRewardsSynced = true;
            postRequest("gameloop.php", Json{{"action", "save_sp_rewards_setting"}, {"disabled", *disabled}}, {});
        }
    } else {
        // Restores a list of fields instead of assigning the whole copy, so a config value outside
        // that list keeps whatever it has now.
        restoreEditableFields(config, settingsCopy);
        // A flag click has already switched the interface and chat language, so restoring the
        // config field alone would leave both on the cancelled choice.
        setLanguage(config.language);
        sendChatLanguage();
        overlayFloorBrightness = snapshotFloorBrightness;
        dustPermanent = snapshotDustPermanent;
        spRewardsSynced = snapshotSpRewardsSynced;
        gamepad::revertBindings();
    }
    settingsOpen = false;
}

void ArenaScreen::selectSettingsTab(int32_t tab) {
    // Moving to another tab clears a pending key capture; clicking the tab already shown leaves it
    // waiting.
    if (tab != settingsTab) keyCapture = 0;
    settingsTab = tab;
}

namespace {

// Paints a simplified flag into the rectangle from a to b, sized in fractions of it. An unknown
// code paints nothing and leaves just the caller's frame.
void flag(ImDrawList* dl, const std::string& code, ImVec2 a, ImVec2 b) {
    const float w = b.x - a.x, h = b.y - a.y;
    // Neighbouring bands compute their common edge with the same expression, so no gap opens
    // between them. With h = 18 and three colours the edges lie at 0, 6, 12 and 18.
    auto bandsH = [&](std::initializer_list<unsigned> colours) {
        const int n = static_cast<int>(colours.size());
        int i = 0;
        for (unsigned c : colours) {
            dl->AddRectFilled(ImVec2(a.x, a.y + h * i / n), ImVec2(b.x, a.y + h * (i + 1) / n), rgbToCol32(c));
            ++i;
        }
    };
    // The yellow of "es" is listed twice, so that four equal bands make it half the flag's height.
    if (code == "de") bandsH({0x000000, 0xDD0000, 0xFFCE00});
    else if (code == "es") bandsH({0xC60B1E, 0xFFC400, 0xFFC400, 0xC60B1E});
    else if (code == "ru") bandsH({0xFFFFFF, 0x0039A6, 0xD52B1E});
    else if (code == "fr") {
        const unsigned c[3] = {0x0055A4, 0xFFFFFF, 0xEF4135};
        for (int i = 0; i < 3; ++i) dl->AddRectFilled(ImVec2(a.x + w * i / 3, a.y), ImVec2(a.x + w * (i + 1) / 3, b.y), rgbToCol32(c[i]));
    } else if (code == "en") {
        dl->AddRectFilled(a, b, rgbToCol32(0x012169));
        // Both white bars go down before the red ones, or the second white bar would cut the red
        // cross. White spans 0.38 to 0.62 and red 0.44 to 0.56, which leaves a white rim of 0.06
        // on either side.
        dl->AddRectFilled(ImVec2(a.x, a.y + 0.38f * h), ImVec2(b.x, a.y + 0.62f * h), rgbToCol32(0xFFFFFF));
        dl->AddRectFilled(ImVec2(a.x + 0.38f * w, a.y), ImVec2(a.x + 0.62f * w, b.y), rgbToCol32(0xFFFFFF));
        dl->AddRectFilled(ImVec2(a.x, a.y + 0.44f * h), ImVec2(b.x, a.y + 0.56f * h), rgbToCol32(0xC8102E));
        dl->AddRectFilled(ImVec2(a.x + 0.44f * w, a.y), ImVec2(a.x + 0.56f * w, b.y), rgbToCol32(0xC8102E));
    } else if (code == "tr") {
        dl->AddRectFilled(a, b, rgbToCol32(0xE30A17));
        const ImVec2 c(a.x + 0.42f * w, a.y + h / 2);
        dl->AddCircleFilled(c, 0.28f * h, rgbToCol32(0xFFFFFF), 16);
        // The red disc reaches 0.32 h to the right of the white centre, past the white radius of
        // 0.28 h, so what remains is a crescent open to the right.
        dl->AddCircleFilled(ImVec2(c.x + 0.1f * h, c.y), 0.22f * h, rgbToCol32(0xE30A17), 16);
    }
}

} // namespace

void ArenaScreen::drawSettings(ImDrawList*, ImVec2 display) {
    const float s = uiScale();
    Config& config = app->config;
    // At most 720 by 800 UI units, with 10 units left free on each side of a smaller display. At
    // scale 1 a 1280 by 720 display gives a window of 720 by 700.
    const float w = std::min(display.x - 20 * s, 720 * s), h = std::min(display.y - 20 * s, 800 * s);
    const ImVec2 pos((display.x - w) / 2, (display.y - h) / 2);
    const float right = pos.x + w, bottom = pos.y + h;
    ImDrawList* dl = beginPanel("##settings", pos, ImVec2(right, bottom), true);
    const ImVec2 origin = drawPanelFrame(dl, pos, ImVec2(right, bottom), tr("arena.settings"), 24 * s);
    const float x0 = origin.x, y0 = origin.y;

    const std::string version = std::string(tr("arena.clientVer")) + " " + kClientVersion;
    shadowText(dl, ImVec2(right - 16 * s - textWidth(10, version), y0 - 24 * s + (24 * s - 10 * s) / 2), rgbToCol32(0xC4B8A8), 10,
               version);

    float y = y0 + 6 * s;
    shadowText(dl, ImVec2(x0 + 12 * s, y + 2 * s), rgbToCol32(0xDCC89B), 9, tr("arena.language"));
    static const char* kFlags[] = {"de", "en", "tr", "fr", "es", "ru"};
    for (int i = 0; i < 6; ++i) {
        const std::string code = kFlags[i];
        const ImVec2 a(x0 + (86 + i * 34) * s, y), b(a.x + 28 * s, a.y + 18 * s);
        bool hovered = false;
        const bool clicked = hitArea(("##alang" + code).c_str(), a, ImVec2(28 * s, 18 * s), &hovered);
        flag(dl, code, a, b);
        const bool current = code == config.language;
        dl->AddRect(a, b, rgbToCol32(current ? 0xFFD700 : hovered ? 0xC9A050 : 0x3A2414), 0, 0, current ? 2.0f : 1.0f);
        // Clicking the current flag does nothing, so no needless chat language message goes out.
        if (clicked && !current) {
            config.language = code;
            setLanguage(code);
            sendChatLanguage();
        }
    }

    y = y0 + 32 * s;
    // Takes off two margins of 12 and three gaps of 4; the shares add up to 1 and fill the rest.
    // With 720 from x0 to right at scale 1, 684 remain and the second tab gets 273.6.
    const float avail = (right - x0) - 24 * s - 3 * 4 * s;
    static const float kShare[] = {0.16f, 0.40f, 0.22f, 0.22f};
    static const char* kTabLabels[] = {"arena.tabGfx", "arena.tabArena", "arena.tabPad", "arena.tabKeys"};
    static const char* kTabIds[] = {"##settabgfx", "##settabarena", "##settabpad", "##settabkeys"};
    float tx = x0 + 12 * s;
    for (int i = 0; i < 4; ++i) {
        const float bw = kShare[i] * avail;
        if (hudButton(kTabIds[i], ImVec2(tx, y), ImVec2(bw, 22 * s), tr(kTabLabels[i]), settingsTab == i ? lookGold : lookTab, true))
            selectSettingsTab(i);
        tx += bw + 4 * s;
    }

    y = y0 + 62 * s;
    if (settingsTab == 2) {
        drawControllerTab(*this, dl, x0, y, right, bottom); // its binding list scrolls above the footer itself
    } else {
        // In a short window the rows would run under SAVE/CANCEL: the tab body ends above the
        // footer and scrolls when it does not fit.
        ImGui::SetCursorScreenPos(ImVec2(x0, y));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, rgbToCol32(0x000000, 0x3C));
        ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, rgbToCol32(0xC9A050));
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 5 * s);
        // The body ends 6 units above the buttons. The height is kept at 1 or more because ImGui
        // reads a zero or negative child size as relative to the space left.
        if (ImGui::BeginChild("##settabbody", ImVec2(right - 7 * s - x0, std::max(bottom - 46 * s - y, 1.0f)), false)) {
            ImDrawList* body = ImGui::GetWindowDrawList();
            const float top = ImGui::GetCursorScreenPos().y; // the body's top less its scroll
            float by = top;
            // The tab moves by down past its rows through the reference, so by - top is the
            // content height at any scroll position.
            if (settingsTab == 3) drawKeyboardTab(*this, body, x0, by, right);
            else if (settingsTab == 1) drawArenaTab(*this, body, x0, by, right);
            else drawGraphicsTab(*this, body, x0, by, right, bottom);
            // Texts drawn straight into the list do not count as content: the last row sets the height.
            ImGui::SetCursorScreenPos(ImVec2(x0, top));
            ImGui::Dummy(ImVec2(1, std::max(by - top, 1.0f)));
        }
        // EndChild is due even when BeginChild returned false, and the pops must match the one
        // style variable and three colours pushed above.
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(3);
    }

    const float mid = pos.x + w / 2, fy = bottom - 40 * s;
    const ImVec2 bs(130 * s, 24 * s);
    bool save = hudButton("##setsave", ImVec2(mid - 6 * s - bs.x, fy), bs, tr("arena.save"), lookGold, true);
    bool cancel = hudButton("##setclose", ImVec2(mid + 6 * s, fy), bs, tr("arena.cancel"), lookGrey, true);
    endPanel();
    // Closing waits until the panel has ended, so nothing drawn in this frame sees the settings
    // change halfway through.
    if (save) closeSettings(true);
    else if (cancel) closeSettings(false);
}
