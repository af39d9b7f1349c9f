#pragma once
// The menus on screen: the sidebar with its rows, the on-screen keyboard
// and its keys, the search notices with their spinner, the settings menu,
// the About screen and the exit dialog, all on the overlay list above the
// wheel. Layout is plain arithmetic over the surface size; drawing goes
// through the wheel's DrawSink so it can be recorded.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vizodu/renderer/image_decode.h"
#include "vizodu/src/main/frame/frame_end.h"
#include "vizodu/src/main/wheel/wheel_draw.h"

namespace vlm_vizodu {

struct App;

// The sidebar's gradients and its "MENÚ" title, made once.
struct MenuTextures {
    std::optional<TextureId> panel, header, line, row, row_selected, title;
};

// One text kept as a texture until the text to show changes.
struct KeptText {
    std::optional<TextureId> texture;
    std::string text;
    float size = 0.0f;
};

// What every menu drawing needs: the sink, the surface size, the plain
// white texture, and the list of textures to free after the present.
struct MenuFrame {
    DrawSink& sink;
    float sw = 0.0f, sh = 0.0f;
    TextureId white = 0;
    std::vector<TextureId>& released;
};

struct Rgb {
    float r = 1.0f, g = 1.0f, b = 1.0f;
};

// ---- widgets

// The animated border of a panel: 24 segments per edge, a light wave once
// round every 2.5 s. `alpha` is each segment's opacity.
void draw_panel_border(DrawSink& sink, TextureId white, float clock, float x0, float y0, float w, float h,
                       float alpha = 0.9f);

struct SidebarRowStyle {
    float alpha = 1.0f;
    std::optional<TextureId> selected_image, normal_image;
    float x = 0.0f, width = 0.0f, height = 0.0f;
    float margin = 0.0f, icon_size = 0.0f, font = 0.0f;
    TextCache& cache;
};
// One sidebar row; a disabled row at 38 % opacity with grey text. Labels
// missing from the cache are rasterised and added to its pending entries.
void draw_sidebar_row(DrawSink& sink, TextureId white, const SidebarRowStyle& style, float y,
                      const std::string& label, const std::optional<std::string>& sub,
                      std::optional<Rgb> sub_colour, bool selected, bool enabled, std::optional<TextureId> icon);

struct KeyboardKeyStyle {
    float alpha = 1.0f, key_w = 0.0f, key_h = 0.0f, font = 0.0f;
    const TextCache& cache;
};
// One key; its label only when the cache already holds it.
void draw_keyboard_key(DrawSink& sink, TextureId white, const KeyboardKeyStyle& style, float x, float y,
                       const std::string& label, bool selected, bool digit_row);

// An icon as a square of 0.92 × size centred on the point.
void draw_row_icon(DrawSink& sink, std::optional<TextureId> icon, float cx, float cy, float size, float alpha);

struct ClippedSprite {
    float sw = 0.0f, sh = 0.0f;
    TextureId texture = 0;
    float alpha = 1.0f, rotation = 0.0f, aspect = 1.0f;
    std::uint8_t flip = 0;
};
// A sprite on the main list cut to the screen, its texture coordinates cut
// alike; false (nothing drawn or counted) when nothing is on screen.
bool draw_clipped_sprite(DrawSink& sink, const ClippedSprite& c, float x, float y, float w, float h);

// Eight pills turning once every 0.8 s round (cx, cy).
void draw_spinner(DrawSink& sink, TextureId white, float cx, float cy, float radius, float dot, float clock);

// ---- the sidebar's made-once pictures

vlm_renderer::RgbaImage sidebar_panel_image();
vlm_renderer::RgbaImage sidebar_header_image();
vlm_renderer::RgbaImage sidebar_line_image();
vlm_renderer::RgbaImage sidebar_row_image(bool selected);

// ---- texts

// The idle-time value: 45s, 5m, 1m 05s.
std::string idle_time_text(float seconds);
// The cache key of a settings value: text, "_", rrggbb and 00 / 01 for
// dimmed (Activado_33ff6600).
std::string settings_value_key(const std::string& text, Rgb colour, bool dimmed);
// The columns of a rasterised text that hold any of its pixels, outline
// included: first and one past the last; none for an empty picture. A
// text's picture is wider than its letters on the right (every glyph's
// advance is rounded up, and the margins are uneven), so a text centred by
// its picture's width sits left of the centre.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ink_columns(const vlm_renderer::RgbaImage& image);
// A thickness of `factor` × size rounded half away from zero, at least `least`.
std::uint32_t outline_of(float size, float factor, std::uint32_t least);

// ---- the panels (each reads its App fields; nothing is drawn while its
// layer is closed)

void draw_sidebar(App& app, MenuFrame& f);
void draw_keyboard(App& app, MenuFrame& f);
void draw_notices(App& app, MenuFrame& f);
// A failed launch's banner, above the game card.
void draw_launch_error(App& app, MenuFrame& f);
// The letter picker's overlay: the current letter between its arrows.
void draw_letter_overlay(App& app, MenuFrame& f);
void draw_settings_menu(App& app, MenuFrame& f);
void draw_about(App& app, MenuFrame& f);
// `band`: the game card's gradient strip, when it exists.
void draw_exit_dialog(App& app, MenuFrame& f, std::optional<TextureId> band = std::nullopt);

// The layers over the wheel in their order: sidebar, keyboard, notices,
// letter overlay, system picker, settings menu, About, game card, game
// counter, exit dialog.
void draw_menus(App& app, MenuFrame& f);
// True while a layer that hides the ripples is shown.
bool menus_suppress_ripple(const App& app);

}  // namespace vlm_vizodu
