/*
 * Runs a small HTTP/1.1 server for tests, plain or over TLS, and makes the certificates it needs.
 * One thread accepts connections and gives each its own thread, which reads a request, calls the
 * handler, records the request and sends the reply until one side ends the connection. The stop
 * flag ties the threads together: waits for input and pauses look at it every few milliseconds, so
 * the destructor can join them. The mutex guards the recorded requests, while the handler, address
 * and port are set before the first thread starts and only read afterwards. The routed server
 * wraps this one with a handler that can be exchanged.
 */
#include "common/testing/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

#include "common/testing/wait.h"
#include "common/text.h"

namespace vlm::testing {

namespace {

constexpr std::size_t max_head = 64 * 1024;
constexpr std::size_t max_body = 4 * 1024 * 1024;
constexpr int max_connections = 16;
// Generous: a client on a loaded machine may be held off the processor for
// seconds between two requests of one connection.
constexpr auto idle_limit = kEventLimit;

std::string openssl_error(std::string_view what) {
    // Takes the oldest entry off this thread's OpenSSL error queue. The queue may be empty, in
    // which case the code is 0 and the fixed text is used.
    const unsigned long code = ERR_get_error();
    char buf[256] = {};
    if (code) ERR_error_string_n(code, buf, sizeof buf);
    return fmt::format("{}: {}", what, buf[0] ? buf : "unknown OpenSSL error");
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

Pkey make_key() { return Pkey(EVP_EC_gen("P-256")); }

bool add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer is passed in because some extensions are worked out from it: an authority key
    // identifier of "keyid" copies the issuer's subject key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not it was added.
    X509_EXTENSION_free(ext);
    return ok;
}

// Builds and signs one certificate. Without an issuer it is self-signed: its own subject serves as
// the issuer name, and the caller must pass the certificate's own key as issuer_key. Returns null
// when an extension or the signature fails.
Cert make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key,
               const std::vector<std::pair<int, std::string>>& exts) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    // The field counts from zero, so 2 means X.509 version 3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so a clock that is slightly behind still accepts it, until seven
    // days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    // Must come before the extensions, because the "hash" subject key identifier is computed from
    // this key.
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    for (const auto& [nid, value] : exts) {
        if (!add_ext(cert.get(), issuer ? issuer : cert.get(), nid, value)) return nullptr;
    }
    // Signing comes last, since the signature covers all the fields and extensions set above.
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return nullptr;
    return cert;
}

std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed.
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no password: the key is written unencrypted, so the TLS constructor can read
    // it back without asking for one.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    // When a header is repeated, the first one received wins.
    for (const auto& [n, v] : headers) {
        if (vlm::text::ascii_iequals(n, name)) return v;
    }
    return std::nullopt;
}

HttpReply HttpReply::text(int status, std::string body, std::string content_type) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

HttpReply HttpReply::redirect(int status, std::string location) {
    HttpReply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

HttpReply HttpReply::raw_bytes(std::string bytes) {
    HttpReply r;
    r.raw = std::move(bytes);
    return r;
}

// Makes a self-signed CA and a server certificate signed by it. Only the CA certificate is written
// to disk, into a folder that must already exist; the server's certificate and key are returned as
// text. The CA key is dropped on return, so nothing more can be signed with it.
Result<TestCertificates> TestCertificates::create(const std::filesystem::path& folder,
                                                  const std::vector<std::string>& dns_names) {
    Pkey ca_key = make_key(), server_key = make_key();
    if (!ca_key || !server_key) return fail(openssl_error("test key"));
    Cert ca = make_cert(ca_key.get(), "Velmora test CA", 1, nullptr, ca_key.get(),
                        {{NID_basic_constraints, "critical,CA:TRUE"},
                         {NID_key_usage, "critical,keyCertSign,cRLSign"},
                         {NID_subject_key_identifier, "hash"}});
    if (!ca) return fail(openssl_error("test CA certificate"));
    std::string san = "IP:127.0.0.1,DNS:localhost";
    for (const auto& n : dns_names) san += ",DNS:" + n;
    Cert server = make_cert(server_key.get(), "127.0.0.1", 2, ca.get(), ca_key.get(),
                            {{NID_basic_constraints, "CA:FALSE"},
                             {NID_subject_alt_name, san},
                             {NID_ext_key_usage, "serverAuth"},
                             {NID_authority_key_identifier, "keyid"}});
    if (!server) return fail(openssl_error("test server certificate"));

    TestCertificates out;
    out.folder = folder;
    out.ca_file = folder / "ca.pem";
    out.server_cert_pem = pem_of(server.get());
    out.server_key_pem = pem_of(server_key.get());
    std::ofstream file(out.ca_file, std::ios::binary);
    file << pem_of(ca.get());
    // The text may still sit in the stream's buffer, so it is flushed to bring a write error to
    // light before success is reported.
    if (!file.flush()) return fail("cannot write " + out.ca_file.string());
    return out;
}

// The server's state and threads. Each connection thread uses this object through a plain pointer,
// so it must outlive them all, which the destructor sees to by joining them.
struct LoopbackServer::Impl {
    HttpHandler handler;
    SSL_CTX* tls = nullptr;
    int listen_fd = -1;
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> active{0};
    mutable std::mutex mutex;
    std::vector<HttpRequest> requests;
    std::list<std::thread> connections;
    std::thread acceptor;

    ~Impl() {
        stop = true;
        // The acceptor goes first: once it has ended, nobody adds to the list of connections and
        // it can be walked without the lock. The mutex must not be held here, because a connection
        // thread may still need it to record a request. The socket and the TLS context are
        // released only when no thread uses them.
        if (acceptor.joinable()) acceptor.join();
        for (auto& t : connections) t.join();
        if (listen_fd >= 0) ::close(listen_fd);
        if (tls) SSL_CTX_free(tls);
    }

    // Throws when the address is unsuitable or the socket cannot listen. The constructors call it
    // last, and what was opened by then is released by ~Impl.
    void start(const ListenAt& at = {}) {
        // A client that hangs up mid-answer must not end the test program.
        std::signal(SIGPIPE, SIG_IGN);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(at.port);
        // Only the loopback range: nothing here ever listens beyond this machine.
        if (::inet_pton(AF_INET, at.address.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
            throw std::runtime_error("loopback server: " + at.address + " is not a loopback address");
        address = at.address;
        listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_fd >= 0) {
            // Lets a fixed port be bound again while old connections on it are still in their
            // closing wait.
            const int on = 1;
            (void)::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        socklen_t len = sizeof addr;
        if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd, 16) != 0 ||
            ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("loopback server could not listen");
        // getsockname has overwritten addr with the bound address, so this is the real port even
        // when 0 was asked for. It is stored before the acceptor starts and does not change again,
        // so it can be read without the lock.
        port = ntohs(addr.sin_port);
        acceptor = std::thread([this] { accept_loop(); });
    }

    void accept_loop() {
        while (!stop) {
            pollfd p{listen_fd, POLLIN, 0};
            // The short timeout brings the loop back to the stop flag about every 50 ms even when
            // nobody connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Only this thread raises the count, so the check and the increment below cannot let
            // two connections share the last place. A connection over the limit is closed without
            // an answer.
            if (active.load() >= max_connections) {
                ::close(fd);
                continue;
            }
            // These limits cover what wait_readable does not: the TLS handshake, and writes to a
            // client that has stopped reading. The count goes into the seconds field, so
            // kEventLimit must be in seconds.
            timeval tv{kEventLimit.count(), 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            // Counted before the thread exists, so that its decrement cannot come first.
            ++active;
            std::lock_guard lock(mutex);
            connections.emplace_back([this, fd] {
                serve(fd);
                --active;
            });
        }
    }

    // One connection: plain or TLS reads and writes.
    struct Conn {
        int fd;
        SSL* ssl = nullptr;
        const std::atomic<bool>* stop;

        // Waits for input; false on stop, idle limit or error.
        bool wait_readable() const {
            // OpenSSL may already hold decrypted bytes that poll cannot see, and waiting on the
            // socket would then stall although there is input.
            if (ssl && SSL_pending(ssl) > 0) return true;
            const auto until = std::chrono::steady_clock::now() + idle_limit;
            while (!*stop && std::chrono::steady_clock::now() < until) {
                pollfd p{fd, POLLIN, 0};
                const int r = ::poll(&p, 1, 50);
                if (r > 0) return true;
                if (r < 0) return false;
            }
            return false;
        }
        // Returns the number of bytes read, 0 or less when the client has closed, the wait gave up
        // or an error occurred. Callers treat all of these as the end of the connection.
        long read(char* buf, std::size_t n) {
            if (!wait_readable()) return -1;
            if (ssl) return SSL_read(ssl, buf, static_cast<int>(n));
            return ::recv(fd, buf, n, 0);
        }
        // A send may take only part of the data, so the rest is offered again until all is gone.
        // The plain path suppresses SIGPIPE with a flag; SSL_write has none and relies on start
        // having set the signal to be ignored.
        bool write(std::string_view data) {
            while (!data.empty()) {
                const long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                                   : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (n <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
    };

    // Owns the socket from here on and closes it on each way out, a failed handshake included.
    void serve(int fd) {
        Conn conn{fd, nullptr, &stop};
        if (tls) {
            conn.ssl = SSL_new(tls);
            SSL_set_fd(conn.ssl, fd);
            if (SSL_accept(conn.ssl) != 1) {
                SSL_free(conn.ssl);
                ::close(fd);
                return;
            }
        }
        // Holds bytes read beyond the current request, which are the start of the next one, so it
        // has to outlive the single round.
        std::string pending;
        while (!stop) {
            auto request = read_request(conn, pending);
            if (!request) break;
            // Taken before the request is moved into the record below, which leaves it empty.
            const bool client_closes = request->header("Connection").value_or("") == "close";
            HttpReply reply = handler(*request);
            {
                // Recorded after the handler has run but before the reply goes out. A client that
                // has its answer therefore finds the request in requests(), while the handler
                // itself does not see its current one. The lock is not held during the handler, so
                // slow handlers do not hold each other up.
                std::lock_guard lock(mutex);
                requests.push_back(std::move(*request));
            }
            // A raw reply may have no usable length, and a body without Content-Length ends only
            // with the connection, so neither can be followed by another request.
            if (!send_reply(conn, reply) || client_closes || reply.raw || !reply.content_length) break;
        }
        if (conn.ssl) {
            // Tells the client that the stream ended on purpose, which a bare close would not.
            SSL_shutdown(conn.ssl);
            SSL_free(conn.ssl);
        }
        ::close(fd);
    }

    // Takes one request off the front of pending, reading more as needed, and leaves the rest
    // there. Returns nothing when the input ends, a limit is passed or the request line lacks its
    // two spaces.
    std::optional<HttpRequest> read_request(Conn& conn, std::string& pending) {
        char buf[16384];
        std::size_t head_end;
        while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (pending.size() > max_head) return std::nullopt;
            const long n = conn.read(buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            pending.append(buf, static_cast<std::size_t>(n));
        }
        HttpRequest req;
        // A view into pending, usable only until the body loop appends to it, which may move the
        // text. The request therefore gets its own copies.
        std::string_view head(pending.data(), head_end);
        std::string_view line = head.substr(0, head.find("\r\n"));
        const auto sp1 = line.find(' ');
        const auto sp2 = line.find(' ', sp1 + 1);
        if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
        req.method = std::string(line.substr(0, sp1));
        // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // from 4 on.
        req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        std::size_t pos = line.size() + 2;
        while (pos < head.size()) {
            auto end = head.find("\r\n", pos);
            // The head was cut before its closing blank line, so the last header has no line end
            // of its own. Setting pos two past the end then finishes the loop.
            if (end == std::string_view::npos) end = head.size();
            std::string_view h = head.substr(pos, end - pos);
            const auto colon = h.find(':');
            if (colon != std::string_view::npos) {
                std::string_view value = h.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
            }
            pos = end + 2;
        }
        // Without a Content-Length the body is taken to be empty.
        std::size_t length = 0;
        if (auto cl = req.header("Content-Length")) length = std::stoul(*cl);
        if (length > max_body) return std::nullopt;
        // The 4 is the blank line that ends the head. With head_end 40 and a length of 10 the
        // request takes 54 bytes; if 60 have arrived, 6 stay in pending for the next call.
        const std::size_t total = head_end + 4 + length;
        while (pending.size() < total) {
            const long n = conn.read(buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            pending.append(buf, static_cast<std::size_t>(n));
        }
        req.body = pending.substr(head_end + 4, length);
        req.raw = pending.substr(0, total);
        pending.erase(0, total);
        return req;
    }

    // Sleeps in steps of 10 ms so that a long pause does not hold up the destructor. Returns false
    // when the server is stopping.
    bool pause_for(std::chrono::milliseconds d) const {
        const auto until = std::chrono::steady_clock::now() + d;
        while (!stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !stop;
    }

    // Returns false when the connection must end, which covers write errors and stopping as well
    // as a break the test asked for.
    bool send_reply(Conn& conn, const HttpReply& reply) {
        if (reply.raw) return conn.write(*reply.raw);
        std::string head = fmt::format("HTTP/1.1 {} Answer\r\n", reply.status);
        for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
        if (reply.content_length)
            head += fmt::format("Content-Length: {}\r\n", reply.body.size() * reply.repeat);
        else
            head += "Connection: close\r\n";
        head += "\r\n";
        if (!conn.write(head)) return false;
        std::string_view body = reply.body;
        if (reply.pause_after) {
            // A pause point beyond the end of the body is moved to its end.
            const std::size_t first = std::min(*reply.pause_after, body.size());
            if (!conn.write(body.substr(0, first))) return false;
            body.remove_prefix(first);
            // With a body of 10 bytes sent once, pause_after 4 and close_after_pause, the client
            // is told 10, receives 4 and then loses the connection.
            if (!pause_for(reply.pause) || reply.close_after_pause) return false;
        }
        if (reply.drip) {
            for (std::uint64_t round = 0; round < reply.repeat; ++round) {
                for (char c : body) {
                    // Each byte is a write of its own, and the pause after it also notices a stop,
                    // so even a very long drip can be ended.
                    if (!conn.write(std::string_view(&c, 1)) || !pause_for(*reply.drip)) return false;
                }
            }
            return true;
        }
        for (std::uint64_t round = 0; round < reply.repeat; ++round) {
            // Checked in each round, since a large repeat count could otherwise keep the thread
            // going long after the stop.
            if (stop || !conn.write(body)) return false;
        }
        return true;
    }
};

LoopbackServer::LoopbackServer(HttpHandler handler) : impl_(std::make_unique<Impl>()) {
    // Set before start, because a connection may call the handler as soon as the acceptor runs.
    impl_->handler = std::move(handler);
    impl_->start();
}

LoopbackServer::LoopbackServer(HttpHandler handler, const TestCertificates& certs, const ListenAt& at)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) throw std::runtime_error(openssl_error("TLS context"));
    // Handed to Impl at once, so a throw further down frees the context through ~Impl.
    impl_->tls = ctx;
    BIO* cert_bio = BIO_new_mem_buf(certs.server_cert_pem.data(), static_cast<int>(certs.server_cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new_mem_buf(certs.server_key_pem.data(), static_cast<int>(certs.server_key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    // The context takes its own references to both, so they are freed below whatever the outcome,
    // and both free functions accept null. Setting the key also fails when it does not match the
    // certificate.
    const bool ok = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error(openssl_error("TLS identity"));
    impl_->start(at);
}

LoopbackServer::~LoopbackServer() = default;

std::uint16_t LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::base() const { return base_for(impl_->address); }

// The host only goes into the text; the client has to resolve it to this server itself, for
// example with the entry from pin.
std::string LoopbackServer::base_for(std::string_view host) const {
    return fmt::format("{}://{}:{}", impl_->tls ? "https" : "http", host, impl_->port);
}

std::string LoopbackServer::pin(std::string_view host) const {
    return fmt::format("{}:{}:{}", host, impl_->port, impl_->address);
}

std::vector<HttpRequest> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Copied under the lock, so the caller can go through the list while connections add to it.
    return impl_->requests;
}

std::size_t LoopbackServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

// Shared between the server object and the handler running on connection threads, hence the mutex.
struct RoutedHttpsServer::Routes {
    std::mutex mutex;
    Route route;
};

RoutedHttpsServer::RoutedHttpsServer(std::string_view folder_prefix, const std::vector<std::string>& dns_names)
    : routes_(std::make_shared<Routes>()) {
    auto dir = vlm::TempDir::create(folder_prefix);
    if (!dir) throw std::runtime_error(dir.error().to_string());
    dir_ = std::move(*dir);
    auto certs = TestCertificates::create(dir_.path(), dns_names);
    if (!certs) throw std::runtime_error(certs.error().to_string());
    certs_ = std::move(*certs);
    server_ = std::make_unique<LoopbackServer>(
        [routes = routes_](const HttpRequest& r) {
            Route route;
            {
                std::lock_guard lock(routes->mutex);
                // Copied under the lock and called outside it, so a slow route does not block
                // route(), and a route may itself install the next one.
                route = routes->route;
            }
            return route ? route(r) : HttpReply::text(404, "no route");
        },
        certs_);
}

// Stops and joins the server's threads before the routes, certificates and folder are destroyed.
RoutedHttpsServer::~RoutedHttpsServer() { server_.reset(); }

// Takes effect with the next request to be handled; one already running keeps the copy it took.
void RoutedHttpsServer::route(Route r) {
    std::lock_guard lock(routes_->mutex);
    routes_->route = std::move(r);
}

}  // namespace vlm::testing
