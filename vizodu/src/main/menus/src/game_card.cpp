// The game card, the game counter and the system picker on screen.
#include "vizodu/src/main/menus/game_card.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/log.h"
#include "common/utf8.h"
#include "vizodu/src/main/frame/frame_text.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/menus/src/draw_helpers.h"

namespace vlm_vizodu {

namespace {

using draw::frame_text;
using draw::quad;
using draw::size_of;
using draw::sprite_of;
using draw::upload_image;
using vlm_renderer::RgbaImage;
using vlm_renderer::Sprite;

// Negative quarter turn for the texts of the virtual-pinball layouts. A text turned by it takes
// its height along x and its width along y, which is why those layouts add up heights from left to
// right and use widths for the panel's height.
constexpr float kQuarterTurn = -std::numbers::pi_v<float> / 2.0f;

// `mx` is the text's distance from the left edge, `mb` its distance from the bottom or top edge,
// `pad` what a panel adds around its text, and `S` the font size of the counter, which also equals
// the title's.
struct Measures {
    float sw, sh, mx, mb, pad, S;
};

// On a 1920 x 1080 surface this gives mx 57.6, mb 23.76, pad 12.96 and S 73.44. The clamp holds S
// at 38 below a height of about 559 and at 90 above about 1324.
Measures measures(float sw, float sh) {
    return {sw, sh, 0.03f * sw, 0.022f * sh, 0.012f * sh, std::clamp(0.068f * sh, 38.0f, 90.0f)};
}
Measures measures(const MenuFrame& f) { return measures(f.sw, f.sh); }

void accent_bar(MenuFrame& f, float x, float y, float h) { quad(f.sink, f.white, x, y, 3.5f, h, 0.35f, 0.82f, 1.0f, 0.92f); }

// The colour factors are all 1, so the texture keeps its own colours. `w` and `h` are the sizes
// before the rotation.
void sprite(MenuFrame& f, TextureId tex, float x, float y, float w, float h, float alpha, float rotation = 0.0f) {
    Sprite s = sprite_of(tex, x, y, w, h, 1, 1, 1, alpha);
    s.rotation = rotation;
    f.sink.overlay_sprite(s);
}

// A text turned a quarter, its centre on (cx, cy).
void turned(MenuFrame& f, TextureId tex, float cx, float cy, float w, float h, float alpha) {
    sprite(f, tex, cx - w / 2, cy - h / 2, w, h, alpha, kQuarterTurn);
}

// The slot is emptied as the id is handed out, so one texture cannot land on the release list
// twice.
std::optional<TextureId> take(std::optional<TextureId>& slot) {
    auto id = slot;
    slot.reset();
    return id;
}

// Queues the texture for freeing after the present instead of freeing it here, because sprites
// already recorded for this frame may still use it.
void release(MenuFrame& f, std::optional<TextureId>& slot) {
    if (auto id = take(slot)) f.released.push_back(*id);
}

// A texture and its size, when both are known.
struct Sized {
    TextureId id = 0;
    float w = 0.0f, h = 0.0f;
};
// An empty slot and a texture of unknown size give the same empty answer, so the layouts leave out
// the row and its gap in both cases.
std::optional<Sized> sized(const DrawSink& sink, std::optional<TextureId> tex) {
    if (!tex) return std::nullopt;
    auto size = sink.texture_size(*tex);
    if (!size) return std::nullopt;
    return Sized{*tex, float(size->first), float(size->second)};
}

// A whole number of the log: fractions dropped, out-of-range values
// saturated, NaN as 0.
std::int32_t log_int(float v) {
    // NaN must go first: it fails both range comparisons below, and casting it to an integer is
    // undefined.
    if (std::isnan(v)) return 0;
    // As a float this limit rounds up to 2147483648, so `>=` catches each value the cast could not
    // hold.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The open flag alone is not enough: the slide must also be below -0.01, so the corner panels wait
// until a closing sidebar has moved away.
bool corner_free(const App& app) {
    return !app.sidebar_open && app.sidebar_slide < -0.01f && !app.settings_open && !app.about_open;
}

// The card's rows in its normal layout: title lines T high (overlapping by
// s), the details D high, g2 between them, the panel around both.
struct NormalCard {
    float s, g2, T, D, title_top, details_top, panel_top, panel_h;
    bool top;
};
// Shared by `draw_game_card` and `game_card_band`, so the reported band matches what is drawn. At
// 1080 high, with one title line of 90 and details of 60 and 50: D = 115.4, title_top = 966.24,
// details_top = 843.28, panel_top = 830.32 and panel_h = 238.88.
NormalCard normal_card(const App& app, const DrawSink& sink, const Measures& m) {
    // The smaller count keeps the index valid in both lists.
    const std::size_t n = std::min(app.card_title_textures.size(), app.card_title_sizes.size());
    const auto A = sized(sink, app.card_info_tex), B = sized(sink, app.card_genre_tex);
    const float g1 = std::max(3.0f, 0.005f * m.sh);
    NormalCard c{};
    c.s = std::max(4.0f, 0.3f * m.S);
    c.g2 = std::max(4.0f, 0.007f * m.sh);
    for (std::size_t i = 0; i < n; ++i) c.T += float(app.card_title_sizes[i].second);
    // n lines have n - 1 overlaps: two lines of 90 at a height of 1080 take 180 - 22.03 = 157.97.
    if (n > 1) c.T -= float(n - 1) * c.s;
    c.D = (A ? A->h : 0.0f) + (B ? B->h : 0.0f) + (A && B ? g1 : 0.0f);
    c.top = app.wheel_view == 2;
    // The title is the anchor: in the bottom layout it sits on the margin and the details stack
    // upwards from it; in the top layout it hangs from the margin and the details follow below.
    c.title_top = c.top ? m.mb : m.sh - m.mb - c.T;
    c.details_top = c.top ? m.mb + c.T + c.g2 : c.title_top - c.g2 - c.D;
    c.panel_top = c.top ? m.mb - m.pad : c.details_top - m.pad;
    c.panel_h = c.T + c.g2 + c.D + 2 * m.pad;
    return c;
}

}  // namespace

// Makes no textures itself: it measures those left by the last `update_game_card`. Its conditions
// are the ones `draw_game_card` tests, plus the normal layout.
std::optional<CardBand> game_card_band(const App& app, const DrawSink& sink, float sw, float sh) {
    if (!corner_free(app) || !app.show_game_info || !app.game_meta || app.config.cabinet_virtual_pinball)
        return std::nullopt;
    const NormalCard card = normal_card(app, sink, measures(sw, sh));
    return CardBand{card.panel_top, card.panel_h};
}

// Works on code points, so the middle is counted in characters and a cut cannot fall inside a
// UTF-8 sequence. "Attack from Mars" has 16 characters, middle 8, and spaces at 6 and 11; their
// distances are 2 and 3, so it becomes "Attack" and "from Mars".
std::vector<std::string> split_title(const std::string& name) {
    const std::u32string chars = vlm::utf8::to_u32(name);
    const std::size_t n = chars.size(), m = n / 2;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < n; ++i) {
        if (chars[i] != U' ') continue;
        // The indices are unsigned, so the smaller is taken from the larger; a plain difference
        // would wrap around.
        const std::size_t d = i > m ? i - m : m - i;
        // The strict comparison keeps the earlier space on a tie, as the scan runs from left to
        // right.
        if (!best || d < (*best > m ? *best - m : m - *best)) best = i;
    }
    if (!best) return {name};
    auto encode = [](std::u32string_view part) {
        std::string out;
        for (char32_t c : part) vlm::utf8::append(out, c);
        return out;
    };
    const std::u32string_view all(chars);
    return {encode(all.substr(0, *best)), encode(all.substr(*best + 1))};
}

RgbaImage card_gradient_image() {
    // Zeroed pixels are transparent black; the loop writes only the alpha byte.
    RgbaImage img{std::vector<std::uint8_t>(256 * 4, 0), 256, 1};
    for (int x = 0; x < 256; ++x) {
        const float t = float(x) / 255.0f;
        std::uint8_t alpha = 0;
        if (t <= 0.28f) {
            alpha = 209;
        } else if (t < 0.75f) {
            // `k` falls from 1 to 0 between 0.28 and 0.75 and is squared for a soft end. It starts
            // at 0.82 x 255, the 209 of the flat part, so no step shows. At x = 128, k is about
            // 0.528 and alpha is 58.
            const float k = 1.0f - (t - 0.28f) / 0.47f;
            alpha = static_cast<std::uint8_t>(std::clamp(k * k * 0.82f * 255.0f + 0.5f, 0.0f, 255.0f));
        }
        img.pixels[std::size_t(x) * 4 + 3] = alpha;
    }
    return img;
}

std::string card_info_text(std::string_view year, std::string_view publisher) {
    if (!year.empty() && !publisher.empty()) return std::string(year) + "  ·  " + std::string(publisher);
    return std::string(year.empty() ? publisher : year);
}

// Only widths count, the heights in `lines` are ignored. For the turned card the result is the
// panel's extent up the screen.
float widest_line(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& lines) {
    std::uint32_t widest = 0;
    if (a) widest = std::max(widest, *a);
    if (b) widest = std::max(widest, *b);
    for (const auto& [w, h] : lines) widest = std::max(widest, w);
    return float(widest);
}

void update_game_card(App& app, MenuFrame& f, const GameMeta& meta) {
    // The surface size belongs to the key because the font sizes follow the height and the title's
    // split and cut follow the width.
    CardKey key{meta, static_cast<std::uint32_t>(f.sw), static_cast<std::uint32_t>(f.sh)};
    if (app.card_key == key) return;
    // Stored before the work, so a text whose picture comes out empty is not rasterised again on
    // each frame.
    app.card_key = key;
    release(f, app.card_gradient_tex);
    release(f, app.card_info_tex);
    release(f, app.card_genre_tex);
    for (TextureId id : app.card_title_textures) f.released.push_back(id);
    app.card_title_textures.clear();
    app.card_title_sizes.clear();

    auto& sink = f.sink;
    const float sw = f.sw, sh = f.sh;
    app.card_gradient_tex = upload_image(sink, card_gradient_image());
    // Without year and publisher the slot stays empty, and the layout then reserves no row for it.
    if (!meta.year.empty() || !meta.publisher.empty()) {
        const float p = std::clamp(0.042f * sh, 22.0f, 54.0f);
        app.card_info_tex = upload_image(sink, sink.render_label(card_info_text(meta.year, meta.publisher), p,
                                                                 outline_of(p, 0.09f, 2), text_colour(0xFFFFFF),
                                                                 text_colour(0xDCC8B4)));
    }
    if (!meta.genre.empty()) {
        const float p = std::clamp(0.036f * sh, 19.0f, 46.0f);
        app.card_genre_tex = upload_image(sink, sink.render_label(meta.genre, p, outline_of(p, 0.08f, 2),
                                                                  text_colour(0xE6D7C8), text_colour(0xB4A08C)));
    }
    // The same formula as `S` in `measures`, from which the overlap of the title lines is taken;
    // change both together.
    const float p = std::clamp(0.068f * sh, 38.0f, 90.0f);
    auto title = [&](const std::string& text) {
        return sink.render_label(text, p, outline_of(p, 0.1f, 3), text_colour(0xFFDC78), text_colour(0xFFFFFF));
    };
    RgbaImage whole = title(meta.name);
    std::vector<RgbaImage> lines;
    // Decided on the rasterised width, not on a character count: at 1920 wide the limit is 940.8,
    // so a title of 900 stays on one line and one of 1000 is split.
    if (float(whole.width) <= 0.49f * sw) {
        lines.push_back(std::move(whole));
    } else {
        for (const auto& line : split_title(meta.name)) {
            RgbaImage image = title(line);
            // A line wider than the screen is cut to what fits, with "…".
            const float room = 0.9f * sw;
            // (A text wider than a texture comes cut already: its picture
            // tells nothing of its length, so the cut may take a few turns.)
            std::size_t chars = vlm::utf8::to_u32(line).size();
            for (int turn = 0; turn < 8 && float(image.width) > room && chars > 2; ++turn) {
                // Shrinks in proportion to the overshoot: 60 characters in a picture 2000 wide
                // with room for 1728 become 51. Taking at most `chars - 1` makes each turn shorten
                // the text, even when the estimate would not.
                chars = std::min(chars - 1, std::size_t(float(chars) * room / float(image.width)));
                // Cuts from the full line each time, not from the previous result, so ellipses do
                // not pile up.
                image = title(truncate_with_ellipsis(chars, line));
            }
            lines.push_back(std::move(image));
        }
    }
    for (const auto& image : lines)
        if (auto id = upload_image(sink, image)) {
            // Id and size are added together, and an empty picture adds neither, so equal indices
            // belong to the same line.
            app.card_title_textures.push_back(*id);
            app.card_title_sizes.emplace_back(image.width, image.height);
        }
}

void draw_game_card(App& app, MenuFrame& f) {
    // Runs before the visibility test, so the textures are ready when the corner becomes free.
    // Without a game an empty record is used once, because the game counter also draws with the
    // card's gradient.
    if (app.game_meta) update_game_card(app, f, *app.game_meta);
    else if (!app.card_gradient_tex) update_game_card(app, f, GameMeta{});
    if (!corner_free(app) || !app.show_game_info || !app.game_meta) return;

    const Measures m = measures(f);
    auto& sink = f.sink;
    const std::size_t n = std::min(app.card_title_textures.size(), app.card_title_sizes.size());
    const auto A = sized(sink, app.card_info_tex), B = sized(sink, app.card_genre_tex);
    const auto gradient = app.card_gradient_tex;
    const float g1 = std::max(3.0f, 0.005f * m.sh);

    if (!app.config.cabinet_virtual_pinball) {
        const NormalCard card = normal_card(app, sink, m);
        const float s = card.s, g2 = card.g2, title_top = card.title_top, details_top = card.details_top;
        const float panel_top = card.panel_top, panel_h = card.panel_h;
        const bool top = card.top;
        // The strip is stretched over 0.6 of the screen width, but its alpha ends at 75 %: at 1920
        // wide it starts at 34.56 and has faded out by about 898.6.
        if (gradient) sprite(f, *gradient, 0.018f * m.sw, panel_top, 0.6f * m.sw, panel_h, 1.0f);
        accent_bar(f, 0.018f * m.sw, panel_top, panel_h);
        float y = title_top;
        for (std::size_t i = 0; i < n; ++i) {
            const auto [w, h] = app.card_title_sizes[i];
            sprite(f, app.card_title_textures[i], m.mx, y, float(w), float(h), 1.0f);
            // Steps by the height less the overlap, the same sum `normal_card` used for T.
            y += float(h) - s;
        }
        if (top) {
            y = details_top;
            if (A) {
                sprite(f, A->id, m.mx, y, A->w, A->h, 1.0f);
                y += A->h + g1;
            }
            if (B) sprite(f, B->id, m.mx, y, B->w, B->h, 0.9f);
        } else {
            // Walks upwards from the title, so the genre comes first and year and publisher end up
            // above it, the same reading order as in the top layout. In the example at
            // `normal_card`, y goes 958.68, 908.68, 903.28, and the upper text starts at 843.28,
            // exactly details_top.
            y = title_top - g2;
            if (B) {
                y -= B->h;
                sprite(f, B->id, m.mx, y, B->w, B->h, 0.9f);
                y -= g1;
            }
            if (A) sprite(f, A->id, m.mx, y - A->h, A->w, A->h, 1.0f);
        }
        return;
    }

    // Turned a quarter: the lines stand side by side from the left edge.
    float L = 0.0f;
    // Turned title lines do not overlap, so their full heights are added. Each detail brings one
    // gap in front of it, matching the steps of `x` below.
    for (std::size_t i = 0; i < n; ++i) L += float(app.card_title_sizes[i].second);
    if (A) L += A->h + g1;
    if (B) L += B->h + g1;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> shown(app.card_title_sizes.begin(),
                                                                     app.card_title_sizes.begin() + long(n));
    const float M = widest_line(A ? std::optional(std::uint32_t(A->w)) : std::nullopt,
                                B ? std::optional(std::uint32_t(B->w)) : std::nullopt, shown);
    // The texts share one centre line, placed so that the widest ends at the bottom margin. With
    // sh = 1080 and M = 600, cy is 756.24 and py is 443.28.
    const float cy = m.sh - m.mb - M / 2, py = m.sh - m.mb - M - m.pad;
    const float width = std::ceil(m.mx + L + m.pad), height = M + 2 * m.pad;
    quad(f.sink, f.white, 0, py, width, height, 0, 0, 0.12f, 0.72f);
    accent_bar(f, 0, py, height);
    if (gradient) sprite(f, *gradient, 0, py, width, height, 0.3f);
    float x = m.mx;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [w, h] = app.card_title_sizes[i];
        // After the turn the line's height lies along x, so its centre is half a height further
        // right and the next line starts one full height on.
        turned(f, app.card_title_textures[i], x + float(h) / 2, cy, float(w), float(h), 1.0f);
        x += float(h);
    }
    if (A) {
        x += g1;
        turned(f, A->id, x + A->h / 2, cy, A->w, A->h, 1.0f);
        x += A->h;
    }
    if (B) {
        x += g1;
        turned(f, B->id, x + B->h / 2, cy, B->w, B->h, 0.9f);
    }
}

void draw_game_counter(App& app, MenuFrame& f) {
    // A count of 0 hides the whole panel instead of showing a zero.
    if (!corner_free(app) || !is_top_level(app) || !app.show_game_count || app.menu_game_count == 0) return;
    const Measures m = measures(f);
    auto& sink = f.sink;
    // Rasterising is costly, so the texture is kept from frame to frame while the number stays the
    // same.
    if (!app.counter_texture || app.counter_value != app.menu_game_count) {
        release(f, app.counter_texture);
        const std::string text = replace_all(app.texts->game_count, "{n}", std::to_string(app.menu_game_count));
        app.counter_texture = upload_image(
            sink, sink.render_label(text, m.S, outline_of(m.S, 0.09f, 2), text_colour(0xffdc78), text_colour(0xffffff)));
        app.counter_value = app.menu_game_count;
    }
    const auto text = sized(sink, app.counter_texture);
    // Leaves before the background is drawn, so no empty panel appears without its text.
    if (!text) return;
    const float tw = text->w, th = text->h;
    const auto gradient = app.card_gradient_tex;
    if (!app.config.cabinet_virtual_pinball) {
        const float y = app.wheel_view == 2 ? m.mb : m.sh - m.mb - th;
        if (gradient) sprite(f, *gradient, 0.018f * m.sw, y - m.pad, 0.6f * m.sw, th + 2 * m.pad, 1.0f);
        accent_bar(f, 0.018f * m.sw, y - m.pad, th + 2 * m.pad);
        sprite(f, text->id, m.mx, y, tw, th, 0.92f);
        return;
    }
    // The turned card's placement with a single text: `tw` takes the role of the widest line, and
    // the text's height sets the panel's width.
    const float cx = th / 2 + m.mx, cy = m.sh - m.mb - tw / 2;
    const float by = m.sh - m.mb - tw - m.pad, bw = std::ceil(th + m.mx + m.pad), bh = tw + 2 * m.pad;
    quad(sink, f.white, 0, by, bw, bh, 0, 0, 0.12f, 0.72f);
    accent_bar(f, 0, by, bh);
    if (gradient) sprite(f, *gradient, 0, by, bw, bh, 0.3f);
    turned(f, text->id, cx, cy, tw, th, 0.92f);
    // The turned layout's geometry, once in the process's life.
    static std::atomic<bool> logged{false};
    // `exchange` sets the flag and returns its old value in one step, so only the first call logs.
    // `tx` and `ty_vp` are the corner of the text before its turn, so `tx` can be negative: cx
    // 97.6 with tw 400 is logged as -102.
    if (!logged.exchange(true))
        vlm::log::warn(kLogTarget, "[VP_COUNT] geometria del contador",
                       {{"sw", log_int(m.sw)}, {"sh", log_int(m.sh)}, {"tw", log_int(tw)}, {"th", log_int(th)},
                        {"margin_x", log_int(m.mx)}, {"margin_b", log_int(m.mb)}, {"bg_pad_y", log_int(m.pad)},
                        {"tx", log_int(cx - tw / 2)}, {"ty_vp", log_int(cy - th / 2)}, {"vp_bg_x", 0},
                        {"vp_bg_y", log_int(by)}, {"vp_bg_w", log_int(bw)}, {"vp_bg_h", log_int(bh)}});
}

SystemPickerRows system_picker_rows(std::size_t count, std::uint64_t cursor) {
    SystemPickerRows rows;
    if (count == 0) return rows;
    // 0.62 is the share of the screen height meant for the list and 0.066 the share of one row
    // with its gap, as in `draw_system_picker`: 9.39, so 9 rows.
    const std::size_t vis = std::max<std::size_t>(3, static_cast<std::size_t>(std::floor(0.62 / 0.066)));
    // `count - 1` is sound only because an empty list has already returned; on 0 it would wrap.
    const std::size_t sel = static_cast<std::size_t>(std::min<std::uint64_t>(cursor, count - 1));
    rows.shown = std::min(count, vis);
    if (vis < count) {
        // Keeps the cursor near the middle of the window, then holds the window inside the list.
        // With 20 systems and 9 rows, cursor 2 gives first row 0, cursor 10 gives 6, and cursor 19
        // gives 15, limited to 11 so that the last row is the last system.
        rows.first = sel >= rows.shown / 2 ? sel - rows.shown / 2 : 0;
        rows.first = std::min(rows.first, count - rows.shown);
    }
    rows.more_above = rows.first > 0;
    rows.more_below = rows.first + rows.shown < count;
    return rows;
}

void draw_system_picker(App& app, MenuFrame& f) {
    if (!app.system_picker_open || app.systems.empty()) return;
    auto& sink = f.sink;
    const auto& tx = *app.texts;
    const float sw = f.sw, sh = f.sh;
    const std::size_t n = app.systems.size();
    // Clamped the same way as in `system_picker_rows`, so the highlighted system lies inside the
    // visible window.
    const std::size_t sel = static_cast<std::size_t>(std::min<std::uint64_t>(app.system_picker_index, n - 1));
    const SystemPickerRows rows = system_picker_rows(n, app.system_picker_index);
    const float W = 0.42f * sw, rowh = 0.06f * sh, gap = 0.006f * sh, pitch = rowh + gap, header = 0.058f * sh,
                pad = 0.028f * sh, footer = 0.038f * sh;
    // The box grows with the rows shown: at 1080 high, nine rows give 62.64 + 30.24 + 641.52 +
    // 30.24 + 41.04 = 805.68, so it starts at y 137.16.
    const float H = header + pad + float(rows.shown) * pitch + pad + footer;
    const float x0 = (sw - W) / 2, y0 = (sh - H) / 2;

    // Darkens the whole screen first; the box and its contents are recorded after it so that they
    // lie on top.
    quad(sink, f.white, 0, 0, sw, sh, 0, 0, 0, 0.78f);
    quad(sink, f.white, x0, y0, W, H, 0.05f, 0.09f, 0.16f, 0.97f);
    draw_panel_border(sink, f.white, app.overlay_clock, x0, y0, W, H);
    auto title = frame_text(f, sink.render_plain(std::string(tx.mode), std::clamp(0.032f * sh, 13.0f, 26.0f)));
    auto [tw, th] = size_of(sink, title);
    draw::text_at(sink, title, x0 + (W - tw) / 2, y0 + (header - th) / 2, 0.2f, 0.85f, 1.0f, 1.0f);
    quad(sink, f.white, x0 + 0.04f * W, y0 + header, 0.92f * W, 1.5f, 0.2f, 0.6f, 0.9f, 0.5f);

    const float top = y0 + header + pad;
    const float name_size = std::clamp(0.44f * rowh, 12.0f, 22.0f);
    for (std::size_t i = 0; i < rows.shown && rows.first + i < n; ++i) {
        const std::size_t index = rows.first + i;
        const float y = top + float(i) * pitch;
        const bool selected = index == sel;
        if (selected) quad(sink, f.white, x0 + 4, y, W - 8, rowh, 0.1f, 0.28f, 0.48f, 0.9f);
        else quad(sink, f.white, x0 + 4, y, W - 8, rowh, 0.08f, 0.12f, 0.2f, 0.7f);
        if (selected) {
            quad(sink, f.white, x0 + 4, y, 3.5f, rowh, 0.22f, 0.82f, 1.0f, 1.0f);
            quad(sink, f.white, x0 + 4, y, 0.88f * W, 1.5f, 0.3f, 0.78f, 1.0f, 0.55f);
        }
        // Only names inside the window are rasterised, as these textures last a single frame.
        auto name = frame_text(f, sink.render_plain(app.systems[index].name, name_size));
        std::tie(tw, th) = size_of(sink, name);
        if (selected) draw::text_at(sink, name, x0 + 0.05f * W, y + (rowh - th) / 2, 1, 1, 1, 1);
        else draw::text_at(sink, name, x0 + 0.05f * W, y + (rowh - th) / 2, 0.72f, 0.82f, 0.96f, 1);
    }
    // Wedges of four bars pointing at the list where more systems wait.
    const float s = 0.012f * sh, cx = x0 + W / 2;
    for (int j = 0; j < 4; ++j) {
        // The bars narrow from s to 2/3 s, 1/3 s and 0. The upper wedge narrows downwards and the
        // lower one upwards, so both tips face the rows.
        const float fj = float(j) / 3.0f, w = (1 - fj) * s;
        if (rows.more_above)
            quad(sink, f.white, cx - w / 2, top - 1.5f * s + 0.5f * fj * s, w, 0.28f * s, 0.3f, 0.78f, 1.0f, 0.8f);
        if (rows.more_below) {
            const float base = top + float(rows.shown) * pitch + gap;
            quad(sink, f.white, cx - w / 2, base + s / 2 - fj * s / 2, w, 0.28f * s, 0.3f, 0.78f, 1.0f, 0.8f);
        }
    }
    // The footer stays inside the box, drawn smaller on a small screen.
    auto foot = frame_text(f, sink.render_plain(std::string(tx.picker_footer), std::clamp(0.022f * sh, 16.0f, 26.0f)));
    std::tie(tw, th) = size_of(sink, foot);
    // One factor for both directions keeps the letters' proportions, and 1 as a limit prevents
    // enlarging. At 600 high the footer is 22.8, so a text 30 high is drawn at 0.76 if its width
    // allows. The tests for 0 avoid a division by zero when there is no texture.
    const float k = std::min({1.0f, tw > 0 ? (W - 16) / tw : 1.0f, th > 0 ? footer / th : 1.0f});
    if (foot)
        sink.overlay_sprite(draw::sprite_of(*foot, x0 + (W - k * tw) / 2, y0 + H - footer + (footer - k * th) / 2, k * tw,
                                            k * th, 0.65f, 0.75f, 0.88f, 0.9f));
}

}  // namespace vlm_vizodu
