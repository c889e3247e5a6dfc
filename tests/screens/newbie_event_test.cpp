/*
 * Checks three helpers behind the newbie event notice: the countdown text, the reading of the
 * server's reply, and the removal of the hide marker from the settings file. The first two run
 * through tables of inputs and expected results, without any server. The third works on real files
 * in a temporary folder, where each step starts from what the previous one left.
 */
#include "app/json_read.h"
#include "screens/newbie_event.h"
#include "tests/fakes/test_support.h"
#include "ui/localization.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::readText;
using testsupport::TempFolder;
using testsupport::writeText;

TEST(NewbieEvent, CountdownText) {
    // The expected texts are German, so the language is set before any of them is built.
    setLanguage("de");
    struct Case {
        int32_t remaining;
        // Seconds gone since the remaining time was given: 90061 - 61 = 90000, which is 1 day, 1
        // hour and 0 minutes. Negative results count as 0.
        int64_t elapsed;
        const char* text;
    } cases[] = {
        {86400 + 3600 + 60 + 1, 0, "Noch 1 Tage 1 Std. 1 Min."},
        {86400 + 3600 + 60 + 1, 61, "Noch 1 Tage 1 Std. 0 Min."},
        {59, 0, "Noch 0 Min."},
        {-5, 0, "Noch 0 Min."},
        {100, 500, "Noch 0 Min."},
    };
    for (const Case& c : cases) EXPECT_EQ(newbieRemainingText(c.remaining, c.elapsed), c.text) << c.remaining;
}

TEST(NewbieEvent, RepliesThatCount) {
    struct Case {
        HttpResponse reply;
        // True needs status 200 and both flags as JSON true; the number 1 does not count.
        bool active;
        int32_t remaining;
        const char* endsAt;
        // An empty or absent image falls back to the bundled picture.
        const char* image;
    } cases[] = {
        {{200, R"({"ok":true,"active":true,"sp_pct":25,"remaining_sec":90,"ends_at":"2099","image":"x.webp"})", ""},
         true, 90, "2099", "x.webp"},
        {{200, R"({"ok":true,"active":true,"remaining_sec":-3,"image":""})", ""},
         true, 0, "", "assets/images/events/newbie_sp_event.webp"},
        {{200, R"({"ok":true,"active":true,"ends_at":5,"sp_pct":"25"})", ""}, true, 0, "", "assets/images/events/newbie_sp_event.webp"},
        {{200, R"({"ok":true,"active":1})", ""}, false, 0, "", ""},
        {{200, R"({"ok":false,"active":true})", ""}, false, 0, "", ""},
        {{500, R"({"ok":true,"active":true})", ""}, false, 0, "", ""},
        {{200, "[1]", ""}, false, 0, "", ""},
        {{0, "", "timeout"}, false, 0, "", ""},
    };
    for (const Case& c : cases) {
        NewbieEventInfo info = parseNewbieEvent(c.reply);
        EXPECT_EQ(info.active, c.active) << c.reply.body;
        // For inactive replies the other columns are fillers and are not compared.
        if (!c.active) continue;
        EXPECT_EQ(info.remainingSec, c.remaining) << c.reply.body;
        EXPECT_EQ(info.endsAt, c.endsAt) << c.reply.body;
        EXPECT_EQ(info.image, c.image) << c.reply.body;
    }
}

TEST(NewbieEvent, HideMarkerIsErasedKeepingOtherKeys) {
    TempFolder dir;
    const std::string path = (dir / "launcher_settings.json").string();
    writeText(path, R"({"language":"fr","newbie_event_hide":"2099"})");
    eraseNewbieHide(path);
    EXPECT_EQ(Json::parse(readText(path)), Json({{"language", "fr"}}));
    eraseNewbieHide((dir / "missing" / "launcher_settings.json").string()); // the folder is not created
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    // A hand-written file with comments keeps its keys; one that does not parse is kept aside.
    writeText(path, "// mine\n{\"language\":\"fr\", \"newbie_event_hide\":\"2099\"}");
    eraseNewbieHide(path);
    EXPECT_EQ(Json::parse(readText(path)), Json({{"language", "fr"}}));
    writeText(path, "{\"language\":");
    eraseNewbieHide(path);
    // The broken text must survive unchanged under the added suffix.
    EXPECT_EQ(readText(path + ".bad"), "{\"language\":");
}
