// The session's panel over the arena while the arena is not running normally (connecting, the level
// loading, a refusal, an end, a leave that needs a hand): where the session stands, a way out and
// the arena list. Once the HUD is up it has the same controls, so the panel steps aside.
#include "arena/session/arena_screen.h"

#include "app/app_context.h"
#include "ui/localization.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

const char* connectionLabel(int state) {
    static const char* const labels[] = {"getrennt", "verbinde", "verbunden", "geschlossen", "Fehler"};
    return state >= 0 && state <= 4 ? labels[state] : labels[0];
}

} // namespace

// The leave button with the leave's progress, until the HUD draws its leave summary.
void ArenaScreen::drawLeaveControls() {
    ImGui::Separator();
    const SessionCounters& totals = app->session.sessionCounters;
    ImGui::Text("Sitzung: %d Kills, %d Kisten, %.2f Silber, %.1f SP", totals.kills, totals.crates, totals.silver, totals.sp);
    if (!leaveSummaryOpen && !leaving) {
        if (ImGui::Button((std::string(tr("arena.leave")) + "##leavebtn").c_str())) requestLeave();
        ImGui::SameLine();
        ImGui::TextDisabled("(Esc)");
    } else if (!leaving) {
        char line[96];
        std::snprintf(line, sizeof line, tr("arena.leaving"), static_cast<int>(std::max(0.0, std::ceil(leaveAt - now()))));
        ImGui::TextUnformatted(line);
    }
    if (!noticeText.empty() && now() - noticeSetAt < 3) ImGui::TextColored(ImVec4(1, 0.8f, 0.3f, 1), "%s", noticeText.c_str());
    if (!leaveStatusText.empty()) ImGui::TextWrapped("%s", leaveStatusText.c_str());
    if (leaveGaveUp && ImGui::Button((std::string(tr("arena.home")) + "##leavegiveup").c_str())) returnToHub();
}

// The arena list with its password prompt, until the HUD draws its list window.
void ArenaScreen::drawArenaListControls() {
    if (leaveSummaryOpen || leaving) return;
    ImGui::Separator();
    if (ImGui::Button(arenaListOpen ? "Arenen ausblenden##arenas" : "Arenen##arenas")) {
        arenaListOpen = !arenaListOpen;
        if (arenaListOpen) loadArenaList();
    }
    if (!arenaListOpen) return;
    if (!arenaListMessage.empty()) ImGui::TextColored(ImVec4(1, 0.8f, 0.3f, 1), "%s", arenaListMessage.c_str());
    for (size_t i = 0; i < arenaList.size() && i < 20; ++i) {
        const ArenaListEntry& entry = arenaList[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::Text("%s%s  %d/%d", entry.name.c_str(), entry.passwordRequired ? " (Passwort)" : "", entry.players, entry.maxPlayers);
        if (entry.id != app->session.arenaId) {
            ImGui::SameLine();
            if (ImGui::SmallButton("Betreten")) joinListedArena(entry, "");
        }
        ImGui::PopID();
    }
    if (!passwordPromptOpen) return;
    ImGui::Text("Passwort für %s:", chosenArena.name.c_str());
    ImGui::InputText("##arenapassword", passwordInput.data(), passwordInput.size(), ImGuiInputTextFlags_Password);
    ImGui::SameLine();
    if (ImGui::Button("OK##arenapassword")) joinListedArena(chosenArena, std::string(passwordInput.data()));
    ImGui::SameLine();
    if (ImGui::Button("Abbrechen##arenapassword")) passwordPromptOpen = false;
    if (!passwordError.empty()) ImGui::TextColored(ImVec4(1, 0.45f, 0.4f, 1), "%s", passwordError.c_str());
}

bool ArenaScreen::sessionPanelNeeded() const {
    return !joined || !levelReady || !hudLoaded || socket.state != 2 || !world.denyReason.empty() || !world.endReason.empty() ||
           !levelError.empty() || leaving || leaveGaveUp || !leaveStatusText.empty();
}

void ArenaScreen::drawSessionPanel() {
    if (!sessionPanelNeeded()) return;
    // A small window of its own in the lower left corner, over the bottom bar: it takes its own
    // clicks, and clicks beside it still reach the floor.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(8, display.y - 80), ImGuiCond_Always, ImVec2(0, 1));
    ImGui::SetNextWindowBgAlpha(0.55f);
    ImGui::Begin("##arena-status", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    drawStatusPanel();
    ImGui::End();
}

void ArenaScreen::drawStatusPanel() {
    const SessionState& s = app->session;

    ImGui::BeginGroup();
    ImGui::Text("Arena %d", s.arenaId);
    if (!arenaDisplayName.empty()) {
        ImGui::SameLine();
        ImGui::TextUnformatted(("- " + arenaDisplayName).c_str());
    }
    if (!levelLabel.empty()) ImGui::TextUnformatted(levelLabel.c_str());
    ImGui::Separator();
    ImGui::Text("Verbindung: %s%s, Level %s", connectionLabel(socket.state), joined ? " (beigetreten)" : "",
                levelReady ? "geladen" : "lädt");
    if (!statusText.empty()) ImGui::TextWrapped("%s", statusText.c_str());
    if (!world.denyReason.empty()) ImGui::TextColored(ImVec4(1, 0.45f, 0.4f, 1), "%s", world.denyReason.c_str());
    if (!world.endReason.empty()) ImGui::TextColored(ImVec4(1, 0.45f, 0.4f, 1), "%s", world.endReason.c_str());
    if (!levelError.empty()) ImGui::TextColored(ImVec4(1, 0.45f, 0.4f, 1), "%s", levelError.c_str());
    ImGui::Text("Spieler: %zu, Gegner: %zu, Kisten: %zu", world.players.size(), world.enemies.size(), world.crates.size());
    ImGui::TextDisabled("W/S oder Pfeile: gehen, A/D: drehen, Klick: hingehen");
    drawLeaveControls();
    drawArenaListControls();
    ImGui::EndGroup();
}
