#pragma once
// The update check: the version texts it compares, the query of the
// latest published release and the background thread it runs on.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/channel.h"
#include "common/service_endpoints.h"

namespace vlm_desktop::config {

struct Version {
    std::uint32_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};

// "major.minor[.patch]": each part an optional "+" and decimal digits
// within 32 bits, nothing else; the third part is the whole rest of the
// text (so "1.2.3.4" does not parse). A missing patch reads as 0.
std::optional<Version> parse_version(std::string_view text);

// Runs `job` on a detached thread named "update-check" (2 MiB stack). The
// job owns what it captures, normally the sending end of the result
// channel; when the thread cannot be made the job is dropped unstarted,
// which closes that channel.
void spawn_update_check_thread(std::function<void()> job);

// This program's own version.
inline constexpr std::string_view built_in_version = "1.0.2";

// The outcome of one check: the published version is not newer, a newer
// one is published (`text` its version), or the check failed (`text` why).
struct UpdateStatus {
    enum class Kind : std::uint8_t { UpToDate, Available, Error };
    Kind kind = Kind::UpToDate;
    std::string text;

    static UpdateStatus up_to_date() { return {Kind::UpToDate, {}}; }
    static UpdateStatus available(std::string version) { return {Kind::Available, std::move(version)}; }
    static UpdateStatus error(std::string why) { return {Kind::Error, std::move(why)}; }
    bool operator==(const UpdateStatus&) const = default;
};
// The debug form used in log lines: UpToDate, Available("1.0.3"), Error("...").
std::string debug_text(const UpdateStatus& s);

// Where and how the check asks. The API address and the release account
// are settings of the build; tests point the address at a local server.
struct UpdateCheckSettings {
    std::string api_base = vlm::ServiceEndpoints::built_in().code_api;
    std::string release_account = vlm::ServiceEndpoints::built_in().release_account;
    std::string ca_file = vlm::ServiceEndpoints::built_in().ca_file;
    // The running program's folder: a "vlm_desktop.update_test.enable"
    // file there makes any published version count as newer.
    std::optional<std::filesystem::path> exe_folder;
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds read_timeout{10};  // longest wait between received bytes
    // As the downloads: slower than `low_speed_bytes` a second for
    // `low_speed_time` fails (a byte now and then does not keep it alive),
    // and the whole check lasts at most `total_timeout`.
    long low_speed_bytes = 1024;
    std::chrono::milliseconds low_speed_time{30'000};
    std::chrono::milliseconds total_timeout{300'000};
};

inline constexpr std::string_view update_test_sentinel = "vlm_desktop.update_test.enable";

// The address of the release whose notes carry the published version.
std::string release_address(const UpdateCheckSettings& settings);

// Judges the release query's answer body: the first line of its "body"
// text, trimmed, is the published version.
UpdateStatus evaluate_release_answer(std::string_view answer, bool test_mode);

// Runs one check (blocking, bounded by the settings' time-outs).
UpdateStatus run_update_check(const UpdateCheckSettings& settings);

}  // namespace vlm_desktop::config
