#pragma once
// Decoration models for the arena editor's catalog: plain shapes in plain colours, each standing
// on the ground (lowest point at y = 0) about one unit tall, unless told otherwise.
#include "tools/modelgen/models.h"

#include <vector>

namespace modelgen {

GlbBuilder decorRock();
GlbBuilder decorColumn();
GlbBuilder decorBarrel();
GlbBuilder decorCrate();
// The Halloween arena's pumpkin, a little wider than tall: orange lobes and a green stalk.
GlbBuilder pumpkin();
// About six units tall: trees are placed at scale 1.
GlbBuilder decorTree();
// A tuft of grass blades, a quarter unit tall; its origin sits half a unit above its lowest point,
// so the editor lifts it onto the ground from its bounds.
GlbBuilder decorGrass();

// The decoration files, named "decor_<shape>.glb", and the pumpkin ("pumpkin.glb").
std::vector<ModelFile> decorModels();

} // namespace modelgen
