#include "ui/password_field.h"

#include "app/log.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <unordered_map>

void notePasswordField(const std::string& text) {
    // The text of each field being typed in, by its item (UI thread only).
    static std::unordered_map<ImGuiID, std::string> typing;
    const ImGuiID id = ImGui::GetItemID();
    if (ImGui::IsItemActive()) {
        typing[id] = text;
        return;
    }
    auto it = typing.find(id);
    if (it == typing.end()) return;
    hideTypedSecret(it->second);
    typing.erase(it);
}
