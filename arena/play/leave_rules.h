#pragma once
// Leaving the arena: a gladiator still in combat must wait, a fallen one leaves sooner and has
// the fall booked by the web back end first.
#include "app/http.h"
#include "app/json_read.h"

constexpr double kLeaveCombatWaitSec = 2.0;
constexpr double kFallenLeaveDelaySec = 3.0;

enum class LeaveStep {
    Ignore,     // a leave is already under way
    CombatWait, // hit within the last 2 s: the notice only
    Open,       // the summary opens and the countdown starts
};
LeaveStep leaveStep(bool summaryOpen, bool finishing, bool down, double lastHitTakenAt, double now);
// Seconds until the leave: 3 for a fallen gladiator, else the arena's exit delay.
double leaveDelay(bool down, double exitDelaySec);

// The fall counts as booked: transported, 2xx, success and not a duplicate.
bool deathBooked(const HttpResponse& response, const Json& reply);
// The "player_died" body; a fall at the hand of another player says so.
Json playerDiedBody(bool killedByPlayer);

// Seconds left until an arena switch is allowed.
double switchCooldownLeft(double switchAllowedAt, double now);
