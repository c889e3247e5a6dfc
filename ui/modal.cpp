#include "ui/modal.h"

#include <imgui_internal.h>

bool beginModalPopup(const char* id, bool* open, ImGuiWindowFlags flags) {
    if (!ImGui::BeginPopupModal(id, open, flags)) return false;
    // Counted as active since the last frame, a modal opened in this one is found as the window
    // that blocks the others, and windows that appear after it are placed behind it.
    ImGui::GetCurrentWindow()->WasActive = true;
    return true;
}
