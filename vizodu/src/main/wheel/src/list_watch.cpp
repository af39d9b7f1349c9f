#include "vizodu/src/main/wheel/list_watch.h"

#include <sys/stat.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <memory>
#include <utility>

#include "common/log.h"
#include "common/sqlite_commits.h"
#include "vizodu/core/packed_wheel_list.h"
#include "vizodu/src/main/wheel/navigation.h"

namespace vlm_vizodu {

namespace {

using vlm::log::warn;

// How often a settled wheel looks at its database: a query of the shared
// memory index and a stat of the file.
constexpr auto kLookEvery = std::chrono::milliseconds(500);

struct FileIdentity {
    std::uint64_t device = 0, inode = 0;  // both 0: no such file
};

FileIdentity identity_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The handle's data version: it moves whenever another connection commits.
std::optional<std::int64_t> data_version(const GameDb& db) {
    auto stmt = db.connection().prepare_cached("PRAGMA data_version");
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    return vlm_core::database::sql::column_int64(stmt->raw(), 0);
}

// The wheel shows the current system's own list, at rest, with nothing
// else on its way to it.
bool shows_system_list_at_rest(const App& app) {
    if (!app.wheel || !app.current_db || app.game_running || app.current_system == kMainMenu) return false;
    if (app.list_system != app.current_system || app.global_search_mode || app.saved_wheel_context) return false;
    if (app.pending_wheel_list || app.pending_filtered_list || app.pending_list_refresh || app.pending_list_job)
        return false;
    return app.wheel->settled || !app.wheel->moving;
}

void start_refresh(App& app, FileIdentity identity) {
    const SystemEntry* system = nullptr;
    for (const auto& s : app.systems)
        if (s.name == app.current_system) system = &s;
    if (!system) return;
    const Wheel& wheel = *app.wheel;
    const std::int64_t selected_id = wheel.items.size() > wheel.selected ? wheel.items.id_at(wheel.selected) : -1;
    auto [tx, rx] = vlm::oneshot<App::RefreshedList>();
    app.pending_list_refresh.emplace(App::PendingListRefresh{system->name, app.wheel_filter, wheel.selected, std::move(rx)});
    const bool new_file = identity.inode != 0 && (identity.device != app.list_watch->device ||
                                                  identity.inode != app.list_watch->inode);
    auto task = [system = *system, filter = app.wheel_filter, selected_id, selected = wheel.selected, new_file,
                 reply = std::make_shared<decltype(tx)>(std::move(tx))] {
        App::RefreshedList answer;
        auto db = GameDb::open_read_only(system.db_path, system.name);
        if (!db) {
            warn(kLogTarget, "No se pudo abrir SQLite", {{"error", db.error().chain()}});
            (void)reply->send(std::move(answer));
            return;
        }
        auto read = db->query_wheel_items_filtered(filter);
        if (!read) {
            warn(kLogTarget, "No se pudo leer la lista de juegos", {{"system", system.name}, {"error", read.error().chain()}});
            (void)reply->send(std::move(answer));
            return;
        }
        const auto total = db->count_games();
        answer.games = total && *total > 0 ? static_cast<std::uint64_t>(*total) : 0;
        answer.restore = read->empty() ? 0 : std::min<std::uint64_t>(selected, read->size() - 1);
        for (std::size_t i = 0; i < read->size(); ++i)
            if ((*read)[i].id == selected_id) {
                answer.restore = i;
                break;
            }
        answer.list = std::make_shared<const vlm_core::database::PackedWheelList>(*read);
        if (new_file) answer.new_handle.emplace(std::move(*db));
        (void)reply->send(std::move(answer));
    };
    if (app.services.runtime) asio::post(*app.services.runtime, std::move(task));
    else task();
}

void take_refreshed_list(App& app) {
    if (!app.pending_list_refresh) return;
    auto got = app.pending_list_refresh->rx.try_recv();
    if (got.status == vlm::OneshotStatus::pending) return;
    const App::PendingListRefresh pending = std::move(*app.pending_list_refresh);
    app.pending_list_refresh.reset();
    // The wheel has left that list meanwhile, or it could not be read: the
    // wheel stays as it is.
    if (!got.value || !got.value->list || !app.wheel || pending.system != app.current_system ||
        !(pending.filter == app.wheel_filter) || app.list_system != app.current_system || app.global_search_mode ||
        app.saved_wheel_context)
        return;
    App::RefreshedList& answer = *got.value;
    if (answer.new_handle) {
        if (app.current_db && app.services.runtime) {
            // The old file's handle closes off the frame thread.
            asio::post(*app.services.runtime,
                       [old = std::make_shared<GameDb>(std::move(*app.current_db))]() mutable { old.reset(); });
        }
        app.current_db.emplace(std::move(*answer.new_handle));
        app.list_watch.reset();
    }
    Wheel& wheel = *app.wheel;
    // A key that moved the wheel meanwhile is kept to: the same place.
    const std::uint64_t restore = wheel.selected == pending.selected ? answer.restore : wheel.selected;
    const std::size_t count = answer.list->size();
    free_wheel_items(app, std::exchange(wheel.items, vlm_ui::WheelItems(std::move(answer.list))));
    if (count > 0) wheel.jump_to(std::min<std::uint64_t>(restore, count - 1));
    else wheel.jump_to(0);
    app.list_count = count;
    app.list_system_games = answer.games;
    app.list_trouble = count == 0 && answer.games == 0 ? App::ListTrouble::no_games : App::ListTrouble::none;
    app.known_whole_list.reset();
    refresh_sidebar_answers(app);
    const auto* now_selected = wheel.selected_item();
    warn(kLogTarget, "[wheel] lista leída de nuevo: la base de datos cambió",
         {{"system", pending.system}, {"count", count}, {"selected", wheel.selected},
          {"game", now_selected ? now_selected->name : std::string()}});
    after_navigation(app);
}

}  // namespace

void watch_list_changes(App& app, Clock::time_point now) {
    take_refreshed_list(app);
    if (!shows_system_list_at_rest(app)) return;
    auto& watch = app.list_watch;
    const void* handle = app.current_db->connection().raw();
    if (!watch || watch->handle != handle || watch->db_path != app.current_db->path()) {
        // A handle opened since: what it sees now is what the wheel was read from.
        const FileIdentity identity = identity_of(app.current_db->path());
        watch = App::ListWatch{handle, app.current_db->path(), data_version(*app.current_db).value_or(0),
                               identity.device, identity.inode, now + kLookEvery, nullptr};
        // On the kept handle, looked at from this thread only: no handle of
        // its own, which would leave files beside a database on a full or
        // read-only disk.
        if (auto commits = vlm::OtherCommitsWatch::on(app.current_db->connection().raw(), app.current_db->path().string()))
            watch->commits = std::make_shared<vlm::OtherCommitsWatch>(std::move(*commits));
        return;
    }
    if (now < watch->next_look) return;
    watch->next_look = now + kLookEvery;
    const std::int64_t version = data_version(*app.current_db).value_or(watch->data_version);
    const FileIdentity identity = identity_of(watch->db_path);
    const bool same_file = identity.device == watch->device && identity.inode == watch->inode;
    if (watch->commits && same_file) {
        // This program's own writes go through handles of their own and
        // move the version too: only another program's commits count.
        if (watch->commits->look() == vlm::OtherCommitsWatch::Seen::nothing) return;
    } else if (version == watch->data_version && same_file) {
        return;
    }
    if (!same_file) watch->commits.reset();
    vlm::log::debug(kLogTarget, "[wheel] la base de datos del sistema cambió", {{"system", app.current_system}});
    start_refresh(app, identity);
    watch->data_version = version;
    watch->device = identity.device;
    watch->inode = identity.inode;
}

}  // namespace vlm_vizodu
