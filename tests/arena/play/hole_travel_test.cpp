// Falling through the arena's holes on a screen against the fakes: a gladiator walks onto an open
// hole, arrives in another arena, and can do so again there; an arena the server names wins.
#include "tests/arena/play/play_fixture.h"
#include "tests/fakes/http_environment.h"

using playtest::PlayTest;

namespace {

constexpr float kTravelDt = 1.0f / 60.0f;

class HoleTravelTest : public PlayTest {
protected:
    virtual std::string holePicture() const { return "/assets/textures/lochoffen.png"; }
    void SetUp() override {
        PlayTest::SetUp();
        // Every arena has a wide hole at its centre, where the gladiator stands.
        const Json level{{"arena_name", "Grube"},
                         {"player_spawn_lines", Json::array({{{"points", Json::array({{{"x", -2}, {"z", 4}}, {{"x", 2}, {"z", 4}}})}}})},
                         {"trees", Json::array({{{"model_path", holePicture()}, {"pos_x", 0}, {"pos_z", 0}, {"scale", 10}}})}};
        web.on("GET", "api/get_level.php", fakes::Reply{200, level.dump()});
        place();
        ASSERT_TRUE(settled());
    }
    // The level is in, the switch (if any) is over and the socket has joined again.
    bool settled() {
        return framesUntil([&] { return screen->levelReady && !screen->switchInProgress && screen->joined && screen->socket.state == 2; });
    }
    // The server opens the holes.
    bool holesOpened() {
        arena.sendToAll(R"({"t":"hole_open"})");
        return framesUntil([&] { return screen->holeOpen; });
    }
};

} // namespace

TEST_F(HoleTravelTest, TheHolesCarryTheGladiatorTwiceInARow) {
    // The list takes its time, as on a busy machine: many frames pass before it is in.
    fakes::Reply list{200, R"({"success":true,"arenas":[{"id":3},{"id":4},{"id":9}]})"};
    list.delayMs = 400;
    web.on("GET", "api/get_arena_list.php", list);
    std::vector<int32_t> visited{app->session.arenaId};
    for (int travel = 1; travel <= 2; ++travel) {
        SCOPED_TRACE(travel);
        ASSERT_TRUE(holesOpened());
        // A step on the hole asks for the travel; it starts once the arena list is in. The
        // gladiator then stands still, so however many frames the list takes he is still on the hole.
        ASSERT_TRUE(framesUntil([&] {
            step(kTravelDt, {GLFW_KEY_W});
            return screen->standingOnHole || app->session.arenaId != visited.back();
        }));
        ASSERT_TRUE(framesUntil([&] {
            step(kTravelDt);
            return app->session.arenaId != visited.back();
        }));
        visited.push_back(app->session.arenaId);
        ASSERT_TRUE(settled());
        EXPECT_FALSE(screen->holeOpen);
    }
    // Never back to the arena just left while another one is open.
    EXPECT_NE(visited[1], visited[0]);
    EXPECT_NE(visited[2], visited[1]);
    EXPECT_NE(visited[2], visited[0]);
    EXPECT_EQ(gameLoop.count("arena_switch_bundle"), 2u);
}

TEST_F(HoleTravelTest, AnArenaNamedByTheServerIsWhereTheHoleLeads) {
    // No other arena in the list: the hole alone leads nowhere.
    web.on("GET", "api/get_arena_list.php", fakes::Reply{200, R"({"success":true,"arenas":[{"id":3},{"id":4,"password_required":true}]})"});
    ASSERT_TRUE(holesOpened());
    ASSERT_TRUE(framesUntil([&] {
        step(kTravelDt, {GLFW_KEY_W});
        return screen->standingOnHole && screen->arenaListLoaded && !screen->arenaListBusy;
    }));
    frame();
    EXPECT_EQ(app->session.arenaId, 3);
    arena.sendToAll(R"({"t":"hole_teleport","dest":12})");
    ASSERT_TRUE(framesUntil([&] { return app->session.arenaId != 3; }));
    EXPECT_EQ(app->session.arenaId, 12);
    ASSERT_TRUE(actionAnswered("arena_switch_bundle", 1));
    EXPECT_EQ(gameLoop.received("arena_switch_bundle").at(0)["current_arena_id"], 12);
}

namespace {

// The hole's picture names a place out of the assets: nothing is read from it, but the hole stays.
class RefusedHolePictureTest : public HoleTravelTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string holePicture() const override { return GetParam(); }
};

} // namespace

TEST_P(RefusedHolePictureTest, TheHoleStillCarriesTheGladiator) {
    web.on("GET", "api/get_arena_list.php", fakes::Reply{200, R"({"success":true,"arenas":[{"id":3},{"id":4}]})"});
    ASSERT_EQ(screen->decor.size(), 1u);
    EXPECT_TRUE(screen->decor[0].isHole);
    const int32_t start = app->session.arenaId;
    ASSERT_TRUE(holesOpened());
    ASSERT_TRUE(framesUntil([&] {
        step(kTravelDt, {GLFW_KEY_W});
        return screen->standingOnHole || app->session.arenaId != start;
    }));
    ASSERT_TRUE(framesUntil([&] {
        step(kTravelDt);
        return app->session.arenaId != start;
    }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(gameLoop.count("arena_switch_bundle"), 1u);
    std::vector<std::string> asked;
    for (const fakes::RecordedRequest& r : web.requests())
        if (r.path.find("lochzu") != std::string::npos) asked.push_back(r.path);
    EXPECT_TRUE(asked.empty()) << asked.front();
}

INSTANTIATE_TEST_SUITE_P(OutOfTheAssets, RefusedHolePictureTest,
                         ::testing::Values("../assets/textures/lochzu.png", "C:\\Spiel\\assets\\textures\\lochzu.png"));
