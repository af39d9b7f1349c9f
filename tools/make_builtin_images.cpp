// vlm_make_builtin_images OUT.cpp: draws the cabinet's built-in pictures
// (the product logo, the side menu's thirteen icons and the letter
// picker's arrow) as 8-bit RGBA PNG files and writes them as byte arrays
// into one C++ source, which the cabinet program is built with.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "common/cli.h"

namespace {

constexpr double kPi = std::numbers::pi;

using Paint = std::function<void(cairo_t*)>;

// The name ends up in the generated source as the identifier k_<name>, so it may hold only
// letters, digits and underscores. Width and height are in pixels, and paint draws in those same
// units from the top left corner.
struct Picture {
    std::string name;
    int width, height;
    Paint paint;
};

// The icons' glossy blue: a vertical gradient from a light to a deep blue.
void blue_fill(cairo_t* cr, double top, double bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 0.62, 0.86, 1.0, 1.0);
    cairo_pattern_add_color_stop_rgba(p, 0.5, 0.18, 0.55, 0.95, 1.0);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0.05, 0.25, 0.7, 1.0);
    cairo_set_source(cr, p);
    // Filling with preserve keeps the path for the pale outline below, whose stroke then clears
    // it. Callers can therefore start their next shape with an empty path.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgba(cr, 0.9, 0.97, 1.0, 0.9);
    cairo_set_line_width(cr, 3.0);
    cairo_stroke(cr);
}

// A soft white shine over the upper half of what is drawn in the box
// (nothing lands on the transparent ground).
void gloss(cairo_t* cr, double x, double y, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h / 2);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, 0.45);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 1, 1, 1, 0.0);
    cairo_set_source(cr, p);
    cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
    // The rectangle is added to whatever path is current, so the shapes before it must already be
    // filled or stroked without preserve.
    cairo_rectangle(cr, x, y, w, h / 2);
    cairo_fill(cr);
    // Without this, whatever is drawn next in the same picture would show only where pixels are
    // already painted.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_pattern_destroy(p);
}

// Only builds the path; the caller paints it. The four corner arcs run clockwise from the top
// right, and cairo joins each to the next with a straight line, which gives the sides. The radius
// should not exceed half the shorter side: the logo's 600 x 16 bar uses 8 and so gets half-round
// ends.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Ten points 36 degrees apart, alternating between the outer and inner radius. The first lies
// straight up, since y grows downwards: centre (64, 68) with an outer radius of 58 starts at (64,
// 10).
void star_path(cairo_t* cr, double cx, double cy, double outer, double inner) {
    cairo_new_sub_path(cr);
    for (int i = 0; i < 10; ++i) {
        const double a = -kPi / 2 + i * kPi / 5, r = i % 2 ? inner : outer;
        if (i == 0) cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void star(cairo_t* cr, double cx, double cy, double outer) {
    star_path(cr, cx, cy, outer, outer * 0.45);
    blue_fill(cr, cy - outer, cy + outer);
}

void magnifier(cairo_t* cr, double cx, double cy, double r) {
    // The handle goes first so that the ring covers its inner end. For centre (52, 52) and radius
    // 32 it runs from (76, 76) to (106.4, 106.4).
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, r * 0.42);
    cairo_set_source_rgba(cr, 0.05, 0.25, 0.7, 1.0);
    cairo_move_to(cr, cx + r * 0.75, cy + r * 0.75);
    cairo_line_to(cr, cx + r * 1.7, cy + r * 1.7);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    // A new sub-path keeps cairo from drawing a line from the outer circle to the inner one.
    cairo_new_sub_path(cr);
    // The inner circle runs the opposite way round. Under cairo's default winding rule the two
    // directions cancel out, which leaves the lens as a transparent hole.
    cairo_arc_negative(cr, cx, cy, r * 0.68, 2 * kPi, 0);
    blue_fill(cr, cy - r, cy + r);
}

void tiles(cairo_t* cr, double x, double y, double size) {
    // Two tiles and the gap fill the size exactly: 0.46 + 0.08 + 0.46 = 1. A size of 108 gives
    // tiles of 49.68 with 8.64 between them.
    const double t = size * 0.46, g = size * 0.08;
    for (int i = 0; i < 4; ++i) {
        rounded(cr, x + (i % 2) * (t + g), y + (i / 2) * (t + g), t, t, t * 0.18);
        // The gradient spans the whole block, not the single tile, so the lower row comes out
        // darker than the upper one.
        blue_fill(cr, y, y + size);
    }
}

// A disc of fixed radius 20, green with a plus or red with a minus. At (100, 100) it reaches 120,
// inside the 128-pixel icon.
void badge_sign(cairo_t* cr, double cx, double cy, bool plus) {
    cairo_arc(cr, cx, cy, 20, 0, 2 * kPi);
    cairo_set_source_rgba(cr, plus ? 0.2 : 0.85, plus ? 0.75 : 0.25, plus ? 0.35 : 0.2, 1.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 6);
    cairo_move_to(cr, cx - 11, cy);
    cairo_line_to(cr, cx + 11, cy);
    if (plus) {
        cairo_move_to(cr, cx, cy - 11);
        cairo_line_to(cr, cx, cy + 11);
    }
    cairo_stroke(cr);
}

// Leaves the letters' outlines as the current path for the caller to paint. The y given is the
// baseline, not the top of the letters.
void text(cairo_t* cr, const char* s, double x, double y, double size) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, s);
}

void arrow_right(cairo_t* cr, double x0, double y0, double x1, double y1, double thick) {
    // The head takes 45 % of the length and the full height; the shaft is centred on mid. For the
    // picker's arrow (8, 6) to (122, 85) with thickness 40, the shaft spans y 25.5 to 65.5 and the
    // head begins at x 70.7.
    const double mid = (y0 + y1) / 2, head = (x1 - x0) * 0.45;
    cairo_move_to(cr, x0, mid - thick / 2);
    cairo_line_to(cr, x1 - head, mid - thick / 2);
    cairo_line_to(cr, x1 - head, y0);
    cairo_line_to(cr, x1, mid);
    cairo_line_to(cr, x1 - head, y1);
    cairo_line_to(cr, x1 - head, mid + thick / 2);
    cairo_line_to(cr, x0, mid + thick / 2);
    cairo_close_path(cr);
}

void gear(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    for (int i = 0; i < 40; ++i) {
        const double a = i * 2 * kPi / 40;
        // Points 9 degrees apart go in pairs, two on the outer radius and two on the inner, so 40
        // points make ten teeth.
        const double rr = (i / 2) % 2 ? r * 0.78 : r;
        if (i == 0) cairo_move_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
        else cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    // Drawn against the direction of the rim, so the axle hole stays transparent as in the
    // magnifier's lens.
    cairo_arc_negative(cr, cx, cy, r * 0.32, 2 * kPi, 0);
    blue_fill(cr, cy - r, cy + r);
}

// The order is part of the contract: main writes each picture's index as its BuiltinImage value,
// from 0 for the logo to 14 for the arrow. Inserting or moving an entry without the same change to
// the enum makes the program show the wrong pictures.
std::vector<Picture> pictures() {
    std::vector<Picture> out;
    out.push_back({"logo", 1260, 691, [](cairo_t* cr) {
                       // A ring of light behind the name, the name in gold
                       // fading to white with a dark outline, a tagline bar.
                       // The glow fades out before the picture's edges.
                       cairo_save(cr);
                       cairo_translate(cr, 630, 345);
                       // Stretches the circle of radius 340 into an ellipse reaching 612 to each
                       // side: x 18 to 1242 and y 5 to 685, within the 1260 x 691 picture.
                       cairo_scale(cr, 1.8, 1.0);
                       cairo_pattern_t* halo = cairo_pattern_create_radial(0, 0, 30, 0, 0, 340);
                       cairo_pattern_add_color_stop_rgba(halo, 0, 0.25, 0.6, 1.0, 0.55);
                       cairo_pattern_add_color_stop_rgba(halo, 1, 0.05, 0.1, 0.3, 0.0);
                       cairo_set_source(cr, halo);
                       cairo_arc(cr, 0, 0, 340, 0, 2 * kPi);
                       cairo_fill(cr);
                       cairo_pattern_destroy(halo);
                       cairo_restore(cr);
                       cairo_set_line_width(cr, 10);
                       cairo_set_source_rgba(cr, 0.35, 0.82, 1.0, 0.9);
                       // Angles from pi to 2 pi are the upper half, as y grows downwards. Together
                       // with the lower arc this leaves a gap of about 29 degrees at the left and
                       // at the right.
                       cairo_arc(cr, 630, 330, 290, kPi * 1.08, kPi * 1.92);
                       cairo_stroke(cr);
                       cairo_arc(cr, 630, 330, 290, kPi * 0.08, kPi * 0.92);
                       cairo_stroke(cr);
                       // The face and size must match those text() sets below, or the measured
                       // width would not fit the drawn name.
                       cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
                       cairo_set_font_size(cr, 210);
                       cairo_text_extents_t ext;
                       cairo_text_extents(cr, "Velmora", &ext);
                       // The ink starts x_bearing to the right of the origin, so that is taken off
                       // to centre the ink itself. With a width of 1000 and a bearing of 10 the
                       // origin is 120, and the ink runs from 130 to 1130.
                       text(cr, "Velmora", (1260 - ext.width) / 2 - ext.x_bearing, 400, 210);
                       cairo_pattern_t* gold = cairo_pattern_create_linear(0, 220, 0, 410);
                       cairo_pattern_add_color_stop_rgb(gold, 0, 1.0, 0.86, 0.47);
                       cairo_pattern_add_color_stop_rgb(gold, 1, 1.0, 1.0, 1.0);
                       cairo_set_source(cr, gold);
                       cairo_fill_preserve(cr);
                       cairo_pattern_destroy(gold);
                       cairo_set_source_rgba(cr, 0.05, 0.08, 0.2, 1.0);
                       cairo_set_line_width(cr, 8);
                       cairo_stroke(cr);
                       rounded(cr, 330, 470, 600, 16, 8);
                       cairo_set_source_rgba(cr, 0.35, 0.82, 1.0, 0.92);
                       cairo_fill(cr);
                   }});
    // Every icon is 128 high and, unless a width is given, 128 wide. The lambda writes into out by
    // reference, so the order of the calls below is the order of the pictures.
    auto icon = [&](const char* name, Paint p, int w = 128) { out.push_back({name, w, 128, std::move(p)}); };
    icon("icon_search", [](cairo_t* cr) {
        magnifier(cr, 52, 52, 32);
        gloss(cr, 16, 16, 72, 72);
    });
    icon("icon_global_search", [](cairo_t* cr) {
        tiles(cr, 8, 8, 84);
        magnifier(cr, 82, 82, 20);
    });
    icon("icon_letters", [](cairo_t* cr) {
        text(cr, "A", 8, 92, 86);
        blue_fill(cr, 20, 100);
        text(cr, "Z", 136, 92, 86);
        blue_fill(cr, 20, 100);
        // The arrow lies below the letters' baseline of 92, pointing from A to Z; this is the one
        // icon wider than 128.
        arrow_right(cr, 70, 96, 136, 124, 10);
        blue_fill(cr, 96, 124);
    }, 205);
    icon("icon_genres", [](cairo_t* cr) {
        cairo_move_to(cr, 14, 40);
        cairo_line_to(cr, 50, 12);
        cairo_line_to(cr, 116, 12);
        cairo_line_to(cr, 116, 116);
        cairo_line_to(cr, 50, 116);
        cairo_line_to(cr, 14, 88);
        cairo_close_path(cr);
        blue_fill(cr, 12, 116);
        // The tag's eyelet is painted white, not cut out, so the background does not show through
        // it.
        cairo_arc(cr, 36, 64, 8, 0, 2 * kPi);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        star_path(cr, 82, 64, 28, 12);
        cairo_set_source_rgba(cr, 1, 0.9, 0.4, 1);
        cairo_fill(cr);
    });
    icon("icon_favourites", [](cairo_t* cr) {
        star(cr, 64, 68, 58);
        gloss(cr, 6, 10, 116, 116);
    });
    icon("icon_global_favourites", [](cairo_t* cr) {
        // Drawn from back to front: the layer centred at y 96 first, then 78, then 60, each
        // covering part of the one below. The star comes last and lies on the top layer.
        for (int i = 2; i >= 0; --i) {
            const double y = 60 + i * 18;
            cairo_move_to(cr, 64, y - 28);
            cairo_line_to(cr, 120, y);
            cairo_line_to(cr, 64, y + 28);
            cairo_line_to(cr, 8, y);
            cairo_close_path(cr);
            blue_fill(cr, y - 28, y + 28);
        }
        star_path(cr, 64, 52, 26, 11);
        cairo_set_source_rgba(cr, 1, 0.9, 0.4, 1);
        cairo_fill(cr);
    });
    icon("icon_systems", [](cairo_t* cr) {
        tiles(cr, 10, 10, 108);
        gloss(cr, 10, 10, 108, 108);
    });
    icon("icon_settings", [](cairo_t* cr) { gear(cr, 64, 64, 56); });
    icon("icon_about", [](cairo_t* cr) {
        cairo_arc(cr, 64, 64, 56, 0, 2 * kPi);
        blue_fill(cr, 8, 120);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, 64, 36, 9, 0, 2 * kPi);
        cairo_fill(cr);
        rounded(cr, 55, 54, 18, 46, 6);
        cairo_fill(cr);
        // The shine goes on last so that it also covers the white letter.
        gloss(cr, 8, 8, 112, 112);
    });
    icon("icon_exit", [](cairo_t* cr) {
        rounded(cr, 12, 8, 64, 112, 6);
        blue_fill(cr, 8, 120);
        cairo_move_to(cr, 20, 14);
        cairo_line_to(cr, 56, 24);
        cairo_line_to(cr, 56, 116);
        cairo_line_to(cr, 20, 114);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0.04, 0.16, 0.45, 1);
        cairo_fill(cr);
        // The arrow is drawn after the door because it overlaps it: it starts at x 62, while the
        // frame ends at 76.
        arrow_right(cr, 62, 40, 124, 88, 16);
        blue_fill(cr, 40, 88);
    });
    icon("icon_add_favourite", [](cairo_t* cr) {
        star(cr, 58, 64, 52);
        // The badge must follow the star, whose lower right it covers.
        badge_sign(cr, 100, 100, true);
    });
    icon("icon_remove_favourite", [](cairo_t* cr) {
        star(cr, 58, 64, 52);
        badge_sign(cr, 100, 100, false);
    });
    icon("icon_recent", [](cairo_t* cr) {
        rounded(cr, 8, 64, 112, 52, 24);
        blue_fill(cr, 64, 116);
        cairo_set_source_rgb(cr, 1, 1, 1);
        // Two bars crossing at (38, 90) form the direction pad. Both run the same way round, so
        // their overlap is filled, not cut out.
        cairo_rectangle(cr, 26, 86, 24, 8);
        cairo_rectangle(cr, 34, 78, 8, 24);
        cairo_fill(cr);
        cairo_arc(cr, 90, 84, 6, 0, 2 * kPi);
        // Cairo links the two circles with a line, but closing the path runs back along it, so it
        // encloses nothing and does not show in the fill.
        cairo_arc(cr, 102, 96, 6, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_set_line_width(cr, 9);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_source_rgba(cr, 0.18, 0.55, 0.95, 1);
        // Covers 288 degrees and leaves the gap at the left; the triangle below sits on the arc's
        // starting end as an arrowhead.
        cairo_arc(cr, 64, 34, 26, -kPi * 0.9, kPi * 0.7);
        cairo_stroke(cr);
        cairo_move_to(cr, 34, 16);
        cairo_line_to(cr, 38, 36);
        cairo_line_to(cr, 18, 32);
        cairo_close_path(cr);
        cairo_fill(cr);
        // One stroke makes both clock hands, bending at the dial's centre (64, 34).
        cairo_move_to(cr, 64, 20);
        cairo_line_to(cr, 64, 34);
        cairo_line_to(cr, 74, 40);
        cairo_stroke(cr);
    });
    out.push_back({"arrow", 128, 91, [](cairo_t* cr) {
                       arrow_right(cr, 8, 6, 122, 85, 40);
                       blue_fill(cr, 6, 85);
                       gloss(cr, 8, 6, 114, 79);
                   }});
    return out;
}

// Cairo hands over the PNG in pieces, which are added in order to the vector that png_of passes as
// closure.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Cairo keeps premultiplied pixels: its PNG writer gives straight RGBA.
std::vector<unsigned char> png_of(const Picture& p) {
    // Cairo does not return null on failure but an object in an error state. Drawing on it does
    // nothing and writing it reports the error, so the check after painting covers a surface that
    // could not be made.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    p.paint(cr);
    cairo_destroy(cr);
    std::vector<unsigned char> bytes;
    // An empty result is how main learns of the failure, so a partly written PNG is thrown away.
    if (cairo_surface_write_to_png_stream(surface, append, &bytes) != CAIRO_STATUS_SUCCESS) bytes.clear();
    cairo_surface_destroy(surface);
    return bytes;
}

constexpr vlm::cli::Usage kUsage{
    "vlm_make_builtin_images", "OUT.cpp",
    "Draws the cabinet's built-in pictures (the product logo, the side menu's\n"
    "icons and the letter picker's arrow) as PNG files and writes them as byte\n"
    "arrays into the C++ source OUT.cpp, which the cabinet is built with.\n"
    "\n"
    "  -h, --help    this text\n"};

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, {}, 1, 1);
    if (!parsed.arguments) return parsed.exit_code;
    const std::string out_path = parsed.arguments->positional.front();
    // The source is written beside its target and renamed at the end, so a run that fails midway
    // leaves an earlier OUT.cpp as it was.
    const std::string tmp = out_path + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (!out) {
        std::perror(tmp.c_str());
        return 1;
    }
    std::fprintf(out, "// Made by vlm_make_builtin_images at build time.\n#include \"vizodu/src/main/shell/builtin_images.h\"\n\n");
    std::fprintf(out, "namespace vlm_vizodu {\n\nnamespace {\n\n");
    const auto all = pictures();
    for (const auto& p : all) {
        const auto png = png_of(p);
        if (png.empty()) {
            std::fprintf(stderr, "could not draw %s\n", p.name.c_str());
            std::fclose(out);
            return 1;
        }
        std::fprintf(out, "constexpr std::uint8_t k_%s[] = {", p.name.c_str());
        // Breaks the line before bytes 0, 24, 48 and so on, to keep the source's lines short. The
        // comma after the last byte is valid in an initialiser.
        for (std::size_t i = 0; i < png.size(); ++i)
            std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", static_cast<unsigned>(png[i]));
        std::fprintf(out, "\n};\n\n");
    }
    std::fprintf(out, "}  // namespace\n\nstd::span<const std::uint8_t> builtin_png(BuiltinImage image) {\n    switch (image) {\n");
    for (std::size_t i = 0; i < all.size(); ++i)
        std::fprintf(out, "        case BuiltinImage(%zu): return k_%s;\n", i, all[i].name.c_str());
    // An image value without a case gets an empty span.
    std::fprintf(out, "    }\n    return {};\n}\n\n}  // namespace vlm_vizodu\n");
    // Closing flushes what is still buffered, so it has to succeed before the rename puts the file
    // in place.
    if (std::fclose(out) != 0) return 1;
    if (std::rename(tmp.c_str(), out_path.c_str()) != 0) {
        std::perror(out_path.c_str());
        return 1;
    }
    return 0;
}
