// A movie written by ffmpeg's SWF muxer (one DefineBitsJPEG2 per frame)
// plays its pictures in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/fs.h"
#include "vizodu/swf-runtime/runtime.h"
#include "vizodu/swf-runtime/testing/viewport.h"

namespace {

// Has ffmpeg write a movie of three colours, plays eight frames and spells the centre pixel of
// each as a letter. It is skipped where ffmpeg does not run.
TEST(SwfRuntimeMjpeg, FfmpegMovieFramesPlayInOrder) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    auto dir = vlm::TempDir::create();
    ASSERT_TRUE(dir);
    const auto file = dir->path() / "clip.swf";
    // Each colour lasts 0.2 s at 10 frames a second, so two frames, and the movie has six.
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i color=red:s=64x48:d=0.2:r=10 -f lavfi -i color=lime:s=64x48:d=0.2:r=10 "
        "-f lavfi -i color=blue:s=64x48:d=0.2:r=10 -filter_complex \"[0][1][2]concat=n=3:v=1:a=0\" "
        "-c:v mjpeg -f swf '" + file.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto movie = vlm_swf_runtime::load_movie(data);
    ASSERT_TRUE(movie) << movie.error().chain();
    vlm_swf_runtime::Player player(64, 48, *movie);
    std::string seen;
    for (int i = 0; i < 8; ++i) {
        // The first frame shows before run_frame is called.
        if (i > 0) player.run_frame();
        player.render();
        const auto px = vlm_swf_runtime::testing::viewport_rgba(player);
        const uint8_t* c = px.data() + (24 * 64 + 32) * 4;
        // JPEG shifts colours a little, hence bounds instead of exact values; a '?' marks a pixel
        // that is none of the three.
        seen += c[0] > 200 && c[1] < 60 ? 'R' : c[1] > 200 && c[0] < 60 ? 'G' : c[2] > 200 && c[0] < 60 ? 'B' : '?';
    }
    // The last two letters are the root looping to its start.
    EXPECT_EQ(seen, "RRGGBBRR");
}

}  // namespace
