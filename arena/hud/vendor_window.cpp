// The arena vendor: offers with BUY buttons and the last purchase's outcome, or the closed notice.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "app/asset_path.h"
#include "arena/world/model_names.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <algorithm>

// Shows the vendor panel and sends purchases. drawVendor picks one of two layouts by
// vendorAvailable: a closed notice, or a row per offer whose button calls vendorBuy. That clears
// the last outcome and posts the offer's id, and the reply goes to onVendorReply. vendorMessage
// and vendorState carry the outcome line at the bottom of the open layout.
void ArenaScreen::vendorBuy(const VendorOffer& offer) {
    // Removes the previous outcome at once, so it is not mistaken for the answer to this purchase.
    vendorMessage.clear();
    // The callback keeps its own copy of the offer id, because the reference points into a list
    // that may have changed by the time the reply arrives.
    postRequest("gameloop.php", Json{{"action", "arena_vendor_buy"}, {"offer", offer.offer}},
                [this, id = offer.offer](const Json& reply, const HttpResponse& response) { onVendorReply(id, reply, response); });
}

// Both layouts use the same window id and close by clearing vendorOpen; the rest of the panel is
// still drawn in that frame, so begin and end stay paired.
void ArenaScreen::drawVendor(ImDrawList*, ImVec2 D) {
    const float u = uiScale();
    if (!vendorAvailable) {
        const float W = std::min(D.x - 20 * u, 480 * u), H = std::min(D.y - 40 * u, 460 * u);
        // Centred, but never higher than 40 * u: at scale 1 a display 400 high gives H = 360, and
        // the centred top of 20 is moved down to 40.
        const ImVec2 min((D.x - W) / 2, std::max((D.y - H) / 2, 40 * u)), max(min.x + W, min.y + H);
        ImDrawList* dl = beginPanel("##vendor", min, max, true);
        const ImVec2 o = drawPanelFrame(dl, min, max, tr("arena.vendor"), 24 * u);
        if (hudButton("##vendorx", ImVec2(max.x - 96 * u, min.y + 8 * u), ImVec2(78 * u, 18 * u), tr("arena.cancel"), 3, true)) vendorOpen = false;
        pushCompactFont(8 * u, false);
        drawTextCentered(dl, ImVec2(o.x + 8 * u, o.y + 10 * u), ImVec2(max.x - 16 * u, o.y + 26 * u), rgbToCol32(0xC4B8A8), tr("arena.vendorClosed"));
        dl->AddLine(ImVec2(o.x + 8 * u, o.y + 28 * u), ImVec2(max.x - 16 * u, o.y + 28 * u), rgbToCol32(0x8B6914), 2.0f);
        // Half of the picture's 72 * u width is taken off the centre, and the second rule below is
        // placed from the same height.
        const float px = (min.x + max.x) / 2 - 36 * u, py = o.y + 36 * u;
        drawImageContain(dl, assetPath("assets/images/items/arena_vendor_closed.png"), ImVec2(px, py), ImVec2(px + 72 * u, py + 72 * u));
        const float line = py + 72 * u + 8 * u;
        dl->AddLine(ImVec2(o.x + 8 * u, line), ImVec2(max.x - 16 * u, line), rgbToCol32(0x8B6914), 2.0f);
        drawTextCentered(dl, ImVec2(o.x + 12 * u, line + 8 * u), ImVec2(max.x - 20 * u, line + 36 * u), rgbToCol32(0xDCC89B),
                         tr("arena.vendorClosedHint"));
        popFont();
        endPanel();
        return;
    }
    // A single offer with an extra gold or silver price makes every row taller, so that all rows
    // keep one height.
    bool coins = false;
    for (const VendorOffer& o : vendorOffers)
        if (o.coin > 0 && (o.coinCurrency == "gold" || o.coinCurrency == "silver")) coins = true;
    const float r = coins ? 48 * u : 34 * u;
    const float W = std::min(D.x - 20 * u, 460 * u);
    // An empty list still reserves one row for the notice. Five offers with coins at scale 1 give
    // 5 * 48 + 84 = 324.
    const float H = static_cast<float>(std::max<size_t>(1, vendorOffers.size())) * r + 60 * u + 24 * u;
    const ImVec2 min((D.x - W) / 2, std::max((D.y - H) / 2, 50 * u)), max(min.x + W, min.y + H);
    ImDrawList* dl = beginPanel("##vendor", min, max, true);
    const ImVec2 o = drawPanelFrame(dl, min, max, tr("arena.vendor"), 24 * u);
    if (hudButton("##vendorx", ImVec2(max.x - 34 * u, min.y + 10 * u), ImVec2(20 * u, 20 * u), "", 4, true)) vendorOpen = false;
    if (vendorOffers.empty()) {
        pushCompactFont(10 * u, false);
        // Tells an empty shop from one whose data has not come in yet.
        drawShadowText(dl, ImVec2(o.x + 10 * u, o.y + 16 * u), rgbToCol32(0xDCC89B), tr(hudLoaded ? "arena.noOffers" : "arena.loading"));
        popFont();
    }
    float y = o.y + 8 * u;
    for (size_t i = 0; i < vendorOffers.size(); ++i, y += r) {
        const VendorOffer& offer = vendorOffers[i];
        // The row box is 4 * u shorter than the step r, which leaves the gap between rows.
        const ImVec2 a(o.x + 6 * u, y), b(max.x - 14 * u, y + r - 4 * u);
        dl->AddRectFilled(a, b, rgbToCol32(0x140602, 0xA0));
        dl->AddRect(a, b, rgbToCol32(0x6A3A1A), 0.0f, 0, 1.0f);
        if (!offer.icon.empty()) {
            // The icon path comes with the offer and is passed through confineAssetPath first; an
            // empty result leaves the picture out while the text keeps its place.
            const std::string icon = confineAssetPath(offer.icon, "Händlersymbol", stripLeadingSlashes);
            if (!icon.empty()) drawImageContain(dl, assetPath(icon), ImVec2(a.x + 4 * u, y + 2 * u), ImVec2(a.x + 30 * u, b.y - 2 * u));
        }
        pushCompactFont(10 * u, true);
        drawShadowText(dl, ImVec2(a.x + 36 * u, y + 3 * u), rgbToCol32(0xF0E8D8), offer.qtyLabel.empty() ? offer.label : offer.label + "  " + offer.qtyLabel);
        popFont();
        pushCompactFont(9 * u, false);
        float px = a.x + 36 * u;
        if (offer.currency == "candy") {
            drawImageContain(dl, assetPath("assets/images/items/halloween_suessigkeit.png"), ImVec2(px, y + 15 * u), ImVec2(px + 12 * u, y + 27 * u));
            // Moves the price past the candy picture; other currencies start at the text column.
            px += 14 * u;
        }
        // Any currency other than gold or candy falls to the grey tone.
        const ImU32 priceColour = offer.currency == "gold" ? rgbToCol32(0xFFD700) : offer.currency == "candy" ? rgbToCol32(0xFFB347) : rgbToCol32(0xD0D0D0);
        drawShadowText(dl, ImVec2(px, y + 16 * u), priceColour, offer.priceLabel);
        // Has to match the test that sets coins above, since the line at y + 29 * u fits only into
        // the 48 * u rows.
        if (offer.coin > 0 && (offer.coinCurrency == "gold" || offer.coinCurrency == "silver")) {
            const bool gold = offer.coinCurrency == "gold";
            drawShadowText(dl, ImVec2(a.x + 36 * u, y + 29 * u), rgbToCol32(gold ? 0xFFD700 : 0xD8D8E0),
                           formatNumber(static_cast<double>(offer.coin), 0) + " " + tr(gold ? "hdr.gold" : "hdr.silver"));
        }
        popFont();
        // All buttons share one caption, so the row index is what tells them apart for ImGui.
        const std::string id = "##vbuy" + std::to_string(i);
        // The height follows the row, 22 or 36 at scale 1. The offer is a reference into
        // vendorOffers, so that list must not be changed while this loop runs.
        if (goldEdgeButton(id.c_str(), ImVec2(max.x - 90 * u, y + 4 * u), ImVec2(70 * u, r - 12 * u), tr("arena.buy"))) vendorBuy(offer);
    }
    if (!vendorMessage.empty()) {
        pushCompactFont(10 * u, true);
        // vendorState is the colour of the line, not a code to compare.
        drawShadowTextCentered(dl, ImVec2(min.x, max.y - 28 * u), ImVec2(max.x, max.y - 10 * u), vendorState, vendorMessage);
        popFont();
    }
    endPanel();
}
