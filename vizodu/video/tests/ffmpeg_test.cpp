// Command lines, probe answers and pipe reading of the ffmpeg helpers.
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/video/ffmpeg.h"

using namespace vlm_video;
using namespace std::chrono_literals;

// Compares whole argument vectors, so order matters too. A path with a space stays one argument
// because no shell splits it.
TEST(FfmpegArgs, EveryRunReadsTheFileByPathWithoutStandardInput) {
    using V = std::vector<std::string>;
    EXPECT_EQ(preview_frame_args("/t/ffmpeg", "/m/a b.mp4", clamp_output_size({0, 0})),
              (V{"/t/ffmpeg", "-nostdin", "-i", "/m/a b.mp4", "-an", "-vf", "scale=16:16,fps=25", "-f", "rawvideo",
                 "-pix_fmt", "rgba", "pipe:1"}));
    // Each side is raised to 16 on its own: 8 becomes 16 while 200 is kept.
    EXPECT_EQ(clamp_output_size({8, 200}), (FrameSize{16, 200}));
    EXPECT_EQ(one_shot_frame_args("ffmpeg", "/v.mp4", {320, 240}),
              (V{"ffmpeg", "-nostdin", "-i", "/v.mp4", "-an", "-vf", "fps=30,scale=320:240", "-f", "rawvideo",
                 "-pix_fmt", "rgba", "pipe:1"}));
    EXPECT_EQ(sound_args("ffmpeg", "/v.mp4", {48000, 2}),
              (V{"ffmpeg", "-nostdin", "-i", "/v.mp4", "-vn", "-f", "s16le", "-ar", "48000", "-ac", "2", "pipe:1"}));
    EXPECT_EQ(picture_size_probe_args("ffprobe", "/v.mp4"),
              (V{"ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                 "csv=p=0", "/v.mp4"}));
}

TEST(FfmpegArgs, RelativeVideoPathsBecomeAbsolute) {
    // A name such as "-x.mp4" must never reach ffmpeg as an option.
    EXPECT_EQ(program_path_text("-x.mp4").front(), '/');
    // An absolute path is still normalised: "." goes away and "b/.." cancels out.
    EXPECT_EQ(program_path_text("/a/./b/../c.mp4"), "/a/c.mp4");
}

// Separates two kinds of refusal: numbers that can be read but lie out of range (10 channels, 0 or
// 384001 Hz) log a warning, while answers that cannot be read as two numbers give nothing
// silently. 99999999999 exceeds 32 bits and falls in the second kind. Spaces, a leading plus and
// further fields are tolerated.
TEST(Probe, SoundFormatAnswers) {
    const struct {
        const char* out;
        std::optional<SoundFormat> want;
        bool warns;
    } cases[] = {
        {"48000,2\n", SoundFormat{48000, 2}, false},
        {"44100,6", SoundFormat{44100, 6}, false},
        {" +22050 , 1 \r\n", SoundFormat{22050, 1}, false},
        {"48000,2,extra", SoundFormat{48000, 2}, false},
        {"96000,10", std::nullopt, true},
        {"0,2", std::nullopt, true},
        {"384001,2", std::nullopt, true},
        {"44100", std::nullopt, false},
        {"abc,2", std::nullopt, false},
        {"-44100,2", std::nullopt, false},
        {"+,2", std::nullopt, false},
        {"99999999999,2", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so one case's warning cannot satisfy or spoil the next.
        vlm::log::ScopedCapture capture;
        EXPECT_EQ(parse_sound_format(c.out), c.want) << c.out;
        EXPECT_EQ(capture.sink().contains("[probe_audio] valores fuera de rango"), c.warns) << c.out;
    }
}

// 8192 is the largest side accepted, and each side is checked by itself: 8193 fails as a width,
// 9000 as a height.
TEST(Probe, PictureSizeAnswers) {
    const struct {
        const char* out;
        std::optional<FrameSize> want;
    } cases[] = {
        {"1920,1080\n", FrameSize{1920, 1080}},
        {"8192,8192", FrameSize{8192, 8192}},
        {"8193,100", std::nullopt},
        {"100,9000", std::nullopt},
        {"0,1080", std::nullopt},
        {"1920", std::nullopt},
        {"", std::nullopt},
        {"wide,tall", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_picture_size(c.out), c.want) << c.out;
}

TEST(Probe, AHangingProbeIsEndedAfterItsTimeLimit) {
    // A stand-in ffprobe that never answers.
    auto start = std::chrono::steady_clock::now();
    auto out = run_probe({"/bin/sleep", "30"});
    EXPECT_FALSE(out);
    // The sleep lasts 30 s, so returning within the limit plus 3 s of slack shows that the child
    // was ended rather than waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kProbeTimeout + 3s);
}

// One pipe goes through the three results in turn. Of 13000 bytes written, the first read takes
// 10000 and is full; the second finds the other 3000, then waits until stopped; the third meets
// the closed end.
TEST(PipeReading, WholeFramesPartialEndsAndAStopOnAQuietPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<bool> stop{false};
    std::vector<std::uint8_t> frame(10000);
    std::vector<std::uint8_t> data(13000, 7);
    // Written before anyone reads, so the data has to fit in the pipe's own buffer or this call
    // would block.
    ASSERT_EQ(write(fds[1], data.data(), data.size()), 13000);
    auto a = fill_from_pipe(fds[0], frame, stop);
    EXPECT_EQ(a.result, FillResult::full);
    EXPECT_EQ(a.bytes, 10000u);

    // A quiet pipe: the reader notices the stop within the poll interval
    // (one that missed it would wait on the open pipe for ever; the bound
    // leaves room for a busy machine).
    std::chrono::steady_clock::time_point stopped_at;  // read once the stopper is joined
    std::thread stopper([&] {
        std::this_thread::sleep_for(30ms);
        stopped_at = std::chrono::steady_clock::now();
        stop = true;
    });
    auto b = fill_from_pipe(fds[0], frame, stop);
    // Taken before the join, so that joining the thread does not count towards the measured delay.
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_EQ(b.result, FillResult::stopped);
    // A stop still reports the bytes already read into the frame.
    EXPECT_EQ(b.bytes, 3000u);
    EXPECT_LT(returned - stopped_at, 5s);

    // The flag must be lowered first, or the next read could report a stop instead of the end.
    // Closing the only write end is what makes the reader see that end.
    stop = false;
    close(fds[1]);
    auto c = fill_from_pipe(fds[0], frame, stop);
    EXPECT_EQ(c.result, FillResult::ended);
    EXPECT_EQ(c.bytes, 0u);
    close(fds[0]);
}

// The argument counts retries from 1: the first is immediate, and the delay then stays at 500 ms
// instead of growing, as the fourth shows.
TEST(Pacing, RetriesWaitOnlyFromTheSecondOn) {
    FramePacing p;
    EXPECT_EQ(p.delay_before_retry(1), 0ms);
    EXPECT_EQ(p.delay_before_retry(2), 500ms);
    EXPECT_EQ(p.delay_before_retry(4), 500ms);
}
