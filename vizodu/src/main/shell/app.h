#pragma once
// The cabinet's one application state. Built once on the main thread
// before any window exists, then owned by the window loop; every handler
// receives it by reference and nothing else holds it, so no field is
// locked. Work done on other threads comes back through channels.
#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/channel.h"
#include "common/log.h"
#include "common/process.h"
#include "common/thread.h"
#include "platform/display.h"
#include "platform/executable.h"
#include "platform/key_state.h"
#include "platform/power.h"
#include "platform/window_list.h"
#include "vizodu/core/database.h"
#include "vizodu/core/database_state.h"
#include "vizodu/core/database_writer.h"
#include "vizodu/core/keys_sdl.h"
#include "vizodu/core/launcher.h"
#include "vizodu/core/system.h"
#include "vizodu/core/velmora.h"
#include "vizodu/directb2s/directb2s.h"
#include "vizodu/joystick/types.h"
#include "vizodu/joystick/worker.h"
#include "vizodu/renderer/asset_loader.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/renderer/transition.h"
#include "vizodu/src/main/frame/frame_end.h"
#include "vizodu/src/main/menus/menu_draw.h"
#include "vizodu/src/main/shell/neighbours.h"
#include "vizodu/src/main/shell/ui_texts.h"
#include "vizodu/src/main/wheel/wheel_tasks.h"
#include "vizodu/theme/runtime/special_art.h"
#include "vizodu/src/main/wheel/wheel_draw.h"

namespace vlm {
class OtherCommitsWatch;  // common/sqlite_commits.h
}

namespace asio {
class thread_pool;
}

namespace vlm_vizodu {

using Clock = std::chrono::steady_clock;
using vlm_core::database::GameDb;
using vlm_core::database::StateDb;
using vlm_core::database::WheelFilter;
using vlm_core::system::SystemEntry;
using vlm_core::velmora::VelmoraConfig;

inline constexpr std::string_view kMainMenu = "Main Menu";
inline constexpr std::string_view kLogTarget = "vlm_vizodu";

// The twelve key names of the controls profile in force.
struct ProfileKeys {
    std::string key_up, key_down, key_left, key_right, key_start, key_fav, key_exit, key_select, key_pinball_left,
        key_pinball_right, key_pinball_prev_letter, key_pinball_next_letter;
    bool operator==(const ProfileKeys&) const = default;
};

struct SystemStackEntry {
    std::string name;
    std::uint64_t wheel_index = 0;
    bool operator==(const SystemStackEntry&) const = default;
};



struct SavedWheelContext {
    std::string system;
    std::uint64_t wheel_index = 0;
    WheelFilter filter;
};

// A system database's favourite (or game) count as last read, with the size
// and modification time of the file and of its write-ahead log at that
// moment.
struct FavouriteCount {
    std::array<std::int64_t, 4> files{};
    std::int64_t count = 0;
};

// The answer of the background theme task: the theme of `game` read from
// `zip`, or no theme (both absent).
struct ThemeReply {
    std::string game;
    std::optional<std::filesystem::path> zip;
    std::optional<vlm_theme::ThemeContent> content;
};

// The preview video to start once the theme of its game is shown.
struct PendingVideo {
    std::string system, game, name, parent;
};

// Artwork and special art still to be asked for the selection.
struct PendingArtwork {
    std::string game, system;
    bool is_game = false;
    std::optional<std::string> other_system;
};

// What the game card shows of the selected game.
struct GameMeta {
    std::string year, publisher, genre, name;
    bool operator==(const GameMeta&) const = default;
};

// What the game card's textures were made for: the game's texts and the
// surface size.
struct CardKey {
    GameMeta meta;
    std::uint32_t sw = 0, sh = 0;
    bool operator==(const CardKey&) const = default;
};

// A pixelated copy of an artwork slot at one block size.
struct PixelateEntry {
    std::optional<vlm_renderer::TextureId> texture;
    std::uint32_t block = 0;
};

struct SdlWindowDeleter {
    void operator()(SDL_Window* w) const {
        if (w) SDL_DestroyWindow(w);
    }
};
using SharedWindow = std::shared_ptr<SDL_Window>;
SharedWindow make_shared_window(SDL_Window* window);

// What App construction reaches outside the record, replaceable in tests.
struct AppServices {
    SwfPlayerFactory make_swf_player = vlm_vizodu::make_swf_player;
    // The keyboard's held keys (none: the display server's key map).
    std::shared_ptr<vlm::platform::KeyState> key_state;
    // The SWF diagnostics file; none: <temporary folder>/vlm_swf_diag.txt.
    std::optional<std::filesystem::path> swf_diag_path;
    // The task runtime background work is started on (may be null in tests).
    asio::thread_pool* runtime = nullptr;
    // The pad devices one worker reads; none: no pad devices.
    std::function<std::unique_ptr<vlm_joystick::worker::PadBackend>(std::size_t pad)> make_pad_backend;
    // Where the pad workers inject keys and mouse input; none: the
    // process's own injector on the X display.
    std::shared_ptr<vlm::platform::SharedInjector> injector;
    // Rotation of the main display at resume and its restore at exit; none:
    // the display is left as it is.
    std::shared_ptr<vlm::platform::DisplayControl> displays;
    // Where the running executable lies (the desktop program beside it,
    // velmora.json); none: the running process.
    std::shared_ptr<const vlm::platform::ExecutableLocator> executable;
    // Powers the computer off after a confirmed exit; none: the system's
    // power-off.
    std::shared_ptr<vlm::platform::PowerControl> power;
    // The desktop's top-level windows, for the focus watch on an outside
    // backglass program; none: no watch.
    std::shared_ptr<vlm::platform::WindowList> windows;
    // Where the database writes run, off the main thread; none: at once,
    // on the thread that makes them.
    std::shared_ptr<vlm_core::database::Writer> writer;
};

// A DirectB2S file read and decoded on the task pool for one wheel entry.
struct PendingBackglassLoad {
    std::string key;
    std::string system;  // the current system when it was asked for
    std::filesystem::path path;
    std::future<vlm_directb2s::B2sResult<vlm_directb2s::DirectB2sBackglass>> result;
};

struct App {
    // Builds the state: opens the state database, applies the stored
    // systems order, reads controls.json, starts the four joystick workers
    // and prepares the SWF seed player. Never fails.
    static App create(std::filesystem::path base_dir, std::filesystem::path rl_path, std::vector<SystemEntry> systems,
                      VelmoraConfig config, std::uint8_t language, AppServices services = {});

    App(App&&) noexcept = default;
    App& operator=(App&&) noexcept = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    AppServices services;

    // ---- paths, configuration and controls
    std::filesystem::path base_dir;
    VelmoraConfig config;
    // The record as velmora.json last held it for the cabinet (read at
    // start, then each record saved): a save writes only what differs.
    VelmoraConfig config_read;
    std::uint8_t language = 0;
    const VizoduTexts* texts = nullptr;
    vlm_joystick::types::ControlsConfig controls;
    std::string profile_system;
    ProfileKeys profile_keys;
    vlm_core::launcher::RlLauncher launcher;
    std::uint8_t sound_mode = 0;  // 0 all, 1 none, 2 click only, 3 wheel only
    bool crt_enabled = false;
    bool crt_scanline_only = false;
    bool fullscreen = false;
    std::array<std::uint32_t, 2> window_size{0, 0};  // logical width, height
    // The window's place and size (x, y, w, h) before F11 made it full
    // screen, given back when F11 leaves full screen.
    std::optional<std::array<int, 4>> windowed_rect;
    float sound_volume = 1.0f;
    bool start_script_ran = false;

    // ---- databases, systems and the wheel
    std::optional<StateDb> state_db;
    // What follows each write handed to the writer, by its ticket, run on
    // the main thread when the write has come to an end.
    std::unordered_map<std::uint64_t, std::function<void(App&, const vlm_core::database::WriteOutcome&)>>
        write_followups;
    // A write that failed has been said on screen (once a session).
    bool write_failure_shown = false;
    // The log's lines for pictures that are missing: one every ten seconds.
    vlm::log::RateLimit missing_art_log{std::chrono::seconds(10)};
    // The attract reset by the user has been logged since the user became
    // active (once per change, not once a frame of a held key).
    bool attract_reset_said = false;
    std::vector<SystemEntry> systems;
    bool no_systems = false;
    std::string current_system;
    std::vector<SystemStackEntry> system_stack;
    std::optional<GameDb> current_db;
    std::optional<Wheel> wheel;
    WheelFilter wheel_filter;
    std::vector<char32_t> letter_picker_letters;
    std::vector<std::uint32_t> letter_picker_targets;
    std::string vkb_query;
    std::optional<SavedWheelContext> saved_wheel_context;
    // The wheel asked for in the background (a WheelTaskKind, 0 none), the
    // frames still to wait before its task starts (the busy notice is drawn
    // meanwhile) and the running task's answer.
    std::uint8_t pending_list_job = 0;
    std::uint8_t pending_list_delay = 0;
    std::optional<vlm::OneshotReceiver<WheelTaskResult>> pending_search_rx;
    // A whole list read behind the frames, with the stamp of its
    // database's files when they stayed the same throughout the read.
    struct WholeListRead {
        vlm_ui::WheelItems::SharedList list;  // null when it could not be read
        std::optional<vlm_core::search::NameIndex::Stamp> stamp;
    };
    // A large system's list opens in two steps: the entries around the
    // selection are read while the system opens (the rest of the wheel
    // holds blank entries), and the whole list on the task runtime; the
    // tick puts it on the wheel when it arrives, a key waits for it.
    struct PendingWheelList {
        std::string system;
        // The whole list, shared with the names kept for the search.
        vlm::OneshotReceiver<WholeListRead> rx;
    };
    std::optional<PendingWheelList> pending_wheel_list;
    // A large system's list under a filter that memory cannot answer
    // (below), read on the task runtime: the old wheel stays
    // on screen and the keys move it until the tick puts the new one on;
    // a newer filter replaces the read. The answer comes with the place of
    // the entry that was selected when the filter changed.
    struct FilteredWheelList {
        vlm_ui::WheelItems::SharedList list;  // null when it could not be read
        vlm_ui::WheelItems::SharedPlaces places;  // the entries of `list` kept, null for all
        std::uint64_t restore = 0;
        // Set when `list` is the whole list, read from files of this stamp.
        std::optional<vlm_core::search::NameIndex::Stamp> whole_stamp;
    };
    struct PendingFilteredList {
        std::string system;
        WheelFilter filter;
        std::optional<std::string> selected;  // the game selected at the key
        vlm::OneshotReceiver<FilteredWheelList> rx;
        // Picked from the whole list in memory, not read: it arrives with
        // that list's own lines in the log, as when picked at the key.
        bool from_memory = false;
    };
    std::optional<PendingFilteredList> pending_filtered_list;
    // The current system's whole list in name order as last read, with
    // the stamp of its database's files then: while they stay the same, a
    // filter key on a large system picks its entries from it, and turning
    // the filter off shows it whole, instead of reading them again (the
    // names kept for the search may not hold it yet, or no longer). Let go
    // when the wheel opens a system.
    struct KnownWholeList {
        std::filesystem::path db_path;
        vlm_core::search::NameIndex::Stamp stamp;
        vlm_ui::WheelItems::SharedList list;  // never null
    };
    std::optional<KnownWholeList> known_whole_list;
    // What the wheel of the current system was read from: the kept handle,
    // the data version it saw and the file's identity then, and the watch
    // on the file for commits this program did not make. Another program's
    // commit, or a new file, seen at a settled wheel, has the list read
    // again behind the frames with the selected game kept; this program's
    // own writes (a favourite, a play) do not. Without the watch every
    // move of the version counts.
    struct ListWatch {
        const void* handle = nullptr;
        std::filesystem::path db_path;
        std::int64_t data_version = 0;
        std::uint64_t device = 0, inode = 0;
        Clock::time_point next_look{};
        std::shared_ptr<vlm::OtherCommitsWatch> commits;
    };
    std::optional<ListWatch> list_watch;
    struct RefreshedList {
        vlm_ui::WheelItems::SharedList list;  // null when it could not be read
        std::uint64_t restore = 0;            // the selected game's place, else the same index
        std::uint64_t games = 0;              // in the database
        std::optional<GameDb> new_handle;     // the file is a new one: its handle
    };
    struct PendingListRefresh {
        std::string system;
        WheelFilter filter;
        std::uint64_t selected = 0;
        vlm::OneshotReceiver<RefreshedList> rx;
    };
    std::optional<PendingListRefresh> pending_list_refresh;
    // Systems with more games than this open in two steps.
    std::uint64_t two_step_list_from = 5000;
    // A filter picked from a whole list in memory of more games than this
    // is picked on the task runtime: the walk over that many entries would
    // cost the interface thread a frame or more (some 2 ms at 200,000 games
    // on a loaded machine, 10 to 20 ms at a million).
    std::uint64_t filter_walk_behind_from = 200000;
    std::string list_system;     // system and entry count of the last loaded list
    std::uint64_t list_count = 0;
    std::uint64_t list_system_games = 0;  // games in that system's database when its list was loaded
    // Why that system's wheel is empty, for the notice that tells the player.
    enum class ListTrouble : std::uint8_t { none, no_games, unreadable };
    ListTrouble list_trouble = ListTrouble::none;
    bool any_favorites = false;  // some system database holds a favourite
    // The open system's answers for the side menu, read when the list is
    // (re)loaded and after a favourite change, never while drawing.
    bool system_has_genres = false, system_has_favourites = false;
    // The play history holds an entry (read when the sidebar opens).
    bool sidebar_has_recent = false;
    std::unordered_map<std::string, FavouriteCount> favourite_counts;  // by database path
    std::unordered_map<std::string, FavouriteCount> game_counts;       // the Main Menu's, by database path
    // Every system's game names, read in the background at start and again
    // for a system whose database changed: the search over all systems
    // scans them instead of opening every database after each key.
    std::shared_ptr<vlm_core::search::NameIndex> name_index = std::make_shared<vlm_core::search::NameIndex>();
    std::shared_ptr<std::atomic<bool>> name_index_stop;  // set when the App goes; made by the start
    vlm::Thread name_index_reader;
    // List modes: entries of several systems, named "<system> > <game>".
    bool global_search_mode = false, prefixed_names = false;
    bool notice_no_results = false, notice_searching = false, notice_too_short = false;
    // The "no results" notice answers a global search (the search's own
    // state is gone by the time the answer comes).
    bool notice_no_results_global = false;
    // The (system, game) the game information was last read for.
    std::optional<std::pair<std::string, std::string>> game_meta_key;
    std::optional<GameMeta> game_meta;
    // Games of the system selected on the Main Menu (0 when unknown).
    std::uint64_t menu_game_count = 0;
    // Key of the entry the media last followed (set by the after-navigation
    // work): a new list can put another game at the same index.
    std::optional<std::string> navigated_key;

    // ---- GPU, windows, images and theme (window before renderer: the
    // renderer's context goes first when the record is dropped)
    SharedWindow window;
    SharedWindow backglass_window;
    std::unique_ptr<vlm_renderer::Renderer> renderer;
    std::unique_ptr<vlm_renderer::Renderer> backglass_renderer;
    std::unique_ptr<vlm_renderer::AssetLoader> asset_loader;
    std::optional<ThemeManager> theme;
    std::unique_ptr<SwfThemePlayer> seed_swf_player;
    std::optional<vlm_renderer::Transition> transition;  // the running transition, none when idle
    std::uint32_t transition_count = 0;  // transitions started; seeds the random choice
    // The old screen was kept before its theme was let go of: the next
    // transition starts from it.
    bool snapshot_precaptured = false;
    // The game key the theme on screen (or loading) belongs to.
    std::optional<std::string> theme_game;
    bool theme_reused = false;
    // The archive the theme on screen was read from.
    std::optional<std::filesystem::path> current_theme_zip;
    // The answer of the running background theme task.
    std::optional<vlm::OneshotReceiver<ThemeReply>> pending_theme_rx;
    // The answer of the background read of the Main Menu's own theme.
    std::optional<vlm::OneshotReceiver<ThemeReply>> pending_context_theme_rx;
    std::optional<PendingVideo> pending_video;
    std::optional<PendingArtwork> pending_artwork;
    // The theme's embedded background video.
    std::optional<MpvPlayer> bg_video_player;
    // The players' frames taken last for tex_video and tex_sys_bg, and the
    // buffer they are copied through: a frame is copied and uploaded once,
    // into the same bytes each time.
    vlm_video::FrameWatch video_frame_watch, bg_video_frame_watch;
    vlm_video::VideoFrame video_frame_buffer;
    // What the picture textures hold, by content: a picture the same as
    // the one in its texture (a still fallback video publishes the same
    // frame again and again) is not written again.
    std::uint64_t sys_bg_digest = 0, video_digest = 0;
    std::array<std::uint64_t, 5> artwork_digests{};
    // No theme: the video (or still image) fills the screen.
    bool video_fullscreen_fallback = false;
    // Theme pictures: the background image, the frame of the background
    // animation or video, the video element's overlay, artwork slots 1..5
    // (with the pixels kept for pixelation and their pixelated copies).
    std::optional<vlm_renderer::TextureId> tex_sys_bg, tex_theme_bg, tex_video_overlay;
    std::array<std::optional<vlm_renderer::TextureId>, 5> artwork_tex{};
    std::array<std::optional<vlm_renderer::RgbaImage>, 5> artwork_pixels{};
    std::array<PixelateEntry, 5> pixelate_cache{};
    // The static noise of a television-style video element (128 x 96).
    std::optional<vlm_renderer::TextureId> noise_texture;
    std::vector<std::uint8_t> noise_pixels;
    // The theme's draw items of the frame being drawn.
    std::vector<vlm_theme::ThemeDrawItem> theme_items;
    // The intro video's frames (rewritten in place while the size holds).
    std::optional<vlm_renderer::TextureId> intro_texture;
    // The product logo and the three lines of the no-databases screen
    // (made at start-up by the built-in images).
    std::optional<vlm_renderer::TextureId> logo_texture;
    std::array<std::optional<vlm_renderer::TextureId>, 3> no_databases_texts{};
    // Special art a, b and c (one shared image) with its size, and the
    // video layer's texture (a static image when there is no video).
    std::array<std::optional<vlm_renderer::TextureId>, 3> special_art_textures{};
    std::array<std::optional<std::pair<float, float>>, 3> special_art_sizes{};
    std::optional<vlm_renderer::TextureId> tex_video;
    // The pointer image beside the wheel's selection.
    std::optional<vlm_renderer::TextureId> tex_pointer;
    // Rasterised name labels of wheel entries without art.
    LabelCache wheel_labels;
    // The wheel as placed for the frame being drawn.
    std::vector<WheelDrawRecord> wheel_records;
    // Textures a frame let go of; released after its present.
    std::vector<vlm_renderer::TextureId> released_textures;
    // Rasterised texts of the side menu and of the settings menu.
    TextCache sidebar_text_cache, settings_text_cache;
    // The side menu's gradients and title, made once when it is first drawn.
    MenuTextures menu_textures;
    // The side menu's icons and the About screen's five lines (built-in
    // images and texts; an absent slot is left out of the drawing).
    std::array<std::optional<vlm_renderer::TextureId>, 15> sidebar_icons{};
    std::array<std::optional<vlm_renderer::TextureId>, 5> about_texts{};
    // The game card: its gradient strip, the year and publisher line, the
    // genre line and one or two title lines with their sizes, remade when
    // `card_key` changes.
    std::optional<CardKey> card_key;
    std::optional<vlm_renderer::TextureId> card_gradient_tex, card_info_tex, card_genre_tex;
    std::vector<vlm_renderer::TextureId> card_title_textures;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> card_title_sizes;
    // The game counter's text and the count it shows.
    std::optional<vlm_renderer::TextureId> counter_texture;
    std::uint64_t counter_value = 0;
    // The letter picker's arrow (a built-in image; none: no arrows).
    std::optional<vlm_renderer::TextureId> letter_arrow_texture;
    // Texts of the keyboard and the notices, made again when they change.
    KeptText keyboard_title_text, keyboard_field_text, notice_text;
    // Keyboard key labels by text and size.
    TextCache keyboard_label_cache;
    // The static noise's generator state.
    std::uint64_t render_rng = 0x123456789abcdef0ULL;
    vlm_renderer::FrameStats frame_stats;
    // The backglass picture, in backglass_renderer's store: a still picture
    // (backglass_static) or the latest frame of backglass_video.
    std::optional<vlm_renderer::TextureId> backglass_texture;
    bool backglass_static = false;
    // Key of the game whose DirectB2S picture is on the backglass.
    std::string backglass_key;
    // A DirectB2S file being read on the task pool, applied by the tick.
    std::optional<PendingBackglassLoad> backglass_load;
    // The backglass start-up has run past the display choice.
    bool backglass_init_done = false;
    // The backglass display's monitor is not connected: no backglass
    // window opens and nothing is chosen or decoded for one.
    bool backglass_monitor_missing = false;
    // The backglass window has been presented once and made visible.
    bool backglass_presented = false;
    // The backglass window shows something other than its last present (a
    // new picture or video frame, a new size, uncovered): it is drawn and
    // presented again. An unchanged backglass costs its frame nothing.
    bool backglass_dirty = true;
    // The backglass video's published frame count at its last upload.
    std::uint64_t backglass_frame_seen = 0;
    // The main window's resizes are taken as spurious from the backglass
    // window's opening until its first focus or this instant.
    bool backglass_waiting_focus = false;
    std::optional<Clock::time_point> backglass_guard_until;
    // The focus watch on an outside backglass program's window.
    std::optional<std::uint32_t> b2s_watch_pid;
    bool b2s_window_seen = false;
    std::uint8_t saved_orientation = 4;  // 0-3, 4: nothing to restore

    // ---- media and child processes
    std::optional<AudioEngine> audio;
    // The audio engine's output on its way: asked for by the start-up,
    // opened once the first frame is on the screen, taken into `audio` by
    // the loop (take_opened_audio).
    std::optional<vlm_audio::MixerOpening> audio_opening;
    std::unique_ptr<vlm_core::keys::GamepadContext> gamepad_nav;
    std::optional<VideoSelection> video;
    std::optional<VideoSelection> backglass_video;
    std::optional<std::filesystem::path> backglass_video_path;
    std::optional<Clock::time_point> intro_started_at;
    // The intro file whose decoding starts once the first frame is on the
    // screen (that frame is the intro's black whatever the decoder does).
    std::optional<std::string> intro_to_decode;
    std::optional<vlm::Process> rocketlauncher_child;
    std::optional<vlm::Process> b2s_child;
    std::optional<std::int64_t> running_game_id;
    std::optional<std::filesystem::path> running_game_db;
    std::optional<Clock::time_point> game_started_at;
    bool game_running = false;

    // ---- joystick workers, index = pad
    std::array<std::optional<vlm_joystick::worker::JoystickWorker>, 4> joystick_workers;
    std::array<std::optional<vlm::Sender<PadSetup>>, 4> pad_setup_senders;
    std::array<std::optional<vlm::Receiver<vlm_joystick::worker::PadReport>>, 4> pad_reports;
    std::shared_ptr<vlm::platform::SharedInjector> injector;

    // ---- launch guard and input state
    // Physical key codes (SDL scan codes) held when the guard was last armed.
    std::set<std::uint8_t> keys_held_at_start;
    std::uint64_t press_generation = 0;
    std::uint64_t guard_generation = 1;
    std::optional<std::string> launch_error;
    // A change the player made could not be saved: said at the bottom of
    // the screen until the next key.
    std::optional<std::string> write_failure_notice;
    Clock::time_point created_at;
    Clock::time_point last_frame_at;
    std::uint64_t frame_count = 0;
    std::uint64_t sidebar_index = 0, system_picker_index = 0, settings_index = 0, settings_edit = 0, vkb_row = 0,
                  vkb_col = 0, letter_picker_index = 0;
    bool sidebar_open = false, settings_open = false, system_picker_open = false, vkb_open = false,
         vkb_global = false, letter_picker_open = false, about_open = false, exit_confirm_open = false;
    bool event_loop_active = true;
    bool main_focus_lost = false;  // the main window has lost the focus since it opened
    bool fav_key_held = false, letter_jump_done = false, intro_playing = false, intro_skip_requested = false,
         snapshot_taken = false, exit_requested = false,
         exit_confirmed = false /* "Sí" in the exit dialog */, engine_ready = false;
    bool input_locked = true;  // until start-up on resume has finished
    // The built-in pictures and fixed texts wait for the first frame to be
    // shown, or for a frame that draws them.
    bool builtin_images_pending = false;
    // The start-up wheel and the asset loader were set up while the main
    // window opened (prepare_resume): resume does not do them again.
    bool resume_prepared = false;
    // The intro has ended: input opens after the next presented frame.
    bool intro_unlock_pending = false;

    // ---- animation, attract mode, display options and timers
    float pointer_anim_t = 0.0f;
    // Seconds driving the menus' glow; the sidebar's slide (-1 closed, 0
    // open) and the on-screen keyboard's opacity (0 hidden, 1 shown).
    float overlay_clock = 0.0f;
    float sidebar_slide = -1.0f;
    float keyboard_alpha = 0.0f;
    // The log has said that the screen came to rest after the last key or
    // motion ("[frame] en reposo"): what scripts and tests wait for.
    bool rest_reported = false;
    // The wheel fade: seconds without activity, seconds the wheel stays
    // fully shown whatever happens, and its opacity.
    float wheel_alpha = 1.0f;
    float wheel_idle_secs = 0.0f;
    float wheel_show_timer = 0.0f;
    // Attract mode: idle seconds toward the next burst (`attract_delay`),
    // the burst under way (steps of a step burst, or a continuous run to
    // `attract_target` in direction `dir`), the step clock and the steps
    // made so far, and the steps made at the top level since the last
    // system rotation. The timeout in force is `attract_timeout_current`;
    // `attract_timeout_secs` is the one being edited in the settings menu.
    float idle_timer = 0.0f;
    float attract_timeout_secs = 300.0f;
    float attract_timeout_current = 300.0f;
    float attract_delay = 300.0f;
    std::uint32_t burst = 1;
    float attract_step_timer = 0.0f;
    bool burst_running = false;
    bool attract_nav_active = false;
    std::uint64_t attract_target = 0;
    float dir = 1.0f;
    std::uint32_t attract_burst_steps = 0;
    // The wheel moves because of attract steps (not of the user): set by a
    // step, cleared once it has come to rest or the user takes over.
    bool attract_wheel_stepping = false;
    // The key that ended an attract run, until it is released: its repeats
    // do nothing.
    std::optional<vlm_core::keys::PhysicalKey> attract_stop_key;
    std::uint32_t attract_top_level_steps = 0;
    float last_resize_at = -9999.0f;
    float frame_dt = 0.0f;
    float elapsed_secs = 0.0f;
    std::uint64_t attract_rng = 0;
    bool attract_enabled = true, attract_next_system = true, attract_random_system = true, show_game_info = true,
         show_game_count = true, transitions_enabled = true;
    bool remember_position = false, video_mode = false, attract_random_time = false, mode_single = false;
    std::uint8_t wheel_view = 0;
    std::uint8_t last_entrance_variant = 4;
    std::uint8_t exit_choice = 1;
    // Special art a, b, c of the current system; none until its
    // Settings.ini was read.
    std::optional<std::array<vlm_theme::SpecialArtState, 3>> special_art;

    // True when `name` is a discovered system (byte for byte).
    bool is_known_system(std::string_view name) const;
    // Main-menu context: "Main Menu" or a name that is no known system.
    bool main_menu_context() const { return current_system == kMainMenu || !is_known_system(current_system); }

private:
    App() = default;
};

// Starts reading every system's game names for the search, on a thread of
// its own at low priority; once, after the first frame is shown. Nothing
// without a task runtime (a test's state): a search then reads them itself.
void start_name_index_read(App& app);

// ---- construction rules, one function each so they can be checked alone

std::vector<SystemStackEntry> initial_system_stack(const std::string& start_system);
std::uint8_t sound_mode_code(std::string_view vlm_sound_mode);
// `vlm_wheel_view` as App::wheel_view holds it: 1 "vertical", 2 "horizontal", else 0.
std::uint8_t wheel_view_code(std::string_view vlm_wheel_view);
// A JSON array of strings, or none for anything else.
std::optional<std::vector<std::string>> parse_systems_order(std::string_view text);
ProfileKeys profile_keys_of(const vlm_joystick::types::ActiveProfile& profile);

// The system of that name among the App's systems, if any.
const SystemEntry* find_system(const App& app, std::string_view name);

}  // namespace vlm_vizodu
