// The effect passes: blood raised only by real drops of hit points, the own hit with a mark of its
// own, crate splinters, and the aging and removal of drops, splinters and marks.
#include "arena/play/status_effects.h"
#include "tests/arena/world/render/render_fixture.h"

using rendertest::RenderTest;

namespace {

ArenaEnemy enemyWithHp(int32_t id, double hp) {
    ArenaEnemy e;
    e.id = id;
    e.hp = hp;
    e.maxHp = 100;
    e.drawX = 3;
    e.drawZ = 4;
    return e;
}

} // namespace

TEST_F(RenderTest, EnemiesBleedOnlyWhenTheirHitPointsDrop) {
    screen->world.enemies[7] = enemyWithHp(7, 20); // first seen hurt: no blood
    worldFrame();
    EXPECT_TRUE(screen->bloodDrops.empty());
    screen->world.enemies[7].hp = 19.995; // less than 0.01: no blood
    worldFrame();
    EXPECT_TRUE(screen->bloodDrops.empty());
    screen->world.enemies[7].hp = 10;
    worldFrame();
    EXPECT_EQ(screen->bloodDrops.size(), 24u);
    EXPECT_TRUE(screen->bloodPools.empty());

    screen->bloodDrops.clear();
    screen->world.enemies[7].hp = 0; // death: hit blood, death blood and a large pool, once
    worldFrame();
    EXPECT_EQ(screen->bloodPools.size(), 5u);
    screen->world.enemies[7].hp = 5;
    worldFrame();
    screen->world.enemies[7].hp = 0;
    worldFrame();
    EXPECT_EQ(screen->bloodPools.size(), 5u); // the second death of the same enemy adds no pool

    screen->world.enemies.erase(7); // gone from the world: its bookkeeping goes too
    worldFrame();
    EXPECT_FALSE(screen->enemyLastHp.count(7));
    EXPECT_FALSE(screen->bloodEmittedEnemies.count(7));
}

TEST_F(RenderTest, OwnHitBleedsEvenWhenTheCarriedHitPointsMatch) {
    screen->world.serverMaxHp = 100;
    screen->world.serverHp = 100;
    worldFrame();
    // The reconnect keeps its own record of the hit points; the blood must not read it.
    screen->world.serverHp = 60;
    screen->lastKnownHp = 60;
    worldFrame();
    EXPECT_EQ(screen->bloodDrops.size(), 24u);

    screen->bloodDrops.clear();
    screen->world.serverHp = 0;
    worldFrame();
    EXPECT_EQ(screen->bloodPools.size(), 5u);
    EXPECT_TRUE(screen->ownDeathBloodShown);
    EXPECT_FALSE(screen->screenBlood.empty());
    worldFrame();
    EXPECT_EQ(screen->bloodPools.size(), 5u);
}

TEST_F(RenderTest, OwnDeathWithBloodHiddenEmptiesEveryBloodList) {
    app->config.hide_blood = true;
    screen->screenBlood.push_back({});
    screen->bloodDrops.push_back({});
    screen->world.serverMaxHp = 100;
    screen->world.serverHp = 100;
    worldFrame();
    screen->world.serverHp = 0;
    worldFrame();
    EXPECT_TRUE(screen->ownDeathBloodShown);
    EXPECT_TRUE(screen->bloodDrops.empty());
    EXPECT_TRUE(screen->bloodPools.empty());
    EXPECT_TRUE(screen->screenBlood.empty());
}

TEST_F(RenderTest, CratesSplinterUnlessTheOwnHitJustDidIt) {
    screen->world.crates[3] = ArenaCrate{3, 1, 1, 50, 50};
    worldFrame();
    screen->world.crates[3].hp = 40;
    screen->crateLastHitAt[3] = now - 0.1; // the own hit made its splinters already
    worldFrame();
    EXPECT_TRUE(screen->particles.empty());
    screen->world.crates[3].hp = 30;
    screen->crateLastHitAt[3] = now - 1;
    worldFrame();
    EXPECT_EQ(screen->particles.size(), 11u);
}

TEST_F(RenderTest, BloodDropsFallAndGoAtTheFloorWhileSplashesStay) {
    BloodDrop drop;
    drop.y = 0.06f;
    drop.vy = -1;
    drop.lifetime = 0.5f;
    drop.kind = 1;
    BloodDrop splash = drop;
    splash.kind = 2;
    splash.lifetime = 0.28f;
    screen->bloodDrops = {drop, splash};
    worldFrame(0.016f);
    ASSERT_EQ(screen->bloodDrops.size(), 1u);
    EXPECT_EQ(screen->bloodDrops[0].kind, 2);
    EXPECT_EQ(screen->bloodDrops[0].y, 0.06f); // a splash does not move
    EXPECT_EQ(recorder->count(":blood_hit"), 1u);
    for (int i = 0; i < 20; ++i) worldFrame(0.016f);
    EXPECT_TRUE(screen->bloodDrops.empty());
}

TEST_F(RenderTest, LandedSplintersFadeAndGo) {
    Particle p;
    p.kind = 4;
    p.landed = true;
    p.age = 5.0f;
    p.phase = 0.7f;
    screen->particles = {p};
    worldFrame(0.1f);
    ASSERT_EQ(recorder->count(":splinter"), 1u);
    EXPECT_FLOAT_EQ(recorder->quads(":splinter")[0].tint.a, 1.0f);
    EXPECT_EQ(recorder->quads(":splinter")[0].uvScale, glm::vec2(1, 1)); // the phase is not a texture offset here
    worldFrame(0.75f); // 5.85 s
    EXPECT_NEAR(recorder->quads(":splinter")[0].tint.a, 0.5f, 1e-3);
    EXPECT_TRUE(recorder->quads(":splinter")[0].noMask);
    worldFrame(0.8f); // 6.65 s
    EXPECT_TRUE(screen->particles.empty());
}

TEST_F(RenderTest, FragmentsBounceOnceThenLie) {
    Particle chip;
    chip.kind = 3;
    chip.size = 0.5f;
    chip.y = 0.2f;
    chip.vy = -5;
    screen->particles = {chip};
    worldFrame(0.05f);
    EXPECT_EQ(screen->particles[0].bounces, 1);
    EXPECT_GT(screen->particles[0].vy, 0);
    for (int i = 0; i < 60 && !screen->particles[0].landed; ++i) worldFrame(0.05f);
    EXPECT_TRUE(screen->particles[0].landed);
    EXPECT_FLOAT_EQ(screen->particles[0].y, 0.11f);
    EXPECT_EQ(recorder->count(":rock"), 3u);
}

TEST_F(RenderTest, DustCloudRepeatsExactlyForTheSameElapsedTime) {
    screen->statusEffects.push_back({4, 0, app->session.userId, 0, 0, 3.5f, now - 1.25, now + 10, ""});
    worldFrame();
    const auto first = recorder->quads(":click_smoke");
    ASSERT_EQ(first.size(), 26u);
    screen->statusEffects[0].startedAt = now - 1.25;
    worldFrame();
    const auto second = recorder->quads(":click_smoke");
    ASSERT_EQ(second.size(), 26u);
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].matrix, second[i].matrix);
}

// Dust clouds share what a frame may draw as the decor does: a flood a slow machine cannot draw
// keeps the clouds in view nearest the gladiator; a few are drawn whole, in list order.
TEST_F(RenderTest, DustCloudsBeyondWhatAFrameCanAffordDrawTheNearestInView) {
    struct Case {
        const char* name;
        int near, inView, outOfView;
        double frameSeconds;
        bool whole;
    } cases[] = {
        {"1024 clouds, slow frames", 3, 400, 621, 2.0, false},
        {"1024 clouds, quick frames", 3, 400, 621, 1.0 / 60, false},
        {"a few clouds, slow frames", 3, 0, 0, 2.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->statusEffects.clear();
        screen->playerX = screen->playerZ = 0;
        auto mark = [&](float x, float z) { screen->statusEffects.push_back({4, 0, 0, x, z, 3.5f, now - 1.25, now + 1e6, ""}); };
        const glm::vec2 nearPlaces[] = {{2.5f, 0}, {-2.5f, 0}, {0, 2.5f}};
        for (int i = 0; i < c.near; ++i) mark(nearPlaces[i].x, nearPlaces[i].y);
        for (int i = 0; i < c.inView; ++i) {
            const float r = 7.0f + 1.3f * float(i % 4), a = float(i) * 2.39996f;
            mark(r * std::cos(a), r * std::sin(a));
        }
        for (int i = 0; i < c.outOfView; ++i) mark(100.0f + 5.0f * float(i), 0);
        for (int i = 0; i < 20; ++i) {
            now += c.frameSeconds;
            worldFrame();
        }
        const auto puffs = recorder->quads(":click_smoke");
        // The first puff of each cloud near a place, in the frame's order; -1 when it was left out.
        auto firstNear = [&](glm::vec2 at) {
            for (size_t n = 0; n < puffs.size(); ++n)
                if (glm::length(glm::vec2(puffs[n].matrix[3].x, puffs[n].matrix[3].z) - at) < 1.0f) return int(n);
            return -1;
        };
        int last = -1;
        for (int i = 0; i < c.near; ++i) {
            const int at = firstNear(nearPlaces[i]);
            EXPECT_GT(at, last) << "near cloud " << i;
            last = at;
        }
        for (const auto& puff : puffs) EXPECT_LT(puff.matrix[3].x, 50.0f) << "a cloud out of view";
        if (c.whole) EXPECT_EQ(puffs.size(), 26u * screen->statusEffects.size());
        else EXPECT_LT(puffs.size(), 26u * size_t(c.near + c.inView));
    }
}

TEST_F(RenderTest, MarksFollowTheirTargetAndExpire) {
    RemotePlayer p;
    p.id = 55;
    p.x = 9;
    p.z = -9; // no position yet: the mark follows the server position
    screen->world.players[55] = p;
    screen->addTimedEffect(0, 55, 0, 0, 5, "");
    screen->applyStatusEffect(2, 0, 999, 0, 0, 5, 3.5f, ""); // whip on an unknown player: not drawn
    screen->applyStatusEffect(0, 0, app->session.userId, 0, 0, 5, 3.5f, "");
    screen->playerX = 4;
    worldFrame();
    EXPECT_EQ(screen->timedEffects[0].x, 9.0f);
    EXPECT_EQ(screen->timedEffects[0].z, -9.0f);
    EXPECT_EQ(recorder->count(":whip_lash"), 0u);
    EXPECT_EQ(recorder->count(":poison_bubble"), 10u);
    EXPECT_EQ(screen->statusEffects[1].x, 4.0f);
    now += 6;
    worldFrame();
    EXPECT_TRUE(screen->timedEffects.empty());
    EXPECT_TRUE(screen->statusEffects.empty());
}

// A sleep mark follows its enemy wherever the enemy exists, streamed out or not; a status effect on
// a streamed-out enemy keeps its stored place and, for the whip, is not drawn.
TEST_F(RenderTest, ASleepMarkFollowsAStreamedOutEnemy) {
    for (const bool streamedOut : {false, true}) {
        SCOPED_TRACE(streamedOut);
        screen->timedEffects.clear();
        screen->statusEffects.clear();
        ArenaEnemy e;
        e.id = 31;
        e.x = e.drawX = 12;
        e.z = e.drawZ = -7;
        e.streamedOut = streamedOut;
        screen->world.enemies[31] = e;
        screen->addTimedEffect(31, 0, 1, 1, 5, "");
        screen->applyStatusEffect(2, 31, 0, 1, 1, 5, 3.5f, "");
        worldFrame();
        ASSERT_EQ(screen->timedEffects.size(), 1u);
        EXPECT_EQ(screen->timedEffects[0].x, screen->world.enemies[31].drawX);
        EXPECT_EQ(screen->timedEffects[0].z, screen->world.enemies[31].drawZ);
        EXPECT_NE(screen->timedEffects[0].x, 1.0f);
        ASSERT_EQ(screen->statusEffects.size(), 1u);
        EXPECT_EQ(screen->statusEffects[0].x, streamedOut ? 1.0f : screen->world.enemies[31].drawX);
        EXPECT_EQ(recorder->count(":whip_lash") > 0, !streamedOut);
    }
}

TEST_F(RenderTest, FlyingCornuLiesAlongItsFlightAndSticksStandInForIt) {
    auto cornu = rendertest::readyModel("assets/models/cornu.glb");
    rendertest::loadingModel("assets/models/cornug.glb");
    const glm::vec4 wood(gfx::hexToLinear(0x8A7A6A, 1), 1);
    auto sticksOf = [&] {
        std::vector<fakes::RecordingScene::Call> out;
        for (const auto& q : recorder->quads(""))
            if (q.tint == wood) out.push_back(q);
        return out;
    };
    auto flying = [](float dirX, float dirZ, int kind) {
        Projectile p;
        p.startX = 2;
        p.startZ = 3;
        p.dirX = dirX;
        p.dirZ = dirZ;
        p.cornuKind = kind;
        return p;
    };
    // A cornu flying along +x: its y axis turned onto the flight, scaled by 0.55, at height 1.
    screen->projectiles = {flying(1, 0, 1)};
    worldFrame();
    ASSERT_EQ(recorder->models(cornu.get()).size(), 1u);
    glm::vec3 up = glm::vec3(recorder->models(cornu.get())[0].matrix * glm::vec4(0, 1, 0, 0));
    EXPECT_NEAR(up.x, 0.55f, 1e-5);
    EXPECT_NEAR(up.y, 0, 1e-5);
    EXPECT_NEAR(up.z, 0, 1e-5);
    EXPECT_NEAR(recorder->models(cornu.get())[0].matrix[3].y, 1.0f, 1e-5);

    // Without a direction there is nothing to turn onto: the model stays upright.
    screen->projectiles = {flying(0, 0, 1)};
    worldFrame();
    ASSERT_EQ(recorder->models(cornu.get()).size(), 1u);
    up = glm::vec3(recorder->models(cornu.get())[0].matrix * glm::vec4(0, 1, 0, 0));
    EXPECT_NEAR(up.y, 0.55f, 1e-5);

    // A golden cornu still loading flies as two crossed sticks along its direction.
    screen->projectiles = {flying(0, -1, 2)};
    worldFrame();
    auto sticks = sticksOf();
    ASSERT_EQ(sticks.size(), 2u);
    EXPECT_NEAR(sticks[0].matrix[1].z, -3.5f, 1e-5);
    EXPECT_NEAR(sticks[0].matrix[0].x, 0.15f, 1e-5); // side (-d.z, 0, d.x) x 0.15
    EXPECT_NEAR(sticks[1].matrix[0].z, -3.5f, 1e-5);
    EXPECT_NEAR(sticks[1].matrix[1].y, 0.15f, 1e-5);

    // A spear without a direction has sticks of no length, not sticks along +z.
    screen->projectiles = {flying(0, 0, 0)};
    worldFrame();
    sticks = sticksOf();
    ASSERT_EQ(sticks.size(), 2u);
    EXPECT_EQ(glm::vec3(sticks[0].matrix[1]), glm::vec3(0));
    EXPECT_EQ(glm::vec3(sticks[1].matrix[0]), glm::vec3(0));
}

// Status and sleep marks from the dispatcher: fresh victims in every event and endless durations
// stop at the marks' limits, and blindness is still known per fighter.
TEST_F(RenderTest, StatusAndSleepMarksStopAtTheirLimitsAndEndInTime) {
    const double start = now;
    for (int i = 0; i < 3000; ++i) {
        screen->world.gameEvents.push_back(Json{{"t", "player_blind"}, {"victim_id", 10000 + i}, {"duration_sec", 1e9}, {"enemy_id", 3}});
        screen->world.gameEvents.push_back(Json{{"t", "sleep_spawn"}, {"victim_id", 10000 + i}, {"duration_sec", 1e9}, {"enemy_id", 3}});
    }
    screen->processEventQueue();
    EXPECT_EQ(screen->statusEffects.size(), kMaxEffectMarks);
    EXPECT_EQ(screen->timedEffects.size(), kMaxEffectMarks);
    EXPECT_EQ(testsupport::occurrences(log.text(), "Arena: 1024 Status-Markierungen erreicht"), 1u);
    EXPECT_EQ(testsupport::occurrences(log.text(), "Arena: 1024 Schlaf-Markierungen erreicht"), 1u);
    for (const StatusEffect& e : screen->statusEffects) EXPECT_LE(e.expiresAt, start + kMaxEffectSec);
    for (const TimedEffect& e : screen->timedEffects) EXPECT_LE(e.expiresAt, start + kMaxEffectSec);
    const struct {
        int64_t id;
        bool blinded;
    } fighters[] = {{10000, true}, {10000 + int64_t(kMaxEffectMarks) - 1, true}, {10000 + int64_t(kMaxEffectMarks), false}, {12999, false}};
    for (const auto& f : fighters) EXPECT_EQ(screen->playerBlinded(f.id), f.blinded) << f.id;

    // Their time up, the marks are swept and the list takes new ones; a normal duration is kept as sent.
    now = start + kMaxEffectSec + 1;
    worldFrame();
    EXPECT_TRUE(screen->statusEffects.empty());
    EXPECT_FALSE(screen->playerBlinded(10000));
    screen->world.gameEvents.push_back(Json{{"t", "player_blind"}, {"victim_id", 12999}, {"duration_sec", 12}, {"enemy_id", 3}});
    screen->processEventQueue();
    ASSERT_EQ(screen->statusEffects.size(), 1u);
    EXPECT_EQ(screen->statusEffects[0].expiresAt, now + 12);
    EXPECT_TRUE(screen->playerBlinded(12999));
}
