#pragma once
// Process-wide SQLite settings, made before the first connection opens.
// Included only by code that links SQLite.
#include <sqlite3.h>

#include <mutex>

namespace vlm {

// SQLite keeps no count of the memory it holds: that count takes one lock
// shared by every connection in the process, and lists read on several
// threads at once would queue on it. Settings made after SQLite has
// started are refused and change nothing, so every opener calls this.
inline void sqlite_process_setup() {
    static std::once_flag once;
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace vlm
