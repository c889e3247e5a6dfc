#include "pages/long_lists.h"

#include <imgui.h>
#include <imgui_internal.h>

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

double itemStep(float height) { return std::floor(double(height) + double(ImGui::GetStyle().ItemSpacing.y)); }

size_t listRowsLaidOut() { return g_rowsLaidOut; }

ListIdentity listIdentity(const Json& list) {
    const Json::array_t* elements = list.get_ptr<const Json::array_t*>();
    return elements ? ListIdentity{elements, elements->size()} : ListIdentity{};
}

size_t shownLength(const std::string& text) {
    size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}
