// The clan relations reply: its lists, pairs and tags, the relation of a clan to the viewer's,
// and the refresh 12 s after each reply while a level is loaded.
#include "arena/session/clan_relations.h"

#include "app/json_reply.h"
#include "app/server_text.h"
#include "tests/arena/arena_fixture.h"
#include "tests/fakes/http_environment.h"
#include "ui/localization.h"

using arenatest::ArenaTest;
using fakes::Reply;

// The two readers differ on text ids: the id list takes "4", while the war pairs below refuse "9".
TEST(ClanRelationReaders, IdsPairsAndTags) {
    // The 99 is there to show that the parser replaces what the vector held instead of adding to
    // it.
    std::vector<int64_t> ids{99};
    parseClanIdList(Json::parse(R"({"l":[3,"4","abc",-1,2.9,null,[5]]})"), "l", ids);
    // The text "4" is read as a number and 2.9 loses its fraction to become 2. "abc", -1, null and
    // the nested [5] are dropped without stopping the entries after them.
    EXPECT_EQ(ids, (std::vector<int64_t>{3, 4, 2}));
    parseClanIdList(Json::parse(R"({})"), "l", ids);
    EXPECT_TRUE(ids.empty());

    // Each entry tests one rule: a 0 on one side, a fractional id, an id sent as text, and an
    // element that is no object.
    const Json pairs = Json::parse(R"({"p":[{"clan_a":5,"clan_b":0,"clan_a_tag":"FÜNF"},{"clan_a":6.7,"clan_b":8,"clan_b_tag":"ACHT"},
        {"clan_a":"9","clan_b":10},7]})");
    std::vector<std::pair<int64_t, int64_t>> out;
    parseClanWarPairs(pairs, "p", out);
    // A pair needs two usable ids: 5 against 0 falls out, 6.7 against 8 becomes {6, 8}, and "9"
    // against 10 is refused.
    EXPECT_EQ(out, (std::vector<std::pair<int64_t, int64_t>>{{6, 8}}));
    std::unordered_map<int64_t, std::string> tags;
    parseClanPairsWithTags(pairs, "p", tags);
    // Tags are taken per side, not per pair, so 5 keeps its tag although its pair was dropped for
    // clan_b 0. Clan 6 came without a tag and gets no entry.
    EXPECT_EQ(tags, (std::unordered_map<int64_t, std::string>{{5, "FÜNF"}, {8, "ACHT"}}));
}

namespace {

class ClanTest : public ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        open();
        // Relations are measured against this id, so the tests put clan 7 into their pairs. A
        // later reply can replace it, which is why a test that runs many frames may have to set it
        // again.
        app->session.clanId = 7;
    }
};

} // namespace

TEST_F(ClanTest, RelationsOfAClanToTheViewers) {
    screen->parseClanRelations(Json::parse(R"({"active_war_clan_ids":[11],"active_alliance_clan_ids":[12],
        "active_peace_clan_ids":[9,13],"active_neutral_clan_ids":["14"],
        "active_wars_global":[{"clan_a":9,"clan_b":7}],
        "clan_tags":[{"id":20,"tag":"XX"},{"id":"21","tag":"NO"}],"viewer_clan_tag":"ROM"})"));
    // The codes are 0 none, 1 own clan, 2 war, 3 alliance, 4 peace and 5 neutral. Clan 9 is in the
    // peace list and also in a war pair with 7, and war wins. That pair names the viewer as
    // clan_b, so either side counts.
    const std::pair<int64_t, int> cases[] = {{0, 0}, {7, 1}, {11, 2}, {9, 2}, {12, 3}, {13, 4}, {14, 5}, {15, 0}};
    for (const auto& [clan, relation] : cases) EXPECT_EQ(screen->clanRelationOf(clan), relation) << clan;
    EXPECT_EQ(screen->clanTags[20], "XX");
    // Here a text id is refused, unlike in the id lists. The check uses count because operator[]
    // would itself insert the missing entry.
    EXPECT_EQ(screen->clanTags.count(21), 0u);
    // The viewer's tag comes without an id, so it is filed under the session's clan id as well as
    // in the session.
    EXPECT_EQ(screen->clanTags[7], "ROM");
    EXPECT_EQ(app->session.clanTag, "ROM");
    // A reply without peace ids empties them.
    screen->parseClanRelations(Json::parse(R"({})"));
    EXPECT_EQ(screen->clanRelationOf(13), 0);
    app->session.clanId = 0;
    EXPECT_EQ(screen->clanRelationOf(11), 0);
}

TEST_F(ClanTest, TheRelationsAreFetchedTwelveSecondsAfterEachReply) {
    web.on("GET", "api/get_level.php?relations_only=1", Reply{200, R"({"error":false,"active_war_clan_ids":[11]})"});
    screen->fetchClanRelations(); // no level yet: nothing
    EXPECT_FALSE(screen->clanRelationsReply);
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    // One method does the whole cycle: this call starts the request and leaves it pending in
    // clanRelationsReply, and a later call takes the answer and sets the next due time.
    screen->fetchClanRelations();
    ASSERT_TRUE(screen->clanRelationsReply.has_value());
    ASSERT_TRUE(framesUntil([&] {
        screen->fetchClanRelations();
        return !screen->clanRelationsReply;
    }));
    EXPECT_EQ(screen->warClanIds, (std::vector<int64_t>{11}));
    // The wait runs from the moment the reply was taken, not from when the request was sent.
    EXPECT_EQ(screen->nextClanRelationsAt, now + 12);
    // At 11.9 s the call must do nothing; the further 0.1 s below reaches the due time and a new
    // request starts.
    now += 11.9;
    screen->fetchClanRelations();
    EXPECT_FALSE(screen->clanRelationsReply);
    now += 0.1;
    screen->fetchClanRelations();
    EXPECT_TRUE(screen->clanRelationsReply.has_value());
}

TEST_F(ClanTest, AClanNamedByTheRelationsReplyBecomesTheSessionsAndTheArenaHearsOfIt) {
    // The sync travels over the arena connection, so the test waits for the join and the socket
    // before the clan changes.
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady && screen->joined && screen->socket.state == 2; }));
    web.on("GET", "api/get_level.php?relations_only=1", Reply{200, R"({"clan_debug_clan_id":99})"});
    // A reply taken during the frames above may have set a due time up to 12 s ahead; 0 makes the
    // next call fetch at once.
    screen->nextClanRelationsAt = 0;
    ASSERT_TRUE(framesUntil([&] {
        screen->fetchClanRelations();
        return app->session.clanId == 99;
    }));
    ASSERT_TRUE(allSentArrived());
    const auto syncs = receivedOfType("clan_id_sync");
    ASSERT_FALSE(syncs.empty());
    // The last sync is compared, so an earlier one with another clan id would not disturb the
    // test.
    EXPECT_EQ(syncs.back(), (Json{{"t", "clan_id_sync"}, {"arena", 3}, {"clan_id", 99}}));
}

TEST_F(ClanTest, ARepliedErrorIsIgnored) {
    // An error of null counts as no error, while a text or a number rejects the whole reply, war
    // ids included.
    const std::pair<const char*, bool> cases[] = {{R"({"error":null,"active_war_clan_ids":[11]})", true},
                                                  {R"({"error":"nope","active_war_clan_ids":[11]})", false},
                                                  {R"({"error":1,"active_war_clan_ids":[11]})", false}};
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    for (const auto& [body, applied] : cases) {
        // Without this, the 11 applied by the first case would still be there and make the
        // rejected replies look applied.
        screen->warClanIds.clear();
        web.on("GET", "api/get_level.php?relations_only=1", Reply{200, body});
        screen->nextClanRelationsAt = 0;
        ASSERT_TRUE(framesUntil([&] {
            screen->fetchClanRelations();
            // A rejected reply also sets the next due time, so a value above 0 with nothing
            // pending means the answer has been handled, whatever it said.
            return screen->nextClanRelationsAt > 0 && !screen->clanRelationsReply;
        }));
        EXPECT_EQ(!screen->warClanIds.empty(), applied) << body;
    }
}

// The camp replies give the session its clan, tag and title only in their own types: an id as a
// number, a tag or title as a text; anything else counts as missing.
TEST_F(ArenaTest, CampRepliesTakeIdsAsNumbersAndTagsAndTitlesAsTexts) {
    struct Case {
        const char* what;
        const char* camp;
        const char* extras;
        int64_t clanId;
        const char* tag;
        std::string title;
        bool tagFromCamp; // the camp reply named the tag
    } cases[] = {
        {"as sent", R"({"ok":true,"frame":{"clan_tag":"ABC"},"clan_id":12})", R"({"ok":true,"player_title":"Veteran"})", 12, "ABC",
         "Veteran", true},
        {"mistyped", R"({"ok":true,"frame":{"clan_tag":5},"clan_id":"12"})",
         R"({"ok":true,"player_title":7,"clan_tag":true,"clan_id":true})", 0, "", tr("arena.novice"), false},
        {"a float id, a text id", R"({"ok":true,"frame":{},"clan_id":12.9})", R"({"ok":true,"player_title":"Veteran","clan_id":"5"})",
         12, "", "Veteran", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen.reset();
        SessionState& s = app->session;
        s.clanId = 0;
        s.clanTag.clear();
        s.playerTitle.clear();
        // The session outlives the screen. Flags left true from the previous case would end the
        // wait below before this case's replies had been read.
        s.campFrameLoaded = s.campExtrasLoaded = false;
        web.on("GET", "api/arena_client_lager.php", Reply{200, c.camp});
        web.on("GET", "api/client/lager_extra.php", Reply{200, c.extras});
        open();
        ASSERT_TRUE(framesUntil([&] { return s.campFrameLoaded && s.campExtrasLoaded; }));
        // Without a title the join waits out the camp data's 2.5 s.
        now += 3;
        ASSERT_TRUE(framesUntil([&] { return screen->joined; }));
        ASSERT_TRUE(allSentArrived());
        EXPECT_EQ(s.clanId, c.clanId);
        EXPECT_EQ(s.clanTag, c.tag);
        EXPECT_EQ(s.playerTitle, c.title);
        if (c.tagFromCamp) {
            EXPECT_EQ(screen->clanTags[c.clanId], c.tag);
        }
        // Each case joins over a new connection to the same fake arena, so the newest connection
        // holds this case's join.
        EXPECT_EQ(receivedOfType("join", arena.connections().size() - 1).at(0)["clan_id"], c.clanId);
    }
}

// A relations reply of tens of thousands of clans and tags of a megabyte: the reply's lists are
// cut as every reply's are, the tags kept as labels, the tag table bounded, and the relations of the
// clans it did keep read as before.
TEST_F(ClanTest, AHugeRelationsReplyIsCutAndItsTagsBounded) {
    Json tags = Json::array(), wars = Json::array(), peace = Json::array();
    // The three id ranges do not overlap, so a clan's number tells which list it came from. The
    // viewer is clan_a in the wars and clan_b in the peace pairs.
    for (int i = 0; i < 6000; ++i) {
        tags.push_back({{"id", 100000 + i}, {"tag", "T" + std::to_string(i)}});
        wars.push_back({{"clan_a", 7}, {"clan_b", 200000 + i}, {"clan_b_tag", "W" + std::to_string(i)}});
        peace.push_back({{"clan_a", 300000 + i}, {"clan_b", 7}, {"clan_a_tag", "P" + std::to_string(i)}});
    }
    const std::string megabyte(1u << 20, 't');
    // Put in front, this pair survives the cut, makes the list 6001 long and pushes the last kept
    // war clan back by one.
    wars.insert(wars.begin(), Json{{"clan_a", 7}, {"clan_b", 20}, {"clan_b_tag", megabyte}});
    web.on("GET", "api/get_level.php?relations_only=1",
           Reply{200, Json{{"clan_tags", tags}, {"active_wars_global", wars}, {"active_peace_global", peace}, {"active_war_clan_ids", {11}}}.dump()});
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    screen->nextClanRelationsAt = 0;
    ASSERT_TRUE(framesUntil([&] {
        screen->fetchClanRelations();
        return screen->nextClanRelationsAt > 0 && !screen->clanRelationsReply;
    }));
    EXPECT_EQ(screen->warPairs.size(), kReplyMaxArrayLength);
    EXPECT_TRUE(log.contains("Liste mit 6001 Einträgen, nur " + std::to_string(kReplyMaxArrayLength) + " übernommen")) << log.text();
    EXPECT_EQ(screen->clanTags.size(), kMaxClanTags);
    // Many tags are turned away once the table is full, but the log gets a single line about it.
    EXPECT_EQ(testsupport::occurrences(log.text(), std::to_string(kMaxClanTags) + " Clan-Kürzel erreicht"), 1u);
    EXPECT_EQ(screen->clanTags[20], megabyte.substr(0, kShownTextMaxBytes));
    app->session.clanId = 7; // the camp data of the joining may have named another
    // The cut keeps 5000 entries. Among the wars these are clan 20 and 200000 to 204998, so 204999
    // is unknown; the peace list has no extra entry and reaches 304999.
    const std::pair<int64_t, int> cases[] = {{11, 2}, {20, 2}, {200000, 2}, {204998, 2}, {204999, 0}, {300000, 4}, {304999, 4}, {305000, 0}, {12, 0}};
    for (const auto& [clan, relation] : cases) EXPECT_EQ(screen->clanRelationOf(clan), relation) << clan;
    // A label drawn from a kept tag stays within its bound.
    EXPECT_LE(screen->displayLabel("Bob", 20, false).size(), kShownTextMaxBytes + 8);
    // Full, a known clan's tag is still updated.
    screen->parseClanRelations(Json{{"clan_tags", {{{"id", 20}, {"tag", "NEU"}}}}});
    EXPECT_EQ(screen->clanTags[20], "NEU");
}
