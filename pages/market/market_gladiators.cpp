// The gladiator market: one card per gladiator in four columns, with the common price and either
// the owned mark or the buy button.
#include "pages/market/market_page.h"

#include "app/app_context.h"
#include "pages/long_lists.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

using market_json::intAt;
using market_json::numberAt;
using market_json::stringAt;

namespace {

// Every gladiator costs this unless the snapshot names another price.
constexpr double kDefaultGladiatorPrice = 250000;
// Abilities longer than this are cut, to keep the card's line inside it.
constexpr size_t kAbilityLimit = 110;
constexpr size_t kAbilityCut = 107;

} // namespace

void MarketPage::drawGladiatorMarket(ImDrawList* dl, ImVec2 pos, float W) {
    const float z = uiZoom();
    const float x0 = pos.x, y0 = pos.y;
    const double price = std::trunc(numberAt(snapshot, "gladiator_price", kDefaultGladiatorPrice));
    const std::string priceLabel = formatNumber(price, 0) + trTextString(" Silber");
    const Json& gladiators = arrayAt(snapshot, "gladiators");
    if (gladiators.empty()) {
        pushUiFont(11, false);
        drawTextAt(dl, pos, 0xffc4dce8, trText("Keine Gladiatoren verfügbar."));
        popFont();
        ImGui::SetCursorScreenPos(ImVec2(x0, y0 + 28 * z));
        return;
    }
    const float Wc = (W - 18 * z) / 4, Hc = 280 * z;
    const bool affordable = app->session.silver + 0.001 >= price;
    const size_t rows = (gladiators.size() + 3) / 4;
    // Only the rows of cards in view are drawn.
    const RowSpan shown = rowsInView(y0, Hc + 8 * z, Hc, rows);
    for (size_t i = shown.first * 4; i < std::min(gladiators.size(), shown.last * 4); ++i) {
        const Json& g = gladiators[i];
        const float x = x0 + static_cast<float>(i % 4) * (Wc + 6 * z);
        const float y = rowTop(y0, Hc + 8 * z, i / 4), b = y + Hc;
        const bool owned = boolAt(g, "owned");
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + Wc, b), 0xff0e1624);
        dl->AddRect(ImVec2(x, y), ImVec2(x + Wc, b), owned ? 0xff8fd48f : 0xff28406a, 0, 0, 1);
        pushUiFont(12, true);
        drawTextCentered(dl, ImVec2(x, y), ImVec2(x + Wc, y + 22 * z), 0xffc0e0f0, trServerText(stringAt(g, "name")));
        popFont();
        const std::string image = assetAt(g, "image", "Gladiatorenmarkt");
        if (!image.empty())
            drawImageContain(dl, assetPath(image), ImVec2(x + 16 * z, y + 26 * z), ImVec2(x + Wc - 16 * z, y + 160 * z),
                             0.5f);
        pushUiFont(10, false);
        std::string ability = stringAt(g, "ability");
        // Cut on a character boundary, so the shortened text stays valid UTF-8.
        if (ability.size() > kAbilityLimit) ability = cutUtf8(ability, kAbilityCut) + "...";
        drawTextAt(dl, ImVec2(x + 8 * z, y + 168 * z), 0xff96b8c9, trServerText(ability));
        drawTextCentered(dl, ImVec2(x, y + 214 * z), ImVec2(x + Wc, y + 232 * z), 0xffa8c4d4, priceLabel);
        popFont();
        if (owned) {
            pushUiFont(11, true);
            drawTextCentered(dl, ImVec2(x, b - 36 * z), ImVec2(x + Wc, b), 0xff8fd48f, trText("IM BESITZ"));
            popFont();
        } else {
            const std::string id = "##g" + std::to_string(i);
            if (skinButton(id.c_str(), ImVec2(x + 16 * z, b - 36 * z), ImVec2(Wc - 32 * z, 26 * z), trText("KAUFEN"), 11,
                           !request && affordable, true, 0xff08121a, dl))
                postAction({{"action", "buy_gladiator"}, {"char_id", std::to_string(intAt(g, "id", 0))}});
        }
    }
    ImGui::SetCursorScreenPos(ImVec2(x0, rowTop(y0, Hc + 8 * z, rows)));
}
