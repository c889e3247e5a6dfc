// The screen's world methods: spawn placement, weapon attachment from the data folder, model sets.
#include "arena/world/model_names.h"
#include "arena/world/spawn_placement.h"
#include "gfx/model.h"
#include "tests/arena/arena_fixture.h"
#include "tests/fakes/offscreen_gl.h"
#include "tools/devserver/sample_data.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <cmath>

using arenatest::ArenaTest;

namespace {

class WorldScreenTest : public ArenaTest {
protected:
    // Asset paths resolve under the test's public folder, as App::init arranges in the program.
    void SetUp() override {
        ArenaTest::SetUp();
        // The root is a pointer into app->config, so it is set after the base SetUp and cleared
        // before the base TearDown.
        setAssetRoot(&app->config);
    }
    void TearDown() override {
        setAssetRoot(nullptr);
        ArenaTest::TearDown();
    }
    void writeAttachFile(const std::string& text) {
        testsupport::writeText(dir / "public" / "assets" / "config" / "weapon_attach.json", text);
    }
};

} // namespace

TEST_F(WorldScreenTest, SpawnOnTheLevelLinesNamesTheZone) {
    open();
    screen->safeZoneTop = 30;
    // One line from (-10, 40) to (10, 40): whatever point is drawn, z is 40 and x lies between -10
    // and 10.
    screen->spawnLines = {SpawnLine{{{-10, 40}, {10, 40}}}};
    seedSpawnGenerators(11, 12);
    screen->placeSpawn();
    EXPECT_TRUE(screen->spawnPlaced);
    EXPECT_FLOAT_EQ(screen->playerZ, 40);
    EXPECT_GE(screen->playerX, -10);
    EXPECT_LE(screen->playerX, 10);
    // The player looks toward the origin: at x = 10 the yaw is atan2(-10, -40), about -2.90.
    EXPECT_FLOAT_EQ(screen->playerYaw, std::atan2(-screen->playerX, -40.0f));
    EXPECT_TRUE(log.contains(spawnLogLine(screen->playerX, 40, true)));
    EXPECT_TRUE(log.contains(" z=40.000000 (Safezone)"));

    // The same z of 40 counts as safe with the limit at 30 and as combat zone with it at 65. The
    // log still holds the first line, but the zone name sets the new one apart.
    screen->safeZoneTop = 65;
    screen->placeSpawn();
    EXPECT_TRUE(log.contains(" z=40.000000 (Kampfzone)"));
}

TEST_F(WorldScreenTest, WithoutLinesTheEdgesAreUsed) {
    open();
    screen->spawnLines.clear();
    seedSpawnGenerators(1, 2);
    screen->placeSpawn();
    // The point lies on an edge of the square, so at least one coordinate is exactly 67 or -67,
    // whichever side is drawn.
    EXPECT_TRUE(std::fabs(screen->playerX) == 67 || std::fabs(screen->playerZ) == 67);
    EXPECT_TRUE(log.contains(" (Safezone)"));
}

TEST_F(WorldScreenTest, WeaponAttachmentFromTheDataFolder) {
    writeAttachFile(R"({"map": {"versus_tier2": {"Gladius": {"x": 1, "scale": 30}}, "loewe": {"Axt": {"x": 2, "scale": 20}}}})");
    open();
    // The signed-in gladiator (no character kind: versus, tier 2) gives the tier key.
    EXPECT_EQ(screen->gladiatorTierKey(), "versus_tier2");
    // The file has no orc row, so 1 and 30 come from the row of the gladiator's tier key. "Axt"
    // stands only under loewe, so the second lookup shows the model path choosing the row.
    AttachTransform t = screen->resolveWeaponAttach("assets/models/orc/orc_idle.glb", "Gladius", nullptr);
    EXPECT_FLOAT_EQ(t.x, 1);
    EXPECT_FLOAT_EQ(t.scale, 30);
    t = screen->resolveWeaponAttach("assets/models/loewe/idle.glb", "Axt", nullptr);
    EXPECT_FLOAT_EQ(t.scale, 20);

    // The weapon item of the HUD state comes last.
    screen->hudWeapons.push_back(Json::parse(R"({"name": "Keule", "transform": {"x": 5, "scale": 7, "bone": "B"}})"));
    // "Keule" is in neither row of the file, which leaves the HUD item as the source of these
    // values.
    t = screen->resolveWeaponAttach("assets/models/orc", "Keule", nullptr);
    EXPECT_FLOAT_EQ(t.x, 5);
    EXPECT_FLOAT_EQ(t.scale, 7);
    EXPECT_EQ(t.bone, "B");
}

TEST_F(WorldScreenTest, ABrokenAttachmentFileFallsBackToTheBuiltInRows) {
    // The text breaks off inside the array, so parsing fails although the file exists.
    writeAttachFile("{\"map\": [1, 2");
    open();
    const AttachTransform t = screen->resolveWeaponAttach("assets/models/orc", "Gold.Wut-Hammer", nullptr);
    EXPECT_FLOAT_EQ(t.scale, 50);
    EXPECT_EQ(t.bone, "mixamorigRightHandThumb1");
    // A second lookup, so that the count below proves the broken file is reported once and not at
    // each lookup.
    screen->resolveWeaponAttach("assets/models/orc", "Gladius", nullptr);
    EXPECT_EQ(testsupport::occurrences(log.text(), "weapon_attach.json ist kein JSON-Objekt"), 1u);
}

TEST_F(WorldScreenTest, ModelPathsPassTheAssetGate) {
    open();
    std::vector<std::string> asked;
    // Records each requested file and then loads it the usual way, so the test can see which paths
    // got past the gate.
    screen->modelLoader = [&](const std::string& file) {
        asked.push_back(file);
        return arenaModel(file);
    };
    // The ".." parts climb out of the asset folder, so the set comes back with empty models and
    // the refusal is logged.
    ModelSet& hostile = screen->modelSetFor("assets/models/../../etc/passwd_idle.glb");
    EXPECT_FALSE(hostile.idle);
    EXPECT_FALSE(hostile.base);
    EXPECT_TRUE(log.contains("Pfad ausserhalb der Assets abgelehnt"));

    ModelSet& set = screen->resolveGladiatorModels("Magnus", 2);
    ASSERT_TRUE(set.idle);
    EXPECT_EQ(asked.back(), "assets/models/magnus_tier2/magnus_tier2_dead.glb");
    // Comparing addresses shows that the name's case does not matter: both spellings share one
    // cached set instead of loading it twice.
    EXPECT_EQ(&screen->resolveGladiatorModels("magnus", 2), &set);
}

TEST_F(WorldScreenTest, CrateModelFollowsTheLevelSettings) {
    open();
    screen->crateScale = 2;
    screen->halloweenEvent = true;
    // Both settings change after open(), so the crate model has to follow their values at the time
    // of this call.
    const CrateModel c = screen->crateModelFor(8);
    EXPECT_EQ(c.path, "assets/models/kuerbis.glb");
    EXPECT_FLOAT_EQ(c.scale, 96);
}

TEST_F(WorldScreenTest, EveryModelThePracticeArenaNamesLoads) {
    // The GL window brings a UI context of its own; the fixture's is set aside meanwhile.
    ImGuiContext* fixtureUi = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    testsupport::OffscreenGl gl;
    // Runs its clean-up on every way out, including the returns hidden in GTEST_SKIP and
    // ASSERT_TRUE. Locals are destroyed in reverse order, so the models list declared further down
    // lets go of its GL objects first, then this runs, and gl itself goes last.
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[&] {
        // The screen's model sets and the cache hold GL objects: they go before their context.
        screen.reset();
        gfx::releaseAll();
        gl.close();
        ImGui::SetCurrentContext(fixtureUi);
    }};
    if (!testsupport::haveDisplay() || !gl.open(64, 64)) GTEST_SKIP() << "no display";
    // The files must be on disk before the models below are asked for.
    devserver::writeArenaModels((dir / "public").string(), VRL_MODELS_DIR);
    open();
    const LevelData level = parseLevel(Json::parse(devserver::practiceArenaLevel()));
    std::vector<std::pair<std::string, std::shared_ptr<gfx::Model>>> models;
    auto addSet = [&](const std::string& what, const ModelSet& set) {
        // Empty members are added too, so a model missing from a set is reported by name in the
        // final loop.
        for (const auto& m : {set.base, set.idle, set.walk, set.attack, set.dead}) models.push_back({what, m});
    };
    auto addFile = [&](const std::string& file) { models.push_back({file, arenaModel(file)}); };

    for (const auto& [id, def] : level.enemyDefs) {
        addSet(def.modelPath, screen->modelSetFor(def.modelPath));
        // An empty name means the enemy carries no weapon model, so there is nothing to load.
        const std::string weapon = screen->weaponModelFor(id, &def, def.modelPath, def.name);
        if (!weapon.empty()) addFile(screen->resolveWeaponModel(weapon));
    }
    for (const char* key : {"versus", "magnus", "priscus", "valeria"})
        for (int tier = 1; tier <= 3; ++tier) addSet(std::string(key) + std::to_string(tier), screen->resolveGladiatorModels(key, tier));
    addSet("lionm", screen->modelSetFor("assets/models/lionm"));
    for (const std::string& weapon : kEnemyWeaponTable) addFile(resolveWeaponModel(weapon));
    for (const char* file : {"assets/models/lanze.glb", "assets/models/cornug.glb", "assets/models/schild.glb"}) addFile(file);
    addFile(screen->crateModelFor(1).path);
    addFile(screen->crateModelFor(2).path);
    for (const ArenaDecor& d : level.decor)
        if (!d.isImage) addFile(objectAssetPath(d.modelPath));

    // Models become ready some time after they are requested. This waits up to 3000 rounds of 5
    // ms, about 15 seconds, and stops early once none is pending. Failed models count as finished;
    // those still loading at the end are caught by the ready check below.
    for (int frame = 0; frame < 3000; ++frame) {
        bool pending = false;
        for (auto& [what, m] : models)
            if (m && !m->ready() && !m->failed()) pending = true;
        if (!pending) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto& [what, m] : models) {
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_TRUE(m) << what;
        EXPECT_TRUE(m->ready()) << what << ": " << m->impl->path;
    }
    EXPECT_FALSE(log.contains("3D-Modell fehlt"));

    // The enemy's weapon sits in the figure's hand bone, as the served attachment file says.
    const AttachTransform t = screen->resolveWeaponAttach("assets/models/Bandit", "Kriegs-Gladius", &level.enemyDefs.at(101));
    EXPECT_EQ(t.bone, "Hand.R");
    EXPECT_FLOAT_EQ(t.scale, 1);
    // Its model has that bone, found by the right-hand rule.
    EXPECT_GE(indexByNormalizedName(screen->modelSetFor("assets/models/Bandit").base->nodeNames()), 0);
}
