#pragma once
// Background tasks whose futures never block when dropped: a dropped request finishes on its
// worker and its result is discarded (std::async futures would stall the UI in their destructor).
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tasks {

void post(std::function<void()> job);

// Runs f on a worker thread; the future is fulfilled with its result or its exception.
template <class F>
auto run(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    post([task] { (*task)(); });
    return fut;
}

// True when a future holds a result (a zero wait); false for an empty future.
template <class T>
bool ready(const std::future<T>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Waits until every posted task has finished and stops the workers. Called once at the very end.
void shutdown();

// Number of tasks queued or running.
size_t pending();

} // namespace tasks
