/*
 * Checks how a model path becomes a list of clip files, how those files fill the slots of a cached
 * set, and how gladiator keys, animal folders and scale texts are read. A recording loader stands
 * in for real loading, so a test can see which files were requested and in what order. Set tests
 * pass the same cache and recorder through successive calls, because reuse shows up as a request
 * count that does not grow. The remaining tests are tables of pure text rules.
 */
#include "arena/world/model_sets.h"
#include "gfx/model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using List = std::vector<std::string>;

// Hands out a fresh handle per file and remembers the order asked for.
struct RecordingLoader {
    List asked;
    // The returned function holds a pointer to this recorder, so the recorder must outlive it.
    // Separate calls give separate functions that append to the same list.
    ModelLoader loader() {
        return [this](const std::string& file) {
            asked.push_back(file);
            return std::make_shared<gfx::Model>(file);
        };
    }
};

// An empty slot becomes readable text, so a missing model fails the comparison instead of
// dereferencing null.
std::string pathOf(const std::shared_ptr<gfx::Model>& m) { return m ? m->impl->path : std::string("<none>"); }

// Order matters, since the lists are compared element by element. An ordinary folder uses its own
// name as the file prefix: "orc" gives orc_idle, orc_walk, orc_attack and orc_dead. The numbered
// folder puts its plain "12.glb" first, the elephant uses unprefixed names with idle2 in fourth
// place, and versus_tier3 shortens its prefix to "versus". Magnus_Body2 keeps its folder's case
// but lower-cases the prefix. A path that fits no set stands for itself.
TEST(ModelSets, ClipCandidates) {
    struct Case {
        const char* path;
        List files;
    } cases[] = {
        {"", {}},
        {"assets/models/orc/orc_idle.glb",
         {"assets/models/orc/orc_idle.glb", "assets/models/orc/orc_walk.glb", "assets/models/orc/orc_attack.glb",
          "assets/models/orc/orc_dead.glb"}},
        {"assets/models/a/b/c_full.glb",
         {"assets/models/a/b/c_idle.glb", "assets/models/a/b/c_walk.glb", "assets/models/a/b/c_attack.glb",
          "assets/models/a/b/c_dead.glb", "assets/models/a/b/c_full.glb"}},
        {"assets/models/orc/orc_full.glb",
         {"assets/models/orc/orc_idle.glb", "assets/models/orc/orc_walk.glb", "assets/models/orc/orc_attack.glb",
          "assets/models/orc/orc_dead.glb"}},
        {"assets/models/12",
         {"assets/models/12/12.glb", "assets/models/12/12_idle.glb", "assets/models/12/12_walk.glb",
          "assets/models/12/12_attack.glb", "assets/models/12/12_dead.glb"}},
        {"assets/models/elefant",
         {"assets/models/elefant/idle.glb", "assets/models/elefant/walk.glb", "assets/models/elefant/attack.glb",
          "assets/models/elefant/idle2.glb"}},
        {"assets/models/Elefant/idle.glb",
         {"assets/models/Elefant/idle.glb", "assets/models/Elefant/walk.glb", "assets/models/Elefant/attack.glb",
          "assets/models/Elefant/idle2.glb"}},
        {"assets/models/versus_tier3/x_attack.glb",
         {"assets/models/versus_tier3/versus_idle.glb", "assets/models/versus_tier3/versus_walk.glb",
          "assets/models/versus_tier3/versus_attack.glb", "assets/models/versus_tier3/versus_dead.glb"}},
        {"assets/models/Magnus_Body2/a_walk.glb",
         {"assets/models/Magnus_Body2/magnus_body2_idle.glb", "assets/models/Magnus_Body2/magnus_body2_walk.glb",
          "assets/models/Magnus_Body2/magnus_body2_attack.glb", "assets/models/Magnus_Body2/magnus_body2_dead.glb"}},
        {"assets/models/versus",
         {"assets/models/versus_tier1/versus_tier1_idle.glb", "assets/models/versus_tier1/versus_tier1_walk.glb",
          "assets/models/versus_tier1/versus_tier1_attack.glb", "assets/models/versus_tier1/versus_tier1_dead.glb"}},
        {"Assets\\Models\\Loewe\\",
         {"Assets/Models/Loewe/Loewe_idle.glb", "Assets/Models/Loewe/Loewe_walk.glb", "Assets/Models/Loewe/Loewe_attack.glb",
          "Assets/Models/Loewe/Loewe_dead.glb"}},
        {"other/orc.fbx", {"other/orc.fbx"}},
        {"assets/models/kiste.glb", {"assets/models/kiste.glb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(modelClipCandidates(c.path), c.files);
    }
}

TEST(ModelSets, SlotsOfASet) {
    RecordingLoader rec;
    ModelSetMap cache;
    ModelSet& elephant = modelSetFor(cache, "assets/models/elefant", rec.loader());
    EXPECT_EQ(pathOf(elephant.base), "assets/models/elefant/idle.glb");
    EXPECT_EQ(pathOf(elephant.idle), "assets/models/elefant/idle.glb");
    EXPECT_EQ(pathOf(elephant.walk), "assets/models/elefant/walk.glb");
    EXPECT_EQ(pathOf(elephant.attack), "assets/models/elefant/attack.glb");
    // The elephant has no dead clip among its candidates, so idle2 fills that slot.
    EXPECT_EQ(pathOf(elephant.dead), "assets/models/elefant/idle2.glb");

    ModelSet& numbered = modelSetFor(cache, "assets/models/12", rec.loader());
    // Here the plain file is the base and differs from the idle clip, unlike in the elephant's
    // set.
    EXPECT_EQ(pathOf(numbered.base), "assets/models/12/12.glb");
    EXPECT_EQ(pathOf(numbered.idle), "assets/models/12/12_idle.glb");

    ModelSet& single = modelSetFor(cache, "other/orc.fbx", rec.loader());
    EXPECT_EQ(pathOf(single.base), "other/orc.fbx");
    // With one file, idle shares the base handle and walk stays null, so callers must test a slot
    // before using it.
    EXPECT_EQ(single.idle, single.base);
    EXPECT_FALSE(single.walk);

    // Built once per exact path text; the reference stays valid while others are added.
    const size_t asked = rec.asked.size();
    EXPECT_EQ(&modelSetFor(cache, "assets/models/elefant", rec.loader()), &elephant);
    // These 100 new paths ask for four files each, which makes the 400 below; the repeated
    // elephant lookup adds none. The map must not move its values as it grows, or the reference
    // held in elephant would dangle.
    for (int i = 0; i < 100; ++i) modelSetFor(cache, "assets/models/m" + std::to_string(i), rec.loader());
    EXPECT_EQ(pathOf(elephant.dead), "assets/models/elefant/idle2.glb");
    EXPECT_EQ(rec.asked.size(), asked + 400);
}

// A set is its candidates': the character folders are told apart by their case, so a path cased
// otherwise after one of them gets the files it names itself.
TEST(ModelSets, EachSpellingGetsTheFilesItsCandidatesName) {
    RecordingLoader rec;
    ModelSetMap cache;
    ModelSet& versus = modelSetFor(cache, "assets/models/versus", rec.loader());
    EXPECT_EQ(pathOf(versus.idle), "assets/models/versus_tier1/versus_tier1_idle.glb");
    ModelSet& other = modelSetFor(cache, "assets/models/Versus", rec.loader());
    EXPECT_EQ(pathOf(other.idle), "assets/models/Versus/Versus_idle.glb");
    EXPECT_EQ(pathOf(other.dead), "assets/models/Versus/Versus_dead.glb");
    ModelSet& tier3 = modelSetFor(cache, "assets/models/versus_tier3/x_walk.glb", rec.loader());
    EXPECT_EQ(pathOf(tier3.walk), "assets/models/versus_tier3/versus_walk.glb");
    // Only the exact lower-case folder gets the shortened "versus" prefix; in this spelling the
    // prefix comes from the file name, so x_walk.glb is kept.
    ModelSet& tier3Cased = modelSetFor(cache, "assets/models/Versus_Tier3/x_walk.glb", rec.loader());
    EXPECT_EQ(pathOf(tier3Cased.walk), "assets/models/Versus_Tier3/x_walk.glb");
    EXPECT_EQ(pathOf(versus.idle), "assets/models/versus_tier1/versus_tier1_idle.glb") << "the first keeps its own";
    // The same text again is the same set.
    const size_t asked = rec.asked.size();
    EXPECT_EQ(&modelSetFor(cache, "assets/models/Versus", rec.loader()), &other);
    EXPECT_EQ(rec.asked.size(), asked);
}

// The tier is held within 1 to 3, so 0 becomes 1 and 7 becomes 3. An empty key falls back to
// versus, "vales" leads to the valerias folder, and Valeria at tier 3 goes to "neu" without a tier
// suffix. "orc" and "Orc" take no suffix either and keep their case.
TEST(ModelSets, GladiatorTierFolders) {
    struct Case {
        const char* key;
        int tier;
        const char* folder;
        const char* idleFile;
    } cases[] = {
        {"", 0, "versus_tier1", "assets/models/versus_tier1/versus_tier1_idle.glb"},
        {"Magnus", 7, "magnus_tier3", "assets/models/magnus_tier3/magnus_tier3_idle.glb"},
        {"Valeria", 3, "neu", "assets/models/neu/neu_idle.glb"},
        {"vales", 2, "valerias_tier2", "assets/models/valerias_tier2/valerias_tier2_idle.glb"},
        {"versus", 3, "versus_tier3", "assets/models/versus_tier3/versus_idle.glb"},
        {"Versus-Tier2", 2, "versus_tier2", "assets/models/versus_tier2/versus_tier2_idle.glb"},
        {"priscus", 1, "priscus_tier1", "assets/models/priscus_tier1/priscus_tier1_idle.glb"},
        {"J\xC3\xBCrgen", 2, "versus_tier2", "assets/models/versus_tier2/versus_tier2_idle.glb"},
        {"orc", 2, "orc", "assets/models/orc/orc_idle.glb"},
        {"Orc", 2, "Orc", "assets/models/Orc/Orc_idle.glb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh recorder and cache for each row keep the request count and the first file free
        // of earlier rows.
        RecordingLoader rec;
        ModelSetMap cache;
        ModelSet& set = resolveGladiatorModels(cache, c.key, c.tier, rec.loader());
        // The cache entry is filed under the resolved folder, not under the key that was passed
        // in.
        ASSERT_EQ(cache.count(c.folder), 1u);
        // ASSERT leaves the test here if the count is wrong, so the index below cannot run past
        // the list. Four requests for five checked slots also mean base and idle come from one
        // load.
        ASSERT_EQ(rec.asked.size(), 4u);
        EXPECT_EQ(rec.asked[0], c.idleFile);
        EXPECT_EQ(pathOf(set.base), c.idleFile);
        EXPECT_TRUE(pathOf(set.dead).find("_dead.glb") != std::string::npos);
    }
    // The attachment file's key lower-cases other keys; the model folder keeps them as given.
    EXPECT_EQ(gladiatorTierKey("Orc", 1), "orc");
    EXPECT_EQ(gladiatorTierKey("MAGNUS", 2), "magnus_tier2");
    EXPECT_EQ(gladiatorTierKey("", 3), "versus_tier3");
}

// The folder test accepts a folder with or without a trailing slash but not a file inside it,
// while the yaw applies to both forms. The turn is minus a quarter circle in radians; tiger,
// wolf_grey and lionm get it, whereas bear, loewe and elefant stay at 0. Setting newLionFile
// cancels it for every row.
TEST(ModelSets, AnimalTests) {
    struct Case {
        const char* path;
        bool folderAnimal;
        bool bearOrLionm;
        float yaw; // with newLionFile false
    } cases[] = {
        {"assets/models/tiger/", true, false, -1.5707964f},
        {"assets/models/tiger/idle.glb", false, false, -1.5707964f},
        {"assets/models/7", false, false, 0},
        {"assets/models/bear", false, true, 0},
        {"assets/models/loewe", true, false, 0},
        {"assets/models/Loewe/", true, false, 0},
        {"assets/models/elefant", true, false, 0},
        {"assets/models/wolf_grey/idle.glb", false, false, -1.5707964f},
        {"assets/models/wolf_grey", true, false, -1.5707964f},
        {"assets/models/lionm", false, true, -1.5707964f},
        {"assets/models/orc", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isAnimalFolderPath(c.path), c.folderAnimal);
        EXPECT_EQ(isBearOrLionmPath(c.path), c.bearOrLionm);
        EXPECT_FLOAT_EQ(animalYawOffset(c.path, false), c.yaw);
        EXPECT_EQ(animalYawOffset(c.path, true), 0.0f);
    }
    EXPECT_TRUE(isElephantPath("assets/models/Elephant/x"));
    // The folder name alone is not enough.
    EXPECT_FALSE(isElephantPath("elefant"));
    EXPECT_TRUE(isVersusTier3("assets/models/VERSUS_TIER3/a"));
}

// A negative number mirrors x only; y and z take its magnitude. The comma counts as a decimal
// point, and text after the number is ignored. Unusable input, including zero and infinity, gives
// 2.3 for non-animals, while for animals "abc" and "nan" return false with a scale of 1. Large
// animal values are divided into 2.3: "-0x1.8p1" is -1.5 times 2, so -3, giving x = -2.3 / 3,
// about -0.77. Limits show at 10000 and, for animals, 0.05.
TEST(ModelSets, EnemyScaleText) {
    struct Case {
        const char* text;
        bool animal;
        bool result;
        float x, y;
    } cases[] = {
        {"1,5", false, true, 1.5f, 1.5f},
        {"-2", false, true, -2, 2},
        {"-2", true, true, -1.15f, 1.15f},
        {"abc", true, false, 1, 1},
        {"abc", false, true, 2.3f, 2.3f},
        {"", false, true, 2.3f, 2.3f},
        {"0", false, true, 2.3f, 2.3f},
        {"50000", false, true, 10000, 10000},
        {"0.001", true, true, 0.05f, 0.05f},
        {"1e39", false, true, 2.3f, 2.3f}, // beyond a float
        {" 0.8x", true, true, 0.8f, 0.8f},
        {"0x2", false, true, 2, 2},        // strtof reads hexadecimal too
        {"-0x1.8p1", true, true, -2.3f / 3, 2.3f / 3},
        {"inf", false, true, 2.3f, 2.3f},
        {"nan", true, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 7, which no row expects, reveals a component left unwritten, also in the
        // rows that return false.
        glm::vec3 s(7.0f);
        EXPECT_EQ(parseEnemyScale(c.text, c.animal, s), c.result);
        EXPECT_FLOAT_EQ(s.x, c.x);
        EXPECT_FLOAT_EQ(s.y, c.y);
        EXPECT_FLOAT_EQ(s.z, c.y);
    }
}

TEST(ModelSets, ScaleIgnoresTheLocale) {
    // A German desktop writes 1,5 and reads "1.5" as 1 under strtof; neither may change the result.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
    glm::vec3 s;
    parseEnemyScale("1.5", false, s);
    // The locale belongs to the whole process, so it is put back before the check and later tests
    // do not inherit it.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_FLOAT_EQ(s.x, 1.5f);
}

} // namespace
