/*
 * Stateless formulas and tables behind the arena picture: random numbers, substring tests on decor
 * paths, coin and weather looks, and curves for shake, flash, grass push and low health. What must
 * carry over between calls, such as the random state or the strongest grass push so far, belongs
 * to the caller and comes in by reference. Path tests lower-case their input first, while coin and
 * weather names must match exactly.
 */
#include "arena/world/effect_rules.h"

#include "app/ascii_text.h"

#include <algorithm>
#include <cmath>

namespace {

bool containsAny(const std::string& lower, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

} // namespace

float effectRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    // The low bits of an LCG repeat soonest, so eight are dropped; the other 24 fit a float
    // exactly, which keeps the result below 1.
    return float(state >> 8) * (1.0f / 16777216.0f);
}

float hash01(uint32_t a, uint32_t b) {
    const uint32_t h = b * 1013904223u + a * 1664525u;
    // Folds the high half into the low one, then keeps 24 bits; dividing by the largest 24-bit
    // value lets the result reach 1.
    return float((h ^ (h >> 16)) & 0xFFFFFFu) / 16777215.0f;
}

void hitShake(double now, double until, float& x, float& z) {
    if (until <= now) return;
    // Fades to nothing at until: with 0.08 s left k is 0.5 and each axis moves by at most 0.075,
    // added to what x and z already hold.
    const double k = (until - now) / 0.16;
    x += float(std::sin(now * 70.0) * 0.15 * k);
    z += float(std::cos(now * 90.0) * 0.15 * k);
}

bool isWallPiece(const std::string& path) { return containsAny(lowerAscii(path), {"steinwand", "mauer", "wall", "wand"}); }

bool isGatePiece(const std::string& path) { return containsAny(lowerAscii(path), {"tor_gitter", "torgitter", "gitterfenster"}); }

bool isSwayingPlant(const std::string& path) {
    return containsAny(lowerAscii(path), {"baum", "tree", "fir", "tanne", "pine", "spruce", "nadel", "busch", "bush", "shrub",
                                          "strauch", "hecke", "fern", "foliage", "grass", "gras", "palme", "palm"});
}

bool isTallGrass(const std::string& path) { return containsAny(lowerAscii(path), {"wildgras", "bandgras"}); }

bool isBirdCover(const std::string& path) {
    const std::string p = lowerAscii(path);
    // Tries each occurrence, since a folder may hold the word too: in "grass/grass12.glb" only the
    // second is followed by digits and .glb.
    for (size_t at = p.find("grass"); at != std::string::npos; at = p.find("grass", at + 1)) {
        size_t i = at + 5;
        const size_t digits = i;
        while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
        if (i > digits && p.compare(i, 4, ".glb") == 0) return true;
    }
    // Must precede the word list, or "bush/grass.glb" would pass because of its folder.
    if (p.find("grass") != std::string::npos) return false;
    return containsAny(p, {"baum", "tree", "fir", "tanne", "pine", "spruce", "alan", "forest", "nadel", "busch", "bush",
                           "shrub", "strauch", "hecke", "berry", "foliage", "fern", "stumpf"});
}

std::string coinModelPath(const std::string& type) {
    if (type == "gold") return "assets/models/items/gold.glb";
    if (type == "jackpot") return "assets/models/items/jackpot.glb";
    return "assets/models/items/silber.glb";
}

uint32_t coinColour(const std::string& type) {
    if (type == "gold") return 0xFFD700;
    if (type == "jackpot") return 0xC41E3A;
    return 0xC0C0C0;
}

bool isRainLike(const std::string& name) { return name == "rain" || name == "storm" || name == "thunder"; }

int weatherParticleCount(const std::string& name, bool performanceMode) {
    struct Row {
        const char* name;
        int count;
    };
    static constexpr Row kRows[] = {{"rain", 520}, {"storm", 700}, {"thunder", 700}, {"snow", 140}, {"snowstorm", 120},
                                    {"dust", 100}, {"sandstorm", 200}, {"autumn_storm", 150}, {"sunny_storm", 150}};
    for (const Row& r : kRows)
        if (name == r.name) return performanceMode ? r.count / 4 : r.count;
    return 0;
}

uint32_t weatherTint(const std::string& name) {
    struct Row {
        const char* name;
        uint32_t packed;
    };
    static constexpr Row kRows[] = {{"fog", 0x5028384Au},      {"storm", 0x2E38302Au},  {"autumn_storm", 0x2430405Au},
                                    {"sandstorm", 0x465A94B8u}, {"thunder", 0x5A160E0Au}, {"snowstorm", 0x28B8A89Au}};
    for (const Row& r : kRows)
        if (name == r.name) return r.packed;
    return 0;
}

uint32_t lightningFlashColour(float flash) {
    // Negated so that NaN also gives 0.
    if (!(flash > 0.02f)) return 0;
    const uint32_t alpha = uint32_t(std::min(flash, 1.0f) * 70.0f);
    return alpha << 24 | 0xFFE1D2u;
}

bool grassPushFrom(float px, float pz, float vx, float vz, float gx, float gz, float r, float& strength, float& pushX,
                   float& pushZ) {
    const float speed = std::hypot(vx, vz);
    if (speed < 0.8f) return false;
    const float dist = std::hypot(px - gx, pz - gz);
    if (dist > r) return false;
    const float e = 1.0f - dist / r;
    // With several movers the strongest wins and a tie keeps the earlier push. For r 2 and dist
    // 0.5, e is 0.75 and the push is 0.4125 long, along the mover's velocity.
    if (strength >= e) return false;
    strength = e;
    pushX = vx / speed * e * 0.55f;
    pushZ = vz / speed * e * 0.55f;
    return true;
}

float lowHealthDesaturation(double hp, double maxHp) {
    if (!(maxHp > 1)) return 0.0f;
    const double r = std::clamp(hp / maxHp, 0.0, 1.0);
    // Half health gives 0 and none gives 1; 25 of 100 gives w 0.5, which the smoothstep leaves at
    // 0.5.
    const double w = std::clamp((0.5 - r) * 2.0, 0.0, 1.0);
    return float(w * w * (3.0 - 2.0 * w));
}
