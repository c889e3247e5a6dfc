// The arena's level: taken from the loading screen or fetched, refused and retried, switched back
// from, or applied to the screen's level members.
#include "arena/session/arena_screen.h"

#include "app/log.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "ui/localization.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The number of refusals so far indexes the delays: the first waits 0.45 s, the second 0.95 s, the
// third 1.6 s. A fourth refusal is no longer retried.
constexpr int32_t kLevelRetries = 3;
constexpr double kRetryDelays[kLevelRetries] = {0.45, 0.95, 1.6};

} // namespace

void ArenaScreen::requestLevel() {
    // The address is built here and copied into the task, so the background work reads nothing of
    // the screen. Parsing runs in the task too, and loadLevel collects the result.
    const std::string url = app->config.api_base + "get_level.php?league=" + std::to_string(app->session.arenaId);
    levelRequest = tasks::run([url] {
        HttpResponse response = Http::get(url, Http::kLevelMaxBytes);
        return readLevelReply(response.body, response.status);
    });
}

// A level text that is already at hand takes the same road as a fetched one: it is parsed in a
// task with status 200 and picked up by loadLevel.
void ArenaScreen::readLevelText(std::string text) {
    levelRequest = tasks::run([text = std::move(text)] { return readLevelReply(text, 200); });
}

// Never blocks: it starts a retry that is due, then returns until the task has finished. A
// levelRetryAt of 0 means that no retry is planned.
void ArenaScreen::loadLevel() {
    if (!levelRequest && levelRetryAt > 0 && now() >= levelRetryAt) {
        levelRetryAt = 0;
        levelReady = false;
        requestLevel();
    }
    if (!levelRequest || !tasks::ready(*levelRequest)) return;
    LevelReply reply = levelRequest->get();
    // Emptied before the reply is applied; resetting afterwards would throw away a request started
    // while applying it.
    levelRequest.reset();
    applyLevelReply(std::move(reply));
}

// The level counts as ready from the start; only the password prompt and a planned retry take that
// back. A reply with hasError does not return early: its message is kept in levelError and its
// remaining fields are still applied.
void ArenaScreen::applyLevelReply(LevelReply reply) {
    SessionState& session = app->session;
    levelReady = true;
    if (!reply.isLevel) {
        levelError = "get_level.php: ungültige Antwort (HTTP " + std::to_string(reply.status) + ")";
        logWarn(levelError + " " + reply.excerpt);
        if (awaitingSwitchLevel) switchInProgress = awaitingSwitchLevel = holeTravelStarted = false;
        return;
    }
    LevelData& level = reply.level;

    // Only values the reply carries replace the current ones. This happens before the password and
    // refusal exits, so such a reply can change them too.
    if (level.rangeSleepApply) throwRanges[1] = *level.rangeSleepApply;
    if (level.rangeBlendApply) throwRanges[2] = *level.rangeBlendApply;
    if (level.rangeNetThrow) throwRanges[3] = *level.rangeNetThrow;
    if (level.skillVersusAttackMult) skillVersusAttackMult = *level.skillVersusAttackMult;
    if (level.skillVersusSpeedMult) skillVersusSpeedMult = *level.skillVersusSpeedMult;

    // awaitingSwitchLevel stays as it is here, so a switch that meets a password can still be
    // completed by the level that follows. The input is zeroed to remove an earlier entry.
    if (level.passwordRequired) {
        levelReady = false;
        levelAwaitingPassword = true;
        chosenArena = ArenaListEntry{};
        chosenArena.id = static_cast<int32_t>(level.arenaId.value_or(session.arenaId));
        chosenArena.name = level.passwordArenaName;
        chosenArena.passwordRequired = true;
        passwordInput.fill('\0');
        passwordError.clear();
        passwordPromptOpen = true;
        return;
    }

    if (level.forbidden) {
        const std::string message = level.message.empty() ? std::string(tr("load.enterFail")) : level.message;
        // Only a direct entry is retried; a refused switch goes on to the way back below. The
        // delay is read before the counter rises, which keeps the index within 0 to 2.
        if (!awaitingSwitchLevel && levelRetries < kLevelRetries) {
            levelReady = false;
            levelRetryAt = now() + kRetryDelays[levelRetries];
            ++levelRetries;
            return;
        }
        // levelSwitchRequested allows one way back: if the previous arena refuses as well, the
        // message becomes levelError instead of the two arenas alternating. The message is set
        // after softSwitchArena so that nothing written there replaces it.
        if (awaitingSwitchLevel && !levelSwitchRequested && previousArenaId > 0 && previousArenaId != session.arenaId) {
            switchInProgress = awaitingSwitchLevel = holeTravelStarted = false;
            levelSwitchRequested = true;
            softSwitchArena(previousArenaId);
            statusText = message;
            return;
        }
        levelError = message;
        switchInProgress = awaitingSwitchLevel = holeTravelStarted = false;
        levelSwitchRequested = false;
        return;
    }
    if (level.hasError) {
        levelError = !level.message.empty() ? level.message
                     : !level.errorText.empty() ? level.errorText
                                                : std::string(tr("load.enterFail"));
    } else {
        // A level without an error gives later refusals the full set of retries and a new way
        // back.
        levelRetries = 0;
        levelRetryAt = 0;
        levelSwitchRequested = false;
    }

    if (level.floorTexture) floorTexture = *level.floorTexture;
    weatherEffect = level.weatherEffect;
    windDir = level.windDir;
    // The same effect again leaves the running layers and the strike timer untouched; only a
    // change starts them anew.
    if (weatherEffect != weatherApplied) {
        weatherLayers = WeatherLayers{};
        weatherParams.flash = 0;
        weatherParams.strikeTimer = 0;
        weatherParams.strikeInterval = 30.0f + 30.0f * nextRandom();
        weatherApplied = weatherEffect;
    }
    if (!level.arenaName.empty()) {
        arenaDisplayName = level.arenaName;
        session.arenaName = level.arenaName;
    } else if (!session.arenaName.empty()) {
        arenaDisplayName = session.arenaName;
    } else {
        // With no name in the reply or the session, arena 7 is shown as "Arena 7", unless a name
        // is already displayed. The list is requested either way.
        const int64_t id = level.arenaId.value_or(session.arenaId);
        if (id >= 1 && arenaDisplayName.empty()) arenaDisplayName = "Arena " + std::to_string(id);
        if (!arenaListBusy) loadArenaList();
    }
    if (!level.levelLabel.empty()) levelLabel = level.levelLabel;

    fireZones = level.fireZones;
    if (level.flameDamagePct) flameDamagePct = *level.flameDamagePct;
    if (level.companionPveDamagePct) companionPveDamagePct = *level.companionPveDamagePct;
    if (level.companionPvpDamagePct) companionPvpDamagePct = *level.companionPvpDamagePct;

    if (level.crateScale) crateScale = *level.crateScale;
    if (level.crateRotationYDeg) crateRotationYDeg = *level.crateRotationYDeg;
    crateModel = level.crateModel;
    halloweenEvent = level.halloweenEvent;
    halloweenHelm = level.halloweenHelm;
    halloweenHelmAdmin = level.halloweenHelmAdmin;
    halloweenHelmWorn = level.halloweenHelmWorn;
    halloweenHelmSent = false;
    halloweenCandy = level.halloweenCandy;
    session.eventActive = halloweenEvent;
    session.eventCandy = halloweenCandy;
    crateEffects = level.crateEffects;
    // Points and cooldowns gathered under the earlier effects must not carry over to the new ones.
    crateEffectPoints.clear();
    crateEffectCooldowns.clear();

    // Left and bottom are distances that outsideCombatRect negates: a safeZoneLeft of 20 puts that
    // edge at x = -20.
    safeZoneLeft = level.safeZoneLeft;
    safeZoneRight = level.safeZoneRight;
    safeZoneTop = level.safeZoneTop;
    safeZoneBottom = level.safeZoneBottom;
    mapMinX = level.mapMinX;
    mapMaxX = level.mapMaxX;
    mapMinZ = level.mapMinZ;
    mapMaxZ = level.mapMaxZ;

    // Decor and enemy definitions accumulate; only an arena switch empties them. The levels of one
    // arena are few (the first, and the one after its password), so the decor stays whole.
    decor.insert(decor.end(), std::make_move_iterator(level.decor.begin()), std::make_move_iterator(level.decor.end()));
    if (!level.walkBlockOverlay.empty()) setWalkBlockOverlay(level.walkBlockOverlay);
    // Once the table is full, new ids are dropped, but a known id still gets its newer definition.
    for (const auto& [id, def] : level.enemyDefs)
        if (enemyDefs.size() < kMaxLevelEnemyDefs || enemyDefs.count(id)) enemyDefs[id] = def;
    spawnLines = level.spawnLines;

    if (level.hasAlloySlots) {
        alloySlots = level.alloySlots;
        loadSlotAlloy(activeWeaponSlot);
        postAlloyState();
    } else {
        // Without a slot table, a single alloy with hits left goes into the active slot, or into
        // slot 1 when activeWeaponSlot is 0 or less. The other slots keep what they had.
        if (!level.currentAlloyType.empty() && level.alloyHitsLeft > 0) {
            const int32_t slot = std::max(1, activeWeaponSlot);
            alloySlots[slot] = AlloySlot{level.currentAlloyType, level.alloyHitsLeft};
            loadSlotAlloy(slot);
        }
        postAlloyState();
    }

    // The switch ends here, after the new zones, map limits and spawn lines are in place, so
    // placeSpawn runs with the new arena's values. switchInProgress falls only after the hole and
    // target state of the old arena is cleared.
    if (awaitingSwitchLevel) {
        awaitingSwitchLevel = false;
        placeSpawn();
        lingerIgnoreUntil = std::max(lingerIgnoreUntil, now() + 4.0);
        cameraFlag = false;
        holeOpen = holeOpenedByServer = holeOpenedByTimer = standingOnHole = holeTravelStarted = false;
        attackVariant = 0;
        meleeTargetId = 0; // a lock taken while the switch ran names an enemy of the old arena
        startHoleTimer();
        switchInProgress = false;
        statusText.clear();
        arenaListLoaded = false;
        arenaListArenaId = 0;
        joinableArenaIds.clear();
        if (!arenaListBusy) loadArenaList();
    }
    logInfo("Arena geladen: floor=" + floorTexture + " decor=" + std::to_string(decor.size()) +
            " spawnLines=" + std::to_string(spawnLines.size()));
}
