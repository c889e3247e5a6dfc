#pragma once
// Seconds for a window test's own waits and limits: the time since the first frame, but counting
// at most kMaxStep of it per frame, as the client's own clock counts at most that much of one
// frame (a slower frame moves its animations and timers on by that much only). A wait of N seconds
// then lasts at least N seconds and at least as many frames as the client needs to live N seconds
// of its own, so a machine that draws slowly (a busy CI machine, a sanitizer build) sees the same
// client at the end of a wait as a fast one, and a limit meant for a stuck run never cuts a slow
// one short.
#include <GLFW/glfw3.h>

#include <algorithm>

namespace fakes {

class FrameTime {
public:
    static constexpr double kMaxStep = 0.1;

    // Once per frame: the seconds counted so far (0 on the first call).
    double tick() {
        const double now = glfwGetTime();
        if (last_ >= 0) counted_ += std::clamp(now - last_, 0.0, kMaxStep);
        last_ = now;
        return counted_;
    }
    double now() const { return counted_; }

private:
    double last_ = -1;
    double counted_ = 0;
};

} // namespace fakes
