/*
 * Tests the update check from the version parser up to a whole check on its background thread.
 * Release answers are first judged as plain text, with no network. The later tests run real checks
 * against local HTTP and HTTPS servers that answer as each case needs, covering redirects, error
 * statuses, broken replies, slow replies and refused connections. The expected results depend on
 * the built-in version being 1.0.2, so raising it means going through these cases again.
 */
#include "desktop/src/config/update_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/loopback_server.h"

namespace vlm_desktop::config {
namespace {

TEST(ParseVersion, Cases) {
    struct Case {
        const char* text;
        std::optional<Version> want;
    };
    // 4294967295 is the largest 32-bit value and parses; one more is rejected instead of wrapping
    // round to 0. "1.2." fails because a third part that is begun must have digits, while "1.0"
    // has none and reads as 1.0.0.
    const Case cases[] = {
        {"1.0.2", Version{1, 0, 2}},      {"1.0", Version{1, 0, 0}},     {"1", std::nullopt},
        {"+1.2.3", Version{1, 2, 3}},     {"1.2.3.4", std::nullopt},     {"1..3", std::nullopt},
        {"v1.2.3", std::nullopt},         {"1.2.3 ", std::nullopt},      {"1.2.-3", std::nullopt},
        {"4294967295.0.1", Version{4294967295u, 0, 1}},                  {"4294967296.0.1", std::nullopt},
        {"1.2.", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
    // Versions compare part by part as numbers.
    EXPECT_GT(*parse_version("1.0.10"), *parse_version("1.0.2"));
    EXPECT_EQ(*parse_version("1.0.2"), *parse_version("1.0.2"));
    EXPECT_GT(*parse_version("2.0"), *parse_version("1.9.9"));
}

TEST(UpdateCheckThread, RunsTheJobDetachedAndClosesTheChannelAfterIt) {
    auto [tx, rx] = vlm::unbounded_channel<int>();
    // The sender moves into the job, so no other sender is left here and the channel closes once
    // the thread lets go of the job.
    spawn_update_check_thread([tx = std::move(tx)]() mutable { tx.send(7); });
    auto got = rx.recv_for(std::chrono::seconds(10));
    ASSERT_EQ(got.status(), vlm::RecvStatus::value);
    EXPECT_EQ(got.value(), 7);
    // Disconnected, and not a time-out, shows that the job was destroyed after it ran.
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(10)).status(), vlm::RecvStatus::disconnected);
}

using vlm::testing::HttpReply;
using vlm::testing::HttpRequest;
using vlm::testing::LoopbackServer;

HttpReply http_answer(int status, std::string body) { return HttpReply::text(status, std::move(body)); }

// Points a check at the local server with short waits. The account has to stay "maker", since
// release_path below is spelled with it.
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
    // The start of the Spanish error text, with the built-in version written into it; the rows
    // below add the published text that failed to parse.
    const std::string unparsable_v = "versi\u00f3n no parseable: local=1.0.2 remota=";
    // Only the first line counts, so notes that begin with a line break are empty even though
    // 1.0.3 follows. "1.0" reads as 1.0.0, which is older than 1.0.2, and "1.1" as 1.1.0, which is
    // newer; the status keeps the text as published. A null body, a missing one and an answer that
    // is not an object all give the same error.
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
    // The answers are raw strings, so each \r\n in them is a JSON escape that the parser under
    // test has to decode.
    for (const auto& c : cases) EXPECT_EQ(evaluate_release_answer(c.answer, false), c.want) << c.answer;

    // Test mode offers whatever is published, but still fails on bad notes.
    EXPECT_EQ(evaluate_release_answer(R"({"body": "1.0.2"})", true), UpdateStatus::available("1.0.2"));
    EXPECT_EQ(evaluate_release_answer(R"({"body": "0.9.0"})", true), UpdateStatus::available("0.9.0"));
    EXPECT_EQ(evaluate_release_answer(R"({"body": "latest"})", true).kind, UpdateStatus::Kind::Error);

    const auto garbage = evaluate_release_answer("<html>rate limited</html>", false);
    EXPECT_EQ(garbage.kind, UpdateStatus::Kind::Error);
    // rfind from position 0 tests for a prefix; what follows it is the parser's own message and is
    // left open.
    EXPECT_EQ(garbage.text.rfind("Failed to read JSON: ", 0), 0u) << garbage.text;

    EXPECT_EQ(debug_text(UpdateStatus::up_to_date()), "UpToDate");
    EXPECT_EQ(debug_text(UpdateStatus::available("1.0.3")), "Available(\"1.0.3\")");
    EXPECT_EQ(debug_text(UpdateStatus::error("x")), "Error(\"x\")");
}

TEST(UpdateCheck, AsksTheReleaseAddressOverHttp) {
    // Serves the release at its expected path, a redirect to it at /old, and 404 for any other
    // path.
    LoopbackServer server([](const HttpRequest& r) {
        if (r.path() == "/old") return HttpReply::redirect(302, std::string(release_path));
        if (r.path() == release_path) return http_answer(200, R"({"tag_name": "vlm_bin", "body": "1.0.3\r\nnotes"})");
        return http_answer(404, R"({"message": "Not Found"})");
    });
    const UpdateCheckSettings settings = loopback_settings(server);
    EXPECT_EQ(release_address(settings), server.base() + std::string(release_path));
    EXPECT_EQ(run_update_check(settings), UpdateStatus::available("1.0.3"));

    // Taken before the further checks below, so exactly one request must have been made so far.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, release_path);
    EXPECT_EQ(requests[0].header("User-Agent"), "vlm-desktop-updater");
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
    // The query goes out without credentials.
    EXPECT_FALSE(requests[0].header("Authorization"));

    // A redirect is followed; a missing release is an error naming the status.
    UpdateCheckSettings moved = settings;
    // The release path is appended to this base, and the "#" turns it into a fragment. Fragments
    // are not sent, so the server sees just /old and answers with the redirect.
    moved.api_base = server.base() + "/old#";
    EXPECT_EQ(run_update_check(moved), UpdateStatus::available("1.0.3"));
    UpdateCheckSettings other = settings;
    // Another account gives a path the server does not know, hence the 404.
    other.release_account = "someone-else";
    const auto missing = run_update_check(other);
    EXPECT_EQ(missing.kind, UpdateStatus::Kind::Error);
    EXPECT_NE(missing.text.find("404"), std::string::npos) << missing.text;
}

TEST(UpdateCheck, ServerOutcomes) {
    struct Case {
        const char* name;
        HttpReply answer;
        UpdateStatus::Kind kind;
        std::string text_has;
    };
    // Each row is a full server reply with the kind of status it must lead to and a piece of the
    // message. For a reply that is not HTTP, the message has to name the address asked.
    const Case cases[] = {
        {"same version", http_answer(200, R"({"body": "1.0.2\nsame"})"), UpdateStatus::Kind::UpToDate, ""},
        {"server error", http_answer(500, "oops"), UpdateStatus::Kind::Error, "status code 500"},
        {"garbage body", http_answer(200, "\x89PNG not json"), UpdateStatus::Kind::Error, "Failed to read JSON: "},
        {"no body member", http_answer(200, R"({"message": "ok"})"), UpdateStatus::Kind::Error, "release sin campo"},
        {"not http at all", HttpReply::raw_bytes(std::string("garbage without a status line\r\n\r\n")),
         UpdateStatus::Kind::Error, std::string(release_path)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row; it ends with the loop body, so holding the row by reference
        // is fine.
        LoopbackServer server([&](const HttpRequest&) { return c.answer; });
        const UpdateStatus got = run_update_check(loopback_settings(server));
        EXPECT_EQ(got.kind, c.kind) << debug_text(got);
        EXPECT_NE(got.text.find(c.text_has), std::string::npos) << got.text;
    }
}

TEST(UpdateCheck, RefusedConnectionIsAnError) {
    // A port that was free a moment ago and has no listener now.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which makes bind choose a free one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Reads back the port the system chose; addr still holds 0 until this call.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(fd);

    UpdateCheckSettings settings;
    // The port is in network byte order and has to be turned round before it is printed.
    settings.api_base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    settings.connect_timeout = std::chrono::seconds(5);
    const UpdateStatus got = run_update_check(settings);
    EXPECT_EQ(got.kind, UpdateStatus::Kind::Error);
    EXPECT_NE(got.text.find(settings.api_base), std::string::npos) << got.text;

    // Addresses of other schemes are refused by the client itself.
    settings.api_base = "file:///etc";
    EXPECT_EQ(run_update_check(settings).kind, UpdateStatus::Kind::Error);
}

// A server dripping its answer is given up at the low-speed limit (set
// short here), not held until the overall one; an https check refuses a
// redirect to plain http, whatever that address would offer.
TEST(UpdateCheck, ADripAndARedirectToPlainHttpEndTheCheckWithAClearMessage) {
    // One server with a replaceable answer serves all three checks below, so the settings stay the
    // same throughout. They name its certificate authority, without which the client would not
    // accept the connection.
    vlm::testing::RoutedHttpsServer tls("update-check");
    LoopbackServer plain([](const HttpRequest&) { return http_answer(200, R"({"body": "9.9.9"})"); });
    UpdateCheckSettings settings;
    settings.api_base = tls.server().base();
    settings.release_account = "maker";
    settings.ca_file = tls.certs().ca_file.string();
    settings.connect_timeout = std::chrono::seconds(5);
    // Kept far above the low-speed time, so that this limit cannot be the one that ends the slow
    // check.
    settings.read_timeout = std::chrono::seconds(60);
    settings.low_speed_time = std::chrono::seconds(2);

    tls.route([](const HttpRequest&) {
        // Spaces after the JSON value leave it valid and only make the answer longer, so the drip
        // lasts beyond the two-second limit.
        HttpReply reply = http_answer(200, R"({"body": "1.0.3"})" + std::string(200, ' '));
        reply.drip = std::chrono::milliseconds(100);
        return reply;
    });
    const auto started = std::chrono::steady_clock::now();
    const UpdateStatus slow = run_update_check(settings);
    EXPECT_EQ(slow.kind, UpdateStatus::Kind::Error);
    EXPECT_NE(slow.text.find("too slow"), std::string::npos) << slow.text;
    // Twenty seconds is well below both the 60-second read limit and the default 300-second total,
    // so finishing in time points to the low-speed limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    // The plain server offers 9.9.9, so a followed redirect would show up as an available update.
    tls.route([&](const HttpRequest&) { return HttpReply::redirect(302, plain.base() + std::string(release_path)); });
    const UpdateStatus moved = run_update_check(settings);
    EXPECT_EQ(moved.kind, UpdateStatus::Kind::Error);
    EXPECT_NE(moved.text.find("redirect away from https refused (" + plain.base()), std::string::npos) << moved.text;
    // No request arrived, so the redirect was refused before the plain address was asked, not
    // after its answer was read.
    EXPECT_EQ(plain.request_count(), 0u);

    // The same check over https that stays there is answered.
    tls.route([](const HttpRequest&) { return http_answer(200, R"({"body": "1.0.3"})"); });
    EXPECT_EQ(run_update_check(settings), UpdateStatus::available("1.0.3"));
}

TEST(UpdateCheck, ThreadSendsOneStatusAndTestModeOffersTheSameVersion) {
    LoopbackServer server([](const HttpRequest&) { return http_answer(200, R"({"body": "1.0.2"})"); });
    auto dir = vlm::TempDir::create("update");
    ASSERT_TRUE(dir);
    UpdateCheckSettings settings = loopback_settings(server);
    // The folder is set but still empty, so this first check runs in normal mode and 1.0.2 counts
    // as up to date.
    settings.exe_folder = dir->path();

    auto [tx, rx] = vlm::unbounded_channel<UpdateStatus>();
    // The settings are copied into the job because the detached thread may outlive this function's
    // locals.
    spawn_update_check_thread([tx = std::move(tx), settings] { tx.try_send(run_update_check(settings)); });
    auto got = rx.recv_for(std::chrono::seconds(30));
    ASSERT_EQ(got.status(), vlm::RecvStatus::value);
    EXPECT_EQ(got.value(), UpdateStatus::up_to_date());
    // The channel closes with nothing more in it, so exactly one status was sent.
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(30)).status(), vlm::RecvStatus::disconnected);

    // The file's presence alone switches test mode on. The temporary stream closes at the end of
    // this statement, so the file is there before the next check looks for it.
    std::ofstream(dir->path() / update_test_sentinel) << "";
    // Has to exist before the check runs, or the log line would not be captured.
    vlm::log::ScopedCapture log;
    // Same server answer and settings as before; only the new file turns up to date into
    // available.
    EXPECT_EQ(run_update_check(settings), UpdateStatus::available("1.0.2"));
    EXPECT_TRUE(log.sink().contains(
        "[update-check] vlm_desktop.update_test.enable presente: forzando Available para prueba local"));
}

}  // namespace
}  // namespace vlm_desktop::config
