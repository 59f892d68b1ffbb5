// The client's transport thread, its handlers for the way out, and the
// start that wires them into the process.
#include "platform/crash_client.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <exception>
#include <system_error>

#include "core/check.h"
#include "platform/crash_signals.h"

namespace kovalo::platform {

namespace {

constexpr const char* kClientName = "kovalo.native/1.0.0";

// The client that the process-wide handlers report to, null while none runs. The handlers are
// plain functions without a context argument, so they can reach it only through a global.
std::atomic<CrashClient*> g_active{nullptr};
std::terminate_handler g_previous_terminate = nullptr;
CheckFailureHandler g_previous_check_handler = nullptr;

// Refused means that a server answered with a status outside 200 to 299. Unreachable covers the
// rest, from a failed connection to a timeout or an abandoned request, and is the one result that
// keeps a crash record on disk.
enum class Delivery { Accepted, Refused, Unreachable };

// libcurl calls this during the transfer; a result other than 0 makes curl_easy_perform fail. The
// request then counts as Unreachable, so a shutdown in the middle of a request does not lose the
// record.
int abandon_if_stopping(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Without a write function libcurl would print the answer to stdout. Returning the full size marks
// the data as consumed; a smaller number would fail the transfer.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

Delivery post_envelope(const CrashReportDsn& dsn, const std::string& body, const CrashClientLimits& limits,
                       std::atomic<bool>& abandon) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return Delivery::Unreachable;
    const std::string url = dsn.envelope_url();
    const std::string auth = "X-Sentry-Auth: " + dsn.auth_header(kClientName);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
    headers = curl_slist_append(headers, auth.c_str());
    // No "100 continue" round trip before the body.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Exactly the DSN's scheme, never a redirect elsewhere.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, dsn.scheme.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 asks for a certificate that matches the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A loopback ingest server is reached directly, never through a proxy.
    if (dsn.scheme == "http") curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals for its timeouts, which is not sound in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.request_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kClientName);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must live until the transfer is over. The size is
    // given separately, so a zero byte inside the body does not cut it short.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
    // Progress calls are off by default; without this line abandon_if_stopping would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abandon_if_stopping);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abandon);

    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    // The transfer result comes first, since a status may have arrived before the connection
    // broke. A redirect such as 302 is not followed and so ends as Refused.
    if (rc != CURLE_OK) return Delivery::Unreachable;
    return status >= 200 && status < 300 ? Delivery::Accepted : Delivery::Refused;
}

// The text of an exception can be read only by throwing it again and catching it by type. The
// result is empty when there is no exception or when it does not derive from std::exception.
std::string current_exception_text() {
    try {
        if (auto current = std::current_exception()) std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return {};
}

void on_terminate() {
    CrashClient* client = g_active.load();
    if (client != nullptr && crash_signals::claim_crash()) {
        CrashEventParts parts;
        parts.exception_type = current_exception_type_name();
        if (parts.exception_type.empty()) {
            parts.exception_type = "std::terminate";
            parts.exception_value = "terminate called without an active exception";
        } else {
            parts.exception_value = current_exception_text();
        }
        parts.mechanism = {{"type", "terminate"}, {"handled", false}};
        parts.frames = stack_frames(capture_stack(1), true);
        parts.images = loaded_images();
        client->report_and_wait(std::move(parts));
    }
    // The standard handler still says on stderr what was thrown.
    if (g_previous_terminate != nullptr) g_previous_terminate();
    // Reached when there was no earlier handler or when it returned; a terminate handler must not
    // return.
    std::abort();
}

void on_check_failure(std::string_view message) noexcept {
    CrashClient* client = g_active.load();
    if (client == nullptr || !crash_signals::claim_crash()) return;
    try {
        CrashEventParts parts;
        parts.exception_type = "InternalCheckFailure";
        parts.exception_value = std::string(message);
        parts.mechanism = {{"type", "check"}, {"handled", false}};
        parts.frames = stack_frames(capture_stack(2), true);
        parts.images = loaded_images();
        client->report_and_wait(std::move(parts));
    } catch (...) {
        // Out of memory on the way out: the process ends all the same.
    }
}

}  // namespace

CrashClient::CrashClient(CrashReportDsn dsn, CrashReportOptions options, CrashClientLimits limits)
    : dsn_(std::move(dsn)),
      options_(std::move(options)),
      limits_(limits),
      abandon_(std::make_shared<std::atomic<bool>>(false)) {
    // Started in the body, when every other member is ready, because run_transport uses the lock
    // and the queue at once.
    transport_ = std::thread([this] { run_transport(); });
}

CrashClient::~CrashClient() {
    // Only the client that start made active puts the handlers back; one constructed directly
    // never replaced them. The exchange overwrites self when it fails, hence the local copy of
    // this.
    CrashClient* self = this;
    if (g_active.compare_exchange_strong(self, nullptr)) {
        std::set_terminate(g_previous_terminate);
        set_check_failure_handler(g_previous_check_handler);
        crash_signals::uninstall();
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Ends a request that is under way, so the join below need not wait for the full request
        // timeout.
        abandon_->store(true);
    }
    changed_.notify_all();
    transport_.join();
}

bool CrashClient::enqueue(Item item) {
    {
        std::lock_guard lock(mutex_);
        // An item in flight has already left the queue and does not count: with a capacity of 32,
        // one can be in delivery while 32 wait, and the next is dropped.
        if (stopping_ || queue_.size() >= limits_.queue_capacity) return false;
        queue_.push_back(std::move(item));
    }
    changed_.notify_all();
    return true;
}

// The empty path says that no file on disk belongs to this event.
bool CrashClient::capture(CrashEvent event) { return enqueue(Item{std::move(event), {}}); }

CrashEvent CrashClient::event_of(CrashEventParts parts) const {
    // Breadcrumbs the caller has filled in are kept; the snapshot only replaces an empty list.
    if (parts.breadcrumbs.empty()) parts.breadcrumbs = breadcrumb_snapshot();
    return make_crash_event(parts, options_.release, options_.environment);
}

bool CrashClient::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since the transport takes an item out before it sends it;
    // in_flight_ covers that time.
    return changed_.wait_for(lock, limit, [this] { return stopping_ || (queue_.empty() && !in_flight_); });
}

// Waits even when the queue was full and this event was dropped. The time limit lets the process
// end when the network hangs, or when the transport thread is itself the one that is failing.
void CrashClient::report_and_wait(CrashEventParts parts) {
    capture(event_of(std::move(parts)));
    flush(limits_.exit_flush_timeout);
}

void CrashClient::run_transport() {
    // A peer that closes the connection must not end the process: the write
    // then fails with EPIPE in this thread instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Checked before the queue, so items still waiting are given up at shutdown. The record
        // files among them stay on disk, as only deliver removes them.
        if (stopping_) return;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the removal from the queue, so flush cannot see an empty
        // queue and miss the item. The lock is then released for the delivery, so that enqueue
        // never waits on the network.
        in_flight_ = true;
        lock.unlock();
        deliver(std::move(item));
        lock.lock();
        in_flight_ = false;
        // Wakes a flush waiting for the queue to run empty.
        changed_.notify_all();
    }
}

void CrashClient::deliver(Item item) {
    CrashEvent event;
    try {
        // The scrubbing runs here, on the transport thread, on the whole
        // event: nothing of it has been serialised before.
        event = options_.before_send(std::move(item.event));
    } catch (...) {
        return;  // an event that could not be scrubbed is never sent
    }
    // The hook drops an event by returning something other than an object.
    if (!event.is_object()) return;
    const Delivery delivered = post_envelope(dsn_, serialize_envelope(event, std::chrono::system_clock::now()), limits_, *abandon_);
    // A record stays for the next start only when no server answered.
    if (delivered != Delivery::Unreachable && !item.record.empty()) {
        std::error_code ec;
        std::filesystem::remove(item.record, ec);
    }
}

Result<std::unique_ptr<CrashReportHandle>, std::string> HttpCrashReporter::start(CrashReportOptions options) {
    if (options.dsn.empty()) return fail("no crash-report address in this build");
    if (!options.before_send) return fail("no before-send hook");
    KV_TRY(CrashReportDsn dsn, parse_crash_report_dsn(options.dsn));

    // A static local is initialised once per process, even with concurrent calls; later starts
    // reuse the same result.
    static const CURLcode curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (curl_ready != CURLE_OK) return fail("libcurl did not initialise");
    static std::mutex start_mutex;
    // Makes the check for a running client and the later store one step, so two starts at once
    // cannot both succeed.
    std::lock_guard lock(start_mutex);
    if (g_active.load() != nullptr) return fail("a crash-report client is already running");

    // Copied first, because options is moved into the client on the next line; after that its
    // values are read from client->options_.
    const auto pending_dir = options.pending_dir;
    auto client = std::make_unique<CrashClient>(std::move(dsn), std::move(options), limits_);
    if (!pending_dir.empty()) {
        std::error_code ec;
        if (std::filesystem::is_directory(pending_dir, ec)) {
            for (auto& record : crash_signals::load_pending_records(pending_dir, limits_.pending_record_limit,
                                                                    client->options_.environment))
                client->enqueue(CrashClient::Item{std::move(record.event), std::move(record.file)});
        }
        crash_signals::install(pending_dir, client->options_.release);
    }
    // Stored before the two handlers are set, so that they find a client from their first call.
    g_active.store(client.get());
    g_previous_terminate = std::set_terminate(on_terminate);
    g_previous_check_handler = set_check_failure_handler(on_check_failure);
    return std::unique_ptr<CrashReportHandle>(std::move(client));
}

}  // namespace kovalo::platform
