#pragma once
// Process-wide SQLite settings, made before the first connection opens,
// and the names both programs give SQLite. Included only by code that
// links SQLite.
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace vlm {

// SQLite keeps no count of the memory it holds: that count takes one lock
// shared by every connection in the process, and lists read on several
// threads at once would queue on it. Settings made after SQLite has
// started are refused and change nothing, so every opener calls this.
inline void sqlite_process_setup() {
    static std::once_flag once;
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// The URI of a file read as one that cannot change (a database on a disk
// or in a folder that takes no writes, where SQLite could make no -shm
// file): its absolute path with every byte but the unreserved ones and "/"
// escaped. Open it with SQLITE_OPEN_READONLY | SQLITE_OPEN_URI.
inline std::string sqlite_immutable_uri(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string& native = ec ? path.native() : absolute.native();
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : native) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0F];
        }
    }
    return uri + "?immutable=1";
}

}  // namespace vlm
