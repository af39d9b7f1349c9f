// Side art: the image choice on a media tree in mixed letter case, the
// columns, the picker's answers and the texture cache.
#include "desktop/src/app/game/side_art.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <imgui.h>

#include "common/fs.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/ui/widgets/tests/headless_context.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;

// Replaces an existing file completely, since opening the stream truncates it. Binary mode keeps
// the bytes unchanged.
void write_file(const fs::path& path, const std::vector<unsigned char>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A 2 x 1 picture, red and blue.
void write_png(const fs::path& path) {
    // ASSERT_TRUE below needs a function returning void, and on failure it leaves only this
    // helper, not the calling test.
    fs::create_directories(path.parent_path());
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255};
    ASSERT_TRUE(vlm::platform::write_png_rgba(path.string(), 2, 1, rgba));
}

// A media folder inside a temporary directory. Tests add images one at a time and ask again after
// each, so a changed answer can be traced to the last file added.
struct SideArtTree : ::testing::Test {
    db::testing::TempDir dir;
    fs::path root() const { return dir.path() / "media"; }
    // An image of the game in a slot, stored in the tree's own letter case.
    fs::path add(std::string_view slot, std::string_view file = "Game.PNG") {
        // On disk this is "mySys" and "Game.PNG", while the query asks for "MySys" and "game".
        // Every image found in this way shows that letter case is ignored.
        const fs::path p = root() / "mySys" / "images" / std::string(slot) / std::string(file);
        write_png(p);
        return p;
    }
    // The plain starting point: no configured folders, no swap, grid mode and no second name.
    // Tests change only the field they are about.
    SideArtQuery query() const {
        SideArtQuery q;
        q.media_root = root();
        q.system = "MySys";
        q.name1 = "game";
        return q;
    }
};

TEST_F(SideArtTree, LeftFolderArtwork2PicksTheRightFromTheOtherSlots) {
    const auto a2 = add("artwork2");
    SideArtQuery q = query();
    q.left_folder = "Artwork2";
    EXPECT_EQ(choose_side_art(q), (SideArtImages{a2, std::nullopt})) << "Artwork2 is never repeated";
    // The slots are added in reverse order of preference, so each new image takes the right column
    // from the one before: Artwork4, then Artwork3, then Artwork1.
    const auto a4 = add("ARTWORK4");
    EXPECT_EQ(choose_side_art(q).right, a4);
    const auto a3 = add("Artwork3");
    EXPECT_EQ(choose_side_art(q).right, a3);
    const auto a1 = add("artWork1");
    EXPECT_EQ(choose_side_art(q), (SideArtImages{a2, a1}));

    // The configured name compares byte for byte: "artwork2" is not skipped.
    fs::remove(a1);
    fs::remove(a3);
    fs::remove(a4);
    // The folder is still found despite its letter case, but the check that keeps the left slot
    // out of the right column compares exactly, so the same image fills both.
    q.left_folder = "artwork2";
    EXPECT_EQ(choose_side_art(q), (SideArtImages{a2, a2}));
}

TEST_F(SideArtTree, RightFolderAndAutomaticChoice) {
    const auto a3 = add("Artwork3", "game.jpeg");
    SideArtQuery q = query();
    EXPECT_EQ(choose_side_art(q), (SideArtImages{a3, std::nullopt}));
    // Now three slots have an image. Artwork1 and Artwork3 are taken in that order and Artwork4 is
    // left out until it is configured for the right. The files also cover the endings jpeg, jpg
    // and PNG.
    const auto a1 = add("Artwork1", "game.jpg");
    const auto a4 = add("Artwork4");
    EXPECT_EQ(choose_side_art(q), (SideArtImages{a1, a3})) << "the search stops after two";
    q.right_folder = "Artwork4";
    EXPECT_EQ(choose_side_art(q), (SideArtImages{a1, a4}));
    q.swapped = true;
    EXPECT_EQ(choose_side_art(q), (SideArtImages{a4, a1}));
}

TEST_F(SideArtTree, WheelFillsTheSecondColumnInListModeOnly) {
    const auto a3 = add("Artwork3");
    // This folder lies directly under the system, beside "images", and serves only when the Wheel
    // slot has no picture.
    const fs::path fallback = root() / "mySys" / "wheel images" / "GAME.png";
    write_png(fallback);
    SideArtQuery q = query();
    EXPECT_EQ(choose_side_art(q), (SideArtImages{a3, std::nullopt})) << "grid mode: no wheel";
    q.list_mode = true;
    const auto found = choose_side_art(q);
    EXPECT_EQ(found.left, a3);
    ASSERT_TRUE(found.right);
    // Compares the files themselves, since the found path may be spelt in another letter case than
    // the one written here.
    EXPECT_TRUE(fs::equivalent(*found.right, fallback));
    const auto wheel = add("wheel");
    EXPECT_EQ(choose_side_art(q), (SideArtImages{a3, wheel})) << "the Wheel slot comes before the fallback";

    // Grid mode, swapped, one image: the left column is empty.
    q.list_mode = false;
    q.swapped = true;
    EXPECT_EQ(choose_side_art(q), (SideArtImages{std::nullopt, a3}));
}

TEST_F(SideArtTree, SecondNameAndMissingFolders) {
    const auto byname = add("Artwork1", "Full Name.png");
    SideArtQuery q = query();
    // The only file bears the full name, so the first name finds nothing until the second is
    // given.
    EXPECT_EQ(choose_side_art(q), SideArtImages{});
    q.name2 = "Full Name";
    EXPECT_EQ(choose_side_art(q).left, byname);
    q.system = "Other";
    EXPECT_EQ(choose_side_art(q), SideArtImages{});
    // A missing root is treated like a system without images: an empty answer and no error.
    q.media_root = dir.path() / "nowhere";
    EXPECT_EQ(choose_side_art(q), SideArtImages{});
}

TEST(SideArtQueryOfApp, NamesAndSystem) {
    DesktopApp app;
    // Without an open game there is nothing to look for.
    EXPECT_EQ(side_art_query(app, ui::ui_texts(1)), std::nullopt);
    app.program_dir = "/opt/velmora";
    app.detail = db::GameDetail{};
    app.detail->name = "Name";
    app.detail->filename = "file";
    auto q = side_art_query(app, ui::ui_texts(1));
    ASSERT_TRUE(q);
    // The file name is tried first and the display name second. When the two are equal the second
    // is left out, which saves a search that could find nothing new.
    EXPECT_EQ(q->name1, "file");
    EXPECT_EQ(q->name2, "Name");
    EXPECT_EQ(q->system, "Unknown system");
    app.detail->filename = "Name";
    EXPECT_EQ(side_art_query(app, ui::ui_texts(1))->name2, std::nullopt);
    app.global_search_mode = true;
    FavoriteEntry hit;
    hit.system_name = "Amiga";
    app.cross_system_results = {hit};
    // During a search the system comes from the selected result, not from the loaded database,
    // which this app does not have.
    app.cross_system_selected = 0;
    EXPECT_EQ(side_art_query(app, ui::ui_texts(1))->system, "Amiga");
}

TEST(SideArtColumnsAndClicks, RectanglesAndRequests) {
    const ui::ScreenRect band{0, 100, 1000, 303};
    const SideArtColumns c = side_art_column_rects(band, 140, 720, true, true);
    // The rectangles are left, top, right, bottom. The column is 140 wide less a gap of 2, hence
    // 138, and it starts 28 below the band's top, at 128. The right one begins at 140 + 720 + 2 =
    // 862.
    EXPECT_EQ(c.left, (ui::ScreenRect{0, 128, 138, 303}));
    EXPECT_EQ(c.right, (ui::ScreenRect{862, 128, 1000, 303}));
    EXPECT_EQ(c.clip, (ui::ScreenRect{0, 128, 1000, 303}));
    EXPECT_FALSE(side_art_column_rects(band, 140, 720, false, true).left);

    DesktopApp app;
    apply_side_art_click(app, false, fs::path("/a.png"), true, false);
    EXPECT_EQ(app.image_viewer_path, fs::path("/a.png"));
    apply_side_art_click(app, false, std::nullopt, false, true);
    // The picker number names the setting to change, 0 for the left and 1 for the right, not the
    // column that was clicked.
    EXPECT_EQ(app.side_art_picker, 0);
    app.config.side_art_swapped = true;
    apply_side_art_click(app, false, std::nullopt, false, true);
    EXPECT_EQ(app.side_art_picker, 1) << "swapped: the left column shows the right setting's image";
}

TEST(SideArtPicker, LayoutAndResults) {
    const ui::ScreenRect clip{0, 28, 1000, 203};
    // A wide picture in a tall column: centred vertically, aspect kept.
    auto l = picker_layout(ui::ScreenRect{0, 0, 140, 203}, clip, std::pair{200, 100});
    ASSERT_TRUE(l && l->image);
    // The column starts at 0, but the clip cuts it off at 28, and everything inside is placed
    // within the visible part.
    EXPECT_EQ(l->area, (ui::ScreenRect{0, 28, 140, 203}));
    // A margin of 10 on each side leaves 120 of the 140 points, so a 200 x 100 picture becomes 120
    // x 60. The free height is then split evenly above and below.
    EXPECT_FLOAT_EQ(l->image->width(), 120);
    EXPECT_FLOAT_EQ(l->image->height(), 60);
    EXPECT_FLOAT_EQ(l->image->top - 38, 203 - 10 - l->image->bottom);
    EXPECT_EQ(l->folder_button, (ui::ScreenRect{106, 34, 134, 62}));
    // A tall picture in a wide column: centred horizontally.
    l = picker_layout(ui::ScreenRect{0, 28, 400, 203}, clip, std::pair{50, 100});
    EXPECT_FLOAT_EQ(l->image->left - 10, 390 - l->image->right);

    // One click gives one answer at most. Without an image the whole area asks for a folder; with
    // one it opens the viewer, except on the button, which takes precedence.
    EXPECT_EQ(picker_result(*l, false, true, false), (PickerResult{false, true})) << "placeholder click";
    EXPECT_EQ(picker_result(*l, true, true, false), (PickerResult{true, false})) << "image click";
    EXPECT_EQ(picker_result(*l, true, true, true), (PickerResult{false, true})) << "button click";
    // Narrower than 20 points: nothing painted, nothing reported.
    const auto narrow = picker_layout(ui::ScreenRect{0, 28, 18, 203}, clip, std::pair{10, 10});
    ASSERT_TRUE(narrow);
    EXPECT_FALSE(narrow->image);
    EXPECT_EQ(picker_result(*narrow, true, true, false), PickerResult{});
    EXPECT_FALSE(picker_layout(ui::ScreenRect{0, 0, 100, 20}, clip, std::nullopt)) << "outside the clip";
}

// Stands in for the graphics side. Ids are handed out as 1, 2, 3, so a released id tells which
// upload it belonged to. Both functions point back to this object, so it must outlive the cache
// that uses them.
struct CountingMaker {
    int made = 0;
    std::vector<std::uint64_t> released;
    TextureMaker maker() {
        return {[this](int, int, const std::vector<std::uint8_t>&) { return std::optional<std::uint64_t>(++made); },
                [this](std::uint64_t id) { released.push_back(id); }};
    }
};

TEST_F(SideArtTree, TextureCacheRemembersFailuresUntilTheFileChanges) {
    CountingMaker counter;
    SideArtTextures textures(counter.maker(), 2);
    // A picture spoilt in its first byte, then made whole again with its
    // size and time kept: the file is not read again, so it stays failed.
    const fs::path broken = root() / "broken.png";
    write_png(broken);
    const std::string whole = vlm::read_file(broken).value_or("");
    ASSERT_FALSE(whole.empty());
    std::vector<unsigned char> spoilt(whole.begin(), whole.end());
    // Flipping the first byte ruins the PNG signature while the size stays the same, so afterwards
    // only the time could give the change away.
    spoilt[0] ^= 0xff;
    write_file(broken, spoilt);
    const auto spoilt_at = fs::last_write_time(broken);
    EXPECT_FALSE(textures.get(broken));
    write_file(broken, std::vector<unsigned char>(whole.begin(), whole.end()));
    fs::last_write_time(broken, spoilt_at);
    EXPECT_FALSE(textures.get(broken)) << "a broken file is not decoded every frame";
    EXPECT_EQ(counter.made, 0);

    const fs::path later = root() / "later.png";
    // A file that is missing now must not be remembered as failed for good; it is expected to load
    // as soon as it exists.
    EXPECT_FALSE(textures.get(later));
    write_png(later);  // created afterwards: shown on the next frame
    auto t = textures.get(later);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 2);
    EXPECT_EQ(t->height, 1);

    // The time is set explicitly, since two quick writes could otherwise carry the same one.
    fs::last_write_time(broken, spoilt_at + std::chrono::seconds(5));  // mended: a new time
    EXPECT_TRUE(textures.get(broken));
    EXPECT_EQ(counter.made, 2);
    EXPECT_TRUE(textures.get(later));
    EXPECT_EQ(counter.made, 2) << "a loaded picture is served from the cache";
}

TEST_F(SideArtTree, TextureCacheIsBoundedOldestOut) {
    CountingMaker counter;
    {
        SideArtTextures textures(counter.maker(), 2);
        const auto a = add("Artwork1"), b = add("Artwork2"), c = add("Artwork3");
        textures.get(a);
        textures.get(b);
        textures.get(c);
        EXPECT_EQ(textures.size(), 2u);
        // With room for two, loading the third frees the first, whose id is 1. Asking for the
        // second again must cause no upload.
        EXPECT_EQ(counter.released, (std::vector<std::uint64_t>{1}));
        textures.get(b);
        EXPECT_EQ(counter.made, 3) << "the newer ones stay";
    }
    // The inner block has destroyed the cache by now, so ids 2 and 3 were released as well.
    EXPECT_EQ(counter.released.size(), 3u) << "the cache frees its textures";
}

struct PickerOnToolkit : ui::HeadlessWidgets {
    // Declared before the cache, so it is destroyed after it and can still record the textures
    // freed at the end.
    CountingMaker counter;
    SideArtTextures textures{counter.maker()};
    PickerResult last;
    void draw(const std::optional<fs::path>& image, bool blocked, ImVec2 pointer, bool down) {
        frame(pointer, down, [&] {
            last = side_art_picker(image, ui::theme_palette(0), ui::ScreenRect{300, 100, 500, 300},
                                   ui::ScreenRect{0, 100, 800, 300}, ui::ui_texts(1), blocked, &textures);
        });
    }
    // A click takes three frames: the pointer arrives, the button goes down, the button comes up.
    // The results of the last two are combined, so it does not matter which of them reports the
    // click.
    PickerResult click(const std::optional<fs::path>& image, bool blocked, ImVec2 at) {
        PickerResult any;
        draw(image, blocked, at, false);
        draw(image, blocked, at, true);
        any.view_clicked |= last.view_clicked, any.folder_clicked |= last.folder_clicked;
        draw(image, blocked, at, false);
        any.view_clicked |= last.view_clicked, any.folder_clicked |= last.folder_clicked;
        return any;
    }
};

TEST_F(PickerOnToolkit, ClicksCursorAndBlocking) {
    EXPECT_EQ(click(std::nullopt, false, ImVec2(400, 200)), (PickerResult{false, true}));
    EXPECT_EQ(cursor, ImGuiMouseCursor_Hand);

    db::testing::TempDir dir;
    const fs::path image = dir.path() / "a.png";
    write_png(image);
    EXPECT_EQ(click(image, false, ImVec2(400, 250)), (PickerResult{true, false}));
    // The button sits 6 points inside the column's top right corner and is 28 wide, so it spans
    // 466 to 494 and 106 to 134 here.
    EXPECT_EQ(click(image, false, ImVec2(480, 120)), (PickerResult{false, true})) << "the folder button";
    // Blocked: clicks still count, but no hand and no hints.
    EXPECT_EQ(click(image, true, ImVec2(400, 250)), (PickerResult{true, false}));
    EXPECT_EQ(cursor, ImGuiMouseCursor_Arrow);
    // The image was drawn in nine frames over three clicks, yet uploaded once.
    EXPECT_EQ(counter.made, 1);
}

}  // namespace
}  // namespace vlm_desktop::app
