#pragma once
// What the shell's parts (resume, frame, window events, loop, exit) share
// among themselves.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "common/log.h"
#include "vizodu/src/main/app.h"
#include "vizodu/src/main/shell.h"

namespace vlm_vizodu::shell_detail {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;
using vlm_core::velmora::DisplayRole;
using vlm_core::velmora::DisplayRotation;

std::uint32_t window_id(const SharedWindow& w);

// The selected entry's game key: its file stem, or its name without one.
std::optional<std::string> selected_key(const App& app);

// Opens the backglass window on the first enabled non-principal display
// with the BackglassMarquee role, hidden, with a renderer of its own.
void init_backglass_window(App& app);
// Drops the backglass window, its renderer, texture and video.
void reset_backglass(App& app);
// Shows the backglass of a game (a stand-in until the backglass side exists).
void update_backglass(App& app, const std::string& key);

// The backglass window's redraw after a lost device.
void redraw_backglass(App& app);

}  // namespace vlm_vizodu::shell_detail
