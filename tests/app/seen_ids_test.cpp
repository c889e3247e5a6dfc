/*
 * Checks a set of server ids that keeps short ids as text and long ones as 16 bytes, so a huge id
 * cannot fill the memory. Each test inserts ids and then asks the set about them; the tests here
 * share no state.
 */
#include "app/seen_ids.h"

#include "platform/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Ids that differ only in their last byte, far longer than a real server's.
std::string longId(char last) { return std::string(size_t(1) << 20, 'k') + last; }

TEST(SeenIds, KeepShortIdsAsTheyCameAndLongOnesByADigest) {
    struct Case {
        const char* what;
        std::string id;
        size_t kept;
    };
    const Case cases[] = {
        {"a real kill key", "enemy:k-8f3a2c", 14},
        {"at the limit", std::string(kSeenIdTextKept, 'a'), kSeenIdTextKept},
        {"one past the limit", std::string(kSeenIdTextKept + 1, 'a'), 16},
        {"a megabyte", longId('x'), 16},
        {"empty", "", 0},
    };
    // A repeat is passed as a fresh string, so it has to be found by its content and not by its
    // address.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SeenId(c.id).keptBytes(), c.kept);
        SeenIds set;
        EXPECT_TRUE(set.insert(c.id));
        EXPECT_FALSE(set.insert(std::string(c.id))) << "a repeat is known again";
        EXPECT_TRUE(set.contains(c.id));
        EXPECT_EQ(set.keptBytes(), c.kept);
        EXPECT_EQ(set.erase(c.id), 1u);
        EXPECT_FALSE(set.contains(c.id));
    }
}

TEST(SeenIds, TellLongIdsApartByTheirWholeText) {
    SeenIds set;
    EXPECT_TRUE(set.insert(longId('a')));
    EXPECT_TRUE(set.insert(longId('b')));
    EXPECT_FALSE(set.contains(longId('c')));
    // The part that all the long ids share is itself past the limit and must not match any of
    // them.
    EXPECT_FALSE(set.contains(std::string(size_t(1) << 20, 'k')));
    // A short id made of a long one's digest bytes is another id.
    const std::string digestBytes = platform::sha256Raw(longId('a')).substr(0, 16);
    EXPECT_FALSE(set.contains(digestBytes));
    EXPECT_TRUE(set.insert(digestBytes));
    EXPECT_EQ(set.size(), 3u);
    // The list names the same ids in another order, so equality must not depend on the order of
    // insertion.
    EXPECT_EQ(set, (SeenIds{longId('b'), digestBytes, longId('a')}));
}

} // namespace
