#pragma once
// The lists a server can make as long as a reply holds (every clan, the running auctions, a depot):
// a frame lays out only the rows the window shows, found from the clip rectangle and the row step
// alone, so a list of millions costs a frame what a list of a hundred does. What a page looks up
// in such a list is derived once, when the reply arrives, on the worker that parsed it.
#include "app/json_read.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Rows [first, last) of a list of count rows, row i starting at top + i * step and height high,
// that meet the current window's clip rectangle. top is a double: a row far down a long list lies
// where a float no longer holds whole pixels.
struct RowSpan {
    size_t first = 0, last = 0;
};
RowSpan rowsInView(double top, double step, double height, size_t count);

// Screen y of row i; near the window it is a float again.
inline float rowTop(double top, double step, size_t i) { return float(top + step * double(i)); }

// The step of rows that the UI library lays out one below the other, each height high: its item
// spacing added and the sum cut to whole pixels, as its cursor moves.
double itemStep(float height);

// Rows the lists have laid out since the program started: what shows that a frame lays out only
// the rows in view.
size_t listRowsLaidOut();

// Which list of a reply something was derived from: where its elements live and how many there
// are. A list replaced in place (a new array) reads as another list.
struct ListIdentity {
    const void* elements = nullptr;
    size_t size = 0;
    bool operator==(const ListIdentity&) const = default;
};
ListIdentity listIdentity(const Json& list);

// Characters (not bytes) of a text as a row shows it.
size_t shownLength(const std::string& text);

// Of rows 0..count-1, the positions of the (at most kWidestRows) rows with the longest texts,
// length(i) giving row i's: a picker measures these when it opens instead of every row.
constexpr size_t kWidestRows = 64;
template <class Length>
std::vector<uint32_t> widestRows(size_t count, Length length) {
    std::vector<std::pair<uint32_t, uint32_t>> all;
    all.reserve(count);
    for (size_t i = 0; i < count; ++i) all.emplace_back(uint32_t(std::min<size_t>(length(i), UINT32_MAX)), uint32_t(i));
    const size_t keep = std::min(count, kWidestRows);
    // Longest first; among equals the earlier row.
    auto longer = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
    std::nth_element(all.begin(), all.begin() + ptrdiff_t(keep), all.end(), longer);
    std::vector<uint32_t> out;
    out.reserve(keep);
    for (size_t i = 0; i < keep; ++i) out.push_back(all[i].second);
    return out;
}
