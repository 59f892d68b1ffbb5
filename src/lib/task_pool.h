// The pool on which asynchronous commands and background work run: a few
// threads of our own, started on first use, so that neither the page's
// thread nor the caller's thread ever runs them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kovalo::lib {

class TaskPool {
public:
    // Two to four threads, after the machine's cores.
    static std::size_t default_thread_count();

    explicit TaskPool(std::size_t threads = default_thread_count());
    // Runs every task still queued (tasks queued by running tasks included),
    // then joins the threads.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task; the first call starts the threads. Tasks may queue more
    // tasks. A task that throws ends quietly, like a failed task of an async
    // runtime: the pool and its other tasks go on.
    void submit(std::function<void()> task);

    // Returns once no task is queued or running.
    void wait_idle();

    std::size_t thread_count() const { return thread_count_; }

private:
    void work();

    const std::size_t thread_count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t unfinished_ = 0;  // queued plus running
    bool stopping_ = false;
    // Last, so the threads are joined before the queue and locks go.
    std::vector<std::jthread> threads_;
};

}  // namespace kovalo::lib
