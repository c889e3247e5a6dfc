// Drawing of the loading screen: drapes, embers, the welcome panel with the arena gate and the
// progress bar, and the controls briefing with the enter button.
#include "app/gamepad.h"
#include "app/app_context.h"
#include "arena/session/preconnect.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "screens/loader_gradients.h"
#include "screens/loader_screen.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

using namespace loader;

namespace {

// Colour channels come in as 0 to 255 and are divided down to 0 to 1, but alpha is already a
// fraction and passes through unscaled. An alpha written as 128 would therefore be far out of
// range; half transparent is 0.5f.
ImVec4 rgba(int r, int g, int b, float a = 1.0f) {
    return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a);
}

ImU32 col(int r, int g, int b, float a = 1.0f) { return ImGui::ColorConvertFloat4ToU32(rgba(r, g, b, a)); }

// drawLoaderWelcome compares the received welcome text with this string and shows the translated
// text on an exact match. A change to the default on the sending side has to be made here too, or
// the German line appears in every language.
const char* const kDefaultWelcome = "Willkommen, Gladiator, in einer Welt voller Arenen,";

// The German text of a key (servers send the German default of the lore).
std::string germanText(const char* key) {
    // Linear search over the translation table, where column 0 holds the German text. An unknown
    // key comes back as the key itself, so the comparison in drawLoaderWelcome then simply doesn't
    // match real lore text.
    for (const UiTextRow& row : uiTextRows())
        if (std::string(row.key) == key) return row.text[0];
    return key;
}

// One animation layer with the model's own clip at time t (wrapped), or its rest pose.
std::vector<gfx::AnimLayer> ownClip(gfx::Model& model, double t) {
    // A model without a clip has length 0, and fmod by zero would give NaN, so that case stays at
    // time 0. Negative times are raised to 0 first. The wrap is done in double before narrowing: t
    // = 7.5 with a clip of 2 seconds gives 1.5.
    const float length = model.duration();
    const float at = length > 0 ? static_cast<float>(std::fmod(std::max(t, 0.0), static_cast<double>(length))) : 0.0f;
    return {gfx::AnimLayer{&model, at, 1.0f, false}};
}

} // namespace

// Turns the eight corners of the model's box about the Y axis and takes the smallest box around
// them. The result is in unscaled model units and may be larger than the turned mesh itself.
// Callers use it to scale and place a figure, so they must pass the same angle they give to
// glm::rotate.
void modelBoundsRotatedY(gfx::Model& model, float angle, glm::vec3& outMin, glm::vec3& outMax) {
    const glm::vec3 lo = model.boundsMin(), hi = model.boundsMax();
    // The limits start inverted, so the first corner replaces both of them.
    outMin = glm::vec3(1e9f);
    outMax = glm::vec3(-1e9f);
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the high or low side of x, y and z. For example i = 5 gives
        // (hi.x, lo.y, hi.z).
        const float x = (i & 1) ? hi.x : lo.x, y = (i & 2) ? hi.y : lo.y, z = (i & 4) ? hi.z : lo.z;
        // Same sign convention as glm::rotate about +Y. With the signs of s swapped, the box would
        // belong to a figure turned the other way and the placement would drift off centre.
        const glm::vec3 p(c * x + s * z, y, c * z - s * x);
        outMin = glm::min(outMin, p);
        outMax = glm::max(outMax, p);
    }
}

// Fills one ember with random values. x and y are fractions of the display, while driftX, riseY
// and size are in unzoomed pixels; drawLoaderEmbers applies the zoom, so live embers follow a
// window resize.
void LoaderScreen::spawnEmber() {
    Ember e;
    const float k = uniform();
    // The first matching threshold wins: 0.9 gives kind 2, 0.7 gives kind 1 and 0.3 gives kind 0.
    // Kind 1 is drawn as a thin streak, the other two as glowing discs, with kind 2 the brighter.
    e.kind = k > 0.88f ? 2 : k > 0.58f ? 1 : 0;
    e.x = uniform();
    e.y = 0.62f + 0.38f * uniform();
    e.driftX = (uniform() - 0.5f) * 90;
    // Negative because screen y grows downwards, so the ember climbs.
    e.riseY = -(55 + 135 * uniform());
    e.size = 2 + 4.5f * uniform();
    e.life = 1.4f + 2.8f * uniform();
    embers.push_back(e);
}

void LoaderScreen::updateEmbers(float dt) {
    for (Ember& e : embers) e.age += dt;
    // Expired embers are removed after ageing and before new ones are added, so a fresh ember
    // isn't aged in the frame it is born.
    embers.erase(std::remove_if(embers.begin(), embers.end(), [](const Ember& e) { return e.age >= e.life; }),
                 embers.end());
    emberTimer -= dt;
    if (emberTimer <= 0) {
        // A burst has 1 to 5 embers. The timer is set anew instead of catching up, so one long
        // frame yields a single burst and not a pile of overdue ones.
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < 1 + n; ++i) spawnEmber();
        emberTimer = 0.42f + 0.48f * uniform();
    }
}

// Runs one frame of the screen. Loader state is polled first so that the percentages use fresh
// counts, then the zoom is set before the drawing helpers, which read it back through uiZoom().
// The welcome panel is sized from the contentHeight measured in an earlier frame and measures it
// again while drawing.
void LoaderScreen::draw(float dt) {
    gamepad::setCursorMode(true);
    pollLoader();
    preloadModels();
    updateEmbers(dt);

    // A finished preload counts as 100 whatever the counters say, and an empty list gives 0
    // instead of a division by zero. Otherwise the share is rounded down: 3 of 7 entries give 42.
    const float target = preloadFinished ? 100.0f
                         : preloadList.empty()
                             ? 0.0f
                             : std::floor(static_cast<float>(preloadCount) * 100.0f / static_cast<float>(preloadList.size()));
    // Moves the shown value a part of the remaining way: at dt = 0.016 it covers a fifth of the
    // gap. The cap of 1 keeps a long frame from overshooting the target.
    shownPercent += (target - shownPercent) * std::min(dt / 0.08f, 1.0f);
    // Runs 8 percent ahead of the target, so 50 aims at 54 and 100 at 108. It drives the lift of
    // the portcullis in drawLoaderGate, while shownPercent drives the bar.
    shownPercentLead += (std::min(target * 1.08f, 108.0f) - shownPercentLead) * std::min(dt / 0.11f, 1.0f);

    const double t = clock();
    // The welcome panel stays for 3 seconds after the preload finishes. briefShown latches, so
    // this block runs once and briefShownAt stays fixed as the start time for the fade, the button
    // pulse and the gladiator's clip.
    if (preloadFinished && !briefShown && t - preloadFinishedAt >= 3.0) {
        briefShown = true;
        briefShownAt = t;
        preloadEntryDone("assets/models/neu/neu_idle.glb");
    }

    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, true)) {
        // The early connection is dropped before the screen changes. There is no return here, so
        // the rest of this frame still draws and reads this object's members after setScreen.
        dropPreconnectedSocket(app);
        app.setScreen(1);
    }

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float W = display.x, H = display.y;
    // Zoom is 1 at a display height of 945 and doesn't go below 0.5 here. If the welcome panel is
    // still too tall it shrinks further, down to 0.4: with H = 400 and contentHeight = 900, 0.5
    // would need 450 pixels, so z becomes 384 / 900, about 0.427. The briefing caps its own height
    // below and skips this step.
    float z = std::max(H / 945.0f, 0.5f);
    if (!briefShown && contentHeight * z > H - 16) z = std::max((H - 16) / contentHeight, 0.4f);
    setUiZoom(z);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    // The two pushes are matched by PopStyleVar(2) after End; the count there has to change along
    // with them.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##loader", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    drawLoaderBackdrop(dl, display);
    drawLoaderEmbers(dl, display);

    // Dividing by z and multiplying again makes the first limit scale with the zoom and the second
    // a plain share of the window: 500 * z against 96 percent of W.
    const float pw = briefShown ? z * std::min(500.0f, W / z * 0.96f) : z * std::min(720.0f, W / z * 0.96f);
    const float ph = briefShown ? z * std::min(860.0f, H / z * 0.94f) : z * contentHeight;
    // Whole pixels keep the panel's edges sharp and stop it from shimmering while its size
    // settles.
    const float left = std::floor((W - pw) / 2), top = std::floor((H - ph) / 2);
    const ImVec2 pmin(left, top), pmax(left + pw, top + ph);
    // Soft shadow from twelve stacked rectangles, each 4 * z wider on every side than the one
    // before. Near the panel all the layers overlap and add up, at the rim just one is left. The
    // whole stack sits 14 * z lower than the panel.
    for (int i = 0; i < 12; ++i) {
        const float e = 4.0f * static_cast<float>(i) * z;
        dl->AddRectFilled(ImVec2(pmin.x - e, pmin.y + 14 * z - e), ImVec2(pmax.x + e, pmax.y + 14 * z + e),
                          IM_COL32(0, 0, 0, 18), 4 * z + e);
    }
    dl->AddRectFilled(pmin, pmax, col(90, 64, 16));
    const ImVec2 fmin(pmin.x + 3 * z, pmin.y + 3 * z), fmax(pmax.x - 3 * z, pmax.y - 3 * z);
    linearDeg(dl, fmin, fmax, 135,
              {{0, rgba(160, 128, 72)}, {0.18f, rgba(212, 184, 120)}, {0.42f, rgba(232, 213, 168)},
               {0.68f, rgba(201, 168, 98)}, {0.88f, rgba(139, 104, 48)}, {1, rgba(106, 80, 32)}},
              24);
    verticalStops(dl, fmin, fmax,
                  {{0, rgba(255, 248, 220, 0.15f)}, {0.18f, rgba(0, 0, 0, 0)}, {0.82f, rgba(0, 0, 0, 0)},
                   {1, rgba(80, 50, 20, 0.2f)}},
                  1.0f);
    const float inset = (briefShown ? 8 : 10) * z;
    const ImVec2 imin(fmin.x + inset, fmin.y + inset), imax(fmax.x - inset, fmax.y - inset);
    if (briefShown) {
        // A plain ground is needed because drawBrief draws nothing at the very start of its fade
        // and is slightly smaller than this area until the fade ends.
        dl->AddRectFilled(imin, imax, col(18, 4, 4));
        // Linear progress from 0 to 1 over 0.55 seconds; drawBrief does the easing and also uses
        // the value 1 as the sign that the button may react.
        drawBrief(dl, imin, imax, static_cast<float>(std::min((t - briefShownAt) / 0.55, 1.0)));
    } else {
        const float iw = imax.x - imin.x, ih = imax.y - imin.y;
        verticalStops(dl, imin, imax, {{0, rgba(26, 8, 8)}, {0.45f, rgba(13, 4, 4)}, {1, rgba(18, 6, 6)}}, 1.0f);
        radial(dl, imin, imax, ImVec2((imin.x + imax.x) / 2, imin.y), 0.9f * iw, 0.6f * ih,
               {{0, rgba(80, 20, 20, 0.35f)}, {0.55f, rgba(80, 20, 20, 0)}}, 32, 1.0f);
        // Inner shadow made of ten frames laid side by side, since the step equals the line
        // thickness. The integer division gives alphas of 14, 12, 11 and so on down to 1 towards
        // the middle.
        for (int k = 0; k < 10; ++k) {
            const float d = 2.8f * z * static_cast<float>(k);
            dl->AddRect(ImVec2(imin.x + d, imin.y + d), ImVec2(imax.x - d, imax.y - d),
                        IM_COL32(0, 0, 0, (140 - 14 * k) / 10), 0, 0, 2.8f * z);
        }
        const float h = drawLoaderWelcome(dl, ImVec2(imin.x + 18 * z, imin.y), iw - 36 * z);
        // Dividing by z stores the height independent of zoom, so the next frame can choose a
        // different zoom from it. The 26 is the border of 3 plus the inset of 10, at top and
        // bottom. If either changes, this number has to follow.
        contentHeight = std::max(h / z, 480.0f) + 26;
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

void LoaderScreen::drawLoaderBackdrop(ImDrawList* dl, ImVec2 display) {
    const float z = uiZoom();
    const float W = display.x, H = display.y;
    dl->AddRectFilled(ImVec2(0, 0), display, col(11, 2, 2));
    // One fold of cloth across a tile. The first and last stops are both black, so neighbouring
    // tiles meet without a seam.
    static const Stops drape = {
        {0, rgba(0, 0, 0)},       {0.04f, rgba(21, 2, 2)}, {0.12f, rgba(53, 4, 4)}, {0.2f, rgba(85, 7, 7)},
        {0.28f, rgba(53, 4, 4)},  {0.36f, rgba(21, 2, 2)}, {0.4f, rgba(0, 0, 0)},   {0.44f, rgba(21, 2, 2)},
        {0.52f, rgba(53, 4, 4)},  {0.6f, rgba(85, 7, 7)},  {0.68f, rgba(53, 4, 4)}, {0.76f, rgba(21, 2, 2)},
        {0.8f, rgba(0, 0, 0)},    {1, rgba(0, 0, 0)}};
    const float tile = 320 * z;
    for (float x = 0; x < W; x += tile) {
        // Each pair of neighbouring stops becomes one rectangle, with colour a on both left
        // corners and b on both right corners. The loop ends one stop early because it reads i +
        // 1.
        for (size_t i = 0; i + 1 < drape.size(); ++i) {
            const ImU32 a = ImGui::ColorConvertFloat4ToU32(drape[i].colour);
            const ImU32 b = ImGui::ColorConvertFloat4ToU32(drape[i + 1].colour);
            dl->AddRectFilledMultiColor(ImVec2(x + tile * drape[i].pos, 0), ImVec2(x + tile * drape[i + 1].pos, H), a, b,
                                        b, a);
        }
    }
    // Distance from the glow's centre at (W / 2, 0.3 * H) to a bottom corner, the farthest point
    // of the display: 0.7 * H down, squared to 0.49 * H * H, and W / 2 sideways. The gradient
    // therefore covers the whole window.
    const float r = std::sqrt(0.49f * H * H + W * W / 4);
    radial(dl, ImVec2(0, 0), display, ImVec2(W / 2, 0.3f * H), r, r,
           {{0, rgba(139, 10, 10, 0.4f)}, {0.85f, rgba(0, 0, 0, 0.8f)}}, 64, 1.0f);
}

void LoaderScreen::drawLoaderEmbers(ImDrawList* dl, ImVec2 display) {
    const float z = uiZoom();
    static const Stops ramp0 = {{0, rgba(255, 248, 200, 1)}, {0.38f, rgba(255, 170, 48, 1)},
                                {0.72f, rgba(255, 70, 0, 0.45f)}, {1, rgba(255, 70, 0, 0)}};
    static const Stops ramp2 = {{0, rgba(255, 255, 255, 1)}, {0.25f, rgba(255, 208, 96, 1)},
                                {0.55f, rgba(255, 85, 0, 1)}, {0.85f, rgba(255, 85, 0, 0)}};
    for (const Ember& e : embers) {
        // Flight and fade take a fixed 2.2 seconds, whatever the ember's life. One with a life of
        // 4 seconds has faded out by then and is skipped below until updateEmbers removes it.
        const float p = std::min(e.age / 2.2f, 1.0f);
        const float g = cubicBezier(0, 0, 0.58f, 1, p);
        // Opacity rises to 1 at g = 0.1, sinks slowly to 0.8 at 0.65 and then falls to 0 at 1. The
        // pieces meet at those points, so there is no jump; halfway down the slow part, at g =
        // 0.375, it is 0.9.
        const float o = g < 0.1f ? g / 0.1f : g < 0.65f ? 1 - (g - 0.1f) / 0.55f * 0.2f : (1 - (g - 0.65f) / 0.35f) * 0.8f;
        const float A = 0.45f * o;
        if (A <= 0.002f) continue;
        // Shrinks from 0.35 to 0.1 of full size during the flight, and scales the streak, the disc
        // and the glow alike.
        const float s = 0.35f - 0.25f * g;
        const ImVec2 P(display.x * e.x + g * e.driftX * z, display.y * e.y + g * e.riseY * z);
        if (e.kind == 1) {
            const float hw = z * s, hh = 5 * z * s;
            const ImU32 top = col(255, 210, 90, 0.85f * A), bottom = col(255, 90, 10, 0.95f * A);
            // The streak is two rectangles that share an edge slightly above its centre. This
            // lower one runs from yellow to orange, the upper one fades out to the tip.
            dl->AddRectFilledMultiColor(ImVec2(P.x - hw, P.y - 0.1f * hh), ImVec2(P.x + hw, P.y + hh), top, top, bottom,
                                        bottom);
            // Same colour as the shared edge but with alpha 0, so the tip fades without passing
            // through a darker tone.
            const ImU32 clear = col(255, 210, 90, 0);
            dl->AddRectFilledMultiColor(ImVec2(P.x - hw, P.y - hh), ImVec2(P.x + hw, P.y - 0.1f * hh), clear, clear,
                                        top, top);
            continue;
        }
        const bool bright = e.kind == 2;
        const float r = e.size * z * 0.5f * s;
        const float haloReach = (bright ? 22 : 12) * z * s, glowReach = (bright ? 10 : 5) * z * s;
        const float strength = bright ? 0.95f : 0.55f;
        // Drawn from the largest circle to the smallest, so the overlapping layers build up
        // towards the centre. The factor also grows inwards, from 0.3 at n = 6 to about 0.88 at n
        // = 1.
        for (int n = 6; n >= 1; --n)
            dl->AddCircleFilled(P, r + haloReach * static_cast<float>(n) / 6,
                                bright ? col(255, 140, 0, strength * A * 0.18f * (1 - 0.7f * n / 6.0f))
                                       : col(255, 100, 0, strength * A * 0.18f * (1 - 0.7f * n / 6.0f)),
                                20);
        for (int n = 4; n >= 1; --n)
            dl->AddCircleFilled(P, r + glowReach * static_cast<float>(n) / 4,
                                bright ? col(255, 204, 68, A * 0.22f * (1 - 0.6f * n / 4.0f))
                                       : col(255, 119, 0, A * 0.22f * (1 - 0.6f * n / 4.0f)),
                                20);
        // Approximates a radial gradient with eight discs. The order from outside to inside
        // matters: a larger disc drawn later would cover the hot centre.
        for (int n = 8; n >= 1; --n) {
            ImVec4 c = sampleStops(bright ? ramp2 : ramp0, static_cast<float>(n) / 8);
            c.w *= A;
            dl->AddCircleFilled(P, r * static_cast<float>(n) / 8, ImGui::ColorConvertFloat4ToU32(c), 16);
        }
    }
}

// Stacks the welcome content from top to bottom, with y carrying the running position, and returns
// the height used in zoomed pixels, counted from pos.y. draw turns this into contentHeight, so
// anything added below the status line must also enter the return value.
float LoaderScreen::drawLoaderWelcome(ImDrawList* dl, ImVec2 pos, float width) {
    const float z = uiZoom();
    const float c = pos.x + width / 2;
    const double t = clock();

    const float logoW = std::min(340 * z, 0.78f * width);
    const float logoH = imageAspect("assets/images/newlogo.webp", 0.42f) * logoW;
    const float logoTop = pos.y + 18 * z;
    drawImage(dl, assetPath("assets/images/newlogo.webp"), ImVec2(c - logoW / 2, logoTop),
              ImVec2(c + logoW / 2, logoTop + logoH));

    std::string welcome = welcomeText;
    // A received text is shown as it is unless it is empty or the known default; those two cases
    // use the player's language.
    if (welcome.empty() || welcome == kDefaultWelcome) welcome = tr("load.welcome");
    pushUiFont(13, false);
    float y = logoTop + logoH + 8 * z;
    for (const std::string& line : wrapWords(welcome, width)) {
        const float lw = textWidth(line);
        dl->AddText(ImVec2(c - lw / 2 + 1, y + 1), IM_COL32(0, 0, 0, 200), line.c_str());
        dl->AddText(ImVec2(c - lw / 2, y), col(240, 230, 208), line.c_str());
        y += 18.85f * z;
    }
    popFont();

    const float side = std::min(380 * z, 0.88f * width);
    const float gateTop = y + 14 * z;
    drawLoaderGate(dl, ImVec2(c - side / 2, gateTop), side);

    // The dots lie in a band 10 * z high. This is its centre, 5 * z below its top, and rowTop adds
    // the other 5 * z.
    const float dotsY = gateTop + side + 8 * z + 5 * z;
    for (int i = 0; i < 4; ++i) {
        double ph = std::fmod(t - createdAt - 0.15 * i, 1.2);
        // Later dots lag by 0.15 seconds each, so shortly after creation the phase is negative,
        // and fmod keeps the sign. With i = 3 and 0.2 seconds elapsed, -0.25 becomes 0.95.
        if (ph < 0) ph += 1.2;
        const float u = static_cast<float>(ph / 1.2);
        // Turns the sawtooth into a rise and fall: u = 0.25 gives 0.5, u = 0.5 gives 1 and u =
        // 0.75 gives 0.5 again.
        const float k = 2 * std::min(u, 1 - u);
        const float D = cubicBezier(0.42f, 0, 0.58f, 1, k);
        // Four dots 7 * z wide at a step of 14 * z span 49 * z. Half of that, 24.5 * z, is the
        // left edge, and 3.5 * z more reaches the first centre.
        dl->AddCircleFilled(ImVec2(c - 24.5f * z + 3.5f * z + 14 * z * i, dotsY), 3.5f * z * (0.85f + 0.15f * D),
                            ImGui::ColorConvertFloat4ToU32(rgba(static_cast<int>(240 - 28 * D), static_cast<int>(230 - 55 * D),
                                                                static_cast<int>(208 - 153 * D), 0.25f + 0.75f * D)),
                            16);
    }

    const float rowTop = dotsY + 5 * z + 22 * z;
    const std::string icons[] = {crateIcon, "assets/images/items/silber.webp", "assets/images/items/gold.webp",
                                 "assets/images/items/jackpot.webp"};
    float rowH = 0;
    // The tallest icon sets the row height, and the others are centred within it.
    for (const std::string& icon : icons) rowH = std::max(rowH, imageAspect(icon, 1) * 52 * z);
    // Half of the row's width: four icons of 52 and three gaps of 18 make 262. Adding or removing
    // an icon means changing this number.
    float ix = c - 131 * z;
    for (const std::string& icon : icons) {
        const float ih = imageAspect(icon, 1) * 52 * z;
        const float iy = rowTop + (rowH - ih) / 2;
        drawImage(dl, assetPath(icon), ImVec2(ix, iy), ImVec2(ix + 52 * z, iy + ih));
        ix += 52 * z + 18 * z;
    }

    std::string lore = loreText;
    // Same rule as for the welcome text, but the German default is looked up in the translation
    // table instead of being kept as a constant.
    if (lore.empty() || lore == germanText("load.lore")) lore = tr("load.lore");
    pushUiFont(12, false);
    y = rowTop + rowH + 10 * z;
    for (const std::string& line : wrapWords(lore, width - 12 * z)) {
        dl->AddText(ImVec2(c - textWidth(line) / 2, y), col(201, 184, 150), line.c_str());
        y += 18.6f * z;
    }
    popFont();

    const float bw = std::min(420 * z, 0.88f * width);
    const ImVec2 bmin(c - bw / 2, y + 10 * z), bmax(c + bw / 2, y + 10 * z + 6 * z);
    dl->AddRectFilled(bmin, bmax, IM_COL32(0, 0, 0, 140), 4 * z);
    dl->AddRect(bmin, bmax, col(122, 94, 26, 0.4f), 4 * z, 0, 1);
    // The 2 leaves out the one-pixel border on both sides. Fills of half a pixel or less are not
    // drawn.
    const float f = (bw - 2) * shownPercent / 100;
    if (f > 0.5f) {
        dl->PushClipRect(ImVec2(bmin.x + 1, bmin.y + 1), ImVec2(bmax.x - 1, bmax.y - 1), true);
        const float x0 = bmin.x + 1;
        // A rectangle blends between its corner colours alone, so the gradient of three colours is
        // made of two halves that meet at x0 + f / 2 in the same gold.
        dl->AddRectFilledMultiColor(ImVec2(x0, bmin.y + 1), ImVec2(x0 + f / 2, bmax.y - 1), col(107, 78, 18),
                                    col(212, 175, 55), col(212, 175, 55), col(107, 78, 18));
        dl->AddRectFilledMultiColor(ImVec2(x0 + f / 2, bmin.y + 1), ImVec2(x0 + f, bmax.y - 1), col(212, 175, 55),
                                    col(240, 216, 120), col(240, 216, 120), col(212, 175, 55));
        dl->PopClipRect();
    }

    pushUiFont(10, false);
    const std::string status = toUpperUtf8(errorText.empty() ? statusText : errorText);
    // Follows the same priority as the text above: an error comes before the finished state, and
    // that before normal progress.
    const ImU32 colour = !errorText.empty() ? col(255, 138, 128)
                         : preloadFinished  ? col(143, 212, 160)
                                            : col(201, 184, 150, 0.75f);
    // The spacing of 0.8 must be the same here and in drawLetterSpaced, or the line is off centre.
    const float sw = letterSpacedWidth(status, 0.8f);
    const float boxTop = bmax.y + 6 * z;
    drawLetterSpaced(dl, ImVec2(c - sw / 2, boxTop + (16 * z - fontSize()) / 2), colour, status, 0.8f);
    popFont();
    return boxTop + 16 * z - pos.y;
}

// Paints the gate from back to front inside a square clip: glow, arena picture, portcullis,
// gladiator, gateway and finally the optional paint layer. The order makes the depth, so the
// figure stands behind the gateway but in front of the portcullis.
void LoaderScreen::drawLoaderGate(ImDrawList* dl, ImVec2 pos, float side) {
    const float z = uiZoom();
    const ImVec2 max(pos.x + side, pos.y + side);
    const ImVec4 inner = parseHexColor(color_inner, rgba(26, 20, 16)), mid = parseHexColor(color_mid, rgba(16, 12, 9)),
                 outer = parseHexColor(color_outer, rgba(10, 8, 6));
    dl->PushClipRect(pos, max, true);
    radial(dl, pos, max, ImVec2(pos.x + side * grad_pos_x / 100, pos.y + side * grad_pos_y / 100),
           side * grad_size_w / 100, side * grad_size_h / 100, {{0, inner}, {0.58f, mid}, {1, outer}}, 32, 1.0f);
    drawImageCover(dl, assetPath("assets/images/loader/eingangarena.webp"), pos, max, 0.5f, 0.5f);
    // At a lead of 54 the portcullis is raised by 0.54 of the square, and from 100 on it has left
    // the square completely. The clip rectangle cuts off the part above.
    const float lift = side * shownPercentLead / 100;
    drawImageCover(dl, assetPath("assets/images/loader/portcullis.svg"), ImVec2(pos.x, pos.y - lift),
                   ImVec2(max.x, max.y - lift), 0.5f, 0.5f);
    if (!idleModel.empty()) {
        std::shared_ptr<gfx::Model> model = gfx::Model::get(assetPath(idleModel));
        // Until the model is ready the gate is drawn without a figure. The lookup is repeated each
        // frame, so the figure appears as soon as it can be drawn.
        if (model && model->ready()) {
            // The four char_ values are insets in percent from their own edges, so a larger
            // char_right moves the right edge to the left.
            const float l = pos.x + side * char_left / 100, t = pos.y + side * char_top / 100;
            const float r = pos.x + side - side * char_right / 100, b = pos.y + side - side * char_bottom / 100;
            gfx::FrameState frame;
            // The inner max prevents a division by zero when the insets leave no height, and the
            // outer one keeps the aspect ratio positive.
            frame.proj = glm::perspective(2 * 0.41887903f, std::max((r - l) / std::max(b - t, 1.0f), 0.1f), 0.1f, 50.0f);
            frame.view = glm::lookAt(glm::vec3(0, 0.82f, -2.85f), glm::vec3(0, 0.06f, 0.48f), glm::vec3(0, 1, 0));
            frame.ambient = gfx::hexToLinear(0xfff8ee, 1.45f);
            frame.lights = {{glm::normalize(glm::vec3(0.5f, 2.6f, 3.8f)), gfx::hexToLinear(0xfff0d0, 2.2f)},
                            {glm::normalize(glm::vec3(-1.4f, 2.0f, -2.2f)), gfx::hexToLinear(0xffe4b8, 1.1f)},
                            {glm::normalize(glm::vec3(0.9f, 1.1f, -3.2f)), gfx::hexToLinear(0xffc878, 0.9f)}};
            glm::vec3 lo, hi;
            modelBoundsRotatedY(*model, 0.2f, lo, hi);
            // A configured height above 0 wins. Otherwise the tier decides: 3 and up gives 1.06, 2
            // gives 1.0 and anything lower 0.94.
            const float height = char_target_h > 0 ? char_target_h : trainingTier >= 3 ? 1.06f : trainingTier == 2 ? 1.0f : 0.94f;
            // Scales the figure to the wanted height: a model 2 units tall at tier 2 gets k = 0.5.
            // The lower limit covers a model with no height.
            const float k = height / std::max(hi.y - lo.y, 0.001f);
            // Applied from right to left: scale, turn, then move. lo and hi were measured after
            // the turn but before scaling, hence the factor k in the shift. It centres the figure
            // in x and puts its lowest point at char_model_y; depth comes from char_model_z alone.
            const glm::mat4 matrix =
                glm::translate(glm::mat4(1), glm::vec3((lo.x + hi.x) * -0.5f * k, char_model_y - k * lo.y, char_model_z)) *
                glm::rotate(glm::mat4(1), 0.2f, glm::vec3(0, 1, 0)) * glm::scale(glm::mat4(1), glm::vec3(k));
            gateScene.begin(frame, ImVec2(l, t), ImVec2(r, b));
            gateScene.addModel(model, matrix, ownClip(*model, clock() - createdAt), glm::vec4(1), glm::vec3(0), 0, 0);
            // The scene goes into the draw list here, ahead of the gateway picture, which can then
            // cover the figure's edges.
            gateScene.end(dl);
        }
    }
    drawImageCover(dl, assetPath("assets/images/loader/eingang.png"), pos, max, 0.5f, 0.5f);
    if (!paintUrl.empty()) drawImageCover(dl, assetPath(paintUrl), pos, max, 0.5f, 0.5f);
    dl->PopClipRect();
    dl->AddRect(pos, max,
                ImGui::ColorConvertFloat4ToU32(ImVec4(border_r / 255, border_g / 255, border_b / 255, border_a)),
                2 * z, 0, 1);
}

// Draws the small target figure of the attack row, placed like the one in the gate but with fixed
// numbers. e is the opacity of the briefing and goes into the tint's alpha. While the model isn't
// ready the spot stays empty.
void LoaderScreen::drawBriefGladiator(ImDrawList* dl, ImVec2 min, ImVec2 max, float e) {
    std::shared_ptr<gfx::Model> model = gfx::Model::get(assetPath("assets/models/neu/neu_idle.glb"));
    if (!model || !model->ready()) return;
    const float z = uiZoom();
    gfx::FrameState frame;
    // The ratio 74 to 66 repeats the size of the rectangle drawBrief passes in, 74 * z wide and
    // from 16 * z to 82 * z high. Changing one without the other distorts the figure.
    frame.proj = glm::perspective(0.7330383f, std::max(74 * z / std::max(66 * z, 1.0f), 0.35f), 0.05f, 20.0f);
    frame.view = glm::lookAt(glm::vec3(0, 0.72f, 1.65f), glm::vec3(0, 0.42f, 0), glm::vec3(0, 1, 0));
    frame.ambient = gfx::hexToLinear(0xfff4e8, 1.35f);
    frame.lights = {{glm::normalize(glm::vec3(1.2f, 2.4f, 2.8f)), gfx::hexToLinear(0xfff0d0, 1.9f)},
                    {glm::normalize(glm::vec3(-1.6f, 1.6f, -1.2f)), gfx::hexToLinear(0xffd8b0, 0.85f)}};
    const float angle = 0.25132743f;
    glm::vec3 lo, hi;
    modelBoundsRotatedY(*model, angle, lo, hi);
    const float k = 0.62f / std::max(hi.y - lo.y, 0.001f);
    // Unlike in the gate, depth is centred too, so the figure stands on the origin that the camera
    // looks towards.
    const glm::mat4 matrix =
        glm::translate(glm::mat4(1), glm::vec3(-(lo.x + hi.x) / 2 * k, -lo.y * k, -(lo.z + hi.z) / 2 * k)) *
        glm::rotate(glm::mat4(1), angle, glm::vec3(0, 1, 0)) * glm::scale(glm::mat4(1), glm::vec3(k));
    // Tinted red: the marking of a figure that can be attacked.
    briefScene.begin(frame, min, max);
    briefScene.addModel(model, matrix, ownClip(*model, clock() - briefShownAt), glm::vec4(gfx::hexToLinear(0xff4444, 1), e),
                        gfx::hexToLinear(0x551111, 0.38f), 0, 0);
    briefScene.end(dl);
}

// Draws the briefing from top to bottom: logo, title, six rows and the enter button. alpha is the
// linear progress of the fade and e its eased form, which drives size, offset and opacity. A click
// on the button calls refreshEntryGrant.
void LoaderScreen::drawBrief(ImDrawList* dl, ImVec2 rmin, ImVec2 rmax, float alpha) {
    const float z = uiZoom();
    const float e = cubicBezier(0, 0, 0.58f, 1, alpha);
    if (e <= 0.01f) return;
    const ImVec2 centre((rmin.x + rmax.x) / 2, (rmin.y + rmax.y) / 2);
    // The panel starts at 98 percent size and 8 * z too low, and reaches its exact place at e = 1.
    // The positions below derive from the moved corners, so the contents travel with it.
    const float sc = 0.98f + 0.02f * e, down = 8 * z * (1 - e);
    const ImVec2 min(centre.x + (rmin.x - centre.x) * sc, centre.y + (rmin.y - centre.y) * sc + down);
    const ImVec2 max(centre.x + (rmax.x - centre.x) * sc, centre.y + (rmax.y - centre.y) * sc + down);
    const float width = max.x - min.x, height = max.y - min.y;
    // For colours that carry no fade of their own. The button further down uses h instead, which
    // already contains e.
    auto fade = [e](ImU32 c) { return fadeColor(c, e); };
    dl->PushClipRect(min, max, true);
    dl->AddRectFilled(min, max, fade(col(20, 4, 6)));
    radial(dl, min, max, ImVec2(centre.x, min.y + 0.4f * height), 0.9f * width, 0.7f * height,
           {{0, rgba(92, 24, 32)}, {0.55f, rgba(40, 8, 12)}, {1, rgba(18, 4, 4)}}, 32, e);

    const float L = min.x + 12 * z, R = max.x - 12 * z, S = width - 24 * z, c = centre.x;
    const float logoW = std::min(320 * z, 0.92f * S);
    const float logoH = imageAspect("assets/images/newlogo.webp", 0.42f) * logoW;
    drawImage(dl, assetPath("assets/images/newlogo.webp"), ImVec2(c - logoW / 2, min.y + 10 * z),
              ImVec2(c + logoW / 2, min.y + 10 * z + logoH), fade(IM_COL32_WHITE));
    pushUiFont(13, true);
    const float titleTop = min.y + 10 * z + logoH + 8 * z;
    const std::string title = tr("load.briefTitle");
    const float tw = textWidth(title);
    dl->AddText(ImVec2(c - tw / 2 + 1, titleTop + 1), fade(IM_COL32(0, 0, 0, 220)), title.c_str());
    dl->AddText(ImVec2(c - tw / 2, titleTop), fade(col(255, 248, 236)), title.c_str());
    float y = titleTop + fontSize() + 10 * z;
    popFont();

    struct Row {
        const char* key;
        float pictureHeight;
    };
    // The position in this table is also the case number in the switch below, so rows and cases
    // must be reordered together. Heights are unzoomed.
    const Row rows[] = {{"load.briefMove", 38},    {"load.briefAttack", 95}, {"load.briefWeapons", 26},
                        {"load.briefSpecial", 26}, {"load.briefRepair", 26}, {"load.briefSettings", 32}};
    for (int i = 0; i < 6; ++i) {
        pushUiFont(11, false);
        // Leaves 200 * z for the picture and a gap of 10 * z, whatever the picture's real width.
        const std::vector<std::string> lines = wrapWords(tr(rows[i].key), S - 200 * z - 10 * z);
        const float lh = 14.85f * z;
        const float textH = static_cast<float>(lines.size()) * lh;
        const float ph = rows[i].pictureHeight * z;
        // The taller of text and picture sets the row height, and the other is centred against it.
        const float rowH = std::max(ph, textH);
        float ly = y + (rowH - textH) / 2;
        for (const std::string& line : lines) {
            dl->AddText(ImVec2(L, ly + (lh - fontSize()) / 2), fade(col(232, 200, 120)), line.c_str());
            ly += lh;
        }
        popFont();
        const float boxTop = y + (rowH - ph) / 2;
        // Pictures: measured first, then drawn right-aligned.
        auto picture = [&](float x, bool drawIt) -> float {
            // The same code measures and draws, so the two can't drift apart. When measuring,
            // output goes to a scratch list that is thrown away and just the advance of x counts.
            ImDrawList* target = drawIt ? dl : nullptr;
            ImDrawList scratch(ImGui::GetDrawListSharedData());
            if (!target) {
                // A new draw list has neither a clip rectangle nor a texture, and the drawing
                // calls below need both.
                scratch._ResetForNewFrame();
                scratch.PushClipRectFullScreen();
                scratch.PushTextureID(ImGui::GetIO().Fonts->TexID);
                target = &scratch;
            }
            const float x0 = x;
            switch (i) {
            case 0: {
                for (const char* arrow : {"\xE2\x86\x90", "\xE2\x86\x93", "\xE2\x86\x92", "\xE2\x86\x91"})
                    x += drawKeyCap(target, ImVec2(x, boxTop + 7 * z), arrow, 24, 11) + 4 * z;
                x += 2 * z;
                x += drawTextVCentered(target, ImVec2(x, boxTop), 38 * z, "oder", 9, 0xD8C8A8, false) + 2 * z + 4 * z;
                drawImage(target, assetPath("assets/images/loader/controls/icon_mouse.svg"), ImVec2(x, boxTop),
                          ImVec2(x + 28 * z, boxTop + 38 * z));
                x += 28 * z;
                break;
            }
            case 1: {
                // This picture is laid out leftwards from R instead of from x, so its parts are
                // drawn in the second pass alone. That also keeps the 3D figure from being
                // rendered while measuring.
                const float modelLeft = R - 74 * z;
                pushUiFont(9, true);
                const float capW = std::max(textWidth("Ctrl") + 12 * z, 34 * z);
                popFont();
                const float capLeft = modelLeft - 6 * z - capW;
                if (drawIt) {
                    drawBriefGladiator(dl, ImVec2(modelLeft, boxTop + 16 * z), ImVec2(R, boxTop + 82 * z), e);
                    drawKeyCap(target, ImVec2(capLeft, boxTop + 82 * z - 26 * z), "Ctrl", 34, 9);
                    drawImage(target, assetPath("assets/images/loader/controls/icon_crystal_red.svg"),
                              ImVec2(modelLeft + 27 * z, boxTop), ImVec2(modelLeft + 47 * z, boxTop + 24 * z),
                              fade(IM_COL32_WHITE));
                    pushUiFont(8, true);
                    const std::string hint = tr("load.briefHint");
                    target->AddText(ImVec2(R - textWidth(hint), boxTop + 84 * z), fade(col(192, 24, 24)), hint.c_str());
                    popFont();
                }
                // Reports the full width so the measuring pass works here too: with a key cap of
                // 34 * z it is 74 + 6 + 34 = 114, times z.
                x = x0 + (R - capLeft);
                break;
            }
            case 2: {
                x += drawKeyCap(target, ImVec2(x, boxTop), "1", 24, 11) + 4 * z;
                x += drawKeyCap(target, ImVec2(x, boxTop), "2", 24, 11) + 4 * z;
                pushUiFont(12, false);
                const float ew = textWidth("\xE2\x80\xA6");
                target->AddText(ImVec2(x + 2 * z, boxTop + (26 * z - fontSize()) / 2), fade(col(200, 184, 152)),
                                "\xE2\x80\xA6");
                popFont();
                x += ew + 8 * z;
                x += drawKeyCap(target, ImVec2(x, boxTop), "9", 24, 11);
                break;
            }
            case 3: x += drawKeyCap(target, ImVec2(x, boxTop), "SPACE", 88, 9); break;
            case 4: {
                x += drawTextVCentered(target, ImVec2(x, boxTop), 26 * z, "1.", 9, 0xD8C8A8, true) + 4 * z;
                drawImage(target, assetPath("assets/images/loader/controls/ui_guard_bar.svg"),
                          ImVec2(x, boxTop + 7 * z), ImVec2(x + 56 * z, boxTop + 19 * z));
                x += 56 * z + 4 * z;
                x += drawTextVCentered(target, ImVec2(x, boxTop), 26 * z, "2.", 9, 0xD8C8A8, true) + 4 * z;
                x += drawTextButton(target, ImVec2(x, boxTop), "EXIT", 0xE8D8B8, 0xC8B088, 0x8A7858, 0x2A2010, 0, 26 * z) +
                     4 * z;
                x += drawTextVCentered(target, ImVec2(x, boxTop), 26 * z, "3.", 9, 0xD8C8A8, true) + 4 * z;
                x += drawTextButton(target, ImVec2(x, boxTop), "REPAIR", 0x5A4030, 0x3A2818, 0x6A5040, 0xEEEEEE, 0,
                                    26 * z);
                break;
            }
            default: {
                drawImage(target, assetPath("assets/images/loader/controls/icon_map_scroll.svg"), ImVec2(x, boxTop),
                          ImVec2(x + 40 * z, boxTop + 32 * z));
                x += 40 * z + 4 * z;
                x += drawTextButton(target, ImVec2(x, boxTop), "SETTINGS", 0x6A5848, 0x4A3828, 0x666666, 0xEEEEEE, 58,
                                    32 * z);
                break;
            }
            }
            return x - x0;
        };
        // The measured width sets the start of the second pass, so that the picture ends at R.
        const float pw = picture(0, false);
        picture(R - pw, true);
        y += rowH;
        if (i < 5) {
            // The line sits in the middle of the 14 * z gap between two rows; the last row has no
            // line and a smaller gap.
            dl->AddLine(ImVec2(L, y + 7 * z), ImVec2(R, y + 7 * z), IM_COL32(255, 255, 255, static_cast<int>(255 * 0.06f * e)));
            y += 14 * z;
        } else {
            y += 4 * z;
        }
    }

    pushUiFont(15, true);
    const float Hb = fontSize() + 24 * z;
    // The button normally sits 12 * z above the panel's bottom edge. When long translations make
    // the rows taller, the second value is larger and pushes it down instead of letting it cover
    // the text.
    const float T = std::max(max.y - 12 * z - Hb, y + 10 * z);
    const float glowR = std::min(280 * z, 0.92f * S) / 2;
    radial(dl, ImVec2(c - glowR, T + Hb / 2 - 21 * z), ImVec2(c + glowR, T + Hb / 2 + 21 * z), ImVec2(c, T + Hb / 2),
           glowR, 21 * z, {{0, rgba(255, 255, 255, 0.42f)}, {0.72f, rgba(255, 255, 255, 0)}}, 24, e);
    bool hovered = false;
    // Blocks a second click while entry is under way, and any click while an error is shown.
    const bool enabled = !entering && errorText.empty();
    // hitArea stands first so that it runs every frame and updates hovered. The test of alpha
    // ignores clicks until the fade has finished.
    if (hitArea("##enter", ImVec2(L, T), ImVec2(R - L, Hb), &hovered, enabled) && alpha >= 1.0f) refreshEntryGrant();
    double ph = std::fmod(clock() - briefShownAt, 1.1);
    if (ph < 0) ph += 1.1;
    const float u = static_cast<float>(ph / 1.1);
    const float k = 2 * std::min(u, 1 - u);
    // The brightness swings between 1 and 0.72 every 1.1 seconds: halfway through, at 0.55
    // seconds, k is 1 and the full 0.28 is taken off. Multiplying by e makes the button fade in
    // with the panel.
    const float h = (1 - 0.28f * cubicBezier(0.42f, 0, 0.58f, 1, k)) * e;
    for (int j = 0; j < 4; ++j)
        dl->AddRectFilled(ImVec2(L - j, T + 4 * z - 0.5f * j), ImVec2(R + j, T + Hb + 4 * z + j),
                          IM_COL32(0, 0, 0, static_cast<int>(std::floor(28 * h))), 3 * z + j);
    dl->AddRectFilled(ImVec2(L, T), ImVec2(R, T + Hb), col(168, 152, 112, h), 3 * z);
    const ImVec2 fmin(L + 2 * z, T + 2 * z), fmax(R - 2 * z, T + Hb - 2 * z);
    dl->PushClipRect(fmin, fmax, true);
    verticalStops(dl, fmin, fmax, {{0, rgba(245, 237, 216)}, {0.45f, rgba(220, 204, 168)}, {1, rgba(200, 180, 136)}}, h);
    if (hovered) dl->AddRectFilled(fmin, fmax, IM_COL32(255, 255, 255, static_cast<int>(std::floor(25 * h))));
    dl->AddLine(ImVec2(fmin.x, fmin.y), ImVec2(fmax.x, fmin.y), IM_COL32(255, 255, 255, static_cast<int>(std::floor(166 * h))));
    dl->PopClipRect();
    const std::string label = entering ? tr("load.wait") : tr("load.enter");
    const float lw = letterSpacedWidth(label, 1.2f);
    drawLetterSpaced(dl, ImVec2(c - lw / 2, T + (Hb - fontSize()) / 2), col(17, 17, 17, h), label, 1.2f);
    popFont();
    // Placed just above the button, still inside the panel's clip rectangle.
    if (!errorText.empty()) {
        pushUiFont(10, true);
        const float ew = textWidth(errorText);
        dl->AddText(ImVec2(c - ew / 2, T - 4 * z - fontSize()), col(255, 138, 128), errorText.c_str());
        popFont();
    }
    dl->PopClipRect();
}
