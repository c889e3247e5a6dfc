/*
 * Draws the market's sample pictures in memory and writes them below a folder as encodePng output
 * under ".webp" names. ItemCanvas turns shapes given in shares of the picture's sides into RGBA
 * pixels; itemPicture and gladiatorFigure stack such shapes, later ones covering earlier ones,
 * while framePicture computes its gradients directly. itemPicturePath derives a file name from
 * shape and colour alone, so code that refers to a picture and writeMarketPictures, which stores
 * it, agree without sharing a list. Nothing is kept between calls.
 */
#include "tests/fakes/market_pictures.h"

#include "tests/fakes/sample_assets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

namespace fakes {

namespace {

// A small RGBA raster with filled shapes; coordinates are in 0..1 of the side.
struct ItemCanvas {
    int w, h;
    // Four bytes per pixel, row by row, all zero at first, so whatever no shape touches stays
    // transparent.
    std::vector<uint8_t> px;
    ItemCanvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height) * 4, 0) {}

    // Overwrites instead of blending and sets full opacity, so edges are hard. Points outside the
    // canvas are dropped. The cap at 255 is needed because shade can exceed 1: 216 * 1.25 = 270
    // would not fit a byte.
    void put(int x, int y, uint32_t rgb, float shade = 1.0f) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        p[0] = uint8_t(std::min(255.0f, float(rgb >> 16 & 0xFF) * shade));
        p[1] = uint8_t(std::min(255.0f, float(rgb >> 8 & 0xFF) * shade));
        p[2] = uint8_t(std::min(255.0f, float(rgb & 0xFF) * shade));
        p[3] = 255;
    }
    // Filled where inside(u, v) holds, lit from the top left.
    template <class F>
    void fill(uint32_t rgb, F inside) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
                // The light factor falls from about 1.25 in the top left corner through 1.0 in the
                // middle to about 0.75 in the bottom right.
                if (inside(u, v)) put(x, y, rgb, 1.25f - 0.5f * (u + v) / 2.0f);
            }
    }
    void rect(float u0, float v0, float u1, float v1, uint32_t rgb) {
        fill(rgb, [&](float u, float v) { return u >= u0 && u <= u1 && v >= v0 && v <= v1; });
    }
    // Round only on a square canvas, since u and v are scaled separately: a radius of 0.08 on 120
    // by 200 pixels is 9.6 across and 16 down.
    void disc(float cu, float cv, float r, uint32_t rgb) {
        fill(rgb, [&](float u, float v) { return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r; });
    }
    // A thick segment from (u0, v0) to (u1, v1).
    void bar(float u0, float v0, float u1, float v1, float half, uint32_t rgb) {
        fill(rgb, [&](float u, float v) {
            // Finds the nearest point on the segment and compares squared distances, which gives
            // round ends of radius half. The two end points must differ, or the division is by
            // zero.
            const float du = u1 - u0, dv = v1 - v0;
            const float t = std::clamp(((u - u0) * du + (v - v0) * dv) / (du * du + dv * dv), 0.0f, 1.0f);
            const float eu = u0 + t * du - u, ev = v0 + t * dv - v;
            return eu * eu + ev * ev <= half * half;
        });
    }
    // Even-odd test: counts the edges that cross the point's row to its right, and an odd count
    // means inside. The outline closes itself from the last point to the first and may be concave.
    void polygon(const std::vector<std::pair<float, float>>& pts, uint32_t rgb) {
        fill(rgb, [&](float u, float v) {
            bool in = false;
            for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                const auto [ui, vi] = pts[i];
                const auto [uj, vj] = pts[j];
                // The first condition skips horizontal edges, so the division is never by zero,
                // and counts a shared corner once. For (0.50, 0.50) in the shield, the right edge
                // crosses at u = 0.803 and toggles, the left one at 0.197 does not: one crossing,
                // inside.
                if ((vi > v) != (vj > v) && u < (uj - ui) * (v - vi) / (vj - vi) + ui) in = !in;
            }
            return in;
        });
    }
    void writeTo(const std::filesystem::path& path) const {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << encodePng(px, w, h);
    }
};

constexpr uint32_t kWood = 0x6A4424;
constexpr uint32_t kLeather = 0x5A3A1E;
constexpr uint32_t kDark = 0x2A2A30;

// These words become part of the file names, so changing one changes the path from
// itemPicturePath. The fallback covers values outside the enumeration.
const char* shapeName(ItemShape shape) {
    switch (shape) {
    case ItemShape::Sword: return "sword";
    case ItemShape::Axe: return "axe";
    case ItemShape::Spear: return "spear";
    case ItemShape::Shield: return "shield";
    case ItemShape::Helmet: return "helmet";
    case ItemShape::Armour: return "armour";
    case ItemShape::Potion: return "potion";
    case ItemShape::Scroll: return "scroll";
    case ItemShape::Alloy: return "alloy";
    case ItemShape::Arrows: return "arrows";
    }
    return "item";
}

// A frame picture: a vertical gradient with a lighter rim.
std::vector<uint8_t> framePicture(int w, int h, uint32_t top, uint32_t bottom, uint32_t rim, uint8_t alpha) {
    // The loop below rewrites all four bytes of every pixel, so this call only has to supply a
    // buffer of w * h * 4 bytes.
    std::vector<uint8_t> px = gradientImage(w, h, top, bottom);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // 0 in the top row and 1 in the bottom one; the max keeps a picture of a single row
            // from dividing by zero.
            const float t = float(y) / float(std::max(1, h - 1));
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                p[c] = uint8_t(float(top >> shift & 0xFF) * (1 - t) + float(bottom >> shift & 0xFF) * t);
            }
            p[3] = alpha;
            // The rim is two pixels wide and fully opaque, whatever alpha the inside has.
            const bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            if (edge) {
                p[0] = uint8_t(rim >> 16), p[1] = uint8_t(rim >> 8), p[2] = uint8_t(rim);
                p[3] = 255;
            }
        }
    return px;
}

} // namespace

// Returns size * size RGBA pixels. The colour goes to the part that marks the item, such as blade,
// head or liquid; handles and fittings have fixed colours. A value outside the enumeration gives a
// fully transparent picture.
std::vector<uint8_t> itemPicture(ItemShape shape, uint32_t rgb, int size) {
    ItemCanvas c(size, size);
    switch (shape) {
    case ItemShape::Sword:
        c.polygon({{0.80f, 0.12f}, {0.88f, 0.20f}, {0.40f, 0.68f}, {0.32f, 0.60f}}, rgb);
        c.bar(0.24f, 0.56f, 0.44f, 0.76f, 0.04f, 0xC8A040);
        c.bar(0.34f, 0.66f, 0.16f, 0.84f, 0.045f, kLeather);
        c.disc(0.14f, 0.86f, 0.05f, 0xC8A040);
        break;
    case ItemShape::Axe:
        c.bar(0.30f, 0.90f, 0.64f, 0.16f, 0.04f, kWood);
        c.polygon({{0.52f, 0.14f}, {0.86f, 0.10f}, {0.92f, 0.36f}, {0.62f, 0.40f}}, rgb);
        break;
    case ItemShape::Spear:
        c.bar(0.14f, 0.90f, 0.70f, 0.30f, 0.03f, kWood);
        c.polygon({{0.66f, 0.26f}, {0.90f, 0.08f}, {0.76f, 0.36f}}, rgb);
        break;
    case ItemShape::Shield:
        c.polygon({{0.18f, 0.14f}, {0.82f, 0.14f}, {0.80f, 0.56f}, {0.50f, 0.90f}, {0.20f, 0.56f}}, rgb);
        c.disc(0.50f, 0.44f, 0.10f, 0xC8A040);
        break;
    case ItemShape::Helmet:
        // An ellipse cut off at v = 0.80, so the dome runs from 0.16 to 0.80 instead of down to
        // 0.96.
        c.fill(rgb, [](float u, float v) {
            const float du = (u - 0.5f) / 0.34f, dv = (v - 0.56f) / 0.40f;
            return du * du + dv * dv <= 1 && v <= 0.80f;
        });
        c.rect(0.30f, 0.46f, 0.70f, 0.52f, kDark);
        c.rect(0.47f, 0.46f, 0.53f, 0.74f, kDark);
        // The crest's base at 0.18 lies just below the dome's top at 0.16, which leaves no gap
        // between them.
        c.polygon({{0.46f, 0.18f}, {0.54f, 0.18f}, {0.50f, 0.04f}}, 0xB02020);
        break;
    case ItemShape::Armour:
        c.polygon({{0.22f, 0.16f}, {0.40f, 0.12f}, {0.50f, 0.22f}, {0.60f, 0.12f}, {0.78f, 0.16f}, {0.84f, 0.40f},
                   {0.72f, 0.44f}, {0.72f, 0.88f}, {0.28f, 0.88f}, {0.28f, 0.44f}, {0.16f, 0.40f}},
                  rgb);
        c.rect(0.30f, 0.56f, 0.70f, 0.60f, kLeather);
        break;
    case ItemShape::Potion:
        c.disc(0.50f, 0.62f, 0.28f, rgb);
        // The neck reaches down to 0.38, past the top of the round body at 0.34, and the stopper
        // overlaps the neck in the same way.
        c.rect(0.42f, 0.16f, 0.58f, 0.38f, 0xB8D8E8);
        c.rect(0.40f, 0.10f, 0.60f, 0.18f, kWood);
        break;
    case ItemShape::Scroll:
        c.rect(0.22f, 0.22f, 0.78f, 0.78f, 0xE8D8A8);
        c.bar(0.18f, 0.22f, 0.82f, 0.22f, 0.06f, rgb);
        c.bar(0.18f, 0.78f, 0.82f, 0.78f, 0.06f, rgb);
        // Four lines of writing from v = 0.34 to 0.67, clear of the lower roller, which begins at
        // 0.72.
        for (int i = 0; i < 4; ++i) c.rect(0.30f, 0.34f + 0.1f * float(i), 0.70f, 0.37f + 0.1f * float(i), 0x7A6A4A);
        break;
    case ItemShape::Alloy:
        c.polygon({{0.14f, 0.70f}, {0.30f, 0.40f}, {0.86f, 0.40f}, {0.70f, 0.70f}}, rgb);
        // The front face takes a muted form of the colour: each channel loses its top bit and gets
        // 0x40 set, so it lies between 0x40 and 0x7F. 0xB08A30 becomes 0x704A70; dark channels get
        // lighter.
        c.polygon({{0.14f, 0.70f}, {0.70f, 0.70f}, {0.70f, 0.80f}, {0.14f, 0.80f}}, 0x404040 | (rgb & 0x7F7F7F));
        break;
    case ItemShape::Arrows:
        for (int i = 0; i < 3; ++i) {
            // Shifts each arrow right by 0.12; the third one's tip reaches 0.88, still inside the
            // picture.
            const float o = 0.12f * float(i);
            c.bar(0.16f + o, 0.86f, 0.58f + o, 0.20f, 0.02f, kWood);
            c.polygon({{0.54f + o, 0.22f}, {0.64f + o, 0.08f}, {0.64f + o, 0.26f}}, rgb);
        }
        break;
    }
    return c.px;
}

// Only helmet and torso take the colour. Order matters: the sword starts at the right arm's end
// (0.82, 0.50), and the shield is painted over the left hand.
std::vector<uint8_t> gladiatorFigure(uint32_t rgb, int width, int height) {
    ItemCanvas c(width, height);
    c.disc(0.50f, 0.14f, 0.08f, 0xD8A880);                                              // head
    c.polygon({{0.40f, 0.10f}, {0.60f, 0.10f}, {0.58f, 0.04f}, {0.42f, 0.04f}}, rgb);  // helmet
    c.polygon({{0.30f, 0.24f}, {0.70f, 0.24f}, {0.64f, 0.56f}, {0.36f, 0.56f}}, rgb);  // torso
    c.bar(0.32f, 0.26f, 0.18f, 0.50f, 0.04f, 0xD8A880);                                // arms
    c.bar(0.68f, 0.26f, 0.82f, 0.50f, 0.04f, 0xD8A880);
    c.bar(0.82f, 0.50f, 0.90f, 0.18f, 0.015f, 0xC8C8D0);                               // sword
    c.polygon({{0.08f, 0.40f}, {0.26f, 0.40f}, {0.24f, 0.62f}, {0.10f, 0.62f}}, kLeather); // shield
    c.polygon({{0.36f, 0.56f}, {0.64f, 0.56f}, {0.66f, 0.66f}, {0.34f, 0.66f}}, kLeather); // belt and skirt
    c.bar(0.42f, 0.66f, 0.40f, 0.94f, 0.045f, 0xD8A880);                               // legs
    c.bar(0.58f, 0.66f, 0.60f, 0.94f, 0.045f, 0xD8A880);
    return c.px;
}

// The mask limits the number to six hex digits, which fit the buffer with their end mark, and
// makes colours differing only in the top byte share a path. A sword in 0xB08A30 gives
// "assets/images/market/sword-b08a30.webp".
std::string itemPicturePath(ItemShape shape, uint32_t rgb) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", rgb & 0xFFFFFFu);
    return std::string("assets/images/market/") + shapeName(shape) + "-" + colour + ".webp";
}

std::vector<std::string> writeMarketPictures(const std::string& folder,
                                             const std::vector<std::pair<ItemShape, uint32_t>>& items) {
    namespace fs = std::filesystem;
    std::vector<std::string> written;
    // The width and height must be those the pixels were drawn with, as the buffer itself does not
    // carry them.
    auto write = [&](const std::string& rel, const std::vector<uint8_t>& px, int w, int h) {
        const fs::path path = fs::path(folder) / rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << encodePng(px, w, h);
        written.push_back(rel);
    };
    for (const char* skin : {"assets/ostrel-reference/", "assets/ostrel-reference/dark/"}) {
        // Only the item row's gradient depends on the skin; slot and header are drawn alike for
        // both folders.
        const bool dark = std::string(skin).find("dark") != std::string::npos;
        write(std::string(skin) + "item-row.webp",
              framePicture(256, 64, dark ? 0x241A14 : 0x1A2A3C, dark ? 0x140E0A : 0x0C141E, 0x2A3E58, 235), 256, 64);
        write(std::string(skin) + "item-slot.webp", framePicture(48, 48, 0x182434, 0x0A1018, 0x5A7898, 255), 48, 48);
        write(std::string(skin) + "panel-header.webp", framePicture(256, 22, 0x2A4A8A, 0x102050, 0x4A6AAA, 170), 256, 22);
    }
    write("assets/images/items/auktion.webp", itemPicture(ItemShape::Scroll, 0xB08020, 64), 64, 64);
    for (const auto& [shape, rgb] : items) {
        const std::string rel = itemPicturePath(shape, rgb);
        // Items with the same shape and colour share one path, so the picture is drawn, written
        // and listed once.
        if (std::find(written.begin(), written.end(), rel) == written.end()) write(rel, itemPicture(shape, rgb, 64), 64, 64);
    }
    // One colour per figure; the files count from 1, so the first colour goes to gladiator-1.webp.
    const uint32_t armour[5] = {0xB08A30, 0x9A9AA8, 0x8A2A20, 0x2A5A8A, 0x3A6A3A};
    for (int i = 0; i < 5; ++i)
        write("assets/images/market/gladiator-" + std::to_string(i + 1) + ".webp", gladiatorFigure(armour[i], 120, 200),
              120, 200);
    return written;
}

} // namespace fakes
