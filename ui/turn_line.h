#pragma once
// Those that found no room for their work yet, served in the order they first asked. One not asked
// for in a frame and the next (its screen has closed, its owner is gone) leaves the line, so it
// never holds up the others. Main thread only.
#include <cstdint>
#include <deque>
#include <string>

class TurnLine {
public:
    // Marks name as asked for in this picture frame; true when no one waits ahead of it.
    bool firstInLine(const std::string& name);
    // name found no room: it joins the end of the line unless it waits already.
    void wait(const std::string& name);
    // name was served or is gone.
    void leave(const std::string& name);
    // Drops those not asked for in this frame or the one before.
    void dropStale();
    bool empty() const { return line_.empty(); }

private:
    struct Waiter {
        std::string name;
        uint64_t askedIn = 0;
    };
    std::deque<Waiter> line_;
};
