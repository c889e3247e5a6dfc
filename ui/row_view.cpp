#include "ui/row_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {

size_t g_rowsLaidOut = 0;

// A row position as an index in 0..count; NaN and anything below 0 give 0.
size_t clampedIndex(double v, size_t count) {
    if (!(v > 0)) return 0;
    if (v >= double(count)) return count;
    return size_t(v);
}

} // namespace

RowSpan rowsInView(double top, double step, double height, size_t count) {
    RowSpan span;
    if (count == 0 || !(step > 0)) return span;
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    // Row i meets the clip rectangle when top + i * step < its bottom and top + i * step + height
    // > its top: the same test as the UI library's visibility check, solved for i.
    span.first = clampedIndex(std::floor((double(clip.Min.y) - height - top) / step) + 1, count);
    span.last = clampedIndex(std::ceil((double(clip.Max.y) - top) / step), count);
    if (span.last < span.first) span.last = span.first;
    g_rowsLaidOut += span.last - span.first;
    return span;
}

RowSpan rowsInView(double top, const std::vector<float>& tops) {
    RowSpan span;
    if (tops.size() < 2) return span;
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    const float above = float(double(clip.Min.y) - top), below = float(double(clip.Max.y) - top);
    // The first row that ends below the clip's top, up to the first that begins at its bottom.
    span.first = size_t(std::upper_bound(tops.begin() + 1, tops.end(), above) - (tops.begin() + 1));
    span.last = std::max(span.first, size_t(std::lower_bound(tops.begin(), tops.end() - 1, below) - tops.begin()));
    g_rowsLaidOut += span.last - span.first;
    return span;
}

double itemStep(float height) { return std::floor(double(height) + double(ImGui::GetStyle().ItemSpacing.y)); }

size_t listRowsLaidOut() { return g_rowsLaidOut; }

bool activeWidgetDrawn() {
    const ImGuiContext& g = *GImGui;
    return g.ActiveId != 0 && g.ActiveIdIsAlive == g.ActiveId;
}

std::vector<RowSpan> HeldRow::spans(RowSpan inView, size_t count) const {
    if (held_ >= count || (held_ >= inView.first && held_ < inView.last) || GImGui->ActiveId == 0) return {inView};
    const RowSpan held{held_, held_ + 1};
    if (held_ < inView.first) return {held, inView};
    return {inView, held};
}

void HeldRow::counted(size_t rows) { g_rowsLaidOut += rows; }
