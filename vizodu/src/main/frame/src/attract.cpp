/*
 * Moves the wheel on its own once the cabinet has stood idle, and fades the wheel out while
 * nothing happens. attract_stage is the entry for a frame: it tells the user's motion from attract
 * mode's own, updates the fade, then either resets the wait or counts idle_timer up to
 * attract_delay and starts a burst. A burst runs over many frames, in continuous_navigation, which
 * holds the wheel until a drawn target, or in step_burst, which makes single steps. Both finish
 * through end_burst and choose the next delay. The state lives in App, and selected_before must be
 * the selection from before this frame's wheel update, or a target passed within the frame goes
 * unnoticed.
 */
#include "vizodu/src/main/frame/attract.h"

#include <utility>

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/log.h"
#include "vizodu/src/main/wheel/navigation.h"

namespace vlm_vizodu {

using vlm::log::debug;
using vlm::log::warn;

namespace {

float frac(float x) { return x - std::floor(x); }

// |sin a| and |cos b| mixed by the golden ratio: a fraction in 0 ... 1.
float mix(float a, float b) { return frac(std::fabs(std::sin(a)) * 0.61803f + std::fabs(std::cos(b)) * 0.38197f); }

// Zero and negative values give 0, because converting a negative float to an unsigned integer is
// undefined.
std::uint32_t whole_secs(float s) { return s <= 0.0f ? 0u : static_cast<std::uint32_t>(s); }

// Maps a fraction to a burst length of 1 to 12: 0.5 gives floor(6) + 1 = 7. The cap matters for a
// fraction of exactly 1, which would give 13.
std::uint32_t burst_of(float f) { return std::min<std::uint32_t>(12, static_cast<std::uint32_t>(std::floor(12.0f * f)) + 1); }

// The wheel stops where its selection stands and comes to rest there on
// its next update.
void release_wheel(App& app) {
    if (app.wheel) app.wheel->halt();
}

// The next delay and burst length are left alone, so a caller that wants new ones sets them
// itself.
void end_burst(App& app) {
    app.burst_running = false;
    app.idle_timer = 0.0f;
    app.attract_step_timer = 0.0f;
    app.attract_burst_steps = 0;
}

// A held direction counts as motion even while the speed is still under the threshold.
bool wheel_moving(const App& app) {
    return app.wheel && (std::fabs(app.wheel->velocity) > 0.05f || app.wheel->hold != 0.0f);
}

// Works in two phases told apart by attract_nav_active: the first call draws a run and sets the
// hold, and later calls watch for the target, renew the hold and let go on arrival.
void continuous_navigation(App& app, std::uint64_t selected_before) {
    const float t = app.elapsed_secs;
    const float timeout_s = attract_timeout(app);
    if (!app.attract_nav_active) {
        // With fewer than two entries there is nowhere to travel, so the burst ends and a full
        // timeout is waited before the next try.
        if (!app.wheel || app.wheel->items.size() < 2) {
            app.burst_running = false;
            app.attract_nav_active = false;
            app.idle_timer = 0.0f;
            app.attract_delay = timeout_s;
            return;
        }
        const std::uint64_t n = app.wheel->items.size(), from = app.wheel->selected;
        const AttractRun run = attract_draw_run(t, app.attract_rng);
        // The state is stored back so that the next draw differs even at an equal clock value.
        app.attract_rng = run.rng;
        app.dir = run.dir;
        // The run may be longer than the list: 12 steps forward from entry 3 of 10 lead to entry
        // 5.
        const std::uint64_t to = attract_target_index(from, run.steps, run.dir, n);
        warn(kLogTarget, "[attract] iniciando nav_input continuo",
             {{"from_idx", from}, {"to_idx", to}, {"steps", run.steps}, {"dir", run.dir}, {"bucket", run.bucket},
              {"n", n}, {"is_main_menu", is_top_level(app)}});
        app.attract_target = to;
        app.attract_nav_active = true;
        app.pointer_anim_t = 0.0f;
        app.wheel_idle_secs = 0.0f;
        app.wheel_show_timer = 3.0f;
        app.wheel_alpha = 1.0f;
        app.wheel->set_hold(app.dir);
        return;
    }
    // Resetting the idle seconds on each call keeps the two-second fade in attract_stage from
    // starting during a long run.
    app.wheel_alpha = 1.0f;
    app.wheel_idle_secs = 0.0f;
    std::uint64_t selected = app.wheel ? app.wheel->selected : 0;
    bool arrived = selected == app.attract_target;
    if (!arrived && app.wheel &&
        attract_target_passed(selected_before, selected, app.attract_target, app.dir, app.wheel->items.size())) {
        // Gone past the target within one slow frame: it stops on it.
        app.wheel->selected = app.attract_target;
        selected = app.attract_target;
        arrived = true;
    }
    if (!arrived) {
        if (app.wheel) app.wheel->set_hold(app.dir);
        return;
    }
    release_wheel(app);
    app.attract_nav_active = false;
    end_burst(app);
    // The delay passed in is the one that has just run out, so that the new one can be kept away
    // from it.
    app.attract_delay = app.attract_random_time ? attract_arrival_delay(t, selected, app.attract_delay) : timeout_s;
    warn(kLogTarget, "[attract] llegó al target — nav soltado", {{"arrived", selected}});
}

// Makes a step for each quarter second gathered in attract_step_timer. The frame's time is added
// after the loop, so with frames of 0.016 s the timer reaches 0.256 on the 16th call and the first
// step falls on the 17th.
void step_burst(App& app, float dt) {
    const float t = app.elapsed_secs;
    std::uint32_t made = 0;
    // The burst's steps are counted over its frames: one step needs a
    // quarter second, more than any frame lasts.
    while (app.attract_step_timer >= 0.25f && app.burst > 0 && app.attract_burst_steps < app.burst) {
        // The snapshot is taken once per call and before the wheel is stepped, so that it is not
        // taken after the selection has changed.
        if (made == 0 && app.transitions_enabled && app.engine_ready) {
            if (app.renderer) app.renderer->capture_snapshot();
            app.snapshot_taken = true;
        }
        // Subtracting instead of clearing carries the remainder over and keeps the steps' average
        // pace.
        app.attract_step_timer -= 0.25f;
        if (app.wheel) {
            app.wheel->step_forward();
            // Without this mark attract_stage would take the wheel's speed for the user's on the
            // next frame and stop the burst.
            app.attract_wheel_stepping = true;
        }
        app.wheel_alpha = 1.0f;
        app.wheel_idle_secs = 0.0f;
        ++made;
        ++app.attract_burst_steps;
    }
    app.attract_step_timer += dt;
    // A burst of 0 also ends here, on its first call, and gets a new length.
    if (app.attract_burst_steps >= app.burst) {
        const BurstEnd next = attract_burst_end(t, app.burst, app.attract_burst_steps, app.attract_delay,
                                                app.attract_random_time, attract_timeout(app));
        warn(kLogTarget, "[attract] burst secuencial completado",
             {{"burst", app.burst}, {"old_delay", whole_secs(app.attract_delay)},
              {"new_delay", whole_secs(next.delay)}, {"new_burst", next.burst}});
        app.attract_delay = next.delay;
        app.burst = next.burst;
        end_burst(app);
    }
    // The top level rotates to the next system every eighteen steps.
    if (!app.attract_next_system || made == 0 || !is_top_level(app)) return;
    // This count runs across bursts; end_burst does not clear it.
    app.attract_top_level_steps += made;
    if (app.attract_top_level_steps < 18) return;
    app.attract_top_level_steps = 0;
    if (app.systems.size() < 2) return;
    const std::uint64_t from = app.wheel ? app.wheel->selected : 0;
    // Wraps at the end of the list: from 4 of 5 systems' indices 0 to 4, the next is 0.
    const std::uint64_t to = (from + 1) % app.systems.size();
    warn(kLogTarget, "[attract] rotando sistema secuencial",
         {{"from_idx", from}, {"to_idx", to}, {"system", app.systems[to].name}});
    if (app.wheel && to < app.wheel->items.size()) {
        auto& w = *app.wheel;
        // The wheel is set on the entry outright; speed and hold are cleared so that nothing
        // carries it further.
        w.position = static_cast<float>(to);
        w.velocity = 0.0f;
        w.hold = 0.0f;
        w.selected = to;
        w.settled = false;
        w.moving = false;
    }
    // The rotation can fall in the middle of a burst, which is then cut short and followed by a
    // new wait.
    end_burst(app);
    app.attract_wheel_stepping = false;
    after_navigation(app);
}

}  // namespace

// Draws a length from the clock and avoids the middle: a fraction within 0.15 of 0.5 moves up by
// 0.35, so 0.5 becomes 0.85 and gives 11. Lengths 6 and 7 do not come out.
std::uint32_t attract_reset_burst(float t) {
    float f = mix(2.33f * t, 8.91f * t);
    if (std::fabs(f - 0.5f) < 0.15f) f = frac(f + 0.35f);
    return burst_of(f);
}

// Spreads a fraction over 15 to 300 seconds, away from the previous delay. That delay is turned
// back into a fraction first: 157.5 is 0.5, so a draw of 0.45 lies too near, becomes 0.8 and gives
// 243 seconds.
float attract_spread_delay(float f, float previous_delay) {
    if (std::fabs(f - (previous_delay - 15.0f) / 285.0f) < 0.1f) f = frac(f + 0.35f);
    return 15.0f + 285.0f * f;
}

float attract_arrival_delay(float t, std::uint64_t selected, float previous_delay) {
    const float s = static_cast<float>(selected);
    return attract_spread_delay(mix(5.13f * t + s, 3.71f * t + s), previous_delay);
}

BurstEnd attract_burst_end(float t, std::uint32_t burst, std::uint32_t steps, float previous_delay, bool random_delay,
                           float timeout_s) {
    const float b = static_cast<float>(burst), s = static_cast<float>(steps);
    BurstEnd end;
    end.delay = random_delay ? attract_spread_delay(mix(s + 6.17f * t, 2.93f * t + b), previous_delay) : timeout_s;
    // The new delay feeds this draw, so it has to be set first.
    float f = mix(4.41f * t + end.delay, 9.13f * t + b);
    // The old length is mapped back to 0 ... 1, with 0 treated as 1 so the unsigned subtraction
    // cannot wrap. After a burst of 12 (1.0), a draw of 0.95 becomes 0.3 and gives 4.
    if (std::fabs(f - static_cast<float>(std::max<std::uint32_t>(burst, 1) - 1) / 11.0f) < 0.12f) f = frac(f + 0.35f);
    end.burst = burst_of(f);
    return end;
}

// The result depends on the clock's bits and the state alone: equal inputs give an equal run. The
// products wrap modulo 2^64, which unsigned arithmetic allows.
AttractRun attract_draw_run(float app_clock, std::uint64_t rng) {
    std::uint64_t h = std::uint64_t(std::bit_cast<std::uint32_t>(app_clock)) * 0x9E3779B97F4A7C15ULL;
    h ^= rng;
    h = h * 0x2545F4914F6CDD1DULL + 0x6C62272E07BB0142ULL;
    AttractRun run;
    run.dir = (h >> 63) == 0 ? 1.0f : -1.0f;
    run.rng = h * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
    std::uint64_t x = run.rng ^ (run.rng >> 17);
    x ^= x << 31;
    const std::uint64_t y = x ^ (x >> 8);
    run.bucket = static_cast<std::uint32_t>(x >> 62);
    // The top two bits pick a range, and lower bits pick the steps in it: 3 to 10, 8 to 20, 15 to
    // 30 or 25 to 45.
    switch (run.bucket) {
        case 0: run.steps = static_cast<std::uint32_t>((x >> 58) & 7) + 3; break;
        case 1: run.steps = static_cast<std::uint32_t>((y >> 54) % 13) + 8; break;
        case 2: run.steps = static_cast<std::uint32_t>((y >> 50) & 15) + 15; break;
        default: run.steps = static_cast<std::uint32_t>((y >> 46) % 21) + 25; break;
    }
    return run;
}

std::uint64_t attract_target_index(std::uint64_t from, std::uint32_t steps, float dir, std::uint64_t n) {
    if (n == 0) return 0;
    const auto sn = static_cast<std::int64_t>(n);
    const std::int64_t moved = static_cast<std::int64_t>(from % n) + (dir < 0.0f ? -1 : 1) * static_cast<std::int64_t>(steps % n);
    // The remainder of a negative number is negative in C++, hence the second round: 5 steps back
    // from 2 of 10 give -3, then 7.
    return static_cast<std::uint64_t>(((moved % sn) + sn) % sn);
}

// Tells whether the target lies on the way from before to after, both ends included. Forward in a
// list of 10, from 8 to 1, target 9 is 1 ahead against 3 and was passed; target 5 is 7 ahead and
// was not.
bool attract_target_passed(std::uint64_t before, std::uint64_t after, std::uint64_t target, float dir,
                           std::uint64_t n) {
    if (n == 0) return false;
    before %= n;
    after %= n;
    target %= n;
    if (target == before || target == after) return true;
    // Distances along the direction of travel.
    const auto ahead = [&](std::uint64_t from, std::uint64_t to) {
        // Adding n before subtracting keeps the unsigned difference from wrapping below zero.
        return dir < 0.0f ? (from + n - to) % n : (to + n - from) % n;
    };
    return ahead(before, target) < ahead(before, after);
}

// Limits the setting to between five seconds and an hour, so a setting of 0 still waits five
// seconds.
float attract_timeout(const App& app) { return std::clamp(app.attract_timeout_current, 5.0f, 3600.0f); }

void stop_attract(App& app) {
    // Checked before the flag is cleared, and only a continuous run is halted: a wheel the user is
    // turning keeps turning.
    if (app.attract_nav_active) release_wheel(app);
    app.attract_nav_active = false;
    app.attract_wheel_stepping = false;
    end_burst(app);
}

void note_user_input(App& app) {
    stop_attract(app);
    app.attract_delay = attract_timeout(app);
    app.burst = attract_reset_burst(app.elapsed_secs);
}

// Unlike note_user_input, keeps the burst length and, with random times, the delay already drawn.
void restart_attract_wait(App& app) {
    stop_attract(app);
    if (!app.attract_random_time) app.attract_delay = attract_timeout(app);
}

void attract_stage(App& app, float dt, std::uint64_t selected_before) {
    const bool live = app.event_loop_active && !app.game_running;
    if (live && app.pointer_anim_t > 0.0f) {
        // The pointer's animation lasts 0.22 seconds and counts as activity until it falls back to
        // zero.
        app.pointer_anim_t += dt / 0.22f;
        if (app.pointer_anim_t >= 1.0f) app.pointer_anim_t = 0.0f;
    }
    if (!live) return;

    const bool is_moving = wheel_moving(app);
    // Attract mode's own wheel motion, and the rest it comes to after its
    // steps, is no activity: the mark lasts until the wheel has settled
    // (its speed alone passes near zero while it swings in).
    if (!app.attract_nav_active && (!app.wheel || !app.wheel->moving)) app.attract_wheel_stepping = false;
    const bool own_motion = app.attract_nav_active || app.attract_wheel_stepping;
    const bool active = (is_moving && !own_motion) || app.pointer_anim_t > 0.0f;

    const float old = app.wheel_alpha;
    if (!app.theme || !app.theme->layout || active) {
        app.wheel_idle_secs = 0.0f;
        app.wheel_show_timer = std::max(app.wheel_show_timer, 0.0f);
        app.wheel_alpha = 1.0f;
    } else if (app.wheel_show_timer > 0.0f) {
        app.wheel_show_timer -= dt;
        app.wheel_idle_secs = 0.0f;
        app.wheel_alpha = 1.0f;
    } else {
        app.wheel_idle_secs += dt;
        // Each frame takes off a share of what is left: 0.1 s turns 1.0 into 0.85. The cap at 1
        // keeps a very long frame from pushing the alpha below zero.
        if (app.wheel_idle_secs > 2.0f) app.wheel_alpha += std::min(1.5f * dt, 1.0f) * (0.0f - app.wheel_alpha);
    }
    if (std::fabs(app.wheel_alpha - old) > 0.01f ||
        (old < 0.05f && app.wheel_alpha < 0.05f && app.pointer_anim_t > 0.0f))
        debug(kLogTarget, "FADE_TICK",
              {{"wheel_alpha_before", old}, {"wheel_alpha_after", app.wheel_alpha},
               {"wheel_idle_secs", app.wheel_idle_secs}, {"is_moving", is_moving},
               {"pointer_animating", app.pointer_anim_t > 0.0f}, {"active", active},
               {"pointer_anim_t", app.pointer_anim_t}, {"dt", dt}});

    // It rests under the menus and the exit question: a key pressed to
    // answer one must not be taken for a stop of attract mode.
    if (!app.attract_enabled || app.sidebar_open || app.vkb_open || app.letter_picker_open || app.exit_confirm_open ||
        app.game_running) {
        if (app.attract_nav_active) release_wheel(app);
        app.attract_nav_active = false;
        // Run on every frame under a menu, this holds the idle time at zero, so the whole delay is
        // waited after closing.
        end_burst(app);
        return;
    }
    const float timeout_s = attract_timeout(app);
    if (active) {
        stop_attract(app);
        app.attract_delay = timeout_s;
        app.burst = attract_reset_burst(app.elapsed_secs);
        // Said when the user becomes active, not on every frame of a held key.
        if (!std::exchange(app.attract_reset_said, true))
            warn(kLogTarget, "[attract] reset por input usuario",
                 {{"timeout_s", whole_secs(timeout_s)}, {"delay_s", whole_secs(app.attract_delay)}, {"burst", app.burst}});
        return;
    }
    app.attract_reset_said = false;
    app.idle_timer += dt;
    // The idle timer keeps growing during a burst, so without the second test the burst would
    // start afresh each frame.
    if (app.idle_timer >= app.attract_delay && !app.burst_running) {
        warn(kLogTarget, "[attract] iniciando burst",
             {{"timeout_s", whole_secs(timeout_s)}, {"spin_delay", whole_secs(app.attract_delay)}, {"burst", app.burst}});
        // The attract run moves over the whole list.
        complete_wheel_list(app, true);
        app.burst_running = true;
        app.attract_burst_steps = 0;
    }
    if (!app.burst_running) return;
    if (app.attract_random_system)
        continuous_navigation(app, selected_before);
    else
        step_burst(app, dt);
}

}  // namespace vlm_vizodu
