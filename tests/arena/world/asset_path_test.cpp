/*
 * Checks that confineAssetPath accepts paths in the asset folders and answers others with an empty
 * text and a log line. Accepted paths lose a leading slash or "public/" but keep their query.
 */
#include "arena/world/asset_path.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

namespace {

// Even "assets/a/..", which would end inside the assets, is refused, and so are backslashes and
// anything that begins with a scheme.
TEST(AssetPath, ConfinesPathsFromOutside) {
    struct Case {
        const char* path;
        const char* confined; // "" = refused
    } cases[] = {
        {"assets/textures/floor.png", "assets/textures/floor.png"},
        {"/assets/textures/floor.png?v=3", "assets/textures/floor.png?v=3"},
        {"public/assets/models/tree.glb", "assets/models/tree.glb"},
        {"textures/floor.png", "textures/floor.png"},
        {"../assets/x.png", ""},
        {"assets/../../etc/passwd", ""},
        {"assets/a/..", ""},
        {"/etc/passwd", ""},
        {"C:/windows/x.png", ""},
        {"assets\\x.png", ""},
        {"http://evil.example/assets/x.png", ""},
        {"https://evil.example/x.png", ""},
        {"http", ""},
        {"//evil.example/assets/x.png", ""},
        {"file:assets/x.png", ""},
        {"data:image/png;base64,AAAA", ""},
        {"assets/a\nb.png", ""},
    };
    testsupport::LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(confineAssetPath(c.path, "test"), c.confined) << c.path;
    EXPECT_TRUE(log.contains("Pfad ausserhalb der Assets abgelehnt (test): http://evil.example/assets/x.png"));
    // A raw line break in a path could otherwise begin a log line of its own.
    EXPECT_TRUE(log.contains("assets/a\\x0Ab.png")) << "control characters are shown, not written";
}

TEST(AssetPath, EmptyPathIsQuiet) {
    testsupport::LogCapture log;
    // An empty input and a refused path return the same empty text, so only the log can tell the
    // two apart.
    EXPECT_EQ(confineAssetPath("", "test"), "");
    EXPECT_FALSE(log.contains("abgelehnt"));
}

} // namespace
