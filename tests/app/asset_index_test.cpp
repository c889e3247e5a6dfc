#include "app/asset_index.h"
#include "app/assets.h"

#include "tests/fakes/fake_web.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;
using testsupport::TempFolder;
using testsupport::writeText;

namespace {

// Puts a folder's modification time an hour back, as if nothing had changed in it for a while.
void ageFolder(const fs::path& folder, long secondsBack = 3600) {
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec -= secondsBack;
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// Polls until done holds; a limit meant for a stuck run only.
bool waitFor(const std::function<bool()>& done) {
    const auto end = testsupport::waitDeadline();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class FolderIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = (tmp.path() / "Assets" / "Images").string();
        writeText(tmp / "Assets/Images/Logo.PNG", "x");
        writeText(tmp / "Assets/Images/plain.webp", "x");
        writeText(tmp / "Assets/Images/exact.png", "x");
        writeText(tmp / "Assets/Images/EXACT.png", "x");
        fs::create_directories(tmp / "Assets/Images/folder.png");
        fs::create_symlink(tmp / "Assets/Images/plain.webp", tmp / "Assets/Images/link.jpg");
        fs::create_symlink(tmp / "Assets/Images/gone.png", tmp / "Assets/Images/dangling.png");
        ageFolder(folder);
        ageFolder(tmp / "Assets");
        ageFolder(tmp.path());
    }

    TempFolder tmp;
    std::string folder;
    assets::FolderIndex index;
};

TEST_F(FolderIndexTest, FindsExactNamesFirstThenAnyCase) {
    const std::string base = tmp.path().string();
    struct Case {
        std::string folder;
        std::vector<std::string> names;
        std::string found; // relative to the temporary folder; empty: nothing
    };
    const Case cases[] = {
        {"Assets/Images", {"plain.webp"}, "Assets/Images/plain.webp"},
        {"Assets/Images", {"logo.png"}, "Assets/Images/Logo.PNG"},
        {"assets/images", {"LOGO.png"}, "Assets/Images/Logo.PNG"},
        // An exact later candidate wins over a case-insensitive earlier one.
        {"Assets/Images", {"PLAIN.png", "plain.webp"}, "Assets/Images/plain.webp"},
        {"Assets/Images", {"missing.png", "Plain.WEBP"}, "Assets/Images/plain.webp"},
        {"Assets/Images", {"exact.png"}, "Assets/Images/exact.png"},
        {"Assets/Images", {"EXACT.png"}, "Assets/Images/EXACT.png"},
        {"Assets/Images", {"link.jpg"}, "Assets/Images/link.jpg"},
        {"Assets/Images", {"folder.png"}, ""},
        {"Assets/Images", {"dangling.png"}, ""},
        {"Assets/Images", {"missing.png"}, ""},
        {"Assets/Nothing", {"logo.png"}, ""},
        {"Assets/Images/plain.webp", {"x.png"}, ""},
        {"Assets/Images", {""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.names.front());
        const std::string found = index.findFile(base + "/" + c.folder, c.names);
        EXPECT_EQ(found, c.found.empty() ? "" : base + "/" + c.found);
    }
}

TEST_F(FolderIndexTest, ReadsAFolderOnceUntilItChanges) {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(index.findFile(folder, {"new.png", "new.webp"}), "");
    EXPECT_EQ(index.scans(), 1u);

    // A new file moves the folder's time stamp: the next lookup reads the folder again.
    writeText(fs::path(folder) / "NEW.webp", "x");
    EXPECT_EQ(index.findFile(folder, {"new.png", "new.webp"}), folder + "/NEW.webp");
    EXPECT_EQ(index.scans(), 2u);

    // Removed: gone at the next lookup.
    fs::remove(fs::path(folder) / "NEW.webp");
    EXPECT_EQ(index.findFile(folder, {"new.png", "new.webp"}), "");
}

TEST_F(FolderIndexTest, RecentlyChangedFolderIsReadAgainUntilItsTimeStampIsSafe) {
    ASSERT_EQ(index.findFile(folder, {"logo.png"}), folder + "/Logo.PNG");
    // A change in the same clock tick as the read would keep the time stamp the read saw; a
    // listing made within that margin of the folder's time stamp is therefore not trusted, and is
    // read again (not for every name asked, but soon). A time stamp ahead of the clock stays within
    // the margin however slow the machine is.
    writeText(fs::path(folder) / "b.png", "x");
    ageFolder(folder, -3600);
    EXPECT_EQ(index.findFile(folder, {"b.png"}), folder + "/b.png");
    struct stat seen{};
    ASSERT_EQ(::stat(folder.c_str(), &seen), 0);
    writeText(fs::path(folder) / "c.png", "x");
    timespec times[2] = {seen.st_atim, seen.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    EXPECT_TRUE(waitFor([&] { return index.findFile(folder, {"c.png"}) == folder + "/c.png"; }));
}

// Thousands of names wait in a folder while downloads land there: what this program writes there
// (a temporary file, the file it becomes) is taken into the listing, found without the folder
// being read again.
TEST_F(FolderIndexTest, FilesThisProgramWritesAreFoundWithoutReadingTheFolderAgain) {
    const fs::path images(folder);
    // Each change as a download makes it: the file touched while an OwnChange lives, then told.
    const auto change = [&](const std::function<void()>& write, const std::string& added, const std::string& removed) {
        assets::FolderIndex::OwnChange own(index, folder);
        write();
        own.done(added, removed);
    };
    assets::FileQuery query(folder, {"landed.png", "landed.webp"});
    ASSERT_EQ(index.findFile(query), "");
    const size_t scans = index.scans();
    change([&] { writeText(images / "landed.webp.part", "x"); }, "landed.webp.part", {});
    EXPECT_EQ(index.findFile(folder, {"landed.webp.part"}), folder + "/landed.webp.part");
    EXPECT_EQ(index.findFile(query), "");
    change([&] { fs::rename(images / "landed.webp.part", images / "landed.webp"); }, "landed.webp", "landed.webp.part");
    EXPECT_EQ(index.findFile(query), folder + "/landed.webp");
    EXPECT_EQ(index.findFile(folder, {"LANDED.png", "landed.webp"}), folder + "/landed.webp");
    EXPECT_EQ(index.findFile(folder, {"landed.webp.part"}), "");
    // One of two names equal but for case goes: the other is still found in any case.
    for (const std::string gone : {"exact.png", "EXACT.png"}) {
        change([&] { fs::remove(images / gone); }, {}, gone);
        EXPECT_EQ(index.findFile(folder, {"Exact.PNG"}), folder + "/" + (gone == "exact.png" ? "EXACT.png" : "exact.png"));
        change([&] { writeText(images / gone, "x"); }, gone, {});
    }
    EXPECT_EQ(index.scans(), scans);

    // Someone else wrote into the folder before this program did (their time stamp set apart from
    // this program's last one, which a clock tick may share): the folder is read again and their
    // file found as well.
    writeText(images / "theirs.png", "x");
    ageFolder(images);
    change([&] { writeText(images / "ours.png", "x"); }, "ours.png", {});
    EXPECT_EQ(index.findFile(folder, {"theirs.png"}), folder + "/theirs.png");
    EXPECT_EQ(index.findFile(folder, {"ours.png"}), folder + "/ours.png");
}

// Another program lands a file in the folder while this program's own change there is made and
// told: the folder's new time stamp covers both, and the other file is found all the same, whether
// it came before this program's file or after it; a file it takes away is gone as well.
TEST_F(FolderIndexTest, AnotherProgramsChangeDuringOurOwnIsSeen) {
    const fs::path images(folder);
    for (int round = 0; round < 20; ++round) {
        for (const bool theirsFirst : {true, false}) {
            const std::string tag = std::to_string(round) + (theirsFirst ? "a" : "b");
            ageFolder(images);
            ASSERT_EQ(index.findFile(folder, {"theirs" + tag + ".png"}), "");
            {
                assets::FolderIndex::OwnChange own(index, folder);
                if (theirsFirst) writeText(images / ("theirs" + tag + ".png"), "x");
                writeText(images / ("ours" + tag + ".png"), "x");
                if (!theirsFirst) writeText(images / ("theirs" + tag + ".png"), "x");
                if (round == 1) fs::remove(images / "plain.webp");
                own.done("ours" + tag + ".png", {});
            }
            EXPECT_EQ(index.findFile(folder, {"theirs" + tag + ".png"}), folder + "/theirs" + tag + ".png") << tag;
            EXPECT_EQ(index.findFile(folder, {"ours" + tag + ".png"}), folder + "/ours" + tag + ".png") << tag;
            if (round >= 1) EXPECT_EQ(index.findFile(folder, {"plain.webp"}), "") << tag;
        }
    }
}

// Spellings of one folder share its one listing.
TEST_F(FolderIndexTest, SpellingsOfAFolderShareOneListing) {
    const std::string root = tmp.path().string();
    const std::string spellings[] = {folder, root + "/Assets//Images", root + "/Assets/./Images", root + "/assets/images",
                                     root + "/ASSETS/Images"};
    for (const std::string& f : spellings) EXPECT_FALSE(index.findFile(f, {"logo.png"}).empty()) << f;
    const size_t before = index.scans();
    for (int round = 0; round < 3; ++round)
        for (const std::string& f : spellings) EXPECT_FALSE(index.findFile(f, {"plain.webp"}).empty()) << f;
    EXPECT_EQ(index.scans(), before);
}

TEST_F(FolderIndexTest, InvalidateCatchesWritesTheTimeStampMissed) {
    ASSERT_EQ(index.findFile(folder, {"late.png"}), "");
    struct stat before{};
    ASSERT_EQ(::stat(folder.c_str(), &before), 0);
    writeText(fs::path(folder) / "late.png", "x");
    // Same time stamp as before the write, as a coarse clock would have left it.
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    EXPECT_EQ(index.findFile(folder, {"late.png"}), "");
    index.invalidate(folder);
    EXPECT_EQ(index.findFile(folder, {"late.png"}), folder + "/late.png");
}

// A query kept between frames answers from its listing while the folder stays as it was, and
// follows every change a fresh lookup would see; one step after another on the same query.
TEST_F(FolderIndexTest, KeptQueryFollowsEveryChange) {
    const fs::path images(folder);
    const fs::path other = tmp / "Other";
    fs::create_directories(other);
    struct stat kept{};
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string found; // name in the folder; empty: nothing
        bool settle = true; // the change was made in the folder: put its time stamp safely back
    };
    const Step steps[] = {
        {"nothing there", [] {}, ""},
        {"a file in another case", [&] { writeText(images / "LATE.webp", "x"); }, "LATE.webp"},
        {"an exact earlier name", [&] { writeText(images / "late.png", "x"); }, "late.png"},
        {"the exact name gone", [&] { fs::remove(images / "late.png"); }, "LATE.webp"},
        {"the other gone as well", [&] { fs::remove(images / "LATE.webp"); }, ""},
        {"a dangling link", [&] { fs::create_symlink(other / "target.jpg", images / "late.jpg"); }, ""},
        // The link's target is in another folder: this folder's time stamp does not move.
        {"its target appears", [&] { writeText(other / "target.jpg", "x"); }, "late.jpg", false},
        {"its target goes", [&] { fs::remove(other / "target.jpg"); }, "", false},
        // A write the folder's time stamp missed is seen once the writer says so.
        {"a write with the old time stamp",
         [&] {
             ASSERT_EQ(::stat(folder.c_str(), &kept), 0);
             writeText(images / "late.webp", "x");
             timespec times[2] = {kept.st_atim, kept.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
             index.invalidate(folder);
         },
         "late.webp", false},
    };
    assets::FileQuery query(folder, {"late.png", "late.webp", "late.jpg"});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Nothing changed within the clock's margin since, so the next listing is trusted.
        if (step.settle) ageFolder(images);
        const std::string expected = step.found.empty() ? "" : folder + "/" + step.found;
        EXPECT_EQ(index.findFile(query), expected);
        const size_t scans = index.scans();
        for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(index.findFile(query), expected);
        EXPECT_EQ(index.scans(), scans);
    }
}

TEST(FolderIndexFold, LowersAsciiOnly) {
    EXPECT_EQ(assets::foldCase("AbC.PNG"), "abc.png");
    EXPECT_EQ(assets::foldCase("\xC3\x84rger.WebP"), "\xC3\x84rger.webp");
}

// A picture that is still downloading is asked for every frame; its folder is read once, not once
// per frame, however many files it holds. The download's partial file beside the picture changes
// the folder once when the download starts (read again then); the frames after it, coming as
// slowly as on a busy machine, read it no more.
TEST(AssetsRequestIndex, PendingRequestReadsItsFolderOnce) {
    TempFolder tmp;
    const std::string root = tmp.path().string() + "/public";
    for (int i = 0; i < 3000; ++i) writeText(tmp / ("public/assets/items/item_" + std::to_string(i) + ".webp"), "x");
    ageFolder(tmp / "public/assets/items");
    ageFolder(tmp / "public/assets");
    ageFolder(tmp / "public");

    fakes::FakeWeb web;
    ASSERT_TRUE(web.start());
    web.onHandler("GET", "assets/items/late.png", [](const fakes::RecordedRequest&) {
        fakes::Reply reply;
        reply.status = 404;
        reply.delayMs = 20000; // cut short when the fake stops
        return reply;
    });
    const std::string base = web.baseUrl();
    assets::init(root, base.c_str(), root);
    const std::string late = root + "/assets/items/late.png";
    std::string out;
    const size_t first = assets::folderScans();
    ASSERT_EQ(assets::request(late, out), 1);
    EXPECT_LE(assets::folderScans() - first, 1u);
    // The download is under way once the server has its request; its partial file is in the
    // folder by then, and that change is made older than the file system's clock margin.
    ASSERT_TRUE(waitFor([&] { return web.count("assets/items/late.png") > 0; }));
    ageFolder(tmp / "public/assets/items");
    const size_t before = assets::folderScans();

    for (int frame = 0; frame < 100; ++frame) {
        ASSERT_EQ(assets::request(late, out), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(assets::folderScans() - before, 1u);
    // Files already there are found through the same listing, in any case.
    EXPECT_EQ(assets::request(root + "/assets/items/ITEM_7.png", out), 0);
    EXPECT_EQ(out, root + "/assets/items/item_7.webp");
    EXPECT_LE(assets::folderScans() - before, 1u);
    // The download ends before the server does, so it tries no other names against a stopped one.
    assets::shutdown();
    web.stop();
}

} // namespace
