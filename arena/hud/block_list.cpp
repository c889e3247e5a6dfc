// The two windows that edit the block list: online users and blocked names (its file is
// block_list_file.cpp).
#include "arena/hud/block_list.h"

#include "app/json_read.h"
#include "app/log.h"
#include "app/app_context.h"
#include "app/settings_file.h"
#include "arena/hud/panel_chrome.h"
#include "ui/row_view.h"
#include "arena/session/arena_screen.h"
#include "platform/files.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <array>
#include <climits>

namespace {

// The name typed into the block window survives closing it and leaving the arena.
std::array<char, 64> g_blockNameInput{};

} // namespace

// The list lies beside the settings file: "conf/settings.json" gives "conf/chat_blocked.json".
// With no settings path the result is empty, and for an empty path loadBlockedNames adds nothing
// and saveBlockedNames returns false.
std::string ArenaScreen::blockListPath() const {
    const std::string& settings = app->config.settings_path;
    if (settings.empty()) return {};
    return (std::filesystem::path(settings).parent_path() / "chat_blocked.json").string();
}

// Merges the file's names into the session's set. Names already there stay, so loading twice does
// no harm and loading never unblocks anyone.
void ArenaScreen::loadBlockList() { loadBlockedNames(blockListPath(), app->session.userId, app->session.blockedChatNames); }

// Writes the whole set as this user's member of the file, so it has to run after the set was
// changed. The result is not looked at: the set in memory counts for the running session either
// way.
void ArenaScreen::saveBlockList() { saveBlockedNames(blockListPath(), app->session.userId, app->session.blockedChatNames); }

// Names are held lower-cased, so "Bob" and "BOB" are one entry and every lookup must lower its
// name first. An empty name is dropped before it can enter the set or cause a write.
void ArenaScreen::blockChatName(const std::string& name) {
    const std::string lower = asciiLower(name);
    if (lower.empty()) return;
    app->session.blockedChatNames.insert(lower);
    saveBlockList();
}

void ArenaScreen::drawUserList(ImDrawList*, ImVec2 D) {
    const float u = uiScale();
    // At least one pixel: on a display narrower than the margins the panel shrinks, never turns inside out.
    const float W = std::max(std::min(D.x - 20 * u, 340 * u), 1.0f), H = std::max(std::min(D.y - 140 * u, 380 * u), 1.0f);
    // Centred on the display: with D.x 1280 and u 1 the width is 340, so the panel runs from 470
    // to 810.
    const ImVec2 min((D.x - W) / 2, (D.y - H) / 2), max(min.x + W, min.y + H);
    ImDrawList* dl = beginPanel("##users", min, max, true);
    const ImVec2 o = drawPanelFrame(dl, min, max, tr("arena.online"), 24 * u);
    // Only the flag changes here. The rest of the frame is still drawn, which keeps every push and
    // begin below matched by its pop and end.
    if (closeBox("##usersx", ImVec2(max.x - 34 * u, min.y + 10 * u), 20 * u)) userListOpen = false;
    std::set<std::string>& blocked = app->session.blockedChatNames;
    ImGui::SetCursorScreenPos(ImVec2(o.x + 8 * u, o.y + 6 * u));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    // ImGui reads a child size of zero or less as "use the room that is left", so both sides are
    // held at one pixel or more.
    const ImVec2 listSize(std::max(max.x - 22 * u - (o.x + 8 * u), 1.0f), std::max(max.y - 22 * u - (o.y + 6 * u), 1.0f));
    if (ImGui::BeginChild("##userlist", listSize, false)) {
        pushCompactFont(10 * u, false);
        // openUserList clears onlineUsersLoaded but not onlineUsers, so rows held from an earlier
        // answer are still drawn below the loading line.
        if (!onlineUsersLoaded || onlineUsers.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, rgbToCol32(0xDCC89B));
            ImGui::TextUnformatted(tr(!onlineUsersLoaded ? "arena.loading" : "arena.noPlayers"));
            ImGui::PopStyleColor();
        }
        // A whole server's users may be listed: only the rows in view are laid out.
        const ImVec2 first = ImGui::GetCursorScreenPos();
        const double step = itemStep(19 * u);
        const size_t count = onlineUsers.size();
        // The same first.y and step go to rowsInView and rowTop; if they differed, the rows picked
        // would not be the rows in view.
        const RowSpan shown = rowsInView(first.y, step, 19 * u, count);
        for (size_t row = shown.first; row < shown.last; ++row) {
            // PushID takes an int, so the row number is capped rather than allowed to overflow.
            const int i = int(std::min<size_t>(row, INT_MAX));
            const OnlineUser& user = onlineUsers[row];
            // Rows above the view were never laid out and did not move the cursor, so each row is
            // placed by its own number.
            ImGui::SetCursorScreenPos(ImVec2(first.x, rowTop(first.y, step, row)));
            // Every row's button is called "##ub"; the pushed row number is what tells them apart.
            ImGui::PushID(i);
            const float rowY = ImGui::GetCursorScreenPos().y;
            ImGui::PushStyleColor(ImGuiCol_Text, parseHexColor(user.nameColor, rgbToCol32(0xF0E8D8)));
            ImGui::TextUnformatted(user.name.c_str());
            ImGui::PopStyleColor();
            if (!user.leagueLabel.empty()) {
                ImGui::SameLine();
                ImGui::PushStyleColor(ImGuiCol_Text, rgbToCol32(0xA08060));
                ImGui::TextUnformatted(("(" + user.leagueLabel + ")").c_str());
                ImGui::PopStyleColor();
            }
            const std::string lower = asciiLower(user.name);
            const bool isBlocked = blocked.count(lower) > 0;
            // Label and action both come from isBlocked as read before the click, so a press does
            // what the button said.
            if (goldEdgeButton("##ub", ImVec2(max.x - 102 * u, rowY), ImVec2(72 * u, 16 * u), tr(isBlocked ? "arena.unblock" : "arena.block"))) {
                if (isBlocked) blocked.erase(lower);
                else blocked.insert(lower);
                saveBlockList();
            }
            ImGui::PopID();
        }
        // The list takes the room of all its rows.
        if (count > 0) {
            // The cursor goes to the lower edge of the last row and an empty item is put there, so
            // the scroll range covers rows that were not drawn. The count check matters because
            // count - 1 on an empty list would wrap around.
            ImGui::SetCursorScreenPos(ImVec2(first.x, rowTop(first.y, step, count - 1) + 19 * u));
            ImGui::Dummy(ImVec2(0, 0));
        }
        popFont();
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    endPanel();
}

void ArenaScreen::drawBlockList(ImDrawList*, ImVec2 D) {
    const float u = uiScale();
    const float W = std::min(D.x - 20 * u, 320 * u), H = std::min(D.y - 140 * u, 340 * u);
    const ImVec2 min((D.x - W) / 2, (D.y - H) / 2), max(min.x + W, min.y + H);
    ImDrawList* dl = beginPanel("##blocklist", min, max, true);
    const ImVec2 o = drawPanelFrame(dl, min, max, tr("arena.blockList"), 24 * u);
    if (closeBox("##blockx", ImVec2(max.x - 34 * u, min.y + 10 * u), 20 * u)) blockListOpen = false;
    std::set<std::string>& blocked = app->session.blockedChatNames;
    const bool enter = hudTextField("##blockadd", ImVec2(o.x + 8 * u, o.y + 8 * u), W - 120 * u, g_blockNameInput.data(),
                                    g_blockNameInput.size(), tr("arena.namePh"), 10 * u);
    const bool add = goldEdgeButton("##blockaddbtn", ImVec2(max.x - 100 * u, o.y + 8 * u), ImVec2(80 * u, 18 * u), tr("arena.block"));
    // Enter and the button do the same. An empty field is ignored, and the field is cleared once
    // the name is taken.
    if ((add || enter) && g_blockNameInput[0] != '\0') {
        blocked.insert(asciiLower(g_blockNameInput.data()));
        g_blockNameInput.fill('\0');
        saveBlockList();
    }
    float y = o.y + 34 * u;
    pushCompactFont(10 * u, false);
    if (blocked.empty()) {
        drawShadowText(dl, ImVec2(o.x + 10 * u, y), rgbToCol32(0xA08060), tr("arena.nobody"));
    } else {
        // The name to remove is copied and erased after the loop, because erasing it inside would
        // invalidate the iterator the loop stands on.
        std::string remove;
        int row = 0;
        for (const std::string& name : blocked) {
            if (y > max.y - 30 * u) break;
            drawShadowText(dl, ImVec2(o.x + 10 * u, y + u), rgbToCol32(0xF0E8D8), name);
            const std::string id = "##unb" + std::to_string(row++);
            if (goldEdgeButton(id.c_str(), ImVec2(max.x - 100 * u, y), ImVec2(80 * u, 16 * u), tr("arena.unblock"))) remove = name;
            y += 20 * u;
        }
        if (!remove.empty()) {
            blocked.erase(remove);
            saveBlockList();
        }
    }
    popFont();
    endPanel();
}
