// The arena editor drawn through the real OpenGL renderer against the development server's editor
// data: the floor and a placed model show from above where the ground mapping puts them, the stage
// with its panel, the delete question and the refusal box are saved as pictures, and a saved arena
// comes back on the next visit. Needs a display (xvfb-run).
#include "app/assets.h"
#include "shell/app.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/texture3d.h"
#include "pages/editor/editor_catalog.h"
#include "pages/editor/editor_page.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/sample_assets.h"
#include "tests/fakes/test_support.h"
#include "tests/gfx/gfx_test_support.h"
#include "tools/devserver/sample_data.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <GLFW/glfw3.h>

#include <cfloat>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

constexpr int kW = 1100, kH = 700;

struct Rgb {
    int r, g, b;
};

class EditorRender : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl_.open(kW, kH)) GTEST_SKIP() << "no display";
        ASSERT_TRUE(gfx::loadGlFunctions());
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplOpenGL3_Init("#version 330");
        imgui_ = true;

        std::filesystem::create_directories(folder);
        devserver::writeScreenPictures(folder);
        devserver::writeEditorAssets(folder, VRL_MODELS_DIR);
        devserver::installEditorData(web, "api/");
        web.serveFolder("", folder);
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.web_base = web.baseUrl();
        config.public_root = folder;
        config.settings_path = (dir / "launcher_settings.json").string();
        assets::init(folder, config.web_base.c_str(), folder);
        app = std::make_unique<App>(config);
        setAssetRoot(&app->config);
        setLanguage("de");
        applyUiScale(1.0f);
        setUiZoom(1.0f);
        setSkinIndex(0);
    }
    void TearDown() override {
        if (!imgui_) return;
        page.reset();
        app.reset();
        clearTextureCache();
        gfx::releaseAll();
        forgetUiFonts();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext();
        gl_.close();
    }

    std::vector<unsigned char> render(const std::function<void()>& before = {}) {
        ImGui_ImplOpenGL3_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kW, kH);
        io.DisplayFramebufferScale = ImVec2(1, 1);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        setUiZoom(1.0f);
        if (before) before();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("hub", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoScrollWithMouse);
        page->draw(ImVec2(0, 0), float(kW));
        ImGui::End();
        ImGui::Render();
        gl_.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        return gl_.pixels();
    }

    // Frames until done() holds (replies, models and pictures load in the background).
    std::vector<unsigned char> renderUntil(const std::function<bool()>& done) {
        const auto end = testsupport::waitDeadline();
        std::vector<unsigned char> px = render();
        while (!done() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            px = render();
        }
        // A few more, so that pictures asked for in the last frames are drawn too.
        return frames(3);
    }

    std::vector<unsigned char> frames(int n) {
        std::vector<unsigned char> px;
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            px = render();
        }
        return px;
    }

    bool modelReady(const std::string& file) { return gfx::Model::get(page->modelPathFor(file))->ready(); }

    static Rgb at(const std::vector<unsigned char>& px, ImVec2 p) {
        const int x = std::clamp(int(p.x), 0, kW - 1), y = std::clamp(int(p.y), 0, kH - 1);
        const unsigned char* c = &px[(size_t(y) * kW + size_t(x)) * 4];
        return {c[0], c[1], c[2]};
    }

    static void save(const std::vector<unsigned char>& px, const std::string& name) {
        std::filesystem::create_directories(VRL_SCREENSHOT_DIR);
        std::ofstream(std::string(VRL_SCREENSHOT_DIR) + "/" + name, std::ios::binary)
            << fakes::encodePng(std::vector<uint8_t>(px.begin(), px.end()), kW, kH);
    }

    int catalogIndex(const std::string& name) const {
        const Json& deco = page->catalog();
        for (size_t i = 0; i < deco.size(); ++i)
            if (deco[i].value("name", "") == name) return int(i);
        return -1;
    }

    gfxtest::GlContext gl_;
    bool imgui_ = false;
    testsupport::TempFolder dir;
    std::string folder = (dir / "public").string();
    fakes::FakeWeb web;
    std::unique_ptr<App> app;
    std::unique_ptr<EditorPage> page;
};

TEST_F(EditorRender, FloorAndPlacedModelsFromAboveAndTheArenaComesBack) {
    page = std::make_unique<EditorPage>(*app, nullptr);
    page->activate();
    renderUntil([&] { return page->loaded && !page->busy(); });
    ASSERT_FALSE(page->locked);
    ASSERT_TRUE(page->canSave());
    const int crate = catalogIndex("Kiste"), tree = catalogIndex("Schwarzerle A"), rock = catalogIndex("Fels");
    ASSERT_GE(crate, 0);
    ASSERT_GE(tree, 0);

    // The floor alone: the grass tile, green over red and blue.
    const std::vector<unsigned char> empty =
        renderUntil([&] { return gfx::texture3d(assetPath(page->floorTexture)) != 0; });
    const ImVec2 spot = editor::screenFromGround(page->lastView, -8, -2);
    const Rgb grass = at(empty, spot);
    EXPECT_GT(grass.g, grass.r);
    EXPECT_GT(grass.g, grass.b);

    page->armEntry(crate);
    page->placeArmed(-8, -2);
    page->armEntry(tree);
    page->placeArmed(10, -6);
    page->armEntry(rock);
    page->placeArmed(2, 4);
    page->selectedObject = 2;
    const std::vector<unsigned char> placed =
        renderUntil([&] { return modelReady("assets/modele/objekte/Kiste.glb") && modelReady("Schwarzerle A.glb"); });
    ASSERT_TRUE(modelReady("assets/modele/objekte/Kiste.glb"));
    // The crate stands on its ground point: there the picture is the crate's brown, not the grass.
    const Rgb box = at(placed, ImVec2(spot.x, spot.y - 4));
    EXPECT_GT(box.r, box.g) << box.r << "," << box.g << "," << box.b;
    EXPECT_GT(std::abs(box.r - grass.r) + std::abs(box.g - grass.g) + std::abs(box.b - grass.b), 40);
    // Above the tree's foot its crown hides the floor.
    const Rgb crown = at(placed, editor::screenFromGround(page->lastView, 10, -6 - 5));
    EXPECT_NE(crown.r * 1000000 + crown.g * 1000 + crown.b, grass.r * 1000000 + grass.g * 1000 + grass.b);
    save(placed, "editor_stage.png");

    // Arm an entry and hover the map: the placement preview follows the mouse.
    page->armEntry(crate);
    ImGui::GetIO().MousePos = editor::screenFromGround(page->lastView, 20, 0);
    save(frames(4), "editor_stage_placing.png");
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    page->armEntry(crate);

    page->arenaName = "Waldlichtung";
    page->weatherEffect = "storm";
    page->save();
    renderUntil([&] { return !page->busy(); });
    EXPECT_TRUE(page->messageOk) << page->message;
    EXPECT_EQ(page->message, "Arena veröffentlicht");
    EXPECT_GT(page->publishedArenaId, 0);
    page->isAdmin = true; // the object counter shows no limit
    save(frames(2), "editor_saved.png");
    page->isAdmin = false;

    page->deleteDialogOpen = true;
    save(frames(4), "editor_delete_question.png");
    page->deleteDialogOpen = false;
    page->resetDialogOpen = true;
    save(frames(4), "editor_reset_question.png");
    page->resetDialogOpen = false;

    // Leave and come back: the same arena is read again.
    const Json before = page->objects;
    page->activate();
    EXPECT_TRUE(page->objects.empty());
    renderUntil([&] { return page->loaded && !page->busy(); });
    EXPECT_EQ(page->arenaName, "Waldlichtung");
    EXPECT_EQ(page->weatherEffect, "storm");
    ASSERT_EQ(page->objects.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(page->objects[i]["file"], before[i]["file"]);
        EXPECT_EQ(page->objects[i]["x"], before[i]["x"]);
        EXPECT_EQ(page->objects[i]["z"], before[i]["z"]);
    }
}

TEST_F(EditorRender, RefusalBox) {
    web.on("GET", "api/client/page.php?page=editor", fakes::Reply{200, R"({"ok":false})"});
    page = std::make_unique<EditorPage>(*app, nullptr);
    page->activate();
    const auto px = renderUntil([&] { return page->loaded && !page->busy(); });
    ASSERT_TRUE(page->locked);
    save(px, "editor_refusal.png");
    // The parchment box under the toolbar.
    const Rgb box = at(px, ImVec2(60, 60 + 44 + 150));
    EXPECT_GT(box.r, 200);
    EXPECT_GT(box.g, 190);
}

// A saved arena naming many models the server does not have either, each answered slowly: the
// stage asks for a few of them at a time and leaves room, so a catalog icon asked for meanwhile is
// fetched while they still wait; each missing model is asked of the server once, and only once.
TEST_F(EditorRender, MissingModelsOfASavedArenaAreAskedOnceAndNeverHoldTheCatalogsIcons) {
    constexpr int kMissing = 24;
    const char* const kIcon = "assets/ui/neu_icon.png";
    web.on("GET", "api/client/page.php?page=editor",
           fakes::Reply{200, R"({"ok":true,"deco":[{"name":"Neu","file":"Neu.glb","icon":")" + std::string(kIcon) + R"("}]})"});
    web.on("GET", kIcon, fakes::Reply{200, fakes::encodePng(std::vector<uint8_t>(16 * 16 * 4, 200), 16, 16), "image/png"});
    std::string objects;
    for (int i = 0; i < kMissing; ++i) {
        const std::string name = "Fehlt" + std::to_string(i) + ".glb";
        objects += std::string(i ? "," : "") + R"({"file":")" + name + R"(","x":)" + std::to_string(i % 6 * 3) +
                   R"(,"z":)" + std::to_string(i / 6 * 3) + "}";
        fakes::Reply slow{404, "nicht hier", "text/plain"};
        slow.delayMs = 300;
        web.on("GET", "assets/modele/objekte/" + name, slow);
    }
    web.on("GET", "api/editor_handler.php", fakes::Reply{200, R"({"success":true,"arena":{"objects_data":[)" + objects + "]}}"});
    auto asked = [&](const std::string& path) {
        std::vector<size_t> at;
        const auto requests = web.requests();
        for (size_t i = 0; i < requests.size(); ++i)
            if (requests[i].method == "GET" && requests[i].path == path) at.push_back(i);
        return at;
    };
    auto missingAsked = [&] {
        size_t n = 0;
        for (int i = 0; i < kMissing; ++i) n += !asked("assets/modele/objekte/Fehlt" + std::to_string(i) + ".glb").empty();
        return n;
    };

    page = std::make_unique<EditorPage>(*app, nullptr);
    page->modelFilter = "keines"; // the catalog's icon is not shown until the models are being fetched
    page->activate();
    renderUntil([&] { return page->loaded && !page->busy() && missingAsked() > 0; });
    ASSERT_EQ(page->objects.size(), size_t(kMissing));
    page->modelFilter.clear();
    renderUntil([&] { return !asked(kIcon).empty(); });
    ASSERT_EQ(asked(kIcon).size(), 1u);
    EXPECT_LT(missingAsked(), size_t(kMissing)) << "the icon waited for every missing model";

    renderUntil([&] { return missingAsked() == size_t(kMissing); });
    frames(10);
    for (int i = 0; i < kMissing; ++i) {
        const std::string path = "assets/modele/objekte/Fehlt" + std::to_string(i) + ".glb";
        EXPECT_EQ(asked(path).size(), 1u) << path;
    }
}

// Eight objects whose models are still being fetched go (deleted one by one, reset, deleted with
// the published arena on the server, or panned out of view in a stage beyond what a frame shows):
// the places their downloads held come back when the downloads end, and the model of an object
// that comes after them is asked for.
TEST_F(EditorRender, ANewModelIsAskedForAfterEightLoadingOnesWent) {
    constexpr int kHeld = 8;
    // Downloads that wait until the test lets them end (then refused, as a missing file is).
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        void release() {
            {
                std::lock_guard lock(m);
                open = true;
            }
            cv.notify_all();
        }
    };
    auto asked = [&](const std::string& file) {
        for (const auto& r : web.requests())
            if (r.method == "GET" && r.path == "assets/modele/objekte/" + file) return true;
        return false;
    };
    auto clickAt = [&](int button, ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        render([&] { io.MousePos = at; });
        render([&] { io.MouseDown[button] = true; });
        render([&] { io.MouseDown[button] = false; });
        render();
    };
    auto tapKey = [&](int key) {
        ImGuiIO& io = ImGui::GetIO();
        render([&] { io.KeysDown[key] = true; });
        render([&] { io.KeysDown[key] = false; });
    };
    gfx::CpuModel barrel;
    barrel.ok = true;
    barrel.boundsMax = glm::vec3(1);
    gfx::Model::put(assetPath("assets/modele/objekte/Fass.glb"), gfx::Model::fromCpu("Fass", std::move(barrel)));

    struct Case {
        const char* name;
        bool large;       // a stage beyond what a frame shows, the new object out of view at first
        bool newInArena;  // the new object is in the saved arena from the start
        std::function<void(const std::string& prefix)> removeHeld;
    } cases[] = {
        {"deleted one by one", false, true,
         [&](const std::string&) {
             for (int i = 0; i < kHeld; ++i) clickAt(1, editor::screenFromGround(page->lastView, -30.0f + 3.0f * float(i), 0));
         }},
        {"reset", false, false,
         [&](const std::string&) {
             page->resetDialogOpen = true;
             render();
             clickAt(0, ImVec2(485, 394)); // "JA, LÖSCHEN" of the box centred on 1100 × 700
             page->fetchArena();
         }},
        {"deleted on the server", false, false,
         [&](const std::string&) {
             page->deleteDialogOpen = true;
             render();
             clickAt(0, ImVec2(704, 409)); // "OK": the arena is deleted, then read again
         }},
        {"panned out of view", true, true,
         [&](const std::string&) {
             for (int i = 0; i < 4; ++i) tapKey(GLFW_KEY_RIGHT);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = std::string(c.large ? "Weit" : "Nah") + std::to_string(&c - cases);
        const std::string fresh = prefix + "Neu.glb";
        auto gate = std::make_shared<Gate>();
        struct Opened {
            std::shared_ptr<Gate> gate;
            ~Opened() { gate->release(); }
        } opened{gate};
        std::string held, later = R"({"file":")" + fresh + R"(","x":60,"z":0})";
        for (int i = 0; i < kHeld; ++i) {
            const std::string file = prefix + "Halt" + std::to_string(i) + ".glb";
            held += R"({"file":")" + file + R"(","x":)" + std::to_string(-30 + 3 * i) + R"(,"z":0},)";
            web.onHandler("GET", "assets/modele/objekte/" + file, [gate](const fakes::RecordedRequest&) {
                std::unique_lock lock(gate->m);
                gate->cv.wait_for(lock, std::chrono::minutes(2), [&] { return gate->open; });
                return fakes::Reply{404, "nicht hier", "text/plain"};
            });
        }
        web.on("GET", "assets/modele/objekte/" + fresh, fakes::Reply{404, "nicht hier", "text/plain"});
        std::string objects = held + (c.newInArena ? later : R"({"file":"Fass.glb","x":60,"z":60})");
        if (c.large)
            for (int i = 0; i < 16400; ++i) objects += R"(,{"file":"Fass.glb","x":60,"z":60})";
        web.on("GET", "api/client/page.php?page=editor",
               fakes::Reply{200, R"({"ok":true,"is_admin":true,"limit":50000,"deco":[{"name":"Fass","file":"Fass.glb"}]})"});
        web.on("GET", "api/editor_handler.php",
               fakes::Reply{200, R"({"success":true,"published_arena_id":9,"arena":{"objects_data":[)" + objects + "]}}"});
        web.on("POST", "api/editor_handler.php", fakes::Reply{200, R"({"success":true})"});

        page = std::make_unique<EditorPage>(*app, nullptr);
        page->activate();
        renderUntil([&] {
            if (!page->loaded || page->busy()) return false;
            for (int i = 0; i < kHeld; ++i)
                if (asked(prefix + "Halt" + std::to_string(i) + ".glb")) return true;
            return false;
        });
        ASSERT_TRUE(page->loaded && !page->busy());
        // What comes back from the server once the held objects went: an arena with the new object.
        web.on("GET", "api/editor_handler.php",
               fakes::Reply{200, R"({"success":true,"arena":{"objects_data":[)" + later + "]}}"});
        c.removeHeld(prefix);
        renderUntil([&] { return !page->busy(); });
        EXPECT_FALSE(asked(fresh)) << "asked before the held downloads ended";
        gate->release();
        renderUntil([&] { return asked(fresh); });
        EXPECT_TRUE(asked(fresh));
        page.reset();
    }
}

} // namespace
