#pragma once
// Which preview medium plays behind the wheel (the selected game's or
// system's video, a still image in its place, or the "No Video" clip), and
// the player that plays it. Files are looked up in the Media tree under the
// base folder without regard to ASCII case, with a parent-game fallback for
// clones and the table folders of pinball cabinets. Names from game data
// that would leave their folder give no candidate.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vizodu/video/player.h"

namespace vlm_video {

class VideoSelection {
public:
    // Looks the "No Video" medium up once.
    static VideoSelection find_no_video_fallback(std::filesystem::path media_root, std::uint32_t output_width,
                                                 std::uint32_t output_height);

    void set_current_game(const std::string& game) { current_game = game; }
    void set_system(const std::string& system);
    // Takes the system as current without starting its video: for a start
    // whose first wheel selection right after starts the video it shows.
    void set_system_without_video(const std::string& system) {
        current_system = system;
        current_game.clear();
    }
    void reset_to_system_video();
    void play_system_video(const std::string& system, const std::string& name);
    // True when the shown media changed.
    bool set_game(const std::string& system, const std::string& game, const std::string& display_name,
                  const std::string& parent_name);
    bool has_video(const std::string& system, const std::string& game, const std::string& display_name,
                   const std::string& parent_name) const;
    std::optional<std::filesystem::path> resolve_video(const std::string& system, const std::string& name,
                                                       const std::string& display_name,
                                                       const std::string& parent_name) const;
    // False when the same video keeps playing.
    bool start_player(std::filesystem::path path);
    // The "No Video" medium is what is shown.
    bool showing_no_video() const;
    // The newest frame at the selection's output size; none without one.
    std::optional<VideoFrame> latest_frame();
    // The player's published frame count (0 without a player).
    std::uint64_t published_frames() const { return player ? player->published_frames() : 0; }
    // The newest frame into `out` when `watch` has not taken it yet (see
    // MpvPlayer::copy_new_frame), at the selection's output size.
    bool copy_new_frame(VideoFrame& out, FrameWatch& watch);
    // Pauses or resumes the player, if any.
    void set_paused(bool paused);
    void set_output_size(std::uint32_t width, std::uint32_t height);

    static std::optional<std::filesystem::path> find_media_file(const std::filesystem::path& folder,
                                                                const std::string& file_name);

    // The data folder: Media is joined below it, and players find ffmpeg
    // in its tools/ folder (then on PATH).
    std::filesystem::path media_root;
    std::optional<MpvPlayer> player;
    std::string current_system;
    std::string current_game;
    std::string game_system;
    std::optional<std::filesystem::path> current_path;
    std::optional<std::filesystem::path> static_image;
    std::optional<std::filesystem::path> no_video_fallback;
    std::uint32_t output_width = 0;
    std::uint32_t output_height = 0;
    std::uint32_t video_spawns = 0;
    bool is_main_menu = true;
    bool is_rotated = false;
    bool virtual_pinball = false;
    // Pace and retry rules handed to new players.
    FramePacing pacing;

private:
    // Starts the "No Video" clip (or switches off) once the player gave up.
    void fall_back_when_given_up();
    // Releases the player and shows nothing.
    void switch_off();
    // Hands the player to a "video-drop" thread that releases it.
    void drop_player_async();
};

// Equal as paths: component by component, '/' and '\' both separating.
bool same_media_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vlm_video
