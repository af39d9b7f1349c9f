#pragma once
// The media preview of the side panel as plain values: the size of the
// preview area, the PLAY / RAND row, when the buttons act, and what one
// frame does with the preview player's latest frame.
#include <chrono>
#include <cstdint>
#include <optional>

#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {
struct DesktopApp;
}

namespace vlm_desktop::ui {

// Focus areas of the main window that belong to the two buttons.
inline constexpr int kFocusPlayButton = 5;
inline constexpr int kFocusRandomButton = 6;

// Room the panel keeps below the preview: the button row (36 with its
// spacing), 4 points and 180 for the systems browser.
inline constexpr float kPreviewBelowRoom = 36 + 4 + 180;
inline constexpr float kPreviewMinHeight = 60;
inline constexpr float kPreviewButtonRowHeight = 32;

// A float truncated to unsigned 32 bits: negative (and NaN) gives 0,
// anything too large the largest value.
std::uint32_t saturate_to_u32(float value);

struct PreviewAreaSize {
    float width = 0, height = 0;
    std::uint32_t pixel_width = 0, pixel_height = 0;
    bool operator==(const PreviewAreaSize&) const = default;
};
// A 4:3 box over the full width that leaves room for the rest of the
// panel, never lower than 60.
PreviewAreaSize preview_area_size(float available_width, float available_height);

struct PreviewButtonRow {
    ScreenRect play, random;
};
// The two buttons of a row `width` wide at (left, top): PLAY takes three
// quarters of what is left after the margins, RAND the rest.
PreviewButtonRow preview_button_row(float left, float top, float width);

struct PreviewButtonsEnabled {
    bool play = false, random = false;
    bool operator==(const PreviewButtonsEnabled&) const = default;
};
// PLAY: a selected game whose record has a file name; RAND: two rows or
// more. Neither while several games are marked.
PreviewButtonsEnabled preview_buttons_enabled(const app::DesktopApp& app);

enum class PreviewButton { play, random };
enum class PreviewAction { none, launch, random_pick };
// One frame of a button: a click moves the keyboard focus to it (enabled
// or not); a click or Enter while it holds the focus triggers it when it
// is enabled and nothing holds it back (the editor, a running launch for
// PLAY). The caller carries out the action.
PreviewAction preview_button_press(app::DesktopApp& app, PreviewButton button, bool enabled, bool clicked,
                                   bool enter_pressed);

// ---- The video.

// What the panel knows of the preview player this frame.
struct PreviewPlayerFacts {
    bool present = false;
    std::uint64_t frame_serial = 0;  // 0: the slot is empty
    bool frame_copied = false;       // a copy was taken (the slot was not busy)
    bool paused = false;
    bool playing = false;  // its worker runs (not stopped, not given up)
};

inline constexpr Millis kPreviewVideoRepaint{16};
inline constexpr Millis kPreviewWaitRepaint{50};

struct PreviewVideoStep {
    bool upload = false;  // the copied frame replaces the texture's contents
    bool draw = false;    // the frame texture and the sound badge are painted
    std::optional<Millis> repaint;
    bool operator==(const PreviewVideoStep&) const = default;
};
// The texture is uploaded only when the player has a newer frame than the
// one it holds; a frame already uploaded is drawn again without a copy.
// A playing video asks for a repaint in 16 ms; waiting for a first frame
// within 50 ms; a paused, stopped or failed player for none.
PreviewVideoStep preview_video_step(const PreviewPlayerFacts& player, std::optional<std::uint64_t> uploaded_serial,
                                    bool video_path_set);

// The sound badge's click: the preview sound flips, the configuration is
// to be saved and the playing video restarts with the new setting.
void toggle_preview_audio(app::DesktopApp& app);

}  // namespace vlm_desktop::ui
