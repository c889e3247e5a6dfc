// Weapon and armour wear.
#include "arena/play/weapon_wear.h"

#include <gtest/gtest.h>

// The hit counter, durability and due time are passed by reference and carried from call to call.
// A lost point sets the due time to now plus 1.2, here 11.2, unless one is already set: 9.7 stays.
TEST(WeaponWear, EveryFifthHitCostsOnePoint) {
    const struct {
        const char* name;
        bool thrownFifth, spear;
        int32_t durability;
        double dueBefore;
        int32_t durabilityAfter;
        double dueAfter;
    } cases[] = {
        {"melee", false, false, 50, 0, 49, 11.2},
        {"thrown fifth", true, false, 50, 0, 50, 0},
        {"spear in hand", false, true, 50, 0, 50, 0},
        {"already worn", false, false, 0, 0, 0, 0},
        {"post already due", false, false, 50, 9.7, 49, 9.7},
        {"last point", false, false, 1, 0, 0, 11.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t hits = 0, durability = c.durability;
        double due = c.dueBefore;
        for (int i = 0; i < 4; ++i) {
            // These four hits are never thrown; the table varies only the fifth.
            EXPECT_FALSE(countWeaponWear(hits, durability, due, false, c.spear, 10.0).pointLost);
            EXPECT_EQ(durability, c.durability);
        }
        const WeaponWearResult r = countWeaponWear(hits, durability, due, c.thrownFifth, c.spear, 10.0);
        // The count starts over even when the fifth hit costs nothing.
        EXPECT_EQ(hits, 0);
        EXPECT_EQ(durability, c.durabilityAfter);
        EXPECT_EQ(r.pointLost, c.durabilityAfter != c.durability);
        EXPECT_DOUBLE_EQ(due, c.dueAfter);
    }
}

TEST(WeaponWear, ArmourAndNotice) {
    int32_t hits = 0;
    int posts = 0;
    // Hits 5 and 10 each ask for a post, and two hits are left over.
    for (int i = 0; i < 12; ++i) posts += countArmorWear(hits);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(hits, 2);

    double noticeAt = 0;
    EXPECT_TRUE(wornNoticeDue(10.0, noticeAt));
    EXPECT_FALSE(wornNoticeDue(12.4, noticeAt));
    // Exactly 2.5 after the last notice is still too early. Refused calls leave noticeAt alone, or
    // 12.6 would be refused too.
    EXPECT_FALSE(wornNoticeDue(12.5, noticeAt));
    EXPECT_TRUE(wornNoticeDue(12.6, noticeAt));
    EXPECT_DOUBLE_EQ(noticeAt, 12.6);
}
