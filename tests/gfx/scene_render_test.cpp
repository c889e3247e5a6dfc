// Renders small scenes through the real OpenGL renderer into an offscreen target and checks
// probes: sun-lit against turned-away faces, the sun's shadow on the floor, blob shadows, the
// effect codes, and the character preview. Needs a display (xvfb-run).
#include "app/tasks.h"
#include "gfx/charmodel.h"
#include "gfx/scene.h"
#include "gfx/texture3d.h"

#include "tests/fakes/log_lines.h"
#include "tests/fakes/test_support.h"
#include "tests/gfx/gfx_test_support.h"
#include "tests/fakes/http_environment.h"
#include "tests/ui/image_test_support.h"
#include "tools/modelgen/models.h"
#include "ui/decode_share.h"
#include "ui/picture_budget.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

struct Rgb {
    int r, g, b;
    int sum() const { return r + g + b; }
};

class SceneRender : public ::testing::Test {
protected:
    static constexpr int kW = 480, kH = 360;

    void SetUp() override {
        if (!gl_.open(kW, kH)) GTEST_SKIP() << "no display";
        ASSERT_TRUE(gfx::loadGlFunctions());
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplOpenGL3_Init("#version 330");
        imgui_ = true;
    }
    void TearDown() override {
        if (imgui_) {
            gfx::releaseAll();
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext();
        }
        gl_.close();
    }

    // Polls a cached model until it is ready (loads run in the background).
    std::shared_ptr<gfx::Model> loaded(const std::string& file) {
        auto model = gfx::Model::get(gfxtest::generated(file));
        for (const auto waitEnd = testsupport::waitDeadline(); (!model->ready() && !model->failed()) && testsupport::beforeDeadline(waitEnd);)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(model->ready()) << file;
        return model;
    }

    // One UI frame whose window covers the target; body records into its draw list.
    std::vector<unsigned char> frame(const std::function<void(ImDrawList*)>& body, float clear = 0.1f) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kW, kH);
        io.DisplayFramebufferScale = ImVec2(1, 1);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        body(ImGui::GetWindowDrawList());
        ImGui::End();
        ImGui::Render();
        gl_.bind();
        glClearColor(clear, clear, clear, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        return gl_.pixels();
    }

    static Rgb at(const std::vector<unsigned char>& px, ImVec2 p) {
        const int x = std::clamp(int(p.x), 0, kW - 1), y = std::clamp(int(p.y), 0, kH - 1);
        const unsigned char* c = &px[(size_t(y) * kW + size_t(x)) * 4];
        return {c[0], c[1], c[2]};
    }

    void save(const std::vector<unsigned char>& px, const char* name) {
        const std::string path = std::string(VRL_MODELS_DIR) + "/../" + name;
        stbi_write_png(path.c_str(), kW, kH, 4, px.data(), kW * 4);
    }

    static gfx::FrameState outdoor(bool shadows) {
        gfx::FrameState fs;
        fs.view = glm::lookAt(glm::vec3(-3, 2.5f, 3), glm::vec3(0, 0.4f, 0), glm::vec3(0, 1, 0));
        fs.proj = glm::perspective(glm::radians(50.0f), float(kW) / kH, 0.1f, 100.0f);
        fs.ambient = glm::vec3(0.25f);
        fs.lights.push_back({glm::vec3(1, 1.5f, -0.5f), glm::vec3(2.6f, 2.5f, 2.3f)});
        fs.shadows = shadows;
        fs.shadowHalfExtent = 4;
        fs.shadowMapSize = 1024;
        return fs;
    }

    static glm::mat4 floorMatrix() {
        return glm::scale(glm::rotate(glm::mat4(1.0f), -glm::half_pi<float>(), glm::vec3(1, 0, 0)), glm::vec3(12, 12, 1));
    }

    gfxtest::GlContext gl_;
    bool imgui_ = false;
};

TEST_F(SceneRender, SunLightsOneSideAndCastsAShadow) {
    auto box = loaded("box.glb");
    gfx::Scene scene;
    ImVec2 top, side, shadowed, open;
    const auto px = frame([&](ImDrawList* dl) {
        scene.begin(outdoor(true), ImVec2(0, 0), ImVec2(kW, kH));
        scene.addQuad("", floorMatrix(), glm::vec2(1), glm::vec4(0.6f, 0.6f, 0.6f, 1), false, false, false);
        scene.addModel(box, glm::mat4(1.0f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
        ASSERT_TRUE(scene.projectToScreen({0, 1, 0}, top));          // top face, facing the sun
        ASSERT_TRUE(scene.projectToScreen({-0.5f, 0.5f, 0}, side));  // -X face, turned away
        ASSERT_TRUE(scene.projectToScreen({-0.9f, 0, 0.2f}, shadowed));
        ASSERT_TRUE(scene.projectToScreen({-1.0f, 0, 1.6f}, open));
        scene.end(dl);
    });
    save(px, "scene_shadow.png");
    EXPECT_GT(at(px, top).sum(), at(px, side).sum() + 120);
    EXPECT_GT(at(px, open).sum(), at(px, shadowed).sum() + 90);
    EXPECT_EQ(gfx::shadowMapEdge(), 1024);
}

TEST_F(SceneRender, BlobShadowsStandInWhenTheShadowMapIsOff) {
    gfx::Scene scene;
    ImVec2 centre, away;
    auto render = [&](bool shadows) {
        return frame([&](ImDrawList* dl) {
            scene.begin(outdoor(shadows), ImVec2(0, 0), ImVec2(kW, kH));
            scene.addQuad("", floorMatrix(), glm::vec2(1), glm::vec4(0.6f, 0.6f, 0.6f, 1), false, false, false);
            scene.addBlobShadow({0, 0, 0}, 0.5f, 0.8f);
            const gfx::SceneQuad& blob = scene.state().recorded.quads.back();
            scene.projectToScreen(glm::vec3(blob.matrix[3]), centre);
            scene.projectToScreen({1.0f, 0, -1.0f}, away);
            scene.end(dl);
        });
    };
    const auto blobbed = render(false);
    EXPECT_LT(at(blobbed, centre).sum() + 60, at(blobbed, away).sum());
    // A working shadow map replaces the blobs.
    const auto mapped = render(true);
    EXPECT_NEAR(at(mapped, centre).sum(), at(mapped, away).sum(), 20);
}

TEST_F(SceneRender, RectangleOutsideTheClipDrawsNothing) {
    auto box = loaded("box.glb");
    gfx::Scene scene;
    const auto px = frame([&](ImDrawList* dl) {
        // The scene lies wholly to the right of the window's clip rectangle.
        scene.begin(outdoor(false), ImVec2(kW + 10, 0), ImVec2(kW + 200, kH));
        scene.addModel(box, glm::mat4(1.0f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
        scene.end(dl);
    });
    for (size_t i = 0; i < px.size(); i += 4) ASSERT_EQ(px[i], 26) << "pixel " << i / 4;
}

// A driver that rejects both stages: both logs are reported, and nothing being remembered, the
// program is built on the next call once the driver takes it.
TEST_F(SceneRender, RejectedStagesAreBothLoggedAndTriedAgain) {
    gfx::releaseAll();
    static PFNGLGETSHADERIVPROC real = nullptr;
    real = glad_glGetShaderiv;
    glad_glGetShaderiv = [](GLuint shader, GLenum name, GLint* out) {
        real(shader, name, out);
        if (name == GL_COMPILE_STATUS) *out = GL_FALSE;
    };
    testsupport::LogCapture log;
    const bool built = gfx::ensureSceneProgram();
    glad_glGetShaderiv = real;
    EXPECT_FALSE(built);
    // Both stages, whose texts are the same here: the line once, and that it came again.
    flushLog();
    EXPECT_EQ(testsupport::occurrences(testsupport::withoutTimes(log.text()),
                                       "WARN  3D-Shader-Fehler: \nWARN  Letzte Zeile noch 1-mal wiederholt\n"),
              1u)
        << log.text();
    EXPECT_TRUE(gfx::ensureSceneProgram());
}

TEST_F(SceneRender, EffectCodesCompileAndDraw) {
    testsupport::LogCapture log;
    const char* effects[] = {":fire", ":aura", ":bolt", ":ghost", ":alloy_flame", ":alloy_spark", ":bird", ":leaf",
                             ":rock", ":branch", ":splash", ":swipe", ":eye_aura", ":rain", ":splinter", ":net_mesh"};
    constexpr int kCols = 4;
    gfx::Scene scene;
    gfx::FrameState fs;
    fs.view = glm::lookAt(glm::vec3(0, 0, 10), glm::vec3(0), glm::vec3(0, 1, 0));
    fs.proj = glm::ortho(0.0f, float(kCols), 0.0f, 4.0f, 0.1f, 100.0f);
    fs.ambient = glm::vec3(1.0f);
    std::vector<ImVec2> centres;
    const auto px = frame(
        [&](ImDrawList* dl) {
            scene.begin(fs, ImVec2(0, 0), ImVec2(kW, kH));
            for (size_t i = 0; i < std::size(effects); ++i) {
                const glm::vec3 c(float(i % kCols) + 0.5f, 3.5f - float(i / kCols), 0);
                glm::mat4 m = glm::scale(glm::translate(glm::mat4(1.0f), c), glm::vec3(0.9f));
                const glm::vec4 tint = std::string(effects[i]) == ":splinter" ? glm::vec4(0.8f, 0.6f, 0.3f, 1) : glm::vec4(1, 0.7f, 0.3f, 1);
                // The effect parameter rides in the UV scale's X (a life of 0.3 or a seed); the
                // flame keeps the UV scale as such.
                const bool fire = std::string(effects[i]) == ":fire";
                scene.addQuad(effects[i], m, glm::vec2(fire ? 1.0f : 0.3f, 1), tint, false, true, false);
                ImVec2 s;
                scene.projectToScreen(c, s);
                centres.push_back(s);
            }
            scene.end(dl);
        },
        0.0f);
    save(px, "scene_effects.png");
    EXPECT_FALSE(log.contains("3D-Shader")) << log.text();
    ASSERT_EQ(scene.state().drawn.quads.size(), std::size(effects));
    // Every effect leaves visible pixels in its own cell.
    const int cell = kW / kCols / 2 - 4;
    for (size_t i = 0; i < centres.size(); ++i) {
        int lit = 0;
        for (int dy = -cell; dy <= cell; dy += 2)
            for (int dx = -cell; dx <= cell; dx += 2)
                if (at(px, ImVec2(centres[i].x + float(dx), centres[i].y + float(dy))).sum() > 30) ++lit;
        EXPECT_GT(lit, 20) << effects[i];
    }
}

// Snow flakes, rain streaks and the like share one draw per run of alike neighbours; what is seen
// must not change: each quad stands where its own matrix puts it, later quads cover earlier ones,
// and a lit quad shades the same whether it is drawn alone or in a run.
TEST_F(SceneRender, RunsOfAlikeQuadsLookAsIfDrawnOneByOne) {
    gfx::Scene scene;
    gfx::FrameState fs;
    fs.view = glm::lookAt(glm::vec3(0, 0, 10), glm::vec3(0), glm::vec3(0, 1, 0));
    fs.proj = glm::ortho(0.0f, 4.0f, 0.0f, 4.0f, 0.1f, 100.0f);
    fs.ambient = glm::vec3(0.2f);
    fs.lights.push_back({glm::vec3(0.6f, 0.3f, 1.0f), glm::vec3(2.0f)});
    const glm::vec4 red(1, 0, 0, 0.7f), blue(0, 0, 1, 0.7f), grey(0.6f, 0.6f, 0.6f, 1);
    auto at3 = [](float x, float y) { return glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(x, y, 0)), glm::vec3(0.8f)); };
    struct Drawn {
        std::vector<unsigned char> px;
        std::vector<ImVec2> spots;
    };
    auto render = [&](const std::vector<std::pair<glm::mat4, glm::vec4>>& blended, const std::vector<glm::mat4>& lit) {
        Drawn d;
        d.px = frame(
            [&](ImDrawList* dl) {
                scene.begin(fs, ImVec2(0, 0), ImVec2(kW, kH));
                for (const glm::mat4& m : lit) scene.addQuad("", m, glm::vec2(1), grey, false, false, false);
                for (const auto& [m, tint] : blended) scene.addQuad("", m, glm::vec2(1), tint, true, true, false);
                for (int i = 0; i < 4; ++i) {
                    ImVec2 s;
                    scene.projectToScreen(glm::vec3(float(i) + 0.5f, 3.5f, 0), s);
                    d.spots.push_back(s);
                    scene.projectToScreen(glm::vec3(float(i) + 0.5f, 0.5f, 0), s);
                    d.spots.push_back(s);
                }
                scene.end(dl);
            },
            0.0f);
        return d;
    };

    // Runs in this order: two reds, two blues over them, then reds over the first blue and at two
    // other places. Merging alike quads that are not neighbours would put the first blue on top.
    const Drawn order = render({{at3(0.5f, 3.5f), red},
                                {at3(1.5f, 3.5f), red},
                                {at3(0.5f, 3.5f), blue},
                                {at3(1.5f, 3.5f), blue},
                                {at3(0.5f, 3.5f), red},
                                {at3(2.5f, 3.5f), red},
                                {at3(3.5f, 3.5f), red}},
                               {});
    save(order.px, "scene_quad_runs.png");
    const Rgb first = at(order.px, order.spots[0]), second = at(order.px, order.spots[2]);
    EXPECT_GT(first.r, first.b + 40) << "the last red covers the blue";
    EXPECT_GT(first.b, 20) << "the blue under it shows through";
    EXPECT_GT(second.b, second.r + 40) << "the blue covers the red";
    EXPECT_GT(second.r, 20) << "the red under it shows through";
    for (int i : {4, 6}) {
        const Rgb c = at(order.px, order.spots[size_t(i)]);
        EXPECT_GT(c.r, 120) << "red stands at its own place, spot " << i;
        EXPECT_LT(c.b, 10) << "spot " << i;
    }
    for (int i : {1, 3, 5, 7}) EXPECT_LT(at(order.px, order.spots[size_t(i)]).sum(), 10) << "nothing drawn at spot " << i;

    // A lit quad alone against the same quad in a run of three.
    const Drawn alone = render({}, {at3(0.5f, 0.5f)});
    const Drawn run = render({}, {at3(0.5f, 0.5f), at3(1.5f, 0.5f), at3(2.5f, 0.5f)});
    const Rgb a = at(alone.px, alone.spots[1]), b = at(run.px, run.spots[1]), c = at(run.px, run.spots[5]);
    EXPECT_GT(a.sum(), 60);
    EXPECT_NEAR(a.r, b.r, 2);
    EXPECT_NEAR(a.g, b.g, 2);
    EXPECT_NEAR(a.b, b.b, 2);
    EXPECT_GT(c.sum(), 60) << "the third quad of the run stands at its own place";
}

TEST_F(SceneRender, PreviewDrawsTheAnimatedGladiatorWithItsHelmet) {
    charmodel::Preview preview;
    const std::string body = gfxtest::generated("gladiator.glb"), helmet = gfxtest::generated("helmet.glb");
    for (int i = 0; i < 500; ++i) {
        preview.setModel(body, 1, 1, 1);
        preview.setHelmet(helmet, true);
        if (preview.poll() && gfx::Model::get(helmet)->ready()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(preview.poll());
    const ImVec2 mn(120, 10), mx(360, 350);
    const auto px = frame([&](ImDrawList* dl) { preview.draw(dl, mn, mx); }, 0.05f);
    save(px, "preview.png");
    EXPECT_TRUE(preview.helmetPlaced());
    EXPECT_EQ(preview.scene().state().drawn.instances.size(), 2u);
    int figure = 0, outside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool drawn = at(px, ImVec2(float(x), float(y))).sum() > 60;
            const bool inside = x >= mn.x && x < mx.x && y >= mn.y && y < mx.y;
            (inside ? figure : outside) += drawn ? 1 : 0;
        }
    EXPECT_GT(figure, 4000);
    EXPECT_EQ(outside, 0);
    // The helmet sits at the top of the figure: the highest drawn row is well above the middle.
    int highest = kH;
    for (int y = 0; y < kH && highest == kH; ++y)
        for (int x = int(mn.x); x < int(mx.x); ++x)
            if (at(px, ImVec2(float(x), float(y))).sum() > 60) {
                highest = y;
                break;
            }
    EXPECT_LT(highest, 80);
}

// On OpenGL the preview's body is lit by the preview's own flat light, not the scene's.
TEST_F(SceneRender, PreviewBodyHasTheFlatPreviewLight) {
    charmodel::Preview preview;
    const std::string body = gfxtest::generated("box.glb");
    for (const auto waitEnd = testsupport::waitDeadline(); (!preview.poll()) && testsupport::beforeDeadline(waitEnd);) {
        preview.setModel(body, 1, 1, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(preview.poll());
    const glm::vec4 base = gfx::Model::get(body)->impl->primitives.at(0).baseColor;
    const ImVec2 mn(120, 10), mx(360, 350);
    ImVec2 front;
    const auto px = frame([&](ImDrawList* dl) {
        preview.draw(dl, mn, mx);
        const glm::vec4 centre = charmodel::bodyMatrix(glm::vec3(1), 0) * glm::vec4(0, 0.5f, 0.5f, 1);
        ASSERT_TRUE(preview.scene().projectToScreen(glm::vec3(centre), front));
    });
    EXPECT_TRUE(preview.scene().state().recorded.frame.previewLighting);
    // The front face, turned 0.2 rad about the vertical axis, against the light from (2, 3, 4).
    const glm::vec3 normal = glm::normalize(glm::vec3(std::sin(0.2f), 0, std::cos(0.2f)));
    const float d = std::max(glm::dot(normal, glm::normalize(glm::vec3(2, 3, 4))), 0.0f);
    const Rgb got = at(px, front);
    const int channels[3] = {got.r, got.g, got.b};
    for (int c = 0; c < 3; ++c) {
        const float lit = std::pow(std::clamp(base[c] * (1.2f + 2.0f * d) / 3.14159265f, 0.0f, 1.0f), 1.0f / 2.2f);
        EXPECT_NEAR(channels[c], 255.0f * lit, 2.0f) << "channel " << c;
    }
}

// The preview's body shares its textures with the scene's models, which are filtered with up to
// 8x anisotropy, but the preview reads them without it: a striped floor seen at a low angle looks
// the same whatever anisotropy its texture carries, while a scene shows the difference.
TEST_F(SceneRender, PreviewBodyIsReadWithoutAnisotropicFiltering) {
    constexpr GLenum kMaxAniso = 0x84FF, kAniso = 0x84FE;
    float maxAniso = 0;
    glGetFloatv(kMaxAniso, &maxAniso);
    if (maxAniso <= 1.0f) GTEST_SKIP() << "the driver has no anisotropic filtering";
    testsupport::TempFolder dir;
    // A floor reaching far away, striped across with 8-texel stripes repeated many times.
    const int side = 64;
    std::vector<unsigned char> stripes(size_t(side) * side * 4, 255);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if ((x / 8) % 2) std::fill_n(&stripes[(size_t(y) * side + size_t(x)) * 4], 3, 0);
    modelgen::GlbBuilder g;
    const int pos = g.addFloats({-3, 0, -40, 3, 0, -40, 3, 0, 2.5f, -3, 0, 2.5f}, "VEC3", true);
    const int normal = g.addFloats({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, "VEC3");
    const int uv = g.addFloats({0, 0, 6, 0, 6, 40, 0, 40}, "VEC2");
    const int idx = g.addIndices({0, 2, 1, 0, 3, 2});
    const int tex = g.addImage(imgtest::encodePng(stripes, side, side), "image/png");
    const int mat = g.addMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}});
    g.doc["meshes"] = nlohmann::json::array(
        {{{"primitives", nlohmann::json::array({{{"attributes", {{"POSITION", pos}, {"NORMAL", normal}, {"TEXCOORD_0", uv}}},
                                                 {"indices", idx},
                                                 {"material", mat}}})}}});
    g.addNode({{"name", "Floor"}, {"mesh", 0}});
    const std::string floor = gfxtest::write(dir, "floor.glb", g);

    charmodel::Preview preview;
    for (const auto waitEnd = testsupport::waitDeadline(); (!preview.poll()) && testsupport::beforeDeadline(waitEnd);) {
        preview.setModel(floor, 1, 1, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(preview.poll());
    const auto model = gfx::Model::get(floor);
    ASSERT_EQ(model->impl->glTextures.size(), 1u);
    auto setAniso = [&](float amount) {
        glBindTexture(GL_TEXTURE_2D, model->impl->glTextures[0]);
        glTexParameterf(GL_TEXTURE_2D, kAniso, amount);
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    float loaded = 0;
    glBindTexture(GL_TEXTURE_2D, model->impl->glTextures[0]);
    glGetTexParameterfv(GL_TEXTURE_2D, kAniso, &loaded);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_FLOAT_EQ(loaded, std::min(maxAniso, 8.0f)) << "the shared texture keeps the scene's filter";

    const ImVec2 mn(0, 0), mx(kW, kH);
    auto previewFrame = [&] { return frame([&](ImDrawList* dl) { preview.draw(dl, mn, mx); }); };
    gfx::Scene scene;
    auto sceneFrame = [&] {
        return frame([&](ImDrawList* dl) {
            gfx::FrameState fs;
            fs.view = charmodel::previewView();
            fs.proj = charmodel::previewProjection(mn, mx);
            fs.ambient = glm::vec3(1.2f);
            scene.begin(fs, mn, mx);
            scene.addModel(model, charmodel::bodyMatrix(glm::vec3(1), 0), {}, glm::vec4(1), glm::vec3(0), 0, 0);
            scene.end(dl);
        });
    };
    auto differing = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i += 4)
            if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 6) ++n;
        return n;
    };
    const auto previewFiltered = previewFrame();
    const auto sceneFiltered = sceneFrame();
    setAniso(1.0f);
    const auto previewPlain = previewFrame();
    const auto scenePlain = sceneFrame();
    setAniso(std::min(maxAniso, 8.0f));
    EXPECT_GT(differing(sceneFiltered, scenePlain), 500) << "the floor shows what anisotropy changes";
    EXPECT_EQ(differing(previewFiltered, previewPlain), 0);
}

// A body file without triangles (an animation clip, or bones alone) is not drawable: it is said
// once, and the owner's picture stays.
TEST_F(SceneRender, PreviewOfABodyWithoutTrianglesIsNeverReady) {
    testsupport::TempFolder dir;
    modelgen::GlbBuilder bones = modelgen::gladiatorWalk();
    bones.doc.erase("animations");
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {{"animation clip", gfxtest::generated("gladiator_walk.glb")},
                 {"bones alone", gfxtest::write(dir, "bones.glb", bones)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        charmodel::Preview preview;
        const std::string line = "WARN  3D-Modell ohne Dreiecke: " + c.path + "\n";
        for (const auto waitEnd = testsupport::waitDeadline(); (!log.contains(line)) && testsupport::beforeDeadline(waitEnd);) {
            preview.setModel(c.path, 1, 1, 1);
            EXPECT_FALSE(preview.poll());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 5; ++i) {
            preview.setModel(c.path, 1, 1, 1);
            EXPECT_FALSE(preview.poll());
        }
        EXPECT_EQ(testsupport::occurrences(log.text(), line), 1u) << log.text();
        // Another body starts over.
        const std::string box = gfxtest::generated("box.glb");
        for (const auto waitEnd = testsupport::waitDeadline(); (!preview.poll()) && testsupport::beforeDeadline(waitEnd);) {
            preview.setModel(box, 1, 1, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(preview.poll());
    }
}

// On OpenGL a body node given as a matrix keeps it while the body's own clip plays.
TEST_F(SceneRender, PreviewBodyNodeGivenAsAMatrixKeepsIt) {
    testsupport::TempFolder dir;
    modelgen::GlbBuilder g = modelgen::box();
    g.doc["nodes"][0]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.3, 0, 0, 1};
    const int times = g.addFloats({0, 1}, "SCALAR", true);
    const int lifted = g.addFloats({0, 1, 0, 0, 1, 0}, "VEC3");
    g.doc["animations"] = nlohmann::json::array(
        {{{"samplers", nlohmann::json::array({{{"input", times}, {"output", lifted}}})},
          {"channels", nlohmann::json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}})}}});
    const std::string body = gfxtest::write(dir, "matrix_box.glb", g);

    charmodel::Preview preview;
    for (const auto waitEnd = testsupport::waitDeadline(); (!preview.poll()) && testsupport::beforeDeadline(waitEnd);) {
        preview.setModel(body, 1, 1, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(preview.poll());
    ASSERT_TRUE(gfx::Model::get(body)->hasAnimation());
    frame([&](ImDrawList* dl) { preview.draw(dl, ImVec2(120, 10), ImVec2(360, 350)); });
    const auto& instances = preview.scene().state().drawn.instances;
    ASSERT_EQ(instances.size(), 1u);
    ASSERT_EQ(instances[0].nodeMatrices.size(), 1u);
    const glm::vec4 origin = instances[0].nodeMatrices[0][3];
    EXPECT_NEAR(origin.x, 0.3f, 1e-6f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-6f) << "the clip's lift is not applied";
}

TEST_F(SceneRender, CacheSharesModelsAndRemembersFailures) {
    testsupport::LogCapture log;
    auto a = gfx::Model::get(gfxtest::generated("triangle.glb"));
    EXPECT_EQ(a, gfx::Model::get(gfxtest::generated("triangle.glb")));
    // Every spelling of the one file finds the same model.
    for (const char* spelling : {"TRIANGLE.glb", "./triangle.glb", "/triangle.glb"})
        EXPECT_EQ(a, gfx::Model::get(gfxtest::generated(spelling))) << spelling;
    // A "%" and a "#" are letters of a name: these name no file of the folder.
    for (const char* other : {"%74riangle.GLB", "triangle.glb#x"})
        EXPECT_NE(a, gfx::Model::get(gfxtest::generated(other))) << other;
    auto missing = gfx::Model::get("/nonexistent/model.glb");
    EXPECT_TRUE(missing->failed());
    EXPECT_FALSE(missing->ready());
    EXPECT_TRUE(log.contains("3D-Modell fehlt: /nonexistent/model.glb"));

    // A failure is the name's: the name that failed is not looked for again, while another
    // spelling of the file, asked later, is, and the one model serves both once it is found.
    testsupport::TempFolder dir;
    const std::string wrong = (dir / "Box.glb").string();
    auto box = gfx::Model::get(wrong);
    EXPECT_TRUE(box->failed());
    std::filesystem::copy_file(gfxtest::generated("triangle.glb"), dir / "box.glb");
    EXPECT_TRUE(gfx::Model::get(wrong)->failed());
    auto right = gfx::Model::get((dir / "BOX.glb").string());
    EXPECT_EQ(right, box);
    for (const auto waitEnd = testsupport::waitDeadline(); !right->ready() && !right->failed() && testsupport::beforeDeadline(waitEnd);)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(right->ready());
    EXPECT_EQ(testsupport::occurrences(log.text(), "3D-Modell fehlt: " + wrong), 1u);

    // Under a program folder with a "#" in its name each file is its own model.
    std::filesystem::create_directories(dir / "Games #2");
    std::filesystem::copy_file(gfxtest::generated("triangle.glb"), dir / "Games #2/a.glb");
    std::filesystem::copy_file(gfxtest::generated("helmet.glb"), dir / "Games #2/b.glb");
    auto first = gfx::Model::get((dir / "Games #2/a.glb").string());
    auto second = gfx::Model::get((dir / "Games #2/b.glb").string());
    EXPECT_NE(first, second);
    EXPECT_EQ(second->impl->path, (dir / "Games #2/b.glb").string());
    // A clip without a mesh becomes ready and has no buffers.
    auto clip = loaded("gladiator_walk.glb");
    EXPECT_EQ(clip->impl->vao, 0u);
    EXPECT_TRUE(clip->hasAnimation());
    EXPECT_FLOAT_EQ(clip->duration(), 1.0f);
    auto draco = loaded("draco_box.glb");
    EXPECT_NE(draco->impl->vao, 0u);
}

// A model no one holds any more gives its pictures back when the scene's picture budget needs room,
// so the models of a long session's later arenas still get theirs; a model still held keeps its own.
TEST_F(SceneRender, ModelsNoLongerHeldGiveTheirPicturesBack) {
    testsupport::TempFolder dir;
    testsupport::LogCapture log;
    auto copy = [&](const char* name) {
        const std::string path = (dir / name).string();
        std::filesystem::copy_file(gfxtest::generated("helmet.glb"), path); // one 64 x 64 picture
        return path;
    };
    auto load = [](const std::string& path) {
        auto model = gfx::Model::get(path);
        for (const auto waitEnd = testsupport::waitDeadline(); (!model->ready() && !model->failed()) && testsupport::beforeDeadline(waitEnd);)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(model->ready()) << path;
        return model;
    };
    auto pictureSize = [](const std::shared_ptr<gfx::Model>& model) {
        GLint w = 0, h = 0;
        if (model->impl->glTextures.empty() || !glIsTexture(model->impl->glTextures[0])) return std::make_pair(0, 0);
        glBindTexture(GL_TEXTURE_2D, model->impl->glTextures[0]);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, 0);
        return std::make_pair(int(w), int(h));
    };
    auto nextFrames = [] {
        advancePictureFrame();
        advancePictureFrame();
    };
    const std::pair<int, int> whole{64, 64};
    PictureBudget& budget = scenePictureBudget();
    const int64_t one = 64 * 64 * 4;
    PictureCharge others = gfxtest::leaveRoom(budget, 2 * one + one / 2); // room for two pictures and a half

    const std::string a = copy("a.glb"), b = copy("b.glb"), c = copy("c.glb"), d = copy("d.glb"), e = copy("e.glb");
    auto first = load(a);
    auto held = load(b);
    EXPECT_EQ(pictureSize(first), whole);
    EXPECT_EQ(pictureSize(held), whole);
    first.reset(); // the arena that showed it has closed
    nextFrames();
    auto third = load(c);
    EXPECT_EQ(pictureSize(third), whole);
    EXPECT_TRUE(log.contains("Texturspeicher voll, Bild freigegeben: " + a + " (")) << log.text();
    EXPECT_FALSE(log.contains("Bild freigegeben: " + b)) << log.text();
    EXPECT_EQ(pictureSize(held), whole);

    held.reset();
    third.reset();
    nextFrames();
    auto fourth = load(d);
    auto fifth = load(e);
    EXPECT_EQ(pictureSize(fourth), whole);
    EXPECT_EQ(pictureSize(fifth), whole);
    EXPECT_FALSE(log.contains("Bild verkleinert, Texturspeicher voll")) << log.text();
    // Asked for again, a model given back loads anew with its picture.
    fourth.reset();
    nextFrames();
    EXPECT_EQ(pictureSize(load(a)), whole);
}

// A model's picture is uploaded at its decoded size while the scene's budget has room for it,
// however large; only a budget that cannot hold it scales it down, with a line.
TEST_F(SceneRender, ModelPicturesKeepTheirSizeWhileTheBudgetHasRoom) {
    testsupport::TempFolder dir;
    constexpr int kSide = 4096;
    auto g = modelgen::helmet();
    const int big = g.addImage(imgtest::encodePng(imgtest::quadrantImage(kSide, kSide), kSide, kSide), "image/png");
    g.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"] = big;
    const int64_t bytes = int64_t(kSide) * kSide * 4;
    PictureBudget& budget = scenePictureBudget();
    struct Case {
        const char* file;
        int64_t room; // what the budget has left besides what is held already
        int side;
        const char* logged;
    } cases[] = {
        {"just.glb", bytes, kSide, nullptr},
        {"tight.glb", bytes / 2, kSide / 2, " (4096x4096 auf 2048x2048)"},
    };
    ASSERT_GE(gpuTextureSide(), kSide);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::LogCapture log;
        PictureCharge others = gfxtest::leaveRoom(budget, c.room);
        const std::string path = gfxtest::write(dir, c.file, g);
        auto model = gfx::Model::get(path);
        // Frames go by: the picture goes up in bands, a frame's worth at a time.
        for (const auto waitEnd = testsupport::waitDeadline(); (!model->ready() && !model->failed()) && testsupport::beforeDeadline(waitEnd);) {
            frame([](ImDrawList*) {});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(model->ready()) << log.text();
        ASSERT_EQ(model->impl->glTextures.size(), 1u);
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, model->impl->glTextures[0]);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(w, c.side);
        EXPECT_EQ(h, c.side);
        if (c.logged)
            EXPECT_TRUE(log.contains("INFO  Bild verkleinert, Texturspeicher voll: " + path + "#0" + c.logged)) << log.text();
        else
            EXPECT_FALSE(log.contains("Bild verkleinert")) << log.text();
        gfx::releaseAll();
    }
}

// A model's pictures decode under the same bound as every other picture's: none starts while the
// decodes under way fill it, then they decode one after another, each fitted to the scene's budget
// before the next starts, however many the model holds. The model draws with the pictures that fit
// and its colour where one did not.
TEST_F(SceneRender, ModelPicturesDecodeOneAfterAnother) {
    testsupport::TempFolder dir;
    testsupport::LogCapture log;
    gfx::releaseAll();
    constexpr int kPanels = 6, kSide = 64;
    const unsigned char colours[3][3] = {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}};
    std::vector<std::string> pictures;
    for (int i = 0; i < kPanels; ++i) {
        std::vector<unsigned char> solid(size_t(kSide) * kSide * 4, 255);
        for (size_t p = 0; p < solid.size(); p += 4) std::copy_n(colours[i % 3], 3, &solid[p]);
        pictures.push_back(imgtest::encodePng(solid, kSide, kSide));
    }
    const std::string& encoded = pictures.back();
    const auto g = modelgen::picturePanels(
        pictures,
        [&](size_t i) {
            const float x0 = float(i) - kPanels / 2.0f, x1 = x0 + 0.9f;
            return std::array<float, 12>{x0, 0, 0, x1, 0, 0, x1, 1, 0, x0, 1, 0};
        },
        {0, 0, 1});
    const std::string path = gfxtest::write(dir, "panels.glb", g);

    PictureBudget& scene = scenePictureBudget();
    PictureBudget& decodes = decodeWorkBudget();
    const int64_t one = int64_t(kSide) * kSide * 4;
    PictureCharge others = gfxtest::leaveRoom(scene, 2 * one + one / 2); // two pictures and a half
    PictureCharge underWay; // what the decodes of other pictures hold
    ASSERT_TRUE(underWay.take(decodes, decodes.limit()));
    auto model = gfx::Model::get(path);
    for (int i = 0; i < 100 && !model->ready() && !model->failed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(model->ready()) << "no picture decodes past the bound";
    EXPECT_EQ(decodes.used(), decodes.limit());
    underWay.reset();
    int64_t mostUnderWay = 0;
    for (const auto waitEnd = testsupport::waitDeadline(); (!model->ready() && !model->failed()) && testsupport::beforeDeadline(waitEnd);) {
        mostUnderWay = std::max(mostUnderWay, decodes.used());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(model->ready()) << log.text();
    EXPECT_LE(mostUnderWay, int64_t(encoded.size()) + 2 * one) << "one picture at a time, its pixels counted twice";
    EXPECT_EQ(decodes.used(), 0);

    // Two whole, two halved into the half left, two refused.
    const int sides[kPanels] = {64, 64, 32, 32, 0, 0};
    ASSERT_EQ(model->impl->glTextures.size(), size_t(kPanels));
    for (int i = 0; i < kPanels; ++i) {
        SCOPED_TRACE(i);
        GLint w = 0;
        if (sides[i]) {
            glBindTexture(GL_TEXTURE_2D, model->impl->glTextures[size_t(i)]);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        EXPECT_EQ(w, sides[i]);
        EXPECT_EQ(model->impl->glTextures[size_t(i)] != 0, sides[i] != 0);
    }
    EXPECT_EQ(scene.used(), scene.limit());
    EXPECT_TRUE(log.contains("Bild abgelehnt, Texturspeicher voll: " + path + "#4")) << log.text();

    gfx::Scene drawn;
    ImVec2 centres[kPanels];
    const auto px = frame([&](ImDrawList* dl) {
        gfx::FrameState fs;
        fs.view = glm::lookAt(glm::vec3(0, 0.5f, 6), glm::vec3(0, 0.5f, 0), glm::vec3(0, 1, 0));
        fs.proj = glm::perspective(glm::radians(50.0f), float(kW) / kH, 0.1f, 100.0f);
        fs.ambient = glm::vec3(1.0f);
        drawn.begin(fs, ImVec2(0, 0), ImVec2(kW, kH));
        drawn.addModel(model, glm::mat4(1.0f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
        for (int i = 0; i < kPanels; ++i)
            ASSERT_TRUE(drawn.projectToScreen({float(i) - kPanels / 2.0f + 0.45f, 0.5f, 0}, centres[i]));
        drawn.end(dl);
    });
    save(px, "scene_model_pictures.png");
    for (int i = 0; i < kPanels; ++i) {
        SCOPED_TRACE(i);
        const Rgb c = at(px, centres[i]);
        const int channel[3] = {c.r, c.g, c.b};
        if (sides[i]) {
            const int own = channel[i % 3];
            EXPECT_GT(own, channel[(i + 1) % 3] + 60) << "its picture";
            EXPECT_GT(own, channel[(i + 2) % 3] + 60) << "its picture";
        } else {
            EXPECT_GT(c.sum(), 3 * 60) << "drawn in its colour";
            EXPECT_LT(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}), 30) << "without a picture";
        }
    }
}

// Model loads hold their files, vertex lists and encoded pictures under one bound: a load that
// finds no room waits, in the order the models were asked for, until the loads under way give
// theirs back; one alone starts however large it is. A model no longer asked for leaves the line.
TEST_F(SceneRender, ModelLoadsWaitForRoomInTurn) {
    testsupport::TempFolder dir;
    gfx::releaseAll();
    const std::string source = gfxtest::generated("helmet.glb"); // one small picture
    auto copy = [&](const char* name) {
        const std::string path = (dir / name).string();
        std::filesystem::copy_file(source, path);
        return path;
    };
    const std::string gonePath = copy("gone.glb"), firstPath = copy("first.glb"), secondPath = copy("second.glb"),
                      largePath = copy("large.glb");
    auto loading = [](const std::shared_ptr<gfx::Model>& m) { return m->impl->load.valid() || m->impl->loadingImages; };
    auto started = [&](const std::shared_ptr<gfx::Model>& m) { return loading(m) || m->impl->ready; };
    // Polls the models in the order given until all are ready; false when they are not within
    // seconds. each runs after every round.
    auto pollUntilReady = [](const std::vector<std::shared_ptr<gfx::Model>>& models, const std::function<void()>& each) {
        for (int i = 0; i < 2000; ++i) {
            bool all = true;
            for (const auto& m : models) all = m->ready() && all;
            each();
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    PictureBudget& loads = gfx::modelLoadBudget();
    struct LimitKept {
        ~LimitKept() { gfx::modelLoadBudget().setLimit(gfx::kModelLoadBytes); }
    } kept;
    const int64_t one = gfx::modelLoadShare(int64_t(std::filesystem::file_size(source)));
    loads.setLimit(one + one / 2); // room for one load at a time

    PictureCharge underWay; // another model's load
    underWay.takePastLimit(loads, one);
    auto gone = gfx::Model::get(gonePath); // its screen closes before it is asked again
    auto first = gfx::Model::get(firstPath);
    auto second = gfx::Model::get(secondPath);
    for (int i = 0; i < 20; ++i) {
        second->ready();
        first->ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(started(gone) || started(first) || started(second)) << "no room";
    EXPECT_EQ(loads.used(), one);
    underWay.reset();
    advancePictureFrame();
    second->ready();
    first->ready();
    EXPECT_FALSE(started(first) || started(second)) << "the model asked for first is ahead in line";
    advancePictureFrame(); // the first model was not asked for in this frame nor the one before
    second->ready(); // behind the first in line
    first->ready();
    EXPECT_TRUE(started(first));
    EXPECT_FALSE(started(second));
    int64_t most = 0;
    EXPECT_TRUE(pollUntilReady({second, first}, [&] { most = std::max(most, loads.used()); }));
    EXPECT_LE(most, loads.limit()) << "the second waited for room";
    EXPECT_FALSE(started(gone));
    EXPECT_EQ(loads.used(), 0);

    // A load larger than the whole bound starts while no other is under way; the next waits for it.
    loads.setLimit(one / 2);
    auto large = gfx::Model::get(largePath);
    EXPECT_TRUE(started(large));
    bool together = false;
    EXPECT_TRUE(pollUntilReady({gone, large}, [&] { together = together || (loading(gone) && loading(large)); }));
    EXPECT_FALSE(together);
    EXPECT_EQ(loads.used(), 0);
}

// A model the loader refuses after it has met a picture (a textured primitive before the broken
// one) leaves nothing half-made: the own gladiator's preview says both lines and shows its owner's
// picture, the load's share is back, and the client goes on to load the next body.
TEST_F(SceneRender, ARefusedModelWithAPictureLeavesTheClientRunning) {
    testsupport::TempFolder dir;
    gfx::releaseAll();
    using nlohmann::json;
    auto broken = [](modelgen::GlbBuilder g, const std::function<void(modelgen::GlbBuilder&)>& breakIt) {
        g = modelgen::texturedFirst(std::move(g));
        breakIt(g);
        return g;
    };
    struct Case {
        const char* file;
        modelgen::GlbBuilder model;
        const char* found;
    } cases[] = {
        {"index.glb", broken(modelgen::triangle(), [](modelgen::GlbBuilder& g) {
             g.doc["meshes"][0]["primitives"][1]["indices"] = g.addIndices({0, 1, 7}); }),
         "Index 7 außerhalb der Eckpunkte"},
        {"accessor.glb", broken(modelgen::triangle(), [](modelgen::GlbBuilder& g) { g.doc["accessors"][0]["byteOffset"] = 8; }),
         "accessor 0 reicht über seine Daten hinaus"},
        {"joint.glb", broken(modelgen::gladiator(), [](modelgen::GlbBuilder& g) {
             json joints = g.doc["skins"][0]["joints"];
             joints.erase(joints.size() - 1);
             g.doc["skins"][0]["joints"] = joints; }),
         "Skin passt nicht zum Netz"},
    };
    // One generous limit: it only names a failure.
    auto within = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::LogCapture log;
        const std::string path = gfxtest::write(dir, c.file, c.model);
        charmodel::Preview preview; // the own gladiator, in the hub
        EXPECT_TRUE(within([&] {
            preview.setModel(path, 1, 1, 1);
            EXPECT_FALSE(preview.poll());
            return gfx::Model::get(path)->failed();
        })) << log.text();
        EXPECT_TRUE(log.contains("WARN  3D-Modell nicht lesbar: " + path + "\n")) << log.text();
        EXPECT_TRUE(log.contains("WARN  3D-Modell-Prüfung (" + path + "): " + c.found)) << log.text();
        EXPECT_EQ(gfx::modelLoadBudget().used(), 0);
        EXPECT_TRUE(gfx::Model::get(path)->impl->encodedImages.empty());
        const std::string next = gfxtest::generated("gladiator.glb");
        EXPECT_TRUE(within([&] {
            preview.setModel(next, 1, 1, 1);
            return preview.poll();
        })) << log.text();
        const auto px = frame([&](ImDrawList* dl) { preview.draw(dl, ImVec2(120, 10), ImVec2(360, 350)); }, 0.05f);
        EXPECT_GT(at(px, ImVec2(240, 180)).sum(), 60) << "the next body is drawn";
        gfx::releaseAll();
    }
}

// A load's share belongs to the model that asked while the load runs and while what it made waits
// for the upload. Twenty models asked for once by screens that closed at once: as their loads end
// they give back what they no longer hold, and what still waits for an upload no one will ask for
// goes when a model asked for every frame needs the room. That one loads.
TEST_F(SceneRender, ModelLoadsNoOneAsksForGiveTheirSharesBack) {
    testsupport::TempFolder dir;
    gfx::releaseAll();
    const std::string source = gfxtest::generated("helmet.glb"); // one small picture
    auto copy = [&](const std::string& name) {
        const std::string path = (dir / name).string();
        std::filesystem::copy_file(source, path);
        return path;
    };
    auto within = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    PictureBudget& loads = gfx::modelLoadBudget();
    struct LimitKept {
        ~LimitKept() { gfx::modelLoadBudget().setLimit(gfx::kModelLoadBytes); }
    } kept;
    const int64_t one = gfx::modelLoadShare(int64_t(std::filesystem::file_size(source)));
    const gfx::LoadedModel probe = gfx::loadModelForUpload(source, PictureCharge{});
    const int64_t held = gfx::loadedModelBytes(probe.cpu, probe.images); // what one waits for its upload with
    ASSERT_TRUE(probe.cpu.ok);
    ASSERT_LT(held, one);
    loads.setLimit(4 * one); // four loads at a time

    std::vector<std::weak_ptr<gfx::Model>> asked;
    for (int i = 0; i < 20; ++i) {
        const std::string path = copy("asked" + std::to_string(i) + ".glb");
        charmodel::Preview preview; // a screen shown for one frame
        preview.setModel(path, 1, 1, 1);
        EXPECT_FALSE(preview.poll());
        asked.push_back(gfx::Model::get(path));
    }
    EXPECT_TRUE(within([] { return tasks::pending() == 0; })) << "every load has ended";
    EXPECT_GT(loads.used(), 0) << "what the loads made waits for its upload";
    // Loads that ended while others were asked made room for more, so how many wait depends on
    // the machine's pace; each of them keeps just what waits for its upload.
    EXPECT_LE(loads.used(), 4 * one);
    EXPECT_EQ(loads.used() % held, 0) << "each keeps no more than what waits for its upload";

    // Whatever they still hold leaves no room beside it.
    loads.setLimit(one);
    const std::string laterPath = copy("later.glb");
    charmodel::Preview later;
    EXPECT_TRUE(within([&] {
        advancePictureFrame();
        later.setModel(laterPath, 1, 1, 1);
        return later.poll();
    }));
    EXPECT_EQ(loads.used(), 0);
    for (const auto& model : asked) EXPECT_TRUE(model.expired() || !model.lock()->impl->ready);
}

// Uploaded models keep their buffers and what poses them under one account. When a new model would
// pass it, models no screen holds and no one asked for lately go, the oldest first, pictures or not;
// a model still held stays however full the account is, and one given back loads anew when asked.
TEST_F(SceneRender, ModelsNotAskedForLatelyGiveTheirMemoryBack) {
    testsupport::TempFolder dir;
    gfx::releaseAll();
    const std::string source = gfxtest::generated("box.glb"); // no pictures
    auto copy = [&](const std::string& name) {
        const std::string path = (dir / name).string();
        std::filesystem::copy_file(source, path);
        return path;
    };
    auto ready = [](const std::string& path) {
        auto model = gfx::Model::get(path);
        for (const auto waitEnd = testsupport::waitDeadline(); !model->ready() && !model->failed() &&
                                                               testsupport::beforeDeadline(waitEnd);)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(model->ready()) << path;
        return model;
    };
    PictureBudget& resident = gfx::modelResidentBudget();
    struct LimitKept {
        ~LimitKept() { gfx::modelResidentBudget().setLimit(gfx::kModelResidentBytes); }
    } limitKept;
    ASSERT_EQ(resident.used(), 0);
    auto held = ready(copy("held.glb")); // a screen keeps this one
    const int64_t one = resident.used();
    ASSERT_GT(one, 0) << "an uploaded model is charged what it keeps";
    resident.setLimit(3 * one);

    std::vector<std::weak_ptr<gfx::Model>> dropped;
    for (int i = 0; i < 8; ++i) {
        dropped.push_back(ready(copy("once" + std::to_string(i) + ".glb"))); // asked for in one frame only
        for (int f = 0; f < 3; ++f) {
            advancePictureFrame();
            EXPECT_TRUE(held->ready());
        }
        EXPECT_LE(resident.used(), 3 * one) << "model " << i;
    }
    EXPECT_TRUE(held->ready()) << "the model still held stays";
    EXPECT_EQ(gfx::Model::get(held->impl->path).get(), held.get());
    int stayed = 0;
    for (const auto& model : dropped) stayed += model.expired() ? 0 : 1;
    EXPECT_EQ(stayed, 2) << "the newest two fit beside the held one; the older ones went";
    EXPECT_FALSE(dropped.front().lock()) << "the oldest went first";

    // One given back loads anew when asked for again.
    auto again = ready((dir / "once0.glb").string());
    EXPECT_TRUE(again->ready());
    EXPECT_LE(resident.used(), 3 * one);
}

// Each draw goes out through a program whose shading branch is fixed for it, and the sun shadow is
// gathered rather than filtered tap by tap; the picture must be the one the reference program
// gives (branch picked per draw, 25 filtered taps): the material with each of its effect codes and
// lightings, textured relief ground, the shadow map and the blobs, the hull, every effect look.
// Relief ground magnified wherever it is seen reads its base level (both pictures with the
// magnification filter, which a software driver's anisotropic filter would not give); ground seen
// low, magnified near and minified far, must keep the filtered reads: a base-level read there
// differs from the reference's by far more than a level.
TEST_F(SceneRender, FixedBranchProgramsDrawTheReferencePicture) {
    testsupport::TempFolder dir;
    const std::string ground = (dir / "ground.png").string();
    std::vector<unsigned char> rgba(32 * 32 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const size_t x = (i / 4) % 32, y = (i / 4) / 32;
        rgba[i] = (unsigned char)(90 + 9 * (x % 7)), rgba[i + 1] = (unsigned char)(70 + 13 * (y % 5));
        rgba[i + 2] = 50, rgba[i + 3] = (x + y) % 9 == 0 ? 60 : 255;
    }
    stbi_write_png(ground.c_str(), 32, 32, 4, rgba.data(), 32 * 4);
    size_t handle = 0;
    for (const auto waitEnd = testsupport::waitDeadline(); (!handle) && testsupport::beforeDeadline(waitEnd);) {
        handle = gfx::texture3d(ground, true);
        if (!handle) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(handle, 0u);
    // Magnified, the fixed programs read the ground's slopes from its heights.
    ASSERT_NE(gfx::reliefHeights3d(ground), 0u);
    auto box = loaded("box.glb");
    auto tree = loaded("tree.glb");
    auto helmet = loaded("helmet.glb"); // textured
    const char* effects[] = {":fire",     ":click_smoke", ":bird",        ":ghost",       ":eye_aura", ":leaf",
                             ":branch",   ":rock",        ":splinter",    ":alloy_flame", ":alloy_spark",
                             ":storm_rain3", ":storm_ground", ":rain",    ":splash",      ":bolt",     ":aura",
                             ":swipe"};
    auto at3 = [](float x, float y, float z, float s) {
        return glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z)), glm::vec3(s));
    };
    auto render = [&](bool reference, bool shadows, bool preview, float groundScale, glm::vec3 eye) {
        gfx::setReferenceShading(reference);
        gfx::Scene scene;
        gfx::FrameState fs = outdoor(shadows);
        fs.view = glm::lookAt(eye, glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
        fs.aces = true;
        fs.exposure = 1.05f;
        fs.hemiSky = glm::vec3(0.3f);
        fs.hemiGround = glm::vec3(0.15f, 0.1f, 0.05f);
        fs.previewLighting = preview;
        fs.shadowHalfExtent = 8;
        const auto px = frame([&](ImDrawList* dl) {
            scene.begin(fs, ImVec2(0, 0), ImVec2(kW, kH));
            scene.addPointLight({1, 1, 1}, 4, {1.0f, 0.6f, 0.3f});
            // Relief ground (alpha-tested), a plain lit quad and an unlit picture.
            scene.addQuad(ground, floorMatrix(), glm::vec2(groundScale), glm::vec4(1), false, false, true);
            scene.addQuad("", at3(-3, 0.6f, 1, 1.2f), glm::vec2(1), glm::vec4(0.5f, 0.7f, 0.4f, 1), false, false, false);
            scene.addQuad(ground, at3(3, 0.6f, 1, 1.2f), glm::vec2(1), glm::vec4(1, 1, 1, 0.8f), true, true, false);
            // A textured quad of the plain material with its own UV scale, drawn just before the
            // models of the same program: the models must not take its scale over.
            scene.addQuad(ground, at3(-3, 0.6f, -0.2f, 1.0f), glm::vec2(2.5f), glm::vec4(1), false, false, false);
            scene.addModel(helmet, at3(-3.4f, 0.2f, -1.4f, 1.2f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
            // The material's effect codes, a translucent model and the hull.
            const int codes[] = {0, 7, 11, 12, 21, 23};
            for (size_t i = 0; i < std::size(codes); ++i)
                scene.addModel(box, at3(-2.5f + float(i), 0.5f, -1.5f, 0.6f), {}, glm::vec4(1), glm::vec3(0.05f, 0, 0),
                               codes[i], 0.35f);
            scene.addModel(tree, at3(2.5f, 0, 2.5f, 0.8f), {}, glm::vec4(1), glm::vec3(0), 0, 0);
            scene.addModel(box, at3(-1, 0.5f, 2, 0.7f), {}, glm::vec4(0.4f, 0.6f, 1, 0.5f), glm::vec3(0), 0, 0);
            scene.addModel(box, at3(1, 0.5f, 2, 0.7f), {}, glm::vec4(0.9f, 0.8f, 0.2f, 0.6f), glm::vec3(0.2f), 19, 0.08f);
            scene.addBlobShadow({0, 0, 2.5f}, 0.8f, 0.7f);
            for (size_t i = 0; i < std::size(effects); ++i) {
                const float x = -3.2f + 0.75f * float(i % 9), z = 0.2f + 0.9f * float(i / 9);
                const bool fire = std::string(effects[i]) == ":fire";
                const float alpha = std::string(effects[i]) == ":splinter" && i % 2 ? 0.5f : 1.0f;
                scene.addQuad(effects[i], at3(x, 0.45f, z, 0.7f), glm::vec2(fire ? 1.0f : 0.4f, 1),
                              glm::vec4(1, 0.7f, 0.3f, alpha), false, true, false);
            }
            scene.end(dl);
        });
        gfx::setReferenceShading(false);
        return px;
    };
    struct Case {
        const char* name;
        bool shadows, preview;
        float groundScale = 3;
        glm::vec3 eye{0, 7, 7};
    } cases[] = {{"shadow map", true, false},
                 {"blob shadows", false, false},
                 {"preview light", false, true},
                 {"magnified ground", true, false, 0.3f},
                 {"ground magnified near, minified far", true, false, 1.5f, {0, 0.6f, 5.5f}}};
    // The effect looks move with the clock: both pictures are taken at the same moment.
    gfx::setEffectClock([] { return 12.5; });
    for (const Case& c : cases) {
        const auto fixed = render(false, c.shadows, c.preview, c.groundScale, c.eye);
        const auto reference = render(true, c.shadows, c.preview, c.groundScale, c.eye);
        if (&c == &cases[0]) save(fixed, "scene_branches.png");
        if (&c == &cases[1]) save(fixed, "scene_branches_blobs.png");
        if (&c == &cases[4]) save(fixed, "scene_branches_low_ground.png");
        ASSERT_EQ(fixed.size(), reference.size());
        int worst = 0;
        size_t where = 0, lit = 0;
        for (size_t i = 0; i < fixed.size(); ++i) {
            const int d = std::abs(int(fixed[i]) - int(reference[i]));
            if (d > worst) worst = d, where = i / 4;
            if (i % 4 == 0 && fixed[i] + fixed[i + 1] + fixed[i + 2] > 90) ++lit;
        }
        EXPECT_LE(worst, 1) << c.name << ": pixel (" << where % kW << ", " << where / kW << ")";
        EXPECT_GT(lit, size_t(kW) * kH / 4) << c.name << ": the scene is drawn";
    }
    gfx::setEffectClock(nullptr);
}

TEST_F(SceneRender, ProceduralTexturesUploadOnceAndFilesLoadInTheBackground) {
    const size_t ring = gfx::texture3d(":ground_ring");
    EXPECT_NE(ring, 0u);
    EXPECT_EQ(gfx::texture3d(":ground_ring"), ring);
    testsupport::TempFolder dir;
    const std::string file = (dir / "floor.png").string();
    std::vector<unsigned char> rgba(16 * 16 * 4, 200);
    stbi_write_png(file.c_str(), 16, 16, 4, rgba.data(), 64);
    size_t handle = 0;
    for (const auto waitEnd = testsupport::waitDeadline(); (!handle) && testsupport::beforeDeadline(waitEnd);) {
        handle = gfx::texture3d(file);
        if (!handle) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(handle, 0u);
    testsupport::LogCapture log;
    EXPECT_EQ(gfx::texture3d((dir / "missing.png").string()), 0u);
    EXPECT_EQ(gfx::texture3d((dir / "missing.png").string()), 0u);
    EXPECT_EQ(testsupport::occurrences(log.text(), "3D-Textur fehlt: "), 1u);
    // The failure is the name's: another spelling of the file, asked once it is there, is drawn.
    const std::string late = (dir / "Late.png").string();
    EXPECT_EQ(gfx::texture3d(late), 0u);
    stbi_write_png((dir / "late.png").c_str(), 16, 16, 4, rgba.data(), 64);
    EXPECT_EQ(gfx::texture3d(late), 0u) << "the name that failed is not looked for again";
    size_t found = 0;
    for (const auto waitEnd = testsupport::waitDeadline(); (!found) && testsupport::beforeDeadline(waitEnd);) {
        found = gfx::texture3d((dir / "LATE.png").string());
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(found, 0u);
    EXPECT_EQ(testsupport::occurrences(log.text(), "3D-Textur fehlt: "), 2u);
}

} // namespace
