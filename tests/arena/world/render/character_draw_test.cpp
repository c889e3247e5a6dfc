// Character drawing: the drawable body, clip choice and timing, the cross-fade, the attack that is
// never cut off, the stretched versus attack and the companions beside their owners.
#include "tests/arena/world/render/render_fixture.h"

#include <cmath>

using rendertest::RenderTest;
using Kind = gfx::SceneCall::Kind;

namespace {

// Builds five models that are ready at once; the number is the clip length in seconds. The body
// gets 0, so it has no clip of its own. The default lengths all differ, so a wrapped or held time
// tells which clip it was measured against. Callers pass a letter of their own, which keeps the
// file paths of two tests apart.
ModelSet clipSet(const std::string& name, float attackSeconds = 1.0f) {
    ModelSet set;
    set.base = rendertest::readyRig("assets/test/" + name + "_body.glb", 0);
    set.idle = rendertest::readyRig("assets/test/" + name + "_idle.glb", 2.0f);
    set.walk = rendertest::readyRig("assets/test/" + name + "_walk.glb", 0.8f);
    set.attack = rendertest::readyRig("assets/test/" + name + "_attack.glb", attackSeconds);
    set.dead = rendertest::readyRig("assets/test/" + name + "_dead.glb", 1.5f);
    return set;
}

} // namespace

TEST_F(RenderTest, BodyMustBeReadyOrGoneBeforeAnythingIsDrawn) {
    ModelSet set = clipSet("a");
    set.base = rendertest::loadingModel("assets/test/a_loading.glb");
    AnimState state;
    // The state must not advance here: time counted while the body loads would make the walk start
    // part way in once it can be drawn.
    EXPECT_EQ(screen->drawCharacter(set, state, "walk", 0.1f, glm::mat4(1), glm::vec4(1), nullptr, false, glm::vec3(0)), nullptr);
    EXPECT_EQ(state.anim, "idle"); // untouched while loading
    EXPECT_EQ(state.time, 0.0f);
    EXPECT_TRUE(recorder->calls().empty());

    rendertest::failedModel("assets/test/a_failed.glb");
    set.base = gfx::Model::get("assets/test/a_failed.glb");
    // With idle gone, walk, attack and dead are all still ready, so the result also fixes that
    // walk is tried before the other two.
    set.idle = nullptr;
    auto drawn = screen->drawCharacter(set, state, "walk", 0.1f, glm::mat4(1), glm::vec4(1), nullptr, false, glm::vec3(0));
    EXPECT_EQ(drawn, set.walk); // the first ready clip model stands in
    EXPECT_EQ(recorder->of(Kind::Model).size(), 1u);
}

TEST_F(RenderTest, SwitchingClipsCrossFadesOverAFifthOfASecond) {
    const ModelSet set = clipSet("b");
    AnimState state;
    std::vector<gfx::AnimLayer> layers;
    screen->drawCharacter(set, state, "walk", 0.5f, glm::mat4(1), glm::vec4(1), &layers, false, glm::vec3(0));
    // The two calls add up to 1.0 s of walk, which wraps in the 0.8 s clip to 0.2 s. The fade from
    // idle is long over, so one layer is left. That also shows the list is refilled by each call
    // and not appended to.
    screen->drawCharacter(set, state, "walk", 0.5f, glm::mat4(1), glm::vec4(1), &layers, false, glm::vec3(0));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].clip, set.walk.get());
    EXPECT_NEAR(layers[0].time, std::fmod(1.0f, 0.8f), 1e-5); // walk loops

    const float dt = 0.05f;
    // The outgoing clip is layer 0 and the incoming one layer 1. After 0.05 s of the 0.2 s fade
    // the attack weighs 0.25 and the walk 0.75, so the weights add up to 1.
    screen->drawCharacter(set, state, "attack", dt, glm::mat4(1), glm::vec4(1), &layers, true, glm::vec3(0));
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].clip, set.walk.get());
    EXPECT_NEAR(layers[0].weight, 1 - dt / 0.2f, 1e-5);
    EXPECT_EQ(layers[1].clip, set.attack.get());
    EXPECT_NEAR(layers[1].weight, dt / 0.2f, 1e-5);
    EXPECT_TRUE(layers[1].inPlace);

    // Forty more steps bring the attack to 2.05 s, twice the length of its 1 s clip. A looping
    // clip would have started over; this one stops at 0.999 s.
    for (int i = 0; i < 40; ++i) screen->drawCharacter(set, state, "attack", dt, glm::mat4(1), glm::vec4(1), &layers, false, glm::vec3(0));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_NEAR(layers[0].time, 1.0f - 0.001f, 1e-5); // attack holds its last pose
    EXPECT_TRUE(state.attackDone);
}

TEST_F(RenderTest, AttackDoneTwoHundredthsBeforeTheClipEnds) {
    const ModelSet set = clipSet("c");
    AnimState state;
    screen->drawCharacter(set, state, "attack", 0.97f, glm::mat4(1), glm::vec4(1), nullptr, false, glm::vec3(0));
    EXPECT_FALSE(state.attackDone);
    // The time goes from 0.97 to 0.99 s and passes the mark at 0.98 s. The mark has to lie before
    // the end because the held time stops at 0.999 s and would never reach the full second.
    screen->drawCharacter(set, state, "attack", 0.02f, glm::mat4(1), glm::vec4(1), nullptr, false, glm::vec3(0));
    EXPECT_TRUE(state.attackDone);
}

TEST_F(RenderTest, ClipFallsBackToIdleThenToTheBodysOwnClip) {
    ModelSet set = clipSet("d");
    set.walk = nullptr;
    EXPECT_EQ(screen->clipForAnim(set, set.base, "walk"), set.idle.get());
    set.idle = nullptr;
    EXPECT_EQ(screen->clipForAnim(set, set.base, "walk"), nullptr); // body without a clip: bind pose
    // A body with a 3 s clip of its own is the last resort. The set's dead clip still wins over
    // it, and it is used for "cheer" because idle was removed above.
    auto animatedBody = rendertest::readyRig("assets/test/d_animated.glb", 3.0f);
    EXPECT_EQ(screen->clipForAnim(set, animatedBody, "dead"), set.dead.get());
    EXPECT_EQ(screen->clipForAnim(set, animatedBody, "cheer"), animatedBody.get());
    // The body's own clip loops, so 4 s in a 3 s clip is 1 s. The dead clip is held instead: 9 s
    // stays at 1.499 s.
    EXPECT_FLOAT_EQ(screen->clipTimeFor(set, animatedBody, "cheer", 4.0f), 1.0f);
    EXPECT_FLOAT_EQ(screen->clipTimeFor(set, animatedBody, "dead", 9.0f), 1.5f - 0.001f);
}

TEST_F(RenderTest, LocalAttackIsNeverCutOff) {
    const ModelSet set = clipSet("e");
    // Taken by reference, so the draw calls advance the screen's own state and not a copy of it.
    AnimState& state = screen->localAnimState;
    screen->attacking = true;
    screen->drawCharacter(set, state, "attack", 0.1f, glm::mat4(1), glm::vec4(1), nullptr, false, glm::vec3(0));
    screen->drawCharacter(set, state, "walk", 0.1f, glm::mat4(1), glm::vec4(1), nullptr, false, glm::vec3(0));
    EXPECT_EQ(state.anim, "attack");
    // The attack is at most 0.3 s into its 1 s clip here, so it is the cleared flag that lets the
    // walk in, not the end of the clip.
    screen->attacking = false;
    screen->drawCharacter(set, state, "walk", 0.1f, glm::mat4(1), glm::vec4(1), nullptr, false, glm::vec3(0));
    EXPECT_EQ(state.anim, "walk");
}

TEST_F(RenderTest, VersusLongAttackIsStretchedToItsTempo) {
    // The versus tier 3 gladiator's files, as the arena's model loader is asked for them.
    auto versusAttack = rendertest::readyRig("assets/test/versus_attack.glb", 2.934f);
    screen->modelLoader = [&](const std::string& file) -> std::shared_ptr<gfx::Model> {
        if (file.find("versus_tier3") != std::string::npos && file.find("_attack") != std::string::npos) return versusAttack;
        return rendertest::readyRig("assets/test/versus_other.glb", 1.0f);
    };
    ModelSet remote = clipSet("f");
    // The remote set holds the very model the loader returns for the tier 3 attack. At speed 2.0
    // its 2.934 s pass in 1.467 s, while the ordinary 1.5 s attack below keeps speed 1.
    remote.attack = versusAttack;
    AnimState state;
    screen->drawCharacter(remote, state, "attack", 0.1f, glm::mat4(1), glm::vec4(1), nullptr, false, glm::vec3(0));
    EXPECT_NEAR(state.speed, 2.0f, 1e-4);
    AnimState plain;
    screen->drawCharacter(clipSet("g", 1.5f), plain, "attack", 0.1f, glm::mat4(1), glm::vec4(1), nullptr, false, glm::vec3(0));
    EXPECT_EQ(plain.speed, 1.0f);

    // The local fighter has a tempo of its own: 2.4 plays the clip in about 1.22 s, and 3.0 with
    // the skill active in about 0.98 s. The last case starts at 5 and keeps it, so the tempo
    // raises a slower speed but does not lower a faster one.
    struct Case {
        std::string skill;
        float before, expected;
    } cases[] = {{"", 1, 2.4f}, {"Intuitive Agilität", 1, 3.0f}, {"", 5, 5}};
    for (const Case& c : cases) {
        screen->animAttack = "assets/models/versus_tier3/versus_attack.glb";
        screen->skillName = c.skill;
        screen->skillActive = !c.skill.empty();
        // A fresh state makes each case begin the attack anew instead of continuing the last one.
        // The speed is set afterwards, as the reset would overwrite it.
        screen->localAnimState = AnimState{};
        screen->localAnimState.speed = c.before;
        screen->drawCharacter(remote, screen->localAnimState, "attack", 0.01f, glm::mat4(1), glm::vec4(1), nullptr, false,
                              glm::vec3(0));
        EXPECT_NEAR(screen->localAnimState.speed, c.expected, 1e-3) << c.skill << " from " << c.before;
    }
}

TEST_F(RenderTest, CompanionsWalkBesideTheirOwner) {
    auto lion = rendertest::readyRig("assets/test/lion.glb", 1.0f);
    auto bear = rendertest::readyRig("assets/test/bear.glb", 1.0f);
    screen->modelLoader = [&](const std::string& file) -> std::shared_ptr<gfx::Model> {
        return file.find("lionm") != std::string::npos ? lion : bear;
    };
    RemotePlayer owner;
    owner.id = 9;
    owner.drawX = 10;
    owner.drawZ = 5;
    owner.ry = 0;
    // The fourth argument picks the lion or the bear and the third is the time the companion ends.
    // With the owner at x 10 and facing 0, the two stand at 12 and 8.
    screen->drawRemoteCompanion(owner, true, now + 5, true, 0.1f, 0.3f);
    screen->drawRemoteCompanion(owner, true, now + 5, false, 0.1f, 0.3f);
    screen->drawRemoteCompanion(owner, true, now - 1, false, 0.1f, 0.3f); // expired: nothing
    const auto models = recorder->of(Kind::Model);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_NEAR(models[0].matrix[3].x, 12, 1e-4); // lion two units to one side
    EXPECT_NEAR(models[1].matrix[3].x, 8, 1e-4);  // bear two to the other
    EXPECT_NEAR(glm::length(glm::vec3(models[0].matrix[0])), 2.3f, 1e-4);
    // The first column has length 2.3 and all of it lies in z, so the model's x axis points along
    // world z. The bear's stays on x.
    EXPECT_NEAR(models[0].matrix[0].z, 2.3f, 1e-4); // the lionm file is turned a quarter
    EXPECT_NEAR(models[1].matrix[0].x, 2.3f, 1e-4);
    EXPECT_EQ(recorder->of(Kind::BlobShadow).size(), 2u);
    EXPECT_TRUE(screen->remoteLionAnims.count(9));

    screen->lionCompanion.active = true;
    // The end has already passed while the flag is still set, so the draw call itself must notice
    // this and clear the flag.
    screen->lionCompanion.activeUntil = now - 0.1;
    screen->drawLocalCompanion(screen->lionCompanion, "lionm", 0.1f, 0);
    EXPECT_FALSE(screen->lionCompanion.active);
}
