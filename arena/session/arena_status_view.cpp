// What the arena shows over its world until the HUD exists: where the session stands, the level,
// the players and enemies the server reports, and a small top-down map of them.
#include "arena/session/arena_screen.h"

#include "app/shell/app.h"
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
    if (!leavePending && !leaving) {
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
    if (leavePending || leaving) return;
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

void ArenaScreen::drawStatusPanel() {
    const SessionState& s = app->session;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();

    ImGui::BeginGroup();
    ImGui::Text("Arena %d", s.arenaId);
    if (!arenaDisplayName.empty()) {
        ImGui::SameLine();
        ImGui::TextUnformatted(("- " + arenaDisplayName).c_str());
    }
    if (!levelLabel.empty()) ImGui::TextUnformatted(levelLabel.c_str());
    ImGui::Separator();
    ImGui::Text("Verbindung: %s", connectionLabel(socket.state));
    ImGui::Text("Beigetreten: %s", joined ? "ja" : "nein");
    if (!statusText.empty()) ImGui::TextWrapped("%s", statusText.c_str());
    if (!world.denyReason.empty()) ImGui::TextColored(ImVec4(1, 0.45f, 0.4f, 1), "%s", world.denyReason.c_str());
    if (!world.endReason.empty()) ImGui::TextColored(ImVec4(1, 0.45f, 0.4f, 1), "%s", world.endReason.c_str());
    if (!levelError.empty()) ImGui::TextColored(ImVec4(1, 0.45f, 0.4f, 1), "%s", levelError.c_str());
    ImGui::Text("Level: %s", levelReady ? "geladen" : "lädt");
    ImGui::Text("Dekor %zu, Startlinien %zu", decor.size(), spawnLines.size());
    ImGui::Separator();
    ImGui::Text("Spieler: %zu", world.players.size());
    int listed = 0;
    for (const auto& [id, p] : world.players) {
        if (++listed > 12) break;
        ImGui::BulletText("%s (%.1f, %.1f)", p.name.empty() ? "?" : p.name.c_str(), p.x, p.z);
    }
    ImGui::Text("Gegner: %zu, Kisten: %zu", world.enemies.size(), world.crates.size());
    if (!pendingCalls.empty()) {
        ImGui::Separator();
        ImGui::TextDisabled("Noch ohne Spielcode: %zu Aufrufe", pendingCalls.size());
    }
    drawLeaveControls();
    drawArenaListControls();
    ImGui::EndGroup();

    // Top-down map: the walkable rectangle, the combat rectangle, enemies, crates, players, self.
    // A corner map, so the world behind it stays in view.
    const float size = std::min({avail.y * 0.4f, avail.x * 0.3f, 320.0f});
    if (size < 64.0f) return;
    const ImVec2 mapMin(origin.x + avail.x - size - 8.0f, origin.y + 8.0f);
    const ImVec2 mapMax(mapMin.x + size, mapMin.y + size);
    const float spanX = std::max(mapMaxX - mapMinX, 1.0f), spanZ = std::max(mapMaxZ - mapMinZ, 1.0f);
    auto toScreen = [&](float x, float z) {
        return ImVec2(mapMin.x + (x - mapMinX) / spanX * size, mapMax.y - (z - mapMinZ) / spanZ * size);
    };
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(mapMin, mapMax, IM_COL32(58, 46, 32, 255));
    dl->AddRect(toScreen(-safeZoneLeft, safeZoneTop), toScreen(safeZoneRight, -safeZoneBottom), IM_COL32(200, 170, 110, 255),
                0.0f, 0, 2.0f);
    for (const auto& [id, c] : world.crates) {
        const ImVec2 p = toScreen(c.x, c.z);
        dl->AddRectFilled(ImVec2(p.x - 4, p.y - 4), ImVec2(p.x + 4, p.y + 4), IM_COL32(160, 112, 64, 255));
    }
    for (const auto& [id, e] : world.enemies)
        if (!e.dead) dl->AddCircleFilled(toScreen(e.drawX, e.drawZ), 5.0f, IM_COL32(220, 60, 50, 255));
    for (const auto& [id, p] : world.players) {
        const ImVec2 at = toScreen(p.drawX, p.drawZ);
        dl->AddCircleFilled(at, 6.0f, IM_COL32(90, 160, 240, 255));
        if (!p.name.empty()) dl->AddText(ImVec2(at.x + 8, at.y - 7), IM_COL32(230, 230, 230, 255), p.name.c_str());
    }
    if (spawnPlaced) dl->AddCircleFilled(toScreen(playerX, playerZ), 7.0f, IM_COL32(250, 210, 80, 255));
    dl->AddRect(mapMin, mapMax, IM_COL32(20, 14, 8, 255), 0.0f, 0, 2.0f);
}
