/*
 * Decides what the game detail band shows and what its editor does, from the application state and
 * a game's record, without drawing anything. Codes in the record become words first, the words
 * become rows, and a clicked row becomes a filter request that is applied after the body. Header,
 * star and tab body each choose between the current system's record and the all-systems one, and
 * the choices can differ. In edit mode the rows point straight into the form, which the savers
 * read later. The same button geometry serves the frames before and during editing, so click
 * handling depends on the editor's state and on frame numbers.
 */
#include "desktop/src/app/game/detail_panel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/game/launch.h"
#include "desktop/src/db/edit_form.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/format.h"

namespace vlm_desktop::app {

namespace {

constexpr std::string_view kDetailPanelTarget = "vlm_desktop::app";

std::string number_text(const std::optional<int>& value) { return value ? std::to_string(*value) : std::string(); }

// Turns a zero-based code into its word. A missing or negative code, or one past the list, gives
// an empty view, so an odd value in a database cannot index outside the list: with four words,
// code 3 gives the last and code 4 gives nothing.
std::string_view pick(const std::optional<int>& code, std::initializer_list<std::string_view> words) {
    if (!code || *code < 0 || static_cast<std::size_t>(*code) >= words.size()) return {};
    return *(words.begin() + *code);
}

bool blank(std::string_view text) { return db::trim(text).empty(); }

}  // namespace

// ---------------------------------------------------------------- texts

DetailDisplayTexts prepare_detail_display_texts(const ui::UiTexts& t, const db::GameDetail& d) {
    DetailDisplayTexts out;
    // Without a positive lower bound there is no players text. From 2 with no upper bound, or to
    // 2, uses the single form; 1 to 4 uses the range; 1 to 0 fits neither branch and stays empty.
    if (d.players_from && *d.players_from > 0) {
        const int from = *d.players_from;
        if (!d.players_to || *d.players_to == from)
            out.players_text = ui::fill_placeholders(t.players_one, {{"", std::to_string(from)}});
        else if (*d.players_to > 0)
            out.players_text = ui::fill_placeholders(
                t.players_range, {{"", std::to_string(from)}, {"", std::to_string(*d.players_to)}});
    }
    out.control_text = pick(d.control, {t.control_joystick, t.control_keyboard, t.control_mouse, t.control_trackball,
                                        t.control_two_joysticks, t.control_paddle, t.control_light_gun});
    // The raw code is kept beside the word even when no word matches it, because the row's link
    // filters by code while the row shows the word.
    out.control_code = number_text(d.control);
    out.pal_ntsc_text = pick(d.v_pal_ntsc, {t.pal_only, t.pal_and_ntsc, t.ntsc_only, t.pal_maybe_ntsc});
    out.pal_ntsc_code = number_text(d.v_pal_ntsc);
    out.length_unit = pick(d.v_length_type, {t.length_blocks, t.length_disks, t.length_carts, t.length_tapes});
    // An unknown or missing length type still needs a unit, so a length of 3 reads "3 ?". Without
    // a length the text stays empty, though the unit is set.
    if (out.length_unit.empty()) out.length_unit = "?";
    if (d.v_length) out.length_text = fmt::format("{} {}", *d.v_length, out.length_unit);
    out.length_code = number_text(d.v_length);
    // Zero trainers is real information and is shown as "0", unlike the play count below, where
    // zero leaves the text empty.
    if (d.v_trainers && *d.v_trainers >= 0) out.trainers_text = std::to_string(*d.v_trainers);
    out.trainers_code = number_text(d.v_trainers);
    if (d.times_played && *d.times_played > 0) out.times_played_text = std::to_string(*d.times_played);
    out.last_played_text = d.date_last_played.value_or("");
    // The classic mark takes precedence over any star rating in the record.
    if (d.is_classic) {
        out.rating_text = t.rating_classic;
    } else {
        // Ratings count from 1 while pick counts from 0: a rating of 5 becomes index 4, the
        // excellent text. A rating of 0 becomes -1, which has no word and so reads as not rated,
        // as does a missing one.
        const std::optional<int> stars = d.rating ? std::optional<int>(*d.rating - 1) : std::nullopt;
        out.rating_text = pick(stars, {t.rating_very_bad, t.rating_bad, t.rating_average, t.rating_good,
                                       t.rating_excellent});
        if (out.rating_text.empty()) out.rating_text = t.not_rated;
    }
    return out;
}

// ---------------------------------------------------------------- rows

std::optional<FieldFilterRequest> DetailRow::click() const {
    // Having a key is not enough: a control code without a word gives a row that is a link by
    // is_link() but has an empty value, and a click on it makes no request.
    if (!is_link() || value.empty()) return std::nullopt;
    return FieldFilterRequest{std::string(key), link_value};
}

namespace {

// A text field: its own value is the link, active when not empty.
DetailRow text_row(std::string_view label, const std::optional<std::string>& field, std::string_view key) {
    const std::string value = field.value_or("");
    return {label, value, value.empty() ? std::string_view{} : key, value};
}

DetailRow plain_row(std::string_view label, std::string value) { return {label, std::move(value), {}, {}}; }

// A derived text whose link is a code, active when the code is not empty.
DetailRow coded_row(std::string_view label, std::string value, std::string_view key, const std::string& code) {
    // Shown text and filter value differ here: a length of 3 disks shows the number with its unit
    // but filters by "3". Words change with the interface language, the code does not.
    return {label, std::move(value), code.empty() ? std::string_view{} : key, code};
}

// A 0/1 flag: "Yes"/"No", anything else empty; a link whenever present.
DetailRow flag_row(const ui::UiTexts& t, std::string_view label, const std::optional<int>& field,
                   std::string_view key) {
    // A flag holding, say, 7 keeps its key and the link value "7", but its empty text makes
    // click() return nothing.
    std::string value;
    if (field && *field == 1) value = t.yes;
    if (field && *field == 0) value = t.no;
    return {label, value, field ? key : std::string_view{}, number_text(field)};
}

}  // namespace

// Builds the rows anew from the record and the prepared texts, so `x` must come from the same
// record as `d`. Values are owned copies, while labels and keys are only views; the keys are
// literals and are the field names the filter receives.
std::vector<DetailRow> detail_view_rows(DetailTab tab, DetailColumn column, const ui::UiTexts& t,
                                        const db::GameDetail& d, const DetailDisplayTexts& x) {
    const bool left = column == DetailColumn::Left;
    switch (tab) {
        case DetailTab::Game:
            if (left)
                return {text_row(t.row_copyright, d.year, "year"), text_row(t.row_developer, d.developer, "developer"),
                        text_row(t.row_programmer, d.programmer, "programmer"),
                        text_row(t.row_music, d.musician, "musician"), text_row(t.row_artist, d.artist, "artist"),
                        text_row(t.row_license, d.license, "license")};
            // The players row has no single code, so its displayed text is also the value the
            // filter gets.
            return {text_row(t.row_genre, d.genre, "genre"),
                    coded_row(t.row_players, x.players_text, "players", x.players_text),
                    text_row(t.row_language, d.language, "language"),
                    coded_row(t.row_control, x.control_text, "control", x.control_code),
                    text_row(t.row_rarity, d.rarity, "rarity"),
                    text_row(t.row_more_info, d.weblink_name, "weblink")};
        case DetailTab::Version:
            if (left)
                return {text_row(t.row_cracked_by, d.cracker, "cracker"),
                        coded_row(t.row_trainers, x.trainers_text, "trainers", x.trainers_code),
                        flag_row(t, t.row_playable, d.v_playable, "playable"),
                        coded_row(t.row_game_length, x.length_text, "duration", x.length_code),
                        coded_row(t.row_pal_ntsc, x.pal_ntsc_text, "pal_ntsc", x.pal_ntsc_code),
                        text_row(t.row_download, d.weblink_name, "weblink")};
            return {flag_row(t, t.row_original, d.v_original, "original"),
                    flag_row(t, t.row_loading_screen, d.v_loading_screen, "load_screen"),
                    flag_row(t, t.row_title_screen, d.v_title_screen, "title_screen"),
                    flag_row(t, t.row_included_docs, d.v_docs, "docs"), flag_row(t, t.row_high_score_saver, d.v_hss, "hss"),
                    flag_row(t, t.row_true_drive, d.v_tde, "tde")};
        case DetailTab::Personal:
            if (left)
                return {plain_row(t.row_high_score, d.high_score.value_or("")),
                        text_row(t.row_difficulty, d.difficulty, "difficulty")};
            return {plain_row(t.row_times_played, x.times_played_text),
                    plain_row(t.row_last_played, x.last_played_text)};
        // The column is ignored for this tab: asking for left and right returns the same four rows
        // twice.
        case DetailTab::Music:
            return {text_row(t.row_musician, d.musician, "musician"),
                    plain_row(t.row_nick, d.musician_nick.value_or("")),
                    text_row(t.row_group, d.musician_grp, "musician_grp"),
                    plain_row(t.row_photo, d.musician_photo.value_or(""))};
        // Notes has no label and value rows, so it leaves the switch and gives an empty list, here
        // and in the edit rows.
        case DetailTab::Notes: break;
    }
    return {};
}

// Each row holds a pointer into `f`, so the form must stay alive and in place while the rows are
// used. Some fields appear on two tabs: the musician on Game and Music, the web link name on Game
// and Version. Both rows point at one string, so typing in either changes the other.
std::vector<EditRow> detail_edit_rows(DetailTab tab, DetailColumn column, const ui::UiTexts& t,
                                      db::GameEditForm& f) {
    const bool left = column == DetailColumn::Left;
    switch (tab) {
        case DetailTab::Game:
            if (left)
                return {{t.row_copyright, &f.year},   {t.row_developer, &f.developer}, {t.row_programmer, &f.programmer},
                        {t.row_music, &f.musician},   {t.row_artist, &f.artist},       {t.row_license, &f.license}};
            return {{t.row_players, &f.players}, {t.row_language, &f.language},       {t.row_control, &f.control},
                    {t.row_rarity, &f.rarity},   {t.row_more_info, &f.weblink_name}};
        case DetailTab::Version:
            if (left)
                return {{t.row_cracked_by, &f.cracker}, {t.row_trainers, &f.v_trainers},
                        {t.row_playable, &f.v_playable}, {t.row_game_length, &f.v_length},
                        {t.row_pal_ntsc, &f.v_pal_ntsc}, {t.row_download, &f.weblink_name}};
            return {{t.row_original, &f.v_original}, {t.row_loading_screen, &f.v_loading_screen},
                    {t.row_title_screen, &f.v_title_screen}, {t.row_included_docs, &f.v_docs},
                    {t.row_high_score_saver, &f.v_hss}, {t.row_true_drive, &f.v_tde}};
        case DetailTab::Personal:
            if (left) return {{t.row_high_score, &f.high_score}, {t.row_difficulty, &f.difficulty}};
            // The play count and last played date have rows in view mode only, so this column is
            // empty while editing.
            return {};
        case DetailTab::Music:
            return {{t.row_musician, &f.musician}, {t.row_nick, &f.musician_nick}, {t.row_group, &f.musician_grp},
                    {t.row_photo, &f.musician_photo}};
        case DetailTab::Notes: break;
    }
    return {};
}

void note_link_click(std::optional<FieldFilterRequest>& request, const DetailRow& row) {
    // A row that makes no request leaves an earlier one untouched, so this can be called for row
    // after row with the same `request`.
    if (auto made = row.click()) request = std::move(made);
}

bool apply_filter_request(DesktopApp& app, const std::optional<FieldFilterRequest>& request,
                          const FieldFilterApply& apply) {
    // A click made while the editor is open is dropped, not kept for later, and so is one with no
    // filter function to receive it.
    if (!request || app.detail_editing || !apply) return false;
    // Key and value are passed as views into the request's strings, so a filter that keeps them
    // beyond the call must copy them.
    apply(app, request->key, request->value);
    return true;
}

// ---------------------------------------------------------------- genre selector

std::string genre_closed_text(const db::GameEditForm& form, const std::vector<db::GenreEntry>& genres,
                              const ui::UiTexts& texts) {
    // The id has three states. Absent means nothing was picked in the selector and the form's own
    // text speaks; -1 means no genre was picked; any other id is looked up in the list. An id the
    // list lacks falls back to the form's text.
    if (!form.genre_id) return form.genre.empty() ? std::string(texts.no_genre) : form.genre;
    if (*form.genre_id == -1) return std::string(texts.no_genre);
    for (const auto& g : genres)
        if (g.id == *form.genre_id) return g.display_name;
    return form.genre;
}

bool genre_none_selected(const db::GameEditForm& form) {
    // Follows the same states as genre_closed_text: an id decides when there is one, otherwise an
    // empty text counts as no genre.
    return form.genre_id ? *form.genre_id == -1 : form.genre.empty();
}

void choose_no_genre(db::GameEditForm& form) {
    form.genre.clear();
    // Must be -1 rather than an absent id, so that an explicit choice of no genre can be told from
    // a selector left alone.
    form.genre_id = -1;
}

void choose_genre(db::GameEditForm& form, const db::GenreEntry& genre) {
    // Text and id change together; the text is what genre_closed_text falls back to should the id
    // be missing from its list.
    form.genre = genre.display_name;
    form.genre_id = genre.id;
}

// ---------------------------------------------------------------- records

namespace {

bool global_view_on(const DesktopApp& app) {
    return app.list_view == ListView::Recent || app.list_view == ListView::GlobalFavorites;
}

const db::GameDetail* ptr(const std::optional<db::GameDetail>& d) { return d ? &*d : nullptr; }

}  // namespace

bool tabs_show_global(const DesktopApp& app) {
    // A blank search box does not count as a search here, though it does in all_systems_mode. With
    // the search on and nothing typed, the tabs therefore show the current system's game while the
    // header still prefers the all-systems record.
    return (app.global_search_mode && !blank(app.search_input)) || global_view_on(app);
}

bool all_systems_mode(const DesktopApp& app) { return app.global_search_mode || global_view_on(app); }

const db::GameDetail* tab_body_detail(const DesktopApp& app) {
    // Unlike the header, the body has no fallback: when the chosen record is missing it returns
    // null even if the other one is loaded.
    return tabs_show_global(app) ? ptr(app.global_detail) : ptr(app.detail);
}

const db::GameDetail* header_detail(const DesktopApp& app) {
    // The mode only sets which record is tried first; the other one stands in when that is
    // missing, so null means that neither is loaded.
    const auto* first = all_systems_mode(app) ? ptr(app.global_detail) : ptr(app.detail);
    const auto* second = all_systems_mode(app) ? ptr(app.detail) : ptr(app.global_detail);
    return first ? first : second;
}

const db::GameDetail* star_detail(const DesktopApp& app) { return header_detail(app); }

std::optional<std::string> star_db_path(const DesktopApp& app) {
    const db::GameDetail* d = star_detail(app);
    if (!d) return std::nullopt;
    // Compares addresses, not contents: header_detail returns a pointer into the application
    // state, so a match proves the record is the current system's own and belongs to the open
    // database.
    if (app.detail && d == &*app.detail) return app.current_db_path;
    const auto path_of = [](const std::vector<FavoriteEntry>& rows, std::optional<std::size_t> at) {
        // The index is checked because it is stored apart from the rows. An index past the end, or
        // a row without a database path, gives no path, and toggle_shown_favorite then does
        // nothing.
        return at && *at < rows.size() && rows[*at].db_path ? std::optional(rows[*at].db_path->string()) : std::nullopt;
    };
    if (global_view_on(app)) return path_of(app.global_rows, app.global_selected_index);
    return path_of(app.cross_system_results, app.cross_system_selected);
}

void toggle_shown_favorite(DesktopApp& app) {
    const db::GameDetail* d = star_detail(app);
    const auto path = star_db_path(app);
    if (!d || !path) return;
    const db::GameDetail game = *d;  // the worker's answer may replace the record
    toggle_favorite_of(app, game, *path);
}

std::string detail_title(const DesktopApp& app) {
    // The editor on several games says how many the save will change.
    if (const std::size_t count = multi_edit_count(app))
        return fmt::format("{} {}", count,
                           ui::ui_texts(static_cast<std::int64_t>(app.config.language)).games_selected);
    if (const db::GameDetail* d = header_detail(app)) return d->name;
    // With no record loaded, the name in the list serves as the title; a selected id that the list
    // does not hold leaves the title empty.
    if (app.selected_game)
        if (const auto at = app.game_list.find_id(*app.selected_game)) return app.game_list[*at].name;
    return {};
}

std::string_view empty_body_text(const DesktopApp& app, const ui::UiTexts& texts) {
    // In the all-systems case a selection in either the search results or the global rows is
    // enough. Something selected but without a record leads to the other text, that there is no
    // extended information.
    const bool nothing_selected = tabs_show_global(app)
                                      ? !app.cross_system_selected && !app.global_selected_index
                                      : !app.selected_game;
    return nothing_selected ? texts.select_a_game : texts.no_extended_info;
}

std::int64_t displayed_game_id(const DesktopApp& app) {
    // The current system's selection comes first even in an all-systems view; 0 stands for no game
    // at all.
    if (app.selected_game) return *app.selected_game;
    return app.global_detail ? app.global_detail->id : 0;
}

// ---------------------------------------------------------------- geometry

BandLayout detail_band_layout(float left, float top, float width) {
    BandLayout l;
    l.band = {left, top, left + width, top + kBandHeight};
    l.header = {left, top, left + width, top + kHeaderHeight};
    // Leaves 10 on each side until the content reaches 720, then centres it: a width of 300 gives
    // content 280 and margin 10, a width of 1000 gives 720 and 140.
    l.content_width = std::min(width - 20, 720.0f);
    l.margin = std::max((width - l.content_width) / 2, 0.0f);
    l.content_left = left + l.margin;
    // Below a width of 20 the content width turns negative; the clamp makes the card zero wide
    // instead of inverted.
    const float right = l.content_left + std::max(l.content_width, 0.0f);
    l.card = {l.content_left, top + kHeaderHeight, right, top + kBandHeight};
    // The strip sits 1 inside the card's border. Header 28, border 1, strip 24 and content 150 add
    // up to the band's 203, so changing one of these heights means changing the others. The inner
    // maximum keeps the strip from inverting in an empty card.
    l.strip = {l.content_left + 1, l.card.top + 1, std::max(right - 1, l.content_left + 1),
               l.card.top + 1 + kStripHeight};
    return l;
}

std::optional<RlLabel> rl_label(const db::GameDetail& detail) {
    // A name made only of blanks counts as absent, while the file name is tested just for being
    // empty. The editing text leaves out the symbol and its space, which belong to the label only.
    if (detail.rl_name && !blank(*detail.rl_name))
        return RlLabel{"\xE2\x9A\x99 " + *detail.rl_name, false, *detail.rl_name};
    if (detail.filename && !detail.filename->empty())
        return RlLabel{"\xE2\x9A\x99 " + *detail.filename, true, *detail.filename};
    return std::nullopt;
}

void open_rl_name_editor(DesktopApp& app, const db::GameDetail& detail) {
    auto label = rl_label(detail);
    app.rl_name_target = detail.id;
    // Without a RocketLauncher name the editor starts from the file name, and with neither it
    // starts empty. The error of an earlier attempt is cleared so that it does not appear against
    // this game.
    app.rl_name_buffer = label ? label->edit_text : std::string();
    app.rl_name_error.clear();
}

// ---------------------------------------------------------------- editor

EditorButtons editor_buttons(const ui::ScreenRect& strip, float edit_width) {
    // Buttons are 18 high with 3 above and 3 below, filling the strip's 24.
    const float top = strip.top + 3, bottom = top + 18;
    EditorButtons b;
    // Edit shares its place with the other two. With the strip ending at 860 and an Edit width of
    // 40, Edit spans 812 to 852, Save 794 to 856 and Cancel 732 to 794. Only the editor's state
    // tells which button a point there means.
    b.edit = {strip.right - 8 - edit_width, top, strip.right - 8, bottom};
    b.save = {strip.right - 66, top, strip.right - 4, bottom};
    b.cancel = {strip.right - 128, top, strip.right - 66, bottom};
    return b;
}

bool edit_button_shown(const DesktopApp& app) {
    // Asks for the current system's record, not the header's, because begin_edit fills the form
    // from that one; an all-systems record alone does not bring up the button.
    return !app.detail_editing && !is_modal_active(app) && !app.exit_dialog_open && !app.systems.empty() &&
           app.detail.has_value();
}

void begin_edit(DesktopApp& app, std::uint64_t frame) {
    if (!app.detail) return;
    enter_editor(app, db::edit_form_from_detail(*app.detail));
    // Remembered so that editor_click can ignore this frame: the release that chose Edit may also
    // lie within Save.
    app.edit_started_frame = frame;
}

bool begin_edit_by_key(DesktopApp& app) {
    // Several selected games win over a loaded record. Their form starts empty rather than with
    // one game's values, and the last argument turns on the multi-edit mode that save_edit later
    // reads.
    if (app.selected_ids.size() > 1)
        enter_editor(app, {}, true);
    else if (app.detail)
        enter_editor(app, db::edit_form_from_detail(*app.detail));
    else
        return false;
    return true;
}

void cancel_edit(DesktopApp& app) { leave_editor(app); }

namespace {

// The selected game's form through the launch module's save (the
// RocketLauncher name follows a rename, the lists and favourites too); its
// failure is already on the status line and is returned as said there.
vlm::Status save_selected_game(DesktopApp& app) {
    // Success means only that the save was not refused at the start; the write may still be
    // running on its worker, so edit mode is not ended here. The status text is returned as the
    // error because save_edit puts the error's message on the status line again.
    if (auto done = save_game_edits(app); !done) return vlm::fail(app.status_message);
    return {};
}

// The multi-selection's save reports its own failures.
vlm::Status save_selection(DesktopApp& app) {
    auto done = save_multi_edit(app);
    // A refusal keeps the form to try again; a write on its way closes the
    // editor itself once every game is written.
    if (done && !games_write_running(app)) cancel_edit(app);
    return done;
}

}  // namespace

EditSavers default_edit_savers() { return {save_selected_game, save_selection}; }

void save_edit(DesktopApp& app, const EditSavers& savers, const ui::UiTexts&) {
    // The mode set on entering the editor decides, not the present selection. An empty saver
    // leaves everything as it is. After success nothing is closed here, since ending edit mode is
    // left to the savers.
    const EditSaver& saver = app.multi_edit_mode ? savers.multi : savers.single;
    if (!saver) return;
    if (auto done = saver(app); !done) {
        vlm::log::error(kDetailPanelTarget, done.error().to_string());
        app.set_status(done.error().message());
    }
}

bool ask_before_multi_edit_save(DesktopApp& app) {
    // A count of zero means there is nothing to ask, and false lets the caller save at once.
    if (!multi_edit_count(app)) return false;
    app.show_multi_edit_question = true;
    return true;
}

namespace {
bool inside(const ui::ScreenRect& r, ui::Point p) {
    // All four edges count as inside, so Save and Cancel, which touch, share a line of points.
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}
}  // namespace

EditorClick editor_click(const DesktopApp& app, const EditorButtons& buttons, std::uint64_t frame,
                         std::optional<ui::Point> release) {
    if (!release) return EditorClick::None;
    if (!app.detail_editing) {
        // The release must come after the guard frame: with a guard of 120, frame 120 is ignored
        // and 121 is accepted.
        if (edit_button_shown(app) && frame > app.modal_guard_frame && inside(buttons.edit, *release))
            return EditorClick::Edit;
        return EditorClick::None;
    }
    // Without this, one release handled twice in a frame could start the editor and save at once,
    // as the buttons overlap.
    if (frame == app.edit_started_frame) return EditorClick::None;
    // Save is tested before Cancel, so a release exactly on their shared edge saves.
    if (inside(buttons.save, *release)) return EditorClick::Save;
    if (inside(buttons.cancel, *release)) return EditorClick::Cancel;
    return EditorClick::None;
}

}  // namespace vlm_desktop::app
