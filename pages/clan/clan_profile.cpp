// The profile box: portrait, view buttons, statistics, profile text, settings, avatar choice,
// battle sessions and the battle report.
#include "app/app_context.h"
#include "pages/clan/clan_draw.h"
#include "pages/clan/clan_page.h"
#include "pages/clan/clan_rules.h"
#include "pages/long_lists.h"
#include "pages/page_json.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/translate.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

using clan_json::numberAt;
using clan_json::stringAt;

using namespace clan;

namespace {

// The SP of a session as the list and the report show it: the server's label, else the number.
std::string sessionSp(const Json& session) {
    const std::string label = stringAt(session, "sp_label");
    return label.empty() ? formatNumber(numberAt(session, "sp"), 3) : label;
}

} // namespace

// Draws three columns side by side: portrait with view buttons, a middle part chosen by view, and
// the statistics. Without a profile the title and the empty frame still appear, so the sections
// below keep their place.
void ClanPage::drawProfileBox() {
    const Json& profile = jsonObject(snapshot, "profile");
    const bool hasProfile = snapshot.contains("profile") && snapshot["profile"].is_object();
    sectionBar(trText("PROFIL: ") + stringAt(profile, "username"));

    const float x = cur.x, W = cur.w, y = cur.y;
    // W is in pixels, while the column rule works in unzoomed units; u() turns its result back
    // into pixels.
    const ProfileColumns columns = profileColumns(W / uiZoom());
    const float M = u(columns.middle);
    // The height depends on the view and on the open rename field, and is fixed before the
    // contents are drawn. A click further down that changes either one therefore resizes the box
    // from the next frame.
    const float H = u(profileBoxHeight(view, renameOpen));
    panelBox(cur.dl, x, y, W, H, 0x6A4028);

    if (hasProfile) {
        const bool own = boolAt(profile, "own");
        // Portrait.
        const ImVec2 p0(x + u(8), y + u(8)), p1(x + u(134), y + u(134));
        cur.dl->AddRectFilled(p0, p1, col(0x0A0604));
        const std::string image = assetAt(profile, "image", "Katakomben-Portrait");
        if (!image.empty()) {
            const ImVec2 i0(p0.x + 2, p0.y + 2), i1(p1.x - 2, p1.y - 2);
            // A cover image can be larger than its frame, so it is clipped to the inner rectangle.
            // The true intersects this with the clip already set, which keeps a scrolled portrait
            // inside the page window.
            cur.dl->PushClipRect(i0, i1, true);
            drawImageCover(cur.dl, assetPath(image), i0, i1, 0.5f, 0.5f);
            cur.dl->PopClipRect();
        }
        uiAddRect(cur.dl, p0, p1, col(0x8B6914), 0, 0, 2);

        // View buttons.
        const float yb = y + u(140);
        // The portrait ends at 134, so the buttons start at 140 and follow 22 apart. A guest view
        // has no settings or avatar button, and the battles button moves up to the first place.
        if (own) {
            viewTab("##edit", tr("kata.edit"), yb, "settings");
            viewTab("##fights", tr("kata.battles"), yb + u(22), "battles");
            viewTab("##avatar", tr("kata.avatar"), yb + u(44), "avatar");
        } else {
            viewTab("##fights", tr("kata.battles"), yb, "battles");
            text(cur.dl, x + u(8), yb + u(26), 9, false, 0xDCC89B, trText("(Gastansicht)"));
        }

        // Middle column.
        const float cx = x + u(146), cy = y + u(8), E = M - u(12);
        if (view == "settings") {
            drawProfileSettings(cx, cy, E);
        } else if (view == "avatar") {
            drawAvatarChoice(cx, cy, E);
        } else if (view == "battles") {
            drawBattleLog(cx, cy, E, y, H);
        } else if (own) {
            text(cur.dl, cx, cy, 11, false, 0xC9A962, tr("kata.profile"));
            ImGui::SetCursorScreenPos(ImVec2(cx, cy + u(16)));
            // Edits profileText in place; pollReplies leaves the string alone while this field is
            // active.
            ImGui::InputTextMultiline("##profile", &profileText, ImVec2(E, u(110)));
            // Placed from the bottom edge of the box, not from the text field, so it follows the
            // height chosen above.
            if (primaryButton("##save-text", cx, y + H - u(28), 120, 20, tr("kata.changeText"), 9, !busy()))
                postAction({{"action", "update_text"}, {"profile_text", profileText}});
        } else {
            text(cur.dl, cx, cy, 11, false, 0xDCC89B, trText("Profil:"));
            const ImVec2 b0(cx, cy + u(16)), b1(cx + E, y + H - u(12));
            cur.dl->AddRectFilled(b0, b1, col(0x221105));
            cur.dl->AddRect(b0, b1, col(0x8B6914), 0, 0, 1);
            // Long profile text is cut at the box. The window's clip is used here, not the draw
            // list's alone, because ImGui also tests it when it decides which text to draw.
            ImGui::PushClipRect(ImVec2(b0.x + u(4), b0.y + u(2)), ImVec2(b1.x - u(4), b1.y - u(2)), true);
            ImGui::SetCursorScreenPos(ImVec2(cx + u(6), cy + u(20)));
            // ImGui expects the wrap position relative to the window's content, so the screen
            // position loses the window's left edge and gains the scroll. At zoom 1, a right edge
            // at 700 in an unscrolled window at 100 gives 592.
            const float wrapLocal = b1.x - u(8) - ImGui::GetWindowPos().x + ImGui::GetScrollX();
            ImGui::PushTextWrapPos(wrapLocal);
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.85f, 0.82f, 0.74f, 1));
            pushUiFont(11, false);
            // Passed as a plain range and not as a format string, so a percent sign in a player's
            // text is drawn as it stands.
            ImGui::TextUnformatted(profileText.c_str(), profileText.c_str() + profileText.size());
            popFont();
            ImGui::PopStyleColor();
            ImGui::PopTextWrapPos();
            ImGui::PopClipRect();
        }

        // Statistics.
        uiAddRect(cur.dl, ImVec2(x + u(140) + M + u(4), y + u(6)), ImVec2(x + W - u(6), y + H - u(6)), col(0x6A4028), 0,
                  0, 1);
        pushUiFont(10, false);
        // infoRow takes ry by reference and moves it down, so the order of the calls is the order
        // of the rows.
        float ry = y + u(12);
        auto number = [&](const char* key) { return std::to_string(intAt(profile, key)); };
        const int32_t rank = intAt(profile, "rank");
        infoRow(tr("kata.userId"), number("id"), ry);
        // A rank below 1 means there is none to show, which covers a zero and a negative value,
        // and a dash is drawn instead.
        infoRow(tr("kata.rank"), rank >= 1 ? std::to_string(rank) : "–", ry);
        infoRow(tr("kata.duels"), number("fights"), ry);
        infoRow(tr("kata.wins"), number("wins"), ry);
        infoRow(tr("kata.losses"), number("losses"), ry);
        infoRow(tr("kata.rate"), number("win_rate") + "%", ry);
        infoRow(tr("kata.enemies"), number("enemies"), ry);
        infoRow(tr("kata.deaths"), number("deaths"), ry);
        infoRow(tr("kata.silver"), formatNumber(numberAt(profile, "silver"), 2), ry);
        popFont();
    }
    // Moves the shared cursor below the box even when no profile was drawn; the next section
    // starts from here.
    cur.y = y + H + u(8);
}

// Borrows the shared cursor for the middle column so that the small drawing routines work inside
// it, and puts it back at the end. Without that, the following sections would be drawn in this
// column.
void ClanPage::drawProfileSettings(float cx, float cy, float E) {
    const Cursor saved = cur;
    cur.x = cx;
    cur.y = cy;
    cur.w = E;
    // Decides three things below: whether a code field is shown, the status text, and which of the
    // two buttons is offered.
    const bool twofa = boolAt(snapshot, "twofa");
    auto label = [&](const std::string& s) {
        text(cur.dl, cx, cur.y, 9, false, 0x888888, s);
        cur.y += u(13);
    };
    // A button does not move the cursor, so this skips its 22 and leaves 6 before the line, then 8
    // after it. A button at 100 gives a line at 128 and the next heading at 136.
    auto separator = [&] {
        cur.y += u(28);
        cur.dl->AddLine(ImVec2(cx, cur.y), ImVec2(cx + E, cur.y), col(0x5E4B35), 1);
        cur.y += u(8);
    };

    subHeading(tr("kata.pw"));
    label(tr("kata.oldPw"));
    inputField("##oldpw", oldPassword, E, true);
    label(tr("kata.newPw"));
    inputField("##newpw", newPassword, E, true);
    // The code field appears only here, yet the typed code also goes with the e-mail change and
    // the deactivation further down. Without two-factor it is still posted with whatever totpCode
    // holds.
    if (twofa) {
        label(trText("Authenticator-Code"));
        inputField("##totp", totpCode, E, false);
    }
    if (primaryButton("##pw", cx, cur.y, 160, 22, tr("kata.savePw"), 9, !busy()))
        postAction({{"action", "change_pw"}, {"old_pw", oldPassword}, {"new_pw", newPassword}, {"totp_code", totpCode}});
    separator();

    subHeading(tr("kata.mail"));
    // The current address comes from the snapshot, while the field below edits newEmail, which
    // pollReplies fills in when it is empty.
    text(cur.dl, cx, cur.y, 9, false, 0x888888,
         std::string(tr("kata.mailNow")) + " " + stringAt(jsonObject(snapshot, "profile"), "email"));
    cur.y += u(14);
    label(tr("kata.mailNew"));
    inputField("##mail", newEmail, E, false);
    label(tr("kata.mailPw"));
    inputField("##confirmpw", confirmPassword, E, true);
    if (primaryButton("##mail-btn", cx, cur.y, 140, 22, tr("kata.saveMail"), 9, !busy()))
        postAction({{"action", "change_email"},
                    {"new_email", newEmail},
                    {"confirm_pw", confirmPassword},
                    {"totp_code", totpCode}});
    // Sends nothing and only changes the view. It starts 148 in, which is the 140 of the save
    // button plus a gap of 8.
    if (secondaryButton("##mail-cancel", cx + u(148), cur.y, 110, 22, tr("kata.cancel"), 9, !busy()))
        view = "overview";
    separator();

    subHeading(trText("Zwei-Faktor-Authentifizierung"));
    text(cur.dl, cx, cur.y, 9, false, 0xCCCCCC,
         trText("Status: ") + std::string(twofa ? trText("2FA aktiviert") : trText("2FA deaktiviert")));
    cur.y += u(16);
    if (twofa) {
        // Has no fields of its own: it sends the password typed in the e-mail part and the code
        // typed in the password part.
        if (secondaryButton("##2fa-off", cx, cur.y, 160, 22, "2FA DEAKTIVIEREN", 9, !busy()))
            postAction({{"action", "twofa_disable"}, {"confirm_pw", confirmPassword}, {"totp_code", totpCode}});
    } else if (primaryButton("##2fa", cx, cur.y, 140, 22, "2FA AKTIVIEREN", 9, !busy())) {
        postAction({{"action", "twofa_begin"}});
    }
    separator();

    subHeading(tr("kata.data"));
    text(cur.dl, cx, cur.y, 9, false, 0x888888, tr("kata.userCost"));
    cur.y += u(14);
    text(cur.dl, cx, cur.y, 9, false, 0x888888, tr("kata.userLogin"));
    cur.y += u(16);
    // Renaming takes two clicks. The first opens the field, the second posts the name, and the
    // second button stays disabled while the name is empty.
    if (renameOpen) {
        inputField("##newname", newUsername, E, false);
        if (primaryButton("##uname-go", cx, cur.y, 180, 22, trText("OK (350.000 GOLD)"), 9,
                          !busy() && !newUsername.empty()))
            postAction({{"action", "change_username"}, {"new_username", newUsername}});
    } else if (primaryButton("##uname", cx, cur.y, 160, 22, tr("kata.userBtn"), 9, !busy())) {
        renameOpen = true;
    }
    cur = saved;
}

// Lays the avatars out as a grid in the middle column; a click on a tile posts its id. Like the
// settings, it borrows the cursor and restores it.
void ClanPage::drawAvatarChoice(float cx, float cy, float E) {
    const Cursor saved = cur;
    cur.x = cx;
    cur.y = cy;
    cur.w = E;
    subHeading(trText("Profilbild"));
    // Tiles 48 wide and 52 apart, as many to a row as fit; a tile that would pass the right edge
    // starts the next row (so in a box narrower than a tile each has a row of its own, the first
    // one too). Only the rows in view are drawn.
    const Json& chars = arrayAt(snapshot, "chars");
    // The first tile needs 48 and each further one 52. With E at 310, (310 - 48) / 52 gives 5,
    // plus 1 makes 6 tiles, ending at 308. The test for E below 48 keeps a negative width out of
    // the unsigned cast.
    const size_t perRow = E >= u(48) ? size_t((E - u(48)) / u(52)) + 1 : 0;
    // At least one, because it is a divisor below.
    const size_t inRow = std::max<size_t>(perRow, 1);
    const double top = cur.y + (perRow ? 0 : u(52));
    // The row count is rounded up so that a part-filled last row counts: 13 tiles at 6 to a row
    // give (13 + 5) / 6 = 3 rows.
    const RowSpan shown = rowsInView(top, u(52), u(48), (chars.size() + inRow - 1) / inRow);
    // The upper end is capped at the number of tiles, since the last row may not be full.
    for (size_t k = shown.first * inRow; k < std::min(chars.size(), shown.last * inRow); ++k) {
        const Json& ch = chars[k];
        // Column and row follow from the index alone: with 6 to a row, tile 8 is in column 2 of
        // row 1, so its left edge is 104 in. Rows above the view can therefore be skipped without
        // counting through them.
        const float left = cx + float(k % inRow) * u(52), y = rowTop(top, u(52), k / inRow);
        const ImVec2 t0(left, y), t1(left + u(48), y + u(48));
        const std::string image = assetAt(ch, "image", "Katakomben-Avatar");
        if (!image.empty()) drawImageContain(cur.dl, assetPath(image), t0, t1, 0.5f);
        uiAddRect(cur.dl, t0, t1, col(0x6A4028), 0, 0, 1);
        const std::string id = std::to_string(intAt(ch, "id"));
        // The hit area is submitted before busy() is asked, so the tile stays an item during a
        // request and only its click is ignored.
        if (hitArea(("##ch" + id).c_str(), t0, ImVec2(u(48), u(48)), nullptr, true) && !busy())
            postAction({{"action", "change_avatar_char"}, {"char_id", id}});
    }
    cur = saved;
}

// Draws the session table with positions of its own: cy is a local copy and of the shared cursor
// only the draw list is used, so nothing needs restoring.
void ClanPage::drawBattleLog(float cx, float cy, float E, float boxTop, float H) {
    ImDrawList* dl = cur.dl;
    text(dl, cx, cy, 10, true, 0x6D4A1A, trText("Kampflogs:"));
    cy += u(16);
    // Shares of the column width that add up to 1, so the table fills E exactly. At a width of 500
    // the columns start at 0, 140, 280, 350 and 420.
    const float widths[] = {0.28f, 0.28f, 0.14f, 0.14f, 0.16f};
    float lefts[5];
    float at = cx;
    for (int i = 0; i < 5; ++i) {
        lefts[i] = at;
        at += widths[i] * E;
    }
    dl->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + E, cy + u(16)), col(0x332211));
    const char* heads[] = {"kata.start", "kata.end", "kata.fights", "kata.kills", "kata.sp"};
    for (int i = 0; i < 5; ++i) text(dl, lefts[i] + u(3), cy + u(2), 9, true, 0x6D4A1A, tr(heads[i]));
    cy += u(16);

    const Json& sessions = arrayAt(snapshot, "sessions");
    if (sessions.empty())
        text(dl, cx, cy + u(6), 10, false, 0x888888,
             busy() ? trText("Kampflogs werden geladen …") : trText("Noch keine Arena-Sessions vorhanden."));
    // At most eight rows are drawn, so a later session cannot be chosen here.
    for (int i = 0; i < int(sessions.size()) && i < 8; ++i) {
        const Json& s = sessions[size_t(i)];
        const float r = cy + u(16) * float(i);
        // Drawn before the row's texts, which would otherwise be covered by the fill.
        if (i == battleIndex) dl->AddRectFilled(ImVec2(cx, r), ImVec2(cx + E, r + u(16)), col(0x3A2A18));
        dl->AddLine(ImVec2(cx, r + u(16)), ImVec2(cx + E, r + u(16)), col(0x443322), 1);
        text(dl, lefts[0] + u(3), r + u(1), 9, false, 0x6D5E50, stringAt(s, "started"));
        text(dl, lefts[1] + u(3), r + u(1), 9, false, 0x6A5A48, stringAt(s, "ended"));
        text(dl, lefts[2] + u(3), r + u(1), 9, false, 0x7A5A24, std::to_string(intAt(s, "fights")));
        text(dl, lefts[3] + u(3), r + u(1), 9, false, 0x6A5A48, std::to_string(intAt(s, "kills")));
        text(dl, lefts[4] + u(3), r + u(1), 9, false, 0x3F6A3F, sessionSp(s));
        // The whole row is the click target. It only stores the index; drawBattleReport opens the
        // report from it.
        if (hitArea(("##sess" + std::to_string(i)).c_str(), ImVec2(cx, r), ImVec2(E, u(16)), nullptr, true))
            battleIndex = i;
    }
    // Centred in the column and placed from the bottom of the surrounding box, so it stays put
    // however many rows there are. Clearing the index keeps a report from opening when the player
    // returns to the battles.
    if (primaryButton("##back-prof", cx + (E - u(90)) / 2, boxTop + H - u(26), 90, 18, tr("kata.back"), 8, !busy())) {
        view = "overview";
        battleIndex = -1;
    }
}

// Shows the chosen session in a framed panel over the dimmed page until the button resets
// battleIndex.
void ClanPage::drawBattleReport() {
    const Json& sessions = arrayAt(snapshot, "sessions");
    // Checked on each draw, because a new snapshot may hold fewer sessions than the one the index
    // was chosen from.
    if (view != "battles" || battleIndex < 0 || battleIndex >= int(sessions.size())) return;
    const Json& s = sessions[size_t(battleIndex)];
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // A window of its own over the whole display, so the page's buttons under the dimming take no
    // clicks while the report is open.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    // This half-transparent black window background is the dimming itself. With padding and border
    // at zero it reaches the edges of the display.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 150.0f / 255.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##kata-report", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // At zoom 1 on a 1920 by 1080 display the panel is 520 by 420 with its corner at 700, 330. On
    // a display 400 wide it shrinks to 360, keeping 20 free on each side.
    const float w = std::min(display.x - u(40), u(520)), h = std::min(display.y - u(40), u(420));
    const ImVec2 r0((display.x - w) / 2, (display.y - h) / 2), r1(r0.x + w, r0.y + h);
    dl->AddRectFilled(r0, r1, col(0xC4A574));
    dl->AddRect(r0, r1, col(0x5A4028), 0, 0, u(2));
    const ImVec2 i0(r0.x + u(10), r0.y + u(10)), i1(r1.x - u(10), r1.y - u(10));
    dl->AddRectFilled(i0, i1, col(0x3D2B1F));
    dl->AddRect(i0, i1, col(0xC9A227), 0, 0, u(1));
    textCentered(dl, ImVec2(i0.x, i0.y + u(6)), ImVec2(i1.x, i0.y + u(26)), 14, true, 0xC48656, tr("kata.report"));

    // noteLine draws through the shared cursor, so the cursor is pointed at this window's draw
    // list. Otherwise the lines would go to the page's list, beneath the report.
    const Cursor saved = cur;
    cur.dl = dl;
    cur.x = i0.x;
    cur.y = i0.y + u(34);
    const std::string bonus = stringAt(s, "bonus_pct").empty() ? "9" : stringAt(s, "bonus_pct");
    noteLine(std::string(tr("kata.killsTotal")) + " " + std::to_string(intAt(s, "kills")), 0xFFCC00);
    cur.y += u(8);
    // An event is shown only when it fits whole above the four totals and the button, so the
    // report never runs over its frame or under its button.
    const float lastEventBottom = i1.y - u(36) - u(4) - 4 * u(18);
    // At zoom 1 and full height, the events have from about 70 to 298 below the panel's top. A
    // kill with all its fields counts 6 lines, or 108, plus a gap of 6, so two such events fit and
    // a third does not.
    for (const Json& row : arrayAt(s, "rows")) {
        const bool death = stringAt(row, "log_type") == "death";
        // This count must match the lines drawn below: one heading, one line for each filled
        // field, and the SP only for a kill. A field added there has to be counted here too.
        int lines = 1;
        for (const char* field : {"target", "weapon", "damage", "fight_sec"}) lines += !stringAt(row, field).empty();
        if (!death && !stringAt(row, "sp").empty()) ++lines;
        // Stops at the first event that does not fit, even if a later one is shorter, so the
        // events shown are an unbroken run from the start.
        if (cur.y + u(18) * float(lines) > lastEventBottom) break;
        noteLine(death ? tr("kata.youDied") : tr("kata.killed"), 0xD2A679);
        // Skips an empty value, in agreement with the count above.
        auto line = [&](const char* key, const char* field, const std::string& suffix = {}) {
            const std::string value = stringAt(row, field);
            if (!value.empty()) noteLine(std::string(tr(key)) + " " + value + suffix, 0xFFCC00);
        };
        line("kata.enemyName", "target");
        if (!death) line("kata.points", "sp");
        line("kata.weapon", "weapon");
        line("kata.damage", "damage");
        line("kata.duration", "fight_sec", std::string(" ") + tr("kata.sec"));
        cur.y += u(6);
    }
    // The totals are read from the session itself and not summed over the rows, so events left out
    // for lack of room do not change them.
    noteLine(std::string(tr("arena.silverPre")) + bonus + tr("arena.silverPost") + " " +
                 formatNumber(numberAt(s, "silver"), 0),
             0xFFCC00);
    noteLine(std::string(tr("arena.bonusPre")) + bonus + tr("arena.bonusPost") + " " +
                 formatNumber(numberAt(s, "silver_bonus"), 0),
             0xFFCC00);
    noteLine(std::string(tr("kata.gold")) + " " + formatNumber(numberAt(s, "gold"), 2), 0xFFCC00);
    noteLine(std::string(tr("kata.spTotal")) + " " + sessionSp(s), 0xFFCC00);
    cur = saved;

    // Closing sends no request, so the button stays enabled even while the page is busy. The draw
    // list is passed so that it appears in the report's window.
    if (primaryButton("##br-ok", (r0.x + r1.x) / 2 - u(75), i1.y - u(36), 150, 26, tr("kata.confirm"), 11, true, dl))
        battleIndex = -1;
    // ImGui requires End for each Begin, whatever Begin returned. The two style variables and the
    // one colour pushed before it are then taken off again.
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}
