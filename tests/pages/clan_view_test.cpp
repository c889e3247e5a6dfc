// The catacombs page's controls in the headless UI: disabled buttons while a request is out, the
// view tabs, the two-step questions, the leaders' rights panel and what each rank of member sees.
#include "tests/pages/clan_page_fixture.h"

namespace {

[[maybe_unused]] const bool httpReady = testsupport::useHttpEnvironment();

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
    press("##br-ok");
    EXPECT_EQ(page->battleIndex, -1);
    EXPECT_EQ(page->view, "battles");
    press("##back-prof");
    EXPECT_EQ(page->view, "overview");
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
    choose("##clans", "[UMB] Umbra Noctis (Lv.6)", 1);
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
    choose("##paywho", "brutus", 104);
    EXPECT_EQ(page->payoutUserId, 104);

    page->view = "manage";
    drawPage();
    choose("##rights-who", "brutus##m104");
    EXPECT_EQ(page->rightsUserId, 104);
    choose("##rights-who", "zweifaktor (Co-Anführer)##m102");
    EXPECT_EQ(page->rightsUserId, 102);
    EXPECT_TRUE(page->permPayouts); // that member's saved rights are back

    choose("##relclan", "[UMB] Umbra Noctis (Lv.6)##rc2");
    EXPECT_EQ(page->relationClanId, 2);
    choose("##relclan", "[FER] Ferrum Legio (Lv.4)##rc1"); // the own clan is not offered
    EXPECT_EQ(page->relationClanId, 2);
    choose("##relclan", "Clan auswählen");
    EXPECT_EQ(page->relationClanId, 0);
    EXPECT_EQ(posts(), 0u);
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
