// Movies made by ffmpeg's SWF muxer: Sorenson video becomes an FLV that
// ffprobe decodes whole, starting on a key frame; MJPEG movies stay
// animated unless they hold one picture.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "common/fs.h"
#include "common/process.h"
#include "vizodu/theme/swf_inspect.h"
#include "vizodu/theme/swf_video.h"

namespace vlm_theme {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets its own fixture and so its own directory, where make_swf writes movie.swf and
// probe writes movie.flv. Repeated calls within one test reuse those two names.
class FfmpegSwf : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here, or a failed assertion below, also keeps the test body from running, so no
        // test uses dir_ before it is set.
        if (!vlm::find_tool({}, "ffmpeg") || !vlm::find_tool({}, "ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
        auto dir = vlm::TempDir::create("vlm-theme-ffmpeg");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
    }

    // Runs ffmpeg with the lavfi test pattern and returns the movie's bytes.
    std::vector<uint8_t> make_swf(const std::vector<std::string>& options, const std::string& size = "320x240") {
        // testsrc has no end of its own, so the caller's options must bound the output with -t or
        // -frames:v. The -y lets a second call overwrite the first movie.
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=" + size + ":rate=25"};
        // The options follow the first input, so they may begin with a second -i, as the sound
        // test does, before the output settings.
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back((dir_.path() / "movie.swf").string());
        auto run = vlm::run_capture(argv, 60s);
        // EXPECT is used because ASSERT cannot return from a function that yields a value. A
        // failed run gives empty bytes, which could satisfy an EXPECT_FALSE later, but the failure
        // recorded here still fails the test.
        EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().chain());
        auto bytes = vlm::read_file(dir_.path() / "movie.swf");
        EXPECT_TRUE(bytes);
        return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
    }

    // Writes the FLV to disk, runs ffprobe on it with the given options and returns what it
    // printed.
    std::string probe(const std::vector<uint8_t>& flv, const std::vector<std::string>& options) {
        const fs::path path = dir_.path() / "movie.flv";
        EXPECT_TRUE(vlm::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(flv.data()), flv.size())));
        std::vector<std::string> argv{"ffprobe", "-v", "error"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(path.string());
        auto run = vlm::run_capture(argv, 60s);
        EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().chain());
        return run ? run->out : "";
    }

    vlm::TempDir dir_;
};

TEST_F(FfmpegSwf, SorensonMovieBecomesAPlayableFlv) {
    // Neither side of 300x200 is a multiple of 16, so a size rounded up to whole macroblocks
    // (304x208) would show up here.
    for (const std::string size : {"320x240", "300x200"}) {
        SCOPED_TRACE(size);
        const auto swf = make_swf({"-t", "1", "-c:v", "flv1", "-an", "-f", "swf"}, size);
        auto flv = try_extract_swf_video_as_flv(swf);
        ASSERT_TRUE(flv);
        const std::string frames = probe(*flv, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                                "stream=nb_read_frames,width,height", "-of", "csv=p=0"});
        // ffprobe prints the fields in its own order, not the requested one, so the count comes
        // last: one second at 25 frames per second is 25 decoded frames.
        EXPECT_EQ(frames, (size == "320x240" ? "320,240,25\n" : "300,200,25\n"));
        const std::string packets =
            probe(*flv, {"-select_streams", "v:0", "-show_entries", "packet=flags", "-of", "csv=p=0"});
        std::istringstream lines(packets);
        std::vector<std::string> flags;
        for (std::string line; std::getline(lines, line);) flags.push_back(line);
        // This must stop the test on a wrong count, since flags[0] is read next.
        ASSERT_EQ(flags.size(), 25u);
        EXPECT_TRUE(flags[0].starts_with("K")) << packets;
        // Later intra pictures are flagged too (ffmpeg's default GOP is 12).
        size_t keys = 0;
        for (const std::string& f : flags) keys += f.starts_with("K");
        EXPECT_GE(keys, 2u) << packets;
    }
}

TEST_F(FfmpegSwf, MovieWithSoundIsNotAPureVideo) {
    // The sine source becomes the second input, giving the movie an MP3 stream beside video of the
    // same codec that converts in the test above.
    const auto swf = make_swf({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-t", "1", "-c:v", "flv1",
                               "-c:a", "libmp3lame", "-ar", "44100", "-f", "swf"});
    EXPECT_FALSE(try_extract_swf_video_as_flv(swf));
}

TEST_F(FfmpegSwf, MjpegMoviesStayAnimatedUnlessSingleFrame) {
    const auto animated = make_swf({"-frames:v", "10", "-c:v", "mjpeg", "-f", "swf"});
    EXPECT_FALSE(try_extract_static_swf(animated));
    const auto still = make_swf({"-frames:v", "1", "-c:v", "mjpeg", "-f", "swf"});
    auto img = try_extract_static_swf(still);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 320u);
    EXPECT_EQ(img->height, 240u);
    // A SWF header stores the stage in twips, 20 to a pixel, so 6400 by 4800 there has to come
    // back as 320 by 240.
    EXPECT_EQ(read_swf_stage_size(still), (SizePx{320, 240}));
}

}  // namespace
}  // namespace vlm_theme
