#include "desktop/src/ui/windows/runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "common/log.h"
#include "common/result_wake.h"

namespace vlm_desktop::ui {

namespace {

Uint32 wake_event_type() {
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

// Set while a wake event waits in the queue: a worker reporting in a
// tight loop queues one, not thousands.
std::atomic<bool> g_wake_queued{false};

// Frames drawn only because a result came follow each other no closer
// than this: a job that reports all the time is shown at that pace
// without keeping the window's thread busy.
constexpr Millis kWakeFrameGap{16};

constexpr std::string_view kLogTarget = "vlm_desktop::ui::windows";

// Waits up to `quiet` for an event without taking it, looking at
// `stop_requested` as next_event does; true when one came (or a stop).
bool event_within(Millis quiet, const std::function<bool()>& stop_requested) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + quiet;
    while (!(stop_requested && stop_requested())) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const auto slice = std::min(left, kStopPollInterval);
        if (SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<Millis::rep>(slice.count(), 1))) == 1) return true;
    }
    return true;
}

// The next event, waiting as `wait` says (nothing: until one comes) but
// looking at `stop_requested` at least every kStopPollInterval. False when
// the wait ended without an event.
bool next_event(SDL_Event& e, std::optional<Millis> wait, const std::function<bool()>& stop_requested) {
    using Clock = std::chrono::steady_clock;
    if (wait && wait->count() <= 0) return SDL_PollEvent(&e) == 1;
    if (!stop_requested)
        return !wait ? SDL_WaitEvent(&e) == 1 : SDL_WaitEventTimeout(&e, static_cast<int>(wait->count())) == 1;
    const auto deadline = wait ? std::optional(Clock::now() + *wait) : std::nullopt;
    while (!stop_requested()) {
        Millis slice = kStopPollInterval;
        if (deadline) {
            const auto left = std::chrono::duration_cast<Millis>(*deadline - Clock::now());
            if (left.count() <= 0) return SDL_PollEvent(&e) == 1;
            slice = std::min(slice, left);
        }
        if (SDL_WaitEventTimeout(&e, static_cast<int>(std::max<Millis::rep>(slice.count(), 1))) == 1) return true;
    }
    return false;
}

}  // namespace

void wake_gui_runner() {
    if (g_wake_queued.exchange(true, std::memory_order_acq_rel)) return;
    SDL_Event e{};
    e.type = wake_event_type();
    if (SDL_PushEvent(&e) != 1) g_wake_queued.store(false, std::memory_order_release);
}

std::optional<Millis> runner_wait(std::optional<Millis> repaint_after, bool input_last_frame, bool continuous) {
    // The toolkit settles hover and sizes one frame after input.
    if (continuous || input_last_frame) return Millis(0);
    return repaint_after;
}

bool runner_at_rest(std::optional<Millis> wait) { return !wait || *wait >= kRestHorizon; }

std::size_t frame_events_end(const std::vector<SDL_Event>& events, bool button_held) {
    bool button = button_held;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Uint32 type = events[i].type;
        if (type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP) button = true;
        else if (button && (type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_TEXTINPUT || type == SDL_TEXTEDITING))
            return i;
    }
    return events.size();
}

void run_gui(SDL_Window* window, ImGuiFrameGui& gui, RunnerSlots& slots) {
    using Clock = std::chrono::steady_clock;
    (void)wake_event_type();
    // Every worker's end, and every report a worker sends, wakes the loop.
    vlm::set_result_wake(&wake_gui_runner);
    struct Unhook {
        ~Unhook() { vlm::set_result_wake(nullptr); }
    } unhook;
    std::optional<Millis> wait = Millis(0);
    // The same without the polls for outside changes (the screen may rest
    // while they run).
    std::optional<Millis> work_wait = wait;
    auto last = Clock::now();
    const Uint32 window_id = window ? SDL_GetWindowID(window) : 0;
    gui.set_clear_colour(slots.clear_rgba);
    // Frames drawn since the screen was last said to be at rest.
    bool rest_due = false;
    std::uint64_t frames_drawn = 0;
    // Events of the last wait left for this frame (frame_events_end).
    std::vector<SDL_Event> carried;
    while (true) {
        if (slots.between_frames) slots.between_frames();
        // What scripts and tests wait for before they read the screen: once
        // after every input or result, when what it set moving has stopped.
        if (rest_due && !slots.continuous && runner_at_rest(work_wait) &&
            !event_within(kRestQuiet, slots.stop_requested)) {
            rest_due = false;
            vlm::log::warn(kLogTarget, "[frame] en reposo", {{"frame", frames_drawn}});
            if (wait) wait = std::max(Millis(0), *wait - kRestQuiet);
        }
        std::vector<SDL_Event> events = std::exchange(carried, {});
        SDL_Event e;
        if (next_event(e, wait, slots.stop_requested)) {
            events.push_back(e);
            const bool only_results = e.type == wake_event_type() && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT,
                                                                                    SDL_FIRSTEVENT, SDL_LASTEVENT) == 0;
            const auto since = std::chrono::duration_cast<Millis>(Clock::now() - last);
            if (only_results && since < kWakeFrameGap) SDL_Delay(static_cast<Uint32>((kWakeFrameGap - since).count()));
            while (SDL_PollEvent(&e)) events.push_back(e);
        }
        // Taken in: a result that comes from here on queues a new wake, and
        // this frame reads every result stored before.
        g_wake_queued.store(false, std::memory_order_release);
        if (slots.stop_requested && slots.stop_requested()) {
            if (slots.on_exit) slots.on_exit();
            return;
        }
        std::erase_if(events, [&](const SDL_Event& ev) {
            if (ev.type == wake_event_type()) return true;
            // Close requests of other windows (the backglass viewport) are theirs.
            return ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE &&
                   ev.window.windowID != window_id;
        });
        const std::size_t end = frame_events_end(events, gui.button_release_held());
        carried.assign(events.begin() + static_cast<std::ptrdiff_t>(end), events.end());
        events.resize(end);
        FrameInput input = FrameInput::from_sdl(events);
        // A press and release that came in one frame release in this one:
        // what the click does is drawn by the frame after it.
        const bool had_input = !events.empty() || gui.releases_held();
        const bool close_requested = input.close_requested();
        if (slots.raw_input_hook) slots.raw_input_hook(input);
        gui.observe(input);

        const auto now = Clock::now();
        const double delta = std::chrono::duration<double>(now - last).count();
        last = now;
        if (slots.update) slots.update(input, gui);
        gui.end_frame(delta);

        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(slots.clear_rgba[0], slots.clear_rgba[1], slots.clear_rgba[2], slots.clear_rgba[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (slots.frame_drawn) slots.frame_drawn(w, h);
        SDL_GL_SwapWindow(window);
        ++frames_drawn;
        rest_due = true;

        const bool leave = (close_requested && !gui.close_cancelled()) || (slots.should_exit && slots.should_exit());
        if (leave) {
            if (slots.on_exit) slots.on_exit();
            return;
        }
        wait = runner_wait(gui.take_repaint(), had_input, slots.continuous);
        work_wait = runner_wait(gui.work_repaint(), had_input, slots.continuous);
        if (!carried.empty()) wait = work_wait = Millis(0);
    }
}

}  // namespace vlm_desktop::ui
