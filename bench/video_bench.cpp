// First frame of a preview video: ffmpeg alone (its process started, the
// first whole frame read from its pipe) against VideoSelection::start_player
// until the frame is in the player's slot, on the same clip and size: the
// first load of a process (each run a process of its own, as a cabinet's
// first video after its start) and a later load in the same process.
// Prints the medians, their ratios and RESULT lines; the target is at most
// 1.1 each.
//   bench_video [runs]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_figures.h"
#include "common/fs.h"
#include "common/process.h"
#include "vizodu/video/ffmpeg.h"
#include "vizodu/video/selection.h"

using namespace vlm_video;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The cabinet's player, started as the wheel starts it: milliseconds until
// its first frame is in the slot.
double player_first_frame_ms(const fs::path& data_dir, const fs::path& clip, FrameSize size) {
    auto s = VideoSelection::find_no_video_fallback(data_dir, size.width, size.height);
    const auto t0 = Clock::now();
    s.start_player(clip);
    while (!s.player->latest_frame()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms = ms_since(t0);
    s.player.reset();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const FrameSize size{640, 360};
    // bench_video --first-load DATA_DIR CLIP: the process's first load,
    // its time printed alone.
    if (argc == 4 && std::string(argv[1]) == "--first-load") {
        std::printf("%.3f\n", player_first_frame_ms(argv[2], argv[3], size));
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    auto dir = vlm::TempDir::create("vlm-bench-video");
    if (!dir) return 1;
    const fs::path clip = dir->path() / "Media" / "Frontend" / "Video" / "No Video.mp4";
    fs::create_directories(clip.parent_path());
    auto made = vlm::run_capture({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc2=size=1280x720:rate=25:duration=10", "-f", "lavfi", "-i",
                                  "sine=duration=10", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "aac", clip.string()},
                                 std::chrono::minutes(2));
    if (!made || !made->status.success()) {
        std::fprintf(stderr, "bench_video: cannot make the clip\n");
        return 1;
    }
    auto tools = find_media_tools(dir->path());
    if (!tools) {
        std::fprintf(stderr, "bench_video: %s\n", tools.error().chain().c_str());
        return 1;
    }
    const std::string video = program_path_text(clip);
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    std::vector<double> own, first, later;
    for (int i = 0; i < runs; ++i) {
        // ffmpeg alone.
        auto t0 = Clock::now();
        auto child = RegisteredChild::spawn(preview_frame_args(tools->ffmpeg, video, size), nullptr);
        if (!child) return 1;
        std::vector<std::uint8_t> frame(std::size_t{size.width} * size.height * 4);
        std::atomic<bool> stop{false};
        auto fill = fill_from_pipe(child->stdout_fd(), frame, stop);
        own.push_back(ms_since(t0));
        child->kill();
        (void)child->wait();
        if (fill.result != FillResult::full) return 1;

        // A process's first load, in a process of its own (its start is
        // not counted), then a later load in this one.
        auto run = vlm::run_capture({self, "--first-load", dir->path().string(), clip.string()}, std::chrono::minutes(1));
        if (!run || !run->status.success()) {
            std::fprintf(stderr, "bench_video: the first load failed\n");
            return 1;
        }
        first.push_back(std::atof(run->out.c_str()));
        later.push_back(player_first_frame_ms(dir->path(), clip, size));
    }
    const double m_own = median(own), m_first = median(first), m_later = median(later);
    std::printf("%s", fmt::format("first frame, median of {} runs (640x360 from a 1280x720 MPEG-4 clip):\n"
                                  "  ffmpeg alone                    {:8.1f} ms\n"
                                  "  start_player, a process's first {:8.1f} ms   ratio {:5.2f}  (target <= 1.10)\n"
                                  "  start_player, a later one       {:8.1f} ms   ratio {:5.2f}  (target <= 1.10)\n",
                                  runs, m_own, m_first, m_first / m_own, m_later, m_later / m_own)
                          .c_str());
    vlm_bench::print_result("video_first_load_to_ffmpeg", m_first / m_own, "x", 1.1);
    vlm_bench::print_result("video_later_load_to_ffmpeg", m_later / m_own, "x", 1.1);
    return 0;
}
