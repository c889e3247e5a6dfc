// GLSL of the 3D scene, one source for both renderers: the OpenGL program (GLSL 330, loose
// uniforms) and the Vulkan pipelines (GLSL 450, uniform blocks). Each side has a small header that
// declares its inputs under the names the shared bodies use; only the sun-shadow test differs.
#include "vk/scene_shaders.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace gfx::shaders {
namespace {

// OpenGL front part of the vertex shader. It brings its own #version line, which GLSL wants before
// the rest, so this text has to stay first when sceneVertex joins the pieces. The uniforms carry
// the names kVertexBody uses, and the three outputs are matched by name with the inputs in
// kFragmentInputsGl, so a rename has to happen in both. Joint indices arrive as floats, and the
// array length of 100 agrees with the clamp to 0..99 in the body and with the JointU block on the
// Vulkan side.
constexpr const char* kVertexInputsGl = R"GLSL(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNrm;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aJoints;
layout(location = 4) in vec4 aWeights;
uniform mat4 uVP;
uniform mat4 uModel;
uniform mat4 uJoints[100];
uniform int uSkinned;
uniform vec2 uUvScale;
uniform int uFire;
uniform vec4 uEmissive;
out vec3 vN;
out vec2 vUv;
out vec3 vW;
)GLSL";

// The byte offsets of these blocks are what the Vulkan renderer fills (std140).
constexpr const char* kBlocksVk = R"GLSL(layout(set = 0, binding = 0, std140) uniform FrameU {
    mat4 vp;
    vec4 ambient;
    vec4 hemiSky;
    vec4 hemiGround;
    vec4 lightDir[4];
    vec4 lightCol[4];
    ivec4 misc;
    vec4 params;
    vec4 camPos;
    vec4 pointPos[8];
    vec4 pointCol[8];
    mat4 lightVP;
} uFrame;
layout(set = 0, binding = 1, std140) uniform DrawU {
    mat4 model;
    vec4 color;
    vec4 tint;
    vec4 emissive;
    vec4 emisFactor;
    vec4 uvCut;
    ivec4 flags;
    ivec4 flags2;
} uDraw;
layout(set = 0, binding = 2, std140) uniform JointU {
    mat4 j[100];
} uJoint;
)GLSL";

// Vulkan front part of the vertex shader. The body's uniform names become macros for members of
// the blocks in kBlocksVk, so the body compiles unchanged; uUvScale, for example, turns into
// uDraw.uvCut.xy and uSkinned into uDraw.flags.x. There is no #version here, as sceneVertex puts
// it before kBlocksVk. Outputs are matched by location, so 0, 1 and 2 have to keep the meaning
// they have in kFragmentInputsVk. The fragment stage reads uEmissive and the per-draw uFire from
// the same members, so both stages agree on the effect.
constexpr const char* kVertexInputsVk = R"GLSL(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNrm;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aJoints;
layout(location = 4) in vec4 aWeights;
layout(location = 0) out vec3 vN;
layout(location = 1) out vec2 vUv;
layout(location = 2) out vec3 vW;
#define uVP uFrame.vp
#define uModel uDraw.model
#define uJoints uJoint.j
#define uSkinned uDraw.flags.x
#define uUvScale uDraw.uvCut.xy
#define uFire uDraw.flags2.z
#define uEmissive uDraw.emissive
)GLSL";

constexpr const char* kVertexBody = R"GLSL(mat4 joint(float i) { return uJoints[clamp(int(i), 0, 99)]; }
void main() {
    mat4 skin = mat4(1.0);
    if (uSkinned == 1 && aWeights.x + aWeights.y + aWeights.z + aWeights.w > 0.0001)
        skin = aWeights.x * joint(aJoints.x) + aWeights.y * joint(aJoints.y) + aWeights.z * joint(aJoints.z) +
               aWeights.w * joint(aJoints.w);
    mat4 m = uModel * skin;
    vec4 w = m * vec4(aPos, 1.0);
    vec3 n = mat3(m) * aNrm;
    if (uFire == 19 && length(n) > 0.00001) {
        float s = max(length(uModel[0].xyz), max(length(uModel[1].xyz), length(uModel[2].xyz)));
        w.xyz += normalize(n) * uEmissive.a * s;
    }
    vN = n;
    vUv = aUv * uUvScale;
    vW = w.xyz;
    gl_Position = uVP * w;
}
)GLSL";

// OpenGL front part of the fragment shader, again with its own #version line. The light macros
// expand inside material(), so they rely on the local names n, V, sun, irradiance and specular
// there. Loop bounds are the array sizes, with a break at the frame's count, so a count above 4 or
// 8 cannot read past the arrays. SCENE_RELIEF_BASE_CONSTANT is not defined on this side; unless
// SCENE_RELIEF_LOD0 is, the relief reads use textureGrad with the derivatives taken before the
// offset.
constexpr const char* kFragmentInputsGl = R"GLSL(#version 330 core
in vec3 vN;
in vec2 vUv;
in vec3 vW;
out vec4 outColor;
uniform sampler2D uTex;
uniform vec4 uColor;
uniform vec4 uTint;
uniform int uHasTex;
uniform int uMask;
uniform float uCutoff;
uniform int uUnlit;
uniform int uBlob;
uniform int uFire;
uniform int uSmoke;
uniform float uTime;
uniform vec2 uUvScale;
uniform vec3 uAmbient;
uniform vec3 uHemiSky;
uniform vec3 uHemiGround;
uniform vec3 uLightDir[4];
uniform vec3 uLightCol[4];
uniform int uLightCount;
uniform vec4 uPointPos[8];
uniform vec4 uPointCol[8];
uniform int uPointCount;
uniform int uAces;
uniform float uExposure;
uniform float uDesat;
uniform vec4 uEmissive;
uniform sampler2D uEmisTex;
uniform int uHasEmisTex;
uniform vec3 uEmisFactor;
uniform vec3 uCamPos;
uniform mat4 uLightVP;
uniform sampler2DShadow uShadow;
uniform int uHasShadow;
uniform int uReceiveShadow;
// The lights as loops: here they measured cheaper than written out light by light.
#define SCENE_SUN_LIGHTS \
    for (int i = 0; i < 4; ++i) { if (i >= uLightCount) break; sunLight(i, n, V, sun, irradiance, specular); }
#define SCENE_POINT_LIGHTS \
    for (int i = 0; i < 8; ++i) { if (i >= uPointCount) break; pointLight(i, n, irradiance); }
)GLSL";

// Vulkan front part of the fragment shader. The macros decode the specialisation constants into
// the switches the body tests. With kBranch 17, uSmoke and uBlob are 0 and uFire is 17; with -1,
// uSmoke is 1 and uFire is max(-1, 0) = 0; with -2, uBlob is 1. The default 1000 is no branch
// code, so it can mean that the draw's flags decide. kTextures 2 gives uHasTex 0 and uHasEmisTex
// 1. With kLights 2, the tests for lights 2 and 3 are constant and false.
constexpr const char* kFragmentInputsVk = R"GLSL(layout(location = 0) in vec3 vN;
layout(location = 1) in vec2 vUv;
layout(location = 2) in vec3 vW;
layout(location = 0) out vec4 outColor;
layout(set = 1, binding = 0) uniform sampler2D uTex;
layout(set = 1, binding = 1) uniform sampler2D uEmisTex;
layout(set = 2, binding = 0) uniform sampler2DShadow uShadow;
#define uColor uDraw.color
#define uTint uDraw.tint
#define uHasTex (kTextures < 0 ? uDraw.flags.y : kTextures & 1)
#define uMask uDraw.flags.z
// A pipeline made for one branch of main (kBranch, see fragmentBranch; kPerDraw reads it from the
// draw) and one lighting (kUnlit, -1 from the draw) turns those switches into constants, so the
// other branches' code is compiled out; kNoSunShadow does the same for the shadow map's taps when
// the frame has none, kTextures (bit 0 base, bit 1 emissive; -1 from the draw) for the reads of
// textures a draw does not have. A software rasteriser would otherwise run all of it under a mask.
// kReliefBaseLevel reads the relief ground at its base level (the renderer found it magnified).
layout(constant_id = 0) const int kBranch = 1000;
layout(constant_id = 1) const int kUnlit = -1;
layout(constant_id = 2) const bool kNoSunShadow = false;
layout(constant_id = 3) const int kTextures = -1;
layout(constant_id = 4) const bool kReliefBaseLevel = false;
// The frame's sun and point light counts (-1 from the frame's block). Written out light by light:
// a loop would read the blocks at a varying offset, which a software rasteriser gathers lane by
// lane, and with a count fixed the lights a frame does not have are compiled out.
layout(constant_id = 5) const int kLights = -1;
layout(constant_id = 6) const int kPoints = -1;
#define SCENE_RELIEF_BASE_CONSTANT kReliefBaseLevel
const bool kPerDraw = kBranch == 1000;
#define uUnlit (kUnlit < 0 ? uDraw.flags.w : kUnlit)
#define uBlob (kPerDraw ? uDraw.flags2.x : int(kBranch == -2))
#define uHasEmisTex (kTextures < 0 ? uDraw.flags2.y : (kTextures >> 1) & 1)
#define uFire (kPerDraw ? uDraw.flags2.z : max(kBranch, 0))
#define uSmoke (kPerDraw ? uDraw.flags2.w : int(kBranch == -1))
#define uUvScale uDraw.uvCut.xy
#define uCutoff uDraw.uvCut.z
#define uTime uDraw.uvCut.w
#define uEmissive uDraw.emissive
#define uEmisFactor uDraw.emisFactor.rgb
#define uAmbient uFrame.ambient.rgb
#define uHemiSky uFrame.hemiSky.rgb
#define uHemiGround uFrame.hemiGround.rgb
#define uLightDir uFrame.lightDir
#define uLightCol uFrame.lightCol
#define uLightCount (kLights < 0 ? uFrame.misc.x : kLights)
#define uAces uFrame.misc.y
#define uPointCount (kPoints < 0 ? uFrame.misc.z : kPoints)
#define SCENE_SUN_LIGHT(i) if (i < uLightCount) sunLight(i, n, V, sun, irradiance, specular);
#define SCENE_SUN_LIGHTS SCENE_SUN_LIGHT(0) SCENE_SUN_LIGHT(1) SCENE_SUN_LIGHT(2) SCENE_SUN_LIGHT(3)
#define SCENE_POINT_LIGHT(i) if (i < uPointCount) pointLight(i, n, irradiance);
#define SCENE_POINT_LIGHTS SCENE_POINT_LIGHT(0) SCENE_POINT_LIGHT(1) SCENE_POINT_LIGHT(2) SCENE_POINT_LIGHT(3) \
    SCENE_POINT_LIGHT(4) SCENE_POINT_LIGHT(5) SCENE_POINT_LIGHT(6) SCENE_POINT_LIGHT(7)
#define uPointPos uFrame.pointPos
#define uPointCol uFrame.pointCol
#define uExposure uFrame.params.x
#define uDesat uFrame.params.y
#define uCamPos uFrame.camPos.xyz
#define uLightVP uFrame.lightVP
)GLSL";

constexpr const char* kHelpers = R"GLSL(const float PI = 3.14159265;
float H(float x, float y) { return fract(sin(dot(vec2(x, y), vec2(127.1, 311.7))) * 43758.5453); }
float H2(vec2 p) { return H(p.x, p.y); }
float N2(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(H2(i), H2(i + vec2(1, 0)), u.x), mix(H2(i + vec2(0, 1)), H2(i + vec2(1, 1)), u.x), u.y);
}
float N(float x, float y) { return N2(vec2(x, y)); }
float F2(vec2 p) {
    float s = 0.0, a = 0.55;
    for (int i = 0; i < 5; ++i) {
        s += a * N2(p);
        p = p * 2.03 + vec2(1.7, 9.2);
        a *= 0.5;
    }
    return s;
}
float F(float x, float y) { return F2(vec2(x, y)); }
// Smoothstep that also falls when a > b.
float S(float a, float b, float x) {
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
float sat(float x) { return clamp(x, 0.0, 1.0); }
vec3 encode(vec3 c) {
    float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = mix(c, vec3(y), clamp(uDesat, 0.0, 1.0));
    c = max(c, vec3(0.0));
    vec3 lo = 12.92 * c, hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, lo, vec3(lessThan(c, vec3(0.0031308))));
}
void emit(vec3 c, float a) { outColor = vec4(encode(c), a); }
vec3 aces(vec3 c) {
    c = c * uExposure / 0.6;
    c = mat3(vec3(0.59719, 0.07600, 0.02840), vec3(0.35458, 0.90834, 0.13383), vec3(0.04823, 0.01566, 0.83777)) * c;
    c = (c * (c + 0.0245786) - 0.000090537) / (c * (0.983729 * c + 0.4329510) + 0.238081);
    c = mat3(vec3(1.60475, -0.10208, -0.00327), vec3(-0.53108, 1.10813, -0.07276), vec3(-0.07367, -0.00605, 1.07602)) * c;
    return clamp(c, 0.0, 1.0);
}
)GLSL";

// OpenGL: 25 taps one texel apart; a per-draw switch keeps unlit quads out of the shadow.
constexpr const char* kSunShadowGl = R"GLSL(float sunShadow(vec3 w, vec3 n) {
#ifdef SCENE_NO_SUN_SHADOW
    // Drawn where no caster's shadow reaches: every tap would pass.
    return 1.0;
#else
    if (uHasShadow == 0 || uReceiveShadow == 0 || uLightCount < 1) return 1.0;
    vec4 p = uLightVP * vec4(w + n * 0.035, 1.0);
    vec3 q = p.xyz / max(p.w, 0.00001) * 0.5 + 0.5;
    if (any(lessThanEqual(q, vec3(0.0))) || any(greaterThanEqual(q, vec3(1.0)))) return 1.0;
#ifndef SCENE_SHADOW_TAPS
    // The same 25 filtered comparisons from 9: every tap has the same fraction f, so the 6 texels
    // each way weigh 1 - f, 1, 1, 1, 1, f. Each pair of them is one filtered tap placed where the
    // filter gives the pair's ratio, weighted by the pair's sum. A software rasteriser pays per tap.
    vec2 size = vec2(textureSize(uShadow, 0));
    vec2 t = q.xy * size - 0.5;
    vec2 f = fract(t), b = floor(t) - 2.0;
    vec3 wx = vec3(2.0 - f.x, 2.0, 1.0 + f.x), wy = vec3(2.0 - f.y, 2.0, 1.0 + f.y); // the pairs' sums
    vec3 x = (b.x + vec3(0.5 + 1.0 / wx.x, 3.0, 4.5 + f.x / wx.z)) / size.x;
    vec3 y = (b.y + vec3(0.5 + 1.0 / wy.x, 3.0, 4.5 + f.y / wy.z)) / size.y;
    vec3 r0 = vec3(texture(uShadow, vec3(x.x, y.x, q.z)), texture(uShadow, vec3(x.y, y.x, q.z)),
                   texture(uShadow, vec3(x.z, y.x, q.z)));
    vec3 r1 = vec3(texture(uShadow, vec3(x.x, y.y, q.z)), texture(uShadow, vec3(x.y, y.y, q.z)),
                   texture(uShadow, vec3(x.z, y.y, q.z)));
    vec3 r2 = vec3(texture(uShadow, vec3(x.x, y.z, q.z)), texture(uShadow, vec3(x.y, y.z, q.z)),
                   texture(uShadow, vec3(x.z, y.z, q.z)));
    float s = wy.x * dot(r0, wx) + wy.y * dot(r1, wx) + wy.z * dot(r2, wx);
    return s / 25.0;
#else
    vec2 texel = 1.0 / vec2(textureSize(uShadow, 0));
    float s = 0.0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) s += texture(uShadow, vec3(q.xy + vec2(x, y) * texel, q.z));
    return s / 25.0;
#endif
#endif
}
float rtSkyOpen(vec3 p) { return 1.0; }
vec4 rtPuddleReflect(vec3 p) { return vec4(0.0); }
)GLSL";

// Vulkan shadow map: 9 taps 1.35 texels apart; mode 2 (ray query) is answered by the ray-query
// variant of this shader, so here it counts as unshadowed.
constexpr const char* kSunShadowVk = R"GLSL(float sunShadow(vec3 w, vec3 n) {
    if (kNoSunShadow || uFrame.misc.w != 1) return 1.0;
    vec4 p = uFrame.lightVP * vec4(w + 0.045 * n, 1.0);
    vec3 s = p.xyz / max(p.w, 1e-5);
    vec2 uv = s.xy * 0.5 + 0.5;
    if (s.z <= 0.0 || s.z >= 1.0 || uv.x <= 0.0 || uv.x >= 1.0 || uv.y <= 0.0 || uv.y >= 1.0) return 1.0;
    float step = 1.35 / float(textureSize(uShadow, 0).x);
    // Written out: a loop costs a software rasteriser its control flow on every fragment.
#define SCENE_TAP(x, y) texture(uShadow, vec3(uv + vec2(x, y) * step, s.z))
    float sum = SCENE_TAP(-1, -1) + SCENE_TAP(0, -1) + SCENE_TAP(1, -1) + SCENE_TAP(-1, 0) + SCENE_TAP(0, 0) +
                SCENE_TAP(1, 0) + SCENE_TAP(-1, 1) + SCENE_TAP(0, 1) + SCENE_TAP(1, 1);
    return sum / 9.0;
}
float rtSkyOpen(vec3 p) { return 1.0; }
vec4 rtPuddleReflect(vec3 p) { return vec4(0.0); }
)GLSL";

// Effect functions, the lit material and main. main tests smoke first, then the effect codes with
// their own function, then blob, then 19, and hands whatever is left to material(); fragmentBranch
// has to keep that order. The effects discard fragments they do not cover and otherwise write one
// colour through emit. uCutoff is the alpha limit in material() but a parameter elsewhere: in
// alloySpark 1.25 means variant 1 at life 0.25. material() takes the derivatives of uv before the
// relief shifts it, so the texture footprint does not jump with the height.
constexpr const char* kEffects = R"GLSL(// Signed width of the flame column at uv: a noise-warped column narrowing towards the top,
// carved by a third noise and faded in over the bottom.
float fireShape(vec2 uv, float t) {
    float u = uv.x, y = sat(uv.y), h = 1.0 - y;
    float n = F(3.2 * u, 1.8 * y + 1.2 * t), m = F(6.8 * u + 2.4, 3.6 * y + 1.85 * t);
    float x = u + (n - 0.5) * (0.04 + 0.22 * h);
    float profile = (0.04 + 0.24 * pow(y, 0.8)) * (0.58 + 0.42 * m);
    float d = profile - abs(x - 0.5) + 0.055 * (n - 0.5) * (0.3 + h);
    float carve = F(5.5 * x, 4.2 * y + 1.7 * t);
    d -= 0.045 * S(0.35, 0.7, 0.55 - carve) * (0.25 + h);
    return d * S(0.0, 0.18, y);
}
float segment(vec2 p, vec2 a, vec2 b, out float k) {
    vec2 ab = b - a;
    k = dot(p - a, ab) / max(dot(ab, ab), 1e-8);
    return length(p - (a + ab * clamp(k, 0.0, 1.0)));
}

bool smokePuff(float u, float v) {
    float t = uTime, p = uCutoff;
    float seed = 0.17 * vW.x, life = sat(p);
    vec2 A = vec2(F(2.8 * u + 0.16 * t, 2.8 * v + 0.11 * t + seed), F(2.8 * u + 5.4 - 0.13 * t, 2.8 * v + 1.8 - 0.13 * t));
    vec2 B = vec2(F(7.2 * u + 0.29 * t, 7.2 * v + seed), F(7.2 * u - 0.24 * t, 7.2 * v - 2.1));
    vec2 d = vec2(u, v) + 0.24 * (A - 0.5) + 0.10 * (B - 0.5);
    float lo = F(2.35 * d.x + seed, 2.35 * d.y + 0.07 * t), hi = F(6.6 * d.x - 0.15 * t, 6.6 * d.y - 0.4 * seed);
    float density = 0.58 * lo + 0.42 * hi;
    vec2 c = 2.0 * d - 1.0 + 0.62 * (vec2(lo, hi) - 0.5);
    float box = 1.0 - S(0.22, 0.96, max(0.88 * abs(c.x), 1.08 * abs(c.y)));
    float frame = 1.0 - S(0.40, 0.50, max(abs(u - 0.5), abs(v - 0.5)));
    float threshold = mix(0.10, 0.82, life);
    float shape = box * frame * S(0.26, 0.70, density) * S(threshold, threshold + 0.24, density);
    float alpha = min(shape * S(0.015, 0.22, shape) * S(0.0, 0.13, life) * (1.0 - S(0.40, 1.0, life)) * uTint.a *
                          S(0.03, 0.42, vW.y), 0.40);
    if (alpha < 0.014) discard;
    emit(uTint.rgb * (0.70 + 0.38 * hi), alpha);
    return true;
}

void alloyFlame(float u, float v) {
    float p = uCutoff;
    float variant = floor(p + 0.001);
    float seed = 17.0 * fract(p) + 0.31 * vW.x + 0.27 * vW.z;
    float t = mod(uTime, 1000.0);
    float speed = variant < 0.5 ? 1.0 : (variant < 1.5 ? 0.45 : 0.6);
    float y = sat(v), h = 1.0 - y;
    float n = F(3.0 * u + seed, 2.2 * y + 2.4 * t * speed), m = F(7.0 * u - seed, 4.5 * y + 3.6 * t * speed);
    float x = u - 0.5 + (n - 0.5) * (0.10 + 0.30 * h);
    float width = mix(0.36, 0.04, pow(h, 0.85)) * (0.75 + 0.5 * m);
    float d = width - abs(x);
    float tongues = S(0.25, 0.75, F(4.0 * u + 2.0 * seed, 3.0 * y + 3.0 * t * speed) + 0.35 - 0.45 * h);
    float shape = S(0.0, 0.08, d) * tongues * S(0.0, 0.18, y) * S(1.0, 0.82, y);
    float heat = sat(4.0 * d * (0.4 + 0.8 * y) + 0.25 * m);
    vec3 c0 = vec3(0.35, 0.02, 0.0), c1 = vec3(1.0, 0.22, 0.01), c2 = vec3(1.0, 0.62, 0.08), c3 = vec3(1.0, 0.95, 0.75);
    if (variant > 0.5 && variant < 1.5) {
        c0 = vec3(0.02, 0.06, 0.35); c1 = vec3(0.10, 0.45, 1.0); c2 = vec3(0.45, 0.85, 1.0); c3 = vec3(0.92, 0.98, 1.0);
    } else if (variant >= 1.5) {
        c0 = vec3(0.02, 0.18, 0.02); c1 = vec3(0.12, 0.75, 0.08); c2 = vec3(0.55, 1.0, 0.18); c3 = vec3(0.92, 1.0, 0.7);
    }
    vec3 col = mix(c0, c1, S(0.0, 0.3, heat));
    col = mix(col, c2, S(0.3, 0.65, heat));
    col = mix(col, c3, S(0.65, 1.0, heat));
    float alpha = min(shape * (0.35 + 0.65 * heat) * uTint.a, 0.95);
    if (alpha < 0.02) discard;
    emit(1.5 * col, alpha);
}

void alloySpark(float u, float v) {
    float variant = floor(uCutoff + 0.001), life = fract(uCutoff);
    vec2 q = 2.0 * (vec2(u, v) - 0.5);
    float r = length(q);
    float core = exp(-9.0 * r * r), halo = 0.45 * exp(-2.2 * r * r), shape = core + halo;
    if (variant > 0.5 && variant < 1.5) {
        float star = pow(abs(cos(3.0 * atan(q.y, q.x))), 18.0) * exp(-2.6 * r);
        shape = 0.9 * core + 0.9 * star + 0.5 * halo;
    }
    float fade = S(0.0, 0.12, life) * (1.0 - S(0.55, 1.0, life));
    vec3 hot = vec3(1.0, 0.85, 0.45), cool = vec3(1.0, 0.25, 0.02);
    if (variant > 0.5 && variant < 1.5) { hot = vec3(0.95, 1.0, 1.0); cool = vec3(0.35, 0.75, 1.0); }
    else if (variant >= 1.5) { hot = vec3(0.85, 1.0, 0.5); cool = vec3(0.15, 0.8, 0.12); }
    vec3 col = mix(hot, cool, sat(1.2 * life + 0.6 * r));
    float alpha = sat(shape * fade * uTint.a);
    if (alpha < 0.02) discard;
    emit(1.4 * col, alpha);
}

void ghost(float u, float v) {
    float t = uTime;
    float fade = 1.0 - sat(uCutoff);
    float n = F(3.2 * u, 2.4 * v - 0.18 * t);
    float veil = F(6.0 * u + 0.22 * t, 5.0 * v - 0.40 * t);
    float sway = 0.028 * v * sin(1.5 * t + 5.0 * v);
    vec2 q = vec2(u, v) - vec2(0.5 + sway + 0.03 * (n - 0.5), 0.40);
    float head = 1.0 - S(0.16, 0.33, length(vec2(1.28 * q.x, 1.02 * (q.y - 0.20))));
    float w = mix(0.20, 0.13, S(0.12, -0.40, q.y)) * (0.86 + 0.22 * veil);
    float hem = -0.46 + 0.055 * sin(8.0 * u + 2.1 * t) + 0.028 * sin(18.0 * u - 1.4 * t) + 0.07 * (n - 0.5);
    float cloth = (1.0 - S(w, w + 0.045, abs(q.x))) * S(hem, hem + 0.10, q.y) * S(0.46, 0.24, q.y);
    float tail = exp(-pow(2.4 * q.x, 2.0)) * S(-0.55, -0.28, q.y) * S(hem + 0.02, hem - 0.12, q.y);
    float body = max(head, max(cloth, 0.65 * tail));
    vec2 eL = (q - vec2(-0.07, 0.18)) * vec2(1.2, 1.85), eR = (q - vec2(0.075, 0.175)) * vec2(1.2, 1.85);
    float sockets = S(0.062, 0.02, length(eL)) + S(0.062, 0.02, length(eR));
    float pupils = exp(-90.0 * dot(eL, eL)) + exp(-90.0 * dot(eR, eR));
    float mouth = S(0.038, 0.01, length((q - vec2(0.0, 0.06)) * vec2(2.6, 6.0)));
    float rim = S(0.15, 0.55, body) * (1.0 - S(0.55, 0.95, body));
    float alpha = max(body * (0.22 + 0.50 * veil) * fade * (1.0 - min(0.82 * sockets + 0.65 * mouth, 0.9)),
                      max(0.55 * pupils * fade, 0.18 * tail * fade));
    if (alpha < 0.025) discard;
    vec3 col = mix(vec3(0.42, 0.58, 0.72), vec3(0.90, 0.94, 0.98), veil);
    col = mix(col, vec3(0.78, 0.88, 1.0), 0.55 * rim);
    col = mix(col, vec3(0.04, 0.06, 0.09), sat(sockets + mouth));
    col += vec3(0.55, 0.82, 1.0) * pupils;
    emit(col, min(alpha, 0.78));
}

void eyeAura(float u, float v) {
    float t = uTime;
    float n = F(2.2 * u + 2.5 * vW.x, 3.4 * v - 1.7 * t), m = F(5.5 * u + 1.7 * vW.z, 6.5 * v - 2.5 * t);
    float x = u - 0.5 + (n - 0.5) * (0.06 + 0.28 * v);
    float width = mix(0.18, 0.035, pow(v, 0.72)) * (0.62 + 0.75 * m);
    float d = width - abs(x);
    float column = S(0.0, 0.055, d) * S(0.0, 0.06, v) * S(1.0, 0.78, v);
    float tongues = S(0.28, 0.82, m + 0.22 - 0.40 * v);
    float heat = sat(0.9 * (1.0 - v) + 0.28 * n);
    vec3 dye = max(uTint.rgb, vec3(0.02));
    vec3 col = mix(0.20 * dye, dye, S(0.04, 0.40, heat));
    col = mix(col, mix(dye, vec3(0.92, 0.96, 1.0), 0.65), S(0.5, 1.0, heat) * (1.0 - v));
    float alpha = min(column * tongues * (0.30 + 0.75 * heat) * uTint.a, 0.92);
    if (alpha < 0.02) discard;
    emit(1.7 * col, alpha);
}

void stormRain(float u, float v) {
    vec2 L = vec2(u, -v);
    float f = max(length(uTint.rg), 0.0001);
    vec2 a = uTint.rg / f, b = vec2(-a.y, a.x);
    float t = mod(uTime, 1200.0), layer = uCutoff;
    vec2 Lp = L / max(uUvScale.x, 1.0);
    float g = F(2.4 * dot(Lp, b) - 0.42 * t, 1.1 * dot(Lp, a) + 0.9 * t + 3.7 * layer);
    float gust = S(0.30, 0.78, g);
    float density = sat(uTint.b * (0.35 + 1.05 * gust));
    float sum = 0.0;
    for (int k = 0; k < 2; ++k) {
        float fk = float(k);
        vec2 r = vec2(dot(L, b) + 0.5 * fk, dot(L, a));
        float c = floor(r.x);
        float h1 = H(c, 7.1 * layer + 3.3 * fk), h2 = H(c + 0.37, 2.9 * layer + 5.1 * fk);
        float h3 = H(c + 0.71, 4.3 * layer + 1.7 * fk), h4 = H(c + 0.19, 6.7 * layer + 8.9 * fk);
        float speed = (70.0 + 40.0 * h1) * (1.0 + 0.35 * layer);
        float period = 14.0 + 18.0 * h2;
        float len = (2.6 + 3.2 * h3) * clamp(f, 0.25, 1.0);
        float s = fract((r.y - t * speed) / period + h2) * period;
        float along = S(0.0, 0.7 * len, s) * (1.0 - S(0.85 * len, len, s));
        float x = fract(r.x) - 0.5 - 0.3 * (h1 - 0.5);
        float width = 0.035 + 0.03 * h2;
        float core = 1.0 - S(width, width + 0.9 * fwidth(r.x), abs(x));
        if (density >= h4) sum += core * along * (0.55 + 0.45 * h1);
    }
    float mist = layer < 0.5 ? 0.07 * uTint.b * S(0.55, 0.95, g) : 0.0;
    float alpha = min(sum * uTint.a + mist, 0.75);
    if (rtSkyOpen(vW) < 0.5) discard;
    vec3 e = uCamPos - vW;
    float D = length(e);
    vec3 dir = e / max(D, 0.0001);
    if (dir.y > 0.02 && D > uCamPos.y / dir.y - 2.5) discard;
    if (alpha < 0.01) discard;
    emit(vec3(0.74, 0.80, 0.88) * (0.85 + 0.25 * gust), alpha);
}

void stormGround(float u, float v) {
    float t = uTime;
    vec2 a = normalize(uTint.rg + vec2(0.0001, 0.0)), b = vec2(-a.y, a.x);
    float wind = uTint.b;
    vec2 P = vW.xz;
    vec2 c = 0.016 * P - a * t * (0.05 + 0.05 * wind);
    float shade = S(0.45, 0.82, 0.7 * F2(c) + 0.3 * F2(2.6 * c + vec2(3.1, 7.7)));
    float along = dot(P, a), across = dot(P, b);
    float g = F(0.045 * along - t * (0.55 + 0.45 * wind), 0.014 * across + 1.3);
    float g2 = F(0.30 * along - t * (3.2 + 2.0 * wind), 0.11 * across);
    float sheet = S(0.56, 0.86, g) * (0.45 + 0.55 * g2);
    vec2 e = 2.0 * abs(vec2(u, v) - 0.5);
    float fade = 1.0 - S(0.72, 1.0, max(e.x, e.y));
    float alpha = min((0.10 * shade + 0.07 * sheet) * fade * uTint.a, 0.18);
    if (alpha < 0.008) discard;
    emit(vec3(0.16, 0.18, 0.22), alpha);
}

void rain(float u, float v) {
    if (rtSkyOpen(vW) < 0.5) discard;
    float x = 2.0 * (u - 0.5);
    float taper = mix(0.42, 0.08, S(0.02, 0.88, v));
    float core = exp(-2.6 * pow(x / taper, 2.0));
    float along = S(0.0, 0.05, v) * (1.0 - S(0.62, 1.0, v));
    float head = exp(-pow(2.4 * x, 2.0) - pow(11.0 * (v - 0.07), 2.0));
    float alpha = min((0.62 * core * along + 0.4 * head) * uTint.a, 0.78);
    if (alpha < 0.02) discard;
    emit(mix(vec3(0.70, 0.80, 0.90), vec3(0.96, 0.98, 1.0), sat(0.85 * head + 0.25 * core)), alpha);
}

void splash(float u, float v) {
    if (rtSkyOpen(vW) < 0.5) discard;
    float life = sat(uCutoff);
    float r = length(2.0 * (vec2(u, v) - 0.5));
    float wet = exp(-1.7 * r * r) * (1.0 - life);
    float R = mix(0.12, 0.92, life);
    float ring = exp(-pow(11.0 * (r - R), 2.0)) * (1.0 - life);
    float ring2 = exp(-pow(16.0 * (r - 0.55 * R), 2.0)) * (1.0 - S(0.15, 0.72, life));
    float alpha = min((0.55 * wet + 0.85 * ring + 0.45 * ring2) * uTint.a, 0.82);
    if (alpha < 0.02) discard;
    vec3 col = mix(vec3(0.08, 0.10, 0.09), vec3(0.78, 0.88, 0.96), sat(1.2 * ring + ring2));
    vec4 mirror = rtPuddleReflect(vW);
    if (mirror.a > 0.0) {
        vec3 V = normalize(uCamPos - vW);
        col = mix(col, mirror.rgb, 0.35 + 0.65 * pow(1.0 - abs(V.y), 3.0));
        alpha = min(alpha + 0.25 * wet, 0.9);
    }
    emit(col, alpha);
}

void bolt(float u, float v) {
    float seed = 0.17 * vW.x + 0.13 * vW.z;
    float i = floor(14.0 * v), f = S(0.0, 1.0, fract(14.0 * v));
    float j0 = H(i, seed) - 0.5, j1 = H(i + 1.0, seed) - 0.5;
    float x = (u - 0.5) - 0.16 * mix(j0, j1, f);
    float core = exp(-pow(70.0 * x, 2.0)), mid = exp(-pow(22.0 * x, 2.0)), glow = exp(-pow(7.5 * x, 2.0));
    float b0 = 0.22 + 0.28 * H(seed, 3.0);
    float branch = 0.0;
    if (v > b0 && v < b0 + 0.34) {
        float k = (v - b0) / 0.34;
        float xb = x - 0.20 * k * (j0 >= 0.0 ? 1.0 : -1.0);
        branch = exp(-pow(48.0 * xb, 2.0)) * sin(PI * k) * (1.0 - 0.35 * k);
    }
    float ends = S(0.0, 0.03, v) * S(1.0, 0.93, v);
    float alpha = sat((0.38 * glow + 0.55 * mid + core + 0.9 * branch) * ends * uTint.a);
    if (alpha < 0.03) discard;
    emit(vec3(0.45, 0.62, 1.0) * glow + vec3(0.82, 0.90, 1.0) * mid + vec3(1.0, 0.98, 0.95) * core +
             vec3(0.75, 0.86, 1.0) * branch, alpha);
}

void swipe(float u, float v) {
    float x = abs(u - 0.5);
    float edge = 1.0 - S(0.28, 0.50, x);
    float tail = 1.0 - S(0.02, 0.98, v);
    float core = exp(-pow(7.0 * x, 2.0));
    vec3 dye = max(uTint.rgb, vec3(0.02));
    vec3 hot = mix(dye, vec3(1.0, 0.97, 0.88), 0.72 * (1.0 - v));
    float alpha = min(edge * tail * (0.42 + 0.58 * core) * uTint.a, 0.82);
    if (alpha < 0.02) discard;
    emit(mix(0.45 * dye, hot, sat(core)), alpha);
}

void aura(float u, float v) {
    float t = uTime;
    float x = u - 0.5;
    float seed = 0.37 * vW.x + 0.21 * vW.z;
    float scroll = 6.0 * v - 1.7 * t;
    float n = F(2.4 * x + seed, scroll), m = F(seed + 3.1, 1.6 * scroll + 2.2);
    float span = 0.065 + 0.085 * n;
    float d = abs(x) / max(span, 0.02);
    float body = (1.0 - S(0.32, 1.02, d)) * (0.30 + 0.70 * S(0.30, 0.78, n));
    float core = exp(-pow(16.0 * x, 2.0)) * (0.55 + 0.45 * m);
    float glow = exp(-pow(5.2 * x, 2.0)) * (0.40 + 0.30 * n);
    float ends = S(0.0, 0.10, v) * S(1.0, 0.86, v);
    vec3 dye = max(uTint.rgb, vec3(0.02));
    vec3 hot = mix(dye, vec3(1.0, 0.96, 0.86), 0.75);
    float heat = sat(1.15 * core + 0.30 * body * m);
    vec3 col = mix(mix(0.20 * dye, dye, S(0.04, 0.50, body + 0.35 * glow)), hot, S(0.22, 0.95, heat));
    float alpha = min((0.22 * glow + 0.48 * body + 0.36 * core) * ends * uTint.a, 0.68);
    if (alpha < 0.02) discard;
    emit(col, alpha);
}

void fire(float u, float v) {
    float t = uTime + 0.13 * vW.x;
    float y = sat(v), h = 1.0 - y;
    float d = fireShape(vec2(u, v), t);
    float depth = sat(6.5 * d);
    float flame = S(0.0, 0.055, d) * S(0.0, 0.1, u) * S(1.0, 0.9, u);
    float pocket = S(0.055, 0.0, abs(u - 0.5)) * S(0.5, 0.82, y) * S(1.0, 0.9, y) * depth;
    float heat = sat(depth * (0.22 + 0.38 * y) + 0.5 * pocket);
    vec3 fc = mix(vec3(0.22, 0.004, 0.0), vec3(0.92, 0.14, 0.0), S(0.02, 0.32, heat));
    fc = mix(fc, vec3(1.0, 0.5, 0.04), S(0.32, 0.68, heat));
    fc = mix(fc, vec3(1.0, 0.9, 0.62), pocket);
    float fa = flame * (0.2 + 0.8 * depth);
    float sn = F(1.5 * u + 0.08 * sin(0.3 * t), 1.1 * y + 0.32 * t);
    float up = S(0.5, 0.02, y);
    float sx = u + 0.36 * (sn - 0.5) + 0.03 * sin(0.35 * t);
    float smoke = S(0.14 + 0.06 * up, 0.0, abs(sx - 0.5)) * up * (0.25 + 0.75 * sn) * (1.0 - 0.9 * flame) *
                  S(0.0, 0.12, u) * S(1.0, 0.88, u);
    vec3 sc = vec3(0.18, 0.17, 0.15) * (0.45 + 0.7 * sn);
    float sa = 0.55 * smoke;
    float alpha = (fa + sa * (1.0 - fa)) * uTint.a;
    if (alpha < 0.015) discard;
    vec3 col = (sc * sa * (1.0 - fa) + fc * fa) / max(alpha / max(uTint.a, 0.001), 0.001);
    emit(col, alpha);
}

void leaf(float u, float v) {
    float p = uCutoff;
    vec2 q = vec2(u, v) - 0.5;
    float n = F(3.4 * u + p, 3.4 * v + p);
    float body = (1.0 - S(0.16, 0.46, length(vec2(1.15 * q.x, 1.85 * q.y)))) *
                 S(-0.02, 0.12, q.y + 0.28 + 0.35 * abs(q.x));
    if (body < 0.18) discard;
    float vein = exp(-pow(22.0 * q.x, 2.0)) * S(-0.2, 0.15, q.y);
    emit(uTint.rgb * (0.72 + 0.40 * n) * (1.0 - 0.28 * vein), S(0.18, 0.42, body) * uTint.a);
}

void branch(float u, float v) {
    float p = uCutoff;
    float x = 2.0 * abs(u - 0.5);
    float taper = mix(0.62, 0.28, v) * mix(0.82, 1.0, H(floor(9.0 * v + p), 2.0));
    if (x > taper) discard;
    float bark = 0.62 + 0.38 * H(floor(16.0 * v), floor(7.0 * p));
    float ridge = S(0.55, 0.95, N(6.0 * u, 14.0 * v));
    emit(uTint.rgb * bark * (0.82 + 0.28 * ridge), 1.0);
}

void rock(float u, float v) {
    float p = uCutoff;
    vec2 q = vec2(u, v) - 0.5;
    float edge = 0.30 + 0.14 * H(floor(2.4 * atan(q.y, q.x) + 8.0), floor(5.0 * p));
    if (length(q) > edge) discard;
    float light = 0.48 + 0.52 * sat(F2(4.0 * q + p));
    float crack = S(0.62, 0.78, N2(7.0 * q + 3.0));
    emit(uTint.rgb * light * (1.0 - 0.35 * crack), 1.0);
}

void splinter(float u, float v) {
    float p = uCutoff;
    float x = 2.0 * abs(u - 0.5);
    float jag = H(floor(12.0 * v + 4.0 * p), 3.0);
    float taper = mix(0.18, 0.92, S(0.0, 0.16, v)) * mix(0.62, 1.0, jag) * S(1.0, 0.78, v);
    if (x > taper) discard;
    float grain = 0.70 + 0.30 * H(floor(24.0 * v), floor(11.0 * p));
    vec3 rind = uTint.rgb * grain * (0.78 + 0.22 * N(8.0 * u, 18.0 * v));
    vec3 flesh = mix(uTint.rgb, vec3(0.78, 0.62, 0.40), 0.62);
    emit(mix(rind, flesh, S(0.22, 0.0, x)), uTint.a);
}

void bird(float u, float v) {
    float t = uTime;
    vec2 P = vec2(u, v - 0.5);
    float phase = 2.0 * PI * uCutoff;
    float flap = sin(13.5 * t + phase);
    float spread = mix(0.46, 1.0, sat(0.5 - 0.5 * flap));
    float body = 1.0 - S(0.82, 1.08, length((P - vec2(0.50, 0.0)) / vec2(0.155, 0.048)));
    float head = 1.0 - S(0.78, 1.08, length((P - vec2(0.675, 0.0)) / vec2(0.042, 0.032)));
    float beak = 0.0;
    float kb = (u - 0.71) / 0.12;
    if (kb > 0.0 && kb < 1.0) beak = 1.0 - S(0.004 + 0.006 * (1.0 - kb), 0.012 + 0.004 * (1.0 - kb), abs(P.y));
    float tail = 0.0;
    for (int i = -1; i <= 1; ++i) {
        float fi = float(i), k;
        float s = segment(P, vec2(0.36, 0.01 * fi), vec2(0.06, fi * mix(0.02, 0.055, spread)), k);
        if (k > 0.0 && k < 1.0) {
            float th = mix(0.016, 0.004, k);
            tail = max(tail, 1.0 - S(0.45 * th, th, s));
        }
    }
    float sigma = P.y < 0.0 ? -1.0 : 1.0;
    vec2 b0 = vec2(0.52, 0.0), b1 = vec2(0.30 - 0.04 * flap, 0.40 * sigma * spread);
    float boneLen = length(b1 - b0);
    float along = dot(P - b0, (b1 - b0) / max(boneLen, 1e-6));
    float k = sat(along / max(boneLen, 1e-6));
    float kk;
    float s = segment(P, b0, b1, kk);
    float hw = mix(0.055, 0.012, k) * (0.75 + 0.25 * sin(PI * k));
    float wing = (along > 0.02 && along < boneLen) ? 1.0 - S(0.42 * hw, hw, s) : 0.0;
    if (k > 0.62) wing *= S(0.05, 0.18, abs(fract(9.0 * k + 0.15 * sigma) - 0.5));
    float cover = max(max(body, head), max(beak, max(tail, wing)));
    if (cover < 0.2) discard;
    vec3 col = mix(vec3(0.045, 0.038, 0.030), vec3(0.11, 0.085, 0.055), sat(wing));
    col = mix(col, vec3(0.16, 0.13, 0.09), 0.65 * body * S(0.02, -0.02, abs(P.y) - 0.012));
    col = mix(col, vec3(0.025, 0.022, 0.018), S(0.55, 0.95, k) * wing);
    col = mix(col, vec3(0.28, 0.25, 0.20), 0.55 * S(0.15 * hw, 0.85 * hw, s) * wing);
    col *= (0.82 + 0.28 * F(9.0 * u, 22.0 * P.y + phase)) * mix(0.75, 1.08, spread);
    col = mix(col, vec3(0.42, 0.26, 0.08), beak);
    col = mix(col, vec3(0.85, 0.82, 0.7), head * (1.0 - S(0.006, 0.011, length(P - vec2(0.692, 0.012 * sigma)))));
    col = mix(col, vec3(0.02), 1.0 - S(0.0025, 0.0055, length(P - vec2(0.694, 0.012 * sigma))));
    emit(col, S(0.2, 0.55, cover));
}

void hull(float u, float v) {
    if (!gl_FrontFacing) discard;
    float t = uTime;
    vec3 n = normalize(vN), V = normalize(uCamPos - vW);
    float c = sat(abs(dot(n, V)));
    float rim = pow(1.0 - c, 1.45);
    float nz = F(1.55 * vW.x + 0.35 * vW.y + 0.31 * t, 1.55 * vW.z + 0.22 * t);
    float m = F(6.0 * u + 0.72 * t, 6.0 * v - 0.41 * t);
    float ember = S(0.76, 0.95, m) * rim;
    float fresnel = rim * (0.58 + 0.42 * nz);
    float wash = 0.20 * pow(c, 0.55) * (0.62 + 0.38 * nz);
    float alpha = min((0.92 * fresnel + wash + 0.8 * ember) * uTint.a, 0.88);
    if (alpha < 0.02) discard;
    emit(1.55 * (max(uTint.rgb, vec3(0.05, 0.0, 0.0)) * (0.42 + 1.85 * fresnel) + vec3(1.0, 0.46, 0.14) * ember), alpha);
}

// Light i of the sun's list and point light i, added to the material's sums.
void sunLight(int i, vec3 n, vec3 V, float sun, inout vec3 irradiance, inout vec3 specular) {
    vec3 L = uLightDir[i].xyz;
    float ndl = max(dot(n, L), 0.0);
    float scale = i == 0 ? mix(0.20, 1.0, sun) : 1.0;
    irradiance += uLightCol[i].rgb * ndl * scale;
    vec3 h = normalize(L + V);
    specular += uLightCol[i].rgb * pow(max(dot(n, h), 0.0), 26.0) * 0.10 * scale * ndl;
}
void pointLight(int i, vec3 n, inout vec3 irradiance) {
    vec3 d = uPointPos[i].xyz - vW;
    float dist = length(d);
    float att = clamp(1.0 - dist / max(uPointPos[i].w, 0.001), 0.0, 1.0);
    att *= att;
    float ndl = max(dot(n, d / max(dist, 0.0001)), 0.0);
    irradiance += uPointCol[i].rgb * att * (0.72 * ndl + 0.40 * max(n.y, 0.0));
}

void material(float u, float v) {
    vec3 n = normalize(vN);
    if (!gl_FrontFacing) n = -n;
    vec3 flatN = n;
    float occlusion = 1.0;
    vec2 uv = vec2(u, v);
    vec2 du1 = dFdx(uv), du2 = dFdy(uv);
#ifdef SCENE_BRANCH
    const int fx = SCENE_BRANCH, unlit = SCENE_UNLIT;
#else
    int fx = uFire, unlit = uUnlit;
#endif
    const vec3 lw = vec3(0.30, 0.59, 0.11);
#ifdef SCENE_RELIEF_LOD0
    // The renderer found the ground magnified wherever it is drawn: every read of this step is then
    // the base level's bilinear texel, read without the filter's footprint (costly in software). The
    // heights come from the ground's second picture, its luminance as one float a texel: filtering
    // is linear, so that is the luminance of the filtered colour, read from one channel instead of four.
#define reliefTexel(p) textureLod(uTex, p, 0.0)
#define reliefHeight(p) textureLod(uEmisTex, p, 0.0).r
#elif defined(SCENE_RELIEF_BASE_CONSTANT)
#define reliefTexel(p) (SCENE_RELIEF_BASE_CONSTANT ? textureLod(uTex, p, 0.0) : textureGrad(uTex, p, du1, du2))
#define reliefHeight(p) (SCENE_RELIEF_BASE_CONSTANT ? textureLod(uEmisTex, p, 0.0).r : dot(reliefTexel(p).rgb, lw))
#else
#define reliefTexel(p) textureGrad(uTex, p, du1, du2)
#define reliefHeight(p) dot(reliefTexel(p).rgb, lw)
#endif
    bool framed = false;
    vec4 around = vec4(0.0); // hL, hR, hU, hD
    if (fx == 7 && uHasTex == 1) {
        vec3 dp1 = dFdx(vW), dp2 = dFdy(vW);
        vec3 a = cross(dp2, n), b = cross(n, dp1);
        vec3 T = a * du1.x + b * du2.x, B = a * du1.y + b * du2.y;
        float m2 = max(dot(T, T), dot(B, B));
        if (m2 > 1e-8) {
            float inv = inversesqrt(m2);
            mat3 tbn = mat3(T * inv, B * inv, n);
            vec3 w = transpose(tbn) * normalize(uCamPos - vW);
            float h0 = reliefHeight(uv);
            uv -= w.xy * (h0 - 0.42) * 0.016 / max(abs(w.z), 0.28);
            float hR = reliefHeight(uv + vec2(0.009, 0.0));
            float hL = reliefHeight(uv - vec2(0.009, 0.0));
            float hU = reliefHeight(uv + vec2(0.0, 0.009));
            float hD = reliefHeight(uv - vec2(0.0, 0.009));
            n = normalize(tbn * normalize(vec3(3.4 * (hL - hR), 3.4 * (hD - hU), 1.0)));
            around = vec4(hL, hR, hU, hD);
            framed = true;
        }
    }
    vec4 base = uColor * uTint;
    // The relief's centre height is the luminance of the texel the base colour reads.
    vec4 texel = uHasTex == 1 ? ((fx == 7) ? reliefTexel(uv) : texture(uTex, vec2(u, v))) : vec4(1.0);
    if (framed)
        occlusion = clamp(1.0 - (dot(around, vec4(0.25)) - dot(texel.rgb, lw)) * 6.0, 0.58, 1.0);
    base *= texel;
    if (uMask == 1 && base.a < uCutoff) discard;
    if (unlit == 2) {
        // The character preview's flat light.
        float d = max(dot(n, uLightDir[0].xyz), 0.0);
        outColor = vec4(pow(clamp(base.rgb * (1.2 + 2.0 * d) / PI, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
        return;
    }
    if ((fx == 11 || fx == 12) && uEmissive.a > 0.02) {
        float k = fx == 11 ? 2.6 : 1.25;
        vec3 cell = floor(k * vW);
        float nn = H(cell.x + 13.1 * cell.y, cell.z + 13.1 * cell.y), mm = H(cell.x + 3.7 * cell.z, cell.y + 1.7);
        float threshold = uEmissive.a * (fx == 11 ? 1.15 : 0.9) * mix(0.08, 1.0, S(0.30, 1.35, vW.y));
        if (nn < threshold && mm > 0.22) discard;
        base.rgb *= mix(0.42, 1.0, S(threshold, threshold + 0.14, nn));
    }
    vec3 glow = vec3(0.0);
    if (fx == 21 && uHasTex == 1) {
        float t = uTime;
        vec4 src = texture(uTex, vec2(u, v));
        float luma = dot(src.rgb, vec3(0.30, 0.55, 0.15));
        float mask = S(0.055, 0.20, luma) * S(0.04, 0.16, src.r - src.b);
        float rise = F(11.9 * u + 2.0 * vW.x, 21.6 * v - 1.7 * t);
        float lick = F(25.2 * u + 2.2, 28.8 * v - 2.6 * t);
        float flicker = 0.78 + 0.22 * sin(8.0 * t + 17.0 * vW.y + 11.0 * vW.x);
        float heat = sat(mask * flicker * (0.22 + 0.78 * rise) * (0.40 + 0.60 * lick));
        vec3 ember = mix(vec3(0.55, 0.03, 0.0), vec3(1.0, 0.32, 0.02), S(0.10, 0.45, heat));
        ember = mix(ember, vec3(1.0, 0.72, 0.12), S(0.45, 0.75, heat));
        ember = mix(ember, vec3(1.0, 0.96, 0.72), S(0.72, 0.98, heat * lick));
        float e = S(0.0, 0.50, mask);
        base.rgb = mix(base.rgb, 0.22 * ember, e);
        glow = ember * e * (1.15 + 1.35 * heat);
    }
    vec3 colour;
    if (unlit == 1) {
        colour = base.rgb;
    } else {
        vec3 V = normalize(uCamPos - vW);
        vec3 irradiance = uAmbient + mix(uHemiGround, uHemiSky, 0.5 * n.y + 0.5);
        vec3 specular = vec3(0.0);
        float sun = uLightCount > 0 ? sunShadow(vW, flatN) : 1.0;
        SCENE_SUN_LIGHTS
        SCENE_POINT_LIGHTS
        colour = base.rgb * irradiance * occlusion / PI + specular * (fx == 7 ? 0.45 : 1.0) +
                 uHemiSky * pow(1.0 - max(dot(n, V), 0.0), 2.8) * 0.06;
    }
    vec3 emis = uEmisFactor;
#ifndef SCENE_RELIEF_LOD0
    if (uHasEmisTex == 1) emis *= texture(uEmisTex, vec2(u, v)).rgb;
#endif
    colour += uEmissive.rgb + glow + emis * uTint.rgb;
    colour = uAces == 1 ? aces(colour) : clamp(colour * uExposure, 0.0, 1.0);
    emit(colour, base.a);
}

void main() {
    float u = vUv.x, v = vUv.y;
#ifdef SCENE_BRANCH
    // The renderer chose the branch for the draw: -1 smoke, -2 blob, else the effect code (the
    // material's codes among them, 0 for the plain material), and the material's lighting
    // (SCENE_UNLIT). A software rasteriser would otherwise pay for every branch on every fragment.
    const bool smoke = SCENE_BRANCH == -1, blob = SCENE_BRANCH == -2;
    const int k = SCENE_BRANCH;
#else
    bool smoke = uSmoke == 1, blob = uBlob == 1;
    int k = uFire;
#endif
    if (smoke) { smokePuff(u, v); return; }
    if (k == 17) { alloyFlame(u, v); return; }
    if (k == 18) { alloySpark(u, v); return; }
    if (k == 20) { ghost(u, v); return; }
    if (k == 22) { eyeAura(u, v); return; }
    if (k == 15) { stormRain(u, v); return; }
    if (k == 16) { stormGround(u, v); return; }
    if (k == 2) { rain(u, v); return; }
    if (k == 3) { splash(u, v); return; }
    if (k == 4) { bolt(u, v); return; }
    if (k == 6) { swipe(u, v); return; }
    if (k == 5) { aura(u, v); return; }
    if (k == 1) { fire(u, v); return; }
    if (k == 8) { leaf(u, v); return; }
    if (k == 9) { branch(u, v); return; }
    if (k == 10) { rock(u, v); return; }
    if (k == 14) { splinter(u, v); return; }
    if (k == 13) { bird(u, v); return; }
    if (blob) {
        float alpha = exp(-2.6 * dot(2.0 * (vec2(u, v) - 0.5), 2.0 * (vec2(u, v) - 0.5))) * uTint.a;
        if (alpha < 0.004) discard;
        outColor = vec4(0.0, 0.0, 0.0, alpha);
        return;
    }
    if (k == 19) { hull(u, v); return; }
    material(u, v);
}
)GLSL";

} // namespace

// Joins the vertex shader for one target from constant pieces. Both texts are built on the first
// call, whichever target is asked for, and kept as function-local statics: later calls do no
// string work, the initialisation is thread-safe by the language, and the returned reference stays
// valid until the program's statics are destroyed, so callers need no copy.
const std::string& sceneVertex(Target target) {
    static const std::string gl = std::string(kVertexInputsGl) + kVertexBody;
    // The order of the pieces matters. #version has to open the text, and the blocks have to stand
    // before the body, where the macros of kVertexInputsVk expand to uFrame, uDraw and uJoint.
    static const std::string vk = std::string("#version 450\n") + kBlocksVk + kVertexInputsVk + kVertexBody;
    return target == Target::OpenGL ? gl : vk;
}

// Fragment counterpart of sceneVertex, with the same once-built strings. kEffects calls sunShadow,
// rtSkyOpen and rtPuddleReflect, which both shadow pieces define, so a replacement for either
// piece has to offer all three. With the versions used here the sky counts as open, so the rain
// effects keep their fragments, and the reflection has alpha 0, so splash leaves its mirror part
// out.
const std::string& sceneFragment(Target target) {
    // GLSL wants a name declared before its first use: the helpers need the inputs, the shadow
    // test needs the uniforms, and the effects need both helpers and shadow test, which fixes this
    // order.
    static const std::string gl = std::string(kFragmentInputsGl) + kHelpers + kSunShadowGl + kEffects;
    // kBlocksVk is the same text as in the vertex stage, so both stages see identical block
    // layouts and one buffer can serve both.
    static const std::string vk =
        std::string("#version 450\n") + kBlocksVk + kFragmentInputsVk + kHelpers + kSunShadowVk + kEffects;
    return target == Target::OpenGL ? gl : vk;
}

namespace {
// Effect codes that material() handles itself: 7 shifts the texture coordinates and bends the
// normal by the texture's brightness, 11 and 12 drop world-space cells as uEmissive.a rises, and
// 21 adds a flickering glow where the texture is bright and warm. A new fx test in material()
// needs its code here as well; otherwise fragmentBranch turns it into 0, and in a pipeline fixed
// to that branch the test is false.
constexpr int kMaterialCodes[] = {7, 11, 12, 21};
bool materialCode(int code) {
    return std::find(std::begin(kMaterialCodes), std::end(kMaterialCodes), code) != std::end(kMaterialCodes);
}
} // namespace

// Chooses on the CPU the branch that the shader's main would take for the same switches, so that a
// pipeline with fixed constants draws what the per-draw one would. The first match wins: smoke
// with effect 17 gives -1, blob with effect 17 gives 17, blob with effect 19 gives -2, and an
// unlisted code such as 23 gives 0. unlit is limited to 0..kLightings - 1. It is passed on for the
// material alone, and magnified for effect 7 alone, since the other branches read neither.
Branch fragmentBranch(bool smoke, int effect, bool blob, int unlit, bool magnified) {
    // These are the codes that main in kEffects sends to a function of their own before it looks
    // at blob. Order within the list does not matter, membership does: a code missing here would
    // come out as -2 or 0 and be drawn as blob or plain material. 19 is not in it because main
    // tests blob before it.
    static constexpr int kOwnBranch[] = {17, 18, 20, 22, 15, 16, 2, 3, 4, 6, 5, 1, 8, 9, 10, 14, 13};
    // The negative codes cannot collide with the effects listed here, which are positive, and
    // SCENE_BRANCH and kBranch in the shader read them the same way. Lighting and relief are left
    // at Branch's own defaults in the short returns.
    if (smoke) return {-1};
    if (std::find(std::begin(kOwnBranch), std::end(kOwnBranch), effect) != std::end(kOwnBranch)) return {effect};
    if (blob) return {-2};
    // Tested after blob as in main, where the blob branch returns before hull is reached.
    if (effect == 19) return {19};
    // Any other code draws the plain material.
    return {materialCode(effect) ? effect : 0, std::clamp(unlit, 0, kLightings - 1), effect == 7 && magnified};
}

// True for the codes that end in the shader's material(): 0, 7, 11, 12 and 21. Smoke, blob, 19 and
// the codes with their own function give false.
bool materialBranch(Branch branch) { return branch.code == 0 || materialCode(branch.code); }

// sunShadow is called in one place, the lit path of material(). Unlit 1 takes the base colour as
// it is and unlit 2 returns before the lights, so both give false; an effect such as 17 gives
// false even with unlit 0.
bool readsSunShadow(Branch branch) { return branch.unlit == 0 && materialBranch(branch); }

// The step's texel counts are w times affine functions of the quad's coordinates (w the clip
// coordinate), so each factor peaks at a corner of the quad clipped to the view volume; the bound
// keeps half a texel of margin for the pixels shaded beside an edge. Anisotropic or not, every
// filter then reads the base level's bilinear texel.
bool groundMagnified(const glm::mat4& viewProj, const glm::mat4& model, glm::vec2 uvScale, glm::ivec2 textureSize,
                     glm::ivec2 viewSize) {
    // False is the cautious answer here and below: it means that the base level is not proven to
    // suffice, so the filtered reads stay. The view sizes are divisors further down, and a
    // minimised window can have a size of 0.
    if (viewSize.x <= 0 || viewSize.y <= 0 || textureSize.x <= 0 || textureSize.y <= 0) return false;
    // Clip coordinates of the quad's point (u, v): c0 + u cu + v cv (its corner (-0.5, -0.5) has uv (0, 1)).
    const glm::dmat4 m = glm::dmat4(viewProj) * glm::dmat4(model);
    // The quad lies in the model's xy plane with x = u - 0.5, y = 0.5 - v and z = 0, which is why
    // m[2] is missing. Collecting the terms of m * (x, y, 0, 1) by u and v gives these three
    // vectors. At (0, 1) they add up to m[3] - 0.5 m[0] - 0.5 m[1], the corner (-0.5, -0.5).
    // Doubles are used because the steps below subtract products of similar size.
    const glm::dvec4 cu = m[0], cv = -m[1], c0 = m[3] - 0.5 * m[0] + 0.5 * m[1];
    // Clip coordinates are affine in u and v before the division by w, so the quad can be clipped
    // in uv space with straight-line interpolation.
    auto clipAt = [&](glm::dvec2 p) { return c0 + p.x * cu + p.y * cv; };
    // The view volume, a few pixels wider than the viewport.
    const double mx = 1.0 + 4.0 / viewSize.x, my = 1.0 + 4.0 / viewSize.y;
    // A point is inside when its dot product with each plane is not negative; the first plane
    // reads x + mx * w >= 0. NDC is 2 units wide, so 4 / viewSize.x is two pixels on each side:
    // 0.004 at 1000 pixels. The depth planes take -w to w, which also contains the range 0 to w,
    // so the quad is not cut too small under either depth convention.
    const glm::dvec4 planes[6] = {{1, 0, 0, mx}, {-1, 0, 0, mx}, {0, 1, 0, my}, {0, -1, 0, my}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    // Starts with the whole quad in uv space. poly is clipped against one plane after another,
    // with next as the output that is swapped in.
    std::vector<glm::dvec2> poly = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, next;
    for (const glm::dvec4& plane : planes) {
        next.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            const glm::dvec2 a = poly[i], b = poly[(i + 1) % poly.size()];
            // Signed distances of both ends of the edge, negative outside. They are linear along
            // the edge, which the crossing point below relies on.
            const double da = glm::dot(plane, clipAt(a)), db = glm::dot(plane, clipAt(b));
            if (da >= 0) next.push_back(a);
            // The edge crosses the plane, so one distance is negative and the other is not, and da
            // - db cannot be 0. With da = 3 and db = -1 the crossing lies 3 / 4 of the way from a
            // to b. If a lies on the plane and b outside, a is added twice, which does not change
            // the maxima below.
            if ((da >= 0) != (db >= 0)) next.push_back(a + (b - a) * (da / (da - db)));
        }
        poly.swap(next);
        // The quad is outside the view, so there is nothing to judge. Going on would leave both
        // steps at 0, and the final test would answer true.
        if (poly.empty()) return false;
    }
    // The perspective map's Jacobian determinant over w: constant over the quad.
    const double k = glm::determinant(glm::dmat3(glm::dvec3(cu.x, cu.y, cu.w), glm::dvec3(cv.x, cv.y, cv.w),
                                                 glm::dvec3(c0.x, c0.y, c0.w)));
    // k is close to 0 when the quad is seen edge-on. The steps divide by k, so no bound can be
    // given there.
    if (std::fabs(k) < 1e-12) return false;
    // Texels crossed as u or v runs from 0 to 1: a side of 1024 texels repeated 8 times gives
    // 8192. A negative scale mirrors the texture but crosses as many texels, hence the absolute
    // value.
    const double su = double(textureSize.x) * std::fabs(uvScale.x), sv = double(textureSize.y) * std::fabs(uvScale.y);
    // Largest factors found so far, taken separately over the corners. The product of the separate
    // maxima is at least as large as the real step at a single corner, so the final test errs
    // towards false.
    double stepX = 0, stepY = 0, maxW = 0;
    for (const glm::dvec2& p : poly) {
        const glm::dvec4 c = clipAt(p);
        // Numerators of the derivatives of x / w and y / w: d(x / w) / du is a11 / (w * w), a12 is
        // x by v, a21 is y by u and a22 is y by v. The products of two u terms or two v terms
        // cancel, so these stay affine over the quad and their absolute values peak at a corner.
        const double a11 = cu.x * c.w - c.x * cu.w, a12 = cv.x * c.w - c.x * cv.w;
        const double a21 = cu.y * c.w - c.y * cu.w, a22 = cv.y * c.w - c.y * cv.w;
        // A small step in x moves u by a22 * w / k and v by -a21 * w / k, from inverting the 2 by
        // 2 matrix of derivatives; the factor w / k is left for after the loop. Adding the two
        // texel counts gives at least the length of the step, so no square root is needed.
        stepX = std::max(stepX, std::fabs(a22) * su + std::fabs(a21) * sv);
        // The same for a step in y, where the inverse uses a12 and a11.
        stepY = std::max(stepY, std::fabs(a12) * su + std::fabs(a11) * sv);
        maxW = std::max(maxW, c.w);
    }
    // Brings in the largest w, the division by k and the size of a pixel, 2 / viewSize in NDC. As
    // a check, a quad that exactly fills a view 1000 pixels wide with w = 1 has k = 4 and a22 = 2
    // in absolute value. A side of 400 texels then gives 2 * 400 * 2 / (1000 * 4) = 0.4 texels per
    // pixel, which is 400 / 1000.
    stepX *= maxW * 2.0 / (double(viewSize.x) * std::fabs(k));
    stepY *= maxW * 2.0 / (double(viewSize.y) * std::fabs(k));
    // The worse of the two directions decides. At 0.4 texels per pixel in both the answer is true;
    // a side of 1024 texels in the same view gives 1.024 and the answer false.
    return std::max(stepX, stepY) <= 0.5;
}

// For passes that need depth alone: the fragment stage has no output, and depth comes from the
// rasteriser. Nothing is sampled or discarded here, so cut-out textures count as solid triangles.
// The literals live as long as the program, so the pointer may be kept.
const char* depthFragment(Target target) {
    return target == Target::OpenGL ? "#version 330 core\nvoid main() {}\n" : "#version 450\nvoid main() {}\n";
}

} // namespace gfx::shaders
