#pragma once
// Shared pieces of the panels' tests: a system database built from SQL,
// an application state ready to run whole frames with this folder's
// toolbar and window bodies, and a scripted click.
#include <array>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "desktop/src/db/play_history.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/panels/main_window_dialogs.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui::testing {

// A new system database in `dir` with `sql` run on it.
inline void open_fixture_db(app::DesktopApp& app, const db::testing::TempDir& dir, const std::string& sql) {
    const std::string path = dir.file("Arcade Classics.sqlite");
    ASSERT_TRUE(db::open_system_db(path));
    auto opened = db::open_system_db(path);
    ASSERT_TRUE(opened);
    app.db = std::move(*opened);
    app.current_db_path = path;  // where the list job reads
    db::testing::exec(app.db->conn(), sql);
    app.genre_list = db::list_genres(*app.db);
    // The rows and the count of games as a list load leaves them.
    app.game_list = *db::get_game_list(*app.db, app.filter);
    app.list_total_games = static_cast<std::uint64_t>(db::count_games(*app.db));
}

// Past the start-up guards, no pad threads, no exit confirmation; the
// toolbar and the window bodies installed with `env`.
struct FramePanels {
    std::map<std::string, app::WindowBody, std::less<>> bodies;
    DialogEnv dialogs;

    void install(app::DesktopApp& app, PanelEnv& env) {
        app.config.confirm_exit = false;
        app.services.start_pad_worker = [](joystick::WorkerEnds) { return vlm::Result<vlm::Thread>(vlm::Thread()); };
        app.screen_measured = true;  // no resolution warning
        app.startup_key_guard_done = true;
        install_toolbar(app.services, env);
        for (auto& [id, body] : main_window_bodies(env)) bodies.emplace(std::string(id), std::move(body));
        dialogs.panels = &env;
        for (auto& [id, body] : main_window_dialog_bodies(dialogs)) bodies.emplace(std::string(id), std::move(body));
        app.services.window_body = [this](std::string_view id) -> const app::WindowBody* {
            auto it = bodies.find(id);
            return it == bodies.end() ? nullptr : &it->second;
        };
    }
};

// A move to (x, y), a press and a release: one frame each.
inline std::array<FrameInput, 3> click_inputs(float x, float y) {
    std::array<FrameInput, 3> in;
    push_pointer_move(in[0], x, y);
    push_pointer_button(in[1], 1, true, x, y);
    push_pointer_button(in[2], 1, false, x, y);
    return in;
}

}  // namespace vlm_desktop::ui::testing
