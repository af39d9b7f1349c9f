#pragma once
// The game editor's text form built from a game's detail record. What it
// produces is what the save operations parse back, so showing a game and
// saving it unchanged stores the same values.
#include "desktop/src/db/games.h"

namespace vlm_desktop::db {

GameEditForm edit_form_from_detail(const GameDetail& detail);

// "Joystick" ... "Lightgun" for the codes 0 to 6, empty otherwise.
std::string_view control_display_name(std::optional<int> code);

}  // namespace vlm_desktop::db
