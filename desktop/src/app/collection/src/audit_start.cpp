/*
 * Gathers what an audit needs (emulator, ROM extensions, ROM folder and game rows) and hands it
 * over as a job to `start_audit`. This happens on the caller's thread, so the worker never reads
 * the application's state or a database. Auditing one system makes it current and uses the list
 * already loaded for it; auditing several reads each list from its own database and leaves the
 * current system alone.
 */
#include "desktop/src/app/collection/audit_start.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/launcher/rl_settings.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAuditStartTarget = "vlm_desktop::app";

// ["a", "b"] as the log lines write the extension list.
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += '"' + items[i] + '"';
    }
    return out + "]";
}

std::string default_emulator(const DesktopApp& app, std::string_view system) {
    return launcher::read_emulators_ini_values(app.config.rl_path, system, app.program_dir.string()).default_emulator;
}

}  // namespace

std::vector<std::string> audit_extensions(std::string_view rl_path, std::string_view emulator,
                                          const fs::path& program_dir) {
    std::vector<std::string> out = read_rom_extensions(rl_path, emulator, program_dir);
    const bool has_7z = std::any_of(out.begin(), out.end(), [](const std::string& e) {
        return e.size() == 2 && vlm::text::ascii_iequals(e, "7z");
    });
    // "7z" is tried whatever the settings say: {"zip"} becomes {"zip", "7z"}, and an unknown
    // emulator or unreadable settings still leave {"7z"}.
    if (!has_7z) out.emplace_back("7z");
    return out;
}

fs::path audit_rom_dir(std::string_view rl_path, std::string_view system, const fs::path& program_dir) {
    return fs::path(launcher::resolve_rom_folder(rl_path, system, program_dir.string()));
}

void start_system_audit(DesktopApp& app, std::size_t index, const AuditThreadStarter& starter) {
    // Has to come first: the game rows and the database path put into the job below are read from
    // `app`, as is the path `finish_audit` uses for the verdict.
    make_system_current(app, index);
    const std::string name = index < app.systems.size() ? app.systems[index].name : std::string();
    cancel_audit(app);
    const std::string emulator = default_emulator(app, name);
    if (emulator.empty()) vlm::log::warn(kAuditStartTarget, fmt::format("[audit] no hay Default_Emulator para '{}'", name));
    std::vector<std::string> extensions = audit_extensions(app.config.rl_path, emulator, app.program_dir);
    vlm::log::debug(kAuditStartTarget, fmt::format("[audit] emulador='{}' extensiones={}", emulator, quoted_list(extensions)));
    const fs::path rom_dir = audit_rom_dir(app.config.rl_path, name, app.program_dir);
    // The audit still runs without a folder; `audit_rom_found` then answers false for every game.
    if (rom_dir.empty()) vlm::log::warn(kAuditStartTarget, fmt::format("[audit] Rom_Path vacío para '{}'", name));
    vlm::log::info(kAuditStartTarget, fmt::format("[audit] sistema='{}' rom_dir={} exts={}", name,
                                        vlm::text::debug_quote(rom_dir.string()), quoted_list(extensions)));
    app.media_view = MediaView::List;
    app.config_dirty = true;
    save_view_state(app);

    AuditJob job;
    // The worker gets its own copy of the rows, so the list can be reloaded or edited while the
    // audit runs.
    job.games = app.game_list.to_vector();
    job.rom_dir = rom_dir;
    job.extensions = std::move(extensions);
    job.db_path = app.current_db_path;
    job.system_name = name;
    job.show_rl_names = app.config.show_rl_names;
    start_audit(app, std::move(job), starter);
}

void start_selected_systems_audit(DesktopApp& app, std::span<const std::size_t> indices,
                                  const AuditThreadStarter& starter) {
    cancel_audit(app);
    AuditMultiJob job;
    for (std::size_t index : indices) {
        // Indices that no longer fit the list of systems are skipped, and the rest are still
        // audited.
        if (index >= app.systems.size()) continue;
        const auto& system = app.systems[index];
        const std::string emulator = default_emulator(app, system.name);
        AuditSystemJob target{system.name, system.db_path, {},
                              audit_rom_dir(app.config.rl_path, system.name, app.program_dir),
                              audit_extensions(app.config.rl_path, emulator, app.program_dir)};
        auto conn = db::open_system_db_read_only(system.db_path.string());
        if (!conn) {
            vlm::log::warn(kAuditStartTarget, fmt::format("[audit_multi] no se pudo abrir {}: {}",
                                                vlm::text::debug_quote(system.db_path.string()),
                                                conn.error().to_string()));
            // A system whose database cannot be opened is left out of the job, and so out of the
            // total and the report too.
            continue;
        }
        // When the rows cannot be read, the system stays in the job with no games.
        if (auto rows = db::get_game_list(*conn, db::GameListFilter{})) target.games = std::move(*rows);
        conn->close();
        vlm::log::info(kAuditStartTarget, fmt::format("[audit_multi] sistema='{}' juegos={} rom_dir={}", system.name,
                                            target.games.size(), vlm::text::debug_quote(target.rom_dir.string())));
        job.systems.push_back(std::move(target));
    }
    // With no system left no worker starts and no progress window opens, but the audit that was
    // running before has already been cancelled above.
    if (job.systems.empty()) return;
    job.show_rl_names = app.config.show_rl_names;
    start_audit(app, std::move(job), starter);
}

}  // namespace vlm_desktop::app
