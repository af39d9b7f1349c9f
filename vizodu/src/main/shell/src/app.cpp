/*
 * Builds the App, the state that the other shell steps act on, and turns configuration text into
 * the small codes kept in it. App::create works in a fixed order: the state database comes before
 * the systems order read from it, the controls before the pad workers bound from them, and the SWF
 * seed player before a renderer exists. A database, pad worker or seed player that fails is logged
 * and left empty, and the build goes on. The name index is read later by a background thread,
 * which works on copies and stops on a flag raised by the destructor.
 */
#include "vizodu/swf-runtime/swf_player.h"
#include "vizodu/src/main/shell/app.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>

#include "common/json.h"
#include "common/log.h"
#include "common/order.h"
#include "vizodu/joystick/controls.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/shell/startup.h"

namespace vlm_vizodu {

SharedWindow make_shared_window(SDL_Window* window) { return SharedWindow(window, SdlWindowDeleter{}); }

// The result points into app.systems, so it holds only until that vector is changed or moved.
// Names are compared exactly, and an unknown name gives null.
const SystemEntry* find_system(const App& app, std::string_view name) {
    for (const auto& s : app.systems)
        if (s.name == name) return &s;
    return nullptr;
}

// The Main Menu is at the bottom of the stack in both cases, so a start in a system still has a
// level to go back to. Starting in the Main Menu gives one entry, not the menu twice.
std::vector<SystemStackEntry> initial_system_stack(const std::string& start_system) {
    if (start_system == kMainMenu) return {{std::string(kMainMenu), 0}};
    return {{std::string(kMainMenu), 0}, {start_system, 0}};
}

// Text that is neither of the two names, the empty one included, falls back to 0, the normal view.
// log_events::wheel_view_changed names the same codes, so both must change together.
std::uint8_t wheel_view_code(std::string_view view) {
    if (view == "vertical") return 1;
    if (view == "horizontal") return 2;
    return 0;
}

// The codes are also the indices of the name table in log_events::sound_mode_rotated: "click_only"
// gives 2, which is logged as ClickOnly. Unknown text gives 0, all sounds.
std::uint8_t sound_mode_code(std::string_view mode) {
    if (mode == "none") return 1;
    if (mode == "click_only") return 2;
    if (mode == "wheel_only") return 3;
    return 0;
}

// The value counts only as a whole: one element that is not a string makes the result nullopt,
// even after good names. An empty array is a valid, empty list, which App::create treats like no
// stored order.
std::optional<std::vector<std::string>> parse_systems_order(std::string_view text) {
    // Leading white space only as JSON allows it; a byte-order mark is no
    // part of a stored value.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    vlm::json::Reader reader(text);
    if (!reader.begin_array("a list of system names")) return std::nullopt;
    std::vector<std::string> names;
    while (true) {
        auto more = reader.next_element();
        if (!more) return std::nullopt;
        if (!*more) break;
        auto name = reader.read_string();
        if (!name) return std::nullopt;
        names.push_back(std::move(*name));
    }
    // Without this check, a list followed by something the reader refuses would pass as a good
    // one.
    if (!reader.finish()) return std::nullopt;
    return names;
}

// The values are matched to the fields of ProfileKeys by position alone, so a change in the order
// of those fields must be repeated here.
ProfileKeys profile_keys_of(const vlm_joystick::types::ActiveProfile& p) {
    return {p.key_up,    p.key_down,         p.key_left,          p.key_right,
            p.key_start, p.key_fav,          p.key_exit,          p.key_select,
            p.key_pinball_left, p.key_pinball_right, p.key_pinball_prev_letter, p.key_pinball_next_letter};
}

bool App::is_known_system(std::string_view name) const {
    for (const auto& s : systems)
        if (s.name == name) return true;
    return false;
}

// name_index_stop doubles as the mark that the read was started, so a second call does nothing.
// The thread gets its own copies of the index handle, the flag and the systems, and never touches
// the App, which may move meanwhile.
void start_name_index_read(App& app) {
    if (!app.services.runtime || app.systems.empty() || app.name_index_stop) return;
    app.name_index_stop = std::make_shared<std::atomic<bool>>(false);
    auto reader = vlm::Thread::spawn(
        "vlm-names", [index = app.name_index, stop = app.name_index_stop, systems = app.systems] {
            // Behind the frames: the drawing thread comes first.
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
            // One system is refreshed per call so that the flag is looked at between systems; a
            // stop waits for one system's refresh at most.
            for (const auto& system : systems) {
                if (*stop) return;
                index->refresh({system});
            }
        });
    if (reader) app.name_index_reader = std::move(*reader);
    else vlm::log::warn(kLogTarget, "no se pudo leer los nombres en segundo plano", {{"error", reader.error().chain()}});
}

// The body runs before the members are destroyed, so the flag is already up when name_index_reader
// goes. The pointer is null when the read was never started.
App::~App() {
    if (name_index_stop) *name_index_stop = true;
}

App App::create(std::filesystem::path base_dir, std::filesystem::path rl_path, std::vector<SystemEntry> systems,
                VelmoraConfig config, std::uint8_t language, AppServices services) {
    App app;
    app.services = std::move(services);

    // System stack and launcher.
    const std::string start_system = config.vlm_start_system;
    // Uses the copy in start_system, which later steps read too, since config is moved away only
    // at the end.
    app.system_stack = initial_system_stack(start_system);
    app.launcher = vlm_core::launcher::launcher_canonical_path(std::move(rl_path));

    // State database.
    const auto state_path = vlm_core::database::state_db_path(base_dir);
    // On failure state_db stays empty and the cabinet runs on without stored state, so each use
    // has to test it first.
    if (auto db = StateDb::open(state_path)) {
        app.state_db.emplace(std::move(*db));
        // Its writes leave the main thread when the program has a writer.
        if (app.services.writer) app.state_db->write_through(app.services.writer);
    } else {
        vlm::log::warn(kLogTarget, "No se pudo abrir vlm_state.db",
                       {{"error", db.error().chain()}, {"path", state_path.string()}});
    }

    // Interface texts.
    app.language = language;
    // Only the address is kept, so texts_for has to return a reference that outlives the App.
    app.texts = &texts_for(language);

    // Systems order.
    app.no_systems = systems.empty();
    if (app.state_db) {
        if (auto stored = app.state_db->get(vlm_core::database::kKeySystemsOrder)) {
            // A stored order that is unreadable or empty leaves the systems in the order the
            // caller gave.
            if (auto order = parse_systems_order(*stored); order && !order->empty()) {
                vlm::apply_systems_order(systems, *order);
                vlm::log::warn(kLogTarget, "[systems_order] orden de Velmora aplicado a la rueda",
                               {{"ordered", systems.size()}});
            }
        }
    }
    // The move comes after the ordering, which works on the local list.
    app.systems = std::move(systems);

    // Settings from the configuration.
    app.sound_mode = sound_mode_code(config.vlm_sound_mode);
    app.crt_scanline_only = config.vlm_crt_mode == "scanline_only";
    app.window_size = {config.vlm_width, config.vlm_height};
    app.fullscreen = config.vlm_fullscreen;
    app.crt_enabled = config.vlm_crt_enabled;
    app.remember_position = config.vlm_remember_position;
    app.sound_volume = config.vlm_sound_volume;

    // Controls and the joystick workers.
    app.controls = vlm_joystick::controls::load_controls_config(base_dir);
    auto profile = vlm_joystick::types::resolve_active_profile(app.controls, start_system);
    app.profile_keys = profile_keys_of(profile);
    app.injector = app.services.injector ? app.services.injector : vlm::platform::process_injector();
    // Each worker takes the receiving end of its setup channel and the sending end of its report
    // channel, and the App keeps the opposite ends. New bindings thus go out through
    // pad_setup_senders and pad events come back through pad_reports.
    for (std::size_t pad = 0; pad < 4; ++pad) {
        PadSetup setup = vlm_joystick::types::build_pad_bindings(pad, profile);
        auto [setup_tx, setup_rx] = vlm::channel<PadSetup>(4);
        auto [report_tx, report_rx] = vlm::channel<vlm_joystick::worker::PadReport>(8);
        std::unique_ptr<vlm_joystick::worker::PadBackend> backend;
        if (app.services.make_pad_backend) backend = app.services.make_pad_backend(pad);
        // A pad with no backend still gets a worker, so its channels exist.
        if (!backend) backend = std::make_unique<vlm_joystick::worker::NoPadBackend>();
        auto worker = vlm_joystick::worker::spawn_joystick_worker(std::move(setup), std::move(setup_rx),
                                                                  std::move(report_tx), std::move(backend), app.injector);
        if (!worker) {
            // The cabinet runs on without this pad.
            vlm::log::error(vlm_joystick::worker::kLogTarget, "no se pudo arrancar hilo joystick",
                            {{"pad", pad}, {"error", worker.error().chain()}});
            // The worker, sender and report slots of this pad all stay empty, so code that walks
            // the four pads must test them.
            continue;
        }
        app.joystick_workers[pad].emplace(std::move(*worker));
        app.pad_setup_senders[pad].emplace(std::move(setup_tx));
        app.pad_reports[pad].emplace(std::move(report_rx));
    }

    // Current system.
    app.current_system = start_system;
    // Names the system whose profile is in force; it equals current_system here because the
    // profile above was resolved for start_system.
    app.profile_system = start_system;

    // SWF seed player, before any other GPU device exists.
    auto diag = app.services.swf_diag_path ? *app.services.swf_diag_path : startup::swf_diag_path();
    // Only this first write truncates. The later ones append, so the file holds one session.
    startup::write_diag(diag, startup::DiagWrite::Truncate,
               {fmt::format("=== NUEVA SESIÓN VLM v{} ===", startup::kVersion), fmt::format("diag path: {}", diag.string()),
                "renderer: NO EXISTE AÚN (App::new pre-renderer)"});
    // The players' own lines go to the same file.
    vlm_swf_runtime::SwfPlayer::set_diag_file(diag);
    vlm::log::warn(kLogTarget, "[swf] creando reproductor SWF semilla offscreen antes de que exista el renderer");
    // The seed has no key and the stage size.
    const SwfPlayerParams seed_params{std::nullopt, 1024, 768};
    auto player = app.services.make_swf_player ? app.services.make_swf_player(seed_params) : make_swf_player(seed_params);
    // A failure leaves seed_swf_player null, and start-up continues.
    if (player) {
        app.seed_swf_player = std::move(*player);
        startup::write_diag(diag, startup::DiagWrite::Append, {"PRE-WARM OK — creación offscreen terminada antes del renderer"});
        vlm::log::warn(kLogTarget, "[swf] reproductor SWF semilla listo");
    } else {
        startup::write_diag(diag, startup::DiagWrite::Append,
                            {fmt::format("PRE-WARM FALLÓ: {}", player.error().chain()),
                    "CONSECUENCIA: la creación offscreen ocurrirá durante la navegación con el renderer activo"});
        vlm::log::warn(kLogTarget, "[swf] reproductor SWF semilla falló — SWF themes deshabilitados",
                       {{"error", player.error().chain()}});
    }

    // Launch guard.
    app.keys_held_at_start = collect_held_keys(app);
    app.press_generation = 0;
    app.guard_generation = 1;

    // Random states.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    // A system clock set before 1970 gives a negative count, which is replaced by a fixed seed.
    app.attract_rng = nanos < 0 ? 0xdeadbeefcafebabeULL : static_cast<std::uint64_t>(nanos);
    // A fixed start, so this sequence begins the same way in each run.
    app.render_rng = 0x123456789abcdef0ULL;

    // Instants.
    app.last_frame_at = Clock::now();
    // Both instants are read this late so that the database, pad and SWF steps above count in
    // neither.
    app.created_at = Clock::now();

    // The copy has to be taken before the next line empties config.
    app.config_read = config;
    app.config = std::move(config);
    app.base_dir = std::move(base_dir);
    return app;
}

}  // namespace vlm_vizodu
