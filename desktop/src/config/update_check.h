#pragma once
// The update check's background thread and the version texts it compares.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vlm_desktop::config {

struct Version {
    std::uint32_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};

// "major.minor[.patch]": each part an optional "+" and decimal digits
// within 32 bits, nothing else; the third part is the whole rest of the
// text (so "1.2.3.4" does not parse). A missing patch reads as 0.
std::optional<Version> parse_version(std::string_view text);

// True when `remote` parses to a higher version than `local`; nothing
// when either does not parse.
std::optional<bool> is_newer_version(std::string_view remote, std::string_view local);

// Runs `job` on a detached thread named "update-check" (2 MiB stack). The
// job owns what it captures, normally the sending end of the result
// channel; when the thread cannot be made the job is dropped unstarted,
// which closes that channel.
void spawn_update_check_thread(std::function<void()> job);

}  // namespace vlm_desktop::config
