// The newbie event notice on the login screen: its request, when it opens, and the hide choice kept
// in both settings files across login screens.
#include "tests/screens/login_fixture.h"

#include "app/json_read.h"
#include "platform/files.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

namespace {

const char* kRoute = "api/client/launcher.php?action=newbie_event";

class NewbieNotice : public logintest::LoginFixture {
protected:
    std::filesystem::path userFile;

    // The base set-up comes first because it creates the app whose config is changed here. The
    // "fr" entry is a key unrelated to the notice, there to show that storing and removing the
    // marker leaves the rest of the file alone.
    void SetUp() override {
        LoginFixture::SetUp();
        std::filesystem::create_directories(root / "user");
        std::filesystem::create_directories(root / "program" / "config");
        userFile = root / "user" / "launcher_settings.json";
        app->config.settings_path = userFile.string();
        testsupport::writeText(userFile, R"({"language":"fr"})");
    }

    // Draws frames until the event reply has been taken.
    bool waitEvent() {
        // Drawing is what sends the request and takes the reply, so frames replace a poll call.
        // eventRequested is needed in the condition: before the first frame no request is pending
        // either, and the wait would end at once.
        return logintest::pollUntil([&] { drawFrame(0.016f); },
                                    [&] { return screen->eventRequested && !screen->eventRequest.valid(); });
    }

    // Tells a missing file from a file without the marker, so a test can see that only the key was
    // removed and not the whole file.
    static std::string storedMarker(const std::filesystem::path& file) {
        std::string text;
        if (!platform::readFile(file, text)) return "<no file>";
        Json doc = jsonParse(text);
        return doc.is_object() && doc.contains("newbie_event_hide") ? doc["newbie_event_hide"].get<std::string>()
                                                                    : "<none>";
    }
    std::filesystem::path clientFile() const { return clientSettingsPath(root / "program"); }
};

} // namespace

TEST_F(NewbieNotice, RepliesThatOpenTheNoticeOrNot) {
    struct Case {
        int status;
        const char* body;
        bool supportOpen;
        bool available, visible;
    };
    // "active" must be a real boolean: 1 does not count. A 500 is ignored even with a good body,
    // and an array is no event. 90061 seconds are 1 day, 1 hour, 1 minute and 1 second, so every
    // unit of the remaining time is in use.
    const Case cases[] = {
        {200, R"({"ok":true,"active":true,"sp_pct":25,"remaining_sec":90061,"ends_at":"2099-01-01"})", false, true, true},
        {200, R"({"ok":true,"active":true,"sp_pct":25})", true, true, false}, // the support form keeps it closed
        {200, R"({"ok":true,"active":false})", false, false, false},
        {200, R"({"ok":true,"active":1})", false, false, false},
        {200, R"([1,2,3])", false, false, false},
        {500, R"({"ok":true,"active":true})", false, false, false},
    };
    for (const Case& c : cases) {
        web.on("GET", kRoute, {c.status, c.body});
        // Each case gets a new screen, since the request is made once per screen; supportOpen is
        // set before the first frame, ahead of the reply.
        makeScreen();
        screen->supportOpen = c.supportOpen;
        ASSERT_TRUE(waitEvent()) << c.body;
        drawFrame(0.016f);
        EXPECT_EQ(screen->eventAvailable, c.available) << c.body;
        EXPECT_EQ(screen->eventNoticeVisible, c.visible) << c.body;
    }
    EXPECT_EQ(screen->eventSpPct, 0) << "the last screen's failed reply left the block untouched";
}

TEST_F(NewbieNotice, HiddenEventStaysClosedUntilUnticked) {
    web.on("GET", kRoute, {200, R"({"ok":true,"active":true,"sp_pct":30,"remaining_sec":3600,"ends_at":"2099-01-01"})"});
    ASSERT_TRUE(waitEvent());
    ASSERT_TRUE(screen->eventNoticeVisible);
    EXPECT_EQ(screen->eventSpPct, 30);
    // The reply names no picture, so this is the default one.
    EXPECT_EQ(screen->eventImage, "assets/images/events/newbie_sp_event.webp");

    screen->eventHideChecked = true;
    // Closing is what stores the choice: the event's ends_at goes into both files as the marker.
    screen->closeNewbieEvent();
    EXPECT_FALSE(screen->eventNoticeVisible);
    EXPECT_EQ(storedMarker(clientFile()), "2099-01-01");
    EXPECT_EQ(storedMarker(userFile), "2099-01-01");

    // The next login screen asks again, finds the event hidden and keeps the notice closed.
    makeScreen();
    ASSERT_TRUE(waitEvent());
    EXPECT_TRUE(screen->eventAvailable);
    EXPECT_FALSE(screen->eventNoticeVisible);
    EXPECT_TRUE(screen->eventHideChecked);

    // Opened from the tab, unticked and closed: the choice is forgotten in both files.
    screen->eventNoticeVisible = true;
    drawFrame(0.016f);
    screen->eventHideChecked = false;
    screen->closeNewbieEvent();
    EXPECT_EQ(storedMarker(clientFile()), "<none>");
    EXPECT_EQ(storedMarker(userFile), "<none>");
    std::string text;
    ASSERT_TRUE(platform::readFile(userFile, text));
    EXPECT_NE(text.find("\"fr\""), std::string::npos) << "other keys of the user settings stay";
}

TEST_F(NewbieNotice, EventWithoutEndTimeIsNeverHidden) {
    web.on("GET", kRoute, {200, R"({"ok":true,"active":true,"sp_pct":10})"});
    ASSERT_TRUE(waitEvent());
    screen->eventHideChecked = true;
    screen->closeNewbieEvent();
    // Without an end time there is nothing to identify the event by, so "1" is stored in its
    // place.
    EXPECT_EQ(storedMarker(clientFile()), "1");

    makeScreen();
    ASSERT_TRUE(waitEvent());
    EXPECT_TRUE(screen->eventNoticeVisible) << "the stored \"1\" matches no event";
    // The marker is still loaded although it hides nothing, and closing with the box unticked
    // removes it from the file.
    EXPECT_EQ(screen->eventHiddenMarker, "1");
    screen->eventHideChecked = false;
    screen->closeNewbieEvent();
    EXPECT_EQ(storedMarker(clientFile()), "<none>");
}
