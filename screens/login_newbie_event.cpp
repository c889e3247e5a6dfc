// The login screen's newbie event notice: its request, the card over the landing page and the
// hide choice, which is kept per event (keyed by the event's end time).
#include "screens/login_screen.h"

#include "app/asset_path.h"
#include "app/assets.h"
#include "app/app_context.h"
#include "screens/newbie_event.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/texture_cache.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

void LoginScreen::pollNewbieEvent() {
    if (!eventRequested) {
        eventRequested = true;
        eventHiddenMarker = loadNewbieEventHide(clientSettingsPath(programDir));
        eventRequest = Http::getAsync(app->config.api_base + "client/launcher.php?action=newbie_event");
        return;
    }
    if (!eventRequest.valid() || eventRequest.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    // Any reply but a running event leaves the screen as it is: no tab, no notice, no message.
    const NewbieEventInfo info = parseNewbieEvent(eventRequest.get());
    if (!info.active) return;
    eventAvailable = true;
    eventSpPct = info.spPct;
    eventRemainingSec = info.remainingSec;
    eventFetchedAt = ImGui::GetTime();
    eventEndsAt = info.endsAt;
    eventImage = confineAssetPath(info.image, "Neulingsevent-Bild", webAssetPath);
    if (!eventEndsAt.empty() && eventEndsAt == eventHiddenMarker) {
        eventHideChecked = true; // hidden before: the tab still opens it
        return;
    }
    eventHideChecked = false;
    if (!supportOpen) eventNoticeVisible = true;
}

void LoginScreen::closeNewbieEvent() {
    // An event without an end time is stored as "1", which never matches and so never hides one.
    const std::string marker = !eventEndsAt.empty() ? eventEndsAt : "1";
    if (eventHideChecked) {
        eventHiddenMarker = marker;
        persistNewbieEventHide();
    } else if (eventHiddenMarker == marker) {
        // Hidden before and now unticked: forget the choice in both settings files.
        eventHiddenMarker.clear();
        const std::filesystem::path clientFile = clientSettingsPath(programDir);
        saveNewbieEventHide(clientFile, "");
        const std::string& user = app->config.settings_path;
        if (!user.empty() && user != clientFile.string()) eraseNewbieHide(user);
    }
    eventNoticeVisible = false;
}

void LoginScreen::drawNewbieEvent() {
    if (!eventNoticeVisible) return;
    const float s = uiScale();
    const UiFonts& fonts = uiFonts();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float W = display.x, H = display.y;

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0.62f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##newbieEvent", nullptr, flags)) {
        CachedTexture* picture = getTexture(assets::normalizePath(app->config, eventImage));
        const bool hasPicture = picture->drawId && picture->width > 0 && picture->height > 0;
        const float cw = std::min(W - 40 * s, 520 * s);
        const int pictureW = hasPicture && picture->width >= 2 ? picture->width : 1;
        const float ph = hasPicture ? float(picture->height) * cw / float(pictureW) : 0.0f;
        const float ch = std::min(H - 40 * s, 250 * s + ph);
        const ImVec2 c0((W - cw) / 2, (H - ch) / 2);

        // Submitted before the card, so a click beside the card lands here.
        ImGui::SetCursorScreenPos(ImVec2(0, 0));
        if (ImGui::InvisibleButton("##eventBg", ImVec2(std::max(W, 1.0f), std::max(H, 1.0f)))) closeNewbieEvent();

        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(c0, ImVec2(c0.x + cw, c0.y + ch), 0xff08101a, 4 * s);
        dl->AddRect(c0, ImVec2(c0.x + cw, c0.y + ch), 0xff62a9c9, 4 * s, 0, 1.0f);

        ImGui::SetCursorScreenPos(c0);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        if (ImGui::BeginChild("##eventIn", ImVec2(std::max(cw, 1.0f), std::max(ch, 1.0f)), false,
                              ImGuiWindowFlags_NoScrollbar)) {
            if (hasPicture) {
                ImGui::SetCursorScreenPos(c0);
                ImGui::Image(imTextureId(*picture), ImVec2(cw, ph));
            }
            ImGui::SetCursorScreenPos(ImVec2(c0.x + 18 * s, c0.y + 12 * s + ph));
            ImGui::BeginGroup();
            const float left = ImGui::GetCursorPosX(); // wrap positions are window-local

            pushFont(fonts.title);
            ImGui::PushStyleColor(ImGuiCol_Text, 0xffd4e6f0);
            ImGui::TextUnformatted(tr("login.eventTitle"));
            popFont();

            pushFont(fonts.small);
            char body[384];
            std::snprintf(body, sizeof body, tr("login.eventBody"), int(eventSpPct));
            ImGui::PushTextWrapPos(left + cw - 36 * s);
            ImGui::TextUnformatted(body);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();

            // Counts down on screen from the reply's figure; no further request.
            const int64_t elapsed = eventFetchedAt > 0 ? int64_t(ImGui::GetTime() - eventFetchedAt) : 0;
            ImGui::PushStyleColor(ImGuiCol_Text, 0xff78e8f0);
            ImGui::TextUnformatted(newbieRemainingText(eventRemainingSec, elapsed).c_str());
            ImGui::PopStyleColor();

            ImGui::PushStyleColor(ImGuiCol_Text, 0xffd4e6f0);
            ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(1, 1, 1, 0.88f));
            ImGui::PushStyleColor(ImGuiCol_CheckMark, 0xff2020b8);
            // Ticking stores the choice at once; unticking waits for the close.
            if (ImGui::Checkbox(tr("login.eventHide"), &eventHideChecked) && eventHideChecked) persistNewbieEventHide();
            ImGui::PopStyleColor(3);
            popFont();

            const float bw = (cw - 36 * s - 8 * s) / 2;
            if (loginButton(tr("login.eventOk"), bw)) closeNewbieEvent();
            ImGui::SameLine(0, 8 * s);
            if (loginButton(tr("login.eventReg"), bw)) {
                closeNewbieEvent();
                fetchRegisterToken();
            }
            ImGui::EndGroup();
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}
