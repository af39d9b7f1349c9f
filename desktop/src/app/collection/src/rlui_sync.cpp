#include "desktop/src/app/collection/rlui_sync.h"

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "desktop/src/app/collection/export_writers.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/system_file_name.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRluiSyncTarget = "vlm_desktop::app";

void warn(std::string message) { vlm::log::warn(kRluiSyncTarget, message); }

}  // namespace

std::optional<fs::path> rlui_databases_dir(std::string_view rl_path, const std::optional<fs::path>& exe_folder) {
    if (rl_path.empty()) {
        warn("[rlui-sync] rl_path vacío: sincronización de RocketLauncherUI omitida");
        return std::nullopt;
    }
    std::string path(rl_path);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    const fs::path program = config::exe_dir(path, exe_folder);
    const fs::path root = program.parent_path();
    std::error_code ec;
    if (root.empty()) {
        warn("[rlui-sync] No se pudo determinar raíz de RL");
        return std::nullopt;
    }
    if (!fs::is_directory(root, ec)) {
        warn(fmt::format("[rlui-sync] No existe la carpeta de RocketLauncher: {}", root.string()));
        return std::nullopt;
    }
    return root / "RocketLauncherUI" / "Databases";
}

void export_rlui_database(std::string_view system_name, const fs::path& db_path, const fs::path& databases_dir) {
    const auto stem = db::system_file_stem(system_name);
    if (!stem) {
        warn(fmt::format("[rlui-sync] Nombre de sistema no válido como archivo: {}", system_name));
        return;
    }
    const fs::path folder = databases_dir / *stem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        warn(fmt::format("[rlui-sync] No se pudo crear {}: {}", folder.string(), ec.message()));
        return;
    }
    // Read only: a missing database is never created here.
    auto conn = db::open_system_db_read_only(db_path.string());
    if (!conn) {
        warn(fmt::format("[rlui-sync] No se pudo abrir BD '{}': {}", db_path.string(), conn.error().chain()));
        return;
    }
    const auto rows = db::get_export_rows(*conn);
    conn->close();
    const fs::path file = folder / (*stem + ".xml");
    if (auto written = vlm::write_file_atomic(file, hyperspin_game_xml(rows)); !written) {
        warn(fmt::format("[rlui-sync] No se pudo escribir {}: {}", file.string(), written.error().to_string()));
        return;
    }
    vlm::log::debug(kRluiSyncTarget, fmt::format("[rlui-sync] {} juegos → {}", rows.size(), file.string()));
}

void write_rlui_systems_xml(std::span<const db::SystemListEntry> systems, const fs::path& databases_dir) {
    std::error_code ec;
    fs::create_directories(databases_dir, ec);
    if (ec) {
        warn(fmt::format("[rlui-sync] No se pudo crear Databases/: {}", ec.message()));
        return;
    }
    std::vector<std::string> names;
    names.reserve(systems.size());
    for (const auto& s : systems) names.push_back(s.name);
    if (auto written = vlm::write_file_atomic(databases_dir / "Systems.xml", rlui_systems_xml(names)); !written) {
        warn(fmt::format("[rlui-sync] No se pudo escribir Systems.xml: {}", written.error().to_string()));
        return;
    }
    vlm::log::debug(kRluiSyncTarget, fmt::format("[rlui-sync] Systems.xml actualizado ({} sistemas)", systems.size()));
}

void sync_rocketlauncher_ui(const DesktopApp& app, const std::optional<fs::path>& exe_folder) {
    if (!app.selected_system || *app.selected_system >= app.systems.size() || app.current_db_path.empty()) return;
    const auto dir = rlui_databases_dir(app.config.rl_path, exe_folder);
    if (!dir) return;
    export_rlui_database(app.systems[*app.selected_system].name, app.current_db_path, *dir);
    write_rlui_systems_xml(app.systems, *dir);
}

void sync_rocketlauncher_ui_all(const DesktopApp& app, const std::optional<fs::path>& exe_folder) {
    const auto dir = rlui_databases_dir(app.config.rl_path, exe_folder);
    if (!dir) return;
    for (const auto& s : app.systems) {
        if (!s.db_path.empty()) export_rlui_database(s.name, s.db_path, *dir);
    }
    write_rlui_systems_xml(app.systems, *dir);
}

}  // namespace vlm_desktop::app
