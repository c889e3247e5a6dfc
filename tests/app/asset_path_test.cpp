#include "app/asset_path.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

namespace {

// The field's mapping reads the web path first; only what it produced, with Windows separators
// turned, is judged.
TEST(AssetPath, MapsThenConfinesPathsFromOutside) {
    struct Case {
        const char* path;
        AssetPathMapping mapping;
        const char* confined; // "" = refused
    } cases[] = {
        {"assets/textures/floor.png", normalizeAssetPath, "assets/textures/floor.png"},
        {"/assets/textures/floor.png?v=3", normalizeAssetPath, "assets/textures/floor.png?v=3"},
        {"public/assets/models/tree.glb", normalizeAssetPath, "assets/models/tree.glb"},
        {"/files/assets/img/x.png", normalizeAssetPath, "assets/img/x.png"},
        {"http://127.0.0.1/assets/x.png", normalizeAssetPath, "assets/x.png"},
        {"textures/floor.png", normalizeAssetPath, "textures/floor.png"},
        {"/img/items/heiltrank.png", normalizeAssetPath, "img/items/heiltrank.png"},
        {"//img/x.png", normalizeAssetPath, "img/x.png"},
        {"/etc/passwd", normalizeAssetPath, "etc/passwd"},
        {"/files/assets/img/x.png", stripLeadingSlashes, "files/assets/img/x.png"},
        {"///img/skills/sturm.png", stripLeadingSlashes, "img/skills/sturm.png"},
        {"/assets/images/portraits/a.png", webAssetPath, "assets/images/portraits/a.png"},
        {"\\/public/assets/b.png?v=3", webAssetPath, "assets/b.png"},
        {"/x/assets/c.png", webAssetPath, "x/assets/c.png"},
        {"assets/../../etc/passwd", normalizeAssetPath, ""},
        {"assets/a/..", normalizeAssetPath, ""},
        {"/img/../../x.png", stripLeadingSlashes, ""},
        {"img/x.png?../../y", stripLeadingSlashes, ""},
        {"C:/windows/x.png", normalizeAssetPath, ""},
        {"assets\\x.png", normalizeAssetPath, "assets/x.png"},
        {"/img\\x.png", stripLeadingSlashes, "img/x.png"},
        {"/img\\x.png", webAssetPath, "img/x.png"},
        {"\\assets\\textures\\LochZu.PNG", stripLeadingSlashes, "assets/textures/LochZu.PNG"},
        {"\\/\\etc\\passwd", normalizeAssetPath, "etc/passwd"},
        {"\\\\", stripLeadingSlashes, ""},
        {"..\\x.png", stripLeadingSlashes, ""},
        {"assets\\..\\..\\x.png", normalizeAssetPath, ""},
        {"\\..\\x.png", webAssetPath, ""},
        {"C:\\windows\\x.png", stripLeadingSlashes, ""},
        {"http://h/x.png", webAssetPath, ""},
        {"https://evil.example/x.png", normalizeAssetPath, ""},
        {"https://evil.example/x.png", stripLeadingSlashes, ""},
        {"data:image/png;base64,AAAA", normalizeAssetPath, ""},
        {"assets/a\nb.png", normalizeAssetPath, ""},
        // One name per file: dot and empty segments go; every other byte is part of the name, a
        // "%" and a "#" included, and the query stays as it came.
        {"/assets/./textures//floor.png", normalizeAssetPath, "assets/textures/floor.png"},
        {"assets/%74extures/Floor%2Epng", normalizeAssetPath, "assets/%74extures/Floor%2Epng"},
        {"assets/textures/floor.png#frag", normalizeAssetPath, "assets/textures/floor.png#frag"},
        {"items/sword#2.png", stripLeadingSlashes, "items/sword#2.png"},
        {".//img/./x.png#a?b", stripLeadingSlashes, "img/x.png#a?b"},
        {"assets/%2541.png", normalizeAssetPath, "assets/%2541.png"},
        {"assets/a%2Fb.png", normalizeAssetPath, "assets/a%2Fb.png"},
        {"assets/x.png?v=a//b", normalizeAssetPath, "assets/x.png?v=a//b"},
        // Letters named "%2e": the server is sent the "%" itself, so no ".." is asked for.
        {"assets/%2e%2e/%2E%2E/x.png", normalizeAssetPath, "assets/%2e%2e/%2E%2E/x.png"},
        {"assets/x#/../y.png", normalizeAssetPath, ""},
        {"./", stripLeadingSlashes, ""},
        // A query names no file: a ":" in it is no drive.
        {"/icon.png?v=2024-05-01T10:00", stripLeadingSlashes, "icon.png?v=2024-05-01T10:00"},
        {"/icon.png?v=2024-05-01T10:00", webAssetPath, "icon.png"},
        // The loader's own files are web paths: the folder before "assets/" is part of the name.
        {"/event/assets/models/x_idle.glb", webAssetPath, "event/assets/models/x_idle.glb"},
    };
    testsupport::LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(confineAssetPath(c.path, "test", c.mapping), c.confined) << c.path;
    EXPECT_TRUE(log.contains("Pfad ausserhalb der Assets abgelehnt (test): https://evil.example/x.png"));
    EXPECT_TRUE(log.contains("assets/a\\x0Ab.png")) << "control characters are shown, not written";
    EXPECT_FALSE(log.contains("heiltrank")) << "a web-root path is no refusal";
}

// A field kept as sent is kept whole when its reading passes, and emptied like a refusal when not.
TEST(AssetPath, KeptWhenConfinedKeepsTheSentPath) {
    testsupport::LogCapture log;
    EXPECT_EQ(keptWhenConfined("/img/x.png", "test", stripLeadingSlashes), "/img/x.png");
    EXPECT_EQ(keptWhenConfined("/img/../x.png", "test", stripLeadingSlashes), "");
    EXPECT_TRUE(log.contains("Pfad ausserhalb der Assets abgelehnt (test): /img/../x.png"));
}

// Every spelling of one file is one key for the caches that hold what was made of it.
TEST(AssetPath, EverySpellingOfAFileIsOneKey) {
    const char* spellings[] = {"/assets/Images/Fence.png", "assets/images/fence.png", "/./assets//Images/./Fence.png",
                               "ASSETS\\IMAGES\\FENCE.PNG", "assets/images/fence.png?v=2"};
    for (const char* s : spellings) EXPECT_EQ(assetNameKey(s, stripLeadingSlashes), "assets/images/fence.png") << s;
    // Other names: another letter, a "%" and a "#" are letters of the name.
    for (const char* other : {"assets/images/fence2.png", "assets/%49mages/Fence%2Epng", "/assets/Images/Fence.png#frag"})
        EXPECT_NE(assetNameKey(other, stripLeadingSlashes), "assets/images/fence.png") << other;
}

// The local paths the caches are asked for (the public root joined to a name) give one key per file
// too; an absolute path stays apart from the relative one of the same letters.
TEST(AssetPath, EverySpellingOfALocalFileIsOneKey) {
    const char* spellings[] = {"/srv/public/assets/Images/Fence.png", "/srv/public//assets/./images/fence.PNG",
                               "\\srv\\public\\ASSETS\\images\\fence.png", "//srv/public/assets/images/fence.png"};
    for (const char* s : spellings) EXPECT_EQ(assetFileKey(s), "/srv/public/assets/images/fence.png") << s;
    EXPECT_EQ(assetFileKey("srv/public/assets/images/Fence.png"), "srv/public/assets/images/fence.png");
    // A "#" or a "%" in the program's own folder is part of its path: each file keeps a key of its own.
    EXPECT_EQ(assetFileKey("/home/p/Games #2/public/assets/Logo.png"), "/home/p/games #2/public/assets/logo.png");
    EXPECT_NE(assetFileKey("/home/p/Games #2/public/a.png"), assetFileKey("/home/p/Games #2/public/b.png"));
    EXPECT_NE(assetFileKey("/home/p/100%41/a.png"), assetFileKey("/home/p/100A/a.png"));
}

TEST(AssetPath, EmptyPathIsQuiet) {
    testsupport::LogCapture log;
    EXPECT_EQ(confineAssetPath("", "test"), "");
    EXPECT_FALSE(log.contains("abgelehnt"));
}

} // namespace
