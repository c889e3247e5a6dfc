// The real program fights in the development server's practice arena with the keys a player uses:
// 2 takes the throwing spear and Ctrl throws it at the wolf (again when the wolf ran clear), 1 takes
// the sword back and Ctrl held strikes the bandit until it falls. The spear in flight, a strike with
// the bandit's hit flash and the fallen bandit are saved as PNG. The strikes are heard: the hit
// sound comes from the server like any asset and plays through the null sound device.
// However slowly a loaded machine draws, the fight is the same: the local arena holds its enemies
// still, so the throw and the strikes meet them, and the screen reads one time per frame (when the
// frame began), so a hit flash that a strike starts is drawn in that frame at its full strength.
#include "app/http.h"
#include "arena/session/arena_screen.h"
#include "media/audio.h"
#include "media/sfx.h"
#include "tests/arena/local_arena_window.h"
#include "tests/fakes/camp_pictures.h"
#include "tests/fakes/frame_time.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/window_shot.h"
#include "tools/devserver/sample_data.h"

#include <GLFW/glfw3.h>
#include <glad/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>

namespace {

// Strongly red pixels (the hit flash's tint) in a box around where an enemy stands on screen,
// found through the frame's own view and projection: the camera may still be easing after a move.
// The figure is some 15 by 50 pixels, but the frame that shows the flash may catch it mid-swing,
// its arms and sword well off its standing point: the box takes in a sword's reach each side.
size_t flashRedAround(const fakes::Shot& shot, const ArenaScreen& s, const ArenaEnemy& e) {
    const glm::mat4 proj = glm::make_mat4(s.projMatrix.data()), view = glm::make_mat4(s.viewMatrix.data());
    const glm::vec4 clip = proj * view * glm::vec4(e.drawX, 0.6f, e.drawZ, 1.0f);
    const float w = s.viewRectMax.first - s.viewRectMin.first, h = s.viewRectMax.second - s.viewRectMin.second;
    const int cx = int(s.viewRectMin.first + (clip.x / clip.w + 1) * 0.5f * w);
    const int cy = int(s.viewRectMin.second + (1 - clip.y / clip.w) * 0.5f * h);
    size_t n = 0;
    for (int y = std::max(cy - 80, 0); y < std::min(cy + 24, shot.height); ++y)
        for (int x = std::max(cx - 55, 0); x < std::min(cx + 55, shot.width); ++x) {
            const uint32_t c = shot.at(x, y);
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            n += r >= 90 && r > 2 * g && r > 2 * b;
        }
    return n;
}

} // namespace

TEST(StrikeScreenshot, ThrowsASpearAndStrikesTheBanditDown) {
    if (!arenatest::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // The null device as on a machine without a sound card, counting what reaches it.
    std::atomic<size_t> framesHeard{0};
    audio::Backend null = audio::nullBackend([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    auto write = null.write;
    null.write = [write, &framesHeard](int h, const int16_t* samples, size_t frames) {
        framesHeard += frames;
        return write(h, samples, frames);
    };
    audio::setBackend(null);
    sfx::resetState();
    arenatest::LocalArenaWindow run;
    ASSERT_TRUE(run.start(
        [](fakes::FakeWeb& web) { arenatest::installDevServerArena(web, true); },
        // No music: what the device hears is the effects.
        [](Config& c) {
            c.language = "en";
            c.music_volume = 0;
        },
        // The public folder the development server writes, as a new user's run downloads it.
        [](const std::string& folder) { devserver::writePublicFolder(folder, VRL_MODELS_DIR, VRL_SOUNDS_DIR); }));
    App& app = *run.app;
    fakes::FakeWeb& web = run.web;
    run.local->holdEnemies(true);
    // No gold bomb, rain or opening holes in the middle of the fight, however long it takes.
    devserver::LocalArena::Timers calm;
    calm.goldBombSec = calm.goldRainSec = calm.holeOpenSec = 1e6;
    run.local->setTimers(calm);
    bool frameClock = false;
    double frameBegan = 0;
    app.clock = [&] { return frameClock ? frameBegan : glfwGetTime(); };

    int frames = 0, phase = 0;
    double phaseAt = 0, enteredAt = 0;
    std::map<std::string, fakes::Shot> shots;
    bool spearHit = false;
    int spearStockAfter = -1, throws = 0, tries = 0;
    double cooldownBefore = 0; // the screen's spear cooldown when Ctrl went down
    fakes::PhaseNames names{"in the arena with its weapons", "the spear in hand", "before the wolf",
                            "the throw",                     "the spear landed",  "the sword in hand",
                            "beside the bandit",             "the strikes",       "the kill booked"};
    auto enter = [&](int next, double t) {
        phase = next;
        phaseAt = t;
        names.at(next);
    };
    names.at(0);
    // Ctrl pressed before the wolf this often without a single throw taken: the throw cannot come.
    constexpr int kMaxTries = 8;
    // The gladiator is set down as by a teleport: the camera is on it at once instead of easing over
    // from the last spot, which takes many frames when frames come slowly.
    // It stands dz south of where an enemy is hit (toward -z), facing it.
    auto standBefore = [](ArenaScreen& s, int32_t enemy, float dz) {
        const ArenaEnemy& e = s.world.enemies.at(enemy);
        float cx = e.drawX, cz = e.drawZ, reach = 5.5f;
        s.enemyHitShape(enemy, e, cx, cz, reach);
        s.playerX = cx;
        s.playerZ = cz - dz;
        s.playerYaw = 0;
        s.cameraFlag = false;
    };
    // Beside it (toward +x), so the enemy's figure stands clear of the gladiator's on screen.
    auto standBeside = [](ArenaScreen& s, int32_t enemy, float dx) {
        const ArenaEnemy& e = s.world.enemies.at(enemy);
        s.playerX = e.drawX + dx;
        s.playerZ = e.drawZ;
        s.playerYaw = -1.5708f;
        s.cameraFlag = false;
    };
    // A weapon slot's key is held until the screen has acted on it: a frame whose input is not read
    // (a text field holding the keyboard for a moment) must not lose the press. When nothing came of
    // it (a switch the loaded local arena did not answer in time is taken back), the player lets go
    // and presses again, after a click beside any text field. True once the slot holds the weapon
    // and the web side has settled it: a switch it asked to send again may still be taken back.
    // A slot in hand that does not read as the weapon asked for cannot come right by pressing its
    // key again: unless its records change within half a minute, the run ends there, saying so.
    auto switchedTo = [&](App& a, ArenaScreen& s, ImGuiIO& io, int key, int slot, bool spear, double t) {
        const bool pending = s.weaponSwitchRequest || s.switchRetrySlot != 0 || s.weaponDecayInFlight;
        if (pending || s.activeWeaponSlot == slot) io.KeysDown[key] = false;
        if (s.activeWeaponSlot == slot && !pending) {
            if (s.hasSpearEquipped() == spear) return true;
            if (t - phaseAt > 30) {
                ADD_FAILURE() << "slot " << slot << " is in hand but does not read as " << (spear ? "the spear" : "a melee weapon");
                glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            }
            return false;
        }
        if (t - phaseAt > 5 && !pending) {
            ImGui::SetWindowFocus(nullptr);
            io.KeysDown[key] = !io.KeysDown[key];
            if (io.KeysDown[key]) phaseAt = t;
        }
        return false;
    };
    size_t redBefore = 0, redStrike = 0;
    std::vector<std::string> soundsPlayed;
    size_t heardBeforeStrikes = 0;
    // The test's own waits count as FrameTime does: a slow machine's client gets as much time for each.
    fakes::FrameTime time;
    app.afterDraw = [&](App& a) {
        ++frames;
        const double t = time.tick();
        frameBegan = glfwGetTime();
        frameClock = true;
        ImGuiIO& io = ImGui::GetIO();
        if (frames == 1) {
            // The loading screen keeps the loader reply for the arena; this run goes straight in.
            a.session.loaderReplyText = Http::get(a.config.api_base + "client/loader.php").body;
            arenatest::LocalArenaWindow::enterAsGladius(a);
            enteredAt = phaseAt = t;
            return;
        }
        if (fakes::boundReached(a.window)) return;
        ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
        if (!s) return;
        // The spear's hit: the wolf's flash, or its life as the local arena told it afterwards.
        if (phase >= 3 && s->hitFlashUntil.count(102)) spearHit = true;
        if (phase >= 3 && s->world.enemies.count(102))
            spearHit = spearHit || s->world.enemies.at(102).hp < s->world.enemies.at(102).maxHp;
        switch (phase) {
        case 0: // in, with the three weapons and their display records
            if (s->joined && s->levelReady && s->spawnPlaced && s->world.enemies.size() == 3 && s->weapons.size() == 3 &&
                s->hudWeapons.size() == 3 && t - enteredAt > 1.0) {
                // The window's own key state sees no presses on a virtual display: the slot keys
                // are read from the same key table as Ctrl.
                s->glfwKeyDown = [&io](int key) { return key >= 0 && key < 512 && io.KeysDown[key]; };
                io.KeysDown[GLFW_KEY_2] = true;
                enter(1, t);
            }
            break;
        case 1: // the spear confirmed by the web side
            if (switchedTo(a, *s, io, GLFW_KEY_2, 2, true, t)) enter(2, t);
            break;
        case 2: { // six steps before the wolf, then a throw once it is drawn where it stands
            standBefore(*s, 102, 6);
            const ArenaEnemy& wolf = s->world.enemies.at(102);
            if (t - phaseAt > 0.3 && std::hypot(wolf.drawX - wolf.x, wolf.drawZ - wolf.z) < 0.05f) {
                io.KeysDown[GLFW_KEY_LEFT_CONTROL] = true;
                cooldownBefore = s->spearCooldownAt;
                ++tries;
                enter(3, t);
            }
            break;
        }
        case 3: // kept before the wolf until the web side's answer lets the spear fly
            // Ctrl stays down until the screen throws (a throw restarts its cooldown): a frame that
            // does not take it, still in the last throw's cooldown, must not lose the press.
            if (io.KeysDown[GLFW_KEY_LEFT_CONTROL]) {
                standBefore(*s, 102, 6);
                if (s->spearCooldownAt != cooldownBefore) {
                    io.KeysDown[GLFW_KEY_LEFT_CONTROL] = false;
                    ++throws;
                } else if (t - phaseAt > 3.0) { // not taken: again from phase 4
                    io.KeysDown[GLFW_KEY_LEFT_CONTROL] = false;
                    enter(4, t);
                }
                break;
            }
            if (!s->ownSpearInFlight()) standBefore(*s, 102, 6);
            if (s->ownSpearInFlight()) {
                if (!shots.count("spear")) shots["spear"] = fakes::grab(a.window);
                enter(4, t);
            } else if (!s->spearReady) {
                // Answered without a spear, or not thrown at all: try again from phase 4.
                enter(4, t);
            }
            break;
        case 4: // the spear has landed: the sword again, or another throw when the wolf ran clear
            if (!s->ownSpearInFlight() && !s->attacking && !s->spearReady && t - phaseAt > 0.5) {
                if (!spearHit && throws < 3 && tries >= kMaxTries) {
                    ADD_FAILURE() << "Ctrl before the wolf " << tries << " times, " << throws << " throws taken";
                    glfwSetWindowShouldClose(a.window, GLFW_TRUE);
                } else if (!spearHit && throws < 3 && t - phaseAt > 1.6) {
                    enter(2, t);
                } else if (spearHit || throws >= 3) {
                    spearStockAfter = s->weaponDurability;
                    io.KeysDown[GLFW_KEY_1] = true;
                    enter(5, t);
                }
            }
            break;
        case 5: // the sword again
            if (switchedTo(a, *s, io, GLFW_KEY_1, 1, false, t)) enter(6, t);
            break;
        case 6: // beside the bandit: a frame before the first strike, then Ctrl held
            standBeside(*s, 101, 3.5f);
            if (t - phaseAt > 0.4 && !s->attacking) {
                shots["before"] = fakes::grab(a.window);
                redBefore = flashRedAround(shots["before"], *s, s->world.enemies.at(101));
                io.KeysDown[GLFW_KEY_LEFT_CONTROL] = true;
                auto play = s->sound.play;
                s->sound.play = [play, &soundsPlayed](const std::string& file, float volume) {
                    soundsPlayed.push_back(file);
                    play(file, volume);
                };
                heardBeforeStrikes = framesHeard;
                enter(7, t);
            }
            break;
        case 7: {
            const ArenaEnemy& bandit = s->world.enemies.at(101);
            if (!bandit.dead) standBeside(*s, 101, 3.5f);
            // The render drops a flash once it has ended: one still there was drawn in this frame.
            // Of the frames drawn with the flash, the one that shows it best is kept.
            if (s->attacking && s->hitFlashUntil.count(101)) {
                fakes::Shot shot = fakes::grab(a.window);
                const size_t red = flashRedAround(shot, *s, bandit);
                if (!shots.count("strike") || red > redStrike) {
                    shots["strike"] = std::move(shot);
                    redStrike = red;
                }
            }
            if (bandit.dead) {
                io.KeysDown[GLFW_KEY_LEFT_CONTROL] = false;
                enter(8, t);
            }
            break;
        }
        case 8: // the kill booked, its texts shown
            if (a.session.sessionCounters.kills >= 1 && t - phaseAt > 0.8) {
                shots["kill"] = fakes::grab(a.window);
                glfwSetWindowShouldClose(a.window, GLFW_TRUE);
            }
            break;
        }
    };
    EXPECT_EQ(app.run(), 0);
    const size_t heard = framesHeard;
    sfx::shutdown();
    audio::setBackend({});
    for (const auto& [name, shot] : shots) fakes::saveScreenshot(shot, "arena_" + name + ".png");
    ASSERT_EQ(phase, 8) << "stopped in phase \"" << names.name(phase) << "\" after " << frames << " frames";
    for (const char* name : {"spear", "before", "strike", "kill"}) EXPECT_TRUE(shots.count(name)) << name;
    if (HasFailure()) return;

    // The spear left the stock of twelve, the sword came back, and the bandit fell to the strikes.
    EXPECT_EQ(spearStockAfter, 12 - throws);
    EXPECT_TRUE(spearHit) << throws << " throws";
    EXPECT_EQ(arenatest::actionsPosted(web, "switch_weapon"), 2u);
    EXPECT_EQ(arenatest::actionsPosted(web, "spear_stock_use"), size_t(throws));
    EXPECT_GE(arenatest::actionsPosted(web, "kill_enemy"), 1u); // the wolf may fall to the spears too
    // The struck bandit glows red in the strike's frame: some hundreds of red pixels in the box,
    // where before the strike only the player's crimson crest showed (about a hundred).
    EXPECT_GT(redStrike, redBefore + 60) << redBefore << " red pixels before";
    // The strikes played the hit sound, downloaded into the client's own folder, and the device
    // received its samples.
    ASSERT_FALSE(soundsPlayed.empty());
    const std::string& hit = soundsPlayed.front();
    EXPECT_EQ(hit.rfind(run.app->config.public_root, 0), 0u) << hit;
    EXPECT_TRUE(hit.ends_with("assets/audio/hit.mp3")) << hit;
    EXPECT_GT(heard, heardBeforeStrikes);
}
