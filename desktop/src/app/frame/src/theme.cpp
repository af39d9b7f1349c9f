/*
 * Turns a theme choice into the colours and sizes of Dear ImGui's style. theme_visuals picks a
 * builder that returns a fresh ThemeVisuals by value: four builders write their colours out, while
 * the Catppuccin flavours share one that is fed from a constant palette. apply_theme_visuals asks
 * for that set, spreads its roles over ImGui's colour slots, then writes rounding, borders and
 * spacing into the same style. Nothing is kept between calls, so a new theme shows once
 * apply_theme_visuals has run on the style again.
 */
#include "desktop/src/app/frame/theme.h"

namespace vlm_desktop::app {
namespace {

using config::UiTheme;

// Also the fallback of theme_visuals, so it has to stand as a complete theme. Fields it does not
// assign, such as dark and wide_spacing, keep the defaults of ThemeVisuals, and changing those
// defaults changes this theme too. Fills with a fourth number of 215 are about 84 percent opaque
// (215 / 255).
ThemeVisuals dark() {
    ThemeVisuals v;
    v.noninteractive = {{20, 23, 36, 215}, {27, 27, 27}, {50, 56, 78}, {120, 128, 155}};
    v.inactive = {{38, 44, 62}, {60, 60, 60}, {58, 66, 92}, {215, 220, 235}};
    v.hovered = {{32, 39, 57, 220}, {70, 70, 70}, {75, 155, 245}, {215, 220, 235}};
    v.active = {{15, 17, 26}, {55, 55, 55}, {75, 155, 245}, {255, 255, 255}};
    v.open = {{15, 17, 26}, {45, 45, 45}, {58, 66, 92}, {210, 210, 210}};
    v.text = {215, 220, 235};
    v.widget_rounding = 5, v.window_rounding = 10, v.menu_rounding = 6;
    v.selection = {30, 130, 220};
    v.link = {90, 170, 255};
    v.faint_bg = {20, 23, 36, 215};
    v.extreme_bg = {15, 17, 26};
    v.code_bg = {64, 64, 64};
    v.warning = {255, 143, 0};
    v.window_fill = {25, 28, 40};
    v.window_stroke = {48, 56, 85};
    v.panel_fill = {20, 23, 36, 215};
    v.shadow = {0, 0, 0, 96};
    v.text_cursor = {192, 222, 255};
    return v;
}

// Sets dark to false itself, where dark(), retro80s() and synthwave() leave the field at its
// default. The shadow colour also dims what lies behind modal windows, so its alpha of 25 gives a
// dimming of about 10 percent here, against 38 percent for the 96 used by those three.
ThemeVisuals classic() {
    ThemeVisuals v;
    v.dark = false;
    v.noninteractive = {{236, 233, 216}, {248, 248, 248}, {172, 168, 153}, {128, 128, 128}};
    v.inactive = {{236, 233, 216}, {230, 230, 230}, {113, 111, 100}, {0, 0, 0}};
    v.hovered = {{210, 220, 240}, {220, 220, 220}, {49, 106, 197}, {0, 0, 0}};
    v.active = {{255, 255, 255}, {165, 165, 165}, {49, 106, 197}, {0, 0, 0}};
    v.open = {{255, 255, 255}, {220, 220, 220}, {113, 111, 100}, {0, 0, 0}};
    v.text = {0, 0, 0};
    v.widget_rounding = 2, v.window_rounding = 2, v.menu_rounding = 2;
    v.selection = {49, 106, 197};
    v.link = {0, 155, 255};
    v.faint_bg = {236, 233, 216};
    v.extreme_bg = {255, 255, 255};
    v.code_bg = {230, 230, 230};
    v.warning = {255, 100, 0};
    v.window_fill = {255, 255, 255};
    v.window_stroke = {172, 168, 153};
    v.panel_fill = {236, 233, 216};
    v.shadow = {0, 0, 0, 25};
    v.text_cursor = {0, 83, 125};
    v.wide_spacing = false;
    return v;
}

// Zero in the three rounding fields gives square corners throughout, and wide_spacing off picks
// the tight branch of apply_theme_visuals, with 1 of vertical frame padding instead of 4.
ThemeVisuals retro80s() {
    ThemeVisuals v;
    v.noninteractive = {{8, 10, 8}, {27, 27, 27}, {0, 160, 60}, {0, 130, 50}};
    v.inactive = {{0, 30, 10}, {60, 60, 60}, {0, 180, 70}, {0, 230, 80}};
    v.hovered = {{0, 120, 48}, {70, 70, 70}, {0, 160, 60}, {0, 230, 80}};
    v.active = {{0, 18, 6}, {55, 55, 55}, {0, 255, 180}, {255, 255, 255}};
    v.open = {{0, 18, 6}, {45, 45, 45}, {0, 180, 70}, {210, 210, 210}};
    v.text = {0, 230, 80};
    v.widget_rounding = 0, v.window_rounding = 0, v.menu_rounding = 0;
    v.selection = {0, 200, 80};
    v.link = {90, 170, 255};
    v.faint_bg = {8, 10, 8};
    v.extreme_bg = {0, 18, 6};
    v.code_bg = {64, 64, 64};
    v.warning = {255, 143, 0};
    v.window_fill = {4, 8, 4};
    v.window_stroke = {0, 160, 60};
    v.panel_fill = {8, 10, 8};
    v.shadow = {0, 0, 0, 96};
    v.text_cursor = {192, 222, 255};
    v.wide_spacing = false;
    return v;
}

// The selection colour reaches slider grabs, active tabs, headers and histograms together, so a
// change to it shows in all of them.
ThemeVisuals synthwave() {
    ThemeVisuals v;
    v.noninteractive = {{10, 4, 20}, {27, 27, 27}, {160, 0, 200}, {130, 80, 180}};
    v.inactive = {{35, 8, 60}, {60, 60, 60}, {180, 0, 220}, {220, 180, 255}};
    v.hovered = {{45, 10, 70}, {70, 70, 70}, {0, 220, 255}, {220, 180, 255}};
    v.active = {{18, 6, 35}, {55, 55, 55}, {0, 220, 255}, {255, 255, 255}};
    v.open = {{18, 6, 35}, {45, 45, 45}, {180, 0, 220}, {210, 210, 210}};
    v.text = {220, 180, 255};
    v.widget_rounding = 4, v.window_rounding = 6, v.menu_rounding = 6;
    v.selection = {255, 0, 170};
    v.link = {90, 170, 255};
    v.faint_bg = {10, 4, 20};
    v.extreme_bg = {18, 6, 35};
    v.code_bg = {64, 64, 64};
    v.warning = {255, 143, 0};
    v.window_fill = {12, 4, 24};
    v.window_stroke = {160, 0, 200};
    v.panel_fill = {10, 4, 20};
    v.shadow = {0, 0, 0, 96};
    v.text_cursor = {192, 222, 255};
    return v;
}

// The published Catppuccin colours of one flavour.
struct Catppuccin {
    // Picks the shadow strength in catppuccin() and is copied into the theme's own dark field. The
    // palettes below are initialised by position, so moving a member of this struct shifts their
    // colours unless kLatte and kFrappe are reordered with it.
    bool dark;
    Rgba base, mantle, crust, text, overlay1, overlay2, surface0, surface1, surface2, blue, lavender, peach, red,
        rosewater;
};

ThemeVisuals catppuccin(const Catppuccin& p, Rgba text) {
    ThemeVisuals v;
    v.dark = p.dark;
    v.noninteractive = {p.base, p.base, p.overlay1, p.text};
    v.inactive = {p.surface0, p.surface0, p.overlay1, p.text};
    v.hovered = {p.surface2, p.surface2, p.overlay1, p.text};
    v.active = {p.surface1, p.surface1, p.overlay1, p.text};
    v.open = {p.surface0, p.surface0, p.overlay1, p.text};
    // 102 / 255 is 0.4, so plain uses of selection, such as the slider grab and the active tab,
    // are translucent in these flavours. The resting header and the selected text go through
    // with_alpha, which puts 160 and 120 in place of the 102.
    v.selection = {p.overlay2.r, p.overlay2.g, p.overlay2.b, 102};
    v.link = p.rosewater;
    v.faint_bg = p.surface0;
    v.extreme_bg = p.crust;
    v.code_bg = p.mantle;
    v.warning = p.peach;
    v.error = p.red;
    v.window_fill = p.base;
    v.window_stroke = p.overlay1;
    v.panel_fill = p.base;
    // The cast is needed because the conditional is an int, and brace initialisation refuses to
    // narrow a value that is not a constant.
    v.shadow = {0, 0, 0, static_cast<std::uint8_t>(p.dark ? 96 : 25)};
    v.text_cursor = p.rosewater;
    v.widget_rounding = 2, v.window_rounding = 6, v.menu_rounding = 6;
    // The text colour is the same for the resting widget states.
    v.text = text;
    // Has to come after the widget states are filled above, since those assignments put p.text
    // here. The hovered, active and open states keep p.text.
    v.noninteractive.fg_stroke = text;
    v.inactive.fg_stroke = text;
    return v;
}

constexpr Catppuccin kLatte = {false,           {239, 241, 245}, {230, 233, 239}, {220, 224, 232},
                               {76, 79, 105},   {140, 143, 161}, {124, 127, 147}, {204, 208, 218},
                               {188, 192, 204}, {172, 176, 190}, {30, 102, 245},  {114, 135, 253},
                               {254, 100, 11},  {210, 15, 57},   {220, 138, 120}};
constexpr Catppuccin kFrappe = {true,          {48, 52, 70},    {41, 44, 60},    {35, 38, 52},
                                {198, 208, 245}, {131, 139, 167}, {148, 156, 187}, {65, 69, 89},
                                {81, 87, 109},   {98, 104, 128},  {140, 170, 238}, {186, 187, 241},
                                {239, 159, 118}, {231, 130, 132}, {242, 213, 207}};

// Maps 0..255 onto ImGui's 0..1 range, so 51 becomes 0.2. The divisor must stay a float: integer
// division would turn every value below 255 into 0.
ImVec4 rgba_colour(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// Replaces the alpha instead of scaling it, so a colour that is already translucent ends at
// exactly a. c is a copy, and the caller's colour keeps its own alpha.
ImVec4 with_alpha(Rgba c, std::uint8_t a) {
    c.a = a;
    return rgba_colour(c);
}

}  // namespace

ThemeVisuals theme_visuals(UiTheme theme) {
    switch (theme) {
    case UiTheme::Classic: return classic();
    case UiTheme::Retro80s: return retro80s();
    case UiTheme::Synthwave: return synthwave();
    case UiTheme::CatppuccinLatte: return catppuccin(kLatte, {55, 58, 84});
    case UiTheme::CatppuccinFrappe: return catppuccin(kFrappe, {198, 208, 245});
    // Dark shares the return below with any value outside the enumerators, so a stray number still
    // gets a full theme. Without a default label, compilers can warn when a new theme has no case.
    case UiTheme::Dark: break;
    }
    return dark();
}

// Overwrites paddings and roundings with unscaled constants, so a caller that scales the style for
// the display has to do that after this call. Style fields not assigned here stay as they were.
void apply_theme_visuals(ImGuiStyle& style, UiTheme theme) {
    const ThemeVisuals v = theme_visuals(theme);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = rgba_colour(v.text);
    c[ImGuiCol_TextDisabled] = rgba_colour(v.noninteractive.fg_stroke);
    c[ImGuiCol_WindowBg] = rgba_colour(v.window_fill);
    // Fully transparent, so child regions show the fill of the window they sit in.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = rgba_colour(v.window_fill);
    c[ImGuiCol_Border] = rgba_colour(v.window_stroke);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = rgba_colour(v.extreme_bg);
    c[ImGuiCol_FrameBgHovered] = rgba_colour(v.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = rgba_colour(v.active.bg_fill);
    c[ImGuiCol_TitleBg] = rgba_colour(v.panel_fill);
    c[ImGuiCol_TitleBgActive] = rgba_colour(v.inactive.bg_fill);
    c[ImGuiCol_TitleBgCollapsed] = rgba_colour(v.panel_fill);
    c[ImGuiCol_MenuBarBg] = rgba_colour(v.panel_fill);
    c[ImGuiCol_ScrollbarBg] = rgba_colour(v.extreme_bg);
    c[ImGuiCol_ScrollbarGrab] = rgba_colour(v.inactive.bg_fill);
    c[ImGuiCol_ScrollbarGrabHovered] = rgba_colour(v.hovered.bg_stroke);
    c[ImGuiCol_ScrollbarGrabActive] = rgba_colour(v.active.bg_stroke);
    c[ImGuiCol_CheckMark] = rgba_colour(v.inactive.fg_stroke);
    c[ImGuiCol_SliderGrab] = rgba_colour(v.selection);
    c[ImGuiCol_SliderGrabActive] = rgba_colour(v.active.bg_stroke);
    c[ImGuiCol_Button] = rgba_colour(v.inactive.bg_fill);
    c[ImGuiCol_ButtonHovered] = rgba_colour(v.hovered.bg_fill);
    c[ImGuiCol_ButtonActive] = rgba_colour(v.active.bg_fill);
    // At rest the header is selection at 160 / 255, about 0.63, so that the active state, which
    // takes selection with its own alpha, can be told apart from it.
    c[ImGuiCol_Header] = with_alpha(v.selection, 160);
    c[ImGuiCol_HeaderHovered] = rgba_colour(v.hovered.bg_fill);
    c[ImGuiCol_HeaderActive] = rgba_colour(v.selection);
    c[ImGuiCol_Separator] = rgba_colour(v.noninteractive.bg_stroke);
    c[ImGuiCol_SeparatorHovered] = rgba_colour(v.hovered.bg_stroke);
    c[ImGuiCol_SeparatorActive] = rgba_colour(v.active.bg_stroke);
    c[ImGuiCol_ResizeGrip] = rgba_colour(v.inactive.bg_stroke);
    c[ImGuiCol_ResizeGripHovered] = rgba_colour(v.hovered.bg_stroke);
    c[ImGuiCol_ResizeGripActive] = rgba_colour(v.active.bg_stroke);
    c[ImGuiCol_Tab] = rgba_colour(v.inactive.bg_fill);
    c[ImGuiCol_TabHovered] = rgba_colour(v.hovered.bg_fill);
    c[ImGuiCol_TabActive] = rgba_colour(v.selection);
    c[ImGuiCol_TabUnfocused] = rgba_colour(v.noninteractive.bg_fill);
    c[ImGuiCol_TabUnfocusedActive] = rgba_colour(v.inactive.bg_fill);
    c[ImGuiCol_PlotLines] = rgba_colour(v.link);
    c[ImGuiCol_PlotLinesHovered] = rgba_colour(v.warning);
    c[ImGuiCol_PlotHistogram] = rgba_colour(v.selection);
    c[ImGuiCol_PlotHistogramHovered] = rgba_colour(v.warning);
    c[ImGuiCol_TableHeaderBg] = rgba_colour(v.faint_bg);
    c[ImGuiCol_TableBorderStrong] = rgba_colour(v.window_stroke);
    c[ImGuiCol_TableBorderLight] = rgba_colour(v.noninteractive.bg_stroke);
    // Normal rows let the window fill through, and alternate rows lay faint_bg over it at 90 /
    // 255, about 0.35, which makes the stripes.
    c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = with_alpha(v.faint_bg, 90);
    c[ImGuiCol_TextSelectedBg] = with_alpha(v.selection, 120);
    c[ImGuiCol_DragDropTarget] = rgba_colour(v.warning);
    c[ImGuiCol_NavHighlight] = rgba_colour(v.hovered.bg_stroke);
    c[ImGuiCol_NavWindowingHighlight] = rgba_colour(v.text);
    c[ImGuiCol_NavWindowingDimBg] = rgba_colour(v.shadow);
    c[ImGuiCol_ModalWindowDimBg] = rgba_colour(v.shadow);

    style.FrameRounding = v.widget_rounding;
    style.GrabRounding = v.widget_rounding;
    style.TabRounding = v.widget_rounding;
    style.ScrollbarRounding = v.widget_rounding;
    style.WindowRounding = v.window_rounding;
    style.ChildRounding = v.window_rounding;
    style.PopupRounding = v.menu_rounding;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    // At 0 ImGui would draw buttons and input fields without the outline that takes its colour
    // from ImGuiCol_Border.
    style.FrameBorderSize = 1.0f;

    if (v.wide_spacing) {
        style.WindowPadding = ImVec2(14, 14);
        style.ItemSpacing = ImVec2(6, 5);
        style.FramePadding = ImVec2(10, 4);
        style.ScrollbarSize = 8;
    } else {
        style.WindowPadding = ImVec2(8, 8);
        style.ItemSpacing = ImVec2(4, 2);
        style.FramePadding = ImVec2(4, 1);
    }
}

}  // namespace vlm_desktop::app
