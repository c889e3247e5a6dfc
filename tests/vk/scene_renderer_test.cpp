// The 3D scene drawn through the Vulkan scene renderer on Mesa's software device: start-up in the
// background, the honest "no ray tracing" state, uniform ring, texture sets, depth per scene,
// alpha mask, bad ranges, the sun's shadow map, and one scene drawn on OpenGL and on Vulkan and
// compared. Needs a display (xvfb-run); pictures are saved beside the test program.
#include "gfx/charmodel.h"
#include "gfx/scene.h"
#include "gfx/texture3d.h"
#include "vk/rt.h"
#include "vk/vks_state.h"

#include "tests/fakes/test_support.h"
#include "tests/gfx/gfx_test_support.h"
#include "tests/vk/vk_window.h"
#include "tests/fakes/http_environment.h"
#include "ui/texture_upload.h"

#include <backends/imgui_impl_opengl3.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>
#include "tests/fakes/wait_limit.h"

namespace {

constexpr int kW = 480, kH = 360;
constexpr float kClear[3] = {0.043f, 0.008f, 0.008f};

struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
};

// RGBA rows top to bottom, whichever renderer drew them.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    Rgb at(ImVec2 p) const {
        const int x = std::clamp(int(p.x), 0, width - 1), y = std::clamp(int(p.y), 0, height - 1);
        const unsigned char* c = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {c[0], c[1], c[2]};
    }
    void save(const std::string& name) const {
        std::vector<unsigned char> out(rgba);
        for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
        stbi_write_png(vktest::outputPath(name).c_str(), width, height, 4, out.data(), width * 4);
    }
};

// The largest difference of a colour channel between two pictures of one size, and how many differ.
int largestDifference(const Picture& a, const Picture& b, size_t& differing) {
    int largest = 0;
    differing = 0;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]));
            largest = std::max(largest, d);
            differing += d > 0 ? 1 : 0;
        }
    return largest;
}

Picture fromFrame(const vktest::Frame& f) {
    Picture p{f.width, f.height, f.pixels};
    if (f.bgra)
        for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) std::swap(p.rgba[i], p.rgba[i + 2]);
    return p;
}

// A black-and-white checker texture for the textured quad, written once per test.
std::string checkerFile(const testsupport::TempFolder& dir) {
    const std::string path = (dir / "checker.png").string();
    std::vector<unsigned char> px(32 * 32 * 4, 255);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const unsigned char v = ((x / 8) + (y / 8)) % 2 ? 230 : 20;
            unsigned char* p = &px[size_t(y * 32 + x) * 4];
            p[0] = v;
            p[1] = v;
            p[2] = v;
        }
    stbi_write_png(path.c_str(), 32, 32, 4, px.data(), 32 * 4);
    return path;
}

glm::mat4 floorMatrix() {
    return glm::scale(glm::rotate(glm::mat4(1.0f), -glm::half_pi<float>(), glm::vec3(1, 0, 0)), glm::vec3(12, 12, 1));
}

// An unlit blue wall right in front of the camera, filling the view.
void addWall(gfx::Scene& scene, const gfx::FrameState& fs) {
    const glm::mat4 wall = glm::scale(glm::translate(glm::inverse(fs.view), glm::vec3(0, 0, -0.5f)), glm::vec3(5, 5, 1));
    scene.addQuad("", wall, glm::vec2(1), glm::vec4(0.1f, 0.2f, 0.9f, 1), true, false, false);
}

gfx::FrameState outdoor(bool shadows) {
    gfx::FrameState fs;
    fs.view = glm::lookAt(glm::vec3(-3, 2.5f, 3), glm::vec3(0, 0.4f, 0), glm::vec3(0, 1, 0));
    fs.proj = glm::perspective(glm::radians(50.0f), float(kW) / kH, 0.1f, 100.0f);
    fs.ambient = glm::vec3(0.25f);
    fs.lights.push_back({glm::vec3(1, 1.5f, -0.5f), glm::vec3(2.6f, 2.5f, 2.3f)});
    fs.shadows = shadows;
    fs.shadowHalfExtent = 4;
    fs.shadowMapSize = 2048;
    return fs;
}

// The comparison scene: a lit box, a skinned figure, a floor, a textured quad, three effect
// codes, two directional lights, a point light (unless left out), ACES and sun shadows.
struct ParityScene {
    std::shared_ptr<gfx::Model> box, figure;
    std::string checker;
    ImVec2 shadowProbe, litProbe, checkerDark, checkerLight;
    bool shadows = true;
    bool pointLight = true;
    // Above zero, the scene is only the floor: relief ground of the checker at this UV scale.
    float relief = 0;
    bool hull = false; // the magic fire hull around the figure

    void record(gfx::Scene& scene, ImDrawList* dl) {
        gfx::FrameState fs = outdoor(shadows);
        fs.aces = true;
        fs.exposure = 1.1f;
        fs.ambient = glm::vec3(0.18f);
        fs.hemiSky = glm::vec3(0.16f, 0.19f, 0.24f);
        fs.hemiGround = glm::vec3(0.08f, 0.06f, 0.05f);
        fs.lights.push_back({glm::vec3(-1, 0.6f, 1), glm::vec3(0.35f, 0.4f, 0.55f)});
        scene.begin(fs, ImVec2(0, 0), ImVec2(kW, kH));
        if (pointLight) scene.addPointLight(glm::vec3(1.6f, 0.7f, 1.4f), 3.0f, glm::vec3(2.5f, 1.2f, 0.4f));
        if (relief > 0) {
            scene.addQuad(checker, floorMatrix(), glm::vec2(relief), glm::vec4(1), false, false, true);
            scene.end(dl);
            return;
        }
        scene.addQuad("", floorMatrix(), glm::vec2(1), glm::vec4(0.6f, 0.6f, 0.6f, 1), false, false, false);
        scene.addModel(box, glm::mat4(1.0f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
        scene.addModel(figure, glm::translate(glm::mat4(1.0f), glm::vec3(-1.4f, 0, -1.2f)), {}, glm::vec4(1),
                       glm::vec3(0), 0, 0);
        if (hull)
            scene.addModel(figure, glm::translate(glm::mat4(1.0f), glm::vec3(-1.4f, 0, -1.2f)), {},
                           glm::vec4(0.9f, 0.3f, 0.1f, 0.8f), glm::vec3(0.2f), 19, 0.06f);
        const glm::mat4 rug = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.01f, 1.7f)),
                                                     -glm::half_pi<float>(), glm::vec3(1, 0, 0)),
                                         glm::vec3(1.2f, 1.2f, 1));
        scene.addQuad(checker, rug, glm::vec2(1), glm::vec4(1), true, false, false);
        const glm::mat4 facing = glm::mat4(glm::mat3(glm::inverse(fs.view)));
        const char* effects[] = {":rock", ":swipe", ":leaf"};
        for (int i = 0; i < 3; ++i) {
            const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1.2f + 0.7f * float(i), 1.6f, -0.6f + 0.7f * float(i))) *
                                facing * glm::scale(glm::mat4(1.0f), glm::vec3(0.6f));
            scene.addQuad(effects[i], m, glm::vec2(0.3f, 1), glm::vec4(0.8f, 0.55f, 0.3f, 1), false, true, false);
        }
        scene.projectToScreen({-0.9f, 0, 0.2f}, shadowProbe);
        scene.projectToScreen({-1.0f, 0, 1.6f}, litProbe);
        scene.end(dl);
        // Checker cells of the rug: the corner cell at its local (-x, -y) is light, the next one dark.
        const glm::vec3 corner = glm::vec3(rug * glm::vec4(-0.5f + 0.125f, -0.5f + 0.125f, 0, 1));
        const glm::vec3 next = glm::vec3(rug * glm::vec4(-0.5f + 0.375f, -0.5f + 0.125f, 0, 1));
        scene.projectToScreen(corner, checkerLight);
        scene.projectToScreen(next, checkerDark);
    }
};

bool poll(const std::shared_ptr<gfx::Model>& model, const std::function<void()>& pump) {
    for (const auto waitEnd = testsupport::waitDeadline(); (!model->ready() && !model->failed()) && testsupport::beforeDeadline(waitEnd);) {
        if (pump) pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return model->ready();
}

class VulkanScene : public vktest::VulkanWindowTest {
protected:
    void SetUp() override {
        width_ = kW;
        height_ = kH;
        VulkanWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startUi();
    }
    void TearDown() override {
        if (imgui_) {
            vkr::waitIdle();
            gfx::releaseAll();
        }
        VulkanWindowTest::TearDown();
    }

    // Frames until the pipelines are built; false when they never are.
    bool waitReady() {
        for (const auto waitEnd = testsupport::waitDeadline(); (!gfx::vks::ensureInit()) && testsupport::beforeDeadline(waitEnd);) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return gfx::vks::ensureInit();
    }

    std::shared_ptr<gfx::Model> loaded(const std::string& file) {
        auto model = gfx::Model::get(gfxtest::generated(file));
        EXPECT_TRUE(poll(model, [&] { frame(); })) << file;
        return model;
    }

    // A window over the whole screen whose draw list body records into.
    void window(const std::function<void(ImDrawList*)>& body) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        body(ImGui::GetWindowDrawList());
        ImGui::End();
    }

    Picture draw(const std::function<void(ImDrawList*)>& body) {
        return fromFrame(capture([&] { window(body); }));
    }

    // Frames of body until every branch pipeline its draws ask for is made.
    void settleBranches(const std::function<void(ImDrawList*)>& body) {
        for (int i = 0; i < 100; ++i) {
            const int started = gfx::vks::state().branchBuilds;
            frame([&] { window(body); });
            gfx::vks::waitForBranchBuilds();
            if (gfx::vks::state().branchBuilds == started) return;
        }
        ADD_FAILURE() << "the branch pipelines kept being built";
    }

    // The comparison scene with its models loaded and its checker texture uploaded.
    ParityScene parityScene(const testsupport::TempFolder& dir, gfx::Scene& scene) {
        ParityScene ps;
        ps.box = loaded("box.glb");
        ps.figure = loaded("gladiator.glb");
        ps.checker = checkerFile(dir);
        for (const auto waitEnd = testsupport::waitDeadline(); (gfx::texture3d(ps.checker) == 0) && testsupport::beforeDeadline(waitEnd);) {
            frame([&] { window([&](ImDrawList* dl) { ps.record(scene, dl); }); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ps;
    }
};

TEST_F(VulkanScene, PipelinesBuildInTheBackgroundAndModelsWaitForThem) {
    testsupport::LogCapture log;
    EXPECT_FALSE(gfx::vks::ensureInit()); // the build has only started
    EXPECT_TRUE(gfx::vks::initPending());
    auto box = gfx::Model::get(gfxtest::generated("box.glb"));
    ASSERT_TRUE(waitReady());
    EXPECT_FALSE(gfx::vks::initPending());
    EXPECT_TRUE(poll(box, [&] { frame(); }));
    EXPECT_NE(box->impl->vkMesh, nullptr);
    EXPECT_FALSE(log.contains("Vulkan-Szene konnte nicht erstellt werden")) << log.text();
    const auto& p = gfx::vks::state().pipes.p;
    EXPECT_TRUE(p[gfx::vks::kMainOpaque] && p[gfx::vks::kMainBlended]);
}

// A scene renderer that could not be made draws no model: a model that finishes loading after it
// failed is failed, not ready, so the character preview has nothing to draw and the camp shows its
// substitute picture.
TEST_F(VulkanScene, ModelsLoadedAfterTheSceneRendererFailedAreFailed) {
    ASSERT_TRUE(waitReady());
    gfx::vks::state().failed = true; // as a failed pipeline build leaves it
    struct Restore {
        ~Restore() { gfx::vks::state().failed = false; }
    } restore;
    charmodel::Preview preview;
    preview.setModel(gfxtest::generated("gladiator.glb"), 1, 1, 1);
    auto box = gfx::Model::get(gfxtest::generated("box.glb"));
    auto body = gfx::Model::get(gfxtest::generated("gladiator.glb")); // the preview's body, from the cache
    bool shown = false;
    for (const auto waitEnd = testsupport::waitDeadline(); (!(box->failed() && body->failed())) && testsupport::beforeDeadline(waitEnd);) {
        box->ready(); // asking drives the load
        shown = shown || preview.poll();
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const auto& model : {box, body}) {
        EXPECT_TRUE(model->failed());
        EXPECT_FALSE(model->ready());
        EXPECT_EQ(model->impl->vkMesh, nullptr);
    }
    EXPECT_FALSE(shown || preview.poll()) << "the owner's substitute stays";
}

TEST_F(VulkanScene, RayTracingIsHonestlyUnavailable) {
    testsupport::LogCapture log;
    ASSERT_TRUE(waitReady());
    const auto& s = gfx::vks::state();
    EXPECT_FALSE(vkr::rayQuerySupported());
    EXPECT_FALSE(gfx::rt::supported());
    EXPECT_EQ(s.accelLayout, VK_NULL_HANDLE);
    EXPECT_EQ(s.rayQueryLayout, VK_NULL_HANDLE);
    EXPECT_EQ(s.accelSets[0], VK_NULL_HANDLE);
    EXPECT_EQ(s.accelSets[1], VK_NULL_HANDLE);
    for (int i = gfx::vks::kRtMainOpaque; i <= gfx::vks::kRtUpscalerBlended; ++i) EXPECT_EQ(s.pipes.p[i], VK_NULL_HANDLE);
    gfx::vks::setRtShadows(true);
    EXPECT_FALSE(gfx::vks::rtShadowsEnabled());
    EXPECT_FALSE(gfx::vks::rtShadowsActive());
    EXPECT_EQ(std::string(gfx::vks::raytracingHintKey(true)), "arena.raytracingUnavailable");
    EXPECT_FALSE(gfx::vks::raytracingSelectable(true));
    EXPECT_FALSE(log.contains("Ray-Query")) << log.text();
    EXPECT_FALSE(log.contains("RayTrace")) << log.text();
}

TEST_F(VulkanScene, AFullUniformRingWarnsOnce) {
    ASSERT_TRUE(waitReady());
    testsupport::LogCapture log;
    std::vector<unsigned char> block(1024 * 1024);
    uint32_t offset = 0;
    int accepted = 0;
    for (int i = 0; i < 10; ++i) accepted += gfx::vks::pushUniforms(block.data(), block.size(), offset) ? 1 : 0;
    EXPECT_EQ(accepted, 8);
    EXPECT_EQ(testsupport::occurrences(log.text(), "Uniform-Puffer voll"), 1u);
    // The next frame's ring starts empty again.
    frame();
    EXPECT_TRUE(gfx::vks::pushUniforms(block.data(), 64, offset));
    EXPECT_EQ(offset, 0u);
}

TEST_F(VulkanScene, DestroyingATextureFreesItsSets) {
    ASSERT_TRUE(waitReady());
    const unsigned char px[4] = {10, 20, 30, 255};
    gfx::vks::Tex* a = gfx::vks::createTexture(px, 1, 1);
    gfx::vks::Tex* b = gfx::vks::createTexture(px, 1, 1);
    ASSERT_TRUE(a && b);
    auto& sets = gfx::vks::state().textureSets;
    const size_t before = sets.size();
    EXPECT_NE(gfx::vks::textureSet(a, nullptr), VK_NULL_HANDLE);
    EXPECT_NE(gfx::vks::textureSet(b, a), VK_NULL_HANDLE);
    EXPECT_NE(gfx::vks::textureSet(b, nullptr), VK_NULL_HANDLE);
    EXPECT_EQ(gfx::vks::textureSet(a, nullptr), gfx::vks::textureSet(a, nullptr));
    EXPECT_EQ(sets.size(), before + 3);
    gfx::vks::destroyTexture(a);
    EXPECT_EQ(sets.size(), before + 1); // as base and as emissive texture
    EXPECT_EQ(sets.count({b, gfx::vks::state().whiteTexture, false}), 1u);
    gfx::vks::destroyTexture(b);
    EXPECT_EQ(sets.size(), before);
    for (int i = 0; i < 3; ++i) frame(); // the freed sets go back to the pool two frames later
}

TEST_F(VulkanScene, EachSceneClearsOnlyItsOwnDepth) {
    ASSERT_TRUE(waitReady());
    auto box = loaded("box.glb");
    gfx::Scene near, inset;
    const ImVec2 insetMin(240, 60), insetMax(460, 300);
    const Picture pic = draw([&](ImDrawList* dl) {
        // A wall right in front of the camera fills the first scene's depth with near values.
        gfx::FrameState fs = outdoor(false);
        near.begin(fs, ImVec2(0, 0), ImVec2(kW, kH));
        addWall(near, fs);
        near.end(dl);
        // The second scene draws a farther box over part of it: visible only if its own
        // rectangle's depth was cleared.
        fs.ambient = glm::vec3(3.0f);
        inset.begin(fs, insetMin, insetMax);
        inset.addModel(box, glm::mat4(1.0f), {}, glm::vec4(1, 0.2f, 0.2f, 1), glm::vec3(0), 0, 0);
        inset.end(dl);
    });
    pic.save("vulkan_two_scenes.png");
    const Rgb wallLeft = pic.at(ImVec2(100, 180));
    EXPECT_GT(wallLeft.b, 120) << "the first scene's wall";
    const Rgb boxCentre = pic.at(ImVec2((insetMin.x + insetMax.x) / 2, (insetMin.y + insetMax.y) / 2));
    EXPECT_GT(boxCentre.r, boxCentre.b + 60) << "the second scene's box";
    // Inside the inset but off the box the first scene's wall stays.
    EXPECT_GT(pic.at(ImVec2(insetMin.x + 4, insetMin.y + 4)).b, 120);
}

// Rows that opaque UI covers from edge to edge are not drawn by the scene (the screen draws its
// bars over them); the rows between stay drawn.
TEST_F(VulkanScene, RowsUnderCoveredBandsAreLeftUndrawn) {
    ASSERT_TRUE(waitReady());
    gfx::Scene scene;
    const Picture pic = draw([&](ImDrawList* dl) {
        gfx::FrameState fs = outdoor(false);
        scene.begin(fs, ImVec2(0, 0), ImVec2(kW, kH));
        addWall(scene, fs);
        scene.end(dl);
        scene.coverRows(0, 60);
        scene.coverRows(kH - 50.0f, kH);
    });
    for (int y : {5, 57, 59, kH - 52, kH - 48, kH - 5}) {
        const bool drawn = y >= 59 && y < kH - 49;
        EXPECT_EQ(pic.at(ImVec2(kW / 2.0f, float(y))).b > 120, drawn) << "row " << y;
    }
}

TEST_F(VulkanScene, MaskedTexelsBelowTheCutoffAreDiscarded) {
    ASSERT_TRUE(waitReady());
    gfx::Scene scene;
    ImVec2 left, right;
    const Picture pic = draw([&](ImDrawList* dl) {
        gfx::FrameState fs;
        fs.view = glm::lookAt(glm::vec3(0, 0, 5), glm::vec3(0), glm::vec3(0, 1, 0));
        fs.proj = glm::ortho(-2.0f, 2.0f, -1.5f, 1.5f, 0.1f, 20.0f);
        scene.begin(fs, ImVec2(0, 0), ImVec2(kW, kH));
        for (float a : {0.49f, 0.5f}) {
            const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(a < 0.495f ? -1.0f : 1.0f, 0, 0));
            scene.addQuad("", m, glm::vec2(1), glm::vec4(0.1f, 0.9f, 0.1f, a), true, false, false);
        }
        scene.projectToScreen({-1, 0, 0}, left);
        scene.projectToScreen({1, 0, 0}, right);
        scene.end(dl);
    });
    EXPECT_LT(pic.at(left).g, 40) << "alpha 0.49 is discarded";
    EXPECT_GT(pic.at(right).g, 200) << "alpha 0.5 is kept";
}

// Draws the unit quad through the renderer directly from a draw-list callback.
struct DirectQuad {
    uint32_t first, count;
    static void callback(const ImDrawList*, const ImDrawCmd* cmd) {
        const auto* self = static_cast<const DirectQuad*>(cmd->UserCallbackData);
        gfx::vks::FrameDesc d;
        d.viewProj = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
        if (!gfx::vks::beginDraw(cmd->ClipRect, ImVec2(0, 0), ImVec2(kW, kH), d)) return;
        gfx::vks::DrawParams p;
        p.model = glm::scale(glm::mat4(1.0f), glm::vec3(1.5f));
        p.color = glm::vec4(0.9f, 0.9f, 0.1f, 1);
        p.unlit = true;
        gfx::vks::drawMesh(gfx::vks::state().quad, self->first, self->count, nullptr, nullptr, p);
    }
};

TEST_F(VulkanScene, DrawRangesPastTheMeshAreSkipped) {
    ASSERT_TRUE(waitReady());
    struct Case {
        const char* what;
        DirectQuad quad;
        bool drawn;
    };
    const Case cases[] = {
        {"the whole quad", {0, 6}, true},
        {"one triangle", {3, 3}, true},
        {"a range running past the index buffer", {3, 6}, false},
        {"a first index past the end", {7, 3}, false},
        {"no indices", {0, 0}, false},
    };
    for (const Case& c : cases) {
        const Picture pic = draw([&](ImDrawList* dl) {
            dl->AddCallback(&DirectQuad::callback, const_cast<DirectQuad*>(&c.quad));
            dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        });
        // The second triangle (indices 3..5) covers the top-left corner of the quad.
        const Rgb p = pic.at(ImVec2(kW * 0.3f, kH * 0.3f));
        EXPECT_EQ(p.r > 150, c.drawn) << c.what << ": " << p.r << " " << p.g << " " << p.b;
    }
}

TEST_F(VulkanScene, ShadowMapDarkensTheFloorBehindTheBox) {
    ASSERT_TRUE(waitReady());
    auto box = loaded("box.glb");
    gfx::Scene scene;
    ImVec2 shadowed, open, blobbed;
    auto render = [&](bool shadows) {
        return draw([&](ImDrawList* dl) {
            scene.begin(outdoor(shadows), ImVec2(0, 0), ImVec2(kW, kH));
            scene.addQuad("", floorMatrix(), glm::vec2(1), glm::vec4(0.6f, 0.6f, 0.6f, 1), false, false, false);
            scene.addModel(box, glm::mat4(1.0f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
            scene.addBlobShadow({1.2f, 0, 1.4f}, 0.5f, 0.8f);
            scene.projectToScreen({-0.9f, 0, 0.2f}, shadowed);
            scene.projectToScreen({-1.0f, 0, 1.6f}, open);
            scene.projectToScreen({1.2f, 0, 1.4f}, blobbed);
            scene.end(dl);
        });
    };
    const Picture lit = render(false);
    EXPECT_FALSE(scene.state().shadowReady);
    const int gapWithout = lit.at(open).sum() - lit.at(shadowed).sum();

    const Picture pic = render(true);
    pic.save("vulkan_scene_shadow.png");
    EXPECT_TRUE(scene.state().shadowReady);
    const auto& s = gfx::vks::state();
    const vkr::GpuImage* map = s.shadowSlots[0].image;
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width, 2048);
    EXPECT_EQ(map->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_GT(pic.at(open).sum() - pic.at(shadowed).sum(), gapWithout + 90);
    // Unlike OpenGL, the blob shadows stay under the shadow map.
    EXPECT_LT(lit.at(blobbed).sum() + 60, lit.at(open).sum());
    EXPECT_LT(pic.at(blobbed).sum() + 60, pic.at(open).sum());

}

// The arena draws the shadow stage itself before end; other screens leave it to end. Either way
// the stage is recorded once a frame: the uniforms it writes before the main pass are the same.
TEST_F(VulkanScene, TheShadowStageIsRecordedOnceWhetherTheScreenOrEndRunsIt) {
    ASSERT_TRUE(waitReady());
    auto box = loaded("box.glb");
    auto figure = loaded("gladiator.glb");
    gfx::Scene scene;
    auto stageBytes = [&](bool screenPrepares) {
        uint64_t bytes = 0;
        bool ready = false;
        frame([&] {
            window([&](ImDrawList* dl) {
                scene.begin(outdoor(true), ImVec2(0, 0), ImVec2(kW, kH));
                scene.addModel(box, glm::mat4(1.0f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
                scene.addModel(figure, glm::translate(glm::mat4(1.0f), glm::vec3(-1.4f, 0, -1.2f)), {}, glm::vec4(1),
                               glm::vec3(0), 0, 0);
                const uint64_t before = gfx::vks::frameRing().used;
                if (screenPrepares) scene.prepareShadows();
                scene.end(dl);
                bytes = gfx::vks::frameRing().used - before;
                ready = scene.state().shadowReady;
            });
        });
        EXPECT_TRUE(ready) << (screenPrepares ? "screen" : "end");
        return bytes;
    };
    const uint64_t byEnd = stageBytes(false);
    EXPECT_GT(byEnd, 0u);
    EXPECT_EQ(stageBytes(true), byEnd);
    EXPECT_EQ(stageBytes(false), byEnd);
}

// Each draw takes the pipeline of its own branch (the other branches compiled out, by the rule the
// OpenGL programs follow) once it is made; before that, draws without effect, blob or smoke go
// through the plain pipelines and every other draw through the full shader.
TEST_F(VulkanScene, PlainDrawsTakeThePlainPipelinesAndEffectsTheFullOnes) {
    ASSERT_TRUE(waitReady());
    const auto& s = gfx::vks::state();
    ASSERT_NE(s.pipes.p[gfx::vks::kPlainPipes + gfx::vks::kMainOpaque], VK_NULL_HANDLE);
    ASSERT_NE(s.pipes.p[gfx::vks::kPlainPipes + gfx::vks::kMainBlended], VK_NULL_HANDLE);
    struct Case {
        const char* what;
        gfx::vks::DrawParams params;
        bool transparent;
        bool plain;
        gfx::shaders::Branch branch;
        int textures = 0; // bit 0: a base texture
    };
    auto with = [](auto change) {
        gfx::vks::DrawParams p;
        p.unlit = true;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"a lit material", with([](auto& p) { p.unlit = false; }), false, true, {0, 0}},
        {"a textured lit material", with([](auto& p) { p.unlit = false; }), false, true, {0, 0}, 1},
        {"an alpha-masked material", with([](auto& p) { p.mask = true; }), false, true, {0, 1}},
        {"a blended material", with([](auto&) {}), true, true, {0, 1}},
        {"a rock effect", with([](auto& p) { p.effect = 10; }), false, false, {10, 0}},
        {"a textured rock effect", with([](auto& p) { p.effect = 10; }), false, false, {10, 0}, 1},
        {"the parallax floor", with([](auto& p) { p.effect = 7; }), false, false, {7, 1}},
        {"the lit parallax floor", with([](auto& p) { p.effect = 7, p.unlit = false; }), false, false, {7, 0}},
        {"a dissolving model", with([](auto& p) { p.effect = 11; }), false, false, {11, 1}},
        {"an unknown code draws the material", with([](auto& p) { p.effect = 23; }), false, false, {0, 1}},
        {"the hull", with([](auto& p) { p.effect = 19; }), true, false, {19, 0}},
        {"a blob under the hull's code", with([](auto& p) { p.effect = 19, p.blob = true; }), true, false, {-2, 0}},
        {"fire", with([](auto& p) { p.fire = true; }), true, false, {1, 0}},
        {"fire over a blob", with([](auto& p) { p.fire = true, p.blob = true; }), true, false, {1, 0}},
        {"smoke", with([](auto& p) { p.smoke = true; }), true, false, {-1, 0}},
        {"smoke under an effect code", with([](auto& p) { p.smoke = true, p.effect = 8; }), true, false, {-1, 0}},
        {"a blob shadow", with([](auto& p) { p.blob = true; }), true, false, {-2, 0}},
    };
    static const Case* current = nullptr;
    static VkPipeline bound = VK_NULL_HANDLE;
    static gfx::vks::Tex* texture = nullptr;
    const unsigned char texel[4] = {200, 200, 200, 255};
    texture = gfx::vks::createTexture(texel, 1, 1);
    ASSERT_NE(texture, nullptr);
    std::map<uint32_t, VkPipeline> branchPipelines; // by pass and branch
    for (const Case& c : cases) {
        current = &c;
        bound = VK_NULL_HANDLE;
        auto drawCase = [&] {
            window([](ImDrawList* dl) {
                dl->AddCallback(
                    [](const ImDrawList*, const ImDrawCmd* cmd) {
                        gfx::vks::FrameDesc d;
                        d.viewProj = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
                        if (!gfx::vks::beginDraw(cmd->ClipRect, ImVec2(0, 0), ImVec2(kW, kH), d)) return;
                        gfx::vks::setTransparentPass(current->transparent);
                        gfx::vks::drawQuad(current->textures & 1 ? texture : nullptr, current->params);
                        bound = gfx::vks::state().boundPipeline;
                    },
                    nullptr);
                dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
            });
        };
        const int index = c.transparent ? gfx::vks::kMainBlended : gfx::vks::kMainOpaque;
        const VkPipeline before = s.pipes.p[index + (c.plain ? gfx::vks::kPlainPipes : 0)];
        frame(drawCase);
        gfx::vks::waitForBranchBuilds();
        // A case whose branch an earlier case of the same pass asked for finds it made already.
        const uint32_t key = gfx::vks::branchKey(index, c.branch, false, c.textures, s.lightCount, s.pointCount);
        const auto made = s.branchPipes.find(key);
        ASSERT_NE(made, s.branchPipes.end()) << c.what;
        const auto earlier = branchPipelines.find(key);
        if (earlier == branchPipelines.end()) EXPECT_EQ(bound, before) << c.what << ": before its branch pipeline is made";
        frame(drawCase);
        EXPECT_NE(bound, VK_NULL_HANDLE) << c.what;
        EXPECT_EQ(bound, made->second.pipeline) << c.what << ": its branch pipeline";
        for (VkPipeline shared : s.pipes.p) EXPECT_NE(bound, shared) << c.what;
        if (earlier != branchPipelines.end()) {
            EXPECT_EQ(bound, earlier->second) << c.what << ": the same branch shares its pipeline";
        } else {
            for (const auto& [other, pipeline] : branchPipelines)
                EXPECT_NE(bound, pipeline) << c.what << ": another branch's pipeline";
            branchPipelines[key] = bound;
        }
    }
    gfx::vks::destroyTexture(texture);
}

// The branch and plain pipelines only leave out code the draws do not reach: the comparison scene
// (plain floor, models and rug beside effect quads, the hull around the figure), with the sun's
// shadow map and a point light and without either, looks the same with every draw on its branch's
// pipeline (its light counts fixed; the hull's culls the back faces its shader drops), on the plain
// pipelines and on the full shader.
TEST_F(VulkanScene, ThePlainPipelinesDrawWhatTheFullShaderDraws) {
    ASSERT_TRUE(waitReady());
    testsupport::TempFolder dir;
    gfx::Scene scene;
    ParityScene ps = parityScene(dir, scene);
    ASSERT_NE(gfx::texture3d(ps.checker), 0u);
    ps.hull = true;
    // The hull's look moves with the clock: every picture is taken at the same moment.
    gfx::setEffectClock([] { return 7.25; });
    struct Restore {
        ~Restore() { gfx::setEffectClock(nullptr); }
    } restore;
    auto& s = gfx::vks::state();
    for (const bool shadows : {true, false}) {
        SCOPED_TRACE(shadows ? "with the shadow map and the point light" : "without shadows and point lights");
        ps.shadows = shadows;
        ps.pointLight = shadows;
        const auto body = [&](ImDrawList* dl) { ps.record(scene, dl); };
        settleBranches(body);
        const Picture branches = draw(body);
        // The lit branches were made for the frame's two suns, and its point light or none.
        EXPECT_EQ(s.lightCount, 2);
        EXPECT_EQ(s.pointCount, ps.pointLight ? 1 : 0);
        EXPECT_GT(s.branchPipes.count(gfx::vks::branchKey(gfx::vks::kMainOpaque, {}, shadows, 0, 2, s.pointCount)), 0u);
        s.branchPipelinesOn = false;
        const Picture plain = draw(body);
        gfx::vks::Pipes kept = s.pipes;
        for (int i = gfx::vks::kPlainPipes; i < 2 * gfx::vks::kPlainPipes; ++i) s.pipes.p[i] = VK_NULL_HANDLE;
        const Picture full = draw(body);
        s.pipes = kept;
        s.branchPipelinesOn = true;
        const std::string suffix = shadows ? "" : "_unshadowed";
        branches.save("vulkan_branch_pipelines" + suffix + ".png");
        plain.save("vulkan_plain_pipelines" + suffix + ".png");
        full.save("vulkan_full_shader" + suffix + ".png");

        using Side = std::pair<const char*, const Picture*>;
        for (const auto& [name, pic] : {Side{"branch pipelines", &branches}, Side{"plain pipelines", &plain}}) {
            ASSERT_EQ(pic->rgba.size(), full.rgba.size()) << name;
            size_t differing = 0;
            EXPECT_LE(largestDifference(*pic, full, differing), 1) << name << ": " << differing << " channel values differ";
        }
    }
}

// The ground no caster's shadow reaches is drawn without the shadow map's taps, in scissored pieces
// of the same quad: the picture is the one drawn whole, for the plain ground and the relief one.
TEST_F(VulkanScene, GroundDrawnInPiecesLooksAsDrawnWhole) {
    ASSERT_TRUE(waitReady());
    testsupport::TempFolder dir;
    gfx::Scene scene;
    ParityScene ps = parityScene(dir, scene);
    ASSERT_NE(gfx::texture3d(ps.checker), 0u);
    ps.pointLight = false;
    struct Restore {
        ~Restore() { gfx::setGroundSplit(true); }
    } restore;
    for (const float relief : {0.0f, 3.0f}) {
        SCOPED_TRACE(relief > 0 ? "relief ground" : "plain ground with a box and a figure");
        ps.relief = relief;
        const auto body = [&](ImDrawList* dl) { ps.record(scene, dl); };
        gfx::setGroundSplit(true);
        settleBranches(body);
        const Picture pieces = draw(body);
        const gfx::GroundSplit split = gfx::lastGroundSplit();
        EXPECT_FALSE(split.open.empty());
        EXPECT_EQ(split.shadowed.empty(), relief > 0) << "only the box and the figure cast shadows";
        gfx::setGroundSplit(false);
        const Picture whole = draw(body);
        EXPECT_TRUE(gfx::lastGroundSplit().open.empty());
        pieces.save(relief > 0 ? "vulkan_relief_in_pieces.png" : "vulkan_ground_in_pieces.png");
        ASSERT_EQ(pieces.rgba.size(), whole.rgba.size());
        size_t differing = 0;
        EXPECT_LE(largestDifference(pieces, whole, differing), 1) << differing << " channel values differ";
    }
}

TEST_F(VulkanScene, ShutdownDuringTheBuildWaitsAndALaterStartRebuilds) {
    testsupport::LogCapture log;
    EXPECT_FALSE(gfx::vks::ensureInit());
    gfx::vks::shutdown(); // the build is still running: it is waited for and its pipelines retired
    EXPECT_FALSE(gfx::vks::state().pendingBuild.valid());
    EXPECT_EQ(gfx::vks::state().pipes.p[gfx::vks::kMainOpaque], VK_NULL_HANDLE);
    EXPECT_TRUE(gfx::vks::initPending());
    ASSERT_TRUE(waitReady());
    EXPECT_NE(gfx::vks::state().pipes.p[gfx::vks::kMainOpaque], VK_NULL_HANDLE);
    EXPECT_FALSE(log.contains("Vulkan-Szene konnte nicht erstellt werden")) << log.text();
}

TEST_F(VulkanScene, MeshesTakeWholeVerticesAndRefuseEmptyInput) {
    ASSERT_TRUE(waitReady());
    std::vector<float> vertices(15, 0.0f);
    const uint32_t indices[3] = {0, 0, 0};
    gfx::vks::Mesh* partial = gfx::vks::createMesh(vertices.data(), 15, indices, 3);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->vertexCount, 0u);
    EXPECT_EQ(partial->indexCount, 3u);
    gfx::vks::MeshGeometry geometry;
    EXPECT_FALSE(gfx::vks::meshGeometry(partial, geometry)) << "too few vertices for a structure";
    gfx::vks::destroyMesh(partial);
    EXPECT_EQ(gfx::vks::createMesh(nullptr, 16, indices, 3), nullptr);
    EXPECT_EQ(gfx::vks::createMesh(vertices.data(), 0, indices, 3), nullptr);
    EXPECT_EQ(gfx::vks::createMesh(vertices.data(), 15, indices, 0), nullptr);
    gfx::vks::destroyMesh(nullptr);
    gfx::vks::destroyTexture(nullptr);
}

TEST_F(VulkanScene, TheShadowStageRefusesToStartInsideTheMainPass) {
    ASSERT_TRUE(waitReady());
    static bool started = true;
    static bool drawingOpen = true;
    frame([&] {
        window([](ImDrawList* dl) {
            dl->AddCallback(
                [](const ImDrawList*, const ImDrawCmd*) {
                    started = gfx::vks::beginShadows(2048, glm::mat4(1.0f), glm::vec3(0, 1, 0));
                    drawingOpen = gfx::vks::state().commandBuffer != VK_NULL_HANDLE;
                },
                nullptr);
            dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        });
    });
    EXPECT_FALSE(started);
    EXPECT_FALSE(drawingOpen);
    EXPECT_FALSE(gfx::vks::state().rtMode);
    EXPECT_FALSE(gfx::vks::state().tlasBound);
}

// The comparison scene drawn first on OpenGL (llvmpipe), then on Vulkan (lavapipe) at the same size.
// Its pictures go up in bands of eight rows of the rug's picture, each level of them, on both.
class SceneParity : public VulkanScene {
protected:
    void SetUp() override {
        if (!vktest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        setUploadBandBytes(32 * 4 * 8);
        // The relief floor's OpenGL picture is the reference program's: filtered reads throughout.
        gfx::setReferenceShading(relief() > 0);
        gl_ = renderOpenGl();
        gfx::setReferenceShading(false);
        if (HasFatalFailure()) return;
        VulkanScene::SetUp();
    }
    void TearDown() override {
        setUploadBandBytes(kUploadBandBytes);
        VulkanScene::TearDown();
    }

    Picture renderOpenGl() {
        gfxtest::GlContext gl;
        if (!gl.open(kW, kH) || !gfx::loadGlFunctions()) {
            ADD_FAILURE() << "no OpenGL context";
            return {};
        }
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplOpenGL3_Init("#version 330");
        Picture out;
        {
            ParityScene ps = sceneFor();
            gfx::Scene scene;
            auto glFrame = [&] {
                ImGui_ImplOpenGL3_NewFrame();
                ImGuiIO& io = ImGui::GetIO();
                io.DisplaySize = ImVec2(kW, kH);
                io.DisplayFramebufferScale = ImVec2(1, 1);
                io.DeltaTime = 1.0f / 60.0f;
                ImGui::NewFrame();
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(kW, kH));
                ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
                ps.record(scene, ImGui::GetWindowDrawList());
                ImGui::End();
                ImGui::Render();
                gl.bind();
                glClearColor(kClear[0], kClear[1], kClear[2], 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            };
            settle(ps, glFrame);
            glFrame();
            out = Picture{kW, kH, gl.pixels()};
            glProbes_ = ps;
        }
        gfx::releaseAll();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext();
        gl.close();
        return out;
    }

    virtual float relief() const { return 0; }

    ParityScene sceneFor() {
        ParityScene ps;
        ps.relief = relief();
        ps.shadows = relief() <= 0; // the two renderers filter the sun's shadow differently
        ps.box = gfx::Model::get(gfxtest::generated("box.glb"));
        ps.figure = gfx::Model::get(gfxtest::generated("gladiator.glb"));
        ps.checker = checker_;
        return ps;
    }

    // Frames until both models and the rug's texture are there.
    static void settle(ParityScene& ps, const std::function<void()>& pump) {
        for (const auto end = testsupport::waitDeadline(); testsupport::beforeDeadline(end);) {
            pump();
            if (ps.box->ready() && ps.figure->ready() && gfx::texture3d(ps.checker) != 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the scene's models or texture never arrived";
    }

    // The scene on Vulkan once its models, texture and branch pipelines are there.
    Picture renderVulkan(ParityScene& ps) {
        gfx::Scene scene;
        settle(ps, [&] { frame([&] { window([&](ImDrawList* dl) { ps.record(scene, dl); }); }); });
        settleBranches([&](ImDrawList* dl) { ps.record(scene, dl); });
        return draw([&](ImDrawList* dl) { ps.record(scene, dl); });
    }

    testsupport::TempFolder dir_;
    std::string checker_ = checkerFile(dir_);
    Picture gl_;
    ParityScene glProbes_;
};

TEST_F(SceneParity, OpenGlAndVulkanDrawTheSameScene) {
    ASSERT_EQ(gl_.rgba.size(), size_t(kW) * kH * 4);
    ASSERT_TRUE(waitReady());
    ParityScene ps = sceneFor();
    const Picture vk = renderVulkan(ps);
    ASSERT_EQ(vk.rgba.size(), gl_.rgba.size());
    gl_.save("parity_opengl.png");
    vk.save("parity_vulkan.png");

    // Both renderers: the box's shadow darkens the floor, and the rug shows its checker.
    using Side = std::tuple<const char*, const Picture*, const ParityScene*>;
    for (const auto& [name, pic, probes] : {Side{"OpenGL", &gl_, &glProbes_}, Side{"Vulkan", &vk, &ps}}) {
        EXPECT_GT(pic->at(probes->litProbe).sum(), pic->at(probes->shadowProbe).sum() + 90) << name;
        EXPECT_GT(pic->at(probes->checkerLight).sum(), pic->at(probes->checkerDark).sum() + 200) << name;
    }

    // Per pixel, the largest channel difference. The two shadow filters differ (25 taps one texel
    // apart against 9 taps 1.35 texels apart), and the rasterisers place edge pixels differently, so
    // the comparison allows a small mean and a bounded tail rather than exact equality.
    std::vector<int> diffs;
    diffs.reserve(size_t(kW) * kH);
    double total = 0;
    Picture diff{kW, kH, std::vector<unsigned char>(gl_.rgba.size(), 0)};
    for (size_t i = 0; i < gl_.rgba.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int e = std::abs(int(gl_.rgba[i + c]) - int(vk.rgba[i + c]));
            d = std::max(d, e);
            total += e;
        }
        diffs.push_back(d);
        diff.rgba[i] = diff.rgba[i + 1] = diff.rgba[i + 2] = (unsigned char)std::min(255, d * 4);
    }
    diff.save("parity_difference.png");
    std::sort(diffs.begin(), diffs.end());
    const double mean = total / double(diffs.size() * 3);
    const int p99 = diffs[diffs.size() * 99 / 100];
    const int p90 = diffs[diffs.size() * 90 / 100];
    RecordProperty("mean_difference", std::to_string(mean));
    RecordProperty("p99_difference", p99);
    EXPECT_LT(mean, 3.0);
    EXPECT_LE(p90, 8);
    EXPECT_LE(p99, 48);
}

// The arena's floor: relief ground magnified wherever it is seen. Vulkan reads it at its base level
// through a plain bilinear sampler, on a pipeline of its own; the floor must still be the one the
// OpenGL reference program draws with its filtered reads (Vulkan's anisotropic filter departed
// from it by tens of levels). Where parts of the floor are minified it keeps the filtered reads.
class ReliefParity : public SceneParity, public testing::WithParamInterface<float> {
protected:
    float relief() const override { return GetParam(); }
};

TEST_P(ReliefParity, TheReliefFloorMatchesTheOpenGlReference) {
    ASSERT_EQ(gl_.rgba.size(), size_t(kW) * kH * 4);
    ASSERT_TRUE(waitReady());
    ParityScene ps = sceneFor();
    const Picture vk = renderVulkan(ps);
    ASSERT_EQ(vk.rgba.size(), gl_.rgba.size());
    const bool magnified = GetParam() < 1;
    gl_.save(magnified ? "relief_parity_opengl.png" : "relief_parity_minified_opengl.png");
    vk.save(magnified ? "relief_parity_vulkan.png" : "relief_parity_minified_vulkan.png");

    // The floor took the pipeline that reads the base level only where it is magnified throughout.
    const auto& s = gfx::vks::state();
    const bool baseLevelPipeline =
        s.branchPipes.count(gfx::vks::branchKey(gfx::vks::kMainOpaque, {7, 0, true}, false, 1, s.lightCount, s.pointCount)) > 0;
    EXPECT_EQ(baseLevelPipeline, magnified);
    // Minified, the two renderers' filters differ (anisotropic against trilinear).
    if (!magnified) return;

    // The rasterisers shade the floor's far silhouette differently: the comparison takes the pixels
    // with no background within a few pixels.
    const Rgb background = gl_.at(ImVec2(0, 0));
    auto isBackground = [&](int x, int y) {
        const Rgb c = gl_.at(ImVec2(float(x), float(y)));
        return c.r == background.r && c.g == background.g && c.b == background.b;
    };
    constexpr int kMargin = 10;
    auto inside = [&](int x, int y) {
        for (int dy = -kMargin; dy <= kMargin; ++dy)
            for (int dx = -kMargin; dx <= kMargin; ++dx)
                if (isBackground(x + dx, y + dy)) return false;
        return true;
    };
    int largest = 0;
    size_t where = 0, compared = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!inside(x, y)) continue;
            ++compared;
            const size_t i = (size_t(y) * kW + size_t(x)) * 4;
            for (size_t c = 0; c < 3; ++c) {
                const int d = std::abs(int(gl_.rgba[i + c]) - int(vk.rgba[i + c]));
                if (d > largest) largest = d, where = i / 4;
            }
        }
    EXPECT_GT(compared, size_t(kW) * kH / 2) << "the floor fills most of the picture";
    EXPECT_LE(largest, 2) << "pixel (" << where % kW << ", " << where / kW << ")";
}

INSTANTIATE_TEST_SUITE_P(Scales, ReliefParity, testing::Values(0.3f, 3.0f));

} // namespace
