// What a new user sees of the presence and version check, of the bank's browser hand-off and of a
// purchase there: the
// real program against the development server's own program (started here on free loopback ports,
// with its command line switches), signing in through the login screen, with an empty client folder
// and the configuration the client takes when it has no settings file. The frames are saved as PNG.
#include "app/assets.h"
#include "app/config.h"
#include "app/json_read.h"
#include "app/log.h"
#include "app/tasks.h"
#include "arena/session/arena_screen.h"
#include "launcher/updater.h"
#include "pages/bank/bank_page.h"
#include "pages/camp/camp_page.h"
#include "screens/loader_screen.h"
#include "screens/login_screen.h"
#include "screens/main_frame.h"
#include "shell/app.h"
#include "tests/fakes/dev_site_run.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/temp_files.h"
#include "tests/fakes/window_shot.h"
#include "ui/fonts.h"
#include "ui/texture_cache.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using fakes::DevSiteRun;
using fakes::haveDisplay;
using fakes::runUntil;

namespace {

// Ticks the withdrawal box and buys the first pack of a category, as the page's buttons do; false
// when the category lists none.
bool buyFirstPack(BankPage& bank, const char* category, const char* list, const char* checkout) {
    bank.selectedCategory = category;
    bank.consent = true;
    const Json& packs = jsonArray(bank.snapshot, list);
    if (!packs.is_array() || packs.empty()) return false;
    bank.buyPack(checkout, jsonInt(packs[0], "id"));
    return true;
}

// A browser's opener for the bank: it opens the checkout's page where the development server
// serves it (at the path of the payment service's address), which books the pack, and says the
// page was opened when the server answered it.
std::function<platform::UrlOpening(const std::string&)> checkoutOpener(const DevSiteRun& run, std::vector<std::string>* opened = nullptr) {
    return [&run, opened](const std::string& url) {
        if (opened) opened->push_back(url);
        const std::string prefix = "https://localhost/";
        const bool paid = url.rfind(prefix, 0) == 0 && Http::get(run.server.base() + url.substr(prefix.size())).status == 200;
        return platform::UrlOpening(paid ? platform::UrlOpening::State::Started : platform::UrlOpening::State::Failed);
    };
}

// What a step of a tour says after a frame: not yet, done (the next step begins), or the tour gives
// up here.
enum class StepResult { Wait, Done, GiveUp };

// One step of a tour, called after each frame with the seconds since the run began and since the
// step began.
using TourStep = std::function<StepResult(App&, double t, double since)>;

// Runs the steps in turn until the last is done, one gives up or the test's bound is reached; gives
// the index of the step the run ended in (the number of steps when every one was done).
size_t runTour(App& app, const std::vector<TourStep>& steps) {
    size_t step = 0;
    double stepAt = 0;
    fakes::phase("the tour's step 1");
    runUntil(app, [&](App& a, double t) {
        if (step == steps.size()) return true;
        switch (steps[step](a, t, t - stepAt)) {
        case StepResult::Wait:
            return false;
        case StepResult::GiveUp:
            return true;
        case StepResult::Done:
            break;
        }
        ++step;
        stepAt = t;
        fakes::phase("the tour's step " + std::to_string(step + 1));
        return step == steps.size();
    });
    return step;
}

// Signs the user in on the login screen once the run is older than seconds.
TourStep signInAfter(const char* user, double seconds) {
    return [user, seconds](App& a, double t, double) {
        if (!a.loginScreen || t <= seconds) return StepResult::Wait;
        DevSiteRun::signIn(a, user, "arena123");
        return StepResult::Done;
    };
}

// Once the loading screen has shown its briefing, asks for the entry at once.
TourStep intoTheArena() {
    return [](App& a, double, double) {
        if (a.screen != 2 || !a.loaderScreen || !a.loaderScreen->briefShown) return StepResult::Wait;
        a.loaderScreen->refreshEntryGrant();
        return StepResult::Done;
    };
}

// Does act once the step has lasted seconds.
TourStep after(double seconds, std::function<void(App&)> act) {
    return [seconds, act = std::move(act)](App& a, double, double since) {
        if (since < seconds) return StepResult::Wait;
        act(a);
        return StepResult::Done;
    };
}

// Whether the client has gone quiet: no download, request or decode running for this many frames in
// a row. A page whose data brings further pictures posts them within a frame of the data's arrival,
// so a page quiet this long has asked for everything it draws.
class Quiet {
public:
    static constexpr int kFrames = 8;
    // Once per frame: true once the last kFrames frames ran without a task.
    bool settled() {
        frames_ = tasks::pending() == 0 ? frames_ + 1 : 0;
        return frames_ >= kFrames;
    }
    void reset() { frames_ = 0; }

private:
    int frames_ = 0;
};

// Does act once the step has lasted a moment and the client has been quiet, or has lasted atMost.
TourStep whenQuiet(double atMost, std::function<void(App&)> act) {
    return [atMost, act = std::move(act), quiet = Quiet{}](App& a, double, double since) mutable {
        const bool settled = quiet.settled();
        if (since < 0.3 || (!settled && since < atMost)) return StepResult::Wait;
        act(a);
        return StepResult::Done;
    };
}

// The client's log in a file of the test's own, from now until close.
class ClientLog {
public:
    ClientLog() { openLog(path_); }
    ~ClientLog() { openLog(""); }
    ClientLog(const ClientLog&) = delete;
    ClientLog& operator=(const ClientLog&) = delete;

    // Ends the client and its downloads, so that everything they log is in the file, and closes it.
    void close(DevSiteRun& run) {
        run.app->shutdown();
        run.app.reset();
        assets::shutdown();
        openLog("");
    }
    // The lines of the log that carry part, each with its line end.
    std::string linesWith(const std::string& part) const {
        std::ifstream in(path_);
        std::string line, found;
        while (std::getline(in, line))
            if (line.find(part) != std::string::npos) found += line + "\n";
        return found;
    }

private:
    testsupport::TempFolder dir_;
    std::string path_ = (dir_ / "client.log").string();
};

} // namespace

// A server announcing a newer version than the client's: the hub shows the update banner.
TEST(DevSiteScreenshots, UpdateBannerOfANewerVersion) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start({"--version=0.2.0"}));
    fakes::Shot shot;
    bool sent = false;
    double shownAt = -1;
    runUntil(*run.app, [&](App& a, double t) {
        if (!sent && a.loginScreen && t > 1.0) {
            DevSiteRun::signIn(a, "gladius", "arena123");
            sent = true;
        }
        if (a.screen != 1 || a.availableVersion.empty()) return false;
        if (shownAt < 0) shownAt = t;
        if (t - shownAt < 2.0) return false; // the hub's pictures arrive
        shot = fakes::grab(a.window);
        return true;
    });
    ASSERT_FALSE(shot.rgba.empty()) << "no update banner";
    fakes::saveScreenshot(shot, "dev_update_banner.png");
    EXPECT_EQ(run.app->availableVersion, "0.2.0");
}

// "doppelt" is signed in in another client, "browser" in the browser: the first presence ping, sent
// as soon as the sign-in succeeds, sends the client back to a fresh login screen, which says why.
TEST(DevSiteScreenshots, AccountInUseElsewhereSendsBackToTheLogin) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case {
        const char* user;
        const char* picture;
        const char* shown;
        bool browser;
    };
    const Case cases[] = {
        {"doppelt", "dev_account_in_use.png", "Dieser Account ist bereits im Client angemeldet.", false},
        {"browser", "dev_account_in_browser.png", "Du hast dich im Browser angemeldet. Bitte schließe den Client.", true},
    };
    fakes::WindowBound bound; // one for both accounts' windows
    for (const Case& c : cases) {
        fakes::phase(std::string("the run of ") + c.user);
        DevSiteRun run;
        ASSERT_TRUE(run.start());
        fakes::Shot shot;
        bool sent = false, signedIn = false;
        double backAt = -1;
        std::string shown;
        runUntil(*run.app, [&](App& a, double t) {
            if (!sent && a.loginScreen && t > 1.0) {
                DevSiteRun::signIn(a, c.user, "arena123");
                sent = true;
            }
            if (a.session.loggedIn) signedIn = true;
            if (!signedIn || a.session.loggedIn || a.screen != 0 || !a.loginScreen) return false;
            if (backAt < 0) backAt = t;
            if (t - backAt < 2.0) return false;
            shown = a.loginScreen->errorText;
            shot = fakes::grab(a.window);
            return true;
        });
        ASSERT_FALSE(shot.rgba.empty()) << c.user << ": not sent back to the login screen";
        fakes::saveScreenshot(shot, c.picture);
        EXPECT_EQ(shown, c.shown) << c.user;
        EXPECT_EQ(run.app->kickedByBrowser, c.browser) << c.user;
    }
}

// Each sample user meets his own player: the hub's header, purse and camp name the account signed in,
// its gladiator and clan (or none), whatever account signed in before on the server.
TEST(DevSiteScreenshots, EachSampleUserSeesHisOwnPlayer) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case {
        const char* user;
        const char* picture;
        const char* gladiator;
        const char* clanTag;
        int rank;
        int level;
    };
    const Case cases[] = {
        {"cassius", "dev_user_cassius.png", "Cassius Umbra", "UMB", 8, 15},
        {"corvus", "dev_user_corvus.png", "Corvus Niger", "", 512, 2},
    };
    fakes::WindowBound bound; // one for both accounts' windows
    for (const Case& c : cases) {
        fakes::phase(std::string("the run of ") + c.user);
        DevSiteRun run;
        ASSERT_TRUE(run.start());
        fakes::Shot shot;
        bool sent = false;
        double shownAt = -1;
        runUntil(*run.app, [&](App& a, double t) {
            if (!sent && a.loginScreen && t > 1.0) {
                DevSiteRun::signIn(a, c.user, "arena123");
                sent = true;
            }
            if (a.screen != 1 || a.session.rank != c.rank) return false;
            if (shownAt < 0) shownAt = t;
            if (t - shownAt < 2.0) return false; // the camp's pictures arrive
            shot = fakes::grab(a.window);
            return true;
        });
        ASSERT_FALSE(shot.rgba.empty()) << c.user << ": the camp never named his rank";
        fakes::saveScreenshot(shot, c.picture);
        const SessionState& s = run.app->session;
        EXPECT_EQ(s.username, c.user);
        EXPECT_EQ(s.characterName, c.gladiator) << c.user;
        EXPECT_EQ(s.clanTag, c.clanTag) << c.user;
        EXPECT_EQ(s.level, c.level) << c.user;
        EXPECT_NE(s.gold, 62500) << c.user; // not gladius's purse
    }
}

// The bank with the development checkout prefix: a gold pack bought after ticking the waiver box
// hands its checkout address to the browser, and the page says so.
TEST(DevSiteScreenshots, BankHandsTheCheckoutToTheBrowser) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    fakes::Shot shot;
    std::vector<std::string> opened;
    std::string notice;
    const std::vector<TourStep> tour = {
        signInAfter("gladius", 1.0),
        // The hub opens on the camp, whose reply fills the header, before BANK is clicked.
        [&](App& a, double, double) {
            if (a.screen != 1 || !a.mainFrame || a.session.rank <= 0) return StepResult::Wait;
            a.mainFrame->openPage("page=bank");
            a.mainFrame->bankPage->openCheckout = checkoutOpener(run, &opened);
            return StepResult::Done;
        },
        [&](App& a, double, double) {
            BankPage& bank = *a.mainFrame->bankPage;
            if (!bank.loaded || bank.busy()) return StepResult::Wait;
            return buyFirstPack(bank, "gold", "gold_packs", "stripe_checkout.php") ? StepResult::Done : StepResult::GiveUp;
        },
        [&](App& a, double, double) { return a.mainFrame->bankPage->busy() ? StepResult::Wait : StepResult::Done; },
        after(2.0, [&](App& a) {
            notice = a.mainFrame->bankPage->notice;
            shot = fakes::grab(a.window);
        }),
    };
    const size_t step = runTour(*run.app, tour);
    ASSERT_FALSE(shot.rgba.empty()) << "stopped at step " << step;
    fakes::saveScreenshot(shot, "dev_bank_checkout.png");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://localhost/vrl-kasse/", 0), 0u) << opened[0];
    EXPECT_EQ(notice, "Zahlungsseite wurde geöffnet.");
}

// corvus, without premium, buys a premium pack in the bank: back in the camp, its extra data now
// says premium and the upgrade window offers the chosen target level, as the bank's purchase is his.
TEST(DevSiteScreenshots, PremiumBoughtInTheBankReachesTheCamp) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    fakes::Shot shot;
    bool premiumBefore = true;
    const std::vector<TourStep> tour = {
        signInAfter("corvus", 1.0),
        // The camp with its extra data, before the purchase.
        [&](App& a, double, double) {
            if (a.screen != 1 || !a.mainFrame || !a.mainFrame->campPage->loaded || a.mainFrame->campPage->extra.items.empty())
                return StepResult::Wait;
            premiumBefore = a.mainFrame->campPage->extra.upgrade_premium;
            a.mainFrame->openPage("page=bank");
            a.mainFrame->bankPage->openCheckout = checkoutOpener(run);
            return StepResult::Done;
        },
        [&](App& a, double, double) {
            BankPage& bank = *a.mainFrame->bankPage;
            if (!bank.loaded || bank.busy()) return StepResult::Wait;
            return buyFirstPack(bank, "premium", "premium", "stripe_premium_checkout.php") ? StepResult::Done : StepResult::GiveUp;
        },
        [&](App& a, double, double) {
            if (a.mainFrame->bankPage->busy()) return StepResult::Wait;
            a.mainFrame->openPage("page=lager");
            return StepResult::Done;
        },
        // The camp's extra data asked for again; then the first armour piece's upgrade window.
        [&](App& a, double, double since) {
            if (!a.mainFrame->campPage->extra.upgrade_premium) return since > 20.0 ? StepResult::GiveUp : StepResult::Wait;
            a.mainFrame->campPage->upgradeInventoryId = 101;
            a.mainFrame->campPage->upgradeIsWeapon = false;
            a.mainFrame->campPage->upgradeTargetLevel = 13;
            a.mainFrame->campPage->upgradeOpenRequest = true;
            return StepResult::Done;
        },
        after(2.0, [&](App& a) { shot = fakes::grab(a.window); }),
    };
    const size_t step = runTour(*run.app, tour);
    ASSERT_FALSE(shot.rgba.empty()) << "stopped at step " << step;
    fakes::saveScreenshot(shot, "dev_premium_bought_camp.png");
    EXPECT_FALSE(premiumBefore);
    EXPECT_TRUE(run.app->mainFrame->campPage->extra.upgrade_premium);
}

// The README's tour on a server that matches names in case, as a plain static web server does,
// with an empty client folder: every picture, model, sound and font the login screen, each hub
// page, the loading screen and the practice arena ask for is there under the name they ask for.
TEST(DevSiteScreenshots, TheTourFindsEveryAssetOnAPlainStaticServer) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ClientLog log;
    DevSiteRun run;
    ASSERT_TRUE(run.start({"--exact-names"}));
    const std::vector<std::string> pages = {"page=lager",       "page=schmied",  "page=markt",
                                            "page=inventar",    "page=auktionshaus", "page=liga",
                                            "page=soeldner",    "page=bank",     "page=katakomben",
                                            "page=rank",        "page=editor",   "page=arena"};
    size_t next = 0;
    double pageAt = -1;
    Quiet quiet;
    // Each wait lasts until the client has been quiet for a while (everything it asked for has come
    // or failed), and at most as long as a page took before the waits looked at it.
    const std::vector<TourStep> tour = {
        // The login screen's pictures and the newbie notice first, then each of the gallery's shots
        // zoomed in turn (the cards show them one after another, over longer than a tour lasts).
        [&, shot = -1, shotAt = 0.0](App& a, double t, double) mutable {
            const bool settled = quiet.settled();
            if (!a.loginScreen || t < 0.5 || (!settled && t - shotAt < 3.0)) return StepResult::Wait;
            if (++shot < 4) {
                a.loginScreen->zoomedShot = shot;
                shotAt = t;
                quiet.reset();
                return StepResult::Wait;
            }
            a.loginScreen->zoomedShot = -1;
            DevSiteRun::signIn(a, "gladius", "arena123");
            return StepResult::Done;
        },
        [&](App& a, double, double) { return a.screen == 1 && a.mainFrame && a.session.rank > 0 ? StepResult::Done : StepResult::Wait; },
        // Each page until it is quiet, the arena's loading screen last.
        [&](App& a, double t, double since) {
            if (pageAt < 0) {
                pageAt = t - since;
                quiet.reset();
            }
            const bool settled = quiet.settled();
            if (t - pageAt < 0.3 || (!settled && t - pageAt < 3.0)) return StepResult::Wait;
            if (next == pages.size()) return StepResult::Done;
            a.mainFrame->openPage(pages[next++]);
            pageAt = t;
            quiet.reset();
            return StepResult::Wait;
        },
        intoTheArena(),
        [&](App& a, double, double) { return a.screen == 3 && a.arenaScreen ? StepResult::Done : StepResult::Wait; },
        // The arena's level, models, HUD pictures and sounds: the models' clips are asked for as the
        // actors use them, so this wait is the arena's own time, not the client's quiet.
        [&, spShown = false](App& a, double, double since) mutable {
            if (!spShown && since > 2.0) {
                // A victory-point gain at the gladiator: its text carries the SP icon.
                ArenaScreen& arena = *a.arenaScreen;
                arena.addCombatText(arena.playerX, 0, arena.playerZ, "1 Siegpunkte erhalten", 0xff37afd4, 14, {}, true);
                spShown = true;
            }
            return since > 10.0 ? StepResult::Done : StepResult::Wait;
        },
    };
    EXPECT_EQ(runTour(*run.app, tour), tour.size()) << "the tour stopped early";
    log.close(run);
    EXPECT_EQ(log.linesWith("Asset fehlt lokal und auf dem Server"), "");
    // The SP text asked for its icon, and the server had it under that name.
    const std::string fetched = log.linesWith("Asset vom Server geladen");
    EXPECT_NE(fetched.find("Asset vom Server geladen: assets/images/sp_icon.svg"), std::string::npos) << fetched;
}

// The pictures the tour asks for beyond gladius's: another account's camp (the training tiers of
// his own gladiator), the armour's repair window, the arena's belt and the leave summary, on a
// server that matches names in case: every one is there under the name asked for.
TEST(DevSiteScreenshots, AnotherAccountsTourFindsEveryPicture) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ClientLog log;
    DevSiteRun run;
    ASSERT_TRUE(run.start({"--exact-names"}));
    fakes::Shot repairShot, summaryShot;
    const std::vector<TourStep> tour = {
        signInAfter("corvus", 2.0),
        // His camp, then the breastplate's repair window.
        [&](App& a, double, double) {
            if (a.screen != 1 || !a.mainFrame) return StepResult::Wait;
            CampPage& camp = *a.mainFrame->campPage;
            if (!camp.loaded || camp.extra.items.empty()) return StepResult::Wait;
            for (const CampItem& i : camp.snapshot.armor_items)
                if (i.durability < 100) {
                    camp.repairInventoryId = i.inventory_id;
                    camp.repairIsWeapon = false;
                    camp.repairItemName = i.name;
                    camp.repairDurability = i.durability;
                    camp.repairOpenRequest = true;
                    break;
                }
            return StepResult::Done;
        },
        whenQuiet(3.0, [&](App& a) {
            repairShot = fakes::grab(a.window);
            a.mainFrame->openPage("page=arena");
        }),
        intoTheArena(),
        [&](App& a, double, double) {
            if (a.screen != 3 || !a.arenaScreen || !a.arenaScreen->hudLoaded || !a.arenaScreen->spawnPlaced) return StepResult::Wait;
            a.arenaScreen->beltMode = true;
            return StepResult::Done;
        },
        // The belt's pictures, then the leave summary's.
        whenQuiet(3.0, [&](App& a) { a.arenaScreen->requestLeave(); }),
        // A leave asked for within two seconds of a hit is refused with a notice: asked again, as a
        // player clicks again.
        [&](App& a, double, double) {
            if (a.arenaScreen->leaveSummaryOpen) return StepResult::Done;
            a.arenaScreen->requestLeave();
            return StepResult::Wait;
        },
        whenQuiet(3.0, [&](App& a) { summaryShot = fakes::grab(a.window); }),
    };
    const size_t step = runTour(*run.app, tour);
    if (!repairShot.rgba.empty()) fakes::saveScreenshot(repairShot, "dev_tour_repair_armour.png");
    if (!summaryShot.rgba.empty()) fakes::saveScreenshot(summaryShot, "dev_tour_leave_summary.png");
    EXPECT_EQ(step, tour.size()) << "the tour stopped early";
    log.close(run);
    EXPECT_EQ(log.linesWith("Asset fehlt lokal und auf dem Server"), "");
}

// A client whose public folder the launcher's data check filled from the development server (as
// scripts/run-launcher.sh does) draws with the display face the server serves under the two names
// the client looks for, and finds the SP icon at hand.
TEST(DevSiteScreenshots, TheLaunchersDataBringsTheDisplayFace) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ClientLog log;
    DevSiteRun run;
    std::string publicRoot;
    ASSERT_TRUE(run.start({"--exact-names"}, [&](DevSiteRun& r) {
        publicRoot = (r.dir / "client").string();
        Updater updater(r.server.api(), r.server.base(), publicRoot, r.dir / "patch_index.json", r.dir / "program", "");
        updater.updateDataFiles();
    }));
    for (const char* name : {"assets/fonts/Cinzel-Regular.ttf", "assets/fonts/Cinzel-Bold.ttf", "assets/images/sp_icon.svg"})
        EXPECT_TRUE(std::filesystem::is_regular_file(publicRoot + "/" + name)) << name;
    fakes::Shot shot;
    runUntil(*run.app, [&](App& a, double t) {
        if (!a.loginScreen || t < 3.0) return false; // the login screen's pictures and the newbie notice
        shot = fakes::grab(a.window);
        return true;
    });
    ASSERT_FALSE(shot.rgba.empty());
    fakes::saveScreenshot(shot, "dev_login_display_face.png");
    log.close(run);
    const std::string fonts = log.linesWith("Schrift");
    EXPECT_NE(fonts.find("Ostrel-Schrift: " + publicRoot + "/assets/fonts/Cinzel-Regular.ttf"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("Schrift fehlt: " + publicRoot), std::string::npos) << fonts;
}

// The support form opened from the login screen's footer: the logo, drawn over everything, ends
// above the form's card, so the card's title and first rows are readable.
TEST(DevSiteScreenshots, SupportFormIsNotCoveredByTheLogo) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    fakes::Shot shot;
    float logoBottom = 0, cardTop = 0, cardLeft = 0, cardRight = 0;
    double openedAt = -1;
    runUntil(*run.app, [&](App& a, double t) {
        if (!a.loginScreen || t < 1.0) return false;
        CachedTexture* logo = getTexture(landingImagePath(a.config, "newlogo.webp"));
        if (!logo || !logo->drawId) return false;
        if (openedAt < 0) {
            a.loginScreen->openSupport();
            openedAt = t;
            return false;
        }
        if (t - openedAt < 1.5) return false; // the captcha arrives
        shot = fakes::grab(a.window);
        const float s = uiScale(), W = float(shot.width), H = float(shot.height);
        const float lw = 550 * s, gx = 16 * s, gy = 0.35f * gx; // the glow at its widest
        logoBottom = 0.034f * H + lw * float(logo->height) / float(std::max(logo->width, 2)) + gy;
        const float cw = std::min(W - 40 * s, 680 * s), ch = std::min(H - 40 * s, 560 * s);
        cardTop = (H - ch) / 2;
        cardLeft = (W - cw) / 2;
        cardRight = cardLeft + cw;
        return true;
    });
    ASSERT_FALSE(shot.rgba.empty()) << "the logo never arrived";
    fakes::saveScreenshot(shot, "dev_login_support.png");
    ASSERT_EQ(shot.height, 900);
    EXPECT_LT(logoBottom, cardTop);
    // The card's own fill (#3A2810) runs along its top edge, not hidden by the logo's ring.
    const int row = int(cardTop) + 4;
    EXPECT_GT(shot.near(0x3A2810, 6, int(cardLeft) + 8, row, int(cardRight) - 8, row + 1),
              size_t((cardRight - cardLeft - 16) * 0.9f));
}

// Scrolled to its end at 1600×900, the hub shows the whole footer inside the window, BEWERBUNGEN
// and its neighbours included.
TEST(DevSiteScreenshots, HubFooterLiesInsideTheWindow) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    fakes::Shot shot;
    bool sent = false;
    double shownAt = -1;
    float maxScroll = 0, contentHeight = 0, innerBottom = 0;
    runUntil(*run.app, [&](App& a, double t) {
        if (!sent && a.loginScreen && t > 1.0) {
            DevSiteRun::signIn(a, "gladius", "arena123");
            sent = true;
        }
        if (a.screen != 1 || !a.mainFrame) return false;
        if (shownAt < 0) shownAt = t;
        ImGuiWindow* stage = ImGui::FindWindowByName("##brisel-stage");
        if (!stage || t - shownAt < 2.5) return false; // the camp's data and pictures arrive
        if (stage->Scroll.y < stage->ScrollMax.y || t - shownAt < 3.0) {
            ImGui::SetScrollY(stage, stage->ScrollMax.y);
            return false;
        }
        shot = fakes::grab(a.window);
        maxScroll = stage->ScrollMax.y;
        contentHeight = stage->ContentSize.y;
        innerBottom = stage->InnerRect.Max.y;
        return true;
    });
    ASSERT_FALSE(shot.rgba.empty()) << "the hub never showed";
    fakes::saveScreenshot(shot, "dev_hub_footer.png");
    ASSERT_EQ(shot.height, 900);
    EXPECT_GT(maxScroll, 0.0f) << "content " << contentHeight;
    // The footer's clickable entries (#E8D5A0 in the gold skin): the rows that carry them lie above
    // the stage's lower edge, with the whole line of text there.
    int first = -1, last = -1;
    for (int y = 0; y < shot.height; ++y)
        if (shot.near(0xE8D5A0, 48, shot.width / 4, y, shot.width * 3 / 4, y + 1) > 3) {
            if (first < 0) first = y;
            last = y;
        }
    ASSERT_GE(first, 0) << "no footer text seen";
    EXPECT_LT(float(last), innerBottom - 2);
    EXPECT_GE(last - first, 5);
}
