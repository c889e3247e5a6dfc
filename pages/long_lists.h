#pragma once
// The lists a server can make as long as a reply holds (every clan, the running auctions, a depot):
// a frame lays out only the rows the window shows (ui/row_view.h). What a page looks up in such a
// list is derived once, when the reply arrives, on the worker that parsed it.
#include "app/json_read.h"
#include "ui/row_view.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
