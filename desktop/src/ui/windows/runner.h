#pragma once
// The GUI runner: sleeps until input arrives or the earliest repaint the
// last frame asked for is due, gathers the frame's input, lets the
// application filter and draw it, renders and presents. Background
// threads wake it with `wake_gui_runner`.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <SDL.h>

#include "desktop/src/ui/windows/imgui_frame_gui.h"

namespace vlm_desktop::ui {

struct RunnerSlots {
    // Edits the frame's raw input before anything else sees it.
    std::function<void(FrameInput&)> raw_input_hook;
    // One frame of the application.
    std::function<void(FrameInput&, FrameGui&)> update;
    // Called once, after a close request went ahead, before the runner returns.
    std::function<void()> on_exit;
    // After each presented frame with the drawable's size (screenshots).
    std::function<void(int width, int height)> frame_drawn;
    // Asked after each frame: true ends the run through the orderly exit.
    std::function<bool()> should_exit;
    // Asked before every frame and, while the runner sleeps, at least every
    // kStopPollInterval: true ends the run through the orderly exit at once,
    // with no frame and no question (the program was told to stop).
    std::function<bool()> stop_requested;
    // Between frames, before waiting (e.g. another copy asked to be raised).
    std::function<void()> between_frames;
    // Draw frames back to back instead of waiting (automated runs).
    bool continuous = false;
    // The colour the window is cleared with before each frame.
    float clear_rgba[4] = {9 / 255.0f, 9 / 255.0f, 9 / 255.0f, 180 / 255.0f};
};

// The longest sleep between two looks at `stop_requested`.
inline constexpr Millis kStopPollInterval{100};

// How long the runner may sleep: none when a repaint is due now, the time
// left to the earliest deadline, or indefinitely (nullopt).
std::optional<Millis> runner_wait(std::optional<Millis> repaint_after, bool input_last_frame, bool continuous);

// The screen is at rest when the runner may sleep with no frame due for a
// while: nothing animates, no job is polled for, no window is settling.
inline constexpr Millis kRestHorizon{1000};
// How long the runner, at rest, waits without an event before it logs
// "[frame] en reposo" (so a moving pointer writes no line per step).
inline constexpr Millis kRestQuiet{100};
bool runner_at_rest(std::optional<Millis> wait);

// Where the events gathered for one frame stop: a key or text event that
// follows a pointer button waits, with everything after it, for the next
// frame, so the button acts with the keys of its own moment (a click and
// then Ctrl+A, read in one slow frame, are not a Ctrl+click after a
// select-all). `button_held`: a button's release held over from the last
// frame acts in this one, as if it came first. The index of the first
// event left for the next frame.
std::size_t frame_events_end(const std::vector<SDL_Event>& events, bool button_held = false);

// Runs frames until a close request goes ahead or `should_exit` says so.
void run_gui(SDL_Window* window, ImGuiFrameGui& gui, RunnerSlots& slots);

// Wakes the runner from another thread (a job finished).
void wake_gui_runner();

}  // namespace vlm_desktop::ui
