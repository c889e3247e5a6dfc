#pragma once
// Ray-traced sun shadows: this frame's shadow casters as a top-level acceleration structure for the
// scene's ray-query fragment shader. Used only where the device has ray queries; elsewhere every
// call answers "not available" and the scene keeps its shadow map. Main thread only.
#include <volk.h>

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>

namespace gfx::vks {
struct Mesh;
}

namespace gfx::rt {

bool supported();
void clearInstances();
void addInstance(vks::Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, const glm::mat4& model);
void addSkinnedInstance(vks::Mesh* mesh, uint32_t firstIndex, uint32_t indexCount, const glm::mat4& model,
                        const glm::mat4* joints, size_t jointCount);
// Builds what is missing into the frame's command buffer; true when this slot's TLAS was built.
bool prepareFrame();
VkAccelerationStructureKHR currentTlas();
bool ready();
// Drops the mesh's cached bottom-level structures (the mesh is being destroyed).
void forgetMesh(vks::Mesh* mesh);
void shutdown();

} // namespace gfx::rt
