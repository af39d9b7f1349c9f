/*
 * Opens file, folder and save dialogs by two routes. The frame route takes a DialogFrame, shows
 * the dialog through the frame's gui when it has one, then clears the input that belonged to the
 * dialog and returns the chosen path. The job route sends its result through a one-shot sender and
 * then calls repaint; spawn_picker_thread runs such a job on a detached thread. DialogFrameScope
 * sets which DialogFrame is current, per thread, and a fallback frame serves when no scope is
 * open.
 */
#include "desktop/src/ui/windows/file_pickers.h"

#include <system_error>
#include <thread>

#include "common/log.h"
#include "common/utf8.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/frame_gui.h"
#include "desktop/src/ui/windows/frame_input.h"
#include "platform/executable.h"

namespace vlm_desktop::ui {

namespace fs = std::filesystem;
using vlm::platform::DialogKind;
using vlm::platform::DialogRequest;
using vlm::platform::FileFilter;

namespace {

// Each thread has its own slot, so a scope opened on one thread is not seen on another. Null means
// no scope is open here.
DialogFrame*& current_slot() {
    thread_local DialogFrame* current = nullptr;
    return current;
}

// Built once per thread, on first use. It sets only the executable's folder, and leaves that unset
// when the path is unknown or has no parent.
DialogFrame& outside_frame() {
    thread_local DialogFrame frame = [] {
        DialogFrame f;
        if (auto exe = vlm::platform::executable_path(); exe && exe->has_parent_path()) f.exe_folder = exe->parent_path();
        return f;
    }();
    return frame;
}

// The error_code overload makes a path that cannot be examined count as no folder instead of
// throwing.
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool names_something(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// Turns a path that is set but empty into no path, so a request does not carry an empty start
// folder.
std::optional<fs::path> non_empty(std::optional<fs::path> p) {
    if (p && p->empty()) return std::nullopt;
    return p;
}

vlm::platform::FileDialogs& dialogs_of(const DialogFrame& frame) {
    return frame.dialogs ? *frame.dialogs : vlm::platform::system_file_dialogs();
}

// The pickers' one answer, then the wake-up.
void answer(PickSender& tx, const std::vector<fs::path>& chosen, const std::function<void()>& repaint) {
    // The answer goes out before the repaint, so a frame woken by it can already find the answer.
    // A cancelled dialog still sends one, an empty PickAnswer.
    tx.send(chosen.empty() ? PickAnswer() : PickAnswer(path_text(chosen.front())));
    if (repaint) repaint();
}

}  // namespace

// With a scope open, the reference points into that scope object and is good only while it lives.
DialogFrame& current_dialog_frame() { return current_slot() ? *current_slot() : outside_frame(); }

// The old slot value is saved before the body overwrites it, which lets scopes nest. The slot
// holds the address of this object's own frame_, so the object must stay where it is and scopes
// must end in reverse order.
DialogFrameScope::DialogFrameScope(DialogFrame frame) : frame_(std::move(frame)), previous_(current_slot()) {
    current_slot() = &frame_;
}

DialogFrameScope::~DialogFrameScope() { current_slot() = previous_; }

// A missing folder falls back to its parent, which is not checked: "C:/games/gone" starts in
// "C:/games". Only an empty start uses the executable's folder.
std::optional<fs::path> folder_dialog_start(const fs::path& start, const std::optional<fs::path>& exe_folder) {
    if (is_folder(start)) return start;
    if (start.has_parent_path()) return start.parent_path();
    if (!start.empty()) return std::nullopt;  // a bare name: its parent is empty
    return non_empty(exe_folder);
}

// Unlike the folder version, a path that does not exist goes to the executable's folder, not to
// its parent. An existing "C:/data/a.db" starts in "C:/data", and an existing folder starts in
// itself.
std::optional<fs::path> file_dialog_start(const fs::path& start, const std::optional<fs::path>& exe_folder) {
    if (names_something(start) && !is_folder(start)) {
        if (start.has_parent_path()) return start.parent_path();
        return std::nullopt;  // a bare name: its parent is empty
    }
    if (is_folder(start)) return start;
    return non_empty(exe_folder);
}

std::string path_text(const fs::path& path) { return vlm::utf8::lossy(path.native()); }

std::vector<fs::path> pick_with_dialog(DialogFrame& frame, const DialogRequest& request) {
    // The dialog is a program of its own; the window stays drawn while it
    // stands, and this frame goes on once it is closed.
    std::vector<fs::path> chosen;
    auto& dialogs = dialogs_of(frame);
    // Fills chosen by reference, so run_dialog must have finished with this call before it
    // returns.
    const auto show = [&] { chosen = dialogs.show(request); };
    if (frame.gui) frame.gui->run_dialog(show);
    else show();
    // The window comes back to the front; what was typed or clicked into
    // the dialog stays out of this frame.
    if (frame.gui) {
        frame.gui->show_window();
        // Keys pressed while the dialog stood have waited for the window:
        // they belong to the dialog, not to the next frame.
        frame.gui->drop_pending_input();
    }
    // Events already collected for this frame are a separate store from the gui's pending ones, so
    // both are cleared. Key and button releases go as well as presses; pointer moves, wheel, drops
    // and close requests stay.
    if (frame.input) {
        frame.input->remove_if([](const InputEvent& e) {
            return e.kind == InputEvent::Kind::Key || e.kind == InputEvent::Kind::Text ||
                   e.kind == InputEvent::Kind::PointerButton;
        });
    }
    if (frame.gui) frame.gui->request_repaint(Millis(0));
    return chosen;
}

std::optional<fs::path> pick_folder_dialog(DialogFrame& frame, std::string_view title, const fs::path& start) {
    DialogRequest request{DialogKind::Folder, std::string(title), std::nullopt,
                          folder_dialog_start(start, frame.exe_folder)};
    auto chosen = pick_with_dialog(frame, request);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

std::optional<fs::path> pick_file_dialog(DialogFrame& frame, std::string_view title,
                                         const std::optional<FileFilter>& filter, const fs::path& start) {
    DialogRequest request{DialogKind::OneFile, std::string(title), filter, file_dialog_start(start, frame.exe_folder)};
    auto chosen = pick_with_dialog(frame, request);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

// No start folder is passed, only the suggested name. As with the other pickers, nullopt means
// nothing was chosen.
std::optional<fs::path> pick_save_file_dialog(DialogFrame& frame, std::string_view title,
                                              std::string_view default_name, const FileFilter& filter) {
    DialogRequest request{DialogKind::SaveFile, std::string(title), filter, std::nullopt, std::string(default_name)};
    auto chosen = pick_with_dialog(frame, request);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

// Blocks the calling thread while the dialog stands, then answers once. An empty start_folder
// becomes no start folder; any other is passed on unchecked.
void pick_sqlite_job(PickSender tx, const std::string& start_folder, const UiTexts& texts,
                     vlm::platform::FileDialogs& dialogs, const std::function<void()>& repaint) {
    DialogRequest request{DialogKind::OneFile, std::string(texts.choose_database_to_repair),
                          FileFilter{"SQLite database", {"sqlite", "db"}},
                          start_folder.empty() ? std::nullopt : std::optional<fs::path>(start_folder)};
    answer(tx, dialogs.show(request), repaint);
}

void pick_gamelist_job(PickSender tx, const std::string& title, vlm::platform::FileDialogs& dialogs,
                       const std::function<void()>& repaint) {
    DialogRequest request{DialogKind::OneFile, title,
                          FileFilter{"EmulationStation gamelist", {"xml"}}, std::nullopt};
    answer(tx, dialogs.show(request), repaint);
}

void pick_mdb_job(PickSender tx, vlm::platform::FileDialogs& dialogs, const std::function<void()>& repaint) {
    DialogRequest request{DialogKind::OneFile, "Velmora .mdb", FileFilter{"Velmora Database", {"mdb", "accdb"}},
                          std::nullopt};
    answer(tx, dialogs.show(request), repaint);
}

// The thread is detached, so its function owns all it uses: the job, the sender, a share of the
// dialogs and the repaint callback. dialogs must not be null, because it is dereferenced there.
PickReceiver spawn_picker_thread(PickerJob job, std::shared_ptr<vlm::platform::FileDialogs> dialogs,
                                 std::function<void()> repaint) {
    auto [tx, rx] = vlm::oneshot<PickAnswer>();
    try {
        // The lambda is mutable because the sender is moved out of its capture into the job, which
        // can happen only once.
        std::thread([job = std::move(job), tx = std::move(tx), dialogs = std::move(dialogs),
                     repaint = std::move(repaint)]() mutable { job(std::move(tx), *dialogs, repaint); })
            .detach();
    } catch (const std::system_error& e) {
        // The sender went with the failed thread's function: the receiver
        // reads closed, as a picker that never answers.
        vlm::log::error("vlm_desktop::ui::windows", std::string("[picker] no se pudo iniciar el hilo: ") + e.what());
    }
    // rx is a structured binding, which a return does not move by itself, so the move is spelled
    // out.
    return std::move(rx);
}

// The deleter does nothing because the system dialogs are not owned by this pointer; deleting them
// with the last share would be wrong.
std::shared_ptr<vlm::platform::FileDialogs> shared_system_dialogs() {
    return std::shared_ptr<vlm::platform::FileDialogs>(&vlm::platform::system_file_dialogs(),
                                                       [](vlm::platform::FileDialogs*) {});
}

}  // namespace vlm_desktop::ui
