#pragma once
// Selecting a game: its record, its note, its preview media (a video, else
// an image, else the "No Video" media) handed to the preview player, and
// the backglass content; the same for an entry of a cross-system view; the
// re-selection after a list reload; and the random pick of another game.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/app/preview/media_lookup.h"
#include "desktop/src/db/edit_form.h"

namespace vlm_desktop::app {

struct DesktopApp;

// The lookups' view of the application: the media root, whether the
// program's folder is known, the main display's rotation and the cached
// "Video" folder of the last system.
MediaContext media_context(const DesktopApp& app);

// Stops the preview panel's video (through the test hooks when set).
void stop_preview_player(DesktopApp& app);

// The display name of the current system: the database file's stem with
// "_" shown as a space, or the language's "Unknown system".
std::string current_system_name(const DesktopApp& app);

// The detail panel's editor is open (on one game or on several).
bool editor_open(const DesktopApp& app);

// How many games saving the editor writes to when it holds a multi-edit of
// several marked games; 0 otherwise (one game, or no multi-edit).
std::size_t multi_edit_count(const DesktopApp& app);

// Unmarks every game. A large selection's marks are freed on a thread of
// their own: freeing a hundred thousand of them holds a frame for tens of
// milliseconds.
void clear_marks(DesktopApp& app);
// Leaves the editor without saving: its form is emptied.
void leave_editor(DesktopApp& app);
// The one way into the editor, on the selected game or (`multi`) on every
// selected game: the detail panel's editor opens in edit mode, so Escape
// drops the edit, Ctrl+S saves it and every way out asks first.
void enter_editor(DesktopApp& app, db::GameEditForm form, bool multi = false);

// The one guard of an edited game. Every way of leaving it — another
// system, a search, a filter, an import, a window that reloads the list —
// hands its step here: without an open editor `leave` runs now (true).
// With one it waits in `pending_leave` while the unsaved-changes question
// asks (false): "Discard" and "Save & switch" close the editor and run it,
// "Cancel" drops it and the edit stays. A newer way out replaces a waiting
// one. Another game of the list waits in `pending_select` instead
// (`select_game`), behind the same question.
bool leave_edited_game(DesktopApp& app, std::function<void(DesktopApp&)> leave);
// The unsaved-changes question is open: a game or another way out waits.
bool unsaved_question_open(const DesktopApp& app);

// Selects a game of the current system. Without `force` the selected game
// is left alone; with it the selection is rebuilt (after a load, at
// start-up, after a list reload). An open editor is left without saving.
// A changed note is written first; when that fails nothing changes (the
// note stays unsaved on its game) and the status line says why.
void select_game_inner(DesktopApp& app, std::int64_t game_id, bool force = false);

// Selects entry `index` of the cross-system view (`global_rows`): its
// record from its own database, opened read-only, and its media.
void global_view_select(DesktopApp& app, std::size_t index);
// The preview media and the backglass of a game of the cross-system views
// or of the all-systems search, from `system`'s media folders.
void show_global_game_media(DesktopApp& app, const db::GameDetail& game, const std::string& system);

// After a scrape: the selected game's preview media looked up again; a
// video that differs from the playing one is started.
void refresh_preview_media(DesktopApp& app);

// After a list reload: the selected game again, or an empty preview.
void reselect_or_clear_preview(DesktopApp& app);

// The position the random pick takes among `count` candidates for a wall
// clock reading: its nanoseconds (42 before 1970) xor 0xDEADBEEF, one
// xorshift32 step, modulo the count.
std::size_t random_pick_position(std::chrono::system_clock::time_point now, std::size_t count);

// Picks another game at random, avoiding the last ten picks of the system.
void pick_random_game(DesktopApp& app,
                      const std::function<std::chrono::system_clock::time_point()>& clock = std::chrono::system_clock::now);

// The backglass of a game: its DirectB2S file from the system's "b2s_path"
// folder, else backglass media of the game, its parent or the system.
// Every call clears the previous content first.
void load_backglass_b2s(DesktopApp& app, std::string_view key, const std::optional<std::string>& parent);

}  // namespace vlm_desktop::app
