/*
 * Decides which file represents the current system or game and keeps one player, or one still
 * image, for it. A change goes through resolve_video(), which tries folders and names in a fixed
 * order; its hit, or else the "No Video" file, goes to start_player(), and with neither the
 * display is switched off. current_path records what is showing, so that asking for the file
 * already playing keeps its player. Requests for frames go on to the player, after a check that
 * replaces a file it has given up on.
 */
#include "vizodu/video/selection.h"

#include <initializer_list>
#include <thread>

#include "common/log.h"
#include "common/text.h"
#include "common/path.h"
#include "vizodu/renderer/media_lookup.h"

namespace vlm_video {

namespace {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;

// An absent folder counts as a file not found, so callers can pass the result of confined_path()
// on without testing it.
std::optional<fs::path> find_in(const std::optional<fs::path>& dir, const std::string& file_name) {
    if (!dir) return std::nullopt;
    return VideoSelection::find_media_file(*dir, file_name);
}

std::string with_ext(const std::string& name, const char* ext) { return name + "." + ext; }

std::string text_of(const std::optional<fs::path>& p) { return p ? p->string() : std::string(); }

// The extension after the last dot, lower-cased; none for names without
// one, names whose only dot comes first, and "..".
std::string extension_of(const fs::path& path) {
    // "Intro.v2.PNG" gives "png", while ".png" and "Intro" give nothing.
    std::string name = path.filename().string();
    if (name == "..") return {};
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return vlm::text::ascii_lower(name.substr(dot + 1));
}

// Both slashes separate and empty parts are dropped, so "a//b\c/" gives a, b and c. Dots are kept
// as ordinary parts. cur is cleared after the move because a moved-from string has no specified
// content.
std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : p.string()) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace

// Compares the text alone, without touching the disk: case counts, and links or ".." are not
// resolved. "/a//b" equals "/a/b", but "/a/b" and "a/b" differ although their parts are the same,
// which is why the leading slash is compared separately.
bool same_media_path(const fs::path& a, const fs::path& b) {
    bool a_root = !a.empty() && (a.string()[0] == '/' || a.string()[0] == '\\');
    bool b_root = !b.empty() && (b.string()[0] == '/' || b.string()[0] == '\\');
    return a_root == b_root && components(a) == components(b);
}

// The lookup ignores case, so names built here, such as "No Video.mp4", also match files spelled
// with other capitals.
std::optional<fs::path> VideoSelection::find_media_file(const fs::path& dir, const std::string& file_name) {
    return vlm_renderer::resolve_case_insensitive(dir, file_name);
}

VideoSelection VideoSelection::find_no_video_fallback(fs::path media_root, std::uint32_t w, std::uint32_t h) {
    VideoSelection s;
    auto dir = vlm::confined_path(media_root, {"Media", "Frontend", "Video"});
    // The first hit wins and the moving formats come before the stills, so "No Video.mp4" is
    // preferred to "No Video.png". Without a hit no_video_fallback stays empty, and later misses
    // switch the display off.
    for (const char* ext : {"flv", "mp4", "avi", "wmv", "png", "jpg", "jpeg"}) {
        if (auto hit = find_in(dir, with_ext("No Video", ext))) {
            debug(kLogTarget, "No Video fallback encontrado", {{"path", hit->string()}});
            s.no_video_fallback = std::move(*hit);
            break;
        }
    }
    s.media_root = std::move(media_root);
    s.output_width = w;
    s.output_height = h;
    return s;
}

// Clearing current_game matters when the user leaves a system and comes back: with the old name
// kept, set_game() for the same game would return early and leave the system's video showing.
void VideoSelection::set_system(const std::string& system) {
    if (system == current_system) return;
    current_system = system;
    current_game.clear();
    // The system's name serves as both folder and file name, as in
    // Media/<system>/Video/<system>.mp4.
    play_system_video(system, system);
}

void VideoSelection::reset_to_system_video() {
    current_game.clear();
    play_system_video(current_system, current_system);
}

// Returns the first file that exists, in an order set by the main menu, pinball and rotation
// flags. It changes no state, so has_video() can ask the same question without disturbing what
// plays.
std::optional<fs::path> VideoSelection::resolve_video(const std::string& sys, const std::string& name,
                                                      const std::string& display_name,
                                                      const std::string& parent_name) const {
    // The flag alone is not enough: if a real system is passed while it is set, that system's own
    // folders are searched.
    const bool main_menu = is_main_menu && (sys.empty() || vlm::text::ascii_iequals(sys, "main menu"));
    const auto video_dir = main_menu ? vlm::confined_path(media_root, {"Media", "Main Menu", "Video"})
                                     : vlm::confined_path(media_root, {"Media", sys, "Video"});
    warn(kLogTarget, "[video] resolve_video: buscando en",
         {{"sys", sys},
          {"name", name},
          {"parent_name", parent_name},
          {"is_main_menu", is_main_menu},
          {"effective_main_menu", main_menu},
          {"video_dir", text_of(video_dir)}});
    // A display name equal to the name would only repeat the same lookups.
    const bool use_display = !display_name.empty() && display_name != name;

    // This branch returns in every case, so the Video folder and the parent's name play no part in
    // it. In the main menu the folder is named after name and the file is a fixed one; otherwise
    // the folder comes from sys and the file from name.
    if (virtual_pinball) {
        const std::string& component = main_menu ? name : sys;
        auto videos = vlm::confined_path(media_root, {"Media", component, "Table Videos"});
        auto images = vlm::confined_path(media_root, {"Media", component, "Table Images"});
        if (main_menu) {
            if (auto p = find_in(videos, "- system -.mp4")) return p;
            return find_in(images, "- system -.png");
        }
        // Both names are tried as videos before either is tried as an image, so a video under the
        // display name beats an image under the plain name.
        if (auto p = find_in(videos, with_ext(name, "mp4"))) return p;
        if (use_display)
            if (auto p = find_in(videos, with_ext(display_name, "mp4"))) return p;
        if (auto p = find_in(images, with_ext(name, "png"))) return p;
        if (use_display)
            if (auto p = find_in(images, with_ext(display_name, "png"))) return p;
        return std::nullopt;
    }

    if (main_menu) {
        // The menu's own Video folder comes first, with videos ahead of stills. After it come the
        // table folders of the entry called name, where rotation picks the set.
        for (const char* ext : {"mp4", "avi", "wmv", "flv", "png", "jpg"})
            if (auto p = find_in(video_dir, with_ext(name, ext))) return p;
        auto videos = vlm::confined_path(media_root, {"Media", name, is_rotated ? "Table Videos" : "Table Videos Desktop"});
        auto images = vlm::confined_path(media_root, {"Media", name, is_rotated ? "Table Images" : "Table Images Desktop"});
        if (auto p = find_in(videos, "- system -.mp4")) return p;
        return find_in(images, "- system -.png");
    }

    // A game's own files come first, then its parent's, and the table folders last. A game's own
    // png therefore beats its parent's mp4, and the parent's files beat a table video of the game
    // itself.
    if (auto p = find_in(video_dir, with_ext(name, "mp4"))) return p;
    if (auto p = find_in(video_dir, with_ext(name, "png"))) return p;
    if (!parent_name.empty()) {
        if (auto p = find_in(video_dir, with_ext(parent_name, "mp4"))) {
            debug(kLogTarget, "[video] clon sin video propio — usando video del parent",
                  {{"name", name}, {"parent_name", parent_name}, {"path", p->string()}});
            return p;
        }
        if (auto p = find_in(video_dir, with_ext(parent_name, "png"))) {
            debug(kLogTarget, "[video] clon sin imagen propia — usando imagen del parent",
                  {{"name", name}, {"parent_name", parent_name}, {"path", p->string()}});
            return p;
        }
    }
    struct Step {
        bool videos;
        bool display;
        const char* message;
    };
    // Walks the steps in order and stops at the first file found. Steps for the display name are
    // skipped when it is empty or the same as name.
    auto try_steps = [&](const std::optional<fs::path>& videos, const std::optional<fs::path>& images,
                         std::initializer_list<Step> steps) -> std::optional<fs::path> {
        for (const auto& step : steps) {
            if (step.display && !use_display) continue;
            const std::string& stem = step.display ? display_name : name;
            auto hit = step.videos ? find_in(videos, with_ext(stem, "mp4")) : find_in(images, with_ext(stem, "png"));
            if (hit) {
                warn(kLogTarget, step.message, {{"path", hit->string()}});
                return hit;
            }
        }
        return std::nullopt;
    };
    std::optional<fs::path> hit;
    // The two orders differ on purpose of the lists: rotated tries both names as videos first,
    // while the desktop set finishes name before turning to display_name. With a video under
    // display_name and an image under name, rotated gives the video and desktop gives the image.
    if (is_rotated) {
        hit = try_steps(vlm::confined_path(media_root, {"Media", sys, "Table Videos"}), vlm::confined_path(media_root, {"Media", sys, "Table Images"}),
                        {{true, false, "[video] Table Videos rotado rom"},
                         {true, true, "[video] Table Videos rotado display_name"},
                         {false, false, "[video] Table Images rotado rom"},
                         {false, true, "[video] Table Images rotado display_name"}});
    } else {
        hit = try_steps(vlm::confined_path(media_root, {"Media", sys, "Table Videos Desktop"}),
                        vlm::confined_path(media_root, {"Media", sys, "Table Images Desktop"}),
                        {{true, false, "[video] Table Videos Desktop rom"},
                         {false, false, "[video] Table Images Desktop rom"},
                         {true, true, "[video] Table Videos Desktop display_name"},
                         {false, true, "[video] Table Images Desktop display_name"}});
    }
    if (!hit) warn(kLogTarget, "[video] sin media encontrada", {{"sys", sys}, {"name", name}, {"is_rotated", is_rotated}});
    return hit;
}

void VideoSelection::drop_player_async() {
    if (!player) return;
    auto shared = player->shared();
    if (shared) {
        // The old player stops publishing now, before its release runs.
        shared->stop_flag.store(true);
        shared->pause_flag.store(false);
    }
    // The player is moved into a shared_ptr so that it is still owned here if the thread is
    // refused, and can then be released on the calling thread.
    auto old = std::make_shared<MpvPlayer>(std::move(*player));
    // Moving out of the optional's value does not empty the optional. Without this reset, later
    // tests of player would still find one.
    player.reset();
    auto t = vlm::Thread::spawn("video-drop", [old]() mutable { old.reset(); });
    if (!t) {
        warn(kLogTarget, "[vp_diag] thread::spawn falló — drop síncrono del player anterior", {{"error", t.error().chain()}});
        old.reset();
        return;
    }
    t->detach();
}

// current_path is cleared as well, so has_video() sees that nothing is showing and no later
// request is compared with the old file.
void VideoSelection::switch_off() {
    drop_player_async();
    current_path.reset();
    static_image.reset();
}

bool VideoSelection::showing_no_video() const {
    return current_path && no_video_fallback && same_media_path(*current_path, *no_video_fallback);
}

// Returns false only when the file is already in a player, which is then left running. A still
// image has no player, so asking for it again sets it again and returns true. path is taken by
// value, so clearing current_path below cannot affect it.
bool VideoSelection::start_player(fs::path path) {
    warn(kLogTarget, "[vp_diag] start_player ENTER", {{"path", path.string()}, {"has_player", player.has_value()}});
    if (player && current_path && same_media_path(*current_path, path)) {
        warn(kLogTarget, "[vp_timing] start_player: mismo path → player reutilizado, sin negro", {{"path", path.string()}});
        return false;
    }
    // The count stops at its maximum instead of wrapping to zero.
    if (video_spawns != UINT32_MAX) ++video_spawns;
    warn(kLogTarget, "[vp_diag] start_player: antes de drop old player");
    drop_player_async();
    warn(kLogTarget, "[vp_diag] start_player: old player descartado");
    current_path.reset();
    static_image.reset();
    const std::string ext = extension_of(path);
    // Stills need no decoder. They leave player empty, so the frame getters return nothing and the
    // picture has to be drawn from static_image.
    if (ext == "png" || ext == "jpg" || ext == "jpeg") {
        debug(kLogTarget, "Imagen estática de video");
        current_path = path;
        static_image = std::move(path);
        return true;
    }
    warn(kLogTarget, "[vp_diag] start_player: antes de MpvPlayer::new()");
    MpvPlayer p(media_root);
    // Pacing and output size have to be set before load(), because the worker it starts is given
    // the first and may read the second at once.
    p.pacing = pacing;
    warn(kLogTarget, "[vp_diag] start_player: MpvPlayer::new() OK, antes de next_frame");
    p.set_output_size(output_width, output_height);
    warn(kLogTarget, "[vp_timing] start_player → load() llamado",
         {{"path", path.string()}, {"screen_w", output_width}, {"screen_h", output_height}});
    p.load(path.string(), true);
    info(kLogTarget, "Video iniciado", {{"path", path.string()}});
    current_path = std::move(path);
    // Moving a player that is already running is fine here: its worker refers to the shared state
    // and not to p.
    player.emplace(std::move(p));
    warn(kLogTarget, "[vp_diag] start_player EXIT");
    return true;
}

bool VideoSelection::set_game(const std::string& sys, const std::string& game, const std::string& display_name,
                              const std::string& parent_name) {
    warn(kLogTarget, "[video] set_game CALLED",
         {{"sys", sys}, {"game", game}, {"parent_name", parent_name}, {"current_game", current_game}, {"is_main_menu", is_main_menu}});
    // Both names are compared, since two systems may hold a game of the same name.
    if (game == current_game && sys == game_system) {
        warn(kLogTarget, "[video] set_game: early-return (current_game sin cambio)",
             {{"game", game}, {"sys", sys}, {"is_main_menu", is_main_menu}});
        return false;
    }
    // Recorded before the search, so a game without media is not searched for again on each
    // repeated call.
    current_game = game;
    game_system = sys;
    if (auto found = resolve_video(sys, game, display_name, parent_name)) {
        warn(kLogTarget, "[video] set_game: video encontrado", {{"sys", sys}, {"game", game}, {"path", found->string()}});
        return start_player(std::move(*found));
    }
    warn(kLogTarget, "[video] set_game: SIN video - usando fallback o apagando player",
         {{"sys", sys}, {"game", game}, {"is_main_menu", is_main_menu}});
    // When the fallback is already playing, start_player() keeps it and returns false, so moving
    // between two games without media does not restart the clip.
    if (no_video_fallback) return start_player(*no_video_fallback);
    switch_off();
    return true;
}

void VideoSelection::play_system_video(const std::string& sys, const std::string& name) {
    if (auto found = resolve_video(sys, name, "", "")) {
        start_player(std::move(*found));
    } else if (no_video_fallback) {
        debug(kLogTarget, "Sin video propio — usando No Video fallback",
              {{"sys", sys}, {"name", name}, {"fallback", no_video_fallback->string()}});
        start_player(*no_video_fallback);
    } else {
        switch_off();
    }
}

// Tells whether choosing this game would put a different file on show, using the same search and
// the same fallback as set_game() but starting nothing.
bool VideoSelection::has_video(const std::string& sys, const std::string& game, const std::string& display_name,
                               const std::string& parent_name) const {
    if (game == current_game && sys == game_system) return false;
    auto candidate = resolve_video(sys, game, display_name, parent_name);
    if (!candidate) candidate = no_video_fallback;
    // With neither a file nor a fallback the game would switch the display off, which is a change
    // only if something is showing now.
    if (!candidate) return current_path.has_value();
    if (!current_path) return true;
    return !same_media_path(*candidate, *current_path);
}

// Called from both frame getters, so a failed file is replaced when the next frame is asked for.
// The test for the fallback keeps a "No Video" clip that fails itself from being reported again at
// each request.
void VideoSelection::fall_back_when_given_up() {
    // A file that cannot be decoded is shown as a missing one is: the
    // "No Video" clip plays, or without one nothing does.
    if (player && player->gave_up() && !showing_no_video()) {
        const std::string given_up = current_path ? current_path->string() : std::string();
        if (no_video_fallback) {
            warn(kLogTarget, "[video] el video no se puede mostrar — usando No Video fallback",
                 {{"path", given_up}, {"fallback", no_video_fallback->string()}});
            start_player(*no_video_fallback);
        } else {
            warn(kLogTarget, "[video] el video no se puede mostrar — player apagado", {{"path", given_up}});
            switch_off();
        }
    }
}

std::optional<VideoFrame> VideoSelection::latest_frame() {
    fall_back_when_given_up();
    // Tested after the fallback step, which may have removed the player or put a still image in
    // its place.
    if (!player) return std::nullopt;
    // Handing the size on at each request lets a change of output_width or output_height reach the
    // worker, which uses it from its next pass.
    player->set_output_size(output_width, output_height);
    return player->latest_frame();
}

// After a change of player the caller can keep the same watch: the new state has another id, so
// its first picture is copied even if the counts happen to match.
bool VideoSelection::copy_new_frame(VideoFrame& out, FrameWatch& watch) {
    fall_back_when_given_up();
    if (!player) return false;
    player->set_output_size(output_width, output_height);
    return player->copy_new_frame(out, watch);
}

// The request is not remembered: without a player it does nothing, and a player started later does
// not learn of it.
void VideoSelection::set_paused(bool paused) {
    if (!player) return;
    if (paused)
        player->pause();
    else
        player->resume();
}

// The size is kept for players started later, and a current one is told at once.
void VideoSelection::set_output_size(std::uint32_t width, std::uint32_t height) {
    output_width = width;
    output_height = height;
    if (player) player->set_output_size(width, height);
}

}  // namespace vlm_video
