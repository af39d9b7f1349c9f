#pragma once
// The intro video: a file named intro_vizodu with a video extension in
// Media/Frontend/Video under the data folder (every name matched whatever
// its letter case), played once full screen at start-up. Main thread only.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vlm_vizodu {

struct App;

// The rank of an intro file's extension (lower case, without the dot):
// mp4 0, avi 1, mkv 2, wmv 3, mov 4, flv 5, m4v 6, anything else 7.
unsigned intro_extension_rank(std::string_view extension);
// The intro file under `base_dir`, the best ranked one (the first listed
// among equals); none with a logged reason when there is none.
std::optional<std::filesystem::path> find_intro_video(const std::filesystem::path& base_dir);
// Starts the intro when it is enabled and found: its player replaces the
// preview video's, and the intro counts as playing from now. Its decoding
// (ffprobe and ffmpeg, with the sound) waits for start_intro_decoding.
void try_play_intro(App& app);
// Starts the decoding of the intro that try_play_intro started, once the
// first frame (the intro's black) is on the screen: the processes it
// starts then take nothing from that frame. Nothing when none waits.
void start_intro_decoding(App& app);

}  // namespace vlm_vizodu
