// The theme tools as a user runs them: the demo theme generator's archives
// read as themes, and vlm_theme_dump prints them and writes the FLV.
#include <gtest/gtest.h>

#include <chrono>

#include "common/fs.h"
#include "common/process.h"
#include "vizodu/theme/archive.h"
#include "vizodu/theme/testing/swf_writer.h"
#include "vizodu/theme/testing/zip_writer.h"

namespace vlm_theme {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace tw = vlm_theme::testing;

// The tools are run as separate programs from the build tree, so they must be built before these
// tests run.
const fs::path kBin = fs::path(VLM_BINARY_DIR) / "bin";

TEST(ThemeTools, DemoThemesReadAsThemes) {
    auto dir = vlm::TempDir::create("vlm-theme-demo");
    ASSERT_TRUE(dir);
    auto run = vlm::run_capture({(kBin / "vlm_make_demo_theme").string(), dir->path().string()}, 60s);
    // A failure has two sources: the tool started and wrote to its error output, or it could not
    // be run and the result holds an error chain. Reading the wrong one would be invalid, hence
    // the inner choice.
    ASSERT_TRUE(run && run->status.success()) << (run ? run->err : run.error().chain());
    const fs::path zip = dir->path() / "Media" / "Arcade Classics" / "Themes" / "default.zip";
    auto bytes = vlm::read_file(zip);
    ASSERT_TRUE(bytes);
    auto content = extract_zip(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(content) << content.error().chain();
    EXPECT_EQ(visual_name(content->background), "png");
    EXPECT_TRUE(content->overlay);
    // The first three artwork slots differ on purpose: a PNG, one flagged as coming from a movie,
    // and one still held as a movie.
    EXPECT_EQ(visual_name(content->artworks[0]), "png");
    EXPECT_TRUE(content->artwork_from_swf[1]);
    EXPECT_EQ(visual_name(content->artworks[2]), "swf");
    EXPECT_TRUE(content->layout.video());
    EXPECT_TRUE(content->layout.first_active_emitter());
    EXPECT_TRUE(fs::exists(dir->path() / "Media" / "Main Menu" / "Themes" / "Pinball Tables.zip"));

    // A second run leaves the archives as they are.
    const auto written = fs::last_write_time(zip);
    // Same directory as before, so the archives already exist. Empty output and an unchanged write
    // time together show that nothing was written again.
    run = vlm::run_capture({(kBin / "vlm_make_demo_theme").string(), dir->path().string()}, 60s);
    ASSERT_TRUE(run && run->status.success());
    EXPECT_EQ(run->out, "");
    EXPECT_EQ(fs::last_write_time(zip), written);
}

TEST(ThemeTools, DumpPrintsTheSummaryAndWritesTheVideo) {
    auto dir = vlm::TempDir::create("vlm-theme-dump");
    ASSERT_TRUE(dir);
    tw::SwfMovie video;
    video.add(60, tw::define_video_stream(1, 1, 32, 32, 2));
    // A stream definition, one frame and no drawing tags make this a pure video movie, which the
    // dump can turn into FLV.
    video.add(61, tw::video_frame(1, 0, tw::Bytes{0, 0, 0x84, 0, 0})).show_frame().end();
    // The video element has no attributes, so the position and size checked below are the
    // defaults: 512, 384 is the middle of 1024 x 768.
    const tw::Bytes zip = tw::make_zip({{"Theme.xml", tw::Bytes{'<', 'v', 'i', 'd', 'e', 'o', '/', '>'}},
                                        {"Background.swf", video.fws()}});
    const fs::path archive = dir->path() / "theme.zip";
    ASSERT_TRUE(vlm::write_file_atomic(archive, std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size())));
    const fs::path flv = dir->path() / "out.flv";
    // The second argument names the FLV to write; the run on the bad archive leaves it out.
    auto run = vlm::run_capture({(kBin / "vlm_theme_dump").string(), archive.string(), flv.string()}, 60s);
    ASSERT_TRUE(run && run->status.success()) << (run ? run->err : run.error().chain());
    // The background is none although the archive has a Background.swf, because that movie is the
    // video and not a picture.
    EXPECT_NE(run->out.find("Zip extraído background=none has_overlay=false artworks_swf=0 artworks_png=0"),
              std::string::npos)
        << run->out;
    EXPECT_NE(run->out.find("element video: x=512 y=384 w=1024 h=768"), std::string::npos) << run->out;
    auto written = vlm::read_file(flv);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->starts_with("FLV"));

    // An archive that is refused: the reason and a failing exit status.
    const fs::path bad = dir->path() / "bad.zip";
    ASSERT_TRUE(vlm::write_file_atomic(bad, "not a zip"));
    run = vlm::run_capture({(kBin / "vlm_theme_dump").string(), bad.string()}, 60s);
    // Only the launch has to succeed here. The tool itself must fail, with status 1 and the reason
    // on its error output.
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.code, 1);
    EXPECT_NE(run->err.find("Zip inválido"), std::string::npos) << run->err;
}

}  // namespace
}  // namespace vlm_theme
