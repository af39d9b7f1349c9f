#pragma once
// The start-up steps that choose the first wheel and bring back the
// owner's settings: Simple or several-systems mode from the state keys
// and the configuration, the remembered Main Menu position, the CRT
// effect, the backglass window's size guard, the view, sound, attract
// and display settings, and the ready lines with the input unlock. Each
// acts on the App alone so it can be checked without a window. Main
// thread only.
#include <chrono>
#include <cstdint>

namespace vlm_vizodu {

struct App;

// Simple mode on the saved system (skipping the Main Menu), or several
// systems with the Main Menu on the system played last. A saved system
// that is not found gives several systems for this run only.
void choose_startup_wheel(App& app);
// The attract idle time as restored: 5 s to an hour.
std::uint32_t restored_attract_timeout(std::uint32_t seconds);
// The CRT effect's constants and switches into the renderer.
void apply_crt_settings(App& app);
// The view, sound, CRT, attract and display settings from the
// configuration copy.
void restore_view_settings(App& app);
// The closing lines of start-up; input opens unless an intro plays.
void finish_resume(App& app);

// How long the main window's resizes are held back after the backglass
// window opened, when that window never takes the focus.
inline constexpr std::chrono::seconds kBackglassResizeGuard{2};
// True while the main window's resizes are still taken as spurious; the
// guard ends by itself once its time is up.
bool backglass_resize_guard(App& app);

}  // namespace vlm_vizodu
