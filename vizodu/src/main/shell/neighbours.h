#pragma once
// The cabinet's neighbours as the shell names them: the theme runtime, the
// SWF players, the video players, the preview selection and the audio
// engine.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/channel.h"
#include "common/error.h"
#include "common/thread.h"
#include "vizodu/core/database.h"
#include "vizodu/audio/engine.h"
#include "vizodu/joystick/types.h"
#include "vizodu/swf-runtime/swf_player.h"
#include "vizodu/theme/runtime/manager.h"
#include "vizodu/ui/wheel.h"
#include "vizodu/video/player.h"
#include "vizodu/video/selection.h"

namespace vlm_vizodu {

using vlm_core::database::WheelItem;
using vlm_ui::Wheel;
using vlm_audio::AudioEngine;
using vlm_audio::UiSound;
using vlm_video::MpvPlayer;
using vlm_video::VideoSelection;

// The theme runtime of the current context.
using vlm_theme::ThemeManager;

// A SWF player as a theme drives it, and what makes one.
using vlm_swf_runtime::SwfPlayerParams;
using vlm_swf_runtime::SwfThemePlayer;

// Makes one SWF player with its own offscreen device, or an error whose
// text is shown.
using SwfPlayerFactory = std::function<vlm::Result<std::unique_ptr<SwfThemePlayer>>(const SwfPlayerParams& params)>;

// The SWF runtime's own-device constructor.
vlm::Result<std::unique_ptr<SwfThemePlayer>> make_swf_player(const SwfPlayerParams& params);

// One pad's bindings and settings: a worker's start-up argument and the
// message of its setup channel.
using PadSetup = vlm_joystick::types::PadBindingSet;

}  // namespace vlm_vizodu
