// Opening a system's game database, its counts and its wheel lists.
#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/core/database.h"
#include "vizodu/core/search.h"

namespace vlm_core::database {

namespace {

// A read-only handle never asks for a journal mode: the file keeps
// whatever mode the desktop gave it. It is a writable connection that
// refuses writes, because only such a connection may checkpoint the
// write-ahead log and remove the -wal and -shm files when it is the last
// one to close; a connection opened read-only leaves them behind.
constexpr std::string_view kReadOnlyPragmas =
    "PRAGMA query_only   = ON;\n"
    "PRAGMA synchronous  = NORMAL;\n"
    "PRAGMA cache_size   = -32000;\n"
    "PRAGMA temp_store   = MEMORY;\n"
    "PRAGMA foreign_keys = ON;\n";

constexpr std::string_view kReadWritePragmas =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous  = NORMAL;\n"
    "PRAGMA cache_size   = -8000;\n"
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA busy_timeout = 3000;\n";

constexpr int kOpenBusyTimeoutMs = 5000;

constexpr std::string_view kListSelect =
    "SELECT\n"
    "  g.id,\n"
    "  g.name,\n"
    "  COALESCE(\n"
    "    NULLIF(NULLIF(g.filename, ''), NULL),\n"
    "    g.name\n"
    "  ) AS rom_stem,\n"
    "  COALESCE(g.is_fav,     0),\n"
    "  CASE WHEN g.clone_of IS NOT NULL AND g.clone_of != '' AND g.clone_of != '0'\n"
    "       THEN 1 ELSE 0 END,\n"
    "  COALESCE(g.clone_of,   ''),\n"
    "  COALESCE(g.rating,     0),\n"
    "  COALESCE(g.gemus,      '')\n"
    "FROM games g\n"
    "LEFT JOIN genres      ON g.genre_id      = genres.id\n"
    "LEFT JOIN years       ON g.year_id       = years.id\n"
    "LEFT JOIN publishers  ON g.publisher_id  = publishers.id\n";

// The whole list by name, read in two passes: the order from the name
// index alone, the rows by a straight walk of the table. Walking the index
// and looking every row up in the table costs about twice as much on a
// large system.
constexpr std::string_view kNameOrderSelect = "SELECT g.id FROM games g ORDER BY g.name COLLATE NOCASE ASC";
constexpr std::string_view kRowOrderSuffix = "ORDER BY g.id";

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

WheelItem WheelItem::for_system(std::string system_name) {
    WheelItem item;
    item.rom = system_name;
    item.name = std::move(system_name);
    return item;
}

std::string_view ordering_text(WheelSort sort) {
    switch (sort) {
        case WheelSort::Name: return "g.name COLLATE NOCASE ASC";
        case WheelSort::Year: return "years.name ASC, g.name COLLATE NOCASE ASC";
        case WheelSort::Genre: return "genres.name COLLATE NOCASE ASC, g.name COLLATE NOCASE ASC";
        case WheelSort::TimesPlayed: return "g.times_played DESC, g.name COLLATE NOCASE ASC";
        case WheelSort::Rating: return "g.rating DESC, g.name COLLATE NOCASE ASC";
    }
    return "g.name COLLATE NOCASE ASC";
}

std::string rom_stem_of(std::string_view file_name) {
    const auto sep = file_name.find_last_of("\\/");
    std::string_view part = sep == std::string_view::npos ? file_name : file_name.substr(sep + 1);
    const auto dot = part.rfind('.');
    if (dot == std::string_view::npos) return std::string(part);
    const std::string_view ext = part.substr(dot + 1);
    bool ok = !ext.empty() && ext.size() <= 5 && is_ascii_alpha(ext.front());
    for (char c : ext) ok = ok && (is_ascii_alpha(c) || is_ascii_digit(c));
    return std::string(ok ? part.substr(0, dot) : part);
}

vlm::Result<WheelItem> wheel_item_from_row(sqlite3_stmt* row) {
    WheelItem item;
    const auto id = sql::column_int64_lenient(row, 0);
    if (!id) return vlm::fail("fila de juego sin id entero");
    item.id = *id;
    item.name = sql::column_text(row, 1).value_or("");
    const auto file = sql::column_text(row, 2);
    item.rom = rom_stem_of(file && !file->empty() ? *file : item.name);
    item.is_fav = sql::column_int64_lenient(row, 3).value_or(0) != 0;
    item.is_clone = sql::column_int64_lenient(row, 4).value_or(0) != 0;
    item.clone_of = sql::column_text(row, 5).value_or("");
    item.rating = sql::column_int64_lenient(row, 6).value_or(0);
    item.gemus = sql::column_text(row, 7).value_or("");
    return item;
}

GameDb::GameDb(std::filesystem::path path, sql::Connection conn)
    : path_(std::move(path)), conn_(std::move(conn)) {}

vlm::Result<GameDb> GameDb::open(const std::filesystem::path& path, std::string_view system,
                                 bool read_only) {
    // A file the user may not write is still opened, read-only, by SQLite
    // itself.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    auto conn = sql::Connection::open(path, flags, kOpenBusyTimeoutMs);
    if (!conn) {
        return vlm::fail(vlm::Error(
            fmt::format("No se pudo abrir ({}) {}", read_only ? "readonly" : "rw", sql::display_path(path)),
            conn.error()));
    }
    // A file that is no database is refused by a plain read before any
    // pragma can leave a -wal or -shm beside it.
    if (auto st = conn->batch(sql::kProbe); !st) return vlm::fail(st.error());
    if (auto st = conn->batch(read_only ? kReadOnlyPragmas : kReadWritePragmas); !st)
        return vlm::fail(st.error());
    vlm::log::debug(kLogTarget,
                    read_only ? "Base de datos abierta (readonly)" : "Base de datos abierta (read-write)",
                    {{"system", system}});
    return GameDb(path, std::move(*conn));
}

vlm::Result<GameDb> GameDb::open_read_only(const std::filesystem::path& path, std::string_view system) {
    return open(path, system, true);
}

vlm::Result<GameDb> GameDb::open_read_write(const std::filesystem::path& path, std::string_view system) {
    return open(path, system, false);
}

vlm::Result<std::int64_t> GameDb::count_games() const {
    return conn_.scalar_int64("SELECT COUNT(*) FROM games");
}

std::int64_t GameDb::count_favorites() const {
    return conn_.scalar_int64("SELECT COUNT(*) FROM games WHERE is_fav = 1").value_or(0);
}

bool GameDb::count_games_with_genre() const {
    // Games point at their genre through genre_id; a genre counts when its
    // row exists and has a name.
    // Asked from the few genres through the games' genre index, not from
    // every game: a large system without genres answers at once.
    auto n = conn_.scalar_int64(
        "SELECT EXISTS (SELECT 1 FROM genres WHERE genres.name IS NOT NULL AND genres.name != '' "
        "AND EXISTS (SELECT 1 FROM games g WHERE g.genre_id = genres.id))");
    return n && *n > 0;
}

namespace {

// Steps a wheel list statement to its end, appending its entries.
vlm::Status read_wheel_items(sql::Statement& stmt, std::vector<WheelItem>& items) {
    for (;;) {
        auto more = stmt.step();
        if (!more) return vlm::fail(more.error());
        if (!*more) return {};
        auto item = wheel_item_from_row(stmt.raw());
        if (!item) return vlm::fail(item.error());
        items.push_back(std::move(*item));
    }
}

// Steps a statement whose first column is a game's id to its end,
// appending the ids.
vlm::Status read_game_ids(sql::Statement& stmt, std::vector<std::int64_t>& ids) {
    for (;;) {
        auto more = stmt.step();
        if (!more) return vlm::fail(more.error());
        if (!*more) return {};
        auto id = sql::column_int64_lenient(stmt.raw(), 0);
        if (!id) return vlm::fail("fila de juego sin id entero");
        ids.push_back(*id);
    }
}

}  // namespace

vlm::Result<std::vector<WheelItem>> GameDb::query_all_by_name() const {
    std::vector<WheelItem> result;
    auto st = conn_.deferred_transaction([&]() -> vlm::Status {
        // Both passes read one snapshot of the file.
        std::vector<std::int64_t> order;
        {
            auto stmt = conn_.prepare_cached(kNameOrderSelect);
            if (!stmt) return vlm::fail(stmt.error());
            if (auto got = read_game_ids(*stmt, order); !got) return got;
        }
        std::vector<WheelItem> rows;
        rows.reserve(order.size());
        {
            auto stmt = conn_.prepare_cached(std::string(kListSelect) + std::string(kRowOrderSuffix));
            if (!stmt) return vlm::fail(stmt.error());
            if (auto st = read_wheel_items(*stmt, rows); !st) return st;
        }
        // The table walk comes in id order: each id of the name order is
        // found by binary search, and the rows are put in that order where
        // they stand (no second list of a large system is made).
        constexpr std::uint32_t kUnplaced = UINT32_MAX;
        std::vector<std::int64_t> row_ids;
        row_ids.reserve(rows.size());
        for (const auto& row : rows) row_ids.push_back(row.id);
        std::vector<std::uint32_t> place(rows.size(), kUnplaced);
        std::uint32_t placed = 0;
        for (std::int64_t id : order) {
            auto it = std::lower_bound(row_ids.begin(), row_ids.end(), id);
            if (it != row_ids.end() && *it == id) place[static_cast<std::size_t>(it - row_ids.begin())] = placed++;
        }
        // Rows the name order did not list (none within one snapshot) go.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (place[i] == kUnplaced) continue;
            if (kept != i) {
                rows[kept] = std::move(rows[i]);
                place[kept] = place[i];
            }
            ++kept;
        }
        rows.resize(kept);
        place.resize(kept);
        for (std::size_t i = 0; i < rows.size(); ++i)
            while (place[i] != i) {
                const std::uint32_t to = place[i];
                std::swap(rows[i], rows[to]);
                std::swap(place[i], place[to]);
            }
        result = std::move(rows);
        return {};
    });
    if (!st) return vlm::fail(st.error());
    return result;
}

vlm::Result<std::vector<WheelItem>> GameDb::query_name_order_window(std::uint64_t first, std::uint64_t count) const {
    std::vector<WheelItem> result;
    if (count == 0) return result;
    auto st = conn_.deferred_transaction([&]() -> vlm::Status {
        // The ids from the name order of the whole list, then each row by
        // its id: the order is the whole list's own.
        std::vector<std::int64_t> ids;
        {
            auto stmt = conn_.prepare_cached(std::string(kNameOrderSelect) + " LIMIT ?1 OFFSET ?2");
            if (!stmt) return vlm::fail(stmt.error());
            const auto capped = [](std::uint64_t v) { return static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX)); };
            if (auto b = stmt->bind_int64(1, capped(count)); !b) return b;
            if (auto b = stmt->bind_int64(2, capped(first)); !b) return b;
            if (auto got = read_game_ids(*stmt, ids); !got) return got;
        }
        auto stmt = conn_.prepare_cached(std::string(kListSelect) + "WHERE g.id = ?1");
        if (!stmt) return vlm::fail(stmt.error());
        result.reserve(ids.size());
        for (std::int64_t id : ids) {
            sqlite3_reset(stmt->raw());
            if (auto b = stmt->bind_int64(1, id); !b) return b;
            std::vector<WheelItem> row;
            if (auto read = read_wheel_items(*stmt, row); !read) return read;
            for (auto& item : row) result.push_back(std::move(item));
        }
        return {};
    });
    if (!st) return vlm::fail(st.error());
    return result;
}

vlm::Result<std::vector<WheelItem>> GameDb::query_wheel_items_filtered(const WheelFilter& filter) const {
    if (filter == WheelFilter{}) return query_all_by_name();
    std::vector<std::string> conditions;
    std::vector<std::string> params;
    if (filter.name_like) {
        // Typed text matches only itself: its %, _ and | are escaped, the
        // same way as in the search over every system.
        conditions.emplace_back("g.name LIKE ? ESCAPE '|'");
        params.push_back(search::like_contains_pattern(*filter.name_like));
    }
    if (filter.only_favorites) conditions.emplace_back("g.is_fav = 1");
    if (filter.only_classic) conditions.emplace_back("g.is_classic = 1");
    if (filter.hide_adult) conditions.emplace_back("(g.is_adult = 0 OR g.is_adult IS NULL)");
    if (filter.hide_clones) conditions.emplace_back("(g.clone_of = '0' OR g.clone_of IS NULL OR g.clone_of = '')");
    if (filter.genre) {
        conditions.emplace_back("genres.name = ?");
        params.push_back(*filter.genre);
    }
    if (filter.year) {
        conditions.emplace_back("years.name = ?");
        params.push_back(*filter.year);
    }
    if (filter.publisher) {
        conditions.emplace_back("publishers.name = ?");
        params.push_back(*filter.publisher);
    }

    std::string text(kListSelect);
    if (!conditions.empty()) {
        text += "WHERE ";
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            if (i) text += " AND ";
            text += conditions[i];
        }
        text += "\n";
    }
    text += "ORDER BY ";
    text += ordering_text(filter.sort);

    auto stmt = conn_.prepare_cached(text);
    if (!stmt) return vlm::fail(stmt.error());
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (auto st = stmt->bind_text(static_cast<int>(i + 1), params[i]); !st) return vlm::fail(st.error());
    }
    std::vector<WheelItem> items;
    if (auto st = read_wheel_items(*stmt, items); !st) return vlm::fail(st.error());
    return items;
}

std::vector<WheelItem> GameDb::query_wheel_items_default() const {
    WheelFilter filter;
    filter.only_favorites = true;
    auto items = query_wheel_items_filtered(filter);
    if (!items) return {};
    return std::move(*items);
}

}  // namespace vlm_core::database
