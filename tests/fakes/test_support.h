#pragma once
// Helpers shared by the test binaries that link the app library: the file helpers of
// temp_files.h, a capture of the process log and the process-wide HTTP set-up.
#include "app/assets.h"
#include "app/http.h"
#include "app/log.h"
#include "app/tasks.h"
#include "app/tasks_exit.h"
#include "tests/fakes/temp_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

// Whether an X display is there to open windows on (xvfb-run gives one).
inline bool haveDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

// Sends the process log to a file of its own while it lives, so the lines written can be checked;
// afterwards the log goes to standard error only.
class LogCapture {
public:
    LogCapture() { openLog(file().string()); }
    ~LogCapture() { openLog(""); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return readText(file()); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    std::filesystem::path file() const { return dir_ / "client.log"; }

    TempFolder dir_;
};

// How often part appears in text, without overlaps.
// A file next to the running test binary (screenshots land there).
inline std::string besideBinary(const std::string& name) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ((ec ? std::filesystem::current_path() : exe.parent_path()) / name).string();
}

inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// HTTP is set up once per process; at the end, downloads and reads left running by dropped futures
// end at once instead of at their time-out (requests with a body run to their end, as at the
// client's exit), before the workers are joined.
class HttpEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Http::globalInit(); }
    void TearDown() override {
        assets::shutdown();
        Http::abortAll(true);
        // Everything left has been told to end: a task still running long after is stuck, and the
        // program ends with a word instead of at the test runner's limit.
        if (!tasks::shutdownWithin(std::chrono::seconds(60))) {
            std::fprintf(stderr, "Background tasks still running 60 s after the last test\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        Http::abortAll(false);
        Http::globalCleanup();
    }
};

// Registers HttpEnvironment once per test binary, however many files ask for it. Use as
// `#include "tests/fakes/http_environment.h"`.
inline bool useHttpEnvironment() {
    static ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new HttpEnvironment);
    return environment != nullptr;
}

} // namespace testsupport
