// Labels over the 3D arena: enemies, companions, remote players and the own gladiator, each a name
// over a dark row with level text, star, HP bar and damage number, plus padlocks over closed holes.
#include "arena/hud/panel_chrome.h"
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"
#include "ui/draw_guard.h"
#include "ui/widgets.h"

#include <glm/vec3.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

// Draws name plates above fighters and padlocks on closed holes, projecting world positions to the
// screen. drawHud first gathers a Label for each enemy, companion and player worth showing, then
// works out how many glyphs a name may have this frame, and only then draws the plates. That order
// matters because the limit depends on all names together. The small font pushed before gathering
// must stay current until the last plate, as the plates are measured with it. Damage numbers are
// matched to plates by the label's key.
struct Label {
    glm::vec3 at;
    std::string name;
    ImU32 nameColour = 0;
    // A maximum of 0 means the health is unknown, and the plate then shows a full bar.
    double hp = 0, maxHp = 0;
    ImU32 star = 0;
    std::string levelText;
    // Key into damageNumbers: "self", "e" plus an enemy id or "p" plus a player id. Left empty,
    // the plate shows no damage number.
    std::string key;
    // nameAlpha fades the name alone, not the row below it. A negative secondBar means there is no
    // second bar, while 0 draws an empty one.
    float barScale = 1, nameAlpha = 1, secondBar = -1;
    int jackpot = 0;
};

// The most glyphs a plate's name shows, and the glyphs the names of all the plates of a frame show
// together (each drawn nine times, with its outline): a normal arena's names are drawn whole; a
// crowd of long names shares them, every plate keeping the start of its name, the short ones whole.
constexpr size_t kPlateNameGlyphs = 64;
// Enough for 24 names at the full 64 glyphs; beyond that the limit per name starts to fall.
constexpr size_t kPlateGlyphsPerFrame = 1536;
// The limit stops falling here, so more than 512 names of three or more glyphs can exceed the
// frame's share rather than vanish.
constexpr size_t kPlateLeastGlyphs = 3;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as
// ä counts once.
size_t glyphCount(const std::string& text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The text up to its first n glyphs (UTF-8 letters), never splitting one.
std::string cutToGlyphs(const std::string& text, size_t n) {
    size_t glyphs = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Stops at the first byte of glyph n + 1, so the cut falls between letters. For "Bär" and
        // n = 2 the r at byte 3 ends it, leaving the three bytes of "Bä".
        if (glyphs++ == n) return text.substr(0, i);
    }
    return text;
}

// Eight dark copies shifted by one pixel form the outline; the coloured text must come last to lie
// on top.
void drawOutlinedText(ImDrawList* dl, ImVec2 p, ImU32 colour, const std::string& text) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) dl->AddText(ImVec2(p.x + static_cast<float>(dx), p.y + static_cast<float>(dy)), 0xDC000000, text.c_str());
    dl->AddText(p, colour, text.c_str());
}

// Ten corners 36 degrees apart alternate between the outer and inner radius, starting at the top
// point. scale enlarges both radii, which the plates use for a dark rim.
void fillStar(ImDrawList* dl, ImVec2 c, float outer, float inner, ImU32 colour, float scale) {
    for (int i = 0; i < 10; ++i) {
        const float a = static_cast<float>(i) * IM_PI / 5 - IM_PI / 2;
        const float r = (i % 2 == 0 ? outer : inner) * scale;
        dl->PathLineTo(ImVec2(c.x + std::cos(a) * r, c.y + std::sin(a) * r));
    }
    // Concave: fill as triangles from the centre.
    ImVector<ImVec2> pts = dl->_Path;
    // The corners have been copied, so the path is emptied here; left in place, they would become
    // part of the next shape built on this draw list.
    dl->PathClear();
    // The modulo joins the last corner back to the first and closes the star.
    for (int i = 0; i < pts.Size; ++i) dl->AddTriangleFilled(c, pts[i], pts[(i + 1) % pts.Size], colour);
}

} // namespace

// Builds the shown name with its clan tag: "Rex" in a clan tagged ABC becomes "[ABC]Rex". A
// missing name falls back to the player's own names for self, or to a general word for others.
std::string ArenaScreen::displayLabel(const std::string& name, int64_t clanId, bool isSelf) const {
    const SessionState& s = app->session;
    std::string label = name;
    if (label.empty()) label = isSelf ? (s.playerName.empty() ? s.username : s.playerName) : "Spieler";
    // A name that already begins with a bracket is taken as tagged and returned as it is.
    if (!label.empty() && label[0] == '[') return label;
    std::string tag;
    if (clanId >= 1)
        if (auto it = clanTags.find(clanId); it != clanTags.end()) tag = it->second;
    // Covers a clan not listed in clanTags: the session's tag serves for the player and for
    // members of the same clan.
    if (tag.empty() && (isSelf || (clanId > 0 && clanId == s.clanId))) tag = s.clanTag;
    if (tag.empty()) return label;
    const std::string prefix = "[" + tag + "]";
    return label.rfind(prefix, 0) == 0 ? label : prefix + label;
}

void ArenaScreen::drawHud(ImDrawList* dl) {
    if (!dl) return;
    const float s = uiScale();
    const double t = now();
    const Config& cfg = app->config;
    const SessionState& session = app->session;

    if (!holeOpen) {
        // Must run before holes() is read, because the entries are used directly as indices into
        // decor.
        refreshDecorGrid();
        for (const uint32_t hole : decorGrid.holes()) {
            const ArenaDecor& d = decor[hole];
            // A missing scale counts as 1, and the lower bound keeps the lock on a tiny hole
            // readable.
            const float h = std::max(d.scale > 0 ? d.scale : 1.0f, 0.5f);
            ImVec2 P, Q;
            // Projects the centre and a point beside it; their distance on screen sets the size of
            // the lock, so it shrinks with distance. If either point cannot be projected the lock
            // is skipped.
            if (!scene.projectToScreen(glm::vec3(d.posX, 0.07f, d.posZ), P) ||
                !scene.projectToScreen(glm::vec3(d.posX + h * 0.45f * 0.5f, 0.07f, d.posZ), Q))
                continue;
            // The sideways distance is negative when the camera looks from the other side, hence
            // fabs. A distance of 20 pixels gives a lock body 24.8 wide and 18 high.
            const float l = std::max(std::fabs(Q.x - P.x), 4.0f);
            // std::max passes a NaN in its first argument through, so the minimum above does not
            // catch it.
            if (!std::isfinite(l)) continue;
            // Screen y grows downwards, so the angles from pi to two pi trace the upper half, the
            // shackle.
            dl->PathArcTo(ImVec2(P.x, P.y - 0.1f * l), drawRadius(0.4f * l), IM_PI, 2 * IM_PI, 12);
            dl->PathStroke(0xEBFFFFFF, 0, std::max(0.16f * l, 1.5f));
            dl->AddRectFilled(ImVec2(P.x - 0.62f * l, P.y - 0.1f * l), ImVec2(P.x + 0.62f * l, P.y + 0.8f * l), 0xEBFFFFFF,
                              drawRadius(0.12f * l));
            dl->AddCircleFilled(ImVec2(P.x, P.y + 0.3f * l), drawRadius(0.11f * l), 0xFF141E28);
        }
    }

    pushFont(uiFonts().small);
    const int ownLevel = std::max(1, session.level);
    // Expired numbers go before any plate looks them up. erase returns the next iterator, which
    // keeps the loop valid.
    for (auto it = damageNumbers.begin(); it != damageNumbers.end();)
        it = it->second.endTime <= t ? damageNumbers.erase(it) : std::next(it);
    // The setting is held to 100 to 300 percent, giving a factor of 1 to 3.
    const float barScale = static_cast<float>(std::clamp(cfg.hp_bar_pct, 100, 300)) / 100.0f;
    const ImFont* font = ImGui::GetFont();
    // Asked without the fallback glyph, because a font lacking the star would otherwise show its
    // replacement character. Plates then draw the star as a shape.
    const bool starGlyph = font && font->FindGlyphNoFallback(0x2605) != nullptr;

    // Plates are drawn for what the world drew, once all of them are known: the frame's glyphs are
    // shared among them.
    std::vector<Label> labels;
    // Collects a label instead of drawing it. Names are cut to the per-name maximum here, so later
    // counting works on short strings.
    auto draw = [&](Label L) {
        L.name = cutToGlyphs(L.name, kPlateNameGlyphs);
        labels.push_back(std::move(L));
    };
    // plate holds this by reference and reads the value as lowered by the loop near the end, not
    // the one set here.
    size_t nameGlyphs = kPlateNameGlyphs;
    // The rectangle the scene projects into: a plate wholly beside it shows nothing.
    const ImVec2 viewMin = scene.state().recorded.rectMin, viewMax = scene.state().recorded.rectMax;
    // Draws one plate from the bottom centre upwards: the row ends at the projected point and the
    // name stands above it.
    auto plate = [&](const Label& given) {
        Label L = given;
        // The byte count is never below the glyph count, so a name passing this cheap test needs
        // no cut.
        if (L.name.size() > nameGlyphs) L.name = cutToGlyphs(L.name, nameGlyphs);
        ImVec2 sp;
        if (!scene.projectToScreen(L.at, sp)) return;
        const float k = std::max(L.barScale, 1.0f), W = 40 * s * k, H = 4 * s * k;
        const bool second = L.secondBar >= 0;
        const float fs = ImGui::GetFontSize();
        const float starW = starGlyph ? ImGui::CalcTextSize("\xE2\x98\x85").x : 0.9f * fs;
        const float levelW = L.levelText.empty() ? 0.0f : ImGui::CalcTextSize(L.levelText.c_str()).x + 2 * s;
        // Row width from level text, star, bar and spacing: at scale 1 with no level and a star 10
        // wide it is 10 + 4 + 40 + 6 = 60.
        const float R = levelW + starW + 4 * s + W + 6 * s;
        // At scale 1 a single bar gives a row 8 high; a second bar adds its height and a gap,
        // making 14.
        const float RH = std::max(H + 4 * s, 8 * s) + (second ? 2 * s + H : 0.0f);
        const ImVec2 ts = L.name.empty() ? ImVec2(0, 0) : ImGui::CalcTextSize(L.name.c_str());
        // A plate wholly beside the scene shows nothing.
        const float half = 0.5f * std::max(R, ts.x) + s;
        // Compares the whole extent with the scene, not just the anchor, so a plate partly inside
        // is kept. The allowance below the anchor leaves room for the jackpot picture under the
        // bar.
        if (sp.x + half < viewMin.x || sp.x - half > viewMax.x || sp.y + 16 * s * k < viewMin.y ||
            sp.y - RH - ts.y - 3 * s > viewMax.y)
            return;
        if (!L.name.empty() && L.nameAlpha > 0.02f) {
            const ImVec2 p(sp.x - 0.5f * ts.x, sp.y - ts.y - RH - 2 * s);
            // The outline fades with the name, from the 220 that drawOutlinedText uses; at half
            // fade it is 110.
            const uint32_t oa = static_cast<uint32_t>(L.nameAlpha * 220.0f);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy) dl->AddText(ImVec2(p.x + static_cast<float>(dx), p.y + static_cast<float>(dy)), oa << 24, L.name.c_str());
            // Multiplies the fade into the colour's own alpha, so 255 at one half gives 128, and
            // leaves the other three channels as they are.
            const uint32_t a = static_cast<uint32_t>(std::clamp(std::lround(static_cast<float>(L.nameColour >> 24) * L.nameAlpha), 0L, 255L));
            dl->AddText(p, (L.nameColour & 0x00FFFFFFu) | a << 24, L.name.c_str());
        }
        const ImVec2 r0(sp.x - R / 2, sp.y - RH), r1(sp.x + R / 2, sp.y);
        if (!finiteRect(r0, r1)) return;
        dl->AddRectFilled(r0, r1, 0x66000000, 2 * s);
        float x = r0.x + 3 * s;
        const float ty = r0.y + (RH - fs) * 0.5f;
        if (!L.levelText.empty()) {
            drawOutlinedText(dl, ImVec2(x, ty), 0xFF00D7FF, L.levelText);
            x += levelW;
        }
        if (starGlyph) {
            drawOutlinedText(dl, ImVec2(x, ty), L.star, "\xE2\x98\x85");
        } else {
            const ImVec2 c(x + starW * 0.5f, ty + fs * 0.52f);
            const float r = std::min(fs, starW) * 0.46f;
            // The darker, larger star goes first and remains visible as a rim around the coloured
            // one.
            fillStar(dl, c, r, 0.4f * r, 0xDC000000, 1.22f);
            fillStar(dl, c, r, 0.4f * r, L.star, 1.0f);
        }
        x += starW + 3 * s;
        const float f = L.maxHp > 0 ? static_cast<float>(std::clamp(L.hp / L.maxHp, 0.0, 1.0)) : 1.0f;
        // A lone bar is centred in the row; with a second one it moves to the top to make room.
        const float by = second ? r0.y + 2 * s : r0.y + (RH - H) * 0.5f;
        auto bar = [&](float y, float fraction, ImU32 colour) {
            fraction = barFraction(fraction);
            dl->AddRectFilled(ImVec2(x, y), ImVec2(x + W, y + H), 0xFF000033);
            dl->AddRect(ImVec2(x, y), ImVec2(x + W, y + H), 0xFF000000, 0.0f, 0, 1.0f);
            // The fill sits one pixel inside the border, so at scale 1 half health covers 19 of 38
            // pixels.
            dl->AddRectFilled(ImVec2(x + 1, y + 1), ImVec2(x + 1 + fraction * (W - 2), y + H - 1), colour);
        };
        bar(by, f, 0xFF00CC00);
        if (second) bar(by + H + 2 * s, std::clamp(L.secondBar, 0.0f, 1.0f), 0xFF00CCFF);
        if (!L.key.empty()) {
            // Numbers on the player's own plate are damage taken, those on other plates damage
            // dealt, and each has its own setting.
            const bool hidden = L.key == "self" ? cfg.hide_incoming_damage : cfg.hide_outgoing_damage;
            auto n = damageNumbers.find(L.key);
            if (!hidden && n != damageNumbers.end()) {
                const ImFont* bold = uiFonts().compactBold ? uiFonts().compactBold : uiFonts().bold;
                // The bold font applies to the number alone and is popped at once, as the next
                // plate is measured in the small one.
                pushFont(const_cast<ImFont*>(bold));
                const std::string& text = n->second.text;
                const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
                drawOutlinedText(dl, ImVec2(x + (W - ts.x) * 0.5f, by + (H - ts.y) * 0.5f), n->second.color, text);
                popFont();
            }
        }
        // Pictures exist for the factors 2 and 3; any other value shows nothing.
        if (L.jackpot == 2 || L.jackpot == 3) {
            const CachedTexture* tex = getTexture(assetPath(L.jackpot == 2 ? "assets/images/ui/jackpot_x2.png" : "assets/images/ui/jackpot_x3.png"));
            if (tex && tex->drawId && tex->height > 0) {
                const float bh = 11 * s, bw = bh * static_cast<float>(tex->width) / static_cast<float>(tex->height);
                const float right = r1.x + s, top = by + H + s;
                dl->AddImage(imTextureId(*tex), ImVec2(right - bw, top), ImVec2(right, top + bh));
            }
        }
    };

    for (const auto& [id, e] : world.enemies) {
        // Dead or dying enemies are dropped by flag, animation or health, where anything below 1
        // counts as gone. crowdDrawn keeps plates in step with the enemies chosen for drawing.
        if (e.streamedOut || e.dead || e.anim == "dead" || e.anim == "die" || e.hp < 1 || !crowdDrawn(crowdEnemies, id)) continue;
        std::string difficulty = e.difficulty;
        int32_t level = e.level;
        if (auto d = enemyDefs.find(id); d != enemyDefs.end()) {
            // A level of 1 or less is treated as not filled in and replaced from the definition
            // when that has one; the same goes for an empty difficulty.
            if (level <= 1 && d->second.level > 0) level = d->second.level;
            if (difficulty.empty()) difficulty = d->second.difficulty;
        }
        Label L;
        L.at = glm::vec3(e.drawX, 4.2f, e.drawZ);
        L.name = "[-" + (e.name.empty() ? e.type : e.name) + "-]";
        L.nameColour = 0xFFB0B0FF;
        L.hp = e.hp;
        L.maxHp = e.maxHp;
        L.star = levelColor(ownLevel, level, difficulty);
        L.key = "e" + std::to_string(id);
        L.barScale = barScale;
        draw(L);
    }
    if (!deathLocked()) {
        // Current and maximum health get the same value, so the bar is full: with a server maximum
        // of 300 it stands at 150 of 150.
        const double companionHp = std::max((world.serverMaxHp > 0 ? world.serverMaxHp : 100.0) * 0.5, 1.0);
        const std::pair<const CompanionState*, const char*> own[2] = {{&lionCompanion, "arena.lion"}, {&bearCompanion, "arena.bear"}};
        for (const auto& [c, key] : own)
            if (c->active && t < c->activeUntil)
                draw(Label{glm::vec3(c->x, 3.4f, c->z), tr(key), 0xFF66CCFF, companionHp, companionHp, 0xFF66CCFF, {}, {}, 1, 1, -1, 0});
    }
    // transformUntil is compared with wall-clock milliseconds, while the companion times below use
    // now(); the two must not be mixed.
    const int64_t wallMs = nowMillis();
    for (const auto& [id, p] : world.players) {
        // Zero health hides a player only when a maximum is known, so one without health data
        // keeps the plate.
        if (!p.hasPosition || p.anim == "dead" || p.anim == "die" || (p.maxHp > 0 && p.hp <= 0) || p.transformShown ||
            p.transformUntil > wallMs || !crowdDrawn(crowdPlayers, id))
            continue;
        const std::string label = displayLabel(p.name, p.clanId, false);
        FadingLabel shown{label, 1.0f};
        // A title equal to the label is left out, since alternating between the two would show the
        // same text twice.
        if (!cfg.hide_titles && !p.title.empty() && p.title != label) shown = alternatingTitle(false, label, p.title, id, t);
        Label L{glm::vec3(p.drawX, 4.8f, p.drawZ), shown.text, parseHexColor(p.nameColor, 0xFFFFCC88), p.hp, p.maxHp,
                levelColor(ownLevel, p.level, {}), {}, "p" + std::to_string(id), barScale, shown.alpha, -1, 0};
        draw(L);
        // The lion's plate stands two units to one side of the player, turned with ry, and the
        // bear's opposite: at ry = 0 they are at x + 2 and x - 2.
        if (p.lionActive && t < p.lionUntil)
            draw(Label{glm::vec3(p.drawX + 2 * std::cos(p.ry), 3.4f, p.drawZ - 2 * std::sin(p.ry)), tr("arena.lion"), 0xFF66CCFF, 1, 1,
                       0xFF66CCFF, {}, {}, 1, 1, -1, 0});
        if (p.bearActive && t < p.bearUntil)
            draw(Label{glm::vec3(p.drawX - 2 * std::cos(p.ry), 3.4f, p.drawZ + 2 * std::sin(p.ry)), tr("arena.bear"), 0xFF66CCFF, 1, 1,
                       0xFF66CCFF, {}, {}, 1, 1, -1, 0});
    }
    const bool down = world.serverMaxHp > 0 && world.serverHp <= 0;
    if (spawnPlaced && !down && !deathLocked()) {
        // An empty title is replaced by the novice text, so the own name has something to
        // alternate with.
        const std::string title = session.playerTitle.empty() ? std::string(tr("arena.novice")) : session.playerTitle;
        const FadingLabel shown = alternatingTitle(cfg.hide_titles, ownDisplayLabel(), title, 0, t);
        // Server health is preferred once it has a maximum. Until then the local values serve,
        // with 100 in place of a missing maximum.
        const bool server = world.serverMaxHp > 0;
        Label L{glm::vec3(playerX, 4.8f, playerZ), shown.text, parseHexColor(session.nameColor, 0xFF00D7FF),
                server ? world.serverHp : hp, server ? world.serverMaxHp : (maxHp > 0 ? maxHp : 100.0),
                levelColor(ownLevel, session.level, {}), "Lv." + std::to_string(ownLevel), "self", barScale, shown.alpha, -1,
                jackpotCoinMul};
        // Setting a value of 0 or more switches the second bar on; a spear shows it full, as in
        // the top bar.
        if (cfg.durability_bar) L.secondBar = hasSpearEquipped() ? 1.0f : std::clamp(static_cast<float>(weaponDurability) / 100.0f, 0.0f, 1.0f);
        draw(L);
    }
    // The most glyphs any one name shows this frame: the largest that keeps them all within the
    // frame's share.
    std::vector<size_t> lengths;
    lengths.reserve(labels.size());
    for (const Label& L : labels) lengths.push_back(glyphCount(L.name));
    // Total glyphs if names stop at most. 48 names of 40 glyphs make 1920, so the loop below
    // lowers the limit to 32, where 48 * 32 is exactly 1536; shorter names count at their own
    // length and stay whole.
    auto shown = [&](size_t most) {
        size_t total = 0;
        for (const size_t n : lengths) total += std::min(n, most);
        return total;
    };
    while (nameGlyphs > kPlateLeastGlyphs && shown(nameGlyphs) > kPlateGlyphsPerFrame) --nameGlyphs;
    for (const Label& L : labels) plate(L);
    popFont();
}
