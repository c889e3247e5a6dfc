// Layout and drawing of a server document: the element walk, boxes, text runs, headings, images,
// links and tables. Drawn anew from the JSON every frame.
#include "app/asset_path.h"
#include "app/assets.h"
#include "app/app_context.h"
#include "pages/web/web_document.h"
#include "pages/web/web_page.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr ImU32 kGold = 0xff00d7ff;
constexpr ImU32 kDarkGold = 0xff27a2c9;
constexpr ImU32 kLine = 0xff1a5e7a;
constexpr ImU32 kGridCardBg = 0xeb080f1c;
constexpr ImU32 kClassCardBg = 0xc80a162b;
constexpr ImU32 kClassCardBorder = 0x5a27a2c9;
constexpr ImU32 kRowBg = 0x5a000000;
constexpr ImU32 kRowBgAlt = 0x6e0a162b;
constexpr ImU32 kLightBorder = 0x5a1a5e7a;
constexpr ImU32 kHeaderRowBg = 0xff12294a;
// The deepest element drawn: nesting counter values above this are dropped.
constexpr int kDeepestDrawn = kWebDocumentMaxLevel - 2;

float measureText(const std::string& text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// Text wrapped at the cursor's x + width; never a format string. A text longer than one item may
// hold is broken into lines here, as the UI breaks them, each line an item: only lines in view are
// drawn, and every line of it is there to scroll to.
void wrappedText(const std::string& text, float width) {
    if (text.size() <= kWebTextItemMaxBytes) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        return;
    }
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const char* s = text.data();
    const char* const end = s + text.size();
    while (s < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(s, '\n', size_t(end - s)));
        if (!lineEnd) lineEnd = end;
        const char* cut = s == lineEnd ? s : font->CalcWordWrapPositionA(scale, s, lineEnd, width);
        unsigned int c = 0;
        if (cut == s && s < lineEnd) cut = s + ImTextCharFromUtf8(&c, s, lineEnd); // a character a line at least
        ImGui::TextUnformatted(s, cut);
        // Blanks at a break go, and a line feed ends its line.
        for (s = cut; s < lineEnd && (*s == ' ' || *s == '\t');) ++s;
        if (s == lineEnd && lineEnd < end) ++s;
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

// A bordered panel as tall as its content, drawn behind it in the same frame (this UI version's
// child windows cannot fit their height to what they hold). body gets the inner width.
template <class Body>
void card(float width, ImU32 background, ImU32 border, Body&& body) {
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 1);
    ImGui::SetCursorScreenPos(ImVec2(start.x + pad.x, start.y + pad.y));
    ImGui::BeginGroup();
    body(std::max(width - 2 * pad.x, 1.0f));
    ImGui::EndGroup();
    const ImVec2 end(start.x + width, std::max(ImGui::GetItemRectMax().y, start.y + pad.y) + pad.y);
    splitter.SetCurrentChannel(dl, 0);
    // Out of view the panel only keeps its place: the draw list holds what can be seen.
    if (ImGui::IsRectVisible(start, end)) {
        dl->AddRectFilled(start, end, background);
        dl->AddRect(start, end, border);
    }
    splitter.Merge(dl);
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, end.y - start.y));
}

} // namespace

namespace {

// A run of elements or rows out of view keeps its place as one blank item of its height.
void keepPlace(float extent, float height) {
    if (height > 0) ImGui::Dummy(ImVec2(extent, height - ImGui::GetStyle().ItemSpacing.y));
}

// Places closer than this are the same place: a list laid out at another scroll position lands
// on the same pixels, give or take the rounding of the sums.
constexpr float kSamePlace = 0.5f;

bool samePlaces(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) { return std::fabs(x - y) <= kSamePlace; });
}


} // namespace

void WebPage::drawChildren(const Json& list, float width) {
    if (!list.is_array()) return;
    const size_t n = list.size();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 start = window->DC.CursorPos;
    // A document may hold a great many elements. Once a list was laid out whole at this width,
    // only the elements whose place is in view are laid out (and the one holding the field in
    // use); the runs before and after them keep their place as blank items. A form still sends
    // the fields out of view (collectFields).
    ListLayout* known = nullptr;
    if (n > 1) {
        auto it = listLayouts.find(&list);
        if (it != listLayouts.end() && it->second.settled && it->second.width == width && it->second.tops.size() == n + 1)
            known = &it->second;
    }
    HeldRow whole;
    HeldRow& held = known ? known->held : whole;
    const RowSpan inView = known ? rowsInView(start.y, known->tops) : RowSpan{0, n};
    std::vector<float> tops;
    if (!known && n > 1) tops.reserve(n + 1);
    float widest = 0;
    bool placeKept = true; // every element ended on a line of its own, or the places still hold
    const auto element = [&](size_t i) {
        const ImVec2 from = window->DC.CursorPos;
        const ImVec2 maxBefore = window->DC.CursorMaxPos;
        window->DC.CursorMaxPos = from;
        ImGui::PushID(int(i));
        drawElement(list[i], width);
        ImGui::PopID();
        const ImVec2 end = window->DC.CursorPos;
        const float extent = window->DC.CursorMaxPos.x - start.x;
        window->DC.CursorMaxPos = ImMax(maxBefore, window->DC.CursorMaxPos);
        if (n < 2) return;
        const float advance = end.y - from.y;
        if (known) {
            placeKept = placeKept && std::fabs(from.y - start.y - known->tops[i]) <= kSamePlace &&
                        std::fabs(end.y - start.y - known->tops[i + 1]) <= kSamePlace && extent <= known->extent + kSamePlace;
        } else {
            placeKept = placeKept && (advance == 0 || advance >= spacing) && end.x == start.x;
            tops.push_back(from.y - start.y);
            widest = std::max(widest, extent);
        }
    };
    held.each(inView, n, element, [&](size_t from, size_t to) {
        if (known) keepPlace(known->extent, known->tops[to] - known->tops[from]);
    });
    if (n < 2) return;
    if (known) {
        // An element that changed its size (a picture that arrived) moves what follows: the
        // next frame lays the list out whole again.
        if (!placeKept) known->tops.clear();
    } else if (placeKept) {
        tops.push_back(window->DC.CursorPos.y - start.y);
        ListLayout& made = listLayouts[&list];
        made.settled = made.width == width && made.extent == widest && samePlaces(made.tops, tops);
        made.width = width;
        made.extent = widest;
        made.tops = std::move(tops);
        made.held = whole;
    } else {
        listLayouts.erase(&list);
    }
}

void WebPage::drawElement(const Json& el, float width) {
    if (!el.is_object() || depth > kDeepestDrawn) return;
    ++depth;
    switch (webdoc::typeOf(el)) {
    case webdoc::Type::Text: drawText(el, width); break;
    case webdoc::Type::Heading: drawHeading(el, width); break;
    case webdoc::Type::Rule: drawRule(width); break;
    case webdoc::Type::Image: drawImg(el, width); break;
    case webdoc::Type::Link: drawLink(el, width); break;
    case webdoc::Type::Box: drawBox(el, width); break;
    case webdoc::Type::Table: drawTable(el, width); break;
    case webdoc::Type::Form: drawForm(el, width); break;
    case webdoc::Type::Input: drawInput(el, width); break;
    case webdoc::Type::Select: drawSelect(el, width); break;
    case webdoc::Type::Button: drawBtn(el); break;
    case webdoc::Type::None: break;
    }
    --depth;
}

void WebPage::drawHeading(const Json& el, float width) {
    const float s = uiScale();
    const double raw = webdoc::number(el, "l", 3);
    const int level = raw >= 1e6 ? 1000000 : raw <= -1e6 ? -1000000 : int(raw);
    ImGui::Dummy(ImVec2(0, (level <= 2 ? 6.0f : 3.0f) * s));
    pushFont(level <= 2 ? uiFonts().title : uiFonts().bold);
    ImGui::PushStyleColor(ImGuiCol_Text, level <= 3 ? kGold : kDarkGold);
    wrappedText(webdoc::text(el, "text"), width);
    ImGui::PopStyleColor();
    popFont();
    if (level <= 2) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        if (ImGui::IsRectVisible(ImVec2(p.x, p.y - s), ImVec2(p.x + width, p.y + s)))
            ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x + width, p.y), kLine, 1.5f * s);
        ImGui::Dummy(ImVec2(0, 4.0f * s));
    }
}

void WebPage::drawRule(float width) {
    const float s = uiScale();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (ImGui::IsRectVisible(p, ImVec2(p.x + width, p.y + 7.0f * s)))
        ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + 3 * s), ImVec2(p.x + width, p.y + 3 * s), kLine, s);
    ImGui::Dummy(ImVec2(width, 7.0f * s));
}

void WebPage::drawBox(const Json& el, float width) {
    const float s = uiScale();
    const Json& children = jsonArray(el, "c");
    const std::string classes = webdoc::text(el, "cls");

    if (children.empty()) {
        if (webdoc::has(el, "bg")) {
            const std::string picture = confineAssetPath(webdoc::text(el, "bg"), "Dokument-Hintergrund", webAssetPath);
            const CachedTexture* tex = picture.empty() ? nullptr : getTexture(assets::normalizePath(app->config, picture));
            if (tex && tex->drawId) ImGui::Image(imTextureId(*tex), ImVec2(48.0f * s, 48.0f * s));
        }
        return;
    }

    if (webdoc::flag(el, "row")) {
        const int blocks = webdoc::blockCount(children);
        if (webdoc::isGrid(children)) {
            const float gap = 8.0f * s;
            const int columns = webdoc::gridColumns(width, blocks, s);
            const float cell = (width - float(columns - 1) * gap) / float(columns);
            int k = 0;
            for (size_t j = 0; j < children.size(); ++j) {
                ImGui::PushID(int(j));
                if (k > 0) ImGui::SameLine(0, gap);
                card(cell, kGridCardBg, kLine, [&](float inner) { drawElement(children[j], inner); });
                ImGui::PopID();
                k = (k + 1) % columns;
            }
            return;
        }
        const float startX = ImGui::GetCursorScreenPos().x;
        float lastRight = startX;
        for (size_t j = 0; j < children.size(); ++j) {
            const float w = webdoc::flowWidth(children[j], width, s, measureText);
            if (j > 0) {
                if (startX + width >= lastRight + 6.0f * s + w) ImGui::SameLine(0, 6.0f * s);
            }
            ImGui::PushID(int(j));
            ImGui::BeginGroup();
            drawElement(children[j], std::min(width, w));
            ImGui::EndGroup();
            ImGui::PopID();
            lastRight = ImGui::GetItemRectMax().x;
        }
        return;
    }

    if (depth <= 10 && isCardClass(classes)) {
        card(width, kClassCardBg, kClassCardBorder, [&](float inner) { drawChildren(children, inner); });
        ImGui::Dummy(ImVec2(0, 2.0f * s));
        return;
    }

    drawChildren(children, width);
    if (webdoc::flag(el, "p")) ImGui::Dummy(ImVec2(0, 4.0f * s));
}

void WebPage::drawText(const Json& el, float width) {
    const Json& runs = jsonArray(el, "r");
    if (runs.empty()) return;
    const float startX = ImGui::GetCursorScreenPos().x;
    const float spaceWidth = measureText(" ");
    bool lineHasContent = false;
    float lastRight = startX;
    for (const Json& run : runs) {
        const std::string x = webdoc::text(run, "x");
        const ImU32 colour = webdoc::has(run, "c") ? parseCssColor(webdoc::text(run, "c"), kWebRunColour) : kWebRunColour;
        const bool bold = webdoc::flag(run, "b");
        if (bold) pushFont(uiFonts().bold);
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        bool pendingSpace = false;
        size_t i = 0;
        while (i < x.size()) {
            if (x[i] == '\n') {
                if (!lineHasContent) ImGui::Dummy(ImVec2(0, ImGui::GetFontSize() / 2.0f));
                lineHasContent = false;
                pendingSpace = false;
                ++i;
                continue;
            }
            if (x[i] == ' ') {
                pendingSpace = true;
                ++i;
                continue;
            }
            size_t end = x.find_first_of(" \n", i);
            if (end == std::string::npos) end = x.size();
            const std::string word = x.substr(i, end - i);
            i = end;
            const float wordWidth = measureText(word);
            const float gap = pendingSpace ? spaceWidth : 0.0f;
            if (lineHasContent && startX + width >= lastRight + gap + wordWidth) {
                ImGui::SameLine(0, gap);
            } else if (lineHasContent) {
                ImGui::SetCursorScreenPos(ImVec2(startX, ImGui::GetCursorScreenPos().y));
            }
            if (wordWidth > width) wrappedText(word, width);
            else ImGui::TextUnformatted(word.data(), word.data() + word.size());
            lastRight = ImGui::GetItemRectMax().x;
            lineHasContent = true;
            pendingSpace = false;
        }
        ImGui::PopStyleColor();
        if (bold) popFont();
    }
}

void WebPage::drawImg(const Json& el, float width) {
    const std::string picture = confineAssetPath(webdoc::text(el, "src"), "Dokumentbild", webAssetPath);
    if (picture.empty()) return;
    const CachedTexture* tex = getTexture(assets::normalizePath(app->config, picture));
    if (!tex->drawId) return;
    const webdoc::Size size = webdoc::imageSize(el, tex->width, tex->height, width, uiScale());
    if (!(size.w > 0) || !(size.h > 0)) return;
    ImGui::Image(imTextureId(*tex), ImVec2(size.w, size.h));
}

void WebPage::drawLink(const Json& el, float width) {
    const float s = uiScale();
    const Json& children = jsonArray(el, "c");
    const bool external = webdoc::has(el, "ext");
    const std::string target = webdoc::text(el, "q");

    if (webdoc::allText(children)) {
        const std::string label = webdoc::pillLabel(children);
        const bool selected = !target.empty() && target == query;
        // The label is also the identifier; the element's scope keeps equal labels apart.
        const bool clicked = pillButton(label.c_str(), selected);
        if (external) {
            if (ImGui::IsItemHovered()) {
                // Not through a format: that would cut the address at the UI's format buffer.
                const std::string tip = "Externer Link (Browser): " + webdoc::text(el, "ext");
                ImGui::BeginTooltip();
                ImGui::TextUnformatted(tip.data(), tip.data() + tip.size());
                ImGui::EndTooltip();
            }
        } else if (clicked && !target.empty()) {
            pendingNavigation = target;
        }
        return;
    }

    ImGui::BeginGroup();
    drawChildren(children, width);
    ImGui::EndGroup();
    if (external) return;
    if (ImGui::IsItemHovered()) {
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kGold, 2.0f * s, 0,
                                            1.5f * s);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !target.empty()) pendingNavigation = target;
    }
}

void WebPage::drawTable(const Json& el, float width) {
    const Json& rows = jsonArray(el, "rows");
    const int columns = webdoc::tableColumns(rows);
    ImGui::PushStyleColor(ImGuiCol_TableRowBg, kRowBg);
    ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, kRowBgAlt);
    ImGui::PushStyleColor(ImGuiCol_TableBorderStrong, kLine);
    ImGui::PushStyleColor(ImGuiCol_TableBorderLight, kLightBorder);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                                  ImGuiTableFlags_BordersOuter | ImGuiTableFlags_SizingStretchProp;
    if (!ImGui::BeginTable("##tbl", columns, flags, ImVec2(width, 0))) {
        ImGui::PopStyleColor(4);
        return;
    }
    // Rows out of view are not walked once the table was laid out whole in these column widths:
    // each run of them is one empty row of their height, as wide per column as their widest
    // cell (the columns share the width by what their cells hold), and the rows in view keep
    // their alternating backgrounds.
    // A cell may begin a table of its own, and a new table can move every table the UI library
    // holds: this table is looked up again after every cell, never kept across one.
    const auto current = [] { return ImGui::GetCurrentTable(); };
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    std::vector<float> widths(static_cast<size_t>(columns));
    float y0 = 0, clipTop = 0, clipBottom = 0;
    {
        ImGuiTable* table = current();
        if (!table->IsLayoutLocked) ImGui::TableUpdateLayout(table);
        for (int c = 0; c < columns; ++c) widths[size_t(c)] = table->Columns[c].WorkMaxX - table->Columns[c].WorkMinX;
        y0 = table->RowPosY2;
        clipTop = table->InnerClipRect.Min.y - y0;
        clipBottom = table->InnerClipRect.Max.y - y0;
    }
    const size_t n = rows.size();
    TableLayout* known = nullptr;
    if (auto it = tableLayouts.find(&rows); it != tableLayouts.end() && it->second.settled &&
                                            it->second.tops.size() == n + 1 && it->second.columnWidths == widths)
        known = &it->second;
    const auto keepRows = [&](size_t from, size_t to) {
        if (to <= from) return;
        ImGui::TableNextRow(0, known->tops[to] - known->tops[from]);
        for (int c = 0; c < columns; ++c) {
            if (!(known->extents[size_t(c)] > 0)) continue;
            ImGui::TableSetColumnIndex(c);
            ImGui::Dummy(ImVec2(known->extents[size_t(c)], 0));
        }
        current()->RowBgColorCounter += int(to - from) - 1;
    };
    RowSpan inView{0, n};
    if (known) {
        const std::vector<float>& tops = known->tops;
        inView.first = size_t(std::lower_bound(tops.begin() + 1, tops.end(), clipTop) - (tops.begin() + 1));
        inView.last = std::max(inView.first, size_t(std::upper_bound(tops.begin(), tops.end() - 1, clipBottom) - tops.begin()));
    }
    std::vector<float> tops, extents(size_t(columns), 0.0f);
    if (!known) tops.reserve(n + 1);
    bool placeKept = true;
    const auto drawRow = [&](size_t r) {
        const Json& row = rows[r];
        ImGui::TableNextRow();
        const float rowY = current()->RowPosY1 - y0;
        if (known) placeKept = placeKept && std::fabs(rowY - known->tops[r]) <= kSamePlace;
        else tops.push_back(rowY);
        if (!row.is_array()) return; // a row that is no list of cells stays empty
        bool allHeader = !row.empty();
        for (const Json& cell : row) allHeader = allHeader && webdoc::flag(cell, "h");
        if (allHeader) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, kHeaderRowBg);
        ImGui::PushID(int(r));
        for (size_t i = 0; i < row.size() && i < size_t(columns); ++i) {
            ImGui::TableSetColumnIndex(int(i));
            const float cellX = window->DC.CursorPos.x;
            ImGui::PushID(int(i));
            const bool header = webdoc::flag(row[i], "h");
            if (header) {
                pushFont(uiFonts().bold);
                ImGui::PushStyleColor(ImGuiCol_Text, kGold);
            }
            drawChildren(jsonArray(row[i], "c"), ImGui::GetContentRegionAvail().x);
            if (header) {
                ImGui::PopStyleColor();
                popFont();
            }
            ImGui::PopID();
            const float extent = window->DC.CursorMaxPos.x - cellX;
            if (known) placeKept = placeKept && extent <= known->extents[i] + kSamePlace;
            else extents[i] = std::max(extents[i], extent);
        }
        ImGui::PopID();
    };
    HeldRow whole;
    HeldRow& held = known ? known->held : whole;
    held.each(inView, n, drawRow, [&](size_t from, size_t to) {
        if (known) keepRows(from, to);
    });
    if (ImGuiTable* table = current(); table->IsInsideRow) ImGui::TableEndRow(table); // as the table's end would
    const float end = current()->RowPosY2 - y0;
    if (known) {
        placeKept = placeKept && std::fabs(end - known->tops[n]) <= kSamePlace;
        if (!placeKept) known->tops.clear();
    } else {
        tops.push_back(end);
        TableLayout& made = tableLayouts[&rows];
        made.settled = made.columnWidths == widths && samePlaces(made.extents, extents) && samePlaces(made.tops, tops);
        made.columnWidths = std::move(widths);
        made.extents = std::move(extents);
        made.tops = std::move(tops);
        made.held = whole;
    }
    ImGui::EndTable();
    ImGui::PopStyleColor(4);
}
