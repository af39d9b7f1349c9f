#pragma once
// The cabinet's per-frame tick: once for every redraw of the main window,
// before the frame is drawn. It never waits: it collects what background
// work finished (SWF players, list searches, theme archives, images),
// watches the intro and the launched game, then moves everything that
// moves with time and turns new video and SWF frames into textures.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "vizodu/core/keys.h"
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// The tick's stages in the order they run.
enum class TickStage : std::uint8_t {
    SwfPlayers = 1,
    BackglassVideo,
    ListLaunch,
    ListResult,
    FrameCounter,
    ThemeReply,
    AssetArrivals,
    IntroOrGame,
    ControlsProfile,
    PadReports,
    VideoLayer,
    NoDatabasesPads,
    WheelMotion,
    Sidebar,
    Keyboard,
    Attract,
    Selection,
    Transition,
    Music,
    BackglassProgram,
    AssetArrivalsAgain,
    ThemeTick,
    RendererClock,
    SpecialArt,
    FrameUploads,
};
inline constexpr std::uint8_t kTickStageCount = 25;

// Told of each stage as it starts (tests record the order).
using TickObserver = std::function<void(TickStage)>;

// One tick at `now` with the frame time `dt` (seconds, capped by the
// caller). The intro holds the tick after stage 8.
void run_tick(App& app, float dt, Clock::time_point now, const TickObserver& observer = {});

// ---- stages with rules of their own

// The intro's end: false while it plays on (the tick stops here), and on
// the frame on which it ends; true once there is no intro.
bool intro_stage(App& app, Clock::time_point now);

// Nothing the cabinet animates by itself after an input is still moving:
// the menus have slid and faded in or out, the wheel rests, no transition
// runs, no list, theme or picture is on its way.
bool screen_at_rest(const App& app);
// Called after each presented frame: logs "[frame] en reposo" on the first
// frame at rest after a key or a motion.
void report_screen_at_rest(App& app);

// The texture census logged every 600 frames.
void log_texture_census(const App& app);

// The wheel's controls profile follows the wheel shown: key names and the
// pads' bindings are rebuilt once per change of system.
void refresh_controls_profile(App& app);

// The pads' navigation on the no-databases screen: South or Start starts
// the desktop program (the cabinet ends once it runs), East or Select ends
// the cabinet.
void no_databases_pad_actions(App& app, const std::vector<vlm_core::keys::NavEvent>& events);

// The sidebar slides toward its state; once closed and out of sight its
// textures and text cache are let go of.
void sidebar_stage(App& app, float dt);

// The wheel's selection moved (`selected_before` before this frame's
// motion) or came to rest: wheel art ahead, the click of attract mode's
// run, the media of the new entry.
void selection_stage(App& app, std::uint64_t selected_before);

// The screen transition moves on with the frame time.
void transition_stage(App& app, float dt);

}  // namespace vlm_vizodu
