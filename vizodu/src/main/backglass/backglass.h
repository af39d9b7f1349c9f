#pragma once
// The backglass: the second window on the cabinet's backglass display, its
// renderer, and what it shows for the selected wheel entry (the table's
// DirectB2S picture, a backglass video or image of the entry, its parent
// or its system). Main thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_list.h"
#include "vizodu/core/velmora.h"

namespace vlm_vizodu {

struct App;

// ---- pure rules

// The backglass display: the first of displays 1 to 3, leaving out the
// principal one, that is enabled with the BackglassMarquee role.
struct BackglassDisplay {
    std::uint8_t display = 0;   // 1 to 3
    std::uint32_t monitor = 0;  // as configured; 0 counts as 1
};
std::optional<BackglassDisplay> choose_backglass_display(const vlm_core::velmora::VelmoraConfig& config);

// Where the backglass window goes: the monitor's rectangle (number counted
// from 1, 0 taken as 1) in the monitor list, or none when the list has no
// such monitor (no backglass window opens then).
struct MonitorRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const MonitorRect&) const = default;
};
std::optional<MonitorRect> backglass_monitor_rect(std::uint32_t monitor, std::span<const MonitorRect> monitors);

// "/" and "\" each become "-"; nothing else changes.
std::string sanitize_media_name(std::string_view name);

// The name's backglass video ("Media/<system>/Backglass Videos/<name>.mp4")
// or image (".../Backglass Images/<name>.png"): folders matched ignoring
// ASCII case, the file by its exact name first, then by its lower-cased
// name in the folder's listing. Names that would leave the Media tree find
// nothing.
std::optional<std::filesystem::path> lookup_backglass_video(const std::filesystem::path& data_dir,
                                                            const std::string& system_folder, const std::string& name);
std::optional<std::filesystem::path> lookup_backglass_image(const std::filesystem::path& data_dir,
                                                            const std::string& system_folder, const std::string& name);

// The native backglass folder of a system's "b2s_path" value: an absolute
// value as it is, a relative one below the program's folder.
std::filesystem::path b2s_folder(const std::string& value, const std::filesystem::path& exe_dir);

// ---- an outside backglass program's window

struct B2sWindowQuery {
    std::uint32_t pid = 0;
    bool found = false;
};
// Called once per top-level window: false (stop) once a visible window of
// the query's process is found.
bool b2s_window_enum_proc(const vlm::platform::TopLevelWindow& window, B2sWindowQuery& query);
// One step of the focus watch on `b2s_watch_pid`'s window: the main window
// is raised when that window first shows and whenever it takes the focus;
// the watch ends once the main window keeps the focus.
void watch_b2s_focus(App& app, vlm::platform::WindowList& windows, bool main_focused);

// ---- operations on the application state

// Opens the backglass window on its display, hidden, with a renderer that
// shares the main renderer's GL objects, else one of its own; none when the
// display's monitor is not connected (logged, and the backglass stays off).
void init_backglass_window(App& app);
// Ends the outside program and closes the window with its renderer and
// video; the picture's texture id is dropped with the renderer's store.
void reset_backglass(App& app);
// Ends an outside backglass program and the state tied to it.
void kill_b2s_process(App& app);
// Puts an image file on the backglass.
void show_backglass_image(App& app, std::filesystem::path path);
// Starts a backglass video player.
void start_backglass_video(App& app, std::filesystem::path path);
// Chooses what the backglass shows for the entry with this key.
void update_backglass(App& app, const std::string& key);
// The tick's backglass video stage: a DirectB2S picture read on the task
// pool is applied while the selection still matches; the video's newest
// frame becomes the picture.
void backglass_video_stage(App& app);
// The tick's watch of the outside backglass program: polled without
// waiting (let go of once it has ended) and its window kept from holding
// the focus.
void backglass_program_stage(App& app);
// Draws and presents the backglass window: black, then the picture,
// stretched when still, with its aspect kept when a video frame. The first
// successful present makes the window visible.
void present_backglass(App& app);

}  // namespace vlm_vizodu
