#pragma once
// The ROM audit: is each game's file in the ROM folder RocketLauncher uses
// for its system? A worker thread checks the games and reports each answer
// over a channel; the frame (run_audit) keeps the found/missing tables the
// game list and the system list draw and, at the end, writes the report
// beside the program and opens it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/error.h"
#include "desktop/src/db/games.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::ui {
class FrameGui;
}

namespace vlm_desktop::app {

struct DesktopApp;

struct AuditGameResult {
    std::string display_name;
    bool found = false;
    bool operator==(const AuditGameResult&) const = default;
};

struct AuditSystemResult {
    std::string system_name;
    std::filesystem::path rom_dir;
    std::vector<AuditGameResult> results;
};

// What the worker sends: an answer per game, the end of one system (the
// several-systems audit), and once, at the very end, every result.
struct AuditGameChecked {
    std::filesystem::path db_path;
    std::int64_t game_id = 0;
    bool found = false;
};
struct AuditSystemDone {
    std::filesystem::path db_path;
};
struct AuditAllDone {
    std::vector<AuditSystemResult> systems;
    std::chrono::system_clock::time_point started_at;
};
using AuditMessage = std::variant<AuditGameChecked, AuditSystemDone, AuditAllDone>;

using AuditCancel = std::shared_ptr<std::atomic<bool>>;

// The audit of the current system's list view.
struct AuditJob {
    vlm::Sender<AuditMessage> sender;
    std::vector<db::GameListRow> games;
    std::filesystem::path rom_dir;        // empty: RocketLauncher has no ROM path
    std::vector<std::string> extensions;  // lower case, never empty
    std::filesystem::path db_path;
    std::string system_name;
    AuditCancel cancel;
    bool show_rl_names = false;
};

struct AuditSystemJob {
    std::string system_name;
    std::filesystem::path db_path;
    std::vector<db::GameListRow> games;
    std::filesystem::path rom_dir;
    std::vector<std::string> extensions;
};

// The audit of the systems ticked in the export dialog.
struct AuditMultiJob {
    vlm::Sender<AuditMessage> sender;
    std::vector<AuditSystemJob> systems;
    AuditCancel cancel;
    std::uint64_t total_games = 0;
    bool show_rl_names = false;
};

// The Rom_Extension list of one emulator in RocketLauncher's
// Settings/Global Emulators.ini (the folder holding `rl_path`, resolved as
// the configuration resolves paths). Every problem gives an empty list.
std::vector<std::string> read_rom_extensions(std::string_view rl_path, std::string_view emulator,
                                             const std::optional<std::filesystem::path>& exe_folder);
// The same over the file's text.
std::vector<std::string> rom_extensions_from_ini(std::string_view ini_text, std::string_view emulator);

// The check of one game: "<file name or name>.<extension>" in the ROM
// folder, the extensions in order; anything at that path counts.
bool audit_rom_found(const db::GameListRow& game, const std::filesystem::path& rom_dir,
                     std::span<const std::string> extensions);
// The name the report shows.
std::string audit_display_name(const db::GameListRow& game, bool show_rl_names);

// The worker bodies; they end early, without AuditAllDone, on a cancel or
// when the frame has dropped the receiving end.
void audit_job(AuditJob job);
void audit_multi_job(AuditMultiJob job);

// "audit_<system>.txt" for one system (", *, /, :, <, >, ?, \ and |
// made "_"), else "audit.txt".
std::string audit_report_file_name(std::span<const AuditSystemResult> systems);

// The report text, UTF-8 with line feeds.
std::string audit_report_text(const ui::UiTexts& texts, std::span<const AuditSystemResult> systems,
                              std::chrono::system_clock::time_point started_at);

// The product's web address of the report's closing line.
inline constexpr std::string_view kProductAddress = "https://velmora.app";

// Starts the worker thread with the body given; the error text when no
// thread could be made. Empty: a detached thread with the default stack.
using AuditThreadStarter = std::function<vlm::Status(std::function<void()>)>;

// Starts an audit: the previous one is cancelled and dropped, the audited
// systems lose their old system status, and the progress counts restart.
// A worker that cannot be started leaves no progress window open and says
// so in the status line; false then.
bool start_audit(DesktopApp& app, AuditJob job, const AuditThreadStarter& starter = {});
bool start_audit(DesktopApp& app, AuditMultiJob job, const AuditThreadStarter& starter = {});

// Ends the running audit at the user's request: the worker stops at its
// next game, the answers so far stay, no report.
void cancel_audit(DesktopApp& app);

// Once per frame: takes every waiting message, keeps the tables, and at
// the end writes the report beside the program and opens it.
void run_audit(DesktopApp& app, ui::FrameGui& gui);

}  // namespace vlm_desktop::app
