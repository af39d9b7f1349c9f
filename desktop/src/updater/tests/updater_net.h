#pragma once
// One loopback HTTPS server standing in for the code-hosting service and
// every download host, with the environment that points the jobs at it.
#include <string>

#include "common/testing/loopback_server.h"
#include "desktop/src/updater/env.h"

namespace vlm_desktop::updater::testing {

using vlm::testing::HttpReply;
using vlm::testing::HttpRequest;

class UpdaterNet {
public:
    UpdaterNet() : net_("updater-net") {}

    void route(vlm::testing::RoutedHttpsServer::Route r) { net_.route(std::move(r)); }

    std::string url(const std::string& path) const { return net_.server().base() + path; }

    UpdaterEnv env() const {
        UpdaterEnv e;
        e.endpoints.code_raw = net_.server().base();
        e.endpoints.code_api = net_.server().base();
        e.endpoints.release_account = "acct";
        e.endpoints.releases_token = "";
        e.endpoints.ca_file = net_.certs().ca_file.string();
        return e;
    }

    std::vector<HttpRequest> requests() const { return net_.server().requests(); }
    // A folder of the test's own, removed at its end.
    const std::filesystem::path& folder() const { return net_.folder(); }

private:
    vlm::testing::RoutedHttpsServer net_;
};

}  // namespace vlm_desktop::updater::testing
