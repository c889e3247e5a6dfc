#include "platform/heap.h"

#include <malloc.h>

namespace platform {

void useOneHeap() {
#ifdef M_ARENA_MAX
    // A thread's own heap is unmapped as soon as all of it is free. The Vulkan driver's submit
    // thread frees everything it allocated for a frame at the frame's end, so every frame touched
    // about a thousand fresh pages again: a third of an arena frame on the software driver. The
    // main heap keeps freed memory for the next frame. The program's other threads allocate little.
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace platform
