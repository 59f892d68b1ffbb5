// CancelRegistry: the running background backtests, each backtest id with the
// cancel flag its job's engine reads before every bar. An entry exists from
// the moment a run is handed to the background until its job (or the job's
// supervisor) has recorded how it ended. Guarded by its own mutex, each
// operation holding it for its own length only; it is never held together
// with the database lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/model.h"

namespace kovalo::commands {

// Shared by the registry entry and the run's job. Only a cancel writes it,
// and only true; it hands nothing else over, so relaxed order suffices.
using CancelFlag = engine::CancelFlag;

// A new, cleared flag.
CancelFlag make_cancel_flag();

class CancelRegistry {
public:
    // Enters the run; a run entered again keeps only the new flag.
    void register_run(int64_t backtest_id, CancelFlag flag);
    // Raises the run's flag; nothing for a run that is not registered.
    void request_cancel(int64_t backtest_id);
    // Drops the entry, when there is one.
    void remove(int64_t backtest_id);

    bool contains(int64_t backtest_id) const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<int64_t, CancelFlag> runs_;
};

}  // namespace kovalo::commands
