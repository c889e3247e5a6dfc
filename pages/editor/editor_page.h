#pragma once
// Hub page "EDITOR": the player's own arena, built on a 3D stage seen from above. The page reads
// its access and catalog from client/page.php?page=editor, the saved arena from editor_handler.php,
// and saves or deletes the arena there. One request runs at a time; its future is polled at the
// start of every draw.
#include "app/http.h"
#include "app/json_read.h"
#include "app/json_reply.h"
#include "gfx/draw_budget.h"
#include "gfx/scene.h"
#include "pages/editor/editor_catalog.h"
#include "pages/editor/editor_placed.h"
#include "pages/editor/editor_view.h"

#include <imgui.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>

class AppContext;

class EditorPage {
public:
    EditorPage(AppContext& app, std::function<void(const std::string&)> openPage);
    ~EditorPage();
    EditorPage(const EditorPage&) = delete;
    EditorPage& operator=(const EditorPage&) = delete;

    // Router entry: starts over with a fresh snapshot unless a request is still running.
    void activate();
    // One frame of the page; returns the page height.
    float draw(ImVec2 origin, float width);
    std::string takeNavigation();

    // Requests; each does nothing while one runs.
    void fetch();
    void fetchArena();
    void save();
    bool deleteArena();
    void pollReplies();
    void applyAccess(const Json& reply);
    void applyArena(const Json& reply);
    // The same, taking the placed objects out of the reply instead of copying them.
    void applyArena(Json&& reply);
    bool busy() const { return request.has_value(); }
    // Saving needs an arena that was read from the server since the last activate: anything else
    // would publish defaults over the player's arena.
    bool canSave() const { return loaded && !locked && arenaReady && !busy(); }

    // Editing rules, called by the stage and the panel.
    const Json& catalog() const;
    bool validArmedEntry() const;
    int pickObject(float x, float z) const;
    void placeArmed(float groundX, float groundZ);
    void removeObject(int index);
    void armEntry(int index);
    void loadEditFields();
    void applyEditFields();
    void panBy(float dx, float dz);
    bool addObjectModel(const std::string& file, float x, float z, float scale, float rotation, const glm::vec4& tint);
    // The model's resolved path for an object's "file"; empty when the name leaves the public root.
    std::string modelPathFor(const std::string& file);
    // A server-named picture read as assetPath reads it and confined under the public root; empty
    // (missing) when it is not.
    const std::string& safeAsset(const std::string& path);

    AppContext& app;
    std::function<void(const std::string&)> openPage;
    std::string navigation;
    Json snapshot;
    Json objects = Json::array();
    // Read on the worker, so a large reply never holds a frame.
    std::optional<std::future<JsonReply>> request;
    int requestKind = 0; // 0 none, 1 page snapshot, 2 saved arena, 3 save, 4 delete
    bool loaded = false;
    bool locked = false;
    bool isAdmin = false;
    int objectLimit = 32;
    int publishedArenaId = 0;
    std::string premiumUntil;
    std::string message;
    bool messageOk = false;
    std::string arenaName = "Meine Arena";
    std::string joinPassword;
    std::string placeScaleText = "5";
    std::string floorTexture = "assets/texture-pack-2-ground/textures/grass.png";
    std::string weatherEffect;
    std::string windDirection = "right";
    std::string textureFilter;
    std::string modelFilter;
    int armedEntry = -1;
    int selectedObject = -1;
    int editFieldsFor = -2;
    double placeRotation = 0;
    std::string editXText, editZText, editScaleText, editRotationText;
    bool previewMode = false;
    bool resetDialogOpen = false;
    bool deleteDialogOpen = false;
    float panX = 0, panZ = 0;
    float zoom = 1;
    bool panDragging = false, panDragMoved = false;
    ImVec2 panDragStartMouse{0, 0};
    ImVec2 panDragStartPan{0, 0};
    gfx::Scene scene;

    bool arenaReady = false;
    // The stage's view of the last frame (tests map ground points to the screen with it).
    editor::EditorView lastView;
    // Bumped whenever an object changes in place (a changed count is seen without it).
    uint64_t objectsGeneration = 0;

private:
    // Stage (editor_stage.cpp).
    void drawScene(const editor::EditorView& view, bool stageHovered);
    float drawTitleAndToolbar(ImDrawList* dl, ImVec2 origin, float width);
    void drawRefusal(ImDrawList* dl, ImVec2 origin, float width, float top);
    void handleKeyboard();
    void drawMap(ImDrawList* dl, const editor::EditorView& view, ImVec2 mapMin, ImVec2 mapMax);
    void drawPanPad();
    // Tool panel and questions (editor_panel.cpp).
    void drawPanel(ImDrawList* dl, ImVec2 origin, float width, float top);
    void drawPanelLeft(ImDrawList* dl, float left, float width, float top, float bottom);
    void drawPanelTextures(ImDrawList* dl, float left, float width, float top, float bottom);
    void drawPanelDeco(ImDrawList* dl, float left, float width, float top, float bottom);
    void drawSelectedObject(ImDrawList* dl, float x, float y, float width);
    void drawQuestion();

    // The model of a placed object's "file" and what is known of it. Only a few are asked for at
    // once, each until it is ready or failed; a failure is kept, so a missing model is fetched once.
    struct PlacedModel {
        enum State : uint8_t { Waiting, Asking, Ready, Missing };
        State state = Waiting;
        std::string path;
        std::shared_ptr<gfx::Model> model;
        uint64_t askedInFrame = 0;
        std::string icon; // the marker shown while there is no model
        float lift = 0;   // the catalog's height for the model, or 0
    };
    PlacedModel& placedModel(const std::string& file);
    // Asks again for the models being fetched, whether or not an object still wants them, so that
    // a place is given back when its load ends.
    void settleAskedModels();
    // Asks the model of one placed file this frame and takes in what its load has come to; true
    // while it is still being fetched.
    bool askAgain(PlacedModel& placed);
    // The stage's camera for a view.
    glm::mat4 stageProjView(const editor::EditorView& view, glm::mat4* viewOut = nullptr, glm::mat4* projOut = nullptr) const;
    glm::mat4 objectMatrix(float lift, float x, float z, float scale, float rotation, gfx::Model& model);
    std::unordered_map<std::string, PlacedModel> placedModels_;
    // The models being fetched (a few at once); each holds its place until its load ends.
    std::vector<PlacedModel*> asking_;
    editor::CatalogLifts catalogLifts_;
    editor::CatalogIcons catalogIcons_;
    // The entries each catalogue grid shows for its filter, made again only when the catalogue
    // (a new access reply) or the filter changes: a frame lays out only the grid's rows in view.
    struct GridEntries {
        uint64_t catalog = 0;
        std::string filter;
        bool made = false;
        std::vector<uint32_t> entries; // catalogue positions, in order
    };
    uint64_t catalogVersion_ = 0;
    GridEntries decoGrid_, textureGrid_;
    uint64_t stageFrame_ = 0;

    // What the stage shows this frame: each object in view within the frame's budget, with its
    // model when that is ready, else its marker on the map.
    struct StageDraw {
        uint32_t object;
        float x, z, rotation;
        PlacedModel* placed;
        glm::mat4 matrix; // when placed->state is Ready
    };
    std::vector<StageDraw> stageDraws_;
    gfx::DrawBudget stageBudget_;
    bool stageBudgetLogged_ = false;

    // A stage beyond kStageWholeObjects: the objects read once, the ones this frame shows, and
    // how far a model of the arena reaches at scale 1 (learnt a few files a frame).
    bool largeStage() const { return objects.size() > editor::kStageWholeObjects; }
    void collectStageObjects(const editor::EditorView& view);
    editor::PlacedIndex placedIndex_;
    uint64_t placedIndexGeneration_ = ~0ull;
    std::vector<uint8_t> placedFileSettled_;
    size_t placedFileCursor_ = 0;
    float placedModelReach_ = 1;
    float catalogLift_ = 0;
    bool stageLimitLogged_ = false;

    // Server paths as confined, by the path as given: asked for every frame.
    std::unordered_map<std::string, std::string> confined_, confinedModels_;
};
