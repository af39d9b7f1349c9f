#pragma once
// Two keyboard aids of the game list: type-ahead find (letters typed in
// quick succession jump to the first name starting with them, in whichever
// list is on screen) and the search suggestions' pop-up keys and lines.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/ui/windows/frame_gui.h"
#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

// Keys at most this far apart make one word.
inline constexpr std::chrono::milliseconds kTypeAheadPause{800};

// What type-ahead took out of a frame's input: the first character of the
// last typed text that is no control character, and whether Backspace was
// pressed (once however often).
struct TypeAheadKeys {
    std::optional<std::string> character;  // one UTF-8 character
    bool backspace = false;
};
TypeAheadKeys take_type_ahead_keys(FrameInput& input);

// Which list type-ahead works on.
enum class TypeAheadList { search_results, all_systems_view, current_system };
TypeAheadList type_ahead_list(const app::DesktopApp& app);

// One frame of type-ahead on the list shown in an area `area_height`
// high (the caller checked that the list has the keyboard and nothing else
// wants the keys). True when a repaint is due.
bool type_ahead_step(app::DesktopApp& app, const TypeAheadKeys& keys, app::Clock::time_point now, float area_height);

// The first item shown once item `index` of `count` is brought into view.
// The all-systems lists: scrolled only as far as needed, `rows` full rows.
std::size_t all_systems_scroll_to(std::size_t top, std::size_t index, std::size_t rows, std::size_t count);
// The text list: the start of the item's column, `rows` per column.
std::size_t text_list_scroll_to(std::size_t index, std::size_t rows, std::size_t count);
// The artwork grid: the item's row centred.
std::size_t grid_scroll_to(std::size_t index, unsigned columns, float area_height, std::size_t count);

// ---- Suggestion pop-up.

// The search row's text field.
inline constexpr const char* kSearchFieldId = "##search_field";

// The pop-up's keys for this frame (arrows, Enter, Tab taken; Escape left
// in). Applying an entry goes through `apply_suggestion`. False when the
// pop-up is not drawn this frame.
bool suggestion_popup_keys(app::DesktopApp& app, FrameInput& input);
// Applies the entry (`apply_search_suggestion`); the search field shows
// the text it leaves even while it is being edited.
void apply_suggestion(app::DesktopApp& app, std::size_t index);

// One entry as drawn: the badge ("pub", "genre" or none) and the text
// after the prefix, cut by characters to fit the 260-wide pop-up.
struct SuggestionLine {
    std::string_view badge;
    std::string text;
    float badge_width = 0;  // 0 without a badge
    float text_offset = 0;  // from the row's left edge
};
SuggestionLine suggestion_line(std::string_view entry);

inline constexpr float kSuggestionPopupWidth = 260;
// The pop-up's keys, then the pop-up under the search field `field` when
// it is open; a click applies an entry, a release elsewhere closes it.
void suggestion_popup(app::DesktopApp& app, const ScreenRect& field);

}  // namespace vlm_desktop::ui
