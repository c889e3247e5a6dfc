// The bank's "BANKING" tab: information, gold exchange and gift code, the pack category cards, the
// opened category's section with its pack groups, and the name-colour panel of the premium section.
#include "pages/bank/bank_page.h"

#include "app/app_context.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

using bank_json::intAt;

namespace {

// Texts are kept in German and translated when drawn. The key is what selectedCategory holds, so
// it has to match the comparisons in drawCategoryCards and drawCategorySection.
struct Category {
    const char* key;
    const char* title;
    const char* image;
    std::vector<const char*> lines;
};

// Built at the first call and kept until the program ends. drawCategoryCards holds pointers to the
// elements, which stay valid because the list is constant.
const std::vector<Category>& categories() {
    static const std::vector<Category> list = {
        {"gold",
         "GOLDTALER UND SILBERTALER",
         "assets/images/p1.png",
         {"Einfach und schnell an Goldtaler kommen", "Kein Stress mehr mit Staub oder Reparatur",
          "Tausche Goldtaler gegen Silbertaler"}},
        {"premium",
         "PREMIUM-MITGLIEDSCHAFT",
         "assets/images/p2.png",
         {"Logout schon nach 5 Sek.",
          "10% Rabatt auf jede Reparatur von Waffen, Rüstungen sowie Tränker innerhalb der Arena",
          "Profitiere von 25% Rabatt auf jeden Sofortkauf", "Erstelle Dir Deine eigene Arena",
          "Arena-Wechsel über die Arena-Liste: 15 Sek. statt 25 Sek."}},
        {"doppler",
         "VORTEILSPAKETE",
         "assets/images/p3.png",
         {"Mehre Deinen Reichtum", "Profitiere von 25% Rabatt auf jeden Sofortkauf",
          "Vermehre Deine Schätze mit dem Doppler-Vorteilspaket", "Siegpunkte (SP) pro Arena-Gegner ×2"}},
        {"mercenary", "SÖLDNER-PAKETE", "assets/images/p1.png", {"Söldner für feste Tage unbegrenzt", "Pro Paket nur 1× pro Monat"}},
    };
    return list;
}

// The leading decimal number of a text ("2.5 Gold" reads 2.5); 0 when there is none or it is out of range.
double leadingNumber(const std::string& text) {
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && (*b == ' ' || *b == '\t')) ++b;
    // std::from_chars accepts a minus sign but no plus, so one plus is skipped by hand. It also
    // ignores the locale: the decimal separator is a point, and "2,5" reads as 2.
    if (b < e && *b == '+') ++b;
    double value = 0;
    const auto r = std::from_chars(b, e, value, std::chars_format::general);
    // The general format also accepts "inf" and "nan", which the finite check turns into 0. A
    // number too large for a double, such as "1e999", arrives as an error and gives 0 too.
    return r.ec == std::errc() && std::isfinite(value) ? value : 0;
}

} // namespace

// White is written first, so each early return leaves a usable colour. "#ff8000" gives 1, 128/255
// (about 0.502) and 0. The fixed offsets 1 to 7 rely on isHexColor having vouched for the length.
void hexColorToRgb(const std::string& text, float out[3]) {
    out[0] = out[1] = out[2] = 1;
    if (!isHexColor(text)) return;
    unsigned value = 0;
    const auto r = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    if (r.ec != std::errc()) return;
    out[0] = float(value >> 16 & 0xff) / 255.0f;
    out[1] = float(value >> 8 & 0xff) / 255.0f;
    out[2] = float(value & 0xff) / 255.0f;
}

// Turns a 0 to 1 channel into a byte, the reverse of the division in hexColorToRgb. 0.5 becomes
// 127.5 and rounds to 128, while 1.2 becomes 306 and is clamped to 255. NaN is caught separately
// because std::clamp would let it through and converting it to int is undefined.
int colorByte(float c) {
    const double v = std::round(double(c) * 255.0); // std::round rounds halves away from zero
    return std::isnan(v) ? 0 : int(std::clamp(v, 0.0, 255.0));
}

// Used for the silver preview and for enabling the exchange button. The request itself carries the
// text as typed, not this number.
double exchangeAmount(const std::string& text) { return leadingNumber(text); }

// Draws from top to bottom. y is a reference to layoutY, so each part moves the start of the next
// one, and draw() must have set the layout fields before this runs.
void BankPage::drawBankingView() {
    const float Z = uiZoom();
    ImDrawList* dl = layoutList;
    float& y = layoutY;
    const float x = layoutX, W = layoutW;

    // Panel row: information, exchange and, when offered, the gift code.
    const bool gift = boolAt(snapshot, "gift");
    const int n = gift ? 3 : 2;
    // Equal columns with a gap of 8 between them: at zoom 1 and a width of 616, three panels are
    // 200 wide and two are 304.
    const float M = (W - float(n - 1) * 8 * Z) / float(n);
    // Captures y by reference, so every panel of the row must be drawn before y is moved on below.
    auto panel = [&](float left) {
        dl->AddRectFilled(ImVec2(left, y), ImVec2(left + M, y + 118 * Z), 0xff142131);
        dl->AddRect(ImVec2(left, y), ImVec2(left + M, y + 118 * Z), 0xff28406a);
    };
    panel(x);
    pushUiFont(11, false);
    drawTextAt(dl, ImVec2(x + 8 * Z, y + 8 * Z), 0xffc4dce8, trText("Die verbesserten Kontostände als auch die"));
    drawTextAt(dl, ImVec2(x + 8 * Z, y + 24 * Z), 0xffc4dce8, trText("Premium-Mitgliedschaft sind über mehrere"));
    drawTextAt(dl, ImVec2(x + 8 * Z, y + 40 * Z), 0xffc4dce8, trText("Zahlungsmethoden verfügbar."));
    popFont();

    const float E = x + M + 8 * Z;
    panel(E);
    pushUiFont(11, true);
    drawTextAt(dl, ImVec2(E + 8 * Z, y + 6 * Z), 0xffa0d9f0, trText("GOLD TAUSCHEN"));
    popFont();
    // A rate below 2 counts as 1, so the label and the preview never show a zero or negative rate.
    const int rate = intAt(snapshot, "exchange_rate") >= 2 ? intAt(snapshot, "exchange_rate") : 1;
    pushUiFont(10, false);
    drawTextAt(dl, ImVec2(E + 8 * Z, y + 24 * Z), 0xff90b0c8, trTextString("Tausche Gold in Silber 1:") + std::to_string(rate));
    popFont();
    pushUiFont(11, false);
    ImGui::SetCursorScreenPos(ImVec2(E + 8 * Z, y + 46 * Z));
    ImGui::SetNextItemWidth(70 * Z);
    ImGui::InputText("##gold-amt", &goldAmountText);
    popFont();
    const double amount = exchangeAmount(goldAmountText);
    pushUiFont(11, true);
    // With a rate of 10 and "2.5" typed, the preview value is 25. Colours here are packed alpha,
    // blue, green, red, ImGui's default order, so 0xff00ccff is a golden yellow and not cyan.
    drawTextAt(dl, ImVec2(E + 86 * Z, y + 48 * Z), 0xff00ccff, "= " + formatNumber(rate * amount, 0) + trText(" Silber"));
    popFont();
    // The flag is tested first, so with exchange switched off the button isn't drawn at all,
    // though the field and the preview stay. With it on, the button is disabled while busy() or
    // when the amount is zero or negative, which includes text without a number.
    if (boolAt(snapshot, "exchange_enabled") &&
        skinButton("##exchange", ImVec2(E + 8 * Z, y + 78 * Z), ImVec2(70 * Z, 26 * Z), trText("OK"), 11, !busy() && amount > 0, true,
                   0xff08121a))
        request({{"exchange_gold_silver", "1"}, {"gold_amount", goldAmountText}});

    // The third column exists under the same flag that set n to 3 above. Without that, this panel
    // would run past the right edge.
    if (gift) {
        const float F = E + M + 8 * Z;
        panel(F);
        pushUiFont(11, true);
        drawTextAt(dl, ImVec2(F + 8 * Z, y + 6 * Z), 0xffa0d9f0, trText("GUTSCHEIN"));
        popFont();
        pushUiFont(11, false);
        ImGui::SetCursorScreenPos(ImVec2(F + 8 * Z, y + 32 * Z));
        ImGui::SetNextItemWidth(M - 16 * Z);
        ImGui::InputText("##gift", &giftCode);
        popFont();
        // An empty code can't be sent, and any other text goes out unchanged.
        if (skinButton("##redeem", ImVec2(F + 8 * Z, y + 78 * Z), ImVec2(110 * Z, 26 * Z), trText("EINLÖSEN"), 10,
                       !busy() && !giftCode.empty(), true, 0xff08121a))
            request({{"redeem_gift_code", "1"}, {"gift_code", giftCode}});
    }
    // Panel height plus the gap. The 118 has to agree with the height used in the panel lambda.
    y += 118 * Z + 8 * Z;

    drawCategoryCards();
    drawCategorySection();
}

// Works in two passes: the first measures the texts of all shown cards, the second draws them at
// one common height so that their buttons line up.
void BankPage::drawCategoryCards() {
    const float Z = uiZoom();
    ImDrawList* dl = layoutList;
    float& y = layoutY;
    const float x = layoutX, W = layoutW;

    // Filtering comes before the width is worked out, so hidden categories leave no hole in the
    // row.
    std::vector<const Category*> shown;
    for (const Category& c : categories()) {
        const std::string key = c.key;
        // Gold and silver share one card, which disappears only when both are switched off.
        // Premium and doppler have no condition here.
        if (key == "gold" && !boolAt(snapshot, "gold_enabled") && !boolAt(snapshot, "silver_enabled")) continue;
        if (key == "mercenary" && !boolAt(snapshot, "mercenary_enabled")) continue;
        shown.push_back(&c);
    }
    const size_t n = shown.size();
    const float P = n > 1 ? (W - float(n - 1) * 8 * Z) / float(n) : W;
    // The font and the width P - 16 must equal those used for drawing the lines below, or the
    // measured height would not fit the drawn text.
    pushUiFont(9, false);
    float T = 0;
    for (const Category* c : shown) {
        float sum = 0;
        // The leading dot belongs to the measured string because it can change where a line wraps.
        // Each line adds a gap of 3, as in the drawing loop.
        for (const char* line : c->lines) sum += wrappedTextHeight(std::string("· ") + trText(line), P - 16 * Z) + 3 * Z;
        T = std::max(T, sum);
    }
    popFont();
    // Text starts at 114 and the button at H - 32. At zoom 1 with T = 60, H is 216, the text ends
    // at 174 and the button starts at 184. During happy hour every card grows by 18, although just
    // the gold card has the extra line, so the row stays even.
    const float H = 156 * Z + T + (happyActive ? 18 * Z : 0);

    for (size_t i = 0; i < n; ++i) {
        const Category& cat = *shown[i];
        const float c = x + float(i) * (P + 8 * Z);
        const bool selected = selectedCategory == cat.key;
        dl->AddRectFilled(ImVec2(c, y), ImVec2(c + P, y + H), 0xff142131);
        dl->AddRect(ImVec2(c, y), ImVec2(c + P, y + H), 0xff28406a);
        // Drawn over the normal frame, so selecting a card doesn't shift its contents.
        if (selected) dl->AddRect(ImVec2(c, y), ImVec2(c + P, y + H), 0xff90d0f0, 0, 0, 2 * Z);
        pushUiFont(10, true);
        drawTextCentered(dl, ImVec2(c + 4 * Z, y + 6 * Z), ImVec2(c + P - 4 * Z, y + 36 * Z), 0xffa0d9f0, trText(cat.title));
        popFont();
        const bool happyGold = happyActive && std::string(cat.key) == "gold";
        drawImageContain(dl, assetPath(happyGold ? "assets/images/happy_hour.png" : cat.image), ImVec2(c + 16 * Z, y + 38 * Z),
                         ImVec2(c + P - 16 * Z, y + 110 * Z), 0.5f);
        if (happyGold) {
            pushUiFont(9, true);
            // Measured while the badge font is pushed. The badge is w + 12 wide and starts w + 22
            // before the card's right edge, so it ends 10 inside that edge whatever the text
            // width.
            const float w = textWidth("HAPPY HOUR");
            const ImVec2 b0(c + P - w - 22 * Z, y + 42 * Z);
            dl->AddRectFilled(b0, ImVec2(b0.x + w + 12 * Z, b0.y + 14 * Z), 0xff30b8ff, 7 * Z);
            drawTextAt(dl, ImVec2(b0.x + 6 * Z, y + 42 * Z), 0xff00142a, "HAPPY HOUR");
            popFont();
        }
        pushUiFont(9, false);
        float ly = y + 114 * Z;
        for (const char* line : cat.lines)
            ly += drawTextBlock(dl, ImVec2(c + 8 * Z, ly), P - 16 * Z, 0xff90b0c8, std::string("· ") + trText(line)) + 3 * Z;
        if (happyGold)
            drawTextBlock(dl, ImVec2(c + 8 * Z, ly), P - 16 * Z, 0xffa8e7ff, "· Happy Hour +" + std::to_string(happyPercent) + "% Gold");
        popFont();
        // The key makes the widget id differ from card to card; the visible label is the same on
        // all of them.
        const std::string id = std::string("##pick") + cat.key;
        if (skinButton(id.c_str(), ImVec2(c + 8 * Z, y + H - 32 * Z), ImVec2(P - 16 * Z, 24 * Z), trText("AUSWÄHLEN"), 10, !busy(),
                       true, 0xff08121a)) {
            // Choosing the open category again closes it. Consent is withdrawn on each change, so
            // it can't carry over from one category to another. The section is drawn after the
            // cards and follows the new choice in the same frame.
            selectedCategory = selected ? std::string() : std::string(cat.key);
            consent = false;
        }
    }
    y += H + 8 * Z;
}

// Takes the German source text and translates it here, so callers pass literals. It moves layoutY
// by a fixed 20, which assumes a title of one line.
void BankPage::drawSectionTitle(const char* title) {
    pushUiFont(12, true);
    drawTextAt(layoutList, ImVec2(layoutX, layoutY), 0xffa0d9f0, trText(title));
    popFont();
    layoutY += 20 * uiZoom();
}

// Moves layoutY by the height the wrapped block took, so longer translations push the following
// content down instead of overlapping it.
void BankPage::drawSectionText(const char* text) {
    pushUiFont(10, false);
    layoutY += drawTextBlock(layoutList, ImVec2(layoutX, layoutY), layoutW, 0xff90b0c8, trText(text)) + 8 * uiZoom();
    popFont();
}

void BankPage::drawCategorySection() {
    // One index selects the snapshot array, the endpoint and the unit from packKinds and is also
    // handed on as the kind. The numbers 0 to 5 below therefore depend on the order of that table.
    auto group = [&](int kind) {
        const PackKind& k = packKinds[kind];
        drawPackGroup(arrayAt(snapshot, k.array), k.endpoint, trTextString(k.unit), kind);
    };
    const auto balance = snapshot.find("balance");
    // Null when the balance is missing or not an object. Each use below tests the pointer before
    // reading from it.
    const Json* b = balance != snapshot.end() && balance->is_object() ? &*balance : nullptr;
    const bool premiumActive = b && boolAt(*b, "premium_active");
    // Each section is listed once; the category keys decide which one is drawn.
    if (selectedCategory == "gold") {
        drawSectionTitle("GOLD KAUFEN");
        drawSectionText("Die Zahlung wird sicher über Stripe abgewickelt. Deine Gold-Pakete werden nach erfolgreicher Zahlung "
                        "vollautomatisch und sofort gutgeschrieben. Unterstützt werden Kreditkarten und weitere gängige "
                        "Online-Zahlungsmethoden.");
        group(0);
        drawSectionTitle("SILBER KAUFEN");
        drawSectionText("Die Zahlung wird sicher über Stripe abgewickelt. Deine Silber-Pakete werden nach erfolgreicher Zahlung "
                        "vollautomatisch und sofort gutgeschrieben. Unterstützt werden Kreditkarten und weitere gängige "
                        "Online-Zahlungsmethoden.");
        group(1);
    } else if (selectedCategory == "premium") {
        drawSectionTitle("PREMIUM KAUFEN");
        drawSectionText("Wähle eine Laufzeit (7, 14 oder 30 Tage). Bezahlung erfolgt mit Gold. Mit dem Kauf erhältst du für genau "
                        "diese Dauer Zugang zum Arena-Editor; nach Ablauf ist er gesperrt, bis du erneut kaufst.");
        group(2);
        if (b && boolAt(*b, "can_color")) drawNameColorPanel();
    } else if (selectedCategory == "doppler") {
        drawSectionTitle("DOPPLER");
        // The notice only adds text; the pack group below is drawn in either case.
        if (premiumActive)
            drawSectionText("Premium ist aktiv – „Der Doppler“ ist nicht buchbar (Premium deckt den Effekt ab).");
        drawSectionText("Verdoppelt in der Arena erhaltenes Silber und Gold (z. B. aus Kisten und Sammel-Belohnungen). Nicht "
                        "gleichzeitig mit Premium buchbar.");
        group(3);
        drawSectionTitle("SP-VERDOPPLER");
        if (premiumActive) drawSectionText("Premium ist aktiv – SP-Verdoppler nicht nötig / nicht buchbar.");
        drawSectionText("Siegpunkte (SP) pro Arena-Gegner ×2");
        group(4);
    } else if (selectedCategory == "mercenary") {
        drawSectionTitle("SÖLDNER-PAKETE KAUFEN");
        group(5);
    }
}

// nameColorText is the one value that the swatch, the picker and the text field share. They are
// handled in that order, so a colour picked in this frame already appears in the field.
void BankPage::drawNameColorPanel() {
    const float Z = uiZoom();
    ImDrawList* dl = layoutList;
    float& y = layoutY;
    const float x = layoutX, W = layoutW;
    y += 4 * Z;
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + W, y + 52 * Z), 0xff142131);
    dl->AddRect(ImVec2(x, y), ImVec2(x + W, y + 52 * Z), 0xff28406a);
    pushUiFont(11, true);
    drawTextAt(dl, ImVec2(x + 8 * Z, y + 6 * Z), 0xffa0d9f0, trText("NAMENSFARBE"));
    popFont();

    float rgb[3];
    // Parsed anew each frame. While the text isn't a valid colour, as when half typed, the swatch
    // shows white and the text is left alone.
    hexColorToRgb(nameColorText, rgb);
    ImGui::SetCursorScreenPos(ImVec2(x + 8 * Z, y + 24 * Z));
    if (ImGui::ColorButton("##nameswatch", ImVec4(rgb[0], rgb[1], rgb[2], 1), ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip,
                           ImVec2(28 * Z, 22 * Z)))
        ImGui::OpenPopup("##namepick");
    if (ImGui::BeginPopup("##namepick")) {
        // Returns true when the user changed the colour. The text is rewritten just then, because
        // doing it every frame would overwrite what is being typed.
        if (ImGui::ColorPicker3("##namepick3", rgb,
                                ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_DisplayRGB |
                                    ImGuiColorEditFlags_NoSidePreview)) {
            char text[16];
            // Two digits per channel, since colorByte stays within 0 to 255: seven characters and
            // the terminator. Channels 1, 0.5 and 0 give "#ff8000".
            std::snprintf(text, sizeof text, "#%02x%02x%02x", colorByte(rgb[0]), colorByte(rgb[1]), colorByte(rgb[2]));
            nameColorText = text;
        }
        ImGui::EndPopup();
    }
    pushUiFont(11, false);
    ImGui::SetCursorScreenPos(ImVec2(x + 42 * Z, y + 26 * Z));
    ImGui::SetNextItemWidth(78 * Z);
    ImGui::InputText("##color", &nameColorText);
    popFont();
    if (skinButton("##color-save", ImVec2(x + 128 * Z, y + 22 * Z), ImVec2(110 * Z, 24 * Z), trText("SPEICHERN"), 10, !busy(), true,
                   0xff08121a)) {
        // The session takes the colour over before the reply arrives, but only if it is well
        // formed. Otherwise it keeps its previous colour while the request still goes out.
        if (isHexColor(nameColorText)) app->session.nameColor = nameColorText;
        app->session.nameColorSet = true;
        nameColorPending = true;
        // Sent as typed: the server judges it.
        request({{"save_name_color", "1"}, {"name_color", nameColorText}, {"name_color_visual", nameColorText}});
    }
    if (skinButton("##color-reset", ImVec2(x + 246 * Z, y + 22 * Z), ImVec2(130 * Z, 24 * Z), trText("ZURÜCKSETZEN"), 10, !busy(),
                   true, 0xff08121a)) {
        // Reset is an empty session colour together with the set flag. The field goes back to
        // white for display, and the request carries a reset marker instead of a colour.
        app->session.nameColor.clear();
        app->session.nameColorSet = true;
        nameColorText = "#ffffff";
        nameColorPending = true;
        request({{"save_name_color", "1"}, {"name_color_reset", "1"}});
    }
    // Panel height 52 plus a gap of 8.
    y += 60 * Z;
}
