#pragma once
// The operating-system check both programs run at start. The Windows rule
// is a pure function so it can be tested anywhere; Linux always passes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/locale.h"

namespace vlm::platform {

struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

// Windows 10 or later passes; anything older fails. Minor and build do not
// matter.
bool windows_version_supported(const OsVersion& version);

// The Windows version of the running system; none on Linux (and on Windows
// when the kernel's version call is unavailable).
std::optional<OsVersion> windows_version();

// The start-up check: an unknown version passes, a known one follows the
// Windows rule.
inline bool os_check_passes(const std::optional<OsVersion>& version) {
    return !version || windows_version_supported(*version);
}
inline bool running_os_supported() { return os_check_passes(windows_version()); }

// The message shown when the check fails, in the user's language (English
// for languages outside the table). `product` starts the first line, e.g.
// "Velmora" or "Velmora Vizodu".
struct UnsupportedOsMessage {
    std::string text;  // two lines separated by one line feed
    std::string caption;
};
UnsupportedOsMessage unsupported_os_message(std::string_view product, LocaleLanguage language);

}  // namespace vlm::platform
