// The fixed parts of the hub stage around the page: header, navigation tabs, market panel, footer,
// the zoom widget, and the two display settings (skin, content zoom) in the user settings file.
#include "app/json_read.h"
#include "app/app_context.h"
#include "app/settings_file.h"
#include "pages/camp/camp_page.h"
#include "pages/web/web_page.h"
#include "platform/files.h"
#include "screens/login_screen.h"
#include "screens/main_frame.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The skin the drawing code here goes by. It changes only through setHubDarkSkin; MainFrame's
// darkSkin is the stored choice and does not recolour anything by itself.
bool g_hubDark = false;

// Colours are packed with alpha highest and red lowest, ImGui's default order: 0xFF00D7FF is
// opaque gold, red 255, green 215, blue 0.
ImU32 pick(ImU32 darkColour, ImU32 goldColour) { return g_hubDark ? darkColour : goldColour; }

std::string userLine(const SessionState& s) {
    // A rank below 1 means none and shows as a dash.
    const std::string rank = s.rank < 1 ? "\xE2\x80\x93" : std::to_string(s.rank);
    return std::string(tr("hdr.user")) + ": " + s.username + "  |  " + tr("hdr.rank") + ": " + rank;
}

// One entry of the footer row; url is read only for kind 1, and kind 0 takes no clicks.
struct FooterLink {
    std::string text;
    int kind = 0; // 0 plain text, 1 web link, 2 applications, 3 skin switch
    std::string url;
};

} // namespace

bool hubDarkSkin() { return g_hubDark; }
void setHubDarkSkin(bool dark) { g_hubDark = dark; }

// The dark skin keeps files of the same names in a subfolder, so "header-bg.webp" becomes
// "assets/ostrel-reference/dark/header-bg.webp". An image asked for here has to exist in both
// folders.
std::string skinAsset(const char* name) {
    return assetPath(std::string(g_hubDark ? "assets/ostrel-reference/dark/" : "assets/ostrel-reference/") + name);
}

void drawHeaderBox(ImDrawList* dl, ImVec2 min, ImVec2 max) {
    if (g_hubDark) {
        fillGradientV(dl, min, max, 0xFF30221A, 0xFF18100C);
        dl->AddRect(min, max, 0xFF68554A, 0, 0, 1);
    } else {
        fillGradientV(dl, min, max, 0xFF18283A, 0xFF0E1524);
        dl->AddRect(min, max, 0xFF224A6B, 0, 0, 1);
        dl->AddLine(ImVec2(min.x + 1, min.y + 1), ImVec2(max.x - 1, min.y + 1), 0x2E508CB4);
    }
}

// Draws the header in two blocks: user and currencies on the left, message and help rows on the
// right. Text is measured before the boxes are drawn, and each measurement holds only for the font
// pushed at that moment, so the push and pop pairs must stay around their measurements.
void MainFrame::drawHeader(float x, float y, float w) {
    const float z = uiZoom();
    const float h = 70 * z;
    const ImU32 t = pick(0xFFE8DED8, 0xFFA4C8D8);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const SessionState& s = app->session;

    // Two gradients meet at 55 percent of the height and share the colour there, so no seam shows.
    // The image and frame go on top.
    fillGradientV(dl, ImVec2(x, y), ImVec2(x + w, y + 0.55f * h), pick(0xFF54423A, 0xFF80B0D0),
                  pick(0xFF30221A, 0xFF4878A0));
    fillGradientV(dl, ImVec2(x, y + 0.55f * h), ImVec2(x + w, y + h), pick(0xFF30221A, 0xFF4878A0),
                  pick(0xFF201812, 0xFF38608A));
    drawImageCover(dl, skinAsset("header-bg.webp"), ImVec2(x, y), ImVec2(x + w, y + h), 0.5f, 0.5f);
    dl->AddRect(ImVec2(x, y), ImVec2(x + w, y + h), pick(0xFF18100A, 0xFF18283A), 0, 0, 1);
    if (s.eventActive) drawHalloweenBats(dl, ImVec2(x, y), ImVec2(x + w, y + h), "bar", z);
    if (!g_hubDark) dl->AddLine(ImVec2(x + 1, y + 1), ImVec2(x + w - 1, y + 1), 0x59B4E6FF);

    const std::string user = userLine(s);
    struct Currency {
        const char* icon;
        std::string label;
        std::string value;
    };
    const Currency currencies[] = {
        {"assets/images/items/silber.webp", tr("hdr.silver"), formatNumber(s.silver, 2)},
        {"assets/images/items/gold.webp", tr("hdr.gold"), formatNumber(s.gold, 0)},
        {"assets/images/items/jackpot.webp", "Jackpot", formatNumber(campPage->extra.jackpot, 2)},
    };

    pushUiFont(9, false);
    float X = 16 * z;
    // The 30 per currency matches the drawing loop below: 20 up to the label, 4 between label and
    // value, 6 after it. The 16 is the padding at both ends. Change them together.
    for (const Currency& c : currencies) X += textWidth(c.label) + textWidth(c.value) + 30 * z;
    const float r2 = std::max(fontSize() + 4 * z, 18 * z);
    popFont();
    pushUiFont(11, false);
    const float Y = textWidth(user) + 16 * z;
    const float r1 = std::max(fontSize() + 4 * z, 18 * z);
    // The user box grows with its content but stops at 42 percent of the header's width.
    const float B = std::min(0.42f * w, std::max(X, Y));

    const float bx = x + 12 * z, by = y + (h - r1 - r2) / 2;
    drawHeaderBox(dl, ImVec2(bx, by), ImVec2(bx + B, by + r1));
    // Clipped because a long user name can be wider than the capped box.
    dl->PushClipRect(ImVec2(bx, by), ImVec2(bx + B, by + r1), true);
    dl->AddText(ImVec2(bx + 8 * z, by + (r1 - fontSize()) / 2), t, user.c_str());
    dl->PopClipRect();
    popFont();
    // Starts one pixel early so both boxes share a border line. Its width is not capped: the
    // currency row would otherwise run out of its frame.
    drawHeaderBox(dl, ImVec2(bx, by + r1 - 1), ImVec2(bx + std::max(B, X), by + r1 + r2));

    pushUiFont(9, false);
    float cx = bx + 8 * z;
    const float ty = by + r1 + (r2 - fontSize()) / 2;
    for (const Currency& c : currencies) {
        const ImVec2 iconMin(cx + 4 * z, by + r1 + (r2 - 13 * z) / 2);
        drawImageContain(dl, assetPath(c.icon), iconMin, ImVec2(iconMin.x + 13 * z, iconMin.y + 13 * z), 0.5f);
        dl->AddText(ImVec2(cx + 20 * z, ty), t, c.label.c_str());
        const float vx = cx + 20 * z + textWidth(c.label) + 4 * z;
        dl->AddText(ImVec2(vx, ty), t, c.value.c_str());
        cx = vx + textWidth(c.value) + 6 * z;
    }
    popFont();

    pushUiFont(10, false);
    const float f = fontSize();
    const float rh = std::max(f + 4 * z, 18 * z);
    // Follows the translated label, but stays between 220 and 320 units so that the column keeps
    // its shape in each language.
    const float cw = std::clamp(textWidth(std::string("[S]  ") + tr("hdr.write")) + 24 * z, 220 * z, 320 * z);
    const float colX = x + w - 12 * z - cw;
    // Centres three rows. At zoom 1 with 18-pixel rows, (70 - 54) / 2 leaves 8 pixels above them.
    const float top = y + (h - 3 * rh) / 2;
    const ImU32 hoverColour = pick(0xFFFAF4F0, 0xFF00D7FF);
    // openPage gets the first try; the web page loads the query only when it returns false.
    auto route = [this](const std::string& query) {
        if (!openPage(query)) webPage->navigate(query);
    };

    const std::string unread = campPage->extra.unread_messages < 1
                                   ? std::string(tr("hdr.none"))
                                   : std::to_string(campPage->extra.unread_messages) + " " + tr("hdr.new");
    struct Row {
        const char* id;
        const char* marker;
        std::string label;
    };
    const Row rows[] = {{"##hdr-msg", "[N]", unread}, {"##hdr-write", "[S]", tr("hdr.write")}};
    for (int i = 0; i < 2; ++i) {
        // Stepping by rh - 1 lets neighbouring rows share one border line.
        const float ry = top + i * (rh - 1);
        drawHeaderBox(dl, ImVec2(colX, ry), ImVec2(colX + cw, ry + rh));
        const float m = textWidth(rows[i].marker) + 12 * z;
        dl->AddLine(ImVec2(colX + m, ry), ImVec2(colX + m, ry + rh), pick(0xFF68554A, 0xFF224A6B));
        dl->AddText(ImVec2(colX + 6 * z, ry + (rh - f) / 2), t, rows[i].marker);
        bool hovered = false;
        // The clickable part begins right of the marker cell, so the marker itself does not react.
        const bool clicked = hitArea(rows[i].id, ImVec2(colX + m, ry), ImVec2(cw - m, rh), &hovered);
        dl->AddText(ImVec2(colX + m + 6 * z, ry + (rh - f) / 2), hovered ? hoverColour : t, rows[i].label.c_str());
        // Both rows lead to the same page.
        if (clicked) route("page=nachrichten");
    }

    // Third row, continuing the same step: twice rh - 1.
    const float r3 = top + 2 * rh - 2;
    drawHeaderBox(dl, ImVec2(colX, r3), ImVec2(colX + cw, r3 + rh));
    const float textY = r3 + (rh - f) / 2;
    const std::string help = std::string("[") + tr("hdr.help") + "]";
    float lx = colX + 6 * z;
    bool hovered = false;
    if (hitArea("##hdr-help", ImVec2(lx, r3), ImVec2(textWidth(help), rh), &hovered)) route("page=hilfe");
    dl->AddText(ImVec2(lx, textY), hovered ? hoverColour : t, help.c_str());
    lx += textWidth(help) + 8 * z;
    const std::string discord = "[Discord]";
    if (hitArea("##hdr-discord", ImVec2(lx, r3), ImVec2(textWidth(discord), rh), &hovered))
        openUrl(kCommunityInvite);
    dl->AddText(ImVec2(lx, textY), hovered ? hoverColour : t, discord.c_str());
    lx += textWidth(discord) + 8 * z;
    const std::string id = "ID:" + std::to_string(s.userId);
    dl->AddText(ImVec2(lx, textY), t, id.c_str());
    popFont();
}

// Draws the tabs in equal widths across the bar and carries out a click on one of them.
void MainFrame::drawNav(float x, float y, float w) {
    const float z = uiZoom();
    const float h = 34 * z;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    fillGradientV(dl, ImVec2(x, y), ImVec2(x + w, y + h / 2), pick(0xFF54423A, 0xFF9AC0D8), pick(0xFF40302A, 0xFF6894B8));
    fillGradientV(dl, ImVec2(x, y + h / 2), ImVec2(x + w, y + h), pick(0xFF40302A, 0xFF6894B8),
                  pick(0xFF30221A, 0xFF48739A));
    drawImageCover(dl, skinAsset("navigation-bg.webp"), ImVec2(x, y), ImVec2(x + w, y + h), 0.5f, 0.5f);
    dl->AddRect(ImVec2(x, y), ImVec2(x + w, y + h), pick(0xFF18100A, 0xFF18283A), 0, 0, 1);
    if (app->session.eventActive) drawHalloweenBats(dl, ImVec2(x, y), ImVec2(x + w, y + h), "bar", z);

    struct Tab {
        const char* key;
        const char* query;
    };
    std::vector<Tab> tabs = {{"nav.lager", "page=lager"}, {"nav.markt", "page=markt&cat=items"},
                             {"nav.liga", "page=liga"},   {"nav.bank", "page=bank"},
                             {"nav.kata", "page=katakomben"}, {"nav.rank", "page=rank"},
                             {"nav.editor", "page=editor"}};
    // The order here is the order on screen: the admin tab is slipped in before logout, which
    // stays last.
    if (app->session.isAdmin) tabs.push_back({"nav.admin", "page=admin"});
    tabs.push_back({"nav.logout", "page=logout"});

    pushUiFont(10, true);
    // With 900 pixels, the 8 usual tabs get 112.5 each; the admin tab makes it 9 of 100.
    const float tw = w / static_cast<float>(tabs.size());
    for (size_t i = 0; i < tabs.size(); ++i) {
        const ImVec2 min(x + i * tw, y), max(x + (i + 1) * tw, y + h);
        // All tabs use the id "##tab"; the pushed index keeps them apart for ImGui.
        ImGui::PushID(static_cast<int>(i));
        bool hovered = false;
        const bool clicked = hitArea("##tab", min, ImVec2(tw, h), &hovered);
        ImGui::PopID();
        // The current page's shade wins, so hovering over it changes nothing.
        if (isCurrentPage(tabs[i].query)) dl->AddRectFilled(min, max, pick(0x7318100A, 0x2E122846));
        else if (hovered) dl->AddRectFilled(min, max, pick(0x5018100A, 0x38BEEBFF));
        if (i + 1 < tabs.size())
            dl->AddLine(ImVec2(max.x - 1, y + 1), ImVec2(max.x - 1, y + h - 1), pick(0xFF18100A, 0xFF20304A));
        drawTextCentered(dl, min, max, pick(0xFFF6EEE8, 0xFF08121A), tr(tabs[i].key));
        if (clicked) {
            // Logout is an action of the program: its query is only a marker and is not opened as
            // a page.
            if (std::string(tabs[i].query) == "page=logout") app->logout();
            else if (!openPage(tabs[i].query)) webPage->navigate(tabs[i].query);
        }
    }
    popFont();
}

// Draws the panel with the market button and returns the height it used, including a gap of 8
// units below, so the caller can place the next part.
float MainFrame::drawMarketPanel(float x, float y, float w) {
    const float z = uiZoom();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    pushUiFont(11, true);
    // Button size is measured in the button's own font, before any drawing, since the panel's
    // height depends on it.
    const float bh = fontSize() + 12 * z;
    const float bw = textWidth(tr("camp.marketBtn")) + 24 * z;
    popFont();
    pushUiFont(10, false);
    const float l10 = fontSize();
    popFont();
    // Padding, small line, gap, button, padding. If the fonts were 10 and 11 pixels high at zoom
    // 1, that gives 10 + 10 + 6 + 23 + 10 = 59, just over the minimum of 56.
    const float ph = std::max(10 * z + l10 + 6 * z + bh + 10 * z, 56 * z);
    const ImVec2 min(x, y), max(x + w, y + ph);
    fillGradientV(dl, min, max, pick(0xFF40302A, 0xFF80B0D0), pick(0xFF30221A, 0xFF4878A0));
    drawImage(dl, skinAsset("market-panel.webp"), min, max);
    dl->AddRect(min, max, pick(0xFF60483A, 0xFF223A5A), 0, 0, 1);

    const float by = y + 10 * z + l10 + 6 * z;
    pushUiFont(10, false);
    dl->AddText(ImVec2(x + 14 * z, y + 10 * z), pick(0xFFDCD0C8, 0xFF10146A), tr("camp.marketKick"));
    popFont();
    pushUiFont(13, true);
    dl->AddText(ImVec2(x + 14 * z, by + (bh - fontSize()) / 2), pick(0xFFDCD0C8, 0xFF10188A), tr("camp.marketMore"));
    popFont();

    const ImVec2 bpos(x + w - 14 * z - bw, by), bsize(bw, bh);
    bool clicked = false;
    // The dark button is put together here from gradient, image and frame; the gold one comes from
    // skinButton. Both use the same id and rectangle, and the click is handled once for both
    // below.
    if (g_hubDark) {
        bool hovered = false;
        clicked = hitArea("##to-market", bpos, bsize, &hovered);
        const ImVec2 bmax(bpos.x + bw, bpos.y + bh);
        fillGradientV(dl, bpos, bmax, hovered ? 0xFF88736A : 0xFF68554A, hovered ? 0xFF54423A : 0xFF40302A);
        drawImage(dl, skinAsset(hovered ? "button-hover.webp" : "button-normal.webp"), bpos, bmax);
        dl->AddRect(bpos, bmax, 0xFF30221A, 0, 0, 1);
        pushUiFont(11, true);
        drawTextCentered(dl, bpos, bmax, 0xFFFAF4F0, tr("camp.marketBtn"));
        popFont();
    } else {
        clicked = skinButton("##to-market", bpos, bsize, tr("camp.marketBtn"), 11, true, true, 0xFF08121A);
    }
    if (clicked && !openPage("page=markt&cat=items")) webPage->navigate("page=markt&cat=items");
    return ph + 8 * z;
}

// Draws one centred row of links and figures, and returns its height. The list is rebuilt on each
// call, so counts and the skin label follow the current state.
float MainFrame::drawFooter(float x, float y, float w) {
    const float z = uiZoom();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string root = siteRootFromWebBase(app->config.web_base);
    // The skin entry names the skin a click switches to, not the one in use.
    const std::vector<FooterLink> links = {
        {"\xC2\xA9 VORLANE ARENA", 0, {}},
        {"IMPRESSUM", 1, root + "impressum.php"},
        {"AGB", 1, root + "agb.php"},
        {"DATENSCHUTZ", 1, root + "datenschutz.php"},
        {"WIDERRUFSBELEHRUNG", 1, root + "widerruf.php"},
        {"BEWERBUNGEN", 2, {}},
        {g_hubDark ? "DESIGN: GOLD" : "DESIGN: DUNKEL", 3, {}},
        {"REGISTRIERT: " + std::to_string(campPage->snapshot.footer_registered), 0, {}},
        {"ONLINE: " + std::to_string(campPage->snapshot.footer_online), 0, {}},
    };
    pushUiFont(10, false);
    const float f = fontSize();
    const std::string sep = "  |  ";
    const float sw = textWidth(sep);
    float total = 0;
    // Separators stand only between entries: 9 entries make 8 of them.
    for (size_t i = 0; i < links.size(); ++i) total += textWidth(links[i].text) + (i + 1 < links.size() ? sw : 0);
    // A row of 700 in a width of 900 starts 100 in. One wider than w starts at x and runs over on
    // the right, not on both sides.
    float px = x + std::max(0.0f, (w - total) / 2);
    const float ty = y + 4 * z;
    for (size_t i = 0; i < links.size(); ++i) {
        const FooterLink& link = links[i];
        const float lw = textWidth(link.text);
        bool hovered = false, clicked = false;
        // Plain entries get no hit area, so hovered stays false and they keep their dull colour.
        if (link.kind != 0) {
            ImGui::PushID(static_cast<int>(i));
            clicked = hitArea("##flink", ImVec2(px, ty), ImVec2(lw, f), &hovered);
            ImGui::PopID();
        }
        const ImU32 colour = hovered ? 0xFF00D7FF
                                     : link.kind != 0 ? pick(0xFFE8DED8, 0xFFA0D5E8) : pick(0xFFBCA89A, 0xFF74A5C4);
        dl->AddText(ImVec2(px, ty), colour, link.text.c_str());
        px += lw;
        if (i + 1 < links.size()) {
            dl->AddText(ImVec2(px, ty), pick(0x8CBCA89A, 0x8C27A2C9), sep.c_str());
            px += sw;
        }
        if (clicked) {
            if (link.kind == 1) openUrl(link.url);
            else if (link.kind == 2) openApplications();
            else if (link.kind == 3) {
                // The flip must come before setSkin, which saves and sends whatever darkSkin holds
                // by then.
                darkSkin = !darkSkin;
                setSkin();
            }
        }
    }
    popFont();
    if (app->session.eventActive) drawHalloweenBats(dl, ImVec2(x, y), ImVec2(x + w, y + f + 8 * z), "bar", z);
    return f + 8 * z;
}

// Draws the zoom buttons in a small window of their own. Its sizes are plain pixels without
// uiZoom, so it does not change size under the pointer while the content is zoomed.
void MainFrame::drawZoom() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Keeps 8 pixels from the bottom and from the scrollbar. On 1280 by 720 with a 14-pixel
    // scrollbar, the corner lies at 1144, 690.
    ImGui::SetNextWindowPos(ImVec2(display.x - ImGui::GetStyle().ScrollbarSize - 8 - 114, display.y - 22 - 8));
    ImGui::SetNextWindowSize(ImVec2(114, 22));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, 0x00000000);
    ImGui::Begin("##content-zoom", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav);
    const ImVec2 origin = ImGui::GetWindowPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    char pct[16];
    // Tenths have no exact float form, so cutting off instead of rounding could show a percentage
    // one too low.
    std::snprintf(pct, sizeof pct, "%d%%", static_cast<int>(std::lround(contentZoom * 100)));
    struct Button {
        const char* id;
        float x, w;
        std::string label;
        bool enabled;
        int step;
    };
    // The limits 0.81 and 1.59 sit just inside the range, so float rounding at 0.8 or 1.6 cannot
    // leave a button enabled there. Widths and gaps fill the window: 28 + 3 + 52 + 3 + 28 = 114.
    const Button buttons[] = {{"##z-out", 0, 28, "-", contentZoom > 0.81f, -1},
                              {"##z-pct", 31, 52, pct, true, 0},
                              {"##z-in", 86, 28, "+", contentZoom < 1.59f, +1}};
    bool anyHovered = false;
    for (const Button& b : buttons) {
        const ImVec2 min(origin.x + b.x, origin.y), max(min.x + b.w, min.y + 22);
        bool hovered = false;
        const bool clicked = hitArea(b.id, min, ImVec2(b.w, 22), &hovered, b.enabled);
        // The tooltip explains the keys also while a button is disabled at the end of the range;
        // only the highlight follows the enabled state.
        anyHovered |= ImGui::IsItemHovered();
        fillGradientV(dl, min, max, hovered ? 0xFF20406A : 0xFF14243A, 0xFF08101A);
        dl->AddRect(min, max, 0xFF50A0C9, 0, 0, 1);
        drawTextCentered(dl, min, max, b.enabled ? 0xFFB0E0F0 : 0xFF40708A, b.label);
        if (clicked) stepZoom(b.step);
    }
    // SetTooltip takes a format string, so the percent sign is doubled.
    if (anyHovered)
        ImGui::SetTooltip("Inhalt vergrößern oder verkleinern.\nStrg + Mausrad. Klick auf die Prozentzahl oder Strg + 0 "
                          "setzt auf 100%%.");
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}

// Step -1 or +1 moves by a tenth, 0 goes back to 100 percent.
void MainFrame::stepZoom(int step) {
    const float old = contentZoom;
    // Rounding snaps to whole tenths, so errors do not add up over many steps. A stored 0.94
    // stepped up gives 1.04 and lands on 1.0.
    const float next = step == 0 ? 1.0f : std::round((old + 0.1f * static_cast<float>(step)) * 10.0f) / 10.0f;
    contentZoom = std::clamp(next, 0.8f, 1.6f);
    // Saves only a real change: at 1.6, a further step up is clamped back and writes nothing.
    if (std::fabs(contentZoom - old) >= 0.001f) saveZoom();
}

// Every early return leaves the gold skin, and contentZoom as it was. A readable file without a
// zoom value sets it to 1.0.
void MainFrame::loadDisplaySettings() {
    darkSkin = false;
    const std::string& path = app->config.settings_path;
    std::string text;
    if (path.empty() || !readSettingsText(path, text)) return;
    Json doc = jsonParse(text);
    if (!doc.is_object()) return;
    // A member of another type reads as its default.
    darkSkin = jsonString(doc, "brisel_skin") == "dark";
    // The file can be edited by hand, so a value such as 5 is pulled back to 1.6.
    contentZoom = std::clamp(static_cast<float>(jsonNumber(doc, "content_zoom", 1.0)), 0.8f, 1.6f);
}

namespace {

// An empty path means there is no settings file, and nothing is saved.
void writeSettingsKey(const std::string& path, const char* key, const Json& value) {
    if (!path.empty()) rewriteSettingsKey(path, key, value);
}

} // namespace

void MainFrame::saveZoom() {
    // Widening to double keeps the float's own rounding, so 0.9 goes in as about 0.89999998. The
    // rounding in stepZoom and drawZoom absorbs that.
    writeSettingsKey(app->config.settings_path, "content_zoom", static_cast<double>(contentZoom));
}

// Stores the choice locally first, then tells the server, so it is kept on this machine whatever
// the request brings.
void MainFrame::setSkin() {
    writeSettingsKey(app->config.settings_path, "brisel_skin", darkSkin ? "dark" : "gold");
    // One request at a time: while skinReply still holds an earlier one, the new choice is only
    // written to the file.
    if (!skinReply.valid())
        skinReply = Http::getAsync(app->config.web_base + "index.php?page=lager&brisel_skin=" +
                                   (darkSkin ? "dark" : "gold"));
}
