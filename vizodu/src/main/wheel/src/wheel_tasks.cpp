// The background wheel task and its launch from the App.
#include "vizodu/src/main/wheel/wheel_tasks.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <memory>

#include "common/log.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

namespace {

using vlm_core::database::WheelItem;
using vlm_core::system::SystemEntry;
using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;
using Kind = WheelTaskResult::Kind;

// Gives the first entry whose name matches exactly, or null when there is none. The pointer refers
// into the vector passed in, so it must not outlive that vector or any change to it; the callers
// use it only while the request is alive.
const SystemEntry* find_system(const std::vector<SystemEntry>& systems, const std::string& name) {
    auto it = std::find_if(systems.begin(), systems.end(), [&](const SystemEntry& s) { return s.name == name; });
    return it == systems.end() ? nullptr : &*it;
}

// A query that fails is said so: a damaged database must not pass for one
// without hits.
void query_failed(const std::string& system, const vlm::Error& error) {
    warn(kLogTarget, "Consulta de rueda falló", {{"system", system}, {"error", error.chain()}});
}

// Entries of a list that spans systems: "<system> > <game>", the system in
// `gemus`.
void prefix_with_system(std::vector<WheelItem>& items, const std::string& system) {
    // Names are rewritten in place, so a list must pass through here once only: "Maze" of system
    // "Big" becomes "Big > Maze", and a second pass would give "Big > Big > Maze".
    for (auto& item : items) {
        item.gemus = system;
        item.name = system + " > " + item.name;
    }
}

// Every failure ends in an empty list, so the caller still has an answer to send. An unknown
// current system gives one too, without a log line.
std::vector<WheelItem> local_search(const WheelTaskRequest& r) {
    std::vector<WheelItem> items;
    // The main menu lists systems, not games: no database is opened, and neither the query nor the
    // filter narrows the list.
    if (r.is_main_menu) {
        items.reserve(r.systems.size());
        for (const auto& s : r.systems) items.push_back(WheelItem::for_system(s.name));
        return items;
    }
    const SystemEntry* system = find_system(r.systems, r.current_system);
    if (!system) return items;
    auto db = GameDb::open_read_only(system->db_path, system->name);
    if (!db) {
        warn(kLogTarget, "local search: DB open failed", {{"error", db.error().chain()}});
        return items;
    }
    // The typed text takes effect here through the filter's name_like, which
    // make_wheel_task_request fills from the query.
    auto found = db->query_wheel_items_filtered(r.filter);
    if (!found) {
        query_failed(system->name, found.error());
        return items;
    }
    return std::move(*found);
}

// Entries of one system in the search over all systems.
constexpr std::size_t kGlobalHitsPerSystem = 200;

std::vector<WheelItem> global_search(const WheelTaskRequest& r) {
    std::vector<WheelItem> items;
    const std::string query = r.query.value_or(std::string());
    for (const auto& system : r.systems) {
        std::vector<WheelItem> found;
        // The optional keeps "the index has no answer" apart from "the index found nothing": an
        // empty list held in memory is a full answer, and only a missing one sends the search to
        // the database.
        std::optional<std::vector<WheelItem>> held;
        if (r.name_index) held = r.name_index->name_hits(system, query, kGlobalHitsPerSystem);
        if (held) {
            found = std::move(*held);
        } else {
            auto db = GameDb::open_read_only(system.db_path, system.name);
            if (!db) {
                warn(kLogTarget, "DB open failed", {{"system", system.name}, {"error", db.error().chain()}});
                continue;
            }
            auto hits = db->query_name_hits(query, kGlobalHitsPerSystem);
            // Unlike a failed open, a failed query does not skip the system: found stays empty and
            // the debug line below reports a count of 0.
            if (!hits) query_failed(system.name, hits.error());
            if (hits) found = std::move(*hits);
        }
        prefix_with_system(found, system.name);
        debug(kLogTarget, "Global hits", {{"system", system.name}, {"count", found.size()}});
        std::move(found.begin(), found.end(), std::back_inserter(items));
    }
    return items;
}

WheelFilter favourites_filter() {
    WheelFilter filter;
    filter.only_favorites = true;
    return filter;
}

// Goes through the systems in request order and appends each one's favourites, with no cap per
// system. A system that fails is logged and left out, and the others still reach the wheel. The
// request's own filter and query play no part.
std::vector<WheelItem> global_favourites(const WheelTaskRequest& r) {
    std::vector<WheelItem> items;
    for (const auto& system : r.systems) {
        auto db = GameDb::open_read_only(system.db_path, system.name);
        if (!db) {
            warn(kLogTarget, "DB open failed (fav global)", {{"system", system.name}, {"error", db.error().chain()}});
            continue;
        }
        auto found = db->query_wheel_items_filtered(favourites_filter());
        if (!found) {
            query_failed(system.name, found.error());
            continue;
        }
        prefix_with_system(*found, system.name);
        std::move(found->begin(), found->end(), std::back_inserter(items));
    }
    info(kLogTarget, "Favoritos Globales: rueda construida", {{"total", items.size()}});
    return items;
}

std::vector<WheelItem> local_favourites(const WheelTaskRequest& r) {
    std::vector<WheelItem> items;
    if (const SystemEntry* system = find_system(r.systems, r.current_system)) {
        auto db = GameDb::open_read_only(system->db_path, system->name);
        if (!db) {
            warn(kLogTarget, "DB open failed (fav local)",
                 {{"system", r.current_system}, {"error", db.error().chain()}});
        } else if (auto found = db->query_wheel_items_filtered(favourites_filter()); !found) {
            query_failed(system->name, found.error());
        } else {
            items = std::move(*found);
            // Only the system is filled in; the names stay without a prefix, since the whole list
            // belongs to one system.
            for (auto& item : items) item.gemus = system->name;
        }
    }
    info(kLogTarget, "Favoritos locales: rueda construida", {{"total", items.size()}, {"system", r.current_system}});
    return items;
}

// A fixed set of ASCII characters, independent of the locale. Bytes of multi-byte UTF-8 text never
// match, and a negative char is no problem here as it would be for std::isspace.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

void favourites_search_task(WheelTaskRequest request) {
    WheelTaskResult result;
    switch (request.kind) {
        case WheelTaskKind::LocalSearch:
            result = {Kind::LocalSearch, local_search(request), false};
            break;
        case WheelTaskKind::GlobalSearch:
            result = {Kind::GlobalSearch, global_search(request), false};
            break;
        case WheelTaskKind::GlobalFavorites:
            // Both favourites lists are sent as Kind::Favorites; the last value, true only here,
            // tells the global one from the local one.
            result = {Kind::Favorites, global_favourites(request), true};
            break;
        case WheelTaskKind::LocalFavorites:
        // None is handled as a request for the current system's favourites, so it gets an answer
        // as well.
        case WheelTaskKind::None:
            result = {Kind::Favorites, local_favourites(request), false};
            break;
    }
    // A newer request has replaced the receiver: the answer is dropped.
    (void)request.reply.send(std::move(result));
}

std::string trimmed_query(const std::string& text) {
    auto first = std::find_if_not(text.begin(), text.end(), is_space);
    auto last = std::find_if_not(text.rbegin(), text.rend(), is_space).base();
    // For " ab " the range runs from 1 to 3 and gives "ab". For three blanks first stops at 3 and
    // last at 0, and the comparison keeps that reversed range from reaching the string
    // constructor.
    return first < last ? std::string(first, last) : std::string();
}

// Copies what the task needs out of the App, so the worker never has to read the App while the
// interface changes it. Call it on the thread that owns the App.
WheelTaskRequest make_wheel_task_request(const App& app, WheelTaskKind kind,
                                         vlm::OneshotSender<WheelTaskResult> reply) {
    WheelTaskRequest r;
    r.systems = app.systems;
    r.current_system = app.current_system;
    if (std::string q = trimmed_query(app.vkb_query); !q.empty()) r.query = std::move(q);
    r.filter = app.wheel_filter;
    // Must follow both the query and the filter copy, which would overwrite it. A blank query
    // leaves r.query unset, and this then clears any name_like the wheel's filter carried.
    r.filter.name_like = r.query;
    r.reply = std::move(reply);
    r.is_main_menu = app.main_menu_context();
    r.kind = kind;
    r.name_index = app.name_index;
    return r;
}

void launch_wheel_task(App& app, WheelTaskKind kind) {
    if (kind == WheelTaskKind::GlobalSearch) app.vkb_global = false;
    auto [tx, rx] = vlm::oneshot<WheelTaskResult>();
    auto request = make_wheel_task_request(app, kind, std::move(tx));
    app.pending_search_rx.reset();
    // The new receiver takes the place of the one for an earlier launch, so the newest request
    // wins even if an older task finishes later.
    app.pending_search_rx.emplace(std::move(rx));
    if (app.services.runtime) {
        // The request holds the one-shot sender and is moved, not copied; the shared_ptr lets the
        // handler itself be copied all the same. The handler empties the request, so it can run
        // only once.
        asio::post(*app.services.runtime, [r = std::make_shared<WheelTaskRequest>(std::move(request))]() mutable {
            favourites_search_task(std::move(*r));
        });
    } else {
        // No task runtime (a test's state): build it here.
        favourites_search_task(std::move(request));
    }
    debug(kLogTarget, "Búsqueda diferida lanzada en background");
}

}  // namespace vlm_vizodu
