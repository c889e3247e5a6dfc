/*
 * Builds the project's models from code: skinned figures, their animation clips, weapons, props
 * and small special cases such as a Draco-compressed box. Shapes append vertices and triangles to
 * a Mesh, models with several colours keep one Mesh per material in a map, and addMesh turns each
 * Mesh into one primitive. For skeletons the order matters: addSkeleton has to run on a fresh
 * GlbBuilder, because skin joints and animation channels use the bone index as the node index.
 * Clip models hold a skeleton and one animation without a mesh. allModels serialises the finished
 * models under their file names.
 */
#include "tools/modelgen/models.h"

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <numbers>
#include <stb_image_write.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace modelgen {

namespace {

using Json = nlohmann::json;

// Serves as a point, as a direction and, in Palette and coin, as a red, green and blue colour.
struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float len(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// The lower limit keeps a zero vector at zero instead of dividing by zero.
V3 norm(V3 a) { return a * (1.0f / std::max(len(a), 1e-6f)); }

// One primitive's vertex lists; every vertex is bound to one joint with full weight.
struct Mesh {
    // The lists run in step: each vertex takes 3 values in pos and nrm, 2 in uv and 4 in joints
    // and weights. Adding to one list without the others would shift the attributes of all later
    // vertices.
    std::vector<float> pos, nrm, uv, weights;
    std::vector<uint16_t> joints;
    std::vector<uint32_t> idx;

    // Returns the new vertex's index for use in tri. The joint is stored in any case, but addMesh
    // writes joints and weights only for skinned meshes, so static models simply pass 0.
    uint32_t vertex(V3 p, V3 n, float u, float v, int joint) {
        pos.insert(pos.end(), {p.x, p.y, p.z});
        nrm.insert(nrm.end(), {n.x, n.y, n.z});
        uv.insert(uv.end(), {u, v});
        joints.insert(joints.end(), {uint16_t(joint), 0, 0, 0});
        weights.insert(weights.end(), {1, 0, 0, 0});
        return uint32_t(pos.size() / 3 - 1);
    }
    void tri(uint32_t a, uint32_t b, uint32_t c) { idx.insert(idx.end(), {a, b, c}); }

    // c is the centre and h holds half sizes, so a half size of 0.5 gives an edge of 1. Each of
    // the six faces has four vertices of its own, 24 in all, because a shared corner could not
    // carry three different flat normals.
    void box(V3 c, V3 h, int joint, float u = 0.5f, float v = 0.5f) {
        const V3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int a = 0; a < 3; ++a)
            for (float s : {1.0f, -1.0f}) {
                // The axes are taken in cyclic order, so t cross b points along the positive axis:
                // for a = 0 that is y cross z = x. The half sizes below follow the same cycle.
                const V3 n = axes[a] * s, t = axes[(a + 1) % 3], b = axes[(a + 2) % 3];
                const float hn = a == 0 ? h.x : a == 1 ? h.y : h.z;
                const float ht = a == 0 ? h.y : a == 1 ? h.z : h.x;
                const float hb = a == 0 ? h.z : a == 1 ? h.x : h.y;
                uint32_t q[4];
                const float st[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (int k = 0; k < 4; ++k) q[k] = vertex(c + n * hn + t * (st[k][0] * ht) + b * (st[k][1] * hb), n, u, v, joint);
                // t and b don't turn with the sign, so the corners run counter-clockwise from
                // outside on the positive face only; the negative face needs the reversed order.
                if (s > 0) tri(q[0], q[1], q[2]), tri(q[0], q[2], q[3]);
                else tri(q[0], q[2], q[1]), tri(q[0], q[3], q[2]);
            }
    }

    // Tapered tube from a to b with closed ends.
    void tube(V3 a, V3 b, float r0, float r1, int joint, float u = 0.5f, float v = 0.5f, int seg = 12) {
        const V3 axis = norm(b - a);
        // The helper must not be parallel to the axis, or the cross product would be almost zero.
        // Steep tubes therefore use x instead of y.
        const V3 helper = std::fabs(axis.y) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0};
        // s and t are unit vectors at right angles to the axis, and s cross t points along it. The
        // windings of the wall and the caps rely on that.
        const V3 s = norm(cross(axis, helper)), t = cross(axis, s);
        // The Mesh may already hold other shapes, so all indices count from here.
        const uint32_t first = uint32_t(pos.size() / 3);
        // One more column than segments: the last one lies on the first and closes the wall. The
        // wall takes 2 * (seg + 1) vertices, 26 for 12 segments.
        for (int i = 0; i <= seg; ++i) {
            const float ang = 2 * std::numbers::pi_v<float> * float(i) / float(seg);
            const V3 dir = s * std::cos(ang) + t * std::sin(ang);
            // Tilts the normal by the slope of the wall. A cone of radius 1.3 to 0 over a length
            // of 1.8 gets a tilt of 0.72, so its normal is about 0.81 outwards and 0.59 towards
            // the tip. The limit on the length avoids a division by zero.
            const V3 n = norm(dir + axis * ((r0 - r1) / std::max(len(b - a), 1e-4f)));
            vertex(a + dir * r0, n, u, v, joint);
            vertex(b + dir * r1, n, u, v, joint);
        }
        for (int i = 0; i < seg; ++i) {
            const uint32_t k = first + uint32_t(2 * i);
            // Even offsets are points at a, odd ones at b, so k + 2 is the next column at the same
            // end. With r1 = 0 the second triangle shrinks to nothing, which does no harm.
            tri(k, k + 2, k + 1);
            tri(k + 1, k + 2, k + 3);
        }
        for (int end = 0; end < 2; ++end) {
            const V3 c = end ? b : a, n = end ? axis : axis * -1.0f;
            const float r = end ? r1 : r0;
            // The caps get vertices of their own with the flat end normal, so the edge between
            // wall and cap stays sharp.
            const uint32_t centre = vertex(c, n, u, v, joint);
            for (int i = 0; i < seg; ++i) {
                const float a0 = 2 * std::numbers::pi_v<float> * float(i) / float(seg), a1 = 2 * std::numbers::pi_v<float> * float(i + 1) / float(seg);
                const uint32_t p0 = vertex(c + (s * std::cos(a0) + t * std::sin(a0)) * r, n, u, v, joint);
                const uint32_t p1 = vertex(c + (s * std::cos(a1) + t * std::sin(a1)) * r, n, u, v, joint);
                // The end at b looks along the axis and the end at a against it, hence the
                // opposite order.
                if (end) tri(centre, p0, p1);
                else tri(centre, p1, p0);
            }
        }
    }

    // Ellipsoid between the latitudes lat0..lat1 (radians, -pi/2..pi/2).
    void ellipsoid(V3 c, V3 r, int joint, float lat0 = -std::numbers::pi_v<float> / 2, float lat1 = std::numbers::pi_v<float> / 2, float u = 0.5f, float v = 0.5f,
                   int rings = 10, int seg = 16) {
        // Lays a grid of rings + 1 rows and seg + 1 columns; with the defaults that is 11 * 17 =
        // 187 vertices and 320 triangles. lat1 has to be greater than lat0, or the faces would
        // look inwards.
        const uint32_t first = uint32_t(pos.size() / 3);
        for (int i = 0; i <= rings; ++i) {
            // A range short of the poles leaves the shape open, with no cap: 0 to pi/2 gives a
            // dome without a floor. Callers hide that edge in other shapes or leave it as an
            // opening.
            const float lat = lat0 + (lat1 - lat0) * float(i) / float(rings);
            for (int j = 0; j <= seg; ++j) {
                const float lon = 2 * std::numbers::pi_v<float> * float(j) / float(seg);
                // Longitude 0 looks along +Z and grows towards +X; latitude pi/2 is the top.
                const V3 d = {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
                // A stretched sphere's normal is the direction divided by the radii, not
                // multiplied, so flat ellipsoids are lit correctly. No radius may be 0.
                vertex(c + V3{d.x * r.x, d.y * r.y, d.z * r.z}, norm({d.x / r.x, d.y / r.y, d.z / r.z}), u, v, joint);
            }
        }
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < seg; ++j) {
                // b is the vertex straight above a, one whole row of seg + 1 further on.
                const uint32_t a = first + uint32_t(i * (seg + 1) + j), b = a + uint32_t(seg + 1);
                tri(a, a + 1, b + 1);
                tri(a, b + 1, b);
            }
    }
};

// t is the offset from the parent bone and parent an index into the same table, -1 for the root.
// The bones have no rest rotation, which restWorld and addSkin depend on.
struct Bone {
    const char* name;
    int parent;
    V3 t;
};
using Skeleton = std::vector<Bone>;

// The figure stands on y = 0 facing +Z; its left is +X.
const Skeleton kFigure = {
    {"Armature", -1, {0, 0, 0}},      {"Hips", 0, {0, 0.95f, 0}},          {"Spine", 1, {0, 0.12f, 0}},
    {"Chest", 2, {0, 0.22f, 0}},      {"Neck", 3, {0, 0.20f, 0}},          {"Head", 4, {0, 0.08f, 0}},
    {"HeadTop", 5, {0, 0.24f, 0}},    {"UpperArm.L", 3, {0.2f, 0.14f, 0}}, {"LowerArm.L", 7, {0, -0.28f, 0}},
    {"Hand.L", 8, {0, -0.25f, 0}},    {"UpperArm.R", 3, {-0.2f, 0.14f, 0}}, {"LowerArm.R", 10, {0, -0.28f, 0}},
    {"Hand.R", 11, {0, -0.25f, 0}},   {"UpperLeg.L", 1, {0.1f, -0.05f, 0}}, {"LowerLeg.L", 13, {0, -0.42f, 0}},
    {"Foot.L", 14, {0, -0.42f, 0}},   {"UpperLeg.R", 1, {-0.1f, -0.05f, 0}}, {"LowerLeg.R", 16, {0, -0.42f, 0}},
    {"Foot.R", 17, {0, -0.42f, 0}},
};

// The four-legged animal stands on y = 0 looking along +X (the arena turns such files a quarter).
const Skeleton kAnimal = {
    {"Root", -1, {0, 0, 0}},         {"Body", 0, {0, 0.55f, 0}},          {"Neck", 1, {0.36f, 0.08f, 0}},
    {"Head", 2, {0.16f, 0.1f, 0}},   {"Tail", 1, {-0.4f, 0.06f, 0}},      {"Leg.FL", 1, {0.28f, -0.06f, 0.12f}},
    {"Leg.FR", 1, {0.28f, -0.06f, -0.12f}}, {"Leg.BL", 1, {-0.28f, -0.06f, 0.12f}}, {"Leg.BR", 1, {-0.28f, -0.06f, -0.12f}},
};

// A name that isn't found gives 0, the root bone, without any message; a misspelt name thus binds
// its shape or track to the root.
int bone(const Skeleton& sk, const char* name) {
    for (size_t i = 0; i < sk.size(); ++i)
        if (std::string(sk[i].name) == name) return int(i);
    return 0;
}
int bone(const char* name) { return bone(kFigure, name); }

// Adds up the offsets from the bone to the root. For Hand.R the heights are 0.95 + 0.12 + 0.22 +
// 0.14 - 0.28 - 0.25 = 0.90, at x = -0.2. Plain adding is enough because no bone is rotated at
// rest.
V3 restWorld(const Skeleton& sk, int b) {
    V3 p{0, 0, 0};
    for (; b >= 0; b = sk[size_t(b)].parent) p = p + sk[size_t(b)].t;
    return p;
}
V3 restWorld(int b) { return restWorld(kFigure, b); }

// Adds the skeleton's nodes (node index = bone index); returns nothing, children are linked.
void addSkeleton(GlbBuilder& g, const Skeleton& sk = kFigure) {
    // Nodes are added in table order, which makes node index and bone index equal if the builder
    // had no nodes before.
    for (size_t i = 0; i < sk.size(); ++i) {
        Json node = {{"name", sk[i].name}};
        const V3 t = sk[i].t;
        if (t.x != 0 || t.y != 0 || t.z != 0) node["translation"] = {t.x, t.y, t.z};
        Json children = Json::array();
        // The table stores parents while glTF wants lists of children, so each bone searches the
        // whole table for its own.
        for (size_t c = 0; c < sk.size(); ++c)
            if (sk[c].parent == int(i)) children.push_back(c);
        if (!children.empty()) node["children"] = children;
        g.addNode(node);
    }
}

// A skin over every bone of the skeleton, bind pose = rest pose.
void addSkin(GlbBuilder& g, const Skeleton& sk) {
    std::vector<float> ibm;
    Json joints = Json::array();
    for (size_t b = 0; b < sk.size(); ++b) {
        const V3 p = restWorld(sk, int(b));
        // The matrix is stored column by column, so the last four numbers are the translation. As
        // the rest pose consists of offsets alone, its inverse is the negated position: for the
        // figure's Head that is (0, -1.57, 0). Rest rotations would need a real inverse here.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -p.x, -p.y, -p.z, 1};
        ibm.insert(ibm.end(), m, m + 16);
        // Joint number, bone index and node index are all the same, so vertices can use the bone
        // index directly.
        joints.push_back(b);
    }
    g.doc["skins"] = Json::array({{{"joints", joints}, {"inverseBindMatrices", g.addFloats(ibm, "MAT4")}, {"skeleton", 0}}});
}

// Gives a quaternion in glTF's order x, y, z, w. An angle of 0.5 about X becomes about (0.247, 0,
// 0, 0.969).
std::array<float, 4> axisAngle(V3 axis, float angle) {
    const V3 a = norm(axis);
    const float s = std::sin(angle / 2);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle / 2)};
}

// One animated property of one bone. A rotation needs one value per time, a translation three, and
// the times must rise.
struct Track {
    const char* bone;
    const char* path; // "rotation" (angle about axis) or "translation"
    V3 axis;           // rotation axis, unused for translation
    std::vector<float> times;
    std::vector<float> values; // angles, or xyz triples for translation
};

// Turns each track into a sampler and a channel. The bones are looked up in sk, so it has to be
// the skeleton whose nodes were added to g.
void addAnimation(GlbBuilder& g, const char* name, const std::vector<Track>& tracks, const Skeleton& sk = kFigure) {
    Json samplers = Json::array(), channels = Json::array();
    for (const Track& t : tracks) {
        const int input = g.addFloats(t.times, "SCALAR", true);
        // Angles become quaternions, four numbers for each key. Translations pass unchanged and
        // replace the bone's rest offset instead of adding to it; this is why the Hips tracks stay
        // near 0.95 and not near 0.
        std::vector<float> out;
        const bool rotation = std::string(t.path) == "rotation";
        if (rotation)
            for (float a : t.values) {
                const auto q = axisAngle(t.axis, a);
                out.insert(out.end(), q.begin(), q.end());
            }
        else
            out = t.values;
        const int output = g.addFloats(out, rotation ? "VEC4" : "VEC3");
        samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
        // The sampler was pushed just before, so its index is the size less one.
        channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", bone(sk, t.bone)}, {"path", t.path}}}});
    }
    // Sets the whole array, so a builder holds one clip; a second call would replace the first.
    g.doc["animations"] = Json::array({{{"name", name}, {"samplers", samplers}, {"channels", channels}}});
}

// The alpha value has an effect only if the caller also sets an alphaMode, as blendPanel does.
Json pbr(float r, float gg, float b, float a = 1.0f) {
    return {{"pbrMetallicRoughness", {{"baseColorFactor", {r, gg, b, a}}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.8}}}};
}

// Adds a mesh of the given primitives (material index -> vertex lists) to the builder.
int addMesh(GlbBuilder& g, const std::vector<std::pair<int, Mesh>>& parts, bool skinned) {
    Json prims = Json::array();
    for (const auto& [material, m] : parts) {
        Json attrs = {{"POSITION", g.addFloats(m.pos, "VEC3", true)}, {"NORMAL", g.addFloats(m.nrm, "VEC3")},
                      {"TEXCOORD_0", g.addFloats(m.uv, "VEC2")}};
        // The skinned attributes make sense only together with a skin on the node, which the
        // caller adds.
        if (skinned) {
            attrs["JOINTS_0"] = g.addJoints(m.joints);
            attrs["WEIGHTS_0"] = g.addFloats(m.weights, "VEC4");
        }
        Json prim = {{"attributes", attrs}, {"indices", g.addIndices(m.idx)}};
        // A negative material index leaves the primitive without a material.
        if (material >= 0) prim["material"] = material;
        prims.push_back(prim);
    }
    if (!g.doc.contains("meshes")) g.doc["meshes"] = Json::array();
    g.doc["meshes"].push_back({{"primitives", prims}});
    // Returns the mesh index for the node that is to show it.
    return int(g.doc["meshes"].size() - 1);
}

std::string png(int w, int h, const std::vector<uint8_t>& rgba) {
    std::string out;
    // The lambda captures nothing, as stb expects a plain C function; the target string travels
    // through ctx. The last argument is the length of a row in bytes, at four bytes per pixel.
    stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size)); },
                           &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

// A small deterministic grain for textures.
float grain(int x, int y) {
    // Mixes the coordinates with unsigned arithmetic, which wraps on overflow, so a pixel gets the
    // same grain in every build. The result lies in 0 to 1 in steps of 1/255.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 255u) / 255.0f;
}

} // namespace

// The smallest useful model: positions, indices and one material. There are no normals, so a
// reader has to work them out from the face.
GlbBuilder triangle() {
    GlbBuilder g;
    const int mat = g.addMaterial(pbr(0.8f, 0.1f, 0.1f));
    const int pos = g.addFloats({-0.5f, 0, 0, 0.5f, 0, 0, 0, 1, 0}, "VEC3", true);
    const int idx = g.addIndices({0, 1, 2});
    g.doc["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", pos}}}, {"indices", idx}, {"material", mat}}})}}});
    g.addNode({{"name", "Triangle"}, {"mesh", 0}});
    return g;
}

namespace {

// Colours in the order in which gladiator and bandit list them; swapping two fields would recolour
// both figures without an error.
struct Palette {
    V3 skin, leather, armour, cloth, steel;
};

// The skinned figure: body, armour and, when armed, a sword in the right hand and a round shield.
GlbBuilder figure(const Palette& c, bool armed) {
    GlbBuilder g;
    // Has to come before any other node, so that the bones take the nodes 0 to 18 and Body becomes
    // 19.
    addSkeleton(g);
    const int skin = g.addMaterial(pbr(c.skin.x, c.skin.y, c.skin.z));
    const int leather = g.addMaterial(pbr(c.leather.x, c.leather.y, c.leather.z));
    const int bronze = g.addMaterial(pbr(c.armour.x, c.armour.y, c.armour.z));
    const int cloth = g.addMaterial(pbr(c.cloth.x, c.cloth.y, c.cloth.z));
    const int steel = g.addMaterial(pbr(c.steel.x, c.steel.y, c.steel.z));
    // Keyed by material index, so all shapes of one colour land in one primitive. A material
    // without shapes, such as steel on an unarmed figure, gets no entry and no empty primitive.
    std::map<int, Mesh> parts;
    // Shapes are placed in the rest pose, in model space, and then bound to a bone; the skin's
    // inverse bind matrices take the rest position out again.
    auto at = [](const char* b, V3 offset = {0, 0, 0}) { return restWorld(bone(b)) + offset; };

    parts[skin].ellipsoid(at("Head", {0, 0.12f, 0.01f}), {0.11f, 0.13f, 0.12f}, bone("Head"));
    parts[skin].ellipsoid(at("Head", {0, 0.11f, 0.12f}), {0.025f, 0.03f, 0.03f}, bone("Head")); // nose
    parts[skin].tube(at("Neck", {0, -0.02f, 0}), at("Head", {0, 0.03f, 0}), 0.055f, 0.05f, bone("Neck"));
    for (const char* side : {"L", "R"}) {
        const std::string s = side;
        const int upper = bone(("UpperArm." + s).c_str()), lower = bone(("LowerArm." + s).c_str()), hand = bone(("Hand." + s).c_str());
        // Each limb piece follows one bone rigidly. Neighbouring pieces meet at the joint, so a
        // bent elbow or knee doesn't tear the surface itself.
        parts[skin].tube(restWorld(upper), restWorld(lower), 0.058f, 0.05f, upper);
        parts[skin].tube(restWorld(lower), restWorld(hand) + V3{0, 0.03f, 0}, 0.05f, 0.04f, lower);
        parts[leather].tube(restWorld(lower) + V3{0, -0.08f, 0}, restWorld(hand) + V3{0, 0.04f, 0}, 0.054f, 0.046f, lower);
        parts[skin].ellipsoid(restWorld(hand) + V3{0, -0.04f, 0}, {0.04f, 0.055f, 0.045f}, hand);
        // The shoulder guard is the upper half of an ellipsoid. It sits at the arm's joint but is
        // bound to the chest, so it stays in place when the arm swings.
        parts[bronze].ellipsoid(restWorld(upper) + V3{0, 0.01f, 0}, {0.085f, 0.07f, 0.085f}, bone("Chest"), 0.0f, std::numbers::pi_v<float> / 2);
        const int upLeg = bone(("UpperLeg." + s).c_str()), loLeg = bone(("LowerLeg." + s).c_str()), foot = bone(("Foot." + s).c_str());
        parts[skin].tube(restWorld(upLeg) + V3{0, 0.02f, 0}, restWorld(loLeg), 0.078f, 0.06f, upLeg);
        parts[skin].tube(restWorld(loLeg), restWorld(foot) + V3{0, 0.03f, 0}, 0.058f, 0.045f, loLeg);
        parts[bronze].tube(restWorld(loLeg) + V3{0, -0.04f, 0.01f}, restWorld(foot) + V3{0, 0.1f, 0.01f}, 0.064f, 0.052f, loLeg);
        parts[leather].box(restWorld(foot) + V3{0, -0.02f, 0.04f}, {0.05f, 0.035f, 0.1f}, foot);
    }
    parts[leather].tube(at("Hips", {0, 0.02f, 0}), at("Chest", {0, -0.06f, 0}), 0.16f, 0.17f, bone("Spine"));
    parts[bronze].tube(at("Chest", {0, -0.08f, 0}), at("Chest", {0, 0.18f, 0}), 0.175f, 0.19f, bone("Chest"));
    parts[bronze].ellipsoid(at("Chest", {0, 0.18f, 0}), {0.19f, 0.05f, 0.15f}, bone("Chest"), 0.0f, std::numbers::pi_v<float> / 2);
    parts[cloth].tube(at("Hips", {0, -0.2f, 0}), at("Hips", {0, 0.06f, 0}), 0.21f, 0.165f, bone("Hips"));
    parts[leather].tube(at("Hips", {0, 0.02f, 0}), at("Hips", {0, 0.08f, 0}), 0.172f, 0.172f, bone("Hips")); // belt
    // Sword in the right hand, pointing forward; round shield on the left forearm.
    if (!armed) {
        // A hood instead: the arena puts the weapon into the empty hand.
        parts[cloth].ellipsoid(at("Head", {0, 0.15f, -0.01f}), {0.125f, 0.12f, 0.13f}, bone("Head"), -0.1f, std::numbers::pi_v<float> / 2);
    }
    // The hand's centre, 0.04 below the wrist bone; grip, guard and blade are all measured from it
    // and bound to Hand.R, so they move as one piece.
    const V3 hand = at("Hand.R", {0, -0.04f, 0});
    if (armed) {
    parts[leather].box(hand, {0.022f, 0.022f, 0.07f}, bone("Hand.R"));
    parts[bronze].box(hand + V3{0, 0, 0.08f}, {0.09f, 0.018f, 0.016f}, bone("Hand.R"));
    // Runs from 0.42 - 0.33 = 0.09 to 0.75 ahead of the hand and so starts inside the guard, which
    // ends at 0.096.
    parts[steel].box(hand + V3{0, 0, 0.42f}, {0.028f, 0.007f, 0.33f}, bone("Hand.R"));
    const V3 shield = at("LowerArm.L", {0.08f, -0.1f, 0.02f});
    parts[cloth].tube(shield, shield + V3{0.035f, 0, 0}, 0.27f, 0.27f, bone("LowerArm.L"), 0.5f, 0.5f, 24);
    // The boss starts at 0.03, just inside the disc of thickness 0.035, so no gap shows between
    // them.
    parts[bronze].tube(shield + V3{0.03f, 0, 0}, shield + V3{0.07f, 0, 0}, 0.07f, 0.03f, bone("LowerArm.L"));
    }

    std::vector<std::pair<int, Mesh>> list(parts.begin(), parts.end());
    // The skin can be added after the mesh but must be the only one, since the Body node names
    // skin 0.
    const int mesh = addMesh(g, list, true);
    addSkin(g, kFigure);
    g.addNode({{"name", "Body"}, {"mesh", mesh}, {"skin", 0}});
    // Each track ends on its first value, so the two-second clip loops without a jump. The hips
    // sink by 0.015 and come back.
    addAnimation(g, "idle",
                 {{"Chest", "rotation", {1, 0, 0}, {0, 1, 2}, {0, 0.05f, 0}},
                  {"Head", "rotation", {0, 1, 0}, {0, 1, 2}, {-0.15f, 0.15f, -0.15f}},
                  {"UpperArm.L", "rotation", {0, 0, 1}, {0, 1, 2}, {0.10f, 0.16f, 0.10f}},
                  {"UpperArm.R", "rotation", {0, 0, 1}, {0, 1, 2}, {-0.10f, -0.16f, -0.10f}},
                  {"Hips", "translation", {}, {0, 1, 2}, {0, 0.95f, 0, 0, 0.935f, 0, 0, 0.95f, 0}}});
    return g;
}

} // namespace

GlbBuilder gladiator() {
    return figure({{0.78f, 0.55f, 0.40f}, {0.42f, 0.26f, 0.14f}, {0.72f, 0.52f, 0.24f}, {0.62f, 0.08f, 0.06f}, {0.78f, 0.80f, 0.84f}},
                  true);
}

// Without weapons the figure gets a hood, and the right hand stays empty.
GlbBuilder bandit() {
    return figure({{0.66f, 0.47f, 0.34f}, {0.20f, 0.16f, 0.12f}, {0.36f, 0.38f, 0.40f}, {0.18f, 0.30f, 0.16f}, {0.5f, 0.5f, 0.52f}},
                  false);
}

// Holds the skeleton and the clip alone. Its nodes have the same names and order as those of the
// full figure, so the channels fit it.
GlbBuilder gladiatorWalk() {
    GlbBuilder g;
    addSkeleton(g);
    const std::vector<float> t = {0, 0.25f, 0.5f, 0.75f, 1};
    // A negative angle about X swings a limb forwards, towards +Z. At time 0 the left leg is ahead
    // by 0.5 and the left arm behind by 0.4; the right side does the opposite. A knee bends by 0.8
    // while its leg swings forwards, and the hips dip twice per cycle, once for each step.
    // Armature moves 1.2 forwards in the second, so unlike the limbs it does not end where it
    // began.
    addAnimation(g, "walk",
                 {{"UpperLeg.L", "rotation", {1, 0, 0}, t, {-0.5f, 0, 0.5f, 0, -0.5f}},
                  {"UpperLeg.R", "rotation", {1, 0, 0}, t, {0.5f, 0, -0.5f, 0, 0.5f}},
                  {"LowerLeg.L", "rotation", {1, 0, 0}, t, {0.1f, 0.2f, 0.1f, 0.8f, 0.1f}},
                  {"LowerLeg.R", "rotation", {1, 0, 0}, t, {0.1f, 0.8f, 0.1f, 0.2f, 0.1f}},
                  {"UpperArm.L", "rotation", {1, 0, 0}, t, {0.4f, 0, -0.4f, 0, 0.4f}},
                  {"UpperArm.R", "rotation", {1, 0, 0}, t, {-0.4f, 0, 0.4f, 0, -0.4f}},
                  {"Hips", "translation", {}, t, {0, 0.95f, 0, 0, 0.92f, 0, 0, 0.95f, 0, 0, 0.92f, 0, 0, 0.95f, 0}},
                  {"Armature", "translation", {}, {0, 1}, {0, 0, 0, 0, 0, 1.2f}}});
    return g;
}

GlbBuilder gladiatorAttack() {
    GlbBuilder g;
    addSkeleton(g);
    // The arm rises forwards to -2.6, almost overhead, by 0.35 s and strikes down within the next
    // 0.25 s. All tracks end at 0, so the figure returns to its rest pose.
    addAnimation(g, "attack",
                 {{"UpperArm.R", "rotation", {1, 0, 0}, {0, 0.35f, 0.6f, 1.2f}, {0, -2.6f, 0.3f, 0}},
                  {"LowerArm.R", "rotation", {1, 0, 0}, {0, 0.35f, 0.6f, 1.2f}, {0, -0.6f, 0, 0}},
                  {"Chest", "rotation", {0, 1, 0}, {0, 0.35f, 0.6f, 1.2f}, {0, 0.4f, -0.3f, 0}}});
    return g;
}

GlbBuilder helmet() {
    GlbBuilder g;
    // Upper half steel, lower half crimson: the crest maps to the crimson half.
    const int w = 64, h = 64;
    // Rows run from the top, four bytes a pixel, matching the stride that png passes on.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One grain value shades all three channels, so the noise changes the brightness more
            // than the hue. With n = 1 the steel reaches 190, 195, 205; no channel passes 255.
            const float n = grain(x, y);
            uint8_t* p = &rgba[(size_t(y) * w + size_t(x)) * 4];
            if (y < h / 2) p[0] = uint8_t(150 + 40 * n), p[1] = uint8_t(155 + 40 * n), p[2] = uint8_t(165 + 40 * n);
            else p[0] = uint8_t(170 + 50 * n), p[1] = uint8_t(24 + 16 * n), p[2] = uint8_t(14 + 10 * n);
            p[3] = 255;
        }
    const int tex = g.addImage(png(w, h, rgba), "image/png");
    const int mat = g.addMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
    Mesh m;
    // Sized for the placement rule: the head's centre is 0.07 above the helmet's origin.
    m.ellipsoid({0, 0.07f, 0.0f}, {0.37f, 0.44f, 0.41f}, 0, -0.25f, std::numbers::pi_v<float> / 2, 0.5f, 0.25f);
    m.tube({0, -0.02f, 0}, {0, 0.06f, 0}, 0.40f, 0.40f, 0, 0.5f, 0.25f, 24); // brow band
    // Reaches from 0.45 to 0.67, while the dome's top is at 0.51, so the crest is sunk into it.
    m.box({0, 0.56f, -0.02f}, {0.035f, 0.11f, 0.36f}, 0, 0.5f, 0.75f);       // crest
    m.box({0.33f, -0.1f, 0.18f}, {0.03f, 0.14f, 0.1f}, 0, 0.5f, 0.25f);      // cheek guards
    m.box({-0.33f, -0.1f, 0.18f}, {0.03f, 0.14f, 0.1f}, 0, 0.5f, 0.25f);
    const int mesh = addMesh(g, {{mat, m}}, false);
    g.addNode({{"name", "Helmet"}, {"mesh", mesh}});
    return g;
}

// A cube of edge 1 that stands on y = 0, centred in x and z.
GlbBuilder box() {
    GlbBuilder g;
    const int mat = g.addMaterial(pbr(0.7f, 0.68f, 0.62f));
    Mesh m;
    m.box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 0);
    addMesh(g, {{mat, m}}, false);
    g.addNode({{"name", "Box"}, {"mesh", 0}});
    return g;
}

// The same cube as box, but stored as Draco data. The mesh is encoded first, then decoded once to
// learn its real counts, and only then described in the document.
GlbBuilder dracoBox() {
    Mesh m;
    m.box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 0);
    const size_t faces = m.idx.size() / 3;
    draco::TriangleSoupMeshBuilder builder;
    builder.Start(int(faces));
    const int posAtt = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    const int nrmAtt = builder.AddAttribute(draco::GeometryAttribute::NORMAL, 3, draco::DT_FLOAT32);
    for (size_t f = 0; f < faces; ++f) {
        const uint32_t* i = &m.idx[f * 3];
        // The builder takes three separate corners per face, so the indices are resolved here:
        // index i stands at i * 3 in pos and nrm.
        builder.SetAttributeValuesForFace(posAtt, draco::FaceIndex(uint32_t(f)), &m.pos[i[0] * 3], &m.pos[i[1] * 3], &m.pos[i[2] * 3]);
        builder.SetAttributeValuesForFace(nrmAtt, draco::FaceIndex(uint32_t(f)), &m.nrm[i[0] * 3], &m.nrm[i[1] * 3], &m.nrm[i[2] * 3]);
    }
    std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
    draco::Encoder encoder;
    encoder.SetSpeedOptions(5, 5);
    // Positions are rounded to 14 bits and normals to 10, so decoded values may differ slightly
    // from the originals.
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
    draco::EncoderBuffer encoded;
    encoder.EncodeMeshToBuffer(*mesh, &encoded);
    // The accessor counts are those of the decoded mesh.
    draco::DecoderBuffer check;
    // Merging and encoding may change the number of points, so counting the vertices of m would
    // not be reliable.
    check.Init(encoded.data(), encoded.size());
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&check).value();

    GlbBuilder g;
    const int mat = g.addMaterial(pbr(0.2f, 0.5f, 0.8f));
    const int view = g.addView(encoded.data(), encoded.size());
    auto& acc = g.doc["accessors"];
    // These three accessors have no bufferView, since their data lies in the compressed view. They
    // get the indices 0, 1 and 2, used below, because nothing has added an accessor before. The
    // bounds are written by hand and must follow the box's size above.
    acc.push_back({{"componentType", 5126}, {"count", decoded->num_points()}, {"type", "VEC3"}, {"min", {-0.5, 0, -0.5}}, {"max", {0.5, 1, 0.5}}});
    acc.push_back({{"componentType", 5126}, {"count", decoded->num_points()}, {"type", "VEC3"}});
    acc.push_back({{"componentType", 5125}, {"count", decoded->num_faces() * 3}, {"type", "SCALAR"}});
    // Links the glTF attribute names to the ids of the attributes inside the Draco data.
    const Json ext = {{"KHR_draco_mesh_compression",
                       {{"bufferView", view},
                        {"attributes", {{"POSITION", mesh->attribute(posAtt)->unique_id()}, {"NORMAL", mesh->attribute(nrmAtt)->unique_id()}}}}}};
    g.doc["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 2}, {"material", mat}, {"extensions", ext}}})}}});
    g.doc["extensionsUsed"] = {"KHR_draco_mesh_compression"};
    // Required and not just used: there is no uncompressed copy, so a reader without Draco can't
    // show the mesh.
    g.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    g.addNode({{"name", "DracoBox"}, {"mesh", 0}});
    return g;
}

GlbBuilder blendPanel() {
    GlbBuilder g;
    Json mat = pbr(0.2f, 0.6f, 1.0f, 0.5f);
    // Without this, glTF treats the material as opaque and ignores the alpha of 0.5.
    mat["alphaMode"] = "BLEND";
    mat["emissiveFactor"] = {0.1, 0.2, 0.4};
    // Multiplies the emissive factor, so the glow becomes 0.2, 0.4, 0.8.
    mat["extensions"] = {{"KHR_materials_emissive_strength", {{"emissiveStrength", 2.0}}}};
    const int material = g.addMaterial(mat);
    Mesh m;
    m.box({0, 0.5f, 0}, {0.5f, 0.5f, 0.02f}, 0);
    addMesh(g, {{material, m}}, false);
    g.addNode({{"name", "Panel"}, {"mesh", 0}});
    return g;
}

GlbBuilder gladiatorDeath() {
    GlbBuilder g;
    addSkeleton(g);
    // Knees give, then the body tips backwards and lies on the ground; the last pose holds.
    const std::vector<float> t = {0, 0.3f, 0.7f, 1.0f};
    // Armature turns about the origin at the feet; -1.5 radians lays the figure on its back. The
    // turn alone would put the back of the chest, at height 1.47 and 0.19 behind the axis, at
    // about -0.09. The final lift of 0.12 brings it to about 0.03 above the ground. Rotation and
    // translation are separate tracks on the same bone.
    addAnimation(g, "dead",
                 {{"Armature", "rotation", {1, 0, 0}, t, {0, -0.3f, -1.2f, -1.5f}},
                  {"Armature", "translation", {}, t, {0, 0, 0, 0, -0.15f, -0.1f, 0, 0.05f, -0.3f, 0, 0.12f, -0.35f}},
                  {"UpperLeg.L", "rotation", {1, 0, 0}, t, {0, -0.6f, -0.3f, 0}},
                  {"UpperLeg.R", "rotation", {1, 0, 0}, t, {0, -0.6f, -0.3f, 0}},
                  {"LowerLeg.L", "rotation", {1, 0, 0}, t, {0, 1.0f, 0.4f, 0.1f}},
                  {"LowerLeg.R", "rotation", {1, 0, 0}, t, {0, 1.0f, 0.4f, 0.1f}},
                  {"UpperArm.L", "rotation", {0, 0, 1}, t, {0, 0.6f, 1.2f, 1.3f}},
                  {"UpperArm.R", "rotation", {0, 0, 1}, t, {0, -0.6f, -1.2f, -1.3f}}});
    return g;
}

GlbBuilder wolf() {
    const Skeleton& sk = kAnimal;
    GlbBuilder g;
    // The skeleton is passed explicitly throughout, as the helpers fall back to the figure's:
    // there Head is bone 5, here it is bone 3.
    addSkeleton(g, sk);
    const int fur = g.addMaterial(pbr(0.42f, 0.40f, 0.38f));
    const int belly = g.addMaterial(pbr(0.72f, 0.68f, 0.62f));
    const int dark = g.addMaterial(pbr(0.08f, 0.07f, 0.07f));
    std::map<int, Mesh> parts;
    auto at = [&](const char* b) { return restWorld(sk, bone(sk, b)); };
    const V3 body = at("Body"), head = at("Head"), neck = at("Neck"), tail = at("Tail");
    parts[fur].ellipsoid(body, {0.46f, 0.2f, 0.17f}, bone(sk, "Body"));
    parts[belly].ellipsoid(body + V3{0.05f, -0.07f, 0}, {0.36f, 0.13f, 0.13f}, bone(sk, "Body"));
    // The neck runs from inside the body to inside the head and follows the Neck bone, so both
    // ends stay covered when the head turns.
    parts[fur].tube(body + V3{0.25f, 0.02f, 0}, head + V3{-0.04f, 0, 0}, 0.13f, 0.09f, bone(sk, "Neck"));
    parts[fur].ellipsoid(head, {0.13f, 0.1f, 0.1f}, bone(sk, "Head"));
    parts[fur].tube(head + V3{0.08f, -0.02f, 0}, head + V3{0.26f, -0.05f, 0}, 0.06f, 0.035f, bone(sk, "Head")); // snout
    parts[dark].ellipsoid(head + V3{0.27f, -0.05f, 0}, {0.02f, 0.018f, 0.02f}, bone(sk, "Head"));             // nose
    // The animal looks along +X, so its two sides differ in z; ears and eyes are mirrored through
    // the sign.
    for (float side : {1.0f, -1.0f}) {
        parts[fur].tube(head + V3{-0.02f, 0.07f, 0.05f * side}, head + V3{-0.04f, 0.19f, 0.07f * side}, 0.035f, 0.0f,
                        bone(sk, "Head"));                                                                        // ears
        parts[dark].ellipsoid(head + V3{0.09f, 0.03f, 0.06f * side}, {0.015f, 0.015f, 0.012f}, bone(sk, "Head")); // eyes
    }
    parts[fur].tube(tail, tail + V3{-0.32f, -0.18f, 0}, 0.05f, 0.02f, bone(sk, "Tail"));
    for (const char* leg : {"Leg.FL", "Leg.FR", "Leg.BL", "Leg.BR"}) {
        const V3 top = at(leg);
        // Each leg is one stiff piece on one bone. It starts 0.05 above the joint, inside the
        // body, and ends at 0.04 within the paw, whose lowest point is exactly y = 0.
        parts[fur].tube(top + V3{0, 0.05f, 0}, V3{top.x, 0.04f, top.z}, 0.06f, 0.035f, bone(sk, leg));
        parts[dark].ellipsoid(V3{top.x + 0.02f, 0.025f, top.z}, {0.045f, 0.025f, 0.035f}, bone(sk, leg));
    }
    (void)neck;
    std::vector<std::pair<int, Mesh>> list(parts.begin(), parts.end());
    const int mesh = addMesh(g, list, true);
    addSkin(g, sk);
    g.addNode({{"name", "Wolf"}, {"mesh", mesh}, {"skin", 0}});
    // The tail swings twice while the head turns once; all tracks start and end alike, so the clip
    // loops. Leaving out sk at the end would look the bones up in the figure's table.
    addAnimation(g, "idle",
                 {{"Body", "translation", {}, {0, 1, 2}, {0, 0.55f, 0, 0, 0.535f, 0, 0, 0.55f, 0}},
                  {"Head", "rotation", {0, 1, 0}, {0, 1, 2}, {-0.2f, 0.2f, -0.2f}},
                  {"Tail", "rotation", {0, 1, 0}, {0, 0.5f, 1, 1.5f, 2}, {-0.3f, 0.3f, -0.3f, 0.3f, -0.3f}}},
                 sk);
    return g;
}

namespace {

// Like the figure's clips, this carries the animal's skeleton and one animation, with the same
// node order as wolf.
GlbBuilder animalClip(const char* name, const std::vector<Track>& tracks) {
    GlbBuilder g;
    addSkeleton(g, kAnimal);
    addAnimation(g, name, tracks, kAnimal);
    return g;
}

} // namespace

GlbBuilder wolfWalk() {
    const std::vector<float> t = {0, 0.2f, 0.4f, 0.6f, 0.8f};
    // Diagonal legs move together, FL with BR and FR with BL, half a cycle apart. The swing is
    // about Z because the animal looks along +X, and a positive angle takes a leg forwards. No
    // track moves the root, so the wolf walks on the spot.
    return animalClip("walk", {{"Leg.FL", "rotation", {0, 0, 1}, t, {0.5f, 0, -0.5f, 0, 0.5f}},
                               {"Leg.BR", "rotation", {0, 0, 1}, t, {0.5f, 0, -0.5f, 0, 0.5f}},
                               {"Leg.FR", "rotation", {0, 0, 1}, t, {-0.5f, 0, 0.5f, 0, -0.5f}},
                               {"Leg.BL", "rotation", {0, 0, 1}, t, {-0.5f, 0, 0.5f, 0, -0.5f}},
                               {"Tail", "rotation", {0, 0, 1}, t, {0.2f, 0.3f, 0.2f, 0.3f, 0.2f}}});
}

GlbBuilder wolfAttack() {
    const std::vector<float> t = {0, 0.25f, 0.45f, 0.9f};
    // The wolf rears up until 0.25 s and snaps down by 0.45 s. Body and neck turn about the same
    // axis and the neck is a child of the body, so their angles add: -0.2 - 0.5 = -0.7 for the
    // neck at the low point. At 0.9 s everything is back at rest.
    return animalClip("attack", {{"Body", "rotation", {0, 0, 1}, t, {0, 0.25f, -0.2f, 0}},
                                 {"Neck", "rotation", {0, 0, 1}, t, {0, 0.3f, -0.5f, 0}},
                                 {"Leg.FL", "rotation", {0, 0, 1}, t, {0, 0.8f, 0.2f, 0}},
                                 {"Leg.FR", "rotation", {0, 0, 1}, t, {0, 0.8f, 0.2f, 0}}});
}

GlbBuilder wolfDeath() {
    const std::vector<float> t = {0, 0.4f, 0.8f};
    // X is the animal's long axis, so 1.45 radians roll it onto its side, towards +Z. The root
    // shifts by -0.3 in z to make up for part of that and rises by 0.16 for the body's thickness.
    // The clip ends in the lying pose.
    return animalClip("dead", {{"Root", "rotation", {1, 0, 0}, t, {0, 0.9f, 1.45f}},
                               {"Root", "translation", {}, t, {0, 0, 0, 0, 0.1f, -0.1f, 0, 0.16f, -0.3f}},
                               {"Head", "rotation", {0, 0, 1}, t, {0, -0.3f, -0.5f}}});
}

namespace {

// Weapons hold their grip at the origin and point along +Z, as the figure's hand carries them.
GlbBuilder weapon(const char* name, const std::function<void(GlbBuilder&, std::map<int, Mesh>&)>& build) {
    GlbBuilder g;
    std::map<int, Mesh> parts;
    // The callback adds its materials to g and fills the matching entries of parts; mesh and node
    // follow afterwards. The meshes are not skinned, so the joint number 0 in the shapes is not
    // written.
    build(g, parts);
    std::vector<std::pair<int, Mesh>> list(parts.begin(), parts.end());
    const int mesh = addMesh(g, list, false);
    g.addNode({{"name", name}, {"mesh", mesh}});
    return g;
}

} // namespace

// gold changes the blade and the guard colour, which the pommel shares; the shape and the grip
// stay the same.
GlbBuilder sword(bool gold) {
    return weapon("Sword", [gold](GlbBuilder& g, std::map<int, Mesh>& parts) {
        const int blade = g.addMaterial(gold ? pbr(0.95f, 0.74f, 0.25f) : pbr(0.82f, 0.84f, 0.88f));
        const int grip = g.addMaterial(pbr(0.35f, 0.2f, 0.1f));
        const int guard = g.addMaterial(gold ? pbr(0.8f, 0.6f, 0.2f) : pbr(0.55f, 0.45f, 0.3f));
        parts[grip].box({0, 0, 0.02f}, {0.018f, 0.018f, 0.07f}, 0);
        parts[guard].ellipsoid({0, 0, -0.06f}, {0.03f, 0.03f, 0.03f}, 0); // pommel
        parts[guard].box({0, 0, 0.1f}, {0.09f, 0.02f, 0.018f}, 0);
        parts[blade].box({0, 0, 0.42f}, {0.03f, 0.006f, 0.3f}, 0);
        // A tube with four sides and end radius 0 makes a pyramid. It begins where the blade ends,
        // at 0.42 + 0.3 = 0.72.
        parts[blade].tube({0, 0, 0.72f}, {0, 0, 0.8f}, 0.03f, 0.0f, 0, 0.5f, 0.5f, 4);
    });
}

GlbBuilder club() {
    return weapon("Club", [](GlbBuilder& g, std::map<int, Mesh>& parts) {
        const int wood = g.addMaterial(pbr(0.45f, 0.3f, 0.16f));
        const int iron = g.addMaterial(pbr(0.6f, 0.62f, 0.66f));
        parts[wood].tube({0, 0, -0.06f}, {0, 0, 0.7f}, 0.025f, 0.06f, 0);
        for (int i = 0; i < 6; ++i) {
            const float a = float(i) * std::numbers::pi_v<float> / 3;
            // Six spikes, 60 degrees apart. The wood's radius here is about 0.055, so a spike that
            // starts at 0.05 has its foot just under the surface.
            parts[iron].tube({0.05f * std::cos(a), 0.05f * std::sin(a), 0.6f}, {0.11f * std::cos(a), 0.11f * std::sin(a), 0.62f},
                             0.018f, 0.0f, 0, 0.5f, 0.5f, 6);
        }
        parts[iron].tube({0, 0, 0.5f}, {0, 0, 0.54f}, 0.058f, 0.058f, 0);
    });
}

GlbBuilder spear() {
    return weapon("Spear", [](GlbBuilder& g, std::map<int, Mesh>& parts) {
        const int wood = g.addMaterial(pbr(0.5f, 0.36f, 0.2f));
        const int iron = g.addMaterial(pbr(0.75f, 0.77f, 0.8f));
        parts[wood].tube({0, 0, -0.6f}, {0, 0, 1.3f}, 0.018f, 0.018f, 0);
        // Overlaps the shaft's end at 1.3 by 0.02, so no gap opens below the tip.
        parts[iron].tube({0, 0, 1.28f}, {0, 0, 1.58f}, 0.04f, 0.0f, 0, 0.5f, 0.5f, 6);
        parts[iron].tube({0, 0, -0.64f}, {0, 0, -0.58f}, 0.022f, 0.022f, 0);
    });
}

GlbBuilder shield() {
    return weapon("Shield", [](GlbBuilder& g, std::map<int, Mesh>& parts) {
        const int wood = g.addMaterial(pbr(0.62f, 0.1f, 0.08f));
        const int bronze = g.addMaterial(pbr(0.76f, 0.56f, 0.26f));
        // Upright on its rim: a disc facing +Z with a boss and a bronze rim.
        parts[wood].tube({0, 0.36f, -0.03f}, {0, 0.36f, 0.03f}, 0.34f, 0.34f, 0, 0.5f, 0.5f, 28);
        // Wider than the wood but thinner, so it shows only as a ring of 0.02 round the edge. Its
        // radius equals the height of its centre, which puts the lowest point at y = 0; the origin
        // is there, not at a grip.
        parts[bronze].tube({0, 0.36f, -0.02f}, {0, 0.36f, 0.02f}, 0.36f, 0.36f, 0, 0.5f, 0.5f, 28);
        parts[bronze].ellipsoid({0, 0.36f, 0.03f}, {0.08f, 0.08f, 0.05f}, 0);
    });
}

// banded changes the colours and the node name, while both crates share one geometry.
GlbBuilder crate(bool banded) {
    GlbBuilder g;
    const int wood = g.addMaterial(banded ? pbr(0.40f, 0.27f, 0.14f) : pbr(0.62f, 0.44f, 0.24f));
    const int trim = g.addMaterial(banded ? pbr(0.35f, 0.36f, 0.38f) : pbr(0.45f, 0.31f, 0.17f));
    std::map<int, Mesh> parts;
    // A 1.5 cube around its origin, as the arena stands crates at 0.75 x their scale.
    parts[wood].box({0, 0, 0}, {0.72f, 0.72f, 0.72f}, 0);
    // Three rails on each of the two z faces; the x faces get none.
    for (float y : {-0.7f, 0.0f, 0.7f})
        for (float z : {-0.75f, 0.75f}) parts[trim].box({0, y, z}, {0.76f, 0.06f, 0.02f}, 0);
    // The corner posts reach to 0.79 sideways and 0.76 up and down, so the crate is slightly
    // larger than the round 1.5.
    for (float x : {-0.75f, 0.75f})
        for (float z : {-0.75f, 0.75f}) parts[trim].box({x, 0, z}, {0.04f, 0.76f, 0.04f}, 0);
    std::vector<std::pair<int, Mesh>> list(parts.begin(), parts.end());
    addMesh(g, list, false);
    g.addNode({{"name", banded ? "Crate2" : "Crate"}, {"mesh", 0}});
    return g;
}

GlbBuilder coin(CoinKind kind) {
    GlbBuilder g;
    // Any kind other than Gold and Silver gets the last colour.
    const V3 face = kind == CoinKind::Gold ? V3{1.0f, 0.78f, 0.1f} : kind == CoinKind::Silver ? V3{0.78f, 0.8f, 0.84f} : V3{0.77f, 0.12f, 0.23f};
    const int metal = g.addMaterial(pbr(face.x, face.y, face.z));
    const int rim = g.addMaterial(pbr(face.x * 0.7f, face.y * 0.7f, face.z * 0.7f));
    std::map<int, Mesh> parts;
    // Upright on its edge, facing +Z, so the arena's spin about y shows it turning: a disc with a
    // darker raised rim and a raised centre.
    parts[metal].tube({0, 0.4f, -0.04f}, {0, 0.4f, 0.04f}, 0.38f, 0.38f, 0, 0.5f, 0.5f, 28);
    parts[rim].tube({0, 0.4f, -0.05f}, {0, 0.4f, 0.05f}, 0.4f, 0.4f, 0, 0.5f, 0.5f, 28);
    parts[rim].tube({0, 0.4f, -0.055f}, {0, 0.4f, 0.055f}, 0.16f, 0.16f, 0, 0.5f, 0.5f, 20);
    std::vector<std::pair<int, Mesh>> list(parts.begin(), parts.end());
    addMesh(g, list, false);
    g.addNode({{"name", "Coin"}, {"mesh", 0}});
    return g;
}

GlbBuilder tree() {
    GlbBuilder g;
    const int bark = g.addMaterial(pbr(0.36f, 0.24f, 0.14f));
    const int needles = g.addMaterial(pbr(0.12f, 0.36f, 0.16f));
    std::map<int, Mesh> parts;
    parts[bark].tube({0, 0, 0}, {0, 1.6f, 0}, 0.22f, 0.16f, 0);
    // Three cones, each 1.8 high and starting 1.0 above the one before, so each lower tip is
    // hidden in the next cone. The first also covers the trunk's top at 1.6.
    parts[needles].tube({0, 1.0f, 0}, {0, 2.8f, 0}, 1.3f, 0.0f, 0, 0.5f, 0.5f, 16);
    parts[needles].tube({0, 2.0f, 0}, {0, 3.8f, 0}, 1.0f, 0.0f, 0, 0.5f, 0.5f, 16);
    parts[needles].tube({0, 3.0f, 0}, {0, 4.8f, 0}, 0.7f, 0.0f, 0, 0.5f, 0.5f, 16);
    std::vector<std::pair<int, Mesh>> list(parts.begin(), parts.end());
    addMesh(g, list, false);
    g.addNode({{"name", "Tree"}, {"mesh", 0}});
    return g;
}

GlbBuilder wallPiece() {
    GlbBuilder g;
    const int stone = g.addMaterial(pbr(0.58f, 0.55f, 0.5f));
    const int dark = g.addMaterial(pbr(0.42f, 0.4f, 0.37f));
    std::map<int, Mesh> parts;
    // Four courses of blocks, every other one offset by half a block.
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 5; ++i) {
            // Even rows have their centres at -1.6 to 1.6, odd rows at -1.2 to 2.0.
            const float x = -2.0f + 0.4f + 0.8f * float(i) + (row % 2 ? 0.4f : 0.0f);
            if (x > 2.0f) continue;
            const float w = std::min(0.39f, 2.0f - x + 0.39f);
            // Blocks of 0.78 by 0.48 on a grid of 0.8 by 0.5 leave joints of 0.02. The sum of row
            // and i alternates the two stones along a row.
            parts[(row + i) % 2 ? stone : dark].box({x, 0.25f + 0.5f * float(row), 0}, {w, 0.24f, 0.3f}, 0);
        }
    std::vector<std::pair<int, Mesh>> list(parts.begin(), parts.end());
    addMesh(g, list, false);
    g.addNode({{"name", "Wall"}, {"mesh", 0}});
    return g;
}

// Takes the builder by value, so the caller's model stays as it was. New accessors, images and
// materials are appended at the end, which leaves the existing indices valid.
GlbBuilder texturedFirst(GlbBuilder g) {
    const int w = 8, h = 8;
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 255);
    // Red and alpha stay at 255; green and blue rise with the column from 40 to 68.
    for (size_t p = 0; p < rgba.size(); p += 4) rgba[p + 1] = rgba[p + 2] = uint8_t(40 + 4 * (p / 4 % 8));
    const int tex = g.addImage(png(w, h, rgba), "image/png");
    const int mat = g.addMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
    const int pos = g.addFloats({-0.5f, 0, 0, 0.5f, 0, 0, 0, 1, 0}, "VEC3", true);
    const int uv = g.addFloats({0, 1, 1, 1, 0.5f, 0}, "VEC2");
    const Json prim = {{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"indices", g.addIndices({0, 1, 2})}, {"material", mat}};
    // Finds the first node that shows a mesh and puts the triangle before that mesh's other
    // primitives. The position matters here, not the material index, which may well be the
    // highest.
    for (Json& node : g.doc["nodes"]) {
        if (!node.contains("mesh")) continue;
        Json& prims = g.doc["meshes"][node["mesh"].get<size_t>()]["primitives"];
        prims.insert(prims.begin(), prim);
        return g;
    }
    // Reached when no node has a mesh, as in the clip models: the triangle then gets a mesh and a
    // node of its own, added after the bones so that their indices stay the same.
    if (!g.doc.contains("meshes")) g.doc["meshes"] = Json::array();
    g.doc["meshes"].push_back({{"primitives", Json::array({prim})}});
    g.addNode({{"name", "Textured"}, {"mesh", g.doc["meshes"].size() - 1}});
    return g;
}

// Each entry is built and serialised on its own, so a change to one model leaves the bytes of the
// others alone unless it touches a shared helper. The flags of sword, crate and coin give several
// files from one function.
std::vector<ModelFile> allModels() {
    return {{"triangle.glb", triangle().bytes()},       {"gladiator.glb", gladiator().bytes()},
            {"gladiator_walk.glb", gladiatorWalk().bytes()}, {"gladiator_attack.glb", gladiatorAttack().bytes()},
            {"helmet.glb", helmet().bytes()},           {"draco_box.glb", dracoBox().bytes()},
            {"blend_panel.glb", blendPanel().bytes()},  {"box.glb", box().bytes()},
            {"gladiator_dead.glb", gladiatorDeath().bytes()}, {"bandit.glb", bandit().bytes()},
            {"wolf.glb", wolf().bytes()},               {"wolf_walk.glb", wolfWalk().bytes()},
            {"wolf_attack.glb", wolfAttack().bytes()},  {"wolf_dead.glb", wolfDeath().bytes()},
            {"sword.glb", sword(false).bytes()},        {"sword_gold.glb", sword(true).bytes()},
            {"club.glb", club().bytes()},               {"spear.glb", spear().bytes()},
            {"shield.glb", shield().bytes()},           {"crate.glb", crate(false).bytes()},
            {"crate_banded.glb", crate(true).bytes()},  {"tree.glb", tree().bytes()},
            {"wall.glb", wallPiece().bytes()},         {"coin_gold.glb", coin(CoinKind::Gold).bytes()},
            {"coin_silver.glb", coin(CoinKind::Silver).bytes()}, {"coin_jackpot.glb", coin(CoinKind::Jackpot).bytes()}};
}

} // namespace modelgen
