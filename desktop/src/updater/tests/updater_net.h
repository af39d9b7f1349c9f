#pragma once
// One loopback HTTPS server standing in for the code-hosting service and
// every download host, with the environment that points the jobs at it.
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/fs.h"
#include "common/testing/loopback_server.h"
#include "desktop/src/updater/env.h"

namespace vlm_desktop::updater::testing {

using vlm::testing::HttpReply;
using vlm::testing::HttpRequest;
using vlm::testing::LoopbackServer;
using vlm::testing::TestCertificates;

class UpdaterNet {
public:
    using Route = std::function<HttpReply(const HttpRequest&)>;

    UpdaterNet() {
        auto dir = vlm::TempDir::create("updater-net");
        if (!dir) throw std::runtime_error(dir.error().to_string());
        dir_ = std::move(*dir);
        auto certs = TestCertificates::create(dir_.path());
        if (!certs) throw std::runtime_error(certs.error().to_string());
        certs_ = std::move(*certs);
        server_ = std::make_unique<LoopbackServer>(
            [this](const HttpRequest& r) {
                Route route;
                {
                    std::lock_guard lock(mutex_);
                    route = route_;
                }
                return route ? route(r) : HttpReply::text(404, "no route");
            },
            certs_);
    }

    void route(Route r) {
        std::lock_guard lock(mutex_);
        route_ = std::move(r);
    }

    std::string url(const std::string& path) const { return server_->base() + path; }

    UpdaterEnv env() const {
        UpdaterEnv e;
        e.endpoints.code_raw = server_->base();
        e.endpoints.code_api = server_->base();
        e.endpoints.release_account = "acct";
        e.endpoints.releases_token = "";
        e.endpoints.ca_file = certs_.ca_file.string();
        return e;
    }

    std::vector<HttpRequest> requests() const { return server_->requests(); }
    // A folder of the test's own, removed at its end.
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    vlm::TempDir dir_;
    TestCertificates certs_;
    mutable std::mutex mutex_;
    Route route_;
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace vlm_desktop::updater::testing
