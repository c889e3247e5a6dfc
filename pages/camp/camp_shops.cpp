// The camp's shops: the alloy shop and quick panel, the special ability, the action bar, the
// ammunition window and the info window with its video clip.
#include "pages/camp/camp_shops.h"

#include "app/app_context.h"
#include "pages/camp/camp_layout.h"
#include "pages/camp/camp_page.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/modal.h"
#include "ui/texture_cache.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

using namespace camp;

namespace {

// Draws the camp's purchase panels with ImGui and turns clicks into posted actions. Each draw call
// lays out its boxes from a position and the UI zoom, reads stock and prices from the page's
// snapshot and extra data, and hands purchases or repairs to postAction, with the buttons disabled
// while an action is pending. The two modal windows work through one-shot flags: a click elsewhere
// sets a flag and fills the page's fields, and the window's own draw method opens the popup when
// it next runs. The alloy shop and the quick panel both fill the info window through
// openAlloyInfo, while drawInfoModal stops the clip again once the window closes.
constexpr int32_t kAmounts[5] = {10, 20, 50, 100, 500};

// One row of fixed alloy data shared by the shop and the quick panel. The pointers refer to string
// literals, so rows can be passed around without ownership concerns.
struct Alloy {
    // Sent as alloy_type when buying and used as the lookup key into extra.alloy_info, so it has
    // to match both.
    const char* type;
    const char* name;
    const char* shopPicture;
    const char* quickPicture;
    // Packed in ImGui's default order of alpha, blue, green, red: 0xFFFFC880 is red 0x80, green
    // 0xC8, blue 0xFF, a light blue. Only the quick panel uses it.
    ImU32 nameColour;
    // Display text printed as it stands; no calculation here reads it.
    const char* bonus;
    int32_t durability;
};

// The row order is a contract: alloyStock, alloyPrice and the page's alloyAmounts use the same
// index, so reordering rows means changing those too.
const Alloy kAlloys[3] = {
    {"tin", "Zinn-Legierung", "assets/images/items/alloys/tin2.png", "assets/images/items/alloys/tin2.webp", 0xFFFFC880,
     "x 2", 12},
    {"poison", "Gift-Legierung", "assets/images/items/alloys/gift.png", "assets/images/items/alloys/gift.png",
     0xFF7DFF7D, "x 3", 10},
    {"fire", "Feuer-Legierung", "assets/images/items/alloys/fire1.webp", "assets/images/items/alloys/fire1.webp",
     0xFF6060FF, "x 4", 10},
};

// Maps a row of kAlloys to its stock field, whose names differ from the row types: tin reads
// alloys_ice and fire reads alloys_ruby. Any index other than 0 or 1 falls through to the third.
int32_t alloyStock(const CampSnapshot& s, int i) { return i == 0 ? s.alloys_ice : i == 1 ? s.alloys_poison : s.alloys_ruby; }

// Returns a reference into x, so the result is valid only as long as that object lives and its
// price is not replaced.
const std::string& alloyPrice(const CampExtra& x, int i) {
    return i == 0 ? x.alloy_price_tin : i == 1 ? x.alloy_price_poison : x.alloy_price_fire;
}

// A label then its value right after it; returns the x after both.
float labelValue(ImDrawList* dl, ImVec2 pos, ImU32 labelColour, const std::string& label, ImU32 valueColour,
                 const std::string& value) {
    drawTextAt(dl, pos, labelColour, label);
    // The width is measured in the font pushed by the caller, and the gap comes from the blank at
    // the end of the label, so labels must keep it.
    const float vx = pos.x + textWidth(label);
    drawTextAt(dl, ImVec2(vx, pos.y), valueColour, value);
    return vx + textWidth(value);
}

} // namespace

// The clamp makes a stale or out-of-range index usable: -1 gives 10 and 9 gives 500. The bound 4
// must follow the size of kAmounts.
int32_t alloyAmount(int32_t index) { return kAmounts[std::clamp(index, 0, 4)]; }

// Writes to index only when an entry is picked; closing the list without a choice leaves it as it
// was. The id is pushed on ImGui's stack, so several selectors can use the same inner names
// without sharing one popup.
void drawAmountSelector(const char* id, ImVec2 pos, ImVec2 size, int32_t& index) {
    const float z = uiZoom();
    const bool dark = skinIndex() == 1;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::PushID(id);
    bool hovered = false;
    // OpenPopup and the BeginPopup below must run at the same ID level, because ImGui hashes the
    // name with the ID stack. Putting a PushID between them would keep the list from appearing.
    if (hitArea("##sel", pos, size, &hovered, true)) ImGui::OpenPopup("##amount-popup");
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    dl->AddRectFilled(pos, max, dark ? 0xFF30221A : 0xFF05070D);
    dl->AddRect(pos, max, dark ? 0xFF60483A : hovered ? 0xFF27A2C9 : 0xFF1A5E7A, 0, 0, 1.0f);
    const ImU32 text = dark ? 0xFFF6EEE8 : 0xFF00D7FF;
    pushUiFont(8, true);
    const float h = ImGui::GetFontSize();
    drawTextAt(dl, ImVec2(pos.x + 4 * z, pos.y + (size.y - h) * 0.5f), text, std::to_string(alloyAmount(index)));
    drawTextRight(dl, ImVec2(max.x - 3 * z, pos.y + (size.y - h) * 0.5f), dark ? 0xFFE8B48A : 0xFF27A2C9, "▾");
    // Pins the list's top left corner to the bottom edge of the box, so it opens downwards like a
    // combo box.
    ImGui::SetNextWindowPos(ImVec2(pos.x, max.y));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, dark ? 0xFA30221A : 0xFA05070D);
    ImGui::PushStyleColor(ImGuiCol_Text, text);
    if (ImGui::BeginPopup("##amount-popup")) {
        // Rows are at least as wide as the box, and never narrower than 40 zoomed units when the
        // box is small.
        const float rowW = std::max(40 * z, size.x);
        for (int i = 0; i < 5; ++i)
            if (ImGui::Selectable(std::to_string(kAmounts[i]).c_str(), std::clamp(index, 0, 4) == i, 0, ImVec2(rowW, 0)))
                index = i;
        ImGui::EndPopup();
    }
    // The colours were pushed outside the popup block, so they are popped whether or not the list
    // is open.
    ImGui::PopStyleColor(2);
    popFont();
    ImGui::PopID();
}

void drawPanelCard(ImVec2 min, ImVec2 max) {
    const bool dark = skinIndex() == 1;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, dark ? 0xFF201812 : 0xFF18243A);
    dl->AddRect(min, max, dark ? 0xFF60483A : 0xFF30446A, 0, 0, 1.0f);
}

// Returns true on the frame of a click. The highlight has an effect only outside skin 1: that
// skin's branch is tested first and draws a highlighted button like any other.
bool quickPanelButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, bool highlighted) {
    bool hovered = false;
    const bool clicked = hitArea(id, pos, size, &hovered, true);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    ImU32 labelColour;
    if (skinIndex() == 1) {
        fillGradientV(dl, pos, max, hovered ? 0xFF88736A : 0xFF68554A, hovered ? 0xFF54423A : 0xFF40302A);
        drawImage(dl, skinAsset(hovered ? "button-hover.webp" : "button-normal.webp"), pos, max);
        dl->AddRect(pos, max, 0xFF60483A, 0, 0, 1.0f);
        labelColour = 0xFFFAF4F0;
    } else if (highlighted) {
        fillGradientV(dl, pos, max, 0xFF2C588A, 0xFF12294A);
        dl->AddRect(pos, max, 0xFF00D7FF, 0, 0, 1.0f);
        labelColour = 0xFFFFFFFF;
    } else {
        fillGradientV(dl, pos, max, hovered ? 0xFF18325C : 0xFF10203D, hovered ? 0xFF0B172F : 0xFF070F1D);
        dl->AddRect(pos, max, hovered ? 0xFF27A2C9 : 0xFF15305A, 0, 0, 1.0f);
        labelColour = hovered ? 0xFF00D7FF : 0xFF90B0C0;
    }
    pushUiFont(8, true);
    // Keeps a translated label that is wider than the button from spilling over its neighbours.
    dl->PushClipRect(pos, max, true);
    drawTextCentered(dl, pos, max, labelColour, label);
    dl->PopClipRect();
    popFont();
    return clicked;
}

// Parses by hand so that overflow becomes an empty result. " 12abc" gives 12, "+5" gives 5, and
// "-" or "abc" gives empty. Zero and negative numbers are returned as they are; the ammunition
// window applies the purchase limits.
std::optional<int32_t> readAmmoQuantity(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // Takes at most one sign and steps past it, so "--5" finds no digit at the next position and
    // yields empty.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps the 64-bit value from overflowing however many digits are typed. The
        // limit is one above INT32_MAX because the sign is applied later: -2147483648 must get
        // through, while a positive 2147483648 is turned away by the range check below.
        if (value > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return int32_t(value);
}

// Works on ImGui's current window, so it has to be called between that window's begin and end.
bool clickedOutsideWindow() {
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return false;
    const ImVec2 m = ImGui::GetIO().MousePos, p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
    // The comparisons are strict, so a click exactly on an edge counts as inside.
    return m.x < p.x || m.y < p.y || m.x > p.x + s.x || m.y > p.y + s.y;
}

// Centres each line vertically in its box; horizontally, lines start at pos.x. Returns the height
// used, at least one line even for empty text, so a caller wanting zero for no text must check
// that itself. Measuring and drawing share this loop and agree as long as font, width and line
// height are the same.
float drawCenteredLines(ImDrawList* list, ImVec2 pos, float wrapWidth, ImU32 colour, const std::string& text,
                        float lineHeight) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    float y = pos.y;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        const std::string para = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const char* s = para.c_str();
        const char* e = s + para.size();
        // An empty paragraph still takes a line: "a\n\nb" is three lines high, and a newline at
        // the end of the text adds a blank one.
        if (s == e) y += lineHeight;
        while (s < e) {
            // The scale is the current size relative to the font's base size, so wrapping matches
            // the size the text is drawn at.
            const char* brk = font->CalcWordWrapPositionA(size / font->FontSize, s, e, wrapWidth);
            // When the width cannot hold even one character, no progress would be made and the
            // loop would not end. This forces one whole UTF-8 character onto the line, and the
            // minimum of 1 covers a decoder result of zero.
            if (brk == s) brk = s + std::max(1, ImTextCountUtf8BytesFromChar(s, e));
            if (list) list->AddText(font, size, ImVec2(pos.x, y + (lineHeight - size) / 2), colour, s, brk);
            y += lineHeight;
            // Continues at the break and drops blanks there, so a wrapped line does not begin with
            // an indent.
            s = brk;
            while (s < e && (*s == ' ' || *s == '\t')) ++s;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::max(y - pos.y, lineHeight);
}

// Fills the info window's fields and requests its opening; it does not open the popup itself.
// Callers run inside their own PushID, where OpenPopup would produce a different ID from the one
// drawInfoModal uses.
void CampPage::openAlloyInfo(const std::string& type, const std::string& name) {
    // The clip and picture of the previous entry go first, so that an alloy without media does not
    // show leftovers.
    video.stop();
    infoImage.clear();
    auto it = extra.alloy_info.find(type);
    // Without an entry for this type, the window still opens, with the alloy's display name as its
    // title and no text or clip.
    if (it == extra.alloy_info.end()) {
        infoTitle = name;
        infoDescription.clear();
        infoHasVideo = false;
    } else {
        infoTitle = it->second.title.empty() ? name : it->second.title;
        infoDescription = it->second.description;
        infoHasVideo = !it->second.video.empty();
        if (infoHasVideo) video.setSource(assetPath(it->second.video));
    }
    infoOpenRequest = true;
}

// Returns the height it occupies, so the caller can place whatever follows below it. Three equal
// columns share one frame, and each column's buttons follow the length of its wrapped text.
float CampPage::drawAlloyShop(ImVec2 pos, float w) {
    const float z = uiZoom();
    const bool dark = skinIndex() == 1;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float hb = lineHeight(11, true) + 4 * z;
    // The 152 units are an 8 unit gap under the heading, the 132 unit columns and 12 units below
    // them.
    const float H = std::max(hb + 152 * z, 110 * z);
    const ImVec2 max(pos.x + w, pos.y + H);
    if (dark) fillGradientV(dl, pos, max, 0xFF30221A, 0xFF18100C);
    else dl->AddRectFilled(pos, max, 0xFF6894B8);
    drawImage(dl, skinAsset("alloy-panel.webp"), pos, max);
    dl->AddRect(pos, max, dark ? 0xFF60483A : 0xFF223A5A, 0, 0, 1.0f);
    pushUiFont(11, true);
    drawTextAt(dl, ImVec2(pos.x + 8 * z, pos.y + 6 * z), dark ? 0xFFF6EEE8 : 0xFF10183A,
               trText("HIER ERHÄLTST DU LEGIERUNGEN"));
    popFont();

    const float T = pos.y + hb + 8 * z, L = pos.x + 4 * z, R = pos.x + w - 4 * z;
    dl->AddRect(ImVec2(L - z, T - z), ImVec2(R + z, T + 132 * z + z), dark ? 0xFF60483A : 0xFF224A6B, 0, 0, 2 * z);
    const float cw = (R - L) / 3;
    const ImU32 labelColour = dark ? 0xFFE8DED8 : 0xFF6080A0, valueColour = dark ? 0xFFE8B48A : 0xFF00D7FF;
    for (int i = 0; i < 3; ++i) {
        const Alloy& a = kAlloys[i];
        const std::string name = trText(a.name);
        const float cl = L + float(i) * cw, cr = cl + cw, cb = T + 132 * z;
        if (dark) dl->AddRectFilled(ImVec2(cl, T), ImVec2(cr, cb), 0xFF201812);
        else fillGradientV(dl, ImVec2(cl, T), ImVec2(cr, cb), 0xC70C1C30, 0xDB060E18);
        // Draws a dark and a light line side by side as a groove between columns; the last column
        // has no neighbour and gets none.
        if (i < 2) {
            dl->AddLine(ImVec2(cr - 1.5f * z, T), ImVec2(cr - 1.5f * z, cb), dark ? 0xFF18100C : 0xFF08182A, z);
            dl->AddLine(ImVec2(cr - 0.5f * z, T), ImVec2(cr - 0.5f * z, cb), dark ? 0xFF907A6A : 0xFF60A0C4, z);
        }
        drawImageContain(dl, assetPath(a.shopPicture), ImVec2(cl + 13 * z, T + 10 * z), ImVec2(cl + 99 * z, T + 128 * z),
                         1.0f);
        const float tx = cl + 110 * z, tr = cr - 10 * z;
        // A very narrow column would put the right edge left of the text start, and the max keeps
        // the clip rectangle from turning inside out.
        dl->PushClipRect(ImVec2(tx, T), ImVec2(std::max(tx, tr), cb), true);
        float ty = T + 8 * z;
        pushUiFont(12, true);
        drawTextAt(dl, ImVec2(tx, ty), dark ? 0xFFF6EEE8 : 0xFF10188A, toUpperUtf8(name));
        ty += ImGui::GetFontSize() + 2 * z;
        popFont();
        pushUiFont(9, false);
        const float lh = ImGui::GetFontSize();
        labelValue(dl, ImVec2(tx, ty), labelColour, trText("Bestand: "), valueColour, std::to_string(alloyStock(snapshot, i)));
        ty += lh;
        labelValue(dl, ImVec2(tx, ty), labelColour, trText("Bonus auf Waffen-Stärke: "), valueColour, a.bonus);
        ty += lh;
        labelValue(dl, ImVec2(tx, ty), labelColour, trText("Preis: "), valueColour, alloyPrice(extra, i));
        ty += lh;
        labelValue(dl, ImVec2(tx, ty), labelColour, trText("Haltbarkeit: "), valueColour, std::to_string(a.durability));
        ty += lh;
        const std::string usage = trText("Anwendung: Wende den Staub in der Arena auf die aktive Waffe an.");
        // The usage text wraps differently per language and width, so its measured height moves ty
        // on for the button row.
        ty += drawCenteredLines(dl, ImVec2(tx, ty), std::max(tr - tx, 1.0f), labelColour, usage, lh);
        popFont();
        dl->PopClipRect();

        // The buttons sit under the text but stop 24 units above the column's bottom: with a zoom
        // of 1 they go no lower than T + 108, leaving 8 units below a 16 unit button.
        const float by = std::min(ty + 4 * z, cb - 8 * z - 16 * z);
        // The three columns repeat the same widget names, so each needs its own ID. The offset of
        // 100 keeps them apart from the quick panel's 0 to 2.
        ImGui::PushID(100 + i);
        if (pageButton("##infos", ImVec2(tx, by), ImVec2(40 * z, 16 * z), trText("INFOS"), 8, true))
            openAlloyInfo(a.type, name);
        drawAmountSelector("##amount", ImVec2(tx + 43 * z, by), ImVec2(42 * z, 16 * z), alloyAmounts[i]);
        // alloyAmounts holds table indices, not quantities, so it must pass through alloyAmount:
        // index 2 is sent as "50".
        if (pageButton("##buy", ImVec2(tx + 88 * z, by), ImVec2(50 * z, 16 * z), trText("KAUFEN"), 8, !actionPending()))
            postAction({{"action", "buy_alloy"}, {"alloy_type", a.type}, {"amount", std::to_string(alloyAmount(alloyAmounts[i]))}},
                       name + trText(" gekauft."));
        ImGui::PopID();
    }
    return H;
}

void CampPage::drawAlloyQuickPanel(ImVec2 pos, float w, float h) {
    const float z = uiZoom();
    const bool dark = skinIndex() == 1;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Two gaps separate three cards: at zoom 1 a width of 308 gives (308 - 8) / 3 = 100 per card.
    const float c = 4 * z, cw = (w - 2 * c) / 3;
    const float b8 = lineHeight(8, true), r8 = lineHeight(8, false);
    for (int i = 0; i < 3; ++i) {
        const Alloy& a = kAlloys[i];
        const std::string name = trText(a.name);
        const float cl = pos.x + float(i) * (cw + c), cr = cl + cw, cb = pos.y + h;
        drawPanelCard(ImVec2(cl, pos.y), ImVec2(cr, cb));
        drawImageContain(dl, assetPath(a.quickPicture), ImVec2(cl + 4 * z, pos.y + (h - 36 * z) / 2),
                         ImVec2(cl + 40 * z, pos.y + (h + 36 * z) / 2), 0.5f);
        const float tx = cl + 44 * z;
        dl->PushClipRect(ImVec2(cl, pos.y), ImVec2(cr, cb), true);
        pushUiFont(8, true);
        drawTextAt(dl, ImVec2(tx, pos.y + 3 * z), a.nameColour, name);
        popFont();
        pushUiFont(8, false);
        labelValue(dl, ImVec2(tx, pos.y + 3 * z + b8), dark ? 0xFFBCA89A : 0xFF6080A0, trText("Bestand: "),
                   dark ? 0xFFE8B48A : 0xFF00D7FF, std::to_string(alloyStock(snapshot, i)));
        popFont();
        dl->PopClipRect();
        const float by = pos.y + 3 * z + b8 + r8 + 2 * z;
        // In a low panel the buttons shrink so that 3 units stay free under them.
        const float bh = std::min(cb - by - 3 * z, 14 * z);
        // The 6 units taken off are a 2 unit gap between the buttons and a 4 unit right margin. A
        // 100 unit card at zoom 1 leaves 56 from tx, so each button is 25 wide.
        const float bw = (cr - tx - 6 * z) / 2;
        ImGui::PushID(i);
        if (quickPanelButton("##ainfo", ImVec2(tx, by), ImVec2(bw, bh), trText("Infos"), false)) openAlloyInfo(a.type, name);
        quickPanelButton("##akey", ImVec2(tx + bw + 2 * z, by), ImVec2(bw, bh), trText("Taste: 0"), true);
        ImGui::PopID();
    }
}

// Lays out icon, name, counts and controls from top to bottom. Each row's position is derived from
// the font size of the row above, so it must be computed while that font is still pushed.
void CampPage::drawAbilityShop(ImVec2 pos, float w, float h) {
    const float z = uiZoom();
    const bool dark = skinIndex() == 1;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    drawPanelCard(pos, ImVec2(pos.x + w, pos.y + h));
    if (!extra.spec_icon.empty())
        drawImageContain(dl, assetPath(extra.spec_icon), ImVec2(pos.x + 4 * z, pos.y + (h - 36 * z) / 2),
                         ImVec2(pos.x + 40 * z, pos.y + (h + 36 * z) / 2), 0.5f);
    const float tx = pos.x + 46 * z;
    const ImU32 muted = dark ? 0xFFBCA89A : 0xFF6080A0;
    const ImU32 value = dark ? 0xFFE8B48A : 0xFF00D7FF;
    dl->PushClipRect(pos, ImVec2(pos.x + w, pos.y + h), true);
    pushUiFont(8, true);
    // The server data may lack a name; the general label then stands in for it.
    const std::string name = extra.spec_name.empty() ? std::string(trText("Spezialfähigkeit")) : extra.spec_name;
    drawTextAt(dl, ImVec2(tx, pos.y + 4 * z), dark ? 0xFFE8DED8 : 0xFF00D7FF, name);
    drawTextAt(dl, ImVec2(tx + textWidth(name) + 6 * z, pos.y + 4 * z), muted, trText("Spezialfähigkeit"));
    const float countY = pos.y + 4 * z + ImGui::GetFontSize() + z;
    popFont();
    pushUiFont(8, false);
    float cx = labelValue(dl, ImVec2(tx, countY), muted, trText("Kampf: "), value, "3");
    labelValue(dl, ImVec2(cx, countY), muted, trText(" | Depot: "), value, std::to_string(extra.spec_count));
    const float y3 = countY + ImGui::GetFontSize() + 3 * z;
    popFont();
    dl->PopClipRect();
    const float bh = std::min(pos.y + h - y3 - 3 * z, 16 * z);
    drawAmountSelector("##spec-amount", ImVec2(tx, y3), ImVec2(42 * z, bh), abilityAmount);
    // abilityAmount is an index into the same amounts table as the alloys, converted here before
    // it is sent.
    if (pageButton("##spec-buy", ImVec2(tx + 45 * z, y3), ImVec2(54 * z, bh), trText("KAUFEN"), 8, !actionPending()))
        postAction({{"action", "buy_ability"}, {"amount", std::to_string(alloyAmount(abilityAmount))}},
                   trText("Spezialfähigkeit gekauft."));
    pageButton("##spec-key", ImVec2(tx + 102 * z, y3), ImVec2(70 * z, bh), trText("Taste: Space"), 8, true);
}

namespace {

// One of the bar's two repair-all buttons; true on a click.
bool drawRepairAllButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label, bool needsRepair,
                         bool pending) {
    const float z = uiZoom();
    bool hovered = false;
    // A click counts only if something needs repair and no action is running, which prevents a
    // second repair request while the first is pending.
    const bool clicked = hitArea(id, pos, size, &hovered, needsRepair && !pending);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    fillGradientV(dl, pos, max, 0xFF70A0C4, 0xFF38608A);
    drawImage(dl, skinAsset(hovered ? "button-hover.webp" : "button-normal.webp"), pos, max);
    dl->AddRect(pos, max, 0xFF30506A, 0, 0, 1.0f);
    // The veil marks only the case of nothing to repair. During a pending action the button looks
    // normal but does not react.
    if (!needsRepair) dl->AddRectFilled(pos, max, 0x6E0C1826);
    pushUiFont(7, true);
    const float lh = ImGui::GetFontSize();
    // Centres two text lines and their 2 unit gap as one block: at zoom 1, a 40 high button with
    // 10 high text starts at (40 - 22) / 2 = 9.
    const float top = pos.y + (size.y - (2 * lh + 2 * z)) * 0.5f;
    dl->PushClipRect(pos, max, true);
    drawTextCentered(dl, ImVec2(pos.x, top), ImVec2(max.x, top + lh), skinIndex() == 1 ? 0xFFF6EEE8 : 0xFF08121A, label);
    drawTextCentered(dl, ImVec2(pos.x, top + lh + 2 * z), ImVec2(max.x, top + 2 * lh + 2 * z), 0xFF204A6A,
                     trText("REPARIEREN"));
    dl->PopClipRect();
    popFont();
    return clicked;
}

} // namespace

// Splits the bar into repair armour, a middle column and repair weapons. The middle holds the
// arena button above two half-width page buttons, and the armour state decides both the repair
// button and access to the arena.
void CampPage::drawActionBar(ImVec2 pos, float w, float h) {
    const float z = uiZoom();
    const float c = 3 * z;
    // The side columns are u wide and the middle 1.35 u, together 3.35 u. At zoom 1 a width of 341
    // leaves 335 after two gaps, giving 100, 135 and 100.
    const float u = (w - 2 * c) / 3.35f, m = 1.35f * u;
    const CampSnapshot& s = snapshot;
    // The 0.5 tolerance ignores fractional differences: of 100 defence, 99.6 left is not damaged
    // but 99.4 is.
    const bool armourDamaged = s.total_defense > 0 && s.total_defense > s.total_defense_cur + 0.5;
    // Applies only when there is some total defence to lose. A total of zero does not count as
    // broken armour and does not block the arena.
    const bool noProtection = s.total_defense > 0 && s.total_defense_cur <= 0;
    const bool arenaAllowed = !s.merc_arena_blocked && !noProtection;
    const bool pending = actionPending();
    if (drawRepairAllButton("##rep-armor", pos, ImVec2(u, h), trText("◀ ALLE RÜSTUNGEN"),
                            s.armor_needs_repair || armourDamaged, pending))
        postAction({{"action", "repair_all_armor"}}, trText("Rüstungen repariert."));
    if (drawRepairAllButton("##rep-weapons", ImVec2(pos.x + u + c + m + c, pos.y), ImVec2(u, h),
                            trText("ALLE WAFFEN ▶"), s.weapon_needs_repair, pending))
        postAction({{"action", "repair_all_weapons"}}, trText("Waffen repariert."));
    const float xm = pos.x + u + c;
    // The lower row gets 22 units unless that would leave the arena button less than 32. At zoom
    // 1, h = 60 gives 35 and 22, while h = 50 gives 32 and 15.
    const float B = std::max(h - 22 * z - c, 32 * z);
    if (skinButton("##to-arena", ImVec2(xm, pos.y), ImVec2(m, B), trText("ZUR ARENA"), 12, arenaAllowed, true,
                   0xFF08121A) &&
        enterArena)
        enterArena();
    // The hover test looks at the button even while it is disabled, and through the UI's own
    // hover state, so a window above it (repair, upgrade, ammunition) keeps the tooltip away.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        // Same conditions as arenaAllowed; when both apply, the mercenary's absence is the reason
        // shown.
        if (s.merc_arena_blocked)
            ImGui::SetTooltip("%s", trText("Ein Söldner ist unterwegs - mit keinem Gladiator kann die Arena betreten "
                                           "werden, bis der Einsatz beendet ist."));
        else if (noProtection)
            ImGui::SetTooltip("%s", trText("Schutz ist 0 — Rüstung zuerst reparieren."));
    }
    const float sw = (m - c) / 2, sy = pos.y + B + c, sh = h - B - c;
    if (skinButton("##soeldner", ImVec2(xm, sy), ImVec2(sw, sh), trText("SÖLDNER"), 8, true, true, 0xFF08121A) && openPage)
        openPage("page=soeldner");
    if (skinButton("##missionen", ImVec2(xm + sw + c, sy), ImVec2(sw, sh), trText("MISSIONEN"), 8, true, true,
                   0xFF08121A) &&
        openPage)
        openPage("page=liga&view=missions");
}

// The single path for presets and typed amounts, so the limits and the pending check hold for
// both. A refused call returns early and leaves the window open.
void CampPage::buyAmmo(int32_t amount) {
    if (amount < 1 || amount > kAmmoMaxPerPurchase || actionPending()) return;
    postAction({{"action", "buy_speer"},
                {"inventory_id", std::to_string(ammoWeaponId)},
                {"amount", std::to_string(amount)},
                {"client_snapshot", "1"}},
               trText("Munition gekauft."));
    // Closes the popup being drawn, so this must be called from inside the ammunition window. It
    // closes right after posting.
    ImGui::CloseCurrentPopup();
}

void CampPage::drawAmmoWindow() {
    const float z = uiZoom();
    // The flag is consumed here so that OpenPopup runs once and at the same ID level as the begin
    // call below.
    if (ammoDialogOpen) {
        ImGui::OpenPopup("##ammo-modal");
        ammoDialogOpen = false;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A height of 0 lets ImGui fit the window to its content, which is why each row below reserves
    // its space with a Dummy.
    ImGui::SetNextWindowSize(ImVec2(420 * z, 0));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, 0xFA080F1C);
    ImGui::PushStyleColor(ImGuiCol_Border, 0xFF27A2C9);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 2 * z);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14 * z, 12 * z));
    if (beginModalPopup("##ammo-modal", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float W = ImGui::GetContentRegionAvail().x;
        pushUiFont(14, true);
        const char* title = trText("ANZAHL ERHÖHEN");
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((W - textWidth(title)) / 2, 0.0f));
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(0xFF00D7FF), "%s", title);
        popFont();
        ImGui::Dummy(ImVec2(W, 6 * z));
        pushUiFont(11, false);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(0xFFA0D5E8), "%s",
                           trText("Fernkampfwaffen sind die stärksten Werkzeuge in der Arena. In den Kampf nimmst du "
                                  "eine bestimmte Menge mit, der Rest bleibt im Lager."));
        if (!ammoWeaponName.empty())
            ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(0xFF6080A0), "%s", trServerText(ammoWeaponName).c_str());
        ImGui::PopTextWrapPos();
        popFont();
        ImGui::Dummy(ImVec2(W, 8 * z));
        const bool pending = actionPending();
        for (int32_t q : {10, 50, 100}) {
            const ImVec2 r = ImGui::GetCursorScreenPos();
            pushUiFont(12, true);
            drawTextAt(dl, ImVec2(r.x, r.y + 4 * z), 0xFFA0D5E8, std::to_string(q));
            // Multiplies in 64 bits, since 100 units at 30000000 gold come to 3000000000, beyond
            // the 32-bit range.
            drawTextAt(dl, ImVec2(r.x + 48 * z, r.y + 4 * z), 0xFF00D7FF,
                       std::to_string(int64_t(q) * int64_t(ammoPriceGold)) + trText(" Gold"));
            popFont();
            const std::string id = "##ammo-" + std::to_string(q);
            if (skinButton(id.c_str(), ImVec2(r.x + W - 70 * z, r.y), ImVec2(70 * z, 28 * z), trText("OK"), 10, !pending,
                           true, 0xFF08121A))
                buyAmmo(q);
            // The button was placed at an absolute position and may have moved the cursor. Going
            // back to the row start and reserving 32 units gives each row the same height.
            ImGui::SetCursorScreenPos(r);
            ImGui::Dummy(ImVec2(W, 32 * z));
        }
        ImGui::Dummy(ImVec2(W, 4 * z));
        pushUiFont(11, false);
        ImGui::TextUnformatted(trText("Menge"));
        popFont();
        ImGui::SetNextItemWidth(90 * z);
        ImGui::InputText("##ammo-qty", &ammoQuantityText);
        ImGui::SameLine();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (skinButton("##ammo-custom", at, ImVec2(70 * z, 26 * z), trText("OK"), 10, !pending, true, 0xFF08121A)) {
            const std::optional<int32_t> n = readAmmoQuantity(ammoQuantityText);
            if (n && *n >= 1 && *n <= kAmmoMaxPerPurchase) {
                buyAmmo(*n);
            } else {
                // 10001 gets the maximum message; 0, negative numbers and text without digits get
                // the other. So does a number beyond 32 bits, because the reader returns empty for
                // it.
                message = n && *n > kAmmoMaxPerPurchase ? trText("Maximal 10000 pro Kauf.")
                                                         : trText("Bitte eine gültige Menge (min. 1) eingeben.");
                messageIsError = true;
                messageUntil = now() + 7.0;
            }
        }
        // Returns to the left edge below the button. The 14 units repeat the horizontal window
        // padding pushed above and must change with it.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + 14 * z, at.y + 26 * z));
        ImGui::Dummy(ImVec2(W, 8 * z));
        if (darkButton("##ammo-close", ImGui::GetCursorScreenPos(), ImVec2(110 * z, 26 * z), trText("Schließen"), 10))
            ImGui::CloseCurrentPopup();
        ImGui::Dummy(ImVec2(110 * z, 26 * z));
        ImGui::EndPopup();
    }
    // These match pushes made before the begin call, so they also run on frames when the window is
    // closed.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

// Measures picture and text first, because the frame, the shadow and the window size all depend on
// the taller of the two. It then paints at absolute positions and finally reserves the total area.
// Runs each frame even when closed, to catch an open request and stop the clip.
void CampPage::drawInfoModal() {
    const float z = uiZoom();
    if (infoOpenRequest) {
        ImGui::OpenPopup("##info-modal");
        infoOpenRequest = false;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // 640 units wide, or 92 percent of a narrower display: at zoom 1 a 600 wide display gives 552.
    const float b = std::min(640 * z, 0.92f * display.x);
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(b, 0));
    // ImGui's own background and border are made invisible, since the panel and its frame are
    // painted by hand below.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, 0x00000000);
    ImGui::PushStyleColor(ImGuiCol_Border, 0x00000000);
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, 0xb8020408);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const bool open = beginModalPopup("##info-modal", nullptr,
                                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                                 ImGuiWindowFlags_NoSavedSettings);
    // Popped before the early return so that the open and closed paths both leave the style stacks
    // balanced.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
    if (!open) {
        // Whatever closed it, no clip keeps decoding behind a closed window.
        if (infoHasVideo) {
            video.stop();
            // Clearing the flag makes this stop happen once instead of on each closed frame.
            infoHasVideo = false;
        }
        return;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetWindowPos();
    const ImVec2 I(p.x + 2 * z, p.y + 2 * z);
    // Three 12 unit margins surround two columns split 52 to 48. At zoom 1 with b = 640, W is 636
    // and c is 600, so the picture gets 312 and the text 288.
    const float W = b - 4 * z, c = W - 36 * z, u = 0.52f * c, t = 0.48f * c, cap = 260 * z;

    float m = 0;
    std::string picture;
    if (infoHasVideo) {
        const float a = video.aspect();
        // The aspect is height over width. Until the clip reports one, 9/16 is assumed, so a 312
        // wide column gives 175.5. Tall clips stop at the cap.
        m = std::min((a > 0 ? a : 0.5625f) * u, cap);
    } else if (!infoImage.empty()) {
        picture = assetPath(infoImage);
        const CachedTexture* tex = getTexture(picture);
        // Uses 3/4 until the texture has a usable size, so the box can change height once the
        // image is there.
        const float a = tex->drawId && tex->width > 0 ? float(tex->height) / float(tex->width) : 0.75f;
        m = std::min(a * u, cap);
    }
    const std::string d = toUpperUtf8(trServerText(infoDescription));
    pushUiFont(12, false);
    const float L = 1.45f * ImGui::GetFontSize();
    // Measures the same uppercased text that is drawn later, with the font still pushed. The empty
    // case is handled here because drawCenteredLines would report one line for it.
    const float h = infoDescription.empty() ? 0.0f : drawCenteredLines(nullptr, ImVec2(0, 0), t, 0, d, L);
    popFont();
    const float f = std::min(h, cap);
    // The 65 units are 51 above the content (the 2 unit frame plus the 49 offset used for y) and
    // 14 below it.
    const float G = 65 * z + std::max(f, m);

    // The shadow lies outside the window, where the window's clip rectangle would cut it off.
    dl->PushClipRectFullScreen();
    for (int i = 1; i <= 6; ++i) {
        // Six translucent layers grow from 6 to 36 units. They overlap most near the panel, so the
        // shadow fades outwards.
        const float s = 6.0f * float(i) * z;
        dl->AddRectFilled(ImVec2(p.x - s, p.y - s + 12 * z), ImVec2(p.x + b + s, p.y + G + s + 12 * z), 0x16000000, s);
    }
    dl->PopClipRect();
    dl->AddRectFilled(p, ImVec2(p.x + b, p.y + G), 0xff142131);
    dl->AddRect(p, ImVec2(p.x + b, p.y + G), 0xff223a5a, 0, 0, 2 * z);
    dl->AddRect(ImVec2(p.x + 2 * z, p.y + 2 * z), ImVec2(p.x + b - 2 * z, p.y + G - 2 * z), 0xff0c182a, 0, 0, 1.0f);
    fillGradientV(dl, I, ImVec2(I.x + W, I.y + 36 * z), 0xff203a7a, 0xff10204a);
    drawImage(dl, skinAsset("panel-header.webp"), I, ImVec2(I.x + W, I.y + 36 * z));
    dl->AddLine(ImVec2(I.x, I.y + 36.5f * z), ImVec2(I.x + W, I.y + 36.5f * z), 0xff30508a, z);

    const ImVec2 closePos(I.x + W - 34 * z, I.y + 6 * z), closeMax(closePos.x + 24 * z, closePos.y + 24 * z);
    bool closeHovered = false;
    // Only recorded here; Escape and a click outside add to the same variable, and the closing is
    // done in one place at the end, after the frame is fully drawn.
    bool close = hitArea("##info-close", closePos, ImVec2(24 * z, 24 * z), &closeHovered, true);
    fillGradientV(dl, closePos, closeMax, 0xff88bcd8, 0xff487aa0);
    drawImage(dl, skinAsset("button-normal.webp"), closePos, closeMax);
    dl->AddRect(closePos, closeMax, closeHovered ? 0xff00d7ff : 0xff30506a);
    pushUiFont(16, false);
    drawTextCentered(dl, closePos, closeMax, 0xff08121a, "×");
    popFont();
    pushUiFont(12, false);
    // Ends the title 10 units before the close button so that a long one cannot run underneath it.
    dl->PushClipRect(I, ImVec2(closePos.x - 10 * z, I.y + 36 * z), true);
    drawTextAt(dl, ImVec2(I.x + 10 * z, I.y + (36 * z - ImGui::GetFontSize()) / 2), 0xffc0e0f0,
               toUpperUtf8(trServerText(infoTitle)));
    dl->PopClipRect();
    popFont();

    const float y = I.y + 49 * z;
    if (m > 0) {
        const ImVec2 mMin(I.x + 12 * z, y), mMax(mMin.x + u, y + m);
        const ImVec2 iMin(mMin.x + z, mMin.y + z), iMax(mMax.x - z, mMax.y - z);
        dl->AddRectFilled(mMin, mMax, 0xff05070d);
        if (infoHasVideo) {
            bool hovered = false;
            // The whole picture area is the play and pause switch; the controls drawn over it are
            // only painted.
            if (hitArea("##info-video", mMin, ImVec2(u, m), &hovered, true)) video.togglePlay();
            video.draw(dl, iMin, iMax);
            // The control strip shows on hover, and stays visible while the clip is not playing so
            // that the play sign can be seen.
            if (hovered || !video.isPlaying()) {
                fillGradientV(dl, ImVec2(iMin.x, iMax.y - 22 * z), iMax, 0x00000000, 0xaa000000);
                const float cy = iMax.y - 11 * z, x0 = iMin.x + 10 * z;
                if (video.isPlaying()) {
                    dl->AddRectFilled(ImVec2(x0, cy - 5 * z), ImVec2(x0 + 3 * z, cy + 5 * z), 0xe6ffffff);
                    dl->AddRectFilled(ImVec2(x0 + 6 * z, cy - 5 * z), ImVec2(x0 + 9 * z, cy + 5 * z), 0xe6ffffff);
                } else {
                    dl->AddTriangleFilled(ImVec2(x0, cy - 6 * z), ImVec2(x0, cy + 6 * z), ImVec2(x0 + 10 * z, cy),
                                          0xe6ffffff);
                }
                const float tl = x0 + 20 * z, trk = iMax.x - 10 * z;
                dl->AddRectFilled(ImVec2(tl, cy - 1.5f * z), ImVec2(trk, cy + 1.5f * z), 0x46ffffff, 1.5f * z);
                // Clamped so that a progress value outside 0 to 1 cannot draw past the track. At
                // 0.25, a 200 unit track is filled for 50.
                dl->AddRectFilled(ImVec2(tl, cy - 1.5f * z), ImVec2(tl + (trk - tl) * std::clamp(video.progress(), 0.0f, 1.0f),
                                                                     cy + 1.5f * z),
                                  0xdcffffff, 1.5f * z);
            }
        } else if (getTexture(picture)->drawId) {
            drawImageContain(dl, picture, iMin, iMax, 0.5f);
        }
        dl->AddRect(mMin, mMax, 0xff30506a);
    }
    if (f > 0) {
        // The text area is capped at the same height as the picture, and anything longer scrolls
        // inside the child window.
        const bool scrolls = h > f;
        ImGui::SetCursorScreenPos(ImVec2(I.x + 12 * z + u + 12 * z, y));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, 0x00000000);
        ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, 0x00000000);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6 * z);
        ImGui::BeginChild("##info-desc", ImVec2(t, f), false, scrolls ? 0 : ImGuiWindowFlags_NoScrollbar);
        pushUiFont(12, false);
        // Scrolling text wraps 8 units narrower to clear the 6 unit scrollbar. That can produce
        // more lines than were measured before, so the height returned here is used instead of h.
        const float drawn = drawCenteredLines(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(),
                                              scrolls ? t - 8 * z : t, 0xffc8e4f0, d, L);
        // Text put straight into the draw list does not count as content. This item gives the
        // child its scroll range.
        ImGui::Dummy(ImVec2(1, drawn));
        popFont();
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
    }
    // Everything above was placed absolutely, so the cursor returns to the window's corner and one
    // item of the full panel size sets the automatic height.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(b, G));

    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, true)) close = true;
    // Skips the frame in which the window appears, so that the click that opened it is not also
    // taken as a click outside.
    if (!ImGui::IsWindowAppearing() && clickedOutsideWindow()) close = true;
    if (close) {
        // Stops the clip and clears its flag before closing, so the closed branch at the top has
        // nothing left to do on the next frame.
        video.stop();
        infoHasVideo = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
