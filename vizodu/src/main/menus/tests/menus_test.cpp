// The sidebar and the settings menu driven by keys, headless: the cursor
// rule, each entry's action, favourites on fixture databases, Simple and
// Multiple mode, About, the exit dialog, the settings entries and the
// attract-timeout editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/src/main/menus/menus.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"

namespace vlm_vizodu {
namespace {

using namespace vlm_vizodu::testing;
using vlm::log::ScopedCapture;

KeyEvent up() { return named(NamedKey::ArrowUp, KeyCode::ArrowUp); }
KeyEvent left() { return named(NamedKey::ArrowLeft, KeyCode::ArrowLeft); }
KeyEvent right() { return named(NamedKey::ArrowRight, KeyCode::ArrowRight); }
KeyEvent escape() { return named(NamedKey::Escape, KeyCode::Escape); }
// In these tests this key both opens the sidebar and, pressed again, closes it.
KeyEvent sidebar_key() { return character("q"); }

// The rows the cursor may rest on, in order.
std::vector<std::uint64_t> usable_rows(const App& app) {
    // The context is taken once and every row from 0 to kSidebarRows - 1 is judged against it,
    // with the same sidebar_row_skipped rule for each. The result therefore describes the app at
    // the moment of the call and must be taken again after a change.
    std::vector<std::uint64_t> rows;
    const auto ctx = sidebar_context(app);
    for (std::uint64_t r = 0; r < kSidebarRows; ++r)
        if (!sidebar_row_skipped(ctx, r)) rows.push_back(r);
    return rows;
}

// The stack is replaced, not added to, so the Main Menu is its only entry and nothing of the
// system the cabinet started in remains below it. The stack is set before the switch.
void go_to_main_menu(Cabinet& c) {
    c.app.system_stack = {{std::string(kMainMenu), 0}};
    switch_to_system(c.app, std::string(kMainMenu), 0);
}

TEST(Sidebar, CursorSkipsUnusableRowsAndNeverWraps) {
    {
        // Main Menu in multiple mode, no favourites, no history.
        Cabinet c;
        go_to_main_menu(c);
        c.key(sidebar_key());
        ASSERT_TRUE(c.app.sidebar_open);
        EXPECT_EQ(c.app.sidebar_index, 1u);
        // Rows 2 to 8 are all skipped here, which is why the single press below goes from row 1
        // straight to row 9.
        EXPECT_EQ(usable_rows(c.app), (std::vector<std::uint64_t>{1, 9, 10, 11, 12}));
        c.key(down());
        EXPECT_EQ(c.app.sidebar_index, 9u);
        c.key(up());
        EXPECT_EQ(c.app.sidebar_index, 1u);
        c.key(up());  // row 0 is skipped: the cursor stays
        EXPECT_EQ(c.app.sidebar_index, 1u);
        // Four presses are enough to go from row 1 through 9, 10 and 11 to 12. The two left over
        // show that the cursor holds at the end.
        for (int i = 0; i < 6; ++i) c.key(down());
        EXPECT_EQ(c.app.sidebar_index, 12u);  // no wrap past the last row
        // The up key first brings the cursor from 12 to 11, so there is room to move down again.
        // If "j" moved the cursor, it would end on 12.
        c.app.profile_keys.key_down = "j";
        c.key(up());
        c.key(character("j"));  // the configured down key does not move it
        EXPECT_EQ(c.app.sidebar_index, 11u);
    }
    {
        // Inside a system without genres: row 3 skipped, row 2 not; one of
        // add / remove favourite only.
        Cabinet c;
        c.key(sidebar_key());
        EXPECT_EQ(c.app.sidebar_index, 0u);
        EXPECT_EQ(usable_rows(c.app), (std::vector<std::uint64_t>{0, 1, 2, 7, 9, 10, 11, 12}));
        c.key(up());
        EXPECT_EQ(c.app.sidebar_index, 0u);
    }
    {
        // Simple mode skips global search everywhere.
        Cabinet c;
        c.app.mode_single = true;
        c.key(sidebar_key());
        // The cursor opens on row 0, and one press passes over row 1, the global search, to row 2.
        c.key(down());
        EXPECT_EQ(c.app.sidebar_index, 2u);
    }
    {
        // A recent list (games of several systems on a name that is no
        // system): rows 2-4 follow the answers, row 0 stays skipped, and
        // the cursor opens on the first row below it.
        Cabinet c;
        {
            // The inner scope destroys this RawDb before any key is pressed, so the test's own
            // handle does not overlap the app's reads.
            RawDb db(c.dir.path() / "Databases" / "Arcade.sqlite");
            db.exec("INSERT INTO genres (id, name) VALUES (1, 'Shooter')");
            db.exec("UPDATE games SET genre_id = 1, is_fav = 1 WHERE id = 1");
        }
        ASSERT_TRUE(c.app.state_db->record_play(1, "Alpha", "Alpha", "Arcade", "x").has_value());
        // The wheel already exists when the database is edited, so its entry needs the flag set by
        // hand. With it the list below holds row 8, remove favourite, and not row 7, add
        // favourite.
        c.app.wheel->items.edit(0).is_fav = true;
        c.app.current_system = "Recientes";
        // Both settings are needed to imitate a recent list: a current name that matches no
        // system, and the mode flag for lists that span systems.
        c.app.global_search_mode = true;
        c.key(sidebar_key());
        EXPECT_EQ(c.app.sidebar_index, 1u);
        EXPECT_EQ(usable_rows(c.app), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}));
        // Moving down to row 2 and up again returns to row 1, so going back does not reach the
        // skipped row 0 either.
        c.key(down());
        c.key(up());
        EXPECT_EQ(c.app.sidebar_index, 1u);
    }
    {
        // A virtual-pinball cabinet's mode row only names its one mode:
        // the cursor passes it on the way to Settings.
        VelmoraConfig config;
        config.cabinet_virtual_pinball = true;
        Cabinet c(config);
        go_to_main_menu(c);
        c.key(sidebar_key());
        // This is the Main Menu list of the first case without row 9, so the press below goes from
        // 1 to 10.
        EXPECT_EQ(usable_rows(c.app), (std::vector<std::uint64_t>{1, 10, 11, 12}));
        c.key(down());
        EXPECT_EQ(c.app.sidebar_index, 10u);
    }
}

// The answer is a snapshot. The play is recorded while the sidebar is open, and moving the cursor
// must not query the state database again. Only a new opening picks the play up.
TEST(Sidebar, AnswersAreReadWhenItOpensNotPerKey) {
    Cabinet c;
    c.key(sidebar_key());
    EXPECT_FALSE(c.app.sidebar_has_recent);
    ASSERT_TRUE(c.app.state_db->record_play(1, "Alpha", "Alpha", "Arcade", "x").has_value());
    c.key(down());
    EXPECT_FALSE(c.app.sidebar_has_recent);  // kept while the sidebar stays open
    // The first press closes the sidebar and the second opens it, which reads the answers afresh.
    c.key(sidebar_key());
    c.key(sidebar_key());
    EXPECT_TRUE(c.app.sidebar_has_recent);
}

TEST(Sidebar, EachEntryActs) {
    struct Case {
        std::uint64_t row;
        const char* log;  // "" for none
        bool sidebar_after;
        std::function<bool(const App&)> done;
    };
    // Each case gives the row, the log text expected, whether the sidebar stays open behind what
    // the row opened, and a check on the app. The keyboard rows 0 and 1 and the system picker in
    // row 9 leave it open; the other rows here close it.
    const Case cases[] = {
        {0, "VKB abierto: Buscar", true, [](const App& a) { return a.vkb_open && !a.vkb_global; }},
        {1, "VKB abierto: Búsqueda global", true, [](const App& a) { return a.vkb_open && a.vkb_global; }},
        {2, "", false, [](const App& a) { return a.letter_picker_open && a.event_loop_active == false; }},
        {9, "System picker abierto para modo Simple", true,
         [](const App& a) { return a.system_picker_open && a.system_picker_index == 1; }},
        {10, "Ajustes abierto", false, [](const App& a) { return a.settings_open && a.settings_index == 0; }},
        {11, "About abierto — pausando todo", false, [](const App& a) { return a.about_open; }},
        {12, "Salir desde sidebar → diálogo de confirmación", false,
         [](const App& a) { return a.exit_confirm_open && a.exit_choice == 1; }},
    };
    for (const auto& k : cases) {
        Cabinet c;
        // The picker opened by row 9 starts on the system named here. Pinball is second in the
        // list, hence the expected index 1 in that case.
        c.app.config.mode_single_system = "Pinball";
        c.key(sidebar_key());
        // The index is written directly, so these cases test what Enter does on a row and not
        // whether the cursor can reach it.
        c.app.sidebar_index = k.row;
        // Capturing starts after the sidebar has opened, so a matching message can only come from
        // the Enter below.
        ScopedCapture capture;
        c.key(enter(), kEnterCode);
        EXPECT_EQ(c.app.sidebar_open, k.sidebar_after) << k.row;
        EXPECT_TRUE(k.done(c.app)) << k.row;
        if (*k.log) {
            EXPECT_TRUE(capture.sink().contains(k.log)) << k.row;
        }
    }
    {
        // Genres only log, and only when the system has them.
        Cabinet c;
        {
            // The genre is added and given to a game before the sidebar opens, because the answers
            // about a system are read at that moment.
            RawDb db(c.dir.path() / "Databases" / "Arcade.sqlite");
            db.exec("INSERT INTO genres (id, name) VALUES (1, 'Shooter')");
            db.exec("UPDATE games SET genre_id = 1 WHERE id = 1");
        }
        c.key(sidebar_key());
        c.app.sidebar_index = 3;
        ScopedCapture capture;
        c.key(enter(), kEnterCode);
        EXPECT_TRUE(capture.sink().contains("Géneros: pendiente de implementación"));
        EXPECT_TRUE(c.app.sidebar_open);
    }
    {
        // Recent games close the sidebar; a virtual-pinball cabinet's mode
        // entry does nothing.
        VelmoraConfig config;
        config.cabinet_virtual_pinball = true;
        Cabinet c(config);
        // The play has to exist before the sidebar opens, or row 6 would have no recent games to
        // build a wheel from.
        ASSERT_TRUE(c.app.state_db->record_play(1, "Alpha", "Alpha", "Arcade", "x").has_value());
        c.key(sidebar_key());
        c.app.sidebar_index = 9;
        c.key(enter(), kEnterCode);
        EXPECT_TRUE(c.app.sidebar_open);
        EXPECT_FALSE(c.app.system_picker_open);
        // Row 9 did nothing and left the sidebar open, so the same cabinet can go on to row 6
        // without opening it again.
        c.app.sidebar_index = 6;
        ScopedCapture capture;
        c.key(enter(), kEnterCode);
        EXPECT_FALSE(c.app.sidebar_open);
        EXPECT_TRUE(capture.sink().contains("Recientes: construyendo rueda"));
    }
}

// Reads the stored column through a connection of its own, so the checks see what reached the
// database and not what the app holds in memory.
std::int64_t fav_of(const fs::path& db, int id) {
    RawDb raw(db);
    return raw.integer(fmt::format("SELECT is_fav FROM games WHERE id = {}", id));
}

// A favourite lives in several places: the is_fav column of the game's database, the entry in the
// wheel, and the flags for the system and the whole cabinet. A successful change must update them
// together, and a failed write must leave the entry as it was.
TEST(Sidebar, FavouritesAreWrittenToTheEntrysOwnSystem) {
    const auto arcade = [](Cabinet& c) { return c.dir.path() / "Databases" / "Arcade.sqlite"; };
    {
        // In a system: add, then remove.
        Cabinet c;
        c.key(sidebar_key());
        c.app.sidebar_index = 7;
        ScopedCapture capture;
        c.key(enter(), kEnterCode);
        EXPECT_FALSE(c.app.sidebar_open);
        EXPECT_EQ(fav_of(arcade(c), 1), 1);
        EXPECT_TRUE(c.app.wheel->items[0].is_fav);
        EXPECT_TRUE(c.app.system_has_favourites);
        EXPECT_TRUE(c.app.any_favorites);
        EXPECT_TRUE(capture.sink().contains("Favorito agregado (is_fav=1)"));
        c.key(sidebar_key());
        c.key(down());  // the cursor passes over "add" to "remove"
        while (c.app.sidebar_index < 8) c.key(down());
        // The loop above stops at row 8 or beyond, so this check is what proves that the cursor
        // rested on row 8. Had the row been skipped, the index would already be 9.
        EXPECT_EQ(c.app.sidebar_index, 8u);
        c.key(enter(), kEnterCode);
        EXPECT_EQ(fav_of(arcade(c), 1), 0);
        EXPECT_FALSE(c.app.wheel->items[0].is_fav);
        EXPECT_TRUE(capture.sink().contains("Favorito removido (is_fav=0)"));
    }
    {
        // A list spanning systems: the entry's own database, by its id.
        Cabinet c;
        // The entry brings its own address: gemus names the system and id is the game's number
        // within it. The current system set below is only a list title, so it cannot tell which
        // database to write.
        WheelItem item;
        item.name = "Pinball > Table B";
        item.gemus = "Pinball";
        item.id = 2;
        c.app.wheel.emplace(std::vector<WheelItem>{item});
        c.app.current_system = "Favoritos globales";
        c.app.global_search_mode = true;
        c.key(sidebar_key());
        c.app.sidebar_index = 7;
        c.key(enter(), kEnterCode);
        EXPECT_EQ(fav_of(c.dir.path() / "Databases" / "Pinball.sqlite", 2), 1);
        // Ids are counted per database, so the same id in Arcade is read too, to show that the
        // write did not land there.
        EXPECT_EQ(fav_of(arcade(c), 2), 0);
        EXPECT_TRUE(c.app.wheel->items[0].is_fav);
    }
    {
        // A database refusing the write: a warning, nothing changes.
        Cabinet c;
        // The trigger aborts every UPDATE on games while the database can still be opened and
        // read. This reaches the failure of the write itself, as opposed to the failure to open in
        // the next case.
        RawDb(arcade(c)).exec(
            "CREATE TRIGGER no_writes BEFORE UPDATE ON games BEGIN SELECT RAISE(ABORT, 'read only'); END");
        c.key(sidebar_key());
        c.app.sidebar_index = 7;
        ScopedCapture capture;
        c.key(enter(), kEnterCode);
        EXPECT_FALSE(c.app.sidebar_open);
        EXPECT_FALSE(c.app.wheel->items[0].is_fav);
        // The success message must not appear when the write was refused. The warning is checked
        // on the next line.
        EXPECT_FALSE(capture.sink().contains("Favorito agregado (is_fav=1)"));
        EXPECT_TRUE(capture.sink().contains("No se pudo guardar el favorito"));
        EXPECT_EQ(fav_of(arcade(c), 1), 0);
    }
    {
        // A database that cannot be opened.
        Cabinet c;
        // The first system is Arcade, the one the cabinet is in. Its path now leads to no file, so
        // the failure comes before any statement can run.
        c.app.systems[0].db_path = c.dir.path() / "missing.sqlite";
        c.key(sidebar_key());
        c.app.sidebar_index = 7;
        ScopedCapture capture;
        c.key(enter(), kEnterCode);
        EXPECT_FALSE(c.app.wheel->items[0].is_fav);
        EXPECT_TRUE(capture.sink().contains("No se pudo abrir DB rw para set_fav"));
    }
}

TEST(Sidebar, SimpleModeReturnsToTheMainMenuOfAllSystems) {
    Cabinet c;
    // The mode is held both in the running app and in the configuration. Both start as true so
    // that the checks below can see each of them cleared, along with the "0" written to the state
    // database.
    c.app.mode_single = true;
    c.app.config.mode_single = true;
    // A filter is switched on beforehand to show that leaving Simple mode also resets the wheel
    // filter.
    c.app.wheel_filter.hide_clones = true;
    c.key(sidebar_key());
    c.app.sidebar_index = 9;
    ScopedCapture capture;
    c.key(enter(), kEnterCode);
    EXPECT_FALSE(c.app.mode_single);
    EXPECT_FALSE(c.app.config.mode_single);
    EXPECT_EQ(c.app.state_db->get("mode_single"), "0");
    EXPECT_EQ(c.app.current_system, kMainMenu);
    EXPECT_EQ(c.app.system_stack, (std::vector<SystemStackEntry>{{std::string(kMainMenu), 0}}));
    EXPECT_FALSE(c.app.wheel_filter.hide_clones);
    EXPECT_EQ(c.app.wheel->selected, 0u);
    EXPECT_FALSE(c.app.sidebar_open);
    EXPECT_TRUE(capture.sink().contains("Modo Simple desactivado → volviendo a Múltiple (Main Menu, idx=0)"));
}

TEST(Sidebar, AboutClosesOnAnyKeyAndGivesTheSidebarBack) {
    Cabinet c;
    c.key(sidebar_key());
    c.app.sidebar_index = 11;
    c.key(enter(), kEnterCode);
    ASSERT_TRUE(c.app.about_open);
    EXPECT_FALSE(c.app.sidebar_open);
    // The key that closes About has no other effect here: the sidebar returns with its cursor
    // still on row 11.
    c.key(character("x"));
    EXPECT_FALSE(c.app.about_open);
    EXPECT_TRUE(c.app.sidebar_open);
    EXPECT_EQ(c.app.sidebar_index, 11u);
}

// Choice 1, to stay, is selected whenever the dialog opens, so leaving takes a deliberate move to
// the left. Enter on the default only closes the dialog.
TEST(ExitDialog, StartAtOnceStaysLeftThenStartLeavesEscapeCloses) {
    {
        Cabinet c;
        open_exit_confirmation(c.app);
        c.key(enter(), kEnterCode);
        EXPECT_FALSE(c.app.exit_confirm_open);
        EXPECT_FALSE(c.app.exit_requested);
    }
    {
        Cabinet c;
        open_exit_confirmation(c.app);
        c.key(left());
        c.key(enter(), kEnterCode);
        EXPECT_TRUE(c.app.exit_requested);
        EXPECT_TRUE(c.app.exit_confirmed);  // the power-off decision goes to the exit
    }
    {
        Cabinet c;
        open_exit_confirmation(c.app);
        // Left and right cancel out, which brings the choice back to 1 before Escape closes the
        // dialog.
        c.key(left());
        c.key(right());
        c.key(escape());
        EXPECT_FALSE(c.app.exit_confirm_open);
        EXPECT_FALSE(c.app.exit_requested);
        EXPECT_EQ(c.app.exit_choice, 1);
    }
}

// ---- settings menu

void open_menu(Cabinet& c) {
    c.key(sidebar_key());
    c.app.sidebar_index = 10;
    c.key(enter(), kEnterCode);
    ASSERT_TRUE(c.app.settings_open);
}

// Gives the whole saved file as text. If nothing was saved, the result is an empty string, so a
// search for a member fails as a normal check.
std::string velmora_json(Cabinet& c) {
    std::ifstream in(c.dir.path() / "velmora.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Settings, StartRowAndSkippedRows) {
    {
        Cabinet c;
        // With the attract mode off, rows 0 and 1 have nothing to act on, so the cursor starts on
        // row 2 and cannot go above it.
        c.app.attract_enabled = false;
        open_menu(c);
        EXPECT_EQ(c.app.settings_index, 2u);
        c.key(up());
        EXPECT_EQ(c.app.settings_index, 2u);
        // Row 10 is at most eight presses below row 2, so twelve also show that the cursor stops
        // at the last row.
        for (int i = 0; i < 12; ++i) c.key(down());
        EXPECT_EQ(c.app.settings_index, 10u);
        c.key(escape());
        EXPECT_FALSE(c.app.settings_open);
        EXPECT_FALSE(c.app.sidebar_open);  // the sidebar does not come back
        EXPECT_TRUE(c.app.event_loop_active);
    }
    {
        Cabinet c;
        c.app.attract_random_time = true;
        open_menu(c);
        EXPECT_EQ(c.app.settings_index, 1u);  // row 0 is not usable with a random time
        c.key(up());
        EXPECT_EQ(c.app.settings_index, 1u);
        // Placing the cursor on the skipped row by hand shows that the row itself refuses Enter:
        // settings_edit stays 0 and no editor starts.
        c.app.settings_index = 0;
        c.key(enter(), kEnterCode);
        EXPECT_EQ(c.app.settings_edit, 0u);
    }
}

TEST(Settings, EntriesRotateSaveAndLog) {
    struct Case {
        std::uint64_t row;
        int presses;
        const char* log;
        std::function<bool(const App&)> after;
        const char* json;  // a member the save wrote, "" for none
    };
    // Several press counts on one row trace a rotation. Row 2 goes from random system on, to
    // everything off, to on with the next system but no random one. Row 3 shows view 1 after one
    // press and is back at 0 after three; row 4 needs four presses to return to 0.
    const Case cases[] = {
        {1, 1, "", [](const App& a) { return a.attract_random_time; }, "\"vlm_attract_random_time\": true"},
        {2, 1, "Attract mode ciclo",
         [](const App& a) { return a.attract_enabled && a.attract_next_system && a.attract_random_system; }, ""},
        {2, 2, "Attract mode ciclo",
         [](const App& a) {
             return !a.attract_enabled && !a.attract_next_system && !a.attract_random_system && !a.burst_running;
         },
         "\"vlm_attract_mode_enabled\": false"},
        {2, 3, "Attract mode ciclo",
         [](const App& a) { return a.attract_enabled && a.attract_next_system && !a.attract_random_system; }, ""},
        {3, 3, "Modo de vista cambiado desde Ajustes", [](const App& a) { return a.wheel_view == 0; }, ""},
        {3, 1, "Modo de vista cambiado desde Ajustes", [](const App& a) { return a.wheel_view == 1; },
         "\"vlm_wheel_view\": \"vertical\""},
        {4, 1, "Sound mode rotado desde Ajustes", [](const App& a) { return a.sound_mode == 1; },
         "\"vlm_sound_mode\": \"none\""},
        {4, 4, "Sound mode rotado desde Ajustes", [](const App& a) { return a.sound_mode == 0; }, ""},
        {5, 1, "transitions_enabled toggled", [](const App& a) { return !a.transitions_enabled; }, ""},
        {6, 1, "video_mode toggled", [](const App& a) { return a.video_mode; }, ""},
        {7, 1, "", [](const App& a) { return !a.crt_enabled; }, ""},  // no renderer: nothing
        {8, 1, "show_game_info toggled", [](const App& a) { return !a.show_game_info; },
         "\"vlm_show_game_info\": false"},
        {9, 1, "show_game_count toggled", [](const App& a) { return !a.show_game_count; }, ""},
        {10, 1, "remember_position toggled", [](const App& a) { return a.remember_position; }, ""},
    };
    for (const auto& k : cases) {
        Cabinet c;
        // These two values are fixed before the menu opens, because the expected results depend on
        // them: the first press on row 2 must turn random system on, and the one on row 10 must
        // turn remember_position on.
        c.app.attract_random_system = false;
        c.app.remember_position = false;
        open_menu(c);
        c.app.settings_index = k.row;
        ScopedCapture capture;
        for (int i = 0; i < k.presses; ++i) c.key(enter(), kEnterCode);
        EXPECT_TRUE(k.after(c.app)) << k.row << " x" << k.presses;
        if (*k.log) {
            EXPECT_TRUE(capture.sink().contains(k.log)) << k.row;
        }
        if (*k.json) {
            EXPECT_NE(velmora_json(c).find(k.json), std::string::npos) << k.row << velmora_json(c);
        }
        EXPECT_TRUE(c.app.settings_open);
    }
    {
        // A virtual-pinball cabinet keeps its layout and video mode, and
        // the cursor passes their rows.
        VelmoraConfig config;
        config.cabinet_virtual_pinball = true;
        Cabinet c(config);
        open_menu(c);
        std::vector<std::uint64_t> visited;
        // The index is noted before each press, so the starting row is included. Twelve rounds are
        // more than the rows 0 to 10 need, and the extra ones just repeat the last row.
        for (int i = 0; i < 12; ++i) {
            visited.push_back(c.app.settings_index);
            c.key(down());
        }
        EXPECT_EQ(std::find(visited.begin(), visited.end(), 3u), visited.end());
        EXPECT_EQ(std::find(visited.begin(), visited.end(), 6u), visited.end());
        // The cursor cannot reach these rows, so it is placed on them to show that Enter leaves
        // the layout and the video mode alone as well.
        for (std::uint64_t row : {3u, 6u}) {
            c.app.settings_index = row;
            c.key(enter(), kEnterCode);
        }
        EXPECT_EQ(c.app.wheel_view, 0);
        EXPECT_FALSE(c.app.video_mode);
    }
}

TEST(Settings, TimeoutEditorStepsStayBetweenFiveSecondsAndAnHour) {
    // Seconds move by 5 and minutes by 60. A step up in seconds does not carry into the next
    // minute (115 stays), while a step down may borrow (300 gives 295). A minute down that would
    // fall below 5 is refused (20 stays), but a seconds step is raised to the limit (8 - 5 = 3
    // gives 5). At the top, 3570 + 60 = 3630 is cut to 3600.
    struct Case {
        std::uint32_t from;
        TimeoutStep step;
        std::uint32_t to;
    } cases[] = {
        {300, TimeoutStep::SecondsDown, 295},   // 5:00 ← 4:55
        {20, TimeoutStep::MinuteDown, 20},      // 0:20 ↓ stays
        {8, TimeoutStep::SecondsDown, 5},       // 0:08 ← 0:05
        {115, TimeoutStep::SecondsUp, 115},     // 1:55 → stays
        {3570, TimeoutStep::MinuteUp, 3600},    // 59:30 ↑ 60:00
        {3600, TimeoutStep::SecondsUp, 3600},   // 60:00 → 60:00
        {3600, TimeoutStep::MinuteUp, 3600},
        {65, TimeoutStep::MinuteDown, 5},       // 1:05 ↓ 0:05
        {4000, TimeoutStep::MinuteDown, 3600},  // an old value above the hour comes back into range
        {0, TimeoutStep::SecondsDown, 5},
    };
    for (const auto& k : cases) EXPECT_EQ(step_attract_timeout(k.from, k.step), k.to) << k.from;
}

TEST(Settings, TimeoutEditorConfirmsAndCancels) {
    Cabinet c;
    open_menu(c);
    c.key(enter(), kEnterCode);  // row 0: the editor
    ASSERT_EQ(c.app.settings_edit, kEditingTimeout);
    // From 300, left takes off 5 seconds to give 295, and up adds a minute to give 355. Only the
    // edited value moves; the one in force waits for Enter.
    c.key(left());
    c.key(up());
    EXPECT_EQ(c.app.attract_timeout_secs, 355.0f);
    EXPECT_EQ(c.app.attract_timeout_current, 300.0f);  // not in force yet
    ScopedCapture capture;
    // Confirming puts the edited value in force, writes it to the state database as text and saves
    // it in the configuration file.
    c.key(enter(), kEnterCode);
    EXPECT_EQ(c.app.settings_edit, 0u);
    EXPECT_EQ(c.app.attract_timeout_current, 355.0f);
    EXPECT_EQ(c.app.state_db->get("attract_timeout_secs"), "355");
    EXPECT_NE(velmora_json(c).find("\"vlm_attract_timeout_secs\": 355"), std::string::npos);
    EXPECT_TRUE(capture.sink().contains("Attract timeout confirmado"));

    // Cancel: the stored value, clamped to 5 … 3600; without one the value
    // in force.
    struct Case {
        const char* stored;  // nullptr: none
        float restored;
    } cases[] = {{"2", 5.0f}, {"9000", 3600.0f}, {"120", 120.0f}, {"abc", 355.0f}, {nullptr, 355.0f}};
    // The case without a stored value comes last because it drops the state database for good.
    // Text that is no number, such as "abc", is treated like a missing value and falls back to the
    // 355 in force.
    for (const auto& k : cases) {
        if (k.stored) ASSERT_TRUE(c.app.state_db->set("attract_timeout_secs", k.stored).has_value());
        else c.app.state_db.reset();
        // The value in force is set again in each round so that the fallback is known. The up key
        // then changes the edited value, which gives Escape something to undo.
        c.app.attract_timeout_current = 355.0f;
        c.key(enter(), kEnterCode);
        c.key(up());
        c.key(escape());
        EXPECT_EQ(c.app.settings_edit, 0u);
        EXPECT_EQ(c.app.attract_timeout_secs, k.restored) << (k.stored ? k.stored : "none");
        EXPECT_TRUE(c.app.settings_open);  // Escape only ended the edit
    }
}

}  // namespace
}  // namespace vlm_vizodu
