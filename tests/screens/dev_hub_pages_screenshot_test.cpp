// The hub's pages as a new user meets them by following the README's table: the real program
// against the development server's own program, signed in through the login screen, with an empty
// client folder, so every picture arrives through the download path. One sign-in visits several
// pages in the order a player clicks them; each step waits for the page to show the server's
// answer, and the frame is saved as PNG.
#include "app/json_read.h"
#include "app/key_queue.h"
#include "gfx/model.h"
#include "pages/camp/camp_page.h"
#include "pages/clan/clan_page.h"
#include "pages/editor/editor_page.h"
#include "pages/league/league_page.h"
#include "pages/market/market_page.h"
#include "pages/rank/rank_page.h"
#include "pages/web/web_page.h"
#include "screens/main_frame.h"
#include "shell/app.h"
#include "tests/fakes/dev_site_run.h"
#include "tests/fakes/window_bound.h"
#include "tests/fakes/window_shot.h"
#include "ui/widgets.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using fakes::DevSiteRun;
using fakes::haveDisplay;
using fakes::runUntil;

namespace {

// One thing the player does and what the page shows for it once the server answered.
struct Step {
    const char* what;
    std::function<void(App&)> act;
    std::function<bool(App&)> shown;
    const char* picture = nullptr; // saved a moment after it shows, when set
};

// Walks the steps in order, each acted once and then waited for; returns the step that never
// showed, empty when all did.
std::string walk(App& app, const std::vector<Step>& steps, double perStep = 20) {
    size_t i = 0;
    bool acted = false;
    double actedAt = 0, shownAt = -1;
    std::string stuck;
    runUntil(app, [&](App& a, double t) {
        if (i == steps.size()) return true;
        const Step& s = steps[i];
        if (!acted) {
            if (t < 1.0) return false; // the login screen's first frames
            fakes::phase(s.what);
            if (s.act) s.act(a);
            acted = true;
            actedAt = t;
            return false;
        }
        if (shownAt < 0) {
            if (s.shown(a)) shownAt = t;
            else if (t - actedAt > perStep) {
                stuck = s.what;
                return true;
            }
            return false;
        }
        if (s.picture) {
            if (t - shownAt < 1.5) return false; // the page's pictures arrive
            fakes::saveScreenshot(fakes::grab(a.window), s.picture);
        }
        ++i;
        acted = false;
        shownAt = -1;
        return i == steps.size();
    });
    return stuck;
}

Step signIn(const char* user) {
    return {"sign in", [user](App& a) { DevSiteRun::signIn(a, user, "arena123"); },
            // The camp's reply fills the header before a tab is clicked.
            [](App& a) { return a.screen == 1 && a.mainFrame && a.session.rank > 0; }};
}

MainFrame& hub(App& a) { return *a.mainFrame; }

using fakes::click;

// The middle of navigation tab `index` of `count`: the tabs share the stage's inner width equally,
// in the bar below the header, the stage centred in the window beside its scroll bar.
ImVec2 tabCentre(int index, int count) {
    const float z = uiZoom();
    const float available = ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().ScrollbarSize;
    const float stage = 1135 * z, inner = stage - 2 * 42 * z;
    const float margin = stage > available + 1 ? 0.0f : std::floor((available - stage) * 0.5f);
    const float tab = inner / float(count);
    return ImVec2(margin + 42 * z + (float(index) + 0.5f) * tab, 72 * z + 17 * z);
}

// The founding form's button, pressed with the name and tag filled in, until the page has the
// server's message.
Step foundClan(std::string name, std::string tag, const char* picture) {
    return {"GRÜNDEN",
            [name, tag](App& a) {
                ClanPage& c = *hub(a).clanPage;
                c.newClanName = name;
                c.newClanTag = tag;
                c.postAction({{"action", "create_clan"},
                              {"clan_name", c.newClanName},
                              {"clan_tag", c.newClanTag},
                              {"clan_web", c.clanWebsite},
                              {"clan_text", ""}});
            },
            [](App& a) { return !hub(a).clanPage->busy() && !hub(a).clanPage->message.empty(); }, picture};
}

bool hasUser(const Json& list, const char* name) {
    for (const Json& e : list)
        if (jsonString(e, "username") == name) return true;
    return false;
}

} // namespace

// corvus has neither premium nor a clan: EDITOR refuses him, KATAKOMBEN offers the founding form,
// and a founding he sends is answered by the server.
TEST(DevHubPagesScreenshots, CorvusMeetsTheEditorsRefusalAndTheFoundingForm) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    bool ownClanShown = true;
    const std::vector<Step> steps = {
        signIn("corvus"),
        {"EDITOR", [](App& a) { hub(a).openPage("page=editor"); },
         [](App& a) { return hub(a).editorPage->loaded && !hub(a).editorPage->busy(); }, "dev_hub_editor_refusal.png"},
        {"KATAKOMBEN",
         [](App& a) { hub(a).openPage("page=katakomben"); },
         [&](App& a) {
             ClanPage& c = *hub(a).clanPage;
             if (!c.loaded || c.busy()) return false;
             ownClanShown = c.snapshot.contains("clan") && c.snapshot["clan"].is_object();
             return true;
         },
         "dev_hub_clan_founding_form.png"},
        // The founding form's button, filled in.
        foundClan("Corvi Noctis", "CRV", "dev_hub_clan_founding_sent.png"),
    };
    const std::string stuck = walk(*run.app, steps);
    ASSERT_EQ(stuck, "") << "stuck at this step";
    const EditorPage& editor = *run.app->mainFrame->editorPage;
    EXPECT_TRUE(editor.locked);
    EXPECT_FALSE(editor.message.empty());
    EXPECT_FALSE(editor.arenaReady) << "a refused editor reads no arena";
    EXPECT_FALSE(ownClanShown) << "corvus has no clan to show";
    EXPECT_EQ(run.app->session.clanTag, "");
    // He has 30.000 silver of the 200.000 a clan costs: the server refuses, nothing is founded.
    const ClanPage& clan = *run.app->mainFrame->clanPage;
    EXPECT_EQ(clan.message, "Nicht genug Silber.");
    EXPECT_FALSE(clan.messageOk);
}

// gladius: EDITOR places a decoration and SPEICHERN keeps it (the editor opened again reads it back
// from the server); KATAKOMBEN shows his clan, the letter search C and the name search cassius;
// RANGLISTE has him at 42 and pages by 50 to an empty page past the last rank.
TEST(DevHubPagesScreenshots, GladiusEditorClanAndRankings) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    std::string placedFile, savedMessage, clanName, profileName;
    Json letterResults, meRow, objectsAfter, pageTwoFirst, pastEnd, found, clanRows;
    auto pickAndPlace = [&](App& a) {
        EditorPage& e = *hub(a).editorPage;
        e.armEntry(0); // the first decoration of the catalog
        placedFile = jsonString(e.catalog()[0], "file");
        e.placeArmed(-6, 0);
        e.save();
    };
    auto rankShown = [](int start) {
        return [start](App& a) {
            RankPage& r = *hub(a).rankPage;
            return r.loaded && !r.busy() && r.start == start;
        };
    };
    const std::vector<Step> steps = {
        signIn("gladius"),
        {"EDITOR", [](App& a) { hub(a).openPage("page=editor"); },
         [](App& a) { return hub(a).editorPage->arenaReady && !hub(a).editorPage->busy(); }},
        {"place and SPEICHERN", pickAndPlace,
         [&](App& a) {
             EditorPage& e = *hub(a).editorPage;
             if (e.busy() || e.message.empty()) return false;
             savedMessage = e.message;
             return gfx::Model::get(e.modelPathFor(placedFile))->ready();
         },
         "dev_hub_editor_saved.png"},
        // The editor fills the window: VERLASSEN leads back to the camp.
        {"VERLASSEN", [](App& a) { hub(a).editorPage->navigation = "page=lager"; },
         [](App& a) { return hub(a).isCurrentPage("page=lager"); }},
        {"EDITOR again", [](App& a) { hub(a).openPage("page=editor"); },
         [&](App& a) {
             EditorPage& e = *hub(a).editorPage;
             if (!e.arenaReady || e.busy()) return false;
             objectsAfter = e.objects;
             return true;
         }},
        {"KATAKOMBEN", [](App& a) { hub(a).openPage("page=katakomben"); },
         [&](App& a) {
             ClanPage& c = *hub(a).clanPage;
             if (!c.loaded || c.busy()) return false;
             clanName = jsonString(jsonObject(c.snapshot, "clan"), "name");
             return true;
         },
         "dev_hub_clan.png"},
        // The letter list's entry C.
        {"letter C",
         [](App& a) {
             ClanPage& c = *hub(a).clanPage;
             c.searchLetter = "C";
             c.searchByLetter = true;
             c.searchByName = false;
             c.fetch();
         },
         [&](App& a) {
             ClanPage& c = *hub(a).clanPage;
             if (c.busy() || !c.searchOpen) return false;
             letterResults = c.searchResults;
             return true;
         },
         "dev_hub_clan_letter_c.png"},
        // The name field, Enter.
        {"name cassius",
         [](App& a) {
             ClanPage& c = *hub(a).clanPage;
             c.searchOpen = false;
             c.searchName = "cassius";
             c.searchByLetter = false;
             c.searchByName = true;
             c.fetch();
         },
         [&](App& a) {
             ClanPage& c = *hub(a).clanPage;
             if (c.busy() || c.viewUserId <= 0) return false;
             profileName = jsonString(jsonObject(c.snapshot, "profile"), "username");
             return profileName == "cassius";
         },
         "dev_hub_clan_profile_cassius.png"},
        {"RANGLISTE", [](App& a) { hub(a).openPage("page=rank"); },
         [&](App& a) {
             if (!rankShown(1)(a)) return false;
             for (const Json& row : jsonArray(hub(a).rankPage->snapshot, "rows"))
                 if (jsonBooleanOr(row, "me")) meRow = row;
             return true;
         },
         "dev_hub_rank.png"},
        {">>", [](App& a) { hub(a).rankPage->page(+1); },
         [&](App& a) {
             if (!rankShown(51)(a)) return false;
             const Json& rows = jsonArray(hub(a).rankPage->snapshot, "rows");
             if (!rows.empty()) pageTwoFirst = rows[0];
             return true;
         }},
        {">>", [](App& a) { hub(a).rankPage->page(+1); }, rankShown(101)},
        {">>", [](App& a) { hub(a).rankPage->page(+1); }, rankShown(151)},
        {">> past the last rank", [](App& a) { hub(a).rankPage->page(+1); },
         [&](App& a) {
             if (!rankShown(201)(a)) return false;
             pastEnd = hub(a).rankPage->snapshot;
             return true;
         },
         "dev_hub_rank_past_end.png"},
        // The name field, Enter: the search starts from the top again.
        {"name gladius",
         [](App& a) {
             RankPage& r = *hub(a).rankPage;
             r.playerFilter = "gladius";
             r.start = 1;
             r.startText = "1";
             r.fetch();
         },
         [&](App& a) {
             if (!rankShown(1)(a)) return false;
             found = jsonArray(hub(a).rankPage->snapshot, "rows");
             return true;
         }},
        {"Bester Clan",
         [](App& a) {
             RankPage& r = *hub(a).rankPage;
             r.playerFilter.clear();
             r.chooseType("clan");
         },
         [&](App& a) {
             if (!rankShown(1)(a) || hub(a).rankPage->type != "clan") return false;
             clanRows = jsonArray(hub(a).rankPage->snapshot, "rows");
             return true;
         },
         "dev_hub_rank_clans.png"},
    };
    const std::string stuck = walk(*run.app, steps);
    ASSERT_EQ(stuck, "") << "stuck at this step";

    EXPECT_EQ(savedMessage, "Arena veröffentlicht");
    ASSERT_EQ(objectsAfter.size(), 1u) << objectsAfter.dump();
    EXPECT_EQ(jsonString(objectsAfter[0], "file"), placedFile);
    EXPECT_NEAR(jsonNumber(objectsAfter[0], "x"), -6, 0.01);

    EXPECT_EQ(clanName, "Ferrum Legio");
    ASSERT_FALSE(letterResults.empty());
    EXPECT_TRUE(hasUser(letterResults, "cassius")) << letterResults.dump();
    EXPECT_TRUE(hasUser(letterResults, "corvus")) << letterResults.dump();
    for (const Json& e : letterResults) EXPECT_EQ(jsonString(e, "username").substr(0, 1), "c") << e.dump();
    EXPECT_EQ(profileName, "cassius");

    EXPECT_EQ(jsonInt(meRow, "rank"), 42) << meRow.dump();
    EXPECT_EQ(jsonString(meRow, "name"), "gladius");
    EXPECT_EQ(run.app->session.rank, 42);
    EXPECT_EQ(jsonInt(pageTwoFirst, "rank"), 51) << pageTwoFirst.dump();
    EXPECT_TRUE(jsonArray(pastEnd, "rows").empty());
    EXPECT_EQ(jsonString(pastEnd, "error"), "Keine Einträge gefunden.");
    ASSERT_EQ(found.size(), 1u) << found.dump();
    EXPECT_EQ(jsonInt(found[0], "rank"), 42);
    EXPECT_EQ(jsonString(found[0], "name"), "gladius");
    bool ferrum = false;
    for (const Json& row : clanRows) ferrum = ferrum || jsonString(row, "name") == "Ferrum Legio";
    EXPECT_TRUE(ferrum) << clanRows.dump();
}

// gladius at level 8: KAMPFPLÄTZE opens the practice arena and keeps the Arena von Capua for level
// 10; its fifth view SÖLDNER lists the mercenaries; MARKT sells from the depot and the header's
// purse pays for it; the auction house lists its lots.
TEST(DevHubPagesScreenshots, GladiusArenaCardsMercenariesAndMarket) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    Json cards, mercenaries, bought, auctions, bidLot;
    bool bidGold = false;
    int64_t bidAmount = 0;
    double bidPurseBefore = 0, bidPurseAfter = 0;
    int level = 0;
    double purseBefore = 0, purseAfter = 0;
    std::string notice;
    auto purse = [&](App& a) { return jsonBooleanOr(bought, "gold") ? a.session.gold : a.session.silver; };
    const std::vector<Step> steps = {
        signIn("gladius"),
        {"KAMPFPLÄTZE", [](App& a) { hub(a).openPage("page=liga"); },
         [&](App& a) {
             LeaguePage& l = *hub(a).leaguePage;
             if (!l.loaded || l.busy() || l.view != "gladiator") return false;
             cards = jsonArray(l.snapshot, "cards");
             level = a.session.level;
             return !cards.empty();
         },
         "dev_hub_arena_cards.png"},
        // The fifth tab of the page's bar.
        {"SÖLDNER",
         [](App& a) {
             LeaguePage& l = *hub(a).leaguePage;
             l.view = "soeldner";
             l.notice.clear();
             l.loaded = false;
             l.fetch();
         },
         [&](App& a) {
             LeaguePage& l = *hub(a).leaguePage;
             if (!l.loaded || l.busy() || l.view != "soeldner") return false;
             mercenaries = jsonArray(l.snapshot, "chars");
             return true;
         },
         "dev_hub_mercenaries.png"},
        {"MARKT", [](App& a) { hub(a).openPage("page=markt&cat=items"); },
         [](App& a) {
             MarketPage& m = *hub(a).marketPage;
             return m.loaded && !m.busy() && !jsonArray(m.snapshot, "depot").empty();
         }},
        // KAUFEN on the first depot row the purse affords.
        {"KAUFEN",
         [&](App& a) {
             MarketPage& m = *hub(a).marketPage;
             for (const Json& d : jsonArray(m.snapshot, "depot")) {
                 const bool gold = jsonBooleanOr(d, "gold");
                 if (jsonBooleanOr(d, "disabled") || jsonNumber(d, "price") <= 0 ||
                     jsonNumber(d, "price") > (gold ? a.session.gold : a.session.silver))
                     continue;
                 bought = d;
                 break;
             }
             purseBefore = purse(a);
             if (!bought.is_null()) m.buyItem(jsonInt(bought, "id"), 1, "", "", "");
         },
         [&](App& a) {
             MarketPage& m = *hub(a).marketPage;
             if (bought.is_null() || m.busy() || purse(a) == purseBefore) return false;
             purseAfter = purse(a);
             notice = m.notice;
             return true;
         },
         "dev_hub_market_bought.png"},
        {"AUKTIONSHAUS", [](App& a) { hub(a).openPage("page=auktionshaus"); },
         [&](App& a) {
             MarketPage& m = *hub(a).marketPage;
             if (!m.showAuction || !m.loaded || m.busy() || !m.snapshot.contains("auctions")) return false;
             auctions = jsonArray(m.snapshot, "auctions");
             return true;
         },
         "dev_hub_auction_house.png"},
        // BIETEN on the first lot of another seller that runs long enough for the bid to arrive; a bid
        // is paid at once.
        {"BIETEN",
         [&](App& a) {
             for (const Json& lot : auctions)
                 if (!jsonBooleanOr(lot, "own") && jsonInt(lot, "seconds_left") > 15) {
                     bidLot = lot;
                     break;
                 }
             if (bidLot.is_null()) return;
             bidGold = jsonBooleanOr(bidLot, "gold");
             bidAmount = bidGold ? std::max<int64_t>(jsonInt(bidLot, "start"), 1) : 100;
             bidPurseBefore = bidGold ? a.session.gold : a.session.silver;
             hub(a).marketPage->postAction({{"action", "bid"},
                                            {"auction_id", std::to_string(jsonInt(bidLot, "id"))},
                                            {"bid_amount", std::to_string(bidAmount)},
                                            {"return_page", "auktionshaus"}});
         },
         [&](App& a) {
             const double now = bidGold ? a.session.gold : a.session.silver;
             if (bidLot.is_null() || hub(a).marketPage->busy() || now == bidPurseBefore) return false;
             bidPurseAfter = now;
             return true;
         },
         "dev_hub_auction_bid.png"},
    };
    const std::string stuck = walk(*run.app, steps);
    ASSERT_EQ(stuck, "") << "stuck at this step";

    EXPECT_EQ(level, 8);
    ASSERT_GE(cards.size(), 2u);
    EXPECT_EQ(jsonString(cards[0], "name"), "Übungsarena");
    EXPECT_TRUE(jsonBooleanOr(cards[0], "playable"));
    EXPECT_EQ(jsonString(cards[1], "name"), "Arena von Capua");
    EXPECT_FALSE(jsonBooleanOr(cards[1], "playable"));
    EXPECT_EQ(jsonString(cards[1], "status"), "Ab Stufe 10");
    EXPECT_FALSE(mercenaries.empty());

    ASSERT_FALSE(bought.is_null()) << "nothing in the depot the purse affords";
    EXPECT_NEAR(purseBefore - purseAfter, jsonNumber(bought, "price"), 0.01) << bought.dump();
    EXPECT_NE(notice.find("gekauft"), std::string::npos) << notice;
    EXPECT_FALSE(auctions.empty());
    ASSERT_FALSE(bidLot.is_null()) << auctions.dump();
    EXPECT_NEAR(bidPurseBefore - bidPurseAfter, double(bidAmount), 0.01) << bidLot.dump();
}

// praetor is an administrator without a clan, with 450.000 silver: the hub shows him the ADMIN tab,
// which opens the server's administration page, and KATAKOMBEN lets him found a clan for the
// 200.000 silver the form names; the purse pays exactly that, and from then on the session carries
// the new clan's tag (the camp names the clan, the arena's top bar shows the tag).
TEST(DevHubPagesScreenshots, PraetorReachesTheAdminTabAndFoundsAClan) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    bool admin = false;
    std::string adminDoc;
    double silverBefore = 0, silverAfter = 0;
    auto campRead = [](App& a) {
        const CampPage& camp = *hub(a).campPage;
        return camp.loaded && !camp.extra.items.empty() && !camp.snapshotReply.valid() && !camp.extraReply.valid();
    };
    const std::vector<Step> steps = {
        signIn("praetor"),
        {"LAGER", [](App& a) { hub(a).openPage("page=lager"); },
         [&](App& a) {
             // The read also asks for the happy hour's notice, which opens at the next draw.
             if (!campRead(a) || hub(a).campPage->happyHourOpenRequest) return false;
             admin = a.session.isAdmin;
             silverBefore = a.session.silver;
             return true;
         }},
        // The happy hour's notice is modal: a click anywhere else only closes it, so the player
        // closes it first (Escape, as VERSTANDEN does).
        {"notice closed",
         [](App&) {
             keyqueue::onKey(GLFW_KEY_ESCAPE, GLFW_PRESS);
             keyqueue::onKey(GLFW_KEY_ESCAPE, GLFW_RELEASE);
         },
         [](App&) { return !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); },
         "dev_hub_admin_tabs.png"},
        // The eighth of nine tabs, before LOGOUT: a click opens the server's page in the hub.
        {"ADMIN", [](App&) { click(tabCentre(7, 9)); },
         [&](App& a) {
             const WebPage& w = *hub(a).webPage;
             if (!hub(a).isCurrentPage("page=admin") || w.busy()) return false;
             adminDoc = w.currentDocument().dump();
             return adminDoc.find("Administration") != std::string::npos;
         },
         "dev_hub_admin_page.png"},
        {"KATAKOMBEN", [](App& a) { hub(a).openPage("page=katakomben"); },
         [](App& a) { return hub(a).clanPage->loaded && !hub(a).clanPage->busy(); }},
        foundClan("Praetoriani", "PRT", "dev_hub_clan_founded.png"),
        {"LAGER again",
         [](App& a) {
             hub(a).openPage("page=lager");
             hub(a).campPage->refresh();
         },
         [&](App& a) {
             if (!campRead(a)) return false;
             silverAfter = a.session.silver;
             return true;
         },
         "dev_hub_clan_founded_header.png"},
    };
    const std::string stuck = walk(*run.app, steps);
    ASSERT_EQ(stuck, "") << "stuck at this step";
    EXPECT_TRUE(admin);
    EXPECT_NE(adminDoc.find("Administration"), std::string::npos) << adminDoc;
    const ClanPage& clan = *run.app->mainFrame->clanPage;
    EXPECT_TRUE(clan.messageOk) << clan.message;
    EXPECT_DOUBLE_EQ(silverBefore - silverAfter, 200000);
    EXPECT_EQ(run.app->session.clanTag, "PRT");
}

// corvus has 90 gold and 30.000 silver. The camp's purchases that cost more than his purse holds are
// refused with the short purse's message and take nothing (the repair of all weapons, poison
// alloys, ability items, ammunition); those he can pay take their price and no more (the repair of
// all armour, tin alloys for silver).
TEST(DevHubPagesScreenshots, CampPurchasesBeyondThePurseAreRefused) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    DevSiteRun run;
    ASSERT_TRUE(run.start());
    struct Purchase {
        const char* what;
        CampFields fields;
        const char* message; // empty: the success text
        double goldPaid, silverPaid;
    };
    // His bow is the camp's item 113; the armour's wear costs 16 (Brustpanzer) and 26 (Holzschild).
    const Purchase purchases[] = {
        {"all weapons", {{"action", "repair_all_weapons"}}, "Nicht genug Gold.", 0, 0},
        {"poison alloy", {{"action", "buy_alloy"}, {"alloy_type", "poison"}, {"amount", "10"}}, "Nicht genug Gold.", 0, 0},
        {"ability", {{"action", "buy_ability"}, {"amount", "10"}}, "Nicht genug Gold.", 0, 0},
        {"ammunition",
         {{"action", "buy_speer"}, {"inventory_id", "113"}, {"amount", "10"}, {"client_snapshot", "1"}},
         "Nicht genug Gold.", 0, 0},
        {"all armour", {{"action", "repair_all_armor"}}, "", 42, 0},
        {"tin alloy", {{"action", "buy_alloy"}, {"alloy_type", "tin"}, {"amount", "10"}}, "", 0, 600},
        {"poison alloy, now", {{"action", "buy_alloy"}, {"alloy_type", "poison"}, {"amount", "10"}}, "Nicht genug Gold.", 0, 0},
    };
    struct Seen {
        double goldBefore = 0, silverBefore = 0, goldAfter = 0, silverAfter = 0;
        std::string message;
        bool error = false;
    };
    std::vector<Seen> seen(std::size(purchases));
    auto campRead = [](App& a) {
        const CampPage& camp = *hub(a).campPage;
        return camp.loaded && !camp.extra.items.empty() && !camp.snapshotReply.valid() && !camp.extraReply.valid() &&
               !camp.actionPending();
    };
    std::vector<Step> steps = {
        signIn("corvus"),
        {"LAGER", [](App& a) { hub(a).openPage("page=lager"); },
         [&](App& a) { return campRead(a) && !hub(a).campPage->happyHourOpenRequest; }},
        // The happy hour's notice first, so the page's message can be seen.
        {"notice closed",
         [](App&) {
             keyqueue::onKey(GLFW_KEY_ESCAPE, GLFW_PRESS);
             keyqueue::onKey(GLFW_KEY_ESCAPE, GLFW_RELEASE);
         },
         [](App&) { return !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }},
    };
    for (size_t i = 0; i < std::size(purchases); ++i) {
        const Purchase& p = purchases[i];
        Seen& k = seen[i];
        steps.push_back({p.what,
                         [&p, &k](App& a) {
                             k.goldBefore = a.session.gold;
                             k.silverBefore = a.session.silver;
                             hub(a).campPage->message.clear();
                             hub(a).campPage->postAction(p.fields, "Gekauft.");
                         },
                         [&k, campRead](App& a) {
                             const CampPage& camp = *hub(a).campPage;
                             // The reply's message, then the camp read again after it.
                             if (camp.message.empty() || !campRead(a)) return false;
                             k.goldAfter = a.session.gold;
                             k.silverAfter = a.session.silver;
                             k.message = camp.message;
                             k.error = camp.messageIsError;
                             return true;
                         },
                         i == 0 ? "dev_hub_camp_short_purse.png" : nullptr});
    }
    const std::string stuck = walk(*run.app, steps);
    ASSERT_EQ(stuck, "") << "stuck at this step";
    for (size_t i = 0; i < std::size(purchases); ++i) {
        const Purchase& p = purchases[i];
        const Seen& k = seen[i];
        SCOPED_TRACE(p.what);
        EXPECT_EQ(k.message, *p.message ? p.message : "Gekauft.");
        EXPECT_EQ(k.error, *p.message != 0);
        EXPECT_DOUBLE_EQ(k.goldBefore - k.goldAfter, p.goldPaid) << k.goldBefore << " -> " << k.goldAfter;
        EXPECT_DOUBLE_EQ(k.silverBefore - k.silverAfter, p.silverPaid) << k.silverBefore << " -> " << k.silverAfter;
    }
    EXPECT_DOUBLE_EQ(seen.front().goldBefore, 90);
    EXPECT_DOUBLE_EQ(seen.back().goldAfter, 48);
}
