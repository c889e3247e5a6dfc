// The arena list window (search, pages, ENTER) and the modal password dialog over it.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"
#include "app/key_queue.h"

#include "app/app_context.h"
#include "app/asset_path.h"
#include "arena/world/model_names.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace {

// Left edges of the columns on a scale 640 units wide, which col() stretches to the table's real
// width. Entry 0 is the picture column, and 1 to 5 are the text columns. At a table width of 1280,
// gs is 2 and the name column starts 92 pixels after the picture column.
constexpr float kGrid[6] = {0, 46, 236, 346, 436, 520};

} // namespace

// Two cases share this: a dialog opened from the list simply closes and the current arena goes on,
// while one that holds up the entry into a level also ends the connection and leaves the arena
// screen. The flag is cleared first, so a second call does not stop the socket again.
void ArenaScreen::cancelArenaPassword() {
    passwordPromptOpen = false;
    if (levelAwaitingPassword) {
        levelAwaitingPassword = false;
        socket.stop();
        app->setScreen(1);
    }
}

// Has to run each frame even with both windows closed, because it also keeps the selection index
// and the focus flag up to date. The list comes first and the dialog after it. The first parameter
// is unused, since each panel supplies its own draw list.
void ArenaScreen::drawArenaList(ImDrawList*, ImVec2 D) {
    const float u = uiScale();
    const int32_t currentArena = app->session.arenaId;
    // The selection follows its arena across reloads, never an index that now names another.
    arenaListSelected = -1;
    // Id 0 stands for no selection. If the selected arena is gone after a reload, the index stays
    // -1 and the ENTER button is disabled.
    for (size_t i = 0; i < arenaList.size(); ++i)
        if (arenaListSelectedId != 0 && arenaList[i].id == arenaListSelectedId) arenaListSelected = static_cast<int32_t>(i);

    if (arenaListOpen) {
        const float W = std::min(D.x - 20 * u, 680 * u), H = std::min(D.y - 140 * u, 440 * u);
        const ImVec2 min((D.x - W) / 2, (D.y - H) / 2), max(min.x + W, min.y + H);
        ImDrawList* dl = beginPanel("##arenalist", min, max, !passwordPromptOpen);
        const ImVec2 o = drawPanelFrame(dl, min, max, tr("arena.list"), 24 * u);
        // Only the flag changes here; the rest of the window is still drawn this frame, so that
        // beginPanel gets its endPanel.
        if (hudButton("##listx", ImVec2(max.x - 34 * u, min.y + 10 * u), ImVec2(20 * u, 20 * u), "", 4, true)) arenaListOpen = false;

        pushCompactFont(10 * u, false);
        ImGui::SetCursorScreenPos(ImVec2(o.x + 8 * u, o.y + 8 * u));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, rgbToCol32(0x1B1209));
        ImGui::PushStyleColor(ImGuiCol_Text, rgbToCol32(0xDCC89B));
        ImGui::SetNextItemWidth(220 * u);
        // True in the frame in which the text changes. The old page number belonged to another
        // result, so the view returns to the first page.
        if (ImGui::InputTextWithHint("##listsearch", tr("arena.search"), arenaSearch.data(), arenaSearch.size(),
                                     ImGuiInputTextFlags_CallbackAlways, keyqueue::repeatHeldKeys))
            arenaListPage = 0;
        ImGui::PopStyleColor(2);
        popFont();
        if (hudButton("##listreload", ImVec2(o.x + 236 * u, o.y + 8 * u), ImVec2(110 * u, 18 * u), tr("arena.refresh"), 3, true)) loadArenaList();

        const float x0 = o.x + 8 * u, Tw = max.x - o.x - 22 * u, gs = Tw / 640.0f;
        auto col = [&](int i) { return x0 + 4 * u + gs * kGrid[i]; };
        fillGradientV(dl, ImVec2(x0, o.y + 34 * u), ImVec2(x0 + Tw, o.y + 50 * u), rgbToCol32(0x6A1010), rgbToCol32(0x3A0404));
        pushCompactFont(9 * u, true);
        const char* headings[5] = {"arena.colName", "arena.colAuthor", "arena.colClan", "arena.colPlayers", "arena.colAccess"};
        // Shifted by one because column 0 holds the picture and has no heading.
        for (int i = 0; i < 5; ++i) drawShadowText(dl, ImVec2(col(i + 1), o.y + 36 * u), rgbToCol32(0xDCC89B), tr(headings[i]));
        popFont();

        const float y0 = o.y + 52 * u;
        // Holds indexes into arenaList, not positions on screen, and is rebuilt each frame, so it
        // cannot outlive a reload.
        const std::vector<int> shown = filterArenaList(arenaList, arenaSearch.data());
        // Rows are 30 units apart, and 62 units at the bottom are kept for the buttons. At scale 1
        // with max.y 600 and y0 262 this gives 276 / 30, so 9 rows. The minimum of 1 covers a very
        // low window.
        const int perPage = std::max(1, static_cast<int>((max.y - 62 * u - y0) / (30 * u)));
        const int pages = arenaListPages(static_cast<int>(shown.size()), perPage);
        // Search, reload or a resized window can reduce the page count at any time, so the page is
        // pulled back each frame. This relies on arenaListPages giving at least 1, even for an
        // empty list, as std::clamp needs ordered limits.
        arenaListPage = std::clamp(arenaListPage, 0, pages - 1);
        if (!passwordPromptOpen && ImGui::IsWindowHovered()) {
            const float wheel = ImGui::GetIO().MouseWheel;
            // Rounded away from zero so that the small fractions a touchpad sends still turn a
            // page: 0.2 goes back one page and -1.5 goes forward two.
            if (wheel > 0) arenaListPage -= static_cast<int>(std::ceil(wheel));
            else if (wheel < 0) arenaListPage += static_cast<int>(std::ceil(-wheel));
            arenaListPage = std::clamp(arenaListPage, 0, pages - 1);
        }
        // Shown only while there is nothing else to show; during a reload the old rows stay
        // visible.
        if (arenaListBusy && arenaList.empty()) {
            pushCompactFont(10 * u, false);
            drawShadowText(dl, ImVec2(x0 + 6 * u, y0 + 6 * u), rgbToCol32(0xDCC89B), tr("arena.loading"));
            popFont();
        }
        for (int r = 0; r < perPage; ++r) {
            // On page 2 with 9 rows per page, row 4 shows entry 22 of the filtered list. The last
            // page may end early, hence the check that follows.
            const size_t at = static_cast<size_t>(arenaListPage * perPage + r);
            if (at >= shown.size()) break;
            const int k = shown[at];
            const ArenaListEntry& e = arenaList[static_cast<size_t>(k)];
            const float top = y0 + 30 * u * static_cast<float>(r);
            const ImVec2 a(x0, top), b(x0 + Tw, top + 28 * u);
            bool hovered = false;
            // Built from the index in arenaList rather than the row number, so an entry keeps its
            // widget id when the search or the page moves it.
            const std::string id = "##lrow" + std::to_string(k);
            if (hitArea(id.c_str(), a, ImVec2(Tw, 28 * u), &hovered, true)) {
                // The index makes the highlight right in this very frame; the id is what finds the
                // entry again in the next one.
                arenaListSelected = k;
                arenaListSelectedId = e.id;
            }
            if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && e.id != currentArena) joinListedArena(e, {});
            const bool selected = k == arenaListSelected;
            dl->AddRectFilled(a, b, selected ? rgbToCol32(0x781E0A, 0xC8) : hovered ? rgbToCol32(0x461406, 0xB4) : rgbToCol32(0x1E0602, 0x96));
            dl->AddRect(a, b, rgbToCol32(selected ? 0xC9A050 : 0x5A2A10), 0.0f, 0, 1.0f);
            if (!e.imagePath.empty()) {
                const std::string picture = confineAssetPath(e.imagePath, "Arenabild", stripLeadingSlashes);
                if (!picture.empty())
                    drawImageCover(dl, assetPath(picture), ImVec2(x0 + 2 * u, top + 2 * u), ImVec2(x0 + 42 * gs, top + 26 * u));
            }
            const bool here = e.id == currentArena;
            pushCompactFont(10 * u, here);
            // Needs the font pushed just before, since GetFontSize reports the current one.
            const float ty = top + (28 * u - ImGui::GetFontSize()) / 2;
            auto cell = [&](int i, const std::string& text, ImU32 colour) {
                // The last column has no successor to measure against, so it runs to the row's
                // right edge.
                const float width = i == 5 ? b.x - col(5) - 6 * u : col(i + 1) - col(i) - 10 * u;
                drawShadowText(dl, ImVec2(col(i), ty), colour, ellipsizeText(text, width));
            };
            cell(1, here ? e.name + " (" + tr("arena.here") + ")" : e.name, rgbToCol32(0xF0E8D8));
            cell(2, e.author.empty() ? "\xE2\x80\x94" : e.author, rgbToCol32(0xDCC89B));
            cell(3, e.clan.empty() ? "\xE2\x80\x94" : e.clan, rgbToCol32(0xDCC89B));
            cell(4, std::to_string(e.players) + " / " + std::to_string(e.maxPlayers),
                 rgbToCol32(e.players >= e.maxPlayers ? 0xFF7766 : 0xDCC89B));
            cell(5, tr(e.passwordRequired ? "arena.pw" : "arena.open"), rgbToCol32(e.passwordRequired ? 0xFFCC66 : 0x9FE89F));
            popFont();
        }

        const float y = max.y - 40 * u;
        // Takes effect on the rows in the next frame, as this frame's are already drawn. Pages
        // count from 0 internally and from 1 in the label.
        if (hudButton("##lprev", ImVec2(o.x + 8 * u, y), ImVec2(30 * u, 22 * u), "<", 3, arenaListPage > 0)) --arenaListPage;
        pushCompactFont(10 * u, false);
        drawTextCentered(dl, ImVec2(o.x + 40 * u, y), ImVec2(o.x + 100 * u, y + 22 * u), rgbToCol32(0xDCC89B),
                         std::to_string(arenaListPage + 1) + " / " + std::to_string(pages));
        popFont();
        if (hudButton("##lnext", ImVec2(o.x + 102 * u, y), ImVec2(30 * u, 22 * u), ">", 3, arenaListPage < pages - 1)) ++arenaListPage;
        const double cd = switchCooldownLeft();
        const bool valid = arenaListSelected >= 0 && arenaListSelected < static_cast<int32_t>(arenaList.size());
        // The selection is looked up in the whole list, so the button still applies to an arena
        // that the search currently hides.
        const bool enabled = valid && arenaList[static_cast<size_t>(arenaListSelected)].id != currentArena && !switchInProgress && cd <= 0;
        const std::string label = enterButtonLabel(cd);
        if (hudButton("##ljoin", ImVec2(max.x - 150 * u, y), ImVec2(130 * u, 22 * u), label, 3, enabled)) {
            // A copy, so the entry stays valid whatever joinListedArena does to the list.
            const ArenaListEntry entry = arenaList[static_cast<size_t>(arenaListSelected)];
            // A level that is too low gets an explanation instead of a disabled button. With a
            // minimum of 10, level 9 gets the message and level 10 goes on to join.
            if (app->session.level < entry.minLevel)
                arenaListMessage = std::string(tr("arena.minLevel")) + std::to_string(entry.minLevel) + ". " + tr("arena.minLevel2");
            else joinListedArena(entry, {});
        }
        if (!arenaListMessage.empty()) {
            pushCompactFont(9 * u, true);
            drawShadowTextCentered(dl, ImVec2(o.x + 140 * u, y), ImVec2(max.x - 160 * u, y + 22 * u), rgbToCol32(0xFF8866),
                                   ellipsizeText(arenaListMessage, max.x - o.x - 310 * u));
            popFont();
        }
        endPanel();
    }

    if (!passwordPromptOpen) {
        // Armed while the dialog is closed, so that its next opening puts the cursor into the
        // password field.
        passwordFocusPending = true;
        return;
    }
    ImDrawList* dim = beginPanel("##pwdim", ImVec2(0, 0), D, true);
    dim->AddRectFilled(ImVec2(0, 0), D, rgbToCol32(0x000000, 0x6E));
    // The dimming window takes every click beside the dialog.
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    // ImGui asserts on a button of zero size, which a display size of 0 would otherwise produce.
    ImGui::InvisibleButton("##pwdimclick", ImVec2(std::max(D.x, 1.0f), std::max(D.y, 1.0f)));
    endPanel();
    const float w = std::min(D.x - 20 * u, 360 * u), h = 150 * u;
    const ImVec2 min((D.x - w) / 2, (D.y - h) / 2), max(min.x + w, min.y + h);
    ImDrawList* dl = beginPanel("##pw", min, max, true);
    const ImVec2 o = drawPanelFrame(dl, min, max, tr("arena.pwTitle"), 24 * u);
    pushCompactFont(10 * u, false);
    const std::string target = chosenArena.name.empty() ? std::to_string(chosenArena.id) : chosenArena.name;
    drawShadowText(dl, ImVec2(o.x + 12 * u, o.y + 8 * u), rgbToCol32(0xDCC89B), ellipsizeText(std::string(tr("arena.pwFor")) + target + ":", w - 40 * u));
    popFont();
    // Also when the dialog is open from the start (the entry gate opens it before any frame).
    if (passwordFocusPending || ImGui::IsWindowAppearing()) {
        // Applies to the next widget submitted, so no other widget may come between this call and
        // the password field.
        ImGui::SetKeyboardFocusHere(0);
    }
    ImGui::SetCursorScreenPos(ImVec2(o.x + 12 * u, o.y + 26 * u));
    const bool checking = passwordRequest.has_value();
    const bool enter = hudTextField("##pwin", ImVec2(o.x + 12 * u, o.y + 26 * u), w - 48 * u, passwordInput.data(), passwordInput.size(), "",
                                    10 * u, true);
    // Cleared once the field has been drawn; otherwise each frame would pull the focus back to it.
    passwordFocusPending = false;
    if (!passwordError.empty()) {
        pushCompactFont(10 * u, false);
        drawShadowText(dl, ImVec2(o.x + 12 * u, o.y + 50 * u), rgbToCol32(0xFF8866), ellipsizeText(passwordError, w - 40 * u));
        popFont();
    }
    const bool typed = passwordInput[0] != '\0';
    const bool ok = hudButton("##pwok", ImVec2(max.x - 230 * u, max.y - 38 * u), ImVec2(100 * u, 22 * u),
                              tr(checking ? "arena.checking" : "arena.enter"), 3, !checking && typed);
    // The button is already disabled while a check runs or the field is empty, but the text
    // field's result is not, so both conditions are tested again here. This keeps a second request
    // from starting during the first.
    if ((ok || (enter && typed)) && !checking) {
        passwordError.clear();
        const std::string password(passwordInput.data());
        joinListedArena(chosenArena, password);
    }
    // Stays available during a check, so the player can always leave the dialog.
    if (hudButton("##pwcancel", ImVec2(max.x - 122 * u, max.y - 38 * u), ImVec2(100 * u, 22 * u), tr("arena.cancel"), 3, true))
        cancelArenaPassword();
    endPanel();
}
