#include "vizodu/src/main/themes/theme_context.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/path.h"
#include "vizodu/renderer/media_lookup.h"
#include "vizodu/src/main/shell/log_events.h"
#include "vizodu/src/main/wheel/navigation.h"

namespace vlm_vizodu {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;
using vlm_theme::ThemeImageKind;

namespace {

constexpr vlm_theme::AnimType kPixelate = 27;

// Frees every distinct texture of the special-art slots once and empties
// them with their sizes.
void drop_special_art_textures(App& app) {
    std::set<TextureId> freed;
    for (auto& slot : app.special_art_textures) {
        if (slot && app.renderer && freed.insert(*slot).second) app.renderer->free_texture(*slot);
        slot.reset();
    }
    app.special_art_sizes.fill(std::nullopt);
}

// The folder system of the current context: the system when known, else
// "Main Menu".
std::string folder_system(const App& app) {
    return app.main_menu_context() ? std::string(kMainMenu) : app.current_system;
}

std::optional<RendererTextures> renderer_textures(App& app) {
    if (!app.renderer) return std::nullopt;
    return RendererTextures(*app.renderer);
}

// The theme's embedded background video goes to a file of its own in the
// process's private temporary folder (a replaced player may still read the
// previous one) and plays in a loop.
void start_background_video(App& app, const std::vector<std::uint8_t>& flv) {
    static std::atomic<std::uint32_t> sequence{0};
    auto dir = vlm::process_temp_dir();
    if (!dir) {
        log_events::bg_video_write_failed(dir.error().chain());
        return;
    }
    const auto path = *dir / fmt::format("vlm_bg_embedded-{}.flv", sequence.fetch_add(1));
    auto written = vlm::write_file_atomic(
        path, std::string_view(reinterpret_cast<const char*>(flv.data()), flv.size()));
    if (!written) {
        log_events::bg_video_write_failed(written.error().chain());
        return;
    }
    MpvPlayer player(app.base_dir);
    player.load(path.string(), false);
    app.bg_video_player.emplace(std::move(player));
    log_events::bg_video_started(path.string());
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> theme_screen_size(const App& app) {
    if (app.renderer) return app.renderer->surface_size();
    return {app.window_size[0], app.window_size[1]};
}

ThemeManager make_placeholder_theme(App& app, std::uint32_t w, std::uint32_t h) {
    ThemeManager placeholder(w, h);
    if (app.theme) {
        auto players = app.theme->take_swf_players();
        if (players.background || players.artwork_count() > 0) placeholder.install_swf_players(std::move(players));
    }
    return placeholder;
}

void upload_theme_images(App& app, TextureOps* textures, bool replace_background) {
    if (!app.theme) return;
    auto images = std::exchange(app.theme->pending_images, {});
    if (images.empty()) return;
    // Artwork of a pixelating slot keeps its pixels for the pixelated copies.
    std::array<std::optional<vlm_renderer::RgbaImage>, 5> kept;
    for (const auto& image : images) {
        const auto& t = image.target;
        if (t.kind != ThemeImageKind::Artwork || t.slot < 1 || t.slot > 5) continue;
        const auto& layer = app.theme->artwork_layers[t.slot - 1];
        if (layer && layer->cfg.type == kPixelate) kept[t.slot - 1] = vlm_renderer::RgbaImage{image.rgba, image.width, image.height};
    }
    if (!textures) return;
    auto store = [&](std::optional<TextureId>& slot, TextureId id) {
        if (slot && *slot != id) textures->release(*slot);
        slot = id;
    };
    if (replace_background && app.tex_sys_bg) {
        textures->release(*app.tex_sys_bg);
        app.tex_sys_bg.reset();
    }
    std::array<bool, 5> was_empty{};
    for (auto& image : images) {
        const TextureId id = textures->upload(image.rgba, image.width, image.height);
        std::vector<std::uint8_t>().swap(image.rgba);
        switch (image.target.kind) {
            case ThemeImageKind::Background: store(app.tex_sys_bg, id); break;
            case ThemeImageKind::VideoImage: store(app.tex_video_overlay, id); break;
            case ThemeImageKind::Artwork: {
                const auto slot = image.target.slot;
                if (slot < 1 || slot > 5) {
                    textures->release(id);
                    break;
                }
                was_empty[slot - 1] = !app.artwork_tex[slot - 1];
                store(app.artwork_tex[slot - 1], id);
                break;
            }
        }
    }
    for (std::size_t k = 0; k < 5; ++k) {
        if (kept[k]) app.artwork_pixels[k] = std::move(kept[k]);
        if (was_empty[k]) app.theme->restart_pixelate_on_late_texture(k);
    }
}

namespace {

// The context theme becomes the theme on screen: a placeholder holding the
// players of the one it replaces (and the prewarmed seed player, the first
// time), with the archive's content when one was read. The old background
// goes even when the new theme brings none.
void install_context_theme(App& app, std::optional<vlm_theme::ThemeContent> content) {
    const auto [w, h] = theme_screen_size(app);
    ThemeManager theme = make_placeholder_theme(app, w, h);
    if (app.seed_swf_player) {
        warn(kLogTarget, "[swf_prewarm] inyectando player semilla en ThemeManager.swf_background");
        theme.inject_seed_player(std::move(app.seed_swf_player));
    }
    if (content) theme.apply_content(std::move(*content));
    app.theme.emplace(std::move(theme));
    auto textures = renderer_textures(app);
    upload_theme_images(app, textures ? &*textures : nullptr, true);
}

// The answer for the Main Menu's own theme. It is dropped when the
// selection's theme is on its way or on screen already.
void poll_context_theme(App& app) {
    if (!app.pending_context_theme_rx) return;
    auto polled = app.pending_context_theme_rx->try_recv();
    if (polled.status == vlm::OneshotStatus::pending) return;
    app.pending_context_theme_rx.reset();
    if (!polled.value || !app.main_menu_context()) return;
    if (app.pending_theme_rx || app.current_theme_zip) {
        debug(kLogTarget, "[theme] theme del Main Menu descartado — ya llega el de la selección");
        return;
    }
    const bool has_content = polled.value->content.has_value();
    install_context_theme(app, std::move(polled.value->content));
    if (has_content) attach_swf(app);
}

}  // namespace

void load_theme_with_fallback(App& app) {
    app.current_theme_zip.reset();
    app.pending_context_theme_rx.reset();
    const bool main_menu = app.main_menu_context();
    // A system's context has no theme of its own; the first theme of all
    // takes the seed player at once.
    if (!main_menu || !app.theme || app.seed_swf_player) install_context_theme(app, std::nullopt);
    if (!main_menu) return;
    // The Main Menu's archive is read in the background like a game's; the
    // picture on screen stays until it is there.
    auto [tx, rx] = vlm::oneshot<ThemeReply>();
    app.pending_context_theme_rx.emplace(std::move(rx));
    ThemeTaskRequest request{app.base_dir, app.current_system, app.current_system, "", true, std::move(tx)};
    if (app.services.runtime) {
        asio::post(*app.services.runtime, [r = std::make_shared<ThemeTaskRequest>(std::move(request))]() mutable {
            theme_resolve_task(std::move(*r));
        });
    } else {
        // No task runtime (a test's state): read it here.
        theme_resolve_task(std::move(request));
        poll_context_theme(app);
    }
}

void load_system_settings_ini(App& app) {
    auto path = vlm::join_path_case_insensitive(app.base_dir, {"Media", folder_system(app), "Settings.ini"});
    std::array<vlm_theme::SpecialArtDef, 3> defs{};
    std::error_code ec;
    if (path && std::filesystem::exists(*path, ec)) {
        auto text = vlm::read_file(*path);
        if (text)
            defs = vlm_theme::parse_special_art(*text);
        else
            debug(kLogTarget, "No se pudo leer Settings.ini — usando defaults de SpecialArt",
                  {{"error", text.error().chain()}});
    }
    float w = 1920.0f, h = 1080.0f;
    if (app.renderer) {
        auto [sw, sh] = app.renderer->surface_size();
        w = float(sw);
        h = float(sh);
    }
    std::array<vlm_theme::SpecialArtState, 3> states;
    for (std::size_t i = 0; i < 3; ++i) states[i] = vlm_theme::SpecialArtState::start(defs[i], w, h);
    app.special_art = states;
    drop_special_art_textures(app);
}

void request_special_art(App& app, const std::string& game, const std::optional<std::string>& system_override) {
    const std::string system = system_override ? *system_override : app.current_system;
    const std::string folder = system_override ? system : folder_system(app);
    drop_special_art_textures(app);
    if (app.special_art)
        for (auto& s : *app.special_art) s = vlm_theme::SpecialArtState::start(s.def, s.screen_w, s.screen_h);
    // The game key comes from game data: the lookup refuses a name that
    // would lead out of the folder, so such a key falls to the defaults.
    const std::string names[] = {game + ".png", game + ".gif", "default.png", "default.gif"};
    auto dir = vlm::join_path_case_insensitive(app.base_dir, {"Media", folder, "Images", "Special"});
    if (!dir || !app.asset_loader) return;
    for (const auto& name : names) {
        auto file = vlm_renderer::resolve_case_insensitive(*dir, name);
        if (!file) continue;
        auto key = vlm_renderer::AssetKey::special_art(system, game);
        if (auto old = app.asset_loader->forget(key); old && app.renderer) app.renderer->free_texture(*old);
        app.asset_loader->request_path(std::move(key), *file);
        return;
    }
}

// ---- the background theme task

void theme_resolve_task(ThemeTaskRequest request) {
    const auto candidates = vlm_renderer::resolve_theme_candidates(request.root, request.system, request.game,
                                                                    request.parent_name, request.is_main_menu);
    debug(kLogTarget, "[theme] candidatos resueltos en background",
          {{"game", request.game}, {"candidates", candidates.size()}});
    ThemeReply reply{request.game, std::nullopt, std::nullopt};
    for (const auto& path : candidates) {
        // Read whole only below the theme reader's cap: a huge file is
        // skipped before it is read.
        auto content = vlm_theme::read_theme_archive(path);
        if (!content) {
            warn(kLogTarget,
                 content.error().unpacking ? "[theme] extract_zip falló, probando siguiente"
                                           : "[theme] no se pudo leer ZIP",
                 {{"error", content.error().error.chain()}, {"path", path.string()}});
            continue;
        }
        debug(kLogTarget, "[theme] ZIP extraído OK (background)", {{"game", request.game}, {"path", path.string()}});
        reply.zip = path;
        reply.content = std::move(*content);
        break;
    }
    if (!reply.content) debug(kLogTarget, "[theme] sin theme disponible", {{"game", request.game}});
    // A dropped receiver (a newer request) discards the answer.
    (void)request.reply.send(std::move(reply));
}

// ---- the frame's stage for the answer

void poll_pending_theme(App& app) {
    poll_context_theme(app);
    if (!app.pending_theme_rx) return;
    auto polled = app.pending_theme_rx->try_recv();
    if (polled.status == vlm::OneshotStatus::pending) return;
    app.pending_theme_rx.reset();
    if (!polled.value) return;
    ThemeReply& reply = *polled.value;
    if (reply.game != app.theme_game.value_or("")) {
        debug(kLogTarget, "[theme] respuesta async stale — descartada",
              {{"arrived", reply.game}, {"current", app.theme_game.value_or("")}});
        return;
    }
    const bool has_content = reply.content.has_value();
    app.current_theme_zip = reply.zip;
    if (app.config.cabinet_virtual_pinball) {
        app.transition.reset();
        app.snapshot_precaptured = false;
    } else if (app.transition) {
        log_events::theme_transition_already_started();
    } else {
        start_transition(app);
    }
    if (!has_content && !app.video_mode) {
        app.video_fullscreen_fallback = true;
        log_events::theme_fullscreen_fallback(reply.game);
    } else {
        app.video_fullscreen_fallback = false;
    }
    app.bg_video_player.reset();
    const auto [w, h] = theme_screen_size(app);
    ThemeManager theme = make_placeholder_theme(app, w, h);
    if (reply.content) {
        if (reply.content->background_video_flv) {
            start_background_video(app, *reply.content->background_video_flv);
            reply.content->background_video_flv.reset();
        }
        theme.apply_content(std::move(*reply.content));
    }
    app.theme.emplace(std::move(theme));
    if (has_content) attach_swf(app);

    auto textures = renderer_textures(app);
    upload_theme_images(app, textures ? &*textures : nullptr, false);

    // Artwork the archive did not bring, from the media folders.
    if (auto art = std::exchange(app.pending_artwork, std::nullopt)) {
        if (art->game == reply.game && art->is_game && !art->game.empty() && app.asset_loader) {
            std::vector<vlm_renderer::AssetKey> keys;
            std::string needed;
            for (std::size_t k = 0; k < 5; ++k) {
                if (!app.theme->artwork_layers[k] || app.theme->artwork_from_zip[k]) continue;
                keys.push_back(vlm_renderer::AssetKey::artwork(art->system, art->game, std::uint8_t(k + 1)));
                needed += needed.empty() ? fmt::format("{}", k + 1) : fmt::format(", {}", k + 1);
            }
            log_events::theme_external_artwork(art->game, art->system, "[" + needed + "]");
            for (const auto& key : keys) app.asset_loader->request(key);
            for (auto id : app.asset_loader->evict_artwork_except(keys))
                if (app.renderer) app.renderer->free_texture(id);
        }
        request_special_art(app, reply.game, art->other_system);
    }
    if (auto video = std::exchange(app.pending_video, std::nullopt); video && video->game == reply.game) {
        log_events::theme_deferred_video(video->game, video->system, video->parent, has_content);
        if (app.video) app.video->set_game(video->system, video->game, video->name, video->parent);
    }
    log_events::theme_applied(reply.game);
}

// ---- SWF attach and focus

void attach_swf(App& app) {
    warn(kLogTarget, "attach_swf: iniciando");
    if (!app.renderer) {
        warn(kLogTarget, "attach_swf: renderer=None, abortando");
        return;
    }
    if (!app.theme) {
        warn(kLogTarget, "attach_swf: theme=None");
        return;
    }
    warn(kLogTarget, "attach_swf: llamando attach_gpu (build async en background thread)");
    if (auto started = app.theme->attach_gpu(); !started)
        warn(kLogTarget, "attach_swf FALLO al despachar thread", {{"error", started.error().chain()}});
    else
        warn(kLogTarget, "attach_swf: build delegado — players se instalarán en próximo frame");
}

}  // namespace vlm_vizodu
