// The detail band's decisions: texts of a record, links, which record each
// part shows, geometry, the RocketLauncher label and the editor (driven
// through the panel on a window-less toolkit context).
#include "desktop/src/app/game/detail_panel.h"

// GCC 12 takes a freshly assigned optional text of a record built field by
// field for an uninitialised one.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cfloat>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/app/game/side_art.h"
#include "desktop/src/ui/widgets/tests/headless_context.h"

namespace vlm_desktop::app {
namespace {

// Checks what the panel decides, mostly without drawing. A record goes through
// prepare_detail_display_texts into detail_view_rows, a row's click becomes a filter request, and
// apply_filter_request hands that to a callback. Other tests set fields of DesktopApp and ask
// which record, title or label follows from them. The last group runs the whole panel on a
// headless ImGui context with a scripted pointer and replaced savers; there a frame has to run
// before a click, because the button positions are measured inside it.
const ui::UiTexts& en() { return ui::ui_texts(ui::kUiLanguageEnglish); }

TEST(DetailDisplayTexts, DerivedFromTheRecord) {
    struct Case {
        const char* what;
        // Applied to a default record, so the fields a case does not set are absent, which differs
        // from being zero.
        std::function<void(db::GameDetail&)> set;
        // A pointer to member: one table can name a different output text in each case.
        std::string DetailDisplayTexts::*field;
        std::string expected;
    };
    using T = DetailDisplayTexts;
    // Text and code part ways for values without a word: control 9 has an empty text but the code
    // "9", and -1 behaves the same for PAL/NTSC and trainers. An upper player count of 0 empties
    // the text, while an absent one gives "3 player(s)". A length with an unknown or absent type
    // keeps its number and shows "?" as the unit. The classic mark outranks a rating, and ratings
    // 0 and 6 read as not rated.
    const std::vector<Case> cases = {
        {"no players", [](db::GameDetail&) {}, &T::players_text, ""},
        {"2-2", [](db::GameDetail& d) { d.players_from = 2, d.players_to = 2; }, &T::players_text, "2 player(s)"},
        {"1-4", [](db::GameDetail& d) { d.players_from = 1, d.players_to = 4; }, &T::players_text, "1 - 4 players"},
        {"3-0", [](db::GameDetail& d) { d.players_from = 3, d.players_to = 0; }, &T::players_text, ""},
        {"from only", [](db::GameDetail& d) { d.players_from = 3; }, &T::players_text, "3 player(s)"},
        {"control 4", [](db::GameDetail& d) { d.control = 4; }, &T::control_text, "2 Joysticks"},
        {"control 4 code", [](db::GameDetail& d) { d.control = 4; }, &T::control_code, "4"},
        {"control 9", [](db::GameDetail& d) { d.control = 9; }, &T::control_text, ""},
        {"control 9 code", [](db::GameDetail& d) { d.control = 9; }, &T::control_code, "9"},
        {"pal 2", [](db::GameDetail& d) { d.v_pal_ntsc = 2; }, &T::pal_ntsc_text, "NTSC only"},
        {"pal -1", [](db::GameDetail& d) { d.v_pal_ntsc = -1; }, &T::pal_ntsc_text, ""},
        {"pal -1 code", [](db::GameDetail& d) { d.v_pal_ntsc = -1; }, &T::pal_ntsc_code, "-1"},
        {"length disks", [](db::GameDetail& d) { d.v_length = 12, d.v_length_type = 1; }, &T::length_text, "12 disks"},
        {"length type 9", [](db::GameDetail& d) { d.v_length = 12, d.v_length_type = 9; }, &T::length_text, "12 ?"},
        {"length no type", [](db::GameDetail& d) { d.v_length = 3; }, &T::length_text, "3 ?"},
        {"no length", [](db::GameDetail&) {}, &T::length_text, ""},
        {"trainers -1", [](db::GameDetail& d) { d.v_trainers = -1; }, &T::trainers_text, ""},
        {"trainers -1 code", [](db::GameDetail& d) { d.v_trainers = -1; }, &T::trainers_code, "-1"},
        {"played 0", [](db::GameDetail& d) { d.times_played = 0; }, &T::times_played_text, ""},
        {"played 7", [](db::GameDetail& d) { d.times_played = 7; }, &T::times_played_text, "7"},
        {"classic wins", [](db::GameDetail& d) { d.is_classic = true, d.rating = 2; }, &T::rating_text, "★ Classic"},
        {"rating 4", [](db::GameDetail& d) { d.rating = 4; }, &T::rating_text, "★★★★ Good"},
        {"rating 0", [](db::GameDetail& d) { d.rating = 0; }, &T::rating_text, "Not rated"},
        {"rating 6", [](db::GameDetail& d) { d.rating = 6; }, &T::rating_text, "Not rated"},
        {"no rating", [](db::GameDetail&) {}, &T::rating_text, "Not rated"},
    };
    for (const auto& c : cases) {
        db::GameDetail d;
        c.set(d);
        EXPECT_EQ(prepare_detail_display_texts(en(), d).*(c.field), c.expected) << c.what;
    }
}

// The row of `rows` with this key.
const DetailRow* row_with_label(const std::vector<DetailRow>& rows, std::string_view label) {
    // The pointer refers into `rows`, so it is valid only while the caller keeps that vector
    // unchanged. With equal labels the first row wins.
    for (const auto& r : rows)
        if (r.label == label) return &r;
    // Null when the label is not in this tab and column; the caller asserts on it before reading
    // the row.
    return nullptr;
}

TEST(DetailLinks, KeyAndValuePerRowPresentVersusNonEmpty) {
    db::GameDetail d;
    d.developer = "Ocean";
    d.players_from = 1, d.players_to = 4;
    d.control = 9;
    d.v_playable = 1;
    d.v_original = 7;
    d.v_trainers = -1;
    d.v_length = 2, d.v_length_type = 1;
    d.musician_grp = "Maniacs";
    // Built once from the finished record. The rows need both: the record tells whether a value is
    // present, the texts tell what is shown.
    const auto x = prepare_detail_display_texts(en(), d);
    struct Case {
        DetailTab tab;
        DetailColumn column;
        std::string_view label;
        // True as soon as the record holds a value, even one with no text to show.
        bool is_link;
        // The filter's key and value, or nothing when the row cannot be clicked. The value is not
        // always the shown text: playable shows "Yes" but filters by "1", and a length of "2
        // disks" filters by "2", while players filter by the whole text.
        std::optional<FieldFilterRequest> click;
        std::string shown;
    };
    const auto& t = en();
    using R = FieldFilterRequest;
    const std::vector<Case> cases = {
        {DetailTab::Game, DetailColumn::Left, t.row_developer, true, R{"developer", "Ocean"}, "Ocean"},
        {DetailTab::Game, DetailColumn::Left, t.row_artist, false, std::nullopt, ""},
        {DetailTab::Game, DetailColumn::Right, t.row_players, true, R{"players", "1 - 4 players"}, "1 - 4 players"},
        // A code without a word: still a link row, but the dash cannot be clicked.
        {DetailTab::Game, DetailColumn::Right, t.row_control, true, std::nullopt, ""},
        {DetailTab::Version, DetailColumn::Left, t.row_playable, true, R{"playable", "1"}, "Yes"},
        {DetailTab::Version, DetailColumn::Left, t.row_trainers, true, std::nullopt, ""},
        {DetailTab::Version, DetailColumn::Left, t.row_game_length, true, R{"duration", "2"}, "2 disks"},
        {DetailTab::Version, DetailColumn::Right, t.row_original, true, std::nullopt, ""},  // present: 7
        {DetailTab::Version, DetailColumn::Right, t.row_included_docs, false, std::nullopt, ""},  // absent
        {DetailTab::Personal, DetailColumn::Right, t.row_times_played, false, std::nullopt, ""},
        {DetailTab::Music, DetailColumn::Left, t.row_group, true, R{"musician_grp", "Maniacs"}, "Maniacs"},
        {DetailTab::Music, DetailColumn::Left, t.row_nick, false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto rows = detail_view_rows(c.tab, c.column, t, d, x);
        // `rows` lives until the end of this pass, so the pointer into it stays valid for the
        // checks below.
        const DetailRow* row = row_with_label(rows, c.label);
        // Fatal, because the next lines dereference the row.
        ASSERT_NE(row, nullptr) << c.label;
        EXPECT_EQ(row->value, c.shown) << c.label;
        EXPECT_EQ(row->is_link(), c.is_link) << c.label;
        EXPECT_EQ(row->click(), c.click) << c.label;
    }
}

TEST(DetailLinks, LaterClickWinsAndEditingFiltersNothing) {
    db::GameDetail d;
    d.developer = "Ocean";
    d.year = "1987";
    // Empty display texts are enough here, as the developer's value is taken from the record
    // itself. The clicks below address rows by position, so a new order of this column changes
    // what is clicked.
    const auto rows = detail_view_rows(DetailTab::Game, DetailColumn::Left, en(), d, {});
    std::optional<FieldFilterRequest> request;
    note_link_click(request, rows[0]);
    note_link_click(request, rows[1]);
    // A row without a click leaves the request alone instead of clearing it, so the developer from
    // the row before survives.
    note_link_click(request, rows[2]);  // programmer: empty, no click
    ASSERT_EQ(request, (FieldFilterRequest{"developer", "Ocean"}));

    DesktopApp app;
    std::vector<std::pair<std::string, std::string>> applied;
    const FieldFilterApply apply = [&](DesktopApp&, std::string_view k, std::string_view v) {
        // Stored as strings of their own, since the views need not outlive the call.
        applied.emplace_back(k, v);
    };
    // The same request is tried twice. While editing it is refused and the callback is not run;
    // outside the editor it goes through.
    app.detail_editing = true;
    EXPECT_FALSE(apply_filter_request(app, request, apply));
    app.detail_editing = false;
    EXPECT_TRUE(apply_filter_request(app, request, apply));
    EXPECT_FALSE(apply_filter_request(app, std::nullopt, apply));
    // Exactly one entry: neither the call during editing nor the one without a request reached the
    // callback.
    EXPECT_EQ(applied, (std::vector<std::pair<std::string, std::string>>{{"developer", "Ocean"}}));
}

TEST(DetailEditRows, MusicAndMoreInfoShareFields) {
    db::GameEditForm form;
    auto game_left = detail_edit_rows(DetailTab::Game, DetailColumn::Left, en(), form);
    auto music = detail_edit_rows(DetailTab::Music, DetailColumn::Left, en(), form);
    auto game_right = detail_edit_rows(DetailTab::Game, DetailColumn::Right, en(), form);
    auto version_left = detail_edit_rows(DetailTab::Version, DetailColumn::Left, en(), form);
    // Equal fields mean that the two rows edit the same member of the form, so a value typed on
    // one tab is there on the other. The fourth row of Game is the first of Music, and the last of
    // Game's right column closes Version's left one.
    EXPECT_EQ(game_left[3].field, music[0].field);
    EXPECT_EQ(game_right.back().field, version_left.back().field);
    // The right side of Personal has nothing to edit; callers have to cope with an empty list.
    EXPECT_TRUE(detail_edit_rows(DetailTab::Personal, DetailColumn::Right, en(), form).empty());
}

TEST(DetailGenreSelector, ClosedTextAndSelectedLine) {
    const std::vector<db::GenreEntry> genres = {{3, "Arcade - Shooter", 1}, {5, "Puzzle", std::nullopt}};
    struct Case {
        std::optional<std::int64_t> id;
        std::string genre;
        std::string closed;
        bool none_selected;
    };
    // An id of -1 is a definite "no genre" and beats any text left in the form. An id found in the
    // list shows the list's name, not the form's old text. An unknown id such as 17 shows the
    // form's text, even an empty one, and does not count as "none". Without an id the text
    // decides, and an empty one means no genre.
    const std::vector<Case> cases = {
        {-1, "Puzzle", "— No genre —", true},
        {5, "old text", "Puzzle", false},
        {17, "Typed", "Typed", false},
        {17, "", "", false},
        {std::nullopt, "Typed", "Typed", false},
        {std::nullopt, "", "— No genre —", true},
    };
    for (const auto& c : cases) {
        db::GameEditForm form;
        form.genre_id = c.id;
        form.genre = c.genre;
        EXPECT_EQ(genre_closed_text(form, genres, en()), c.closed) << c.genre;
        EXPECT_EQ(genre_none_selected(form), c.none_selected) << c.genre;
    }
    db::GameEditForm form;
    // Text and id are set together; if only one changed, the closed text and the selected line
    // could disagree.
    choose_genre(form, genres[0]);
    EXPECT_EQ(form.genre, "Arcade - Shooter");
    EXPECT_EQ(form.genre_id, 3);
    choose_no_genre(form);
    EXPECT_EQ(form.genre, "");
    // Choosing "no genre" stores -1 and not an absent id, which keeps it apart from a form where
    // no id was ever set.
    EXPECT_EQ(form.genre_id, -1);
}

db::GameDetail game(std::int64_t id, std::string name) {
    db::GameDetail d;
    d.id = id;
    d.name = std::move(name);
    return d;
}

TEST(DetailRecordChoice, NormalSearchAndViewModes) {
    struct Case {
        const char* what;
        bool search_mode;
        std::string search;
        ListView view;
        // Whether the app holds the local record (id 1) and the global one (id 2).
        bool selected, global;
        // The id each part is expected to show; nullopt means that it has no record.
        std::optional<std::int64_t> tab, header, star;
    };
    // The three parts follow different rules. Header and star fall back to the other record when
    // theirs is missing, but the tab body stays empty. With blank search text the body goes back
    // to the local record (1) while header and star stay with the global one (2). In the views for
    // all systems the three agree as long as the global record is there.
    const std::vector<Case> cases = {
        {"normal", false, "", ListView::All, true, true, 1, 1, 1},
        {"normal, only global", false, "", ListView::All, false, true, std::nullopt, 2, 2},
        // The star is the shown game's: the picked one, not the open system's.
        {"search with text", true, "ab", ListView::All, true, true, 2, 2, 2},
        {"search, blank text", true, "  ", ListView::All, true, true, 1, 2, 2},
        {"search, no global", true, "ab", ListView::All, true, false, std::nullopt, 1, 1},
        {"view", false, "", ListView::Recent, true, true, 2, 2, 2},
        {"view, no global", false, "", ListView::GlobalFavorites, true, false, std::nullopt, 1, 1},
    };
    // Turns a possibly null record into an optional id, so "no record" can be compared like any
    // other result.
    auto id_of = [](const db::GameDetail* d) { return d ? std::optional<std::int64_t>(d->id) : std::nullopt; };
    for (const auto& c : cases) {
        // A new app for each case, so no record or mode is carried over from the case before.
        DesktopApp app;
        app.global_search_mode = c.search_mode;
        app.search_input = c.search;
        app.list_view = c.view;
        if (c.selected) app.detail = game(1, "Local");
        if (c.global) app.global_detail = game(2, "Global");
        EXPECT_EQ(id_of(tab_body_detail(app)), c.tab) << c.what;
        EXPECT_EQ(id_of(header_detail(app)), c.header) << c.what;
        EXPECT_EQ(id_of(star_detail(app)), c.star) << c.what;
    }
}

TEST(DetailRecordChoice, TitleAndEmptyBodyText) {
    DesktopApp app;
    EXPECT_EQ(detail_title(app), "");
    EXPECT_EQ(empty_body_text(app, en()), "Select a game");
    db::GameListRow row;
    row.id = 4;
    row.name = "Row name";
    // A selected row without its record: the title can already be taken from the list, but the
    // body has no details to show.
    app.game_list = {row};
    app.selected_game = 4;
    EXPECT_EQ(detail_title(app), "Row name");
    EXPECT_EQ(empty_body_text(app, en()), "No extended info");
    app.detail = game(4, "Detail name");
    // Once the record is there, its name goes before the list row's.
    EXPECT_EQ(detail_title(app), "Detail name");
    // The editor on several marked games counts them.
    app.config.language = config::UiLanguage::English;
    app.selected_ids = {4, 5, 6};
    // Marked games alone do not change the title; the count appears only together with
    // multi_edit_mode.
    EXPECT_EQ(detail_title(app), "Detail name");
    app.multi_edit_mode = true;
    EXPECT_EQ(detail_title(app), "3 games selected");
    app.multi_edit_mode = false;
    app.selected_ids.clear();

    // An all-systems view without its record: the selection of its lists
    // decides, whatever the normal list holds.
    app.list_view = ListView::GlobalFavorites;
    EXPECT_EQ(empty_body_text(app, en()), "Select a game");
    // Index 0 is a valid selection, the first line of the list, and must not be taken for "nothing
    // selected".
    app.global_selected_index = 0;
    EXPECT_EQ(empty_body_text(app, en()), "No extended info");
}

TEST(DetailBand, Geometry) {
    struct Case {
        float width, content, margin;
    };
    // The content is the width less 10 at each side, at most 720, and the margin is half of what
    // remains: 740 gives 720 and 10, 1000 gives 720 and (1000 - 720) / 2 = 140, 600 gives 580 and
    // 10. The content is not held at zero: a width of 12 gives 12 - 20 = -8.
    for (const Case& c : {Case{740, 720, 10}, Case{1000, 720, 140}, Case{600, 580, 10}, Case{12, -8, 10}}) {
        const BandLayout l = detail_band_layout(100, 50, c.width);
        EXPECT_EQ(l.content_width, c.content) << c.width;
        EXPECT_EQ(l.margin, c.margin) << c.width;
        EXPECT_EQ(l.content_left, 100 + c.margin);
        // The band is 203 high including its header, from 50 to 253, and moves with the origin
        // passed in.
        EXPECT_EQ(l.band, (ui::ScreenRect{100, 50, 100 + c.width, 253}));
        // The header takes the first 28 of that height: 50 + 28 = 78.
        EXPECT_EQ(l.header.bottom, 78);
    }
    const BandLayout l = detail_band_layout(0, 0, 740);
    EXPECT_EQ(l.card, (ui::ScreenRect{10, 28, 730, 203}));
    // The strip lies one pixel inside the card at the left, top and right, and is 24 high: 29 to
    // 53.
    EXPECT_EQ(l.strip, (ui::ScreenRect{11, 29, 729, 53}));
    // Too narrow for a card: nothing of it has width.
    EXPECT_LE(detail_band_layout(0, 0, 12).card.width(), 0);
}

TEST(DetailRlLabel, NameFileNameOrNothing) {
    db::GameDetail d = game(9, "Game");
    // With neither a name nor a file name there is no label at all, not an empty one.
    EXPECT_EQ(rl_label(d), std::nullopt);
    d.filename = "game_file";
    EXPECT_EQ(rl_label(d), (RlLabel{"⚙ game_file", true, "game_file"}));
    d.rl_name = "   ";
    // A name of blanks counts as missing, so the file name is used and the flag stays true. A real
    // name replaces it and turns the flag off.
    EXPECT_EQ(rl_label(d), (RlLabel{"⚙ game_file", true, "game_file"}));
    d.rl_name = "Real Name";
    EXPECT_EQ(rl_label(d), (RlLabel{"⚙ Real Name", false, "Real Name"}));

    DesktopApp app;
    // An error from an earlier edit is planted here to show that opening the editor clears it.
    app.rl_name_error = "old";
    d.rl_name = " ";
    open_rl_name_editor(app, d);
    EXPECT_EQ(app.rl_name_target, 9);
    // The editor starts with the text the label shows, here the file name, and not with the stored
    // blank.
    EXPECT_EQ(app.rl_name_buffer, "game_file");
    EXPECT_EQ(app.rl_name_error, "");
}

TEST(DetailEditor, F2SingleVersusMultiSelection) {
    DesktopApp app;
    // Without a record there is nothing to edit: the call reports false and leaves the mode off.
    EXPECT_FALSE(begin_edit_by_key(app));
    EXPECT_FALSE(app.detail_editing);

    app.detail = game(1, "One");
    app.detail->year = "1984";
    // Left on as if from an earlier edit; starting on a single game has to switch it off, or a
    // save would go to the wrong saver.
    app.multi_edit_mode = true;
    EXPECT_TRUE(begin_edit_by_key(app));
    EXPECT_TRUE(app.detail_editing);
    EXPECT_FALSE(app.multi_edit_mode);
    EXPECT_EQ(app.edit_form.year, "1984");

    cancel_edit(app);
    app.selected_ids = {1, 2};
    EXPECT_TRUE(begin_edit_by_key(app));
    EXPECT_TRUE(app.multi_edit_mode);
    // With several games marked the form starts empty instead of taking over the shown record's
    // values, such as the year 1984.
    EXPECT_EQ(app.edit_form, db::GameEditForm{});
}

// The whole band on a window-less toolkit context, the pointer scripted.
struct DetailPanelOnToolkit : ui::HeadlessWidgets {
    DesktopApp app;
    DetailPanelEnv env;
    // This and `buttons` are rewritten in each step(), so they hold usable positions only after
    // the first one.
    BandLayout layout;
    EditorButtons buttons;
    int saves = 0;

    DetailPanelOnToolkit() {
        app.config.language = config::UiLanguage::English;
        app.systems = {{"Sys", "Sys.sqlite", std::nullopt}};
        app.detail = game(1, "Stored");
        app.detail->developer = "Ocean";
        app.selected_game = 1;
        // The default saver acts like a successful save: it counts the call, closes the editor and
        // returns success. Tests that need a failure or several games put their own in its place.
        env.savers.single = [this](DesktopApp& a) -> vlm::Status {
            ++saves;
            cancel_edit(a);
            return {};
        };
    }
    void step(ImVec2 pointer, bool down) {
        frame(pointer, down, [&] {
            // Read before the panel draws, because drawing moves the cursor and the computed
            // layout would no longer match the panel's place.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            layout = detail_band_layout(at.x, at.y, ImGui::GetContentRegionAvail().x);
            // The Edit button's width follows its label: the text at size 11 plus 14 pixels, so a
            // text of 40 gives 54. It has to agree with the width the panel uses, or the scripted
            // clicks miss.
            const float edit_width =
                ImGui::GetFont()->CalcTextSizeA(11, FLT_MAX, 0, std::string(en().edit_f2).c_str()).x + 14;
            buttons = editor_buttons(layout.strip, edit_width);
            game_detail_panel(app, en(), env);
        });
        // Raised after the frame, so the panel sees the old number while drawing; the click guard
        // compares against it.
        ++app.frame_number;
    }
    void click(const ui::ScreenRect& r) {
        // The centre is computed first, because `r` may refer to a member of `buttons`, which
        // step() overwrites.
        const ImVec2 at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // ImGui needs the press and the release in separate frames, so one click takes two frames
        // and raises the frame number by two.
        step(at, true);
        step(at, false);
    }
};

TEST_F(DetailPanelOnToolkit, EditClickGuardAndTheStartingClick) {
    step(ImVec2(0, 0), false);  // the first frame places the buttons
    // The guard lies five frames ahead and a click takes two, so both the press and the release
    // fall before it.
    app.modal_guard_frame = app.frame_number + 5;
    click(buttons.edit);
    EXPECT_FALSE(app.detail_editing) << "a click before the guard frame is ignored";

    app.modal_guard_frame = 0;
    // The Save button overlaps the Edit button's place: the click that
    // opens the editor must not save in the same frame.
    ASSERT_GT(buttons.edit.right, buttons.save.left);
    // The area shared by the two buttons, drawn in by one pixel at the left and right, so its
    // centre hits Edit before the switch and Save after it.
    click(ui::ScreenRect{buttons.save.left + 1, buttons.edit.top, buttons.edit.right - 1, buttons.edit.bottom});
    EXPECT_TRUE(app.detail_editing);
    EXPECT_EQ(app.edit_form.developer, "Ocean");
    EXPECT_EQ(saves, 0);
    // One more frame with the button up, to catch an editor that closes a frame late.
    step(ImVec2(0, 0), false);
    EXPECT_TRUE(app.detail_editing);
}

TEST_F(DetailPanelOnToolkit, SaveFailureKeepsTheFormAndCancelResets) {
    step(ImVec2(0, 0), false);
    ASSERT_TRUE(begin_edit_by_key(app));
    app.edit_form.developer = "Changed";
    // Replaces the fixture's saver. It does not call cancel_edit, so if the editor closed here the
    // panel itself would have done it.
    env.savers.single = [](DesktopApp&) -> vlm::Status { return vlm::fail("Error saving game: disk full"); };
    click(buttons.save);
    EXPECT_TRUE(app.detail_editing);
    EXPECT_EQ(app.edit_form.developer, "Changed");
    // The saver's error reaches the status line word for word.
    EXPECT_EQ(app.status_message, "Error saving game: disk full");

    click(buttons.cancel);
    EXPECT_FALSE(app.detail_editing);
    EXPECT_FALSE(app.multi_edit_mode);
    EXPECT_EQ(app.edit_form, db::GameEditForm{});
    // Edits live in the form alone until a saver writes them, so "Changed" did not touch the shown
    // record.
    EXPECT_EQ(app.detail->developer, "Ocean");
}

TEST_F(DetailPanelOnToolkit, SaveGoesToTheMultiSelectionWhenItIsEditedAfterItsQuestion) {
    int multi = 0;
    // The counter is a local taken by reference, which holds because the saver is only called
    // within this test.
    env.savers.multi = [&](DesktopApp& a) -> vlm::Status {
        ++multi;
        cancel_edit(a);
        return {};
    };
    app.selected_ids = {1, 2};
    step(ImVec2(0, 0), false);
    // Two marked games put the editor in multi mode, and it stays in that mode when the marks
    // change below.
    ASSERT_TRUE(begin_edit_by_key(app));
    step(ImVec2(0, 0), false);
    click(buttons.save);
    // Several games: the question first, with their count; nothing is
    // written before it is answered.
    EXPECT_TRUE(app.show_multi_edit_question);
    EXPECT_EQ(multi, 0);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(app.detail_editing);
    // One game marked: saved at once.
    app.show_multi_edit_question = false;
    app.selected_ids = {1};
    click(buttons.save);
    EXPECT_FALSE(app.show_multi_edit_question);
    // One mark is left, yet the multi saver runs: the mode set when the editor opened picks the
    // saver, and the number of marks only decides whether to ask first.
    EXPECT_EQ(multi, 1);
    EXPECT_FALSE(app.detail_editing);
}

TEST_F(DetailPanelOnToolkit, LinksFilterOnlyOutsideTheEditor) {
    std::vector<std::string> applied;
    env.apply_field_filter = [&](DesktopApp&, std::string_view key, std::string_view value) {
        applied.push_back(std::string(key) + "=" + std::string(value));
    };
    // Clicks over the body's left column until one lands on a link.
    auto sweep = [&] {
        // A grid of points, 4 pixels apart downwards and 16 across, which ends at the first filter
        // applied. With no hit it makes 14 * 20 = 280 clicks of two frames each.
        for (float y = layout.strip.bottom + 4; y < layout.strip.bottom + 60 && applied.empty(); y += 4)
            for (float x = layout.content_left + 20; x < layout.content_left + 340 && applied.empty(); x += 16)
                click(ui::ScreenRect{x, y, x, y});
    };
    // The sweep takes its bounds from `layout`, which this first frame fills in.
    step(ImVec2(0, 0), false);
    app.detail->year = "1987";
    sweep();
    ASSERT_EQ(applied.size(), 1u);
    // Either link is accepted, because the font and the row heights decide which one the grid
    // meets first.
    EXPECT_TRUE(applied[0] == "year=1987" || applied[0] == "developer=Ocean") << applied[0];

    applied.clear();
    ASSERT_TRUE(begin_edit_by_key(app));
    // The same points again, now with the editor open. `applied` was cleared before, so the sweep
    // runs to its end unless a filter gets through.
    sweep();
    EXPECT_TRUE(applied.empty());
}

}  // namespace
}  // namespace vlm_desktop::app
