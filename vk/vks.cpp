/*
 * Answers scene-drawing calls without doing any work: the creators give null, and the begin calls
 * and state queries give false, so a caller that checks those results draws nothing through here.
 * Nothing is allocated or stored, so destroying and shutting down have nothing to release.
 */
#include "vk/vks.h"

namespace gfx::vks {
bool ensureInit() { return false; }
bool initPending() { return false; }
Mesh* createMesh(const float*, size_t, const uint32_t*, size_t) { return nullptr; }
Tex* createTexture(const unsigned char*, int, int) { return nullptr; }
void destroyMesh(Mesh*) {}
void destroyTexture(Tex*) {}
void setRtShadows(bool) {}
bool rtShadowsEnabled() { return false; }
bool rtShadowsActive() { return false; }
bool beginShadows(int, const glm::mat4&, const glm::vec3&) { return false; }
void addShadowCaster(Mesh*, int, int, const glm::mat4&, bool, const glm::mat4*, int) {}
void endShadows() {}
bool beginDraw(const ImDrawCmd*, ImVec2, ImVec2, const FrameDesc&) { return false; }
bool beginDlssDraw(int, int, const FrameDesc&) { return false; }
void setTransparentPass(bool) {}
void setJoints(const glm::mat4*, int) {}
void drawMesh(Mesh*, int, int, Tex*, Tex*, const DrawParams&) {}
void drawQuad(Tex*, const QuadParams&) {}
void shutdown() {}
} // namespace gfx::vks
