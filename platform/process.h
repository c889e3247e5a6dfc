#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace platform {

// A write past the file-size limit (ulimit -f) then fails with EFBIG, as one into a full disk
// does, instead of ending the program without a word. Called first in main.
void ignoreFileSizeSignal();

// Starts a program with an argument vector (never through a shell) in the given working folder.
// args excludes the program itself. Returns false with a reason when it could not be started.
// errorCode receives the system error number (errno) of a failed start.
bool spawnProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workDir, std::string* error = nullptr, int* errorCode = nullptr);

// Opens an http: or https: URL in the user's browser through xdg-open; other schemes are refused.
bool openUrl(const std::string& url, std::string* error = nullptr);

// As openUrl, and tells whether a browser was started: false with a reason also when xdg-open ends
// with a failure within wait (no browser could be started). Still running after wait counts as
// started, as a browser started in the foreground holds xdg-open until it is closed. Blocks up to
// wait, so the UI calls it on a worker.
bool openUrlAndWait(const std::string& url, std::chrono::milliseconds wait, std::string* error = nullptr);

} // namespace platform
