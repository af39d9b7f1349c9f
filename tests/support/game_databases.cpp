/*
 * Wraps the desktop's database layer behind a private Impl, so tests that include the header
 * compile without the desktop's own headers. Both factories return a failed open as an error;
 * otherwise they move the opened handle into an Impl, which exec reaches through connection().
 */
#include "tests/support/game_databases.h"

#include <string>
#include <utility>
#include <variant>

#include "desktop/src/db/sqlite.h"
#include "desktop/src/db/system_db.h"

namespace vlm::test_support {

namespace db = vlm_desktop::db;

vlm::Status create_game_database(const std::filesystem::path& path) {
    auto made = db::open_system_db(path.string());
    if (!made) return vlm::fail(made.error());
    return {};
}

std::string_view legacy_game_schema_sql() { return db::kLegacySchemaSql; }

struct DesktopDb::Impl {
    // open_game_db stores a SystemDb and open_plain a bare Connection; exec need not know which.
    std::variant<db::SystemDb, db::Connection> conn;

    db::Connection& connection() {
        if (auto* system = std::get_if<db::SystemDb>(&conn)) return system->conn();
        return std::get<db::Connection>(conn);
    }
};

DesktopDb::DesktopDb(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr can only delete a complete Impl. A moved-from DesktopDb holds
// a null impl_, so exec must not be called on it.
DesktopDb::DesktopDb(DesktopDb&&) noexcept = default;
DesktopDb& DesktopDb::operator=(DesktopDb&&) noexcept = default;
DesktopDb::~DesktopDb() = default;

vlm::Result<DesktopDb> DesktopDb::open_game_db(const std::filesystem::path& path) {
    auto system = db::open_system_db(path.string());
    if (!system) return vlm::fail(system.error());
    return DesktopDb(std::make_unique<Impl>(Impl{std::move(*system)}));
}

vlm::Result<DesktopDb> DesktopDb::open_plain(const std::filesystem::path& path) {
    auto conn = db::Connection::open(path.string(), db::OpenFlags::read_write_create);
    if (!conn) return vlm::fail(conn.error());
    return DesktopDb(std::make_unique<Impl>(Impl{std::move(*conn)}));
}

vlm::Status DesktopDb::exec(std::string_view sql) { return impl_->connection().exec(std::string(sql)); }

}  // namespace vlm::test_support
