// The auction house: round time, the toggle to the last round's winners, the auctions the player
// leads, one card per auction with its blind bid, and the dialog that puts a recipe up for auction.
#include "pages/market/market_page.h"

#include "pages/long_lists.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/modal.h"
#include "ui/translate.h"
#include "ui/widgets.h"
#include "pages/market/market_style.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

using market_json::intAt;
using market_json::numberAt;
using market_json::stringAt;
using market_style::kButtonLabel;

namespace {

// Stands in when the snapshot carries no recipe_min_gold. The hint text in the start dialog spells
// out the same figure as a literal, so a change here needs one there too.
constexpr int kDefaultRecipeMinGold = 1500000;

} // namespace

// Splits seconds by remainder: 3725 leaves 125 after the full hour, giving "1h 2m 5s". Callers
// pass zero or more; drawAuctionHouse skips the line for a negative count.
std::string auctionRoundText(int s) {
    return trTextString("Restzeit: ") + std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m " +
           std::to_string(s % 60) + "s";
}

// From two minutes up the seconds are dropped: 150 gives "2 min", 119 gives "1m 59s", 45 gives "0m
// 45s". Zero and below read as ended.
std::string auctionTimeText(int t) {
    if (t <= 0) return trTextString("Beendet");
    if (t >= 120) return std::to_string(t / 60) + trTextString(" min");
    return std::to_string(t / 60) + "m " + std::to_string(t % 60) + "s";
}

// The top row and the leads line go to dl in the page window, while the cards or the history go
// into a scrolling child with its own draw list. On return the cursor stands below the child, and
// draw() reads it there to work out the page height.
void MarketPage::drawAuctionHouse(ImDrawList* dl, ImVec2 pos, float W) {
    const float z = uiZoom();
    const float x0 = pos.x, y0 = pos.y;

    const int left = secondsLeft();
    if (left >= 0) {
        pushUiFont(11, true);
        drawTextAt(dl, pos, 0xffa0d9f0, auctionRoundText(left));
        popFont();
    }
    // The label names the view a click leads to, not the one on screen. The flag is flipped before
    // fetch(), so the request starts with the new view already set.
    if (skinButton("##hist", ImVec2(x0 + W - 150 * z, y0), ImVec2(150 * z, 24 * z),
                   trText(showHistory ? "AUKTIONEN" : "LETZTE GEWINNER"), 9, !request, true, kButtonLabel, dl)) {
        showHistory = !showHistory;
        fetch();
    }
    // Sits left of the history button: 306 units from the right edge is two buttons of 150 and a
    // gap of 6. It only raises the flag; the dialog itself is drawn at the end of this method.
    if (boolAt(snapshot, "recipes_enabled") &&
        skinButton("##start", ImVec2(x0 + W - 306 * z, y0), ImVec2(150 * z, 24 * z), trText("EIGENE AUKTION"), 9,
                   !request, true, kButtonLabel, dl))
        startAuctionOpen = true;

    float Y = y0 + 30 * z;
    const Json& leads = arrayAt(snapshot, "leads");
    if (!leads.empty()) {
        std::string line = trTextString("Du führst bei: ");
        // shownLeads holds indices into leads, so it must come from the same snapshot. draw()
        // ensures that by deriving the lists again when the identity of leads or recipes has
        // changed.
        for (const uint32_t i : lists.shownLeads) line += trServerText(leads[i].get<std::string>()) + "  ";
        pushUiFont(10, false);
        drawTextAt(dl, ImVec2(x0, Y), 0xffc0f0c8, line);
        popFont();
        // The child starts at Y and the final cursor position is computed from it, so both move
        // down when the leads line is present.
        Y += 16 * z;
    }

    ImGui::SetCursorScreenPos(ImVec2(x0, Y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("##auctions", ImVec2(W, 430 * z), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    // Taken after BeginChild so that the cards scroll and clip with the child. Drawing them on dl
    // would place them in the outer window.
    ImDrawList* cl = ImGui::GetWindowDrawList();
    if (!showHistory) {
        const Json& auctions = arrayAt(snapshot, "auctions");
        if (auctions.empty()) {
            pushUiFont(11, false);
            drawTextAt(cl, ImGui::GetCursorScreenPos(), 0xffc4dce8, trText("Keine Auktionen verfügbar."));
            popFont();
            ImGui::Dummy(ImVec2(1, 24 * z));
        }
        // Whole seconds since the countdown was started, shared by the cards of this frame. A
        // negative countdownSec means no countdown is running, and the times are then shown as the
        // snapshot gives them.
        const double elapsed = countdownSec >= 0 ? std::floor(now() - countdownAt) : 0.0;
        // Only the cards in view are laid out; each starts 90 units and the item spacing below the last.
        const ImVec2 start = ImGui::GetCursorScreenPos();
        // The available width already leaves out the scrollbar, so the bid controls placed from r
        // stay clear of it.
        const float r = start.x + ImGui::GetContentRegionAvail().x;
        const double step = itemStep(90 * z);
        const RowSpan shown = rowsInView(start.y, step, 86 * z, auctions.size());
        for (size_t i = shown.first; i < shown.last; ++i) {
            const Json& a = auctions[i];
            // The position comes from the index and not from a running sum, since the loop may
            // start in the middle of the list.
            const float x = start.x, y = rowTop(start.y, step, i);
            const ImVec2 p(x, y);
            // The widgets in a card use the same labels on each one; the index keeps their ImGui
            // ids apart.
            ImGui::PushID(static_cast<int>(i));
            const bool gold = boolAt(a, "gold");
            drawImage(cl, assetPath("assets/ostrel-reference/item-row.webp"), p, ImVec2(r, y + 86 * z));
            cl->AddRect(p, ImVec2(r, y + 86 * z), gold ? 0xff27a2c9 : 0xff18243a, 0, 0, 1);
            drawImage(cl, assetPath("assets/ostrel-reference/item-slot.webp"), ImVec2(x + 6 * z, y + 12 * z),
                      ImVec2(x + 52 * z, y + 64 * z));
            const std::string image = assetAt(a, "image", "Auktion");
            if (!image.empty())
                drawImageContain(cl, assetPath(image), ImVec2(x + 10 * z, y + 16 * z), ImVec2(x + 48 * z, y + 60 * z),
                                 0.5f);
            pushUiFont(12, true);
            drawTextAt(cl, ImVec2(x + 60 * z, y + 6 * z), 0xffc0e0f0, trServerText(stringAt(a, "name")));
            popFont();

            pushUiFont(10, false);
            // A player's auction takes precedence over the plain gold label. An auction that is
            // neither leaves the text empty, and the seller below is then written without a
            // separator.
            std::string kind = boolAt(a, "player") ? trTextString("Spieler-Auktion · Gold")
                               : gold              ? trTextString("Gold")
                                                   : std::string();
            const std::string seller = stringAt(a, "seller");
            if (!seller.empty()) kind += (kind.empty() ? "" : "  ·  ") + trTextString("Anbieter: ") + seller;
            if (!kind.empty()) drawTextAt(cl, ImVec2(x + 60 * z, y + 24 * z), 0xff0fc4f1, kind);

            int t = intAt(a, "seconds_left", 0);
            // Counts down locally between snapshots: 90 seconds with 12.7 elapsed shows 78,
            // because elapsed was floored to 12. The lower bound of 0 turns an auction that ran
            // out since the snapshot into an ended one.
            if (t > 0 && countdownSec >= 0) t = saturateToInt(std::max(0.0, t - elapsed));
            std::string bidder = stringAt(a, "bidder");
            // Just these two fixed phrases are translated. Another bidder is a name and is drawn
            // as it came.
            if (bidder == "Noch niemand" || bidder == "Du") bidder = trTextString(bidder.c_str());
            drawTextAt(cl, ImVec2(x + 60 * z, y + 40 * z), 0xffc4dce8,
                       trTextString("Menge: ") + std::to_string(intAt(a, "amount", 1)) +
                           trTextString("    Höchstbietender: ") + bidder + trTextString("    Ende in ") +
                           auctionTimeText(t));
            if (gold)
                drawTextAt(cl, ImVec2(x + 60 * z, y + 56 * z), 0xff0fc4f1,
                           trTextString("Start: ") + formatNumber(intAt(a, "start", 0), 0) + trTextString(" Gold"));
            popFont();

            // t is the counted-down value, so the bid field disappears when the local countdown
            // reaches zero, without waiting for a new snapshot. The player's own auctions get no
            // field.
            if (!boolAt(a, "own") && t > 0) {
                const int id = intAt(a, "id", 0);
                // The typed text is looked up by auction id, not by row, so it stays with its
                // auction when a new snapshot changes the order. The reference lets the input
                // field edit the stored string directly.
                std::string& text = bidText(id);
                ImGui::SetCursorScreenPos(ImVec2(r - 230 * z, y + 28 * z));
                ImGui::SetNextItemWidth(110 * z);
                ImGui::InputTextWithHint("##bid", trText("Dein Gebot"), &text);
                // Empty or unreadable text becomes 0, which fails the bid >= 1 condition of the
                // button, as a negative number does.
                const int bid = parseDecimal(text).value_or(0);
                if (skinButton("##do-bid", ImVec2(r - 110 * z, y + 26 * z), ImVec2(96 * z, 24 * z), trText("BIETEN"),
                               10, !request && bid >= 1, true, kButtonLabel, cl))
                    postAction({{"action", "bid"},
                                {"auction_id", std::to_string(id)},
                                {"bid_amount", std::to_string(bid)},
                                {"return_page", "auktionshaus"}});
            }
            ImGui::PopID();
        }
        // Rows out of view submit nothing, so the child's height has to be claimed here: the
        // cursor goes below the last card and an empty item makes ImGui count that position. The
        // check for an empty list also keeps size() - 1 from wrapping around.
        if (!auctions.empty()) {
            ImGui::SetCursorScreenPos(ImVec2(start.x, rowTop(start.y, step, auctions.size() - 1) + 86 * z + 4 * z));
            ImGui::Dummy(ImVec2(1, 0));
        }
    } else {
        pushUiFont(11, true);
        drawTextAt(cl, ImGui::GetCursorScreenPos(), 0xffc0e0f0, trText("Letzte Auktionsrunde"));
        popFont();
        ImGui::Dummy(ImVec2(1, 20 * z));
        pushUiFont(10, false);
        const Json& history = arrayAt(snapshot, "history");
        if (history.empty()) {
            drawTextAt(cl, ImGui::GetCursorScreenPos(), 0xff96b8c9, trText("Keine Daten zur letzten Runde."));
        }
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const double step = itemStep(16 * z);
        // The same windowing as for the cards, with one line of 16 units per entry.
        const RowSpan shown = rowsInView(start.y, step, 16 * z, history.size());
        for (size_t i = shown.first; i < shown.last; ++i) {
            const Json& h = history[i];
            // The text in "what" passes through the server text translation, while the time and
            // the name are drawn unchanged.
            drawTextAt(cl, ImVec2(start.x, rowTop(start.y, step, i)), 0xffc4dce8,
                       stringAt(h, "when") + "   " + stringAt(h, "who") + "   " + trServerText(stringAt(h, "what")));
        }
        if (!history.empty()) {
            // Reserves the height up to the end of the last line, so the scrollbar covers the
            // whole history and not just the lines drawn.
            ImGui::SetCursorScreenPos(ImVec2(start.x, rowTop(start.y, step, history.size() - 1)));
            ImGui::Dummy(ImVec2(1, 16 * z));
        }
        popFont();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();

    // Called after EndChild, so the popup is opened and begun in the page's id scope and not in
    // the child's.
    drawStartAuctionDialog();
    ImGui::SetCursorScreenPos(ImVec2(x0, Y + 430 * z));
}

// startAuctionOpen is the lasting state and the ImGui popup follows it: OpenPopup runs each frame
// while the flag is set. Each way of closing must therefore clear the flag, or the next frame
// would open the dialog again.
void MarketPage::drawStartAuctionDialog() {
    if (!startAuctionOpen) return;
    ImGui::OpenPopup("##start-auction");
    bool open = true;
    if (!beginModalPopup("##start-auction", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The popup can be gone already in the frame its close box was used. EndPopup must not be
        // called on this path, since the popup was not begun.
        if (!open) startAuctionOpen = false;
        return;
    }
    ImGui::TextUnformatted(trText("Rezept-Auktion starten"));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(trText("Startpreis mindestens 1.500.000 Gold. Beim Start wird 1 Schriftrolle entfernt."));
    ImGui::PopTextWrapPos();

    const Json& recipes = arrayAt(snapshot, "recipes");
    const int minGold = intAt(snapshot, "recipe_min_gold", kDefaultRecipeMinGold);
    if (recipes.empty()) {
        ImGui::TextUnformatted(trText("Kein Rezept zum Versteigern."));
    } else {
        // Offers the minimum as the starting value whenever the text is empty at this point, so it
        // is set on first opening without overwriting a typed price.
        if (startPriceText.empty()) startPriceText = std::to_string(minGold);
        const int last = static_cast<int>(recipes.size()) - 1;
        // A newer snapshot may hold fewer recipes than when the choice was made: an index of 4
        // with three recipes left is read as 2. An empty list never gets here, so last is at least
        // 0.
        const int chosen = std::clamp(selectedRecipe, 0, last);
        // Names are drawn whole and rows keyed by index: a "##" in a name hides nothing.
        const std::string preview = trServerText(stringAt(recipes[static_cast<size_t>(chosen)], "name"));
        if (beginTextCombo(trText("Rezept"), preview)) {
            // The first callback builds the text of a row, the second draws it and takes the
            // click. The width comes from widestRecipes, which is derived with the other lists, so
            // rows out of view need no measuring here.
            textComboRowsInView(
                last + 1, lists.widestRecipes,
                [&](int j) {
                    const Json& recipe = recipes[static_cast<size_t>(j)];
                    return trServerText(stringAt(recipe, "name")) + " (" + stringAt(recipe, "qty") + "x)";
                },
                [&](int j, const std::string& row) {
                    if (textComboRow(j, row, j == selectedRecipe)) selectedRecipe = j;
                });
            ImGui::EndCombo();
        }

        ImGui::InputText(trText("Startpreis (Gold)"), &startPriceText);
        // The button stays visible during a running request, but the click is then ignored and the
        // dialog stays open with its values.
        if (ImGui::Button(trText("Auktion starten")) && !request) {
            const int price = parseDecimal(startPriceText).value_or(minGold);
            // Clamped again rather than using chosen, because the combo above may have changed
            // selectedRecipe in this same frame.
            const Json& recipe = recipes[static_cast<size_t>(std::clamp(selectedRecipe, 0, last))];
            startAuctionOpen = false;
            ImGui::CloseCurrentPopup();
            postAction({{"action", "start_player_auction"},
                        {"player_auction_inv_id", std::to_string(intAt(recipe, "inv_id", 0))},
                        {"player_auction_start_price", std::to_string(price)},
                        {"return_page", "auktionshaus"}});
        }
    }
    // Stands outside the recipe branch, so the dialog can be closed this way with an empty recipe
    // list too.
    if (ImGui::Button(trText("Schließen"))) {
        startAuctionOpen = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open) startAuctionOpen = false;
}
