// What the main window's dialogs decide: the warning sentence, deleting a
// game and selected systems, restoring the configuration, the update
// percent and start, the side-art chooser's keys, the resolution test and
// the import progress with its Cancel.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/app/collection/games_write_job.h"
#include <imgui.h>

#include "common/testing/wait.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/app/frame/theme.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/app/panels/main_window_dialogs.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "common/fs.h"
#include "desktop/src/app/testing/games_write.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;
using app::DesktopApp;

const UiTexts& english() { return ui_texts(kUiLanguageEnglish); }

// The sentence is what stands between the first question mark and the second one, or the end of
// the text, with the surrounding blanks cut. The last row shows both limits: "Sure?   Gone for
// good?  Really" gives "Gone for good", without the three blanks before it and without the second
// question mark. A text with no question mark gives an empty sentence.
TEST(DeleteDialogs, WarningSentenceIsThePieceAfterTheQuestion) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {english().delete_game_question, "This action cannot be undone."},
        {ui_texts(kUiLanguageSpanish).delete_game_question, "Esta acción no se puede deshacer."},
        {english().delete_database_question, "This action cannot be undone."},
        {"Delete \"{name}\" now. No way back.", ""},  // a translation without "?"
        {"Sure?   Gone for good?  Really", "Gone for good"},
    };
    for (auto [question, sentence] : cases) EXPECT_EQ(warning_sentence(question), sentence) << question;
    // Every language's questions carry the warning sentence the row shows.
    for (std::size_t lang = 0; lang < kUiLanguageCount; ++lang) {
        // The expected sentence comes from the same language's table, so a translation that words
        // the warning differently in its question and in action_cannot_be_undone fails here. The
        // question is printed on failure, which tells the language.
        const UiTexts& t = ui_texts(lang);
        for (std::string_view question : {t.delete_game_question, t.delete_database_question})
            EXPECT_EQ(warning_sentence(question), t.action_cannot_be_undone) << question;
    }
}

// Gives each test a program folder of its own with real databases in it. The app is the folder's,
// held by reference, so folder has to be declared before it.
struct Collection : ::testing::Test {
    app::testing::ProgramFolder folder;
    DesktopApp& app = folder.app;

    // Creates the system on disk, scans so that the app lists it, then loads it as the current
    // database. Systems added before this call are found by the same scan. The function returns
    // void because ASSERT_TRUE needs that.
    void open(const std::string& system, const std::vector<std::string>& games) {
        folder.add_system(system, games);
        folder.scan();
        app::load_database(app, folder.system_path(system));
        ASSERT_TRUE(app.db && app.db->is_open());
    }
    // Reads the first column of the first row straight from the open database, so the tests see
    // what is stored and not what the app's lists say. No row or a NULL gives -1, which no
    // expected count matches.
    std::int64_t count(const std::string& sql) {
        auto st = app.db->conn().prepare(sql);
        EXPECT_TRUE(st);
        auto row = st->step();
        return row && *row ? st->i64(0).value_or(-1) : -1;
    }
};

// The games get the ids 1, 2 and 3 in the order given, so Bravo is 2. Once it is gone the
// selection lands on 1, and the unfinished edit must not hold that move back.
TEST_F(Collection, DeletingAGameTakesItsExtrasAlongAndSelectsTheNext) {
    open("Arcade", {"Alpha", "Bravo", "Charlie"});
    // Two extras belong to the game that goes and one to a game that stays, so a deletion that
    // missed its filter would show: 3 rows less 2 leaves 1.
    db::testing::exec(app.db->conn(), "INSERT INTO extras (game_id, name) VALUES (2, 'manual'), (2, 'map'), "
                                      "(3, 'flyer')");
    app.selected_game = 2;
    // Guard and dirty flag together are the state in which choosing another game waits in
    // pending_select for an answer. The deletion has to drop both, or the new selection would wait
    // on an edit of a game that no longer exists.
    app.select_guard = app.edit_dirty = true;  // the deleted game is being edited
    app.edit_form.name = "Bravo (edited)";
    app.delete_game_target = 2;
    // The name asked about is the stored one, not the "Bravo (edited)" typed in the form. An id
    // with no game still gives a readable text, its number after a hash sign.
    EXPECT_EQ(delete_game_name(app, 2), "Bravo");
    EXPECT_EQ(delete_game_name(app, 99), "#99");
    // The order of these three calls matters: the confirmation only starts the write, the next
    // call waits for the worker to end, and the poll then takes in the reloaded rows. The checks
    // on the list and the selection below hold only after the poll.
    delete_game_confirmed(app, english());
    app::finish_games_write(app);  // the game is deleted on a worker
    app::poll_list_loader(app, vlm::testing::kEventLimit);  // the rows come from the list thread
    EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE id = 2"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM extras WHERE game_id = 2"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM extras"), 1) << "other games keep theirs";
    EXPECT_FALSE(app.delete_game_target);
    EXPECT_EQ(app.game_list.size(), 2u);
    EXPECT_EQ(app.selected_game, std::optional<std::int64_t>(1)) << "not parked behind an unsaved-changes question";
    EXPECT_FALSE(app.pending_select);
    EXPECT_FALSE(app.select_guard);
    EXPECT_FALSE(app.edit_dirty);
    // The count kept per system and the total in the title are stored apart from the list, so each
    // has to follow the deletion from 3 to 2.
    EXPECT_EQ(app.system_game_counts[app.current_db_path], 2u);
    EXPECT_EQ(app.list_total_games, 2u) << "the title counts what the system holds";
    EXPECT_TRUE(app.status_message.empty());
}

// A trigger makes SQLite refuse the DELETE on games, which stands for a failure halfway through.
// The test then expects the database as it was, the reason in the status line and the question
// closed.
TEST_F(Collection, AFailedGameDeletionLeavesGameAndExtras) {
    open("Arcade", {"Alpha", "Bravo"});
    // RAISE(ABORT) undoes only the statement that set it off. Extras deleted by an earlier
    // statement come back only if the deletion rolls back as a whole, and the count of 1 below
    // checks that.
    db::testing::exec(app.db->conn(),
                      "INSERT INTO extras (game_id, name) VALUES (2, 'manual');"
                      "CREATE TRIGGER keep BEFORE DELETE ON games BEGIN SELECT RAISE(ABORT, 'locked game'); END;");
    app.delete_game_target = 2;
    delete_game_confirmed(app, english());
    app::finish_games_write(app);
    EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE id = 2"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM extras WHERE game_id = 2"), 1) << "the extras come back with the game";
    // The status is the app's own prefix followed by the database's message, so the trigger's text
    // must be found somewhere after it.
    EXPECT_TRUE(app.status_message.starts_with("Error deleting game: ")) << app.status_message;
    EXPECT_NE(app.status_message.find("locked game"), std::string::npos);
    // The target is cleared on failure too: the dialog does not stay open over an error that the
    // status line already shows.
    EXPECT_FALSE(app.delete_game_target);
}

// The selection is given as full paths with beta first; the dialog's list shows bare names in
// order, Alpha before beta. No wait follows the confirmation, so the files must be gone when the
// call returns.
TEST_F(Collection, DeleteSelectedSystemsListsSortedNamesAndDeletesThem) {
    folder.add_system("beta", {"x"});
    folder.add_system("Alpha", {"y"});
    // Zeta is the open system and is not selected. Its file has to survive, which shows that the
    // deletion goes by the selection and not by what is loaded or listed.
    open("Zeta", {"z"});
    app.selected_systems = {folder.system_path("beta").string(), folder.system_path("Alpha").string()};
    app.show_delete_all_systems = true;
    EXPECT_EQ(selected_system_names(app), (std::vector<std::string>{"Alpha", "beta"}));
    delete_selected_systems_confirmed(app);
    EXPECT_FALSE(fs::exists(folder.system_path("beta")));
    EXPECT_FALSE(fs::exists(folder.system_path("Alpha")));
    EXPECT_TRUE(fs::exists(folder.system_path("Zeta")));
    // An emptied selection matters as much as the deleted files: paths left in it would name
    // systems that are gone.
    EXPECT_TRUE(app.selected_systems.empty());
    EXPECT_FALSE(app.show_delete_all_systems);
    EXPECT_TRUE(app.status_message.empty()) << app.status_message;
}

TEST(DeleteDialogs, SystemListHeightStaysBetween30And130) {
    // Each name adds 19 points and the result is held between the two limits. Two names give 38
    // and six give 114; one would give 19 and is raised to 30, ten would give 190 and are cut to
    // 130.
    const std::pair<std::size_t, float> cases[] = {{0, 30}, {1, 30}, {2, 38}, {6, 114}, {10, 130}, {40, 130}};
    for (auto [names, height] : cases) EXPECT_EQ(selected_systems_list_height(names), height) << names;
}

TEST(RestoreConfiguration, KeepsTheNineScraperFieldsAndSaves) {
    DesktopApp app;
    // This is a reference into the app's configuration, so after the restore it reads the new
    // values. What has to be compared later is copied into kept first.
    config::ScraperConfig& s = app.config.scraper;
    s.tgdb_api_key = "tgdb";
    s.igdb_client_id = "id";
    s.igdb_client_secret = "secret";
    s.igdb_access_token = "token";
    s.igdb_token_expiry = 1234;
    s.local_db_path = "meta.db";
    s.local_db_enabled = true;
    s.fuzzy_threshold = 90;
    // An override with neither value set is still an entry in the map, and it has to survive like
    // a filled one.
    s.platform_overrides["Vizodu"] = {std::nullopt, std::nullopt};
    // Everything else goes back to its default.
    s.sources = {config::ScraperSource::TheGamesDB};
    // These values, like the sources above and the theme and kiosk mode below, are not among the
    // kept fields; they are compared with the defaults afterwards.
    s.igdb_enabled = false;
    s.min_free_mb = 9000;
    s.overwrite_existing = true;
    app.config.theme = config::UiTheme::Classic;
    app.config.kiosk_mode = true;
    app.show_reset_settings = true;
    config::AppEnvironment env;
    // Relative default paths are resolved against this folder, which is why rl_path is expected to
    // be absolute at the end.
    env.exe_folder = fs::path("/opt/velmora");
    const config::ScraperConfig kept = s;
    std::vector<config::AppConfig> saved;
    app::testing::RecordingGui gui;
    // The recorded window starts in full screen to match kiosk_mode, so leaving it is a change
    // that the test can see.
    gui.fullscreen = true;
    // The restore changes the toolkit's current style, and ImGui has a style to change only while
    // a context exists. The context is destroyed after the last colour has been read.
    ImGuiContext* context = ImGui::CreateContext();
    app::apply_theme_visuals(ImGui::GetStyle(), config::UiTheme::Classic);
    // The callback collects each configuration handed over for saving instead of writing a file;
    // the test later expects exactly one.
    restore_default_configuration(app, env, [&](const config::AppConfig& c) { saved.push_back(c); }, &gui);
    // The default theme's colours are the toolkit's at once.
    ImGuiStyle expected;
    app::apply_theme_visuals(expected, config::default_app_config(env).theme);
    // Three slots and two colour channels are a sample, enough to tell whether the Classic colours
    // set above were replaced.
    for (const int slot : {ImGuiCol_WindowBg, ImGuiCol_Text, ImGuiCol_Button}) {
        EXPECT_EQ(ImGui::GetStyle().Colors[slot].x, expected.Colors[slot].x) << slot;
        EXPECT_EQ(ImGui::GetStyle().Colors[slot].z, expected.Colors[slot].z) << slot;
    }
    ImGui::DestroyContext(context);
    EXPECT_NE(app.active_profile_system, "") << "the controls in force are applied again";
    // Kiosk mode went off: the window leaves full screen at once.
    EXPECT_FALSE(gui.fullscreen);
    EXPECT_NE(std::find(gui.calls.begin(), gui.calls.end(), "maximise"), gui.calls.end());

    const config::AppConfig defaults = config::default_app_config(env);
    const config::ScraperConfig& r = app.config.scraper;
    EXPECT_EQ(r.tgdb_api_key, "tgdb");
    EXPECT_EQ(r.igdb_client_id, "id");
    EXPECT_EQ(r.igdb_client_secret, "secret");
    EXPECT_EQ(r.igdb_access_token, "token");
    EXPECT_EQ(r.igdb_token_expiry, 1234u);
    EXPECT_EQ(r.local_db_path, "meta.db");
    EXPECT_TRUE(r.local_db_enabled);
    EXPECT_EQ(r.fuzzy_threshold, 90);
    // Compared with the copy made before the restore; s would not do, as it refers to the very
    // configuration that was replaced.
    EXPECT_EQ(r.platform_overrides, kept.platform_overrides);
    EXPECT_EQ(r.sources, defaults.scraper.sources);
    EXPECT_EQ(r.igdb_enabled, defaults.scraper.igdb_enabled);
    EXPECT_EQ(r.min_free_mb, defaults.scraper.min_free_mb);
    EXPECT_EQ(r.overwrite_existing, defaults.scraper.overwrite_existing);
    EXPECT_EQ(app.config.theme, defaults.theme);
    EXPECT_EQ(app.config.kiosk_mode, defaults.kiosk_mode);
    EXPECT_TRUE(fs::path(app.config.rl_path).is_absolute()) << app.config.rl_path;
    EXPECT_EQ(app.config.rl_path, config::exe_dir(defaults.rl_path, env.exe_folder).string());
    // One save, and it already holds the kept fields: a save made before they were put back would
    // have written an empty key.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].scraper.tgdb_api_key, "tgdb");
    EXPECT_FALSE(app.show_reset_settings);
}

// Preferences open with the display pages applied, then "Restore
// configuration": neither the window's close nor the next save writes the
// old display values back.
TEST(RestoreConfiguration, TheDisplaysStayAtTheirDefaultsThroughTheNextSave) {
    auto dir = vlm::TempDir::create("restore");
    ASSERT_TRUE(dir);
    config::AppEnvironment env;
    env.exe_folder = dir->path();
    DesktopApp app;
    // The settings are written to the program folder, so it has to be the same folder that
    // load_config reads at the start and at the end of the test.
    app.program_dir = dir->path();
    app.config = config::load_config(dir->path(), env, nullptr);
    // The copy of what was read starts out equal to the configuration, as it does after a normal
    // start. The display changes come after it and therefore count as changes.
    app.config_read = app.config;
    app.config.cabinet_principal = 2;
    app.config.cabinet_displays[0].rotation = config::DisplayRotation::Portrait;
    app.config.cabinet_displays[2].role = config::DisplayRole::BackglassMarquee;
    app.config.desktop_principal = 3;
    app.config.desktop_displays[1].enabled = true;
    // The file must hold the changed displays before the restore, otherwise reading defaults at
    // the end would prove nothing.
    ASSERT_TRUE(app::write_settings(app, app.config));
    app.show_settings = true;
    app::settings_begin_frame(app);
    // The open window remembers the display set applied for each page. These remembered sets still
    // carry the old values when the restore runs, and closing the window must not bring them back.
    for (DisplayPage page : {DisplayPage::Desktop, DisplayPage::Cabinet})
        app.settings_memory.applied[static_cast<std::size_t>(page)] = display_set(app.config, page);

    restore_default_configuration(app, env, [&](const config::AppConfig& c) { ASSERT_TRUE(app::write_settings(app, c)); },
                                  nullptr);
    // The flag is raised by hand so that the save really happens. It is done once with the window
    // still open and once after its close, as either step could write the remembered displays.
    app.config_dirty = true;
    app::save_config_if_dirty(app);
    app::settings_close(app);
    app.config_dirty = true;
    app::save_config_if_dirty(app);

    // Read afresh from the file, since the configuration in memory could be right while the saved
    // one is not.
    const config::AppConfig saved = config::load_config(dir->path(), env, nullptr);
    const config::AppConfig defaults = config::default_app_config(env);
    for (DisplayPage page : {DisplayPage::Desktop, DisplayPage::Cabinet})
        EXPECT_EQ(display_set(saved, page), display_set(defaults, page)) << static_cast<int>(page);
}

TEST(ProgressTexts, PercentOfClampedFraction) {
    // The fraction is held between 0 and 1 and the percent is cut, not rounded: 0.999 shows 99%,
    // so 100% appears only when the work is complete.
    const std::pair<float, std::string_view> bars[] = {
        {0.0f, "0%"}, {0.999f, "99%"}, {1.0f, "100%"}, {1.7f, "100%"}, {-0.5f, "0%"}};
    for (auto [f, text] : bars) EXPECT_EQ(progress_percent_text(f), text) << f;
    // A batch of no games gives 0 instead of a division by zero, and 9 of 4, which would be 2.25,
    // is held at 1.
    EXPECT_EQ(scrape_batch_fraction(3, 0), 0.0f);
    EXPECT_EQ(scrape_batch_fraction(1, 4), 0.25f);
    EXPECT_EQ(scrape_batch_fraction(9, 4), 1.0f);

    // Unlike the bar's text this number is not held at 100: 1.2 gives 120. 0.456 is cut from 45.6
    // to 45, a negative fraction gives 0, and 1e12 stops at the largest 32-bit value because
    // converting a float beyond the range is undefined in C++.
    const std::pair<float, std::uint32_t> update[] = {
        {0.456f, 45}, {1.2f, 120}, {-0.3f, 0}, {0.0f, 0}, {1e12f, 4294967295u}};
    for (auto [f, percent] : update) EXPECT_EQ(update_percent(f), percent) << f;
}

TEST(UpdateDialog, UpdateNowStartsOneJobAndCloseDropsIt) {
    DesktopApp app;
    app.update_available = "1.0.3";
    int started = 0;
    // Keeping the sender plays a job that is still running. It also lets the test ask at the end
    // whether anyone still listens.
    std::optional<vlm::Sender<updater::UpdateProgress>> kept;
    const UpdateStarter starter = [&](vlm::Sender<updater::UpdateProgress> tx, std::string version) {
        ++started;
        EXPECT_EQ(version, "1.0.3");
        kept = std::move(tx);
        return vlm::Result<void>();
    };
    start_update(app, starter);
    start_update(app, starter);  // busy: no second job
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(app.update_progress_rx);
    close_update_dialog(app);
    // Closing clears the offer, the channel and the last progress together, so none of them can
    // open the dialog again.
    EXPECT_FALSE(app.update_available || app.update_progress_rx || app.update_progress);
    EXPECT_EQ(kept->try_send(updater::UpdateApplying{}), vlm::SendStatus::disconnected) << "no listener any more";
}

TEST(UpdateDialog, AJobThatCannotStartEndsAsAnErrorOnTheNextPoll) {
    DesktopApp app;
    app.update_available = "1.0.3";
    // The sender is taken by value and is gone when the starter returns, so no progress can come
    // from this job. The failure has to reach the dialog through the poll.
    start_update(app, [](vlm::Sender<updater::UpdateProgress>, std::string) {
        return vlm::Result<void>(vlm::fail("no threads"));
    });
    EXPECT_FALSE(app::poll_update_progress(app));
    ASSERT_TRUE(app.update_progress);
    EXPECT_TRUE(std::holds_alternative<updater::UpdateError>(*app.update_progress));
}

// ---- Side-art chooser.

std::vector<SideArtEntry> five_entries() {
    // The names are only what the rows show. A choice gives the folder that belongs to the
    // position: the first row is Artwork1, the fourth Artwork4 and the fifth Wheel.
    app::SystemMediaConfig media;
    media.names = {"Box", "Back", "Cart", "Map", "Logo"};
    return side_art_entries(media);
}

TEST(SideArtChooser, KeysMoveTheHighlightAndPick) {
    const auto entries = five_entries();
    // One row is one frame of keys: the modifiers held, the highlight before and after, the folder
    // picked if any, and whether the chooser closes. Ctrl with 5 picks the fifth row without
    // Enter, while Ctrl with 6 does nothing because there are five entries.
    struct Case {
        std::vector<std::string_view> keys;
        std::uint16_t mods;
        std::size_t start, highlight;
        std::optional<std::string> choice;
        bool close;
    } cases[] = {
        {{"ArrowDown"}, 0, 0, 1, {}, false},
        {{"PageDown", "PageDown"}, 0, 3, 4, {}, false},  // stays on the last row
        {{"ArrowUp"}, 0, 0, 0, {}, false},               // stays on the first
        {{"End", "Enter"}, 0, 1, 4, "Wheel", false},
        {{"Home", "Enter"}, 0, 3, 0, "Artwork1", false},
        {{"Num5"}, KMOD_LCTRL, 0, 4, "Wheel", false},
        {{"Num6"}, KMOD_LCTRL, 2, 2, {}, false},
        {{"Num3"}, 0, 0, 0, {}, false},  // without Ctrl nothing
        {{"Escape"}, 0, 2, 2, {}, true},
    };
    for (const auto& c : cases) {
        FrameInput in;
        // All keys of a case go into the same frame and are taken in order, so End followed by
        // Enter picks the last row and not the one highlighted at the start.
        for (auto k : c.keys) push_key(in, k, true, false, {}, c.mods);
        std::size_t highlight = c.start;
        const auto result = side_art_keys(in, entries, highlight);
        EXPECT_EQ(highlight, c.highlight) << c.keys.front();
        EXPECT_EQ(result.choice, c.choice) << c.keys.front();
        EXPECT_EQ(result.close, c.close) << c.keys.front();
    }
}

TEST(SideArtChooser, HighlightAndSelectionFollowTheFolderInUse) {
    const auto entries = five_entries();
    // With no folder set the flag decides the row: the first when true, the second when false. A
    // set folder that is in the list wins over the flag.
    EXPECT_EQ(side_art_start_highlight(entries, "", true), 0u);
    EXPECT_EQ(side_art_start_highlight(entries, "", false), 1u);
    EXPECT_EQ(side_art_start_highlight(entries, "Artwork4", true), 3u);
    // A folder that is not in the list falls back to the same row for the highlight, but no row
    // counts as selected for it, as the check with "Elsewhere" below shows.
    EXPECT_EQ(side_art_start_highlight(entries, "Elsewhere", false), 1u);
    EXPECT_TRUE(side_art_selected("Artwork1", "", true));
    EXPECT_TRUE(side_art_selected("Artwork2", "", false));
    EXPECT_FALSE(side_art_selected("Artwork1", "", false));
    EXPECT_FALSE(side_art_selected("Artwork1", "Elsewhere", true));
    EXPECT_TRUE(side_art_selected("Wheel", "Wheel", false));
}

TEST(SideArtChooser, ChoiceRestoreAndEscape) {
    DesktopApp app;
    // Picker value 1 is the right column: the choice lands in side_art_right_folder and the left
    // folder keeps its value.
    app.side_art_picker = 1;
    app.config.side_art_left_folder = "Artwork3";
    apply_side_art(app, {"Artwork2", false}, false);  // the folder in use still counts
    EXPECT_EQ(app.config.side_art_right_folder, "Artwork2");
    EXPECT_TRUE(app.config_dirty);
    EXPECT_FALSE(app.side_art_picker);

    app.side_art_picker = 1;
    // Cleared so that the check after Escape tells whether this call raised it, and so that the
    // later Restore has to raise it by itself.
    app.config_dirty = false;
    apply_side_art(app, {std::nullopt, true}, false);
    EXPECT_FALSE(app.side_art_picker);
    EXPECT_FALSE(app.config_dirty) << "Escape changes nothing";

    app.side_art_picker = 1;
    apply_side_art(app, {}, true);  // Restore from the right column empties both
    EXPECT_TRUE(app.config.side_art_left_folder.empty());
    EXPECT_TRUE(app.config.side_art_right_folder.empty());
    EXPECT_TRUE(app.config_dirty);
    EXPECT_FALSE(app.side_art_picker);
}

// ---- Exit and resolution.

TEST(ExitAndResolution, TheScreenIsMeasuredOnce) {
    // A side of 100 or less counts as not measured and gives no answer, so 100 x 900 is neither
    // low nor fine. From 101 on, a width under 1280 or a height under 800 is too low; 1280 x 800
    // itself is enough.
    struct Case {
        float w, h;
        std::optional<bool> low;
    } cases[] = {{0, 0, {}},          {100, 900, {}},     {1400, 100, {}},     {1280, 800, false},
                 {1280, 799, true},   {1279, 800, true},  {101, 101, true},    {1920, 1080, false}};
    for (auto c : cases) EXPECT_EQ(app::resolution_too_low(c.w, c.h), c.low) << c.w << "x" << c.h;
}

// ---- Import progress.

TEST(ImportStatus, CancelEndsTheRunningImportAsACancelNotAnError) {
    DesktopApp app;
    {
        // The status is shared with the import's thread and is written under this lock. The block
        // ends the lock before the view is asked for.
        db::ImportLock lock(*app.import_state);
        lock.status() = db::ImportRunning{"count:12", 0.5f};
    }
    // The status holds a code and the view makes the sentence from it in the given language:
    // "count:12" becomes "Inserting 12 games...".
    auto view = import_status_view(app, english());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->is_error);
    EXPECT_EQ(view->message, "Inserting 12 games...");
    EXPECT_EQ(view->fraction, 0.5f);

    // A job that stops at its next progress point once the flag is up.
    db::SharedImportState state = app.import_state;
    // The thread holds its own copy of the shared state. It ends the way a cancelled import does,
    // with a failure carrying the kImportCancelled text, which has to be told apart from a real
    // error.
    std::thread job([state] {
        while (!state->cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        app::store_job_end(*state, vlm::Result<std::string>(vlm::fail(std::string(db::kImportCancelled))),
                           "Import cancelled");
    });
    app::request_import_cancel(app);  // the window's Cancel
    // The status is final only after the join; read earlier, the view could still show the running
    // import.
    job.join();
    view = import_status_view(app, english());
    ASSERT_TRUE(view);
    // A cancel travels the error path, so is_error is true as well. Only the cancelled flag tells
    // the two apart, and the fraction is gone because nothing runs any more.
    EXPECT_TRUE(view->is_error);
    EXPECT_TRUE(view->cancelled);
    EXPECT_EQ(view->message, "Import cancelled");
    EXPECT_FALSE(view->fraction);

    // Hiding is not closing: the status stays stored while a scrape runs, and close_import_error
    // is what removes it.
    app.scrape.scrape_running = true;  // the batch's own window hides it
    EXPECT_FALSE(import_status_view(app, english()));
    app.scrape.scrape_running = false;
    app::close_import_error(app);
    EXPECT_FALSE(import_status_view(app, english()));
}

}  // namespace
}  // namespace vlm_desktop::ui
