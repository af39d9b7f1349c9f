/*
 * Checks the scraper's web layer from the bottom up: building and reading text first, then
 * requests, redirects and downloads against the loopback server. The text tests are tables and
 * need no network. The others set a route, make an agent from the test environment and judge both
 * the returned result and the requests the server recorded. Much of the file is about what must
 * not happen: a secret in a log or error text, a request sent on to another host, a partial file
 * left on disk or a transfer without end.
 */
#include "desktop/src/scraper/web.h"

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/scraper/tests/scraper_net.h"
#include "platform/disk_space.h"
#include "platform/testing/disk_space_fake.h"

namespace vlm_desktop::scraper {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::HttpRequest;
using testing::ScraperNet;
using vlm::testing::LoopbackServer;
using namespace std::chrono_literals;

TEST(ScraperText, EncodingExtensionsAndNumbers) {
    EXPECT_EQ(url_encode("Tom & Jerry"), "Tom%20%26%20Jerry");
    EXPECT_EQ(url_encode("A-z_0.9~"), "A-z_0.9~");
    EXPECT_EQ(url_encode("Pok\u00e9mon/1?"), "Pok%C3%A9mon%2F1%3F");

    // The query is cut off first, so "c.PnG?q=/x.mp4" gives "png". A last part without a dot is
    // itself taken as the extension if it is short, which is why "abc" passes and "snapshot" does
    // not. A trailing slash gives an empty extension, which differs from none.
    const std::pair<const char*, std::optional<std::string>> ext[] = {
        {"https://h/p/image.JPG?x=1", "jpg"}, {"https://h/file.backup", std::nullopt},
        {"https://h/snapshot", std::nullopt}, {"https://h/abc", "abc"},
        {"https://h/dir/", ""},               {"https://h/a.b/c.PnG?q=/x.mp4", "png"},
    };
    for (const auto& [url, want] : ext) EXPECT_EQ(url_file_extension(url), want) << url;
    // Only letters and digits become a stored file's extension.
    EXPECT_EQ(safe_extension("https://h/a.WebP", "png"), "webp");
    // A refused extension is replaced by the caller's fallback, not trimmed to its good letters:
    // "p%2F" does not become "p".
    EXPECT_EQ(safe_extension("https://h/a.p%2F", "png"), "png");
    EXPECT_EQ(safe_extension("https://h/a.j\xc3\xa9", "png"), "png");
    // An empty extension falls back as well, so a stored name does not end in a bare dot.
    EXPECT_EQ(safe_extension("https://h/dir/", "mp4"), "mp4");
    EXPECT_EQ(decimal_text(0), "0");
    // The largest 64-bit value, 2^64 - 1; a detour through a signed number or a double would spoil
    // it.
    EXPECT_EQ(decimal_text(18446744073709551615u), "18446744073709551615");
}

TEST(ScraperText, IgdbQueryForms) {
    const std::string fields(igdb_game_fields);
    // The length pins the field list that both query forms contain, so an accidental edit shows up
    // here.
    EXPECT_EQ(fields.size(), 303u);
    // Double quotes are dropped because they would end the quoted title inside the query. The
    // platform form also drops the apostrophe ("Mans"), while the search form below keeps it
    // ("Man's").
    EXPECT_EQ(igdb_platform_query("Ms. \"Pac\" Man's", 52),
              fields + " where name ~ *\"Ms. Pac Mans\"* & platforms = (52); limit 5;");
    EXPECT_EQ(igdb_search_query("Ms. \"Pac\" Man's"), "search \"Ms. Pac Man's\"; " + fields + " limit 5;");
}

TEST(ScraperText, JsonReaders) {
    using nlohmann::json;
    EXPECT_EQ(json_image_id(json::parse(R"({"image_id": "abc"})")), "abc");
    // A value of the wrong type, or a document that is not an object, yields no id and no
    // exception, since the JSON comes from outside.
    EXPECT_EQ(json_image_id(json::parse(R"({"image_id": 5})")), std::nullopt);
    EXPECT_EQ(json_image_id(json::parse(R"(["abc"])")), std::nullopt);

    const json tgdb = json::parse(R"({"data": {"publishers": {"7": {"name": "Capcom"}, "8": {"name": 3}}}})");
    // The list holds the number 7 while the table is keyed by the text "7", so the id is converted
    // for the lookup. An id that is text or negative, an empty list and an absent table all give
    // no name.
    EXPECT_EQ(tgdb_lookup_name(tgdb, "publishers", json::parse("[7, 8]")), "Capcom");
    EXPECT_EQ(tgdb_lookup_name(tgdb, "publishers", json::parse("[8]")), std::nullopt);
    EXPECT_EQ(tgdb_lookup_name(tgdb, "publishers", json::parse("[]")), std::nullopt);
    EXPECT_EQ(tgdb_lookup_name(tgdb, "publishers", json::parse("[\"7\"]")), std::nullopt);
    EXPECT_EQ(tgdb_lookup_name(tgdb, "publishers", json::parse("[-7]")), std::nullopt);
    EXPECT_EQ(tgdb_lookup_name(tgdb, "developers", json::parse("[7]")), std::nullopt);

    struct Token {
        const char* body;
        std::optional<std::uint64_t> expires;  // none: an error
    };
    // The token must be a string or the answer is an error. The lifetime is more lenient: absent,
    // negative, fractional or written as text, it falls back to 3600 seconds.
    const Token tokens[] = {
        {R"({"access_token": "t", "expires_in": 5000})", 5000}, {R"({"access_token": "t"})", 3600},
        {R"({"access_token": "t", "expires_in": -5})", 3600},   {R"({"access_token": "t", "expires_in": 12.5})", 3600},
        {R"({"access_token": "t", "expires_in": "60"})", 3600}, {R"({"expires_in": 60})", std::nullopt},
        {R"({"access_token": 1})", std::nullopt},               {R"(["access_token"])", std::nullopt},
    };
    for (const auto& t : tokens) {
        auto got = parse_token_answer(t.body);
        // Asserted, not just expected, because the branch below reads t.expires and relies on both
        // being set or unset together.
        ASSERT_EQ(got.has_value(), t.expires.has_value()) << t.body;
        if (got) {
            EXPECT_EQ(got->expires_in, *t.expires) << t.body;
        } else {
            EXPECT_EQ(got.error().to_string(), "IGDB: no access_token in response");
        }
    }
    EXPECT_FALSE(parse_token_answer("not json"));
}

TEST(ScraperWeb, TokenRequestSendsTheCredentialsInTheBody) {
    ScraperNet net;
    net.route([](const std::string&, const HttpRequest&) {
        return HttpReply::text(200, R"({"access_token": "fresh", "expires_in": 4000})");
    });
    ScraperAgent agent(net.env());
    // The blank and the ampersand are there to test the encoding: sent raw, "s3cr&t" would reach
    // the server as the value "s3cr" and a separate field "t".
    auto token = request_igdb_token(agent, "my id", "s3cr&t");
    ASSERT_TRUE(token) << token.error().to_string();
    EXPECT_EQ(token->access_token, "fresh");
    EXPECT_EQ(token->expires_in, 4000u);
    const auto r = net.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    // The whole target is compared, which shows that nothing was added as a query string, where
    // servers and proxies commonly log it.
    EXPECT_EQ(r.target, "/oauth2/token");
    EXPECT_EQ(r.body, "client_id=my%20id&client_secret=s3cr%26t&grant_type=client_credentials");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("User-Agent"), "vlm_desktop/0.2");
}

TEST(ScraperWeb, RequestsCapsAndSecrets) {
    ScraperNet net;
    const std::string marker = "MARKER-SECRET-7731";
    net.route([&](const std::string&, const HttpRequest& r) {
        // One byte over the 10 MiB limit is refused, and exactly 10485760 bytes are accepted by
        // the route after it, so the limit is inclusive.
        if (r.path() == "/big") return HttpReply::text(200, std::string(10 * 1024 * 1024 + 1, ' '));
        if (r.path() == "/exact") return HttpReply::text(200, std::string(10 * 1024 * 1024, ' '));
        // Echoing the request body lets the returned text prove that the query arrived unchanged.
        if (r.path() == "/v4/games") return HttpReply::text(200, r.body);
        // Everything else is refused, so that the search and the token request below both fail
        // while carrying the marker.
        return HttpReply::text(403, "forbidden");
    });
    ScraperAgent agent(net.env());
    // Capture starts before the first request, so the loop over the events sees whatever all of
    // them logged.
    vlm::log::ScopedCapture log;

    auto exact = http_get_json_text(agent, net.base("api.tgdb.test") + "/exact");
    ASSERT_TRUE(exact) << exact.error().text;
    EXPECT_EQ(exact->size(), 10u * 1024 * 1024);
    auto big = http_get_json_text(agent, net.base("api.tgdb.test") + "/big");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, vlm::http::ErrorKind::TooLarge);

    auto posted = igdb_post(agent, net.base("api.igdb.test") + "/v4/games", "cid", "tok", "fields name;");
    ASSERT_TRUE(posted);
    EXPECT_EQ(*posted, "fields name;");
    const auto r = net.requests().back();
    EXPECT_EQ(r.header("Client-ID"), "cid");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_EQ(r.header("Accept"), "application/json");

    // TheGamesDB's key travels in the query; a failure's text leaves it out.
    const auto url = tgdb_search_url(agent.env.endpoints, marker, "Pac Man", 23);
    EXPECT_NE(url.find("apikey=" + marker + "&name=Pac%20Man&fields=players,publishers,genres,rating,developers,"
                       "overview&filter[platform]=23"),
              std::string::npos);
    auto refused = http_get_json_text(agent, url);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, net.base("api.tgdb.test") + "/v1/Games/ByGameName: status code 403");
    // Here the marker is the client secret, which travels in the body, while in the search before
    // it was the key in the URL.
    auto token = request_igdb_token(agent, "id", marker);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().to_string().find(marker), std::string::npos);
    for (const auto& e : log.sink().events()) EXPECT_EQ(e.message.find(marker), std::string::npos) << e.message;

    // A certificate from another authority is refused.
    ScraperEnv untrusted = net.env();
    untrusted.endpoints.ca_file.clear();
    ScraperAgent stranger(untrusted);
    // The same address succeeded at the top of the test, so only the missing CA file can account
    // for the failure.
    EXPECT_FALSE(http_get_json_text(stranger, net.base("api.tgdb.test") + "/exact"));
}

TEST(ScraperWeb, DownloadsIntoFiles) {
    ScraperNet net;
    net.route([](const std::string&, const HttpRequest& r) {
        if (r.path() == "/cut.png") {
            // The reply promises 200000 bytes and the connection closes after 50000, so the client
            // can tell that the body is incomplete.
            HttpReply reply = HttpReply::text(200, std::string(200000, 'c'), "image/png");
            reply.pause_after = 50000;
            reply.close_after_pause = true;
            return reply;
        }
        if (r.path() == "/missing.png") return HttpReply::text(404, "");
        return HttpReply::text(200, "PNG" + r.path(), "image/png");
    });
    ScraperAgent agent(net.env());
    const fs::path folder = net.folder() / "media";
    fs::create_directories(folder);

    // The two hosts differ on purpose: the first belongs to the mirror's domain and the second
    // does not, which decides the Referer header checked below.
    ASSERT_TRUE(download_to_file(agent, net.base("download1.mirror.test") + "/a.png", folder / "a.png"));
    ASSERT_TRUE(download_to_file(agent, net.base("files.elsewhere.test") + "/b.png", folder / "b.png"));
    std::ifstream a(folder / "a.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), "PNG/a.png");
    // Taken before the failing downloads, so the list holds just these two requests.
    const auto requests = net.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Only the file-hosting service's hosts see its page as Referer.
    EXPECT_EQ(requests[0].header("Referer"), net.base("www.mirror.test") + "/");
    EXPECT_FALSE(requests[1].header("Referer"));
    EXPECT_EQ(requests[1].header("User-Agent"), "vlm_desktop/0.2");

    // A broken-off body or a failed status leaves nothing behind, and an
    // earlier file of the same name stays as it was.
    std::ofstream(folder / "keep.png") << "old";
    EXPECT_FALSE(download_to_file(agent, net.base("files.elsewhere.test") + "/cut.png", folder / "cut.png"));
    EXPECT_FALSE(download_to_file(agent, net.base("files.elsewhere.test") + "/cut.png", folder / "keep.png"));
    EXPECT_FALSE(download_to_file(agent, net.base("files.elsewhere.test") + "/missing.png", folder / "missing.png"));
    // Listing the folder also catches a leftover temporary file, whatever its name, which a check
    // for cut.png alone would miss.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png", "keep.png"}));
    std::ifstream keep(folder / "keep.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keep), {}), "old");
    // Readable by a cabinet running under another account.
    EXPECT_EQ(fs::status(folder / "a.png").permissions() & fs::perms::all, fs::perms(0644));
}

TEST(ScraperWeb, TheTokenRequestFollowsNoRedirect) {
    // Atomic because the server's handler may run on another thread than the test.
    std::atomic<int> plain_hits{0};
    LoopbackServer plain([&](const HttpRequest&) {
        ++plain_hits;
        return HttpReply::text(200, R"({"access_token": "stolen"})");
    });
    ScraperNet net;
    std::string target;
    net.route([&](const std::string& host, const HttpRequest&) {
        // A 307 tells the client to repeat the same method and body, so following it would hand
        // the client secret to the new host. target is captured by reference and set before each
        // request.
        if (host == "id.twitch.test") return HttpReply::redirect(307, target);
        // The other host would answer with a usable token, so a followed redirect would show up as
        // a success and not hide behind some other failure.
        return HttpReply::text(200, R"({"access_token": "other host"})");
    });
    ScraperAgent agent(net.env());
    // The two destinations are a plain HTTP server and an HTTPS host with a valid certificate, so
    // neither a check of the scheme nor of the certificate would be enough to pass.
    for (const std::string& to : {plain.base() + "/oauth2/token", net.base("files.elsewhere.test") + "/oauth2/token"}) {
        SCOPED_TRACE(to);
        target = to;
        auto token = request_igdb_token(agent, "id", "the-secret");
        EXPECT_FALSE(token);
    }
    EXPECT_EQ(plain_hits.load(), 0);
    // This list covers the HTTPS hosts only; the plain server keeps its own count above.
    for (const auto& r : net.requests()) {
        EXPECT_EQ(r.header("Host").value_or("").find("elsewhere"), std::string::npos) << "the secret went on";
    }
}

// IGDB and TheGamesDB requests follow a redirect within their own host
// and none to another: the query and the Client-ID never reach it and its
// answer is never taken for the service's.
TEST(ScraperWeb, ApiRequestsFollowNoRedirectToAnotherHost) {
    ScraperNet net;
    net.route([&](const std::string& host, const HttpRequest& r) {
        if (host == "files.elsewhere.test") return HttpReply::text(200, R"([{"id": 666, "name": "other host"}])");
        if (r.path() == "/v4/games") return HttpReply::redirect(307, net.base("files.elsewhere.test") + "/v4/games");
        // A Location without a host stays on the server that sent it, which makes this the
        // redirect that may be followed.
        if (r.path() == "/v4/moved") return HttpReply::redirect(307, "/v4/here");
        if (r.path() == "/v4/here") return HttpReply::text(200, R"([{"id": 1, "name": "IGDB's own"}])");
        // A Location that begins with two slashes keeps the scheme but names a new host, so it
        // must be resolved before hosts are compared; at a glance it looks like a local path.
        if (r.path() == "/v1/Games/ByGameName") return HttpReply::redirect(302, "//files.elsewhere.test/v1/x");
        return HttpReply::text(404, "");
    });
    ScraperAgent agent(net.env());
    const std::string igdb = net.base("api.igdb.test");
    auto refused = igdb_post(agent, igdb + "/v4/games", "the-client-id", "tok", "fields name;");
    ASSERT_FALSE(refused);
    // The refusal names the address it would have gone to, so a maintainer can see from the error
    // where the service pointed.
    EXPECT_NE(refused.error().text.find("redirect to another host refused (" + net.base("files.elsewhere.test") +
                                        "/v4/games)"),
              std::string::npos)
        << refused.error().text;
    auto followed = igdb_post(agent, igdb + "/v4/moved", "the-client-id", "tok", "fields name;");
    ASSERT_TRUE(followed) << followed.error().text;
    // The text comes from /v4/here, so the POST was carried through to the second address.
    EXPECT_EQ(*followed, R"([{"id": 1, "name": "IGDB's own"}])");
    auto tgdb = http_get_json_text(agent, tgdb_search_url(agent.env.endpoints, "KEY", "Pac", std::nullopt));
    ASSERT_FALSE(tgdb);
    EXPECT_NE(tgdb.error().text.find("redirect to another host refused"), std::string::npos) << tgdb.error().text;
    // The refused request had the key in its query, which must not be copied into the error text.
    EXPECT_EQ(tgdb.error().text.find("KEY"), std::string::npos) << tgdb.error().text;
    for (const auto& r : net.requests())
        EXPECT_EQ(r.header("Host").value_or("").find("elsewhere"), std::string::npos) << "a request went on: " << r.target;
}

TEST(ScraperWeb, AMirrorDownloadEndsAtHttpsOnAMirrorHost) {
    std::atomic<int> plain_hits{0};
    LoopbackServer plain([&](const HttpRequest&) {
        ++plain_hits;
        return HttpReply::text(200, "PNGplain", "image/png");
    });
    ScraperNet net;
    // A download from the mirror may move between hosts of its two domains, here mirror.test and
    // cdn.test. The three paths try a plain HTTP address, a foreign HTTPS host and the CDN. The
    // first two would deliver a good picture, so their failure can only come from the redirect
    // rule.
    net.route([&](const std::string& host, const HttpRequest& r) {
        if (host == "download1.mirror.test" && r.path() == "/to-http.png")
            return HttpReply::redirect(302, plain.base() + "/x.png");
        if (host == "download1.mirror.test" && r.path() == "/to-elsewhere.png")
            return HttpReply::redirect(302, net.base("files.elsewhere.test") + "/x.png");
        if (host == "download1.mirror.test" && r.path() == "/to-cdn.png")
            return HttpReply::redirect(302, net.base("download2.cdn.test") + "/x.png");
        return HttpReply::text(200, "PNG" + host, "image/png");
    });
    ScraperAgent agent(net.env());
    const fs::path folder = net.folder() / "media";
    fs::create_directories(folder);
    EXPECT_FALSE(download_to_file(agent, net.base("download1.mirror.test") + "/to-http.png", folder / "a.png"));
    EXPECT_FALSE(download_to_file(agent, net.base("download1.mirror.test") + "/to-elsewhere.png", folder / "b.png"));
    // Zero hits means the plain address was refused before any request was sent to it, not after
    // looking at its answer.
    EXPECT_EQ(plain_hits.load(), 0);
    EXPECT_TRUE(fs::is_empty(folder));
    ASSERT_TRUE(download_to_file(agent, net.base("download1.mirror.test") + "/to-cdn.png", folder / "c.png"));
    // The body contains the host that served it, which proves that the redirect to the CDN was
    // followed.
    EXPECT_EQ(vlm::read_file(folder / "c.png").value_or(""), "PNGdownload2.cdn.test");
}

TEST(ScraperWeb, MediaDownloadsEndAtTheirLimits) {
    ScraperNet net;
    net.route([](const std::string&, const HttpRequest& r) {
        // The body is 1 MiB, so repeat gives the size in MiB: 60 for the first two paths and
        // 100000, nearly 98 GiB, for the endless one.
        HttpReply reply = HttpReply::text(200, std::string(1 << 20, 'm'), "video/mp4");
        if (r.path() == "/sixty-mib-no-length.png") {
            reply.repeat = 60;
            // Without a length the client cannot know the size beforehand and has to count bytes
            // as they arrive; the next path announces its length, so it can be refused at once.
            reply.content_length = false;
        } else if (r.path() == "/announced-big.png") {
            reply.repeat = 60;
        } else if (r.path() == "/drip.png") {
            // One byte every 300 ms is about 3 bytes a second, and 1000 of them take 5 minutes.
            // That is far below the 1024 bytes a second demanded in the case below, so the
            // slow-transfer rule should end it after about a second.
            reply.body = "d";
            reply.repeat = 1000;
            reply.drip = std::chrono::milliseconds(300);
        } else if (r.path() == "/endless.mp4") {
            reply.repeat = 100'000;
            reply.content_length = false;
            reply.pause_after = 0;
            reply.pause = std::chrono::milliseconds(0);
        }
        return reply;
    });
    vlm::platform::FakeDiskSpace disk;
    // Room for the head's check, then the volume is nearly full.
    struct Filling : vlm::platform::DiskSpace {
        // Mutable because free_bytes is const. The first answer is 10 GiB and each later one 50
        // MiB, below the 100 MiB to be kept free, so only a check repeated during the transfer
        // notices the shortage.
        mutable int asked = 0;
        vlm::Result<std::uint64_t> free_bytes(const fs::path&) const override {
            return ++asked == 1 ? (10ull << 30) : (50ull << 20);
        }
    } filling;
    struct Case {
        const char* what;
        std::string path;
        MediaDownloadLimits limits;
        std::function<void(ScraperEnv&)> env;
        bool cancel_later = false;
        std::chrono::milliseconds within;  // from the start, or from the cancel
        bool disk_short = false;
    };
    // Each limit ends a transfer that would otherwise run for minutes or for
    // ever; the bounds leave room for a busy machine.
    const std::uint64_t image_cap = media_size_cap(MediaKind::artwork(1));
    // In each case the first limit is the largest size and the second the number of bytes to keep
    // free. The endless cases give 0 for the size, so it is the time limit, the cancel or the disk
    // that has to end them.
    const Case cases[] = {
        {"a body without a length over the image cap", "/sixty-mib-no-length.png", {image_cap, 0}, {}, false, 30'000ms},
        {"an announced length over the cap", "/announced-big.png", {image_cap, 0}, {}, false, 10'000ms},
        {"a dripping server", "/drip.png", {image_cap, 0},
         [](ScraperEnv& e) {
             e.low_speed_bytes = 1024;
             e.low_speed_time = 1'000ms;
         },
         false, 15'000ms},
        {"an endless body past the overall limit", "/endless.mp4", {0, 0},
         [](ScraperEnv& e) { e.total_time = 1'500ms; }, false, 15'000ms},
        {"an endless body and Cancel", "/endless.mp4", {0, 0}, {}, true, 5'000ms},
        {"too little room before the body", "/endless.mp4", {0, 100ull << 20},
         [&](ScraperEnv& e) { e.disk = &disk; }, false, 15'000ms, true},
        {"the disk filling up while writing", "/endless.mp4", {0, 100ull << 20},
         [&](ScraperEnv& e) { e.disk = &filling; }, false, 15'000ms, true},
    };
    // Half of the 100 MiB that the case wants to keep. Setting it after the table is fine, since
    // the case holds only a reference to the disk.
    disk.set("/", 50ull << 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScraperEnv env = net.env();
        if (c.env) c.env(env);
        // The agent gets a pointer to this flag, so the flag is declared first and outlives it.
        std::atomic<bool> cancel{false};
        ScraperAgent agent(env, &cancel);
        const fs::path folder = net.folder() / "limits";
        fs::create_directories(folder);
        std::thread canceller;
        auto start = std::chrono::steady_clock::now();
        if (c.cancel_later) {
            canceller = std::thread([&] {
                // The delay lets the transfer get going, so that the cancel hits a running body
                // and not the connection being set up.
                std::this_thread::sleep_for(800ms);
                start = std::chrono::steady_clock::now();  // read once joined
                cancel = true;
            });
        }
        const auto got = download_to_file(agent, net.base("files.elsewhere.test") + c.path, folder / "m.bin", c.limits);
        const auto ended = std::chrono::steady_clock::now();
        // The join must come before start is read, because the other thread writes it. It must
        // also precede the assertion, whose early return would destroy a joinable thread and end
        // the program. ended was taken before the join, so waiting here does not count.
        if (canceller.joinable()) canceller.join();
        const auto took = ended - start;
        ASSERT_FALSE(got);
        // A shortage of space is reported apart from other failures, so the caller can stop the
        // whole job and not just skip one file.
        EXPECT_EQ(got.error().disk_short.has_value(), c.disk_short) << got.error().error.to_string();
        EXPECT_LT(took, c.within);
        EXPECT_TRUE(fs::is_empty(folder)) << "nothing left behind";
        fs::remove_all(folder);
    }
}

TEST(ScraperWeb, FreeSpaceFloor) {
    vlm::platform::FakeDiskSpace disk;
    // No server is needed here: the check uses only the disk in the environment.
    ScraperEnv env;
    env.disk = &disk;
    ScraperConfig cfg;
    cfg.min_free_mb = 500;
    cfg.texts.insufficient_disk = "{free} of {min}";
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();

    // Unknown space never stops a job.
    EXPECT_FALSE(check_free_space(tx, "/media/x", cfg, env));
    disk.set("/", 300ull << 20);
    // True means that the job has to stop, and the message has then already been sent. 300 and 500
    // in its text are MiB.
    EXPECT_TRUE(check_free_space(tx, "/media/x", cfg, env));
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(std::get<msg::DiskFull>(*got).text, "300 of 500");
    // Five bytes above the floor is enough: the check stops a job only when space is short of 500
    // MiB.
    disk.set("/", (500ull << 20) + 5);
    EXPECT_FALSE(check_free_space(tx, "/media/x", cfg, env));
    // Empty, not closed: the sender is still alive, so this shows that neither passing check sent
    // a message.
    EXPECT_EQ(rx.try_recv().status(), vlm::RecvStatus::empty);
}

}  // namespace
}  // namespace vlm_desktop::scraper
