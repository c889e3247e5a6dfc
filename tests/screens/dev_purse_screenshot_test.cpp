// Money shown and money taken on the development server: the real program against the server's own
// program, signed in through the login screen. What the arena's leave summary says the visit
// brought is what the purse and the jackpot hold back in the camp, and the leave waits as long as
// the account's premium promises.
#include "arena/hud/leave_summary.h"
#include "arena/session/arena_screen.h"
#include "pages/camp/camp_page.h"
#include "screens/main_frame.h"
#include "tests/fakes/dev_arena_entry.h"
#include "tests/fakes/dev_site_run.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/window_shot.h"
#include "ui/localization.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fakes::ArenaEntry;
using fakes::standAt;

struct Purse {
    double silver = 0, gold = 0, jackpot = 0;
};

Purse purseOf(App& a) { return {a.session.silver, a.session.gold, a.mainFrame->campPage->extra.jackpot}; }

} // namespace

// In the practice arena the gladiator walks over the gold, the silver and the jackpot coin beside
// the middle of the spawn line, then leaves: the summary's gold is in the purse at once (the finish
// never carries gold), its silver total comes with the finish, the jackpot coin's amount reaches
// the header's jackpot, and the leave took 5 s with premium (gladius), 10 s without (corvus).
TEST(DevPurse, CoinsOfTheArenaReachThePurseAndTheJackpot) {
    if (!fakes::haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const struct {
        const char* user;
        double exitDelay;
    } cases[] = {{"gladius", 5}, {"corvus", 10}};
    fakes::WindowBound bound; // one for both accounts' windows
    for (const auto& k : cases) {
        SCOPED_TRACE(k.user);
        fakes::phase(std::string("the run of ") + k.user);
        fakes::DevSiteRun run;
        ASSERT_TRUE(run.start());
        ArenaEntry entry;
        entry.user = k.user;
        int phase = 0;
        double phaseAt = 0;
        Purse before, after;
        SessionCounters shown;
        std::string shownGold, shownSilver;
        double exitDelay = 0;
        fakes::Shot summaryShot;
        fakes::runUntil(*run.app, [&](App& a, double t) {
            if (phase >= 3) {
                switch (phase) {
                case 3: // back in the hub: the camp read once more
                    if (a.screen != 1 || !a.mainFrame) return t - phaseAt > 30;
                    a.mainFrame->campPage->refresh();
                    phase = 4;
                    break;
                case 4: {
                    const CampPage& camp = *a.mainFrame->campPage;
                    if (camp.snapshotReply.valid() || camp.extraReply.valid()) break;
                    after = purseOf(a);
                    return true;
                }
                }
                return false;
            }
            if (entry.step == 1 && before.silver == 0) { // the camp with its extra data, before the arena
                if (a.screen != 1 || !a.mainFrame || a.session.rank <= 0) return false;
                const CampPage& camp = *a.mainFrame->campPage;
                if (!camp.loaded || camp.extra.items.empty() || camp.snapshotReply.valid() || camp.extraReply.valid()) return false;
                before = purseOf(a);
            }
            ArenaScreen* s = entry(a, t);
            if (!s) return false;
            switch (phase) {
            case 0: // over each coin in turn until all three are credited
                for (const auto& [id, c] : s->world.coinDrops)
                    if ((c.type == "gold" || c.type == "silver" || c.type == "jackpot") && !c.pickupSent) {
                        standAt(*s, c.x, c.z, 0);
                        break;
                    }
                if (a.session.sessionCounters.gold > 0 && a.session.sessionCounters.silver > 0 &&
                    a.session.sessionCounters.jackpot > 0) {
                    standAt(*s, 0, -30, 0);
                    phase = 1;
                    phaseAt = t;
                }
                break;
            case 1: // VERLASSEN, once the last pickup's reply is in
                if (t - phaseAt < 1.0) break;
                s->requestLeave();
                if (!s->leaveSummaryOpen) break;
                exitDelay = s->leaveAt - s->now();
                shown = a.session.sessionCounters;
                for (const auto& [label, value] : leaveSummaryRows(*s)) {
                    if (label == tr("arena.sumGold")) shownGold = value;
                    if (label.rfind(tr("arena.silverPre"), 0) == 0) shownSilver = value;
                }
                phase = 2;
                phaseAt = t;
                break;
            case 2:
                if (summaryShot.rgba.empty() && t - phaseAt > 1.0) summaryShot = fakes::grab(a.window);
                if (s->leaving) {
                    phase = 3;
                    phaseAt = t;
                }
                break;
            }
            return false;
        });
        if (!summaryShot.rgba.empty()) fakes::saveScreenshot(summaryShot, std::string("dev_purse_summary_") + k.user + ".png");
        ASSERT_EQ(entry.step, 4) << "not in the arena";
        ASSERT_EQ(phase, 4) << "stopped in phase " << phase;
        EXPECT_NEAR(exitDelay, k.exitDelay, 0.5);
        ASSERT_GT(before.silver, 0);
        EXPECT_GT(shown.gold, 0);
        EXPECT_EQ(formatNumber(after.gold - before.gold, 2), shownGold);
        EXPECT_EQ(formatNumber(after.silver - before.silver, 2), shownSilver);
        EXPECT_DOUBLE_EQ(after.jackpot - before.jackpot, shown.jackpot);
    }
}
