// The camp's two GET replies read into their records and the session: defaults, mistyped members,
// saturation, and what a failed reply leaves alone.
#include "shell/app.h"
#include "pages/camp/camp_page.h"
#include "tests/fakes/test_support.h"
#include "ui/localization.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

// Tests the reply readers without a server: each test passes a body as text to parseCampSnapshot
// or parseCampExtra and looks at what was written. Both functions take the page, yet they also
// write into the App's session, so a test has two places to check: the page's snapshot or extra,
// and session(). SetUp gives every test its own App and page. The table tests go further and renew
// the page and session for each row, while the tests on failed replies keep one page to see what
// survives.
class CampRecords : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected error texts in the tests are German, so the language is set before the page
        // is built and before a reply is read.
        setLanguage("de");
        Config c;
        c.api_base = "http://127.0.0.1:1/api/";
        c.settings_path = (dir / "launcher_settings.json").string();
        app = std::make_unique<App>(c);
        page = std::make_unique<CampPage>(*app, nullptr, nullptr);
    }
    void TearDown() override {
        // The page was built on *app, so it has to go before the App does.
        page.reset();
        app.reset();
    }
    // A reference to the App's own session, so values seeded through it are the ones the parse
    // functions find and may overwrite.
    SessionState& session() { return app->session; }

    // Declared first and therefore destroyed last: the settings path in the App's config lies in
    // this folder.
    testsupport::TempFolder dir;
    std::unique_ptr<App> app;
    std::unique_ptr<CampPage> page;
};

TEST_F(CampRecords, SnapshotReplies) {
    struct Case {
        const char* name;
        const char* body;
        // The status shows up in the error text only for a body that isn't JSON. The refusals
        // below come with 200 and give the server's message or the plain text instead.
        long status;
        // Gets the page for the record and the load state, and the session for the values shared
        // with the rest of the App.
        std::function<void(const CampPage&, const SessionState&)> check;
    };
    const Case cases[] = {
        {"ok alone gives the defaults", R"({"ok":true})", 200,
         [](const CampPage& p, const SessionState& s) {
             EXPECT_TRUE(p.loaded);
             // A missing level or tier reads as 1, not 0.
             EXPECT_EQ(p.snapshot.char_level, 1);
             EXPECT_EQ(p.snapshot.training_tier, 1);
             EXPECT_EQ(p.snapshot.player_title, "Anfänger");
             EXPECT_TRUE(p.snapshot.armor_items.empty());
             EXPECT_FALSE(p.snapshot.premium_active);
             EXPECT_EQ(s.characterId, 0);
             EXPECT_EQ(s.level, 1);
             // The name, clan and rank are the values seeded by the loop below. A reply without
             // character_name, clan_id and frame must not touch them.
             EXPECT_EQ(s.characterName, "Alt");
             EXPECT_EQ(s.clanId, 9);
             EXPECT_EQ(s.rank, 3);
             EXPECT_EQ(p.snapshot.footer_online, 0);
         }},
        {"not JSON names the status", "<html>", 502,
         [](const CampPage& p, const SessionState&) {
             // The page is new in this row, so nothing was loaded before. On a page that already
             // holds a record the flag stays true, as FailedSnapshotKeepsThePreviousRecord shows.
             EXPECT_FALSE(p.loaded);
             EXPECT_EQ(p.loadError, "Lagerstätte nicht ladbar (HTTP 502)");
         }},
        {"no response at all", "", 0,
         [](const CampPage& p, const SessionState&) { EXPECT_EQ(p.loadError, "Lagerstätte nicht ladbar (HTTP 0)"); }},
        {"refusal with message", R"({"ok":false,"message":"<b>Gesperrt</b>"})", 200,
         [](const CampPage& p, const SessionState&) {
             EXPECT_FALSE(p.loaded);
             // The server's message is stored character for character, with its markup neither
             // removed nor escaped at this stage.
             EXPECT_EQ(p.loadError, "<b>Gesperrt</b>");
         }},
        {"refusal without message", R"({"ok":false})", 200,
         [](const CampPage& p, const SessionState&) { EXPECT_EQ(p.loadError, "Lagerstätte nicht ladbar."); }},
        {"ok of another type is not ok", R"({"ok":1,"message":null})", 200,
         [](const CampPage& p, const SessionState&) { EXPECT_EQ(p.loadError, "Lagerstätte nicht ladbar."); }},
        {"clan id zero or negative keeps the session's", R"({"ok":true,"clan_id":-4})", 200,
         [](const CampPage&, const SessionState& s) { EXPECT_EQ(s.clanId, 9); }},
        {"positive clan id replaces it", R"({"ok":true,"clan_id":12})", 200,
         [](const CampPage&, const SessionState& s) { EXPECT_EQ(s.clanId, 12); }},
        {"frame fills the header, an empty clan tag keeps the old one",
         R"({"ok":true,"frame":{"username":"neu","rank":7,"silver":1.5,"gold":20,"clan_tag":"","is_admin":true,
             "footer_registered":90,"footer_online":4}})",
         200,
         [](const CampPage& p, const SessionState& s) {
             // The members of the nested frame object go two ways: name, rank, money and the admin
             // flag into the session, the two footer counts into the snapshot.
             EXPECT_EQ(s.username, "neu");
             EXPECT_EQ(s.rank, 7);
             EXPECT_DOUBLE_EQ(s.silver, 1.5);
             EXPECT_DOUBLE_EQ(s.gold, 20);
             // The seeded tag survives, because an empty clan_tag counts as not given. The rank
             // has no such rule, as the next row shows.
             EXPECT_EQ(s.clanTag, "OLD");
             EXPECT_TRUE(s.isAdmin);
             EXPECT_EQ(p.snapshot.footer_registered, 90);
             EXPECT_EQ(p.snapshot.footer_online, 4);
         }},
        {"mistyped members read as missing",
         R"({"ok":true,"char_level":"12","character_display":null,"player_title":5,"all_chars":[7,{"id":"3","name":"A"}],
             "armor_items":{"x":1},"weapon_items":[null,{"inventory_id":5,"durability":"50"}],"alloys":[1,2],
             "frame":{"clan_tag":null,"rank":"9"}})",
         200,
         [](const CampPage& p, const SessionState& s) {
             // The text "12" is not converted to a number, so the level falls back to its default
             // of 1.
             EXPECT_EQ(p.snapshot.char_level, 1);
             EXPECT_EQ(p.snapshot.character_display, "");
             EXPECT_EQ(p.snapshot.player_title, "Anfänger");
             // Of the two elements, the bare 7 is dropped and the object stays. A mistyped member
             // inside an object costs only that member: the id "3" becomes 0, but the entry
             // remains.
             ASSERT_EQ(p.snapshot.all_chars.size(), 1u);
             EXPECT_EQ(p.snapshot.all_chars[0].id, 0);
             EXPECT_TRUE(p.snapshot.armor_items.empty());
             ASSERT_EQ(p.snapshot.weapon_items.size(), 1u);
             // The null element is gone, and the durability given as the text "50" reads as the
             // full 100, not as 50 or 0.
             EXPECT_DOUBLE_EQ(p.snapshot.weapon_items[0].durability, 100.0);
             EXPECT_EQ(s.clanTag, "OLD");
             // A frame that is present overwrites the rank even when its rank is unusable: the
             // seeded 3 becomes 0. Without a frame, as in the first row, the 3 stays.
             EXPECT_EQ(s.rank, 0);
         }},
        {"numbers saturate into 32 bits",
         R"({"ok":true,"character_id":1e30,"char_level":99999999999,"training_tier":-99999999999,
             "all_chars":[{"id":18446744073709551615}],"alloys":{"ice":4.9,"poison":-3000000000}})",
         200,
         [](const CampPage& p, const SessionState& s) {
             // This id is 64 bits wide, unlike the others here, so 1e30 stops at the largest
             // int64_t.
             EXPECT_EQ(p.snapshot.character_id, std::numeric_limits<int64_t>::max());
             EXPECT_EQ(p.snapshot.char_level, std::numeric_limits<int32_t>::max());
             EXPECT_EQ(p.snapshot.training_tier, std::numeric_limits<int32_t>::min());
             // 18446744073709551615 is 2^64 - 1 and doesn't fit int64_t either. It must end at the
             // upper limit and not wrap round to -1.
             EXPECT_EQ(p.snapshot.all_chars[0].id, std::numeric_limits<int32_t>::max());
             // Fractions are cut off, not rounded: 4.9 gives 4.
             EXPECT_EQ(p.snapshot.alloys_ice, 4);
             EXPECT_EQ(p.snapshot.alloys_poison, std::numeric_limits<int32_t>::min());
             // The session's level follows char_level after the limit was applied, so both hold
             // the same number.
             EXPECT_EQ(s.level, std::numeric_limits<int32_t>::max());
         }},
        {"a full reply",
         R"({"ok":true,"character_id":5,"character_name":"Max","character_display":"Magnus","char_level":14,
             "training_tier":2,"league_name":"Bronze","siegpunkte":10.5,"total_defense":300,"total_defense_cur":250,
             "char_image":"a.png","premium_active":true,"merc_arena_blocked":true,"alloys":{"ice":1,"poison":2,"ruby":3},
             "all_chars":[{"id":1,"name":"Magnus","image_path":"m.png","is_owned":true,"is_active":true,"price_silver":0}],
             "armor_items":[{"inventory_id":11,"name":"Helm","level":3,"durability":40.5,"is_equipped":true,
                             "is_gold_item":true,"image_path":"h.png","base_strength":1,"base_defense":50}]})",
         200,
         [](const CampPage& p, const SessionState& s) {
             // The display name and the character name are separate: "Magnus" goes into the
             // snapshot, "Max" into the session.
             EXPECT_EQ(p.snapshot.character_display, "Magnus");
             EXPECT_EQ(p.snapshot.training_tier, 2);
             EXPECT_TRUE(p.snapshot.merc_arena_blocked);
             EXPECT_EQ(p.snapshot.alloys_ruby, 3);
             // Asserted, not merely expected, because the lines after it index the first element.
             ASSERT_EQ(p.snapshot.armor_items.size(), 1u);
             EXPECT_EQ(p.snapshot.armor_items[0].inventory_id, 11);
             EXPECT_DOUBLE_EQ(p.snapshot.armor_items[0].durability, 40.5);
             EXPECT_TRUE(p.snapshot.armor_items[0].is_gold_item);
             EXPECT_TRUE(p.snapshot.all_chars[0].is_active);
             EXPECT_EQ(s.characterId, 5);
             EXPECT_EQ(s.characterName, "Max");
             EXPECT_EQ(s.level, 14);
             EXPECT_EQ(s.trainingTier, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page per row, so that loaded, loadError and the records of the row before can't
        // satisfy or spoil the next check.
        page = std::make_unique<CampPage>(*app, nullptr, nullptr);
        session() = SessionState{};
        // The seeds differ from what a default would give, so a check can tell a value that was
        // kept from one that was reset. The reset has to come before them.
        session().characterName = "Alt";
        session().clanId = 9;
        session().clanTag = "OLD";
        session().rank = 3;
        parseCampSnapshot(*page, c.body, c.status);
        c.check(*page, session());
    }
}

TEST_F(CampRecords, FailedSnapshotKeepsThePreviousRecord) {
    // Unlike in the table test, one page takes all the replies in turn, since the subject is what
    // a later reply does to an earlier record.
    parseCampSnapshot(*page, R"({"ok":true,"character_display":"Magnus","armor_items":[{"inventory_id":1},{"inventory_id":2}]})", 200);
    parseCampSnapshot(*page, "nope", 500);
    // The page stays usable after a failed refresh: loaded remains true and both items are still
    // there.
    EXPECT_TRUE(page->loaded);
    EXPECT_EQ(page->snapshot.character_display, "Magnus");
    EXPECT_EQ(page->snapshot.armor_items.size(), 2u);
    // A later good reply with fewer items drops those that are gone.
    parseCampSnapshot(*page, R"({"ok":true,"armor_items":[{"inventory_id":2}]})", 200);
    // The list is replaced, not merged: after items 1 and 2, a reply with only 2 leaves a single
    // item.
    ASSERT_EQ(page->snapshot.armor_items.size(), 1u);
    EXPECT_EQ(page->snapshot.armor_items[0].inventory_id, 2);
}

TEST_F(CampRecords, ExtraReplies) {
    struct Case {
        const char* name;
        const char* body;
        // parseCampExtra takes no status, so a row needs only a body. The check sees the page's
        // extra record and the session.
        std::function<void(const CampExtra&, const SessionState&)> check;
    };
    const Case cases[] = {
        {"ok alone gives the defaults", R"({"ok":true})",
         [](const CampExtra& x, const SessionState& s) {
             // The default prices are finished texts with their currency, not numbers.
             EXPECT_EQ(x.alloy_price_tin, "600 Silber");
             EXPECT_EQ(x.alloy_price_poison, "350 Gold");
             EXPECT_EQ(x.alloy_price_fire, "550 Gold");
             EXPECT_EQ(x.armor_base, 1100);
             EXPECT_EQ(x.weapon_base, 900);
             EXPECT_EQ(x.armor_pieces, 1);
             EXPECT_EQ(x.weapon_pieces, 1);
             EXPECT_DOUBLE_EQ(x.upgrade_cost_mul, 1.0);
             EXPECT_DOUBLE_EQ(x.repair_cost_mul, 1.0);
             EXPECT_EQ(x.gold_armor_ramp_level, 100);
             EXPECT_TRUE(x.items.empty());
             // Colour, title and clan are the loop's seeds; a reply that doesn't mention them
             // leaves them alone.
             EXPECT_EQ(s.nameColor, "#112233");
             EXPECT_EQ(s.playerTitle, "Alt");
             EXPECT_EQ(s.clanId, 9);
         }},
        {"pieces below one are one", R"({"ok":true,"repair_cfg":{"armor_pieces":0,"weapon_pieces":-2}})",
         [](const CampExtra& x, const SessionState&) {
             // The lower limit of 1 holds for sent values too, so 0 and -2 both become 1, the same
             // as a missing member.
             EXPECT_EQ(x.armor_pieces, 1);
             EXPECT_EQ(x.weapon_pieces, 1);
         }},
        {"four pieces stay four", R"({"ok":true,"repair_cfg":{"armor_pieces":4}})",
         [](const CampExtra& x, const SessionState&) { EXPECT_EQ(x.armor_pieces, 4); }},
        {"negative seconds and ammunition prices are zero",
         R"({"ok":true,"happy_hour":{"active":true,"remaining_sec":-5,"ends_at":"e"},"weapons":[{"inventory_id":3,"ammo_gold":-3}]})",
         [](const CampExtra& x, const SessionState&) {
             EXPECT_EQ(x.happy_hour_remaining_sec, 0);
             // The map is keyed by inventory_id, so at(3) also proves that the weapon was stored
             // despite its bad price.
             EXPECT_EQ(x.weapons.at(3).ammo_gold, 0);
         }},
        {"cost as a string is absent, as an integer present",
         R"({"ok":true,"items":[{"inventory_id":1,"cost_l1":"100"},{"inventory_id":2,"cost_l1":100,"dur":"5"}]})",
         [](const CampExtra& x, const SessionState&) {
             // The cost is optional, which keeps "no price known" apart from a price of zero. The
             // text "100" leaves it empty, the number 100 fills it.
             EXPECT_FALSE(x.items.at(1).cost_l1.has_value());
             ASSERT_TRUE(x.items.at(2).cost_l1.has_value());
             EXPECT_DOUBLE_EQ(*x.items.at(2).cost_l1, 100.0);
             EXPECT_DOUBLE_EQ(x.items.at(2).dur, 100.0);
         }},
        {"alloy info skips members that are not objects",
         R"({"ok":true,"alloy_info":{"tin":"x","fire":{"title":"Feuer","video":"v.mp4"}}})",
         [](const CampExtra& x, const SessionState&) {
             // Asked with count, because at() would throw for a key that isn't there.
             EXPECT_EQ(x.alloy_info.count("tin"), 0u);
             EXPECT_EQ(x.alloy_info.at("fire").title, "Feuer");
             EXPECT_EQ(x.alloy_info.at("fire").video, "v.mp4");
         }},
        {"session values: title, tag, clan and event",
         R"({"ok":true,"player_title":"Held","clan_tag":"NEW","clan_id":4,"halloween":{"event":true,"candy":8,"can":true,"worn":true}})",
         [](const CampExtra& x, const SessionState& s) {
             // Title, tag, clan and the event's state and candy go into the session, but whether
             // the item is worn stays in the page's extra record.
             EXPECT_EQ(s.playerTitle, "Held");
             EXPECT_EQ(s.clanTag, "NEW");
             EXPECT_EQ(s.clanId, 4);
             EXPECT_TRUE(s.eventActive);
             EXPECT_EQ(s.eventCandy, 8);
             EXPECT_TRUE(x.halloween_worn);
         }},
        {"clan id zero and an empty tag keep the session's", R"({"ok":true,"clan_id":0,"clan_tag":""})",
         [](const CampExtra&, const SessionState& s) {
             EXPECT_EQ(s.clanId, 9);
             EXPECT_EQ(s.clanTag, "OLD");
         }},
        {"weapons keep reply order, a repeated id twice with the later info",
         R"({"ok":true,"weapons":[{"inventory_id":5,"key_slot":1},{"inventory_id":2},{"inventory_id":5,"key_slot":4}],
             "armor":[{"inventory_id":8,"display_defense":12.5,"ui_name":null}]})",
         [](const CampExtra& x, const SessionState&) {
             // The order list and the map treat a repeat differently: the list keeps both 5s,
             // while the map has one entry for 5, whose key_slot 1 was overwritten by 4.
             EXPECT_EQ(x.weapon_order, (std::vector<int64_t>{5, 2, 5}));
             EXPECT_EQ(x.weapons.at(5).key_slot, 4);
             EXPECT_DOUBLE_EQ(x.armor_defense.at(8), 12.5);
             // A null name still makes an entry with an empty text; without one, at() would throw.
             EXPECT_EQ(x.armor_names.at(8), "");
         }},
        {"mistyped blocks are ignored",
         R"({"ok":true,"jackpot":"5","weapons":7,"items":[1,"x"],"happy_hour":[true],"upgrade_cfg":{"cost_mul":"2"}})",
         [](const CampExtra& x, const SessionState&) {
             // A block of the wrong type acts like a missing one and doesn't make the reply fail
             // as a whole.
             EXPECT_DOUBLE_EQ(x.jackpot, 0);
             EXPECT_TRUE(x.weapons.empty());
             EXPECT_TRUE(x.items.empty());
             EXPECT_FALSE(x.happy_hour_active);
             EXPECT_DOUBLE_EQ(x.upgrade_cost_mul, 1.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page = std::make_unique<CampPage>(*app, nullptr, nullptr);
        // The same reset and seeding as for the snapshot, with the colour and title added because
        // this reply can change them.
        session() = SessionState{};
        session().nameColor = "#112233";
        session().playerTitle = "Alt";
        session().clanId = 9;
        session().clanTag = "OLD";
        parseCampExtra(*page, c.body);
        c.check(page->extra, session());
    }
}

// Seven characters starting with "#" are taken as they are; any other text clears the colour.
TEST_F(CampRecords, NameColourIsWrittenOnlyInTheFormOfAHexColour) {
    struct Case {
        // Raw JSON including its quotes, so that a row can also give a number or null.
        const char* member;
        const char* expected;
        // Whether the colour counts as set. A text sets the flag even when it is refused: "#12345"
        // has six characters, so the colour is emptied and the flag is true. A number or null
        // changes neither.
        bool set;
    } cases[] = {
        {R"("#a1B2c3")", "#a1B2c3", true},  {R"("#12345")", "", true},      {R"("#1234567")", "", true},
        {R"("1234567")", "", true},         {R"("#<b>x</")", "#<b>x</", true},    {R"(123)", "#112233", false},
        {R"(null)", "#112233", false},
    };
    for (const Case& c : cases) {
        // The page can be shared between the rows, since the colour and its flag live in the
        // session, which is reset here.
        session() = SessionState{};
        session().nameColor = "#112233";
        parseCampExtra(*page, std::string(R"({"ok":true,"name_color":)") + c.member + "}");
        EXPECT_EQ(session().nameColor, c.expected) << c.member;
        EXPECT_EQ(session().nameColorSet, c.set) << c.member;
    }
}

TEST_F(CampRecords, FailedExtraKeepsEverything) {
    parseCampExtra(*page, R"({"ok":true,"jackpot":12,"clan_name":"A"})");
    // Set after the good reply, so that only the failing ones could still change it.
    session().playerTitle = "Alt";
    // Empty, cut off, refused, without ok, and an array instead of an object. A missing ok counts
    // as failure, so the title "X" must not be taken from any of them.
    for (const char* body : {"", "{", R"({"ok":false,"player_title":"X"})", R"({"player_title":"X"})", "[1]"}) {
        parseCampExtra(*page, body);
        EXPECT_DOUBLE_EQ(page->extra.jackpot, 12) << body;
        EXPECT_EQ(page->extra.clan_name, "A") << body;
        EXPECT_EQ(session().playerTitle, "Alt") << body;
    }
}

TEST_F(CampRecords, HappyHourRequestIsSetOnEveryParseButNeverWithdrawn) {
    parseCampExtra(*page, R"({"ok":true,"happy_hour":{"active":true,"remaining_sec":60,"ends_at":"hh-records"}})");
    EXPECT_TRUE(page->happyHourOpenRequest);
    parseCampExtra(*page, R"({"ok":true})");
    // The second reply has no happy_hour, so the active flag falls back to false, but the request
    // to open the window outlives it. Code that relies on the request can't assume that the hour
    // is still active.
    EXPECT_FALSE(page->extra.happy_hour_active);
    EXPECT_TRUE(page->happyHourOpenRequest);
}

} // namespace
