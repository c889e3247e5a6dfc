// The catacombs page's controls in the headless UI: disabled buttons while a request is out, the
// view tabs, the two-step questions, the leaders' rights panel and what each rank of member sees.
#include "pages/clan/clan_readers.h"
#include "pages/long_lists.h"
#include "tests/fakes/drawn_text.h"
#include "tests/pages/clan_page_fixture.h"
#include "ui/fonts.h"
#include "ui/widgets.h"
#include "tests/fakes/http_environment.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cfloat>
#include <iterator>

namespace {

TEST_F(ClanPageTest, ButtonsWaitForTheAnswerInFlight) {
    freshSite();
    ASSERT_TRUE(settle());
    page->view = "manage";
    drawPage();
    web.on("POST", std::string(kPagePath) + "?page=katakomben",
           fakes::Reply{200, R"({"ok":true,"profile":{"own":true},"message":"spät"})", "application/json", 300});
    press("##co-set");
    ASSERT_TRUE(page->busy());
    for (const char* other : {"##co-rev", "##desc", "##mkick104", "##leave", "##appok501"}) press(other);
    EXPECT_FALSE(page->confirmLeave); // local-only buttons are disabled too
    ASSERT_TRUE(settle());
    EXPECT_EQ(posts(), 1u);
    EXPECT_EQ(page->message, "spät");
}

TEST_F(ClanPageTest, ViewTabsToggleAndTheBattlesTabRefetches) {
    freshSite();
    ASSERT_TRUE(settle());
    const size_t gets = web.count(kPagePath);
    press("##fights");
    EXPECT_EQ(page->view, "battles");
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kPagePath), gets + 1);
    EXPECT_EQ(web.last(kPagePath)->param("view"), "battles");
    EXPECT_EQ(page->snapshot["sessions"].size(), 10u);

    // A row opens the report (also while busy); a second click on the tab closes the view.
    press("##sess3");
    EXPECT_EQ(page->battleIndex, 3);
    press("##fights");
    EXPECT_EQ(page->view, "overview");
    EXPECT_EQ(page->battleIndex, -1);
    EXPECT_EQ(web.count(kPagePath), gets + 1);
    // Only eight sessions are listed.
    page->view = "battles";
    press("##sess8");
    EXPECT_EQ(page->battleIndex, -1);

    press("##edit");
    EXPECT_EQ(page->view, "settings");
    press("##avatar");
    EXPECT_EQ(page->view, "avatar");
    EXPECT_EQ(web.count(kPagePath), gets + 1);
}

TEST_F(ClanPageTest, BattleReportClosesWithItsButton) {
    freshSite();
    ASSERT_TRUE(settle());
    press("##fights");
    ASSERT_TRUE(settle());
    press("##sess0");
    ASSERT_EQ(page->battleIndex, 0);
    // The report's button, centred 36 units above the inner frame's bottom.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    clickPage(ImVec2(display.x / 2, (display.y + 420) / 2 - 10 - 36 + 13));
    EXPECT_EQ(page->battleIndex, -1);
    EXPECT_EQ(page->view, "battles");
    press("##back-prof");
    EXPECT_EQ(page->view, "overview");
}

TEST_F(ClanPageTest, OpenBattleReportTakesTheClicksMeantForThePageBelow) {
    freshSite();
    ASSERT_TRUE(settle());
    press("##fights");
    ASSERT_TRUE(settle());
    const size_t requests = web.requests().size();
    // The "edit" tab: under the search strip and the profile's bar, below the portrait.
    const ImVec2 editTab(8 + 62, 26 + 20 + 140 + 10);
    for (bool reportOpen : {true, false}) {
        SCOPED_TRACE(reportOpen);
        page->view = "battles";
        page->battleIndex = -1;
        if (reportOpen) press("##sess0");
        clickPage(editTab);
        EXPECT_EQ(page->view, reportOpen ? "battles" : "settings");
        EXPECT_EQ(page->battleIndex, reportOpen ? 0 : -1);
    }
    // Buttons that post, under the dimming: none of them sends anything.
    page->view = "battles";
    press("##sess0");
    for (float y = 0; y < 1200; y += 6)
        for (float x = 4; x < kWidth; x += 24) {
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = ImVec2(x, y);
            io.MouseDown[0] = true;
            drawPage();
            io.MouseDown[0] = false;
            drawPage();
        }
    EXPECT_EQ(page->battleIndex, 0);
    EXPECT_EQ(posts(), 0u);
    EXPECT_EQ(web.requests().size(), requests);
}

TEST_F(ClanPageTest, LeavingAndHandingOverAskFirst) {
    freshSite();
    ASSERT_TRUE(settle());
    page->view = "manage";
    drawPage();
    press("##leave");
    EXPECT_TRUE(page->confirmLeave);
    press("##co-own");
    EXPECT_TRUE(page->confirmTransfer);
    EXPECT_EQ(posts(), 0u);
    press("##co-own-no");
    EXPECT_FALSE(page->confirmTransfer);
    press("##co-own");
    press("##co-own-yes");
    ASSERT_TRUE(settle());
    ASSERT_EQ(posts(), 1u);
    EXPECT_NE(web.last(kPagePath)->body.find("action=transfer_clan_owner&target_user_id=102"), std::string::npos);
    // The answer lowers both questions.
    EXPECT_FALSE(page->confirmLeave);
    EXPECT_FALSE(page->confirmTransfer);
    EXPECT_EQ(page->message, "zweifaktor ist jetzt Anführer.");
}

TEST_F(ClanPageTest, RightsTicksComeBackFromEachSnapshot) {
    freshSite();
    ASSERT_TRUE(settle());
    page->view = "manage";
    drawPage();
    EXPECT_EQ(page->rightsUserId, 102);
    EXPECT_TRUE(page->permPayouts);
    EXPECT_FALSE(page->permRelations);
    EXPECT_TRUE(page->permPostInfo);

    // Unsaved ticks are dropped by a new snapshot and by picking another member.
    page->permRelations = true;
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(page->permRelations);
    page->permRelations = true;
    page->rightsUserId = 104; // no rights saved for this member
    drawPage();
    EXPECT_FALSE(page->permPayouts);
    EXPECT_FALSE(page->permRelations);

    // A pick that is not an eligible member falls back to the first one.
    for (int32_t bad : {101, 106, 0, -1}) {
        page->rightsUserId = bad;
        drawPage();
        EXPECT_EQ(page->rightsUserId, 102) << bad;
    }

    // Ticks as typed are what is saved.
    page->rightsUserId = 102;
    drawPage();
    page->permPayouts = false;
    page->permKickMembers = true;
    page->permSetTax = true;
    press("##co-save");
    ASSERT_TRUE(settle());
    EXPECT_NE(web.last(kPagePath)->body.find(
                  "action=save_co_leader_permissions&target_user_id=102&perm_accept_members=1&perm_kick_members=1&"
                  "perm_set_tax=1&perm_post_info=1&client_snapshot=1"),
              std::string::npos)
        << web.last(kPagePath)->body;
    drawPage();
    EXPECT_TRUE(page->permSetTax); // saved on the server, loaded again
}

// What a co-leader with only some rights is offered, and a member without rights.
TEST_F(ClanPageTest, ManageTabFollowsTheRights) {
    struct Case {
        const char* perms;
        std::vector<const char*> offered;
        std::vector<const char*> absent;
    } cases[] = {
        {R"({"kick":true})", {"##mkick104", "##leave"}, {"##appok501", "##relm0", "##desc", "##co-set", "##mkick103"}},
        {R"({"manage":true,"relations":true})", {"##appok501", "##okwars2"}, {"##mkick104", "##desc"}},
        {"null", {"##leave"}, {"##mkick104", "##appok501", "##okwars2", "##co-set"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perms);
        const std::string snapshot = std::string(R"({"ok":true,"in_clan":true,"clan_id":1,"perms":)") + c.perms + R"(,
            "profile":{"own":true,"id":102},"clans":[{"id":1,"name":"Ferrum"},{"id":2,"name":"Umbra"}],
            "members":[{"clan_id":1,"user_id":101,"username":"gladius","is_owner":true},
                       {"clan_id":1,"user_id":102,"username":"zweifaktor","is_co_leader":true},
                       {"clan_id":1,"user_id":104,"username":"brutus"},{"clan_id":2,"user_id":103,"username":"fremd"}],
            "apps":[{"id":501,"username":"corvus","text":"Hallo"}],
            "relations":{"wars":[{"id":2,"name":"Umbra","tag":"UMB","active":true}]},"relationClanId":0})";
        web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{200, snapshot});
        Json answer = Json::parse(snapshot);
        answer["message"] = "ok";
        web.on("POST", kPagePath, fakes::Reply{200, answer.dump()});
        page = std::make_unique<ClanPage>(*app);
        page->view = "manage";
        ASSERT_TRUE(settle());
        for (const char* id : c.absent) {
            press(id);
            EXPECT_FALSE(page->busy()) << id;
            EXPECT_FALSE(page->confirmLeave);
        }
        for (const char* id : c.offered) {
            press(id);
            EXPECT_TRUE(page->busy() || page->confirmLeave) << id;
            ASSERT_TRUE(settle());
            page->confirmLeave = false;
        }
        // The chief's own row is never offered for removal, nor the player's own.
        press("##mkick101");
        press("##mkick102");
        EXPECT_FALSE(page->busy());
    }
}

TEST_F(ClanPageTest, RelationButtonsNeedAPickedClan) {
    freshSite();
    ASSERT_TRUE(settle());
    page->view = "manage";
    drawPage();
    for (int i = 0; i < 4; ++i) {
        press("##relm" + std::to_string(i));
        press("##rele" + std::to_string(i));
    }
    EXPECT_EQ(posts(), 0u);
    // An alliance that needs no answer offers only its end button.
    press("##okallies3");
    EXPECT_EQ(posts(), 0u);
}

// The relations block reads the busy state once, at its start: in the frame of a click on its
// declare row, the relation lists below are still drawn with live buttons, and from the next frame
// on, while the reply is awaited, with disabled ones.
TEST_F(ClanPageTest, TheRelationsBlockReadsTheBusyStateOnce) {
    freshSite();
    ASSERT_TRUE(settle());
    page->view = "manage";
    page->relationClanId = 3;
    drawPage();
    // Whether a disabled button (its dimmed label or its shade) is drawn inside a relation row's box;
    // no rows drawn fails the test.
    auto disabledInRows = [](const ImDrawList* dl) {
        const ImU32 rowBox = 0xFF080C14, dimmedLabel = 0xFF587A8A, shade = 0x6E0C1826;
        std::vector<std::pair<ImVec2, ImVec2>> rows;
        for (int i = 0; i + 3 < dl->VtxBuffer.Size; ++i) {
            const ImDrawVert* v = &dl->VtxBuffer[i];
            if (v[0].col != rowBox || v[2].col != rowBox) continue;
            const float h = v[2].pos.y - v[0].pos.y;
            if (h > 30 && h < 80) rows.push_back({v[0].pos, v[2].pos});
        }
        EXPECT_FALSE(rows.empty());
        for (const ImDrawVert& v : dl->VtxBuffer)
            if (v.col == dimmedLabel || v.col == shade)
                for (const auto& r : rows)
                    if (v.pos.x >= r.first.x && v.pos.x <= r.second.x && v.pos.y >= r.first.y && v.pos.y <= r.second.y) return true;
        return false;
    };
    bool disabledAtRest = true;
    frame([&] {
        page->draw(ImVec2(0, 0), kWidth);
        disabledAtRest = disabledInRows(ImGui::GetWindowDrawList());
    });
    ASSERT_FALSE(disabledAtRest);
    // The reply waits until the test has seen the busy frame (or leaves).
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
        ~Release() { *flag = true; }
    } release;
    web.onHandler("POST", kPagePath, [flag = release.flag](const fakes::RecordedRequest&) {
        while (!*flag) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return fakes::Reply{200, R"({"ok":true})"};
    });
    bool clicked = false, disabledInClickFrame = true;
    for (int i = 0; i < 3 && !clicked; ++i) {
        frame([&] {
            if (i == 0) {
                ImGui::PushID("kata");
                ImGui::ActivateItem(ImGui::GetID("##relm1"));
                ImGui::PopID();
            }
            const bool before = page->busy();
            page->draw(ImVec2(0, 0), kWidth);
            if (!before && page->busy()) {
                clicked = true;
                disabledInClickFrame = disabledInRows(ImGui::GetWindowDrawList());
            }
        });
    }
    ASSERT_TRUE(clicked);
    EXPECT_FALSE(disabledInClickFrame);
    bool disabledWhileBusy = false;
    frame([&] {
        page->draw(ImVec2(0, 0), kWidth);
        disabledWhileBusy = disabledInRows(ImGui::GetWindowDrawList());
    });
    EXPECT_TRUE(disabledWhileBusy);
    *release.flag = true;
    ASSERT_TRUE(settle());
}

TEST_F(ClanPageTest, LetterSearchOverlayOpensAndCloses) {
    freshSite();
    ASSERT_TRUE(settle());
    page->searchLetter = "C";
    page->searchByLetter = true;
    page->fetch();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(page->searchOpen);
    ASSERT_EQ(page->searchResults.size(), 3u); // cassius, celer, corvus
    // The close button sits centred under the list.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float panelBottom = (display.y + 320) / 2;
    click(ImVec2(display.x / 2, panelBottom - 8 - 32 + 11), [&] {
        page->draw(ImVec2(0, 0), kWidth);
        return false;
    });
    EXPECT_FALSE(page->searchOpen);
    EXPECT_TRUE(page->searchLetter.empty());
}

TEST_F(ClanPageTest, GuestViewHasNoClanSection) {
    freshSite();
    ASSERT_TRUE(settle());
    page->viewUserId = 106;
    page->fetch();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(page->snapshot["profile"]["own"].get<bool>());
    EXPECT_EQ(page->profileText, "Anführer der Umbra Noctis. 100% Ruhm, %s und %n stehen hier wörtlich.");
    for (const char* id : {"##ctmembers", "##save-text", "##edit", "##dep-btn"}) {
        press(id);
        EXPECT_FALSE(page->busy()) << id;
    }
    EXPECT_EQ(page->view, "overview");
    press("##ownprof");
    EXPECT_EQ(page->viewUserId, 0);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(page->snapshot["profile"]["own"].get<bool>());
}

} // namespace

namespace {

// Chooses an entry of one of the page's combos: the combo is opened by its identifier, then the
// entry is activated inside the popup window ImGui made for it.
class ClanComboTest : public ClanPageTest {
protected:
    // index: the entry's pushed index where the combo pushes one (-1: none).
    void choose(const char* combo, const char* entry, int index = -1) {
        press(combo);
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_NE(popup, nullptr);
        ImGuiID seed = popup->IDStack.back();
        if (index >= 0) seed = ImHashData(&index, sizeof index, seed);
        const ImGuiID id = ImHashStr(entry, 0, seed);
        frame([&] {
            ImGui::ActivateItem(id);
            page->draw(ImVec2(0, 0), kWidth);
        });
        drawPage(); // the choice lands
        drawPage(); // and the page follows it
    }

    // Width of a text in the page's face of its inputs and pickers.
    float pageTextWidth(const std::string& text) {
        float width = 0;
        frame([&] {
            pushUiFont(11, false);
            width = ImGui::CalcTextSize(text.c_str(), nullptr, false).x;
            popFont();
        });
        return width;
    }
};

TEST_F(ClanComboTest, LetterComboSearchesAndDashCloses) {
    freshSite();
    ASSERT_TRUE(settle());
    const size_t gets = web.count(kPagePath);
    choose("##az", "C");
    EXPECT_EQ(page->searchLetter, "C");
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kPagePath), gets + 1);
    EXPECT_EQ(web.last(kPagePath)->param("search_letter"), "C");
    EXPECT_TRUE(page->searchOpen);

    choose("##az", "-");
    EXPECT_FALSE(page->searchOpen);
    EXPECT_TRUE(page->searchLetter.empty());
    EXPECT_FALSE(page->busy()); // closing asks for nothing
    EXPECT_EQ(web.count(kPagePath), gets + 1);
}

TEST_F(ClanComboTest, PickingAClanSendsNothingAndSteersTheApplication) {
    freshSite();
    ASSERT_TRUE(settle());
    const size_t requests = web.requests().size();
    choose("##clans", "##row", 1); // [UMB] Umbra Noctis (Lv.6)
    EXPECT_EQ(page->applyClanId, 2);
    EXPECT_EQ(web.requests().size(), requests);
    page->applicationText = "Nehmt mich!";
    press("##apply-btn");
    ASSERT_TRUE(settle());
    EXPECT_NE(lastPost()->body.find("action=apply_to_clan&clan_id=2&application_text=Nehmt%20mich%21"),
              std::string::npos);
}

TEST_F(ClanComboTest, MemberAndClanPickers) {
    freshSite();
    ASSERT_TRUE(settle());
    // Rows are told apart by the member's and the clan's id.
    choose("##paywho", "##row", 104); // brutus
    EXPECT_EQ(page->payoutUserId, 104);

    page->view = "manage";
    drawPage();
    choose("##rights-who", "##row", 104);
    EXPECT_EQ(page->rightsUserId, 104);
    choose("##rights-who", "##row", 102); // zweifaktor (Co-Anführer)
    EXPECT_EQ(page->rightsUserId, 102);
    EXPECT_TRUE(page->permPayouts); // that member's saved rights are back

    choose("##relclan", "##row", 2); // [UMB] Umbra Noctis (Lv.6)
    EXPECT_EQ(page->relationClanId, 2);
    choose("##relclan", "##row", 1); // the own clan is not offered
    EXPECT_EQ(page->relationClanId, 2);
    choose("##relclan", "##row", 0); // "Clan auswählen"
    EXPECT_EQ(page->relationClanId, 0);
    EXPECT_EQ(posts(), 0u);
}

// With every clan of a large server in the clan picker and the relations picker, the rows at the
// end of the list are reached by scrolling the list and can be chosen.
TEST_F(ClanComboTest, PickersOfEveryClanReachTheirLastRow) {
    freshSite();
    ASSERT_TRUE(settle());
    Json s = page->snapshot;
    for (int i = 0; i < 6000; ++i)
        s["clans"].push_back({{"id", 10000 + i}, {"tag", "C"}, {"name", "Clan " + std::to_string(i)}, {"level", 1}});
    const int lastIndex = int(s["clans"].size()) - 1;
    web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{200, s.dump()});
    page->fetch();
    ASSERT_TRUE(settle());
    ASSERT_EQ(clan::arrayAt(page->snapshot, "clans").size(), size_t(lastIndex) + 1);

    auto chooseAtTheEnd = [&](const char* combo, int index) {
        press(combo);
        ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_NE(popup, nullptr);
        popup->Scroll.y = 1e9f; // the list's end: the next frame clamps it to the last row
        drawPage();
        drawPage();
        const ImGuiID id = ImHashStr("##row", 0, ImHashData(&index, sizeof index, popup->IDStack.back()));
        frame([&] {
            ImGui::ActivateItem(id);
            page->draw(ImVec2(0, 0), kWidth);
        });
        drawPage();
        drawPage();
    };
    chooseAtTheEnd("##clans", lastIndex); // rows are told apart by their place in the list
    EXPECT_EQ(page->applyClanId, 10000 + 5999);

    page->view = "manage";
    drawPage();
    chooseAtTheEnd("##relclan", 10000 + 5999); // and here by the clan's id
    EXPECT_EQ(page->relationClanId, 10000 + 5999);
    EXPECT_EQ(posts(), 0u);
}

// A reply of half a million entries (250,000 clans and as many members, each as small as a server
// can send it, a long one halfway down and a named one last) lays out as many rows a frame as a
// reply of a hundred clans and members. The clan picker opens as wide as its longest row,
// wherever that stands, and the last row of the picker and of the members tab is reached by
// scrolling.
TEST_F(ClanComboTest, HalfAMillionEntriesLayOutTheRowsOfAHundred) {
    ImGui::GetIO().DisplaySize = ImVec2(1000, 1000); // a window of the usual height
    const std::string longName = "Legion der langen Namen aus den fernen Bergen des Nordens";
    struct Case {
        const char* list;
        const char* view;
        const char* combo; // the picker whose rows are laid out; none: the page's own
        std::string middle, last;
    } cases[] = {
        {"clans", "overview", "##clans", R"({"id":5,"tag":"LNG","name":")" + longName + R"(","level":9})",
         R"({"id":777,"tag":"END","name":"Letzter Clan","level":2})"},
        {"members", "members", nullptr, R"({"user_id":5,"username":")" + longName + R"("})",
         R"({"user_id":777,"username":"Letzter Gladiator","level":3})"},
    };
    auto closePopups = [&] {
        frame([&] {
            if (!GImGui->OpenPopupStack.empty()) ImGui::ClosePopupToLevel(0, false);
            page->draw(ImVec2(0, 0), kWidth);
        });
    };
    size_t laidOut[2][std::size(cases)] = {};
    const size_t lengths[2] = {100, 250000};
    for (int pass = 0; pass < 2; ++pass) {
        const size_t n = lengths[pass];
        std::string body = R"({"ok":true,"profile":{"own":true,"id":101})";
        for (const Case& c : cases) {
            body += std::string(",\"") + c.list + "\":[";
            for (size_t i = 0; i + 1 < n; ++i) body += i == n / 2 ? c.middle + "," : "0,";
            body += c.last + "]";
        }
        web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{200, body + "}"});
        page = std::make_unique<ClanPage>(*app);
        ASSERT_TRUE(settle());
        ASSERT_EQ(clan::arrayAt(page->snapshot, "clans").size(), n);
        for (size_t k = 0; k < std::size(cases); ++k) {
            page->view = cases[k].view;
            drawPage();
            if (cases[k].combo) press(cases[k].combo);
            const size_t before = listRowsLaidOut();
            drawPage();
            laidOut[pass][k] = listRowsLaidOut() - before;
            closePopups();
        }
    }
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.list);
        EXPECT_GT(laidOut[0][k], 0u);
        EXPECT_EQ(laidOut[1][k], laidOut[0][k]);
        page->view = c.view;
        drawPage();
        if (c.combo) {
            const float longest = pageTextWidth("[LNG] " + longName + " (Lv.9)");
            press(c.combo);
            drawPage(); // a popup is measured in its first frame and shown in the next
            ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
            ASSERT_NE(popup, nullptr);
            EXPECT_GE(popup->ContentSize.x, longest - 1);
            popup->Scroll.y = 1e9f; // the list's end: the next frame clamps it to the last row
            drawPage();
            drawPage();
            const int last = int(lengths[1]) - 1;
            const ImGuiID id = ImHashStr("##row", 0, ImHashData(&last, sizeof last, popup->IDStack.back()));
            frame([&] {
                ImGui::ActivateItem(id);
                page->draw(ImVec2(0, 0), kWidth);
            });
            drawPage();
            EXPECT_EQ(page->applyClanId, 777);
            closePopups();
            page->applyClanId = 0; // the members tab of a player without a clan lists the picked one
        } else {
            // The hub's stage scrolls the page by moving its origin up.
            float height = 0;
            frame([&] { height = page->draw(ImVec2(0, 0), kWidth); });
            bool lastShown = false;
            frame([&] {
                page->draw(ImVec2(0, 900 - height), kWidth);
                for (const testsupport::DrawnLine& line :
                     testsupport::drawnLines(ImGui::GetWindowDrawList(), rgbToCol32(0xE8DCC4)))
                    lastShown = lastShown || line.text.rfind("Letzter Gladiator", 0) == 0;
            });
            EXPECT_TRUE(lastShown);
        }
    }
    EXPECT_EQ(posts(), 0u);
}

TEST_F(ClanComboTest, ServerNamesShowWholeInEveryCombo) {
    freshSite();
    ASSERT_TRUE(settle());
    // Names with ImGui's label marks: "##" would hide the rest, "###" would change the row's id.
    const std::string member = "brutus##der Zweite aus Capua mit Beinamen";
    const std::string clan = "Umbra###Noctis der langen Schatten und Nebel";
    for (Json& m : page->snapshot["members"])
        if (m["user_id"] == 104) m["username"] = member;
    for (Json& c : page->snapshot["clans"])
        if (c["id"] == 2) c["name"] = clan;
    struct Case {
        const char* combo;
        const char* view;
        std::string text; // the longest row
        int row;
    } cases[] = {
        {"##paywho", "overview", member, 104},
        {"##clans", "overview", "[UMB] " + clan + " (Lv.6)", 1},
        {"##rights-who", "manage", member, 104},
        {"##relclan", "manage", "[UMB] " + clan + " (Lv.6)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combo);
        page->view = c.view;
        const float width = pageTextWidth(c.text);
        drawPage();
        press(c.combo);
        drawPage(); // a popup is measured in its first frame and shown in the next
        const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->Active);
        // The glyphs of the rows reach as far right as the whole longest name in the page's face.
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        float left = FLT_MAX, right = -FLT_MAX;
        for (const ImDrawVert& v : popup->DrawList->VtxBuffer)
            if (v.uv.x != white.x || v.uv.y != white.y) {
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
            }
        EXPECT_GE(right - left, width - 2);
        frame([&] {
            ImGui::ClosePopupToLevel(0, false);
            page->draw(ImVec2(0, 0), kWidth);
        });
        choose(c.combo, "##row", c.row);
    }
    EXPECT_EQ(page->payoutUserId, 104);
    EXPECT_EQ(page->applyClanId, 2);
    EXPECT_EQ(page->rightsUserId, 104);
    EXPECT_EQ(page->relationClanId, 2);
    EXPECT_EQ(posts(), 0u);
}

TEST_F(ClanPageTest, FailedFirstLoadOffersARetry) {
    web.on("GET", std::string(kPagePath) + "?page=katakomben", fakes::Reply{503, "<html>Wartung</html>", "text/html"});
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->errorText, "Katakomben nicht ladbar (HTTP 503)");
    EXPECT_EQ(web.count(kPagePath), 1u);
    fakes::installClanSite(web, "", "api/");
    // Under the banner.
    clickPage(ImVec2(70, 30 + 12));
    ASSERT_TRUE(settle());
    EXPECT_EQ(web.count(kPagePath), 2u);
    EXPECT_TRUE(page->loaded);
    EXPECT_EQ(page->errorText, "");
}

TEST_F(ClanPageTest, EnterInTheNameBoxSearchesOnlyWithAName) {
    freshSite();
    ASSERT_TRUE(settle());
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 257;
    auto enter = [&] {
        // A click into the box (220 units right of the page's edge, in the top strip) focuses it.
        click(ImVec2(240, 10), [&] {
            page->draw(ImVec2(0, 0), kWidth);
            return false;
        });
        io.KeysDown[257] = true;
        drawPage();
        io.KeysDown[257] = false;
        drawPage();
    };
    const size_t gets = web.count(kPagePath);
    enter();
    EXPECT_FALSE(page->busy());
    EXPECT_EQ(web.count(kPagePath), gets);

    page->searchName = "cassius";
    enter();
    ASSERT_TRUE(settle());
    EXPECT_EQ(page->viewUserId, 106);
    EXPECT_TRUE(page->searchName.empty());
}

} // namespace
