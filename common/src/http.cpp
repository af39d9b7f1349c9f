/*
 * Runs HTTP requests over one reused libcurl handle per client, either streaming the body to
 * callbacks or collecting it in memory up to a cap. fetch is built on stream, which keeps a
 * Transfer on its stack and hands its address to the libcurl callbacks. A callback can stop a
 * transfer only by its return value, so it first notes the reason in the Transfer, and stream
 * turns that note into an HttpError once curl_easy_perform returns. The shared handle means one
 * request at a time per client.
 */
#include "common/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "common/text.h"

namespace vlm::http {

std::string redact_url(std::string_view url) {
    std::string_view rest = url;
    std::string out;
    const auto scheme_end = rest.find("://");
    if (scheme_end != std::string_view::npos) {
        out.append(rest.substr(0, scheme_end + 3));
        rest.remove_prefix(scheme_end + 3);
        const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, authority_end);
        const auto at = authority.rfind('@');
        if (at != std::string_view::npos) authority.remove_prefix(at + 1);
        out.append(authority);
        rest.remove_prefix(authority_end);
    }
    out.append(rest.substr(0, std::min(rest.find_first_of("?#"), rest.size())));
    return out;
}

// Returns the host in lower case without user info or port, so results compare with ==. Text
// without "://" gives an empty string.
std::string url_host(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        // An IPv6 host keeps its brackets: in "[::1]:80" the closing one is at 4, so 5 characters
        // stay. Without a closing bracket npos + 1 wraps to 0 and the host is empty.
        host = host.substr(0, std::min(host.find(']') + 1, host.size()));
    } else {
        host = host.substr(0, std::min(host.find(':'), host.size()));
    }
    return vlm::text::ascii_lower(host);
}

// Clients may be built on several threads, and curl_global_init isn't thread-safe in every libcurl
// build, so it runs once behind the flag.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

struct Transfer {
    const StreamHandler* handler = nullptr;
    CURL* curl = nullptr;
    bool head_sent = false;
    bool stopped = false;
    bool cancelled = false;
    std::optional<vlm::Error> sink_error;
    std::uint64_t received = 0;
    Head head;
    // The read time-out: the longest pause between received bytes.
    std::chrono::milliseconds read_timeout{0};
    // Starts at construction, so connecting and waiting for the first byte count against
    // read_timeout too.
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    bool timed_out = false;
    // A callback failed and even its error text could not be kept.
    bool callback_failed = false;
    // Redirects stay on the first address's host; the refused target.
    std::string own_host;
    std::optional<std::string> foreign_redirect;
    // Only https is spoken; a redirect to anything else is refused by name.
    bool https_only = false;
    std::optional<std::string> insecure_redirect;

    void read_head() {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        char* final_url = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_url);
        head.final_url = final_url ? final_url : "";
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        head.content_length = length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                          : std::nullopt;
    }

    // False: the body is not wanted.
    bool send_head() {
        // The head is reported once, by the first body piece or, for an empty body, by stream
        // after the transfer. Later calls only repeat the answer.
        if (head_sent) return !stopped;
        head_sent = true;
        read_head();
        if (handler->on_head && !handler->on_head(head)) stopped = true;
        return !stopped;
    }
};

// No exception may cross libcurl: each callback ends the transfer with an
// error instead (an allocation that fails while the body arrives, a
// handler that throws).
std::size_t on_body_checked(char* data, std::size_t size, std::size_t count, Transfer* t) {
    const std::size_t n = size * count;
    // Any result other than n makes libcurl end the transfer with CURLE_WRITE_ERROR; 0 is used for
    // that here.
    if (!t->send_head()) return 0;
    if (t->handler->on_data) {
        auto ok = t->handler->on_data(std::string_view(data, n));
        if (!ok) {
            t->sink_error = std::move(ok.error());
            return 0;
        }
    }
    t->received += n;
    // Set after on_data returns, so time the handler spends isn't counted as silence.
    t->last_activity = std::chrono::steady_clock::now();
    if (t->handler->on_progress && !t->handler->on_progress(t->received, t->head.content_length)) {
        t->cancelled = true;
        return 0;
    }
    return n;
}

// Building the message allocates and may itself throw, above all after bad_alloc; the plain flag
// needs no memory.
void fail_in_callback(Transfer* t, const char* what) {
    try {
        t->sink_error = vlm::Error(std::string("transfer stopped: ") + what);
    } catch (...) {
        t->callback_failed = true;
    }
}

// Runs a callback's work; a failure ends the transfer with an error and the
// callback answers `on_failure`, which stops libcurl.
template <typename Work>
auto guarded(Transfer* t, Work&& work, decltype(work()) on_failure) -> decltype(work()) {
    // bad_alloc is caught before its base std::exception to get its own text. on_failure differs
    // by callback: 0 bytes accepted for body and header, 1 for the tick.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        fail_in_callback(t, "out of memory");
    } catch (const std::exception& e) {
        fail_in_callback(t, e.what());
    } catch (...) {
        fail_in_callback(t, "unexpected failure");
    }
    return on_failure;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    return guarded(t, [&] { return on_body_checked(data, size, count, t); }, std::size_t{0});
}

// The host a redirect's Location names; empty for a relative one (same host).
std::string location_host(std::string_view location) {
    if (location.starts_with("//")) return url_host(std::string("https:") + std::string(location));
    const auto scheme_end = location.find("://");
    if (scheme_end == std::string_view::npos || location.substr(0, scheme_end).find_first_of("/?#") != std::string_view::npos)
        return {};
    return url_host(location);
}

// Stops a redirect to another host while its head arrives, before libcurl
// follows it.
std::size_t on_header_checked(char* data, std::size_t size, std::size_t count, Transfer* t) {
    const std::size_t n = size * count;
    // Called for each header line of each response; returning n lets the transfer go on, 0 stops
    // it. An empty own_host switches the host rule off, and with neither rule on there is nothing
    // to check.
    if (t->own_host.empty() && !t->https_only) return n;
    std::string_view line(data, n);
    constexpr std::string_view name = "location:";
    if (line.size() <= name.size() || !vlm::text::ascii_iequals(line.substr(0, name.size()), name)) return n;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 300 || status >= 400) return n;
    line.remove_prefix(name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    // The scheme rule comes first, so a move to plain http on another host is reported as leaving
    // https. A Location without a scheme keeps the current one and passes.
    const auto scheme_end = line.find("://");
    if (t->https_only && scheme_end != std::string_view::npos &&
        line.substr(0, scheme_end).find_first_of("/?#") == std::string_view::npos &&
        !vlm::text::ascii_iequals(line.substr(0, scheme_end), "https")) {
        t->insecure_redirect = redact_url(line);
        return 0;
    }
    if (t->own_host.empty()) return n;
    const std::string host = location_host(line);
    // Both hosts were lowered by url_host, and ports aren't compared, so only a change of host
    // name is refused.
    if (host.empty() || host == t->own_host) return n;
    t->foreign_redirect = redact_url(line);
    return 0;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    return guarded(t, [&] { return on_header_checked(data, size, count, t); }, std::size_t{0});
}

// libcurl calls this regularly even while no data arrives, which is what lets a silent server be
// timed out or a stalled request be cancelled. Before the head is sent no length is passed on.
// With read_timeout 0 the pause check is off.
int on_tick_checked(Transfer* t) {
    if (t->handler->on_progress &&
        !t->handler->on_progress(t->received, t->head_sent ? t->head.content_length : std::nullopt)) {
        t->cancelled = true;
        return 1;
    }
    if (t->read_timeout.count() > 0 && std::chrono::steady_clock::now() - t->last_activity > t->read_timeout) {
        t->timed_out = true;
        return 1;
    }
    return 0;
}

int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return guarded(t, [&] { return on_tick_checked(t); }, 1);
}

}  // namespace

struct Client::Impl {
    CURL* curl = nullptr;
    ~Impl() {
        if (curl) curl_easy_cleanup(curl);
    }
};

Client::Client(ClientOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
    global_init();
}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<Streamed> Client::stream(const Request& request, const StreamHandler& handler) {
    const std::string shown = redact_url(request.url);
    auto transport = [&](std::string why) {
        return std::unexpected(HttpError{ErrorKind::Transport, 0, fmt::format("{}: {}", shown, why), {}});
    };
    // Created on first use, so a failure becomes an error from stream instead of from the
    // constructor.
    if (!impl_->curl) impl_->curl = curl_easy_init();
    CURL* h = impl_->curl;
    if (!h) return transport("the HTTP client could not be created");
    // The handle keeps its connections between requests; everything else
    // is set afresh for each one.
    curl_easy_reset(h);

    Transfer t;
    t.handler = &handler;
    t.curl = h;
    t.read_timeout = options_.read_timeout;
    if (request.same_host_redirects_only) t.own_host = url_host(request.url);
    t.https_only = options_.https_only;
    char error_text[CURL_ERROR_SIZE] = {};

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        // libcurl reads "Name:" as an order to leave that header out; "Name;" sends it with an
        // empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
    }
    // Bodies are sent at once, never after a "100 Continue".
    if (request.method == "POST") headers = curl_slist_append(headers, "Expect:");
    curl_slist* pins = nullptr;
    for (const auto& pin : options_.resolve) pins = curl_slist_append(pins, pin.c_str());

    const char* protocols = options_.https_only ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options_.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.max_redirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Turns answers of 400 and above into CURLE_HTTP_RETURNED_ERROR, so an error page isn't
    // delivered to on_data.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    if (options_.low_speed_limit > 0 && options_.low_speed_time.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_limit);
        // The option counts whole seconds and 0 would switch it off: 2500 ms gives 2, and 500 ms
        // gives 0, raised to 1.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<std::int64_t>(1, options_.low_speed_time.count() / 1000)));
    }
    if (options_.total_timeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    if (pins) curl_easy_setopt(h, CURLOPT_RESOLVE, pins);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl doesn't copy this, so request.body must stay unchanged until curl_easy_perform
        // returns. The explicit size lets it contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_tick);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode rc = curl_easy_perform(h);
    // Nothing set above may outlive this call.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_RESOLVE, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);
    curl_slist_free_all(pins);

    if (rc == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* answered = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &answered);
        // The address reported is the one that answered, which differs from the request's after a
        // redirect.
        return std::unexpected(HttpError{ErrorKind::Status, status, fmt::format("{}: status code {}", shown, status),
                                         answered ? redact_url(answered) : shown});
    }
    // The notes left by the callbacks are read before rc, which would show just a generic write or
    // abort error for them.
    if (t.foreign_redirect)
        return transport(fmt::format("redirect to another host refused ({})", *t.foreign_redirect));
    if (t.insecure_redirect)
        return transport(fmt::format("redirect away from https refused ({})", *t.insecure_redirect));
    if (t.callback_failed) return transport("transfer stopped: out of memory");
    if (t.sink_error) return std::unexpected(HttpError{ErrorKind::Sink, 0, t.sink_error->to_string(), {}});
    if (t.timed_out)
        return transport(fmt::format("no data received for {} ms", options_.read_timeout.count()));
    if (t.cancelled) return std::unexpected(HttpError{ErrorKind::Cancelled, 0, fmt::format("{}: cancelled", shown), {}});
    // on_head declined the body: that is a success, marked by the last field, though libcurl sees
    // a write error.
    if (rc == CURLE_WRITE_ERROR && t.stopped) return Streamed{t.head, t.received, true};
    if (rc != CURLE_OK) {
        std::string why = error_text[0] ? error_text : curl_easy_strerror(rc);
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
        // libcurl's own texts may quote the address it was given.
        if (const auto pos = why.find(request.url); pos != std::string::npos) why.replace(pos, request.url.size(), shown);
        return transport(std::move(why));
    }
    // If no body piece came, this is where on_head runs, so an empty body still reports its head.
    if (!t.send_head()) return Streamed{t.head, t.received, true};
    return Streamed{t.head, t.received, false};
}

Result<Response> Client::fetch(const Request& request, std::size_t cap) {
    Response response;
    StreamHandler handler;
    const std::string shown = redact_url(request.url);
    bool too_large = false;
    handler.on_data = [&](std::string_view piece) -> vlm::Status {
        // The body never exceeds cap, so the subtraction can't wrap: with cap 10 and 8 bytes held,
        // 2 more fit and 3 are refused.
        if (piece.size() > cap - response.body.size()) {
            too_large = true;
            return vlm::fail(fmt::format("{}: response body larger than {} bytes", shown, cap));
        }
        response.body.append(piece);
        return {};
    };
    auto got = stream(request, handler);
    if (!got) {
        // stream reports the refusal from on_data as a Sink error; only the flag tells it from
        // other failures.
        if (too_large) got.error().kind = ErrorKind::TooLarge;
        return std::unexpected(std::move(got.error()));
    }
    response.head = std::move(got->head);
    return response;
}

}  // namespace vlm::http
