// Opening a system's game database, its counts and its wheel lists.
#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/core/database.h"
#include "vizodu/core/packed_wheel_list.h"
#include "vizodu/core/search.h"
#include "platform/processors.h"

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

}  // namespace

// A handle that reads a list once, front to back, gains nothing from a
// large page cache; a small one is what its thread's heap keeps after it
// closed (a thread's heap gives back no free stretch below the trim
// threshold), 1 MB instead of 32 MB for each handle of a spread read.
const std::string_view kOnePassPragmas = "PRAGMA cache_size = -1024;\n";

namespace {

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
// The rows of the whole list: the stored columns a list entry is made of,
// without the joins its filters need; fill_wheel_item_from_columns gives
// them the meaning the list's own select gives them in SQL, which costs
// the database more per row.
// The adult flag at the end is only for the marks of a packed list.
constexpr std::string_view kRowOrderSelect =
    "SELECT g.id, g.name, g.filename, g.is_fav, g.clone_of, g.rating, g.gemus, g.is_adult FROM games g ORDER BY g.id";

// True the first time a file is opened without write access in this
// process: the log says so once per file, not at every open.
bool first_open_without_writes(const std::filesystem::path& path) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> seen;
    std::lock_guard lock(mutex);
    return seen.insert(path).second;
}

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

namespace {

// The file stem of `file_name` written into `out`, reusing its storage.
void assign_rom_stem(std::string_view file_name, std::string& out) {
    const auto sep = file_name.find_last_of("\\/");
    std::string_view part = sep == std::string_view::npos ? file_name : file_name.substr(sep + 1);
    const auto dot = part.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view ext = part.substr(dot + 1);
        bool ok = !ext.empty() && ext.size() <= 5 && is_ascii_alpha(ext.front());
        for (char c : ext) ok = ok && (is_ascii_alpha(c) || is_ascii_digit(c));
        if (ok) part = part.substr(0, dot);
    }
    out.assign(part);
}

// The first four columns both list selects share: id, name, file (an
// empty or missing one stands for the game's name) and the favourite flag.
bool fill_wheel_item_head(sqlite3_stmt* row, WheelItem& item) {
    const auto id = sql::column_int64_lenient(row, 0);
    if (!id) return false;
    item.id = *id;
    item.name.assign(sql::column_text_view(row, 1).value_or(std::string_view{}));
    const auto file = sql::column_text_view(row, 2);
    assign_rom_stem(file && !file->empty() ? *file : std::string_view(item.name), item.rom);
    item.is_fav = sql::column_int64_lenient(row, 3).value_or(0) != 0;
    return true;
}

// Fills `item` from one row of a wheel list statement, reusing the
// storage of its strings; false for a row without an integer id.
bool fill_wheel_item(sqlite3_stmt* row, WheelItem& item) {
    if (!fill_wheel_item_head(row, item)) return false;
    item.is_clone = sql::column_int64_lenient(row, 4).value_or(0) != 0;
    item.clone_of.assign(sql::column_text_view(row, 5).value_or(std::string_view{}));
    item.rating = sql::column_int64_lenient(row, 6).value_or(0);
    item.gemus.assign(sql::column_text_view(row, 7).value_or(std::string_view{}));
    return true;
}

// The same entry from the stored columns (id, name, filename, is_fav,
// clone_of, rating, gemus), decided here as the list's select decides it.
bool fill_wheel_item_from_columns(sqlite3_stmt* row, WheelItem& item) {
    if (!fill_wheel_item_head(row, item)) return false;
    // A parent is named unless the value is missing, empty or "0"; only
    // text can equal those, so any other stored value names one.
    switch (sqlite3_column_type(row, 4)) {
        case SQLITE_NULL: item.is_clone = false; break;
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row, 4));
            const std::string_view parent(p ? p : "", p ? static_cast<std::size_t>(sqlite3_column_bytes(row, 4)) : 0);
            item.is_clone = !parent.empty() && parent != "0";
            break;
        }
        default: item.is_clone = true;
    }
    item.clone_of.assign(sql::column_text_view(row, 4).value_or(std::string_view{}));
    item.rating = sql::column_int64_lenient(row, 5).value_or(0);
    item.gemus.assign(sql::column_text_view(row, 6).value_or(std::string_view{}));
    return true;
}

// "column = n" as SQLite answers it for a number column: only a stored
// number equal to n (a text or blob the column kept is never equal).
bool column_equals_number(sqlite3_stmt* row, int column, int n) {
    switch (sqlite3_column_type(row, column)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(row, column) == n;
        case SQLITE_FLOAT: return sqlite3_column_double(row, column) == n;
        default: return false;
    }
}

// The filter marks of a row of kRowOrderSelect: the conditions of the
// favourites and adult filters, decided as their SQL decides them.
FilterMarks filter_marks_of(sqlite3_stmt* row) {
    FilterMarks marks;
    marks.favourite = column_equals_number(row, 3, 1);
    marks.adult = sqlite3_column_type(row, 7) != SQLITE_NULL && !column_equals_number(row, 7, 0);
    return marks;
}

}  // namespace

std::string rom_stem_of(std::string_view file_name) {
    std::string out;
    assign_rom_stem(file_name, out);
    return out;
}

vlm::Result<WheelItem> wheel_item_from_row(sqlite3_stmt* row) {
    WheelItem item;
    if (!fill_wheel_item(row, item)) return vlm::fail("fila de juego sin id entero");
    return item;
}

GameDb::GameDb(std::filesystem::path path, sql::Connection conn)
    : path_(std::move(path)), conn_(std::move(conn)) {}

vlm::Result<GameDb> GameDb::open(const std::filesystem::path& path, std::string_view system,
                                 bool read_only) {
    // A file that is no database is refused by a plain read before any
    // pragma can leave a -wal or -shm beside it. A handle for reading is
    // still had on a read-only or full disk, read-only or as an immutable
    // file.
    sql::OpenedAs opened_as = sql::OpenedAs::ReadWrite;
    auto conn = sql::Connection::open_existing(path, read_only, kOpenBusyTimeoutMs, &opened_as);
    if (!conn && sql::result_code(conn.error()) == SQLITE_NOTADB) return vlm::fail(conn.error());
    if (!conn) {
        return vlm::fail(vlm::Error(
            fmt::format("No se pudo abrir ({}) {}", read_only ? "readonly" : "rw", sql::display_path(path)),
            conn.error()));
    }
    // A read-write handle's WAL switch is a write: on a file SQLite could
    // only open read-only it would fail, and the writes that follow report
    // that instead.
    const bool writable = opened_as == sql::OpenedAs::ReadWrite;
    if (auto st = conn->batch(read_only || !writable ? kReadOnlyPragmas : kReadWritePragmas); !st)
        return vlm::fail(st.error());
    if (!writable && first_open_without_writes(path))
        vlm::log::warn(kLogTarget, opened_as == sql::OpenedAs::Immutable
                                       ? "Base de datos abierta como inmutable (disco de solo lectura o lleno)"
                                       : "Base de datos abierta en solo lectura",
                       {{"system", system}, {"path", sql::display_path(path)}});
    vlm::log::debug(kLogTarget,
                    read_only ? "Base de datos abierta (readonly)" : "Base de datos abierta (read-write)",
                    {{"system", system}});
    GameDb db(path, std::move(*conn));
    db.opened_as_ = opened_as;
    return db;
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
template <class Ids>
vlm::Status read_game_ids(sql::Statement& stmt, Ids& ids) {
    for (;;) {
        auto more = stmt.step();
        if (!more) return vlm::fail(more.error());
        if (!*more) return {};
        auto id = sql::column_int64_lenient(stmt.raw(), 0);
        if (!id) return vlm::fail("fila de juego sin id entero");
        ids.push_back(*id);
    }
}

// Where each id stands in the name order: a table by id when the ids are
// about as many as the games (the usual case), else the ids sorted with
// their places, found by binary search.
class NamePlaces {
public:
    static constexpr std::uint32_t kNowhere = UINT32_MAX;

    explicit NamePlaces(const GameIds& order) {
        if (order.empty()) return;
        const auto [lo, hi] = std::minmax_element(order.begin(), order.end());
        base_ = *lo;
        const std::uint64_t span = static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(*lo);
        dense_ = span < 4 * static_cast<std::uint64_t>(order.size()) + 64;
        if (dense_) {
            by_id_.assign(static_cast<std::size_t>(span) + 1, kNowhere);
            for (std::size_t i = 0; i < order.size(); ++i)
                by_id_[static_cast<std::size_t>(static_cast<std::uint64_t>(order[i]) - static_cast<std::uint64_t>(base_))] =
                    static_cast<std::uint32_t>(i);
        } else {
            sorted_.reserve(order.size());
            for (std::size_t i = 0; i < order.size(); ++i) sorted_.emplace_back(order[i], static_cast<std::uint32_t>(i));
            std::sort(sorted_.begin(), sorted_.end());
        }
    }

    std::uint32_t of(std::int64_t id) const {
        if (dense_) {
            const auto offset = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(base_);
            if (id < base_ || offset >= by_id_.size()) return kNowhere;
            return by_id_[static_cast<std::size_t>(offset)];
        }
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<std::int64_t, std::uint32_t>(id, 0));
        return it != sorted_.end() && it->first == id ? it->second : kNowhere;
    }

private:
    bool dense_ = false;
    std::int64_t base_ = 0;
    // Mapped of their own, as the order they are made from: read beside a
    // long list, they leave no free stretch in the reading thread's heap.
    std::vector<std::uint32_t, vlm::platform::MappedAllocator<std::uint32_t>> by_id_;
    std::vector<std::pair<std::int64_t, std::uint32_t>, vlm::platform::MappedAllocator<std::pair<std::int64_t, std::uint32_t>>> sorted_;
};

}  // namespace

vlm::Result<std::vector<WheelItem>> GameDb::query_all_by_name(bool* names_text_or_null) const {
    std::vector<WheelItem> result;
    bool plain_names = true;
    auto st = conn_.deferred_transaction([&]() -> vlm::Status {
        // Both passes read one snapshot of the file.
        GameIds order;
        {
            auto stmt = conn_.prepare_cached(kNameOrderSelect);
            if (!stmt) return vlm::fail(stmt.error());
            if (auto got = read_game_ids(*stmt, order); !got) return got;
        }
        if (order.size() >= UINT32_MAX) return vlm::fail("demasiados juegos");
        const NamePlaces places(order);
        // The table walk (in id order, the cheap way through the file) puts
        // each row straight into its place in the name order.
        std::vector<WheelItem> rows(order.size());
        std::vector<char> filled(order.size(), 0);
        auto stmt = conn_.prepare_cached(kRowOrderSelect);
        if (!stmt) return vlm::fail(stmt.error());
        sqlite3_stmt* raw = stmt->raw();
        for (;;) {
            auto more = stmt->step();
            if (!more) return vlm::fail(more.error());
            if (!*more) break;
            const auto id = sql::column_int64_lenient(raw, 0);
            if (!id) return vlm::fail("fila de juego sin id entero");
            const int name_type = sqlite3_column_type(raw, 1);
            if (name_type != SQLITE_TEXT && name_type != SQLITE_NULL) plain_names = false;
            // A row the name order did not list (none within one snapshot) is left out.
            const std::uint32_t at = places.of(*id);
            if (at == NamePlaces::kNowhere || filled[at]) continue;
            if (!fill_wheel_item_from_columns(raw, rows[at])) return vlm::fail("fila de juego sin id entero");
            filled[at] = 1;
        }
        // Ids of the name order the walk did not meet (none within one
        // snapshot) leave no blank entry.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!filled[i]) continue;
            if (kept != i) rows[kept] = std::move(rows[i]);
            ++kept;
        }
        rows.resize(kept);
        result = std::move(rows);
        return {};
    });
    if (!st) return vlm::fail(st.error());
    if (names_text_or_null) *names_text_or_null = plain_names;
    return result;
}

vlm::Result<GameIds> GameDb::query_name_order_ids() const {
    GameIds ids;
    auto stmt = conn_.prepare_cached(kNameOrderSelect);
    if (!stmt) return vlm::fail(stmt.error());
    if (auto got = read_game_ids(*stmt, ids); !got) return vlm::fail(got.error());
    return ids;
}

vlm::Status GameDb::query_wheel_rows_by_id(std::int64_t from, std::int64_t to, PackedWheelList& out,
                                           bool& names_text_or_null) const {
    auto stmt = conn_.prepare_cached(std::string(kRowOrderSelect.substr(0, kRowOrderSelect.find("ORDER BY"))) +
                                     "WHERE g.id BETWEEN ?1 AND ?2 ORDER BY g.id");
    if (!stmt) return vlm::fail(stmt.error());
    if (auto b = stmt->bind_int64(1, from); !b) return b;
    if (auto b = stmt->bind_int64(2, to); !b) return b;
    sqlite3_stmt* raw = stmt->raw();
    // One entry's strings, reused row after row: the packed list copies
    // their bytes, so a row costs no allocation of its own.
    WheelItem row;
    for (;;) {
        auto more = stmt->step();
        if (!more) return vlm::fail(more.error());
        if (!*more) return {};
        const int name_type = sqlite3_column_type(raw, 1);
        if (name_type != SQLITE_TEXT && name_type != SQLITE_NULL) names_text_or_null = false;
        if (!fill_wheel_item_from_columns(raw, row)) return vlm::fail("fila de juego sin id entero");
        out.push_back(row, filter_marks_of(raw));
    }
}

vlm::Result<std::pair<std::int64_t, std::int64_t>> GameDb::id_range() const {
    auto lo = conn_.scalar_int64("SELECT COALESCE(MIN(id), 0) FROM games");
    if (!lo) return vlm::fail(lo.error());
    auto hi = conn_.scalar_int64("SELECT COALESCE(MAX(id), -1) FROM games");
    if (!hi) return vlm::fail(hi.error());
    return std::pair<std::int64_t, std::int64_t>(*lo, *hi);
}

vlm::Result<PackedWheelList> read_packed_by_name_spread(const GameDb& first, std::string_view system,
                                                        bool& names_text_or_null) {
    const std::filesystem::path& path = first.path();
    names_text_or_null = true;
    auto range = first.id_range();
    if (!range) return vlm::fail(range.error());
    const auto [lo, hi] = *range;
    if (hi < lo) return PackedWheelList{};

    // The ids cut into runs of about equal width, one per handle; the
    // width is counted without sign so that any two ids fit.
    const unsigned parts = std::clamp(vlm::platform::usable_processors() / 2, 2u, 8u);
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    const std::uint64_t step = span / parts;
    struct Run {
        std::int64_t from = 0, to = 0;
        bool plain = true;
        vlm::Status read = vlm::fail("sin leer");
    };
    std::vector<Run> runs;
    for (unsigned k = 0; k < parts; ++k) {
        const std::uint64_t start = step * k;
        const bool last = k + 1 == parts;
        if (!last && step == 0) continue;
        Run run;
        run.from = static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + start);
        run.to = last ? hi : static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + start + step - 1);
        runs.push_back(std::move(run));
    }

    std::vector<PackedWheelList> lists(runs.size());
    GameIds order;
    vlm::Status order_read = vlm::fail("sin leer");
    {
        // The name order and every run but the first on handles of their
        // own, the first run here.
        std::vector<std::jthread> threads;
        threads.emplace_back([&] {
            auto db = GameDb::open_read_only(path, system);
            if (!db) return;
            (void)db->connection().batch(kOnePassPragmas);
            auto ids = db->query_name_order_ids();
            if (!ids) {
                order_read = vlm::fail(ids.error());
                return;
            }
            order = std::move(*ids);
            order_read = {};
        });
        for (std::size_t i = 1; i < runs.size(); ++i) {
            threads.emplace_back([&, run = &runs[i], rows = &lists[i]] {
                auto db = GameDb::open_read_only(path, system);
                if (db) (void)db->connection().batch(kOnePassPragmas);
                if (db) run->read = db->query_wheel_rows_by_id(run->from, run->to, *rows, run->plain);
                else run->read = vlm::fail(db.error());
            });
        }
        runs[0].read = first.query_wheel_rows_by_id(runs[0].from, runs[0].to, lists[0], runs[0].plain);
    }
    std::size_t rows = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].read) return vlm::fail(runs[i].read.error());
        names_text_or_null = names_text_or_null && runs[i].plain;
        rows += lists[i].size();
    }
    if (!order_read) return vlm::fail(order_read.error());
    if (order.size() >= UINT32_MAX || rows != order.size()) return vlm::fail("la lista cambió durante la lectura");
    // Every row has its own place in the name order, or the handles did
    // not see the same games. The runs hold different ids, and different
    // ids have different places, so each run is placed on its own thread.
    const NamePlaces places(order);
    PackedWheelList result = PackedWheelList::gathering(order.size(), lists);
    std::vector<char, vlm::platform::MappedAllocator<char>> filled(order.size(), 0);
    std::vector<char> run_fits(runs.size(), 1);
    {
        auto place = [&](std::size_t i) {
            const PackedWheelList& run = lists[i];
            for (std::size_t j = 0; j < run.size(); ++j) {
                const std::uint32_t at = places.of(run.id(j));
                if (at == NamePlaces::kNowhere || filled[at]) {
                    run_fits[i] = 0;
                    return;
                }
                result.place_from(lists, i, j, at);
                filled[at] = 1;
            }
        };
        // Placing is a few nanoseconds an entry: a short list is placed
        // here sooner than threads are started for it.
        constexpr std::size_t kPlacedHere = 250000;
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < runs.size(); ++i) {
            if (order.size() < kPlacedHere) place(i);
            else threads.emplace_back(place, i);
        }
        place(0);
    }
    for (char fits : run_fits)
        if (!fits) return vlm::fail("la lista cambió durante la lectura");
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
    if (filter == WheelFilter{}) return query_all_by_name(nullptr);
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
    // A name of a lookup table is matched twice: through the join, and by
    // the games' own column among the few ids with that name, so that the
    // games are found through the column's index instead of a walk over
    // every game (which costs several times more on a large system).
    const auto lookup = [&](const std::optional<std::string>& name, std::string_view table, std::string_view column) {
        if (!name) return;
        conditions.push_back(fmt::format("{0}.name = ? AND g.{1} IN (SELECT id FROM {0} WHERE name = ?)", table, column));
        params.push_back(*name);
        params.push_back(*name);
    };
    lookup(filter.genre, "genres", "genre_id");
    lookup(filter.year, "years", "year_id");
    lookup(filter.publisher, "publishers", "publisher_id");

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
    // Games that the order ties come in id order from a walk of the table;
    // through the index, games of two lookup rows sharing the name come
    // one row's after the other's, so the ids say the order of ties.
    if (filter.genre || filter.year || filter.publisher) text += ", g.id ASC";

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
