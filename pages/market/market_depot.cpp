// The market depot with its item info panel, and the item belt below: items move between the two
// by drag and drop ("VRL_INV" carrying the 32-bit inventory id) or leave the belt by double click.
#include "pages/market/market_page.h"

#include "pages/long_lists.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"
#include "pages/market/market_style.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using market_json::intAt;
using market_json::stringAt;
using market_style::kTitle;
using market_style::kMuted;
using market_style::kButtonLabel;
using market_style::at;

namespace {

// The drag source, the drop target and the hover test must use the same type string, otherwise
// ImGui does not match the payload.
constexpr const char* kPayload = "VRL_INV";
constexpr ImU32 kHint = 0xff439fff;
// Frames both the selected depot slot and the belt slot a dragged item is held over.
constexpr ImU32 kSelected = 0xff90d0f0;

// Translates the title itself, so callers pass the untranslated text. The title position is
// separate because the band's edge and the text have different insets.
void headerBand(ImDrawList* dl, ImVec2 min, ImVec2 max, ImVec2 titlePos, const char* title) {
    fillGradientV(dl, min, max, 0xff203a7a, 0xff10204a);
    pushUiFont(10, true);
    drawTextAt(dl, titlePos, kTitle, trText(title));
    popFont();
}

// Acts on the last submitted item, so it has to follow the slot's hit area directly. ImGui copies
// the payload when it is set, which is why the address of a parameter will do.
void dragSource(int32_t id, const std::string& name) {
    if (!ImGui::BeginDragDropSource()) return;
    ImGui::SetDragDropPayload(kPayload, &id, sizeof id);
    // This text is the preview that follows the mouse. Drawn unformatted, a percent sign in a name
    // has no effect.
    ImGui::TextUnformatted(name.c_str());
    ImGui::EndDragDropSource();
}

// The inventory id of a "VRL_INV" payload dropped on the last item this frame; 0 when none. A
// payload of another size is ignored.
int32_t droppedId() {
    int32_t id = 0;
    if (!ImGui::BeginDragDropTarget()) return 0;
    // AcceptDragDropPayload returns the payload on release of the mouse button, so an id above 0
    // appears in the frame of the drop and not while hovering. The bytes are copied out because
    // ImGui hands them over as an untyped pointer.
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayload))
        if (payload->DataSize == sizeof id) std::memcpy(&id, payload->Data, sizeof id);
    ImGui::EndDragDropTarget();
    return id;
}

bool payloadHeldOverItem() {
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    // During a drag the source item stays active, which makes a plain hover test fail on other
    // items. The flag lifts that, so the slot under the mouse can be framed before the drop.
    return payload && payload->IsDataType(kPayload) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

// Slot 0 puts the item back into the depot, 1 to 9 are the belt positions. Drops on the depot,
// drops on the belt and the belt's double click all build their form here.
FormFields slotForm(int32_t inventoryId, int slot) {
    return {{"ajax_action", "update_slot"}, {"inventory_id", std::to_string(inventoryId)}, {"slot", std::to_string(slot)}};
}

} // namespace

// The depot grid takes 62 percent of the width, the info panel the rest, both with height P, and
// the belt goes below. A click only changes selectedDepotSlot, which drawDepotInfo reads in the
// same frame; moves are sent through slotForm. drawBelt comes last because it leaves the cursor
// where draw() expects the end of the view.
void MarketPage::drawDepot(ImDrawList* dl, ImVec2 origin, float width) {
    const float z = uiZoom();
    const float x0 = origin.x, y0 = origin.y;
    const float D = 0.62f * width;
    pushUiFont(10, false);
    // fontSize() reports the font currently pushed, so the line height is read between push and
    // pop.
    const float L10 = fontSize();
    popFont();
    // H is the distance from the panel's top to the grid and includes two lines of the hint text.
    // The panel height P grows with it, so a larger font does not shrink the grid.
    const float H = 30 * z + 2 * L10 + 8 * z, P = H + 168 * z;

    dl->AddRect(origin, ImVec2(x0 + D, y0 + P), 0xff28406a, 0, 0, 1);
    headerBand(dl, at(origin, 6 * z, 6 * z), ImVec2(x0 + D - 6 * z, y0 + 24 * z), at(origin, 10 * z, 8 * z),
               "MARKTPLATZ-DEPOT:");
    // Keeps a translation that needs more than the reserved lines from running into the grid.
    dl->PushClipRect(at(origin, 6 * z, 26 * z), ImVec2(x0 + D - 6 * z, y0 + H - 4 * z), true);
    pushUiFont(10, false);
    drawWrappedText(dl, at(origin, 8 * z, 28 * z), D - 16 * z, y0 + H - 4 * z, kMuted,
                    trText("Klick wählt aus. Ziehe ein Item auf die Item-Leiste oder zurück ins Depot."));
    popFont();
    dl->PopClipRect();

    const Json& depot = arrayAt(snapshot, "depot");
    const size_t n = depot.size();
    ImGui::SetCursorScreenPos(at(origin, 8 * z, H));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("##depot-grid", ImVec2(D - 16 * z, P - H - 8 * z), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImDrawList* gl = ImGui::GetWindowDrawList();
    const float S = 48 * z;
    // Shows at least three rows of seven. The extra slots have no entry but still accept drops, so
    // an item can return to an empty depot.
    const size_t slots = std::max<size_t>(21, n);
    // Seven slots to a row, 4 units apart; rows follow with the item spacing. Only the rows in view
    // are laid out.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const double step = itemStep(S + 2 * z);
    // Rounds up to full rows: 21 slots give 3 rows, 22 give 4.
    const size_t rows = (slots + 6) / 7;
    const RowSpan shown = rowsInView(start.y, step, S + 2 * z, rows);
    // Turns the visible rows into slot numbers. The last row may be incomplete: with 22 slots and
    // row 4 in view the loop ends at 22, not 28.
    for (size_t k = shown.first * 7; k < std::min(slots, shown.last * 7); ++k) {
        // Slot 16 lands in column 2 of row 2, both counted from zero.
        const ImVec2 p(start.x + static_cast<float>(k % 7) * (S + 4 * z), rowTop(start.y, step, k / 7));
        drawImage(gl, assetPath("assets/ostrel-reference/item-slot.webp"), p, at(p, S, S));
        const Json* entry = k < n ? &depot[k] : nullptr;
        if (entry) {
            const std::string image = assetAt(*entry, "image", "Markt-Depot");
            if (!image.empty())
                drawImageContain(gl, assetPath(image), at(p, 4 * z, 2 * z), at(p, S - 4 * z, S - 14 * z), 0.5f);
            if (static_cast<int32_t>(k) == selectedDepotSlot) gl->AddRect(p, at(p, S, S), kSelected, 0, 0, 2 * z);
            const int count = intAt(*entry, "depot", 0);
            pushUiFont(9, true);
            // An entry can be listed with nothing in the depot, for instance when its stock is on
            // the belt; it then shows dashes in place of a count.
            drawTextCentered(gl, at(p, 0, S - 12 * z), at(p, S, S), kTitle, count > 0 ? std::to_string(count) : "--");
            popFont();
        }
        ImGui::PushID(static_cast<int>(k));
        // hitArea stands first in the condition so that it runs for empty slots too. With the
        // order reversed they would have no item, and the drop target below would attach to
        // something else.
        if (hitArea("##depot-slot", p, ImVec2(S, S + 2 * z)) && entry) selectedDepotSlot = static_cast<int32_t>(k);
        if (entry) {
            const int32_t id = intAt(*entry, "inv_id", 0);
            // Dragging needs a valid inventory id, stock in the depot and an entry that is not
            // disabled. An entry that fails this can still be selected.
            if (id > 0 && intAt(*entry, "depot", 0) > 0 && !boolAt(*entry, "disabled"))
                dragSource(id, trServerText(stringAt(*entry, "name")));
        }
        // Any depot slot takes an item back from the belt.
        const int32_t dropped = droppedId();
        if (dropped > 0 && !request) postAction(slotForm(dropped, 0));
        ImGui::PopID();
    }
    // The grid takes the room of all its rows.
    ImGui::SetCursorScreenPos(ImVec2(start.x, rowTop(start.y, step, rows - 1)));
    ImGui::Dummy(ImVec2(S, S + 2 * z));
    ImGui::EndChild();
    ImGui::PopStyleColor();

    const float X = x0 + D + 8 * z, Wi = width - D - 8 * z;
    dl->AddRect(ImVec2(X, y0), ImVec2(X + Wi, y0 + P), 0xff28406a, 0, 0, 1);
    headerBand(dl, ImVec2(X + 6 * z, y0 + 6 * z), ImVec2(X + Wi - 6 * z, y0 + 24 * z), ImVec2(X + 10 * z, y0 + 8 * z),
               "ITEM-INFO");
    drawDepotInfo(dl, ImVec2(X, y0), Wi, P);
    drawBelt(dl, origin, width, y0 + P + 10 * z);
}

// Works in three steps: find the selected entry, write its texts from top to bottom inside a clip
// rectangle, then place the buttons after the clip is popped. The texts advance y by the height
// each one took, and the buy row follows from where they end.
void MarketPage::drawDepotInfo(ImDrawList* dl, ImVec2 pos, float Wi, float P) {
    const float z = uiZoom();
    const float X = pos.x, y0 = pos.y, B = y0 + P;
    const float tx = X + 8 * z, tw = Wi - 16 * z;
    const Json& depot = arrayAt(snapshot, "depot");
    // The selection is an index, with -1 for none. If a newer snapshot has a shorter depot, an
    // index past its end counts as no selection.
    const Json* entry = selectedDepotSlot >= 0 && static_cast<size_t>(selectedDepotSlot) < depot.size()
                            ? &depot[static_cast<size_t>(selectedDepotSlot)]
                            : nullptr;
    dl->PushClipRect(ImVec2(X + 4 * z, y0 + 26 * z), ImVec2(X + Wi - 4 * z, B - 4 * z), true);
    float y = y0 + 32 * z;
    if (!entry) {
        pushUiFont(11, false);
        y += drawWrappedText(dl, ImVec2(tx, y), tw, B - 8 * z, kMuted, trText("Noch kein Item ausgewählt")) + 6 * z;
        y += drawWrappedText(dl, ImVec2(tx, y), tw, B - 8 * z, kMuted, trText("Preis pro Stück")) + 6 * z;
        drawWrappedText(dl, ImVec2(tx, y), tw, B - 8 * z, 0xff8098a8, trText("Wähle ein Item auf der linken Seite."));
        popFont();
        dl->PopClipRect();
        // Without an entry there is nothing to buy or dispose of, so the buttons are skipped. The
        // font and the clip rectangle are already popped on this path.
        return;
    }

    pushUiFont(12, true);
    y += drawWrappedText(dl, ImVec2(tx, y), tw, y + fontSize() + 2 * z, kTitle, trServerText(stringAt(*entry, "name"))) +
         4 * z;
    popFont();
    pushUiFont(11, false);
    const float s = fontSize();
    // The description gets four lines at most, or fewer where it would come within 120 units of
    // the panel's bottom, which leaves room for stock, price and buttons.
    y += drawWrappedText(dl, ImVec2(tx, y), tw, std::min(B - 120 * z, y + 4 * s), kMuted,
                         trServerText(stringAt(*entry, "desc"))) +
         6 * z;
    const int inDepot = intAt(*entry, "depot", 0), onBelt = intAt(*entry, "belt", 0);
    std::string stock;
    if (inDepot > 0) stock = trTextString("Im Depot: ") + std::to_string(inDepot);
    // The separator is written only after a depot part: 3 in the depot and 2 on the belt give both
    // parts, 0 and 2 just the belt part. With neither the line is left out.
    if (onBelt > 0) stock += (stock.empty() ? "" : "  ·  ") + trTextString("In Item-Leiste: ") + std::to_string(onBelt);
    if (!stock.empty()) y += drawWrappedText(dl, ImVec2(tx, y), tw, y + 2 * s, 0xff66aac9, stock) + 4 * z;
    y += drawWrappedText(dl, ImVec2(tx, y), tw, y + 2 * s, boolAt(*entry, "gold") ? 0xff0fc4f1 : 0xffa8c4d4,
                         trTextString("Preis pro Stück: ") + priceText(*entry)) +
         4 * z;

    bool buyRow = false;
    // Stock that lies solely on the belt is tested first, so its hint wins even for a disabled
    // entry. Just the remaining case leads to the amount field and the buy button.
    if (onBelt > 0 && inDepot <= 0)
        drawWrappedText(dl, ImVec2(tx, y), tw, B - 64 * z, kHint,
                        trText("Liegt nur in der Leiste. Erst per Doppelklick ins Depot, dann nachkaufen."));
    else if (boolAt(*entry, "disabled"))
        drawWrappedText(dl, ImVec2(tx, y), tw, B - 64 * z, kHint, trText("Derzeit nicht kaufbar."));
    else
        buyRow = true;
    popFont();
    dl->PopClipRect();

    if (buyRow) {
        // Follows the text but goes no lower than 62 units above the bottom. The dispose button
        // starts at 32 units, so a long description cannot push the two rows together.
        const float R = std::min(B - 62 * z, y);
        ImGui::SetCursorScreenPos(ImVec2(X + 8 * z, R));
        ImGui::SetNextItemWidth(70 * z);
        ImGui::InputText("##amt", &amountText);
        // Empty or unreadable text counts as 1, 0 is raised to 1 and 20000 is lowered to 10000.
        // The typed text itself is not changed.
        const int amount = std::clamp(parseDecimal(amountText).value_or(1), 1, 10000);
        if (skinButton("##buy-item", ImVec2(X + 86 * z, R - 2 * z), ImVec2(100 * z, 24 * z), trText("KAUFEN"), 10, !request,
                       true, kButtonLabel, dl))
            buyItem(intAt(*entry, "id", 0), amount, "", "", "");
    }
    const int32_t invId = intAt(*entry, "inv_id", 0);
    if (invId > 0 && skinButton("##trash", ImVec2(X + 8 * z, B - 32 * z), ImVec2(120 * z, 22 * z), trText("ENTSORGEN"), 9,
                                !request, true, kButtonLabel, dl)) {
        // Nothing is sent here. The click fills the confirmation fields shared with buyItem, and
        // drawConfirmDialog posts the stored form once the player agrees.
        confirmOpen = true;
        confirmInfoOnly = false;
        confirmTitle = trTextString("Entsorgen");
        confirmText = trServerText(stringAt(*entry, "name")) + trTextString(" wirklich dauerhaft entsorgen?");
        // The value "delete" tells the dialog to post the form as it is, without adding a
        // confirmation field.
        confirmField = "delete";
        confirmForm = {{"ajax_action", "delete_inventory_item"}, {"inventory_id", std::to_string(invId)}};
    }
}

// Position k in the snapshot's belt list is belt slot k + 1. Each slot is drawn first and then
// covered by an invisible button that serves as drag source, drop target and double click area.
void MarketPage::drawBelt(ImDrawList* dl, ImVec2 origin, float width, float T) {
    const float z = uiZoom();
    const float x0 = origin.x;
    // Nine slots of 52 units and eight gaps of 8 make 532 units. The step of 60 in the loop is one
    // slot and one gap.
    const float S = 52 * z, W9 = 9 * 52 * z + 8 * 8 * z;
    // Centres the belt. In a page narrower than the belt it starts at the left edge instead of
    // moving out of it.
    const float Xb = x0 + std::max(0.0f, (width - W9) / 2);
    pushUiFont(10, false);
    const float L10 = fontSize();
    popFont();
    headerBand(dl, ImVec2(Xb, T), ImVec2(Xb + 130 * z, T + 18 * z), ImVec2(Xb + 6 * z, T + 2 * z), "ITEM-LEISTE:");
    dl->PushClipRect(ImVec2(x0, T + 22 * z), ImVec2(x0 + width, T + 22 * z + 2 * L10), true);
    pushUiFont(10, false);
    drawWrappedText(dl, ImVec2(Xb, T + 22 * z), W9, T + 22 * z + 2 * L10, kMuted,
                    trText("Ziehe Items hierher. Doppelklick oder Zurückziehen ins Depot nimmt sie von der Leiste."));
    popFont();
    dl->PopClipRect();

    const float Ys = T + 22 * z + 2 * L10 + 6 * z;
    const Json& belt = arrayAt(snapshot, "belt");
    for (int k = 0; k < 9; ++k) {
        const float x = Xb + k * 60 * z;
        const ImVec2 p(x, Ys), q(x + S, Ys + S);
        const Json* entry = static_cast<size_t>(k) < belt.size() ? &belt[static_cast<size_t>(k)] : nullptr;
        // Zero stands for an empty slot. An id above 0 implies that entry is not null, and the
        // code below relies on this when it reads the entry.
        const int32_t id = entry ? intAt(*entry, "inv_id", 0) : 0;
        drawImage(dl, assetPath("assets/ostrel-reference/item-slot.webp"), p, q);
        if (id > 0) {
            const std::string image = assetAt(*entry, "image", "Markt-Depot");
            if (!image.empty()) drawImageContain(dl, assetPath(image), at(p, 6 * z, 4 * z), at(p, S - 6 * z, S - 14 * z), 0.5f);
            const int qty = intAt(*entry, "qty", 0);
            if (qty > 1) {
                pushUiFont(9, true);
                drawTextAt(dl, ImVec2(x + 2 * z, Ys + S - 14 * z), kTitle, std::to_string(qty));
                popFont();
            }
        }
        pushUiFont(9, true);
        drawTextCentered(dl, ImVec2(x, Ys + S), ImVec2(x + S, Ys + S + 14 * z), kTitle, "I" + std::to_string(k + 1));
        popFont();

        ImGui::PushID(k + 1);
        ImGui::SetCursorScreenPos(p);
        // The drag, hover and drop calls that follow refer to the last submitted item, so no other
        // widget may come between them and this button.
        ImGui::InvisibleButton("##belt-slot", ImVec2(S, S));
        if (id > 0) dragSource(id, trServerText(stringAt(*entry, "name")));
        if (payloadHeldOverItem()) dl->AddRect(p, q, kSelected, 0, 0, 2 * z);
        const int32_t dropped = droppedId();
        // Dropping an item on its own slot changes nothing.
        if (dropped > 0 && dropped != id && !request) postAction(slotForm(dropped, k + 1));
        if (id > 0 && ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !request)
            postAction(slotForm(id, 0));
        ImGui::PopID();
    }
    // Leaves the cursor below the slot labels, which end 14 units under the slots. draw() takes
    // the height of the depot view from here.
    ImGui::SetCursorScreenPos(ImVec2(x0, Ys + S + 20 * z));
}
