#pragma once
// The desktop's own push buttons and small themed controls. Each widget
// has a pure part (its colours for a pointer state, from the stored
// palette) and a thin painting part over Dear ImGui.
//
// Labels follow the toolkit's id rule: text after "##" is not drawn, so
// two buttons with the same caption stay apart as "Go##first",
// "Go##second".
#include <optional>

#include <imgui.h>

#include "desktop/src/ui/toolbar/theme_palette.h"

namespace vlm_desktop::ui {

// ---- Colour maths on stored (premultiplied) colours.

// Red, green and blue times 1.15, kept within 0..255 and truncated; opaque.
Rgba brighten(Rgba c);
// Each stored byte, alpha included, times `f`, rounded and kept within
// 0..255: darker and more transparent.
Rgba dim(Rgba c, float f);
// White at 12 and 22 of 255, the buttons' upper gloss band.
Rgba gloss(bool hovered);

// ---- Push buttons.

enum class PushButtonKind { danger, success, primary, action };

// The pointer's state over a button and whether it is enabled (the danger
// and success buttons always are).
struct ButtonState {
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;  // held down on the button
};

struct PushButtonLook {
    Rgba fill, border, text;
    std::optional<Rgba> gloss;  // the upper band, when drawn
    bool hand_cursor = false;
};

// The base fill, border and text colour of a kind, from `palette` (the
// stored one; Dark's when none is stored).
struct PushButtonColours {
    Rgba fill, border, text;
};
PushButtonColours push_button_colours(PushButtonKind kind, const ThemePalette& palette);

// The self-painted look for one pointer state.
PushButtonLook push_button_look(PushButtonKind kind, const ThemePalette& palette, ButtonState state);

// The stored theme asks for the toolkit's standard buttons: it is stored
// and it is not Dark.
bool classic_widget_style();

// What a drawn widget reports.
struct WidgetResponse {
    ImVec2 min{}, max{};
    bool hovered = false;
    bool pressed = false;  // the primary button is held down on it
    bool clicked = false;  // primary click (never while disabled)
    float height() const { return max.y - min.y; }
};

inline constexpr float kPushButtonHeight = 24;
inline constexpr float kClassicButtonMinHeight = 20;

// Fixed-width push buttons, 24 high (classic style: at least width x 20,
// growing with the label).
WidgetResponse danger_button(const char* text, float width);
WidgetResponse success_button(const char* text, float width);
WidgetResponse primary_button(const char* text, float width, bool enabled = true);
WidgetResponse action_button(const char* text, float width, bool enabled = true);
// The download windows' on/off button: the action button, clickable and
// green while `on`, grey-blue and only sensing the pointer otherwise.
inline WidgetResponse toggle_button(const char* text, float width, bool on) {
    return action_button(text, width, on);
}

// A tab of a window's tab row, `width` x 24 with its top corners rounded:
// the selected one on the card fill with an accent outline, the others on
// the button fill. Every tab answers clicks, selected or not.
WidgetResponse tab_button(const char* text, float width, bool selected);

// ---- Compact icon button: the small "−"/"+" steppers, 22 x 24.

struct CompactButtonLook {
    Rgba fill, border, text;
    bool hand_cursor = false;
};
CompactButtonLook compact_button_look(const ThemePalette& palette, bool disabled, bool hovered);
// True when clicked while not disabled.
bool compact_icon_button(const char* text, bool disabled, const ThemePalette& palette);
inline bool step_button(const char* text, bool disabled, const ThemePalette& palette) {
    return compact_icon_button(text, disabled, palette);
}

// ---- Painting helpers shared by the custom widgets.

enum class TextAnchor { left, centre, right };
// The current window's text drawn at `size` points while it lives.
class ScopedFontSize {
public:
    explicit ScopedFontSize(float size);
    ~ScopedFontSize();
    ScopedFontSize(const ScopedFontSize&) = delete;
    ScopedFontSize& operator=(const ScopedFontSize&) = delete;

private:
    float old_;
};

// An item of exactly `size` at the layout cursor, named `id`, sensing
// clicks (`clickable`) or only the pointer. `visible` is false when the
// item is clipped away; the response then holds only the rectangle.
WidgetResponse allocate_item(const char* id, ImVec2 size, bool clickable, bool& visible);

// `text` at `size` points, its `anchor` edge at x, vertically centred on y.
void paint_text(ImDrawList* list, ImVec2 at, TextAnchor anchor, float size, const char* text, Rgba colour);

}  // namespace vlm_desktop::ui
