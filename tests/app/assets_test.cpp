#include "app/assets.h"

#include "app/asset_fetch_limits.h"
#include "app/config.h"
#include "app/http.h"
#include "app/line_limit.h"
#include "app/tasks.h"
#include "platform/process.h"
#include "tests/fakes/deflate_pieces.h"
#include "tests/fakes/fake_web.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;
using fakes::FakeWeb;
using fakes::RecordedRequest;
using fakes::Reply;

namespace {

using testsupport::occurrences;
using testsupport::readText;
using testsupport::writeText;

// Bytes that begin as a PNG or a WebP picture does: a picture is kept only when it is one.
std::string png(const std::string& rest) { return std::string("\x89PNG\r\n\x1a\n", 8) + rest; }
std::string webp(const std::string& rest) { return std::string("RIFF\0\0\0\0WEBP", 12) + rest; }

// Replies that wait for the test; open also when a failed assertion ends the test early.
struct Gate {
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    void open() {
        if (!isOpen) promise.set_value();
        isOpen = true;
    }
    ~Gate() { open(); }
    bool isOpen = false;
};

// Where earlier versions counted downloads, in the download root.
constexpr const char* kLedger = ".download_ledger";

// Every regular file below a folder, relative to it.
std::vector<std::string> filesBelow(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && !it->is_symlink())
            out.push_back(fs::relative(it->path(), dir).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// Layout: <tmp>/public (public root), <tmp>/cache (download root), <tmp>/server (what the fake
// web serves); the log is captured for the life of the test.
class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "public");
        fs::create_directories(dir / "cache");
        fs::create_directories(dir / "server");
        publicRoot = dir.string() + "/public";
        cacheRoot = dir.string() + "/cache";
        ASSERT_TRUE(web.start());
        web.serveFolder("", (dir / "server").string());
        base = web.baseUrl();
        assets::init(publicRoot + "/", base.c_str(), cacheRoot + "//");
    }
    void TearDown() override {
        assets::shutdown();
        web.stop();
    }

    std::string logText() const { return log_.text(); }

    // The downloads stopped for the run: one line says why, and nothing else warned.
    void expectOnlyTheStopLine(const std::string& why) const {
        const std::string log = logText();
        const std::string line = "WARN  Asset-Downloads angehalten, weitere Dateien fehlen bis zum nächsten Start: " + why;
        EXPECT_EQ(occurrences(log, line), 1u) << log;
        EXPECT_EQ(occurrences(log, "WARN  "), 1u) << log;
    }

    // Asks every frame (every 10 ms) until the answer is no longer "downloading". The bound only
    // ends a test that went wrong: a busy machine may take seconds over six small downloads.
    int requestUntilSettled(const std::string& path, std::string& out) {
        auto deadline = testsupport::waitDeadline();
        int code = 1;
        while ((code = assets::request(path, out)) == 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return code;
    }

    // The file is in place a moment before the download task logs and frees its slot.
    bool waitForLog(const std::string& text) {
        auto deadline = testsupport::waitDeadline();
        while (logText().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    testsupport::TempFolder temp_;
    testsupport::LogCapture log_;
    fs::path dir = temp_.path();
    std::string publicRoot, cacheRoot, base;
    FakeWeb web;
};

TEST(AssetsPaths, NormalizePathTable) {
    struct Case {
        std::string root, web, out;
    };
    const Case cases[] = {
        {"C:/game/public", "/public/assets/a.png?v=3", "C:/game/public/assets/a.png"},
        {"C:/game/public", "//assets/b.png", "C:/game/public/assets/b.png"},
        {"C:/game/public", "publicity/x.png", "C:/game/public/publicity/x.png"},
        {"C:/game/public", "assets\\sub\\c.png", "C:/game/public/assets\\sub\\c.png"},
        {"C:/game/public", "\\/\\public/public/d.png", "C:/game/public/public/d.png"},
        {"C:/game/public", "Public/e.png", "C:/game/public/Public/e.png"},
        {"C:/game/public/", "f.png?", "C:/game/public/f.png"},
        {"C:\\game\\public\\", "g.png", "C:\\game\\public\\g.png"},
        {"", "/public/h.png", "h.png"},
        {"/srv/public", "", "/srv/public/"},
        {"/srv/public", "public/", "/srv/public/"},
    };
    for (auto& c : cases) {
        Config config;
        config.public_root = c.root;
        EXPECT_EQ(assets::normalizePath(config, c.web), c.out) << c.root << " | " << c.web;
    }
}

TEST(AssetsPaths, CandidatesTable) {
    struct Case {
        std::string path;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"a/b.PNG", {"a/b.PNG", "a/b.webp", "a/b.jpg", "a/b.jpeg"}},
        {"a/b.png", {"a/b.png", "a/b.webp", "a/b.jpg", "a/b.jpeg"}},
        {"a/b.webp", {"a/b.webp", "a/b.png", "a/b.jpg", "a/b.jpeg"}},
        {"a/b.jpeg", {"a/b.jpeg", "a/b.webp", "a/b.png", "a/b.jpg"}},
        {"a/b.JPG", {"a/b.JPG", "a/b.webp", "a/b.png", "a/b.jpeg"}},
        {"a/b.json", {"a/b.json"}},
        {"a/b", {"a/b"}},
        {"a.d/b", {"a.d/b"}},
        {"x.tar.png", {"x.tar.png", "x.tar.webp", "x.tar.jpg", "x.tar.jpeg"}},
        {"", {""}},
    };
    for (auto& c : cases) EXPECT_EQ(assets::candidates(c.path), c.out) << c.path;
}

TEST(AssetsPaths, HelpersTable) {
    EXPECT_EQ(assets::urlPath("assets/my icons/ä b.png"), "assets/my%20icons/%C3%A4%20b.png");
    EXPECT_EQ(assets::urlPath("a//b/"), "a//b/");
    EXPECT_EQ(assets::urlPath(""), "");
    EXPECT_EQ(assets::slashes("a\\b\\\\c/d"), "a/b//c/d");
    EXPECT_EQ(assets::toUtf8(assets::toPath("/x/ä/y.png")), "/x/ä/y.png");
    std::string t = assets::secondsText(std::chrono::steady_clock::now() - std::chrono::milliseconds(412));
    EXPECT_TRUE(std::regex_match(t, std::regex(R"(0\.4[1-9][0-9]000 s)"))) << t;
    EXPECT_EQ(assets::secondsText(std::chrono::steady_clock::now()), "0.000000 s");
}

TEST_F(AssetsTest, LocalFileAndImageAlternativeAreFound) {
    writeText(dir / "public/assets/a.webp", "W");
    std::string out;
    EXPECT_EQ(assets::request(publicRoot + "/assets/a.png", out), 0);
    EXPECT_EQ(out, publicRoot + "/assets/a.webp");
    // Backslashes from callers are read as folder separators.
    out.clear();
    EXPECT_EQ(assets::request(publicRoot + "\\assets\\a.webp", out), 0);
    EXPECT_EQ(out, publicRoot + "/assets/a.webp");
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(AssetsTest, LocalFileIsFoundCaseInsensitively) {
    writeText(dir / "public/Assets/Icons/Sword.PNG", "S");
    writeText(dir / "public/more/exact.png", "E");
    writeText(dir / "public/more/EXACT.png", "e");
    std::string out;
    EXPECT_EQ(assets::request(publicRoot + "/assets/icons/sword.png", out), 0);
    EXPECT_EQ(out, publicRoot + "/Assets/Icons/Sword.PNG");
    // The exact name wins over a case-insensitive match.
    EXPECT_EQ(assets::findLocal(publicRoot + "/more/exact.png"), publicRoot + "/more/exact.png");
    EXPECT_EQ(assets::findLocal(publicRoot + "/more/EXACT.png"), publicRoot + "/more/EXACT.png");
    EXPECT_FALSE(assets::findLocal(publicRoot + "/more/Exact.png").empty());
    // An exact image alternative is found before a case-insensitive match of the name itself.
    writeText(dir / "public/more/pic.webp", "W");
    writeText(dir / "public/more/PIC.png", "P");
    EXPECT_EQ(assets::findLocal(publicRoot + "/more/pic.png"), publicRoot + "/more/pic.webp");
    EXPECT_EQ(assets::findLocal(publicRoot + "/more/none.png"), "");
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(AssetsTest, PathOutsideRootIsMissingWithoutDownload) {
    std::string out = "unchanged";
    EXPECT_EQ(assets::request(dir.string() + "/elsewhere/x.png", out), 2);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(assets::request("relative/x.png", out), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(AssetsTest, NoWebBaseMeansMissing) {
    assets::init(publicRoot, nullptr, cacheRoot);
    std::string out;
    EXPECT_EQ(assets::request(publicRoot + "/assets/x.png", out), 2);
    assets::init(publicRoot, "", cacheRoot);
    EXPECT_EQ(assets::request(publicRoot + "/assets/x.png", out), 2);
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(AssetsTest, DownloadStoresTheFileAndLaterRequestsFindIt) {
    writeText(dir / "server/assets/img/d e.png", png("DATA"));
    std::string out;
    EXPECT_EQ(assets::request(publicRoot + "/assets/img/d e.png", out), 1);
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/img/d e.png", out), 0);
    EXPECT_EQ(out, cacheRoot + "/assets/img/d e.png");
    EXPECT_EQ(readText(out), png("DATA"));
    // Stored via a temporary file and a rename: nothing else is left beside it.
    EXPECT_EQ(filesBelow(dir / "cache"), std::vector<std::string>{"assets/img/d e.png"});
    EXPECT_EQ(web.count("assets/img/d e.png"), 1u);

    std::string again;
    EXPECT_EQ(assets::request(publicRoot + "/assets/img/d e.png", again), 0);
    EXPECT_EQ(again, out);
    EXPECT_EQ(web.count("assets/img/d e.png"), 1u);

    EXPECT_TRUE(waitForLog("INFO  Asset vom Server geladen: assets/img/d e.png"));
    std::string log = logText();
    EXPECT_NE(log.find("INFO  Asset-Download startet: assets/img/d e.png"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(INFO  Asset vom Server geladen: assets/img/d e\.png \(\d+\.\d{6} s\))")))
        << log;
}

// Every folder below dir, relative to it.
std::vector<std::string> foldersBelow(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory() && !it->is_symlink()) out.push_back(fs::relative(it->path(), dir).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// A server may spell one picture many ways (case, "./" and "//"); each spelling asked for in every
// frame while the picture downloads. The server is asked once, one file is stored, and every
// spelling finds it.
TEST_F(AssetsTest, OnePictureHoweverItIsSpelledIsOneDownloadAndOneFile) {
    writeText(dir / "server/assets/Images/Fence.png", png("FENCE"));
    Config config;
    config.public_root = publicRoot;
    const std::vector<std::string> spellings = {
        "/assets/Images/Fence.png", "assets/images/fence.png", "/./assets//Images/./Fence.png",
        "/public/ASSETS/IMAGES/FENCE.PNG?v=2", "assets/Images//Fence.png",
    };
    std::vector<std::string> outs(spellings.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (bool waiting = true; waiting && std::chrono::steady_clock::now() < deadline;) {
        waiting = false;
        for (size_t i = 0; i < spellings.size(); ++i)
            waiting = assets::request(assets::normalizePath(config, spellings[i]), outs[i]) == 1 || waiting;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (size_t i = 0; i < spellings.size(); ++i) {
        std::string out;
        EXPECT_EQ(assets::request(assets::normalizePath(config, spellings[i]), out), 0) << spellings[i];
        EXPECT_EQ(out, cacheRoot + "/assets/Images/Fence.png") << spellings[i];
    }
    ASSERT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(web.requests()[0].path, "assets/Images/Fence.png");
    EXPECT_EQ(filesBelow(dir / "cache"), std::vector<std::string>{"assets/Images/Fence.png"});
    EXPECT_EQ(foldersBelow(dir / "cache"), (std::vector<std::string>{"assets", "assets/Images"}));
}

// A name cased otherwise than a folder already in the download root is asked for as it was asked
// and stored in that folder: no folder of its own case is made.
TEST_F(AssetsTest, ANameCasedOtherwiseIsStoredInTheFolderThatIsThere) {
    web.matchNamesExactly(true);
    writeText(dir / "cache/Assets/Models/old.glb", "OLD");
    writeText(dir / "server/assets/models/Tree.glb", "TREE");
    std::string out;
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/models/Tree.glb", out), 0);
    EXPECT_EQ(out, cacheRoot + "/Assets/Models/Tree.glb");
    EXPECT_EQ(readText(out), "TREE");
    EXPECT_EQ(foldersBelow(dir / "cache"), (std::vector<std::string>{"Assets", "Assets/Models"}));
    ASSERT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(web.requests()[0].rawPath, "assets/models/Tree.glb");
}

// What the server receives is the name as asked, each segment percent-encoded: a "#" and a "%"
// are letters of the name, never a fragment or an escape of its own. Each is stored under its name.
TEST_F(AssetsTest, NamesAreSentAsAskedWithEveryByteOfThem) {
    web.matchNamesExactly(true);
    writeText(dir / "server/items/sword#2.png", png("SWORD"));
    writeText(dir / "server/items/a%41.png", png("PERCENT"));
    writeText(dir / "server/items/A.png", png("LETTER"));
    writeText(dir / "server/items/b c.glb", "GLB");
    Config config;
    config.public_root = publicRoot;
    struct Case {
        const char* asked;   // as a server's document names it
        const char* sent;    // what the server receives
        const char* stored;  // below the download root
        const char* content;
    } cases[] = {
        {"/items/sword#2.png", "items/sword%232.png", "items/sword#2.png", "SWORD"},
        {"items/a%41.png", "items/a%2541.png", "items/a%41.png", "PERCENT"},
        {"items/b c.glb", "items/b%20c.glb", "items/b c.glb", "GLB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        std::string out;
        EXPECT_EQ(requestUntilSettled(assets::normalizePath(config, c.asked), out), 0);
        EXPECT_EQ(out, cacheRoot + "/" + c.stored);
        EXPECT_EQ(readText(out).substr(out.ends_with(".png") ? 8 : 0), c.content);
        EXPECT_EQ(web.count(std::string(c.asked).substr(c.asked[0] == '/')), 1u);
    }
    std::vector<std::string> sent;
    for (const RecordedRequest& r : web.requests()) sent.push_back(r.rawPath);
    EXPECT_EQ(sent, (std::vector<std::string>{"items/sword%232.png", "items/a%2541.png", "items/b%20c.glb"}));
    EXPECT_EQ(filesBelow(dir / "cache"), (std::vector<std::string>{"items/a%41.png", "items/b c.glb", "items/sword#2.png"}));
}

// A failure belongs to the name asked: on a server that matches names exactly, a wrong spelling
// that failed leaves the right one to be asked for, even while both are asked in every frame, and
// the wrong one is not asked again. The right one is sent as asked though the failed one left a
// folder of another case, and stored in that folder, where every spelling finds it.
TEST_F(AssetsTest, AFailureBelongsToTheNameAsked) {
    web.matchNamesExactly(true);
    writeText(dir / "server/assets/Images/Fence.json", "{}");
    writeText(dir / "server/assets/newfolder/b.json", "[]");
    const std::string wrong = publicRoot + "/assets/images/fence.json";
    const std::string right = publicRoot + "/assets/Images/Fence.json";
    std::string wrongOut, rightOut;
    int wrongCode = 1, rightCode = 1;
    for (const auto deadline = testsupport::waitDeadline();
         (wrongCode == 1 || rightCode == 1) && std::chrono::steady_clock::now() < deadline;) {
        wrongCode = assets::request(wrong, wrongOut);
        rightCode = assets::request(right, rightOut);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(wrongCode, 2);
    ASSERT_EQ(rightCode, 0);
    EXPECT_EQ(readText(rightOut), "{}");
    for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(assets::request(right, rightOut), 0);
    std::vector<std::string> sent;
    for (const RecordedRequest& r : web.requests()) sent.push_back(r.rawPath);
    EXPECT_EQ(sent, (std::vector<std::string>{"assets/images/fence.json", "assets/Images/Fence.json"}));

    // A folder of another case, left by a name the server did not have.
    std::string out;
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/NewFolder/a.json", out), 2);
    fs::create_directories(dir / "cache/assets/NewFolder");
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/newfolder/b.json", out), 0);
    EXPECT_EQ(readText(out), "[]");
    EXPECT_EQ(web.requests().back().rawPath, "assets/newfolder/b.json");
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/NEWFOLDER/B.json", out), 0);
    EXPECT_EQ(readText(out), "[]");
    EXPECT_EQ(web.requests().size(), 4u);
}

// A clip comes in every container the clip player plays, and each is kept up to the video limit:
// 17 MiB of WMV is no larger than a clip may be.
TEST_F(AssetsTest, ClipsOfEveryContainerTakeTheVideoLimit) {
    for (const char* name : {"c.mp4", "c.m4v", "c.mov", "c.wmv", "c.asf", "c.WMV", "c.webm", "c.mkv", "c.ogv", "c.avi"})
        EXPECT_EQ(assets::assetSizeLimit(std::string("clips/") + name), assets::kVideoMaxBytes) << name;
    const std::string clip(size_t(17) << 20, 'w');
    writeText(dir / "server/assets/video/intro.wmv", clip);
    std::string out;
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/video/intro.wmv", out), 0);
    EXPECT_EQ(out, cacheRoot + "/assets/video/intro.wmv");
    EXPECT_EQ(fs::file_size(out), clip.size());
    EXPECT_EQ(logText().find("Asset verworfen"), std::string::npos) << logText();
}

// A download that lands is taken into its folder's listing: the name is found at once, and
// downloads that ended leave their slots without being asked for again.
TEST_F(AssetsTest, LandedDownloadsAreFoundAndLeaveTheirSlots) {
    for (int i = 0; i < 12; ++i) writeText(dir / ("server/assets/n/n" + std::to_string(i) + ".png"), png("N"));
    auto path = [&](int i) { return publicRoot + "/assets/n/n" + std::to_string(i) + ".png"; };
    std::string out;
    // Six asked for once and never again until all six have landed.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(assets::request(path(i), out), 1) << i;
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(waitForLog("INFO  Asset vom Server geladen: assets/n/n" + std::to_string(i) + ".png"));
    // Six more start at once: the ended ones hold no slot.
    for (int i = 6; i < 12; ++i) EXPECT_EQ(assets::request(path(i), out), 1) << i;
    for (int i = 6; i < 12; ++i)
        EXPECT_NE(logText().find("Asset-Download startet: assets/n/n" + std::to_string(i) + ".png"), std::string::npos) << i;
    EXPECT_EQ(logText().find("Asset-Warteschlange voll"), std::string::npos);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(requestUntilSettled(path(i), out), 0) << i;
        EXPECT_EQ(out, cacheRoot + "/assets/n/n" + std::to_string(i) + ".png");
    }
    EXPECT_EQ(web.requests().size(), 12u);
}

// Names wait in a folder of many files while their downloads land there: each is found on its
// first request after its download said it landed, and the folder is not read again per landing.
TEST_F(AssetsTest, WaitingNamesAreFoundAsTheyLandWithoutTheFolderReadAgain) {
    for (int i = 0; i < 500; ++i) writeText(dir / ("cache/assets/w/old_" + std::to_string(i) + ".webp"), webp("O"));
    for (int i = 0; i < 6; ++i) writeText(dir / ("server/assets/w/w" + std::to_string(i) + ".png"), png("W"));
    // Nothing changed in these folders for a while, so their listings are trusted as read.
    for (const char* folder : {"cache/assets/w", "cache/assets", "cache", "public"}) {
        struct stat st{};
        ASSERT_EQ(::stat((dir / folder).c_str(), &st), 0);
        timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec -= 3600;
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / folder).c_str(), times, 0), 0);
    }
    auto name = [](int i) { return "assets/w/w" + std::to_string(i) + ".png"; };
    std::string out;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(assets::request(publicRoot + "/" + name(i), out), 1) << i;
    const size_t scans = assets::folderScans();
    std::vector<bool> found(6, false);
    const auto deadline = testsupport::waitDeadline();
    while (std::count(found.begin(), found.end(), true) < 6 && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 6; ++i) {
            if (found[i]) continue;
            const bool landed = log_.contains("INFO  Asset vom Server geladen: " + name(i));
            const int code = assets::request(publicRoot + "/" + name(i), out);
            if (landed) {
                EXPECT_EQ(code, 0) << i;
            }
            if (code != 0) continue;
            found[i] = true;
            EXPECT_EQ(out, cacheRoot + "/" + name(i));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(std::count(found.begin(), found.end(), true), 6);
    EXPECT_LE(assets::folderScans() - scans, 1u);
}

// A level or page naming ever new files makes the server be asked for a bounded number a minute;
// the rest wait, said in one line, and files already there are found as ever.
TEST_F(AssetsTest, NewDownloadsAMinuteAreBounded) {
    assets::FetchLimits limits;
    limits.newDownloadsPerMinute = 3;
    assets::setFetchLimits(limits);
    for (int i = 0; i < 5; ++i) writeText(dir / ("server/assets/m/m" + std::to_string(i) + ".png"), png("M"));
    writeText(dir / "public/assets/m/here.png", png("H"));
    auto path = [&](int i) { return publicRoot + "/assets/m/m" + std::to_string(i) + ".png"; };
    std::string out;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(requestUntilSettled(path(i), out), 0) << i;
    for (int frame = 0; frame < 3; ++frame)
        for (int i = 3; i < 5; ++i) EXPECT_EQ(assets::request(path(i), out), 1) << i;
    EXPECT_EQ(assets::request(publicRoot + "/assets/m/here.png", out), 0);
    assets::setFetchLimits({});
    std::vector<std::string> asked;
    for (const RecordedRequest& r : web.requests()) asked.push_back(r.path);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"assets/m/m0.png", "assets/m/m1.png", "assets/m/m2.png"}));
    const std::string line = "WARN  Asset-Downloads: 3 Dateien in einer Minute gestartet, weitere warten auf die nächste Minute";
    EXPECT_EQ(occurrences(logText(), line), 1u) << logText();
}

TEST_F(AssetsTest, DownloadResultOfTheTaskItself) {
    writeText(dir / "server/models/m.glb", "GLB");
    assets::Result r = assets::download("models/m.glb");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.path, cacheRoot + "/models/m.glb");
    assets::Result missing = assets::download("models/none.glb");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.path, "");
}

TEST_F(AssetsTest, HtmlPagesAreNotAssets) {
    for (const char* ext : {".png", ".webp", ".jpg", ".jpeg"})
        web.on("GET", std::string("assets/h") + ext, Reply{200, "<!DOCTYPE html><html>soft 404</html>", "text/html"});
    web.on("GET", "assets/page.json", Reply{200, "<html><body>login</body></html>", "text/html"});
    std::string out;
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/h.png", out), 2);
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/page.json", out), 2);
    EXPECT_EQ(web.count("assets/h.jpeg"), 1u);
    EXPECT_TRUE(filesBelow(dir / "cache").empty());
    std::string log = logText();
    EXPECT_EQ(occurrences(log, "WARN  Asset fehlt lokal und auf dem Server: assets/h.png ("), 1u) << log;
}

TEST_F(AssetsTest, AlternativeExtensionIsFetched) {
    writeText(dir / "server/assets/x.webp", webp("X"));
    std::string out;
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/x.png", out), 0);
    EXPECT_EQ(out, cacheRoot + "/assets/x.webp");
    EXPECT_EQ(readText(out), webp("X"));
    auto reqs = web.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "assets/x.png");
    EXPECT_EQ(reqs[1].path, "assets/x.webp");

    std::string again;
    EXPECT_EQ(assets::request(publicRoot + "/assets/x.png", again), 0);
    EXPECT_EQ(again, out);
    EXPECT_EQ(web.requests().size(), 2u);
}

TEST_F(AssetsTest, OverlappingDownloadsDoNotShareATemporaryFile) {
    // x.png and x.webp are two downloads whose candidates overlap; both write x.webp at once.
    const std::string body = webp(std::string(200000, 'w'));
    web.on("GET", "assets/o.webp", Reply{200, body, "image/webp", 300});
    std::string a, b;
    EXPECT_EQ(assets::request(publicRoot + "/assets/o.png", a), 1);
    EXPECT_EQ(assets::request(publicRoot + "/assets/o.webp", b), 1);
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/o.png", a), 0);
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/o.webp", b), 0);
    assets::shutdown();
    EXPECT_EQ(a, cacheRoot + "/assets/o.webp");
    EXPECT_EQ(b, a);
    EXPECT_EQ(readText(a), body);
    EXPECT_EQ(filesBelow(dir / "cache"), std::vector<std::string>{"assets/o.webp"});
    EXPECT_EQ(web.count("assets/o.webp"), 2u);
}

TEST_F(AssetsTest, FailureIsRememberedForTheRun) {
    std::string out;
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/late.png", out), 2);
    size_t asked = web.requests().size();
    EXPECT_EQ(asked, 4u);
    writeText(dir / "server/assets/late.png", "NOW");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(assets::request(publicRoot + "/assets/late.png", out), 2);
    EXPECT_EQ(out, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(web.requests().size(), asked);
    EXPECT_EQ(occurrences(logText(), "Asset fehlt lokal und auf dem Server: assets/late.png"), 1u);
}

TEST_F(AssetsTest, AtMostSixDownloadsRun) {
    for (int i = 0; i < 7; ++i)
        web.on("GET", "assets/q/q" + std::to_string(i) + ".png", Reply{200, png("Q"), "image/png", 1500});
    auto path = [&](int i) { return publicRoot + "/assets/q/q" + std::to_string(i) + ".png"; };
    std::string out;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(assets::request(path(i), out), 1) << i;
    EXPECT_EQ(assets::request(path(6), out), 1);
    EXPECT_EQ(assets::request(path(6), out), 1);

    std::string log = logText();
    const std::string warning = "WARN  Asset-Warteschlange voll, wartet: assets/q/q6.png | laufend:";
    EXPECT_EQ(occurrences(log, warning), 1u) << log;
    size_t at = log.find(warning);
    ASSERT_NE(at, std::string::npos);
    std::string running = log.substr(at + warning.size(), log.find('\n', at) - at - warning.size());
    for (int i = 0; i < 6; ++i) EXPECT_NE(running.find(" assets/q/q" + std::to_string(i) + ".png"), std::string::npos);
    EXPECT_EQ(log.find("Asset-Download startet: assets/q/q6.png"), std::string::npos);

    // Once one has finished, a later request starts the seventh.
    EXPECT_EQ(requestUntilSettled(path(0), out), 0);
    auto deadline = testsupport::waitDeadline();
    do {
        EXPECT_EQ(assets::request(path(6), out), 1);
        if (logText().find("Asset-Download startet: assets/q/q6.png") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_NE(logText().find("Asset-Download startet: assets/q/q6.png"), std::string::npos);
    EXPECT_EQ(requestUntilSettled(path(6), out), 0);
    EXPECT_EQ(occurrences(logText(), warning), 1u);
}

TEST_F(AssetsTest, HostilePathsAreMissingAndNothingLeavesTheRoots) {
    // Present beside the roots, so a path that escaped would be found or overwritten.
    writeText(dir / "evil.png", "LOCAL");
    writeText(dir / "server/evil.png", "SERVER");
    const std::string cases[] = {
        publicRoot + "/../evil.png",
        publicRoot + "/a/../../evil.png",
        publicRoot + "/..\\evil.png",
        publicRoot + "\\..\\evil.png",
        publicRoot + "//" + dir.string() + "/evil.png",
        publicRoot + "/C:/evil.png",
        publicRoot + "/http://x/evil.png",
        publicRoot + "/a.png" + std::string(1, '\0') + "/../../evil.png",
        publicRoot + "/a\nb.png",
        publicRoot + "/",
    };
    for (const std::string& path : cases) {
        std::string out = "unchanged";
        EXPECT_EQ(assets::request(path, out), 2) << path;
        EXPECT_EQ(assets::request(path, out), 2) << path;
        EXPECT_EQ(out, "unchanged") << path;
    }
    EXPECT_EQ(assets::download("../evil.png").status, 2);
    EXPECT_EQ(assets::download("/etc/passwd").status, 2);
    assets::shutdown();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(web.requests().empty());
    EXPECT_EQ(readText(dir / "evil.png"), "LOCAL");
    EXPECT_TRUE(filesBelow(dir / "cache").empty());
    EXPECT_TRUE(filesBelow(dir / "public").empty());
    // Each refused path is logged once, however often it is asked for.
    std::string log = logText();
    EXPECT_EQ(occurrences(log, "Asset-Pfad abgelehnt: " + publicRoot + "/../evil.png\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, "Asset-Pfad abgelehnt: " + publicRoot + "/a.png\\x00/../../evil.png\n"), 1u) << log;
}

// A picture asked for every frame while its download is pending: a copy that appears in the
// folder meanwhile (in any case) is used at once, and once it is gone again the request is pending.
TEST_F(AssetsTest, PendingPictureFollowsItsFolder) {
    assets::init(publicRoot, base.c_str(), publicRoot);
    web.on("GET", "assets/items/p.png", Reply{404, "", "text/plain", 20000});
    const std::string path = publicRoot + "/assets/items/p.png";
    std::string out;
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(assets::request(path, out), 1);
    writeText(dir / "public/assets/items/P.webp", "W");
    EXPECT_EQ(assets::request(path, out), 0);
    EXPECT_EQ(out, publicRoot + "/assets/items/P.webp");
    fs::remove(dir / "public/assets/items/P.webp");
    EXPECT_EQ(assets::request(path, out), 1);
    web.stop();
}

// What a path means depends on the roots it was asked under.
TEST_F(AssetsTest, NewRootsGiveOldPathsANewMeaning) {
    writeText(dir / "server/assets/r.png", png("R"));
    const std::string path = dir.string() + "/other/assets/r.png";
    std::string out;
    EXPECT_EQ(assets::request(path, out), 2);
    assets::init(dir.string() + "/other", base.c_str(), cacheRoot);
    EXPECT_EQ(requestUntilSettled(path, out), 0);
    EXPECT_EQ(out, cacheRoot + "/assets/r.png");
    assets::init(publicRoot, base.c_str(), cacheRoot);
    out = "unchanged";
    EXPECT_EQ(assets::request(path, out), 2);
    EXPECT_EQ(out, "unchanged");
}

TEST_F(AssetsTest, PlantedLinksNeverCarryADownloadOutOfTheCache) {
    // The cache holds links to <tmp>/outside: a folder link, and one of two links within the cache.
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    writeText(outside / "file", "OUTSIDE");
    fs::create_directories(dir / "cache/assets/real");
    fs::create_directory_symlink(outside, dir / "cache/assets/lnkdir");
    fs::create_directory_symlink(dir / "cache/assets/real", dir / "cache/assets/alias");
    struct Case {
        const char* path;
        int expected;
        const char* logged;
    } cases[] = {
        {"assets/lnkdir/evil1.json", 2, "(Ordner lnkdir ist ein Link aus dem Datenordner)"},
        {"assets/lnkdir/new/evil2.json", 2, "(Ordner lnkdir ist ein Link aus dem Datenordner)"},
        {"assets/alias/fine.json", 0, "Asset vom Server geladen: assets/alias/fine.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        web.on("GET", c.path, Reply{200, "{}", "application/json"});
        std::string out;
        EXPECT_EQ(requestUntilSettled(publicRoot + "/" + c.path, out), c.expected);
        EXPECT_TRUE(waitForLog(c.logged));
    }
    EXPECT_TRUE(logText().find("Asset nicht schreibbar: assets/lnkdir/evil1.json.") != std::string::npos);
    EXPECT_EQ(readText(dir / "cache/assets/real/fine.json"), "{}");
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(outside)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"file"});
    EXPECT_EQ(readText(outside / "file"), "OUTSIDE");
}

// A link under the public folder is followed only while it stays there: a picture or a model
// reached through a link that leads out of the folder (the file's own, or a folder's on the way) is
// missing, and nothing is fetched in its place; links within the folder, and plain files, open.
TEST_F(AssetsTest, LinksUnderThePublicFolderAreNotFollowedOutOfIt) {
    const fs::path outside = dir / "outside";
    writeText(outside / "secret.png", "OUTSIDE");
    writeText(outside / "secret.glb", "OUTSIDE");
    writeText(outside / "folder/inner.glb", "OUTSIDE");
    writeText(dir / "public/assets/real/own.png", "P");
    writeText(dir / "public/assets/real/own.glb", "M");
    fs::create_symlink(outside / "secret.png", dir / "public/assets/bild.png");
    fs::create_symlink(outside / "secret.glb", dir / "public/assets/modell.glb");
    fs::create_directory_symlink(outside / "folder", dir / "public/assets/ordner");
    fs::create_symlink(dir / "public/assets/real/own.png", dir / "public/assets/nah.png");
    fs::create_directory_symlink(dir / "public/assets/real", dir / "public/assets/alias");
    struct Case {
        const char* path;
        bool opens;
    } cases[] = {
        {"assets/bild.png", false},       {"assets/modell.glb", false}, {"assets/ordner/inner.glb", false},
        {"assets/real/own.png", true},    {"assets/real/own.glb", true}, {"assets/nah.png", true},
        {"assets/alias/own.glb", true},
    };
    for (int round = 0; round < 2; ++round) // the second answer comes from what the first found
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            const std::string path = publicRoot + "/" + c.path;
            std::string out;
            EXPECT_EQ(assets::request(path, out), c.opens ? 0 : 2);
            EXPECT_EQ(out, c.opens ? path : std::string());
            EXPECT_EQ(assets::findLocal(path), c.opens ? path : std::string());
        }
    for (const char* refused : {"assets/bild.png", "assets/modell.glb", "assets/ordner/inner.glb"})
        EXPECT_EQ(occurrences(logText(), std::string("Asset-Pfad abgelehnt: ") + publicRoot + "/" + refused + "\n"), 1u) << refused;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(web.requests().empty());
}

TEST_F(AssetsTest, ShutdownEndsRunningDownloadsAndWaitsForThem) {
    // One server answers late, the other sends a byte a second: neither holds the exit, nothing
    // partial is left behind, the server's file is not called missing, and a later request
    // downloads the file again. The program's exit cuts every read before it shuts the downloads.
    struct Case {
        const char* what;
        Reply reply;
        bool readsCutFirst;
    } cases[] = {
        {"a late answer", Reply{200, "{}", "application/json", 800}, false},
        {"a byte a second", [] {
             Reply r{200, std::string(100, '{'), "application/json"};
             r.trickleMs = 1000;
             return r;
         }(), false},
        {"a late answer, reads cut first", Reply{200, "{}", "application/json", 800}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web.on("GET", "assets/slow.json", c.reply);
        std::string out;
        EXPECT_EQ(assets::request(publicRoot + "/assets/slow.json", out), 1);
        ASSERT_TRUE(waitForLog("Asset-Download startet: assets/slow.json"));
        if (c.readsCutFirst) Http::abortAll(true);
        auto ended = std::async(std::launch::async, [] { assets::shutdown(); });
        // Bounded so that a shutdown that waits for the server fails here rather than hanging.
        ASSERT_EQ(ended.wait_for(testsupport::kWaitLimit), std::future_status::ready);
        Http::abortAll(false);
        EXPECT_TRUE(filesBelow(dir / "cache").empty());
        EXPECT_EQ(logText().find("Asset fehlt lokal"), std::string::npos) << logText();
        web.on("GET", "assets/slow.json", Reply{200, "{}", "application/json"});
        EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/slow.json", out), 0);
        EXPECT_EQ(readText(dir / "cache/assets/slow.json"), "{}");
        assets::shutdown();
        fs::remove(dir / "cache/assets/slow.json");
        assets::init(publicRoot, base.c_str(), cacheRoot);
    }
}

TEST_F(AssetsTest, SlowServersGiveUpWithinTheFetchLimits) {
    // A byte every 50 ms stays below the low-speed limit; with that limit out of reach, only each
    // name's own time ends its transfer, and the next name still gets all of its own.
    auto trickle = [](int ms) {
        Reply r{200, std::string(1 << 20, 'x'), "image/png"};
        r.trickleMs = ms;
        return r;
    };
    struct Case {
        const char* what;
        assets::FetchLimits limits;
        std::vector<std::pair<std::string, Reply>> routes;
        int expected;
        const char* stored; // below the cache, when expected is 0
        const char* logged;
    } cases[] = {
        {"a slow first name, the next is fetched", {std::chrono::milliseconds(15000), 100, 1},
         {{"assets/p1.png", trickle(50)}, {"assets/p1.webp", Reply{200, webp("P"), "image/webp"}}}, 0, "assets/p1.webp",
         "Asset vom Server geladen: assets/p1.webp"},
        {"every name slow", {std::chrono::milliseconds(15000), 100, 1},
         {{"assets/p2.png", trickle(50)}, {"assets/p2.webp", trickle(50)}, {"assets/p2.jpg", trickle(50)},
          {"assets/p2.jpeg", trickle(50)}},
         2, nullptr, "Asset fehlt lokal und auf dem Server: assets/p2.png"},
        {"an endless first name used its whole time, the next still gets its own", {std::chrono::milliseconds(2000), 100, 60},
         {{"assets/p4.png", trickle(1)}, {"assets/p4.webp", Reply{200, webp("Q"), "image/webp", 500}}}, 0, "assets/p4.webp",
         "Asset vom Server geladen: assets/p4.webp"},
        {"every name endless, no low-speed limit within the time", {std::chrono::milliseconds(2000), 100, 60},
         {{"assets/p3.png", trickle(1)}, {"assets/p3.webp", trickle(1)}, {"assets/p3.jpg", trickle(1)},
          {"assets/p3.jpeg", trickle(1)}},
         2, nullptr, "Asset fehlt lokal und auf dem Server: assets/p3.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assets::setFetchLimits(c.limits);
        for (const auto& [path, reply] : c.routes) web.on("GET", path, reply);
        std::string out;
        const std::string path = publicRoot + "/" + c.routes.front().first;
        // Beyond the limits set, far below the time-outs the names would meet one after another.
        EXPECT_EQ(requestUntilSettled(path, out), c.expected);
        if (c.stored) {
            EXPECT_EQ(out, cacheRoot + "/" + c.stored);
        }
        EXPECT_TRUE(waitForLog(c.logged));
        for (const auto& [name, reply] : c.routes) EXPECT_EQ(web.count(name), 1u) << name;
    }
    EXPECT_EQ(filesBelow(dir / "cache"), (std::vector<std::string>{"assets/p1.webp", "assets/p4.webp"}));
    assets::setFetchLimits({});
}

// gzip of `size` bytes: head, then `fill`; made in pieces so the plain text never exists at once.
std::string gzipOf(size_t size, char fill, const std::string& head = {}) {
    const std::string piece(size_t(1) << 20, fill);
    const std::string first = head + piece.substr(head.size());
    const std::string out = fakes::deflatePieces((size + piece.size() - 1) / piece.size(), [&](size_t i) {
        return std::string_view(i == 0 ? first : piece).substr(0, std::min(piece.size(), size - i * piece.size()));
    }, 31);
    EXPECT_FALSE(out.empty()) << "zlib refused the gzip settings";
    return out;
}

// A reply that is small on the wire and grows past its kind's limit as the transfer unpacks it
// is dropped whole: nothing of it stays in the download folder, and the line names the file. A
// compressed reply within its limit is stored as it unpacks.
TEST_F(AssetsTest, CompressedRepliesAreBoundedByTheirKindAfterUnpacking) {
    struct Case {
        const char* path;
        size_t plainBytes;
        bool stored;
    };
    const Case cases[] = {
        {"assets/items/bomb.png", assets::kPictureMaxBytes + 1, false},
        {"sounds/bomb.mp3", assets::kSoundMaxBytes + 1, false},
        {"models/bomb.glb", assets::kModelMaxBytes + 1, false},
        {"fonts/bomb.ttf", assets::kFontMaxBytes + 1, false},
        {"data/bomb.json", assets::kOtherAssetMaxBytes + 1, false},
        {"assets/items/packed.png", size_t(3) << 20, true},
    };
    for (const Case& c : cases) {
        Reply reply{200, gzipOf(c.plainBytes, 'A', png("")), "image/png"};
        reply.headers = {{"Content-Encoding", "gzip"}};
        web.on("GET", c.path, reply);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out;
        EXPECT_EQ(requestUntilSettled(publicRoot + "/" + c.path, out), c.stored ? 0 : 2);
        if (c.stored) {
            EXPECT_EQ(readText(out), png("") + std::string(c.plainBytes - png("").size(), 'A'));
        } else {
            EXPECT_TRUE(waitForLog("Asset verworfen, größer als " + std::to_string(assets::assetSizeLimit(c.path)) +
                                   " Bytes: " + c.path))
                << logText();
        }
    }
    EXPECT_EQ(filesBelow(dir / "cache"), std::vector<std::string>{"assets/items/packed.png"});
}

// A picture is kept only when its first bytes are those of a picture: zeros or text under a
// picture's name are dropped (with a line naming them) and the name is missing; other kinds keep
// what the server sends.
TEST_F(AssetsTest, APictureIsKeptOnlyWhenItIsOne) {
    struct Case {
        const char* path;
        std::string body;
        bool gzip; // the zeros travel small, as a server could send them
        bool kept;
    };
    const Case cases[] = {
        {"assets/z/zeros.png", std::string(), true, false},
        {"assets/z/note.jpg", "just text", false, false},
        {"assets/z/real.png", png("IHDR"), false, true},
        {"assets/z/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", false, true},
        {"assets/z/moving.gif", "GIF89a\x01\x00\x01\x00", false, true},
        {"data/zeros.json", std::string(1000, '\0'), false, true},
    };
    for (const Case& c : cases) {
        Reply reply{200, c.gzip ? gzipOf(assets::kPictureMaxBytes, '\0') : c.body, "image/png"};
        if (c.gzip) reply.headers = {{"Content-Encoding", "gzip"}};
        web.on("GET", c.path, reply);
    }
    std::vector<std::string> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out;
        EXPECT_EQ(requestUntilSettled(publicRoot + "/" + c.path, out), c.kept ? 0 : 2);
        if (c.kept) {
            kept.push_back(c.path);
            EXPECT_EQ(readText(out), c.body);
        } else {
            EXPECT_TRUE(waitForLog("WARN  Asset verworfen, kein Bild: " + std::string(c.path))) << logText();
        }
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(filesBelow(dir / "cache"), kept);
}

// The disk the test's data folder lies on, as the test says it is; the real disk's free space
// plays no part. Restored to the real measure at the end of the test.
struct DiskAsSaid {
    std::atomic<uint64_t> freeBytes{uint64_t(100) << 30};
    std::atomic<uint64_t> totalBytes{uint64_t(500) << 30};
    std::atomic<int> measured{0};
    std::function<void()> onMeasure;
    DiskAsSaid() {
        assets::setDiskSpaceQuery([this](const std::string&) {
            ++measured;
            if (onMeasure) onMeasure();
            return std::optional<assets::DiskSpace>(assets::DiskSpace{freeBytes.load(), totalBytes.load()});
        });
    }
    ~DiskAsSaid() { assets::setDiskSpaceQuery({}); }
};

// The floor is a fixed 2 GiB: a large disk with room to spare downloads, however small a share of
// it is free; only a disk at the floor stops them.
TEST_F(AssetsTest, OnlyTheFixedFloorStopsDownloadsWhateverTheDisksSize) {
    DiskAsSaid disk;
    const uint64_t GiB = uint64_t(1) << 30, GB = 1000000000;
    struct Case {
        const char* what;
        uint64_t total, free;
        int state;
    };
    const Case cases[] = {
        {"1 TB with 40 GB free", 1000 * GB, 40 * GB, 0},
        {"4 TB with 100 GB free", 4000 * GB, 100 * GB, 0},
        {"40 GiB with exactly the floor free", 40 * GiB, 2 * GiB, 0},
        {"1 TB just below the floor", 1000 * GB, 2 * GiB - 1, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        assets::init(publicRoot, base.c_str(), cacheRoot);
        disk.totalBytes = c.total;
        disk.freeBytes = c.free;
        const std::string name = "assets/room/r" + std::to_string(n++) + ".png";
        web.on("GET", name, Reply{200, png("R"), "image/png"});
        std::string out;
        EXPECT_EQ(requestUntilSettled(publicRoot + "/" + name, out), c.state) << logText();
        EXPECT_EQ(web.count(name), c.state == 0 ? 1u : 0u);
    }
    expectOnlyTheStopLine("nur noch 2047 MiB frei auf dem Datenträger von " + cacheRoot +
                          ", Downloads lassen 2048 MiB frei (Platz schaffen und neu starten)\n");
}

// Nothing that an earlier start left stops downloads into a folder that holds nothing: the count
// that earlier versions kept in the data folder is neither read nor kept.
TEST_F(AssetsTest, WhatAnEarlierStartCountedStopsNothing) {
    DiskAsSaid disk;
    const char* ledgers[] = {"kept 1073741824\n", "kept -1\n", "kept 18446744073709551615\npart 1 assets/x.png.1-0.part\n", "kaputt"};
    int n = 0;
    for (const char* ledger : ledgers) {
        SCOPED_TRACE(ledger);
        writeText((dir / "cache" / kLedger).string(), ledger);
        assets::init(publicRoot, base.c_str(), cacheRoot);
        EXPECT_FALSE(fs::exists(dir / "cache" / kLedger));
        const std::string name = "assets/e/e" + std::to_string(n++) + ".png";
        web.on("GET", name, Reply{200, png("E"), "image/png"});
        std::string out;
        EXPECT_EQ(requestUntilSettled(publicRoot + "/" + name, out), 0) << logText();
        EXPECT_EQ(out, cacheRoot + "/" + name);
    }
    EXPECT_EQ(occurrences(logText(), "WARN  "), 0u) << logText();
}

// Downloads stop when the disk would fall below its floor, before a download and as its bytes
// arrive: one line says how much is free and what to do, nothing partial stays, later names are
// missing without a request. The next start measures afresh.
TEST_F(AssetsTest, TheDisksFloorStopsDownloadsWithOneLine) {
    DiskAsSaid disk;
    const uint64_t MiB = uint64_t(1) << 20;
    const uint64_t floor = assets::kFreeSpaceFloorBytes;
    const std::string big = png(std::string(3 * MiB, 'b'));
    for (const char* name : {"assets/g/first.png", "assets/g/big.png", "assets/g/later.png", "assets/g/again.png"})
        web.on("GET", name, Reply{200, name == std::string("assets/g/big.png") ? big : png("G"), "image/png"});
    auto path = [&](const char* name) { return publicRoot + "/assets/g/" + name; };
    disk.freeBytes = floor + 10 * MiB;
    std::string out;
    EXPECT_EQ(requestUntilSettled(path("first.png"), out), 0) << logText();

    // The disk fills while the big file arrives (another program writes, or the file itself).
    disk.onMeasure = [&] {
        if (disk.measured > 1) disk.freeBytes = floor - 1;
    };
    EXPECT_EQ(requestUntilSettled(path("big.png"), out), 2);
    EXPECT_EQ(assets::request(path("later.png"), out), 2);
    assets::shutdown();
    EXPECT_EQ(web.count("assets/g/later.png"), 0u);
    EXPECT_EQ(web.count("assets/g/big.webp"), 0u) << "no further names";
    EXPECT_EQ(filesBelow(dir / "cache"), std::vector<std::string>{"assets/g/first.png"});
    expectOnlyTheStopLine("nur noch " + std::to_string((floor - 1) / MiB) + " MiB frei auf dem Datenträger von " + cacheRoot +
                          ", Downloads lassen " + std::to_string(floor / MiB) + " MiB frei (Platz schaffen und neu starten)\n");
    EXPECT_EQ(logText().find("voll"), std::string::npos);

    // Below the floor at the start of a download: it is not asked for.
    assets::init(publicRoot, base.c_str(), cacheRoot);
    disk.onMeasure = nullptr;
    EXPECT_EQ(requestUntilSettled(path("later.png"), out), 2);
    EXPECT_EQ(web.count("assets/g/later.png"), 0u);

    // Room again: the next start downloads.
    disk.freeBytes = floor + 100 * MiB;
    assets::init(publicRoot, base.c_str(), cacheRoot);
    EXPECT_EQ(requestUntilSettled(path("again.png"), out), 0) << logText();
    EXPECT_EQ(requestUntilSettled(path("later.png"), out), 0) << logText();
}

// A data folder that takes no more (here: files may not grow past 64 KiB) stops the downloads for
// the run with one line that names the cause, however many were running or are asked for later,
// and leaves nothing partial behind. It names no full disk: the disk is not full.
TEST_F(AssetsTest, AFileSizeLimitIsSaidOnce) {
    const std::string body = png(std::string(200000, 'f'));
    // The replies wait until all six downloads have started, whatever the machine's speed.
    Gate sixStarted;
    for (int i = 0; i < 10; ++i)
        web.onHandler("GET", "assets/f/f" + std::to_string(i) + ".png", [started = sixStarted.opened, body](const RecordedRequest&) {
            started.wait();
            return Reply{200, body, "image/png"};
        });
    auto path = [&](int i) { return publicRoot + "/assets/f/f" + std::to_string(i) + ".png"; };
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 64 << 10;
    struct sigaction oldSignal {};
    sigaction(SIGXFSZ, nullptr, &oldSignal);
    platform::ignoreFileSizeSignal(); // as the program does first
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string out;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(assets::request(path(i), out), 1) << i;
    sixStarted.open();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(requestUntilSettled(path(i), out), 2) << i;
    for (int i = 6; i < 10; ++i) EXPECT_EQ(assets::request(path(i), out), 2) << i;
    assets::shutdown();
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &oldSignal, nullptr);

    EXPECT_TRUE(filesBelow(dir / "cache").empty());
    EXPECT_EQ(web.count("assets/f/f6.png"), 0u);
    expectOnlyTheStopLine("Dateigrößengrenze erreicht (" + cacheRoot + ": File too large)\n");
    EXPECT_EQ(logText().find("voll"), std::string::npos);
}

// Files that are dropped for what they hold count against the run's bound for thrown-away
// transfers, and their lines are limited per minute: the rest are counted into one line once the
// minute is over.
TEST_F(AssetsTest, DroppedFilesCountAndTheirLinesAreLimited) {
    double now = 1e9; // a minute of its own, whatever the steady clock says
    assets::setDroppedLineClock([&] { return now; });
    struct SteadyAgain {
        ~SteadyAgain() {
            assets::setDroppedLineClock({});
            assets::setDiscardBudget(assets::kDiscardBudgetBytes);
        }
    } steadyAgain;
    const size_t kNames = assets::kDroppedLinesPerMinute + 4;
    const std::string text(100, 't'); // under a picture's name, yet no picture
    for (size_t i = 0; i < kNames; ++i) web.on("GET", "assets/t/t" + std::to_string(i) + ".gif", Reply{200, text, "image/gif"});
    auto path = [&](size_t i) { return publicRoot + "/assets/t/t" + std::to_string(i) + ".gif"; };
    const size_t kTransfers = assets::kDroppedLinesPerMinute + 2;
    assets::setDiscardBudget(kTransfers * text.size());
    std::string out;
    for (size_t i = 0; i < kNames; ++i) EXPECT_EQ(requestUntilSettled(path(i), out), 2) << i;
    EXPECT_EQ(web.count("assets/t/t" + std::to_string(kTransfers - 1) + ".gif"), 1u);
    EXPECT_EQ(web.count("assets/t/t" + std::to_string(kTransfers) + ".gif"), 0u) << "the budget was spent";
    EXPECT_EQ(occurrences(logText(), "Asset-Downloads angehalten, weitere Dateien fehlen bis zum nächsten Start: Grenze von " +
                                         std::to_string(kTransfers * text.size()) + " Bytes für verworfene Downloads erreicht\n"),
              1u)
        << logText();
    EXPECT_EQ(occurrences(logText(), "WARN  Asset verworfen, kein Bild: "), assets::kDroppedLinesPerMinute) << logText();
    sayLeftOutLines();
    EXPECT_EQ(occurrences(logText(), "weitere Dateien, nicht"), 0u) << "the minute is not over";
    now += 60;
    sayLeftOutLines(); // the next frame
    sayLeftOutLines();
    EXPECT_EQ(occurrences(logText(), "WARN  Asset verworfen: 2 weitere Dateien, nicht einzeln gemeldet\n"), 1u) << logText();
    EXPECT_TRUE(filesBelow(dir / "cache").empty());

    // Kept files count for nothing, and the next start counts from nothing.
    assets::setDiscardBudget(300);
    assets::init(publicRoot, base.c_str(), cacheRoot);
    for (int i = 0; i < 5; ++i) {
        const std::string name = "assets/t/kept" + std::to_string(i) + ".png";
        web.on("GET", name, Reply{200, png(std::string(200, 'k')), "image/png"});
        EXPECT_EQ(requestUntilSettled(publicRoot + "/" + name, out), 0) << i << logText();
    }
    auto junk = [&](int i) {
        const std::string name = "assets/t/u" + std::to_string(i) + ".gif";
        web.on("GET", name, Reply{200, text, "image/gif"});
        return publicRoot + "/" + name;
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(requestUntilSettled(junk(i), out), 2) << i;
    EXPECT_EQ(web.count("assets/t/u2.gif"), 1u) << "200 bytes thrown away before it";
    EXPECT_EQ(requestUntilSettled(junk(3), out), 2);
    EXPECT_EQ(web.count("assets/t/u3.gif"), 0u) << "300 bytes thrown away";
    EXPECT_EQ(occurrences(logText(), "Grenze von 300 Bytes für verworfene Downloads erreicht"), 1u) << logText();
}

// A download's temporary file is named after the process that writes it. The first download of a
// run into a folder removes the ones there of processes that no longer run (a killed run's), and
// leaves those of processes still running (a second client, the launcher) and everything else. It
// reaches the folder as downloads do: a planted link leads nothing outside to be removed.
TEST_F(AssetsTest, AKilledRunsTemporaryFilesGoAndNothingElse) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
    testsupport::TempFolder outside;
    const fs::path k = dir / "cache" / "assets" / "k";
    fs::create_directories(k);
    fs::create_directories(dir / "cache" / "assets" / "quiet");
    const std::vector<std::string> outsideFiles = {"victim.png." + dead + "-0.part", "keep.png"};
    for (const std::string& name : outsideFiles) writeText((outside.path() / name).string(), "o");
    fs::create_directory_symlink(outside.path(), dir / "cache" / "assets" / "lnk");
    fs::create_symlink(outside.path() / outsideFiles[0], k / ("linked.png." + dead + "-3.part"));
    const std::vector<std::string> left = {
        "assets/k/a.png." + dead + "-0.part",   // a killed run's
        "assets/k/b.png." + alive + "-0.part",  // another process's, still running
        "assets/k/c.png",                       // a file
        "assets/k/d-1.part",                    // no download's name
        "assets/quiet/q.png." + dead + "-1.part", // a folder nothing is written to this run
    };
    for (const std::string& name : left) writeText((dir / "cache" / name).string(), "x");
    // What an earlier version listed: it names a file behind the link.
    writeText((dir / "cache" / kLedger).string(), "kept 40\npart " + dead + " assets/lnk/victim.png." + dead + "-0.part\n");
    assets::init(publicRoot, base.c_str(), cacheRoot);

    web.on("GET", "assets/k/new.png", Reply{200, png("N"), "image/png"});
    web.on("GET", "assets/lnk/x.png", Reply{200, png("L"), "image/png"});
    std::string out;
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/k/new.png", out), 0) << logText();
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/lnk/x.png", out), 2) << logText();
    assets::shutdown();

    EXPECT_EQ(filesBelow(dir / "cache"),
              (std::vector<std::string>{"assets/k/b.png." + alive + "-0.part", "assets/k/c.png", "assets/k/d-1.part",
                                        "assets/k/new.png", "assets/quiet/q.png." + dead + "-1.part"}));
    EXPECT_TRUE(fs::is_symlink(k / ("linked.png." + dead + "-3.part")));
    for (const std::string& name : outsideFiles) EXPECT_EQ(readText(outside.path() / name), "o") << name;
    EXPECT_FALSE(fs::exists(dir / "cache" / kLedger));
}

// Two processes on one data folder (two clients, or a client and the launcher) keep each other's
// temporary files: a second process that starts and downloads into the folder where this one is
// downloading leaves this one's file be, and this download lands.
TEST_F(AssetsTest, TwoProcessesOnOneFolderKeepTheirTemporaryFiles) {
    Gate go;
    web.onHandler("GET", "assets/two/slow.png", [answer = go.opened](const RecordedRequest&) {
        answer.wait();
        return Reply{200, png("slow"), "image/png"};
    });
    web.on("GET", "assets/two/other.png", Reply{200, png("O"), "image/png"});
    std::string out;
    ASSERT_EQ(assets::request(publicRoot + "/assets/two/slow.png", out), 1);
    ASSERT_TRUE(waitForLog("Asset-Download startet: assets/two/slow.png"));
    const auto deadline = testsupport::waitDeadline();
    while (web.count("assets/two/slow.png") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(web.count("assets/two/slow.png"), 1u);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_filter=AssetsSecondProcess.DownloadsIntoTheSameFolder"};
    std::vector<std::string> env = {"VRL_ASSETS_SECOND=" + publicRoot + "\n" + cacheRoot + "\n" + base};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t second = 0;
    ASSERT_EQ(::posix_spawn(&second, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(web.count("assets/two/other.png"), 1u);

    go.open();
    EXPECT_EQ(requestUntilSettled(publicRoot + "/assets/two/slow.png", out), 0) << logText();
    EXPECT_EQ(readText(out), png("slow"));
    EXPECT_EQ(filesBelow(dir / "cache"), (std::vector<std::string>{"assets/two/other.png", "assets/two/slow.png"}));
}

// Shutdown tells running downloads to end and waits for them within a bound: one that a file system
// holds (here the disk's measure does not answer) is left to finish on its own, with a line, and
// the exit goes on.
TEST_F(AssetsTest, ShutdownWaitsForAStuckDownloadWithinItsBound) {
    Gate answer;
    std::shared_future<void> opened = answer.opened;
    auto asked = std::make_shared<std::atomic<bool>>(false);
    assets::setDiskSpaceQuery([opened, asked](const std::string&) {
        *asked = true;
        opened.wait();
        return std::optional<assets::DiskSpace>(assets::DiskSpace{uint64_t(100) << 30, uint64_t(500) << 30});
    });
    assets::setShutdownWait(std::chrono::milliseconds(200));
    struct Restore {
        ~Restore() {
            assets::setShutdownWait(assets::kShutdownWait);
            assets::setDiskSpaceQuery({});
        }
    } restore;
    std::string out;
    ASSERT_EQ(assets::request(publicRoot + "/assets/h/stuck.png", out), 1);
    const auto deadline = testsupport::waitDeadline();
    while (!*asked && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(*asked);
    assets::shutdown(); // returns although the download is held
    EXPECT_TRUE(logText().find("WARN  Asset-Downloads beim Beenden nicht abgewartet: assets/h/stuck.png\n") != std::string::npos)
        << logText();
    answer.open();
    // Told to end, it fetches nothing once it is let go, and calls nothing missing.
    const auto ends = testsupport::waitDeadline();
    while (tasks::pending() > 0 && std::chrono::steady_clock::now() < ends)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(tasks::pending(), 0u);
    EXPECT_EQ(web.count("assets/h/stuck.png"), 0u);
    EXPECT_EQ(logText().find("Asset fehlt lokal"), std::string::npos) << logText();
}

// The second process of TwoProcessesOnOneFolderKeepTheirTemporaryFiles; skipped when run alone.
TEST(AssetsSecondProcess, DownloadsIntoTheSameFolder) {
    const char* given = std::getenv("VRL_ASSETS_SECOND");
    if (!given) GTEST_SKIP() << "started by TwoProcessesOnOneFolderKeepTheirTemporaryFiles";
    std::istringstream lines(given);
    std::string publicRoot, cacheRoot, base;
    std::getline(lines, publicRoot);
    std::getline(lines, cacheRoot);
    std::getline(lines, base);
    assets::init(publicRoot, base.c_str(), cacheRoot);
    std::string out;
    int code = 1;
    const auto deadline = testsupport::waitDeadline();
    while ((code = assets::request(publicRoot + "/assets/two/other.png", out)) == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(code, 0);
    assets::shutdown();
}

} // namespace
