#pragma once
// Idle detection, the wheel fade and attract mode: the pointer animation
// that every navigation input starts, the wheel fading out after two idle
// seconds, and the cabinet moving its wheel by itself after the idle
// timeout, in bursts of single steps or as a continuous run to a random
// entry, rotating systems at the top level. Main thread only, once a frame.
#include <cstdint>

#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// ---- the random rules (every value derived from the clock and the state)

// The burst drawn when the user is active: 1 to 5 or 8 to 12 steps.
std::uint32_t attract_reset_burst(float app_clock);
// A delay in 15 ... 300 s from a fraction `f`, kept away from the previous
// delay (within 28.5 s it moves on by 99.75 s, wrapping).
float attract_spread_delay(float f, float previous_delay);
// The delay after a continuous run arrived on entry `selected`.
float attract_arrival_delay(float app_clock, std::uint64_t selected, float previous_delay);
// The delay and burst after a step burst of `burst` steps that made `steps`.
struct BurstEnd {
    float delay = 0.0f;
    std::uint32_t burst = 1;
};
BurstEnd attract_burst_end(float app_clock, std::uint32_t burst, std::uint32_t steps, float previous_delay,
                           bool random_delay, float timeout_s);

// A continuous run's draw: direction, step count (by bucket) and the
// generator's next state.
struct AttractRun {
    float dir = 1.0f;
    std::uint32_t steps = 0;
    std::uint32_t bucket = 0;
    std::uint64_t rng = 0;
};
AttractRun attract_draw_run(float app_clock, std::uint64_t rng);
// The entry `steps` away from `from` in direction `dir` on a wheel of `n`.
std::uint64_t attract_target_index(std::uint64_t from, std::uint32_t steps, float dir, std::uint64_t n);

// True when the target lies on the way the wheel went this frame, from
// `before` to `after` in direction `dir` (both ends included), on a wheel
// of `n` entries. A slow frame may skip an exact index.
bool attract_target_passed(std::uint64_t before, std::uint64_t after, std::uint64_t target, float dir,
                           std::uint64_t n);

// ---- the frame's stage

// The timeout in force, within 5 s ... 1 h.
float attract_timeout(const App& app);

// Pointer animation, wheel fade and attract mode for one frame; the tick
// skips it while an overlay is open. `selected_before` is the wheel's
// selected index before this frame's wheel motion.
void attract_stage(App& app, float dt, std::uint64_t selected_before);

// A new timeout is in force: whatever attract mode was doing stops and the
// wait starts over with it (a random wait keeps its own length).
void restart_attract_wait(App& app);
// Ends attract mode for user input: a running continuous navigation lets
// go of the wheel where it is, the burst and its timers stop.
void stop_attract(App& app);
// Someone is at the cabinet (a key or button it took): the idle time
// starts over, a running burst stops and the next one waits the whole
// timeout.
void note_user_input(App& app);

}  // namespace vlm_vizodu
