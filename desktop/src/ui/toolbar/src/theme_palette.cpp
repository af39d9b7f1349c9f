/*
 * Holds the colours of every theme and the arithmetic for fading them and measuring their
 * contrast. The table is written by slot and turned once into one palette per theme, which lookups
 * then return by reference. Translucent colours are stored already multiplied by their alpha, with
 * the multiplication done in linear light; so the fading functions decode sRGB bytes, scale them
 * and encode them again. `straight_alpha` undoes that multiplication, and `dimmed_text` combines
 * the contrast measure with `translucent` to keep faded text readable.
 */
#include "desktop/src/ui/toolbar/theme_palette.h"

#include <algorithm>
#include <cmath>

namespace vlm_desktop::ui {
namespace {

// One table entry: 0xRRGGBB and the alpha byte (colour already multiplied).
struct Entry {
    // Only the low 24 bits are used; the top byte is dropped when the palettes are built.
    std::uint32_t rgb;
    // Opaque unless a second value is given. In the table only the first column gives one, for
    // panel_fill and selection_fill.
    std::uint8_t alpha = 255;
};

// One row per slot, one column per theme (Dark, Classic, Retro80s,
// Synthwave, CatppuccinLatte, CatppuccinFrappe). Every text colour reads at
// a contrast of at least 4.5 : 1 on each fill it is drawn on; the game
// list's contrast test names those pairs.
constexpr Entry kTable[kPaletteSlots][kThemeCount] = {
    {{0x141724, 215}, {0xece9d8}, {0x080a08}, {0x0a0414}, {0xeff1f5}, {0x303446}},  // panel_fill
    {{0x1a76ca}, {0x316ac5}, {0x00c850}, {0xdc0095}, {0x1e66f5}, {0x8caaee}},  // accent
    {{0x202739, 220}, {0xd2dcf0}, {0x003214}, {0x2d0a46}, {0xccd0da}, {0x414559}},  // selection_fill
    {{0xd7dceb}, {0x000000}, {0x00e650}, {0xdcb4ff}, {0x373a54}, {0xc6d0f5}},  // text
    {{0x8d95a9}, {0x5f5f5f}, {0x00aa42}, {0x9d74c5}, {0x525667}, {0xb0b8c5}},  // muted_text
    {{0xffffff}, {0xffffff}, {0x000000}, {0xffffff}, {0xffffff}, {0x232634}},  // accent_text
    {{0x232634}, {0xd2d0c4}, {0x00501e}, {0x3c0f5a}, {0xbcc0cc}, {0x51576d}},  // outline
    {{0x1c202e}, {0x484852}, {0x003c00}, {0x500078}, {0x0f46be}, {0x51576d}},  // header_fill
    {{0xb4bed7}, {0xe6e6f0}, {0x00ff64}, {0x00dcff}, {0xffffff}, {0xc6d0f5}},  // label_text
    {{0x6e789b}, {0xb4b4c3}, {0x00b43c}, {0xb450ff}, {0xc8d7ff}, {0x949cbb}},  // collapse_arrow
    {{0x0f111a}, {0xffffff}, {0x001206}, {0x120623}, {0xffffff}, {0x414559}},  // field_fill
    {{0x32384e}, {0xaca899}, {0x00a03c}, {0xa000c8}, {0x9ba0af}, {0x636d89}},  // panel_border
    {{0x262c3e}, {0xece9d8}, {0x001e0a}, {0x23083c}, {0xd2d7e2}, {0x414559}},  // button_fill
    {{0x3a425c}, {0x716f64}, {0x00b446}, {0xb400dc}, {0x9ba0af}, {0x636d89}},  // button_border
    {{0x4b9bf5}, {0x316ac5}, {0x00ffb4}, {0x00dcff}, {0x1460f5}, {0x8caaee}},  // progress_fill
    {{0x191c28}, {0xffffff}, {0x040804}, {0x0c0418}, {0xeff1f5}, {0x303446}},  // card_fill
    {{0x161a26}, {0x646464}, {0x002800}, {0x37005a}, {0x1e66f5}, {0x232634}},  // tab_strip_fill
    {{0x0d0f18}, {0xdae0ee}, {0x001408}, {0x060212}, {0xd2dbf5}, {0x232637}},  // unfocused_selection_fill
    {{0x557ec6}, {0x56607c}, {0x009137}, {0x00c8ff}, {0x2a59b7}, {0x808dc7}},  // unfocused_selection_text
    {{0x1f6e3a}, {0x1e6e3c}, {0x00501e}, {0xb400c8}, {0x328424}, {0x51c658}},  // save_fill
    {{0x29844a}, {0x268447}, {0x006e2d}, {0xc600e1}, {0x2a6e1e}, {0x64dc6c}},  // save_fill_hover
    {{0x16582d}, {0x145028}, {0x00c850}, {0x8200a0}, {0x28781c}, {0x37963e}},  // save_border
    {{0xaf261c}, {0xb9281e}, {0x640a05}, {0xdc0050}, {0xd20f39}, {0xe78284}},  // danger
    {{0xc8372a}, {0xd2372d}, {0x8c120a}, {0xe6005a}, {0xe6143e}, {0xf59b9d}},  // danger_hover
    {{0x82160e}, {0x8c140f}, {0xc8321e}, {0xa0003c}, {0xa00a28}, {0xb45a5c}},  // danger_border
    {{0xcd6f12}, {0x9b5500}, {0x00dcc8}, {0xffb400}, {0x946110}, {0xe5c890}},  // warning_text
    {{0xd23c37}, {0xc83232}, {0xff5028}, {0xff3c78}, {0xd20f39}, {0xe78284}},  // warning_sign
    {{0x5a5f78}, {0xaaa596}, {0x005023}, {0x64328c}, {0x8c8fa0}, {0x6e738c}},  // dim_text
    {{0xffffff}, {0xffffff}, {0x00ff64}, {0xffffff}, {0xffffff}, {0x232634}},  // success_text
    {{0xebb90a}, {0xe6b400}, {0x00ffb4}, {0xff50c8}, {0xdf8e1d}, {0xe5c890}},  // star_lit
    {{0x4b5069}, {0xaaaaaa}, {0x003c1e}, {0x501e64}, {0xb4b7c8}, {0x626880}},  // star_unlit
    {{0x4b9bf5}, {0x316ac5}, {0x00e650}, {0x00dcff}, {0x1e66f5}, {0x8caaee}},  // highlight
    {{0xc36912}, {0xb46400}, {0x00c8ff}, {0xb450ff}, {0xdf8e1d}, {0xef9f76}},  // highlight_warm
    {{0x217335}, {0x316ac5}, {0x006e2c}, {0x007cb4}, {0x328424}, {0x51c658}},  // success_fill
    {{0x2b823c}, {0x2e70d6}, {0x003716}, {0x006a96}, {0x2a6e1e}, {0x64dc6c}},  // success_fill_hover
    {{0x186028}, {0x1e50a0}, {0x00c8a0}, {0x0064a0}, {0x28781c}, {0x37963e}},  // success_border
    {{0x1e64b9}, {0x1e6e3c}, {0x005a24}, {0xa000c8}, {0x1e66f5}, {0x8caaee}},  // active_fill
    {{0x2876ca}, {0x268447}, {0x002d12}, {0xc400eb}, {0x146aff}, {0xa0befa}},  // active_fill_hover
    {{0x124691}, {0x145028}, {0x00b43e}, {0x7800a0}, {0x1248b9}, {0x6482c3}},  // active_border
    {{0x1e212e}, {0xc8c8c8}, {0x001207}, {0x190828}, {0xc8ccd7}, {0x373a4c}},  // disabled_fill
    {{0x2c3042}, {0xaaaaaa}, {0x002d12}, {0x3c1450}, {0xaaaeba}, {0x4b4f64}},  // disabled_border
    {{0x4b506c}, {0x8c8c8c}, {0x00461c}, {0x501e64}, {0x8c90a0}, {0x697087}},  // disabled_text
    {{0x463082}, {0x7850aa}, {0x00695c}, {0x50008c}, {0x8839ef}, {0xca9ee6}},  // random_fill
    {{0x583e9e}, {0x8b5cc6}, {0x00584e}, {0x6e00b4}, {0x9743ff}, {0xdcb4f5}},  // random_fill_hover
    {{0x302064}, {0x5a3782}, {0x005f52}, {0x3c006e}, {0x6426b9}, {0x9b73b4}},  // random_border
    {{0x161926}, {0xfaf9f5}, {0x000c04}, {0x120423}, {0xffffff}, {0x373a4c}},  // popup_fill
    {{0x32384e}, {0xa09b8a}, {0x00a03c}, {0x7800b4}, {0xbcc0cc}, {0x636d89}},  // popup_border
    {{0x232a3e}, {0xcddcf5}, {0x00280f}, {0x280846}, {0xd2dcf5}, {0x4e546c}},  // menu_hover_fill
    {{0x4b78c8}, {0xa0bee6}, {0x00e650}, {0x00b4ff}, {0x82a0dc}, {0x8caaee}},  // menu_hover_stroke
    {{0xcdd2e4}, {0x191919}, {0x00c846}, {0xc8a0ff}, {0x373a54}, {0xc6d0f5}},  // menu_text
    {{0x5582d2}, {0x5064a0}, {0x00ffb4}, {0x00c8ff}, {0x1e66f5}, {0x8caaee}},  // menu_icon
    {{0x371614}, {0xebbeb9}, {0x280503}, {0x320014}, {0xf0b9c6}, {0x4b3032}},  // menu_danger_fill
    {{0x94342a}, {0xdca096}, {0xc8321e}, {0xc80046}, {0xd26478}, {0xc86466}},  // menu_danger_stroke
    {{0xe4776d}, {0x8c1914}, {0xff5028}, {0xff3c78}, {0xa50a2c}, {0xf0a4a6}},  // menu_danger_text
    {{0xffffff}, {0xffffff}, {0xffffff}, {0xffffff}, {0xffffff}, {0xffffff}},  // menu_danger_text_hover
    {{0x2a2e40}, {0xc8c4b6}, {0x003c19}, {0x500a6e}, {0xccd0da}, {0x51576d}},  // menu_separator
    {{0x262a3a}, {0x323232}, {0x003c19}, {0x500a6e}, {0xa0a4b4}, {0x51576d}},  // no_image_frame
    {{0x373c52}, {0x464646}, {0x005a23}, {0x7828a0}, {0x787c91}, {0x646a82}},  // no_image_glyph
    {{0x717698}, {0xa0a0a0}, {0x008c37}, {0x9f53cf}, {0x787c91}, {0x838ba7}},  // no_image_caption
    {{0x1e2130}, {0x282828}, {0x00230f}, {0x320850}, {0x8c90a0}, {0x41465a}},  // disabled_preview_frame
    {{0x71759e}, {0x787878}, {0x008c3a}, {0xa351d1}, {0x787c91}, {0x717793}},  // disabled_preview_text
    {{0xb9c3dc}, {0xdcdcdc}, {0x00c846}, {0xb48cff}, {0xffffff}, {0xc6d0f5}},  // pale_text
    {{0x555a78}, {0x8c8c8c}, {0x00501e}, {0x502878}, {0x82869b}, {0x6e748c}},  // slate
    {{0x26304b}, {0xb4bed2}, {0x003214}, {0x3c0f5a}, {0xbcc6e1}, {0x4e5873}},  // badge_fill
    {{0x91a5d0}, {0x323c50}, {0x00b441}, {0xb48cdc}, {0x37466e}, {0xaab9e1}},  // badge_text
    {{0xd7dceb}, {0x000000}, {0x00e650}, {0xdcb4ff}, {0x373a54}, {0xc6d0f5}},  // strong_text
    {{0x3c73c3}, {0x5a82c8}, {0x00c850}, {0x00b4ff}, {0x1e66f5}, {0x8caaee}},  // link_fill
    {{0xa52d24}, {0xc83232}, {0xc8321e}, {0xdc0050}, {0xd20f39}, {0xc86466}},  // alert_fill
    {{0xd24b41}, {0xc83232}, {0xff5028}, {0xff3c78}, {0xd20f39}, {0xe78284}},  // alert_fill_hover
    {{0x202432}, {0xc8c4b6}, {0x003c19}, {0x3c0f5a}, {0xbcc0cc}, {0x51576d}},  // inset_fill
    {{0x1e64b9}, {0x316ac5}, {0x00501e}, {0x0078b4}, {0x1e66f5}, {0x8caaee}},  // compact_fill
    {{0x2876ca}, {0x2e70d6}, {0x005f27}, {0x007caf}, {0x146aff}, {0xa0befa}},  // compact_fill_hover
    {{0x124691}, {0x1e50a0}, {0x00a03c}, {0x00508c}, {0x1248b9}, {0x6482c3}},  // compact_border
    {{0xffffff}, {0xffffff}, {0x00e650}, {0xffffff}, {0xffffff}, {0x232634}},  // compact_text
    {{0xd26e14}, {0xb46400}, {0x00dcc8}, {0xffb400}, {0xb46400}, {0xe5c890}},  // notice_text
};

// Swaps the table's order: it is indexed by slot and then theme, the palettes by theme and then
// slot. The columns must therefore follow the theme numbers and the rows the slot numbers; a row
// put in the wrong place shifts colours without a compile error.
std::array<ThemePalette, kThemeCount> build_palettes() {
    std::array<ThemePalette, kThemeCount> palettes{};
    for (std::size_t theme = 0; theme < kThemeCount; ++theme) {
        for (std::size_t slot = 0; slot < kPaletteSlots; ++slot) {
            const Entry e = kTable[slot][theme];
            // Each cast keeps the low byte after the shift: 0x1a76ca becomes 26, 118, 202.
            palettes[theme].colours[slot] = Rgba{static_cast<std::uint8_t>(e.rgb >> 16),
                                                 static_cast<std::uint8_t>(e.rgb >> 8),
                                                 static_cast<std::uint8_t>(e.rgb), e.alpha};
        }
    }
    return palettes;
}

// Built once at start-up and constant from then on, so references from `theme_palette` stay valid
// while the program runs.
const std::array<ThemePalette, kThemeCount> kPalettes = build_palettes();

// The sRGB decoding curve, from a byte to linear light between 0 and 1: a straight line near
// black, a power curve above. Byte 128 gives about 0.22, not 0.5, which is why scaling the bytes
// directly would give other colours.
double srgb_to_linear(std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The inverse of `srgb_to_linear`, rounded to the nearest byte. The clamp comes before the cast
// because converting a double outside the byte's range is undefined.
std::uint8_t linear_to_srgb(double l) {
    const double v = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0), 0.0, 255.0));
}

// For alpha, which is not gamma-encoded and so is scaled directly: 200 at factor 0.5 gives 100.
std::uint8_t scale_byte(std::uint8_t c, double factor) {
    return static_cast<std::uint8_t>(std::clamp(std::round(c * factor), 0.0, 255.0));
}

}  // namespace

// A number outside the table falls back to theme 0 rather than reading past the array.
const ThemePalette& theme_palette(std::uint8_t theme) { return kPalettes[theme < kThemeCount ? theme : 0]; }

// Gives a colour a new alpha and multiplies its channels by it in linear light. The alpha that
// `colour` had is ignored, so it should be opaque: a colour already multiplied would be darkened
// twice. White at alpha 80 has factor 0.314 and becomes 152, 152, 152, 80.
Rgba translucent(Rgba colour, std::uint8_t alpha) {
    const double f = alpha / 255.0;
    return Rgba{linear_to_srgb(srgb_to_linear(colour.r) * f), linear_to_srgb(srgb_to_linear(colour.g) * f),
                linear_to_srgb(srgb_to_linear(colour.b) * f), alpha};
}

// Fades a colour that is already multiplied. Channels and alpha shrink by the same factor, so the
// result is still a correctly multiplied colour: opaque white at 0.5 becomes 188, 188, 188 with
// alpha 128.
Rgba scale_linear(Rgba colour, double factor) {
    // A factor above 1 cannot brighten and one below 0 counts as 0.
    const double f = std::clamp(factor, 0.0, 1.0);
    return Rgba{linear_to_srgb(srgb_to_linear(colour.r) * f), linear_to_srgb(srgb_to_linear(colour.g) * f),
                linear_to_srgb(srgb_to_linear(colour.b) * f), scale_byte(colour.a, f)};
}

// Divides the alpha out again, the reverse of `translucent` up to rounding. Low alphas lose
// precision, since many colours share the same few stored bytes.
Rgba straight_alpha(Rgba stored) {
    // Opaque colours pass through exactly, without a trip through the curves.
    if (stored.a == 255) return stored;
    // Nothing can be recovered at alpha 0, and the division below needs a nonzero alpha.
    if (stored.a == 0) return Rgba{0, 0, 0, 0};
    const double f = 255.0 / stored.a;
    // Rounding in the stored byte can push the quotient past 1, so it is capped: 152 at alpha 80
    // gives about 1.001 and comes back as 255.
    auto channel = [f](std::uint8_t c) { return linear_to_srgb(std::min(1.0, srgb_to_linear(c) * f)); };
    return Rgba{channel(stored.r), channel(stored.g), channel(stored.b), stored.a};
}

// The WCAG contrast ratio, from 1 for equal luminance to 21 for black on white (1.05 / 0.05). The
// order of the arguments does not matter. Alpha is ignored, so a translucent colour must first be
// blended over its background.
double contrast_ratio(Rgba a, Rgba b) {
    auto luminance = [](Rgba c) {
        return 0.2126 * srgb_to_linear(c.r) + 0.7152 * srgb_to_linear(c.g) + 0.0722 * srgb_to_linear(c.b);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Fades `text` to `alpha`, or to the first higher step at which it still reaches the contrast
// `minimum` on `back`. If no step reaches it, the text comes back opaque, even when that too is
// below the minimum. Both colours are taken as opaque; the result is in the multiplied form.
Rgba dimmed_text(Rgba text, Rgba back, std::uint8_t alpha, double minimum) {
    // The toolkit blends the straight form over what is behind.
    auto shown = [&](std::uint8_t a) {
        const double f = a / 255.0;
        auto mix = [f](std::uint8_t top, std::uint8_t bottom) {
            // Blends the encoded bytes as they are, not linear light, to match what appears on
            // screen: white over black at alpha 80 shows as 80.
            return static_cast<std::uint8_t>(std::lround(top * f + bottom * (1 - f)));
        };
        return Rgba{mix(text.r, back.r), mix(text.g, back.g), mix(text.b, back.b), 255};
    };
    // Wider than a byte so that a step past 255 ends the loop: 254 + 5 is 259, where a byte would
    // wrap to 3 and go on. The cast in the loop is reached only below 255.
    unsigned a = alpha;
    while (a < 255 && contrast_ratio(shown(static_cast<std::uint8_t>(a)), back) < minimum) a += 5;
    // The last step can overshoot, so the alpha is capped before the cast.
    return translucent(text, static_cast<std::uint8_t>(std::min(a, 255u)));
}

}  // namespace vlm_desktop::ui
