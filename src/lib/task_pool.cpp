/*
 * Runs queued calls on a fixed set of threads. submit adds a call to the queue, and work, the loop
 * of each thread, takes calls out in the order they came. Both change unfinished_ under mutex_,
 * and it covers a call from its queueing until it has ended, which is what wait_idle waits for.
 */
#include "lib/task_pool.h"

#include <algorithm>
#include <utility>

namespace kovalo::lib {

std::size_t TaskPool::default_thread_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    // An unknown core count is reported as 0 and becomes 2; 16 cores give 4.
    return std::clamp<std::size_t>(cores, 2, 4);
}

TaskPool::TaskPool(std::size_t threads) : thread_count_(std::max<std::size_t>(threads, 1)) {}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    threads_.clear();
}

void TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        ++unfinished_;
        if (threads_.empty()) {
            threads_.reserve(thread_count_);
            for (std::size_t i = 0; i < thread_count_; ++i) threads_.emplace_back([this] { work(); });
        }
    }
    wake_.notify_one();
}

void TaskPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return unfinished_ == 0; });
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping drains the queue first: every queued call still gets
            // its answer.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (...) {
        }
        // What the task captured is destroyed before the count drops, so wait_idle does not return
        // while an ended task still holds it.
        task = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (--unfinished_ == 0) idle_.notify_all();
        }
    }
}

}  // namespace kovalo::lib
