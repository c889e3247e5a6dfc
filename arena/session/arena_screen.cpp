#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/shell/app.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <string>

ArenaScreen::ArenaScreen(App& a) : app(a) {
    SessionState& s = a.session;
    if (s.preloadedLevelLeague == s.arenaId && !s.preloadedLevel.empty()) levelText = std::move(s.preloadedLevel);
    s.preloadedLevel.clear();
    s.preloadedLevelLeague = 0;
    // The token itself never reaches the log.
    logInfo("[arena] Arena " + std::to_string(s.arenaId) + ": Level " +
            (levelText.empty() ? "nicht vorgeladen" : std::to_string(levelText.size()) + " Bytes") + ", Loader-Antwort " +
            std::to_string(s.loaderReplyText.size()) + " Bytes, Join-Token " + (s.wsJoinToken.empty() ? "fehlt" : "vorhanden"));
    if (!a.handOverSocket(socket)) socket.connect(a.config.arena_ws_url);
}

ArenaScreen::~ArenaScreen() { socket.stop(); }

void ArenaScreen::draw(float) {
    for (const Json& message : socket.drain(32)) {
        ++received;
        logInfo("[arena] Nachricht: " + jsonString(message, "t", "?"));
    }
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) app.setScreen(1);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::Begin("##arena-scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    static const char* const states[] = {"getrennt", "verbinde", "verbunden", "geschlossen", "Fehler"};
    const int st = socket.state;
    ImGui::Text("Arena %d", app.session.arenaId);
    ImGui::Text("Verbindung: %s, Nachrichten: %d", states[st >= 0 && st <= 4 ? st : 0], received);
    ImGui::TextUnformatted("Esc: zurück zum Lager");
    ImGui::End();
}

void ArenaScreen::tickWhileMinimized() {}
bool ArenaScreen::settingsActive() const { return false; }
