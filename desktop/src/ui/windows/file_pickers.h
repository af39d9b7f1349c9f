#pragma once
// The desktop's file and folder pickers over the platform's native
// dialogs. Two kinds:
// - blocking ones, called from a window's button on the user-interface
//   thread: the frame waits for the dialog, which runs on a thread of its
//   own while the window shows its last frame again (FrameGui::run_dialog)
//   and what is pressed or typed meanwhile goes nowhere; afterwards the
//   main window is raised and the keys, typed text and pointer buttons
//   still in this frame's input are removed, so the Enter that confirmed
//   the dialog never reaches the window behind it;
// - picker jobs, run on threads of their own, that send one answer over a
//   one-shot channel and wake the frame.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "platform/file_dialog.h"

namespace vlm_desktop::ui {

class FrameInput;
class FrameGui;
struct UiTexts;

// What a blocking dialog needs of the frame it interrupts.
struct DialogFrame {
    vlm::platform::FileDialogs* dialogs = nullptr;  // none: the system's
    FrameInput* input = nullptr;                    // none: nothing to clean
    FrameGui* gui = nullptr;                        // none: no raise, no repaint
    std::optional<std::filesystem::path> exe_folder;  // none: unknown
};

// The dialog frame of the frame being drawn. The main window sets it for
// the length of its update; outside one it names the system's dialogs
// and the running program's folder only.
DialogFrame& current_dialog_frame();
class DialogFrameScope {
public:
    explicit DialogFrameScope(DialogFrame frame);
    ~DialogFrameScope();
    DialogFrameScope(const DialogFrameScope&) = delete;
    DialogFrameScope& operator=(const DialogFrameScope&) = delete;

private:
    DialogFrame frame_;
    DialogFrame* previous_;
};

// Start folders. Folder dialog: the path when it is a folder, else its
// parent (a bare name has none: no start folder), else the program's
// folder. File dialog: an existing file's parent, an existing folder, the
// program's folder for anything missing; none when that is unknown or the
// parent is empty.
std::optional<std::filesystem::path> folder_dialog_start(const std::filesystem::path& start,
                                                         const std::optional<std::filesystem::path>& exe_folder);
std::optional<std::filesystem::path> file_dialog_start(const std::filesystem::path& start,
                                                       const std::optional<std::filesystem::path>& exe_folder);

// A chosen path as text, characters that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// Blocking pickers.
std::optional<std::filesystem::path> pick_folder_dialog(DialogFrame& frame, std::string_view title,
                                                        const std::filesystem::path& start);
std::optional<std::filesystem::path> pick_file_dialog(DialogFrame& frame, std::string_view title,
                                                      const std::optional<vlm::platform::FileFilter>& filter,
                                                      const std::filesystem::path& start);
// The save form: `default_name` offered, one filter, no start folder (the
// system's own default); the chosen path or none.
std::optional<std::filesystem::path> pick_save_file_dialog(DialogFrame& frame, std::string_view title,
                                                           std::string_view default_name,
                                                           const vlm::platform::FileFilter& filter);
// Any dialog with the start folder given as is (the import pages' own rules).
std::vector<std::filesystem::path> pick_with_dialog(DialogFrame& frame, const vlm::platform::DialogRequest& request);

// Picker jobs: the answer is the chosen path as text, or none when the
// dialog was cancelled; it is sent once (a gone receiver is ignored), then
// `repaint` runs.
using PickAnswer = std::optional<std::string>;
using PickSender = vlm::OneshotSender<PickAnswer>;
using PickReceiver = vlm::OneshotReceiver<PickAnswer>;

// The database to repair: "SQLite database" (sqlite, db), started in
// `start_folder` (none when empty), titled in the user's language.
void pick_sqlite_job(PickSender tx, const std::string& start_folder, const UiTexts& texts,
                     vlm::platform::FileDialogs& dialogs, const std::function<void()>& repaint);
// EmulationStation's gamelist.xml.
void pick_gamelist_job(PickSender tx, const std::string& title, vlm::platform::FileDialogs& dialogs,
                       const std::function<void()>& repaint);
// An Access game database.
void pick_mdb_job(PickSender tx, vlm::platform::FileDialogs& dialogs, const std::function<void()>& repaint);

// Starts `job` on an unnamed, detached thread with a fresh one-shot channel
// and returns its receiving end. The job gets the sending end, the dialogs
// (kept alive by the thread) and the repaint call. A thread that cannot be
// started leaves the receiver closed, as a picker that never answers.
using PickerJob = std::function<void(PickSender, vlm::platform::FileDialogs&, const std::function<void()>&)>;
PickReceiver spawn_picker_thread(PickerJob job, std::shared_ptr<vlm::platform::FileDialogs> dialogs,
                                 std::function<void()> repaint);

// The system's dialogs as a shared handle that owns nothing.
std::shared_ptr<vlm::platform::FileDialogs> shared_system_dialogs();

}  // namespace vlm_desktop::ui
