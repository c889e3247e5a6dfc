// Replies of belt items, alloys, the vendor and the pig reward, the alloy hit batch and the skill
// timers, applied to a screen whose socket is open so the broadcasts can be checked.
#include "tests/arena/arena_fixture.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

using arenatest::ArenaTest;
using fakes::Reply;

namespace {

// A loopback port nobody listens on: a request to it never leaves the client.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, which makes bind pick a free port; getsockname then reads back the number
    // that was given out.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The socket is closed by now, so a connect to this port is refused at once instead of waiting
    // for a timeout. The address holds the port in network byte order, hence ntohs.
    return ntohs(addr.sin_port);
}

// Fixture for handing replies straight to the screen's reply handlers, without a request before
// them. The arena is joined first, so that what a handler broadcasts really reaches the fake arena
// server.
class ItemReplyTest : public ArenaTest {
protected:
    void SetUp() override {
        ArenaTest::SetUp();
        joinArena();
        // Health starts 10 below the maximum, so a heal of 50 has to run into the cap.
        screen->world.serverMaxHp = 100;
        screen->world.serverHp = 90;
    }
    // Waits until the newest message of the expected type the fake arena received is the one expected.
    bool arrived(const Json& expected) {
        // The type to look for is taken from the expected message itself, so that message must
        // carry a "t".
        const std::string t = expected.value("t", "");
        return fakes::FakeArena::waitUntil([&] {
            const auto all = receivedOfType(t);
            // The whole object is compared, so an extra or missing field fails as much as a wrong
            // value does.
            return !all.empty() && all.back() == expected;
        });
    }
    // Matches the full text exactly. Texts of earlier steps in the same test are still in the
    // list, so a check only proves something when its text is new.
    bool hasText(const std::string& text) const {
        return std::any_of(screen->combatTexts.begin(), screen->combatTexts.end(),
                           [&](const CombatText& c) { return c.text == text; });
    }
    // Slot 3, inventory id 901, two pieces. The use times are looked up by the 901, not by the
    // slot.
    BeltItem potion{3, 901, "Heiltrank", "potion", "", 2};
};

} // namespace

// 90 + 50 would be 140 and stops at the maximum of 100. A new_protection in the reply replaces
// that sum, so 70 even lowers the health, while 250 is capped at 100 again.
TEST_F(ItemReplyTest, HealsAreCappedAndSynced) {
    struct Case {
        const char* reply;
        double hp;
    } cases[] = {{R"({"success":true,"effect":"heal","amount":50})", 100},
                 {R"({"success":true,"effect":"heal","amount":50,"new_protection":70})", 70},
                 {R"({"success":true,"effect":"heal","amount":50,"new_protection":250})", 100}};
    for (const Case& c : cases) {
        // Reset for each case, otherwise the second would start from the first one's 100.
        screen->world.serverHp = 90;
        screen->onBeltUseReply(potion, 3, Json::parse(c.reply));
        EXPECT_EQ(screen->world.serverHp, c.hp) << c.reply;
        // Only the newest sync counts. The third case expects 100 like the first, but the second
        // left a 70 as the newest, so the old 100 cannot satisfy it.
        EXPECT_TRUE(fakes::FakeArena::waitUntil([&] {
            const auto syncs = receivedOfType("sync_my_hp");
            return !syncs.empty() && syncs.back()["hp"] == c.hp;
        })) << c.reply;
    }
    EXPECT_TRUE(arrived(Json::parse(R"({"t":"item_used","effect":"heal","amount":50.0})")));
    // The reply gave no time, and the entry still lies 20 seconds ahead of the test clock.
    EXPECT_DOUBLE_EQ(screen->beltUseState[901], now + 20);
    EXPECT_TRUE(hasText("+50" + std::string(tr("fight.guard"))));
    // Amounts are rounded to whole units, not cut.
    screen->onBeltUseReply(potion, 3, Json::parse(R"({"success":true,"effect":"heal","amount":12.6,"heal_gold_cost":3.7})"));
    // 12.6 becomes 13 and the cost of 3.7 becomes 4; cutting would have shown 12 and 3.
    EXPECT_TRUE(hasText("+13" + std::string(tr("fight.guard"))));
    EXPECT_TRUE(hasText("-4 " + std::string(tr("hdr.gold"))));
}

TEST_F(ItemReplyTest, RangeBoostTransformAndTripleThrow) {
    screen->tripleThrow.rangedRangeBonus = 3; // the skill tree's bonus stays beside the boost
    // Both numbers are out of range here: 9 metres are held at 5, and 0 remaining throws are
    // raised to 1.
    screen->onBeltUseReply(potion, 3, Json::parse(R"({"success":true,"effect":"range_boost","range_bonus_m":9,"throws_remaining":0})"));
    EXPECT_EQ(screen->rangeBoostMeters, 5);
    EXPECT_EQ(screen->tripleThrow.throwsRemaining, 1);
    EXPECT_EQ(screen->tripleThrow.rangedRangeBonus, 3);
    // The other end of the range: 0.5 metres become 1. Without throws_remaining the count falls
    // back to 10.
    screen->onBeltUseReply(potion, 3, Json::parse(R"({"success":true,"effect":"range_boost","range_bonus_m":0.5})"));
    EXPECT_EQ(screen->rangeBoostMeters, 1);
    EXPECT_EQ(screen->tripleThrow.throwsRemaining, 10);

    screen->onBeltUseReply(potion, 3, Json::parse(R"({"success":true,"effect":"transform","transform_duration_sec":1.9})"));
    // Durations are cut to whole seconds, unlike the heal amounts: 1.9 gives 1000 ms, and the
    // broadcast names the same 1 second.
    EXPECT_EQ(screen->transformedUntilMs - screen->transformStart, 1000);
    EXPECT_TRUE(arrived(Json::parse(R"({"t":"item_used","effect":"transform","duration_sec":1})")));

    // Switched on beforehand, so that the false below must come from the reply. "armed":false wins
    // over success and the four charges.
    screen->tripleThrow.active = true;
    screen->onBeltUseReply(potion, 3, Json::parse(R"({"success":true,"effect":"activate_3wurf","armed":false,"charges_remaining":4})"));
    EXPECT_FALSE(screen->tripleThrow.active);
    EXPECT_TRUE(hasText(tr("fight.tripleFail")));
    // The belt needs the item in it for the reply to have a quantity to update: the 2 becomes the
    // 4 of charges_remaining.
    screen->belt = {potion};
    // Without an "armed" field a successful reply counts as armed.
    screen->onBeltUseReply(potion, 3, Json::parse(R"({"success":true,"effect":"activate_3wurf","charges_remaining":4})"));
    EXPECT_TRUE(screen->tripleThrow.active);
    EXPECT_EQ(screen->tripleThrow.armed, 4);
    EXPECT_EQ(screen->belt[0].quantity, 4);
    EXPECT_TRUE(arrived(Json::parse(R"({"t":"item_used","effect":"activate_3wurf","active":true})")));
}

TEST_F(ItemReplyTest, ARefusedUseReleasesTheBeltAndAWaitingSlotFollows) {
    // State of a belt that is busy with one use while a press on slot 4 waits for its turn.
    screen->beltAimActive = true;
    screen->beltAimSlot = 4;
    screen->onBeltUseReply(potion, 3, Json::parse(R"({"success":false})"));
    EXPECT_FALSE(screen->beltAimActive);
    EXPECT_EQ(screen->beltAimSlot, 0);
    EXPECT_TRUE(hasText(tr("fight.noItem")));
    // The waiting slot was used at once: slot 4 is empty here, which the use says.
    EXPECT_TRUE(hasText(tr("fight.noSlot") + std::string("4")));
    // A refused use records no use time for the item.
    EXPECT_EQ(screen->beltUseState.count(901), 0u);
}

TEST_F(ItemReplyTest, AimedUsesNeedTheirConfirmation) {
    // Counts the HUD requests still in the queue. No frame runs between the two counts below, so a
    // difference could only come from the reply handler.
    const auto hudFetches = [&] {
        return std::count_if(screen->requestQueue.begin(), screen->requestQueue.end(), [](const PendingRequest& r) {
            return r.url.find("client/arena_hud.php") != std::string::npos;
        });
    };
    // Aimed at enemy 12 with no user as target, from x 4 and z 5, reaching 8 metres, facing along
    // +z. The same numbers must turn up in the broadcast.
    BeltAim net{"net", potion, 3, 12, 0, 4, 5, 8, 0, 1, false};
    // success alone is not enough: an effect other than net_applied counts as a miss and records
    // no use time.
    screen->onBeltAimReply(net, Json::parse(R"({"success":true,"effect":"sleep_applied","message":""})"));
    EXPECT_TRUE(hasText(tr("fight.noHit")));
    EXPECT_EQ(screen->beltUseState.count(901), 0u);

    // A confirmed net is told twice, to the arena as net_apply and to the back end as
    // net_used_on_enemy. It records a time 120 ahead, against the 20 of the heal above.
    screen->onBeltAimReply(net, Json::parse(R"({"success":true,"effect":"net_applied","net_duration_sec":9})"));
    EXPECT_DOUBLE_EQ(screen->beltUseState[901], now + 120);
    EXPECT_TRUE(arrived(Json::parse(R"({"t":"net_apply","duration_sec":9.0,"x":4.0,"z":5.0,"apply_range_m":8.0,
        "face_fx":0.0,"face_fz":1.0,"enemy_id":12})")));
    // The back end's half is a queued request, so frames have to run before it goes out.
    ASSERT_TRUE(framesUntil([&] { return gameLoop.count("net_used_on_enemy") == 1; }));
    EXPECT_EQ(gameLoop.received("net_used_on_enemy").at(0)["db_id"], 12);

    // The counterpart with a user as target, 55, and no enemy. The reply names no duration, so the
    // broadcast carries 5 seconds.
    BeltAim dust{"dust", potion, 3, 0, 55, 1, 2, 17, 1, 0, false};
    const auto hudQueued = hudFetches();
    screen->onBeltAimReply(dust, Json::parse(R"({"success":true,"effect":"dust_applied"})"));
    EXPECT_EQ(hudFetches(), hudQueued); // no HUD fetch of its own
    EXPECT_TRUE(arrived(Json::parse(R"({"t":"player_dust","duration_sec":5.0,"x":1.0,"z":2.0,
        "apply_range_m":17.0,"face_fx":1.0,"face_fz":0.0,"target":55})")));
}

// 30 hits are held at 12, a 0 is refilled from alloy_hits_max, a reply without counts gives 12,
// and the huge 1e12 ends as 1.
TEST_F(ItemReplyTest, AlloyRepliesSetTheHitsAndTellTheArena) {
    struct Case {
        const char* reply;
        int hits;
    } cases[] = {{R"({"success":true,"alloy_hits_left":30})", 12},
                 {R"({"success":true,"alloy_hits_left":0,"alloy_hits_max":5})", 5},
                 {R"({"success":true})", 12},
                 {R"({"success":true,"alloy_hits_left":1e12})", 1}};
    for (const Case& c : cases) {
        // Opened again for each case, so that every reply has to close it.
        screen->alloyPanelOpen = true;
        screen->onAlloyReply("fire", false, 1, Json::parse(c.reply), HttpResponse{200, "", ""});
        EXPECT_EQ(screen->alloySlots[1].hitsLeft, c.hits) << c.reply;
        EXPECT_EQ(screen->alloyHitsLeft, c.hits) << c.reply;
        EXPECT_FALSE(screen->alloyPanelOpen);
    }
    EXPECT_TRUE(arrived(Json::parse(R"({"t":"alloy_refresh"})")));
    // A failed automatic re-application with permanent dust takes the alloy off.
    screen->dustPermanent = true;
    // Slot 1 still holds the alloy from the last case above, which is what this reply has to
    // remove.
    screen->onAlloyReply("fire", true, 1, Json::parse(R"({"success":false,"message":"leer","dust_inventory":{"fire":0}})"),
                         HttpResponse{200, "", ""});
    EXPECT_EQ(screen->alloySlots.count(1), 0u);
    EXPECT_EQ(screen->activeAlloy, "");
    EXPECT_TRUE(log.contains("INFO  Staub konnte nicht aktiviert werden: leer"));
}

TEST_F(ItemReplyTest, VendorAndPigReplies) {
    // Candy is cut to whole pieces, 12.8 to 12, and a dust_type without an amount counts as one
    // piece.
    screen->onVendorReply("o7", Json::parse(R"({"success":true,"halloween_candy":12.8,"dust_type":"tin"})"), HttpResponse{200, "", ""});
    EXPECT_EQ(screen->vendorMessage, "Gekauft.");
    EXPECT_EQ(screen->halloweenCandy, 12);
    EXPECT_EQ(screen->dustTin, 1);
    EXPECT_TRUE(arrived(Json::parse(R"({"t":"arena_vendor_bought","offer":"o7","arena":3})")));
    // Status 0 with an empty object stands for a request that got no answer; the player sees a
    // fixed message, not the transport's error text.
    screen->onVendorReply("o8", Json::object(), HttpResponse{0, "", "connection refused"});
    EXPECT_EQ(screen->vendorMessage, "Kauf fehlgeschlagen");

    // Even with success false a text with the amount 2 appears, worded from fight.skill instead of
    // the label passed in.
    screen->onPigRewardReply({1, 0, 1}, "+2 Fleisch (Lager)", "assets/i.png", 2, Json::parse(R"({"success":false})"),
                             HttpResponse{200, "", ""});
    EXPECT_TRUE(hasText("+ 2 " + std::string(tr("fight.skill"))));
}

// A batch goes out once, whatever becomes of it: a failed post loses its hits.
TEST_F(ItemReplyTest, AlloyHitsGoOutInOneBatchThatIsNeverSentAgain) {
    struct Case {
        const char* what;
        bool unreachable; // the send finds nobody listening
        Reply reply;
        size_t received;
    } cases[] = {
        {"answered", false, Reply{200, R"({"success":true})"}, 1},
        {"no answer after it went out", false, Reply{.dropConnection = true}, 1},
        {"an error page", false, Reply{500, "<html>Fehler</html>", "text/html"}, 1},
        {"the back end unreachable", true, Reply{200, R"({"success":true})"}, 0},
    };
    const std::string apiBase = app->config.api_base;
    const Json batch = Json::parse(R"({"action":"alloy_hit_batch","hits":[{"kind":"enemy","db_id":0},
        {"kind":"enemy","db_id":1},{"kind":"enemy","db_id":2}]})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the batches of the case before, so that the count at the end belongs to this
        // case alone.
        gameLoop.clear();
        gameLoop.script("alloy_hit_batch", {c.reply});
        for (int i = 0; i < 3; ++i) screen->pendingAlloyHits.push_back(Json{{"kind", "enemy"}, {"db_id", i}});
        // The request takes its address when it is queued, which is why the base can be restored
        // right after the call.
        if (c.unreachable) app->config.api_base = "http://127.0.0.1:" + std::to_string(closedPort()) + "/api/";
        screen->postAlloyHits();
        app->config.api_base = apiBase; // a second send would reach the back end
        // The list is emptied on posting, before any answer is known, so a later batch cannot
        // carry these hits again.
        EXPECT_TRUE(screen->pendingAlloyHits.empty());
        ASSERT_TRUE(framesUntil([&] {
            return std::none_of(screen->requestQueue.begin(), screen->requestQueue.end(), [](const PendingRequest& r) {
                return r.body.find("alloy_hit_batch") != std::string::npos;
            });
        }));
        // One more frame after the request has left the queue, to give a second send the chance to
        // show itself.
        frame();
        // Compares with zero or one copies of the batch, so number, order and content of the hits
        // are checked together.
        EXPECT_EQ(gameLoop.received("alloy_hit_batch"), std::vector<Json>(c.received, batch));
    }
}

// The step comes from the clock, not from the 0.016 passed in. With focus a gap of 0.3 is held at
// 0.1, while a gap of 0.6 is taken in full; without focus both are taken in full.
TEST_F(ItemReplyTest, SkillTimersStepWithTheWindow) {
    struct Case {
        bool focused;
        double gap;
        double taken;
    } cases[] = {{true, 0.3, 0.1}, {false, 0.3, 0.3}, {true, 0.6, 0.6}, {false, 0.6, 0.6}};
    for (const Case& c : cases) {
        // Copied by value because the screen keeps the function after this round of the loop has
        // ended.
        const bool focused = c.focused;
        screen->windowHasFocus = [focused] { return focused; };
        screen->skillActive = false;
        // This first call sets the point in time from which the gap is measured.
        screen->updateSkillTimers(0.016f);
        screen->skillCooldownLeft = 10;
        now += c.gap;
        screen->updateSkillTimers(0.016f);
        EXPECT_NEAR(screen->skillCooldownLeft, 10 - c.taken, 1e-9) << c.focused << " " << c.gap;
    }
    // An active period ending mid-step starts the cooldown with the rest already taken off.
    screen->skillActive = true;
    screen->skillActiveLeft = 0.2;
    screen->skillCooldownLeft = 0;
    screen->skillCooldownSec = 60;
    // 0.2 of the 0.6 seconds use up the active period, the other 0.4 come off the cooldown: 60 -
    // 0.4 = 59.6.
    now += 0.6;
    screen->updateSkillTimers(0.016f);
    EXPECT_FALSE(screen->skillActive);
    EXPECT_NEAR(screen->skillCooldownLeft, 59.6, 1e-9);
}

TEST_F(ItemReplyTest, AnUnansweredSkillRequestIsFreedOnce) {
    screen->skillRequestId = "r1";
    screen->skillLocked = true;
    screen->skillReplyDeadline = now + 1.8;
    // The clock lands exactly on the deadline, which already counts as passed.
    now += 1.8;
    screen->updateSkillTimers(0.016f);
    // The second call finds the request id cleared and must not show the message again.
    screen->updateSkillTimers(0.016f);
    EXPECT_FALSE(screen->skillLocked);
    EXPECT_TRUE(screen->skillRequestId.empty());
    EXPECT_EQ(std::count_if(screen->combatTexts.begin(), screen->combatTexts.end(),
                            [](const CombatText& c) { return c.text == tr("fight.noReply"); }),
              1);
}
