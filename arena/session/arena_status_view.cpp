// What the arena shows until its world is drawn in 3D: where the session stands, the level, the
// players and enemies the server reports, and a top-down map of them.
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
    ImGui::TextDisabled("W/S oder Pfeile: gehen, A/D: drehen, Klick: hingehen");
    ImGui::TextDisabled("Esc: zurück zum Lager");
    ImGui::EndGroup();

    // Top-down map: the walkable rectangle, the combat rectangle, enemies, crates, players, self.
    const float size = std::min(avail.y - 16.0f, avail.x * 0.55f);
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
    // Decor that blocks: capsules as thick lines, walk-blocking pictures as boxes.
    for (size_t i = 0; i < decor.size() && i < obstacles.size(); ++i) {
        if (obstacleCells[i] != 1) continue;
        const ObstacleShape& o = obstacles[i];
        auto world = [&](float along) {
            const float mx = o.alongX ? o.centerX + along : o.centerX, mz = o.alongX ? o.centerZ : o.centerZ + along;
            return toScreen(o.transform[0] * mx + o.transform[8] * mz + o.transform[12],
                            o.transform[2] * mx + o.transform[10] * mz + o.transform[14]);
        };
        dl->AddLine(world(-o.halfLength), world(o.halfLength), IM_COL32(150, 145, 135, 255), 5.0f);
    }
    for (const ArenaDecor& d : decor) {
        if (!d.isImage || !d.blocksWalk || d.isHole) continue;
        const float half = std::max(d.scale, 0.5f) * 0.5f;
        dl->AddRect(toScreen(d.posX - half, d.posZ + half), toScreen(d.posX + half, d.posZ - half), IM_COL32(120, 80, 40, 255));
    }
    for (const ArenaDecor& d : decor)
        if (d.isHole) dl->AddCircle(toScreen(d.posX, d.posZ), 6.0f, holeOpen ? IM_COL32(20, 20, 20, 255) : IM_COL32(90, 70, 50, 255));
    for (const auto& [id, c] : world.coinDrops)
        dl->AddCircleFilled(toScreen(c.x, c.z), 4.0f, c.type == "silver" ? IM_COL32(200, 200, 210, 255) : IM_COL32(250, 200, 40, 255));
    for (const auto& [key, k] : world.skillSpawns)
        dl->AddTriangleFilled(toScreen(k.x, k.z + 1.2f), toScreen(k.x - 1, k.z - 0.8f), toScreen(k.x + 1, k.z - 0.8f),
                              IM_COL32(80, 220, 230, 255));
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
    if (spawnPlaced) {
        const ImVec2 at = toScreen(playerX, playerZ);
        dl->AddCircleFilled(at, 7.0f, IM_COL32(250, 210, 80, 255));
        // The heading: facing (sin yaw, cos yaw) on the floor.
        dl->AddLine(at, toScreen(playerX + std::sin(playerYaw) * 3, playerZ + std::cos(playerYaw) * 3), IM_COL32(250, 210, 80, 255), 2.0f);
    }
    dl->AddRect(mapMin, mapMax, IM_COL32(20, 14, 8, 255), 0.0f, 0, 2.0f);
}
