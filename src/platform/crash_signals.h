// Fatal signals (segmentation fault, abort, bus error, illegal instruction,
// floating-point exception): the handler does only async-signal-safe work.
// It writes one small record into the pending-reports folder, named and
// framed in advance, and lets the signal end the process as it would have.
// The next start with consent turns each record into an event and sends it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/crash_reporter.h"

namespace kovalo::platform::crash_signals {

// Prepares this process's record (its id, the program, the version) and
// installs the handlers; false when the folder cannot be made.
bool install(const std::filesystem::path& pending_dir, std::string_view version);
// Puts the earlier handlers back.
void uninstall();

// True for the first caller only: the one that reports this process's
// crash. A report made on the way out (uncaught exception, failed check)
// claims it, so the abort that follows writes no record.
bool claim_crash();

struct PendingRecord {
    std::filesystem::path file;
    CrashEvent event;
};

// The records in `pending_dir` as events, oldest first, at most `limit`;
// older ones beyond the limit, unreadable ones and halves of an interrupted
// write are deleted.
std::vector<PendingRecord> load_pending_records(const std::filesystem::path& pending_dir, std::size_t limit,
                                                std::string_view environment);

}  // namespace kovalo::platform::crash_signals
