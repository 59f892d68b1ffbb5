// CancelRegistry: the running background backtests, each backtest id with the
// cancel flag its job reads before every bar. Guarded by its own mutex, which
// is never held together with the database lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace kovalo::commands {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class CancelRegistry {
public:
    // Registers a run and answers its new, cleared flag; a run registered
    // again gets a fresh flag.
    CancelFlag add(int64_t backtest_id);
    // Raises the run's flag; false when no such run is registered.
    bool cancel(int64_t backtest_id);
    void remove(int64_t backtest_id);
    bool contains(int64_t backtest_id) const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<int64_t, CancelFlag> runs_;
};

}  // namespace kovalo::commands
