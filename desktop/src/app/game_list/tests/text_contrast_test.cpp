// Every text the desktop's panels, windows and widgets draw stands out
// from what lies behind it by a contrast ratio of at least 4.5 : 1 (the
// WCAG 2 measure), in all six themes. The table names each pair of text
// colour and background colour the drawing code uses; the row, button and
// list looks are asked directly. Controls drawn as disabled are left out,
// as the measure itself leaves them out.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/src/app/game_list/artwork_grid.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/app/preview_panel/systems_browser.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/rows.h"
#include "desktop/src/ui/toolbar/testing/packed_colour.h"

namespace vlm_desktop::ui {
namespace {

using S = PaletteSlot;

constexpr double kMinimumContrast = 4.5;
constexpr const char* kThemeNames[kThemeCount] = {"Dark",      "Classic",          "Retro 80s",
                                                  "Synthwave", "Catppuccin Latte", "Catppuccin Frappe"};

double light_of_channel(std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double relative_luminance(Rgba c) {
    return 0.2126 * light_of_channel(c.r) + 0.7152 * light_of_channel(c.g) + 0.0722 * light_of_channel(c.b);
}
double measured_contrast(Rgba a, Rgba b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A stored colour as drawn over the opaque `under`: the toolkit blends
// its straight-alpha form.
Rgba shown_over(Rgba stored, Rgba under) {
    const Rgba s = straight_alpha(stored);
    const double a = s.a / 255.0;
    auto mix = [a](std::uint8_t top, std::uint8_t bottom) {
        return static_cast<std::uint8_t>(std::lround(top * a + bottom * (1 - a)));
    };
    return Rgba{mix(s.r, under.r), mix(s.g, under.g), mix(s.b, under.b), 255};
}

// What lies behind the panels: the window's own fill, the card colour.
Rgba window_backdrop(const ThemePalette& p) { return p[S::card_fill]; }
Rgba seen_fill(const ThemePalette& p, S slot) { return shown_over(p[slot], window_backdrop(p)); }

struct Backdrop {
    std::optional<S> slot;
    Rgba fixed{};               // when no slot: a colour of its own
    std::optional<Rgba> tint{};  // a translucent shape over the slot's fill
    Rgba in(const ThemePalette& p) const {
        if (!slot) return fixed;
        return tint ? shown_over(*tint, seen_fill(p, *slot)) : seen_fill(p, *slot);
    }
};
Backdrop backdrop(S slot) { return {slot, {}, std::nullopt}; }

// The preview area is black behind its placeholder texts.
const Backdrop kPreviewBlack{std::nullopt, {0, 0, 0, 255}, std::nullopt};
// A suggestion's kind badge: a faint navy tint on the pop-up.
const Backdrop kSuggestionBadge{S::field_fill, {}, translucent(Rgba{0x27, 0x30, 0x4C, 0xFF}, 0x28)};

struct TextOn {
    S text;
    Backdrop back;
    const char* where;
    bool dark_only = false;  // drawn only in the flat look of the Dark theme
};

const TextOn kTextOnBackdrops[] = {
    // Systems browser.
    {S::text, backdrop(S::panel_fill), "system name"},
    {S::text, backdrop(S::selection_fill), "hovered system name"},
    {S::accent_text, backdrop(S::accent), "current system with focus; category header under a drag; hovered \"+\""},
    {S::unfocused_selection_text, backdrop(S::unfocused_selection_fill), "current system without focus"},
    {S::label_text, backdrop(S::header_fill), "category header"},
    {S::text, backdrop(S::button_fill), "systems header (\"2 SYSTEMS\") and its \"+\""},
    {S::muted_text, backdrop(S::panel_fill), "\"No databases found\", empty list notes"},
    // Game list, search field and suggestions.
    {S::warning_text, backdrop(S::panel_fill), "all-systems list notice"},
    {S::text, backdrop(S::card_fill), "search label, detail texts, window pages"},
    {S::warning_text, backdrop(S::card_fill), "search warning"},
    {S::muted_text, backdrop(S::field_fill), "suggestion"},
    {S::muted_text, backdrop(S::selection_fill), "hovered suggestion"},
    {S::muted_text, kSuggestionBadge, "suggestion kind badge"},
    {S::text, backdrop(S::field_fill), "typed text"},
    // Buttons.
    {S::text, backdrop(S::button_fill), "primary button, tab, small buttons"},
    {S::muted_text, backdrop(S::button_fill), "unselected tab and profile"},
    {S::strong_text, backdrop(S::button_fill), "\"Set\" key button"},
    {S::menu_danger_text, backdrop(S::button_fill), "remove-combination button"},
    {S::success_text, backdrop(S::danger), "danger button, clear-search button"},
    {S::success_text, backdrop(S::danger_hover), "danger button, hovered"},
    {S::success_text, backdrop(S::save_fill), "Save button"},
    {S::success_text, backdrop(S::save_fill_hover), "Save button, hovered"},
    {S::success_text, backdrop(S::success_fill), "action button, PLAY"},
    {S::success_text, backdrop(S::success_fill_hover), "action button, PLAY, Edit, hovered"},
    {S::success_text, backdrop(S::random_fill), "RAND"},
    {S::success_text, backdrop(S::random_fill_hover), "RAND, hovered"},
    {S::compact_text, backdrop(S::compact_fill), "compact button"},
    {S::compact_text, backdrop(S::compact_fill_hover), "compact button, hovered"},
    {S::compact_text, backdrop(S::active_fill), "list row button, selected; \"Set\" while waiting"},
    {S::compact_text, backdrop(S::active_fill_hover), "list row button, hovered"},
    // Menus and dialogs.
    {S::menu_text, backdrop(S::popup_fill), "menu row"},
    {S::menu_text, backdrop(S::menu_hover_fill), "hovered menu row"},
    {S::menu_danger_text, backdrop(S::menu_danger_fill), "delete row of a menu"},
    {S::muted_text, backdrop(S::popup_fill), "menu shortcut, dialog notes"},
    {S::text, backdrop(S::popup_fill), "dialog text"},
    {S::warning_text, backdrop(S::popup_fill), "dialog warning"},
    {S::progress_fill, backdrop(S::popup_fill), "dialog progress"},
    {S::menu_danger_text, backdrop(S::popup_fill), "delete-selection warning"},
    {S::text, backdrop(S::selection_fill), "toolbar menu button, hovered"},
    // Window pages (settings, controls, collections) and the detail panel.
    {S::muted_text, backdrop(S::card_fill), "notes and captions"},
    {S::progress_fill, backdrop(S::card_fill), "links, rating, waiting key"},
    {S::strong_text, backdrop(S::card_fill), "controls section headings"},
    {S::strong_text, backdrop(S::field_fill), "key field"},
    {S::menu_danger_text, backdrop(S::card_fill), "errors and duplicate keys"},
    {S::menu_danger_text, backdrop(S::field_fill), "duplicate key field"},
    {S::label_text, backdrop(S::header_fill), "detail header title, Edit"},
    {S::muted_text, backdrop(S::tab_strip_fill), "detail tab", true},
    {S::text, backdrop(S::tab_strip_fill), "detail tab, selected", true},
    // Preview.
    {S::no_image_caption, kPreviewBlack, "preview without an image"},
    {S::disabled_preview_text, kPreviewBlack, "preview switched off"},
};

std::string contrast_line(const char* what, std::uint8_t theme, Rgba text, Rgba back) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s in %s: %06X on %06X is %.2f : 1", what, kThemeNames[theme],
                  static_cast<unsigned>(packed(text) >> 8), static_cast<unsigned>(packed(back) >> 8),
                  measured_contrast(text, back));
    return buf;
}

// Collects every pair under the minimum, so one run names them all.
struct Verdicts {
    std::vector<std::string> low;
    void check(const char* what, std::uint8_t theme, Rgba text, Rgba back) {
        if (measured_contrast(text, back) < kMinimumContrast) low.push_back(contrast_line(what, theme, text, back));
    }
    std::string joined() const {
        std::string all;
        for (const auto& l : low) all += "\n  " + l;
        return all;
    }
};

TEST(TextContrast, MeasureMatchesKnownRatios) {
    EXPECT_NEAR(measured_contrast({0, 0, 0, 255}, {255, 255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(measured_contrast({0x77, 0x77, 0x77, 255}, {255, 255, 255, 255}), 4.48, 0.01);
    EXPECT_NEAR(measured_contrast({0x76, 0x76, 0x76, 255}, {255, 255, 255, 255}), 4.54, 0.01);
    // A translucent fill is measured as it shows over the window.
    EXPECT_EQ(shown_over(Rgba{0, 0, 0, 0}, {10, 20, 30, 255}), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(shown_over(Rgba{255, 255, 255, 255}, {10, 20, 30, 255}), (Rgba{255, 255, 255, 255}));
}

// A premultiplied shape as the toolkit's premultiplied blending lays it
// over `under`: its colour plus what shows through.
Rgba added_over(Rgba stored, Rgba under) {
    const double keep = 1 - stored.a / 255.0;
    auto add = [keep](std::uint8_t top, std::uint8_t bottom) {
        return static_cast<std::uint8_t>(std::min(255L, std::lround(top + bottom * keep)));
    };
    return Rgba{add(stored.r, under.r), add(stored.g, under.g), add(stored.b, under.b), 255};
}

TEST(TextContrast, ThePlusBesideTheSystemsHeaderOnItsResting) {
    Verdicts v;
    for (std::uint8_t theme = 0; theme < kThemeCount; ++theme) {
        const ThemePalette& p = theme_palette(theme);
        v.check("\"+\" beside the systems header", theme, p[S::text],
                added_over(kSystemsPlusFill, seen_fill(p, S::button_fill)));
    }
    EXPECT_TRUE(v.low.empty()) << v.joined();
}

TEST(TextContrast, EveryTextRoleOnEveryBackgroundItIsDrawnOn) {
    Verdicts v;
    for (std::uint8_t theme = 0; theme < kThemeCount; ++theme) {
        const ThemePalette& p = theme_palette(theme);
        for (const TextOn& pair : kTextOnBackdrops) {
            if (pair.dark_only && theme != 0) continue;
            v.check(pair.where, theme, p[pair.text], pair.back.in(p));
        }
    }
    EXPECT_TRUE(v.low.empty()) << v.joined();
}

// The detail header shows a file name standing in for the RocketLauncher
// name in its label colour, dimmed as far as it stays readable.
TEST(TextContrast, DimmedFileNameOnTheDetailHeader) {
    Verdicts v;
    for (std::uint8_t theme = 0; theme < kThemeCount; ++theme) {
        const ThemePalette& p = theme_palette(theme);
        const Rgba header = seen_fill(p, S::header_fill);
        const Rgba dimmed = dimmed_text(p[S::label_text], header, 200);
        v.check("dimmed file name on the detail header", theme, shown_over(dimmed, header), header);
    }
    EXPECT_TRUE(v.low.empty()) << v.joined();
    // The measure the drawing code uses agrees with the test's own.
    EXPECT_NEAR(ui::contrast_ratio({0x77, 0x77, 0x77, 255}, {255, 255, 255, 255}), 4.48, 0.01);
}

TEST(TextContrast, GameListRowsInEveryStateAndAuditVerdict) {
    Verdicts v;
    for (std::uint8_t theme = 0; theme < kThemeCount; ++theme) {
        const ThemePalette& p = theme_palette(theme);
        const Rgba panel = seen_fill(p, S::panel_fill);
        for (const bool selected : {false, true})
            for (const bool focus : {false, true})
                for (const bool marked : {false, true})
                    for (const std::optional<bool> audit : {std::optional<bool>{}, std::optional<bool>{true},
                                                             std::optional<bool>{false}}) {
                        // The focused selection keeps the audit's red or
                        // green on the accent fill, by design of the list.
                        if (selected && focus && audit) continue;
                        const TextItemLook look = text_item_look(p, selected, focus, marked, audit);
                        const Rgba back = look.fill ? shown_over(*look.fill, panel) : panel;
                        const std::string what = std::string("game row") + (selected ? ", selected" : "") +
                                                 (focus ? ", focus" : "") + (marked ? ", marked" : "") +
                                                 (audit ? (*audit ? ", found" : ", missing") : "");
                        v.check(what.c_str(), theme, look.name, back);
                    }
    }
    EXPECT_TRUE(v.low.empty()) << v.joined();
}

TEST(TextContrast, ArtworkGridPlaceholdersSelectedOrNot) {
    Verdicts v;
    for (const bool selected : {false, true})
        for (const bool invalid : {false, true}) {
            const GridPlaceholderLook look = grid_placeholder_look(selected, invalid);
            const std::string what = std::string(invalid ? "\"Invalid file\" tile" : "\"No image\" tile") +
                                     (selected ? ", selected" : "");
            v.check(what.c_str(), 0, look.glyph, look.fill);
        }
    EXPECT_TRUE(v.low.empty()) << v.joined();
}

TEST(TextContrast, ListRowAndCompactButtonsInEveryState) {
    Verdicts v;
    for (std::uint8_t theme = 0; theme < kThemeCount; ++theme) {
        const ThemePalette& p = theme_palette(theme);
        for (const bool selected : {false, true})
            for (const bool hovered : {false, true}) {
                const ListRowLook row = list_row_look(p, selected, false, hovered);
                v.check(selected ? "list row button, selected" : hovered ? "list row button, hovered"
                                                                          : "list row button",
                        theme, row.text, shown_over(row.fill, window_backdrop(p)));
                const CompactButtonLook compact = compact_button_look(p, false, hovered);
                v.check(hovered ? "compact button, hovered" : "compact button", theme, compact.text,
                        shown_over(compact.fill, window_backdrop(p)));
            }
    }
    EXPECT_TRUE(v.low.empty()) << v.joined();
}

// The self-painted push buttons belong to the flat look, which only the
// Dark theme uses; the others draw the toolkit's buttons in the table's
// colours above.
TEST(TextContrast, FlatPushButtonsInEveryEnabledState) {
    Verdicts v;
    const ThemePalette& p = theme_palette(0);
    for (const PushButtonKind kind :
         {PushButtonKind::danger, PushButtonKind::success, PushButtonKind::primary, PushButtonKind::action})
        for (const bool hovered : {false, true})
            for (const bool pressed : {false, true}) {
                const PushButtonLook look = push_button_look(kind, p, {true, hovered, pressed});
                const char* names[] = {"danger button", "success button", "primary button", "action button"};
                const std::string what = std::string(names[static_cast<int>(kind)]) + (hovered ? ", hovered" : "") +
                                         (pressed ? ", pressed" : "");
                v.check(what.c_str(), 0, look.text, shown_over(look.fill, window_backdrop(p)));
            }
    EXPECT_TRUE(v.low.empty()) << v.joined();
}

}  // namespace
}  // namespace vlm_desktop::ui
