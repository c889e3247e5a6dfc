// The updater against the fake web back end: program files with their allow list and signature
// check, the data manifest with its patch index and download workers, and hostile replies.
#include "launcher/updater.h"

#include "platform/digest.h"
#include "tests/fakes/launcher_site.h"
#include "tests/fakes/process_limits.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/http_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <chrono>
#include <thread>
#include "tests/fakes/wait_limit.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::readText;
using testsupport::writeText;

namespace {

const fakes::KeyPair& keys() {
    // The pair is made once, at the first call, and then kept for the whole process. Signatures
    // made in one place therefore match the public key handed to an updater in another.
    static const fakes::KeyPair k = fakes::makeEd25519KeyPair();
    return k;
}

const fakes::KeyPair& otherKeys() {
    // A second, unrelated pair. Its signatures are well formed, so a refusal can only come from
    // the key not being the configured one.
    static const fakes::KeyPair k = fakes::makeEd25519KeyPair();
    return k;
}

// Gives each test a fresh folder tree and a running fake web server. A test registers replies,
// runs one or more updaters against them and then looks at three things: the files on disk, the
// requests the server saw, and the updater's counters and status.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(web.start());
        fs::create_directories(exe());
        // Both lists start out empty and valid. A run asks for the program list first and the data
        // manifest after it, so a test that registers only one of them still gets through the
        // other step.
        web.on("GET", "api/client/launcher.php?action=manifest", fakes::Reply{200, R"({"files":[]})"});
        web.on("GET", "api/client/launcher.php?action=client", fakes::Reply{200, R"({"files":[]})"});
    }

    fs::path exe() const { return dir / "app"; }
    fs::path dataRoot() const { return exe() / "data" / "public"; }
    // The index lies beside the data root, not inside it. No accepted manifest path can therefore
    // name it, and emptying the data root leaves it in place.
    fs::path indexPath() const { return exe() / "data" / "patch_index.json"; }

    std::unique_ptr<Updater> makeUpdater(const std::string& key) {
        // The base address ends in a slash, so paths are appended without one. The short retry
        // pause matters because a failing request is tried three times, and the default pause
        // would be waited out in many tests.
        auto u = std::make_unique<Updater>(web.baseUrl() + "api/", web.baseUrl(), dataRoot(), indexPath(), exe(), key);
        u->setRetryPause(std::chrono::milliseconds(10));
        return u;
    }
    std::unique_ptr<Updater> runOnce(const std::string& key = keys().publicPem) {
        // Every call builds a new Updater, so its counters start at zero and only the files on
        // disk carry over from one run to the next. run() works on the calling thread and returns
        // when the run has ended, so the results can be read at once.
        auto u = makeUpdater(key);
        u->run();
        return u;
    }

    void listPrograms(const json& files) {
        // Registering a path again replaces its earlier reply, which lets a test change the list
        // between two runs.
        web.on("GET", "api/client/launcher.php?action=client", fakes::Reply{200, json{{"files", files}}.dump()});
    }
    // Lists name with the size and digest of listed, serves served, signed as given.
    void offerProgram(const std::string& name, const std::string& listed, const std::string& served,
                      const std::string& signature) {
        // A list entry is name, size and MD5, in that order. Size and digest come from listed
        // while the body comes from served, so passing two different texts makes a download that
        // contradicts its list entry.
        listPrograms(json::array({json::array({name, listed.size(), fakes::md5Hex(listed)})}));
        web.on("GET", "client/" + name, fakes::Reply{200, served, "application/octet-stream"});
        // With an empty signature nothing is registered, and a signature registered earlier under
        // the same name stays in force. A test that needs a missing signature after another offer
        // has to register a 404 itself.
        if (!signature.empty()) web.on("GET", "client/" + name + ".sig", fakes::Reply{200, signature, "application/octet-stream"});
    }
    void manifest(const json& files) {
        web.on("GET", "api/client/launcher.php?action=manifest", fakes::Reply{200, json{{"files", files}}.dump()});
    }
    static bool partFilesLeft(const fs::path& folder) {
        // The iterator throws when the folder does not exist, so call this only for a folder that
        // a run or the fixture has created.
        for (auto& e : fs::recursive_directory_iterator(folder))
            if (e.path().string().find(".lpart") != std::string::npos) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the web server goes before the folder that its
    // replies may be read from.
    testsupport::TempFolder dir;
    fakes::FakeWeb web;
};

// got holds exactly the entries of want (a patch index or an ordered map of one).
template <class Entries>
void expectIndexHolds(const PatchIndex& got, const Entries& want) {
    // Equal sizes together with every wanted path being present mean there is no surplus entry.
    // The ASSERTs leave only this helper, not the calling test, and the count check keeps at()
    // from throwing on a missing path.
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [path, e] : want) {
        ASSERT_EQ(got.count(path), 1u) << path;
        EXPECT_EQ(got.at(path).size, e.size) << path;
        EXPECT_EQ(got.at(path).lastWrite, e.lastWrite) << path;
        EXPECT_EQ(got.at(path).md5, e.md5) << path;
    }
}

// Old and new client are both 26 bytes long. A size comparison cannot tell them apart, so a test
// that sees the new one installed has proved that the digest was compared.
const std::string kNewClient = "#!/bin/sh\necho new client\n";
const std::string kOldClient = "#!/bin/sh\necho old client\n";

// Follows one program file through the whole path: listed, found different, downloaded to a part
// file, checked by digest and signature, then put in place with execute permission.
TEST_F(UpdaterTest, ProgramFileIsFetchedCheckedAndInstalledExecutable) {
    testsupport::LogCapture log;
    writeText(exe() / "VrlOstrelClient", kOldClient);
    offerProgram("VrlOstrelClient", kNewClient, kNewClient, fakes::signEd25519(keys().privatePem, kNewClient));
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    EXPECT_EQ(u->status(), "Alle Dateien sind aktuell.");
    EXPECT_EQ(readText(exe() / "VrlOstrelClient"), kNewClient);
    struct stat st {};
    ASSERT_EQ(::stat((exe() / "VrlOstrelClient").c_str(), &st), 0);
    // A newly created file normally has no execute bits, so 0755 shows that the updater sets the
    // mode itself. The mask drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(u->downloadsDone.load(), 1);
    // Only the program's own 26 bytes are counted. The signature is fetched too but is not part of
    // the progress.
    EXPECT_EQ(u->bytesDone.load(), int64_t(kNewClient.size()));
    EXPECT_FALSE(partFilesLeft(exe()));
    EXPECT_TRUE(log.contains("[launcher] Programmdateien: 1, zu laden: 1"));
    EXPECT_TRUE(log.contains("[launcher] Aktualisiert: VrlOstrelClient"));

    // Up to date now: the second run fetches nothing.
    web.clearRequests();
    // The new updater shares nothing with the first one except the disk, so the missing request
    // shows that the installed file was compared with the list again and found equal.
    auto again = runOnce();
    EXPECT_EQ(again->state(), UpdaterState::Ready);
    EXPECT_EQ(web.count("client/VrlOstrelClient"), 0u);
}

// A program listed in another case is installed under the program's own name, while the log and
// the status name it as the list does.
TEST_F(UpdaterTest, ProgramFileIsNamedAsListed) {
    testsupport::LogCapture log;
    writeText(exe() / "VrlOstrelClient", kOldClient);
    offerProgram("vrlostrelclient", kNewClient, kNewClient, fakes::signEd25519(keys().privatePem, kNewClient));
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    EXPECT_EQ(readText(exe() / "VrlOstrelClient"), kNewClient);
    // This holds only on a file system that tells upper and lower case apart. On any other the
    // installed client would be found under this name too.
    EXPECT_FALSE(fs::exists(exe() / "vrlostrelclient"));
    // The line feed right after the name pins the end of the log line, so the listed spelling is
    // what stands there.
    EXPECT_TRUE(log.contains("[launcher] Aktualisiert: vrlostrelclient\n")) << log.text();

    writeText(exe() / "VrlOstrelClient", kOldClient);
    // The served body is one byte longer than listed, and the signature belongs to the shorter
    // text. The run stops at the digest, so the signature is not what the status complains about.
    offerProgram("vrlostrelclient", kNewClient, kNewClient + "x", fakes::signEd25519(keys().privatePem, kNewClient));
    auto refused = runOnce();
    EXPECT_EQ(refused->state(), UpdaterState::Error);
    EXPECT_EQ(refused->status(), "vrlostrelclient konnte nicht geladen werden (Prüfsumme falsch).");
    EXPECT_TRUE(log.contains("WARN  [launcher] vrlostrelclient konnte nicht geladen werden (Prüfsumme falsch)."))
        << log.text();
}

// Every bad download leaves the installed file as it was and ends with the reason in the status.
TEST_F(UpdaterTest, BadProgramDownloadsNeverReplaceTheInstalledFile) {
    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        std::string key;
        const char* reason;
    };
    const std::string good = kNewClient;
    const std::string goodSig = fakes::signEd25519(keys().privatePem, good);
    // The first three rows serve bytes that do not fit the list entry and fail on the digest. The
    // others serve exactly the listed bytes, so only the signature or the key can stop them. An
    // unusable key is reported as no key at all, not as a bad signature.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 1), goodSig, keys().publicPem, "Prüfsumme falsch"},
        {"wrong digest", std::string(good.size(), 'x'), goodSig, keys().publicPem, "Prüfsumme falsch"},
        {"longer than listed", good + "tail", goodSig, keys().publicPem, "Prüfsumme falsch"},
        {"signed by another key", good, fakes::signEd25519(otherKeys().privatePem, good), keys().publicPem,
         "Signatur ungültig"},
        {"signature missing", good, "", keys().publicPem, "Signatur ungültig"},
        {"signature of other bytes", good, fakes::signEd25519(keys().privatePem, good + "x"), keys().publicPem,
         "Signatur ungültig"},
        {"no key configured", good, goodSig, "", "kein Signaturschlüssel konfiguriert"},
        {"key is not Ed25519", good, goodSig, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
         "kein Signaturschlüssel konfiguriert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(exe() / "VrlOstrelClient", kOldClient);
        offerProgram("VrlOstrelClient", good, c.served, c.signature);
        // The rows before this one left a valid signature registered, and offerProgram registers
        // nothing for an empty one. Without this 404 the old signature would be served and the
        // file would be installed.
        if (c.signature.empty()) web.on("GET", "client/VrlOstrelClient.sig", fakes::Reply{404, "<html></html>", "text/html"});
        auto u = runOnce(c.key);
        EXPECT_EQ(u->state(), UpdaterState::Error);
        EXPECT_EQ(u->status(), std::string("VrlOstrelClient konnte nicht geladen werden (") + c.reason + ").");
        EXPECT_EQ(readText(exe() / "VrlOstrelClient"), kOldClient);
        EXPECT_EQ(u->downloadsFailed.load(), 1);
        // Bytes that arrived for a rejected program file are taken off the progress again, so it
        // ends at zero even when the whole body was received.
        EXPECT_EQ(u->bytesDone.load(), 0);
        EXPECT_FALSE(partFilesLeft(exe()));
        // The data step never starts after a program file was given up.
        EXPECT_EQ(web.count("api/client/launcher.php"), web.count("api/client/launcher.php?action=client"));
    }
}

// A redirect may lead to another HTTP address but not to another scheme. Otherwise a reply could
// make the updater read a local file as if it had been downloaded.
TEST_F(UpdaterTest, RedirectToAnotherSchemeIsRefusedAndHttpRedirectsAreFollowed) {
    writeText(exe() / "VrlOstrelClient", kOldClient);
    offerProgram("VrlOstrelClient", kNewClient, kNewClient, fakes::signEd25519(keys().privatePem, kNewClient));
    fakes::Reply toFile;
    toFile.redirectTo = "file:///etc/passwd";
    web.on("GET", "client/VrlOstrelClient", toFile);
    auto refused = runOnce();
    EXPECT_EQ(refused->state(), UpdaterState::Error);
    // Only the start of the status is compared, because the reason in the brackets comes from the
    // transport library and its wording may differ.
    EXPECT_NE(refused->status().find("VrlOstrelClient konnte nicht geladen werden ("), std::string::npos);
    EXPECT_EQ(readText(exe() / "VrlOstrelClient"), kOldClient);

    // The signature is still served from the original client/ path registered above. Only the body
    // moves, and it passes the same checks as a direct download.
    fakes::Reply toMirror;
    toMirror.redirectTo = web.baseUrl() + "mirror/VrlOstrelClient";
    web.on("GET", "client/VrlOstrelClient", toMirror);
    web.on("GET", "mirror/VrlOstrelClient", fakes::Reply{200, kNewClient, "application/octet-stream"});
    auto followed = runOnce();
    EXPECT_EQ(followed->state(), UpdaterState::Ready);
    EXPECT_EQ(readText(exe() / "VrlOstrelClient"), kNewClient);
}

// Names are compared with a fixed set of programs without regard to case, and an entry that does
// not match is dropped silently, so the run still ends Ready. Rows with an allowed name but a
// negative size, a short digest or a size written as text are dropped as well.
TEST_F(UpdaterTest, ProgramListKeepsOnlyTheAllowedNames) {
    const std::string sig = fakes::signEd25519(keys().privatePem, kNewClient);
    const std::string md5 = fakes::md5Hex(kNewClient);
    const auto size = kNewClient.size();
    listPrograms(json::array({
        json::array({"../VrlOstrelClient", size, md5}),
        json::array({"bin\\VrlOstrelClient", size, md5}),
        json::array({"VrlOstrelClient.exe.bat", size, md5}),
        json::array({".VrlOstrelClient", size, md5}),
        json::array({"", size, md5}),
        json::array({"libevil.so", size, md5}),
        json::array({"VrlOstrelClient", -1, md5}),
        json::array({"VrlOstrelClient", size, "abc"}),
        json::array({"VrlOstrelClient", "27", md5}),
        json::array({"VRLOSTRELCLIENT", size, md5}),
    }));
    web.on("GET", "client/VRLOSTRELCLIENT", fakes::Reply{200, kNewClient, "application/octet-stream"});
    web.on("GET", "client/VRLOSTRELCLIENT.sig", fakes::Reply{200, sig, "application/octet-stream"});
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    // Only the upper-case entry was fetched, and it lands under the program's own name.
    std::vector<std::string> fetched;
    // rfind with position 0 tests whether the path starts with client/, which sorts out the two
    // list requests.
    for (const auto& r : web.requests())
        if (r.path.rfind("client/", 0) == 0) fetched.push_back(r.path);
    // The order is fixed: the program comes first and its signature after it, both asked for in
    // the spelling of the list.
    EXPECT_EQ(fetched, (std::vector<std::string>{"client/VRLOSTRELCLIENT", "client/VRLOSTRELCLIENT.sig"}));
    EXPECT_EQ(readText(exe() / "VrlOstrelClient"), kNewClient);
    EXPECT_FALSE(fs::exists(exe() / "VRLOSTRELCLIENT"));
    for (const char* name : {"VrlOstrelClient.exe.bat", "libevil.so", "VrlLauncher.new"})
        EXPECT_FALSE(fs::exists(exe() / name)) << name;
}

// Tells a server that cannot answer from one that answers oddly. A 503 is tried three times and
// ends in an error, while a 200 reply is taken at its word after one request. Only the JSON
// boolean false in "ok" is a refusal.
TEST_F(UpdaterTest, ProgramListFailuresAndRefusals) {
    struct Case {
        const char* name;
        fakes::Reply reply;
        UpdaterState state;
        const char* status;
        size_t requests;
    };
    const Case cases[] = {
        {"three 503 answers", fakes::Reply{503, "busy"}, UpdaterState::Error, "Client-Prüfung fehlgeschlagen: HTTP 503", 3},
        {"server refuses", fakes::Reply{200, R"({"ok":false,"files":[]})"}, UpdaterState::Error,
         "Client-Prüfung fehlgeschlagen.", 1},
        {"ok as a string is ignored", fakes::Reply{200, R"({"ok":"false","files":[]})"}, UpdaterState::Ready,
         "Alle Dateien sind aktuell.", 1},
        {"no list at all", fakes::Reply{200, R"([1,2,3])"}, UpdaterState::Ready, "Alle Dateien sind aktuell.", 1},
        {"not JSON", fakes::Reply{200, "<html>oops"}, UpdaterState::Ready, "Alle Dateien sind aktuell.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.clearRequests();
        web.on("GET", "api/client/launcher.php?action=client", c.reply);
        auto u = runOnce();
        EXPECT_EQ(u->state(), c.state);
        EXPECT_EQ(u->status(), c.status);
        EXPECT_EQ(web.count("api/client/launcher.php?action=client"), c.requests);
    }
}

TEST_F(UpdaterTest, UnreachableServerGivesTheTranslatedTransportText) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once and the test need not wait for a timeout. The updater is built by hand
    // because makeUpdater is tied to the fake server's address.
    const std::string dead = "http://127.0.0.1:1/";
    Updater u(dead + "api/", dead, dataRoot(), indexPath(), exe(), keys().publicPem);
    u.setRetryPause(std::chrono::milliseconds(10));
    u.run();
    EXPECT_EQ(u.state(), UpdaterState::Error);
    EXPECT_EQ(u.status(), "Client-Prüfung fehlgeschlagen: Keine Verbindung zum Server");
}

// The order of the tests inside curlErrorText matters. The second row contains both "timed out"
// and "could not connect" and must be shown as a timeout, so that pattern has to be looked for
// first. A text that matches no pattern, such as "HTTP 404", passes through unchanged.
TEST(CurlErrorText, MapsTransportMessagesInOrder) {
    struct Case {
        const char* raw;
        const char* shown;
    };
    const Case cases[] = {
        {"Operation timed out after 45000 milliseconds", "Zeitüberschreitung — Server antwortet nicht"},
        {"Connection timed out; could not connect", "Zeitüberschreitung — Server antwortet nicht"},
        {"Couldn't resolve host name", "Servername nicht gefunden"},
        {"SSL peer certificate or SSH remote key was not OK", "Sichere Verbindung abgelehnt"},
        {"Couldn't connect to server", "Keine Verbindung zum Server"},
        {"HTTP 404", "HTTP 404"},
    };
    for (const Case& c : cases) EXPECT_EQ(curlErrorText(c.raw), c.shown) << c.raw;
}

// ---- the launcher's own replacement ----

const std::string kNewLauncher = "#!/bin/sh\necho new launcher\n";
// The same length as the new launcher, 28 bytes, so here too only the digest can show a
// difference.
const std::string kOldLauncher = "#!/bin/sh\necho old launcher\n";

// The launcher cannot be swapped during its own run, so the update has two halves. The run stores
// the checked file under kPendingLauncher with its signature beside it, and applyLauncherUpdate
// later moves it into place.
TEST_F(UpdaterTest, NewLauncherWaitsBesideTheRunningOneAndIsCheckedAgainBeforeTheSwitch) {
    writeText(exe() / "VrlLauncher", kOldLauncher);
    offerProgram("VrlLauncher", kNewLauncher, kNewLauncher, fakes::signEd25519(keys().privatePem, kNewLauncher));
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    EXPECT_TRUE(u->launcherUpdated.load());
    EXPECT_EQ(readText(exe() / "VrlLauncher"), kOldLauncher);
    EXPECT_EQ(readText(exe() / kPendingLauncher), kNewLauncher);
    // The digest is kept in the updater's memory and handed to applyLauncherUpdate by the caller.
    // It comes from the list of this run, not from anything lying beside the waiting file.
    EXPECT_EQ(u->pendingLauncherMd5(), fakes::md5Hex(kNewLauncher));

    // The next run finds it waiting and fetches nothing.
    web.clearRequests();
    auto again = runOnce();
    // The flag is set again although nothing was downloaded, so a waiting update is offered after
    // every start until it is applied.
    EXPECT_TRUE(again->launcherUpdated.load());
    EXPECT_EQ(web.count("client/VrlLauncher"), 0u);

    // Time may have passed since the download, so the waiting file is checked once more against
    // digest and signature before it replaces the launcher. On success the waiting file and its
    // signature are both gone.
    ASSERT_TRUE(applyLauncherUpdate(exe(), u->pendingLauncherMd5(), keys().publicPem));
    EXPECT_EQ(readText(exe() / "VrlLauncher"), kNewLauncher);
    EXPECT_FALSE(fs::exists(exe() / kPendingLauncher));
    EXPECT_FALSE(fs::exists(exe() / "VrlLauncher.new.sig"));
}

// applyLauncherUpdate must refuse whenever any one of its proofs is missing or does not fit. The
// file in use then stays untouched and the waiting file is deleted, so it is not offered again.
TEST_F(UpdaterTest, ChangedOrPlantedLauncherFileIsNeverInstalled) {
    const std::string sig = fakes::signEd25519(keys().privatePem, kNewLauncher);
    const std::string md5 = fakes::md5Hex(kNewLauncher);
    struct Case {
        const char* name;
        std::string content;
        std::string signature;
        std::string expectedMd5;
        std::string key;
    };
    // In the second row the digest does belong to the content, so only the foreign signature can
    // give it away. In the last two rows the file itself is genuine, but without a digest from a
    // fresh list or without a key nothing proves it.
    const Case cases[] = {
        {"changed after the check", kNewLauncher + "rm -rf ~\n", sig, md5, keys().publicPem},
        {"planted with a matching digest claim", "#!/bin/sh\nevil\n", fakes::signEd25519(otherKeys().privatePem, "#!/bin/sh\nevil\n"),
         fakes::md5Hex("#!/bin/sh\nevil\n"), keys().publicPem},
        {"no fresh list", kNewLauncher, sig, "", keys().publicPem},
        {"no key", kNewLauncher, sig, md5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(exe() / "VrlLauncher", kOldLauncher);
        writeText(exe() / kPendingLauncher, c.content);
        writeText(exe() / "VrlLauncher.new.sig", c.signature);
        EXPECT_FALSE(applyLauncherUpdate(exe(), c.expectedMd5, c.key));
        EXPECT_EQ(readText(exe() / "VrlLauncher"), kOldLauncher);
        EXPECT_FALSE(fs::exists(exe() / kPendingLauncher));
    }

    // A link in place of the waiting file is not followed.
    writeText(dir / "elsewhere", kNewLauncher);
    // The loop has left no waiting file behind, and this call needs that: create_symlink throws
    // when the name is taken. The link's target holds the genuine new launcher, so its content
    // alone would pass the digest.
    fs::create_symlink(dir / "elsewhere", exe() / kPendingLauncher);
    EXPECT_FALSE(applyLauncherUpdate(exe(), md5, keys().publicPem));
    EXPECT_EQ(readText(exe() / "VrlLauncher"), kOldLauncher);
}

// A waiting file from an earlier run counts for nothing by itself. It is kept only if it has the
// digest of the current list and a valid signature beside it.
TEST_F(UpdaterTest, LeftoverLauncherFileIsJudgedAgainstTheFreshList) {
    const std::string sig = fakes::signEd25519(keys().privatePem, kNewLauncher);
    // The running launcher is already current: a leftover with another digest goes.
    writeText(exe() / "VrlLauncher", kNewLauncher);
    // The leftover holds the old launcher's bytes while both the list and the running launcher
    // have the new ones. There is nothing to install, so the file is removed and nothing is
    // fetched.
    writeText(exe() / kPendingLauncher, kOldLauncher);
    offerProgram("VrlLauncher", kNewLauncher, kNewLauncher, sig);
    auto u = runOnce();
    EXPECT_FALSE(u->launcherUpdated.load());
    EXPECT_FALSE(fs::exists(exe() / kPendingLauncher));
    EXPECT_EQ(web.count("client/VrlLauncher"), 0u);

    // A leftover with the listed digest but no valid signature is fetched again.
    writeText(exe() / "VrlLauncher", kOldLauncher);
    writeText(exe() / kPendingLauncher, kNewLauncher);
    // The bytes are right but the signature is from the other key. One new download replaces the
    // signature as well, which the last check of this test shows.
    writeText(exe() / "VrlLauncher.new.sig", fakes::signEd25519(otherKeys().privatePem, kNewLauncher));
    web.clearRequests();
    auto v = runOnce();
    EXPECT_EQ(web.count("client/VrlLauncher"), 1u);
    EXPECT_TRUE(v->launcherUpdated.load());
    EXPECT_EQ(readText(exe() / "VrlLauncher.new.sig"), sig);
}

// ---- data files ----

TEST_F(UpdaterTest, DataManifestIsFetchedByFourWorkersWithCountersReachingTheTotal) {
    testsupport::LogCapture log;
    testsupport::TempFolder site;
    json files = json::array();
    int64_t total = 0;
    for (int i = 0; i < 12; ++i) {
        // The blank in the file name has to survive the trip through the request address, and i %
        // 3 spreads the files over three folders that the updater must create.
        std::string rel = "assets/data/sub" + std::to_string(i % 3) + "/file " + std::to_string(i) + ".bin";
        // Sizes grow by 37 bytes per file, so no two are equal and a mixed-up counter would show.
        // The total is 12 * 1000 + 37 * 66 = 14442 bytes.
        std::string bytes(size_t(1000 + i * 37), char('a' + i));
        writeText(site / rel, bytes);
        files.push_back(json::array({rel, bytes.size(), fakes::md5Hex(bytes)}));
        total += int64_t(bytes.size());
    }
    manifest(files);
    std::atomic<int> running{0}, most{0};
    web.onHandler("GET", "assets/data/sub0/file 0.bin", [&](const fakes::RecordedRequest&) {
        return fakes::Reply{200, readText(site / "assets/data/sub0/file 0.bin"), "application/octet-stream"};
    });
    // Every data download holds for a moment, so the workers overlap and can be counted.
    for (int i = 0; i < 12; ++i) {
        std::string rel = files[size_t(i)][0];
        // The handler runs after this pass of the loop is over, so rel is captured by copy. The
        // counters and the site folder are captured by reference and outlive the run.
        web.onHandler("GET", rel, [&, rel](const fakes::RecordedRequest&) {
            int now = ++running;
            int seen = most.load();
            // Keeps the highest value of running. A failed exchange loads the current maximum into
            // seen, so the loop body has nothing to do, and the loop ends once the maximum is at
            // least now.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            --running;
            return fakes::Reply{200, readText(site / rel), "application/octet-stream"};
        });
    }
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    EXPECT_EQ(u->status(), "Alle Dateien sind aktuell.");
    // Exactly four cuts both ways: fewer would mean the downloads do not overlap, more would mean
    // the limit on workers is not kept.
    EXPECT_EQ(most.load(), 4);
    EXPECT_EQ(u->filesTotal.load(), 12);
    EXPECT_EQ(u->filesChecked.load(), 12);
    EXPECT_EQ(u->downloadsTotal.load(), 12);
    EXPECT_EQ(u->downloadsDone.load(), 12);
    EXPECT_EQ(u->bytesTotal.load(), total);
    EXPECT_EQ(u->bytesDone.load(), total);
    EXPECT_TRUE(u->currentFile().empty());
    // This comparison is of sizes only. That the content is right follows from the digest check
    // every download passes before it gets its final name.
    for (const auto& f : files) EXPECT_EQ(readText(dataRoot() / std::string(f[0])).size(), size_t(f[1]));
    EXPECT_FALSE(partFilesLeft(dataRoot()));
    EXPECT_TRUE(log.contains("[launcher] Manifest: 12 Dateien"));
    EXPECT_TRUE(log.contains("[launcher] Zu laden: 12 Dateien, " + std::to_string(total) + " Bytes"));
    EXPECT_TRUE(log.contains("[launcher] Alles aktuell"));

    // The index holds every file with its size, time and digest, and reads back the same.
    PatchIndex index = loadPatchIndex(indexPath());
    ASSERT_EQ(index.size(), 12u);
    for (const auto& f : files) {
        const PatchIndexEntry& e = index.at(std::string(f[0]));
        EXPECT_EQ(e.size, int64_t(f[1]));
        EXPECT_EQ(e.md5, std::string(f[2]));
        // The index stores the time the file has after it was put in place. With a time taken
        // earlier the next run would not trust the entry and would hash the file again.
        EXPECT_EQ(e.lastWrite, fileWriteTime(dataRoot() / std::string(f[0])));
    }
    EXPECT_EQ(readText(indexPath()).find('\n'), std::string::npos);
}

// A path is judged before anything is requested or created. A refused one is left out of
// filesTotal, brings a log line and does not stop the run, so the good file at the end of the list
// still arrives.
TEST_F(UpdaterTest, ManifestPathsThatLeaveTheDataRootAreRefused) {
    testsupport::LogCapture log;
    const std::string bytes = "payload";
    const std::string md5 = fakes::md5Hex(bytes);
    // The entries cover steps to a parent folder, absolute paths, backslashes, drive letters, a
    // web address, control characters and the empty path. Two dots are refused even inside a name,
    // as in a..b.
    const char* hostile[] = {"../escape.txt", "assets/../../escape.txt", "/tmp/escape.txt", "\\escape.txt",
                             "assets\\..\\..\\escape.txt", "c:/escape.txt", "C:escape.txt", "http://x/escape.txt",
                             "assets/a\x01.txt", "assets/a\x7f.txt", "", "assets/..", "a..b/escape.txt"};
    json files = json::array();
    for (const char* p : hostile) files.push_back(json::array({p, bytes.size(), md5}));
    // The length 15 is given because the text holds a zero byte, where a plain C string would end:
    // 7 for assets/, 3 for nul, 1 for the zero byte and 4 for .txt.
    files.push_back(json::array({std::string("assets/nul\0.txt", 15), bytes.size(), md5}));
    files.push_back(json::array({"assets/ok/fine.txt", bytes.size(), md5}));
    manifest(files);
    web.on("GET", "assets/ok/fine.txt", fakes::Reply{200, bytes, "text/plain"});
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    EXPECT_EQ(u->filesTotal.load(), 1);
    EXPECT_EQ(readText(dataRoot() / "assets/ok/fine.txt"), bytes);
    for (const auto& r : web.requests())
        EXPECT_TRUE(r.path.find("launcher.php") != std::string::npos || r.path == "assets/ok/fine.txt") << r.path;
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_FALSE(fs::exists(exe() / "data" / "escape.txt"));
    // The control character appears in the log as the four characters \x01, so a manifest cannot
    // write raw control bytes into the log.
    EXPECT_TRUE(log.contains("[launcher] Manifest-Pfad abgelehnt: assets/a\\x01.txt"));
}

// A manifest written on Windows names its folders with backslashes: the file is asked for and
// stored under the path with those turned into slashes.
TEST_F(UpdaterTest, AManifestPathWithBackslashesIsFetchedWithSlashes) {
    const std::string bytes = "turned";
    manifest(json::array({json::array({"assets\\sub\\turned.txt", bytes.size(), fakes::md5Hex(bytes)})}));
    web.on("GET", "assets/sub/turned.txt", fakes::Reply{200, bytes, "text/plain"});
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    EXPECT_EQ(readText(dataRoot() / "assets/sub/turned.txt"), bytes);
    EXPECT_EQ(web.count("assets/sub/turned.txt"), 1u);
    // The index uses the same turned path as its key. With the listed spelling as key, the next
    // run would not find the entry and would hash the file again.
    EXPECT_EQ(loadPatchIndex(indexPath()).count("assets/sub/turned.txt"), 1u);
}

// Links planted in the data and program folders never carry a download out of them: the file is
// refused with a log line, the link's target stays as it was, and the other files still arrive.
TEST_F(UpdaterTest, PlantedLinksNeverCarryADownloadOutOfItsFolder) {
    testsupport::LogCapture log;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    writeText(outside / "file", "OUTSIDE");
    writeText(outside / "program", "OUTSIDE PROGRAM");
    fs::create_directories(dataRoot() / "assets");
    // Three links for three ways out: a folder on the way to a data file, the part file of a data
    // file, and the part file of a program.
    fs::create_directory_symlink(outside, dataRoot() / "assets/lnkdir");
    fs::create_symlink(outside / "file", dataRoot() / "evil2.txt.lpart");
    fs::create_symlink(outside / "program", exe() / "VrlOstrelClient.lpart");

    const std::string bytes = "payload";
    const std::string md5 = fakes::md5Hex(bytes);
    offerProgram("VrlOstrelClient", kNewClient, kNewClient, fakes::signEd25519(keys().privatePem, kNewClient));
    auto program = runOnce();
    EXPECT_EQ(program->state(), UpdaterState::Error);
    // A failed program file ends the run before the data step, which is why the data files need a
    // second run with an empty program list.
    EXPECT_EQ(program->status(), "VrlOstrelClient konnte nicht geladen werden (Datei nicht schreibbar).");
    EXPECT_TRUE(log.contains("[launcher] Datei nicht schreibbar: VrlOstrelClient.lpart (Datei ist ein Link)"));
    EXPECT_FALSE(fs::exists(exe() / "VrlOstrelClient"));

    listPrograms(json::array());
    manifest(json::array({json::array({"assets/lnkdir/evil1.txt", bytes.size(), md5}),
                          json::array({"evil2.txt", bytes.size(), md5}),
                          json::array({"assets/ok/fine.txt", bytes.size(), md5})}));
    for (const char* path : {"assets/lnkdir/evil1.txt", "evil2.txt", "assets/ok/fine.txt"})
        web.on("GET", path, fakes::Reply{200, bytes, "text/plain"});
    auto data = runOnce();
    EXPECT_EQ(data->state(), UpdaterState::Error);
    // The two linked files fail one by one and the third is still fetched, so a failed data file
    // does not stop the others.
    EXPECT_EQ(data->downloadsFailed.load(), 2);
    EXPECT_EQ(readText(dataRoot() / "assets/ok/fine.txt"), bytes);
    EXPECT_TRUE(log.contains("[launcher] Datei nicht schreibbar: assets/lnkdir/evil1.txt.lpart (Ordner lnkdir ist ein "
                             "Link aus dem Datenordner)"));
    EXPECT_TRUE(log.contains("[launcher] Datei nicht schreibbar: evil2.txt.lpart (Datei ist ein Link)"));
    EXPECT_TRUE(log.contains("[launcher] Download fehlgeschlagen: evil2.txt (Datei nicht schreibbar)"));
    EXPECT_FALSE(fs::exists(dataRoot() / "evil2.txt"));

    std::vector<std::string> names;
    // The walk covers subfolders too, so a file written anywhere below the link target would show
    // up as an extra name.
    for (const auto& e : fs::recursive_directory_iterator(outside)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file", "program"}));
    EXPECT_EQ(readText(outside / "file"), "OUTSIDE");
    EXPECT_EQ(readText(outside / "program"), "OUTSIDE PROGRAM");
}

// A manifest of a million refused paths wrote a 67 MB log.
TEST_F(UpdaterTest, RefusedManifestPathsAreNamedAFewTimesThenCounted) {
    testsupport::LogCapture log;
    json files = json::array();
    for (int i = 0; i < 5000; ++i) files.push_back(json::array({"../escape" + std::to_string(i) + ".txt", 1, std::string(32, 'a')}));
    manifest(files);
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    const std::string text = log.text();
    // The first 20 refused paths are named and the other 5000 - 20 = 4980 are covered by one line.
    // The log therefore stays small however long the manifest is.
    EXPECT_EQ(testsupport::occurrences(text, "Manifest-Pfad abgelehnt: ../escape"), 20u);
    EXPECT_TRUE(log.contains("[launcher] Manifest-Pfad abgelehnt: 4980 weitere"));
    EXPECT_LT(text.size(), 65536u);
}

// A size below zero (written so, or too large for 64 bits) is an entry of a shape no file has: it
// is skipped without a line and never fetched. (A refused path is still named: see above.)
TEST_F(UpdaterTest, ManifestSizesBelowZeroAreSkippedWithoutALine) {
    testsupport::LogCapture log;
    const std::string bytes = "payload";
    const std::string md5 = fakes::md5Hex(bytes);
    // Written as raw text so that the number 1e30 reaches the updater in just this form. It does
    // not fit 64 bits, is read as -1 and is then skipped like the plain -5.
    manifest(json::parse(R"([["assets/minus.txt",-5,")" + md5 + R"("],["assets/huge.txt",1e30,")" + md5 +
                         R"("],["assets/ok.txt",)" + std::to_string(bytes.size()) + R"(,")" + md5 + R"("]])"));
    web.on("GET", "assets/ok.txt", fakes::Reply{200, bytes, "text/plain"});
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    EXPECT_EQ(u->filesTotal.load(), 1);
    EXPECT_FALSE(log.contains("minus.txt")) << log.text();
    EXPECT_FALSE(log.contains("huge.txt")) << log.text();
    EXPECT_FALSE(log.contains("WARN")) << log.text();
    EXPECT_EQ(web.count("assets/minus.txt") + web.count("assets/huge.txt"), 0u);
}

// The index is written after every compare pass, also one that found nothing new: what the load
// skipped (a malformed member) is gone from the file afterwards, and a missing file comes back.
TEST_F(UpdaterTest, EveryComparePassSavesTheIndex) {
    const std::string bytes(512, 'k');
    writeText(dataRoot() / "assets/kept.bin", bytes);
    manifest(json::array({json::array({"assets/kept.bin", bytes.size(), fakes::md5Hex(bytes)})}));
    // The file on disk is already right, so this run hashes it, fetches nothing and writes the
    // index that the cases below compare with.
    ASSERT_EQ(runOnce()->state(), UpdaterState::Ready);
    const std::string saved = readText(indexPath());
    ASSERT_NE(saved.find("assets/kept.bin"), std::string::npos);

    struct Case {
        const char* name;
        std::function<void()> before;
    } cases[] = {
        {"a member the load skips", [&] { writeText(indexPath(), saved.substr(0, saved.size() - 1) + R"(,"junk":5})"); }},
        {"no index file", [&] { fs::remove(indexPath()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        web.clearRequests();
        auto u = runOnce();
        EXPECT_EQ(u->state(), UpdaterState::Ready);
        EXPECT_EQ(web.count("assets/kept.bin"), 0u);
        // The comparison is byte for byte. It works because neither the file nor its time changes
        // between the runs, so the same entry is written in the same form.
        EXPECT_EQ(readText(indexPath()), saved);
    }
}

// Shows what the index is for and where it ends: size and time decide whether a file is read at
// all. A change that keeps both stays unnoticed, and a new time is enough to have the file hashed
// again.
TEST_F(UpdaterTest, ModificationTimeCacheSparesHashingUntilTheFileChanges) {
    const std::string bytes(4096, 'q');
    writeText(dataRoot() / "assets/big.bin", bytes);
    manifest(json::array({json::array({"assets/big.bin", bytes.size(), fakes::md5Hex(bytes)})}));
    web.on("GET", "assets/big.bin", fakes::Reply{200, bytes, "application/octet-stream"});
    auto first = runOnce();
    ASSERT_EQ(first->state(), UpdaterState::Ready);
    ASSERT_EQ(loadPatchIndex(indexPath()).count("assets/big.bin"), 1u);

    // Changed in place with its time kept: the cached digest is trusted, nothing is fetched.
    struct stat before {};
    ::stat((dataRoot() / "assets/big.bin").c_str(), &before);
    // The new content has the same 4096 bytes, so after the time is put back nothing but the
    // content differs from the index entry.
    writeText(dataRoot() / "assets/big.bin", std::string(4096, 'z'));
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, (dataRoot() / "assets/big.bin").c_str(), times, 0);
    web.clearRequests();
    auto cached = runOnce();
    EXPECT_EQ(cached->state(), UpdaterState::Ready);
    EXPECT_EQ(web.count("assets/big.bin"), 0u);

    // A new time makes it hashed again, found wrong and fetched.
    struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 10, 0}};
    ::utimensat(AT_FDCWD, (dataRoot() / "assets/big.bin").c_str(), later, 0);
    auto fresh = runOnce();
    EXPECT_EQ(fresh->state(), UpdaterState::Ready);
    // The requests were last cleared before the cached run, which made none for this file, so the
    // one counted here belongs to the run after the time change.
    EXPECT_EQ(web.count("assets/big.bin"), 1u);
    EXPECT_EQ(readText(dataRoot() / "assets/big.bin"), bytes);
}

// Local files the index does not know are hashed by four workers; the fetch list, the progress and
// the index still come out in manifest order, as one thread would have made them.
TEST_F(UpdaterTest, TheFirstCheckHashesOnFourWorkersAndKeepsTheManifestOrder) {
    json files = json::array();
    // The same 60 files are kept in two forms: list goes straight into compareDataFiles, files
    // becomes the manifest for the whole runs further down.
    std::vector<DataFile> list;
    std::vector<std::string> wrong;
    for (int i = 0; i < 60; ++i) {
        const std::string rel = "assets/f" + std::to_string(i) + ".bin";
        const std::string bytes(size_t(200 + i), char('a' + i % 26));
        writeText(dataRoot() / rel, bytes);
        // Every seventh file is on disk with the right size but other content.
        const std::string md5 = i % 7 == 3 ? fakes::md5Hex(std::string(bytes.size(), '#')) : fakes::md5Hex(bytes);
        // These are the numbers 3, 10, 17 and so on up to 59, nine files in all. The size is
        // right, so only hashing can find them.
        if (i % 7 == 3) wrong.push_back(rel);
        files.push_back(json::array({rel, bytes.size(), md5}));
        list.push_back(DataFile{rel, int64_t(bytes.size()), md5});
    }
    std::atomic<int> running{0}, most{0}, hashed{0};
    // Early files take longest, so the workers finish them out of order.
    auto watchingHasher = [&](const fs::path& p) {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // The number is read back from the file name: f12.bin has the stem f12, and without its
        // first letter that is 12.
        const int n = std::stoi(p.stem().string().substr(1));
        // f0 takes 40 ms, f1 36 ms, down to 12 ms for f7, and the later ones 2 ms each. With
        // workers side by side the later files finish first, so results simply appended as they
        // arrive would be out of order.
        std::this_thread::sleep_for(std::chrono::milliseconds(n < 8 ? 40 - 4 * n : 2));
        --running;
        ++hashed;
        return platform::md5File(p);
    };

    auto u = makeUpdater(keys().publicPem);
    u->setFileHasher(watchingHasher);
    PatchIndex index;
    // The list holds pointers into list, which must therefore outlive it and must not be changed
    // while they are in use.
    std::vector<const DataFile*> fetch;
    bool changed = false;
    ASSERT_TRUE(u->compareDataFiles(list, index, fetch, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(most.load(), 4);
    EXPECT_EQ(hashed.load(), 60);
    std::vector<std::string> fetched;
    for (const DataFile* f : fetch) fetched.push_back(f->path);
    // No sorting before this comparison: the order of the fetch list is part of what is checked.
    EXPECT_EQ(fetched, wrong);
    EXPECT_EQ(u->filesChecked.load(), 60);
    EXPECT_EQ(u->status(), "Prüfe Dateien …");
    ASSERT_EQ(index.size(), 60u);
    for (const DataFile& f : list) {
        // For the nine wrong files too the index takes the digest of what lies on the disk, not
        // the one the manifest lists. Otherwise a later run would trust a file that was never
        // replaced.
        EXPECT_EQ(index.at(f.path).md5, platform::md5File(dataRoot() / f.path)) << f.path;
        EXPECT_EQ(index.at(f.path).lastWrite, fileWriteTime(dataRoot() / f.path)) << f.path;
    }

    // The whole run: the wrong files are fetched, and a second run trusts the index and reads nothing.
    manifest(files);
    for (size_t i = 0; i < list.size(); ++i)
        if (i % 7 == 3) {
            // The listed digest was made from a run of # of the same length, so these bytes
            // satisfy it.
            const std::string bytes(size_t(list[i].size), char('#'));
            web.on("GET", list[i].path, fakes::Reply{200, bytes, "application/octet-stream"});
        }
    // Without the reset the maximum of 4 from the first pass would remain, and the check after the
    // run would prove nothing.
    most = 0;
    auto run = makeUpdater(keys().publicPem);
    run->setFileHasher(watchingHasher);
    run->run();
    EXPECT_EQ(run->state(), UpdaterState::Ready);
    EXPECT_EQ(run->downloadsDone.load(), int(wrong.size()));
    EXPECT_EQ(most.load(), 4);
    EXPECT_EQ(loadPatchIndex(indexPath()).size(), 60u);
    // From here on the count shows only the last run. Zero means that the nine downloaded files
    // had their index entries renewed too, since a stale entry would have brought at least one
    // more hash.
    hashed = 0;
    auto again = makeUpdater(keys().publicPem);
    again->setFileHasher(watchingHasher);
    again->run();
    EXPECT_EQ(again->state(), UpdaterState::Ready);
    EXPECT_EQ(again->filesChecked.load(), 60);
    EXPECT_EQ(hashed.load(), 0);
}

// A list long enough to be looked at in shares by several workers: each kind of file lies in every
// share, and the fetch list, the hashing and the index come out as one pass in order makes them.
TEST_F(UpdaterTest, ALongListIsLookedAtInSharesAndJudgedAsInOnePass) {
    // The six ways a file can stand to its index entry and the list. The last name is no kind but
    // their number, used as the step in the loops.
    enum Kind { Current, NewOnServer, Touched, Missing, OtherSize, Unknown, Kinds };
    // 1203 is 200 rounds of six and three more, so Current, NewOnServer and Touched occur 201
    // times and the other kinds 200 times. That makes 801 files to fetch and 401 to hash.
    constexpr int kFiles = 1203; // not a multiple of the shares: the last share is short
    std::vector<DataFile> list;
    PatchIndex index;
    std::vector<std::string> wantFetched, wantHashed;
    for (int i = 0; i < kFiles; ++i) {
        const Kind kind = Kind(i % Kinds);
        const std::string rel = "pack" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin";
        const std::string bytes = "file " + std::to_string(i);
        std::string listed = fakes::md5Hex(bytes);
        // An OtherSize file is one byte longer on disk than listed. That alone settles it, so it
        // is fetched without being hashed.
        if (kind != Missing) writeText(dataRoot() / rel, kind == OtherSize ? bytes + "!" : bytes);
        const int64_t time = fileWriteTime(dataRoot() / rel);
        if (kind == Current || kind == NewOnServer || kind == OtherSize)
            index[rel] = PatchIndexEntry{int64_t(bytes.size()), time, fakes::md5Hex(bytes)};
        // The time is off by one and the stored digest is no digest at all, so the entry must not
        // be believed. The file itself is current: it gets hashed but not fetched.
        if (kind == Touched) index[rel] = PatchIndexEntry{int64_t(bytes.size()), time - 1, "stale"};
        // The file matches its index entry in size and time, so the stored digest stands for it.
        // Being different from the listed one, it leads to a fetch without reading the file.
        if (kind == NewOnServer) listed = fakes::md5Hex("new " + bytes);
        if (kind == Unknown) listed = fakes::md5Hex("other " + bytes);
        if (kind == Touched || kind == Unknown) wantHashed.push_back(rel);
        if (kind == NewOnServer || kind == Missing || kind == OtherSize || kind == Unknown) wantFetched.push_back(rel);
        list.push_back(DataFile{rel, int64_t(bytes.size()), listed});
    }
    std::mutex hashedMutex;
    std::vector<std::string> hashed;
    auto u = makeUpdater(keys().publicPem);
    u->setFileHasher([&](const fs::path& p) {
        // The hasher is called from several workers at once, and the vector is not made for that.
        std::lock_guard<std::mutex> lock(hashedMutex);
        hashed.push_back(fs::relative(p, dataRoot()).string());
        return platform::md5File(p);
    });
    std::vector<const DataFile*> fetch;
    bool changed = false;
    ASSERT_TRUE(u->compareDataFiles(list, index, fetch, changed));
    EXPECT_TRUE(changed);
    std::vector<std::string> fetched;
    for (const DataFile* f : fetch) fetched.push_back(f->path);
    EXPECT_EQ(fetched, wantFetched);
    // The order in which the workers hash is open, so both sides are sorted. The fetch list above
    // is compared as it came.
    std::sort(hashed.begin(), hashed.end());
    std::sort(wantHashed.begin(), wantHashed.end());
    EXPECT_EQ(hashed, wantHashed);
    EXPECT_EQ(u->filesChecked.load(), kFiles);
    // Starts at the first Touched file, number 2, and steps by six, which visits just the files of
    // that kind. Their useless digest must have been replaced by the real one and their time
    // brought up to date.
    for (int i = Touched; i < kFiles; i += Kinds) {
        const DataFile& f = list[size_t(i)];
        EXPECT_EQ(index.at(f.path).md5, f.md5) << f.path;
        EXPECT_EQ(index.at(f.path).lastWrite, fileWriteTime(dataRoot() / f.path)) << f.path;
    }
}

// Stopping during the first check ends the hashing workers, keeps the state and writes no index.
TEST_F(UpdaterTest, StopDuringTheFirstCheckEndsTheHashingWorkers) {
    json files = json::array();
    for (int i = 0; i < 400; ++i) {
        const std::string rel = "h/" + std::to_string(i) + ".bin";
        writeText(dataRoot() / rel, "data");
        files.push_back(json::array({rel, 4, fakes::md5Hex("data")}));
    }
    manifest(files);
    std::atomic<int> hashed{0};
    auto u = makeUpdater(keys().publicPem);
    u->setFileHasher([&](const fs::path& p) {
        ++hashed;
        // 400 files at 10 ms each take four workers about a second. Stopping after some eight of
        // them leaves plenty of work undone, so an ignored stop would show in the counts below.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return platform::md5File(p);
    });
    u->start();
    // Waits until the workers are well under way, but no longer than the deadline. The ASSERT
    // after it tells a late start from a failed stop.
    for (const auto waitEnd = testsupport::waitDeadline(); (hashed.load() < 8) && testsupport::beforeDeadline(waitEnd);) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(hashed.load(), 8);
    u->stop(); // returns once the updater's thread and its hashing workers ended
    EXPECT_EQ(u->state(), UpdaterState::Checking);
    EXPECT_LT(hashed.load(), 400);
    EXPECT_LT(u->filesChecked.load(), 400);
    // Without an index on disk the next start checks all files again, so a pass that was cut short
    // cannot pass for a complete one.
    EXPECT_FALSE(fs::exists(indexPath()));
}

TEST_F(UpdaterTest, FailedDataFilesAreCountedAndTheByteProgressStillEnds) {
    testsupport::LogCapture log;
    const std::string a = "alpha", b = "bravo", c = "charlie";
    // The old content has 5 bytes, just like "bravo", so the file is found outdated by its digest
    // and not by its size.
    writeText(dataRoot() / "keep/b.txt", "old b");
    manifest(json::array({
        json::array({"keep/a.txt", a.size(), fakes::md5Hex(a)}),
        json::array({"keep/b.txt", b.size(), fakes::md5Hex(b)}),                // served wrong
        json::array({"keep/c.txt", c.size(), std::string(32, 'F')}),             // upper case never matches
    }));
    web.on("GET", "keep/a.txt", fakes::Reply{200, a, "text/plain"});
    // One byte short of the listed five, which counts as a wrong checksum.
    web.on("GET", "keep/b.txt", fakes::Reply{200, "brav", "text/plain"});
    web.on("GET", "keep/c.txt", fakes::Reply{200, c, "text/plain"});
    auto u = runOnce();
    EXPECT_EQ(u->state(), UpdaterState::Error);
    EXPECT_EQ(u->status(), "2 Datei(en) konnten nicht geladen werden.");
    EXPECT_EQ(u->downloadsFailed.load(), 2);
    // A file that is given up counts with its full listed size, so the progress bar reaches its
    // end: 5 + 5 + 7 = 17 bytes here, though two of the three files are missing.
    EXPECT_EQ(u->bytesDone.load(), u->bytesTotal.load());
    EXPECT_EQ(readText(dataRoot() / "keep/b.txt"), "old b");
    EXPECT_FALSE(fs::exists(dataRoot() / "keep/c.txt"));
    // A wrong checksum is tried again like a failed request, three times in all. The installed
    // file stays in place through all of them.
    EXPECT_EQ(web.count("keep/b.txt"), 3u);
    EXPECT_FALSE(partFilesLeft(dataRoot()));
    EXPECT_TRUE(log.contains("[launcher] Download fehlgeschlagen: keep/b.txt (Prüfsumme falsch)"));
}

// A reply whose status is not 200 is named by its status, whatever its body: a page longer than
// the listed file is no wrong checksum, and nothing of it reaches a part file.
TEST_F(UpdaterTest, ARefusedDownloadIsNamedByItsStatusWhateverItsLength) {
    // The page is 4109 bytes long and the listed file 5. If the length were judged before the
    // status, the cause would read "Prüfsumme falsch".
    const std::string page = "<html>" + std::string(4096, 'n') + "</html>";
    struct Case {
        const char* name;
        fakes::Reply reply;
        const char* cause;
    } cases[] = {
        {"404 longer than the file", fakes::Reply{404, page, "text/html"}, "HTTP 404"},
        {"404 as short as the file", fakes::Reply{404, "gone!", "text/plain"}, "HTTP 404"},
        {"500 with no body", fakes::Reply{500, "", "text/plain"}, "HTTP 500"},
    };
    const std::string content = "fuenf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        web.clearRequests();
        // A data file of 5 bytes.
        listPrograms(json::array());
        // The row before this one ended with an empty program list but also offered a program on
        // the way, so each of the three parts sets both lists it depends on before it runs.
        manifest(json::array({json::array({"maps/f.txt", content.size(), fakes::md5Hex(content)})}));
        web.on("GET", "maps/f.txt", c.reply);
        auto data = runOnce();
        EXPECT_EQ(data->status(), "1 Datei(en) konnten nicht geladen werden.");
        EXPECT_TRUE(log.contains(std::string("[launcher] Download fehlgeschlagen: maps/f.txt (") + c.cause + ")"))
            << log.text();
        // A 404 is not taken as final: it gets the same three tries as a server error.
        EXPECT_EQ(web.count("maps/f.txt"), 3u);
        EXPECT_FALSE(fs::exists(dataRoot() / "maps/f.txt"));
        EXPECT_FALSE(partFilesLeft(dataRoot()));
        EXPECT_EQ(data->bytesDone.load(), data->bytesTotal.load());

        // A program file.
        manifest(json::array());
        writeText(exe() / "VrlOstrelClient", kOldClient);
        offerProgram("VrlOstrelClient", kNewClient, kNewClient, fakes::signEd25519(keys().privatePem, kNewClient));
        // Registered after offerProgram, so it replaces the good reply. List and signature stay
        // valid, and the status code is the only thing wrong.
        web.on("GET", "client/VrlOstrelClient", c.reply);
        auto program = runOnce();
        EXPECT_EQ(program->status(), std::string("VrlOstrelClient konnte nicht geladen werden (") + c.cause + ").");
        EXPECT_EQ(readText(exe() / "VrlOstrelClient"), kOldClient);
        EXPECT_FALSE(partFilesLeft(exe()));

        // The data list itself.
        listPrograms(json::array());
        // The list request reports its failure with the same cause text as a file download, only
        // behind another opening.
        web.on("GET", "api/client/launcher.php?action=manifest", c.reply);
        auto list = runOnce();
        EXPECT_EQ(list->status(), std::string("Patch-Server nicht erreichbar: ") + c.cause);
        web.on("GET", "api/client/launcher.php?action=manifest", fakes::Reply{200, R"({"files":[]})"});
    }
}

// A part file whose last bytes cannot be written when it is closed (the disk is full) takes back
// what it counted: the byte progress ends at its total, never beyond.
TEST_F(UpdaterTest, APartFileThatCannotBeClosedTakesBackItsBytes) {
    // Small enough to wait in the file's buffer until the close, larger than the disk allows.
    const std::string content = "#!/bin/sh\n" + std::string(1000, '#') + "\n";
    struct Case {
        const char* name;
        bool program;
        const char* status;
        int64_t bytesLeft; // bytes done once the run has ended
    };
    // content is 1011 bytes long. A failed program file ends with no bytes counted, while a failed
    // data file is counted with its full size so that the progress can end. The two expected
    // values differ for that reason.
    const Case cases[] = {
        {"program file", true, "VrlOstrelClient konnte nicht geladen werden (Datei nicht schreibbar).", 0},
        {"data file", false, "1 Datei(en) konnten nicht geladen werden.", int64_t(content.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the files, the index and any part file of the row before, so each row starts
        // with an empty program folder.
        fs::remove_all(exe());
        fs::create_directories(exe());
        if (c.program) {
            offerProgram("VrlOstrelClient", content, content, fakes::signEd25519(keys().privatePem, content));
        } else {
            listPrograms(json::array());
            manifest(json::array({json::array({"maps/big.bin", content.size(), fakes::md5Hex(content)})}));
            web.on("GET", "maps/big.bin", fakes::Reply{200, content, "application/octet-stream"});
        }
        auto u = makeUpdater(keys().publicPem);
        {
            // Files may grow to 64 bytes while this object lives. The block ends it right after
            // the run, so the checks and the next row's set-up write without the limit.
            testsupport::FileSizeLimit full(64);
            u->run();
        }
        EXPECT_EQ(u->state(), UpdaterState::Error);
        EXPECT_EQ(u->status(), c.status);
        EXPECT_EQ(u->downloadsFailed.load(), 1);
        EXPECT_EQ(u->bytesTotal.load(), int64_t(content.size()));
        EXPECT_EQ(u->bytesDone.load(), c.bytesLeft);
        EXPECT_FALSE(partFilesLeft(exe()));
    }
}

// A manifest that cannot be read as a whole is an error, but single entries of a wrong shape are
// skipped and the run still ends well. Text from the server or the disk must not throw out of
// run().
TEST_F(UpdaterTest, BrokenManifestOrPatchIndexIsAFailureNotACrash) {
    struct Case {
        const char* name;
        fakes::Reply reply;
        const char* status;
    };
    const Case cases[] = {
        {"not JSON", fakes::Reply{200, "{\"files\": [1,2"}, "Ungültige Antwort vom Patch-Server."},
        {"files not an array", fakes::Reply{200, R"({"files":{"a":1}})"}, "Ungültige Antwort vom Patch-Server."},
        {"deeply nested", fakes::Reply{200, std::string(100000, '[') + std::string(100000, ']')},
         "Ungültige Antwort vom Patch-Server."},
        {"entries of the wrong shape", fakes::Reply{200, R"({"files":[1,"x",[1,2,3],["a",1],["a","1","m"],{}]})"},
         "Alle Dateien sind aktuell."},
        {"server down", fakes::Reply{500, "x"}, "Patch-Server nicht erreichbar: HTTP 500"},
    };
    // The index is unreadable as well. A run that gets past the manifest has to treat it as empty,
    // and the status must not mention it.
    writeText(indexPath(), "{\"a\":[1,2],\"b\":\"x\",\"c\":[1,2,3,4], broken");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web.on("GET", "api/client/launcher.php?action=manifest", c.reply);
        auto u = runOnce();
        EXPECT_EQ(u->status(), c.status);
    }
}

// The index is read by key and member: what counts as an entry, which of two equal keys wins, and
// that anything unreadable gives an empty index rather than a part of one.
TEST_F(UpdaterTest, PatchIndexKeepsWellFormedMembersAndTheLastOfEqualKeys) {
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, PatchIndexEntry> want;
    };
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Numbers are brought to 64 bits: fractions are cut, so 1.9 gives 1, and values out of range
    // give -1, a size no file has. Of equal keys the last one decides even when its value is
    // unusable, so the earlier good entry goes too. A syntax error anywhere empties the whole
    // result.
    const Case cases[] = {
        {"plain", R"({"a/b.bin":[12,34,"m"]})", {{"a/b.bin", {12, 34, "m"}}}},
        {"more elements", R"({"a":[1,2,"m",{"x":[1]},[4,[5]],null]})", {{"a", {1, 2, "m"}}}},
        {"wrong shapes", R"({"a":[1,2],"b":"x","c":[1,"2","m"],"d":{"e":[1,2,"m"]},"f":[[1],2,"m"],"g":[1,2,["m"]]})", {}},
        {"later key wins", R"({"a":[1,2,"m"],"b":[5,6,"k"],"a":[3,4,"n"]})", {{"a", {3, 4, "n"}}, {"b", {5, 6, "k"}}}},
        {"later bad value drops the key", R"({"a":[1,2,"m"],"a":5,"b":[7,8,"k"]})", {{"b", {7, 8, "k"}}}},
        {"numbers", R"({"f":[1.9,2e3,"m"],"u":[18446744073709551615,-5,"m"],"h":[1e300,0,"m"]})",
         {{"f", {1, 2000, "m"}}, {"u", {-1, -5, "m"}}, {"h", {-1, 0, "m"}}}},
        {"escaped key", R"({"a\u00e4\/b":[1,2,"m\"q"]})", {{"a\xc3\xa4/b", {1, 2, "m\"q"}}}},
        {"nested members are not entries", R"({"x":{"a":[1,2,"m"]}})", {}},
        {"not an object", R"([["a",1,2,"m"]])", {}},
        {"broken", R"({"a":[1,2,"m"], broken)", {}},
        {"cut off", R"({"a":[1,2,"m"],"b":[3,4,)", {}},
        {"nested too deep", R"({"a":[1,2,"m"],"d":)" + deep + "}", {}},
        {"empty", "", {}},
        {"ends at a zero byte", std::string(R"({"a":[1,2,"m"]})") + '\0' + "junk", {{"a", {1, 2, "m"}}}},
        {"spaces and an escape after plain members", R"({"a":[1,2,"m"],"b":[3,4,"n"], "c":[5,6,"k\u00e4"],"a":[7,8,"o"]})",
         {{"a", {7, 8, "o"}}, {"b", {3, 4, "n"}}, {"c", {5, 6, "k\xc3\xa4"}}}},
        {"long, signed and zero numbers", R"({"a":[1234567890123456789,-2,"m"],"b":[0,0,"n"],"c":[1234567890123456789012345,7,"k"]})",
         {{"a", {1234567890123456789, -2, "m"}}, {"b", {0, 0, "n"}}, {"c", {-1, 7, "k"}}}},
        {"leading zero", R"({"a":[1,2,"m"],"b":[01,2,"n"]})", {}},
        {"trailing comma", R"({"a":[1,2,"m"],})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(indexPath(), c.text);
        expectIndexHolds(loadPatchIndex(indexPath()), c.want);
    }
    // A missing file is the normal state before the first run and reads as an empty index.
    fs::remove(indexPath());
    EXPECT_TRUE(loadPatchIndex(indexPath()).empty());
}

// What the updater writes reads back whole, whatever characters a path holds.
TEST_F(UpdaterTest, SavedPatchIndexReadsBackEveryPath) {
    PatchIndex index;
    // Some of these paths, such as slash/../x and the empty one, would be refused in a manifest.
    // The index does not judge paths, it only has to give them back unchanged.
    const char* paths[] = {"assets/plain.bin", "with space/a b.png", "umlaut/\xc3\xa4\xc3\xb6.txt", "quote/\"q\".txt",
                           "back\\slash", "tab\there", "del\x7f", "slash/../x", ""};
    int64_t n = 0;
    for (const char* p : paths) {
        ++n;
        // Times of this size lie above 2^53, where a double can no longer hold every whole number.
        // Reading them through one would lose the small differences of n. Every second entry has a
        // digest with a quote and a backslash, to test the escaping of values as well as keys.
        index[p] = PatchIndexEntry{n * 1000, 133000000000000000LL + n, n % 2 ? std::string(32, 'a') : "M\"d5\\"};
    }
    index["big"] = PatchIndexEntry{INT64_MAX, -1, "x"};
    auto u = makeUpdater(keys().publicPem);
    u->savePatchIndex(index);
    const std::string text = readText(indexPath());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Checked with the JSON library and not only with loadPatchIndex, so a mistake that writer and
    // reader share would still be found.
    EXPECT_TRUE(json::accept(text)) << text;
    expectIndexHolds(loadPatchIndex(indexPath()), index);
    // No temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(indexPath().parent_path()))
        EXPECT_EQ(entry.path().filename(), "patch_index.json");
}

// The index of a real game's data folder (far more than a settings file's few KB) is read back,
// so its files are trusted and none is hashed again; an index beyond any list's size is refused
// without being read.
TEST_F(UpdaterTest, AnIndexOfARealGamesDataFolderIsTrustedAndAHugeOneRefused) {
    PatchIndex index;
    json files = json::array();
    for (int i = 0; i < 3; ++i) {
        const std::string rel = "assets/f" + std::to_string(i) + ".bin", bytes = "data " + std::to_string(i);
        writeText(dataRoot() / rel, bytes);
        files.push_back(json::array({rel, bytes.size(), fakes::md5Hex(bytes)}));
        // The three listed files are entered with their true size, time and digest, so a run that
        // manages to read the index has no reason to open them.
        index[rel] = PatchIndexEntry{int64_t(bytes.size()), fileWriteTime(dataRoot() / rel), fakes::md5Hex(bytes)};
    }
    // Entries for files the manifest no longer lists stay, as every earlier run left them.
    for (int i = 0; i < 60000; ++i)
        index["assets/models/arena/props/old_decor_" + std::to_string(i) + ".glb"] =
            PatchIndexEntry{100000 + i, 133000000000000000LL + i, std::string(32, 'c')};
    makeUpdater(keys().publicPem)->savePatchIndex(index);
    // An entry takes about 110 bytes, which brings 60000 of them above 6 MiB. The check makes sure
    // the index is really as large as the test needs.
    ASSERT_GT(fs::file_size(indexPath()), size_t(6) << 20);
    manifest(files);
    std::atomic<int> hashed{0};
    auto u = makeUpdater(keys().publicPem);
    u->setFileHasher([&](const fs::path& p) {
        ++hashed;
        return platform::md5File(p);
    });
    u->run();
    EXPECT_EQ(u->state(), UpdaterState::Ready);
    EXPECT_EQ(hashed.load(), 0);
    // The run saves the index after comparing, and the 60000 entries the manifest does not name
    // are still there along with the three listed ones.
    EXPECT_EQ(loadPatchIndex(indexPath()).size(), index.size());

    testsupport::LogCapture log;
    // Growing the file fills it with zero bytes behind the valid text. Text that ends at a zero
    // byte is otherwise read normally, so the empty result here comes from the size limit alone.
    fs::resize_file(indexPath(), kMaxListBytes + 1);
    EXPECT_TRUE(loadPatchIndex(indexPath()).empty());
    EXPECT_TRUE(log.contains("Patch-Index nicht gelesen (größer als " + std::to_string(kMaxListBytes) + " Bytes)")) << log.text();
}

// Indexes in many near-plain forms (spaces, escapes, other numbers, extra elements, a character
// lost or added) read the same as the rule applied to the whole parsed document.
TEST_F(UpdaterTest, PatchIndexReadsAsTheParsedDocumentSays) {
    auto asInt64 = [](const json& v) -> int64_t {
        // The unsigned test must come first, because the library's is_number_integer is true for
        // unsigned numbers too, and reading one above INT64_MAX as signed would wrap around.
        if (v.is_number_unsigned()) return v.get<uint64_t>() > uint64_t(INT64_MAX) ? -1 : int64_t(v.get<uint64_t>());
        if (v.is_number_integer()) return v.get<int64_t>();
        const double d = v.get<double>();
        // The bounds lie just inside the 64-bit range, which ends near 9.223e18. Converting a
        // double outside that range would be undefined behaviour.
        return d > -9.2e18 && d < 9.2e18 ? int64_t(d) : -1;
    };
    // "a" stands in the list twice, which makes repeated keys more frequent. The escapes are
    // written out, so the reader has to decode them before it compares keys.
    const char* keys[] = {"a", "pack1/f.bin", "b\\u00e4", "c d", "e\\/f", "a"};
    const char* values[] = {"[1,2,\"m\"]", "[ 12 , 34 , \"x\" ]", "[1.5,2,\"m\"]", "[-3,4,\"m\"]", "[1,2,\"m\",[3]]",
                            "[1,2]", "\"s\"", "{\"k\":[1,2,\"m\"]}", "[99999999999999999999,2,\"m\"]",
                            "[1,2,\"q\\\"r\"]", "[1,2,3]", "null", "[0,1e2,\"z\"]", "[123456789012345678,0,\"w\"]"};
    // The seed is fixed and the generator's sequence is laid down by the standard, so every run
    // and every platform tests the same texts. A failure can be repeated from the traced text.
    std::mt19937 rng(44);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        std::string text = "{";
        const size_t members = pick(6);
        for (size_t i = 0; i < members; ++i) {
            if (i) text += pick(4) == 0 ? " ," : ",";
            text += std::string("\"") + keys[pick(std::size(keys))] + "\":" + values[pick(std::size(values))];
        }
        text += "}";
        // Now and then a character is lost or another one added.
        if (pick(4) == 0 && text.size() > 2) text.erase(pick(text.size()), 1);
        // The 11 characters are those with a meaning in JSON, plus a blank, a digit and a letter.
        // An inserted one may break the document or quietly change its meaning, and both must
        // agree with the parser.
        if (pick(5) == 0) text.insert(pick(text.size() + 1), 1, "{}[],:\" 0a\\"[pick(11)]);
        SCOPED_TRACE(text);

        std::map<std::string, PatchIndexEntry> want;
        // With false as third argument the parser returns a discarded value on a syntax error and
        // does not throw. The expected index then stays empty.
        const json doc = json::parse(text, nullptr, false);
        if (!doc.is_discarded() && doc.is_object())
            for (auto it = doc.begin(); it != doc.end(); ++it) {
                const json& v = it.value();
                // Further elements after the third are allowed and ignored. Assigning by key lets
                // the parsed document settle repeated keys, as it keeps the last one.
                if (v.is_array() && v.size() > 2 && v[0].is_number() && v[1].is_number() && v[2].is_string())
                    want[it.key()] = PatchIndexEntry{asInt64(v[0]), asInt64(v[1]), v[2].get<std::string>()};
            }
        writeText(indexPath(), text);
        expectIndexHolds(loadPatchIndex(indexPath()), want);
    }
}

// Which manifest entries a run takes: the last "files" member of the top object counts, a repeated
// path is taken once, and a reply that turns out broken names none of its paths in the log.
TEST_F(UpdaterTest, ManifestEntriesAreTakenFromTheLastFilesMember) {
    struct Case {
        const char* name;
        std::string reply;
        std::vector<std::string> fetched;
        const char* status;               // empty: the downloads' outcome
    };
    const std::string md5 = fakes::md5Hex("x");
    const std::string m = "\"" + md5 + "\"";
    // Sizes follow the index rule: 1.7 is cut to 1 and fits the served byte, while -1 and 1e300
    // are skipped. In the last row a refused path comes before the syntax error, so its log line
    // has to wait until the reply has proved sound.
    const Case cases[] = {
        {"plain", R"({"ok":true,"files":[["b.txt",1,)" + m + R"(],["a/c.txt",1,)" + m + "]]}", {"b.txt", "a/c.txt"}, ""},
        {"more elements and other members", R"({"x":{"files":[["n.txt",1,)" + m + R"(]]},"files":[["e.txt",1,)" + m +
             R"(,[1,[2]],{"k":3}]],"y":[1,2]})", {"e.txt"}, ""},
        {"last files member wins", R"({"files":[["a.txt",1,)" + m + R"(]],"files":[["b.txt",1,)" + m + "]]}", {"b.txt"}, ""},
        {"sizes", R"({"files":[["neg.txt",-1,)" + m + R"(],["f.txt",1.7,)" + m + R"(],["big.txt",1e300,)" + m + "]]}",
         {"f.txt"}, ""},
        {"repeated path", R"({"files":[["r.txt",1,)" + m + R"(],["s.txt",1,)" + m + R"(],["r.txt",1,)" + m + "]]}",
         {"r.txt", "s.txt"}, ""},
        {"files before a nested member", R"({"files":[["p.txt",1,)" + m + R"(]],"x":{"y":[1]},"z":null})", {"p.txt"}, ""},
        {"files only nested", R"({"x":{"files":[]}})", {}, "Ungültige Antwort vom Patch-Server."},
        {"last files member plain but not an array", R"({"files":[["a.txt",1,)" + m + R"(]],"files":5})", {},
         "Ungültige Antwort vom Patch-Server."},
        {"last files member not an array", R"({"files":[],"files":{"a":1}})", {}, "Ungültige Antwort vom Patch-Server."},
        {"top level array", R"([{"files":[]}])", {}, "Ungültige Antwort vom Patch-Server."},
        {"broken after entries", R"({"files":[["../up.txt",1,)" + m + R"(],["ok.txt",1,)" + m + "]], broken", {},
         "Ungültige Antwort vom Patch-Server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        // The rows share file names and content. Without emptying the data root and the index, a
        // file from an earlier row would already be current and would not be fetched.
        fs::remove_all(dataRoot());
        fs::remove(indexPath());
        web.clearRequests();
        web.on("GET", "api/client/launcher.php?action=manifest", fakes::Reply{200, c.reply});
        for (const std::string& f : c.fetched) web.on("GET", f, fakes::Reply{200, "x", "text/plain"});
        auto u = runOnce();
        // An empty text means the manifest is usable and the downloads are to be checked.
        // Otherwise the run must end with this status and without a line about refused paths.
        if (*c.status) {
            EXPECT_EQ(u->status(), c.status);
            EXPECT_FALSE(log.contains("Manifest-Pfad abgelehnt"));
            continue;
        }
        EXPECT_EQ(u->state(), UpdaterState::Ready) << u->status();
        EXPECT_EQ(u->filesTotal.load(), int(c.fetched.size()));
        std::vector<std::string> downloaded;
        for (const auto& r : web.requests())
            if (r.path.find("launcher.php") == std::string::npos) downloaded.push_back(r.path);
        // Several workers download at once, so the order of the requests is open and both lists
        // are sorted.
        std::sort(downloaded.begin(), downloaded.end());
        std::vector<std::string> want = c.fetched;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(downloaded, want);
        for (const std::string& f : c.fetched) EXPECT_EQ(readText(dataRoot() / f), "x") << f;
    }
}

// Manifests in many near-plain forms (a character lost now and then) give a run the files the rule
// applied to the whole parsed document gives: the last "files" member of the top object, entries
// of a text, a number and a text, acceptable paths, sizes from zero up, each path once.
TEST_F(UpdaterTest, ManifestReadsAsTheParsedDocumentSays) {
    const std::string md5 = fakes::md5Hex("x");
    // The three files exist with the right content beforehand, so intact entries need no download
    // and no web replies have to be registered for them.
    for (const char* p : {"a.txt", "d/b.txt", "c d.txt"}) writeText(dataRoot() / p, "x");
    const std::string m = "\"" + md5 + "\"";
    // The fourth entry is d/b.txt again with an escaped slash and must count as the same path. 1.0
    // and 1e0 are other spellings of the size 1.
    const std::string entries[] = {"[\"a.txt\",1," + m + "]", "[\"d/b.txt\",1.0," + m + ",[2],{}]",
                                   "[ \"c d.txt\" , 1e0 , " + m + " ]", "[\"d\\/b.txt\",1," + m + "]",
                                   "[\"../up.txt\",1," + m + "]", "[\"a.txt\",-1," + m + "]", "[\"a.txt\",1]",
                                   "[1,\"a.txt\"," + m + "]", "\"a.txt\"", "null", "[\"a.txt\",1," + m + "]"};
    // The last two turn "files" into something that is not an array. Standing last they make the
    // reply invalid, while standing before a proper list they change nothing.
    const std::string others[] = {"\"ok\":true", "\"n\":12", "\"x\":{\"files\":[[\"a.txt\",1," + m + "]]}",
                                  "\"s\":\"t\"", "\"files\":{}", "\"files\":7"};
    std::mt19937 rng(4402);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    for (int round = 0; round < 120; ++round) {
        std::string text = "{";
        const size_t members = 1 + pick(3);
        for (size_t i = 0; i < members; ++i) {
            if (i) text += ",";
            if (pick(3) == 0) {
                text += others[pick(std::size(others))];
                continue;
            }
            text += "\"files\":[";
            const size_t n = pick(5);
            for (size_t j = 0; j < n; ++j) text += (j ? "," : "") + entries[pick(std::size(entries))];
            text += "]";
        }
        text += "}";
        if (pick(6) == 0 && text.size() > 2) text.erase(pick(text.size()), 1);
        SCOPED_TRACE(text);

        // The rule, on the whole document.
        const json doc = json::parse(text, nullptr, false);
        // Looking up "files" gives the last member of that name, and the one nested under "x" is
        // not seen, which is just the rule the updater has to follow.
        const bool valid = !doc.is_discarded() && doc.is_object() && doc.contains("files") && doc["files"].is_array();
        std::set<std::string> want;
        if (valid)
            for (const json& e : doc["files"])
                if (e.is_array() && e.size() > 2 && e[0].is_string() && e[1].is_number() && e[2].is_string() &&
                    isAcceptableDataPath(e[0].get<std::string>()) && e[1].get<double>() >= 0)
                    want.insert(e[0].get<std::string>());

        web.on("GET", "api/client/launcher.php?action=manifest", fakes::Reply{200, text});
        auto u = runOnce();
        if (!valid) {
            EXPECT_EQ(u->status(), "Ungültige Antwort vom Patch-Server.");
            continue;
        }
        // A lost character can change a path or digest and so lead to a download that fails. The
        // final status is therefore open, and only the verdict on the manifest and the number of
        // files are compared.
        EXPECT_NE(u->status(), "Ungültige Antwort vom Patch-Server.");
        EXPECT_EQ(u->filesTotal.load(), int(want.size()));
    }
}

// stop() has to break off a transfer that is under way, not wait for it. A stopped run is neither
// a success nor a failure, so the state and the counters stay where they were.
TEST_F(UpdaterTest, StopCancelsARunningDownloadAndLeavesTheStateAsItWas) {
    const std::string bytes(1000, 'x');
    manifest(json::array({json::array({"slow.bin", bytes.size(), fakes::md5Hex(bytes)})}));
    fakes::Reply slow{200, bytes, "application/octet-stream"};
    // The server holds its answer for 30 seconds, far longer than the test needs, so the download
    // is certainly still running when stop() is called.
    slow.delayMs = 30000;
    web.on("GET", "slow.bin", slow);
    auto u = makeUpdater(keys().publicPem);
    u->start();
    // The request has to reach the server first. Stopping earlier would only test a run that has
    // not begun its download.
    for (const auto waitEnd = testsupport::waitDeadline(); (web.count("slow.bin") == 0) && testsupport::beforeDeadline(waitEnd);) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(web.count("slow.bin"), 1u);
    EXPECT_TRUE(u->isBusy());
    u->stop();
    EXPECT_EQ(u->state(), UpdaterState::Downloading);
    EXPECT_EQ(u->downloadsDone.load() + u->downloadsFailed.load(), 0);
    EXPECT_FALSE(fs::exists(dataRoot() / "slow.bin"));
    web.stop();
}

// One run does both steps, and the second adds to the counters of the first instead of starting
// them anew. A progress display can then show both steps as one.
TEST_F(UpdaterTest, ProgramAndDataStepsShareTheDownloadCounters) {
    testsupport::TempFolder site;
    fakes::writeLauncherDataTree(site.path().string());
    fakes::installDataManifest(web, site.path().string());
    offerProgram("VrlOstrelClient", kNewClient, kNewClient, fakes::signEd25519(keys().privatePem, kNewClient));
    auto u = runOnce();
    ASSERT_EQ(u->state(), UpdaterState::Ready) << u->status();
    const int32_t dataFiles = u->filesTotal.load();
    // Guards against a test tree that came out empty or nearly so, with which the sums below would
    // hold without proving anything.
    EXPECT_GT(dataFiles, 40);
    // filesTotal counts data files alone, so the one program file has to be added to reach the
    // number of downloads.
    EXPECT_EQ(u->downloadsTotal.load(), 1 + dataFiles);
    EXPECT_EQ(u->downloadsDone.load(), 1 + dataFiles);
    EXPECT_EQ(u->bytesDone.load(), u->bytesTotal.load());
    EXPECT_TRUE(fs::exists(dataRoot() / "assets/images/newlogo.png"));
}

} // namespace
