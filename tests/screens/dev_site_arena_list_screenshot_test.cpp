// What a new user sees of the arena list's arenas, following the README's rows against the
// development server's own program: signed in as gladius through the login card, into the practice
// arena through the loading screen, then through the side panel's Arena-Auswahl and BETRETEN into
// an arena of the list (the Clan-Halle after its password). The frames are saved as PNG.
#include "arena/session/arena_screen.h"
#include "screens/loader_screen.h"
#include "screens/main_frame.h"
#include "tests/fakes/dev_site_run.h"
#include "tests/fakes/window_shot.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <map>
#include <vector>

using fakes::DevSiteRun;
using fakes::haveDisplay;
using fakes::runUntil;

namespace {

// Reached when the arena of the list named `name` has been entered and has stood still for a few
// seconds; `there` runs after every frame from then on until it says it is done.
struct ListVisit {
    const char* name;
    const char* password = "";
    std::function<bool(App&, ArenaScreen&)> there;
    // Runs after every frame of the hub, its data in, until it says it is done (none: at once).
    std::function<bool(App&, double)> atHub;
    fakes::Shot practice; // the practice arena just before the switch
    int step = 0;
    std::string stoppedAt;
};

bool arenaSettled(const ArenaScreen& s) { return s.joined && s.levelReady && s.spawnPlaced && !s.switchInProgress; }

void visitListArena(DevSiteRun& run, ListVisit& v) {
    double stepAt = 0;
    int target = 0;
    static const char* const kSteps[] = {"the login",           "the hub's camp",  "the loading screen's briefing",
                                         "the practice arena",  "the list's row",  "the switch to the arena",
                                         "the arena settling",  "in the arena"};
    int named = -1;
    runUntil(
        *run.app,
        [&](App& a, double t) {
            if (named != v.step) fakes::phase(kSteps[named = v.step]);
            ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
            switch (v.step) {
            case 0:
                if (a.loginScreen && t > 1.0) {
                    DevSiteRun::signIn(a, "gladius", "arena123");
                    v.step = 1;
                }
                break;
            case 1: // the hub's camp, then ZUR ARENA
                if (a.screen != 1 || !a.mainFrame || a.session.rank <= 0) break;
                if (stepAt == 0) stepAt = t;
                if (v.atHub && !v.atHub(a, t - stepAt)) break;
                a.mainFrame->openPage("page=arena");
                stepAt = 0;
                v.step = 2;
                break;
            case 2: // the loading screen's briefing, then its ZUR ARENA
                if (a.screen == 2 && a.loaderScreen && a.loaderScreen->briefShown) {
                    a.loaderScreen->refreshEntryGrant();
                    v.step = 3;
                }
                break;
            case 3: // in the practice arena: Arena-Auswahl in the side panel
                if (!s || !arenaSettled(*s) || s->world.crates.empty()) break;
                if (stepAt == 0) stepAt = t;
                if (t - stepAt < 2.5) break;
                v.practice = fakes::grab(a.window);
                s->arenaListOpen = true;
                s->loadArenaList();
                v.step = 4;
                break;
            case 4: { // the arena's row and BETRETEN, its password when it asks for one
                if (s && target != 0 && (s->switchInProgress || a.session.arenaId == target)) {
                    v.step = 5;
                    break;
                }
                if (!s || !s->arenaListLoaded || s->passwordRequest) break;
                const auto it = std::find_if(s->arenaList.begin(), s->arenaList.end(),
                                             [&](const ArenaListEntry& e) { return e.name == v.name; });
                if (it == s->arenaList.end()) {
                    v.stoppedAt = "not in the list";
                    return true;
                }
                target = it->id;
                // Refused while the arrival's protection lasts ("Wechsel erst in …"); tried again.
                if (s->passwordPromptOpen) s->joinListedArena(s->chosenArena, v.password);
                else s->joinListedArena(*it, "");
                break;
            }
            case 5:
                if (!s || a.session.arenaId != target || !arenaSettled(*s) || s->world.crates.empty()) break;
                v.step = 6;
                stepAt = t;
                break;
            case 6: // its level, models and pictures are in, the weather fills the air
                if (t - stepAt < 3.0) break;
                v.step = 7;
                [[fallthrough]];
            case 7:
                return !s || v.there(a, *s);
            }
            return false;
        });
}

// The mean 0xRRGGBB channels over a rectangle.
struct Mean {
    double r = 0, g = 0, b = 0;
};
Mean meanOver(const fakes::Shot& shot, int x0, int y0, int x1, int y1) {
    Mean m;
    double n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = shot.at(x, y);
            m.r += c >> 16 & 0xFF, m.g += c >> 8 & 0xFF, m.b += c & 0xFF, n += 1;
        }
    if (n > 0) m.r /= n, m.g /= n, m.b /= n;
    return m;
}

// Pixels of a rectangle that differ clearly between two frames: their channels apart by more than
// 100 together (a dark bat on a dark bar does not count).
size_t changedPixels(const fakes::Shot& a, const fakes::Shot& b, int x0, int y0, int x1, int y1) {
    size_t n = 0;
    for (int y = std::max(y0, 0); y < std::min({y1, a.height, b.height}); ++y)
        for (int x = std::max(x0, 0); x < std::min({x1, a.width, b.width}); ++x) {
            const uint32_t p = a.at(x, y), q = b.at(x, y);
            int d = 0;
            for (int shift : {16, 8, 0}) d += std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF));
            n += d > 100;
        }
    return n;
}

} // namespace

// While the Halloween event runs (the camp's reply says so for every sample user), bats sit on the
// hub's bars, left and right of the logo; in the Halloween event arena they sit along the top bar's
// upper edge at 1 %, 5.5 % and 10 % and at 87 %, 92 % and 96.5 % of its width, each standing out
// from the bar beneath it. (The bottom bar's bats lie under its slots and its SP strip.)
TEST(DevSiteArenaList, TheHalloweenEventsBarsCarryBats) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    fakes::Shot hub, hubWithout, shot;
    bool hubEvent = false, event = false;
    float batAspect = 0;
    ListVisit visit{"Halloween-Arena"};
    visit.atHub = [&](App& a, double since) {
        if (since < 2.5) return false; // the hub's pictures arrive
        if (hub.rgba.empty()) {
            hubEvent = a.session.eventActive;
            hub = fakes::grab(a.window);
            a.session.eventActive = false; // the same hub without the event, to tell the bats apart
            return false;
        }
        hubWithout = fakes::grab(a.window);
        a.session.eventActive = hubEvent;
        return true;
    };
    visit.there = [&](App& a, ArenaScreen& s) {
        event = s.halloweenEvent;
        CachedTexture* bat = getTexture(assetPath("assets/images/halloween_bat.png"));
        if (bat && bat->drawId && bat->height > 0) batAspect = float(bat->width) / float(bat->height);
        shot = fakes::grab(a.window);
        return true;
    };
    visitListArena(run, visit);
    ASSERT_FALSE(shot.rgba.empty()) << "stopped at step " << visit.step << " " << visit.stoppedAt;
    fakes::saveScreenshot(hub, "dev_hub_halloween_bats.png");
    fakes::saveScreenshot(visit.practice, "dev_arena_practice_bars.png");
    fakes::saveScreenshot(shot, "dev_arena_halloween_bats.png");
    EXPECT_TRUE(hubEvent);
    EXPECT_TRUE(event);
    // The hub: the event changes the logo in the middle of the header and brings the bats on the
    // header and the tab bar at either side.
    const int quarter = hub.width / 4, bars = 140;
    EXPECT_GT(changedPixels(hub, hubWithout, 0, 0, quarter, bars), 30u) << "no bats on the hub's left";
    EXPECT_GT(changedPixels(hub, hubWithout, hub.width - quarter, 0, hub.width, bars), 30u) << "no bats on the hub's right";
    // The arena's top bar, against the practice arena's plain bar at the same place.
    ASSERT_GT(batAspect, 0.2f) << "the bat picture never arrived";
    const float s = uiScale(), W = float(shot.width);
    struct Bat {
        float percent, size;
    };
    const Bat bats[] = {{1, 20}, {5.5f, 15}, {10, 17}, {87, 15}, {92, 20}, {96.5f, 14}};
    for (const Bat& b : bats) {
        SCOPED_TRACE(b.percent);
        const int x0 = int(b.percent / 100 * W), x1 = int(b.percent / 100 * W + b.size * s);
        const int y1 = int(b.size * s / batAspect);
        const size_t area = size_t(std::max(x1 - x0, 0)) * size_t(std::max(y1, 0));
        EXPECT_GT(changedPixels(shot, visit.practice, x0, 0, x1, y1), area / 8) << "a bat box of " << area << " pixels";
    }
}

// The Nebelsumpf lies under a fog: its pale green swamp is veiled in the fog's dull brown, which
// the settings' "Wetter ausblenden" box takes away. The arena list, opened there, counts the player
// under the Nebelsumpf, no longer under the practice arena he came from.
TEST(DevSiteArenaList, TheNebelsumpfLiesUnderFog) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    fakes::Shot fog, clear, list;
    std::string weather;
    int frames = 0;
    std::map<std::string, int> counted;
    ListVisit visit{"Nebelsumpf"};
    visit.there = [&](App& a, ArenaScreen& s) {
        if (fog.rgba.empty()) {
            weather = s.weatherEffect;
            fog = fakes::grab(a.window);
            a.config.hide_weather = true;
            return false;
        }
        if (++frames < 3) return false;
        if (clear.rgba.empty()) {
            clear = fakes::grab(a.window);
            a.config.hide_weather = false;
            s.arenaListOpen = true;
            s.loadArenaList();
            return false;
        }
        // The counts come every 10 s: those told since the switch.
        if (!s.arenaListLoaded || s.arenaCounts.count(5) == 0 || s.arenaCounts.at(5) != 1) return false;
        for (const ArenaListEntry& e : s.arenaList) counted[e.name] = e.players;
        list = fakes::grab(a.window);
        return true;
    };
    visitListArena(run, visit);
    ASSERT_FALSE(clear.rgba.empty()) << "stopped at step " << visit.step << " " << visit.stoppedAt;
    fakes::saveScreenshot(fog, "dev_arena_fog.png");
    fakes::saveScreenshot(clear, "dev_arena_fog_hidden.png");
    if (!list.rgba.empty()) fakes::saveScreenshot(list, "dev_arena_list_counts.png");
    EXPECT_EQ(counted["Nebelsumpf"], 1);
    EXPECT_EQ(counted["Übungsarena"], 0);
    EXPECT_EQ(weather, "fog");
    // A band of open ground below the middle of the scene, clear of the bars and the panels.
    const int x0 = fog.width * 3 / 10, x1 = fog.width * 7 / 10, y0 = fog.height * 6 / 10, y1 = fog.height * 7 / 10;
    const Mean f = meanOver(fog, x0, y0, x1, y1), c = meanOver(clear, x0, y0, x1, y1);
    // The veil can be seen: it dulls the swamp's green ground.
    EXPECT_GT(std::abs(f.r - c.r) + std::abs(f.g - c.g) + std::abs(f.b - c.b), 30.0);
    // It is 80 of 255 of (74, 56, 40) over the scene.
    const double a = 80.0 / 255.0;
    EXPECT_NEAR(f.r, c.r * (1 - a) + 74 * a, 4.0);
    EXPECT_NEAR(f.g, c.g * (1 - a) + 56 * a, 4.0);
    EXPECT_NEAR(f.b, c.b * (1 - a) + 40 * a, 4.0);
}

// The Clan-Halle (password "ostia") lies under thunder: when the bolt clock runs out, bolts strike
// and the scene flashes bluish white.
TEST(DevSiteArenaList, TheClanHallFlashesWithLightning) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    fakes::Shot dark, flash;
    std::string weather;
    float flashValue = 0;
    ListVisit visit{"Clan-Halle", "ostia"};
    visit.there = [&](App& a, ArenaScreen& s) {
        weather = s.weatherEffect;
        ArenaScreen::WeatherParams& w = s.weatherParams;
        if (dark.rgba.empty()) {
            // A frame between flashes, then the bolt clock run out for the next one.
            if (w.flash > 0 || !s.weatherLayers.bolts.empty()) return false;
            dark = fakes::grab(a.window);
            w.boltTimer = w.boltInterval;
            return false;
        }
        flashValue = w.flash;
        flash = fakes::grab(a.window);
        return true;
    };
    visitListArena(run, visit);
    ASSERT_FALSE(flash.rgba.empty()) << "stopped at step " << visit.step << " " << visit.stoppedAt;
    fakes::saveScreenshot(dark, "dev_arena_thunder.png");
    fakes::saveScreenshot(flash, "dev_arena_lightning.png");
    EXPECT_EQ(weather, "thunder");
    EXPECT_GT(flashValue, 0.5f);
    const int x0 = dark.width * 3 / 10, x1 = dark.width * 7 / 10, y0 = dark.height * 6 / 10, y1 = dark.height * 7 / 10;
    const Mean d = meanOver(dark, x0, y0, x1, y1), f = meanOver(flash, x0, y0, x1, y1);
    // The flash lays up to 70 of 255 of (210, 225, 255) over the scene: it brightens, bluish.
    EXPECT_GT(f.b - d.b, 25.0);
    EXPECT_GT(f.g - d.g, 20.0);
}

