// What follows every change of the wheel's selection: art prefetch, the
// theme (kept, an empty one in video mode, or the game's own read in the
// background), the screen transition, the preview video (now or once the
// theme is there), artwork and special art, the backglass, the SWF
// selection event and the selection's texts. Also the transition start and
// the release of a theme's textures.
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <memory>

#include "common/log.h"
#include "common/thread.h"
#include "vizodu/renderer/media_lookup.h"
#include "vizodu/theme/archive.h"
#include "vizodu/src/main/backglass/backglass.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/themes/theme_context.h"

namespace vlm_vizodu {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;

namespace {

// Empties the slot even without a renderer, so no later step can draw or free an id that is
// already gone.
void free_slot(App& app, std::optional<TextureId>& slot) {
    if (slot && app.renderer) app.renderer->free_texture(*slot);
    slot.reset();
}

// The values every step reads, from the selected entry.
struct Selection {
    // Empty when there is no wheel or its index is past the last entry; the strings below then
    // stay empty too, apart from system, which falls back to the current one.
    std::optional<WheelItem> item;
    std::string game, parent, name, system;
    // Set only in global search, and only when the entry belongs to a system other than the
    // current one.
    std::optional<std::string> other_system;
    bool is_main_menu = false, is_game = false;
};

// Takes copies from the entry, so the steps of one change all work from the same values whatever
// they alter in the app. The game is the rom, or the name where the rom is empty: an entry with no
// rom and the name "Chess" gives the game "Chess".
Selection selection_of(const App& app) {
    Selection s;
    if (app.wheel && app.wheel->selected < app.wheel->items.size()) s.item = app.wheel->items[app.wheel->selected];
    if (s.item) {
        s.game = s.item->rom.empty() ? s.item->name : s.item->rom;
        s.parent = s.item->clone_of;
        s.name = s.item->name;
    }
    // With current_system "A" and an entry whose gemus is "B", global search gives system "B" and
    // other_system "B". Outside global search the same entry gives system "A" and no other_system.
    s.system = app.global_search_mode && s.item && !s.item->gemus.empty() ? s.item->gemus : app.current_system;
    if (app.global_search_mode && s.system != app.current_system) s.other_system = s.system;
    s.is_main_menu = !s.other_system && app.main_menu_context();
    s.is_game = app.is_known_system(app.current_system) || app.global_search_mode;
    return s;
}

// The old screen is kept before the theme goes (once per change).
bool snapshot_due(const App& app) { return app.engine_ready && !app.intro_playing && !app.snapshot_precaptured; }

// The placeholder is built completely before emplace destroys the old theme, because building it
// still reads the app.
void replace_with_placeholder(App& app) {
    const auto [w, h] = theme_screen_size(app);
    ThemeManager placeholder = make_placeholder_theme(app, w, h);
    app.theme.emplace(std::move(placeholder));
}

// Video mode: the video fills the screen over an empty theme; a change of
// game blends over from the old screen. True when the game is unchanged.
bool video_mode_theme(App& app, const Selection& s) {
    // theme_game holds the game the last theme step ran for, so coming back to the same game
    // leaves the textures, the theme and any running transition alone.
    const bool same_game = app.theme_game == s.game;
    if (!same_game) {
        if (!app.config.cabinet_virtual_pinball && snapshot_due(app)) {
            // The capture has to come before the release below, which frees the pictures the old
            // screen is made of. The flag then tells start_transition to use this capture instead
            // of taking one of the placeholder.
            if (app.renderer) app.renderer->capture_snapshot();
            app.snapshot_precaptured = true;
        }
        release_theme_textures(app);
        replace_with_placeholder(app);
        app.theme_game = s.game;
    }
    // after_navigation defers the video only while this is false, so in video mode the video
    // starts in the same call. A theme load still under way loses its receiver, so its result
    // can't replace the empty theme.
    app.theme_reused = true;
    app.pending_theme_rx.reset();
    if (!same_game) {
        // A pinball cabinet changes without a blend: a running transition ends, and the flag is
        // cleared because no transition will use it up.
        if (app.config.cabinet_virtual_pinball) {
            app.transition.reset();
            app.snapshot_precaptured = false;
        } else {
            start_transition(app);
        }
    }
    return same_game;
}

// The game's own theme: kept when it comes from the archive on screen,
// else an empty placeholder while the archive is read in the background.
// The selection's theme archive: its first candidate that is there.
std::optional<std::filesystem::path> theme_archive_of(const App& app, const Selection& s) {
    // Candidates are tried in the order the lookup returns them, and the first whose status reads
    // without an error wins. The error_code overload keeps a failing path from throwing in the
    // middle of a selection change.
    for (const auto& path :
         vlm_renderer::resolve_theme_candidates(app.base_dir, s.system, s.game, s.parent, s.is_main_menu)) {
        std::error_code ec;
        (void)std::filesystem::status(path, ec);
        if (!ec) return path;
    }
    return std::nullopt;
}

// Decides between keeping the theme and loading another by comparing archives, not games, so
// neighbours that share one archive don't reload it. The comparison has to come first, since
// release_theme_textures clears current_theme_zip.
void game_theme(App& app, const Selection& s) {
    const std::optional<std::filesystem::path> chosen = theme_archive_of(app, s);
    // Both present: the paths must be equal. Both absent: also the same, as one game without an
    // archive follows another. Only one present: a change, so the load below runs even if it will
    // find no archive.
    const bool same = chosen && app.current_theme_zip ? *chosen == *app.current_theme_zip
                                                      : !chosen && !app.current_theme_zip;
    if (same) {
        debug(kLogTarget, "[theme] same-zip — reutilizando theme cargado, solo actualizando game",
              {{"game", s.game}, {"zip", chosen ? chosen->string() : std::string()}});
        app.theme_game = s.game;
        app.pending_theme_rx.reset();
        app.theme_reused = true;
        if (app.theme) (void)app.theme->broadcast_selection_changed(s.name);
        return;
    }
    // Makes after_navigation park the video and the artwork until the new theme has arrived.
    app.theme_reused = false;
    app.video_fullscreen_fallback = false;
    debug(kLogTarget, "[theme] load_game_theme async — lanzando background task",
          {{"game", s.game}, {"parent_name", s.parent}, {"system", s.system}, {"is_mm", s.is_main_menu}});
    if (snapshot_due(app)) {
        info(kLogTarget, "[theme] pre-capturando snapshot antes de release_theme_textures",
             {{"frame", app.renderer ? app.renderer->frame_count : 0}, {"game", s.game}});
        if (app.renderer) app.renderer->capture_snapshot();
        app.snapshot_precaptured = true;
    }
    release_theme_textures(app);
    app.theme_game = s.game;
    replace_with_placeholder(app);
    auto [tx, rx] = vlm::oneshot<ThemeReply>();
    // Replaces the receiver of an earlier selection's load, so when the wheel moves quickly only
    // the latest request can still deliver through pending_theme_rx.
    app.pending_theme_rx.emplace(std::move(rx));
    ThemeTaskRequest request{app.base_dir, s.system, s.game, s.parent, s.is_main_menu, std::move(tx)};
    if (app.services.runtime) {
        // The shared_ptr keeps the handler copyable, while the request inside it, with its sender,
        // is moved on to the task.
        asio::post(*app.services.runtime,
                   [r = std::make_shared<ThemeTaskRequest>(std::move(request))]() mutable {
                       theme_resolve_task(std::move(*r));
                   });
    } else {
        // No task runtime (a test's state): read it here.
        theme_resolve_task(std::move(request));
    }
}

// The preview player goes on a thread of its own: its children end there.
void drop_player_off_thread(App& app) {
    if (!app.video || !app.video->player) return;
    auto old = std::make_shared<std::optional<MpvPlayer>>(std::move(app.video->player));
    // Moving out of an optional leaves it engaged with a moved-from player, so it is reset to make
    // has_value tell the truth.
    app.video->player.reset();
    auto t = vlm::Thread::spawn("video-drop", [old]() mutable { old.reset(); });
    if (t) {
        t->detach();
    } else {
        warn(kLogTarget, "[nav_diag] thread::spawn rechazado — drop síncrono del player",
             {{"error", t.error().chain()}});
        old.reset();
    }
}

void drop_video_texture(App& app, const std::string& game) {
    if (!app.tex_video) return;
    warn(kLogTarget, "[vp_timing] tex_video DESTRUIDA → pantalla negra desde aquí", {{"game", game}});
    free_slot(app, app.tex_video);
}

// A slot whose picture a SWF player draws.
bool swf_driven(const ThemeManager& theme, std::size_t k) { return theme.artwork_swf_bytes[k].has_value(); }

// Artwork of the selection from the media folders, for the slots the
// theme places without a picture of its own.
void request_artwork(App& app, const Selection& s) {
    // With nothing selected there is no artwork to look up; the textures already on screen are
    // left as they are.
    if (s.game.empty()) {
        app.pending_artwork.reset();
        return;
    }
    std::vector<std::size_t> slots;
    if (app.theme) {
        for (std::size_t k = 0; k < 5; ++k) {
            auto& layer = app.theme->artwork_layers[k];
            // Slots without a layer have nowhere to show a picture, and slots drawn by a SWF
            // player get their frames from there.
            if (!layer || swf_driven(*app.theme, k)) continue;
            vlm_theme::init_layer_phase(*layer);
            slots.push_back(k);
        }
    }
    if (app.asset_loader) {
        std::vector<vlm_renderer::AssetKey> keys;
        // Slots count from 0 but artwork numbers from 1: slot 0 asks for artwork 1 and slot 4 for
        // artwork 5.
        for (auto k : slots) keys.push_back(vlm_renderer::AssetKey::artwork(s.system, s.game, std::uint8_t(k + 1)));
        for (const auto& key : keys) app.asset_loader->request(key);
        // Everything the loader holds for other artwork is evicted after the new requests are in.
        // It hands back texture ids, which have to be freed here.
        for (auto id : app.asset_loader->evict_artwork_except(keys))
            if (app.renderer) app.renderer->free_texture(id);
    }
    // Pictures of the theme's archive and SWF frames stay: only what came
    // for an earlier game goes.
    for (std::size_t k = 0; k < 5; ++k) {
        if (app.theme && (swf_driven(*app.theme, k) || app.theme->artwork_from_zip[k])) continue;
        free_slot(app, app.artwork_tex[k]);
    }
    request_special_art(app, s.game, s.other_system);
    // The requests are out, so the pending entry set by after_navigation must not trigger them a
    // second time.
    app.pending_artwork.reset();
}

// A global list's entry name without everything up to the first " > ".
std::string game_name_of_global(const std::string& name) {
    // The 3 is the length of the separator. "A > B" gives "B", and "A > B > C" gives "B > C",
    // because only the first separator counts.
    const auto at = name.find(" > ");
    return at == std::string::npos ? name : name.substr(at + 3);
}

GameMeta read_game_meta(const GameDb& db, const std::string& name) {
    GameMeta meta{{}, {}, {}, name};
    // Two checks: the query itself may fail, and a query that works may find no such game. Either
    // way the result carries the name alone.
    if (auto info = db.get_game_info_by_name(name); info && *info) {
        meta.year = (**info).year;
        meta.publisher = (**info).publisher;
        meta.genre = (**info).genre;
    }
    return meta;
}

// The Main Menu's game count of the selected system, or the selected
// game's information (read once per system and game in a row).
void selection_texts(App& app, const Selection& s) {
    // Cleared first, so the count of an earlier system can't stay behind when no system matches or
    // the wheel leaves the Main Menu.
    app.menu_game_count = 0;
    if (app.main_menu_context()) {
        if (!app.global_search_mode && s.item) {
            for (const auto& system : app.systems) {
                if (system.name != s.name) continue;
                app.menu_game_count = system_game_count(app, system);
                break;
            }
        }
        // Forgetting the key as well as the texts forces a fresh read when the same game is
        // selected again after a visit to the Main Menu.
        if (!app.global_search_mode) {
            app.game_meta_key.reset();
            app.game_meta.reset();
            return;
        }
    }
    if (!app.global_search_mode) {
        std::pair<std::string, std::string> key{app.current_system, s.name};
        // An empty key equals no pair, so the first selection after a reset is always read.
        if (app.game_meta_key == key) return;
        app.game_meta = app.current_db ? read_game_meta(*app.current_db, s.name) : GameMeta{{}, {}, {}, s.name};
        app.game_meta_key = std::move(key);
        return;
    }
    // In global search the entry's own system has to be opened, as current_db belongs to the
    // current one. This happens only when the system or game differs from the last key.
    const std::string game = s.item ? game_name_of_global(s.name) : std::string();
    std::pair<std::string, std::string> key{s.system, game};
    if (app.game_meta_key == key) return;
    GameMeta meta{{}, {}, {}, game};
    for (const auto& system : app.systems) {
        if (system.name != s.system) continue;
        if (auto db = GameDb::open_read_only(system.db_path, system.name))
            meta = read_game_meta(*db, game);
        else
            debug(kLogTarget, "game_meta global: no se pudo abrir DB",
                  {{"error", db.error().chain()}, {"system", s.system}});
        break;
    }
    app.game_meta = std::move(meta);
    // Stored even when the database could not be opened, so repeated calls for one entry don't try
    // the open again; the texts then hold just the name.
    app.game_meta_key = std::move(key);
}

}  // namespace

// Blends from a captured picture of the old screen to whatever is drawn next. Callers that tear
// the theme down first must capture before that and set snapshot_precaptured; otherwise the
// capture is taken here, from the screen as it is now.
void start_transition(App& app) {
    if (!app.engine_ready || app.intro_playing || !app.transitions_enabled) return;
    constexpr float kDuration = 1.1f;
    constexpr std::uint8_t kGrace = 0;
    const std::uint64_t frame = app.renderer ? app.renderer->frame_count : 0;
    const bool crt = app.renderer && app.renderer->crt.crt_active;
    const bool kept = app.snapshot_precaptured;
    info(kLogTarget,
         kept ? "[start_transition] iniciando — usando snapshot pre-capturado"
              : "[start_transition] iniciando — capturando snapshot ahora",
         {{"frame_at_snapshot", frame}, {"grace_frames", kGrace}, {"crt_active", crt},
          {"transition_index", app.transition_count}, {"duration", kDuration}});
    if (kept) app.snapshot_precaptured = false;
    else if (app.renderer) app.renderer->capture_snapshot();
    // The last transition's kind is passed along with the running count; ZoomFade stands in when
    // there is no transition to read it from.
    const auto previous = app.transition ? app.transition->kind : vlm_renderer::TransitionKind::ZoomFade;
    auto t = vlm_renderer::Transition::random(app.transition_count, previous, kDuration, kGrace);
    info(kLogTarget, "[start_transition] kind seleccionado (random)",
         {{"kind", vlm_renderer::transition_kind_name(static_cast<std::uint32_t>(t.kind))}, {"grace_frames", kGrace}});
    app.frame_stats.transition_kind = static_cast<std::uint32_t>(t.kind);
    app.frame_stats.transition_progress = 0.0f;
    ++app.transition_count;
    app.transition = t;
}

// Lets go of everything tied to the theme on screen, including the record of its archive. After
// this game_theme sees no archive, so callers compare first and capture the screen first.
void release_theme_textures(App& app) {
    app.current_theme_zip.reset();
    app.bg_video_player.reset();
    for (auto& entry : app.pixelate_cache) {
        free_slot(app, entry.texture);
        // A block of 0 goes with the emptied texture, so the cache entry keeps no trace of the
        // picture it was made from.
        entry.block = 0;
    }
    for (auto& pixels : app.artwork_pixels) pixels.reset();
    free_slot(app, app.tex_theme_bg);
    free_slot(app, app.tex_video_overlay);
    free_slot(app, app.tex_video);
    for (auto& slot : app.artwork_tex) free_slot(app, slot);
    // tex_sys_bg stays on screen until the next theme's pictures replace it.
}

// Identifies the selected entry; empty without a selection. In global search the system goes in
// front, split off by a control character, so the same rom in systems "A" and "B" gives two
// different keys.
std::string selected_entry_key(const App& app) {
    if (!app.wheel || app.wheel->selected >= app.wheel->items.size()) return {};
    const WheelItem& item = app.wheel->items[app.wheel->selected];
    std::string key = app.global_search_mode ? item.gemus + '\x1f' : std::string();
    return key + (item.rom.empty() ? item.name : item.rom);
}

// Skipped in video mode and on pinball cabinets, because after_navigation never reaches game_theme
// there and no archive would be read.
void open_startup_theme_reader(const App& app) {
    if (app.video_mode || app.config.cabinet_virtual_pinball) return;
    if (theme_archive_of(app, selection_of(app))) (void)vlm_theme::open_zip_reader();
}

// The order matters: the theme step sets theme_reused, which decides whether video and artwork
// start now or wait, and the texts and the selection event come last, when app.theme is already
// the one to be shown.
void after_navigation(App& app) {
    app.navigated_key = selected_entry_key(app);
    prefetch_wheel(app, app.wheel ? app.wheel->selected : 0, false);
    // Extends the time but never shortens it: 1.0 left becomes 2.3, while 4.0 left stays 4.0.
    app.wheel_show_timer = std::max(app.wheel_show_timer, 2.3f);
    app.wheel_idle_secs = 0.0f;
    app.wheel_alpha = 1.0f;
    const Selection s = selection_of(app);

    bool same_game = false;
    if (app.video_mode)
        same_game = video_mode_theme(app, s);
    else if (app.config.cabinet_virtual_pinball)
        app.video_fullscreen_fallback = true;
    else
        game_theme(app, s);

    // Recorded for every change; request_artwork clears it again below when the theme is already
    // there.
    app.pending_artwork = PendingArtwork{s.game, s.system, s.is_game, s.other_system};

    if (!app.intro_playing) {
        // Only a system's own list with a new theme on the way waits. The Main Menu, global
        // search, pinball cabinets and a kept theme go straight on.
        const bool deferred = !app.main_menu_context() && !app.global_search_mode && !app.theme_reused &&
                              !app.config.cabinet_virtual_pinball;
        if (deferred) {
            warn(kLogTarget, "[after_navigation] sistema — video diferido hasta theme async",
                 {{"game", s.game}, {"system", s.system}});
            drop_player_off_thread(app);
            if (app.video) app.video->static_image.reset();
            free_slot(app, app.tex_video);
            // Holds what set_game needs, so the video can be started later without reading the
            // selection again.
            app.pending_video = PendingVideo{s.system, s.game, s.name, s.parent};
        } else {
            warn(kLogTarget, "[after_navigation] video inmediato",
                 {{"game", s.game}, {"system", s.system}, {"theme_reused", app.theme_reused}});
            // Without a selection the video on screen (the system's) stays.
            bool drop = !same_game && s.item;
            // With a video manager the old texture goes only if the selected game has a video to
            // take its place. For an unchanged game a player must be running as well, otherwise
            // the picture on screen would vanish with nothing to redraw it.
            if (app.video && s.item) {
                const bool has = app.video->has_video(s.system, s.game, s.name, s.parent);
                drop = same_game ? has && app.video->player.has_value() : has;
            }
            if (drop) drop_video_texture(app, s.game);
            // Must run before set_game, while static_image still names the picture on screen. The
            // loader forgets the entry and returns its texture, if there was one, to be freed
            // here.
            if (app.video && app.asset_loader && app.video->static_image)
                if (auto old = app.asset_loader->forget(vlm_renderer::AssetKey::static_video_image(
                        s.system, app.video->static_image->string()));
                    old && app.renderer)
                    app.renderer->free_texture(*old);
            warn(kLogTarget, "[nav_diag] antes de vm.set_game", {{"game", s.game}, {"system", s.system}});
            if (app.video && s.item) app.video->set_game(s.system, s.game, s.name, s.parent);
            warn(kLogTarget, "[nav_diag] después de vm.set_game", {{"game", s.game}});
            app.pending_video.reset();
            if (app.theme_reused && !app.video_mode) {
                // A kept theme without an archive is only a placeholder, so the video takes the
                // whole screen; with an archive the theme places it.
                app.video_fullscreen_fallback = !app.current_theme_zip;
                if (app.video_fullscreen_fallback)
                    warn(kLogTarget, "[theme] sin ZIP — activando fallback video a pantalla completa",
                         {{"game", s.game}});
            }
            if (app.theme_reused) request_artwork(app, s);
        }
    }

    if (!s.game.empty()) update_backglass(app, s.game);
    if (app.theme) (void)app.theme->broadcast_selection_changed(s.name);
    selection_texts(app, s);
}

}  // namespace vlm_vizodu
