// A theme archive made here, through installation, the real SWF runtime's
// build, hand-over and frame read-back.
#include <gtest/gtest.h>

#include <thread>

#include "common/fs.h"
#include "common/testing/wait.h"
#include "vizodu/theme/runtime/manager.h"
#include "vizodu/theme/testing/swf_writer.h"
#include "vizodu/theme/testing/zip_writer.h"

namespace vlm_theme {
namespace {

namespace tw = vlm_theme::testing;

const uint8_t* pixel(const SwfFrame& f, uint32_t x, uint32_t y) { return f.rgba.data() + (size_t(y) * f.width + x) * 4; }

TEST(ThemeRealRun, ArchiveToBackgroundAndArtworkFrames) {
    auto dir = vlm::TempDir::create("theme-real");
    ASSERT_TRUE(dir);

    tw::SwfMovie bg;  // green stage with a white box
    bg.add(9, tw::set_background_color(0, 160, 0));
    bg.add(2, tw::define_shape_rect(1, 0, 200 * 20, 0, 200 * 20, 0xFFFFFFFF));
    bg.add(26, tw::place_object2(1, 1, 400 * 20, 300 * 20)).show_frame().end();

    tw::SwfMovie art;  // a 200 x 100 shape moved to the stage's right half
    art.frame_size = tw::stage(200, 100);
    art.add(9, tw::set_background_color(0, 0, 255));
    art.add(2, tw::define_shape_rect(1, 0, 100 * 20, 0, 100 * 20, 0xFF0000FF));
    art.add(26, tw::place_object2(1, 1, 100 * 20, 0)).show_frame().end();

    const std::string xml = R"(<Theme><artwork1 x="200" y="200" time="0.5" type="fade"/><video x="600" y="400" w="320" h="240"/></Theme>)";
    const auto zip = tw::make_zip({{"Theme.xml", tw::Bytes(xml.begin(), xml.end())},
                                   {"Background.swf", bg.cws()},
                                   {"artwork1.swf", art.fws()}});
    const auto path = dir->path() / "theme.zip";
    ASSERT_TRUE(vlm::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size())));

    ThemeManager m(1024, 768);
    m.build_services.temp_root = dir->path();
    auto content = read_theme_archive(path);
    ASSERT_TRUE(content) << content.error().error.chain();
    m.apply_content(std::move(*content));
    ASSERT_TRUE(m.background_swf_bytes);
    ASSERT_TRUE(m.artwork_layers[0]);
    EXPECT_EQ(m.artwork_layers[0]->cfg.w, 100);  // the first shape's size
    ASSERT_TRUE(m.attach_gpu());
    bool installed = false;
    vlm::testing::wait_until(
        [&] {
            installed = m.poll_pending_swf();
            return installed || !m.swf_build_handle;
        },
        vlm::testing::kEventLimit, std::chrono::milliseconds(1));
    ASSERT_TRUE(installed);
    ASSERT_TRUE(m.swf_background);
    ASSERT_TRUE(m.artwork_players[0]);
    // The players draw on their own threads and readback never waits for
    // them: frames come as they finish.
    vlm::testing::wait_until(
        [&] {
            m.tick_theme(1.0f / 20);
            return m.background_swf_frame && m.artwork_swf_frames[0];
        },
        vlm::testing::kEventLimit, std::chrono::milliseconds(5));
    ASSERT_TRUE(m.background_swf_frame);
    ASSERT_TRUE(m.artwork_swf_frames[0]);

    const SwfFrame& b = *m.background_swf_frame;
    EXPECT_EQ(b.width, 1024u);
    EXPECT_EQ(b.height, 768u);
    EXPECT_EQ(std::vector<uint8_t>(pixel(b, 10, 10), pixel(b, 10, 10) + 4), (std::vector<uint8_t>{0, 160, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(pixel(b, 500, 400), pixel(b, 500, 400) + 4), (std::vector<uint8_t>{255, 255, 255, 255}));

    // 100 x 100 content showing the 200 x 100 stage: half scale, centred.
    const SwfFrame& a = *m.artwork_swf_frames[0];
    EXPECT_EQ(a.width, 100u);
    EXPECT_EQ(a.height, 100u);
    EXPECT_EQ(pixel(a, 25, 50)[3], 0) << "key colour of the stage";
    EXPECT_EQ(pixel(a, 50, 5)[3], 0) << "band above the stage";
    EXPECT_EQ(std::vector<uint8_t>(pixel(a, 75, 50), pixel(a, 75, 50) + 4), (std::vector<uint8_t>{255, 0, 0, 255}));

    // Movies of the build are gone from the temporary folder.
    for (const auto& e : std::filesystem::directory_iterator(dir->path()))
        EXPECT_EQ(e.path().filename().string().rfind("swf-build-", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace vlm_theme
