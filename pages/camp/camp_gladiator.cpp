/*
 * Draws the gladiator panel from top to bottom: the header, the facts beside the preview box,
 * three training cards, the jackpot line and, during the event, the helmet strip. Each block takes
 * its top from the measured height of the one above, so a change in one moves those below it. The
 * values are read anew from snapshot and extra on every draw. A training button only fills in the
 * confirmation dialog's fields, while the helmet button posts its action directly; both are
 * disabled while an action is pending. The page message is drawn last, so it lies over the rest.
 */
#include "app/app_context.h"
#include "app/asset_path.h"
#include "pages/camp/camp_layout.h"
#include "pages/camp/camp_page.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <algorithm>

using namespace camp;

namespace {

// The name is shown as it stands, while the subtitle is a German text that passes through trText.
// The cost is in gold and is compared with the session's gold.
struct TrainingTier {
    const char* name;
    const char* subtitle;
    double cost;
};

// Level i is entry i - 1. The first entry's cost is not reached, since level 1 is never offered
// for training.
constexpr TrainingTier kTiers[3] = {
    {"Usitatus", "Stufe 1", 0},
    {"Validus", "x2 Werte", 60000},
    {"Robustus", "x3 Werte", 320000},
};

// The header bar of the panel's sections; returns its height.
float drawPanelHeader(ImDrawList* dl, ImVec2 pos, float width, const std::string& title) {
    const float z = uiZoom();
    const bool dark = skinIndex() == 1;
    pushUiFont(10, true);
    // Read after the font is pushed, because the bar's height follows the font. Callers place the
    // next block by the returned value.
    const float h = ImGui::GetFontSize() + 6 * z;
    const ImVec2 max(pos.x + width, pos.y + h);
    // The gradient lies under the skin's image and shows wherever that does not cover it.
    fillGradientV(dl, pos, max, dark ? 0xff40302a : 0xff1c3d6e, dark ? 0xff30221a : 0xff12294a);
    drawImage(dl, skinAsset("panel-header.webp"), pos, max);
    if (dark) dl->AddRect(pos, max, 0xff60483a);
    // Keeps a long title, such as one with the character's name in it, inside the bar.
    dl->PushClipRect(pos, max, true);
    drawTextCentered(dl, pos, max, dark ? 0xfff6eee8 : 0xffc0e0f0, toUpperUtf8(title));
    dl->PopClipRect();
    popFont();
    return h;
}

} // namespace

// The frame's height comes from gladiatorPanelHeight(extra) before any block is laid out, and the
// blocks below do not enlarge it. Whoever changes a block's height here must keep that function in
// step.
void CampPage::drawGladiatorPanel(ImVec2 origin, float width) {
    const float z = uiZoom();
    const bool dark = skinIndex() == 1;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float height = gladiatorPanelHeight(extra);
    const ImVec2 max(origin.x + width, origin.y + height);
    dl->AddRectFilled(origin, max, dark ? 0xff18100c : 0xff18243a);
    // The light skin draws the background at alpha 0x5a, about 35 percent, so the fill shows
    // through; the dark skin draws it in full.
    drawImage(dl, campBackgroundPath(), origin, max, dark ? 0xffffffff : 0x5affffff);
    dl->AddRect(origin, max, dark ? 0xff60483a : 0xff28406a);
    const float L = origin.x + 2 * z, W = width - 4 * z, T = origin.y + 2 * z;
    const float header = drawPanelHeader(dl, ImVec2(L, T), W, trText("GLADIATOREN-INFOS: ") + snapshot.character_display);
    const float y0 = T + header + 3 * z;

    // Preview box: the 3D figure once loaded, the picture until then; a missing picture leaves it empty.
    const ImVec2 boxMin(L + W - 66 * z, y0), boxMax(L + W - 2 * z, y0 + 92 * z);
    dl->AddRectFilled(boxMin, boxMax, 0x6e000000);
    {
        const int tier = snapshot.training_tier;
        const std::string model = gladiatorModelPath(snapshot.character_display, tier);
        // The scale shows the training level: below 2 the figure is slim and tall, at 2 evenly
        // enlarged, and from 3 on broad and slightly lower.
        float sx = 0.9f, sy = 1.1f, sz = 0.9f;
        if (tier >= 3) sx = 1.2f, sy = 0.95f, sz = 1.2f;
        else if (tier == 2) sx = sy = sz = 1.05f;
        preview.setModel(model.empty() ? model : assetPath(model), sx, sy, sz);
        // Both flags are needed, so a helmet marked as worn but not unlocked is not put on the
        // figure. The strip at the bottom applies the same test for its button text.
        preview.setHelmet(assetPath("assets/models/khelm.glb"), extra.halloween_can && extra.halloween_worn);
        if (preview.poll()) preview.draw(dl, boxMin, boxMax);
        else if (!snapshot.char_image.empty()) drawImageContain(dl, assetPath(snapshot.char_image), boxMin, boxMax, 1.0f);
    }
    dl->AddRect(boxMin, boxMax, dark ? 0xff60483a : 0xff30506a);

    // Nine facts.
    const ImU32 labelColour = dark ? 0xffbca89a : 0xff6080a0;
    const ImU32 plain = dark ? 0xffe8ded8 : 0xffa0d5e8;
    const char* active = trText("Aktiv");
    const char* inactive = trText("Nicht Aktiv");
    struct Row {
        const char* label;
        std::string value;
        ImU32 colour;
        bool separator;
    };
    // The training section's top is worked out with a literal 9 times the row height, so adding or
    // removing a row means changing that number as well. The player title in extra goes before the
    // snapshot's, which serves when the former is empty.
    const Row rows[] = {
        {"Dein Titel:", extra.player_title.empty() ? snapshot.player_title : extra.player_title, 0xff37afd4, true},
        {"Deine Stufe:", std::to_string(snapshot.char_level), plain, true},
        {"Deine Liga:", snapshot.league_name, 0xff00ff00, true},
        {"Schutz akt.:", formatNumber(snapshot.total_defense_cur, 2), 0xff5555ff, true},
        {"Schutz max.:", formatNumber(snapshot.total_defense, 2), 0xff5555ff, true},
        {"Siegpunkte:", formatNumber(snapshot.siegpunkte, 2), plain, true},
        {"Premium:", snapshot.premium_active ? active : inactive, snapshot.premium_active ? 0xff00ff00 : 0xff888888,
         false},
        {"Clan:", extra.clan_name.empty() ? "-" : extra.clan_name, plain, false},
        {"2FA:", extra.two_fa ? active : inactive, extra.two_fa ? 0xff00ff00 : 0xff4444cc, false},
    };
    pushUiFont(10, false);
    const float rowH = ImGui::GetFontSize() + 3 * z;
    // The facts end 6 units short of the preview box, and each row is clipped to this span so that
    // a long value cannot run into the figure.
    const float left = L + 4 * z, right = boxMin.x - 6 * z;
    float ry = y0;
    for (const Row& r : rows) {
        dl->PushClipRect(ImVec2(left, ry), ImVec2(right, ry + rowH), true);
        drawTextAt(dl, ImVec2(left, ry + z), labelColour, trText(r.label));
        drawTextRight(dl, ImVec2(right, ry + z), r.colour, r.value);
        if (r.separator)
            dl->AddLine(ImVec2(left, ry + rowH - 1), ImVec2(right, ry + rowH - 1), dark ? 0x5a60483a : 0x2627a2c9);
        dl->PopClipRect();
        ry += rowH;
    }
    popFont();

    // Training tiers.
    const float trainTop = y0 + std::max(92 * z, 9 * rowH) + 3 * z;
    const float th = drawPanelHeader(dl, ImVec2(L, trainTop), W, trText("GLADIATOREN TRAINIEREN"));
    const float cardTop = trainTop + th + 3 * z;
    const float h8 = lineHeight(8, false);
    // Three cards and two gaps of 3 fill W. The height is the sum of the offsets used below: the
    // disc ends at h8 + 36, the subtitle runs from h8 + 38 to 2 h8 + 38, the button from 2 h8 + 40
    // to 2 h8 + 56, and 2 remain as margin, all times the zoom.
    const float cardW = (W - 6 * z) / 3, cardH = 2 * h8 + 58 * z;
    const int t = snapshot.training_tier;
    // The picture files follow the lower-case character name except for Valeria, whose stem has an
    // added s: her level 2 picture is valeriasstufe2.png.
    std::string stem = snapshot.character_display == "Valeria" ? "valerias" : toLowerAscii(snapshot.character_display);
    for (int i = 1; i <= 3; ++i) {
        const TrainingTier& tier = kTiers[i - 1];
        const float cx = L + float(i - 1) * (cardW + 3 * z);
        const ImVec2 cMin(cx, cardTop), cMax(cx + cardW, cardTop + cardH);
        const bool reached = t >= i;
        // Only the next level can be trained. At level 0 or 1 that is card 2, at level 2 card 3,
        // and at level 3 none. At level 0 card 1 is neither reached nor trainable and so reads as
        // locked.
        const bool trainable = (i == 2 && t < 2) || (i == 3 && t == 2);
        dl->AddRectFilled(cMin, cMax, dark ? 0x8c18100a : 0x73060a14);
        dl->AddRect(cMin, cMax, reached ? (dark ? 0xffe8b48a : 0xff27a2c9) : (dark ? 0xff60483a : 0xff20385a));
        pushUiFont(8, true);
        drawTextCentered(dl, ImVec2(cx, cardTop + 2 * z), ImVec2(cMax.x, cardTop + 2 * z + h8),
                         reached ? 0xff00d7ff : 0xffa0d5e8, std::string(tier.name) + (reached ? " ✓" : ""));
        popFont();
        const ImVec2 disc(cx + cardW * 0.5f, cardTop + 4 * z + h8 + 16 * z);
        dl->AddCircleFilled(disc, 16 * z, 0xff080e1a, 32);
        // The name is the server's: the picture it names must stay under the public root.
        const std::string picture =
            stem.empty() ? stem : confineAssetPath("assets/images/chars/" + stem + "stufe" + std::to_string(i) + ".png", "Stufenbild", webAssetPath);
        // With no usable picture path the dark disc stays empty and the card keeps its layout.
        if (!picture.empty())
            drawImageContain(dl, assetPath(picture),
                             ImVec2(disc.x - 16 * z, disc.y - 16 * z), ImVec2(disc.x + 16 * z, disc.y + 16 * z), 0.5f);
        pushUiFont(8, false);
        const float subTop = cardTop + 38 * z + h8;
        drawTextCentered(dl, ImVec2(cx, subTop), ImVec2(cMax.x, subTop + h8), dark ? 0xffbca89a : 0xff6080a0,
                         trText(tier.subtitle));
        popFont();

        const ImVec2 bMin(cx + 2 * z, subTop + h8 + 2 * z), bMax(cMax.x - 2 * z, subTop + h8 + 18 * z);
        // The three buttons share the name ##tier, so the pushed level is what gives them
        // different ImGui IDs.
        ImGui::PushID(i);
        bool hovered = false;
        // A pending action blocks the click, but the label and base colours below depend on
        // reached and trainable alone, so the button does not change its wording while waiting.
        const bool enabled = trainable && !actionPending();
        const bool pressed = hitArea("##tier", bMin, ImVec2(bMax.x - bMin.x, bMax.y - bMin.y), &hovered, enabled);
        ImGui::PopID();
        const char* label = reached ? trText("TRAINIERT") : trainable ? trText("TRAINIEREN") : trText("GESPERRT");
        ImU32 labelColour2;
        if (dark) {
            // The pointer brightens a button only when its level can be trained; reached and
            // locked ones keep their plain colours in both skins.
            const bool hot = hovered && trainable;
            fillGradientV(dl, bMin, bMax, hot ? 0xff88736a : 0xff68554a, hot ? 0xff54423a : 0xff40302a);
            drawImage(dl, skinAsset("button-normal.webp"), bMin, bMax);
            dl->AddRect(bMin, bMax, 0xff30221a);
            labelColour2 = reached || trainable ? 0xfffaf4f0 : 0xffbca89a;
        } else if (reached) {
            fillGradientV(dl, bMin, bMax, 0xff1a3e5a, 0xff071b2f);
            dl->AddRect(bMin, bMax, 0xff27a2c9);
            labelColour2 = 0xff00d7ff;
        } else if (trainable) {
            fillGradientV(dl, bMin, bMax, hovered ? 0xff2626a8 : 0xff1e1e8c, hovered ? 0xff10105a : 0xff0c0c45);
            dl->AddRect(bMin, bMax, hovered ? 0xff8080ff : 0xff4040c0);
            labelColour2 = 0xffd0f3ff;
        } else {
            dl->AddRectFilled(bMin, bMax, 0xff222222);
            dl->AddRect(bMin, bMax, 0xff444444);
            labelColour2 = 0xff777777;
        }
        pushUiFont(8, true);
        drawTextCentered(dl, bMin, bMax, labelColour2, label);
        popFont();

        if (pressed) {
            confirmOpenRequest = true;
            // Cleared before the gold check, so the dialog for too little gold cannot carry the
            // fields of an earlier choice.
            confirmFields.clear();
            const double cost = tier.cost;
            // Gold equal to the cost is enough: for Validus 60000 passes and 59999 does not.
            // Nothing is sent from here; the allowed case leaves the action and target level in
            // confirmFields.
            if (app->session.gold < cost) {
                confirmTitle = trText("ZU WENIG GOLD");
                confirmText = trText("Du benötigst ") + formatNumber(cost, 0) +
                              trText(" Gold, um diese Ausbildung zu beginnen.");
                confirmAllowed = false;
            } else {
                confirmTitle = trText("AUSBILDUNG STARTEN");
                confirmText = trText("Möchtest du das Training zum ") + std::string(tier.name) + trText("\nfür ") +
                              formatNumber(cost, 0) + trText(" Gold absolvieren?");
                confirmAllowed = true;
                confirmFields = {{"action", "train_char"}, {"target_level", std::to_string(i)}};
                confirmSuccessText = trText("Ausbildung abgeschlossen.");
            }
        }
    }

    // Jackpot line: the pair centred.
    const float jackTop = cardTop + cardH + 3 * z;
    pushUiFont(10, true);
    {
        const std::string a = trText("Jackpot-Battle: "), b = trText("nicht angemeldet");
        const float wa = textWidth(a), wb = textWidth(b);
        // Both widths are measured first so that the two colours are centred as one line: with W
        // 300 and widths of 80 and 100 the first part starts at L + 60 and the second at L + 140.
        const float jx = L + (W - wa - wb) * 0.5f;
        drawTextAt(dl, ImVec2(jx, jackTop + 2 * z), plain, a);
        drawTextAt(dl, ImVec2(jx + wa, jackTop + 2 * z), 0xff4040ff, b);
    }
    // Taken before the font is popped, since the helmet strip's top is reckoned from this line's
    // height.
    const float b10 = ImGui::GetFontSize();
    popFont();

    if (extra.halloween_event) {
        const float top = jackTop + b10 + 6 * z;
        const ImVec2 kMin(L, top), kMax(L + W, top + 28 * z);
        dl->AddRectFilled(kMin, kMax, dark ? 0xff201814 : 0xff0c182a);
        dl->AddRect(kMin, kMax, 0xff2078c9);
        drawImage(dl, assetPath("assets/images/items/khelm.png"), ImVec2(L + 4 * z, top + 3 * z),
                  ImVec2(L + 26 * z, top + 25 * z));
        pushUiFont(9, true);
        drawTextAt(dl, ImVec2(L + 30 * z, top + 2 * z), 0xff47b3ff, trText("Kürbishelm"));
        popFont();
        pushUiFont(8, false);
        // A missing unlock is tested first, so it decides the text whatever the worn flag says.
        const char* status = !extra.halloween_can ? trText("Skin nicht freigeschaltet")
                             : extra.halloween_worn ? trText("Ausgerüstet")
                                                    : trText("Abgelegt");
        drawTextAt(dl, ImVec2(L + 30 * z, top + 14 * z), labelColour, status);
        popFont();
        const bool worn = extra.halloween_can && extra.halloween_worn;
        if (darkButton("##khelm", ImVec2(L + W - 81 * z, top + 4 * z), ImVec2(78 * z, 20 * z),
                       worn ? trText("Ablegen") : trText("Ausrüsten"), 8, extra.halloween_can && !actionPending())) {
            // The old state is kept because the flag is flipped before the post, while the field
            // sent and the message both depend on what it was. The flip shows in the panel without
            // waiting for the reply.
            const bool wasWorn = extra.halloween_worn;
            extra.halloween_worn = !wasWorn;
            postAction({{"action", "halloween_helm_wear"}, {"worn", wasWorn ? "0" : "1"}},
                       wasWorn ? trText("Kürbishelm abgelegt.") : trText("Kürbishelm aufgesetzt."));
        }
    }

    // The page message, over the panel's top.
    if (!message.empty() && messageUntil > now()) {
        // The font is pushed before the box is measured, as its height comes from the font size.
        // Text wider than the box is clipped.
        pushUiFont(10, true);
        const ImVec2 mMin(L + 6 * z, origin.y + 24 * z), mMax(L + W - 6 * z, origin.y + 24 * z + ImGui::GetFontSize() + 8 * z);
        dl->AddRectFilled(mMin, mMax, 0xeb040812);
        dl->AddRect(mMin, mMax, messageIsError ? 0xff4444cc : 0xff27a2c9);
        dl->PushClipRect(mMin, mMax, true);
        drawTextCentered(dl, mMin, mMax, messageIsError ? 0xff6060ff : 0xff7ad09a, message);
        dl->PopClipRect();
        popFont();
    }
}
