/*
 * Carries out the selection of a game: reads its details, chooses its preview media and loads its
 * backglass. The system's list goes through select_game_inner and the recent and favourite rows
 * through global_view_select; both end in apply_preview and load_backglass_b2s. The current video
 * path and loaded_media_key record what the preview holds, so that unchanged media are not started
 * again. Selecting drops an open edit, so callers ask editor_open or go through leave_edited_game
 * first.
 */
#include "desktop/src/app/collection/selection.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/thread.h"
#include "common/path.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/text.h"
#include "desktop/src/app/game_list/routines.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"
#include "vizodu/directb2s/directb2s.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSelectionTarget = "vlm_desktop::app";
// Number of recent picks kept per system, which pick_random_game leaves out of the next draw.
constexpr std::size_t kPickHistory = 10;
constexpr std::uint8_t kBackglassFocusFrames = 10;

std::string debug_form(const std::optional<std::string>& text) {
    return text ? fmt::format("Some(\"{}\")", *text) : std::string("None");
}

// ---- The two players, through the hooks when a test set them.

}  // namespace

// A hook takes the player's place completely. With neither a hook nor a player the call does
// nothing.
void stop_preview_player(DesktopApp& app) {
    if (app.media_hooks.stop_preview)
        app.media_hooks.stop_preview(app);
    else if (app.preview_player)
        app.preview_player->stop();
}

namespace {

// load_preview uses the player without testing it, so this must hold before it is called.
bool has_preview_player(const DesktopApp& app) { return app.media_hooks.load_preview || app.preview_player; }

void load_preview(DesktopApp& app, const fs::path& path) {
    if (app.media_hooks.load_preview) {
        app.media_hooks.load_preview(app, path, app.config.preview_audio);
        return;
    }
    app.preview_player->set_video_output_size(app.preview_video_size.first, app.preview_video_size.second);
    app.preview_player->load(path, app.config.preview_audio);
}

// Found content shows on the viewport, and the main window takes the focus
// back from the new window through its first frames.
void show_found_backglass(DesktopApp& app) {
    app.show_backglass = true;
    app.backglass_focus_frames = kBackglassFocusFrames;
}

// Both ways end in show_found_backglass, so a hooked start sets the same window state as a real
// one.
void start_backglass_video(DesktopApp& app, const fs::path& path) {
    if (app.media_hooks.start_backglass_video) {
        app.media_hooks.start_backglass_video(app, path);
    } else {
        auto player = std::make_unique<video::FfmpegPlayer>(app.program_dir, true);
        player->load(fs::path(vlm::utf8::lossy(path.string())), false);
        app.backglass_player = std::move(player);  // the previous one stops as it goes
    }
    show_found_backglass(app);
}

// Just the path is noted here; the picture itself is not read at this point.
void set_backglass_image(DesktopApp& app, const fs::path& path) {
    app.backglass_fallback_pending = path;
    show_found_backglass(app);
}

// The previous content goes, the pictures already uploaded with it: a
// table without a backglass of its own never shows the last one's.
void clear_backglass(DesktopApp& app) {
    // A child that has already ended is not killed, only let go.
    if (app.backglass_child) {
        if (!app.backglass_child->try_wait()) app.backglass_child->kill();
        app.backglass_child.reset();
    }
    app.show_backglass = false;
    app.backglass_is_native = false;
    app.backglass_has_image = false;
    app.backglass_has_video_frame = false;
    app.backglass_fallback_pending.reset();
    app.backglass_native_pending.reset();
    app.backglass_player.reset();
}

// ---- Preview media.

bool same_video(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
    // Two missing videos count as the same, and a missing one differs from a present one. Only two
    // present paths are compared as text.
    if (!a || !b) return !a && !b;
    return same_db_path(a->string(), b->string());
}

// The new media become the preview's; a changed video goes to the player.
void apply_preview(DesktopApp& app, std::optional<fs::path> video, std::optional<fs::path> image,
                   std::pair<std::int64_t, std::string> key, bool log) {
    // Worked out before the old path is overwritten. The image and the key are taken over even
    // when the video stays the same, and the player then goes on undisturbed.
    const bool changed = !same_video(app.preview_video_path, video);
    app.preview_video_path = std::move(video);
    app.preview_image_path = std::move(image);
    app.loaded_media_key = std::move(key);
    if (!changed || !has_preview_player(app)) return;
    // The new media are an image or nothing, so the previous game's video must not play on behind
    // them.
    if (!app.preview_video_path) {
        stop_preview_player(app);
        return;
    }
    // A path that is not valid UTF-8 is not handed to the player. The old video is stopped all the
    // same, as it belongs to another game.
    const std::string text = app.preview_video_path->string();
    if (!vlm::utf8::valid(text)) {
        if (log) vlm::log::error(kSelectionTarget, fmt::format("Path video no es UTF-8: {}", vlm::utf8::lossy(text)));
        stop_preview_player(app);
        return;
    }
    if (log) {
        const bool paused = app.preview_player && app.preview_player->paused();
        vlm::log::debug(kSelectionTarget, fmt::format("[video-load] select_game_inner path={} was_paused={} any_modal={} "
                                             "is_importing={}",
                                             text, paused, is_modal_active(app), app.is_importing_cached));
    }
    load_preview(app, *app.preview_video_path);
}

// The first of rl_name, file name and name that is present. An rl_name of blanks counts as
// missing, but one with text is returned untrimmed. A file name that is present but empty is
// returned as it is; usable_b2s_key then refuses it and the fallback media are used.
std::string backglass_key(const db::GameDetail& game) {
    if (game.rl_name && !db::trim(*game.rl_name).empty()) return *game.rl_name;
    if (game.filename) return *game.filename;
    return game.name;
}

// The key of a DirectB2S file name comes from game data: it must stay one
// plain name inside the folder.
bool usable_b2s_key(std::string_view key) {
    // "Tron" passes; "../Tron", "a/b" and also "a..b" are refused, as is an empty key. A zero byte
    // would end the name early in system calls that take C strings.
    return !key.empty() && key.find_first_of("/\\") == std::string_view::npos &&
           key.find("..") == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

// The order is: video of the game, video of its parent, image of the game, image of its parent,
// then the system's video and image. A parent's video therefore wins over the game's own image.
// The first hit ends the search, and with no hit the backglass stays cleared.
void b2s_fallback_media(DesktopApp& app, std::string_view key, const std::optional<std::string>& parent) {
    const auto& displays = app.config.desktop_displays;
    // Nothing is searched unless an enabled display other than the principal one has the backglass
    // role. desktop_principal counts from 1 and the index from 0: with a principal of 2,
    // displays[1] is the one left out.
    bool gate = false;
    for (std::size_t i = 0; i < displays.size(); ++i)
        if (app.config.desktop_principal != i + 1 && displays[i].enabled &&
            displays[i].role == config::DisplayRole::BackglassMarquee)
            gate = true;
    if (!gate) {
        vlm::log::warn(kSelectionTarget, "[b2s] fallback SKIP: ningún display no-principal tiene BackglassMarquee habilitado");
        return;
    }
    const std::string system = current_system_name(app);
    vlm::log::warn(kSelectionTarget, fmt::format("[b2s] fallback multimedia: game='{}' clone_of={} system='{}'", key,
                                        debug_form(parent), system));
    const MediaContext ctx = media_context(app);
    // The game's own key stands first, so within each kind of media it is preferred to its parent.
    std::vector<std::string> names{std::string(key)};
    if (parent) names.push_back(*parent);
    for (const auto& name : names)
        if (auto video = find_backglass_video(ctx, name, system)) {
            vlm::log::warn(kSelectionTarget, fmt::format("[b2s] Fallback video juego '{}': {}", name, video->string()));
            start_backglass_video(app, *video);
            return;
        }
    for (const auto& name : names)
        if (auto image = find_backglass_image(ctx, name, system)) {
            vlm::log::info(kSelectionTarget, fmt::format("[b2s] Fallback imagen juego '{}': {}", name, image->string()));
            set_backglass_image(app, *image);
            return;
        }
    // Neither the game nor its parent has media, so a backglass that stands for the whole system
    // is tried.
    if (auto video = find_backglass_video(ctx, "- system -", system)) {
        vlm::log::warn(kSelectionTarget, fmt::format("[b2s] Fallback sistema video: {}", video->string()));
        start_backglass_video(app, *video);
        return;
    }
    if (auto image = find_backglass_image(ctx, "- system -", system)) {
        vlm::log::warn(kSelectionTarget, fmt::format("[b2s] Fallback sistema imagen: {}", image->string()));
        set_backglass_image(app, *image);
        return;
    }
    vlm::log::warn(kSelectionTarget, fmt::format("[b2s] Sin fallback disponible para '{}' (clone_of={})", key, debug_form(parent)));
}

// A game's preview media: its table video (by file name, then name), else
// its image, else the "No Video" media.
NoVideoMedia preview_media_of(const MediaContext& ctx, const db::GameDetail& game, const std::string& system) {
    std::optional<fs::path> video;
    if (game.filename) {
        video = find_table_video(ctx, *game.filename, system);
        // Tried only when the name differs from the file name; otherwise it would repeat the
        // search that has just failed.
        if (!video && *game.filename != game.name) video = find_table_video(ctx, game.name, system);
    } else {
        video = find_table_video(ctx, game.name, system);
    }
    if (video) return {std::move(video), std::nullopt};
    // The empty argument stands where show_global_game_media passes clone_of: in the system's own
    // list a parent's image is not looked for.
    if (auto image = find_table_image_by_names(ctx, game.name, game.filename, game.weblink_url, std::nullopt, system))
        return {std::nullopt, std::move(image)};
    return find_no_video(ctx);
}

// The oldest entry makes room: with ten ids held, the eleventh pushes out the first.
void push_history(std::vector<std::int64_t>& history, std::int64_t id) {
    if (history.size() >= kPickHistory) history.erase(history.begin());
    history.push_back(id);
}

}  // namespace

// Any one of the four flags is enough, so an edit form that is open but unchanged is guarded too.
bool editor_open(const DesktopApp& app) {
    return app.detail_editing || app.select_guard || app.edit_dirty || app.multi_edit_mode;
}

// A single marked game gives 0, just as no multiple edit does; the result is 0 or at least 2.
std::size_t multi_edit_count(const DesktopApp& app) {
    return app.multi_edit_mode && app.selected_ids.size() >= 2 ? app.selected_ids.size() : 0;
}

void clear_marks(DesktopApp& app) {
    // Up to 4096 marks are cleared on the spot. From 4097 on they are moved out and released
    // elsewhere, so that the caller does not wait while a large set is freed.
    constexpr std::size_t kFreedHere = 4096;
    if (app.selected_ids.size() <= kFreedHere) {
        app.selected_ids.clear();
        return;
    }
    vlm::release_elsewhere(app.selected_ids.take(), "free-marks");
}

// Drops the form without saving it. Whoever wants to keep the changes must store them before this
// call.
void leave_editor(DesktopApp& app) {
    app.detail_editing = false;
    app.select_guard = false;
    app.edit_dirty = false;
    app.multi_edit_mode = false;
    app.edit_form = {};
}

// A form just filled has no changes yet, so edit_dirty starts false while the guard is already up.
void enter_editor(DesktopApp& app, db::GameEditForm form, bool multi) {
    app.edit_form = std::move(form);
    app.multi_edit_mode = multi;
    app.detail_editing = app.select_guard = true;
    app.edit_dirty = false;
}

// True means the way was free and the action has already run. False means an editor is open and
// the action is parked in pending_leave, so the caller must not carry on as if it had happened. A
// later call replaces the parked action.
bool leave_edited_game(DesktopApp& app, std::function<void(DesktopApp&)> leave) {
    if (!editor_open(app)) {
        if (leave) leave(app);
        return true;
    }
    app.pending_leave = std::move(leave);
    return false;
}

bool unsaved_question_open(const DesktopApp& app) { return app.pending_select || app.pending_leave; }

MediaContext media_context(const DesktopApp& app) {
    MediaContext ctx;
    ctx.media_root = media_root_dir(app);
    ctx.program_dir_known = !app.program_dir.empty();
    ctx.main_display_rotated = main_display_rotated(app.config);
    ctx.video_dir_cache = app.system_video_dir_cache;
    return ctx;
}

// The name comes from the open database's file and not from the selected entry of app.systems.
std::string current_system_name(const DesktopApp& app) {
    return file_stem_string(fs::path(app.current_db_path), texts_of(app).unknown_system);
}

// Unless forced, selecting the selected game again does nothing. The order matters: the old note
// is saved while its game's details are still here, then the editor and the details go, and only
// then is the new game read. An open edit is discarded here without a question.
void select_game_inner(DesktopApp& app, std::int64_t game_id, bool force) {
    if (!force && app.selected_game == game_id) return;
    // The note belongs to the game in app.detail, so it is saved under that id and not under the
    // new one.
    if (app.notes_dirty && app.detail && app.db) {
        if (auto st = db::update_memo_text(*app.db, app.detail->id, app.notes_buffer); !st) {
            // The note would be lost with the switch: the game stays
            // selected with its note unsaved, and the status line says why.
            const std::string reason = st.error().to_string();
            vlm::log::warn(kSelectionTarget, fmt::format("No se pudo guardar nota del juego {}: {}", app.detail->id, reason));
            app.set_status(ui::fill_placeholders(texts_of(app).note_save_failed, {{"error", reason}}));
            return;
        }
    }
    app.notes_dirty = false;
    if (editor_open(app)) leave_editor(app);
    app.selected_game = game_id;
    // Emptied before the read: if the read fails, the new id stays selected without details, and
    // the previous game's details are not shown under it.
    app.detail.reset();
    if (!app.db) {
        app.selected_game.reset();
        return;
    }
    auto read = db::get_game_detail(*app.db, game_id);
    if (!read) {
        vlm::log::error(kSelectionTarget, fmt::format("Error leyendo juego id={}: {}", game_id, read.error().to_string()));
        app.set_status(fmt::format("{} {}", texts_of(app).error_reading_game, read.error().to_string()));
        return;
    }
    // The read went well but found no such game, which differs from the database error handled
    // above.
    if (!*read) {
        vlm::log::warn(kSelectionTarget, fmt::format("Juego id={} no encontrado en la DB", game_id));
        return;
    }
    db::GameDetail game = std::move(**read);
    const std::string system = current_system_name(app);
    // The id alone is not enough, since two systems' databases can each have a game 12. Reading
    // the same game again, as a forced selection does, skips the media search but still loads the
    // backglass below.
    if (app.loaded_media_key != std::pair<std::int64_t, std::string>(game.id, system)) {
        const MediaContext ctx = media_context(app);
        NoVideoMedia chosen = preview_media_of(ctx, game, system);
        apply_preview(app, std::move(chosen.video), std::move(chosen.image), {game.id, system}, true);
        // Remembered for the games that follow in this system. The context above was built
        // earlier, so this game's own search still ran with the previous value.
        app.system_video_dir_cache =
            std::pair(system, ui::find_file_ignore_case(ui::find_file_ignore_case(ctx.media_root, system), "Video"));
    }
    app.notes_buffer = game.memo_text.value_or("");
    app.notes_dirty = false;
    load_backglass_b2s(app, backglass_key(game), game.clone_of);
    // Moved last, because the media and backglass calls above still read from game.
    app.detail = std::move(game);
}

// The row's game may live in another system's database, so that file is opened for this one read;
// app.db and selected_game are left alone. The details go to global_detail.
void global_view_select(DesktopApp& app, std::size_t index) {
    if (index >= app.global_rows.size() || !app.global_rows[index].db_path) return;
    const std::string path = app.global_rows[index].db_path->string();
    if (!vlm::utf8::valid(path)) return;
    // Set before the file is opened, so the row counts as selected even if its details cannot be
    // read. In that case the preview keeps its earlier media.
    app.global_selected_index = index;
    // Read-only: a favourite of a deleted system never brings its file back.
    auto db = db::open_system_db_read_only(path);
    if (!db) {
        vlm::log::error(kSelectionTarget, fmt::format("global_view_select: no se pudo abrir {}: {}", path, db.error().to_string()));
        app.global_detail.reset();
        return;
    }
    auto read = db::get_game_detail(*db, app.global_rows[index].game_id);
    if (!read || !*read) {
        app.global_detail.reset();
        return;
    }
    db::GameDetail game = std::move(**read);
    show_global_game_media(app, game, app.global_rows[index].system_name);
    app.global_detail = std::move(game);
}

// Unlike preview_media_of, this also tries the media of clone_of. An image is looked for only when
// no video was found, and the "No Video" media only when both are missing.
void show_global_game_media(DesktopApp& app, const db::GameDetail& game, const std::string& system) {
    const MediaContext ctx = media_context(app);
    std::optional<fs::path> video =
        find_table_video_by_names(ctx, game.name, game.filename, std::nullopt, game.clone_of, system);
    std::optional<fs::path> image;
    if (!video) image = find_table_image_by_names(ctx, game.name, game.filename, game.weblink_url, game.clone_of, system);
    if (!video && !image) {
        auto none = find_no_video(ctx);
        video = std::move(none.video);
        image = std::move(none.image);
    }
    apply_preview(app, std::move(video), std::move(image), {game.id, system}, false);
    load_backglass_b2s(app, backglass_key(game), game.clone_of);
}

// Looks for the selected game's media again and takes them over if the video has changed, for
// instance when a file was added meanwhile. While the video is the same nothing is touched, so
// playback is not restarted. Notes, details and backglass stay as they are.
void refresh_preview_media(DesktopApp& app) {
    if (!app.selected_game || !app.db) return;
    std::string system;
    if (app.selected_system && *app.selected_system < app.systems.size()) system = app.systems[*app.selected_system].name;
    auto read = db::get_game_detail(*app.db, *app.selected_game);
    if (!read || !*read) return;
    const db::GameDetail& game = **read;
    NoVideoMedia chosen = preview_media_of(media_context(app), game, system);
    if (same_video(app.preview_video_path, chosen.video)) return;
    vlm::log::warn(kSelectionTarget, fmt::format("[scrape/autoplay] nueva media detectada para '{}', iniciando reproducción",
                                        chosen.video ? chosen.video->string() : std::string()));
    apply_preview(app, std::move(chosen.video), std::move(chosen.image), {game.id, system}, false);
}

void reselect_or_clear_preview(DesktopApp& app) {
    if (app.selected_game) {
        // Reading the game again drops an open edit: it is left through the
        // one guard first.
        leave_edited_game(app, [](DesktopApp& a) {
            // Checked again because this may run later, once the open edit has been settled, and
            // the selection can be gone by then.
            if (a.selected_game) select_game_inner(a, *a.selected_game, true);
        });
        return;
    }
    if (has_preview_player(app)) stop_preview_player(app);
    app.preview_video_path.reset();
    app.preview_image_path.reset();
    // Without the key, selecting the same game again counts as new and loads its media afresh.
    app.loaded_media_key.reset();
}

// The position depends on nothing but the time and the count, so a fixed clock gives a repeatable
// pick. For example, a time with 0 nanoseconds in its second turns x into 1199382711, and a count
// of 10 then gives position 1.
std::size_t random_pick_position(std::chrono::system_clock::time_point now, std::size_t count) {
    const auto since = now.time_since_epoch();
    // Used for a time before the epoch, whose negative remainder would not fit the range of the
    // others.
    std::uint32_t x = 42;
    if (since.count() >= 0)
        x = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() %
                                       1'000'000'000);
    // The shifts below would leave a zero at zero. The value so far is below 1,000,000,000 and the
    // constant is 3,735,928,559, so the two are never equal and x cannot be zero here.
    x ^= 0xDEADBEEFu;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Without candidates the result is 0, which is not a valid index; pick_random_game makes sure
    // it has at least one.
    return count ? x % count : 0;
}

// Recent and favourite rows are drawn from all rows but the selected one. A system's list also
// leaves out the games picked lately, with a separate history for each system name. With fewer
// than two games there is nothing else to pick.
void pick_random_game(DesktopApp& app, const std::function<std::chrono::system_clock::time_point()>& clock) {
    if (app.list_view == ListView::Recent || app.list_view == ListView::GlobalFavorites) {
        if (app.global_rows.size() < 2) return;
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < app.global_rows.size(); ++i)
            if (app.global_selected_index != i) candidates.push_back(i);
        global_view_select(app, candidates[random_pick_position(clock(), candidates.size())]);
        return;
    }
    if (app.game_list.size() < 2) return;
    const std::string key = app.selected_system && *app.selected_system < app.systems.size()
                                ? app.systems[*app.selected_system].name
                                : std::string();
    auto& history = app.random_pick_history[key];
    auto in_history = [&](std::int64_t id) { return std::find(history.begin(), history.end(), id) != history.end(); };
    // The game on show joins the history even if it was chosen by hand, so the draw does not
    // return to it at once.
    if (app.selected_game && !in_history(*app.selected_game)) push_history(history, *app.selected_game);
    std::vector<std::int64_t> candidates;
    for (std::size_t k = 0; k < app.game_list.size(); ++k)
        if (!in_history(app.game_list.id(k))) candidates.push_back(app.game_list.id(k));
    // Short lists run out of fresh games: with three games, all are in the history after the
    // third. It then starts anew with the current game, and the others are candidates again. As
    // the list holds at least two games, one is left to draw.
    if (candidates.empty()) {
        history.clear();
        if (app.selected_game) push_history(history, *app.selected_game);
        for (std::size_t k = 0; k < app.game_list.size(); ++k)
            if (app.game_list.id(k) != app.selected_game) candidates.push_back(app.game_list.id(k));
    }
    const std::int64_t pick = candidates[random_pick_position(clock(), candidates.size())];
    push_history(history, pick);
    if (const auto k = app.game_list.find_id(pick)) {
        // The top row is the pick's position rounded down to a multiple of 24, but no further than
        // 72 from the end. With 200 games, position 50 gives 48, while position 150 would give 144
        // and is held at 128. Lists of up to 72 games stay at 0.
        const std::size_t last_page = app.game_list.size() > 72 ? app.game_list.size() - 72 : 0;
        app.game_list_top_row = std::min(last_page, (*k / 24) * 24);
    }
    // With an editor open the pick waits in pending_select, as selecting it now would discard the
    // edit. It is already in the history and the list has already scrolled to it.
    if (editor_open(app) && app.selected_game != pick)
        app.pending_select = pick;
    else
        select_game_inner(app, pick, false);
}

// The old backglass goes first, whatever follows. Then either a .directb2s file is decoded into a
// pending picture, or b2s_fallback_media takes over: when no folder is set, the folder is missing,
// the file is not found or it cannot be decoded.
void load_backglass_b2s(DesktopApp& app, std::string_view key, const std::optional<std::string>& parent) {
    clear_backglass(app);
    vlm::log::debug(kSelectionTarget, fmt::format("[b2s] try_load_b2s: game='{}' clone_of={} ──", key, debug_form(parent)));
    // The folder setting is kept in the open database's own state, so without an open database
    // only the fallback is left.
    std::optional<std::string> folder_text = app.db ? db::get_app_state(*app.db, "b2s_path") : std::nullopt;
    if (!folder_text || folder_text->empty()) {
        vlm::log::debug(kSelectionTarget, "[b2s] b2s_path vacío — directo a fallback multimedia");
        b2s_fallback_media(app, key, parent);
        return;
    }
    fs::path folder(*folder_text);
    // A relative folder is taken from the program's folder and not from the working directory,
    // which can differ with the way the program was started.
    if (folder.is_relative()) folder = app.program_dir / folder;
    vlm::log::debug(kSelectionTarget, fmt::format("[b2s] Carpeta b2s_path resuelta: {}", folder.string()));
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        vlm::log::debug(kSelectionTarget, fmt::format("[b2s] Carpeta B2S no existe en disco: {} — directo a fallback multimedia",
                                             folder.string()));
        b2s_fallback_media(app, key, parent);
        return;
    }
    std::optional<fs::path> file;
    if (usable_b2s_key(key)) {
        const std::string name = std::string(key) + ".directb2s";
        // The exact name is tried first; the search that ignores case is for file systems where
        // "Tron" and "tron" are different files.
        if (fs::path exact = folder / name; fs::exists(exact, ec)) {
            vlm::log::debug(kSelectionTarget, fmt::format("[b2s] Encontrado (exacto): {}", exact.string()));
            file = exact;
        } else if (fs::path found = ui::find_file_ignore_case(folder, name); !found.empty() && fs::exists(found, ec)) {
            vlm::log::debug(kSelectionTarget, fmt::format("[b2s] Encontrado (case-insensitive): {}", found.string()));
            file = found;
        }
    }
    if (!file) {
        vlm::log::warn(kSelectionTarget, fmt::format("[b2s] '{}.directb2s' no encontrado en {} — fallback multimedia", key,
                                            folder.string()));
        b2s_fallback_media(app, key, parent);
        return;
    }
    vlm::log::debug(kSelectionTarget, fmt::format("[b2s] .directb2s seleccionado: {}", file->string()));
    vlm::log::debug(kSelectionTarget, fmt::format("[b2s] Decodificando .directb2s nativamente: {}", file->string()));
    // Decoded within this call, so the selection does not return until the file has been read.
    auto backglass = vlm_directb2s::load_directb2s(*file, vlm_directb2s::ReaderLog{vlm::log::Level::Debug});
    if (!backglass) {
        vlm::log::warn(kSelectionTarget, fmt::format("[b2s] Error decodificando nativo ({}) — fallback multimedia",
                                            backglass.error().text()));
        b2s_fallback_media(app, key, parent);
        return;
    }
    vlm::log::debug(kSelectionTarget, fmt::format("[b2s] Decodificado OK: {}x{} name='{}'", backglass->width, backglass->height,
                                         backglass->name));
    RgbaImage picture;
    picture.width = int(backglass->width);
    picture.height = int(backglass->height);
    // The pixels are moved and not copied; backglass must not be used for them after this.
    picture.rgba = std::move(backglass->pixels);
    app.backglass_native_pending = std::move(picture);
    show_found_backglass(app);
}

}  // namespace vlm_desktop::app
