#pragma once
// Sends the process log to a file of the test's own while it lives, so the lines written can be
// checked; afterwards the log goes nowhere.
#include <string>

#include "app/log.h"
#include "tests/app/settings_test_support.h"

class LogCapture {
public:
    LogCapture() { openLog((dir_ / "client.log").string()); }
    ~LogCapture() { openLog("/dev/null"); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return settings_test::readText(dir_ / "client.log"); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    settings_test::TempFolder dir_;
};
