/*
 * Chooses the sound file for a system's music, interface sounds and wheel clicks, works out its
 * volume and hands it to output_, which does the playing. Files are looked up under the system's
 * own Media folder and under "_Default". current_system_ is set by the two system-music methods
 * and decides whose interface sounds play. A change of music is a cross-fade held in fade_, which
 * moves on only when update_music_fade is called, so the caller must call it every frame. The
 * videos' volume is derived from the same fade.
 */
#include "vizodu/audio/engine.h"

#include <algorithm>

#include "common/log.h"
#include "common/text.h"
#include "common/path.h"

namespace vlm_audio {

namespace {

using vlm::log::debug;
using vlm::log::warn;

// Looks at the entry itself without following links, so a dangling link also counts as present and
// ends the search in resolve_sound.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(fs::symlink_status(p, ec)) && !ec;
}

bool is_directory_followed(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::string underscored(std::string name) {
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

}  // namespace

AudioEngine::AudioEngine(fs::path base_dir, bool on, std::unique_ptr<SoundOutput> output, Clock clock)
    : sound_enabled(on), output_(std::move(output)), base_dir_(std::move(base_dir)), clock_(std::move(clock)) {
    vlm::log::info(kLogTarget, "Audio engine initialized");
    // Reads the member, because the parameter clock has already been moved from.
    const auto now = clock_();
    // So that the first click is never dropped.
    last_click_ = now.time_since_epoch() >= std::chrono::seconds(10) ? now - std::chrono::seconds(10) : now;
}

// Order matters: exact name in the system's folder, exact name in "_Default", underscored name in
// the system's folder, then a scan of both ignoring case. So "_Default/Sound/Back Sound.mp3" wins
// over "Arcade/Sound/Back_Sound.mp3". The scan compares the spaced name, so it finds "select
// sound.MP3" for "Select Sound.mp3".
std::optional<fs::path> AudioEngine::resolve_sound(const std::string& system, const std::string& file_name) const {
    // Names that would leave their folder give nothing.
    if (!vlm::is_safe_component(file_name)) return std::nullopt;
    // Empty for a system name such as "..", which leaves only "_Default" to search.
    auto own = vlm::confined_path(base_dir_, {"Media", system, "Sound"});
    auto fallback = vlm::confined_path(base_dir_, {"Media", "_Default", "Sound"});
    if (own && entry_exists(*own / file_name)) return *own / file_name;
    if (fallback && entry_exists(*fallback / file_name)) return *fallback / file_name;
    if (own && entry_exists(*own / underscored(file_name))) return *own / underscored(file_name);
    for (const auto& dir : {own, fallback}) {
        if (!dir) continue;
        std::error_code ec;
        // With the error_code overloads a missing folder just ends the loop instead of throwing.
        for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.size() == file_name.size() && vlm::text::ascii_iequals(name, file_name)) return it->path();
        }
    }
    return std::nullopt;
}

std::optional<fs::path> AudioEngine::pick_random_mp3(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code tec;
        // is_regular_file follows links, so links need their own test to be left out.
        if (!it->is_regular_file(tec) || it->is_symlink(tec)) continue;
        std::string name = it->path().filename().string();
        auto dot = name.rfind('.');
        // A dot at position 0 starts a hidden name, not an extension: ".mp3" is skipped while
        // "a.MP3" goes on to the test below.
        if (dot == std::string::npos || dot == 0 || name == "..") continue;
        if (vlm::text::ascii_iequals(name.substr(dot + 1), "mp3")) files.push_back(it->path());
    }
    if (files.empty()) return std::nullopt;
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // The part of the clock below one second serves as the random number; a time before the epoch
    // gives 0, so the index can't come from a negative value. With 3 files, 500000000 % 3 = 2
    // picks the last.
    auto nanos = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000;
    return files[static_cast<std::size_t>(nanos) % files.size()];
}

void AudioEngine::play_effect(const fs::path& path, const std::string& prefix) {
    debug(kLogTarget, prefix + "reproduciendo", {{"path", path.string()}});
    output_->play_effect(path, master_volume * effects_volume, prefix);
}

void AudioEngine::play_sound(const std::string& system, const std::string& file_name) {
    auto path = resolve_sound(system, file_name);
    if (!path) {
        warn(kLogTarget, "play_sound: archivo no encontrado (resolve_sound devolvio None)",
             {{"system", system}, {"filename", file_name}});
        return;
    }
    play_effect(*path, "play_sound: ");
}

void AudioEngine::play_random_wheel_sound() {
    for (const char* system : {current_system_.c_str(), "_Default"}) {
        auto sound = vlm::confined_path(base_dir_, {"Media", system, "Sound"});
        if (!sound) continue;
        std::optional<fs::path> folder;
        // The exact name may be a link to a folder; the scan for other spellings accepts real
        // folders only.
        if (is_directory_followed(*sound / "Wheel Sounds")) {
            folder = *sound / "Wheel Sounds";
        } else {
            std::error_code ec;
            for (fs::directory_iterator it(*sound, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code tec;
                if (it->is_directory(tec) && !it->is_symlink(tec) &&
                    vlm::text::ascii_iequals(it->path().filename().string(), "Wheel Sounds")) {
                    folder = it->path();
                    break;
                }
            }
        }
        if (!folder) continue;
        // A folder without a usable MP3 doesn't end the search: the loop goes on to "_Default".
        if (auto hit = pick_random_mp3(*folder)) {
            play_effect(*hit, "play_random_wheel_sound: ");
            return;
        }
    }
    warn(kLogTarget, "play_random_wheel_sound: ningun MP3 encontrado en Wheel Sounds/", {{"system", current_system_}});
}

void AudioEngine::play_ui_sound(UiSound kind) {
    if (!sound_enabled) return;
    switch (kind) {
        case UiSound::Select: play_sound(current_system_, "Select Sound.mp3"); return;
        case UiSound::Back: play_sound(current_system_, "Back Sound.mp3"); return;
        case UiSound::WheelClick: break;
    }
    const auto now = clock_();
    // A clock that hasn't moved forward counts as zero elapsed, as a negative span would turn into
    // a huge unsigned number below and let the click through.
    const auto since = now > last_click_ ? now - last_click_ : std::chrono::steady_clock::duration{0};
    if (static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) <
        click_interval_ms)
        return;
    // Only accepted clicks move the mark, so fast scrolling still clicks at a steady rate. With an
    // interval of 80, clicks at 0, 50 and 80 ms play the first and the third.
    last_click_ = now;
    if (wheel_click_enabled) play_sound(current_system_, "Wheel Click.mp3");
    if (random_wheel_enabled) play_random_wheel_sound();
}

void AudioEngine::stop_music() {
    output_->stop_music();
    // Without this, a fade-out under way would still start its next track later.
    fade_ = {};
}

bool AudioEngine::start_music(const fs::path& path) {
    output_->stop_music();
    if (auto ok = output_->start_music(path, master_volume * music_volume); !ok) return false;
    debug(kLogTarget, "Music started");
    return true;
}

void AudioEngine::set_music_enabled(bool on) {
    sound_enabled = on;
    // Off ends a running cross-fade too, so no pending track starts later.
    if (!on) stop_music();
    // Must come last: the volume depends on both the new flag and the fade cleared above.
    apply_video_volume();
}

void AudioEngine::play_system_music(const std::string& system) {
    if (!sound_enabled || system == current_system_) return;
    current_system_ = system;
    auto path = resolve_sound(system, "Background Music.mp3");
    if (!path) {
        stop_music();
        return;
    }
    if (!output_->has_music()) {
        start_music(*path);
        return;
    }
    // The old track keeps playing until step_music_fade has silenced it. A fade already under way
    // is replaced, so only the latest track asked for gets started.
    fade_ = {MusicFade::Kind::FadingOut, std::move(*path), 0.0f};
}

// Accepts the current system again and starts without a fade, which is how music returns after
// set_music_enabled(true).
void AudioEngine::restart_system_music(const std::string& system) {
    if (!sound_enabled) return;
    current_system_ = system;
    auto path = resolve_sound(system, "Background Music.mp3");
    if (!path) return;
    start_music(*path);
}

// The fade steps first so that the videos get this frame's progress; a changed master_volume
// reaches them here too.
void AudioEngine::update_music_fade(float dt) {
    step_music_fade(dt);
    apply_video_volume();
}

void AudioEngine::step_music_fade(float dt) {
    const float full = master_volume * music_volume;
    switch (fade_.kind) {
        case MusicFade::Kind::Idle: return;
        case MusicFade::Kind::FadingIn: {
            fade_.progress = std::min(fade_.progress + 2.0f * dt, 1.0f);
            if (output_->has_music()) output_->set_music_volume(full * fade_.progress);
            if (fade_.progress >= 1.0f) fade_ = {};
            return;
        }
        case MusicFade::Kind::FadingOut: {
            // Twice dt makes each direction last half a second: steps of 0.1 s end the fade-out on
            // the fifth.
            fade_.progress = std::min(fade_.progress + 2.0f * dt, 1.0f);
            // With master 0.5 and music 0.8, full is 0.4; at progress 0.5 the music is set to 0.2.
            if (output_->has_music()) output_->set_music_volume(full * (1.0f - fade_.progress));
            if (fade_.progress < 1.0f) return;
            fs::path next = std::move(fade_.next);
            start_music(next);
            // Entered even if the track failed to start, so that the videos' sound still climbs
            // back to the master volume.
            fade_ = {MusicFade::Kind::FadingIn, {}, 0.0f};
            return;
        }
    }
}

float AudioEngine::video_volume() const {
    if (!sound_enabled) return 0.0f;
    // The setting may lie outside the range: 1.7 counts as 1.0.
    const float master = std::clamp(master_volume, 0.0f, 1.0f);
    switch (fade_.kind) {
        case MusicFade::Kind::Idle: return master;
        case MusicFade::Kind::FadingOut: return master * (1.0f - fade_.progress);
        case MusicFade::Kind::FadingIn: return master * fade_.progress;
    }
    return master;
}

void AudioEngine::apply_video_volume() {
    const float v = video_volume();
    // Called every frame, so the output is told only of changes; the first call always goes
    // through.
    if (video_volume_set_ && *video_volume_set_ == v) return;
    video_volume_set_ = v;
    output_->set_video_volume(v);
}

void AudioEngine::apply_music_volume() {
    apply_video_volume();
    if (output_->has_music()) output_->set_music_volume(master_volume * music_volume);
}

}  // namespace vlm_audio
