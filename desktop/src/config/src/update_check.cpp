#include "desktop/src/config/update_check.h"

#include <charconv>
#include <string>

#include "common/thread.h"

namespace vlm_desktop::config {
namespace {

std::optional<std::uint32_t> parse_part(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
    }
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    const auto first = text.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view major = text.substr(0, first);
    std::string_view rest = text.substr(first + 1);
    const auto second = rest.find('.');
    std::string_view minor = rest.substr(0, second);
    std::string_view patch = second == std::string_view::npos ? std::string_view("0") : rest.substr(second + 1);
    auto a = parse_part(major), b = parse_part(minor), c = parse_part(patch);
    if (!a || !b || !c) return std::nullopt;
    return Version{*a, *b, *c};
}

std::optional<bool> is_newer_version(std::string_view remote, std::string_view local) {
    auto r = parse_version(remote), l = parse_version(local);
    if (!r || !l) return std::nullopt;
    return *r > *l;
}

void spawn_update_check_thread(std::function<void()> job) {
    auto thread = vlm::Thread::spawn(vlm::ThreadOptions{"update-check", 2u << 20}, std::move(job));
    if (thread) thread->detach();
}

}  // namespace vlm_desktop::config
