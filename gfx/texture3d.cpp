/*
 * Hands out GPU textures for the 3D scene by name: some are painted by code, the rest decoded from
 * asset files. A caller asks again while it gets 0; one map entry per file carries the work from
 * asset request through background decode and budget fitting to a banded upload. Painted textures
 * are made whole within one call. File pictures hold a budget charge, and the least recently drawn
 * may be destroyed to make room, so handles are asked for anew rather than kept. The map has no
 * lock, and the decode job stays clear of it.
 */
#include "gfx/texture3d.h"

#include "app/asset_path.h"
#include "app/assets.h"
#include "app/log.h"
#include "app/tasks.h"
#include "gfx/model.h"
#include "gfx/scene_textures.h"
#include "ui/decode_share.h"
#include "ui/image_samples.h"
#include "ui/picture_budget.h"
#include "vk/vkr.h"

#include <glad/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <numbers>
#include <unordered_map>

namespace gfx {

namespace {

// An entry is ready once glTexture or vkTexture is set, given up while failed is set, and
// otherwise still loading; texture3dLoading reads it that way. The GPU handles are raw, so
// destroyEntry must run before an entry is erased.
struct Texture3dEntry {
    uint32_t glTexture = 0;
    vks::Tex* vkTexture = nullptr;
    // Relief ground: its heights, one float a texel, made with the texture when asked for first.
    bool wantsHeights = false;
    uint32_t glHeights = 0;
    vks::Tex* vkHeights = nullptr;
    bool failed = false;
    // Refused by the full budget: loaded anew once room was given back after refusedAt (the
    // budget's roomGiven()), or pictures not drawn lately can be given back for it.
    bool refused = false;
    uint64_t refusedAt = 0;
    PictureLoad load;
    // A decoded picture going up in bands; drawn once whole.
    TextureUpload upload;
    // Pictures from files: their share of the scene's budget and the frame they were last drawn in.
    PictureCharge charge;
    uint64_t lastDrawn = 0;
    std::string name; // the name asked for now: what the log says
    // Failed because no name it was asked for was found; those names (at most kMaxMissingNames),
    // each asked once. Another spelling asked for later is still looked for.
    bool missing = false;
    std::vector<std::string> missingNames;
    // Which parts of a file's picture are opaque, told by its decode (what blocks walking).
    std::shared_ptr<PictureMaskSlot> mask;
};

std::unordered_map<std::string, Texture3dEntry>& entries() {
    // Never deleted, so no destructor runs at exit after the renderer is gone. References to
    // entries survive inserts and the erasing of other entries, which texture3d needs while it
    // holds one.
    static auto* map = new std::unordered_map<std::string, Texture3dEntry>();
    return *map;
}

Texture3dDecoder& decoder() {
    static Texture3dDecoder decode = decodeTexture3d;
    return decode;
}


float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }
// Smoothstep: eases 0 to 1 with a flat slope at both ends, so sm(0.25) is 0.0625 × 2.5 = 0.156.
float sm(float t) {
    t = clamp01(t);
    return t * t * (3.0f - 2.0f * t);
}
// Clamped first because converting an out-of-range float to uint8_t is undefined; the fraction is
// cut, so 254.9 becomes 254.
uint8_t channel(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

Image blank(int w, int h) {
    Image im;
    im.width = w;
    im.height = h;
    im.pixels.assign(size_t(w) * size_t(h) * 4, 0);
    return im;
}

// Overwrites colour and alpha without a bounds check, unlike blendPixel, so x and y must lie
// inside the image.
void setPixel(Image& im, int x, int y, float r, float g, float b, float a) {
    uint8_t* p = &im.pixels[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
    p[0] = channel(r), p[1] = channel(g), p[2] = channel(b), p[3] = channel(a);
}

// Calls paint(x, y, u, v, X, Y, R) for every pixel.
void eachPixel(Image& im, const std::function<void(int, int, float, float, float, float, float)>& paint) {
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            // Taken at pixel centres: in a 64-pixel row x = 0 gives u = 0.0078 and X = -0.984. R
            // is near 1 at the middle of an edge and near 1.41 in a corner.
            const float u = (x + 0.5f) / im.width, v = (y + 0.5f) / im.height;
            const float X = 2 * u - 1, Y = 2 * v - 1;
            paint(x, y, u, v, X, Y, std::sqrt(X * X + Y * Y));
        }
}

uint32_t smokeHash(uint32_t k) {
    k ^= k >> 16;
    k *= 2146121005u;
    k ^= k >> 15;
    k *= 2221713035u;
    k ^= k >> 16;
    return k;
}

float smokeNoise(float x, float y, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    // Goes through int32_t because a negative float cast straight to unsigned is undefined; -1
    // becomes 4294967295 and i + 1 wraps round to 0.
    const auto i = uint32_t(int32_t(fx)), j = uint32_t(int32_t(fy));
    auto corner = [&](uint32_t a, uint32_t b) { return float(smokeHash(a * 1597334677u ^ b * 3812015801u ^ seed) / 4294967296.0); };
    const float sx = sm(x - fx), sy = sm(y - fy);
    const float top = corner(i, j) + (corner(i + 1, j) - corner(i, j)) * sx;
    const float bottom = corner(i, j + 1) + (corner(i + 1, j + 1) - corner(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}

float smokeFbm(float x, float y, uint32_t seed) {
    // Five octaves of halving weight sum to at most 0.52 × 1.9375, about 1.0075. The factor 2.09
    // is not whole, so the octaves' lattices do not line up.
    float sum = 0, amp = 0.52f, f = 1;
    for (int o = 0; o < 5; ++o, amp *= 0.5f, f *= 2.09f) sum += amp * smokeNoise(x * f, y * f, seed);
    return sum;
}

// Merges droplets (X, Y, radius) into a splat's field.
float withDroplets(float f, float X, float Y, const float (*drops)[3], size_t n) {
    // A droplet's field is its radius less the distance to its centre, positive inside and 0 on
    // the rim; the maximum unites the shapes.
    for (size_t k = 0; k < n; ++k) f = std::max(f, drops[k][2] - std::hypot(X - drops[k][0], Y - drops[k][1]));
    return f;
}

Image auraSpark() {
    Image im = blank(64, 64);
    eachPixel(im, [&](int x, int y, float, float, float, float, float R) {
        const float core = std::exp(-22 * R * R);
        const float a = clamp01(0.62f * std::exp(-3.4f * R * R) + core);
        if (a < 0.02f) return;
        blendPixel(im, x, y, 255, std::min(180 + 75 * core, 255.0f), 40 + 80 * core, 255 * a);
    });
    return im;
}

Image bloodDrop() {
    Image im = blank(96, 256);
    eachPixel(im, [&](int x, int y, float u, float v, float, float, float) {
        const float h = u - 0.5f;
        // Distance in units of the head's ellipse, 1 on its outline; the exponent is whole, so pow
        // accepts a negative h.
        const float head = std::sqrt(std::pow(h / 0.145f, 2.0f) + std::pow((v - 0.2f) / 0.075f, 2.0f));
        float tail = 4;
        if (v >= 0.16f && v <= 0.9f) {
            const float c = clamp01((v - 0.1f) / 0.78f);
            // The half-width shrinks as c runs from 0 to 1, down to a thread of 0.018 before the
            // noise wobble.
            const float half = (0.86f + 0.14f * std::sin(2 * texNoise(8 * h, 6 * v) + 19 * c)) *
                               (0.155f * std::pow(1 - c, 0.55f) + 0.018f);
            tail = std::fabs(h) / std::max(half, 0.01f);
        }
        const float t = std::min(head, tail);
        // Opaque up to t = 0.55 and gone at 1.1, with an eased edge between.
        const float alpha = sm(1 - (t - 0.55f) / 0.55f);
        if (alpha < 0.02f) return;
        const float k = 1 - clamp01(1.15f - t);
        const float g = std::exp(-((v - 0.19f) * (v - 0.19f) * 220 + (h + 0.03f) * (h + 0.03f) * 90));
        blendPixel(im, x, y, 16 * texFbm(22 * h + 3, 14 * v) + 78 * k + 58 + 70 * g, 10 * k + 6 + 18 * g, 8 * k + 7 + 14 * g,
                   235 * alpha);
    });
    return im;
}

Image bloodHit() {
    static const float drops[][3] = {{0.46f, -0.12f, 0.08f}, {-0.40f, 0.22f, 0.06f}, {0.08f, 0.50f, 0.045f},
                                     {-0.18f, -0.42f, 0.04f}, {0.55f, 0.28f, 0.035f}, {-0.52f, -0.16f, 0.03f}};
    Image im = blank(256, 256);
    eachPixel(im, [&](int x, int y, float, float, float X, float Y, float R) {
        const float th = std::atan2(Y, X);
        // Noise is sampled round a circle, and the sines use whole multiples of th, so the outline
        // closes where atan2 jumps from pi to -pi.
        const float n = texFbm(3.4f * std::cos(th) + 2, 3.4f * std::sin(th) + 1.2f);
        float f = ((0.5f * std::sin(4 * n + 5 * th) + 0.5f) * 0.28f + 0.34f) * (0.25f * n + 0.75f) + 0.06f * std::sin(11 * th) - R;
        f = withDroplets(f, X, Y, drops, 6);
        // The edge fades over a depth of 0.07, while the colour below is brightest at the outline
        // and settles at f = 0.2.
        const float g = clamp01(f / 0.07f);
        if (g < 0.02f) return;
        const float k = 1 - clamp01(5 * f);
        blendPixel(im, x, y, 52 + 90 * k, 6 + 16 * k, 8, 230 * sm(g));
    });
    return im;
}

Image bloodMist() {
    static const float blobs[][3] = {{0.50f, 0.48f, 0.22f}, {0.30f, 0.62f, 0.09f}, {0.68f, 0.36f, 0.07f},
                                     {0.42f, 0.28f, 0.045f}, {0.74f, 0.66f, 0.04f}, {0.22f, 0.34f, 0.03f}};
    Image im = blank(128, 128);
    eachPixel(im, [&](int x, int y, float u, float v, float, float, float) {
        float a = 0, c = 0;
        for (const auto& b : blobs) {
            const float q = std::hypot(u - b[0], v - b[1]) / b[2];
            const float ak = sm(1 - q);
            // The strongest blob wins at each pixel, so overlapping blobs do not add up to a
            // darker patch.
            a = std::max(a, ak);
            c = std::max(c, ak * clamp01(1.2f - q));
        }
        if (a < 0.02f) return;
        blendPixel(im, x, y, 70 + 70 * (1 - c), 8 + 14 * (1 - c), 10, 220 * a);
    });
    return im;
}

Image bloodPool() {
    static const float puddles[][3] = {{0.34f, -0.16f, 0.20f}, {-0.30f, 0.22f, 0.16f}, {0.06f, 0.40f, 0.13f},
                                       {-0.46f, -0.10f, 0.09f}, {0.22f, 0.28f, 0.07f}, {-0.12f, -0.46f, 0.06f}};
    Image im = blank(256, 256);
    eachPixel(im, [&](int x, int y, float, float, float X, float Y, float R) {
        const float th = std::atan2(Y, X);
        float f = 0.58f + 0.16f * texFbm(2.6f * std::cos(th) + 4, 2.6f * std::sin(th)) + 0.1f * std::sin(3 * th) +
                  0.05f * std::sin(8 * th + 1.4f) - R;
        f = withDroplets(f, X, Y, puddles, 6);
        // Added after the puddles are merged, so the ripple of at most about 0.02 roughens their
        // rims too.
        f += 0.04f * (texFbm(5.5f * X + 1.7f, 5.5f * Y + 0.4f) - 0.5f);
        const float e = clamp01(f / 0.09f);
        if (e < 0.015f) return;
        const float k = clamp01(3.2f * f);
        const float n = texFbm(14 * X + 2, 14 * Y);
        const float g = std::exp(-10 * ((X - 0.08f) * (X - 0.08f) + (Y + 0.04f) * (Y + 0.04f)));
        blendPixel(im, x, y, 36 + 88 * (1 - k) + 14 * n + 28 * g * k, 4 + 12 * (1 - k) + 4 * n + 6 * g * k, 5 + 8 * (1 - k),
                   sm(e) * (150 + 90 * k));
    });
    return im;
}

Image brandBlaze() {
    Image im = blank(512, 768);
    eachPixel(im, [&](int x, int y, float u, float v, float, float, float) {
        // These pixels stay transparent; the texture repeats, so filtering at one border finds
        // nothing coming in from the opposite one.
        if (u < 0.06f || u > 0.94f || v < 0.04f || v > 0.96f) return;
        const float shape = std::max({flameTongue(u, v, 0.5f, 0.34f, 0.04f), 0.72f * flameTongue(u, v, 0.38f, 0.16f, 0.22f),
                                      0.62f * flameTongue(u, v, 0.64f, 0.15f, 0.30f)});
        if (shape <= 0.004f) return;
        const float core = flameTongue(u, v, 0.5f, 0.13f, 0.38f);
        const float h = clamp01(std::pow(v, 0.75f) * (0.78f * core + 0.22f) + 0.35f * core);
        const float alpha = (0.18f + 0.82f * sm((v - 0.05f) / 0.23f)) * shape * (0.2f + 0.8f * sm((v - 0.04f) / 0.16f));
        setPixel(im, x, y, 255, 255 * clamp01(0.93f * h + 0.07f), 255 * clamp01(0.9f * h * h), 255 * std::min(alpha, 0.9f));
    });
    return im;
}

Image brandBottle() {
    Image im = blank(64, 128);
    softEllipse(im, 32, 96, 18, 26, 92, 28, 12, 235);
    softEllipse(im, 32, 100, 12, 16, 210, 72, 18, 180);
    softEllipse(im, 26, 90, 4, 14, 255, 176, 110, 90);
    for (int row = 58; row <= 78; ++row) {
        // The shoulder widens from 5 to 17: row 58 spans columns 27 to 37 and row 78 columns 15 to
        // 49.
        const float half = 5 + 12 * (row - 58) / 20.0f;
        for (int x = int(std::ceil(32 - half)); x <= int(std::floor(32 + half)); ++x) blendPixel(im, x, row, 110, 36, 14, 230);
    }
    for (int row = 40; row <= 62; ++row)
        for (int x = 27; x <= 37; ++x) blendPixel(im, x, row, 122, 42, 16, 235);
    for (int row = 42; row <= 60; ++row)
        for (int x = 28; x <= 30; ++x) blendPixel(im, x, row, 230, 150, 90, 120);
    softEllipse(im, 32, 36, 7, 6, 196, 164, 106, 245);
    softEllipse(im, 30, 35, 2.2f, 2, 230, 206, 150, 160);
    for (int row = 4; row <= 30; ++row) {
        const float t = (row - 4) / 26.0f;
        // The sine is 0 at both ends, so rows 4 and 30 keep only the 1.2, which gives columns 31
        // to 33.
        const float c = std::sin(std::pow(t, 0.6f) * std::numbers::pi_v<float>) * (6 * t + 2) + 1.2f;
        for (int x = int(std::ceil(32 - c)); x <= int(std::floor(32 + c)); ++x) {
            const float q = std::fabs(x - 32.0f) / std::max(c, 0.5f);
            blendPixel(im, x, row, 255, std::min(180 * (1 - t) + 40 + 40 * (1 - q), 255.0f), std::min(180 * (1 - t) * (1 - t), 255.0f),
                       210 * (1 - 0.35f * q));
        }
    }
    return im;
}

Image brandFlame() {
    Image im = blank(64, 128);
    eachPixel(im, [&](int x, int y, float u, float v, float, float, float) {
        const float t = clamp01((v - 0.02f) / 0.94f);
        // Half-width at height t: 0.028 at both ends, widest past t = 0.33, where the sine peaks,
        // because the second factor still grows.
        const float e = std::sin(std::pow(t, 0.62f) * std::numbers::pi_v<float>) * (0.3f * std::pow(t, 0.8f) + 0.09f) + 0.028f;
        const float g = clamp01((e - std::fabs(u - 0.5f)) / 0.04f);
        if (g <= 0.001f) return;
        const float k = clamp01(1 - 1.2f * t);
        const float f = clamp01(1 - std::fabs(u - 0.5f) / std::max(e, 0.02f));
        setPixel(im, x, y, 255, 255 * std::min((k + 0.3f) * 0.45f * f + 0.78f * k + 0.16f, 1.0f),
                 255 * std::min(0.7f * f * f * k + 0.82f * k * k + 0.015f, 1.0f),
                 255 * clamp01((0.78f * std::sin(t * std::numbers::pi_v<float>) + 0.22f) * g * (0.3f + 0.7f * clamp01((1 - v) / 0.16f))));
    });
    return im;
}

Image brandRound(bool smoke) {
    Image im = blank(256, 256);
    eachPixel(im, [&](int x, int y, float u, float v, float, float, float) {
        const float r = std::hypot(u - 0.5f, v - 0.5f);
        const float d = clamp01(1 - 2 * r);
        // d is 0 from r = 0.5 outward, yet the colour is still written there, so filtering at the
        // rim does not pull in black.
        if (smoke) setPixel(im, x, y, 78, 72, 66, 255 * clamp01((0.55f - 0.56f * r) * d * d));
        else setPixel(im, x, y, 255, 120 + 80 * d, 24, 255 * clamp01(0.85f * d * d));
    });
    return im;
}

Image clickSmoke() {
    Image im = blank(128, 128);
    eachPixel(im, [&](int x, int y, float u, float v, float, float, float R) {
        const float A = smokeFbm(3.1f * u, 3.1f * v, 90211u), B = smokeFbm(7.4f * u, 7.4f * v, 7919u);
        const float c = clamp01(1 - 0.72f * R);
        const float alpha = std::min(c * c * (0.55f + 0.45f * (0.62f * A + 0.38f * B)), 0.92f);
        setPixel(im, x, y, 214, 210, 202, 255 * alpha);
    });
    return im;
}

Image groundRing() {
    Image im = blank(256, 256);
    eachPixel(im, [&](int x, int y, float, float, float, float, float R) {
        // One ramp rises from R = 0.72 to 0.78, the other falls from 0.96 to 1, which leaves a
        // band opaque in between.
        const float a = (1 - sm((R - 0.96f) / 0.04f)) * sm((R - 0.72f) / 0.06f);
        if (a < 0.01f) return;
        blendPixel(im, x, y, 255, 255, 255, 255 * a);
    });
    return im;
}

Image groundSpike() {
    Image im = blank(128, 256);
    eachPixel(im, [&](int x, int y, float u, float v, float, float, float) {
        // Half the spike's width at v: a point at v = 0, nearly the whole texture at v = 1, where
        // it is 0.48 to each side.
        const float d = 0.48f * std::pow(v, 0.85f);
        const float e = clamp01((std::fabs(u - 0.5f) - (d - 0.02f)) / 0.035f);
        const float a = (1 - sm(e)) * sm(v / 0.06f);
        if (a < 0.01f) return;
        blendPixel(im, x, y, 255, 255, 255, 255 * a);
    });
    return im;
}

Image netMesh() {
    Image im = blank(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Pixels to the nearest rope line, the lines being 32 apart: y = 30 gives min(30, 2) =
            // 2. As 256 is eight whole cells, the mesh repeats without a seam.
            const float dh = float(std::min(y % 32, 32 - y % 32));
            const float dvRaw = float(std::min(x % 32, 32 - x % 32));
            // Ropes of alternate cells cross over and under each other.
            const float dv = dvRaw + (((x / 32) + (y / 32)) % 2 ? 0.6f : 0.0f);
            float k = 1 - clamp01(dv / 3.2f);
            // Order matters: upright ropes first, level ropes over them, then the knots where both
            // lines are under 5 pixels away.
            if (k > 0.02f) blendPixel(im, x, y, 92, 64, 36, 240 * k * k);
            k = 1 - clamp01(dh / 3.2f);
            if (k > 0.02f) blendPixel(im, x, y, 168, 132, 78, 240 * k * k);
            if (dh < 5 && dvRaw < 5) blendPixel(im, x, y, 210, 176, 110, 230);
        }
    return im;
}

Image poisonBubble() {
    Image im = blank(64, 64);
    eachPixel(im, [&](int x, int y, float, float, float, float, float R) {
        const float body = 0.55f * sm(1 - clamp01((R - 0.15f) / 0.85f));
        const float rim = 0.9f * std::exp(-40 * (R - 0.72f) * (R - 0.72f));
        const float a = std::max(body, rim);
        if (a < 0.02f) return;
        const float f = clamp01(1 - 1.4f * R);
        blendPixel(im, x, y, 140 + 115 * f, 255, 150 + 40 * f, 230 * a);
    });
    return im;
}

Image whipLash() {
    Image im = blank(512, 128);
    eachPixel(im, [&](int x, int y, float u, float v, float, float, float) {
        const float vc = 0.5f + 0.045f * std::sin(18 * u) + 0.03f * std::sin(7 * u);
        // Distance from the wavy centre line in half-thicknesses, which taper from 0.097 at u = 0
        // to 0.012 at u = 1.
        const float b = std::fabs(v - vc) / (0.085f * (1 - u) + 0.012f);
        const float a = sm(1 - clamp01((b - 0.55f) / 0.55f)) * clamp01(u / 0.04f);
        if (a < 0.02f) return;
        const float bc = clamp01(b);
        blendPixel(im, x, y, 92 - 40 * bc + 30 * (1 - u), 58 - 28 * bc + 12 * (1 - u), 28 - 12 * bc, 245 * a);
    });
    return im;
}

struct Generator {
    const char* name;
    Image (*paint)();
};

// A new painter needs a row here to be found by proceduralTexture and listed by
// proceduralTextureNames; its name needs the leading colon, or entryKey takes it for a file.
const Generator kGenerators[] = {
    {":aura_spark", auraSpark},
    {":blood_drop", bloodDrop},
    {":blood_hit", bloodHit},
    {":blood_mist", bloodMist},
    {":blood_pool", bloodPool},
    {":brand_blaze", brandBlaze},
    {":brand_bottle", brandBottle},
    {":brand_flame", brandFlame},
    {":brand_glow", [] { return brandRound(false); }},
    {":brand_smoke", [] { return brandRound(true); }},
    {":click_smoke", clickSmoke},
    {":ground_ring", groundRing},
    {":ground_spike", groundSpike},
    {":net_mesh", netMesh},
    {":poison_bubble", poisonBubble},
    {":whip_lash", whipLash},
};

// The relief's height of each texel: the luminance of its linear colour, as the sRGB texture reads.
std::vector<float> reliefHeights(const Image& im) {
    // The sRGB curve is worked out once for the 256 byte values instead of three times a texel;
    // byte 128 becomes about 0.216.
    float linear[256];
    for (int i = 0; i < 256; ++i) {
        const float c = float(i) / 255.0f;
        linear[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    std::vector<float> out(size_t(im.width) * size_t(im.height));
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* p = &im.pixels[i * 4];
        out[i] = 0.30f * linear[p[0]] + 0.59f * linear[p[1]] + 0.11f * linear[p[2]];
    }
    return out;
}

uint32_t createGlHeights(const std::vector<float>& heights, int width, int height) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, width, height, 0, GL_RED, GL_FLOAT, heights.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // An error left by an earlier call would count against this texture too, so the picture's
    // upload drains the queue before the heights are made.
    if (glGetError() == GL_NO_ERROR) return tex;
    glDeleteTextures(1, &tex);
    return 0;
}

void destroyEntry(Texture3dEntry& e) {
    vks::destroyTexture(e.vkTexture);
    vks::destroyTexture(e.vkHeights);
    // The loader's function pointer stays null when OpenGL was never loaded, as can be under
    // Vulkan.
    if (e.glTexture && glDeleteTextures) glDeleteTextures(1, &e.glTexture);
    if (e.glHeights && glDeleteTextures) glDeleteTextures(1, &e.glHeights);
    // Cleared so that a second call cannot delete the same names, which GL may have reused by
    // then.
    e.vkTexture = e.vkHeights = nullptr;
    e.glTexture = e.glHeights = 0;
    e.charge.reset();
}

// The least recently drawn picture from a file; entries() when there is none.
std::unordered_map<std::string, Texture3dEntry>::iterator oldestLoaded() {
    auto oldest = entries().end();
    for (auto it = entries().begin(); it != entries().end(); ++it)
        if (it->second.charge.bytes() > 0 && (oldest == entries().end() || it->second.lastDrawn < oldest->second.lastDrawn))
            oldest = it;
    return oldest;
}

// A picture given back goes from the map: asked for again, it loads anew.
void installReleaser() {
    // The first callback names the candidate and changes nothing; the second gives it back. Both
    // search anew, so they agree as long as no entry is drawn or charged in between.
    scenePictureBudget().setReleaser("texture3d", {[](uint64_t& lastDrawn, std::string& name) {
                                          const auto it = oldestLoaded();
                                          if (it == entries().end()) return false;
                                          lastDrawn = it->second.lastDrawn;
                                          name = it->second.name;
                                          return true;
                                      },
                                      [] {
                                          const auto it = oldestLoaded();
                                          if (it == entries().end()) return;
                                          // Must come before erase, which would drop the raw
                                          // handles without freeing the GPU textures.
                                          destroyEntry(it->second);
                                          entries().erase(it);
                                      }});
}

void uploadHeights(const Image& im, Texture3dEntry& e) {
    if (!e.wantsHeights || im.width <= 0 || im.height <= 0 || im.pixels.size() < size_t(im.width) * size_t(im.height) * 4)
        return;
    if (e.vkTexture) e.vkHeights = vks::createHeightTexture(reliefHeights(im).data(), im.width, im.height);
    if (e.glTexture) e.glHeights = createGlHeights(reliefHeights(im), im.width, im.height);
}

// A texture made whole in one call (the painted ones).
size_t uploadImage(const Image& im, Texture3dEntry& e) {
    if (vkr::active()) e.vkTexture = vks::createTexture(im.pixels.data(), im.width, im.height);
    else e.glTexture = createGlTexture(im);
    uploadHeights(im, e);
    return e.vkTexture ? reinterpret_cast<size_t>(e.vkTexture) : e.glTexture;
}

void failLoad(const std::string& name, Texture3dEntry& e, PictureLoad::State state) {
    e.failed = true;
    e.charge.reset();
    // A picture the full budget refused was said so already.
    if (state == PictureLoad::State::Refused) {
        // A refusal keeps the budget's counter so that roomCameBack can tell later whether
        // anything has changed; an unreadable picture gets no such retry.
        e.refused = true;
        e.refusedAt = e.load.refusedAt();
    } else {
        logWarn("3D-Textur nicht lesbar: " + name);
    }
}

// Advances the decode of a file texture, then its upload once it has been fitted to the scene's
// budget (one band a call). Giving other pictures back leaves this entry where it is while it
// decodes: it holds no charge yet.
size_t finishLoad(const std::string& name, Texture3dEntry& e) {
    // Idle means no upload has begun, so the decode is still to be polled; once ready, the same
    // call goes on to send the first band.
    if (e.upload.state() == TextureUpload::State::Idle) {
        const PictureLoad::State state = e.load.poll();
        if (state == PictureLoad::State::Running) return 0;
        if (state != PictureLoad::State::Ready) {
            failLoad(name, e, state);
            return 0;
        }
        FittedPicture picture = e.load.take();
        e.charge = std::move(picture.charge);
        e.upload.start(std::move(picture), sceneTextureSink());
    }
    const TextureUpload::State state = e.upload.step();
    if (state == TextureUpload::State::Uploading) return 0;
    const uint64_t handle = state == TextureUpload::State::Done ? e.upload.handle() : 0;
    FittedPicture picture = e.upload.take();
    if (!handle) {
        failLoad(name, e, PictureLoad::State::Failed);
        return 0;
    }
    // The handle is read as the kind sceneTextureSink made, so the renderer must stay the same
    // from start to here.
    if (vkr::active()) e.vkTexture = reinterpret_cast<vks::Tex*>(static_cast<uintptr_t>(handle));
    else e.glTexture = uint32_t(handle);
    // Built from the fitted picture, so the heights have the size of the texture drawn, not of the
    // file.
    Image im;
    im.width = picture.width;
    im.height = picture.height;
    im.pixels = std::move(picture.pixels);
    uploadHeights(im, e);
    return size_t(handle);
}

// True when a picture the budget refused is worth loading again.
bool roomCameBack(const Texture3dEntry& e) {
    PictureBudget& budget = scenePictureBudget();
    return budget.roomGiven() != e.refusedAt || budget.canGiveBack();
}

} // namespace

float texNoise(float x, float y) {
    const float fx = std::floor(x), fy = std::floor(y);
    const auto i = uint32_t(int32_t(fx)), j = uint32_t(int32_t(fy));
    // 1043026656 below is the sum of the two multipliers, so the four hashes belong to (i, j), (i
    // + 1, j), (i, j + 1) and the diagonal corner, all in wrapping arithmetic.
    const uint32_t h = j * 668265263u + i * 374761393u;
    auto H = [](uint32_t k) { return float(((k ^ (k >> 13)) * 97u) & 255u) / 255.0f; };
    const float a = H(h), b = H(h + 374761393u), c = H(h + 668265263u), d = H(h + 1043026656u);
    const float sx = sm(x - fx), sy = sm(y - fy);
    const float top = a + (b - a) * sx, bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

float texFbm(float x, float y) {
    // The weights sum to 0.55 × 1.9375, about 1.066, so the result can go slightly above 1.
    float sum = 0, amp = 0.55f, f = 1;
    for (int o = 0; o < 5; ++o, amp *= 0.5f, f *= 2.07f) sum += amp * texNoise(x * f, y * f);
    return sum;
}

// Source-over blending with straight alpha, all values 0 to 255. Pixels outside the image are
// ignored, which lets shapes such as softEllipse run over the edge.
void blendPixel(Image& im, int x, int y, float r, float g, float b, float a) {
    if (a <= 0 || x < 0 || y < 0 || x >= im.width || y >= im.height) return;
    uint8_t* p = &im.pixels[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
    const float alpha = std::min(a, 255.0f) / 255.0f, beta = p[3] / 255.0f;
    // o is the combined opacity. On an empty pixel beta is 0 and the source colour comes through
    // unchanged; half opacity over a solid pixel gives o = 1 and the mean of both colours.
    const float o = beta * (1 - alpha) + alpha;
    if (o <= 0.001f) return;
    const float src[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) p[c] = channel((p[c] * beta * (1 - alpha) + std::min(src[c], 255.0f) * alpha) / o);
    p[3] = channel(std::min(o, 1.0f) * 255);
}

void softEllipse(Image& im, float cx, float cy, float rx, float ry, float r, float g, float b, float a) {
    for (int y = int(std::floor(cy - ry - 1)); y <= int(std::ceil(cy + ry + 1)); ++y)
        for (int x = int(std::floor(cx - rx - 1)); x <= int(std::ceil(cx + rx + 1)); ++x) {
            const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            // d is the squared distance, 1 on the outline; opacity is full up to 0.82 and falls to
            // 0 at 1, about the outer tenth of the radius.
            const float d = dx * dx + dy * dy;
            if (d <= 1) blendPixel(im, x, y, r, g, b, a * clamp01((1 - d) / 0.18f));
        }
}

float flameTongue(float u, float v, float centre, float width, float start) {
    // Up to v = start the tongue has just 5% of its width, and it opens fully by start + 0.28; the
    // floor of 0.001 keeps pow from a negative base.
    const float w = width * std::pow(std::max(v, 0.001f), 0.58f) * (0.05f + 0.95f * sm((v - start) / 0.28f));
    // d is at or below 0 within 0.42 w of the swaying centre line and 1 at w; the floor on the
    // divisor covers a w near 0.
    const float d = (std::fabs(u - (centre + 0.035f * std::sin(5.2f * v))) - 0.42f * w) / std::max(0.58f * w, 0.0001f);
    return 1 - sm(d);
}

// Paints afresh on every match, and leaves out untouched when no name fits.
bool proceduralTexture(const std::string& name, Image& out) {
    for (const Generator& g : kGenerators)
        if (name == g.name) {
            out = g.paint();
            return true;
        }
    return false;
}

const std::vector<std::string>& proceduralTextureNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Generator& g : kGenerators) n.push_back(g.name);
        return n;
    }();
    return names;
}

// Called from the load's decode job. An exception, such as one for memory a huge picture cannot
// get, ends as the same empty image as an unreadable file.
Image decodeTexture3d(const std::string& localPath) {
    try {
        std::vector<uint8_t> bytes;
        Image im;
        if (!readFile(localPath, bytes) || !decodeImageBytes(bytes.data(), bytes.size(), im, localPath)) return {};
        return im;
    } catch (...) {
        return {};
    }
}

namespace {

// One entry per file however its path is spelled; painted textures (":name") are no files.
std::string entryKey(const std::string& name) { return name.starts_with(':') ? name : assetFileKey(name); }

} // namespace

// Returns the handle, or 0 while loading or after failure. Each call moves the work on by a step
// and stamps the entry as drawn, so a file picture needs repeated calls to arrive.
size_t texture3d(const std::string& name, bool withHeights) {
    const std::string key = entryKey(name);
    Texture3dEntry& e = entries()[key];
    if (e.name.empty()) e.name = name;
    // A missing file gets another chance when a spelling not tried before comes in; the limit on
    // missingNames also bounds the number of lookups.
    if (e.missing && name != e.name && e.missingNames.size() < kMaxMissingNames &&
        std::find(e.missingNames.begin(), e.missingNames.end(), name) == e.missingNames.end()) {
        e.name = name;
        e.failed = e.missing = false;
    }
    // Sticky, but read only when the picture's upload ends: a request for heights after that
    // returns the ready texture and makes none.
    e.wantsHeights = e.wantsHeights || withHeights;
    e.lastDrawn = pictureFrame();
    if (e.vkTexture) return reinterpret_cast<size_t>(e.vkTexture);
    if (e.glTexture) return e.glTexture;
    if (e.failed) {
        if (!e.refused || !roomCameBack(e)) return 0;
        e.failed = e.refused = false;
    }
    Image painted;
    if (proceduralTexture(name, painted)) {
        const size_t handle = uploadImage(painted, e);
        if (!handle) e.failed = true;
        return handle;
    }
    if (e.load.running() || e.upload.state() == TextureUpload::State::Uploading) return finishLoad(name, e);
    std::string local;
    const int status = assets::request(e.name, local);
    // Status 1 leaves the entry as it is, so the next call asks again.
    if (status == 1) return 0;
    if (status != 0) {
        e.failed = e.missing = true;
        if (e.missingNames.size() < kMaxMissingNames) e.missingNames.push_back(e.name);
        logWarn("3D-Textur fehlt: " + e.name);
        return 0;
    }
    PictureCharge share;
    int width = 0, height = 0;
    if (!takeDecodeShare(key, local, share, &width, &height)) return 0;
    if (!e.mask) e.mask = std::make_shared<PictureMaskSlot>();
    // Set before the load starts, since fitting the picture to the budget may need older ones
    // given back.
    installReleaser();
    e.load.start(
        scenePictureBudget(), e.name, std::move(share),
        [decode = decoder(), local, mask = e.mask](int& w, int& h, std::vector<unsigned char>& pixels) {
            Image image = decode(local);
            // Sampled from the pixels drawn, before they are scaled: the picture blocks where it shows.
            mask->fill(samplePictureMask(image.pixels, image.width, image.height));
            w = image.width;
            h = image.height;
            pixels = std::move(image.pixels);
            return !pixels.empty();
        },
        width, height);
    // Refused at once when not even its smallest would fit.
    return e.load.running() ? 0 : finishLoad(name, e);
}

// Null for a name never asked for and for painted textures, which have no mask; looking up does
// not create an entry.
std::shared_ptr<const PictureMaskSlot> textureMask3d(const std::string& name) {
    const auto it = entries().find(entryKey(name));
    return it == entries().end() ? nullptr : it->second.mask;
}

// A picture the budget refused counts as failed, so it is not reported as loading; nor is a name
// without an entry.
bool texture3dLoading(const std::string& name) {
    const auto it = entries().find(entryKey(name));
    if (it == entries().end()) return false;
    const Texture3dEntry& e = it->second;
    return !e.failed && !e.vkTexture && !e.glTexture;
}

size_t reliefHeights3d(const std::string& name) {
    const auto it = entries().find(entryKey(name));
    if (it == entries().end()) return 0;
    return it->second.vkHeights ? reinterpret_cast<size_t>(it->second.vkHeights) : it->second.glHeights;
}

// Must run while the renderer still exists, because destroyEntry calls into it; the map itself
// lives on empty and can be filled again.
void releaseTextures3d() {
    // A decode still running finishes on its worker and its picture is dropped: eight huge decor
    // pictures would otherwise hold the program's exit for minutes, past its bounded wait.
    for (auto& [name, e] : entries()) destroyEntry(e);
    entries().clear();
}

// An empty function restores the default. Each load copies the decoder when it starts, so a change
// does not affect decodes under way.
void setTexture3dDecoder(Texture3dDecoder decode) { decoder() = decode ? std::move(decode) : decodeTexture3d; }

} // namespace gfx
