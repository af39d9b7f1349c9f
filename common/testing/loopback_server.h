#pragma once
// Loopback HTTP and HTTPS servers for tests. A server listens on
// 127.0.0.1 with a free port and answers each request with what the
// test's handler returns: canned bodies, redirects, bodies without a
// Content-Length, stalls, bodies cut off half-way, large bodies.
//
// Bounded: requests over 64 KiB of head or 4 MiB of body are refused,
// at most 16 connections are served at once, every wait gives up after
// a few seconds and the destructor stops everything.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/fs.h"

namespace vlm::testing {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string path() const { return target.substr(0, target.find('?')); }
    std::string query() const {
        const auto q = target.find('?');
        return q == std::string::npos ? std::string() : target.substr(q + 1);
    }
    // The first header of that name (any letter case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
    // The whole request as received (head and body).
    std::string raw;
};

struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // false: no Content-Length; the body ends when the connection closes.
    bool content_length = true;
    // Sent instead of everything above when set (malformed answers).
    std::optional<std::string> raw;
    // Pause after sending this many bytes of the body (the head is sent
    // first), then go on; with `close_after_pause` the connection is
    // closed instead (a transfer broken off).
    std::optional<std::size_t> pause_after;
    std::chrono::milliseconds pause{0};
    bool close_after_pause = false;
    // The body is sent this many times in a row (a large or endless body
    // without holding it whole); the announced length counts them all.
    std::uint64_t repeat = 1;
    // When set, the body goes out one byte at a time with this pause
    // between bytes (a server dripping its answer).
    std::optional<std::chrono::milliseconds> drip;

    static HttpReply text(int status, std::string body, std::string content_type = "application/json");
    static HttpReply redirect(int status, std::string location);
    static HttpReply raw_bytes(std::string bytes);
};

// May run on several connection threads at once.
using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

// A certificate authority and a server certificate it signed, made with
// OpenSSL for one test run. The server certificate names 127.0.0.1,
// localhost and the extra DNS names given.
struct TestCertificates {
    std::filesystem::path folder;   // holds ca.pem (give it to the client as its CA file)
    std::filesystem::path ca_file;  // folder / "ca.pem"
    std::string server_cert_pem;
    std::string server_key_pem;

    static Result<TestCertificates> create(const std::filesystem::path& folder,
                                           const std::vector<std::string>& dns_names = {});
};

// Where a server listens: an address of the loopback range 127.0.0.0/8
// (127.0.0.1 by default) and a port (0: a free one).
struct ListenAt {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
};

class LoopbackServer {
public:
    // Plain HTTP.
    explicit LoopbackServer(HttpHandler handler);
    // HTTPS with the given certificates; throws when it cannot listen
    // where it is asked to (a port below 1024 needs root).
    LoopbackServer(HttpHandler handler, const TestCertificates& tls, const ListenAt& at = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}".
    std::string base() const;
    // "{scheme}://{host}:{port}" for a name the client pins to 127.0.0.1.
    std::string base_for(std::string_view host) const;
    // The client pin that sends `host` at this server ("host:port:127.0.0.1").
    std::string pin(std::string_view host) const;
    // Every request received so far, in order.
    std::vector<HttpRequest> requests() const;
    std::size_t request_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An HTTPS loopback server with certificates of its own in a private
// folder, whose answers come from a route the test may change at any time
// (404 until one is set).
class RoutedHttpsServer {
public:
    using Route = std::function<HttpReply(const HttpRequest&)>;

    // Throws when the folder or the certificates cannot be made.
    explicit RoutedHttpsServer(std::string_view folder_prefix, const std::vector<std::string>& dns_names = {});
    ~RoutedHttpsServer();
    RoutedHttpsServer(const RoutedHttpsServer&) = delete;
    RoutedHttpsServer& operator=(const RoutedHttpsServer&) = delete;

    void route(Route r);
    LoopbackServer& server() { return *server_; }
    const LoopbackServer& server() const { return *server_; }
    const TestCertificates& certs() const { return certs_; }
    // The private folder (ca.pem lies in it), removed with the server.
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    vlm::TempDir dir_;
    TestCertificates certs_;
    struct Routes;
    std::shared_ptr<Routes> routes_;
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace vlm::testing
