#include "desktop/src/config/update_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/fs.h"
#include "common/log.h"

namespace vlm_desktop::config {
namespace {

TEST(ParseVersion, Cases) {
    struct Case {
        const char* text;
        std::optional<Version> want;
    };
    const Case cases[] = {
        {"1.0.2", Version{1, 0, 2}},      {"1.0", Version{1, 0, 0}},     {"1", std::nullopt},
        {"+1.2.3", Version{1, 2, 3}},     {"1.2.3.4", std::nullopt},     {"1..3", std::nullopt},
        {"v1.2.3", std::nullopt},         {"1.2.3 ", std::nullopt},      {"1.2.-3", std::nullopt},
        {"4294967295.0.1", Version{4294967295u, 0, 1}},                  {"4294967296.0.1", std::nullopt},
        {"1.2.", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
    EXPECT_EQ(is_newer_version("1.0.10", "1.0.2"), true);
    EXPECT_EQ(is_newer_version("1.0.2", "1.0.2"), false);
    EXPECT_EQ(is_newer_version("2.0", "1.9.9"), true);
    EXPECT_EQ(is_newer_version("1.0.2.0", "1.0.2"), std::nullopt);
}

TEST(UpdateCheckThread, RunsTheJobDetachedAndClosesTheChannelAfterIt) {
    auto [tx, rx] = vlm::unbounded_channel<int>();
    spawn_update_check_thread([tx = std::move(tx)]() mutable { tx.send(7); });
    auto got = rx.recv_for(std::chrono::seconds(10));
    ASSERT_EQ(got.status(), vlm::RecvStatus::value);
    EXPECT_EQ(got.value(), 7);
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(10)).status(), vlm::RecvStatus::disconnected);
}

// A one-thread HTTP server on 127.0.0.1 with a free port: each connection
// gets one request read up to its blank line and the answer the handler
// makes from the request's path; then the connection is closed.
class LoopbackServer {
public:
    using Handler = std::function<std::string(const std::string& path)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("loopback server could not start");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int conn = ::accept(fd_, nullptr, nullptr);
            if (conn < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{conn, POLLIN, 0};
                if (::poll(&c, 1, 5000) <= 0) break;
                const auto n = ::recv(conn, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            const auto start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const std::string answer = handler_(path);
            for (std::size_t sent = 0; sent < answer.size();) {
                const auto n = ::send(conn, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(conn);
        }
    }

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

std::string http_answer(int status, std::string_view body, std::string_view extra_headers = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n" +
           std::string(body);
}

UpdateCheckSettings loopback_settings(const LoopbackServer& server) {
    UpdateCheckSettings s;
    s.api_base = server.base();
    s.release_account = "maker";
    s.connect_timeout = std::chrono::seconds(5);
    s.read_timeout = std::chrono::seconds(5);
    return s;
}

constexpr std::string_view release_path = "/repos/maker/assets/releases/tags/vlm_bin";

TEST(UpdateCheck, ReleaseAnswers) {
    struct Case {
        std::string_view answer;
        UpdateStatus want;
    };
    const std::string unparsable_v = "versi\u00f3n no parseable: local=1.0.2 remota=";
    const Case cases[] = {
        {R"({"body": "1.0.3\r\n\n- faster lists\n- new themes", "name": "x"})", UpdateStatus::available("1.0.3")},
        {R"({"body": "  1.0.3 \t\r\nrest"})", UpdateStatus::available("1.0.3")},
        {R"({"body": "1.0.2"})", UpdateStatus::up_to_date()},
        {R"({"body": "1.0\r"})", UpdateStatus::up_to_date()},
        {R"({"body": "1.1"})", UpdateStatus::available("1.1")},
        {R"({"body": "0.9.9"})", UpdateStatus::up_to_date()},
        {R"({"body": "v1.0.3"})", UpdateStatus::error(unparsable_v + "v1.0.3")},
        {R"({"body": "1.0.3 beta"})", UpdateStatus::error(unparsable_v + "1.0.3 beta")},
        {R"({"body": "1.0.3.1"})", UpdateStatus::error(unparsable_v + "1.0.3.1")},
        {R"({"body": ""})", UpdateStatus::error("release notes vac\u00edas")},
        {R"({"body": "\n1.0.3"})", UpdateStatus::error("release notes vac\u00edas")},
        {R"({"body": null})", UpdateStatus::error("release sin campo \"body\"")},
        {R"({"name": "1.0.3"})", UpdateStatus::error("release sin campo \"body\"")},
        {R"(["1.0.3"])", UpdateStatus::error("release sin campo \"body\"")},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate_release_answer(c.answer, false), c.want) << c.answer;

    // Test mode offers whatever is published, but still fails on bad notes.
    EXPECT_EQ(evaluate_release_answer(R"({"body": "1.0.2"})", true), UpdateStatus::available("1.0.2"));
    EXPECT_EQ(evaluate_release_answer(R"({"body": "0.9.0"})", true), UpdateStatus::available("0.9.0"));
    EXPECT_EQ(evaluate_release_answer(R"({"body": "latest"})", true).kind, UpdateStatus::Kind::Error);

    const auto garbage = evaluate_release_answer("<html>rate limited</html>", false);
    EXPECT_EQ(garbage.kind, UpdateStatus::Kind::Error);
    EXPECT_EQ(garbage.text.rfind("Failed to read JSON: ", 0), 0u) << garbage.text;

    EXPECT_EQ(debug_text(UpdateStatus::up_to_date()), "UpToDate");
    EXPECT_EQ(debug_text(UpdateStatus::available("1.0.3")), "Available(\"1.0.3\")");
    EXPECT_EQ(debug_text(UpdateStatus::error("x")), "Error(\"x\")");
}

TEST(UpdateCheck, AsksTheReleaseAddressOverHttp) {
    LoopbackServer server([](const std::string& path) {
        if (path == "/old") return http_answer(302, "", std::string("Location: ") + std::string(release_path) + "\r\n");
        if (path == release_path) return http_answer(200, R"({"tag_name": "vlm_bin", "body": "1.0.3\r\nnotes"})");
        return http_answer(404, R"({"message": "Not Found"})");
    });
    const UpdateCheckSettings settings = loopback_settings(server);
    EXPECT_EQ(release_address(settings), server.base() + std::string(release_path));
    EXPECT_EQ(run_update_check(settings), UpdateStatus::available("1.0.3"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET " + std::string(release_path) + " HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("User-Agent: vlm-desktop-updater\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("Accept: application/vnd.github+json\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);

    // A redirect is followed; a missing release is an error naming the status.
    UpdateCheckSettings moved = settings;
    moved.api_base = server.base() + "/old#";
    EXPECT_EQ(run_update_check(moved), UpdateStatus::available("1.0.3"));
    UpdateCheckSettings other = settings;
    other.release_account = "someone-else";
    const auto missing = run_update_check(other);
    EXPECT_EQ(missing.kind, UpdateStatus::Kind::Error);
    EXPECT_NE(missing.text.find("404"), std::string::npos) << missing.text;
}

TEST(UpdateCheck, ServerOutcomes) {
    struct Case {
        const char* name;
        std::string answer;
        UpdateStatus::Kind kind;
        std::string text_has;
    };
    const Case cases[] = {
        {"same version", http_answer(200, R"({"body": "1.0.2\nsame"})"), UpdateStatus::Kind::UpToDate, ""},
        {"server error", http_answer(500, "oops"), UpdateStatus::Kind::Error, "500"},
        {"garbage body", http_answer(200, "\x89PNG not json"), UpdateStatus::Kind::Error, "Failed to read JSON: "},
        {"no body member", http_answer(200, R"({"message": "ok"})"), UpdateStatus::Kind::Error, "release sin campo"},
        {"not http at all", "garbage without a status line\r\n\r\n", UpdateStatus::Kind::Error, "error sending request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const std::string&) { return c.answer; });
        const UpdateStatus got = run_update_check(loopback_settings(server));
        EXPECT_EQ(got.kind, c.kind) << debug_text(got);
        EXPECT_NE(got.text.find(c.text_has), std::string::npos) << got.text;
    }
}

TEST(UpdateCheck, RefusedConnectionIsAnError) {
    // A port that was free a moment ago and has no listener now.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);

    UpdateCheckSettings settings;
    settings.api_base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    settings.connect_timeout = std::chrono::seconds(5);
    const UpdateStatus got = run_update_check(settings);
    EXPECT_EQ(got.kind, UpdateStatus::Kind::Error);
    EXPECT_NE(got.text.find(settings.api_base), std::string::npos) << got.text;

    // Addresses of other schemes are refused by the client itself.
    settings.api_base = "file:///etc";
    EXPECT_EQ(run_update_check(settings).kind, UpdateStatus::Kind::Error);
}

TEST(UpdateCheck, ThreadSendsOneStatusAndTestModeOffersTheSameVersion) {
    LoopbackServer server([](const std::string&) { return http_answer(200, R"({"body": "1.0.2"})"); });
    auto dir = vlm::TempDir::create("update");
    ASSERT_TRUE(dir);
    UpdateCheckSettings settings = loopback_settings(server);
    settings.exe_folder = dir->path();

    auto [tx, rx] = vlm::unbounded_channel<UpdateStatus>();
    spawn_update_check_thread(std::move(tx), settings);
    auto got = rx.recv_for(std::chrono::seconds(30));
    ASSERT_EQ(got.status(), vlm::RecvStatus::value);
    EXPECT_EQ(got.value(), UpdateStatus::up_to_date());
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(30)).status(), vlm::RecvStatus::disconnected);

    std::ofstream(dir->path() / update_test_sentinel) << "";
    vlm::log::ScopedCapture log;
    EXPECT_EQ(run_update_check(settings), UpdateStatus::available("1.0.2"));
    EXPECT_TRUE(log.sink().contains(
        "[update-check] vlm_desktop.update_test.enable presente: forzando Available para prueba local"));
}

}  // namespace
}  // namespace vlm_desktop::config
