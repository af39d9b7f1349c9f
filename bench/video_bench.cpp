// First frame of a preview video: ffmpeg alone (its process started, the
// first whole frame read from its pipe) against VideoSelection::start_player
// until the frame is in the player's slot, on the same clip and size.
// Prints the medians and their ratio; the target is at most 1.1.
//   bench_video [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fmt/format.h>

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

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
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
    const FrameSize size{640, 360};
    const std::string video = program_path_text(clip);

    std::vector<double> own, player;
    for (int i = 0; i < runs + 1; ++i) {
        // ffmpeg alone.
        auto t0 = Clock::now();
        auto child = RegisteredChild::spawn(preview_frame_args(tools->ffmpeg, video, size), nullptr);
        if (!child) return 1;
        std::vector<std::uint8_t> frame(std::size_t{size.width} * size.height * 4);
        std::atomic<bool> stop{false};
        auto fill = fill_from_pipe(child->stdout_fd(), frame, stop);
        double a = ms_since(t0);
        child->kill();
        (void)child->wait();
        if (fill.result != FillResult::full) return 1;

        // The cabinet's player, started as the wheel starts it.
        auto s = VideoSelection::find_no_video_fallback(dir->path(), size.width, size.height);
        t0 = Clock::now();
        s.start_player(clip);
        while (!s.player->latest_frame()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        double b = ms_since(t0);
        s.player.reset();
        if (i == 0) continue;  // the first load also asks ffmpeg for its version
        own.push_back(a);
        player.push_back(b);
    }
    double m_own = median(own), m_player = median(player);
    std::printf("%s", fmt::format("first frame, median of {} runs (640x360 from a 1280x720 MPEG-4 clip):\n"
                                  "  ffmpeg alone        {:8.1f} ms\n"
                                  "  start_player        {:8.1f} ms\n"
                                  "  ratio               {:8.2f}  (target <= 1.10)\n",
                                  runs, m_own, m_player, m_player / m_own)
                          .c_str());
    return 0;
}
