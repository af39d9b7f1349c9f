#pragma once
// ffmpeg and ffprobe as the cabinet's video code runs them: where they are,
// their command lines, the probes' answers, whole frames read from a pipe
// and the pacing of a player. Nothing here holds a player, so the desktop's
// own video player can use the same pieces.
//
// Every input is given by its path (an absolute one, so a name can never be
// taken as an option): an MP4 whose index sits at its end cannot be decoded
// through a pipe.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/error.h"
#include "common/process.h"

namespace vlm_video {

namespace fs = std::filesystem;

inline constexpr const char* kLogTarget = "vlm_video";

// ffprobe runs are bounded: a probe that takes longer is killed.
inline constexpr std::chrono::milliseconds kProbeTimeout{5000};

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const FrameSize&) const = default;
};

// One decoded picture: width x height x 4 bytes, RGBA, rows top to bottom.
struct VideoFrame {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct SoundFormat {
    std::uint32_t sample_rate = 44100;
    std::uint16_t channels = 2;
    bool operator==(const SoundFormat&) const = default;
};

// The programs a player runs, found in the data folder's tools/ and then on
// PATH. A missing one is an error naming it.
struct MediaTools {
    fs::path ffmpeg;
    std::optional<fs::path> ffprobe;  // none: probes are skipped
};
vlm::Result<MediaTools> find_media_tools(const fs::path& data_dir);

// A path as handed to the programs: absolute and canonical where possible.
std::string program_path_text(const fs::path& path);

// Each side raised to at least 16 pixels.
FrameSize clamp_output_size(FrameSize size);

// Command lines (the program first).
std::vector<std::string> preview_frame_args(const fs::path& ffmpeg, const std::string& video, FrameSize size);
std::vector<std::string> one_shot_frame_args(const fs::path& ffmpeg, const std::string& video, FrameSize size);
std::vector<std::string> sound_args(const fs::path& ffmpeg, const std::string& video, SoundFormat format);
std::vector<std::string> version_args(const fs::path& ffmpeg);
std::vector<std::string> audio_stream_probe_args(const fs::path& ffprobe, const std::string& video);
std::vector<std::string> audio_format_probe_args(const fs::path& ffprobe, const std::string& video);
std::vector<std::string> picture_size_probe_args(const fs::path& ffprobe, const std::string& video);

// Two numbers "A,B" (white space around the whole and around each piece
// ignored, further pieces ignored), each an unsigned 32-bit decimal with an
// optional leading '+'. None when either is missing or not a number.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_number_pair(std::string_view text);

// The sound format probe's answer: 1..384000 Hz and 1..8 channels; numbers
// out of range are logged and give none.
std::optional<SoundFormat> parse_sound_format(std::string_view text);

// The picture size probe's answer; none when a side is 0 or above 8192.
inline constexpr std::uint32_t kLargestProbedSide = 8192;
std::optional<FrameSize> parse_picture_size(std::string_view text);


// The children a player's threads run, so that stopping the player can end
// them before it waits for its threads. A child is listed from its start
// until just before it is reaped, so a listed id always names our child.
class ChildRegistry {
public:
    // Lists a child; once closed, the child is killed at once instead.
    void add(pid_t pid);
    void remove(pid_t pid);
    // Kills every listed child (SIGKILL; they are reaped by their owners)
    // and every child added until `reopen`.
    void kill_all();
    void reopen();

private:
    std::mutex mu_;
    std::vector<pid_t> pids_;
    bool closed_ = false;
};

// Runs a probe to its end within kProbeTimeout, standard output captured.
// Listed in `children` while it runs, so a stopping player ends it too.
vlm::Result<std::string> run_probe(const std::vector<std::string>& argv, ChildRegistry* children = nullptr);

// A started program whose standard output is read by the caller; listed in
// a registry for its lifetime. Its standard error is dropped, or captured
// (drained while it runs) when `err` asks for it.
class RegisteredChild {
public:
    static vlm::Result<RegisteredChild> spawn(const std::vector<std::string>& argv, ChildRegistry* registry,
                                              vlm::Stdio err = vlm::Stdio::discard);
    RegisteredChild(RegisteredChild&&) noexcept = default;
    RegisteredChild& operator=(RegisteredChild&&) = delete;
    ~RegisteredChild();

    int stdout_fd() const { return process_.stdout_fd(); }
    void kill() { process_.kill(); }
    // Waits for the exit; the code (-1 when ended by a signal).
    std::optional<int> wait();
    // The captured standard error; whole once `wait` returned.
    std::string stderr_text() const { return process_.stderr_text(); }

private:
    RegisteredChild(vlm::Process p, ChildRegistry* r) : process_(std::move(p)), registry_(r) {}
    void unlist();
    vlm::Process process_;
    ChildRegistry* registry_ = nullptr;
    bool listed_ = true;
};

// Reads whole frames (or chunks) from a pipe, at most 4096 bytes a read,
// looking at the stop flag before every read and at least every 50 ms
// while the pipe is quiet.
enum class FillResult { full, ended, stopped };
struct Fill {
    FillResult result;
    std::size_t bytes;  // bytes placed in the buffer
};
Fill fill_from_pipe(int fd, std::span<std::uint8_t> buffer, const std::atomic<bool>& stop);

// Sleeps `duration`, waking early (within 10 ms) when `stop` is raised.
// Returns false when it woke for the stop.
bool sleep_unless_stopped(std::chrono::milliseconds duration, const std::atomic<bool>& stop);

// The pace of a looping player: a fixed pause after each published frame
// (40 ms gives at most 25 frames a second), none before the first.
struct FramePacing {
    std::chrono::milliseconds after_frame{40};
    std::chrono::milliseconds paused_poll{50};
    std::chrono::milliseconds retry_delay{500};
    // Passes in a row without a frame after which a player gives up.
    std::uint32_t max_empty_passes = 5;
    // The delay before the retry that follows `retries` empty passes.
    std::chrono::milliseconds delay_before_retry(std::uint32_t retries) const {
        return retries >= 2 ? retry_delay : std::chrono::milliseconds{0};
    }
};

}  // namespace vlm_video
