#pragma once
// The self-update: a newer vlm_desktop, reported by the update check, is
// downloaded as a ZIP package (the primary address, else the fallback),
// checked against the SHA-256 published beside it at the primary address,
// unpacked into a private staging folder and checked again (an ELF
// executable of at least 1,000,000 bytes). The apply program then waits for
// this process to end and applies the package through the installation's
// journal (common/install_journal.h): all of it lands or none of it does,
// even across a kill. The installation folder also holds the user's data
// and is never replaced whole; an update replaces only files on the
// installation's record, or adds files where nothing is.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/updater/env.h"

namespace vlm_desktop::updater {

enum class UpdateSource : std::uint8_t { Primary, Fallback };

struct UpdateDownloading {
    float fraction = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;  // 0: no length announced
    UpdateSource source = UpdateSource::Primary;
    bool operator==(const UpdateDownloading&) const = default;
};
struct UpdateApplying {
    bool operator==(const UpdateApplying&) const = default;
};
struct UpdateDone {
    bool operator==(const UpdateDone&) const = default;
};
struct UpdateError {
    std::string text;
    bool operator==(const UpdateError&) const = default;
};
using UpdateProgress = std::variant<UpdateDownloading, UpdateApplying, UpdateDone, UpdateError>;

inline constexpr std::size_t kUpdateProgressCapacity = 32;

// "Downloading { fraction: 0.5, bytes_done: 5, bytes_total: 10, source: Primary }", "Applying", ...
std::string debug_text(const UpdateProgress& p);

// Where the update comes from and where it goes.
struct SelfUpdateSettings {
    UpdaterEnv env;
    // The running executable; its folder is the installation (and data) folder.
    std::filesystem::path current_exe;
    // The apply program, copied to a private folder before it is started.
    std::filesystem::path apply_program;
    // Where private staging folders are made; empty: $TMPDIR or /tmp.
    std::filesystem::path temp_root;
    std::chrono::milliseconds total_timeout{300'000};
    // Longest package accepted (it goes to a file as it arrives; a longer
    // announced length is refused when the head arrives).
    std::uint64_t max_package = 512ull << 20;
    // Free space the package leaves on the staging volume, as the emulator
    // downloads do.
    std::uint64_t keep_free_bytes = 256ull << 20;
    // Starts the apply program (the real one: detached, no shell). Tests
    // record the arguments instead.
    std::function<std::expected<void, std::string>(const std::vector<std::string>& argv)> start_apply;
};

// Starts a program with these arguments and lets it run on (no shell, no
// standard input or output; its errors go where this process's go); the
// apply program leaves this process's session itself. `env` is set in the
// program's environment.
std::expected<void, std::string> start_detached(
    const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {});

// The apply program starts the old desktop again, when an update did not
// land, with the version and the reason in this environment variable.
inline constexpr std::string_view kNotAppliedVariable = "VLM_UPDATE_NOT_APPLIED";
struct UpdateNotApplied {
    std::string version;
    std::string reason;  // in the user's language
};
std::pair<std::string, std::string> not_applied_variable(const UpdateNotApplied& what);
// What the apply program said, taken out of this process's environment so
// that no program started later sees it.
std::optional<UpdateNotApplied> take_update_not_applied();

// "1.0.3" → "vlm_V1_0_3_linux.zip".
std::string update_package_name(std::string_view version);
// <code web>/<account>/assets/releases/download/vlm_bin/<package>.
std::string update_primary_address(const vlm::ServiceEndpoints& e, std::string_view package);
// <fallback base, ending in "/releases/"><package>.
std::string update_fallback_address(const vlm::ServiceEndpoints& e, std::string_view package);

// The first file (not folder; a link counts as not a folder) named `name`
// ignoring ASCII case: this folder's files first, then its folders in
// listing order, depth first.
std::optional<std::filesystem::path> find_file_recursive_ignore_case(const std::filesystem::path& folder,
                                                                     std::string_view name);

// The whole package refused when an entry's name is unsafe (absolute, a
// drive, climbing above the top, NUL) or it is a link or device.
// Texts (here and below) in the language of `texts`.
std::expected<void, std::string> check_update_package_file(const std::filesystem::path& zip,
                                                           const ui::UiTexts& texts = ui::ui_texts(0));

// Refused when a folder the package's files go through is, in the
// installation, a link (or not a folder): nothing may be written outside
// the installation through it.
std::expected<void, std::string> check_no_linked_folders(const std::filesystem::path& staging,
                                                         const std::filesystem::path& install_dir,
                                                         const ui::UiTexts& texts = ui::ui_texts(0));

// An update replaces program files only. Refused, with the first such
// entry named, when a file of the package would land on a folder of the
// installation, or among the data folder's own files and trees: the
// `Databases`, `Media` and `Themes` trees, `velmora.json`, `controls.json`
// (and their side files) and the logs. Names are compared ignoring letter
// case, as the programs match them.
std::expected<void, std::string> check_program_files_only(const std::filesystem::path& staging,
                                                          const std::filesystem::path& install_dir,
                                                          const ui::UiTexts& texts = ui::ui_texts(0));

// Refused, with the first such entry named, when a file of the package
// would replace an existing file that is not on the installation's record
// (seeded, without one, from the programs and `executable_rel`), or is one
// of the installation's own bookkeeping names.
std::expected<void, std::string> check_against_record(const std::filesystem::path& staging,
                                                      const std::filesystem::path& install_dir,
                                                      const std::filesystem::path& executable_rel,
                                                      const ui::UiTexts& texts = ui::ui_texts(0));

// Whether a program runs on this machine: its ELF header names the running
// program's class, byte order and processor, and (unless `run` is false)
// it answers within `limit`: vlm_desktop and vlm_vizodu `--version` with
// their own name (and `version`, when given), the tools `--help` with
// their usage. It runs without a display, in its own folder.
std::expected<void, std::string> check_program_runs(const std::filesystem::path& file, std::string_view version,
                                                    std::chrono::milliseconds limit, bool run = true,
                                                    const ui::UiTexts& texts = ui::ui_texts(0));

// Every program or tool the package holds (by name, anywhere in it) must
// be an ELF executable of at least 1,000,000 bytes that runs on this
// machine, `started_rel` (the program started next) telling `version`.
// Each is asked where it lies under `where` (empty: the staging folder),
// the installation once the files are in place.
std::expected<void, std::string> check_package_programs(const std::filesystem::path& staging,
                                                        const std::filesystem::path& started_rel,
                                                        std::string_view version,
                                                        const std::filesystem::path& where = {}, bool run = true,
                                                        const ui::UiTexts& texts = ui::ui_texts(0));

// The thread body: every outcome is a message on `progress`; the sender
// goes when it returns. Dropping the receiving end cancels.
void auto_update_job(const SelfUpdateSettings& settings, vlm::Sender<UpdateProgress> progress, std::string version);

// Starts `auto_update_job` on the "auto-update" thread.
vlm::Result<void> spawn_auto_update(SelfUpdateSettings settings, vlm::Sender<UpdateProgress> progress,
                                    std::string version);

// ---- The apply step (vlm_apply_update).

struct ApplyRequest {
    std::int64_t pid = 0;               // the old program; waited for
    std::filesystem::path staging;      // the unpacked package
    std::filesystem::path install_dir;  // the installation (and data) folder
    std::filesystem::path executable;   // started when done
    std::chrono::milliseconds wait{30'000};
    // Before each change to the installation (tests stop the process there).
    std::function<void(std::string_view step)> on_step;
    // The package's version, which the new executable must tell; empty:
    // any version (it must still run here).
    std::string version;
    // The language of the reason given when nothing is applied.
    std::int64_t language = 0;
};

struct ApplyOutcome {
    bool applied = false;
    std::string message;  // what happened, for the apply program's log
    std::vector<std::filesystem::path> replaced;  // relative paths
    std::string recovered;  // what was done with an earlier, interrupted apply
    // The old program had ended: when nothing was applied it is started
    // again, told `reason` (in the request's language).
    bool program_ended = false;
    std::string reason;
};

// First finishes or rolls back an earlier apply that was stopped. Waits for
// `pid` to end (at most `wait`); gives up, copying nothing, when it is
// still running. Then, through the journal, every file of the staging
// folder is staged beside its namesake in the installation folder and
// renamed into place; a failure puts every old file back. Files the
// package does not hold are never touched. On success the staging folder
// goes, the record lists the package's files and the new executable is
// started through `start`.
ApplyOutcome apply_update(const ApplyRequest& request,
                          const std::function<bool(std::int64_t pid)>& alive,
                          const std::function<bool(const std::filesystem::path& exe)>& start);

// Whether a process id is still running (kill 0).
bool process_alive(std::int64_t pid);

}  // namespace vlm_desktop::updater
