// One mercenary mission in the mercenary view: the running one with its stage, report, progress,
// figures, return time and early end, or the finished one with its report and the claim button.
#include "pages/league/league_page.h"

#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

using league_json::intAt;
using league_json::stringAt;

// Draws into layoutList, so it must run inside a draw that has set that list. The hit test comes
// first because its hover result picks the gradient, and it is given !request, since the page runs
// one request at a time.
bool LeaguePage::dangerButton(const char* id, ImVec2 pos, ImVec2 size, const std::string& label) {
    const float Z = uiZoom();
    bool hovered = false;
    const bool clicked = hitArea(id, pos, size, &hovered, !request);
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    fillGradientV(layoutList, pos, end, hovered ? 0xff20308a : 0xff10206b, hovered ? 0xff081452 : 0xff08103d);
    layoutList->AddRect(pos, end, 0xff09152b, 0, 0, 2 * Z);
    pushUiFont(10, true);
    drawTextCentered(layoutList, pos, end, 0xffd4e6f0, label);
    popFont();
    return clicked;
}

// The box is 58 units high. The value may wrap from 26 down to 54 units, 4 short of the lower
// edge, and the caller steps 72 units on, which leaves a gap of 14.
void LeaguePage::drawStatBox(float x, float top, float width, const std::string& label, const std::string& value) {
    const float Z = uiZoom();
    const ImVec2 a(x, top), b(x + width, top + 58 * Z);
    layoutList->AddRectFilled(a, b, 0x50000000);
    layoutList->AddRect(a, b, 0xff28406a);
    pushUiFont(10, true);
    drawTextAt(layoutList, ImVec2(x + 10 * Z, top + 8 * Z), 0xff90b0c8, toUpperUtf8(label));
    popFont();
    pushUiFont(13, true);
    drawWrappedText(layoutList, ImVec2(x + 10 * Z, top + 26 * Z), width - 20 * Z, b.y - 4 * Z, 0xff00ccff, value);
    popFont();
}

// Takes layoutY as the panel's top and, on both ways out, leaves it 8 units below the panel so
// that the next block can stack there. Inside, t is the running cursor, and each section moves it
// on by its own height.
void LeaguePage::drawMission(const char* title, const Json& mission, bool claimable) {
    const float Z = uiZoom(), P = 12 * Z;
    ImDrawList* dl = layoutList;
    const float X0 = layoutX, W = layoutW, y = layoutY;
    const Json& lines = arrayAt(mission, "lines");
    // The box is drawn before its contents, so the height has to be known up front and must follow
    // the steps of t below. Three report lines give 48 + 40 + 76 = 164 units. For a running
    // mission the steps add up to 434, the button takes 28, and 14 remain below it: 476. The open
    // question adds 40.
    const float h = claimable ? float(lines.size()) * 16 * Z + 40 * Z + 76 * Z : 476 * Z + (confirmCancel ? 40 * Z : 0);
    drawPanelBox(h);
    float t = y + P;

    pushUiFont(11, true);
    drawTextAt(dl, ImVec2(X0 + P, t), 0xffa0d9f0, title);
    popFont();
    t += 16 * Z;
    dl->AddRectFilled(ImVec2(X0 + P, t), ImVec2(X0 + P + 72 * Z, t + 2 * Z), 0xff14698b);
    t += 8 * Z;

    const std::string summary = trTextString("Söldner: ") + stringAt(mission, "char_name") + trText("   ·   Beute für: ") +
                                stringAt(mission, "reward_name") + "   ·   " + trServerText(stringAt(mission, "type_label")) +
                                "   ·   " + trServerText(stringAt(mission, "arena"));
    pushUiFont(11, false);
    drawWrappedText(dl, ImVec2(X0 + P, t), W - 2 * P, t + 32 * Z, 0xffc4dce8, summary);
    popFont();
    t += 36 * Z;

    // A finished mission is complete within this branch: it has no stage, progress or cancel
    // controls, and it has to advance layoutY itself before returning.
    if (claimable) {
        pushUiFont(11, false);
        for (const Json& line : lines) {
            // get<std::string>() throws on any other JSON type, so such entries are passed over.
            if (!line.is_string()) continue;
            t += drawWrappedText(dl, ImVec2(X0 + P, t), W - 2 * P, t + 32 * Z, 0xffc4dce8, line.get<std::string>()) + 2 * Z;
        }
        popFont();
        t += 8 * Z;
        // The click only starts the POST. The snapshot is replaced later, when the fetch that
        // follows the action's reply is applied.
        if (skinButton("##claim", ImVec2(X0 + P, t), ImVec2(220 * Z, 28 * Z), trText("BELOHNUNG ABHOLEN"), 10, !request, true,
                       0xff08121a))
            claimMission(mission);
        layoutY = y + h + 8 * Z;
        return;
    }

    // The stage: the gladiator's picture and the mission's report.
    const ImVec2 s0(X0 + P, t), s1(X0 + W - P, t + 188 * Z);
    dl->AddRectFilled(s0, s1, 0xff08101a);
    // The colours run clockwise from the top left: a faint tint, full transparency, then two dark
    // lower corners that shade the base fill.
    dl->AddRectFilledMultiColor(s0, s1, 0x2810185a, 0x00000000, 0x8c000000, 0xaa000000);
    dl->AddRect(s0, s1, 0xff09152b, 0, 0, 2 * Z);
    const std::string charName = stringAt(mission, "char_name");
    std::string picture;
    // The mission is matched to its gladiator by name. The loop does not stop at a hit, so the
    // last match counts; without one, picture stays empty and the stage is drawn without an image.
    for (const Json& c : arrayAt(snapshot, "chars"))
        if (stringAt(c, "name") == charName) picture = assetAt(c, "image", "Ligamission");
    if (!picture.empty()) {
        // 38 % of the free width goes to the left of the picture, which keeps it clear of the
        // report on the right. On a stage 700 units wide it spans 209 to 359, while the report
        // begins at 462.
        const float left = s0.x + (s1.x - s0.x - 150 * Z) * 0.38f;
        drawImageContain(dl, assetPath(picture), ImVec2(left, s0.y + 8 * Z), ImVec2(left + 150 * Z, s1.y - 8 * Z), 0.5f);
    }
    // The report is 238 - 8 = 230 units wide; 8 units of padding on either side give the 214 used
    // for its texts.
    const ImVec2 r0(s1.x - 238 * Z, s0.y + 8 * Z), r1(s1.x - 8 * Z, s1.y - 8 * Z);
    dl->AddRectFilled(r0, r1, 0xb808101a);
    dl->AddRect(r0, r1, 0xff354b5e);
    pushUiFont(10, true);
    drawTextAt(dl, ImVec2(r0.x + 8 * Z, r0.y + 6 * Z), 0xffc8e6f0, trText("EINSATZ-PROTOKOLL"));
    popFont();
    const std::string counts = trServerText(stringAt(mission, "unit_label")) + "  " + std::to_string(intAt(mission, "current", 0)) +
                               " / " + std::to_string(intAt(mission, "total", 0));
    const std::string loot = missionLootText(mission);
    pushUiFont(10, false);
    // The height used by the counts places the loot below them, even when they wrap. Both texts
    // share the same lower limit.
    const float used = drawWrappedText(dl, ImVec2(r0.x + 8 * Z, r0.y + 24 * Z), 214 * Z, r1.y - 6 * Z, 0xffc8e6f0, counts);
    drawWrappedText(dl, ImVec2(r0.x + 8 * Z, r0.y + 24 * Z + used + 4 * Z), 214 * Z, r1.y - 6 * Z, 0xff90b0c8, loot);
    popFont();
    t += 200 * Z;

    // Progress.
    const std::string percent = missionPercentText(mission);
    pushUiFont(11, false);
    drawTextAt(dl, ImVec2(X0 + P, t), 0xff90b0c8, trText("FORTSCHRITT"));
    drawTextRight(dl, ImVec2(X0 + W - P, t), 0xff90b0c8, percent);
    popFont();
    t += 18 * Z;
    const ImVec2 b0(X0 + P, t), b1(X0 + W - P, t + 12 * Z);
    dl->AddRectFilled(b0, b1, 0xff14283d);
    double progress = 0;
    // A progress that is missing or not a number leaves the bar empty instead of throwing.
    if (const auto it = mission.find("progress"); it != mission.end() && it->is_number()) progress = it->get<double>();
    // Keeps the fill inside the bar and in step with missionPercentText, which clamps to the same
    // range: 250 fills it whole, 37.5 fills 0.375 of it. NaN fails both comparisons and becomes 0.
    progress = progress > 100 ? 100 : progress > 0 ? progress : 0;
    if (progress > 0)
        fillGradientV(dl, b0, ImVec2(b0.x + (b1.x - b0.x) * float(progress / 100), b1.y), 0xff6aa9c9, 0xff14698b);
    dl->AddRect(b0, b1, 0xff09152b);
    t += 22 * Z;

    // Two figures.
    const float B = (W - 2 * P - 10 * Z) * 0.5f;
    const std::string unit = stringAt(mission, "unit_label");
    // The server's unit is the heading; a mission without one gets the fixed crate text.
    drawStatBox(X0 + P, t, B, unit.empty() ? trTextString("Kisten zerstört") : trServerText(unit),
                std::to_string(intAt(mission, "current", 0)) + " / " + std::to_string(intAt(mission, "total", 0)));
    drawStatBox(X0 + P + B + 10 * Z, t, B, trText("Bisher gesammelt"), loot);
    t += 72 * Z;

    pushUiFont(10, true);
    drawTextAt(dl, ImVec2(X0 + P, t), 0xff90b0c8, trText("RÜCKKEHR IN"));
    popFont();
    t += 16 * Z;
    pushUiFont(22, true);
    drawTextAt(dl, ImVec2(X0 + P, t), 0xff00ccff, missionRemainingText(mission));
    popFont();
    t += 34 * Z;

    // Ending a mission takes two clicks, and this first one sends nothing. The flag changes after
    // h was computed, so the taller panel and the question appear together in the next draw.
    if (!confirmCancel) {
        if (dangerButton("##cancel", ImVec2(X0 + P, t), ImVec2(180 * Z, 28 * Z), trText("EINSATZ BEENDEN"))) confirmCancel = true;
    } else {
        pushUiFont(11, false);
        drawWrappedText(dl, ImVec2(X0 + P, t), W - 2 * P, t + 32 * Z, 0xffc4dce8,
                        trText("Einsatz jetzt beenden? Du erhältst die Beute für die bisherige Laufzeit."));
        popFont();
        t += 36 * Z;
        // The confirmation stays until the reply arrives.
        if (dangerButton("##cancel-yes", ImVec2(X0 + P, t), ImVec2(150 * Z, 28 * Z), trText("JA, BEENDEN"))) cancelMission(mission);
        // Declining sends nothing and just closes the question. The offset of 158 is the other
        // button's 150 plus a gap of 8.
        if (skinButton("##cancel-no", ImVec2(X0 + P + 158 * Z, t), ImVec2(150 * Z, 28 * Z), trText("WEITER JAGEN"), 10, !request,
                       true, 0xff08121a))
            confirmCancel = false;
    }
    layoutY = y + h + 8 * Z;
}
