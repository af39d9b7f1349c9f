#pragma once
// The interface themes' colour palette: 75 named slots per theme, chosen
// by the configured theme (0 Dark, 1 Classic, 2 Retro80s, 3 Synthwave,
// 4 CatppuccinLatte, 5 CatppuccinFrappe). Colours are stored as the GUI
// toolkit keeps them: red, green, blue with alpha already multiplied in.
#include <array>
#include <cstdint>
#include <string_view>

namespace vlm_desktop::ui {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// The palette's slots by name. Code always names a slot; the numbers are
// the slots' positions in the table and never appear at call sites.
enum class PaletteSlot : std::uint8_t {
    panel_fill,                  // band and panel background
    accent,                      // selected row with focus, accent fill
    selection_fill,              // selected row without focus, hovered row
    text,                        // strong text, names
    muted_text,
    accent_text,                 // icon and text on a focused selected row
    outline,                     // lines and borders
    header_fill,                 // header, category header, button fill
    label_text,                  // titles, labels, category labels
    collapse_arrow,
    field_fill,                  // filter bar, suggestion pop-up
    panel_border,                // drop indicator, hovered "+" outline
    button_fill,                 // widget and primary button fill
    button_border,               // widget and primary button border
    progress_fill,               // accent: links, focus outline, progress
    card_fill,                   // cards, selected tab fill
    tab_strip_fill,
    unfocused_selection_fill,    // selected row while the list has no focus
    unfocused_selection_text,
    save_fill,                   // success button fill
    save_fill_hover,
    save_border,
    danger,                      // danger button fill, list bullets
    danger_hover,
    danger_border,
    warning_text,                // warning sentences, hints, progress texts
    warning_sign,                // warning sign, delete-selection button
    dim_text,
    success_text,                // button text
    star_lit,
    star_unlit,
    highlight,
    highlight_warm,
    success_fill,                // action button and PLAY fill
    success_fill_hover,
    success_border,
    active_fill,                 // list row button, selected
    active_fill_hover,
    active_border,
    disabled_fill,
    disabled_border,
    disabled_text,
    random_fill,
    random_fill_hover,
    random_border,
    popup_fill,                  // pop-up menu and dialog fill
    popup_border,
    menu_hover_fill,
    menu_hover_stroke,
    menu_text,
    menu_icon,
    menu_danger_fill,
    menu_danger_stroke,
    menu_danger_text,
    menu_danger_text_hover,      // opaque white in every theme
    menu_separator,              // thin separators
    no_image_frame,
    no_image_glyph,
    no_image_caption,
    disabled_preview_frame,
    disabled_preview_text,
    pale_text,
    slate,
    badge_fill,
    badge_text,
    strong_text,
    link_fill,
    alert_fill,
    alert_fill_hover,
    inset_fill,
    compact_fill,                // compact button
    compact_fill_hover,
    compact_border,
    compact_text,                // compact and list row button text
    notice_text,
};

inline constexpr std::size_t kPaletteSlots = 75;
inline constexpr std::size_t kThemeCount = 6;
static_assert(static_cast<std::size_t>(PaletteSlot::notice_text) + 1 == kPaletteSlots);

struct ThemePalette {
    std::array<Rgba, kPaletteSlots> colours{};
    constexpr Rgba operator[](PaletteSlot slot) const { return colours[static_cast<std::size_t>(slot)]; }
    bool operator==(const ThemePalette&) const = default;
};

// The palette of `theme`; a number outside 0..5 (only a hand-edited
// configuration gives one) selects Dark, the default theme.
const ThemePalette& theme_palette(std::uint8_t theme);

// An opaque colour's red, green and blue shown with the unmultiplied
// opacity `alpha`, in the toolkit's premultiplied form: each channel is
// decoded from sRGB to linear light, multiplied by alpha/255, encoded back
// to sRGB, rounded and kept within 0..255; the alpha byte is `alpha`. The
// colour's own alpha is ignored.
Rgba translucent(Rgba colour, std::uint8_t alpha);

// A stored colour multiplied in linear light by `factor` (0..1), alpha
// included: the colour channels through linear light, the alpha byte
// directly, each rounded and kept within 0..255.
Rgba scale_linear(Rgba colour, double factor);

// The straight-alpha form of a stored (premultiplied) colour, for drawing
// layers that blend straight alpha such as Dear ImGui: the inverse of
// `translucent`, each channel divided by alpha/255 in linear light. Opaque
// colours come back unchanged; a fully transparent one becomes 0,0,0,0.
Rgba straight_alpha(Rgba stored);

// The contrast ratio of two opaque colours by the WCAG 2 measure (1 to
// 21); alpha is ignored.
double contrast_ratio(Rgba a, Rgba b);

// `text` made translucent to look dimmed on the opaque `back`: opacity
// `alpha`, or more where that would read under `minimum` contrast (opaque
// when even that is not enough). Returned in the stored form.
Rgba dimmed_text(Rgba text, Rgba back, std::uint8_t alpha, double minimum = 4.5);

}  // namespace vlm_desktop::ui
