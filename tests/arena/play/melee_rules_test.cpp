// Who a strike may hit: reach and cone, the rectangle, the gate, sparing, the swing's turn and
// the chipping of world objects.
#include "arena/play/melee_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
}

TEST(MeleeRules, ReachAndCone) {
    // The gladiator at the origin strikes along +z.
    const struct {
        float distance, degreesOff, reach;
        bool hit;
    } cases[] = {{4, 70, 5.5f, false}, {2.9f, 70, 5.5f, true},  {2.9f, 180, 5.5f, true}, {4, 50, 5.5f, true},
                 {5.49f, 0, 5.5f, true}, {5.5f, 0, 5.5f, false}, {7, 0, 7.5f, true},     {0.00001f, 0, 5.5f, false},
                 {3.0f, 61, 5.5f, false}};
    for (const auto& c : cases) {
        const float a = c.degreesOff * std::numbers::pi_v<float> / 180;
        EXPECT_EQ(inStrikeReach(0, 0, c.distance * std::sin(a), c.distance * std::cos(a), c.reach, 0, 1), c.hit)
            << c.distance << " at " << c.degreesOff;
    }
}

TEST(MeleeRules, CombatRectangleIsInclusive) {
    const CombatRect rect{10, 20, 30, 40}; // x in [-10, 20], z in [-40, 30]
    const struct {
        float x, z;
        bool inside;
    } cases[] = {{-10, 0, true}, {20, 30, true}, {0, -40, true}, {-10.1f, 0, false}, {20.1f, 0, false}, {0, 30.1f, false},
                 {0, -40.1f, false}};
    for (const auto& c : cases) EXPECT_EQ(inCombatRect(rect, c.x, c.z), c.inside) << c.x << "," << c.z;
}

TEST(MeleeRules, HitGate) {
    const struct {
        double now, lastHit, strikeStart;
        bool volley, open;
    } cases[] = {
        {10.0, 0, -1, false, true},     // never hit
        {10.0, 9.5, -1, false, false},  // 0.5 s after a hit
        {10.0, 9.2, -1, false, true},   // 0.8 s
        {10.0, 9.5, -1, true, true},    // volley hits pass
        {10.0, 10.0, 10.0, false, true}, // later targets of the same strike
        {10.06, 10.0, 10.0, false, false},
        {10.0, 10.0, 10.01, false, false}, // a strike start in the future does not open it
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitGateOpen(c.now, c.lastHit, c.strikeStart, c.volley), c.open) << c.now << " " << c.lastHit << " " << c.strikeStart;
}

TEST(MeleeRules, RestingPlayersAreSpared) {
    const CombatRect rect;
    const int64_t now = 1'000'000;
    const struct {
        float x;
        bool serverSafe;
        int64_t lastHurt;
        bool spared;
    } cases[] = {
        {0, true, now - 60000, false},   // inside the rectangle nobody is protected
        {70, true, 0, true},             // the server's flag
        {70, false, 0, false},           // never seen hurt: fair game
        {70, false, now - 14999, false}, // hurt within the delay
        {70, false, now - 15000, true},  // rested for the whole delay
    };
    for (const auto& c : cases) EXPECT_EQ(restingInSafeZone(rect, c.x, 0, c.serverSafe, c.lastHurt, now, 15.0), c.spared) << c.x << " " << c.lastHurt;
}

TEST(MeleeRules, ClanMates) {
    const std::unordered_map<int64_t, std::string> tags{{5, "ROM"}, {6, "GAL"}};
    const struct {
        int64_t ownClan;
        const char* ownTag;
        int64_t clan;
        const char* name;
        bool mate;
    } cases[] = {
        {5, "", 5, "Marcus", true},     {5, "ROM", 6, "Gaius", false},  {0, "ROM", 0, "[ROM] Titus", true},
        {0, "ROM", 0, "[ROMA] Titus", false}, {0, "", 0, "[] Titus", false}, {0, "ROM", 5, "Titus", true},
        {0, "ROM", 6, "Titus", false}, {0, "rom", 5, "Titus", false}, {0, "ROM", 9, "Titus", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameClan(c.ownClan, c.ownTag, c.clan, c.name, tags), c.mate) << c.name << " " << c.ownTag;
}

TEST(MeleeRules, FallenPlayers) {
    const struct {
        const char* anim;
        double hp, maxHp;
        bool fallen;
    } cases[] = {{"dead", 50, 100, true}, {"die", 50, 100, true}, {"idle", 0, 100, true}, {"idle", 0, 0, false},
                 {"idle", -5, 0, false}, {"Dead", 50, 100, false}, {"walk", 1, 100, false}};
    for (const auto& c : cases) EXPECT_EQ(fallenPlayer(c.anim, c.hp, c.maxHp), c.fallen) << c.anim << " " << c.hp << "/" << c.maxHp;
}

TEST(MeleeRules, LockAndSwingTurn) {
    EXPECT_TRUE(lockMovesTo(0, 4, 0, 0));
    EXPECT_TRUE(lockMovesTo(4, 4, 100, 5.5));
    EXPECT_FALSE(lockMovesTo(3, 4, 7.5, 5.5));
    EXPECT_TRUE(lockMovesTo(3, 4, 7.6, 5.5));
    EXPECT_TRUE(lockMovesTo(3, 4, 1e9, 5.5)); // vanished

    SwingChoice a; // enemy at 4, crate at 2: the crate
    offerSwingTarget(a, SwingTarget::Enemy, 4);
    offerSwingTarget(a, SwingTarget::Crate, 2);
    EXPECT_EQ(a.kind, SwingTarget::Crate);
    SwingChoice b; // enemy at 5, player at 3: the player
    offerSwingTarget(b, SwingTarget::Enemy, 5);
    offerSwingTarget(b, SwingTarget::Player, 3);
    EXPECT_EQ(b.kind, SwingTarget::Player);
    SwingChoice c; // an equal distance keeps the first
    offerSwingTarget(c, SwingTarget::Enemy, 3);
    offerSwingTarget(c, SwingTarget::Player, 3);
    EXPECT_EQ(c.kind, SwingTarget::Enemy);
}

TEST(MeleeRules, ChippingWorldObjects) {
    const std::vector<ChipCandidate> objects = {
        {0, 2, 1, 0},    // a wall: never
        {0, 2.5f, 1, 1}, // a tree ahead
        {0, 2.0f, 1, 3}, // nearer, ahead
        {0, -1, 1, 1},   // behind
        {5, 0.5f, 1, 2}, // far off to the side
    };
    EXPECT_EQ(chooseChipTarget(objects, 0, 0, 0, 1), 2);
    EXPECT_EQ(chooseChipTarget(objects, 0, 0, 0, -1), 3);
    EXPECT_EQ(chooseChipTarget({{0, 9, 10, 1}}, 0, 0, 0, 1), -1) << "reach stops at 8";
    EXPECT_FLOAT_EQ(chipReach(0), 2.4f);
    EXPECT_FLOAT_EQ(chipReach(2), 3.6f);
    EXPECT_FLOAT_EQ(chipReach(50), 8.0f);
    EXPECT_FLOAT_EQ(chipHeight(0.3f, 0), 1.26f);
    EXPECT_FLOAT_EQ(chipHeight(1, 0), 2.1f);
    EXPECT_FLOAT_EQ(chipHeight(2, 3), 6.0f);
    EXPECT_FLOAT_EQ(chipHeight(1, 0.3f), 2.1f) << "a flat model keeps the default";

    // Five chips on one object: the fourth reaches 0.5, the fifth stays there and is full.
    double amount = 0;
    bool full = false;
    for (int i = 0; i < 5; ++i) {
        full = amount >= kChipMax;
        amount = nextChipAmount(amount);
    }
    EXPECT_DOUBLE_EQ(amount, 0.5);
    EXPECT_TRUE(full);
}
