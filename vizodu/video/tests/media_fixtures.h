#pragma once
// Media the tests make with the real ffmpeg: short clips from its test
// sources, with and without sound, with the MP4 index at the start or at
// the end, with rotation metadata; MP3 and WAV sounds. And a wait for what
// the players' threads do.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/process.h"
#include "common/testing/wait.h"

namespace vlm_test_media {

namespace fs = std::filesystem;

// Runs ffmpeg with the arguments (after "-y -v error"); fails the test when
// ffmpeg fails.
inline bool ffmpeg_make(const fs::path& out, std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out.string());
    fs::create_directories(out.parent_path());
    auto run = vlm::run_capture(argv, std::chrono::seconds(60));
    EXPECT_TRUE(run && run->status.success()) << out << ": " << (run ? run->err : run.error().chain());
    return run && run->status.success();
}

// Polls `done` every 5 ms until it holds or `limit` passes (see
// common/testing/wait.h).
template <class F>
bool wait_until(F done, std::chrono::milliseconds limit = vlm::testing::kEventLimit) {
    return vlm::testing::wait_until(done, limit, std::chrono::milliseconds(5));
}

enum class Index { at_end, faststart };

// A test-pattern clip of `seconds` at 25 frames a second, MPEG-4 video in MP4,
// with a 440 Hz AAC track unless `sound` is false.
inline bool make_clip(const fs::path& out, double seconds = 1.0, bool sound = true, Index index = Index::at_end,
                      const std::string& size = "320x240") {
    std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
    if (sound) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)});
    a.insert(a.end(), {"-c:v", "mpeg4", "-q:v", "5", "-pix_fmt", "yuv420p"});
    if (sound) a.insert(a.end(), {"-c:a", "aac", "-shortest"});
    if (index == Index::faststart) a.insert(a.end(), {"-movflags", "+faststart"});
    return ffmpeg_make(out, a);
}

// 320 x 240, red on the left half and blue on the right, stored with a
// rotation of 90 degrees (ffmpeg turns it into 240 x 320 frames, blue on top).
inline bool make_rotated_clip(const fs::path& out) {
    fs::path plain = out.parent_path() / ("plain-" + out.filename().string());
    return ffmpeg_make(plain, {"-f", "lavfi", "-i", "color=c=red:s=160x240:r=25:d=1", "-f", "lavfi", "-i",
                               "color=c=blue:s=160x240:r=25:d=1", "-filter_complex", "hstack", "-c:v", "mpeg4",
                               "-q:v", "2", "-pix_fmt", "yuv420p"}) &&
           ffmpeg_make(out, {"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
}

// A sine tone: MP3 for the audio engine, WAV when the length must be exact.
inline bool make_tone(const fs::path& out, double seconds, int rate = 44100, int channels = 2) {
    return ffmpeg_make(out, {"-f", "lavfi", "-i", "sine=frequency=330:duration=" + std::to_string(seconds), "-ar",
                             std::to_string(rate), "-ac", std::to_string(channels)});
}

}  // namespace vlm_test_media
