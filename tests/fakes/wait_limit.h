#pragma once
// The one limit of every wait for a state in the tests. A wait ends as soon as its state holds; the
// limit only names a failure, so it is generous enough for a sanitized build on a busy machine and
// still well inside a test's own bound (ctest ends a test after 300 s under the sanitizers).
// Waits that check that something does NOT happen within a time keep their own short spans.
#include <chrono>

namespace testsupport {

inline constexpr std::chrono::seconds kWaitLimit{120};

// When a wait for a state that starts now has failed.
inline std::chrono::steady_clock::time_point waitDeadline() { return std::chrono::steady_clock::now() + kWaitLimit; }

// Whether a wait that ends at deadline may go on.
inline bool beforeDeadline(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() < deadline;
}

} // namespace testsupport
