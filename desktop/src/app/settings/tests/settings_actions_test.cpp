// Preferences and the per-system configuration window on the application
// state: what velmora.json receives while the window is open and when it
// closes, Escape, the language change's genre renaming, the display pages'
// apply on fake monitors, and the per-system window's save.
#include <fstream>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/config/genre_taxonomy.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/genres.h"
#include "platform/testing/display_fake.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using config::DisplayRotation;
using ui::DisplayPage;
using vlm::platform::FakeDisplayControl;

// Adds to the program folder a recorder for configuration writes and three fake monitors. The
// primary stands at 0,0, one monitor lies to its left at x -1280 and one to its right at x 1920.
struct Settings : testing::ProgramFolder, ::testing::Test {
    std::vector<config::AppConfig> written;
    FakeDisplayControl displays{{
        {"P", {1920, 1080, 0}, 0, 0, true},
        {"L", {1280, 1024, 0}, -1280, 0, false},
        {"R", {1024, 768, 0}, 1920, 0, false},
    }};

    Settings() {
        // Keeps a copy of each configuration handed to the service and reports success, so tests
        // can count the writes and look at the last one.
        app.services.write_config = [this](const config::AppConfig& c) -> vlm::Status {
            written.push_back(c);
            return {};
        };
        // The application gets a plain pointer to the fixture's fake, so turns it applies can be
        // read back from displays.changes.
        app.services.displays = &displays;
    }
    // One frame of the display page as the window draws it.
    DisplayPageState page_frame(DisplayPage page) {
        // Runs the two halves around the drawn rows in the window's order, with the monitor count
        // as the row count. The second half returns whether edits are pending.
        const auto n = display_page_monitors(app, 1).size();
        display_page_before_rows(app, page, n);
        return display_page_after_rows(app, page, n);
    }
};

TEST_F(Settings, FileGetsOneWritePerChangeAndNeverUnappliedDisplays) {
    app.show_settings = true;
    settings_begin_frame(app);
    // Both pages are drawn once before anything is compared, because a page's first frame may fill
    // in default values.
    page_frame(DisplayPage::Desktop);
    page_frame(DisplayPage::Cabinet);
    const auto opened_monitor = app.config.desktop_displays[1].monitor;
    settings_change_detection(app);
    const std::size_t at_open = written.size();  // defaults filled on the first frame, if any

    app.config.kiosk_mode = true;
    app.config.desktop_displays[1].monitor = 3;  // not applied
    // Five frames run over the same edit but only one write may follow: a change is stored once
    // and not again on each frame.
    for (int frame = 0; frame < 5; ++frame) settings_change_detection(app);
    ASSERT_EQ(written.size(), at_open + 1);
    EXPECT_TRUE(written.back().kiosk_mode);
    // The write caused by the kiosk change must carry the monitor from the opening, although the
    // live configuration already holds 3.
    EXPECT_EQ(written.back().desktop_displays[1].monitor, opened_monitor);

    // The autosave while the window is open keeps the file's display values too.
    app.config_dirty = true;
    // This path writes velmora.json itself and not through the recorder, so the result is read
    // back from the folder.
    save_config_if_dirty(app);
    auto text = vlm::read_file(dir.path() / "velmora.json");
    ASSERT_TRUE(text);
    auto file = config::parse_app_config(*text, {}, nullptr);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->desktop_displays[1].monitor, opened_monitor);
    EXPECT_TRUE(file->kiosk_mode);

    // Closing drops the unapplied edit; nothing else to write.
    settings_close(app);
    // The display edit goes back to its opening value while the kiosk change, already stored,
    // stays. Since the file holds both values by then, closing adds no write.
    EXPECT_EQ(app.config.desktop_displays[1].monitor, opened_monitor);
    EXPECT_TRUE(app.config.kiosk_mode);
    EXPECT_EQ(written.size(), at_open + 1);
    EXPECT_FALSE(app.settings_memory.opening);
}

TEST_F(Settings, ApplyKeepsTheValuesAndTurnsOnlyWhatChanged) {
    app.show_settings = true;
    settings_begin_frame(app);
    page_frame(DisplayPage::Desktop);
    page_frame(DisplayPage::Cabinet);

    // Desktop: display 2 (enabled) and display 3 (disabled) turned.
    app.config.desktop_displays[1].enabled = true;
    app.config.desktop_displays[1].rotation = DisplayRotation::Portrait;
    // Index 2 is display 3. It is switched off, so its new rotation is stored but its monitor must
    // not be turned.
    app.config.desktop_displays[2].enabled = false;
    app.config.desktop_displays[2].rotation = DisplayRotation::Portrait;
    EXPECT_TRUE(page_frame(DisplayPage::Desktop).pending);
    // The last argument says that the main window was maximised, which is why a second window
    // command follows the move below.
    apply_displays(app, DisplayPage::Desktop, true);
    ASSERT_EQ(displays.changes.size(), 1u);
    EXPECT_EQ(displays.changes[0].output, "L");  // display 2's monitor: the leftmost secondary
    // Portrait reaches the monitor as orientation 1.
    EXPECT_EQ(displays.changes[0].mode.orientation, 1);
    EXPECT_FALSE(page_frame(DisplayPage::Desktop).pending);
    // The window goes to display 1's monitor and is maximised again.
    ASSERT_EQ(app.pending_window_commands.size(), 2u);
    // Display 1 is on the primary monitor, whose corner is 0,0 in the fake list.
    EXPECT_EQ(app.pending_window_commands[0], (WindowCommand{WindowCommand::Kind::MoveTo, 0, 0}));
    EXPECT_EQ(written.back().desktop_displays[1].rotation, DisplayRotation::Portrait);

    // Cabinet: saved, nothing turned, nothing moved.
    app.config.cabinet_displays[1].rotation = DisplayRotation::PortraitFlipped;
    apply_displays(app, DisplayPage::Cabinet, false);
    // The counts are the ones from the Desktop apply, so the Cabinet apply added neither a monitor
    // change nor a window command.
    EXPECT_EQ(displays.changes.size(), 1u);
    EXPECT_EQ(app.pending_window_commands.size(), 2u);
    EXPECT_EQ(written.back().cabinet_displays[1].rotation, DisplayRotation::PortraitFlipped);

    // Applied values survive closing.
    settings_close(app);
    // Apply has made these the values to keep, so the close that drops unapplied edits has nothing
    // to take back.
    EXPECT_EQ(app.config.desktop_displays[1].rotation, DisplayRotation::Portrait);
    EXPECT_EQ(app.config.cabinet_displays[1].rotation, DisplayRotation::PortraitFlipped);
}

TEST_F(Settings, CopyIsPendingUntilAppliedAndPinballOffClearsAutoDmd) {
    app.show_settings = true;
    settings_begin_frame(app);
    page_frame(DisplayPage::Desktop);
    page_frame(DisplayPage::Cabinet);
    app.config.desktop_displays[0].rotation = DisplayRotation::LandscapeFlipped;
    // The page named is the one that receives the values: after the call the Cabinet page has the
    // pending edit.
    copy_displays(app, DisplayPage::Cabinet);
    EXPECT_TRUE(page_frame(DisplayPage::Cabinet).pending);

    app.config.cabinet_virtual_pinball = true;
    set_auto_dmd(app, true);
    EXPECT_TRUE(written.back().cabinet_auto_dmd);
    // Switching pinball mode off also clears the automatic DMD setting that depends on it, and
    // both are stored.
    set_virtual_pinball(app, false);
    EXPECT_FALSE(app.config.cabinet_auto_dmd);
    EXPECT_FALSE(written.back().cabinet_virtual_pinball);
    set_auto_dmd(app, true);  // not settable while pinball mode is off
    EXPECT_FALSE(app.config.cabinet_auto_dmd);
    settings_close(app);
    // The copied rotation was not applied, so closing returns Cabinet's display 1 to Landscape.
    EXPECT_EQ(app.config.cabinet_displays[0].rotation, DisplayRotation::Landscape);
}

TEST_F(Settings, CtrlPOpensAndEscapeClosesOnTheSameFrameWithTheCloseCleanUp) {
    testing::RecordingGui gui;
    testing::FakeClock clock;
    // Replaces the joystick worker with an empty thread object, so the frames run without reading
    // real pads.
    app.services.start_pad_worker = [](joystick::WorkerEnds) { return vlm::Result<vlm::Thread>(vlm::Thread()); };
    app.config.confirm_exit = false;
    // One main frame: the raw input hook sees the input before update does. The input is taken by
    // value, so whatever a frame consumes does not carry over to the next.
    auto run = [&](ui::FrameInput input) {
        app.raw_input_hook(input);
        app.update(input, gui, clock);
        gui.next_frame();
    };
    for (int i = 0; i < 6; ++i) run({});
    ui::FrameInput ctrl_p;
    push_key(ctrl_p, "P", true, false, {}, KMOD_LCTRL);
    run(ctrl_p);
    ASSERT_TRUE(app.show_settings);
    // Starts the window's own frame directly, so there are opening values for Escape to go back
    // to.
    settings_begin_frame(app);
    ui::FrameInput ctrl_j;
    push_key(ctrl_j, "J", true, false, {}, KMOD_LCTRL);
    run(ctrl_j);
    EXPECT_FALSE(app.show_controls) << "not over Preferences";
    app.config.desktop_displays[0].monitor = 3;  // unapplied
    ui::FrameInput escape;
    push_key(escape, "Escape", true);
    run(escape);
    EXPECT_FALSE(app.show_settings);
    EXPECT_FALSE(app.settings_memory.opening);
    EXPECT_EQ(app.config.desktop_displays[0].monitor, 0u);
}

TEST_F(Settings, LanguageChangeRenamesGenresOrRollsBack) {
    const auto path = add_system("Arcade", {"Pac"});
    {
        auto conn = open(path);
        db::testing::exec(conn, "INSERT INTO genres (id, name) VALUES (1, 'Plataformas'), (2, 'Laberinto'), "
                                "(3, 'acción'), (4, 'Mine')");
    }
    scan();
    load_database(app, path);
    ASSERT_TRUE(app.db);
    // The two lists match by index: the Spanish genre at position i has its English name at the
    // same position.
    const auto es = config::genre_taxonomy(0), en = config::genre_taxonomy(1);
    // Reads the name from the database and not from app.genre_list, so the checks see what was
    // really stored.
    auto name_of = [&](std::int64_t id) {
        for (const auto& g : db::list_genres(*app.db))
            if (g.id == id) return g.display_name;
        return std::string();
    };
    auto english = [&](const char* spanish) {
        for (std::size_t i = 0; i < es.size(); ++i)
            if (es[i] == spanish) return en[i];
        return std::string("?");
    };

    // A failing rename (the second genre refuses) leaves every name as it was.
    {
        // Genre 1 can be renamed before genre 2 refuses, so finding "Plataformas" again afterwards
        // shows that the whole rename was undone.
        auto conn = open(path);
        db::testing::exec(conn, "CREATE TRIGGER refuse BEFORE UPDATE ON genres WHEN OLD.id = 2 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    app.config.language = config::UiLanguage::Spanish;
    change_language(app, config::UiLanguage::English);
    // The language itself changes even when the renaming fails; only the names stay behind, with
    // the reason in the status line.
    EXPECT_EQ(app.config.language, config::UiLanguage::English);
    EXPECT_EQ(name_of(1), "Plataformas");
    EXPECT_EQ(name_of(3), "acción");
    EXPECT_NE(app.status_message.find("refused"), std::string::npos);

    {
        auto conn = open(path);
        db::testing::exec(conn, "DROP TRIGGER refuse");
    }
    // The failed attempt already left the language at English, so it is set back to make the
    // second call a real change.
    app.config.language = config::UiLanguage::Spanish;
    change_language(app, config::UiLanguage::English);
    EXPECT_EQ(name_of(1), english("Plataformas"));
    EXPECT_EQ(name_of(2), english("Laberinto"));
    EXPECT_EQ(name_of(3), english("Acción"));  // matched ignoring case
    // A name that is not in the list of genres belongs to the user and stays as it is.
    EXPECT_EQ(name_of(4), "Mine");
    EXPECT_EQ(app.genre_list.size(), db::list_genres(*app.db).size());
}

// A RocketLauncher tree with the SNES emulator and its module.
struct SystemConfig : Settings {
    fs::path rl = dir.path() / "RL";
    SystemConfig() {
        app.config.rl_path = "RL/RocketLauncher.exe";
        // Two emulators are defined, but only Snes9x has a module that names this system, so it is
        // the one the window may offer.
        write(rl / "Settings" / "Global Emulators.ini", "[Snes9x]\r\nEmu_Path=old.exe\r\nModule=Snes9x.ahk\r\n"
                                                         "[Other]\r\nModule=Other.ahk\r\n");
        write(rl / "Modules" / "Snes9x" / "Snes9x.ahk", "MSystem := [\"snes\",\"Nintendo\"]\r\n");
        write(rl / "Modules" / "Other" / "Other.ahk", "MSystem := [\"Genesis\"]\r\n");
        // The default emulator named here has no section in the global file, and Rom_Path holds
        // two folders parted by a bar.
        write(rl / "Settings" / "SNES" / "Emulators.ini", "Default_Emulator=Gone\r\nRom_Path=D:\\A|E:\\B\r\n");
        const auto path = add_system("SNES", {"Mario"});
        scan();
        load_database(app, path);
    }
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // Binary mode keeps the line ends as written, since the save test compares the file byte
        // by byte.
        std::ofstream(file, std::ios::binary) << text;
    }
};

TEST_F(SystemConfig, OpenSelectsFirstEmulatorAndSaveWritesEverything) {
    open_system_config(app, 0);
    ASSERT_TRUE(app.show_system_config);
    EXPECT_EQ(app.system_config.emulators, std::vector<std::string>{"Snes9x"});
    EXPECT_FALSE(app.system_config.emulator);  // "Gone" is not offered
    // Only the first of the stored folders is shown for editing.
    EXPECT_EQ(app.system_config.rom_path, "D:\\A");
    // With no usable default this picks the first emulator offered and loads its fields, here
    // Emu_Path from the Snes9x section.
    system_config_ensure_emulator(app);
    EXPECT_EQ(app.system_config.emu_path, "old.exe");

    app.system_config.rom_path = "F:\\C";
    // A name of spaces counts as empty, so slot 4 is stored under its default name, "Wheel".
    app.system_config.slot_names[4] = "   ";
    // Switches off the slot of the Artwork2 view that is set on show below, so saving must return
    // the media view to the list.
    app.system_config.slot_enabled[1] = false;
    app.system_config.b2s_path = " B2S ";
    app.b2s_keep = true;
    app.media_view = MediaView::Artwork2;
    system_config_save(app);

    EXPECT_FALSE(app.show_system_config);
    EXPECT_EQ(app.media_view, MediaView::List);
    EXPECT_EQ(load_media_config(app).names[4], "Wheel");
    EXPECT_EQ(db::get_app_state(*app.db, "b2s_path"), "B2S");
    EXPECT_EQ(db::get_app_state(*app.db, "b2s_keep_backglass"), "1");
    // The new folder goes in front and the old ones stay: F:\C is followed by D:\A and E:\B. The
    // chosen emulator replaces the default that was not offered.
    EXPECT_EQ(vlm::read_file(rl / "Settings" / "SNES" / "Emulators.ini").value_or(""),
              "Default_Emulator=Snes9x\r\nRom_Path=F:\\C|D:\\A|E:\\B\r\n");
    EXPECT_TRUE(app.status_message.empty());
}

TEST_F(SystemConfig, FailedWritesAreNamedInTheStatusLine) {
    open_system_config(app, 0);
    system_config_ensure_emulator(app);
    app.system_config.emu_path = "new.exe";
    // Taken away between opening and saving, so the emulator path has no file to go into and that
    // write fails.
    fs::remove(rl / "Settings" / "Global Emulators.ini");
    system_config_save(app);
    // The window closes in spite of the failure, so the status line is what tells the user about
    // it.
    EXPECT_FALSE(app.show_system_config);
    EXPECT_NE(app.status_message.find("Global Emulators.ini"), std::string::npos);
}

TEST_F(SystemConfig, DetectMediaSwitchesSlotsByFoldersInAnyLetterCase) {
    open_system_config(app, 0);
    const SystemMediaConfig stored = load_media_config(app);
    app.system_config.slot_names[2] = "Boxes";
    // System, folder and file names differ in letter case from "SNES" and "Mario" on purpose.
    const fs::path images = fs::path(app.config.media_path) / "snes" / "IMAGES";
    write(images / "artwork3" / "mario.PNG", "png");
    write(images / "Wheel" / "mario.png", "png");
    // A folder that holds only a text file does not count as media, so slot 0 must end up off.
    write(images / "Artwork1" / "notes.txt", "text");
    system_config_detect_media(app);
    // Slot 2 is found through the folder artwork3 although its typed name is "Boxes", and slot 4
    // through Wheel. The others are switched off.
    EXPECT_EQ(app.system_config.slot_enabled, (std::array<bool, 5>{false, false, true, false, true}));
    EXPECT_EQ(app.system_config.slot_names[2], "Boxes") << "names stay as typed";
    // Nothing is stored before Save.
    EXPECT_EQ(load_media_config(app), stored);
}

}  // namespace
}  // namespace vlm_desktop::app
