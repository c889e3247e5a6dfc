// Leaving: the combat wait, the fallen delay, the booking answer and the switch cooldown.
#include "arena/play/leave_rules.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks the leave rules by passing times, flags and server replies in as plain values, so no
// arena, server or running clock is needed.
TEST(LeaveRules, CombatWaitAndDelay) {
    // The wait ends at exactly two seconds: 11.9 - 10.0 still waits, 12.0 - 10.0 opens. A lastHit
    // of 0 means no hit, so now = 1.0 opens at once. Being down skips the wait, but open or
    // finishing gives Ignore even then.
    const struct {
        bool open, finishing, down;
        double lastHit, now;
        LeaveStep step;
    } cases[] = {
        {false, false, false, 10.0, 11.9, LeaveStep::CombatWait},
        {false, false, false, 10.0, 12.0, LeaveStep::Open},
        {false, false, false, 0, 1.0, LeaveStep::Open},
        {false, false, true, 10.0, 10.5, LeaveStep::Open},
        {true, false, false, 0, 50, LeaveStep::Ignore},
        {false, true, true, 0, 50, LeaveStep::Ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(leaveStep(c.open, c.finishing, c.down, c.lastHit, c.now), c.step) << c.now - c.lastHit;
    EXPECT_DOUBLE_EQ(leaveDelay(true, 10), 3);
    EXPECT_DOUBLE_EQ(leaveDelay(false, 10), 10);
}

TEST(LeaveRules, DeathBooking) {
    auto response = [](long status, const char* error = "") {
        HttpResponse r;
        r.status = status;
        r.error = error;
        return r;
    };
    // The body is kept apart from the response, so the 500 and timeout rows show that a body
    // claiming success does not count without a good status. Flags may come as 1 and 0 instead of
    // true and false.
    const struct {
        HttpResponse response;
        const char* body;
        bool booked;
    } cases[] = {
        {response(200), R"({"success": true})", true},
        {response(200), R"({"success": 1, "duplicate_death_ignored": 0})", true},
        {response(200), R"({"success": true, "duplicate_death_ignored": true})", false},
        {response(200), R"({"success": false})", false},
        {response(500), R"({"success": true})", false},
        {response(0, "timeout"), R"({"success": true})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(deathBooked(c.response, Json::parse(c.body)), c.booked) << c.body << " " << c.response.status;
    EXPECT_EQ(playerDiedBody(false), Json::parse(R"({"action": "player_died"})"));
    const Json pvp = playerDiedBody(true);
    // The type is checked separately because a JSON 1.0 would also compare equal to 1.
    EXPECT_TRUE(pvp["pvp_death"].is_number_integer());
    EXPECT_EQ(pvp["pvp_death"], 1);
}

TEST(LeaveRules, SwitchCooldown) {
    // 104.2 - 100 leaves 4.2 seconds, which rounds up to 5.
    EXPECT_DOUBLE_EQ(std::ceil(switchCooldownLeft(104.2, 100)), 5);
    // An end already past gives 0, not -10.
    EXPECT_DOUBLE_EQ(switchCooldownLeft(90, 100), 0);
    EXPECT_DOUBLE_EQ(switchCooldownLeft(0, 100), 0);
}
