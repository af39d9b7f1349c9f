// The artwork grid: geometry, keys and scrolling on the application
// state, the picture lookup on a generated media tree, the reduction of
// large pictures, and the worker's answers taken into the picture cache.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/game_list/tests/game_rows.h"
#include "desktop/src/app/game_list/artwork_grid.h"
#include "platform/frame_capture.h"
#include "desktop/src/app/game_list/tests/artwork_wait.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;
using db::testing::TempDir;

using testing::numbered_games;

// The key tests below count on the ids running from 100, so that a game's index is its id minus
// 100.
auto games(std::size_t n) { return numbered_games(n); }

// Four bytes for each pixel, in the order red, green, blue, alpha, with alpha fully opaque.
std::vector<std::uint8_t> solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return px;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure ends this
// helper and marks the test as failed, but the caller runs on.
void write_png(const fs::path& path, int w, int h) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(vlm::platform::write_png_rgba(path, w, h, solid(w, h, 200, 40, 40)));
}
void write_jpg(const fs::path& path, int w, int h) {
    fs::create_directories(path.parent_path());
    const auto px = solid(w, h, 40, 40, 200);
    // stb returns 0 on failure. The pixels have four channels, and the JPEG writer ignores the
    // alpha.
    ASSERT_NE(stbi_write_jpg(path.string().c_str(), w, h, 4, px.data(), 90), 0);
}
void write_bytes(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ArtGrid, ColumnsAreHeldBetweenFiveAndEight) {
    // Values at, inside and beyond both limits: 0 and 3 are raised to 5, and 40 is lowered to 8.
    const std::pair<unsigned, std::size_t> cases[] = {{0, 5}, {3, 5}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {40, 8}};
    for (const auto& [wanted, used] : cases) EXPECT_EQ(grid_columns_used(wanted), used) << wanted;
}

TEST(ArtGrid, GeometryOfCellsRowsAndScrollLimit) {
    // Five cells of 137.6 take 688 of the 700. A picture is 10 narrower than its cell and three
    // quarters as high as it is wide, 127.6 x 0.75 = 95.7, and a row adds 26 to that. 400 / 121.7
    // is about 3.3, hence 3 full rows and 4 drawn. 23 games need 5 rows, so the top row can go to
    // 5 - 3 = 2.
    const GridGeometry g = grid_geometry(5, 700, 400, 23);
    EXPECT_NEAR(g.cell_width, 137.6f, 1e-3);
    EXPECT_NEAR(g.picture_width, 127.6f, 1e-3);
    EXPECT_NEAR(g.picture_height, 95.7f, 1e-3);
    EXPECT_NEAR(g.row_height, 121.7f, 1e-3);
    EXPECT_EQ(g.rows_drawn, 4u);
    EXPECT_EQ(g.rows_full, 3u);
    EXPECT_EQ(g.total_rows, 5u);
    EXPECT_EQ(g.max_top, 2u);
    EXPECT_FLOAT_EQ(grid_geometry(5, 40, 400, 1).picture_width, 20) << "never narrower than 20";
    EXPECT_EQ(grid_geometry(8, 700, 2000, 3).max_top, 0u) << "everything fits";
}

// 23 games in the list and in an open database (selecting reads the detail).
struct ArtGridKeys : ::testing::Test {
    // Declared before app and so destroyed after it: the database is closed before its folder
    // goes.
    TempDir dir;
    app::DesktopApp app;
    void SetUp() override {
        app.game_list = games(23);
        const std::string path = dir.file("Arcade.sqlite");
        auto opened = db::open_system_db(path);
        ASSERT_TRUE(opened);
        // The database gets the same ids as the list, since a selected game is looked up there by
        // its id.
        for (const auto& row : app.game_list)
            db::testing::exec(opened->conn(), "INSERT INTO games (id, name) VALUES (" + std::to_string(row.id) +
                                                  ", '" + row.name + "')");
        app.db = std::move(*opened);
        app.current_db_path = path;
    }
};

// The target index is held between 0 and 22, and the top row follows it. From index 0 PageDown
// aims at 25 and stops at 22, which is in row 4; for that to be the last of 3 full rows the top
// must be 2. ArrowDown from index 21 aims at 26 and ends there too, while ArrowUp from index 2
// goes below 0 and selects the first.
TEST_F(ArtGridKeys, MoveTheSelectionAndKeepItOnScreen) {
    struct Case {
        const char* name;
        std::int64_t from;  // game id, -1: none selected
        const char* key;
        std::int64_t to;
        std::size_t top;
    };
    // 23 games in 5 columns, 3 rows fully visible, 4 drawn: PageDown's step is 25.
    const Case cases[] = {
        {"PageDown from the first selects the last", 100, "PageDown", 122, 2},
        {"PageUp from the last selects the first", 122, "PageUp", 100, 0},
        {"down one row", 101, "ArrowDown", 106, 0},
        {"down from the last row stays at the end", 121, "ArrowDown", 122, 2},
        {"right", 104, "ArrowRight", 105, 0},
        {"left from the first stays", 100, "ArrowLeft", 100, 0},
        {"up from row 0 stays", 102, "ArrowUp", 100, 0},
        {"End scrolls to the last row", 100, "End", 122, 2},
        {"nothing selected counts as the first", -1, "ArrowRight", 101, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.selected_game.reset();
        if (c.from >= 0) app.selected_game = c.from;
        const GridGeometry g = grid_geometry(5, 700, 400, 23);
        // Only the case that starts at the last game begins scrolled down. The others begin at the
        // top, so a top of 2 in their results shows that the key did the scrolling.
        app.game_list_top_row = c.from == 122 ? 2 : 0;
        FrameInput input;
        push_key(input, c.key, true);
        EXPECT_TRUE(artwork_grid_keys(app, input, g));
        EXPECT_EQ(app.selected_game, c.to);
        EXPECT_EQ(app.game_list_top_row, c.top);
        EXPECT_FALSE(input.has_key_press(c.key)) << "the press is taken";
    }
}

// While the detail is being edited, a key must not change the selection, because that would
// replace the game under edit. The target waits in pending_select instead.
TEST_F(ArtGridKeys, EditingParksTheTargetAndWheelMovesOneRow) {
    app.selected_game = 100;
    app.detail_editing = true;
    FrameInput input;
    push_key(input, "ArrowRight", true);
    artwork_grid_keys(app, input, grid_geometry(5, 700, 400, 23));
    EXPECT_EQ(app.selected_game, 100);
    EXPECT_EQ(app.pending_select, 101);

    // The arguments are the current top row, the wheel's delta and the highest top row. A positive
    // delta moves up, a turn of 50 counts as one row, and the result stays between 0 and 2.
    EXPECT_EQ(grid_wheel_scroll(1, 50, 2), 0u);
    EXPECT_EQ(grid_wheel_scroll(0, 50, 2), 0u);
    EXPECT_EQ(grid_wheel_scroll(1, -50, 2), 2u);
    EXPECT_EQ(grid_wheel_scroll(2, -50, 2), 2u);
    EXPECT_EQ(grid_wheel_scroll(1, 8, 2), 1u) << "a small delta is no turn";
}

TEST(ArtGrid, NamesAreCutToThePictureWidth) {
    // 127.6 wide: n = 19.
    EXPECT_EQ(grid_cell_name("Short", 127.6f), "Short");
    // Exactly 19 characters, the longest name that stays whole. The next one has 20 and keeps 18,
    // the last being a space, with the ellipsis as the 19th.
    EXPECT_EQ(grid_cell_name("Nineteen characters", 127.6f), "Nineteen characters");
    EXPECT_EQ(grid_cell_name("Twenty characters ab", 127.6f), "Twenty characters \xE2\x80\xA6");
    EXPECT_EQ(grid_cell_name("Long name", 26), "Long name") << "n <= 3: no cut";
}

// A program folder whose media tree has Arcade's wheel and artwork folders
// (in other letter cases than asked) and a "Wheel Images" folder.
struct ArtLookup : ::testing::Test {
    TempDir dir;
    app::DesktopApp app;
    // The folders as they are spelled on disk, which the expected paths must repeat letter for
    // letter.
    fs::path wheel, artwork, fallback;

    void SetUp() override {
        app.program_dir = dir.path();
        app.config.media_path = (dir.path() / "Media").string();
        app.current_db_path = (dir.path() / "Databases" / "Arcade.sqlite").string();
        // The system is called "Arcade" but its folder is in lower case, so on a case-sensitive
        // file system the lookup has to compare names without regard to case.
        wheel = dir.path() / "Media" / "arcade" / "images" / "WHEEL";
        artwork = dir.path() / "Media" / "arcade" / "images" / "Artwork1";
        fallback = dir.path() / "Media" / "arcade" / "Wheel Images";
        write_png(wheel / "pacman.png", 8, 8);
        write_png(artwork / "pacman.png", 8, 8);
        write_jpg(fallback / "galaga.jpg", 8, 8);
        write_png(fallback / "galaga.png", 8, 8);  // png comes first
        write_jpg(fallback / "QIX.JPG", 8, 8);
    }
    // Works out the folders anew on each call, so a test can change media_view in between. The
    // view must be one that has pictures, because the result is dereferenced. The cache and the
    // set of missing files are the application's own and carry over from one call to the next.
    ArtworkChoice choose(const db::GameListRow& row) {
        const auto folders = artwork_folders(app, ui_texts(1));
        EXPECT_TRUE(folders);
        return choose_artwork_path(app.game_list_image_cache, app.missing_artwork, *folders, row, false);
    }
    // The id is the same for each row, as these lookups go by file name, shown name and parent.
    static db::GameListRow row(std::string name, std::optional<std::string> clone_of = {},
                               std::optional<std::string> filename = {}) {
        db::GameListRow r;
        r.id = 1;
        r.name = std::move(name);
        r.clone_of = std::move(clone_of);
        r.filename = std::move(filename);
        return r;
    }
};

TEST_F(ArtLookup, OwnPictureCloneParentAndWheelFallback) {
    app.media_view = app::MediaView::Wheel;
    struct Case {
        const char* name;
        db::GameListRow row;
        // The flag beside the path is true when the picture came from the fallback folder.
        ArtworkChoice want;
    };
    // Each row fails at the steps before the one it tests: "pacmanf" has no picture of its own,
    // and "qixa" has none in either folder, so its parent's name is tried. When nothing is found
    // the result is still a path, the one where the game's own picture would be. A name with a
    // folder part gives an empty path instead and so cannot lead out of the picture folder.
    const Case cases[] = {
        {"own picture, folders in any letter case", row("pacman"), {wheel / "pacman.png", false}},
        {"file name before the shown name", row("Pac-Man", {}, "pacman"), {wheel / "pacman.png", false}},
        {"a clone shows its parent", row("pacmanf", "pacman"), {wheel / "pacman.png", false}},
        {"fallback folder, png before jpg", row("galaga"), {fallback / "galaga.png", true}},
        {"fallback by the parent's name, extension in capitals", row("qixa", "QIX"), {fallback / "QIX.JPG", true}},
        {"nothing anywhere: the own path", row("dkong"), {wheel / "dkong.png", false}},
        {"a name that is no plain file name finds nothing", row("../pacman"), {fs::path(), false}},
    };
    for (const auto& c : cases) EXPECT_EQ(choose(c.row), c.want) << c.name;

    // The picture of galaga exists in the fallback folder alone, so the answer here is a path to a
    // file that does not exist, with the flag false.
    app.media_view = app::MediaView::Artwork1;
    EXPECT_EQ(choose(row("galaga")), (ArtworkChoice{artwork / "galaga.png", false})) << "no fallback outside Wheel";
    app.media_view = app::MediaView::List;
    EXPECT_FALSE(artwork_folders(app, ui_texts(1))) << "the text list has no pictures";
}

TEST_F(ArtLookup, ExistenceConsultsCacheAndMissingSetBeforeTheDisk) {
    const fs::path present = wheel / "pacman.png", absent = wheel / "dkong.png";
    // An empty path, which the lookup gives for unusable names, never counts as a picture.
    EXPECT_FALSE(artwork_exists(app.game_list_image_cache, app.missing_artwork, fs::path()));
    EXPECT_TRUE(artwork_exists(app.game_list_image_cache, app.missing_artwork, present));
    EXPECT_FALSE(artwork_exists(app.game_list_image_cache, app.missing_artwork, absent));
    // Puts in an entry for a file that is not on disk, so the answer that follows can only come
    // from the cache.
    app.game_list_image_cache.insert(absent.string(), {config::CachedImage::Kind::ReadFailed});
    EXPECT_TRUE(artwork_exists(app.game_list_image_cache, app.missing_artwork, absent)) << "a cached failure counts";
    // The reverse case: the file is on disk, yet the entry in the set decides. A file added later
    // stays hidden for as long as its path is in there.
    app.missing_artwork.insert(present);
    EXPECT_FALSE(artwork_exists(app.game_list_image_cache, app.missing_artwork, present)) << "known missing";
    EXPECT_EQ(find_image_any_extension(fallback, "galaga"), fallback / "galaga.png");
    EXPECT_EQ(find_image_any_extension(fallback, "nothing"), std::nullopt);
}

TEST(ArtGrid, LargePicturesAreReducedToFit320) {
    // The longer side is brought to 320 and the other follows: 300 x 900 gives 106.67, rounded to
    // 107. 5000 x 2 would give 0.128 and is held at 1, so that no side vanishes. Pictures that
    // already fit are not enlarged.
    const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
        {{1024, 512}, {320, 160}}, {{200, 300}, {200, 300}}, {{320, 320}, {320, 320}},
        {{300, 900}, {107, 320}},  {{5000, 2}, {320, 1}},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(reduced_artwork_size(from.first, from.second), to) << from.first << "x" << from.second;

    // An even colour stays even through the filter; a transparent half
    // does not darken the opaque half's colour at the border.
    DecodedImage image{64, 32, solid(64, 32, 200, 100, 50)};
    // Only alpha is cleared and the colour stays in place, so the right half is invisible but
    // still holds 200, 100, 50.
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x) image.rgba[(static_cast<std::size_t>(y) * 64 + x) * 4 + 3] = 0;
    const DecodedImage small = lanczos3_resize(image, 16, 8);
    ASSERT_EQ(small.rgba.size(), 16u * 8 * 4);
    // Each small pixel stands for 4 x 4 source pixels. Column 2 covers source columns 8 to 11,
    // well inside the opaque half; column 7 covers 28 to 31, right beside the edge at 32; column
    // 12 covers 48 to 51 in the transparent half.
    const std::uint8_t* left = &small.rgba[(3 * 16 + 2) * 4];
    EXPECT_EQ(left[0], 200);
    EXPECT_EQ(left[1], 100);
    EXPECT_EQ(left[3], 255);
    const std::uint8_t* border = &small.rgba[(3 * 16 + 7) * 4];
    EXPECT_NEAR(border[0], 200, 2) << "colour kept where alpha falls";
    EXPECT_LT(small.rgba[(3 * 16 + 12) * 4 + 3], 3) << "the transparent half stays transparent";
}

// Pictures through the worker into the cache: a reduced texture, a JPEG
// stored under ".png" decoded by its content, a missing file marked at
// once, and a corrupt file marked and logged once while it stays cached.
TEST_F(ArtLookup, WorkerAnswersFillTheCacheAndCorruptFilesAreLoggedOnce) {
    write_png(wheel / "big.png", 1024, 512);
    write_jpg(wheel / "disguised.png", 40, 20);
    write_bytes(wheel / "broken.png", "\x89PNG\r\n\x1a\n not really");
    std::vector<std::pair<int, int>> made;
    app.artwork_loader = std::make_shared<ArtworkLoader>(app::TextureMaker{
        [&](int w, int h, const std::vector<std::uint8_t>&) -> std::optional<std::uint64_t> {
            // Records the size of each texture asked for and returns the running count as its id,
            // so the first texture is 1.
            made.emplace_back(w, h);
            return made.size();
        },
        {}});
    vlm::log::ScopedCapture log;
    // Asks for all four pictures, waits for the worker and takes its answers into the cache. The
    // entries returned by the calls are ignored, since the checks read the cache afterwards.
    auto load_all = [&] {
        for (const char* name : {"big.png", "disguised.png", "broken.png", "absent.png"})
            (void)artwork_cell_entry(app, {wheel / name, false});
        store_artwork_results(app, wait_for_artwork(*app.artwork_loader));
    };
    // This already asks for big.png, and load_all asks again before the answer has been taken in.
    // The list of sizes below shows that it was still made only once.
    EXPECT_EQ(artwork_cell_entry(app, {wheel / "big.png", false}), nullptr) << "nothing until the worker answers";
    load_all();
    using K = config::CachedImage::Kind;
    // Gives nullopt when the cache has no entry, so a picture that was never stored fails the
    // comparison without a null pointer being read.
    auto kind = [&](const char* name) {
        const auto* e = app.game_list_image_cache.get((wheel / name).string());
        return e ? std::optional<K>(e->kind) : std::nullopt;
    };
    EXPECT_EQ(kind("big.png"), K::Texture);
    EXPECT_EQ(app.game_list_image_cache.get((wheel / "big.png").string())->width, 320);
    EXPECT_EQ(kind("disguised.png"), K::Texture);
    EXPECT_EQ(kind("broken.png"), K::NotAnImage);
    EXPECT_EQ(kind("absent.png"), K::ReadFailed);
    // Undecodable and absent files both end up in the set, although their cache entries are of
    // different kinds.
    EXPECT_TRUE(app.missing_artwork.contains(wheel / "broken.png"));
    EXPECT_TRUE(app.missing_artwork.contains(wheel / "absent.png"));
    // The sizes are those after reduction, in the order of the requests; the broken and absent
    // files never get as far as a texture.
    EXPECT_EQ(made, (std::vector<std::pair<int, int>>{{320, 160}, {40, 20}}));

    // All four paths now have cache entries, failures included, so a second round must neither
    // decode nor log anything.
    load_all();  // scrolled out and back in
    std::size_t corrupt = 0;
    // Finds the warning by its wording and the file's name, so a change to the logged text has to
    // be made here as well.
    for (const auto& e : log.sink().events())
        if (e.message.find("Artwork corrupto '") != std::string::npos &&
            e.message.find("broken.png") != std::string::npos) {
            EXPECT_EQ(e.level, vlm::log::Level::Warn);
            ++corrupt;
        }
    EXPECT_EQ(corrupt, 1u);
    EXPECT_EQ(made.size(), 2u) << "no picture decoded twice";
}

// Clearing the cache also removes the entry that was waiting for the picture. The late answer then
// finds no place, so storing reports no change and leaves the cache empty. The loader must still
// count the request as finished, or it would stay busy for good.
TEST_F(ArtLookup, AnswersForAnEmptiedCacheAreDropped) {
    app.artwork_loader = std::make_shared<ArtworkLoader>(app::TextureMaker{
        [](int, int, const std::vector<std::uint8_t>&) -> std::optional<std::uint64_t> { return 7; }, {}});
    (void)artwork_cell_entry(app, {wheel / "pacman.png", false});
    app.game_list_image_cache.clear();  // e.g. another system was opened
    EXPECT_FALSE(store_artwork_results(app, wait_for_artwork(*app.artwork_loader)));
    EXPECT_EQ(app.game_list_image_cache.size(), 0u);
    EXPECT_FALSE(app.artwork_loader->busy());
}

}  // namespace
}  // namespace vlm_desktop::ui
