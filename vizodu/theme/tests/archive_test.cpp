// Theme archives: which entry fills which place, what refuses the whole
// archive, and the bounds on what it may inflate to.
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/theme/archive.h"
#include "vizodu/theme/testing/swf_writer.h"
#include "vizodu/theme/testing/zip_writer.h"

namespace vlm_theme {
namespace {

namespace tw = vlm_theme::testing;
using tw::ZipFile;

tw::Bytes png(uint8_t r, uint8_t g, uint8_t b, int w = 4, int h = 2) {
    return tw::encode_png(tw::solid_rgba(w, h, r, g, b), w, h);
}
const tw::Bytes kRed = png(255, 0, 0), kGreen = png(0, 255, 0), kBlue = png(0, 0, 255);
const tw::Bytes kGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                        ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};

// A movie with a sprite: it stays a movie for the player.
tw::Bytes animated(uint8_t marker) {
    tw::SwfMovie m;
    m.add(9, tw::set_background_color(marker, 0, 0));
    m.add(39, tw::define_sprite(1, 1, tw::tag(1, {}))).show_frame().end();
    return m.fws();
}

// A one-bitmap movie of a 6 x 3 green picture on a 200 x 100 stage.
tw::Bytes still_movie() {
    tw::SwfMovie m;
    m.frame_size = tw::stage(200, 100);
    m.add(21, tw::jpeg2(1, png(0, 255, 0, 6, 3))).show_frame().end();
    return m.cws();
}

// A 6 x 3 green picture drawn by one shape at each (x, y) pixel place in
// turn, one frame each, on a 1024 x 768 stage.
tw::Bytes placed_movie(const std::vector<std::pair<int, int>>& at) {
    tw::SwfMovie m;
    m.add(21, tw::jpeg2(1, png(0, 255, 0, 6, 3))).add(2, tw::define_shape_bitmap(2, 1, 6, 3));
    for (size_t i = 0; i < at.size(); ++i) {
        const auto [x, y] = at[i];
        m.add(26, i == 0 ? tw::place_object2(1, 2, x * 20, y * 20) : tw::move_object2(1, x * 20, y * 20));
        m.show_frame();
    }
    m.end();
    return m.cws();
}

tw::Bytes video_movie() {
    tw::SwfMovie m;
    m.add(60, tw::define_video_stream(1, 1, 32, 32, 2));
    m.add(61, tw::video_frame(1, 0, tw::Bytes{0, 0, 0x84, 0, 0})).show_frame().end();
    return m.fws();
}

// Red channel of a decoded picture's first pixel, or -1 when not a picture.
int red_of(const ThemeVisual& v) {
    const auto* img = std::get_if<RgbaImage>(&v);
    return img ? img->pixels[0] : -1;
}
int green_of(const ThemeVisual& v) {
    const auto* img = std::get_if<RgbaImage>(&v);
    return img ? img->pixels[1] : -1;
}
const tw::Bytes* movie_of(const ThemeVisual& v) {
    const auto* m = std::get_if<SwfMovieData>(&v);
    return m ? &m->bytes : nullptr;
}

ThemeContent extract_ok(const tw::Bytes& zip) {
    auto content = extract_zip(zip);
    EXPECT_TRUE(content) << (content ? "" : content.error().chain());
    return content ? std::move(*content) : ThemeContent{};
}

TEST(ThemeArchive, EmptyArchiveGivesDefaults) {
    vlm::log::ScopedCapture capture;
    const ThemeContent c = extract_ok(tw::make_zip({}));
    EXPECT_EQ(c.layout, ThemeLayout{});
    EXPECT_TRUE(capture.sink().contains("Sin Theme.xml en el zip — usando defaults"));
    EXPECT_EQ(visual_name(c.background), "none");
    EXPECT_FALSE(c.overlay);
    EXPECT_FALSE(c.background_video_flv);
    for (const ThemeVisual& v : c.artworks) EXPECT_EQ(visual_name(v), "none");
    EXPECT_TRUE(capture.sink().contains("Zip extraído"));
}

TEST(ThemeArchive, PlacesFilledByNameAndOrder) {
    struct Case {
        const char* name;
        std::vector<ZipFile> files;
        int background_red;  // red of the background picture
    } backgrounds[] = {
        {"generic before exact", {{"a.png", kGreen}, {"Background.png", kRed}}, 255},
        {"exact before generic", {{"Background.png", kRed}, {"a.png", kGreen}}, 255},
        {"first generic wins", {{"a.png", kRed}, {"b.PNG", kGreen}}, 255},
        {"sixth slot is a generic picture", {{"artwork6.png", kRed}}, 255},
        {"folders do not matter", {{"x/y\\BACKGROUND.PNG", kRed}}, 255},
        {"folder entry named like a picture", {{"Background.png/", {}}, {"b.png", kGreen}}, 0},
        {"mis-signed Background.swf is a picture", {{"Background.swf", kGif}}, 255},
        {"mis-signed generic movie is a picture", {{"dir/Intro.SWF", kRed}}, 255},
        {"mis-signed movie does not replace a picture", {{"b.png", kGreen}, {"Background.swf", kRed}}, 0},
        {"corrupt Background.png leaves none", {{"Background.png", tw::Bytes{0x89, 'P', 'N', 'G', 1, 2}}}, -1},
        {"picture wider than 16384 pixels leaves none", {{"Background.png", png(255, 0, 0, 16385, 1)}}, -1},
    };
    for (const Case& c : backgrounds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(red_of(extract_ok(tw::make_zip(c.files)).background), c.background_red);
    }

    vlm::log::ScopedCapture capture;
    extract_ok(tw::make_zip({{"Background.swf", kGif}}));
    bool saw_sig = false;
    for (const auto& e : capture.sink().events())
        for (const auto& f : e.fields) saw_sig |= f.name == "sig" && f.value == "47 49 46 38";
    EXPECT_TRUE(saw_sig);

    // The exact movie name wins in either order.
    for (bool exact_first : {false, true}) {
        std::vector<ZipFile> files{{"intro.swf", animated(1)}, {"Background.swf", animated(2)}};
        if (exact_first) std::swap(files[0], files[1]);
        const ThemeContent c = extract_ok(tw::make_zip(files));
        ASSERT_TRUE(movie_of(c.background));
        EXPECT_EQ(*movie_of(c.background), animated(2));
    }

    // Theme.xml anywhere, the later one used.
    const ThemeContent layouts =
        extract_ok(tw::make_zip({{"a/THEME.XML", tw::Bytes{'<', 'v', 'i', 'd', 'e', 'o', '/', '>'}},
                                 {"b/theme.xml", tw::Bytes{'<', 'w', 'h', 'e', 'e', 'l', '/', '>'}}}));
    ASSERT_EQ(layouts.layout.elements.size(), 1u);
    EXPECT_EQ(layouts.layout.elements[0].kind, ThemeElementKind::Wheel);
}

TEST(ThemeArchive, ArtworkSlots) {
    const ThemeContent c = extract_ok(tw::make_zip({
        {"artwork2.swf", kRed},      // bad signature, then the real picture
        {"Artwork2.png", kGreen},
        {"artwork1.png", kBlue},     // picture first, then a bad movie
        {"ARTWORK1.swf", kRed},
        {"artwork3.png", kRed},      // a movie beats a picture in its slot
        {"artwork3.swf", animated(3)},
        {"theme/artwork4.swf", still_movie()},
        {"artwork5.png", tw::Bytes{1, 2, 3}},
        {"Video.png", kBlue},
    }));
    EXPECT_EQ(green_of(c.artworks[0]), 0);
    EXPECT_EQ(c.artworks[0].index(), 1u);
    EXPECT_EQ(green_of(c.artworks[1]), 255);
    ASSERT_TRUE(movie_of(c.artworks[2]));
    EXPECT_EQ(*movie_of(c.artworks[2]), animated(3));
    EXPECT_FALSE(c.artwork_from_swf[2]);
    EXPECT_EQ(c.artwork_swf_stage_sizes[2], (std::pair<uint32_t, uint32_t>(0, 0)));
    // A one-bitmap movie becomes its picture, with the movie's sizes.
    ASSERT_EQ(c.artworks[3].index(), 1u);
    EXPECT_EQ(std::get<RgbaImage>(c.artworks[3]).width, 6u);
    EXPECT_TRUE(c.artwork_from_swf[3]);
    EXPECT_EQ(c.artwork_swf_stage_sizes[3], (std::pair<uint32_t, uint32_t>(200, 100)));
    EXPECT_EQ(c.artwork_swf_content_sizes[3], (std::pair<uint32_t, uint32_t>(200, 100)));
    EXPECT_EQ(visual_name(c.artworks[4]), "none");  // undecodable picture
    ASSERT_TRUE(c.overlay);
    EXPECT_EQ(c.overlay->pixels[2], 255);
}

TEST(ThemeArchive, BackgroundMovies) {
    // A pure video movie becomes the FLV; the background then comes from
    // the pictures.
    ThemeContent c = extract_ok(tw::make_zip({{"Background.swf", video_movie()}, {"Background.png", kRed}}));
    ASSERT_TRUE(c.background_video_flv);
    EXPECT_EQ(tw::Bytes(c.background_video_flv->begin(), c.background_video_flv->begin() + 3),
              (tw::Bytes{'F', 'L', 'V'}));
    EXPECT_EQ(red_of(c.background), 255);
    // A still movie is its picture; a picture beside it is not used.
    c = extract_ok(tw::make_zip({{"Background.png", kRed}, {"Background.swf", still_movie()}}));
    EXPECT_EQ(green_of(c.background), 255);
    EXPECT_FALSE(c.background_video_flv);
    c = extract_ok(tw::make_zip({{"Background.png", kRed}, {"Background.swf", animated(7)}}));
    EXPECT_EQ(visual_name(c.background), "swf");
    // One bitmap drifting across the stage stays a movie.
    c = extract_ok(tw::make_zip({{"Background.png", kRed}, {"Background.swf", placed_movie({{0, 0}, {100, 0}})}}));
    EXPECT_EQ(visual_name(c.background), "swf");
}

// An artwork movie of one bitmap: a still remembers where its movie shows
// the bitmap; one that moves the bitmap stays a movie.
TEST(ThemeArchive, OneBitmapArtworkMovies) {
    const ThemeContent c = extract_ok(tw::make_zip({
        {"artwork1.swf", placed_movie({{600, 80}, {600, 80}})},
        {"artwork2.swf", placed_movie({{600, 300}, {500, 300}, {400, 300}})},
        {"artwork3.swf", placed_movie({{0, 0}})},
    }));
    ASSERT_EQ(c.artworks[0].index(), 1u);
    EXPECT_TRUE(c.artwork_from_swf[0]);
    EXPECT_EQ(c.artwork_swf_still_placements[0], (StillPlacement{600, 80, 6, 3}));
    ASSERT_TRUE(movie_of(c.artworks[1]));
    EXPECT_FALSE(c.artwork_from_swf[1]);
    // Shown at its own bounds: a still laid out by its own size.
    ASSERT_EQ(c.artworks[2].index(), 1u);
    EXPECT_FALSE(c.artwork_swf_still_placements[2]);
    EXPECT_EQ(c.artwork_swf_content_sizes[2], (std::pair<uint32_t, uint32_t>(6, 3)));
}

TEST(ThemeArchive, RefusedArchives) {
    const tw::Bytes ok_png = kRed;
    auto bzip2 = tw::bzip2_compress(ok_png);
    tw::RawZipEntry encrypted = tw::stored_entry("Background.png", ok_png);
    encrypted.flags = 1;
    tw::RawZipEntry unknown_method = tw::stored_entry("Background.png", ok_png);
    unknown_method.method = 99;
    tw::RawZipEntry damaged = tw::stored_entry("other.txt", {1, 2, 3});
    damaged.damage_local_header = true;
    tw::RawZipEntry bad_bzip2 = tw::stored_entry("b.png", ok_png);
    bad_bzip2.method = 12;

    struct Case {
        const char* name;
        tw::Bytes zip;
        const char* message;  // start of the error
    } cases[] = {
        {"not a zip", tw::Bytes{'n', 'o', 't', ' ', 'z', 'i', 'p'}, "Zip inválido"},
        {"empty bytes", {}, "Zip inválido"},
        {"encrypted entry", tw::make_raw_zip({tw::stored_entry("a.txt", {1}), encrypted}), ""},
        {"unsupported method", tw::make_raw_zip({unknown_method}), ""},
        {"damaged bzip2 data", tw::make_raw_zip({bad_bzip2}), ""},
        {"damaged local header of an unused entry",
         tw::make_raw_zip({tw::stored_entry("Background.png", ok_png), damaged}), ""},
        {"Theme.xml not UTF-8", tw::make_zip({{"Theme.xml", tw::Bytes{'<', 'a', 0xFF, '/', '>'}}}),
         "Theme.xml no es UTF-8"},
        {"Theme.xml malformed", tw::make_zip({{"Theme.xml", tw::Bytes{'<', 'a', '>', '<', '/', 'b', '>'}}}),
         "XML error: "},
        {"corrupt Video.png", tw::make_zip({{"Video.png", tw::Bytes{0x89, 'P', 'N', 'G'}}}), "Error en Video.png"},
        {"Video.png of more than 64 megapixels", tw::make_zip({{"Video.png", png(0, 0, 0, 8200, 8200)}}),
         "Error en Video.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto content = extract_zip(c.zip);
        ASSERT_FALSE(content);
        EXPECT_FALSE(content.error().chain().empty());
        EXPECT_TRUE(content.error().message().starts_with(c.message)) << content.error().chain();
    }
    // The readable forms of the same entries are accepted.
    EXPECT_TRUE(extract_zip(tw::make_raw_zip({tw::stored_entry("Background.png", ok_png)})));
    EXPECT_TRUE(extract_zip(tw::make_raw_zip({tw::deflated_entry("Background.png", ok_png)})));
    if (bzip2) {
        tw::RawZipEntry e = tw::stored_entry("Background.png", ok_png);
        e.method = 12;
        e.payload = *bzip2;
        auto content = extract_zip(tw::make_raw_zip({e}));
        ASSERT_TRUE(content) << content.error().chain();
        EXPECT_EQ(red_of(content->background), 255);
    }
}

TEST(ThemeArchive, InflationBounds) {
    const ZipLimits limits{1 << 20, 3 << 20};
    const tw::Bytes big((1 << 20) + 1, 'x');
    const tw::Bytes fits(1 << 20, 'x');

    // Declared too large.
    auto refused = extract_zip(tw::make_zip({{"big.bin", big}}), limits);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("big.bin"), std::string::npos) << refused.error().chain();
    EXPECT_TRUE(extract_zip(tw::make_zip({{"fits.bin", fits}}), limits));

    // A small declared size over a bomb of zeros.
    tw::RawZipEntry bomb = tw::deflated_entry("bomb.bin", tw::Bytes(size_t(32) << 20, 0));
    bomb.uncompressed = 100;
    EXPECT_FALSE(extract_zip(tw::make_raw_zip({bomb}), limits));

    // The archive as a whole.
    auto total = extract_zip(tw::make_zip({{"a", fits}, {"b", fits}, {"c", fits}, {"d", fits}}), limits);
    ASSERT_FALSE(total);
    EXPECT_NE(total.error().message().find("d"), std::string::npos);
}

// A valid PNG of one-bit grey pixels: a few kilobytes for a picture that
// decodes to width x height x 4 bytes.
tw::Bytes huge_png(uint32_t w, uint32_t h) {
    auto be32 = [](tw::Bytes& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
    };
    auto chunk = [&](tw::Bytes& out, const char* type, const tw::Bytes& data) {
        be32(out, uint32_t(data.size()));
        tw::Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    tw::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    tw::Bytes ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // 1 bit, grey
    chunk(out, "IHDR", ihdr);
    const tw::Bytes rows(size_t(h) * ((w + 7) / 8 + 1), 0);
    uLongf packed = compressBound(uLong(rows.size()));
    tw::Bytes idat(packed);
    EXPECT_EQ(compress2(idat.data(), &packed, rows.data(), uLong(rows.size()), 9), Z_OK);
    idat.resize(packed);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

// The pictures a budget warning names, one per warning.
std::vector<std::string> budget_warnings(const vlm::log::CaptureSink& sink) {
    std::vector<std::string> out;
    for (const auto& e : sink.events()) {
        if (e.message.find("presupuesto de píxeles") == std::string::npos) continue;
        out.emplace_back();
        for (const auto& f : e.fields)
            if (f.name == "dropped") out.back() = f.value;
    }
    return out;
}

// Kilobytes of the process's resident memory ("VmRSS") or its peak since
// the last reset ("VmHWM").
uint64_t status_kb(std::string_view field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::stoull(line.substr(field.size() + 1));
    return 0;
}

TEST(ThemeArchive, PicturesShareOnePixelBudget) {
    // 8 + 8 pixels fit in 20; the third 8 does not, the 1-pixel GIF still does.
    ZipLimits limits;
    limits.max_picture_pixels = 20;
    vlm::log::ScopedCapture capture;
    auto content = extract_zip(tw::make_zip({{"Background.png", kRed},
                                             {"Video.png", kGreen},
                                             {"Artwork1.png", kBlue},
                                             {"Artwork2.png", kGif},
                                             {"Artwork3.png", kBlue}}),
                               limits);
    ASSERT_TRUE(content) << content.error().chain();
    EXPECT_EQ(red_of(content->background), 255);
    EXPECT_TRUE(content->overlay);
    EXPECT_EQ(visual_name(content->artworks[0]), "none");
    EXPECT_EQ(visual_name(content->artworks[1]), "png");
    EXPECT_EQ(visual_name(content->artworks[2]), "none");
    const auto warned = budget_warnings(capture.sink());
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0], "Artwork1.png (4 x 2), Artwork3.png (4 x 2)");
}

// Seven 8000 x 8000 pictures in a few kilobytes of archive would decode to
// 1.8 GB; they are dropped from their headers before any pixel is decoded.
TEST(ThemeArchive, PictureBombStaysSmall) {
    const tw::Bytes picture = huge_png(8000, 8000);
    std::vector<ZipFile> files = {{"Background.png", picture}, {"Video.png", picture}};
    for (int n = 1; n <= 5; ++n) files.push_back({"Artwork" + std::to_string(n) + ".png", picture});
    const tw::Bytes zip = tw::make_zip(files);
    EXPECT_LT(zip.size(), 64u * 1024);

    vlm::log::ScopedCapture capture;
    const uint64_t before_kb = status_kb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    auto content = extract_zip(zip);
    const uint64_t peak_kb = status_kb("VmHWM:");
    ASSERT_TRUE(content) << content.error().chain();
    EXPECT_LT(peak_kb - std::min(peak_kb, before_kb), 64u * 1024) << "peak " << peak_kb << " kB";
    EXPECT_EQ(visual_name(content->background), "none");
    EXPECT_FALSE(content->overlay);
    const auto warned = budget_warnings(capture.sink());
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("Artwork5.png (8000 x 8000)"), std::string::npos) << warned[0];
}

// A movie of one bitmap tag (code 21 JPEG2 with the picture, or 20
// lossless 32-bit pixels).
tw::Bytes one_bitmap_movie(uint16_t code, const tw::Bytes& picture, uint16_t w = 0, uint16_t h = 0) {
    tw::SwfMovie m;
    m.frame_size = tw::stage(200, 100);
    if (code == 21) m.add(21, tw::jpeg2(1, picture));
    else m.add(20, tw::lossless(1, 5, w, h, picture));
    m.show_frame().end();
    return m.cws();
}

// A still picture taken from a movie is counted like any decoded picture,
// from its bitmap's header and in the archive's order; one over the budget
// leaves its slot empty (no player gets the movie) and is named with the rest.
TEST(ThemeArchive, StillPicturesOfMoviesCountInThePixelBudget) {
    ZipLimits limits;
    limits.max_picture_pixels = 20;
    const tw::Bytes one_pixel = {0xFF, 0, 0, 255};
    vlm::log::ScopedCapture capture;
    auto content = extract_zip(tw::make_zip({{"Background.swf", still_movie()},         // 6 x 3: fits, 2 left
                                             {"Video.png", kGreen},                      // 4 x 2: over
                                             {"artwork1.swf", still_movie()},            // 6 x 3: over
                                             {"artwork2.swf", one_bitmap_movie(20, one_pixel, 1, 1)},  // 1 left
                                             {"artwork3.png", kGif},                     // the last pixel
                                             {"artwork4.swf", animated(7)}}),            // a player's: not counted
                               limits);
    ASSERT_TRUE(content) << content.error().chain();
    EXPECT_EQ(green_of(content->background), 255);
    EXPECT_FALSE(content->overlay);
    EXPECT_EQ(visual_name(content->artworks[0]), "none");
    EXPECT_FALSE(content->artwork_from_swf[0]);
    EXPECT_EQ(visual_name(content->artworks[1]), "png");
    EXPECT_TRUE(content->artwork_from_swf[1]);
    EXPECT_EQ(visual_name(content->artworks[2]), "png");
    EXPECT_EQ(visual_name(content->artworks[3]), "swf");
    const auto warned = budget_warnings(capture.sink());
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0], "Video.png (4 x 2), artwork1.swf (6 x 3)");
}

// An 8000 x 8000 picture inside a one-bitmap movie would decode to 256 MB;
// it is dropped from its header, before any pixel is decoded.
TEST(ThemeArchive, AStillMovieBombStaysSmall) {
    const tw::Bytes zip = tw::make_zip({{"Background.png", kRed},
                                        {"artwork1.swf", one_bitmap_movie(21, huge_png(8000, 8000))}});
    EXPECT_LT(zip.size(), 64u * 1024);
    vlm::log::ScopedCapture capture;
    const uint64_t before_kb = status_kb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    auto content = extract_zip(zip);
    const uint64_t peak_kb = status_kb("VmHWM:");
    ASSERT_TRUE(content) << content.error().chain();
    EXPECT_LT(peak_kb - std::min(peak_kb, before_kb), 64u * 1024) << "peak " << peak_kb << " kB";
    EXPECT_EQ(visual_name(content->background), "png");
    EXPECT_EQ(visual_name(content->artworks[0]), "none");
    const auto warned = budget_warnings(capture.sink());
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0], "artwork1.swf (8000 x 8000)");
}

}  // namespace
}  // namespace vlm_theme
