// The shell's window loop: waits for events or the next frame, hands
// events to the handlers, and runs the automated-run bookkeeping.
#include <algorithm>
#include <chrono>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "common/fs.h"
#include "common/log.h"
#include "vizodu/src/main/frame/asset_arrivals.h"
#include "vizodu/src/main/frame/frame_tick.h"
#include "vizodu/src/main/frame/intro.h"
#include "vizodu/src/main/shell/builtin_images.h"
#include "vizodu/src/main/shell/src/shell_internal.h"

namespace vlm_vizodu {

using namespace shell_detail;

namespace {

// How long the first frame waits at most for the pictures start-up asked for.
constexpr auto kStartupArtWait = std::chrono::milliseconds(300);

// The first frame shows the wheel art and pointer start-up asked for: their
// answers are taken in as they come, until none is outstanding or the wait
// is over (a slow disk then leaves them to the frames after). The intro's
// black covers them: its first frame waits for none.
void take_startup_art(App& app) {
    if (!app.asset_loader || !app.renderer || app.intro_playing) return;
    const auto until = Clock::now() + kStartupArtWait;
    while (true) {
        process_asset_arrivals(app);
        if (app.asset_loader->pending_count() == 0 || Clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The private temporary folders that killed processes left, removed off
// the window's thread once the first frame is out: reading a busy
// temporary folder took the start-up milliseconds.
void sweep_stale_temp_dirs(App& app) {
    auto sweep = [] { (void)vlm::remove_stale_process_temp_dirs(); };
    if (app.services.runtime) asio::post(*app.services.runtime, sweep);
    else sweep();
}

}  // namespace

vlm::Status run_event_loop(App& app, Automation& automation, vlm::platform::InstanceGuard* instance) {
    LoopControl loop;
    resumed(app, loop);
    while (!loop.exit) {
        SDL_Event event;
        bool got = false;
        if (loop.flow == LoopControl::Flow::WaitUntil && !loop.redraw_main) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(loop.wait_until - Clock::now()).count();
            got = SDL_WaitEventTimeout(&event, static_cast<int>(std::max<long long>(left, 0))) != 0;
        } else if (loop.flow == LoopControl::Flow::WaitUntil) {
            // A redraw was asked for, but not before the wait is over.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(loop.wait_until - Clock::now()).count();
            if (left > 0) got = SDL_WaitEventTimeout(&event, static_cast<int>(left)) != 0;
            else got = SDL_PollEvent(&event) != 0;
        } else {
            got = SDL_PollEvent(&event) != 0;
        }
        if (got) {
            auto handle = [&](const SDL_Event& e) {
                if (app.gamepad_nav && app.gamepad_nav->feed(e)) return;
                window_event(app, loop, e);
            };
            handle(event);
            while (!loop.exit && SDL_PollEvent(&event)) handle(event);
            if (loop.exit) break;
            if (loop.flow == LoopControl::Flow::WaitUntil && Clock::now() < loop.wait_until) continue;
        }
        redraw_backglass(app);
        take_opened_audio(app);
        if (instance && instance->take_raise_request() && app.window) {
            warn(kLogTarget, "[instance] otra copia pidió la ventana — restaurando y trayendo al frente");
            SDL_RestoreWindow(app.window.get());
            SDL_RaiseWindow(app.window.get());
        }
        if (!loop.redraw_main) continue;
        loop.redraw_main = false;

        // Automated runs keep the last asked frame and count presented ones.
        const auto& want = automation.settings;
        bool last_frame = want.exit_after_frames && automation.frames + 1 >= *want.exit_after_frames;
        if (want.screenshot && app.renderer && (last_frame || !want.exit_after_frames))
            app.renderer->request_capture();
        load_pending_builtin_images(app, false);
        if (!automation.first_present) take_startup_art(app);
        redraw_main(app, loop);
        if (loop.exit) break;
        report_screen_at_rest(app);
        if (automation.frame_delay.count() > 0) std::this_thread::sleep_for(automation.frame_delay);
        ++automation.frames;
        if (!automation.first_present) {
            automation.first_present = Clock::now();
            start_intro_decoding(app);
            set_main_window_icon(app);
            // What the first frame did not draw with is made now, before
            // the frames that draw (the intro's first picture, the wheel).
            if (app.renderer) app.renderer->prepare_programs();
            start_name_index_read(app);
            sweep_stale_temp_dirs(app);
            load_pending_builtin_images(app, true);
            start_audio_opening(app);
            start_pads(app);
            app.wheel_labels.drop_prerendered();
        }
        if (want.screenshot && app.renderer && !app.renderer->captured_frame().empty()) {
            automation.last_frame = app.renderer->captured_frame();
            auto [sw, sh] = app.renderer->surface_size();
            automation.width = sw;
            automation.height = sh;
        }
        if (last_frame) app.exit_requested = true;
        end_of_frame(app, loop);
    }
    if (loop.failure) return vlm::fail(*loop.failure);
    return {};
}

}  // namespace vlm_vizodu
