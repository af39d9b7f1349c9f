#pragma once
// Renaming a game of the current system and renaming a system (its
// database file in `Databases`). Both answer the window's message as the
// error text and change nothing when they fail.
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::app {

// The game's name in the current database, in the rows and records the
// main window holds, and in the global favourites of this database.
vlm::Status rename_game(DesktopApp& app, std::int64_t game_id, std::string_view typed);

// Renames the database file of system `index` to the typed name (the nine
// characters a file name cannot hold become "_"). Its favourites and its
// place in the system order follow the new name; the current system stays
// current under its new name. A failed rename reopens the old file.
vlm::Status rename_system(DesktopApp& app, std::size_t index, std::string_view typed);

}  // namespace vlm_desktop::app
