#include "platform/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <unistd.h>

// g++ names the address sanitizer with a macro, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define VRL_HEAP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRL_HEAP_TEST_ASAN 1
#endif
#endif

namespace {

// Whether a block a new thread allocates lies in the main heap, below the program break; a heap of
// the thread's own is mapped far above it.
bool newThreadAllocatesFromTheMainHeap() {
    bool below = false;
    std::thread([&] {
        void* block = std::malloc(64);
        below = reinterpret_cast<uintptr_t>(block) < reinterpret_cast<uintptr_t>(sbrk(0));
        std::free(block);
    }).join();
    return below;
}

} // namespace

// In a process of its own (the death test runs the test again in a fresh one), so that no thread
// started before the call can hold a heap of its own.
TEST(HeapDeathTest, ThreadsStartedAfterTheCallAllocateFromTheMainHeap) {
#if defined(VRL_HEAP_TEST_ASAN)
    GTEST_SKIP() << "the address sanitizer has an allocator of its own";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(newThreadAllocatesFromTheMainHeap() ? 1 : 0), ::testing::ExitedWithCode(0), "")
        << "without the call a new thread has a heap of its own";
    EXPECT_EXIT(
        {
            platform::useOneHeap();
            std::exit(newThreadAllocatesFromTheMainHeap() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}
