#pragma once
// Small stand-ins for the cabinet's neighbours that have not been built
// yet: the theme runtime, the SWF seed player, the video manager and its
// players and the audio engine.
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
#include "vizodu/joystick/types.h"
#include "vizodu/ui/wheel.h"

namespace vlm_vizodu {

using vlm_core::database::WheelItem;
using vlm_ui::Wheel;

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

// A video player: its picture stands still while the shared paused flag
// is set; its output size can be set.
class MpvPlayer {
public:
    MpvPlayer() : paused_(std::make_shared<std::atomic<bool>>(false)) {}
    std::shared_ptr<std::atomic<bool>> paused_flag() const { return paused_; }
    bool paused() const { return paused_->load(); }
    void set_paused(bool paused) { paused_->exchange(paused); }
    void set_output_size(std::uint32_t w, std::uint32_t h) {
        out_width = w;
        out_height = h;
    }
    std::uint32_t out_width = 0;
    std::uint32_t out_height = 0;

private:
    std::shared_ptr<std::atomic<bool>> paused_;
};

// The cabinet's video selection: the current system's or game's video.
class VideoManager {
public:
    VideoManager(std::filesystem::path base_dir, std::uint32_t width, std::uint32_t height)
        : base_dir(std::move(base_dir)), out_width(width), out_height(height) {}

    // Records the system and starts its video (here: an idle player).
    void set_system(const std::string& system) {
        if (current_system == system) return;
        current_system = system;
        current_game.clear();
        player.emplace();
        player->set_output_size(out_width, out_height);
    }
    void set_current_game(std::string key) { current_game = std::move(key); }
    void set_output_size(std::uint32_t w, std::uint32_t h) {
        out_width = w;
        out_height = h;
        if (player) player->set_output_size(w, h);
    }

    std::filesystem::path base_dir;
    std::uint32_t out_width, out_height;
    bool main_menu_context = false;
    bool principal_rotated = false;
    bool backglass_display_present = false;
    bool virtual_pinball = false;
    std::string current_system;
    std::string current_game;
    std::optional<MpvPlayer> player;
};

// Interface sounds and per-system music (no output device yet).
class AudioEngine {
public:
    static vlm::Result<AudioEngine> create(const std::filesystem::path& base_dir, bool sound_on);
    void apply_music_volume() { applied_music_volume = music_volume * master_volume; }
    void restart_system_music(const std::string& system) {
        if (sound_on) music_system = system;
    }
    // The system's background music, when music is on and the system changed.
    void play_system_music(const std::string& system) {
        if (sound_on && music_enabled && music_system != system) music_system = system;
    }
    // 0 the wheel click, 1 select, 2 back; nothing when sound is off.
    void play_ui_sound(std::uint8_t sound) {
        if (sound_on) last_ui_sound = sound;
    }

    std::filesystem::path base_dir;
    bool sound_on = true;
    float master_volume = 1.0f;
    float music_volume = 0.8f;
    float effects_volume = 1.0f;
    std::uint32_t click_interval_ms = 80;
    bool music_enabled = true;
    bool wheel_click_enabled = true;
    bool random_wheel_sounds = true;
    float applied_music_volume = 0.0f;
    std::string music_system;
    std::optional<std::uint8_t> last_ui_sound;
};

// One pad's bindings and settings: a worker's start-up argument and the
// message of its setup channel.
using PadSetup = vlm_joystick::types::PadBindingSet;

}  // namespace vlm_vizodu
