#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace platform {

// A write past the file-size limit (ulimit -f) then fails with EFBIG, as one into a full disk
// does, instead of ending the program without a word. Called first in main.
void ignoreFileSizeSignal();

// Processors this process may run on (its affinity, which a machine's count ignores); at least 1.
unsigned usableProcessors();

// Starts a program with an argument vector (never through a shell) in the given working folder.
// args excludes the program itself. Returns false with a reason when it could not be started.
// errorCode receives the system error number (errno) of a failed start.
bool spawnProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir, std::string* error = nullptr, int* errorCode = nullptr);

// Opens an http: or https: URL in the user's browser through xdg-open; other schemes are refused.
bool openUrl(const std::string& url, std::string* error = nullptr);

// xdg-open started for a web address, and its answer: whether a browser was started. The caller
// asks for the answer each frame instead of waiting for it, so no thread sits blocked on the program.
// A browser started in the foreground holds xdg-open until it is closed, so one still running after
// the limit counts as started. Dropped while running, the program is collected in the background.
class UrlOpening {
public:
    enum class State { Running, Started, Failed };

    // An answer known at once (a stand-in opener, or a program that could not be started).
    explicit UrlOpening(State answer, std::string reason = {});
    UrlOpening(UrlOpening&& other) noexcept;
    UrlOpening& operator=(UrlOpening&& other) noexcept;
    UrlOpening(const UrlOpening&) = delete;
    UrlOpening& operator=(const UrlOpening&) = delete;
    ~UrlOpening();

    // Looks at the program without waiting: Running until it has ended or the limit has passed.
    State poll();
    // Why no browser was started; empty unless Failed.
    const std::string& reason() const { return why; }

private:
    friend UrlOpening startOpeningUrl(const std::string& url, std::chrono::milliseconds limit);
    UrlOpening(int child, std::chrono::milliseconds limit);
    void letGo();

    int pid = -1;
    State state = State::Running;
    std::string why;
    std::chrono::steady_clock::time_point deadline;
};

// As openUrl, and keeps the program to tell whether a browser was started within limit: Failed with
// the reason when the address is refused, xdg-open cannot be started, or it ends with a failure.
UrlOpening startOpeningUrl(const std::string& url, std::chrono::milliseconds limit);

} // namespace platform
