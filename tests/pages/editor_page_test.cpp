// The arena editor against the fake web back end: access and its refusal, the saved arena in its
// forms, the save and delete requests with their replies, unreadable replies, and editing on the
// stage through the mouse and keys of a headless UI.
#include "shell/app.h"
#include "gfx/model.h"
#include "pages/editor/editor_page.h"
#include "pages/editor/editor_readers.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/headless_ui.h"
#include "tests/fakes/recording_scene.h"
#include "tests/fakes/test_support.h"
#include "ui/row_view.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace {

constexpr const char* kEditorSnapshot = "api/client/page.php?page=editor&client_snapshot=1";
constexpr const char* kHandler = "api/editor_handler.php";
constexpr float kEditorWidth = 1200;

const char* const kGranted = R"({"ok":true,"is_admin":false,"limit":32,"premium_until":"31.12.2027",
  "deco":[{"name":"Fels","file":"Fels.glb","icon":"assets/ui/fels.png","scale":4},
          {"name":"Baum","file":"assets/modele/objekte/Baum.glb"}],
  "textures":["assets/boden/a.png",{"path":"assets/boden/b.png"}],
  "weather":[{"id":"","label":"Keiner"},{"id":"storm","label":"Sturm"}]})";
const char* const kArena = R"({"success":true,"published_arena_id":9,"arena":{"arena_name":"Sandgrube",
  "floor_texture":"","weather_effect":"storm","weather_wind_dir":"left",
  "objects_data":[{"file":"Fels.glb","x":3,"z":-4,"scale":2,"rotation":0.5,"type":"deco"}]}})";

class EditorPageTest : public testsupport::HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(kEditorWidth, 800);
        setUiZoom(1.0f);
        web.on("GET", kEditorSnapshot, fakes::Reply{200, kGranted});
        web.on("GET", kHandler, fakes::Reply{200, kArena});
        web.on("POST", kHandler, fakes::Reply{200, R"({"success":true,"published":true,"arena_id":9})"});
        ASSERT_TRUE(web.start());
        Config config;
        config.api_base = web.baseUrl() + "api/";
        config.web_base = web.baseUrl();
        config.public_root = root.path().string();
        app = std::make_unique<App>(config);
        page = std::make_unique<EditorPage>(*app, nullptr);
    }
    void TearDown() override {
        page.reset();
        HeadlessUiTest::TearDown();
    }

    void drawPage() { frame([&] { page->draw(ImVec2(0, 0), kEditorWidth); }); }

    bool settle() {
        const auto end = testsupport::waitDeadline();
        drawPage();
        while (page->busy()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            drawPage();
        }
        drawPage();
        return true;
    }

    void open() {
        page->activate();
        ASSERT_TRUE(settle());
    }

    // Activates the page's button with that identifier; the press lands in the next frame.
    void press(const char* id) {
        frame([&] {
            ImGui::PushID("editor");
            const ImGuiID itemId = ImGui::GetID(id);
            ImGui::PopID();
            ImGui::ActivateItem(itemId);
            page->draw(ImVec2(0, 0), kEditorWidth);
        });
        drawPage();
    }

    std::vector<fakes::RecordedRequest> posts() const {
        std::vector<fakes::RecordedRequest> out;
        for (const auto& r : web.requests())
            if (r.method == "POST" && r.path == kHandler) out.push_back(r);
        return out;
    }
    size_t gets(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : web.requests())
            if (r.method == "GET" && (r.query.empty() ? r.path : r.path + "?" + r.query) == path) ++n;
        return n;
    }

    // Mouse button b pressed at from, moved to to, released there, a frame for each step.
    void drag(int b, ImVec2 from, ImVec2 to) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = from;
        drawPage();
        io.MouseDown[b] = true;
        drawPage();
        io.MousePos = to;
        drawPage();
        io.MouseDown[b] = false;
        drawPage();
        drawPage();
    }
    void clickGround(float x, float z) {
        const ImVec2 s = editor::screenFromGround(page->lastView, x, z);
        drag(0, s, s);
    }
    void clickAt(ImVec2 at) { drag(0, at, at); }
    // A click on a button of the open question ("OK" or "JA, LÖSCHEN" when yes, else "ABBRECHEN"),
    // placed by the box's layout, centred on the display.
    void clickQuestion(bool yes) {
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        const bool del = page->deleteDialogOpen;
        const ImVec2 size(del ? 420 : 280, del ? 168 : 148);
        const ImVec2 min(std::floor((display.x - size.x) / 2), std::floor((display.y - size.y) / 2));
        const ImVec2 max(min.x + size.x, min.y + size.y);
        if (del) {
            const float y = max.y - 12 - 13;
            clickAt(yes ? ImVec2(max.x - 12 - 44, y) : ImVec2(max.x - 12 - 88 - 8 - 55, y));
        } else {
            const float x = std::floor((min.x + max.x) / 2 - 125), y = max.y - 16 - 14;
            clickAt(yes ? ImVec2(x + 60, y) : ImVec2(x + 130 + 60, y));
        }
    }
    void tapKey(int key, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        io.KeysDown[key] = true;
        drawPage();
        io.KeysDown[key] = false;
        drawPage();
        io.KeyShift = false;
    }

    fakes::FakeWeb web;
    testsupport::TempFolder root;
    std::unique_ptr<App> app;
    std::unique_ptr<EditorPage> page;
};

TEST_F(EditorPageTest, LoadsAccessThenArenaAndSavesTheSortedBody) {
    open();
    EXPECT_EQ(gets(kEditorSnapshot), 1u);
    EXPECT_EQ(gets(kHandler), 1u);
    ASSERT_TRUE(page->loaded);
    EXPECT_FALSE(page->locked);
    EXPECT_EQ(page->premiumUntil, "31.12.2027");
    EXPECT_EQ(page->arenaName, "Sandgrube");
    EXPECT_EQ(page->floorTexture, "");
    EXPECT_EQ(page->weatherEffect, "storm");
    EXPECT_EQ(page->windDirection, "left");
    EXPECT_EQ(page->publishedArenaId, 9);
    ASSERT_EQ(page->objects.size(), 1u);
    EXPECT_TRUE(page->canSave());

    page->joinPassword = "pw";
    press("##save");
    ASSERT_TRUE(settle());
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"join_password":"pw","name":"Sandgrube","objects":[)"
                            R"({"file":"Fels.glb","rotation":0.5,"scale":2.0,"x":3.0,"z":-4.0}],"publish":1,)"
                            R"("texture":"","weather_effect":"storm","weather_wind_dir":"left"})");
    EXPECT_TRUE(page->messageOk);
    EXPECT_EQ(page->message, "Gespeichert");
}

TEST_F(EditorPageTest, AccessLimitsAndRefusals) {
    struct Case {
        const char* snapshot;
        bool locked;
        int limit;
        const char* message;
    } cases[] = {
        {R"({"ok":true,"is_admin":true,"limit":0})", false, 10000, ""},
        {R"({"ok":true,"limit":0})", false, 32, ""},
        {R"({"ok":true,"limit":"12"})", false, 12, ""},
        {R"({"ok":true,"is_admin":1,"limit":-3})", false, 10000, ""},
        {R"({"json":{"ok":true,"limit":7}})", false, 7, ""},
        {R"({"ok":true,"locked":true,"message":"Gesperrt."})", true, -1, "Gesperrt."},
        {R"({"ok":false})", true, -1,
         "Der Arena-Editor ist nur mit aktivem Premium nutzbar. Kaufst du in der Bank ein Premium-Paket, hast du "
         "für diese Laufzeit Zugriff."},
        {R"({"locked":false})", true, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snapshot);
        web.on("GET", kEditorSnapshot, fakes::Reply{200, c.snapshot});
        page = std::make_unique<EditorPage>(*app, nullptr);
        open();
        EXPECT_EQ(page->locked, c.locked);
        EXPECT_TRUE(page->loaded);
        if (c.limit >= 0) {
            EXPECT_EQ(page->objectLimit, c.limit);
        }
        if (c.message) {
            EXPECT_EQ(page->message, c.message);
        }
        if (c.locked) {
            EXPECT_FALSE(page->messageOk);
            EXPECT_FALSE(page->canSave());
            page->save();
            EXPECT_FALSE(page->busy());
        }
    }
    // The refusal box leads to the bank and back to the camp.
    press("##bank");
    EXPECT_EQ(page->takeNavigation(), "page=bank");
    press("##back");
    EXPECT_EQ(page->takeNavigation(), "page=lager");
    EXPECT_EQ(page->takeNavigation(), "");
}

TEST_F(EditorPageTest, SavedArenaForms) {
    struct Case {
        const char* reply;
        size_t objects;
        const char* name;
        const char* wind;
        const char* message;
    } cases[] = {
        {R"({"success":true,"arena":{"objects_data":"[{\"file\":\"a.glb\"},{\"file\":\"b.glb\",\"type\":\"deco\"}]"}})", 2,
         "Meine Arena", "right", ""},
        {R"({"success":true,"arena":{"objects_data":"{garbage"}})", 0, "Meine Arena", "right", ""},
        {R"({"success":true,"arena":{"objects_data":[{"file":"a.glb","type":"crate"},{"x":1},{"file":"c.glb"}]}})", 1,
         "Meine Arena", "right", ""},
        {R"({"success":true,"arena":{"arena_name":"Oben","weather_wind_dir":"LEFT"}})", 0, "Oben", "right", ""},
        {R"({"success":true,"arena":"text","arena_name":"Flach","weather_wind_dir":"left",
            "objects_data":[{"file":"x.glb"}]})", 1, "Flach", "left", ""},
        {R"({"success":1,"arena":{"arena_name":""}})", 0, "Meine Arena", "right", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        web.on("GET", kHandler, fakes::Reply{200, c.reply});
        page = std::make_unique<EditorPage>(*app, nullptr);
        open();
        EXPECT_EQ(page->objects.size(), c.objects);
        EXPECT_EQ(page->arenaName, c.name);
        EXPECT_EQ(page->windDirection, c.wind);
        EXPECT_EQ(page->message, c.message);
        EXPECT_TRUE(page->canSave());
    }
}

// A saved arena wider than an administrator's default limit, under a server limit above it, as a
// list or as a text holding one: read on the worker, kept whole, drawn, and the next save sends
// back every object it loaded.
TEST_F(EditorPageTest, AWideSavedArenaIsKeptWholeAndSavedBackWhole) {
    web.on("GET", kEditorSnapshot, fakes::Reply{200, R"({"ok":true,"is_admin":true,"limit":15000,"deco":[]})"});
    Json objects = Json::array(), sent = Json::array();
    for (int i = 0; i < 10050; ++i) {
        const char* file = i == 10049 ? "Z.glb" : "F.glb";
        objects.push_back({{"file", file}, {"x", i}});
        sent.push_back({{"file", file}, {"x", i}, {"z", 0}, {"scale", 5}, {"rotation", 0}});
    }
    struct Case {
        const char* form;
        Json data;
    } cases[] = {{"list", objects}, {"text", objects.dump()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // Sent uncompressed: the fake server's compression of a reply this long would cost the test seconds.
        web.on("GET", kHandler,
               fakes::Reply{200, Json{{"success", true}, {"arena", {{"objects_data", c.data}}}}.dump(), "application/octet-stream"});
        testsupport::LogCapture log;
        page = std::make_unique<EditorPage>(*app, nullptr);
        open();
        EXPECT_EQ(page->objectLimit, 15000);
        ASSERT_FALSE(page->objects.empty());
        EXPECT_EQ(page->objects.back()["file"], "Z.glb");
        EXPECT_FALSE(log.contains("übernommen")) << log.text();
        drawPage();
        drawPage();
        ASSERT_TRUE(page->canSave());
        const size_t before = posts().size();
        press("##save");
        ASSERT_TRUE(settle());
        ASSERT_EQ(posts().size(), before + 1);
        EXPECT_TRUE(jsonArray(Json::parse(posts().back().body), "objects") == sent);
    }
}

// A saved arena far beyond any limit: most objects repeat one barrel at the centre, the rest stand
// apart across the floor and beyond it. The editor reaches its stage, draws the objects in view (the
// repeated barrel once, nothing from the far corner), finds a far object under the mouse, says once
// in the log that a frame shows a part, and the next save sends back every object it loaded.
TEST_F(EditorPageTest, AHugeSavedArenaReachesItsStageShowsWhatIsInViewAndSavesBackWhole) {
    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.boundsMax = glm::vec3(1);
    const auto barrel = gfx::Model::fromCpu("Fass", std::move(cpu));
    gfx::Model::put(assetPath("assets/modele/objekte/Fass.glb"), barrel);
    std::string data = "[";
    Json sent = Json::array();
    for (int i = 0; i < 60000; ++i) {
        data += i ? "," : "";
        if (i < 40000) {
            data += R"({"file":"Fass.glb"})";
            sent.push_back({{"file", "Fass.glb"}, {"x", 0}, {"z", 0}, {"scale", 5}, {"rotation", 0}});
        } else {
            const int x = (i - 40000) % 200 - 100, z = (i - 40000) / 200 - 50;
            data += R"({"file":"Fass.glb","x":)" + std::to_string(x) + R"(,"z":)" + std::to_string(z) + "}";
            sent.push_back({{"file", "Fass.glb"}, {"x", x}, {"z", z}, {"scale", 5}, {"rotation", 0}});
        }
    }
    data += "]";
    web.on("GET", kHandler, fakes::Reply{200, R"({"success":true,"arena":{"objects_data":)" + data + "}}",
                                         "application/octet-stream"});
    testsupport::LogCapture log;
    // Frames that take a sixtieth of a second: the stage's budget is the most a frame may draw.
    double clock = 0;
    app->clock = [&clock] { return clock += 1.0 / 60; };
    page = std::make_unique<EditorPage>(*app, nullptr);
    open();
    ASSERT_EQ(page->objects.size(), 60000u);
    for (int i = 0; i < 12; ++i) drawPage();
    fakes::RecordingScene recorder(page->scene);
    drawPage();
    const auto drawn = recorder.models(barrel.get());
    auto drawnAt = [&](float x, float z) {
        return std::count_if(drawn.begin(), drawn.end(), [&](const auto& c) {
            return std::fabs(c.matrix[3].x - x) < 1e-3f && std::fabs(c.matrix[3].z - z) < 1e-3f;
        });
    };
    EXPECT_EQ(drawnAt(0, 0), 1);
    EXPECT_EQ(drawnAt(10, 10), 1);
    EXPECT_EQ(drawnAt(99, 49), 0);
    EXPECT_LE(drawn.size(), editor::kStageWholeObjects);
    EXPECT_EQ(page->pickObject(98.6f, 48.8f), 59999);
    EXPECT_EQ(page->pickObject(0.2f, 0), 0);
    drawPage();
    EXPECT_EQ(testsupport::occurrences(log.text(), "je Bild"), 1u) << log.text();

    ASSERT_TRUE(page->canSave());
    const size_t before = posts().size();
    press("##save");
    ASSERT_TRUE(settle());
    ASSERT_EQ(posts().size(), before + 1);
    EXPECT_TRUE(jsonArray(Json::parse(posts().back().body), "objects") == sent);
}

// The saved arena's texts go back whole with the next save, however long they are and however many
// marks they pile on one letter (ten here: more than a drawn text keeps).
TEST_F(EditorPageTest, ASavedArenaGoesBackWhole) {
    std::string marks;
    for (int i = 0; i < 10; ++i) marks += "\xCC\x81";
    const std::string name = std::string(5000, 'n') + marks, texture = "assets/boden/" + std::string(5000, 't') + ".png",
                      weather = std::string(4500, 'w') + marks, file = std::string(5000, 'f') + ".glb";
    web.on("GET", kHandler, fakes::Reply{200, Json{{"success", true},
                                                   {"arena", {{"arena_name", name},
                                                              {"floor_texture", texture},
                                                              {"weather_effect", weather},
                                                              {"objects_data", Json::array({{{"file", file}, {"x", 1}, {"z", 2}}})}}}}
                                                  .dump()});
    open();
    drawPage();
    ASSERT_TRUE(page->canSave());
    press("##save");
    ASSERT_TRUE(settle());
    ASSERT_FALSE(posts().empty());
    const Json body = Json::parse(posts().back().body);
    EXPECT_EQ(body.value("name", ""), name);
    EXPECT_EQ(body.value("texture", ""), texture);
    EXPECT_EQ(body.value("weather_effect", ""), weather);
    EXPECT_EQ(jsonArray(body, "objects").at(0).value("file", ""), file);
}

// The join password stands in its field in plain text for the owner to pass on.
TEST_F(EditorPageTest, TheJoinPasswordIsShownInPlainText) {
    open();
    const ImFontGlyph* tilde = ImGui::GetFont()->FindGlyph('~');
    ASSERT_NE(tilde, nullptr);
    auto tildeDrawn = [&] {
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
                if (v.uv.x == tilde->U0 && v.uv.y == tilde->V0) return true;
        return false;
    };
    drawPage();
    ASSERT_FALSE(tildeDrawn()); // nothing else on the page draws one
    page->joinPassword = "~~~";
    drawPage();
    EXPECT_TRUE(tildeDrawn());
}

TEST_F(EditorPageTest, APlayerWithoutAnArenaSavesTheDefaults) {
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {R"({"success":false})", "Arena nicht ladbar"},
        {R"({"success":false,"message":"Noch keine Arena"})", "Noch keine Arena"},
        {R"({"success":0})", "Arena nicht ladbar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        web.on("GET", kEditorSnapshot, fakes::Reply{200, kGranted});
        web.on("GET", kHandler, fakes::Reply{200, c.body});
        page = std::make_unique<EditorPage>(*app, nullptr);
        open();
        EXPECT_FALSE(page->messageOk);
        EXPECT_EQ(page->message, c.message);
        EXPECT_EQ(page->arenaName, "Meine Arena");
        EXPECT_TRUE(page->canSave());
        const size_t before = posts().size();
        press("##save");
        ASSERT_TRUE(settle());
        ASSERT_EQ(posts().size(), before + 1);
        EXPECT_NE(posts().back().body.find(R"("name":"Meine Arena")"), std::string::npos) << posts().back().body;
    }
}

TEST_F(EditorPageTest, ArenaThatDidNotLoadCannotBeSavedOverTheServersOne) {
    struct Case {
        const char* path;
        fakes::Reply reply;
        const char* message;
    } cases[] = {
        {kHandler, fakes::Reply{502, "<html>Bad Gateway</html>", "text/html"}, "Antwort ungültig (HTTP 502)"},
        {kEditorSnapshot, fakes::Reply{200, "not json"}, "Antwort ungültig (HTTP 200)"},
        {kHandler, fakes::Reply{200, R"({"message":"ohne Antwort"})"}, "ohne Antwort"},
        {kHandler, fakes::Reply{200, "[false]"}, "Arena nicht ladbar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        web.on("GET", kEditorSnapshot, fakes::Reply{200, kGranted});
        web.on("GET", kHandler, fakes::Reply{200, kArena});
        web.on("GET", c.path, c.reply);
        page = std::make_unique<EditorPage>(*app, nullptr);
        open();
        EXPECT_TRUE(page->loaded);
        EXPECT_FALSE(page->locked);
        EXPECT_FALSE(page->messageOk);
        EXPECT_EQ(page->message, c.message);
        EXPECT_FALSE(page->canSave());
        const size_t before = posts().size();
        press("##save");
        page->save();
        EXPECT_FALSE(page->busy());
        EXPECT_EQ(posts().size(), before);
        // The next visit asks again and, once the server answers, saving works.
        web.on("GET", c.path, fakes::Reply{200, c.path == std::string(kEditorSnapshot) ? kGranted : kArena});
        open();
        EXPECT_TRUE(page->canSave());
        EXPECT_EQ(page->arenaName, "Sandgrube");
    }
    // No response at all reads as status 0.
    web.stop();
    page->activate();
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->message, "Antwort ungültig (HTTP 0)");
}

TEST_F(EditorPageTest, SaveRepliesAndTheDraftRule) {
    struct Case {
        const char* reply;
        bool ok;
        const char* message;
        int arenaId;
    } cases[] = {
        {R"({"success":true,"published":true,"arena_id":12,"message":"Veröffentlicht"})", true, "Veröffentlicht", 12},
        {R"({"success":true,"published":false,"message":"Als Entwurf gespeichert"})", true, "Als Entwurf gespeichert", 9},
        {R"({"success":true,"published":false,"message":"Gespeichert"})", false, "Gespeichert", 9},
        {R"({"success":true,"arena_id":"15"})", false, "Gespeichert", 15},
        {R"({"success":1,"published":1})", true, "Gespeichert", 9},
        {R"({"success":false,"arena_id":20})", false, "Fehler", 9},
        {R"({"json":{"success":false,"message":"Name vergeben"}})", false, "Name vergeben", 9},
        {R"([1,2])", false, "Fehler", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        web.on("POST", kHandler, fakes::Reply{200, c.reply});
        page = std::make_unique<EditorPage>(*app, nullptr);
        open();
        page->save();
        ASSERT_TRUE(settle());
        EXPECT_EQ(page->messageOk, c.ok);
        EXPECT_EQ(page->message, c.message);
        EXPECT_EQ(page->publishedArenaId, c.arenaId);
        EXPECT_EQ(page->objects.size(), 1u); // a failed save keeps every local change
    }
}

TEST_F(EditorPageTest, ActivateDuringAPendingSaveChangesNothing) {
    open();
    web.on("POST", kHandler, fakes::Reply{200, R"({"success":true,"published":true})", "application/json", 300});
    page->zoom = 2;
    page->selectedObject = 0;
    page->save();
    ASSERT_TRUE(page->busy());
    const size_t snapshots = gets(kEditorSnapshot);
    page->activate();
    EXPECT_EQ(page->zoom, 2);
    EXPECT_EQ(page->selectedObject, 0);
    EXPECT_EQ(page->requestKind, 3);
    page->fetch();
    page->fetchArena();
    EXPECT_EQ(page->requestKind, 3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(gets(kEditorSnapshot), snapshots);
    EXPECT_EQ(page->message, "Gespeichert");
}

TEST_F(EditorPageTest, DeleteSendsItsBodyAndRefetches) {
    open();
    web.on("GET", kHandler, fakes::Reply{200, R"({"success":true,"arena":{"arena_name":"Neu"}})", "application/json", 200});
    web.on("POST", kHandler, fakes::Reply{200, R"({"success":true})"});
    ASSERT_TRUE(page->deleteArena());
    EXPECT_FALSE(page->deleteArena()); // one request at a time
    const auto end = testsupport::waitDeadline();
    while (page->requestKind != 2 && std::chrono::steady_clock::now() < end) drawPage();
    ASSERT_EQ(page->requestKind, 2);
    EXPECT_EQ(page->publishedArenaId, 0);
    EXPECT_TRUE(page->objects.empty());
    EXPECT_EQ(page->message, "Gespeichert");
    ASSERT_TRUE(settle());
    EXPECT_EQ(posts().back().body, R"({"action":"delete_player_arena"})");
    EXPECT_EQ(page->arenaName, "Neu");
    EXPECT_EQ(page->publishedArenaId, 0);
    EXPECT_FALSE(page->deleteArena()); // nothing published any more
}

TEST_F(EditorPageTest, DeleteQuestionAndResetQuestion) {
    open();
    press("##del");
    ASSERT_TRUE(page->deleteDialogOpen);
    web.on("POST", kHandler, fakes::Reply{200, R"({"success":true})", "application/json", 300});
    page->save();
    // "OK" while the save runs: the question stays.
    clickQuestion(true);
    EXPECT_TRUE(page->deleteDialogOpen);
    EXPECT_EQ(page->message, "Bitte warten…");
    // Escape closes it.
    tapKey(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(page->deleteDialogOpen);
    ASSERT_TRUE(settle());

    page->resetDialogOpen = true;
    page->selectedObject = 0;
    drawPage();
    clickQuestion(true);
    EXPECT_FALSE(page->resetDialogOpen);
    EXPECT_TRUE(page->objects.empty());
    EXPECT_EQ(page->selectedObject, -1);
    EXPECT_EQ(page->message, "Arena zurückgesetzt");
    EXPECT_TRUE(page->messageOk);
}

// While a question is open the map does nothing, but the toolbar and the tool panel work as ever; a
// click beside the box on no control closes it, one in the box away from its buttons does not.
TEST_F(EditorPageTest, ToolbarAndPanelWorkWhileAQuestionIsOpen) {
    open();
    // On this 1200 × 800 display: the toolbar's buttons are laid out from the right edge, the panel
    // starts 280 below the bottom, its floor textures in four 77-wide cells from x 224, y 570.
    const ImVec2 leave(1200 - 8 - 48, 60 + 22), remove(1200 - 8 - 96 - 2 - 68, 60 + 22), reset(8 + 100, 800 - 8 - 12);
    const ImVec2 textureB(224 + 2 * 77 + 36, 570 + 22), emptyMap(300, 300);
    struct Case {
        const char* what;
        ImVec2 opener;
        ImVec2 at;
        bool stays;
        const char* navigation;
        const char* floor;
    } cases[] = {
        {"VERLASSEN", remove, leave, true, "page=lager", ""},
        {"VERLASSEN under the reset question", reset, leave, true, "page=lager", ""},
        {"a floor texture", remove, textureB, true, "", "assets/boden/b.png"},
        {"a floor texture under the reset question", reset, textureB, true, "", "assets/boden/b.png"},
        {"the box away from its buttons", remove, ImVec2(600, 340), true, "", ""},
        {"the empty map", remove, emptyMap, false, "", ""},
        {"the empty map under the reset question", reset, emptyMap, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page->floorTexture.clear();
        clickAt(c.opener);
        ASSERT_TRUE(page->deleteDialogOpen || page->resetDialogOpen);
        page->armEntry(0); // a click on the map would place it, were the map not inert
        clickAt(c.at);
        EXPECT_EQ(page->deleteDialogOpen || page->resetDialogOpen, c.stays);
        EXPECT_EQ(page->takeNavigation(), c.navigation);
        EXPECT_EQ(page->floorTexture, c.floor);
        EXPECT_EQ(page->objects.size(), 1u);
        page->deleteDialogOpen = page->resetDialogOpen = false;
        page->armedEntry = -1;
    }
    // The question's own buttons take the mouse: "ABBRECHEN" closes it and changes nothing.
    clickAt(remove);
    ASSERT_TRUE(page->deleteDialogOpen);
    clickQuestion(false);
    EXPECT_FALSE(page->deleteDialogOpen);
    EXPECT_EQ(page->publishedArenaId, 9);
}

TEST_F(EditorPageTest, TheSaveBodyAndPasswordNeverReachTheLog) {
    web.on("POST", kHandler, fakes::Reply{500, "kaputt"});
    testsupport::LogCapture log;
    open();
    page->joinPassword = "Schwertfisch-77";
    page->save();
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->message, "Antwort ungültig (HTTP 500)");
    EXPECT_FALSE(log.contains("Schwertfisch-77"));
    EXPECT_FALSE(log.contains("join_password"));
}

// An object's file is read by the editor's own rule first (leading separators dropped, a bare or
// foreign folder replaced by the decor folder); only what that gives, with Windows separators turned,
// must stay under the public root.
TEST_F(EditorPageTest, PathsFromTheServerAreMappedThenKeptUnderThePublicRoot) {
    testsupport::LogCapture log;
    open();
    struct Case {
        const char* file;
        const char* model; // under the public root; "" = refused
    } cases[] = {
        {"Fels.glb", "assets/modele/objekte/Fels.glb"},
        {"/models/x/Fels.glb", "assets/modele/objekte/Fels.glb"},
        {"\\models\\x\\Fels.glb", "assets/modele/objekte/Fels.glb"},
        {"/etc/x.glb", "assets/modele/objekte/x.glb"},
        {"../../etc/passwd", "assets/modele/objekte/passwd"},
        {"http://example.com/x.glb", "assets/modele/objekte/x.glb"},
        {"/assets/deko/Fels.glb", "assets/deko/Fels.glb"},
        {"assets/../../etc/x.glb", ""},
        {"assets/deko\\x.glb", "assets/deko/x.glb"},
        {"assets/deko\\..\\..\\x.glb", ""},
        {"assets/deko/x\x01.glb", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page->modelPathFor(c.file), *c.model ? assetPath(c.model) : std::string()) << c.file;
    EXPECT_EQ(page->safeAsset("/img/ui/a.png"), "img/ui/a.png");
    EXPECT_EQ(page->safeAsset("../x.png"), "");
    EXPECT_EQ(page->safeAsset("assets/ui/a.png"), "assets/ui/a.png");
    // Refused once, logged once, however often a frame asks.
    for (int i = 0; i < 5; ++i) page->safeAsset("../../secret.png");
    EXPECT_EQ(testsupport::occurrences(log.text(), "secret.png"), 1u);
}

// A saved object named from the web root is drawn with the model of its base name in the decor folder.
TEST_F(EditorPageTest, AnObjectNamedFromTheWebRootIsDrawnWithTheDecorFoldersModel) {
    gfx::CpuModel cpu;
    cpu.ok = true;
    cpu.boundsMax = glm::vec3(1);
    const auto model = gfx::Model::fromCpu("Fels", std::move(cpu));
    gfx::Model::put(assetPath("assets/modele/objekte/Fels.glb"), model);
    web.on("GET", kHandler, fakes::Reply{200, R"({"success":true,"arena":{"objects_data":[{"file":"/models/x/Fels.glb","x":3,"z":-4}]}})"});
    open();
    fakes::RecordingScene recorder(page->scene);
    drawPage();
    const auto drawn = recorder.models(model.get());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NEAR(drawn[0].matrix[3].x, 3, 1e-4);
    EXPECT_NEAR(drawn[0].matrix[3].z, -4, 1e-4);
}

TEST_F(EditorPageTest, PlacingByClickWithTurnAndLimit) {
    open();
    page->armEntry(0);
    EXPECT_EQ(page->placeScaleText, "4.00"); // the entry's scale
    page->armEntry(0);
    EXPECT_EQ(page->armedEntry, -1); // a second click disarms
    page->placeScaleText = "7";
    page->armEntry(1);
    EXPECT_EQ(page->placeScaleText, "7"); // no scale of its own
    page->selectedObject = 0;
    page->armEntry(0);
    EXPECT_EQ(page->selectedObject, -1);

    tapKey(GLFW_KEY_Q);
    tapKey(GLFW_KEY_Q);
    tapKey(GLFW_KEY_E);
    EXPECT_NEAR(page->placeRotation, M_PI / 4, 1e-9);
    clickGround(12.7f, -3.7f);
    ASSERT_EQ(page->objects.size(), 2u);
    const Json& placed = page->objects[1];
    EXPECT_EQ(placed["file"], "Fels.glb");
    EXPECT_DOUBLE_EQ(placed["x"].get<double>(), 13);
    EXPECT_DOUBLE_EQ(placed["z"].get<double>(), -4);
    EXPECT_DOUBLE_EQ(placed["scale"].get<double>(), 4);
    EXPECT_NEAR(placed["rotation"].get<double>(), M_PI / 4, 1e-9);
    EXPECT_EQ(page->armedEntry, -1);
    EXPECT_EQ(page->placeRotation, 0);

    // Q with nothing armed does not turn; a click then selects the nearest object.
    tapKey(GLFW_KEY_Q);
    EXPECT_EQ(page->placeRotation, 0);
    clickGround(4, -3);
    EXPECT_EQ(page->selectedObject, 0);
    clickGround(-20, -10);
    EXPECT_EQ(page->selectedObject, -1);

    // Beyond the floor's edge the object lands on the edge.
    page->panX = 40;
    page->zoom = 0.5f;
    drawPage();
    page->armEntry(1);
    clickGround(78.2f, 0);
    ASSERT_EQ(page->objects.size(), 3u);
    EXPECT_DOUBLE_EQ(page->objects[2]["x"].get<double>(), 75);

    // Halves go away from zero.
    page->armEntry(1);
    page->placeArmed(12.5f, -3.5f);
    ASSERT_EQ(page->objects.size(), 4u);
    EXPECT_DOUBLE_EQ(page->objects[3]["x"].get<double>(), 13);
    EXPECT_DOUBLE_EQ(page->objects[3]["z"].get<double>(), -4);

    page->objectLimit = 4;
    page->armEntry(0);
    clickGround(50, 0);
    EXPECT_EQ(page->objects.size(), 4u);
    EXPECT_EQ(page->message, "Maximal 4 Objekte.");
    EXPECT_FALSE(page->messageOk);
    EXPECT_EQ(page->armedEntry, 0); // still armed
}

// The typed scale goes to the server as typed, not as the nearest single-precision number.
TEST_F(EditorPageTest, APlacedObjectsTypedScaleIsSavedAsTyped) {
    open();
    page->armEntry(1); // no scale of its own
    page->placeScaleText = "2.3";
    clickGround(10, 5);
    ASSERT_EQ(page->objects.size(), 2u);
    press("##save");
    ASSERT_TRUE(settle());
    ASSERT_FALSE(posts().empty());
    EXPECT_NE(posts().back().body.find(R"({"file":"assets/modele/objekte/Baum.glb","rotation":0.0,"scale":2.3,"x":10.0,"z":5.0})"),
              std::string::npos)
        << posts().back().body;
}

TEST_F(EditorPageTest, RightButtonDeletesOrPansAndKeysPan) {
    open();
    page->objects = Json::parse(R"([{"file":"a.glb","x":0,"z":0},{"file":"b.glb","x":10,"z":0},{"file":"c.glb","x":20,"z":0}])");
    drawPage();
    const ImVec2 b = editor::screenFromGround(page->lastView, 10, 0);
    drag(1, b, ImVec2(b.x + 10, b.y)); // moved: pans, deletes nothing
    EXPECT_EQ(page->objects.size(), 3u);
    EXPECT_LT(page->panX, 0);
    page->panX = page->panZ = 0;
    drawPage();
    page->selectedObject = 2;
    const ImVec2 b2 = editor::screenFromGround(page->lastView, 10, 0);
    drag(1, b2, ImVec2(b2.x + 3, b2.y)); // a small wobble still deletes
    ASSERT_EQ(page->objects.size(), 2u);
    EXPECT_EQ(page->objects[1]["file"], "c.glb");
    EXPECT_EQ(page->selectedObject, 1); // the same object stays selected
    page->removeObject(1);
    EXPECT_EQ(page->selectedObject, -1);

    tapKey(GLFW_KEY_RIGHT);
    EXPECT_EQ(page->panX, 10);
    tapKey(GLFW_KEY_DOWN, true);
    EXPECT_EQ(page->panZ, 30);
    tapKey(GLFW_KEY_DOWN, true);
    EXPECT_EQ(page->panZ, 40);
    // Keys do nothing while a text field has the keyboard.
    ImGui::GetIO().WantTextInput = true;
    page->armEntry(0);
    frame([&] {
        ImGui::GetIO().WantTextInput = true;
        ImGui::GetIO().KeysDown[GLFW_KEY_LEFT] = true;
        ImGui::GetIO().KeysDown[GLFW_KEY_Q] = true;
        page->draw(ImVec2(0, 0), kEditorWidth);
    });
    ImGui::GetIO().KeysDown[GLFW_KEY_LEFT] = ImGui::GetIO().KeysDown[GLFW_KEY_Q] = false;
    EXPECT_EQ(page->panX, 10);
    EXPECT_EQ(page->placeRotation, 0);

    // Wheel zoom over the stage.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(600, 300);
    for (int i = 0; i < 20; ++i) {
        io.MouseWheel = 1;
        drawPage();
    }
    EXPECT_FLOAT_EQ(page->zoom, 4);
}

TEST_F(EditorPageTest, SelectedObjectFieldsAndTheirApply) {
    open();
    page->objects.push_back(Json{{"file", "Missing.glb"}, {"x", 1}, {"z", 2}, {"scale", 0}, {"rotation", M_PI}});
    page->selectedObject = 1;
    page->loadEditFields();
    EXPECT_EQ(page->editScaleText, "5.00");
    EXPECT_EQ(page->editXText, "1.00");
    EXPECT_EQ(page->editRotationText, "180.00");
    page->editRotationText = "90";
    page->editScaleText = "0";
    page->editXText = "200";
    page->applyEditFields();
    const Json& o = page->objects[1];
    EXPECT_NEAR(o["rotation"].get<double>(), M_PI / 2, 1e-9);
    EXPECT_DOUBLE_EQ(o["scale"].get<double>(), 5);
    EXPECT_DOUBLE_EQ(o["x"].get<double>(), 200);
    EXPECT_EQ(page->message, "Objekt-Werte übernommen");
    page->editScaleText = "500";
    page->applyEditFields();
    EXPECT_DOUBLE_EQ(o["scale"].get<double>(), 50);

    page->editXText = "7";
    page->editZText = "zwei";
    page->applyEditFields();
    EXPECT_DOUBLE_EQ(o["x"].get<double>(), 7); // written before the unreadable one
    EXPECT_DOUBLE_EQ(o["z"].get<double>(), 2);
    EXPECT_EQ(page->message, "Ungültige Werte");
    EXPECT_FALSE(page->messageOk);

    // Typed values stay while the same object is selected, and are reloaded for another.
    page->loadEditFields();
    EXPECT_EQ(page->editZText, "zwei");
    page->selectedObject = 0;
    page->loadEditFields();
    EXPECT_EQ(page->editXText, "3.00");

    // A model that never loads keeps its marker (the yellow heading line) and is saved like any other.
    page->selectedObject = -1;
    const auto verts = drawn([&] { page->draw(ImVec2(0, 0), kEditorWidth); });
    EXPECT_TRUE(hasColour(verts, rgbToCol32(0xFFD700)));
    page->save();
    ASSERT_TRUE(settle());
    EXPECT_NE(posts().back().body.find(R"("file":"Missing.glb","rotation":1.5707963267948966,"scale":50.0,"x":7.0)"),
              std::string::npos);
}

} // namespace

// A catalogue of 5000 objects and 5000 floor textures: each grid lays out only its rows in view,
// and made again for a filter.
TEST_F(EditorPageTest, CatalogueGridsLayOutOnlyTheirRowsInView) {
    Json deco = Json::array(), textures = Json::array();
    for (int i = 0; i < 5000; ++i) {
        deco.push_back({{"name", "Objekt " + std::to_string(i)}, {"file", "o" + std::to_string(i) + ".glb"}});
        textures.push_back("assets/boden/t" + std::to_string(i) + ".png");
    }
    web.on("GET", kEditorSnapshot,
           fakes::Reply{200, Json{{"ok", true}, {"limit", 32}, {"deco", deco}, {"textures", textures}}.dump()});
    open();
    const auto rowsOfAFrame = [&] {
        drawPage();
        const size_t before = listRowsLaidOut();
        drawPage();
        return listRowsLaidOut() - before;
    };
    const size_t rows = rowsOfAFrame();
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, 60u) << "of about 1250 rows in each grid";
    // A filter makes the grid again: "Objekt 4999" alone is one row.
    page->modelFilter = "Objekt 4999";
    const size_t filtered = rowsOfAFrame();
    EXPECT_LT(filtered, rows);
    page->modelFilter.clear();
    EXPECT_EQ(rowsOfAFrame(), rows);
}
