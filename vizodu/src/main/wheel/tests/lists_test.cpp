// Search and lists, headless: the on-screen keyboard and the two pickers
// driven by keys, the background wheel task over fixture databases, the
// recent list with its way back, the search requests, and initials.
#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include <fstream>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/src/main/wheel/letters.h"
#include "vizodu/src/main/wheel/lists.h"
#include "vizodu/src/main/menus/menu_layers.h"
#include "vizodu/src/main/menus/menus.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"
#include "vizodu/src/main/wheel/wheel_tasks.h"

namespace vlm_vizodu {
namespace {

using namespace vlm_vizodu::testing;
using vlm::log::Level;
using vlm::log::ScopedCapture;

// These four make presses with no release after them. The pickers and the on-screen keyboard act
// on the press, so the tests below need no release events.
KeyEvent up() { return named(NamedKey::ArrowUp, KeyCode::ArrowUp); }
KeyEvent left() { return named(NamedKey::ArrowLeft, KeyCode::ArrowLeft); }
KeyEvent right() { return named(NamedKey::ArrowRight, KeyCode::ArrowRight); }
KeyEvent escape() { return named(NamedKey::Escape, KeyCode::Escape); }

using Pos = std::pair<std::uint64_t, std::uint64_t>;
// Row first and then column, the same order as the indices of the letter grid, so Pos(0, 8) is the
// key at grid[0][8].
Pos cursor(const Cabinet& c) { return {c.app.vkb_row, c.app.vkb_col}; }

// Sets the language number and the text table together. The on-screen keyboard takes its grid from
// texts, while the picker's alphabet is chosen by the number, so changing one alone would leave
// the two at odds.
void use_language(App& app, std::uint8_t language) {
    app.language = language;
    app.texts = &texts_for(language);
}

// Opens the keyboard over the sidebar by setting the flags directly, with the cursor on the top
// left key. vkb_query is left as it is, so a test may set the text before or after.
void open_keyboard(Cabinet& c) {
    c.app.sidebar_open = true;
    c.app.vkb_open = true;
    c.app.vkb_row = c.app.vkb_col = 0;
}

// A template, because it reads both the items of a task result and those of a wheel; the elements
// just need a name that converts to a string.
template <class List>
std::vector<std::string> names_of(const List& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

// Finds the first event whose message is exactly the given text. It returns a copy, so callers may
// pass a temporary list and still use the event afterwards.
std::optional<vlm::log::Event> find_event(const std::vector<vlm::log::Event>& events, std::string_view message) {
    for (const auto& e : events)
        if (e.message == message) return e;
    return std::nullopt;
}

std::string field(const vlm::log::Event& e, std::string_view name) {
    for (const auto& f : e.fields)
        if (f.name == name) return f.value;
    return "<none>";
}

// ---- on-screen keyboard and pickers

TEST(OnScreenKeyboard, SpanishCursorMovesClampToEachRow) {
    Cabinet c;
    use_language(c.app, 0);
    open_keyboard(c);
    const auto& grid = c.app.texts->letters;
    c.app.vkb_row = 1;
    // Column 9 exists in row 1 but not in row 0, which has nine keys. Moving up therefore has to
    // pull the cursor back to column 8 instead of leaving it on an empty slot.
    c.app.vkb_col = 9;
    EXPECT_EQ(grid[1][9], "R");
    c.key(up());
    EXPECT_EQ(cursor(c), Pos(0, 8));
    EXPECT_EQ(grid[0][8], "I");
    c.app.vkb_row = 2;
    c.app.vkb_col = 7;
    EXPECT_EQ(grid[2][7], "Z");
    c.key(down());
    EXPECT_EQ(cursor(c), Pos(3, 7));
    c.key(enter());
    EXPECT_EQ(c.app.vkb_query, "7");
    // Row 4 has four keys, so column 7 becomes column 3. The earlier move from row 2 to row 3 kept
    // column 7, because row 3 is long enough.
    c.key(down());
    EXPECT_EQ(cursor(c), Pos(4, 3));
    c.key(down());  // the last row holds
    EXPECT_EQ(cursor(c), Pos(4, 3));
    // Row 4 holds commands and not letters: in these tests column 0 deletes a character, column 2
    // starts the search and column 3 empties the text.
    c.key(enter());  // clear
    EXPECT_EQ(c.app.vkb_query, "");
    c.key(right());  // never past the row's last key
    EXPECT_EQ(c.app.vkb_col, 3u);
    // Row 0 has nine keys: its empty tenth slot is never reached.
    c.app.vkb_row = 0;
    // Twelve presses are more than the row has keys, so the cursor must stop at the ninth, column
    // 8.
    for (int i = 0; i < 12; ++i) c.key(right());
    EXPECT_EQ(c.app.vkb_col, 8u);
}

TEST(OnScreenKeyboard, GermanThirdRowAndWholeCharacterDelete) {
    Cabinet c;
    use_language(c.app, 3);
    EXPECT_EQ(c.app.texts->letters[2][0], "S");
    EXPECT_EQ(c.app.texts->letters[2][1], "ß");
    open_keyboard(c);
    // Points the cursor at ß, a character of two bytes in UTF-8, to check that a key adds its
    // whole text to the query.
    c.app.vkb_row = 2;
    c.app.vkb_col = 1;
    c.key(enter());
    EXPECT_EQ(c.app.vkb_query, "ß");

    // Each case presses delete once. Ñ takes two bytes in UTF-8, so "ESPAÑ" must lose both to
    // become "ESPA"; dropping a single byte would leave a broken character. Deleting from an empty
    // text must leave it empty.
    struct Case {
        std::string before, after;
    } cases[] = {{"ESPAÑ", "ESPA"}, {"", ""}, {"AB", "A"}, {"Ñ", ""}};
    for (const auto& k : cases) {
        c.app.vkb_query = k.before;
        c.app.vkb_row = 4;
        c.app.vkb_col = 0;
        c.key(enter());
        EXPECT_EQ(c.app.vkb_query, k.after) << k.before;
    }
    // Every press clears the search notices; a character off the grid
    // types nothing (a letter of the grid does, see the keyboard tests).
    c.app.notice_too_short = c.app.notice_no_results = true;
    c.key(character("?"));
    EXPECT_FALSE(c.app.notice_too_short || c.app.notice_no_results);
    EXPECT_EQ(c.app.vkb_query, "");
}

TEST(OnScreenKeyboard, EscapeClosesTheKeyboardKeepingTextAndSidebar) {
    Cabinet c;
    open_keyboard(c);
    // apply_search chooses between the local and the global search by this flag. It has to go with
    // the keyboard, or a later local search would run over all systems.
    c.app.vkb_global = true;
    c.app.vkb_query = "ABC";
    c.app.notice_searching = true;
    c.key(escape());
    EXPECT_FALSE(c.app.vkb_open || c.app.vkb_global || c.app.notice_searching);
    EXPECT_TRUE(c.app.sidebar_open);
    EXPECT_EQ(c.app.vkb_query, "ABC");
}

TEST(SystemPicker, StartsOnTheConfiguredSystemAndChoosingEntersSimpleMode) {
    // Pinball is the second of two systems, so the cursor starts at 1. A configured name that is
    // not in the list and an empty name both start at 0.
    for (auto [configured, start] : {std::pair<std::string, std::uint64_t>{"Pinball", 1}, {"Gone", 0}, {"", 0}}) {
        Cabinet c;
        c.app.config.mode_single_system = configured;
        open_system_picker(c.app);
        EXPECT_EQ(c.app.system_picker_index, start) << configured;
    }
    Cabinet c;
    c.app.sidebar_open = true;
    open_system_picker(c.app);
    c.key(down());
    c.key(down());  // stops at the last system
    EXPECT_EQ(c.app.system_picker_index, 1u);
    c.app.profile_keys.key_pinball_right = "x";
    // Goes back to index 0 first, so that finding 1 again shows that the x key moved the cursor.
    c.key(up());
    c.key(character("x"));  // key_pinball_right moves down too
    EXPECT_EQ(c.app.system_picker_index, 1u);
    c.key(enter());
    EXPECT_FALSE(c.app.system_picker_open || c.app.sidebar_open);
    // The choice is kept in three places that must agree: the running flag, the config and the
    // state database, which stores it as the texts "1" and "Pinball".
    EXPECT_TRUE(c.app.mode_single && c.app.config.mode_single);
    EXPECT_EQ(c.app.config.mode_single_system, "Pinball");
    EXPECT_EQ(c.app.state_db->get("mode_single"), "1");
    EXPECT_EQ(c.app.state_db->get("mode_single_system"), "Pinball");
    EXPECT_EQ(c.app.current_system, "Pinball");
    // An ASSERT, because front() on an empty stack is undefined. Main Menu lies under Pinball, so
    // there is still a level to go back to.
    ASSERT_EQ(c.app.system_stack.size(), 2u);
    EXPECT_EQ(c.app.system_stack.front().name, kMainMenu);

    // Escape only closes it.
    Cabinet e;
    // The sidebar is open beneath the picker, to check that Escape closes just the upper layer.
    // Choosing a system, as above, closes both.
    e.app.sidebar_open = true;
    open_system_picker(e.app);
    e.key(escape());
    EXPECT_FALSE(e.app.system_picker_open);
    EXPECT_TRUE(e.app.sidebar_open);
    EXPECT_FALSE(e.app.mode_single);
}

TEST(LetterPicker, KeysMoveChooseAndClose) {
    Cabinet c;  // Alpha Apple Bravo Charlie Delta
    open_letter_picker(c.app);
    // Five games give four letters, because Alpha and Apple share the A.
    EXPECT_EQ(c.app.letter_picker_letters, (std::vector<char32_t>{U'A', U'B', U'C', U'D'}));
    EXPECT_EQ(c.app.letter_picker_targets, (std::vector<std::uint32_t>{0, 0, 0, 0}));  // no renderer, no tiles
    c.key(left());  // already at 0
    c.key(right());
    c.key(right());
    // The moves went from 0 to 0, then to 1 and 2. Index 2 is the letter C, so the start key must
    // land on Charlie.
    EXPECT_EQ(c.app.letter_picker_index, 2u);
    c.key(enter());
    EXPECT_FALSE(c.app.letter_picker_open);
    EXPECT_TRUE(c.app.letter_picker_letters.empty() && c.app.letter_picker_targets.empty());
    EXPECT_EQ(c.selected(), "Charlie");

    // No letters: the start key does nothing and the picker stays.
    c.app.letter_picker_open = true;
    c.key(enter());
    EXPECT_TRUE(c.app.letter_picker_open);
    c.key(escape());
    EXPECT_FALSE(c.app.letter_picker_open);
}

// ---- the background task over three systems

struct ThreeSystems {
    // Holds the three database files, so it has to live as long as the tasks that open them.
    vlm::TempDir dir = vlm::TempDir::create().value();
    std::vector<SystemEntry> systems;

    // The tests refer to these systems by position: 0 is Alpha, 1 is Beta and 2 is Gamma. Results
    // over several systems are expected in the same order.
    ThreeSystems() {
        const auto db = dir.path() / "Databases";
        fs::create_directories(db);
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            make_game_db(db / (std::string(name) + ".sqlite"));
            systems.push_back({name, db / (std::string(name) + ".sqlite")});
        }
    }
    // Uses a connection of its own that ends with the call, so the row is in the file before a
    // task opens it. q() turns the text into an SQL literal, which a name with an apostrophe such
    // as O'Hit 100% needs.
    void add(std::size_t system, const std::string& game, bool fav = false) {
        RawDb db(systems[system].db_path);
        db.exec(fmt::format("INSERT INTO games (name, filename, is_fav) VALUES ({}, {}, {})", q(game),
                            q(game + ".zip"), fav ? 1 : 0));
    }
    // Runs the task directly on the calling thread. Its answer must be in the channel when the
    // task returns, which is why a single try_recv is enough and nothing waits.
    WheelTaskResult run(WheelTaskKind kind, std::string current, std::optional<std::string> query = {}) {
        auto [tx, rx] = vlm::oneshot<WheelTaskResult>();
        WheelTaskRequest r;
        r.systems = systems;
        r.current_system = std::move(current);
        r.query = query;
        // The text goes both into the request and into the name filter. Without a query both stay
        // empty.
        r.filter.name_like = query;
        r.reply = std::move(tx);
        // Compares the request's field and not the parameter, which was moved from above.
        r.is_main_menu = r.current_system == kMainMenu;
        r.kind = kind;
        favourites_search_task(std::move(r));
        auto got = rx.try_recv();
        EXPECT_EQ(got.status, vlm::OneshotStatus::value);
        // If no answer came, the check above has already failed the test; an empty result then
        // lets the caller go on without reading an empty optional.
        return got.value.value_or(WheelTaskResult{});
    }
};

TEST(WheelTask, LocalSearchOnTheMainMenuGivesEverySystem) {
    ThreeSystems t;
    // Beta's file is gone, yet Beta must still be listed: the entries come from the request's
    // system list. The text zzz matches none of the names, so the query is not applied to the
    // systems either.
    fs::remove(t.systems[1].db_path);  // no database is opened
    auto r = t.run(WheelTaskKind::LocalSearch, std::string(kMainMenu), "zzz");
    EXPECT_EQ(r.kind, WheelTaskResult::Kind::LocalSearch);
    ASSERT_EQ(names_of(r.items), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(r.items[1], WheelItem::for_system("Beta"));

    t.add(2, "Space Duel");
    t.add(2, "Asteroids");
    // Inside a system the search looks at its games and ignores case: duel finds Space Duel and
    // leaves out Asteroids.
    r = t.run(WheelTaskKind::LocalSearch, "Gamma", "duel");
    EXPECT_EQ(names_of(r.items), (std::vector<std::string>{"Space Duel"}));
    // A current system that is not in the list still gets an answer, with no items in it.
    EXPECT_TRUE(t.run(WheelTaskKind::LocalSearch, "Nowhere", "duel").items.empty());
}

TEST(WheelTask, GlobalSearchCapsEachSystemAndPrefixesNames) {
    ThreeSystems t;
    {
        RawDb db(t.systems[0].db_path);
        // One transaction for the 250 rows, because SQLite would otherwise commit each insert on
        // its own, which is slow.
        db.exec("BEGIN");
        // The number is padded to three digits, so that order by name is also order by number: Hit
        // 000 up to Hit 249.
        for (int i = 0; i < 250; ++i)
            db.exec(fmt::format("INSERT INTO games (name, filename) VALUES ('Hit {:03}', 'h{}.zip')", i, i));
        db.exec("COMMIT");
    }
    // A game with the same name as a system, for the last search of this test.
    t.add(1, "Alpha");
    t.add(1, "Another hit");
    t.add(2, "O'Hit 100%");
    ScopedCapture capture;
    auto r = t.run(WheelTaskKind::GlobalSearch, "Alpha", "hit");
    EXPECT_EQ(r.kind, WheelTaskResult::Kind::GlobalSearch);
    // 200 from Alpha, where the limit cuts off 50 of the 250, and one each from Beta and Gamma. An
    // ASSERT, since positions up to 201 are read below.
    ASSERT_EQ(r.items.size(), 202u);
    EXPECT_EQ(r.items[0].name, "Alpha > Hit 000");
    EXPECT_EQ(r.items[199].name, "Alpha > Hit 199");
    EXPECT_EQ(r.items[200].name, "Beta > Another hit");
    EXPECT_EQ(r.items[200].gemus, "Beta");
    EXPECT_EQ(r.items[201].name, "Gamma > O'Hit 100%");
    EXPECT_EQ(r.items[201].gemus, "Gamma");
    // One line is logged for each of the three systems searched.
    int hits_lines = 0;
    for (const auto& e : capture.sink().events()) hits_lines += e.message == "Global hits";
    EXPECT_EQ(hits_lines, 3);

    // An apostrophe and a percent sign match only themselves.
    EXPECT_EQ(names_of(t.run(WheelTaskKind::GlobalSearch, "Alpha", "O'Hit 100%").items),
              (std::vector<std::string>{"Gamma > O'Hit 100%"}));
    // The search must look at the game's own name and not at the prefix put before it. If the
    // prefix counted, the games of the system Alpha would be found as well.
    r = t.run(WheelTaskKind::GlobalSearch, "Alpha", "Alpha");
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].name, "Beta > Alpha");
    EXPECT_EQ(r.items[0].gemus, "Beta");
}

TEST(WheelTask, GlobalFavouritesSkipAnUnreadableDatabaseWithOneWarning) {
    ThreeSystems t;
    t.add(0, "Zaxxon", true);
    // Has no favourite mark, so it must be missing from the list.
    t.add(0, "Robotron");
    t.add(2, "Galaga", true);
    { std::ofstream(t.systems[1].db_path, std::ios::trunc) << "this is no database"; }
    ScopedCapture capture;
    auto r = t.run(WheelTaskKind::GlobalFavorites, "Alpha");
    EXPECT_EQ(r.kind, WheelTaskResult::Kind::Favorites);
    EXPECT_TRUE(r.global);
    EXPECT_EQ(names_of(r.items), (std::vector<std::string>{"Alpha > Zaxxon", "Gamma > Galaga"}));
    // Message and system name are joined, so that one comparison checks how many warnings there
    // were, what they say and which system they name.
    std::vector<std::string> warnings;
    for (const auto& e : capture.sink().events())
        if (e.level == Level::Warn) warnings.push_back(e.message + " " + field(e, "system"));
    EXPECT_EQ(warnings, (std::vector<std::string>{"DB open failed (fav global) Beta"}));
    auto done = find_event(capture.sink().events(), "Favoritos Globales: rueda construida");
    ASSERT_TRUE(done);
    EXPECT_EQ(field(*done, "total"), "2");
}

TEST(WheelTask, LocalFavouritesEmptyStillAnswerWithTheirCount) {
    ThreeSystems t;
    // A game without the mark, so the empty list comes from the favourites filter and not from an
    // empty database.
    t.add(1, "Plain");
    ScopedCapture capture;
    auto r = t.run(WheelTaskKind::LocalFavorites, "Beta");
    EXPECT_EQ(r.kind, WheelTaskResult::Kind::Favorites);
    EXPECT_FALSE(r.global);
    EXPECT_TRUE(r.items.empty());
    auto done = find_event(capture.sink().events(), "Favoritos locales: rueda construida");
    ASSERT_TRUE(done);
    EXPECT_EQ(field(*done, "total"), "0");
    EXPECT_EQ(field(*done, "system"), "Beta");

    t.add(1, "Loved", true);
    r = t.run(WheelTaskKind::LocalFavorites, "Beta");
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].name, "Loved");  // no prefix in one system's list
    // gemus names the system even where the name has no prefix.
    EXPECT_EQ(r.items[0].gemus, "Beta");
}

TEST(WheelTask, AFailingQueryIsAWarningNamingTheSystem) {
    ThreeSystems t;
    // The file is still a valid database, so it opens and the failure comes later, from the query.
    // That is a different path from the unreadable file above, which fails on opening and logs
    // another message.
    RawDb(t.systems[2].db_path).exec("DROP TABLE games");
    for (auto kind : {WheelTaskKind::GlobalSearch, WheelTaskKind::GlobalFavorites, WheelTaskKind::LocalFavorites,
                      WheelTaskKind::LocalSearch}) {
        // A new capture for each kind, so a warning from an earlier round cannot pass for this
        // one.
        ScopedCapture capture;
        auto r = t.run(kind, "Gamma", "abc");
        EXPECT_TRUE(r.items.empty());
        auto failed = find_event(capture.sink().events(), "Consulta de rueda falló");
        ASSERT_TRUE(failed) << int(kind);
        EXPECT_EQ(failed->level, Level::Warn);
        EXPECT_EQ(field(*failed, "system"), "Gamma");
        EXPECT_NE(field(*failed, "error"), "");
    }
}

TEST(WheelTask, ASecondRequestDropsTheFirstResult) {
    Cabinet c;
    // Two threads let both tasks run at the same time, so the outcome must not depend on which of
    // them finishes first.
    asio::thread_pool pool(2);
    c.app.services.runtime = &pool;
    c.app.vkb_query = "  Alpha ";
    launch_wheel_task(c.app, WheelTaskKind::LocalSearch);
    // Where it started is kept once its results replace the wheel.
    EXPECT_FALSE(c.app.saved_wheel_context);
    // Different text and a different kind from the first request, so the answer read below shows
    // which of the two was kept.
    c.app.vkb_query = "Bravo";
    c.app.vkb_global = true;
    launch_wheel_task(c.app, WheelTaskKind::GlobalSearch);
    // The launch uses up the global flag, so it does not carry over to the next search.
    EXPECT_FALSE(c.app.vkb_global);
    // join waits for the work handed to the pool, so the answer must be there at the first
    // try_recv.
    pool.join();
    // The pool is declared after the cabinet and so is destroyed first. The pointer is cleared to
    // keep the cabinet from being left with a dangling one.
    c.app.services.runtime = nullptr;
    ASSERT_TRUE(c.app.pending_search_rx);
    auto got = c.app.pending_search_rx->try_recv();
    ASSERT_EQ(got.status, vlm::OneshotStatus::value);
    EXPECT_EQ(got.value->kind, WheelTaskResult::Kind::GlobalSearch);
    EXPECT_EQ(names_of(got.value->items), (std::vector<std::string>{"Arcade > Bravo"}));
}

// ---- lists and requests

TEST(Lists, RecentListDedupesAndGoingBackRestoresTheSystem) {
    Cabinet c;
    auto& state = *c.app.state_db;
    const std::string arcade = (c.dir.path() / "Databases" / "Arcade.sqlite").string();
    const std::string pinball = (c.dir.path() / "Databases" / "Pinball.sqlite").string();
    ASSERT_TRUE(state.record_play(1, "Alpha", "alpha", "Arcade", arcade));
    // Same game name as in Arcade but in another system, so it must keep its own entry.
    ASSERT_TRUE(state.record_play(1, "Alpha", "alpha", "Pinball", pinball));
    ASSERT_TRUE(state.record_play(4, "Charlie", "", "Arcade", arcade));  // ROM read from its database
    ASSERT_TRUE(state.record_play(0, "Nameless", "", "Arcade", arcade));  // neither: the game's name
    ASSERT_TRUE(state.record_play(1, "Alpha", "alpha", "Arcade", arcade));

    // Position 3 is Charlie, which going back has to restore.
    c.app.wheel->jump_to(3);
    build_recent_wheel(c.app);
    EXPECT_EQ(c.app.current_system, kMainMenu);
    EXPECT_TRUE(c.app.global_search_mode && c.app.prefixed_names);
    ASSERT_TRUE(c.app.wheel);
    // Refers into the current wheel, so it must not be used after on_back, which brings back the
    // earlier one.
    const auto& items = c.app.wheel->items;
    // The newest play comes first. Arcade's Alpha was played both first and last and appears once,
    // at its latest place, so five plays give four entries.
    EXPECT_EQ(names_of(items), (std::vector<std::string>{"Arcade > Alpha", "Arcade > Nameless", "Arcade > Charlie",
                                                         "Pinball > Alpha"}));
    EXPECT_EQ(items[1].rom, "Nameless");
    EXPECT_EQ(items[2].rom, "Charlie");
    EXPECT_EQ(items[3].gemus, "Pinball");

    on_back(c.app);
    EXPECT_EQ(c.app.current_system, "Arcade");
    EXPECT_EQ(c.selected(), "Charlie");
    EXPECT_FALSE(c.app.global_search_mode);

    // No history: only the notice.
    Cabinet empty;
    build_recent_wheel(empty.app);
    EXPECT_TRUE(empty.app.notice_no_results);
    EXPECT_EQ(empty.app.current_system, "Arcade");
}

TEST(Lists, SearchTextNeedsThreeCharactersNotBytes) {
    // é takes two bytes, so "éé" is four bytes long but just two characters, and too short. Spaces
    // at the ends do not count, so "  ab " is too short as well. A text of nothing but spaces
    // closes the keyboard and the sidebar with no search and no notice.
    struct Case {
        std::string text;
        bool too_short, asked, keyboard_open;
    } cases[] = {
        {"éé", true, false, true},
        {"ééé", false, true, false},
        {"   ", false, false, false},
        {"  ab ", true, false, true},
    };
    for (const auto& k : cases) {
        Cabinet c;
        open_keyboard(c);
        c.app.vkb_query = k.text;
        // Row 4, column 2 is the key that starts the search.
        c.app.vkb_row = 4;
        c.app.vkb_col = 2;
        c.key(enter());
        EXPECT_EQ(c.app.notice_too_short, k.too_short) << k.text;
        EXPECT_EQ(c.app.pending_list_job != 0, k.asked) << k.text;
        EXPECT_EQ(c.app.vkb_open, k.keyboard_open) << k.text;
        EXPECT_EQ(c.app.sidebar_open, k.keyboard_open) << k.text;
        if (k.asked) {
            // The number tells which list is to be built: 1 is the local search and 2 the global
            // one, while 3 and 4 are the two favourites requests checked below. 0 means that
            // nothing is waiting.
            EXPECT_EQ(c.app.pending_list_job, 1);
            EXPECT_EQ(c.app.pending_list_delay, 2);
            EXPECT_TRUE(c.app.notice_searching);
        }
    }
    Cabinet g;
    open_keyboard(g);
    g.app.vkb_global = true;
    g.app.vkb_query = "abc";
    apply_search(g.app);
    EXPECT_EQ(g.app.pending_list_job, 2);
    request_favorites_wheel(g.app, true);  // a newer request replaces it
    EXPECT_EQ(g.app.pending_list_job, 3);
    request_favorites_wheel(g.app, false);
    EXPECT_EQ(g.app.pending_list_job, 4);
    EXPECT_EQ(g.app.pending_list_delay, 2);
}

// ---- initials

WheelItem item(std::string name) {
    WheelItem i;
    i.name = std::move(name);
    return i;
}

// The common alphabet has 36 entries, the 26 letters and 10 digits. Spanish adds Ñ for 37, and
// German adds Ä, Ö and Ü for 39. Each extra letter stands directly after its base letter.
TEST(Letters, AlphabetsAndOfferedLetters) {
    EXPECT_EQ(picker_alphabet(0).size(), 37u);
    EXPECT_EQ(picker_alphabet(3).size(), 39u);
    EXPECT_EQ(picker_alphabet(1).size(), 36u);
    const auto es = picker_alphabet(0);
    EXPECT_EQ(*(std::find(es.begin(), es.end(), U'N') + 1), U'Ñ');
    const auto de = picker_alphabet(3);
    for (char32_t base : {U'A', U'O', U'U'})
        EXPECT_EQ(*(std::find(de.begin(), de.end(), base) + 1), base == U'A' ? U'Ä' : base == U'O' ? U'Ö' : U'Ü');

    // Offered letters are those of the alphabet that some name starts with, in the alphabet's
    // order: "3D Pool" and "1942" give 1 before 3. Small initials count as capitals. Language 1
    // has no Ñ, so "Ñu" adds nothing there.
    struct Case {
        std::vector<std::string> names;
        std::uint8_t language;
        std::vector<char32_t> offered;
    } cases[] = {
        {{"ñandú", "Nemo"}, 0, {U'N', U'Ñ'}},
        {{"Ñu", "Zorro"}, 0, {U'Ñ', U'Z'}},
        {{"Ñu", "Zorro"}, 1, {U'Z'}},
        {{"3D Pool", "1942"}, 1, {U'1', U'3'}},
        {{"Öl", "ärger", ""}, 3, {U'A', U'Ä', U'Ö'}},  // an empty name counts as A
    };
    for (const auto& k : cases) {
        std::vector<char32_t> initials;
        for (const auto& n : k.names) initials.push_back(initial_of(item(n), false));
        EXPECT_EQ(offered_letters(initials, k.language), k.offered) << k.names[0];
    }
    EXPECT_EQ(offered_letters({U'É'}, 1), picker_alphabet(1));  // nothing offered: the whole alphabet
    // The second argument says whether names carry a system prefix. With true the Z of zaxxon
    // counts, with false the A of Arcade.
    EXPECT_EQ(initial_of(item("Arcade > zaxxon"), true), U'Z');
    EXPECT_EQ(initial_of(item("Arcade > zaxxon"), false), U'A');
    EXPECT_EQ(initial_of(item("éclair"), false), U'É');
    EXPECT_EQ(initial_of(item(""), false), 0u);
}

TEST(Letters, PickerCursorAndJumps) {
    Cabinet c;
    // In name order, as the lists come: é sorts after z.
    c.app.wheel.emplace(std::vector<WheelItem>{item("Alpha"), item("Bravo"), item("Nemo"), item("Zulu"),
                                               item("éclair")});
    c.app.wheel->jump_to(2);
    open_letter_picker(c.app);
    EXPECT_EQ(c.app.letter_picker_letters, (std::vector<char32_t>{U'A', U'B', U'N', U'Z'}));
    EXPECT_EQ(c.app.letter_picker_index, 2u);  // on N
    // Closed between the two openings, so that the second one works out its letters and cursor
    // afresh.
    layers::close_letter_picker(c.app);

    c.app.wheel->jump_to(4);  // É is not offered: the cursor starts at 0
    open_letter_picker(c.app);
    EXPECT_EQ(c.app.letter_picker_index, 0u);
    layers::close_letter_picker(c.app);

    c.app.wheel->jump_to(1);
    jump_to_next_letter(c.app, true);  // B → N: É comes after Z
    EXPECT_EQ(c.selected(), "Nemo");
    jump_to_next_letter(c.app, true);
    EXPECT_EQ(c.selected(), "Zulu");
    jump_to_next_letter(c.app, true);  // É is reached by the jump
    EXPECT_EQ(c.selected(), "éclair");
    jump_to_next_letter(c.app, true);  // wraps from the last initial
    EXPECT_EQ(c.selected(), "Alpha");
    // Going back from the first initial wraps to the last one in the list, which is É and not Z.
    jump_to_next_letter(c.app, false);
    EXPECT_EQ(c.selected(), "éclair");

    // A small m works like a capital. The initials are A, B, N, Z and É, so the first one not
    // below M is N.
    jump_to_letter(c.app, U'm');  // no M: the first entry after it
    EXPECT_EQ(c.selected(), "Nemo");
    jump_to_letter(c.app, U'ü');  // nothing at or after Ü (É is below it): the first entry
    EXPECT_EQ(c.selected(), "Alpha");

    // Without a wheel the jumps do nothing and the picker offers everything.
    c.app.wheel.reset();
    jump_to_next_letter(c.app, true);
    jump_to_letter(c.app, U'B');
    use_language(c.app, 0);
    open_letter_picker(c.app);
    EXPECT_EQ(c.app.letter_picker_letters.size(), 37u);
    // The cursor is looked up through its index, because the full alphabet holds digits as well
    // and A need not be at position 0.
    EXPECT_EQ(c.app.letter_picker_letters[c.app.letter_picker_index], U'A');
}

}  // namespace
}  // namespace vlm_vizodu
