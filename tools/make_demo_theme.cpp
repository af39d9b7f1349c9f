// vlm_make_demo_theme FOLDER: writes small theme archives for the demo
// systems into FOLDER/Media/<system>/Themes/default.zip and the main
// menu's FOLDER/Media/Main Menu/Themes/<system>.zip: a background
// picture, a Theme.xml with a video frame, artwork, wheel and particles,
// a picture and two SWF movies as artwork (one a still bitmap, one
// animated) and a video overlay; the systems' own themes also have a movie
// that follows the selected game (a panel in the game's colour, a bar as
// long as its name). Existing archives are left as they are.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "common/cli.h"
#include "common/fs.h"
#include "vizodu/theme/testing/swf_actions.h"
#include "vizodu/theme/testing/swf_writer.h"
#include "vizodu/theme/testing/zip_writer.h"

namespace {

namespace tw = vlm_theme::testing;

struct Rgb {
    uint8_t r, g, b;
};

// A vertical gradient between two colours with a soft grid of lines.
tw::Bytes background(int w, int h, Rgb top, Rgb bottom) {
    tw::Bytes px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const float t = float(y) / float(h - 1);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
            const bool line = x % 64 == 0 || y % 64 == 0;
            p[0] = uint8_t(top.r + (bottom.r - top.r) * t) / (line ? 2 : 1);
            p[1] = uint8_t(top.g + (bottom.g - top.g) * t) / (line ? 2 : 1);
            p[2] = uint8_t(top.b + (bottom.b - top.b) * t) / (line ? 2 : 1);
            p[3] = 255;
        }
    }
    return tw::encode_png(px, w, h);
}

// A round badge: a filled disc with a light rim on transparency, as RGBA.
tw::Bytes badge_pixels(int size, Rgb fill) {
    tw::Bytes px(size_t(size) * size * 4, 0);
    const float c = (size - 1) / 2.0f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(x - c, y - c) / c;
            uint8_t* p = px.data() + (size_t(y) * size + x) * 4;
            if (d > 1) continue;
            const bool rim = d > 0.85f;
            p[0] = rim ? 240 : fill.r;
            p[1] = rim ? 240 : fill.g;
            p[2] = rim ? 240 : fill.b;
            p[3] = 255;
        }
    }
    return px;
}

tw::Bytes badge(int size, Rgb fill) { return tw::encode_png(badge_pixels(size, fill), size, size); }

// The video overlay: a frame border, transparent inside.
tw::Bytes frame_overlay(int w, int h, Rgb colour) {
    tw::Bytes px(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= 12 && y >= 12 && x < w - 12 && y < h - 12) continue;
            uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
            p[3] = 255;
        }
    return tw::encode_png(px, w, h);
}

// A movie of one bitmap, a JPEG with its transparency beside it: the
// cabinet shows it as a picture.
tw::Bytes still_movie(Rgb fill) {
    const tw::Bytes px = badge_pixels(256, fill);
    tw::Bytes alpha(px.size() / 4);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = px[i * 4 + 3];
    tw::SwfMovie m;
    m.frame_size = tw::stage(256, 256);
    m.add(35, tw::jpeg3(1, tw::encode_jpeg(px, 256, 256), tw::zlib_compress(alpha))).show_frame().end();
    return m.cws();
}

// A movie with a rectangle that a sprite moves across the stage over its
// twelve frames while the root loops every four, and a small square that
// its enterFrame clip event turns.
tw::Bytes animated_movie(Rgb fill) {
    tw::SwfMovie m;
    m.frame_size = tw::stage(320, 120);
    m.add(9, tw::set_background_color(0, 0, 0));
    const uint32_t rgba = (uint32_t(fill.r) << 24) | (uint32_t(fill.g) << 16) | (uint32_t(fill.b) << 8) | 0xFF;
    m.add(2, tw::define_shape_rect(1, 0, 60 * 20, 0, 60 * 20, rgba));
    tw::Bytes sprite_tags;
    for (int i = 0; i < 12; ++i) {
        tw::append(sprite_tags, tw::tag(26, i == 0 ? tw::place_object2(1, 1, i * 400, 600) : [&] {
            tw::Bytes move = tw::place_object2(1, 1, i * 400, 600);
            move[0] = 0x05;  // move the placed character: HasMatrix | Move
            move.erase(move.begin() + 3, move.begin() + 5);
            return move;
        }()));
        tw::append(sprite_tags, tw::tag(1, {}));
    }
    m.add(39, tw::define_sprite(2, 12, sprite_tags));
    m.add(2, tw::define_shape_rect(3, -8 * 20, 8 * 20, -8 * 20, 8 * 20, rgba));
    tw::Bytes square = tw::tag(26, tw::place_object2(1, 3));
    tw::append(square, tw::tag(1, {}));
    m.add(39, tw::define_sprite(4, 1, square));
    m.add(26, tw::place_object2(1, 2));
    // onClipEvent(enterFrame) { _rotation += 15; }
    using namespace tw::bytecode;
    const tw::Bytes turn = action_list({push_text("_rotation"), get_variable("_rotation"), push_number(15), action(0x47), action(0x1D)});
    m.add(26, with_clip_actions(tw::place_object2(2, 4, 300 * 20, 14 * 20), {{2, turn}}));
    for (int i = 0; i < 4; ++i) m.show_frame();
    m.end();
    return m.fws();
}

// A movie that publishes "selectionChanged": told a game's name, its panel
// takes the game's colour (white for a game not listed) and its bar grows
// with the name.
tw::Bytes selection_movie() {
    tw::bytecode::SelectionMovie layout;
    layout.stage_w = 300;
    layout.stage_h = 100;
    layout.x0 = 10;
    layout.y0 = 8;
    layout.x1 = 290;
    layout.y1 = 62;
    layout.start = 0x404040FF;
    layout.colours = {{"Asteroid Belt", 0x3C78B4FF}, {"Galaxy Raiders", 0x78B43CFF}, {"Pac Runner", 0xE0C020FF},
                    {"Space Duel", 0x32C8C8FF},    {"Star Blaster", 0xC83232FF},   {"Tank Command", 0x8C6E3CFF},
                    {"Warp Zone", 0xA032C8FF},     {"Medieval Quest", 0xB4783CFF}, {"Space Station", 0x3CB4A0FF},
                    {"Twilight Ride", 0x6450C8FF}};
    return tw::bytecode::selection_movie(layout).cws();
}

std::string theme_xml(bool selection) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<Theme>
  <video x="640" y="330" w="512" h="384" type="zoom in" time="0.6" rest="none"
         bsize="4" bcolor="0xFFFFFF" bsize2="2" bcolor2="0x202020" overlayoffsetx="0" overlayoffsety="0"/>
  <artwork1 x="170" y="150" w="220" h="220" type="sweep left" time="0.5" delay="0.2" rest="hover"/>
  <artwork2 x="170" y="420" w="200" h="200" type="fade" time="0.8" delay="0.4" rest="pulse"/>
  <artwork3 x="640" y="660" w="320" h="120" type="slide" start="bottom" time="0.5" delay="0.6"/>
)") + (selection ? R"(  <artwork4 x="520" y="70" w="300" h="100" type="fade" time="0.4"/>
)" : "") + R"(  <wheel x="900" y="384"/>
  <particle onoff="on" x="0" y="0" width="1024" height="10" ppm="90" lifespan="6000" fade="800"
            speed="20,60" angle="80,100" gravity="5" scale="0.4,1" startscale="0.2,0.5"
            blendmode="add" depth="video" particlesontop="false"/>
</Theme>
)";
}

tw::Bytes text_bytes(const std::string& s) { return tw::Bytes(s.begin(), s.end()); }

tw::Bytes demo_theme(Rgb top, Rgb bottom, Rgb accent, bool selection) {
    std::vector<tw::ZipFile> entries = {
        {"Theme.xml", text_bytes(theme_xml(selection))},
        {"Background.png", background(1024, 768, top, bottom)},
        {"Video.png", frame_overlay(512, 384, accent)},
        {"artwork1.png", badge(220, accent)},
        {"artwork2.swf", still_movie(bottom)},
        {"artwork3.swf", animated_movie(accent)},
    };
    if (selection) entries.push_back({"artwork4.swf", selection_movie()});
    return tw::make_zip(entries);
}

constexpr vlm::cli::Usage kUsage{
    "vlm_make_demo_theme", "FOLDER",
    "Writes small theme archives for the demo systems into\n"
    "FOLDER/Media/<system>/Themes/default.zip and the main menu's\n"
    "FOLDER/Media/Main Menu/Themes/<system>.zip. Existing archives are left\n"
    "as they are.\n"
    "\n"
    "  -h, --help    this text\n"};

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, {}, 1, 1);
    if (!parsed.arguments) return parsed.exit_code;
    namespace fs = std::filesystem;
    const fs::path media = fs::path(parsed.arguments->positional.front()) / "Media";
    struct Theme {
        fs::path path;
        Rgb top, bottom, accent;
        bool selection;  // the movie that follows the selected game
    } themes[] = {
        {media / "Arcade Classics" / "Themes" / "default.zip", {20, 10, 60}, {140, 30, 90}, {255, 200, 40}, true},
        {media / "Pinball Tables" / "Themes" / "default.zip", {5, 40, 30}, {20, 120, 160}, {250, 120, 30}, true},
        {media / "Main Menu" / "Themes" / "Arcade Classics.zip", {20, 10, 60}, {140, 30, 90}, {255, 200, 40}, false},
        {media / "Main Menu" / "Themes" / "Pinball Tables.zip", {5, 40, 30}, {20, 120, 160}, {250, 120, 30}, false},
    };
    for (const Theme& t : themes) {
        std::error_code ec;
        if (fs::exists(t.path, ec)) continue;
        fs::create_directories(t.path.parent_path(), ec);
        const tw::Bytes zip = demo_theme(t.top, t.bottom, t.accent, t.selection);
        if (auto st = vlm::write_file_atomic(t.path, std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()));
            !st) {
            std::fprintf(stderr, "Error: %s\n", st.error().chain().c_str());
            return 1;
        }
        std::printf("%s\n", t.path.c_str());
    }
    return 0;
}
