/*
 * Paints a set of pictures pixel by pixel in memory and writes them as PNG files, without reading
 * any image. Each painter starts from a transparent LandingCanvas, lays colours on it through
 * blend and returns it; writeLandingPictures then encodes the canvas, stores it and notes its
 * relative path. Texture and placement come from hash, which depends only on its coordinates and
 * seed, so no picture depends on which were drawn before it. Within a picture the order does
 * matter, since later blends cover earlier ones.
 */
#include "tests/fakes/landing_pictures.h"

#include "tests/fakes/sample_assets.h"
#include "tests/fakes/temp_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace fakes {

namespace {

// Row-major RGBA, four bytes a pixel, alpha not premultiplied. The zero fill makes untouched
// pixels fully transparent.
struct LandingCanvas {
    int w, h;
    std::vector<uint8_t> px;
    LandingCanvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height) * 4, 0) {}

    // Source-over blending: colours run 0 to 255, alpha 0 to 1. Pixels outside the canvas are
    // ignored, so painters may overshoot its edges. White at alpha 0.5 over opaque black gives oa
    // = 1 and channels of 127.
    void blend(int x, int y, float r, float g, float b, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        a = std::min(a, 1.0f);
        float da = p[3] / 255.0f, oa = a + da * (1 - a);
        auto mix = [&](uint8_t& c, float v) {
            // Dividing by oa keeps the stored colour unmultiplied; over an empty pixel it gives
            // back v itself. The clamp matters because converting an out-of-range float to uint8_t
            // is undefined.
            c = uint8_t(std::clamp(oa > 0 ? (v * a + c * da * (1 - a)) / oa : 0.0f, 0.0f, 255.0f));
        };
        mix(p[0], r);
        mix(p[1], g);
        mix(p[2], b);
        p[3] = uint8_t(std::clamp(oa * 255.0f, 0.0f, 255.0f));
    }
    std::string png() const { return encodePng(px, w, h); }
};

// Small deterministic value noise, so every run draws the same pictures.
float hash(int x, int y, int seed) {
    // Unsigned arithmetic wraps by definition, so negative coordinates and overflowing products
    // are fine here. The result lies in 0 to 1, both ends included.
    uint32_t n = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    n = (n ^ (n >> 13)) * 1274126177u;
    return float((n ^ (n >> 16)) & 0xFFFF) / 65535.0f;
}

float smoothNoise(float x, float y, int seed) {
    // Floor, not truncation, keeps fx and fy within 0 to 1 for negative input too: x = -0.25 gives
    // ix = -1 and fx = 0.75.
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - float(ix), fy = y - float(iy);
    // Smoothstep weights flatten the slope at lattice points, which avoids visible creases between
    // cells.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = hash(ix, iy, seed), b = hash(ix + 1, iy, seed), c = hash(ix, iy + 1, seed), d = hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Sums four octaves, each at twice the frequency and half the weight of the one before. The
// weights add up to 0.9375, so the result never reaches 1; the colour ranges in the painters build
// on that.
float fbm(float x, float y, int seed) {
    float v = 0, amp = 0.5f;
    for (int o = 0; o < 4; ++o) {
        v += amp * smoothNoise(x, y, seed + o);
        x *= 2;
        y *= 2;
        amp *= 0.5f;
    }
    return v;
}

// The arena wall: courses of sandstone blocks, a dark floor, light from the upper left.
LandingCanvas wall(int w, int h) {
    LandingCanvas c(w, h);
    const float floorY = 0.8f * float(h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float fx = float(x), fy = float(y);
            float n = fbm(fx / 40, fy / 40, 7);
            float r, g, b;
            if (fy < floorY) {
                // Fourteen courses would fill the full height; the floor starts at 80%, so about
                // 11 show. At h = 540 a course is 38.6 pixels high and a block 84.9 wide.
                const float rowH = float(h) / 14.0f;
                int row = int(fy / rowH);
                float brickW = rowH * 2.2f;
                // Odd courses shift by half a block so that the vertical joints are staggered.
                float off = (row % 2) ? brickW / 2 : 0;
                float bx = std::fmod(fx + off, brickW), by = std::fmod(fy, rowH);
                bool mortar = bx < 2.5f || by < 2.5f;
                // Hashed by block and course, not by pixel, so a whole block shares one tone
                // between 0.75 and 1.10.
                float tone = 0.75f + 0.35f * hash(int((fx + off) / brickW), row, 3);
                r = (mortar ? 40 : 118 * tone) + 40 * n;
                g = (mortar ? 30 : 86 * tone) + 30 * n;
                b = (mortar ? 24 : 60 * tone) + 20 * n;
            } else {
                float t = (fy - floorY) / (float(h) - floorY);
                r = 70 - 30 * t + 35 * n;
                g = 50 - 22 * t + 25 * n;
                b = 36 - 16 * t + 18 * n;
            }
            // Torch light from the upper left and the right, darkness towards the corners.
            float l1 = std::exp(-(std::pow((fx - 0.24f * w) / (0.35f * w), 2.0f) + std::pow((fy - 0.3f * h) / (0.5f * h), 2.0f)));
            float l2 = std::exp(-(std::pow((fx - 0.8f * w) / (0.3f * w), 2.0f) + std::pow((fy - 0.28f * h) / (0.45f * h), 2.0f)));
            float light = 0.35f + 0.75f * l1 + 0.5f * l2;
            c.blend(x, y, r * light, g * light * 0.92f, b * light * 0.8f, 1);
        }
    }
    return c;
}

// Title banner: block letters in a gold gradient with a dark outline.
LandingCanvas banner(int w, int h) {
    static const char* const glyphs[][7] = {
        {"10001", "10001", "10001", "10001", "01010", "01010", "00100"}, // V
        {"01110", "10001", "10001", "10001", "10001", "10001", "01110"}, // O
        {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}, // R
        {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}, // L
        {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}, // A
        {"10001", "11001", "10101", "10011", "10001", "10001", "10001"}, // N
        {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}, // E
    };
    const int word[] = {0, 1, 2, 3, 4, 5, 6}; // V O R L A N E
    LandingCanvas c(w, h);
    // Everything scales from the height: 550 by 90 gives cell = 10, a word 410 wide, left = 70 and
    // top = 10.
    const int cell = h / 9, gap = cell;
    const int wordW = 7 * 5 * cell + 6 * gap;
    const int left = (w - wordW) / 2, top = (h - 7 * cell) / 2;
    // The outline of the whole word goes down before any fill; in a single pass, the grown dark
    // cells would cover gold already painted next to them.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 7; ++i) {
            for (int gy = 0; gy < 7; ++gy) {
                for (int gx = 0; gx < 5; ++gx) {
                    if (glyphs[word[i]][gy][gx] != '1') continue;
                    int x0 = left + i * (5 * cell + gap) + gx * cell, y0 = top + gy * cell;
                    int grow = pass == 0 ? 3 : 0;
                    for (int y = y0 - grow; y < y0 + cell + grow; ++y) {
                        for (int x = x0 - grow; x < x0 + cell + grow; ++x) {
                            if (pass == 0) {
                                c.blend(x, y, 30, 10, 6, 0.9f);
                            } else {
                                float t = float(y - top) / float(7 * cell);
                                c.blend(x, y, 250 - 60 * t, 214 - 110 * t, 120 - 90 * t, 1);
                            }
                        }
                    }
                }
            }
        }
    }
    return c;
}

// A warm vignette laid over the whole display: transparent in the middle.
LandingCanvas vignette(int w, int h) {
    LandingCanvas c(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float dx = (float(x) / float(w) - 0.5f) * 2, dy = (float(y) / float(h) - 0.5f) * 2;
            float d = std::sqrt(dx * dx * 0.8f + dy * dy);
            // Clear up to d = 0.85, then rising. A corner has d = 1.34, so a = 0.82 and a final
            // alpha of about 0.70.
            float a = std::clamp((d - 0.85f) / 0.6f, 0.0f, 1.0f);
            c.blend(x, y, 12, 5, 3, a * 0.85f);
        }
    }
    return c;
}

// A gallery shot: sky, the arena's sand ring, the stands and a few fighters.
LandingCanvas shot(int w, int h, int variant) {
    static const float skies[4][3] = {{70, 110, 170}, {190, 120, 70}, {40, 40, 70}, {120, 150, 160}};
    LandingCanvas c(w, h);
    const float* sky = skies[variant % 4];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float t = float(y) / float(h);
            float ex = (float(x) - w / 2.0f) / (0.45f * w), ey = (float(y) - 0.68f * h) / (0.24f * h);
            float n = fbm(float(x) / 18, float(y) / 18, 11 + variant);
            // The ring is tested first because it lies wholly below the 0.35 line and the stands
            // would otherwise paint over it.
            if (ex * ex + ey * ey < 1) c.blend(x, y, 196 + 30 * n, 160 + 25 * n, 110 + 15 * n, 1);
            else if (t > 0.35f) c.blend(x, y, 90 + 40 * n, 64 + 30 * n, 48 + 20 * n, 1);
            else c.blend(x, y, sky[0] + 40 * t, sky[1] + 30 * t, sky[2], 1);
        }
    }
    for (int k = 0; k < 3 + variant; ++k) {
        float fx = w * (0.3f + 0.4f * hash(k, variant, 5)), fy = h * (0.6f + 0.15f * hash(variant, k, 9));
        // Body measure for the figure: at h = 200, r is 8, and the figure spans 24 pixels above fy
        // to 8 below.
        float r = 0.03f * float(h) + 2;
        for (int y = int(fy - 3 * r); y < int(fy + r); ++y)
            for (int x = int(fx - r); x < int(fx + r); ++x) {
                bool head = std::hypot(x - fx, y - (fy - 2.3f * r)) < 0.7f * r;
                bool body = std::fabs(x - fx) < 0.6f * r && y > fy - 1.7f * r;
                if (head || body) c.blend(x, y, k % 2 ? 150 : 40, 30, k % 2 ? 20 : 40, 1);
            }
    }
    // Drawn last so that the two-pixel frame covers everything beneath it.
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) c.blend(x, y, 20, 14, 10, 1);
    return c;
}

// A broken stone (ragged, lit from above) or the dark hole it leaves.
LandingCanvas stone(int w, int h, int seed, bool hole) {
    LandingCanvas c(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The half-pixel offset samples pixel centres, which keeps the shape centred on the
            // canvas.
            float dx = (float(x) + 0.5f - w / 2.0f) / (w / 2.0f), dy = (float(y) + 0.5f - h / 2.0f) / (h / 2.0f);
            // The radius varies with the angle between 0.78 and just under 1, so the outline stays
            // inside the canvas. It depends on seed but not on hole.
            float edge = 0.78f + 0.22f * fbm(std::atan2(dy, dx) * 2 + 4, 0.5f, seed);
            float d = std::sqrt(dx * dx + dy * dy);
            if (d > edge) continue;
            // Fades out over the outer eighth of the radius unit to soften the rim.
            float a = std::clamp((edge - d) * 8, 0.0f, 1.0f);
            float n = fbm(float(x) / 6, float(y) / 6, seed + 20);
            if (hole) {
                c.blend(x, y, 14 + 10 * n, 10 + 8 * n, 8 + 6 * n, a);
            } else {
                // Brightness falls from 1.1 at the top to 0.6 at the bottom.
                float light = 1.1f - 0.5f * (dy + 1) / 2;
                c.blend(x, y, (120 + 40 * n) * light, (88 + 30 * n) * light, (62 + 20 * n) * light, a);
            }
        }
    }
    return c;
}

} // namespace

std::vector<std::string> writeLandingPictures(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> written;
    // Records the path relative to folder, as passed in, not the full path.
    auto add = [&](const std::string& rel, const LandingCanvas& c) {
        testsupport::writeText(fs::path(folder) / rel, c.png());
        written.push_back(rel);
    };
    add("assets/images/bg_login.png", wall(960, 540));
    add("assets/images/newlogo.png", banner(550, 90));
    add("assets/images/bg_lager.png", vignette(480, 270));
    for (int i = 0; i < 4; ++i) add("assets/images/screen" + std::to_string(i + 1) + ".png", shot(320, 200, i));
    // Stone and hole of one index share size and seed, so their outlines match exactly.
    for (int i = 0; i < 8; ++i) {
        add("assets/images/login_rubble_" + std::to_string(i) + ".png", stone(60, 38, 31 + i, false));
        add("assets/images/login_hole_" + std::to_string(i) + ".png", stone(60, 38, 31 + i, true));
    }
    return written;
}

} // namespace fakes
