// The market page's frame: header with the two side tabs, merchant band, message bar, category
// strip, the view of the side or category, the merchant's offers, purchases and the confirmation
// dialog.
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

#include <algorithm>
#include <charconv>

using market_json::intAt;
using market_json::numberAt;
using market_json::stringAt;
using market_style::kTitle;
using market_style::kMuted;
using market_style::kButtonLabel;
using market_style::at;

// The keys are compared with category and the labels are translated when drawn. draw() gives
// "items" and "gladiatoren" views of their own and sends the other keys to the merchant. The strip
// divides the width by a literal 8, so another entry needs changes there as well.
const MarketCategory marketCategories[8] = {
    {"gold_waffen", "GOLDWAFFEN"},         {"gold_ruestung", "GOLDRÜSTUNGEN"},
    {"platin_waffen", "PLATINWAFFEN"},     {"platin_ruestung", "PLATINRÜSTUNGEN"},
    {"items", "ITEMS"},                    {"silber_waffen", "SILBERWAFFEN"},
    {"silber_ruestung", "SILBERRÜSTUNGEN"}, {"gladiatoren", "GLADIATOREN"},
};

namespace {

constexpr ImU32 kText = 0xffc4dce8;
// The gold and silver colours are used for the price of an offer and also for its stars.
constexpr ImU32 kGoldPrice = 0xff0fc4f1;
constexpr ImU32 kSilverPrice = 0xffa8c4d4;
constexpr ImU32 kOwned = 0xff8fd48f;

} // namespace

std::string priceText(const Json& entry) {
    const double price = numberAt(entry, "price", 0);
    // Without a price_base the base equals the price, so no rebate is shown. A price of 80 gold
    // with a base of 100 reads "80 Gold  statt 100"; the margin of 0.5 keeps a base of 80.4 from
    // showing up as a rebate.
    const double base = numberAt(entry, "price_base", price);
    std::string text = formatNumber(price, 0) + trTextString(boolAt(entry, "gold") ? " Gold" : " Silber");
    if (base > price + 0.5) text += trTextString("  statt ") + formatNumber(base, 0);
    return text;
}

// The first stars_lit of the stars are filled, the rest hollow: 5 with 3 lit gives three filled
// and two hollow ones. Without stars the result is empty and drawMerchant leaves the line out.
std::string starText(const Json& entry) {
    const int n = intAt(entry, "stars", 0);
    const int lit = intAt(entry, "stars_lit", 0);
    std::string text;
    // A hostile count cannot make the row unbounded: nobody draws more stars than fit a row.
    for (int i = 1; i <= std::min(n, 50); ++i) text += i <= lit ? "\xE2\x98\x85" : "\xE2\x98\x86";
    return text;
}

// The limit counts bytes, not characters, and the result may be shorter than it. Take the letter a
// followed by a two-byte character, cut at 2: byte 2 is a continuation byte, so the cut moves back
// to 1 and just the a remains. Reading text[end] is within bounds because longer texts alone get
// that far.
std::string cutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Step back over continuation bytes so no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Skips leading blanks, tabs and one plus sign, none of which from_chars accepts, so "  +25" gives
// 25. Empty text gives no value. Callers choose their own fallback: 0 for a bid, 1 for an amount,
// the minimum for a start price.
std::optional<int> parseDecimal(const std::string& text) {
    int value = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    if (b < e && *b == '+') ++b;
    // A number beyond 32 bits does not parse either: no amount the player did not type is sent.
    if (std::from_chars(b, e, value).ec != std::errc()) return std::nullopt;
    return value;
}

// Draws the tab and reports whether it was clicked; changing sides is left to the caller. The
// active tab differs by a brighter and thicker frame. The hit area has the same size as the
// picture.
bool MarketPage::drawTab(const char* id, ImVec2 pos, const char* icon, const char* label, bool active) {
    const float z = uiZoom();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max = at(pos, 76 * z, 64 * z);
    drawImage(dl, assetPath("assets/ostrel-reference/button-normal.webp"), pos, max);
    if (active) dl->AddRect(pos, max, 0xff90d0f0, 0, 0, 2 * z);
    else dl->AddRect(pos, max, 0xff30506a, 0, 0, 1);
    drawImageContain(dl, assetPath(icon), at(pos, 16 * z, 4 * z), at(pos, 76 * z - 16 * z, 42 * z), 0.5f);
    pushUiFont(9, true);
    drawTextCentered(dl, ImVec2(pos.x, pos.y + 44 * z), max, kButtonLabel, trText(label));
    popFont();
    return hitArea(id, pos, ImVec2(76 * z, 64 * z));
}

// Builds the page from top to bottom, with y as the running edge that each optional band moves
// down. The views report their end through the ImGui cursor, and the return value is the height
// used, measured from origin.
float MarketPage::draw(ImVec2 origin, float width) {
    // Runs before anything is drawn, so a reply that has arrived already shapes this frame.
    pollReplies();
    // A snapshot changed other than by a reply has its lists derived again.
    if (lists.leads != listIdentity(arrayAt(snapshot, "leads")) || lists.recipes != listIdentity(arrayAt(snapshot, "recipes")))
        lists = deriveMarketLists(snapshot);
    ImGui::PushID("marktplatz");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float z = uiZoom();
    const float R = origin.x + width;

    // Header with title, two texts and the side tabs.
    dl->AddRectFilled(origin, ImVec2(R, origin.y + 78 * z), 0xff142131);
    dl->AddRect(origin, ImVec2(R, origin.y + 78 * z), 0xff28406a, 0, 0, 1);
    const ImVec2 band0 = at(origin, 8 * z, 8 * z), band1(R - 180 * z, origin.y + 30 * z);
    fillGradientV(dl, band0, band1, 0xff203a7a, 0xff10204a);
    drawImage(dl, assetPath("assets/ostrel-reference/panel-header.webp"), band0, band1);
    pushUiFont(12, true);
    // The band is 22 units high, from 8 to 30, and the title is centred in it by the current font
    // size.
    drawTextAt(dl, ImVec2(origin.x + 14 * z, band0.y + (22 * z - fontSize()) / 2), kTitle,
               trText(showAuction ? "DAS AUKTIONSHAUS" : "WILLKOMMEN AUF DEM MARKTPLATZ"));
    popFont();

    // Two tabs of 76 units, a gap of 4 and a margin of 8 put the first tab 164 units left of the
    // right edge.
    const float tabX = R - 8 * z - 2 * 76 * z - 4 * z, tabY = origin.y + 7 * z;
    pushUiFont(10, false);
    {
        const ImVec2 p = at(origin, 10 * z, 32 * z);
        // The text ends before the tabs but keeps at least 40 units of width on a narrow page. The
        // limit stays 4 units above the header's lower edge.
        const float wrap = std::max(tabX - origin.x - 20 * z, 40 * z), limit = origin.y + 74 * z;
        const float h = drawWrappedText(
            dl, p, wrap, limit, kText,
            trText(showAuction ? "Biete auf seltene Gegenstände. Du siehst nur, wer zuletzt führt – keine Beträge."
                               : "Hier beim Händler erhältst Du Legierungen, Waffen und Rüstungen zum Festpreis."));
        // The second text starts at the height the first one took. Both share one limit, so a long
        // first text leaves less room for the second.
        if (showAuction)
            drawWrappedText(dl, ImVec2(p.x, p.y + h), wrap, limit, 0xff70b0ff,
                            trText("ACHTUNG: Gebotenes Silber oder Gold wird sofort abgezogen und nicht erstattet!"));
        else
            drawWrappedText(dl, ImVec2(p.x, p.y + h), wrap, limit, kText,
                            trText("Beim Feilschen kannst Du erlesene Utensilien für Deinen Gladiator ersteigern."));
    }
    popFont();

    for (int side = 0; side < 2; ++side) {
        const bool auctionTab = side == 1;
        const bool clicked = drawTab(auctionTab ? "##m-feilschen" : "##m-haendler",
                                     ImVec2(tabX + side * (76 * z + 4 * z), tabY),
                                     auctionTab ? "assets/images/items/auktion.webp" : "assets/images/items/gold.webp",
                                     auctionTab ? "FEILSCHEN" : "HÄNDLER", showAuction == auctionTab);
        // A click on the tab already shown, or during a running request, changes nothing and
        // fetches nothing.
        if (clicked && !request && showAuction != auctionTab) {
            showAuction = auctionTab;
            // Changing sides also leaves the last winners, so the auction tab opens with the
            // running auctions.
            showHistory = false;
            fetch();
        }
    }

    float y = origin.y + 78 * z + 4 * z;
    if (!showAuction) {
        fillGradientV(dl, ImVec2(origin.x, y), ImVec2(R, y + 20 * z), 0xff10205a, 0xff08123a);
        dl->AddRect(ImVec2(origin.x, y), ImVec2(R, y + 20 * z), 0xff08102a, 0, 0, 1);
        pushUiFont(10, true);
        drawTextCentered(dl, ImVec2(origin.x, y), ImVec2(R, y + 20 * z), 0xffa0d9f0,
                         trText("DER HÄNDLER HAT DERZEIT FOLGENDE AUSWAHL:"));
        popFont();
        y += 24 * z;
    }

    // Message bar: the error before the notice before the server's "doppler" line.
    const std::string doppler = stringAt(snapshot, "doppler");
    if (!error.empty() || !notice.empty() || !doppler.empty()) {
        const std::string& text = !error.empty() ? error : !notice.empty() ? notice : doppler;
        // An error is always shown in the error colours; for a notice noticeIsError decides.
        const bool isError = !error.empty() || noticeIsError;
        pushUiFont(11, true);
        const float s = fontSize();
        dl->AddRectFilled(ImVec2(origin.x, y), ImVec2(R, y + s + 8 * z), isError ? 0xff10184a : 0xff283a1e);
        drawTextAt(dl, ImVec2(origin.x + 8 * z, y + 4 * z), isError ? 0xffb0c0ff : 0xffc0f0c8, trServerText(text));
        popFont();
        // y moves on just when a bar was drawn, so the page closes up without one.
        y += s + 8 * z + 4 * z;
    }

    if (!showAuction) {
        const ImVec2 s0(origin.x, y), s1(R, y + 26 * z);
        drawImageCover(dl, assetPath("assets/ostrel-reference/navigation-bg.webp"), s0, s1, 0.5f, 0.5f);
        dl->AddRect(s0, s1, 0xff18283a, 0, 0, 1);
        pushUiFont(9, true);
        const float cell = width / 8;
        for (int i = 0; i < 8; ++i) {
            const ImVec2 c0(origin.x + i * cell, y), c1(origin.x + (i + 1) * cell, y + 26 * z);
            if (category == marketCategories[i].key) dl->AddRectFilled(c0, c1, 0x46122846);
            if (i < 7) dl->AddLine(ImVec2(c1.x, c0.y), c1, 0xff20304a, 1);
            drawTextCentered(dl, c0, c1, kButtonLabel, trText(marketCategories[i].label));
            ImGui::PushID(i);
            const bool clicked = hitArea("##mcat", c0, ImVec2(cell, 26 * z));
            ImGui::PopID();
            // Guarded like the side tabs: no change during a request and no new fetch for the
            // category already chosen.
            if (clicked && !request && category != marketCategories[i].key) {
                category = marketCategories[i].key;
                // The selection is an index into the depot list of the old category, so it is
                // dropped before the fetch.
                selectedDepotSlot = -1;
                showAuction = false;
                fetch();
            }
        }
        popFont();
        y += 26 * z + 6 * z;
    }

    float bottom;
    const ImVec2 content(origin.x, y);
    // With an error but nothing loaded the view is drawn on whatever the snapshot holds, so the
    // page does not stay on the loading line after a failed first request.
    if (loaded || !error.empty()) {
        if (showAuction) drawAuctionHouse(dl, content, width);
        else if (category == "items") drawDepot(dl, content, width);
        else if (category == "gladiatoren") drawGladiatorMarket(dl, content, width);
        else drawMerchant(dl, content, width);
        // Each view must leave the cursor at its lower end. A new view that ends elsewhere would
        // make the page height wrong.
        bottom = ImGui::GetCursorScreenPos().y;
    } else {
        pushUiFont(12, false);
        drawTextAt(dl, ImVec2(origin.x + 8 * z, y), kText, trText("Marktplatz wird geladen …"));
        popFont();
        bottom = y + 28 * z;
    }

    // Drawn after the view, so a dialog requested by a click in this frame opens in this frame. It
    // is shared by the purchases and by the depot's dispose button.
    drawConfirmDialog();
    ImGui::PopID();
    return bottom - origin.y + 8 * z;
}

// The caller's draw list is not used: the offers scroll in a child and are drawn on its own list.
// Each offer has its text on the left and its stats, price and buttons on the right; clicks go to
// buyItem or switch to the auction side.
void MarketPage::drawMerchant(ImDrawList*, ImVec2 pos, float width) {
    const float z = uiZoom();
    const Json& items = arrayAt(snapshot, "items");
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("##markt-shop", ImVec2(width, 460 * z), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (items.empty()) {
        pushUiFont(11, false);
        drawTextAt(dl, ImGui::GetCursorScreenPos(), kText, trText("Keine Items in dieser Kategorie."));
        popFont();
        ImGui::Dummy(ImVec2(1, 24 * z));
    }
    // Only the offers in view are laid out; each starts 81 units and the item spacing below the last.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const double step = itemStep(81 * z);
    // The row height passed here is 78 units while the step starts from 81, so the gap between two
    // offers is not counted as part of a row.
    const RowSpan shown = rowsInView(start.y, step, 78 * z, items.size());
    for (size_t i = shown.first; i < shown.last; ++i) {
        const Json& offer = items[i];
        const float x = start.x, y = rowTop(start.y, step, i);
        const ImVec2 p(x, y);
        const float bottom = y + 78 * z;
        // Keeps "##buy" and "##haggle" apart between offers, as these labels repeat in each row.
        ImGui::PushID(static_cast<int>(i));
        const bool gold = boolAt(offer, "gold");

        drawImage(dl, assetPath("assets/ostrel-reference/item-row.webp"), p, ImVec2(right, bottom));
        dl->AddRect(p, ImVec2(right, bottom), 0xff18243a, 0, 0, 1);
        const ImVec2 slot(x + 6 * z, y + 8 * z);
        drawImage(dl, assetPath("assets/ostrel-reference/item-slot.webp"), slot, at(slot, 40 * z, 48 * z));
        const std::string image = assetAt(offer, "image", "Marktangebot");
        if (!image.empty())
            drawImageContain(dl, assetPath(image), at(slot, 4 * z, 4 * z), at(slot, 36 * z, 44 * z), 0.5f);

        // Names and descriptions are cut 150 units before the right edge, so a long one cannot run
        // under the stats and the price.
        dl->PushClipRect(ImVec2(x + 52 * z, y + 2 * z), ImVec2(right - 150 * z, bottom - 2 * z), true);
        pushUiFont(12, true);
        drawTextAt(dl, ImVec2(x + 54 * z, y + 6 * z), kTitle, trServerText(stringAt(offer, "name")));
        popFont();
        const std::string stars = starText(offer);
        if (!stars.empty()) {
            pushUiFont(11, false);
            drawTextAt(dl, ImVec2(x + 54 * z, y + 22 * z), gold ? kGoldPrice : kSilverPrice, stars);
            popFont();
        }
        pushUiFont(10, false);
        drawWrappedText(dl, ImVec2(x + 54 * z, y + 40 * z), std::max(right - 150 * z - x - 58 * z, 40 * z),
                        bottom - 4 * z, kMuted, trServerText(stringAt(offer, "desc")));
        popFont();
        dl->PopClipRect();

        pushUiFont(10, false);
        // t moves down one line for each stat drawn and the price follows the last one. An offer
        // with a strength value alone has its price on the second line, one without stats on the
        // first.
        float t = y + 4 * z;
        const struct {
            const char* label;
            const char* key;
        } stats[] = {{"Stärke:", "strength"}, {"Reichweite:", "range"}, {"Schutz:", "defense"}};
        for (const auto& stat : stats) {
            const int value = intAt(offer, stat.key, 0);
            if (value <= 0) continue;
            drawTextRight(dl, ImVec2(right - 8 * z, t), kText, trTextString(stat.label) + " " + std::to_string(value));
            t += fontSize();
        }
        drawTextRight(dl, ImVec2(right - 8 * z, t), gold ? kGoldPrice : kSilverPrice,
                      trTextString("Preis: ") + priceText(offer));
        popFont();

        const bool owned = boolAt(offer, "owned"), again = boolAt(offer, "buy_again");
        const std::string confirm = stringAt(offer, "confirm");
        // Owned offers that cannot be bought again show just the owned label. An owned one with
        // buy_again gets the button under its other label, and offers not owned get the normal
        // one.
        if (!owned || again) {
            // A "gate" offer keeps its button although can_buy is not set, because the click then
            // opens the dialog with the reason. Without either of the two no button appears.
            if (boolAt(offer, "can_buy") || confirm == "gate") {
                const float bw = (again ? 110 : 118) * z;
                const ImVec2 bp(right - 8 * z - bw, bottom - 28 * z);
                if (skinButton("##buy", bp, ImVec2(bw, 22 * z), trText(again ? "ERNEUT KAUFEN" : "JETZT ERWERBEN"), 9,
                               !request, true, kButtonLabel, dl))
                    buyItem(intAt(offer, "id", 0), 1, confirm, stringAt(offer, "confirm_title"),
                            stringAt(offer, "confirm_text"));
                // Offered for a first purchase only. It does not bid on the item but changes to
                // the auction side and fetches that.
                if (!again && skinButton("##haggle", ImVec2(bp.x - 168 * z - 4 * z, bp.y), ImVec2(168 * z, 22 * z),
                                         trText("FEILSCHEN"), 9, !request, true, kButtonLabel, dl)) {
                    showAuction = true;
                    fetch();
                }
            }
        } else {
            pushUiFont(10, true);
            drawTextRight(dl, ImVec2(right - 8 * z, y + 60 * z), kOwned, trText("IM BESITZ"));
            popFont();
        }

        ImGui::PopID();
    }
    if (!items.empty()) {
        // Claims the height of the whole list for the scrollbar, since offers out of view submit
        // nothing. The empty check above keeps size() - 1 from wrapping.
        ImGui::SetCursorScreenPos(ImVec2(start.x, rowTop(start.y, step, items.size() - 1) + 81 * z));
        ImGui::Dummy(ImVec2(1, 0));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// The confirm value decides between three ways: "gate" opens a dialog that just informs,
// "repurchase" and "gold_drop" store the form until the player agrees, and anything else, such as
// the empty text from the depot, is posted at once. Title and text matter only for the dialogs.
void MarketPage::buyItem(int itemId, int amount, const std::string& confirm, const std::string& title,
                         const std::string& text) {
    FormFields form = {{"action", "buy"},
                       {"item_id", std::to_string(itemId)},
                       {"amount", std::to_string(amount < 2 ? 1 : amount)}};
    if (confirm == "gate") {
        confirmOpen = true;
        confirmInfoOnly = true;
        confirmTitle = title.empty() ? trTextString("Nicht kaufbar") : title;
        confirmText = text;
        // An informing dialog has no confirm button, and clearing the form also removes one left
        // from an earlier dialog.
        confirmForm.clear();
        return;
    }
    if (confirm == "repurchase" || confirm == "gold_drop") {
        confirmOpen = true;
        confirmInfoOnly = false;
        confirmTitle = title;
        confirmText = text;
        // The field is remembered by name and added to the form when the player confirms, so the
        // stored form does not yet claim consent.
        confirmField = confirm == "gold_drop" ? "confirm_gold_drop" : "confirm_repurchase";
        confirmForm = std::move(form);
        return;
    }
    postAction(form);
}

// Shows what buyItem or the dispose button stored. confirmOpen is the lasting state and opens the
// popup each frame, so both buttons clear it before closing; otherwise the dialog would return in
// the next frame.
void MarketPage::drawConfirmDialog() {
    if (!confirmOpen) return;
    ImGui::OpenPopup("##markt-confirm");
    // Passes no open flag and hides the title bar, so there is no close box to handle: the dialog
    // ends through its own buttons.
    if (!beginModalPopup("##markt-confirm", nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar))
        return;
    pushUiFont(13, true);
    ImGui::TextUnformatted(trServerText(confirmTitle.empty() ? trTextString("Marktplatz") : confirmTitle).c_str());
    popFont();
    ImGui::Separator();
    ImGui::PushTextWrapPos(0.0f); // to the window's right edge
    ImGui::TextUnformatted(trServerText(confirmText).c_str());
    ImGui::PopTextWrapPos();
    if (!confirmInfoOnly) {
        // During a running request the click is ignored and the dialog stays, with the stored form
        // still unchanged.
        if (ImGui::Button(trText("Bestätigen")) && !request) {
            // Adds the consent field with the value "1" to the stored form. Disposal goes without
            // it. As the dialog closes in the same step, the field is added once per form.
            if (!confirmField.empty() && confirmField != "delete") confirmForm.emplace_back(confirmField, "1");
            confirmOpen = false;
            ImGui::CloseCurrentPopup();
            postAction(confirmForm);
        }
        ImGui::SameLine();
    }
    // The informing dialog has just this button, labelled to close. In the other case it cancels,
    // and the stored form is not sent.
    if (ImGui::Button(trText(confirmInfoOnly ? "Schließen" : "Abbrechen"))) {
        confirmOpen = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
