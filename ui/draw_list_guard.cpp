#include "ui/draw_list_guard.h"

#include "app/log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Vertices one run of a list may hold: Dear ImGui asserts at this many.
constexpr size_t kRunVertexLimit = size_t(1) << (8 * sizeof(ImDrawIdx));

// Windows already named in the log: a window over the limit is so every frame.
constexpr size_t kLoggedWindowsKept = 256;

size_t g_dropped = 0; // only the UI thread renders

void boundAndLog(ImDrawList* list, const char* name) {
    if (!list) return;
    const size_t dropped = boundDrawList(*list);
    if (dropped == 0) return;
    g_dropped += dropped;
    static std::set<std::string> logged;
    if (logged.size() >= kLoggedWindowsKept || !logged.insert(name).second) return;
    logWarn("Fenster " + printableForLog(name) + ": " + std::to_string(dropped) + " Eckpunkte in einem Zug, mehr als " +
            std::to_string(kRunVertexLimit - 1) + " darstellbar, nicht gezeichnet");
}

void boundAllDrawLists(ImGuiContext* context, ImGuiContextHook*) {
    ImGuiContext& g = *context;
    for (ImGuiWindow* window : g.Windows) boundAndLog(window->DrawList, window->Name);
    for (ImGuiViewportP* viewport : g.Viewports) {
        boundAndLog(viewport->DrawLists[0], "Hintergrund");
        boundAndLog(viewport->DrawLists[1], "Vordergrund");
    }
}

} // namespace

size_t droppedDrawListVertices() { return g_dropped; }

void guardDrawLists(ImGuiContext* context) {
    if (!context) return;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_RenderPre;
    hook.Callback = boundAllDrawLists;
    ImGui::AddContextHook(context, &hook);
}

size_t boundDrawList(ImDrawList& list) {
    if (sizeof(ImDrawIdx) > 2) return 0;
    const size_t vertexCount = size_t(list.VtxBuffer.Size);
    // A run is the vertices from one vertex offset to the next one used (channels merged from a
    // splitter may list them out of order), and the last run ends with the buffer.
    std::vector<unsigned int> starts;
    for (const ImDrawCmd& cmd : list.CmdBuffer) starts.push_back(cmd.VtxOffset);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    auto runEnd = [&](size_t i) { return i + 1 < starts.size() ? size_t(starts[i + 1]) : vertexCount; };
    bool over = list._VtxCurrentIdx >= kRunVertexLimit;
    for (size_t i = 0; i < starts.size(); ++i) over = over || runEnd(i) - std::min<size_t>(starts[i], runEnd(i)) >= kRunVertexLimit;
    if (!over) return 0;

    // The runs that fit keep their vertices, moved together; their commands keep their indices.
    ImVector<ImDrawVert> vertices;
    std::vector<long long> newStart(starts.size(), -1);
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t begin = std::min<size_t>(starts[i], vertexCount), end = std::max(begin, runEnd(i));
        if (end - begin >= kRunVertexLimit) continue;
        newStart[i] = vertices.Size;
        for (size_t v = begin; v < end; ++v) vertices.push_back(list.VtxBuffer[int(v)]);
    }
    ImVector<ImDrawIdx> indices;
    ImVector<ImDrawCmd> commands;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        const size_t run = size_t(std::lower_bound(starts.begin(), starts.end(), cmd.VtxOffset) - starts.begin());
        if (newStart[run] < 0 && !cmd.UserCallback) continue;
        ImDrawCmd kept = cmd;
        kept.VtxOffset = newStart[run] < 0 ? 0u : static_cast<unsigned int>(newStart[run]);
        kept.IdxOffset = static_cast<unsigned int>(indices.Size);
        const unsigned int first = std::min<unsigned int>(cmd.IdxOffset, unsigned(list.IdxBuffer.Size));
        const unsigned int last = std::min<unsigned int>(first + cmd.ElemCount, unsigned(list.IdxBuffer.Size));
        kept.ElemCount = last - first;
        for (unsigned int k = first; k < last; ++k) indices.push_back(list.IdxBuffer[int(k)]);
        commands.push_back(kept);
    }
    const size_t dropped = vertexCount - size_t(vertices.Size);
    list.VtxBuffer.swap(vertices);
    list.IdxBuffer.swap(indices);
    list.CmdBuffer.swap(commands);
    list._VtxWritePtr = list.VtxBuffer.Data + list.VtxBuffer.Size;
    list._IdxWritePtr = list.IdxBuffer.Data + list.IdxBuffer.Size;
    // The vertices of the last run kept are what its indices count from.
    long long lastStart = -1;
    for (long long s : newStart) lastStart = std::max(lastStart, s);
    list._VtxCurrentIdx = lastStart < 0 ? 0u : static_cast<unsigned int>(list.VtxBuffer.Size - lastStart);
    return dropped;
}
