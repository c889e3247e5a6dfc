/*
 * Checks the bookkeeping of weapon coats without servers or a window; the clock is passed in as a
 * plain number. AlloyState holds the coat in use as type and hitsLeft, next to a map with the coat
 * of each weapon slot. Loading a slot copies its entry into the pair in use, and a recorded hit
 * uses up one charge, updates the slot and adds to a batch for the back end. Snapshots carry the
 * slots as JSON text and are merged back entry by entry.
 */
#include "arena/play/alloys.h"

#include <gtest/gtest.h>

namespace {

TEST(Alloys, EachSlotKeepsItsCoatAcrossSwitches) {
    AlloyState s;
    s.slots[3] = AlloySlot{"fire", 5};
    loadSlotAlloy(s, 3);
    EXPECT_EQ(s.type, "fire");
    EXPECT_EQ(s.hitsLeft, 5);
    // Slot 1 has no entry, so the pair in use is emptied while slot 3 keeps its 5 hits.
    loadSlotAlloy(s, 1);
    EXPECT_EQ(s.type, "");
    EXPECT_EQ(s.hitsLeft, 0);
    EXPECT_EQ(s.slots.at(3).hitsLeft, 5);
    // Slots outside 1..9 mean the nearest one; a coat with a wrong type or no hits is none.
    s.slots[9] = AlloySlot{"tin", 2};
    loadSlotAlloy(s, 40);
    EXPECT_EQ(s.type, "tin");
    s.slots[2] = AlloySlot{"Fire", 4};
    loadSlotAlloy(s, 2);
    EXPECT_EQ(s.type, "");
}

TEST(Alloys, ChargesBatchWithinAQuarterSecondAndTheLastOneEndsOrRenews) {
    struct Case {
        bool keepDust;
        AlloyHitResult last;
        int32_t hitsAfter;
        const char* typeAfter;
    } cases[] = {
        {false, AlloyHitResult::Ended, 0, ""},
        {true, AlloyHitResult::Renew, 12, "fire"},
    };
    for (const Case& c : cases) {
        AlloyState s;
        s.type = "fire";
        s.hitsLeft = 2;
        // Two hits are left: this one leaves 1 and stores it in the slot. The next uses the last,
        // which ends the coat, or with keepDust refills it to the maximum of 12.
        EXPECT_EQ(recordAlloyHit(s, true, 77, 3, 12, c.keepDust, 10.0), AlloyHitResult::Stored);
        EXPECT_EQ(s.slots.at(3).hitsLeft, 1);
        EXPECT_EQ(recordAlloyHit(s, false, 0, 3, 12, c.keepDust, 10.2), c.last);
        // Both hits travel in one batch, due a quarter second after the first.
        ASSERT_EQ(s.batch.size(), 2u);
        EXPECT_DOUBLE_EQ(s.batchDueAt, 10.25);
        EXPECT_EQ(s.batch[0], Json::parse(R"({"kind":"enemy","weapon_slot":3,"db_id":77,"type":"fire","ws_server_consumed":true})"));
        EXPECT_EQ(s.batch[1], Json::parse(R"({"kind":"crate","weapon_slot":3})"));
        EXPECT_EQ(s.hitsLeft, c.hitsAfter) << c.keepDust;
        EXPECT_EQ(s.type, c.typeAfter);
        // An ended coat takes its slot entry with it, so the further hit below finds nothing to
        // use and gives None.
        EXPECT_EQ(s.slots.count(3), c.keepDust ? 1u : 0u);
        EXPECT_EQ(recordAlloyHit(s, true, 1, 3, 12, false, 11), c.keepDust ? AlloyHitResult::Stored : AlloyHitResult::None);
    }
}

TEST(Alloys, SnapshotRoundTripsAndAMergeReportsOnlyRealChanges) {
    AlloyState s;
    s.slots[1] = AlloySlot{"tin", 4};
    s.slots[5] = AlloySlot{"poison", 0}; // used up: not in the snapshot
    const std::string text = alloySnapshot(s).dump();
    // Comparing text works because the keys are written in alphabetical order, hits_left before
    // type.
    EXPECT_EQ(text, R"({"1":{"hits_left":4,"type":"tin"}})");

    AlloyState same;
    same.slots[1] = AlloySlot{"tin", 4};
    EXPECT_FALSE(mergeAlloySnapshot(same, text));

    // Each merge starts from tin with 4 hits in slot 1, which stays even if the snapshot does not
    // name it. Hits may come as text, and " 7x" is read as slot 7. Slots 0 and 10 are dropped
    // here, not moved to the nearest slot as in loadSlotAlloy.
    struct Case {
        const char* snapshot;
        bool changed;
        size_t slots;
    } cases[] = {
        {R"({"1":{"type":"tin","hits_left":3}})", true, 1},
        {R"({"2":{"type":"fire","hits_left":"6"}})", true, 2},
        {R"({" 7x":{"type":"poison","hits_left":2}})", true, 2},
        {R"({"0":{"type":"fire","hits_left":3},"10":{"type":"fire","hits_left":3}})", false, 1},
        {R"({"3":{"type":"Fire","hits_left":3}})", false, 1},
        {R"({"abc":{"type":"fire","hits_left":3},"4":"fire"})", false, 1},
        {R"({"4":{"type":"fire","hits_left":0}})", false, 1},
        {"not json", false, 1},
        {"", false, 1},
    };
    for (const Case& c : cases) {
        AlloyState t;
        t.slots[1] = AlloySlot{"tin", 4};
        EXPECT_EQ(mergeAlloySnapshot(t, c.snapshot), c.changed) << c.snapshot;
        EXPECT_EQ(t.slots.size(), c.slots) << c.snapshot;
    }

    s.type = "tin";
    s.hitsLeft = 4;
    // Slot 0 is sent as 1, and the used-up coat of slot 5 is left out as in the snapshot.
    EXPECT_EQ(alloyStateRequest(s, 0),
              Json::parse(R"({"action":"set_alloy_state","weapon_slot":1,"slots":{"1":{"type":"tin","hits_left":4}},"type":"tin","hits_left":4})"));
}

TEST(Alloys, UseReplyHitsAreCutToTheMaximum) {
    struct Case {
        const char* reply;
        int32_t hits;
    } cases[] = {
        {R"({"alloy_hits_left": 40})", 12},
        {R"({"alloy_hits_left": 5, "alloy_hits_max": 9})", 5},
        {R"({"alloy_hits_left": 0, "alloy_hits_max": 9})", 9},
        {R"({"alloy_hits_left": "7"})", 7},
        {R"({})", 12},
        {R"({"alloy_hits_left": -3})", 12},
    };
    // The 12 is the maximum when the reply names none. Hits of 0 or less, or missing ones, mean a
    // full coat: 0 with a maximum of 9 gives 9.
    for (const Case& c : cases) EXPECT_EQ(alloyHitsFromReply(Json::parse(c.reply), 12), c.hits) << c.reply;
}

TEST(Alloys, SessionTypeStaysWithKeepDustOnly) {
    AlloyState s;
    EXPECT_EQ(sessionAlloyType(s, "fire", false), "");
    EXPECT_EQ(sessionAlloyType(s, "fire", true), "fire");
    s.type = "tin";
    s.hitsLeft = 1;
    // A coat in use wins over the session's type, even with keepDust.
    EXPECT_EQ(sessionAlloyType(s, "fire", true), "tin");
}

} // namespace
