// The page frame: banner, loading state, search strip, the order of the sections, the small
// drawing routines every section shares, and the search results overlay.
#include "app/app_context.h"
#include "pages/clan/clan_draw.h"
#include "pages/clan/clan_page.h"
#include "pages/clan/clan_readers.h"
#include "pages/long_lists.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/localization.h"
#include "ui/password_field.h"
#include "ui/translate.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

using clan_json::numberAt;
using clan_json::stringAt;

using namespace clan;

// Draws the whole page at origin and returns the height it took, so the caller can place what
// follows. Input comes first (replies, derived lists, a first fetch), then the sections run from
// top to bottom, moving cur.y down as they go. There are four ways out: still loading, first load
// failed, another player's profile, and the full page. Each of them goes through finish.
float ClanPage::draw(ImVec2 origin, float width) {
    pollReplies();
    pollReinforcements();
    // Comes after the two polls and before any drawing: the sections reach into the snapshot's
    // arrays by positions kept in lists, and positions taken from an older, longer reply could
    // point past the end of the current one.
    refreshLists();
    // A failed first load is not asked for again every frame (that would hammer a struggling
    // server at the frame rate); the retry button or opening the tab again retries it.
    if (!loaded && !busy() && errorText.empty()) fetch();

    ImGui::PushID("kata");
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.769f, 0.647f, 0.455f, 1));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0.84f, 0.72f, 0.52f, 1));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.72f, 0.58f, 0.38f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.102f, 0.063f, 0.031f, 1));
    // Inputs, combos and check boxes in the page's small face, so they fit its 22- to 24-unit rows.
    pushUiFont(11, false);
    // Undoes in reverse order what was pushed above: the font, the four colours, the id. A return
    // that bypasses it leaves ImGui's stacks unbalanced, and a further push above needs its pop
    // here.
    auto finish = [&](float height) {
        popFont();
        ImGui::PopStyleColor(4);
        ImGui::PopID();
        return height;
    };

    // From here on the sections share cur: they draw at its position and add their height to
    // cur.y. The returned height is the difference to origin.y, plus a margin.
    cur = Cursor{ImGui::GetWindowDrawList(), origin.x, origin.y, width};
    // An error text wins over a message when both are set. A message alone is red or green by
    // messageOk. The box is 24 units high and the page moves on by 30, which leaves a gap of 6.
    if (!errorText.empty() || !message.empty()) {
        const bool error = !errorText.empty() || !messageOk;
        const ImVec2 min(cur.x, cur.y), max(cur.x + cur.w, cur.y + u(24));
        cur.dl->AddRectFilled(min, max, error ? IM_COL32(120, 30, 30, 90) : IM_COL32(40, 100, 50, 90));
        cur.dl->AddRect(min, max, col(error ? 0xC62828 : 0x2D6B3A), 0, 0, 1);
        text(cur.dl, cur.x + u(8), cur.y + u(4), 11, false, error ? 0xFF9999 : 0x9FDF9F,
             errorText.empty() ? message : errorText);
        cur.y += u(30);
    }
    if (!loaded) {
        // busy() counts here as well, so that a retry under way shows the loading line instead of
        // the retry button, even while the old error text is still set.
        if (errorText.empty() || busy()) {
            text(cur.dl, cur.x, cur.y, 12, false, 0xE8DCC4, trText("Katakomben werden geladen …"));
            return finish(u(24) + cur.y - origin.y);
        }
        // A failed first load waits for the player rather than for the tab to be opened again.
        if (primaryButton("##kata-retry", cur.x, cur.y, 140, 24, trText("ERNEUT LADEN"), 10, true)) fetch();
        return finish(u(32) + cur.y - origin.y);
    }

    drawSearchBar();
    drawProfileBox();
    drawBattleReport();
    const Json& profile = jsonObject(snapshot, "profile");
    // Someone else's profile ends the page here, without the clan section. A snapshot that has no
    // profile object does not count as someone else's and goes on below.
    if (snapshot.contains("profile") && snapshot["profile"].is_object() && !boolAt(profile, "own")) {
        text(cur.dl, cur.x, cur.y, 11, false, 0xF0E6C8,
             trText("Du betrachtest das Profil von ") + stringAt(profile, "username") + ".");
        cur.y += u(22);
        // This path draws the overlay too, since a search can be started from the strip above
        // while another player's profile is shown.
        drawSearchResults();
        return finish(cur.y + u(8) - origin.y);
    }
    drawClanSection();
    drawSearchResults();
    return finish(cur.y + u(8) - origin.y);
}

void ClanPage::drawSearchBar() {
    const float x = cur.x, y = cur.y;
    panelBox(cur.dl, x, y, cur.w, u(22), 0x6A4028);
    text(cur.dl, x + u(8), y + u(4), 10, false, 0xE8DCC4, trText("Profilsuche A–Z"));

    ImGui::SetCursorScreenPos(ImVec2(x + u(118), y + u(2)));
    ImGui::SetNextItemWidth(u(46));
    const float popup[] = {0.863f, 0.784f, 0.608f}, header[] = {0.72f, 0.58f, 0.36f}, hovered[] = {0.8f, 0.66f, 0.42f},
                active[] = {0.62f, 0.48f, 0.28f};
    pushComboColours(popup, header, hovered, active);
    if (beginPageCombo("##az", searchLetter.empty() ? "-" : searchLetter.c_str())) {
        // The "-" row drops the letter and closes the results without asking the server.
        if (ImGui::Selectable("-", searchLetter.empty())) {
            searchLetter.clear();
            searchOpen = false;
        }
        for (char c = 'A'; c <= 'Z'; ++c) {
            const std::string letter(1, c);
            // Selectable reports a click on the selected row as well, so picking the current
            // letter again repeats the search.
            if (ImGui::Selectable(letter.c_str(), letter == searchLetter)) {
                searchLetter = letter;
                searchByLetter = true;
                searchByName = false;
                fetch();
            }
        }
        ImGui::EndCombo();
    }
    // Outside the if, because the colours were pushed whether or not the popup is open; EndCombo,
    // in contrast, belongs only to a combo that did open.
    ImGui::PopStyleColor(4);

    text(cur.dl, x + u(174), y + u(4), 10, false, 0xF0E6C8, trText("Suche"));
    ImGui::SetCursorScreenPos(ImVec2(x + u(220), y + u(2)));
    ImGui::SetNextItemWidth(u(170));
    // With EnterReturnsTrue the field reports Enter rather than each keystroke, so typing sends no
    // requests. Enter on an empty field does nothing.
    if (ImGui::InputText("##search", &searchName, ImGuiInputTextFlags_EnterReturnsTrue) && !searchName.empty()) {
        searchByLetter = false;
        searchByName = true;
        fetch();
    }
    // A viewUserId of 0 stands for the player's own profile, so the way back appears only above 0.
    // The view returns to the overview as well, before the fetch.
    if (viewUserId > 0 && primaryButton("##ownprof", x + u(400), y + u(1), 210, 18,
                                        trText("ZURÜCK ZUM EIGENEN PROFIL"), 8, !busy())) {
        viewUserId = 0;
        view = "overview";
        fetch();
    }
    cur.y += u(26);
}

// Covers the display with a dimmed window of its own and centres a panel in it that holds the hits
// and a close button. It is drawn while searchOpen is set; choosing a hit or closing it clears
// that flag and the letter.
void ClanPage::drawSearchResults() {
    if (!searchOpen) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0.55f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // Begin's result is not needed: ImGui wants End() after Begin() either way. The padding and
    // the background colour stay pushed until after End().
    ImGui::Begin("##kata-search", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The panel is 420 by 320 units but keeps 20 units free on each side of a small display. At
    // zoom 1 on 800 by 300 it becomes 420 by 260, with its corner at (190, 20).
    const float pw = std::min(display.x - u(40), u(420));
    const float ph = std::min(display.y - u(40), u(320));
    const ImVec2 p0((display.x - pw) / 2, (display.y - ph) / 2), p1(p0.x + pw, p0.y + ph);
    dl->AddRectFilled(p0, p1, col(0xC4A574));
    dl->AddRect(p0, p1, col(0x5A4028), 0, 0, u(2));
    const ImVec2 i0(p0.x + u(8), p0.y + u(8)), i1(p1.x - u(8), p1.y - u(8));
    dl->AddRectFilled(i0, i1, col(0x3D1A10));
    dl->AddRect(i0, i1, col(0xC9A227), 0, 0, u(1));
    textCentered(dl, ImVec2(i0.x, i0.y + u(6)), ImVec2(i1.x, i0.y + u(26)), 13, true, 0xF0E0C0,
                 trText("SUCHERGEBNISSE"));

    ImGui::SetCursorScreenPos(ImVec2(i0.x + u(8), i0.y + u(32)));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.08f, 0.04f, 0.02f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.94f, 0.90f, 0.82f, 1));
    // The list takes what the title above and the button below leave: 320 units of panel give 320
    // - 16 - 72 = 232. The floor of 1 matters because BeginChild reads a height of 0 or less as
    // "fill the remaining room", not as an empty list.
    ImGui::BeginChild("##kata-hits", ImVec2(i1.x - i0.x - u(16), std::max(i1.y - u(40) - (i0.y + u(32)), 1.0f)), false);
    // The child's own draw list is clipped to the list's area, so rows scrolled half out do not
    // paint over the title or the close button.
    ImDrawList* cdl = ImGui::GetWindowDrawList();
    if (!searchResults.is_array() || searchResults.empty()) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        text(cdl, at.x, at.y, 12, false, 0xF0E6C8, trText("Keine Spieler gefunden."));
    } else {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const double step = itemStep(u(22));
        const RowSpan shown = rowsInView(start.y, step, u(22), searchResults.size());
        for (size_t index = shown.first; index < shown.last; ++index) {
            const Json& hit = searchResults[index];
            const float r = rowTop(start.y, step, index);
            text(cdl, i0.x + u(12), r + u(2), 12, false, 0xF4EFE4, stringAt(hit, "username"));
            if (primaryButton("##hit" + std::to_string(index), i1.x - u(96), r, 78, 18, trText("PROFIL"), 9, !busy(),
                              cdl)) {
                const int32_t id = intAt(hit, "id");
                // The player's own hit is stored as 0, the value for the own profile. Signed in as
                // 7, choosing user 7 gives 0 and choosing user 12 gives 12.
                viewUserId = id == app->session.userId ? 0 : id;
                searchOpen = false;
                searchLetter.clear();
                view = "overview";
                fetch();
            }
        }
        // The list takes the room of all its rows.
        ImGui::SetCursorScreenPos(ImVec2(start.x, rowTop(start.y, step, searchResults.size() - 1)));
        // An item at the last row's place makes ImGui count the rows that were not submitted, so
        // the scroll range fits the full list. The size() - 1 above cannot wrap round, as an empty
        // list took the other branch.
        ImGui::Dummy(ImVec2(1, u(22)));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(2);

    const float centre = (p0.x + p1.x) / 2;
    if (secondaryButton("##search-close", centre - u(60), i1.y - u(32), 120, 22, trText("SCHLIESSEN"), 10, true)) {
        searchOpen = false;
        searchLetter.clear();
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

// --- Routines shared by the sections -------------------------------------------------------------

void ClanPage::panelBox(ImDrawList* dl, float x, float y, float w, float h, uint32_t outlineRgb) {
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), col(0x312114));
    dl->AddRect(ImVec2(x, y), ImVec2(x + w, y + h), col(outlineRgb), 0, 0, u(1));
}

void ClanPage::sectionBar(const std::string& title) {
    const ImVec2 min(cur.x, cur.y), max(cur.x + cur.w, cur.y + u(20));
    fillGradientV(cur.dl, min, max, col(0x5A2010), col(0x3A1208));
    cur.dl->AddRect(min, max, col(0x2A1008), 0, 0, u(1));
    text(cur.dl, cur.x + u(8), cur.y + u(3), 10, true, 0xF0D9A0, title);
    cur.y += u(20);
}

// Works as a toggle: a click on the open tab returns to the overview, a click on another one opens
// it. Only opening "battles" asks the server; the other views are drawn from the snapshot at hand.
// battleIndex is reset on any click, even one that leaves the view as it was.
void ClanPage::viewTab(const char* id, const std::string& label, float y, const char* target) {
    if (!primaryButton(id, cur.x + u(8), y, 124, 20, label, 8, !busy())) return;
    battleIndex = -1;
    if (view == target && view != "overview") {
        view = "overview";
    } else if (view != target) {
        view = target;
        if (view == "battles") fetch();
    }
}

void ClanPage::subHeading(const std::string& s) {
    text(cur.dl, cur.x, cur.y, 10, true, 0xD4A574, s);
    cur.y += u(16);
}

// Edits value in place at the cursor and moves one 24-unit row down. width goes to ImGui as it is,
// so the caller has to scale it with u(), unlike the widths given to the button helpers.
void ClanPage::inputField(const char* id, std::string& value, float width, bool masked) {
    ImGui::SetCursorScreenPos(ImVec2(cur.x, cur.y));
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &value, masked ? ImGuiInputTextFlags_Password : 0);
    if (masked) notePasswordField(value);
    cur.y += u(24);
}

// Sets label and value flush right, 14 units inside the edge, by measuring both. With the edge at
// 500, a value 30 wide and a label 50 wide with its blank, they start at 470 and 420. No font is
// pushed here, so measuring and drawing both use the caller's; y is advanced instead of cur.y.
void ClanPage::infoRow(const std::string& label, const std::string& value, float& y) {
    const float right = cur.x + cur.w - u(14);
    const float valueWidth = textWidth(value);
    const std::string head = label + " ";
    drawTextAt(cur.dl, ImVec2(right - valueWidth - textWidth(head), y), col(0xE8DCC4), head);
    drawTextAt(cur.dl, ImVec2(right - valueWidth, y), col(0xFFFFFF), value);
    y += u(15);
}

void ClanPage::noteLine(const std::string& s, uint32_t rgb) {
    text(cur.dl, cur.x + u(12), cur.y, 12, false, rgb, s);
    cur.y += u(18);
}

void ClanPage::permissionBox(const char* id, const std::string& label, bool& flag) {
    ImGui::SetCursorScreenPos(ImVec2(cur.x, cur.y));
    // ImGui hides a label from "##" on but uses the whole string as the id, so id must begin with
    // "##". A tick changes the flag alone; nothing is sent until the rights are saved.
    ImGui::Checkbox((label + id).c_str(), &flag);
    cur.y += u(22);
}

void ClanPage::coLeaderButton(ButtonRow& row, const char* id, const std::string& label, float width) {
    const float w = u(width);
    if (row.x > row.left && row.x + w > row.left + row.width) {
        row.x = row.left;
        row.y += u(28);
    }
    if (primaryButton(id, row.x, row.y, width, 24, label, 9, row.enabled)) {
        // The id decides the action, so these strings must match the ones drawManageTab passes.
        // "##co-own" sends nothing: it sets the flag that makes drawManageTab ask first, and the
        // transfer is posted there.
        const std::string target = std::to_string(rightsUserId);
        const std::string which = id;
        if (which == "##co-set") {
            postAction({{"action", "set_co_leader"}, {"target_user_id", target}});
        } else if (which == "##co-own") {
            confirmTransfer = true;
        } else if (which == "##co-save") {
            FormFields fields{{"action", "save_co_leader_permissions"}, {"target_user_id", target}};
            const std::pair<bool, const char*> perms[] = {
                {permPayouts, "perm_manage_payouts"},  {permRelations, "perm_manage_relations"},
                {permAcceptMembers, "perm_accept_members"}, {permKickMembers, "perm_kick_members"},
                {permSetTax, "perm_set_tax"},          {permPostInfo, "perm_post_info"}};
            // Rights that are not ticked are left out of the form instead of being sent as 0.
            for (const auto& [set, field] : perms)
                if (set) fields.emplace_back(field, "1");
            postAction(fields);
        } else if (which == "##co-rev") {
            postAction({{"action", "revoke_co_leader"}, {"target_user_id", target}});
        }
    }
    row.x += w + u(8);
}

// --- Snapshot helpers -----------------------------------------------------------------------------

const Json* ClanPage::shownClan() const {
    // A clan chosen by applyClanId goes before the snapshot's own one. If the id is not in the
    // list, a player in a clan gets the snapshot's "clan" object, otherwise null. The result
    // points into the snapshot, so it must not be kept across a reply.
    const int32_t wanted = applyClanId >= 1 ? applyClanId : intAt(snapshot, "clan_id");
    if (const Json* found = clanWithId(lists, snapshot, wanted)) return found;
    if (boolAt(snapshot, "in_clan")) {
        const Json& own = jsonObject(snapshot, "clan");
        if (snapshot.contains("clan") && snapshot["clan"].is_object()) return &own;
    }
    return nullptr;
}
