#include "arena/session/arena_screen.h"

#include "app/assets.h"
#include "app/key_queue.h"
#include "app/log.h"
#include "app/app_context.h"
#include "arena/session/preconnect.h"
#include "media/clanvoice.h"
#include "media/sfx.h"
#include "ui/localization.h"
#include "vk/vks.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <string>

ArenaScreen::ArenaScreen(AppContext& a) : app(&a) {
    // Keys of the window, the asset store and the sound module; tests put their own in.
    glfwKeyDown = [this](int key) { return app->window && keyqueue::keyDown(key); };
    requestAsset = [](const std::string& path, std::string& out) { return assets::request(path, out); };
    sound.play = [](const std::string& file, float volume) { sfx::play(file, volume); };
    sound.playMusic = [](const std::string& file, float volume) { sfx::playMusic(file, volume); };
    sound.setMuted = [](bool muted) { sfx::setMuted(muted); };
    raytracingSelectable = [](bool vulkan) { return gfx::vks::raytracingSelectable(vulkan); };
    SessionState& s = a.session;
    const Config& config = a.config;
    dustPermanent = config.dust_permanent;
    const SessionCounters& carry = s.sessionCounters;
    carriedSessionResult = carry.kills > 0 || carry.crates > 0 || carry.sp > 0 || carry.silver > 0 || carry.gold > 0 ||
                           carry.totals[0] > 0;
    if (s.xp >= 0) {
        sp = s.xp;
        spKnown = true;
    }
    if (s.lifeCarrySet) {
        skillUsesRemaining = skillUsesFloor = std::clamp(s.lifeCarryCount, 0, 3);
        skillUsesChanged = true;
        s.lifeCarrySet = false;
    }
    loadBlockList();
    beltMode = s.arenaToggle;
    protectionEndsAt = s.lastCombatTime; // the switch cooldown outlives the arena screen
    if (!s.arenaName.empty()) arenaDisplayName = s.arenaName;

    const bool preloaded = s.preloadedLevelLeague == s.arenaId && !s.preloadedLevel.empty();
    if (preloaded) {
        readLevelText(std::move(s.preloadedLevel));
        s.preloadedLevel.clear();
        s.preloadedLevelLeague = 0;
    } else {
        requestLevel();
    }

    statusText = std::string(tr("arena.loadPre")) + std::to_string(s.arenaId) + tr("arena.loadPost");
    world.reset();
    overlayFloorBrightness = std::clamp(config.floor_brightness, 0.5f, 1.5f);
    if (s.joinTokenFresh) lastJoinTokenAt = now();
    startHoleTimer();
    loadCombatStats();
    fetchHud();
    markEntered();
    warnPlainArenaTransport(config.api_base);
    if (!handOverSocket(a, socket)) socket.connect(config.arena_ws_url);
}

ArenaScreen::~ArenaScreen() {
    clanvoice::shutdown();
    sfx::stopMusic();
    // Closed first, so nothing arrives for a half-destroyed screen. Requests still running finish
    // on their workers and are dropped: their futures never block and their callbacks never run.
    socket.stop();
}

double ArenaScreen::now() const { return app->clock ? app->clock() : glfwGetTime(); }

void ArenaScreen::tickWhileMinimized() {
    // Nothing drains while minimised; what arrives is still sorted in, so the inbox's bounds drop
    // superseded states rather than letting the unread pile grow.
    socket.tend();
    updateSkillTimers(0.1f);
    updateDeathState();
    pumpRequests();
}
