// The chat panel in the top right: tabs by scope, the history filtered by tab, language and block
// list, and the input line that sends over the arena socket.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"
#include "app/key_queue.h"

#include "app/app_context.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cstring>

namespace {

// For kind 0 the key is the value chatScope takes when the tab is clicked. For the two rosters it
// only makes the widget id unique, and the click asks for the roster instead.
struct ChatTab {
    std::string label, key;
    int kind = 0; // 0 scope, 1 clan roster, 2 team roster
};

} // namespace

// Puts a line into the local history; nothing is sent. The system flag gives it the system label
// in place of a name and keeps the name's click actions off it.
void ArenaScreen::addChatNotice(const std::string& text) {
    ChatEntry e;
    e.text = text;
    e.system = true;
    e.scope = "world";
    // The same way in as the server's lines, so the history keeps its length whoever adds to it.
    world.pushChat(std::move(e));
}

// The flag is cleared before the request goes out, so the window opens with its loading line
// instead of passing old rows off as current.
void ArenaScreen::openUserList() {
    userListOpen = true;
    onlineUsersLoaded = false;
    socket.send(Json{{"t", "get_users"}});
}

// Builds the message step by step and sends it as the last act, so every early return above that
// point means nothing went out.
void ArenaScreen::submitChatLine(const std::string& raw) {
    const std::string line = trimBlanks(raw);
    if (line.empty()) return;
    // Tested before the scope is looked at, so the command works in every tab and in any letter
    // case. Only the bare word counts: "/users now" is sent as ordinary chat.
    if (asciiLower(line) == "/users") {
        openUserList();
        return;
    }
    const SessionState& s = app->session;
    Json m{{"t", "chat"}, {"arena", s.arenaId}, {"text", line}, {"scope", chatScope}};
    if (chatScope == "lang") m["lang"] = chatLanguage();
    if (chatScope == "pn") {
        // "@Bob hi" has its blank at 4, so the partner is "Bob" and the text "hi"; pmTarget is not
        // changed by it. "@Bob" alone sends nothing and makes Bob the partner for the lines that
        // follow without an "@".
        if (line[0] == '@') {
            const size_t blank = line.find(' ');
            const std::string partner = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
            const std::string text = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            if (text.empty()) {
                pmTarget = partner;
                addChatNotice(std::string(tr("arena.pmSet")) + partner);
                return;
            }
            m["text"] = text;
            m["to_name"] = partner;
        } else if (pmTarget.empty()) {
            addChatNotice(tr("arena.needAt"));
            return;
        } else {
            m["to_name"] = pmTarget;
        }
    }
    if (chatScope == "clan" && s.clanId <= 0) {
        addChatNotice(tr("arena.noClan"));
        return;
    }
    // The colour goes along only in the form of "#" and six more characters; otherwise the field
    // is left out.
    if (s.nameColor.size() == 7 && s.nameColor[0] == '#') m["name_color"] = s.nameColor;
    // A line that was sent is not added to the history here; only a failed send leaves a notice.
    if (!socket.send(m)) addChatNotice(tr("arena.noConn"));
}

void ArenaScreen::drawChat(ImDrawList*, ImVec2 displaySize) {
    const float u = uiScale();
    const Config& cfg = app->config;
    // The settings are clamped here, so a value out of range can't break the layout. Font 14 at
    // 150 percent with u 1 gives a panel 420 wide and (200 + 24) * 1.5 = 336 high; fonts up to 10
    // add no height.
    const float f = static_cast<float>(std::clamp(cfg.chat_font_px, 8, 18));
    const float p = static_cast<float>(std::clamp(cfg.chat_window_pct, 100, 180)) / 100.0f;
    const float right = displaySize.x - 2 * u, left = right - 280 * u * p, top = 44 * u;
    const float bottom = top + (200 * u + 6 * u * std::max(f - 10, 0.0f)) * p;
    ImDrawList* dl = beginPanel("##hud-chat", ImVec2(left, top), ImVec2(right, bottom), false);
    dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), rgbToCol32(0x280A00, 0xE0));
    dl->AddRect(ImVec2(left, top), ImVec2(right, bottom), rgbToCol32(0x5E3B15), 0.0f, 0, 2 * u);
    fillGradientV(dl, ImVec2(left + 2 * u, top + 2 * u), ImVec2(right - 2 * u, top + 20 * u), rgbToCol32(0x550000), rgbToCol32(0x220000));
    pushCompactFont(10 * u, true);
    drawShadowText(dl, ImVec2(left + 8 * u, top + 5 * u), rgbToCol32(0xEEBB99), tr("arena.chat"));
    popFont();
    if (hudButton("##chatusers", ImVec2(right - 114 * u, top + 4 * u), ImVec2(60 * u, 14 * u), tr("arena.players"), 3, true)) openUserList();
    if (hudButton("##chatblock", ImVec2(right - 52 * u, top + 4 * u), ImVec2(48 * u, 14 * u), tr("arena.block"), 3, true)) blockListOpen = true;

    // Tabs: shrunk to fit, never wrapped.
    const SessionState& s = app->session;
    const std::string lang = chatLanguage();
    std::vector<ChatTab> tabs = {{tr("arena.tabWorld"), "world", 0}, {chatLanguageName(lang), "lang", 0}, {tr("arena.tabClan"), "clan", 0},
                                 {tr("arena.tabPn"), "pn", 0}};
    // The members tab needs a clan, while the clan tab is there for everyone and submitChatLine
    // turns the line away.
    if (s.clanId > 0) tabs.push_back({tr("arena.rosterMembers"), "members", 1});
    tabs.push_back({tr("arena.rosterTeam"), "team", 2});
    // Pushed before the widths are measured and kept until the tabs are drawn, so both use the
    // same letters.
    pushCompactFont(9 * u, true);
    std::vector<float> widths;
    float sum = 0;
    for (const ChatTab& t : tabs) {
        widths.push_back(currentTextWidth(t.label) + 10 * u);
        sum += widths.back();
    }
    sum += 3 * u * static_cast<float>(tabs.size() - 1);
    const float avail = (right - left) - 8 * u;
    if (sum > avail && sum > 1)
        for (float& w : widths) w *= avail / sum;
    dl->AddRectFilled(ImVec2(left + 2 * u, top + 22 * u), ImVec2(right - 2 * u, top + 39 * u), rgbToCol32(0x120600, 0xB2));
    float x = left + 4 * u;
    for (size_t i = 0; i < tabs.size(); ++i) {
        const ChatTab& t = tabs[i];
        const ImVec2 a(x, top + 23 * u), b(x + widths[i], top + 38 * u);
        bool hovered = false;
        const std::string id = "##chattab" + t.key;
        if (hitArea(id.c_str(), a, ImVec2(widths[i], 15 * u), &hovered, true)) {
            // A roster tab leaves chatScope alone: history and input stay with the scope chosen
            // before.
            if (t.kind == 1) requestClanRoster();
            else if (t.kind == 2) requestTeamRoster();
            else chatScope = t.key;
        }
        // Rosters light up by their own open flags, so a roster tab and a scope tab can be lit at
        // the same time.
        const bool active = t.kind == 1 ? clanRosterOpen : t.kind == 2 ? teamRosterOpen : chatScope == t.key;
        fillGradientV(dl, a, b, rgbToCol32(active ? 0x7A5028 : 0x4A3018), rgbToCol32(active ? 0x3A2010 : 0x241408));
        dl->AddRect(a, b, rgbToCol32(active ? 0xC9A050 : 0x6A4A22), 0.0f, 0, 1.0f);
        // A shrunk tab may be narrower than its label; the clip keeps the text out of its
        // neighbour.
        dl->PushClipRect(a, b, true);
        drawTextCentered(dl, a, b, rgbToCol32(hovered || active ? 0xF0E8D0 : 0xDCC89B), t.label);
        dl->PopClipRect();
        x += widths[i] + 3 * u;
    }
    popFont();

    // History.
    const float h = std::max((f + 8) * u, 18 * u);
    ImGui::SetCursorScreenPos(ImVec2(left + 4 * u, top + 42 * u));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, rgbToCol32(0x000000, 0x3C));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, rgbToCol32(0x6A4B2A));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * u, u));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6 * u);
    int64_t shown = 0;
    // Blocking waits until the loop is over, since its notice is pushed into world.chat, the very
    // container being walked.
    std::string blockedNow;
    if (ImGui::BeginChild("##chatlog", ImVec2((right - left) - 8 * u, std::max(bottom - h - 6 * u - (top + 42 * u), 1.0f)), false)) {
        pushCompactFont(f * u, false);
        ImGui::PushTextWrapPos(0.0f);
        int index = 0;
        for (const ChatEntry& line : world.chat) {
            ImGui::PushID(index++);
            // Filtering happens at drawing and not on arrival, so a change of tab, language or
            // block list also acts on lines already in the history.
            if (chatLineHidden(line, chatScope, lang, s.blockedChatNames)) {
                ImGui::PopID();
                continue;
            }
            ++shown;
            const std::string namePiece = (line.system ? std::string(tr("arena.system")) : line.name) + ":";
            const ImU32 nameColour = line.system ? rgbToCol32(0xFFCC66) : parseHexColor(line.nameColor, rgbToCol32(0xEEBB99));
            ImGui::PushStyleColor(ImGuiCol_Text, nameColour);
            ImGui::TextUnformatted(namePiece.c_str());
            ImGui::PopStyleColor();
            // IsItemHovered speaks of the last item, so this has to stay directly behind the name
            // and before the message text.
            if (!line.system && ImGui::IsItemHovered()) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                ImGui::SetTooltip("Links: PN an %s  \xC2\xB7  Rechts: blockieren", line.name.c_str());
                if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                    pmTarget = line.name;
                    // Switching the scope inside the loop also changes the key built below, and so
                    // makes the private view scroll to its end.
                    chatScope = "pn";
                } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
                    blockedNow = line.name;
                }
            }
            ImGui::SameLine();
            const ImU32 textColour = line.scope == "pn" ? rgbToCol32(0xFF99FF) : line.scope == "clan" ? rgbToCol32(0x99DDFF) : rgbToCol32(0xCCCCCC);
            ImGui::PushStyleColor(ImGuiCol_Text, textColour);
            ImGui::TextUnformatted(line.text.c_str());
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::PopTextWrapPos();
        popFont();
        const std::string key = chatScope + "|" + lang;
        // Scrolls down when the view changed or shows more lines than in the last frame; a
        // shrinking count, as after blocking, leaves the position alone. It is repeated over three
        // frames because ImGui learns the new content height only after laying it out.
        if (key != chatViewKey || shown > chatShownCount) chatScrollFrames = 3;
        chatViewKey = key;
        chatShownCount = shown;
        if (chatScrollFrames > 0) {
            ImGui::SetScrollHereY(1.0f);
            --chatScrollFrames;
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    // Uses the copied name, as the push in addChatNotice may drop or move history entries.
    if (!blockedNow.empty()) {
        blockChatName(blockedNow);
        addChatNotice(blockedNow + " wurde blockiert.");
    }

    // Input.
    ImGui::SetCursorScreenPos(ImVec2(left + 4 * u, bottom - h - 3 * u));
    pushCompactFont(f * u, false);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, rgbToCol32(0x1B1209));
    ImGui::PushStyleColor(ImGuiCol_Text, rgbToCol32(0xDCC89B));
    ImGui::PushStyleColor(ImGuiCol_Border, rgbToCol32(0x6A4B2A));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * u, 2 * u));
    // The focus goes to the next widget submitted, so no other widget may come between this and
    // the input field.
    if (chatFocusRequest) {
        ImGui::SetKeyboardFocusHere();
        chatFocusRequest = false;
    }
    std::string hint;
    // The hint shows where a line without "@" would go: to the chosen partner, or a request to
    // name one.
    if (chatScope == "pn") hint = pmTarget.empty() ? std::string(tr("arena.msgAt")) : "@" + pmTarget + " " + tr("arena.msg");
    else hint = tr(chatScope == "clan" ? "arena.msgClan" : "arena.msg");
    ImGui::SetNextItemWidth((right - left) - 8 * u);
    const bool enter = ImGui::InputTextWithHint("##chatin", hint.c_str(), chatInput.data(), chatInput.size(),
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                                keyqueue::repeatHeldKeys);
    // Refers to the input field just drawn and must be read before any other item is submitted.
    chatInputActive = ImGui::IsItemActive();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    popFont();
    if (enter) {
        // Copied out before the field is cleared, since submitChatLine needs the text afterwards.
        const std::string line(chatInput.data());
        chatInput.fill('\0');
        submitChatLine(line);
        // Enter takes the focus from the field; asking for it again lets the player go on typing
        // in the next frame.
        chatFocusRequest = true;
    } else if (!chatInputActive && !ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
        chatFocusRequest = true;
    }
    endPanel();
}
