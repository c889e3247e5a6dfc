/*
 * Feeds JSON messages into an ArenaWorld and checks both of their effects: the change to the
 * world's maps and the entry in gameEvents. handleEvent decodes a message, updates players,
 * enemies, crates, drops, skills or chat, and queues the types that other code has to react to;
 * smoothRemotes then moves drawn positions and ends what has run out. The World fixture builds the
 * same small world for each test and puts it on a fake clock, so timing is exact. Later tests
 * cover malformed input, size caps, repeated messages and the log.
 */
#include "arena/world/arena_world.h"
#include "app/log_limits.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

namespace {

// The fixture's known player has id 5, so id 7 stands for the local player, who must not get an
// entry in the map of remote players.
constexpr int64_t kOwnId = 7;
// The world's clock reads this variable, so a test moves time by changing it; SetUp puts it back.
int64_t g_now = 1'000'000;
int64_t fakeNow() { return g_now; }

Json msg(const char* text) { return Json::parse(text); }

// A world on the test clock with one known player (id 5), enemy (id 3), crate (id 9), coin drop
// (id 11) and skill spawn (id 12), so every message type has something to act on.
struct World : ::testing::Test {
    ArenaWorld w;

    void SetUp() override {
        g_now = 1'000'000;
        // SetUp is also called by hand between the cases of one test, so it has to replace the
        // world and not count on a newly built fixture.
        w = ArenaWorld();
        // The assignment above replaced the clock as well, so it is set again here, before the
        // first message: drop keys and death times are stamped with it.
        w.clock = fakeNow;
        w.handleEvent(msg(R"({"t":"state","id":5,"name":"Bob","x":1,"z":2,"hp":100,"max":100})"), kOwnId);
        w.handleEvent(msg(R"({"t":"object_sync","enemies":[{"id":3,"type":"wolf","x":4,"z":5,"hp":50,"max":50}],
                              "crates":[{"id":9,"x":6,"z":7,"hp":3,"max":3}],
                              "expected_total_enemies":1,"expected_total_crates":1})"),
                      kOwnId);
        w.handleEvent(msg(R"({"t":"arena_coins","coins":[{"id":11,"drop_type":"gold","x":1,"z":1,"drop_gen":2}]})"), kOwnId);
        w.handleEvent(msg(R"({"t":"skill_spawn","id":12,"name":"Sprint","x":2,"z":2,"pickup_uid":"u12"})"), kOwnId);
        // Tests count queue entries from zero, so whatever the setup messages queued is dropped.
        w.gameEvents.clear();
    }

    std::vector<std::string> queuedTypes() const {
        std::vector<std::string> out;
        for (const Json& e : w.gameEvents) out.push_back(e.value("t", ""));
        return out;
    }
};

// A null check means that the queue alone is tested for that message.
struct Case {
    const char* message;
    bool forwarded;
    std::function<void(const ArenaWorld&)> check;
};

// One message of every decoded type: its effect on the world and whether it reaches the queue.
TEST_F(World, EveryTypeUpdatesTheWorldAsItSays) {
    const std::vector<Case> cases = {
        {R"({"t":"attack","id":5})", true, nullptr},
        {R"({"t":"state","id":5,"x":3,"z":4})", false, [](const ArenaWorld& w) { EXPECT_EQ(w.players.at(5).x, 3); }},
        {R"({"t":"state_me","id":6,"name":"Eve"})", false, [](const ArenaWorld& w) { EXPECT_EQ(w.players.at(6).name, "Eve"); }},
        {R"({"t":"presence","id":5,"title":"Held"})", false, [](const ArenaWorld& w) { EXPECT_EQ(w.players.at(5).title, "Held"); }},
        {R"({"t":"hp_sync","id":5,"max":150})", false, [](const ArenaWorld& w) { EXPECT_EQ(w.players.at(5).maxHp, 150); }},
        {R"({"t":"self_clan_id","clan_id":4})", true, nullptr},
        {R"({"t":"states_batch","list":[{"id":5,"level":9},{"id":8,"name":"Max"},3]})", false,
         [](const ArenaWorld& w) {
             // The list ends in a bare 3, which is skipped without losing the two valid entries
             // before it.
             EXPECT_EQ(w.players.at(5).level, 9);
             EXPECT_EQ(w.players.at(8).name, "Max");
         }},
        {R"({"t":"player_left","id":5})", false, [](const ArenaWorld& w) { EXPECT_FALSE(w.players.count(5)); }},
        {R"({"t":"pvp_down","id":5})", true,
         [](const ArenaWorld& w) {
             // The message carries no hp, so both the zero and the "dead" animation come from its
             // type.
             EXPECT_EQ(w.players.at(5).hp, 0);
             EXPECT_EQ(w.players.at(5).anim, "dead");
         }},
        {R"({"t":"weapon_visual","id":5,"name":"https://x/assets/models/gladius.glb","weapon_name":"Gladius"})", false,
         [](const ArenaWorld& w) {
             EXPECT_EQ(w.players.at(5).weaponModel, "assets/models/gladius.glb") << "the address in front is cut off";
             EXPECT_EQ(w.players.at(5).weaponName, "Gladius");
         }},
        {R"({"t":"transform_end","id":5})", false, [](const ArenaWorld& w) { EXPECT_TRUE(w.players.at(5).transformEnded); }},
        {R"({"t":"stream_out","players":[5,"x"],"enemies":[3,{}]})", false,
         [](const ArenaWorld& w) {
             // Leaving the visible range removes a player but only marks an enemy, which keeps its
             // entry. The entries "x" and {} are no ids and are passed over.
             EXPECT_FALSE(w.players.count(5));
             EXPECT_TRUE(w.enemies.at(3).streamedOut);
         }},
        {R"({"t":"object_sync","enemies":[{"id":20,"x":1,"z":1}],"crates":[{"id":21},{"id":0}],"expected_total_enemies":"4"})", false,
         [](const ArenaWorld& w) {
             // A sync replaces the lists: enemy 3 and crate 9 are missing from it and go. Crate id
             // 0 is refused, which leaves one crate, and the absent crate total reads as 0
             // although setup had set it to 1.
             EXPECT_FALSE(w.enemies.count(3));
             EXPECT_TRUE(w.enemies.count(20));
             EXPECT_EQ(w.crates.size(), 1u);
             EXPECT_EQ(w.expectedEnemies, 4);
             EXPECT_EQ(w.expectedCrates, 0);
         }},
        {R"({"t":"object_spawn","id":22,"type":"bear","hp":10})", true,
         [](const ArenaWorld& w) { EXPECT_EQ(w.enemies.at(22).type, "bear"); }},
        {R"({"t":"object_destroyed","kind":"enemy","id":3})", true, [](const ArenaWorld& w) { EXPECT_TRUE(w.enemies.at(3).dead); }},
        {R"({"t":"enemy_state","list":[{"id":3,"x":40,"z":41}]})", false,
         [](const ArenaWorld& w) {
             EXPECT_EQ(w.enemies.at(3).x, 40);
             EXPECT_EQ(w.enemies.at(3).drawX, 4) << "a partial update leaves the drawn position to the easing";
         }},
        {R"({"t":"enemy_dmg","id":3,"hp":"20","spear":1})", true,
         [](const ArenaWorld& w) {
             // hp arrives as text and is read as 20. The message has no maximum, so the 50 known
             // from before must stay.
             EXPECT_EQ(w.enemies.at(3).hp, 20);
             EXPECT_EQ(w.enemies.at(3).maxHp, 50);
             EXPECT_TRUE(w.enemies.at(3).spearHit);
         }},
        {R"({"t":"pvp_hit"})", true, nullptr},
        {R"({"t":"pvp_hit_reject"})", true, nullptr},
        {R"({"t":"pvp_kill"})", true, nullptr},
        {R"({"t":"death_reason"})", true, nullptr},
        {R"({"t":"net_apply"})", true, nullptr},
        {R"({"t":"kleopatra_poison"})", true, nullptr},
        {R"({"t":"magnus_whip"})", true, nullptr},
        {R"({"t":"sleep_spawn"})", true, nullptr},
        {R"({"t":"sleep_clear"})", true, nullptr},
        {R"({"t":"player_blind"})", true, nullptr},
        {R"({"t":"player_dust"})", true, nullptr},
        {R"({"t":"flame_spawn"})", true, nullptr},
        {R"({"t":"flame_throw"})", true, nullptr},
        {R"({"t":"object_chip"})", true, nullptr},
        {R"({"t":"crate_dmg","id":9,"hp":1})", false,
         [](const ArenaWorld& w) {
             EXPECT_EQ(w.crates.at(9).hp, 1);
             EXPECT_EQ(w.crates.at(9).maxHp, 3);
         }},
        {R"({"t":"crate_destroy","id":9,"x":0,"z":0,"drop_type":"silver","drop_gen":3})", false,
         [](const ArenaWorld& w) {
             // The destroyed crate turns into a coin drop under the same id. The message says x 0,
             // but crate 9 stood at 6.
             EXPECT_FALSE(w.crates.count(9));
             const CoinDrop& d = w.coinDrops.at(9);
             EXPECT_EQ(d.x, 6) << "the crate's own position wins";
             EXPECT_EQ(d.type, "silver");
             EXPECT_EQ(d.generation, 3);
             // The key is built from id, type and the fake clock's time, and ends in a part that
             // varies; searching backwards from position 0 tests for the prefix alone.
             EXPECT_EQ(d.pickupKey.rfind("ps_9_silver_1000000_", 0), 0u) << d.pickupKey;
         }},
        {R"({"t":"skill_spawn","id":30,"skill_name":"Wut","scale":0.5,"x":1,"z":2})", false,
         [](const ArenaWorld& w) {
             // Without a pickup_uid the spawn is filed under "id:" and its number. The scale of
             // 0.5 is too small and is replaced by 1.85.
             const SkillSpawn& s = w.skillSpawns.at("id:30");
             EXPECT_EQ(s.name, "Wut");
             EXPECT_FLOAT_EQ(s.scale, 1.85f);
         }},
        // "skill_name" stands in for a missing "name" only: an empty one is the unnamed skill.
        {R"({"t":"skill_spawn","id":32,"name":"","skill_name":"Wut","x":1,"z":2})", false,
         [](const ArenaWorld& w) { EXPECT_EQ(w.skillSpawns.at("id:32").name, "Spezialfähigkeit"); }},
        {R"({"t":"skill_taken","pickup_uid":"u12"})", true, [](const ArenaWorld& w) { EXPECT_TRUE(w.skillSpawns.empty()); }},
        {R"({"t":"crate_respawn","id":31,"x":1,"z":2})", false,
         [](const ArenaWorld& w) {
             // The message gives no hit points, so a respawned crate gets 3 of 3.
             EXPECT_EQ(w.crates.at(31).hp, 3);
             EXPECT_EQ(w.crates.at(31).maxHp, 3);
         }},
        {R"({"t":"gold_bomb_spawn","bomb_id":"b","count":6})", true, nullptr},
        {R"({"t":"gold_rain_spawn","drop_id":"d1"})", true, nullptr},
        {R"({"t":"gold_rain_pickup","drop_id":"d1"})", true, nullptr},
        {R"({"t":"gold_rain_expire","drop_id":"d1"})", true, nullptr},
        {R"({"t":"arena_gold_rain_clear"})", true, nullptr},
        {R"({"t":"arena_gold_rain_drops","drops":[]})", true, nullptr},
        {R"({"t":"arena_coins","coins":[{"id":40,"drop_type":"jackpot"},{"id":41,"drop_type":"stone"},{"id":11,"drop_type":"silver"}]})", false,
         [](const ArenaWorld& w) {
             // "stone" is no coin type and makes no drop. Drop 11 is already there, so the second
             // report does not turn its gold into silver.
             EXPECT_EQ(w.coinDrops.at(40).type, "jackpot");
             EXPECT_FALSE(w.coinDrops.count(41));
             EXPECT_EQ(w.coinDrops.at(11).type, "gold") << "an existing drop stays";
         }},
        {R"({"t":"coin_pickup","crate_id":11})", false, [](const ArenaWorld& w) { EXPECT_FALSE(w.coinDrops.count(11)); }},
        {R"({"t":"coin_pickup_credit","crate_id":11,"type":"gold"})", true,
         [](const ArenaWorld& w) { EXPECT_FALSE(w.coinDrops.count(11)); }},
        {R"({"t":"crate_destroy_credit"})", true, nullptr},
        {R"({"t":"enemy_kill_credit"})", true, nullptr},
        {R"({"t":"reward_persisted"})", true, nullptr},
        {R"({"t":"hole_open"})", true, nullptr},
        {R"({"t":"hole_locked"})", true, nullptr},
        {R"({"t":"hole_teleport"})", true, nullptr},
        {R"({"t":"walk_block_overlay","url":""})", true, nullptr},
        {R"({"t":"users_list"})", true, nullptr},
        {R"({"t":"arena_counts"})", true, nullptr},
        {R"({"t":"item_used"})", true, nullptr},
        {R"({"t":"combat_stats"})", true, nullptr},
        {R"({"t":"clan_voice"})", true, nullptr},
        {R"({"t":"clan_voice_roster"})", true, nullptr},
        {R"({"t":"clan_online_roster","online_ids":[5]})", true, nullptr},
        {R"({"t":"chat_clear"})", false, [](const ArenaWorld& w) { EXPECT_TRUE(w.chat.empty()); }},
        {R"({"t":"hit_throttled","kind":"melee"})", false, nullptr},
        {R"({"t":"antibot_temp_block"})", false, nullptr},
        {R"({"t":"blend_miss"})", false, nullptr},
        {R"({"t":"dust_miss"})", false, nullptr},
        {R"({"t":"chat","name":"Bob","text":"hi","id":5,"scope":"party","lang":"DE-at","bold":"true"})", false,
         [](const ArenaWorld& w) {
             // The scope "party" is stored as "world", the language "DE-at" is cut to "de", and
             // the text "true" counts as bold.
             const ChatEntry& c = w.chat.back();
             EXPECT_EQ(c.text, "hi");
             EXPECT_EQ(c.scope, "world");
             EXPECT_EQ(c.lang, "de");
             EXPECT_TRUE(c.bold);
             EXPECT_FALSE(c.system);
         }},
        {R"({"t":"system_notice","text":"Neustart"})", false,
         [](const ArenaWorld& w) {
             EXPECT_EQ(w.chat.back().name, "System");
             EXPECT_TRUE(w.chat.back().system);
         }},
        {R"({"t":"kill_feed","killer_name":"","target_name":"Bob"})", false,
         [](const ArenaWorld& w) { EXPECT_EQ(w.killFeed.back(), "Bob ist gefallen"); }},
        {R"({"t":"join_denied","reason":"voll"})", false, [](const ArenaWorld& w) { EXPECT_EQ(w.denyReason, "voll"); }},
        {R"({"t":"arena_session_end"})", false, [](const ArenaWorld& w) { EXPECT_EQ(w.endReason, "Arena-Sitzung beendet."); }},
        {R"({"t":"force_logout"})", false, [](const ArenaWorld& w) { EXPECT_TRUE(w.forceLogout); }},
        {R"({"t":"arena_current","id":"12"})", false, [](const ArenaWorld& w) { EXPECT_EQ(w.currentArenaId, 12); }},
        {R"({"t":"next_arena_hint","id":13})", false, [](const ArenaWorld& w) { EXPECT_EQ(w.nextArenaHint, 13); }},
    };
    std::set<std::string> types, forwardedTypes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts from a freshly built world, so player_left cannot affect the next
        // message about player 5.
        SetUp();
        const Json m = msg(c.message);
        const std::string t = m["t"];
        types.insert(t);
        w.handleEvent(m, kOwnId);
        // Comparing the last entry's type matters: a message that is not forwarded may still queue
        // an event the world made itself, and a mere check for a non-empty queue would take that
        // for forwarding.
        const bool queued = !w.gameEvents.empty() && w.gameEvents.back().value("t", "") == t;
        EXPECT_EQ(queued, c.forwarded) << c.message;
        if (queued) forwardedTypes.insert(t);
        if (c.check) c.check(w);
    }
    EXPECT_EQ(types.size(), 72u) << "one fixture per decoded type";
    // These two types are made by the world and have no row above. With the 42 forwarded message
    // types they give the 44 checked below, so a new forwarded type needs a row and a new count.
    forwardedTypes.insert({"hp_delta", "transform_vis"});
    EXPECT_EQ(forwardedTypes.size(), 44u);
}

TEST_F(World, ForwardedEventsKeepArrivalOrderWithSynthesizedOnes) {
    w.handleEvent(msg(R"({"t":"attack","id":5})"), kOwnId);
    w.handleEvent(msg(R"({"t":"state","id":5,"hp":90})"), kOwnId);
    w.handleEvent(msg(R"({"t":"chat","text":"x"})"), kOwnId);
    w.handleEvent(msg(R"({"t":"enemy_dmg","id":3,"hp":0})"), kOwnId);
    w.handleEvent(msg(R"({"t":"arena_session_end"})"), kOwnId);
    w.handleEvent(msg(R"({"t":"object_destroyed","kind":"enemy","id":3})"), kOwnId);
    // The hp_delta stands where the state message arrived, between attack and enemy_dmg. The chat
    // line and the session end change the world without entering the queue.
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"attack", "hp_delta", "enemy_dmg", "object_destroyed"}));
    // The state message lowers hp from 100 to 90, and the difference of 10 becomes the damage.
    EXPECT_EQ(w.gameEvents[1]["dmg"], 10.0);
    EXPECT_EQ(w.gameEvents[1]["id"], 5);
    EXPECT_EQ(w.gameEvents[3]["x"], 4.0) << "the enemy's drawn position replaces the message's";
}

TEST_F(World, MalformedMessagesAreDroppedOrReadAsDefaults) {
    const char* bad[] = {
        "[1,2]", "\"state\"", "42", "null", R"({"t":5})", R"({"t":"State","id":9})", R"({"x":1})",
        R"({"t":"states_batch","list":"nope"})", R"({"t":"enemy_state","list":[null,1,"a",{"id":"x"}]})",
        R"({"t":"state","id":"abc","hp":"lots"})", R"({"t":"state","id":-4,"x":1,"z":1})",
        R"({"t":"object_sync","enemies":{},"crates":7})", R"({"t":"arena_coins","coins":[[],{"id":1e300,"drop_type":"gold"}]})",
        R"({"t":"stream_out","players":{"a":1}})", R"({"t":"crate_destroy","id":{},"x":[],"z":"nan"})",
    };
    // Neither "State" with a capital letter nor the ids "abc" and -4 may create a player, which an
    // unchanged count shows.
    const size_t playersBefore = w.players.size();
    for (const char* text : bad) {
        Json m = Json::parse(text);
        // Typed reads of a JSON value can throw when the type is wrong, so the handler has to deal
        // with that for each member and let nothing escape.
        EXPECT_NO_THROW(w.handleEvent(m, kOwnId)) << text;
    }
    EXPECT_EQ(w.players.size(), playersBefore) << "no entry for a bad or non-positive id";
    EXPECT_TRUE(w.gameEvents.empty());
    EXPECT_TRUE(w.coinDrops.count(std::numeric_limits<int32_t>::max())) << "a huge id saturates instead of wrapping";
}

TEST_F(World, NumericStringsCountAsNumbers) {
    // Numbers arrive as text throughout. The tier of "7" also shows the upper limit: it is stored
    // as 3.
    w.handleEvent(msg(R"({"t":"state","id":"5","x":"13.5","z":"2","level":"12","training_tier":"7","clan_id":"3"})"), kOwnId);
    const RemotePlayer& p = w.players.at(5);
    EXPECT_FLOAT_EQ(p.x, 13.5f);
    EXPECT_EQ(p.level, 12);
    EXPECT_EQ(p.trainingTier, 3);
    EXPECT_EQ(p.clanId, 3);
}

TEST_F(World, PlayerStateRules) {
    // Snap when more than 12 units away, else leave it to the easing.
    w.handleEvent(msg(R"({"t":"state","id":5,"x":12,"z":2})"), kOwnId);
    EXPECT_EQ(w.players.at(5).drawX, 1);
    // The target moves by just 2, but it is now 13 units from the drawn x of 1. The distance is
    // thus measured from what is drawn and not from the last target.
    w.handleEvent(msg(R"({"t":"state","id":5,"x":14,"z":2})"), kOwnId);
    EXPECT_EQ(w.players.at(5).drawX, 14);
    // A known clan is not cleared by 0; tiers clamp.
    w.handleEvent(msg(R"({"t":"state","id":5,"clan_id":8,"training_tier":-2})"), kOwnId);
    // A 0 may simply mean that the sender does not know the clan, so 8 stays. The tier of -2 sent
    // before it was raised to the lower limit of 1.
    w.handleEvent(msg(R"({"t":"state","id":5,"clan_id":0})"), kOwnId);
    EXPECT_EQ(w.players.at(5).clanId, 8);
    EXPECT_EQ(w.players.at(5).trainingTier, 1);
    // hp 100 -> 99.6 queues nothing; the first hp of a new player never does.
    w.handleEvent(msg(R"({"t":"state","id":5,"hp":99.6})"), kOwnId);
    // Player 50 was unknown, so there is no earlier value to compare with, and hp 10 must not show
    // up as damage.
    w.handleEvent(msg(R"({"t":"state","id":50,"hp":10})"), kOwnId);
    EXPECT_TRUE(w.gameEvents.empty());
    // A mangled character key does not replace a known one; isMoving only as a boolean.
    w.handleEvent(msg(R"({"t":"state","id":5,"char":"gladiator","isMoving":true})"), kOwnId);
    // The character key with the letter ä is refused, and the text "false" is no boolean, so both
    // members keep their earlier values.
    w.handleEvent(msg(R"({"t":"state","id":5,"char":"glad\u00e4tor","isMoving":"false"})"), kOwnId);
    EXPECT_EQ(w.players.at(5).character, "gladiator");
    EXPECT_TRUE(w.players.at(5).moving);
    // The own id never enters the map; neither does a weapon_visual for it.
    w.handleEvent(msg(R"({"t":"state","id":7,"x":1,"z":1})"), kOwnId);
    w.handleEvent(msg(R"({"t":"weapon_visual","id":7,"name":"assets/x.glb"})"), kOwnId);
    EXPECT_FALSE(w.players.count(kOwnId));
    // halloween_helm: present even as null; NaN-free numbers and booleans.
    w.handleEvent(msg(R"({"t":"state","id":5,"halloween_helm":"1"})"), kOwnId);
    EXPECT_TRUE(w.players.at(5).halloweenHelm);
    // A null counts as a present member with the value false, so it switches the helmet off.
    w.handleEvent(msg(R"({"t":"state","id":5,"halloween_helm":null})"), kOwnId);
    EXPECT_FALSE(w.players.at(5).halloweenHelm);
    // A non-finite position text reads as the default, so the easing never carries a NaN.
    w.handleEvent(msg(R"({"t":"state","id":5,"x":"nan","z":"inf"})"), kOwnId);
    EXPECT_EQ(w.players.at(5).x, 0);
}

// The switches that read as numbers: any number other than 0 is on, a "nan" text included.
TEST_F(World, NumericSwitchesTakeEveryNonZeroNumber) {
    struct Switch {
        const char* value;
        bool on;
    };
    // Text is read by its leading number: "2abc" gives 2 and is on, "abc" gives 0 and is off.
    // Minus one is on as well, so a test for greater than 0 would be wrong.
    const std::vector<Switch> values = {{"\"nan\"", true}, {"\"2abc\"", true}, {"-1", true}, {"true", true},
                                        {"\"0\"", false}, {"\"abc\"", false}, {"0", false}, {"false", false}};
    int crate = 20;
    for (const Switch& v : values) {
        SCOPED_TRACE(v.value);
        // The conversion is needed for the joins below, because two plain character pointers
        // cannot be added.
        const std::string value = v.value;
        w.handleEvent(Json::parse(R"({"t":"state","id":5,"halloween_helm":)" + value + "}"), kOwnId);
        EXPECT_EQ(w.players.at(5).halloweenHelm, v.on);
        w.handleEvent(Json::parse(R"({"t":"chat","text":"hi","id":5,"bold":)" + value + "}"), kOwnId);
        EXPECT_EQ(w.chat.back().bold, v.on);
        // resync keeps the coin drop of the crate's id.
        ++crate;
        const std::string id = std::to_string(crate);
        w.handleEvent(Json::parse(R"({"t":"arena_coins","coins":[{"id":)" + id + R"(,"drop_type":"gold"}]})"), kOwnId);
        w.handleEvent(Json::parse(R"({"t":"crate_destroy","id":)" + id + R"(,"resync":)" + value + "}"), kOwnId);
        // Destroying a crate without resync removes the drop of that id, so the drop's survival
        // shows how the switch was read.
        EXPECT_EQ(w.coinDrops.count(crate) == 1, v.on);
    }
}

TEST_F(World, WeaponVisualRules) {
    RemotePlayer p;
    // The path is cut to start at "assets/", and the plain "scale" member sets the weapon's scale
    // while no transform object is present.
    RemotePlayer::readWeaponVisual(p, msg(R"({"special_weapon":"/cdn/assets/models/axt.glb","dust":"fire","scale":2})"));
    EXPECT_EQ(p.weaponModel, "assets/models/axt.glb");
    EXPECT_EQ(p.dust, "fire");
    EXPECT_EQ(p.weaponScale, 2);
    // A present "dust" of the wrong type clears the old value, while the unused "name" leaves the
    // model alone.
    RemotePlayer::readWeaponVisual(p, msg(R"({"name":"assets/models/other.glb","dust":5})"));
    EXPECT_EQ(p.weaponModel, "assets/models/axt.glb") << "\"name\" counts only in a weapon_visual message";
    EXPECT_EQ(p.dust, "");
    // The path climbs out of the assets, so the old model stays, but the rest of the message still
    // counts. The transform object has no scale and so gives 1, which beats both the 9 here and
    // the 2 from before.
    RemotePlayer::readWeaponVisual(p, msg(R"({"special_weapon":"assets/../../x.glb","weapon_transform":{"y":0.5,"bone":"hand"},"weapon_scale":9})"));
    EXPECT_EQ(p.weaponModel, "assets/models/axt.glb");
    EXPECT_TRUE(p.hasWeaponTransform);
    EXPECT_FLOAT_EQ(p.weaponOffsetY, 0.5f);
    EXPECT_FLOAT_EQ(p.weaponOffsetZ, 0.02f);
    EXPECT_FLOAT_EQ(p.weaponRotX, 0.0f) << "the transform object's own defaults";
    EXPECT_EQ(p.weaponScale, 1) << "the transform's scale wins over weapon_scale";
    EXPECT_EQ(p.weaponBone, "hand");
}

TEST_F(World, EnemyLifeCycle) {
    // Dying after all other members were applied.
    w.handleEvent(msg(R"({"t":"enemy_state","list":[{"id":3,"anim":"die","name":"Rex"}]})"), kOwnId);
    const ArenaEnemy& e = w.enemies.at(3);
    EXPECT_TRUE(e.dead);
    EXPECT_EQ(e.hp, 0);
    EXPECT_EQ(e.anim, "dead");
    EXPECT_EQ(e.name, "Rex");
    EXPECT_EQ(e.deathAt, g_now);
    // A dead unknown enemy is never created.
    w.handleEvent(msg(R"({"t":"enemy_state","list":[{"id":60,"anim":"die"}]})"), kOwnId);
    EXPECT_FALSE(w.enemies.count(60));
    // A partial update does not revive; a full one with hp >= 1 does.
    w.handleEvent(msg(R"({"t":"enemy_state","list":[{"id":3,"hp":5}]})"), kOwnId);
    EXPECT_TRUE(w.enemies.at(3).dead);
    w.handleEvent(msg(R"({"t":"object_spawn","id":3,"hp":5})"), kOwnId);
    EXPECT_FALSE(w.enemies.at(3).dead);
    EXPECT_EQ(w.enemies.at(3).deathAt, 0);
    // Removed 3200 ms after death, not before.
    w.handleEvent(msg(R"({"t":"enemy_dmg","id":3,"hp":0})"), kOwnId);
    g_now += 3199;
    w.smoothRemotes(0.016f);
    EXPECT_TRUE(w.enemies.count(3));
    g_now += 1;
    w.smoothRemotes(0.016f);
    EXPECT_FALSE(w.enemies.count(3));
}

TEST_F(World, EnemyMembers) {
    w.handleEvent(msg(R"({"t":"object_spawn","id":70,"scale":1.5,"model_yaw_offset":"","level":0,"elefant_new_file":"1",
                          "model_path":"http://evil/assets/models/e.glb","red_tint":"true"})"),
                  kOwnId);
    // The reference is read again after later messages for id 70, which works because the entry is
    // updated in place and not replaced.
    const ArenaEnemy& e = w.enemies.at(70);
    // A numeric scale is kept as text with six decimals. The empty yaw offset means that none is
    // given, and level 0 is raised to 1.
    EXPECT_EQ(e.scaleText, "1.500000");
    EXPECT_FALSE(e.hasYawOffset);
    EXPECT_EQ(e.level, 1);
    EXPECT_TRUE(e.elephantNewModel);
    EXPECT_TRUE(e.redTint);
    EXPECT_EQ(e.modelPath, "http://evil/assets/models/e.glb") << "kept as sent; the model choice cuts it";
    // With both levels present enemy_level decides: 4 is taken and the 9 is ignored.
    w.handleEvent(msg(R"({"t":"object_spawn","id":70,"model_yaw_offset":90,"enemy_level":4,"level":9,"model_path":"/assets/models/e.glb"})"), kOwnId);
    EXPECT_TRUE(e.hasYawOffset);
    EXPECT_EQ(e.yawOffset, 90);
    EXPECT_EQ(e.level, 4);
    EXPECT_EQ(e.modelPath, "/assets/models/e.glb");
    // object_spawn of a crate is neither decoded nor forwarded; object_destroyed without kind removes the crate.
    w.handleEvent(msg(R"({"t":"object_spawn","kind":"crate","id":71})"), kOwnId);
    w.handleEvent(msg(R"({"t":"object_destroyed","id":9})"), kOwnId);
    EXPECT_FALSE(w.enemies.count(71));
    EXPECT_FALSE(w.crates.count(9));
    // Only the two spawns of enemy 70 are queued. The crate's spawn and its removal leave no
    // entry, though crate 9 is gone from the map.
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"object_spawn", "object_spawn"}));
    w.handleEvent(msg(R"({"t":"object_spawn","id":70,"model_path":"/assets/../../e.glb"})"), kOwnId);
    EXPECT_EQ(e.modelPath, "/assets/models/e.glb") << "a path that climbs out of the assets is refused";
}

TEST_F(World, CratesCoinsAndSkills) {
    // resync keeps the coin drop and skill spawns of the id.
    w.handleEvent(msg(R"({"t":"skill_spawn","id":11,"name":"A"})"), kOwnId);
    // With resync on, the message says that the crate is gone already, so what it has left on the
    // ground must stay.
    w.handleEvent(msg(R"({"t":"crate_destroy","id":11,"resync":true})"), kOwnId);
    EXPECT_TRUE(w.coinDrops.count(11));
    EXPECT_TRUE(w.skillSpawns.count("id:11"));
    // The text "0" turns resync off, so the old coin drop and the spawn under "id:11" go. The
    // skill named in the same message then appears under its own uid.
    w.handleEvent(msg(R"({"t":"crate_destroy","id":11,"resync":"0","skill_name":"B","pickup_uid":"u11"})"), kOwnId);
    EXPECT_FALSE(w.coinDrops.count(11));
    EXPECT_FALSE(w.skillSpawns.count("id:11"));
    EXPECT_EQ(w.skillSpawns.at("u11").name, "B");
    // A second spawn with the same uid updates; scale below 0.6 becomes 1.85 also over an existing one.
    w.handleEvent(msg(R"({"t":"skill_spawn","id":0,"pickup_uid":"u11","scale":3,"x":9})"), kOwnId);
    w.handleEvent(msg(R"({"t":"skill_spawn","id":0,"pickup_uid":"u11","scale":0.5})"), kOwnId);
    EXPECT_EQ(w.skillSpawns.size(), 2u);
    EXPECT_FLOAT_EQ(w.skillSpawns.at("u11").scale, 1.85f);
    // A uid goes back to the server: kept whole, however long; a number as its decimal text.
    const std::string longUid(5000, 'u');
    w.handleEvent(Json{{"t", "skill_spawn"}, {"id", 0}, {"pickup_uid", longUid}}, kOwnId);
    // The value holds all 5000 characters because the server needs them back, while the map key is
    // bounded by kSeenIdTextKept and serves to find the entry again.
    EXPECT_EQ(w.skillSpawns.at(longUid).pickupUid, longUid);
    EXPECT_LE(w.skillSpawns.find(longUid)->first.keptBytes(), kSeenIdTextKept); // the key only knows it again
    // A numeric uid is turned into the text "77", both as the key and as the value that is sent
    // back.
    w.handleEvent(msg(R"({"t":"crate_destroy","id":14,"skill_name":"C","pickup_uid":77})"), kOwnId);
    EXPECT_EQ(w.skillSpawns.at("77").pickupUid, "77");
    w.handleEvent(Json{{"t", "skill_taken"}, {"pickup_uid", longUid}}, kOwnId);
    EXPECT_FALSE(w.skillSpawns.count(longUid));
    w.gameEvents.clear();
    // coin_pickup_credit is amended with the drop's key and generation; an own pickup_seq stays.
    w.handleEvent(msg(R"({"t":"arena_coins","coins":[{"id":80,"drop_type":"gold","drop_gen":4},{"id":81,"drop_type":"gold"}]})"), kOwnId);
    const std::string key80 = w.coinDrops.at(80).pickupKey;
    const std::string key81 = w.coinDrops.at(81).pickupKey;
    // Both drops were made at the same fake time, so the clock alone could not tell their keys
    // apart.
    EXPECT_NE(key80, key81) << "keys of one millisecond differ by their sequence number";
    // The drop is removed by this message, so its key and generation are copied into the queued
    // event first. A drop_gen of 0 counts as unknown and is replaced by 4.
    w.handleEvent(msg(R"({"t":"coin_pickup_credit","crate_id":80,"drop_gen":0})"), kOwnId);
    w.handleEvent(msg(R"({"t":"coin_pickup_credit","crate_id":81,"pickup_seq":null})"), kOwnId);
    ASSERT_EQ(w.gameEvents.size(), 2u);
    EXPECT_EQ(w.gameEvents[0]["pickup_seq"], key80);
    EXPECT_EQ(w.gameEvents[0]["drop_gen"], 4);
    // The member is present, though null, and is therefore left as it is. The generation was
    // absent in both messages and becomes 1.
    EXPECT_TRUE(w.gameEvents[1]["pickup_seq"].is_null());
    EXPECT_EQ(w.gameEvents[1]["drop_gen"], 1);
}

TEST_F(World, HostileCountsAreCapped) {
    w.handleEvent(msg(R"({"t":"gold_bomb_spawn","bomb_id":"b","count":1000000000})"), kOwnId);
    EXPECT_EQ(w.gameEvents.back()["count"], kMaxGoldBombCoins);
    // NaN fails every ordinary comparison, and turning it into an integer is undefined, so it
    // needs handling of its own; here it ends at the cap as well.
    w.handleEvent(msg(R"({"t":"gold_bomb_spawn","bomb_id":"b","count":"nan"})"), kOwnId);
    EXPECT_EQ(w.gameEvents.back()["count"], kMaxGoldBombCoins);
    Json rain = {{"t", "arena_gold_rain_drops"}, {"drops", Json::array()}};
    for (int i = 0; i < 5000; ++i) rain["drops"].push_back({{"id", std::to_string(i)}, {"amount", 1}});
    testsupport::LogCapture log;
    // The list is cut to the cap before it is queued, and the log tells the full size of 5000.
    w.handleEvent(rain, kOwnId);
    EXPECT_EQ(w.gameEvents.back()["drops"].size(), kMaxGoldRainDrops);
    EXPECT_TRUE(log.contains("arena_gold_rain_drops: 5000"));
    for (int i = 0; i < 150; ++i) w.handleEvent(Json{{"t", "chat"}, {"text", std::to_string(i)}}, kOwnId);
    EXPECT_EQ(w.chat.size(), kChatKept);
    EXPECT_EQ(w.chat.front().text, "50");
}

TEST_F(World, ChatAndFeedRules) {
    w.handleEvent(msg(R"({"t":"chat","msg_id":"m1","text":"a"})"), kOwnId);
    w.handleEvent(msg(R"({"t":"chat","msg_id":"m1","text":"b"})"), kOwnId);
    w.handleEvent(msg(R"({"t":"chat","text":"c"})"), kOwnId);
    w.handleEvent(msg(R"({"t":"chat","text":"c"})"), kOwnId);
    // The second m1 is dropped as a repeat. The two lines "c" have no id, so they cannot be told
    // from two real messages and both stay.
    ASSERT_EQ(w.chat.size(), 3u);
    EXPECT_EQ(w.chat[0].text, "a");
    EXPECT_EQ(w.chat[0].name, "Spieler");
    // A long id is known again as well; what is kept of it is a digest.
    const std::string longId = "1" + std::string(size_t(64) << 10, 'm');
    w.handleEvent(Json{{"t", "chat"}, {"msg_id", longId}, {"text", "d"}}, kOwnId);
    w.handleEvent(Json{{"t", "chat"}, {"msg_id", longId}, {"text", "e"}}, kOwnId);
    w.handleEvent(Json{{"t", "chat"}, {"msg_id", "2" + std::string(size_t(64) << 10, 'm')}, {"text", "f"}}, kOwnId);
    ASSERT_EQ(w.chat.size(), 5u);
    EXPECT_EQ(w.chat[3].text, "d");
    EXPECT_EQ(w.chat[4].text, "f");
    EXPECT_LE(w.recentChatIds.back().keptBytes(), kSeenIdTextKept);
    // After 400 other ids, m1 is forgotten.
    for (int i = 0; i < 400; ++i) w.handleEvent(Json{{"t", "chat"}, {"msg_id", "x" + std::to_string(i)}}, kOwnId);
    EXPECT_EQ(w.recentChatIds.size(), kRecentChatIdsKept);
    w.handleEvent(msg(R"({"t":"chat","msg_id":"m1","text":"again"})"), kOwnId);
    EXPECT_EQ(w.chat.back().text, "again");
    // chat_clear keeps system lines.
    w.handleEvent(msg(R"({"t":"system_notice","text":"s"})"), kOwnId);
    w.handleEvent(msg(R"({"t":"chat","text":"p","id":5})"), kOwnId);
    w.handleEvent(msg(R"({"t":"chat_clear"})"), kOwnId);
    // The player's line "p" has to go while the notice "s" stays.
    for (const ChatEntry& c : w.chat) EXPECT_TRUE(c.system) << c.text;
    // Seven feed lines keep the last six.
    for (int i = 0; i < 7; ++i)
        w.handleEvent(Json{{"t", "kill_feed"}, {"killer_name", "K"}, {"target_name", std::to_string(i)}}, kOwnId);
    ASSERT_EQ(w.killFeed.size(), kKillFeedKept);
    EXPECT_EQ(w.killFeed.front(), "K  \u2694  1");
}

TEST_F(World, NoticesGoToTheLog) {
    testsupport::LogCapture log;
    w.handleEvent(msg(R"({"t":"hit_throttled","kind":"melee"})"), kOwnId);
    // The line break in the server's text is written as \x0A, so one message stays one log line
    // and cannot pose as another entry. Here "message" supplies the text, as no "reason" is given.
    w.handleEvent(msg(R"({"t":"join_denied","message":"Token\nabgelaufen"})"), kOwnId);
    w.handleEvent(msg(R"({"t":"coin_pickup_credit","crate_id":11,"type":"gold"})"), kOwnId);
    EXPECT_TRUE(log.contains("Arena-Server: hit_throttled melee"));
    EXPECT_TRUE(log.contains("join_denied: Token\\x0Aabgelaufen"));
    EXPECT_TRUE(log.contains("Münze eingesammelt: Kiste 11 (gold)"));
}

// A server sending one notice per message, over and over: the log holds it once and how often it
// came again; another notice in between breaks the run, and the next one is written afresh.
TEST_F(World, ANoticeFloodIsLoggedOnceWithItsCount) {
    testsupport::LogCapture log;
    for (int i = 0; i < 1000; ++i) w.handleEvent(msg(R"({"t":"hit_throttled","kind":"rate"})"), kOwnId);
    w.handleEvent(msg(R"({"t":"dust_miss","kind":"gone"})"), kOwnId);
    for (int i = 0; i < 2; ++i) w.handleEvent(msg(R"({"t":"hit_throttled","kind":"rate"})"), kOwnId);
    // No other notice ends the last run, so the log is flushed before its count is read.
    flushLog();
    const std::regex stamp(R"(\[\d\d:\d\d:\d\d\] )");
    // The whole text is compared once the time stamps are cut off, so an extra line or a wrong
    // order fails too. A run of 1000 gives one line and 999 repeats, and the final two give one
    // line and one repeat.
    EXPECT_EQ(std::regex_replace(log.text(), stamp, ""),
              "INFO  Arena-Server: hit_throttled rate\n"
              "INFO  Letzte Zeile noch 999-mal wiederholt\n"
              "INFO  Arena-Server: dust_miss gone\n"
              "INFO  Arena-Server: hit_throttled rate\n"
              "INFO  Letzte Zeile noch 1-mal wiederholt\n");
}

TEST_F(World, TransformationShowsOneStartAndOneEnd) {
    const int64_t until = g_now + 10'000;
    w.handleEvent(Json{{"t", "state"}, {"id", 5}, {"transformed_until", until}}, kOwnId);
    // The server repeats the end time in its state messages; an unchanged value must not start the
    // effect a second time.
    w.handleEvent(Json{{"t", "state"}, {"id", 5}, {"transformed_until", until}}, kOwnId);
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"transform_vis"}));
    EXPECT_EQ(w.gameEvents[0]["phase"], "start");
    // The clock stands exactly at the end time, which already counts as over. smoothRemotes
    // notices this and queues the end event.
    g_now = until;
    w.smoothRemotes(0.016f);
    ASSERT_EQ(w.gameEvents.size(), 2u);
    EXPECT_EQ(w.gameEvents[1]["phase"], "end");
    // The same value repeated within a second after the end starts nothing.
    w.handleEvent(Json{{"t", "state"}, {"id", 5}, {"transformed_until", until}}, kOwnId);
    w.smoothRemotes(0.016f);
    EXPECT_EQ(w.gameEvents.size(), 2u);
    // An end time at the int64 limit ends like any other.
    w.handleEvent(Json{{"t", "state"}, {"id", 6}, {"x", 0}, {"z", 0}, {"transformed_until", INT64_MAX}}, kOwnId);
    w.handleEvent(msg(R"({"t":"transform_end","id":6})"), kOwnId);
    w.handleEvent(Json{{"t", "state"}, {"id", 6}, {"transformed_until", INT64_MAX}}, kOwnId);
    EXPECT_EQ(w.players.at(6).transformUntil, 0) << "a repeated end time after its end is stale";
    w.handleEvent(Json{{"t", "state"}, {"id", 6}, {"transformed_until", INT64_MIN}}, kOwnId);
    EXPECT_EQ(w.players.at(6).transformUntil, 0);
    // Player 6 has added events of its own; they are cut off so that the count below speaks of
    // player 5 alone.
    w.gameEvents.resize(2);
    // transform_end for a player not transformed queues nothing but marks the end.
    w.handleEvent(msg(R"({"t":"transform_end","id":5})"), kOwnId);
    EXPECT_EQ(w.gameEvents.size(), 2u);
    EXPECT_TRUE(w.players.at(5).transformEnded);
    EXPECT_EQ(w.players.at(5).transformUntil, 0);
}

TEST_F(World, SmoothingAndReset) {
    // Ten units away is within the snapping distance, so the drawn position stays at 1 and has a
    // way to ease.
    w.handleEvent(msg(R"({"t":"state","id":5,"x":11,"z":2})"), kOwnId);
    w.smoothRemotes(0);
    EXPECT_EQ(w.players.at(5).drawX, 1);
    w.smoothRemotes(1.0f / 60);
    // The remaining way shrinks by exp(-12 * seconds). A sixtieth of a second covers about 18
    // percent of the 10 units, so drawX is near 2.81, and the result does not hang on the frame
    // rate.
    EXPECT_NEAR(w.players.at(5).drawX, 1 + 10 * (1 - std::exp(-12.0 / 60)), 1e-4);
    // With a very long frame the exponential goes to 0 and the position lands on the target
    // without passing it.
    w.smoothRemotes(100);
    EXPECT_FLOAT_EQ(w.players.at(5).drawX, 11);

    w.currentArenaId = 4;
    w.serverHp = 50;
    w.handleEvent(msg(R"({"t":"attack"})"), kOwnId);
    w.handleEvent(msg(R"({"t":"chat","text":"bleibt"})"), kOwnId);
    // A reset empties what belongs to the arena's scene and marks the server hp as unknown with
    // -1. The arena's id and the chat outlast it.
    w.reset();
    EXPECT_TRUE(w.players.empty() && w.enemies.empty() && w.crates.empty() && w.coinDrops.empty());
    EXPECT_TRUE(w.gameEvents.empty());
    EXPECT_EQ(w.serverHp, -1);
    EXPECT_EQ(w.currentArenaId, 4);
    EXPECT_EQ(w.chat.back().text, "bleibt");
}

TEST(WorldHelpers, NamesAndPaths) {
    ArenaWorld w;
    w.players[5].name = "Bob";
    EXPECT_EQ(w.playerNameById(5, kOwnId), "Bob");
    // The own id, 0 and an unknown id all give an empty name, so a caller cannot tell these cases
    // apart by the result.
    EXPECT_EQ(w.playerNameById(kOwnId, kOwnId), "");
    EXPECT_EQ(w.playerNameById(0, kOwnId), "");
    EXPECT_EQ(w.playerNameById(99, kOwnId), "");
    EXPECT_EQ(stripToAssetsPath("https://cdn.example/x/assets/models/a.glb"), "assets/models/a.glb");
    // The bare word has no slash after it and is returned as it came, like a path without an
    // assets folder.
    EXPECT_EQ(stripToAssetsPath("assets"), "assets");
    EXPECT_EQ(stripToAssetsPath("models/a.glb"), "models/a.glb");
    EXPECT_TRUE(isCoinType("jackpot"));
    EXPECT_FALSE(isCoinType("Gold"));
    EXPECT_FALSE(messageSaysDead(msg(R"({"anim":"idle"})")));
    // An hp of 0.5 already counts as dead, in line with the hp of at least 1 that a revival needs.
    // A missing or null hp says nothing, so the animation decides.
    EXPECT_TRUE(messageSaysDead(msg(R"({"anim":"idle","hp":"0.5"})")));
    EXPECT_FALSE(messageSaysDead(msg(R"({"anim":"run","hp":null})")));
}

} // namespace
