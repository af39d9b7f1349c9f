#include "desktop/src/app/collection/list_jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/log.h"
#include "common/text.h"
#include "common/thread.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/src/list_job_cache.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/approximate_match.h"
#include "desktop/src/db/game_list_rows.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/glyphs.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListJobsTarget = "vlm_desktop::app";

bool cancelled(const CancelFlag& flag) { return flag && flag->load(); }

// The identity of the regular file at `path`; nothing for anything else.
std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// Closes a handle that only read, without the checkpoint a dropped handle
// runs: copying the log into the file changes its data version, and the
// kept rows of every other handle would then be read again for nothing.
// The last connection to close still empties the log.
void close_reader(db::SystemDb& db) { db.conn().close(); }

// Starts `body` on a named thread that nobody joins.
bool spawn_job(const char* name, std::function<void()> body) {
    auto thread = vlm::Thread::spawn(name, std::move(body));
    if (!thread) {
        vlm::log::error(kListJobsTarget, fmt::format("[search] no se pudo iniciar {}: {}", name, thread.error().chain()));
        return false;
    }
    thread->detach();
    return true;
}

}  // namespace

void keep_or_reset_top_row(DesktopApp& app) {
    const bool listed = app.selected_game && app.game_list.find_id(*app.selected_game);
    if (!listed) app.game_list_top_row = 0;
}

void follow_listed_selection(DesktopApp& app) {
    if (!app.selected_game || app.game_list.find_id(*app.selected_game)) return;
    if (!app.game_list.empty()) {
        select_game(app, app.game_list[0].id);
        return;
    }
    // Nothing listed: nothing selected, unless its note would be lost.
    if (app.notes_dirty) return;
    app.selected_game.reset();
    app.detail.reset();
    reselect_or_clear_preview(app);
}

void rows_replaced(DesktopApp& app) {
    keep_or_reset_top_row(app);
    follow_listed_selection(app);
}

namespace {

// The reload of `reload_game_list_in_background`; true when the rows come
// later from the list job, false when they are already in.
bool reload_view(DesktopApp& app, std::string_view search) {
    if (app.list_view == ListView::Recent || app.list_view == ListView::GlobalFavorites || !app.db) {
        reload_game_list(app);
        return false;
    }
    app.filter.search = std::string(search);
    app.filter.relevance_search = app.fuzzy_search;
    if (start_game_list_load(app)) {
        keep_or_reset_top_row(app);
        return true;
    }
    refresh_game_rows(app);  // no thread: the query runs here instead
    rows_replaced(app);
    return false;
}

}  // namespace

void reload_game_list_in_background(DesktopApp& app, std::string_view search) { (void)reload_view(app, search); }

void reload_game_list_then(DesktopApp& app, std::function<void(DesktopApp&)> then) {
    if (reload_view(app, app.search_input))
        app.list_follow_up = std::move(then);
    else if (then)
        then(app);
}

namespace {

// Whether the rows on screen are the current system's list as the filter
// gives it, so that one row can be mended in place: not a relevance search
// (its ranks are the whole list's), not while a list job is reading.
bool row_can_be_mended(const DesktopApp& app) {
    const db::GameListFilter& f = app.filter;
    return (app.list_view == ListView::All || app.list_view == ListView::Favorites ||
            app.list_view == ListView::Category) &&
           app.db && !app.list_loader && !(f.relevance_search && !f.search.empty()) && f.search == app.search_input;
}

// The list order on screen: by name, or by year (games without one last)
// and then by name.
bool listed_before(const db::GameListRow& a, const db::GameListRow& b, bool by_year) {
    if (by_year && a.year != b.year) {
        if (!a.year || !b.year) return a.year.has_value();
        return *a.year < *b.year;
    }
    return db::compare_list_names(a, b) < 0;
}

// The place `row` takes among `rows` in the list order.
std::size_t sorted_place(const GameRows& rows, const db::GameListRow& row, bool by_year) {
    const auto at = std::lower_bound(rows.begin(), rows.end(), row, [by_year](const db::GameListRow& a,
                                                                              const db::GameListRow& b) {
        return listed_before(a, b, by_year);
    });
    return static_cast<std::size_t>(at - rows.begin());
}

// Tells the list jobs' kept rows of `path` that game `id` now has `row`
// (none: it is gone), so that they take the change in place of reading
// every row again.
void post_mend(DesktopApp& app, std::int64_t id, std::optional<db::GameListRow> row);

}  // namespace

void reload_game_row_then(DesktopApp& app, std::int64_t id, std::function<void(DesktopApp&)> then) {
    auto row = app.db ? db::get_game_list_row(*app.db, id) : vlm::Result<std::optional<db::GameListRow>>{};
    if (!app.db || !row) {
        reload_game_list_then(app, std::move(then));
        return;
    }
    post_mend(app, id, *row);
    if (!row_can_be_mended(app)) {
        // The list job reads the rows again, from the kept rows mended.
        reload_game_list_then(app, std::move(then));
        return;
    }
    // Listed when the filter lists it, as the query would.
    bool listed = row->has_value();
    if (listed && (app.filter.genre_id || app.filter.link_field || app.filter.favorites_only)) {
        auto passes = db::game_passes_filter(*app.db, app.filter, id);
        if (!passes) {
            reload_game_list_then(app, std::move(then));
            return;
        }
        listed = *passes;
    }
    // A name search keeps the names holding its text, ASCII letters matched
    // without regard to case, as the list jobs narrow rows.
    if (listed && !app.filter.search.empty())
        listed = vlm::text::ascii_lower((*row)->name).find(vlm::text::ascii_lower(app.filter.search)) != std::string::npos;
    if (const auto old = app.game_list.find_id(id)) app.game_list.erase(*old);
    if (listed) {
        const std::size_t place = sorted_place(app.game_list, **row, app.filter.sort_by_year);
        app.game_list.insert(place, std::move(**row));
    }
    // The callers have just counted the system's games.
    const auto counted = app.system_game_counts.find(app.current_db_path);
    app.list_total_games = counted != app.system_game_counts.end()
                               ? counted->second
                               : static_cast<std::uint64_t>(std::max<std::int64_t>(0, db::count_games(*app.db)));
    app.list_follow_up = nullptr;
    warm_list_cache(app);
    // Only the selected game's own row can have left the list: another one
    // selected is listed as it was, and a million rows are not looked
    // through for it.
    if (app.selected_game == id && !listed) app.game_list_top_row = 0;
    if (then) then(app);
}

std::shared_ptr<ListJobCache> make_list_job_cache() { return std::make_shared<ListJobCache>(); }

namespace {

void post_mend(DesktopApp& app, std::int64_t id, std::optional<db::GameListRow> row) {
    if (!app.list_job_cache) return;  // nothing kept yet
    const std::lock_guard held(app.list_job_cache->mend_lock);
    app.list_job_cache->mends.push_back({app.current_db_path, id, std::move(row)});
}

}  // namespace

namespace {

// Frees the lists the frame handed back, outside the lock.
void free_retired(ListJobCache& cache) {
    std::vector<GameRows> retired;
    {
        const std::lock_guard held(cache.spare_lock);
        retired.swap(cache.retired);
    }
}

void retire(ListJobCache& cache, GameRows rows) {
    const std::lock_guard held(cache.spare_lock);
    cache.retired.push_back(std::move(rows));
}

// The same rows, whatever the search text and the order.
bool same_rows(const db::GameListFilter& a, const db::GameListFilter& b) {
    return a.genre_id == b.genre_id && a.link_field == b.link_field && a.link_value == b.link_value &&
           a.favorites_only == b.favorites_only;
}

// Rows in name order put in year order, as the list query orders them: by
// the year's text (its bytes), games without a year last, equal years in
// name order.
std::vector<std::uint32_t> year_order(const db::GameListRows& rows) {
    std::map<std::string_view, std::vector<std::uint32_t>> by_year;
    std::vector<std::uint32_t> without;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const auto year = rows.year(i))
            by_year[*year].push_back(static_cast<std::uint32_t>(i));
        else
            without.push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> order;
    order.reserve(rows.size());
    for (const auto& [year, at] : by_year) order.insert(order.end(), at.begin(), at.end());
    order.insert(order.end(), without.begin(), without.end());
    return order;
}

std::optional<std::int64_t> data_version(db::SystemDb& db) {
    auto q = db.conn().prepare("PRAGMA data_version");
    if (!q) return std::nullopt;
    auto row = q->step();
    if (!row || !*row) return std::nullopt;
    auto v = q->i64(0);
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}

// The characters of the rows' texts the interface texts lack, walked here
// so the frame does not walk a list of any size.
std::shared_ptr<const std::vector<char32_t>> gather_characters(const GameRows& rows) {
    ui::AtlasGlyphs seen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const db::GameListRowView row = rows.view(i);
        (void)seen.note(row.name);
        if (row.publisher) (void)seen.note(*row.publisher);
        if (row.genre) (void)seen.note(*row.genre);
        if (row.year) (void)seen.note(*row.year);
    }
    return std::make_shared<const std::vector<char32_t>>(seen.added().begin(), seen.added().end());
}

// The games in the database, 0 when they cannot be counted.
std::uint64_t games_in(db::SystemDb& db) { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, db::count_games(db))); }


// The whole job on a fresh handle, nothing kept.
void load_without_cache(ListLoadJob& job) {
    auto db = db::open_system_db_read_only(job.db_path);
    if (!db) return;
    if (cancelled(job.cancel)) return;  // the handle checkpoints and closes on the way out
    auto rows = db::get_game_list(*db, job.query);
    ListLoadResult result;
    result.generation = job.generation;
    if (rows) result.rows = std::move(*rows);
    result.total = games_in(*db);
    result.characters = gather_characters(result.rows);
    db->close();
    (void)job.result.send(std::move(result));  // a replaced receiver drops it
}

// The cached handle on the job's file, opened when the cache holds another
// file or none; false when the file cannot be opened.
bool cached_handle(ListJobCache& cache, const std::string& path, const FileIdentity& identity) {
    if (cache.db && cache.path == path && cache.identity == identity) return true;
    cache.drop();
    auto db = db::open_system_db_read_only(path);
    if (!db) return false;
    // Room for the pages of a large list, so that the next read finds them.
    (void)db->conn().exec("PRAGMA cache_size = -65536");
    cache.db = std::move(*db);
    cache.path = path;
    cache.identity = identity;
    return true;
}

std::string_view ascii_name(const ListJobCache& cache, std::uint32_t i) {
    return std::string_view(cache.ascii_text).substr(cache.ascii_starts[i], cache.ascii_starts[i + 1] - cache.ascii_starts[i] - 1);
}

// The rows (in name order) whose names hold `needle`, found in one pass
// over the names' text.
std::vector<std::uint32_t> names_holding(const ListJobCache& cache, const std::string& needle) {
    std::vector<std::uint32_t> found;
    const std::uint32_t count = static_cast<std::uint32_t>(cache.ascii_starts.size()) - 1;
    if (needle.find('\0') != std::string::npos) {
        // A zero byte would match across names: each name on its own.
        for (std::uint32_t i = 0; i < count; ++i)
            if (ascii_name(cache, i).find(needle) != std::string_view::npos) found.push_back(i);
        return found;
    }
    const char* const text = cache.ascii_text.data();
    const std::size_t size = cache.ascii_text.size();
    const std::vector<std::uint32_t>& starts = cache.ascii_starts;
    std::size_t from = 0;
    std::uint32_t i = 0;
    while (from < size) {
        const void* hit = ::memmem(text + from, size - from, needle.data(), needle.size());
        if (!hit) break;
        const auto at = static_cast<std::uint32_t>(static_cast<const char*>(hit) - text);
        // The name the hit is in: the last one starting at or before it,
        // found walking on from the name before (hits come in order).
        while (starts[i + 1] <= at) ++i;
        found.push_back(i);
        from = starts[i + 1];
    }
    return found;
}

// The filter's rows, whatever its search text and order.
db::GameListFilter rows_filter(const db::GameListFilter& query) {
    db::GameListFilter base = query;
    base.search.clear();
    base.relevance_search = false;
    base.sort_by_year = false;
    return base;
}

// Reads the rows of `base` into the cache in place of what it held; false
// when the query fails (nothing is kept then).
bool read_rows(ListJobCache& cache, db::SystemDb& db, const db::GameListFilter& base) {
    cache.forget_rows();
    ++cache.whole_reads;
    auto rows = db::get_game_list_rows(db, base);
    if (!rows) return false;
    auto store = std::make_shared<ListRowsStore>();
    store->rows = std::move(*rows);
    cache.lowered = store->lower_names();
    store->set_max_id();
    cache.ascii_starts.reserve(store->rows.size() + 1);
    cache.ascii_text.reserve(store->lower_text.size() + store->rows.size());
    for (std::size_t i = 0; i < store->rows.size(); ++i) {
        cache.ascii_starts.push_back(static_cast<std::uint32_t>(cache.ascii_text.size()));
        const std::string_view name = store->rows.name(i);
        const std::size_t from = cache.ascii_text.size();
        cache.ascii_text += name;
        for (std::size_t c = from; c < cache.ascii_text.size(); ++c)
            if (cache.ascii_text[c] >= 'A' && cache.ascii_text[c] <= 'Z') cache.ascii_text[c] = static_cast<char>(cache.ascii_text[c] + 32);
        cache.ascii_text += '\0';
    }
    cache.ascii_starts.push_back(static_cast<std::uint32_t>(cache.ascii_text.size()));
    cache.store = std::move(store);
    cache.total = games_in(db);
    cache.store_base = base;
    cache.base = base;
    return true;
}

// The name of genre `id` when no other genre has it, so that the games
// with that genre are those whose row shows the name; nothing when there
// is no such genre (its games are listed all the same, without a name),
// its name is no text, another genre has it or the database fails.
std::optional<std::string> sole_genre_name(db::SystemDb& db, std::int64_t id) {
    auto name = db.conn().prepare("SELECT name FROM genres WHERE id = ?1");
    if (!name || !name->bind(1, id)) return std::nullopt;
    auto row = name->step();
    if (!row || !*row || sqlite3_column_type(name->raw(), 0) != SQLITE_TEXT) return std::nullopt;
    auto text = name->text(0);
    if (!text) return std::nullopt;
    auto count = db.conn().prepare("SELECT COUNT(*) FROM genres WHERE name = ?1");
    if (!count || !count->bind(1, *text)) return std::nullopt;
    row = count->step();
    if (!row || !*row || count->i64(0).value_or(0) != 1) return std::nullopt;
    return std::move(*text);
}

// Makes `base` the cache's rows from those it holds, without reading: when
// they were read for the same favourites choice, without a link, and
// `base` adds a genre (one whose name no other genre has) to rows read
// without one, and a link to a year, publisher or genre by name (which
// the rows carry) or one without a value (which filters nothing). False
// when they must be read.
bool narrow_kept_rows(ListJobCache& cache, db::SystemDb& db, const db::GameListFilter& base) {
    if (!cache.store || !cache.store_base || cache.store_base->link_field) return false;
    const db::GameListFilter& held = *cache.store_base;
    if (base.favorites_only != held.favorites_only) return false;
    if (held.genre_id && base.genre_id != held.genre_id) return false;
    using Column = std::optional<std::string_view> (db::GameListRows::*)(std::size_t) const;
    std::vector<std::pair<Column, std::string>> wanted;
    if (base.genre_id && !held.genre_id) {
        auto name = sole_genre_name(db, *base.genre_id);
        if (!name) return false;
        wanted.push_back({&db::GameListRows::genre, std::move(*name)});
    }
    if (base.link_field && base.link_value) {
        const std::string& key = *base.link_field;
        const Column column = key == "year"        ? &db::GameListRows::year
                              : key == "publisher" ? &db::GameListRows::publisher
                              : key == "genre"     ? &db::GameListRows::genre
                                                   : nullptr;
        if (!column) return false;
        wanted.push_back({column, *base.link_value});
    }
    // The games mended since are not looked through for it: read instead.
    if (!wanted.empty() && cache.mended()) return false;
    std::optional<std::vector<std::uint32_t>> subset;
    if (!wanted.empty()) {
        const db::GameListRows& rows = cache.store->rows;
        subset.emplace();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const bool kept = std::all_of(wanted.begin(), wanted.end(), [&](const auto& w) {
                const auto text = (rows.*w.first)(i);
                return text && *text == w.second;
            });
            if (kept) subset->push_back(static_cast<std::uint32_t>(i));
        }
    }
    cache.base = base;
    cache.subset = std::move(subset);
    cache.year_order.reset();
    cache.narrowings.clear();
    return true;
}

// The relevance search over the kept rows, when they are the whole list
// as it is now; the same rows in the same order as the query gives.
std::optional<GameRows> ranked_from_kept_rows(ListJobCache& cache, const db::GameListFilter& query) {
    if (!cache.store || !cache.store_base || !cache.lowered || cache.mended()) return std::nullopt;
    const db::GameListFilter& held = *cache.store_base;
    if (held.genre_id || held.link_field || held.favorites_only) return std::nullopt;
    const ListRowsStore& store = *cache.store;
    // Every game is listed: none that the search would find is missing.
    if (store.rows.size() != cache.total) return std::nullopt;
    std::vector<std::uint32_t> ranked = db::rank_approximate(
        query.search, store.rows.size(), [&store](std::size_t i) { return store.lower_name(i); }, db::kRelevanceHits);
    if (query.sort_by_year) {
        if (!cache.store_year_order) cache.store_year_order = year_order(store.rows);
        std::vector<std::uint8_t> chosen(store.rows.size(), 0);
        for (std::uint32_t i : ranked) chosen[i] = 1;
        ranked.clear();
        for (std::uint32_t i : *cache.store_year_order)
            if (chosen[i]) ranked.push_back(i);
    }
    return GameRows(cache.store, std::move(ranked));
}

// The mends posted for the kept rows' file, taken off the queue (those of
// another file are dropped: its rows are not kept).
std::vector<ListJobCache::Mend> posted_mends(ListJobCache& cache) {
    std::vector<ListJobCache::Mend> mends;
    {
        const std::lock_guard held(cache.mend_lock);
        mends.swap(cache.mends);
    }
    std::erase_if(mends, [&](const ListJobCache::Mend& m) { return m.path != cache.path; });
    return mends;
}

// Takes `mends` into the kept rows; false when the rows must be read again
// instead: none kept, rows of a narrower filter, or a count of games that
// tells of a change made elsewhere. A mend taken twice changes nothing more.
bool take_mends(ListJobCache& cache, db::SystemDb& db, const std::vector<ListJobCache::Mend>& mends) {
    if (!cache.store || !cache.store_base) return false;
    const db::GameListFilter& held = *cache.store_base;
    if (held.genre_id || held.link_field || held.favorites_only) return false;
    if (cache.subset) return false;
    const std::vector<std::int64_t>& ids = cache.store->rows.ids();
    std::int64_t change = 0;
    for (const auto& m : mends) {
        bool was_listed = false;
        if (m.id <= cache.store->max_id)
            for (auto at = std::find(ids.begin(), ids.end(), m.id); at != ids.end(); at = std::find(at + 1, ids.end(), m.id)) {
                if (cache.gone.empty()) cache.gone.assign(ids.size(), 0);
                auto& gone = cache.gone[static_cast<std::size_t>(at - ids.begin())];
                was_listed |= gone == 0;
                gone = 1;
            }
        for (std::size_t k = 0; k < cache.extra.size();) {
            if (cache.extra[k].id != m.id) {
                ++k;
                continue;
            }
            was_listed = true;
            cache.extra.erase(cache.extra.begin() + static_cast<std::ptrdiff_t>(k));
            cache.extra_ascii.erase(cache.extra_ascii.begin() + static_cast<std::ptrdiff_t>(k));
        }
        if (m.row) {
            cache.extra.push_back(*m.row);
            cache.extra_ascii.push_back(vlm::text::ascii_lower(m.row->name));
        }
        change += (m.row ? 1 : 0) - (was_listed ? 1 : 0);
    }
    const std::uint64_t total = games_in(db);
    if (static_cast<std::int64_t>(cache.total) + change != static_cast<std::int64_t>(total)) return false;
    cache.total = total;
    // Places in the store's order: those of the rows gone are left out as
    // the answers are made; the narrowed texts hold places of the store.
    return true;
}

// The answer's rows with the kept rows' mends: the rows of `listed`
// (places in the store, in list order) that are not gone, and the games
// added or changed since whose names hold `needle`, each at its place.
GameRows mended_rows(const ListJobCache& cache, std::vector<std::uint32_t> listed, const std::string& needle,
                     bool by_year) {
    if (!cache.gone.empty()) std::erase_if(listed, [&](std::uint32_t i) { return cache.gone[i] != 0; });
    GameRows rows(cache.store, std::move(listed));
    for (std::size_t k = 0; k < cache.extra.size(); ++k) {
        if (!needle.empty() && cache.extra_ascii[k].find(needle) == std::string::npos) continue;
        const std::size_t place = sorted_place(rows, cache.extra[k], by_year);
        rows.insert(place, cache.extra[k]);
    }
    return rows;
}

void load_with_cache(ListLoadJob& job, ListJobCache& cache, const FileIdentity& identity) {
    const std::lock_guard held(cache.lock);
    if (cancelled(job.cancel)) return;
    if (!cached_handle(cache, job.db_path, identity)) return;
    db::SystemDb& db = *cache.db;
    const auto version = data_version(db);
    // This program's own writes of one game come as mends: the kept rows
    // take them rather than being read again.
    const std::vector<ListJobCache::Mend> mends = posted_mends(cache);
    if (!version || (version != cache.data_version && mends.empty()) || cache.changed_elsewhere.exchange(false) ||
        (!mends.empty() && !take_mends(cache, db, mends)))
        cache.forget_rows();
    cache.data_version = version;

    ListLoadResult result;
    result.generation = job.generation;
    if (job.query.relevance_search && !job.query.search.empty()) {
        // The ranked search looks at every game: in the kept rows when they
        // are the whole list (read first when nothing is kept), else in the
        // database.
        if (!cache.store) (void)read_rows(cache, db, {});
        if (auto ranked = ranked_from_kept_rows(cache, job.query)) {
            result.rows = std::move(*ranked);
        } else {
            if (auto rows = db::get_game_list(db, job.query)) result.rows = std::move(*rows);
            if (!cache.store) cache.total = games_in(db);
        }
        result.total = cache.total;
        result.characters = gather_characters(result.rows);
        (void)job.result.send(std::move(result));
        free_retired(cache);
        return;
    }
    const db::GameListFilter base = rows_filter(job.query);
    if (!cache.base || !same_rows(*cache.base, base)) {
        if (!narrow_kept_rows(cache, db, base) && !read_rows(cache, db, base)) {
            // A failed query answers an empty list and keeps nothing.
            result.total = games_in(db);
            (void)job.result.send(std::move(result));
            return;
        }
    }
    if (job.warm_only || cancelled(job.cancel)) {
        free_retired(cache);
        return;
    }
    result.total = cache.total;
    // The order asked for, sorted here rather than read again: the rows
    // by name (all the kept ones, or the link's) or by year.
    const std::vector<std::uint32_t>* order = cache.subset ? &*cache.subset : nullptr;
    if (job.query.sort_by_year) {
        if (!cache.store_year_order) cache.store_year_order = year_order(cache.store->rows);
        order = &*cache.store_year_order;
        if (cache.subset) {
            if (!cache.year_order) {
                std::vector<std::uint8_t> kept(cache.store->rows.size(), 0);
                for (std::uint32_t i : *cache.subset) kept[i] = 1;
                cache.year_order.emplace();
                for (std::uint32_t i : *cache.store_year_order)
                    if (kept[i]) cache.year_order->push_back(i);
            }
            order = &*cache.year_order;
        }
    }
    const std::size_t count = order ? order->size() : cache.store->rows.size();
    const std::string needle = vlm::text::ascii_lower(job.query.search);
    if (needle.empty()) {
        if (cache.mended()) {
            std::vector<std::uint32_t> listed;
            if (order) {
                listed = *order;
            } else {
                listed.resize(count);
                std::iota(listed.begin(), listed.end(), 0u);
            }
            result.rows = mended_rows(cache, std::move(listed), needle, job.query.sort_by_year);
        } else {
            result.rows = order ? GameRows(cache.store, *order) : GameRows(cache.store);
        }
    } else {
        if (cache.narrowings_by_year != job.query.sort_by_year) cache.narrowings.clear();
        cache.narrowings_by_year = job.query.sort_by_year;
        // A name holding the longer text holds the shorter one too: the
        // longest kept text this one holds gives the rows to look at.
        const ListJobCache::Narrowing* from = nullptr;
        for (const auto& n : cache.narrowings)
            if (needle.find(n.needle) != std::string::npos && (!from || n.needle.size() > from->needle.size())) from = &n;
        std::vector<std::uint32_t> hits, listed;
        if (from && from->needle == needle) {
            hits = from->hits;
            listed.reserve(hits.size());
            for (std::uint32_t k : hits) listed.push_back(order ? (*order)[k] : k);
        } else if (from) {
            for (std::uint32_t k : from->hits) {
                const std::uint32_t i = order ? (*order)[k] : k;
                if (ascii_name(cache, i).find(needle) == std::string_view::npos) continue;
                hits.push_back(k);
                listed.push_back(i);
            }
        } else if (order && order->size() < cache.store->rows.size() / 8) {
            // A few of the kept rows: their names one by one.
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint32_t i = (*order)[k];
                if (ascii_name(cache, i).find(needle) == std::string_view::npos) continue;
                hits.push_back(static_cast<std::uint32_t>(k));
                listed.push_back(i);
            }
        } else {
            const std::vector<std::uint32_t> found = names_holding(cache, needle);
            if (!order) {
                hits = found;
                listed = found;
            } else {
                std::vector<std::uint8_t> holds(cache.store->rows.size(), 0);
                for (std::uint32_t i : found) holds[i] = 1;
                for (std::size_t k = 0; k < count; ++k) {
                    const std::uint32_t i = (*order)[k];
                    if (!holds[i]) continue;
                    hits.push_back(static_cast<std::uint32_t>(k));
                    listed.push_back(i);
                }
            }
        }
        // Kept: the texts this one holds, and this one.
        std::erase_if(cache.narrowings,
                      [&](const ListJobCache::Narrowing& n) { return needle.find(n.needle) == std::string::npos || n.needle == needle; });
        cache.narrowings.push_back({needle, std::move(hits)});
        result.rows = cache.mended() ? mended_rows(cache, std::move(listed), needle, job.query.sort_by_year)
                                     : GameRows(cache.store, std::move(listed));
    }
    // Those of the whole kept list serve every list narrowed from it.
    if (!cache.store_characters) cache.store_characters = gather_characters(GameRows(cache.store));
    result.characters = cache.store_characters;
    (void)job.result.send(std::move(result));  // a replaced receiver drops it
    // After the answer: the last holder of an old list frees a million rows
    // in a good part of a second.
    free_retired(cache);
}

// Holds the kept rows through the writer thread's settings write, so that
// no list job reads between the write and the version taken after it.
class KeptRowsSettingsWatch : public SettingsWriteWatch {
public:
    KeptRowsSettingsWatch(std::weak_ptr<ListJobCache> cache, std::string path)
        : cache_(std::move(cache)), path_(std::move(path)) {}

    void begins() override {
        // A list job reading a large list is waited for, not for ever: the
        // writer thread has other writes to make.
        constexpr std::chrono::seconds kJobWait{2};
        held_ = cache_.lock();
        if (held_ && !held_->lock.try_lock_for(kJobWait)) held_.reset();
    }
    void locked() override {
        // No other connection commits until this write ends: the version
        // seen now tells whether one did since the kept rows looked.
        if (!held_ || !held_->db || held_->path != path_) return;
        const auto now = data_version(*held_->db);
        unchanged_ = now && now == held_->data_version;
    }
    void ends(bool committed) override {
        if (!held_) return;
        if (committed && unchanged_) held_->data_version = data_version(*held_->db);
        unchanged_ = false;
        held_->lock.unlock();
        held_.reset();
    }

private:
    std::weak_ptr<ListJobCache> cache_;
    std::string path_;
    std::shared_ptr<ListJobCache> held_;  // locked while held
    bool unchanged_ = false;
};

}  // namespace

std::shared_ptr<SettingsWriteWatch> kept_rows_settings_watch(DesktopApp& app) {
    // The settings of an opening are queued before its first list job.
    if (!app.list_job_cache) app.list_job_cache = make_list_job_cache();
    return std::make_shared<KeptRowsSettingsWatch>(app.list_job_cache, app.current_db_path);
}

namespace {

// Tries at opening the file for the first screen, 5 ms apart.
constexpr int kHeadOpenAttempts = 60;

// The first screen of the plain list in name order, on a handle of its
// own: the kept rows may be busy with another job's read meanwhile.
void send_head(ListLoadJob& job) {
    const db::GameListFilter& q = job.query;
    if (job.head_rows == 0 || job.warm_only || !q.search.empty() || q.sort_by_year || q.link_field) return;
    // The handle the system had before may be closing on its own thread
    // just now: while it does, a new handle on the file is refused at once
    // as locked, without waiting. It is asked again a few times before the
    // first screen is left to the whole list.
    auto db = db::open_system_db_read_only(job.db_path);
    for (int attempt = 0; !db && attempt < kHeadOpenAttempts && !cancelled(job.cancel); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        db = db::open_system_db_read_only(job.db_path);
    }
    if (!db) return;
    auto head = db::get_game_list_head(*db, q, job.head_rows);
    if (!head) return;
    ListLoadResult first;
    first.generation = job.generation;
    first.rows = std::move(*head);
    first.total = games_in(*db);
    first.more_to_come = true;
    first.characters = gather_characters(first.rows);
    close_reader(*db);
    (void)job.result.send(std::move(first));
}

}  // namespace

void game_list_load_job(ListLoadJob job) {
    if (cancelled(job.cancel)) return;
    const auto identity = file_identity(job.db_path);
    if (!identity) {  // renamed or deleted: no phantom system
        if (job.cache) {
            const std::lock_guard held(job.cache->lock);
            job.cache->drop();
        }
        return;
    }
    send_head(job);
    if (job.cache)
        load_with_cache(job, *job.cache, *identity);
    else
        load_without_cache(job);
}

namespace {

// The name search of one system in the kept rows, as get_game_brief_list
// and count_name_matches give it: the first `limit` names holding `query`
// (ASCII letters without regard to case) in name order, and how many hold
// it. Nothing when the rows kept are not that system's whole list as it
// is now, or another job is using them.
std::optional<std::pair<std::vector<db::GameBrief>, std::uint64_t>> kept_name_hits(ListJobCache& cache,
                                                                                    const std::string& path,
                                                                                    const std::string& query,
                                                                                    std::size_t limit) {
    const std::unique_lock held(cache.lock, std::try_to_lock);
    if (!held || !cache.db || !cache.store || !cache.store_base || cache.path != path || cache.mended())
        return std::nullopt;
    const db::GameListFilter& base = *cache.store_base;
    if (base.genre_id || base.link_field || base.favorites_only) return std::nullopt;
    if (!cache.identity || file_identity(path) != cache.identity) return std::nullopt;
    const auto version = data_version(*cache.db);
    if (!version || version != cache.data_version) return std::nullopt;
    const std::vector<std::uint32_t> found = names_holding(cache, vlm::text::ascii_lower(query));
    std::vector<db::GameBrief> hits;
    hits.reserve(std::min(limit, found.size()));
    for (std::uint32_t i : found) {
        if (hits.size() >= limit) break;
        const db::GameListRowView row = cache.store->rows.view(i);
        hits.push_back({row.id, std::string(row.name), row.is_fav, row.has_file});
    }
    return std::pair{std::move(hits), static_cast<std::uint64_t>(found.size())};
}

}  // namespace

std::vector<FavoriteEntry> search_all_systems(const std::string& query, const std::vector<db::SystemListEntry>& systems,
                                              const std::atomic<bool>& cancel, std::uint64_t* matched,
                                              ListJobCache* cache) {
    std::vector<std::pair<std::string, FavoriteEntry>> rows;  // lower-cased name, row
    std::uint64_t total = 0;
    for (const auto& system : systems) {
        if (cancel.load()) return {};
        const std::string path = system.db_path.string();
        if (!vlm::utf8::valid(path)) continue;
        std::error_code ec;
        if (!fs::is_regular_file(system.db_path, ec)) continue;
        auto shared = std::make_shared<const fs::path>(system.db_path);
        auto add_hits = [&](std::vector<db::GameBrief>& hits) {
            for (auto& hit : hits) {
                std::string lower = vlm::text::unicode_lower(hit.name);
                FavoriteEntry row{std::move(hit.name), system.name, system.category.value_or(""), shared, hit.id,
                                  hit.is_fav};
                rows.emplace_back(std::move(lower), std::move(row));
            }
        };
        if (cache && !query.empty()) {
            if (auto kept = kept_name_hits(*cache, path, query, kSearchHitsPerSystem)) {
                total += kept->second;
                add_hits(kept->first);
                continue;
            }
        }
        auto db = db::open_system_db_read_only(path);
        if (!db) continue;
        auto hits = db::get_game_brief_list(*db, query, false, kSearchHitsPerSystem);
        // A system with more matches than are listed counts them all.
        total += hits.size() < kSearchHitsPerSystem
                     ? hits.size()
                     : std::max<std::uint64_t>(hits.size(), db::count_name_matches(*db, query));
        add_hits(hits);
        close_reader(*db);
    }
    const std::string needle = vlm::text::unicode_lower(query);
    auto rank = [&](const std::string& lower) {
        const auto at = lower.find(needle);
        return at == 0 ? 0 : at != std::string::npos ? 1 : 2;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        const int ra = rank(a.first), rb = rank(b.first);
        return ra != rb ? ra < rb : a.first < b.first;
    });
    std::vector<FavoriteEntry> out;
    out.reserve(rows.size());
    for (auto& [lower, row] : rows) out.push_back(std::move(row));
    if (matched) *matched = total;
    return out;
}

void all_systems_search_job(AllSystemsSearchJob job) {
    static const std::atomic<bool> never{false};
    const std::atomic<bool>& cancel = job.cancel ? *job.cancel : never;
    AllSystemsHits hits;
    hits.rows = search_all_systems(job.query, job.systems ? *job.systems : std::vector<db::SystemListEntry>{}, cancel,
                                   &hits.matched, job.cache.get());
    if (cancel.load()) return;
    (void)job.result.send(std::move(hits));
}

bool start_game_list_load(DesktopApp& app, std::size_t head_rows) {
    if (app.list_loader_cancel) app.list_loader_cancel->store(true);
    app.list_loader_cancel.reset();
    app.list_loader.reset();
    app.list_follow_up = nullptr;
    ++app.list_generation;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = vlm::unbounded_channel<ListLoadResult>();
    if (!app.list_job_cache) app.list_job_cache = make_list_job_cache();
    ListLoadJob job{app.filter, app.current_db_path, app.list_generation, cancel, std::move(tx), app.list_job_cache};
    job.head_rows = head_rows;
    if (!spawn_job("list-load", [job = std::move(job)]() mutable { game_list_load_job(std::move(job)); }))
        return false;
    app.list_loader = std::move(rx);
    app.list_loader_cancel = std::move(cancel);
    return true;
}

void warm_list_cache(DesktopApp& app) {
    if (!app.db || app.current_db_path.empty()) return;
    if (!app.list_job_cache) app.list_job_cache = make_list_job_cache();
    auto cache = app.list_job_cache;
    // Only the latest system is worth reading: one passed over while
    // stepping through systems gives way at once.
    if (cache->warm_cancel) cache->warm_cancel->store(true);
    cache->warm_cancel = std::make_shared<std::atomic<bool>>(false);
    ListLoadJob job{app.filter, app.current_db_path, 0, cache->warm_cancel, {}, cache, true};
    job.query.search.clear();
    job.query.relevance_search = false;
    ++cache->warming;
    if (!spawn_job("list-warm", [job = std::move(job), cache]() mutable {
            game_list_load_job(std::move(job));
            --cache->warming;
        }))
        --cache->warming;
}

void release_list_cache_file(DesktopApp& app, const std::string& path) {
    if (!app.list_job_cache) return;
    ListJobCache& cache = *app.list_job_cache;
    if (cache.warm_cancel) cache.warm_cancel->store(true);
    const std::lock_guard held(cache.lock);
    if (cache.db && same_db_path(cache.path, path)) cache.drop();
}

void forget_kept_rows(DesktopApp& app) {
    if (app.list_job_cache) app.list_job_cache->changed_elsewhere.store(true);
}

void hand_back_rows(DesktopApp& app) {
    if (!app.list_job_cache) app.list_job_cache = make_list_job_cache();
    retire(*app.list_job_cache, std::exchange(app.game_list, {}));
}


void start_all_systems_search(DesktopApp& app) {
    const std::string query(db::trim(app.search_input));
    app.cross_system_results.clear();
    app.cross_system_matched = 0;
    app.cross_system_selected.reset();
    app.global_detail.reset();
    app.game_list_top_row = 0;
    if (query.empty() || !app.global_search_mode || db::to_chars(query).size() < 3) return;
    auto systems = std::make_shared<std::vector<db::SystemListEntry>>();
    for (const auto& s : app.systems)
        if (!s.name.empty()) systems->push_back(s);
    if (app.global_search_cancel) app.global_search_cancel->store(true);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    app.global_search_cancel = cancel;
    auto [tx, rx] = vlm::unbounded_channel<AllSystemsHits>();
    app.global_search_rx = std::move(rx);
    AllSystemsSearchJob job{query, std::move(systems), cancel, std::move(tx), app.list_job_cache};
    if (!spawn_job("global-search", [job = std::move(job)]() mutable { all_systems_search_job(std::move(job)); }))
        app.global_search_rx.reset();
}

void poll_list_loader(DesktopApp& app, std::chrono::milliseconds wait) {
    if (!app.list_loader) return;
    auto received = wait.count() > 0 ? app.list_loader->recv_for(wait) : app.list_loader->try_recv();
    if (received.status() == vlm::RecvStatus::empty) return;
    const bool more_to_come = received && received->more_to_come;
    if (!more_to_come) app.list_loader.reset();
    if (!received) {
        app.list_follow_up = nullptr;  // no rows to act on
        return;
    }
    if (!more_to_come) app.list_loader_cancel.reset();
    const bool current = received->generation == app.list_generation;
    if (current) {
        std::swap(app.game_list, received->rows);
        app.list_total_games = received->total;
        app.game_list_characters = std::move(received->characters);
        app.game_list_characters_of = app.game_list.identity();
    }
    // The replaced (or outdated) rows go back to the jobs, which free them
    // off this thread.
    if (app.list_job_cache) retire(*app.list_job_cache, std::move(received->rows));
    if (!current) return;
    if (app.startup_game)
        select_startup_game(app);
    else
        keep_or_reset_top_row(app);
    if (auto then = std::exchange(app.list_follow_up, nullptr)) then(app);
    // The selected game may be among rows still to come.
    if (!more_to_come) follow_listed_selection(app);
}

void poll_global_search(DesktopApp& app) {
    if (!app.global_search_rx) return;
    auto received = app.global_search_rx->try_recv();
    if (received.status() == vlm::RecvStatus::empty) return;
    app.global_search_rx.reset();
    if (!received) return;
    app.cross_system_results = std::move(received->rows);
    app.cross_system_matched = received->matched;
    app.game_list_top_row = 0;
    if (app.cross_system_results.empty()) {
        app.cross_system_selected.reset();
        return;
    }
    set_selected_row(app, 0);
}

}  // namespace vlm_desktop::app
