#include "pages/page_common.h"

#include "pages/long_lists.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

namespace {

// Bytes of the UTF-8 character whose lead byte is at p (at least 1, never past end).
size_t utf8Length(const char* p, const char* end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    while (n > 1 && p + n > end) --n;
    return n;
}

} // namespace

float drawPagePanel(ImVec2 origin, float width, const std::string& title, const std::string& note) {
    const float z = uiZoom();
    const float height = 260 * z;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(origin.x + width, origin.y + height);
    fillGradientV(dl, ImVec2(origin.x, origin.y + 4 * z), max, 0xEB12203A, 0xEB080F1C);
    dl->AddRect(ImVec2(origin.x, origin.y + 4 * z), max, 0xFF223A5A, 0, 0, 2 * z);
    pushUiFont(22, true);
    drawTextCentered(dl, ImVec2(origin.x, origin.y + 40 * z), ImVec2(max.x, origin.y + 90 * z), 0xFF78D8F0, title);
    popFont();
    if (!note.empty()) {
        pushUiFont(12, false);
        drawTextCentered(dl, ImVec2(origin.x, origin.y + 96 * z), ImVec2(max.x, origin.y + 124 * z), 0xFFA0D5E8,
                         note);
        popFont();
    }
    return height;
}

const char* wrappedLineEnd(ImFont* font, float scale, const char* p, const char* end, float wrapWidth) {
    const char* eol = font->CalcWordWrapPositionA(scale, p, end, wrapWidth);
    // The search gives back one byte when nothing fits; take the whole character instead.
    const size_t first = utf8Length(p, end);
    if (eol < p + first) eol = p + first;
    // The search runs on past a line feed; the line ends there.
    if (const void* nl = std::memchr(p, '\n', static_cast<size_t>(eol - p))) eol = static_cast<const char*>(nl);
    return eol;
}

float drawWrappedText(ImDrawList* drawList, ImVec2 pos, float wrapWidth, float maxY, ImU32 colour,
                      const std::string& text) {
    if (text.empty() || wrapWidth < 4) return 0;
    ImFont* font = ImGui::GetFont();
    const float s = ImGui::GetFontSize();
    const float scale = s / font->FontSize;
    const char* p = text.data();
    const char* end = p + text.size();
    // A newline only breaks the line: none starts with one.
    while (p < end && *p == '\n') ++p;
    if (p >= end) return 0;
    float y = pos.y;
    while (y + s <= maxY + 0.5f) {
        const char* eol = wrappedLineEnd(font, scale, p, end, wrapWidth);
        drawList->AddText(font, s, ImVec2(pos.x, y), colour, p, eol);
        p = eol;
        while (p < end && (*p == ' ' || *p == '\n')) ++p;
        if (p >= end) return y + s - pos.y;
        y += s;
    }
    return y - pos.y;
}

namespace {

// The window padding the program's style has, under whatever the windows around pushed.
ImVec2 baseWindowPadding() {
    const ImGuiContext& g = *GImGui;
    for (const ImGuiStyleMod& mod : g.StyleVarStack)
        if (mod.VarIdx == ImGuiStyleVar_WindowPadding) return ImVec2(mod.BackupFloat[0], mod.BackupFloat[1]);
    return g.Style.WindowPadding;
}

} // namespace

bool beginPageCombo(const char* id, const char* preview) {
    // The hub's stage draws without margins; the list is a window of its own and keeps the usual
    // ones, so its first row never lies on the field it opened from.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, baseWindowPadding());
    const bool open = ImGui::BeginCombo(id, preview);
    ImGui::PopStyleVar();
    return open;
}

bool beginTextCombo(const char* id, const std::string& preview) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 frame = ImGui::GetCursorScreenPos();
    const float width = ImGui::CalcItemWidth(), height = ImGui::GetFrameHeight();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const bool open = beginPageCombo(id, "");
    // The preview goes into the window that holds the combo, clipped before its arrow button.
    dl->PushClipRect(frame, ImVec2(frame.x + width - height, frame.y + height), true);
    dl->AddText(ImVec2(frame.x + pad.x, frame.y + pad.y), ImGui::GetColorU32(ImGuiCol_Text), preview.data(),
                preview.data() + preview.size());
    dl->PopClipRect();
    return open;
}

bool textComboRow(int index, const std::string& text, bool selected) {
    ImGui::PushID(index);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false).x;
    const bool chosen = ImGui::Selectable("##row", selected, 0, ImVec2(width > 1 ? width : 1, 0));
    ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
    ImGui::PopID();
    return chosen;
}

void textComboRowsInView(int count, const std::vector<uint32_t>& widest, const std::function<std::string(int)>& label,
                         const std::function<void(int, const std::string&)>& row) {
    ImGuiWindow* list = ImGui::GetCurrentWindow();
    const ImGuiID widthId = ImGui::GetID("##rows-width");
    const size_t rows = size_t(std::max(count, 0));
    float width = 0;
    if (ImGui::IsWindowAppearing()) {
        for (const uint32_t i : widest)
            if (i < rows) width = std::max(width, textWidth(label(int(i))));
    } else {
        width = list->StateStorage.GetFloat(widthId, 0);
    }
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFontSize();
    const double step = itemStep(height);
    const RowSpan shown = rowsInView(start.y, step, height, rows);
    for (size_t i = shown.first; i < shown.last; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(start.x, rowTop(start.y, step, i)));
        const std::string text = label(int(i));
        width = std::max(width, textWidth(text));
        row(int(i), text);
    }
    list->StateStorage.SetFloat(widthId, width);
    if (rows == 0) return;
    // The list takes the room of all its rows and of the widest text it has measured.
    ImGui::SetCursorScreenPos(ImVec2(start.x, rowTop(start.y, step, rows - 1)));
    ImGui::Dummy(ImVec2(width, height));
}
