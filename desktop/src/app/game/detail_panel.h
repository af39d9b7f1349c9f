#pragma once
// The game detail band of the main window: the header (title, favourite
// star, RocketLauncher name), the card with its five tabs, the editor's
// Edit, Save and Cancel, and the side-art columns beside the card.
//
// Everything the band decides is a plain function over the application
// state or over plain values (which record to show, the geometry, the
// texts of the rows, the links, the editor's transitions); the drawing
// functions at the end only paint those decisions with Dear ImGui.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/genres.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

class SideArtTextures;

// ---- Texts derived from a game's record.

struct DetailDisplayTexts {
    std::string players_text, control_text, control_code, pal_ntsc_text, pal_ntsc_code;
    std::string length_unit, length_text, length_code, trainers_text, trainers_code;
    std::string times_played_text, last_played_text, rating_text;
    bool operator==(const DetailDisplayTexts&) const = default;
};
DetailDisplayTexts prepare_detail_display_texts(const ui::UiTexts& texts, const db::GameDetail& detail);

// ---- Rows of the tab bodies.

// A link click: the list is filtered by field `key` with `value`.
struct FieldFilterRequest {
    std::string key, value;
    bool operator==(const FieldFilterRequest&) const = default;
};

// One label and value row of a body in view mode. A link row with an
// empty value shows the em dash and cannot be clicked.
struct DetailRow {
    std::string_view label;
    std::string value;
    std::string_view key;  // empty: no link
    std::string link_value;
    bool is_link() const { return !key.empty(); }
    // The request a click on the value makes; none when it cannot be clicked.
    std::optional<FieldFilterRequest> click() const;
};

// One caption and field row of a body in edit mode.
struct EditRow {
    std::string_view label;
    std::string* field;
};

enum class DetailTab : std::uint8_t { Game, Version, Personal, Notes, Music };
inline constexpr std::size_t kDetailTabCount = 5;
// The grids of a body: left and right column (the Music tab has one).
enum class DetailColumn : std::uint8_t { Left, Right };

std::vector<DetailRow> detail_view_rows(DetailTab tab, DetailColumn column, const ui::UiTexts& texts,
                                        const db::GameDetail& detail, const DetailDisplayTexts& display);
// The Game tab's right column starts with the genre selector, which is not
// a row here.
std::vector<EditRow> detail_edit_rows(DetailTab tab, DetailColumn column, const ui::UiTexts& texts,
                                      db::GameEditForm& form);

// Keeps the later of two link clicks of one frame.
void note_link_click(std::optional<FieldFilterRequest>& request, const DetailRow& row);

// After the body: the request filters the list unless the editor is open.
// True when it was applied.
using FieldFilterApply = std::function<void(DesktopApp&, std::string_view key, std::string_view value)>;
bool apply_filter_request(DesktopApp& app, const std::optional<FieldFilterRequest>& request,
                          const FieldFilterApply& apply);

// ---- Genre selector of the editor.
std::string genre_closed_text(const db::GameEditForm& form, const std::vector<db::GenreEntry>& genres,
                              const ui::UiTexts& texts);
// The "no genre" line is the selected one.
bool genre_none_selected(const db::GameEditForm& form);
void choose_no_genre(db::GameEditForm& form);
void choose_genre(db::GameEditForm& form, const db::GenreEntry& genre);

// ---- Which record each part of the band shows.

// The all-systems search with a search text, or an all-systems view.
bool tabs_show_global(const DesktopApp& app);
// The all-systems search or an all-systems view is on.
bool all_systems_mode(const DesktopApp& app);
const db::GameDetail* tab_body_detail(const DesktopApp& app);
const db::GameDetail* header_detail(const DesktopApp& app);  // header label and side art
// The star and the title show the game the header shows; the star's
// database is that game's own (the current system's, or the one of the
// row picked in an all-systems view or search).
const db::GameDetail* star_detail(const DesktopApp& app);
std::optional<std::string> star_db_path(const DesktopApp& app);
// The star's click: that game's favourite mark flips.
void toggle_shown_favorite(DesktopApp& app);
std::string detail_title(const DesktopApp& app);
// The body's text when there is no record to show.
std::string_view empty_body_text(const DesktopApp& app, const ui::UiTexts& texts);
// The id the content regions are named with.
std::int64_t displayed_game_id(const DesktopApp& app);

// ---- Geometry.

inline constexpr float kBandHeight = 203, kHeaderHeight = 28, kStripHeight = 24, kContentHeight = 150;

struct BandLayout {
    ui::ScreenRect band, header, card, strip;
    float content_width = 0, margin = 0, content_left = 0;
};
BandLayout detail_band_layout(float left, float top, float width);

// The header's RocketLauncher label: the name, or the file name dimmed
// when the name is blank; none without either.
struct RlLabel {
    std::string text;       // "⚙ " and the name
    bool dimmed = false;
    std::string edit_text;  // what the name editor starts with
    bool operator==(const RlLabel&) const = default;
};
std::optional<RlLabel> rl_label(const db::GameDetail& detail);
// A click on the label: the main window's name editor opens for the game.
void open_rl_name_editor(DesktopApp& app, const db::GameDetail& detail);

// ---- The editor.

struct EditorButtons {
    ui::ScreenRect edit, save, cancel;
};
// The three buttons at the strip's right end; the Edit button is
// `edit_width` wide (its text plus 14).
EditorButtons editor_buttons(const ui::ScreenRect& strip, float edit_width);

// The Edit button shows.
bool edit_button_shown(const DesktopApp& app);
// Edit mode from the Edit button: the form from the selected game.
void begin_edit(DesktopApp& app, std::uint64_t frame);
// F2: a multi-selection edits with an empty form, else the selected game;
// false (nothing changed) without either.
bool begin_edit_by_key(DesktopApp& app);
// Cancel and the keyboard cancel: edit mode off, the form emptied.
void cancel_edit(DesktopApp& app);

// The editor's saves; each ends edit mode only when it succeeds.
using EditSaver = std::function<vlm::Status(DesktopApp&)>;
struct EditSavers {
    EditSaver single, multi;
};
// The default savers: the selected game's form, and the multi-selection.
EditSavers default_edit_savers();
// Save: the multi-selection or the selected game. A failure keeps edit
// mode and the form and goes to the status line.
void save_edit(DesktopApp& app, const EditSavers& savers, const ui::UiTexts& texts);
// The editor's Save button and Ctrl+S: a multi-edit of several games
// first asks, with their count, and is saved once the question is
// answered; true when it asked (nothing is saved yet).
bool ask_before_multi_edit_save(DesktopApp& app);
inline constexpr float kMultiEditQuestionWidth = 380;
// The question's body: Save (or Enter) writes the games through the
// editor's save, Cancel (or Escape) goes back to the editor.
void multi_edit_save_question(DesktopApp& app, const ui::UiTexts& texts, bool& open);

// What a primary-button release at `pointer` in frame `frame` does to the
// editor's buttons.
enum class EditorClick : std::uint8_t { None, Edit, Save, Cancel };
EditorClick editor_click(const DesktopApp& app, const EditorButtons& buttons, std::uint64_t frame,
                         std::optional<ui::Point> release);

// ---- Drawing.

struct DetailPanelEnv {
    // The main window is maximised (side art shows then, or in kiosk mode).
    std::function<bool()> window_maximised;
    // Textures of the side-art images; none: the columns show placeholders.
    SideArtTextures* side_art = nullptr;
    // The list filter of a link click; none: links do nothing.
    FieldFilterApply apply_field_filter;
    EditSavers savers = default_edit_savers();
};

// The whole band, once per frame, in the current window at the cursor.
void game_detail_panel(DesktopApp& app, const ui::UiTexts& texts, DetailPanelEnv& env);

}  // namespace vlm_desktop::app
