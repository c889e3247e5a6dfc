/*
 * Answers from plain values passed in whether a leave may start, how long it runs and whether a
 * fall was booked. No state is kept here, so the caller supplies both the flags and the clock.
 */
#include "arena/play/leave_rules.h"

#include "arena/play/json_tolerant.h"

LeaveStep leaveStep(bool summaryOpen, bool finishing, bool down, double lastHitTakenAt, double now) {
    if (summaryOpen || finishing) return LeaveStep::Ignore;
    // A lastHitTakenAt of 0 skips the wait. Hit at 10.0, the gladiator waits at 11.9 and may leave
    // at 12.0.
    if (!down && lastHitTakenAt > 0 && now - lastHitTakenAt < kLeaveCombatWaitSec) return LeaveStep::CombatWait;
    return LeaveStep::Open;
}

double leaveDelay(bool down, double exitDelaySec) { return down ? kFallenLeaveDelaySec : exitDelaySec; }

bool deathBooked(const HttpResponse& response, const Json& reply) {
    return response.ok() && arena::jsonBool(reply, "success") && !arena::jsonBool(reply, "duplicate_death_ignored");
}

Json playerDiedBody(bool killedByPlayer) {
    Json body{{"action", "player_died"}};
    if (killedByPlayer) body["pvp_death"] = 1;
    return body;
}

double switchCooldownLeft(double switchAllowedAt, double now) {
    const double left = switchAllowedAt - now;
    return left > 0 ? left : 0;
}
