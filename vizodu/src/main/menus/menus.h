#pragma once
// The sidebar's and the settings menu's own work: which sidebar rows the
// cursor may rest on, what each sidebar entry does (favourites, Simple and
// Multiple mode, About, the exit), and the settings menu's cursor, entries
// and attract-timeout editor. The keyboard hands the keys over (see
// menu_layers.h). Main thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vizodu/core/keys.h"
#include "vizodu/ui/wheel_items.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/wheel/lists.h"

namespace vlm_vizodu {

// ---- sidebar rows

// The answers the sidebar rule reads besides the App itself; the database
// answers are those kept by `refresh_sidebar_answers` (read when the
// sidebar opens and after a favourite change).
struct SidebarContext {
    const App& app;
    bool has_genres = false;
    bool has_favourites = false;
    bool global_favourites = false;
    bool has_recent = false;
    bool game_selected = false;
    bool selected_is_favourite = false;
};
SidebarContext sidebar_context(const App& app);

inline constexpr std::uint64_t kSidebarRows = 13;

// True when the cursor must not stop on `row` (rows above 8 never).
bool sidebar_row_skipped(const SidebarContext& ctx, std::uint64_t row);
// The next row below / above `row` that is not skipped; `row` itself when
// there is none (no wrap-around).
std::uint64_t sidebar_row_below(const SidebarContext& ctx, std::uint64_t row);
std::uint64_t sidebar_row_above(const SidebarContext& ctx, std::uint64_t row);
// The first of the wheel's entries named exactly `name`, byte for byte.
std::optional<std::size_t> find_wheel_entry(std::string_view name, const vlm_ui::WheelItems& items);

// Reads whether the play history holds an entry (sidebar row 6).
void refresh_sidebar_recent(App& app);
// Opens the sidebar over the wheel: the wheel stops, the videos pause and
// its answers are read.
void open_sidebar(App& app);
// Closes it for an entry's action: the event loop runs again, the players'
// paused flags stay.
void close_sidebar_for_action(App& app);
// `key_start` on the sidebar's current row.
void sidebar_activate(App& app);
// Writes the selected entry's favourite flag to the database of the
// entry's own system and follows it in the wheel once it is written
// (submit_write); false (with a warning) when the database cannot be
// opened or the write fails at once, true when it was written or handed to
// the writer. The sidebar closes either way.
bool set_selected_favourite(App& app, bool favourite);
// Simple mode's way back to the Main Menu of all systems.
void return_to_multiple_mode(App& app);
void open_about(App& app);
void open_system_picker(App& app);

// ---- settings menu

inline constexpr std::uint64_t kSettingsRows = 11;
inline constexpr std::uint64_t kEditingTimeout = 99;

bool settings_row_usable(const App& app, std::uint64_t row);
// Opens the menu from the sidebar (the sidebar closes) or, with
// `from_sidebar` false, from attract mode.
void open_settings_menu(App& app, bool from_sidebar);
// Frees every cached menu text so the next frame rasterises them anew.
void refresh_settings_texts(App& app);
// `key_start` on a row while browsing.
void settings_act(App& app, std::uint64_t row);
// The timeout editor's confirm and cancel.
void confirm_attract_timeout(App& app);
void cancel_attract_timeout(App& app);

// The attract-timeout editor's arrows on whole seconds: minutes up / down,
// five seconds right / left, never above 60:00 nor below 0:05.
enum class TimeoutStep { MinuteUp, MinuteDown, SecondsUp, SecondsDown };
std::uint32_t step_attract_timeout(std::uint32_t seconds, TimeoutStep step);

}  // namespace vlm_vizodu
