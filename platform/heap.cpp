#include "platform/heap.h"

#include <malloc.h>

namespace platform {

void useOneHeap() {
#ifdef M_ARENA_MAX
    // A thread's own heap is unmapped as soon as all of it is free. The Vulkan driver's submit
    // thread frees everything it allocated for a frame at the frame's end, so every frame faulted
    // about a thousand fresh pages in again, on the thread the frame waits for. The main heap
    // keeps freed memory for the next frame. The loading threads now share its lock;
    // start-up measured no slower for it.
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace platform
