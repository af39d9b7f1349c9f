// Start-up's built-in pictures and fixed texts as textures.
#include "vizodu/src/main/shell/builtin_images.h"

#include <array>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/renderer/image_decode.h"
#include "vizodu/renderer/text.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/shell/src/shell_internal.h"
#include "vizodu/src/main/shell/startup.h"

namespace vlm_vizodu {

namespace {

using vlm::log::debug;
using vlm::log::info;
using vlm_renderer::RgbaImage;

// Counts the pictures from the last enumerator, so Arrow must stay last: a picture added after it
// would get no slot in the array.
constexpr std::size_t kBuiltinCount = std::size_t(BuiltinImage::Arrow) + 1;
using DecodedBuiltins = std::array<std::optional<RgbaImage>, kBuiltinCount>;

// Slots follow the enumerator values from 0 up. A picture that fails to decode leaves its slot
// empty and does not stop the others.
DecodedBuiltins decode_all_builtins() {
    DecodedBuiltins out;
    for (std::size_t i = 0; i < kBuiltinCount; ++i)
        if (auto decoded = vlm_renderer::decode_image_data(builtin_png(BuiltinImage(i)))) out[i] = std::move(*decoded);
    return out;
}

// The pictures decoded once for the process, on a thread of their own
// from `prefetch_builtin_images` on.
std::mutex g_builtins_mutex;
std::shared_future<DecodedBuiltins> g_builtins;
// The text fonts read from disk on another thread, for the first frame's labels.
std::future<void> g_fonts_read;

// Gives the one decoded set, waiting for it if the prefetch is still at work. The reference stays
// good after the local future is gone, because g_builtins holds the same shared result.
const DecodedBuiltins& decoded_builtins() {
    std::shared_future<DecodedBuiltins> pending;
    {
        // The lock covers only the choice of the future. Waiting happens after it is released, so
        // a slow decode does not hold up others at the mutex.
        std::lock_guard lock(g_builtins_mutex);
        // Without a prefetch the work is deferred: it runs inside the first get() below, on the
        // thread that asks.
        if (!g_builtins.valid()) g_builtins = std::async(std::launch::deferred, decode_all_builtins).share();
        pending = g_builtins;
    }
    return pending.get();
}

// A decoded picture; one that failed to decode is left out.
const std::optional<RgbaImage>& decode(BuiltinImage image) { return decoded_builtins()[std::size_t(image)]; }

// Uploads a decoded picture into the slot; the log line names its size.
bool upload(App& app, std::optional<TextureId>& slot, const RgbaImage& image) {
    // Without a renderer the slot is left as it was. A texture already in the slot is not freed
    // here, so the caller frees it first.
    if (!app.renderer) return false;
    slot = app.renderer->upload_rgba(image.pixels, image.width, image.height);
    return true;
}

// Needs a renderer, which the callers check. It replaces the slot's texture and frees the old one.
void rasterise(App& app, std::optional<TextureId>& slot, const std::string& text, float size) {
    const RgbaImage image = vlm_renderer::render_text(text, size);
    // Text that gives an empty image keeps the texture the slot already had.
    if (image.width == 0 || image.height == 0) return;
    if (slot) app.renderer->free_texture(*slot);
    slot = app.renderer->upload_rgba(image.pixels, image.width, image.height);
}

}  // namespace

// Does nothing once a decode is set up, whether by an earlier call or by decoded_builtins.
void prefetch_builtin_images() {
    std::lock_guard lock(g_builtins_mutex);
    if (g_builtins.valid()) return;
    try {
        g_builtins = std::async(std::launch::async, decode_all_builtins).share();
        // The future is kept in a global because the destructor of one made by std::async waits
        // for its task, which would make this call as slow as the font reading.
        g_fonts_read = std::async(std::launch::async, [] {
            auto& text = vlm_renderer::TextRasteriser::system();
            (void)text.regular_font();
            (void)text.bold_font();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the pictures are decoded, and the fonts read,
        // when first asked for.
    }
}

// Slots 0 to 12 map to the enumerators one higher, so slot 5 gives value 6. The two favourites
// slots are named outright, and a slot above 14 is held at value 13 and so stays in range.
BuiltinImage sidebar_icon_image(std::size_t slot) {
    if (slot == 13) return BuiltinImage::IconFavourites;
    if (slot == 14) return BuiltinImage::IconGlobalFavourites;
    return BuiltinImage(std::min<std::size_t>(slot, 12) + 1);
}

// The small margin lets a slide that stops just short of -1 count as hidden: -0.9995 shows
// nothing, -0.5 needs the icons.
bool frame_shows_builtin_images(const App& app) {
    return app.no_systems || app.about_open || app.letter_picker_open || app.sidebar_slide > -0.999f;
}

// Waits until the first frame has been shown, unless that frame itself needs the pictures. The
// flag is cleared before loading, so the load runs once even if a picture fails.
void load_pending_builtin_images(App& app, bool first_frame_shown) {
    if (!app.builtin_images_pending || !(first_frame_shown || frame_shows_builtin_images(app))) return;
    app.builtin_images_pending = false;
    load_builtin_images(app);
}

// Fills four independent groups: logo, sidebar icons, letter arrow and about texts. Without a
// renderer nothing is uploaded.
void load_builtin_images(App& app) {
    const auto& tx = *app.texts;
    const auto& keys = app.profile_keys;
    // Both branches fill the same logo slot. With no systems the logo and the three lines are made
    // anew on each call and the old textures freed; otherwise the logo is loaded only into an
    // empty slot.
    if (app.no_systems) {
        if (const auto& logo = decode(BuiltinImage::Logo)) {
            if (app.logo_texture && app.renderer) app.renderer->free_texture(*app.logo_texture);
            if (upload(app, app.logo_texture, *logo))
                info(kLogTarget, "no-databases logo cargado", {{"w", logo->width}, {"h", logo->height}});
        }
        // The lines name the start and exit keys, so they depend on the language and on the
        // current profile.
        const auto lines = shell_detail::no_databases_lines(app.language, keys.key_start, keys.key_exit);
        if (app.renderer) {
            const float sizes[3] = {46.0f, 30.0f, 24.0f};
            for (std::size_t i = 0; i < 3; ++i) rasterise(app, app.no_databases_texts[i], lines[i], sizes[i]);
            debug(kLogTarget, "no-databases text textures pre-rasterized");
        }
    } else if (!app.logo_texture) {
        if (const auto& logo = decode(BuiltinImage::Logo); logo && upload(app, app.logo_texture, *logo))
            info(kLogTarget, "about logo cargado", {{"w", logo->width}, {"h", logo->height}});
    }
    // The first slot stands for the whole set.
    if (!app.sidebar_icons[0] && app.renderer) {
        for (std::size_t i = 0; i < app.sidebar_icons.size(); ++i) {
            const auto& icon = decode(sidebar_icon_image(i));
            if (icon && upload(app, app.sidebar_icons[i], *icon))
                debug(kLogTarget, "sidebar icon cargado", {{"i", i}, {"w", icon->width}, {"h", icon->height}});
        }
    }
    if (!app.letter_arrow_texture)
        if (const auto& arrow = decode(BuiltinImage::Arrow); arrow && upload(app, app.letter_arrow_texture, *arrow))
            debug(kLogTarget, "letter picker arrow cargado", {{"w", arrow->width}, {"h", arrow->height}});
    // Texts already made are kept, in the language they were made in, until the first slot is
    // emptied.
    if (!app.about_texts[0] && app.renderer) {
        const std::string lines[5] = {
            fmt::format("Velmora  v{}", startup::kVersion),
            std::string(tx.tagline),
            std::string(tx.based_on),
            "FFmpeg (LGPLv3)  ·  SQLite (Public Domain)  ·  Velmora SWF player (own code)",
            "https://velmora.org",
        };
        // Sizes pair with the lines above by position.
        const float sizes[5] = {44.0f, 26.0f, 22.0f, 16.0f, 20.0f};
        for (std::size_t i = 0; i < 5; ++i) rasterise(app, app.about_texts[i], lines[i], sizes[i]);
        debug(kLogTarget, "about text textures pre-rasterized");
    }
}

}  // namespace vlm_vizodu
