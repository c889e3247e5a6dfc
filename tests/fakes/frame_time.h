#pragma once
// Seconds for a window test's own waits and limits: the time since the first frame, but counting
// at most kMaxStep of it per frame. A wait of N seconds then lasts at least N seconds and at least
// N / kMaxStep frames, so a machine that draws slowly (a busy CI machine, a sanitizer build) gets as
// many frames for it as a fast one, and a limit meant for a stuck run never cuts a slow one short.
#include <GLFW/glfw3.h>

#include <algorithm>

namespace fakes {

class FrameTime {
public:
    static constexpr double kMaxStep = 1.0 / 30;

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
