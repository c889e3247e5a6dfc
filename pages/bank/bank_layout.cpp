// The bank page's frame: header with the two tabs, message bar, happy-hour banner and, on the
// "BALANCE" tab, the six balance cards; the "BANKING" tab is bank_banking.cpp.
#include "pages/bank/bank_page.h"

#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cstdio>

using bank_json::intAt;
using bank_json::numberAt;
using bank_json::stringAt;

namespace {

// The six languages' texts, German last (it stands for every other code too).
struct LanguageTexts {
    const char* code;
    const char* status;
    // The percent number is put between bonusBefore and bonusAfter, so spaces and the plus and
    // percent signs belong to these texts.
    const char* bonusBefore;
    const char* bonusAfter;
    // A printf format that receives hours, then minutes, both int. A new language must keep two %d
    // in that order.
    const char* hoursMinutes;
    const char* minutesSeconds; // null: minutes only
    // May be null when minutesSeconds is set, because that one is then used instead. One of the
    // two has to be present.
    const char* minutes;
    const char* seconds;
    // Prefix and suffix go around the finished time, so a language can put its word for
    // "remaining" on either side. Both may be empty but not null.
    const char* framePrefix;
    const char* frameSuffix;
    const char* goldWord;
};

constexpr LanguageTexts kLanguages[] = {
    {"en", "Happy Hour is active", "You receive +", "% extra gold on gold packs.", "%dh %dm", "%dm %ds", nullptr, "%ds", "",
     " left", " gold"},
    {"es", "Happy Hour esta activo", "Recibes +", "% de oro extra en los paquetes de oro.", "%dh %dm", nullptr, "%dm", "%ds",
     "Quedan ", "", " oro"},
    {"tr", "Happy Hour aktif", "Altin paketlerinde +", "% ekstra altin alirsin.", "%d sa %d dk", nullptr, "%d dk", "%d sn",
     "Kalan: ", "", " altin"},
    {"fr", "Happy Hour est active", "Tu recois +", "% d'or en plus sur les packs d'or.", "%d h %d min", nullptr, "%d min",
     "%d s", "Encore ", "", " or"},
    {"ru", "Happy Hour активен", "Ты получаешь +", "% дополнительного золота на золотые пакеты.", "%d ч %d мин", nullptr,
     "%d мин", "%d с", "Ещё ", "", " золота"},
    {"de", "Happy Hour ist aktiv", "Du erhältst +", "% extra Gold auf Gold-Pakete.", "%d Std %d Min", nullptr, "%d Min",
     "%d Sek", "Noch ", "", " Gold"},
};

const LanguageTexts& textsFor(const std::string& language) {
    for (const LanguageTexts& t : kLanguages)
        if (language == t.code) return t;
    // The fixed index is German's place in the table. Adding or moving a language means keeping
    // this number in step.
    return kLanguages[5];
}

// The spaces around the number are part of the texts, as in "Noch " and " Tage".
std::string days(const char* before, int n) { return trTextString(before) + std::to_string(n) + trText(" Tage"); }

} // namespace

std::string happyHourStatusText(const std::string& language) { return textsFor(language).status; }

std::string happyHourBonusText(const std::string& language, int percent) {
    const LanguageTexts& t = textsFor(language);
    return t.bonusBefore + std::to_string(percent) + t.bonusAfter;
}

// Shows at most two units. In English 3725 seconds read "1h 2m left", 125 read "2m 5s left" and 45
// read "45s left". Languages without a minutesSeconds format drop the seconds, so German shows
// "Noch 2 Min" for 125. Negative input counts as 0.
std::string happyHourRemainingText(const std::string& language, int seconds) {
    const LanguageTexts& t = textsFor(language);
    const int s = std::max(seconds, 0), h = s / 3600, m = (s - 3600 * h) / 60, sec = s % 60;
    char buffer[64];
    if (h > 0) std::snprintf(buffer, sizeof buffer, t.hoursMinutes, h, m);
    else if (m > 0 && t.minutesSeconds) std::snprintf(buffer, sizeof buffer, t.minutesSeconds, m, sec);
    else if (m > 0) std::snprintf(buffer, sizeof buffer, t.minutes, m);
    else std::snprintf(buffer, sizeof buffer, t.seconds, sec);
    return std::string(t.framePrefix) + buffer + t.frameSuffix;
}

// goldWord brings its own leading space, so none is added after the number.
std::string happyHourPackBadge(const std::string& language, int percent, int total) {
    return "+" + std::to_string(percent) + "% Happy Hour \xE2\x86\x92 " + formatNumber(total, 0) + textsFor(language).goldWord;
}

// Returns the height used, so the caller can place what follows. Replies are taken in first so
// that this frame already shows them. While nothing is loaded, activate() is called again in each
// frame that isn't busy.
float BankPage::draw(ImVec2 origin, float width) {
    pollReplies();
    if (!loaded && !busy()) activate();
    ImGui::PushID("bank");
    const float Z = uiZoom();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The drawing helpers take their list, position and width from these fields instead of
    // parameters, so they are set anew each frame before any helper runs.
    layoutList = dl;
    layoutX = origin.x;
    layoutW = width;
    layoutY = origin.y;
    float& y = layoutY;
    const float x = origin.x, W = width;

    drawImageCover(dl, assetPath("assets/ostrel-reference/panel-header.webp"), ImVec2(x, y), ImVec2(x + W, y + 36 * Z), 0.5f, 0.5f);
    dl->AddRect(ImVec2(x, y), ImVec2(x + W, y + 36 * Z), 0xff30508a);
    pushUiFont(12, true);
    drawTextAt(dl, ImVec2(x + 10 * Z, y + 10 * Z), 0xffc0e0f0, trText("WILLKOMMEN IM PAYMENT BEREICH"));
    popFont();
    // The tabs sit inside the header and take its top from layoutY, so they are drawn before y
    // moves on. At zoom 1 and a width of 800 they start at 568 and 678 and leave 12 free on the
    // right.
    drawBankTab("##bank", "BANKING", !showBalance, x + W - 2 * 110 * Z - 12 * Z);
    drawBankTab("##bal", "BALANCE", showBalance, x + W - 110 * Z - 12 * Z);
    y += 36 * Z + 8 * Z;

    if (!error.empty() || !notice.empty()) {
        // An error wins over a notice, both in colour and in text. A notice that isn't a success
        // uses the error colours too.
        const bool errorStyle = !error.empty() || !noticeIsSuccess;
        const ImVec2 a(x, y), b(x + W, y + 26 * Z);
        dl->AddRectFilled(a, b, errorStyle ? 0x5a1e1e78 : 0x5a326428);
        dl->AddRect(a, b, errorStyle ? 0xff2828c6 : 0xff3a6b2d);
        pushUiFont(11, false);
        drawTextAt(dl, ImVec2(x + 8 * Z, y + 5 * Z), errorStyle ? 0xff9999ff : 0xff9fdf9f,
                   trServerText(error.empty() ? notice : error));
        popFont();
        y += 26 * Z + 6 * Z;
    }

    // The header and any message stay visible while loading. This exit needs its own PopID to
    // balance the ID stack.
    if (!loaded) {
        pushUiFont(12, false);
        drawTextAt(dl, ImVec2(x, y), 0xffc4dce8, trText("Bank wird geladen …"));
        popFont();
        ImGui::PopID();
        return y + 24 * Z - origin.y;
    }

    const auto balance = snapshot.find("balance");
    const bool hasBalance = balance != snapshot.end() && balance->is_object();
    const auto happy = snapshot.find("happy");
    // Set before the views are drawn, because the category cards read both fields. Without an
    // active happy hour the percent is 0, and a negative bonus counts as 0.
    happyActive = happy != snapshot.end() && happy->is_object() && boolAt(*happy, "active");
    happyPercent = happyActive ? std::max(intAt(*happy, "bonus_percent"), 0) : 0;
    if (happyActive) drawHappyHourBanner(*happy);
    // If the balance tab is open but the snapshot holds no balance object, the banking view is
    // drawn in its place.
    if (showBalance && hasBalance) drawBalanceCards(*balance);
    else drawBankingView();
    ImGui::PopID();
    return y - origin.y;
}

void BankPage::drawBankTab(const char* id, const char* label, bool selected, float left) {
    const float Z = uiZoom();
    const ImVec2 a(left, layoutY + 6 * Z), b(left + 110 * Z, layoutY + 30 * Z);
    if (selected) layoutList->AddRectFilled(a, b, 0xb4122846);
    layoutList->AddRect(a, b, 0xff18283a);
    pushUiFont(10, true);
    drawTextCentered(layoutList, a, b, selected ? 0xff00ccff : 0xff08121a, trText(label));
    popFont();
    // hitArea comes first in the condition, so the area is also submitted for the selected tab,
    // where a click does nothing.
    if (hitArea(id, a, ImVec2(110 * Z, 24 * Z)) && !selected) {
        showBalance = std::string(id) == "##bal";
        // Coming back to the banking tab therefore starts with no category open.
        selectedCategory.clear();
    }
}

void BankPage::drawHappyHourBanner(const Json& happy) {
    const float Z = uiZoom();
    ImDrawList* dl = layoutList;
    float& y = layoutY;
    const float x = layoutX, W = layoutW;
    const int P = std::max(intAt(happy, "bonus_percent"), 0);
    int left = happyRemaining;
    // The remaining time is counted down locally from the moment it was received: 600 seconds
    // received 45 seconds ago leave 555. It stops at 0, and without a receive time the value is
    // shown as it came.
    if (happyReceivedAt > 0) left = std::max(0, happyRemaining - int(clock() - happyReceivedAt));
    const std::string& lang = currentLanguage();

    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + W, y + 104 * Z), 0xff081c3a);
    // The corners run clockwise from the top left, so this makes a gradient from dark on the left
    // to lighter on the right.
    dl->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + W, y + 104 * Z), 0xff081c3a, 0xff0c305c, 0xff0c305c, 0xff081c3a);
    uiAddRect(dl, ImVec2(x, y), ImVec2(x + W, y + 104 * Z), 0xff40c4ff, 0, 0, 2 * Z);
    drawImageContain(dl, assetPath("assets/images/happy_hour.png"), ImVec2(x + 8 * Z, y + 8 * Z), ImVec2(x + 148 * Z, y + 96 * Z),
                     0.5f);
    const float K = x + 156 * Z;
    pushUiFont(10, true);
    const std::string pill = "HAPPY HOUR +" + std::to_string(P) + "%";
    // The width is measured with the font just pushed, so the pill fits a percent of any length.
    dl->AddRectFilled(ImVec2(K, y + 8 * Z), ImVec2(K + textWidth(pill) + 16 * Z, y + 24 * Z), 0xff30b8ff, 8 * Z);
    drawTextAt(dl, ImVec2(K + 8 * Z, y + 9 * Z), 0xff00142a, pill);
    popFont();
    pushUiFont(14, true);
    drawTextAt(dl, ImVec2(K, y + 28 * Z), 0xffa8e7ff, happyHourStatusText(lang));
    popFont();
    pushUiFont(11, false);
    const std::string bonus = happyHourBonusText(lang, P);
    // In a very narrow window this can fall to 0 or below, which ImGui takes as no wrapping. The
    // minimum of 1 below keeps wrapping on.
    const float wrap = x + W - K - 10 * Z;
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(K, y + 50 * Z), 0xffb8e0f5, bonus.data(), bonus.data() + bonus.size(),
                wrap > 1 ? wrap : 1);
    drawTextAt(dl, ImVec2(K, y + 78 * Z), 0xff66ccff, happyHourRemainingText(lang, left));
    popFont();
    y += 104 * Z + 8 * Z;
}

// Leaves layoutY alone so that three cards can share a row; drawBalanceCards moves it after each
// row.
void BankPage::drawBalanceCard(float left, float width, const std::string& label, const std::string& value,
                               const std::string& sub, bool highlighted) {
    const float Z = uiZoom();
    ImDrawList* dl = layoutList;
    const float y = layoutY;
    const ImVec2 a(left, y), b(left + width, y + 78 * Z);
    dl->AddRectFilled(a, b, 0xff142131);
    dl->AddRect(a, b, 0xff28406a);
    // A translucent black layer dims the background and frame of an inactive card. It comes before
    // the texts, which would otherwise be darkened as well.
    if (!highlighted) dl->AddRectFilled(a, b, 0x46000000);
    pushUiFont(10, true);
    drawTextAt(dl, ImVec2(left + 10 * Z, y + 8 * Z), 0xffa0d9f0, toUpperUtf8(label));
    popFont();
    pushUiFont(16, true);
    drawTextAt(dl, ImVec2(left + 10 * Z, y + 28 * Z), highlighted ? 0xff00ccff : 0xff90b0c8, value);
    popFont();
    pushUiFont(10, false);
    drawTextAt(dl, ImVec2(left + 10 * Z, y + 52 * Z), 0xff90b0c8, sub);
    popFont();
}

void BankPage::drawBalanceCards(const Json& b) {
    const float Z = uiZoom();
    // Three columns with two gaps of 8: at zoom 1 and a width of 616 each card is 200 wide, and
    // they start at 0, 208 and 416.
    const float V = (layoutW - 2 * 8 * Z) / 3, x = layoutX;
    const float c0 = x, c1 = x + V + 8 * Z, c2 = x + 2 * (V + 8 * Z);
    const bool premium = boolAt(b, "premium_active"), doppler = boolAt(b, "doppler_active"),
               viaPremium = boolAt(b, "doppler_via_premium"), crafting = boolAt(b, "crafting_active"),
               mercenary = boolAt(b, "mercenary_active");

    // Gold and silver come from the snapshot itself, the other four cards from its balance object.
    drawBalanceCard(c0, V, trText("Gold"), formatNumber(numberAt(snapshot, "gold"), 0), "", true);
    drawBalanceCard(c1, V, trText("Silber"), formatNumber(numberAt(snapshot, "silver"), 0), "", true);
    drawBalanceCard(c2, V, trText("Premium"), trText(premium ? "Aktiv" : "Kein Premium"),
                    premium ? days("Noch ", intAt(b, "premium_days")) : "", premium);
    // Card height 78 plus a gap of 8.
    layoutY += 86 * Z;
    // Three states: through premium, active by itself, or inactive. The remaining days appear just
    // for the second, since through premium the doppler has no term of its own to show.
    drawBalanceCard(c0, V, trText("Doppler"),
                    trText(doppler && viaPremium ? "Über Premium" : doppler ? "Aktiv" : "Inaktiv"),
                    doppler && !viaPremium ? days("Noch ", intAt(b, "doppler_days")) : "", doppler);
    drawBalanceCard(c1, V, trText("Crafting+"), trText(crafting ? "Aktiv" : "Inaktiv"),
                    crafting ? days("Noch ", intAt(b, "crafting_days")) : "", crafting);
    // The label from the balance is shown as given, even when the card is inactive.
    drawBalanceCard(c2, V, trText("Söldner"), trText(mercenary ? "Aktiv" : "Inaktiv"), stringAt(b, "mercenary_label"), mercenary);
    layoutY += 90 * Z;
}
