#pragma once
// The project's own 3D models, made from code: no model of any real game exists here.
#include "tools/modelgen/glb_builder.h"

#include <string>
#include <vector>

namespace modelgen {

struct ModelFile {
    std::string name; // file name, e.g. "gladiator.glb"
    std::vector<uint8_t> bytes;
};

GlbBuilder triangle();
// Skinned figure with its own idle animation and a "HeadTop" node above the head.
GlbBuilder gladiator();
// Clip-only files: the gladiator's node tree and one animation, no mesh.
GlbBuilder gladiatorWalk();
GlbBuilder gladiatorAttack();
// Helmet with a steel and crimson texture, sized for the head-top placement rule.
GlbBuilder helmet();
// A box whose mesh is Draco-compressed.
GlbBuilder dracoBox();
// A half-transparent panel with a BLEND material.
GlbBuilder blendPanel();
// A plain box (for scenes and benchmarks).
GlbBuilder box();

// The arena's sample content. The figure's clips share its node names, so one set of clip files
// serves every figure: the gladiator's "dead" clip, and an unarmed figure for enemies whose
// weapon the arena puts into the right hand ("Hand.R").
GlbBuilder gladiatorDeath();
GlbBuilder bandit();
// A four-legged animal looking along +X, with idle in the body file and clip-only files.
GlbBuilder wolf();
GlbBuilder wolfWalk();
GlbBuilder wolfAttack();
GlbBuilder wolfDeath();
// Weapons with the grip at the origin pointing along +Z; the shield stands on its rim.
GlbBuilder sword(bool gold);
GlbBuilder club();
GlbBuilder spear();
GlbBuilder shield();
// A 1.5 cube around its origin; the banded one is the second variant.
GlbBuilder crate(bool banded);
// A fir tree and a stone wall piece, both standing on y = 0.
GlbBuilder tree();
GlbBuilder wallPiece();
// A coin standing on its edge, 0.8 across: gold, silver or the jackpot's red.
enum class CoinKind { Gold, Silver, Jackpot };
GlbBuilder coin(CoinKind kind);

// g with a textured triangle (its own small picture in the binary chunk) drawn before everything
// else: the first primitive of the mesh of the first node that has one. Tests put it before a
// broken primitive, so the loader has met a picture when it refuses the file.
GlbBuilder texturedFirst(GlbBuilder g);

std::vector<ModelFile> allModels();

} // namespace modelgen
