// Edit mode from the keyboard: F2 starts editing the selected game (or all
// selected games), Escape drops the edit, Ctrl+S saves it; outside edit
// mode Ctrl+S opens the scraper settings.
#include <SDL.h>

#include <algorithm>

#include "common/log.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/db/edit_form.h"

namespace vlm_desktop::app {

namespace {

constexpr std::string_view kEditKeysTarget = "vlm_desktop";

}  // namespace

void edit_mode_keys(DesktopApp& app, ui::FrameInput& input, ui::FrameGui& gui) {
    if (app.exit_dialog_open || app.game_running || is_modal_active(app) || app.systems.empty()) return;
    bool start = false, cancel = false, save = false, scraper_settings = false;
    const bool ctrl = ui::ctrl_held(input);
    if (!app.select_guard) {
        start = input.remove_key_presses("F2") > 0;
        if (ctrl && !input.empty()) scraper_settings = input.remove_key_presses("S") > 0;
    } else {
        input.remove_key_presses("F2");  // never reaches a text field while editing
        cancel = input.has_key_press("Escape");  // left for the focused field
        if (ctrl && !input.empty()) save = input.remove_key_presses("S") > 0;
    }

    if (start) {
        gui.clear_keyboard_focus({});
        begin_edit_by_key(app);  // the detail panel's editor opens
    }
    if (cancel) {
        cancel_edit(app);
        save = false;  // Escape with Ctrl+S in one frame writes nothing
    }
    if (save) {
        const auto& write = app.multi_edit_mode ? app.services.save_multi_edit : app.services.save_game_edits;
        // A multi-edit is written once its question is answered.
        if (ask_before_multi_edit_save(app)) return;
        if (write)
            write(app);
        else
            vlm::log::warn(kEditKeysTarget, "[edit] guardar no disponible — la edición sigue abierta");
    }
    if (scraper_settings) {
        app.show_scraper_settings = true;
        if (app.scraper_settings_tab == 3) app.scraper_settings_tab = 0;
    }
}

}  // namespace vlm_desktop::app
