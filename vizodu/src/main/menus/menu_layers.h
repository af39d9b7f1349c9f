#pragma once
// What the layers above the wheel (sidebar, settings menu, About, exit
// confirmation, pickers, on-screen keyboard) do with the key presses the
// keyboard hands them. The keyboard decides which layer gets a press; these
// handlers decide what the press does there. Main thread only.
#include <string>

#include "vizodu/core/keys.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu::layers {

using vlm_core::keys::KeyEvent;

// Any fresh press while About is shown: About closes, the sidebar returns.
void about_key(App& app, const KeyEvent& event);
// A fresh press while the settings menu is open.
void settings_key(App& app, const KeyEvent& event);
// A fresh press while the exit confirmation is open.
void exit_confirm_key(App& app, const KeyEvent& event);
// The sidebar key (the on-screen keyboard closed): opens or closes the sidebar.
void toggle_sidebar(App& app);
// A fresh press while the system picker is open.
void system_picker_key(App& app, const KeyEvent& event);
// A fresh press while the letter picker is open.
void letter_picker_key(App& app, const KeyEvent& event);
// Escape while the on-screen keyboard is open: the keyboard closes, the
// sidebar stays.
void close_keyboard(App& app);
// Escape while the sidebar is open: the sidebar closes.
void close_sidebar(App& app);
// Any other fresh press while the on-screen keyboard is open.
void keyboard_key(App& app, const KeyEvent& event);
// One of the keys the cabinet is driven by, as the controls profile names
// them: on the on-screen keyboard they type nothing.
bool is_cabinet_key(const ProfileKeys& keys, const KeyEvent& event);
// The letter or digit of the on-screen keyboard a physical key typed (its
// letters upper-cased as the grid shows them); none for any other key.
std::optional<std::string> keyboard_character(const VizoduTexts& tx, const KeyEvent& event);
// A fresh press while the sidebar is open; false when the sidebar has no
// use for the key (it is then dropped).
bool sidebar_key(App& app, const KeyEvent& event);

// The system picker's choice: Simple mode on the highlighted system,
// remembered in the state database, and the system entered.
void choose_single_system(App& app);
// Closes the letter picker, its lists emptied.
void close_letter_picker(App& app);
// `key_start` on the on-screen keyboard's highlighted key.
void type_on_keyboard(App& app);
// Removes the last whole character (not byte) of a UTF-8 text.
void drop_last_character(std::string& text);

// Stops the wheel where its selection stands.
void stop_wheel(App& app);
// Pauses the videos behind a layer that covers the wheel.
void pause_for_layer(App& app);

}  // namespace vlm_vizodu::layers
