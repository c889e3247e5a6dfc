#pragma once
// Modal popups, as the screens open them.
#include <imgui.h>

// ImGui::BeginPopupModal, safe for windows that appear after the modal within the same frame: the
// Dear ImGui library the client links asserts (and so ends the program) when a window appears in
// the frame a modal first opens, after it, because it looks only at modals active in the frame
// before. End a true result with ImGui::EndPopup as usual.
bool beginModalPopup(const char* id, bool* open = nullptr, ImGuiWindowFlags flags = 0);
