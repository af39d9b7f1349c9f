#pragma once
// The collection's editing windows and what their buttons do: Manage
// Genres, Manage categories, Clean database, the RocketLauncher name
// dialog and the genre assignment. Each confirmed action is a function
// over the application state, so it runs (and is tested) without a
// window; the bodies at the end draw the windows and call them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "desktop/src/app/frame/frame_services.h"
#include "desktop/src/db/games.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::ui {
class FrameGui;
struct DialogFrame;
}  // namespace vlm_desktop::ui

namespace vlm_desktop::app {

struct DesktopApp;

// ---- Manage Genres.

// Rows of the genre list are this many points apart.
inline constexpr float kGenreRowPitch = 28;
// A drag counts once the pointer moved more than this within one frame.
inline constexpr float kGenreDragThreshold = 3;

// Opens the window over the current system's genres, centred.
void open_genres_window(DesktopApp& app, ui::FrameGui* gui);
// The title bar's close: every editing state forgotten.
void close_genres_window(DesktopApp& app);
// One Escape press: ends the name editing, else cancels the pending
// deletion, else the default-genres question, else closes the window.
// True when the window closed.
bool genres_escape(DesktopApp& app);

// Where a dragged row would go: the slot nearest the pointer (0..rows),
// none when that leaves the row where it is (its own slot or the next).
std::optional<std::size_t> genre_drop_target(std::size_t from, float pointer_y, float list_top, std::size_t rows);
// The ids after the row at `from` is put before row `to` (`to` = size:
// at the end); unchanged when either is out of range.
std::vector<std::int64_t> reorder_genre_ids(std::vector<std::int64_t> ids, std::size_t from, std::size_t to);

// Each change runs in one transaction and reloads `genre_list` from the
// database whatever the outcome, so the window shows what is stored.
// Moves the row `from` before the row `to`: every genre gets its place
// 1..n as its sort order.
vlm::Status move_genre(DesktopApp& app, std::size_t from, std::size_t to);
// Leaves the genre's games without genre, then removes the genre; the
// pending deletion ends.
vlm::Status delete_genre(DesktopApp& app, std::int64_t genre_id);
// Adds the typed name (trimmed; a blank one adds nothing) and ends the
// editing.
vlm::Status save_new_genre(DesktopApp& app);
// The default genres of the interface language, those not present yet.
vlm::Status add_default_genres(DesktopApp& app);
// "Load default genres": at once on an empty list, else asks first.
void request_default_genres(DesktopApp& app);

// ---- Assign genre.

// Gives every game of `games` the genre (none: no genre) in one
// transaction on the games-write worker: all are written or none is. Once
// done, the list is reloaded; a failure is logged and shown in the status
// line. Fails at once when the write could not start.
vlm::Status assign_genre(DesktopApp& app, const std::vector<std::int64_t>& games,
                         std::optional<std::int64_t> genre_id, const ui::UiTexts& texts);

// ---- Manage categories.

// The built-in category keys, the same in every language.
std::span<const std::string_view> builtin_category_keys();
// The name equals a built-in key or one of `custom`, ASCII letters
// compared without regard to case, every other byte exactly.
bool category_name_taken(std::string_view name, const std::vector<std::string>& custom);

// Writes a system's category into its own database, which must exist; a
// missing or refusing database is logged and skipped (false then).
bool store_system_category(const std::filesystem::path& db_path, std::string_view category);

// The main menu's "Manage categories".
void open_categories_window(DesktopApp& app, ui::FrameGui* gui);
void close_categories_window(DesktopApp& app);
// Cancels the pending deletion, else closes. True when it closed.
bool categories_escape(DesktopApp& app);
// "Add": the trimmed name joins the list (kept sorted by lower-case
// form), or `category_error` says why not.
void add_custom_category(DesktopApp& app, const ui::UiTexts& texts);
// A confirmed deletion: the category leaves the list, the group order and
// the collapsed set (both stored at once), and every system that had it
// gets the empty category in memory and in its own database.
void delete_custom_category(DesktopApp& app, const std::string& name);

// ---- Clean database.

struct CleanFieldRow {
    std::string_view ui::UiTexts::*label;
    db::ClearField field;
};
// The twelve fields in the window's order.
std::span<const CleanFieldRow> clean_field_rows();

// Opened from the selection's menu: no message, every row enabled.
void open_clean_database(DesktopApp& app);
void close_clean_database(DesktopApp& app);
// Empties field `row` of every selected game in one transaction on the
// games-write worker. Once done, success: the message, the row disabled,
// the shown game read again; failure: the error shown in the window,
// nothing changed. No database or another write under way: nothing.
void clean_database_field(DesktopApp& app, std::size_t row, const ui::UiTexts& texts);

// ---- RocketLauncher name.

// The name a picked ROM file gives: the file name without its last
// extension (".hack" and ".." stay whole).
std::string rom_file_stem(const std::filesystem::path& file);
// Where the ROM picker starts: the system's Rom_Path (relative ones under
// the RocketLauncher folder, when that folder exists), else the
// program's folder.
std::filesystem::path rl_rom_start_folder(const DesktopApp& app);
void close_rl_name(DesktopApp& app);
// Stores the trimmed name as the game's RocketLauncher name on the
// games-write worker, and the window closes once it is stored; on a blank
// name or a failed save `rl_name_error` says so and the window stays with
// the name. False: the window stays open for now.
bool confirm_rl_name(DesktopApp& app, const ui::UiTexts& texts);
// The window's title: the game's file name, else "RL Name".
std::string rl_name_title(const DesktopApp& app, const ui::UiTexts& texts);

// ---- Window bodies (drawn by the main window's hosted windows).
// The body of one of the windows above or of the import windows
// (import_file_windows.h) by its window id; none for another id.
const WindowBody* database_window_body(std::string_view id);
void genres_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);
void categories_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);
void clean_database_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);
void rl_name_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);

}  // namespace vlm_desktop::app
