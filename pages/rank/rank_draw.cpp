// The rank list's drawing: its toolbar and the three columns of entries.
#include "pages/rank/rank_page.h"

#include "app/app_context.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <imgui_stdlib.h>

#include <algorithm>

using rank_json::intAt;
using rank_json::stringAt;

namespace {

// Three columns of 19 rows.
constexpr int kRowsPerColumn = 19;
// This is 3 * kRowsPerColumn; changing either number alone would leave column space unused or
// start a fourth column outside the box.
constexpr int kMaxEntries = 57;

// Translation comes before upper-casing, so the lookup gets the German text as it is written in
// the code.
std::string upperLabel(const char* german) { return toUpperUtf8(trTextString(german)); }

} // namespace

// Replies are polled first, so one that has arrived is applied before anything of this frame reads
// snapshot. The height returned is fixed: 46 for the toolbar, 420 for the panel and 8 below it,
// 474 in all, times the zoom.
float RankPage::draw(ImVec2 O, float Wd) {
    pollReplies();
    ImGui::PushID("rangliste");
    const float u = uiZoom();
    drawToolbar(O, Wd);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float P = O.y + 46 * u;
    // Colours are packed as alpha, blue, green, red in ImGui's default order, so 0xFF142131 is
    // opaque with red 0x31, green 0x21 and blue 0x14.
    dl->AddRectFilled(ImVec2(O.x, P), ImVec2(O.x + Wd, P + 420 * u), 0xFF142131);
    dl->AddRect(ImVec2(O.x, P), ImVec2(O.x + Wd, P + 420 * u), 0xFF28406A, 0, 0, 1);

    const ImVec2 h0(O.x + 6 * u, P + 6 * u), h1(O.x + Wd - 6 * u, P + 34 * u);
    fillGradientV(dl, h0, h1, 0xFF223D5A, 0xFF14283D);
    dl->AddRect(h0, h1, 0xFF09152B, 0, 0, 1);
    // If this button pages, fetch has set request by the time the next button is drawn, so that
    // one already gets false for its last argument.
    if (darkButton("##prev", ImVec2(h0.x + 4 * u, h0.y + 3 * u), ImVec2(36 * u, 22 * u), "<<", 12, !request)) page(-1);
    if (darkButton("##next", ImVec2(h1.x - 4 * u - 36 * u, h0.y + 3 * u), ImVec2(36 * u, 22 * u), ">>", 12, !request))
        page(+1);
    const char* label = rankTypeLabel(type);
    // Two keys share a title that differs from their labels in the choice list; an unknown key
    // falls back to the general title.
    const char* title = (type == "bester" || type == "siegpunkte") ? "Die besten Spieler" : label ? label : "Rangliste";
    pushUiFont(14, true);
    // The 44 units left free on both sides are the button's 4 margin and 36 width plus 4 of gap,
    // which keeps the centred title between the buttons.
    drawTextCentered(dl, ImVec2(h0.x + 44 * u, h0.y), ImVec2(h1.x - 44 * u, h1.y), 0xFF66CCFF, trText(title));
    popFont();

    const ImVec2 b0(O.x + 6 * u, h1.y + 6 * u), b1(O.x + Wd - 6 * u, P + 414 * u);
    dl->AddRectFilled(b0, b1, 0xFF08101A);
    dl->AddRect(b0, b1, 0xFF09152B, 0, 0, 2 * u);
    bool hovered = false;
    // One area over the whole list catches the wheel. It is submitted before the rows, which lie
    // on top of it and have hit areas of their own.
    hitArea("##listwheel", b0, ImVec2(b1.x - b0.x, b1.y - b0.y), &hovered);
    ImGui::SetItemAllowOverlap(); // the rows above it still light up under the mouse
    const float wheel = ImGui::GetIO().MouseWheel;
    // Wheel down (negative) goes forward and wheel up goes back, one step a frame however large
    // the movement. The request test is needed because page moves start before calling fetch, and
    // fetch does nothing while a request is pending.
    if (hovered && !request && wheel != 0) page(wheel < 0 ? +1 : -1);
    drawList(dl, b0, b1);

    ImGui::PopID();
    return 474 * u;
}

// The controls are laid out from left to right with x as the running position: each one adds its
// own width plus a gap of 6, so a 150 wide combo moves x by 156. A control that is left out adds
// nothing, and the badge at the end is sized from the x that remains.
void RankPage::drawToolbar(ImVec2 O, float Wd) {
    const float u = uiZoom();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 t0(O.x, O.y + 6 * u), t1(O.x + Wd, O.y + 40 * u);
    fillGradientV(dl, t0, t1, 0xFF203A7A, 0xFF10204A);
    drawImageCover(dl, assetPath("assets/ostrel-reference/panel-header.webp"), t0, t1, 0.5f, 0.5f);
    dl->AddRect(t0, t1, 0xFF30508A, 0, 0, 1);
    const float r = t0.y + 6 * u;
    float x = O.x + 8 * u;
    pushUiFont(10, true);
    // Captures x by reference and advances it by the text's width in the current font, so the font
    // has to be pushed before the first label.
    auto labelAt = [&](const std::string& text) {
        drawTextAt(dl, ImVec2(x, r + 4 * u), 0xFFC0E0F0, text);
        x += textWidth(text) + 6 * u;
    };

    // The four colours and two style variables pushed here are popped by count after the last
    // control; a push added here needs its count raised there.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.769f, 0.647f, 0.455f, 1));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.769f, 0.647f, 0.455f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.102f, 0.063f, 0.031f, 1));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.55f, 0.38f, 0.18f, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * u, 2 * u));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);

    labelAt(upperLabel("Statistik") + ":");
    const char* shownLabel = rankTypeLabel(type);
    // A type without a known label is shown by its raw key.
    const std::string shown = shownLabel ? trTextString(shownLabel) : type;
    ImGui::SetCursorScreenPos(ImVec2(x, r));
    ImGui::SetNextItemWidth(150 * u);
    if (beginTextCombo("##type", shown)) {
        const Json& sent = arrayAt(snapshot, "types");
        // The list is a copy in either case, because one branch yields a temporary. It is built
        // just while the combo is open.
        const Json list = sent.empty() ? builtInRankTypes() : sent;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string id = stringAt(list[i], "id");
            const char* known = rankTypeLabel(id);
            // The client's own label wins over the server's, so known types are translated like
            // the rest of the interface.
            const std::string text = known ? trTextString(known) : trServerText(stringAt(list[i], "label"));
            if (textComboRow(static_cast<int>(i), text, id == type)) chooseType(id);
        }
        ImGui::EndCombo();
    }
    x += 156 * u;

    labelAt(upperLabel("Anzeigen ab") + ":");
    ImGui::SetCursorScreenPos(ImVec2(x, r));
    ImGui::SetNextItemWidth(52 * u);
    // The text stays unparsed while it is edited; fetch turns it into a number.
    ImGui::InputText("##start", &startText);
    x += 58 * u;

    if (skinButton("##upd", ImVec2(x, r), ImVec2(110 * u, 22 * u), upperLabel("Aktualisieren"), 10, true, true,
                   0xFF08121A, dl))
        fetch();
    x += 116 * u;

    ImGui::SetCursorScreenPos(ImVec2(x, r));
    ImGui::SetNextItemWidth(110 * u);
    // The refresh button sends the search; Enter in the field does nothing of its own.
    ImGui::InputTextWithHint("##player", trText(type == "clan" ? "Clan" : "Spieler"), &playerFilter);
    x += 116 * u;

    // This reference into snapshot holds for the whole toolbar: choosing an entry starts a
    // request, and snapshot is replaced later, when pollReplies applies the reply.
    const Json& glads = arrayAt(snapshot, "glad_types");
    // The clan ranking has no gladiator filter, and fetch leaves the parameter out for it as well.
    if (type != "clan" && !glads.empty()) {
        std::string preview = trTextString("— alle —");
        for (const Json& g : glads)
            if (intAt(g, "id") == gladType) preview = trServerText(stringAt(g, "name"));
        ImGui::SetCursorScreenPos(ImVec2(x, r));
        ImGui::SetNextItemWidth(120 * u);
        if (beginTextCombo("##glad", preview)) {
            // Index -1 keeps this row apart from the server's entries, which count from 0. A
            // gladType of 0 means no filter.
            if (textComboRow(-1, trTextString("— alle —"), gladType == 0)) chooseGladType(0);
            for (size_t i = 0; i < glads.size(); ++i) {
                const int32_t id = intAt(glads[i], "id");
                // A missing or unreadable id reads as 0, which would mean the same as the
                // unfiltered row, so such entries get no row.
                if (id <= 0) continue;
                if (textComboRow(static_cast<int>(i), trServerText(stringAt(glads[i], "name")), id == gladType))
                    chooseGladType(id);
            }
            ImGui::EndCombo();
        }
        x += 126 * u;
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    popFont();

    const float right = O.x + Wd - 8 * u;
    // The badge hangs on the right edge and takes the room left after the controls, between 90 and
    // 160 units: 120 left gives 120, 300 left gives 160.
    const float badge = std::clamp(right - x, 90 * u, 160 * u);
    const ImVec2 g0(right - badge, r), g1(right, r + 22 * u);
    dl->AddRectFilled(g0, g1, 0xFF74A5C4);
    dl->AddRect(g0, g1, 0xFF000000, 0, 0, 1);
    pushUiFont(10, false);
    // The clip ends 4 units inside the badge's right edge, matching the text's inset on the left.
    dl->PushClipRect(g0, ImVec2(g0.x + badge - 8 * u + 4 * u, g1.y), true);
    drawTextAt(dl, ImVec2(g0.x + 4 * u, r + 3 * u), 0xFF08101A,
               trText(type == "clan" ? "Clan-Rangliste" : "Gladiatoren-Rangliste"));
    dl->PopClipRect();
    popFont();
}

// Until the first reply, or when an error is set, a single centred message replaces the rows. A
// local error takes precedence over the "error" text in the snapshot. During a later request the
// previous rows stay visible, since loaded remains true.
void RankPage::drawList(ImDrawList* dl, ImVec2 b0, ImVec2 b1) {
    const float u = uiZoom();
    if (!loaded || !error.empty() || !stringAt(snapshot, "error").empty()) {
        pushUiFont(12, true);
        if (!loaded)
            drawTextCentered(dl, b0, b1, 0xFFA0D5E8, trText("Rangliste wird geladen …"));
        else
            drawTextCentered(dl, b0, b1, 0xFF6060FF, trServerText(!error.empty() ? error : stringAt(snapshot, "error")));
        popFont();
        return;
    }
    const Json& rows = arrayAt(snapshot, "rows");
    // The 16 units are the 4 wide margins left and right plus two gaps of 4 between the three
    // columns.
    const float c = (b1.x - b0.x - 16 * u) / 3;
    // In the box that draw passes, 374 units high, a row gets (374 - 8) / 19, about 19.3 units;
    // the minimum of 16 matters for a lower box.
    const float h = std::max((b1.y - b0.y - 8 * u) / kRowsPerColumn, 16 * u);
    pushUiFont(11, false);
    for (size_t k = 0; k < rows.size() && k < size_t(kMaxEntries); ++k) {
        const Json& row = rows[k];
        const int col = int(k) / kRowsPerColumn, line = int(k) % kRowsPerColumn;
        const ImVec2 p(b0.x + 4 * u + float(col) * (c + 4 * u), b0.y + 4 * u + float(line) * h);
        const ImVec2 q(p.x + c, p.y + h - 1 * u);
        bool hovered = false;
        const std::string id = "##row" + std::to_string(k);
        hitArea(id.c_str(), p, ImVec2(c, h - 1 * u), &hovered);
        dl->AddRectFilled(p, q, hovered ? 0xD91E3C5A : (line % 2 ? 0xB8162637 : 0x6B000000));
        const float ty = p.y + 1 * u;
        drawTextRight(dl, ImVec2(p.x + 22 * u, ty), 0xFF62A9C9, std::to_string(intAt(row, "rank")));
        const std::string value = stringAt(row, "value");
        drawTextRight(dl, ImVec2(q.x - 4 * u, ty), 0xFF0FC4F1, value);
        // Measured before the bold font is pushed, because the value was drawn in the regular one.
        const float valueWidth = textWidth(value);
        const bool me = boolAt(row, "me");
        if (me) pushUiFont(11, true);
        // The name is cut 8 units short of the value. The max keeps the clip rectangle from
        // turning inside out when a value is wider than its row.
        dl->PushClipRect(p, ImVec2(std::max(p.x, q.x - valueWidth - 8 * u), q.y + 1 * u), true);
        drawTextAt(dl, ImVec2(p.x + 28 * u, ty), me ? 0xFF00CCFF : 0xFFA0D5E8, stringAt(row, "name"));
        dl->PopClipRect();
        if (me) popFont();
    }
    popFont();
}
