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
#include "vizodu/src/main/backglass.h"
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

// The backglass window's redraw after a lost device.
void redraw_backglass(App& app);

}  // namespace vlm_vizodu::shell_detail
