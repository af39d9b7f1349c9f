/*
 * Asks the release service for the notes of a release and decides whether the running program is
 * older. run_update_check fetches from release_address and hands the body to
 * evaluate_release_answer, which compares the version on the first line of the notes with the
 * built-in one. A failed fetch or an unusable answer comes back as an error status with a text.
 * The check waits for the network, and spawn_update_check_thread can run such a job in the
 * background.
 */
#include "desktop/src/config/update_check.h"

#include <charconv>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/http.h"
#include "common/log.h"
#include "common/thread.h"
#include "common/web_json.h"

namespace vlm_desktop::config {
namespace {

// Accepts digits after an optional plus, so "+5" gives 5 and "+" alone gives nothing. The loop
// refuses blanks and suffixes; from_chars then refuses a value above 4294967295 instead of letting
// it wrap.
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

// The thread is detached and cannot be joined, so the job must own or share whatever it uses. If
// the thread does not start, the job does not run and the caller is not told.
void spawn_update_check_thread(std::function<void()> job) {
    auto thread = vlm::Thread::spawn(vlm::ThreadOptions{"update-check", 2u << 20}, std::move(job));
    if (thread) thread->detach();
}

std::string debug_text(const UpdateStatus& s) {
    switch (s.kind) {
        case UpdateStatus::Kind::UpToDate: return "UpToDate";
        case UpdateStatus::Kind::Available: return fmt::format("Available(\"{}\")", s.text);
        case UpdateStatus::Kind::Error: break;
    }
    return fmt::format("Error(\"{}\")", s.text);
}

std::string release_address(const UpdateCheckSettings& settings) {
    std::string base = settings.api_base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/repos/" + settings.release_account + "/assets/releases/tags/vlm_bin";
}

namespace {

std::string_view trim_blanks(std::string_view s) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// Test mode replaces only the comparison at the end: the answer must still parse and carry a
// readable version, or the result is an error.
UpdateStatus evaluate_release_answer(std::string_view answer, bool test_mode) {
    auto parsed = vlm::web_json::parse(answer);
    if (!parsed) return UpdateStatus::error("Failed to read JSON: " + parsed.error());
    const nlohmann::json& value = *parsed;
    if (!value.is_object()) return UpdateStatus::error("release sin campo \"body\"");
    const auto body = value.find("body");
    if (body == value.end() || !body->is_string()) return UpdateStatus::error("release sin campo \"body\"");

    const std::string& notes = body->get_ref<const std::string&>();
    std::string_view line(notes);
    // Without a newline, find gives npos and the whole text stays. The line is a view into the
    // parsed value, which lives until the function returns; the status gets a copy.
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_blanks(line);
    if (line.empty()) return UpdateStatus::error("release notes vac\u00edas");

    const auto local = parse_version(built_in_version);
    const auto remote = parse_version(line);
    if (!local || !remote)
        return UpdateStatus::error(fmt::format("versi\u00f3n no parseable: local={} remota={}", built_in_version, line));
    if (test_mode || *remote > *local) return UpdateStatus::available(std::string(line));
    return UpdateStatus::up_to_date();
}

namespace {

constexpr std::string_view log_target = "vlm_desktop::updater";

bool test_mode_on(const UpdateCheckSettings& settings) {
    if (!settings.exe_folder) return false;
    std::error_code ec;
    // With the error code overload, a failed lookup counts as an absent file and does not throw.
    if (!std::filesystem::exists(*settings.exe_folder / update_test_sentinel, ec)) return false;
    vlm::log::info(log_target,
                   fmt::format("[update-check] {} presente: forzando Available para prueba local", update_test_sentinel));
    return true;
}

}  // namespace

UpdateStatus run_update_check(const UpdateCheckSettings& settings) {
    const bool test_mode = test_mode_on(settings);
    vlm::http::ClientOptions options;
    options.connect_timeout = settings.connect_timeout;
    options.read_timeout = settings.read_timeout;
    options.ca_file = settings.ca_file;
    options.low_speed_limit = settings.low_speed_bytes;
    options.low_speed_time = settings.low_speed_time;
    options.total_timeout = settings.total_timeout;
    // An https address is never left for plain http, also by a redirect.
    options.https_only = release_address(settings).starts_with("https://");
    vlm::http::Client client(options);
    auto answer = client.fetch(vlm::http::Request::get(
        release_address(settings),
        {{"User-Agent", "vlm-desktop-updater"}, {"Accept", "application/vnd.github+json"}}).own_host_only());
    if (!answer) return UpdateStatus::error(answer.error().text);
    return evaluate_release_answer(answer->body, test_mode);
}

}  // namespace vlm_desktop::config
