// The actor passes: which model set, animation, matrix, tint, shadow and markers each enemy,
// remote player and the local gladiator get.
#include "tests/arena/world/render/render_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using rendertest::RenderTest;
using Kind = gfx::SceneCall::Kind;

namespace {

class ActorTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        body = rendertest::readyRig("assets/test/actor_body.glb", 0, {{"root", -1}, {"mixamorigRightHand", 0}});
        clip = rendertest::readyRig("assets/test/actor_clip.glb", 1.0f);
        // Every model file the screen asks for: a body for idle files, a clip for the others.
        screen->modelLoader = [this](const std::string& file) -> std::shared_ptr<gfx::Model> {
            asked.push_back(file);
            return file.find("_idle") != std::string::npos || file.find('_') == std::string::npos ? body : clip;
        };
    }
    bool askedFor(const std::string& part) const {
        return std::any_of(asked.begin(), asked.end(), [&](const std::string& f) { return f.find(part) != std::string::npos; });
    }
    ArenaEnemy enemy(int32_t id, const std::string& anim) {
        ArenaEnemy e;
        e.id = id;
        e.modelPath = "assets/models/orc.glb";
        e.anim = anim;
        e.hp = e.maxHp = 50;
        return e;
    }
    std::shared_ptr<gfx::Model> body, clip;
    std::vector<std::string> asked;
};

} // namespace

TEST_F(ActorTest, ElephantsByTypeNameOrPath) {
    ArenaEnemy e = enemy(1, "idle");
    e.type = "Elephant_Boss";
    e.modelPath = "assets/models/loewe";
    screen->world.enemies[1] = e;
    worldFrame();
    EXPECT_TRUE(askedFor("assets/models/elefant"));
    EXPECT_FALSE(askedFor("loewe"));
}

TEST_F(ActorTest, EnemyAnimationNames) {
    struct Case {
        std::string anim;
        float distance;
        std::string expected;
    } cases[] = {{"run", 0, "walk"}, {"", 0.04f, "idle"}, {"", 0.2f, "idle"}, {"roar", 0.2f, "walk"}, {"attack", 0, "attack"}};
    int32_t id = 10;
    for (const Case& c : cases) {
        ArenaEnemy e = enemy(++id, c.anim);
        e.x = c.distance;
        screen->world.enemies = {{id, e}};
        worldFrame();
        EXPECT_EQ(screen->enemyAnimStates[id].anim, c.expected) << "'" << c.anim << "'";
    }
    ArenaEnemy dead = enemy(99, "walk");
    dead.hp = 0;
    screen->world.enemies = {{99, dead}};
    worldFrame();
    EXPECT_EQ(screen->enemyAnimStates[99].anim, "dead");
}

TEST_F(ActorTest, EnemyWithoutAModelDrawsNothingNotEvenItsShadow) {
    ArenaEnemy e = enemy(3, "idle");
    e.modelPath.clear();
    screen->world.enemies[3] = e;
    worldFrame();
    EXPECT_TRUE(recorder->of(Kind::Model).empty());
    EXPECT_TRUE(recorder->of(Kind::BlobShadow).empty());
}

TEST_F(ActorTest, EnemyScaleTextReadAsAFloatOfC) {
    // The level's scale text is read as strtof reads it: decimal comma, exponent and hexadecimal
    // forms; a negative scale mirrors the body along x.
    struct Case {
        const char* text;
        float x, y;
    } cases[] = {{"1,5", 1.5f, 1.5f}, {"2e0", 2, 2}, {"0x2", 2, 2}, {"-0x1.8p1", -3, 3}, {"abc", 2.3f, 2.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ArenaEnemy e = enemy(7, "idle");
        e.scaleText = c.text;
        screen->world.enemies = {{7, e}};
        worldFrame();
        const auto models = recorder->models(body.get());
        ASSERT_EQ(models.size(), 1u);
        EXPECT_NEAR(models[0].matrix[0].x, c.x, 1e-5);
        EXPECT_NEAR(models[0].matrix[1].y, c.y, 1e-5);
        EXPECT_NEAR(models[0].matrix[2].z, c.y, 1e-5);
    }
}

TEST_F(ActorTest, BlindnessWinsOverTheHitFlash) {
    screen->world.enemies[4] = enemy(4, "idle");
    screen->world.enemies[5] = enemy(5, "idle");
    screen->world.enemies[5].drawX = 10;
    screen->hitFlashUntil[4] = now + 0.1;
    screen->hitFlashUntil[5] = now + 0.1;
    screen->applyStatusEffect(3, 4, 0, 0, 0, 5, 3.5f, "");
    worldFrame();
    const auto models = recorder->models(body.get());
    ASSERT_EQ(models.size(), 2u);
    for (const auto& m : models) {
        const bool blinded = m.matrix[3].x < 5;
        if (blinded) {
            EXPECT_EQ(m.tint, glm::vec4(0, 0, 0, 1));
            EXPECT_EQ(m.colour, glm::vec3(0));
        } else {
            EXPECT_NEAR(m.tint.g, gfx::hexToLinear(0xFF3333, 1).g, 1e-6);
            EXPECT_NEAR(m.colour.r, gfx::hexToLinear(0x550000, 1).r, 1e-6);
        }
    }
    now += 1; // the flash is over: its entry goes
    worldFrame();
    EXPECT_FALSE(screen->hitFlashUntil.count(5));
}

// A flash is kept for a held enemy only: one struck just before it left, or before the arena
// changed, is never drawn again, and a long arena meets many thousands of ids.
TEST_F(ActorTest, AFlashGoesWithItsEnemy) {
    screen->world.enemies[4] = enemy(4, "idle");
    screen->world.enemies[5] = enemy(5, "idle");
    screen->hitFlashUntil[4] = now + 5;
    screen->hitFlashUntil[5] = now + 5;
    screen->world.enemies.erase(5);
    worldFrame();
    EXPECT_TRUE(screen->hitFlashUntil.count(4)) << "a held enemy keeps its flash";
    EXPECT_FALSE(screen->hitFlashUntil.count(5));
}

TEST_F(ActorTest, RedTintedEnemiesGlowWithShellsAndSparks) {
    ArenaEnemy e = enemy(6, "idle");
    e.redTint = true;
    screen->world.enemies[6] = e;
    worldFrame();
    const auto models = recorder->models(body.get());
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[1].fx, 19);
    EXPECT_FLOAT_EQ(models[1].size, 0.11f);
    EXPECT_FLOAT_EQ(models[2].size, 0.26f);
    EXPECT_EQ(recorder->count(":aura_spark"), 16u);
}

TEST_F(ActorTest, TransformedPlayerIsAFirTree) {
    auto tree = rendertest::readyModel("assets/modele/objekte/Meshy_AI_fir_tree_0301081633_texture.glb");
    RemotePlayer p;
    p.id = 31;
    p.hasPosition = true;
    p.drawX = 3;
    p.transformUntil = nowMillis() + 1000;
    p.clanId = 12;
    p.lionActive = true;
    p.lionUntil = now + 10;
    app->session.clanId = 12;
    screen->world.players[31] = p;
    worldFrame();
    const auto trees = recorder->models(tree.get());
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_NEAR(trees[0].matrix[3].y, 6.3f, 1e-5);
    EXPECT_NEAR(trees[0].matrix[0].x, 6.5f, 1e-5);
    EXPECT_EQ(recorder->of(Kind::BlobShadow).size(), 1u);
    EXPECT_EQ(recorder->count(":ground_ring"), 0u);
    EXPECT_TRUE(recorder->models(body.get()).empty());
}

TEST_F(ActorTest, SpearCarriersShowWhereTheyAimUnlessStrikingOrDown) {
    struct Case {
        const char* what;
        const char* anim;
        bool moving;
        double hp;
        size_t markers;
    } cases[] = {
        {"idle", "", false, 50, 1}, {"walking", "walk", true, 50, 1}, {"striking", "attack", false, 50, 0}, {"down", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemotePlayer p;
        p.id = 32;
        p.hasPosition = true;
        p.weaponName = "Schwerer SPEER";
        p.anim = c.anim;
        p.moving = c.moving;
        p.maxHp = 100;
        p.hp = c.hp;
        screen->world.players[32] = p;
        screen->playerAnimStates.erase(32);
        worldFrame();
        ASSERT_EQ(recorder->count(":ground_spike"), c.markers);
        if (c.markers) EXPECT_NEAR(recorder->quads(":ground_spike")[0].matrix[3].z, 5.06f, 1e-5);
    }
}

TEST_F(ActorTest, OwnShadowAndSpearAim) {
    screen->playerPlaced = true;
    worldFrame();
    auto shadows = recorder->of(Kind::BlobShadow);
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_GE(shadows[0].strength, 0.42f);
    EXPECT_FLOAT_EQ(shadows[0].size, 1.2f);

    app->config.graphics = "verylow";
    worldFrame();
    EXPECT_TRUE(recorder->of(Kind::BlobShadow).empty());

    screen->weapons = {ArenaWeapon{1, 5, "Speer", "", 100, 10}};
    screen->activeWeaponSlot = 1;
    screen->tripleThrow.active = true;
    screen->tripleThrow.armed = 1;
    worldFrame();
    const auto spikes = recorder->quads(":ground_spike");
    ASSERT_EQ(spikes.size(), 4u); // the facing arrow and three aims
    std::vector<float> angles;
    for (size_t i = 1; i < spikes.size(); ++i) angles.push_back(std::atan2(spikes[i].matrix[3].x, spikes[i].matrix[3].z));
    EXPECT_NEAR(angles[0], -0.26f, 1e-4);
    EXPECT_NEAR(angles[1], 0, 1e-4);
    EXPECT_NEAR(angles[2], 0.26f, 1e-4);

    // A spear is known by its item's model as well as by its name.
    screen->tripleThrow.active = false;
    screen->weapons = {ArenaWeapon{1, 9, "Wurfholz", "", 100, 10}};
    worldFrame();
    EXPECT_EQ(recorder->count(":ground_spike"), 1u);
    screen->hudWeapons = {Json{{"id", 9}, {"name", "Wurfholz"}, {"model", "assets/models/speer_lang.glb"}}};
    worldFrame();
    EXPECT_EQ(recorder->count(":ground_spike"), 2u);
}

TEST_F(ActorTest, OwnGladiatorCarriesItsWeaponOnTheHand) {
    auto sword = rendertest::readyModel("assets/test/own_gladius.glb");
    auto byName = rendertest::readyModel(resolveWeaponModel("Gladius"));
    screen->playerPlaced = true;
    screen->weapons = {ArenaWeapon{2, 77, "Gladius", "", 100, 10}};
    screen->activeWeaponSlot = 2;
    // The weapon item found by its inventory id gives the model; the name's model is not asked.
    screen->hudWeapons = {Json{{"id", 5}, {"name", "Gladius"}, {"model", "assets/test/other.glb"}},
                          Json{{"id", 77}, {"name", "Gladius"}, {"model", "assets/test/own_gladius.glb"}}};
    worldFrame();
    const auto held = recorder->models(sword.get());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(recorder->models(byName.get()).empty());
    // On the hand bone one unit above the root, itself scaled 2.3 with the gladiator.
    EXPECT_NEAR(held[0].matrix[3].y, 2.3f * (1.0f + 0.08f), 1e-3);
    screen->aimFlags[0] = true; // the fire bottle in hand: no weapon
    worldFrame();
    EXPECT_TRUE(recorder->models(sword.get()).empty());
    EXPECT_TRUE(screen->flameVisual.on);
    EXPECT_EQ(recorder->count(":brand_bottle"), 1u);
    // Written with Windows separators it is the same file.
    screen->aimFlags[0] = false;
    screen->hudWeapons[1]["model"] = "assets\\test\\own_gladius.glb";
    worldFrame();
    EXPECT_EQ(recorder->models(sword.get()).size(), 1u);
    // A model path from the server that leaves the asset root is not opened, whichever separators
    // it is written with.
    auto outside = rendertest::readyModel("../outside_gladius.glb");
    for (const char* path : {"../outside_gladius.glb", "..\\outside_gladius.glb"}) {
        screen->hudWeapons[1]["model"] = path;
        worldFrame();
        EXPECT_TRUE(recorder->models(outside.get()).empty()) << path;
    }
}

// The loader reply's own model set, written on a Windows machine, is drawn from the files it names;
// a clip that leaves the asset root is not opened.
TEST_F(ActorTest, OwnModelSetWrittenWithBackslashesIsDrawn) {
    auto idle = rendertest::readyRig("assets/test/own_idle.glb", 1.0f);
    auto outside = rendertest::readyRig("../own_walk.glb", 1.0f);
    app->session.loaderReplyText =
        R"({"glb": {"idle": "\\assets\\test\\own_idle.glb", "walk": "assets\\..\\..\\own_walk.glb"}})";
    screen->loadCombatStats();
    EXPECT_EQ(screen->animIdle, "assets/test/own_idle.glb");
    EXPECT_EQ(screen->animWalk, "");
    screen->playerPlaced = true;
    worldFrame();
    EXPECT_EQ(recorder->models(idle.get()).size(), 1u);
    EXPECT_TRUE(recorder->models(outside.get()).empty());
}

// The loader reply's own clips are web paths: a folder before "assets/" is part of the file's
// name, whether the clip is the idle one or another.
TEST_F(ActorTest, OwnModelSetUnderAnotherFolderOpensThatFolder) {
    auto idle = rendertest::readyRig("event/assets/models/x_idle.glb", 1.0f);
    auto walk = rendertest::readyRig("event/assets/models/x_walk.glb", 1.0f);
    auto plain = rendertest::readyRig("assets/models/x_idle.glb", 1.0f);
    app->session.loaderReplyText =
        R"({"glb": {"idle": "/event/assets/models/x_idle.glb", "walk": "/event/assets/models/x_walk.glb"}})";
    screen->loadCombatStats();
    EXPECT_EQ(screen->animIdle, "event/assets/models/x_idle.glb");
    EXPECT_EQ(screen->animWalk, "event/assets/models/x_walk.glb");
    screen->playerPlaced = true;
    worldFrame();
    EXPECT_EQ(recorder->models(idle.get()).size(), 1u);
    EXPECT_TRUE(recorder->models(plain.get()).empty());
}

// Enemy kinds are keyed by the back end's database ids: a level's definition above ten million (and
// above a float's whole numbers) still gives its enemy the level's model.
TEST_F(ActorTest, EnemyDefinitionsWithLargeIdsGiveTheirEnemiesTheLevelsModel) {
    for (const int32_t id : {12345678, 16777217}) {
        SCOPED_TRACE(id);
        const std::string model = "assets/models/riese_" + std::to_string(id) + ".glb";
        screen->levelReady = false;
        screen->readLevelText(Json{{"enemies", {{{"id", id}, {"model_path", model}}}}}.dump());
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
        ArenaEnemy e = enemy(id, "idle");
        e.modelPath.clear();
        screen->world.enemies[id] = e;
        worldFrame();
        EXPECT_TRUE(askedFor("riese_" + std::to_string(id)));
    }
}

// A model path written on a Windows machine names its file from the models folder on: the
// backslashes turn into slashes before the path is judged, and the enemy is drawn with that file,
// whether its level's definition or the server's message names it.
TEST_F(ActorTest, AnEnemyModelNamedWithBackslashesIsDrawnFromTheModelsFolder) {
    const std::string windows = R"(D:\Game\Assets\Models\Loewe\idle.glb)";
    screen->levelReady = false;
    screen->readLevelText(Json{{"enemies", {{{"id", 41}, {"model_path", windows}}}}}.dump());
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady; }));
    ArenaEnemy fromLevel = enemy(41, "idle");
    fromLevel.modelPath.clear();
    screen->world.enemies = {{41, fromLevel}};
    worldFrame();
    EXPECT_TRUE(askedFor("Assets/Models/Loewe/idle.glb"));
    EXPECT_EQ(recorder->models(body.get()).size(), 1u) << "the level's enemy is drawn";

    asked.clear();
    screen->world.enemies.clear();
    screen->world.handleEvent(Json{{"t", "object_sync"},
                                   {"enemies", {{{"id", 42}, {"x", 3}, {"z", 3}, {"hp", 50}, {"max", 50}, {"model_path", windows}}}}},
                              0);
    ASSERT_EQ(screen->world.enemies.count(42), 1u);
    EXPECT_EQ(screen->world.enemies[42].modelPath, windows) << "kept as sent";
    worldFrame();
    // The same file as the level's enemy, already held: nothing else is asked for.
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_EQ(recorder->models(body.get()).size(), 1u) << "the server's enemy is drawn";
}

// What the passes keep per actor (animation states, swipe trails) goes when the actor goes, however
// many come and go while the arena lasts; actors still there keep theirs.
TEST_F(ActorTest, StateKeptPerActorGoesWithTheActor) {
    for (int32_t id : {1, 2}) screen->world.enemies[id] = enemy(id, "idle");
    for (int64_t id : {31, 32}) {
        RemotePlayer p;
        p.id = id;
        p.hasPosition = true;
        p.maxHp = p.hp = 100;
        screen->world.players[id] = p;
    }
    worldFrame();
    ASSERT_TRUE(screen->enemyAnimStates.count(1) && screen->playerAnimStates.count(31));
    screen->swipeTrails[31].samples.push_back({0, 1, 0, 1, 1, 0, now});
    screen->swipeTrails[32].samples.push_back({0, 1, 0, 1, 1, 0, now});
    screen->world.enemies.erase(1);
    screen->world.players.erase(31);
    now += 1; // the trails' swings have faded
    worldFrame();
    EXPECT_FALSE(screen->enemyAnimStates.count(1));
    EXPECT_TRUE(screen->enemyAnimStates.count(2));
    EXPECT_FALSE(screen->playerAnimStates.count(31));
    EXPECT_TRUE(screen->playerAnimStates.count(32));
    EXPECT_TRUE(screen->swipeTrails.empty());
}

// Remote players, enemies and crates share a budget that follows how long frames take: a crowd a
// slow machine cannot draw keeps what is in view, nearest the gladiator first; a normal arena is
// drawn whole, in list order, however slow the frames.
TEST_F(ActorTest, ACrowdBeyondWhatAFrameCanAffordDrawsTheNearestInView) {
    // Bodies of a real character's weight: a crowd of 512 is more than even a quick machine's frame.
    auto heavy = rendertest::heavyRig("assets/test/crowd_body.glb", 8000);
    screen->modelLoader = [&](const std::string& file) -> std::shared_ptr<gfx::Model> {
        return file.find("_idle") != std::string::npos || file.find('_') == std::string::npos ? heavy : clip;
    };
    rendertest::readyModel("assets/models/kiste.glb");
    rendertest::readyModel("assets/models/kiste2.glb");
    struct Case {
        const char* name;
        int near, inView, outOfView; // players
        double frameSeconds;
        bool whole;
    } cases[] = {
        {"512 players, slow frames", 4, 300, 208, 2.0, false},
        {"512 players, quick frames", 4, 300, 208, 1.0 / 60, false},
        {"a normal arena, slow frames", 4, 2, 0, 2.0, true},
        {"a normal arena, quick frames", 4, 2, 0, 1.0 / 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->world.players.clear();
        screen->world.enemies.clear();
        screen->world.crates.clear();
        screen->playerX = screen->playerZ = 0;
        int64_t id = 0;
        auto player = [&](float x, float z) {
            RemotePlayer p;
            p.id = ++id;
            p.x = p.drawX = x;
            p.z = p.drawZ = z;
            p.hasPosition = true;
            screen->world.players[p.id] = p;
        };
        for (int i = 0; i < c.near; ++i) player(2.5f * std::cos(i * 1.5708f), 2.5f * std::sin(i * 1.5708f));
        for (int i = 0; i < c.inView; ++i) {
            const float r = 7.0f + 1.3f * float(i % 4), a = float(i) * 2.39996f;
            player(r * std::cos(a), r * std::sin(a));
        }
        for (int i = 0; i < c.outOfView; ++i) player(100.0f + float(i), 0);
        // The development server's few enemies and crates, beside the gladiator.
        for (int i = 0; i < 3; ++i) {
            ArenaEnemy e = enemy(i + 1, "idle");
            e.x = e.drawX = 4.0f * std::cos(i * 2.0944f + 0.5f);
            e.z = e.drawZ = 4.0f * std::sin(i * 2.0944f + 0.5f);
            screen->world.enemies[e.id] = e;
        }
        for (int i = 0; i < 4; ++i)
            screen->world.crates[i + 1] = ArenaCrate{i + 1, 5.5f * std::cos(i * 1.5708f + 0.8f), 5.5f * std::sin(i * 1.5708f + 0.8f), 0, 0};
        for (int i = 0; i < 20; ++i) {
            now += c.frameSeconds;
            worldFrame();
        }
        std::vector<glm::vec2> placed;
        for (const gfx::SceneCall& call : recorder->of(Kind::Model)) placed.push_back(glm::vec2(call.matrix[3].x, call.matrix[3].z));
        // Where an actor's model was placed first in the frame; -1 when it was left out.
        auto drawnAt = [&](float x, float z) {
            for (size_t n = 0; n < placed.size(); ++n)
                if (glm::length(placed[n] - glm::vec2(x, z)) < 1e-3f) return int(n);
            return -1;
        };
        for (const auto& [eid, e] : screen->world.enemies) EXPECT_GE(drawnAt(e.drawX, e.drawZ), 0) << "enemy " << eid;
        for (const auto& [cid, crate] : screen->world.crates) EXPECT_GE(drawnAt(crate.x, crate.z), 0) << "crate " << cid;
        float farthestDrawn = 0, nearestLeftOut = INFINITY;
        size_t drawn = 0;
        int last = -1;
        bool inOrder = true;
        for (const auto& [pid, p] : screen->world.players) {
            const float distance = std::hypot(p.drawX, p.drawZ);
            const int at = drawnAt(p.drawX, p.drawZ);
            if (distance < 3) EXPECT_GE(at, 0) << "near player " << pid;
            if (distance > 50) EXPECT_TRUE(at < 0 || c.whole) << "player out of view " << pid;
            if (at >= 0) ++drawn, farthestDrawn = std::max(farthestDrawn, distance), inOrder = inOrder && at > last, last = at;
            else if (distance < 50) nearestLeftOut = std::min(nearestLeftOut, distance);
        }
        if (c.whole) {
            EXPECT_EQ(drawn, screen->world.players.size());
            EXPECT_TRUE(inOrder);
        } else {
            EXPECT_LT(drawn, size_t(c.near + c.inView));
            // Ranked by their bounds, which reach a little nearer on a diagonal than on an axis.
            EXPECT_LE(farthestDrawn, nearestLeftOut + 0.6f);
        }
    }
}

namespace {

// Positions of the models a frame placed, in the order it placed them.
std::vector<glm::vec2> placedModels(const fakes::RecordingScene& recorder) {
    std::vector<glm::vec2> out;
    for (const gfx::SceneCall& call : recorder.of(Kind::Model)) out.push_back(glm::vec2(call.matrix[3].x, call.matrix[3].z));
    return out;
}

bool placedAt(const std::vector<glm::vec2>& placed, float x, float z) {
    return std::any_of(placed.begin(), placed.end(), [&](glm::vec2 p) { return glm::length(p - glm::vec2(x, z)) < 1e-3f; });
}

// Whether a vertex of that colour was drawn (a name in its own colour).
bool drawnInColour(const std::vector<ImDrawVert>& verts, ImU32 colour) {
    return std::any_of(verts.begin(), verts.end(), [&](const ImDrawVert& v) { return v.col == colour; });
}

// The name colour of player i as the server writes it, and as the label draws it.
std::string nameColourText(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", 0x20 + i % 200, 0x10 + (i / 200) * 16, 0xE1);
    return text;
}
ImU32 nameColour(int i) { return 0xFF000000u | 0xE1u << 16 | uint32_t(0x10 + (i / 200) * 16) << 8 | uint32_t(0x20 + i % 200); }

} // namespace

// The largest arena a normal server sends (the arena list's default of 35 players, each with its
// weapon and both companions, the development server's three enemies and four crates, its coins)
// is drawn whole, in the same order, every frame, whether frames take 2 s, 1/60 s or jitter; every
// actor on screen has its plate.
TEST_F(ActorTest, TheLargestNormalArenaIsDrawnWholeInOrderAtAnyFrameTime) {
    // The program's own gladiator, weapon and coin weights.
    auto gladiator = rendertest::heavyRig("assets/test/normal_body.glb", 3300);
    screen->modelLoader = [&](const std::string& file) -> std::shared_ptr<gfx::Model> {
        return file.find("_idle") != std::string::npos || file.find('_') == std::string::npos ? gladiator : clip;
    };
    rendertest::heavyRig("assets/test/normal_sword.glb", 372);
    rendertest::heavyRig("assets/models/items/gold.glb", 304);
    rendertest::readyModel("assets/models/kiste.glb");
    rendertest::readyModel("assets/models/kiste2.glb");
    screen->playerX = screen->playerZ = 0;
    for (int i = 0; i < 35; ++i) {
        RemotePlayer p;
        p.id = 100 + i;
        // Spread over the arena, some far beyond the view.
        const float r = 3.0f + float(i) * 1.6f, a = float(i) * 2.39996f;
        p.x = p.drawX = r * std::cos(a);
        p.z = p.drawZ = r * std::sin(a);
        p.hasPosition = true;
        p.hp = p.maxHp = 100;
        p.name = "Gladiator" + std::to_string(i);
        p.nameColor = nameColourText(i);
        p.weaponModel = "assets/test/normal_sword.glb";
        p.lionActive = p.bearActive = true;
        p.lionUntil = p.bearUntil = now + 1e6;
        screen->world.players[p.id] = p;
    }
    for (int i = 0; i < 3; ++i) {
        ArenaEnemy e = enemy(i + 1, "idle");
        e.x = e.drawX = -12.0f + 13.0f * float(i);
        e.z = e.drawZ = 8.0f + 3.0f * float(i);
        screen->world.enemies[e.id] = e;
    }
    const float crates[4][2] = {{-6, -4}, {8, 10}, {20, 2}, {-18, -14}};
    for (int i = 0; i < 4; ++i) screen->world.crates[501 + i] = ArenaCrate{501 + i, crates[i][0], crates[i][1], 3, 3};
    for (int i = 0; i < 12; ++i) {
        CoinDrop coin;
        coin.id = 900 + i;
        coin.x = float(i) - 6;
        coin.z = -3;
        coin.type = "gold";
        screen->world.coinDrops[coin.id] = coin;
    }
    struct Case {
        const char* name;
        double frameSeconds, jitter;
    } cases[] = {{"frames of 2 s", 2.0, 0}, {"frames of 1/60 s", 1.0 / 60, 0}, {"frames of 0.2 s jittering by 30 %", 0.2, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<glm::vec2> first;
        for (int frame = 0; frame < 30; ++frame) {
            now += c.frameSeconds * (1 + c.jitter * std::sin(frame * 2.1));
            worldFrame();
            const std::vector<glm::vec2> placed = placedModels(*recorder);
            if (frame == 0) first = placed;
            ASSERT_EQ(placed, first) << "frame " << frame << ": the same models in the same order";
        }
        for (const auto& [id, p] : screen->world.players) EXPECT_TRUE(placedAt(first, p.drawX, p.drawZ)) << "player " << id;
        for (const auto& [id, e] : screen->world.enemies) EXPECT_TRUE(placedAt(first, e.drawX, e.drawZ)) << "enemy " << id;
        for (const auto& [id, crate] : screen->world.crates) EXPECT_TRUE(placedAt(first, crate.x, crate.z)) << "crate " << id;
        size_t coins = 0;
        for (const gfx::SceneCall& call : recorder->of(Kind::Model)) coins += call.model->triangles() == 304;
        EXPECT_EQ(coins, screen->world.coinDrops.size());
        const std::vector<ImDrawVert> labels = labelFrame();
        int plates = 0;
        for (int i = 0; i < 35; ++i) {
            const RemotePlayer& p = screen->world.players[100 + i];
            // Well inside the scene rectangle: the plate is on screen.
            if (std::fabs(p.drawX) < 12 && std::fabs(p.drawZ) < 8) {
                ++plates;
                EXPECT_TRUE(drawnInColour(labels, nameColour(i))) << "plate of player " << i;
            }
        }
        EXPECT_GT(plates, 5);
    }
}

// A crowd beyond what a frame can afford: what is left out is left out whole (no plate, bar or
// sleep mark over bare ground), and what is drawn stays drawn while frame times jitter.
TEST_F(ActorTest, ACrowdLeftOutIsLeftOutWholeAndNothingBlinksAsFrameTimesJitter) {
    auto heavy = rendertest::heavyRig("assets/test/bandit_body.glb", 20000);
    screen->modelLoader = [&](const std::string& file) -> std::shared_ptr<gfx::Model> {
        return file.find("_idle") != std::string::npos || file.find('_') == std::string::npos ? heavy : clip;
    };
    screen->playerX = screen->playerZ = 0;
    // 80 sleeping bandits in view, each a heavy body, with names in their own colours.
    for (int i = 0; i < 80; ++i) {
        ArenaEnemy e = enemy(i + 1, "idle");
        e.x = e.drawX = -10.0f + 2.5f * float(i % 9);
        e.z = e.drawZ = -6.0f + 1.5f * float(i / 9);
        e.name = "Bandit" + std::to_string(i);
        screen->world.enemies[e.id] = e;
        TimedEffect sleep;
        sleep.enemyId = e.id;
        sleep.x = e.x, sleep.z = e.z;
        sleep.expiresAt = now + 1e6;
        screen->timedEffects.push_back(sleep);
    }
    std::vector<glm::vec2> last;
    size_t switches = 0, drawnCount = 0;
    for (int frame = 0; frame < 120; ++frame) {
        now += 0.125 * (1 + 0.3 * std::sin(frame * 2.7));
        worldFrame();
        const std::vector<glm::vec2> placed = placedModels(*recorder);
        std::vector<int32_t> drawn;
        for (const auto& [id, e] : screen->world.enemies)
            if (placedAt(placed, e.drawX, e.drawZ)) drawn.push_back(id);
        drawnCount = drawn.size();
        ASSERT_LT(drawn.size(), 80u) << "the crowd is beyond the frame";
        ASSERT_GT(drawn.size(), 10u);
        // A sleep mark for each bandit drawn, none over bare ground.
        ASSERT_EQ(recorder->quadsNamed("zzz.png").size(), drawn.size()) << "frame " << frame;
        for (const gfx::SceneCall& mark : recorder->quadsNamed("zzz.png"))
            EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](int32_t id) {
                const ArenaEnemy& e = screen->world.enemies[id];
                return std::fabs(mark.matrix[3].x - e.drawX) < 1e-3f && std::fabs(mark.matrix[3].z - e.drawZ) < 1e-3f;
            }));
        if (frame >= 20 && placed != last) ++switches;
        last = placed;
        if (frame % 40 == 39) {
            // A plate over every bandit drawn and over no other: the filled part of each plate's
            // bar is one rectangle of four vertices in the bar's green.
            const std::vector<ImDrawVert> labels = labelFrame();
            const size_t green = size_t(std::count_if(labels.begin(), labels.end(), [](const ImDrawVert& v) { return v.col == 0xFF00CC00; }));
            EXPECT_EQ(green / 4, drawn.size()) << "frame " << frame;
        }
    }
    EXPECT_EQ(switches, 0u) << "the drawn crowd changed while nothing moved";
    EXPECT_GT(drawnCount, 10u);
}

// A real player beside the gladiator arrives while 512 far ones are held: the farthest gives way,
// and the new one is drawn.
TEST_F(ActorTest, ARealPlayerBesideTheGladiatorIsDrawnWhile512FarOnesAreHeld) {
    screen->playerX = 4, screen->playerZ = -2;
    worldFrame(); // the world learns where the gladiator stands
    Json far = Json::array();
    for (int i = 0; i < 600; ++i) far.push_back({{"id", 1000 + i}, {"x", 300 + i % 40}, {"z", 300}});
    screen->world.handleEvent(Json{{"t", "states_batch"}, {"list", far}}, app->session.userId);
    ASSERT_EQ(screen->world.players.size(), 512u);
    screen->world.handleEvent(Json{{"t", "state"}, {"id", 7}, {"x", 5.5}, {"z", -2}, {"hp", 100}, {"max", 100}}, app->session.userId);
    ASSERT_EQ(screen->world.players.size(), 512u);
    ASSERT_TRUE(screen->world.players.count(7));
    for (int i = 0; i < 5; ++i) {
        now += 2.0;
        worldFrame();
    }
    EXPECT_TRUE(placedAt(placedModels(*recorder), 5.5f, -2)) << "the real player is drawn";
    // Another far one does not push a held one out; a nearer enemy and crate take a far one's place.
    screen->world.handleEvent(Json{{"t", "state"}, {"id", 8}, {"x", 900}, {"z", 900}}, app->session.userId);
    EXPECT_FALSE(screen->world.players.count(8));
    EXPECT_TRUE(screen->world.players.count(7));
}

// Names of 4,000 bytes over a crowd in view: every plate keeps the start of its name, and what the
// frame writes into plates stays within a bound; a normal arena's names are drawn whole.
TEST_F(ActorTest, LongNamesOverACrowdAreCutToWhatTheirPlatesShow) {
    // The client's renderers draw a list of any length in runs (the OpenGL and Vulkan backends).
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    screen->playerX = screen->playerZ = 0;
    for (int i = 0; i < 300; ++i) {
        RemotePlayer p;
        p.id = 100 + i;
        p.x = p.drawX = -12.0f + 1.2f * float(i % 20);
        p.z = p.drawZ = -6.0f + 0.9f * float(i / 20);
        p.hasPosition = true;
        p.hp = p.maxHp = 100;
        p.name = std::string(4000, 'W');
        p.nameColor = nameColourText(i);
        screen->world.players[p.id] = p;
    }
    worldFrame();
    std::vector<ImDrawVert> labels = labelFrame();
    size_t glyphs = 0, plates = 0;
    for (int i = 0; i < 300; ++i) {
        const size_t n = size_t(std::count_if(labels.begin(), labels.end(), [&](const ImDrawVert& v) { return v.col == nameColour(i); })) / 4;
        EXPECT_LE(n, 64u) << "player " << i;
        glyphs += n, plates += n > 0;
    }
    EXPECT_GT(plates, 250u) << "the plates of the crowd in view keep the start of their names";
    EXPECT_LE(glyphs, 1536u) << "glyphs the frame wrote in the names' own colour";

    // Beside a normal arena's few players, a name is drawn whole.
    screen->world.players.clear();
    RemotePlayer p;
    p.id = 7;
    p.hasPosition = true;
    p.hp = p.maxHp = 100;
    p.name = "Marcus Aurelius der Zweite";
    p.nameColor = nameColourText(3);
    screen->world.players[7] = p;
    worldFrame();
    labels = labelFrame();
    const size_t letters = size_t(std::count_if(p.name.begin(), p.name.end(), [](char c) { return c != ' '; }));
    EXPECT_EQ(size_t(std::count_if(labels.begin(), labels.end(), [&](const ImDrawVert& v) { return v.col == nameColour(3); })) / 4,
              letters);
}
