/*
 * Draws cached pictures and painted decorations into an ImGui draw list. The picture functions
 * share one path: look the texture up, draw nothing while it has no drawId, otherwise work out a
 * rectangle or a texture section and add it. Nothing is kept between calls, so a picture appears
 * in the first frame that finds its texture ready. The backdrop is made of gradients and shapes
 * alone, and the bats take their places from fixed tables.
 */
#include "ui/image_draw.h"

#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cstring>

namespace {

// width and height are in texture pixels and at least 1 once filled by picture, so the scale
// divisions below never divide by zero.
struct Picture {
    ImTextureID id = nullptr;
    float width = 1;
    float height = 1;
};

// The texture of a path, or false while there is nothing to draw.
bool picture(const std::string& path, Picture& out) {
    const CachedTexture* texture = getTexture(path, false);
    if (!texture->drawId) return false;
    out.id = imTextureId(*texture);
    out.width = float(std::max(texture->width, 1));
    out.height = float(std::max(texture->height, 1));
    return true;
}

// The fraction is cut off, not rounded: 0.78 gives alpha 198, 0.35 gives 89.
ImU32 whiteWithAlpha(float opacity) {
    return IM_COL32(255, 255, 255, int(std::clamp(opacity, 0.0f, 1.0f) * 255.0f));
}

// percent places the left edge along the bar's width; size is the drawn width before scaling. The
// height follows from the picture's aspect.
struct Bat {
    float percent;
    float size;
    bool mirrored;
};

// count tells how many of the six slots are used. It must match the initialiser: a larger one
// would draw zero-sized bats from the empty slots.
struct BatLayout {
    const char* name;
    Bat bats[6];
    int count;
};

// Stands apart from kLayouts because two names share it, arena-top and arena-bottom, which differ
// in height alone.
const BatLayout kArenaBats = {"arena-top",
                              {{1, 20, false}, {5.5f, 15, true}, {10, 17, false},
                               {87, 15, true}, {92, 20, false}, {96.5f, 14, true}},
                              6};
const BatLayout kLayouts[] = {
    {"lager-top", {{34, 24, true}, {40, 16, false}, {60, 18, false}, {66, 26, true}}, 4},
    {"lager-nav", {{18, 20, false}, {24, 15, true}, {74, 16, true}, {80, 22, false}}, 4},
    {"lager-footer", {{12, 22, false}, {18, 16, true}, {80, 18, true}, {87, 24, false}}, 4},
};
// Also the choice for a null or unknown layout name.
const BatLayout kBarBats = {"bar",
                            {{1.2f, 28, false}, {7, 20, true}, {13, 24, false},
                             {84, 22, true}, {90, 30, false}, {96, 18, true}},
                            6};

// Mirroring swaps the u coordinates of the two corners; the rectangle stays the same.
void drawBat(ImDrawList* dl, const Picture& bat, ImVec2 min, float width, float height, bool mirrored) {
    ImVec2 max(min.x + width, min.y + height);
    if (mirrored)
        dl->AddImage(bat.id, min, max, ImVec2(1, 0), ImVec2(0, 1));
    else
        dl->AddImage(bat.id, min, max);
}

} // namespace

void drawImage(ImDrawList* drawList, const std::string& path, ImVec2 min, ImVec2 max, ImU32 tint,
               bool mirror) {
    Picture p;
    if (!drawList || !picture(path, p)) return;
    if (mirror)
        drawList->AddImage(p.id, min, max, ImVec2(1, 0), ImVec2(0, 1), tint);
    else
        drawList->AddImage(p.id, min, max, ImVec2(0, 0), ImVec2(1, 1), tint);
}

void drawImageContain(ImDrawList* drawList, const std::string& path, ImVec2 min, ImVec2 max,
                      float alignY) {
    Picture p;
    if (!drawList || !picture(path, p)) return;
    const float W = max.x - min.x, H = max.y - min.y;
    // The smaller ratio makes the whole picture fit. A 200 x 100 picture in a 100 x 100 box gets
    // 0.5 and is drawn 100 x 50; alignY 0 puts it at the top, 0.5 leaves 25 above it, 1 puts it at
    // the bottom.
    const float s = std::min(W / p.width, H / p.height);
    const float w = p.width * s, h = p.height * s;
    const ImVec2 a(min.x + (W - w) / 2, min.y + (H - h) * alignY);
    drawList->AddImage(p.id, a, ImVec2(a.x + w, a.y + h));
}

void drawImageCover(ImDrawList* drawList, const std::string& path, ImVec2 min, ImVec2 max,
                    float alignX, float alignY) {
    Picture p;
    if (!drawList || !picture(path, p)) return;
    const float W = max.x - min.x, H = max.y - min.y;
    // The larger ratio fills the box, and the overhang is cut through the texture coordinates. A
    // 200 x 100 picture in a 100 x 100 box gets scale 1 and fu 0.5; with alignX 0.5 it shows u
    // from 0.25 to 0.75.
    const float s = std::max(W / p.width, H / p.height);
    const float fu = W / (p.width * s), fv = H / (p.height * s);
    const ImVec2 uv0((1 - fu) * alignX, (1 - fv) * alignY);
    drawList->AddImage(p.id, min, max, uv0, ImVec2(uv0.x + fu, uv0.y + fv));
}

void drawImageFadeOut(ImDrawList* drawList, const std::string& path, ImVec2 min, ImVec2 max,
                      float fadeStart) {
    Picture p;
    if (!drawList || !picture(path, p)) return;
    const float W = max.x - min.x, H = max.y - min.y;
    const float s = std::min(W / p.width, H / p.height);
    const float w = p.width * s, h = p.height * s;
    // Centred across the box but standing on its bottom edge, so spare height stays above.
    const float left = min.x + (W - w) / 2, top = max.y - h;

    // Stops must stay in order, or two strips would cover the same rows twice.
    struct Stop {
        float v, opacity;
    };
    // v runs from the picture's top (0) to its bottom (1). With fadeStart 0.5 the upper half is
    // opaque, then opacity falls to 0.78 at 0.8, 0.35 at 0.92 and 0 at the end. At 0.8 the second
    // strip has no height.
    const Stop stops[] = {{0, 1}, {std::clamp(fadeStart, 0.0f, 0.8f), 1}, {0.80f, 0.78f},
                          {0.92f, 0.35f}, {1, 0}};
    // The Prim calls write raw vertices into the current draw command, so its texture has to be
    // set here and restored after the loop.
    drawList->PushTextureID(p.id);
    for (int i = 0; i < 4; ++i) {
        const Stop& a = stops[i];
        const Stop& b = stops[i + 1];
        const ImU32 upper = whiteWithAlpha(a.opacity), lower = whiteWithAlpha(b.opacity);
        const float y0 = top + h * a.v, y1 = top + h * b.v;
        // The reservation must equal what is written below: six indices and four vertices per
        // strip.
        drawList->PrimReserve(6, 4);
        // Read after PrimReserve, which can start a new vertex offset and reset the counter, and
        // before PrimWriteVtx, which advances it.
        const ImDrawIdx base = ImDrawIdx(drawList->_VtxCurrentIdx);
        drawList->PrimWriteVtx(ImVec2(left, y0), ImVec2(0, a.v), upper);
        drawList->PrimWriteVtx(ImVec2(left + w, y0), ImVec2(1, a.v), upper);
        drawList->PrimWriteVtx(ImVec2(left + w, y1), ImVec2(1, b.v), lower);
        drawList->PrimWriteVtx(ImVec2(left, y1), ImVec2(0, b.v), lower);
        const ImDrawIdx idx[6] = {base, ImDrawIdx(base + 1), ImDrawIdx(base + 2),
                                  base, ImDrawIdx(base + 2), ImDrawIdx(base + 3)};
        for (ImDrawIdx index : idx) drawList->PrimWriteIdx(index);
    }
    drawList->PopTextureID();
}

void drawImageCircle(ImDrawList* drawList, const std::string& path, ImVec2 centre, float radius) {
    Picture p;
    if (!drawList || !picture(path, p)) return;
    const float side = 2 * radius;
    // Fills the circle's square and crops the rest: evenly left and right, but from the bottom
    // alone, as v starts at 0. A 100 x 200 portrait at radius 50 has spanV 0.5 and shows its upper
    // half.
    const float s = std::max(side / p.width, side / p.height);
    const float spanU = side / (p.width * s), spanV = side / (p.height * s);
    const float u0 = (1 - spanU) / 2;
    drawList->AddImageRounded(p.id, ImVec2(centre.x - radius, centre.y - radius),
                              ImVec2(centre.x + radius, centre.y + radius), ImVec2(u0, 0),
                              ImVec2(u0 + spanU, spanV), 0xFFFFFFFF, radius, ImDrawFlags_RoundCornersAll);
}

// Paints from the window's origin, back to front: base colour, folds, darkening, glow, curtains.
// The later layers are partly translucent, so their order shapes the result. Colours are in
// ImGui's default packing, alpha first and red last: 0xFF070755 is a dark red.
void drawStageBackdrop(ImDrawList* drawList, ImVec2 size, bool curtains) {
    if (!drawList) return;
    const float width = size.x, height = size.y;
    drawList->AddRectFilled(ImVec2(0, 0), size, 0xFF02020B);

    struct Stop {
        float at;
        ImU32 colour;
    };
    // Positions are fractions of one unit. Both ends are black, so neighbouring units join without
    // a seam.
    static const Stop bands[] = {
        {0.00f, 0xFF000000}, {0.04f, 0xFF020215}, {0.12f, 0xFF040435}, {0.20f, 0xFF070755},
        {0.28f, 0xFF040435}, {0.36f, 0xFF020215}, {0.40f, 0xFF000000}, {0.44f, 0xFF020215},
        {0.52f, 0xFF040435}, {0.60f, 0xFF070755}, {0.68f, 0xFF040435}, {0.76f, 0xFF020215},
        {0.80f, 0xFF000000}, {1.00f, 0xFF000000},
    };
    const float unit = 320.0f * uiScale();
    // A step of zero would keep the loop below from ever ending.
    if (unit >= 1.0f) {
        // At scale 1 and a width of 1000, units start at 0, 320, 640 and 960; the last runs past
        // the edge.
        for (float x0 = 0; x0 < width; x0 += unit) {
            for (size_t i = 0; i + 1 < std::size(bands); ++i) {
                const Stop& l = bands[i];
                const Stop& r = bands[i + 1];
                drawList->AddRectFilledMultiColor(ImVec2(x0 + l.at * unit, 0), ImVec2(x0 + r.at * unit, height),
                                                  l.colour, r.colour, r.colour, l.colour);
            }
        }
    }
    fillGradientV(drawList, ImVec2(0, 0), size, 0x78000000, 0xC8000000);
    drawList->AddCircleFilled(ImVec2(width * 0.5f, height * 0.3f), height * 0.35f, 0x280A0A8B, 64);

    if (curtains) {
        const float c = width * 0.16f;
        auto strip = [&](float x0, float x1, ImU32 left, ImU32 right) {
            // ImGui takes the corners clockwise from the top left, hence left, right, right, left
            // for a purely horizontal gradient.
            drawList->AddRectFilledMultiColor(ImVec2(x0, 0), ImVec2(x1, height), left, right, right, left);
        };
        strip(0, 0.35f * c, 0xFF02022A, 0xFF0A0A7A);
        strip(0.35f * c, 0.78f * c, 0xFF0A0A7A, 0xFF06064A);
        strip(0.78f * c, c, 0xFF06064A, 0xFF01011A);
        // The right curtain repeats the left one's stops in reverse, so the darkest edge faces the
        // stage on both sides. At a width of 1000 each is 160 wide.
        strip(width - c, width - 0.78f * c, 0xFF01011A, 0xFF06064A);
        strip(width - 0.78f * c, width - 0.35f * c, 0xFF06064A, 0xFF0A0A7A);
        strip(width - 0.35f * c, width, 0xFF0A0A7A, 0xFF02022A);
    }
}

void drawHalloweenBats(ImDrawList* drawList, ImVec2 min, ImVec2 max, const char* layout, float scale) {
    Picture bat;
    if (!drawList || !picture(assetPath("assets/images/halloween_bat.png"), bat)) return;
    // The floor keeps a very narrow picture from becoming more than five times as tall as it is
    // wide.
    const float aspect = std::max(bat.width / bat.height, 0.2f);
    const float k = scale;
    const std::string name = layout ? layout : "bar";

    if (name == "dialog-corners") {
        struct Corner {
            bool right, bottom;
            float size;
            bool mirrored;
        };
        const Corner corners[] = {{false, false, 22, false}, {true, false, 20, true},
                                  {false, true, 18, true}, {true, true, 22, false}};
        for (const Corner& c : corners) {
            const float w = k * c.size, h = w / aspect;
            // Insets scale with the bats: 2 units from the sides and the bottom, 1 from the top.
            // At scale 2 the top right bat is 40 wide and starts 44 left of max.x.
            const float x = c.right ? max.x - 2 * k - w : min.x + 2 * k;
            const float y = c.bottom ? max.y - 2 * k - h : min.y + k;
            drawBat(drawList, bat, ImVec2(x, y), w, h, c.mirrored);
        }
        return;
    }

    const BatLayout* chosen = &kBarBats;
    if (name == "arena-top" || name == "arena-bottom") chosen = &kArenaBats;
    for (const BatLayout& l : kLayouts)
        if (name == l.name) chosen = &l;

    // An empty or inverted rectangle counts as 1 pixel, so the bats gather at min.x instead of
    // running backwards.
    const float barWidth = std::max(max.x - min.x, 1.0f);
    const float barHeight = std::max(max.y - min.y, 1.0f);
    for (int i = 0; i < chosen->count; ++i) {
        const Bat& b = chosen->bats[i];
        const float w = k * b.size, h = w / aspect;
        const float x = min.x + b.percent / 100.0f * barWidth;
        // Outside the arena layouts the bat sits slightly above the middle: with a bar 40 high and
        // a bat 20 high, y is 20 - 11 = 9 below the top, where exact centring would give 10.
        float y;
        if (name == "arena-top")
            y = min.y;
        else if (name == "arena-bottom")
            y = max.y - h;
        else
            y = min.y + barHeight / 2 - 0.55f * h;
        drawBat(drawList, bat, ImVec2(x, y), w, h, b.mirrored);
    }
}
