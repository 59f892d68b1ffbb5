// Our crash-report client: events in the service's envelope format, posted
// with libcurl (HTTPS with certificate and host-name checks) by one
// transport thread from a bounded queue, with time limits on every request.
// Capturing never waits on the network; the before-send hook runs on the
// transport thread before anything of an event is serialised.
//
// What it reports: an uncaught exception or std::terminate, a failed
// internal check (both on the way out, waiting a short while for the
// report to go), and fatal signals (as a record sent by the next start).
// One client runs at a time: the handlers it installs are the process's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/crash_dsn.h"
#include "platform/crash_event.h"
#include "platform/crash_reporter.h"

namespace kovalo::platform {

struct CrashClientLimits {
    std::size_t queue_capacity = 32;
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds request_timeout{10000};
    // How long a process on its way out waits for its own report.
    std::chrono::milliseconds exit_flush_timeout{3000};
    // Records of earlier crashes sent at one start; older ones are dropped.
    std::size_t pending_record_limit = 10;
};

class CrashClient final : public CrashReportHandle {
public:
    CrashClient(CrashReportDsn dsn, CrashReportOptions options, CrashClientLimits limits);
    // Stops the transport (an unfinished request is abandoned) and puts the
    // earlier handlers back.
    ~CrashClient() override;
    CrashClient(const CrashClient&) = delete;
    CrashClient& operator=(const CrashClient&) = delete;

    // Queues one event; false when the queue is full (the event is dropped).
    bool capture(CrashEvent event);
    // An event of this program with the breadcrumbs kept so far.
    CrashEvent event_of(CrashEventParts parts) const;
    // Waits until the queue is empty and nothing is in flight, or `limit`
    // has passed; true when everything queued was tried.
    bool flush(std::chrono::milliseconds limit);

    // For the handlers of the way out.
    void report_and_wait(CrashEventParts parts);

private:
    struct Item {
        CrashEvent event;
        std::filesystem::path record;  // a pending record to remove once delivered
    };
    bool enqueue(Item item);
    void run_transport();
    void deliver(Item item);

    CrashReportDsn dsn_;
    CrashReportOptions options_;
    CrashClientLimits limits_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool in_flight_ = false;
    bool stopping_ = false;
    std::shared_ptr<std::atomic<bool>> abandon_;
    std::thread transport_;

    friend class HttpCrashReporter;
};

class HttpCrashReporter final : public CrashReporter {
public:
    explicit HttpCrashReporter(CrashClientLimits limits = {}) : limits_(limits) {}
    // Fails on an empty or unusable address, a missing hook, or while another
    // client runs; reporting then stays off.
    Result<std::unique_ptr<CrashReportHandle>, std::string> start(CrashReportOptions options) override;

private:
    CrashClientLimits limits_;
};

}  // namespace kovalo::platform
