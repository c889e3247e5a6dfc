#include "ui/torch.h"

#include "app/log.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TorchQuad {
    float x, y, halfWidth, halfHeight;
    float red, green, blue, intensity;
};

std::vector<TorchQuad> g_torches;
double (*g_clock)() = glfwGetTime;

struct GlProgram {
    GLuint program = 0;
    GLint rect = -1;
    GLint colour = -1;
    GLint extra = -1;
    GLuint vertexArray = 0;
};
GlProgram g_gl;

// No vertex buffer: the four corners come from the vertex index.
const char* kVertexSource = R"(#version 330 core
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

const char* kFragmentSource = R"(#version 330 core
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

std::string infoLog(GLuint object, bool program) {
    char text[1024] = {};
    GLsizei length = 0;
    if (program)
        glGetProgramInfoLog(object, sizeof text, &length, text);
    else
        glGetShaderInfoLog(object, sizeof text, &length, text);
    return std::string(text, size_t(length > 0 ? length : 0));
}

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

bool torchGlProgram() {
    if (g_gl.program) return true;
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
    glGenVertexArrays(1, &g_gl.vertexArray);
    return true;
}

void renderTorchLight(size_t index, const ImDrawCmd* command) {
    if (index >= g_torches.size()) return;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return;
    const ImVec2 displayPos = data->DisplayPos;
    const ImVec2 displaySize = data->DisplaySize;
    const ImVec2 scale = data->FramebufferScale;
    const float fbWidth = displaySize.x * scale.x;
    const float fbHeight = displaySize.y * scale.y;
    if (displaySize.x < 1 || displaySize.y < 1 || fbWidth < 1 || fbHeight < 1) return;

    // The glow shader exists for OpenGL only; under the Vulkan renderer the glow is skipped.
    const char* renderer = ImGui::GetIO().BackendRendererName;
    if (renderer && std::strncmp(renderer, "imgui_impl_vulkan", 17) == 0) return;

    const TorchQuad& quad = g_torches[index];
    const float rect[4] = {(quad.x - quad.halfWidth - displayPos.x) * scale.x,
                           (quad.y - quad.halfHeight - displayPos.y) * scale.y,
                           2 * quad.halfWidth * scale.x, 2 * quad.halfHeight * scale.y};
    const float colour[4] = {quad.red, quad.green, quad.blue, quad.intensity};
    const float extra[4] = {float(g_clock ? g_clock() : 0.0), fbWidth, fbHeight, 1.0f};

    ImVec4 clip = command->ClipRect;
    clip.x = std::max(clip.x, displayPos.x);
    clip.y = std::max(clip.y, displayPos.y);
    clip.z = std::min(clip.z, displayPos.x + displaySize.x);
    clip.w = std::min(clip.w, displayPos.y + displaySize.y);
    if (clip.z <= clip.x || clip.w <= clip.y) return;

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
    glScissor(GLint((clip.x - displayPos.x) * scale.x), GLint(fbHeight - (clip.w - displayPos.y) * scale.y),
              GLsizei((clip.z - clip.x) * scale.x), GLsizei((clip.w - clip.y) * scale.y));
    glViewport(0, 0, GLsizei(fbWidth), GLsizei(fbHeight));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace

void beginTorchFrame() { g_torches.clear(); }

void drawTorchLight(ImDrawList* drawList, float centreX, float centreY, float halfWidth,
                    float halfHeight, float red, float green, float blue, float intensity) {
    if (!drawList || halfWidth < 1 || halfHeight < 1 || intensity <= 0.01f) return;
    g_torches.push_back({centreX, centreY, halfWidth, halfHeight, red, green, blue, intensity});
    drawList->AddCallback(torchDrawCallback,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(g_torches.size() - 1)));
    drawList->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void torchDrawCallback(const ImDrawList*, const ImDrawCmd* command) {
    renderTorchLight(static_cast<size_t>(reinterpret_cast<uintptr_t>(command->UserCallbackData)), command);
}

int torchCount() { return int(g_torches.size()); }

void setTorchClock(double (*clock)()) { g_clock = clock ? clock : glfwGetTime; }

void releaseTorchResources() {
    if (g_gl.program && glDeleteProgram) glDeleteProgram(g_gl.program);
    if (g_gl.vertexArray && glDeleteVertexArrays) glDeleteVertexArrays(1, &g_gl.vertexArray);
    g_gl = GlProgram{};
}
