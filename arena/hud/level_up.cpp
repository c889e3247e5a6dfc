// The floating combat texts (rising and fading at their world points) and the level-up banner.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "app/server_text.h"
#include "ui/fonts.h"
#include "ui/hud_text.h"
#include "ui/image_draw.h"
#include "ui/widgets.h"

#include <glm/vec3.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

// Each text's place and opacity follow from its age alone, so nothing is stored between frames.
// Expired texts are skipped here, not removed.
void ArenaScreen::drawCombatTexts(ImDrawList* drawList) {
    if (!drawList) return;
    const float s = uiScale();
    const double t = now();
    for (const CombatText& c : combatTexts) {
        // A duration of 0 or less gives -1, which the next line skips, and so avoids a division by
        // zero.
        const double p = c.duration > 0 ? (t - c.startedAt) / c.duration : -1;
        if (p < 0 || p > 1) continue;
        ImVec2 at;
        // Anchored 2.5 units above the stored point; a text whose point can't be projected is left
        // out for this frame.
        if (!scene.projectToScreen(glm::vec3(c.x, c.y + 2.5f, c.z), at)) continue;
        // Opaque for the first 70 % of its life, then fading to nothing: at 0.85 it is half
        // visible.
        const float o = p < 0.7 ? 1.0f : static_cast<float>(1.0 - (p - 0.7) / 0.3);
        // Rewards (size 14) and SP texts are drawn gold at 14.
        const bool sp = c.sp;
        const bool gold = std::fabs(c.size - 14.0f) < 0.01f || sp;
        pushFont(uiFonts().compactBold, (gold ? 14.0f : c.size) * s);
        // The event items' package is a character above U+FFFF: drawn through its stand-in.
        const std::string text = hudText(drawableText(c.text));
        const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
        const float iconSpace = c.image.empty() ? 0.0f : 22 * s;
        // Text and reward image are centred together. The SP icon is not counted and hangs to the
        // left of them.
        const float x = at.x - (ts.x + iconSpace) / 2;
        // The text starts with its lower edge on the point and rises 50 scaled pixels over its
        // life.
        const float y = at.y - 50 * s * static_cast<float>(p) - ts.y;
        if (!c.image.empty())
            drawImageContain(drawList, assetPath(c.image), ImVec2(x, y + (ts.y - 18 * s) / 2), ImVec2(x + 18 * s, y + (ts.y + 18 * s) / 2));
        if (sp) drawImageContain(drawList, assetPath("assets/images/sp_icon.svg"), ImVec2(x - ts.y - 3 * s, y), ImVec2(x - 3 * s, y + ts.y));
        const uint32_t alpha = static_cast<uint32_t>(std::floor(255.0f * std::clamp(o, 0.0f, 1.0f)));
        // Gold texts take their alpha from the fade alone; others multiply it with their own, so
        // 128 at half fade gives 64. The shift binds tighter than the bar, so alpha reaches the
        // top byte before it is merged.
        const ImU32 colour = gold ? (0x0037afd4u | alpha << 24)
                                  : ((c.color & 0x00FFFFFFu) | static_cast<uint32_t>(static_cast<float>(c.color >> 24) * o) << 24);
        // The shadow has alpha but no colour bits, which makes it black, and it fades with the
        // text.
        drawList->AddText(ImVec2(x + iconSpace + 1, y + 1), alpha << 24, text.c_str());
        drawList->AddText(ImVec2(x + iconSpace, y), colour, text.c_str());
        popFont();
    }
}

void ArenaScreen::drawLevelUp(ImDrawList* drawList, ImVec2 displaySize) {
    const LevelUpLook look = levelUpLook(now() - levelUpAt);
    // Returns before the font is pushed, so push and pop stay paired.
    if (!look.shown || !drawList) return;
    const float s = uiScale();
    const std::string text = "LevelUp: " + std::to_string(app->session.level);
    pushFont(uiFonts().compactBold, 32 * s * look.scale);
    // Measured at the scaled size in each frame, so the banner stays centred while it grows and
    // shrinks.
    const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
    const ImVec2 pos((displaySize.x - ts.x) / 2, 0.38f * displaySize.y - ts.y / 2);
    // Kept faint because 24 copies overlap: three rings of eight, 45 degrees apart.
    const uint32_t glow = static_cast<uint32_t>(std::floor(40.0f * look.alpha));
    for (float r : {6.0f, 4.0f, 2.0f})
        for (int i = 0; i < 8; ++i) {
            const float a = static_cast<float>(i) * IM_PI / 4;
            drawList->AddText(ImVec2(pos.x + std::cos(a) * r * s, pos.y + std::sin(a) * r * s), 0x0000aaffu | glow << 24, text.c_str());
        }
    // The shadow and the gold text follow the glow so that they lie on top of it.
    const uint32_t alpha = static_cast<uint32_t>(std::floor(255.0f * look.alpha));
    drawList->AddText(ImVec2(pos.x + 2 * s, pos.y + 2 * s), alpha << 24, text.c_str());
    drawList->AddText(pos, 0x0000d7ffu | alpha << 24, text.c_str());
    popFont();
}
