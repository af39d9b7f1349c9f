#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <array>
#include <charconv>
#include <chrono>
#include <memory>
#include <utility>

#include "common/log.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/shell/shell.h"

namespace vlm_vizodu {

namespace {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;
using vlm_core::database::kKeyLastGameId;
using vlm_core::database::kKeyLastSystem;
using vlm_core::database::kKeyWheelIdxPrefix;

std::string wheel_idx_key(std::string_view system) { return std::string(kKeyWheelIdxPrefix) + std::string(system); }

std::optional<std::int64_t> parse_signed(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Points the asset loader at the context and frees what it let go.
void set_asset_context(App& app, const std::string& system, bool main_menu) {
    if (!app.asset_loader) return;
    auto released = app.asset_loader->set_context(system, main_menu);
    if (app.renderer) app.renderer->free_textures(released);
}

// The backglass picture belongs to the backglass renderer's own store.
void free_backglass_picture(App& app) {
    auto texture = app.backglass_texture;
    app.backglass_texture.reset();
    app.backglass_dirty = true;
    if (texture && app.backglass_renderer) app.backglass_renderer->free_texture(*texture);
}

}  // namespace

std::optional<std::uint64_t> parse_wheel_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {

// Entries read on each side of the selection for the first screen: more
// than the widest wheel shows and its art reaches.
constexpr std::uint64_t kFirstScreenReach = 64;

using vlm_core::search::stamp_database_files;
using Stamp = vlm_core::search::NameIndex::Stamp;

// `before` when the database's files still have that stamp (taken before
// a read, so that what was read is what they hold now), else nothing.
std::optional<Stamp> unchanged_since(const std::filesystem::path& path, const Stamp& before) {
    if (before.values[0] < 0 || stamp_database_files(path) != before) return std::nullopt;
    return before;
}

// Keeps a whole list read for the wheel, as the database's files stood.
void know_whole_list(App& app, const SystemEntry& system, vlm_ui::WheelItems::SharedList list,
                     const std::optional<Stamp>& stamp) {
    if (!list || !stamp) return;
    app.known_whole_list = App::KnownWholeList{system.db_path, *stamp, std::move(list)};
}

// The system's whole list in name order as its database gives it now,
// when memory holds it: the names kept for the search, else the list last
// read for the wheel while the database's files are unchanged since. Null
// when neither is; never reads the database.
vlm_ui::WheelItems::SharedList whole_list_in_memory(App& app, const SystemEntry& system) {
    if (app.name_index) {
        Stamp stamp;
        if (auto held = app.name_index->held_list(system, &stamp)) {
            know_whole_list(app, system, held, stamp);
            return held;
        }
    }
    auto& known = app.known_whole_list;
    if (!known || known->db_path != system.db_path) return nullptr;
    if (stamp_database_files(system.db_path) != known->stamp) {
        // The database changed: that list is no longer its own.
        known.reset();
        return nullptr;
    }
    return known->list;
}

// Gets the system's whole unfiltered list on the task runtime: from the
// names kept for the search when its database is unchanged, else read.
void read_whole_list_behind(App& app, const SystemEntry& system) {
    using SharedList = vlm_core::search::NameIndex::SharedList;
    auto [tx, rx] = vlm::oneshot<App::WholeListRead>();
    app.pending_wheel_list.emplace(App::PendingWheelList{system.name, std::move(rx)});
    auto task = [system, index = app.name_index, reply = std::make_shared<decltype(tx)>(std::move(tx))] {
        const auto& path = system.db_path;
        const auto& name = system.name;
        bool sent = false;
        if (index) {
            // The list goes to the wheel as soon as it is known, shared with
            // the names kept for the search; a list read again is prepared
            // for the search after that.
            const auto before = stamp_database_files(path);
            index->whole_list(system, [&](SharedList got) {
                if (!got) return;
                sent = true;
                (void)reply->send(App::WholeListRead{std::move(got), unchanged_since(path, before)});
            });
        }
        if (sent) return;
        App::WholeListRead read_here;
        if (auto db = GameDb::open_read_only(path, name)) {
            if (auto read = db->query_wheel_items_filtered(WheelFilter{}))
                read_here.list = std::make_shared<const vlm_core::database::PackedWheelList>(*read);
            else warn(kLogTarget, "No se pudo leer la lista de juegos", {{"system", name}, {"error", read.error().chain()}});
        } else {
            warn(kLogTarget, "No se pudo abrir SQLite", {{"error", db.error().chain()}});
        }
        (void)reply->send(std::move(read_here));
    };
    asio::post(*app.services.runtime, std::move(task));
}

// The first step of a large system's list: its size and the entries around
// the remembered selection, read now; the whole list follows on the task
// runtime. False when the system is not opened this way (a filter, a small
// system, no task runtime, a selection found by game id in the whole list,
// a read that failed): the caller then reads the whole list itself.
bool open_list_in_two_steps(App& app) {
    if (!app.services.runtime || app.current_system == kMainMenu || !(app.wheel_filter == WheelFilter{})) return false;
    const SystemEntry* system = find_system(app, app.current_system);
    if (!system) return false;
    // The names kept for the search hold the whole list already.
    if (app.name_index)
        if (auto held = app.name_index->held_list(*system); held && held->size() > app.two_step_list_from) return false;
    std::optional<std::uint64_t> remembered;
    if (app.remember_position) {
        std::optional<std::string> saved;
        if (app.state_db) saved = app.state_db->get(wheel_idx_key(app.current_system));
        if (saved) remembered = parse_wheel_index(*saved);
        // Without a stored index the last game is looked for by its id.
        if (!remembered && app.state_db && app.state_db->get(kKeyLastGameId)) return false;
    }
    auto db = GameDb::open_read_only(system->db_path, system->name);
    if (!db) return false;
    auto total = db->count_games();
    if (!total || *total < 0 || static_cast<std::uint64_t>(*total) <= app.two_step_list_from) return false;
    const auto count = static_cast<std::uint64_t>(*total);
    // The whole list is asked for first, so that it is read while the
    // first screen is.
    read_whole_list_behind(app, *system);
    const std::uint64_t centre = remembered && *remembered < count ? *remembered : 0;
    const std::uint64_t first = centre > kFirstScreenReach ? centre - kFirstScreenReach : 0;
    auto window = db->query_name_order_window(first, 2 * kFirstScreenReach + 1);
    if (!window) return false;
    const std::size_t loaded = window->size();
    info(kLogTarget, "SQLite cargado", {{"system", system->name}, {"total", count}});
    // Only the entries read are held: the others stay blank until the whole
    // list arrives, at no cost for their number.
    auto items = vlm_ui::WheelItems::partial(count, first, std::move(*window));
    debug(kLogTarget, "Primera pantalla de la lista leída", {{"system", system->name}, {"first", first}, {"loaded", loaded}});
    app.current_db.emplace(std::move(*db));
    refresh_sidebar_answers(app);
    info(kLogTarget, "Wheel listo", {{"system", app.current_system}, {"count", count}, {"mode", "sqlite"}});
    app.list_system = app.current_system;
    app.list_count = count;
    app.list_system_games = count;
    replace_wheel(app, std::move(items));
    if (remembered) {
        if (*remembered < count) app.wheel->jump_to(*remembered);
        debug(kLogTarget, "Posición de wheel restaurada", {{"system", app.current_system}, {"idx", *remembered}});
    }
    return true;
}

}  // namespace

void free_wheel_items(App& app, vlm_ui::WheelItems items) {
    // A short list is freed here sooner than a task is posted.
    constexpr std::size_t kFreedHere = 4096;
    if (items.size() < kFreedHere || !app.services.runtime) return;
    asio::post(*app.services.runtime, [dropped = std::make_shared<vlm_ui::WheelItems>(std::move(items))]() mutable {
        dropped.reset();
    });
}

void replace_wheel(App& app, vlm_ui::WheelItems items) {
    if (app.wheel) free_wheel_items(app, std::move(app.wheel->items));
    app.wheel.emplace(std::move(items));
}

namespace {

// The first entry named `name`, or 0.
std::uint64_t place_of_name(const vlm_ui::WheelItems& items, const std::optional<std::string>& name) {
    if (name)
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items.name_at(i) == *name) return i;
    return 0;
}

// The same over a list just read.
std::uint64_t place_of_name(const std::vector<WheelItem>& items, const std::optional<std::string>& name) {
    if (name)
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].name == *name) return i;
    return 0;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The first entry of `items` named as the entry at `place` of the packed
// list they share, or 0; the same answer as a walk over every name. The
// list is in name order with the letter case ignored, so the entries of
// that very name stand among the few next to it that tie with it.
std::uint64_t place_of_shared_name(const vlm_ui::WheelItems& items, std::size_t place) {
    const auto& list = *items.shared_list();
    const std::string_view name = list.name(place);
    std::size_t from = place, to = place + 1;
    while (from > 0 && same_ignoring_ascii_case(list.name(from - 1), name)) --from;
    while (to < list.size() && same_ignoring_ascii_case(list.name(to), name)) ++to;
    for (std::size_t at = from; at < to; ++at)
        if (list.name(at) == name)
            if (auto index = items.index_of_place(at)) return *index;
    return 0;
}

// Puts a list of the current filter on the wheel with `restore` selected.
void show_filtered_wheel(App& app, vlm_ui::WheelItems items, std::uint64_t restore) {
    refresh_sidebar_answers(app);
    const auto& f = app.wheel_filter;
    info(kLogTarget, "Wheel recargado con filtro",
         {{"system", app.current_system}, {"count", items.size()}, {"restore_idx", restore},
          {"only_favorites", f.only_favorites}, {"hide_clones", f.hide_clones}, {"hide_adult", f.hide_adult}});
    const std::size_t count = items.size();
    replace_wheel(app, std::move(items));
    if (restore < count) app.wheel->jump_to(restore);
    app.list_count = count;
    set_asset_context(app, app.current_system, app.main_menu_context());
    after_navigation(app);
}

// Where the new wheel opens: at `restore`, the place of the game selected
// when the list was asked for, unless the keys moved the old wheel
// meanwhile: then the game selected now is kept.
std::uint64_t place_kept_by_the_keys(const App& app, const App::PendingFilteredList& pending,
                                     const vlm_ui::WheelItems& items, std::uint64_t restore) {
    const auto* item = app.wheel->selected_item();
    if (!item || (pending.selected && item->name == *pending.selected)) return restore;
    const auto listed_at = app.wheel->items.shared_place(app.wheel->selected);
    return listed_at && app.wheel->items.shared_list() == items.shared_list()
               ? place_of_shared_name(items, *listed_at)
               : place_of_name(items, std::optional<std::string>(item->name));
}

// Puts on the wheel a filtered list picked behind the frames from the whole
// list in memory, as load_list would have picked it at the key: the same
// lines in the log, the same handle kept, the game selected now kept.
void show_list_picked_from_memory(App& app, const App::PendingFilteredList& pending, App::FilteredWheelList answer) {
    if (!answer.list) {
        // Memory could not answer after all: the list is read here.
        auto items = load_list(app);
        const std::uint64_t restore = place_of_name(items, pending.selected);
        show_filtered_wheel(app, std::move(items), restore);
        return;
    }
    const SystemEntry* system = find_system(app, pending.system);
    if (!system) return;
    app.list_trouble = App::ListTrouble::none;
    vlm_ui::WheelItems items;
    if (!app.current_db || app.current_db->path() != system->db_path) {
        auto opened = GameDb::open_read_only(system->db_path, system->name);
        if (!opened) {
            warn(kLogTarget, "No se pudo abrir SQLite", {{"error", opened.error().chain()}});
            app.list_trouble = App::ListTrouble::unreadable;
            show_filtered_wheel(app, std::move(items), 0);
            return;
        }
        app.current_db.emplace(std::move(*opened));
    }
    info(kLogTarget, "SQLite cargado", {{"system", system->name}, {"total", answer.list->size()}});
    app.list_system_games = answer.list->size();
    items = vlm_ui::WheelItems(std::move(answer.list), std::move(answer.places));
    debug(kLogTarget, "load_list completada", {{"loaded", items.size()}});
    const std::uint64_t restore = place_kept_by_the_keys(app, pending, items, answer.restore);
    show_filtered_wheel(app, std::move(items), restore);
}

// Puts the filtered list read behind the frames on the wheel once it has
// arrived, unless the wheel has left that system or filter since.
void take_filtered_list(App& app) {
    if (!app.pending_filtered_list) return;
    auto got = app.pending_filtered_list->rx.try_recv();
    if (got.status == vlm::OneshotStatus::pending) return;
    const App::PendingFilteredList pending = std::move(*app.pending_filtered_list);
    app.pending_filtered_list.reset();
    if (!app.wheel || pending.system != app.current_system) return;
    App::FilteredWheelList answer;
    if (got.value) answer = std::move(*got.value);
    if (const SystemEntry* system = find_system(app, pending.system))
        know_whole_list(app, *system, answer.list, answer.whole_stamp);
    if (!(pending.filter == app.wheel_filter)) return;
    if (pending.from_memory) {
        show_list_picked_from_memory(app, pending, std::move(answer));
        return;
    }
    // A read that failed leaves the wheel empty, as a failed read here does.
    vlm_ui::WheelItems items =
        answer.list ? vlm_ui::WheelItems(std::move(answer.list), std::move(answer.places)) : vlm_ui::WheelItems{};
    const std::uint64_t restore = place_kept_by_the_keys(app, pending, items, answer.restore);
    warn(kLogTarget, "[wheel] lista filtrada en la rueda", {{"system", pending.system}, {"count", items.size()}});
    show_filtered_wheel(app, std::move(items), restore);
}

// Starts picking the entries of a large system's whole list in memory that
// the current filter keeps, on the task runtime; false when they are picked
// here instead (no filter, a list short enough, no task runtime) or memory
// cannot answer the filter. The selected game's place in the new list is
// found there too, from where it stands in `shown` when the wheel reads
// that same list.
bool pick_filtered_list_behind(App& app, const std::optional<std::string>& remembered,
                               const vlm_ui::WheelItems::SharedList& shown, std::optional<std::size_t> shown_at) {
    if (!app.services.runtime || app.current_system == kMainMenu || app.wheel_filter == WheelFilter{}) return false;
    const SystemEntry* system = find_system(app, app.current_system);
    if (!system) return false;
    auto whole = whole_list_in_memory(app, *system);
    if (!whole || whole->size() <= app.two_step_list_from || whole->size() <= app.filter_walk_behind_from ||
        !whole->answers(app.wheel_filter))
        return false;
    auto [tx, rx] = vlm::oneshot<App::FilteredWheelList>();
    app.pending_filtered_list.emplace(
        App::PendingFilteredList{system->name, app.wheel_filter, remembered, std::move(rx), true});
    const bool same_list = shown == whole && shown_at.has_value();
    auto task = [whole, filter = app.wheel_filter, remembered, same_list, shown_at,
                 reply = std::make_shared<decltype(tx)>(std::move(tx))] {
        App::FilteredWheelList picked;
        if (auto places = whole->places_kept_by(filter)) {
            picked.places = std::make_shared<const vlm_core::database::ListPlaces>(std::move(*places));
            picked.list = whole;
            const vlm_ui::WheelItems items(picked.list, picked.places);
            picked.restore = same_list ? place_of_shared_name(items, *shown_at) : place_of_name(items, remembered);
        }
        (void)reply->send(std::move(picked));
    };
    asio::post(*app.services.runtime, std::move(task));
    return true;
}

// Starts the read of a large system's list under the current filter on the
// task runtime, when memory cannot answer it; false when the list is read
// here instead (a small system, no task runtime, the Main Menu).
bool read_filtered_list_behind(App& app, const std::optional<std::string>& remembered) {
    if (!app.services.runtime || app.current_system == kMainMenu || app.list_system != app.current_system ||
        app.list_system_games <= app.two_step_list_from)
        return false;
    const SystemEntry* system = find_system(app, app.current_system);
    if (!system) return false;
    if (auto in_memory = whole_list_in_memory(app, *system); in_memory && in_memory->answers(app.wheel_filter))
        return false;
    auto [tx, rx] = vlm::oneshot<App::FilteredWheelList>();
    app.pending_filtered_list.emplace(
        App::PendingFilteredList{system->name, app.wheel_filter, remembered, std::move(rx), false});
    auto task = [system = *system, filter = app.wheel_filter, remembered, index = app.name_index,
                 reply = std::make_shared<decltype(tx)>(std::move(tx))] {
        using vlm_core::database::PackedWheelList;
        App::FilteredWheelList answer;
        // A filter that keeps most of the list is picked from the whole
        // list, read as the search keeps it (and held for it from then on):
        // that costs a fraction of the filter's own query over most of the
        // games. The favourites, a few games, are found by their query.
        // The answer goes out as soon as the list is known: a list read
        // again is prepared for the search after that, not before.
        if (index && !filter.only_favorites && PackedWheelList::answerable(filter)) {
            bool sent = false;
            const auto before = stamp_database_files(system.db_path);
            index->whole_list(system, [&](vlm_ui::WheelItems::SharedList got) {
                if (!got) return;
                App::FilteredWheelList picked;
                picked.whole_stamp = unchanged_since(system.db_path, before);
                if (!(filter == WheelFilter{})) {
                    auto places = got->places_kept_by(filter);
                    if (!places) return;
                    picked.places = std::make_shared<const vlm_core::database::ListPlaces>(std::move(*places));
                }
                picked.list = std::move(got);
                picked.restore = place_of_name(vlm_ui::WheelItems(picked.list, picked.places), remembered);
                sent = true;
                (void)reply->send(std::move(picked));
            });
            if (sent) return;
        }
        if (!answer.list) {
            if (auto db = GameDb::open_read_only(system.db_path, system.name)) {
                if (auto read = db->query_wheel_items_filtered(filter)) {
                    answer.restore = place_of_name(*read, remembered);
                    answer.list = std::make_shared<const PackedWheelList>(*read);
                } else {
                    warn(kLogTarget, "No se pudo leer la lista de juegos",
                         {{"system", system.name}, {"error", read.error().chain()}});
                }
            } else {
                warn(kLogTarget, "No se pudo abrir SQLite", {{"error", db.error().chain()}});
            }
        }
        (void)reply->send(std::move(answer));
    };
    asio::post(*app.services.runtime, std::move(task));
    warn(kLogTarget, "[wheel] lista filtrada pedida en segundo plano", {{"system", system->name}});
    return true;
}

}  // namespace

void complete_wheel_list(App& app, bool wait) {
    take_filtered_list(app);
    if (!app.pending_wheel_list) return;
    auto& pending = *app.pending_wheel_list;
    auto got = wait ? pending.rx.recv_for(std::chrono::seconds(30)) : pending.rx.try_recv();
    if (got.status == vlm::OneshotStatus::pending && !wait) return;
    const std::string system = pending.system;
    app.pending_wheel_list.reset();
    if (!app.wheel || system != app.current_system) return;
    vlm_ui::WheelItems list;
    if (got.value && got.value->list) {
        if (const SystemEntry* entry = find_system(app, system))
            know_whole_list(app, *entry, got.value->list, got.value->stamp);
        list = vlm_ui::WheelItems(std::move(got.value->list));
    } else if (app.current_db) {
        // The read behind failed or never ran: the open handle tries again.
        if (auto again = app.current_db->query_wheel_items_filtered(WheelFilter{})) list = std::move(*again);
        else warn(kLogTarget, "No se pudo leer la lista de juegos", {{"system", system}, {"error", again.error().chain()}});
    }
    // Blank entries never stay on the wheel: without a list it is empty.
    debug(kLogTarget, "load_list completada", {{"loaded", list.size()}});
    Wheel& wheel = *app.wheel;
    const bool same_size = list.size() == wheel.items.size();
    free_wheel_items(app, std::exchange(wheel.items, std::move(list)));
    app.list_count = wheel.items.size();
    if (same_size) return;
    // The database changed meanwhile: the selection stays within the list.
    if (wheel.selected >= wheel.items.size()) wheel.jump_to(wheel.items.empty() ? 0 : wheel.items.size() - 1);
    after_navigation(app);
}

vlm_ui::WheelItems load_list(App& app) {
    app.pending_wheel_list.reset();
    app.pending_filtered_list.reset();
    app.list_trouble = App::ListTrouble::none;
    if (app.current_system == kMainMenu) {
        std::vector<WheelItem> items;
        std::string names;
        for (const auto& s : app.systems) {
            items.push_back(WheelItem::for_system(s.name));
            names += names.empty() ? s.name : ", " + s.name;
        }
        warn(kLogTarget, "[wheel] Main Menu — sistemas cargados en rueda",
             {{"total", items.size()}, {"sistemas", "[" + names + "]"}});
        return items;
    }
    const SystemEntry* system = find_system(app, app.current_system);
    if (!system) {
        warn(kLogTarget, "Sin SQLite", {{"system", app.current_system}});
        return {};
    }
    // The kept handle serves a list picked from the held names: a new one
    // would start with nothing of the file cached.
    const bool kept_handle = app.current_db && app.current_db->path() == system->db_path;
    std::optional<GameDb> db;
    const auto open = [&] {
        auto opened = GameDb::open_read_only(system->db_path, system->name);
        if (!opened) {
            warn(kLogTarget, "No se pudo abrir SQLite", {{"error", opened.error().chain()}});
            app.list_trouble = App::ListTrouble::unreadable;
            return false;
        }
        db.emplace(std::move(*opened));
        return true;
    };
    vlm_ui::WheelItems items;
    // A large system's list is the one memory holds (kept for the search,
    // or read for the wheel) while its database is unchanged; a filter it
    // answers picks its entries without a read.
    if (auto held = whole_list_in_memory(app, *system); held && held->size() > app.two_step_list_from) {
        std::optional<vlm_core::database::ListPlaces> places;
        if (!(app.wheel_filter == WheelFilter{})) places = held->places_kept_by(app.wheel_filter);
        if (app.wheel_filter == WheelFilter{} || places) {
            if (!kept_handle && !open()) return {};
            info(kLogTarget, "SQLite cargado", {{"system", system->name}, {"total", held->size()}});
            app.list_system_games = held->size();
            if (db) app.current_db.emplace(std::move(*db));
            if (places)
                items = vlm_ui::WheelItems(std::move(held),
                                           std::make_shared<const vlm_core::database::ListPlaces>(std::move(*places)));
            else items = vlm_ui::WheelItems(std::move(held));
            debug(kLogTarget, "load_list completada", {{"loaded", items.size()}});
            return items;
        }
    }
    if (!open()) return {};
    auto total = db->count_games();
    app.list_system_games = total && *total > 0 ? static_cast<std::uint64_t>(*total) : 0;
    info(kLogTarget, "SQLite cargado", {{"system", system->name}, {"total", total ? *total : 0}});
    if (auto list = db->query_wheel_items_filtered(app.wheel_filter)) {
        items = std::move(*list);
        if (items.size() == 0 && total && *total == 0) app.list_trouble = App::ListTrouble::no_games;
    } else {
        warn(kLogTarget, "No se pudo leer la lista de juegos",
             {{"system", system->name}, {"error", list.error().chain()}});
        app.list_trouble = App::ListTrouble::unreadable;
    }
    debug(kLogTarget, "load_list completada", {{"loaded", items.size()}});
    app.current_db.emplace(std::move(*db));
    return items;
}

void restore_wheel_position(App& app) {
    if (app.current_db) {
        GameDb old = std::move(*app.current_db);
        app.current_db.reset();
        GameDb::checkpoint_truncate(std::move(old));
    }
    app.pending_wheel_list.reset();
    app.pending_filtered_list.reset();
    app.known_whole_list.reset();
    app.list_trouble = App::ListTrouble::none;
    if (open_list_in_two_steps(app)) return;
    auto items = load_list(app);
    refresh_sidebar_answers(app);
    info(kLogTarget, "Wheel listo", {{"system", app.current_system}, {"count", items.size()}, {"mode", "sqlite"}});
    app.list_system = app.current_system;
    app.list_count = items.size();
    replace_wheel(app, std::move(items));
    if (!app.remember_position) return;

    std::optional<std::string> saved;
    if (app.state_db) saved = app.state_db->get(wheel_idx_key(app.current_system));
    if (saved) {
        if (auto idx = parse_wheel_index(*saved)) {
            if (*idx < app.wheel->items.size()) app.wheel->jump_to(*idx);
            debug(kLogTarget, "Posición de wheel restaurada", {{"system", app.current_system}, {"idx", *idx}});
            return;
        }
    }
    if (!app.state_db || !app.is_known_system(app.current_system)) return;
    auto last = app.state_db->get(kKeyLastGameId);
    auto game_id = last ? parse_signed(*last) : std::nullopt;
    if (!game_id) return;
    const auto& items_ref = app.wheel->items;
    for (std::size_t i = 0; i < items_ref.size(); ++i) {
        if (items_ref.id_at(i) != *game_id) continue;
        app.wheel->jump_to(i);
        debug(kLogTarget, "Posición de wheel restaurada desde last_game_id (Velmora)",
              {{"system", app.current_system}, {"game_id", *game_id}, {"idx", i}});
        return;
    }
}

void enter_system(App& app, const std::string& system) {
    info(kLogTarget, "Entrando al sistema", {{"system", system}});
    warn("vlm_user", "Entrando al sistema", {{"sistema", system}});
    app.global_search_mode = false;
    app.prefixed_names = false;
    app.game_meta_key.reset();

    arm_launch_guard(app);
    app.letter_jump_done = false;

    const std::uint64_t leaving = app.wheel ? app.wheel->selected : 0;
    if (!app.system_stack.empty()) app.system_stack.back().wheel_index = leaving;
    if (app.state_db) {
        (void)app.state_db->set(wheel_idx_key(app.current_system), std::to_string(leaving));
        (void)app.state_db->set(kKeyLastSystem, system);
    }
    app.system_stack.push_back({system, 0});
    app.current_system = system;
    app.wheel_filter = WheelFilter{};

    const bool main_menu = system == kMainMenu || !app.is_known_system(system);
    set_asset_context(app, system, main_menu);
    release_wheel_textures(app);
    restore_wheel_position(app);

    if (app.wheel) {
        auto variant = vlm_ui::choose_entrance_variant(vlm_ui::entrance_variant_of(app.last_entrance_variant));
        app.last_entrance_variant = static_cast<std::uint8_t>(variant);
        app.wheel->start_entrance(variant);
        warn(kLogTarget, "[wheel] entrance variant aplicada", {{"variant", vlm_ui::entrance_variant_name(variant)}});
    }
    load_theme_with_fallback(app);
    if (app.video) {
        app.video->is_main_menu = main_menu;
        app.video->is_rotated = principal_rotated(app.config);
        app.video->virtual_pinball = app.config.cabinet_virtual_pinball;
        app.video->set_system(system);
    }
    if (app.audio) app.audio->play_system_music(system);
    request_pointer_image(app);
    load_system_settings_ini(app);
    refresh_any_favorites_flag(app);
    free_backglass_picture(app);
    after_navigation(app);
}

void switch_to_system(App& app, const std::string& system, std::uint64_t index) {
    app.current_system = system;
    const bool main_menu = system == kMainMenu || !app.is_known_system(system);
    set_asset_context(app, system, main_menu);
    release_wheel_textures(app);
    restore_wheel_position(app);
    load_theme_with_fallback(app);
    if (app.video) {
        app.video->is_main_menu = main_menu;
        app.video->set_system(system);
    }
    if (app.audio) app.audio->play_system_music(system);
    if (app.wheel && index < app.wheel->items.size()) {
        // Only the entries around the remembered selection may have been
        // read yet: another place needs the whole list.
        if (index != app.wheel->selected) complete_wheel_list(app, true);
        app.wheel->jump_to(index);
    }
    request_pointer_image(app);
    load_system_settings_ini(app);
    refresh_any_favorites_flag(app);
    free_backglass_picture(app);
    after_navigation(app);
}

void refresh_sidebar_answers(App& app) {
    app.system_has_genres = app.current_db && app.current_db->count_games_with_genre();
    app.system_has_favourites = app.current_db && app.current_db->count_favorites() > 0;
}

void reload_wheel_with_filter(App& app) {
    // A newer filter replaces a read still on its way.
    app.pending_filtered_list.reset();
    std::optional<std::string> remembered;
    // Where the selected game stands in the packed list the wheel reads.
    vlm_ui::WheelItems::SharedList list;
    std::optional<std::size_t> listed_at;
    if (app.wheel)
        if (const auto* item = app.wheel->selected_item()) {
            remembered = item->name;
            list = app.wheel->items.shared_list();
            listed_at = app.wheel->items.shared_place(app.wheel->selected);
        }
    if (read_filtered_list_behind(app, remembered) || pick_filtered_list_behind(app, remembered, list, listed_at))
        return;
    auto items = load_list(app);
    // A list picked from the same packed list finds the game without a
    // walk over a long list's names.
    const std::uint64_t restore = list && listed_at && items.shared_list() == list
                                      ? place_of_shared_name(items, *listed_at)
                                      : place_of_name(items, remembered);
    show_filtered_wheel(app, std::move(items), restore);
}

namespace {

// Size and modification time of a file, -1 when it is missing. An empty
// write-ahead log counts as missing: every reader that opens the database
// makes one, and the last one to close removes it.
void stamp_file(const std::filesystem::path& path, std::int64_t* out, bool empty_is_missing = false) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec && size == 0 && empty_is_missing) {
        out[0] = out[1] = -1;
        return;
    }
    out[0] = ec ? -1 : static_cast<std::int64_t>(size);
    auto time = std::filesystem::last_write_time(path, ec);
    out[1] = ec ? -1 : static_cast<std::int64_t>(time.time_since_epoch().count());
}

}  // namespace

namespace {

// The size and modification time of a database and of its write-ahead log.
std::array<std::int64_t, 4> database_stamps(const std::filesystem::path& db_path) {
    std::array<std::int64_t, 4> files{};
    stamp_file(db_path, &files[0]);
    auto wal = db_path;
    wal += "-wal";
    stamp_file(wal, &files[2], true);
    return files;
}

}  // namespace

std::uint64_t system_game_count(App& app, const SystemEntry& system) {
    FavouriteCount now;
    now.files = database_stamps(system.db_path);
    const std::string key = system.db_path.string();
    if (auto known = app.game_counts.find(key); known != app.game_counts.end() && known->second.files == now.files)
        return std::uint64_t(known->second.count);
    auto db = GameDb::open_read_only(system.db_path, system.name);
    if (!db) {
        app.game_counts.erase(key);
        return 0;
    }
    auto n = db->count_games();
    now.count = n && *n > 0 ? *n : 0;
    app.game_counts[key] = now;
    return std::uint64_t(now.count);
}

void count_selected_system_games(App& app) {
    if (!app.main_menu_context() || app.global_search_mode || !app.wheel ||
        app.wheel->selected >= app.wheel->items.size())
        return;
    const std::string& name = app.wheel->items[app.wheel->selected].name;
    for (const auto& system : app.systems)
        if (system.name == name) {
            (void)system_game_count(app, system);
            return;
        }
}

void refresh_any_favorites_flag(App& app) {
    // A database whose file and write-ahead log are unchanged since its
    // last count is not opened again: with many systems the flag is asked
    // on every system change.
    for (const auto& s : app.systems) {
        FavouriteCount now;
        now.files = database_stamps(s.db_path);
        const std::string key = s.db_path.string();
        auto known = app.favourite_counts.find(key);
        if (known != app.favourite_counts.end() && known->second.files == now.files) {
            now.count = known->second.count;
        } else {
            auto db = GameDb::open_read_only(s.db_path, s.name);
            if (!db) {
                app.favourite_counts.erase(key);
                continue;
            }
            now.count = db->count_favorites();
            app.favourite_counts[key] = now;
        }
        if (now.count > 0) {
            app.any_favorites = true;
            return;
        }
    }
    app.any_favorites = false;
}

}  // namespace vlm_vizodu
