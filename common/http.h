#pragma once
// The program's one HTTP client (libcurl). A `Client` keeps one connection
// pool and is used from one thread at a time; each thread that talks to
// the network makes its own.
//
// - TLS certificates and host names are always verified; a CA file may
//   replace the system's store (`ClientOptions::ca_file`).
// - Time limits: connect, read (longest pause between received bytes) and
//   overall; a redirect limit.
// - A status of 400 or above is a failure whose text is
//   "{url}: status code {n}".
// - Error texts never carry a request's query string or the user part of
//   an address (`redact_url`): keys and secrets travel there.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace vlm::http {

struct ClientOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    // Longest pause between received bytes, checked about once a second
    // (0: none).
    std::chrono::milliseconds read_timeout{30'000};
    // Limit on the whole exchange, redirects included (0: none).
    std::chrono::milliseconds total_timeout{0};
    // Below `low_speed_limit` bytes a second for `low_speed_time`: the
    // transfer fails as too slow (0: no such limit). Unlike the read
    // time-out, a byte now and then does not keep it alive.
    long low_speed_limit = 0;
    std::chrono::milliseconds low_speed_time{0};
    long max_redirects = 5;
    // PEM file of trusted certificate authorities; empty: the system's.
    std::string ca_file;
    // Refuse plain http, also as a redirect target.
    bool https_only = false;
    // Fixed name-to-address pins, "host:port:address" (tests point service
    // names at 127.0.0.1 with these).
    std::vector<std::string> resolve;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    Headers headers;
    // A POST's body; its Content-Type header is the caller's.
    std::string body;
    // Redirects are followed only within the first address's host: a
    // redirect to another host fails the request before anything (query,
    // body, headers) is sent there. For requests to a service's API, whose
    // answer must come from that service.
    bool same_host_redirects_only = false;

    static Request get(std::string url, Headers headers = {}) {
        return Request{"GET", std::move(url), std::move(headers), {}, false};
    }
    static Request post(std::string url, std::string body, Headers headers = {}) {
        return Request{"POST", std::move(url), std::move(headers), std::move(body), false};
    }
    // The same request, its redirects kept to its own host.
    Request own_host_only() && {
        same_host_redirects_only = true;
        return std::move(*this);
    }
};

// The final response's head: status, address after redirects, announced length.
struct Head {
    long status = 0;
    std::string final_url;
    std::optional<std::uint64_t> content_length;
};

struct Response {
    Head head;
    std::string body;
};

enum class ErrorKind : std::uint8_t {
    Transport,  // connection, TLS, time-out, protocol, refused scheme
    Status,     // status 400 or above
    TooLarge,   // body over the caller's cap
    Cancelled,  // the progress callback asked to stop
    Sink,       // the body's consumer failed (disk full, …)
};

struct HttpError {
    ErrorKind kind = ErrorKind::Transport;
    long status = 0;   // the status for ErrorKind::Status
    std::string text;  // display text, already redacted
    // ErrorKind::Status: the address that answered, after redirects
    // (redacted like the text).
    std::string final_url;
    vlm::Error error() const { return vlm::Error(text); }
    const std::string& to_string() const { return text; }
};

template <class T>
using Result = std::expected<T, HttpError>;

// What the streaming form calls while the body arrives.
struct StreamHandler {
    // Once, when the final response's head is known and before any body
    // byte. Returning false ends the exchange without reading the body
    // (`Streamed::stopped`).
    std::function<bool(const Head&)> on_head;
    // Each piece of the body in order; an error ends the exchange with
    // ErrorKind::Sink and that error's text. An exception thrown by any
    // handler (std::bad_alloc included) ends it the same way; none ever
    // leaves `stream`.
    std::function<vlm::Status(std::string_view)> on_data;
    // Bytes received so far and the announced length; called after each
    // piece and regularly while waiting. Returning false cancels.
    std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

struct Streamed {
    Head head;
    std::uint64_t received = 0;
    bool stopped = false;  // on_head declined the body
};

// "10 MiB": the usual cap of a body read as text.
inline constexpr std::size_t default_text_cap = 10u * 1024 * 1024;

class Client {
public:
    explicit Client(ClientOptions options = {});
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const ClientOptions& options() const { return options_; }

    // The whole body in memory; a body longer than `cap` bytes fails
    // with ErrorKind::TooLarge.
    Result<Response> fetch(const Request& request, std::size_t cap = default_text_cap);

    // The body handed piece by piece to `handler`.
    Result<Streamed> stream(const Request& request, const StreamHandler& handler);

private:
    struct Impl;
    ClientOptions options_;
    std::unique_ptr<Impl> impl_;
};

// Sets up the transfer library and its TLS once per process. Clients do it
// themselves when first used; a program that starts download threads calls
// it first on its main thread, so no thread is still setting up the TLS
// library while the process ends.
void global_init();

// The address as shown in messages: scheme, host, port and path; the user
// part, the query and the fragment are left out.
std::string redact_url(std::string_view url);

// The host of an address, lower-cased (ASCII), without user part or port;
// empty when the address has no "://".
std::string url_host(std::string_view url);

}  // namespace vlm::http
