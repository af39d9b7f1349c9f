// The backglass window, its renderer and its content.
#include "vizodu/src/main/backglass/backglass.h"
#include "vizodu/src/main/themes/theme_context.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <tuple>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <fmt/format.h>

#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "vizodu/directb2s/directb2s.h"
#include "vizodu/renderer/device.h"
#include "vizodu/renderer/image_decode.h"
#include "platform/display.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/shell/log_events.h"
#include "vizodu/src/main/shell/shell.h"

namespace vlm_vizodu {

namespace fs = std::filesystem;
using vlm::log::debug;
using vlm::log::warn;
using vlm_core::velmora::DisplayRole;
using vlm_core::velmora::VelmoraConfig;

namespace {

// The output size of a backglass video without a backglass renderer.
constexpr std::uint32_t kDefaultWidth = 1920, kDefaultHeight = 1080;

// The next entry of a folder scan that the system reports without error.
std::optional<fs::directory_entry> next_readable_entry(fs::directory_iterator& it) {
    // The caller's iterator carries the scan's place from call to call. The entry is copied before
    // the iterator moves on, so when that step fails the entry in hand is still returned, and the
    // iterator is set to the end so that the next call gives none.
    std::error_code ec;
    while (it != fs::directory_iterator()) {
        fs::directory_entry entry = *it;
        it.increment(ec);
        if (ec) {
            it = fs::directory_iterator();
            return entry;
        }
        return entry;
    }
    return std::nullopt;
}

// Lower-cased text of an entry's file name, invalid sequences replaced.
std::string lower_file_name(const fs::path& p) { return vlm::text::unicode_lower(vlm::utf8::lossy(p.filename().string())); }

// The first entry of `folder` whose lower-cased name is `wanted_lower`.
std::optional<fs::path> find_in_listing(const fs::path& folder, const std::string& wanted_lower) {
    // A folder that cannot be opened counts as one without the file. The system lists entries in
    // no fixed order, so when two names differ only in case either may be the one returned.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    while (auto entry = next_readable_entry(it))
        if (lower_file_name(entry->path()) == wanted_lower) return entry->path();
    return std::nullopt;
}

// Finds one media file for a name in three steps: the name becomes a single path component, the
// folder is resolved inside the data folder, then the file is tried by its exact name and only
// after that by a scan of the folder. The extension takes part in the lower-cased comparison, so
// "Game.PNG" is found for "game" with ".png".
std::optional<fs::path> lookup_media(const fs::path& data_dir, const std::string& system_folder, const std::string& name,
                                     std::string_view folder, std::string_view extension) {
    const std::string file = sanitize_media_name(name) + std::string(extension);
    // The check runs on the finished file name, after separators became dashes: "A/B" is looked up
    // as "A-B.mp4" and cannot reach a subfolder.
    if (!vlm::is_safe_component(file)) return std::nullopt;
    const auto dir = vlm::confined_path(data_dir, {"Media", system_folder, folder});
    if (!dir) return std::nullopt;
    std::error_code ec;
    const fs::path exact = *dir / file;
    // One status call settles the usual case; the listing, which lower-cases every name up to the
    // match, is read only when this misses.
    if (const auto st = fs::status(exact, ec); !ec && fs::exists(st)) return exact;
    return find_in_listing(*dir, vlm::text::unicode_lower(file));
}

// The names a call looks media up by.
struct ContentNames {
    // The media folder to search: the current system's, or the key itself when the wheel is at the
    // main menu or in an unknown system. There an entry "X" is looked up as "Media/X/Backglass
    // Videos/X.mp4".
    std::string system_folder;
    bool in_system = false;  // the current system is a known one: native files apply
    std::string rom;
    // The display name and the parent stay empty when they would add nothing, and the lookups skip
    // empty ones.
    std::optional<std::string> display;
    std::optional<std::string> parent;
};

// Reads the wheel's selected item for the display and parent names, while the rom name comes from
// the key alone. The key should therefore belong to the selected entry, or names of two different
// entries would be mixed.
ContentNames derive_names(const App& app, const std::string& key) {
    ContentNames n;
    n.in_system = app.current_system != kMainMenu && app.is_known_system(app.current_system);
    n.system_folder = n.in_system ? app.current_system : key;
    n.rom = sanitize_media_name(key);
    const WheelItem* item = app.wheel ? app.wheel->selected_item() : nullptr;
    // A display name equal to the key is left out, since it would only repeat the rom lookup.
    if (item && !item->name.empty() && item->name != key) n.display = sanitize_media_name(item->name);
    // Both conditions are needed: a clone without a recorded parent has no third name to try.
    if (item && item->is_clone && !item->clone_of.empty()) n.parent = sanitize_media_name(item->clone_of);
    return n;
}

// The current system's "b2s_path" setting, read once per call.
class B2sPathSetting {
public:
    // Keeps references only, so the names and the application state must outlive the object. It is
    // made for one call of update_backglass and reads the database on the first use of value().
    B2sPathSetting(const App& app, const ContentNames& names) : app_(app), names_(names) {}
    const std::string& value() {
        if (read_) return value_;
        // Set before the lookups below, so a missing system, an unreadable database or an absent
        // setting is remembered as an empty value and not tried again in the same call.
        read_ = true;
        if (!names_.in_system) return value_;
        auto entry = std::find_if(app_.systems.begin(), app_.systems.end(),
                                  [&](const SystemEntry& s) { return s.name == app_.current_system; });
        if (entry == app_.systems.end()) return value_;
        if (auto db = GameDb::open_read_only(entry->db_path, entry->name))
            value_ = db->get_system_state("b2s_path").value_or("");
        return value_;
    }

private:
    const App& app_;
    const ContentNames& names_;
    bool read_ = false;
    std::string value_;
};

enum class MediaKind { Video, Image };
struct Lookup {
    MediaKind kind;
    // Borrowed: it points at an optional owned by the caller or by the names, which must live as
    // long as the table of lookups.
    const std::optional<std::string>* name;
    const char* message;
};

std::optional<fs::path> lookup(const App& app, const ContentNames& n, MediaKind kind, const std::string& name) {
    return kind == MediaKind::Video ? lookup_backglass_video(app.base_dir, n.system_folder, name)
                               : lookup_backglass_image(app.base_dir, n.system_folder, name);
}

// The entry's own media: video then image, each by rom, display and parent name.
std::optional<fs::path> entry_media(const App& app, const ContentNames& n) {
    // A local optional gives the rom name the same type as the other two, so that one loop can
    // walk pointers to all three. The order here has to stay that of the first six rows in
    // choose_media: the reuse check in update_backglass relies on both finding the same file.
    const std::optional<std::string> rom = n.rom;
    for (MediaKind kind : {MediaKind::Video, MediaKind::Image})
        for (const auto* name : {&rom, &n.display, &n.parent})
            if (*name)
                if (auto p = lookup(app, n, kind, **name)) return p;
    return std::nullopt;
}

// The media choice: the first source found is handed over.
void choose_media(App& app, const ContentNames& n, const std::string& key) {
    const std::optional<std::string> rom = n.rom, system = std::string("- system -");
    // Kind comes before name and the entry before its system: a video of the parent wins over an
    // image of the rom, and an image of the entry wins over a system video. Rows whose name is
    // empty are passed over.
    const Lookup order[] = {
        {MediaKind::Video, &rom, "[backglass] video rom"},
        {MediaKind::Video, &n.display, "[backglass] video display_name"},
        {MediaKind::Video, &n.parent, "[backglass] video parent"},
        {MediaKind::Image, &rom, "[backglass] imagen rom"},
        {MediaKind::Image, &n.display, "[backglass] imagen display_name"},
        {MediaKind::Image, &n.parent, "[backglass] imagen parent"},
        {MediaKind::Video, &system, "[backglass] video system"},
        {MediaKind::Image, &system, "[backglass] imagen system"},
    };
    for (const auto& l : order) {
        if (!*l.name) continue;
        auto found = lookup(app, n, l.kind, **l.name);
        if (!found) continue;
        warn(kLogTarget, l.message, {{"path", found->string()}});
        if (l.kind == MediaKind::Video) start_backglass_video(app, std::move(*found));
        else show_backglass_image(app, std::move(*found));
        // The first file found ends the search. Neither function called above reports a result, so
        // no later row is tried if that file cannot be shown.
        return;
    }
    warn(kLogTarget, "[backglass] sin fuente disponible", {{"game", key}});
}

// Puts a picture on the backglass in place of the one shown.
void replace_picture(App& app, const std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t h) {
    // The backglass renderer must exist: callers check it first, as it is dereferenced here
    // without a test.
    auto& r = *app.backglass_renderer;
    if (auto old = app.backglass_texture) {
        // The id is cleared before the texture is freed, so the state never names a texture that
        // has gone.
        app.backglass_texture.reset();
        r.free_texture(*old);
    }
    app.backglass_texture = r.upload_rgba(pixels, w, h);
    // Marks a still picture, which present_backglass stretches over the whole window; the dirty
    // mark makes the next present draw it.
    app.backglass_static = true;
    app.backglass_dirty = true;
    // The upload went to the backglass renderer, so the main renderer's GL context is made current
    // again for the drawing that follows. The other functions here that use the backglass renderer
    // end the same way.
    if (app.renderer) app.renderer->make_current();
}

// A DirectB2S file as read: on the backglass, or false when the media
// choice has to run instead.
bool apply_directb2s(App& app, const std::string& key, const fs::path& path,
                     vlm_directb2s::B2sResult<vlm_directb2s::DirectB2sBackglass> result) {
    if (!result) {
        warn(kLogTarget, "[backglass] error leyendo .directb2s", {{"error", result.error().text()}, {"path", path.string()}});
        return false;
    }
    warn(kLogTarget, "[backglass] .directb2s decodificado OK",
         {{"name", result->name}, {"w", result->width}, {"h", result->height}, {"has_renderer", app.backglass_renderer != nullptr}});
    if (!app.backglass_renderer) {
        warn(kLogTarget, "[backglass] .directb2s OK pero renderer secundario no existe — descartando");
        return false;
    }
    replace_picture(app, result->pixels, result->width, result->height);
    warn(kLogTarget, "[backglass] .directb2s textura subida al renderer secundario", {{"w", result->width}, {"h", result->height}});
    // Only a DirectB2S picture sets this key, and kill_b2s_process clears it. With the same key
    // and a texture present, update_backglass returns early and does not read the file again.
    app.backglass_key = key;
    return true;
}

// The native file for the entry in the b2s_path folder, when there is one.
std::optional<fs::path> find_native_file(const App& app, const ContentNames& n, B2sPathSetting& setting) {
    const std::string& value = setting.value();
    if (value.empty()) return std::nullopt;
    // Both sides are lower-cased: the key "Game/1" gives the rom name "Game-1" and matches
    // "GAME-1.directb2s" as well as "game-1.directb2s".
    const std::string wanted = vlm::text::unicode_lower(n.rom) + ".directb2s";
    const fs::path folder = b2s_folder(value, app.base_dir);
    std::error_code ec;
    // With the error code given, a folder that cannot be queried is treated like a missing one and
    // nothing is thrown.
    if (!fs::exists(folder, ec)) {
        debug(kLogTarget, fmt::format("[backglass] b2s carpeta no existe: {}", folder.string()));
        return std::nullopt;
    }
    auto found = find_in_listing(folder, wanted);
    if (!found) debug(kLogTarget, fmt::format("[backglass] '{}' no encontrado en {}", wanted, folder.string()));
    return found;
}

}  // namespace

// ---- pure rules

std::optional<BackglassDisplay> choose_backglass_display(const VelmoraConfig& c) {
    const struct {
        std::uint8_t number;
        bool enabled;
        DisplayRole role;
        std::uint32_t monitor;
    } displays[] = {{1, c.cabinet_display1_enabled, c.cabinet_display1_role, c.cabinet_monitor},
                    {2, c.cabinet_display2_enabled, c.cabinet_display2_role, c.cabinet_monitor2},
                    {3, c.cabinet_display3_enabled, c.cabinet_display3_role, c.cabinet_monitor3}};
    for (const auto& d : displays) {
        // The principal display is skipped even when it has the role. With principal 1 and the
        // role on displays 1, 2 and 3, display 2 is chosen, as the lowest number left.
        if (d.number == c.cabinet_principal) continue;
        if (d.enabled && d.role == DisplayRole::BackglassMarquee) return BackglassDisplay{d.number, d.monitor};
    }
    return std::nullopt;
}

std::optional<MonitorRect> backglass_monitor_rect(std::uint32_t monitor, std::span<const MonitorRect> monitors) {
    // Monitor numbers 0 and 1 both give index 0. With two monitors connected, number 2 gives index
    // 1 and number 3 gives index 2, which is past the end and yields none.
    const std::uint64_t index = monitor == 0 ? 0 : std::uint64_t(monitor) - 1;
    if (index >= monitors.size()) return std::nullopt;
    return monitors[index];
}

std::string sanitize_media_name(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '/', '-');
    std::replace(out.begin(), out.end(), '\\', '-');
    return out;
}

std::optional<fs::path> lookup_backglass_video(const fs::path& data_dir, const std::string& system_folder,
                                               const std::string& name) {
    return lookup_media(data_dir, system_folder, name, "Backglass Videos", ".mp4");
}

std::optional<fs::path> lookup_backglass_image(const fs::path& data_dir, const std::string& system_folder,
                                               const std::string& name) {
    return lookup_media(data_dir, system_folder, name, "Backglass Images", ".png");
}

fs::path b2s_folder(const std::string& value, const fs::path& exe_dir) {
    const fs::path p(value);
    // Without a program folder a relative value is returned as it is, and then resolves against
    // the working directory.
    if (p.is_absolute() || exe_dir.empty()) return p;
    return exe_dir / p;
}

bool b2s_window_enum_proc(const vlm::platform::TopLevelWindow& window, B2sWindowQuery& query) {
    // True asks for the next window. Hidden windows of the process are passed over, so the query's
    // result stays false until one is visible.
    if (window.pid != query.pid || !window.visible) return true;
    query.found = true;
    return false;
}

// ---- operations

void kill_b2s_process(App& app) {
    // The handle is taken out of the state first, so the application no longer holds the program
    // while it is being ended; the handle itself is released at the end of this block.
    if (auto child = std::exchange(app.b2s_child, std::nullopt)) {
        // Ended without waiting: the handle's release reaps it.
        if (child->running()) child->kill();
    }
    // Clearing the key along with the process means the next update_backglass looks the content up
    // again, even for the same entry.
    app.backglass_key.clear();
    app.b2s_watch_pid.reset();
    app.b2s_window_seen = false;
}

void reset_backglass(App& app) {
    kill_b2s_process(app);
    app.backglass_video.reset();
    app.backglass_video_path.reset();
    // A decode still running is not waited for: its task shares ownership of the promise, so it
    // can finish after the future has gone, and its result is dropped.
    app.backglass_load.reset();
    // The picture's id names a texture of the store that goes with the
    // renderer: a new renderer must never be asked to draw or free it.
    app.backglass_texture.reset();
    app.backglass_static = false;
    // The renderer goes before the window it was created on.
    app.backglass_renderer.reset();
    app.backglass_window.reset();
    // Back to the state before a first present, so a window opened later is shown by
    // present_backglass once it has drawn something.
    app.backglass_presented = false;
    app.backglass_dirty = true;
    app.backglass_frame_seen = 0;
    if (app.renderer) app.renderer->make_current();
}

void init_backglass_window(App& app) {
    const auto display = choose_backglass_display(app.config);
    if (!display) return;

    // The numbered monitor list both programs share; without the system's
    // list, the window library's displays in their own order.
    std::vector<SDL_Rect> sdl_displays;
    // The count is negative when the video library fails; it is raised to 0 so that the list just
    // stays empty.
    for (int i = 0, count = std::max(SDL_GetNumVideoDisplays(), 0); i < count; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) == 0) sdl_displays.push_back(r);
    }
    std::vector<MonitorRect> monitors;
    if (app.services.displays) {
        for (const auto& m : vlm::platform::enumerate_monitors(*app.services.displays))
            monitors.push_back({m.x, m.y, m.width, m.height});
    } else {
        for (const auto& r : sdl_displays) monitors.push_back({r.x, r.y, r.w, r.h});
    }
    auto rect = backglass_monitor_rect(display->monitor, monitors);
    // A window for a monitor that is not there would land on one that is,
    // over the wheel (a window manager stacks it above the main window), and
    // the player would drive a wheel they cannot see: none opens.
    if (!rect) {
        warn(kLogTarget, "[backglass] monitor no conectado — ventana de backglass no se abre",
             {{"display", int(display->display)}, {"monitor", display->monitor == 0 ? 1u : display->monitor},
              {"monitors", monitors.size()}});
        // While this is set, update_backglass returns at once, so no media is searched or decoded
        // for a window that does not exist.
        app.backglass_monitor_missing = true;
        app.backglass_init_done = true;
        return;
    }
    app.backglass_monitor_missing = false;
    // The window goes on the display with that monitor's bounds.
    for (const auto& r : sdl_displays)
        if (r.x == rect->x && r.y == rect->y) rect = MonitorRect{r.x, r.y, r.w, r.h};
    // The two lists are matched by the top-left corner alone, and on a match the window library's
    // own size is used. Without a match the rectangle from the monitor list stands.
    const int x = rect->x, y = rect->y;
    const int w = std::max(rect->w, 1), h = std::max(rect->h, 1);

    // The GL attributes must be set before the window is created, because SDL reads them at that
    // moment.
    vlm_renderer::Renderer::prepare_window_attributes();
    // Created hidden so that no empty window flashes up; present_backglass shows it after its
    // first successful present.
    SDL_Window* raw = SDL_CreateWindow("Velmora Vizodu", x, y, w, h,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS |
                                           SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_UTILITY);
    if (!raw) {
        warn(kLogTarget, "[backglass] create_window secundaria falló", {{"error", SDL_GetError()}});
    } else {
        SharedWindow window = make_shared_window(raw);
        warn(kLogTarget, "[backglass] init_backglass_window: intentando crear renderer secundario",
             {{"primary_exists", app.renderer != nullptr}});
        // Starts as a failure, so that the independent attempt below runs both when there is no
        // main renderer and when sharing with it has failed.
        vlm::Result<std::unique_ptr<vlm_renderer::Renderer>> renderer = vlm::fail("no renderer");
        if (app.renderer) {
            renderer = vlm_renderer::Renderer::create(raw, false, app.renderer.get());
            if (!renderer) warn(kLogTarget, "[backglass] shared renderer falló, reintentando con device independiente");
        }
        if (!renderer) renderer = vlm_renderer::Renderer::create(raw, true);
        if (!renderer) {
            warn(kLogTarget, "[backglass] Renderer secundario falló", {{"error", renderer.error().chain()}});
        } else {
            warn(kLogTarget, "[backglass] ventana secundaria creada OK", {{"monitor", display->monitor}});
            // Window and renderer are stored together, only once both exist. If no renderer can be
            // made the state holds neither, and the local window handle is released at the end of
            // the block.
            app.backglass_renderer = std::move(*renderer);
            app.backglass_window = std::move(window);
        }
    }
    if (!app.backglass_renderer) vlm_renderer::DEVICE_LOST_BACKGLASS.exchange(false);
    app.backglass_init_done = true;
    if (app.renderer) app.renderer->make_current();
}

void show_backglass_image(App& app, fs::path path) {
    auto image = vlm_renderer::load_image_rgba(path);
    // A picture that cannot be read leaves what the backglass shows unchanged.
    if (!image) {
        warn(kLogTarget, "[backglass] error cargando PNG", {{"error", image.error().chain()}, {"path", path.string()}});
        return;
    }
    if (!app.backglass_renderer) {
        debug(kLogTarget, "[backglass] renderer secundario no disponible — imagen pendiente");
        return;
    }
    replace_picture(app, image->pixels, image->width, image->height);
    debug(kLogTarget, "[backglass] PNG subido a GPU secundaria", {{"w", image->width}, {"h", image->height}});
}

void start_backglass_video(App& app, fs::path path) {
    if (!app.backglass_renderer)
        warn(kLogTarget, "[backglass] start_backglass_video: renderer secundario no disponible — video no se mostrará",
             {{"path", path.string()}});
    std::uint32_t w = kDefaultWidth, h = kDefaultHeight;
    // The video is made at the window's size; without a renderer the default of 1920 x 1080
    // stands.
    if (app.backglass_renderer) std::tie(w, h) = app.backglass_renderer->surface_size();
    auto selection = VideoSelection::find_no_video_fallback(app.base_dir, w, h);
    MpvPlayer player(app.base_dir);
    // The output size is set before the file is loaded.
    player.set_output_size(w, h);
    player.load(path.string(), true);
    selection.player = std::move(player);
    selection.current_path = path;
    app.backglass_video = std::move(selection);
    // The count belongs to the former player. Were it kept at, say, 120, the new player's frame
    // 120 could be taken for one already uploaded and be skipped.
    app.backglass_frame_seen = 0;
    // Kept for update_backglass, which compares it with the file the next entry would get and
    // leaves the player running when they are the same.
    app.backglass_video_path = path;
    warn(kLogTarget, "[backglass] video player iniciado", {{"w", w}, {"h", h}, {"path", path.string()}});
}

void update_backglass(App& app, const std::string& key) {
    // The display is chosen anew from the configuration on each call, so switching the backglass
    // role off stops updates without a restart.
    if (!choose_backglass_display(app.config) || app.backglass_monitor_missing) return;
    warn(kLogTarget, "[diag] update_backglass LLAMADO — buscando contenido backglass",
         {{"game", key}, {"window_focused", app.event_loop_active}});

    // The entry's DirectB2S picture is on the window already (or on its way).
    const bool loading = app.backglass_load && app.backglass_load->key == key &&
                         app.backglass_load->system == app.current_system;
    // Either the key's DirectB2S picture is already shown, or it is being read for the same key in
    // the same system. The system is compared because two systems can hold entries with the same
    // key.
    if ((app.backglass_key == key && app.backglass_texture) || loading) {
        warn(kLogTarget, "[backglass] .directb2s nativo ya cargado para este juego — skip", {{"game", key}});
        return;
    }

    const ContentNames names = derive_names(app, key);
    B2sPathSetting b2s_path(app, names);
    // True only while a player exists and its recorded path names the same file, so a still image
    // never counts as playing.
    const auto playing = [&](const fs::path& p) {
        return app.backglass_video && app.backglass_video_path && vlm_video::same_media_path(*app.backglass_video_path, p);
    };

    // Reuse: the video playing is the one this entry would get.
    if (auto found = entry_media(app, names)) {
        // Two entries that share a video, such as a clone and its parent, keep the running player
        // and the video does not start again.
        if (playing(*found)) {
            warn(kLogTarget, "[backglass] mismo video — player reutilizado, sin negro", {{"game", key}, {"path", found->string()}});
            return;
        }
    } else if (b2s_path.value().empty()) {
        // Reached only when the entry has no media of its own and no b2s_path is set. With that
        // setting a native file might exist and come before the system's media, so reuse cannot be
        // decided yet.
        auto system = lookup_backglass_video(app.base_dir, names.system_folder, "- system -");
        if (!system) system = lookup_backglass_image(app.base_dir, names.system_folder, "- system -");
        if (system && playing(*system)) {
            warn(kLogTarget, "[backglass] fallback sistema sin cambio — player reutilizado, sin negro",
                 {{"game", key}, {"path", system->string()}});
            return;
        }
    }

    // Reset: the last picture stays until something replaces it.
    kill_b2s_process(app);
    app.backglass_video.reset();
    app.backglass_video_path.reset();
    // A read begun for the former entry is dropped here, so it cannot be applied over what is
    // chosen next.
    app.backglass_load.reset();

    // The table's own DirectB2S file.
    if (names.in_system) {
        if (auto file = find_native_file(app, names, b2s_path)) {
            std::error_code ec;
            // The size is only for the log; a failed query is written as "None" and the read goes
            // on.
            const auto size = fs::file_size(*file, ec);
            warn(kLogTarget, "[backglass] leyendo .directb2s nativo",
                 {{"path", file->string()}, {"size_bytes", ec ? std::string("None") : std::to_string(size)}});
            if (app.services.runtime) {
                // A large backglass takes longer than a frame to decode: it is
                // read on the task pool and applied by a later frame's tick.
                auto promise = std::make_shared<std::promise<vlm_directb2s::B2sResult<vlm_directb2s::DirectB2sBackglass>>>();
                // Key and system are stored with the future so that the tick can tell whether the
                // selection has moved on by the time the picture is ready.
                app.backglass_load = PendingBackglassLoad{key, app.current_system, *file, promise->get_future()};
                // The task holds the shared promise and its own copy of the path, and nothing of
                // the application state, which belongs to the main thread.
                asio::post(*app.services.runtime, [promise, path = *file] { promise->set_value(vlm_directb2s::load_directb2s(path)); });
                // No media is chosen yet: poll_backglass_load does that later if the file proves
                // unreadable. Until then the last picture stays.
                return;
            }
            // Without a task pool the file is read here, holding up the caller. On failure control
            // falls through to the media choice.
            if (apply_directb2s(app, key, *file, vlm_directb2s::load_directb2s(*file))) return;
        }
    }
    choose_media(app, names, key);
}

namespace {

// A DirectB2S picture read on the task pool: applied when the selection
// still names the entry it was read for, else dropped.
void poll_backglass_load(App& app) {
    if (!app.backglass_load) return;
    auto& pending = *app.backglass_load;
    // A wait of zero seconds only asks whether the result is there, so the tick is never held up.
    if (pending.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    // Moved out and cleared before it is applied, so the state no longer reports a load under way,
    // whichever way this one ends.
    PendingBackglassLoad done = std::move(pending);
    app.backglass_load.reset();
    const WheelItem* item = app.wheel ? app.wheel->selected_item() : nullptr;
    // This must be the same key update_backglass was given: the rom, or the name for an entry
    // without a rom. With no selected item it is empty.
    const std::string selected = item ? (item->rom.empty() ? item->name : item->rom) : std::string();
    if (selected != done.key || app.current_system != done.system) {
        debug(kLogTarget, "[backglass] .directb2s leído para otra selección — descartado", {{"game", done.key}});
        return;
    }
    if (!apply_directb2s(app, done.key, done.path, done.result.get())) choose_media(app, derive_names(app, done.key), done.key);
}

// The backglass video's newest frame becomes the picture, in place when
// its size is unchanged; a frame already uploaded is neither copied nor
// uploaded again. Without the window's renderer frames are dropped.
void upload_video_frame(App& app) {
    if (!app.backglass_video) return;
    if (app.backglass_renderer) {
        const auto [sw, sh] = app.backglass_renderer->surface_size();
        // The player follows the window's size, and is told only when the size differs.
        if (app.backglass_video->output_width != sw || app.backglass_video->output_height != sh)
            app.backglass_video->set_output_size(sw, sh);
    }
    // Read before the frame is taken. If frame 8 arrives after 7 was read here, frame 8 is
    // uploaded but 7 is recorded, so the next tick uploads once more; the other order could record
    // a frame that was never shown.
    const std::uint64_t published = app.backglass_video->published_frames();
    // All conditions are needed: a still picture left from the former entry must be replaced by
    // the video even when the two counts happen to agree.
    if (app.backglass_renderer && app.backglass_texture && !app.backglass_static && published == app.backglass_frame_seen)
        return;
    auto frame = app.backglass_video->latest_frame();
    if (!frame || frame->width == 0 || frame->height == 0) return;
    if (!app.backglass_texture)
        warn(kLogTarget, "[backglass] primer frame del decoder recibido",
             {{"renderer_ok", app.backglass_renderer != nullptr}});
    if (!app.backglass_renderer) return;
    auto& r = *app.backglass_renderer;
    const auto size = app.backglass_texture ? r.textures().texture_size(*app.backglass_texture) : std::nullopt;
    // An equal size rewrites the texture under its present id; another size needs a new texture,
    // and the old one is freed first.
    if (size && size->first == frame->width && size->second == frame->height) {
        r.update_rgba(*app.backglass_texture, frame->rgba);
    } else {
        if (auto old = app.backglass_texture) {
            app.backglass_texture.reset();
            r.free_texture(*old);
        }
        app.backglass_texture = r.upload_rgba(frame->rgba, frame->width, frame->height);
    }
    // Marks the picture as a video frame, so present_backglass keeps its aspect and does not
    // stretch it.
    app.backglass_static = false;
    app.backglass_dirty = true;
    app.backglass_frame_seen = published;
    if (app.renderer) app.renderer->make_current();
}

}  // namespace

void watch_b2s_focus(App& app, vlm::platform::WindowList& windows, bool main_focused) {
    if (!app.b2s_watch_pid) return;
    const std::uint32_t pid = *app.b2s_watch_pid;
    auto list = windows.top_level_windows();
    // A failed listing says nothing about the window, so the watch is kept for the next tick.
    if (!list) return;
    B2sWindowQuery query{pid, false};
    for (const auto& w : *list)
        if (!b2s_window_enum_proc(w, query)) break;
    const auto reclaim = [&] { reclaim_focus(app); };
    const auto end_watch = [&] {
        app.b2s_watch_pid.reset();
        app.b2s_window_seen = false;
    };
    if (query.found && !app.b2s_window_seen) {
        // On first sight the main window is raised whether or not it has the focus, and the watch
        // goes on. A usual course is: window appears, raise; main window unfocused on the next
        // tick, raise again; main window focused on the one after, watch ended.
        app.b2s_window_seen = true;
        warn(kLogTarget, "[backglass] ventana B2S detectada — reclamando foco", {{"pid", pid}});
        reclaim();
    } else if (query.found && !main_focused) {
        warn(kLogTarget, "[backglass] B2S robó el foco — reclamando", {{"pid", pid}});
        reclaim();
    } else if (query.found) {
        warn(kLogTarget, "[backglass] foco estable — watch desactivado", {{"pid", pid}});
        end_watch();
    } else if (app.b2s_window_seen && main_focused) {
        // The window was seen and has since gone while the main window has the focus. Before it
        // was ever seen the watch keeps waiting, as the program may still be starting.
        end_watch();
    }
}

void backglass_video_stage(App& app) {
    // The finished load comes first: if it fails and the media choice starts a video, the same
    // tick already asks that player for a frame.
    poll_backglass_load(app);
    upload_video_frame(app);
}

void backglass_program_stage(App& app) {
    // An outside backglass program is polled without waiting; a failed
    // question leaves it held for the next frame.
    if (app.b2s_child && app.b2s_child->try_wait()) {
        // Only the process handle is let go; the focus watch keeps its own process id and ends by
        // its own rules.
        app.b2s_child.reset();
        debug(kLogTarget, "[backglass] proceso externo terminó");
    }
    // Its window is watched so that it cannot keep the focus.
    if (app.b2s_watch_pid && app.services.windows) {
        // Without a main window this is false, which the watch takes as the focus being elsewhere.
        const bool focused = app.window && (SDL_GetWindowFlags(app.window.get()) & SDL_WINDOW_INPUT_FOCUS);
        watch_b2s_focus(app, *app.services.windows, focused);
    }
}

void present_backglass(App& app) {
    if (!app.backglass_window || !app.backglass_renderer) return;
    // What the window shows has not changed since its last present: nothing
    // to draw (a still picture costs the frame nothing).
    if (app.backglass_presented && !app.backglass_dirty) return;
    // A second owner keeps the window alive to the end of this call, where it may still have to be
    // shown.
    SharedWindow keep = app.backglass_window;
    auto& bg = *app.backglass_renderer;
    bg.make_current();
    auto [sw, sh] = bg.surface_size();
    // Black fills the whole window first. It is what shows beside a video frame of another aspect,
    // and all that shows while there is no picture.
    bg.draw_quad(0, 0, float(sw), float(sh), 0, 0, 0, 1);
    if (app.backglass_texture) {
        // An id the store does not know gives no size, and the window is then presented black.
        if (auto size = bg.textures().texture_size(*app.backglass_texture)) {
            const Rect r = backglass_rect(float(sw), float(sh), float(size->first), float(size->second), app.backglass_static);
            vlm_renderer::Sprite s{};
            s.x = r.x;
            s.y = r.y;
            s.w = r.w;
            s.h = r.h;
            s.texture = *app.backglass_texture;
            bg.draw_sprite(s);
        }
    }
    vlm_renderer::FrameStats empty;
    auto presented = bg.present_frame(empty);
    // Cleared only on success, so after a failed present the next call draws again.
    if (presented) app.backglass_dirty = false;
    if (!presented) {
        log_events::backglass_present_error(presented.error().chain());
    } else if (!app.backglass_presented) {
        app.backglass_presented = true;
        log_events::backglass_first_present(app.backglass_texture.has_value());
        // Shown only now that a frame has been presented; the presented flag keeps this to once
        // per window.
        SDL_ShowWindow(keep.get());
    }
    if (app.renderer) app.renderer->make_current();
}

}  // namespace vlm_vizodu
