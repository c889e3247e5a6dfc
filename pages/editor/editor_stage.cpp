// The editor's stage: frame order, the 3D view of the arena, title, toolbar and status line, the
// refusal box, keys, the map with its markers and mouse actions, and the pan pad.
#include "pages/editor/editor_page.h"

#include "app/app_context.h"
#include "app/log.h"
#include "gfx/model.h"
#include "pages/editor/editor_catalog.h"
#include "pages/editor/editor_readers.h"
#include "pages/editor/editor_widgets.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

using editor_json::numberAt;
using editor_json::stringAt;

namespace {

constexpr double kQuarterTurn = 0.78539816339744831; // Q and E turn the next object by 45°

// The same rule as PlacedIndex::build() and saveBody(), so an object has one size in a small
// stage, in a large stage and in the saved arena.
float objectScale(const Json& o) {
    const double s = numberAt(o, "scale");
    return float(s == 0 ? 5 : s);
}

} // namespace

// Runs one frame and returns the page's height. Replies and mouse input come first, then the view
// is built from the resulting pan and zoom, the objects are collected for it, and scene, toolbar,
// map and panel are drawn in that order. Keys and the pan pad are handled after the view is built,
// so their panning shows in the next frame.
float EditorPage::draw(ImVec2 origin, float width) {
    pollReplies();
    ImGui::PushID("editor");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float z = uiZoom();
    const ImGuiIO& io = ImGui::GetIO();

    const float pageHeight = std::max(io.DisplaySize.y - (origin.y - ImGui::GetScrollY()), 560 * z);
    const float panelHeight = previewMode ? 0 : 280 * z;
    const bool question = resetDialogOpen || deleteDialogOpen;
    const ImVec2 mouse = io.MousePos;
    // The test stops above the panel and fails while a text is being typed or a question is open,
    // so the wheel and the right button then leave the stage alone.
    const bool stageHovered = loaded && !locked && !question && !io.WantTextInput && mouse.x >= origin.x &&
                              mouse.x < origin.x + width && mouse.y >= origin.y &&
                              mouse.y < origin.y + pageHeight - panelHeight;

    if (stageHovered && io.MouseWheel != 0) zoom = editor::zoomStep(zoom, io.MouseWheel);

    // Remembers where the mouse and the pan stood at the press. The pan is later worked out from
    // this start and not added up frame by frame, so no rounding error builds up.
    if (stageHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right, false)) {
        panDragging = true;
        panDragMoved = false;
        panDragStartMouse = mouse;
        panDragStartPan = ImVec2(panX, panZ);
    }
    // Needs only the button held, not the hover, so a drag goes on when the mouse leaves the
    // stage.
    if (panDragging && ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        const ImVec2 d(mouse.x - panDragStartMouse.x, mouse.y - panDragStartMouse.y);
        // A squared distance: beyond 4 pixels the press becomes a drag. A move of (3, 2) gives 13
        // and is still a click, (3, 3) gives 18 and is a drag. The flag stays set until the next
        // press, even if the mouse returns to its start.
        if (d.x * d.x + d.y * d.y > 16) panDragMoved = true;
        if (panDragMoved) {
            const editor::GroundPoint p =
                editor::panAfterDrag({panDragStartPan.x, panDragStartPan.y}, d, ImVec2(width, pageHeight), zoom);
            panX = p.x;
            panZ = p.z;
        }
    } else if (!ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
        // panDragMoved is left as it is, because drawMap() reads it later in this same frame to
        // tell a right click from the end of a drag.
        panDragging = false;
    }

    const editor::EditorView view = editor::makeEditorView(origin, ImVec2(width, pageHeight), panX, panZ, zoom);
    lastView = view;
    // Must run before drawScene() and drawMap(), which both go through stageDraws_: the first
    // draws the loaded models, the second the markers for the rest.
    if (loaded && !locked) collectStageObjects(view);
    dl->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + pageHeight), rgbToCol32(0x1A0B05));
    if (loaded && !locked) drawScene(view, stageHovered);

    const float contentTop = drawTitleAndToolbar(dl, origin, width);
    // The ID pushed at the top has to be popped on each way out, here and in the refusal below.
    if (!loaded) {
        pushUiFont(13, true);
        drawTextAt(dl, ImVec2(origin.x + 8 * z, contentTop), rgbToCol32(0xE8D5A0), "Editor wird geladen …");
        popFont();
        ImGui::PopID();
        return pageHeight;
    }
    if (locked) {
        drawRefusal(dl, origin, width, contentTop);
        ImGui::PopID();
        return pageHeight;
    }

    handleKeyboard();
    // The map keeps a height of at least 120 scaled units below the toolbar, and the panel starts
    // wherever the map ends.
    const float mapBottom = std::max(origin.y + pageHeight - panelHeight, contentTop + 120 * z);
    drawMap(dl, view, ImVec2(origin.x, contentTop), ImVec2(origin.x + width, mapBottom));
    if (!previewMode) drawPanel(dl, origin, width, mapBottom);
    if (!previewMode && !resetDialogOpen && !deleteDialogOpen) drawPanPad();
    if (resetDialogOpen || deleteDialogOpen) drawQuestion();
    ImGui::PopID();
    return pageHeight;
}

// Draws the floor, the collected models that are ready and, under the mouse, a tinted preview of
// the armed entry. Objects whose model isn't ready are skipped here and get a marker in drawMap().
void EditorPage::drawScene(const editor::EditorView& view, bool stageHovered) {
    gfx::FrameState fs;
    stageProjView(view, &fs.view, &fs.proj);
    fs.ambient = gfx::hexToLinear(0xFFF8F0, 0.72f);
    fs.hemiSky = gfx::hexToLinear(0xFFF4E6, 0.32f);
    fs.hemiGround = gfx::hexToLinear(0x6B5038, 0.32f);
    fs.lights.push_back({glm::normalize(glm::vec3(55, 95, 40)), gfx::hexToLinear(0xFFF6EA, 1.2f)});
    fs.lights.push_back({glm::normalize(glm::vec3(-55, 70, -45)), gfx::hexToLinear(0xFFEED8, 0.38f)});
    fs.exposure = 1.05f;
    fs.aces = true;
    scene.begin(fs, view.origin, ImVec2(view.origin.x + view.width, view.origin.y + view.height));

    // The unit quad laid flat, covering -75..75 in x and z.
    const glm::mat4 floor = glm::scale(glm::rotate(glm::mat4(1.0f), -1.5707964f, glm::vec3(1, 0, 0)),
                                       glm::vec3(2 * editor::kFloorHalf, 2 * editor::kFloorHalf, 1));
    if (!floorTexture.empty()) {
        // A name that safeAsset() turns into an empty text leaves the floor undrawn, while an
        // arena without a texture gets the plain green quad.
        const std::string& safe = safeAsset(floorTexture);
        if (!safe.empty())
            scene.addQuad(assetPath(safe), floor,
                          editor::isRepeatedFloorTexture(floorTexture) ? glm::vec2(10, 10) : glm::vec2(1, 1),
                          glm::vec4(1), false, false, false);
    } else {
        scene.addQuad("", floor, glm::vec2(1, 1), glm::vec4(gfx::hexToLinear(0x3D5C28, 1), 1), false, false, false);
    }

    // Lowering red and blue to 0.65 turns the selected object greenish. d.object is the position
    // in the object list, not in stageDraws_, and so can be compared with selectedObject.
    auto tintOf = [&](size_t i) { return int(i) == selectedObject ? glm::vec4(0.65f, 1, 0.65f, 1) : glm::vec4(1); };
    for (const StageDraw& d : stageDraws_)
        if (d.placed->state == PlacedModel::Ready)
            scene.addModel(d.placed->model, d.matrix, {}, tintOf(d.object), glm::vec3(0), 0, 0);
    if (!previewMode && stageHovered && validArmedEntry()) {
        // The preview is held to the floor's edges, so it stops there when the mouse points beyond
        // them.
        const editor::GroundPoint g = editor::groundFromScreen(view, ImGui::GetIO().MousePos);
        addObjectModel(stringAt(catalog()[size_t(armedEntry)], "file"),
                       std::clamp(g.x, -editor::kFloorHalf, editor::kFloorHalf),
                       std::clamp(g.z, -editor::kFloorHalf, editor::kFloorHalf), float(editor::placementScale(placeScaleText)),
                       float(placeRotation), glm::vec4(0.7f, 1, 0.75f, 1));
    }
    scene.end(ImGui::GetWindowDrawList());
}

// Returns the y at which the content below may start, which lies lower while a message is shown.
float EditorPage::drawTitleAndToolbar(ImDrawList* dl, ImVec2 origin, float width) {
    const float z = uiZoom();
    std::string title = "VORLANE - ARENA-EDITOR";
    if (!premiumUntil.empty()) title += "  —  Premium aktiv bis " + premiumUntil;
    pushUiFont(16, true);
    drawTextCentered(dl, ImVec2(origin.x, origin.y + 6 * z), ImVec2(origin.x + width, origin.y + 28 * z),
                     rgbToCol32(0xF0D878), title);
    popFont();

    const float top = origin.y + 60 * z, bottom = top + 44 * z;
    fillGradientV(dl, ImVec2(origin.x, top), ImVec2(origin.x + width, bottom), rgbToCol32(0x2D2418),
                  rgbToCol32(0x15100A));
    dl->AddRectFilled(ImVec2(origin.x, bottom - 2 * z), ImVec2(origin.x + width, bottom), rgbToCol32(0x4A3F32));

    const float by = top + (44 - 26) * z / 2;
    float x = origin.x + width - 8 * z;
    // Hands out places from right to left. With a width of 800, a zoom of 1 and the origin at 0, x
    // starts at 792, the leave button takes 696 to 792, and a delete button 558 to 694 after the
    // gap of 2.
    auto place = [&](float w) {
        x -= w * z;
        const ImVec2 at(x, by);
        x -= 2 * z;
        return at;
    };
    const bool editing = loaded && !locked;
    if (editor::editorButton("##leave", place(96), ImVec2(96 * z, 26 * z), "VERLASSEN", true, 0xD4C4A8, 0x6B5A44,
                             0x1A1208, 0x3D3225))
        navigation = "page=lager";
    // place() is called only once the conditions before it hold, so a button that isn't shown
    // takes up no room and the next one moves right.
    if (editing && publishedArenaId > 0 &&
        editor::editorButton("##del", place(136), ImVec2(136 * z, 26 * z), "ARENA LÖSCHEN", !busy(), 0xA84848,
                             0x4A1818, 0xFFE8E8, 0x3A1010))
        deleteDialogOpen = true;
    if (editing && editor::editorButton("##save", place(104), ImVec2(104 * z, 26 * z), "SPEICHERN", canSave(),
                                        0xC9B896, 0x5C4D38, 0x1A1208, 0x3D3225))
        save();
    if (editing && editor::editorButton("##prev", place(96), ImVec2(96 * z, 26 * z), "VORSCHAU", true, 0x4A7AB0,
                                        0x2A4A78, 0xF0F4FF, 0x1A3050))
        previewMode = !previewMode;

    if (message.empty()) return bottom;
    pushUiFont(11, true);
    // The font size is read after pushing the message's font, so the strip fits that font.
    const float stripBottom = bottom + ImGui::GetFontSize() + 6 * z;
    dl->AddRectFilled(ImVec2(origin.x + 8 * z, bottom), ImVec2(origin.x + width - 8 * z, stripBottom),
                      rgbToCol32(messageOk ? 0x1A3018 : 0x3A1208));
    drawTextAt(dl, ImVec2(origin.x + 12 * z, bottom + 3 * z), rgbToCol32(messageOk ? 0xB6E090 : 0xFF8080), message);
    popFont();
    return stripBottom + 6 * z;
}

// Shown in place of the map while the editor is locked. The text area ends 100 scaled units down
// and the buttons start at 120, so the wrapped message has to fit in the 60 units between 40 and
// 100.
void EditorPage::drawRefusal(ImDrawList* dl, ImVec2 origin, float width, float top) {
    const float z = uiZoom();
    const ImVec2 min(origin.x + 40 * z, top), max(origin.x + width - 40 * z, top + 160 * z);
    fillGradientV(dl, min, max, rgbToCol32(0xF0E6D4), rgbToCol32(0xE2D5BF));
    dl->AddRect(min, max, rgbToCol32(0x6B5C48), 0, 0, 3 * z);
    pushUiFont(16, true);
    drawTextCentered(dl, min, ImVec2(max.x, min.y + 36 * z), rgbToCol32(0x8B1538), "PREMIUM ERFORDERLICH");
    popFont();
    pushUiFont(12, false);
    editor::drawWrappedCentered(dl, ImVec2(min.x + 16 * z, min.y + 40 * z), ImVec2(max.x - 16 * z, min.y + 100 * z),
                        rgbToCol32(0x5A4A38), message);
    popFont();
    const ImVec2 size(160 * z, 28 * z);
    const float y = max.y - 40 * z;
    if (skinButton("##bank", ImVec2(min.x + 24 * z, y), size, "Zur Bank", 11, true, true, rgbToCol32(0x1A1208)))
        navigation = "page=bank";
    if (skinButton("##back", ImVec2(max.x - 24 * z - size.x, y), size, "Zum Lager", 11, true, true,
                   rgbToCol32(0x1A1208)))
        navigation = "page=lager";
}

// Does nothing while a text field has the keyboard, so typing a q or moving the text cursor
// neither turns the next object nor pans the view.
void EditorPage::handleKeyboard() {
    const ImGuiIO& io = ImGui::GetIO();
    if (previewMode || io.WantTextInput || resetDialogOpen || deleteDialogOpen) return;
    // Turning ignores key repeat, so each press is one step, while the arrow keys below repeat
    // when held. The angle is not wrapped: eight presses add a full turn of about 6.283.
    if (armedEntry >= 0 && ImGui::IsKeyPressed(GLFW_KEY_Q, false)) placeRotation += kQuarterTurn;
    if (armedEntry >= 0 && ImGui::IsKeyPressed(GLFW_KEY_E, false)) placeRotation -= kQuarterTurn;
    const float step = io.KeyShift ? 30.0f : 10.0f;
    if (ImGui::IsKeyPressed(GLFW_KEY_LEFT, true)) panBy(-step, 0);
    if (ImGui::IsKeyPressed(GLFW_KEY_RIGHT, true)) panBy(step, 0);
    if (ImGui::IsKeyPressed(GLFW_KEY_UP, true)) panBy(0, -step);
    if (ImGui::IsKeyPressed(GLFW_KEY_DOWN, true)) panBy(0, step);
}

void EditorPage::drawMap(ImDrawList* dl, const editor::EditorView& view, ImVec2 mapMin, ImVec2 mapMax) {
    const float z = uiZoom();
    const bool question = resetDialogOpen || deleteDialogOpen;
    bool mapHovered = false, leftClick = false;
    // With a question open there is no hit area, so mapHovered and leftClick stay false and the
    // map takes no clicks meant for the dialog.
    if (!question) leftClick = hitArea("##map", mapMin, ImVec2(mapMax.x - mapMin.x, mapMax.y - mapMin.y), &mapHovered);

    dl->PushClipRect(mapMin, mapMax, true);
    // Objects without a model to show are marked by their catalog icon and a line for their turn.
    for (const StageDraw& d : stageDraws_) {
        if (d.placed->state == PlacedModel::Ready) continue;
        const ImVec2 p = editor::screenFromGround(view, d.x, d.z);
        // Half the marker's side. collectStageObjects() uses the same formula for the area a
        // marker covers, so the two must change together.
        const float h = 18 * z * zoom;
        if (!d.placed->icon.empty())
            drawImageContain(dl, d.placed->icon, ImVec2(p.x - h, p.y - h), ImVec2(p.x + h, p.y + h), 0.5f);
        // Screen y grows downward: a rotation of 0 points right, and a quarter turn of about 1.571
        // points down.
        dl->AddLine(p, ImVec2(p.x + 16 * z * std::cos(d.rotation), p.y + 16 * z * std::sin(d.rotation)),
                    rgbToCol32(0xFFD700), 2 * z);
        if (int(d.object) == selectedObject)
            dl->AddRect(ImVec2(p.x - h, p.y - h), ImVec2(p.x + h, p.y + h), rgbToCol32(0x00FF00), 0, 0, 2 * z);
    }
    if (!previewMode && mapHovered && validArmedEntry()) {
        const Json& entry = catalog()[size_t(armedEntry)];
        const std::string path = modelPathFor(stringAt(entry, "file"));
        // Counterpart of the preview in drawScene(): until the armed entry's model is ready, its
        // icon and a green direction line follow the mouse.
        if (path.empty() || !gfx::Model::get(path)->ready()) {
            const ImVec2 p = ImGui::GetIO().MousePos;
            const float h = 18 * z;
            const std::string& icon = safeAsset(stringAt(entry, "icon"));
            if (!icon.empty())
                drawImageContain(dl, assetPath(icon), ImVec2(p.x - h, p.y - h), ImVec2(p.x + h, p.y + h), 0.5f);
            dl->AddLine(p,
                        ImVec2(p.x + 16 * z * std::cos(float(placeRotation)), p.y + 16 * z * std::sin(float(placeRotation))),
                        rgbToCol32(0x00FF00), 2 * z);
        }
    }
    dl->PopClipRect();

    if (previewMode || question) return;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Right click removes on release and not on press, since only then is it known whether the
    // press became a drag.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) && mapHovered && !panDragMoved) {
        const editor::GroundPoint g = editor::groundFromScreen(view, mouse);
        removeObject(pickObject(g.x, g.z));
    } else if (leftClick) {
        const editor::GroundPoint g = editor::groundFromScreen(view, mouse);
        // An armed entry takes precedence: a left click places it, and selects an object only when
        // nothing valid is armed.
        if (!validArmedEntry()) selectedObject = pickObject(g.x, g.z);
        else placeArmed(g.x, g.z);
    }
}

// Rebuilds stageDraws_ for this frame. Small arenas offer all their objects to the budget; large
// ones offer only those that the index finds in view. For each candidate the budget gets its share
// of the screen, its triangles and its distance from the centre, and at the end only the entries
// it chose are kept.
void EditorPage::collectStageObjects(const editor::EditorView& view) {
    ++stageFrame_;
    settleAskedModels();
    stageDraws_.clear();
    stageBudget_.frameAt(app.clock ? app.clock() : glfwGetTime());
    stageBudget_.clear();
    const glm::mat4 projView = stageProjView(view);
    const float z = uiZoom();
    const double viewArea = double(view.width) * double(view.height);
    // Each draw entry keeps the address of its PlacedModel, which drawScene() and drawMap() follow
    // later in the frame, so those models must not move or be erased until then.
    auto consider = [&](uint32_t i, const std::string& file, float x, float zz, float scale, float rotation) {
        PlacedModel& placed = placedModel(file);
        StageDraw d{i, x, zz, rotation, &placed, glm::mat4(1.0f)};
        double share = 0, triangles = 0;
        const float dx = x - panX, dz = zz - panZ;
        // Squared, so it orders objects without a root. For a ready model it is replaced by the
        // distance to its floor box, as a large model may reach the centre while its own place is
        // far off.
        float distance = dx * dx + dz * dz;
        bool inView = false;
        if (placed.state == PlacedModel::Ready) {
            d.matrix = objectMatrix(placed.lift, x, zz, scale, rotation, *placed.model);
            const glm::vec3 lo = placed.model->boundsMin(), hi = placed.model->boundsMax();
            const glm::mat4 toClip = projView * d.matrix;
            share = gfx::viewShare(toClip, lo, hi);
            triangles = double(placed.model->triangles());
            inView = !gfx::boxOutsideView(toClip, lo, hi);
            distance = gfx::floorDistance2(d.matrix, lo, hi, panX, panZ);
        } else if (viewArea > 0) {
            // The marker's square, cut to the stage.
            const ImVec2 p = editor::screenFromGround(view, x, zz);
            const float h = 18 * z * zoom;
            // The overlap of marker and stage along one axis. On a stage from 0 to 800 a marker at
            // 5 with a half side of 18 shows 23 pixels; one at -30 gives -12, which becomes 0 and
            // counts as out of view.
            const float w = std::max(0.0f, std::min(p.x + h, view.origin.x + view.width) - std::max(p.x - h, view.origin.x));
            const float t = std::max(0.0f, std::min(p.y + h, view.origin.y + view.height) - std::max(p.y - h, view.origin.y));
            share = std::isfinite(w * t) ? double(w) * double(t) / viewArea : 0.0;
            inView = share > 0;
        }
        // Both lists must grow together, because the budget's choice is later used as positions in
        // stageDraws_.
        stageBudget_.add(share, triangles, distance, inView);
        stageDraws_.push_back(d);
    };
    if (!largeStage()) {
        for (size_t i = 0; i < objects.size(); ++i) {
            const Json& o = objects[i];
            consider(uint32_t(i), stringAt(o, "file"), float(numberAt(o, "x")), float(numberAt(o, "z")), objectScale(o),
                     float(numberAt(o, "rotation")));
        }
    } else {
        // The index is rebuilt when the list's generation or its length has changed. What was
        // learned about the files goes with it, since placedFileSettled_ is indexed by file
        // numbers that a rebuild assigns afresh.
        if (placedIndexGeneration_ != objectsGeneration || placedIndex_.objects().size() != objects.size()) {
            placedIndex_.build(objects);
            placedIndexGeneration_ = objectsGeneration;
            placedFileSettled_.assign(placedIndex_.files().size(), 0);
            placedFileCursor_ = 0;
            placedModelReach_ = 1;
            catalogLift_ = 0;
            for (const auto& [key, lift] : catalogLifts_) catalogLift_ = std::max(catalogLift_, std::fabs(lift));
            if (!std::isfinite(catalogLift_)) catalogLift_ = 0;
        }
        // A model that has loaded may reach into the view from beyond it: learn of a few files a
        // frame, from what the stage already knows of them (asking for them is left to the view).
        const size_t files = placedFileSettled_.size();
        // Visits at most 256 files a frame, going on where the last frame stopped: 1000 files take
        // four frames. With no files the loop doesn't run, so the remainder is never taken by
        // zero.
        for (size_t n = 0; n < std::min<size_t>(files, 256); ++n) {
            const size_t f = placedFileCursor_++ % files;
            if (placedFileSettled_[f]) continue;
            const auto known = placedModels_.find(placedIndex_.files()[f]);
            // A file the stage hasn't met yet stays unsettled and is looked at again on a later
            // round.
            if (known == placedModels_.end()) continue;
            const PlacedModel& placed = known->second;
            if (placed.state == PlacedModel::Missing) {
                placedFileSettled_[f] = 1;
            } else if (placed.state == PlacedModel::Ready) {
                placedFileSettled_[f] = 1;
                const glm::vec3 lo = glm::abs(placed.model->boundsMin()), hi = glm::abs(placed.model->boundsMax());
                // The distance from the model's origin to a corner that encloses both bounds, so
                // it holds for any rotation. Bounds of (-3, 0, -1) and (2, 4, 1) give the corner
                // (3, 4, 1) and a reach of about 5.1.
                const float reach = glm::length(glm::max(lo, hi));
                if (std::isfinite(reach)) placedModelReach_ = std::max(placedModelReach_, reach);
            }
        }
        if (!stageLimitLogged_ && placedIndex_.distinct().size() > editor::kStageWholeObjects) {
            stageLimitLogged_ = true;
            logWarn("Editor: " + std::to_string(objects.size()) + " Objekte, je Bild werden die " +
                    std::to_string(editor::kStageWholeObjects) + " nächsten im Blick gezeigt");
        }
        // How far outside the view an object's place may lie while its model still shows. A
        // largest scale of 5, a reach of 3 and a lift of 0.5 give 15 + 0.5 + 2 = 17.5.
        const float margin = placedIndex_.largestScale() * placedModelReach_ + catalogLift_ + 2.0f;
        // A margin that isn't finite becomes 1e30, which in effect searches the whole floor; the
        // limit still bounds the number of objects.
        for (const uint32_t i : editor::objectsInView(placedIndex_, view, std::isfinite(margin) ? margin : 1e30f,
                                                      editor::kStageWholeObjects)) {
            const editor::PlacedIndex::Object& o = placedIndex_.objects()[i];
            consider(i, placedIndex_.files()[o.file], o.x, o.z, o.scale, o.rotation);
        }
    }
    // What the frame's budget holds, the objects in view nearest the view's centre first.
    const std::vector<uint32_t>& chosen = stageBudget_.choose();
    if (stageBudget_.leftOut() && !stageBudgetLogged_) {
        stageBudgetLogged_ = true;
        logWarn("Editor: " + std::to_string(stageDraws_.size()) + " Objekte im Blick, gezeigt werden die nächsten, soweit "
                "Fläche und Dreiecke eines Bildes reichen");
    }
    size_t kept = 0;
    // Packs the chosen entries to the front in place: for 1, 3 and 4 they move to 0, 1 and 2. This
    // relies on ascending positions without repeats, otherwise an entry could be overwritten
    // before it is read.
    for (const uint32_t n : chosen) stageDraws_[kept++] = stageDraws_[n];
    stageDraws_.resize(kept);
}

// Places the pad in the display's lower right corner. At a zoom of 1 its side is 2 * 6 + 3 * 40 =
// 132, and the buttons sit 46 apart.
void EditorPage::drawPanPad() {
    const float z = uiZoom();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float cell = 40 * z, gap = 6 * z, side = 2 * gap + 3 * cell;
    const ImVec2 at(display.x - 16 * z - side, display.y - 16 * z - side);
    // Its own window, so that it stays above the panel's scrolling grids.
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(ImVec2(side, side));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##editor-panpad", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    struct Pad {
        const char* id;
        const char* label;
        int column, row;
        float dx, dz;
    };
    // Column and row leave the middle and the corners of the 3 by 3 grid empty. Up is negative z,
    // and the step of 10 equals that of an arrow key without Shift.
    static constexpr Pad kPads[] = {{"##panu", "↑", 1, 0, 0, -10},
                                    {"##panl", "←", 0, 1, -10, 0},
                                    {"##panr", "→", 2, 1, 10, 0},
                                    {"##pand", "↓", 1, 2, 0, 10}};
    for (const Pad& p : kPads)
        if (editor::panPadButton(p.id, ImVec2(at.x + p.column * (cell + gap), at.y + p.row * (cell + gap)),
                                 ImVec2(cell, cell), p.label))
            panBy(p.dx, p.dz);
    // ImGui wants End() after Begin() whatever Begin() returned, and the two style values pushed
    // above are popped together.
    ImGui::End();
    ImGui::PopStyleVar(2);
}
