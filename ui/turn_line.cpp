#include "ui/turn_line.h"

#include "ui/picture_budget.h"

#include <algorithm>

bool TurnLine::firstInLine(const std::string& name) {
    dropStale();
    for (Waiter& w : line_)
        if (w.name == name) w.askedIn = pictureFrame();
    return line_.empty() || line_.front().name == name;
}

void TurnLine::wait(const std::string& name) {
    if (std::none_of(line_.begin(), line_.end(), [&](const Waiter& w) { return w.name == name; }))
        line_.push_back({name, pictureFrame()});
}

void TurnLine::leave(const std::string& name) {
    std::erase_if(line_, [&](const Waiter& w) { return w.name == name; });
}

void TurnLine::dropStale() {
    const uint64_t frame = pictureFrame();
    std::erase_if(line_, [&](const Waiter& w) { return w.askedIn + 2 <= frame; });
}
