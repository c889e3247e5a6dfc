/*
 * Converts between screen pixels and ground units through one EditorView value, which
 * makeEditorView fills in and the two conversion functions only read. Those two are inverses of
 * each other, and zoom and tilt reach them already folded into the half extents. The rest are
 * clamping rules, and panAfterDrag builds a temporary view just to learn how much ground a pixel
 * covers.
 */
#include "pages/editor/editor_view.h"

#include "pages/editor/editor_readers.h"

#include <algorithm>
#include <cmath>

namespace editor {

namespace {
// Ground units shown from the top to the bottom of the view at zoom 1, before the 45° tilt.
constexpr float kViewSpan = 40.0f;
constexpr float kSqrt2 = 1.4142135f;
} // namespace

EditorView makeEditorView(ImVec2 origin, ImVec2 size, float centreX, float centreZ, float zoom) {
    EditorView v;
    v.origin = origin;
    // At least one pixel each way, because width and height are divisors here and in the
    // conversions.
    v.width = std::max(size.x, 1.0f);
    v.height = std::max(size.y, 1.0f);
    v.centreX = centreX;
    v.centreZ = centreZ;
    v.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    v.halfWidth = (v.width / v.height) * (kViewSpan / v.zoom) * 0.5f;
    // At zoom 1 this is 40 * 0.5 * 1.414 = 28.3 units; at zoom 2 it is half that.
    v.halfDepth = (kViewSpan / v.zoom) * 0.5f * kSqrt2;
    return v;
}

GroundPoint groundFromScreen(const EditorView& v, ImVec2 s) {
    return {((s.x - v.origin.x) / v.width * 2 - 1) * v.halfWidth + v.centreX,
            v.centreZ - (1 - (s.y - v.origin.y) / v.height * 2) * v.halfDepth};
}

ImVec2 screenFromGround(const EditorView& v, float x, float z) {
    return {((x - v.centreX) / v.halfWidth * 0.5f + 0.5f) * v.width + v.origin.x,
            (0.5f + (z - v.centreZ) / v.halfDepth * 0.5f) * v.height + v.origin.y};
}

float placedCoordinate(float ground) { return std::clamp(std::round(ground), -kFloorHalf, kFloorHalf); }

double storedScale(double typed) { return std::clamp(std::fabs(typed == 0 ? 5.0 : typed), 0.01, 50.0); }

double placementScale(const std::string& text) { return storedScale(readNumber(text).value_or(0.0)); }

float zoomStep(float zoom, float wheel) {
    if (wheel == 0) return zoom;
    // The second factor is 1 / 1.12, so a notch in and a notch out cancel unless a limit was hit.
    return std::clamp(zoom * (wheel > 0 ? 1.12f : 0.89285713f), kMinZoom, kMaxZoom);
}

float clampPan(float value) { return std::clamp(value, -kPanLimit, kPanLimit); }

GroundPoint panAfterDrag(GroundPoint start, ImVec2 delta, ImVec2 pageSize, float zoom) {
    const EditorView v = makeEditorView(ImVec2(0, 0), pageSize, 0, 0, zoom);
    return {clampPan(start.x - v.halfWidth * 2 * delta.x / v.width),
            clampPan(start.z + v.halfDepth * 2 * delta.y / v.height)};
}

} // namespace editor
