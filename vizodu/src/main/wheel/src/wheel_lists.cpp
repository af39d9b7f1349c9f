#include <malloc.h>

#include <charconv>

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

const SystemEntry* find_system(const App& app, std::string_view name) {
    for (const auto& s : app.systems)
        if (s.name == name) return &s;
    return nullptr;
}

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
    if (texture && app.backglass_renderer) app.backglass_renderer->free_texture(*texture);
}

}  // namespace

void keep_list_memory() {
    // Blocks up to 64 MiB come from the heap, and up to 128 MiB of freed
    // heap stay mapped.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

std::optional<std::uint64_t> parse_wheel_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<WheelItem> load_list(App& app) {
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
    auto db = GameDb::open_read_only(system->db_path, system->name);
    if (!db) {
        warn(kLogTarget, "No se pudo abrir SQLite", {{"error", db.error().chain()}});
        return {};
    }
    auto total = db->count_games();
    info(kLogTarget, "SQLite cargado", {{"system", system->name}, {"total", total ? *total : 0}});
    std::vector<WheelItem> items;
    if (auto list = db->query_wheel_items_filtered(app.wheel_filter)) {
        items = std::move(*list);
    } else {
        warn(kLogTarget, "No se pudo leer la lista de juegos",
             {{"system", system->name}, {"error", list.error().chain()}});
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
    auto items = load_list(app);
    refresh_sidebar_answers(app);
    info(kLogTarget, "Wheel listo", {{"system", app.current_system}, {"count", items.size()}, {"mode", "sqlite"}});
    app.list_system = app.current_system;
    app.list_count = items.size();
    app.wheel.emplace(std::move(items));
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
        if (items_ref[i].id != *game_id) continue;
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
    app.letter_key_down = false;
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
    if (app.wheel && index < app.wheel->items.size()) app.wheel->jump_to(index);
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
    std::optional<std::string> remembered;
    if (app.wheel)
        if (const auto* item = app.wheel->selected_item()) remembered = item->name;
    auto items = load_list(app);
    refresh_sidebar_answers(app);
    std::uint64_t restore = 0;
    if (remembered)
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].name == *remembered) {
                restore = i;
                break;
            }
    const auto& f = app.wheel_filter;
    info(kLogTarget, "Wheel recargado con filtro",
         {{"system", app.current_system}, {"count", items.size()}, {"restore_idx", restore},
          {"only_favorites", f.only_favorites}, {"hide_clones", f.hide_clones}, {"hide_adult", f.hide_adult}});
    const std::size_t count = items.size();
    app.wheel.emplace(std::move(items));
    if (restore < count) app.wheel->jump_to(restore);
    app.list_count = count;
    set_asset_context(app, app.current_system, app.main_menu_context());
    after_navigation(app);
}

namespace {

// Size and modification time of a file, zeros when it is missing.
void stamp_file(const std::filesystem::path& path, std::int64_t* out) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    out[0] = ec ? -1 : static_cast<std::int64_t>(size);
    auto time = std::filesystem::last_write_time(path, ec);
    out[1] = ec ? -1 : static_cast<std::int64_t>(time.time_since_epoch().count());
}

}  // namespace

void refresh_any_favorites_flag(App& app) {
    // A database whose file and write-ahead log are unchanged since its
    // last count is not opened again: with many systems the flag is asked
    // on every system change.
    for (const auto& s : app.systems) {
        FavouriteCount now;
        stamp_file(s.db_path, &now.files[0]);
        auto wal = s.db_path;
        wal += "-wal";
        stamp_file(wal, &now.files[2]);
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
