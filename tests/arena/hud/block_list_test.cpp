/*
 * Checks that chat block lists survive in one JSON file holding an array of names per user id.
 * Each test writes raw text into its own temporary folder, runs saveBlockedNames or
 * loadBlockedNames on it, then compares the parsed file or the filled set. Saving reads the old
 * file first, so damaged or foreign content affects both directions.
 */
#include "arena/hud/block_list.h"

#include "app/json_read.h"
#include "platform/files.h"
#include "tests/fakes/temp_files.h"
#include "tests/fakes/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string readAll(const std::filesystem::path& p) {
    std::string text;
    platform::readFile(p, text);
    return text;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the tested code opens it.
void writeAll(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST(BlockList, SavingKeepsOtherUsersAndSortsLowerCaseNames) {
    testsupport::TempFolder dir;
    const auto file = dir / "chat_blocked.json";
    // Another user's list and an entry that is no name list at all must both outlive a save for
    // user 42.
    writeAll(file, R"({"7": ["alpha"], "note": {"x": 1}})");
    ASSERT_TRUE(saveBlockedNames(file, 42, {"zora", "max"}));
    const Json doc = jsonParse(readAll(file));
    EXPECT_EQ(doc["7"], Json::parse(R"(["alpha"])"));
    EXPECT_EQ(doc["42"], Json::parse(R"(["max","zora"])"));
    EXPECT_EQ(doc["note"]["x"], 1);

    // Starting with a name in the set shows that loading adds to it instead of replacing it.
    std::set<std::string> names = {"already"};
    loadBlockedNames(file, 42, names);
    EXPECT_EQ(names, (std::set<std::string>{"already", "max", "zora"}));
    std::set<std::string> other;
    loadBlockedNames(file, 7, other);
    EXPECT_EQ(other, (std::set<std::string>{"alpha"}));
}

TEST(BlockList, LoadingIgnoresWhatIsNotANameAndFoldsCase) {
    testsupport::TempFolder dir;
    const auto file = dir / "chat_blocked.json";
    writeAll(file, R"({"42": ["Troll", 5, "", null, "M\u00dcLLER"]})");
    std::set<std::string> names;
    loadBlockedNames(file, 42, names);
    // ASCII letters fold; other bytes stay as they are.
    EXPECT_EQ(names, (std::set<std::string>{"troll", "m\xC3\x9Cller"}));
    std::set<std::string> none;
    loadBlockedNames(dir / "missing.json", 42, none);
    loadBlockedNames(file, 0, none);
    loadBlockedNames({}, 42, none);
    EXPECT_TRUE(none.empty());
}

TEST(BlockList, MalformedFileIsKeptAsBadBeforeAFreshOneIsWritten) {
    testsupport::TempFolder dir;
    testsupport::LogCapture log;
    const auto file = dir / "chat_blocked.json";
    // The array and the object are never closed, so parsing fails.
    writeAll(file, "{\"42\": [\"max\"");
    std::set<std::string> names;
    loadBlockedNames(file, 42, names);
    EXPECT_TRUE(names.empty());
    ASSERT_TRUE(saveBlockedNames(file, 42, {"troll"}));
    EXPECT_EQ(readAll(dir / "chat_blocked.json.bad"), "{\"42\": [\"max\"");
    EXPECT_EQ(jsonParse(readAll(file))["42"], Json::parse(R"(["troll"])"));
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    // The fresh list and the .bad copy make two; a leftover temporary file would make three.
    EXPECT_EQ(files, 2);
}

TEST(BlockList, NothingIsWrittenWithoutUserOrPath) {
    testsupport::TempFolder dir;
    EXPECT_FALSE(saveBlockedNames(dir / "chat_blocked.json", 0, {"x"}));
    EXPECT_FALSE(saveBlockedNames({}, 42, {"x"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "chat_blocked.json"));
}

} // namespace
