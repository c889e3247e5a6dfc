// Benchmarks of the 3D side on the generated models: loading (parse, Draco, images) and uploading,
// and recording plus drawing a scene of 50 animated characters against 50 static meshes.
// Run under a display: xvfb-run -a build/bin/vrl_gfx_bench
#include "app/tasks.h"
#include "gfx/model.h"
#include "gfx/scene.h"

#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// One side for the window, the renderbuffers, the viewport and the ImGui display, so the scene
// fills its target exactly. The projection in BM_Scene50 uses an aspect of 1.0 and relies on this
// being a square.
constexpr int kSide = 512;
GLFWwindow* g_window = nullptr;
GLuint g_fbo = 0;

std::string model(const char* name) { return std::string(VRL_MODELS_DIR) + "/" + name; }

// Each name counts as one item: with 8 names, 10 iterations report 80 items, so the items per
// second are models per second.
const char* const kModels[] = {"triangle.glb", "gladiator.glb", "gladiator_walk.glb", "gladiator_attack.glb",
                               "helmet.glb",   "draco_box.glb", "blend_panel.glb",    "box.glb"};

void BM_LoadModels(benchmark::State& state) {
    for (auto _ : state)
        for (const char* name : kModels) benchmark::DoNotOptimize(gfx::loadCpuModel(model(name)).ok);
    state.SetItemsProcessed(state.iterations() * int64_t(std::size(kModels)));
}
BENCHMARK(BM_LoadModels)->Unit(benchmark::kMillisecond);

// The model is built directly instead of through Model::get, so every pass loads and uploads again
// on this thread. It goes out of scope inside the loop, so its destruction is timed too.
void BM_LoadAndUploadModels(benchmark::State& state) {
    for (auto _ : state) {
        for (const char* name : kModels) {
            gfx::Model m(model(name));
            m.impl->upload(gfx::loadCpuModel(model(name)));
        }
        // GL only queues commands, so without this wait the time would leave out work still
        // pending. It runs once per pass over the list, not once per model.
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(std::size(kModels)));
}
BENCHMARK(BM_LoadAndUploadModels)->Unit(benchmark::kMillisecond);

// Polls every 2 ms until the load has ended. A failed load ends the wait as well, so a missing
// file cannot hang the run, and the caller then gets the failed model. Callers do this before
// their timed loop.
std::shared_ptr<gfx::Model> ready(const char* name) {
    auto m = gfx::Model::get(model(name));
    while (!m->ready() && !m->failed()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return m;
}

// 0: 50 animated gladiators (idle and walk cross-faded), 1: 50 gladiators in their rest pose,
// 2: 50 plain boxes.
void BM_Scene50(benchmark::State& state) {
    auto body = ready("gladiator.glb"), walk = ready("gladiator_walk.glb"), box = ready("box.glb");
    gfx::Scene scene;
    gfx::FrameState fs;
    fs.view = glm::lookAt(glm::vec3(0, 9, 14), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    fs.proj = glm::perspective(0.9f, 1.0f, 0.1f, 100.0f);
    fs.ambient = glm::vec3(0.3f);
    fs.lights.push_back({glm::vec3(1, 2, 0.5f), glm::vec3(2.5f)});
    fs.shadows = true;
    fs.shadowHalfExtent = 12;
    float t = 0;
    for (auto _ : state) {
        // A fixed step instead of the real clock: frame n shows the same poses on a fast and a
        // slow machine.
        t += 1.0f / 60.0f;
        ImGui_ImplOpenGL3_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // No platform backend runs here, so the size has to be set by hand before ImGui::NewFrame.
        io.DisplaySize = ImVec2(kSide, kSide);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kSide, kSide));
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        scene.begin(fs, ImVec2(0, 0), ImVec2(kSide, kSide));
        for (int i = 0; i < 50; ++i) {
            // Ten columns 1.6 apart, five rows deep, x from -7.2 to 7.2 and z from -4 to 2.4. For
            // i = 37 the column is 7 and the row 3, giving x = 4.0 and z = 0.8.
            const glm::mat4 at = glm::translate(glm::mat4(1.0f), glm::vec3(float(i % 10) * 1.6f - 7.2f, 0, float(i / 10) * 1.6f - 4));
            if (state.range(0) == 0) {
                // Each figure runs 0.37 s ahead of the one before, so the 50 do not share one
                // pose. Both clips wrap this phase at their own duration.
                const float phase = t + 0.37f * float(i);
                scene.addModel(body, at,
                               {{body.get(), std::fmod(phase, body->duration()), 1.0f, false},
                                {walk.get(), std::fmod(phase, walk->duration()), 1.0f, true}},
                               glm::vec4(1), glm::vec3(0), 0, 0);
            } else {
                // Kinds 0 and 1 place the same mesh at the same spots, so the difference between
                // their times is the cost of animating.
                scene.addModel(state.range(0) == 1 ? body : box, at, {}, glm::vec4(1), glm::vec3(0), 0, 0);
            }
        }
        // Needs the current window's draw list, so it has to stay between Begin and End.
        scene.end(ImGui::GetWindowDrawList());
        ImGui::End();
        ImGui::Render();
        // The draw data goes to whichever framebuffer is bound. A hidden window's own pixels are
        // not guaranteed to exist, so the offscreen one is used.
        glBindFramebuffer(GL_FRAMEBUFFER, g_fbo);
        glViewport(0, 0, kSide, kSide);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // No buffers are swapped here, so this wait is what puts the drawing inside the measured
        // time.
        glFinish();
    }
}
BENCHMARK(BM_Scene50)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind")->Unit(benchmark::kMillisecond);

// Recording alone (posing 50 characters), without drawing.
void BM_Record50Animated(benchmark::State& state) {
    auto body = ready("gladiator.glb"), walk = ready("gladiator_walk.glb");
    gfx::Scene scene;
    gfx::FrameState fs;
    float t = 0;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        // Scene::end is not called in this loop, so no ImGui frame or draw list is needed. All 50
        // figures stand at the origin, as nothing is drawn.
        scene.begin(fs, ImVec2(0, 0), ImVec2(kSide, kSide));
        for (int i = 0; i < 50; ++i)
            scene.addModel(body, glm::mat4(1.0f),
                           {{body.get(), std::fmod(t + 0.37f * float(i), body->duration()), 1.0f, false},
                            {walk.get(), std::fmod(t + 0.37f * float(i), walk->duration()), 1.0f, true}},
                           glm::vec4(1), glm::vec3(0), 0, 0);
        benchmark::DoNotOptimize(scene.state().recorded.instances.data());
    }
}
BENCHMARK(BM_Record50Animated)->Unit(benchmark::kMicrosecond);

// Stops at the first step that fails. The order matters: GL functions load only with a current
// context, and the ImGui backend needs both those and an ImGui context.
bool openContext() {
    if (!glfwInit()) return false;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    g_window = glfwCreateWindow(kSide, kSide, "gfx bench", nullptr, nullptr);
    if (!g_window) return false;
    glfwMakeContextCurrent(g_window);
    if (!gfx::loadGlFunctions()) return false;
    GLuint rb[2];
    glGenFramebuffers(1, &g_fbo);
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSide, kSide);
    glBindFramebuffer(GL_FRAMEBUFFER, g_fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    ImGui::CreateContext();
    // Keeps ImGui from writing its settings file into the working directory.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplOpenGL3_Init("#version 330");
    // Building the scene's program here makes a shader failure end the run before a benchmark
    // starts.
    return gfx::ensureSceneProgram();
}

} // namespace

// The context is opened before the arguments are parsed, so even listing the benchmarks needs a
// display.
int main(int argc, char** argv) {
    if (!openContext()) {
        std::fprintf(stderr, "vrl_gfx_bench: no OpenGL 3.3 context (run under xvfb-run)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // GL objects have to go while the context is still current, so this and the ImGui backend's
    // shutdown come before the window is destroyed.
    gfx::releaseAll();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(g_window);
    glfwTerminate();
    tasks::shutdown();
    return 0;
}
