// Kill, PvP, crate and coin credits against the fake game loop: keys, bodies, retry schedules,
// booking once per login and the failure texts.
#include "arena/session/credits.h"
#include "app/server_text.h"
#include "arena/session/request_queue.h"
#include "tests/arena/arena_fixture.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <algorithm>
#include <functional>
#include <set>

using arenatest::ArenaTest;
using fakes::Reply;

namespace {

class CreditTest : public ArenaTest {
protected:
    // Joined first: a new connection starts the world afresh.
    void SetUp() override {
        ArenaTest::SetUp();
        joinArena();
    }
    // The fake arena tells the event, then a probe that changes a net range: once the probe is
    // read, the event before it has been handled too.
    void serverTells(const std::string& event) {
        arena.sendToAll(event);
        const float probe = static_cast<float>(10 + (++probes_ % 80));
        arena.sendToAll(Json{{"t", "arena_current"}, {"range_net_throw_m", probe}}.dump());
        ASSERT_TRUE(framesUntil([&] { return screen->throwRanges[3] == probe && screen->world.gameEvents.empty(); }));
    }
    int probes_ = 0;
    // Sends of the action with the gaps between them, following each scheduled retry.
    std::vector<double> retryGaps(const std::string& action, size_t sends) {
        std::vector<double> gaps;
        for (size_t n = 1; n <= sends; ++n) {
            EXPECT_TRUE(actionAnswered(action, n)) << n;
            const double due = waitingRetry(action);
            if (due < 0) break;
            gaps.push_back(due - now);
            now = due;
        }
        return gaps;
    }
};

} // namespace

TEST_F(CreditTest, KillKeysAndBodies) {
    screen->world.enemies[12].x = 4;
    screen->world.enemies[12].z = -3;
    screen->onKillCredit(Json::parse(R"({"enemy_id":12,"event_token":"tok","kill_sig":"sig"})"));
    screen->onKillCredit(Json::parse(R"({"enemy_id":"13","kill_uid":"k-1"})"));
    screen->onKillCredit(Json::parse(R"({"kill_uid":"no-id"})")); // no enemy id: nothing
    ASSERT_TRUE(actionAnswered("kill_enemy", 2));
    auto bodies = gameLoop.received("kill_enemy");
    ASSERT_EQ(bodies.size(), 2u);
    // Sent together, they may arrive in either order.
    std::sort(bodies.begin(), bodies.end(), [](const Json& a, const Json& b) { return a["db_id"] < b["db_id"]; });
    EXPECT_EQ(bodies[0], Json::parse(R"({"action":"kill_enemy","db_id":12,"kill_uid":"","event_token":"tok","kill_sig":"sig","x":4.0,"z":-3.0})"));
    EXPECT_EQ(bodies[1]["db_id"], 13);
    EXPECT_EQ(bodies[1]["kill_uid"], "k-1");
    EXPECT_EQ(bodies[1]["x"], screen->playerX); // unknown enemy: the own position
    EXPECT_EQ(screen->creditedKills, (SeenIds{"enemy:k-1", "enemy_db:12"}));
}

TEST_F(CreditTest, EnemyCreditRetriesRateLimitsFiveTimesThenShowsTheFailure) {
    gameLoop.answer("kill_enemy", R"({"success":false,"message":"rate_limited"})");
    screen->onKillCredit(Json::parse(R"({"enemy_id":5})"));
    EXPECT_EQ(retryGaps("kill_enemy", 6), (std::vector<double>{2.5, 3.5, 4.5, 5.5, 6.5}));
    EXPECT_EQ(gameLoop.count("kill_enemy"), 6u);
    EXPECT_EQ(textsWith(tr("fight.rate")), 1u);
    EXPECT_TRUE(screen->creditedKills.empty());
    EXPECT_EQ(app->session.sessionCounters.kills, 0);
}

TEST_F(CreditTest, EnemyCreditRetriesOnlyTheWordsThatAskForIt) {
    struct Case {
        const char* reply;
        size_t sends;
    } cases[] = {
        {R"({"success":false,"message":"arena_ws_required"})", 6},
        {R"({"success":false,"message":"farm_rate_limited"})", 1},
        {R"({"success":false})", 1},
        {R"({"success":true})", 1},
        {R"({"duplicate_kill_ignored":true})", 1},
    };
    int enemy = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        gameLoop.clear();
        gameLoop.answer("kill_enemy", c.reply);
        screen->onKillCredit(Json{{"enemy_id", ++enemy}});
        retryGaps("kill_enemy", 6);
        EXPECT_EQ(gameLoop.count("kill_enemy"), c.sends);
    }
}

TEST_F(CreditTest, ATransportFailureIsRetriedAndNeverCounted) {
    gameLoop.script("kill_enemy", {Reply{.dropConnection = true}, Reply{200, R"({"success":true})"}});
    screen->onKillCredit(Json::parse(R"({"enemy_id":7})"));
    ASSERT_TRUE(actionAnswered("kill_enemy", 1));
    EXPECT_EQ(app->session.sessionCounters.kills, 0);
    EXPECT_TRUE(screen->creditedKills.empty());
    EXPECT_EQ(retryGaps("kill_enemy", 2), (std::vector<double>{2.5}));
    EXPECT_EQ(app->session.sessionCounters.kills, 1);
}

TEST_F(CreditTest, PvpCreditRetriesEveryFailureEightTimes) {
    gameLoop.answer("pvp_kill", R"({"success":false,"message":"anything"})");
    screen->onPvpKill(Json::parse(R"({"target_id":55,"kill_uid":"u"})"));
    retryGaps("pvp_kill", 9);
    EXPECT_EQ(gameLoop.count("pvp_kill"), 9u);
    EXPECT_EQ(textsWith("anything"), 1u);
}

TEST_F(CreditTest, PvpBodyComesFromTheEvent) {
    screen->weapons = {{1, 0, "Gladius"}, {2, 0, "Speer"}};
    screen->activeWeaponSlot = 2;
    screen->activeAlloy = "fire";
    screen->alloyHitsLeft = 3;
    const std::string token(kShownTextMaxBytes, 't'); // as long as a key may be: still sent whole
    arena.sendToAll(Json{{"t", "pvp_kill"}, {"target_id", 55}, {"kill_uid", "u1"}, {"damage_done", "40"}, {"event_token", token}}.dump());
    arena.sendToAll(R"({"t":"pvp_kill","target_id":77})"); // the own id
    arena.sendToAll(R"({"t":"pvp_kill","target_id":0})");
    ASSERT_TRUE(actionAnswered("pvp_kill", 1));
    const Json body = gameLoop.received("pvp_kill").at(0);
    EXPECT_EQ(body, (Json{{"action", "pvp_kill"}, {"target_user_id", 55}, {"target_id", 55}, {"kill_uid", "u1"},
                          {"event_token", token}, {"kill_sig", ""}, {"weapon_name", "Speer"}, {"damage_done", 40.0},
                          {"dust_used", "fire"}, {"item_used", nullptr}, {"target_protection", nullptr}}));
    frame();
    EXPECT_EQ(gameLoop.count("pvp_kill"), 1u);
}

// Without a kill uid the key is made of the target and "killed_at", else of the window clock in
// whole milliseconds: the same event told again at another moment is another kill.
TEST_F(CreditTest, PvpFallbackKeysTakeTheKillStampOrTheWindowClock) {
    struct Case {
        const char* what;
        const char* event;
        double clock;
        const char* uid;
        bool sent;
    } cases[] = {
        {"the window clock", R"({"t":"pvp_kill","target_id":55})", 1234.5678, "pvpk_fb_55_1234567", true},
        {"the same at the same clock", R"({"t":"pvp_kill","target_id":55})", 1234.5678, "pvpk_fb_55_1234567", false},
        {"the same later", R"({"t":"pvp_kill","target_id":55})", 1264.0009, "pvpk_fb_55_1264000", true},
        {"the kill stamp", R"({"t":"pvp_kill","target_id":56,"killed_at":"1700000000123"})", 1300, "pvpk_fb_56_1700000000123", true},
        {"an empty kill stamp", R"({"t":"pvp_kill","target_id":57,"killed_at":""})", 1301.25, "pvpk_fb_57_1301250", true},
    };
    size_t sends = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        now = c.clock;
        serverTells(c.event);
        if (c.sent) ++sends;
        ASSERT_TRUE(actionAnswered("pvp_kill", sends));
        EXPECT_EQ(gameLoop.count("pvp_kill"), sends);
        EXPECT_EQ(gameLoop.received("pvp_kill").back()["kill_uid"], c.uid);
    }
    EXPECT_EQ(app->session.sessionCounters.kills, 4);
}

// The body decides whether a kill is booked: a confirmation under an error status still counts
// once and is not sent again.
TEST_F(CreditTest, AKillConfirmedUnderAnErrorStatusIsBooked) {
    struct Case {
        const char* action;
        const char* event;
        const char* reply;
        const char* key;
    } cases[] = {
        {"kill_enemy", R"({"t":"enemy_kill_credit","enemy_id":41,"kill_uid":"e41"})", R"({"success":false,"duplicate_kill_ignored":true})", "enemy:e41"},
        {"kill_enemy", R"({"t":"enemy_kill_credit","enemy_id":42,"kill_uid":"e42"})", R"({"success":true})", "enemy:e42"},
        {"pvp_kill", R"({"t":"pvp_kill","target_id":43,"kill_uid":"p43"})", R"({"success":false,"duplicate_kill":true})", "pvp:p43"},
    };
    int32_t kills = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        gameLoop.clear();
        gameLoop.script(c.action, {Reply{500, c.reply}});
        arena.sendToAll(c.event);
        ASSERT_TRUE(actionAnswered(c.action, 1));
        EXPECT_LT(waitingRetry(c.action), 0) << "sent again";
        EXPECT_EQ(screen->creditedKills.count(c.key), 1u);
        EXPECT_EQ(app->session.sessionCounters.kills, ++kills);
        // Told again, the booked kill is not sent.
        serverTells(c.event);
        EXPECT_EQ(gameLoop.count(c.action), 1u);
    }
}

TEST_F(CreditTest, AKillIsCountedOncePerLoginAcrossScreens) {
    screen->onKillCredit(Json::parse(R"({"enemy_id":9,"kill_uid":"once"})"));
    screen->onKillCredit(Json::parse(R"({"enemy_id":9,"kill_uid":"once"})")); // repeated before the reply
    ASSERT_TRUE(actionAnswered("kill_enemy", 2));
    EXPECT_EQ(app->session.sessionCounters.kills, 1);
    // A new screen (an arena entered again) books the repeated event again but counts it no more.
    screen.reset();
    joinArena();
    screen->onKillCredit(Json::parse(R"({"enemy_id":9,"kill_uid":"once"})"));
    ASSERT_TRUE(actionAnswered("kill_enemy", 3));
    EXPECT_EQ(app->session.sessionCounters.kills, 1);
}

TEST_F(CreditTest, CrateCreditsCountOnlyConfirmedBookingsAndShowDropsOnce) {
    screen->world.crates[31].x = 2;
    CoinDrop coin;
    coin.type = "gold";
    screen->world.coinDrops[31] = coin;
    gameLoop.script("crate_destroyed",
                    {Reply{200, R"({"success":true,"drops":[{"name":"Helm"},{"name":"Schild","rarity":"legendary"}]})"},
                     Reply{200, R"({"amount":3})"}, Reply{.dropConnection = true}, Reply{200, R"({"success":true})"}});
    screen->onCrateCredit(Json::parse(R"({"crate_id":31,"event_uid":"e1","drop_gen":2.7})"));
    ASSERT_TRUE(actionAnswered("crate_destroyed", 1));
    EXPECT_EQ(gameLoop.received("crate_destroyed")[0],
              Json::parse(R"({"action":"crate_destroyed","db_id":31,"event_uid":"e1","crate_drop_gen":2,"drop_type":"gold"})"));
    frame();
    EXPECT_EQ(textsWith("+1 Helm"), 1u);
    now += 0.22;
    frame();
    EXPECT_EQ(textsWith("+1 Schild [Legendär]"), 1u);
    EXPECT_EQ(app->session.sessionCounters.crates, 1);

    for (size_t n = 2; n <= 4; ++n) {
        screen->onCrateCredit(Json::parse(R"({"crate_id":31})"));
        ASSERT_TRUE(actionAnswered("crate_destroyed", n));
    }
    // Without "success", a failed call and a repeated success: still one crate.
    EXPECT_EQ(app->session.sessionCounters.crates, 1);
    EXPECT_EQ(app->session.arenaLookup.count("crate:31"), 1u);
}

TEST_F(CreditTest, TheLoginCountsAKillWhenItsEventArrivesAndACrateUnlessRefused) {
    gameLoop.answer("kill_enemy", R"({"success":false,"message":"farm_rate_limited"})");
    screen->onKillCredit(Json::parse(R"({"enemy_id":5,"kill_uid":"a"})"));
    screen->onKillCredit(Json::parse(R"({"enemy_id":5,"kill_uid":"a"})")); // repeated before any reply
    screen->onPvpKill(Json::parse(R"({"target_id":55,"kill_uid":"p"})"));
    const LoginStatistics& login = app->session.loginStatistics;
    EXPECT_EQ(login.kills, 2); // at once, whatever the back end answers later
    EXPECT_EQ(login.countedKillKeys, (SeenIds{"enemy:a", "pvp:p"}));
    ASSERT_TRUE(actionAnswered("kill_enemy", 2));
    ASSERT_TRUE(actionAnswered("pvp_kill", 1));
    EXPECT_EQ(app->session.sessionCounters.kills, 1); // the finish takes only the booked player kill
    EXPECT_EQ(login.kills, 2);

    struct Case {
        const char* what;
        Reply reply;
        bool counted;
    } cases[] = {
        {"no success member", Reply{200, R"({"amount":3})"}, true},
        {"booked", Reply{200, R"({"success":true})"}, true},
        {"refused", Reply{200, R"({"success":false})"}, false},
        {"no answer", Reply{.dropConnection = true}, true},
    };
    int32_t crate = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = login.crates;
        gameLoop.clear();
        gameLoop.script("crate_destroyed", {c.reply});
        screen->onCrateCredit(Json{{"crate_id", ++crate}});
        ASSERT_TRUE(actionAnswered("crate_destroyed", 1));
        EXPECT_EQ(login.countedCrateIds.count(std::to_string(crate)), c.counted ? 1u : 0u);
        EXPECT_EQ(login.crates, before + (c.counted ? 1 : 0));
        // The same crate told again is still one crate of the login.
        gameLoop.clear();
        screen->onCrateCredit(Json{{"crate_id", crate}});
        ASSERT_TRUE(actionAnswered("crate_destroyed", 1));
        EXPECT_EQ(login.crates, before + (c.counted ? 1 : 0));
    }
    EXPECT_EQ(app->session.sessionCounters.crates, 1); // the one confirmed booking
}

TEST_F(CreditTest, CoinPickupCreditsBecomeLootClaims) {
    screen->onCoinPickupCredit(Json::parse(R"({"crate_id":8,"type":"platin","drop_gen":0,"pickup_seq":"s1"})"));
    screen->onCoinPickupCredit(Json::parse(R"({"crate_id":8,"pickup_seq":"s1"})"));     // running, no token
    screen->onCoinPickupCredit(Json::parse(R"({"crate_id":0,"pickup_seq":"s2"})"));     // no crate
    ASSERT_TRUE(actionAnswered("loot_crate", 1));
    const Json body = gameLoop.received("loot_crate").at(0);
    EXPECT_EQ(body["pickup_coin_type"], "silver");
    EXPECT_EQ(body["crate_drop_gen"], 1);
    EXPECT_EQ(body["pickup_seq"], "s1");
    // Without a sequence the key is made of the crate, the coin and the window clock in whole
    // milliseconds: told twice at one clock it is one pickup, told later it is another.
    gameLoop.answer("loot_crate", R"({"success":true,"amount":2})"); // credited: the key is finished
    now = 1234.5678;
    serverTells(R"({"t":"coin_pickup_credit","crate_id":9,"type":"gold","drop_gen":3})");
    serverTells(R"({"t":"coin_pickup_credit","crate_id":9,"type":"gold","drop_gen":3})");
    ASSERT_TRUE(actionAnswered("loot_crate", 2));
    EXPECT_EQ(gameLoop.count("loot_crate"), 2u);
    EXPECT_EQ(gameLoop.received("loot_crate").at(1)["pickup_seq"], "ps_9_gold_1234567");
    EXPECT_EQ(gameLoop.received("loot_crate").at(1)["crate_drop_gen"], 3);
    now = 1240.0025;
    serverTells(R"({"t":"coin_pickup_credit","crate_id":9,"type":"jackpot"})");
    ASSERT_TRUE(actionAnswered("loot_crate", 3));
    EXPECT_EQ(gameLoop.received("loot_crate").at(2)["pickup_seq"], "ps_9_jackpot_1240002");
}

// Ids far longer than any a real server sends: the bookings carry them whole, a repeat is known
// again, and what the screen and the login keep to know them costs a few bytes each.
TEST_F(CreditTest, LongIdsGoBackWholeAndAreKeptAsDigests) {
    gameLoop.answer("loot_crate", R"({"success":true,"amount":2})");
    // Ids that differ only in their last bytes.
    // As long as a key may be: every byte of it still goes back.
    auto longId = [](const char* action, int i) {
        const std::string tail = action + std::to_string(i);
        return std::string(kShownTextMaxBytes - tail.size(), 'u') + tail;
    };
    struct Case {
        const char* action;
        const char* member; // where the booking carries the id
        std::function<Json(const std::string& id, int i)> event;
    };
    const Case cases[] = {
        {"kill_enemy", "kill_uid",
         [](const std::string& id, int i) { return Json{{"t", "enemy_kill_credit"}, {"enemy_id", 200 + i}, {"kill_uid", id}}; }},
        {"pvp_kill", "kill_uid",
         [](const std::string& id, int i) { return Json{{"t", "pvp_kill"}, {"target_id", 300 + i}, {"kill_uid", id}}; }},
        {"loot_crate", "pickup_seq",
         [](const std::string& id, int i) {
             return Json{{"t", "coin_pickup_credit"}, {"crate_id", 400 + i}, {"type", "gold"}, {"pickup_seq", id}};
         }},
    };
    constexpr int kEvents = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::set<std::string> told;
        for (int i = 0; i < kEvents; ++i) {
            told.insert(longId(c.action, i));
            arena.sendToAll(c.event(longId(c.action, i), i).dump());
        }
        ASSERT_TRUE(actionAnswered(c.action, kEvents));
        std::set<std::string> booked;
        for (const Json& body : gameLoop.received(c.action)) booked.insert(body.value(c.member, ""));
        EXPECT_TRUE(booked == told) << "every id goes back whole";
        // Told again, each is known: nothing more is booked.
        for (int i = 0; i < kEvents; ++i) serverTells(c.event(longId(c.action, i), i).dump());
        EXPECT_EQ(gameLoop.count(c.action), size_t(kEvents));
    }
    const SessionState& session = app->session;
    EXPECT_EQ(session.sessionCounters.kills, 2 * kEvents);
    EXPECT_EQ(session.loginStatistics.kills, 2 * kEvents);
    const SeenIds* keptSets[] = {&screen->creditedKills, &screen->lootKeys, &session.loginStatistics.countedKillKeys,
                                 &session.arenaLookup};
    for (const SeenIds* kept : keptSets) {
        EXPECT_FALSE(kept->empty());
        EXPECT_LE(kept->keptBytes(), kept->size() * kSeenIdTextKept);
    }
    // Answered, no booking holds its id any more.
    EXPECT_TRUE(screen->requestQueue.empty());
    EXPECT_TRUE(screen->lootPendingKeys.empty());
    EXPECT_TRUE(screen->deferredCalls.empty());
}

// A key longer than any a server makes is not copied into a booking: its event books nothing and
// says so; one at the bound is booked whole.
TEST_F(CreditTest, AnEventWithAKeyPastItsBoundBooksNothing) {
    const std::string tooLong(kShownTextMaxBytes + 1, 't');
    serverTells(Json{{"t", "enemy_kill_credit"}, {"enemy_id", 5}, {"kill_uid", "k-5"}, {"event_token", tooLong}}.dump());
    serverTells(Json{{"t", "pvp_kill"}, {"target_id", 6}, {"kill_uid", tooLong}}.dump());
    serverTells(Json{{"t", "crate_destroy_credit"}, {"crate_id", 7}, {"event_uid", tooLong}}.dump());
    serverTells(Json{{"t", "coin_pickup_credit"}, {"crate_id", 8}, {"pickup_seq", tooLong}}.dump());
    serverTells(Json{{"t", "enemy_kill_credit"}, {"enemy_id", 9}, {"kill_uid", "k-9"},
                     {"event_token", std::string(kShownTextMaxBytes, 't')}}.dump());
    ASSERT_TRUE(actionAnswered("kill_enemy", 1));
    for (const char* action : {"pvp_kill", "crate_destroyed", "loot_crate"}) EXPECT_EQ(gameLoop.count(action), 0u) << action;
    EXPECT_EQ(gameLoop.count("kill_enemy"), 1u);
    EXPECT_EQ(gameLoop.received("kill_enemy").at(0)["event_token"], std::string(kShownTextMaxBytes, 't'));
    EXPECT_EQ(app->session.loginStatistics.kills, 1);
    EXPECT_TRUE(log.contains("Arena-Gutschrift verworfen: event_token mit 4097 Bytes"));
}

// A back end answering slowly: a normal arena's bookings are each made once, with nothing held
// back; then a flood of credits (each with keys as long as they may be) keeps the queue within its
// bounds, sent and waiting, the task pool gets no more than the calls in flight, one line says
// what is refused, and nothing is booked twice.
TEST_F(CreditTest, AFloodOfCreditsWithASlowBackEndStaysWithinTheQueuesBounds) {
    fakes::Reply slow{200, R"({"success":true,"amount":1})"};
    slow.delayMs = 40;
    gameLoop.setDefault(slow);
    size_t mostQueued = 0, mostBytes = 0, mostInFlight = 0;
    auto watch = [&] {
        mostQueued = std::max(mostQueued, screen->requestQueue.size());
        mostBytes = std::max(mostBytes, queuedRequestBytes(screen->requestQueue));
        size_t inFlight = 0;
        for (const PendingRequest& r : screen->requestQueue) inFlight += r.started;
        mostInFlight = std::max(mostInFlight, inFlight);
    };
    auto uidsOf = [&](const std::string& action, const char* member) {
        std::multiset<std::string> out;
        for (const Json& body : gameLoop.received(action)) out.insert(body.value(member, ""));
        return out;
    };

    // A normal arena: kills, a player kill, crates and their coins, a few at a time.
    std::multiset<std::string> kills, pvp, seqs;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 4; ++i) {
            const std::string uid = "dev-" + std::to_string(round) + "-" + std::to_string(i);
            kills.insert(uid);
            arena.sendToAll(Json{{"t", "enemy_kill_credit"}, {"enemy_id", 100 + i}, {"kill_uid", uid}}.dump());
        }
        pvp.insert("dev-pvp-" + std::to_string(round));
        arena.sendToAll(Json{{"t", "pvp_kill"}, {"target_id", 500 + round}, {"kill_uid", "dev-pvp-" + std::to_string(round)}}.dump());
        arena.sendToAll(Json{{"t", "crate_destroy_credit"}, {"crate_id", 200 + round}}.dump());
        seqs.insert("seq-" + std::to_string(round));
        serverTells(Json{{"t", "coin_pickup_credit"}, {"crate_id", 200 + round}, {"type", "gold"},
                         {"pickup_seq", "seq-" + std::to_string(round)}}.dump());
        watch();
    }
    ASSERT_TRUE(framesUntil([&] {
        watch();
        return screen->requestQueue.empty() && gameLoop.count("kill_enemy") >= kills.size();
    }));
    EXPECT_EQ(uidsOf("kill_enemy", "kill_uid"), kills) << "each kill booked once";
    EXPECT_EQ(uidsOf("pvp_kill", "kill_uid"), pvp);
    EXPECT_EQ(uidsOf("loot_crate", "pickup_seq"), seqs);
    EXPECT_EQ(gameLoop.count("crate_destroyed"), 6u);
    EXPECT_FALSE(log.contains("Warteschlange voll"));
    EXPECT_EQ(app->session.sessionCounters.kills, int(kills.size() + pvp.size()));

    // The flood: far more credits than the queue holds, told faster than they are answered.
    slow.delayMs = 250;
    gameLoop.setDefault(slow);
    const std::string token(kShownTextMaxBytes, 'k');
    constexpr int kFlood = 1500;
    for (int i = 0; i < kFlood; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
        case 0:
            arena.sendToAll(Json{{"t", "enemy_kill_credit"}, {"enemy_id", i}, {"kill_uid", "f-" + n}, {"event_token", token}}.dump());
            break;
        case 1: arena.sendToAll(Json{{"t", "pvp_kill"}, {"target_id", 1000 + i}, {"kill_uid", "fp-" + n}, {"kill_sig", token}}.dump()); break;
        case 2: arena.sendToAll(Json{{"t", "crate_destroy_credit"}, {"crate_id", i}, {"event_token", token}}.dump()); break;
        default:
            arena.sendToAll(Json{{"t", "coin_pickup_credit"}, {"crate_id", i}, {"pickup_seq", "fs-" + n}, {"event_token", token}}.dump());
        }
        if (i % 100 == 0) frame(), watch();
    }
    serverTells(Json{{"t", "kill_feed"}, {"killer_name", "a"}, {"target_name", "b"}}.dump());
    watch();
    EXPECT_LE(mostQueued, kMaxQueuedRequests);
    EXPECT_LE(mostBytes, kMaxQueuedRequestBytes);
    EXPECT_LE(mostInFlight, kMaxRequestsInFlight);
    EXPECT_GE(mostQueued, kMaxQueuedRequests / 4) << "the flood did fill the queue";
    EXPECT_EQ(testsupport::occurrences(log.text(), "Warteschlange voll"), 1u) << "one line for the run of refusals";
    // Whatever was sent of the flood was sent once.
    using Field = std::pair<const char*, const char*>;
    for (const auto& [action, member] : {Field{"kill_enemy", "kill_uid"}, Field{"pvp_kill", "kill_uid"}, Field{"loot_crate", "pickup_seq"}}) {
        const auto sent = uidsOf(action, member);
        for (const std::string& uid : sent) EXPECT_EQ(sent.count(uid), 1u) << action << " " << uid;
    }
}

TEST(CreditFailureText, EachWordHasItsText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", tr("fight.rewardFail")},
        {"arena_ws_required", tr("fight.wsMissing")},
        {"event_token_required", tr("fight.tokenFail")},
        {"rate_limited", tr("fight.rate")},
        {"farm_rate_limited", tr("fight.tooFast")},
        {"activity_cooldown", tr("fight.tooFast")},
        {"activity_pattern_blocked", tr("fight.tooEven")},
        {"loot_already_claimed", "loot_already_claimed"},
    };
    for (const auto& [word, text] : cases) EXPECT_EQ(creditFailureText(word), text) << word;
}
