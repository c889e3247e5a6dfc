#include "pages/editor/editor_page.h"

#include "pages/page_common.h"
#include "ui/widgets.h"

#include <algorithm>
#include <utility>

EditorPage::EditorPage(App& a, std::function<void(const std::string&)> open) : app(a), openPage(std::move(open)) {}
EditorPage::~EditorPage() = default;
void EditorPage::activate() { navigation.clear(); }

float EditorPage::draw(ImVec2 origin, float width) {
    const float z = uiZoom();
    ImGui::GetWindowDrawList()->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + ImGui::GetIO().DisplaySize.y),
                                              0xFF0C0705);
    const float w = std::min(width - 40 * z, 700 * z);
    const ImVec2 at(origin.x + (width - w) / 2, origin.y + 60 * z);
    const float height = drawPagePanel(at, w, "EDITOR");
    const ImVec2 size(220 * z, 40 * z);
    if (skinButton("##editor-back", ImVec2(at.x + (w - size.x) / 2, at.y + 150 * z), size, "ZUR LAGERSTÄTTE", 14))
        navigation = "page=lager";
    return height;
}

std::string EditorPage::takeNavigation() { return std::exchange(navigation, {}); }
