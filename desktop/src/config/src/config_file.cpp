/*
 * Protects a config file that cannot be used from being lost when a save replaces it, by putting
 * it under the same name plus ".bad". One function renames a file that cannot be opened, the other
 * copies one that can be read but is damaged. Failures are logged, not thrown.
 */
#include "desktop/src/config/src/config_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/log.h"

namespace vlm_desktop::config::detail {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view log_target_in_config_file = "vlm_desktop::app";
}

void move_unreadable_aside(const fs::path& path, std::string_view failure_line) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link gets as far as the open below.
    // Other types, such as directories, skip that test and are renamed.
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return;
    if (fs::is_regular_file(status) || fs::is_symlink(status)) {
        // O_NONBLOCK keeps the open from waiting when a link leads to a FIFO.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno == ENOENT) return;  // a dangling link: nothing to keep
    }
    fs::path bad = path;
    bad += ".bad";
    fs::rename(path, bad, ec);
    if (ec) vlm::log::error(log_target_in_config_file, failure_line, {{"error", ec.message()}});
}

bool keep_bad_copy(const fs::path& path, std::string_view failure_line, vlm::log::Level level) {
    std::error_code ec;
    fs::path bad = path;
    bad += ".bad";
    fs::copy_file(path, bad, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        vlm::log::emit(level, log_target_in_config_file, failure_line, {{"error", ec.message()}});
        return false;
    }
    return true;
}

}  // namespace vlm_desktop::config::detail
