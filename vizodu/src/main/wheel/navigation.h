#pragma once
// The wheel's navigation: navigation events and the launch guard, select
// and back, the exit confirmation, the wheel's lists (the Main Menu of
// systems and a system's games) and entering a system. Main thread only.
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vizodu/core/keys.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

using vlm_core::keys::NavEvent;
using vlm_core::keys::NavKind;

// ---- launch guard

// The keys the guard knows (Windows virtual key, physical key code): Enter,
// Space, the four arrows, F1 to F12, A to Z and 0 to 9.
struct GuardKey {
    std::uint8_t virtual_key;
    std::uint8_t code;  // SDL scan code
};
const std::vector<GuardKey>& guard_key_table();

// The table's keys held down now.
std::set<std::uint8_t> collect_held_keys(vlm::platform::KeyState& keys);
std::set<std::uint8_t> collect_held_keys(App& app);
// Whether the key is held now; true for a code outside the table and when
// the key map cannot be read.
bool key_is_physically_down(vlm::platform::KeyState& keys, std::uint8_t code);
bool key_is_physically_down(App& app, std::uint8_t code);
// Whether a release of the key waits in the window's event queue (behind
// the press being handled); false when the queue is not running.
bool release_queued(std::uint8_t code);
// The key map the application reads (the display server's unless the
// services name another).
vlm::platform::KeyState& key_state_of(App& app);

// Arms the guard: a new generation and the keys held now.
void arm_launch_guard(App& app);

// The select key was pressed; `code` is its physical key code when the
// event has one. A press counts as made when its release is queued behind
// it or the key is down now. False when the guard discards the press; otherwise
// `press_generation` follows `guard_generation` and the caller passes
// WheelSelect on.
bool accept_select_press(App& app, std::optional<std::uint8_t> code);
// The select key was released.
void select_key_released(App& app, std::uint8_t code);
// The main window got the focus: held keys released meanwhile leave the set.
void drop_released_held_keys(App& app);

// The physical key code of an SDL key event, when it fits the guard.
std::optional<std::uint8_t> physical_code_of(const SDL_KeyboardEvent& key);

// ---- navigation events

void handle_nav_event(App& app, NavEvent event);
// As above, with the instant taken as "now" for the start-up grace.
void handle_nav_event_at(App& app, NavEvent event, Clock::time_point now);

// ---- select, back and the exit confirmation

void on_select(App& app);
void on_back(App& app);
void open_exit_confirmation(App& app);
void resume_media(App& app);
// True on the Main Menu or when the current system is no known system.
bool is_top_level(const App& app);

// The game name of an entry of a list spanning several systems: its name
// without the "<gemus> > " prefix (the whole name without that prefix).
std::string game_name_of(const WheelItem& item);

// ---- wheel lists

// The current system's list with the current filter; the list of a system
// whose names are held for the search is shared with them, unfiltered or
// filtered in memory where they answer the filter.
vlm_ui::WheelItems load_list(App& app);
// Puts a new wheel over `items` in place of the current one, whose entries
// (a large system's list takes a good part of a frame to free) are freed
// on the task runtime when there is one.
void replace_wheel(App& app, vlm_ui::WheelItems items);
// Frees `items` on the task runtime when there is one, else here.
void free_wheel_items(App& app, vlm_ui::WheelItems items);
void restore_wheel_position(App& app);
void enter_system(App& app, const std::string& system);
// Puts the whole list of a system opened in two steps on the wheel once
// it has been read; with `wait`, waits for it (a key needs every entry).
// A filtered list read behind the frames is put on when it has arrived,
// never waited for.
void complete_wheel_list(App& app, bool wait);
// The current system's wheel under the current filter, the selected game
// kept where the new list has it. A large system's list that memory cannot
// answer is read on the task runtime, and the old wheel stays meanwhile.
void reload_wheel_with_filter(App& app);
void refresh_any_favorites_flag(App& app);
// The number of games of `system`'s database (0 when it cannot be read),
// counted again only when the file or its write-ahead log has changed
// since the last count.
std::uint64_t system_game_count(App& app, const SystemEntry& system);
// Counts the games of the Main Menu's selected system ahead of its texts:
// made while the window opens, the first selection then opens no database.
void count_selected_system_games(App& app);
// Reads the open system's answers for the side menu (games with a genre,
// any favourite); both false without an open system database. Called on a
// list load and after a favourite change.
void refresh_sidebar_answers(App& app);
// The switch of `on_back` to a saved system and wheel index.
void switch_to_system(App& app, const std::string& system, std::uint64_t index);

// Parses a stored wheel index: decimal digits with an optional leading "+".
std::optional<std::uint64_t> parse_wheel_index(std::string_view text);

// ---- neighbours' operations used here

// Media, theme and artwork of the new selection.
void after_navigation(App& app);
// Opens the theme archive reader, on the calling thread, when the start-up
// selection's theme is an archive that the first `after_navigation` has
// read in the background: run while the window opens, by the thread that
// builds the App. Opened there, on a worker, its libraries took the
// loader's lock just as the first frame's GL calls were looked up, which
// held that frame back by the opening's 1.5-2.5 ms.
void open_startup_theme_reader(const App& app);
// Key of the selected entry that the media follow: its system in a list of
// several systems, and its file stem (its name when that is empty); empty
// without a selection.
std::string selected_entry_key(const App& app);
// Starts a random screen transition from the old screen (the snapshot
// kept before a theme change, else one taken now); nothing before the
// engine is ready, during the intro or with transitions off.
void start_transition(App& app);
// Lets go of what belongs to the theme on screen.
void release_theme_textures(App& app);
// Starts the selected game through the launcher.
void launch_wheel_game(App& app, const std::string& system, const std::string& game, const std::string& rom,
                       const WheelItem& item);
// Drops the wheel's art textures of the context being left.
void release_wheel_textures(App& app);
// The context's own theme: none for a system; for the Main Menu the first
// of its archives that unpacks, read in the background (the picture on
// screen stays until it arrives at the frame's theme stage).
void load_theme_with_fallback(App& app);
void load_system_settings_ini(App& app);

// ---- wheel art and the pointer image

// The wheel-art key of an entry: its own system in global lists, else the
// current one; the ROM name (or the name), the name, the clone parent.
vlm_renderer::AssetKey wheel_art_key(const App& app, const WheelItem& item);
// Asks for the art around `centre` (8 entries each side, 16 while the
// wheel moves) and drops art more than 20 entries away: once the wheel
// rests, or while it moves only when the loader's cache holds more than
// `kWheelArtScrollBound` images.
inline constexpr std::size_t kWheelArtScrollBound = 240;
void prefetch_wheel(App& app, std::uint64_t centre, bool in_motion);
// Asks for the current system's pointer image, dropping the one shown.
void request_pointer_image(App& app);

}  // namespace vlm_vizodu
