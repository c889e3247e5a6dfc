/*
 * Drives the arena screen frame by frame against fake servers and checks what a frame does, sends,
 * plays and draws. The fixture owns the screen, the clock now and the records of sounds, assets
 * and requests; draw moves that clock and runs one complete ImGui frame, after which tests read
 * the screen's fields or the finished draw lists. Network results arrive in real time instead, so
 * those tests pump requests while they wait. Tests begin joined but with the placement and level
 * flags cleared, and set what they need themselves.
 */
#include "tests/arena/play/play_fixture.h"

#include "app/assets.h"
#include "arena/world/level_data.h"
#include "arena/world/world_json.h"
#include "tests/fakes/fake_textures.h"
#include "tests/fakes/http_environment.h"
#include "tests/fakes/sample_assets.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <set>
#include "tests/fakes/wait_limit.h"

using playtest::PlayTest;

namespace {

class FrameTest : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        place();
        // Joined, so the connection's fresh start (which empties the world) lies behind the test's
        // own events on a slow machine too.
        ASSERT_TRUE(framesUntil([&] { return screen->levelReady && screen->joined; }));
        // Joining and loading have set these by now. Cleared again, they let a test see the frame
        // before placement and before the level is ready, as the position report and music tests
        // do.
        screen->spawnPlaced = false;
        screen->levelReady = false;
    }
    // Moves the test clock first, so the frame already sees the new time; a dt of 0 draws another
    // frame at the same moment. The draw data stays readable after Render until the next NewFrame.
    void draw(float dt = 1.0f / 60.0f) {
        now += dt;
        ImGui::NewFrame();
        screen->draw(dt);
        ImGui::Render();
    }
    // Rebuilt from the full request record on each call, so the count is a total since the fixture
    // started and the index is the order of recording.
    std::vector<Json> positionReports() const {
        std::vector<Json> out;
        for (const fakes::RecordedRequest& r : web.requests())
            if (r.path == "api/gameloop.php" && r.body.find("update_arena_position") != std::string::npos)
                out.push_back(Json::parse(r.body));
        return out;
    }
    // Waits in real time and leaves now alone. Tests use it before claiming that nothing was sent,
    // so that a wrong request has time to show up in the record.
    void pumpFor(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            screen->pumpRequests();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// The colour the draw list leaves at p over an opaque background: its triangles blended in the
// order they are drawn, each with its vertex colours at p (pictures and glyphs count as solid).
ImVec4 colourAt(const ImDrawList& dl, ImVec2 p, ImVec4 out) {
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
        // The clip rectangle includes its left and top edges and excludes the right and bottom
        // ones, so a point on the border of two adjoining rectangles belongs to one of them.
        if (cmd.UserCallback || p.x < cmd.ClipRect.x || p.y < cmd.ClipRect.y || p.x >= cmd.ClipRect.z || p.y >= cmd.ClipRect.w)
            continue;
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            const ImDrawVert* v[3];
            // Indices are relative to the command: IdxOffset finds its part of the index buffer,
            // and VtxOffset is added to the index read there.
            for (unsigned k = 0; k < 3; ++k) v[k] = &dl.VtxBuffer[int(cmd.VtxOffset + dl.IdxBuffer[int(cmd.IdxOffset + i + k)])];
            // d is twice the triangle's signed area. Its sign cancels out in a and b, so both
            // windings work, while a triangle without area is skipped before the division.
            const float d = (v[1]->pos.y - v[2]->pos.y) * (v[0]->pos.x - v[2]->pos.x) + (v[2]->pos.x - v[1]->pos.x) * (v[0]->pos.y - v[2]->pos.y);
            if (std::fabs(d) < 1e-6f) continue;
            const float a = ((v[1]->pos.y - v[2]->pos.y) * (p.x - v[2]->pos.x) + (v[2]->pos.x - v[1]->pos.x) * (p.y - v[2]->pos.y)) / d;
            const float b = ((v[2]->pos.y - v[0]->pos.y) * (p.x - v[2]->pos.x) + (v[0]->pos.x - v[2]->pos.x) * (p.y - v[2]->pos.y)) / d;
            const float c = 1 - a - b;
            // a, b and c are the weights of the three corners at p and add up to 1; a negative one
            // puts p outside. Zero counts as inside, so a point on the diagonal between a
            // rectangle's two triangles is not lost.
            if (a < 0 || b < 0 || c < 0) continue;
            const ImVec4 c0 = ImGui::ColorConvertU32ToFloat4(v[0]->col), c1 = ImGui::ColorConvertU32ToFloat4(v[1]->col),
                         c2 = ImGui::ColorConvertU32ToFloat4(v[2]->col);
            const ImVec4 src(a * c0.x + b * c1.x + c * c2.x, a * c0.y + b * c1.y + c * c2.y, a * c0.z + b * c1.z + c * c2.z,
                             a * c0.w + b * c1.w + c * c2.w);
            // Ordinary alpha blending: black at alpha 0.5 over a green of 0.8 leaves 0.4, and at
            // alpha 1 leaves 0. The result becomes the background for the next triangle, so the
            // drawing order matters.
            out = ImVec4(src.x * src.w + out.x * (1 - src.w), src.y * src.w + out.y * (1 - src.w), src.z * src.w + out.z * (1 - src.w), 1);
        }
    }
    return out;
}

} // namespace

TEST_F(FrameTest, StepsInOrder) {
    std::vector<std::string> seen;
    // The whole list is compared, so an added, missing or swapped step fails. All 18 steps report
    // even though the gladiator is not placed and the level is not ready.
    screen->onFrameStep = [&](const char* s) { seen.push_back(s); };
    draw();
    const std::vector<std::string> expected = {
        "weaponWear", "positionReport", "arenaListRefresh", "level", "music", "weaponSwitch", "roster",
        "requests", "walkBlockOverlay", "socket", "events", "skillTimers", "safeZone", "deathState",
        "sceneWindow", "sceneContent", "sceneEnd", "overlay"};
    EXPECT_EQ(seen, expected);
}

TEST_F(FrameTest, SceneWindowIsBackMostAndInputTransparent) {
    draw();
    draw(); // windows that appeared after it in the first frame are now over it too
    ImGuiWindow* w = ImGui::FindWindowByName("##arena-scene");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoMouseInputs);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoNavInputs);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoNavFocus);
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoBackground);
    EXPECT_FALSE(w->Flags & ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Drawn first, under every window of the frame (the overlay's included).
    ImVector<ImGuiWindow*>& order = ImGui::GetCurrentContext()->Windows;
    // ImGui keeps this list from back to front, so a smaller index lies further back. Windows not
    // shown in this frame remain in the list and are left out through Active.
    for (ImGuiWindow* other : order)
        if (other != w && other->Active) EXPECT_LT(order.index_from_ptr(std::find(order.begin(), order.end(), w)),
                                                   order.index_from_ptr(std::find(order.begin(), order.end(), other)))
            << other->Name;
    EXPECT_EQ(w->Size.x, 800);
    // The scene window covers the full width of the display. If it took mouse input, ImGui would
    // claim the mouse everywhere and the arena would get no clicks.
    EXPECT_FALSE(ImGui::GetIO().WantCaptureMouse);
}

TEST_F(FrameTest, PositionReportEveryFifteenSecondsOnlyAfterPlacement) {
    draw();
    // More than the interval passes without a placement, so the empty record is due to the missing
    // placement and not to the timer.
    now += 20;
    draw();
    pumpFor(0.2);
    EXPECT_TRUE(positionReports().empty());

    screen->spawnPlaced = true;
    screen->playerX = 3.5f;
    screen->playerZ = -2;
    screen->playerYaw = 0.5f;
    // The first frame after placement reports without a further wait.
    draw();
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] {
        screen->pumpRequests();
        return positionReports().size() == 1;
    }));
    const Json r = positionReports()[0];
    // 3.5, -2 and 0.5 are exact in binary, so the float fields can be compared with double
    // literals without a tolerance.
    EXPECT_EQ(r["pos_x"], 3.5);
    EXPECT_EQ(r["pos_z"], -2.0);
    EXPECT_EQ(r["rotation_y"], 0.5);
    EXPECT_EQ(r["arena_id"], 3);
    EXPECT_EQ(r["in_safezone"], false);
    // With the 1/60 s that draw adds, 14.92 s have passed since the report, just too few. The next
    // step brings it to about 15.13 s, and x = 70 then lies in the safe zone.
    now += 14.9;
    draw();
    pumpFor(0.2);
    EXPECT_EQ(positionReports().size(), 1u);
    now += 0.2;
    screen->playerX = 70;
    draw();
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] {
        screen->pumpRequests();
        return positionReports().size() == 2;
    }));
    EXPECT_EQ(positionReports()[1]["in_safezone"], true);
}

TEST_F(FrameTest, WeatherMusic) {
    draw();
    EXPECT_TRUE(sounds.empty()); // nothing before the level is loaded
    screen->levelReady = true;
    screen->weatherEffect = "thunder";
    // In this test 0 means the file is ready, 1 that it is on its way and 2 that it is missing.
    // While it is on its way musicTrack stays empty, so later frames try again.
    assetStatus["assets/sound/donner.mp3"] = 1; // still downloading
    draw();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].first, "unmuted");
    EXPECT_TRUE(screen->musicTrack.empty());
    EXPECT_EQ(std::count(assetsAsked.begin(), assetsAsked.end(), "assets/sound/blitz.mp3"), 1);
    assetStatus["assets/sound/donner.mp3"] = 0;
    app->session.soundOn = false;
    draw();
    draw();
    // The first of the two frames mutes and then starts the track, the second only mutes. Muting
    // comes first, so the music starts silent, yet it does start with the sound off.
    ASSERT_EQ(sounds.size(), 4u);
    EXPECT_EQ(sounds[1].first, "muted");
    EXPECT_EQ(sounds[2].first, "music /local/assets/sound/donner.mp3");
    EXPECT_FLOAT_EQ(sounds[2].second, app->config.music_volume);
    EXPECT_EQ(sounds[3].first, "muted"); // started once, muted every frame

    // The weather clears: the other track in the first frame after.
    screen->weatherEffect = "";
    draw();
    EXPECT_EQ(sounds.back().first, "music /local/assets/sound/sound.mp3");
    // A missing track is remembered and never asked for again.
    screen->weatherEffect = "thunder";
    assetStatus["assets/sound/donner.mp3"] = 2;
    // A name that matches neither track forces a change in the next frame, which then finds the
    // file missing.
    screen->musicTrack = "x";
    draw();
    // Taken after the frame that met the missing track, so the difference covers just the
    // following frame.
    const size_t asked = assetsAsked.size();
    draw();
    EXPECT_EQ(screen->musicTrack, "assets/sound/donner.mp3");
    EXPECT_EQ(assetsAsked.size(), asked + 1); // only the lightning sound
}

TEST_F(FrameTest, PredicatesOfTheWindows) {
    EXPECT_FALSE(screen->anyWindowOpen());
    screen->chatInputActive = true;
    EXPECT_TRUE(screen->anyWindowOpen());
    screen->chatInputActive = false;
    // Waiting for a key to assign counts as being in the settings, with no change to settingsOpen.
    screen->keyCapture = 4;
    EXPECT_TRUE(screen->settingsActive());
    screen->keyCapture = 0;
    EXPECT_FALSE(screen->settingsActive());
}

// Escape only closes windows: with none open, and over the events calendar that it does not
// close, the arena is not left and nothing asks the web back end to book the session.
TEST_F(FrameTest, EscapeNeverLeavesTheArena) {
    // open points to the flag of the window under test. It is null when no window is opened, and
    // stillOpen is then not checked.
    struct Case {
        const char* what;
        bool ArenaScreen::*open;
        bool stillOpen;
    };
    const Case cases[] = {{"nothing open", nullptr, false},
                          {"events calendar", &ArenaScreen::calendarOpen, true},
                          {"vendor", &ArenaScreen::vendorOpen, false},
                          {"settings", &ArenaScreen::settingsOpen, false},
                          {"arena list", &ArenaScreen::arenaListOpen, false}};
    screen->spawnPlaced = true; // the local player update closes the windows
    ImGuiIO& io = ImGui::GetIO();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->leaveSummaryOpen = false;
        // The calendar case ends with its window still open, so the flags are cleared before each
        // case.
        screen->calendarOpen = screen->vendorOpen = screen->settingsOpen = screen->arenaListOpen = false;
        if (c.open) (*screen).*c.open = true;
        // The key must be seen up before it goes down, so that each case counts as a new press and
        // not as one held since the last case.
        draw(); // Escape up
        io.KeysDown[GLFW_KEY_ESCAPE] = true;
        draw();
        io.KeysDown[GLFW_KEY_ESCAPE] = false;
        draw();
        EXPECT_FALSE(screen->leaveSummaryOpen);
        EXPECT_FALSE(screen->leaving);
        if (c.open) {
            EXPECT_EQ((*screen).*c.open, c.stillOpen);
        }
    }
    // Gives a request that leaving would have sent time to be recorded. The loop then looks at
    // every request since the fixture started.
    pumpFor(0.1);
    for (const fakes::RecordedRequest& r : web.requests())
        EXPECT_EQ(r.body.find("finish_arena_session"), std::string::npos) << r.body;
}

TEST_F(FrameTest, CombatTextsAndDamageNumbers) {
    // The 41 texts are "0" to "39" and an empty one. The list holds 40, so the oldest, "0", drops
    // out and "1" leads; the empty text is shown as "+".
    for (int i = 0; i < 41; ++i) screen->addCombatText(0, 0, 0, i == 40 ? "" : std::to_string(i), 0xff0066ff, 18);
    ASSERT_EQ(screen->combatTexts.size(), 40u);
    EXPECT_EQ(screen->combatTexts.front().text, "1");
    EXPECT_EQ(screen->combatTexts.back().text, "+");
    EXPECT_EQ(screen->combatTexts.back().duration, 1.5);
    screen->addCombatText(0, 0, 0, "+5 SP", 0, 14, "", true);
    EXPECT_EQ(screen->combatTexts.back().duration, 1.6);
    EXPECT_TRUE(screen->combatTexts.back().sp);

    screen->showDamageNumber("e9", 1234, true, false);
    EXPECT_EQ(screen->damageNumbers["e9"].text, "-1.234");
    EXPECT_EQ(screen->damageNumbers["e9"].color, 0xff33ddffu);
    EXPECT_EQ(screen->damageNumbers["e9"].endTime, now + 2.5);
    now += 1;
    // A second hit on the same target replaces the number instead of adding one, and its 2.5 s
    // count from the new hit. Numbers over the own gladiator last 3 s.
    screen->showDamageNumber("e9", 7, false, false);
    EXPECT_EQ(screen->damageNumbers["e9"].text, "-7");
    EXPECT_EQ(screen->damageNumbers["e9"].endTime, now + 2.5);
    screen->showDamageNumber("self", 3, false, true);
    EXPECT_EQ(screen->damageNumbers["self"].endTime, now + 3.0);
    screen->damageNumbers.clear();
    // Zero, negative damage and an empty target id each leave the map untouched.
    screen->showDamageNumber("e1", 0, false, false);
    screen->showDamageNumber("e1", -4, false, false);
    screen->showDamageNumber("", 4, false, false);
    EXPECT_TRUE(screen->damageNumbers.empty());
    app->config.hide_outgoing_damage = true;
    screen->showDamageNumber("e1", 4, false, false);
    screen->showDamageNumber("self", 4, false, true);
    // count is used because operator[] would insert the entry whose absence is being checked.
    EXPECT_EQ(screen->damageNumbers.count("e1"), 0u);
    EXPECT_EQ(screen->damageNumbers.count("self"), 1u);
    app->config.hide_outgoing_damage = false;
    app->config.hide_incoming_damage = true;
    screen->damageNumbers.clear();
    screen->showDamageNumber("e1", 4, false, false);
    screen->showDamageNumber("self", 4, false, true);
    EXPECT_EQ(screen->damageNumbers.count("e1"), 1u);
    EXPECT_EQ(screen->damageNumbers.count("self"), 0u);
}

TEST_F(FrameTest, HitSoundByDistance) {
    screen->playHitSound(20, 0);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].first, "play /local/assets/audio/hit.mp3");
    EXPECT_NEAR(sounds[0].second, 0.0997f, 0.001f);
    // Out of hearing range nothing is played at all, not even at volume 0, so the record does not
    // grow.
    screen->playHitSound(0, 23);
    EXPECT_EQ(sounds.size(), 1u);
    assetStatus["assets/audio/hit.mp3"] = 1; // downloading: silent, nothing queued
    screen->playHitSound(1, 1);
    EXPECT_EQ(sounds.size(), 1u);
}

TEST_F(FrameTest, CameraFollowsTheGladiator) {
    app->config.ultra_wide = false;
    // Without ultra wide the view is kept to 16:9: 1080 * 16 / 9 = 1920 wide, which leaves (2560 -
    // 1920) / 2 = 320 on either side.
    screen->updateCamera(1.0f / 60, 2560, 1080);
    EXPECT_NEAR(screen->viewRectMin.first, 320, 0.01f);
    EXPECT_NEAR(screen->viewRectMax.first, 2240, 0.01f);
    EXPECT_FALSE(screen->cameraFlag); // not placed: keeps snapping
    screen->spawnPlaced = true;
    screen->playerX = 40;
    screen->playerZ = -60;
    // The first update after placement jumps straight to the target. This position lies beyond the
    // camera's limits, so x stops at 25 and z at 15.
    screen->updateCamera(1.0f / 60, 1920, 1080);
    EXPECT_EQ(screen->cameraX, 25);
    EXPECT_EQ(screen->cameraZ, 15);
    EXPECT_TRUE(screen->cameraFlag);
    // Put elsewhere without walking: eases about 0.1 a frame.
    screen->playerX = 0;
    screen->playerZ = 0;
    screen->playerMoving = false;
    screen->updateCamera(1.0f / 60, 1920, 1080);
    // The target for (0, 0) is x 0 and z 50, so one frame covers a tenth of the way: 25 to 22.5
    // and 15 to 18.5.
    EXPECT_NEAR(screen->cameraX, 25 - 25 * 0.1f, 1e-4f);
    EXPECT_NEAR(screen->cameraZ, 15 + 35 * 0.1f, 1e-4f);
    screen->playerMoving = true; // while walking it is rigid
    screen->updateCamera(1.0f / 60, 1920, 1080);
    EXPECT_EQ(screen->cameraX, 0);
    EXPECT_EQ(screen->cameraZ, 50);
    EXPECT_EQ(screen->cameraY, 50);
}

TEST_F(FrameTest, HugeAndNonFiniteNumbersFromServerAndLevelDrawOnlyFiniteShapes) {
    // 1e308 fits a double but becomes infinite as a float, while "nan" and "inf" arrive as text.
    // Both trees must survive parsing with their numbers limited, not be dropped.
    const LevelData level = parseLevel(Json::parse(R"({"trees":[
        {"model_path":"images/lochzu.png","pos_x":1e308,"pos_z":"nan","scale":1e308},
        {"model_path":"images/lochzu.png","pos_x":"-inf","pos_z":2,"scale":"inf"}]})"));
    ASSERT_EQ(level.decor.size(), 2u);
    screen->decor.insert(screen->decor.end(), level.decor.begin(), level.decor.end());
    const char* messages[] = {
        R"({"t":"state","id":999,"x":1e308,"z":1e308,"ry":0,"hp":100,"max":100,"name":"far"})",
        R"({"t":"state","id":998,"x":"nan","z":"-inf","ry":"inf","hp":1e308,"max":"nan","name":"odd"})",
        R"({"t":"enemy_state","id":5,"x":-1e308,"z":1e300,"hp":"1e999","max":0})",
    };
    for (const char* m : messages) screen->world.handleEvent(Json::parse(m), app->session.userId);
    for (int i = 0; i < 5; ++i) draw();

    for (const ArenaDecor& d : screen->decor)
        for (float v : {d.posX, d.posZ, d.scale}) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= kArenaCoordLimit) << v;
    for (const auto& [id, p] : screen->world.players)
        for (float v : {p.x, p.z, p.ry, p.drawX, p.drawZ}) EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= kArenaCoordLimit) << id;
    // Holds the last of the five frames. Finite fields do not prove finite shapes, since
    // projection can still overflow, so each vertex is checked as well.
    const ImDrawData* dd = ImGui::GetDrawData();
    ASSERT_NE(dd, nullptr);
    for (int l = 0; l < dd->CmdListsCount; ++l)
        for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
            ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y)) << dd->CmdLists[l]->_OwnerName;
}

// Blindness darkens everything away from the own gladiator, the labels over the others included:
// the life bar over a player far off is black while blinded, green otherwise.
TEST_F(FrameTest, ABlindedPlayerSeesNoLabelFarFromHisGladiator) {
    screen->spawnPlaced = true;
    screen->world.handleEvent(Json::parse(R"({"t":"state","id":5,"name":"Stella","x":-34,"z":6,"ry":0,"hp":100,"max":100})"),
                              app->session.userId);
    struct Case {
        bool blind;
        bool dark;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        // blindUntil is an end time on the test clock. 60 s outlast the three frames, and 0 lies
        // in the past.
        screen->blindUntil = c.blind ? now + 60 : 0;
        for (int i = 0; i < 3; ++i) draw();
        ASSERT_EQ(screen->world.players.count(5), 1u);
        const RemotePlayer& p = screen->world.players[5];
        ImVec2 anchor, own;
        ASSERT_TRUE(screen->scene.projectToScreen(glm::vec3(p.drawX, 4.8f, p.drawZ), anchor));
        ASSERT_TRUE(screen->scene.projectToScreen(glm::vec3(screen->playerX, 1.2f, screen->playerZ), own));
        // Beyond the blindness's fully black ring (0.42 of the shorter side of 800 x 600).
        ASSERT_GT(std::hypot(anchor.x - own.x, anchor.y - own.y), 600 * 0.42f + 20);
        const ImDrawList* dl = ImGui::FindWindowByName(kSceneWindow)->DrawList;
        // The filled part of the life bar right under the name.
        int bar = -1;
        // Looks for the first vertex in the bar's green near the name. Stopping three short of the
        // end keeps bar + 2 inside the buffer.
        for (int v = 0; v + 3 < dl->VtxBuffer.Size && bar < 0; ++v)
            if (dl->VtxBuffer[v].col == 0xFF00CC00u && std::fabs(dl->VtxBuffer[v].pos.x - anchor.x) < 60 &&
                std::fabs(dl->VtxBuffer[v].pos.y - anchor.y) < 30)
                bar = v;
        // The bar must be in the draw list while blinded too: the darkness is painted over it, the
        // label is not left out.
        ASSERT_GE(bar, 0) << c.blind;
        // Vertices bar and bar + 2 are opposite corners of the rectangle, so their mean is its
        // centre.
        const ImVec2 centre((dl->VtxBuffer[bar].pos.x + dl->VtxBuffer[bar + 2].pos.x) / 2,
                            (dl->VtxBuffer[bar].pos.y + dl->VtxBuffer[bar + 2].pos.y) / 2);
        // The grey start can pass neither check by itself: its sum of 1.5 is not dark and its
        // green of 0.5 is below 0.7.
        const ImVec4 seen = colourAt(*dl, centre, ImVec4(0.5f, 0.5f, 0.5f, 1));
        if (c.dark) {
            EXPECT_LT(seen.x + seen.y + seen.z, 0.05f) << seen.x << " " << seen.y << " " << seen.z;
        } else {
            EXPECT_GT(seen.y, 0.7f);
        }
    }
}

// Pictures the web back end names from its web root ("/img/..."): the belt's, the ability's, the
// vendor's (HUD reply, with a query holding a time), a drop's and the pig reward's (kill reply) are
// asked for under the public root and drawn.
TEST_F(FrameTest, PicturesNamedFromTheWebRootAreAskedForAndDrawn) {
    fakes::FakeTextures textures;
    assets::init(app->config.public_root, app->config.web_base.c_str(), app->config.public_root);
    setAssetRoot(&app->config);
    const std::string png = fakes::encodePng(fakes::gradientImage(8, 8, 0x336699, 0x99CC33), 8, 8);
    const std::vector<std::string> pictures = {"img/items/heiltrank.png", "img/skills/sturm.png", "img/shop/staub.png",
                                               "img/drops/erz.png", "img/items/schwein.png"};
    for (const std::string& p : pictures) web.on("GET", p, fakes::Reply{200, png, "image/png"});
    // The vendor's icon has two leading slashes and a query with colons, and must still end up as
    // img/shop/staub.png, the path it is looked up by below.
    web.on("GET", "api/client/arena_hud.php", fakes::Reply{200, R"({"ok":true,
        "belt":[{"slot":1,"inv_id":5,"name":"Heiltrank","image":"/img/items/heiltrank.png"}],
        "skill_name":"Sturm","skill_icon":"/img/skills/sturm.png",
        "vendor":[{"offer":"staub","label":"Staub","icon":"//img/shop/staub.png?v=2024-05-01T10:00"}]})"});
    gameLoop.answer("kill_enemy", R"({"success":true,"drops":[{"name":"Eisenerz","image_path":"/img/drops/erz.png"}],
        "pig_reward":1,"pig_skill_items_amount":2,"pig_skill_item_id":5,"pig_skill_item_name":"Schmalz",
        "pig_skill_item_image_path":"/img/items/schwein.png"})");
    gameLoop.answer("credit_skill_items", R"({"success":true})");
    testsupport::LogCapture refusals;
    screen->fetchHud();
    // Sets off the kill_enemy call, whose reply names the drop and the pig reward, so the answers
    // have to be registered before this.
    arena.sendToAll(R"({"t":"enemy_kill_credit","enemy_id":12,"kill_uid":"k12"})");
    screen->beltMode = true;
    screen->vendorOpen = true;
    // Until both floating texts are up, then frames that hold the clock so that they stay.
    ASSERT_TRUE(framesUntil([&] {
        draw();
        return textsWith("+1 Eisenerz") == 1 && !screen->belt.empty() &&
               std::any_of(screen->combatTexts.begin(), screen->combatTexts.end(),
                           [](const CombatText& t) { return t.image == "img/items/schwein.png"; });
    }));
    // Returns the pictures not on screen in the last frame. One counts as drawn when its texture
    // is loaded and a draw command uses that texture, so a finished download alone is not enough.
    auto drawnPictures = [&] {
        std::set<ImTextureID> used;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; ++l)
            for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) used.insert(cmd.TextureId);
        std::vector<std::string> missing;
        for (const std::string& p : pictures) {
            const CachedTexture* t = getTexture(assetPath(p));
            if (!t->drawId || !used.count(imTextureId(*t))) missing.push_back(p);
        }
        return missing;
    };
    const auto end = testsupport::waitDeadline();
    while (!drawnPictures().empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A dt of 0 keeps the floating texts from running out while their pictures are still
        // loading.
        draw(0);
    }
    // Compared with an empty list so that a failure prints the names of the missing pictures.
    EXPECT_EQ(drawnPictures(), std::vector<std::string>{});
    for (const std::string& p : pictures) EXPECT_GE(web.count(p), 1u) << p;
    EXPECT_FALSE(refusals.contains("abgelehnt")) << refusals.text();
    forgetAssetRoot(&app->config);
    assets::shutdown();
}
