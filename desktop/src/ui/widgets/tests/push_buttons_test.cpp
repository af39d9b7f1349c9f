// The push buttons' colours for each pointer state, with the stored
// palette and without it, and the buttons on a headless toolkit context:
// exact sizes, the classic style growing with its label, disabled buttons
// that never click.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/tests/headless_context.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {
namespace {

// Colours are compared as text in the table test, so that a failure prints the four channels as
// numbers.
std::string show(Rgba c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}
// An absent colour becomes a word no colour can print as, so "no gloss" and a wrong gloss stay
// apart. The inner call picks the plain overload and does not recurse.
std::string show(std::optional<Rgba> c) { return c ? show(*c) : "none"; }

TEST(PushButtonColours, DerivedColours) {
    // The numbers fit a factor of 1.15: 130 gives 149.5, kept as 149.
    EXPECT_EQ(brighten({38, 130, 58, 255}), (Rgba{43, 149, 66, 255})) << "truncated, not rounded";
    // By the same factor 240 would be 276 and stops at 255, while 10 gives 11.5, kept as 11.
    EXPECT_EQ(brighten({240, 10, 10, 128}), (Rgba{255, 11, 11, 255})) << "limited to 255 and made opaque";
    // Unlike brighten, dim rounds: 44 * 0.45 = 19.8 gives 20, and the alpha 255 * 0.45 = 114.75
    // gives 115.
    EXPECT_EQ(dim({38, 44, 62, 255}, 0.45f), (Rgba{17, 20, 28, 115})) << "alpha dimmed too";
    EXPECT_EQ(gloss(false), (Rgba{61, 61, 61, 12}));
    EXPECT_EQ(gloss(true), (Rgba{83, 83, 83, 22}));
}

// A table of kind, palette and state against the whole look. The look is computed from these three
// alone, so no toolkit context is needed here.
TEST(PushButtonColours, EachKindAndStateFromThePalette) {
    const ThemePalette& dark = theme_palette(0);  // also what an absent stored palette gives
    const Rgba white{255, 255, 255, 255};
    // Named after their alpha: 12 at rest, 22 under the pointer.
    const Rgba g12 = gloss(false), g22 = gloss(true);
    struct Case {
        const char* name;
        PushButtonKind kind;
        const ThemePalette& palette;
        ButtonState state;
        Rgba fill, border, text;
        // Empty in the pressed rows and in the disabled primary and action rows, which expect no
        // gloss band.
        std::optional<Rgba> gloss;
        bool hand;
    };
    // The flags run enabled, hovered, pressed. The default state counts as enabled, and a pressed
    // button is hovered as well, which is why the pressed rows expect the hand cursor.
    const ButtonState idle{}, hovered{true, true, false}, pressed{true, true, true}, off{false, false, false},
        off_hovered{false, true, false};
    // How the fills come about: danger and action brighten under the pointer (175 * 1.15 = 201.25,
    // kept as 201) and take their border colour when pressed. Primary has hover and pressed fills
    // of its own. Disabled primary dims each part differently: the fill by 0.45, the border by 0.4
    // (92 gives 36.8, so 37), the text by 0.35 (215 gives 75.25, so 75). Disabled action is not
    // dimmed but has opaque colours of its own.
    const Case cases[] = {
        {"danger", PushButtonKind::danger, dark, idle, {175, 38, 28, 255}, {130, 22, 14, 255}, white, g12, false},
        {"danger hovered", PushButtonKind::danger, dark, hovered, {201, 43, 32, 255}, {130, 22, 14, 255}, white, g22,
         true},
        {"danger pressed", PushButtonKind::danger, dark, pressed, {130, 22, 14, 255}, {130, 22, 14, 255},
         {255, 200, 200, 255}, std::nullopt, true},
        {"danger ignores the enabled flag", PushButtonKind::danger, dark, off, {175, 38, 28, 255},
         {130, 22, 14, 255}, white, g12, false},
        {"success", PushButtonKind::success, dark, idle, {31, 110, 58, 255}, {22, 88, 45, 255}, white, g12, false},
        {"success pressed", PushButtonKind::success, dark, pressed, {22, 88, 45, 255}, {22, 88, 45, 255},
         {200, 255, 200, 255}, std::nullopt, true},
        {"primary", PushButtonKind::primary, dark, idle, {38, 44, 62, 255}, {58, 66, 92, 255}, {215, 220, 235, 255},
         g12, false},
        {"primary hovered", PushButtonKind::primary, dark, hovered, {42, 62, 90, 255}, {75, 155, 245, 255},
         {215, 220, 235, 255}, g22, true},
        {"primary pressed", PushButtonKind::primary, dark, pressed, {18, 70, 145, 255}, {75, 155, 245, 255},
         {160, 200, 255, 255}, std::nullopt, true},
        {"primary disabled", PushButtonKind::primary, dark, off, {17, 20, 28, 115}, {23, 26, 37, 102},
         {75, 77, 82, 89}, std::nullopt, false},
        {"primary disabled under the pointer", PushButtonKind::primary, dark, off_hovered, {17, 20, 28, 115},
         {23, 26, 37, 102}, {75, 77, 82, 89}, std::nullopt, false},
        {"action", PushButtonKind::action, dark, idle, {33, 115, 53, 255}, {24, 96, 40, 255}, white, g12, false},
        {"action hovered", PushButtonKind::action, dark, hovered, {37, 132, 60, 255}, {24, 96, 40, 255}, white, g22,
         true},
        {"action pressed", PushButtonKind::action, dark, pressed, {24, 96, 40, 255}, {24, 96, 40, 255},
         {180, 220, 255, 255}, std::nullopt, true},
        {"action disabled", PushButtonKind::action, dark, off_hovered, {30, 33, 46, 255}, {44, 48, 66, 255},
         {75, 80, 108, 255}, std::nullopt, false},
        // Another theme's stored palette.
        {"danger, Classic", PushButtonKind::danger, theme_palette(1), idle, {185, 40, 30, 255}, {140, 20, 15, 255},
         white, g12, false},
        {"success, Synthwave", PushButtonKind::success, theme_palette(3), idle, {180, 0, 200, 255},
         {130, 0, 160, 255}, white, g12, false},
        {"primary, CatppuccinLatte", PushButtonKind::primary, theme_palette(4), idle, {210, 215, 226, 255},
         {155, 160, 175, 255}, {55, 58, 84, 255}, g12, false},
        {"primary hovered, Retro80s: the fixed hover fill, the theme's accent border", PushButtonKind::primary,
         theme_palette(2), hovered, {42, 62, 90, 255}, {0, 255, 180, 255}, {0, 230, 80, 255}, g22, true},
    };
    // The checks do not stop at a failure, so one wrong row does not hide the rows after it; the
    // name tells which row it was.
    for (const auto& c : cases) {
        const PushButtonLook look = push_button_look(c.kind, c.palette, c.state);
        EXPECT_EQ(show(look.fill), show(c.fill)) << c.name;
        EXPECT_EQ(show(look.border), show(c.border)) << c.name;
        EXPECT_EQ(show(look.text), show(c.text)) << c.name;
        EXPECT_EQ(show(look.gloss), show(c.gloss)) << c.name;
        EXPECT_EQ(look.hand_cursor, c.hand) << c.name;
    }
}

TEST(PushButtonColours, CompactButton) {
    const ThemePalette& p = theme_palette(1);
    // The two flags are disabled, then hovered.
    auto look = compact_button_look(p, false, false);
    EXPECT_EQ(look.fill, (Rgba{49, 106, 197, 255}));
    EXPECT_EQ(look.border, (Rgba{30, 80, 160, 255}));
    EXPECT_EQ(look.text, (Rgba{255, 255, 255, 255}));
    EXPECT_FALSE(look.hand_cursor);
    // The hover fill is a separate colour, not a brightened one: red falls from 49 to 46 while
    // green and blue rise.
    look = compact_button_look(p, false, true);
    EXPECT_EQ(look.fill, (Rgba{46, 112, 214, 255}));
    EXPECT_TRUE(look.hand_cursor);
    // Disabled wins over hovered: grey colours and no hand, though the pointer is on the button.
    look = compact_button_look(p, true, true);
    EXPECT_EQ(look.fill, (Rgba{200, 200, 200, 255}));
    EXPECT_EQ(look.border, (Rgba{170, 170, 170, 255}));
    EXPECT_EQ(look.text, (Rgba{140, 140, 140, 255}));
    EXPECT_FALSE(look.hand_cursor);
}

const char* const kLong = "A caption far wider than the eighty points the button is given";

// No theme is stored for this context, which gives the self-painted style. The width passed in is
// final there: the long caption must not widen the button.
TEST_F(HeadlessWidgets, SelfPaintedButtonsKeepTheirExactSize) {
    WidgetResponse r;
    // A pointer at (-1, -1) lies outside the host window, so no hover takes part.
    frame(ImVec2(-1, -1), false, [&] { r = primary_button(kLong, 80); });
    EXPECT_EQ((r.max.x - r.min.x), 80);
    EXPECT_EQ(r.height(), kPushButtonHeight);
    frame(ImVec2(-1, -1), false, [&] { r = danger_button("OK", 120); });
    EXPECT_EQ((r.max.x - r.min.x), 120);
    EXPECT_EQ(r.height(), kPushButtonHeight);
}

// Storing theme 1 switches to the toolkit's own buttons, for which the given width is only a
// minimum: the long caption exceeds 80, while "OK" is filled up to exactly 80.
TEST_F(HeadlessWidgets, ClassicButtonsGrowWithTheirLabel) {
    store_context_theme(1, theme_palette(1));
    WidgetResponse r;
    frame(ImVec2(-1, -1), false, [&] { r = success_button(kLong, 80); });
    EXPECT_GT((r.max.x - r.min.x), 80);
    EXPECT_GE(r.height(), kClassicButtonMinHeight);
    frame(ImVec2(-1, -1), false, [&] { r = success_button("OK", 80); });
    EXPECT_EQ((r.max.x - r.min.x), 80);
    EXPECT_GE(r.height(), kClassicButtonMinHeight);
}

TEST_F(HeadlessWidgets, EnabledButtonsClickDisabledOnesNever) {
    // Both styles in one context: storing again replaces the earlier theme.
    for (const std::uint8_t theme : {0, 1}) {
        store_context_theme(theme, theme_palette(theme));
        // The frame helper puts the button's corner at (20, 20), so this point is 20 across and 10
        // down, inside a button 100 wide.
        const ImVec2 at(40, 30);
        auto rs = click(at, [] { return primary_button("Go", 100, true); });
        EXPECT_TRUE(any_click(rs)) << "theme " << int(theme);
        // The responses come in the order hover, press, release, so index 1 is the frame with the
        // mouse button down.
        EXPECT_TRUE(rs[1].pressed) << "theme " << int(theme);
        rs = click(at, [] { return primary_button("Go", 100, false); });
        EXPECT_FALSE(any_click(rs)) << "theme " << int(theme);
        // Shows that the missing click comes from the disabled state and not from a pointer that
        // missed the button.
        EXPECT_TRUE(rs[0].hovered) << "a disabled button still senses the pointer";
        rs = click(at, [] { return toggle_button("Download", 100, false); });
        EXPECT_FALSE(any_click(rs)) << "theme " << int(theme);
        rs = click(at, [] { return toggle_button("Download", 100, true); });
        EXPECT_TRUE(any_click(rs)) << "theme " << int(theme);
        // A tab answers whether it is the selected one or not.
        for (const bool selected : {false, true}) {
            rs = click(at, [selected] { return tab_button("IGDB", 150, selected); });
            EXPECT_TRUE(any_click(rs)) << "theme " << int(theme) << " selected " << selected;
        }
    }
}

TEST_F(HeadlessWidgets, PointingHandOnlyOverAnEnabledSelfPaintedButton) {
    for (int i = 0; i < 2; ++i)  // the host window is hovered from its second frame on
        frame(ImVec2(40, 30), false, [] { primary_button("Go", 100, true); });
    EXPECT_EQ(cursor, ImGuiMouseCursor_Hand);
    // The pointer has not moved, so only the enabled flag can account for the arrow. One frame is
    // enough now that the host window is known to the toolkit.
    frame(ImVec2(40, 30), false, [] { primary_button("Go", 100, false); });
    EXPECT_EQ(cursor, ImGuiMouseCursor_Arrow);
    // Enabled again but with the pointer far off: the button ends at x = 120.
    frame(ImVec2(400, 300), false, [] { primary_button("Go", 100, true); });
    EXPECT_EQ(cursor, ImGuiMouseCursor_Arrow);
}

TEST_F(HeadlessWidgets, CompactButtonReportsNoClickWhileDisabled) {
    const ThemePalette& p = theme_palette(0);
    WidgetResponse size;
    // Makes the callable that click() runs once a frame. The flag is captured by copy because this
    // outer call has returned by the time the inner one runs.
    auto draw = [&](bool disabled) {
        return [&, disabled] {
            WidgetResponse r;
            r.clicked = step_button("+", disabled, p);
            // The step button returns only whether it was clicked, so its rectangle is read from
            // the toolkit's last item; no other item may be submitted in between.
            r.min = ImGui::GetItemRectMin();
            r.max = ImGui::GetItemRectMax();
            size = r;
            return r;
        };
    };
    EXPECT_TRUE(any_click(click(ImVec2(30, 30), draw(false))));
    // The size is that of the last frame drawn. From (20, 20) the button reaches (42, 44), so the
    // pointer at (30, 30) is on it.
    EXPECT_EQ((size.max.x - size.min.x), 22);
    EXPECT_EQ(size.height(), 24);
    // The same point clicked the enabled button just before, so only the disabled flag can stop
    // this click.
    EXPECT_FALSE(any_click(click(ImVec2(30, 30), draw(true))));
}

}  // namespace
}  // namespace vlm_desktop::ui
