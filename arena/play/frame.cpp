// One arena frame in a fixed order: periodic posts and timers, the network and event traffic,
// the local gladiator and the camera, the 3D world and its labels inside one back-most,
// input-transparent window, then the 2D overlay. Nothing here waits for the network.
#include "app/assets.h"
#include "app/app_context.h"
#include "arena/session/arena_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

constexpr double kPositionReportEvery = 15.0;
constexpr double kArenaListRefreshEvery = 15.0;

// The scene window never takes the mouse or the keyboard, so floor clicks that no other window
// takes reach the local player update.
constexpr ImGuiWindowFlags kSceneWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;

} // namespace

bool ArenaScreen::settingsActive() const { return settingsOpen || keyCapture != 0; }

bool ArenaScreen::anyWindowOpen() const {
    return settingsOpen || leaveSummaryOpen || arenaListOpen || vendorOpen || alloyPanelOpen || userListOpen ||
           clanRosterOpen || teamRosterOpen || blockListOpen || passwordPromptOpen || chatInputActive;
}

void ArenaScreen::reportPosition() {
    const double t = now();
    if (!spawnPlaced || t - positionReportAt < kPositionReportEvery) return;
    positionReportAt = t;
    // Whatever the reply holds, it is ignored: the next report follows in 15 s.
    postRequest("gameloop.php",
                Json{{"action", "update_arena_position"},
                     {"pos_x", playerX},
                     {"pos_z", playerZ},
                     {"rotation_y", playerYaw},
                     {"arena_id", app->session.arenaId},
                     {"in_safezone", inSafeZone(playerX, playerZ)}},
                [](const Json&, const HttpResponse&) {});
}

void ArenaScreen::playWeatherMusic() {
    if (!levelReady) return;
    sound.setMuted(!app->session.soundOn);
    const bool thunder = weatherEffect == "thunder";
    const std::string track = thunder ? "assets/sound/donner.mp3" : "assets/sound/sound.mp3";
    if (musicTrack != track) {
        std::string file;
        switch (requestAsset(assets::normalizePath(app->config, track), file)) {
        case 0:
            sound.playMusic(file, app->config.music_volume);
            musicTrack = track;
            break;
        case 2: // missing: remembered, so it is not asked for again
            musicTrack = track;
            break;
        default: // still downloading: asked again next frame
            break;
        }
    }
    if (thunder) {
        // Fetched ahead of the first lightning strike of the world render.
        std::string file;
        requestAsset(assets::normalizePath(app->config, "assets/sound/blitz.mp3"), file);
    }
}

void ArenaScreen::draw(float dt) {
    auto step = [this](const char* name) {
        if (onFrameStep) onFrameStep(name);
    };
    const double t = now();
    step("weaponWear");
    if (weaponDecayDueAt > 0 && !weaponDecayInFlight && t >= weaponDecayDueAt) postWeaponDecay(0);
    step("positionReport");
    reportPosition();
    step("arenaListRefresh");
    if (arenaListOpen && !arenaListBusy && overlayTimes > 0 && t >= overlayTimes) {
        overlayTimes = t + kArenaListRefreshEvery;
        loadArenaList();
    }
    step("level");
    loadLevel();
    fetchClanRelations();
    step("music");
    playWeatherMusic();
    step("weaponSwitch");
    pollWeaponSwitch();
    step("roster");
    pollRoster();
    step("requests");
    pumpRequests();
    step("walkBlockOverlay");
    loadWalkBlockOverlay(walkBlock);
    prepareWalkMasks();
    step("socket");
    handleSocket();
    step("events");
    processEventQueue();
    step("skillTimers");
    updateSkillTimers(dt);
    step("safeZone");
    updateSafeZone();
    step("deathState");
    updateDeathState();

    step("sceneWindow");
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(kSceneWindow, nullptr, kSceneWindowFlags);
    // Every other window of the frame is drawn over the arena.
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    step("sceneContent");
    updateClanVoice();
    updateLocalPlayer(dt);
    world.smoothRemotes(dt);
    updateCamera(dt, display.x, display.y);
    // The world render draws the gladiator once it stands somewhere; the ground rings are part of
    // its pass.
    if (spawnPlaced) playerPlaced = true;
    drawWorld(drawList, display);
    drawHud(drawList);
    // Over the labels too: a blinded player sees no names, life bars or damage figures away from
    // his own gladiator.
    drawBlindOverlay(drawList, display);
    step("sceneEnd");
    ImGui::End();
    ImGui::PopStyleVar(2);

    step("overlay");
    drawOverlay();

}
