#include "app/line_limit.h"

#include "app/log.h"
#include "app/log_limits.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Registry {
    std::mutex lock;
    std::vector<MinuteLineLimit*> limits;
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

MinuteLineLimit::MinuteLineLimit(size_t perMinute, std::function<std::string(size_t)> leftOut)
    : perMinute_(perMinute), leftOut_(std::move(leftOut)), clock_(steadySeconds) {
    std::lock_guard<std::mutex> hold(registry().lock);
    registry().limits.push_back(this);
}

MinuteLineLimit::~MinuteLineLimit() {
    std::lock_guard<std::mutex> hold(registry().lock);
    auto& limits = registry().limits;
    limits.erase(std::remove(limits.begin(), limits.end(), this), limits.end());
}

std::string MinuteLineLimit::closeMinute(double now, bool always) {
    // A clock that went back starts a minute too.
    const bool over = !counting_ || now - minuteStart_ >= 60.0 || now < minuteStart_;
    if (!over && !always) return {};
    std::string line = leftOutCount_ > 0 ? leftOut_(leftOutCount_) : std::string();
    leftOutCount_ = 0;
    if (over) {
        counting_ = false;
        named_ = 0;
    }
    return line;
}

bool MinuteLineLimit::admit() {
    std::string line;
    bool name = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const double now = clock_();
        line = closeMinute(now, false);
        if (!counting_) {
            counting_ = true;
            minuteStart_ = now;
        }
        if (named_ < perMinute_) {
            ++named_;
            name = true;
        } else {
            ++leftOutCount_;
        }
    }
    if (!line.empty()) logWarn(line);
    return name;
}

void MinuteLineLimit::sayLeftOut(bool always) {
    std::string line;
    {
        std::lock_guard<std::mutex> hold(lock_);
        line = closeMinute(clock_(), always);
    }
    if (!line.empty()) logWarn(line);
}

void MinuteLineLimit::setClock(std::function<double()> clock) {
    std::lock_guard<std::mutex> hold(lock_);
    clock_ = clock ? std::move(clock) : std::function<double()>(steadySeconds);
}

void sayLeftOutLines(bool always) {
    {
        std::lock_guard<std::mutex> hold(registry().lock);
        for (MinuteLineLimit* limit : registry().limits) limit->sayLeftOut(always);
    }
    sayDueLogRepeats();
}
