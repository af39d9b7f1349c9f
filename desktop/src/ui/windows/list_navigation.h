#pragma once
// Keyboard navigation of a popup list: arrows, Page Up/Down, Home and End
// move a highlight kept per list in the toolkit context, Enter is
// reported. Drawn rows take the highlight as their keyboard highlight.
#include <optional>

#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

// This frame's navigation keys (each counts once however often pressed).
struct NavigationKeys {
    bool down = false, up = false, page_down = false, page_up = false, home = false, end = false;
    bool enter = false;
};

// Takes every press of the navigation keys and Enter made without Ctrl or
// the system key out of `input` (Shift and Alt do not matter); presses
// with Ctrl stay for others.
NavigationKeys take_navigation_keys(FrameInput& input);

struct ListNavigation {
    std::optional<unsigned> highlight;  // absent until a navigation key was pressed
    bool moved = false;                 // scroll the highlight into view this frame
    bool enter = false;
};

// One frame of navigation from the stored highlight (or `current` when
// none is stored) over `count` rows.
ListNavigation navigate_list(std::optional<unsigned> stored, unsigned count, unsigned current,
                             const NavigationKeys& keys);

// The whole step for a list: reads the highlight stored under
// `state_key` (only once `shown_key` was set by an earlier call), marks
// `shown_key`, applies the keys taken from `input` and stores the
// highlight again. Keys are any two fixed, distinct ids of the caller.
ListNavigation list_key_navigation(FrameInput& input, unsigned shown_key, unsigned state_key, unsigned count,
                                   unsigned current);

// Forgets the stored highlights of the current toolkit context.
void forget_list_navigation();

}  // namespace vlm_desktop::ui
