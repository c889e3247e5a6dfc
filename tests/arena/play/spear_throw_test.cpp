// Spear throws: volley size, kind, range and the back end's answers.
#include "arena/play/spear_throw.h"

#include <gtest/gtest.h>

TEST(SpearThrow, VolleySize) {
    const struct {
        bool triple;
        int32_t charges;
        bool spear;
        double quad, u;
        int32_t n;
    } cases[] = {{false, 3, true, 50, 0, 1}, {true, 0, true, 50, 0, 1}, {true, 2, false, 50, 0, 1}, {true, 2, true, 0, 0, 3},
                 {true, 2, true, 50, 49.9, 4}, {true, 2, true, 50, 50, 3}, {true, 1, true, 100, 99.99, 4}};
    for (const auto& c : cases) EXPECT_EQ(volleySize(c.triple, c.charges, c.spear, c.quad, c.u), c.n) << c.quad << " " << c.u;
    EXPECT_DOUBLE_EQ(launchDraw100(0), 0);
    // The largest input must stay below 100, or a quad chance of 100 could miss. The expected
    // value equals the upper 24 bits divided by 2^24.
    EXPECT_DOUBLE_EQ(launchDraw100(0xFFFFFFFFu), 16777215.0 / 16777216.0 * 100);
    EXPECT_DOUBLE_EQ(launchDraw100(0x80000000u), 50);
}

// A horn rules out a lance, and so does "tonat". The golden horn is known by its name or by
// "cornug" in a model path, so the text may hold both name and path.
TEST(SpearThrow, KindFromTheNames) {
    const struct {
        const char* text;
        int32_t horn;
        bool lance;
    } cases[] = {{"speer", 0, false},          {"cornu", 1, false},       {"goldenes cornu", 2, false},
                 {"cornu assets/cornug.glb", 2, false}, {"lanze", 0, true}, {"tonat lanze", 0, false},
                 {"cornu lanze", 1, false}};
    for (const auto& c : cases) {
        const ThrowKind k = throwKindOf(c.text);
        EXPECT_EQ(k.horn, c.horn) << c.text;
        EXPECT_EQ(k.lance, c.lance) << c.text;
    }
}

// The range starts at 14 and the bonus adds 0 to 4, so 7 gives 18 while -3 and NAN give 14. The
// boost counts only while boosted throws are left: 14 + 2 + 5 = 21 with one throw, 16 with none.
// The first boosted case would reach 30 but is held at 24.
TEST(SpearThrow, Range) {
    const struct {
        double bonus;
        float boost;
        int32_t throws;
        float range;
    } cases[] = {{0, 0, 0, 14}, {7, 12, 3, 24}, {7, 0, 0, 18}, {-3, 0, 0, 14}, {2, 5, 0, 16}, {2, 5, 1, 21}, {NAN, 0, 0, 14}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(spearRange(c.bonus, c.boost, c.throws), c.range) << c.bonus << " " << c.boost;
}

// Any nonzero number counts as success, even 0.5, but the string "1" does not. Durability is cut
// to a whole number (6.9 gives 6).
TEST(SpearThrow, LaunchReply) {
    const struct {
        const char* body;
        // A durability of 0 means nothing by itself: hasDurability tells whether the reply carried
        // one.
        bool success, hasDurability;
        int64_t durability;
        const char* message;
    } cases[] = {
        {R"({"success": true, "new_durability": 7})", true, true, 7, ""},
        {R"({"success": 1, "new_durability": 6.9})", true, true, 6, ""},
        {R"({"success": 0.5})", true, false, 0, ""},
        {R"({"success": "1", "new_durability": "5"})", false, false, 0, ""},
        {R"({"success": false, "message": "Kein Vorrat"})", false, false, 0, "Kein Vorrat"},
        {R"({"success": false, "message": 12})", false, false, 0, ""},
        {R"([1, 2])", false, false, 0, ""},
    };
    for (const auto& c : cases) {
        const LaunchReply r = readLaunchReply(Json::parse(c.body));
        EXPECT_EQ(r.success, c.success) << c.body;
        EXPECT_EQ(r.hasDurability, c.hasDurability) << c.body;
        EXPECT_EQ(r.newDurability, c.durability) << c.body;
        EXPECT_EQ(r.message, c.message) << c.body;
    }
    // A default Json is null, which has to read as a failed launch just as an array does.
    EXPECT_FALSE(readLaunchReply(Json()).success) << "transport failure";
}

TEST(SpearThrow, TripleChargeReplies) {
    // With armed false and no charges, a stack of 2 still keeps the triple armed with one charge,
    // while a stack of 0 removes the item. A stack of -1 means the reply named none, and then
    // nothing is removed.
    const struct {
        const char* body;
        bool keep;
        int32_t charges, slot;
        int64_t stack;
        bool remove, consumed;
    } cases[] = {
        {R"({"success": true, "charges_remaining": 2, "belt_slot": 4})", true, 2, 4, -1, false, true},
        {R"({"success": true, "slot_remaining": 3})", true, 3, 6, -1, false, true},
        {R"({"success": true})", true, 1, 6, -1, false, true}, // armed unless told otherwise
        {R"({"success": true, "armed": false, "charges_remaining": 0, "stack_quantity": 2})", true, 1, 6, 2, false, true},
        {R"({"success": true, "armed": false, "charges_remaining": 0, "stack_quantity": 0})", false, 0, 6, 0, true, true},
        {R"({"success": true, "armed": 0, "charges_remaining": 0})", false, 0, 6, -1, false, true},
        {R"({"success": true, "armed": "yes", "charges_remaining": 0, "stack_quantity": 0, "belt_slot": 2})", false, 0, 2, 0, true, true},
        {R"({"success": false, "charges_remaining": 5})", false, 0, 6, -1, false, false},
        {R"("oops")", false, 0, 6, -1, false, false},
    };
    for (const auto& c : cases) {
        // The 6 is the belt slot used when the reply names none. A failed or malformed reply keeps
        // it as well, with nothing armed or consumed.
        const TripleReply r = readTripleReply(Json::parse(c.body), 6);
        EXPECT_EQ(r.keepArmed, c.keep) << c.body;
        EXPECT_EQ(r.charges, c.charges) << c.body;
        EXPECT_EQ(r.beltSlot, c.slot) << c.body;
        EXPECT_EQ(r.stack, c.stack) << c.body;
        EXPECT_EQ(r.removeItem, c.remove) << c.body;
        EXPECT_EQ(r.sendConsumed, c.consumed) << c.body;
    }
}
