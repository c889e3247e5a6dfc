#pragma once
// The way into the development server's practice arena as a new user takes it: sign-in, the camp,
// its ZUR ARENA and the loading screen's ZUR ARENA. Used with fakes::runUntil.
#include "arena/session/arena_screen.h"
#include "screens/loader_screen.h"
#include "screens/main_frame.h"
#include "shell/app.h"
#include "tests/fakes/dev_site_run.h"
#include "tests/fakes/window_bound.h"

namespace fakes {

// The arena once the gladiator stands in it with its level and HUD state in, null before.
struct ArenaEntry {
    const char* user = "gladius";
    int step = 0;
    int named = -1; // the step whose phase was last named
    ArenaScreen* operator()(App& a, double t) {
        static const char* const kSteps[] = {"the login", "the hub's camp", "the loading screen's briefing", "the arena settling"};
        if (named != step && step < 4) phase(kSteps[named = step]);
        switch (step) {
        case 0:
            if (a.loginScreen && t > 1.0) {
                DevSiteRun::signIn(a, user, "arena123");
                step = 1;
            }
            break;
        case 1:
            if (a.screen == 1 && a.mainFrame && a.session.rank > 0) {
                a.mainFrame->openPage("page=arena");
                step = 2;
            }
            break;
        case 2:
            if (a.screen == 2 && a.loaderScreen && a.loaderScreen->briefShown) {
                a.loaderScreen->refreshEntryGrant();
                step = 3;
            }
            break;
        case 3: {
            const ArenaScreen* s = a.screen == 3 ? a.arenaScreen : nullptr;
            if (s && s->joined && s->levelReady && s->spawnPlaced && s->hudLoaded) step = 4;
            break;
        }
        }
        return step == 4 && a.screen == 3 ? a.arenaScreen : nullptr;
    }
};

// The gladiator walked to a point, facing the way given (radians; 0 faces +z).
inline void standAt(ArenaScreen& s, float x, float z, float yaw) {
    s.playerX = x;
    s.playerZ = z;
    s.playerYaw = yaw;
    s.sendState(false, true);
}

} // namespace fakes
