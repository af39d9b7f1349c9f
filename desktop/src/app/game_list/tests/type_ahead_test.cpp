// Type-ahead find with a fake clock on a real system database, the scroll
// rules that bring a match into view, the suggestion pop-up's keys and
// its lines, and the search field keeping typed letters for itself.
#include "desktop/src/app/game_list/type_ahead.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/ui/windows/tests/headless_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

using namespace std::chrono_literals;

struct TypeAhead : ::testing::Test {
    db::testing::TempDir dir;
    app::DesktopApp app;
    app::Clock::time_point t0 = app::Clock::now();

    explicit TypeAhead(std::vector<std::string> names = {"Asteroids", "Pac-Man", "Spy Hunter", "Super Cobra",
                                                         "Super Sprint", "Supertank"}) {
        app.program_dir = dir.path();
        const std::string path = dir.file("Arcade.sqlite");
        auto opened = db::open_system_db(path);
        EXPECT_TRUE(opened);
        db::testing::exec(opened->conn(), "BEGIN");
        for (const auto& name : names)
            db::testing::exec(opened->conn(), "INSERT INTO games (name) VALUES ('" + name + "')");
        db::testing::exec(opened->conn(), "COMMIT");
        opened->close();
        app.systems.push_back({"Arcade", path, std::nullopt});
        app.selected_system = 0;
        app::load_database(app, path);
    }
    // Types `text` (one character) at t0 + `at`.
    void key(std::string text, std::chrono::milliseconds at) {
        TypeAheadKeys keys;
        keys.character = std::move(text);
        type_ahead_step(app, keys, t0 + at, 185);
    }
    std::string selected() const {
        for (const auto& row : app.game_list)
            if (app.selected_game == row.id) return row.name;
        return "";
    }
};

TEST_F(TypeAhead, LettersInQuickSuccessionMakeOneWord) {
    key("s", 0ms);
    EXPECT_EQ(selected(), "Spy Hunter");
    key("u", 300ms);
    key("P", 600ms);
    EXPECT_EQ(selected(), "Super Cobra") << "letter case ignored";
    EXPECT_EQ(app.type_ahead_text, "suP");

    key("s", 2000ms);
    key("u", 2300ms);
    key("p", 3101ms);  // 801 ms later: a new word
    EXPECT_EQ(app.type_ahead_text, "p");
    EXPECT_EQ(selected(), "Pac-Man");

    for (const char* c : {"u", "p", "e", "r", "t"}) key(c, 3200ms);
    key("s", 3100ms);  // a clock that ran backwards counts as no pause
    EXPECT_EQ(app.type_ahead_text, "puperts");
}

TEST_F(TypeAhead, BackspaceSelectsWithoutScrolling) {
    for (const char* c : {"s", "u", "p", "e", "r", "t"}) key(c, 100ms);
    EXPECT_EQ(selected(), "Supertank");
    app.game_list_top_row = 4;
    TypeAheadKeys back;
    back.backspace = true;
    EXPECT_TRUE(type_ahead_step(app, back, t0 + 200ms, 185));
    EXPECT_EQ(app.type_ahead_text, "super");
    EXPECT_EQ(selected(), "Super Cobra");
    EXPECT_EQ(app.game_list_top_row, 4u) << "Backspace does not scroll";

    // A pause with no key empties the word; a Backspace on nothing does nothing.
    EXPECT_FALSE(type_ahead_step(app, {}, t0 + 1100ms, 185));
    EXPECT_TRUE(app.type_ahead_text.empty());
    EXPECT_FALSE(type_ahead_step(app, back, t0 + 1200ms, 185));
}

TEST(TypeAheadScroll, BringsTheMatchIntoView) {
    EXPECT_EQ(text_list_scroll_to(57, 10, 80), 50u) << "the start of the match's column";
    EXPECT_EQ(text_list_scroll_to(57, 10, 60), 30u) << "never past count - 3r";
    EXPECT_EQ(text_list_scroll_to(3, 0, 80), 3u) << "at least one row per column";
    // Grid: 5 columns, 400 high (4 rows of 100): row 11 of 20 centred.
    EXPECT_EQ(grid_scroll_to(57, 5, 400, 100), 9u);
    EXPECT_EQ(grid_scroll_to(57, 3, 400, 100), 9u) << "columns held to 5..8";
    EXPECT_EQ(grid_scroll_to(99, 5, 400, 100), 16u) << "the last rows stay filled";
    EXPECT_EQ(grid_scroll_to(2, 8, 100, 100), 0u);
    // All-systems lists: only as far as needed.
    EXPECT_EQ(all_systems_scroll_to(0, 30, 21, 100), 10u);
    EXPECT_EQ(all_systems_scroll_to(40, 30, 21, 100), 30u);
    EXPECT_EQ(all_systems_scroll_to(20, 30, 21, 100), 20u);
    EXPECT_EQ(all_systems_scroll_to(0, 99, 21, 100), 79u);
}

TEST(SuggestionPopup, Keys) {
    app::DesktopApp app;
    auto open = [&] {
        app.search_suggestions = {"Galaga", "Publisher: Namco", "Genre: Maze"};
        app.suggestions_open = true;
        app.suggestion_cursor.reset();
    };
    auto press = [&](const char* key) {
        FrameInput in;
        push_key(in, key, true);
        const bool drawn = suggestion_popup_keys(app, in);
        return std::pair(drawn, in.has_key_press(key));
    };
    open();
    EXPECT_EQ(press("Enter"), std::pair(true, false)) << "Enter with nothing lit does nothing";
    EXPECT_EQ(app.search_suggestions.size(), 3u);
    press("ArrowUp");
    EXPECT_EQ(app.suggestion_cursor, 2u) << "ArrowUp with nothing lit lights the last";
    press("ArrowDown");
    EXPECT_EQ(app.suggestion_cursor, 0u);
    press("ArrowUp");
    EXPECT_EQ(app.suggestion_cursor, 2u);
    EXPECT_EQ(press("Escape"), std::pair(false, true)) << "Escape stays in the input; no pop-up this frame";

    open();
    EXPECT_FALSE(press("Tab").first);
    EXPECT_EQ(app.search_input, "Galaga") << "Tab with nothing lit applies the first entry";
    EXPECT_FALSE(app.suggestions_open);
    EXPECT_TRUE(app.search_suggestions.empty());
    EXPECT_FALSE(press("ArrowDown").first) << "closed: nothing drawn";

    // The frame's raw input: Tab leaves the toolkit's input (its field would
    // write its old text back) and still applies the entry.
    open();
    app.search_input = "gal";
    FrameInput tab;
    push_key(tab, "Tab", true);
    app.raw_input_hook(tab);
    EXPECT_FALSE(tab.has_key_press("Tab")) << "the toolkit sees no Tab";
    EXPECT_FALSE(app.tab_pressed) << "no focus move either";
    EXPECT_FALSE(suggestion_popup_keys(app, tab));
    EXPECT_EQ(app.search_input, "Galaga");
}

TEST(SuggestionPopup, Lines) {
    const SuggestionLine genre = suggestion_line("Genre: Acción y aventura en tercera persona con plataformas");
    EXPECT_EQ(genre.badge, "genre");
    EXPECT_FLOAT_EQ(genre.badge_width, 35.5f);
    // m = floor((260 - (6 + 6 + 35.5 + 5) - 12) / 7) = 27: 26 characters and "…".
    EXPECT_EQ(genre.text, "Acción y aventura en terce…");
    EXPECT_TRUE(vlm::utf8::valid(genre.text));
    const SuggestionLine publisher = suggestion_line("Publisher: Namco");
    EXPECT_EQ(publisher.badge, "pub");
    EXPECT_EQ(publisher.text, "Namco");
    const SuggestionLine plain = suggestion_line(std::string(40, 'x'));
    EXPECT_FLOAT_EQ(plain.text_offset, 6);
    EXPECT_EQ(plain.text, std::string(32, 'x') + "…");
}

// Typed letters go to the search field while it has the keyboard, to
// type-ahead once the list has it.
struct TypeAheadView : TypeAhead, HeadlessGuiContext {
    void frame(FrameInput input = {}) {
        gui->observe(input);
        gui->begin_frame(input);
        app.frame_input = &input;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
        game_list_view(app, ui_texts(1));
        ImGui::End();
        app.frame_input = nullptr;
        gui->end_frame(1.0 / 60);
    }
    static FrameInput typed(const char* text) {
        FrameInput in;
        push_key(in, std::string("Char:") + text, true, false, text);
        return in;
    }
};

TEST_F(TypeAheadView, SearchFieldKeepsItsLetters) {
    app.games_focused = true;
    app.focus_region = 0;  // the search field
    frame();
    frame();  // the focus asked for on one frame is taken on the next
    frame(typed("z"));
    frame();
    EXPECT_EQ(app.search_input, "z");
    EXPECT_TRUE(app.type_ahead_text.empty());

    app.search_input.clear();
    ImGui::SetCurrentContext(context);
    ImGui::ClearActiveID();
    app.focus_region = 4;  // the list
    frame();
    frame();
    frame(typed("p"));
    EXPECT_EQ(app.type_ahead_text, "p");
    EXPECT_EQ(selected(), "Pac-Man");
    EXPECT_TRUE(app.search_input.empty());
}

// Tab on a suggestion while the search field is being edited: the field
// shows the suggestion and keeps it (the toolkit's own copy of an edited
// field's text would write the typed letters back), and typing goes on
// after it.
TEST_F(TypeAheadView, TabOnASuggestionWhileTypingReplacesTheFieldsText) {
    app.games_focused = true;
    app.focus_region = 0;  // the search field
    frame();
    frame();
    for (const char* c : {"s", "u", "p"}) frame(typed(c));
    ASSERT_EQ(app.search_input, "sup");
    app.search_suggestions = {"Super Sprint", "Supertank"};
    app.suggestions_open = true;
    FrameInput tab;
    push_key(tab, "Tab", true);
    app.raw_input_hook(tab);
    frame(std::move(tab));
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(app.search_input, "Super Sprint");
    EXPECT_FALSE(app.suggestions_open);
    frame(typed("!"));
    frame();
    EXPECT_EQ(app.search_input, "Super Sprint!") << "the caret at the end, the field still taking keys";
}

}  // namespace
}  // namespace vlm_desktop::ui
