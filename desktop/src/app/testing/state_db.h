#pragma once
// The state database as a test reaches it: after the queued writes, the
// file made and brought up to date by the writer thread's own opening (as
// when the desktop starts), then read the way start-up reads its keys or
// opened beside the program's connection.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/services.h"
#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::app {

// The writer thread opens the file afresh, as at start-up: its folder,
// file and schema are made and an older file is brought up to date.
inline std::optional<std::filesystem::path> reopen_state_db(const std::filesystem::path& program_dir) {
    const auto path = state_db_path(program_dir);
    if (!path) return std::nullopt;
    (void)flush_state_writes(std::chrono::seconds(10));
    close_state_connections();
    if (!queue_state_write(program_dir, [](db::Connection&) {})) return std::nullopt;
    (void)flush_state_writes(std::chrono::seconds(10));
    return path;
}

// A connection of the test's own to the state file.
inline std::optional<db::Connection> open_state_db(const std::filesystem::path& program_dir) {
    const auto path = reopen_state_db(program_dir);
    if (!path) return std::nullopt;
    auto conn = db::Connection::open(path->string(), db::OpenFlags::read_write_create);
    if (!conn || !conn->exec("PRAGMA busy_timeout = 5000;")) return std::nullopt;
    return std::move(*conn);
}

// One state key as start-up reads it; nothing when absent.
inline std::optional<std::string> read_state_value(const std::filesystem::path& program_dir, std::string_view key) {
    const auto path = reopen_state_db(program_dir);
    if (!path) return std::nullopt;
    auto keys = open_state_keys(*path);
    return keys ? keys->get(key) : std::nullopt;
}

}  // namespace vlm_desktop::app
