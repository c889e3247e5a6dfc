#pragma once
// What the log keeps of a flood: a line repeated in a burst (a server may send one again and again)
// is written once and then counted, and the log file stops growing at a ceiling, with one
// line that says so.
#include <cstdint>
#include <functional>
#include <string>

// The log file's ceiling unless set otherwise; the line that says the file is full fits under it.
constexpr uint64_t kLogFileMaxBytes = uint64_t(64) << 20;
// A burst of one repeated line is summed up when another line comes, when the log is flushed or
// opened anew, at the exit, and at the latest this long after its first repeat (the next repeat or
// the next frame's sayDueLogRepeats, whichever comes first).
constexpr double kLogBurstSummarySeconds = 10;

// The ceiling of the log file from now on (counted from the last openLog).
void setLogFileCeiling(uint64_t bytes);

// Ends a run of one repeated line: how often it came again is written now, and the next line is
// written whatever it says. The exit, a crash and openLog do it too.
void flushLog();

// Writes the count of a burst repeated for kLogBurstSummarySeconds or longer, whether or not
// another line comes; the count goes on from there. Called once a frame (sayLeftOutLines).
void sayDueLogRepeats();

// The clock (seconds) bursts are timed by; the steady clock unless a test drives it (empty
// function: the steady clock again).
void setLogClock(std::function<double()> clock);
