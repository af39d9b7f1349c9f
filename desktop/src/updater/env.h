#pragma once
// Where the emulator downloads reach the network: the service addresses of
// the build and, in tests, name pins towards loopback servers.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/http.h"
#include "common/service_endpoints.h"
#include "platform/disk_space.h"

namespace vlm_desktop::updater {

// Log target of every line of the downloads.
inline constexpr std::string_view kLogTarget = "vlm_desktop::ui::windows";

struct UpdaterEnv {
    vlm::ServiceEndpoints endpoints = vlm::ServiceEndpoints::built_in();
    // Name pins handed to the HTTP client ("host:port:address").
    std::vector<std::string> resolve;
    // Free space of the volumes downloads go to; null: the real file systems.
    const vlm::platform::DiskSpace* disk = nullptr;
    // The interface language of the failure texts (0 Spanish … 5 Italian).
    std::int64_t language = 0;

    // As the scraper's transfers: one slower than `low_speed_bytes` a second
    // for `low_speed_time` fails, so a server dripping its answer cannot
    // hold a download until its overall limit; an emulator or component
    // download lasts at most `download_time`.
    long low_speed_bytes = 1024;
    std::chrono::milliseconds low_speed_time{30'000};
    std::chrono::milliseconds download_time{300'000};

    const vlm::platform::DiskSpace& disk_space() const {
        return disk ? *disk : vlm::platform::system_disk_space();
    }

    // A client with the given overall time limit and the low-speed limit;
    // TLS always verified.
    vlm::http::ClientOptions client_options(std::chrono::milliseconds total, bool https_only) const {
        vlm::http::ClientOptions o;
        o.total_timeout = total;
        o.low_speed_limit = low_speed_bytes;
        o.low_speed_time = low_speed_time;
        o.read_timeout = std::chrono::milliseconds(0);
        o.ca_file = endpoints.ca_file;
        o.resolve = resolve;
        o.https_only = https_only;
        return o;
    }
};

}  // namespace vlm_desktop::updater
