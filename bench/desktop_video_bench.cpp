// The desktop's preview player on a 10 s 1280 x 720 H.264 clip with its
// index at the end, frames asked at 320 x 240:
//  - first frame: ffmpeg alone (its process started, the first whole frame
//    read from its pipe) against FfmpegPlayer::load until the frame is in
//    the slot, both measured in each run; prints the medians and their
//    ratio (target at most 1.1);
//  - steady playback: CPU time (the player's threads and its ffmpeg
//    children) per second of playback, without and with sound (SDL's dummy
//    output).
//   bench_desktop_video [runs]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/process.h"
#include "desktop/src/video/player.h"
#include "vizodu/video/ffmpeg.h"

using namespace vlm_video;
using vlm_desktop::video::FfmpegPlayer;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double cpu_seconds() {
    auto seconds = [](const rusage& u) {
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);  // reaped children: the player reaps every ffmpeg at stop
    return seconds(self) + seconds(children);
}

// CPU seconds per second of playback over `span`.
double steady_cpu(const fs::path& data_dir, const fs::path& clip, bool sound, std::chrono::seconds span) {
    FfmpegPlayer player(data_dir);
    player.set_video_output_size(320, 240);
    const double before = cpu_seconds();
    const auto t0 = Clock::now();
    player.load(clip, sound);
    std::this_thread::sleep_for(span);
    player.stop();
    return (cpu_seconds() - before) / (ms_since(t0) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    auto dir = vlm::TempDir::create("vlm-bench-dvideo");
    if (!dir) return 1;
    const fs::path clip = dir->path() / "preview.mp4";
    auto made = vlm::run_capture({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc2=size=1280x720:rate=25:duration=10", "-f", "lavfi", "-i",
                                  "sine=duration=10", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                  "-c:a", "aac", "-ac", "2", clip.string()},
                                 std::chrono::minutes(2));
    if (!made || !made->status.success()) {
        std::fprintf(stderr, "bench_desktop_video: cannot make the clip\n");
        return 1;
    }
    auto tools = find_media_tools(dir->path());
    if (!tools) {
        std::fprintf(stderr, "bench_desktop_video: %s\n", tools.error().chain().c_str());
        return 1;
    }
    const FrameSize size{320, 240};
    const std::string video = program_path_text(clip);

    std::vector<double> own, player_ms;
    FfmpegPlayer player(dir->path());
    player.set_video_output_size(size.width, size.height);
    for (int i = 0; i < runs + 1; ++i) {
        // ffmpeg alone.
        auto t0 = Clock::now();
        auto child = RegisteredChild::spawn(preview_frame_args(tools->ffmpeg, video, size), nullptr);
        if (!child) return 1;
        std::vector<std::uint8_t> frame(std::size_t{size.width} * size.height * 4);
        std::atomic<bool> stop{false};
        auto fill = fill_from_pipe(child->stdout_fd(), frame, stop);
        const double a = ms_since(t0);
        child->kill();
        (void)child->wait();
        if (fill.result != FillResult::full) return 1;

        // The preview player, loaded as a selection loads it.
        t0 = Clock::now();
        player.load(clip, false);
        while (!player.try_read_frame()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double b = ms_since(t0);
        player.stop();
        if (i == 0) continue;  // the first load also asks ffmpeg for its version
        own.push_back(a);
        player_ms.push_back(b);
    }
    const double m_own = median(own), m_player = median(player_ms);
    const double quiet = steady_cpu(dir->path(), clip, false, std::chrono::seconds(5));
    const double with_sound = steady_cpu(dir->path(), clip, true, std::chrono::seconds(5));
    std::printf("%s", fmt::format("first frame, median of {} runs (320x240 from a 1280x720 H.264 clip):\n"
                                  "  ffmpeg alone        {:8.1f} ms\n"
                                  "  FfmpegPlayer::load  {:8.1f} ms\n"
                                  "  ratio               {:8.2f}  (target <= 1.10)\n"
                                  "steady 320x240 playback, CPU per second of playback:\n"
                                  "  pictures            {:8.1f} ms\n"
                                  "  pictures and sound  {:8.1f} ms\n",
                                  runs, m_own, m_player, m_player / m_own, quiet * 1000, with_sound * 1000)
                          .c_str());
    return 0;
}
