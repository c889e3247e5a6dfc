// Which arena the player is in: the entry mark with its skill uses, the arena list, joining a
// listed arena (switch lock, full arena, password) and the soft switch that reconnects with a new
// join token without leaving the screen.
#include "app/log.h"
#include "app/app_context.h"
#include "arena/session/arena_screen.h"
#include "arena/session/preconnect.h"
#include "arena/session/reply_fields.h"
#include "arena/session/switch_wait_text.h"
#include "app/asset_path.h"
#include "arena/world/model_names.h"
#include "ui/localization.h"

#include <algorithm>
#include <cmath>

// Two requests in a chain: the entry itself, then the bundle with skill uses and cooldown.
// entryMarkPending covers both, so a second call before the bundle's answer does nothing.
void ArenaScreen::markEntered() {
    if (entryMarkPending) return;
    entryMarkPending = true;
    // Captured by value, so both requests name the same arena even if the session moves on between
    // them. Ids below 1 are sent as 1.
    const int32_t id = std::max(app->session.arenaId, 1);
    enqueueRequest("arena_client_enter.php", Json{{"arena_id", id}}, [this, id](const Json& reply, const HttpResponse& response) {
        // A refused entry is only logged; the bundle is requested all the same, and its answer
        // alone decides entryMarked.
        if (!jsonFlag(reply, "ok") && !jsonFlag(reply, "success"))
            logWarn("arena_client_enter: " + printableForLog(replyReason(reply, response)));
        postRequest("gameloop.php", Json{{"action", "arena_join_bundle"}, {"current_arena_id", id}},
                    [this](const Json& bundle, const HttpResponse& bundleResponse) {
                        // Released before the result is looked at, so markEntered can be called
                        // again after a failure.
                        entryMarkPending = false;
                        entryMarked = jsonFlag(bundle, "success") || jsonFlag(bundle, "ok");
                        if (!entryMarked) {
                            logWarn("mark_arena_entered fehlgeschlagen: " + printableForLog(replyReason(bundle, bundleResponse)));
                            return;
                        }
                        if (jsonHasValue(bundle, "arena_uses_remaining")) {
                            const int32_t n =
                                std::clamp(toInt32(jsonDoubleOr(bundle, "arena_uses_remaining", skillUsesRemaining)), 0, 3);
                            // Once known, the count is only ever lowered by this reply.
                            if (!skillUsesChanged || n <= skillUsesRemaining) {
                                // With 2 uses known, a reply of 3 is ignored and a reply of 1 sets
                                // both the count and its floor to 1. A count carried over by the
                                // constructor is already known in this sense and limits the first
                                // reply too.
                                skillUsesRemaining = skillUsesFloor = n;
                                skillUsesChanged = true;
                            }
                        }
                        skillUsesConfirmed = true;
                        applyPigRefill();
                        const double cooldown = jsonDoubleOr(bundle, "skill_cooldown_remaining");
                        // A missing or zero cooldown leaves the local one running instead of
                        // ending it.
                        if (jsonHasValue(bundle, "skill_cooldown_remaining") && cooldown > 0) skillCooldownLeft = cooldown;
                        logInfo("Arena-Status gesetzt (Nutzungen " + std::to_string(skillUsesRemaining) + ")");
                        // Comes last so that trySkill sees the settled uses and cooldown. The flag
                        // is cleared first, so one wish leads to one attempt.
                        if (skillAfterEntry) {
                            skillAfterEntry = false;
                            trySkill();
                        }
                    });
    }, 0);
}

// One request at a time, tied to the arena the player was in when it was sent. The reply rebuilds
// arenaList and joinableArenaIds together.
void ArenaScreen::loadArenaList() {
    if (arenaListBusy) return;
    arenaListBusy = true;
    const SessionState& session = app->session;
    const int32_t id = session.arenaId;
    const std::string path = "get_arena_list.php?current_arena=" + std::to_string(id) + "&player_level=" + std::to_string(session.level);
    enqueueRequest(path, Json(), [this, id](const Json& reply, const HttpResponse& response) {
        // Must be cleared before the arena check, or the repeated loadArenaList call below would
        // return at once.
        arenaListBusy = false;
        SessionState& s = app->session;
        if (id != s.arenaId) {
            // The player switched meanwhile: this list belongs to the arena left.
            arenaListLoaded = false;
            arenaListArenaId = 0;
            loadArenaList();
            return;
        }
        // A failed reply counts as loaded as well: the message tells the reason and the previous
        // rows stay, since the lists are cleared only after the checks.
        arenaListLoaded = true;
        arenaListArenaId = id;
        const Json* arenas = jsonMember(reply, "arenas");
        if (!jsonFlag(reply, "success") || !arenas || !arenas->is_array()) {
            arenaListMessage = jsonStringOr(reply, "message", "Arena-Liste nicht ladbar (HTTP " + std::to_string(response.status) + ")");
            return;
        }
        arenaListMessage.clear();
        arenaList.clear();
        joinableArenaIds.clear();
        for (const Json& a : *arenas) {
            ArenaListEntry entry;
            entry.id = toInt32(jsonDoubleOr(a, "id"));
            if (entry.id <= 0) continue;
            entry.name = jsonStringOr(a, "name");
            entry.author = jsonStringOr(a, "author", jsonStringOr(a, "creator"));
            entry.clan = jsonStringOr(a, "clan");
            // The list names pictures from the web root ("/images/x.png"); one outside the asset root
            // ("http…", "..") is refused with a log line.
            entry.imagePath = confineAssetPath(jsonStringOr(a, "image_path"), "Arena-Liste: Bild", stripLeadingSlashes);
            entry.maxPlayers = toInt32(jsonDoubleOr(a, "max_players", 35));
            // The default above covers a missing limit, this line a zero or negative one. A limit
            // of 0 would make joinListedArena call an empty arena full, as 0 >= 0.
            if (entry.maxPlayers <= 0) entry.maxPlayers = 35;
            entry.minLevel = toInt32(jsonDoubleOr(a, "min_level", 1));
            entry.passwordRequired = jsonFlag(a, "password_required");
            if (entry.id == id && !entry.name.empty()) arenaDisplayName = s.arenaName = entry.name;
            // Only arenas that can be entered without further input: the level suffices, no
            // password is asked and it is not the current one. At level 10 an arena with min_level
            // 12 is shown in the list but not put here.
            if (s.level >= entry.minLevel && entry.id != id && !entry.passwordRequired) joinableArenaIds.push_back(entry.id);
            arenaList.push_back(std::move(entry));
        }
        // The fresh rows start with 0 players, so the counts received earlier have to be laid over
        // them again.
        refreshArenaCounts();
        if (arenaListSelected < 0 && !arenaList.empty()) arenaListSelected = 0;
        travelThroughHole();
    }, 0);
}

// Until counts have arrived the rows keep their numbers. After that, an arena absent from
// arenaCounts has 0 players.
void ArenaScreen::refreshArenaCounts() {
    if (!arenaCountsReceived) return;
    for (ArenaListEntry& entry : arenaList) {
        auto count = arenaCounts.find(entry.id);
        entry.players = count != arenaCounts.end() ? count->second : 0;
    }
}

// Checks in turn the switch lock, the player limit and the password, and switches only when none
// of them stops it. A call with a password starts the check of that password and returns without
// switching.
void ArenaScreen::joinListedArena(const ArenaListEntry& entry, const std::string& password) {
    refreshSwitchCooldown();
    const double t = now();
    // The later of the two end times holds. With ends at 50 and 53 and the clock at 51, the player
    // is told to wait 2 more seconds.
    const double protectionEnd = std::max(protectionEndsAt, combatTimers.protectionEndAt);
    if (t < protectionEnd) {
        arenaListMessage = switchWaitText(protectionEnd - t);
        return;
    }
    if (entry.players >= entry.maxPlayers) {
        arenaListMessage = "Diese Arena ist voll. Maximale Spielerzahl: " + std::to_string(entry.maxPlayers) + ".";
        return;
    }
    if (entry.passwordRequired && password.empty()) {
        // A copy, because a list reply may rebuild arenaList while the prompt is open. The input
        // is zeroed so that no earlier password is left in it.
        chosenArena = entry;
        passwordInput.fill('\0');
        passwordError.clear();
        passwordPromptOpen = true;
        return;
    }
    if (!password.empty()) {
        // A form post of its own, never queued and never logged: the password stays out of the
        // request queue's failure lines.
        passwordRequest = Http::postFormAsync(app->config.api_base + "arena_join_password_verify.php",
                                              {{"arena_id", std::to_string(entry.id)}, {"password", password}});
        // Kept beside the running request to remember which arena the answer will be about.
        passwordArenaId = entry.id;
        return;
    }
    arenaListOpen = false;
    if (!entry.name.empty()) app->session.arenaName = entry.name;
    resetProtection();
    softSwitchArena(entry.id);
}

// Leaves the old arena on its own connection, saves what the player carries over, clears the
// world, then moves the session to the target and asks for level, state and token. The new
// connection is made only in the token's reply. A target that is not positive or is the current
// arena is ignored, as is a call during a running switch.
void ArenaScreen::softSwitchArena(int32_t target) {
    SessionState& session = app->session;
    if (switchInProgress || target <= 0 || target == session.arenaId) return;
    // Read before session.arenaId is overwritten further down.
    previousArenaId = session.arenaId;
    arenaListLoaded = false;
    joinableArenaIds.clear();
    arenaListArenaId = 0;
    holeTargetArena = 0;
    switchInProgress = true;
    statusText.clear();

    skillActive = skillUseAlt = false;
    skillActiveLeft = skillCooldownLeft = 0;
    skillNameAlt.clear();
    // Has to come before socket.stop(), since transform_end goes out over the old connection.
    if (deathLocked()) endTransformation(socket.state == 2);
    slowFactor = 1.0f;
    slowUntil = 0;

    // The farewell messages need the old connection too, so they precede the stop.
    if (socket.state == 2) {
        socket.send(Json{{"t", "arena_switch"}});
        socket.send(Json{{"t", "leave"}});
    }
    socket.stop();
    joined = false;
    reconnectAt = 0;
    preconnectArena(*app);

    // The hits collected so far are posted first, then syncAlloyHits refreshes the session's
    // snapshot. The slots read below would be out of date without it.
    postAlloyHits();
    syncAlloyHits();
    // The slots as syncAlloyHits has just written them into the session: {} when nothing is coated.
    Json slots = app->session.alloySnapshot.empty() ? Json() : jsonParse(app->session.alloySnapshot);
    // The field is either an object or JSON null; no other type is sent.
    if (!slots.is_object()) slots = nullptr;

    // Read before world.reset() wipes them. If the server has given no maximum yet, the local hp
    // and maxHp are sent instead; a server value of -5 of 200 goes out as 0 of 200.
    const double savedMax = world.serverMaxHp;
    const double oldHp = world.serverHp;
    const double maxHpOut = savedMax > 0 ? savedMax : maxHp;
    const double hpOut = savedMax > 0 ? std::max(oldHp, 0.0) : hp;
    world.reset();
    // The hit points survive the reset. Maximum and current value go back together because
    // isPlayerDown ignores serverHp while serverMaxHp is 0, and the two remembered values are set
    // to the same figure.
    if (savedMax > 0) {
        world.serverMaxHp = savedMax;
        world.serverHp = lastKnownHp = serverHpLastFrame = std::max(oldHp, 0.0);
    }

    // From here on, everything that describes the old arena goes: its decor and the obstacles
    // built from it, effects in flight, and animation states. Any new container with per-arena
    // content needs a line in this block.
    decor.clear();
    spawnLines.clear();
    enemyDefs.clear();
    fireZones.clear();
    obstacles.clear();
    obstacleCells.clear();
    obstaclesBuilt = false;
    decorGrid = DecorGrid();
    decorKindStates.clear();
    walkMasks.clear();
    walkMaskQueue.clear();
    walkMaskQueueStale = true;
    decorUnitReach = 1.0f;
    projectiles.clear();
    flameZones.clear();
    statusEffects.clear();
    timedEffects.clear();
    playerAnimStates.clear();
    remoteLionAnims.clear();
    remoteBearAnims.clear();
    enemyAnimStates.clear();
    birdSwarms.clear();
    birdSwarmCells.clear();
    playerHitFlashUntil.clear();
    hitFlashUntil.clear();
    bloodEmittedEnemies.clear();
    attackVariant = 0;
    meleeTargetId = 0; // the locked enemy's id means nothing in the next arena
    playerPlaced = false;
    clickMoveActive = false;
    attacking = false;
    setWalkBlockOverlay({});
    holeOpen = holeOpenedByServer = holeOpenedByTimer = standingOnHole = false;

    // Placed after the farewell and before the requests. From now on, list and token replies that
    // captured another id are recognised as outdated.
    session.arenaId = target;

    // The retry counters start at zero, so failures of the previous level do not count against
    // this one. awaitingSwitchLevel is set before requestLevel is called.
    levelReady = false;
    levelError.clear();
    levelRetries = 0;
    levelRetryAt = 0;
    awaitingSwitchLevel = true;
    requestLevel();

    const bool alloyOn = alloyHitsLeft >= 1;
    // Hands the back end the carried state for the target arena; current_protection holds the hit
    // points. A weapon slot below 2 goes out as 1. With no hits left, the session's alloy type is
    // sent with 0 hits. The reply is not used.
    enqueueRequest("gameloop.php",
                   Json{{"action", "arena_switch_bundle"},
                        {"current_arena_id", target},
                        {"current_protection", hpOut},
                        {"player_max_hp", maxHpOut},
                        {"set_alloy", 1},
                        {"weapon_slot", activeWeaponSlot >= 2 ? activeWeaponSlot : 1},
                        {"slots", slots},
                        {"type", alloyOn ? activeAlloy : session.alloyType},
                        {"hits_left", alloyOn ? alloyHitsLeft : 0}},
                   [](const Json&, const HttpResponse&) {}, 0);

    // The socket stays stopped until this answer, because connecting needs the target's own join
    // token.
    postRequest("arena_ws_join_token.php", Json{{"arena_id", target}}, [this, target](const Json& reply, const HttpResponse& response) {
        SessionState& s = app->session;
        if (target != s.arenaId) return; // a later switch has begun
        const Json* token = jsonMember(reply, "ws_join_token");
        if (jsonFlag(reply, "ok") && token && token->is_string()) {
            s.wsJoinToken = token->get<std::string>();
            lastJoinTokenAt = now();
            joined = false;
            reconnectCount = 0;
            // Clears the marks of earlier token trouble, so the new connection starts with a clean
            // reconnect state. switchInProgress stays set here.
            needFreshToken = tokenRequestPending = joinRenewTried = false;
        } else {
            // A refused token ends the switch: with the flags down, softSwitchArena accepts a new
            // target again, and statusText shows the server's message or the HTTP status.
            switchInProgress = awaitingSwitchLevel = holeTravelStarted = false;
            s.arrivalPending = s.arrivalExact = false;
            statusText = jsonStringOr(reply, "message",
                                    std::string(tr("arena.switchFail")) + " (HTTP " + std::to_string(response.status) + ")");
            reconnectAt = 0;
            joined = false;
        }
        // Reached after success and refusal alike. handOverSocket is tried first, and a plain
        // connect follows only when it returns false, the same order as in the constructor.
        if (!handOverSocket(*app, socket)) socket.connect(app->config.arena_ws_url);
    });
}
