/*
 * Drives the settings window through the arena screen and checks what cancelling and saving leave
 * behind in the config, on disk, at the web server and at the arena server. Opening takes a
 * snapshot, the tests then edit the live values directly, and closing either puts the snapshot
 * back or writes the files and posts a changed choice. The gamepad bindings are shared by the
 * whole process, so the fixture resets them before and after each test.
 */
#include "tests/arena/arena_fixture.h"

#include "app/gamepad_bindings.h"
#include "arena/hud/settings/key_bindings.h"
#include "ui/localization.h"
#include "tests/fakes/http_environment.h"

#include <filesystem>
#include <set>

using arenatest::ArenaTest;
using fakes::FakeArena;

namespace {

class SettingsWindowTest : public ArenaTest {
protected:
    // The reset comes before the load so that no binding of an earlier test remains. The path lies
    // in the test's own folder, and a saved gamepad.json is later looked for there.
    void SetUp() override {
        ArenaTest::SetUp();
        web.on("POST", "api/gameloop.php", fakes::Reply{200, R"({"ok":true})"});
        gamepad::resetBindings();
        gamepad::loadBindings((dir / "gamepad.json").string());
    }
    void TearDown() override {
        gamepad::resetBindings();
        ArenaTest::TearDown();
    }
    // Only posts with the one action count, since the same address serves others too. Parsing is
    // told not to throw: a body that is not JSON comes back as a value that is no object and is
    // passed over.
    std::vector<Json> spPosts() {
        std::vector<Json> out;
        for (const fakes::RecordedRequest& r : web.requests())
            if (r.path.find("gameloop.php") != std::string::npos) {
                Json body = Json::parse(r.body, nullptr, false);
                if (body.is_object() && body.value("action", "") == "save_sp_rewards_setting") out.push_back(body);
            }
        return out;
    }
    // True if either file exists, so a false result means that neither was written.
    bool settingsFilesExist() const {
        return std::filesystem::exists(dir / "launcher_settings.json") || std::filesystem::exists(dir / "gamepad.json");
    }
};

} // namespace

TEST_F(SettingsWindowTest, CancelRestoresEverythingAndWritesNothing) {
    joinArena();
    Config& config = app->config;
    // Brings the process-wide language in line with the config before the copy is taken, otherwise
    // the language check after cancelling would have no firm starting point.
    setLanguage(config.language);
    const Config before = config;
    // These three values live on the screen beside the config, so comparing configs does not cover
    // them. They get known values here, different ones after opening, and are checked one by one
    // at the end.
    screen->overlayFloorBrightness = 1.2f;
    screen->dustPermanent = false;
    screen->spRewardsSynced = false;
    const int attackButton = gamepad::actionButton(2);
    screen->openSettings();
    ASSERT_TRUE(screen->settingsOpen);

    config.language = "fr";
    setLanguage("fr");
    config.graphics = "low";
    config.minimap_pct = 220;
    config.clan_voice_volume = 0.1f;
    // Gives each slot its own value, 291 for slot 1 and so on, so a slot left unrestored or mixed
    // up with another shows in the config comparison.
    for (int slot = 1; slot <= keys::kSlotCount; ++slot) *screen->keyBindingSlot(slot) = 290 + slot;
    config.sp_rewards_disabled = !config.sp_rewards_disabled;
    screen->spRewardsSynced = true;
    screen->overlayFloorBrightness = 0.5f;
    config.floor_brightness = 0.5f;
    screen->dustPermanent = true;
    gamepad::beginCaptureAction(2);
    gamepad::captureStep(false, true, 5);
    // Makes sure that the capture really moved action 2 to another button. Without that, the check
    // after cancelling would prove nothing.
    ASSERT_NE(gamepad::actionButton(2), attackButton);
    // Counted after the edits, so only a message that arrives later can satisfy the wait below.
    // Cancelling has to tell the arena server the old language again, and that message takes time
    // to arrive.
    const size_t langBefore = receivedOfType("chat_lang").size();

    screen->closeSettings(false);
    EXPECT_FALSE(screen->settingsOpen);
    EXPECT_TRUE(config == before);
    EXPECT_EQ(currentLanguage(), before.language);
    EXPECT_FLOAT_EQ(screen->overlayFloorBrightness, 1.2f);
    EXPECT_FALSE(screen->dustPermanent);
    EXPECT_FALSE(screen->spRewardsSynced);
    EXPECT_EQ(gamepad::actionButton(2), attackButton);
    EXPECT_TRUE(FakeArena::waitUntil([&] { return receivedOfType("chat_lang").size() > langBefore; }));
    EXPECT_FALSE(settingsFilesExist());
    EXPECT_TRUE(spPosts().empty());
}

TEST_F(SettingsWindowTest, SaveWritesFilesAndPostsOnlyAChangedChoice) {
    joinArena();
    Config& config = app->config;
    screen->openSettings();
    config.sp_rewards_disabled = !config.sp_rewards_disabled;
    config.sp_rewards_disabled = !config.sp_rewards_disabled; // toggled twice
    // Brightness is edited on the screen, and saving is what carries it into the config.
    screen->overlayFloorBrightness = 0.5f;
    screen->closeSettings(true);
    EXPECT_TRUE(std::filesystem::exists(dir / "launcher_settings.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "gamepad.json"));
    EXPECT_FLOAT_EQ(config.floor_brightness, 0.5f);
    // A post may need some frames to go out, so its absence counts only after twenty of them.
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_TRUE(spPosts().empty());

    // Opening again takes a new snapshot from the saved config. The choice is now really
    // different, and exactly one post must follow.
    screen->openSettings();
    config.sp_rewards_disabled = true;
    screen->closeSettings(true);
    EXPECT_TRUE(screen->spRewardsSynced);
    ASSERT_TRUE(framesUntil([&] { return !spPosts().empty(); }));
    const std::vector<Json> posts = spPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["disabled"], true);
}

TEST_F(SettingsWindowTest, OpeningTwiceKeepsTheFirstSnapshotAndTabsEndACapture) {
    open();
    screen->openSettings();
    app->config.graphics = "low";
    // Opening an open window must not take a second snapshot, or cancelling would bring back "low"
    // instead of the value from before the edit.
    screen->openSettings();
    EXPECT_EQ(screen->settingsCopy.graphics, "high");
    screen->keyCapture = 2;
    EXPECT_TRUE(screen->settingsActive());
    // Changing the tab ends a waiting capture. Otherwise the next key pressed on another tab would
    // still be bound to slot 2.
    screen->selectSettingsTab(3);
    EXPECT_EQ(screen->keyCapture, 0u);
    EXPECT_EQ(screen->settingsTab, 3);
    screen->closeSettings(false);
    screen->closeSettings(false); // closing a closed window does nothing
    EXPECT_EQ(screen->settingsTab, 3) << "the tab survives closing";
}

TEST_F(SettingsWindowTest, KeyCaptureThroughTheScreen) {
    open();
    std::set<int> down{340};
    // Replaces the real keyboard for the screen. The lambda refers to down, so a new set assigned
    // below is seen by the next capture call.
    screen->captureKeyHeld = [&](int k) { return down.count(k) > 0; };
    screen->openSettings();
    screen->keyCapture = 2;
    screen->keyCaptureFlag = true;
    // The armed pass: Shift is already down and is not bound. The second call finds V as the new
    // key, binds it to slot 2 and takes it away from clan voice.
    screen->captureKeyBinding();
    down = {340, 'V'};
    screen->captureKeyBinding();
    EXPECT_EQ(app->config.key_arena_list, 'V');
    EXPECT_EQ(app->config.key_clan_voice, 0);
    EXPECT_EQ(screen->keyCapture, 0u);
}

TEST_F(SettingsWindowTest, CalendarRepliesAreReadLeniently) {
    open();
    // The number among the events is skipped, and an event without "active" is still taken, which
    // leaves two. The percent signs are ordinary text in a name.
    screen->applyEventsCalendar(Json::parse(R"({"ok":true,"events":[{"name":"A","active":true},7,{"name":"%s%n"}]})"));
    EXPECT_EQ(screen->eventCalendar.size(), 2u);
    // A reply whose events are no list empties the calendar instead of leaving the two old entries
    // in place.
    screen->applyEventsCalendar(Json::parse(R"({"ok":true,"events":"none"})"));
    EXPECT_TRUE(screen->eventCalendar.empty());
    screen->applyEventsCalendar(Json());
    EXPECT_TRUE(screen->eventCalendar.empty());
}
