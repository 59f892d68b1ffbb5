// A tiny HTTP server on 127.0.0.1 that stands in for the crash-report
// service's ingest host: it records every request (line, headers, body) and
// answers 200, or, made silent, accepts connections and never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kovalo::test {

// Runs an accept loop on one background thread, which takes one connection at a time. In Answer
// mode it reads a whole request, stores it, wakes any waiter, sends a fixed reply and closes the
// connection; in Silent mode it keeps the accepted sockets open until destruction. A test points
// its client at port() or dsn(), calls wait_for, and then reads the copy that requests() returns.
// One mutex guards both the stored requests and the held sockets, because the thread fills them
// while the test reads them.
struct IngestRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class IngestServer {
public:
    enum class Mode { Answer, Silent };

    explicit IngestServer(Mode mode = Mode::Answer) : mode_(mode) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, which getsockname reads back below, so
        // several servers can run side by side.
        addr.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, because the loop uses the listener at once. It runs on `this`; the mutex
        // member keeps the object from being copied or moved away.
        thread_ = std::thread([this] { serve(); });
    }
    ~IngestServer() {
        // The thread has to end before the sockets are closed, or it could poll a closed
        // descriptor. An idle loop notices the flag within about 50 ms; one in the middle of a
        // request may take until the five-second read deadline. After the join, held_ needs no
        // lock.
        stop_ = true;
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(listener_);
    }

    int port() const { return port_; }
    std::string dsn() const {
        return "http://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(port_) + "/42";
    }

    std::vector<IngestRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until at least `count` requests arrived; false at the limit.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so requests that came in earlier count as
        // well.
        return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    }
    // Connections taken but left unanswered (silent mode).
    std::size_t held_connections() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The short timeout brings the loop back to check stop_ even when nobody connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (mode_ == Mode::Silent) {
                std::lock_guard lock(mutex_);
                // Closing the socket here would show the client an end of stream instead of a
                // server that stays silent.
                held_.push_back(fd);
                continue;
            }
            IngestRequest request;
            // A request that is cut short or too slow is not recorded, and its connection is
            // closed without an answer.
            if (read_request(fd, request)) {
                // Recorded before the answer, so a client that has its answer
                // finds its request here.
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(std::move(request));
                    arrived_.notify_all();
                }
                const std::string body = "{\"id\":\"0\"}";
                // The length is computed from the body, 10 bytes here. MSG_NOSIGNAL turns a client
                // that has already gone into a failed send instead of a SIGPIPE that would end the
                // test process.
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }

    static bool read_request(int fd, IngestRequest& out) {
        std::string data;
        char buffer[4096];
        std::size_t header_end = std::string::npos;
        std::size_t wanted = 0;
        // Limits how long a stalled client can keep the single thread from other connections and
        // from stopping.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<std::size_t>(n));
            if (header_end == std::string::npos) {
                // Searches all the data so far, since the blank line may be split between two
                // reads.
                header_end = data.find("\r\n\r\n");
                if (header_end == std::string::npos) continue;
                parse_head(data.substr(0, header_end), out);
                auto length = out.headers.find("content-length");
                // Without a Content-Length the body counts as empty, so a client has to send that
                // header for its body to be recorded.
                wanted = length == out.headers.end() ? 0 : std::strtoul(length->second.c_str(), nullptr, 10);
            }
            // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of
            // 20, the request is complete at 124 bytes; anything beyond that is dropped.
            if (data.size() >= header_end + 4 + wanted) {
                out.body = data.substr(header_end + 4, wanted);
                return true;
            }
        }
        return false;
    }

    static void parse_head(const std::string& head, IngestRequest& out) {
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const auto space = first.find(' ');
        out.method = first.substr(0, space);
        // For "POST /x HTTP/1.1" the spaces are at 4 and 7, so the target starts at 5 and is 7 - 4
        // - 1 = 2 characters long.
        out.target = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            // The head comes without its closing blank line, so the last header has no line end
            // and takes the rest of the text.
            const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values. Lower case lets the content-length lookup work however the client spelled
            // the name.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // A repeated header keeps its last value.
            out.headers[name] = value;
        }
    }

    Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the thread reads it without the mutex.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<IngestRequest> requests_;
    std::vector<int> held_;
};

}  // namespace kovalo::test
