#pragma once

namespace platform {

// Makes every thread of the program allocate from the one main heap. Call it first in main,
// before any thread starts: a thread that has already allocated keeps its own heap.
void useOneHeap();

} // namespace platform
