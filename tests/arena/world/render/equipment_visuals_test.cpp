// Equipment visuals: the weapon on its bone or floating beside a handless model, the alloy look
// with its flames, light, particles and swipe trail, the helmet and the burning hand.
#include "tests/arena/world/render/render_fixture.h"

#include <cmath>

using rendertest::RenderTest;
using Kind = gfx::SceneCall::Kind;

namespace {

class EquipmentTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Each pair is a node name and its parent's index. Hand_R stands at index 2, the number
        // the attach cache must hold later.
        body = rendertest::readyRig("assets/test/eq_body.glb", 0, {{"Hips", -1}, {"mixamorig:Head", 0}, {"Hand_R", 0}});
        // With a lone root there is no hand to find, which forces the floating placement.
        handless = rendertest::readyRig("assets/test/eq_blob.glb", 0, {{"root", -1}});
        blade = rendertest::readyModel("assets/test/blade.glb", glm::vec3(-0.05f, 0, -0.05f), glm::vec3(0.05f, 1.2f, 0.05f));
        tiny = rendertest::readyModel("assets/test/tiny.glb", glm::vec3(-0.001f), glm::vec3(0.001f));
    }
    // Draws at scale 1 with no offset or rotation, so a test varies only the model, path, alloy,
    // effect key and attack state.
    void weapon(const std::shared_ptr<gfx::Model>& character, const std::string& path, const std::string& alloy, int64_t key,
                bool attacking = false) {
        screen->drawWeapon(character, {}, glm::mat4(1), path, 0, 0, 0, 0, 0, 0, 1, "", alloy, "", false, key, attacking);
    }
    std::shared_ptr<gfx::Model> body, handless, blade, tiny;
};

} // namespace

TEST_F(EquipmentTest, WeaponsFromElsewhereOrWithoutAPathAreNotDrawn) {
    weapon(body, "", "", 1);
    weapon(body, "https://elsewhere/sword.glb", "", 1);
    weapon(nullptr, "assets/test/blade.glb", "", 1);
    EXPECT_TRUE(recorder->calls().empty());
}

TEST_F(EquipmentTest, WeaponSitsOnTheHandOrFloatsBesideAHandlessModel) {
    // Offset (0, 0.5, 0), rotation (1, 0, 0), scale 2. The offset is not scaled: the height is 1 +
    // 0.5 = 1.5, not 1 + 2 x 0.5 = 2.
    screen->drawWeapon(body, {}, glm::mat4(1), "assets/test/blade.glb", 0, 0.5f, 0, 1, 0, 0, 2, "", "", "", false, 0, false);
    ASSERT_EQ(recorder->of(Kind::Model).size(), 1u);
    EXPECT_NEAR(recorder->of(Kind::Model)[0].matrix[3].y, 1.5f, 1e-5); // hand one unit up, then the offset
    EXPECT_EQ(screen->attachNodeCache["assets/test/eq_body.glb|"], 2);
    recorder->clear();
    // The offset of 5 and the rotation of 1 on each axis must both be ignored here; only the scale
    // of 2 counts.
    screen->drawWeapon(handless, {}, glm::mat4(1), "assets/test/blade.glb", 5, 5, 5, 1, 1, 1, 2, "", "", "", false, 0, false);
    const glm::mat4 m = recorder->of(Kind::Model)[0].matrix;
    EXPECT_EQ(glm::vec3(m[3]), glm::vec3(0.4f, 1.2f, 0.3f));
    EXPECT_NEAR(m[0].x, 2.0f, 1e-6); // no rotation, the scale kept
    // A failed search is cached too, as -1.
    EXPECT_EQ(screen->attachNodeCache["assets/test/eq_blob.glb|"], -1);
}

TEST_F(EquipmentTest, AlloyLooks) {
    struct Case {
        std::string alloy;
        glm::vec4 tint;
        size_t flames;
    } cases[] = {{"fire", {1, 0.6667f, 0.5882f, 1}, 5}, {"tin", {0.6196f, 0.7137f, 1, 1}, 5}, {"poison", {0.6588f, 1, 0.6588f, 1}, 5},
                 {"Fire", {1, 1, 1, 1}, 0},            {"", {1, 1, 1, 1}, 0}};
    // "Fire" with a capital gets no look: alloy names match by exact case. A flame count of 0 also
    // means that no spark or light is expected.
    for (const Case& c : cases) {
        recorder->clear();
        weapon(body, "assets/test/blade.glb", c.alloy, 0);
        ASSERT_EQ(recorder->of(Kind::Model).size(), 1u);
        EXPECT_EQ(recorder->of(Kind::Model)[0].tint, c.tint) << c.alloy;
        EXPECT_EQ(recorder->count(":alloy_flame"), c.flames) << c.alloy;
        // Effect key 0: flames, spark and light, but no particles and no trail.
        EXPECT_EQ(recorder->count(":alloy_spark"), c.flames ? 1u : 0u);
        EXPECT_EQ(recorder->of(Kind::PointLight).size(), c.flames ? 1u : 0u);
        EXPECT_EQ(recorder->count(":swipe"), 0u);
    }
    EXPECT_TRUE(screen->equipmentGlowEmitters.empty());
    EXPECT_TRUE(screen->swipeTrails.empty());

    recorder->clear();
    // A blade shorter than 0.05 once placed gets its tint but no glow.
    screen->drawWeapon(body, {}, glm::mat4(1), "assets/test/tiny.glb", 0, 0, 0, 0, 0, 0, 0.1f, "", "fire", "", false, 5, false);
    // The model is 0.002 high and drawn at scale 0.1, so 0.0002 in the world. Effect key 5 is not
    // 0, so the missing flames come from the size alone.
    EXPECT_EQ(recorder->of(Kind::Model)[0].tint, glm::vec4(1, 0.6667f, 0.5882f, 1));
    EXPECT_EQ(recorder->count(":alloy_flame"), 0u);

    recorder->clear();
    // The alloy is empty here; the gold tint comes from the weapon's name.
    screen->drawWeapon(body, {}, glm::mat4(1), "assets/test/blade.glb", 0, 0, 0, 0, 0, 0, 1, "", "", "Kriegs-Gladius", false, 0, false);
    EXPECT_EQ(recorder->of(Kind::Model)[0].tint, glm::vec4(1, 0.8431f, 0, 1));
}

TEST_F(EquipmentTest, GlowParticlesStopAtNinetyAndForgetWhatTheyOwe) {
    weapon(body, "assets/test/blade.glb", "fire", 7);
    GlowEmitter& e = screen->equipmentGlowEmitters[7];
    GlowParticle p;
    // Outlives the whole test, so no particle expires and makes room below the cap.
    p.lifetime = 100;
    e.particles.assign(90, p);
    // Forty particles owed. Were they kept while the emitter is full, they would all burst out
    // once room appears.
    e.accumulator = 40;
    now += 0.04;
    weapon(body, "assets/test/blade.glb", "fire", 7);
    EXPECT_EQ(screen->equipmentGlowEmitters[7].particles.size(), 90u);
    EXPECT_EQ(screen->equipmentGlowEmitters[7].accumulator, 0.0f);

    screen->equipmentGlowEmitters[7].particles.clear();
    // Twenty steps of 0.05 s make one second, about 2.3 new particles a step. The bound of 20
    // leaves room for some to expire.
    for (int i = 0; i < 20; ++i) {
        now += 0.05;
        weapon(body, "assets/test/blade.glb", "fire", 7);
    }
    EXPECT_GT(screen->equipmentGlowEmitters[7].particles.size(), 20u); // 46 a second
    now += 3; // a quiet emitter goes with the next glow of another carrier
    weapon(body, "assets/test/blade.glb", "fire", 8);
    // Uses count because operator[] would create the missing emitter and hide its removal.
    EXPECT_FALSE(screen->equipmentGlowEmitters.count(7));
}

TEST_F(EquipmentTest, SwipeTrailFollowsTheAttackAndRestartsAfterAJump) {
    // Five samples span 0.08 s and their tips lie 0.1 apart, so none ages out and none counts as a
    // jump.
    for (int i = 0; i < 5; ++i) {
        now += 0.02;
        screen->drawSwipeTrail(3, glm::vec3(0, 1, 0), glm::vec3(float(i) * 0.1f, 2, 0), glm::vec3(1), true);
    }
    EXPECT_EQ(screen->swipeTrails[3].samples.size(), 5u);
    recorder->clear();
    now += 0.02;
    screen->drawSwipeTrail(3, glm::vec3(0, 1, 0), glm::vec3(0.5f, 2, 0.2f), glm::vec3(1), true);
    const auto quads = recorder->quads(":swipe");
    // Six samples give five quads, one between each pair of neighbours, oldest first.
    ASSERT_EQ(quads.size(), 5u);
    EXPECT_GT(quads.back().tint.a, quads.front().tint.a); // the newest segments are the most opaque

    now += 0.02;
    screen->drawSwipeTrail(3, glm::vec3(5, 1, 0), glm::vec3(5, 2, 0), glm::vec3(1), true); // far away: a new trail
    EXPECT_EQ(screen->swipeTrails[3].samples.size(), 1u);
    now += 0.5;
    // Without an attack no sample is added, while the last one is now 0.5 s old.
    screen->drawSwipeTrail(3, glm::vec3(5, 1, 0), glm::vec3(5, 2, 0), glm::vec3(1), false);
    EXPECT_TRUE(screen->swipeTrails[3].samples.empty()); // samples age out after 0.18 s
}

TEST_F(EquipmentTest, HelmetAboveTheHeadAndTheBurningHand) {
    auto helmet = rendertest::readyModel("assets/models/khelm.glb");
    screen->drawHelmet(body, {}, glm::mat4(1));
    const auto placed = recorder->models(helmet.get());
    ASSERT_EQ(placed.size(), 1u);
    // No head-top child: 0.088 above the head node at scale 0.45 x 2.7 / 1.9.
    EXPECT_NEAR(placed[0].matrix[3].y, 1.0f + 0.088f, 1e-5);
    EXPECT_NEAR(placed[0].matrix[0].x, 0.45f * 2.7f / 1.9f, 1e-5);
    EXPECT_EQ(placed[0].fx, 21);

    glm::vec3 hand;
    // The hand node is at height 1, so the point lies 0.08 above it. A model without a hand
    // returns false.
    ASSERT_TRUE(screen->burningHandModel(body, {}, glm::mat4(1), hand));
    EXPECT_NEAR(hand.y, 1.08f, 1e-5);
    EXPECT_FALSE(screen->burningHandModel(handless, {}, glm::mat4(1), hand));
}

TEST_F(EquipmentTest, PumpkinEyesStandOnTheirPoint) {
    screen->drawEyeAura(glm::vec3(1, 0, 1), glm::vec3(1, 0, 0), 1.15f, 0.34f);
    const auto eyes = recorder->quads(":eye_aura");
    ASSERT_EQ(eyes.size(), 3u);
    // The quad is centred on its matrix, so half the height of 1.15 puts its lower edge on the
    // given point at y 0.
    EXPECT_NEAR(eyes[0].matrix[3].y, 1.15f / 2, 1e-5);
    EXPECT_FLOAT_EQ(eyes[0].tint.a, 0.95f);
    EXPECT_FLOAT_EQ(eyes[2].tint.a, 0.58f);
}
