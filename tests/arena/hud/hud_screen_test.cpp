// The HUD on an arena screen built against the fake web back end and the fake arena server.
#include "app/server_text.h"
#include "arena/hud/block_list.h"
#include "arena/hud/hud_format.h"
#include "arena/session/ws_inbox.h"
#include "tests/arena/arena_fixture.h"
#include "tests/arena/drawn_glyphs.h"
#include "tests/fakes/drawn_text.h"
#include "tests/fakes/process_limits.h"
#include "tests/fakes/slow_frames.h"
#include "app/key_queue.h"
#include "ui/fonts.h"
#include "ui/localization.h"
#include "ui/row_view.h"
#include "ui/widgets.h"

#include <gmock/gmock.h>
#include <glm/gtc/matrix_transform.hpp>
#include <imgui_internal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

namespace {

using arenatest::ArenaTest;

class HudTest : public ArenaTest {
protected:
    // One whole arena frame of dt seconds on the driven clock.
    void arenaFrame(float dt) {
        now += dt;
        ImGui::NewFrame();
        screen->draw(dt);
        ImGui::Render();
    }
    // One UI frame that draws the whole overlay, as the arena does: over no other window.
    void overlayFrame() {
        ImGui::NewFrame();
        screen->drawOverlay();
        ImGui::Render();
    }
    static bool windowDrawn(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active;
    }
    static int displayIndex(const char* name) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int i = 0; i < g.Windows.Size; ++i)
            if (std::string(g.Windows[i]->Name) == name) return i;
        return -1;
    }
    // Vertices of the foreground draw list in the last frame.
    static std::vector<ImDrawVert> foreground() {
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        return std::vector<ImDrawVert>(fg->VtxBuffer.Data, fg->VtxBuffer.Data + fg->VtxBuffer.Size);
    }
    static float minY(const std::vector<ImDrawVert>& verts, ImU32 colour) {
        float y = 1e9f;
        for (const ImDrawVert& v : verts)
            if (v.col == colour) y = std::min(y, v.pos.y);
        return y;
    }
    // use_alloy calls waiting or in flight.
    int alloyUseCalls() const {
        int n = 0;
        for (const PendingRequest& r : screen->requestQueue) n += r.body.find("\"action\":\"use_alloy\"") != std::string::npos;
        return n;
    }
    void clickAt(ImVec2 pos, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        for (bool down : {false, false, true, false}) {
            io.MouseDown[button] = down;
            // No notice box over the panels while the test clicks.
            screen->statusText.clear();
            screen->levelError.clear();
            overlayFrame();
        }
        io.MouseDown[button] = false;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
};

TEST_F(HudTest, HiddenHudDropsOnlyPlateChatAndOrb) {
    open();
    screen->arenaDisplayName = "Sandgrube";
    screen->maintenanceShown = true;
    screen->maintenanceLabel = "Wartung";
    overlayFrame();
    for (const char* w : {"##hud-top", "##hud-name", "##hud-chat", "##hud-orb", "##hud-bottom", "##hud-map", "##hud-side"})
        EXPECT_TRUE(windowDrawn(w)) << w;
    screen->hudHidden = true;
    screen->vendorOpen = true;
    overlayFrame();
    for (const char* w : {"##hud-name", "##hud-chat", "##hud-orb", "##hud-map"}) EXPECT_FALSE(windowDrawn(w)) << w;
    for (const char* w : {"##hud-top", "##hud-bottom", "##hud-side", "##vendor"}) EXPECT_TRUE(windowDrawn(w)) << w;
    EXPECT_TRUE(hasColour(foreground(), 0xEB0C186E)); // the banner stays
    // The side panel collapses to its show button at 46.
    ImGuiWindow* side = ImGui::FindWindowByName("##hud-side");
    EXPECT_FLOAT_EQ(side->Pos.y, 46.0f);
}

TEST_F(HudTest, WindowsStackInTheComposersOrder) {
    open();
    screen->alloyPanelOpen = screen->vendorOpen = screen->userListOpen = screen->blockListOpen = true;
    screen->leaveSummaryOpen = true;
    screen->leaveAt = now + 5;
    overlayFrame();
    overlayFrame();
    const int alloy = displayIndex("##alloy"), vendor = displayIndex("##vendor"), users = displayIndex("##users"),
              block = displayIndex("##blocklist"), leave = displayIndex("##leave");
    ASSERT_GE(alloy, 0);
    EXPECT_LT(alloy, vendor);
    EXPECT_LT(vendor, users);
    EXPECT_LT(users, block);
    EXPECT_LT(block, leave);
}

// The logo hangs over the bar and the HUD panels, but every window the player opens covers it,
// whichever way it opened.
TEST_F(HudTest, TheLogoStaysUnderEveryWindowThePlayerOpened) {
    open();
    app->config.hide_logo = true; // a stored setting without a control: the bar does not read it
    overlayFrame();
    overlayFrame();
    ASSERT_TRUE(windowDrawn("##hud-logo"));
    for (const char* panel : {"##hud-top", "##hud-bottom", "##hud-side", "##hud-chat", "##hud-orb"})
        EXPECT_GT(displayIndex("##hud-logo"), displayIndex(panel)) << panel;
    const struct {
        const char* window;
        std::function<void(ArenaScreen&)> open;
    } cases[] = {
        {"##settings", [](ArenaScreen& s) { s.openSettings(); }},
        {"##arenalist", [](ArenaScreen& s) { s.arenaListOpen = true; }},
        {"##vendor", [](ArenaScreen& s) { s.vendorOpen = true; }},
        {"##eventcal", [](ArenaScreen& s) { s.calendarOpen = true; }},
        {"##pw", [](ArenaScreen& s) { s.passwordPromptOpen = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        c.open(*screen);
        for (int i = 0; i < 3; ++i) overlayFrame(); // the logo is raised again every frame
        ASSERT_TRUE(windowDrawn(c.window));
        EXPECT_LT(displayIndex("##hud-logo"), displayIndex(c.window));
        EXPECT_GT(displayIndex("##hud-logo"), displayIndex("##hud-top"));
        screen->closeSettings(false);
        screen->arenaListOpen = screen->vendorOpen = screen->calendarOpen = screen->passwordPromptOpen = false;
        overlayFrame();
        overlayFrame();
    }
}

// The ability orb is a HUD panel: the settings window the player opened stays over it however the
// orb comes back, moves or is clicked while the window is open.
TEST_F(HudTest, TheOrbStaysUnderTheSettingsWindow) {
    open();
    overlayFrame();
    overlayFrame();
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"opened", [] {}},
        {"HUD hidden and shown",
         [this] {
             screen->hudHidden = true;
             overlayFrame();
             screen->hudHidden = false;
         }},
        {"chat closed", [this] { screen->chatVisible = false; }},
        {"chat opened", [this] { screen->chatVisible = true; }},
        {"orb clicked beside the window", [this] { clickAt(ImVec2(790, 300)); }},
        {"window clicked", [this] { clickAt(ImVec2(400, 300)); }},
    };
    screen->openSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        overlayFrame();
        overlayFrame();
        ASSERT_TRUE(windowDrawn("##hud-orb"));
        ASSERT_TRUE(windowDrawn("##settings"));
        EXPECT_LT(displayIndex("##hud-orb"), displayIndex("##settings"));
    }
}

TEST_F(HudTest, BannersStackWithAGapAndJoinLines) {
    open();
    screen->maintenanceShown = screen->eventBannerShow = true;
    screen->maintenanceLabel = "Wartung\nheute";
    screen->eventBanner = "Fest";
    overlayFrame();
    const auto verts = foreground();
    const float first = minY(verts, 0xEB0C186E), second = minY(verts, 0xEB082230);
    EXPECT_NEAR(first, 50.0f, 1.0f);
    // Box height max(14, text height) + 10, then 4 below it: the line break did not grow the box.
    EXPECT_NEAR(second, 50.0f + std::max(14.0f, ImGui::GetFontSize()) + 10.0f + 4.0f, 1.0f);
    screen->maintenanceShown = false;
    overlayFrame();
    EXPECT_NEAR(minY(foreground(), 0xEB082230), 50.0f, 1.0f);
}

// The event banner in the HUD's bold face with the system's fonts: "AAAAAAAA ÄÄÄÄÄÄÄÄ" once drew each
// Ä's dots as two bars fused with the letter, its body two rows shorter than the A's (the umlauts'
// regular fallback thickened, its coverage raised). Each Ä now shows two dots apart above a body as
// tall as the A's: a blank row between them, or the dots in the one row right above the letter,
// as the face's own Ä has them at this size (other sizes: Fonts.MergedUmlautsReadAsTheFacesOwn).
TEST_F(HudTest, BannerUmlautsReadAsDotsOverTheirLetter) {
    open();
    {
        buildUiFonts(resolveFontPaths("", ""), 1.0f);
        screen->eventBannerShow = true;
        screen->eventBanner = "AAAAAAAA \xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84";
        overlayFrame();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        const auto verts = foreground();
        float top = FLT_MAX, bottom = -FLT_MAX;
        for (const ImDrawVert& v : verts)
            if (v.col == 0xEB082230) top = std::min(top, v.pos.y), bottom = std::max(bottom, v.pos.y);
        // Each glyph of the banner's text colour (its corners top-left, top-right, bottom-right,
        // bottom-left), read from the atlas: which of its rows carry ink (a quarter of full
        // coverage), where its first inked row lies on the screen, and its span across.
        struct Glyph {
            std::vector<bool> rows;
            float inkTop = 0, left = 0, right = 0;
        };
        struct Dot {
            float left, right, top, bottom;
        };
        std::vector<Glyph> glyphs;
        std::vector<Dot> dots; // quads of the text's colour that sample one texel: the umlauts' dots
        for (size_t i = 0; i + 3 < verts.size();) {
            const ImDrawVert* q = &verts[i];
            if (q[0].col != 0xFFD8F6FF || q[0].pos.y < top || q[2].pos.y > bottom) {
                ++i;
                continue;
            }
            if (q[0].uv.x == q[1].uv.x) {
                dots.push_back({q[0].pos.x, q[2].pos.x, q[0].pos.y, q[2].pos.y});
                i += 4;
                continue;
            }
            Glyph g;
            g.left = q[0].pos.x;
            g.right = q[2].pos.x;
            const int x0 = int(std::lround(q[0].uv.x * float(w))), x1 = int(std::lround(q[2].uv.x * float(w)));
            const int y0 = int(std::lround(q[0].uv.y * float(h))), y1 = int(std::lround(q[2].uv.y * float(h)));
            auto ink = [&](int x, int y) { return pixels[size_t(y) * size_t(w) + size_t(x)] >= 64; };
            for (int y = y0; y < y1; ++y) {
                bool inked = false;
                for (int x = x0; x < x1; ++x) inked = inked || ink(x, y);
                if (!inked && g.rows.empty()) continue; // rows above the first ink
                if (g.rows.empty()) g.inkTop = q[0].pos.y + float(y - y0) * (q[2].pos.y - q[0].pos.y) / float(y1 - y0);
                g.rows.push_back(inked);
            }
            while (!g.rows.empty() && !g.rows.back()) g.rows.pop_back();
            glyphs.push_back(g);
            i += 4;
        }
        ASSERT_EQ(glyphs.size(), 16u) << "eight A, eight \xC3\x84";
        EXPECT_EQ(dots.size(), 16u) << "two dots over each \xC3\x84";
        for (size_t k = 8; k < 16; ++k) {
            SCOPED_TRACE(k);
            const Glyph& g = glyphs[k];
            EXPECT_EQ(g.rows, glyphs[0].rows) << "the letter as tall and as bold as the A";
            std::vector<Dot> over;
            for (const Dot& d : dots)
                if (d.left >= g.left && d.right <= g.right) over.push_back(d);
            ASSERT_EQ(over.size(), 2u) << "two dots over the letter";
            std::sort(over.begin(), over.end(), [](const Dot& a, const Dot& b) { return a.left < b.left; });
            EXPECT_GE(over[1].left - over[0].right, 1.0f) << "the dots apart";
            for (const Dot& d : over) EXPECT_LE(d.bottom, g.inkTop - 1.0f) << "a blank row between dot and letter";
        }
    }
}

TEST_F(HudTest, ChatRulesAgainstTheArenaServer) {
    joinArena();
    setLanguage("en");
    app->session.nameColor = "#ff8800";
    app->session.clanId = 0;
    auto chats = [&] { return receivedOfType("chat"); };

    screen->submitChatLine("  /USERS ");
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("get_users").empty(); }));
    EXPECT_TRUE(screen->userListOpen);
    EXPECT_EQ(receivedOfType("get_users")[0].size(), 1u); // only "t"

    screen->chatScope = "pn";
    screen->submitChatLine("ohne Partner");
    EXPECT_EQ(screen->world.chat.back().text, tr("arena.needAt"));
    screen->submitChatLine("@Max");
    EXPECT_EQ(screen->pmTarget, "Max");
    screen->submitChatLine("@Lia hallo du");
    screen->submitChatLine("@Lia   eingerückt");
    screen->submitChatLine("nur an Max");
    screen->chatScope = "lang";
    screen->submitChatLine("%s%n sprachlich");
    screen->chatScope = "clan";
    screen->submitChatLine("an den Clan");
    EXPECT_EQ(screen->world.chat.back().text, tr("arena.noClan"));
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return chats().size() >= 4; }));
    const auto sent = chats();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["to_name"], "Lia");
    EXPECT_EQ(sent[0]["text"], "hallo du");
    EXPECT_EQ(sent[0]["scope"], "pn");
    EXPECT_EQ(sent[0]["arena"], 3);
    EXPECT_EQ(sent[0]["name_color"], "#ff8800");
    EXPECT_EQ(sent[1]["text"], "  eingerückt"); // the text after the blank, as typed
    EXPECT_EQ(sent[2]["to_name"], "Max");
    EXPECT_EQ(sent[3]["lang"], screen->chatLanguage());
    EXPECT_EQ(sent[3]["text"], "%s%n sprachlich");
    EXPECT_FALSE(sent[3].contains("to_name"));

    screen->socket.stop();
    screen->chatScope = "world";
    screen->submitChatLine("niemand hört");
    EXPECT_EQ(screen->world.chat.back().text, tr("arena.noConn"));
}

// Notices the client adds itself share the history with the server's lines and its length: a
// partner named again and again (or a chat typed while offline) never grows it past the newest lines.
TEST_F(HudTest, LocalNoticesKeepTheChatHistoryToItsLength) {
    open();
    screen->chatScope = "pn";
    for (int i = 0; i < 150; ++i) screen->submitChatLine("@Partner" + std::to_string(i));
    ASSERT_EQ(screen->world.chat.size(), kChatKept);
    const std::string set = tr("arena.pmSet");
    EXPECT_EQ(screen->world.chat.front().text, set + "Partner50");
    EXPECT_EQ(screen->world.chat.back().text, set + "Partner149");
    EXPECT_TRUE(screen->world.chat.back().system);
}

// Longest run of combining marks (U+0301, as the hostile lines send them) in text.
size_t longestMarkRun(const std::string& text) {
    size_t longest = 0, run = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text.compare(i, 2, "\xCC\x81") == 0) {
            longest = std::max(longest, ++run);
            ++i;
        } else {
            run = 0;
        }
    }
    return longest;
}

std::string repeated(const std::string& piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Texts the arena server sends for the HUD to draw: one that piles its glyphs into one spot, or
// one far longer than any line, must not take the frame down with it.
TEST_F(HudTest, HostileTextsFromTheArenaServerAreCutBeforeTheyAreDrawn) {
    joinArena();
    const std::string marks = "a" + repeated("\xCC\x81", 17000); // 34 KB that draw in one place
    const std::string megabyte(1u << 20, 'w');
    const std::string longName = repeated("N\xCC\x81\xCC\x81", 20000);
    const Json messages[] = {
        {{"t", "chat"}, {"id", 5}, {"name", "Zalgo"}, {"text", marks}, {"msg_id", "m1"}},
        {{"t", "chat"}, {"id", 6}, {"name", "Lang"}, {"text", megabyte}, {"msg_id", "m2"}},
        {{"t", "chat"}, {"id", 7}, {"name", longName}, {"text", "hallo"}, {"msg_id", "m3"}},
        {{"t", "system_notice"}, {"text", marks + megabyte}},
        {{"t", "kill_feed"}, {"killer_name", longName}, {"target_name", marks}},
        {{"t", "state"}, {"id", 8}, {"name", longName}, {"title", marks}, {"x", 0}, {"z", 2}, {"hp", 50}, {"max", 100}},
        {{"t", "users_list"}, {"players", {{{"id", 8}, {"name", longName}, {"league_label", megabyte}}}}},
    };
    for (const Json& m : messages) arena.sendToAll(m.dump());
    ASSERT_TRUE(framesUntil([&] { return !screen->world.killFeed.empty() && screen->onlineUsersLoaded; }));
    screen->userListOpen = true;
    screen->statusText.clear();
    overlayFrame();
    overlayFrame(); // reaching here is the point: the frame did not abort

    for (const ChatEntry& e : screen->world.chat) {
        EXPECT_LE(e.text.size(), kShownTextMaxBytes) << e.name.substr(0, 20);
        EXPECT_LE(e.name.size(), kShownTextMaxBytes);
        EXPECT_LE(longestMarkRun(e.text), size_t(kShownTextMaxMarks));
        EXPECT_LE(longestMarkRun(e.name), size_t(kShownTextMaxMarks));
    }
    EXPECT_EQ(screen->world.chat.back().text.substr(0, 1 + 2 * kShownTextMaxMarks), marks.substr(0, 1 + 2 * kShownTextMaxMarks));
    ASSERT_FALSE(screen->world.killFeed.empty());
    EXPECT_LE(screen->world.killFeed.back().size(), 2 * kShownTextMaxBytes + 16);
    const RemotePlayer& p = screen->world.players.at(8);
    EXPECT_LE(p.name.size(), kShownTextMaxBytes);
    EXPECT_LE(longestMarkRun(p.title), size_t(kShownTextMaxMarks));
    ASSERT_EQ(screen->onlineUsers.size(), 1u);
    EXPECT_LE(screen->onlineUsers[0].name.size(), kShownTextMaxBytes);
    EXPECT_LE(screen->onlineUsers[0].leagueLabel.size(), kShownTextMaxBytes);
}

// Texts of the web back end that the HUD's windows draw: each carries one Arabic letter under
// 20,000 vowel marks, drawn with the client's own fonts (the marks have no advance, so all of them
// are in view). The client draws its frames after each.
TEST_F(HudTest, PiledMarksInTheWebBackEndsTextsNeverEndAFrame) {
    buildUiFonts(resolveFontPaths("", ""), 1.0f);
    std::string piled = "\xD8\xB9";
    for (int i = 0; i < 20000; ++i) piled += "\xD9\x8E";
    const std::string refusal = Json{{"ok", false}, {"success", false}, {"message", piled}}.dump();
    // The combat text that carries the piled letter, or nothing.
    const auto piledCombatText = [&] {
        for (const CombatText& t : screen->combatTexts)
            if (t.text.find("\xD8\xB9") != std::string::npos) return t.text;
        return std::string();
    };
    const auto readyForAbility = [&] {
        screen->entryMarked = true;
        screen->skillName = "Ewige Macht";
        screen->skillUsesRemaining = 3;
    };
    const struct Case {
        const char* family;
        std::function<void()> bring;
        std::function<std::string()> shown;
    } cases[] = {
        {"refused level (notice)",
         [&] {
             web.on("GET", "api/get_level.php", fakes::Reply{200, Json{{"error", true}, {"message", piled}}.dump()});
             open();
             ASSERT_TRUE(framesUntil([&] { return !screen->levelError.empty(); }));
         },
         [&] { return screen->levelError; }},
        {"password error",
         [&] {
             open();
             web.on("POST", "api/arena_join_password_verify.php", fakes::Reply{200, refusal});
             screen->passwordPromptOpen = true;
             screen->passwordRequest = Http::postJsonAsync(app->config.api_base + "arena_join_password_verify.php", "{}");
             ASSERT_TRUE(framesUntil([&] { return !screen->passwordRequest; }));
         },
         [&] { return screen->passwordError; }},
        {"clan roster status",
         [&] {
             web.on("GET", "api/clan_member_roster.php", fakes::Reply{200, refusal});
             open();
             screen->requestClanRoster();
             ASSERT_TRUE(framesUntil([&] {
                 screen->pollRoster();
                 return screen->clanRosterReady;
             }));
             screen->clanRosterOpen = true;
         },
         [&] { return screen->clanRosterText; }},
        {"item refused (combat text)",
         [&] {
             open();
             screen->belt.push_back(BeltItem{.slot = 1, .inventoryId = 21, .name = "Heiltrank", .quantity = 3});
             gameLoop.answer("use_item", refusal);
             screen->useBeltItem(1);
             ASSERT_TRUE(framesUntil([&] { return !piledCombatText().empty(); }));
         },
         piledCombatText},
        {"ability refused by the arena server (combat text)",
         [&] {
             joinArena();
             readyForAbility();
             screen->trySkill();
             arena.sendToAll(Json{{"t", "skill_try_use_result"}, {"request_id", screen->skillRequestId}, {"success", false}, {"message", piled}}.dump());
             ASSERT_TRUE(framesUntil([&] { return !piledCombatText().empty(); }));
         },
         piledCombatText},
        {"ability refused by the web back end (combat text)",
         [&] {
             joinArena();
             readyForAbility();
             gameLoop.answer("skill_try_use", refusal);
             screen->trySkill();
             arena.sendToAll(Json{{"t", "skill_try_use_result"}, {"request_id", screen->skillRequestId}, {"success", true}, {"uses_remaining", 2}}.dump());
             ASSERT_TRUE(framesUntil([&] { return !piledCombatText().empty(); }));
         },
         piledCombatText},
        {"kill credit refused (combat text)",
         [&] {
             joinArena();
             gameLoop.answer("kill_enemy", refusal);
             screen->onKillCredit(Json{{"enemy_id", 5}});
             ASSERT_TRUE(framesUntil([&] { return !piledCombatText().empty(); }));
         },
         piledCombatText},
        {"spear refused (combat text)",
         [&] {
             open();
             ArenaWeapon spear;
             spear.slot = 2;
             spear.inventoryId = 102;
             spear.name = "Wurfspeer";
             spear.durability = 5;
             screen->weapons.push_back(spear);
             screen->activeWeaponSlot = 2;
             screen->weaponDurability = 5;
             gameLoop.answer("spear_stock_use", refusal);
             screen->triggerAttack();
             ASSERT_TRUE(framesUntil([&] { return !piledCombatText().empty(); }));
         },
         piledCombatText},
        {"weapon switch refused (notice)",
         [&] {
             open();
             for (int32_t slot : {1, 2}) {
                 ArenaWeapon w;
                 w.slot = slot;
                 w.inventoryId = 100 + slot;
                 w.name = "Waffe " + std::to_string(slot);
                 screen->weapons.push_back(w);
             }
             screen->activeWeaponSlot = 1;
             gameLoop.answer("switch_weapon", refusal);
             screen->switchWeapon(2);
             ASSERT_TRUE(framesUntil([&] {
                 screen->pollWeaponSwitch();
                 return !screen->noticeText.empty();
             }));
         },
         [&] { return screen->noticeText; }},
        {"vendor status",
         [&] {
             open();
             VendorOffer offer;
             offer.offer = "helm-7";
             offer.label = "Helm";
             screen->vendorOffers.push_back(offer);
             screen->vendorAvailable = screen->vendorOpen = true;
             gameLoop.answer("arena_vendor_buy", refusal);
             screen->vendorBuy(offer);
             ASSERT_TRUE(framesUntil([&] { return !screen->vendorMessage.empty(); }));
         },
         [&] { return screen->vendorMessage; }},
        {"arena list refused",
         [&] {
             web.on("GET", "api/get_arena_list.php", fakes::Reply{200, refusal});
             open();
             screen->loadArenaList();
             ASSERT_TRUE(framesUntil([&] { return screen->arenaListLoaded && !screen->arenaListBusy; }));
             screen->arenaListOpen = true;
         },
         [&] { return screen->arenaListMessage; }},
        {"arena switch refused (status)",
         [&] {
             open();
             web.on("POST", "api/arena_ws_join_token.php", fakes::Reply{200, refusal});
             // The new arena's level stays on its way, so no join clears the notice.
             web.on("GET", "api/get_level.php?league=4", fakes::Reply{200, R"({"arena_name":"Vier"})", "application/json", 60000});
             screen->softSwitchArena(4);
             ASSERT_TRUE(framesUntil([&] { return !screen->statusText.empty(); }));
         },
         [&] { return screen->statusText; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        c.bring();
        EXPECT_NE(c.shown().find("\xD8\xB9"), std::string::npos);
        EXPECT_FALSE(marksPileUp(c.shown()));
        overlayFrame();
        overlayFrame(); // reaching here is the point: no frame ended the client
        screen.reset();
    }
}

// A text of the web back end far longer than any line is drawn as far as a frame draws it: the
// refusal of an ability, and the ability's name, which still goes back to the arena server whole.
TEST_F(HudTest, LongAbilityTextsOfTheWebBackEndAreKeptAsFarAsAFrameDraws) {
    const std::string megabyte = "Akute St\xC3\xA4rke " + std::string(1u << 20, 'w');
    web.on("GET", "api/client/arena_hud.php", fakes::Reply{200, Json{{"ok", true}, {"skill_name", megabyte}}.dump()});
    joinArena();
    ASSERT_TRUE(framesUntil([&] { return screen->hudLoaded; }));
    EXPECT_EQ(screen->skillName, megabyte);

    screen->entryMarked = true;
    gameLoop.answer("skill_try_use", Json{{"success", false}, {"message", megabyte}}.dump());
    screen->trySkill();
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("skill_try_use").empty(); }));
    EXPECT_TRUE(receivedOfType("skill_try_use").front()["skill_name"] == megabyte) << "the name went out cut";
    arena.sendToAll(Json{{"t", "skill_try_use_result"}, {"request_id", screen->skillRequestId}, {"success", true}, {"uses_remaining", 2}}.dump());
    ASSERT_TRUE(actionAnswered("skill_try_use", 1));
    ASSERT_FALSE(screen->combatTexts.empty());
    const std::string& shown = screen->combatTexts.back().text;
    EXPECT_LE(shown.size(), kShownTextMaxBytes);
    EXPECT_EQ(shown.substr(0, 100), megabyte.substr(0, 100));
    overlayFrame(); // the refusal and the ability's name are drawn
}

// "THIS PATH IS SAFE!" stands on the top bar while the gladiator holds the safe-zone status it
// reports to the arena server, and goes with it.
TEST_F(HudTest, TheSafePathBannerFollowsTheSafeZoneStatus) {
    joinArena();
    screen->placeSpawn();
    const auto bannerDrawn = [&] {
        overlayFrame();
        return hasColour(foreground(), 0xE6003200) && hasColour(foreground(), 0xFF00FF00);
    };
    EXPECT_FALSE(bannerDrawn());
    screen->playerX = screen->safeZoneRight + 5; // outside the combat rectangle, no combat for long
    now += 20;
    screen->updateSafeZone();
    ASSERT_TRUE(screen->mapSafeActive);
    ASSERT_TRUE(allSentArrived());
    EXPECT_EQ(receivedOfType("state", arena.connections().size() - 1).back()["map_safe_active"], true);
    EXPECT_TRUE(bannerDrawn());
    screen->playerX = 0; // back inside
    screen->updateSafeZone();
    EXPECT_FALSE(bannerDrawn());
}

// On a display narrower than their margins the users list and the calendar shrink to a pixel
// or more where they belong (the list in the middle, the calendar inside the display); a negative
// width put them beside the display, drawn inside out.
TEST_F(HudTest, UsersListAndCalendarKeepAPositiveWidthOnVeryNarrowDisplays) {
    open();
    screen->onlineUsersLoaded = true;
    screen->onlineUsers.push_back(OnlineUser{"Ada", "", ""});
    const struct {
        const char* window;
        bool ArenaScreen::*open;
        float displayWidth;
        bool centred; // else: inside the display
    } cases[] = {
        {"##users", &ArenaScreen::userListOpen, 16, true},
        {"##users", &ArenaScreen::userListOpen, 1, true},
        {"##eventcal", &ArenaScreen::calendarOpen, 100, false},
        {"##eventcal", &ArenaScreen::calendarOpen, 40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " on " + std::to_string(int(c.displayWidth)));
        ImGui::GetIO().DisplaySize = ImVec2(c.displayWidth, 600);
        screen->userListOpen = screen->calendarOpen = false;
        (*screen).*c.open = true;
        overlayFrame();
        overlayFrame(); // reaching here: no frame ended the client
        ImGuiWindow* w = ImGui::FindWindowByName(c.window);
        ASSERT_NE(w, nullptr);
        EXPECT_GE(w->Size.x, 1.0f);
        if (c.centred) EXPECT_NEAR(w->Pos.x + w->Size.x / 2, c.displayWidth / 2, 1.0f);
        else EXPECT_LE(w->Pos.x + w->Size.x, c.displayWidth);
    }
}

TEST_F(HudTest, RightClickOnASenderBlocksIt) {
    open();
    ChatEntry e;
    e.name = "Troll";
    e.text = "%s%n%s";
    screen->world.chat.push_back(e);
    // The first history line sits at the chat panel's left + 4, top + 42.
    const ImVec2 at(800 - 2 - 280 + 8, 44 + 42 + 4);
    clickAt(at, 1);
    EXPECT_EQ(app->session.blockedChatNames.count("troll"), 1u);
    EXPECT_EQ(screen->world.chat.back().text, "Troll wurde blockiert.");
    std::set<std::string> onDisk;
    loadBlockedNames(screen->blockListPath(), app->session.userId, onDisk);
    EXPECT_EQ(onDisk.count("troll"), 1u);
}

// The block list's file fails without a line, whether it cannot be read or cannot be written;
// the list in memory still changes. Only a copy kept aside before a broken file is replaced is
// named. (The session logs on its own threads meanwhile: only lines about the list count.)
TEST_F(HudTest, BlockListFileFailuresLeaveNoLine) {
    open();
    const std::filesystem::path file = dir / "chat_blocked.json";
    const std::string otherUser = R"({"5": ["someone"]})";
    const auto listLines = [&](size_t from) {
        std::string found;
        std::istringstream in(log.text().substr(from));
        for (std::string line; std::getline(in, line);)
            for (const char* word : {"chat_blocked", "Sperrliste", "Blockliste"})
                if (line.find(word) != std::string::npos) {
                    found += line + "\n";
                    break;
                }
        return found;
    };
    const struct Case {
        const char* what;
        std::function<void()> prepare;
        bool noDescriptor; // while the name is blocked
        const char* logged; // the one line expected, or none
    } cases[] = {
        {"folder in the way", [&] { testsupport::writeText(file / "inside", "x"); }, false, nullptr},
        {"no descriptor left", [&] { testsupport::writeText(file, otherUser); }, true, nullptr},
        {"broken file", [&] { testsupport::writeText(file, "{\"77\": [\"max\""); }, false,
         "WARN  Blockliste unlesbar, aufbewahrt als chat_blocked.json.bad\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        c.prepare();
        app->session.blockedChatNames.clear();
        const size_t from = log.text().size();
        screen->loadBlockList();
        EXPECT_TRUE(app->session.blockedChatNames.empty());
        if (c.noDescriptor) {
            testsupport::NoFreeDescriptors none;
            screen->blockChatName("Troll");
        } else {
            screen->blockChatName("Troll");
        }
        EXPECT_EQ(app->session.blockedChatNames.count("troll"), 1u);
        if (c.noDescriptor) {
            EXPECT_EQ(testsupport::readText(file), otherUser);
        }
        if (std::filesystem::is_directory(file)) {
            EXPECT_EQ(testsupport::readText(file / "inside"), "x");
        }
        const std::string lines = listLines(from);
        if (c.logged) {
            EXPECT_EQ(testsupport::occurrences(lines, "\n"), 1u) << lines;
            EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
        } else {
            EXPECT_EQ(lines, "");
        }
    }
    // The broken file was kept aside.
    EXPECT_EQ(testsupport::readText(dir / "chat_blocked.json.bad"), "{\"77\": [\"max\"");
}

TEST_F(HudTest, ClanRosterWaitsForOnlineMarksAtMostTwoAndAHalfSeconds) {
    web.on("GET", "api/clan_member_roster.php",
           fakes::Reply{200, R"({"ok":true,"members":[{"user_id":5,"username":"Aurelia","is_owner":"1"},{"name":"Brutus","is_co_leader":"true"},{"user_id":8}]})"});
    joinArena();
    screen->requestClanRoster();
    screen->requestClanRoster(); // a second click while the reply is out sends nothing more
    ASSERT_TRUE(framesUntil([&] {
        screen->pollRoster();
        return screen->clanRosterWaitsForOnline;
    }));
    EXPECT_TRUE(screen->clanRosterOpen);
    ASSERT_EQ(screen->clanRoster.size(), 3u);
    EXPECT_TRUE(screen->clanRoster[0].isOwner);
    EXPECT_EQ(screen->clanRoster[1].name, "Brutus");
    EXPECT_FALSE(screen->clanRoster[1].isCoLeader);
    EXPECT_EQ(screen->clanRoster[2].name, "?");
    ASSERT_TRUE(fakes::FakeArena::waitUntil([&] { return !receivedOfType("clan_roster_online").empty(); }));
    EXPECT_EQ(receivedOfType("clan_roster_online")[0]["arena"], 3);
    int rosterRequests = 0;
    for (const auto& r : web.requests()) rosterRequests += r.path == "api/clan_member_roster.php";
    EXPECT_EQ(rosterRequests, 1);

    now += 2.4;
    screen->pollRoster();
    EXPECT_FALSE(screen->clanRosterReady);
    now += 0.2;
    screen->pollRoster();
    EXPECT_TRUE(screen->clanRosterReady);
    EXPECT_FALSE(screen->clanRoster[0].online);
}

TEST_F(HudTest, ClanMatesOnlineInAnyArenaShowOnline) {
    web.on("GET", "api/clan_member_roster.php",
           fakes::Reply{200, R"({"ok":true,"members":[{"user_id":5,"username":"Aurelia"},{"user_id":8,"username":"Brutus"},{"user_id":9,"username":"Cato"}]})"});
    // The arena server answers with the clan mates online anywhere, as numbers or numeric texts.
    arena.setReplies([](const std::string& text) -> std::vector<std::string> {
        if (Json::parse(text).value("t", "") != "clan_roster_online") return {};
        return {R"({"t":"clan_online_roster","online_ids":[5,"8"]})"};
    });
    joinArena();
    screen->requestClanRoster();
    ASSERT_TRUE(framesUntil([&] {
        screen->pollRoster();
        return screen->clanRosterReady;
    }));
    ASSERT_EQ(screen->clanRoster.size(), 3u);
    EXPECT_TRUE(screen->clanRoster[0].online);
    EXPECT_TRUE(screen->clanRoster[1].online);
    EXPECT_FALSE(screen->clanRoster[2].online);
    overlayFrame();
    ImGuiWindow* list = ImGui::FindWindowByName("##clanroster");
    ASSERT_TRUE(list && list->Active);
    bool onlineShown = false;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::string(w->Name).find("##clanrosterlist") != std::string::npos)
            onlineShown |= hasColour(std::vector<ImDrawVert>(w->DrawList->VtxBuffer.Data, w->DrawList->VtxBuffer.Data + w->DrawList->VtxBuffer.Size),
                                     0xFF66CC66);
    EXPECT_TRUE(onlineShown);
}

TEST_F(HudTest, RosterFailuresShowTheirTexts) {
    setLanguage("en");
    web.on("GET", "api/clan_member_roster.php", fakes::Reply{200, R"({"ok":false,"message":"No clan"})"});
    web.on("GET", "api/chat_team_roster.php",
           fakes::Reply{200, R"({"ok":true,"members":[{"username":"Ada","role":"ADMIN","online":"true"},{"username":"Bo","role":"x","online":1},{"username":"Cy","role":"mod"}]})"});
    open();
    screen->requestClanRoster();
    ASSERT_TRUE(framesUntil([&] {
        screen->pollRoster();
        return screen->clanRosterReady;
    }));
    EXPECT_EQ(screen->clanRosterText, tr("arena.noClan"));
    screen->requestTeamRoster();
    EXPECT_FALSE(screen->clanRosterOpen);
    ASSERT_TRUE(framesUntil([&] {
        screen->pollRoster();
        return screen->teamRosterReady;
    }));
    ASSERT_EQ(screen->teamRoster.size(), 3u);
    EXPECT_EQ(screen->teamRoster[0].role, "admin");
    EXPECT_TRUE(screen->teamRoster[0].online);
    EXPECT_EQ(screen->teamRoster[1].role, "chatmod");
    EXPECT_TRUE(screen->teamRoster[1].online);
    EXPECT_FALSE(screen->teamRoster[2].online);
    overlayFrame();
    EXPECT_TRUE(windowDrawn("##teamroster"));

    // No reply at all: the network text.
    app->config.api_base = "http://127.0.0.1:1/";
    screen->requestClanRoster();
    ASSERT_TRUE(framesUntil([&] {
        screen->pollRoster();
        return screen->clanRosterReady;
    }));
    EXPECT_EQ(screen->clanRosterText, tr("arena.rosterNet"));
}

// Rosters of 6000 members are read on the worker, cut to 5000 with one log line and drawn; a
// malformed reply after them shows its text and the panel still opens.
TEST_F(HudTest, WideRostersAreCutWithALogLineAndMalformedOnesShowTheirText) {
    Json members = Json::array();
    for (int i = 0; i < 6000; ++i) members.push_back({{"user_id", i + 1}, {"username", "M" + std::to_string(i)}, {"role", "mod"}});
    const std::string wide = Json{{"ok", true}, {"members", members}}.dump();
    struct Case {
        const char* path;
        std::function<void()> request;
        std::function<bool()> ready;
        std::function<size_t()> shown;
        std::function<std::string()> text;
        const char* window;
    } cases[] = {
        {"api/clan_member_roster.php", [&] { screen->requestClanRoster(); }, [&] { return screen->clanRosterReady; },
         [&] { return screen->clanRoster.size(); }, [&] { return screen->clanRosterText; }, "##clanroster"},
        {"api/chat_team_roster.php", [&] { screen->requestTeamRoster(); }, [&] { return screen->teamRosterReady; },
         [&] { return screen->teamRoster.size(); }, [&] { return screen->teamRosterText; }, "##teamroster"},
    };
    open();
    for (const Case& c : cases) {
        for (const std::string& body : {wide, std::string(R"({"ok":true,"members":[{"username":)")}) {
            const bool malformed = body != wide;
            web.on("GET", c.path, fakes::Reply{200, body});
            const size_t logFrom = log.text().size();
            c.request();
            ASSERT_TRUE(framesUntil([&] {
                now += 0.1; // past the wait for the arena server's online marks
                screen->pollRoster();
                return c.ready();
            })) << c.path;
            EXPECT_EQ(c.shown(), malformed ? 0u : kReplyMaxArrayLength) << c.path;
            if (malformed) {
                EXPECT_EQ(c.text(), tr("arena.rosterNet")) << c.path;
            } else {
                EXPECT_NE(log.text().find(std::string(c.path) + ": Liste mit 6000 Einträgen, nur 5000 übernommen", logFrom),
                          std::string::npos)
                    << c.path;
            }
            overlayFrame();
            EXPECT_TRUE(windowDrawn(c.window)) << c.path;
            // Of 5000 rows, a frame lays out those in view.
            const size_t before = listRowsLaidOut();
            overlayFrame();
            EXPECT_LT(listRowsLaidOut() - before, 60u) << c.path;
        }
    }
}

TEST_F(HudTest, ArenaListKeepsItsSelectionByIdAcrossReloads) {
    open();
    screen->arenaListOpen = true;
    std::vector<ArenaListEntry> list(3);
    for (int i = 0; i < 3; ++i) {
        list[static_cast<size_t>(i)].id = 10 + i;
        list[static_cast<size_t>(i)].name = "Arena %s" + std::to_string(i);
    }
    screen->arenaList = list;
    screen->arenaListSelectedId = 11;
    overlayFrame();
    EXPECT_EQ(screen->arenaListSelected, 1);
    // A reload puts another arena at index 1: the selection follows arena 11.
    std::swap(list[0], list[1]);
    screen->arenaList = list;
    overlayFrame();
    EXPECT_EQ(screen->arenaListSelected, 0);
    screen->arenaList.erase(screen->arenaList.begin());
    overlayFrame();
    EXPECT_EQ(screen->arenaListSelected, -1);
}

TEST_F(HudTest, PasswordCancelLeavesForTheHubOnlyAtTheEntryGate) {
    open();
    const ImVec2 cancel(220 + 360 - 122 + 50, 225 + 150 - 38 + 11);
    auto openDialog = [&](bool gate) {
        screen->passwordPromptOpen = true;
        screen->levelAwaitingPassword = gate;
        screen->chosenArena.id = 12;
        std::snprintf(screen->passwordInput.data(), screen->passwordInput.size(), "geheim");
        app->requestedScreen = 0;
    };
    openDialog(false);
    overlayFrame();
    EXPECT_TRUE(windowDrawn("##pw"));
    EXPECT_TRUE(windowDrawn("##pwdim"));
    clickAt(cancel);
    EXPECT_FALSE(screen->passwordPromptOpen);
    EXPECT_EQ(app->requestedScreen, 0);

    openDialog(true);
    clickAt(cancel);
    EXPECT_FALSE(screen->passwordPromptOpen);
    EXPECT_FALSE(screen->levelAwaitingPassword);
    EXPECT_EQ(app->requestedScreen, 1);
}

// A refused password leaves the dialog open with what was typed: the player reads the refusal
// under the field, the field still holds the hidden characters, and OK sends the same password
// again. The next opening from the list starts with an empty field.
TEST_F(HudTest, ARefusedPasswordStaysInTheFieldForTheNextTry) {
    arenatest::buildCompactFaces();
    web.on("POST", "api/arena_join_password_verify.php",
           fakes::Reply{200, R"({"success":false,"message":"Falsches Passwort."})"});
    open();
    setLanguage("en");
    ArenaListEntry locked{4, "Dunkel"};
    locked.passwordRequired = true;
    screen->arenaList = {locked};
    screen->arenaListOpen = true;
    screen->joinListedArena(locked, ""); // as ENTER does
    ASSERT_TRUE(screen->passwordPromptOpen);
    overlayFrame();
    overlayFrame(); // the field takes the keyboard when the dialog appears
    for (const char ch : std::string("geheim")) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(ch));
    overlayFrame();
    ASSERT_STREQ(screen->passwordInput.data(), "geheim");
    const ImGuiWindow* dialog = ImGui::FindWindowByName("##pw");
    ASSERT_NE(dialog, nullptr);
    const ImVec2 ok(dialog->Pos.x + dialog->Size.x - 230 + 50, dialog->Pos.y + dialog->Size.y - 38 + 11);
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        clickAt(ok);
        ASSERT_TRUE(framesUntil([&] { return !screen->passwordRequest && !screen->passwordError.empty(); }));
        ASSERT_EQ(web.count("api/arena_join_password_verify.php"), attempt);
        EXPECT_EQ(web.last("api/arena_join_password_verify.php")->field("password"), "geheim");
        EXPECT_TRUE(screen->passwordPromptOpen);
        EXPECT_STREQ(screen->passwordInput.data(), "geheim");
        overlayFrame();
        const ImDrawList* dl = ImGui::FindWindowByName("##pw")->DrawList;
        EXPECT_TRUE(testsupport::drawsText(dl, rgbToCol32(0xFF8866), "Falsches Passwort."));
        std::vector<std::string> field;
        for (const testsupport::DrawnLine& l : testsupport::drawnLines(dl, rgbToCol32(0xDCC89B))) field.push_back(l.text);
        EXPECT_THAT(field, testing::Contains("******"));
    }

    clickAt(ImVec2(dialog->Pos.x + dialog->Size.x - 122 + 50, dialog->Pos.y + dialog->Size.y - 38 + 11)); // CANCEL
    ASSERT_FALSE(screen->passwordPromptOpen);
    screen->joinListedArena(locked, "");
    EXPECT_TRUE(screen->passwordPromptOpen);
    EXPECT_EQ(screen->passwordInput[0], '\0');
}

// The arena list is brought to the front every frame while no password is asked, so a window the
// player opens after it stays under it; the password dialog and its dimming lie over the list.
TEST_F(HudTest, TheArenaListStaysInFrontWhileNoPasswordIsAsked) {
    open();
    screen->arenaListOpen = true;
    overlayFrame();
    overlayFrame();
    const struct {
        bool ArenaScreen::*open;
        const char* name;
    } later[] = {{&ArenaScreen::vendorOpen, "##vendor"}, {&ArenaScreen::calendarOpen, "##eventcal"}};
    for (const auto& w : later) {
        SCOPED_TRACE(w.name);
        (*screen).*w.open = true;
        overlayFrame();
        overlayFrame();
        ASSERT_TRUE(windowDrawn(w.name));
        EXPECT_GT(displayIndex("##arenalist"), displayIndex(w.name));
    }
    screen->passwordPromptOpen = true;
    overlayFrame();
    overlayFrame();
    ASSERT_TRUE(windowDrawn("##pw"));
    EXPECT_GT(displayIndex("##pwdim"), displayIndex("##arenalist"));
    EXPECT_GT(displayIndex("##pw"), displayIndex("##pwdim"));
}

TEST_F(HudTest, TheVendorsBuyButtonBooksThePurchaseAndShowsItsOutcome) {
    joinArena();
    ASSERT_TRUE(framesUntil([&] { return screen->levelReady && screen->halloweenHelmSent; }));
    VendorOffer offer;
    offer.offer = "helm-7";
    offer.label = "Helm";
    screen->vendorOffers = {offer};
    screen->vendorOpen = true;
    screen->halloweenEvent = true;
    struct Case {
        const char* reply;
        const char* message;
        uint32_t colour;
        int32_t candy;
        bool helm;
        int32_t fire;
    } cases[] = {
        {R"({"success":true,"message":"Danke %s!","dust_type":"fire","halloween_candy":4.7,"halloween_helm":true})", "Danke %s!",
         0xFF9FE89F, 4, true, 1},
        {R"({"success":false})", "Kauf fehlgeschlagen", 0xFF6B6BFF, 4, true, 1},
    };
    size_t buys = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        gameLoop.answer("arena_vendor_buy", c.reply);
        overlayFrame();
        ImGuiWindow* vendor = ImGui::FindWindowByName("##vendor");
        ASSERT_TRUE(vendor && vendor->Active);
        // The first offer's BUY: 90 in from the right edge, 12 below the title bar, 70 x 22.
        const float u = uiScale();
        clickAt(ImVec2(vendor->Pos.x + vendor->Size.x - 55 * u, vendor->Pos.y + 55 * u));
        ASSERT_TRUE(actionAnswered("arena_vendor_buy", ++buys));
        EXPECT_EQ(gameLoop.received("arena_vendor_buy").back()["offer"], "helm-7");
        EXPECT_EQ(screen->vendorMessage, c.message);
        EXPECT_EQ(screen->vendorState, c.colour);
        EXPECT_EQ(screen->halloweenCandy, c.candy);
        EXPECT_EQ(app->session.eventCandy, c.candy);
        EXPECT_EQ(screen->halloweenHelm, c.helm);
        EXPECT_EQ(screen->dustFire, c.fire);
        overlayFrame();
        ImDrawList* dl = ImGui::FindWindowByName("##vendor")->DrawList;
        EXPECT_TRUE(hasColour(std::vector<ImDrawVert>(dl->VtxBuffer.Data, dl->VtxBuffer.Data + dl->VtxBuffer.Size), c.colour));
    }
    // The bought helm is announced again, and the arena hears of the purchase once.
    ASSERT_TRUE(allSentArrived());
    const auto helms = receivedOfType("halloween_helm");
    ASSERT_EQ(helms.size(), 2u);
    EXPECT_EQ(helms[1]["halloween_helm"], true);
    const auto bought = receivedOfType("arena_vendor_bought");
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0], (Json{{"t", "arena_vendor_bought"}, {"offer", "helm-7"}, {"arena", 3}}));
}

TEST_F(HudTest, AlloyCardsNeedStockAndNoRequestInFlight) {
    open();
    screen->alloyPanelOpen = true;
    const ImVec2 tinCard(227 + 55, 370 + 60);
    clickAt(tinCard);
    EXPECT_EQ(alloyUseCalls(), 0); // no tin in stock
    screen->dustTin = 2;
    screen->alloyUseInFlight = true;
    clickAt(tinCard);
    EXPECT_EQ(alloyUseCalls(), 0);
    screen->alloyUseInFlight = false;
    clickAt(tinCard);
    EXPECT_EQ(alloyUseCalls(), 1);
}

TEST_F(HudTest, DustCheckBoxSavesNoUnsavedSettingsEdit) {
    open();
    app->config.hide_blood = false;
    screen->settingsCopy = app->config;
    screen->settingsOpen = true;
    app->config.hide_blood = true; // an edit in the open settings window, not saved
    screen->setDustPermanent(true);
    std::ifstream in(app->config.settings_path);
    const Json saved = Json::parse(in);
    EXPECT_EQ(saved["dust_permanent"], true);
    EXPECT_EQ(saved.value("hide_blood", false), false);
    EXPECT_FALSE(screen->settingsCopy.dust_permanent); // the window's snapshot stays as it opened
    EXPECT_TRUE(app->config.dust_permanent);
    EXPECT_TRUE(app->config.hide_blood);
}

// The dust check box of the alloy panel, ticked while the settings window is open, is written to
// the file at once; the window's Cancel then takes it back like its own boxes, so the panel's box
// shows it unticked again and the coat's last charge is not renewed.
TEST_F(HudTest, SettingsCancelTakesBackTheDustBoxOfThePanel) {
    // On a full-HD display the panel's check box lies below the settings window.
    ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
    open();
    ASSERT_FALSE(screen->dustPermanent);
    screen->alloyPanelOpen = true;
    screen->openSettings();
    const float s = uiScale();
    const float panelLeft = (1920 - std::min(1920 - 20 * s, 520 * s)) * 0.5f, panelBottom = 1080 - 72 * s;
    clickAt(ImVec2(panelLeft + 17 * s, panelBottom - 11 * s));
    ASSERT_TRUE(screen->dustPermanent);
    EXPECT_TRUE(app->config.dust_permanent);
    {
        std::ifstream in(app->config.settings_path);
        EXPECT_EQ(Json::parse(in)["dust_permanent"], true);
    }
    auto boxTicked = [] {
        ImGuiWindow* panel = ImGui::FindWindowByName("##alloy");
        if (!panel) return false;
        const ImDrawList* dl = panel->DrawList;
        return std::any_of(dl->VtxBuffer.begin(), dl->VtxBuffer.end(), [](const ImDrawVert& v) { return v.col == 0xFF00D7FF; });
    };
    overlayFrame();
    ASSERT_TRUE(boxTicked());

    // CANCEL: the footer's right button, 130 wide, 12 right of the window's centre, 40 above its bottom.
    const float windowBottom = (1080 + std::min(1080 - 20 * s, 800 * s)) * 0.5f;
    clickAt(ImVec2(960 + (6 + 65) * s, windowBottom - (40 - 12) * s));
    ASSERT_FALSE(screen->settingsOpen);
    EXPECT_FALSE(screen->dustPermanent);
    EXPECT_FALSE(app->config.dust_permanent);
    overlayFrame();
    EXPECT_FALSE(boxTicked());

    screen->activeAlloy = "fire";
    screen->alloyHitsLeft = 1;
    screen->recordAlloyHit(true, 4);
    EXPECT_EQ(alloyUseCalls(), 0) << "no renewal without the kept dust";
}

// The calendar stands three button rows below the side panel's top button: under the minimap, or
// under the lone show button while the HUD is hidden. The minimap key hides the whole panel and
// leaves the calendar where it was.
TEST_F(HudTest, TheCalendarFollowsTheSidePanelFoldedByTheHudsHideButton) {
    ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
    open();
    app->config.minimap_pct = 150;
    screen->calendarOpen = true;
    const float s = uiScale();
    const struct {
        bool hudHidden, panelHidden;
        float top; // of the calendar, in units
    } cases[] = {
        {false, false, 63 + 44 + 174 + 2},
        {true, false, 63 + 46},
        {false, true, 63 + 44 + 174 + 2},
        {true, true, 63 + 46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hudHidden) + " " + std::to_string(c.panelHidden));
        screen->hudHidden = c.hudHidden;
        screen->sidePanelToggle = c.panelHidden;
        overlayFrame();
        overlayFrame();
        ImGuiWindow* calendar = ImGui::FindWindowByName("##eventcal");
        ASSERT_NE(calendar, nullptr);
        EXPECT_FLOAT_EQ(calendar->Pos.y, c.top * s);
        EXPECT_EQ(windowDrawn("##hud-side"), !c.panelHidden);
        if (!c.panelHidden) EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##hud-side")->Pos.y, calendar->Pos.y - 63 * s);
    }
}

TEST_F(HudTest, MinimapClipsToItsInnerRectangle) {
    open();
    ArenaEnemy far;
    far.id = 1;
    far.drawX = 80; // outside -75..75
    far.hp = far.maxHp = 10;
    screen->world.enemies[1] = far;
    ArenaCrate broken{2, 0, 0, 0, 100}, unknown{3, 10, 10, 0, 0};
    screen->world.crates[2] = broken;
    screen->world.crates[3] = unknown;
    HeadlessUiTest::frame([&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int firstCmd = list->CmdBuffer.Size - 1, firstVtx = list->VtxBuffer.Size;
        screen->drawMinimapGrid(list, ImVec2(10, 10), ImVec2(160, 160));
        // Every enemy vertex lies right of the clip rectangle its command is drawn with.
        int enemyVerts = 0;
        for (int c = firstCmd; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)]];
                if (v.col != 0xff3030ff) continue;
                ++enemyVerts;
                EXPECT_GT(v.pos.x, cmd.ClipRect.z);
            }
        }
        EXPECT_GT(enemyVerts, 0);
        int crateVerts = 0;
        for (int i = firstVtx; i < list->VtxBuffer.Size; ++i) crateVerts += list->VtxBuffer[i].col == 0xff3a7ab0;
        EXPECT_GT(crateVerts, 0); // the crate without max hp stays
        EXPECT_LE(crateVerts, 8); // the destroyed one is gone
    });
}

TEST_F(HudTest, BeltSlotsShowCornerTextsAndCooldownVeils) {
    open();
    screen->beltMode = true;
    BeltItem cooling;
    cooling.slot = 2;
    cooling.inventoryId = 77;
    cooling.name = "Heiltrank";
    cooling.quantity = 3;
    screen->belt = {cooling};
    screen->beltUseState[77] = now + 3.2;
    overlayFrame();
    ImGuiWindow* bar = ImGui::FindWindowByName("##hud-bottom");
    ASSERT_TRUE(bar);
    bool veiled = false;
    for (const ImDrawVert& v : bar->DrawList->VtxBuffer) veiled |= v.col == 0x6e000000;
    EXPECT_TRUE(veiled);
    screen->beltUseState.clear();
    overlayFrame();
    veiled = false;
    for (const ImDrawVert& v : bar->DrawList->VtxBuffer) veiled |= v.col == 0x6e000000;
    EXPECT_FALSE(veiled);
}

// The bar's first line names the player, or the user when the player name is empty; the
// character's name is not a stand-in.
TEST_F(HudTest, TheBarNamesTheUserWhenThePlayerNameIsEmpty) {
    open();
    const ImU32 identityColour = rgbToCol32(0xA84830);
    auto identityWidth = [&] {
        overlayFrame();
        ImDrawList* dl = ImGui::FindWindowByName("##hud-top")->DrawList;
        float left = 1e9f, right = -1e9f;
        for (const ImDrawVert& v : dl->VtxBuffer)
            if (v.col == identityColour) left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
        return right - left;
    };
    SessionState& session = app->session;
    session.clanTag.clear();
    session.playerName.clear();
    session.characterName = "Maximilianus Longinus";
    session.username = "Al";
    const float shortUser = identityWidth();
    EXPECT_GT(shortUser, 0.0f);
    session.username = "Alaricus Secundus";
    const float longUser = identityWidth();
    EXPECT_GT(longUser, shortUser + 20);
    session.playerName = "Al";
    EXPECT_FLOAT_EQ(identityWidth(), shortUser);
    session.clanTag = "ABC";
    EXPECT_GT(identityWidth(), shortUser + 10);
}

// The clan voice panel: a title bar 22 high, the header 8 in from the bar's left edge, the member
// dots 12 in and their names 20 in.
TEST_F(HudTest, ClanVoicePanelPlacesItsBarDotsAndNames) {
    open();
    arenatest::buildCompactFaces();
    app->config.clan_voice = true;
    app->session.clanId = 7;
    screen->spawnPlaced = true;
    screen->clanVoiceSpeakers = {{2002, "Brutus", false, 0}};
    overlayFrame();
    ImGuiWindow* panel = ImGui::FindWindowByName("##clanvoice");
    ASSERT_TRUE(panel && panel->Active);
    const float s = uiScale();
    const ImVec2 pos = panel->Pos;
    const ImDrawList* dl = panel->DrawList;
    float barBottom = 0, dotLeft = 1e9f, dotRight = -1e9f;
    for (const ImDrawVert& v : dl->VtxBuffer) {
        if (v.col == 0xFF04043A) barBottom = std::max(barBottom, v.pos.y); // the title bar's lower colour
        if (v.col == rgbToCol32(0x8A7048)) dotLeft = std::min(dotLeft, v.pos.x), dotRight = std::max(dotRight, v.pos.x);
    }
    const float barLeft = pos.x + 8 * s;
    EXPECT_FLOAT_EQ(barBottom, pos.y + 8 * s + 22 * s);
    EXPECT_NEAR((dotLeft + dotRight) / 2, barLeft + 12 * s, 0.5f);
    auto left = [](const std::vector<arenatest::DrawnGlyph>& glyphs) {
        float x = 1e9f;
        for (const auto& g : glyphs) x = std::min(x, g.min.x);
        return x;
    };
    EXPECT_NEAR(left(arenatest::drawnGlyphs(dl, rgbToCol32(0xC4B8A8))), barLeft + 8 * s, 1.5f * s);
    EXPECT_NEAR(left(arenatest::drawnGlyphs(dl, rgbToCol32(0xDCC89B))), barLeft + 20 * s, 1.5f * s);
}

TEST_F(HudTest, OrbPlateAndNoticeFollowTheirMembers) {
    setLanguage("en");
    open();
    auto frameKeepingNotice = [&] { overlayFrame(); };
    screen->statusText.clear();
    screen->levelError.clear();
    screen->arenaDisplayName = "Sandgrube";
    screen->levelLabel.clear();
    screen->chatVisible = false;
    frameKeepingNotice();
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##hud-orb")->Pos.y, 48.0f);
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##hud-name")->Size.x, 130.0f); // a short name still gets 130
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##hud-name")->Size.y, 50.0f);
    screen->chatVisible = true;
    screen->levelLabel = "Stufe 3";
    frameKeepingNotice();
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##hud-orb")->Pos.y, 252.0f);
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##hud-name")->Size.y, 62.0f);
    EXPECT_FALSE(windowDrawn("##notice"));

    // The first message that applies wins; only the first four carry the TO CAMP button (60 high).
    screen->noticeText = "Kurz";
    screen->noticeSetAt = now;
    frameKeepingNotice();
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##notice")->Size.y, 26.0f);
    now += 3.1;
    frameKeepingNotice();
    EXPECT_FALSE(windowDrawn("##notice"));
    screen->world.endReason = "Sitzung beendet";
    screen->world.forceLogout = true;
    frameKeepingNotice();
    EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##notice")->Size.y, 60.0f);
    const float wide = ImGui::FindWindowByName("##notice")->Size.x;
    screen->world.forceLogout = false;
    frameKeepingNotice();
    EXPECT_NE(ImGui::FindWindowByName("##notice")->Size.x, wide); // now the session's own text
}

// Outside the running arena (connecting, refused, ended, a level refused, a finish saving) the
// player reads the HUD's notice or the leave summary and nothing else: TO CAMP on the notice is
// the way out, and while a finish is being saved no button ends the wait.
TEST_F(HudTest, EveryStateOutsideTheRunningArenaShowsItsNoticeAndItsWayOut) {
    setLanguage("en");
    enum class Out { None, Leave, Camp };
    const struct {
        const char* what;
        std::function<void(ArenaScreen&)> state;
        float noticeHeight; // 0: no notice
        bool summary;
        const char* button; // the window of the button clicked, or nullptr
        Out out;
    } cases[] = {
        {"connecting", [](ArenaScreen&) {}, 26, false, nullptr, Out::None},
        {"connection dropped", [](ArenaScreen& a) { a.statusText = tr("arena.wsDrop"); }, 26, false, nullptr, Out::None},
        {"join refused", [](ArenaScreen& a) { a.world.denyReason = "Arena voll"; }, 60, false, "##notice", Out::Leave},
        {"session ended", [](ArenaScreen& a) { a.world.endReason = "Sitzung beendet"; }, 60, false, "##notice", Out::Leave},
        {"level refused", [](ArenaScreen& a) { a.levelError = "Zutritt verweigert"; }, 60, false, "##notice", Out::Leave},
        {"finish saving",
         [](ArenaScreen& a) {
             a.statusText.clear();
             a.leaveSummaryOpen = a.leaving = true;
             a.leaveStatusText = "Warte auf Speicher-Bestätigung... (2)";
         },
         0, true, "##leave", Out::None},
        {"finish saving after a fall",
         [](ArenaScreen& a) {
             a.statusText.clear();
             a.leaveSummaryOpen = a.leaving = a.isDead = true;
             a.leaveStatusText = "Warte auf Speicher-Bestätigung... (12)";
         },
         0, true, "##leave", Out::None},
        {"finish saving after a refusal",
         [](ArenaScreen& a) {
             a.world.denyReason = "Arena voll";
             a.leaving = true;
             a.leaveStatusText = "Warte auf Speicher-Bestätigung... (12)";
         },
         60, false, "##notice", Out::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screen.reset();
        app->requestedScreen = 0;
        open();
        c.state(*screen);
        overlayFrame();
        overlayFrame();
        EXPECT_EQ(windowDrawn("##notice"), c.noticeHeight > 0);
        if (c.noticeHeight > 0) {
            EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##notice")->Size.y, c.noticeHeight * uiScale());
        }
        EXPECT_EQ(windowDrawn("##leave"), c.summary);
        if (!c.button) continue;
        const float s = uiScale();
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        const float dw = std::min(display.x - 20 * s, 520 * s);
        const ImVec2 at = std::string(c.button) == "##notice"
                              ? ImVec2(display.x / 2, 82 * s + 11 * s)
                              : ImVec2((display.x + dw) / 2 - 79 * s, (display.y + 300 * s) / 2 - 28 * s);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        for (bool down : {false, false, true, false}) {
            io.MouseDown[0] = down;
            overlayFrame();
        }
        // TO CAMP starts the leave; a saving finish keeps its button disabled, after a fall too.
        if (c.out == Out::Leave) {
            EXPECT_TRUE(screen->leaving);
        }
        if (c.summary) {
            EXPECT_TRUE(screen->leaveSummaryOpen);
        }
        EXPECT_EQ(app->requestedScreen == 1, c.out == Out::Camp);
    }
}

TEST_F(HudTest, DisabledHudButtonNeverReportsAClick) {
    open();
    bool clicked = false;
    for (int style : {0, 3, 4, 9}) {
        clicked |= click(ImVec2(20, 20), [&] { return screen->hudButton("##b", ImVec2(10, 10), ImVec2(40, 20), "X", style, false); });
        EXPECT_TRUE(click(ImVec2(20, 20), [&] { return screen->hudButton("##c", ImVec2(10, 10), ImVec2(40, 20), "X", style, true); }))
            << style;
    }
    EXPECT_FALSE(clicked);
}

} // namespace

TEST_F(HudTest, LabelsDrawTheDamageNumbersTextColourAndLifetime) {
    open();
    // A camera that puts the labels (4 to 5 units up) on the display, where their texts are drawn.
    gfx::FrameState camera;
    camera.proj = glm::scale(glm::mat4(1.0f), glm::vec3(0.1f));
    screen->scene.begin(camera, ImVec2(0, 0), ImVec2(800, 600));
    app->session.level = 20;
    ArenaEnemy wolf;
    wolf.id = 4;
    wolf.name = "Wolf";
    wolf.hp = 50;
    wolf.maxHp = 100;
    wolf.level = 1;
    screen->world.enemies[4] = wolf;
    screen->enemyDefs[4].level = 30; // a level of 1 takes the definition's: 10 above the own level
    screen->spawnPlaced = true;
    screen->world.serverMaxHp = screen->world.serverHp = 100;
    auto hud = [&] { return drawn([&] { screen->drawHud(ImGui::GetWindowDrawList()); }); };

    screen->showDamageNumber("e4", 1234, true, false);
    std::vector<ImDrawVert> verts = hud();
    EXPECT_TRUE(hasColour(verts, 0xFF4D4DFF)) << "the star of a level-30 enemy";
    ASSERT_TRUE(hasColour(verts, 0xff33ddff)) << "a crit is drawn in the number's own colour";
    float left = 1e9f, right = -1e9f;
    for (const ImDrawVert& v : verts)
        if (v.col == 0xff33ddff) left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
    float width = 0;
    testsupport::HeadlessUiTest::frame([&] { width = ImGui::CalcTextSize("-1.234").x; });
    EXPECT_NEAR(right - left, width, 2.0f) << "the number's text, not its raw amount";

    const struct {
        const char* key;
        bool incoming;
        double stillAt, goneAt;
    } cases[] = {{"e4", false, 2.4, 2.6}, {"self", true, 2.9, 3.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const double start = now;
        screen->showDamageNumber(c.key, 12, false, c.incoming);
        now = start + c.stillAt;
        hud();
        EXPECT_TRUE(screen->damageNumbers.count(c.key));
        now = start + c.goneAt;
        hud();
        EXPECT_FALSE(screen->damageNumbers.count(c.key));
    }
}

TEST_F(HudTest, TheBarTabsCarryTheChosenBarToTheNextArenaScreen) {
    open();
    const float s = uiScale(), top = ImGui::GetIO().DisplaySize.y - 70 * s;
    for (const bool belt : {true, false}) {
        SCOPED_TRACE(belt);
        clickAt(ImVec2(4 * s + 26 * s * (belt ? 1 : 0) + 12 * s, top + 12 * s));
        EXPECT_EQ(screen->beltMode, belt);
        EXPECT_EQ(app->session.arenaToggle, belt);
        screen.reset();
        open();
        EXPECT_EQ(screen->beltMode, belt);
    }
}

TEST_F(HudTest, ADoubleClickOnADustCardSpendsOneDust) {
    open();
    screen->alloyPanelOpen = true;
    screen->dustTin = 2;
    const ImVec2 tinCard(227 + 55, 370 + 60);
    clickAt(tinCard);
    clickAt(tinCard);
    EXPECT_EQ(alloyUseCalls(), 1);
    ASSERT_TRUE(framesUntil([&] { return alloyUseCalls() == 0; }));
    EXPECT_FALSE(screen->alloyUseInFlight) << "the answer frees the cards";
    screen->alloyPanelOpen = true;
    clickAt(tinCard);
    EXPECT_EQ(alloyUseCalls(), 1);
}

// Windows the player opens are brought to the front every frame in the composer's order: which one
// opened first, or a click on the one behind, does not change how they stack.
TEST_F(HudTest, OpenWindowsStackInTheComposersOrderWhicheverOpenedFirst) {
    open();
    const struct {
        bool ArenaScreen::*first;
        const char* firstName;
        bool ArenaScreen::*second;
        const char* secondName;
        const char* above;
    } cases[] = {
        {&ArenaScreen::vendorOpen, "##vendor", &ArenaScreen::calendarOpen, "##eventcal", "##eventcal"},
        {&ArenaScreen::calendarOpen, "##eventcal", &ArenaScreen::vendorOpen, "##vendor", "##eventcal"},
        {&ArenaScreen::blockListOpen, "##blocklist", &ArenaScreen::clanRosterOpen, "##clanroster", "##blocklist"},
        {&ArenaScreen::clanRosterOpen, "##clanroster", &ArenaScreen::blockListOpen, "##blocklist", "##blocklist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.firstName) + " then " + c.secondName);
        ArenaScreen& s = *screen;
        s.arenaListOpen = s.vendorOpen = s.calendarOpen = s.blockListOpen = s.clanRosterOpen = false;
        overlayFrame();
        s.*c.first = true;
        overlayFrame();
        overlayFrame();
        s.*c.second = true;
        overlayFrame();
        overlayFrame();
        ASSERT_TRUE(windowDrawn(c.firstName));
        ASSERT_TRUE(windowDrawn(c.secondName));
        const char* below = std::string(c.above) == c.firstName ? c.secondName : c.firstName;
        EXPECT_GT(displayIndex(c.above), displayIndex(below));
        // A click on a corner of the lower window that the upper one leaves free.
        const ImGuiWindow* lower = ImGui::FindWindowByName(below);
        const ImGuiWindow* upper = ImGui::FindWindowByName(c.above);
        ASSERT_TRUE(lower && upper);
        const ImRect upperRect = upper->Rect();
        const ImVec2 lo = lower->Pos, hi(lower->Pos.x + lower->Size.x, lower->Pos.y + lower->Size.y);
        const ImVec2 corners[] = {{lo.x + 4, lo.y + 4}, {hi.x - 4, lo.y + 4}, {lo.x + 4, hi.y - 4}, {hi.x - 4, hi.y - 4}};
        const ImVec2* free = std::find_if(std::begin(corners), std::end(corners), [&](ImVec2 p) { return !upperRect.Contains(p); });
        ASSERT_NE(free, std::end(corners));
        clickAt(*free);
        overlayFrame();
        EXPECT_GT(displayIndex(c.above), displayIndex(below));
    }
    // A HUD panel that shows again stays under the open windows.
    screen->chatVisible = false;
    overlayFrame();
    screen->chatVisible = true;
    overlayFrame();
    ASSERT_TRUE(windowDrawn("##hud-chat"));
    EXPECT_LT(displayIndex("##hud-chat"), displayIndex("##clanroster"));
    EXPECT_LT(displayIndex("##hud-chat"), displayIndex("##blocklist"));
    EXPECT_GT(displayIndex("##hud-chat"), displayIndex("##hud-top"));
}

// Keys held in the chat line at the arena's slow frames, fed through the input queue as the window
// feeds it: Left and Backspace repeat as the keyboard repeats them, as in the hub's fields; a key
// released before the keyboard repeats it acts once.
TEST_F(HudTest, HeldKeysRepeatInTheChatLineAtSlowFrames) {
    open();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE; // as the window backend maps them
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    const std::string typed = "abcdefghijklmnopqrstuvwxyabcdefghijklmnopqrstuvwxy";
    // The letters a key held for `seconds` at `frame` seconds a frame acts on: deleted, or passed
    // by Left (the z typed after it shows where the cursor stopped; with Shift it replaces the
    // letters selected).
    auto lettersActedOn = [&](int key, int modifier, double seconds, double frame) {
        ImGui::ClearActiveID(); // the last case's line lets go of the keyboard
        screen->chatInput.fill('\0');
        screen->chatVisible = true;
        screen->chatFocusRequest = true;
        keyqueue::install(nullptr);
        slowinput::Player player;
        player.wait(0.7); // the chat line takes the keyboard
        player.type(typed);
        player.wait(0.3);
        player.holdKey(key, seconds, modifier);
        if (key == GLFW_KEY_LEFT) player.type("z");
        slowinput::playThrough(player, frame, [&](float dt) { arenaFrame(dt); });
        const std::string field = screen->chatInput.data();
        if (key == GLFW_KEY_BACKSPACE) return typed.size() - field.size();
        const size_t z = field.find('z');
        return z == std::string::npos ? size_t(0) : typed.size() - z;
    };
    // As often as the keyboard sends the key: its press and its repeats while held.
    auto keyboardPresses = [](double seconds) {
        int presses = 1;
        for (double at = slowinput::kKeyboardRepeatDelay; at < seconds; at += slowinput::kKeyboardRepeatEvery) ++presses;
        return presses;
    };
    struct Case {
        const char* what;
        int key, modifier;
        double seconds, frame;
    } cases[] = {
        {"Left held 1.5 s at 0.3 s a frame", GLFW_KEY_LEFT, 0, 1.5, 0.3},
        {"Left held 1.2 s at 2 frames a second", GLFW_KEY_LEFT, 0, 1.2, 0.5},
        {"Left held 1.4 s at 3 frames a second", GLFW_KEY_LEFT, 0, 1.4, 1.0 / 3},
        {"Backspace held 1.4 s at 3 frames a second", GLFW_KEY_BACKSPACE, 0, 1.4, 1.0 / 3},
        {"Left held 1.4 s at 8 frames a second", GLFW_KEY_LEFT, 0, 1.4, 1.0 / 8},
        {"Shift+Left held 1.2 s at 0.3 s a frame", GLFW_KEY_LEFT, GLFW_KEY_LEFT_SHIFT, 1.2, 0.3},
        {"Shift+Backspace held 1.4 s at 3 frames a second", GLFW_KEY_BACKSPACE, GLFW_KEY_LEFT_SHIFT, 1.4, 1.0 / 3},
        {"Backspace down across two frames, released before it repeats", GLFW_KEY_BACKSPACE, 0, 0.6, 1.0 / 3},
        {"Left down across two frames, released before it repeats", GLFW_KEY_LEFT, 0, 0.6, 1.0 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double acted = double(lettersActedOn(c.key, c.modifier, c.seconds, c.frame));
        // The UI may act on a held key in a frame in which the keyboard did not repeat it.
        EXPECT_NEAR(acted, keyboardPresses(c.seconds), c.seconds < slowinput::kKeyboardRepeatDelay ? 0 : 1)
            << "the line holds \"" << screen->chatInput.data() << "\"";
    }
}

namespace {

// The child window of a panel, by the panel's name.
ImGuiWindow* childOf(const char* panel, const char* child) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const std::string prefix = std::string(panel) + "/" + child;
    for (ImGuiWindow* w : g.Windows)
        if (std::string(w->Name).rfind(prefix, 0) == 0) return w;
    return nullptr;
}

} // namespace

// A whole server online, 170,000 users in one list: the list lays out only the rows in view (its
// draw list stays small), and it still scrolls to the last of them.
TEST_F(HudTest, AListOfAWholeServersUsersLaysOutOnlyTheRowsInView) {
    joinArena();
    constexpr size_t kUsers = 170000;
    std::string message = R"({"t":"users_list","players":[)";
    for (size_t i = 0; i + 1 < kUsers; ++i) message += R"({"name":1},)";
    message += R"({"name":"Ende"}]})";
    ASSERT_LE(message.size(), kMaxArenaFrameBytes);
    arena.sendToAll(message);
    ASSERT_TRUE(framesUntil([&] { return screen->onlineUsers.size() == kUsers; }));
    screen->userListOpen = true;
    screen->statusText.clear();
    const ImU32 nameColour = rgbToCol32(0xF0E8D8);
    const auto shownNames = [&] {
        ImGuiWindow* list = childOf("##users", "##userlist");
        std::vector<std::string> names;
        if (!list) return names;
        EXPECT_LT(list->DrawList->VtxBuffer.Size, 20000) << "rows out of view are not laid out";
        for (const testsupport::DrawnLine& l : testsupport::drawnLines(list->DrawList, nameColour)) names.push_back(l.text);
        return names;
    };
    overlayFrame();
    overlayFrame();
    std::vector<std::string> top = shownNames();
    ASSERT_FALSE(top.empty());
    EXPECT_LT(top.size(), 40u);
    EXPECT_EQ(top.front().substr(0, 1), "1");
    ImGuiWindow* list = childOf("##users", "##userlist");
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->ScrollMax.y, float(kUsers) * 10.0f) << "the list keeps every row's place";
    ImGui::SetScrollY(list, list->ScrollMax.y);
    overlayFrame();
    overlayFrame();
    const std::vector<std::string> end = shownNames();
    ASSERT_FALSE(end.empty());
    EXPECT_LT(end.size(), 40u);
    EXPECT_EQ(end.back().substr(0, 4), "Ende");
}

// A level with more holes than any arena has: the first 256 are kept, marked on the minimap, and
// one warning says the rest were left out; a level of 256 holes keeps them all without a warning.
TEST_F(HudTest, HolesPastTheirLimitAreNeitherKeptNorDrawn) {
    constexpr ImU32 kClosedHole = 0xff777777;
    const auto level = [](int holes) {
        Json trees = Json::array();
        for (int i = 0; i < holes; ++i)
            trees.push_back({{"model_path", "/assets/textures/lochzu.png"}, {"pos_x", -70 + (i % 20) * 7}, {"pos_z", -70 + (i / 20) * 7}});
        return Json{{"arena_name", "Grube"}, {"player_spawn_lines", Json::parse(R"([{"points":[{"x":-2,"z":4},{"x":2,"z":4}]}])")},
                    {"trees", trees}}.dump();
    };
    const std::string warning = "Löcher erreicht, weitere nicht übernommen";
    // Minimap vertices in the colour of closed holes, for a level of that many.
    const auto marked = [&](int holes) {
        web.on("GET", "api/get_level.php", fakes::Reply{200, level(holes)});
        open();
        EXPECT_TRUE(framesUntil([&] { return screen->levelReady; }));
        overlayFrame();
        overlayFrame();
        ImGuiWindow* map = ImGui::FindWindowByName("##hud-map");
        EXPECT_NE(map, nullptr);
        const std::vector<ImDrawVert> verts(map->DrawList->VtxBuffer.Data, map->DrawList->VtxBuffer.Data + map->DrawList->VtxBuffer.Size);
        return std::count_if(verts.begin(), verts.end(), [&](const ImDrawVert& v) { return v.col == kClosedHole; });
    };
    const auto none = marked(0), one = marked(1) - none;
    ASSERT_GT(one, 0);
    const auto full = marked(256);
    EXPECT_EQ(screen->decorGrid.holes().size(), 256u);
    EXPECT_EQ(full - none, 256 * one);
    EXPECT_EQ(log.text().find(warning), std::string::npos) << "256 holes are all kept";
    const auto over = marked(300);
    EXPECT_EQ(screen->decorGrid.holes().size(), 256u);
    EXPECT_EQ(over - none, 256 * one);
    const std::string text = log.text();
    const size_t first = text.find("Arena: 256 " + warning);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(warning, first + 11 + warning.size()), std::string::npos) << "one warning";
}
