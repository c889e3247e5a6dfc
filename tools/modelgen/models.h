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
// A long thin stone wall (10 x 2 x 0.6).
GlbBuilder stoneWall();

std::vector<ModelFile> allModels();

} // namespace modelgen
