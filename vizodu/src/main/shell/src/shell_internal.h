#pragma once
// What the shell's parts (resume, frame, window events, loop, exit) share
// among themselves.
#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "common/log.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/backglass/backglass.h"
#include "vizodu/src/main/shell/shell.h"

namespace vlm_vizodu::shell_detail {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;
using vlm_core::velmora::DisplayRole;
using vlm_core::velmora::DisplayRotation;

std::uint32_t window_id(const SharedWindow& w);

// The selected entry's game key: its file stem, or its name without one.
std::optional<std::string> selected_key(const App& app);

// The three lines of the no-databases screen: the title, the hint with the
// start key, the exit word with the exit key.
std::array<std::string, 3> no_databases_lines(std::uint8_t language, const std::string& key_start,
                                              const std::string& key_exit);

// The backglass window's redraw after a lost device.
void redraw_backglass(App& app);

}  // namespace vlm_vizodu::shell_detail
