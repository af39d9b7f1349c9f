// Shared operations on the application state: the modal guard and the
// configuration save.
#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/collection_fixture.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;

// Checks is_modal_active one state at a time, then the states that must not count. The shortcuts
// are switched off by such states as well, so a window left out of the guard could let keys
// through to the lists behind it.
TEST(ModalGuard, WindowsDialogsAndJobsHoldInputBack) {
    using D = DesktopApp;
    // Each entry sets a single field. For the optional targets it is having a value that counts,
    // not which value: side_art_picker is modal at 0, and pending_select at 3. A new window that
    // should hold input back needs an entry here.
    const std::pair<const char*, std::function<void(D&)>> modal[] = {
        {"settings", [](D& a) { a.show_settings = true; }},
        {"reset settings", [](D& a) { a.show_reset_settings = true; }},
        {"scraper settings", [](D& a) { a.show_scraper_settings = true; }},
        {"controls", [](D& a) { a.show_controls = true; }},
        {"binding editor", [](D& a) { a.show_binding_editor = true; }},
        {"combo editor", [](D& a) { a.show_combo_editor = true; }},
        {"profile picker", [](D& a) { a.show_profile_picker = true; }},
        {"about", [](D& a) { a.show_about = true; }},
        {"statistics", [](D& a) { a.show_statistics = true; }},
        {"low resolution", [](D& a) { a.show_low_res_warning = true; }},
        {"new database", [](D& a) { a.show_new_database = true; }},
        {"add game", [](D& a) { a.show_add_game = true; }},
        {"genres", [](D& a) { a.show_genres = true; }},
        {"categories", [](D& a) { a.show_custom_categories = true; }},
        {"repair", [](D& a) { a.show_repair_database = true; }},
        {"merge", [](D& a) { a.show_merge_databases = true; }},
        {"move games", [](D& a) { a.show_move_games = true; }},
        {"clean", [](D& a) { a.show_clean_database = true; }},
        {"system config", [](D& a) { a.show_system_config = true; }},
        {"mame import", [](D& a) { a.show_mame_import = true; }},
        {"mdb import", [](D& a) { a.show_mdb_import = true; }},
        {"es import", [](D& a) { a.show_es_import = true; }},
        {"import databases", [](D& a) { a.show_import_databases = true; }},
        {"folder import", [](D& a) { a.show_folder_import = true; }},
        {"importing", [](D& a) { a.is_importing_cached = true; }},
        {"delete system", [](D& a) { a.delete_system_target = "x"; }},
        {"delete systems", [](D& a) { a.show_delete_all_systems = true; }},
        {"rename system", [](D& a) { a.rename_system_target = "x"; }},
        {"delete games", [](D& a) { a.show_delete_selected_games = true; }},
        {"delete game", [](D& a) { a.delete_game_target = 1; }},
        {"assign genre", [](D& a) { a.genre_assign_targets = std::vector<std::int64_t>{1, 2}; }},
        {"unsaved changes", [](D& a) { a.pending_select = 3; }},
        {"notes", [](D& a) { a.show_notes = true; }},
        {"rl name", [](D& a) { a.rl_name_target = 1; }},
        {"side art", [](D& a) { a.side_art_picker = 0; }},
        {"scraper window", [](D& a) { a.scrape_target = "x"; }},
        {"audit", [](D& a) { a.show_audit_progress = true; }},
        {"update", [](D& a) { a.update_available = "2.0"; }},
        {"emulators", [](D& a) { a.show_emulators = true; }},
        {"stop downloads", [](D& a) { a.show_stop_downloads = true; }},
        {"cancel queue", [](D& a) { a.show_cancel_queue = true; }},
        {"rl download", [](D& a) { a.show_rl_download = true; }},
        {"mame download", [](D& a) { a.show_mame_download = true; }},
    };
    for (const auto& [name, set] : modal) {
        // A fresh application for each entry, since a flag left over from the one before would
        // make this check pass by itself.
        DesktopApp app;
        set(app);
        EXPECT_TRUE(is_modal_active(app)) << name;
    }
    DesktopApp app;
    // With nothing set the guard must be off; otherwise the loop above would prove nothing.
    EXPECT_FALSE(is_modal_active(app));
    app.rename_game_target = 1;  // renaming one row of the list
    app.show_backglass = true;
    app.exit_dialog_open = true;  // the exit confirmation has its own guard
    // The three fields are set together, so the check fails if any one of them is taken for a
    // modal state.
    EXPECT_FALSE(is_modal_active(app));
}

// Runs the same save twice, first where it must fail and then where it can succeed. The dirty flag
// carries the change from one call to the other, so it may be cleared only after a successful
// write.
TEST(ConfigSave, AFailedWriteKeepsTheChangeForALaterFrame) {
    testing::ProgramFolder folder;
    DesktopApp& app = folder.app;
    const fs::path target = folder.dir.path() / "velmora.json";
    const fs::path not_a_folder = folder.dir.path() / "not-a-folder";
    std::ofstream(not_a_folder) << "";
    // A regular file in the place of the folder makes the write fail whatever rights the user
    // running the test has.
    app.program_dir = not_a_folder;  // nothing can be written below a file
    app.config_dirty = true;
    app.show_controls = true;  // the Controls window edits the global profile's combos
    // The first combination has an empty key and must be dropped on saving; the second is complete
    // and must survive. Having both tells a filter apart from a save that loses the whole list.
    app.config.joy1.combos = {config::Joy1Combo{{}, {}, ""}, config::Joy1Combo{{}, {}, "Enter"}};
    save_config_if_dirty(app);
    EXPECT_TRUE(app.config_dirty);
    // rfind from position 0 is a prefix test. The text after the prefix is the cause of the
    // failure and is left open here.
    EXPECT_EQ(app.status_message.rfind("Could not save the configuration; it will be retried: ", 0), 0u)
        << app.status_message;
    // The time is noted for a failed attempt too, not just for a successful save.
    EXPECT_TRUE(app.config_saved_at);

    app.program_dir = folder.dir.path();
    app.status_message.clear();
    // Called straight after the failed attempt with nothing marked dirty again: the flag that was
    // kept is enough, and the time just noted does not hold this call back.
    save_config_if_dirty(app);
    EXPECT_FALSE(app.config_dirty);
    // A save that succeeds says nothing in the status line.
    EXPECT_TRUE(app.status_message.empty());
    EXPECT_TRUE(fs::is_regular_file(target));
    // The combinations are looked for in controls.json, next to the main configuration in
    // velmora.json.
    std::ifstream in(folder.dir.path() / "controls.json");
    const std::string controls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto combos = controls.find("combos");
    ASSERT_NE(combos, std::string::npos);
    // Takes the text from the name up to the first closing bracket, so keys elsewhere in the file
    // cannot affect the checks. This relies on no bracket closing before the key of the entry. The
    // ASSERT above is needed because substr throws when its start is npos.
    const std::string block = controls.substr(combos, controls.find(']', combos) - combos);
    EXPECT_NE(block.find("\"Enter\""), std::string::npos) << block;
    EXPECT_EQ(block.find("\"key\": \"\""), std::string::npos) << "a combination without a key is not kept:\n" << block;
}

}  // namespace
}  // namespace vlm_desktop::app
