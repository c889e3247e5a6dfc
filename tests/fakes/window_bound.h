#pragma once
// The limits of a window test in wall time, read from a steady clock however slowly frames come:
// the whole test and each phase it waits in have their own, and a run past one ends with a failure
// that names the phase it was waiting in. They are far above what a busy two-core machine needs
// and well inside the test runner's own limit, so they only ever end a run that has stopped making
// progress; a slow one passes. The test's waits themselves count the client's time (FrameTime).
//
// One bound counts per test: the fixtures (LocalArenaWindow, DevSiteRun, ShotSite) hold one, and a
// test that opens several windows holds its own first, which theirs then leave to it. Each frame
// hook asks boundReached(window); phase(name) starts a phase. Should frames stop coming at all (a
// frame that never ends), a watchdog ends the test program a while after the whole limit, naming
// the phase, instead of leaving it to the runner's time-out without a word.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class WindowBound {
public:
    static constexpr double kWholeSec = 360;
    static constexpr double kPhaseSec = 180;
    // After the whole limit, the time the frame hook has to see it before the watchdog steps in.
    static constexpr double kHungSec = 90;

    explicit WindowBound(double wholeSec = kWholeSec) {
        if (current()) return; // an enclosing bound counts for the whole test
        // A benchmark opens the same windows outside any test and sets its own limits.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!test) return;
        current() = this;
        test_ = std::string(test->test_suite_name()) + "." + test->name();
        start_ = phaseStart_ = Clock::now();
        whole_ = wholeSec;
        watchdog_ = std::thread([this] { watch(); });
    }
    ~WindowBound() {
        if (current() != this) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
        current() = nullptr;
    }
    WindowBound(const WindowBound&) = delete;
    WindowBound& operator=(const WindowBound&) = delete;

    // The bound counting for the running test, null when none does.
    static WindowBound*& current() {
        static WindowBound* bound = nullptr;
        return bound;
    }

    void phase(std::string name, double limitSec) {
        std::lock_guard<std::mutex> lock(mutex_);
        phase_ = std::move(name);
        phaseLimit_ = limitSec;
        phaseStart_ = Clock::now();
    }

    // True once the whole test or its phase has run past its limit; the first time, the test fails
    // with the phase named.
    bool reached() {
        if (reached_) return true;
        std::string why;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const Clock::time_point now = Clock::now();
            if (seconds(now - phaseStart_) > phaseLimit_) why = "its phase's limit of " + text(phaseLimit_);
            else if (seconds(now - start_) > whole_) why = "the whole test's limit of " + text(whole_);
            if (why.empty()) return false;
            why = "still waiting in phase \"" + phase_ + "\" after " + text(seconds(now - phaseStart_)) + " in it and " +
                  text(seconds(now - start_)) + " in all: stopped at " + why;
        }
        reached_ = true;
        ADD_FAILURE() << why;
        return true;
    }

    std::string phaseName() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return phase_;
    }

private:
    using Clock = std::chrono::steady_clock;
    static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
    static std::string text(double seconds) {
        std::ostringstream out;
        out << int(seconds) << " s";
        return out.str();
    }

    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto end = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(whole_ + kHungSec));
        if (wake_.wait_until(lock, end, [this] { return finished_; })) return;
        std::fprintf(stderr, "%s: no frame has ended the run %d s after its limit, still waiting in phase \"%s\"\n",
                     test_.c_str(), int(kHungSec), phase_.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string test_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    bool reached_ = false;
    Clock::time_point start_, phaseStart_;
    double whole_ = kWholeSec;
    double phaseLimit_ = kPhaseSec;
    std::string phase_ = "the start";
    std::thread watchdog_;
};

// The running test's next phase, with its own limit.
inline void phase(std::string name, double limitSec = WindowBound::kPhaseSec) {
    if (WindowBound* b = WindowBound::current()) b->phase(std::move(name), limitSec);
}

// A test's numbered phases by name: at(phase) once a frame names the phase when the test has moved
// into another.
class PhaseNames {
public:
    PhaseNames(std::initializer_list<const char*> names) : names_(names) {}
    void at(int phase) {
        if (phase == named_) return;
        named_ = phase;
        fakes::phase(name(phase));
    }
    std::string name(int phase) const {
        return phase >= 0 && size_t(phase) < names_.size() ? names_[size_t(phase)] : "phase " + std::to_string(phase);
    }

private:
    std::vector<const char*> names_;
    int named_ = -1;
};

// Once a frame: closes the window and answers true once the running test's bound is reached.
inline bool boundReached(GLFWwindow* window) {
    WindowBound* b = WindowBound::current();
    if (!b || !b->reached()) return false;
    glfwSetWindowShouldClose(window, GLFW_TRUE);
    return true;
}

} // namespace fakes
