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

// Hands value to a worker to be destroyed there: a reply of millions of entries takes longer to
// free than a frame may last.
template <class T>
void dispose(T&& value) {
    static_assert(!std::is_lvalue_reference_v<T>, "moved in, never copied");
    auto kept = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    post([kept = std::move(kept)]() mutable { kept.reset(); });
}

// Disposes of what is left of value, on a worker, when it goes out of scope: for a reply that
// is taken apart on several paths.
template <class T>
class DisposeLeftover {
public:
    explicit DisposeLeftover(T& value) : value_(value) {}
    ~DisposeLeftover() { dispose(std::move(value_)); }
    DisposeLeftover(const DisposeLeftover&) = delete;
    DisposeLeftover& operator=(const DisposeLeftover&) = delete;

private:
    T& value_;
};

// Waits until every posted task has finished and stops the workers. Called once at the very end.
void shutdown();

// Number of tasks queued or running.
size_t pending();

} // namespace tasks
