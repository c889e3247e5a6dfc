// The first passes of the arena frame: the floor, the level's decor (holes, images, models that
// sway in storms and tall grass that bends away from walkers), crates, coins and skill pickups.
#include "arena/session/arena_screen.h"

#include "app/ascii_text.h"

#include "app/assets.h"
#include "app/log.h"
#include "app/app_context.h"
#include "arena/play/skill_rules.h"
#include "arena/world/effect_rules.h"
#include "arena/world/model_names.h"
#include "arena/world/weapon_models.h"
#include "arena/world/render/render_math.h"
#include "gfx/draw_budget.h"
#include "gfx/scene.h"
#include "media/sfx.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace {

// Movers are sorted into squares of the floor this wide, so a patch of grass looks only at those
// that stand near it.
constexpr float kGrassCell = 2.0f;
// A patch farther across than this many squares looks at every mover.
constexpr int64_t kGrassCellsAcross = 4;
// Mover tests one frame makes for its grass: far above a crowded arena's, and what the few that
// tread one patch at once need.
constexpr size_t kGrassTestsPerFrame = size_t(1) << 16;

// Floor keeps negative positions apart: -0.5 falls in square -1, where a plain cast would give 0.
// The clamp keeps the integer conversion in range; NaN must be filtered out beforehand.
int64_t grassCell(float v) { return int64_t(std::floor(std::clamp(v, -1e9f, 1e9f) / kGrassCell)); }
// The x square fills the upper 32 bits and z the lower. The mask stops a negative z from spilling
// its sign into x, and the clamp in grassCell keeps both within 32 bits, so keys are unique.
int64_t grassCellKey(int64_t x, int64_t z) { return (x << 32) ^ (z & 0xFFFFFFFF); }

// Only the start of the path counts, so "http" further along still leaves it a local file.
bool isWebAddress(const std::string& path) { return path.rfind("http", 0) == 0 || path.rfind("//", 0) == 0; }

// The players that bend tall grass this frame, sorted into squares of the floor.
struct GrassMovers {
    struct Mover {
        float x, z, vx, vz;
    };
    std::vector<Mover> movers;
    std::vector<std::pair<int64_t, uint32_t>> cells; // square, mover; sorted
    // Scratch list reused from patch to patch to spare allocations; grassPushes clears it before
    // filling it.
    std::vector<uint32_t> near;
    // Shared by the patches of one frame and counted down in grassPushes.
    size_t testsLeft = 0;
};

// Collects the movers for one frame. It reads the player's previous position, so it must run
// before drawDecor overwrites that at its end.
GrassMovers grassMovers(const ArenaScreen& screen, float dt) {
    GrassMovers out;
    // A frame time of zero would otherwise divide the player's movement by nothing.
    const float dd = std::max(dt, 0.001f);
    auto add = [&](float x, float z, float vx, float vz) {
        // Too slow to bend grass, or nowhere a number places it.
        if (std::hypot(vx, vz) < 0.8f || !std::isfinite(x + z + vx + vz)) return;
        out.movers.push_back({x, z, vx, vz});
    };
    // Before the first frame there is no earlier position, and a difference from it would look
    // like a huge speed.
    if (screen.prevPlayerValid)
        add(screen.playerX, screen.playerZ, (screen.playerX - screen.prevPlayerX) / dd, (screen.playerZ - screen.prevPlayerZ) / dd);
    // Other players get a fixed speed of 6 along their facing instead of a measured one: ry = 0
    // gives (0, 6).
    for (const auto& [id, p] : screen.world.players)
        if (p.hasPosition && p.moving) add(p.drawX, p.drawZ, 6.0f * std::sin(p.ry), 6.0f * std::cos(p.ry));
    out.cells.reserve(out.movers.size());
    for (uint32_t n = 0; n < out.movers.size(); ++n)
        out.cells.push_back({grassCellKey(grassCell(out.movers[n].x), grassCell(out.movers[n].z)), n});
    // Sorting by square, then by mover, lets grassPushes find a square by binary search and read
    // its movers in one run.
    std::sort(out.cells.begin(), out.cells.end());
    out.testsLeft = kGrassTestsPerFrame;
    return out;
}

// The strongest push of the movers near a patch of grass at (gx, gz) of radius r.
void grassPushes(GrassMovers& m, float gx, float gz, float r, float& strength, float& pushX, float& pushZ) {
    // On an early return the outputs keep the caller's values. NaN must stop here because
    // grassCell cannot turn it into a square.
    if (m.movers.empty() || !std::isfinite(gx + gz + r)) return;
    auto test = [&](uint32_t n) {
        // Once the frame's tests are spent, later patches simply receive no push and ease upright.
        if (m.testsLeft == 0) return;
        --m.testsLeft;
        const GrassMovers::Mover& v = m.movers[n];
        grassPushFrom(v.x, v.z, v.vx, v.vz, gx, gz, r, strength, pushX, pushZ);
    };
    // Squares touched by the patch's extent: gx = 1.5 and r = 0.7 span 0.8 to 2.2, which is
    // squares 0 to 1.
    const int64_t x0 = grassCell(gx - r), x1 = grassCell(gx + r), z0 = grassCell(gz - r), z1 = grassCell(gz + r);
    // A difference of 4 means five squares across, so the search below never visits more than 16
    // squares.
    if (x1 - x0 >= kGrassCellsAcross || z1 - z0 >= kGrassCellsAcross) {
        for (uint32_t n = 0; n < m.movers.size(); ++n) test(n);
        return;
    }
    // The movers of the squares the patch reaches, in the order the rule takes them (the first of
    // equally strong pushes wins).
    m.near.clear();
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t z = z0; z <= z1; ++z) {
            const int64_t key = grassCellKey(x, z);
            // Mover 0 is the smallest possible second member, so the search lands on the square's
            // first entry.
            auto it = std::lower_bound(m.cells.begin(), m.cells.end(), std::pair<int64_t, uint32_t>(key, 0));
            for (; it != m.cells.end() && it->first == key; ++it) m.near.push_back(it->second);
        }
    std::sort(m.near.begin(), m.near.end());
    for (const uint32_t n : m.near) test(n);
}

} // namespace

void ArenaScreen::drawFloor() {
    const glm::mat4 F = wr::Rx(-wr::kPi / 2) * wr::S(150, 150, 1);
    // With no local texture to show, a plain coloured quad takes the floor's place.
    if (floorTexture.empty() || isWebAddress(floorTexture)) {
        scene.addQuad("", F, glm::vec2(1, 1), glm::vec4(gfx::hexToLinear(0x3D5C28, 1.0f), 1.0f), false, false, false);
        return;
    }
    // Ground textures made for tiling repeat ten times over the arena.
    static const std::regex kTiled("arena_floor_aog|texture-pack-2-ground/textures/|lavagestein", std::regex::icase);
    const float s = std::regex_search(floorTexture, kTiled) ? 10.0f : 1.0f;
    const float b = overlayFloorBrightness;
    scene.addQuad(assetPath(floorTexture), F, glm::vec2(s, s), glm::vec4(b, b, b, 1), false, false, true);
}

// Draws nothing itself: it places each visible piece, offers it to worldBudget and stores it in
// decorPending. drawChosenDecor later draws the entries the budget picked.
void ArenaScreen::drawDecor(float dt) {
    const Config& c = app->config;
    const float visibility = float(std::clamp(c.object_visibility, 30, 100)) / 100.0f;
    const double t = now();
    const bool storm = isStormWeather(weatherEffect);
    const glm::mat4 projView = wr::toMat(projMatrix) * wr::toMat(viewMatrix);
    const float p00 = std::fabs(projMatrix[0]), p11 = std::fabs(projMatrix[5]);
    const bool verylow = c.graphics == "verylow";
    // The decor is drawn after the crowd was placed beside it: what it names outlives this pass.
    static std::string holeFile;
    holeFile = assetPath(holeOpen ? "assets/textures/lochoffen.svg" : "assets/textures/lochzu.svg");

    decorPending.clear();
    // Ranked by what the player sees: in view or not, and how near its bounds come to him. The
    // frame's budget was started by the frame; the decor are its first candidates.
    auto pend = [&](size_t entry, const PendingDecor& p, const glm::vec3& lo, const glm::vec3& hi, double triangles) {
        // One budget candidate and one pending entry are added together. decorChosen holds
        // positions in decorPending, so splitting the pair or changing its order would draw the
        // wrong pieces.
        const glm::mat4 toClip = projView * p.matrix;
        worldBudget.add(gfx::viewShare(toClip, lo, hi), triangles, gfx::floorDistance2(p.matrix, lo, hi, playerX, playerZ),
                        !gfx::boxOutsideView(toClip, lo, hi), wr::worldKey(wr::WorldKind::Decor, int64_t(entry)));
        decorPending.push_back(p);
    };
    GrassMovers movers = grassMovers(*this, dt);
    const glm::vec3 quadLo(-0.5f, -0.5f, 0.0f), quadHi(0.5f, 0.5f, 0.0f);

    for (const uint32_t drawn : decorDrawOrder(projView)) {
        const size_t i = drawn;
        const ArenaDecor& d = decor[i];
        const DecorKind& kind = decorGrid.kinds()[decorGrid.kindOf(i)];
        DecorKindState& known = decorKindStates[decorGrid.kindOf(i)];
        if (d.isImage) {
            // A scale of zero or less counts as 1, and smaller pictures are brought up to 0.5.
            const float s = std::max(d.scale > 0 ? d.scale : 1.0f, 0.5f);
            if (d.isHole) {
                // Holes lie at 0.06, above flat pictures at 0.02, so the two do not share a plane
                // and flicker.
                pend(i, {&holeFile, nullptr, wr::T(d.posX, 0.06f, d.posZ) * wr::Rx(-wr::kPi / 2) * wr::S(s, s, 1)}, quadLo,
                     quadHi, 2);
                continue;
            }
            if (kind.webAddress) continue;
            if (c.hide_upper_wall && (kind.wallPiece || kind.gatePiece)) continue;
            // The path is resolved once per kind. The pending entry keeps a pointer to this
            // string, so decorKindStates must not move or change it before drawChosenDecor has
            // run.
            if (known.file.empty()) known.file = assetPath(kind.assetName);
            const std::string& file = known.file;
            const CachedTexture* tex = getTexture(file);
            // Until the texture's size is known the picture is treated as square.
            const float aspect = tex && tex->width > 0 && tex->height > 0 ? float(tex->height) / float(tex->width) : 1.0f;
            const float w = s * d.stretch;
            glm::mat4 m;
            if (d.upright) {
                const float h = s * std::clamp(aspect, 0.35f, 2.8f);
                // A posY of zero or more is the height of the picture's centre, up to 40. A
                // negative one stands the picture on the floor by raising it half its height, at
                // least 0.5.
                const float y = d.posY >= 0 ? std::clamp(d.posY, 0.0f, 40.0f) : std::max(h * 0.5f, 0.5f);
                m = wr::T(d.posX, y, d.posZ) * wr::Ry(d.rotation) * wr::S(w, h, 1);
            } else {
                m = wr::T(d.posX, 0.02f, d.posZ) * wr::Rx(-wr::kPi / 2) * wr::Ry(d.rotation) * wr::S(w, s, 1);
            }
            pend(i, {&file, nullptr, m, visibility}, quadLo, quadHi, 2);
            continue;
        }

        if (kind.webAddress) continue;
        if (c.hide_upper_wall && (kind.wallPiece || kind.gatePiece)) continue;
        // A reference, because the pending entry stores the address of this pointer; a local copy
        // would be gone by the time it is drawn.
        const std::shared_ptr<gfx::Model>& model = decorKindModel(decorGrid.kindOf(i));
        if (!model || !model->ready()) continue;
        // Zero means unset. A negative scale is kept, which is why sizes below use its absolute
        // value.
        const float s = d.scale == 0 ? 1.0f : d.scale;
        const glm::vec3 bmin = model->boundsMin(), bmax = model->boundsMax();
        if (c.performance_mode) {
            const glm::vec3 e = (bmax - bmin) * std::fabs(s);
            // R takes the longest whole side of the box, not half of it, so this coarse test
            // leaves room around pieces at the edge of the view.
            const float R = std::max(std::fabs(d.stretch), 1.0f) * std::max({e.x, e.y, e.z});
            const glm::vec4 cc = projView * glm::vec4(d.posX, e.y * 0.5f, d.posZ, 1);
            if (std::fabs(cc.x) > p00 * R + 1 || std::fabs(cc.y) > p11 * R + 1) continue;
        }
        // Without a known height the lowest point is set on the floor: a box bottom of -0.4 at
        // scale 2 lifts the model by 0.8.
        const float baseHeight = kind.knownHeight ? kind.fixedHeight : -(s * bmin.y);

        // Derived from the position, so neighbouring plants move out of step while each keeps its
        // own phase from frame to frame.
        const float phase = std::fmod(std::fabs(d.posZ * 7.3f + d.posX * 12.7f), wr::kTau);
        float sx = 0, sz = 0;
        if (storm && kind.swayingPlant) {
            const bool low = kind.lowPlant;
            float a = low ? 0.16f : 0.08f, f = low ? 2.8f : 1.7f;
            if (weatherEffect == "sandstorm") a *= 1.35f, f *= 1.25f;
            else if (weatherEffect == "thunder") a *= 1.25f, f *= 1.15f;
            else if (weatherEffect == "autumn_storm") a *= 1.15f, f *= 1.1f;
            else if (weatherEffect == "snowstorm") a *= 1.1f, f *= 0.95f;
            // The added 0.2 biases the sway downwind: the wave runs from -0.6 to 1 times a. A low
            // plant in a sandstorm has a = 0.216 and so leans between about -0.13 and 0.22.
            const float wave = (float(std::sin(t * f + phase)) * 0.8f + 0.2f) * a;
            sz = -float(windDir) * wave;
            sx = float(windDir) * 0.35f * wave;
        }

        // The timer list may be shorter than the decor list; pieces beyond its end count as not
        // hit.
        const float g = i < decorHitTimer.size() ? std::clamp(decorHitTimer[i], 0.0f, 0.5f) : 0.0f;
        int fx = 0;
        if (g > 0.02f) {
            const int cls = kind.assetPropClass;
            fx = cls == 1 ? 11 : cls == 0 ? 0 : 12;
        }

        glm::mat4 B(1.0f);
        if (kind.tallGrass) {
            // The bend is remembered per decor entry between frames, and new entries start
            // upright.
            if (grassBend.size() < decor.size()) grassBend.resize(decor.size(), {0.0f, 0.0f});
            // The reach is 0.55 of the wider side of the footprint, at least 0.7: a patch 2 wide
            // reacts within 1.1.
            const float r = std::max(std::max(std::fabs(s * d.stretch) * (bmax.x - bmin.x), std::fabs(s) * (bmax.z - bmin.z)) * 0.55f,
                                     0.7f);
            const float dd = std::max(dt, 0.001f);
            float strength = 0, pushX = 0, pushZ = 0;
            grassPushes(movers, d.posX, d.posZ, r, strength, pushX, pushZ);
            // Grass gives way quickly under a walker and rises again more slowly.
            const float k = strength > 0.05f ? 14.0f : 6.0f;
            auto& bend = grassBend[i];
            // The exponential makes easing independent of the frame rate. At 0.016 seconds and k =
            // 14 the bend closes about 20 percent of the gap.
            const float ease = 1.0f - std::exp(-dd * k);
            bend.first += (pushX - bend.first) * ease;
            bend.second += (pushZ - bend.second) * ease;
            const float wobble = float(std::sin(t * 36 + phase)) * strength * 0.18f;
            const float len = std::hypot(bend.first, bend.second);
            // A unit vector across the bend, so the wobble shakes the grass sideways. Below a
            // length of 0.02 it is zero, which also avoids dividing by nothing.
            const float nx = len > 0.02f ? -bend.second / len : 0.0f, nz = len > 0.02f ? bend.first / len : 0.0f;
            // Writing to the up column shears the model: x and z shift in proportion to height, so
            // the roots stay put while the tips lean.
            B[1][0] = std::clamp(bend.first + nx * wobble, -0.75f, 0.75f);
            B[1][2] = std::clamp(bend.second + nz * wobble, -0.75f, 0.75f);
            if (strength > 0.25f && t >= nextRustleAt) {
                // The time is shared by the whole arena and set before the file is requested, so
                // patches together try at most one rustle per 0.28 seconds, even if the sound is
                // not available yet.
                nextRustleAt = t + 0.28;
                std::string local;
                if (assets::request(assets::normalizePath(app->config, "assets/audio/gras_rascheln.wav"), local) == 0)
                    sfx::play(local, 1.0f);
            }
        }

        // From the right: scale, turn, sway, bend, move. Sway and bend come after the piece's own
        // turn, so wind and walkers push along the world's axes whatever way it faces.
        const glm::mat4 M = wr::T(d.posX, baseHeight, d.posZ) * B * wr::Rx(sx) * wr::Rz(sz) * wr::Ry(d.rotation) *
                            wr::S(s * d.stretch, s, s);
        const float alpha = visibility * (kind.wallPiece && verylow ? 0.42f : 1.0f);
        // The lower limit keeps a model without animation from taking a remainder by zero.
        const float clip = float(std::fmod(t, std::max(double(model->duration()), 0.001)));
        pend(i, {nullptr, &model, M, alpha, g, clip, fx}, bmin, bmax, double(model->triangles()));
    }
    // Stored last, because grassMovers above needs the position of the previous frame.
    prevPlayerX = playerX;
    prevPlayerZ = playerZ;
    prevPlayerValid = true;
}

// Runs after the budget has filled decorChosen, and follows the pointers stored by drawDecor, so
// the strings and models they name must still be in place.
void ArenaScreen::drawChosenDecor() {
    // A frame draws what its budget holds, nearest the player first when not all fit.
    if (decorChosen.size() < decorPending.size() && !decorBudgetLogged) {
        decorBudgetLogged = true;
        logWarn("Dekor: " + std::to_string(decorPending.size()) + " Objekte im Blick, gezeichnet werden die nächsten, "
                "soweit Fläche und Dreiecke eines Bildes reichen");
    }
    for (const uint32_t n : decorChosen) {
        const PendingDecor& p = decorPending[n];
        // An entry holds either a picture file or a model; a null file means the model pointer is
        // set.
        if (p.file) {
            scene.addQuad(*p.file, p.matrix, glm::vec2(1, 1), glm::vec4(1, 1, 1, p.alpha), true, true, false);
            continue;
        }
        const gfx::AnimLayer layer{p.model->get(), p.time, 1.0f, false};
        scene.addModel(*p.model, p.matrix, {layer}, glm::vec4(1, 1, 1, p.alpha), glm::vec3(0), p.fx, p.glow);
    }
}

namespace {

// The most decor entries one frame draws: far above what an arena's editor lets a player place.
constexpr size_t kDecorDrawMax = 16384;
// Beyond a cell's entries, what may still reach into view: shadows and heights (world units).
constexpr float kDecorViewMargin = 4.0f;

} // namespace

// Small arenas get the whole list without a view test. Larger ones gather entries cell by cell,
// nearest first, up to the limit. The result is a reference to shared storage, to be used before
// the next call.
const std::vector<uint32_t>& ArenaScreen::decorDrawOrder(const glm::mat4& projView) {
    // Must come first: the count, the cells and the lists below are read from the grid.
    refreshDecorGrid();
    if (decorGrid.distinctCount() <= kDecorDrawMax) return decorGrid.distinct();
    if (!decorDrawCapLogged) {
        decorDrawCapLogged = true;
        logWarn("Dekor: " + std::to_string(decorGrid.distinctCount()) + " Objekte, je Bild werden die " +
                std::to_string(kDecorDrawMax) + " nächsten im Blick gezeichnet");
    }
    struct Cell {
        int cell;
        float distance;
    };
    std::vector<Cell> cells;
    const float unit = decorUnitReach;
    decorGrid.cells().forEachCell([&](int cell, float minX, float maxX, float minZ, float maxZ, float reach) {
        const float r = reach * unit + kDecorViewMargin;
        // The box grows by the farthest reach of a cell's entries. The extra 40 upwards covers
        // upright pictures, whose centres drawDecor allows up to that height.
        if (gfx::boxOutsideView(projView, glm::vec3(minX - r, -r, minZ - r), glm::vec3(maxX + r, 2 * r + 40.0f, maxZ + r))) return;
        // Distance to the nearest edge, zero inside: for a cell from 4 to 6, a player at 1 gives 3
        // and one at 5 gives 0. The square is enough for sorting.
        const float dx = std::max({minX - playerX, 0.0f, playerX - maxX}), dz = std::max({minZ - playerZ, 0.0f, playerZ - maxZ});
        cells.push_back({cell, dx * dx + dz * dz});
    });
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.distance < b.distance; });
    decorDrawBuffer.clear();
    for (const Cell& c : cells) {
        // The limit is checked per entry, so the last cell may be taken only in part.
        for (const uint32_t* p = decorGrid.cells().cellBegin(c.cell); p != decorGrid.cells().cellEnd(c.cell) && decorDrawBuffer.size() < kDecorDrawMax; ++p)
            decorDrawBuffer.push_back(*p);
        if (decorDrawBuffer.size() >= kDecorDrawMax) break;
    }
    // Drawn in list order, as a smaller arena is: pictures laid on the floor overlap by it.
    std::sort(decorDrawBuffer.begin(), decorDrawBuffer.end());
    return decorDrawBuffer;
}

// Draws crates, then coins, then skills. From the coins on, the order must match the one in which
// pickups were offered to the budget.
void ArenaScreen::drawPickups(float dt) {
    for (const auto& [id, crate] : world.crates) {
        // A crate counts as broken only when it has a maximum; with maxHp at 0 its hp is ignored.
        if ((crate.maxHp > 0 && crate.hp <= 0) || !crowdDrawn(crowdCrates, id)) continue;
        // What the crate draws is what it costs the next frames.
        const double before = scene.trianglesAdded();
        struct Charge {
            ArenaScreen& screen;
            uint64_t key;
            double before;
            // Recording in the destructor covers each way out of the loop body, including the
            // early continues, so a crate whose model is not ready is noted as costing nothing.
            ~Charge() { screen.actorTriangles[key] = screen.scene.trianglesAdded() - before; }
        } charge{*this, wr::worldKey(wr::WorldKind::Crate, id), before};
        const CrateModel c = crateModelFor(id);
        auto model = gfx::Model::get(assetPath(c.path));
        if (model->failed()) {
            // The other variant of the same kind stands in for a file that will never load.
            const char* other = c.pumpkin ? (c.variant2 ? "assets/models/kuerbis.glb" : "assets/models/kuerbis2.glb")
                                          : (c.variant2 ? "assets/models/kiste.glb" : "assets/models/kiste2.glb");
            model = gfx::Model::get(assetPath(other));
        }
        if (!model->ready()) continue;
        const glm::mat4 M = wr::T(crate.x, c.height, crate.z) * wr::Ry(c.yawDeg * wr::kPi / 180.0f) * wr::S(c.scale);
        scene.addModel(model, M, {}, glm::vec4(1), glm::vec3(0), 0, 0);
        if (!c.pumpkin) continue;
        const glm::vec3 eye = gfx::hexToLinear(0xFF2410, 1);
        // Eye positions are in the model's own units and pass through M, so they follow the
        // crate's turn and scale. The sign of ex mirrors them.
        const float ex = c.variant2 ? 0.42f : 0.012f, ey = c.variant2 ? 0.4f : 0.033f, ez = c.variant2 ? 0.7f : 0.024f;
        const float strength = c.variant2 ? 1.15f : 1.05f, size = c.variant2 ? 0.34f : 0.3f;
        for (float side : {-ex, ex}) drawEyeAura(glm::vec3(M * glm::vec4(side, ey, ez, 1)), eye, strength, size);
    }

    // The pickups the frame's budget chose, counted in the order they were offered to it.
    size_t offered = 0;
    auto chosen = [&] {
        // The count must advance exactly once per pickup, drawn or not; a skipped or doubled call
        // would shift the choices of those after it. Pickups beyond the list are drawn.
        const size_t n = offered++;
        return n >= pickupsDrawn.size() || pickupsDrawn[n];
    };
    auto drawCoin = [&](float x, float z, float& spin, const std::string& type, bool raised, float height, bool shadow) {
        // The spin advances before the choice, so a coin left out for a few frames does not jump
        // when it returns.
        spin += dt * 3.0f;
        if (!chosen()) return;
        auto model = gfx::Model::get(assetPath(coinModelPath(type)));
        if (model->ready()) {
            // Puts the lowest point 0.1 above the floor after scaling by 0.95: a box bottom at
            // -0.5 gives y = 0.575.
            const float y = raised ? height : 0.1f - model->boundsMin().y * 0.95f;
            scene.addModel(model, wr::T(x, y, z) * wr::Ry(spin) * wr::S(0.95f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
        } else {
            // A coloured quad with the same spin stands in until the coin's model is ready.
            scene.addQuad("", wr::T(x, raised ? height : 0.5f, z) * wr::Ry(spin) * wr::Rx(-wr::kPi / 2), glm::vec2(1, 1),
                          glm::vec4(gfx::hexToLinear(coinColour(type), 1.0f), 1.0f), false, false, false);
        }
        if (shadow) scene.addBlobShadow(glm::vec3(x, 0, z), 0.55f, 0.38f);
    };
    for (auto& [id, coin] : world.coinDrops) drawCoin(coin.x, coin.z, coin.spin, coin.type, false, 0, true);
    // A coin already claimed takes no place in the count, so the offering side has to leave it out
    // as well.
    for (GoldBombCoin& coin : world.goldBombCoins)
        if (!coin.pickupSent) drawCoin(coin.x, coin.z, coin.spin, "gold", false, 0, true);
    for (GoldRainDrop& drop : world.goldRainDrops) drawCoin(drop.x, drop.z, drop.phase, "gold", true, drop.height, !drop.requested);

    for (auto& [id, spawn] : world.skillSpawns) {
        if (spawn.pickupSent) continue;
        std::string modelPath;
        float scale = 1.45f;
        bool drawn = false;
        // Asked once before the branches, so a skill uses one place whether it has a model or only
        // an icon.
        const bool shown = chosen();
        if (skillModelFor(spawn.name, modelPath, scale)) {
            spawn.spin += dt * 3.0f;
            auto model = gfx::Model::get(assetPath(modelPath));
            if (!shown) continue;
            if (model->ready()) {
                const glm::vec3 e = model->boundsMax() - model->boundsMin();
                // Brings the longest side to 1.1 times the scale: a side of 2 with scale 1.45
                // gives k of about 0.8. The 0.001 keeps an empty box from dividing by zero.
                const float k = 1.1f / std::max({e.x, e.y, e.z, 0.001f}) * scale;
                scene.addModel(model, wr::T(spawn.x, 0.08f - model->boundsMin().y * k, spawn.z) * wr::Ry(spawn.spin) * wr::S(k), {},
                               glm::vec4(1), glm::vec3(0), 0, 0);
                drawn = true;
            }
        } else {
            spawn.spin += dt * 1.2f;
            if (!shown) continue;
        }
        // The icon serves both skills without a model and those whose model is not ready yet.
        if (!drawn) {
            const float q = std::max(spawn.scale, 0.6f);
            scene.addQuad(assetPath(skillIconFor(spawn.name)),
                          wr::T(spawn.x, 0.55f, spawn.z) * wr::Ry(spawn.spin) * wr::Rx(-wr::kPi / 2) * wr::S(q, q, 1),
                          glm::vec2(1, 1), glm::vec4(1), true, true, false);
        }
        scene.addBlobShadow(glm::vec3(spawn.x, 0, spawn.z), 0.85f, 0.4f);
    }
}
