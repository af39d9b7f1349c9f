#include "desktop/src/app/collection/state_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/texts/ui_texts.h"
#include "vizodu/core/state_schema.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStateDbTarget = "vlm_desktop::app";

// The components of a path text: separators of both kinds, empty and "."
// parts dropped; a leading drive letter lower-cased.
std::vector<std::string> path_components(std::string_view text) {
    std::vector<std::string> parts;
    const bool rooted = !text.empty() && (text.front() == '/' || text.front() == '\\');
    if (rooted) parts.emplace_back("/");
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    if (!parts.empty()) {
        std::string& first = parts[rooted ? std::min<std::size_t>(1, parts.size() - 1) : 0];
        if (first.size() == 2 && first[1] == ':' && std::isalpha(static_cast<unsigned char>(first[0])))
            first[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(first[0])));
    }
    return parts;
}

}  // namespace

std::optional<fs::path> state_db_path(const fs::path& program_dir) {
    if (program_dir.empty()) return std::nullopt;
    return program_dir / "Databases" / "vlm_state.db";
}

std::optional<db::Connection> open_state_db(const fs::path& program_dir) {
    auto path = state_db_path(program_dir);
    if (!path) return std::nullopt;
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);  // a failure shows in the open
    auto conn = db::Connection::open(path->string(), db::OpenFlags::read_write_create);
    if (!conn) return std::nullopt;
    sqlite3_busy_timeout(conn->raw(), vlm_core::database::kStateBusyTimeoutMs);
    (void)vlm_core::database::create_state_schema(conn->raw());
    vlm_core::database::migrate_state_schema(conn->raw());
    return std::move(*conn);
}

std::optional<std::string> read_state_value(const fs::path& program_dir, std::string_view key) {
    auto conn = open_state_db(program_dir);
    if (!conn) return std::nullopt;
    auto stmt = conn->prepare("SELECT value FROM app_state WHERE key = ?1");
    if (!stmt || !stmt->bind(1, key)) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto value = stmt->text(0);
    if (!value) return std::nullopt;
    return std::move(*value);
}

bool write_state_value(const fs::path& program_dir, std::string_view key, std::string_view value) {
    auto conn = open_state_db(program_dir);
    if (!conn) return false;
    auto stmt = conn->prepare("INSERT OR REPLACE INTO app_state (key, value) VALUES (?1, ?2)");
    return stmt && stmt->bind(1, key) && stmt->bind(2, value) && stmt->run();
}

std::string file_stem_string(const fs::path& path, std::string_view fallback) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::string(fallback);
    const auto dot = name.rfind('.');
    std::string stem = vlm::utf8::lossy(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    std::replace(stem.begin(), stem.end(), '_', ' ');
    return stem;
}

bool same_db_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

bool set_global_favorite(const fs::path& program_dir, std::int64_t game_id, std::string_view game_name,
                         std::string_view system_name, std::string_view db_path, bool add) {
    auto conn = open_state_db(program_dir);
    if (!conn) return false;
    if (add) {
        auto stmt = conn->prepare(
            "INSERT OR REPLACE INTO favorites (game_id, game_name, system_name, db_path) VALUES (?1,?2,?3,?4)");
        return stmt && stmt->bind(1, game_id) && stmt->bind(2, game_name) && stmt->bind(3, system_name) &&
               stmt->bind(4, db_path) && stmt->run();
    }
    auto stmt = conn->prepare("DELETE FROM favorites WHERE game_id = ?1 AND db_path = ?2");
    return stmt && stmt->bind(1, game_id) && stmt->bind(2, db_path) && stmt->run();
}

void forget_deleted_games(DesktopApp& app, std::span<const std::int64_t> ids, const std::string& db_path) {
    auto deleted = [&](std::int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    if (!app.program_dir.empty())
        for (const std::int64_t id : ids) (void)set_global_favorite(app.program_dir, id, "", "", db_path, false);
    std::erase_if(app.global_rows, [&](const FavoriteEntry& e) {
        return deleted(e.game_id) && e.db_path && same_db_path(e.db_path->string(), db_path);
    });
    std::erase_if(app.recent_history, [&](const vlm_core::database::RecentPlayEntry& e) {
        return deleted(e.game_id) && same_db_path(e.db_path, db_path);
    });
    if (app.global_selected_index && *app.global_selected_index >= app.global_rows.size())
        app.global_selected_index.reset();
    if (app.recent_selected_index && *app.recent_selected_index >= app.recent_history.size())
        app.recent_selected_index.reset();
}

void toggle_favorite(DesktopApp& app) {
    if (!app.detail) return;
    const std::int64_t id = app.detail->id;
    const bool was_fav = app.detail->is_fav;
    const bool now_fav = !was_fav;
    if (app.db) {
        auto stmt = app.db->conn().cached("UPDATE games SET is_fav = ?1 WHERE id = ?2");
        vlm::Status done = stmt ? vlm::Status{} : vlm::fail(stmt.error());
        if (done) done = stmt->bind(1, std::int64_t{now_fav ? 1 : 0});
        if (done) done = stmt->bind(2, id);
        if (done) done = stmt->run();
        if (!done) {
            vlm::log::error(kStateDbTarget, "Error actualizando favorito: " + done.error().to_string());
            return;
        }
        (void)app.db->conn().exec("PRAGMA wal_checkpoint(PASSIVE);");
    }
    const fs::path db_path(app.current_db_path);
    const std::string system =
        file_stem_string(db_path, ui::ui_texts(static_cast<std::int64_t>(app.config.language)).unknown_system);
    const std::string path_text = vlm::utf8::lossy(app.current_db_path);
    if (!set_global_favorite(app.program_dir, id, app.detail->name, system, path_text, now_fav))
        vlm::log::warn(kStateDbTarget, fmt::format("[favorites] vlm_state.db no actualizado para el juego {} ({})", id,
                                            path_text));
    app.detail->is_fav = now_fav;

    // The other copies, each matched by id alone, first match only.
    for (std::size_t k = 0; k < app.game_list.size(); ++k)
        if (app.game_list.id(k) == id) {
            app.game_list.change(k).is_fav = now_fav;
            break;
        }
    for (auto& row : app.cross_system_results)
        if (row.game_id == id) {
            row.is_fav = now_fav;
            break;
        }
    if (app.global_detail && app.global_detail->id == id) app.global_detail->is_fav = now_fav;
    for (auto& row : app.global_rows)
        if (row.game_id == id) {
            row.is_fav = now_fav;
            break;
        }

    if (!was_fav) return;
    if (app.list_view == ListView::GlobalFavorites)
        load_global_favorites(app);
    else if (app.list_view == ListView::Favorites)
        reload_game_list(app);
}

namespace {

// Empties the global view, then hands each readable (game_id, game_name,
// system_name, db_path) row of `sql` on the state database to `take`.
template <class Take>
void fill_global_view(DesktopApp& app, std::string_view sql, Take take) {
    app.global_rows.clear();
    app.global_selected_index.reset();
    app.global_detail.reset();
    app.game_list_top_row = 0;
    auto conn = open_state_db(app.program_dir);
    if (!conn) return;
    auto stmt = conn->prepare(sql);
    if (!stmt) return;
    while (true) {
        auto row = stmt->step();
        if (!row || !*row) break;
        auto id = stmt->i64(0);
        auto name = stmt->text(1);
        auto system = stmt->text(2);
        auto path = stmt->text(3);
        if (id && name && system && path) take(*id, std::move(*name), std::move(*system), std::move(*path));
    }
}

}  // namespace

void load_global_favorites(DesktopApp& app) {
    fill_global_view(app,
                     "SELECT game_id, game_name, system_name, db_path FROM favorites ORDER BY system_name, game_name "
                     "COLLATE NOCASE",
                     [&](std::int64_t id, std::string name, std::string system, std::string path) {
                         std::error_code ec;
                         if (!fs::exists(path, ec)) return;  // its database is gone; the row stays
                         std::string category;
                         for (const auto& s : app.systems)
                             if (same_db_path(s.db_path.string(), path)) {
                                 category = s.category.value_or("");
                                 break;
                             }
                         app.global_rows.push_back({std::move(name), std::move(system), std::move(category),
                                                    std::make_shared<const fs::path>(path), id, true});
                     });
}

void load_play_history(DesktopApp& app) {
    app.global_rows.clear();
    app.global_selected_index.reset();
    app.global_detail.reset();
    app.game_list_top_row = 0;

    struct Candidate {
        std::string name, db_path;
        std::int64_t game_id;
    };
    std::vector<Candidate> candidates;
    // The newest ten plays of every system, system by system; a database
    // that is gone is skipped, never created.
    for (const auto& system : app.systems) {
        const std::string path = system.db_path.string();
        if (path.empty() || !vlm::utf8::valid(path)) continue;
        auto db = db::open_existing_system_db(path);
        if (!db) continue;
        for (auto& play : db::read_play_history(*db, path, 10))
            candidates.push_back({std::move(play.game_name), path, play.game_id});
    }
    // Then the desktop's own recent plays not listed yet.
    for (const auto& recent : app.recent_history) {
        const bool listed = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
            return c.game_id == recent.game_id && same_db_path(c.db_path, recent.db_path);
        });
        if (!listed) candidates.push_back({recent.game_name, recent.db_path, recent.game_id});
    }
    if (candidates.size() > 50) candidates.resize(50);

    for (auto& c : candidates) {
        std::string system_name, category;
        for (const auto& s : app.systems)
            if (same_db_path(s.db_path.string(), c.db_path)) {
                system_name = s.name;
                category = s.category.value_or("");
                break;
            }
        app.global_rows.push_back({std::move(c.name), std::move(system_name), std::move(category),
                                   std::make_shared<const fs::path>(c.db_path), c.game_id, false});
    }
}

}  // namespace vlm_desktop::app
