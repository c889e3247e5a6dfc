/*
 * Draws flickering additive glows inside ImGui draw lists. drawTorchLight stores a quad and queues
 * a callback carrying its index; when the UI is rendered, that callback works out the quad's
 * framebuffer pixels and clip, then draws it through Vulkan or OpenGL, whichever is active. The
 * quads are shared through one list, so beginTorchFrame has to run before the frame's torches are
 * added and not again until their draw lists have been rendered. Pipeline and program are built at
 * the first draw that needs them and kept until releaseTorchResources.
 */
#include "ui/torch.h"

#include "app/log.h"
#include "vk/vkr.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Position and half size are in ImGui's coordinates, with x and y the centre; renderTorchLight
// turns them into framebuffer pixels only when drawing, since display offset and scale are read
// from the draw data.
struct TorchQuad {
    float x, y, halfWidth, halfHeight;
    float red, green, blue, intensity;
};

// Callbacks hold indices into this list rather than pointers, because push_back may move the
// elements while the frame is still being built.
std::vector<TorchQuad> g_torches;
// Read once per torch drawn; its value drives the shader's noise, so a fixed clock gives a
// repeatable picture.
double (*g_clock)() = glfwGetTime;

// program stays 0 until a link has succeeded, which is how torchGlProgram knows whether to build.
// OpenGL ignores a uniform set at location -1.
struct GlProgram {
    GLuint program = 0;
    GLint rect = -1;
    GLint colour = -1;
    GLint extra = -1;
    GLuint vertexArray = 0;
};
GlProgram g_gl;

// No vertex buffer: the four corners come from the vertex index.
const char* kVertexSource = R"(#version 330
uniform vec4 uRect;
uniform vec4 uColor;
uniform vec4 uExtra;
out vec2 vUv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vUv = corner;
    vec2 px = uRect.xy + corner * uRect.zw;
    vec2 ndc = vec2(px.x / uExtra.y * 2.0 - 1.0, px.y / uExtra.z * 2.0 - 1.0);
    if (uExtra.w > 0.5) ndc.y = -ndc.y;
    gl_Position = vec4(ndc, 0.0, 1.0);
}
)";

// The noise field scrolls with time and varies the falloff, while flicker depends on time alone
// and stays between 0.84 and 1. Adding 0.08 to q.y puts the glow's centre at vUv.y 0.46, just
// above the middle; the narrow tongue peaks higher, at (1 - 0.35 - 0.08) / 2 = 0.285. Colour is
// already multiplied by the strength a and alpha is written as 0, so blending one to one adds
// light and leaves the target's alpha as it was.
const char* kFragmentSource = R"(#version 330
uniform vec4 uRect;
uniform vec4 uColor;
uniform vec4 uExtra;
in vec2 vUv;
out vec4 outColor;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}
void main() {
    vec2 q = vUv * 2.0 - 1.0;
    q.y += 0.08;
    float r = length(q);
    float t = uExtra.x;
    float n = noise(q * 2.2 + vec2(0.0, t * 1.6));
    float flicker = 0.84 + 0.16 * noise(vec2(t * 6.5, 1.7));
    float falloff = exp(-r * r * (4.6 + n * 0.8));
    float edge = smoothstep(1.0, 0.62, r);
    float core = exp(-dot(q, q) * 9.0);
    float tongue = exp(-(q.x * 2.4) * (q.x * 2.4) - (q.y + 0.35) * (q.y + 0.35) * 1.6);
    vec3 colour = mix(vec3(0.42, 0.05, 0.01), vec3(1.0, 0.52, 0.10), clamp(falloff * 1.8, 0.0, 1.0));
    colour = mix(colour, vec3(1.0, 0.94, 0.78), clamp(core * 0.9 + tongue * 0.45, 0.0, 1.0));
    float a = (falloff * 0.85 + tongue * 0.22) * edge * flicker * uColor.w;
    if (a < 0.012) discard;
    outColor = vec4(colour * uColor.rgb * a, 0.0);
}
)";

// The same glow for Vulkan: rect, color and extra arrive as push constants.
const char* kVkVertexSource = R"(#version 450
layout(push_constant) uniform Torch { vec4 rect; vec4 color; vec4 extra; } pc;
layout(location = 0) out vec2 vUv;
void main() {
    vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
    vUv = corner;
    vec2 px = pc.rect.xy + corner * pc.rect.zw;
    vec2 ndc = vec2(px.x / pc.extra.y * 2.0 - 1.0, px.y / pc.extra.z * 2.0 - 1.0);
    if (pc.extra.w > 0.5) ndc.y = -ndc.y;
    gl_Position = vec4(ndc, 0.0, 1.0);
}
)";

// Must stay in step with the OpenGL fragment source above: only the inputs differ, and a change to
// one alone makes the two paths look different.
const char* kVkFragmentSource = R"(#version 450
layout(push_constant) uniform Torch { vec4 rect; vec4 color; vec4 extra; } pc;
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 outColor;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}
void main() {
    vec2 q = vUv * 2.0 - 1.0;
    q.y += 0.08;
    float r = length(q);
    float t = pc.extra.x;
    float n = noise(q * 2.2 + vec2(0.0, t * 1.6));
    float flicker = 0.84 + 0.16 * noise(vec2(t * 6.5, 1.7));
    float falloff = exp(-r * r * (4.6 + n * 0.8));
    float edge = smoothstep(1.0, 0.62, r);
    float core = exp(-dot(q, q) * 9.0);
    float tongue = exp(-(q.x * 2.4) * (q.x * 2.4) - (q.y + 0.35) * (q.y + 0.35) * 1.6);
    vec3 colour = mix(vec3(0.42, 0.05, 0.01), vec3(1.0, 0.52, 0.10), clamp(falloff * 1.8, 0.0, 1.0));
    colour = mix(colour, vec3(1.0, 0.94, 0.78), clamp(core * 0.9 + tongue * 0.45, 0.0, 1.0));
    float a = (falloff * 0.85 + tongue * 0.22) * edge * flicker * pc.color.w;
    if (a < 0.012) discard;
    outColor = vec4(colour * pc.color.rgb * a, 0.0);
}
)";

// The layout depends only on the push constant range, so it outlives pipeline rebuilds; renderPass
// and samples are what torchVkPipeline compares to decide on one.
struct VkObjects {
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;  // the pass and sample count the pipeline was built for
    uint32_t samples = 0;
};
VkObjects g_vk;

// Gives a module the caller must destroy, or a null handle when compiling or creating failed.
VkShaderModule torchVkShader(bool vertex) {
    std::vector<uint32_t> words =
        vkr::compileGlsl(vertex, vertex ? kVkVertexSource : kVkFragmentSource, vertex ? "Fackel-VS" : "Fackel-FS");
    if (words.empty()) return VK_NULL_HANDLE;
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants the size in bytes, though the code is held as 32-bit words.
    info.codeSize = words.size() * sizeof(uint32_t);
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (vkCreateShaderModule(vkr::device(), &info, nullptr, &module) != VK_SUCCESS) return VK_NULL_HANDLE;
    return module;
}

// True when g_vk.pipeline can be used in the current render pass. A failure leaves the pipeline
// null, so the next torch drawn tries again.
bool torchVkPipeline() {
    VkDevice device = vkr::device();
    if (!device) return false;
    // A pipeline is tied to its render pass and sample count; when either has changed, the old one
    // is destroyed and built anew.
    if (g_vk.pipeline && g_vk.renderPass == vkr::renderPass() && g_vk.samples == vkr::msaaSamples()) return true;
    if (g_vk.pipeline) vkDestroyPipeline(device, g_vk.pipeline, nullptr);
    g_vk.pipeline = VK_NULL_HANDLE;
    if (!g_vk.layout) {
        // 48 bytes are the three vec4 of the Torch block, 3 x 16. Both stages declare the block,
        // so the range names both, and vkCmdPushConstants has to name the same two.
        VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 48};
        VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        info.pushConstantRangeCount = 1;
        info.pPushConstantRanges = &range;
        if (vkCreatePipelineLayout(device, &info, nullptr, &g_vk.layout) != VK_SUCCESS) {
            g_vk.layout = VK_NULL_HANDLE;
            return false;
        }
    }
    VkShaderModule vs = torchVkShader(true);
    // The fragment shader is not compiled when the vertex shader failed; when only the fragment
    // shader fails, the vertex module is released here.
    VkShaderModule fs = vs ? torchVkShader(false) : VK_NULL_HANDLE;
    if (!vs || !fs) {
        if (vs) vkDestroyShaderModule(device, vs, nullptr);
        return false;
    }
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vs, "main"};
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, fs,
                 "main"};
    // Left empty because the vertex shader makes its corners from the vertex index.
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VkSampleCountFlagBits(vkr::msaaSamples());
    // Zeroed, so depth is neither tested nor written and the glow goes over whatever was drawn
    // before it.
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    // Source and target are both taken whole and added: overlapping torches brighten each other,
    // and their drawing order does not matter.
    blend.srcColorBlendFactor = blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.srcAlphaBlendFactor = blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.colorBlendOp = blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blendState{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blendState.attachmentCount = 1;
    blendState.pAttachments = &blend;
    // Viewport and scissor are set for each draw, so a resized window or another clip needs no new
    // pipeline.
    VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blendState;
    info.pDynamicState = &dynamic;
    info.layout = g_vk.layout;
    info.renderPass = vkr::renderPass();
    info.subpass = 0;
    VkResult result = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &g_vk.pipeline);
    // The modules are needed only while the pipeline is created, so they go whether or not that
    // succeeded.
    vkDestroyShaderModule(device, vs, nullptr);
    vkDestroyShaderModule(device, fs, nullptr);
    if (result != VK_SUCCESS) {
        g_vk.pipeline = VK_NULL_HANDLE;
        logWarn("Fackellicht-Pipeline fehlgeschlagen");
        return false;
    }
    g_vk.renderPass = vkr::renderPass();
    g_vk.samples = vkr::msaaSamples();
    return true;
}

// Records one torch into the UI's command buffer; without a command buffer or a pipeline nothing
// is recorded. rect, colour and extra are four floats each.
void renderTorchVulkan(const float* rect, const float* colour, const float* extra, const ImVec4& clip,
                       const ImVec2& displayPos, const ImVec2& scale, float fbWidth, float fbHeight) {
    VkCommandBuffer cmd = vkr::uiCommandBuffer();
    if (!cmd || !torchVkPipeline()) return;
    // Clip corners become framebuffer pixels: with no display offset and a scale of 2, a clip from
    // x 100 to 300 gives left 200 and width 400. Offsets are held at 0 or more because Vulkan
    // rejects negative ones.
    const float left = std::max(0.0f, (clip.x - displayPos.x) * scale.x);
    const float top = std::max(0.0f, (clip.y - displayPos.y) * scale.y);
    const float width = std::max(0.0f, (clip.z - clip.x) * scale.x);
    const float height = std::max(0.0f, (clip.w - clip.y) * scale.y);
    VkRect2D scissor{{int32_t(left), int32_t(top)}, {uint32_t(width), uint32_t(height)}};
    // Fractions are cut off, so a clip less than one pixel wide or high ends here.
    if (scissor.extent.width == 0 || scissor.extent.height == 0) return;
    VkViewport viewport{0, 0, fbWidth, fbHeight, 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vk.pipeline);
    // The order rect, colour, extra must match the Torch block in both shaders.
    float constants[12];
    std::memcpy(constants, rect, 4 * sizeof(float));
    std::memcpy(constants + 4, colour, 4 * sizeof(float));
    std::memcpy(constants + 8, extra, 4 * sizeof(float));
    vkCmdPushConstants(cmd, g_vk.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof constants, constants);
    vkCmdDraw(cmd, 4, 1, 0, 0);
}

// Reads at most 1023 characters, longer logs being cut; an empty log gives an empty string.
std::string infoLog(GLuint object, bool program) {
    char text[1024] = {};
    GLsizei length = 0;
    if (program)
        glGetProgramInfoLog(object, sizeof text, &length, text);
    else
        glGetShaderInfoLog(object, sizeof text, &length, text);
    return std::string(text, size_t(length > 0 ? length : 0));
}

// Gives a shader the caller must delete, or 0 after logging the compiler's message.
GLuint compileTorchShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        logWarn("Fackellicht-Shader: " + infoLog(shader, false));
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// g_gl is filled only after a successful link, so a failed attempt leaves it empty and the next
// torch tries again.
bool torchGlProgram() {
    if (g_gl.program) return true;
    // Besides the version, the function pointer is checked, as it is null until OpenGL has been
    // loaded.
    if (!GLAD_GL_VERSION_3_3 || !glCreateShader) return false;
    GLuint vs = compileTorchShader(GL_VERTEX_SHADER, kVertexSource);
    if (!vs) return false;
    GLuint fs = compileTorchShader(GL_FRAGMENT_SHADER, kFragmentSource);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // The shaders are still attached, so OpenGL only marks them and frees them together with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        logWarn("Fackellicht-Programm: " + infoLog(program, true));
        glDeleteProgram(program);
        return false;
    }
    g_gl.program = program;
    g_gl.rect = glGetUniformLocation(program, "uRect");
    g_gl.colour = glGetUniformLocation(program, "uColor");
    g_gl.extra = glGetUniformLocation(program, "uExtra");
    // Holds no attributes, but a core profile refuses to draw without a vertex array bound.
    glGenVertexArrays(1, &g_gl.vertexArray);
    return true;
}

// Runs while the UI is rendered, not while it is built. An index beyond the list, as after the
// list was cleared, draws nothing.
void renderTorchLight(size_t index, const ImDrawCmd* command) {
    if (index >= g_torches.size()) return;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return;
    const ImVec2 displayPos = data->DisplayPos;
    const ImVec2 displaySize = data->DisplaySize;
    const ImVec2 scale = data->FramebufferScale;
    const float fbWidth = displaySize.x * scale.x;
    const float fbHeight = displaySize.y * scale.y;
    // A display or framebuffer under one pixel, as with a minimised window, is left out; the
    // shader divides by these sizes.
    if (displaySize.x < 1 || displaySize.y < 1 || fbWidth < 1 || fbHeight < 1) return;

    const bool vulkan = vkr::active();
    const TorchQuad& quad = g_torches[index];
    // Left, top, width and height in framebuffer pixels: centre (400, 300), half size 50 x 80, no
    // offset and scale 2 give 700, 440, 200, 320.
    const float rect[4] = {(quad.x - quad.halfWidth - displayPos.x) * scale.x,
                           (quad.y - quad.halfHeight - displayPos.y) * scale.y,
                           2 * quad.halfWidth * scale.x, 2 * quad.halfHeight * scale.y};
    const float colour[4] = {quad.red, quad.green, quad.blue, quad.intensity};
    // The flip flag turns OpenGL's bottom-up y axis; Vulkan's already points down.
    const float extra[4] = {float(g_clock ? g_clock() : 0.0), fbWidth, fbHeight, vulkan ? 0.0f : 1.0f};

    // The clip is cut to the display, so both paths get a rectangle inside the framebuffer; one
    // left empty ends the draw.
    ImVec4 clip = command->ClipRect;
    clip.x = std::max(clip.x, displayPos.x);
    clip.y = std::max(clip.y, displayPos.y);
    clip.z = std::min(clip.z, displayPos.x + displaySize.x);
    clip.w = std::min(clip.w, displayPos.y + displaySize.y);
    if (clip.z <= clip.x || clip.w <= clip.y) return;

    if (vulkan) {
        renderTorchVulkan(rect, colour, extra, clip, displayPos, scale, fbWidth, fbHeight);
        return;
    }
    if (!torchGlProgram()) return;
    glUseProgram(g_gl.program);
    glBindVertexArray(g_gl.vertexArray);
    glUniform4fv(g_gl.rect, 1, rect);
    glUniform4fv(g_gl.colour, 1, colour);
    glUniform4fv(g_gl.extra, 1, extra);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts the scissor from the bottom edge, so its y comes from the clip's lower side:
    // with a height of 1080, scale 1 and a clip ending at 300, it is 780.
    glScissor(GLint((clip.x - displayPos.x) * scale.x), GLint(fbHeight - (clip.w - displayPos.y) * scale.y),
              GLsizei((clip.z - clip.x) * scale.x), GLsizei((clip.w - clip.y) * scale.y));
    glViewport(0, 0, GLsizei(fbWidth), GLsizei(fbHeight));
    // Vertices 0 to 3 become corners (0,0), (1,0), (0,1) and (1,1), which a strip joins into the
    // two triangles of the quad.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

void beginTorchFrame() { g_torches.clear(); }

// Nothing is stored or queued for a missing draw list, a half size under 1 or an intensity up to
// 0.01. Otherwise the torch takes its place in the drawing order at this call, under the draw
// list's current clip.
void drawTorchLight(ImDrawList* drawList, float centreX, float centreY, float halfWidth,
                    float halfHeight, float red, float green, float blue, float intensity) {
    if (!drawList || halfWidth < 1 || halfHeight < 1 || intensity <= 0.01f) return;
    g_torches.push_back({centreX, centreY, halfWidth, halfHeight, red, green, blue, intensity});
    // The index itself travels as the pointer value and is never dereferenced; the first torch's
    // is 0, so a null pointer here is a valid index.
    drawList->AddCallback(torchDrawCallback,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(g_torches.size() - 1)));
    // The torch changes program, blending and scissor, so the UI backend is told to set up its own
    // state before the commands that follow.
    drawList->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void torchDrawCallback(const ImDrawList*, const ImDrawCmd* command) {
    renderTorchLight(static_cast<size_t>(reinterpret_cast<uintptr_t>(command->UserCallbackData)), command);
}

// Counts the torches accepted since the last beginTorchFrame, whether or not they have been
// rendered.
int torchCount() { return int(g_torches.size()); }

// In ImGui's coordinates. An index out of range gives (0, 0), which a torch centred there gives
// too, so check against torchCount first.
ImVec2 torchCentre(int index) {
    if (index < 0 || index >= torchCount()) return ImVec2(0, 0);
    return ImVec2(g_torches[size_t(index)].x, g_torches[size_t(index)].y);
}

// Null brings back glfwGetTime. The function is kept and called during later rendering, so it must
// stay callable.
void setTorchClock(double (*clock)()) { g_clock = clock ? clock : glfwGetTime; }

// Vulkan requires that the GPU has finished all work using the pipeline before this runs; the
// OpenGL part needs its context current. Both records are reset to their empty state, so a later
// torch would build everything again.
void releaseTorchResources() {
    if (VkDevice device = vkr::device()) {
        if (g_vk.pipeline) vkDestroyPipeline(device, g_vk.pipeline, nullptr);
        if (g_vk.layout) vkDestroyPipelineLayout(device, g_vk.layout, nullptr);
    }
    g_vk = VkObjects{};
    // renderTorchLight makes no OpenGL objects while Vulkan is active, so the deletes below are
    // left out then.
    if (vkr::active()) return;
    if (g_gl.program && glDeleteProgram) glDeleteProgram(g_gl.program);
    if (g_gl.vertexArray && glDeleteVertexArrays) glDeleteVertexArrays(1, &g_gl.vertexArray);
    g_gl = GlProgram{};
}
