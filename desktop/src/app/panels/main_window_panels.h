#pragma once
// The main window's panels and small dialogs over the application state:
// the toolbar with its four lists, the main menu, the quick views, the
// kiosk clock and the side-art toggles, the message boxes above it, the
// hosts of the game list and detail panels, the backglass view, and the
// Assign genre, Notes, audit progress and unsaved-changes windows.
//
// What changes the state is reachable without the toolkit (the actions
// below), so every rule is tested on plain values; the drawing bodies run
// inside the frame on Dear ImGui.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/kiosk_clock.h"
#include "desktop/src/ui/toolbar/toolbar_model.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::ui {

// What the bodies reach besides the state: this frame's GUI and input
// (set by the program before each frame) and the clocks.
struct PanelEnv {
    FrameGui* gui = nullptr;
    FrameInput* input = nullptr;
    const app::FrameClock* clock = nullptr;
    const WallClock* wall_clock = nullptr;
    // The main window is maximised (the side-art toggles show then).
    std::function<bool()> window_maximised;
};

// ---- Focus numbers of the toolbar's elements.
inline constexpr int kFocusViewList = 9, kFocusShowCategories = 10, kFocusNameMode = 11, kFocusSort = 12,
                     kFocusMediaView = 13, kFocusSideArtLeft = 14, kFocusSwap = 15, kFocusSideArtRight = 16,
                     kFocusGlobalFavorites = 17, kFocusSystemFavorites = 18, kFocusRecent = 19, kFocusMenu = 20;

// ---- Actions of the toolbar's lists. All games and a genre leave an
// edited game through the one guard first (`leave_edited_game`).
void choose_all_games(app::DesktopApp& app);
void choose_genre(app::DesktopApp& app, const db::GenreEntry& genre);
void choose_name_mode(app::DesktopApp& app, bool rom_names);
void choose_sort(app::DesktopApp& app, bool by_year);
void choose_media_view(app::DesktopApp& app, app::MediaView view);
// A stepper click: the new column count, the first row, a fresh cache.
void set_artwork_cols(app::DesktopApp& app, unsigned cols);
// The list's title text for the current view.
std::string toolbar_title(app::DesktopApp& app, const UiTexts& texts);
// The media-view list's entries: "List", then the switched-on views.
std::vector<std::pair<app::MediaView, std::string>> media_view_entries(const app::SystemMediaConfig& config,
                                                                       std::string_view list_text);

// ---- Quick views and side-art toggles.
enum class QuickView : std::uint8_t { Recent, SystemFavorites, GlobalFavorites };
bool quick_view_selected(const app::DesktopApp& app, QuickView view);
// Turns the view on, or off when it is on; an edited game is left through
// the one guard first (`leave_edited_game`).
void activate_quick_view(app::DesktopApp& app, QuickView view);
enum class SideArtToggle : std::uint8_t { Right, Swap, Left };
void flip_side_art(app::DesktopApp& app, SideArtToggle toggle);

// ---- Main menu.
bool import_running(const app::DesktopApp& app);
// The entry's preparation and open flag; the window's re-centre marker
// goes through `gui` when given. The entries that make or change databases
// leave an edited game through the one guard first (`leave_edited_game`).
void run_menu_action(app::DesktopApp& app, MenuAction action, FrameGui* gui);

// ---- Assign genre.
// After the dialog: "Remove genre" (remove) and "Save"/"Close" (finish).
// The games whose genre could not be written are counted in the status
// line; the list is reloaded once after a write.
void apply_genre_dialog(app::DesktopApp& app, bool remove, bool finish, const UiTexts& texts);

// ---- Notes.
// "Save": writes the note of the selected game on the games-write worker.
// A failed write keeps the note unsaved and shows why when it ends; false
// when it cannot start. Nothing happens (true) without a database or a
// selected game.
bool save_note(app::DesktopApp& app, const UiTexts& texts);
void clear_note(app::DesktopApp& app);

// ---- Unsaved changes.
enum class UnsavedChoice : std::uint8_t { Discard, SaveAndSwitch, Cancel };
// Resolves the pending switch. A failed save keeps the editor, its
// changes and the game, with the error in the status line.
void resolve_unsaved_changes(app::DesktopApp& app, UnsavedChoice choice, const UiTexts& texts);

// ---- Drawing bodies (Dear ImGui).
void toolbar_panel(app::DesktopApp& app, const UiTexts& texts, PanelEnv& env);
void message_boxes(app::DesktopApp& app, PanelEnv& env);
void game_list_central_panel(app::DesktopApp& app, const UiTexts& texts, const app::PanelBody& list);
void game_detail_panel_host(app::DesktopApp& app, const UiTexts& texts, const app::PanelBody& detail);

// The hosted windows' bodies of this folder, by window identifier.
std::vector<std::pair<std::string_view, app::WindowBody>> main_window_bodies(PanelEnv& env);

// Installs the toolbar into the frame's services.
void install_toolbar(app::FrameServices& services, PanelEnv& env);

}  // namespace vlm_desktop::ui
