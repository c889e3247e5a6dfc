// The clan half of the page: clan picker and tabs, the members list, the reinforcement panel, the
// overview column (information, treasury, application, history, wall) and the clan card.
#include "app/app_context.h"
#include "pages/clan/clan_draw.h"
#include "pages/clan/clan_page.h"
#include "pages/clan/clan_rules.h"
#include "pages/long_lists.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/localization.h"
#include "ui/translate.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <span>

using clan_json::numberAt;
using clan_json::stringAt;

using namespace clan;

namespace {

std::string clanLabel(const Json& c) { return "[" + stringAt(c, "tag") + "] " + stringAt(c, "name"); }

// Lines of a text that may hold line breaks, each drawn below the last. Only the lines where the
// draw list can show them are drawn.
void drawLines(ImDrawList* dl, float x, float y, float size, uint32_t rgb, const std::string& s) {
    // The line step is the font size in effect after this push, so it must be read before popFont.
    pushUiFont(size, false);
    const float step = ImGui::GetFontSize();
    const float top = dl->GetClipRectMin().y, bottom = dl->GetClipRectMax().y;
    size_t start = 0;
    // Lines above the clip area are skipped but still move y on, so the visible ones keep their
    // place; the loop ends at the first line below it.
    while (y < bottom) {
        const size_t end = s.find('\n', start);
        if (y + step > top)
            drawTextAt(dl, ImVec2(x, y), col(rgb), s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // The last line has no break after it, so it is drawn before this test ends the loop.
        if (end == std::string::npos) break;
        start = end + 1;
        y += step;
    }
    popFont();
}

} // namespace

// Draws from cur.y downward and leaves cur.y below what it drew: first the picker, then the tabs,
// then the body chosen by view. A view that is not members, manage or reinforce gets the overview
// with the clan card beside it.
void ClanPage::drawClanSection() {
    sectionBar("CLAN");
    const Json& clans = arrayAt(snapshot, "clans");
    // Null when no clan matches applyClanId; the combo then shows the hint to pick one.
    const Json* picked = clanWithId(lists, snapshot, applyClanId);
    const std::string preview = picked ? clanLabel(*picked) : std::string(tr("kata.pickClan"));
    ImGui::SetCursorScreenPos(ImVec2(cur.x, cur.y + u(4)));
    ImGui::SetNextItemWidth(u(280));
    if (beginTextCombo("##clans", preview)) {
        textComboRowsInView(
            int(clans.size()), lists.widestClans, [&](int i) { return clanRowText(clans[size_t(i)]); },
            [&](int i, const std::string& label) {
                // clanIds is read with the same index as the snapshot's clans array, so the lists
                // must be built from this very snapshot or a row would select another clan.
                const int32_t id = lists.clanIds[size_t(i)];
                if (textComboRow(i, label, id == applyClanId)) applyClanId = id;
            });
        ImGui::EndCombo();
    }
    cur.y += u(32);

    const bool inClan = boolAt(snapshot, "in_clan");
    struct Tab {
        const char* key;
        const char* label;
    };
    const Tab tabs[] = {{"overview", "kata.tabOver"}, {"members", "kata.tabMem"}, {"manage", "kata.tabMan"},
                        {"reinforce", "kata.tabRe"}};
    float tx = cur.x;
    for (const Tab& tab : tabs) {
        // Skipped before tx moves on, so a hidden tab leaves no gap. view can still be "reinforce"
        // outside a clan, which the body below handles.
        if (std::string(tab.key) == "reinforce" && !inClan) continue;
        const ImVec2 t0(tx, cur.y), t1(tx + u(130), cur.y + u(22));
        if (view == tab.key) {
            cur.dl->AddRectFilled(t0, t1, col(0x5A3018));
            uiAddRect(cur.dl, t0, t1, col(0xF0D090), 0, 0, 1);
        } else {
            uiAddRect(cur.dl, t0, t1, col(0x4A3B2A), 0, 0, 1);
        }
        std::string label = tr(tab.label);
        const int32_t apps = intAt(snapshot, "app_count");
        // Open applications are counted in the label, so three of them add " 3".
        if (std::string(tab.key) == "manage" && apps > 0) label += " " + std::to_string(apps);
        textCentered(cur.dl, t0, t1, 9, true, 0xF0E0C0, label);
        // The key makes the ImGui id distinct for each tab; the translated label takes no part in
        // it.
        if (hitArea((std::string("##ct") + tab.key).c_str(), t0, ImVec2(u(130), u(22)), nullptr, true)) {
            // Tabs already drawn in this frame keep their old look, while the body below follows
            // the new view at once.
            view = tab.key;
            // A click loads the reinforcements again even when data is already held.
            if (view == "reinforce") fetchReinforcements();
        }
        tx += u(134);
    }
    cur.y += u(30);

    if (view == "members") {
        drawMembersTab();
    } else if (view == "manage") {
        drawManageTab();
    } else if (view == "reinforce") {
        if (inClan) {
            // This runs on every frame, so it asks only when no request is under way and no list
            // is held. The failed mark stops it from sending a new request each frame after an
            // error; the reload button clears that mark.
            if (!reinforceRequest && !reinforceData.contains("reinforcements") && !boolAt(reinforceData, "failed"))
                fetchReinforcements();
            cur.y = drawReinforcements(cur.dl, cur.x, cur.y, cur.w);
        } else {
            text(cur.dl, cur.x, cur.y, 11, false, 0xFFB070, tr("kata.membersOnly"));
            cur.y += u(22);
        }
    } else {
        // Both columns start at the same height, and the section ends below the longer one.
        const float top = cur.y;
        const float left = drawClanOverview(top);
        const float right = drawClanCard(top);
        cur.y = std::max(left, right);
    }
}

// Lists the members of one clan, one row each, and offers the kick button where the player may use
// it.
void ClanPage::drawMembersTab() {
    const int32_t ownClan = intAt(snapshot, "clan_id");
    const bool inClan = boolAt(snapshot, "in_clan");
    // The player's own clan comes first, then the one picked above, and last whatever clan_id
    // holds. Outside a clan with clan 7 picked, this is 7.
    const int32_t listed = inClan && ownClan > 0 ? ownClan : applyClanId >= 1 ? applyClanId : ownClan;
    const Json& perms = jsonObject(snapshot, "perms");
    // Kicking needs the permission and the own clan on display. The test for ownClan >= 1 keeps
    // two zero ids from passing as the same clan.
    const bool mayKick = snapshot.contains("perms") && snapshot["perms"].is_object() && boolAt(perms, "kick") &&
                         listed == ownClan && ownClan >= 1;
    const int64_t me = playerUserId();
    const float x = cur.x, W = cur.w;
    const Json& members = arrayAt(snapshot, "members");
    // These are positions in the snapshot's members array, not user ids, so they fit only the
    // snapshot the lists were built from.
    const std::span<const uint32_t> rows = membersOf(lists, listed);
    const double top = cur.y;
    // Rows lie 28 units apart and are 26 high, which leaves a gap of 2. rowTop must be given the
    // same distance, or the rows drawn would not be the ones in view.
    const RowSpan shown = rowsInView(top, u(28), u(26), rows.size());
    for (size_t row = shown.first; row < shown.last; ++row) {
        const Json& m = members[rows[row]];
        const float y = rowTop(top, u(28), row);
        const int32_t id = intAt(m, "user_id");
        // The player's own row, the owner's row and rows without a positive id get no button.
        const bool kickable = mayKick && id > 0 && id != me && !boolAt(m, "is_owner");
        panelBox(cur.dl, x, y, W, u(26), 0x6A4028);
        // The owner flag wins when a member carries both flags.
        const char* role = boolAt(m, "is_owner") ? tr("kata.roleChief") : boolAt(m, "is_co_leader") ? tr("kata.roleCo")
                                                                                                   : tr("kata.roleMember");
        // Long names are cut before they reach the button, which starts 112 units from the right
        // edge; the clip ends at 120.
        cur.dl->PushClipRect(ImVec2(x + u(8), y), ImVec2(x + W - u(kickable ? 120 : 8), y + u(26)), true);
        text(cur.dl, x + u(8), y + u(4), 11, false, 0xE8DCC4,
             stringAt(m, "username") + "   (" + role + ")   Lvl " + std::to_string(intAt(m, "level")) + "   " +
                 stringAt(m, "char_name"));
        cur.dl->PopClipRect();
        // The user id in the button's name keeps the buttons of different rows apart for ImGui.
        if (kickable && primaryButton("##kick" + std::to_string(id), x + W - u(112), y + u(3), 104, 20,
                                      tr("kata.kickBtn"), 9, !busy()))
            postAction({{"action", "kick_member"}, {"kick_user_id", std::to_string(id)}});
    }
    // Moves past the whole list, including rows that were not drawn, so the page height does not
    // change while scrolling.
    cur.y = rowTop(top, u(28), rows.size());
}

// Returns the y below the last thing drawn. Without a list it shows a loading or error line;
// otherwise it refreshes the cached layout when needed, then draws the totals, the cards in view
// and the donation history.
float ClanPage::drawReinforcements(ImDrawList* dl, float x, float y, float width) {
    if (!reinforceData.contains("reinforcements")) {
        text(dl, x, y, 12, false, 0xE8DCC4,
             reinforceRequest ? trText("Verstärkungen werden geladen …") : trText("Verstärken nicht ladbar."));
        y += u(28);
        // Offered only when no request is running, so a reload cannot start a second one beside
        // it.
        if (!reinforceRequest &&
            primaryButton("##cr-reload", x, y, 140, 24, trText("NEU LADEN"), 10, true)) {
            // Emptying the data also removes the failed mark. The raised reply count makes the
            // cached layout stale, since it was built for the former list.
            reinforceData = Json::object();
            ++reinforceReplies;
            fetchReinforcements();
        }
        return y + u(30);
    }
    const Json& list = arrayAt(reinforceData, "reinforcements");
    ReinforceLayout& layout = reinforceLayout;
    // The layout is kept across frames and rebuilt when the reply, the list or the zoom changes. A
    // built layout has at least one entry in tops, so an empty tops means it was never built.
    if (layout.reply != reinforceReplies || !(layout.list == listIdentity(list)) || layout.zoom != u(1) || layout.tops.empty()) {
        layout = {};
        layout.reply = reinforceReplies;
        layout.list = listIdentity(list);
        layout.zoom = u(1);
        layout.tops.push_back(0);
        for (size_t i = 0; i < list.size(); ++i) {
            // The height is stored already scaled, which is why a zoom change must rebuild the
            // layout.
            const Json& r = list[i];
            // The key goes back with a donation, so it is read whole.
            ReinforceCard card{wholeStringAt(r, "reinforce_key"), {}, u(reinforcementCardHeight(r))};
            // The key names the input fields and the donation, so an entry without one gets no
            // card.
            if (card.key.empty()) continue;
            // try_emplace leaves an existing entry alone, so text already typed survives a
            // rebuild.
            goldInputs.try_emplace(card.key);
            spInputs.try_emplace(card.key);
            for (const Json& m : arrayAt(jsonObject(r, "upgrade_cost"), "mats")) {
                if (!card.materials.empty()) card.materials += "   ";
                card.materials += stringAt(m, "item_name") + " " + std::to_string(intAt(m, "progress")) + "/" +
                                  std::to_string(intAt(m, "amount"));
            }
            // tops holds one value more than there are cards, the last being the total height.
            // Scaled heights of 58 and 108 with a gap of 6 give 0, 64 and 178.
            layout.tops.push_back(layout.tops.back() + card.height + u(6));
            layout.cards.push_back(std::move(card));
            // Remembers the entry's place in the reply, because skipped entries shift the cards:
            // if entry 0 has no key, card 0 points to entry 1.
            layout.entries.push_back(uint32_t(i));
        }
    }
    text(dl, x, y, 11, false, 0xE8DCC4,
         trText("Dein Gold: ") + formatNumber(numberAt(reinforceData, "user_gold"), 2) + "    Spendbare SP: " +
             std::to_string(intAt(reinforceData, "spendable_sp")) + trText("    Max. Mitglieder: ") +
             std::to_string(intAt(reinforceData, "max_members")));
    y += u(22);

    // Only the cards in view are laid out, and the one whose field is being typed into.
    const float first = y;
    layout.held.each(rowsInView(first, layout.tops), layout.cards.size(), [&](size_t c) {
        // c counts cards, so the reply's entry has to be found through entries.
        const Json& r = list[layout.entries[c]];
        const ReinforceCard& card = layout.cards[c];
        const std::string& key = card.key;
        const float y = first + layout.tops[c];
        // Must stay the same test as the one behind reinforcementCardHeight; otherwise the
        // donation row would be drawn on a card of only 58 units.
        const bool donatable = boolAt(r, "can_donate") && !boolAt(r, "locked_by_clan_level");
        // The donation row needs both cost and progress as objects. The height does not look at
        // them, so a donatable card without them keeps its full height.
        const bool hasCost = r.contains("upgrade_cost") && r["upgrade_cost"].is_object();
        const bool hasProgress = r.contains("progress") && r["progress"].is_object();
        const Json& cost = jsonObject(r, "upgrade_cost");
        const Json& progress = jsonObject(r, "progress");
        const float h = card.height;
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + h), col(0x1A1008));
        dl->AddRect(ImVec2(x, y), ImVec2(x + width, y + h), col(0x6A4028), 0, 0, u(1));
        text(dl, x + u(8), y + u(6), 12, true, 0xF0D9A0, stringAt(r, "label"));
        const int32_t level = intAt(r, "level"), maxLevel = intAt(r, "max_level");
        text(dl, x + width - u(90), y + u(6), 12, true, 0xFFCC00,
             trText("Stufe ") + std::to_string(level) + "/" + std::to_string(maxLevel));

        text(dl, x + u(8), y + u(26), 11, false, 0xE8DCC4, reinforcementEffect(r));

        if (donatable && hasCost && hasProgress) {
            text(dl, x + u(8), y + u(46), 10, false, 0xD4A574,
                 trText("Gold ") + formatNumber(numberAt(progress, "gold_progress"), 2) + " / " +
                     formatNumber(numberAt(cost, "gold_cost"), 2) + "    SP " +
                     std::to_string(intAt(progress, "sp_progress")) + " / " + std::to_string(intAt(cost, "sp_cost")));
            // The fields start at 64, or at 80 below a materials line. With a button 22 high they
            // end at 86 or 102, inside the card heights of 108 and 124.
            float yi = y + u(64);
            if (!card.materials.empty()) {
                text(dl, x + u(8), yi, 10, false, 0xD4A574, card.materials);
                yi += u(16);
            }
            ImGui::SetCursorScreenPos(ImVec2(x + u(8), yi));
            ImGui::SetNextItemWidth(u(90));
            // The field edits the stored string in place, and the key in its id ties the typing to
            // this card even when its position changes.
            ImGui::InputText(("##crg" + key).c_str(), &goldInputs[key]);
            ImGui::SetCursorScreenPos(ImVec2(x + u(106), yi));
            ImGui::SetNextItemWidth(u(70));
            ImGui::InputText(("##crs" + key).c_str(), &spInputs[key]);
            if (primaryButton("##crd" + key, x + u(186), yi, 100, 22, trText("SPENDEN"), 9, !reinforceRequest))
                donateReinforcement(key);
        }
    });
    // The last value in tops lies below the final card and its gap; with no cards it is 0 and y
    // stays where it was.
    y = first + layout.tops.back();

    const Json& history = arrayAt(reinforceData, "donation_history");
    if (history.empty()) return y;
    text(dl, x, y, 10, true, 0xF0D9A0, trText("SPENDEN-HISTORY"));
    y += u(18);
    // At most the first eight donations are shown, in the order the reply gives them.
    for (size_t i = 0; i < history.size() && i < 8; ++i) {
        const Json& d = history[i];
        text(dl, x + u(8), y, 10, false, 0xE8DCC4,
             stringAt(d, "username") + "   " + stringAt(d, "reinforce_label") + "   Gold " +
                 formatNumber(numberAt(d, "gold_amount"), 2) + "   SP " + std::to_string(intAt(d, "sp_amount")));
        y += u(16);
    }
    return y;
}

// Draws the left column, 58 percent of the width, from t downward and returns its lower end. The
// running y passes from a through line and b to m, so a block that is left out lets the following
// ones move up.
float ClanPage::drawClanOverview(float t) {
    ImDrawList* dl = cur.dl;
    const float x = cur.x, L = 0.58f * cur.w;
    float a = t;
    const bool inClan = boolAt(snapshot, "in_clan");
    const Json& perms = jsonObject(snapshot, "perms");
    const bool hasPlayer = snapshot.contains("player") && snapshot["player"].is_object();
    const Json& player = jsonObject(snapshot, "player");

    fillGradientV(dl, ImVec2(x, a), ImVec2(x + L, a + u(18)), col(0x6B2010), col(0x3D1008));
    text(dl, x + u(6), a + u(2), 10, true, 0xF0E6C8, trText("CLAN INFORMATIONEN"));
    // This hint stays when no clan is shown; otherwise the clan's name replaces it.
    std::string info = tr("kata.chooseClan");
    if (const Json* shown = shownClan()) {
        info = stringAt(*shown, "name");
        // Empty fields add no line, so the text has no blank rows. drawLines splits it again at
        // the breaks.
        for (const char* key : {"description", "website"})
            if (!stringAt(*shown, key).empty()) info += "\n" + stringAt(*shown, key);
        if (intAt(*shown, "members") > 0) info += "\n" + std::string(trText("Mitglieder: ")) + std::to_string(intAt(*shown, "members"));
    }
    panelBox(dl, x, a + u(18), L, u(72), 0x6A4028);
    drawLines(dl, x + u(8), a + u(24), 11, 0xE8DCC4, info);
    // The panel ends at 18 + 72 = 90 units, and 6 more separate it from the next box.
    a += u(96);

    if (inClan && hasPlayer) {
        panelBox(dl, x, a, L, u(52), 0x6A4028);
        text(dl, x + u(8), a + u(4), 10, true, 0xF0D9A0, trText("SILBER EINZAHLEN"));
        ImGui::SetCursorScreenPos(ImVec2(x + u(8), a + u(22)));
        ImGui::SetNextItemWidth(u(80));
        ImGui::InputText("##dep", &depositAmount);
        // The amount is sent just as it was typed, without passing through parseAmount.
        if (primaryButton("##dep-btn", x + u(96), a + u(20), 110, 24, trText("EINZAHLEN"), 9, !busy()))
            postAction({{"action", "donate_silver"}, {"amount", depositAmount}});
        text(dl, x + u(220), a + u(24), 9, false, 0xC8B090,
             trText("Dein Silber: ") + formatNumber(numberAt(player, "silver"), 0));
        a += u(58);

        if (boolAt(perms, "payout")) {
            panelBox(dl, x, a, L, u(52), 0x6A4028);
            text(dl, x + u(8), a + u(4), 10, true, 0xF0D9A0, trText("SILBER AUSZAHLEN"));
            const int32_t ownClan = intAt(snapshot, "clan_id");
            // Looked up among the own clan's members; null puts the placeholder into the combo.
            const Json* payee = memberWithId(lists, snapshot, ownClan, payoutUserId);
            const std::string preview = payee ? stringAt(*payee, "username") : std::string(trText("Mitglied"));
            ImGui::SetCursorScreenPos(ImVec2(x + u(8), a + u(22)));
            ImGui::SetNextItemWidth(u(140));
            pushMemberComboColours();
            if (beginTextCombo("##paywho", preview)) {
                const Json& members = arrayAt(snapshot, "members");
                const std::span<const uint32_t> own = membersOf(lists, ownClan);
                textComboRowsInView(
                    int(own.size()), lists.widestOwn,
                    [&](int i) { return stringAt(members[own[size_t(i)]], "username"); },
                    [&](int i, const std::string& name) {
                        // Two steps: i picks a position in the members array from own, and
                        // memberUsers gives the user id at that position. Using i directly would
                        // name another member as soon as other clans' members stand in between.
                        const int32_t id = lists.memberUsers[own[size_t(i)]];
                        if (textComboRow(id, name, id == payoutUserId)) payoutUserId = id;
                    });
                ImGui::EndCombo();
            }
            // Takes back the colours from pushMemberComboColours. It stands outside the if because
            // they are pushed whether or not the combo is open, and the count of 4 must match that
            // function.
            ImGui::PopStyleColor(4);
            ImGui::SameLine();
            ImGui::SetNextItemWidth(u(70));
            ImGui::InputText("##payamt", &payoutAmount);
            // Also needs a chosen member, since payoutUserId below 1 names nobody.
            if (primaryButton("##pay", x + L - u(110), a + u(20), 100, 24, trText("AUSZAHLEN"), 9,
                              !busy() && payoutUserId >= 1)) {
                // The pending values are taken before the request goes out, so they hold the
                // treasury and the player's silver as they stood before the payout. The request
                // itself carries the typed text, while the parsed amount is kept only here.
                pendingPayout = parseAmount(payoutAmount);
                pendingPayoutUserId = payoutUserId;
                pendingPayoutTreasury = numberAt(jsonObject(snapshot, "clan"), "silver");
                pendingPayoutSilver = numberAt(player, "silver");
                postAction({{"action", "payout_silver"},
                            {"target_user_id", std::to_string(payoutUserId)},
                            {"amount", payoutAmount}});
            }
            a += u(58);
        }
    }

    panelBox(dl, x, a, L, u(36), 0x6A4028);
    ImGui::SetCursorScreenPos(ImVec2(x + u(6), a + u(6)));
    // ImGui reads a negative width as a distance from the right edge and 0 as the default width,
    // so a narrow column must still give at least 1.
    ImGui::SetNextItemWidth(std::max(L - u(130), 1.0f));
    ImGui::InputText("##apply", &applicationText);
    // The application goes to the clan picked at the top of the page; its text may be empty.
    if (primaryButton("##apply-btn", x + L - u(118), a + u(4), 110, 26, trText("BEWERBEN"), 9,
                      !busy() && applyClanId >= 1))
        postAction({{"action", "apply_to_clan"},
                    {"clan_id", std::to_string(applyClanId)},
                    {"application_text", applicationText}});

    text(dl, x, a + u(42), 10, true, 0xF0D9A0, trText("CLAN-HISTORY"));
    float line = a + u(58);
    // Only the rows in view are drawn, here and below.
    const Json& history = arrayAt(snapshot, "history");
    // The rows follow each other without a gap, so distance and height are both 14.
    const RowSpan historyShown = rowsInView(line, u(14), u(14), history.size());
    for (size_t i = historyShown.first; i < historyShown.last; ++i)
        text(dl, x + u(4), rowTop(line, u(14), i), 9, false, 0xC8B090,
             stringAt(history[i], "when") + "  " + stringAt(history[i], "text"));
    // Counts every history row, drawn or not, so the blocks below stay put while scrolling.
    float b = rowTop(line, u(14), history.size()) + u(6);

    // Outside a clan the column ends here, below the history.
    if (inClan) {
        text(dl, x, b, 10, true, 0xF0D9A0, trText("CLAN-NACHRICHTEN"));
        float m = b + u(16);
        // Applications stand above the wall and only for players who may manage; for others m
        // stays right under the heading and the wall moves up.
        if (boolAt(perms, "manage")) {
            const Json& apps = arrayAt(snapshot, "apps");
            const double top = m;
            // Boxes are 58 units high at a distance of 62, and rowTop below relies on the same
            // distance.
            const RowSpan shown = rowsInView(top, u(62), u(58), apps.size());
            for (size_t i = shown.first; i < shown.last; ++i) {
                const Json& entry = apps[i];
                const float r = rowTop(top, u(62), i);
                panelBox(dl, x, r, L, u(58), 0x6A4028);
                text(dl, x + u(6), r + u(3), 10, false, 0xFFCC00, stringAt(entry, "username") + "  " + stringAt(entry, "when"));
                text(dl, x + u(6), r + u(16), 10, false, 0xE8DCC4, stringAt(entry, "text"));
                const int32_t id = intAt(entry, "id");
                // An entry without a positive id is still shown, but there is nothing an answer
                // could refer to, so it gets no buttons.
                if (id >= 1) {
                    const std::string ids = std::to_string(id);
                    if (primaryButton("##wok" + ids, x + u(6), r + u(32), 100, 22, trText("ANNEHMEN"), 9, !busy()))
                        postAction({{"action", "accept_app"}, {"app_id", ids}});
                    if (secondaryButton("##wno" + ids, x + u(112), r + u(32), 100, 22, trText("ABLEHNEN"), 8, !busy()))
                        postAction({{"action", "reject_app"}, {"app_id", ids}});
                }
            }
            // Leaves room for each application, including those out of view, before the wall's
            // input field.
            m = rowTop(top, u(62), apps.size());
        }
        ImGui::SetCursorScreenPos(ImVec2(x, m));
        ImGui::SetNextItemWidth(std::max(L - u(110), 1.0f));
        ImGui::InputText("##wall", &wallText);
        // An empty message cannot be posted.
        if (primaryButton("##wall-btn", x + L - u(100), m, 96, 22, trText("SCHREIBEN"), 9, !busy() && !wallText.empty()))
            postAction({{"action", "post_clan_info"}, {"clan_info_text", wallText}});
        const double top = m + u(28);
        const Json& wall = arrayAt(snapshot, "wall");
        // Two lines of text share each row of 30 units: date and name at the top, the message 14
        // below.
        const RowSpan shown = rowsInView(top, u(30), u(30), wall.size());
        for (size_t i = shown.first; i < shown.last; ++i) {
            const Json& msg = wall[i];
            const float r = rowTop(top, u(30), i);
            text(dl, x + u(4), r, 9, false, 0xFFCC00, stringAt(msg, "when") + "  " + stringAt(msg, "username"));
            if (boolAt(msg, "can_delete")) {
                const std::string id = std::to_string(intAt(msg, "id"));
                // hitArea is called first so that the area is registered in each frame; while a
                // request is running a click on it just has no effect.
                if (hitArea(("##del" + id).c_str(), ImVec2(x + L - u(60), r), ImVec2(u(54), u(14)), nullptr, true) &&
                    !busy())
                    postAction({{"action", "delete_clan_info"}, {"msg_id", id}});
                text(dl, x + L - u(58), r, 8, false, 0xFF9999, tr("kata.del"));
            }
            text(dl, x + u(8), r + u(14), 10, false, 0xE8DCC4, stringAt(msg, "text"));
        }
        // Becomes the column's lower end, which the caller compares with the clan card's.
        b = rowTop(top, u(30), wall.size());
    }
    return b;
}

// Fills the right column from t downward and returns its lower end: the own clan's card when there
// is one, else the form for founding a clan.
float ClanPage::drawClanCard(float t) {
    ImDrawList* dl = cur.dl;
    const float L = 0.58f * cur.w;
    // The rest of the width after the left column and a gap of 8. At a width of 1000 without zoom,
    // L is 580, the column starts at 588 and R is 412.
    const float x0 = cur.x + L + u(8), R = cur.w - L - u(8);
    const bool hasClan = snapshot.contains("clan") && snapshot["clan"].is_object();
    // Both the flag and the clan object are needed; with only one of them the founding form
    // appears.
    if (boolAt(snapshot, "in_clan") && hasClan) {
        const Json& c = jsonObject(snapshot, "clan");
        fillGradientV(dl, ImVec2(x0, t), ImVec2(x0 + R, t + u(18)), col(0x6B2010), col(0x3D1008));
        text(dl, x0 + u(6), t + u(2), 10, true, 0xF0E6C8, trText("DEIN CLAN"));
        textCentered(dl, ImVec2(x0, t + u(22)), ImVec2(x0 + R, t + u(40)), 13, true, 0xF0E0C0, stringAt(c, "name"));
        const float v0 = t + u(42);
        panelBox(dl, x0, v0, R, u(150), 0x6A4028);
        // top and bottom are unscaled units counted from the panel's upper edge and are scaled
        // here, so callers must not scale them first.
        auto line = [&](float top, float bottom, float size, bool bold, uint32_t rgb, const std::string& s) {
            textCentered(dl, ImVec2(x0, v0 + u(top)), ImVec2(x0 + R, v0 + u(bottom)), size, bold, rgb, s);
        };
        line(6, 20, 10, false, 0xC8B090, trText("CLANKASSE"));
        line(22, 40, 14, true, 0xFFCC00, formatNumber(numberAt(c, "silver"), 2) + " Silber");
        // Without a gold treasury this place stays blank and the lines below do not move.
        if (boolAt(c, "gold_treasury")) line(42, 58, 12, true, 0xE8C9A0, formatNumber(numberAt(c, "gold"), 2) + " Gold");
        line(62, 78, 11, true, 0xFFCC00, trText("Level ") + std::to_string(intAt(c, "level")) + " / 20");
        // At the highest level the bar, its count and the SP donation field are all left out.
        const bool atMax = boolAt(c, "at_max");
        if (!atMax) {
            const int32_t progress = intAt(c, "sp_progress"), costSp = intAt(c, "sp_cost");
            // Limited to 0..1, so progress beyond the cost cannot push the fill past the bar. 150
            // of 200 fills three quarters of the width between the margins.
            const float f = spFraction(progress, costSp);
            dl->AddRectFilled(ImVec2(x0 + u(10), v0 + u(82)), ImVec2(x0 + R - u(10), v0 + u(90)), col(0x1A1008));
            // With no progress the fill would have no width, so only the dark track remains.
            if (f > 0)
                fillGradientV(dl, ImVec2(x0 + u(10), v0 + u(82)), ImVec2(x0 + u(10) + (R - u(20)) * f, v0 + u(90)),
                              col(0xC9A96A), col(0x6B5020));
            line(92, 106, 9, false, 0xC8B090, std::to_string(progress) + " / " + std::to_string(costSp) + " SP");
        }
        // This number comes from the player's object, not from the clan's.
        line(108, 122, 10, false, 0x7ECF8A,
             trText("Spendbare SP: ") + std::to_string(intAt(jsonObject(snapshot, "player"), "spendable_sp")));
        line(124, 140, 10, false, 0xD4A574, trText("Clansteuer: ") + stringAt(c, "tax") + "%");
        // The panel is 150 units high, so the fields below start 6 under it.
        float v = v0 + u(156);
        if (!atMax) {
            ImGui::SetCursorScreenPos(ImVec2(x0, v));
            ImGui::SetNextItemWidth(u(70));
            ImGui::InputText("##sp", &spAmount);
            if (primaryButton("##sp-btn", x0 + u(78), v, 110, 22, trText("SP SPENDEN"), 9, !busy())) donateSp();
            // v grows only for fields that are drawn, so the tax field moves up at the highest
            // level and the returned end stays right.
            v += u(28);
        }
        // Needs the tax permission, and the clan's tax must not be locked.
        if (boolAt(jsonObject(snapshot, "perms"), "tax") && !boolAt(c, "tax_locked")) {
            ImGui::SetCursorScreenPos(ImVec2(x0, v));
            ImGui::SetNextItemWidth(u(70));
            ImGui::InputText("##tax", &taxPercent);
            if (primaryButton("##tax-btn", x0 + u(78), v, 110, 22, trText("STEUER"), 9, !busy()))
                postAction({{"action", "set_clan_tax"}, {"clan_tax_percent", taxPercent}});
            v += u(28);
        }
        return v;
    }

    fillGradientV(dl, ImVec2(x0, t), ImVec2(x0 + R, t + u(18)), col(0x6B2010), col(0x3D1008));
    text(dl, x0 + u(6), t + u(2), 10, true, 0xF0E6C8, tr("kata.ownClan"));
    text(dl, x0, t + u(22), 10, false, 0xFFCC00, trText("Kostet 200.000 Silber."));
    // top is in unscaled units, but width must already be scaled, which is why the calls pass R or
    // u(70).
    auto input = [&](const char* id, std::string& value, float top, float width) {
        ImGui::SetCursorScreenPos(ImVec2(x0, t + u(top)));
        ImGui::SetNextItemWidth(width);
        ImGui::InputText(id, &value);
    };
    input("##cname", newClanName, 40, R);
    input("##ctag", newClanTag, 66, u(70));
    input("##cweb2", clanWebsite, 92, R);
    // A name and a tag are required; the website may stay empty.
    if (skinButton("##create", ImVec2(x0, t + u(120)), ImVec2(R, u(26)), tr("kata.found"), 10,
                   !busy() && !newClanName.empty() && !newClanTag.empty(), true, rgbToCol32(kButtonText)))
        postAction({{"action", "create_clan"},
                    {"clan_name", newClanName},
                    {"clan_tag", newClanTag},
                    {"clan_web", clanWebsite},
                    {"clan_text", ""}});
    // The button ends at 120 + 26 = 146 units, and 8 more leave a margin below it.
    return t + u(154);
}
