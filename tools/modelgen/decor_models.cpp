/*
 * Generates decoration models as flat-shaded triangle lists and packs them as GLB files. Each
 * model function fills one Shape per colour with lathe, box or single triangles and hands the
 * coloured shapes to build, which turns each into one primitive with its own material. The shape
 * helpers all end in tri, so the order of the corners decides both the visible side and the stored
 * normal. decorModels runs the functions and serialises each result under its file name; the
 * models share no state.
 */
#include "tools/modelgen/decor_models.h"

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace modelgen {

namespace {

using Json = nlohmann::json;

// Flat-shaded triangles of one material.
struct Shape {
    std::vector<float> pos, nrm;
    std::vector<uint32_t> idx;

    // The normal is the cross product of the edges a-b and a-c, so the corners must run
    // counter-clockwise as seen from outside. All three corners get that same normal, which gives
    // the flat shading.
    void tri(const float* a, const float* b, const float* c) {
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A ring of radius 0 in lathe collapses one triangle of each neighbouring quad to zero
        // area. Its normal stays 0 here instead of becoming NaN.
        for (float& c2 : n) c2 = l > 0 ? c2 / l : 0;
        for (const float* p : {a, b, c}) {
            pos.insert(pos.end(), p, p + 3);
            nrm.insert(nrm.end(), n, n + 3);
            // No vertex is shared, so the number of indices so far is also the number of the
            // vertex just added.
            idx.push_back(uint32_t(idx.size()));
        }
    }
    void quad(const float* a, const float* b, const float* c, const float* d) {
        tri(a, b, c);
        tri(a, c, d);
    }
    // A closed ring-stack: ring i has radius r[i] at height h[i]; caps close the ends.
    void lathe(const std::vector<float>& r, const std::vector<float>& h, int sides, float cx = 0, float cz = 0,
               float wobble = 0) {
        // The s % sides brings the last column back to exactly the first angle, so the seam closes
        // without a gap. Caps use the same points and follow the wobble too.
        auto at = [&](size_t ring, int s, float* out) {
            const float a = (2 * std::numbers::pi_v<float>) * float(s % sides) / float(sides);
            // Three bulges run round each ring, turned by 1.7 radians from ring to ring. With
            // wobble 0.18 a radius of 0.5 varies between 0.41 and 0.59.
            const float rr = r[ring] * (1 + wobble * std::sin(3 * a + float(ring) * 1.7f));
            out[0] = cx + rr * std::cos(a);
            out[1] = h[ring];
            out[2] = cz - rr * std::sin(a);
        };
        for (size_t i = 0; i + 1 < r.size(); ++i)
            for (int s = 0; s < sides; ++s) {
                float a[3], b[3], c[3], d[3];
                // This order looks outwards as long as the heights rise from ring to ring; falling
                // heights would turn the wall inside out.
                at(i, s, a), at(i, s + 1, b), at(i + 1, s + 1, c), at(i + 1, s, d);
                quad(a, b, c, d);
            }
        const float bottom[3] = {cx, h.front(), cz}, top[3] = {cx, h.back(), cz};
        for (int s = 0; s < sides; ++s) {
            float a[3], b[3];
            at(0, s, a), at(0, s + 1, b);
            // A ring of radius 0 is already a closed point and needs no cap. The bottom cap runs b
            // before a so that it looks down, the top cap the other way.
            if (r.front() > 0) tri(bottom, b, a);
            at(r.size() - 1, s, a), at(r.size() - 1, s + 1, b);
            if (r.back() > 0) tri(top, a, b);
        }
    }
    // A quad wound so that its face looks along sign × axis.
    void facing(const float* a, const float* b, const float* c, const float* d, int axis, float sign) {
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        // Reversing the order flips the normal, so callers may list the corners either way round,
        // provided they follow the outline of the quad.
        if (n[axis] * sign >= 0) quad(a, b, c, d);
        else quad(a, d, c, b);
    }
    void box(float cx, float cy, float cz, float hx, float hy, float hz) {
        float p[8][3];
        // The bits of i pick the side: bit 0 for x, bit 1 for y, bit 2 for z. Corner 3 is
        // therefore +x, +y, -z.
        for (int i = 0; i < 8; ++i) {
            p[i][0] = cx + (i & 1 ? hx : -hx);
            p[i][1] = cy + (i & 2 ? hy : -hy);
            p[i][2] = cz + (i & 4 ? hz : -hz);
        }
        facing(p[0], p[1], p[3], p[2], 2, -1);
        facing(p[4], p[6], p[7], p[5], 2, 1);
        facing(p[0], p[2], p[6], p[4], 0, -1);
        facing(p[1], p[5], p[7], p[3], 0, 1);
        facing(p[0], p[4], p[5], p[1], 1, -1);
        facing(p[2], p[3], p[7], p[6], 1, 1);
    }
};

int material(GlbBuilder& g, float r, float gg, float b) {
    return g.addMaterial(
        {{"pbrMetallicRoughness", {{"baseColorFactor", {r, gg, b, 1.0}}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.85}}}});
}

// One mesh of (material, shape) parts under one node.
GlbBuilder build(const char* name, const std::vector<std::pair<std::array<float, 3>, Shape>>& parts) {
    GlbBuilder g;
    Json prims = Json::array();
    for (const auto& [colour, s] : parts) {
        const int mat = material(g, colour[0], colour[1], colour[2]);
        prims.push_back({{"attributes", {{"POSITION", g.addFloats(s.pos, "VEC3", true)}, {"NORMAL", g.addFloats(s.nrm, "VEC3")}}},
                         {"indices", g.addIndices(s.idx)},
                         {"material", mat}});
    }
    // The node refers to mesh 0, which holds because this is the builder's one mesh.
    g.doc["meshes"] = Json::array({{{"primitives", prims}}});
    g.addNode({{"name", name}, {"mesh", 0}});
    return g;
}

} // namespace

GlbBuilder decorRock() {
    Shape s;
    s.lathe({0.0f, 0.5f, 0.55f, 0.4f, 0.0f}, {0.0f, 0.05f, 0.35f, 0.7f, 0.8f}, 9, 0, 0, 0.18f);
    return build("Fels", {{{0.45f, 0.43f, 0.4f}, s}});
}

GlbBuilder decorColumn() {
    Shape base, shaft;
    base.box(0, 0.06f, 0, 0.32f, 0.06f, 0.32f);
    // The slab spans 1.08 to 1.20 and so starts exactly where the shaft ends.
    base.box(0, 1.14f, 0, 0.3f, 0.06f, 0.3f);
    shaft.lathe({0.22f, 0.2f, 0.2f, 0.22f}, {0.12f, 0.2f, 1.0f, 1.08f}, 14);
    return build("Saeule", {{{0.85f, 0.82f, 0.74f}, base}, {{0.92f, 0.9f, 0.84f}, shaft}});
}

GlbBuilder decorBarrel() {
    Shape wood, hoops;
    wood.lathe({0.3f, 0.36f, 0.38f, 0.36f, 0.3f}, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, 14);
    // The wood is about 0.343 to 0.358 wide in radius at this height, so a hoop of 0.37 stands out
    // a little. The hoops use the wood's 14 sides to keep the facets aligned.
    hoops.lathe({0.37f, 0.37f}, {0.18f, 0.24f}, 14);
    hoops.lathe({0.37f, 0.37f}, {0.76f, 0.82f}, 14);
    return build("Fass", {{{0.5f, 0.3f, 0.15f}, wood}, {{0.25f, 0.25f, 0.27f}, hoops}});
}

GlbBuilder pumpkin() {
    // Eight lobes round a hollow middle, flattened at top and bottom, with a short stalk.
    Shape lobes, stalk;
    const int kLobes = 8;
    for (int i = 0; i < kLobes; ++i) {
        const float a = (2 * std::numbers::pi_v<float>) * float(i) / float(kLobes);
        // Each lobe's centre is 0.26 from the axis and its widest radius is 0.26 too, so the lobes
        // just reach the middle and the pumpkin measures 1.04 across.
        lobes.lathe({0.0f, 0.16f, 0.24f, 0.26f, 0.23f, 0.14f, 0.0f}, {0.0f, 0.06f, 0.2f, 0.36f, 0.52f, 0.64f, 0.68f}, 10,
                    0.26f * std::cos(a), -0.26f * std::sin(a));
    }
    stalk.lathe({0.07f, 0.05f, 0.04f, 0.05f}, {0.6f, 0.72f, 0.82f, 0.86f}, 6, 0.02f, 0, 0.1f);
    // Linear colours: a pumpkin's deep orange (#E8761A on screen) and a dark green stalk.
    return build("Kuerbis", {{{0.8f, 0.18f, 0.01f}, lobes}, {{0.05f, 0.12f, 0.02f}, stalk}});
}

GlbBuilder decorCrate() {
    Shape body, slats;
    body.box(0, 0.4f, 0, 0.4f, 0.4f, 0.4f);
    slats.box(0, 0.4f, 0, 0.42f, 0.06f, 0.42f);
    slats.box(0, 0.06f, 0, 0.42f, 0.06f, 0.42f);
    slats.box(0, 0.74f, 0, 0.42f, 0.06f, 0.42f);
    return build("Kiste", {{{0.62f, 0.45f, 0.24f}, body}, {{0.42f, 0.28f, 0.13f}, slats}});
}

GlbBuilder decorTree() {
    Shape trunk, crown;
    trunk.lathe({0.28f, 0.22f, 0.18f}, {0.0f, 1.5f, 2.6f}, 8);
    // The crown starts at 1.8, below the trunk's end at 2.6, which hides the trunk's top.
    crown.lathe({0.0f, 1.6f, 1.9f, 1.5f, 0.9f, 0.0f}, {1.8f, 2.3f, 3.3f, 4.4f, 5.4f, 6.0f}, 10, 0, 0, 0.12f);
    return build("Baum", {{{0.36f, 0.24f, 0.14f}, trunk}, {{0.2f, 0.45f, 0.16f}, crown}});
}

GlbBuilder decorGrass() {
    Shape blades;
    for (int i = 0; i < 7; ++i) {
        const float a = (2 * std::numbers::pi_v<float>) * float(i) / 7, r = 0.06f, lean = 0.08f;
        // b0 and b1 lie 0.03 to either side of the blade's foot, at right angles to its outward
        // direction; the tip leans 0.08 further out.
        const float b0[3] = {r * std::cos(a) - 0.03f * std::sin(a), -0.5f, -r * std::sin(a) - 0.03f * std::cos(a)};
        const float b1[3] = {r * std::cos(a) + 0.03f * std::sin(a), -0.5f, -r * std::sin(a) + 0.03f * std::cos(a)};
        const float tip[3] = {(r + lean) * std::cos(a), -0.25f, -(r + lean) * std::sin(a)};
        blades.tri(b0, b1, tip);
        // The same blade wound the other way, since the material is single-sided and the blade
        // would vanish from behind.
        blades.tri(b1, b0, tip);
    }
    return build("Gras", {{{0.42f, 0.6f, 0.2f}, blades}});
}

std::vector<ModelFile> decorModels() {
    return {{"decor_rock.glb", decorRock().bytes()},     {"decor_column.glb", decorColumn().bytes()},
            {"decor_barrel.glb", decorBarrel().bytes()}, {"decor_crate.glb", decorCrate().bytes()},
            {"decor_tree.glb", decorTree().bytes()},     {"decor_grass.glb", decorGrass().bytes()},
            {"pumpkin.glb", pumpkin().bytes()}};
}

} // namespace modelgen
