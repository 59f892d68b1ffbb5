/*
 * Maps backtest ids to shared atomic flags, so one thread can ask a run to stop while another
 * polls its flag.
 */
#include "commands/cancel_registry.h"

#include <utility>

namespace kovalo::commands {

CancelFlag make_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

void CancelRegistry::register_run(int64_t backtest_id, CancelFlag flag) {
    std::lock_guard lock(mutex_);
    runs_[backtest_id] = std::move(flag);
}

void CancelRegistry::request_cancel(int64_t backtest_id) {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(backtest_id);
    // Raised while the lock is still held, so a concurrent remove or register_run cannot
    // invalidate the iterator between the lookup and the store.
    if (it != runs_.end()) it->second->store(true, std::memory_order_relaxed);
}

void CancelRegistry::remove(int64_t backtest_id) {
    std::lock_guard lock(mutex_);
    runs_.erase(backtest_id);
}

bool CancelRegistry::contains(int64_t backtest_id) const {
    std::lock_guard lock(mutex_);
    return runs_.contains(backtest_id);
}

std::size_t CancelRegistry::size() const {
    std::lock_guard lock(mutex_);
    return runs_.size();
}

}  // namespace kovalo::commands
