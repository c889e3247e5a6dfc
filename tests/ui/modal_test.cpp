// A modal popup opened in a frame in which other windows then appear for the first time.
#include "tests/fakes/headless_ui.h"
#include "ui/modal.h"

#include <imgui_internal.h>

#include <string>

namespace {

class ModalTest : public testsupport::HeadlessUiTest {};

int displayIndex(const char* namePrefix) {
    const ImGuiContext& g = *GImGui;
    for (int i = 0; i < g.Windows.Size; ++i)
        if (std::string(g.Windows[i]->Name).rfind(namePrefix, 0) == 0) return i;
    return -1;
}

} // namespace

// As when the camp opens on its happy hour notice and the hub's windows first appear after it:
// the program goes on, the modal stays open, and the new windows lie behind it.
TEST_F(ModalTest, WindowsAppearingAfterAModalOpenedInTheSameFrameLieBehindIt) {
    bool shown = false;
    for (int n = 0; n < 3; ++n) {
        frame([&] {
            if (n == 0) ImGui::OpenPopup("##notice");
            if (beginModalPopup("##notice", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::TextUnformatted("Happy hour");
                shown = true;
                ImGui::EndPopup();
            }
            for (const char* name : {"##footer", "##page"}) {
                ImGui::Begin(name);
                ImGui::TextUnformatted(name);
                ImGui::End();
            }
        });
        ASSERT_TRUE(shown) << "frame " << n;
        EXPECT_TRUE(ImGui::IsPopupOpen("##notice", ImGuiPopupFlags_AnyPopupId)) << "frame " << n;
    }
    const int modal = displayIndex("##notice");
    ASSERT_GE(modal, 0);
    EXPECT_LT(displayIndex("##footer"), modal);
    EXPECT_LT(displayIndex("##page"), modal);
}
