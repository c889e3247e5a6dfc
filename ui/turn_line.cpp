/*
 * Keeps a first-come queue in two maps that must change together, byName_ for lookups and order_
 * for turns; asking through firstInLine is what keeps a waiter from being swept out.
 */
#include "ui/turn_line.h"

#include "ui/picture_budget.h"

#include <algorithm>

bool TurnLine::firstInLine(const std::string& name) {
    dropStale();
    if (auto w = byName_.find(name); w != byName_.end()) w->second.askedIn = pictureFrame();
    return order_.empty() || order_.begin()->second == name;
}

void TurnLine::wait(const std::string& name) {
    if (byName_.contains(name)) return;
    const uint64_t place = nextPlace_++;
    byName_.emplace(name, Waiter{place, pictureFrame()});
    order_.emplace(place, name);
}

void TurnLine::leave(const std::string& name) {
    auto w = byName_.find(name);
    if (w == byName_.end()) return;
    order_.erase(w->second.place);
    byName_.erase(w);
}

void TurnLine::dropStale() {
    const uint64_t frame = pictureFrame();
    if (frame == sweptIn_) return;
    sweptIn_ = frame;
    for (auto w = byName_.begin(); w != byName_.end();) {
        // Last asked in frame 10, a waiter survives the sweep of frame 11 and goes in 12.
        if (w->second.askedIn + 2 <= frame) {
            order_.erase(w->second.place);
            w = byName_.erase(w);
        } else {
            ++w;
        }
    }
}
