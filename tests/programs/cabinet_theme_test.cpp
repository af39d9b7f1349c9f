// Theme movies in the running cabinet: a still is drawn where its movie
// shows the bitmap, beside other shapes too, a movie that moves its bitmap
// plays, and a movie that publishes "selectionChanged" follows the games
// the wheel selects.
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/process.h"
#include "tests/programs/program_files.h"
#include "tests/programs/quick_png.h"
#include "tests/support/private_x_server.h"
#include "platform/input_injection.h"
#include "tests/programs/cabinet_fixture.h"
#include "vizodu/theme/testing/swf_actions.h"
#include "vizodu/theme/testing/swf_writer.h"
#include "vizodu/theme/testing/zip_writer.h"
// Last: Xlib defines names such as Status and None as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::read_all;
using vlm_programs_test::wait_for_text;

namespace {

namespace tw = vlm_theme::testing;
const fs::path kBin = fs::path(VLM_BINARY_DIR) / "bin";

using CabinetTheme = vlm_testing::PrivateXServer;

struct Grab {
    int w = 0, h = 0;
    std::vector<unsigned> rgb;  // 0xRRGGBB
};

// What the X server shows (the root window), kept as a PNG beside `keep`
// (and in $VLM_TEST_SHOT_DIR when set) for a person to look at.
std::optional<Grab> grab_screen(const std::string& display, const fs::path& keep) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    const Window root = DefaultRootWindow(x);
    XWindowAttributes a{};
    XGetWindowAttributes(x, root, &a);
    std::optional<Grab> s;
    if (XImage* image = XGetImage(x, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
        s = Grab{a.width, a.height, {}};
        for (int y = 0; y < a.height; ++y)
            for (int px = 0; px < a.width; ++px) s->rgb.push_back(unsigned(XGetPixel(image, px, y)) & 0xFFFFFFu);
        XDestroyImage(image);
    }
    XCloseDisplay(x);
    if (s && !keep.empty()) {
        std::vector<std::uint8_t> rgba;
        for (unsigned c : s->rgb) rgba.insert(rgba.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255});
        (void)vlm_programs_test::write_quick_png(keep, s->w, s->h, rgba);
        if (const char* dir = std::getenv("VLM_TEST_SHOT_DIR")) {
            std::error_code ec;
            fs::copy_file(keep, fs::path(dir) / keep.filename(), fs::copy_options::overwrite_existing, ec);
        }
    }
    return s;
}

// The box of the matching pixels: x0, y0, x1, y1; none when none match.
std::optional<std::array<int, 4>> box_of(const Grab& s, const std::function<bool(unsigned)>& want) {
    std::array<int, 4> box{s.w, s.h, -1, -1};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (want(s.rgb[std::size_t(y) * std::size_t(s.w) + std::size_t(x)]))
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    if (box[2] < 0) return std::nullopt;
    return box;
}

bool cyan(unsigned c) { return (c >> 16) < 40 && ((c >> 8) & 0xFF) > 215 && (c & 0xFF) > 215; }
bool yellow(unsigned c) { return (c >> 16) > 215 && ((c >> 8) & 0xFF) > 215 && (c & 0xFF) < 40; }

// A lossless bitmap of one opaque colour (32-bit: A, R, G, B).
tw::Bytes solid_bitmap(uint16_t id, uint16_t w, uint16_t h, uint8_t r, uint8_t g, uint8_t b) {
    tw::Bytes px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {255, r, g, b});
    return tw::lossless(id, 5, w, h, px);
}

// A 1024 x 768 movie of one w x h bitmap shown at each (x, y) in turn, one
// frame each, at 20 frames a second.
tw::Bytes bitmap_movie(tw::Bytes bitmap, int w, int h, const std::vector<std::pair<int, int>>& at) {
    tw::SwfMovie m;
    m.frame_rate = 20 << 8;
    m.add(9, tw::set_background_color(0, 0, 0));
    m.add(36, bitmap).add(2, tw::define_shape_bitmap(2, 1, w, h));
    for (std::size_t i = 0; i < at.size(); ++i) {
        const auto [x, y] = at[i];
        m.add(26, i == 0 ? tw::place_object2(1, 2, x * 20, y * 20) : tw::move_object2(1, x * 20, y * 20));
        m.show_frame();
    }
    m.end();
    return m.cws();
}

tw::Bytes theme_zip(tw::Bytes artwork) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Theme><artwork1 x="0" y="0" type="none"/></Theme>
)";
    tw::Bytes ground(64 * 64 * 4);
    for (std::size_t i = 0; i < ground.size(); i += 4) {
        ground[i] = 40;
        ground[i + 1] = 40;
        ground[i + 2] = 48;
        ground[i + 3] = 255;
    }
    return tw::make_zip({{"Theme.xml", tw::Bytes(xml.begin(), xml.end())},
                         {"Background.png", tw::encode_png(ground, 64, 64)},
                         {"artwork1.swf", std::move(artwork)}});
}

void write_bytes(const fs::path& path, const tw::Bytes& bytes) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(vlm::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

// Polls the screen until `found` accepts it; the last screen looked at.
std::optional<Grab> screen_when(const std::string& display, const fs::path& keep,
                                  const std::function<bool(const Grab&)>& found, std::chrono::seconds limit) {
    std::optional<Grab> s;
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        s = grab_screen(display, keep);
        if (s && found(*s)) return s;
        std::this_thread::sleep_for(150ms);
    }
    return s;
}

// The cabinet on the demo folder, its Main Menu's first system with the
// theme given, in a 640 x 480 window.
struct ThemedCabinet {
    vlm::TempDir dir = vlm::TempDir::create("vlm-cabinet-theme").value();
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();
    std::optional<vlm::Process> process;
    fs::path log() const { return dir.path() / "vlm_vizodu.log"; }

    // The theme goes to the Main Menu's first system, or to `theme_path`
    // under Media when one is given.
    void start(const std::string& display, const tw::Bytes& theme, const fs::path& theme_path = {}) {
        fs::copy_file(kBin / "vlm_vizodu", dir.path() / "vlm_vizodu");
        auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), dir.path().string()}, 60s);
        ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
        std::ofstream(dir.path() / "velmora.json")
            << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480, "vlm_intro_video_enabled": false})";
        std::ofstream(dir.path() / "vlm_vizodu.log.enable") << "";
        write_bytes(dir.path() / "Media" / (theme_path.empty() ? fs::path("Main Menu/Themes/Arcade Classics.zip") : theme_path),
                    theme);
        vlm::ProcessOptions o;
        o.argv = {(dir.path() / "vlm_vizodu").string()};
        o.cwd = dir.path();
        o.out = vlm::Stdio::discard;
        o.err = vlm::Stdio::capture;
        o.env = {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", display},
                 {"VLM_EXIT_AFTER_FRAMES", "1000000"}};
        if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        vlm_programs_test::note_input();
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        process.emplace(std::move(*p));
        ASSERT_TRUE(wait_for_text(log(), "Interfaz lista", 60s)) << read_all(log());
    }
    void stop() {
        process->signal(SIGTERM);
        auto ended = process->wait_for(60s);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->code, 0) << process->stderr_text();
    }
};

// Starts the cabinet on `theme`, whose still is the cyan picture the stage
// shows at (600, 80), 160 x 120: once the screen's transition has brought
// it in and it stays put, it covers (375, 50) to (475, 125) of the 640 x 480
// window (the stage drawn at 0.625).
void expect_cyan_still_at_its_place(const std::string& display, const tw::Bytes& theme,
                                    const std::string& shot_name) {
    ThemedCabinet cabinet;
    cabinet.start(display, theme);
    std::optional<std::array<int, 4>> last;
    auto still = screen_when(display, cabinet.dir.path() / shot_name,
                             [&](const Grab& s) {
                                 auto box = box_of(s, cyan);
                                 const bool settled = box && last && *box == *last;
                                 last = box;
                                 return settled;
                             },
                             90s);
    cabinet.stop();
    ASSERT_TRUE(still);
    const auto box = box_of(*still, cyan);
    ASSERT_TRUE(box) << read_all(cabinet.log());
    EXPECT_NEAR((*box)[0], 375, 3);
    EXPECT_NEAR((*box)[1], 50, 3);
    EXPECT_NEAR((*box)[2], 474, 3);
    EXPECT_NEAR((*box)[3], 124, 3);
}

}  // namespace

// A still movie: one cyan 160 x 120 bitmap that its 1024 x 768 stage shows
// at (600, 80), declared at x 0, y 0. In the 640 x 480 window the stage is
// drawn at 0.625, so the picture covers (375, 50) to (475, 125), not a
// quarter of it in the top-left corner.
TEST_F(CabinetTheme, AStillFromAMovieIsDrawnWhereTheMovieShowsIt) {
    expect_cyan_still_at_its_place(
        display_, theme_zip(bitmap_movie(solid_bitmap(1, 160, 120, 0, 255, 255), 160, 120, {{600, 80}})), "theme_still.png");
}

// The same still beside a second shape, a 60 x 60 grey square the stage
// shows at (40, 600): the picture keeps its own place and size instead of
// being stretched over both shapes.
TEST_F(CabinetTheme, AStillBesideAnotherShapeKeepsItsOwnPlace) {
    tw::SwfMovie m;
    m.frame_rate = 20 << 8;
    m.add(9, tw::set_background_color(0, 0, 0));
    m.add(36, solid_bitmap(1, 160, 120, 0, 255, 255)).add(2, tw::define_shape_bitmap(2, 1, 160, 120));
    m.add(2, tw::define_shape_rect(3, 0, 60 * 20, 0, 60 * 20, 0x808080FF));
    m.add(26, tw::place_object2(1, 3, 40 * 20, 600 * 20)).add(26, tw::place_object2(2, 2, 600 * 20, 80 * 20));
    m.show_frame().end();
    expect_cyan_still_at_its_place(display_, theme_zip(m.cws()), "theme_still_beside_a_shape.png");
}

// A movie that moves one yellow 100 x 100 bitmap from (400, 300) to
// (40, 300) over two seconds, again and again, declared at x 0, y 0: it
// plays, and each screen shows the square (62 px at 0.625) on the movie's
// row from y 187, somewhere on its track.
TEST_F(CabinetTheme, AMovieThatMovesItsOnlyBitmapKeepsMovingWhereTheMovieGoes) {
    std::vector<std::pair<int, int>> track;
    for (int i = 0; i < 40; ++i) track.emplace_back(400 - i * 9, 300);
    ThemedCabinet cabinet;
    cabinet.start(display_, theme_zip(bitmap_movie(solid_bitmap(1, 100, 100, 255, 255, 0), 100, 100, track)));
    // The screen's transition brings the theme in (longer on a loaded
    // machine), drawing the square elsewhere: it is looked at once the
    // cabinet says the transition is over and the movie's player is in.
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] { return vlm_programs_test::rest_reported_since(cabinet.log(), vlm_programs_test::last_input_at()); }))
        << read_all(cabinet.log());
    // The square whole, on its row and its track.
    auto whole = [](const Grab& s) {
        auto b = box_of(s, yellow);
        return b && (*b)[2] - (*b)[0] >= 55 && (*b)[3] - (*b)[1] >= 55 && std::abs((*b)[1] - 187) <= 3 &&
               (*b)[0] >= 25 - 3 && (*b)[0] <= 250 + 3;
    };
    auto first = screen_when(display_, cabinet.dir.path() / "theme_moving_1.png", whole, 90s);
    ASSERT_TRUE(first);
    const auto a = box_of(*first, yellow);
    if (!a) cabinet.stop();
    ASSERT_TRUE(a) << read_all(cabinet.log());
    auto second = screen_when(display_, cabinet.dir.path() / "theme_moving_2.png",
                              [&](const Grab& s) {
                                  auto b = box_of(s, yellow);
                                  return whole(s) && std::abs((*b)[0] - (*a)[0]) >= 40;
                              },
                              60s);
    cabinet.stop();
    ASSERT_TRUE(second);
    const auto b = box_of(*second, yellow);
    ASSERT_TRUE(b);
    EXPECT_GE(std::abs((*b)[0] - (*a)[0]), 40) << "the movie does not move";
    for (const auto& box : {*a, *b}) {
        EXPECT_NEAR(box[1], 187, 3);
        EXPECT_NEAR(box[3] - box[1] + 1, 62, 3);
        EXPECT_NEAR(box[2] - box[0] + 1, 62, 3);
        EXPECT_GE(box[0], 25 - 3);
        EXPECT_LE(box[0], 250 + 3);
    }
    const std::string text = read_all(cabinet.log());
    EXPECT_NE(text.find("se mueve entre frames"), std::string::npos) << text;
}

// The system theme of Arcade Classics (the same archive for all its games)
// holds an artwork movie that publishes "selectionChanged": its panel, the
// stage's (100, 100) to (400, 300), shows grey until it is told a name,
// cyan for "Galaxy Raiders" and yellow for "Pac Runner". The cabinet
// enters the system and the wheel turns to the second game, then to the
// third: each time the panel, (62, 62) to (250, 187) in the 640 x 480
// window, takes the colour of the game selected.
TEST_F(CabinetTheme, AnArtworkMovieFollowsTheGamesTheWheelSelects) {
    tw::bytecode::SelectionMovie layout;
    layout.stage_w = 1024;
    layout.stage_h = 768;
    layout.x0 = 100;
    layout.y0 = 100;
    layout.x1 = 400;
    layout.y1 = 300;
    layout.colours = {{"Asteroid Belt", 0xFF00FFFF}, {"Galaxy Raiders", 0x00FFFFFF}, {"Pac Runner", 0xFFFF00FF}};
    ThemedCabinet cabinet;
    cabinet.start(display_, theme_zip(tw::bytecode::selection_movie(layout).cws()),
                  "Arcade Classics/Themes/default.zip");
    ASSERT_TRUE(wait_for_text(cabinet.log(), "[diag] Focused(true) → ventana PRINCIPAL", 30s)) << read_all(cabinet.log());
    // Most of the panel's middle in one colour.
    auto panel_is = [](const std::function<bool(unsigned)>& colour) {
        return [colour](const Grab& s) {
            int n = 0, all = 0;
            for (int y = 75; y < 175; ++y)
                for (int x = 75; x < 240; ++x, ++all) n += colour(s.rgb[std::size_t(y) * std::size_t(s.w) + std::size_t(x)]);
            return n * 10 > all * 9;
        };
    };
    auto grey = [](unsigned c) {
        const unsigned r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return r > 110 && r < 150 && g > 110 && g < 150 && b > 110 && b < 150;
    };
    auto magenta = [](unsigned c) { return (c >> 16) > 215 && ((c >> 8) & 0xFF) < 40 && (c & 0xFF) > 215; };
    auto keys = vlm::platform::make_x11_input_injector();
    vlm_programs_test::press(*keys, XK_Return);
    // In the system: the movie plays (grey, or the first game's colour
    // when the name reached it once it was loaded).
    const auto entered = screen_when(display_, cabinet.dir.path() / "selection_entered.png",
                                     [&](const Grab& s) { return panel_is(grey)(s) || panel_is(magenta)(s); }, 90s);
    bool ok = entered && (panel_is(grey)(*entered) || panel_is(magenta)(*entered));
    std::optional<Grab> second, third;
    if (ok) {
        vlm_programs_test::press(*keys, XK_Down);
        second = screen_when(display_, cabinet.dir.path() / "selection_galaxy_raiders.png", panel_is(cyan), 30s);
    }
    if (second && panel_is(cyan)(*second)) {
        vlm_programs_test::press(*keys, XK_Down);
        third = screen_when(display_, cabinet.dir.path() / "selection_pac_runner.png", panel_is(yellow), 30s);
    }
    cabinet.stop();
    const std::string log = read_all(cabinet.log());
    ASSERT_TRUE(ok) << "the movie never showed in the system\n" << log;
    ASSERT_TRUE(second && panel_is(cyan)(*second)) << "the panel did not turn cyan for the second game\n" << log;
    ASSERT_TRUE(third && panel_is(yellow)(*third)) << "the panel did not turn yellow for the third game\n" << log;
    // The panel where the movie's stage puts it.
    const auto box = box_of(*third, yellow);
    ASSERT_TRUE(box);
    EXPECT_NEAR((*box)[0], 62, 3);
    EXPECT_NEAR((*box)[1], 62, 3);
}

namespace {

// A 1024 x 768 artwork movie whose root loops every second (20 frames at
// 20 a second). Its child sprite walks a yellow 60 x 60 square along y 500
// from x 40, 12 px a frame, over its own 60 frames; a cyan 240 x 24 bar
// centred at (400, 250) turns 10 degrees a frame by its
// onClipEvent(enterFrame).
tw::Bytes looping_movie() {
    using namespace tw::bytecode;
    tw::SwfMovie m;
    m.version = 8;
    m.frame_rate = 20 << 8;
    m.add(9, tw::set_background_color(0, 0, 0));
    m.add(2, tw::define_shape_rect(1, 0, 60 * 20, 0, 60 * 20, 0xFFFF00FF));
    m.add(2, tw::define_shape_rect(2, -120 * 20, 120 * 20, -12 * 20, 12 * 20, 0x00FFFFFF));
    tw::Bytes walk;
    for (int i = 0; i < 60; ++i) {
        const int32_t x = (40 + 12 * i) * 20, y = 500 * 20;
        tw::append(walk, tw::tag(26, i == 0 ? tw::place_object2(1, 1, x, y) : tw::move_object2(1, x, y)));
        tw::append(walk, tw::tag(1, {}));
    }
    m.add(39, tw::define_sprite(3, 60, walk));
    tw::Bytes bar = tw::tag(26, tw::place_object2(1, 2));
    tw::append(bar, tw::tag(1, {}));
    m.add(39, tw::define_sprite(4, 1, bar));
    m.add(26, tw::place_object2(1, 3));
    // The bar's enterFrame clip event (flag 2).
    const tw::Bytes turn = action_list({push_text("_rotation"), get_variable("_rotation"), push_number(10), action(0x47), action(0x1D)});
    m.add(26, with_clip_actions(tw::place_object2(2, 4, 400 * 20, 250 * 20), {{2, turn}}));
    for (int i = 0; i < 20; ++i) m.show_frame();
    m.end();
    return m.cws();
}

}  // namespace

// The looping movie in the 640 x 480 window (the stage at 0.625): over two
// root loops the square walks on into the third, past x 520 (325 px in the
// window) where two loops of the root leave it, instead of starting again
// with each (it would never pass x 268, 167 px), and the bar's outline
// changes as it turns.
TEST_F(CabinetTheme, ANestedClipPlaysOnAcrossTheRootsLoopsAndAClipEventTurnsTheBar) {
    ThemedCabinet cabinet;
    cabinet.start(display_, theme_zip(looping_movie()));
    auto square = [](const Grab& s) {
        auto b = box_of(s, yellow);
        return b && (*b)[2] - (*b)[0] >= 33 && (*b)[3] - (*b)[1] >= 33 && std::abs((*b)[1] - 312) <= 3 ? b : std::nullopt;
    };
    auto shown = screen_when(display_, cabinet.dir.path() / "theme_loop_1.png",
                             [&](const Grab& s) { return square(s).has_value() && box_of(s, cyan).has_value(); }, 90s);
    std::vector<int> square_x;
    std::vector<std::array<int, 2>> bar_sizes;
    auto note = [&](const Grab& s) {
        if (auto b = square(s)) square_x.push_back((*b)[0]);
        if (auto c = box_of(s, cyan)) bar_sizes.push_back({(*c)[2] - (*c)[0], (*c)[3] - (*c)[1]});
    };
    if (shown) note(*shown);
    // Two root loops are two seconds: screens until the square is past two
    // loops' reach and the bar has shown two outlines, in 60 s at most.
    auto far_and_turned = [&](const Grab& s) {
        note(s);
        const bool far = std::any_of(square_x.begin(), square_x.end(), [](int x) { return x > 330; });
        const bool turned = std::any_of(bar_sizes.begin(), bar_sizes.end(), [&](const std::array<int, 2>& b) {
            return std::abs(b[0] - bar_sizes.front()[0]) > 20 || std::abs(b[1] - bar_sizes.front()[1]) > 20;
        });
        return far && turned;
    };
    auto later = shown ? screen_when(display_, cabinet.dir.path() / "theme_loop_2.png", far_and_turned, 60s) : std::nullopt;
    cabinet.stop();
    const std::string log = read_all(cabinet.log());
    ASSERT_TRUE(shown && square(*shown)) << "the movie never showed\n" << log;
    ASSERT_TRUE(later) << log;
    EXPECT_GT(*std::max_element(square_x.begin(), square_x.end()), 330)
        << "the square starts again with each root loop";
    EXPECT_TRUE(far_and_turned(*later)) << "the bar does not turn";
    EXPECT_EQ(log.find("does not play"), std::string::npos) << log;
}
