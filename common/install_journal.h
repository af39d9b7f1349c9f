#pragma once
// What an installation holds, and how an update changes it all or nothing.
//
// The record ("vlm_installed_files.txt" in the installation folder) lists,
// one relative path a line, the files the installation put there itself.
// Without one it is seeded from the programs found in the folder. An update
// may replace only files on the record, or add files where nothing is.
//
// An update applies through a journal ("vlm_update.journal") written before
// the first change: every new file is staged beside its target
// ("<name>.vlm_new"), every file it replaces is kept as a second name of
// the old one ("<name>.vlm_old"), then each new file is renamed into place
// (a rename replaces atomically). Once every rename is made the journal is
// marked committed, and only then are the old names dropped. A process that
// starts and finds a journal no live process holds finishes a committed one
// and rolls back any other, so a kill at any moment leaves the old or the
// new installation whole.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vlm::install {

inline constexpr std::string_view kRecordName = "vlm_installed_files.txt";
inline constexpr std::string_view kJournalName = "vlm_update.journal";
// Held by every apply and every start's recovery for as long as it reads or
// changes the journal; never removed.
inline constexpr std::string_view kLockName = "vlm_update.journal.lock";
inline constexpr std::string_view kNewSuffix = ".vlm_new";
inline constexpr std::string_view kOldSuffix = ".vlm_old";

// The programs and tools an installation of Velmora holds beside each other.
inline constexpr std::string_view kProgramNames[] = {
    "vlm_desktop", "vlm_vizodu", "vlm_apply_update", "vlm_make_demo", "vlm_make_demo_theme", "vlm_theme_dump",
};

// Whether `name` (a file name, letter case ignored) is one of the programs.
bool program_name(std::string_view name);

// The record as written, or nothing when there is none (or it cannot be read).
std::optional<std::set<std::string>> read_record(const std::filesystem::path& install_dir);

// The record, or without one the programs present in the folder (and
// `also`, relative paths of files known to be the installation's own).
std::set<std::string> record_or_seed(const std::filesystem::path& install_dir,
                                     const std::vector<std::string>& also = {});

Status write_record(const std::filesystem::path& install_dir, const std::set<std::string>& files);

// Bookkeeping of the installation that no package may bring.
bool bookkeeping_name(std::string_view relative);

struct ApplyPlan {
    std::filesystem::path install_dir;
    std::filesystem::path source;      // the unpacked package
    std::vector<std::string> files;    // relative paths ("/"), all regular files of `source`
    // Folders that go once the update is finished or rolled back (the
    // package's private folders).
    std::vector<std::filesystem::path> leftovers;
    // Before each change to the installation, with a word for what comes
    // (tests stop the process there).
    std::function<void(std::string_view step)> on_step;
    // Asked after every rename, before the commit: a failure rolls back.
    std::function<Status()> verify;
    // The installation's record lists the plan's files (an emulator's
    // folder keeps a record of its own among the files).
    bool record = true;
};

// Applies the plan through the journal, under the update lock. The record
// that lists the package's files is staged and renamed with them, so that a
// record that cannot be written rolls the update back. A failure rolls
// back whatever was changed, and the error says what failed.
Status apply_journaled(const ApplyPlan& plan);

// `set_aside`: the journal could not be read, and no file it lists needed
// it: it was kept under another name ("vlm_update.journal.unreadable-N").
// `failed`: it is still there and an update cannot be made until a person
// looks (an unreadable journal whose files are still staged, a record that
// could not be written, a folder that takes no changes).
enum class Recovery { none, busy, finished, rolled_back, set_aside, failed };

struct RecoveryOutcome {
    Recovery what = Recovery::none;
    std::string message;  // for the log; empty when there was nothing to do
    // `set_aside`: the name the journal was kept under; `failed` on an
    // unreadable journal: the staged or kept file that depends on it.
    std::string file{};
};

// At every start: finishes or rolls back an update that a process left
// half done, under the update lock. A journal still held by a running
// apply is left alone (`busy`).
RecoveryOutcome finish_interrupted_update(const std::filesystem::path& install_dir,
                                          const std::function<void(std::string_view step)>& on_step = {});

}  // namespace vlm::install
