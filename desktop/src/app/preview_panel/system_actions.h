#pragma once
// The systems browser's two action menus as plain values and effects: the
// single-system menu (configure, audit, genres, rename, four exports,
// scrape, delete database) and the menu of several picked systems
// (exports, audit, merge, delete). The rows are a table; an action is a
// function over the application state, the native dialogs reached through
// a dialog frame, so the tests drive them with fake dialogs. Every action
// closes its menu. The list exports are made on a worker thread and saved
// when they are ready.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/file_pickers.h"

namespace vlm_desktop::app {
struct DesktopApp;
}

namespace vlm_desktop::ui {

enum class SystemAction {
    configure,
    audit,
    genres,
    rename,
    export_csv,
    export_excel,
    export_html,
    export_xml,
    scrape,
    delete_database,
};

enum class SelectedSystemsAction {
    export_csv,
    export_excel,
    export_html,
    export_xml,
    audit,
    merge,
    delete_selected,
};

// One row of a menu: its icon, its label, a separator above it and the
// danger look (always filled, white when hovered).
template <class Action>
struct ActionMenuRow {
    Action action;
    std::string_view icon;
    std::string_view UiTexts::*label;
    bool separator_before = false;
    bool danger = false;
};

std::span<const ActionMenuRow<SystemAction>> system_menu_rows();
std::span<const ActionMenuRow<SelectedSystemsAction>> selected_systems_menu_rows();

// "Scrape system…" needs an IGDB client id or a TheGamesDB key; the
// other rows are always enabled.
bool system_action_enabled(const app::DesktopApp& app, SystemAction action);

// Carries out `action` for listed system `index` and closes the menu.
void run_system_action(app::DesktopApp& app, std::size_t index, SystemAction action, DialogFrame& dialogs);

// "1 system selected" or "{count} systems selected".
std::string selected_systems_header(const UiTexts& texts, std::size_t count);

// The picked systems as indices into the system list, in list order.
std::vector<std::size_t> selected_system_indices(const app::DesktopApp& app);

// Carries out `action` for the picked systems and closes the menu. The
// exports and the audit end the multi-selection; merge and delete keep it
// for the window they open.
void run_selected_systems_action(app::DesktopApp& app, SelectedSystemsAction action, DialogFrame& dialogs);

// Once per frame: when the list export an action started is ready, asks
// where to save it and writes it (the file replaced whole), saying in the
// success box or the status line how it went.
void finish_list_export(app::DesktopApp& app, DialogFrame& dialogs);

// ---- Drawing, inside the menu frames the systems browser hosts.

// The single-system menu's rows in a `width` wide frame; the clicked
// row's action, if any (a disabled row takes no clicks).
std::optional<SystemAction> draw_system_actions_menu(const app::DesktopApp& app, const UiTexts& texts, float width);
// The multi-selection menu: its header for `count` systems, then its rows.
std::optional<SelectedSystemsAction> draw_selected_systems_menu(const UiTexts& texts, std::size_t count, float width);

}  // namespace vlm_desktop::ui
