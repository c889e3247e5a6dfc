// The editor's tool panel under the map (arena settings, floor textures, decoration catalog with
// the selected object's values) and its two questions (reset, delete).
#include "pages/editor/editor_page.h"
#include "pages/long_lists.h"

#include "arena/world/storm_weather.h"
#include "pages/editor/editor_catalog.h"
#include "pages/editor/editor_readers.h"
#include "pages/editor/editor_widgets.h"
#include "pages/page_common.h"
#include "pages/page_json.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

using editor_json::numberAt;
using editor_json::stringAt;

namespace {

// Pushes the font for this one string and pops it again, so a caller may use it inside its own
// push and pop without upsetting the font stack.
void textAt(ImDrawList* dl, ImVec2 pos, float size, bool bold, uint32_t rgb, const std::string& text) {
    pushUiFont(size, bold);
    drawTextAt(dl, pos, rgbToCol32(rgb), text);
    popFont();
}

// Draws a dark text field at an absolute position and edits the caller's string in place, so the
// bound member is the field's only storage. A null hint picks the plain input. The result is true
// in a frame where the text changed; the style and font are popped in the reverse order of their
// pushes.
bool darkInput(const char* id, const char* hint, std::string& text, ImVec2 pos, float width) {
    ImGui::SetCursorScreenPos(pos);
    ImGui::SetNextItemWidth(width);
    editor::pushDarkInputStyle();
    pushUiFont(10, false);
    const bool changed = hint ? ImGui::InputTextWithHint(id, hint, &text) : ImGui::InputText(id, &text);
    popFont();
    editor::popInputStyle();
    return changed;
}

} // namespace

// Splits a strip 280 zoomed pixels high into three columns by share of the width, each with a
// least size. At zoom 1, a width of 1000 gives 180, 270 and 550. A width of 400 gives 176, 240 and
// the minimum 80, together 496, so the last column then runs past the panel's right edge.
void EditorPage::drawPanel(ImDrawList* dl, ImVec2 origin, float width, float top) {
    const float z = uiZoom();
    const float bottom = top + 280 * z;
    fillGradientV(dl, ImVec2(origin.x, top), ImVec2(origin.x + width, bottom), rgbToCol32(0x1F1410),
                  rgbToCol32(0x120A08));
    dl->AddRectFilled(ImVec2(origin.x, top), ImVec2(origin.x + width, top + 3 * z), rgbToCol32(0x6B5C48));
    const float L = std::max(width * 0.18f, 176 * z);
    const float M = std::max(width * 0.27f, 240 * z);
    const float R = std::max(width - L - M, 80 * z);
    // Each divider is two zoomed pixels wide and centred on a column boundary. They are drawn
    // before the columns, so column content lands on top of them.
    for (float x : {origin.x + L, origin.x + L + M})
        dl->AddRectFilled(ImVec2(x - z, top + 3 * z), ImVec2(x + z, bottom), rgbToCol32(0x4A3F32));
    drawPanelLeft(dl, origin.x, L, top, bottom);
    drawPanelTextures(dl, origin.x + L, M, top, bottom);
    drawPanelDeco(dl, origin.x + L + M, R, top, bottom);
}

// Lays out the settings from both ends: name, password and hints run down from the top, while the
// reset button, the weather list and the wind row are placed up from the bottom. The two halves
// don't know of each other, so a further row in either has to fit the gap between them.
void EditorPage::drawPanelLeft(ImDrawList* dl, float left, float width, float top, float bottom) {
    const float z = uiZoom();
    const float x = left + 8 * z, w = width - 16 * z;
    float y = top + 8 * z;
    textAt(dl, ImVec2(x, y), 10, true, 0xF0D878, "EDITOR");
    y += 14 * z;
    dl->AddLine(ImVec2(x, y), ImVec2(x + w, y), rgbToCol32(0x6B5C48), 1.0f);
    y += 6 * z;

    editor::pushLightInputStyle();
    pushUiFont(10, false);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::SetNextItemWidth(w);
    ImGui::InputTextWithHint("##name", "Name der Arena...", &arenaName);
    popFont();
    editor::popInputStyle();
    y += 26 * z;
    textAt(dl, ImVec2(x, y), 10, false, 0xDCC89B, "Passwort");
    y += 14 * z;
    editor::pushLightInputStyle();
    pushUiFont(10, false);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::SetNextItemWidth(w);
    // In plain text: the owner hands this password to the players he lets in.
    ImGui::InputTextWithHint("##pw", "Leer = öffentliche Arena", &joinPassword);
    popFont();
    editor::popInputStyle();
    y += 28 * z;

    static constexpr struct {
        uint32_t rgb;
        const char* text;
    } kHints[] = {{0xAA8866, "Wähle zuerst den Hintergrund."},
                  {0xAA8866, "Platziere Deko-Elemente per Klick."},
                  {0xFFD700, "Drehen mit Q und E."},
                  {0xFF5555, "Rechtsklick auf ein Objekt zum Löschen."},
                  {0x44AAFF, "Deko kann überall platziert werden."}};
    // At zoom 1 the hints start 96 below the panel's top and, at 12 a line, end at 156. In the
    // tighter layout, with the wind row, the weather label starts at 178, so one more hint fits
    // but two do not.
    for (const auto& h : kHints) {
        editor::drawHintLine(dl, ImVec2(x, y), h.rgb, h.text);
        y += 12 * z;
    }

    // Start of the part measured from the bottom. At zoom 1 the button's top is 248 below the
    // panel's top.
    const float resetTop = bottom - 8 * z - 24 * z;
    if (editor::editorButton("##reset", ImVec2(x, resetTop), ImVec2(w, 24 * z), "RESET", true, 0xC8C0B8, 0x8A8278,
                             0x1A1815, 0x4A4540))
        resetDialogOpen = true;
    // Read once, ahead of the weather list, so the space reserved for the wind row and the row
    // itself agree within a frame. Choosing a storm in the list below moves the layout on the next
    // frame.
    const bool storm = isStormWeather(weatherEffect);
    // The list moves up by 26 when the wind row needs the space under it: at zoom 1 its top is at
    // 218 without a storm and at 192 with one.
    const float comboTop = resetTop - 8 * z - 22 * z - (storm ? 26 * z : 0);
    textAt(dl, ImVec2(x, comboTop - 14 * z), 10, false, 0xDCC89B, "Wettereffekt");
    const Json& weatherList = arrayAt(snapshot, "weather");
    ImGui::SetCursorScreenPos(ImVec2(x, comboTop));
    ImGui::SetNextItemWidth(w);
    editor::pushDarkInputStyle();
    pushUiFont(10, false);
    // The closed list needs only its preview text; the items are built just while it is open.
    // EndCombo belongs inside the branch, as ImGui allows it only after a begin that returned
    // true.
    if (beginTextCombo("##weather", editor::weatherPreview(weatherList, weatherEffect))) {
        const std::vector<editor::WeatherItem> items = editor::weatherItems(weatherList, weatherEffect);
        for (size_t i = 0; i < items.size(); ++i)
            if (textComboRow(int(i), items[i].label, items[i].selected)) weatherEffect = items[i].id;
        ImGui::EndCombo();
    }
    if (storm) {
        // The list's font is dropped for the label and pushed again for the wind list. That second
        // push is needed: the popFont after this block runs with or without the wind row and must
        // find one font to pop.
        popFont();
        textAt(dl, ImVec2(x, comboTop + 24 * z), 10, false, 0xDCC89B, "Windrichtung");
        pushUiFont(10, false);
        ImGui::SetCursorScreenPos(ImVec2(x + 78 * z, comboTop + 22 * z));
        ImGui::SetNextItemWidth(std::max(w - 78 * z, 40 * z));
        // Any value other than "left" is shown as "Rechts". The flag is taken before the rows, so
        // both rows mark the same choice even if one of them changes it.
        const bool left = windDirection == "left";
        if (beginPageCombo("##wind", left ? "Links" : "Rechts")) {
            if (ImGui::Selectable("Rechts", !left)) windDirection = "right";
            if (ImGui::Selectable("Links", left)) windDirection = "left";
            ImGui::EndCombo();
        }
    }
    popFont();
    editor::popInputStyle();
}

// A filterable grid, four cells wide, that writes the chosen path straight into floorTexture. The
// first cell clears it, meaning no texture. The filtered list is cached in textureGrid_, and a
// frame handles only the rows scrolled into view.
void EditorPage::drawPanelTextures(ImDrawList* dl, float left, float width, float top, float bottom) {
    const float z = uiZoom();
    const float x = left + 8 * z, w = width - 16 * z;
    float y = top + 8 * z;
    const Json& textures = arrayAt(snapshot, "textures");
    // Counts the whole list from the snapshot, including entries that the filter or a missing path
    // keeps out of the grid.
    textAt(dl, ImVec2(x, y), 10, true, 0xF0D878, "HINTERGRÜNDE (" + std::to_string(textures.size()) + ")");
    y += 16 * z;
    darkInput("##texf", "Textur suchen…", textureFilter, ImVec2(x, y), w);
    y += 26 * z;

    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.08f, 0.04f, 0.02f, 1));
    // Leaves 22 zoomed pixels at the bottom for the hint line drawn after the grid: at zoom 1 the
    // grid is 280 - 22 - 50 = 208 high. The lower bound of one row keeps the height positive,
    // since ImGui reads zero or negative child sizes as relative to the space left.
    ImGui::BeginChild("##texgrid", ImVec2(w, std::max(bottom - 6 * z - 16 * z - y, 48 * z)), false);
    ImDrawList* cdl = ImGui::GetWindowDrawList();
    // This position moves with the child's scrolling, so rectangles computed from it scroll along
    // and can be compared with the visible area.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float cellW = ImGui::GetContentRegionAvail().x / 4, cellH = 48 * z;
    int cell = 0;
    // Turns a cell number into its rectangle, row by row: cell 6 is column 2 of row 1. The 4 taken
    // off the right and bottom edges is the gap between cells.
    auto cellRect = [&](int n, ImVec2& min, ImVec2& max) {
        min = ImVec2(start.x + float(n % 4) * cellW, start.y + float(n / 4) * cellH);
        max = ImVec2(min.x + cellW - 4 * z, min.y + cellH - 4 * z);
    };
    ImVec2 min, max;
    cellRect(cell++, min, max);
    // Handled before the border is drawn, so a click shows its green frame at once. This cell is
    // drawn even when scrolled out of view, which is why the loop over textures starts at 1.
    if (hitArea("##texnone", min, ImVec2(max.x - min.x, max.y - min.y))) floorTexture.clear();
    cdl->AddRectFilled(min, max, rgbToCol32(0x111111));
    cdl->AddRect(min, max, rgbToCol32(floorTexture.empty() ? 0x00FF00 : 0x886644), 0, 0, 1.0f);
    pushUiFont(8, false);
    drawTextCentered(cdl, min, max, rgbToCol32(0xDCC89B), "Kein");
    popFont();
    // The made flag is needed besides the two comparisons: a new cache has version 0 and no filter
    // text, just like a page whose catalogue has not changed yet, and would pass for up to date.
    // The entries are positions in the snapshot's list, so any change to that list must also
    // change catalogVersion_, or they would point at other textures or past the end.
    if (!textureGrid_.made || textureGrid_.catalog != catalogVersion_ || textureGrid_.filter != textureFilter) {
        textureGrid_ = {catalogVersion_, textureFilter, true, {}};
        for (size_t i = 0; i < textures.size(); ++i) {
            const std::string path = editor::floorTexturePath(textures[i]);
            if (path.empty()) continue;
            const std::string key = editor::modelKey(path);
            // The search text may match either the shortened key or the full path, so a folder
            // name finds its textures too.
            if (!editor::matchesFilter(key, textureFilter) && !editor::matchesFilter(path, textureFilter)) continue;
            textureGrid_.entries.push_back(uint32_t(i));
        }
    }
    // Cell 0 is "Kein"; the textures follow. Only the rows of cells in view are laid out.
    const size_t cells = 1 + textureGrid_.entries.size();
    // The row count is rounded up: 10 matching textures make 11 cells with "Kein", and (11 + 3) /
    // 4 gives 3 rows.
    const RowSpan rowsShown = rowsInView(start.y, cellH, cellH - 4 * z, (cells + 3) / 4);
    // The lower bound of 1 skips "Kein" and keeps n - 1 from wrapping below zero. The upper bound
    // cuts off a last row that isn't full: with 11 cells and rows 1 to 3 in view, n runs from 4 to
    // 10.
    for (size_t n = std::max<size_t>(rowsShown.first * 4, 1); n < std::min(cells, rowsShown.last * 4); ++n) {
        const Json& entry = textures[textureGrid_.entries[n - 1]];
        const std::string path = editor::floorTexturePath(entry);
        const std::string key = editor::modelKey(path);
        cellRect(int(n), min, max);
        const std::string id = "##tx" + std::to_string(n - 1);
        if (hitArea(id.c_str(), min, ImVec2(max.x - min.x, max.y - min.y))) floorTexture = path;
        // A thumbnail that can't be confined under the public root comes back empty; the cell then
        // keeps its label and border and can still be chosen.
        const std::string& thumb = safeAsset(editor::floorTextureThumb(entry));
        if (!thumb.empty()) drawImageCover(cdl, assetPath(thumb), min, max, 0.5f, 0.5f);
        cdl->AddRectFilled(ImVec2(min.x, max.y - 12 * z), max, IM_COL32(0, 0, 0, 160));
        // The choice is recognised by path, not by position, so it survives a change of filter,
        // and two entries with the same path are both marked.
        if (path == floorTexture) cdl->AddRect(min, max, rgbToCol32(0x00FF00), 0, 0, 2 * z);
        else cdl->AddRect(min, max, rgbToCol32(0x5E3B15), 0, 0, 1 * z);
        pushUiFont(8, false);
        drawTextCentered(cdl, ImVec2(min.x, max.y - 12 * z), max, IM_COL32_WHITE, editor::gridLabel(key));
        popFont();
    }
    // From here the variable holds the total number of cells, capped so that adding 3 for the
    // rounding below can't overflow an int.
    cell = int(std::min<size_t>(cells, INT_MAX - 3));
    ImGui::SetCursorScreenPos(start);
    // Reserves the height of all rows, drawn or not, so the scroll range covers the whole list: 11
    // cells give 3 rows, 144 high at zoom 1. Without it the range would follow just the rows laid
    // out in this frame.
    ImGui::Dummy(ImVec2(1, float((cell + 3) / 4) * cellH));
    ImGui::EndChild();
    ImGui::PopStyleColor();
    editor::drawHintLine(dl, ImVec2(x, bottom - 6 * z - 16 * z + 2 * z), 0xAA8866,
                         "Klicke auf einen Hintergrund, um ihn zu übernehmen.");
}

// Expects the edit texts to be filled by loadEditFields. Typing changes only those texts; the
// object is left alone until "Übernehmen" calls applyEditFields. The caller moves on by this box's
// height of 78, so the two numbers must change together.
void EditorPage::drawSelectedObject(ImDrawList* dl, float x, float y, float w) {
    const float z = uiZoom();
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 78 * z), rgbToCol32(0x1A0D00, 140));
    dl->AddRect(ImVec2(x, y), ImVec2(x + w, y + 78 * z), rgbToCol32(0x6A5535), 0, 0, 1.0f);
    textAt(dl, ImVec2(x + 6 * z, y + 4 * z), 10, true, 0xF0D878, "Ausgewähltes Objekt");
    struct Field {
        const char* label;
        const char* id;
        std::string* text;
        float dx;
    } fields[] = {{"Scale", "##ss", &editScaleText, 6},
                  {"X", "##sx", &editXText, 76},
                  {"Z", "##sz", &editZText, 146},
                  {"Rot °", "##sr", &editRotationText, 216}};
    // The fields are 64 wide and start 70 apart, leaving gaps of 6; the last one ends 280 zoomed
    // pixels from the box's left edge.
    for (const Field& f : fields) {
        textAt(dl, ImVec2(x + f.dx * z, y + 24 * z), 9, false, 0xAA8866, f.label);
        darkInput(f.id, nullptr, *f.text, ImVec2(x + f.dx * z, y + 36 * z), 64 * z);
    }
    if (skinButton("##apply", ImVec2(x + w - 214 * z, y + 48 * z), ImVec2(100 * z, 22 * z), "Übernehmen", 9, true,
                   true, rgbToCol32(0x1A1208)))
        applyEditFields();
    if (darkButton("##clear", ImVec2(x + w - 108 * z, y + 48 * z), ImVec2(100 * z, 22 * z), "Aufheben", 9)) {
        // Drops the selection and whatever was typed but not applied. The -2 is the member's
        // starting value, equal neither to an object's index nor to the -1 of an empty selection.
        // The box has already been drawn, so it is still visible in this frame.
        selectedObject = -1;
        editFieldsFor = -2;
    }
}

// Stacks the scale field, the selected object's box when there is one, and the search field, then
// gives the rest of the height to the model grid. Clicking a cell arms that catalogue entry;
// nothing is placed from here.
void EditorPage::drawPanelDeco(ImDrawList* dl, float left, float width, float top, float bottom) {
    const float z = uiZoom();
    const float x = left + 8 * z, w = width - 16 * z;
    float y = top + 8 * z;
    const Json& deco = catalog();
    textAt(dl, ImVec2(x, y), 10, true, 0xF0D878, "DEKO-ELEMENTE (" + std::to_string(deco.size()) + ")");
    pushUiFont(10, true);
    // Administrators see "∞" in place of the limit. This is display only: the line doesn't stop
    // anything from being placed.
    drawTextRight(dl, ImVec2(x + w, y), rgbToCol32(0xFFD700),
                  "Objekte: " + std::to_string(objects.size()) + " / " +
                      (isAdmin ? std::string("∞") : std::to_string(objectLimit)));
    popFont();
    y += 18 * z;
    textAt(dl, ImVec2(x, y + 3 * z), 10, false, 0xDCC89B, "Skalierung (vor Platzieren):");
    darkInput("##placescale", nullptr, placeScaleText, ImVec2(x + 168 * z, y), 70 * z);
    y += 26 * z;

    // Has to run before the test and the box, since both read what it leaves in editFieldsFor and
    // the edit texts.
    loadEditFields();
    if (editFieldsFor >= 0) {
        drawSelectedObject(dl, x, y, w);
        y += 78 * z + 4 * z;
    }
    darkInput("##decof", "Modell suchen…", modelFilter, ImVec2(x, y), w);
    y += 24 * z;
    editor::drawHintLine(dl, ImVec2(x, y), 0xAA8866,
                         "Ordner: assets/modele/objekte — neue .glb/.fbx erscheinen automatisch.");
    y += 14 * z;

    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.07f, 0.03f, 0.01f, 1));
    // Takes what the rows above left over. At zoom 1 that is 184, or 102 when the selected
    // object's box takes its 82, and never less than 48.
    ImGui::BeginChild("##decogrid", ImVec2(w, std::max(bottom - 6 * z - y, 48 * z)), false);
    ImDrawList* cdl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float cell = 74 * z;
    // A width of 380 holds five cells of 74. At least one column is kept, because the row
    // arithmetic below divides by this number.
    const int columns = std::max(int(ImGui::GetContentRegionAvail().x / cell), 1);
    // Rebuilt under the same conditions as the texture grid. The entries don't depend on the
    // column count, so a new width needs no rebuild.
    if (!decoGrid_.made || decoGrid_.catalog != catalogVersion_ || decoGrid_.filter != modelFilter) {
        decoGrid_ = {catalogVersion_, modelFilter, true, {}};
        for (size_t i = 0; i < deco.size(); ++i) {
            const std::string name = stringAt(deco[i], "name");
            if (editor::matchesFilter(name, modelFilter) || editor::matchesFilter(stringAt(deco[i], "file"), modelFilter))
                decoGrid_.entries.push_back(uint32_t(i));
        }
    }
    // Only the rows of cells in view are laid out.
    const size_t shown = decoGrid_.entries.size(), perRow = size_t(columns);
    const RowSpan rowsShown = rowsInView(start.y, cell, cell - 4 * z, (shown + perRow - 1) / perRow);
    // Here k is the place in the filtered grid and i the position in the catalogue. The place
    // decides where a cell is drawn; the ID, arming and the armed test use the catalogue position,
    // so they stay with the same entry when the filter changes.
    for (size_t k = rowsShown.first * perRow; k < std::min(shown, rowsShown.last * perRow); ++k) {
        const size_t i = decoGrid_.entries[k];
        const Json& entry = deco[i];
        const std::string name = stringAt(entry, "name");
        const ImVec2 min(start.x + float(k % perRow) * cell, start.y + float(k / perRow) * cell);
        const ImVec2 max(min.x + cell - 4 * z, min.y + cell - 4 * z);
        const std::string id = "##dc" + std::to_string(i);
        bool hovered = false;
        if (hitArea(id.c_str(), min, ImVec2(max.x - min.x, max.y - min.y), &hovered)) armEntry(int(i));
        // Read after the click was handled, so a change made by armEntry already shows in this
        // cell's colours.
        const bool armed = armedEntry == int(i);
        cdl->AddRectFilled(min, max, rgbToCol32(armed ? 0x3A2000 : hovered ? 0x4A250A : 0x2A1505));
        const std::string& icon = safeAsset(stringAt(entry, "icon"));
        if (!icon.empty())
            drawImageContain(cdl, assetPath(icon), ImVec2(min.x + 16 * z, min.y + 4 * z),
                             ImVec2(max.x - 16 * z, max.y - 16 * z), 0.5f);
        if (armed) cdl->AddRect(min, max, rgbToCol32(0x00FF00), 0, 0, 2 * z);
        else cdl->AddRect(min, max, rgbToCol32(0x5E3B15), 0, 0, 1 * z);
        pushUiFont(8, false);
        drawTextCentered(cdl, ImVec2(min.x, max.y - 14 * z), max, rgbToCol32(0xC8B89A), editor::gridLabel(name));
        popFont();
    }
    const int rows = int(std::min<size_t>((shown + perRow - 1) / perRow, INT_MAX));
    ImGui::SetCursorScreenPos(start);
    // Reserves the full scroll height as in the texture grid, with one row kept when no model
    // matches the filter.
    ImGui::Dummy(ImVec2(1, float(std::max(rows, 1)) * cell));
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// Paints a veil and the box on the foreground list, over the whole interface, while a child window
// of the same size takes the input. It shows the reset question whenever the delete flag is off,
// so it should be called only while one of the two is open; if both are, the delete question is
// shown.
void EditorPage::drawQuestion() {
    const float z = uiZoom();
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize;
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    fg->AddRectFilled(ImVec2(0, 0), display, rgbToCol32(0x080402, 184));

    // Copied because the buttons below may clear the flag, while size, content and handling must
    // stay with one question for the whole frame.
    const bool del = deleteDialogOpen;
    // The box takes at most 92% of the display's width: at zoom 1 the delete question is 420 wide,
    // but 368 on a display of 400. The corner is rounded down to whole pixels.
    const ImVec2 size(std::min(display.x * 0.92f, (del ? 420 : 280) * z), (del ? 168 : 148) * z);
    const ImVec2 min(std::floor((display.x - size.x) / 2), std::floor((display.y - size.y) / 2));
    const ImVec2 max(min.x + size.x, min.y + size.y);
    // Only the box takes the pointer, above the panel's scrolling grids begun before it; the
    // toolbar and the panel around it keep working.
    ImGui::SetCursorScreenPos(min);
    // The child draws no background, as the box is painted on the foreground list; the buttons are
    // handed that list too, or the box would cover them.
    ImGui::BeginChild("##editor-question", size, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav);
    if (del) {
        fg->AddRectFilled(min, max, rgbToCol32(0x312114));
        fg->AddRect(min, max, rgbToCol32(0x5A3A22), 0, 0, 2.0f);
        const ImVec2 headerMax(max.x, min.y + 28 * z);
        fillGradientV(fg, min, headerMax, rgbToCol32(0x7A3A20), rgbToCol32(0x4A2010));
        drawImage(fg, assetPath("assets/ostrel-reference/panel-header.webp"), min, headerMax);
        fg->AddLine(ImVec2(min.x, headerMax.y), ImVec2(max.x, headerMax.y), rgbToCol32(0x8A5030), 1.0f);
        textAt(fg, ImVec2(min.x + 10 * z, min.y + 6 * z), 12, true, 0xF0E0C0, "BESTÄTIGEN");
        const char* lines[] = {"Deine veröffentlichte Arena wirklich löschen?",
                               "Gegner, Kisten und Entwurf werden entfernt.",
                               "Das kann nicht rückgängig gemacht werden."};
        for (int i = 0; i < 3; ++i)
            textAt(fg, ImVec2(min.x + 12 * z, min.y + 40 * z + float(i) * 18 * z), 12, false, 0xF0E4C8, lines[i]);
        const float by = max.y - 12 * z - 26 * z;
        const ImVec2 okAt(max.x - 12 * z - 88 * z, by);
        if (editor::confirmButton("##askyes", okAt, ImVec2(88 * z, 26 * z), "OK", fg)) {
            // Taken before the call so that a refusal can be explained: either another request was
            // running, or there is no published arena to delete. After a refusal the question
            // stays open and the message tells why.
            const bool wasBusy = busy();
            if (deleteArena()) {
                deleteDialogOpen = false;
            } else {
                messageOk = false;
                message = wasBusy ? "Bitte warten…" : "Keine veröffentlichte Arena.";
            }
        }
        if (editor::confirmButton("##askno", ImVec2(okAt.x - 8 * z - 110 * z, by), ImVec2(110 * z, 26 * z), "ABBRECHEN",
                                  fg))
            deleteDialogOpen = false;
    } else {
        fillGradientV(fg, min, max, rgbToCol32(0xF0E6D4), rgbToCol32(0xE2D6BF));
        fg->AddRect(min, max, rgbToCol32(0x6B5C48), 0, 0, 2.0f);
        pushUiFont(13, true);
        drawTextCentered(fg, min, ImVec2(max.x, min.y + 36 * z), rgbToCol32(0x8B1538), "ARENA ZURÜCKSETZEN?");
        popFont();
        pushUiFont(12, false);
        drawTextCentered(fg, ImVec2(min.x + 12 * z, min.y + 36 * z), ImVec2(max.x - 12 * z, min.y + 78 * z),
                         rgbToCol32(0x3D3225), "Alle platzierten Objekte werden entfernt.");
        popFont();
        const ImVec2 button(120 * z, 28 * z);
        const float bx = std::floor((min.x + max.x) / 2 - button.x - 5 * z), by = max.y - 16 * z - button.y;
        if (editor::confirmButton("##askyes", ImVec2(bx, by), button, "JA, LÖSCHEN", fg)) {
            // Empties just the page's own list; no request is sent, and the name, floor and
            // weather stay as they are. The selection must go with it, since its index would point
            // to an object that no longer exists. The changed count is noticed without raising
            // objectsGeneration.
            objects = Json::array();
            selectedObject = -1;
            messageOk = true;
            message = "Arena zurückgesetzt";
            resetDialogOpen = false;
        }
        if (editor::confirmButton("##askno", ImVec2(bx + button.x + 10 * z, by), button, "ABBRECHEN", fg))
            resetDialogOpen = false;
    }
    ImGui::EndChild();
    const ImVec2 mouse = io.MousePos;
    // The right and bottom edges count as outside. A click outside closes the question only if it
    // hits no widget, so using the toolbar or the panel leaves it open. Escape closes it wherever
    // the pointer is, and both ways act as a cancel.
    const bool outside = mouse.x < min.x || mouse.x >= max.x || mouse.y < min.y || mouse.y >= max.y;
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, true) ||
        (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && outside && !ImGui::IsAnyItemHovered()))
        resetDialogOpen = deleteDialogOpen = false;
}
