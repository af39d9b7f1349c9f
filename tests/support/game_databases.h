#pragma once
// Game database files made and written with the desktop manager's own
// code, for the cabinet's tests. The desktop writes these files and the
// cabinet reads them, so the cabinet's fixtures come from the writer
// rather than from a copy of its statements. The desktop's headers stay
// behind this one.
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/error.h"

namespace vlm::test_support {

// Creates a game database as the desktop does (or brings an existing
// file up to the current form).
vlm::Status create_game_database(const std::filesystem::path& path);

// The statements of the older file format: no migration columns and no
// play_history, `genres.parent_id` declared against `genres`.
std::string_view legacy_game_schema_sql();

// One connection of the desktop's to a database file, owned by one thread.
class DesktopDb {
public:
    // Opens the file the way the desktop opens a game database: the busy
    // timeout, its read-write settings, the schema brought up to date.
    static vlm::Result<DesktopDb> open_game_db(const std::filesystem::path& path);
    // A plain read-write connection; a missing file is created empty and
    // an existing one is left as it is.
    static vlm::Result<DesktopDb> open_plain(const std::filesystem::path& path);

    DesktopDb(DesktopDb&&) noexcept;
    DesktopDb& operator=(DesktopDb&&) noexcept;
    ~DesktopDb();

    // Runs one or more statements separated by semicolons.
    vlm::Status exec(std::string_view sql);

private:
    struct Impl;
    explicit DesktopDb(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vlm::test_support
