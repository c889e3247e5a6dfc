#pragma once
// Ending the task pool when a program exits, without waiting for good on work nobody needs.
#include <chrono>

namespace tasks {

// As shutdown(), but gives up when tasks are still running after bound: the SVG renderer cannot
// be interrupted, and a hostile picture may keep it busy for hours. False then, with the workers
// left running; the program must end without running static destructors (std::_Exit), which a
// worker may still be using.
bool shutdownWithin(std::chrono::milliseconds bound);

// The programs' bound at exit: a picture decode takes well under a second.
constexpr std::chrono::milliseconds kExitWait{3000};

} // namespace tasks
