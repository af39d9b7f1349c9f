#pragma once
// The window side of the shell: start-up on resume (main window, renderer,
// loader, audio, video), the window-event handler with frame pacing, the
// orderly exit, and the process entry.
#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "platform/frame_capture.h"
#include "platform/single_instance.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// What the handlers ask of the window loop.
struct LoopControl {
    enum class Flow { Poll, WaitUntil };
    bool exit = false;
    Flow flow = Flow::Poll;
    Clock::time_point wait_until{};
    bool redraw_main = false;
    // Set when the main window could not be made: the loop ends with it.
    std::optional<std::string> failure;
};

// ---- pure rules of start-up on resume

struct MonitorChoice {
    std::optional<int> index;  // none: the primary monitor
    std::optional<std::uint32_t> configured_monitor;  // for the debug line (number counted from 1)
    std::optional<int> missing_index;                 // for the warning
};
// The principal display's monitor number (or `vlm_monitor` when it has
// none) against a list of `monitor_count` monitors.
MonitorChoice choose_monitor(const VelmoraConfig& config, int monitor_count);

// An enabled display other than the principal one has the role
// BackglassMarquee.
bool backglass_display_present(const VelmoraConfig& config);
// The principal display is turned (and the cabinet is no virtual pinball).
bool principal_rotated(const VelmoraConfig& config);

// Master volume, music and effects volumes, click interval and the two
// sound switches the shell puts into a new engine.
void configure_audio(AudioEngine& engine, std::uint8_t sound_mode, float sound_volume);

// ---- pure rules of the frame

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};
// Where a w x h image goes on a W x H surface: stretched over it, or
// fitted inside it, centred.
Rect backglass_rect(float surface_w, float surface_h, float image_w, float image_h, bool stretch);


// ---- handlers

// Turns the main display as configured; the orientation it had (0-3),
// kept for the orderly exit, or 4 when it was not turned.
std::uint8_t rotate_main_display(const VelmoraConfig& config, vlm::platform::DisplayControl* displays);
// The main window as the configuration asks for it, on its monitor, with
// the main display turned first; opened before the App exists, so that the
// App is built while the window system makes the window.
struct MainWindow {
    SharedWindow window;
    std::array<std::uint32_t, 2> size{};  // logical size
    std::uint8_t saved_orientation = 4;   // 0-3, 4: nothing to restore
};
vlm::Result<MainWindow> open_main_window(const VelmoraConfig& config, std::array<std::uint32_t, 2> size,
                                         bool fullscreen, vlm::platform::DisplayControl* displays);
// The size open_main_window makes the window: `size` (kept within 1 to
// 16384, and within the principal display's monitor), or in full screen
// the size of that monitor.
std::array<int, 2> main_window_size(const VelmoraConfig& config, std::array<std::uint32_t, 2> size, bool fullscreen);
// The name labels of the first screen's wheel on a surface of that size,
// rasterised ahead for the first frame (it then only uploads them); run
// while the window opens. Labels the first frame does not draw are let go
// of once it has been shown.
void prerender_startup_labels(App& app, std::array<int, 2> surface);
// Hands the opened window, its size and the orientation to restore to the App.
void adopt_main_window(App& app, MainWindow opened);
// Gives the main window its icon; called once the first frame is on the
// screen, which it never shows in (drawing the picture and handing its
// quarter megabyte to the window system held the first frame back a
// millisecond).
void set_main_window_icon(App& app);
// The start-up steps that need no window, run while it opens: the start-up
// wheel and its position, then the asset loader with the first screen's art
// asked for, so that it decodes meanwhile, and the systems' favourites
// counted.
void prepare_resume(App& app);
// Builds everything that needs the main window, which the App has been
// given by `adopt_main_window`.
void resumed(App& app, LoopControl& loop);
// SDL's pads and the gamepad library, once the first frame has been drawn:
// their start (the controller database, the devices) held the window back
// by a few milliseconds. The pad workers, started with the App, list no
// pad until then.
void start_pads(App& app);
// The audio engine's output, asked for by `resumed`, starts opening; called
// once the first frame has been drawn.
void start_audio_opening(App& app);
// Once the output has opened, the engine is made on it, set up from the
// sound settings and started on the current system's music ("Audio engine
// ready"); an output that could not open is logged ("Audio init failed")
// and the cabinet goes on without sound. Called every loop turn.
void take_opened_audio(App& app);
// One window event (main or backglass window).
void window_event(App& app, LoopControl& loop, const SDL_Event& event);
// The redraw of the main window: one paced frame.
void redraw_main(App& app, LoopControl& loop);
// End of a main-window frame: the orderly exit when it was asked for,
// else the next redraw (at once while the loop is active, else after 50 ms).
void end_of_frame(App& app, LoopControl& loop);
// The orderly exit. `power_off`: the exit was confirmed with "Sí" in the
// exit dialog, so the computer is powered off when the configuration asks
// for it; every other exit leaves the computer on.
void run_on_close(App& app, bool power_off = false);

// The tick and the frame composition (the current screen: an empty
// cabinet frame).
void update(App& app, float dt);
void render_frame(App& app);
// The drawing surface and layout the wheel is placed for (1920 x 1080
// without a renderer).
WheelPlacement wheel_placement(const App& app);
// Fills the frame's wheel records from the wheel's layout.
void place_wheel(App& app);
// The debug overlay's values, read from the cabinet for this frame: the
// system and the selected entry, its place in the wheel, the filters, the
// wheel's entrance, the GPU and the frame time. The transition and asset
// fields are kept by the stages that own them.
void fill_frame_stats(const App& app, vlm_renderer::FrameStats& stats);

// Automated runs: count frames, keep the last one for a screenshot.
struct Automation {
    vlm::platform::AutomationSettings settings;
    std::uint64_t frames = 0;
    std::vector<std::uint8_t> last_frame;
    std::uint32_t width = 0, height = 0;
    std::optional<Clock::time_point> first_present;
    // Added to every drawn frame ($VLM_FRAME_DELAY_MS): a slow machine's
    // frames, for tests of what a long frame does to input.
    std::chrono::milliseconds frame_delay{0};
};

// Runs the window loop until the application asks it to leave.
vlm::Status run_event_loop(App& app, Automation& automation, vlm::platform::InstanceGuard* instance);

// The heap stretch the cabinet has backed by huge pages from the start:
// none. The first touch of a huge page clears all of its 2 MiB, and the
// heap's growth through a stretch of them (the GL driver's buffers, the
// wheel's lists) cost the main thread 2 to 43 ms of clearing before the
// first frame, more than the small pages' faults it spared, and as much
// again from one start to the next.
inline constexpr std::size_t kStartupHugeHeap = 0;

// The whole program: start-up, loop, teardown. Returns the exit code.
int user_main();

}  // namespace vlm_vizodu
