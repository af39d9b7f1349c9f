#pragma once
// Release references ("github-release:account/repository/tag") turned into
// the address of one release asset through the code-hosting releases API.
#include <expected>
#include <string>
#include <string_view>

#include "desktop/src/updater/env.h"

namespace vlm_desktop::updater {

struct ResolvedAsset {
    std::string url;   // what is downloaded
    std::string name;  // the asset's name as the service gives it
    bool operator==(const ResolvedAsset&) const = default;
};

inline constexpr std::string_view kReleasePrefix = "github-release:";

// A plain address comes back unchanged with `filename`; a release
// reference is looked up (one request for a named tag, up to five pages
// for "latest"). Blocks for the requests' length.
std::expected<ResolvedAsset, std::string> resolve_release_asset(const UpdaterEnv& env, std::string_view url,
                                                                std::string_view filename);

}  // namespace vlm_desktop::updater
