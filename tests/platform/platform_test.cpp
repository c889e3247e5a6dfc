/*
 * Exercises the platform layer against the real Linux system: path checks, folders, file writes,
 * child processes and processor counts. Most tests build a throwaway folder, plant files, links or
 * environment values in it, call one platform function, and then check both its answer and what is
 * left on disk. Child processes are observed from outside, through /proc and through files they
 * write, by polling up to a deadline because they finish in their own time. Environment, umask,
 * signal settings and child processes belong to the whole process, so a test that changes one puts
 * it back or works in a forked child.
 */
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/safe_path.h"
#include "tests/fakes/temp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;

using testsupport::readText;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

// Every state other than Z counts as running, so a sleeping or stopped child is included there
// too.
struct ChildCount {
    int running = 0;
    int zombies = 0;
};

// This process's children by state, from /proc (state field after the parenthesised name).
ChildCount countChildren() {
    ChildCount count;
    const pid_t self = ::getpid();
    std::error_code ec;
    // The error_code forms keep the walk from throwing while processes come and go; on an error
    // the loop ends and the count so far is returned.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only the all-digit entries of /proc are processes; names such as "self" or "meminfo" are
        // passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = readText(it->path() / "stat");
        // The program name may itself hold spaces and parentheses, so the last ')' marks its end.
        // In "42 (sh) Z 7 ..." it is at index 6, the state at 8 and the parent's id from 10 on.
        size_t close = stat.rfind(')');
        // A process can vanish between the listing and the read, and text without a complete name
        // is skipped. The length check also keeps both offsets below within the string or at its
        // terminator.
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        char state = stat[close + 2];
        long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (parent != self) continue;
        if (state == 'Z') ++count.zombies;
        else ++count.running;
    }
    return count;
}

// Polls until pred holds or a generous limit passes (the machine may be busy).
template <class Pred>
bool eventually(Pred pred) {
    for (const auto end = testsupport::waitDeadline(); testsupport::beforeDeadline(end);) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return pred();
}

} // namespace

TEST(SafePath, RefusesPathsThatLeaveTheirRoot) {
    struct Case {
        const char* rel;
        bool safe;
    };
    // Dots inside a name, as in "a..b", are harmless, while a ".." component is refused even where
    // the result would stay at the root, as in "assets/..". Backslashes and colons are refused in
    // these rows so that neither drive letters nor URL schemes pass as relative names.
    const Case cases[] = {
        {"assets/images/a.png", true},
        {"a..b/c.png", true},
        {"assets/./x.png", true},
        {"", false},
        {"../etc/passwd", false},
        {"assets/../../x", false},
        {"assets/..", false},
        {"/etc/passwd", false},
        {"assets\\..\\x", false},
        {"c:/windows/x", false},
        {"C:x", false},
        {"http://evil/x", false},
        {"file:x", false},
        {"assets/a\nb.png", false},
        {"assets/a\x7f.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::isSafeRelativePath(c.rel), c.safe) << c.rel;
    // The explicit length of 3 carries the zero byte into the check; built from the bare literal,
    // the view would end after "a" and test an ordinary name.
    EXPECT_FALSE(platform::isSafeRelativePath(std::string_view("a\0b", 3)));
    // value_or turns a refusal into an empty string, so an unexpected one shows up as a failed
    // comparison instead of an access to an empty optional.
    EXPECT_EQ(platform::confinePath("/root/pub", "assets/a.png").value_or(""), "/root/pub/assets/a.png");
    EXPECT_EQ(platform::confinePath("/root/pub/", "a.png").value_or(""), "/root/pub/a.png");
    EXPECT_FALSE(platform::confinePath("/root/pub", "../a.png"));
}

// Removing, renaming and listing below the root reach their folders as writes do: a link planted
// below the root leads nothing outside it to be removed, moved or read, and a link at the name
// itself goes, never what it points at.
TEST(SafePath, RemovingAndRenamingBelowTheRootNeverFollowALinkOutOfIt) {
    TempFolder dir;
    const fs::path root = dir / "data", outside = dir / "outside";
    fs::create_directories(root / "assets");
    fs::create_directories(outside);
    testsupport::writeText(outside / "victim.part", "OUTSIDE");
    testsupport::writeText(outside / "file", "OUTSIDE");
    testsupport::writeText(root / "assets/own.part", "OWN");
    testsupport::writeText(root / "assets/move.part", "MOVE");
    fs::create_directory_symlink(outside, root / "assets/lnk");
    fs::create_symlink(outside / "file", root / "assets/linked.part");
    const std::string r = root.string();

    // The link here is a folder on the way to the file, so the removal is refused. In the
    // linked.part call below, the link is the last name itself, and removing it takes away only
    // the link.
    EXPECT_FALSE(platform::removeConfined(r, "assets/lnk/victim.part"));
    EXPECT_FALSE(platform::removeConfined(r, "../outside/file"));
    EXPECT_TRUE(platform::removeConfined(r, "assets/linked.part"));
    EXPECT_FALSE(fs::is_symlink(root / "assets/linked.part"));
    EXPECT_TRUE(platform::removeConfined(r, "assets/own.part"));
    EXPECT_FALSE(fs::exists(root / "assets/own.part"));
    EXPECT_FALSE(platform::removeConfined(r, "assets/own.part"));

    // renameConfined gives 0 for success and something else for failure. The refused move must
    // leave move.part in place, because the next call moves the same file.
    EXPECT_NE(platform::renameConfined(r, "assets/move.part", "assets/lnk/moved"), 0);
    EXPECT_EQ(platform::renameConfined(r, "assets/move.part", "assets/moved"), 0);
    EXPECT_EQ(readText(root / "assets/moved"), "MOVE");

    EXPECT_EQ(platform::openConfinedFolder(r, "assets/lnk"), -1);
    const int inside = platform::openConfinedFolder(r, "assets");
    EXPECT_GE(inside, 0);
    if (inside >= 0) ::close(inside);
    // The empty path names the root itself here, although isSafeRelativePath refuses an empty
    // string. The caller owns the returned descriptor and closes it.
    const int top = platform::openConfinedFolder(r, "");
    EXPECT_GE(top, 0);
    if (top >= 0) ::close(top);

    EXPECT_EQ(readText(outside / "victim.part"), "OUTSIDE");
    EXPECT_EQ(readText(outside / "file"), "OUTSIDE");
    std::vector<std::string> outsideNames;
    for (const auto& e : fs::directory_iterator(outside)) outsideNames.push_back(e.path().filename().string());
    // A directory listing comes in no fixed order, so the names are sorted before they are
    // compared.
    std::sort(outsideNames.begin(), outsideNames.end());
    EXPECT_EQ(outsideNames, (std::vector<std::string>{"file", "victim.part"}));
}

TEST(SafePath, WritesBelowTheRootNeverFollowALinkOutOfIt) {
    // <tmp>/data is the root, <tmp>/outside what a planted link points at.
    struct Case {
        const char* what;
        // Runs once root/assets, its keep.txt and outside/file exist, and before the write is
        // opened, so a row only adds its own obstacle.
        std::function<void(const fs::path& root, const fs::path& outside)> plant;
        const char* rel;
        const char* error;   // empty: written
        const char* written; // below <tmp> when written
    };
    // The relative link is resolved from the folder that holds it: from data/assets, "../.."
    // climbs to the temporary folder and "outside" then lies beside the root. The rows cover links
    // in the first folder, in a deeper folder and at the file name, since each is met at a
    // different step of the path.
    const Case cases[] = {
        {"new folders are made", [](const fs::path&, const fs::path&) {}, "assets/new/deep/a.txt", "", "data/assets/new/deep/a.txt"},
        {"a folder linked out of the root",
         [](const fs::path& root, const fs::path& outside) { fs::create_directory_symlink(outside, root / "assets/lnkdir"); },
         "assets/lnkdir/evil1.txt", "Ordner lnkdir ist ein Link aus dem Datenordner", nullptr},
        {"a relative link that climbs out",
         [](const fs::path& root, const fs::path&) { fs::create_directory_symlink("../../outside", root / "assets/up"); },
         "assets/up/evil.txt", "Ordner up ist ein Link aus dem Datenordner", nullptr},
        {"a top folder linked out",
         [](const fs::path& root, const fs::path& outside) { fs::create_directory_symlink(outside, root / "top"); },
         "top/sub/evil.txt", "Ordner top ist ein Link aus dem Datenordner", nullptr},
        {"a dangling folder link",
         [](const fs::path& root, const fs::path& outside) { fs::create_directory_symlink(outside / "gone", root / "assets/dead"); },
         "assets/dead/evil.txt", "Ordner dead ist ein Link aus dem Datenordner", nullptr},
        {"a part file linked to an outside file",
         [](const fs::path& root, const fs::path& outside) { fs::create_symlink(outside / "file", root / "evil2.txt.lpart"); },
         "evil2.txt.lpart", "Datei ist ein Link", nullptr},
        {"a part file linked to a file inside",
         [](const fs::path& root, const fs::path&) { fs::create_symlink(root / "assets/keep.txt", root / "assets/k.lpart"); },
         "assets/k.lpart", "Datei ist ein Link", nullptr},
        {"a file where a folder belongs",
         [](const fs::path& root, const fs::path&) { testsupport::writeText(root / "assets/plain", "x"); },
         "assets/plain/a.txt", "Ordner plain: Not a directory", nullptr},
        {"a folder linked within the root",
         [](const fs::path& root, const fs::path&) {
             // A folder link is not refused as such: this one stays below the root, so the write
             // goes through it and the bytes arrive in data/real.
             fs::create_directories(root / "real");
             fs::create_directory_symlink(root / "real", root / "assets/alias");
         },
         "assets/alias/a.txt", "", "data/real/a.txt"},
        {"an unsafe path", [](const fs::path&, const fs::path&) {}, "../outside/file", "unsicherer Pfad", nullptr},
    };
    // Each row gets a fresh tree, so a link or file left by one row cannot influence the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const fs::path root = dir / "data", outside = dir / "outside";
        fs::create_directories(root / "assets");
        fs::create_directories(outside);
        testsupport::writeText(outside / "file", "OUTSIDE");
        testsupport::writeText(root / "assets/keep.txt", "KEEP");
        c.plant(root, outside);
        platform::ConfinedWrite w = platform::openConfinedForWrite(root.string(), c.rel);
        EXPECT_EQ(w.error, c.error);
        if (w.fd >= 0) {
            ASSERT_EQ(::write(w.fd, "NEW", 3), 3);
            ::close(w.fd);
        }
        // The descriptor and the error must agree: an open descriptor comes with an empty error,
        // and a failure with a text.
        EXPECT_EQ(w.fd >= 0, *c.error == 0);
        if (c.written) {
            EXPECT_EQ(readText(dir / c.written), "NEW");
        }
        // Nothing outside the root changed, nothing new appeared there, and the inside file stands.
        EXPECT_EQ(readText(outside / "file"), "OUTSIDE");
        // The listing is recursive so that a folder made on the far side of a link would show as
        // well, such as "sub" from the row that writes top/sub/evil.txt.
        std::vector<std::string> outsideNames;
        for (const auto& e : fs::recursive_directory_iterator(outside)) outsideNames.push_back(e.path().filename().string());
        EXPECT_EQ(outsideNames, std::vector<std::string>{"file"});
        EXPECT_EQ(readText(root / "assets/keep.txt"), "KEEP");
    }
}

// Creating a new file takes only a free name: a file, a folder or a link there (also one leading
// nowhere) counts as taken and stays as it was.
TEST(SafePath, CreatingANewFileTakesOnlyAFreeName) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& root, const fs::path& outside)> plant;
        bool taken;
    };
    const Case cases[] = {
        {"a free name", [](const fs::path&, const fs::path&) {}, false},
        {"a file", [](const fs::path& root, const fs::path&) { testsupport::writeText(root / "new.mp4", "KEEP"); }, true},
        {"a folder", [](const fs::path& root, const fs::path&) { fs::create_directory(root / "new.mp4"); }, true},
        {"a link leading nowhere",
         [](const fs::path& root, const fs::path& outside) { fs::create_symlink(outside / "gone.mp4", root / "new.mp4"); }, true},
        {"a link to an outside file",
         [](const fs::path& root, const fs::path& outside) { fs::create_symlink(outside / "file", root / "new.mp4"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const fs::path root = dir / "data", outside = dir / "outside";
        fs::create_directories(root);
        fs::create_directories(outside);
        testsupport::writeText(outside / "file", "OUTSIDE");
        c.plant(root, outside);
        // CreateNew must not open what is already there. The separate taken flag lets a caller
        // tell an occupied name, where another name could be tried, from other failures.
        platform::ConfinedWrite w = platform::openConfinedForWrite(root.string(), "new.mp4", platform::WriteMode::CreateNew);
        EXPECT_EQ(w.fd < 0, c.taken) << w.error;
        EXPECT_EQ(w.taken, c.taken);
        if (w.fd >= 0) {
            ASSERT_EQ(::write(w.fd, "NEW", 3), 3);
            ::close(w.fd);
            EXPECT_EQ(readText(root / "new.mp4"), "NEW");
        }
        EXPECT_EQ(readText(outside / "file"), "OUTSIDE");
        // Creating a file through a dangling link would make the file the link points at, so its
        // absence shows that the link was not followed.
        EXPECT_FALSE(fs::exists(outside / "gone.mp4"));
        // symlink_status looks at the name itself without following a link, so of the taken rows
        // only the one with a plain file gets its bytes checked.
        if (fs::is_regular_file(fs::symlink_status(root / "new.mp4")) && c.taken) {
            EXPECT_EQ(readText(root / "new.mp4"), "KEEP");
        }
    }
}

TEST(Folders, FollowXdgThenHome) {
    {
        // The overrides last until the end of the block, which gives each block its own
        // environment. HOME is set here as well, to show that the XDG values win over it.
        ScopedEnv x("XDG_CONFIG_HOME", "/xdg/config"), d("XDG_DATA_HOME", "/xdg/data"), h("HOME", "/home/u");
        EXPECT_EQ(platform::configHome(), fs::path("/xdg/config"));
        EXPECT_EQ(platform::dataHome(), fs::path("/xdg/data"));
    }
    {
        // A relative XDG value is invalid by the XDG rules and ignored.
        ScopedEnv x("XDG_CONFIG_HOME", "relative"), d("XDG_DATA_HOME", std::nullopt), h("HOME", "/home/u");
        EXPECT_EQ(platform::configHome(), fs::path("/home/u/.config"));
        EXPECT_EQ(platform::dataHome(), fs::path("/home/u/.local/share"));
    }
    {
        ScopedEnv x("XDG_CONFIG_HOME", std::nullopt), h("HOME", std::nullopt);
        // With neither variable to go by, the result is an empty path and no guessed folder, so
        // callers have to check for empty before appending a name.
        EXPECT_TRUE(platform::configHome().empty());
    }
}

TEST(Folders, ExecutableFolderHoldsThisTest) {
    fs::path dir = platform::exeDir();
    EXPECT_TRUE(fs::is_directory(dir));
    // This ties the test to the name of its own binary: renaming the platform_tests target means
    // changing it here too.
    EXPECT_TRUE(fs::exists(dir / "platform_tests"));
}

TEST(Folders, PrivateTempFolderIsOnlyOurs) {
    TempFolder tmp;
    // Points the temporary folder into the test's own tree, so the checks and the remove_all below
    // never touch the real one.
    ScopedEnv t("TMPDIR", tmp.path().c_str());
    fs::path dir = platform::privateTempDir();
    ASSERT_FALSE(dir.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    fs::path a = platform::createPrivateTempFile("cap-", ".png");
    fs::path b = platform::createPrivateTempFile("cap-", ".png");
    ASSERT_FALSE(a.empty());
    // The same prefix and suffix twice must still give two different files.
    EXPECT_NE(a, b);
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder planted by someone else as a symbolic link is not used.
    fs::remove_all(dir);
    // The folder behind the link is an ordinary one that belongs to this user, so the refusal has
    // to come from the link and not from the target's owner.
    fs::create_directories(tmp.path() / "elsewhere");
    fs::create_directory_symlink(tmp.path() / "elsewhere", dir);
    EXPECT_TRUE(platform::privateTempDir().empty());
}

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    TempFolder tmp;
    // The folder "sub" does not exist yet, so the first write has to create it.
    fs::path target = tmp.path() / "sub" / "settings.json";
    ASSERT_TRUE(platform::writeFileAtomic(target, "{\"a\":1}"));
    ASSERT_TRUE(platform::writeFileAtomic(target, "{}"));
    EXPECT_EQ(readText(target), "{}");
    int entries = 0;
    for (auto& e : fs::directory_iterator(target.parent_path())) {
        (void)e;
        ++entries;
    }
    // The target is the only entry, so neither of the two writes left its temporary file behind.
    EXPECT_EQ(entries, 1);

    // A target whose folder cannot exist (a file is in the way) fails with a reason.
    std::ofstream(tmp.path() / "plain") << "x";
    std::string error;
    EXPECT_FALSE(platform::writeFileAtomic(tmp.path() / "plain" / "x.json", "1", &error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(platform::keepAsBad(target));
    EXPECT_EQ(readText(tmp.path() / "sub" / "settings.json.bad"), "{}");
    EXPECT_EQ(readText(target), "{}") << "kept beside, never moved away";
}

// Whole files come back byte for byte, also files that report no size (/proc) and files longer
// than any one read; what is no readable file gives false and an empty text.
TEST(Files, ReadFileReturnsEveryByteOrFalse) {
    TempFolder tmp;
    std::string big(300000, '\0');
    // Multiplying by 7 alone would repeat every 256 bytes, and a block read twice in place of the
    // next could go unnoticed. Adding i / 251 shifts the pattern: 4096 bytes further on, the added
    // part has grown by 16 or 17.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The length 4 keeps both zero bytes in the string; without it the text would end after "a".
    const Case cases[] = {{"empty", ""}, {"small", "{\"a\":1}"}, {"with zero bytes", std::string("a\0b\0", 4)}, {"long", big}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written without the syncs as a cache would be, read back whole.
        const fs::path file = tmp.path() / (std::string(c.name) + ".bin");
        ASSERT_TRUE(platform::writeFileAtomic(file, c.bytes, nullptr, platform::FileAccess::Shared,
                                              platform::FileSync::Cache));
        // Starting with old text shows that the read replaces the content and does not append to
        // it, which matters most for the empty file.
        std::string out = "stale";
        ASSERT_TRUE(platform::readFile(file, out));
        EXPECT_EQ(out, c.bytes);
    }
    std::string status;
    ASSERT_TRUE(platform::readFile("/proc/self/status", status));
    EXPECT_NE(status.find("Pid:"), std::string::npos);

    // On Linux a folder can be opened for reading and fails only at the read, so it takes a
    // different way to failure than the missing file.
    for (const fs::path& bad : {tmp.path(), tmp.path() / "missing.txt"}) {
        std::string out = "stale";
        EXPECT_FALSE(platform::readFile(bad, out)) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
    for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST(Files, OwnerOnlyWriteIsMode0600WhateverTheUmaskAndNeverFollowsALink) {
    TempFolder tmp;
    const fs::path file = tmp.path() / "a" / "account.dat";
    // With a umask of 0 nothing is masked off, so the mode 0600 has to come from the writer
    // itself. The umask belongs to the whole process, so it is put back before the ASSERT, which
    // could leave the test early.
    const mode_t saved = ::umask(0);
    const bool first = platform::writeFileAtomic(file, std::string(1000, 'x'), nullptr, platform::FileAccess::OwnerOnly);
    ::umask(saved);
    ASSERT_TRUE(first);
    // A shared file of the same name is replaced whole and loses its wider mode.
    ASSERT_TRUE(platform::writeFileAtomic(file, "shared"));
    ASSERT_TRUE(platform::writeFileAtomic(file, "short", nullptr, platform::FileAccess::OwnerOnly));
    EXPECT_EQ(readText(file), "short");
    struct stat st {};
    // lstat describes the name itself, so a link left at the target would not pass with the mode
    // of the file behind it.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1);

    // A link planted at the target is replaced; what it pointed to keeps its bytes.
    const fs::path other = tmp.path() / "other.txt";
    std::ofstream(other) << "keep";
    const fs::path linked = tmp.path() / "a" / "linked.dat";
    fs::create_symlink(other, linked);
    ASSERT_TRUE(platform::writeFileAtomic(linked, "secret", nullptr, platform::FileAccess::OwnerOnly));
    EXPECT_EQ(readText(other), "keep");
    EXPECT_FALSE(fs::is_symlink(linked));
    EXPECT_EQ(readText(linked), "secret");
}

namespace {

// Moves the modification time into the past, so that a leftover looks old without the test having
// to wait. Call it after the last write to the file, since writing sets the time anew.
void setAge(const fs::path& p, std::chrono::seconds age) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

} // namespace

// Files outside the settings folders (block list, captcha, patch index) are cleaned by their next save.
TEST(Files, FirstSaveOfAFileRemovesItsStaleTemporaryFiles) {
    TempFolder tmp;
    const fs::path target = tmp / "blocked.json";
    testsupport::writeText(tmp / "blocked.json.tmp-0123456789ab", "x");
    setAge(tmp / "blocked.json.tmp-0123456789ab", std::chrono::seconds(120));
    testsupport::writeText(tmp / "other.json.tmp-0123456789ab", "x");
    setAge(tmp / "other.json.tmp-0123456789ab", std::chrono::seconds(120));
    // The save cleans up only after its own target: the equally old leftover of other.json in the
    // same folder has to stay.
    ASSERT_TRUE(platform::writeFileAtomic(target, "{}"));
    EXPECT_FALSE(fs::exists(tmp / "blocked.json.tmp-0123456789ab"));
    EXPECT_TRUE(fs::exists(tmp / "other.json.tmp-0123456789ab"));
}

// A kill during a save leaves "<name>.tmp-<random>" behind; the next start removes ours only.
TEST(Files, StaleTemporaryFilesOfOurNameAreRemoved) {
    TempFolder tmp;
    const fs::path target = tmp / "settings.json";
    struct Case {
        const char* name;
        int ageSeconds;
        bool removed;
    };
    // The rows fix the pattern: the target's name, ".tmp-" and exactly twelve lower-case letters
    // or digits. Ten or thirteen characters, or capitals, do not match. Age decides next: 120
    // seconds is old enough, 5 seconds is not.
    const Case cases[] = {
        {"settings.json.tmp-0123456789ab", 120, true},
        {"settings.json.tmp-zzzzzzzzzzzz", 86400, true},
        {"settings.json.tmp-0123456789ac", 5, false},    // may be a save in progress
        {"settings.json.tmp-0123456789", 120, false},    // not a name we make
        {"settings.json.tmp-0123456789AB", 120, false},
        {"settings.json.tmp-0123456789abc", 120, false},
        {"other.json.tmp-0123456789ab", 120, false},
        {"settings.json.bad", 120, false},
    };
    for (const Case& c : cases) {
        testsupport::writeText(tmp / c.name, "x");
        setAge(tmp / c.name, std::chrono::seconds(c.ageSeconds));
    }
    // A folder whose name and age both match must survive, since only files are cleaned up.
    fs::create_directory(tmp / "settings.json.tmp-aaaaaaaaaaaa");
    setAge(tmp / "settings.json.tmp-aaaaaaaaaaaa", std::chrono::seconds(120));

    // The return value is the number of files removed, here the first two rows of the table.
    EXPECT_EQ(platform::removeStaleTempFiles(target), 2);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(tmp / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(tmp / "settings.json.tmp-aaaaaaaaaaaa"));
    EXPECT_EQ(platform::removeStaleTempFiles(tmp / "absent" / "x.json"), 0);
}

// Every broken file is kept under a name of its own, up to a few; then the oldest copy gives way
// and is named. The file itself stays until a complete new one replaces it, and a file kept once
// (a save that failed after keeping it) is not kept twice.
TEST(Files, BrokenCopiesAreNumberedAndCapped) {
    TempFolder tmp;
    const fs::path target = tmp / "settings.json";
    const std::string names[] = {"settings.json.bad", "settings.json.bad.2", "settings.json.bad.3",
                                 "settings.json.bad.4", "settings.json.bad.5"};
    // Two rounds more than the cap make the numbering wrap. With a cap of five, rounds 0 to 4 fill
    // all the names, round 5 takes settings.json.bad again and round 6 takes .bad.2. The names
    // array needs at least as many entries as the cap.
    for (int i = 0; i < platform::kMaxBadCopies + 2; ++i) {
        testsupport::writeText(target, "broken " + std::to_string(i));
        fs::path kept, dropped;
        ASSERT_TRUE(platform::keepAsBad(target, &kept, &dropped));
        EXPECT_EQ(readText(target), "broken " + std::to_string(i));
        const std::string expectName = names[size_t(i % platform::kMaxBadCopies)];
        EXPECT_EQ(kept, tmp / expectName);
        // Nothing is dropped while a name is still free; after that the dropped path equals the
        // kept one, because the new copy takes over the oldest copy's name.
        EXPECT_EQ(dropped, i < platform::kMaxBadCopies ? fs::path() : kept);
        EXPECT_EQ(readText(kept), "broken " + std::to_string(i));
        fs::path again;
        // Keeping the unchanged file again finds the copy just made. It must also clear dropped,
        // which still holds the path from the first call once the names have wrapped.
        ASSERT_TRUE(platform::keepAsBad(target, &again, &dropped));
        EXPECT_EQ(again, kept);
        EXPECT_TRUE(dropped.empty());
        // The next file is a new one, as a writer's rename makes it.
        ASSERT_TRUE(platform::writeFileAtomic(target, "fresh"));
        EXPECT_EQ(readText(kept), "broken " + std::to_string(i));
    }
    EXPECT_EQ(readText(tmp / "settings.json.bad.3"), "broken 2");
    size_t entries = 0;
    // The trailing dot in the prefix leaves out settings.json itself but takes in copies and
    // temporary files alike; each match adds 1 to the sum.
    for (const auto& e : fs::directory_iterator(tmp.path())) entries += e.path().filename().string().starts_with("settings.json.");
    EXPECT_EQ(entries, size_t(platform::kMaxBadCopies)) << "no temporary copy is left";

    // A missing file is not kept.
    EXPECT_FALSE(platform::keepAsBad(tmp / "absent.json"));
}

TEST(Files, CaseInsensitiveLookupInSameFolder) {
    TempFolder tmp;
    fs::create_directories(tmp.path() / "Assets" / "Images");
    std::ofstream(tmp.path() / "Assets" / "Images" / "Logo.PNG") << "x";
    std::string exact = (tmp.path() / "Assets" / "Images" / "Logo.PNG").string();
    EXPECT_EQ(platform::findCaseInsensitive(exact), exact);
    EXPECT_EQ(platform::findCaseInsensitive((tmp.path() / "Assets" / "Images" / "logo.png").string()), exact);
    // Folder names are matched without regard to case as well, and the result is the spelling on
    // disk.
    EXPECT_EQ(platform::findCaseInsensitive((tmp.path() / "assets" / "images" / "logo.png").string()), exact);
    EXPECT_EQ(platform::findCaseInsensitive((tmp.path() / "Assets" / "Images" / "other.png").string()), "");
}

TEST(Process, StartsProgramWithArgumentsInFolderWithoutShell) {
    TempFolder tmp;
    // Arguments are passed as they are: a shell would expand the $ and run the ; part.
    std::string error;
    // With sh -c, the argument after the script becomes $0, so printf writes it out unchanged if
    // nothing expanded it on the way. The relative out.txt also shows that the program started in
    // the given folder.
    ASSERT_TRUE(platform::spawnProcess("/bin/sh", {"-c", "printf '%s' \"$0\" > out.txt", "a;b $HOME"},
                                       tmp.path().string(), &error))
        << error;
    fs::path out = tmp.path() / "out.txt";
    // spawnProcess does not wait for the program. The shell creates out.txt empty before printf
    // fills it, so the loop waits for content and not merely for the file.
    for (const auto waitEnd = testsupport::waitDeadline(); (readText(out).empty()) && testsupport::beforeDeadline(waitEnd);) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readText(out), "a;b $HOME");
    // A program that cannot be started is reported by the call itself, with a reason, and not only
    // by a child that ends early.
    EXPECT_FALSE(platform::spawnProcess(tmp.path().string() + "/missing", {}, {}, &error));
    EXPECT_FALSE(error.empty());
}

TEST(Process, ExitedChildrenLeaveNoZombie) {
    TempFolder tmp;
    // A stand-in browser on PATH, so opening a page starts something that exits at once.
    const fs::path opener = tmp.path() / "xdg-open";
    // The unnamed stream closes at the end of the statement; a script still open for writing could
    // not be executed.
    std::ofstream(opener) << "#!/bin/sh\nexit 0\n";
    fs::permissions(opener, fs::perms::owner_all);
    ScopedEnv path("PATH", tmp.path().string() + ":/usr/bin:/bin");

    for (int i = 0; i < 4; ++i) ASSERT_TRUE(platform::spawnProcess("/bin/true", {}, tmp.path().string()));
    ASSERT_TRUE(platform::spawnProcess("/bin/sh", {"-c", "exit 3"}, {}));
    ASSERT_TRUE(platform::openUrl("https://example.invalid/page"));

    // Waiting for running children comes first: a look at zombies alone could find none simply
    // because the children had not ended yet. The counts cover all children of this process, not
    // just those started here.
    EXPECT_TRUE(eventually([] { return countChildren().running == 0; }));
    EXPECT_TRUE(eventually([] { return countChildren().zombies == 0; }))
        << countChildren().zombies << " exited children were never collected";
}

// Whether a browser was started, as the stand-in xdg-open on PATH tells it: ending well, ending with
// a failure, or still running when the limit is over (a browser in the foreground holds it). The
// answer is asked for without waiting; an opening dropped while its program runs leaves it to be
// collected when it ends.
TEST(Process, OpeningTellsWhetherABrowserStarted) {
    using std::chrono::milliseconds;
    using State = platform::UrlOpening::State;
    const char* const holds = "while [ ! -e \"$0.stop\" ]; do sleep 0.02; done";
    struct Case {
        const char* name;
        const char* script; // nullptr: no xdg-open at all
        milliseconds limit;
        State answer;       // Running: dropped while it runs
        const char* reason;
        const char* url = "https://example.invalid/pay";
    } cases[] = {
        {"ends well", "exit 0", milliseconds(20000), State::Started, ""},
        {"no browser could be started", "exit 3", milliseconds(20000), State::Failed, "xdg-open ended with code 3"},
        {"killed", "kill -9 $$", milliseconds(20000), State::Failed, "xdg-open ended by signal 9"},
        {"a browser holds it", holds, milliseconds(100), State::Started, ""},
        {"dropped while it runs", holds, milliseconds(20000), State::Running, ""},
        {"missing", nullptr, milliseconds(20000), State::Failed, "No such file or directory"},
        {"not a web address", "exit 0", milliseconds(20000), State::Failed, "only http and https addresses are opened",
         "file:///etc/passwd"},
    };
    for (const Case& c : cases) {
        TempFolder tmp;
        const fs::path opener = tmp.path() / "xdg-open";
        if (c.script) {
            std::ofstream(opener) << "#!/bin/sh\n" << c.script << "\n";
            fs::permissions(opener, fs::perms::owner_all);
        }
        // For the missing row the PATH holds only the empty temporary folder, so an xdg-open
        // installed on the machine cannot be found in its place.
        ScopedEnv path("PATH", tmp.path().string() + (c.script ? ":/usr/bin:/bin" : ""));
        {
            platform::UrlOpening opening = platform::startOpeningUrl(c.url, c.limit);
            State state = opening.poll();
            // The loop has no deadline of its own and relies on the opening's limit to end the
            // Running state. The row that expects Running polls just once and drops the opening at
            // the end of this block.
            while (state == State::Running && c.answer != State::Running) {
                std::this_thread::sleep_for(milliseconds(5));
                state = opening.poll();
            }
            EXPECT_EQ(state, c.answer) << c.name;
            EXPECT_EQ(opening.reason(), c.reason) << c.name;
        }
        // Releases a script that is still holding; in the other rows nothing looks for the file.
        std::ofstream(opener.string() + ".stop") << "";
        // Both counts must reach zero, so a program whose opening was dropped is collected too,
        // and no child is carried into the next row.
        EXPECT_TRUE(eventually([] { return countChildren().running + countChildren().zombies == 0; })) << c.name;
    }
}

// Under a file-size limit a write past it fails with EFBIG instead of ending the program; what the
// program starts gets the signal's usual setting back.
TEST(Process, AWritePastTheFileSizeLimitFailsAndTheProgramGoesOn) {
    TempFolder tmp;
    const std::string file = (tmp.path() / "big").string();
    // The limit and the first signal change happen in a forked child, because a lowered hard limit
    // cannot be raised again without privileges and would hold for every later test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::ignoreFileSizeSignal();
        rlimit small{4096, 4096};
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit code 2 means the setup failed, 1 that the write ended in some other way, and 0 the
        // expected EFBIG. _exit skips the exit handlers inherited from the test program.
        if (fd < 0 || ::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(2);
        static const char block[8192] = {};
        ssize_t n = 0;
        // The first write of 8192 bytes stores the 4096 that still fit and returns that count; the
        // next one starts at the limit and fails. The file therefore ends at exactly 4096 bytes.
        while ((n = ::write(fd, block, sizeof block)) > 0) {
        }
        ::_exit(n < 0 && errno == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(fs::file_size(file), 4096u);

    struct sigaction before {};
    ::sigaction(SIGXFSZ, nullptr, &before);
    // Ignored signals stay ignored across exec, so the signal is ignored here on purpose: without
    // a reset in spawnProcess the started program would inherit that.
    platform::ignoreFileSizeSignal();
    const bool started = platform::spawnProcess("/bin/sh", {"-c", "grep SigIgn /proc/self/status > ignored.txt"},
                                                tmp.path().string());
    ::sigaction(SIGXFSZ, &before, nullptr);
    ASSERT_TRUE(started);
    const fs::path out = tmp.path() / "ignored.txt";
    for (const auto waitEnd = testsupport::waitDeadline(); (readText(out).find('\n') == std::string::npos) && testsupport::beforeDeadline(waitEnd);)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string line = readText(out);
    ASSERT_NE(line.find("SigIgn:"), std::string::npos) << line;
    // SigIgn is a hexadecimal mask in which signal n has bit n - 1. Where SIGXFSZ is 25, that is
    // bit 24, or 0x1000000.
    const unsigned long long ignored = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << line;
}

TEST(Process, OpensOnlyWebAddresses) {
    struct Case {
        const char* url;
    };
    // The "-h" row would reach the opener as an option, and the https row with a line break shows
    // that the right scheme alone is not enough.
    const Case refused[] = {{"file:///etc/passwd"}, {"javascript:alert(1)"}, {"-h"}, {"ftp://x"},
                            {"https://x/\nrm"}, {""}};
    for (const auto& c : refused) {
        std::string error;
        EXPECT_FALSE(platform::openUrl(c.url, &error)) << c.url;
        EXPECT_FALSE(error.empty());
    }
}

// A process held to some processors (taskset, a container's share) counts only those.
TEST(Process, UsableProcessorsAreThoseTheProcessMayRunOn) {
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(platform::usableProcessors(), unsigned(CPU_COUNT(&before)));
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // The affinity set here is this thread's, which a new thread inherits.
    std::thread held([&] {
        // The narrowed mask is set in a helper thread and ends with it, so the test's own thread
        // keeps all its processors for what runs later.
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(platform::usableProcessors(), 1u);
    });
    // Joining here also keeps the mask alive as long as the thread uses it, since the lambda
    // captures it by reference.
    held.join();
}
