#pragma once
// The world render tests: an arena screen against the fakes with its scene recorded instead of
// drawn, a fixed camera, frames at a chosen frame time, and ready models made in memory.
#include "tests/arena/arena_fixture.h"
#include "tests/fakes/recording_scene.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <memory>
#include <string>

namespace rendertest {

// A ready model under a path, with the given bounds (and no mesh).
inline std::shared_ptr<gfx::Model> readyModel(const std::string& path, glm::vec3 bmin = glm::vec3(-0.5f, 0, -0.5f),
                                              glm::vec3 bmax = glm::vec3(0.5f, 1, 0.5f)) {
    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.boundsMin = bmin;
    cpu.boundsMax = bmax;
    auto model = gfx::Model::fromCpu(path, std::move(cpu));
    gfx::Model::put(path, model);
    return model;
}

// A ready animation clip (or a body with its own clip) of duration seconds, with the given nodes
// (each a name and its parent's index, parents first, offset one unit up from the parent).
inline std::shared_ptr<gfx::Model> readyRig(const std::string& path, float duration,
                                            const std::vector<std::pair<std::string, int>>& nodes = {{"root", -1}}) {
    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.boundsMin = glm::vec3(-0.5f, 0, -0.5f);
    cpu.boundsMax = glm::vec3(0.5f, 2, 0.5f);
    for (size_t i = 0; i < nodes.size(); ++i) {
        gfx::Node n;
        n.parent = nodes[i].second;
        if (n.parent >= 0) n.translation = glm::vec3(0, 1, 0);
        cpu.nodes.push_back(n);
        cpu.nodeNames.push_back(nodes[i].first);
        cpu.nodeOrder.push_back(int32_t(i));
    }
    if (duration > 0) {
        gfx::AnimChannel ch;
        ch.node = 0;
        ch.times = {0, duration};
        ch.values = {0, 0, 0, 0, 0, 0};
        cpu.channels.push_back(ch);
        cpu.duration = duration;
    }
    auto model = gfx::Model::fromCpu(path, std::move(cpu));
    gfx::Model::put(path, model);
    return model;
}

// A ready body with a root and a right hand that sends the given number of triangles.
inline std::shared_ptr<gfx::Model> heavyRig(const std::string& path, size_t triangles) {
    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.boundsMin = glm::vec3(-0.5f, 0, -0.5f);
    cpu.boundsMax = glm::vec3(0.5f, 2, 0.5f);
    for (int i = 0; i < 2; ++i) {
        gfx::Node n;
        n.parent = i - 1;
        if (n.parent >= 0) n.translation = glm::vec3(0, 1, 0);
        cpu.nodes.push_back(n);
        cpu.nodeNames.push_back(i ? "mixamorigRightHand" : "root");
        cpu.nodeOrder.push_back(int32_t(i));
    }
    cpu.primitives.push_back({0, uint32_t(triangles * 3)});
    auto model = gfx::Model::fromCpu(path, std::move(cpu));
    gfx::Model::put(path, model);
    return model;
}

// A model that is still loading (and stays so: no renderer loads it here).
inline std::shared_ptr<gfx::Model> loadingModel(const std::string& path) {
    auto model = std::make_shared<gfx::Model>(path);
    gfx::Model::put(path, model);
    return model;
}

// A model under a path that failed for good.
inline void failedModel(const std::string& path) {
    auto model = std::make_shared<gfx::Model>(path);
    model->impl->failed = true;
    gfx::Model::put(path, model);
}

class RenderTest : public arenatest::ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        open();
        recorder = std::make_unique<fakes::RecordingScene>(screen->scene);
        const glm::mat4 view = glm::lookAt(glm::vec3(0, 40, 28), glm::vec3(0), glm::vec3(0, 1, 0));
        const glm::mat4 proj = glm::ortho(-16.0f, 16.0f, -12.0f, 12.0f, 1.0f, 300.0f);
        std::memcpy(screen->viewMatrix.data(), glm::value_ptr(view), sizeof(float) * 16);
        std::memcpy(screen->projMatrix.data(), glm::value_ptr(proj), sizeof(float) * 16);
        screen->viewRectMin = {0, 0};
        screen->viewRectMax = {800, 600};
    }
    void TearDown() override {
        recorder.reset();
        ArenaTest::TearDown();
    }

    // One world frame at frame time dt (0 = a repeated frame); the recording holds only it.
    void worldFrame(float dt = 1.0f / 60.0f) {
        recorder->clear();
        uiFrame([&] {
            ImGui::GetIO().DeltaTime = dt;
            screen->drawWorld(ImGui::GetWindowDrawList(), ImGui::GetIO().DisplaySize);
            const ImDrawList* dl = ImGui::GetWindowDrawList();
            vertices.assign(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
        });
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    }
    void uiFrame(const std::function<void()>& body) { testsupport::HeadlessUiTest::frame(body); }
    // The labels over the world as the last world frame placed its camera: the HUD's draw list.
    std::vector<ImDrawVert> labelFrame() {
        recorder.reset();
        screen->scene.begin(screen->worldFrameState(), ImVec2(0, 0), ImVec2(800, 600));
        std::vector<ImDrawVert> out;
        uiFrame([&] {
            screen->drawHud(ImGui::GetWindowDrawList());
            const ImDrawList* dl = ImGui::GetWindowDrawList();
            out.assign(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
        });
        recorder = std::make_unique<fakes::RecordingScene>(screen->scene);
        return out;
    }
    // Filled rectangles the frame put into the window's draw list, as their first vertex colour.
    std::vector<ImU32> rectColours() const {
        std::vector<ImU32> out;
        for (size_t i = 0; i + 3 < vertices.size(); i += 4) out.push_back(vertices[i].col);
        return out;
    }

    std::unique_ptr<fakes::RecordingScene> recorder;
    std::vector<ImDrawVert> vertices;
};

} // namespace rendertest
