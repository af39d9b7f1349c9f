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

inline const char* const service_hosts[] = {"api.igdb.test",   "images.igdb.test",      "id.twitch.test",
                                            "api.tgdb.test",   "img.video.test",        "www.mirror.test",
                                            "download1.mirror.test", "download2.cdn.test", "files.elsewhere.test",
                                            "cdn.tgdb.test"};

class ScraperNet {
public:
    using Route = std::function<HttpReply(const std::string& host, const HttpRequest&)>;

    ScraperNet() {
        auto dir = vlm::TempDir::create("scraper-net");
        if (!dir) throw std::runtime_error("temp dir");
        dir_ = std::move(*dir);
        auto certs = TestCertificates::create(dir_.path(), {"*.igdb.test", "*.twitch.test", "*.tgdb.test",
                                                            "*.video.test", "*.mirror.test", "*.cdn.test",
                                                            "*.elsewhere.test"});
        if (!certs) throw std::runtime_error(certs.error().to_string());
        certs_ = std::move(*certs);
        server_ = std::make_unique<LoopbackServer>(
            [this](const HttpRequest& r) {
                std::string host = r.header("Host").value_or("");
                host = host.substr(0, host.find(':'));
                Route route;
                {
                    std::lock_guard lock(mutex_);
                    route = route_;
                }
                return route ? route(host, r) : HttpReply::text(404, "no route");
            },
            certs_);
    }

    void route(Route r) {
        std::lock_guard lock(mutex_);
        route_ = std::move(r);
    }

    // https://{host}:{port}
    std::string base(const std::string& host) const { return server_->base_for(host); }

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
        s.ca_file = certs_.ca_file.string();
        for (const char* h : service_hosts) e.resolve.push_back(server_->pin(h));
        e.exe_folder = dir_.path();
        e.clock = [] { return vlm::Result<std::uint64_t>(1'700'000'000); };
        return e;
    }

    const std::filesystem::path& folder() const { return dir_.path(); }
    const TestCertificates& certs() const { return certs_; }
    std::vector<HttpRequest> requests() const { return server_->requests(); }

private:
    vlm::TempDir dir_;
    TestCertificates certs_;
    mutable std::mutex mutex_;
    Route route_;
    std::unique_ptr<LoopbackServer> server_;
};

// Every message waiting on the channel, in order.
inline std::vector<ScraperMsg> drain(vlm::Receiver<ScraperMsg>& rx) {
    std::vector<ScraperMsg> out;
    while (auto m = rx.try_recv()) out.push_back(std::move(*m));
    return out;
}

// The messages of one kind.
template <class T>
std::vector<T> only(const std::vector<ScraperMsg>& msgs) {
    std::vector<T> out;
    for (const auto& m : msgs) {
        if (auto* p = std::get_if<T>(&m)) out.push_back(*p);
    }
    return out;
}

}  // namespace vlm_desktop::scraper::testing
