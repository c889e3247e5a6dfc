#pragma once
// Brings the client's program files and data files up to date on a thread of its own. The UI
// thread reads only the atomic state and counters and the two mutex-guarded texts.
#include "launcher/update_lists.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

typedef void CURL;

enum class UpdaterState : int { Idle = 0, Connecting = 1, Checking = 2, Downloading = 3, Ready = 4, Error = 5 };

struct ProgramFile {
    std::string name;  // as the server sent it (the download path)
    std::string local; // the program's name on disk
    int64_t size = 0;
    std::string md5;
    bool isLauncher = false;
};


struct DownloadQueue;

class Updater {
public:
    // publicKey: the Ed25519 key program files must be signed with (PEM or base64 DER); without
    // one, program files are never replaced.
    Updater(std::string apiBase, std::string webBase, std::filesystem::path dataRoot,
            std::filesystem::path patchIndexPath, std::filesystem::path exeDir, std::string publicKey);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    void start();
    void stop();
    bool isBusy() const;
    UpdaterState state() const { return UpdaterState(state_.load()); }

    std::string status() const;
    std::string currentFile() const;
    void setStatus(const std::string& text);
    void setCurrentFile(const std::string& text);
    // MD5 the waiting new launcher must have (from this run's program list).
    std::string pendingLauncherMd5() const;

    // The run itself (on the updater's thread; tests call it directly).
    void run();
    bool checkProgramFiles();
    void updateDataFiles();
    // The compare pass: fills fetch in manifest order and says whether the index gained entries;
    // false when cancelled.
    bool compareDataFiles(const std::vector<DataFile>& files, PatchIndex& index, std::vector<const DataFile*>& fetch,
                          bool& indexChanged);
    // False (and nothing written) when the index would be larger than the next run reads.
    bool savePatchIndex(const PatchIndex& index);
    // Saves the index; one too large to be read back first loses the paths files no longer lists.
    void savePatchIndexFor(PatchIndex& index, const std::vector<DataFile>& files);
    void downloadWorker(DownloadQueue& queue);

    // Pause between attempts of the list requests (tests shorten it).
    void setRetryPause(std::chrono::milliseconds pause) { retryPause_ = pause; }
    // How the compare pass hashes a local file (tests watch the workers through it).
    void setFileHasher(std::function<std::string(const std::filesystem::path&)> hasher) { hashFile_ = std::move(hasher); }

    const std::string& webBase() const { return webBase_; }
    const std::filesystem::path& dataRoot() const { return dataRoot_; }
    const std::filesystem::path& exeDir() const { return exeDir_; }

    std::atomic<bool> cancel{false};
    std::atomic<int32_t> filesTotal{0}, filesChecked{0};
    std::atomic<int32_t> downloadsTotal{0}, downloadsDone{0}, downloadsFailed{0};
    std::atomic<int64_t> bytesTotal{0}, bytesDone{0};
    std::atomic<bool> launcherUpdated{false};

    void setState(UpdaterState s) { state_.store(int(s)); }

private:

    std::string apiBase_;
    std::string webBase_;
    std::filesystem::path dataRoot_;
    std::filesystem::path patchIndexPath_;
    std::filesystem::path exeDir_;
    std::string publicKey_;
    std::chrono::milliseconds retryPause_{1500};
    std::function<std::string(const std::filesystem::path&)> hashFile_;

    std::thread thread_;
    std::atomic<int> state_{int(UpdaterState::Idle)};
    mutable std::mutex mutex_;
    std::string status_;
    std::string currentFile_;
    std::string pendingLauncherMd5_;
};

struct DownloadQueue {
    Updater& updater;
    std::vector<const DataFile*> list;
    PatchIndex& index;
    std::atomic<int64_t> next{0};
    std::mutex mutex;
};

// GET of a small text (the program list, the manifest): three attempts with a pause between them.
// On failure error holds the user text of curlErrorText.
bool httpGetText(const std::string& url, std::string& body, std::string& error, const std::atomic<bool>& cancel,
                 std::chrono::milliseconds retryPause = std::chrono::milliseconds(1500));
void setCurlCommonOptions(CURL* transfer, const std::string& url, bool isDownload);
std::string curlErrorText(const std::string& text);

// One download attempt into root/part: true when the transfer ended with status 200; written is
// what this transfer stored. A reply of another status is not stored (transported, its status
// names the cause); a body of status 200 longer than expectedSize is cut off (error "Prüfsumme falsch").
// The file is opened from root down without following a link out of it (error "Datei nicht
// schreibbar", logged with the reason).
struct TransferResult {
    bool transported = false;
    long status = 0;
    std::string error;
    int64_t written = 0;
    bool opened = false; // the part file was opened (and so is ours to remove)
};
TransferResult downloadToFile(const std::string& url, const std::filesystem::path& root, const std::string& part,
                              int64_t expectedSize, std::atomic<int64_t>& bytesDone, const std::atomic<bool>& cancel);

bool isProgramFileName(const std::string& name);
// The program's name on disk for an allowed program-file name ("VrlOstrelClient", "VrlLauncher").
std::string programLocalName(const std::string& name);

// Last-write time of a file in 100 ns units since 1601-01-01 UTC; 0 when it cannot be read.
int64_t fileWriteTime(const std::filesystem::path& path);
// path with suffix appended to its last part: "x.exe" and ".sig" give "x.exe.sig".
inline std::filesystem::path withSuffix(std::filesystem::path path, const char* suffix) {
    path += suffix;
    return path;
}
// A manifest path that stays under the data root.
bool isAcceptableDataPath(const std::string& path);
// A manifest path as the data root is written and the web base asked: backslashes turned to "/".
std::string turnedDataPath(std::string path);
PatchIndex loadPatchIndex(const std::filesystem::path& path);

// Checks the waiting new launcher again (plain file, MD5, signature) and moves it over the
// launcher program. True when the caller should restart into it. At start-up no list is at hand
// (listedMd5 without a value): the signature kept beside the file decides alone. A listed digest
// that is empty matches nothing.
bool applyLauncherUpdate(const std::filesystem::path& exeDir, const std::optional<std::string>& listedMd5,
                         const std::string& publicKey);

inline constexpr const char* kPendingLauncher = "VrlLauncher.new";
