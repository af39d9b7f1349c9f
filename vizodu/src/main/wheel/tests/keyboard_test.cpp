// Key scripts through the cabinet's keyboard layers, headless, with the
// fake key map and game databases made with the desktop's schema code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <algorithm>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "platform/key_state.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"
#include "vizodu/src/main/wheel/keyboard.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/shell/shell.h"
#include "platform/executable.h"
#include "platform/testing/key_state_fake.h"
#include "platform/testing/power_fake.h"
#include "platform/testing/executable_fake.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;
using vlm::log::ScopedCapture;
using vlm::platform::FakeKeyState;
using vlm_core::keys::KeyCode;
using vlm_core::keys::KeyEvent;
using vlm_core::keys::LogicalKey;
using vlm_core::keys::NamedKey;
using vlm_core::keys::PhysicalKey;
using vlm_core::testing::make_game_db;
using vlm_core::testing::q;
using vlm_core::testing::RawDb;

namespace {

using namespace vlm_vizodu::testing;

// Shift and Control go first and must leave intro_skip_requested false, so the x after them is
// what proves the skip. input_locked is true throughout, which shows that the lock does not hold
// back the intro's skip.
TEST(Keyboard, IntroSkipsOnAnyKeyButModifiers) {
    Cabinet c;
    c.app.intro_playing = true;
    c.app.input_locked = true;
    c.key(named(NamedKey::Shift, KeyCode::ShiftLeft));
    c.key(named(NamedKey::Control, KeyCode::ControlLeft));
    EXPECT_FALSE(c.app.intro_skip_requested);
    c.key(character("x"));
    EXPECT_TRUE(c.app.intro_skip_requested);
    // Locked input outside the intro drops everything.
    c.app.intro_playing = false;
    // input_locked is still true from the start of the test. The same press on an unlocked cabinet
    // gives a hold of 1, so the zero below comes from the lock.
    c.key(down());
    EXPECT_EQ(c.hold(), 0.0f);
}

// The key that ends an attract run does nothing else, nor do its repeats:
// the start key neither opens the settings nor launches; the next press acts.
TEST(Keyboard, TheKeyThatStopsAttractModeDoesNothingElse) {
    Cabinet c;
    c.app.burst_running = true;
    // A timer well above zero, so that the zero checked after the press must come from the press
    // and not from the starting value.
    c.app.idle_timer = 40.0f;
    c.key(down());
    EXPECT_FALSE(c.app.burst_running);
    EXPECT_EQ(c.app.idle_timer, 0.0f);
    EXPECT_EQ(c.hold(), 0.0f);
    // A repeat of the key that ended the run, still held down. With no layer open a repeat
    // normally gives a hold of 1, so the zero shows that this key stays ignored after the run has
    // ended.
    c.key(down(true, true));
    EXPECT_EQ(c.hold(), 0.0f);
    // The key is released before the second run starts, so the start key below meets no state left
    // over from this one.
    c.key(down(false));

    c.app.burst_running = true;
    c.key(enter(), kEnterCode);
    EXPECT_FALSE(c.app.burst_running);
    EXPECT_FALSE(c.app.settings_open);
    EXPECT_FALSE(c.app.game_running);
    // Alpha is the first entry, so the wheel did not move either.
    EXPECT_EQ(c.selected(), "Alpha");
    c.key(enter(false), kEnterCode);
    // The start key has been released, so this is a new press and must act as usual.
    c.key(down());
    EXPECT_NE(c.hold(), 0.0f);
}

// Three keys that would each act on a cabinet with systems go first: a wheel move, the favourites
// filter and the previous system. Each has its own check below. Escape then sets exit_requested
// with a single press, with no confirm dialog in between.
TEST(Keyboard, NoSystemsScreenTakesOnlyStartAndExit) {
    Cabinet c;
    c.app.no_systems = true;
    for (const auto& e : {down(), character("f"), named(NamedKey::ArrowLeft, KeyCode::ArrowLeft)}) c.key(e);
    EXPECT_EQ(c.hold(), 0.0f);
    EXPECT_FALSE(c.app.wheel_filter.only_favorites);
    EXPECT_EQ(c.app.current_system, "Arcade");
    EXPECT_FALSE(c.app.exit_requested);
    c.key(named(NamedKey::Escape, KeyCode::Escape));
    EXPECT_TRUE(c.app.exit_requested);
}

// The start key is tried against three states in turn: the program is missing, the executable path
// has no folder, and the program can run. The order matters, because a successful start sets
// exit_requested and the two earlier checks need it to be false.
TEST(Keyboard, NoSystemsStartKeyStartsTheDesktopProgramOnceOrTheCabinetStays) {
    Cabinet c;
    c.app.no_systems = true;
    // The locator reports the cabinet's own path, and the desktop program is looked for beside it
    // under the name vlm_desktop. There is no such file in the folder yet.
    const fs::path exe = c.dir.path() / "vlm_vizodu";
    c.app.services.executable = std::make_shared<vlm::platform::FakeExecutableLocator>(exe);
    {
        // Missing: an error with the reason; the cabinet stays on its screen.
        ScopedCapture capture;
        c.key(enter(), kEnterCode);
        EXPECT_FALSE(c.app.exit_requested);
        // Kept in a local, so that begin() and end() below belong to the same container and the
        // iterator found stays valid for the checks after it.
        auto events = capture.sink().events();
        auto failed = std::find_if(events.begin(), events.end(),
                                   [](const auto& e) { return e.message == "No se pudo iniciar vlm_desktop"; });
        // An ASSERT, because the iterator is dereferenced next and the end iterator must not be.
        ASSERT_NE(failed, events.end());
        EXPECT_EQ(failed->level, vlm::log::Level::Error);
        // Fields are read by position: field 0 must mention vlm_desktop and field 1, the reason,
        // must not be empty. If the log call had fewer fields, at() would throw and the test would
        // fail.
        EXPECT_NE(failed->fields.at(0).value.find("vlm_desktop"), std::string::npos);
        EXPECT_FALSE(failed->fields.at(1).value.empty());
    }
    // An executable path without a folder: nothing started, the cabinet stays.
    c.app.services.executable = std::make_shared<vlm::platform::FakeExecutableLocator>(fs::path("/"));
    // desktop_exe_path("/") is nullopt, as the DesktopExePath test checks, so there is no program
    // path to try.
    c.key(enter(), kEnterCode);
    EXPECT_FALSE(c.app.exit_requested);

    c.app.services.executable = std::make_shared<vlm::platform::FakeExecutableLocator>(exe);
    // Written by the script below, so the file appears once the program has really been run.
    const fs::path marker = c.dir.path() / "started";
    const fs::path stand_in = c.dir.path() / "vlm_desktop";
    // The script writes the number of its arguments to the marker. The stream is a temporary that
    // closes at the end of this statement; the file must be closed before it is run, since Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(stand_in) << "#!/bin/sh\necho \"$#\" >> '" << marker.string() << "'\n";
    ::chmod(stand_in.c_str(), 0755);
    ScopedCapture capture;
    c.key(enter(true, true), kEnterCode);  // a repeat does nothing
    EXPECT_FALSE(c.app.exit_requested);
    c.key(enter(), kEnterCode);
    EXPECT_TRUE(c.app.exit_requested);
    EXPECT_FALSE(c.app.exit_confirmed);  // this exit never powers the computer off
    EXPECT_TRUE(capture.sink().contains("Lanzando vlm_desktop.exe"));
    // The script runs in a process of its own and may write after c.key has returned. The size is
    // checked as well as the existence, because the shell creates the file before echo puts
    // anything in it.
    vlm::testing::wait_until([&] { return fs::exists(marker) && fs::file_size(marker) > 0; });
    std::ifstream in(marker);
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "0");  // started with no arguments
}

// The folder is kept and the file name replaced: "/opt/velmora/vlm_vizodu" becomes
// "/opt/velmora/vlm_desktop". The root counts as a folder when a name follows it. A bare root, a
// bare name and an empty path give nullopt, so callers must handle having no path.
TEST(Keyboard, DesktopExePath) {
    EXPECT_EQ(desktop_exe_path("/opt/velmora/vlm_vizodu"), fs::path("/opt/velmora/vlm_desktop"));
    EXPECT_EQ(desktop_exe_path("/vlm_vizodu"), fs::path("/vlm_desktop"));
    EXPECT_EQ(desktop_exe_path("/"), std::nullopt);
    EXPECT_EQ(desktop_exe_path("vlm_vizodu"), std::nullopt);
    EXPECT_EQ(desktop_exe_path(""), std::nullopt);
}

// Both rounds have the shutdown setting on and end with exit_requested true. They differ in
// exit_confirmed, so that flag must decide whether the computer is powered off.
TEST(Keyboard, OnlyTheConfirmedExitPowersOff) {
    for (bool confirmed : {false, true}) {
        VelmoraConfig config;
        config.cabinet_shutdown_on_exit = true;
        Cabinet c(config);
        // The fake counts requests instead of switching the machine off. The test keeps its own
        // shared pointer to read the count after run_on_close.
        auto power = std::make_shared<vlm::platform::FakePowerControl>();
        c.app.services.power = power;
        if (confirmed) {
            c.app.exit_confirm_open = true;
            // Choice 0 is the answer that exits, so pressing the start key on it confirms the
            // exit.
            c.app.exit_choice = 0;
            c.key(enter(), kEnterCode);
        } else {
            // Stands for exits that skip the dialog, such as the one that follows starting the
            // desktop program.
            c.app.exit_requested = true;
        }
        EXPECT_TRUE(c.app.exit_requested);
        run_on_close(c.app, c.app.exit_confirmed);
        EXPECT_EQ(power->requests, confirmed ? 1 : 0);
    }
}

// Each row sends one press marked as a repeat to a new cabinet with at most one layer open. The
// repeat needs no plain press before it: on its own it already gives a hold of 1 when no layer is
// open.
TEST(Keyboard, AutoRepeatsMoveTheWheelOnlyWhenNoLayerCoversIt) {
    struct Case {
        const char* what;
        bool App::*flag;
        float hold;
    };
    const Case cases[] = {{"no layer", nullptr, 1.0f},
                          {"settings", &App::settings_open, 0.0f},
                          {"about", &App::about_open, 0.0f},
                          {"letter picker", &App::letter_picker_open, 0.0f},
                          {"keyboard", &App::vkb_open, 0.0f},
                          {"sidebar", &App::sidebar_open, 0.0f},
                          {"exit dialog", &App::exit_confirm_open, 0.0f}};
    for (const auto& k : cases) {
        Cabinet c;
        // The "no layer" row has a null member pointer, which must not be dereferenced.
        if (k.flag) c.app.*k.flag = true;
        c.key(down(true, true));
        EXPECT_EQ(c.hold(), k.hold) << k.what;
    }
    // The system picker is left out of the table because repeats do have an effect there: they
    // move its cursor while the wheel's hold stays at zero.
    Cabinet c;
    c.app.system_picker_open = true;
    c.key(down(true, true));
    c.key(down(true, true));
    c.key(down(true, true));
    EXPECT_EQ(c.app.system_picker_index, 1u);  // two systems: stops at the last
    // From index 1 the first repeat reaches 0 and the second must stop there instead of wrapping
    // to the last system.
    c.key(named(NamedKey::ArrowUp, KeyCode::ArrowUp, true, true));
    c.key(named(NamedKey::ArrowUp, KeyCode::ArrowUp, true, true));
    EXPECT_EQ(c.app.system_picker_index, 0u);
    EXPECT_EQ(c.hold(), 0.0f);
}

// The hold is the wheel's direction while a key is down: 1 for the down arrow, -1 for the up
// arrow, and 0 again after the release.
TEST(Keyboard, WheelKeyHoldsUntilReleasedExceptUnderTheSidebar) {
    Cabinet c;
    ScopedCapture capture;
    c.key(down());
    EXPECT_EQ(c.hold(), 1.0f);
    EXPECT_EQ(c.app.pointer_anim_t, 0.001f);
    EXPECT_TRUE(capture.sink().contains("NAV_EVENT KeyboardNav"));
    c.key(down(false));
    EXPECT_EQ(c.hold(), 0.0f);

    c.key(named(NamedKey::ArrowUp, KeyCode::ArrowUp));
    EXPECT_EQ(c.hold(), -1.0f);
    // The sidebar opens while the up key is still held. The release then goes to the sidebar's
    // layer and not to the wheel, so the hold stays at -1.
    c.app.sidebar_open = true;
    c.key(named(NamedKey::ArrowUp, KeyCode::ArrowUp, false));
    EXPECT_EQ(c.hold(), -1.0f);
    EXPECT_FALSE(capture.sink().contains("[nav] snapshot capturado en KeyboardNav"));  // not ready yet

    // Once the screen is ready the first move keeps the frame for the
    // transition, once.
    c.app.sidebar_open = false;
    c.app.engine_ready = true;
    // Forgets the lines logged so far, so the count of 1 below covers just the presses made with
    // engine_ready set.
    capture.sink().clear();
    c.key(down());
    c.key(down(false));
    c.key(down());
    EXPECT_TRUE(c.app.snapshot_taken);
    auto events = capture.sink().events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.message == "[nav] snapshot capturado en KeyboardNav"; }),
              1);
}

// The start key is pressed on the Main Menu, where choosing an entry enters that system.
// current_system therefore tells what became of the press: it stays kMainMenu if the press was
// dropped and becomes Arcade if it got through.
TEST(Keyboard, LaunchGuard) {
    {
        // Held at start: the first press is dropped, selects after one release.
        Cabinet c({}, {kEnterCode});
        // The fake's list of keys that are physically down is separate from keys_held_at_start.
        // With Return in it, the drop below comes from the held-at-start check and not from the
        // one for spurious events.
        c.keys->down = {SDL_SCANCODE_RETURN};
        enter_system(c.app, std::string(kMainMenu));
        ScopedCapture capture;
        c.key(enter(), kEnterCode);
        EXPECT_TRUE(capture.sink().contains("[launch-guard] WheelSelect DESCARTADO — tecla en keys_held_at_start"));
        EXPECT_EQ(c.app.current_system, kMainMenu);
        // The release removes the key from keys_held_at_start. The fake still reports Return as
        // down, so the next press passes the physical check too.
        c.key(enter(false), kEnterCode);
        EXPECT_TRUE(capture.sink().contains("[launch-guard] Released — tecla removida de keys_held_at_start"));
        EXPECT_TRUE(c.app.keys_held_at_start.empty());
        c.key(enter(), kEnterCode);
        EXPECT_TRUE(capture.sink().contains("[launch-guard] press_generation actualizado en Pressed"));
        EXPECT_EQ(c.app.current_system, "Arcade");
    }
    {
        // Spurious: the key is not down now.
        Cabinet c;
        enter_system(c.app, std::string(kMainMenu));
        ScopedCapture capture;
        // Nothing has put Return in the fake's list, so this press has no key behind it. In other
        // tests the same event still acts in the exit dialog and on the no-systems screen, so the
        // check belongs to choosing on the wheel.
        c.key(enter(), kEnterCode);
        EXPECT_TRUE(capture.sink().contains("tecla no presionada físicamente (evento espurio)"));
        EXPECT_EQ(c.app.current_system, kMainMenu);
        // No physical code: no checks.
        c.key(enter(), std::nullopt);
        EXPECT_EQ(c.app.current_system, "Arcade");
    }
}

// z is the favourite key here, and its release decides what it was for. If a wheel key came in
// between, it was used to jump by letter and the release does nothing more; if not, the release
// opens the letter picker.
TEST(Keyboard, FavouriteKeyHeldJumpsLettersATapOpensThePicker) {
    Cabinet c;
    c.key(character("z"));
    // The jump goes from Alpha to Bravo and passes over Apple, which shares the initial A.
    c.key(down());
    EXPECT_EQ(c.selected(), "Bravo");
    EXPECT_EQ(c.hold(), 0.0f);  // a jump, not a hold
    c.key(down());
    EXPECT_EQ(c.selected(), "Charlie");
    c.key(named(NamedKey::ArrowUp, KeyCode::ArrowUp));
    EXPECT_EQ(c.selected(), "Bravo");
    // The release must also clear fav_key_held, or later arrow presses would go on jumping by
    // letter.
    c.key(character("z", false));
    EXPECT_FALSE(c.app.letter_picker_open);
    EXPECT_FALSE(c.app.fav_key_held);

    c.key(character("z"));
    c.key(character("z", false));
    EXPECT_TRUE(c.app.letter_picker_open);

    // At the top level the key does nothing.
    Cabinet top;
    enter_system(top.app, std::string(kMainMenu));
    top.key(character("z"));
    top.key(character("z", false));
    EXPECT_FALSE(top.app.fav_key_held);
    EXPECT_FALSE(top.app.letter_picker_open);
}

// The wheel holds Alpha, Apple, Bravo, Charlie and Delta at positions 0 to 4. Going back from
// Bravo must land on Alpha at 0 and not on Apple at 1, and one more step back wraps to Delta.
TEST(Keyboard, JumpBackwardsLandsOnTheFirstEntryOfTheLetterAndWraps) {
    Cabinet c;
    c.app.wheel->jump_to(3);  // Charlie
    jump_to_next_letter(c.app, false);
    EXPECT_EQ(c.selected(), "Bravo");
    jump_to_next_letter(c.app, false);
    EXPECT_EQ(c.selected(), "Alpha");
    jump_to_next_letter(c.app, false);
    EXPECT_EQ(c.selected(), "Delta");
    jump_to_next_letter(c.app, true);
    EXPECT_EQ(c.selected(), "Alpha");
}

TEST(Keyboard, FiltersActOnlyInsideASystem) {
    // The Main Menu lists systems, not games, so none of the three filter flags may change there.
    Cabinet top;
    enter_system(top.app, std::string(kMainMenu));
    for (auto t : {"f", "c", "a"}) top.key(character(t));
    EXPECT_FALSE(top.app.wheel_filter.only_favorites || top.app.wheel_filter.hide_clones ||
                 top.app.wheel_filter.hide_adult);

    Cabinet c;
    ScopedCapture capture;
    // A capital F must toggle the filter too, not just a small letter as with the other two.
    c.key(character("F"));
    c.key(character("c"));
    c.key(character("a"));
    EXPECT_TRUE(c.app.wheel_filter.only_favorites);
    EXPECT_TRUE(c.app.wheel_filter.hide_clones);
    EXPECT_TRUE(c.app.wheel_filter.hide_adult);
    for (auto line : {"Filtro favoritos toggled", "Filtro hide_clones toggled", "Filtro hide_adult toggled"})
        EXPECT_TRUE(capture.sink().contains(line)) << line;
}

// One step is 0.1. From 0.95 a step up would give 1.05 and is cut to 1; from 0.05 a step down
// would fall below zero and is cut to 0. The = key counts as a step up, so from 0 it gives 0.1.
TEST(Keyboard, VolumeStepsStayInsideZeroToOne) {
    Cabinet c;
    c.app.sound_volume = 0.95f;
    c.key(character("+"));
    EXPECT_FLOAT_EQ(c.app.sound_volume, 1.0f);
    c.app.sound_volume = 0.05f;
    c.key(character("-"));
    EXPECT_FLOAT_EQ(c.app.sound_volume, 0.0f);
    c.key(character("="));
    EXPECT_FLOAT_EQ(c.app.sound_volume, 0.1f);
}

TEST(Keyboard, PreviousAndNextSystemWrapAndDoNothingAtTheTop) {
    Cabinet c;
    ScopedCapture capture;
    // Arcade is the first of two systems, so going left wraps to the last one, Pinball. Going
    // right from there wraps back to Arcade.
    c.key(named(NamedKey::ArrowLeft, KeyCode::ArrowLeft));
    EXPECT_EQ(c.app.current_system, "Pinball");
    EXPECT_TRUE(capture.sink().contains("← sistema anterior"));
    // Back leads to the Main Menu with the system that was left selected.
    EXPECT_EQ(c.app.system_stack, (std::vector<SystemStackEntry>{{"Main Menu", 0}, {"Pinball", 0}}));
    c.key(named(NamedKey::ArrowRight, KeyCode::ArrowRight));
    EXPECT_EQ(c.app.current_system, "Arcade");
    // The number in a stack entry is a wheel position. Main Menu now holds 1, the place of
    // Pinball, which was just left; after the first switch it held 0 for Arcade. on_back then
    // restores position 1.
    EXPECT_EQ(c.app.system_stack, (std::vector<SystemStackEntry>{{"Main Menu", 1}, {"Arcade", 0}}));
    on_back(c.app);
    EXPECT_EQ(c.app.current_system, kMainMenu);
    EXPECT_EQ(c.app.wheel->selected, 1u);

    enter_system(c.app, std::string(kMainMenu));
    c.key(named(NamedKey::ArrowRight, KeyCode::ArrowRight));
    EXPECT_EQ(c.app.current_system, kMainMenu);
}

// In this mode right shift turns the wheel forward, left shift turns it back, and the down arrow
// gives no hold. Both shifts arrive as NamedKey::Shift, so the physical key code has to tell them
// apart.
TEST(Keyboard, VirtualPinballWheelKeysAreTheFlippers) {
    VelmoraConfig config;
    config.cabinet_virtual_pinball = true;
    Cabinet c(config);
    c.key(down());
    EXPECT_EQ(c.hold(), 0.0f);
    c.key(named(NamedKey::Shift, KeyCode::ShiftRight));
    EXPECT_EQ(c.hold(), 1.0f);
    c.key(named(NamedKey::Shift, KeyCode::ShiftRight, false));
    EXPECT_EQ(c.hold(), 0.0f);
    c.key(named(NamedKey::Shift, KeyCode::ShiftLeft));
    EXPECT_EQ(c.hold(), -1.0f);
}

TEST(Keyboard, LayersTakeTheirKeysBeforeTheWheel) {
    Cabinet c;
    c.key(character("q"));  // sidebar toggle
    EXPECT_TRUE(c.app.sidebar_open);
    {
        ScopedCapture capture;
        c.key(down());  // the sidebar's own key: the wheel stays
        EXPECT_EQ(c.hold(), 0.0f);
        EXPECT_FALSE(capture.sink().contains("KEY bloqueada por sidebar_open"));
        c.key(character("f"));  // no use in the sidebar: dropped
        EXPECT_FALSE(c.app.wheel_filter.only_favorites);
        EXPECT_TRUE(capture.sink().contains("KEY bloqueada por sidebar_open"));
        // A blocked key must stop before the point that logs KEY_INPUT.
        EXPECT_FALSE(capture.sink().contains("KEY_INPUT"));
    }
    c.key(named(NamedKey::Escape, KeyCode::Escape));
    EXPECT_FALSE(c.app.sidebar_open);

    c.app.exit_confirm_open = true;
    // Starts on answer 1, so the left arrow has somewhere to go; 0 is the answer that exits.
    c.app.exit_choice = 1;
    c.key(named(NamedKey::ArrowLeft, KeyCode::ArrowLeft));
    EXPECT_EQ(c.app.exit_choice, 0);
    EXPECT_EQ(c.app.current_system, "Arcade");  // no system switch behind the dialog
    c.key(enter(), kEnterCode);
    EXPECT_TRUE(c.app.exit_requested);
    EXPECT_FALSE(c.app.exit_confirm_open);
}


// The two flags are stored answers about the current system. The database is changed behind the
// app's back to see when they follow: not at once, but when a filter reloads the list and when
// another system is entered.
TEST(Keyboard, SideMenuAnswersAreReadOnListLoadsNotPerFrame) {
    Cabinet c;
    EXPECT_FALSE(c.app.system_has_genres);
    EXPECT_FALSE(c.app.system_has_favourites);
    {
        RawDb db(c.dir.path() / "Databases" / "Arcade.sqlite");
        db.exec("INSERT INTO genres (id, name) VALUES (1, 'Shooter')");
        // One row gets both the favourite mark and the genre, so both answers turn true at the
        // same reload.
        db.exec("UPDATE games SET is_fav = 1, genre_id = 1 WHERE id = 2");
    }
    EXPECT_FALSE(c.app.system_has_favourites);  // kept until the list is read again
    c.key(character("c"));                       // a filter reload
    EXPECT_TRUE(c.app.system_has_genres);
    EXPECT_TRUE(c.app.system_has_favourites);
    // Pinball's database was not changed, so both flags must become false again instead of keeping
    // Arcade's answers.
    c.key(named(NamedKey::ArrowRight, KeyCode::ArrowRight));  // another system
    EXPECT_FALSE(c.app.system_has_genres);
    EXPECT_FALSE(c.app.system_has_favourites);
}


TEST(AfterNavigation, VideoModeBlendsOverOnAGameChangeOnly) {
    Cabinet c;
    c.app.video_mode = true;
    c.app.engine_ready = true;
    c.app.theme_game.reset();  // entering the system asked for Alpha's own theme
    ScopedCapture capture;
    after_navigation(c.app);  // Alpha
    // An ASSERT, because the transition is dereferenced below to read its kind.
    ASSERT_TRUE(c.app.transition);
    EXPECT_EQ(c.app.transition_count, 1u);
    EXPECT_EQ(c.app.theme_game, "Alpha");
    EXPECT_TRUE(c.app.theme_reused);
    EXPECT_FALSE(c.app.snapshot_precaptured);  // kept before the release, used by the transition
    EXPECT_TRUE(capture.sink().contains("[start_transition] iniciando — usando snapshot pre-capturado"));
    // Copied by value, since the next transition takes the place of this one.
    const auto first = c.app.transition->kind;

    after_navigation(c.app);  // same game: nothing new
    EXPECT_EQ(c.app.transition_count, 1u);
    // Position 1 is Apple, a different game, so a second transition must start, with its progress
    // back at 0.
    c.app.wheel->jump_to(1);
    after_navigation(c.app);
    EXPECT_EQ(c.app.transition_count, 2u);
    EXPECT_NE(c.app.transition->kind, first);  // never the same kind twice in a row
    EXPECT_EQ(c.app.frame_stats.transition_progress, 0.0f);

    // Transitions off, or before the engine is ready: none.
    for (auto off : {&App::transitions_enabled, &App::engine_ready}) {
        Cabinet d;
        d.app.video_mode = true;
        d.app.engine_ready = true;
        // Switches off one of the two conditions on a new cabinet while the rest stays ready. The
        // theme must still change to Alpha; just the blend is left out.
        d.app.*off = false;
        after_navigation(d.app);
        EXPECT_FALSE(d.app.transition);
        EXPECT_EQ(d.app.theme_game, "Alpha");
    }
}

TEST(AfterNavigation, VirtualPinballHasNoThemeStepButTheVideoFallback) {
    VelmoraConfig config;
    config.cabinet_virtual_pinball = true;
    {
        Cabinet c(config);
        // video_mode is left off here: no theme is chosen and the fullscreen video takes its
        // place. The second cabinet turns it on and does get Alpha's theme.
        c.app.engine_ready = true;
        after_navigation(c.app);
        EXPECT_TRUE(c.app.video_fullscreen_fallback);
        EXPECT_FALSE(c.app.theme_game);
    }
    Cabinet c(config);
    c.app.engine_ready = true;
    c.app.video_mode = true;
    after_navigation(c.app);
    EXPECT_FALSE(c.app.transition);  // the theme changed without a blend
    EXPECT_FALSE(c.app.snapshot_precaptured);
    EXPECT_EQ(c.app.theme_game, "Alpha");
}

TEST(AfterNavigation, TransitionCapturesNowWithoutAKeptSnapshot) {
    Cabinet c;
    c.app.engine_ready = true;
    ScopedCapture capture;
    // Called directly, with no navigation before it to keep a frame, so the transition has to
    // capture one itself. The log line tells this case from the pre-captured one.
    start_transition(c.app);
    EXPECT_TRUE(capture.sink().contains("[start_transition] iniciando — capturando snapshot ahora"));
    EXPECT_TRUE(capture.sink().contains("[start_transition] kind seleccionado (random)"));
    EXPECT_EQ(c.app.transition_count, 1u);
    // While the intro plays the call must be ignored, so the count stays at 1.
    c.app.intro_playing = true;
    start_transition(c.app);
    EXPECT_EQ(c.app.transition_count, 1u);
}

}  // namespace

// A physical keyboard types into the on-screen keyboard: the letters of
// its grid (in the grid's upper case), digits, space and backspace; other
// characters and letters the language's grid lacks are ignored.
TEST(Keyboard, PhysicalLettersTypeIntoTheOnScreenKeyboard) {
    // The grid of language 0 has Ñ and that of language 1 does not, so the same keys give "SPAÑ7"
    // and "SPA7". The question mark is in neither.
    for (std::uint8_t language : {0, 1}) {
        SCOPED_TRACE(int(language));
        Cabinet c;
        c.app.texts = &texts_for(language);
        c.app.vkb_open = true;
        for (const char* typed : {"s", "p", "A", "ñ", "7", "?"}) c.key(character(typed));
        c.key(named(NamedKey::Space, KeyCode::Space));
        // The x and the backspace cancel out, which leaves the space typed before them at the end
        // of the text.
        c.key(character("x"));
        c.key(named(NamedKey::Backspace, KeyCode::Backspace));
        EXPECT_EQ(c.app.vkb_query, language == 0 ? "SPAÑ7 " : "SPA7 ");
        EXPECT_TRUE(c.app.vkb_open);
    }
}

// The keys the cabinet is driven by type nothing there, digits and letters
// too (the keypad's 5 that opens the side menu, the favourite key); the
// other keys still type.
TEST(Keyboard, ConfiguredKeysTypeNothingIntoTheOnScreenKeyboard) {
    Cabinet c;
    // The settings name keypad keys, while the events below carry the plain characters 5 and 7;
    // these must still be recognised as the configured keys and dropped. From 5, 5, 7, b, q, 1
    // just BQ1 is left. The q types a letter here, though on the wheel it toggles the sidebar.
    c.app.profile_keys.key_select = "Num5";
    c.app.profile_keys.key_fav = "Num7";
    c.app.vkb_open = true;
    for (const char* typed : {"5", "5", "7", "b", "q", "1"}) c.key(character(typed));
    EXPECT_EQ(c.app.vkb_query, "BQ1");
    EXPECT_TRUE(c.app.vkb_open);
    EXPECT_FALSE(c.app.sidebar_open);
}
