// A loopback HTTPS server for the updater's tests: a certificate authority
// and a server certificate made afresh by the test, and fixed answers by
// path, optionally cut short of the length they announce.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kovalo::test {

struct HttpsReply {
    int status = 200;
    std::string body;
    // Announced in Content-Length instead of the body's size; the connection
    // closes after the body, so a larger value is a truncated download.
    std::optional<std::size_t> announced_length;
};

class HttpsTestServer {
public:
    // Serves 127.0.0.1 with a certificate for `host_names` (DNS names and IP
    // addresses) signed by a new test authority, whose PEM file is written
    // to `ca_file`.
    HttpsTestServer(const std::filesystem::path& ca_file, const std::vector<std::string>& host_names);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    void set_reply(const std::string& path, HttpsReply reply);
    int requests(const std::string& path) const;

private:
    struct Tls;
    void serve();
    void answer(int client);

    std::unique_ptr<Tls> tls_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, HttpsReply> replies_;
    std::map<std::string, int> requests_;
    std::thread thread_;
};

}  // namespace kovalo::test
