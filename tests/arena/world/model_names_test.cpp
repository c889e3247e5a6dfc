/*
 * Pins down the text rules that turn asset names and model paths into comparable keys and relative
 * paths. Rows of inputs and expected results run through loops, and the EXPECT checks let later
 * rows run after one fails. The two path readings are tested alone first, then handed as mappings
 * to confineAssetPath, which applies them before it accepts or refuses a path. Bone lookup and
 * small list and suffix helpers come last.
 */
#include "arena/world/model_names.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

namespace {

// Normalizing lower-cases ASCII letters and drops separators and umlaut bytes; folding spells
// lower-case umlauts out first. So the row with sharp s and a-umlaut gives "groxt" normalized but
// "grossaext" folded.
TEST(ModelNames, NameKeys) {
    struct Case {
        const char* text;
        const char* normalized;
        const char* folded;
    } cases[] = {
        {"", "", ""},
        {"Gold.Wut-Hammer", "goldwuthammer", "goldwuthammer"},
        {"mixamorig:RightHand", "mixamorigrighthand", "mixamorigrighthand"},
        {"Hand_R", "handr", "handr"},
        {"\xC3\x84rger", "rger", "rger"}, // upper-case umlauts are dropped, never folded
        {"Gold. Blutkeule", "goldblutkeule", "goldblutkeule"},
        {"Platin Bastardpr\xC3\xBCgel", "platinbastardprgel", "platinbastardpruegel"},
        {"Bastardpruegel", "bastardpruegel", "bastardpruegel"},
        {"Drachent\xC3\xB6ter", "drachentter", "drachentoeter"},
        {"Gro\xC3\x9F\xC3\xA4xt", "groxt", "grossaext"},
        {"\xC3\x84\xC3\x96\xC3\x9C", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normalizeAssetName(c.text), c.normalized);
        EXPECT_EQ(foldUmlauts(c.text), c.folded);
    }
}

// Surrounding blanks go, backslashes turn into slashes, and anything before "assets/models" is cut
// off whatever its case, while the original spelling and a trailing slash survive. Without that
// folder only leading slashes are stripped.
TEST(ModelNames, PathCleaning) {
    struct Case {
        const char* path;
        const char* underAssets;
    } cases[] = {
        {"  assets/models/orc/orc.glb", "assets/models/orc/orc.glb"},
        {"x/ASSETS/MODELS/a.glb", "ASSETS/MODELS/a.glb"},
        {"D:\\Game\\Assets\\Models\\Loewe\\idle.glb", "Assets/Models/Loewe/idle.glb"},
        {"assets/model", "assets/model"},
        {"///", ""},
        {"/orc.glb \t", "orc.glb"},
        {"/assets/models/x/", "assets/models/x/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(modelPathUnderAssets(c.path), c.underAssets);
    }
    EXPECT_EQ(stripLeadingSlashes("//a/b"), "a/b");
    EXPECT_EQ(stripLeadingSlashes("/"), "");
}

// A path outside "assets/" keeps only what follows its last slash, so "dir/" yields the bare
// object folder, while an empty path stays empty.
TEST(ModelNames, DecorPathsFallBackToTheObjectFolder) {
    struct Case {
        const char* path;
        const char* resolved;
    } cases[] = {
        {"/assets/models/x.glb", "assets/models/x.glb"},
        {"Assets/x.glb", "assets/modele/objekte/x.glb"}, // the prefix test is case-sensitive
        {"baum.glb", "assets/modele/objekte/baum.glb"},
        {"objects/x/baum.glb", "assets/modele/objekte/baum.glb"},
        {"dir/", "assets/modele/objekte/"},
        {"", ""},
        {"assets/", "assets/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(objectAssetPath(c.path), c.resolved);
    }
}

// A model's own reading runs before its path is judged: backslashes become folder separators, so a
// path written on a Windows machine names its file under the models folder.
TEST(ModelNames, ModelReadingsRunBeforeThePathIsJudged) {
    struct Case {
        const char* path;
        AssetPathMapping mapping;
        const char* confined; // "" = refused
    } cases[] = {
        {"D:\\Game\\Assets\\Models\\Loewe\\idle.glb", modelPathUnderAssets, "Assets/Models/Loewe/idle.glb"},
        {"\\assets\\models\\orc.glb ", modelPathUnderAssets, "assets/models/orc.glb"},
        {"C:\\orc.glb", modelPathUnderAssets, ""},
        {"..\\..\\orc.glb", modelPathUnderAssets, ""},
        {"/models/x/Fels.glb", objectAssetPath, "assets/modele/objekte/Fels.glb"},
        {"../../Fels.glb", objectAssetPath, "assets/modele/objekte/Fels.glb"},
        {"/assets/../x.glb", objectAssetPath, ""},
    };
    testsupport::LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(confineAssetPath(c.path, "test", c.mapping), c.confined) << c.path;
    // Only the accepted row contains this name, so finding it would mean an accepted path had been
    // logged.
    EXPECT_FALSE(log.contains("Loewe"));
}

TEST(ModelNames, RightHandBoneAndLists) {
    EXPECT_EQ(indexByNormalizedName({"Hips", "mixamorig:RightHand", "Hand_R"}), 1);
    // A name that merely starts with the wanted bone must not match, or a finger would be taken
    // for the hand.
    EXPECT_EQ(indexByNormalizedName({"RightHandIndex1"}), -1);
    EXPECT_EQ(indexByNormalizedName({}), -1);
    EXPECT_EQ(indexByNormalizedName({"spine", "hand.R"}), 1);

    std::vector<std::string> list{"a"};
    appendUniqueString(list, "a");
    appendUniqueString(list, "");
    EXPECT_EQ(list, std::vector<std::string>{"a"});
    appendUniqueString(list, "A");
    EXPECT_EQ(list, (std::vector<std::string>{"a", "A"}));

    EXPECT_TRUE(endsWithNoCase("X_IDLE.GLB", "_idle.glb"));
    // The text is shorter than the suffix, so the length has to be checked before the tails are
    // compared.
    EXPECT_FALSE(endsWithNoCase("glb", ".glb"));
    EXPECT_TRUE(endsWithNoCase(".glb", ".glb"));
}

} // namespace
