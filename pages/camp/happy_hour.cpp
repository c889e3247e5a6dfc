/*
 * Shows a modal notice while a happy hour is active and remembers that the player closed it. Each
 * draw first asks isHappyHourHidden, which checks the end time dismissed in this run and then the
 * file of permanently hidden ones. The end time identifies a happy hour, so a later one with
 * another end time is shown again. Closing stores that time for the run, and also in the file if
 * the box is ticked. Texts come from a table indexed by the current language.
 */
#include "pages/camp/happy_hour.h"

#include "app/app_context.h"
#include "pages/camp/camp_page.h"
#include "platform/files.h"
#include "ui/fonts.h"
#include "ui/image_draw.h"
#include "ui/localization.h"
#include "ui/modal.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

// The rows of kTexts are filled by position, so the order of these members must match them.
struct HappyHourTexts {
    const char* body;
    // A printf pattern that takes two ints, the hours first and then the minutes; a translation
    // must keep both and their order.
    const char* remaining;
    const char* dontShow;
    const char* ok;
};

// de, en, es, tr, fr, ru.
constexpr HappyHourTexts kTexts[kLanguageCount] = {
    {"Die Happy Hour ist gerade aktiv.", "Noch ca. %d Std. %02d Min.", "Nicht mehr anzeigen", "VERSTANDEN"},
    {"Happy Hour is currently active.", "About %dh %02dm left", "Don't show again", "GOT IT"},
    {"La Happy Hour está activa.", "Quedan aprox. %dh %02dm", "No volver a mostrar", "ENTENDIDO"},
    {"Happy Hour şu anda aktif.", "Yaklaşık %ds %02ddk kaldı", "Bir daha gösterme", "ANLADIM"},
    {"Happy Hour est actuellement active.", "Environ %dh %02dm restantes", "Ne plus afficher", "COMPRIS"},
    {"Happy Hour сейчас активна.", "Осталось ок. %dч %02dм", "Больше не показывать", "ПОНЯТНО"},
};

// The index is forced into the table: -1 gives the first row, German, and one past the end gives
// the last.
const HappyHourTexts& texts() { return kTexts[std::clamp(currentLanguageIndex(), 0, kLanguageCount - 1)]; }

} // namespace

std::string& dismissedHappyHourEndsAt() {
    static std::string value;
    return value;
}

std::string happyHourRemainingText(int seconds) {
    const int s = std::max(seconds, 0);
    char buf[96];
    // Leftover seconds are dropped: 7384 gives 2 hours and, from the remaining 184 seconds, 03
    // minutes.
    std::snprintf(buf, sizeof buf, texts().remaining, s / 3600, (s % 3600) / 60);
    return buf;
}

const char* happyHourBodyText() { return texts().body; }
const char* happyHourDontShowLabel() { return texts().dontShow; }
const char* happyHourOkLabel() { return texts().ok; }

// Runs on each draw of an active happy hour, so the file's answer is cached and the file is read
// again only when its stamp or the end time has changed.
bool CampPage::isHappyHourHidden(const std::string& endsAt) {
    // The remembered value starts out empty, so without the first test a happy hour lacking an end
    // time would count as dismissed from the start.
    if (!endsAt.empty() && endsAt == dismissedHappyHourEndsAt()) return true;
    const std::string path = happyHourFlagPath(*app);
    const platform::FileStamp stamp = path.empty() ? platform::FileStamp{} : platform::fileStamp(path);
    // The read flag covers the first call, when an empty end time and a default stamp could
    // already equal the cached ones although nothing has been looked up.
    if (!happyHourFileRead || happyHourFileEndsAt != endsAt || happyHourFileStamp != stamp) {
        happyHourFileHidden = happyHourFileHides(path, endsAt);
        happyHourFileEndsAt = endsAt;
        happyHourFileStamp = stamp;
        happyHourFileRead = true;
    }
    return happyHourFileHidden;
}

void CampPage::drawHappyHour() {
    if (!extra.happy_hour_active || isHappyHourHidden(extra.happy_hour_ends_at)) {
        // Drops a waiting request, so it cannot open the notice later for a different happy hour.
        happyHourOpenRequest = false;
        return;
    }
    if (happyHourOpenRequest) {
        ImGui::OpenPopup("##happy-hour");
        happyHourOpenRequest = false;
    }
    const float z = uiZoom();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Takes 94 percent of the display up to 520 units: at zoom 1 a display 500 wide gives 470. The
    // height follows the content.
    ImGui::SetNextWindowSize(ImVec2(std::min(0.94f * display.x, 520 * z), 0));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(0.08f, 0.05f, 0.03f, 0.98f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.79f, 0.66f, 0.38f, 0.45f));
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 0.62f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, z);
    // Without padding the picture reaches the window's edges; the text below gets its margins from
    // M and E instead.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 16 * z);
    const bool open = beginModalPopup("##happy-hour", nullptr,
                                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    if (open) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 p = ImGui::GetWindowPos();
        const float w = ImGui::GetWindowWidth();
        const float M = 20 * z, E = w - 2 * M;
        const float h = std::min(0.38f * display.y, 280 * z);
        drawImageCover(dl, assetPath("assets/images/happy_hour.png"), p, ImVec2(p.x + w, p.y + h), 0.5f, 0.5f);
        dl->AddLine(ImVec2(p.x, p.y + h), ImVec2(p.x + w, p.y + h), 0x4662a9c9, 1.0f);
        // The picture is painted through the draw list, so its space has to be reserved for the
        // text to start beneath it.
        ImGui::Dummy(ImVec2(w, h));

        auto centredLine = [&](const std::string& text, float size, bool bold, ImU32 colour, float after) {
            pushUiFont(size, bold);
            const float tw = textWidth(text);
            const float y = ImGui::GetCursorScreenPos().y;
            // A line wider than E starts at the left margin instead of sliding out over it.
            drawTextAt(dl, ImVec2(p.x + M + std::max(0.0f, (E - tw) * 0.5f), y), colour, text);
            ImGui::Dummy(ImVec2(w, ImGui::GetFontSize()));
            popFont();
            ImGui::Dummy(ImVec2(w, after));
        };
        centredLine("HAPPY HOUR", 18, true, ImGui::ColorConvertFloat4ToU32(ImVec4(0.94f, 0.85f, 0.47f, 1)), 6 * z);
        {
            pushUiFont(13, false);
            const std::string body = happyHourBodyText();
            const ImU32 colour = ImGui::ColorConvertFloat4ToU32(ImVec4(0.91f, 0.86f, 0.77f, 1));
            const float tw = textWidth(body);
            if (tw <= E) {
                drawTextAt(dl, ImVec2(p.x + M + (E - tw) * 0.5f, ImGui::GetCursorScreenPos().y), colour, body);
                ImGui::Dummy(ImVec2(w, ImGui::GetFontSize()));
            } else {
                // Text too wide for one line is left to ImGui, which wraps it between M and M + E
                // in window coordinates.
                ImGui::SetCursorPosX(M);
                ImGui::PushTextWrapPos(M + E);
                ImGui::PushStyleColor(ImGuiCol_Text, colour);
                ImGui::TextUnformatted(body.c_str());
                ImGui::PopStyleColor();
                ImGui::PopTextWrapPos();
            }
            popFont();
            ImGui::Dummy(ImVec2(w, 6 * z));
        }
        centredLine(happyHourRemainingText(extra.happy_hour_remaining_sec), 12, false,
                    ImGui::ColorConvertFloat4ToU32(ImVec4(0.91f, 0.82f, 0.53f, 0.9f)), 10 * z);

        pushUiFont(12, false);
        const char* label = happyHourDontShowLabel();
        // The 18 units stand for the tick box beside the label, so that both are centred together.
        ImGui::SetCursorPosX(std::max(M, M + (E - (textWidth(label) + 18 * z)) * 0.5f));
        ImGui::Checkbox(label, &happyHourDontShow);
        popFont();
        ImGui::Dummy(ImVec2(w, 8 * z));

        const ImVec2 size(168 * z, 32 * z);
        const ImVec2 bp(p.x + (w - size.x) * 0.5f, ImGui::GetCursorScreenPos().y);
        bool hovered = false;
        bool close = hitArea("##hh-ok", bp, size, &hovered, true);
        const ImVec2 bq(bp.x + size.x, bp.y + size.y);
        fillGradientV(dl, bp, bq, hovered ? 0xff98dcf0 : 0xff88d0e8, hovered ? 0xff3090b8 : 0xff14698b);
        uiAddRect(dl, bp, bq, 0xff62a9c9, 10 * z, 0, z);
        pushUiFont(12, true);
        drawTextCentered(dl, bp, bq, 0xff08101a, happyHourOkLabel());
        popFont();
        ImGui::SetCursorScreenPos(ImVec2(p.x, bq.y + 16 * z));
        ImGui::Dummy(ImVec2(w, 4 * z));

        // While an item is held, a plain hover test reports false, and a press on the tick box
        // would pass for a click outside; the first flag prevents that.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
            !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem | ImGuiHoveredFlags_ChildWindows))
            close = true;
        if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, true)) close = true;
        if (close) {
            // Stored for the run whether or not the box is ticked, so the notice stays closed even
            // if the file cannot be written. The button, a click outside and Escape all end here.
            dismissedHappyHourEndsAt() = extra.happy_hour_ends_at;
            if (happyHourDontShow) happyHourFileAdd(happyHourFlagPath(*app), extra.happy_hour_ends_at);
            happyHourDontShow = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // These pops match the pushes made before the begin call and therefore stand outside the
    // branch, as they are due when the popup is closed too.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
}
