// Leaving the arena as a transaction with the web back end: the death booking, the exit intent,
// the session finish with the session's totals, the protection save, then back to the hub. Each
// step is a member function that the previous reply calls; no callable keeps itself alive.
#include "app/log.h"
#include "app/app_context.h"
#include "arena/session/arena_screen.h"
#include "arena/session/reply_fields.h"
#include "arena/world/model_sets.h"
#include "gfx/model.h"
#include "ui/localization.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int32_t kMaxProtectionSends = 6;

std::string replyHead(const Json& reply, size_t limit) {
    std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > limit) text.resize(limit);
    return printableForLog(text);
}


// The totals after a confirmed finish: what its body was built from is booked and goes; what was
// won while the finish was on its way (a kill credit, a loot reply) stays for the next one.
void takeBooked(SessionCounters& totals, const SessionCounters& booked) {
    // A difference of rounding is no gain.
    auto rest = [](double now, double then) {
        const double left = now - then;
        return std::abs(left) < 1e-9 ? 0.0 : left;
    };
    totals.kills -= booked.kills;
    totals.crates -= booked.crates;
    totals.sp = rest(totals.sp, booked.sp);
    totals.silver = rest(totals.silver, booked.silver);
    totals.gold = rest(totals.gold, booked.gold);
    for (size_t i = 0; i < totals.totals.size(); ++i) totals.totals[i] -= booked.totals[i];
    totals.extraA -= booked.extraA;
    totals.extraB -= booked.extraB;
    totals.jackpot = rest(totals.jackpot, booked.jackpot);
    // The largest single loot: one won since the body was built is kept.
    if (totals.lastSilverLoot == booked.lastSilverLoot) totals.lastSilverLoot = 0;
}

// The player stands in the safe zone, outside the combat rectangle.
bool outsideCombatRect(const ArenaScreen& s) {
    return s.playerX < -s.safeZoneLeft || s.playerX > s.safeZoneRight || s.playerZ < -s.safeZoneBottom ||
           s.playerZ > s.safeZoneTop;
}

} // namespace

double ArenaScreen::deathDelay(const std::string& character, int32_t trainingTier) {
    const ModelSet& set = resolveGladiatorModels(character, trainingTier);
    if (set.dead && set.dead->ready()) return std::max(static_cast<double>(set.dead->duration()), 0.8);
    return 1.6;
}

void ArenaScreen::requestLeave() {
    if (leaveSummaryOpen || leaving) return;
    const double t = now();
    isDead = world.serverMaxHp > 0 && world.serverHp <= 0;
    if (isDead) noteSpAtDeath();
    if (!isDead && lastHitTakenAt > 0 && t - lastHitTakenAt < 2) {
        noticeText = tr("fight.leaveWait");
        noticeSetAt = t;
        return;
    }
    clickMoveActive = false;
    leaveStatusText.clear();
    leaveSummaryOpen = true;
    if (isDead) {
        leaveAt = t + 3;
        beginDeathBook();
    } else {
        leaveAt = t + exitDelaySec;
    }
}

void ArenaScreen::beginDeathBook() {
    if (deathBooked || deathBookInFlight || deathLockRead) return;
    hp = 0;
    deathBookInFlight = true;
    const bool pvp = pvpDeath;
    Json body{{"action", "player_died"}};
    if (pvp) body["pvp_death"] = 1;
    postRequest("gameloop.php", body, [this, pvp](const Json& reply, const HttpResponse& response) {
        logInfo("player_died " + std::string(pvp ? "pvp " : "gegner ") + "HTTP " + std::to_string(response.status) + " " +
                replyHead(reply, 280));
        deathBookInFlight = false;
        const bool ok = replySucceeded(reply, response);
        const bool duplicate = jsonFlag(reply, "duplicate_death_ignored");
        // A second refusal, failure or duplicate after the death-lock read counts as booked.
        if ((ok && !duplicate) || deathLockReadUsed) {
            deathBooked = true;
            return;
        }
        deathLockReadUsed = true;
        deathLockRead = Http::getAsync(app->config.web_base + "index.php?page=lager&left_arena=1");
    });
}

void ArenaScreen::updateDeathState() {
    const double t = now();
    SessionState& session = app->session;

    if (world.serverMaxHp > 0 && serverHpLastFrame > 0 && serverHpLastFrame > world.serverHp + 0.5) {
        const int64_t drop = static_cast<int64_t>(std::floor(serverHpLastFrame - world.serverHp));
        if (drop > 0) showDamageNumber("self", drop, false, true);
        lastHitTakenAt = t;
        combatTimers.lastCombatAt = t;
        const double until = t + (outsideCombatRect(*this) ? protectionSec2 : protectionSec);
        protectionEndsAt = std::max(protectionEndsAt, until);
        // The session keeps it too: the next arena screen still waits for it.
        session.lastCombatTime = std::max(session.lastCombatTime, until);
    }
    serverHpLastFrame = world.serverHp;

    if (!leaveSummaryOpen && !leaving && world.serverMaxHp > 0 && world.serverHp <= 0 && spawnPlaced) {
        isDead = true;
        noteSpAtDeath();
        clickMoveActive = false;
        leaveSummaryOpen = true;
        leaveStatusText.clear();
        leaveAt = t + 3;
        beginDeathBook();
    }

    if (isDead && !playerDiedSent) {
        if (deathAt <= 0) deathAt = t;
        if (t - deathAt >= deathDelay(session.characterKind, session.trainingTier) && socket.state == 2) {
            playerDiedSent = true;
            socket.send(Json{{"t", "player_died"}, {"arena", session.arenaId}});
        }
    }

    for (auto it = world.players.begin(); it != world.players.end();) {
        RemotePlayer& p = it->second;
        if (p.maxHp > 0 && p.hp <= 0 && p.deathSeenAt <= 0) p.deathSeenAt = t;
        if (p.leftWhileDead && t >= (p.deathSeenAt > 0 ? p.deathSeenAt : t) + deathDelay(p.character, p.trainingTier))
            it = world.players.erase(it);
        else
            ++it;
    }

    if (!leaveSummaryOpen) return;
    if (isDead) pollLostSp();
    if (!leaveSummaryOpen || leaving) return;
    if (!isDead && lastHitTakenAt > 0 && t - lastHitTakenAt < 2) {
        // A hit calls the leave off; the summary closing is all the player sees of it.
        leaveSummaryOpen = false;
        return;
    }
    if (t < leaveAt) return;
    if (isDead && pvpDeath && spLost <= 0.0001 && spPollCount < 12) return;
    finishLeave();
}

static void sendFinish(ArenaScreen& s, std::shared_ptr<const SessionCounters> booked);

void ArenaScreen::finishLeave() {
    if (leaving) return;
    const bool dead = isDead || (world.serverMaxHp > 0 && world.serverHp <= 0);
    if (dead && !deathBooked) {
        beginDeathBook();
        return;
    }
    leaving = true;
    if (!dead && socket.state == 2) socket.send(Json{{"t", "leave"}});
    postAlloyHits();

    const SessionCounters& totals = app->session.sessionCounters;
    auto booked = std::make_shared<const SessionCounters>(totals);
    double silver = totals.silver;
    if (!dead) silver += silver * totals.kills * killSilverBonusPct / 100.0;
    const double sessionSilver = std::round(silver * 100.0) / 100.0; // halves away from zero
    finishBody = Json{{"action", "finish_arena_session"},
                      {"session_silver", sessionSilver},
                      {"session_gold", 0},
                      {"session_sp", totals.sp},
                      {"kills", totals.kills},
                      {"crates", totals.crates},
                      {"skip_kill_silver_bonus", dead},
                      {"leave_via_button", !dead},
                      {"exit_from_death", dead}};
    leaveMaxHpOut = world.serverMaxHp > 0 ? world.serverMaxHp : maxHp;
    leaveHpOut = dead ? 0.0 : std::max(world.serverMaxHp > 0 ? world.serverHp : hp, 0.0);
    leaveProtectionKnown = dead || leaveMaxHpOut > 0;

    if (dead) {
        sendFinish(*this, booked);
        return;
    }
    // The exit intent's answer is not examined: the finish follows whatever it says.
    postRequest("gameloop.php", Json{{"action", "mark_arena_exit_intent"}},
                [this, booked](const Json&, const HttpResponse&) { sendFinish(*this, booked); });
}

// The finish step: the body again after each refusal, for as long as it takes (the totals must not
// be lost), each send a little later than the one before, then the protection save. It holds the
// totals the body was built from; a confirmed finish takes away those, not what came since.
static void sendFinish(ArenaScreen& s, std::shared_ptr<const SessionCounters> booked) {
    s.leaveAttempts += 1;
    const double delay = std::min(1.0 + 0.4 * s.leaveAttempts, 5.0);
    s.enqueueRequest("gameloop.php", s.finishBody, [&s, booked](const Json& reply, const HttpResponse& response) {
        if (!replySucceeded(reply, response)) {
            s.leaveStatusText = "Warte auf Speicher-Bestätigung... (" + std::to_string(s.leaveAttempts) + ")";
            sendFinish(s, booked);
            return;
        }
        s.leaveStatusText.clear();
        SessionState& session = s.app->session;
        takeBooked(session.sessionCounters, *booked);
        session.sessionSetA.clear();
        session.sessionSetB.clear();
        session.lifeCarrySet = false;
        session.lifeCarryCount = 3;
        if (!s.leaveProtectionKnown) {
            s.returnToHub();
            return;
        }
        s.protectionFailures = 0;
        s.sendProtectionStep();
    }, delay);
}

void ArenaScreen::sendProtectionStep() {
    const double delay = protectionFailures == 0 ? 0.0 : std::min(0.8 + 0.4 * protectionFailures, 5.0);
    enqueueRequest("gameloop.php",
                   Json{{"action", "save_protection"}, {"current_protection", leaveHpOut}, {"player_max_hp", leaveMaxHpOut}},
                   [this](const Json& reply, const HttpResponse& response) {
                       char hpText[64];
                       std::snprintf(hpText, sizeof hpText, "%f", leaveHpOut);
                       logInfo("save_protection " + std::string(hpText) + " HTTP " + std::to_string(response.status) + " " +
                               replyHead(reply, 200));
                       if (replySucceeded(reply, response)) {
                           returnToHub();
                           return;
                       }
                       protectionFailures += 1;
                       if (protectionFailures >= kMaxProtectionSends) {
                           returnToHub();
                           return;
                       }
                       sendProtectionStep();
                   },
                   delay);
}

void ArenaScreen::returnToHub() {
    socket.stop();
    app->setScreen(1);
}
