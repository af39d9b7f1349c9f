#include "desktop/src/app/collection/list_jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/thread.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListJobsTarget = "vlm_desktop::app";

bool cancelled(const CancelFlag& flag) { return flag && flag->load(); }

constexpr std::size_t kAddedRowsRoom = 256;

// Tells a file from another one later put at the same path.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path`; nothing for anything else.
std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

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
    const bool listed =
        app.selected_game && std::any_of(app.game_list.begin(), app.game_list.end(),
                                         [&](const db::GameListRow& r) { return r.id == *app.selected_game; });
    if (!listed) app.game_list_top_row = 0;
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
    keep_or_reset_top_row(app);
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

// Whether the rows on screen are the plain list with at most a name search,
// so that one row can be mended in place.
bool row_can_be_mended(const DesktopApp& app) {
    const db::GameListFilter& f = app.filter;
    return app.list_view == ListView::All && app.db && !app.list_loader && !f.genre_id && !f.link_field &&
           !f.favorites_only && !(f.relevance_search && !f.search.empty()) && f.search == app.search_input &&
           app.game_names_lower.size() == app.game_list.size();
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

}  // namespace

void reload_game_row_then(DesktopApp& app, std::int64_t id, std::function<void(DesktopApp&)> then) {
    if (!row_can_be_mended(app)) {
        reload_game_list_then(app, std::move(then));
        return;
    }
    auto row = db::get_game_list_row(*app.db, id);
    if (!row) {
        reload_game_list_then(app, std::move(then));
        return;
    }
    const auto old = std::find_if(app.game_list.begin(), app.game_list.end(),
                                  [id](const db::GameListRow& r) { return r.id == id; });
    if (old != app.game_list.end()) {
        app.game_names_lower.erase(app.game_names_lower.begin() + (old - app.game_list.begin()));
        app.game_list.erase(old);
    }
    // A name search keeps the names holding its text, ASCII letters matched
    // without regard to case, as the list jobs narrow rows.
    if (*row && (app.filter.search.empty() || vlm::text::ascii_lower((*row)->name).find(
                                                  vlm::text::ascii_lower(app.filter.search)) != std::string::npos)) {
        const bool by_year = app.filter.sort_by_year;
        const auto at = std::lower_bound(app.game_list.begin(), app.game_list.end(), **row,
                                         [by_year](const db::GameListRow& a, const db::GameListRow& b) {
                                             return listed_before(a, b, by_year);
                                         });
        const auto index = at - app.game_list.begin();
        app.game_names_lower.insert(app.game_names_lower.begin() + index, vlm::text::unicode_lower((*row)->name));
        app.game_list.insert(at, std::move(**row));
    }
    // The callers have just counted the system's games.
    const auto counted = app.system_game_counts.find(app.current_db_path);
    app.list_total_games = counted != app.system_game_counts.end()
                               ? counted->second
                               : static_cast<std::uint64_t>(std::max<std::int64_t>(0, db::count_games(*app.db)));
    app.list_follow_up = nullptr;
    warm_list_cache(app);
    keep_or_reset_top_row(app);
    if (then) then(app);
}

struct ListJobCache {
    std::mutex lock;
    // The open file: its path and identity, and the data version the rows
    // below were read at.
    std::string path;
    std::optional<FileIdentity> identity;
    std::optional<db::SystemDb> db;
    std::optional<std::int64_t> data_version;
    // The rows of `base` (the filter without its search text and order),
    // in name order.
    std::optional<db::GameListFilter> base;
    std::vector<db::GameListRow> rows;
    // The same rows by year, as positions in `rows`; made when first asked.
    std::optional<std::vector<std::uint32_t>> year_order;
    // The last name search's text (ASCII letters lower-cased), its order
    // and its hits as places in that order: a longer text holding it
    // looks only at those.
    std::string last_needle;
    bool last_by_year = false;
    std::vector<std::uint32_t> last_hits;
    std::vector<std::string> names;        // lower-cased as the list shows them
    std::vector<std::string> ascii_names;  // ASCII letters lower-cased, for matching
    std::uint64_t total = 0;

    // Lists the frame has replaced, handed back so that a job fills their
    // storage again: no fresh pages to fault in for a large answer, and the
    // old rows are freed here rather than on the interface thread.
    std::mutex spare_lock;
    std::vector<std::vector<db::GameListRow>> spare_rows;
    std::vector<std::vector<std::string>> spare_names;

    std::atomic<int> warming{0};  // warm-up reads not finished yet
    CancelFlag warm_cancel;       // the latest warm-up's; set by the interface thread only

    void forget_rows() {
        base.reset();
        rows = {};
        year_order.reset();
        last_needle.clear();
        last_hits = {};
        names = {};
        ascii_names = {};
    }
    void drop() {
        forget_rows();
        db.reset();
        identity.reset();
        data_version.reset();
        path.clear();
    }
};

std::shared_ptr<ListJobCache> make_list_job_cache() { return std::make_shared<ListJobCache>(); }

namespace {

// The largest handed-back vector, emptied; the other spares are freed.
template <class T>
std::vector<T> reuse_largest(std::vector<std::vector<T>>& spares) {
    std::vector<T> out;
    for (auto& spare : spares)
        if (spare.capacity() > out.capacity()) std::swap(out, spare);
    spares.clear();
    out.clear();
    return out;
}

void fill_from_spares(ListJobCache& cache, ListLoadResult& result) {
    std::vector<std::vector<db::GameListRow>> rows;
    std::vector<std::vector<std::string>> names;
    {
        const std::lock_guard held(cache.spare_lock);
        rows.swap(cache.spare_rows);
        names.swap(cache.spare_names);
    }
    result.rows = reuse_largest(rows);
    result.names = reuse_largest(names);
}

// The same rows, whatever the search text and the order.
bool same_rows(const db::GameListFilter& a, const db::GameListFilter& b) {
    return a.genre_id == b.genre_id && a.link_field == b.link_field && a.link_value == b.link_value &&
           a.favorites_only == b.favorites_only;
}

// Rows in name order put in year order, as the list query orders them: by
// the year's text (its bytes), games without a year last, equal years in
// name order.
std::vector<std::uint32_t> year_order(const std::vector<db::GameListRow>& rows) {
    std::map<std::string_view, std::vector<std::uint32_t>> by_year;
    std::vector<std::uint32_t> without;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].year)
            by_year[*rows[i].year].push_back(static_cast<std::uint32_t>(i));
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

// The games in the database, 0 when they cannot be counted.
std::uint64_t games_in(db::SystemDb& db) { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, db::count_games(db))); }

// The rows' names lower-cased as the list shows them.
std::vector<std::string> lower_names(const std::vector<db::GameListRow>& rows) {
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const auto& row : rows) names.push_back(vlm::text::unicode_lower(row.name));
    return names;
}

// The whole job on a fresh handle, nothing kept.
void load_without_cache(ListLoadJob& job) {
    auto db = db::open_system_db_read_only(job.db_path);
    if (!db) return;
    if (cancelled(job.cancel)) return;  // the handle checkpoints and closes on the way out
    auto rows = db::get_game_list(*db, job.query);
    ListLoadResult result;
    result.generation = job.generation;
    if (rows) result.rows = std::move(*rows);
    result.names = lower_names(result.rows);
    result.total = games_in(*db);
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

void load_with_cache(ListLoadJob& job, ListJobCache& cache, const FileIdentity& identity) {
    const std::lock_guard held(cache.lock);
    if (cancelled(job.cancel)) return;
    if (!cached_handle(cache, job.db_path, identity)) return;
    db::SystemDb& db = *cache.db;
    const auto version = data_version(db);
    if (!version || version != cache.data_version) cache.forget_rows();
    cache.data_version = version;

    ListLoadResult result;
    result.generation = job.generation;
    if (job.query.relevance_search && !job.query.search.empty()) {
        // The ranked search reads its own rows.
        if (auto rows = db::get_game_list(db, job.query)) result.rows = std::move(*rows);
        result.names = lower_names(result.rows);
        if (!cache.base) cache.total = games_in(db);
        result.total = cache.total;
        (void)job.result.send(std::move(result));
        return;
    }
    if (!cache.base || !same_rows(*cache.base, job.query)) {
        cache.forget_rows();
        db::GameListFilter base = job.query;
        base.search.clear();
        base.relevance_search = false;
        base.sort_by_year = false;
        auto rows = db::get_game_list(db, base);
        if (!rows) {
            // A failed query answers an empty list and keeps nothing.
            result.total = games_in(db);
            (void)job.result.send(std::move(result));
            return;
        }
        cache.rows = std::move(*rows);
        cache.names = lower_names(cache.rows);
        cache.ascii_names.reserve(cache.rows.size());
        for (const auto& row : cache.rows) cache.ascii_names.push_back(vlm::text::ascii_lower(row.name));
        cache.total = games_in(db);
        cache.base = std::move(base);
    }
    if (cancelled(job.cancel)) return;
    result.total = cache.total;
    fill_from_spares(cache, result);
    // Room for games added later, so that a row put in does not move the
    // whole list to new memory.
    if (job.query.search.empty() || job.warm_only) {
        result.rows.reserve(cache.rows.size() + kAddedRowsRoom);
        result.names.reserve(cache.rows.size() + kAddedRowsRoom);
    }
    if (job.warm_only || (job.query.search.empty() && !job.query.sort_by_year)) {
        result.rows.assign(cache.rows.begin(), cache.rows.end());
        result.names.assign(cache.names.begin(), cache.names.end());
    } else {
        // The order asked for, sorted here rather than read again.
        if (job.query.sort_by_year && !cache.year_order) cache.year_order = year_order(cache.rows);
        const std::vector<std::uint32_t>* order = job.query.sort_by_year ? &*cache.year_order : nullptr;
        const std::string needle = vlm::text::ascii_lower(job.query.search);
        if (needle.empty()) {
            result.rows.reserve(cache.rows.size());
            result.names.reserve(cache.rows.size());
            for (std::size_t k = 0; k < cache.rows.size(); ++k) {
                const std::size_t i = order ? (*order)[k] : k;
                result.rows.push_back(cache.rows[i]);
                result.names.push_back(cache.names[i]);
            }
        } else {
            // A name holding the longer text holds the shorter one too.
            const bool narrow = !cache.last_needle.empty() && cache.last_by_year == job.query.sort_by_year &&
                                needle.find(cache.last_needle) != std::string::npos;
            std::vector<std::uint32_t> hits;
            auto look_at = [&](std::uint32_t k) {
                const std::size_t i = order ? (*order)[k] : k;
                if (cache.ascii_names[i].find(needle) == std::string::npos) return;
                hits.push_back(k);
                result.rows.push_back(cache.rows[i]);
                result.names.push_back(cache.names[i]);
            };
            if (narrow)
                for (std::uint32_t k : cache.last_hits) look_at(k);
            else
                for (std::size_t k = 0; k < cache.rows.size(); ++k) look_at(static_cast<std::uint32_t>(k));
            cache.last_needle = needle;
            cache.last_by_year = job.query.sort_by_year;
            cache.last_hits = std::move(hits);
        }
    }
    if (job.warm_only) {
        // Storage for a whole list, its pages touched here: the first
        // answer that lists every row then needs no fresh memory.
        const std::lock_guard spares(cache.spare_lock);
        cache.spare_rows.push_back(std::move(result.rows));
        cache.spare_names.push_back(std::move(result.names));
        return;
    }
    (void)job.result.send(std::move(result));  // a replaced receiver drops it
}

}  // namespace

namespace {

// The first screen of the plain list in name order, on a handle of its
// own: the kept rows may be busy with another job's read meanwhile.
void send_head(ListLoadJob& job) {
    const db::GameListFilter& q = job.query;
    if (job.head_rows == 0 || job.warm_only || !q.search.empty() || q.sort_by_year || q.link_field) return;
    auto db = db::open_system_db_read_only(job.db_path);
    if (!db) return;
    auto head = db::get_game_list_head(*db, q, job.head_rows);
    if (!head) return;
    ListLoadResult first;
    first.generation = job.generation;
    first.rows = std::move(*head);
    first.names = lower_names(first.rows);
    first.total = games_in(*db);
    first.more_to_come = true;
    db->close();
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

std::vector<FavoriteEntry> search_all_systems(const std::string& query, const std::vector<db::SystemListEntry>& systems,
                                              const std::atomic<bool>& cancel, std::uint64_t* matched) {
    std::vector<std::pair<std::string, FavoriteEntry>> rows;  // lower-cased name, row
    std::uint64_t total = 0;
    for (const auto& system : systems) {
        if (cancel.load()) return {};
        const std::string path = system.db_path.string();
        if (!vlm::utf8::valid(path)) continue;
        std::error_code ec;
        if (!fs::is_regular_file(system.db_path, ec)) continue;
        auto db = db::open_system_db_read_only(path);
        if (!db) continue;
        auto shared = std::make_shared<const fs::path>(system.db_path);
        auto hits = db::get_game_brief_list(*db, query, false, kSearchHitsPerSystem);
        // A system with more matches than are listed counts them all.
        total += hits.size() < kSearchHitsPerSystem
                     ? hits.size()
                     : std::max<std::uint64_t>(hits.size(), db::count_name_matches(*db, query));
        for (auto& hit : hits) {
            std::string lower = vlm::text::unicode_lower(hit.name);
            FavoriteEntry row{std::move(hit.name), system.name, system.category.value_or(""), shared, hit.id,
                              hit.is_fav, hit.has_file};
            rows.emplace_back(std::move(lower), std::move(row));
        }
        db->close();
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
                                   &hits.matched);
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

void hand_back_rows(DesktopApp& app) {
    if (!app.list_job_cache) app.list_job_cache = make_list_job_cache();
    ListJobCache& cache = *app.list_job_cache;
    const std::lock_guard held(cache.spare_lock);
    cache.spare_rows.push_back(std::exchange(app.game_list, {}));
    cache.spare_names.push_back(std::exchange(app.game_names_lower, {}));
}

bool list_cache_warming(const DesktopApp& app) { return app.list_job_cache && app.list_job_cache->warming.load() > 0; }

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
    AllSystemsSearchJob job{query, std::move(systems), cancel, std::move(tx)};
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
        std::swap(app.game_names_lower, received->names);
        app.list_total_games = received->total;
    }
    if (app.list_job_cache) {
        // The replaced (or outdated) rows go back to the jobs, which free
        // or reuse them off this thread.
        ListJobCache& cache = *app.list_job_cache;
        const std::lock_guard held(cache.spare_lock);
        cache.spare_rows.push_back(std::move(received->rows));
        cache.spare_names.push_back(std::move(received->names));
    }
    if (!current) return;
    if (app.startup_game)
        select_startup_game(app);
    else
        keep_or_reset_top_row(app);
    if (auto then = std::exchange(app.list_follow_up, nullptr)) then(app);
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
