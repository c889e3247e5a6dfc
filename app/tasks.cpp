#include "app/tasks.h"
#include "app/tasks_exit.h"

#include "app/log.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tasks {

namespace {

// Requests block for up to their time-out, so the pool grows instead of queueing them behind
// each other; idle workers are reused.
constexpr size_t kMaxWorkers = 64;

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> workers;
    size_t waiting = 0;
    size_t active = 0;
    bool stopping = false;

    // A program that leaves without shutdown() (an early exit, a tool) still ends cleanly: the
    // queue is drained and the workers joined, where destroying them running would terminate.
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& t : workers)
            if (t.joinable()) t.join();
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            ++waiting;
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            --waiting;
            if (queue.empty()) return; // stopping and drained
            auto job = std::move(queue.front());
            queue.pop_front();
            ++active;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            --active;
            if (active == 0 && queue.empty()) idle.notify_all();
        }
    }
};

Pool& pool() {
    static Pool p;
    return p;
}

} // namespace

void post(std::function<void()> job) {
    // A request made while a form's password fields are hidden on this thread hides them in the
    // lines its worker writes about it too.
    if (!secretNamesInForce().empty())
        job = [names = secretNamesInForce(), job = std::move(job)] {
            SecretNamesScope hide(names);
            job();
        };
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    if (p.stopping) {
        // Late work during shutdown runs inline so its promise is still kept.
        lock.unlock();
        job();
        return;
    }
    p.queue.push_back(std::move(job));
    if (p.waiting < p.queue.size() && p.workers.size() < kMaxWorkers)
        p.workers.emplace_back([&p] { p.work(); });
    else
        p.wake.notify_one();
}

namespace {

// Stops the pool once it is idle; false when it did not become idle before deadline.
bool stopWhenIdle(const std::chrono::steady_clock::time_point* deadline) {
    Pool& p = pool();
    std::vector<std::thread> workers;
    {
        std::unique_lock<std::mutex> lock(p.mutex);
        auto idle = [&] { return p.active == 0 && p.queue.empty(); };
        if (!deadline) p.idle.wait(lock, idle);
        else if (!p.idle.wait_until(lock, *deadline, idle)) return false;
        p.stopping = true;
        workers.swap(p.workers);
    }
    p.wake.notify_all();
    for (auto& t : workers) t.join();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stopping = false; // tests may use the pool again
    return true;
}

} // namespace

void shutdown() { stopWhenIdle(nullptr); }

bool shutdownWithin(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    return stopWhenIdle(&deadline);
}

size_t pending() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.queue.size() + p.active;
}

} // namespace tasks
