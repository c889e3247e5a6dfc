/*
 * Draws a column of round portraits from snapshot.all_chars and turns a click on one into a
 * character switch or a visit to the market. An owned, inactive character posts switch_char and
 * leaves the request in actionReply, with the success text and the curtain state set beside it. An
 * unowned one calls openPage instead and sends nothing itself. Clicks are ignored while
 * actionPending() holds, so a second switch cannot overwrite the first reply.
 */
#include "app/app_context.h"
#include "pages/camp/camp_page.h"
#include "ui/fonts.h"
#include "ui/row_view.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

void CampPage::drawThumbnails(ImVec2 pos) {
    if (!loaded || snapshot.all_chars.empty()) return;
    const float z = uiZoom();
    const float r = 20 * z;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cx = pos.x + 39 * z;
    // A server may list as many gladiators as a reply holds: only the portraits in view are drawn.
    const double top = double(pos.y) + 184 * z, step = 54 * z;
    const RowSpan shown = rowsInView(top, step, 2 * r, snapshot.all_chars.size());
    for (size_t i = shown.first; i < shown.last; ++i) {
        const CampCharacter& c = snapshot.all_chars[i];
        const float cy = rowTop(top, step, i) + r;
        // The hit area has the same name on each row; the character's id keeps the ImGui ids
        // apart.
        ImGui::PushID(c.id);
        bool hovered = false;
        const bool clicked = hitArea("##thumb", ImVec2(cx - r, cy - r), ImVec2(2 * r, 2 * r), &hovered, true);
        const ImVec2 centre(cx, cy);
        dl->AddCircleFilled(centre, r, 0xff000000, 32);
        if (!c.image_path.empty()) drawImageCircle(dl, assetPath(c.image_path), centre, r);
        if (c.is_active) dl->AddCircle(centre, r + 2 * z, 0xff00d7ff, 32, 2 * z);
        dl->AddCircle(centre, r, hovered ? 0xff00d7ff : 0xff1a5e7a, 32, 1.0f);
        if (!c.is_owned) {
            // The veil is one pixel smaller than the portrait, so the ring drawn just before stays
            // visible around it.
            dl->AddCircleFilled(centre, r - 1, 0x8c000000, 32);
            pushUiFont(7, true);
            drawTextCentered(dl, ImVec2(cx - r, cy - r), ImVec2(cx + r, cy + r), 0xffa0d5e8, trText("MARKT"));
            popFont();
        }
        if (hovered) {
            std::string tip = trServerText(c.name);
            if (!c.is_owned) tip += trText(" — Im Markt kaufen");
            ImGui::SetTooltip("%s", tip.c_str());
        }
        if (clicked && !c.is_active && !actionPending()) {
            if (!c.is_owned) {
                // The market's own key for its gladiator tab.
                if (openPage) openPage("page=markt&cat=gladiatoren");
            } else {
                actionKind = 1;
                actionSuccessText = trText("Gladiator gewechselt.");
                curtainState = 1;
                // Backdated by the progress already made: at progress 0.5 the start lies 0.35 s
                // before now, not at zero progress.
                curtainStart = now() - double(curtainProgress) * 0.7;
                const Json body = {{"action", "switch_char"}, {"char_id", c.id}};
                actionReply = Http::postJsonAsync(app->config.api_base + "arena_client_lager.php", body.dump());
            }
        }
        ImGui::PopID();
    }
}
