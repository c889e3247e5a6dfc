/*
 * Draws the camp's pictures from signed-distance shapes on RGBA canvases in memory and writes them
 * to the paths the page asks for. Shapes are painted in call order, so a later fill covers an
 * earlier one, and y grows downward. Shapes combine by arithmetic on their distances: min joins
 * two, max keeps the overlap, and subtracting a number moves the outline outward. Finished pixels
 * pass through one save step in writeCampPictures, which encodes them, writes the file and notes
 * its relative path.
 */
#include "tests/fakes/camp_pictures.h"

#include "tests/fakes/sample_assets.h"
#include "tests/fakes/temp_files.h"
#include "tests/fakes/shape_fields.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fakes {

namespace {

// RGBA canvas filled shape by shape; a shape is a signed distance (negative inside), so edges
// get one pixel of anti-aliasing.
struct Canvas {
    int w, h;
    // Row by row, four bytes a pixel in the order R, G, B, A; pixel (x, y) starts at (y * w + x) *
    // 4. The zeros it starts with are fully transparent.
    std::vector<uint8_t> px;
    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height) * 4, 0) {}

    // Lays one colour over the canvas, calling distance once for each pixel however small the
    // shape is. Colours are kept straight, not multiplied by alpha.
    void fill(uint32_t rgb, float alpha, const std::function<float(float, float)>& distance) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float d = distance(float(x) + 0.5f, float(y) + 0.5f);
                // The edge is one pixel wide: at d = -0.5 or less the pixel is fully covered, at
                // 0.5 or more not at all, and d = 0.2 covers 0.3 of it.
                const float cover = std::clamp(0.5f - d, 0.0f, 1.0f) * alpha;
                if (cover <= 0) continue;
                uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                const float a0 = p[3] / 255.0f;
                // The usual "over" blend: half cover on a pixel of alpha 0.5 gives 0.5 + 0.5 * 0.5
                // = 0.75.
                const float outA = cover + a0 * (1 - cover);
                const uint8_t src[3] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
                // Dividing by the new alpha keeps the colour straight, so a soft edge on a
                // transparent ground has the shape's colour rather than a darkened one.
                for (int i = 0; i < 3; ++i)
                    p[i] = uint8_t(outA > 0 ? (src[i] * cover + p[i] * a0 * (1 - cover)) / outA : 0);
                p[3] = uint8_t(outA * 255.0f);
            }
    }
    // Vertical gradient over everything, opaque.
    void gradient(uint32_t top, uint32_t bottom) {
        for (int y = 0; y < h; ++y) {
            // Dividing by h - 1 gives the last row exactly the bottom colour; a canvas one row
            // high would divide by zero, so it takes the top colour.
            const float t = h > 1 ? float(y) / float(h - 1) : 0;
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                for (int i = 0; i < 3; ++i) {
                    const int shift = 16 - 8 * i;
                    p[i] = uint8_t(float((top >> shift) & 0xFF) * (1 - t) + float((bottom >> shift) & 0xFF) * t);
                }
                // Colour and alpha are overwritten, not blended, so a gradient has to come before
                // the fills.
                p[3] = 255;
            }
        }
    }
};


// A stone wall with a fire glow: the camp's backdrop.
Canvas campBackdrop(int w, int h, bool dark) {
    Canvas c(w, h);
    c.gradient(dark ? 0x2A2018 : 0x10182A, dark ? 0x120C08 : 0x060A12);
    const uint32_t stone = dark ? 0x3A2E24 : 0x1C2A40;
    for (int row = 0; row < h / 24 + 1; ++row)
        for (int col = -1; col < w / 48 + 1; ++col) {
            // Odd rows shift by half a stone. Column -1 then starts at -48 + 24 = -24 and closes
            // the gap at the left edge.
            const float x0 = float(col * 48 + (row % 2) * 24), y0 = float(row * 24);
            // The inset box is 44 by 20; growing it by 2 on each side brings it back to the 48 by
            // 24 cell.
            c.fill(stone, 0.55f, [=](float x, float y) { return box(x, y, x0 + 2, y0 + 2, x0 + 46, y0 + 22) - 2; });
        }
    // Two glows around one centre add up to a brighter core: at 480 by 300 the centre is (345.6,
    // 90) and the radii are 105 and 60.
    c.fill(0xF08030, 0.18f, [=](float x, float y) { return circle(x, y, w * 0.72f, h * 0.3f, h * 0.35f); });
    c.fill(0xF0A040, 0.12f, [=](float x, float y) { return circle(x, y, w * 0.72f, h * 0.3f, h * 0.2f); });
    return c;
}

} // namespace

// Paints from back to front on a plan 220 units wide: legs, body, head, then the shield over the
// body.
std::vector<uint8_t> campGladiator(int w, int h, uint32_t armour, uint32_t crest) {
    Canvas c(w, h);
    // The scale comes from the width alone. The legs end at 410 * u, so h should be near 420 / 220
    // of w: at 64 by 122 they end at about 119.
    const float u = float(w) / 220.0f;
    c.fill(0x3A1C10, 1, [&](float x, float y) { return box(x, y, 85 * u, 300 * u, 103 * u, 410 * u); });
    c.fill(0x3A1C10, 1, [&](float x, float y) { return box(x, y, 117 * u, 300 * u, 135 * u, 410 * u); });
    c.fill(armour, 1, [&](float x, float y) { return box(x, y, 70 * u, 120 * u, 150 * u, 300 * u) - 8 * u; });
    c.fill(0x8A4A20, 1, [&](float x, float y) { return box(x, y, 78 * u, 250 * u, 142 * u, 300 * u); });
    c.fill(0xC8C0B0, 1, [&](float x, float y) { return box(x, y, 176 * u, 20 * u, 181 * u, 410 * u); });
    c.fill(0xB07838, 1, [&](float x, float y) { return circle(x, y, 110 * u, 95 * u, 30 * u); });
    c.fill(crest, 1, [&](float x, float y) {
        // An ellipse as a scaled circle. Multiplying by the short radius makes the distance true
        // in pixels above and below; at the long ends 3 pixels count as 1, so the edge there is
        // softer.
        return (std::hypot((x - 110 * u) / (42 * u), (y - 58 * u) / (14 * u)) - 1) * 14 * u;
    });
    c.fill(0x1A0A06, 1, [&](float x, float y) { return box(x, y, 96 * u, 88 * u, 124 * u, 96 * u); });
    c.fill(0xC9A050, 1, [&](float x, float y) { return circle(x, y, 62 * u, 210 * u, 46 * u); });
    c.fill(crest, 1, [&](float x, float y) { return circle(x, y, 62 * u, 210 * u, 38 * u); });
    c.fill(0xE0C070, 1, [&](float x, float y) { return circle(x, y, 62 * u, 210 * u, 10 * u); });
    return c.px;
}

std::vector<std::string> writeCampPictures(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> written;
    // The path is noted without the folder, which makes the returned list relative.
    auto save = [&](const std::string& rel, const std::vector<uint8_t>& px, int w, int h) {
        testsupport::writeText(fs::path(folder) / rel, encodePng(px, w, h));
        written.push_back(rel);
    };
    auto picture = [&](const std::string& rel, int w, int h, uint32_t from, uint32_t to) {
        save(rel, gradientImage(w, h, from, to), w, h);
    };

    for (bool dark : {false, true}) {
        const std::string skin = dark ? "assets/ostrel-reference/dark/" : "assets/ostrel-reference/";
        const Canvas bg = campBackdrop(480, 300, dark);
        save(skin + "lager.webp", bg.px, bg.w, bg.h);
        picture(skin + "panel-header.webp", 256, 20, dark ? 0x54423A : 0x2A5A8E, dark ? 0x30221A : 0x12294A);
        picture(skin + "alloy-panel.webp", 256, 64, dark ? 0x30221A : 0x6894B8, dark ? 0x18100C : 0x4878A0);
        // Row and slot are mostly transparent so the page's own gradients show through.
        Canvas row(256, 48);
        row.fill(dark ? 0x907A6A : 0x3A6A9A, 0.25f, [](float x, float y) { return box(x, y, 0, 0, 256, 2); });
        save(skin + "item-row.webp", row.px, row.w, row.h);
        Canvas slot(40, 44);
        slot.fill(dark ? 0x2A201A : 0x101C2C, 1, [](float x, float y) { return box(x, y, 1, 1, 39, 43) - 3; });
        slot.fill(dark ? 0x54423A : 0x2A4A6A, 1, [](float x, float y) { return std::fabs(box(x, y, 2, 2, 38, 42) - 2) - 1; });
        save(skin + "item-slot.webp", slot.px, slot.w, slot.h);
        // A heavy red curtain with vertical folds.
        Canvas curtain(128, 256);
        curtain.gradient(0x7A1010, 0x3A0606);
        // Eight folds, 16 pixels apart and 4 wide: the first covers x 10 to 14, the last 122 to
        // 126.
        for (int k = 0; k < 8; ++k)
            curtain.fill(0x200202, 0.35f, [k](float x, float y) { return box(x, y, k * 16.0f + 10, 0, k * 16.0f + 14, 256); });
        save(skin + "lager-curtain-panel.webp", curtain.px, curtain.w, curtain.h);
    }
    save("assets/ostrel-reference/gladiator-main.webp", campGladiator(220, 420, 0x5A2A14, 0x7A1A12), 220, 420);

    struct Fighter {
        const char* folder;
        uint32_t armour, crest;
    } fighters[] = {{"magnus", 0x6A6A78, 0xC02020}, {"priscus", 0x2A4A7A, 0xE0C040}, {"versus", 0x3A5A2A, 0x202020}};
    for (const Fighter& f : fighters) {
        const std::string base = std::string("assets/images/chars/") + f.folder;
        save(base + "/full_ostrel.webp", campGladiator(220, 420, f.armour, f.crest), 220, 420);
        // The portrait: head and shoulders cut from a larger figure.
        const std::vector<uint8_t> big = campGladiator(220, 420, f.armour, f.crest);
        std::vector<uint8_t> head(96 * 96 * 4);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                // Copied pixel for pixel: columns 62 to 157 and rows 40 to 135, well inside the
                // 220 by 420 figure.
                const int sx = 62 + x * 96 / 96, sy = 40 + y;
                for (int i = 0; i < 4; ++i) head[(size_t(y) * 96 + size_t(x)) * 4 + size_t(i)] = big[(size_t(sy) * 220 + size_t(sx)) * 4 + size_t(i)];
                uint8_t* p = &head[(size_t(y) * 96 + size_t(x)) * 4];
                // Fills the ground just where nothing was drawn; soft edge pixels keep their
                // partial alpha.
                if (p[3] == 0) p[0] = 0x30, p[1] = 0x24, p[2] = 0x18, p[3] = 255;
            }
        save(base + "/thumb.png", head, 96, 96);
        // Stage files lie beside the fighter's folder, with its name as prefix
        // ("magnusstufe1.png"). The crest colour sets stage 3 apart.
        for (int stage = 1; stage <= 3; ++stage)
            save(std::string("assets/images/chars/") + f.folder + "stufe" + std::to_string(stage) + ".png",
                 campGladiator(64, 122, f.armour, stage == 3 ? 0xF0D070 : f.crest), 64, 122);
    }

    // Item icons: a shape each on a transparent ground.
    auto icon = [&](const std::string& rel, uint32_t rgb, const std::function<float(float, float)>& shape) {
        Canvas c(64, 64);
        c.fill(rgb, 1, shape);
        save(rel, c.px, 64, 64);
    };
    // max keeps what lies in both shapes: the part of the circle below y = 30.
    icon("assets/images/items/helm.png", 0x9A9AA8, [](float x, float y) { return std::max(circle(x, y, 32, 34, 22), 30 - y); });
    icon("assets/images/items/brust.png", 0x8A6A3A, [](float x, float y) { return box(x, y, 16, 10, 48, 56) - 4; });
    icon("assets/images/items/schild.png", 0xC9A050, [](float x, float y) { return circle(x, y, 32, 32, 26); });
    icon("assets/images/items/gladius.png", 0xD0D0D8, [](float x, float y) { return box(x, y, 29, 4, 35, 50); });
    icon("assets/images/items/axt.png", 0xA08060, [](float x, float y) {
        return std::min(box(x, y, 30, 8, 34, 60), circle(x, y, 40, 18, 12));
    });
    // A ring 6 pixels wide around radius 28; the huge distance added left of x = 12 removes that
    // half and leaves an arc.
    icon("assets/images/items/bogen.png", 0x8A5A2A, [](float x, float y) { return std::fabs(circle(x, y, 12, 32, 28)) - 3 + (x < 12 ? 1e3f : 0); });
    icon("assets/images/items/khelm.png", 0xF08020, [](float x, float y) { return circle(x, y, 32, 36, 24); });
    picture("assets/images/happy_hour.png", 520, 200, 0x5A2A08, 0xF0B040);
    // Alloys: a heap of dust in the alloy's colour.
    auto dust = [&](const std::string& rel, uint32_t rgb) {
        Canvas c(64, 64);
        // The circle reaches below the canvas, and the second term cuts its top flat at y = 34.
        c.fill(rgb, 1, [](float x, float y) { return std::max(circle(x, y, 32, 60, 28), 34 - y); });
        c.fill(0xFFFFFF, 0.4f, [](float x, float y) { return circle(x, y, 26, 44, 4); });
        save(rel, c.px, 64, 64);
    };
    dust("assets/images/items/alloys/tin2.png", 0xA8B0B8);
    dust("assets/images/items/alloys/tin2.webp", 0xA8B0B8);
    dust("assets/images/items/alloys/gift.png", 0x50C040);
    dust("assets/images/items/alloys/fire1.webp", 0xE04020);
    // The arena's top bar and dust panel ask for these names.
    dust("assets/images/items/alloys/tin.png", 0xA8B0B8);
    dust("assets/images/items/alloys/fire.png", 0xE04020);
    // The logo while the Halloween event runs: two pumpkins at the ends joined by vines above and
    // below, on a transparent ground that leaves the middle free for the line of text beneath it
    // (the arena's notice, the header's figures).
    {
        Canvas logo(420, 118);
        for (float top : {36.0f, 82.0f})
            logo.fill(0x3A6A18, 1, [top](float x, float y) { return box(x, y, 36, top, 384, top + 6); });
        // Drawn after the vines, whose ends at x 36 and 384 are the pumpkins' centres and so
        // disappear behind them.
        for (float cx : {36.0f, 384.0f}) {
            logo.fill(0xF08020, 1, [cx](float x, float y) { return (std::hypot((x - cx) / 30, (y - 62) / 34) - 1) * 30; });
            logo.fill(0x3A6A18, 1, [cx](float x, float y) { return box(x, y, cx - 4, 16, cx + 4, 30); });
            logo.fill(0x2A1204, 1, [cx](float x, float y) { return std::min(circle(x, y, cx - 10, 56, 5), circle(x, y, cx + 10, 56, 5)); });
        }
        save("assets/images/logohelloween.png", logo.px, logo.w, logo.h);
    }
    return written;
}

} // namespace fakes
