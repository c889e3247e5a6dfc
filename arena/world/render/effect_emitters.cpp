// The emitters of the short-lived effect records: blood, splinters, debris, dust, smoke, heal
// marks, burning ground and spear fans. They only append to the screen's lists; the world render
// ages and draws them. Draws of the screen's effect generator follow the order the records name
// them, so one seed gives one picture.
#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/asset_path.h"
#include "arena/world/effect_rules.h"
#include "arena/world/model_names.h"
#include "arena/world/weapon_models.h"
#include "gfx/scene.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace {

// Lists that nothing else bounds get a cap of their own; reaching it is logged once per screen.
// Flame zones and spears of the own gladiator and of other players are capped apart, so a flood
// of throws from others never refuses the player's own.
constexpr size_t kMaxFlameZones = 64;
constexpr size_t kMaxSpears = 64;
// emitDebris asks before each puff. emitDust and emitTransformSmoke ask once per batch, so the
// list can pass the cap by a few: 399 puffs plus 14 make 413.
constexpr size_t kMaxSmokePuffs = 400;
// emitBlood asks once for its 24 records, so the list can reach 623.
constexpr size_t kMaxBloodDrops = 600;

// One draw of a per-call twister, top 24 bits.
float twisterDraw(std::mt19937& t) { return float(t() >> 8) * (1.0f / 16777216.0f); }

void setColour(float& r, float& g, float& b, uint32_t hex) {
    const glm::vec3 c = gfx::hexToLinear(hex, 1.0f);
    r = c.r;
    g = c.g;
    b = c.b;
}

// True while there is room; logs the first refusal.
bool roomFor(size_t size, size_t cap, bool& logged, const char* what) {
    if (size < cap) return true;
    if (!logged) {
        logged = true;
        logWarn(std::string("[arena] Effektliste voll (") + what + ", " + std::to_string(cap) + "), weitere verworfen");
    }
    return false;
}

template <class List> bool roomFor(const List& list, size_t cap, bool& logged, const char* what) {
    return roomFor(list.size(), cap, logged, what);
}

} // namespace

// Each call advances the one generator these emitters share. Adding, dropping or reordering a call
// changes each later effect of the same seed.
float ArenaScreen::nextRandom() { return effectRandom(effectRng); }

// One burst is a standing splash (kind 2), 13 streaks (kind 1) and 10 specks of mist (kind 0).
// drawEffects moves, ends and draws them by kind.
void ArenaScreen::emitBlood(float x, float y, float z) {
    // Leaving before the first draw means hidden blood does not advance the generator.
    if (app->config.hide_blood) return;
    if (!roomFor(bloodDrops, kMaxBloodDrops, effectCapLogged[0], "Blut")) return;
    BloodDrop splash;
    splash.x = x, splash.y = y, splash.z = z;
    splash.lifetime = 0.28f;
    splash.size = 0.95f + 0.35f * nextRandom();
    splash.kind = 2;
    bloodDrops.push_back(splash);
    // The number pairs are a base and a span: s0 = 1.5 and s1 = 3.4 give speeds from 1.5 to 4.9.
    // The same holds for v, l and z, which set upward speed, lifetime and size.
    auto burst = [&](int count, int kind, float s0, float s1, float spread, float lift, float ly, float v0, float v1,
                     float l0, float l1, float z0, float z1) {
        for (int i = 0; i < count; ++i) {
            BloodDrop d;
            const float a = (2 * std::numbers::pi_v<float>) * nextRandom();
            const float s = s0 + s1 * nextRandom();
            d.x = x + (nextRandom() - 0.5f) * spread;
            // lift is the share of the height range ly that lies below y. With 0.35 and 0.3 a drop
            // starts between 0.105 below and 0.195 above the point.
            d.y = y + (nextRandom() - lift) * ly;
            d.z = z + (nextRandom() - 0.5f) * spread;
            d.vy = v0 + v1 * nextRandom();
            d.lifetime = l0 + l1 * nextRandom();
            d.size = z0 + z1 * nextRandom();
            // The velocity reuses the angle and speed drawn above and takes no draw of its own, so
            // its place among these lines is free.
            d.vx = std::cos(a) * s;
            d.vz = std::sin(a) * s;
            d.kind = kind;
            bloodDrops.push_back(d);
        }
    };
    burst(13, 1, 1.5f, 3.4f, 0.25f, 0.35f, 0.3f, 1.8f, 3.1f, 0.48f, 0.32f, 0.52f, 0.46f);
    burst(10, 0, 0.55f, 1.9f, 0.35f, 0.2f, 0.35f, 0.7f, 2.1f, 0.36f, 0.26f, 0.34f, 0.34f);
}

// A large pool lasts 150 s and brings four smaller ones around it; a small one is single and lasts
// 9 s. The large flag also picks the way drawEffects fades them.
void ArenaScreen::emitBloodPool(float x, float z, bool large) {
    if (app->config.hide_blood) return;
    if (large) {
        // The rotation starts as 0 and is set on the next line, which makes the radius the first
        // draw and the rotation the second.
        BloodPool pool{x, z, 0, 150, 2.85f + 0.7f * nextRandom(), 0, true};
        pool.rotation = (2 * std::numbers::pi_v<float>) * nextRandom();
        bloodPools.push_back(pool);
        for (int i = 0; i < 4; ++i) {
            const float a = (2 * std::numbers::pi_v<float>) * nextRandom();
            const float d = 0.4f + 0.95f * nextRandom();
            BloodPool s{x + std::cos(a) * d, z + std::sin(a) * d, 0, 150, 0.65f + 0.5f * nextRandom(), 0, true};
            s.rotation = (2 * std::numbers::pi_v<float>) * nextRandom();
            bloodPools.push_back(s);
        }
    } else {
        BloodPool pool{x, z, 0, 9, 2.05f + 0.55f * nextRandom(), 0, false};
        pool.rotation = (2 * std::numbers::pi_v<float>) * nextRandom();
        bloodPools.push_back(pool);
    }
    // The last 90 in the list stay. The size test is needed, since end() - 90 on a shorter list
    // would point before its beginning.
    if (bloodPools.size() > 90) bloodPools.erase(bloodPools.begin(), bloodPools.end() - 90);
}

void ArenaScreen::emitHitParticles(float x, float z) {
    // Chips already lying on the ground make room first, and only when the list is getting full;
    // other kinds of particle are left alone.
    if (particles.size() > 220) std::erase_if(particles, [](const Particle& p) { return p.kind == 4 && p.landed; });
    // Tested once for the batch: at 240 the eleven chips still come, which makes 251.
    if (particles.size() > 240) return;
    static constexpr uint32_t kPalette[] = {0x8a5a34, 0x6e4424, 0xc4a574, 0x5c3a22, 0xa07848, 0xd2b48c};
    for (int i = 0; i < 11; ++i) {
        Particle p;
        const float a = (2 * std::numbers::pi_v<float>) * nextRandom();
        const float s = 1.7f + 2.6f * nextRandom();
        p.y = 0.45f + 0.55f * nextRandom();
        p.vy = 2.0f + 2.4f * nextRandom();
        p.rotX = (2 * std::numbers::pi_v<float>) * nextRandom();
        p.rotY = (2 * std::numbers::pi_v<float>) * nextRandom();
        p.rotZ = (2 * std::numbers::pi_v<float>) * nextRandom();
        p.spinX = (nextRandom() - 0.5f) * 10.0f;
        p.spinY = (nextRandom() - 0.5f) * 8.0f;
        p.spinZ = (nextRandom() - 0.5f) * 6.0f;
        p.size = 0.07f + 0.06f * nextRandom();
        p.length = 0.32f + 0.48f * nextRandom();
        p.phase = nextRandom();
        // Offset and velocity share one angle, so each chip starts 0.12 from the middle and flies
        // straight outwards.
        p.x = x + std::cos(a) * 0.12f;
        p.z = z + std::sin(a) * 0.12f;
        p.vx = std::cos(a) * s;
        p.vz = std::sin(a) * s;
        setColour(p.r, p.g, p.b, kPalette[i % 6]);
        // The pruning at the top of this method finds landed chips by this kind.
        p.kind = 4;
        particles.push_back(p);
    }
}

// Seven puffs of dust, then fragments by class: leaves and twigs for class 1, chunks for the
// others. light lowers only the number of fragments, not the dust.
void ArenaScreen::emitDebris(float x, float z, float spread, float height, int objectClass, bool light) {
    const float h = std::max(height, 0.8f);
    const bool plant = objectClass == 1;
    const float ring = plant ? 0.38f : 0.28f, lift = plant ? 0.72f : 0.58f;
    // A height of 2 gives 1.44 for a plant and 1.16 for other objects. Dust, leaves and twigs
    // start at a share of this, chunks at a share of the full height.
    const float dustHeight = h * lift;
    const float R = std::max(ring * spread, 0.2f);
    static constexpr uint32_t kDust[] = {0x3a3834, 0x5a534c, 0x6a6258};
    for (int i = 0; i < 7; ++i) {
        // A full smoke list ends only the dust; the fragments below have a limit of their own and
        // still come.
        if (!roomFor(smokePuffs, kMaxSmokePuffs, effectCapLogged[1], "Rauch")) break;
        SmokePuff s;
        const float a = (2 * std::numbers::pi_v<float>) * nextRandom();
        const float d = R * nextRandom();
        s.y = (0.55f + 0.4f * nextRandom()) * dustHeight;
        // The three draws are taken first and then used in the order z, y, x. Folding them into
        // the assignments below would swap the drift in x and z for a given seed.
        const float r4 = nextRandom(), r5 = nextRandom(), r6 = nextRandom();
        s.vx = (r6 - 0.5f) * 0.55f;
        s.vy = 0.35f + 0.7f * r5;
        s.vz = (r4 - 0.5f) * 0.55f;
        s.lifetime = 0.65f + 0.4f * nextRandom();
        s.width = 0.85f + 0.7f * nextRandom();
        s.height = 1.05f + 0.8f * nextRandom();
        s.phase = (2 * std::numbers::pi_v<float>) * nextRandom();
        s.alpha = 0.36f + 0.14f * nextRandom();
        s.x = x + std::cos(a) * d;
        s.z = z + std::sin(a) * d;
        setColour(s.r, s.g, s.b, kDust[i % 3]);
        smokePuffs.push_back(s);
    }
    // This limit is lower than the 240 of emitHitParticles, so debris stops while there is still
    // room for crate chips.
    if (particles.size() > 160) return;
    // The callers draw size, speeds and height into named values before the call. C++ does not fix
    // the order in which arguments are evaluated, so draws written inside the call could come in a
    // different order.
    auto fragment = [&](int kind, float y, float size, float length, uint32_t colour, float hs, float vs) {
        Particle p;
        const float a = (2 * std::numbers::pi_v<float>) * nextRandom();
        const float d = R * nextRandom();
        p.rotX = (2 * std::numbers::pi_v<float>) * nextRandom();
        p.rotY = (2 * std::numbers::pi_v<float>) * nextRandom();
        p.rotZ = (2 * std::numbers::pi_v<float>) * nextRandom();
        // Leaves (kind 1) turn about x at up to 2 either way, the others at up to 4. About y the
        // chunks (kind 3) are the quick ones, at up to 3.5 against 1.5.
        p.spinX = (nextRandom() - 0.5f) * (kind == 1 ? 4.0f : 8.0f);
        p.spinY = (nextRandom() - 0.5f) * (kind == 3 ? 7.0f : 3.0f);
        p.spinZ = (nextRandom() - 0.5f) * 5.0f;
        p.phase = (2 * std::numbers::pi_v<float>) * nextRandom();
        p.x = x + std::cos(a) * d;
        p.y = y;
        p.z = z + std::sin(a) * d;
        p.vx = std::cos(a) * hs;
        p.vy = vs;
        p.vz = std::sin(a) * hs;
        setColour(p.r, p.g, p.b, colour);
        p.size = size;
        p.length = length;
        p.kind = kind;
        particles.push_back(p);
    };
    if (plant) {
        static constexpr uint32_t kLeaves[] = {0x2f6b28, 0x3d8a32, 0x1d4a16, 0x6e9a3c, 0x24541c};
        static constexpr uint32_t kTwigs[] = {0x5c3b22, 0x6e4a2e, 0x3e2918, 0x8a5a34};
        for (int i = 0, n = light ? 5 : 14; i < n; ++i) {
            // At spread 1 the raw size is 0.16 to 0.30 and the lower bound lifts small leaves to
            // 0.22. At spread 3 it is 0.48 to 0.90 and the upper bound cuts it at 0.72.
            const float S = std::clamp((0.16f + 0.14f * nextRandom()) * spread, 0.22f, 0.72f);
            const float vs = 0.4f + 1.3f * nextRandom();
            const float hs = 0.6f + 1.4f * nextRandom();
            const float y = (0.62f + 0.34f * nextRandom()) * dustHeight;
            fragment(1, y, S, S, kLeaves[i % 5], hs, vs);
        }
        for (int i = 0, n = light ? 1 : 5; i < n; ++i) {
            const float L = std::clamp((0.28f + 0.34f * nextRandom()) * spread, 0.4f, 1.25f);
            const float vs = 1.2f + 1.8f * nextRandom();
            const float hs = 1.1f + 1.8f * nextRandom();
            const float y = (0.4f + 0.4f * nextRandom()) * dustHeight;
            // A twig is about a sixth as thick as it is long: 0.08 for a length of 0.5.
            fragment(2, y, 0.16f * L, L, kTwigs[i % 4], hs, vs);
        }
        // From here on the object is no plant.
        return;
    }
    static constexpr uint32_t kCross[] = {0x8e877c, 0x6f6a62, 0xa39c90, 0x5c574f};
    static constexpr uint32_t kPlaster[] = {0xddd6c8, 0xc8c0b2, 0xb0a898, 0xe8e2d6, 0x9a9286};
    for (int i = 0, n = light ? 2 : 7; i < n; ++i) {
        const float S = std::clamp((0.16f + 0.18f * nextRandom()) * spread, 0.24f, 0.9f);
        const float vs = 1.8f + 2.6f * nextRandom();
        const float hs = 1.4f + 2.2f * nextRandom();
        const float y = (0.35f + 0.45f * nextRandom()) * h;
        // Class 2 has its own colours; each other class that gets here takes the plaster ones.
        fragment(3, y, S, S, objectClass == 2 ? kCross[i % 4] : kPlaster[i % 5], hs, vs);
    }
}

// Looks for the nearest object of the class around the hit. If there is one, its own place, scale
// and height shape the debris; if not, the caller's values do. Classes other than 1 to 3 give
// nothing.
void ArenaScreen::emitObjectChips(float x, float z, float scale, float height, int objectClass, double amount) {
    if (objectClass < 1 || objectClass > 3) return;
    int best = -1;
    // The search needs a strictly smaller distance for its first find, so an object exactly 1.25
    // away is not taken.
    float bestDist = 1.25f;
    // The entries found below index both the grid's kinds and decor, so the grid is brought up to
    // date first.
    refreshDecorGrid();
    // Only the cells within the distance are looked at; of equally near objects the first listed wins.
    decorGrid.cells().forEachNear(x, z, bestDist, 0.0f, [&](uint32_t i) {
        const ArenaDecor& d = decor[i];
        if (d.isImage || d.isHole) return false;
        if (decorGrid.kinds()[decorGrid.kindOf(i)].propClass != objectClass) return false;
        const float dist = std::hypot(d.posX - x, d.posZ - z);
        if (dist < bestDist || (dist == bestDist && best >= 0 && int(i) < best)) {
            bestDist = dist;
            best = int(i);
        }
        return bestDist == 0.0f; // none nearer, and an equal one listed earlier lies in this cell before it
    });
    if (best < 0) {
        emitDebris(x, z, std::max(scale, 0.6f), std::max(height, 0.8f), objectClass, amount >= 0.5);
        return;
    }
    // The timers run parallel to decor by index; new ones start at 0.
    if (decorHitTimer.size() < decor.size()) decorHitTimer.resize(decor.size(), 0.0f);
    const ArenaDecor& d = decor[size_t(best)];
    // The old value is read before it is overwritten, as it decides the last argument below. A hit
    // with amount 0.5 on a rested object gives full debris; another while the timer still stands
    // at 0.5 gives the light version.
    const float prev = decorHitTimer[size_t(best)];
    // A weaker hit does not shorten a running timer, and none sets it above 0.5.
    if (amount > prev) decorHitTimer[size_t(best)] = std::min(float(amount), 0.5f);
    const float s = std::max(d.scale, 0.6f);
    // An estimate for when the model is not ready: scale 1 gives 2.1. A loaded model replaces it
    // with its real height times the scale, unless that is 0.4 or less.
    float h = std::max(s * 2.1f, 1.2f);
    const std::shared_ptr<gfx::Model> model = decorKindModel(decorGrid.kindOf(size_t(best)));
    if (model && model->ready()) {
        const float mh = (model->boundsMax().y - model->boundsMin().y) * s;
        if (mh > 0.4f) h = mh;
    }
    emitDebris(d.posX, d.posZ, s, std::max(h, 0.8f), objectClass, prev >= 0.5f);
}

void ArenaScreen::emitDust(float x, float z) {
    const double t = ImGui::GetTime();
    // A negative time means no dust has been raised yet. Calls within 0.1 s of the last one are
    // dropped.
    if (lastDustTime >= 0 && t - lastDustTime < 0.1) return;
    // Noted before the cap is checked, so a call refused for lack of room also starts the 0.1 s
    // wait.
    lastDustTime = t;
    if (!roomFor(smokePuffs, kMaxSmokePuffs, effectCapLogged[1], "Rauch")) return;
    // A generator of its own, freshly seeded: dust leaves the shared sequence untouched and looks
    // different each time, even under the same effect seed.
    std::mt19937 tw{std::random_device{}()};
    static constexpr uint32_t kPalette[] = {0x4a463e, 0x5c564c, 0x3e3a34};
    for (int i = 0; i < 2; ++i) {
        SmokePuff s;
        const float a = (2 * std::numbers::pi_v<float>) * twisterDraw(tw);
        // The puffs lie in a ring 1.15 to 2 units from the point, not on it.
        const float d = 1.15f + 0.85f * twisterDraw(tw);
        s.y = 0.52f + 0.2f * twisterDraw(tw);
        s.vz = (twisterDraw(tw) - 0.5f) * 0.35f;
        s.vy = 0.22f + 0.16f * twisterDraw(tw);
        s.vx = (twisterDraw(tw) - 0.5f) * 0.35f;
        s.lifetime = 1.15f + 0.65f * twisterDraw(tw);
        s.width = 2.9f + 1.1f * twisterDraw(tw);
        s.height = 2.3f + 0.9f * twisterDraw(tw);
        s.phase = (2 * std::numbers::pi_v<float>) * twisterDraw(tw);
        s.alpha = 0.24f + 0.12f * twisterDraw(tw);
        s.x = x + std::cos(a) * d;
        s.z = z + std::sin(a) * d;
        setColour(s.r, s.g, s.b, kPalette[i % 3]);
        smokePuffs.push_back(s);
    }
}

// Raises a column of 14 puffs, 1.35 wide and from 0.2 to 7.8 high. Like emitDust it draws from its
// own generator, but it has no waiting time between calls.
void ArenaScreen::emitTransformSmoke(float x, float z) {
    if (!roomFor(smokePuffs, kMaxSmokePuffs, effectCapLogged[1], "Rauch")) return;
    std::mt19937 tw{std::random_device{}()};
    static constexpr uint32_t kPalette[] = {0x3a3834, 0x4a4640, 0x5a534c, 0x6a6258};
    for (int i = 0; i < 14; ++i) {
        SmokePuff s;
        s.z = z + (twisterDraw(tw) - 0.5f) * 1.35f;
        s.y = 0.2f + 7.6f * twisterDraw(tw);
        s.x = x + (twisterDraw(tw) - 0.5f) * 1.35f;
        s.vz = (twisterDraw(tw) - 0.5f) * 0.55f;
        s.vy = 0.35f + 0.55f * twisterDraw(tw);
        s.vx = (twisterDraw(tw) - 0.5f) * 0.55f;
        s.lifetime = 0.9f + 0.55f * twisterDraw(tw);
        s.width = 2.4f + 1.4f * twisterDraw(tw);
        s.height = 2.8f + 1.6f * twisterDraw(tw);
        s.phase = (2 * std::numbers::pi_v<float>) * twisterDraw(tw);
        s.alpha = 0.42f + 0.2f * twisterDraw(tw);
        setColour(s.r, s.g, s.b, kPalette[i % 4]);
        smokePuffs.push_back(s);
    }
}

void ArenaScreen::noteHealEffect(float x, float z) {
    // At most seven marks exist; the first in the list gives way.
    if (healMarks.size() >= 7) healMarks.erase(healMarks.begin());
    healMarks.push_back({x, z, 0.0f, 1.65f});
}

void ArenaScreen::spawnFlameZone(float x, float z, int64_t ownerId) {
    // Zones stack without a rule of their own; a flood of them is cut here.
    const int64_t ownId = app->session.userId;
    const bool own = ownerId == ownId;
    // The lambda's z is a zone and hides the coordinate of that name. Zones are counted per side:
    // up to 64 of the own player and up to 64 of all others together.
    const auto sameSide = std::count_if(flameZones.begin(), flameZones.end(),
                                        [&](const FlameZone& z) { return (z.ownerId == ownId) == own; });
    if (!roomFor(static_cast<size_t>(sameSide), kMaxFlameZones, effectCapLogged[2], "Flammenfelder")) return;
    const double t = now();
    // drawEffects divides the time left by the same 20 s to fade the zone, so both numbers have to
    // change together.
    flameZones.push_back({x, z, t, t + 20.0, ownerId});
}

// Throws a fan of one to four spears around the given direction. The records carry start,
// direction and range; drawEffects places each spear from them and the distance travelled.
void ArenaScreen::spawnSpears(float x, float z, float dirX, float dirZ, float range, int count, int cornuKind, bool plainSpear,
                              bool local, const std::string& volleyId, const std::string& modelPath) {
    const int n = std::clamp(count, 1, 4);
    const float len = std::hypot(dirX, dirZ);
    // A direction of almost no length is left as it is, which avoids dividing by zero.
    if (len > 0.0001f) {
        dirX /= len;
        dirZ /= len;
    }
    // The spears start 1.2 ahead of the thrower, so that stretch comes off the range: 10 becomes
    // 8.8. Short throws still fly 6.
    const float R = std::max(range - 1.2f, 6.0f);
    const std::string spearModel = keptWhenConfined(stripToAssetsPath(modelPath), "Speermodell", webAssetPath);
    auto sameSide = std::count_if(projectiles.begin(), projectiles.end(), [local](const Projectile& p) { return p.local == local; });
    // The count goes up with each spear instead of being taken again. With 63 on this side, a
    // throw of three launches one and drops the rest.
    for (int i = 0; i < n; ++i, ++sameSide) {
        if (!roomFor(static_cast<size_t>(sameSide), kMaxSpears, effectCapLogged[3], "Speere")) return;
        // The fan is centred on the aim with 0.26 radians between neighbours: three spears get
        // -0.26, 0 and 0.26, four get -0.39, -0.13, 0.13 and 0.39.
        const float theta = n == 1 ? 0.0f : (float(i) - float(n - 1) * 0.5f) * 0.26f;
        // A turn about the vertical axis, which keeps the length. Direction (0, 1) turned by 0.26
        // becomes about (0.26, 0.97).
        const float dx = dirX * std::cos(theta) + dirZ * std::sin(theta);
        const float dz = dirZ * std::cos(theta) - dirX * std::sin(theta);
        Projectile p;
        p.arcing = false;
        p.startX = x + dx * 1.2f;
        p.startZ = z + dz * 1.2f;
        p.dirX = dx;
        p.dirZ = dz;
        p.range = R;
        p.cornuKind = cornuKind;
        // A cornu kind wins over the plain spear, so drawEffects meets only one of the two in a
        // record made here.
        p.plainSpear = plainSpear && cornuKind == 0;
        p.local = local;
        // Only own throws of three or more form a volley; their spears count from 1. Otherwise 0
        // and an empty id mean no volley.
        p.volleyIndex = local && n >= 3 ? i + 1 : 0;
        p.volleyId = local && n >= 3 ? volleyId : std::string();
        p.modelPath = spearModel;
        projectiles.push_back(std::move(p));
    }
}
