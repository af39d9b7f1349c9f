/*
 * Lets scraper tests run the real HTTPS client against replies made in the test. ScraperNet owns
 * the server and builds a ScraperEnv whose endpoints, host pins and certificate authority lead
 * back to it. A test sets a route, makes an agent from env(), runs the code and then reads
 * requests() to see what was sent. The two helpers below turn the scraper's message channel into
 * lists that can be compared.
 */
#pragma once
// One loopback HTTPS server that stands in for every outside service of
// the scraper: each service's host name is pinned to it, and the test's
// route answers by host and path.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/testing/loopback_server.h"
#include "desktop/src/scraper/web.h"

namespace vlm_desktop::scraper::testing {

using vlm::testing::HttpReply;
using vlm::testing::HttpRequest;
using vlm::testing::LoopbackServer;
using vlm::testing::TestCertificates;

// A new host needs an entry here to be pinned and a matching wildcard in the constructor below for
// its certificate. A wildcard covers one label: "*.tgdb.test" fits cdn.tgdb.test but not
// a.cdn.tgdb.test.
inline const char* const service_hosts[] = {"api.igdb.test",   "images.igdb.test",      "id.twitch.test",
                                            "api.tgdb.test",   "img.video.test",        "www.mirror.test",
                                            "download1.mirror.test", "download2.cdn.test", "files.elsewhere.test",
                                            "cdn.tgdb.test"};

class ScraperNet {
public:
    using Route = std::function<HttpReply(const std::string& host, const HttpRequest&)>;

    ScraperNet()
        : net_("scraper-net", {"*.igdb.test", "*.twitch.test", "*.tgdb.test", "*.video.test", "*.mirror.test",
                               "*.cdn.test", "*.elsewhere.test"}) {}

    void route(Route r) {
        net_.route([r = std::move(r)](const HttpRequest& req) {
            std::string host = req.header("Host").value_or("");
            // The header carries the port too, so "api.igdb.test:4433" is cut to "api.igdb.test".
            // Without a colon, find gives npos and the whole name is kept.
            host = host.substr(0, host.find(':'));
            return r(host, req);
        });
    }

    // https://{host}:{port}
    std::string base(const std::string& host) const { return net_.server().base_for(host); }

    // Each call builds a fresh value, so a test can change its copy, for example to clear the CA
    // file, without touching another agent's.
    ScraperEnv env() const {
        ScraperEnv e;
        auto& s = e.endpoints;
        s.igdb_api = base("api.igdb.test");
        s.igdb_images = base("images.igdb.test");
        s.twitch_token = base("id.twitch.test");
        s.tgdb_api = base("api.tgdb.test");
        s.video_thumbnails = base("img.video.test");
        s.mirror_web = base("www.mirror.test");
        s.mirror_domain = "mirror.test";
        s.mirror_cdn_domain = "cdn.test";
        s.mirror_index_key = {};
        s.ca_file = net_.certs().ca_file.string();
        for (const char* h : service_hosts) e.resolve.push_back(net_.server().pin(h));
        e.exe_folder = net_.folder();
        // A fixed time keeps code that reads the clock repeatable.
        e.clock = [] { return vlm::Result<std::uint64_t>(1'700'000'000); };
        return e;
    }

    const std::filesystem::path& folder() const { return net_.folder(); }
    const TestCertificates& certs() const { return net_.certs(); }
    std::vector<HttpRequest> requests() const { return net_.server().requests(); }

private:
    vlm::testing::RoutedHttpsServer net_;
};

// Every message waiting on the channel, in order.
inline std::vector<ScraperMsg> drain(vlm::Receiver<ScraperMsg>& rx) {
    // try_recv does not wait, so drain is called after the scrape has returned; whatever is sent
    // later is left for the next drain.
    std::vector<ScraperMsg> out;
    while (auto m = rx.try_recv()) out.push_back(std::move(*m));
    return out;
}

// The messages of one kind.
template <class T>
std::vector<T> only(const std::vector<ScraperMsg>& msgs) {
    std::vector<T> out;
    for (const auto& m : msgs) {
        // Matches are copied, so the result stays valid when msgs is a temporary such as
        // drain(rx).
        if (auto* p = std::get_if<T>(&m)) out.push_back(*p);
    }
    return out;
}

}  // namespace vlm_desktop::scraper::testing
