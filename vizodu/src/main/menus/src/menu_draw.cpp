// The menus on screen: widgets (panel border, sidebar rows, keyboard keys,
// icons, clipped sprites, the spinner) and the panels built from them.
#include "vizodu/src/main/menus/menu_draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "common/utf8.h"
#include "vizodu/src/main/frame/frame_text.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/menus/game_card.h"
#include "vizodu/src/main/menus/menus.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/menus/src/draw_helpers.h"

namespace vlm_vizodu {

namespace {

using vlm_renderer::RgbaImage;
using vlm_renderer::Sprite;
// One full turn in radians. The colour waves and the spinner work in fractions of a turn and
// multiply by this just before calling sin or cos.
constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

float fraction(float v) { return v - std::floor(v); }

using draw::frame_text;
using draw::quad;
using draw::size_of;
using draw::sprite_of;
using draw::text_at;
using draw::upload_image;

// A cached plain text: the cache (or this frame's new entries) first, else
// rasterised and added to the cache's pending entries.
std::optional<TextureId> cached_text(DrawSink& sink, TextCache& cache, const std::string& key,
                                     const std::string& text, float size) {
    // The key and the size identify the picture, not the text: calling with an old key and a new
    // text returns the old picture. Callers therefore put whatever must differ into the key.
    if (auto id = cache.find_any(key, size)) return id;
    auto id = upload_image(sink, sink.render_plain(text, size));
    // A failed upload is not remembered, so the next call with this key rasterises and tries
    // again.
    if (id) cache.add_pending(key, size, *id);
    return id;
}

// A text kept until it changes; the one it replaces is released.
std::optional<TextureId> kept_text(MenuFrame& f, KeptText& kept, const std::string& text, float size) {
    // Reused when both text and size are unchanged. After a failed upload the texture is empty, so
    // this test fails and the text is made again on the next call.
    if (kept.texture && kept.text == text && kept.size == size) return kept.texture;
    // The old id goes on the frame's release list and is not destroyed here. This must come before
    // the next line, which overwrites the id held in `kept`.
    if (kept.texture) f.released.push_back(*kept.texture);
    kept.texture = upload_image(f.sink, f.sink.render_plain(text, size));
    kept.text = text;
    kept.size = size;
    return kept.texture;
}

// One pixel row or column of a gradient: colour and alpha by t in 0..1.
RgbaImage gradient(std::uint32_t w, std::uint32_t h, const std::function<std::array<float, 4>(float)>& at) {
    // The buffer starts zeroed, and the loop below fills just the first max(w, h) pixels in a row.
    // That covers the whole picture as long as one of the two sides is 1, as with 256x1 or 1x64.
    RgbaImage img{std::vector<std::uint8_t>(std::size_t(w) * h * 4), w, h};
    const std::uint32_t n = std::max(w, h);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Dividing by n - 1 makes the first pixel exactly 0 and the last exactly 1. A single pixel
        // would divide by zero, so it takes t = 0.
        const auto c = at(n > 1 ? float(i) / float(n - 1) : 0.0f);
        // Clamped first, because converting a float outside 0..255 to a byte is undefined. The
        // conversion cuts off the fraction, which is why the alpha formulas passed in add 0.5 to
        // round.
        for (int k = 0; k < 4; ++k) img.pixels[i * 4 + k] = std::uint8_t(std::clamp(c[k], 0.0f, 255.0f));
    }
    return img;
}

}  // namespace

// ---- widgets

void draw_panel_border(DrawSink& sink, TextureId white, float clock, float x0, float y0, float w, float h,
                       float alpha) {
    // The colours travel once round the border each time the clock advances by 2.5, since 2.5 *
    // 0.4 = 1.
    const float p = fraction(clock * 0.4f);
    // Each edge is cut into 24 pieces. The extra half pixel makes neighbours overlap, so that
    // rounding leaves no gaps between them.
    const float sw24 = w / 24.0f + 0.5f, sh24 = h / 24.0f + 0.5f;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 24; ++i) {
            const float f = float(i) / 24.0f;
            // Each edge takes a quarter of the colour cycle, going clockwise: top rightwards,
            // right downwards, bottom leftwards, left upwards. Piece 12 of the right edge (k = 1)
            // is at 0.125 + 0.25 = 0.375 plus the phase. Changing the direction of one edge would
            // break the colour run at its corners.
            const float t = fraction(f * 0.25f + float(k) * 0.25f + p);
            // The two waves are half a turn apart, so red peaks (0.85) where green is lowest
            // (0.1), and green peaks at 0.75. Blue stays full, which makes the border swing
            // between violet and cyan.
            const float c1 = 0.5f + 0.5f * std::cos(kTau * t), c2 = 0.5f + 0.5f * std::cos(kTau * (t + 0.5f));
            const float r = 0.1f + 0.75f * c1, g = 0.1f + 0.65f * c2;
            switch (k) {
                case 0: quad(sink, white, x0 + f * w, y0, sw24, 2.5f, r, g, 1.0f, alpha); break;
                case 1: quad(sink, white, x0 + w - 2.5f, y0 + f * h, 2.5f, sh24, r, g, 1.0f, alpha); break;
                // Quads are placed by their top left corner, so an edge that runs leftwards or
                // upwards also subtracts the length of its own piece.
                case 2: quad(sink, white, x0 + w - f * w - sw24, y0 + h, sw24, 2.5f, r, g, 1.0f, alpha); break;
                default: quad(sink, white, x0, y0 + h - f * h - sh24, 2.5f, sh24, r, g, 1.0f, alpha); break;
            }
        }
}

// The picture takes 92% of its slot and is centred on (cx, cy). Without an icon nothing is drawn,
// and the caller's layout does not change.
void draw_row_icon(DrawSink& sink, std::optional<TextureId> icon, float cx, float cy, float size, float alpha) {
    if (!icon) return;
    const float side = 0.92f * size;
    sink.overlay_sprite(sprite_of(*icon, cx - side / 2, cy - side / 2, side, side, 1, 1, 1, alpha));
}

// Painted from back to front: background, accent bar, top line, icon, label, then the smaller
// second line. Each layer is blended over the one before, so the order of the calls matters.
void draw_sidebar_row(DrawSink& sink, TextureId white, const SidebarRowStyle& st, float y, const std::string& label,
                      const std::optional<std::string>& sub, std::optional<Rgb> sub_colour, bool selected,
                      bool enabled, std::optional<TextureId> icon) {
    // A row that can't be used keeps 38% of the sidebar's opacity, so it still fades along with
    // the sidebar: at 0.5 it is drawn at 0.19.
    const float e = enabled ? st.alpha : 0.38f * st.alpha;
    // A row that is selected but disabled keeps the normal background and accent, so the highlight
    // is never shown on a row that can't be used.
    const bool lit = selected && enabled;
    const float x = st.x, W = st.width, H = st.height, P = st.margin, S = st.icon_size;
    if (auto bg = lit ? st.selected_image : st.normal_image)
        sink.overlay_sprite(sprite_of(*bg, x + 4, y, W - 5, H, 1, 1, 1, e));
    const Rgb accent = lit ? Rgb{0.22f, 0.82f, 1.0f} : enabled ? Rgb{0.15f, 0.52f, 0.75f} : Rgb{0.28f, 0.30f, 0.36f};
    quad(sink, white, x + 4, y, lit ? 4.0f : 2.5f, H, accent.r, accent.g, accent.b, e);
    if (lit) quad(sink, white, x + 4, y, 0.8f * W, 1.5f, 0.3f, 0.78f, 1.0f, 0.55f * e);
    draw_row_icon(sink, icon, x + P + S / 2, y + H / 2, S, enabled ? st.alpha : 0.38f * st.alpha);
    const Rgb text = !enabled ? Rgb{0.44f, 0.46f, 0.52f} : selected ? Rgb{1, 1, 1} : Rgb{0.82f, 0.9f, 1.0f};
    // The icon's slot is reserved even when there is no icon, so the labels of all rows line up.
    const float left = x + P + S + 0.55f * P;
    auto tex = cached_text(sink, st.cache, label, label, st.font);
    const auto [tw, th] = size_of(sink, tex);
    // With a second line, the label is centred in the upper 55% of the row and the second line
    // starts at 57%. For a row 100 high, the label's centre is at 27.5 and the second line starts
    // at 57; without one the label's centre is at 50.
    const float band = sub ? 0.55f * H : H;
    if (tw > 0) text_at(sink, tex, left, y + (band - th) / 2, text.r, text.g, text.b, e);
    if (sub) {
        // A label font of 20 gives 14.4. The limits take over below about 13.9 (then 10) and above
        // about 22.2 (then 16).
        const float size = std::clamp(0.72f * st.font, 10.0f, 16.0f);
        // The prefix keeps this entry apart from a row label made of the same words in the shared
        // cache.
        auto sub_tex = cached_text(sink, st.cache, "__sub__" + *sub, *sub, size);
        const Rgb c = sub_colour.value_or(Rgb{0.4f, 0.55f, 0.72f});
        text_at(sink, sub_tex, left, y + 0.57f * H, c.r, c.g, c.b, 0.85f * e);
    }
}

// The colours follow the key's state: selection wins over the digit row's shade. The function does
// not make the label's picture; draw_keyboard has to put it into the cache.
void draw_keyboard_key(DrawSink& sink, TextureId white, const KeyboardKeyStyle& st, float x, float y,
                       const std::string& label, bool selected, bool digit_row) {
    if (selected) {
        quad(sink, white, x, y, st.key_w, st.key_h, 0.18f, 0.62f, 1.0f, 0.96f * st.alpha);
        quad(sink, white, x, y, st.key_w, 3.0f, 0.4f, 0.9f, 1.0f, st.alpha);
    } else if (digit_row) {
        quad(sink, white, x, y, st.key_w, st.key_h, 0.1f, 0.22f, 0.42f, 0.88f * st.alpha);
    } else {
        quad(sink, white, x, y, st.key_w, st.key_h, 0.11f, 0.2f, 0.34f, 0.88f * st.alpha);
    }
    // A key whose label isn't found has already had its body drawn, so it appears blank and not as
    // a hole in the keyboard.
    auto tex = st.cache.find(label, st.font);
    const auto [tw, th] = size_of(sink, tex);
    if (tw <= 0) return;
    const Rgb c = selected ? Rgb{1, 1, 1} : Rgb{0.75f, 0.85f, 1.0f};
    text_at(sink, tex, x + (st.key_w - tw) / 2, y + (st.key_h - th) / 2, c.r, c.g, c.b, st.alpha);
}

bool draw_clipped_sprite(DrawSink& sink, const ClippedSprite& c, float x, float y, float w, float h) {
    // fmax / fmin give the other operand for a NaN one.
    const float left = std::fmax(x, 0.0f), top = std::fmax(y, 0.0f);
    // The visible part is the overlap of the sprite's rectangle with the area from 0 to sw and 0
    // to sh. It is worked out before rotation, which is merely passed on with the sprite.
    const float right = std::fmin(x + w, c.sw), bottom = std::fmin(y + h, c.sh);
    // A sprite wholly outside gives an inverted rectangle: x = -300 and w = 200 give left 0 and
    // right -100. A zero or negative w or h ends here too, so the divisions below don't meet a
    // zero.
    if (!(left < right) || !(top < bottom)) return false;
    Sprite s = sprite_of(c.texture, left, top, right - left, bottom - top, 1, 1, 1, c.alpha);
    s.rotation = c.rotation;
    s.aspect = c.aspect;
    s.flip_x = c.flip;
    // The texture is cut in the same proportion as the rectangle, so the picture is cropped and
    // not squeezed. With x = -50 and w = 200 on a wide screen, left is 0 and u_left is 50 / 200 =
    // 0.25, while u_right stays 1.
    s.u_left = (left - x) / w;
    s.v_top = (top - y) / h;
    s.u_right = (right - x) / w;
    s.v_bottom = (bottom - y) / h;
    // This goes to the main sprites, while the other widgets here go to the overlay.
    sink.main_sprite(s);
    return true;
}

void draw_spinner(DrawSink& sink, TextureId white, float cx, float cy, float radius, float dot, float clock) {
    // One turn takes 0.8 of the clock's units. Taking the remainder keeps the angle small, so sin
    // and cos stay precise however long the clock has run; a negative clock leaves a negative
    // remainder, which the next line lifts.
    float phase = std::fmod(clock * kTau / 0.8f, kTau);
    if (phase < 0) phase += kTau;
    // Eight marks stand 45 degrees apart. Opacity drops by 0.1025 from one to the next, from 1 for
    // the first to about 0.28 for the last; the floor of 0.18 would matter only with more marks.
    for (int j = 0; j < 8; ++j) {
        const float angle = float(j) * kTau / 8.0f + phase;
        // Angle 0 is at the top and angles grow clockwise, as y points down. The offsets 0.11 and
        // 0.225 are half the mark's width and height, so its centre lies on the circle.
        Sprite s = sprite_of(white, cx + radius * std::sin(angle) - 0.11f * dot,
                             cy - radius * std::cos(angle) - 0.225f * dot, 0.22f * dot, 0.45f * dot, 0.75f, 0.9f,
                             1.0f, std::max(1.0f - float(j) * 0.125f * 0.82f, 0.18f));
        s.rotation = angle;
        sink.overlay_sprite(s);
    }
}

// ---- pictures

RgbaImage sidebar_panel_image() {
    // One row of pixels is enough, because the sprite is stretched to the sidebar's height. The
    // dark fill is even over the first 72% of the width and then fades out to the right.
    return gradient(256, 1, [](float t) -> std::array<float, 4> {
        float a = 0.0f;
        if (t <= 0.72f) a = 237.0f;
        else if (t < 0.97f) {
            // The fade spans 0.97 - 0.72 = 0.25, so multiplying by 4 runs u from 0 to 1. It starts
            // at 0.93 * 255 + 0.5, cut to 237, the same as the even part, so no edge shows where
            // they meet; from 0.97 on, alpha is 0.
            const float u = (t - 0.72f) * 4.0f;
            a = (1.0f - u * u) * 0.93f * 255.0f + 0.5f;
        }
        return {2, 5, 14, a};
    });
}

RgbaImage sidebar_header_image() {
    // A column one pixel wide, stretched across the header. It gets lighter downwards, from (8,
    // 22, 52) to (12, 30, 64), while alpha falls from 247 to 222.
    return gradient(1, 64, [](float t) -> std::array<float, 4> {
        return {8 + 4 * t, 22 + 8 * t, 52 + 12 * t, (0.97f - 0.1f * t) * 255.0f + 0.5f};
    });
}

RgbaImage sidebar_line_image() {
    // Alpha starts at 89 on the left and falls with the square of t to 0 on the right, so the
    // separator has no hard end.
    return gradient(64, 1, [](float t) -> std::array<float, 4> {
        return {55, 190, 255, (1.0f - t * t) * 0.35f * 255.0f + 0.5f};
    });
}

RgbaImage sidebar_row_image(bool selected) {
    // Both variants fade to 45% of their starting alpha at the right end. The selected one goes
    // from 224 to 101 and has a brighter blue.
    return gradient(64, 1, [selected](float t) -> std::array<float, 4> {
        const float a = (1.0f - 0.55f * t * t) * (selected ? 0.88f : 0.62f) * 255.0f + 0.5f;
        return selected ? std::array<float, 4>{18, 68, 130, a} : std::array<float, 4>{10, 22, 48, a};
    });
}

// ---- texts

std::string idle_time_text(float seconds) {
    // A float beyond the range of the integer can't be converted with a defined result, so large
    // values are capped first. Zero, negative values and NaN fail both comparisons and give 0.
    const std::uint32_t secs = seconds >= 4294967295.0f ? 4294967295u
                               : seconds > 0.0f           ? std::uint32_t(seconds)
                                                          : 0u;
    // Examples: 45 gives "45s", 120 gives "2m", 65 gives "1m 05s". Fractions are cut off, and
    // minutes are not folded into hours, so 3600 gives "60m".
    if (secs <= 59) return fmt::format("{}s", secs);
    if (secs % 60 == 0) return fmt::format("{}m", secs / 60);
    return fmt::format("{}m {:02}s", secs / 60, secs % 60);
}

// Finds the first and one past the last column with a pixel that isn't fully transparent. The exit
// dialog uses it to centre letters whose picture has uneven empty margins.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ink_columns(const vlm_renderer::RgbaImage& image) {
    const std::size_t w = image.width;
    // A picture with no width, or with fewer bytes than its size calls for, counts as having no
    // ink, so the loop can't read past the buffer.
    if (w == 0 || image.pixels.size() < w * image.height * 4) return std::nullopt;
    // The range starts inverted, and the first inked pixel sets it right. If it is still inverted
    // after the loop, the picture was empty.
    std::uint32_t first = image.width, last = 0;
    for (std::size_t y = 0; y < image.height; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (image.pixels[(y * w + x) * 4 + 3] != 0) {
                first = std::min(first, std::uint32_t(x));
                // The end is exclusive: ink in columns 3 to 9 gives {3, 10}, so the width is a
                // plain subtraction, 7.
                last = std::max(last, std::uint32_t(x) + 1);
            }
    if (first >= last) return std::nullopt;
    return std::pair{first, last};
}

// Builds a cache key from the text, its colour and the dimmed flag. "On" in (0.2, 1.0, 0.4), not
// dimmed, gives "On_33ff6600".
std::string settings_value_key(const std::string& text, Rgb c, bool dimmed) {
    // Clamped before the conversion, so a component outside 0..1 can't yield more than two hex
    // digits.
    auto byte = [](float v) { return unsigned(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    return fmt::format("{}_{:02x}{:02x}{:02x}{}", text, byte(c.r), byte(c.g), byte(c.b), dimmed ? "01" : "00");
}

std::uint32_t outline_of(float size, float factor, std::uint32_t least) {
    // Rounds to the nearest whole width but not below `least`: size 28 with factor 0.1 and least 2
    // gives 3, size 10 gives 2. A negative product becomes 0 before it is made unsigned, where it
    // would wrap to a huge width.
    return std::max(least, std::uint32_t(std::lround(std::max(0.0f, factor * size))));
}

// ---- the sidebar

namespace {

void make_sidebar_textures(App& app, MenuFrame& f, float title_size) {
    // The set is made together and kept in the app. draw_sidebar takes the presence of `panel` as
    // the sign that it exists, so the title keeps the size worked out at that moment.
    auto& t = app.menu_textures;
    t.panel = upload_image(f.sink, sidebar_panel_image());
    t.header = upload_image(f.sink, sidebar_header_image());
    t.line = upload_image(f.sink, sidebar_line_image());
    t.row = upload_image(f.sink, sidebar_row_image(false));
    t.row_selected = upload_image(f.sink, sidebar_row_image(true));
    t.title = upload_image(f.sink, f.sink.render_label(std::string(app.texts->menu_title), title_size, outline_of(title_size, 0.1f, 2),
                                                         text_colour(0xFFD28C), text_colour(0xDC9650)));
}

// The same colour wave as in draw_panel_border, but here f runs over a whole cycle along a single
// strip instead of a quarter per edge.
void glow_colour(float phase, float f, float& r, float& g) {
    const float w = fraction(phase + f);
    r = 0.1f + 0.75f * (0.5f + 0.5f * std::cos(kTau * w));
    g = 0.1f + 0.65f * (0.5f + 0.5f * std::cos(kTau * (w + 0.5f)));
}

}  // namespace

void draw_sidebar(App& app, MenuFrame& f) {
    const float s = app.sidebar_slide;
    // The slide runs from -1 (hidden) to 0 (fully open). Written as a negation so that NaN returns
    // as well.
    if (!(s > -0.999f)) return;
    const float sw = f.sw, sh = f.sh;
    // One value drives both movement and fading. On a screen 1920 wide the sidebar is 547.2 wide;
    // at s = -0.5 it starts at X = -273.6 with opacity 0.5.
    const float W = 0.285f * sw, X = s * W, A = s + 1.0f, phase = fraction(0.4f * app.overlay_clock);
    const float H = 0.075f * sh;
    // Made on the first frame in which the sidebar shows, since the title's size depends on the
    // screen's height.
    if (!app.menu_textures.panel) make_sidebar_textures(app, f, std::clamp(0.42f * H, 15.0f, 28.0f));
    const auto& t = app.menu_textures;
    auto& sink = f.sink;
    if (t.panel) sink.overlay_sprite(sprite_of(*t.panel, X, 0, W, sh, 1, 1, 1, A));
    for (int i = 0; i < 24; ++i) {
        const float fi = float(i) / 24.0f;
        float r, g;
        glow_colour(phase, fi, r, g);
        quad(sink, f.white, X, fi * sh, 3.5f, sh / 24.0f + 0.5f, r, g, 1.0f, 0.92f * A);
    }
    if (t.header) sink.overlay_sprite(sprite_of(*t.header, X, 0, W, H, 1, 1, 1, A));
    // The header's glowing underline covers 88% of the width and lies inside the header's last 2.5
    // pixels, so the rows' layout needn't allow for it.
    for (int i = 0; i < 24; ++i) {
        const float fi = float(i) / 24.0f;
        float r, g;
        glow_colour(phase, fi, r, g);
        quad(sink, f.white, X + fi * 0.88f * W, H - 2.5f, 0.88f * W / 24.0f + 0.5f, 2.5f, r, g, 1.0f, 0.9f * A);
    }
    // The title is centred in a band from 4% to 84% of the sidebar's width, not in the whole
    // sidebar, because the panel fades out on the right.
    const auto [tw, th] = size_of(sink, t.title);
    text_at(sink, t.title, X + 0.04f * W + (0.8f * W - tw) / 2, (H - th) / 2, 1, 1, 1, A);

    // Rows, with the answers read when the sidebar opened.
    const SidebarContext ctx = sidebar_context(app);
    const auto& tx = *app.texts;
    // `inside` means that a system other than the main menu is open. `game_context` is wider: the
    // results of a global search also count.
    const bool inside = !is_top_level(app) && app.current_system != kMainMenu;
    const bool game_context = inside || app.global_search_mode;
    const bool multi = !app.mode_single, vp = app.config.cabinet_virtual_pinball;
    // The first match wins: the virtual pinball cabinet overrides the mode setting, then multiple
    // systems, then a single system with its name, then plain single.
    std::string mode_value;
    if (vp) mode_value = tx.mode_virtual_pinball;
    else if (multi) mode_value = tx.mode_multiple;
    else if (!app.config.mode_single_system.empty())
        mode_value = fmt::format("{}: {}", tx.mode_single, app.config.mode_single_system);
    else mode_value = tx.mode_single;
    // A row is drawn as usable exactly where the cursor may stop on it.
    struct SidebarRowText {
        std::string label;
        // When set, the row gets a second line saying that it works only inside a system.
        bool suffix;
        // Index into app.sidebar_icons. It doesn't follow the row order: row 6 uses icon 12, and
        // rows 7 and 8 use icons 10 and 11.
        int icon;
    };
    // A row's position is its identity: app.sidebar_index and sidebar_row_skipped use the same
    // numbers. Adding or moving a row also means changing the loop's limit, the separator
    // positions below and the code that acts on the index.
    const SidebarRowText rows[13] = {
        {std::string(tx.sidebar_search), !inside, 0},
        {std::string(tx.sidebar_global_search), false, 1},
        {std::string(tx.jump_to), !game_context, 2},
        {std::string(tx.genres), false, 3},
        {std::string(tx.favourites), false, 4},
        {std::string(tx.global_favourites), false, 5},
        {std::string(tx.recent), false, 12},
        {std::string(tx.add_favourite), false, 10},
        {std::string(tx.remove_favourite), false, 11},
        {fmt::format("{}: {}", tx.mode, mode_value), false, 6},
        {std::string(tx.settings), false, 7},
        {std::string(tx.about), false, 8},
        {std::string(tx.exit), false, 9},
    };
    // Row height, gap between rows, and the space on either side of a separator. On a screen 1000
    // high these are 55, 7 and 17.5.
    const float R = 0.055f * sh, g = 0.007f * sh, e = 2.5f * g;
    SidebarRowStyle style{A, t.row_selected, t.row, X, W, R, 0.05f * W, 0.7f * R,
                          std::clamp(0.4f * R, 14.0f, 25.0f), app.sidebar_text_cache};
    float y = H + 0.02f * sh;
    for (std::uint64_t i = 0; i < 13; ++i) {
        const auto& row = rows[i];
        const std::optional<std::string> sub =
            row.suffix ? std::optional<std::string>(tx.only_in_system) : std::nullopt;
        // The cursor's rule decides the look of the row here. Testing the state separately would
        // let a row look usable although the cursor skips it.
        draw_sidebar_row(sink, f.white, style, y, row.label, sub, std::nullopt, app.sidebar_index == i, !sidebar_row_skipped(ctx, i),
                         app.sidebar_icons[std::size_t(row.icon)]);
        // These rows end a group: jump to, recent, remove favourite and settings. At a height of
        // 1000 the next row starts 90 lower instead of 62, with the separator in the middle of the
        // gap.
        if (i == 2 || i == 6 || i == 8 || i == 10) {
            if (t.line) sink.overlay_sprite(sprite_of(*t.line, X + 0.035f * W, y + R + e, 0.8f * W, 1.5f, 1, 1, 1, A));
            y += R + 2 * e;
        } else {
            y += R + g;
        }
    }
}

// ---- the on-screen keyboard

void draw_keyboard(App& app, MenuFrame& f) {
    // This value is both the opacity and the position of the slide from the right.
    const float a = app.keyboard_alpha;
    if (!(a > 0.001f)) return;
    auto& sink = f.sink;
    const float sw = f.sw, sh = f.sh;
    // The key width k comes from the row's width: ten keys and nine gaps of 0.08k make 10.72k,
    // which is set to half the screen. L is therefore 0.5 * sw, and changing the gap factor means
    // changing 10.72 as well.
    const float r = 0.072f * sh, q = 0.18f * r, k = 0.5f * sw / 10.72f, kg = 0.08f * k, L = 10 * k + 9 * kg;
    const float m = 0.018f * sw, b = 0.052f * sh;
    // At a = 0 the panel starts near the screen's right edge. At a = 1 the keys' left edge X0 = x
    // + m falls exactly at 0.285 * sw, where the open sidebar ends.
    const float x = (sw - 0.285f * sw) * (1 - a) + 0.285f * sw - m, pw = L + 2 * m;
    const float h = 2.25f * m + 2 * q + 5 * (r + q) + r + b, y = (sh - h) / 2;
    const float X0 = x + m, Y1 = y + b + r + 1.5f * m;
    const auto& tx = *app.texts;

    quad(sink, f.white, x, y, pw, h, 0.04f, 0.07f, 0.13f, 0.94f * a);
    draw_panel_border(sink, f.white, app.overlay_clock, x, y, pw, h, 0.9f * a);
    const std::string title(app.vkb_global ? tx.keyboard_title_global : tx.keyboard_title);
    // The title and the field each have one kept texture. The typed text changes with every key,
    // and storing it in the label cache would leave an entry for each state of the query.
    auto title_tex = kept_text(f, app.keyboard_title_text, title, std::clamp(0.032f * sh, 13.0f, 26.0f));
    auto [tw, th] = size_of(sink, title_tex);
    text_at(sink, title_tex, x + (pw - tw) / 2, y + (b - th) / 2, 0.2f, 0.85f, 1.0f, a);
    quad(sink, f.white, x + 0.04f * pw, y + b, 0.92f * pw, 1.5f, 0.2f, 0.6f, 0.9f, 0.5f * a);

    // The text field ends one row gap above Y1, the top of the first row of letters.
    const float field_top = Y1 - r - q;
    quad(sink, f.white, X0, field_top, L, r, 0.08f, 0.18f, 0.32f, 0.92f * a);
    quad(sink, f.white, X0, Y1 - q - 2, L, 2, 0.2f, 0.8f, 1.0f, 0.7f * a);
    const bool typed = !app.vkb_query.empty();
    // The underscore stands for the cursor. An empty query shows the placeholder instead, in grey
    // below so that it can't be taken for typed text.
    const std::string field = typed ? app.vkb_query + "_"
                                    : std::string(app.vkb_global ? tx.field_placeholder_global : tx.field_placeholder);
    auto field_tex = kept_text(f, app.keyboard_field_text, field, std::clamp(0.52f * r, 13.0f, 26.0f));
    std::tie(tw, th) = size_of(sink, field_tex);
    if (typed) text_at(sink, field_tex, X0 + m, field_top + (r - th) / 2, 1, 1, 1, a);
    else text_at(sink, field_tex, X0 + m, field_top + (r - th) / 2, 0.5f, 0.55f, 0.65f, a);

    // Key labels are made here; a key shows its label once it is cached.
    const float font = std::clamp(0.42f * r, 12.0f, 22.0f);
    auto& labels = app.keyboard_label_cache;
    const KeyboardKeyStyle style{a, k, r, font, labels};
    for (std::size_t row = 0; row < 4; ++row) {
        // Rows 0 to 2 hold the language's letters and row 3 the ten digits. More than ten letters
        // would not fit the width worked out above, so the rest are cut off.
        const std::size_t n = row < 3 ? std::min<std::size_t>(tx.letter_counts[row], 10) : 10;
        // A shorter row is centred: eight keys take 8k + 7 * 0.08k = 8.56k, so the row starts
        // (10.72k - 8.56k) / 2 = 1.08k further right.
        const float left = row < 3 ? X0 + (L - (float(n) * k + float(n - 1) * kg)) / 2 : X0;
        const float top = row < 3 ? Y1 + float(row) * (r + q) : Y1 + 3 * (r + q) + 0.5f * q;
        for (std::size_t col = 0; col < n; ++col) {
            const std::string label = row < 3 ? std::string(tx.letters[row][col]) : std::to_string(col);
            // find_any also sees entries added earlier in this frame, so a label that occurs twice
            // on the keyboard is uploaded once.
            if (!labels.find_any(label, font))
                if (auto id = upload_image(sink, sink.render_plain(label, font))) labels.add_pending(label, font, *id);
            draw_keyboard_key(sink, f.white, style, left + float(col) * (k + kg), top, label,
                              app.vkb_row == row && app.vkb_col == col, row == 3);
        }
    }
    const float action_top = Y1 + 3 * (r + q) + 0.5f * q + r + 1.5f * q;
    // The widths add up to 8 and the three gaps of 0.08 to 0.24, hence 8.24. With L = 824 the unit
    // is 100 and the keys take 100 + 250 + 250 + 200, plus 3 * 8 for the gaps, which fills the row
    // exactly.
    const float unit = L / 8.24f, widths[4] = {1.0f, 2.5f, 2.5f, 2.0f};
    const std::string names[4] = {std::string(tx.key_delete), std::string(tx.key_space), std::string(tx.key_search),
                                  std::string(tx.key_clear)};
    const float label_size = std::clamp(0.36f * r, 11.0f, 18.0f);
    float kx = X0;
    for (std::size_t i = 0; i < 4; ++i) {
        const float kw = widths[i] * unit;
        // Row 4 is the action row, with columns in the order of `names`. The code that handles the
        // keys has to use the same order.
        const bool sel = app.vkb_row == 4 && app.vkb_col == i;
        if (sel) {
            quad(sink, f.white, kx, action_top, kw, r, 0.18f, 0.62f, 1.0f, 0.96f * a);
            quad(sink, f.white, kx, action_top, kw, 3, 0.4f, 0.9f, 1.0f, a);
        } else {
            quad(sink, f.white, kx, action_top, kw, r, 0.16f, 0.26f, 0.44f, 0.88f * a);
        }
        // These labels share the cache with the letters; the size is part of the lookup, so a
        // letter and an action name can't be confused even when the text is equal.
        auto tex = cached_text(sink, labels, names[i], names[i], label_size);
        std::tie(tw, th) = size_of(sink, tex);
        const Rgb c = sel ? Rgb{1, 1, 1} : Rgb{0.7f, 0.82f, 1.0f};
        text_at(sink, tex, kx + (kw - tw) / 2, action_top + (r - th) / 2, c.r, c.g, c.b, a);
        kx += kw + 0.08f * unit;
    }
}

// ---- notices

void draw_notices(App& app, MenuFrame& f) {
    auto& sink = f.sink;
    const float sw = f.sw, sh = f.sh, px = 0.032f * sw, py = 0.018f * sh;
    const auto& tx = *app.texts;
    // The notices share one kept text and one place on the screen. With two flags set at once they
    // would cover each other, and each would push out the other's texture, so both would be
    // rasterised again in every frame.
    auto box = [&](const std::string& text, bool spinner, Rgb fill, Rgb line, Rgb colour) {
        auto tex = kept_text(f, app.notice_text, text, std::clamp(0.038f * sh, 14.0f, 28.0f));
        const auto [tw, th] = size_of(sink, tex);
        // The spinner takes a square of 1.1 text heights, so it grows with the font. The box is
        // widened by that square and a gap of 0.7 * px, and the text starts after them.
        const float d = spinner ? 1.1f * th : 0.0f;
        const float w = spinner ? 2 * px + tw + d + 0.7f * px : 2 * px + tw, h = 2 * py + th;
        const float x = (sw - w) / 2, y = 0.82f * sh;
        quad(sink, f.white, x, y, w, h, fill.r, fill.g, fill.b, 0.92f);
        quad(sink, f.white, x, y, w, 2.5f, line.r, line.g, line.b, 1.0f);
        quad(sink, f.white, x, y + h - 2.5f, w, 2.5f, line.r, line.g, line.b, 1.0f);
        if (spinner) draw_spinner(sink, f.white, x + px + d / 2, y + h / 2, 0.26f * d, d, app.overlay_clock);
        text_at(sink, tex, spinner ? x + px + d + 0.7f * px : x + px, y + py, colour.r, colour.g, colour.b, 1.0f);
    };
    if (app.notice_searching)
        box(std::string(tx.searching), true, {0.04f, 0.06f, 0.1f}, {0.25f, 0.6f, 0.95f}, {0.7f, 0.88f, 1.0f});
    if (app.notice_too_short)
        box(std::string(tx.too_few_letters), false, {0.08f, 0.04f, 0.04f}, {0.95f, 0.35f, 0.1f}, {1.0f, 0.85f, 0.7f});
    if (app.notice_no_results)
        box(std::string(app.notice_no_results_global ? tx.no_titles_anywhere : tx.no_results), false, {0.08f, 0.04f, 0.04f},
            {0.95f, 0.35f, 0.1f}, {1.0f, 0.85f, 0.7f});
}

// A red banner across the screen at `top` (a fraction of its height) or, when
// `top` is negative, at its bottom edge. Its text fits in the box, drawn
// smaller when the message is long.
void draw_banner(MenuFrame& f, const std::string& text, float top) {
    auto& sink = f.sink;
    const float sw = f.sw, sh = f.sh;
    auto tex = frame_text(f, sink.render_plain(text, std::clamp(0.034f * sh, 13.0f, 24.0f)));
    const auto [tw, th] = size_of(sink, tex);
    const float pad_x = 0.036f * sw, pad_y = 0.018f * sh;
    // The box may take 85% of the screen's width. At a width of 1000 the padding is 36 on each
    // side, leaving 778 for text; a message 1000 wide gets k = 0.778 and the box is exactly 850.
    // Shorter messages are not enlarged.
    const float k = tw > 0.85f * sw - 2 * pad_x ? (0.85f * sw - 2 * pad_x) / tw : 1.0f;
    const float w = 2 * pad_x + k * tw, h = 2 * pad_y + k * th;
    // A `top` of 0 still counts as a position at the top. For the bottom edge the box's own height
    // is subtracted, because a long message drawn smaller gives a lower box.
    const float x = (sw - w) / 2, y = top >= 0 ? top * sh : sh - 0.02f * sh - h;
    quad(sink, f.white, x, y, w, h, 0.1f, 0.02f, 0.02f, 0.94f);
    quad(sink, f.white, x, y, w, 2.5f, 0.95f, 0.2f, 0.1f, 1.0f);
    quad(sink, f.white, x, y + h - 2.5f, w, 2.5f, 0.95f, 0.2f, 0.1f, 1.0f);
    if (tex) sink.overlay_sprite(sprite_of(*tex, x + pad_x, y + pad_y, k * tw, k * th, 1.0f, 0.75f, 0.65f, 1.0f));
}

// The failed launch's banner keeps clear of the game card (at the bottom,
// or at the top over a horizontal wheel): it stands at the other edge.
void draw_launch_error(App& app, MenuFrame& f) {
    if (!app.launch_error) return;
    // View 2 is the horizontal wheel. The virtual pinball cabinet ignores the chosen view, as the
    // settings menu shows by greying that row.
    const bool card_on_top = app.wheel_view == 2 && !app.config.cabinet_virtual_pinball;
    draw_banner(f, *app.launch_error, card_on_top ? 0.88f : 0.06f);
}

// A change that could not be saved is said at the bottom of the screen.
void draw_write_failure(App& app, MenuFrame& f) {
    if (app.write_failure_notice) draw_banner(f, *app.write_failure_notice, -1.0f);
}

// ---- the letter overlay

void draw_letter_overlay(App& app, MenuFrame& f) {
    if (!app.letter_picker_open) return;
    auto& sink = f.sink;
    const float sw = f.sw, sh = f.sh, T = app.overlay_clock;
    const auto& tx = *app.texts;
    // Darkens what was drawn before, so the overlay must be painted after the wheel and the
    // sidebar.
    quad(sink, f.white, 0, 0, sw, sh, 0, 0, 0, 0.72f);
    // The box is wide enough for its title and its hint in the menu's
    // language (up to nearly the screen's width; a hint longer still is
    // drawn smaller), and everything in it keeps clear of its border.
    const auto& keys = app.profile_keys;
    // The key names come from the active profile, so the hint names the keys that really work.
    const std::string hint = replace_all(replace_all(tx.letter_hint, "{go}", keys.key_start), "{x}", keys.key_exit);
    auto hint_tex = frame_text(f, sink.render_plain(hint, std::clamp(0.022f * sh, 16.0f, 26.0f)));
    auto title = frame_text(f, sink.render_plain(std::string(tx.jump_to), std::clamp(0.032f * sh, 13.0f, 26.0f)));
    auto [tw, th] = size_of(sink, title);
    const auto [hw, hh] = size_of(sink, hint_tex);
    const float inset = std::max(8.0f, 0.012f * sw);
    // The widest of the three needs decides. At sw = 1920 the inset is 23.04 and the least width
    // 499.2; a hint 600 wide raises the box to 646.08. The cap comes last, so it wins over all of
    // them.
    const float W = std::min(std::max({0.26f * sw, hw + 2 * inset, tw + 2 * inset}), 0.96f * sw);
    const float H = 0.332f * sh, x0 = (sw - W) / 2, y0 = (sh - H) / 2, b = 0.052f * sh;
    quad(sink, f.white, x0, y0, W, H, 0.06f, 0.1f, 0.18f, 0.96f);
    draw_panel_border(sink, f.white, T, x0, y0, W, H);
    text_at(sink, title, x0 + (W - tw) / 2, y0 + (b - th) / 2, 0.2f, 0.85f, 1.0f, 1.0f);
    quad(sink, f.white, x0 + 0.04f * W, y0 + b, 0.92f * W, 1.5f, 0.2f, 0.6f, 0.9f, 0.5f);

    // Side and place of the square for the letter, taken from the space below the title. At sh =
    // 1000 that space is 280, so S = 123.2 and the square ends 203.2 below the box's top, above
    // the hint at 265.6.
    const float S = 0.44f * (H - b), cx = x0 + (W - S) / 2, cy = y0 + b + 0.1f * (H - b);
    const auto& letters = app.letter_picker_letters;
    const std::uint64_t index = app.letter_picker_index;
    if (app.letter_arrow_texture) {
        // Each arrow centred in the room beside the letter, inside the border.
        const float side = (W - S) / 2;
        // 128 to 91 is the arrow's proportion, and the height below is derived from the width to
        // keep it. In a narrow box the room left can be zero or negative, in which case no arrows
        // are drawn.
        const float aw = std::min(0.55f * S * 128.0f / 91.0f, side - 2 * inset);
        const float ah = aw * 91.0f / 128.0f, ay = cy + (S - ah) / 2;
        // An arrow appears only where there is a letter to go to. The left one is the same
        // picture, mirrored.
        if (aw > 0 && index > 0) {
            Sprite s = sprite_of(*app.letter_arrow_texture, x0 + side / 2 - aw / 2, ay, aw, ah, 1, 1, 1, 0.92f);
            s.flip_x = 1;
            sink.overlay_sprite(s);
        }
        // Written with index + 1, because size() - 1 would wrap round to a huge number for an
        // empty list.
        if (aw > 0 && index + 1 < letters.size())
            sink.overlay_sprite(
                sprite_of(*app.letter_arrow_texture, x0 + W - side / 2 - aw / 2, ay, aw, ah, 1, 1, 1, 0.92f));
    }
    // The letter's own picture when the system has one, fitted into the
    // square; else the letter written in gold.
    const std::uint32_t tile = index < app.letter_picker_targets.size() ? app.letter_picker_targets[index] : 0;
    if (auto [iw, ih] = size_of(sink, tile ? std::optional<TextureId>(tile) : std::nullopt); iw > 0 && ih > 0) {
        // The smaller ratio keeps the whole picture inside the square without distorting it. It
        // may exceed 1, so a small picture is enlarged: 60x30 in a square of 120 gets k = 2.
        const float k = std::min(S / iw, S / ih);
        sink.overlay_sprite(sprite_of(tile, cx + (S - k * iw) / 2, cy + (S - k * ih) / 2, k * iw, k * ih, 1, 1, 1, 1));
    } else {
        // With an index outside the list, "A" is shown so that the square isn't empty.
        const std::string letter = index < letters.size() ? vlm::utf8::encode(letters[index]) : std::string("A");
        const float size = 1.2f * std::clamp(0.068f * sh, 38.0f, 90.0f);
        auto glyph = frame_text(f, sink.render_label(letter, size, outline_of(size, 0.1f, 3), text_colour(0xFFDC78),
                                                     text_colour(0xFFFFFF)));
        std::tie(tw, th) = size_of(sink, glyph);
        text_at(sink, glyph, cx + (S - tw) / 2, cy + (S - th) / 2, 1, 1, 1, 1);
    }

    const float k = hw > W - 2 * inset ? (W - 2 * inset) / hw : 1.0f;
    if (hint_tex)
        sink.overlay_sprite(
            sprite_of(*hint_tex, x0 + (W - k * hw) / 2, y0 + 0.8f * H, k * hw, k * hh, 0.65f, 0.75f, 0.88f, 0.9f));
}

// ---- the settings menu

void draw_settings_menu(App& app, MenuFrame& f) {
    if (!app.settings_open) return;
    auto& sink = f.sink;
    auto& cache = app.settings_text_cache;
    const auto& tx = *app.texts;
    const float sw = f.sw, sh = f.sh;
    const float rowh = 0.054f * sh, pitch = 0.059f * sh;
    // The box takes 89.7% of the height. The vertical positions below are fractions of the
    // screen's height counted from y0, so a change to H calls for a check of the last row and the
    // footer.
    const float W = 0.56f * sw, x0 = 0.22f * sw, H = 0.897f * sh, y0 = std::max(0.0f, (sh - H) / 2);
    const bool editing = app.settings_edit == kEditingTimeout;
    const auto& keys = app.profile_keys;
    // The text is its own key here, so equal words at the same size share one picture.
    auto text = [&](const std::string& s, float size) { return cached_text(sink, cache, s, s, size); };

    quad(sink, f.white, 0, 0, sw, sh, 0, 0, 0, 0.82f);
    quad(sink, f.white, x0, y0, W, H, 0.02f, 0.04f, 0.1f, 0.93f);
    draw_panel_border(sink, f.white, app.overlay_clock, x0, y0, W, H);

    const std::string title =
        editing ? fill_key_placeholders(tx.editing_title, keys.key_start, keys.key_exit) : std::string(tx.settings_title);
    auto title_tex = text(title, std::clamp(0.62f * 0.048f * sh, 13.0f, 26.0f));
    auto [tw, th] = size_of(sink, title_tex);
    // A title wider than the box would start left of it when centred; it is held 12 pixels inside
    // the left border.
    text_at(sink, title_tex, std::max((sw - tw) / 2, x0 + 12), y0 + 0.022f * sh, 0.2f, 0.85f, 1.0f, 1.0f);

    const std::string_view headers[3] = {tx.section_attract, tx.section_media, tx.section_general};
    const float header_y[3] = {0.090f, 0.310f, 0.648f};
    for (int i = 0; i < 3; ++i) {
        const float hx = x0 + 0.035f * W + 8, hy = y0 + header_y[i] * sh;
        auto tex = text(std::string(headers[i]), std::clamp(0.62f * 0.028f * sh, 10.0f, 16.0f));
        std::tie(tw, th) = size_of(sink, tex);
        text_at(sink, tex, hx, hy, 0.55f, 0.72f, 0.9f, 0.85f);
        // The rule fills what is left between the heading and the right margin. After a long
        // heading little or nothing remains, and the rule is left out.
        const float rule = x0 + 0.965f * W - (hx + tw + 8);
        if (rule > 4) quad(sink, f.white, hx + tw + 8, hy + th / 2, rule, 1.0f, 0.3f, 0.4f, 0.55f, 0.55f);
    }

    const Rgb green{0.2f, 1.0f, 0.4f}, red{1.0f, 0.35f, 0.2f};
    auto on_off = [&](bool on) { return std::pair{std::string(on ? tx.on : tx.off), on ? green : red}; };
    const bool vp = app.config.cabinet_virtual_pinball;
    // Without a renderer the filter counts as off.
    const bool crt_on = app.renderer && app.renderer->crt.crt_active;
    struct Row {
        std::string_view label;
        std::pair<std::string, Rgb> value;
        bool dimmed;
        std::string why{};  // beside a greyed row: which row's value makes it do nothing
    };
    auto because = [&](std::string_view label, std::string_view value) {
        return replace_all(replace_all(tx.dimmed_because, "{label}", label), "{value}", value);
    };
    // Empty while the attract mode is on, so the rows that depend on it can use it directly. When
    // it is off, the text names the row that has to be changed first.
    const std::string attract_off = app.attract_enabled ? std::string() : because(tx.skip_to_item, tx.off);
    // Indexed by app.wheel_view; a value above 2 falls back to the first name instead of reading
    // past the table.
    const std::string_view views[3] = {tx.view_normal, tx.view_vertical, tx.view_horizontal};
    // Indexed with app.sound_mode & 3, so the index stays in 0..3 whatever the stored value: 5
    // shows entry 1.
    const std::string_view sounds[4] = {tx.sound_all, tx.sound_off, tx.sound_click_only, tx.sound_wheel_only};
    // The order matches app.settings_index and the sections, which take 3, 5 and 3 rows. The
    // timeout is greyed when attract mode is off or its time is random, and being off is given as
    // the reason first, as it also disables the random time. The rows greyed for virtual pinball
    // carry no reason.
    const Row rows[11] = {
        {tx.idle_timeout, {idle_time_text(app.attract_timeout_secs), Rgb{1.0f, 1.0f, 0.4f}},
         app.attract_random_time || !app.attract_enabled,
         !app.attract_enabled ? attract_off : app.attract_random_time ? because(tx.random_delay, tx.on) : ""},
        {tx.random_delay, on_off(app.attract_random_time), !app.attract_enabled, attract_off},
        {tx.skip_to_item,
         {std::string(!app.attract_enabled        ? tx.off
                      : app.attract_random_system ? tx.attract_random
                                                  : tx.attract_next),
          app.attract_enabled ? green : red},
         false},
        {tx.views, {std::string(views[app.wheel_view <= 2 ? app.wheel_view : 0]), Rgb{0.7f, 0.9f, 1.0f}}, vp},
        {tx.sounds, {std::string(sounds[app.sound_mode & 3]), app.sound_mode == 1 ? red : green}, false},
        {tx.transitions, on_off(app.transitions_enabled), false},
        {tx.replace_themes_with_videos, on_off(app.video_mode), vp},
        {tx.crt_filter,
         {std::string(!crt_on ? tx.off : app.crt_scanline_only ? tx.crt_scanline_only : tx.crt_full),
          crt_on ? green : red},
         false},
        {tx.title_information, on_off(app.show_game_info), false},
        {tx.system_game_count, on_off(app.show_game_count), false},
        {tx.remember_position, on_off(app.remember_position), false},
    };
    const float first_row[3] = {0.123f, 0.343f, 0.681f};
    const float label_size = std::clamp(0.42f * rowh, 11.0f, 22.0f);
    const float value_size = std::clamp(0.38f * rowh, 10.0f, 19.0f);
    for (std::uint64_t i = 0; i < kSettingsRows; ++i) {
        // Rows 0 to 2, 3 to 7 and 8 to 10 form the three sections. Row 9 is in section 2 at
        // position 1, so it stands at 0.681 + 0.059 = 0.740 of the screen's height below y0.
        // Inserting a row shifts these limits.
        const int section = i < 3 ? 0 : i < 8 ? 1 : 2;
        const std::uint64_t in_section = i - (section == 0 ? 0 : section == 1 ? 3 : 8);
        const float y = y0 + first_row[section] * sh + float(in_section) * pitch;
        const bool selected = app.settings_index == i, edit = editing && i == 0, dimmed = rows[i].dimmed;
        // The order sets the priority: editing, then dimmed, then selected. A dimmed row under the
        // cursor keeps its grey look, unless it is the timeout being edited.
        if (edit && selected) quad(sink, f.white, x0 + 4, y, W - 8, rowh, 0.1f, 0.38f, 0.08f, 0.88f);
        else if (dimmed) quad(sink, f.white, x0 + 4, y, W - 8, rowh, 0.05f, 0.07f, 0.12f, 0.6f);
        else if (selected) quad(sink, f.white, x0 + 4, y, W - 8, rowh, 0.18f, 0.62f, 1.0f, 0.88f);
        else quad(sink, f.white, x0 + 4, y, W - 8, rowh, 0.08f, 0.16f, 0.3f, 0.72f);
        const Rgb accent = edit && selected ? Rgb{0.2f, 1.0f, 0.2f}
                           : dimmed         ? Rgb{0.2f, 0.22f, 0.28f}
                           : selected       ? Rgb{0.22f, 0.82f, 1.0f}
                                            : Rgb{0.15f, 0.52f, 0.75f};
        quad(sink, f.white, x0 + 4, y, 4, rowh, accent.r, accent.g, accent.b, 1.0f);
        if (selected && !dimmed) quad(sink, f.white, x0 + 4, y, W - 8, 2, accent.r, accent.g, accent.b, 0.6f);

        auto label = text(std::string(rows[i].label), label_size);
        std::tie(tw, th) = size_of(sink, label);
        // Kept now, because tw is overwritten with the value's width a few lines below.
        const float label_end = x0 + 0.04f * W + 10 + tw;
        if (dimmed) text_at(sink, label, x0 + 0.04f * W + 10, y + (rowh - th) / 2, 0.5f, 0.52f, 0.58f, 0.35f);
        else if (selected) text_at(sink, label, x0 + 0.04f * W + 10, y + (rowh - th) / 2, 1, 1, 1, 1);
        else text_at(sink, label, x0 + 0.04f * W + 10, y + (rowh - th) / 2, 0.8f, 0.88f, 1.0f, 1.0f);

        const auto& [value, colour] = rows[i].value;
        auto value_tex = cached_text(sink, cache, settings_value_key(value, colour, dimmed), value, value_size);
        std::tie(tw, th) = size_of(sink, value_tex);
        // Values are aligned by their right edge, so vx depends on the width of the text and also
        // limits the room for the reason.
        const float vx = x0 + 0.96f * W - 10 - tw, vy = y + (rowh - th) / 2;
        if (dimmed) text_at(sink, value_tex, vx, vy, 0.4f, 0.42f, 0.48f, 0.28f);
        else text_at(sink, value_tex, vx, vy, colour.r, colour.g, colour.b, 1.0f);
        // Why the row is greyed, readable, between its label and its value;
        // drawn smaller where the room is short, left out where it is too short.
        if (dimmed && !rows[i].why.empty()) {
            auto why_tex = text(rows[i].why, std::max(10.0f, 0.9f * value_size));
            const auto [ww, wh] = size_of(sink, why_tex);
            const float right = vx - 14, room = right - (label_end + 14);
            // With 70 pixels of room a reason 100 wide is drawn at 0.7; with 50 it would be 0.5,
            // under the limit of 0.6, and is left out. When label and value nearly touch, the room
            // is negative and the same test drops it.
            const float scale = ww > 0 ? std::min(1.0f, room / ww) : 0.0f;
            if (why_tex && scale >= 0.6f)
                sink.overlay_sprite(sprite_of(*why_tex, right - ww * scale, y + (rowh - wh * scale) / 2, ww * scale,
                                              wh * scale, 0.78f, 0.84f, 0.95f, 0.85f));
        }
    }

    const std::string footer =
        fill_key_placeholders(editing ? tx.editing_footer : tx.browsing_footer, keys.key_start, keys.key_exit);
    auto footer_tex = text(footer, std::clamp(0.022f * sh, 16.0f, 26.0f));
    std::tie(tw, th) = size_of(sink, footer_tex);
    // The footer stands below the last row, inside the box: drawn smaller
    // where the screen leaves it less room.
    const float last_row_end = y0 + first_row[2] * sh + 2 * pitch + rowh;
    // At sh = 1000, y0 is 51.5, the last row ends at 904.5 and this line lies at 934.2. Less the 2
    // pixels of clearance, 27.7 remain, so a footer 30 high is scaled by about 0.92.
    const float bottom = y0 + H - 0.0143f * sh;
    // The smallest of full size, the fit in height and the fit in width. An empty text has no
    // size, and its ratios count as 1 to avoid a division by zero.
    const float fit = std::min({1.0f, th > 0 ? (bottom - last_row_end - 2) / th : 1.0f, tw > 0 ? (W - 16) / tw : 1.0f});
    if (footer_tex && fit > 0)
        sink.overlay_sprite(sprite_of(*footer_tex, std::max((sw - fit * tw) / 2, x0 + 8), bottom - fit * th, fit * tw,
                                      fit * th, 0.65f, 0.75f, 0.88f, 0.9f));
}

// ---- About

void draw_about(App& app, MenuFrame& f) {
    if (!app.about_open) return;
    auto& sink = f.sink;
    const float sw = f.sw, sh = f.sh;
    float lw = 0, lh = 0;
    // Without a logo, or when it can't be fitted, both sizes stay 0 and the texts move up into its
    // place.
    if (app.logo_texture)
        if (const auto logo = fit_info_image(*app.logo_texture, sink, sw, sh)) {
            lw = logo->w;
            lh = logo->h;
        }
    const std::array<float, 5> heights = get_texture_pair_values(app.about_texts, sink);
    // Space after each text, in pixels that do not scale with the screen. The last text needs
    // none, as the box's padding follows.
    const float gaps[5] = {35.2f, 25.6f, 22.4f, 19.2f, 0.0f};
    float content = 51.2f + lh;
    // The box's height must be known before anything is drawn, since the box is centred and lies
    // behind its content. The sum starts with the logo and the 51.2 below it, and must follow the
    // same spacing as the drawing loop.
    for (std::size_t i = 0; i < 5; ++i) content += heights[i] + gaps[i];
    const float x0 = 0.18f * sw, W = 0.64f * sw, P = 0.06f * sh, H = content + 2 * P;
    const float y0 = std::max(0.0f, (sh - H) / 2);

    quad(sink, f.white, 0, 0, sw, sh, 0, 0, 0, 0.82f);
    quad(sink, f.white, x0, y0, W, H, 0.02f, 0.04f, 0.1f, 0.9f);
    draw_panel_border(sink, f.white, app.overlay_clock, x0, y0, W, H);
    const float radius = 0.009f * sw;
    const std::pair<float, float> corners[4] = {{x0, y0}, {x0 + W, y0}, {x0, y0 + H}, {x0 + W, y0 + H}};
    for (const auto& [cx, cy] : corners)
        for (int k = 0; k < 8; ++k) {
            const float angle = float(k) * std::numbers::pi_v<float> / 4;
            quad(sink, f.white, cx + radius * std::cos(angle) - 1.5f, cy + radius * std::sin(angle) - 1.5f, 3, 3,
                 0.85f, 0.55f, 1.0f, 0.35f);
        }
    // A logo wider than the screen starts at its left edge instead of at a negative x.
    if (lw > 0) sink.overlay_sprite(sprite_of(*app.logo_texture, std::max((sw - lw) / 2, 0.0f), y0 + P, lw, lh, 1, 1, 1, 1));
    const std::array<float, 4> colours[5] = {{0.2f, 0.85f, 1.0f, 1.0f},
                                             {1.0f, 1.0f, 1.0f, 0.95f},
                                             {0.75f, 0.75f, 0.78f, 0.85f},
                                             {0.55f, 0.6f, 0.7f, 0.75f},
                                             {0.5f, 0.55f, 0.65f, 0.7f}};
    float y = y0 + P + lh + 51.2f;
    for (std::size_t i = 0; i < 5; ++i) {
        const auto [w, h] = size_of(sink, app.about_texts[i]);
        // A missing text is skipped together with its gap, so the following ones move up.
        if (w <= 0 && h <= 0) continue;
        const auto& c = colours[i];
        text_at(sink, app.about_texts[i], std::max((sw - w) / 2, 12.0f), y, c[0], c[1], c[2], c[3]);
        y += h + gaps[i];
    }
}

// ---- the exit dialog

void draw_exit_dialog(App& app, MenuFrame& f, std::optional<TextureId> band) {
    if (!app.exit_confirm_open) return;
    auto& sink = f.sink;
    const float sw = f.sw, sh = f.sh;
    const auto& tx = *app.texts;
    quad(sink, f.white, 0, 0, sw, sh, 0, 0, 0, 0.78f);

    // Either setting means that leaving also switches the machine off, so the question says so.
    const bool power_off = app.config.cabinet_shutdown_on_exit || app.config.vlm_exit_action_shutdown;
    const float Q = std::clamp(0.068f * sh, 38.0f, 90.0f);
    // The picture is kept in a variable because its pixels are needed twice: for the upload and
    // then for measuring where the letters begin and end.
    const auto question_image = sink.render_label(std::string(power_off ? tx.power_off_question : tx.exit_question),
                                                  Q, outline_of(Q, 0.09f, 2), text_colour(0xffdc78),
                                                  text_colour(0xffffff));
    auto question = frame_text(f, question_image);
    auto [tw, th] = size_of(sink, question);
    // The letters, not their picture, are centred on the screen.
    const auto ink = ink_columns(question_image);
    const float ink_x0 = ink ? float(ink->first) : 0.0f, ink_w = ink ? float(ink->second - ink->first) : tw;
    // The picture is moved left by its empty margin. With sw = 1000 and ink in columns 10 to 410,
    // the ink is 400 wide and qx = 300 - 10 = 290, so the letters themselves span 300 to 700.
    const float qx = (sw - ink_w) / 2 - ink_x0;
    const float pad = 0.012f * sh, ty = 0.38f * sh - th / 2, band_y = ty - pad, band_h = th + 2 * pad;
    if (band) {
        sink.overlay_sprite(sprite_of(*band, 0.1f * sw, band_y, 0.8f * sw, band_h, 1, 1, 1, 1));
        // The same band again with a negative width, from the right end back to the left. It
        // mirrors the first over the same stretch, so the two together are symmetrical.
        sink.overlay_sprite(sprite_of(*band, 0.9f * sw, band_y, -0.8f * sw, band_h, 1, 1, 1, 1));
    }
    quad(sink, f.white, qx - 0.012f * sw, band_y, 3.5f, band_h, 0.35f, 0.82f, 1.0f, 0.92f);
    text_at(sink, question, qx, ty, 1, 1, 1, 1);

    const float A = std::clamp(0.04f * sh, 22.0f, 52.0f), gap = 0.08f * sw;
    const std::uint32_t outline = outline_of(A, 0.09f, 2);
    const std::string answers[2] = {std::string(tx.yes), std::string(tx.no)};
    const std::uint32_t tops[2] = {text_colour(0xa0ff50), text_colour(0x5064ff)};
    // Both widths are needed before the first answer is placed, as the pair is centred as a whole.
    // The arguments must stay equal to those of the labels drawn below, or the pair would be off
    // centre.
    const float w1 = float(sink.render_label(answers[0], A, outline, tops[0], text_colour(0xffffff)).width);
    const float w2 = float(sink.render_label(answers[1], A, outline, tops[1], text_colour(0xffffff)).width);
    float x = (sw - (w1 + gap + w2)) / 2;
    // Choice 0 is yes, any other value is no, so an unexpected value marks the harmless answer.
    const bool no_selected = app.exit_choice != 0;
    for (int i = 0; i < 2; ++i) {
        auto tex = frame_text(f, sink.render_label(answers[i], A, outline, tops[i], text_colour(0xffffff)));
        std::tie(tw, th) = size_of(sink, tex);
        const float y = 0.56f * sh - th / 2;
        const bool selected = (i == 1) == no_selected;
        if (selected) {
            quad(sink, f.white, x - 8, y - 6, tw + 16, th + 12, 0.1f, 0.18f, 0.3f, 0.7f);
            if (i == 0) quad(sink, f.white, x - 8, y + th + 4, tw + 16, 3, 0.3f, 1.0f, 0.6f, 1.0f);
            else quad(sink, f.white, x - 8, y + th + 4, tw + 16, 3, 0.9f, 0.3f, 0.3f, 1.0f);
        }
        text_at(sink, tex, x, y, 1, 1, 1, selected ? 1.0f : 0.45f);
        // The next answer starts after this one's width and the same gap that was used to centre
        // the pair.
        x += tw + gap;
    }
}

// ---- the filter mark

// Inside a system, the wheel filters that are on are named in the top
// left corner, so that a stray "f" does not leave one game and no reason.
void draw_filter_mark(App& app, MenuFrame& f) {
    const auto& filter = app.wheel_filter;
    // Nothing is shown at the top level or when no filter is on, so the text built below has at
    // least one name.
    if (is_top_level(app) || !(filter.only_favorites || filter.hide_clones || filter.hide_adult)) return;
    const auto& tx = *app.texts;
    std::string text;
    for (auto [on, name] : {std::pair{filter.only_favorites, tx.filter_favourites},
                            std::pair{filter.hide_clones, tx.filter_no_clones},
                            std::pair{filter.hide_adult, tx.filter_no_adult}}) {
        if (!on) continue;
        if (!text.empty()) text += "   ";
        text += name;
    }
    auto& sink = f.sink;
    auto tex = frame_text(f, sink.render_plain(text, std::clamp(0.03f * f.sh, 12.0f, 22.0f)));
    const auto [tw, th] = size_of(sink, tex);
    const float x = 0.018f * f.sw, y = 0.018f * f.sh, pad = 0.008f * f.sh;
    // The box adds four paddings to the text's width and the text starts two in, which leaves
    // equal space on both sides.
    quad(sink, f.white, x, y, tw + 4 * pad, th + 2 * pad, 0.04f, 0.06f, 0.1f, 0.82f);
    quad(sink, f.white, x, y, 3.5f, th + 2 * pad, 0.35f, 0.82f, 1.0f, 0.92f);
    text_at(sink, tex, x + 2 * pad, y + pad, 0.85f, 0.92f, 1.0f, 1.0f);
}

// ---- the empty system

// Inside a system whose wheel is empty because its database has no games
// or cannot be read, the player is told so in the middle of the screen.
void draw_system_trouble(App& app, MenuFrame& f) {
    // The trouble must belong to the system now open, or one noted for another system would show
    // here. The wheel has to exist and be empty, and the message gives way to the settings and
    // About boxes, which take the same middle of the screen.
    if (app.list_trouble == App::ListTrouble::none || is_top_level(app) || app.list_system != app.current_system ||
        !app.wheel || app.wheel->items.size() != 0 || app.settings_open || app.about_open)
        return;
    const auto& tx = *app.texts;
    const std::string text(app.list_trouble == App::ListTrouble::no_games ? tx.system_no_games : tx.system_unreadable);
    auto& sink = f.sink;
    auto tex = frame_text(f, sink.render_plain(text, std::clamp(0.038f * f.sh, 14.0f, 28.0f)));
    auto [tw, th] = size_of(sink, tex);
    const float px = 0.032f * f.sw, py = 0.022f * f.sh;
    // A long text in a narrow screen is drawn smaller to fit.
    const float k = tw > 0.9f * f.sw - 2 * px ? (0.9f * f.sw - 2 * px) / tw : 1.0f;
    const float w = 2 * px + k * tw, h = 2 * py + k * th, x = (f.sw - w) / 2, y = (f.sh - h) / 2;
    quad(sink, f.white, x, y, w, h, 0.08f, 0.04f, 0.04f, 0.92f);
    quad(sink, f.white, x, y, w, 2.5f, 0.95f, 0.35f, 0.1f, 1.0f);
    quad(sink, f.white, x, y + h - 2.5f, w, 2.5f, 0.95f, 0.35f, 0.1f, 1.0f);
    if (tex) sink.overlay_sprite(sprite_of(*tex, x + px, y + py, k * tw, k * th, 1.0f, 0.85f, 0.7f, 1.0f));
}

// ---- all of them

void draw_menus(App& app, MenuFrame& f) {
    // The order of the calls is the painting order: what comes later covers what came before. The
    // menus that darken the whole screen must therefore follow the sidebar and the keyboard.
    draw_sidebar(app, f);
    draw_keyboard(app, f);
    draw_notices(app, f);
    draw_letter_overlay(app, f);
    draw_system_picker(app, f);
    draw_settings_menu(app, f);
    draw_about(app, f);
    draw_game_card(app, f);
    draw_game_counter(app, f);
    draw_filter_mark(app, f);
    draw_system_trouble(app, f);
    draw_launch_error(app, f);
    draw_write_failure(app, f);
    // Last, so that its dark layer and question lie over every other menu and banner. The game
    // card's gradient serves as the band behind the question; without it the dialog is drawn
    // without a band.
    draw_exit_dialog(app, f, app.card_gradient_tex);
}

bool menus_suppress_ripple(const App& app) {
    // True while at least one of these five is open. The keyboard, the letter overlay and the
    // notices are not among them, so on their own they do not suppress the ripple.
    return app.about_open || app.sidebar_open || app.exit_confirm_open || app.system_picker_open ||
           app.settings_open;
}

}  // namespace vlm_vizodu
