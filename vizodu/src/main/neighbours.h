#pragma once
// Small stand-ins for the cabinet's neighbours that have not been built
// yet: the theme runtime and the SWF seed player. The video players, the
// preview selection and the audio engine are the real ones, named here.
// Each keeps the interface the shell uses so the real one can replace it.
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
class ThemeManager {
public:
    void set_screen_size(float width, float height) {
        screen_width = width;
        screen_height = height;
    }
    float screen_width = 0.0f;
    float screen_height = 0.0f;
};

// A SWF player as a theme drives it.
class SwfThemePlayer {
public:
    virtual ~SwfThemePlayer() = default;
};

// Makes one SWF player with its own offscreen device (option byte, width,
// height), or an error whose text is shown.
using SwfPlayerFactory =
    std::function<vlm::Result<std::unique_ptr<SwfThemePlayer>>(std::uint8_t option, std::uint32_t w, std::uint32_t h)>;

// The stand-in factory: no SWF runtime exists yet, so it always fails.
vlm::Result<std::unique_ptr<SwfThemePlayer>> make_swf_player_unavailable(std::uint8_t, std::uint32_t, std::uint32_t);

// One pad's bindings and settings: a worker's start-up argument and the
// message of its setup channel.
using PadSetup = vlm_joystick::types::PadBindingSet;

}  // namespace vlm_vizodu
