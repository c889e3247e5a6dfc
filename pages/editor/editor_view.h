#pragma once
// The editor stage's mapping between the screen and the ground, and the rules of placing,
// zooming and panning that follow from it. The camera looks down at 45 degrees through an
// orthographic projection, so a screen pixel covers √2 times more ground in depth than across.
#include <imgui.h>

#include <optional>
#include <string>

namespace editor {

// Ground extent of the floor: -75..75 in x and z.
inline constexpr float kFloorHalf = 75.0f;
// The view centre stays within this distance of the arena's middle.
inline constexpr float kPanLimit = 40.0f;
inline constexpr float kMinZoom = 0.25f, kMaxZoom = 4.0f;

struct GroundPoint {
    float x = 0, z = 0;
};

struct EditorView {
    ImVec2 origin{0, 0};
    float width = 1, height = 1;
    float centreX = 0, centreZ = 0;
    float zoom = 1;
    float halfWidth = 0; // ground units from the centre to the left or right edge
    float halfDepth = 0; // ground units from the centre to the top or bottom edge
};

EditorView makeEditorView(ImVec2 origin, ImVec2 size, float centreX, float centreZ, float zoom);
// The top edge is the far side (smaller z).
GroundPoint groundFromScreen(const EditorView& view, ImVec2 screen);
ImVec2 screenFromGround(const EditorView& view, float x, float z);

// A click's ground coordinate as stored: the nearest whole unit (halves away from zero) on the floor.
float placedCoordinate(float ground);
// An object's scale as stored: |value| within 0.01..50; 5 for 0. Kept a double, so that a typed
// 2.3 is saved as 2.3.
double storedScale(double typed);
// The placing scale typed in the panel: storedScale of it; 5 when unreadable.
double placementScale(const std::string& text);
// One wheel notch: away from the user zooms in.
float zoomStep(float zoom, float wheel);
float clampPan(float value);
// The view centre during a right-button drag that moved (dx, dy) pixels from where it began.
GroundPoint panAfterDrag(GroundPoint startPan, ImVec2 delta, ImVec2 pageSize, float zoom);

} // namespace editor
