#pragma once
// Pure geometry of what blocks the arena floor: crate circles, decor capsules, walk masks of flat
// pictures and the level's walk-block grid. All on the floor plane (x, z).
#include "arena/session/arena_records.h"
#include "arena/world/level_data.h"
#include "ui/image_samples.h"

#include <cstdint>
#include <string>
#include <vector>

// The five points each mask and grid test samples: the point and 0.14 to each side.
constexpr float kWalkSampleOffsets[5][2] = {{0, 0}, {0.14f, 0}, {-0.14f, 0}, {0, 0.14f}, {0, -0.14f}};

// Blocking radius of a crate: from the model's footprint when its bounds are known (1.19 without).
float obstacleRadiusFromBounds(bool loaded, float minX, float maxX, float minZ, float maxZ, float scale);
// The capsule of a decor model from its bind-pose bounds, placed by the decor entry; the path
// picks the narrower wall, bush and tree capsules.
ObstacleShape capsuleFor(const ArenaDecor& entry, const std::string& path, float minX, float maxX, float minZ,
                         float maxZ);
// The point (x, z) lies inside the capsule (the boundary counts as inside).
bool capsuleContains(const ObstacleShape& shape, float x, float z);
// Pushes (x, z) out of the capsule to its surface plus 0.05; false when it was not inside.
bool pushOutOfCapsule(const ObstacleShape& shape, float& x, float& z);
// The level's walk-block grid over -75..75: any sample on a cell above 40 blocks. A grid whose
// bytes do not cover width x height blocks nothing.
bool gridBlocks(const std::vector<uint8_t>& cells, int width, int height, float x, float z);
// The walk mask of a flat picture laid at entry (footprint depth = the picture's base, or for an
// upright picture its aspect-scaled base). A mask whose bytes do not cover its size blocks nothing.
bool maskBlocks(const ArenaDecor& entry, float textureAspect, float x, float z);
// The same with a mask of its own.
bool maskBlocks(const ArenaDecor& entry, const std::vector<uint8_t>& mask, int maskWidth, int maskHeight,
                float textureAspect, float x, float z);
// The same with the mask sampled from the picture's decode (shared by every entry showing it).
bool maskBlocks(const ArenaDecor& entry, const PictureMask& mask, float textureAspect, float x, float z);
// The farthest a capsule reaches from its entry's place at scale 1: its model's footprint corners.
float modelFootprintReach(float minX, float maxX, float minZ, float maxZ);
// A 128 x 128 mask from RGBA pixels, one byte a cell: a cell blocks where the sampled alpha is
// above 19 (samplePictureMask's cells).
std::vector<uint8_t> alphaMask128(const std::vector<unsigned char>& rgba, int width, int height);
