/*
 * Draws the main window frame by frame: one scrolling stage with header, navigation, the current
 * page, panels and footer between curtains. It owns the page objects, and the number in page
 * decides which one is drawn. openPage turns a query into that number and wakes the page; for a
 * key it does not know it selects the web page and returns false, leaving the loading to the
 * caller. Skin and zoom are settled before anything is drawn, because the pages depend on them.
 * Changes reported by the market or web page refresh the camp page.
 */
#include "screens/main_frame.h"

#include "app/gamepad.h"
#include "app/app_context.h"
#include "pages/bank/bank_page.h"
#include "pages/camp/camp_page.h"
#include "pages/clan/clan_page.h"
#include "pages/editor/editor_page.h"
#include "pages/league/league_page.h"
#include "pages/market/market_page.h"
#include "pages/page_common.h"
#include "pages/rank/rank_page.h"
#include "pages/web/web_page.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"
#include "ui/torch.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

// The callbacks capture this, so the frame must stay at its address while the pages live. Those
// that reach webPage must not run during construction, since it is created last.
MainFrame::MainFrame(AppContext& a) : app(&a) {
    campPage = std::make_unique<CampPage>(
        a, [this] { app->openLoader(0); },
        [this](const std::string& query) {
            // False means that page is now 7 but nothing has been loaded yet, so the web page is
            // told where to go.
            if (!openPage(query)) webPage->navigate(query);
        });
    marketPage = std::make_unique<MarketPage>(a);
    leaguePage = std::make_unique<LeaguePage>(a);
    bankPage = std::make_unique<BankPage>(a);
    clanPage = std::make_unique<ClanPage>(a);
    rankPage = std::make_unique<RankPage>(a);
    editorPage = std::make_unique<EditorPage>(a, [this](const std::string& query) { openPage(query); });
    webPage = std::make_unique<WebPage>(a, [this](const std::string& query) { return openPage(query); });
    loadDisplaySettings();
}

// Pages go first, in reverse order of creation; then the replies.
MainFrame::~MainFrame() {
    // Resetting here, before the members are destroyed, means each page goes while the rest of the
    // frame still exists.
    webPage.reset();
    editorPage.reset();
    rankPage.reset();
    clanPage.reset();
    bankPage.reset();
    leaguePage.reset();
    marketPage.reset();
    campPage.reset();
}

void MainFrame::onReturnFromArena() {
    if (campPage) campPage->refresh();
}

// Returns true if the query was dealt with here. False means only that the web page was selected;
// the caller must still load the query. The page numbers set here are also used by isCurrentPage,
// drawPage and draw, so they have to change together.
bool MainFrame::openPage(const std::string& query) {
    const std::string key = pageParam(query);
    if (key == "lager" || key == "schmied") {
        page = 0;
        campPage->refresh();
    } else if (key == "markt" || key == "inventar" || key == "auktionshaus") {
        page = 2;
        // Several keys lead to this page, so it gets the full query and not just the fact that it
        // was opened; the same goes for the league page.
        marketPage->activate(query);
    } else if (key == "liga" || key == "soeldner") {
        page = 1;
        leaguePage->activate(query);
    } else if (key == "bank") {
        page = 3;
        bankPage->activate();
    } else if (key == "katakomben" || key == "profil") {
        page = 4;
        clanPage->activate();
    } else if (key == "rank" || key == "rangliste") {
        page = 5;
        rankPage->activate();
    } else if (key == "editor") {
        page = 6;
        editorPage->activate();
    } else if (key == "loader" || key == "arena") {
        // Neither this branch nor the logout below touches page, so the frame keeps its current
        // page.
        app->openLoader(0);
    } else if (key == "logout") {
        app->logout();
    } else {
        page = 7;
        return false;
    }
    return true;
}

// Tells whether the page for this query is showing. A key not listed here can match only through
// the web page's own current key.
bool MainFrame::isCurrentPage(const char* query) const {
    const std::string key = pageParam(query);
    if (key == "lager") return page == 0;
    if (key == "markt") return page == 2;
    // The league entry also counts as current while the web page itself is at soeldner.
    if (key == "liga") return page == 1 || (page == 7 && webPage->currentPage() == "soeldner");
    if (key == "bank") return page == 3;
    if (key == "katakomben") return page == 4;
    if (key == "rank") return page == 5;
    if (key == "editor") return page == 6;
    return page == 7 && webPage->currentPage() == key;
}

// Draws the current page at the given screen position and returns the height it used, which draw
// adds to its running y. Page 6 does not come through here, as draw handles it separately.
float MainFrame::drawPage(float x, float y, float width) {
    const ImVec2 origin(x, y);
    switch (page) {
    case 0: return campPage->draw(origin, width);
    case 1: return leaguePage->draw(origin, width);
    case 3: return bankPage->draw(origin, width);
    case 4: return clanPage->draw(origin, width);
    case 5: return rankPage->draw(origin, width);
    case 2: {
        const float h = marketPage->draw(origin, width);
        // Asked after the market has drawn, so a change made during that draw reaches the camp in
        // the same frame.
        if (marketPage->takeCampRefresh()) campPage->refresh();
        return h;
    }
    default: break;
    }
    // Web page: the header's camp values stay current while it shows.
    const float z = uiZoom();
    campPage->tick();
    ImGui::SetCursorScreenPos(ImVec2(x, y + 4 * z));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0xEB080F1C);
    ImGui::PushStyleColor(ImGuiCol_Border, 0xFF223A5A);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 2 * z);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10 * z, 8 * z));
    // The child fits its content. This UI library sizes a child only from outside, so it takes the
    // height its content had in the last frame, as an auto-fitting window does; the first frame
    // has only the minimum below to go by.
    const float padY = ImGui::GetStyle().WindowPadding.y;
    // The style was read after the padding push, so padY is 8 * z. At z = 1 the starting height is
    // 488.
    const float childHeight = webContentHeight > 0 ? webContentHeight : 480 * z + padY;
    ImGui::BeginChild("##page-content", ImVec2(width, childHeight), true,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
    webPage->draw(ImGui::GetContentRegionAvail().x);
    if (webPage->dataChanged) {
        // Cleared before the refresh, so one change causes one refresh and not one in every frame.
        webPage->dataChanged = false;
        campPage->refresh();
    }
    // Pads a short page down to 480 * z. At z = 1 the content then runs from 8 to 480, and the
    // height below becomes 480 - 8 + 16 = 488, the same as the starting value, so a short page
    // does not jump after its first frame.
    ImGui::Dummy(ImVec2(0, std::max(0.0f, 480 * z - ImGui::GetCursorPosY())));
    const ImGuiWindow* child = ImGui::GetCurrentWindow();
    // Must be read before EndChild, after which the current window is the stage again.
    webContentHeight = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y + 2 * padY;
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    // Counts the gap of 4 * z above the child and an equal one below it.
    return 4 * z + childHeight + 4 * z;
}

void MainFrame::draw(float) {
    beginTorchFrame();
    gamepad::setCursorMode(true);
    setLanguage(app->config.language);
    pollApplication();

    setHubDarkSkin(darkSkin);
    setSkinIndex(darkSkin ? 1 : 0);
    setAssetRoot(&app->config);
    // Copied once, so a skin switch made while drawing does not mix the colours of two skins
    // within this function.
    const bool dark = darkSkin;

    ImGuiIO& io = ImGui::GetIO();
    // Zoom input is ignored on page 6, which does not use contentZoom, and while a text field
    // wants the keyboard.
    if (page != 6 && io.KeyCtrl && !io.WantTextInput) {
        if (io.MouseWheel > 0) stepZoom(+1);
        else if (io.MouseWheel < 0) stepZoom(-1);
        if (io.MouseWheel != 0) io.MouseWheel = 0; // the stage does not scroll as well
        if (ImGui::IsKeyPressed(GLFW_KEY_EQUAL, true) || ImGui::IsKeyPressed(GLFW_KEY_KP_ADD, true)) stepZoom(+1);
        if (ImGui::IsKeyPressed(GLFW_KEY_MINUS, true) || ImGui::IsKeyPressed(GLFW_KEY_KP_SUBTRACT, true)) stepZoom(-1);
        if (ImGui::IsKeyPressed(GLFW_KEY_0, true) || ImGui::IsKeyPressed(GLFW_KEY_KP_0, true)) stepZoom(0);
    }

    const ImVec2 display = io.DisplaySize;
    // The vertical scrollbar is always shown outside page 6, so its width is taken off in advance.
    const float available = display.x - ImGui::GetStyle().ScrollbarSize;
    // The stage is laid out 1135 units wide and fills 72 % of the available width at normal zoom.
    // With 1600 pixels available, base is about 1.015 and the stage about 1152 wide.
    const float base = available * 0.72f / 1135.0f;
    float z;
    // Page 6 follows the window size alone. Elsewhere the upper limit rises from 2 to 3.2 once the
    // user has zoomed in. The lower limit of 0.8 means the stage does not get narrower than 908
    // pixels.
    if (page == 6) z = std::clamp(base, 0.8f, 2.0f);
    else z = std::clamp(base * contentZoom, 0.8f, contentZoom > 1.01f ? 3.2f : 2.0f);
    // Has to come before the drawing below, as drawPage reads the value back through uiZoom.
    setUiZoom(z);

    const float W = 1135 * z;
    const float Wi = W - 2 * 42 * z;
    // One pixel of tolerance keeps rounding from counting as overflow. On real overflow the side
    // gap g becomes 0, so the stage starts at the left edge and is scrolled sideways.
    const bool overflow = W > available + 1;
    const float g = overflow ? 0.0f : std::floor((available - W) * 0.5f);

    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    bg->AddRectFilled(ImVec2(0, 0), display, dark ? 0xFF0C0705 : 0xFF000000);
    if (g > 0) {
        // Each side gap is filled by two horizontal gradients that meet at 55 % of its width.
        // Colours go clockwise from the top left corner, so t, u, u, t blends from left to right;
        // the right side mirrors this.
        const float m = 0.55f * g;
        const ImU32 t = dark ? 0xFF0C0705 : 0xFF060314, u = dark ? 0xFF18100A : 0xFF06051C,
                    o = dark ? 0xFF201812 : 0xFF040726;
        bg->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(m, display.y), t, u, u, t);
        bg->AddRectFilledMultiColor(ImVec2(m, 0), ImVec2(g, display.y), u, o, o, u);
        bg->AddRectFilledMultiColor(ImVec2(g + W, 0), ImVec2(display.x - m, display.y), o, u, u, o);
        bg->AddRectFilledMultiColor(ImVec2(display.x - m, 0), ImVec2(display.x, display.y), u, t, t, u);
    }

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    // Transparent, because the backdrop above is in the background list, which lies behind all
    // windows.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, 0x00000000);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, dark ? 0xFF18100C : 0xFF060314);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, dark ? 0xFF60483A : 0xFF28406A);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (page == 6) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    else flags |= ImGuiWindowFlags_AlwaysVerticalScrollbar | ImGuiWindowFlags_HorizontalScrollbar;
    ImGui::Begin("##brisel-stage", nullptr, flags);

    // The stage scrolls: its origin is the content start, not the window corner.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 O(start.x + g, start.y);
    const float L = O.x + 42 * z;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The content is drawn first, in channel 1, because the page height is known only afterwards.
    // The backdrop then goes into channel 0 beneath it and the curtains into channel 2 above it.
    dl->ChannelsSplit(3);
    dl->ChannelsSetCurrent(1);

    float H = display.y;
    if (page == 6) {
        editorPage->draw(ImVec2(0, 0), display.x);
        // Collected once the editor's draw has returned, so the switch does not happen in the
        // middle of it.
        const std::string next = editorPage->takeNavigation();
        if (!next.empty()) openPage(next);
    } else {
        drawHeader(L, O.y, Wi);
        // Each part moves y down by its height. At z = 1 the header takes 72 and the navigation
        // 34, so the page starts 106 below O.y.
        float y = O.y + 70 * z + 2 * z;
        drawNav(L, y, Wi);
        y += 34 * z;
        y += drawPage(L, y, Wi) + 4 * z;
        y += drawMarketPanel(L, y, Wi);
        y += drawFooter(L, y, Wi);
        // At least the window's height, so that backdrop and curtains reach the bottom under a
        // short page. O.y is subtracted because y is a screen position that moves with scrolling.
        H = std::max(display.y, y + 8 * z - O.y);

        std::string logo;
        // An active event takes precedence over the dark skin's logo.
        if (app->session.eventActive) logo = assetPath("assets/images/logohelloween.png");
        else if (dark) logo = assetPath("assets/images/newlogo4433.webp");
        else logo = skinAsset("logo.webp");
        const ImVec2 logoMin(L + (Wi - 420 * z) / 2, O.y - 18 * z);
        drawImageContain(dl, logo, logoMin, ImVec2(logoMin.x + 420 * z, logoMin.y + 118 * z), 0.5f);

        dl->ChannelsSetCurrent(0);
        dl->AddRectFilled(O, ImVec2(O.x + W, O.y + H), dark ? 0xFF201812 : 0xFF040726);
        drawImage(dl, skinAsset("curtain-top.webp"), O, ImVec2(O.x + W, O.y + 48 * z));

        dl->ChannelsSetCurrent(2);
        // The curtains reach 6 z over the page's edges.
        const float c = 78 * z, d = 6 * z;
        // At z = 1 the left curtain spans O.x - 30 to O.x + 48 and the right one O.x + 1087 to O.x
        // + 1165, symmetrical about the 1135 wide stage.
        const float R = L + Wi - d;
        drawImage(dl, skinAsset("curtain-left.webp"), ImVec2(L + d - c, O.y), ImVec2(L + d, O.y + H));
        const std::string right = skinAsset("curtain-right.webp");
        // As long as the right curtain's texture is missing or has no width, the left picture is
        // used in its place.
        const CachedTexture* rightTex = getTexture(right);
        if (rightTex && rightTex->width > 0)
            drawImage(dl, right, ImVec2(R, O.y), ImVec2(R + c, O.y + H));
        else
            drawImage(dl, skinAsset("curtain-left.webp"), ImVec2(R, O.y), ImVec2(R + c, O.y + H), 0xFFFFFFFF, true);
        if (!dark) {
            drawTorchLight(dl, L + d, O.y + 0.42f * H, 1.15f * c, 0.32f * H, 1.0f, 0.46f, 0.14f, 0.22f);
            drawTorchLight(dl, R, O.y + 0.42f * H, 1.15f * c, 0.32f * H, 1.0f, 0.46f, 0.14f, 0.22f);
        }
        // Drawn here and not with the page, so that the thumbnails land in the top channel, over
        // the curtains.
        if (page == 0) campPage->drawThumbnails(O);
    }
    // Puts the channels together in the order 0, 1, 2; a split list has to be merged before the
    // window ends.
    dl->ChannelsMerge();
    drawApplications();

    // Draw list output does not count as window content, so this dummy gives the stage its scroll
    // range. Its width is W only on overflow; otherwise 1 keeps the horizontal scrollbar away.
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::Dummy(ImVec2(overflow ? W : 1.0f, H));
    ImGui::End();
    // Comes after End, so it is not part of the stage and does not scroll with it.
    if (page != 6) drawZoom();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
}
