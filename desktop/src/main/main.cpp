// vlm_desktop: the desktop manager. Start-up (one copy per user, the log
// sentinel, the window created hidden and revealed by the first frame, or
// borderless full screen in kiosk mode), the application state, and the
// main frame showing the systems and the current system's games.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include "common/cli.h"
#include "common/fs.h"
#include "common/http.h"
#include "common/install_journal.h"
#include "common/log.h"
#include "common/path.h"
#include "common/utf8.h"
#include "desktop/src/config/update_check.h"
#include "desktop/src/updater/install.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/app/windows/about_logo.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/app/game/side_art.h"
#include "desktop/src/app/frame/log_sink.h"
#include "desktop/src/app/frame/name_glyphs.h"
#include "desktop/src/app/frame/theme.h"
#include "desktop/src/app/frame/window_icon.h"
#include "desktop/src/config/hook_scripts.h"
#include "desktop/src/config/monitors.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/app/preview_panel/side_panel.h"
#include "desktop/src/video/intro.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/list_navigation.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/db/system_scan.h"
#include "desktop/src/launcher/rl_settings.h"
#include "desktop/src/app/panels/main_window_dialogs.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/ui/windows/font_atlas.h"
#include "desktop/src/ui/windows/runner.h"
#include "desktop/src/app/settings_windows/settings_windows.h"
#include "platform/display.h"
#include "platform/core_dumps.h"
#include "platform/credentials.h"
#include "platform/heap.h"
#include "platform/stop_signals.h"
#include "platform/executable.h"
#include "platform/frame_capture.h"
#include "platform/locale.h"
#include "platform/message_box.h"
#include "platform/open.h"
#include "platform/os_version.h"
#include "platform/pad_devices.h"
#include "platform/single_instance.h"
#include "platform/x_errors.h"

namespace {

namespace app = vlm_desktop::app;
namespace ui = vlm_desktop::ui;

constexpr std::string_view kTarget = "vlm_desktop";
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 500;

std::string app_window_title() { return "Velmora v1.0.2"; }

// SDL's sound is still up as `run` returns: the process ends at once.
bool sound_left_to_the_end = false;

int fail_with(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

// The atlas as built at start-up goes to the log; a later growth (a new
// name's characters, one by one as they are typed) only when it changes
// what can be drawn, and otherwise at info level, below the log file.
void log_atlas(const ui::UiFontAtlas& atlas, const ui::AtlasGlyphs& glyphs) {
    static std::optional<std::pair<std::size_t, bool>> logged;
    const std::pair<std::size_t, bool> now{atlas.undrawable(), atlas.fallback_merged()};
    const vlm::log::Level level = logged == now ? vlm::log::Level::Info : vlm::log::Level::Warn;
    logged = now;
    vlm::log::emit(level, kTarget,
                   fmt::format("[fuentes] atlas ampliado: {} caracteres de nombres, {} sin glifo, "
                               "fuente de respaldo {}",
                               glyphs.added().size(), now.first, now.second ? "sí" : "no"));
}

// The panels' contents: the side panel (media preview and systems
// browser) on the right, the game list in the middle, the selected game in
// the detail strip.
void install_panel_contents(app::FrameServices& services, const ui::SidePanelTextures& side_panel,
                            app::DetailPanelEnv& detail_env) {
    services.preview = [&side_panel](app::DesktopApp& state, const ui::UiTexts& texts, const ui::ScreenRect&) {
        ui::preview_side_panel(state, texts, side_panel);
    };
    services.list = [](app::DesktopApp& state, const ui::UiTexts& texts) { ui::game_list_view(state, texts); };
    services.detail = [&detail_env](app::DesktopApp& state, const ui::UiTexts& texts) {
        app::game_detail_panel(state, texts, detail_env);
    };
    // The hosts lock the list and the detail panel behind a dialog.
    services.list = [list = services.list](app::DesktopApp& state, const ui::UiTexts& texts) {
        ui::game_list_central_panel(state, texts, list);
    };
    services.detail = [detail = services.detail](app::DesktopApp& state, const ui::UiTexts& texts) {
        ui::game_detail_panel_host(state, texts, detail);
    };
}

// The toolbar and the hosted windows' bodies of the main window.
void install_main_window(app::FrameServices& services, ui::PanelEnv& env, ui::DialogEnv& dialogs) {
    ui::install_toolbar(services, env);
    auto bodies = std::make_shared<std::map<std::string, app::WindowBody, std::less<>>>();
    for (auto& [id, body] : ui::main_window_bodies(env)) bodies->emplace(std::string(id), std::move(body));
    for (auto& [id, body] : ui::main_window_dialog_bodies(dialogs)) bodies->emplace(std::string(id), std::move(body));
    auto settings_env = [&env] { return ui::SettingsEnv{env.gui, env.input, env.window_maximised}; };
    for (auto& [id, body] : ui::settings_window_bodies(settings_env)) bodies->emplace(std::string(id), std::move(body));
    for (auto& [id, body] : ui::controls_window_bodies(settings_env)) bodies->emplace(std::string(id), std::move(body));
    services.window_body = [bodies](std::string_view id) -> const app::WindowBody* {
        auto it = bodies->find(id);
        return it == bodies->end() ? nullptr : &it->second;
    };
}

int run() {
    using namespace vlm::platform;
    map_large_blocks_apart();
    // What the apply program said of an update that did not land: taken
    // out of the environment before any thread starts that could read it.
    const auto update_not_applied = vlm_desktop::updater::take_update_not_applied();

    auto automation = automation_settings_from_environment();
    if (!automation) return fail_with(automation.error().chain());

    // The log first, so that a second copy's exit is on record too.
    auto exe = system_executable_locator().executable_path();
    std::optional<std::filesystem::path> program_dir;
    if (exe && exe->has_parent_path()) program_dir = exe->parent_path();
    if (program_dir) app::install_file_log(*program_dir);

    LocalInstanceGuard instance("Velmora_SingleInstance_Mutex");
    auto claim = instance.claim();
    if (!claim) {
        std::fprintf(stderr, "single instance: %s\n", claim.error().chain().c_str());
    } else if (*claim == InstanceClaim::AnotherRunning) {
        vlm::log::warn(kTarget, "[single-instance] ya hay una instancia corriendo, cerrando esta.");
        return 0;
    }
    // One desktop per data folder, also across login sessions (whose
    // runtime folders differ): each one writes its whole settings record.
    std::optional<FolderLock> folder_lock;
    if (program_dir) {
        auto held = folder_lock.emplace(*program_dir, "vlm_desktop").claim();
        if (!held) {
            vlm::log::warn(kTarget, fmt::format("[single-instance] sin bloqueo de la carpeta de datos: {}",
                                                held.error().chain()));
        } else if (*held == InstanceClaim::AnotherRunning) {
            vlm::log::warn(kTarget, "[single-instance] otra sesión usa esta carpeta de datos, cerrando esta.");
            // That copy's window is beyond this session's reach: the user
            // is told here, in the language of their locale, and the copy
            // ends as the box is closed.
            const ui::UiTexts& texts = ui::ui_texts(interface_language_number(user_locale_language()));
            show_error_box(texts.already_open_elsewhere, texts.already_open_elsewhere_caption);
            return 0;
        }
    }

    // An update that was stopped half way is finished or rolled back
    // before anything of the installation is read.
    vlm::install::RecoveryOutcome recovery;
    if (program_dir) {
        recovery = vlm::install::finish_interrupted_update(*program_dir);
        if (!recovery.message.empty()) vlm::log::warn(kTarget, recovery.message);
        // Emulator installs stopped half way, each in its own folder.
        std::error_code ec;
        for (std::filesystem::directory_iterator it(*program_dir / "Emulators", ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code jec;
            if (!std::filesystem::exists(std::filesystem::symlink_status(it->path() / vlm::install::kJournalName, jec)))
                continue;
            if (auto emulator = vlm::install::finish_interrupted_update(it->path()); !emulator.message.empty())
                vlm::log::warn(kTarget, fmt::format("{} ({})", emulator.message, it->path().string()));
        }
        // Downloads and unpackings of a desktop that was killed.
        std::size_t stale = 0;
        for (const auto& folder : {*program_dir, *program_dir / "Emulators"})
            stale += vlm_desktop::updater::remove_dead_staging(folder);
        if (stale > 0)
            vlm::log::info(kTarget, fmt::format("[download_emu] {} carpetas de descargas interrumpidas eliminadas", stale));
    }

    if (!running_os_supported()) {
        auto message = unsupported_os_message("Velmora", user_locale_language());
        show_error_box(message.text, message.caption);
        return 0;
    }

    vlm::log::info(kTarget, "=== Velmora v1.0.2 iniciando === [log activado por centinela]");
    vlm::log::info(kTarget, fmt::format("Exe: {}", exe ? exe->string() : std::string()));

    vlm::http::global_init();
    // Private temporary folders of processes that were killed.
    (void)vlm::remove_stale_process_temp_dirs();

    // SIGTERM (a session that ends) and SIGINT end the program through its
    // orderly exit, with no question: the handler only notes the signal,
    // which the frame loop reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    vlm::platform::install_stop_signal_handlers();

    // Without a display nothing is written to the data folder.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::string error = SDL_GetError();
        vlm::log::error(kTarget, error);
        const int code = fail_with(error);  // standard error first, then the box
        show_error_box(error, "Error al iniciar — OpenGL no compatible");
        return code;
    }
    // SDL's video has put its own X error handler in front of ours.
    vlm::platform::install_x_error_handler();
    // Pads are read by the pad workers; without them the rest runs on.
    if (auto pads = vlm::platform::init_pad_devices(); !pads)
        vlm::log::warn(kTarget, pads.error().chain());
    // The settings read next hold the scraper's credentials in clear for
    // the whole run: no core dump may carry them.
    if (auto off = vlm::platform::disable_core_dumps(); !off)
        vlm::log::warn(kTarget, fmt::format("[credenciales] no se desactivaron los volcados de memoria: {}",
                                            off.error().chain()));
    const CredentialProtector credentials(CredentialProtector::default_key_path());
    app::StartupServices services;
    services.program_dir = program_dir;
    services.credentials = &credentials;
    services.run_hook_script = app::hook_script_runner(program_dir);
    std::unique_ptr<app::DesktopApp> state;
    services.start_intro = [&state, program_dir] {
        return vlm_desktop::video::start_intro_video(
            state->config, vlm_desktop::video::media_root(state->config, program_dir), state->preview_player.get());
    };
    state = app::app_state_new(services);
    {
        const ui::UiTexts& texts = app::texts_of(*state);
        // What the start found of an update that was stopped, for the
        // Updates section of the settings.
        if (recovery.what == vlm::install::Recovery::set_aside)
            state->installation_note = ui::fill_placeholders(texts.update_journal_set_aside, {{"file", recovery.file}});
        else if (recovery.what == vlm::install::Recovery::failed)
            state->installation_note = ui::fill_placeholders(
                texts.update_journal_stuck, {{"file", recovery.file.empty() ? std::string(vlm::install::kJournalName)
                                                                              : recovery.file}});
        // Started again by the apply program after an update that did not
        // land: the update dialog says why.
        if (const auto& failed = update_not_applied) {
            state->update_available = failed->version;
            state->update_note = ui::fill_placeholders(texts.update_not_applied,
                                                       {{"version", failed->version}, {"why", failed->reason}});
            vlm::log::warn(kTarget, fmt::format("[auto-update] la actualización a {} no se aplicó: {}",
                                                failed->version, failed->reason));
        }
    }
    state->preview_player = std::make_unique<vlm_desktop::video::FfmpegPlayer>(
        program_dir.value_or(vlm::platform::executable_folder()));
    const bool kiosk = state->config.kiosk_mode;
    vlm::log::info(kTarget, fmt::format("[kiosk] kiosk_mode en config = {}", kiosk));
    vlm::log::info(kTarget, app::startup_displays_record(state->config));

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    // Created hidden; the first frame shows it once there is something drawn.
    Uint32 window_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    // Full screen is the window manager's doing: with none, a kiosk's
    // window is laid over the display first and marked full screen after.
    const bool window_manager = vlm::platform::window_manager_running();
    if (kiosk) window_flags |= SDL_WINDOW_BORDERLESS | (window_manager ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    const std::string title = app_window_title();
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, window_flags);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::string error = SDL_GetError();
        vlm::log::error(kTarget, error);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        const int code = fail_with(error);  // standard error first, then the box
        show_error_box(error, "Error al iniciar — OpenGL no compatible");
        return code;
    }
    SDL_SetWindowMinimumSize(window, kMinWidth, kMinHeight);
    // Laid over the display, then full screen; a plain window is maximised
    // by the GUI, which asks again once the window is shown.
    if (kiosk && !window_manager) {
        ui::maximise_sdl_window(window);
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    auto icon = app::window_icon_rgba();
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.width, icon.height, 32,
                                                                  icon.width * 4, SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // window layout is not kept between runs
    // The interface font, holding the interface texts' characters and, once
    // the collection is read, its names' characters.
    ui::AtlasGlyphs glyphs;
    ui::UiFontAtlas font_atlas(app::kTextBody * 1.4f, ui::ui_font_candidates(), ui::ui_fallback_font_candidates());
    // Names in Devanagari, the other Indic scripts and Thai are drawn
    // shaped, from glyphs the atlas holds; until the atlas is gone.
    ui::set_drawn_text_shaper(font_atlas.shaper());
    struct ShaperInstalled {
        ~ShaperInstalled() { ui::set_drawn_text_shaper(nullptr); }
    } shaper_installed;
    app::NameGlyphWatch name_watch;
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(4, 2);
    style.FramePadding = ImVec2(4, 1);
    app::apply_theme_visuals(style, vlm_desktop::config::UiTheme::Dark);
    app::apply_theme_visuals(style, state->config.theme);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    std::unique_ptr<vlm::platform::DisplayControl> displays = make_x11_display_control();
    services.displays = displays.get();
    // Textures of the image caches are GL textures of this context.
    const auto release_texture = [](std::uint64_t texture) {
        const GLuint name = static_cast<GLuint>(texture);
        glDeleteTextures(1, &name);
    };
    state->preview_image_cache.set_releaser(release_texture);
    state->game_list_image_cache.set_releaser(release_texture);
    std::unique_ptr<app::StateKeys> state_keys;
    if (program_dir) state_keys = app::open_state_keys(vlm::data_folder_child(*program_dir, "Databases") / "vlm_state.db");
    services.state = state_keys.get();
    app::app_fill(*state, services);
    state_keys.reset();
    // Built once the collection is read, so the first frame draws the names.
    app::note_shown_names(*state, glyphs, name_watch);
    font_atlas.build(glyphs);
    if (!glyphs.added().empty()) log_atlas(font_atlas, glyphs);

    const app::SteadyFrameClock clock;
    state->services.displays = displays.get();
    vlm::platform::XdgOpener opener(program_dir);
    state->services.opener = &opener;
    state->services.save_view_state = [](app::DesktopApp& a) { app::save_view_state(a); };
    // Ctrl+S in edit mode saves as the detail panel's Save does.
    state->services.save_game_edits = state->services.save_multi_edit = [](app::DesktopApp& a) {
        app::save_edit(a, app::default_edit_savers(), ui::ui_texts(static_cast<std::int64_t>(a.config.language)));
    };
    static vlm::platform::SystemPowerControl power(program_dir);
    state->services.power = &power;
    // Every write of velmora.json goes through write_settings, which
    // protects the scraper credentials.
    state->services.credentials = &credentials;
    state->services.save_config_if_dirty = [](app::DesktopApp& a) { app::save_config_if_dirty(a); };
    state->services.write_config = [app = state.get()](const vlm_desktop::config::AppConfig& record) {
        return app::write_settings(*app, record);
    };
    state->services.run_update_check = [program_dir] {
        vlm_desktop::config::UpdateCheckSettings settings;
        settings.exe_folder = program_dir;
        return vlm_desktop::config::run_update_check(settings);
    };
    state->services.about_logo = app::about_logo_rgba;
    std::optional<app::SideArtTextures> side_art_textures;
    side_art_textures.emplace(app::gl_texture_maker());
    app::DetailPanelEnv detail_env;
    detail_env.side_art = &*side_art_textures;
    detail_env.window_maximised = [window, window_manager] { return ui::sdl_window_maximised(window, window_manager); };
    detail_env.apply_field_filter = [](app::DesktopApp& a, std::string_view key, std::string_view value) {
        app::apply_field_filter(a, std::string(key), std::string(value));
    };
    const ui::SidePanelTextures side_panel_textures = ui::gl_side_panel_textures();
    install_panel_contents(state->services, side_panel_textures, detail_env);
    const ui::SystemWallClock wall_clock;
    ui::PanelEnv panel_env;
    panel_env.clock = &clock;
    panel_env.wall_clock = &wall_clock;
    panel_env.window_maximised = [window, window_manager] { return ui::sdl_window_maximised(window, window_manager); };
    ui::DialogEnv dialog_env;
    dialog_env.panels = &panel_env;
    dialog_env.opener = &opener;
    dialog_env.config_env = vlm_desktop::config::AppEnvironment::current();
    dialog_env.save_config = [app = state.get()](const vlm_desktop::config::AppConfig& c) {
        if (auto saved = app::write_settings(*app, c); !saved)
            vlm::log::error(kTarget, fmt::format("[config] no se pudo guardar: {}", saved.error().chain()));
    };
    dialog_env.now_seconds = [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::max<std::int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(now).count(), 0));
    };
    dialog_env.update_starter = [program_dir, app = state.get()](vlm::Sender<vlm_desktop::updater::UpdateProgress> tx,
                                              std::string version) {
        vlm_desktop::updater::SelfUpdateSettings settings;
        if (auto exe = vlm::platform::system_executable_locator().executable_path()) settings.current_exe = *exe;
        if (program_dir) settings.apply_program = *program_dir / "vlm_apply_update";
        settings.env.language = static_cast<std::int64_t>(app->config.language);
        settings.start_apply = [](const std::vector<std::string>& argv) { return vlm_desktop::updater::start_detached(argv); };
        return vlm_desktop::updater::spawn_auto_update(std::move(settings), std::move(tx), std::move(version));
    };
    dialog_env.scrape.exe_folder = program_dir;
    dialog_env.scrape.free_bytes = [](const std::filesystem::path& folder) -> std::optional<std::uint64_t> {
        auto [known, bytes] = vlm_desktop::db::disk_free_space(folder);
        if (!known) return std::nullopt;
        return bytes;
    };
    dialog_env.scrape.rom_folder = [&state, program_dir](const std::string& system) {
        return std::filesystem::path(vlm_desktop::launcher::resolve_rom_folder(
            state->config.rl_path, system, program_dir ? program_dir->string() : std::string()));
    };
    install_main_window(state->services, panel_env, dialog_env);

    AutomatedRun automated(*automation);
    std::optional<std::chrono::steady_clock::time_point> first_present;
    ui::ImGuiFrameGui gui(window);
    gui.set_icon(icon.rgba, icon.width, icon.height);
    if (!kiosk) gui.maximise_window();
    ui::RunnerSlots slots;
    slots.raw_input_hook = [&](ui::FrameInput& input) {
        for (const auto& e : input.events())
            if (e.kind == ui::InputEvent::Kind::Text) glyphs.note(e.text);
        state->raw_input_hook(input);
    };
    slots.update = [&](ui::FrameInput& input, ui::FrameGui& frame_gui) {
        // What the window says while a file dialog stands, in the language
        // of the frame that opens it.
        gui.set_dialog_waiting_line(app::texts_of(*state).file_dialog_waiting);
        panel_env.gui = &frame_gui;
        panel_env.input = &input;
        state->update(input, frame_gui, clock);
        panel_env.input = nullptr;
        // Names this frame brought, and a field's text being edited (typed
        // or pasted, with the joined forms it is drawn with), for the atlas
        // of the next frame.
        app::note_shown_names(*state, glyphs, name_watch);
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) {
            std::string edited;
            for (int i = 0; i < g.InputTextState.CurLenW && i < g.InputTextState.TextW.Size; ++i)
                vlm::utf8::append(edited, static_cast<char32_t>(g.InputTextState.TextW[i]));
            glyphs.note(edited);
        }
    };
    slots.frame_drawn = [&](int w, int h) {
        automated.frame_drawn(w, h);
        if (!first_present) first_present = std::chrono::steady_clock::now();
        ++state->frame_number;
    };
    slots.should_exit = [&] { return automated.should_exit(); };
    slots.between_frames = [&] {
        // A name with characters the atlas lacked: built again, and drawn again.
        if (font_atlas.rebuild_if_grown(glyphs, true)) {
            log_atlas(font_atlas, glyphs);
            ui::wake_gui_runner();
        }
        if (instance.take_raise_request()) {
            // Restored only from the taskbar: a maximised window stays so.
            if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
            SDL_RaiseWindow(window);
            // The copy just started has left without a window: this one
            // says why it came forward.
            vlm::log::warn(kTarget, "[single-instance] otra copia pidió la ventana: traída al frente");
            state->set_notice(std::string(
                ui::ui_texts(static_cast<std::int64_t>(state->config.language)).already_open_brought_forward));
            ui::wake_gui_runner();
        }
    };
    slots.stop_requested = [] {
        const int signal_number = vlm::platform::stop_signal_received();
        if (signal_number == 0) return false;
        static bool logged = false;
        if (!std::exchange(logged, true))
            vlm::log::warn(kTarget, fmt::format("[exit] {} recibido — salida ordenada sin confirmación",
                                                vlm::platform::stop_signal_name(signal_number)));
        return true;
    };
    slots.on_exit = [&] { state->on_exit(clock); };
    slots.continuous = automation->exit_after_frames.has_value() || automation->screenshot.has_value();
    // A later start asks for the window while this one may be waiting for
    // its next event: the request wakes it.
    if (auto watching = instance.wake_on_request([] { ui::wake_gui_runner(); }); !watching)
        vlm::log::warn(kTarget, fmt::format("[single-instance] {}", watching.error().chain()));
    ui::run_gui(window, gui, slots);

    int code = 0;
    if (auto written = automated.finish(); !written) code = fail_with(written.error().chain());
    if (std::getenv("VLM_REPORT_FIRST_FRAME") && first_present) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(first_present->time_since_epoch()).count();
        std::fprintf(stderr, "first_present_monotonic_ns=%lld\n", static_cast<long long>(ns));
    }
    for (const auto& [name, icon] : state->system_icon_cache)  // while the GL context lives
        if (icon.state == ui::SystemIcon::State::texture) side_panel_textures.release(icon.texture);
    state.reset();  // closes the current database, checkpointing it
    side_art_textures.reset();  // while the GL context lives
    ImGui_ImplOpenGL3_Shutdown();
    // What the widgets kept for the context goes with it.
    ui::forget_context_theme();
    ui::forget_list_navigation();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    // Once a preview has started SDL's sound, shutting it down makes the
    // sound driver look through the machine's sound devices once more
    // before it returns (seconds on some machines, after SIGTERM too): SDL
    // is shut down but for its sound, which the end of the process closes.
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        SDL_QuitSubSystem(SDL_WasInit(SDL_INIT_EVERYTHING) & ~Uint32{SDL_INIT_AUDIO});
        sound_left_to_the_end = true;
    } else {
        SDL_Quit();
    }
    return code;
}

constexpr vlm::cli::Usage kUsage{
    "vlm_desktop", "",
    "The desktop manager of the collection. Its folder is its data folder\n"
    "(velmora.json, Databases, Media); it takes no arguments. For scripts and\n"
    "tests:\n"
    "  VLM_EXIT_AFTER_FRAMES=N   leave through the normal exit after N frames\n"
    "  VLM_SCREENSHOT=FILE.png   save the last drawn frame\n"
    "\n"
    "  -h, --help    this text\n"
    "  --version     the version, without opening a window\n",
    vlm_desktop::config::built_in_version};

}  // namespace

int main(int argc, char** argv) {
    // Read before anything starts: an unknown option opens no window.
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, {}, 0, 0);
    if (!parsed.arguments) return parsed.exit_code;
    const int code = run();
    // Everything is saved and closed; the sound driver's own shutdown is
    // left out (it would look for sound devices again), and so are the
    // destructors of statics it could still be running beside.
    if (sound_left_to_the_end) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
