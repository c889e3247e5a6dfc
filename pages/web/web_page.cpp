#include "pages/web/web_page.h"

#include "pages/page_common.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

WebPage::WebPage(App& a, std::function<bool(const std::string&)> open) : app(a), openNative(std::move(open)) {}
WebPage::~WebPage() = default;

void WebPage::navigate(const std::string& q) {
    query = q;
    dataChanged = false;
}

void WebPage::draw(float width) {
    const std::string page = currentPage();
    pushUiFont(20, true);
    ImGui::PushStyleColor(ImGuiCol_Text, 0xFF78D8F0);
    const float x = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x + std::max(0.0f, (width - textWidth(toUpperUtf8(page))) / 2));
    ImGui::TextUnformatted(page.empty() ? "" : toUpperUtf8(page).c_str());
    ImGui::PopStyleColor();
    popFont();
}

std::string WebPage::currentPage() const { return pageParam(query); }
