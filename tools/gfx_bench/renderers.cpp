// Frame time of one small scene on both renderers in the same run and at the same size: OpenGL
// (llvmpipe on a machine without a GPU) against Vulkan (lavapipe). The scene: a lit box, a skinned
// figure, a floor, a textured quad, three effect quads, two directional lights and a point light,
// ACES and sun shadows. Each frame is shown in its window and waited for, so the figure is the whole
// frame's cost on both; the CPU time of the whole process a frame (every rasteriser thread) is
// reported beside it.
// Run under a display: xvfb-run -a build/bin/vrl_renderers_bench
#include "app/tasks.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/texture3d.h"
#include "platform/heap.h"
#include "vk/vkr.h"

#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

constexpr int kW = 480, kH = 360;

std::string model(const char* name) { return std::string(VRL_MODELS_DIR) + "/" + name; }

struct BenchScene {
    std::shared_ptr<gfx::Model> box = gfx::Model::get(model("box.glb"));
    std::shared_ptr<gfx::Model> figure = gfx::Model::get(model("gladiator.glb"));
    gfx::Scene scene;

    bool ready() { return box->ready() && figure->ready() && gfx::texture3d(":ground_ring") != 0; }

    void record() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        gfx::FrameState fs;
        fs.view = glm::lookAt(glm::vec3(-3, 2.5f, 3), glm::vec3(0, 0.4f, 0), glm::vec3(0, 1, 0));
        fs.proj = glm::perspective(glm::radians(50.0f), float(kW) / kH, 0.1f, 100.0f);
        fs.ambient = glm::vec3(0.18f);
        fs.hemiSky = glm::vec3(0.16f, 0.19f, 0.24f);
        fs.hemiGround = glm::vec3(0.08f, 0.06f, 0.05f);
        fs.lights.push_back({glm::vec3(1, 1.5f, -0.5f), glm::vec3(2.6f, 2.5f, 2.3f)});
        fs.lights.push_back({glm::vec3(-1, 0.6f, 1), glm::vec3(0.35f, 0.4f, 0.55f)});
        fs.aces = true;
        fs.shadows = true;
        fs.shadowHalfExtent = 4;
        fs.shadowMapSize = 2048;
        scene.begin(fs, ImVec2(0, 0), ImVec2(kW, kH));
        scene.addPointLight(glm::vec3(1.6f, 0.7f, 1.4f), 3.0f, glm::vec3(2.5f, 1.2f, 0.4f));
        const glm::mat4 flat = glm::rotate(glm::mat4(1.0f), -glm::half_pi<float>(), glm::vec3(1, 0, 0));
        scene.addQuad("", glm::scale(flat, glm::vec3(12, 12, 1)), glm::vec2(1), glm::vec4(0.6f, 0.6f, 0.6f, 1), false,
                      false, false);
        scene.addModel(box, glm::mat4(1.0f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
        scene.addModel(figure, glm::translate(glm::mat4(1.0f), glm::vec3(-1.4f, 0, -1.2f)), {}, glm::vec4(1),
                       glm::vec3(0), 0, 0);
        scene.addQuad(":ground_ring", glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.01f, 1.7f)) * flat,
                      glm::vec2(1), glm::vec4(1), true, false, false);
        const glm::mat4 facing = glm::mat4(glm::mat3(glm::inverse(fs.view)));
        const char* effects[] = {":rock", ":swipe", ":leaf"};
        for (int i = 0; i < 3; ++i)
            scene.addQuad(effects[i],
                          glm::translate(glm::mat4(1.0f), glm::vec3(1.2f + 0.7f * float(i), 1.6f, -0.6f + 0.7f * float(i))) *
                              facing * glm::scale(glm::mat4(1.0f), glm::vec3(0.6f)),
                          glm::vec2(0.3f, 1), glm::vec4(0.8f, 0.55f, 0.3f, 1), false, true, false);
        scene.end(ImGui::GetWindowDrawList());
        ImGui::End();
    }
};

// Whole-process CPU time (the rasteriser's threads included): steadier than the wall clock while
// other work shares the machine.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Runs the timed frames and keeps their CPU time a frame as the case's "cpu_ms" counter.
void timedFrames(benchmark::State& state, const std::function<void()>& frame) {
    const double start = cpuMs();
    for (auto _ : state) frame();
    state.counters["cpu_ms"] = (cpuMs() - start) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// Frames until the models and textures are there, then a few more: the software drivers compile
// a shader's variants on their first draws (seconds with an empty shader cache), which is start-up
// cost, not a frame's.
void settle(BenchScene& s, const std::function<void()>& frame) {
    for (int i = 0; i < 2000 && !s.ready(); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 5; ++i) frame();
    // Vulkan makes a pipeline per shader branch on the first draws that need it, in the background.
    for (int i = 0; i < 200 && vkr::active() && gfx::vks::branchBuildsRunning() > 0; ++i) {
        gfx::vks::waitForBranchBuilds();
        frame();
    }
}

void newUiFrame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kW, kH);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
}

// The window system is started once for both cases: starting it again after a case had ended it
// is where a run could lose its display.
bool g_display = false;
std::string g_displayError;

void BM_SceneOpenGl(benchmark::State& state) {
    if (!g_display) return state.SkipWithError(("no display: " + g_displayError).c_str());
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window = glfwCreateWindow(kW, kH, "gl bench", nullptr, nullptr);
    if (!window) return state.SkipWithError("no OpenGL window");
    glfwMakeContextCurrent(window);
    gfx::loadGlFunctions();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplOpenGL3_Init("#version 330");
    {
        BenchScene s;
        auto frame = [&] {
            ImGui_ImplOpenGL3_NewFrame();
            newUiFrame();
            s.record();
            ImGui::Render();
            // Drawn into the window and shown, as the Vulkan case's frame is presented.
            glViewport(0, 0, kW, kH);
            glClearColor(0.043f, 0.008f, 0.008f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(window);
            glFinish();
        };
        settle(s, frame);
        timedFrames(state, frame);
    }
    gfx::releaseAll();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
}
BENCHMARK(BM_SceneOpenGl)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_SceneVulkan(benchmark::State& state) {
    if (!g_display) return state.SkipWithError(("no display: " + g_displayError).c_str());
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(kW, kH, "vk bench", nullptr, nullptr);
    vkr::disableMsaa(true);
    if (!window || !vkr::init(window)) return state.SkipWithError("no Vulkan device");
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    if (!vkr::initImGui()) return state.SkipWithError("no Vulkan UI renderer");
    {
        BenchScene s;
        auto frame = [&] {
            if (!vkr::beginFrame()) return;
            vkr::imguiNewFrame();
            newUiFrame();
            s.record();
            ImGui::Render();
            vkr::endFrame(ImGui::GetDrawData(), 0.043f, 0.008f, 0.008f);
            vkr::waitIdle();
        };
        for (int i = 0; i < 4000 && !gfx::vks::ensureInit(); ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        settle(s, frame);
        timedFrames(state, frame);
    }
    vkr::waitIdle();
    gfx::releaseAll();
    vkr::shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
}
BENCHMARK(BM_SceneVulkan)->Iterations(60)->Unit(benchmark::kMillisecond);

// Console output as usual, plus each case's time per frame kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred) {
                frameMs[run.run_name.function_name] = run.GetAdjustedRealTime();
                if (auto it = run.counters.find("cpu_ms"); it != run.counters.end())
                    cpuMs[run.run_name.function_name] = it->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> frameMs;
    std::map<std::string, double> cpuMs; // whole-process CPU time a frame
};

} // namespace

int main(int argc, char** argv) {
    // As the client does, so that the frames measured are the client's.
    platform::useOneHeap();
    benchmark::Initialize(&argc, argv);
    glfwSetErrorCallback([](int, const char* text) { g_displayError = text ? text : ""; });
    g_display = glfwInit() == GLFW_TRUE;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_display) glfwTerminate();
    const double gl = reporter.frameMs["BM_SceneOpenGl"], vk = reporter.frameMs["BM_SceneVulkan"];
    const double cpuGl = reporter.cpuMs["BM_SceneOpenGl"], cpuVk = reporter.cpuMs["BM_SceneVulkan"];
    if (gl > 0 && vk > 0) {
        std::printf("3D scene at %dx%d, Vulkan against OpenGL: %.1f ms against %.1f ms, %.2f× (goal ≤ 1.0×); CPU time a "
                    "frame: %.1f ms against %.1f ms, %.2f×\n",
                    kW, kH, vk, gl, vk / gl, cpuVk, cpuGl, cpuVk / std::max(cpuGl, 1e-9));
    }
    benchmark::Shutdown();
    // Model loads and texture decodes ran on the task workers; they end before the program does.
    tasks::shutdown();
    return 0;
}
