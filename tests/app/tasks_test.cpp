#include "app/tasks.h"
#include "app/tasks_exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include "tests/fakes/wait_limit.h"

using namespace std::chrono_literals;

TEST(Tasks, ResultsAndExceptionsReachTheFuture) {
    auto f = tasks::run([] { return 6 * 7; });
    EXPECT_EQ(f.get(), 42);
    auto g = tasks::run([]() -> int { throw std::runtime_error("kaputt"); });
    EXPECT_THROW(g.get(), std::runtime_error);
    std::future<int> empty;
    EXPECT_FALSE(tasks::ready(empty));
}

TEST(Tasks, DroppedFutureDoesNotWaitForItsTask) {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    auto start = std::chrono::steady_clock::now();
    {
        auto f = tasks::run([&] {
            while (!release) std::this_thread::sleep_for(1ms);
            finished = true;
            return 1;
        });
        EXPECT_FALSE(tasks::ready(f));
    } // the future goes while its task still runs
    EXPECT_FALSE(finished.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    release = true;
    tasks::shutdown();
    EXPECT_TRUE(finished.load());
}

TEST(Tasks, LongTasksDoNotHoldUpShortOnes) {
    std::atomic<bool> release{false};
    std::vector<std::future<int>> slow;
    for (int i = 0; i < 8; ++i)
        slow.push_back(tasks::run([&] {
            while (!release) std::this_thread::sleep_for(1ms);
            return 0;
        }));
    auto quick = tasks::run([] { return 5; });
    EXPECT_EQ(quick.wait_for(testsupport::kWaitLimit), std::future_status::ready);
    release = true;
    tasks::shutdown();
    EXPECT_EQ(tasks::pending(), 0u);
}

// A job that does not end (a picture the SVG renderer is stuck on) must not hold the exit: the
// bounded shutdown gives up on it and leaves it running; once it ends, the pool stops as ever.
TEST(Tasks, BoundedShutdownGivesUpOnAJobThatDoesNotEnd) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    tasks::post([released, &finished] {
        released.wait();
        finished = true;
    });
    EXPECT_FALSE(tasks::shutdownWithin(20ms));
    EXPECT_FALSE(finished.load());
    EXPECT_EQ(tasks::run([] { return 3; }).get(), 3); // the pool still serves
    release.set_value();
    EXPECT_TRUE(tasks::shutdownWithin(60s));
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(tasks::pending(), 0u);
}

TEST(Tasks, AProgramThatExitsWithoutShutdownEndsCleanly) {
    // In a child process: idle workers and one still queued job at exit.
    EXPECT_EXIT(
        {
            tasks::run([] { return 1; }).get();
            tasks::post([] { std::this_thread::sleep_for(20ms); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
