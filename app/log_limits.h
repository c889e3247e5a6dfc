#pragma once
// What the log keeps of a flood: a line that a server may send again and again, repeated in a
// burst, is written once and then counted, and the log file stops growing at a ceiling, with one
// line that says so.
#include <cstdint>
#include <string>

// The log file's ceiling unless set otherwise; the line that says the file is full fits under it.
constexpr uint64_t kLogFileMaxBytes = uint64_t(64) << 20;
// A burst of one repeated line is summed up when another line comes, when the log is opened anew,
// and at the latest this long after its first repeat.
constexpr double kLogBurstSummarySeconds = 10;

// The ceiling of the log file from now on (counted from the last openLog).
void setLogFileCeiling(uint64_t bytes);

// logInfo for a line that outside input may repeat at any rate (a server's notice per message): the
// same line in a row is written once, then how often it came again.
void logInfoCounted(const std::string& text);
