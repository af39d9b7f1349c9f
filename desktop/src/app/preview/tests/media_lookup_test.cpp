// Media lookups over temporary media trees whose names differ in letter case.
#include "desktop/src/app/preview/media_lookup.h"
#include "desktop/src/app/game/side_art.h"

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/config/app_config.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;

// Builds media trees in a temporary folder. put returns the path as written to disk, so a test
// compares the result with the real spelling and not with the one it asked for.
struct MediaTree : ::testing::Test {
    // A file (or, ending in "/", a folder) below the media root.
    fs::path put(const std::string& relative) {
        const fs::path p = root() / relative;
        // A path ending in "/" has an empty last part, so a caller that wants the folder's own
        // path takes parent_path() of the result.
        if (relative.ends_with('/')) {
            fs::create_directories(p);
        } else {
            fs::create_directories(p.parent_path());
            // The content is no real video or picture: these lookups go by name and do not open
            // the file.
            std::ofstream(p) << "x";
        }
        return p;
    }
    fs::path root() const { return dir.path() / "Media"; }
    MediaContext ctx(bool rotated = false) {
        MediaContext c;
        c.media_root = root();
        c.main_display_rotated = rotated;
        return c;
    }
    db::testing::TempDir dir;
};

TEST_F(MediaTree, TableVideosInAnyLetterCase) {
    // Folder, file name and extension all differ in case from what is asked for.
    const fs::path pacman = put("ARCADE/video/PACMAN.MP4");
    EXPECT_EQ(find_table_video(ctx(), "pacman", "Arcade"), pacman);
    // Both kinds of slash in a title become "-", so "Sonic/Tails" and "Sonic\Tails" lead to the
    // same file.
    const fs::path sonic = put("Arcade/Video/Sonic-Tails.mp4");
    EXPECT_EQ(find_table_video(ctx(), "Sonic/Tails", "Arcade"), sonic);
    EXPECT_EQ(find_table_video(ctx(), "Sonic\\Tails", "Arcade"), sonic);
    const fs::path folder = put("Arcade/Video/Galaga.mp4/").parent_path();  // a folder named like the file
    EXPECT_EQ(find_table_video(ctx(), "Galaga", "Arcade"), folder);
    EXPECT_EQ(find_table_video(ctx(), "Missing", "Arcade"), std::nullopt);
    MediaContext unknown = ctx();
    // The file for "pacman" is still there; the unknown program folder alone makes the lookup give
    // up.
    unknown.program_dir_known = false;
    EXPECT_EQ(find_table_video(unknown, "pacman", "Arcade"), std::nullopt);
}

TEST_F(MediaTree, RotatedAndLandscapeFolders) {
    // Landscape looks in "Table Videos Desktop" and rotated in "Table Videos", with no fallback
    // from one to the other, so each video is found in one orientation only.
    const fs::path desktop = put("Pinball/Table Videos Desktop/Attack.mp4");
    const fs::path rotated = put("Pinball/table videos/Bride.mp4");
    EXPECT_EQ(find_table_video(ctx(false), "Attack", "Pinball"), desktop);
    EXPECT_EQ(find_table_video(ctx(true), "Attack", "Pinball"), std::nullopt);
    EXPECT_EQ(find_table_video(ctx(true), "Bride", "Pinball"), rotated);
    EXPECT_EQ(find_table_video(ctx(false), "Bride", "Pinball"), std::nullopt);
    // The less preferred folder is filled first. Once "Table Videos Images" also holds a picture,
    // that one wins, and a rotated display finds neither.
    const fs::path second = put("Pinball/Table Images Desktop/Cue.jpg");
    EXPECT_EQ(find_table_image(ctx(false), "Cue", "Pinball"), second);
    const fs::path first = put("Pinball/Table Videos Images/Cue.png");
    EXPECT_EQ(find_table_image(ctx(false), "Cue", "Pinball"), first);
    EXPECT_EQ(find_table_image(ctx(true), "Cue", "Pinball"), std::nullopt);

    config::AppConfig c;
    EXPECT_FALSE(main_display_rotated(c));
    c.desktop_principal = 2;
    // Index 1 is slot 2. Its rotation counts only while slot 2 is the principal display, so going
    // back to slot 1 gives false although the setting stays.
    c.desktop_displays[1].rotation = config::DisplayRotation::Portrait;
    EXPECT_TRUE(main_display_rotated(c));
    c.desktop_principal = 1;
    EXPECT_FALSE(main_display_rotated(c));
}

TEST_F(MediaTree, ImageExtensionsInOrder) {
    // Files are added from the least to the most preferred extension. Each new one must win over
    // those already there: .png before .jpg before .jpeg.
    const fs::path jpeg = put("Arcade/Video/Dig Dug.JPEG");
    EXPECT_EQ(find_table_image(ctx(), "Dig Dug", "Arcade"), jpeg);
    const fs::path jpg = put("Arcade/Video/Dig Dug.jpg");
    EXPECT_EQ(find_table_image(ctx(), "Dig Dug", "Arcade"), jpg);
    const fs::path png = put("Arcade/Video/Dig Dug.png");
    EXPECT_EQ(find_table_image(ctx(), "Dig Dug", "Arcade"), png);
}

TEST_F(MediaTree, NamesAreTriedInOrder) {
    const fs::path by_file = put("Arcade/Video/pacman.mp4");
    const fs::path by_title = put("Arcade/Video/Pac-Man.mp4");
    const fs::path by_parent = put("Arcade/Video/puckman.mp4");
    using O = std::optional<std::string>;
    // The second argument is tried before the first: "pacman" wins although Pac-Man.mp4 exists
    // too. The first is used once "pm" finds nothing.
    EXPECT_EQ(find_table_video_by_names(ctx(), "Pac-Man", O("pacman"), {}, {}, "Arcade"), by_file);
    EXPECT_EQ(find_table_video_by_names(ctx(), "Pac-Man", O("pm"), {}, {}, "Arcade"), by_title);
    // The third argument is tried without its extension, so "pacman.zip" finds pacman.mp4. In the
    // next call ".x" matches nothing and the fourth argument decides.
    EXPECT_EQ(find_table_video_by_names(ctx(), "Ms", O("pm"), O("pacman.zip"), {}, "Arcade"), by_file);
    EXPECT_EQ(find_table_video_by_names(ctx(), "Ms", O("pm"), O(".x"), O("puckman"), "Arcade"), by_parent);
    EXPECT_EQ(find_table_video_by_names(ctx(), "Ms", std::nullopt, std::nullopt, std::nullopt, "Arcade"), std::nullopt);
}

TEST_F(MediaTree, NoVideoPrefersTheVideo) {
    EXPECT_FALSE(find_no_video(ctx()).video);
    EXPECT_FALSE(find_no_video(ctx()).image);
    // With only the picture there it is returned; once the video exists, the image stays empty
    // even though its file remains.
    const fs::path image = put("frontend/VIDEO/No Video.png");
    auto only_image = find_no_video(ctx());
    EXPECT_EQ(only_image.image, image);
    EXPECT_FALSE(only_image.video);
    const fs::path video = put("Frontend/Video/No Video.mp4");
    auto both = find_no_video(ctx());
    EXPECT_EQ(both.video, video);
    EXPECT_FALSE(both.image);
}

TEST_F(MediaTree, BackglassAndArtworkFiles) {
    const fs::path video = put("Pinball/Backglass Videos/- system -.mp4");
    const fs::path image = put("Pinball/backglass images/AC-DC.png");
    EXPECT_EQ(find_backglass_video(ctx(), "- system -", "Pinball"), video);
    // The slash in "AC/DC" becomes "-" here as well, and the folder is found despite its lower
    // case.
    EXPECT_EQ(find_backglass_image(ctx(), "AC/DC", "Pinball"), image);
    // Three files could match the first lookup. The .png under the first name wins over that
    // name's .jpg and over the .png of the alternative name.
    const fs::path wheel_png = put("Arcade/Images/WHEEL/pacman.png");
    put("Arcade/Images/WHEEL/Pac-Man.png");
    put("Arcade/Images/WHEEL/pacman.jpg");
    using O = std::optional<std::string>;
    EXPECT_EQ(find_media_file_any_ext(root() / "Arcade" / "Images", "Wheel", "PACMAN", O("Pac-Man")), wheel_png);
    EXPECT_EQ(find_media_file_any_ext(root() / "Arcade" / "Images", "Wheel", "none", O("nothing")), std::nullopt);
    // Creates a folder called folder.png. Unlike find_table_video, which accepts a folder with a
    // matching name, this lookup wants a regular file.
    put("Arcade/Images/WHEEL/folder.png/inside.png");
    EXPECT_EQ(find_media_file_any_ext(root() / "Arcade" / "Images", "Wheel", "folder", std::nullopt), std::nullopt)
        << "a folder is no picture";
}

}  // namespace
}  // namespace vlm_desktop::app
