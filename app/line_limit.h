#pragma once
// Log lines of one kind that a server can make the program repeat at will (paths it should not
// send, files it should not serve): the first few of each minute are written, the rest counted,
// and the count is written in one line once its minute is over.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

class MinuteLineLimit {
public:
    // leftOut makes the count line from the number of lines left out.
    MinuteLineLimit(size_t perMinute, std::function<std::string(size_t)> leftOut);
    ~MinuteLineLimit();
    MinuteLineLimit(const MinuteLineLimit&) = delete;
    MinuteLineLimit& operator=(const MinuteLineLimit&) = delete;

    // True when the caller may write its line; false when it is counted instead. Any thread.
    bool admit();
    // Writes the count of a minute that is over (or, with always, of the one running).
    void sayLeftOut(bool always = false);
    // The clock (seconds) minutes are counted by; the steady clock unless a test drives it.
    void setClock(std::function<double()> clock);

private:
    // With lock_ held: the count line of a minute that is over, and a new minute begun at now.
    std::string closeMinute(double now, bool always);

    std::mutex lock_;
    const size_t perMinute_;
    const std::function<std::string(size_t)> leftOut_;
    std::function<double()> clock_;
    bool counting_ = false; // a minute has begun
    double minuteStart_ = 0;
    size_t named_ = 0;
    size_t leftOutCount_ = 0;
};

// Writes the counts of every limit whose minute is over: once a frame, so a burst that came once
// has its count written too. With always (at exit), also the counts of minutes still running.
// The count of a burst of one repeated log line that is due is written too (sayDueLogRepeats).
void sayLeftOutLines(bool always = false);
