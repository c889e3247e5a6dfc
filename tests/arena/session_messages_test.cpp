/*
 * Checks what a running arena screen tells the server: the join fields, the throttled states, clan
 * id and chat language, and the clan voice packets. A test sets fields of the session, the
 * configuration or the screen by hand, calls the sending method directly and then reads what the
 * fake server received. The clock is the fixture's `now`, so intervals pass only when a test moves
 * it. Messages arrive asynchronously, so a test that counts them first waits until the sent ones
 * are in.
 */
#include "tests/arena/arena_fixture.h"

#include "app/gamepad.h"
#include "media/clanvoice.h"
#include "ui/fonts.h"
#include "tests/fakes/fake_audio.h"
#include "tests/fakes/fake_pad.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

using arenatest::ArenaTest;
using fakes::FakeArena;

namespace {

// 100 ms of a 440 Hz tone, mono.
std::vector<int16_t> speech(int rate) {
    // A tenth of a second of samples: 4800 at a rate of 48000.
    std::vector<int16_t> s(static_cast<size_t>(rate / 10));
    // The peak of 8000 is about a quarter of the 16-bit range, so the cast can't overflow.
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(std::lround(8000 * std::sin(2 * M_PI * 440 * double(i) / rate)));
    return s;
}

} // namespace

// Each case changes one aspect of the session and inspects the message built from it; nothing has
// to reach the server. The tier cases show clamping at both ends: 0 becomes 1 and 5 becomes 3. A
// malformed colour or an empty token leaves its key out altogether rather than sending an empty
// value.
TEST_F(ArenaTest, JoinFieldsFollowTheSession) {
    struct Case {
        const char* what;
        std::function<void(SessionState&)> change;
        std::function<void(const Json&)> check;
    } cases[] = {
        {"empty title and kind", [](SessionState& s) { s.playerTitle.clear(); s.characterKind.clear(); },
         [](const Json& j) {
             EXPECT_EQ(j["title"], tr("arena.novice"));
             EXPECT_EQ(j["char"], "versus");
         }},
        {"tier 0", [](SessionState& s) { s.trainingTier = 0; }, [](const Json& j) { EXPECT_EQ(j["training_tier"], 1); }},
        {"tier 5", [](SessionState& s) { s.trainingTier = 5; }, [](const Json& j) { EXPECT_EQ(j["training_tier"], 3); }},
        {"colour of six", [](SessionState& s) { s.nameColor = "#ff880"; }, [](const Json& j) { EXPECT_FALSE(j.contains("name_color")); }},
        {"colour without #", [](SessionState& s) { s.nameColor = "0ff8800"; }, [](const Json& j) { EXPECT_FALSE(j.contains("name_color")); }},
        {"colour", [](SessionState& s) { s.nameColor = "#ff8800"; }, [](const Json& j) { EXPECT_EQ(j["name_color"], "#ff8800"); }},
        {"no token", [](SessionState& s) { s.wsJoinToken.clear(); }, [](const Json& j) { EXPECT_FALSE(j.contains("ws_token")); }},
        {"kind and login name only", [](SessionState& s) { s.characterKind = "murmillo"; s.characterName.clear(); },
         [](const Json& j) {
             EXPECT_EQ(j["char"], "murmillo");
             EXPECT_EQ(j["name"], "gladius");
         }},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A full copy, put back after the check, so that one case's change can't leak into the
        // next.
        SessionState saved = app->session;
        c.change(app->session);
        c.check(screen->joinMessage());
        app->session = saved;
    }
    EXPECT_FALSE(screen->joinMessage().contains("arena_display_name")); // no level yet
    EXPECT_FALSE(screen->joinMessage().contains("premium"));
    screen->premium = true;
    // The fraction is cut, not rounded: 250.7 is sent as 250, where rounding would give 251. The
    // higher current value of 300 must not raise the maximum.
    screen->world.serverMaxHp = 250.7;
    screen->world.serverHp = 300;
    const Json j = screen->joinMessage();
    EXPECT_EQ(j["premium"], true);
    EXPECT_EQ(j["player_max_hp"], 250);
}

// The player name, not the character's, is the one name of the gladiator: sent with the join and
// drawn over his own head, so he reads what everyone else reads.
TEST_F(ArenaTest, TheJoinNameIsTheLabelTheWorldShows) {
    // No clan from the camp data: each case sets its own.
    web.on("GET", "api/arena_client_lager.php", fakes::Reply{200, R"({"ok":true,"frame":{"clan_tag":""},"clan_id":0})"});
    // The camp reply has a title too, which would otherwise be drawn in turn with the name.
    web.on("GET", "api/client/lager_extra.php", fakes::Reply{200, R"({"ok":true,"player_title":"Veteran"})"});
    struct Case {
        const char* what;
        const char* player;
        const char* tag;
        int64_t clanId;
        const char* sent;
    } cases[] = {
        {"tag before the player name, no blank", "Magnus", "FER", 5, "[FER]Magnus"},
        {"a name that already carries the tag", "[FER]Magnus", "FER", 5, "[FER]Magnus"},
        {"no clan", "Magnus", "", 0, "Magnus"},
        {"the login name without a player name", "", "FER", 5, "[FER]gladius"},
    };
    app->config.hide_titles = true; // the name alone, not taking turns with the title
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new screen and with it a new connection, which is why the join is
        // looked up on the last one.
        screen.reset();
        SessionState& s = app->session;
        s.playerName = c.player;
        // Deliberately much longer than the player name, so the two can be told apart by drawn
        // width alone.
        s.characterName = "Aulus Maximus Tertius";
        s.clanTag = c.tag;
        s.clanId = c.clanId;
        // The label is found by this colour: ImGui packs it as alpha, blue, green, red, so #112233
        // appears in the vertices as 0xFF332211.
        s.nameColor = "#112233";
        joinArena();
        const auto joins = receivedOfType("join", arena.connections().size() - 1);
        ASSERT_EQ(joins.size(), 1u);
        EXPECT_EQ(joins[0]["name"], c.sent);
        EXPECT_EQ(joins[0]["login_name"], "gladius");
        EXPECT_EQ(joins[0]["clan_id"], c.clanId);

        // The label over the own gladiator, in the own name colour, is as wide as the name sent.
        gfx::FrameState camera;
        camera.proj = glm::scale(glm::mat4(1.0f), glm::vec3(0.1f));
        screen->scene.begin(camera, ImVec2(0, 0), ImVec2(800, 600));
        screen->spawnPlaced = true;
        screen->world.serverMaxHp = screen->world.serverHp = 100;
        const std::vector<ImDrawVert> verts = drawn([&] { screen->drawHud(ImGui::GetWindowDrawList()); });
        // Starting with the bounds crossed means that without a matching vertex left stays above
        // right, and the assertion below reports the missing label.
        float left = 1e9f, right = -1e9f;
        for (const ImDrawVert& v : verts)
            if (v.col == 0xFF332211) left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
        ASSERT_LT(left, right) << "no own label drawn";
        float sentWidth = 0, characterWidth = 0;
        // Text can only be measured with a font pushed inside a running ImGui frame.
        testsupport::HeadlessUiTest::frame([&] {
            pushFont(uiFonts().small);
            sentWidth = ImGui::CalcTextSize(c.sent).x;
            // Puts the clan prefix before the character name. For "[FER]Magnus" the bracket is at
            // 4, so five characters are kept; for "Magnus" rfind gives npos, and npos + 1 wraps to
            // 0, leaving no prefix.
            characterWidth = ImGui::CalcTextSize((std::string(c.sent).substr(0, std::string(c.sent).rfind(']') + 1) + "Aulus Maximus Tertius").c_str()).x;
            popFont();
        });
        // The glyphs' ink is a little narrower than the text's advance.
        EXPECT_NEAR(right - left, sentWidth, 4.0f);
        EXPECT_GT(std::abs(right - left - characterWidth), 4.0f) << "the character name drawn";
    }
}

// The first argument of sendState is whether he moves, the second forces the message past the
// throttle. Five of the eight calls get through: at 1010, at 1010.07, the forced one, the final
// standing one and the forced attack.
TEST_F(ArenaTest, StatesAreThrottledAndStoppingSendsOneFinalState) {
    joinArena();
    // Joining already sends a state, so the test counts from here.
    const size_t base = receivedOfType("state").size();
    now = 1010;
    screen->playerX = 1;
    screen->sendState(true, false);  // sent
    now = 1010.05;
    screen->sendState(true, false);  // too soon
    now = 1010.07;
    screen->sendState(true, false);  // sent
    screen->sendState(true, true);   // forced
    screen->sendState(false, false); // the final standing state
    screen->sendState(false, false); // silence
    // Well past the throttle interval, so the silence of the next call comes from standing still
    // and not from the time.
    now = 1011;
    screen->sendState(false, false);
    screen->attacking = true;
    screen->sendState(false, true); // attacking while standing
    ASSERT_TRUE(allSentArrived());
    const auto states = receivedOfType("state");
    ASSERT_EQ(states.size(), base + 5);
    EXPECT_EQ(states[base]["isMoving"], true);
    EXPECT_EQ(states[base]["act"], "walk");
    EXPECT_EQ(states[base + 3]["isMoving"], false);
    EXPECT_EQ(states[base + 3]["act"], "idle");
    EXPECT_EQ(states[base + 4]["act"], "attack");
    EXPECT_EQ(states[base + 4]["anim"], "attack");
    EXPECT_EQ(states[base + 4]["isMoving"], false);
    EXPECT_TRUE(states[base + 4]["dust"].is_null());
}

// Fills the fields by hand and forces one state. The alternative skill name wins because
// skillUseAlt is set, and the alloy travels under the key "dust".
TEST_F(ArenaTest, StateCarriesSkillAlloyAndAttackDirection) {
    joinArena();
    screen->skillActive = true;
    screen->skillName = "Wut";
    screen->skillNameAlt = "Wut II";
    screen->skillUseAlt = true;
    screen->activeAlloy = "fire";
    screen->alloyHitsLeft = 2;
    screen->attackHitPending = true;
    // The facing is the angle of the direction from the z axis towards x: (1, 0) gives atan2(1,
    // 0), a quarter turn.
    screen->attackDirX = 1;
    screen->attackDirZ = 0;
    screen->mapSafeActive = true;
    screen->transformedUntilMs = nowMillis() + 60000;
    screen->sendState(false, true);
    // The join's own state is already in the list, so the wait is for the one with the skill, not
    // for just any state.
    ASSERT_TRUE(FakeArena::waitUntil([&] { return receivedOfType("state").back()["skill_active"] == true; }));
    const Json s = receivedOfType("state").back();
    EXPECT_EQ(s["skill_name"], "Wut II");
    EXPECT_EQ(s["dust"], "fire");
    EXPECT_NEAR(s["ry"].get<double>(), M_PI / 2, 1e-6);
    EXPECT_EQ(s["map_safe_active"], true);
    EXPECT_EQ(s["transformed_until"], screen->transformedUntilMs);
    EXPECT_EQ(s["arena"], 3);
}

// A region after a hyphen is dropped and capitals are lowered, while "pt_BR" and an empty setting
// fall back to the current language.
TEST_F(ArenaTest, ChatLanguageFromTheSetting) {
    open();
    struct Case {
        const char* setting;
        std::string want;
    } cases[] = {{"en-GB", "en"}, {"pt_BR", currentLanguage()}, {"PL", "pl"}, {"de", "de"}, {"", currentLanguage()}};
    for (const Case& c : cases) {
        app->config.language = c.setting;
        EXPECT_EQ(screen->chatLanguage(), c.want) << c.setting;
    }
}

TEST_F(ArenaTest, ClanIdSyncOnlyForANewIdWhileJoined) {
    joinArena();
    // An id of 0 sends nothing, and neither does the repeated 21 below, so three different ids
    // lead to two messages.
    screen->sendClanIdSync(0);
    screen->sendClanIdSync(21);
    screen->sendClanIdSync(21);
    app->session.clanTag.clear();
    // A tag already known for the id fills the session's empty one. In the other direction, the
    // session's "ROM" was filed under 21 when that id was synced.
    screen->clanTags[22] = "GAL";
    screen->sendClanIdSync(22);
    EXPECT_EQ(app->session.clanTag, "GAL");
    EXPECT_EQ(screen->clanTags[21], "ROM");
    // Sent last on the same connection: once it has arrived, the syncs before it have too, and
    // their count is final.
    screen->sendChatLanguage();
    ASSERT_TRUE(FakeArena::waitUntil([&] { return !receivedOfType("chat_lang").empty(); }));
    const auto syncs = receivedOfType("clan_id_sync");
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[0], (Json{{"t", "clan_id_sync"}, {"arena", 3}, {"clan_id", 21}}));
    EXPECT_EQ(syncs[1]["clan_id"], 22);
    EXPECT_EQ(receivedOfType("chat_lang")[0], (Json{{"t", "chat_lang"}, {"lang", "de"}}));
}

// Runs the arena tests with clan voice switched on and a fake sound device in place of the real
// one.
class ClanVoiceArenaTest : public ArenaTest {
protected:
    void SetUp() override {
        // The base comes first because it provides the app whose configuration is changed below.
        ArenaTest::SetUp();
        audio::setBackend(fakeAudio.backend());
        app->config.clan_voice = true;
    }
    void TearDown() override {
        // The reverse order: the fixture's own teardown, then the voice module, and the backend is
        // replaced last, when nothing uses it any more.
        ArenaTest::TearDown();
        clanvoice::shutdown();
        audio::setBackend(audio::Backend());
    }
    // A member, so it still exists while TearDown shuts the voice down.
    testsupport::FakeAudio fakeAudio;
};

TEST_F(ClanVoiceArenaTest, PushToTalkSendsPacketsWhileHeldAndOneEndOnRelease) {
    joinArena();
    bool held = false;
    screen->pushToTalkHeld = [&] { return held; };
    screen->updateClanVoice();
    ASSERT_TRUE(FakeArena::waitUntil([&] { return receivedOfType("clan_voice_set").size() == 1; }));
    EXPECT_EQ(receivedOfType("clan_voice_set")[0]["on"], true);
    held = true;
    screen->updateClanVoice(); // pressed: the microphone opens
    // One second of speech in 100 ms blocks, one frame per block.
    for (int b = 0; b < 10; ++b) {
        // Falls back to 48000 when the fake reports no microphone rate, so the block is never
        // empty.
        const int rate = fakeAudio.micRate() > 0 ? fakeAudio.micRate() : 48000;
        ASSERT_TRUE(fakeAudio.speak(speech(rate))) << b;
        now += 0.1;
        screen->updateClanVoice();
    }
    held = false;
    now += 0.1;
    screen->updateClanVoice();
    // The second update after the release must not send another end.
    screen->updateClanVoice();
    ASSERT_TRUE(allSentArrived());
    // Ten blocks were spoken; a little slack is left for blocks that don't yield a packet of their
    // own.
    EXPECT_GE(receivedOfType("clan_voice").size(), 8u);
    EXPECT_EQ(receivedOfType("clan_voice_end").size(), 1u);
    for (const Json& p : receivedOfType("clan_voice")) EXPECT_FALSE(p.value("p", "").empty());
    // The announcement is repeated every 3 s.
    EXPECT_EQ(receivedOfType("clan_voice_set").size(), 1u);
    // Only 1.1 s had passed since the announcement, hence still one; this makes it 4.1 s and the
    // repeat is due.
    now += 3;
    screen->updateClanVoice();
    ASSERT_TRUE(FakeArena::waitUntil([&] { return receivedOfType("clan_voice_set").size() == 2; }));
}

TEST_F(ClanVoiceArenaTest, ThePadTalksWithTheVoiceButtonOnly) {
    fake_pad::reset();
    gamepad::setPadBackend(&fake_pad::backend());
    gamepad::resetBindings();
    // A destructor, because a failing ASSERT returns from the test at once and the fake pad would
    // stay installed.
    struct Restore {
        ~Restore() { gamepad::setPadBackend(nullptr); }
    } restore;
    fake_pad::Pad& pad = fake_pad::plug(0);
    joinArena();
    struct Case {
        const char* what;
        int action;
        bool talks;
    } cases[] = {{"voice", gamepad::kVoice, true}, {"item hold", gamepad::kItemHold, false}, {"chat", gamepad::kChat, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int button = gamepad::actionButton(c.action);
        ASSERT_GE(button, 0);
        ASSERT_LT(button, gamepad::kButtonCount); // a button, not a trigger
        pad.state.buttons[button] = true;
        // The pad has to be polled before the update, which otherwise still sees the previous
        // button state.
        gamepad::poll();
        screen->updateClanVoice();
        EXPECT_EQ(screen->pttDown, c.talks);
        pad.state.buttons[button] = false;
        gamepad::poll();
        screen->updateClanVoice();
        EXPECT_FALSE(screen->pttDown);
    }
}

TEST_F(ClanVoiceArenaTest, SwitchingVoiceOffWithdrawsTheAnnouncementOnce) {
    joinArena();
    screen->pushToTalkHeld = [] { return false; };
    screen->updateClanVoice();
    // Entered by hand so that switching off has a speaker to clear.
    screen->clanVoiceSpeakers.push_back({5, "Aulus", true, 1001});
    app->config.clan_voice = false;
    screen->updateClanVoice();
    // The repeated update must stay silent: one "on" and one "off" are all that is expected.
    screen->updateClanVoice();
    ASSERT_TRUE(allSentArrived());
    const auto sets = receivedOfType("clan_voice_set");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1]["on"], false);
    EXPECT_TRUE(screen->clanVoiceSpeakers.empty());
    EXPECT_FALSE(screen->voiceSetOn);
}
