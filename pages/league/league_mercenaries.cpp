// The league page's mercenary view: header, message, time budget, the ready and running missions,
// the gladiator choice with its mercenary training, the start form and the folding history.
#include "pages/league/league_page.h"

#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

using league_json::intAt;
using league_json::stringAt;

namespace {

// Looks up a member that must itself be an object. Null covers a non-object parent, a missing key
// and a value of another type, so callers need a single test. The pointer refers into obj and is
// valid only while obj is left unchanged.
const Json* objectAt(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}

// One column of the history table: its heading, the member of a history row it shows, its share of
// the table width, and whether the cell text is translated.
struct HistoryColumn {
    const char* label;
    const char* key;
    float share;
    bool translated;
};

// The shares add up to 1.00, so the columns fill the panel exactly. Giving one column more means
// taking it from another. Names and the time span are shown just as the server sent them.
constexpr HistoryColumn kHistoryColumns[] = {
    {"ZEITRAUM", "when", 0.20f, false},      {"DAUER", "duration", 0.10f, true}, {"SÖLDNER", "char_name", 0.13f, false},
    {"BEUTE FÜR", "reward_name", 0.13f, false}, {"JAGD", "hunt", 0.18f, true},  {"ARENA", "arena", 0.14f, true},
    {"STATUS", "status", 0.12f, true},
};

// Compares with the server's German wording, so it must be given the raw status and not the
// translated text. Any other status gets the muted default colour.
ImU32 statusColour(const std::string& status) {
    if (status == "Unterwegs") return 0xff00ccff;
    if (status == "Abholbereit") return 0xff9fdf9f;
    if (status == "Abgebrochen") return 0xff9999ff;
    return 0xff90b0c8;
}

} // namespace

// Paints a box at the layout position and leaves layoutY alone: the caller draws the contents over
// it and then adds the height and a gap.
void LeaguePage::drawPanelBox(float height) {
    const ImVec2 a(layoutX, layoutY), b(layoutX + layoutW, layoutY + height);
    layoutList->AddRectFilled(a, b, 0xff142131);
    layoutList->AddRect(a, b, 0xff28406a);
}

// Draws one option at the current layoutY and reports a click on it, which is ignored while a
// request is pending. It does not store the choice; the caller does. Chips are 88 wide and callers
// place them 94 apart, which leaves a gap of 6.
bool LeaguePage::choiceChip(const char* id, const std::string& label, bool selected, float x) {
    const float Z = uiZoom();
    const ImVec2 a(x, layoutY), b(x + 88 * Z, layoutY + 24 * Z);
    if (selected) layoutList->AddRectFilled(a, b, 0xff18305a);
    layoutList->AddRect(a, b, selected ? 0xff90d0f0 : 0xff2a3b4a);
    pushUiFont(10, true);
    drawTextCentered(layoutList, a, b, 0xffc0e0f0, label);
    popFont();
    return hitArea(id, a, ImVec2(88 * Z, 24 * Z)) && !request;
}

// Lays the view out from top to bottom and returns the y below its last block. The layout members
// set here act as a cursor shared with the helper methods: each starts at layoutY and moves it
// past what it drew, so the order of the calls is the order on the page.
float LeaguePage::drawMercenaries(ImDrawList* dl, ImVec2 origin, float top, float width) {
    const float Z = uiZoom();
    layoutList = dl;
    layoutX = origin.x;
    layoutW = width;
    layoutY = top;
    // A reference, not a copy: helpers move layoutY, and this method must see that or its next
    // block would be painted over theirs.
    float& y = layoutY;
    const float X0 = origin.x, W = width;

    // Tested before the loading state, so a locked view shows only this box. A notice replaces the
    // standard sentence. The returned 56 is the box of 48 and a gap of 8.
    if (boolAt(snapshot, "locked")) {
        drawPanelBox(48 * Z);
        pushUiFont(12, false);
        drawTextAt(dl, ImVec2(X0 + 10 * Z, y + 14 * Z), 0xffc4dce8,
                   notice.empty() ? trTextString("Söldner nicht freigeschaltet.") : notice);
        popFont();
        return y + 56 * Z;
    }
    // After an error this is passed by, so that the message box further down can show it.
    if (!loaded && error.empty()) {
        drawPanelBox(40 * Z);
        pushUiFont(12, false);
        drawTextAt(dl, ImVec2(X0 + 10 * Z, y + 12 * Z), 0xffc4dce8, trText("Söldner werden geladen …"));
        popFont();
        return y + 48 * Z;
    }

    // Header with the coin and the server's title.
    drawImageCover(dl, assetPath("assets/ostrel-reference/panel-header.webp"), ImVec2(X0, y), ImVec2(X0 + W, y + 64 * Z),
                   0.5f, 0.5f);
    dl->AddRect(ImVec2(X0, y), ImVec2(X0 + W, y + 64 * Z), 0xff30508a);
    const ImVec2 coin(X0 + 10 * Z, y + 8 * Z);
    dl->AddRectFilled(coin, ImVec2(coin.x + 48 * Z, coin.y + 48 * Z), 0xff000d1a);
    dl->AddRect(coin, ImVec2(coin.x + 48 * Z, coin.y + 48 * Z), 0xff354b5e, 0, 0, 2 * Z);
    drawImageContain(dl, assetPath("assets/images/items/gold.webp"), ImVec2(coin.x + 8 * Z, coin.y + 6 * Z),
                     ImVec2(coin.x + 40 * Z, coin.y + 42 * Z), 0.5f);
    const std::string title = stringAt(snapshot, "title");
    pushUiFont(14, true);
    // Upper-casing comes last so that it applies to the translated title, and it works on UTF-8
    // because titles such as the standard one contain umlauts.
    drawTextAt(dl, ImVec2(X0 + 70 * Z, y + 12 * Z), 0xffc0e0f0,
               toUpperUtf8(trServerText(title.empty() ? trTextString("Söldner Anheuern") : title)));
    popFont();
    pushUiFont(11, false);
    drawTextAt(dl, ImVec2(X0 + 70 * Z, y + 34 * Z), 0xffc4dce8, trServerText(stringAt(snapshot, "sub")));
    popFont();
    y += 70 * Z;

    if (!error.empty() || !notice.empty()) {
        const bool isError = !error.empty();
        const ImVec2 a(X0, y), b(X0 + W, y + 28 * Z);
        dl->AddRectFilled(a, b, isError ? 0x5a1e1e78 : 0x5a326428);
        dl->AddRect(a, b, isError ? 0xff2828c6 : 0xff3a6b2d);
        pushUiFont(11, false);
        drawTextAt(dl, ImVec2(X0 + 10 * Z, y + 6 * Z), isError ? 0xff9999ff : 0xff9fdf9f,
                   trServerText(isError ? error : notice));
        popFont();
        y += 34 * Z;
    }

    const Json* budget = objectAt(snapshot, "budget");
    if (budget) {
        const bool empty = boolAt(*budget, "empty");
        drawPanelBox(72 * Z);
        if (empty) {
            // The alpha byte 0x40 is about a quarter, so the panel beneath still shows through the
            // red tint.
            dl->AddRectFilled(ImVec2(X0, y), ImVec2(X0 + W, y + 72 * Z), 0x401e1e78);
            dl->AddRect(ImVec2(X0, y), ImVec2(X0 + W, y + 72 * Z), 0xff2828c6);
        }
        pushUiFont(11, true);
        drawTextAt(dl, ImVec2(X0 + 12 * Z, y + 8 * Z), 0xffa0d9f0, trServerText(stringAt(*budget, "label")));
        drawTextRight(dl, ImVec2(X0 + W - 12 * Z, y + 8 * Z), empty ? 0xff9999ff : 0xff00ccff,
                      trServerText(stringAt(*budget, "value")) + stringAt(*budget, "total"));
        popFont();
        const ImVec2 bar0(X0 + 12 * Z, y + 30 * Z), bar1(X0 + W - 12 * Z, y + 40 * Z);
        dl->AddRectFilled(bar0, bar1, 0xff14283d);
        // Clamped so that the fill cannot leave the bar: 140 counts as 100, 50 fills half, and 0
        // or a missing value draws no fill at all.
        const int pct = std::clamp(intAt(*budget, "pct", 0), 0, 100);
        if (pct > 0)
            fillGradientV(dl, bar0, ImVec2(bar0.x + (bar1.x - bar0.x) * float(pct) / 100.0f, bar1.y), 0xff6aa9c9, 0xff14698b);
        dl->AddRect(bar0, bar1, 0xff09152b);
        pushUiFont(10, false);
        drawTextAt(dl, ImVec2(X0 + 12 * Z, y + 46 * Z), 0xff90b0c8, trServerText(stringAt(*budget, "hint")));
        popFont();
        y += 80 * Z;
    }

    const Json* ready = objectAt(snapshot, "ready");
    const Json* active = objectAt(snapshot, "active");
    if (ready) drawMission(trText("ABHOLBEREIT"), *ready, true);
    if (active) drawMission(trText("UNTERWEGS"), *active, false);
    // A mission out or waiting: no new one can be prepared.
    if (!ready && !active) {
        drawMercenaryChoice();
        // Looked up after the choice was drawn, because a click there may have changed
        // selectedCharId in this very frame.
        const Json* glad = selectedChar();
        // Both pointers are tested here because the form takes references; budget is null when the
        // snapshot has no such object.
        if (budget && boolAt(*budget, "can_start") && glad) {
            drawStartForm(*budget, *glad);
        } else {
            pushUiFont(11, false);
            drawTextAt(dl, ImVec2(X0, y), 0xff70b0ff, trText("Keine Söldner-Zeit mehr für einen neuen Einsatz."));
            popFont();
            y += 22 * Z;
        }
    }
    return drawHistory();
}

// Draws the gladiators as a grid of tiles and, below it, the training panel of the selected one.
// It leaves layoutY under whatever was drawn. A click changes only the selection members; nothing
// is sent until a button is pressed.
void LeaguePage::drawMercenaryChoice() {
    const float Z = uiZoom();
    ImDrawList* dl = layoutList;
    float& y = layoutY;
    const float X0 = layoutX, W = layoutW;

    pushUiFont(12, true);
    drawTextAt(dl, ImVec2(X0, y), 0xffa0d9f0, trText("Söldner wählen"));
    popFont();
    y += 18 * Z;
    pushUiFont(10, false);
    drawTextAt(dl, ImVec2(X0, y), 0xff96b8c9, trText("Dieser Gladiator geht auf die Mission."));
    popFont();
    y += 18 * Z;

    const Json& chars = arrayAt(snapshot, "chars");
    if (chars.empty()) {
        pushUiFont(11, false);
        drawTextAt(dl, ImVec2(X0, y), 0xffc4dce8, trText("Keine Gladiatoren vorhanden."));
        popFont();
        y += 24 * Z;
    } else {
        // Tiles are 124 wide with gaps of 6, and the last in a row needs no gap, hence the added
        // 6: at zoom 1 a width of 384 gives 390 / 130 = 3. At least one column is kept because the
        // count is a divisor below.
        const int columns = std::max(1, int(std::floor((W + 6 * Z) / (130 * Z))));
        for (size_t k = 0; k < chars.size(); ++k) {
            const Json& c = chars[k];
            const int id = intAt(c, "id", 0);
            // With three columns, tile 4 lands in column 1 of row 1, which is 130 to the right and
            // 92 down.
            const ImVec2 a(X0 + float(int(k) % columns) * 130 * Z, y + float(int(k) / columns) * 92 * Z);
            const ImVec2 b(a.x + 124 * Z, a.y + 86 * Z);
            dl->AddRectFilled(a, b, 0xff0e1624);
            const bool chosen = id == selectedCharId;
            dl->AddRect(a, b, chosen ? 0xff90d0f0 : 0xff2a3b4a, 0, 0, chosen ? 2 * Z : Z);
            const std::string image = assetAt(c, "image", "Söldner");
            if (!image.empty())
                drawImageContain(dl, assetPath(image), ImVec2(a.x + 28 * Z, a.y + 4 * Z), ImVec2(b.x - 28 * Z, a.y + 52 * Z), 0.5f);
            pushUiFont(10, true);
            drawTextCentered(dl, ImVec2(a.x, a.y + 54 * Z), ImVec2(b.x, a.y + 68 * Z), 0xffc0e0f0, stringAt(c, "name"));
            popFont();
            std::string level = trTextString("Lvl ") + std::to_string(intAt(c, "level", 0));
            // The training level is appended only from 1 upwards; an untrained gladiator shows
            // just the level.
            if (intAt(c, "train_level", 0) >= 1) level += "  T" + std::to_string(intAt(c, "train_level", 0));
            pushUiFont(9, false);
            drawTextCentered(dl, ImVec2(a.x, a.y + 68 * Z), ImVec2(b.x, b.y), 0xff96b8c9, level);
            popFont();
            if (boolAt(c, "busy")) {
                dl->AddRectFilled(a, ImVec2(b.x, a.y + 16 * Z), 0xa0000000);
                pushUiFont(8, true);
                drawTextCentered(dl, a, ImVec2(b.x, a.y + 16 * Z), 0xff70b0ff, trText("IM EINSATZ"));
                popFont();
                // Leaving here skips the hit area, so a gladiator on a mission cannot be selected.
                // Nothing has been pushed at this point that would need a pop.
                continue;
            }
            // All tiles use the same hit area name, so the gladiator's id tells them apart.
            ImGui::PushID(id);
            if (hitArea("##char", a, ImVec2(124 * Z, 86 * Z)) && !request) {
                selectedCharId = id;
                // The first gladiator picked also receives the loot by default. A reward choice
                // already made is kept when another gladiator is picked.
                if (rewardCharId < 1) rewardCharId = id;
                const Json& arenas = arrayAt(c, "arenas");
                // Each gladiator has an arena list of its own, so the old choice may not apply and
                // the first entry replaces it. With no arenas the id becomes 0, which keeps the
                // send button's condition false.
                selectedArenaId = arenas.empty() ? 0 : intAt(arenas[0], "id", 0);
            }
            ImGui::PopID();
        }
        // The row count is rounded up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows, so the
        // position moves by 3 * 92 + 6 = 282 units.
        y += float((int(chars.size()) + columns - 1) / columns) * 92 * Z + 6 * Z;
    }

    const Json* glad = selectedChar();
    // Without a selected gladiator there is no training panel, and layoutY stays right below the
    // grid.
    if (!glad) return;
    drawPanelBox(52 * Z);
    double bonus = 0;
    // A missing or non-numeric bonus is shown as 0.
    if (const auto it = glad->find("train_bonus"); it != glad->end() && it->is_number()) bonus = it->get<double>();
    pushUiFont(11, false);
    drawTextAt(dl, ImVec2(X0 + 10 * Z, y + 8 * Z), 0xffc4dce8,
               trTextString("Training ") + std::to_string(intAt(*glad, "train_level", 0)) + " / " +
                   std::to_string(intAt(*glad, "train_max", 0)) + trText("    Sammelbonus +") + oneDecimal(bonus) + " %");
    const bool canTrain = boolAt(*glad, "can_train");
    const auto cost = glad->find("train_cost");
    if (canTrain && cost != glad->end() && cost->is_object()) {
        // Turns one cost entry into text, with 0 for a resource the server leaves out.
        auto n = [&](const char* key) { return std::to_string(intAt(*cost, key, 0)); };
        drawTextAt(dl, ImVec2(X0 + 10 * Z, y + 26 * Z), 0xff96b8c9,
                   trTextString("Nächstes Upgrade: ") + n("gold") + trText(" Gold, ") + n("silver") + trText(" Silber, ") +
                       n("platin") + trText(" Platin, ") + n("stahlerz") + trText(" Stahlerz"));
    }
    popFont();
    // The button exists only when training is possible, because the left side is tested first. The
    // panel keeps its height either way, so what follows does not jump.
    if (canTrain && darkButton("##train", ImVec2(X0 + W - 190 * Z, y + 14 * Z), ImVec2(176 * Z, 24 * Z),
                               trText("TRAINING VERBESSERN"), 9, !request))
        trainUpgrade();
    y += 60 * Z;
}

// Draws the form for a new mission and advances layoutY past it. The choices live in members of
// the page, since the form is rebuilt every frame and locals would forget them.
void LeaguePage::drawStartForm(const Json& budget, const Json& glad) {
    const float Z = uiZoom();
    ImDrawList* dl = layoutList;
    float& y = layoutY;
    const float X0 = layoutX, W = layoutW;

    pushUiFont(12, true);
    drawTextAt(dl, ImVec2(X0, y), 0xffa0d9f0, trText("Söldner vorbereiten"));
    popFont();
    y += 22 * Z;
    // A click takes effect at once for the loot row below, which tests contractType again, while
    // the chips themselves change their look on the next frame.
    if (choiceChip("##t-crates", trText("KISTEN"), contractType == "crates", X0)) contractType = "crates";
    if (choiceChip("##t-sp", "SP", contractType == "sp", X0 + 94 * Z)) contractType = "sp";
    y += 30 * Z;
    // Only this contract type asks for the loot; lootType keeps its value while the row is hidden.
    if (contractType == "crates") {
        if (choiceChip("##l-silber", trText("SILBER"), lootType == "silver", X0)) lootType = "silver";
        if (choiceChip("##l-gold", trText("GOLD"), lootType == "gold", X0 + 94 * Z)) lootType = "gold";
        y += 30 * Z;
    }

    pushUiFont(11, false);
    drawTextAt(dl, ImVec2(X0, y), 0xff90b0c8, trText("Beute für Gladiator"));
    popFont();
    y += 18 * Z;
    float x = X0;
    for (const Json& c : arrayAt(snapshot, "chars")) {
        const int id = intAt(c, "id", 0);
        const bool chosen = id == rewardCharId;
        const ImVec2 a(x, y), b(x + 110 * Z, y + 22 * Z);
        if (chosen) dl->AddRect(a, b, 0xff90d0f0);
        pushUiFont(10, false);
        drawTextAt(dl, ImVec2(x + 4 * Z, y + 3 * Z), chosen ? 0xff00ccff : 0xffc4dce8, stringAt(c, "name"));
        popFont();
        // Built from the id and not the name, so two gladiators with the same name still get
        // separate hit areas.
        const std::string hitId = "##rew" + std::to_string(id);
        if (hitArea(hitId.c_str(), a, ImVec2(110 * Z, 22 * Z)) && !request) rewardCharId = id;
        x += 114 * Z;
        // Starts a new line when another entry of 110 would not fit: at zoom 1 and width 400, x
        // becomes 342 after the third entry, which is beyond 290, so each line holds three.
        if (x > X0 + W - 110 * Z) {
            x = X0;
            y += 26 * Z;
        }
    }
    y += 30 * Z;

    // This font stays pushed through the arena list and the hours field, so both are drawn in it;
    // its pop follows the input.
    pushUiFont(11, false);
    drawTextAt(dl, ImVec2(X0, y), 0xff90b0c8, trTextString("Arena  ·  ") + trServerText(stringAt(glad, "league")));
    y += 18 * Z;
    const Json& arenas = arrayAt(glad, "arenas");
    // Remains the prompt when no arena of this gladiator matches the selected id, as with id 0.
    std::string preview = trTextString("Arena wählen");
    for (const Json& a : arenas)
        if (intAt(a, "id", 0) == selectedArenaId) preview = trServerText(stringAt(a, "name"));
    ImGui::SetCursorScreenPos(ImVec2(X0, y));
    ImGui::SetNextItemWidth(280 * Z);
    if (beginTextCombo("##merc-arena", preview)) {
        for (size_t i = 0; i < arenas.size(); ++i) {
            const int id = intAt(arenas[i], "id", 0);
            if (textComboRow(int(i), trServerText(stringAt(arenas[i], "name")), id == selectedArenaId)) selectedArenaId = id;
        }
        // ImGui allows EndCombo only when the combo was opened, so it belongs inside the branch.
        ImGui::EndCombo();
    }
    y += 32 * Z;

    drawTextAt(dl, ImVec2(X0, y), 0xff90b0c8, trText("Einsatzdauer (Stunden)"));
    y += 18 * Z;
    ImGui::SetCursorScreenPos(ImVec2(X0, y));
    ImGui::SetNextItemWidth(80 * Z);
    // The imgui_stdlib overload edits the std::string directly and resizes it as the user types.
    ImGui::InputText("##merc-hours", &hoursText);
    popFont();
    pushUiFont(10, false);
    drawTextAt(dl, ImVec2(X0 + 90 * Z, y + 2 * Z), 0xff96b8c9, trServerText(stringAt(budget, "duration_hint")));
    popFont();
    y += 32 * Z;

    // An id of 0 means nothing is chosen, so both ids must be at least 1, and no request may be
    // pending.
    if (darkButton("##send", ImVec2(X0, y), ImVec2(200 * Z, 28 * Z), trText("SÖLDNER LOSSCHICKEN"), 11,
                   !request && selectedArenaId >= 1 && selectedCharId >= 1))
        startMission();
    y += 40 * Z;
}

// Draws the folding header and, when open, the table, and returns the y of the bottom edge, which
// becomes the result of drawMercenaries.
float LeaguePage::drawHistory() {
    const float Z = uiZoom();
    ImDrawList* dl = layoutList;
    float& y = layoutY;
    const float X0 = layoutX, W = layoutW;

    y += 4 * Z;
    fillGradientV(dl, ImVec2(X0, y), ImVec2(X0 + W, y + 28 * Z), 0xff2a4a6b, 0xff18304a);
    dl->AddRect(ImVec2(X0, y), ImVec2(X0 + W, y + 28 * Z), 0xff09152b, 0, 0, 2 * Z);
    pushUiFont(11, true);
    drawTextAt(dl, ImVec2(X0 + 12 * Z, y + 6 * Z), 0xffc8e6f0, trText("VERLAUF"));
    // The minus sign is drawn as a bar the width of the plus: not every UI face has U+2212.
    const float plus = textWidth("+");
    if (historyOpen) {
        const float mid = y + 6 * Z + fontSize() * 0.5f;
        // At least one pixel thick, so the bar does not fade at small zoom.
        dl->AddLine(ImVec2(X0 + W - 12 * Z - plus, mid), ImVec2(X0 + W - 12 * Z, mid), 0xffc8e6f0, std::max(1.0f, 1.5f * Z));
    } else {
        drawTextRight(dl, ImVec2(X0 + W - 12 * Z, y + 6 * Z), 0xffc8e6f0, "+");
    }
    popFont();
    // The sign above was drawn with the old state and flips on the next frame, whereas the test
    // below already sees the new state, so the table opens or closes at once.
    if (hitArea("##hist", ImVec2(X0, y), ImVec2(W, 28 * Z))) historyOpen = !historyOpen;
    y += 28 * Z;
    if (!historyOpen) return y;

    const float headTop = y;
    fillGradientV(dl, ImVec2(X0, y), ImVec2(X0 + W, y + 22 * Z), 0xff2a4a6b, 0xff18304a);
    pushUiFont(9, true);
    float left = X0;
    for (const HistoryColumn& col : kHistoryColumns) {
        drawTextAt(dl, ImVec2(left + 4 * Z, y + 4 * Z), 0xffc8e6f0, trText(col.label));
        // The cells further down add up the same shares, which keeps the headings above their
        // columns.
        left += col.share * W;
    }
    popFont();
    y += 22 * Z;

    const Json& rows = arrayAt(snapshot, "history");
    // Returns before the row font is pushed, so the font stack stays balanced.
    if (rows.empty()) {
        drawPanelBox(32 * Z);
        pushUiFont(11, false);
        drawTextAt(dl, ImVec2(X0 + 10 * Z, y + 8 * Z), 0xffc4dce8, trText("Noch keine Verträge."));
        popFont();
        return y + 32 * Z;
    }
    pushUiFont(9, false);
    for (size_t r = 0; r < rows.size(); ++r) {
        const Json& row = rows[r];
        // Every row is 36 high whatever its text, so a skipped row can advance y without being
        // measured.
        const float bottom = y + 36 * Z;
        // Rows out of view are skipped: a long history must not overflow the frame's draw list.
        if (!ImGui::IsRectVisible(ImVec2(X0, y), ImVec2(X0 + W, bottom))) {
            y = bottom;
            continue;
        }
        dl->AddRectFilled(ImVec2(X0, y), ImVec2(X0 + W, bottom), r % 2 == 0 ? 0xff142131 : 0xff18263a);
        dl->AddLine(ImVec2(X0, bottom - 1), ImVec2(X0 + W, bottom - 1), 0xff28406a);
        left = X0;
        for (const HistoryColumn& col : kHistoryColumns) {
            const float right = left + col.share * W;
            const std::string raw = stringAt(row, col.key);
            const std::string text = col.translated ? trServerText(raw) : raw;
            // Takes the raw value, because a translated status would no longer match the German
            // words.
            const ImU32 colour = std::string(col.key) == "status" ? statusColour(raw) : 0xffc4dce8;
            // Wrapping limits the lines, but a single long word could still be wider than the
            // cell; the clip keeps it out of the next column.
            dl->PushClipRect(ImVec2(left + 3 * Z, y + 2 * Z), ImVec2(right - 3 * Z, bottom - 2 * Z), true);
            drawWrappedText(dl, ImVec2(left + 4 * Z, y + 4 * Z), col.share * W - 8 * Z, bottom - 2 * Z, colour, text);
            dl->PopClipRect();
            left = right;
        }
        y = bottom;
    }
    popFont();
    // Drawn last because the table's height is known only now, and so that the rows' backgrounds
    // do not cover the frame.
    dl->AddRect(ImVec2(X0, headTop), ImVec2(X0 + W, y), 0xff28406a);
    return y;
}
