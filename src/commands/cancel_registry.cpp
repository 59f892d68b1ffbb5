#include "commands/cancel_registry.h"

namespace kovalo::commands {

CancelFlag CancelRegistry::add(int64_t backtest_id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    runs_[backtest_id] = flag;
    return flag;
}

bool CancelRegistry::cancel(int64_t backtest_id) {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(backtest_id);
    if (it == runs_.end()) return false;
    it->second->store(true);
    return true;
}

void CancelRegistry::remove(int64_t backtest_id) {
    std::lock_guard lock(mutex_);
    runs_.erase(backtest_id);
}

bool CancelRegistry::contains(int64_t backtest_id) const {
    std::lock_guard lock(mutex_);
    return runs_.count(backtest_id) != 0;
}

std::size_t CancelRegistry::size() const {
    std::lock_guard lock(mutex_);
    return runs_.size();
}

}  // namespace kovalo::commands
