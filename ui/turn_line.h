#pragma once
// Those that found no room for their work yet, served in the order they first asked. One not asked
// for in a frame and the next (its screen has closed, its owner is gone) leaves the line, so it
// never holds up the others. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

class TurnLine {
public:
    // Marks name as asked for in this picture frame; true when no one waits ahead of it.
    bool firstInLine(const std::string& name);
    // name found no room: it joins the end of the line unless it waits already.
    void wait(const std::string& name);
    // name was served or is gone.
    void leave(const std::string& name);
    // Drops those not asked for in this frame or the one before (once a frame: staleness changes
    // only with the frame).
    void dropStale();
    bool empty() const { return order_.empty(); }

private:
    struct Waiter {
        uint64_t place = 0; // its turn: lower goes first
        uint64_t askedIn = 0;
    };
    // Indexed both ways, so a frame in which thousands wait asks each in constant time.
    std::unordered_map<std::string, Waiter> byName_;
    std::map<uint64_t, std::string> order_;
    uint64_t nextPlace_ = 0;
    uint64_t sweptIn_ = UINT64_MAX;
};
