#include "pages/page_common.h"

#include "ui/fonts.h"
#include "ui/widgets.h"

Json unwrapReply(Json reply) {
    if (reply.is_object()) {
        auto it = reply.find("json");
        if (it != reply.end() && it->is_object()) return Json(*it);
    }
    return reply;
}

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

std::string pageParam(const std::string& query) {
    if (query.size() <= 4) return {};
    const size_t at = query.find("page=");
    if (at == std::string::npos) return {};
    if (at > 0 && query[at - 1] != '&') return {};
    const size_t from = at + 5;
    const size_t end = query.find('&', from);
    return query.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
