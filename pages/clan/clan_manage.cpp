// The manage tab: applications, removals, relations with other clans, the chief's editors, the
// leaders' rights with the handover, and leaving the clan.
#include "app/app_context.h"
#include "pages/clan/clan_draw.h"
#include "pages/clan/clan_page.h"
#include "pages/clan/clan_lists.h"
#include "pages/clan/clan_rules.h"
#include "pages/long_lists.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/localization.h"
#include "ui/translate.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

using clan_json::numberAt;
using clan_json::stringAt;

using namespace clan;

namespace {

// One relation the clan can have with another. heading and declareLabel are keys for tr(), the
// verbs are "action" values of the posted form, and clanField is the form field that carries the
// other clan's id for this kind. drawRelations picks entries of kKinds by number, so their order
// must stay as it is.
struct RelationKind {
    const char* heading;
    uint32_t colour;
    const char* declareLabel;
    const char* declareVerb;
    const char* endVerb;
    const char* clanField;
};

// Column order: war, alliance, peace, neutral.
constexpr RelationKind kKinds[] = {
    {"kata.relWar", 0xC04040, "kata.relDeclare", "declare_clan_war", "end_clan_war", "war_target_clan_id"},
    {"kata.relAlly", 0xD4A017, "kata.relClose", "declare_clan_alliance", "end_clan_alliance", "alliance_target_clan_id"},
    {"kata.relPeace", 0x4A7AB5, "kata.relClose", "declare_clan_peace", "end_clan_peace", "peace_target_clan_id"},
    {"kata.relNeutral", 0xD8D0C4, "kata.relClose", "declare_clan_neutral", "end_clan_neutral", "neutral_target_clan_id"},
};

// The suffix has to agree with the coSuffix given to deriveClanLists: the rights picker's widest
// rows are chosen there with its length included.
std::string memberLabel(const Json& m) {
    std::string label = stringAt(m, "username");
    if (ClanPage::boolAt(m, "is_co_leader")) label += std::string(" (") + tr("kata.roleCo") + ")";
    return label;
}

} // namespace

// Draws the blocks below one another, each gated by its own flag in the snapshot's "perms". A
// player outside a clan gets a single line and nothing else. Leaving sits outside the permission
// checks, so a member without any rights still reaches it.
void ClanPage::drawManageTab() {
    const float x = cur.x, W = cur.w;
    if (!boolAt(snapshot, "in_clan")) {
        text(cur.dl, x, cur.y, 11, false, 0xFFB070, tr("kata.membersOnly"));
        cur.y += u(22);
        return;
    }
    if (snapshot.contains("perms") && snapshot["perms"].is_object()) {
        const Json& perms = jsonObject(snapshot, "perms");
        if (boolAt(perms, "manage")) {
            text(cur.dl, x, cur.y, 10, true, 0xF0D9A0, tr("kata.relApps"));
            cur.y += u(18);
            const Json& apps = arrayAt(snapshot, "apps");
            // No return here: top is read after this note, so the empty list below ends where the
            // note ends and the later blocks keep their place.
            if (apps.empty()) {
                text(cur.dl, x + u(8), cur.y, 10, false, 0x9A8870, tr("kata.relNoApps"));
                cur.y += u(22);
            }
            // Only the rows in view are drawn, here and in the lists below.
            const double top = cur.y;
            // Rows are 64 units high and 68 apart. Each y is worked out from the row's index
            // rather than by adding up, so skipped rows cost nothing: at zoom 1, row 10 starts 680
            // below top.
            const RowSpan shown = rowsInView(top, u(68), u(64), apps.size());
            for (size_t i = shown.first; i < shown.last; ++i) {
                const Json& entry = apps[i];
                const float y = rowTop(top, u(68), i);
                panelBox(cur.dl, x, y, W, u(64), 0x6A4028);
                text(cur.dl, x + u(8), y + u(4), 11, false, 0xFFCC00,
                     stringAt(entry, "username") + "  " + stringAt(entry, "when"));
                text(cur.dl, x + u(8), y + u(18), 11, false, 0xE8DCC4, stringAt(entry, "text"));
                const int32_t id = intAt(entry, "id");
                // An entry without a usable id is still shown, but gets no buttons, as there would
                // be nothing to send as app_id. The id also keeps the buttons of different rows
                // apart for ImGui.
                if (id >= 1) {
                    const std::string ids = std::to_string(id);
                    if (primaryButton("##appok" + ids, x + u(8), y + u(36), 100, 22, trText("ANNEHMEN"), 9, !busy()))
                        postAction({{"action", "accept_app"}, {"app_id", ids}});
                    if (secondaryButton("##appno" + ids, x + u(116), y + u(36), 100, 22, trText("ABLEHNEN"), 8,
                                        !busy()))
                        postAction({{"action", "reject_app"}, {"app_id", ids}});
                }
            }
            // Moves past all the rows, not just the drawn ones; otherwise the blocks below would
            // jump about while scrolling.
            cur.y = rowTop(top, u(68), apps.size());
        }
        if (boolAt(perms, "kick")) {
            text(cur.dl, x, cur.y, 10, true, 0xF0D9A0, tr("kata.relKick"));
            cur.y += u(18);
            const Json& members = arrayAt(snapshot, "members");
            const double top = cur.y;
            // Counts the removable rows, not all members. removable already leaves out the player
            // and the chief, so no check is needed in the loop.
            const RowSpan shown = rowsInView(top, u(30), u(26), lists.removable.size());
            for (size_t i = shown.first; i < shown.last; ++i) {
                // removable holds positions in the snapshot's "members", so this is valid only
                // while lists belongs to the current snapshot.
                const Json& m = members[lists.removable[i]];
                const float y = rowTop(top, u(30), i);
                const std::string id = std::to_string(intAt(m, "user_id"));
                panelBox(cur.dl, x, y, W, u(26), 0x6A4028);
                if (secondaryButton("##mkick" + id, x + u(8), y + u(2), 108, 22, tr("kata.kickBtn"), 8, !busy()))
                    postAction({{"action", "kick_member"}, {"kick_user_id", id}});
                text(cur.dl, x + u(124), y + u(4), 11, false, 0xE8DCC4, memberLabel(m));
            }
            cur.y = rowTop(top, u(30), lists.removable.size());
        }
        // The relations block works on a position of its own and returns the y below it, which
        // becomes the page's again here.
        if (boolAt(perms, "relations")) cur.y = drawRelations(cur.dl, x, cur.y, W);
        if (boolAt(perms, "owner")) {
            text(cur.dl, x, cur.y, 10, true, 0xF0D9A0, trText("BESCHREIBUNG"));
            cur.y += u(16);
            ImGui::SetCursorScreenPos(ImVec2(x, cur.y));
            // The field edits the page's own copy; the text goes to the server only with the
            // button below. The same holds for the website.
            ImGui::InputTextMultiline("##cdesc", &clanDescription, ImVec2(W, u(60)));
            cur.y += u(64);
            if (primaryButton("##desc", x, cur.y, 140, 24, trText("SPEICHERN"), 10, !busy()))
                postAction({{"action", "update_clan_description"}, {"clan_description", clanDescription}});
            cur.y += u(30);
            text(cur.dl, x, cur.y, 10, true, 0xF0D9A0, trText("WEBSEITE"));
            cur.y += u(16);
            ImGui::SetCursorScreenPos(ImVec2(x, cur.y));
            ImGui::SetNextItemWidth(u(280));
            ImGui::InputText("##cweb", &clanWebsite);
            if (primaryButton("##web", x + u(290), cur.y, 120, 24, trText("SPEICHERN"), 10, !busy()))
                postAction({{"action", "update_clan_website"}, {"clan_website", clanWebsite}});
            cur.y += u(32);

            // Leaders' rights: the pick must be another member of the own clan.
            const Json& members = arrayAt(snapshot, "members");
            const std::vector<uint32_t>& eligible = lists.eligible;
            // The pick is looked up again each frame, because a new reply may no longer have that
            // member in the clan. The player himself and an id of 0 do not count as a pick.
            const Json* picked = rightsUserId > 0 && rightsUserId != playerUserId()
                                     ? memberWithId(lists, snapshot, intAt(snapshot, "clan_id"), rightsUserId)
                                     : nullptr;
            if (!picked) {
                // Falls back to the first member who may be picked. With nobody to pick the id
                // becomes 0, which disables the row of buttons further down.
                rightsUserId = eligible.empty() ? 0 : lists.memberUsers[eligible.front()];
                picked = eligible.empty() ? nullptr : &members[eligible.front()];
            }
            // Loads the check boxes once per pick, not per frame; otherwise the snapshot's values
            // would overwrite each tick before it could be saved.
            if (rightsUserId != rightsLoadedFor) {
                // Cleared first, so a member without an entry in "rights" shows no rights instead
                // of those of the member picked before.
                permPayouts = permRelations = permAcceptMembers = permKickMembers = permSetTax = permPostInfo = false;
                const Json& rights = jsonObject(snapshot, "rights");
                // "rights" is an object keyed by the user id written as text: user 12 is found
                // under "12".
                const std::string key = std::to_string(rightsUserId);
                if (rights.contains(key) && rights[key].is_object()) {
                    const Json& r = rights[key];
                    permPayouts = boolAt(r, "can_manage_payouts");
                    permRelations = boolAt(r, "can_manage_relations");
                    permAcceptMembers = boolAt(r, "can_accept_members");
                    permKickMembers = boolAt(r, "can_kick_members");
                    permSetTax = boolAt(r, "can_set_tax");
                    permPostInfo = boolAt(r, "can_post_info");
                }
                rightsLoadedFor = rightsUserId;
                // A handover question opened for one member must not stay open for the next, where
                // its yes button would name someone else.
                confirmTransfer = false;
            }
            text(cur.dl, x, cur.y, 10, true, 0xF0D9A0, tr("kata.rightsTitle"));
            cur.y += u(16);
            text(cur.dl, x, cur.y, 10, false, 0xC8B090, tr("kata.pickMember"));
            cur.y += u(16);
            ImGui::SetCursorScreenPos(ImVec2(x, cur.y));
            ImGui::SetNextItemWidth(u(280));
            pushMemberComboColours();
            const std::string preview = picked ? memberLabel(*picked) : std::string(tr("kata.pickClan"));
            if (beginTextCombo("##rights-who", preview)) {
                textComboRowsInView(
                    int(eligible.size()), lists.widestEligible, [&](int i) { return memberLabel(members[eligible[size_t(i)]]); },
                    [&](int i, const std::string& label) {
                        // i counts the picker's rows, so it goes through eligible to reach the
                        // member. A changed rightsUserId is noticed by the comparison with
                        // rightsLoadedFor in the next frame, which then loads that member's
                        // rights.
                        const int32_t id = lists.memberUsers[eligible[size_t(i)]];
                        if (textComboRow(id, label, id == rightsUserId)) rightsUserId = id;
                    });
                ImGui::EndCombo();
            }
            ImGui::PopStyleColor(4);
            cur.y += u(28);

            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.91f, 0.86f, 0.77f, 1));
            ImGui::PushStyleColor(ImGuiCol_CheckMark, ImVec4(0.10f, 0.06f, 0.03f, 1));
            ImGui::SetCursorScreenPos(ImVec2(x, cur.y));
            pushUiFont(9, false);
            // ImGui takes the wrap position relative to the window's content, while x is a screen
            // position. With the window at 100, x at 120, W at 500 and no scrolling, the text
            // wraps at 520, which is 620 on the screen.
            ImGui::PushTextWrapPos(x + W - ImGui::GetWindowPos().x + ImGui::GetScrollX());
            ImGui::TextUnformatted(tr("kata.rightsHint"));
            ImGui::PopTextWrapPos();
            popFont();
            // Reads the height of the wrapped hint from the last item, so no other ImGui item may
            // come between the text and this line. The number of lines depends on width and
            // language, hence no fixed step.
            cur.y += u(8) + ImGui::GetItemRectSize().y;
            permissionBox("##pp", tr("kata.permPay"), permPayouts);
            permissionBox("##pr", tr("kata.permRel"), permRelations);
            permissionBox("##pa", tr("kata.permAccept"), permAcceptMembers);
            permissionBox("##pk", tr("kata.permKick"), permKickMembers);
            permissionBox("##pt", tr("kata.permTax"), permSetTax);
            permissionBox("##pi", tr("kata.permInfo"), permPostInfo);
            ImGui::PopStyleColor(2);
            cur.y += u(4);

            // Without a member picked the id is 0, and an action on a target must not be offered
            // then.
            const bool rowEnabled = !busy() && rightsUserId >= 1;
            // Handing over the clan takes two clicks: "##co-own" opens this question in place of
            // the row of buttons, and only its yes button posts the transfer. Cancel needs no
            // member and so depends on busy() alone.
            if (confirmTransfer) {
                text(cur.dl, x, cur.y, 10, false, 0xFFB070, tr("kata.transferAsk"));
                cur.y += u(28);
                if (primaryButton("##co-own-yes", x, cur.y, 160, 24, tr("kata.makeOwner"), 9, rowEnabled))
                    postAction({{"action", "transfer_clan_owner"}, {"target_user_id", std::to_string(rightsUserId)}});
                if (secondaryButton("##co-own-no", x + u(168), cur.y, 120, 24, tr("kata.cancel"), 9, !busy()))
                    confirmTransfer = false;
            } else {
                // coLeaderButton moves row.x along and row.y down where it wraps. The order of the
                // four calls is therefore the order on the screen.
                ButtonRow row{x, x, cur.y, W, rowEnabled};
                coLeaderButton(row, "##co-set", tr("kata.makeCo"), 160);
                coLeaderButton(row, "##co-own", tr("kata.makeOwner"), 140);
                coLeaderButton(row, "##co-save", tr("kata.saveRights"), 140);
                coLeaderButton(row, "##co-rev", tr("kata.revokeCo"), 160);
                // Takes over the top of the last line of buttons. If the row wrapped once, the
                // page moves on by 28 + 30 = 58 units instead of 30.
                cur.y = row.y;
            }
            cur.y += u(30);
        }
    }

    // The first click only arms the second button, which takes its place under another id and
    // label; that one posts the request.
    if (!confirmLeave) {
        if (secondaryButton("##leave", x, cur.y, 160, 24, trText("CLAN VERLASSEN"), 10, !busy())) confirmLeave = true;
    } else if (secondaryButton("##leave-yes", x, cur.y, 180, 24, trText("WIRKLICH VERLASSEN"), 10, !busy())) {
        postAction({{"action", "leave_clan"}});
    }
    cur.y += u(32);
}

// Draws the picker, the four columns of declare and end buttons and the four lists of existing
// relations, and returns the y below them. It leaves cur as it found it, so the caller has to take
// over the result.
float ClanPage::drawRelations(ImDrawList* dl, float x, float y, float width) {
    // Read once for the whole block: a click in it makes the page busy from the next frame on.
    const bool isBusy = busy();
    text(dl, x, y, 10, true, 0xF0D9A0, tr("kata.relTitle"));
    y += u(16);

    const Json& clans = arrayAt(snapshot, "clans");
    // Null for 0 as well as for an id the snapshot does not list; the combo then shows the prompt
    // instead of a clan.
    const Json* picked = clanWithId(lists, snapshot, relationClanId);
    const std::string preview =
        picked ? "[" + stringAt(*picked, "tag") + "] " + stringAt(*picked, "name") : std::string(tr("kata.relPick"));
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::SetNextItemWidth(std::min(u(360), width));
    const float popup[] = {0.863f, 0.784f, 0.608f}, header[] = {0.722f, 0.584f, 0.416f},
                hovered[] = {0.769f, 0.627f, 0.431f}, active[] = {0.659f, 0.518f, 0.345f};
    pushComboColours(popup, header, hovered, active);
    if (beginTextCombo("##relclan", preview)) {
        // Row indices are the clan ids (at least 1); 0 is the "none" row.
        if (textComboRow(0, tr("kata.relPick"), relationClanId == 0)) relationClanId = 0;
        // These rows have ids of at least 1, so none can clash with the "none" row above.
        const std::vector<uint32_t>& others = lists.otherClans;
        textComboRowsInView(
            int(others.size()), lists.widestOthers, [&](int i) { return relationRowText(clans[others[size_t(i)]]); },
            [&](int i, const std::string& label) {
                const int32_t id = lists.clanIds[others[size_t(i)]];
                if (textComboRow(id, label, id == relationClanId)) relationClanId = id;
            });
        ImGui::EndCombo();
    }
    ImGui::PopStyleColor(4);
    y += u(30);

    // Four columns with three gaps of 4 units share the width: 612 units give (612 - 12) / 4 = 150
    // each, and two buttons of 72 with a gap of 4 fit in it. Below 292 units the columns stay at
    // 70 and no longer shrink with the width.
    const float w = std::max((width - u(12)) * 0.25f, u(70));
    const float b = std::max(w * 0.48f, u(28));
    // The buttons need a chosen clan, because its id is what they send.
    const bool enabled = !isBusy && relationClanId >= 1;
    for (int i = 0; i < 4; ++i) {
        const RelationKind& k = kKinds[i];
        const float left = x + float(i) * (w + u(4));
        textCentered(dl, ImVec2(left, y), ImVec2(left + w, y + u(16)), 10, true, k.colour, tr(k.heading));
        const std::string clanId = std::to_string(relationClanId);
        if (skinButton(("##relm" + std::to_string(i)).c_str(), ImVec2(left, y + u(18)), ImVec2(b, u(22)),
                       tr(k.declareLabel), 8, enabled, true, rgbToCol32(kButtonText)))
            postAction({{"action", k.declareVerb}, {k.clanField, clanId}});
        if (darkButton(("##rele" + std::to_string(i)).c_str(), ImVec2(left + b + u(4), y + u(18)), ImVec2(b, u(22)),
                       tr("kata.relEnd"), 8, enabled))
            postAction({{"action", k.endVerb}, {k.clanField, clanId}});
    }
    y += u(48);
    text(dl, x, y, 9, false, 0xC8B090, tr("kata.relLegend"));
    y += u(28);

    // drawRelationList draws at cur, so cur is lent to the lists and put back afterwards. The end
    // must be read before that, or the height of the lists would be lost.
    const Cursor saved = cur;
    cur.dl = dl;
    cur.x = x;
    cur.y = y;
    cur.w = width;
    // The lists appear as allies, peace, neutral, wars, which is not the order of kKinds; the
    // index has to match the list name given beside it.
    drawRelationList("kata.relAllies", "kata.relNoAlly", "allies", false, kKinds[1].declareVerb, kKinds[1].endVerb,
                     kKinds[1].clanField, !isBusy);
    drawRelationList("kata.relPeaceT", "kata.relNoPeace", "peace", false, kKinds[2].declareVerb, kKinds[2].endVerb,
                     kKinds[2].clanField, !isBusy);
    drawRelationList("kata.relNeutT", "kata.relNoNeut", "neutral", false, kKinds[3].declareVerb, kKinds[3].endVerb,
                     kKinds[3].clanField, !isBusy);
    drawRelationList("kata.relWars", "kata.relNoWar", "wars", true, kKinds[0].declareVerb, kKinds[0].endVerb,
                     kKinds[0].clanField, !isBusy);
    const float end = cur.y;
    cur = saved;
    return end;
}

// Draws one list of the snapshot's "relations" under its title and moves cur.y below it. member
// names the list there and also goes into the button ids. An empty list gives one line of text and
// ends early.
void ClanPage::drawRelationList(const char* title, const char* emptyText, const char* member, bool war,
                                const char* declareVerb, const char* endVerb, const char* clanField, bool enabled) {
    const float x = cur.x, width = cur.w;
    text(cur.dl, x, cur.y, 10, true, 0xF0D9A0, tr(title));
    cur.y += u(16);
    const Json& list = arrayAt(jsonObject(snapshot, "relations"), member);
    if (list.empty()) {
        text(cur.dl, x, cur.y, 10, false, 0x9A8870, tr(emptyText));
        cur.y += u(22);
        return;
    }
    const double top = cur.y;
    const RowSpan shown = rowsInView(top, u(46), u(42), list.size());
    for (size_t i = shown.first; i < shown.last; ++i) {
        const Json& e = list[i];
        const float y = rowTop(top, u(46), i);
        const std::string id = std::to_string(intAt(e, "id"));
        cur.dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + u(42)), col(0x140C08));
        cur.dl->AddRect(ImVec2(x, y), ImVec2(x + width, y + u(42)), col(0x6A4028), 0, 0, u(1));
        text(cur.dl, x + u(8), y + u(4), 11, true, 0xF0E8D8, "[" + stringAt(e, "tag") + "] " + stringAt(e, "name"));
        // The texts carry no blanks of their own: they are joined with one.
        std::string second = std::string(tr("kata.relSince")) + " " + stringAt(e, "since");
        if (boolAt(e, "by_me")) second += std::string(" ") + (war ? tr("kata.relWarByYou") : tr("kata.relByYou"));
        const bool active = boolAt(e, "active");
        // A war that is not active yet is still a question to be answered, and the line says so;
        // the buttons below follow the same distinction.
        if (war && !active) second += std::string(" ") + tr("kata.relWarAsk");
        text(cur.dl, x + u(8), y + u(22), 9, false, 0xC8B090, second);

        // List name and clan id together, for example "allies12" and "wars12", keep the buttons
        // apart when one clan stands in two lists.
        const std::string suffix = std::string(member) + id;
        // right is the distance in units from the row's right edge to the button's left one. The
        // buttons are 26 wide, so 34 leaves a margin of 8, and 64 puts the OK button 4 units left
        // of the X.
        auto ok = [&](float right, const char* verb) {
            if (skinButton(("##ok" + suffix).c_str(), ImVec2(x + width - u(right), y + u(8)), ImVec2(u(26), u(22)), "OK",
                           8, enabled, true, rgbToCol32(kButtonText)))
                postAction({{"action", verb}, {clanField, id}});
        };
        auto no = [&](const char* verb) {
            if (darkButton(("##no" + suffix).c_str(), ImVec2(x + width - u(34), y + u(8)), ImVec2(u(26), u(22)), "X", 8,
                           enabled))
                postAction({{"action", verb}, {clanField, id}});
        };
        // An active war has just an OK, which ends it. An open one can be rejected with X or taken
        // up with OK, which sends the same verb as a declaration. In the other lists X ends the
        // relation, and OK appears only where the entry needs confirming.
        if (war && active) {
            ok(34, "end_clan_war");
        } else if (war) {
            no("reject_clan_war");
            ok(64, "declare_clan_war");
        } else {
            no(endVerb);
            if (boolAt(e, "need_confirm")) ok(64, declareVerb);
        }
    }
    cur.y = rowTop(top, u(46), list.size());
}
