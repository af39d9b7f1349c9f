#pragma once
// The cabinet's interface sounds (wheel click, random wheel sounds, select
// and back) and the background music of the current system. All are MP3
// files under Media/<system>/Sound, with Media/_Default/Sound as fallback.
// Music loops without end and cross-fades (0.5 s out, 0.5 s in) when the
// system changes; wheel clicks are limited to one per click interval.
//
// The engine is used on the main thread only. What it plays goes through a
// SoundOutput: SDL2_mixer in the program, a recording fake in tests.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"

namespace vlm_audio {

namespace fs = std::filesystem;

inline constexpr const char* kLogTarget = "vlm_audio";

enum class UiSound : std::uint8_t { WheelClick = 0, Select = 1, Back = 2 };

struct MusicFade {
    enum class Kind { Idle, FadingOut, FadingIn };
    Kind kind = Kind::Idle;
    fs::path next;          // FadingOut: the music that follows
    float progress = 0.0f;  // 0..1
};

// What the engine asks of the audio output.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Plays a sound once at `volume` (0..1) on a free channel; decoding
    // happens off the caller's thread. `log_prefix` begins the log lines
    // ("play_sound: " or "play_random_wheel_sound: ").
    virtual void play_effect(const fs::path& path, float volume, const std::string& log_prefix) = 0;
    // Replaces the music with the file, looped without end.
    virtual vlm::Status start_music(const fs::path& path, float volume) = 0;
    virtual void stop_music() = 0;
    virtual bool has_music() const = 0;
    virtual void set_music_volume(float volume) = 0;
    // The volume of videos' sound tracks played through this output.
    virtual void set_video_volume(float) {}
};

// The SDL2_mixer output on the default device: interface sounds are chunks
// decoded by one "sound-worker" thread and kept by path; the music is one
// looped Mix_Music. While it is open, videos' sound tracks play on channels
// of its own (vlm_video::open_pcm_sink), so the one device carries them all.
// Error text: "No audio output device: {}".
vlm::Result<std::unique_ptr<SoundOutput>> open_mixer_output();

// open_mixer_output on a thread of its own ("audio-open"): loading the mixer
// with its codecs and opening the device take long enough to hold up the
// thread that asks. From its making, videos wait for this output rather than
// open a device of their own (vlm_video::expect_shared_pcm_output); nothing
// opens before start(). Dropped, it waits for its thread.
class MixerOpening {
public:
    using Opened = vlm::Result<std::unique_ptr<SoundOutput>>;
    MixerOpening();
    MixerOpening(MixerOpening&&) noexcept;
    MixerOpening& operator=(MixerOpening&&) noexcept;
    ~MixerOpening();

    // Starts opening (on this thread, at once, when no thread can be had).
    void start();
    bool started() const;
    // The output or why there is none, once, when the opening has ended.
    std::optional<Opened> take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

class AudioEngine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    AudioEngine(fs::path base_dir, bool sound_enabled, std::unique_ptr<SoundOutput> output,
                Clock clock = &std::chrono::steady_clock::now);
    AudioEngine(AudioEngine&&) noexcept = default;
    AudioEngine& operator=(AudioEngine&&) noexcept = default;

    void play_ui_sound(UiSound kind);
    void play_sound(const std::string& system, const std::string& file_name);
    void play_random_wheel_sound();
    std::optional<fs::path> resolve_sound(const std::string& system, const std::string& file_name) const;
    static std::optional<fs::path> pick_random_mp3(const fs::path& folder);

    // Off also stops the music and any cross-fade at once.
    void set_music_enabled(bool on);
    void play_system_music(const std::string& system);
    void restart_system_music(const std::string& system);
    // The music at master x music volume, videos' sound at video_volume().
    void apply_music_volume();
    // The volume of videos' sound (the preview's): the master volume, none
    // while sound is switched off, and dipped with the music's cross-fade
    // between systems, so that the new system's preview comes in with its
    // music (fade-out: 1 - progress; fade-in: progress).
    float video_volume() const;
    void update_music_fade(float dt);

    std::uint64_t click_interval_ms = 80;
    float master_volume = 1.0f;
    float music_volume = 0.8f;
    float effects_volume = 1.0f;
    bool sound_enabled = true;
    bool random_wheel_enabled = true;
    bool wheel_click_enabled = true;

private:
    void stop_music();
    bool start_music(const fs::path& path);
    void play_effect(const fs::path& path, const std::string& prefix);

    std::unique_ptr<SoundOutput> output_;
    fs::path base_dir_;
    std::string current_system_;
    MusicFade fade_;
    Clock clock_;
    std::chrono::steady_clock::time_point last_click_;
    std::optional<float> video_volume_set_;  // what the output was last told
    void apply_video_volume();
    void step_music_fade(float dt);
};

}  // namespace vlm_audio
