// The bank's pack groups: a grid of pack cards of one kind with their buy buttons, and the
// withdrawal-waiver box without which no buy button works.
#include "pages/bank/bank_page.h"
#include "ui/row_view.h"

#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cfloat>

using bank_json::intAt;
using bank_json::numberAt;
using bank_json::stringAt;

// A pack's kind is its index here, and packBenefits and drawPackGroup switch on the same numbers,
// so the order must not change alone. Kinds 3 and 4 share an endpoint, which is why that string
// does not identify a group without the kind.
const PackKind packKinds[6] = {
    {"gold_packs", "Gold", "stripe_checkout.php"},
    {"silver_packs", "Silber", "stripe_silver_checkout.php"},
    {"premium", "Tage", "stripe_premium_checkout.php"},
    {"doppler", "Tage", "stripe_advantage_checkout.php"},
    {"sp", "Tage", "stripe_advantage_checkout.php"},
    {"mercenary", "Tage", "stripe_mercenary_checkout.php"},
};

// Measures in the font current at the call, so the caller must have pushed the font it draws with.
// The width is held at 1 or more because ImGui takes a wrap width of 0 as no wrapping.
float wrappedTextHeight(const std::string& text, float wrapWidth) {
    return ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, std::max(wrapWidth, 1.0f), text.data(),
                                           text.data() + text.size())
        .y;
}

// Draws with the same font and the same least width as wrappedTextHeight, so the returned height
// fits what was drawn and the caller can advance by it.
float drawTextBlock(ImDrawList* drawList, ImVec2 pos, float wrapWidth, ImU32 colour, const std::string& text) {
    drawList->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, colour, text.data(), text.data() + text.size(),
                      std::max(wrapWidth, 1.0f));
    return wrappedTextHeight(text, wrapWidth);
}

// The fixed lines are translated here, while a pack's own desc goes in as the server sent it. The
// result therefore depends on the language, and the cached layout has to be rebuilt when that
// changes.
std::vector<PackBenefit> packBenefits(int kind, const Json& pack) {
    std::vector<PackBenefit> out;
    const auto add = [&](const char* german, bool emphasized = false) { out.push_back({trTextString(german), emphasized}); };
    const std::string desc = stringAt(pack, "desc");
    switch (kind) {
    case 0:
    case 1:
        if (!desc.empty()) out.push_back({desc, false});
        else add("Zahlung: Sicher über Stripe (Kreditkarte und weitere Online-Zahlungsmethoden)");
        break;
    case 2:
        add("Goldener Namens-Glanz in der Arena");
        add("Schnelleres Verlassen der Arena (5 s mit Premium statt 10 s)");
        add("Arena-Wechsel über die Arena-Liste (15 s mit Premium statt 25 s)");
        add("Längere Skill-Dauer in der Arena (42 s statt 21 s)");
        add("10% Rabatt auf jede Reparatur von Waffen, Rüstungen sowie Tränker innerhalb der Arena");
        add("Profitiere von 25% Rabatt auf jeden Sofortkauf");
        add("Doppelte Siegpunkte (SP) pro besiegtem Arena-Gegner", true);
        // The name colour line starts at 30 days: a 29-day pack gets seven lines, a 30-day pack
        // eight.
        if (intAt(pack, "days") >= 30) add("Eigene Namensfarbe in der Arena (dieser Bereich unten)", true);
        break;
    case 3:
        add("Silber- und Gold-Funde in der Arena ×2");
        add("Profitiere von 25% Rabatt auf jeden Sofortkauf");
        break;
    case 4: add("Siegpunkte (SP) pro Arena-Gegner ×2"); break;
    case 5:
        if (!desc.empty()) out.push_back({desc, false});
        break;
    default: break;
    }
    return out;
}

// Works in three steps: measure cards and rows into the cache if it is stale, draw the rows in
// view, then draw the waiver box below the whole group. An empty or non-array list returns first,
// so it gets no waiver box and leaves layoutY where it was.
void BankPage::drawPackGroup(const Json& packs, const std::string& endpoint, const std::string& unit, int kind) {
    if (!packs.is_array() || packs.empty()) return;
    const float Z = uiZoom();
    ImDrawList* dl = layoutList;
    float& y = layoutY;
    const float x = layoutX, W = layoutW;
    // Three cards and two gaps fill the width: at zoom 1 a width of 616 gives cards of 200 with
    // 184 for text. From 856 on the cards stay at 280.
    const float CW = std::min((W - 16 * Z) / 3, 280 * Z), IW = CW - 16 * Z;
    const bool timePack = unit == trTextString("Tage");

    PackLayout& layout = packLayouts[endpoint + "#" + std::to_string(kind)];
    // The cards point into the snapshot, which applyBankReply replaces while raising replyCount,
    // so a new reply must rebuild them before a pointer is used. Width, zoom and language change
    // the wrapping and so the heights.
    if (layout.reply != replyCount || layout.packs != &packs || layout.count != packs.size() || layout.width != W ||
        layout.zoom != Z || layout.language != currentLanguage()) {
        layout = {replyCount, &packs, packs.size(), W, Z, currentLanguage(), {}, {}, {}, {}};
        pushUiFont(10, false);
        for (const Json& pack : packs) {
            // These sums must follow the steps of c in the drawing loop below. At zoom 1 a card
            // with neither image nor benefits is 8 + 52 + 42 = 102 high: its text ends at 60 and
            // its button starts at 68.
            PackCard card{&pack, packBenefits(kind, pack), 8 * Z};
            if (!stringAt(pack, "image").empty()) card.height += 48 * Z;
            card.height += 18 * Z + 16 * Z + 18 * Z;
            for (const PackBenefit& b : card.benefits) card.height += wrappedTextHeight("· " + b.text, IW) + 3 * Z;
            if (kind == 0 && intAt(pack, "bonus") >= 1) card.height += 22 * Z;
            if (boolAt(pack, "bought_month")) card.height += 16 * Z;
            card.height += 42 * Z;
            layout.cards.push_back(std::move(card));
        }
        popFont();
        layout.tops.push_back(0);
        for (size_t next = 0; next < layout.cards.size();) {
            // A row takes its first card unchecked, so the loop advances even when the width is
            // too small for one. Capped cards can stand more than three abreast: at zoom 1 a width
            // of 1160 holds four, which end at 1144.
            size_t end = next + 1;
            while (end < layout.cards.size() && x + float(end - next) * (CW + 8 * Z) + CW <= x + W) ++end;
            float RH = 0;
            for (size_t i = next; i < end; ++i) RH = std::max(RH, layout.cards[i].height);
            layout.rowStarts.push_back(next);
            layout.heights.push_back(RH);
            layout.tops.push_back(layout.tops.back() + RH + 8 * Z);
            next = end;
        }
        // The closing entry lets the last row find its end as the others do: seven cards, three to
        // a row, give 0, 3, 6, 7.
        layout.rowStarts.push_back(layout.cards.size());
    }
    const std::vector<PackCard>& cards = layout.cards;

    const std::string suffix = endpoint + "#" + std::to_string(kind);
    // Only rows in view are laid out: a long list must not overflow the frame's draw list.
    const float groupTop = y;
    const RowSpan shown = rowsInView(groupTop, layout.tops);
    for (size_t row = shown.first; row < shown.last; ++row) {
        const size_t next = layout.rowStarts[row], end = layout.rowStarts[row + 1];
        const float RH = layout.heights[row];
        // Taken from the cached tops and not added up row by row, so skipped rows still count.
        y = groupTop + layout.tops[row];
        for (size_t i = next; i < end; ++i) {
            const Json& pack = *cards[i].pack;
            const float L = x + float(i - next) * (CW + 8 * Z), Y = y;
            dl->AddRectFilled(ImVec2(L, Y), ImVec2(L + CW, Y + RH), 0xff142131);
            dl->AddRect(ImVec2(L, Y), ImVec2(L + CW, Y + RH), 0xff28406a);
            float c = Y + 8 * Z;
            const std::string image = assetAt(pack, "image", "Bankpaket");
            if (!image.empty()) {
                drawImageContain(dl, assetPath(image), ImVec2(L + 8 * Z, c), ImVec2(L + CW - 8 * Z, c + 44 * Z), 0.5f);
                c += 48 * Z;
            }
            const std::string amount = formatNumber(numberAt(pack, "amount"), 0) + " " + unit;
            const std::string title = stringAt(pack, "title");
            pushUiFont(11, true);
            drawTextAt(dl, ImVec2(L + 8 * Z, c), 0xffc0e0f0, title.empty() ? amount : trServerText(title));
            popFont();
            c += 18 * Z;
            pushUiFont(10, false);
            const std::string quantity =
                timePack ? std::to_string(intAt(pack, "days")) + trText(kind == 5 ? " Tage · unbegrenzte Nutzung" : " Tage") : amount;
            drawTextAt(dl, ImVec2(L + 8 * Z, c), 0xff90b0c8, quantity);
            c += 16 * Z;
            if (kind == 0 && intAt(pack, "bonus") >= 1) {
                const int total = intAt(pack, "total");
                // Without a total from the server the badge shows amount plus bonus, such as 500 +
                // 100 = 600. The sum is made in double because two large ints could overflow.
                const int N = total >= 1 ? total : saturateToInt(double(intAt(pack, "amount")) + intAt(pack, "bonus"));
                const std::string badge = happyHourPackBadge(currentLanguage(), happyPercent, N);
                const float bw = std::min(textWidth(badge) + 12 * Z, IW);
                dl->AddRectFilled(ImVec2(L + 8 * Z, c), ImVec2(L + 8 * Z + bw, c + 16 * Z), 0x2428b4ff);
                dl->AddRect(ImVec2(L + 8 * Z, c), ImVec2(L + 8 * Z + bw, c + 16 * Z), 0xff40c4ff);
                dl->PushClipRect(ImVec2(L + 8 * Z, c), ImVec2(L + 8 * Z + bw, c + 16 * Z), true);
                drawTextAt(dl, ImVec2(L + 12 * Z, c + 1 * Z), 0xffa8e7ff, badge);
                dl->PopClipRect();
                c += 20 * Z;
            }
            drawTextAt(dl, ImVec2(L + 8 * Z, c), 0xff00ccff, "\xE2\x82\xAC" + formatNumber(numberAt(pack, "eur"), 2));
            c += 18 * Z;
            for (const PackBenefit& b : cards[i].benefits)
                c += drawTextBlock(dl, ImVec2(L + 8 * Z, c), IW, b.emphasized ? 0xffc0e0f0 : 0xff90b0c8, "· " + b.text) + 3 * Z;
            // Leaves the card before the button is made, so the font pushed for its text must be
            // popped here too.
            if (boolAt(pack, "bought_month")) {
                drawTextAt(dl, ImVec2(L + 8 * Z, c), 0xff9999ff, trText("Diesen Monat bereits gekauft."));
                popFont();
                continue;
            }
            popFont();
            const int id = intAt(pack, "id");
            // A pack that does not say otherwise can be bought.
            const bool buyable = !pack.is_object() || !pack.contains("can_buy") || boolAt(pack, "can_buy");
            const std::string buttonId = "##buy" + std::to_string(id) + suffix;
            // Placed from the row's bottom, so buttons line up beside cards of unequal text.
            // buyPack checks busy and the id itself but sends the waiver field without looking at
            // consent, so that condition has to stay here.
            if (skinButton(buttonId.c_str(), ImVec2(L + 8 * Z, Y + RH - 34 * Z), ImVec2(CW - 16 * Z, 26 * Z), trText("JETZT KAUFEN"), 10,
                           !busy() && consent && buyable && id >= 1, true, 0xff08121a))
                buyPack(endpoint, id);
        }
    }
    // Moves past the whole group, including rows that were not drawn; the last top already holds
    // the gap below.
    y = groupTop + layout.tops.back();

    // The waiver box: shared by every group of the page.
    const ImVec2 a(x, y), b(x + 16 * Z, y + 16 * Z);
    if (consent) dl->AddRectFilled(a, b, 0xff6aa9c9);
    dl->AddRect(a, b, 0xff28406a);
    // The suffix gives each group's box its own ImGui ID, though they all switch the one consent
    // flag. finishOpening clears it once the browser has started.
    const std::string boxId = "##consent-" + suffix;
    if (hitArea(boxId.c_str(), a, ImVec2(16 * Z, 16 * Z))) consent = !consent;
    pushUiFont(9, false);
    const float h = drawTextBlock(dl, ImVec2(x + 22 * Z, y), W - 22 * Z, 0xff90b0c8,
                                  trText("Widerruf: Ausführung vor Fristende, das Widerrufsrecht erlischt mit der Gutschrift."));
    popFont();
    y += std::max(h, 16 * Z) + 10 * Z;
}
