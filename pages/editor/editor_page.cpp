/*
 * Runs the arena editor's requests, editing rules and stage models. One request slot serves them
 * all: activate starts fetch, pollReplies hands the snapshot to applyAccess, which starts
 * fetchArena, and applyArena turns that reply into the editable state; save and deleteArena do
 * nothing while the slot is taken. Edits work on the objects JSON array, and objectsGeneration
 * shows whether the index built from it is still current. For the stage, placedModel resolves each
 * file once and takes it from waiting to ready or missing, a few at a time, while
 * settleAskedModels follows up on those under way.
 */
#include "pages/editor/editor_page.h"

#include "app/assets.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "app/asset_path.h"
#include "gfx/model.h"
#include "pages/editor/editor_catalog.h"
#include "pages/editor/editor_readers.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/widgets.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

using editor_json::intAt;
using editor_json::numberAt;
using editor_json::stringAt;

namespace editor {

// Heights that ask a loaded model, kept with the page that holds the models.
float modelYOffset(float lift, float scale, gfx::Model* model) {
    // A lowest point of -0.5 at scale 4 gives 2. Until the model is ready the result is 0, so the
    // height may change once it has loaded.
    if (lift != 0) return lift;
    if (model && model->ready()) return -scale * model->boundsMin().y;
    return 0;
}

// Builds the whole height map for a single answer; for many objects, make the map once and use the
// other overload.
float modelYOffset(const Json& catalog, const std::string& file, float scale, gfx::Model* model) {
    return modelYOffset(catalogLift(catalogLifts(catalog), file), scale, model);
}

} // namespace editor

namespace {

constexpr const char* kSnapshotPath = "client/page.php?page=editor&client_snapshot=1";
constexpr const char* kHandlerPath = "editor_handler.php";
constexpr const char* kRefusalText =
    "Der Arena-Editor ist nur mit aktivem Premium nutzbar. Kaufst du in der Bank ein Premium-Paket, hast du für "
    "diese Laufzeit Zugriff.";

std::future<JsonReply> getReply(const std::string& url) {
    return tasks::run([url] { return editor::readReply(Http::get(url), url); });
}

std::future<JsonReply> postReply(const std::string& url, const std::string& body) {
    return Http::runWrite([url, body] { return editor::readReply(Http::request(url, &body, 2, true, 30), url); });
}

// get blocks until the result is there, so pollReplies checks readiness first. An exception from
// the task becomes an error text here instead of reaching the page.
JsonReply take(std::optional<std::future<JsonReply>>& slot) {
    JsonReply reply;
    try {
        reply = slot->get();
    } catch (...) {
        reply.http.error = "Anfrage abgebrochen";
    }
    // The slot must be free before the reply is handled: applyAccess and a successful delete call
    // fetchArena, which does nothing while a request is set.
    slot.reset();
    return reply;
}

} // namespace

EditorPage::EditorPage(AppContext& a, std::function<void(const std::string&)> open) : app(a), openPage(std::move(open)) {}

EditorPage::~EditorPage() = default;

std::string EditorPage::takeNavigation() { return std::exchange(navigation, {}); }

void EditorPage::activate() {
    if (request) return;
    loaded = false;
    locked = false;
    arenaReady = false;
    message.clear();
    navigation.clear();
    objects = Json::array();
    publishedArenaId = 0;
    armedEntry = -1;
    selectedObject = -1;
    // -2 matches no selection, not even the -1 for none, so the next selected object gets its
    // fields filled afresh.
    editFieldsFor = -2;
    previewMode = resetDialogOpen = deleteDialogOpen = false;
    panX = panZ = 0;
    zoom = 1;
    placeRotation = 0;
    fetch();
}

void EditorPage::fetch() {
    if (request) return;
    // requestKind tells pollReplies how to treat the reply in the shared slot: 1 access and
    // catalog, 2 arena, 3 save, 4 delete.
    requestKind = 1;
    request = getReply(app.config.api_base + kSnapshotPath);
}

void EditorPage::fetchArena() {
    if (request) return;
    requestKind = 2;
    request = getReply(app.config.api_base + kHandlerPath);
}

void EditorPage::save() {
    // Without arenaReady, a save before the arena has loaded could overwrite the stored one with
    // the editor's defaults.
    if (request || locked || !arenaReady) return;
    requestKind = 3;
    // The body carries the join password: it is sent, never logged.
    request = postReply(app.config.api_base + kHandlerPath,
                        editor::saveBody(arenaName, floorTexture, weatherEffect, windDirection, joinPassword, objects));
}

// True means that a request was started, not that the arena is gone; pollReplies clears the local
// state once the server confirms.
bool EditorPage::deleteArena() {
    if (request || publishedArenaId < 1) return false;
    requestKind = 4;
    request = postReply(app.config.api_base + kHandlerPath, editor::kDeleteBody);
    return true;
}

void EditorPage::pollReplies() {
    if (!request || !tasks::ready(*request)) return;
    JsonReply fetched = take(request);
    const HttpResponse& response = fetched.http;
    const int kind = std::exchange(requestKind, 0);

    if (fetched.json.is_discarded()) {
        logWarn("Editor: Antwort nicht lesbar (HTTP " + std::to_string(response.status) + ")" +
                (response.error.empty() ? "" : ": " + printableForLog(response.error)));
        messageOk = false;
        message = "Antwort ungültig (HTTP " + std::to_string(response.status) + ")";
        loaded = true;
        return;
    }
    const Json& reply = fetched.json;
    if (kind == 1) return applyAccess(reply);
    if (kind == 2) return applyArena(std::move(fetched.json));

    messageOk = reply.is_object() && editor::truthy(reply, "success");
    message = stringAt(reply, "message");
    if (message.empty()) message = messageOk ? "Gespeichert" : "Fehler";
    if (kind == 3 && messageOk) {
        const int id = intAt(reply, "arena_id");
        if (id > 0) publishedArenaId = id;
        // A save the server kept only as a draft says so; anything else that was not published failed.
        if (!boolAt(reply, "published") && message.find("Entwurf") == std::string::npos) messageOk = false;
    }
    if (kind == 4 && messageOk) {
        publishedArenaId = 0;
        objects = Json::array();
        selectedObject = -1;
        // Loads what the server now holds. If that succeeds the delete message stays, as
        // applyArena sets a message only on failure.
        fetchArena();
    }
}

void EditorPage::applyAccess(const Json& reply) {
    locked = boolAt(reply, "locked");
    if (locked || !boolAt(reply, "ok")) {
        // A reply that is not ok counts as locked too, which makes save refuse.
        locked = true;
        message = stringAt(reply, "message");
        if (message.empty()) message = kRefusalText;
        messageOk = false;
        loaded = true;
        return;
    }
    snapshot = reply;
    // Must come before the height and icon maps below are made, so that they include the local
    // files.
    editor::addLocalDecoModels(snapshot, app.config.public_root);
    isAdmin = boolAt(reply, "is_admin");
    objectLimit = intAt(reply, "limit");
    // A limit of 0 or less would forbid every placement, so a default by role takes its place.
    if (objectLimit <= 0) objectLimit = isAdmin ? int(editor::kAdminObjectLimit) : 32;
    premiumUntil = stringAt(reply, "premium_until");
    ++objectsGeneration; // the catalog's heights may differ
    // Markers show the new catalog's icons; models already asked for are answered by their cache.
    stageDraws_.clear();
    // asking_ holds pointers to entries of placedModels_, so the two must be cleared together.
    placedModels_.clear();
    asking_.clear();
    catalogLifts_ = editor::catalogLifts(catalog());
    catalogIcons_ = editor::catalogIcons(catalog());
    ++catalogVersion_;
    fetchArena();
}

void EditorPage::applyArena(const Json& reply) { applyArena(Json(reply)); }

void EditorPage::applyArena(Json&& reply) {
    loaded = true;
    if (!editor::truthy(reply, "success")) {
        messageOk = false;
        message = stringAt(reply, "message");
        if (message.empty()) message = "Arena nicht ladbar";
        // The server's own "no" (a player without an arena yet) leaves the editor's defaults to be
        // saved; a reply of another shape may hide a saved arena, which a save would overwrite.
        arenaReady = reply.is_object() && reply.contains("success");
        return;
    }
    editor::SavedArena arena = editor::readSavedArena(std::move(reply));
    arenaName = std::move(arena.name);
    floorTexture = std::move(arena.floorTexture);
    weatherEffect = std::move(arena.weatherEffect);
    windDirection = std::move(arena.windDirection);
    publishedArenaId = arena.publishedArenaId;
    objects = std::move(arena.objects);
    ++objectsGeneration;
    arenaReady = true;
}

// --- Editing rules ------------------------------------------------------------------------------

const Json& EditorPage::catalog() const { return arrayAt(snapshot, "deco"); }

bool EditorPage::validArmedEntry() const { return armedEntry >= 0 && size_t(armedEntry) < catalog().size(); }

int EditorPage::pickObject(float x, float z) const {
    // The index answers only if it was built for the current generation and holds as many objects
    // as the array; otherwise the scan below reads the objects directly.
    if (largeStage() && placedIndexGeneration_ == objectsGeneration && placedIndex_.objects().size() == objects.size())
        return editor::nearestPlaced(placedIndex_, x, z);
    int best = -1;
    double bestDistance = 4.0;
    for (size_t i = 0; i < objects.size(); ++i) {
        const double d = std::hypot(numberAt(objects[i], "x") - x, numberAt(objects[i], "z") - z);
        // A first object at exactly 4.0 still counts; after that only a strictly nearer one
        // replaces it, so of two at equal distance the lower index wins.
        if (d <= bestDistance && (best < 0 || d < bestDistance)) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

void EditorPage::placeArmed(float groundX, float groundZ) {
    if (!validArmedEntry()) return;
    if (int(objects.size()) >= objectLimit) {
        messageOk = false;
        message = "Maximal " + std::to_string(objectLimit) + " Objekte.";
        return;
    }
    const Json& entry = catalog()[size_t(armedEntry)];
    objects.push_back(Json{{"file", editor_json::wholeStringAt(entry, "file")},
                           {"x", double(editor::placedCoordinate(groundX))},
                           {"z", double(editor::placedCoordinate(groundZ))},
                           {"scale", editor::placementScale(placeScaleText)},
                           {"rotation", placeRotation}});
    // Each arming places one object; when the limit above refuses, the entry stays armed.
    armedEntry = -1;
    placeRotation = 0;
    message.clear();
}

void EditorPage::removeObject(int index) {
    if (index < 0 || size_t(index) >= objects.size()) return;
    objects.erase(size_t(index));
    // Later objects move down by one and the selection follows: with 5 selected, removing 2 leaves
    // 4 selected.
    if (index == selectedObject) selectedObject = -1;
    else if (index < selectedObject) --selectedObject;
}

// A second call with the same index disarms. Both paths drop the selection, so no object stays
// selected for editing while another is about to be placed.
void EditorPage::armEntry(int index) {
    if (armedEntry == index) {
        armedEntry = -1;
    } else {
        armedEntry = index;
        if (index >= 0 && size_t(index) < catalog().size()) {
            const double scale = numberAt(catalog()[size_t(index)], "scale");
            if (scale != 0) placeScaleText = editor::formatFixed2(scale);
        }
    }
    selectedObject = -1;
    placeRotation = 0;
}

void EditorPage::loadEditFields() {
    if (selectedObject < 0 || size_t(selectedObject) >= objects.size()) {
        editFieldsFor = -2;
        return;
    }
    // Filled once per selection, so repeated calls do not overwrite what is being typed.
    if (editFieldsFor == selectedObject) return;
    editFieldsFor = selectedObject;
    const Json& o = objects[size_t(selectedObject)];
    const double scale = numberAt(o, "scale");
    editXText = editor::formatFixed2(numberAt(o, "x"));
    editZText = editor::formatFixed2(numberAt(o, "z"));
    editScaleText = editor::formatFixed2(scale == 0 ? 5 : scale);
    // Stored in radians but edited in degrees: pi / 2 becomes 90.
    editRotationText = editor::formatFixed2(numberAt(o, "rotation") * 180 / std::numbers::pi);
}

void EditorPage::applyEditFields() {
    if (selectedObject < 0 || size_t(selectedObject) >= objects.size()) return;
    Json& o = objects[size_t(selectedObject)];
    // Raised before anything is read, because each value is stored as soon as it parses: with a
    // good x and a bad z, the new x is already in the object on return.
    ++objectsGeneration;
    auto invalid = [this] {
        messageOk = false;
        message = "Ungültige Werte";
    };
    const auto x = editor::readNumber(editXText);
    if (!x) return invalid();
    o["x"] = *x;
    const auto z = editor::readNumber(editZText);
    if (!z) return invalid();
    o["z"] = *z;
    const auto scale = editor::readNumber(editScaleText);
    if (!scale) return invalid();
    o["scale"] = editor::storedScale(*scale);
    const auto rotation = editor::readNumber(editRotationText);
    if (!rotation) return invalid();
    o["rotation"] = *rotation * std::numbers::pi / 180;
    messageOk = true;
    message = "Objekt-Werte übernommen";
}

void EditorPage::panBy(float dx, float dz) {
    panX = editor::clampPan(panX + dx);
    panZ = editor::clampPan(panZ + dz);
}

// Each path is confined once and the outcome kept, even an empty one, so later calls are a plain
// look-up.
const std::string& EditorPage::safeAsset(const std::string& path) {
    auto it = confined_.find(path);
    if (it == confined_.end()) it = confined_.emplace(path, confineAssetPath(path, "Editor", webAssetPath)).first;
    return it->second;
}

std::string EditorPage::modelPathFor(const std::string& file) {
    auto it = confinedModels_.find(file);
    if (it == confinedModels_.end())
        it = confinedModels_.emplace(file, confineAssetPath(file, "Editor", editor::objectModelPath)).first;
    return it->second.empty() ? std::string() : assetPath(it->second);
}

// A vertex is scaled first, then turned about the vertical axis (radians), then moved. y is worked
// out for the scaled model, and the turn leaves heights unchanged.
glm::mat4 EditorPage::objectMatrix(float lift, float x, float z, float scale, float rotation, gfx::Model& model) {
    const float y = editor::modelYOffset(lift, scale, &model);
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
    m = glm::rotate(m, rotation, glm::vec3(0, 1, 0));
    return glm::scale(m, glm::vec3(scale));
}

// False means that nothing was added, be it for lack of a path or because the model is not ready;
// a later call may succeed.
bool EditorPage::addObjectModel(const std::string& file, float x, float z, float scale, float rotation,
                                const glm::vec4& tint) {
    const std::string path = modelPathFor(file);
    if (path.empty()) return false;
    const std::shared_ptr<gfx::Model> model = gfx::Model::get(path);
    if (!model || !model->ready()) return false;
    scene.addModel(model, objectMatrix(editor::catalogLift(catalogLifts_, file), x, z, scale, rotation, *model), {}, tint,
                   glm::vec3(0), 0, 0);
    return true;
}

glm::mat4 EditorPage::stageProjView(const editor::EditorView& view, glm::mat4* viewOut, glm::mat4* projOut) const {
    // The eye is 50 above and 50 behind the point looked at, a view 45 degrees down; panning moves
    // both together.
    const glm::mat4 v = glm::lookAt(glm::vec3(panX, 50, panZ + 50), glm::vec3(panX, 0, panZ), glm::vec3(0, 1, 0));
    // World units between the lower and upper edge of the view: 40 at zoom 1, 20 at zoom 2, and at
    // most 160 because zoom counts as at least 0.25. The width follows from the aspect, so
    // view.height must not be 0.
    const float e = 40.0f / std::max(zoom, 0.25f);
    const float a = view.width / view.height;
    const glm::mat4 p = glm::ortho(-e * a / 2, e * a / 2, -e / 2, e / 2, 1.0f, 1000.0f);
    if (viewOut) *viewOut = v;
    if (projOut) *projOut = p;
    return p * v;
}

namespace {

// A saved arena may name many thousands of models no one has: a few are asked for at a time, and
// their downloads leave room for the page's own pictures.
constexpr size_t kAskedAtOnce = 8;

} // namespace

// Resolves a file on first sight, then asks for its model at most once per frame. Files beyond the
// limit stay Waiting and try again on a later call, once a place in asking_ is free. That list
// keeps the entry's address, so placedModels_ must not move or drop an entry listed there.
EditorPage::PlacedModel& EditorPage::placedModel(const std::string& file) {
    auto [it, added] = placedModels_.try_emplace(file);
    PlacedModel& placed = it->second;
    if (added) {
        placed.path = modelPathFor(file);
        placed.icon = safeAsset(editor::catalogIcon(catalogIcons_, file));
        if (!placed.icon.empty()) placed.icon = assetPath(placed.icon);
        placed.lift = editor::catalogLift(catalogLifts_, file);
        if (placed.path.empty()) placed.state = PlacedModel::Missing;
    }
    if (placed.state == PlacedModel::Ready || placed.state == PlacedModel::Missing || placed.askedInFrame == stageFrame_)
        return placed;
    if (placed.state == PlacedModel::Waiting) {
        if (asking_.size() >= kAskedAtOnce) return placed;
        placed.state = PlacedModel::Asking;
        asking_.push_back(&placed);
    }
    const assets::BulkRequests bulk;
    if (!askAgain(placed)) std::erase(asking_, &placed);
    return placed;
}

// Returns true while the outcome is open; both callers take the entry off asking_ on false.
// Expects the state to be Asking. The frame mark stops placedModel from asking again in the same
// frame.
bool EditorPage::askAgain(PlacedModel& placed) {
    placed.askedInFrame = stageFrame_;
    // Held from now on, as the arena holds its decor's models.
    if (!placed.model) placed.model = gfx::Model::get(placed.path);
    if (placed.model->ready()) {
        placed.state = PlacedModel::Ready;
    } else if (placed.model->failed()) {
        // The failure is kept here; the handle is no longer needed for it.
        placed.state = PlacedModel::Missing;
        placed.model.reset();
    }
    return placed.state == PlacedModel::Asking;
}

// Follows up on each model under way even if placedModel is not called for it in this frame;
// otherwise a file no longer looked up could hold its place and keep others waiting.
void EditorPage::settleAskedModels() {
    const assets::BulkRequests bulk;
    std::erase_if(asking_, [this](PlacedModel* placed) { return !askAgain(*placed); });
}
