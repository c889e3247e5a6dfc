// Drawing of the login screen's scene, the blade editor (F8) and the landing gallery.
#include "screens/login_background.h"

#include "app/assets.h"
#include "app/app_context.h"
#include "media/sfx.h"
#include "platform/files.h"
#include "screens/login_screen.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

// The count of four is repeated in galleryCards (% 4) and in the range check of drawGallery, so
// all three change together.
constexpr const char* kGalleryShots[] = {"screen1.png", "screen2.webp", "screen3.webp", "screen4.webp"};
// Radians, one for each place on the screen rather than for each picture, so a place keeps its
// tilt while the pictures rotate through it.
constexpr float kCardTilt[] = {-0.07f, 0.055f, -0.04f};
constexpr const char* kBladeFile = "assets/images/login_blade.json";

// ImGui's default packing has red in the lowest byte: alpha 150 with 0x0c0a94 gives 0x960c0a94, a
// dark red. The clamp keeps an alpha outside 0 to 255 from wrapping.
ImU32 alphaColour(int alpha, uint32_t bgr) { return (ImU32(std::clamp(alpha, 0, 255)) << 24) | (bgr & 0xFFFFFFu); }

// The background picture's rectangle as the scene and the editor place it (no shake).
bool backdropRect(const CachedTexture* bg, float W, float H, float s, BackdropRect& r) {
    if (!bg || bg->width <= 0 || bg->height <= 0 || W < 1 || H < 1) return false;
    // The larger ratio would cover the display; 0.78 then shrinks the picture. A 1920 x 1080
    // picture on a display of the same size becomes 1497.6 x 842.4, with x0 at 211.2 and y0 at
    // 116.8 for s = 1.
    float k = std::max(W / float(bg->width), H / float(bg->height)) * 0.78f;
    r.pw = float(bg->width) * k;
    r.ph = float(bg->height) * k;
    r.x0 = W / 2 - r.pw / 2;
    r.y0 = H / 2 - r.ph / 2 - 2 * s;
    r.W = W;
    r.H = H;
    r.s = s;
    return r.pw > 1 && r.ph > 1;
}

} // namespace

// Both directories are tried for the given name before the swapped extension, so the exact name in
// the second directory wins over the other format in the first. If nothing exists, the caller
// still gets the path in assets/images.
std::string landingImagePath(const Config& config, const std::string& name) {
    std::vector<std::string> names{name};
    // The test looks at the original name and not at the list, so the two calls below add at most
    // one alternative and cannot swap an extension back.
    auto swapExt = [&](const char* from, const char* to) {
        size_t n = std::char_traits<char>::length(from);
        if (name.size() >= n && name.compare(name.size() - n, n, from) == 0)
            names.push_back(name.substr(0, name.size() - n) + to);
    };
    swapExt(".png", ".webp");
    swapExt(".webp", ".png");
    for (const std::string& candidate : names) {
        for (const char* prefix : {"assets/images/", "assets/img/landing/ostrel/"}) {
            std::string p = assets::normalizePath(config, prefix + candidate);
            // With the error code, a failed lookup counts as not found instead of throwing in the
            // middle of a frame.
            std::error_code ec;
            if (std::filesystem::exists(p, ec)) return p;
        }
    }
    return assets::normalizePath(config, "assets/images/" + name);
}

std::string LoginScreen::imagePath(const std::string& name) const { return landingImagePath(app->config, name); }

void LoginScreen::loadBlade() {
    // Set before the read and whatever its outcome; without a readable file the scene keeps the
    // points it already has.
    bladeLoaded = true;
    std::string text;
    if (platform::readFile(assets::normalizePath(app->config, kBladeFile), text)) scene.readBlade(text);
}

void LoginScreen::saveBlade() {
    // The time is noted only after a successful write, because the editor shows its confirmation
    // from it.
    if (platform::writeFileAtomic(assets::normalizePath(app->config, kBladeFile), scene.bladeJson()))
        bladeSavedAt = ImGui::GetTime();
}

// Layers are drawn from back to front: blade smear, particles, pool, holes, stones. The scene is
// advanced in between, so the particles and stones show this frame's positions.
void LoginScreen::drawBackground(float dt, float W, float H) {
    // A stalled frame would otherwise move the particles and stones a long way in one step.
    dt = sanitizeSceneDt(dt);
    const float s = uiScale();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    CachedTexture* bg = getTexture(imagePath("bg_login.webp"));
    BackdropRect r;
    // Everything in the scene is placed relative to the picture, so until that has loaded nothing
    // is drawn and the simulation stands still.
    if (!bg->drawId || !backdropRect(bg, W, H, s, r)) return;
    // The shake goes into the rectangle before any point is derived from it, so blade, pool and
    // wall holes move together with the shaken rectangle.
    r.x0 += scene.shakeX;
    r.y0 += scene.shakeY;
    const ImVec2 hilt(r.x0 + r.pw * scene.hiltX, r.y0 + r.ph * scene.hiltY);
    const ImVec2 tip(r.x0 + r.pw * scene.tipX, r.y0 + r.ph * scene.tipY);
    const ImVec2 pool(r.x0 + r.pw * scene.poolX, r.y0 + r.ph * scene.poolY);

    // Blade smear from hilt to tip.
    const ImVec2 d(tip.x - hilt.x, tip.y - hilt.y);
    const float L2 = d.x * d.x + d.y * d.y, L = std::sqrt(L2);
    // Unit normal of the blade. If the editor has put hilt and tip within a pixel of each other, a
    // fixed direction avoids dividing by almost zero.
    const ImVec2 n = L > 1 ? ImVec2(-d.y / L, d.x / L) : ImVec2(0, 1);
    // Sixteen discs run together into a tapering streak. At the hilt the radius is 7.1 * s with
    // alpha 36, at the tip 1.6 * s with alpha 186. The bright core starts at i = 10, the first
    // step past 0.62.
    for (int i = 0; i <= 15; ++i) {
        float k = float(i) / 15.0f;
        ImVec2 c(hilt.x + k * d.x, hilt.y + k * d.y);
        float rad = ((1 - k) * 5.5f + 1.6f) * s;
        int a = int(150 * k * k + 36);
        dl->AddCircleFilled(ImVec2(c.x - 0.15f * rad * n.x, c.y - 0.15f * rad * n.y), 1.15f * rad,
                            alphaColour(a / 4, 0x00005a), 12);
        dl->AddCircleFilled(c, rad, alphaColour(a, 0x0c0a94), 12);
        if (k > 0.62f) dl->AddCircleFilled(c, 0.42f * rad, alphaColour(a / 2, 0x1618ba), 8);
    }

    scene.step(dt, r);

    // Particles.
    const float sx = scene.shakeX, sy = scene.shakeY;
    for (const LoginParticle& p : scene.particles) {
        if (p.kind == 1) {
            // Drips fade on the way from tip to pool: halfway down g is 0.5 and the alpha 110, and
            // it does not fall below 0.35. The divisor of at least 40 covers a pool placed level
            // with the tip or above it.
            float g = std::clamp(1 - (p.y - tip.y) / std::max(pool.y - tip.y, 40.0f), 0.35f, 1.0f);
            int A = int(220 * g);
            dl->AddLine(ImVec2(p.x + sx, p.y + sy - 1.3f * p.size), ImVec2(p.x + sx, p.y + sy),
                        alphaColour(A, 0x060460), std::max(0.35f * p.size, 1.0f));
            dl->AddCircleFilled(ImVec2(p.x + sx, p.y + sy), 0.7f * p.size, alphaColour(A, 0x0a0896), 8);
            continue;
        }
        // A point lies inside the ellipse when its offsets, each divided by the radius on that
        // axis, have squares summing to less than 1.
        auto inside = [&](float cx, float cy, float rx, float ry) {
            float ex = (p.x - cx) / rx, ey = (p.y - cy) / ry;
            return ex * ex + ey * ey < 1;
        };
        // The motes keep away from the bright figures of the picture and from the blade.
        if (inside(0.63f * W, 0.46f * H, 0.13f * W, 0.3f * H) || inside(0.64f * W, 0.3f * H, 0.07f * W, 0.08f * H) ||
            inside(0.66f * W, 0.74f * H, 0.12f * W, 0.15f * H))
            continue;
        // Both sides are squared, which saves a root for each mote. A mote that is skipped is only
        // not drawn; it stays in the scene and reappears once it has drifted clear.
        if (L2 > 1 && segmentDistanceSq(p.x, p.y, hilt.x, hilt.y, tip.x, tip.y) < (18 * s) * (18 * s)) continue;
        float q = p.age / p.life;
        // Fades in over the first 12 % of the life and out over the rest: q = 0.06 and q = 0.56
        // both give 0.5, and the end of the life gives 0.
        float f = q < 0.12f ? q / 0.12f : 1 - (q - 0.12f) / 0.88f;
        int A = int(64 * f);
        dl->AddCircleFilled(ImVec2(p.x + sx, p.y + sy), 2.2f * p.size, alphaColour(A / 3, 0x7896aa), 8);
        dl->AddCircleFilled(ImVec2(p.x + sx, p.y + sy), p.size, alphaColour(A, 0x9cbcce), 8);
    }

    // Blood pool: a fixed pattern that widens with its level.
    if (scene.poolLevel > 0.02f) {
        float p = 0.55f + 0.45f * scene.poolLevel;
        float R = std::min(W, H) * 0.055f * p, Rm = std::max(R, 1.0f);
        // Restarting from the same seed each frame gives every drop its old place, so the pool
        // grows without flickering. The draws are taken in sequence: one more or one fewer call in
        // these loops shifts all drops after it.
        uint32_t state = 20261004u;
        for (int i = 0; i < 90; ++i) {
            float a = lcgNext(state), b = lcgNext(state), c = lcgNext(state);
            // An exponent of 0.5 would spread the drops evenly over the area; 0.42 pushes them
            // slightly outwards. b = 0.5 gives about 0.75 * R.
            float e = std::pow(b, 0.42f) * R;
            ImVec2 centre(pool.x + 1.2f * e * std::cos(2 * std::numbers::pi_v<float> * a), pool.y + 0.7f * e * std::sin(2 * std::numbers::pi_v<float> * a));
            // The power makes most drops small with a few large ones. Alpha falls from 190 in the
            // middle to 70 at the rim; Rm keeps the division valid when R is tiny.
            dl->AddCircleFilled(centre, (0.16f * R * std::pow(c, 2.2f) + 0.8f) * p,
                                alphaColour(int((1 - e / Rm) * 120 + 70), 0x0a089b), 8);
        }
        // Splashes around the pool, from 0.75 to 1.6 times R, so the inner ones overlap its rim.
        // They carry on with the same generator state.
        for (int i = 0; i < 48; ++i) {
            float a = lcgNext(state), b = lcgNext(state), c = lcgNext(state);
            float e = (0.75f + 0.85f * b) * R;
            ImVec2 centre(pool.x + e * std::cos(2 * std::numbers::pi_v<float> * a), pool.y + 0.75f * e * std::sin(2 * std::numbers::pi_v<float> * a));
            dl->AddCircleFilled(centre, 0.6f + 2.4f * c, 0x960e0ca8, 6);
        }
    }

    // Wall: holes of fallen stones, then the stones themselves.
    const float hw = r.pw / 32, hh = r.ph * 0.07031f / 2;
    for (int spot : scene.brokenSpots) {
        // The clamp keeps an index outside the table from reading past it.
        const WallSpot& w = kWallSpots[std::clamp(spot, 0, kWallSpotCount - 1)];
        ImVec2 c(r.x0 + r.pw * w.x, r.y0 + r.ph * w.y);
        drawRotatedImage(dl, getTexture(assets::normalizePath(app->config, w.hole)), c.x, c.y, hw, hh, 0, 1);
        for (int j = 0; j < 5; ++j) {
            // 1.2566 is a fifth of a turn, which spreads the five cracks evenly. The part from the
            // spot number turns each hole differently, yet the same way every frame.
            float beta = 1.2566f * float(j) + 0.4f * float(spot);
            // The remainders vary start and length without random numbers: j = 0 runs from 0.55 to
            // 0.83 of the half size, j = 1 from 0.67 to 1.03.
            float a = 0.55f + 0.12f * float(j % 2), b = a + 0.28f + 0.08f * float(j % 3);
            dl->AddLine(ImVec2(c.x + std::cos(beta) * hw * a, c.y + std::sin(beta) * hh * a),
                        ImVec2(c.x + std::cos(beta) * hw * b, c.y + std::sin(beta) * hh * b), 0x960c121c, 1.15f);
        }
    }
    for (const WallPiece& w : scene.pieces) {
        const WallSpot& spot = kWallSpots[std::clamp(w.spot, 0, kWallSpotCount - 1)];
        // Falling pieces get the shake added here; a piece still in the wall is drawn just where
        // the scene has it.
        float x = w.x + (w.falling ? sx : 0), y = w.y + (w.falling ? sy : 0);
        drawRotatedImage(dl, getTexture(assets::normalizePath(app->config, spot.stone)), x, y, w.scale * hw,
                         w.scale * hh, w.angle, w.alpha);
        // Two crossing cracks lie over a stone that is still in place, and their alpha rises from
        // 30 to 200 as crack goes from 0 to 1.
        if (!w.falling) {
            int A = int(170 * w.crack + 30);
            dl->AddLine(ImVec2(x - 0.42f * hw, y - 0.08f * hh), ImVec2(x + 0.36f * hw, y + 0.22f * hh),
                        alphaColour(A, 0x060a12), 1.5f);
            dl->AddLine(ImVec2(x - 0.08f * hw, y - 0.36f * hh), ImVec2(x + 0.12f * hw, y + 0.28f * hh),
                        alphaColour(A, 0x04060a), 1.2f);
        }
    }

    // The scene only counts the sounds, and they are played here once the file is local. A missing
    // file clears the count, so it does not grow for the rest of the session.
    if (scene.pendingStoneSounds > 0) {
        std::string local;
        switch (assets::request(assets::normalizePath(app->config, "assets/audio/stein.mp3"), local)) {
        case 0:
            for (int i = 0; i < scene.pendingStoneSounds; ++i) sfx::play(local, 1.0f);
            scene.pendingStoneSounds = 0;
            break;
        case 2: scene.pendingStoneSounds = 0; break;
        default: break; // still downloading: played when it arrives
        }
    }
}

// The handles write straight into the scene's points, so the background follows a drag without
// saving. Only the button puts them into the file.
void LoginScreen::drawBladeEditor(float W, float H) {
    if (ImGui::IsKeyPressed(GLFW_KEY_F8, true)) bladeEditorOn = !bladeEditorOn;
    if (!bladeEditorOn) return;
    const float s = uiScale();
    BackdropRect r;
    // This rectangle leaves the shake out, so the handles stay still under the mouse while the
    // wall shakes.
    if (!backdropRect(getTexture(imagePath("bg_login.webp")), W, H, s, r)) return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // The order hilt, tip, pool is shared with the labels and colours below, and draggedPoint
    // indexes it.
    float* xs[] = {&scene.hiltX, &scene.tipX, &scene.poolX};
    float* ys[] = {&scene.hiltY, &scene.tipY, &scene.poolY};
    auto point = [&](int i) { return ImVec2(r.x0 + r.pw * *xs[i], r.y0 + r.ph * *ys[i]); };
    dl->AddLine(point(0), point(1), 0xb478dcff, 2);

    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Release is handled before the click, so a new press always starts without a held point.
    if (!ImGui::IsMouseDown(0)) draggedPoint = -1;
    // A point is picked only in the frame of the click; a button already held down does not grab a
    // handle it passes over.
    if (ImGui::IsMouseClicked(0) && draggedPoint < 0) {
        for (int i = 0; i < 3; ++i) {
            ImVec2 p = point(i);
            float dx = p.x - mouse.x, dy = p.y - mouse.y;
            if (dx * dx + dy * dy < 16 * 16) draggedPoint = i; // a later point wins
        }
    }
    // The inverse of point(): with x0 = 211.2 and pw = 1497.6, a mouse at x = 960 gives 0.5. The
    // limits keep the handle on the picture, where it can be grabbed again.
    if (draggedPoint >= 0) {
        *xs[draggedPoint] = std::clamp((mouse.x - r.x0) / r.pw, 0.02f, 0.98f);
        *ys[draggedPoint] = std::clamp((mouse.y - r.y0) / r.ph, 0.02f, 0.98f);
    }
    const char* labels[] = {"Ansatz", "Spitze", "Pfütze"};
    const ImU32 colours[] = {0xe678d2f0, 0xf02828dc, 0xe61010a0};
    for (int i = 0; i < 3; ++i) {
        ImVec2 p = point(i);
        dl->AddCircle(p, 11, colours[i], 16, 2);
        dl->AddText(ImVec2(p.x + 14, p.y - 8), colours[i], labels[i]);
    }

    ImGui::SetNextWindowPos(ImVec2(W - 230, 36));
    ImGui::SetNextWindowSize(ImVec2(210, 88));
    if (ImGui::Begin("##blade-edit", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted("Klinge ziehen, dann speichern");
        if (ImGui::Button("Speichern", ImVec2(-1, 0))) saveBlade();
        // A negative time stands for no save to report; otherwise the confirmation shows for 2.5
        // seconds.
        if (bladeSavedAt >= 0 && ImGui::GetTime() - bladeSavedAt < 2.5) ImGui::TextUnformatted("Gespeichert");
    }
    // ImGui wants End after every Begin, even one that returned false.
    ImGui::End();
}

namespace {

struct GalleryCard {
    ImVec2 centre;
    float tilt;
    int shot;
};

// The layout depends only on display size, scale and time. Drawing and input both call it with
// ImGui's frame time, so within one frame the click areas match the pictures shown.
void galleryCards(float W, float H, float s, double t, GalleryCard out[3], float& cw, float& ch) {
    // The pictures move on by one place every 4.8 seconds: at t = 10, r is 2 and the cards show
    // shots 2, 3 and 0.
    const int r = int(t / 4.8) % 4;
    cw = 158 * s;
    ch = 0.62f * cw;
    for (int k = 0; k < 3; ++k) {
        out[k].shot = (k + r) % 4;
        // Cards stack downwards near the right edge. With s = 1 a card is 158 x 97.96, and the
        // centres are 119.96 apart.
        out[k].centre = ImVec2(W - 118 * s, 0.14f * H + 150 * s + float(k) * (ch + 22 * s));
        // A slow sway of at most 0.012 radians around the fixed tilt, shifted by 1.4 for each card
        // so that they do not move in step.
        out[k].tilt = kCardTilt[k] + 0.012f * std::sin(1.4f * float(k) + 0.38f * float(t));
    }
}

} // namespace

void LoginScreen::drawGallery(float dt, float W, float H, float fade) {
    (void)fade;
    const float s = uiScale();
    // A full fade takes about 0.42 seconds either way. On closing, the picture goes at once
    // because zoomedShot is already -1, and only the darkening and the side curtains fade.
    zoomAlpha = std::clamp(zoomAlpha + (zoomedShot >= 0 ? 2.4f : -2.4f) * dt, 0.0f, 1.0f);
    ImDrawList* over = ImGui::GetForegroundDrawList();
    GalleryCard cards[3];
    float cw = 0, ch = 0;
    galleryCards(W, H, s, ImGui::GetTime(), cards, cw, ch);
    for (const GalleryCard& card : cards) {
        const float c = std::cos(card.tilt), sn = std::sin(card.tilt);
        // The frame reaches 3 * s beyond the card and the picture ends 5 * s inside it, which
        // leaves a border of 8 * s.
        const float hx = cw / 2 + 3 * s, hy = ch / 2 + 3 * s;
        ImVec2 q[4];
        const float corners[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
        for (int i = 0; i < 4; ++i)
            q[i] = ImVec2(card.centre.x + corners[i][0] * c - corners[i][1] * sn,
                          card.centre.y + corners[i][0] * sn + corners[i][1] * c);
        // The shadow is the rotated frame moved down and to the right, so it keeps the card's
        // tilt.
        auto moved = [&](int i) { return ImVec2(q[i].x + 5 * s, q[i].y + 6 * s); };
        over->AddQuadFilled(moved(0), moved(1), moved(2), moved(3), 0x6e000000);
        over->AddQuadFilled(q[0], q[1], q[2], q[3], 0xe60c1a2a);
        drawRotatedImage(over, getTexture(imagePath(kGalleryShots[card.shot])), card.centre.x, card.centre.y,
                         cw / 2 - 5 * s, ch / 2 - 5 * s, card.tilt, 1);
        over->AddQuad(q[0], q[1], q[2], q[3], 0xff27a2c9, 1.6f * s);
    }

    if (zoomAlpha <= 0.01f) return;
    over->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), IM_COL32(0, 0, 0, int(150 * zoomAlpha)));
    // The side curtains slide in with the fade, up to 11 % of the display width on each side.
    const float side = 0.11f * W * zoomAlpha;
    over->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(side, H), 0xff01011a, 0xff06064a, 0xff06064a, 0xff01011a);
    over->AddRectFilledMultiColor(ImVec2(W - side, 0), ImVec2(W, H), 0xff06064a, 0xff01011a, 0xff01011a, 0xff06064a);
    // Also ends the drawing during the fade-out, when no shot is selected, and keeps the index
    // below inside the table.
    if (zoomedShot < 0 || zoomedShot > 3) return;
    CachedTexture* shot = getTexture(imagePath(kGalleryShots[zoomedShot]));
    if (!shot->drawId) return;
    // A size below 2 is taken as 1, so the scale does not divide by zero.
    const float tw = shot->width < 2 ? 1.0f : float(shot->width), th = shot->height < 2 ? 1.0f : float(shot->height);
    // The smaller ratio keeps the shape and fits both limits: a 1920 x 1080 shot on a display of
    // that size is scaled by 0.62 to 1190.4 x 669.6.
    const float k = std::min(0.62f * W / tw, 0.72f * H / th);
    const ImVec2 size(tw * k, th * k);
    const ImVec2 p0(W / 2 - size.x / 2, H / 2 - size.y / 2), p1(p0.x + size.x, p0.y + size.y);
    over->AddRectFilled(ImVec2(p0.x + 8 * s, p0.y + 10 * s), ImVec2(p1.x + 8 * s, p1.y + 12 * s), 0x8c000000);
    over->AddRectFilled(ImVec2(p0.x - 8 * s, p0.y - 8 * s), ImVec2(p1.x + 8 * s, p1.y + 8 * s), 0xf00a1624);
    over->AddImage(imTextureId(*shot), p0, p1);
    over->AddRect(ImVec2(p0.x - 8 * s, p0.y - 8 * s), ImVec2(p1.x + 8 * s, p1.y + 8 * s), 0xff27a2c9, 0, 0, 2 * s);
}

// The pictures are only drawn shapes and take no clicks, so an invisible window with invisible
// buttons lies over them. The buttons are upright boxes and ignore the cards' small tilt.
void LoginScreen::drawGalleryInput(float W, float H) {
    const float s = uiScale();
    GalleryCard cards[3];
    float cw = 0, ch = 0;
    galleryCards(W, H, s, ImGui::GetTime(), cards, cw, ch);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                                   // Appearing must not take the keyboard from the sign-in card.
                                   ImGuiWindowFlags_NoFocusOnAppearing;
    // Without padding the buttons can reach the window's edges; the matching pop follows End.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // Held for the whole call, so a click that changes zoomedShot takes effect on the window and
    // buttons in the next frame.
    const bool zoomed = zoomedShot >= 0;
    if (zoomed) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(W, H));
    } else {
        // The window covers just the strip of cards, first to last plus a margin, and leaves the
        // mouse to the other windows elsewhere.
        const float top = cards[0].centre.y - ch / 2 - 8 * s;
        const float bottom = cards[2].centre.y + ch / 2 + 8 * s;
        ImGui::SetNextWindowPos(ImVec2(W - 118 * s - cw / 2 - 8 * s, top));
        ImGui::SetNextWindowSize(ImVec2(cw + 16 * s, std::max(bottom - top, 1.0f)));
    }
    if (ImGui::Begin("##lc-gallery", nullptr, flags)) {
        if (zoomed) {
            ImGui::SetCursorScreenPos(ImVec2(0, 0));
            // The whole display is one button, so a click anywhere closes the picture. ImGui does
            // not accept a button of size zero, hence the minimum of 1.
            if (ImGui::InvisibleButton("##shotclose", ImVec2(std::max(W, 1.0f), std::max(H, 1.0f)))) zoomedShot = -1;
        } else {
            for (int k = 0; k < 3; ++k) {
                ImGui::SetCursorScreenPos(ImVec2(cards[k].centre.x - cw / 2, cards[k].centre.y - ch / 2));
                // Each button needs its own ID within the window, or ImGui could not tell the
                // three cards apart.
                const std::string id = "##shot" + std::to_string(k);
                // The shot is stored and not the card's place, so the enlarged picture stays the
                // same while the cards move on.
                if (ImGui::InvisibleButton(id.c_str(), ImVec2(cw, ch))) zoomedShot = cards[k].shot;
                if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            }
        }
    }
    ImGui::End();
    ImGui::PopStyleVar();
}
