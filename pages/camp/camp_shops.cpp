// The camp's shop panels and windows hold their place in the layout; their contents come with the
// shops themselves. The action bar already carries the way into the arena.
#include "pages/camp/camp_layout.h"
#include "pages/camp/camp_page.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/translate.h"
#include "ui/widgets.h"

#include <algorithm>

using namespace camp;

namespace {

void placeholderFrame(ImVec2 pos, ImVec2 size) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool dark = skinIndex() == 1;
    const ImVec2 max(pos.x + size.x, pos.y + size.y);
    fillGradientV(dl, pos, max, dark ? 0xff30221a : 0xc70c1c30, dark ? 0xff18100c : 0xdb060e18);
    dl->AddRect(pos, max, dark ? 0xff60483a : 0xff223a5a);
}

} // namespace

float CampPage::drawAlloyShop(ImVec2 pos, float width) {
    const float z = uiZoom();
    const float hb = lineHeight(11, true) + 4 * z;
    const float H = std::max(hb + 152 * z, 110 * z);
    placeholderFrame(pos, ImVec2(width, H));
    pushUiFont(11, true);
    drawTextAt(ImGui::GetWindowDrawList(), ImVec2(pos.x + 8 * z, pos.y + 6 * z),
               skinIndex() == 1 ? 0xFFF6EEE8 : 0xFFA0D9F0, trText("HIER ERHÄLTST DU LEGIERUNGEN"));
    popFont();
    return H;
}

void CampPage::drawAlloyQuickPanel(ImVec2 pos, float width, float height) { placeholderFrame(pos, ImVec2(width, height)); }

void CampPage::drawAbilityShop(ImVec2 pos, float width, float height) { placeholderFrame(pos, ImVec2(width, height)); }

void CampPage::drawActionBar(ImVec2 pos, float width, float height) {
    const float z = uiZoom();
    const float c = 3 * z;
    const float u = (width - 2 * c) / 3.35f, m = 1.35f * u;
    placeholderFrame(pos, ImVec2(u, height));
    placeholderFrame(ImVec2(pos.x + u + c + m + c, pos.y), ImVec2(u, height));
    const float B = std::max(height - 22 * z - c, 32 * z);
    const bool noProtection = snapshot.total_defense > 0 && snapshot.total_defense_cur <= 0;
    const bool arenaAllowed = !snapshot.merc_arena_blocked && !noProtection;
    if (skinButton("##to-arena", ImVec2(pos.x + u + c, pos.y), ImVec2(m, B), trText("ZUR ARENA"), 12, arenaAllowed, true,
                   0xFF08121A) &&
        enterArena)
        enterArena();
    placeholderFrame(ImVec2(pos.x + u + c, pos.y + B + c), ImVec2(m, height - B - c));
}

void CampPage::drawAmmoDialog() { ammoDialogOpen = false; }
void CampPage::drawUpgradeWindow() { upgradeOpenRequest = false; }
void CampPage::drawRepairWindow() { repairOpenRequest = false; }
void CampPage::drawInfoModal() { infoOpenRequest = false; }
