/*
 * Runs the HTTP client against loopback servers whose handlers pick a reply by request path, so
 * the tests need no outside network. Each test builds a server, then a client from the short
 * limits of quick(), and checks both sides: the result or error the client returns, and often the
 * requests the server recorded. Errors are judged mainly by kind, and several checks make sure
 * that query strings stay out of their text. Bodies and certificates are created before the
 * servers that use them.
 */
#include "common/http.h"

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/testing/loopback_server.h"

namespace vlm::http {
namespace {

using vlm::testing::HttpReply;
using vlm::testing::HttpRequest;
using vlm::testing::LoopbackServer;
using vlm::testing::TestCertificates;

// Five-second limits let a transfer that hangs fail its test instead of blocking the run. Tests
// that need a tighter or additional limit change a copy of these options.
ClientOptions quick() {
    ClientOptions o;
    o.connect_timeout = std::chrono::seconds(5);
    o.read_timeout = std::chrono::seconds(5);
    return o;
}

// redact_url gives the form fit for messages, and url_host the bare name for comparing hosts.
TEST(HttpAddress, RedactionAndHost) {
    struct Case {
        const char* url;
        const char* shown;
        const char* host;
    };
    const Case cases[] = {
        {"https://api.example.net/v1/Games?apikey=SECRET&name=x", "https://api.example.net/v1/Games", "api.example.net"},
        {"https://user:pw@Host.Example:8443/p#frag", "https://Host.Example:8443/p", "host.example"},
        {"http://127.0.0.1:80?x=1", "http://127.0.0.1:80", "127.0.0.1"},
        {"https://[::1]:9/a?b", "https://[::1]:9/a", "[::1]"},
        {"no-scheme/path?q", "no-scheme/path", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(redact_url(c.url), c.shown) << c.url;
        EXPECT_EQ(url_host(c.url), c.host) << c.url;
    }
}

TEST(HttpClient, FetchesFollowsRedirectsAndSendsHeadersAndBodies) {
    // "/old" answers with a relative Location, so the client has to resolve it against the
    // server's base; "/loop" points at itself and would never end without a redirect limit.
    LoopbackServer server([](const HttpRequest& r) {
        if (r.path() == "/old") return HttpReply::redirect(301, "/new?x=1");
        if (r.path() == "/new") return HttpReply::text(200, "moved here");
        if (r.path() == "/post") return HttpReply::text(200, r.method + ":" + r.body);
        if (r.path() == "/loop") return HttpReply::redirect(302, "/loop");
        if (r.path() == "/raw") return HttpReply::raw_bytes(std::string("garbage without a status line\r\n\r\n"));
        return HttpReply::text(404, "nope");
    });
    Client client(quick());

    auto got = client.fetch(Request::get(server.base() + "/old", {{"User-Agent", "tester/1"}, {"Accept", "text/x"}}));
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->head.status, 200);
    EXPECT_EQ(got->body, "moved here");
    // final_url names the address that gave the answer, with its query left intact, unlike the
    // addresses in error texts.
    EXPECT_EQ(got->head.final_url, server.base() + "/new?x=1");
    // "moved here" is 10 bytes: the head describes the last reply, not the 301 before it.
    EXPECT_EQ(got->head.content_length, 10u);
    // Request 0 is the one for "/old", so this shows the headers on the first hop.
    const auto first = server.requests().at(0);
    EXPECT_EQ(first.header("User-Agent"), "tester/1");
    EXPECT_EQ(first.header("Accept"), "text/x");

    auto posted = client.fetch(Request::post(server.base() + "/post", "a=1&b=2",
                                             {{"Content-Type", "application/x-www-form-urlencoded"}}));
    ASSERT_TRUE(posted) << posted.error().text;
    EXPECT_EQ(posted->body, "POST:a=1&b=2");
    EXPECT_EQ(server.requests().back().header("Content-Type"), "application/x-www-form-urlencoded");
    // With an Expect header the client could hold the body back until the server sent an interim
    // answer.
    EXPECT_FALSE(server.requests().back().header("Expect"));

    // Failures: a status (its text without the query), a redirect loop,
    // an answer that is no HTTP.
    auto missing = client.fetch(Request::get(server.base() + "/gone?apikey=SECRET"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::Status);
    EXPECT_EQ(missing.error().status, 404);
    // Comparing the whole text proves that the query is gone and also pins the wording.
    EXPECT_EQ(missing.error().text, server.base() + "/gone: status code 404");

    auto looping = client.fetch(Request::get(server.base() + "/loop?token=SECRET"));
    ASSERT_FALSE(looping);
    EXPECT_EQ(looping.error().kind, ErrorKind::Transport);
    EXPECT_EQ(looping.error().text.find("SECRET"), std::string::npos) << looping.error().text;
    // Four requests came before: /old, /new, /post and /gone. The loop may add six, the first
    // request and at most five followed redirects.
    EXPECT_LE(server.request_count(), 4u + 6u);

    auto garbage = client.fetch(Request::get(server.base() + "/raw"));
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().kind, ErrorKind::Transport);
}

// One 64 KiB body is served in several shapes: with or without a declared length, stalled after
// 1000 bytes, or cut off there.
TEST(HttpClient, BodiesCapsAndTimeouts) {
    const std::string big(64 * 1024, 'x');
    // The handler holds the body by reference, so big is declared before the server and outlives
    // it.
    LoopbackServer server([&](const HttpRequest& r) {
        HttpReply reply = HttpReply::text(200, big);
        if (r.path() == "/unsized") reply.content_length = false;
        if (r.path() == "/stall") {
            // A minute: only the client's limits end it, however slow the machine.
            reply.pause_after = 1000;
            reply.pause = std::chrono::seconds(60);
        }
        if (r.path() == "/cut") {
            reply.pause_after = 1000;
            // The reply still declares 65536 bytes, so closing after 1000 leaves a shortfall the
            // client can detect. It has to be an error, not a short body passed off as whole.
            reply.close_after_pause = true;
        }
        return reply;
    });
    Client client(quick());

    auto unsized = client.fetch(Request::get(server.base() + "/unsized"));
    ASSERT_TRUE(unsized) << unsized.error().text;
    EXPECT_EQ(unsized->body, big);
    EXPECT_EQ(unsized->head.content_length, std::nullopt);

    // The cap is inclusive: 65536 bytes pass under a cap of 65536 and fail under 65535.
    EXPECT_TRUE(client.fetch(Request::get(server.base() + "/sized"), big.size()));
    auto over = client.fetch(Request::get(server.base() + "/sized"), big.size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ErrorKind::TooLarge);
    // No length is declared here, so the cap has to be applied to the bytes as they arrive.
    auto over_unsized = client.fetch(Request::get(server.base() + "/unsized"), 100);
    ASSERT_FALSE(over_unsized);
    EXPECT_EQ(over_unsized.error().kind, ErrorKind::TooLarge);

    auto cut = client.fetch(Request::get(server.base() + "/cut"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, ErrorKind::Transport);

    ClientOptions impatient = quick();
    // One second of silence has to end the transfer, long before the server's pause of 60 seconds
    // is over. The bound of 15 seconds below leaves room for a slow machine and still tells the
    // two apart.
    impatient.read_timeout = std::chrono::seconds(1);
    Client hurried(impatient);
    const auto start = std::chrono::steady_clock::now();
    auto stalled = hurried.fetch(Request::get(server.base() + "/stall"));
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind, ErrorKind::Transport);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "ended by the read time-out";

    ClientOptions bounded = quick();
    // This limit covers the whole transfer and, at 1.5 seconds, comes before the five-second read
    // time-out kept from quick().
    bounded.total_timeout = std::chrono::milliseconds(1500);
    auto overall = Client(bounded).fetch(Request::get(server.base() + "/stall"));
    ASSERT_FALSE(overall);
    EXPECT_EQ(overall.error().kind, ErrorKind::Transport);
}

// A StreamHandler may set just some of its callbacks; the handlers below leave the others empty.
// Each callback has its own way to end a transfer: on_progress returns false, on_data returns a
// failed Status, on_head returns false.
TEST(HttpClient, StreamingReportsProgressAndStops) {
    const std::string big(3 * 1024 * 1024, 'y');
    LoopbackServer server([&](const HttpRequest&) { return HttpReply::text(200, big, "application/octet-stream"); });
    Client client(quick());

    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
    std::string received;
    StreamHandler collect;
    collect.on_data = [&](std::string_view piece) -> vlm::Status {
        received.append(piece);
        return {};
    };
    // Progress may repeat a value but never go back, and the last report must equal the full size,
    // 3145728 bytes. The total is known here because the server declares the length.
    collect.on_progress = [&](std::uint64_t got, std::optional<std::uint64_t> all) {
        EXPECT_GE(got, last);
        last = got;
        total = all;
        return true;
    };
    auto whole = client.stream(Request::get(server.base() + "/f"), collect);
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(whole->received, big.size());
    EXPECT_EQ(received.size(), big.size());
    EXPECT_EQ(last, big.size());
    EXPECT_EQ(total, big.size());

    // Cancel half-way; a sink error; a head that declines the body.
    StreamHandler cancel;
    // The first report of 1048576 bytes or more returns false, which ends the transfer with about
    // two thirds of the body still to come.
    cancel.on_progress = [](std::uint64_t got, std::optional<std::uint64_t>) { return got < 1024 * 1024; };
    auto cancelled = client.stream(Request::get(server.base() + "/f"), cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);

    StreamHandler full_disk;
    // The sink's own message must reach the caller unchanged, so that a full disk is not reported
    // as a network failure.
    full_disk.on_data = [](std::string_view) -> vlm::Status { return vlm::fail("No space left on device"); };
    auto sink = client.stream(Request::get(server.base() + "/f"), full_disk);
    ASSERT_FALSE(sink);
    EXPECT_EQ(sink.error().kind, ErrorKind::Sink);
    EXPECT_EQ(sink.error().text, "No space left on device");

    std::uint64_t bytes_seen = 0;
    StreamHandler head_only;
    // For a 200 this returns false and declines the body. Unlike a cancel, that is a success: the
    // result has stopped set and still carries the head, and on_data must not see a single byte.
    head_only.on_head = [](const Head& h) { return h.status != 200; };
    head_only.on_data = [&](std::string_view p) -> vlm::Status {
        bytes_seen += p.size();
        return {};
    };
    auto stopped = client.stream(Request::get(server.base() + "/f?k=v"), head_only);
    ASSERT_TRUE(stopped) << stopped.error().text;
    EXPECT_TRUE(stopped->stopped);
    EXPECT_EQ(stopped->head.final_url, server.base() + "/f?k=v");
    EXPECT_EQ(bytes_seen, 0u);
}

// An exception thrown in any of the three callbacks must come back as an ordinary error from
// stream, not escape to the caller or end the process.
TEST(HttpClient, AThrowingHandlerEndsTheTransferNotTheProcess) {
    LoopbackServer server([](const HttpRequest&) { return HttpReply::text(200, std::string(256 * 1024, 'z')); });
    Client client(quick());
    struct Case {
        const char* where;
        StreamHandler handler;
    };
    // Each case sets one callback only, so a failure can be traced to the place named in where.
    std::vector<Case> cases(3);
    cases[0].where = "on_data";
    cases[0].handler.on_data = [](std::string_view) -> vlm::Status { throw std::bad_alloc(); };
    cases[1].where = "on_head";
    cases[1].handler.on_head = [](const Head&) -> bool { throw std::runtime_error("broken head"); };
    cases[2].where = "on_progress";
    cases[2].handler.on_progress = [](std::uint64_t, std::optional<std::uint64_t>) -> bool {
        throw std::bad_alloc();
    };
    for (const auto& c : cases) {
        auto got = client.stream(Request::get(server.base() + "/big"), c.handler);
        ASSERT_FALSE(got) << c.where;
        EXPECT_NE(got.error().text.find("transfer stopped"), std::string::npos) << c.where << ": " << got.error().text;
    }
    // The client is still usable afterwards.
    auto again = client.fetch(Request::get(server.base() + "/big"));
    ASSERT_TRUE(again) << again.error().text;
    // The same Client served the three broken transfers, so a full body here shows that none of
    // them left state behind that spoils the next one.
    EXPECT_EQ(again->body.size(), 256u * 1024);
}

TEST(HttpClient, ADrippingServerEndsAtTheLowSpeedLimit) {
    // A byte every 200 ms keeps the read time-out satisfied for ever (the
    // whole body would take 200 s).
    LoopbackServer server([](const HttpRequest&) {
        HttpReply r = HttpReply::text(200, "drip");
        r.repeat = 1000;
        r.drip = std::chrono::milliseconds(200);
        return r;
    });
    ClientOptions o = quick();
    // Five sends a second stay far below 1024, so the rate is too low for the whole one-second
    // window and the transfer ends, although data keeps arriving.
    o.low_speed_limit = 1024;
    o.low_speed_time = std::chrono::seconds(1);
    Client client(o);
    const auto start = std::chrono::steady_clock::now();
    auto got = client.fetch(Request::get(server.base() + "/slow"));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorKind::Transport);
    EXPECT_LT(took, std::chrono::seconds(15)) << "ended by the low-speed limit";
}

// Two authorities are created: the client is told to trust the first, and the second signs for a
// server that must be refused.
TEST(HttpClient, HttpsVerifiesCertificates) {
    auto dir = vlm::TempDir::create("http-tls");
    ASSERT_TRUE(dir);
    auto trusted = TestCertificates::create(dir->path() / "", {"files.mirror.test"});
    ASSERT_TRUE(trusted) << trusted.error().to_string();
    std::filesystem::create_directories(dir->path() / "other");
    auto stranger = TestCertificates::create(dir->path() / "other", {});
    ASSERT_TRUE(stranger);

    LoopbackServer good([](const HttpRequest& r) {
        // The target is a plain http address, so the strict client below must stop at the redirect
        // itself.
        if (r.path() == "/down") return HttpReply::redirect(302, "http://127.0.0.1:1/plain");
        return HttpReply::text(200, "secure");
    }, *trusted);
    LoopbackServer bad([](const HttpRequest&) { return HttpReply::text(200, "impostor"); }, *stranger);
    LoopbackServer plain([](const HttpRequest&) { return HttpReply::text(200, "plain"); });

    ClientOptions o = quick();
    o.ca_file = trusted->ca_file.string();
    // The pin makes the name lead to the loopback server without DNS. The certificate was created
    // for that name, so the request by name passes verification as well.
    o.resolve = {good.pin("files.mirror.test")};
    Client client(o);
    auto ok = client.fetch(Request::get(good.base() + "/x"));
    ASSERT_TRUE(ok) << ok.error().text;
    EXPECT_EQ(ok->body, "secure");
    auto named = client.fetch(Request::get(good.base_for("files.mirror.test") + "/x"));
    ASSERT_TRUE(named) << named.error().text;

    // Another authority's certificate, or the system's store, is refused.
    auto impostor = client.fetch(Request::get(bad.base() + "/x?secret=1"));
    ASSERT_FALSE(impostor);
    EXPECT_EQ(impostor.error().kind, ErrorKind::Transport);
    EXPECT_EQ(impostor.error().text.find("secret"), std::string::npos);
    EXPECT_FALSE(Client(quick()).fetch(Request::get(good.base() + "/x")));
    // Verification fails during the TLS handshake, before any request is sent, so the query never
    // reached the other server.
    EXPECT_EQ(bad.request_count(), 0u);

    // https only: plain addresses and redirects to them are refused.
    ClientOptions strict = o;
    // The copy keeps the trusted authority and the pin, so the refusals below come from https_only
    // and not from a certificate.
    strict.https_only = true;
    Client secure(strict);
    EXPECT_TRUE(secure.fetch(Request::get(good.base() + "/x")));
    EXPECT_FALSE(secure.fetch(Request::get(plain.base() + "/x")));
    EXPECT_FALSE(secure.fetch(Request::get(good.base() + "/down")));
    // The refusal must come before anything is sent: the plain server saw no request at all.
    EXPECT_EQ(plain.request_count(), 0u);
}

}  // namespace
}  // namespace vlm::http
