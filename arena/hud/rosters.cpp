// The clan roster (with online marks from the arena server) and the chat team roster.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "app/server_text.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include "ui/row_view.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

// How long the clan list waits for the arena server's online marks.
constexpr double kOnlineWait = 2.5;

// Asks with a zero timeout, so it never waits for the reply. No request at all counts as not
// ready.
bool ready(std::optional<std::future<JsonReply>>& reply) {
    return reply && reply->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A username that is a string settles the matter even when it is empty: an empty username beside
// the name "Bo" gives "?". The name is tried only if the username is missing or not a string, and
// only where the caller allows it, as the clan list does and the team list does not.
std::string rosterName(const Json& m, bool allowName) {
    std::string name;
    if (auto it = m.find("username"); it != m.end() && it->is_string()) name = it->get<std::string>();
    else if (auto n = m.find("name"); allowName && n != m.end() && n->is_string()) name = n->get<std::string>();
    return name.empty() ? "?" : shownText(name);
}

// Takes the mark as a boolean, a number or a string. true, 1, "1" and "true" count as online; a
// missing or null mark, "0" and "True" do not.
bool teamOnline(const Json& m) {
    auto it = m.find("online");
    if (it == m.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0.0;
    if (it->is_string()) return it->get_ref<const std::string&>() == "1" || it->get_ref<const std::string&>() == "true";
    return false;
}

// The team roster's sections: the role and its heading.
constexpr std::array<std::array<const char*, 2>, 3> kRosterRoles{
    {{"admin", "arena.rosterAdmin"}, {"mod", "arena.rosterMod"}, {"chatmod", "arena.rosterChatmod"}}};

// The order of the tests matters: reading a missing key from a const Json is not allowed, so
// contains comes before each lookup. Callers may loop over members without further checks once
// this is true.
bool successReply(const Json& doc) {
    return doc.is_object() && doc.contains("ok") && doc["ok"].is_boolean() && doc["ok"].get<bool>() && doc.contains("members") &&
           doc["members"].is_array();
}

} // namespace

void ArenaScreen::requestClanRoster() {
    clanRosterOpen = true;
    teamRosterOpen = false;
    // While a request is running, asking again only shows the window and lets that reply fill it.
    // Once the reply has been taken, the next call loads the list anew.
    if (clanRosterRequest) return;
    clanRoster.clear();
    clanRosterReady = false;
    // Ends the wait of an earlier list, so that its deadline cannot mark the new one ready while
    // it is still loading.
    clanRosterWaitsForOnline = false;
    clanRosterText = tr("arena.loading");
    clanRosterRequest = getParsedAsync(app->config.api_base + "clan_member_roster.php");
}

void ArenaScreen::requestTeamRoster() {
    teamRosterOpen = true;
    clanRosterOpen = false;
    if (teamRosterRequest) return;
    teamRoster.clear();
    teamRosterReady = false;
    teamRosterText = tr("arena.loading");
    teamRosterRequest = getParsedAsync(app->config.api_base + "chat_team_roster.php");
}

void ArenaScreen::pollRoster() {
    // The marks may come late or not at all, so the list is shown at the deadline regardless: a
    // reply taken at 10.0 is shown by 12.5.
    if (clanRosterWaitsForOnline && now() >= clanOnlineDeadline) {
        clanRosterWaitsForOnline = false;
        clanRosterReady = true;
    }
    if (ready(clanRosterRequest)) {
        const JsonReply reply = clanRosterRequest->get();
        // get leaves the future without a result, and waiting on it again is undefined, so the
        // request is dropped at once. That also lets requestClanRoster start a new one.
        clanRosterRequest.reset();
        const HttpResponse& r = reply.http;
        const Json& doc = reply.json;
        clanRoster.clear();
        clanRosterWaitsForOnline = false;
        // Status 0 or a body that is not valid JSON gives the network text. Any other status is
        // judged by the JSON alone.
        if (r.status == 0 || doc.is_discarded()) {
            clanRosterText = tr("arena.rosterNet");
            clanRosterReady = true;
        } else if (successReply(doc)) {
            for (const Json& m : doc["members"]) {
                // An entry that is not an object is skipped and the rest of the list is kept.
                if (!m.is_object()) continue;
                RosterMember e;
                // Going through double accepts 42 and 42.0 alike and is exact up to 2^53. Without
                // a numeric user_id the member keeps its default id.
                if (auto id = m.find("user_id"); id != m.end() && id->is_number()) e.userId = static_cast<int64_t>(id->get<double>());
                e.name = rosterName(m, true);
                e.isOwner = rosterFlag(m, "is_owner");
                e.isCoLeader = rosterFlag(m, "is_co_leader");
                clanRoster.push_back(std::move(e));
            }
            clanRosterText.clear();
            // An empty clan has no one to mark, so it is ready at once and the drawing falls back
            // to the empty text.
            if (clanRoster.empty()) {
                clanRosterReady = true;
            } else if (socket.state.load() == 2) {
                clanRosterReady = false;
                clanRosterText = tr("arena.loading");
                clanRosterWaitsForOnline = true;
                clanOnlineDeadline = now() + kOnlineWait;
                socket.send(Json{{"t", "clan_roster_online"}, {"arena", app->session.arenaId}});
                socket.send(Json{{"t", "get_users"}});
            } else {
                clanRosterReady = true;
            }
        } else {
            const std::string message = doc.is_object() ? jsonString(doc, "message") : std::string();
            // "No clan" is matched letter for letter to pick a translated text. Any other message
            // is shown as the server wrote it, and an empty one becomes the general error.
            clanRosterText = message == "No clan" ? std::string(tr("arena.noClan")) : message.empty() ? std::string(tr("arena.rosterErr")) : message;
            clanRosterReady = true;
        }
    }
    if (ready(teamRosterRequest)) {
        const JsonReply reply = teamRosterRequest->get();
        teamRosterRequest.reset();
        const HttpResponse& r = reply.http;
        const Json& doc = reply.json;
        teamRoster.clear();
        if (r.status == 0 || doc.is_discarded()) {
            teamRosterText = tr("arena.rosterNet");
        } else if (successReply(doc)) {
            for (const Json& m : doc["members"]) {
                if (!m.is_object()) continue;
                RosterMember e;
                e.name = rosterName(m, false);
                std::string role = asciiLower(jsonString(m, "role"));
                // Lower case makes "MOD" match "mod", and a role that is neither admin nor mod
                // goes to chatmod. drawTeamRoster lists only members whose role is in
                // kRosterRoles, so without this an unknown role would vanish from the window.
                e.role = role == "admin" || role == "mod" ? role : "chatmod";
                e.online = teamOnline(m);
                teamRoster.push_back(std::move(e));
            }
            teamRosterText.clear();
        } else {
            const std::string message = doc.is_object() ? jsonString(doc, "message") : std::string();
            teamRosterText = message.empty() ? std::string(tr("arena.rosterErr")) : message;
        }
        // Set after success and failure alike. The team reply brings its own online marks, so
        // there is no second wait as for the clan.
        teamRosterReady = true;
    }
}

namespace {

// The window both rosters share; returns the list child's open state (EndChild and endPanel follow).
void beginRosterWindow(const char* id, const char* title, const char* closeId, const char* listId, ImVec2 D, bool& open) {
    const float u = uiScale();
    // The fixed size gives way on a small display: at scale 1, 1280 by 720 gives 340 by 380, while
    // 300 by 400 gives 280 by 260.
    const float W = std::min(D.x - 20 * u, 340 * u), H = std::min(D.y - 140 * u, 380 * u);
    const ImVec2 min((D.x - W) / 2, (D.y - H) / 2), max(min.x + W, min.y + H);
    ImDrawList* dl = beginPanel(id, min, max, true);
    const ImVec2 o = drawPanelFrame(dl, min, max, tr(title), 24 * u);
    // A click only clears the flag. The window is still built to its end in this frame, so the
    // caller must go on to endRosterWindow.
    if (closeBox(closeId, ImVec2(max.x - 34 * u, min.y + 10 * u), 20 * u)) open = false;
    ImGui::SetCursorScreenPos(ImVec2(o.x + 8 * u, o.y + 6 * u));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    // BeginChild reads a size of 0 or less as the room that remains, so both sides are held at 1
    // or more. At scale 1 a window of 340 by 380 leaves a list of 302 by 320.
    ImGui::BeginChild(listId, ImVec2(std::max(max.x - 22 * u - (o.x + 8 * u), 1.0f), std::max(max.y - 22 * u - (o.y + 6 * u), 1.0f)), false);
    pushCompactFont(10 * u, false);
}

void endRosterWindow() {
    // Undoes beginRosterWindow in reverse: the font was pushed inside the child, and the child
    // colour before it. EndChild is due whatever BeginChild returned.
    popFont();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    endPanel();
}

void coloured(ImU32 colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

void memberLine(const std::string& text, bool online) {
    coloured(rgbToCol32(0xDCC89B), text);
    ImGui::SameLine(0.0f, 0.0f);
    coloured(rgbToCol32(online ? 0x66CC66 : 0x888888), tr(online ? "arena.rosterOnline" : "arena.rosterOffline"));
}

// The rows of a roster, one text line each: only those in view are laid out, and the list takes
// the room of all of them. line(i) draws row i.
template <class Line>
void rosterLines(size_t rows, Line&& line) {
    // Besides saving work, this keeps rows - 1 below from wrapping around to a huge number.
    if (rows == 0) return;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetTextLineHeight();
    const double step = itemStep(height);
    const RowSpan shown = rowsInView(start.y, step, height, rows);
    for (size_t i = shown.first; i < shown.last; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(start.x, rowTop(start.y, step, i)));
        line(i);
    }
    // An empty item on the last row stretches the content to its full height, so the scroll range
    // covers rows that were not drawn: with 100 rows it sits on row 99.
    ImGui::SetCursorScreenPos(ImVec2(start.x, rowTop(start.y, step, rows - 1)));
    ImGui::Dummy(ImVec2(0, height));
}

} // namespace

void ArenaScreen::drawClanRoster(ImDrawList*, ImVec2 D) {
    beginRosterWindow("##clanroster", "arena.rosterClanTitle", "##clanrosterx", "##clanrosterlist", D, clanRosterOpen);
    // The rows are tested before the text, because after the deadline the text may still say
    // loading while the list is ready.
    if (clanRosterReady && !clanRoster.empty()) {
        rosterLines(clanRoster.size(), [&](size_t i) {
            const RosterMember& m = clanRoster[i];
            std::string text = m.name;
            // An owner who is also marked as co-leader gets only the chief's label.
            if (m.isOwner) text += std::string(" (") + tr("arena.rosterChief") + ")";
            else if (m.isCoLeader) text += std::string(" (") + tr("arena.rosterCo") + ")";
            memberLine(text + " - ", m.online);
        });
    } else {
        coloured(rgbToCol32(0xDCC89B), !clanRosterText.empty() ? clanRosterText : std::string(tr(clanRosterReady ? "arena.rosterEmpty" : "arena.loading")));
    }
    endRosterWindow();
}

void ArenaScreen::drawTeamRoster(ImDrawList*, ImVec2 D) {
    beginRosterWindow("##teamroster", "arena.rosterTeam", "##teamrosterx", "##teamrosterlist", D, teamRosterOpen);
    // Unlike in the clan window, any text wins over the rows here; pollRoster clears it when the
    // list arrives.
    if (!teamRosterReady || !teamRosterText.empty()) {
        coloured(rgbToCol32(0xDCC89B), !teamRosterText.empty() ? teamRosterText : std::string(tr("arena.loading")));
    } else if (teamRoster.empty()) {
        coloured(rgbToCol32(0xDCC89B), tr("arena.rosterTeamEmpty"));
    } else {
        // Each role: its heading, then its members (in the reply's order) or "-". One pass finds
        // the members of each role; only the rows in view are laid out.
        std::array<std::vector<uint32_t>, 3> byRole;
        for (size_t i = 0; i < teamRoster.size(); ++i)
            for (size_t r = 0; r < kRosterRoles.size(); ++r)
                if (teamRoster[i].role == kRosterRoles[r][0]) byRole[r].push_back(uint32_t(i));
        size_t rows = 0;
        // A section takes its heading plus at least one line, for the "-" of an empty one. Two
        // admins, no mods and three chatmods make 3 + 2 + 4 = 9 rows.
        for (const auto& members : byRole) rows += 1 + std::max<size_t>(members.size(), 1);
        rosterLines(rows, [&](size_t row) {
            for (size_t r = 0; r < kRosterRoles.size(); ++r) {
                const size_t lines = 1 + std::max<size_t>(byRole[r].size(), 1);
                // Walks down the sections, taking off the lines of each one passed. In that
                // example row 6 becomes 3, then 1, which is the first chatmod. The line count here
                // must match the sum above, or rows would land in the wrong section.
                if (row >= lines) {
                    row -= lines;
                    continue;
                }
                if (row == 0) coloured(rgbToCol32(0xF0E8D0), tr(kRosterRoles[r][1]));
                else if (byRole[r].empty()) coloured(rgbToCol32(0x888888), "-");
                else {
                    // Row 0 of a section is its heading, so member k stands on row k + 1.
                    const RosterMember& m = teamRoster[byRole[r][row - 1]];
                    memberLine(m.name + " - ", m.online);
                }
                return;
            }
        });
    }
    endRosterWindow();
}
