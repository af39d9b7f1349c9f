/*
 * Starts the file pickers that run on their own threads and stores each one's receiving end in
 * DesktopApp, where the result can be collected later. Each start first drops the receiver of an
 * earlier pick, then passes the new thread its dialogs and a callback for waking the interface.
 */
#include "desktop/src/app/windows/pickers.h"

#include "common/path.h"

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/ui/windows/file_pickers.h"
#include "desktop/src/ui/windows/runner.h"

namespace vlm_desktop::app {

namespace {

// Dialogs supplied through the app's services take precedence over the shared system ones.
std::shared_ptr<vlm::platform::FileDialogs> dialogs_of(const DesktopApp& app) {
    return app.services.file_dialogs ? app.services.file_dialogs : ui::shared_system_dialogs();
}

std::function<void()> repaint_of(const DesktopApp& app) {
    return app.services.wake_frame ? app.services.wake_frame : std::function<void()>(ui::wake_gui_runner);
}

}  // namespace

void start_gamelist_picker(DesktopApp& app) {
    app.gamelist_pick_rx.reset();
    // Copied into a string that the lambda captures by value, because the thread can outlive this
    // call.
    const std::string title(texts_of(app).dialog_select_gamelist);
    app.gamelist_pick_rx = ui::spawn_picker_thread(
        [title](ui::PickSender tx, vlm::platform::FileDialogs& dialogs, const std::function<void()>& repaint) {
            ui::pick_gamelist_job(std::move(tx), title, dialogs, repaint);
        },
        dialogs_of(app), repaint_of(app));
}

void start_mdb_picker(DesktopApp& app) {
    app.mdb_pick_rx.reset();
    app.mdb_pick_rx = ui::spawn_picker_thread(ui::pick_mdb_job, dialogs_of(app), repaint_of(app));
}

void spawn_repair_db_picker(DesktopApp& app, std::chrono::steady_clock::time_point now) {
    const std::string start = ui::path_text(vlm::data_folder_child(app.program_dir, "Databases"));
    const ui::UiTexts& texts = ui::ui_texts(static_cast<std::int64_t>(app.config.language));
    app.repair_db_pick_rx.reset();
    // The start folder is captured by value but the texts by reference, so the table returned by
    // ui_texts has to outlive the thread.
    app.repair_db_pick_rx = ui::spawn_picker_thread(
        [start, &texts](ui::PickSender tx, vlm::platform::FileDialogs& dialogs, const std::function<void()>& repaint) {
            ui::pick_sqlite_job(std::move(tx), start, texts, dialogs, repaint);
        },
        dialogs_of(app), repaint_of(app));
    app.dialog_guard_until = now + kDialogGuard;
}

}  // namespace vlm_desktop::app
