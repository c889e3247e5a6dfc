// The league page's frame: the five view tabs, the title band, and for the card views the message
// banner and the scrolling list of arena cards whose button enters an arena.
#include "pages/league/league_page.h"

#include "app/app_context.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <algorithm>

using league_json::intAt;
using league_json::stringAt;

namespace {

// The mercenary view reloads this often while a mission runs.
constexpr double kMissionReloadSec = 8.0;

} // namespace

// Draws the page at origin and returns the height it used, including a margin of 8 units. Replies
// are polled first, so the rest of the frame already works with what they changed.
float LeaguePage::draw(ImVec2 origin, float width) {
    pollReplies();
    ImGui::PushID("kampfplaetze");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float Z = uiZoom();

    const ImVec2 bar0 = origin, bar1(origin.x + width, origin.y + 26 * Z);
    drawImageCover(dl, assetPath("assets/ostrel-reference/navigation-bg.webp"), bar0, bar1, 0.5f, 0.5f);
    // Colours written as plain numbers here go to ImGui in its default 0xAABBGGRR order:
    // 0xff18283a is opaque with red 0x3a, green 0x28 and blue 0x18.
    dl->AddRect(bar0, bar1, 0xff18283a);
    pushUiFont(9, true);
    for (int i = 0; i < 5; ++i) {
        // Both edges come from the index instead of a running sum, so neighbouring tabs meet
        // exactly: at width 500 tab 2 covers 200 to 300.
        const float x0 = origin.x + float(i) * width / 5, x1 = origin.x + float(i + 1) * width / 5;
        if (view == leagueTabs[i].view) dl->AddRectFilled(ImVec2(x0, bar0.y), ImVec2(x1, bar1.y), 0x46122846);
        if (i < 4) dl->AddLine(ImVec2(x1, bar0.y), ImVec2(x1, bar1.y), 0xff20304a);
        drawTextCentered(dl, ImVec2(x0, bar0.y), ImVec2(x1, bar1.y), 0xff08121a, trServerText(leagueTabs[i].label));
        // The tabs share one hit area name, so the index is what keeps their ImGui IDs apart.
        ImGui::PushID(i);
        const bool clicked = hitArea("##liga-tab", ImVec2(x0, bar0.y), ImVec2(x1 - x0, 26 * Z));
        ImGui::PopID();
        // A click is dropped while a request is pending and on the tab already shown. Otherwise
        // the view is switched before fetch, which takes no argument, and loaded is reset so that
        // the loading text can appear.
        if (clicked && !request && view != leagueTabs[i].view) {
            view = leagueTabs[i].view;
            notice.clear();
            loaded = false;
            fetch();
        }
    }
    popFont();

    const float T = origin.y + 26 * Z + 4 * Z;
    fillGradientV(dl, ImVec2(origin.x, T), ImVec2(origin.x + width, T + 20 * Z), 0xff10205a, 0xff08123a);
    dl->AddRect(ImVec2(origin.x, T), ImVec2(origin.x + width, T + 20 * Z), 0xff08102a);
    pushUiFont(10, true);
    const std::string sub = stringAt(snapshot, "subheader");
    drawTextCentered(dl, ImVec2(origin.x, T), ImVec2(origin.x + width, T + 20 * Z), 0xffa0d9f0,
                     sub.empty() ? trTextString("GLADIATOREN-ARENA:") : trServerText(sub));
    popFont();
    const float t0 = T + 20 * Z + 6 * Z;

    float bottom;
    if (view == "soeldner") {
        // The end iterator stands in when the snapshot is no object; it is not dereferenced,
        // because running tests for that first.
        const auto active = snapshot.is_object() ? snapshot.find("active") : snapshot.end();
        const bool running = snapshot.is_object() && active != snapshot.end() && active->is_object();
        // The reload also waits while an ImGui item is active, so it does not interrupt typing in
        // the hours field. Once the item is released, an overdue reload starts on the next frame
        // that meets the other conditions.
        if (loaded && !request && running && !ImGui::IsAnyItemActive() && ImGui::GetTime() - lastFetchTime > kMissionReloadSec)
            fetch();
        bottom = drawMercenaries(dl, origin, t0, width);
    } else {
        bottom = drawCards(dl, origin, t0, width);
    }
    ImGui::PopID();
    return bottom - origin.y + 8 * Z;
}

// Draws the optional banner and a list box of fixed height, and returns the y of the box's bottom
// edge. The banner pushes the box down instead of shrinking it, by advancing the local copy of t0.
float LeaguePage::drawCards(ImDrawList* dl, ImVec2 origin, float t0, float width) {
    const float Z = uiZoom();
    if (!notice.empty() || !error.empty()) {
        // An error hides the notice; the two are not shown together.
        const bool isError = !error.empty();
        pushUiFont(11, true);
        const float H = fontSize();
        dl->AddRectFilled(ImVec2(origin.x, t0), ImVec2(origin.x + width, t0 + H + 8 * Z), isError ? 0xff10184a : 0xff18283a);
        drawTextAt(dl, ImVec2(origin.x + 8 * Z, t0 + 4 * Z), isError ? 0xffb0c0ff : 0xffa0d9f0, isError ? error : notice);
        popFont();
        // Box height plus a gap of 4: at zoom 1 with a text height of 11 the list starts 23 pixels
        // lower.
        t0 += 4 * Z + H + 8 * Z;
    }
    dl->AddRectFilled(ImVec2(origin.x, t0), ImVec2(origin.x + width, t0 + 420 * Z), 0xff142131);
    dl->AddRect(ImVec2(origin.x, t0), ImVec2(origin.x + width, t0 + 420 * Z), 0xff28406a);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 8 * Z, t0 + 8 * Z));
    // The child is transparent so that the box painted just above shows through. The matching pop
    // comes after EndChild.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("##liga-list", ImVec2(width - 16 * Z, 420 * Z - 16 * Z), false,
                      ImGuiWindowFlags_AlwaysVerticalScrollbar);
    // Cards go into the child's own list, which clips them to the scrolling area; through dl they
    // would paint over the page around it.
    ImDrawList* cl = ImGui::GetWindowDrawList();
    const Json& cards = arrayAt(snapshot, "cards");
    // With an error the loading text stays away, since the banner already explains the state; an
    // empty list then gets the note instead.
    if (!loaded && error.empty()) {
        pushUiFont(12, false);
        drawTextAt(cl, ImGui::GetCursorScreenPos(), 0xffc4dce8, trText("Kampfplätze werden geladen …"));
        popFont();
        ImGui::Dummy(ImVec2(1, 24 * Z));
    } else if (cards.empty()) {
        const std::string note = stringAt(snapshot, "note");
        pushUiFont(12, false);
        drawTextAt(cl, ImGui::GetCursorScreenPos(), 0xffc4dce8, note.empty() ? trTextString("Keine Einträge.") : trServerText(note));
        popFont();
        ImGui::Dummy(ImVec2(1, 28 * Z));
    }
    for (size_t i = 0; i < cards.size(); ++i) {
        const Json& card = cards[i];
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 P = ImGui::GetCursorScreenPos();
        const float R = P.x + ImGui::GetContentRegionAvail().x, B = P.y + 100 * Z;
        // Only cards in view are drawn: a long list must not overflow the frame's draw list.
        if (!ImGui::IsRectVisible(P, ImVec2(R, B))) {
            // A skipped card still moves the cursor as a drawn one does, and the empty Dummy makes
            // ImGui count the space. Without both, the scroll range would change with what is
            // visible. The ID must be popped before continuing.
            ImGui::SetCursorScreenPos(ImVec2(P.x, B + 6 * Z));
            ImGui::Dummy(ImVec2(1, 0));
            ImGui::PopID();
            continue;
        }
        const bool A = boolAt(card, "active"), Y = boolAt(card, "playable");
        cl->AddRectFilled(P, ImVec2(R, B), 0xeb05080d);
        cl->AddRect(P, ImVec2(R, B), A ? 0xff14698b : 0xff2a3b4a, 0, 0, A ? 2 * Z : Z);

        const ImVec2 p0(P.x + 4 * Z, P.y + 8 * Z), p1(p0.x + 118 * Z, p0.y + 80 * Z);
        // The black backing stays visible when the card names no image.
        cl->AddRectFilled(p0, p1, 0xff000000);
        const std::string image = assetAt(card, "image", "Ligakarte");
        if (!image.empty()) drawImageCover(cl, assetPath(image), p0, p1, 0.5f, 0.5f);
        cl->AddRect(p0, p1, 0xff333333);
        pushUiFont(9, true);
        cl->AddRectFilled(ImVec2(p0.x, p1.y - 16 * Z), p1, 0xb8000000);
        drawTextCentered(cl, ImVec2(p0.x, p1.y - 16 * Z), p1, 0xffd4e6f0, trServerText(stringAt(card, "level_text")));
        popFont();

        const float X = p1.x + 8 * Z;
        pushUiFont(13, true);
        drawTextAt(cl, ImVec2(X, P.y + 6 * Z), A ? 0xff00ccff : 0xff37afd4, trServerText(stringAt(card, "name")));
        popFont();

        pushUiFont(10, false);
        const float H = fontSize();
        cl->PushClipRect(ImVec2(X, P.y + 24 * Z), ImVec2(R - 8 * Z, B - 30 * Z), true);
        float y = P.y + 24 * Z;
        for (const Json& line : arrayAt(card, "desc")) {
            // Reading a non-string entry as a string would throw, so such entries are passed over
            // and take up no line.
            if (!line.is_string()) continue;
            drawTextAt(cl, ImVec2(X, y), 0xff96b8c9, "- " + trServerText(line.get<std::string>()));
            y += H;
        }
        cl->PopClipRect();
        const float bx = R - 8 * Z - 110 * Z, by = B - 28 * Z;
        // The footer ends 6 units before the button. On a very narrow card the max keeps the
        // clip's right edge from falling left of its start.
        cl->PushClipRect(ImVec2(X, by), ImVec2(std::max(X, bx - 6 * Z), by + 22 * Z), true);
        drawTextAt(cl, ImVec2(X, by + 4 * Z), 0xff3a5cb8, trServerText(stringAt(card, "footer")));
        cl->PopClipRect();
        popFont();

        const std::string label = trServerText(stringAt(card, "button"));
        if (Y) {
            if (darkButton("##los", ImVec2(bx, by), ImVec2(110 * Z, 24 * Z), label.empty() ? trTextString("LOS GEHTS") : label,
                           9, !request)) {
                // A missing number reads as 0 and leads to the notice. The banner has already been
                // drawn by now, so the notice shows from the next frame.
                const int n = intAt(card, "enter", 0);
                if (n >= 1) app->openLoader(n);
                else
                    notice = trTextString(view == "turnier" ? "Turnier-Anmeldung ist in dieser Ansicht noch nicht möglich."
                                                            : "Diese Ansicht startet noch nicht in die Arena.");
            }
        } else {
            // Same place and size as the button, but without a hit area, so it cannot be clicked.
            // The server's status text fills in for an empty label.
            const ImVec2 q0(bx, by), q1(bx + 110 * Z, by + 24 * Z);
            cl->AddRectFilled(q0, q1, 0xff10141a);
            cl->AddRect(q0, q1, 0xff444444);
            pushUiFont(8, true);
            cl->PushClipRect(q0, q1, true);
            drawTextCentered(cl, q0, q1, 0xff888888, label.empty() ? trServerText(stringAt(card, "status")) : label);
            cl->PopClipRect();
            popFont();
        }
        ImGui::SetCursorScreenPos(ImVec2(P.x, B + 6 * Z));
        ImGui::Dummy(ImVec2(1, 0));
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    return t0 + 420 * Z;
}
