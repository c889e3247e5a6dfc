// Combat on the arena screen against the fake arena server and the fake web back end: strikes
// and their hit reports, wear, weapon switches, spear throws, projectiles and flames.
#include "arena/play/damage_roll.h"
#include "tests/arena/decor_field.h"
#include "tests/arena/play/play_fixture.h"

#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <set>

using fakes::FakeArena;
using playtest::PlayTest;

namespace {

// Fixture for a joined screen with two fake partners: the arena server, whose messages are read
// with waitFor() and sent(), and the web back end, whose posts are kept in actions and answered
// from answers. Tests move the clock by adding to now and then call the screen's methods directly,
// so a strike or a frame happens exactly when the test asks for it.
class CombatTest : public PlayTest {
protected:
    // The handler is registered before the join, so posts made while joining are recorded and
    // answered as well.
    void SetUp() override {
        PlayTest::SetUp();
        // The web back end's game loop: answers by action, the bodies kept in order.
        web.onHandler("POST", "api/gameloop.php", [this](const fakes::RecordedRequest& r) {
            const Json body = Json::parse(r.body, nullptr, false);
            const std::string action = body.value("action", "");
            // Guards actions, which the handler appends to while a test may be reading it through
            // postedActions().
            std::lock_guard<std::mutex> lock(actionsMutex);
            actions.push_back(body);
            auto it = answers.find(action);
            // An action without an entry in answers gets a bare success, so a test sets up just
            // the replies whose content or refusal matters to it.
            return it != answers.end() ? it->second : fakes::Reply{200, R"({"success": true})"};
        });
        joinReady();
    }
    // A joined screen with the gladiator placed, ready to strike.
    void joinReady() {
        // Also called in the middle of a test to bring a second screen to the same starting state;
        // what is set below must therefore not rely on a fresh fixture.
        joinArena();
        place();
        // A fixed seed makes the damage rolls the same from run to run.
        seedCombatRandom(2024);
        // The combat rectangle reaches 40 units from the origin on each side. Tests about its edge
        // place figures just around that number.
        screen->safeZoneLeft = screen->safeZoneRight = screen->safeZoneTop = screen->safeZoneBottom = 40;
        // Strikes face +z, the direction from which addEnemy() counts its degrees.
        screen->attackDirX = 0;
        screen->attackDirZ = 1;
        screen->world.serverHp = screen->world.serverMaxHp = 500;
        screen->staticBaseDamage = 10;
        // The tests below rely on slot n carrying inventory id 100 + n, such as 102 for slot 2.
        giveWeapons({1, 2});
        screen->activeWeaponSlot = 1;
    }
    // Returns copies taken under the lock, so a caller can index the result while further posts
    // arrive.
    std::vector<Json> postedActions(const std::string& action) {
        std::lock_guard<std::mutex> lock(actionsMutex);
        std::vector<Json> out;
        for (const Json& a : actions)
            if (a.value("action", "") == action) out.push_back(a);
        return out;
    }
    // Frames until the game loop has seen count posts of action (and their replies were handled).
    bool posted(const std::string& action, size_t count) {
        // Both conditions are needed: the back end records a post before the screen has handled
        // the reply, and a check made in between would see the old state. The count is a minimum,
        // so a test that must rule out extra posts compares the size itself.
        return framesUntil([&] { return postedActions(action).size() >= count && screen->requestQueue.empty(); });
    }
    // Places an enemy by polar coordinates around the origin: 0 degrees is +z and 90 degrees is
    // +x, so distance 6 at 90 degrees gives x = 6 and z about 0. The position is not relative to
    // the gladiator; tests that move him set x and z themselves. The drawn position is set to the
    // same point, so the two cannot disagree.
    ArenaEnemy& addEnemy(int32_t id, float distance, float degreesOff) {
        ArenaEnemy& e = screen->world.enemies[id];
        e.id = id;
        e.hp = e.maxHp = 100;
        const float a = degreesOff * std::numbers::pi_v<float> / 180;
        e.x = e.drawX = distance * std::sin(a);
        e.z = e.drawZ = distance * std::cos(a);
        return e;
    }
    // Returns the entry itself, which lets a test set one more field in the same statement, such
    // as a name or a hurt time.
    RemotePlayer& addPlayer(int64_t id, float x, float z) {
        RemotePlayer& p = screen->world.players[id];
        p.id = id;
        p.name = "Spieler " + std::to_string(id);
        p.hasPosition = true;
        p.x = p.drawX = x;
        p.z = p.drawZ = z;
        return p;
    }
    // An own spear just out of the hand, flying north (+z) from the gladiator at the origin.
    static Projectile ownSpearNorth() {
        Projectile spear;
        // The flight starts 1.2 ahead of the origin, so the spear's z is 1.2 plus the distance
        // travelled.
        spear.startZ = 1.2f;
        spear.dirX = 0;
        spear.dirZ = 1;
        spear.range = 20;
        spear.local = true;
        return spear;
    }
    // Compares the whole text, so a notice that merely contains the wanted words does not count.
    bool hasText(const std::string& text) const {
        for (const CombatText& c : screen->combatTexts)
            if (c.text == text) return true;
        return false;
    }

    std::mutex actionsMutex;
    std::vector<Json> actions;
    // Replies by action name. An entry has to be in place before the step that posts the action,
    // or the default success is sent.
    std::map<std::string, fakes::Reply> answers;
};

} // namespace

TEST_F(CombatTest, OneStrikeReportsEveryTargetInTheSameFrame) {
    // Enemies 1 and 2 are inside the cone. Enemy 3 shows that the cone does not matter at close
    // range, and enemy 4, at the same distance as 2 but 70 degrees off, shows that it does further
    // out.
    addEnemy(1, 2.0f, 0);
    addEnemy(2, 4.0f, 30);
    addEnemy(3, 2.9f, 120); // behind, but closer than 3
    addEnemy(4, 4.0f, 70);  // outside the cone
    addPlayer(9, 1, 1);
    screen->attackHitPending = true;
    screen->performAttack();
    EXPECT_FALSE(screen->attackHitPending);

    const auto enemyHits = waitFor("enemy_hit", 3);
    const auto pvp = waitFor("pvp_hit", 1);
    // Collected in a set, so the test does not depend on the order in which the targets are
    // reported.
    std::set<int> struck;
    for (const Json& m : enemyHits) struck.insert(m["enemy_id"].get<int>());
    EXPECT_EQ(struck, (std::set<int>{1, 2, 3}));
    ASSERT_EQ(pvp.size(), 1u);
    EXPECT_EQ(pvp[0]["target"], 9);
    // waitFor() above needs three reports to go on; this count makes sure there is no fourth, from
    // enemy 4.
    EXPECT_EQ(sent("enemy_hit"), 3u);
    EXPECT_EQ(screen->meleeTargetId, 1) << "the first struck enemy takes the lock";
    EXPECT_EQ(screen->strikeStartedAt, -1);
    for (const Json& m : enemyHits) {
        EXPECT_TRUE(m["dmg"].is_number_integer());
        EXPECT_GE(m["dmg"].get<int64_t>(), 1410); // level 4, base 10
        EXPECT_EQ(m["league_id"], 3);
        EXPECT_TRUE(m["dust"].is_null());
    }
    // The flash of a struck figure lasts 0.16 s from the strike, and enemies and players keep
    // theirs in separate maps.
    EXPECT_DOUBLE_EQ(screen->hitFlashUntil[1], now + 0.16);
    EXPECT_DOUBLE_EQ(screen->playerHitFlashUntil[9], now + 0.16);
    EXPECT_EQ(screen->world.players[9].lastHurtAt, playtest::g_wallMs);
    EXPECT_EQ(screen->damageNumbers.count("p9"), 1u);
    EXPECT_EQ(sent("object_chip"), 0u) << "something living was struck";
}

TEST_F(CombatTest, EnemiesBeyondTheCombatRectangleAreNeverStruck) {
    // The gladiator stands 0.5 inside the edge and the enemy just 0.6 away, well within reach, so
    // the rectangle alone decides whether it is struck.
    screen->playerZ = 39.5f;
    ArenaEnemy& e = addEnemy(1, 0, 0);
    e.z = e.drawZ = 40.1f;
    screen->performAttack();
    EXPECT_EQ(sent("enemy_hit"), 0u);
    e.z = e.drawZ = 40.0f; // the edge belongs to the rectangle
    now += 1;
    screen->performAttack();
    EXPECT_EQ(waitFor("enemy_hit", 1).size(), 1u);
}

TEST_F(CombatTest, TheGapBetweenHitsDropsAWholeStrike) {
    addEnemy(1, 2, 0);
    screen->performAttack();
    waitFor("enemy_hit", 1);
    now += 0.5;
    // Half a second after a hit the strike is dropped, and its pending flag is cleared as well. If
    // the flag stayed set, the dropped strike could still be carried out later.
    screen->attackHitPending = true;
    screen->performAttack();
    EXPECT_FALSE(screen->attackHitPending);
    // Now 0.81 s have passed since the last strike that hit, which is enough.
    now += 0.31;
    screen->performAttack();
    EXPECT_EQ(waitFor("enemy_hit", 2).size(), 2u);
    EXPECT_EQ(sent("enemy_hit"), 2u);

    // A strike that hit nothing does not delay the next.
    screen->world.enemies.clear();
    now += 0.8;
    // This strike meets nothing. The next one follows just 0.1 s later and must still land, so an
    // empty strike may not start the gap.
    screen->performAttack();
    addEnemy(1, 2, 0);
    now += 0.1;
    screen->performAttack();
    EXPECT_EQ(waitFor("enemy_hit", 3).size(), 3u);
}

TEST_F(CombatTest, CratesOnlyWithoutEnemiesAndOneAStrike) {
    // Crates 1 and 2 lie equally far off, about 1.12, on either side of the strike's direction.
    // Both could be hit, yet a strike reports one crate.
    screen->world.crates[1] = {1, 0.5f, 1.0f, 50, 50};
    screen->world.crates[2] = {2, -0.5f, 1.0f, 50, 50};
    screen->world.crates[3] = {3, 0, -1.0f, 0, 50}; // destroyed
    ArenaDecor tree;
    tree.posZ = 2.5f;
    tree.modelPath = "assets/models/baum.glb";
    screen->decor = {tree};
    screen->performAttack();
    const auto crates = waitFor("crate_hit", 1);
    EXPECT_EQ(crates[0]["crate_id"], 1);
    EXPECT_EQ(crates[0]["kampfbeil"], false);
    EXPECT_EQ(waitFor("object_chip", 1).size(), 1u) << "a crate still allows chipping";
    EXPECT_EQ(sent("crate_hit"), 1u);
    // The sound is queued rather than played by the strike itself; updateFlames() works the queue
    // off later.
    EXPECT_EQ(screen->pendingCrateSounds, 1);
    EXPECT_DOUBLE_EQ(screen->crateLastHitAt[1], now);

    // With an enemy in reach the same crates are passed over, so the number of crate reports stays
    // at 1.
    addEnemy(7, 2, 0);
    now += 1;
    screen->performAttack();
    waitFor("enemy_hit", 1);
    EXPECT_EQ(sent("crate_hit"), 1u);
}

TEST_F(CombatTest, TheFifthChipIsFull) {
    ArenaDecor tree;
    tree.posZ = 2.5f;
    tree.modelPath = "assets/models/baum.glb";
    ArenaDecor wall = tree;
    wall.posZ = 1.5f;
    wall.modelPath = "assets/models/steinwand.glb";
    // The wall is listed first and stands nearer, so taking simply the first or the nearest object
    // would pick it. The tree has index 1, the index checked in decorHitTimer below.
    screen->decor = {wall, tree};
    for (int i = 0; i < 5; ++i) {
        screen->performAttack();
        now += 1;
    }
    const auto chips = waitFor("object_chip", 5);
    ASSERT_EQ(chips.size(), 5u);
    // The amount grows by an eighth with each chip and stops at a half: 0.125, 0.25, 0.375, 0.5,
    // and again 0.5 for the fifth.
    const double amounts[] = {0.125, 0.25, 0.375, 0.5, 0.5};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(chips[i]["amount"].get<double>(), amounts[i]);
        EXPECT_EQ(chips[i]["count"], 1) << "a tree";
        EXPECT_FLOAT_EQ(chips[i]["z"].get<float>(), 2.5f) << "walls are never chipped";
    }
    EXPECT_FLOAT_EQ(screen->decorHitTimer[1], 0.5f);
}

// A strike on a level of forty thousand trees chips the nearest one in front of the gladiator, found
// among the objects of the cells around it.
TEST_F(CombatTest, AStrikeOnALargeLevelChipsTheNearestObjectInFront) {
    screen->decor = arenatest::decorField("assets/models/baum.glb");
    screen->performAttack();
    screen->playerX = -70;
    // The chip expected from here is for a tree 0.675 ahead and 0.125 to the side, near the corner
    // of the level rather than its middle.
    screen->playerZ = 70.2f;
    now += 1;
    screen->performAttack();
    const auto chips = waitFor("object_chip", 2);
    ASSERT_EQ(chips.size(), 2u);
    // Facing +z: the nearest tree ahead of the origin, then of (-70, 70.2).
    EXPECT_FLOAT_EQ(chips[0]["x"].get<float>(), -0.375f);
    EXPECT_FLOAT_EQ(chips[0]["z"].get<float>(), 0.375f);
    EXPECT_FLOAT_EQ(chips[1]["x"].get<float>(), -70.125f);
    EXPECT_FLOAT_EQ(chips[1]["z"].get<float>(), 70.875f);
    // Row 100, column 99 of rows of 200. The timer must be kept under the object's index in the
    // whole decor list, not under its place among the nearby candidates.
    EXPECT_FLOAT_EQ(screen->decorHitTimer[100 * 200 + 99], 0.125f);
}

TEST_F(CombatTest, PlayersWhoAreSpared) {
    app->session.clanTag = "ROM";
    // All five players stand within 2.6 units of him, so reach spares nobody and the clan, the
    // edge and the protection rules decide alone.
    screen->playerX = -39; // at the rectangle's edge, x from -40
    addPlayer(21, -40, 1).name = "[ROM] Titus";      // clan mate by tag, clan id 0
    addPlayer(22, -41, 0.5f).mapSafe = true;         // outside, the server says safe
    addPlayer(23, -41.5f, -0.5f).lastHurtAt = playtest::g_wallMs - 20000; // outside, rested
    addPlayer(24, -41, -1);                          // outside, never hurt: fair game
    addPlayer(25, -39, 1.5f).mapSafe = true;         // inside nobody is protected
    screen->performAttack();
    const auto hits = waitFor("pvp_hit", 2);
    std::set<int64_t> targets;
    for (const Json& h : hits) targets.insert(h["target"].get<int64_t>());
    EXPECT_EQ(targets, (std::set<int64_t>{24, 25}));
    // Two reports in total: the clan mate and the two protected players outside the rectangle
    // produce none.
    EXPECT_EQ(sent("pvp_hit"), 2u);
}

TEST_F(CombatTest, AWornWeaponStrikesOnlyCratesAndSaysSoOnce) {
    // The durability is held twice, as the figure of the weapon in hand and in its slot. The test
    // sets both, and the strike has to lower both.
    screen->weaponDurability = 1;
    screen->weapons[0].durability = 1;
    // Four hits are already counted, and the fifth costs a point: the durability goes from 1 to 0.
    screen->weaponWearHits = 4;
    addEnemy(1, 2, 0);
    screen->performAttack(); // the fifth hit takes the last point
    waitFor("enemy_hit", 1);
    EXPECT_EQ(screen->weaponDurability, 0);
    EXPECT_EQ(screen->weapons[0].durability, 0);
    // The decay is not posted with the hit but becomes due 1.2 s after it.
    EXPECT_DOUBLE_EQ(screen->weaponDecayDueAt, now + 1.2);

    // This strike is past the gap between hits, so the worn weapon is what stops it. The enemy is
    // in reach and gets no report; the player gets a notice and the arena server a request to
    // refresh the stats.
    now += 1;
    screen->performAttack();
    EXPECT_TRUE(hasText(tr("arena.weaponWorn")));
    EXPECT_EQ(waitFor("combat_stats_refresh", 1).size(), 1u);
    EXPECT_TRUE(log.contains("Treffer ohne Schaden (Waffen-Haltbarkeit 0)"));
    // The next strike comes 1 s after the notice, inside its 2.5 s, and must add no second text.
    const size_t texts = screen->combatTexts.size();
    now += 1;
    screen->performAttack();
    EXPECT_EQ(screen->combatTexts.size(), texts) << "one notice in 2.5 s";
    EXPECT_EQ(sent("enemy_hit"), 1u);

    // The enemy has to go first, since crates are struck just when no enemy is in reach.
    screen->world.enemies.clear();
    screen->world.crates[1] = {1, 0, 1, 50, 50};
    now += 1;
    screen->performAttack();
    EXPECT_EQ(waitFor("crate_hit", 1).size(), 1u);
}

TEST_F(CombatTest, FiveTargetsCostOnePointAndTheDecayFollows) {
    // The enemies stand at 1.3, 1.6, 1.9, 2.2 and 2.5, all in reach of one strike. Its five hits
    // fill the wear count once, so the durability drops from 50 to 49.
    for (int i = 1; i <= 5; ++i) addEnemy(i, 1.0f + 0.3f * i, 0);
    screen->weaponDurability = 50;
    screen->performAttack();
    EXPECT_EQ(waitFor("enemy_hit", 5).size(), 5u);
    EXPECT_EQ(screen->weaponDurability, 49);
    EXPECT_DOUBLE_EQ(screen->weaponDecayDueAt, now + 1.2);

    // A switch while the decay is due posts the decay first and switches in its reply.
    screen->switchWeapon(2);
    // The slot in hand must not change yet: the decay post names no weapon, so switching first
    // could charge the wear to the new one.
    EXPECT_EQ(screen->activeWeaponSlot, 1);
    EXPECT_TRUE(screen->weaponDecayInFlight);
    ASSERT_TRUE(posted("weapon_decay", 1));
    EXPECT_EQ(postedActions("weapon_decay")[0], Json::parse(R"({"action": "weapon_decay"})"));
    // posted() has waited for the decay's reply to be handled, and that reply is what lets the
    // held-back switch go out.
    EXPECT_FALSE(screen->weaponDecayInFlight);
    EXPECT_EQ(screen->activeWeaponSlot, 2);
    EXPECT_EQ(switchedTo(), std::vector<int64_t>{102});
    EXPECT_GE(waitFor("combat_stats_refresh", 1).size(), 1u);

    // Thrown hits count, but never cost a point.
    const int32_t durability = screen->weaponDurability;
    // The thrown hit is the fifth, so the count starts again at 0, but the durability stays as it
    // was.
    screen->weaponWearHits = 4;
    screen->thrownHit = true;
    screen->countWeaponWear();
    EXPECT_EQ(screen->weaponDurability, durability);
    EXPECT_EQ(screen->weaponWearHits, 0);

    // Armor wears in steps of five as well: ten noted hits lead to two posts.
    for (int i = 0; i < 10; ++i) screen->noteArmorWear();
    ASSERT_TRUE(posted("armor_decay", 2));
}

TEST_F(CombatTest, SwitchConfirmedRefusedAndRetriedAfterAThrow) {
    // The slot's own figures differ from those in hand, so the test can tell what the switch shows
    // at once from what the reply corrects.
    screen->weapons[1].damage = 44;
    screen->weapons[1].durability = 70;
    screen->activeWeaponDamage = 20;
    screen->switchWeapon(2);
    EXPECT_EQ(screen->activeWeaponSlot, 2) << "shown at once";
    EXPECT_EQ(screen->weaponDurability, 70);
    EXPECT_EQ(Json::parse(switchPosts.at(0).second), Json::parse(R"({"action":"switch_weapon","inventory_id":102})"));
    EXPECT_EQ(switchPosts.at(0).first, app->config.api_base + "gameloop.php");
    // The damage arrives as text and must still be read as a number. The reply's durability of 66
    // replaces the 70 taken from the slot, both in hand and in the slot.
    answerSwitch(200, R"({"success": true, "active_weapon_damage": "51.5", "durability": 66})");
    screen->pollWeaponSwitch();
    EXPECT_DOUBLE_EQ(screen->activeWeaponDamage, 51.5);
    EXPECT_EQ(screen->weaponDurability, 66);
    EXPECT_EQ(screen->weapons[1].durability, 66);

    // Refused with a text: reverted, the text shown as it stands.
    screen->switchWeapon(1);
    // The percent signs would be swallowed or misread if the server's text were used as a format
    // string.
    answerSwitch(200, R"({"success": false, "message": "Gesperrt %s %n"})");
    screen->pollWeaponSwitch();
    EXPECT_EQ(screen->activeWeaponSlot, 2);
    // The refused switch also has to bring back the damage, to the 51.5 the server confirmed for
    // slot 2.
    EXPECT_DOUBLE_EQ(screen->activeWeaponDamage, 51.5);
    EXPECT_EQ(screen->noticeText, "Gesperrt %s %n");
    EXPECT_DOUBLE_EQ(screen->noticeSetAt, now);

    // Not JSON: the general failure text.
    screen->switchWeapon(1);
    answerSwitch(502, "<html>Bad Gateway</html>");
    screen->pollWeaponSwitch();
    EXPECT_EQ(screen->noticeText, tr("arena.weaponFail"));

    // Right after a throw: six quiet retries after the named delay, each emptying the notice
    // shown before, then the refusal.
    screen->switchWeapon(1);
    for (int i = 0; i < 6; ++i) {
        // Puts an old notice on the screen, so the check below shows that a quiet retry removes
        // it.
        screen->noticeText = "Zu weit weg";
        answerSwitch(200, R"({"success": false, "message": "Nach dem Wurf kannst du in 0.7 Sekunden wechseln"})");
        screen->pollWeaponSwitch();
        EXPECT_EQ(screen->noticeText, "");
        EXPECT_EQ(screen->activeWeaponSlot, 1) << "stays switched on screen";
        // The 0.7 s named in the server's text plus 0.08 s on top.
        EXPECT_DOUBLE_EQ(screen->switchRetryAt, now + 0.78);
        const size_t before = switchPosts.size();
        // At 0.77 s the retry is not due and nothing is posted; the 0.01 s added below reaches the
        // 0.78.
        now += 0.77;
        screen->pollWeaponSwitch();
        EXPECT_EQ(switchPosts.size(), before);
        now += 0.01;
        screen->pollWeaponSwitch();
        EXPECT_EQ(switchPosts.size(), before + 1);
    }
    // The seventh refusal in a row is final: the switch is taken back to slot 2 and the server's
    // text is shown after all.
    answerSwitch(200, R"({"success": false, "message": "Nach dem Wurf kannst du in 0.7 Sekunden wechseln"})");
    screen->pollWeaponSwitch();
    EXPECT_EQ(screen->activeWeaponSlot, 2);
    EXPECT_EQ(screen->noticeText, "Nach dem Wurf kannst du in 0.7 Sekunden wechseln");
}

TEST_F(CombatTest, ASlotPressedWhileASwitchIsPendingFollowsIt) {
    giveWeapons({1, 2, 3});
    screen->switchWeapon(2);
    screen->switchWeapon(3);
    // The second press is held back while the first switch has no reply, and the screen goes on
    // showing slot 2.
    EXPECT_EQ(screen->queuedWeaponSlot, 3);
    EXPECT_EQ(screen->activeWeaponSlot, 2);
    answerSwitch(200, R"({"success": true})");
    screen->pollWeaponSwitch();
    // Handling the reply sends the waiting switch in the same call, and slot 3 is shown without
    // waiting for its own answer.
    EXPECT_EQ(screen->activeWeaponSlot, 3);
    EXPECT_EQ(switchedTo(), (std::vector<int64_t>{102, 103}));
    screen->switchWeapon(7); // nothing in slot 7
    screen->switchWeapon(0);
    // Neither the empty slot 7 nor slot 0 leads to a post.
    EXPECT_EQ(switchPosts.size(), 2u);
}

TEST_F(CombatTest, SwitchThroughTheWebBackEnd) {
    // Replaces the recorded posts of the other switch tests with real HTTP requests to the fake
    // back end. The reply then arrives some frames later, so the switch is polled inside
    // framesUntil().
    screen->postJson = [](const std::string& url, const std::string& body) { return Http::postJsonAsync(url, body); };
    answers["switch_weapon"] = fakes::Reply{200, R"({"success": true, "static_base_damage": 33, "durability": 12})"};
    screen->switchWeapon(2);
    ASSERT_TRUE(framesUntil([&] {
        screen->pollWeaponSwitch();
        return !screen->weaponSwitchRequest && screen->staticBaseDamage == 33;
    }));
    EXPECT_EQ(postedActions("switch_weapon").at(0), Json::parse(R"({"action":"switch_weapon","inventory_id":102})"));
    EXPECT_EQ(screen->weaponDurability, 12);

    // A transport failure reverts with the general text.
    screen->postJson = [this](const std::string& url, const std::string& body) {
        // Keeps the server's address and swaps the path from /api/ on, so the request reaches the
        // same fake back end at an address that answers 404.
        return Http::postJsonAsync(url.substr(0, url.find("/api/")) + "/nowhere/gameloop.php", body);
    };
    web.on("POST", "nowhere/gameloop.php", fakes::Reply{404, "not found"});
    screen->switchWeapon(1);
    ASSERT_TRUE(framesUntil([&] {
        screen->pollWeaponSwitch();
        return !screen->weaponSwitchRequest;
    }));
    EXPECT_EQ(screen->activeWeaponSlot, 2);
    EXPECT_EQ(screen->noticeText, tr("arena.weaponFail"));
}

TEST_F(CombatTest, WeaponVisualForOtherPlayers) {
    // The record belongs to the weapon in slot 1 by its id, 101. Slot 2's weapon has no such
    // record, which the second half of the test uses.
    screen->hudWeapons = {Json::parse(R"({"id": 101, "name": "Waffe 1", "model": "assets/models/1Axt.glb",
                                           "transform": {"x": 0.1, "y": 0.08, "z": 0, "scale": 0.5, "bone": "hand"}})")};
    screen->sendWeaponVisual();
    const Json m = waitFor("weapon_visual", 1).at(0);
    EXPECT_EQ(m["hasWeapon"], true);
    EXPECT_EQ(m["name"], "assets/models/1Axt.glb");
    EXPECT_EQ(m["slot"], 1);
    // The transform is converted before it is sent: here scale 0.5 becomes 20, y 0.08 becomes 0.33
    // and x 0.1 becomes 0.12.
    EXPECT_FLOAT_EQ(m["weapon_transform"]["scale"].get<float>(), 20.0f);
    EXPECT_FLOAT_EQ(m["weapon_transform"]["y"].get<float>(), 0.33f);
    EXPECT_FLOAT_EQ(m["weapon_transform"]["x"].get<float>(), 0.12f);
    screen->activeWeaponSlot = 2; // no display record
    screen->sendWeaponVisual();
    // Without a record no message of its own is sent, while writeWeaponVisual() still states that
    // there is no weapon.
    EXPECT_EQ(sent("weapon_visual"), 1u);
    Json state;
    screen->writeWeaponVisual(state);
    EXPECT_EQ(state, Json::parse(R"({"hasWeapon": false})"));
}

TEST_F(CombatTest, SwingTurnsToTheBestTargetAndSchedulesTheStrike) {
    addEnemy(1, 6.0f, 90); // beyond the strike's 5.5 but within the turn's 6.5
    screen->triggerAttack();
    // The enemy is on the +x side, which is a yaw of a quarter turn.
    EXPECT_NEAR(screen->playerYaw, std::numbers::pi_v<float> / 2, 1e-4f);
    EXPECT_EQ(screen->meleeTargetId, 1);
    EXPECT_TRUE(screen->attacking);
    EXPECT_TRUE(screen->attackHitPending);
    // The swing starts now and strikes 0.25 s later; until then the strike is just marked as
    // pending.
    EXPECT_NEAR(screen->attackHitAt, now + 0.25, 1e-6);
    EXPECT_DOUBLE_EQ(screen->lastSwingAt, now);
    const Json attack = waitFor("attack", 1).at(0);
    EXPECT_EQ(attack["spear"], false);
    EXPECT_EQ(attack["asm"], 1);
    EXPECT_FALSE(attack.contains("weapon_slot"));

    // An enemy at 4 and a crate at 2: the crate, and the lock is cleared.
    screen->world.enemies.clear();
    // The enemy is straight ahead and the crate 2 units to the left, so the turn to a negative yaw
    // shows that the crate was chosen.
    addEnemy(2, 4, 0);
    screen->world.crates[5] = {5, -2, 0, 10, 10};
    screen->triggerAttack();
    EXPECT_NEAR(screen->playerYaw, -std::numbers::pi_v<float> / 2, 1e-4f);
    EXPECT_EQ(screen->meleeTargetId, 0);
}

TEST_F(CombatTest, SpearThrowWaitsForTheStock) {
    giveWeapons({1, 2});
    screen->weapons[1].name = "Wurfspeer";
    screen->weapons[1].durability = 5;
    screen->activeWeaponSlot = 2;
    screen->weaponDurability = 5;
    screen->tripleThrow.rangedRangeBonus = 4; // the skill tree's 7 m, capped
    screen->rangeBoostMeters = 12;
    screen->tripleThrow.throwsRemaining = 1;
    // The reply must be set before the press, since the press itself asks for the stock.
    answers["spear_stock_use"] = fakes::Reply{200, R"({"success": true, "new_durability": 4})"};
    screen->triggerAttack();
    EXPECT_TRUE(screen->spearReady);
    EXPECT_EQ(sent("attack"), 0u) << "nothing flies before the stock is granted";
    ASSERT_TRUE(posted("spear_stock_use", 1));
    EXPECT_EQ(postedActions("spear_stock_use")[0], Json::parse(R"({"action": "spear_stock_use", "amount": 1})"));
    const Json attack = waitFor("attack", 1).at(0);
    EXPECT_EQ(attack["spear"], true);
    EXPECT_EQ(attack["weapon_slot"], 2);
    EXPECT_FLOAT_EQ(attack["range_max_m"].get<float>(), 24) << "14 + 4 + 12 = 30, sent as 24";
    // The figure is taken from the reply's new_durability, and the throw uses up the counted bonus
    // throw together with its range boost.
    EXPECT_EQ(screen->weaponDurability, 4);
    EXPECT_EQ(screen->tripleThrow.throwsRemaining, 0);
    EXPECT_EQ(screen->rangeBoostMeters, 0);

    // 1 s later: too soon.
    now += 1;
    screen->triggerAttack();
    EXPECT_FALSE(screen->spearReady);
    // Refused: the server's text, and the next press may go at once.
    now += 0.5;
    // With the list empty, a spear from the earlier throw cannot affect this one.
    screen->projectiles.clear(); // the first spear has landed
    answers["spear_stock_use"] = fakes::Reply{200, R"({"success": false, "message": "Kein Vorrat", "new_durability": 0})"};
    screen->triggerAttack();
    ASSERT_TRUE(posted("spear_stock_use", 2));
    EXPECT_TRUE(hasText("Kein Vorrat"));
    // The stock in a refusal is adopted too, and the cooldown is reset so that a refused throw
    // costs the player no waiting time.
    EXPECT_EQ(screen->weaponDurability, 0);
    EXPECT_EQ(screen->spearCooldownAt, 0);

    // A volley needs three in stock.
    screen->weaponDurability = 2;
    screen->tripleThrow.active = true;
    screen->tripleThrow.armed = 2;
    screen->combatTexts.clear();
    // Two spears are too few for a volley of three. The throw is turned down on the spot with a
    // text, and no spear is made ready.
    screen->triggerAttack();
    EXPECT_TRUE(hasText(tr("fight.empty")));
    EXPECT_FALSE(screen->spearReady);
}

TEST_F(CombatTest, VolleyConsumesATripleCharge) {
    screen->weapons[1].name = "Lanze";
    screen->weapons[1].durability = 9;
    screen->activeWeaponSlot = 2;
    screen->weaponDurability = 9;
    screen->tripleThrow.active = true;
    // One armed charge is left, and beltSlot names the belt item that pays for it.
    screen->tripleThrow.armed = 1;
    screen->tripleThrow.beltSlot = 4;
    BeltItem item;
    item.slot = 4;
    item.name = "Dreifachwurf";
    item.quantity = 1;
    screen->belt = {item};
    answers["spear_stock_use"] = fakes::Reply{200, R"({"success": true, "new_durability": 6})"};
    // The reply says that nothing is armed, no charges remain and the stack is empty. Together
    // these must switch the triple throw off and remove the item from slot 4.
    answers["consume_3wurf"] =
        fakes::Reply{200, R"({"success": true, "armed": false, "charges_remaining": 0, "stack_quantity": 0})"};
    screen->triggerAttack();
    ASSERT_TRUE(posted("consume_3wurf", 1));
    // A volley asks for three spears in one post, which takes the stock from 9 to 6.
    EXPECT_EQ(postedActions("spear_stock_use")[0]["amount"], 3);
    const Json attack = waitFor("attack", 1).at(0);
    EXPECT_EQ(attack["triple"], true);
    EXPECT_EQ(attack["volley_count"], 3);
    EXPECT_EQ(attack["lanze"], true);
    // The name consume_3wurf is used twice: the post checked above went to the web back end, and
    // this message goes to the arena server.
    EXPECT_EQ(waitFor("consume_3wurf", 1).size(), 1u);
    const Json off = waitFor("item_used", 1).at(0);
    EXPECT_EQ(off, Json::parse(R"({"t": "item_used", "effect": "activate_3wurf", "active": false})"));
    EXPECT_TRUE(screen->belt.empty()) << "the used-up item leaves the belt";
    EXPECT_FALSE(screen->tripleThrow.active);

    // Switched off by hand: the back end is told too.
    screen->tripleThrow.active = true;
    screen->tripleThrow.armed = 2;
    screen->deactivateTriple();
    ASSERT_TRUE(posted("deactivate_3wurf", 1));
}

TEST_F(CombatTest, OwnSpearsFlyAndStrike) {
    addEnemy(1, 10, 0);
    Projectile spear = ownSpearNorth();
    screen->projectiles = {spear};
    double flew = 0;
    // The limit of one second keeps a spear that never strikes from looping forever.
    while (sent("enemy_hit") == 0 && flew < 1.0) {
        now += 0.05;
        flew += 0.05;
        screen->updateFlames(0.05f);
    }
    const Json hit = waitFor("enemy_hit", 1).at(0);
    EXPECT_EQ(hit["spear"], true);
    EXPECT_TRUE(hit["hit_x"].is_number_float());
    // The spear covers 22 units a second. After 0.3 s it is at 1.2 + 6.6 = 7.8, right at the 2.2
    // units from which the enemy at 10 can be struck, so rounding may cost one more frame of 0.05
    // s.
    EXPECT_NEAR(flew, 0.3, 0.051);
    EXPECT_TRUE(screen->projectiles.empty()) << "a plain spear vanishes";
    // The mark must be gone after the report: countWeaponWear() charges no durability while it is
    // set, and later melee hits would wear nothing.
    EXPECT_FALSE(screen->thrownHit);

    // A lance lodges for 10 s; a world boss takes no harm.
    screen->enemyDefs[1].worldBoss = true;
    // With plainSpear set, the projectile sticks in a struck player instead of vanishing, as the
    // last part of this test shows.
    spear.plainSpear = true;
    screen->projectiles = {spear};
    for (int i = 0; i < 20; ++i) {
        now += 0.05;
        screen->updateFlames(0.05f);
    }
    EXPECT_TRUE(hasText(tr("fight.noEffect")));
    EXPECT_TRUE(screen->projectiles.empty()) << "the boss stops it";
    // The count is unchanged since the first spear, so the world boss was never reported as hit.
    EXPECT_EQ(sent("enemy_hit"), 1u);

    screen->world.enemies.clear();
    addPlayer(5, 0, 10);
    screen->projectiles = {spear};
    for (int i = 0; i < 10; ++i) {
        now += 0.05;
        screen->updateFlames(0.05f);
    }
    EXPECT_EQ(waitFor("pvp_hit", 1).at(0)["spear"], true);
    ASSERT_EQ(screen->projectiles.size(), 1u);
    EXPECT_TRUE(screen->projectiles[0].stuck);
    // The ten seconds are over, and the next frame removes the stuck spear.
    now += 10;
    screen->updateFlames(0.05f);
    EXPECT_TRUE(screen->projectiles.empty());
}

// A spear is tested at one point a frame, where the frame's flight leaves it; the birds it scares
// up there are told to the server before the hit.
TEST_F(CombatTest, ASpearScaresTheBirdsBeforeItStrikes) {
    ArenaDecor bush;
    bush.modelPath = "assets/models/busch.glb";
    // The bush is about 1.17 units from the spear's point at (0, 3.4), close enough to scare its
    // birds in the same frame as the hit.
    bush.posX = 1.0f;
    bush.posZ = 4.0f;
    screen->decor = {bush};
    addEnemy(1, 5.0f, 0);
    Projectile spear = ownSpearNorth();
    screen->projectiles = {spear};
    now += 0.1;
    screen->updateFlames(0.1f); // 2.2 units: the point is (0, 3.4), 1.6 short of the enemy
    ASSERT_EQ(waitFor("enemy_hit", 1).size(), 1u);
    // Both messages come from one frame, so their order on arrival is the order in which the
    // screen sent them. Other message types are filtered out.
    std::vector<std::string> order;
    for (const Json& m : received())
        if (m.value("t", "") == "bird_swarm" || m.value("t", "") == "enemy_hit") order.push_back(m.value("t", ""));
    EXPECT_EQ(order, (std::vector<std::string>{"bird_swarm", "enemy_hit"}));
    EXPECT_EQ(receivedOfType("bird_swarm").at(0)["z"], 4.0);

    // A frame of 0.6 s carries the next spear from 3.4 to 16.6 units out: the enemy at 10 lies more
    // than 2.2 from that point and is not struck.
    now += 1.0; // past the gap between two hits
    screen->world.enemies.clear();
    addEnemy(2, 10.0f, 0);
    screen->projectiles = {ownSpearNorth()};
    screen->projectiles[0].travelled = 2.2f;
    now += 0.6;
    screen->updateFlames(0.6f);
    EXPECT_EQ(sent("enemy_hit"), 1u);
    ASSERT_EQ(screen->projectiles.size(), 1u);
    // The 2.2 already flown plus 0.6 s at 22 units a second give 15.4. The path between two frames
    // is not tested, so a long frame may jump over a target.
    EXPECT_NEAR(screen->projectiles[0].travelled, 15.4f, 1e-4);
}

TEST_F(CombatTest, FlameTicksAndTheOwnBurn) {
    addEnemy(1, 3, 0);
    // The zone lies around the origin, where the gladiator stands too: 4 units away is inside the
    // flames and 6 is outside.
    addPlayer(5, 0, -4);
    addPlayer(6, 0, -6); // beyond the flames
    screen->world.serverHp = 50;
    screen->world.serverMaxHp = 100;
    FlameZone zone;
    zone.ownerId = app->session.userId;
    zone.endTime = now + 20;
    FlameZone foreign = zone;
    foreign.ownerId = 999; // burns only its owner's targets, never this gladiator
    screen->flameZones = {zone, foreign};
    screen->updateFlames(0.016f);
    const Json e = waitFor("enemy_hit", 1).at(0);
    EXPECT_EQ(e["source"], "flame");
    EXPECT_EQ(e["dmg"], 1);
    EXPECT_EQ(waitFor("pvp_hit", 1).at(0)["target"], 5);
    // The own zone burns the gladiator for 9 of his 50 points, and the new value is sent to the
    // server.
    EXPECT_EQ(screen->world.serverHp, 41);
    EXPECT_EQ(waitFor("sync_my_hp", 1).at(0)["hp"], 41);
    now += 0.5;
    screen->updateFlames(0.016f);
    EXPECT_EQ(screen->world.serverHp, 41) << "one tick a second";
    // Six ticks of 9 make 54, more than the 50 he had: after the fifth he has 5 left, and the
    // sixth stops at 0 instead of going below.
    for (int tick = 2; tick <= 6; ++tick) {
        now += 1;
        screen->updateFlames(0.016f);
    }
    EXPECT_EQ(screen->world.serverHp, 0) << "the sixth tick";
    // One report a tick. The foreign zone covers the same enemy, and if it were counted here there
    // would be twelve.
    EXPECT_EQ(sent("enemy_hit"), 6u);
}

TEST_F(CombatTest, FlaskLandsAsAFlameZone) {
    screen->fireBombArmed = true;
    screen->triggerAttack();
    EXPECT_TRUE(screen->flameThrowPending);
    // An armed flask takes the place of the strike, so the press must not leave one pending as
    // well.
    EXPECT_FALSE(screen->attackHitPending);
    // The hand as the last frame drew it is where the flask starts.
    screen->flameVisual.on = true;
    screen->flameVisual.x = 0.6f;
    screen->flameVisual.z = -0.4f;
    // The flask leaves the hand 0.28 s after the press, so this frame throws it.
    now += 0.28;
    screen->updateFlames(0.016f);
    const Json thrown = waitFor("flame_throw", 1).at(0);
    EXPECT_FLOAT_EQ(thrown["sx"].get<float>(), 0.6f);
    EXPECT_FLOAT_EQ(thrown["sz"].get<float>(), -0.4f);
    // The target lies along the aim from the hand: the first element of flameAim times the third
    // gives the distance in x.
    EXPECT_FLOAT_EQ(thrown["tx"].get<float>() - thrown["sx"].get<float>(), screen->flameAim[0] * screen->flameAim[2]);
    ASSERT_EQ(screen->projectiles.size(), 1u);
    EXPECT_TRUE(screen->projectiles[0].arcing);
    // Runs at most 80 frames, about 1.3 s, until the flask has landed and left the list.
    for (int i = 0; i < 80 && !screen->projectiles.empty(); ++i) {
        now += 0.016;
        screen->updateFlames(0.016f);
    }
    EXPECT_EQ(waitFor("flame_spawn", 1).size(), 1u);
    EXPECT_FALSE(screen->flameThrown);
}

TEST_F(CombatTest, QueuedSoundsWaitForTheirFileAndAreCapped) {
    ArenaEnemy& e = addEnemy(1, 30, 0);
    // An enemy in its attack animation asks for the hit sound on its own, frame after frame, which
    // the minimum interval has to hold down.
    e.anim = "attack";
    assetStatus["assets/audio/hit.mp3"] = 1; // downloading
    screen->updateFlames(0.016f);
    now += 1;
    screen->updateFlames(0.016f);
    EXPECT_EQ(screen->pendingHitSounds, 1) << "at most one every 1.48 s";
    // 1.5 s have passed since the first sound, just over the interval, so the second one is
    // queued.
    now += 0.5;
    screen->updateFlames(0.016f);
    EXPECT_EQ(screen->pendingHitSounds, 2);
    // The queue is filled to its cap. Two seconds later another sound is due, and it must be
    // dropped rather than queued.
    screen->pendingHitSounds = 24;
    now += 2;
    screen->updateFlames(0.016f);
    EXPECT_EQ(screen->pendingHitSounds, 24);
    assetStatus["assets/audio/hit.mp3"] = 0;
    sounds.clear();
    screen->updateFlames(0.016f);
    // The clock has not moved since the last frame, so the enemy adds no sound here; the 24 are
    // the queue, played in one frame.
    EXPECT_EQ(sounds.size(), 24u);
    EXPECT_EQ(screen->pendingHitSounds, 0);
    screen->pendingCrateSounds = 3;
    assetStatus["assets/audio/kiste.mp3"] = 2; // missing: dropped
    screen->updateFlames(0.016f);
    EXPECT_EQ(screen->pendingCrateSounds, 0);
}

TEST_F(CombatTest, TheHubsHandOversTakeTheWeaponAndProtection) {
    SessionState& s = app->session;
    s.loaderReplyText = R"({"combat": {"static_base_damage": 10, "active_weapon_slot": 1, "weapon_durability": 90},
        "weapons": [{"slot": 1, "inv_id": 601, "name": "Gladius", "durability": 90},
                    {"slot": 2, "inv_id": 602, "name": "Axt", "durability": 70}],
        "protection": {"max": 200, "cur": 150}})";
    // The carried state disagrees with the loader on purpose: slot 2 instead of 1. By what the
    // test expects, weaponCarryValue becomes the durability and weaponCarryTime the damage.
    s.weaponCarrySet = true;
    s.weaponCarrySlot = 2;
    s.weaponCarryValue = 40;
    s.weaponCarryTime = 77;
    s.protectionCarrySet = true;
    s.protectionCarryCur = 300;
    s.protectionCarryMax = 250;
    screen->postJson = [](const std::string& url, const std::string& body) { return Http::postJsonAsync(url, body); };
    screen->loadCombatStats();
    EXPECT_EQ(screen->activeWeaponSlot, 2);
    EXPECT_EQ(screen->weaponDurability, 40);
    EXPECT_DOUBLE_EQ(screen->activeWeaponDamage, 77);
    ASSERT_TRUE(framesUntil([&] {
        screen->pollWeaponSwitch();
        return !screen->weaponSwitchRequest;
    }));
    // The screen takes the carried weapon at once and posts a single switch to the back end, which
    // still has slot 1 as active.
    ASSERT_EQ(postedActions("switch_weapon").size(), 1u);
    EXPECT_EQ(postedActions("switch_weapon")[0]["inventory_id"], 602);
    // The loader says 200 and the session 250, so 250 becomes the maximum, and the carried 300 is
    // cut down to it.
    EXPECT_DOUBLE_EQ(screen->maxHp, 250) << "the larger maximum wins";
    EXPECT_DOUBLE_EQ(screen->hp, 250) << "the carried value, clamped to the maximum";
    // Both marks are cleared once used, or the next load would apply the same old values again.
    EXPECT_FALSE(s.weaponCarrySet);
    EXPECT_FALSE(s.protectionCarrySet);

    // Without a known maximum the carried value stands on its own; a broken value counts as 0.
    s.loaderReplyText = R"({"weapons": [{"slot": 1, "inv_id": 601}]})";
    // A maximum of 0 or NAN counts as unknown and does not limit the value, so 60 with NAN stays
    // 60. A negative or NAN value itself becomes 0.
    const struct {
        double cur, max, hp;
    } cases[] = {{80, 0, 80}, {-5, 0, 0}, {NAN, 0, 0}, {60, NAN, 60}};
    for (const auto& c : cases) {
        // Set again in each round, since a load uses the mark up.
        s.protectionCarrySet = true;
        s.protectionCarryCur = c.cur;
        s.protectionCarryMax = c.max;
        screen->loadCombatStats();
        EXPECT_DOUBLE_EQ(screen->hp, c.hp) << c.cur << " / " << c.max;
    }
}

// Figures of millions from the loader (the damage roll's power term runs to 8,816,610) are rolled
// and reported as the loader gave them, in every hit report.
TEST_F(CombatTest, TheLoadersDamageOfMillionsIsRolledAndSentWhole) {
    // A float holds not every whole number above 16,777,216, so figures of this size show whether
    // the sum and the reports keep full precision.
    app->session.loaderReplyText = R"({"combat": {"static_base_damage": 20000000, "active_weapon_damage": 5, "active_weapon_slot": 2},
        "weapons": [{"slot": 1, "inv_id": 601, "name": "Gladius", "dmg": 12345678},
                    {"slot": 2, "inv_id": 602, "name": "Axt", "dmg": 5}]})";
    screen->loadCombatStats();
    screen->switchWeapon(1);
    // The switch from slot 2 must have replaced the damage of 5, because the expected sums below
    // build on this figure.
    ASSERT_DOUBLE_EQ(screen->activeWeaponDamage, 12'345'678);
    addEnemy(1, 2.0f, 0);
    addPlayer(9, 1, 1);
    screen->performAttack();

    // Level 4 and a saturated power term: a bonus of 655,600 up to 1,311,200 on top of both figures.
    constexpr int64_t kFigures = 20'000'000 + 12'345'678;
    for (const Json& m : {waitFor("enemy_hit", 1).at(0), waitFor("pvp_hit", 1).at(0)}) {
        SCOPED_TRACE(m.dump());
        EXPECT_EQ(m["static_base_damage"], 20'000'000);
        EXPECT_EQ(m["active_weapon_damage"], 12'345'678);
        // The figures add up to 32,345,678, so the damage has to lie from 33,001,278 up to, but
        // not including, 33,656,878.
        EXPECT_GE(m["dmg"].get<int64_t>(), kFigures + 655'600);
        EXPECT_LT(m["dmg"].get<int64_t>(), kFigures + 1'311'200);
    }

    // Enemies and players are removed so that the strike can go to the crate, whose report must
    // carry the same two figures.
    screen->world.enemies.clear();
    screen->world.players.clear();
    screen->world.crates[4] = {4, 0.5f, 1.0f, 50, 50};
    now += 1;
    screen->performAttack();
    const Json crate = waitFor("crate_hit", 1).at(0);
    EXPECT_EQ(crate["static_base_damage"], 20'000'000);
    EXPECT_EQ(crate["active_weapon_damage"], 12'345'678);
}

// A player hit spends an alloy charge like an enemy hit, and the session's copy of the coats
// follows it: the next arena screen restores and confirms what is left, not the spent charges.
TEST_F(CombatTest, APlayerHitSpendsTheAlloyChargeForTheNextArenaToo) {
    struct Case {
        const char* what;
        int32_t hitsBefore;
        bool keepDust;
        const char* nextVisitSlots; // set_alloy_state's slots on the next screen; null = none sent
        bool refreshSent;
        bool renewed;
    } cases[] = {
        {"hits left", 3, false, R"({"1":{"hits_left":2,"type":"fire"}})", false, false},
        {"coat ended", 1, false, nullptr, true, false},
        {"coat renewed", 1, true, R"({"1":{"hits_left":12,"type":"fire"}})", true, true}, // the renewal's reply refreshes
    };
    // SetUp() has already joined for the first case. Later cases find a screen that the previous
    // round opened but did not place, so they call joinReady() themselves.
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) joinReady();
        first = false;
        // Index of the newest connection. Counting messages on it alone keeps those of earlier
        // cases out.
        const size_t conn = arena.connections().size() - 1;
        // Removes the coats left in the session by the previous case, which would otherwise show
        // up on the next screen.
        app->session.alloySnapshot.clear();
        app->session.alloyType.clear();
        screen->dustPermanent = c.keepDust;
        // The coat as a use_alloy reply leaves it: on the slot in hand and in the session.
        screen->activeAlloy = "fire";
        screen->alloyHitsLeft = c.hitsBefore;
        screen->storeSlotAlloy(1);
        // Posts pile up over the cases, so later checks compare with the number from before the
        // strike.
        const size_t renewals = postedActions("use_alloy").size();

        addPlayer(9, 0, 1.5f);
        screen->attackHitPending = true;
        screen->performAttack();
        ASSERT_TRUE(FakeArena::waitUntil([&] { return receivedOfType("pvp_hit", conn).size() == 1; }));
        // The report names the charges before this hit: 3 is sent while 2 remain.
        EXPECT_EQ(receivedOfType("pvp_hit", conn)[0]["alloy_hits_left_before"], c.hitsBefore);
        ASSERT_TRUE(posted("use_alloy", renewals + (c.renewed ? 1 : 0)));
        // The next check may expect that no alloy_refresh was sent, which means something only
        // after everything sent has arrived.
        ASSERT_TRUE(allSentArrived());
        EXPECT_EQ(receivedOfType("alloy_refresh", conn).size(), c.refreshSent ? 1u : 0u);
        if (c.renewed) {
            EXPECT_EQ(postedActions("use_alloy").back()["type"], "fire");
        }

        // The next arena screen: the level names no coats, the session's copy fills them in.
        const size_t confirmed = postedActions("set_alloy_state").size();
        // The old screen is destroyed before the new one opens, so what the new one knows of the
        // coats can come only from the session.
        screen.reset();
        open();
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady && screen->requestQueue.empty(); }));
        const auto confirms = postedActions("set_alloy_state");
        if (!c.nextVisitSlots) {
            // A coat that ended leaves nothing to restore, so the new screen neither confirms any
            // coats nor holds a slot for one.
            EXPECT_EQ(confirms.size(), confirmed);
            EXPECT_TRUE(screen->alloySlots.empty());
            continue;
        }
        ASSERT_EQ(confirms.size(), confirmed + 1);
        // In the renewed case 12 hits are restored although the back end's default reply to
        // use_alloy names no number.
        EXPECT_EQ(confirms.back()["slots"], Json::parse(c.nextVisitSlots));
    }
}

// Spears and flame zones of other players, however many the arena server relays, leave room for
// the gladiator's own flask and spear throw.
TEST_F(CombatTest, ThrowsOfOtherPlayersNeverCrowdOutTheOwn) {
    addPlayer(9, 30, 30);
    // One flood relays 100 volleys and 100 flame zones from player 9, far more than the 64 of each
    // that are kept.
    const auto flood = [&] {
        for (int i = 0; i < 100; ++i) {
            screen->world.gameEvents.push_back(Json{{"t", "attack"}, {"id", 9}, {"spear", true}, {"volley_count", 4},
                                                    {"x", 30}, {"z", 30}, {"ry", 3.1}});
            screen->world.gameEvents.push_back(Json{{"t", "flame_spawn"}, {"id", 9}, {"x", 30}, {"z", 30 + i * 0.1}});
        }
        screen->processEventQueue();
    };
    flood();
    const auto own = [&](int64_t id) { return id == app->session.userId; };
    auto ownZones = [&] {
        return std::count_if(screen->flameZones.begin(), screen->flameZones.end(), [&](const FlameZone& z) { return own(z.ownerId); });
    };
    // The flask flies as an arcing projectile, so leaving those out counts spears alone.
    auto ownSpears = [&] {
        return std::count_if(screen->projectiles.begin(), screen->projectiles.end(),
                             [](const Projectile& p) { return p.local && !p.arcing; });
    };
    EXPECT_EQ(screen->flameZones.size(), 64u) << "the others' zones stop at their cap";
    EXPECT_EQ(screen->projectiles.size(), 64u) << "the others' spears stop at their cap";

    // The own flask lands as a zone of its own.
    screen->fireBombArmed = true;
    screen->triggerAttack();
    now += 0.28;
    // Runs at most 120 frames, about 1.9 s, until a zone with the gladiator's own id appears.
    // Counting by owner is needed because the list is already full of foreign zones.
    for (int i = 0; i < 120 && ownZones() == 0; ++i) {
        now += 0.016;
        screen->updateFlames(0.016f);
    }
    EXPECT_EQ(ownZones(), 1);
    EXPECT_EQ(waitFor("flame_spawn", 1).size(), 1u);

    // The own spear flies.
    screen->weapons[1].name = "Wurfspeer";
    screen->weapons[1].durability = 5;
    screen->activeWeaponSlot = 2;
    screen->weaponDurability = 5;
    answers["spear_stock_use"] = fakes::Reply{200, R"({"success": true, "new_durability": 4})"};
    now += 5;
    flood(); // the others' spears in flight again up to their cap
    // Makes sure the others' spears are exactly at their cap when the own throw begins; with room
    // to spare the test would prove nothing.
    ASSERT_EQ(std::count_if(screen->projectiles.begin(), screen->projectiles.end(), [](const Projectile& p) { return !p.local; }), 64);
    screen->triggerAttack();
    ASSERT_TRUE(posted("spear_stock_use", 1));
    EXPECT_GE(ownSpears(), 1);
    // A crowded-out own effect would leave this line in the log, so its absence covers both the
    // flask and the spear.
    EXPECT_EQ(testsupport::occurrences(log.text(), "Effektliste voll (eigene"), 0u);
}
