// Which medium the preview shows, over temporary media trees.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/wait.h"
#include "vizodu/video/selection.h"
#include "vizodu/video/tests/media_fixtures.h"

using namespace vlm_video;
using namespace std::chrono_literals;

namespace {

// Checks which file a selection picks for a system and game, and when it starts, reuses or drops
// its player. The lookup tests build a throwaway folder tree of one-letter files and compare the
// chosen path, so nothing there has to be decodable. The later tests make real clips and follow
// the player through repeated, changed and failing selections. Every test gets its selection from
// `find_no_video_fallback`, which also looks up the fallback clip, so files must be on disk before
// that call.
struct Tree {
    vlm::TempDir dir = vlm::TempDir::create("vlm-media-test").value();
    explicit Tree(std::initializer_list<const char*> files) {
        for (const char* f : files) {
            fs::path p = dir.path() / f;
            // An ofstream doesn't create missing folders, so the parents have to exist before the
            // file is opened.
            fs::create_directories(p.parent_path());
            std::ofstream(p) << "x";
        }
    }
    // Paths come back relative to the temporary root, whose name differs from run to run. "-"
    // stands for no result, so a row can expect "nothing found" with a plain string.
    std::string rel(const std::optional<fs::path>& p) const {
        return p ? fs::relative(*p, dir.path()).string() : std::string("-");
    }
};

// Rows fill these by position: {true, false, true} is the systems wheel on a pinball cabinet, and
// {} leaves a game on an unrotated desktop.
struct Flags {
    bool main_menu = false, rotated = false, pinball = false;
};

}  // namespace

// The last three rows put a file exactly where the ".." would lead: "../secret" from
// Media/Arcade/Video reaches Media/Arcade/secret.mp4, which exists. A "-" there shows that the
// name was refused, not that the file was absent.
TEST(Lookup, OrdersOfTheMediaTree) {
    const struct {
        const char* what;
        // The arrays behind these lists live as long as `cases` itself; a row copied out to
        // outlive the table would be left with dangling lists.
        std::initializer_list<const char*> files;
        Flags flags;
        const char *sys, *name, *display, *parent;
        // Spelled as on disk, not as asked for: the lookup ignores case but the comparison here
        // doesn't.
        const char* want;
    } cases[] = {
        {"game video before its image",
         {"Media/Arcade/Video/pac.png", "Media/Arcade/Video/pac.mp4"}, {}, "Arcade", "pac", "", "", "Media/Arcade/Video/pac.mp4"},
        {"case of folders and files is ignored",
         {"MEDIA/arcade/VIDEO/PAC.MP4"}, {}, "Arcade", "pac", "", "", "MEDIA/arcade/VIDEO/PAC.MP4"},
        {"non-ASCII case counts",
         {"Media/Arcade/Video/ÉTÉ.mp4"}, {}, "Arcade", "été", "", "", "-"},
        {"a game gets only mp4 and png from the video folder",
         {"Media/Arcade/Video/pac.avi"}, {}, "Arcade", "pac", "", "", "-"},
        {"clone plays its parent's video before any table folder",
         {"Media/Arcade/Video/parent.mp4", "Media/Arcade/Table Videos Desktop/clone.mp4"}, {}, "Arcade", "clone", "",
         "parent", "Media/Arcade/Video/parent.mp4"},
        {"rotated: display-name video wins over the key's image",
         {"Media/Pin/Table Images/t1.png", "Media/Pin/Table Videos/Table One.mp4"}, {false, true, false}, "Pin", "t1",
         "Table One", "", "Media/Pin/Table Videos/Table One.mp4"},
        {"desktop: the key's image wins over the display-name video",
         {"Media/Pin/Table Images Desktop/t1.png", "Media/Pin/Table Videos Desktop/Table One.mp4"}, {}, "Pin", "t1",
         "Table One", "", "Media/Pin/Table Images Desktop/t1.png"},
        {"virtual pinball searches only the table folders",
         {"Media/Pin/Video/t1.mp4", "Media/Pin/Table Images/t1.png"}, {false, false, true}, "Pin", "t1", "", "",
         "Media/Pin/Table Images/t1.png"},
        {"systems wheel finds avi in the Main Menu folder",
         {"Media/Main Menu/Video/Arcade.avi"}, {true}, "Main Menu", "Arcade", "", "", "Media/Main Menu/Video/Arcade.avi"},
        {"systems wheel falls back to the system's table video",
         {"Media/Pin/Table Videos Desktop/- system -.mp4"}, {true}, "", "Pin", "", "",
         "Media/Pin/Table Videos Desktop/- system -.mp4"},
        {"systems wheel on a pinball cabinet",
         {"Media/Pin/Table Videos/- system -.mp4"}, {true, false, true}, "main menu", "Pin", "", "",
         "Media/Pin/Table Videos/- system -.mp4"},
        {"'Main Menu' is a system name while not on the systems wheel",
         {"Media/Main Menu/Video/x.mp4"}, {false}, "Main Menu", "x", "", "", "Media/Main Menu/Video/x.mp4"},
        {"a game key that leaves its folder finds nothing",
         {"Media/Arcade/secret.mp4"}, {}, "Arcade", "../secret", "", "", "-"},
        {"a system name that leaves the Media folder finds nothing",
         {"outside/Video/pac.mp4"}, {}, "../outside", "pac", "", "", "-"},
        {"a parent name that leaves its folder finds nothing",
         {"Media/Arcade/p.mp4"}, {}, "Arcade", "c", "", "../p", "-"},
    };
    for (const auto& c : cases) {
        Tree tree(c.files);
        auto s = VideoSelection::find_no_video_fallback(tree.dir.path(), 320, 240);
        // A new selection starts on the systems wheel, so this flag is written for every row,
        // including those that want it false.
        s.is_main_menu = c.flags.main_menu;
        s.is_rotated = c.flags.rotated;
        s.virtual_pinball = c.flags.pinball;
        EXPECT_EQ(tree.rel(s.resolve_video(c.sys, c.name, c.display, c.parent)), c.want) << c.what;
    }
}

TEST(Lookup, NoVideoFallbackPrefersFlv) {
    // Folder and file names vary in case, and the FLV is listed second, so neither exact spelling
    // nor creation order can explain the result.
    Tree tree({"media/frontend/video/No Video.mp4", "media/frontend/video/no video.FLV"});
    auto s = VideoSelection::find_no_video_fallback(tree.dir.path(), 1, 1);
    EXPECT_EQ(tree.rel(s.no_video_fallback), "media/frontend/video/no video.FLV");
    EXPECT_TRUE(s.is_main_menu);
}

TEST(Selection, ReuseStillImagesAndSwitchingOff) {
    vlm::TempDir dir = vlm::TempDir::create("vlm-media-test").value();
    const fs::path video = dir.path() / "Media/Arcade/Video/pac.mp4";
    ASSERT_TRUE(vlm_test_media::make_clip(video, 1.0, false));
    fs::create_directories(dir.path() / "Media/Arcade/Video");
    // The content is no JPEG, so a still image has to be recognised by its extension.
    std::ofstream(dir.path() / "Media/Arcade/Video/gal.JPEG") << "x";

    auto s = VideoSelection::find_no_video_fallback(dir.path(), 64, 48);
    s.is_main_menu = false;
    EXPECT_TRUE(s.has_video("Arcade", "pac", "", ""));
    EXPECT_TRUE(s.set_game("Arcade", "pac", "", ""));
    ASSERT_TRUE(s.player);
    EXPECT_EQ(s.video_spawns, 1u);
    // Kept to tell a reused player from a restarted one, which the spawn count alone would show
    // less directly.
    auto generation = s.player->shared();
    // The same game again, or the same file for another key: the player stays.
    EXPECT_FALSE(s.set_game("Arcade", "pac", "", ""));
    // No game key is involved here: an equal path is enough to keep the player.
    EXPECT_FALSE(s.start_player(dir.path() / "Media/Arcade/Video/pac.mp4"));
    EXPECT_EQ(s.player->shared(), generation);
    EXPECT_EQ(s.video_spawns, 1u);

    // A still image (extension in capitals): no player, counted.
    EXPECT_TRUE(s.start_player(dir.path() / "Media/Arcade/Video/gal.JPEG"));
    EXPECT_FALSE(s.player);
    ASSERT_TRUE(s.static_image);
    EXPECT_EQ(s.static_image->filename(), "gal.JPEG");
    EXPECT_EQ(s.video_spawns, 2u);
    // Reuse holds for a running player only; showing the same image again returns true and counts
    // once more.
    EXPECT_TRUE(s.start_player(*s.static_image));
    EXPECT_EQ(s.video_spawns, 3u);

    // Back to the video, then a game without media and no fallback: the
    // player is released without waiting here and nothing is shown.
    EXPECT_TRUE(s.start_player(video));
    ASSERT_TRUE(s.player);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.set_game("Arcade", "none", "", ""));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
    EXPECT_FALSE(s.player);
    EXPECT_FALSE(s.current_path);
    EXPECT_FALSE(s.has_video("Arcade", "none2", "", ""));
    // The four are the video, the image twice, and the video again.
    EXPECT_EQ(s.video_spawns, 4u) << "switching off is not a spawn";
}

TEST(Selection, SetSystemOnlyOnChangeAndTheLatestFrameAtTheOutputSize) {
    vlm::TempDir dir = vlm::TempDir::create("vlm-media-test").value();
    ASSERT_TRUE(vlm_test_media::make_clip(dir.path() / "Media/Main Menu/Video/Main Menu.mp4", 1.0, false));
    auto s = VideoSelection::find_no_video_fallback(dir.path(), 40, 30);
    EXPECT_FALSE(s.latest_frame());
    s.set_system("Main Menu");
    ASSERT_TRUE(s.player);
    EXPECT_EQ(s.video_spawns, 1u);
    s.set_system("Main Menu");
    EXPECT_EQ(s.video_spawns, 1u);
    s.reset_to_system_video();
    EXPECT_EQ(s.video_spawns, 1u) << "same file: reused";
    // Frames arrive some time after the player starts, hence the polling. Asking must not use the
    // frame up, since the next line asks again.
    ASSERT_TRUE(vlm::testing::wait_until([&] { return s.latest_frame().has_value(); }));
    EXPECT_EQ(s.latest_frame()->width, 40u);
    // Backslashes and doubled slashes count as one separator, but case matters here, unlike in the
    // media lookup.
    EXPECT_TRUE(same_media_path("/a/b\\c.mp4", "/a//b/c.mp4"));
    EXPECT_FALSE(same_media_path("/a/B.mp4", "/a/b.mp4"));
}

// A game video that cannot be decoded (here random bytes) gives way to the
// "No Video" clip once its player gives up, as a missing video does; the
// clip is not given up on again.
TEST(Selection, AnUndecodableVideoFallsBackToTheNoVideoClip) {
    vlm::TempDir dir = vlm::TempDir::create("vlm-media-test").value();
    ASSERT_TRUE(vlm_test_media::make_clip(dir.path() / "Media/Frontend/Video/No Video.mp4", 1.0, false));
    const fs::path broken = dir.path() / "Media/Arcade/Video/astbelt.mp4";
    fs::create_directories(broken.parent_path());
    std::string noise(4096, '\0');
    // A fixed formula gives the same bytes on every run; for i = 1 the product shifted by 13 is
    // 324027, whose low byte is 187.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // player opens the file.
    std::ofstream(broken, std::ios::binary) << noise;
    auto s = VideoSelection::find_no_video_fallback(dir.path(), 40, 30);
    // Set before anything is selected, so that the retries are short and giving up fits into the
    // wait below.
    s.pacing.retry_delay = 10ms;
    s.set_system("Arcade");
    s.set_game("Arcade", "astbelt", "Asteroid Belt", "");
    ASSERT_TRUE(s.current_path);
    // A broken file is chosen like a good one; the failure shows only once the player has tried
    // it.
    EXPECT_FALSE(s.showing_no_video());
    // The noise can yield no picture, so the first frame has to come from the fallback clip.
    ASSERT_TRUE(vlm::testing::wait_until([&] { return s.latest_frame().has_value(); }, 60s));
    EXPECT_TRUE(s.showing_no_video());
    EXPECT_EQ(s.current_game, "astbelt") << "the selection stays on the game";

    // Without the clip the player is switched off, as for a missing video.
    fs::remove(dir.path() / "Media/Frontend/Video/No Video.mp4");
    // The fallback is looked up when a selection is made, so a new one is needed to notice that
    // the clip is gone.
    auto bare = VideoSelection::find_no_video_fallback(dir.path(), 40, 30);
    bare.pacing.retry_delay = 10ms;
    bare.set_game("Arcade", "astbelt", "Asteroid Belt", "");
    ASSERT_TRUE(bare.player);
    // `latest_frame` is called first, so `player` is examined after that call has had its effect.
    ASSERT_TRUE(vlm::testing::wait_until([&] { return !bare.latest_frame() && !bare.player; }, 60s));
    EXPECT_FALSE(bare.current_path);
}
