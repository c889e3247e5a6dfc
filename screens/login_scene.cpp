/*
 * Simulates the login backdrop without drawing it: drifting motes, drips that fill a pool, and
 * wall stones that crack, fall and burst into dust. LandingScene::step turns frame time into new
 * particles and pieces, moves them and drops the finished ones. A landing stone arms shakeTime,
 * which updateShake turns into an offset that the login screen reads when it places its background
 * picture. The random numbers in step come from one shared state, so adding or moving a draw
 * changes what follows. The blade and pool positions are fractions that readBlade and bladeJson
 * carry from and to JSON text.
 */
#include "screens/login_background.h"

#include "app/json_read.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Positions are fractions of the backdrop picture, which step scales by its width and height. The
// stones break in table order, because crackCount is used as the index.
const WallSpot kWallSpots[kWallSpotCount] = {
    {0.39f, 0.44f, "assets/images/login_rubble_0.png", "assets/images/login_hole_0.png"},
    {0.355f, 0.39f, "assets/images/login_rubble_1.png", "assets/images/login_hole_1.png"},
    {0.33f, 0.47f, "assets/images/login_rubble_2.png", "assets/images/login_hole_2.png"},
    {0.305f, 0.35f, "assets/images/login_rubble_3.png", "assets/images/login_hole_3.png"},
    {0.42f, 0.4f, "assets/images/login_rubble_4.png", "assets/images/login_hole_4.png"},
    {0.781f, 0.278f, "assets/images/login_rubble_5.png", "assets/images/login_hole_5.png"},
    {0.37f, 0.3f, "assets/images/login_rubble_6.png", "assets/images/login_hole_6.png"},
    {0.34f, 0.52f, "assets/images/login_rubble_7.png", "assets/images/login_hole_7.png"},
};

namespace {

// Caps keep the scene cheap: the list never grows past these however long a frame took.
constexpr size_t kMoteCapA = 70, kMoteCapB = 90, kDripCap = 100;
// Tested only when a new crack is due; fragments and dust are added to the list without looking at
// it.
constexpr size_t kPieceCap = 24;
// Must not exceed the number of entries in kWallSpots, since step reads the table at crackCount.
constexpr int kMaxCracks = 8;

} // namespace

// A linear congruential step that relies on uint32_t wrapping. The weaker low 8 bits are dropped
// and the remaining 24 fit a float exactly, so the result is at least 0 and stays below 1. A state
// of 0 becomes 1013904223, shifted 3960563, and returns about 0.236.
float lcgNext(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / 16777216.0f;
}

float LandingScene::random() { return lcgNext(rngState); }

// An unusable frame time is replaced, not clamped: after a pause of 3 seconds the scene moves on
// by 0.016 s, not by 0.1 s.
float sanitizeSceneDt(float dt) { return (dt <= 0.0f || dt > 0.1f) ? 0.016f : dt; }

// Projects the point onto the segment and clamps the foot to its ends; a segment of zero length
// counts as the point a. For (3,4) and the segment (0,0) to (10,0), t is 30/100 = 0.3, the foot is
// (3,0) and the result 16. It is squared, so compare it with a squared radius.
float segmentDistanceSq(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    float cx = ax + t * dx - px, cy = ay + t * dy - py;
    return cx * cx + cy * cy;
}

// The swing fades out linearly with the time left. The 0.52 here has to equal the value step puts
// into shakeTime, so that f starts near 1; with 0.26 s left the swing is half of shakeAmp, and
// vertically 0.62 of that.
void LandingScene::updateShake(float dt, double t) {
    if (shakeTime > 0) {
        shakeTime = std::max(shakeTime - dt, 0.0f);
        float f = shakeTime / 0.52f;
        shakeX = float(std::sin(68.0 * t)) * shakeAmp * f;
        shakeY = float(std::cos(91.0 * t)) * shakeAmp * f * 0.62f;
    } else {
        shakeX = shakeY = 0;
    }
}

void LandingScene::step(float dt, const BackdropRect& r) {
    const float W = r.W, H = r.H, s = r.s;
    const float tipPx = r.x0 + r.pw * tipX, tipPy = r.y0 + r.ph * tipY;
    const float poolPy = r.y0 + r.ph * poolY;

    // Emission. The accumulators keep growing while a cap holds the loop back, so the backlog
    // comes out at once when room frees up.
    moteAccA += dt;
    moteAccB += dt;
    dripAcc += dt;
    // All three emitters share one list and each cap counts the whole of it. The rising caps of
    // 70, 90 and 100 keep room for the slower motes and the drips when the fast emitter has filled
    // its part.
    while (moteAccA > 0.05f && particles.size() < kMoteCapA) {
        moteAccA -= 0.05f;
        float u[7];
        // The numbers are drawn in a fixed order before use, so each field gets the same draw
        // whatever the order of the expressions below.
        for (float& v : u) v = random();
        LoginParticle p;
        p.x = (0.22f + 0.24f * u[0]) * W;
        p.y = (0.08f + 0.08f * u[1]) * H;
        p.vx = (u[2] - 0.35f) * 0.015f * W;
        p.vy = (0.03f + 0.035f * u[3]) * H;
        p.life = 5 + 3 * u[4];
        // Starts with up to a fifth of its life already spent, so motes born in the same frame do
        // not all end together.
        p.age = 0.2f * u[5] * p.life;
        p.size = (0.7f + 1.5f * u[6]) * s;
        particles.push_back(p);
    }
    while (moteAccB > 0.38f && particles.size() < kMoteCapB) {
        moteAccB -= 0.38f;
        float u[7];
        for (float& v : u) v = random();
        LoginParticle p;
        p.x = (0.28f + 0.46f * u[0]) * W;
        p.y = (0.76f + 0.1f * u[1]) * H;
        p.vx = (u[2] - 0.5f) * 0.018f * W;
        p.vy = (0.002f + 0.006f * u[3]) * H;
        p.life = 3.5f + 2.5f * u[4];
        p.age = 0.4f * u[5];
        p.size = (0.5f + 1.1f * u[6]) * s;
        particles.push_back(p);
    }
    while (dripAcc > 0.72f && particles.size() < kDripCap) {
        dripAcc -= 0.72f;
        float u[4];
        for (float& v : u) v = random();
        LoginParticle p;
        p.kind = 1;
        p.x = tipPx + (u[0] - 0.5f) * 1.5f * s;
        p.y = tipPy + s;
        p.vx = (u[1] - 0.5f) * 4;
        p.vy = 12 + 10 * u[2];
        p.life = 9;
        p.size = (1.3f + 1.1f * u[3]) * s;
        particles.push_back(p);
    }

    // Particles; a removed one is replaced by the last, which is handled in the same pass.
    for (size_t i = 0; i < particles.size();) {
        LoginParticle& p = particles[i];
        p.age += dt;
        bool remove = false;
        if (p.kind == 1) {
            // Gravity grows with the window height, so a drip's fall keeps about the same pace at
            // any size.
            p.vy += 0.045f * H * dt;
            p.x += p.vx * dt;
            p.y += p.vy * dt;
            if (p.y >= poolPy) {
                // The first drip into a nearly empty pool shows at once, later ones add little.
                // From 0 the level goes to 0.28, then 0.33, and reaches 1 with the sixteenth drip.
                poolLevel = std::min(poolLevel + (poolLevel < 0.08f ? 0.28f : 0.05f), 1.0f);
                remove = true;
            }
        } else {
            p.x += (std::sin((p.age + p.x) * 1.4f) * 0.008f * W + p.vx) * dt;
            p.y += p.vy * dt;
        }
        if (p.age / p.life >= 1 || p.y > H || p.x < -20 || p.x > W + 20) remove = true;
        if (remove) {
            particles[i] = particles.back();
            particles.pop_back();
        } else {
            ++i;
        }
    }

    // Wall cracks: one spot after the other, every 10 to 20 seconds.
    const float hw = r.pw / 32.0f; // half width of a stone
    if (crackDelay <= 0) crackDelay = 10 + 10 * random();
    crackTimer += dt;
    // When a limit holds the crack back, the timer keeps running, so the stone starts as soon as
    // there is room.
    if (crackTimer >= crackDelay && crackCount < kMaxCracks && pieces.size() < kPieceCap) {
        crackTimer = 0;
        crackDelay = 10 + 10 * random();
        WallPiece w;
        w.spot = crackCount;
        w.x = r.x0 + r.pw * kWallSpots[w.spot].x;
        w.y = r.y0 + r.ph * kWallSpots[w.spot].y;
        pieces.push_back(w);
        ++crackCount;
    }

    // New pieces wait here, because adding to pieces inside the loop could move its storage and
    // leave the reference w dangling.
    std::vector<WallPiece> born;
    for (size_t i = 0; i < pieces.size();) {
        WallPiece& w = pieces[i];
        bool remove = false;
        if (!w.falling) {
            w.crack = std::min(w.crack + dt / 0.7f, 1.0f);
            const WallSpot& spot = kWallSpots[std::clamp(w.spot, 0, kWallSpotCount - 1)];
            // Placed afresh from the table each step, so a cracking stone follows a resized
            // picture. The rattle widens as crack goes from 0 to 1 over 0.7 s.
            w.x = r.x0 + r.pw * spot.x + std::sin(46 * w.crack) * w.crack * 1.6f * s;
            w.y = r.y0 + r.ph * spot.y;
            if (w.crack >= 1) {
                // Set before the copies are made, so the two fragments are born falling and do not
                // crack, sound or mark the spot again. Their speeds build on the stone's, which is
                // why those are drawn first.
                w.falling = true;
                ++pendingStoneSounds;
                brokenSpots.push_back(w.spot);
                w.vy = 6 + 6 * random();
                w.vx = (random() - 0.5f) * 8;
                w.spin = (random() - 0.5f) * 0.7f;
                for (int k = 0; k < 2; ++k) {
                    WallPiece f = w;
                    f.fragment = true;
                    float a = random(), b = random(), c = random(), d = random(), e = random();
                    f.scale = 0.28f + 0.12f * a;
                    f.vx = w.vx + (b - 0.5f) * 14;
                    f.vy = w.vy - (2 + 4 * c);
                    f.spin = (d - 0.5f) * 1.4f;
                    f.x += (e - 0.5f) * 6 * s;
                    born.push_back(f);
                }
            }
        } else {
            w.vy += (w.dust ? 0.09f : 0.052f) * H * dt;
            w.x += w.vx * dt;
            w.y += w.vy * dt;
            w.angle += w.spin * dt;
            if (w.dust) w.alpha -= 0.85f * dt;
            if (!w.dust && w.y >= 0.82f * H) {
                // The stone and its fragments land close together; a new shake starts only when
                // less than 0.12 s of the last one is left.
                if (shakeTime < 0.12f) {
                    shakeTime = 0.52f;
                    shakeAmp = 8 * s;
                }
                int count = w.fragment ? 4 : 9;
                for (int k = 0; k < count; ++k) {
                    WallPiece d = w;
                    // Marked as dust, the copies skip the landing branch above and so cannot burst
                    // again; they end by fading out or leaving the window.
                    d.fragment = d.dust = true;
                    float a = random(), b = random(), c = random(), e = random(), f = random(), g = random();
                    d.scale = 0.1f + 0.18f * a;
                    d.vx = std::cos(2 * std::numbers::pi_v<float> * b) * (18 + 46 * c);
                    d.vy = -16 - 38 * e;
                    d.spin = (f - 0.5f) * 6;
                    d.x += (g - 0.5f) * 0.6f * hw;
                    d.y = 0.82f * H - 2;
                    born.push_back(d);
                }
                remove = true;
            }
        }
        if (w.y > H + 40 || w.alpha <= 0) remove = true;
        if (remove) {
            pieces[i] = pieces.back();
            pieces.pop_back();
        } else {
            ++i;
        }
    }
    pieces.insert(pieces.end(), born.begin(), born.end());
}

// Returns false only if the text is not a JSON object. A missing key, a value that is not a number
// or a NaN keeps the current position; others are clamped, so 1.4 becomes 1. NaN is tested first
// because clamp would let it through.
bool LandingScene::readBlade(const std::string& jsonText) {
    Json doc = jsonParse(jsonText);
    if (!doc.is_object()) return false;
    struct Key {
        const char* name;
        float* value;
    };
    const Key keys[] = {{"hiltX", &hiltX}, {"hiltY", &hiltY}, {"tipX", &tipX},
                        {"tipY", &tipY},   {"poolX", &poolX}, {"poolY", &poolY}};
    for (const Key& k : keys) {
        auto it = doc.find(k.name);
        if (it == doc.end() || !it->is_number()) continue;
        double v = it->get<double>();
        if (std::isnan(v)) continue;
        *k.value = float(std::clamp(v, 0.0, 1.0));
    }
    return true;
}

// Writes the same six keys that readBlade looks for; a key renamed in one place has to be renamed
// in the other.
std::string LandingScene::bladeJson() const {
    Json doc = Json::object();
    doc["hiltX"] = double(hiltX);
    doc["hiltY"] = double(hiltY);
    doc["tipX"] = double(tipX);
    doc["tipY"] = double(tipY);
    doc["poolX"] = double(poolX);
    doc["poolY"] = double(poolY);
    return doc.dump(2);
}
