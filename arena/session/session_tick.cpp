// The session with the arena server, once per frame: new connections, the connect timeout, the
// back-off of reconnects, the join gate and token refresh, state re-sends, the drain and the
// message types the session handles itself.
#include "arena/session/arena_screen.h"
#include "arena/session/clan_relations.h"

#include "app/log.h"
#include "app/server_text.h"
#include "app/app_context.h"
#include "app/tasks.h"
#include "arena/world/world_json.h"
#include "ui/localization.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kDrainPerFrame = 32;
// Parsing is on the main thread: a few large frames must not hold a frame either.
constexpr size_t kDrainBytesPerFrame = 256u << 10;
constexpr double kConnectTimeout = 12.0;
// A token older than this when a connection opens is replaced before the join.
constexpr double kTokenMaxAgeOnConnect = 480.0;
constexpr double kTokenRefreshWhileJoined = 600.0;
// Used twice, for the camp data and then for the HUD, so the two waits can add up to about 5 s.
constexpr double kJoinWait = 2.5;
constexpr double kClientPingEvery = 5.0;

// The reconnect delay after n failed attempts in a row.
double backOff(int32_t n) { return n == 0 ? 0.35 : std::min(0.75 * n + 1.0, 5.0); }

// True or a non-zero number is a yes; a missing "ok" or a string such as "1" is a no.
bool tokenReplyOk(const Json& reply) {
    auto it = reply.find("ok");
    if (it == reply.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    return it->is_number() && it->get<double>() != 0;
}

} // namespace

// The steps depend on their order: an opened connection clears joined before the join gate looks
// at it, and the join comes before re-sends and the helmet. Time is read once, so the steps
// compare with the same t. Zero in the time fields means "not set".
void ArenaScreen::handleSocket() {
    const double t = now();
    SessionState& session = app->session;

    // 1. A new connection starts its session afresh; the server hit points survive it.
    if (socket.takeJustOpened()) {
        // Saved before world.reset() below, which would lose them.
        const double keptHp = world.serverHp, keptMax = world.serverMaxHp;
        joined = false;
        // After a drop a fresh token is demanded whatever its age; on a first connection only when
        // the last one is over 480 s old.
        if (reconnectCount > 0 || (lastJoinTokenAt > 0 && t - lastJoinTokenAt > kTokenMaxAgeOnConnect)) needFreshToken = true;
        // Allows one token renewal after a denied join for this connection.
        joinRenewTried = false;
        world.reset();
        slowFactor = 1.0f;
        slowUntil = 0;
        birdSwarms.clear();
        birdSwarmCells.clear();
        if (keptMax > 0) {
            world.serverMaxHp = keptMax;
            world.serverHp = std::max(keptHp, 0.0);
            lastKnownHp = world.serverHp;
        } else {
            restoreServerHp();
        }
    }

    int32_t state = socket.state;
    // 2. A connect that hangs is given up after 12 s.
    if (state == 1) {
        // The clock starts with the first frame that sees the socket connecting, and any other
        // state clears it again.
        if (connectStartedAt <= 0) {
            connectStartedAt = t;
        } else if (t - connectStartedAt > kConnectTimeout) {
            logWarn("Arena-WS Connect-Timeout — neuer Versuch");
            socket.stop();
            connectStartedAt = 0;
            joined = false;
            needFreshToken = true;
            // A set time makes step 5 wait for it instead of working out its own delay, and lets
            // state 0 after stop() count as a drop.
            reconnectAt = t + 1;
            ++reconnectCount;
            statusText = tr("arena.wsHang");
            // Read again because stop() can change it and the steps below work on this copy.
            state = socket.state;
        }
    } else {
        connectStartedAt = 0;
    }

    // 3. A joined session renews its token every 600 s.
    if (state == 2 && joined && !tokenRequestPending && lastJoinTokenAt > 0 && t - lastJoinTokenAt > kTokenRefreshWhileJoined) {
        // Stamped when asking, not just on success, or the request would go out again every frame.
        // After a failed reply the next try comes 600 s later.
        lastJoinTokenAt = t;
        postRequest("arena_ws_join_token.php", Json{{"arena_id", session.arenaId}}, [this](const Json& reply, const HttpResponse&) {
            const auto token = reply.find("ws_join_token");
            if (tokenReplyOk(reply) && token != reply.end() && token->is_string()) {
                app->session.wsJoinToken = token->get<std::string>();
                lastJoinTokenAt = now();
            }
        });
    }

    // 4.
    const bool joinReady = hudLoaded || (joinWaitUntil > 0 && t >= joinWaitUntil);

    // 5. Reconnects, unless the server ended the session or the screen is switching or leaving.
    if (state != 2) {
        // State 0 counts as dropped only with a reconnect scheduled; an idle socket is not
        // connected from here.
        const bool dropped = state == 3 || state == 4 || (state == 0 && reconnectAt > 0);
        // A denied join, an ended session or a forced logout is final, which is why onJoinDenied
        // clears the reason when it wants a retry.
        const bool stopped = !world.denyReason.empty() || !world.endReason.empty() || world.forceLogout;
        if (dropped && !stopped && !switchInProgress && !leaving) {
            // Works over several frames: the first one after a drop only sets the time, later ones
            // wait for it, then the connect goes out.
            if (reconnectAt == 0) {
                const int32_t n = reconnectCount;
                reconnectCount = n + 1;
                // Drops in a row wait 0.35, 1.75, 2.5, 3.25, 4, 4.75 and then 5 s.
                reconnectAt = t + backOff(n);
                needFreshToken = true;
                statusText = tr("arena.wsDrop");
            } else if (t >= reconnectAt) {
                // Back to 0 so that the next drop schedules a new, longer delay.
                reconnectAt = 0;
                joined = false;
                needFreshToken = true;
                socket.connect(app->config.arena_ws_url);
            }
        }
    }

    // 6. The join waits for the level, the camp data and the HUD (or 2.5 s).
    if (state == 2 && !joined && levelReady && campDataReady()) {
        // The HUD wait starts once level and camp data are there. joinReady was worked out earlier
        // in the frame, so a new limit counts from the next frame on.
        if (!joinReady && joinWaitUntil <= 0) joinWaitUntil = t + kJoinWait;
        if (joinReady) {
            // With a token outstanding nothing is sent; the gate is tried again every frame until
            // the reply clears needFreshToken.
            if (!needFreshToken) {
                // Spawn, join, state: sendState returns silently unless the first two are done.
                if (!spawnPlaced) placeSpawn();
                sendJoin();
                sendState(false, true);
                stateResendAt = t + 0.35;
                stateResendUntil = t + 5;
                enemyStateSeen = false;
                // Reset by a join, not by an open connection, so a server that accepts and drops
                // at once still meets growing delays.
                reconnectCount = 0;
                reconnectAt = 0;
                if (lastJoinTokenAt <= 0) lastJoinTokenAt = t;
                statusText.clear();
            } else if (!tokenRequestPending) {
                requestFreshJoinToken();
            }
        }
    }

    // 7. The state goes out again until the server has answered with its enemy state.
    // Once the server has answered, a re-send already scheduled is dropped as well.
    if (stateResendAt > 0 && joined && state == 2 && t >= stateResendAt) {
        if (!enemyStateSeen) sendState(false, true);
        // Sends fall at about 0.35, 1.35, 2.35, 3.35 and 4.35 s after the join. At 4.35 the next
        // would pass the 5 s limit, so 0 ends the series.
        stateResendAt = (!enemyStateSeen && stateResendUntil > t + 1) ? t + 1 : 0;
    }

    // 8. The helmet is announced once per level load.
    if (!halloweenHelmSent && levelReady && joined && state == 2) {
        socket.send(Json{{"t", "halloween_helm"}, {"halloween_helm", wearsHalloweenHelm()}});
        halloweenHelmSent = true;
    }

    // 9. At most 32 messages (and 256 KB) a frame; the rest wait for the next one.
    for (const Json& message : socket.drain(kDrainPerFrame, kDrainBytesPerFrame)) {
        const std::string type = jsonTextOr(message, "t");
        // Runs before world.handleEvent gets the message, so the effects see the world as it was
        // before the crate's end was applied.
        if (type == "crate_destroy") applyCrateEffects(message);
        if (type == "halloween_helm") {
            const auto idIt = message.find("id");
            int64_t id = 0;
            // Read as an integer where possible, since a double cannot hold every id above 2^53.
            if (idIt != message.end() && idIt->is_number_integer()) id = idIt->get<int64_t>();
            else id = toInt64(jsonDoubleOr(message, "id"));
            auto player = world.players.find(id);
            const auto helm = message.find("halloween_helm");
            if (player != world.players.end() && helm != message.end())
                player->second.halloweenHelm = helm->is_boolean() ? helm->get<bool>() : jsonDoubleOr(message, "halloween_helm") != 0;
        }
        // Must precede handleSessionMessage, which takes the reason of a denied join from
        // world.denyReason and not from the message.
        world.handleEvent(message, session.userId);
        handleSessionMessage(message, type);
    }

    // 10. Keep-alive, joined or not.
    if (socket.state == 2 && t - lastClientPingAt > kClientPingEvery) {
        socket.send(Json{{"t", "client_ping"}});
        lastClientPingAt = t;
    }
}

void ArenaScreen::handleSessionMessage(const Json& message, const std::string& t) {
    const double clock = now();
    const int64_t ownId = app->session.userId;
    if (t == "enemy_state") {
        enemyStateSeen = true;
    } else if (t == "join_denied") {
        onJoinDenied(world.denyReason);
    } else if (t == "linger_restore") {
        // A dead player, or one with given hit points of 0 or less, is not moved; a missing "hp"
        // is no obstacle.
        if (lingerIgnoreUntil > 0 && clock < lingerIgnoreUntil) return;
        if (jsonDoubleOr(message, "dead") != 0) return;
        if (jsonPresent(message, "hp") && jsonDoubleOr(message, "hp") <= 0) return;
        if (jsonDoubleOr(message, "have_pos") != 0) {
            playerX = jsonCoordOr(message, "x", playerX);
            playerZ = jsonCoordOr(message, "z", playerZ);
        }
    } else if (t == "admin_teleport") {
        playerX = jsonCoordOr(message, "x", playerX);
        playerZ = jsonCoordOr(message, "z", playerZ);
        // Forced, because a standing player would otherwise not report his new place.
        sendState(false, true);
    } else if (t == "skill_try_use_result") {
        const std::string requestId = jsonTextOr(message, "request_id");
        // Drops answers to an older attempt. The id is cleared right after, so a repeated answer
        // to this one finds no match either.
        if (requestId.empty() || requestId != skillRequestId) return;
        skillRequestId.clear();
        skillReplyDeadline = 0;
        const auto success = message.find("success");
        const bool ok = success != message.end() &&
                        ((success->is_boolean() && success->get<bool>()) || (success->is_number() && success->get<double>() != 0));
        const int uses = std::clamp(toInt32(jsonDoubleOr(message, "uses_remaining")), 0, 3);
        if (ok) {
            // The arena server has granted the use; now the web back end books it. requestId
            // travels in the lambda because skillRequestId is already empty when the reply comes.
            postRequest("gameloop.php",
                        Json{{"action", "skill_try_use"}, {"skill_name", skillName}, {"go_skill_reserved", true},
                             {"go_uses_remaining", uses}},
                        [this, uses, requestId](const Json& reply, const HttpResponse& response) {
                            onSkillUseReply(reply, response, uses, requestId);
                        });
        } else {
            // A refusal frees the skill for another try. On success the lock is not touched here.
            skillLocked = false;
            std::string text = jsonTextOr(message, "message");
            if (text.empty()) text = tr("fight.noSkill");
            addCombatText(playerX, 0.0f, playerZ, text, 0xFF44AAFF, 18.0f);
        }
    } else if (t == "skill_use_state") {
        if (toInt64(jsonDoubleOr(message, "id")) != ownId) return;
        const int c = std::clamp(toInt32(jsonDoubleOr(message, "uses_remaining", skillUsesRemaining)), 0, 3);
        // A zero does not wipe a full count of 3 that has not been confirmed yet.
        if (!skillUsesConfirmed && skillUsesRemaining == 3 && c == 0) return;
        // The floor guards against reports that are too low: with floor 2 a reported 1 gives 2.
        // Otherwise the count can only fall, so 3 reported against 2 left changes nothing.
        if (!skillLocked && skillUsesFloor > 0 && c < skillUsesFloor) {
            skillUsesRemaining = skillUsesFloor;
            skillUsesChanged = true;
            applyPigRefill();
        } else if (skillUsesRemaining >= c) {
            skillUsesRemaining = c;
            skillUsesChanged = true;
        }
    } else if (t == "potion_ranges" || t == "arena_current") {
        applyPotionRanges(message);
    } else if (t == "ewige_macht_state") {
        applySlowState(message);
    } else if (t == "bird_swarm") {
        const int64_t id = toInt64(jsonDoubleOr(message, "id"));
        // Our own swarm is skipped. The test for at least 1 keeps a message without a valid id
        // from matching.
        if (id >= 1 && id == ownId) return;
        float x = jsonCoordOr(message, "x"), z = jsonCoordOr(message, "z");
        float nx = x, nz = z;
        if (decorNear(x, z, 5.5f, nx, nz)) {
            x = nx;
            z = nz;
        }
        birdSwarm(x, z, false);
    }
}

// Polled by the join gate: false means "ask again next frame". It starts the requests it needs,
// one of a kind at a time, and gives up waiting 2.5 s after its first waiting call.
bool ArenaScreen::campDataReady() {
    SessionState& s = app->session;
    // Comes first, even when the data is done, so a reply that missed the deadline still fills in
    // tag, title and color.
    readClanTitleReply();
    if (campDataDone) {
        if (s.playerTitle.empty()) s.playerTitle = tr("arena.novice");
        return true;
    }
    const std::string& base = app->config.api_base;
    if (s.clanTag.empty() && !clanTagMissing) {
        if (!campReply) campReply = getParsedAsync(base + "arena_client_lager.php");
    } else if (!s.playerTitle.empty() && s.campExtrasLoaded) {
        campDataDone = true;
        return true;
    }
    if ((s.playerTitle.empty() || !s.campExtrasLoaded) && !campExtraReply)
        campExtraReply = getParsedAsync(base + "client/lager_extra.php");
    const double t = now();
    if (campDataDeadline <= 0) campDataDeadline = t + kJoinWait;
    // Waits only while a reply is outstanding and the deadline lies ahead.
    if ((campReply || campExtraReply) && t < campDataDeadline) return false;
    if (s.playerTitle.empty()) s.playerTitle = tr("arena.novice");
    // Marks the extras as loaded even if they never came, so they are not asked for again; the
    // default title stands until a late reply replaces it.
    s.campExtrasLoaded = true;
    campDataDone = true;
    return true;
}

void ArenaScreen::readClanTitleReply() {
    SessionState& s = app->session;
    // A tag that was given but empty means "no tag" only without a clan id; clanTagMissing then
    // stops campDataReady from asking for it.
    auto applyTag = [&](const std::string& tag, bool tagGiven) {
        if (!tag.empty()) {
            s.clanTag = tag;
            if (s.clanId > 0) storeClanTag(clanTags, s.clanId, tag);
        } else if (tagGiven && s.clanId <= 0) {
            clanTagMissing = true;
        }
    };
    if (campReply && tasks::ready(*campReply)) {
        const Json reply = campReply->get().json;
        // A future gives its value once. The reset also tells campDataReady that nothing is
        // outstanding.
        campReply.reset();
        if (reply.is_object() && reply.value("ok", Json()).is_boolean() && reply["ok"].get<bool>()) {
            std::string tag;
            const Json& frame = jsonObject(reply, "frame");
            if (reply.contains("frame") && reply["frame"].is_object()) {
                tag = drawableText(jsonString(frame, "clan_tag"));
                s.campFrameLoaded = true;
            }
            const int64_t id = clanIdMember(reply, "clan_id");
            // The id is set before applyTag, which files the tag under it and judges an empty tag
            // by it.
            if (id > 0) s.clanId = id;
            applyTag(tag, true);
        }
    }
    if (campExtraReply && tasks::ready(*campExtraReply)) {
        const Json reply = campExtraReply->get().json;
        campExtraReply.reset();
        if (reply.is_object() && reply.value("ok", Json()).is_boolean() && reply["ok"].get<bool>()) {
            const std::string title = drawableText(jsonString(reply, "player_title"));
            if (!title.empty()) s.playerTitle = title;
            const auto color = reply.find("name_color");
            if (color != reply.end() && color->is_string()) {
                const std::string c = color->get<std::string>();
                // A malformed color clears the stored one, while a reply without a color leaves it
                // as it is.
                s.nameColor = c.size() == 7 && c[0] == '#' ? c : std::string();
            }
            s.campExtrasLoaded = true;
            const int64_t id = clanIdMember(reply, "clan_id");
            if (id > 0) s.clanId = id;
            // Here an absent "clan_tag" is not a statement about the clan, so it does not set
            // clanTagMissing.
            applyTag(drawableText(jsonString(reply, "clan_tag")), reply.contains("clan_tag"));
        }
    }
}

void ArenaScreen::requestFreshJoinToken() {
    if (tokenRequestPending) return;
    const int32_t arenaId = app->session.arenaId;
    if (arenaId <= 0) {
        // No token can be asked for without an arena, so the demand is dropped instead of blocking
        // the join gate.
        needFreshToken = false;
        return;
    }
    tokenRequestPending = true;
    postRequest("arena_ws_join_token.php", Json{{"arena_id", arenaId}}, [this](const Json& reply, const HttpResponse& response) {
        tokenRequestPending = false;
        // Cleared for failures too: the join then goes out with the old token, and a denial can
        // trigger one more renewal.
        needFreshToken = false;
        const auto token = reply.find("ws_join_token");
        if (tokenReplyOk(reply) && token != reply.end() && token->is_string()) {
            app->session.wsJoinToken = token->get<std::string>();
            lastJoinTokenAt = now();
            logInfo("WS join-token erneuert");
        } else {
            logWarn("WS join-token erneuern fehlgeschlagen (HTTP " + std::to_string(response.status) + ")");
        }
    });
}

void ArenaScreen::onJoinDenied(const std::string& reason) {
    // A lower-case copy is taken first because reason can refer to world.denyReason itself, which
    // is emptied below; do not read reason after that.
    const std::string lower = toLower(reason);
    const bool aboutToken = lower.find("token") != std::string::npos || lower.find("abgelaufen") != std::string::npos ||
                            lower.find("ungueltig") != std::string::npos || lower.find("ungültig") != std::string::npos;
    // Other reasons, and a second denial on the same connection, keep denyReason set, and that
    // stops the reconnects in handleSocket.
    if (!aboutToken || joinRenewTried) return;
    joinRenewTried = true;
    world.denyReason.clear();
    joined = false;
    needFreshToken = true;
    reconnectAt = 0;
    statusText = tr("arena.joinRenew");
    logWarn("join_denied wegen Token — Retry mit frischem Token");
    // An open socket is kept and joins again once the token is there. Otherwise a connect is
    // scheduled in 0.35 s, and the raised count makes the new connection demand a fresh token.
    if (socket.state == 2) {
        requestFreshJoinToken();
    } else {
        reconnectAt = now() + 0.35;
        ++reconnectCount;
    }
}

// Fills in our own values only where the server has given none. The check for a positive maxHp
// also keeps the clamp's bounds in order.
void ArenaScreen::restoreServerHp() {
    if (world.serverMaxHp > 0 || maxHp <= 0) return;
    world.serverMaxHp = maxHp;
    world.serverHp = std::clamp(hp, 0.0, maxHp);
    // A negative lastKnownHp stands for "not known yet"; a known value is kept.
    if (lastKnownHp < 0) lastKnownHp = world.serverHp;
}

// The server's hit points come first, then our own, and 100 of 100 when neither maximum is known.
// Join and state both use it, so they report by the same rule.
void ArenaScreen::hpForJoin(double& hpOut, double& maxOut) const {
    if (world.serverMaxHp > 0) {
        maxOut = world.serverMaxHp;
        hpOut = std::clamp(world.serverHp, 0.0, maxOut);
    } else if (maxHp > 0) {
        maxOut = maxHp;
        hpOut = std::clamp(hp, 0.0, maxOut);
    } else {
        hpOut = maxOut = 100;
    }
}
