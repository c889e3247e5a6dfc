// Falling through the arena's holes on a screen against the fakes: a gladiator walks onto an open
// hole, arrives in another arena, and can do so again there; an arena the server names wins.
#include "tests/arena/play/play_fixture.h"
#include "tests/fakes/http_environment.h"

using playtest::PlayTest;

namespace {

constexpr float kTravelDt = 1.0f / 60.0f;

class HoleTravelTest : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        // Every arena has a wide hole at its centre, where the gladiator stands.
        web.on("GET", "api/get_level.php",
               fakes::Reply{200, R"({"arena_name":"Grube","player_spawn_lines":[{"points":[{"x":-2,"z":4},{"x":2,"z":4}]}],
                   "trees":[{"model_path":"/assets/textures/lochoffen.png","pos_x":0,"pos_z":0,"scale":10}]})"});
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
