// The worker's cycle, its thread, and the application's handle of it.
#include <thread>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/joystick/worker.h"

namespace vlm_joystick::worker {

using types::MouseActionKind;

// Sets up the state for a worker whose thread is not yet running: no backend call is made here,
// and the first device access happens in cycle().
PadWorker::PadWorker(PadBindingSet set, std::unique_ptr<PadBackend> backend, PadOutput output, Clock::time_point now)
    : backend_(std::move(backend)), output_(std::move(output)) {
    // The tag has to be built before the next line moves the set away. The number is one higher
    // than the index, so pad_index 0 logs as "joystick1".
    state_.tag = fmt::format("joystick{}", set.pad_index + 1);
    state_.set = std::move(set);
    // The timers start in the past so the first cycle discovers at once and
    // may log its first move.
    state_.discovery_timer = now - std::chrono::seconds(2);
    state_.move_log_timer = now - std::chrono::seconds(1);
}

// Drains the channel without waiting and keeps just the newest set, so older queued ones never
// reach a cycle. The thread calls it before each cycle, which therefore sees one set from start to
// end.
void PadWorker::intake(vlm::Receiver<PadBindingSet>& setups) {
    // Remembered before the drain, so the messages below compare the set last used with the one
    // now in force. A queued true, false, true logs no change.
    const bool was_enabled = state_.set.enabled;
    const auto was_player = state_.set.player_index;
    while (auto next = setups.try_recv()) state_.set = std::move(*next);

    std::size_t moves = 0, buttons = 0;
    for (const auto& b : state_.set.bindings) {
        if (b.mouse.kind == MouseActionKind::Move) ++moves;
        if (b.mouse.kind == MouseActionKind::Button) ++buttons;
    }
    const auto& tag = state_.tag;
    // Compared as a pair with the counts last logged, so the line appears when either count
    // differs and not on each pass. A change of mode alone does not log it.
    if (state_.last_mouse_counts != std::pair{moves, buttons}) {
        vlm::log::warn(kLogTarget, fmt::format("[{}] cfg mouse: move={} button={} mode={} keys_enabled={}", tag, moves,
                                               buttons, types::to_name(state_.set.mouse_move_mode), state_.set.enabled));
        state_.last_mouse_counts = std::pair{moves, buttons};
    }
    if (state_.set.enabled != was_enabled)
        vlm::log::warn(kLogTarget, fmt::format("[{}] keys_enabled cambió: {} → {}", tag, was_enabled, state_.set.enabled));
    if (state_.set.player_index != was_player)
        vlm::log::warn(kLogTarget,
                       fmt::format("[{}] redirigido a bindings de Jugador{}", tag, state_.set.player_index + 1));
}

// Refreshes the pad's readings for this cycle. XInput values go into state_, while DirectInput
// values are returned. A slot of another kind, or a device that cannot be opened, gives a default
// raw state.
DiRawState PadWorker::device_stage() {
    SlotInfo slot = backend_->slot(static_cast<std::size_t>(state_.set.pad_index));
    state_.had_slot = slot.kind != DeviceKind::None;
    state_.pad_name = slot.name;
    state_.slot = slot;

    std::optional<XInputReading> reading;
    // The reading stays empty for other kinds and for a failed read. Both cases clear the stored
    // buttons and axes below, so that a pad that vanishes does not go on counting as pressed.
    if (slot.kind == DeviceKind::XInput) reading = backend_->read_xinput(slot.xinput_user, state_.set.deadzone);
    if (reading) {
        state_.xinput_buttons = std::move(reading->buttons);
        state_.analog_values = std::move(reading->axes);
    } else {
        state_.xinput_buttons.clear();
        state_.analog_values.clear();
    }

    if (slot.kind != DeviceKind::DirectInput) {
        state_.device.reset();
        return {};
    }
    // An open handle is reused only while both name and device match the slot. On a mismatch it is
    // dropped before the new one is opened. If opening fails, device stays empty and the next
    // cycle tries again.
    if (!state_.device || state_.device->name != slot.name || state_.device->device != slot.device) {
        state_.device.reset();
        if (auto handle = backend_->open_dinput(slot)) {
            auto& device = state_.device.emplace();
            device.name = slot.name;
            device.device = slot.device;
            // The caps are read while handle still owns the object; the next line moves it away.
            device.caps = handle->caps();
            device.handle = std::move(handle);
        }
    }
    if (!state_.device) return {};
    return read_dinput_state(*state_.device, state_.set.deadzone);
}

namespace {

// Builds the debug text for a changed state. Axes get three decimals, so 0.5 prints as 0.500, and
// empty lists print as [].
std::string state_line(const WorkerState& s, std::size_t active_count) {
    std::string axes, btns;
    for (const auto& [axis, v] : s.analog_values) {
        if (!axes.empty()) axes += ", ";
        axes += fmt::format("{}={:.3f}", types::to_name(axis), v);
    }
    for (auto b : s.xinput_buttons) {
        if (!btns.empty()) btns += ", ";
        btns += types::to_name(b);
    }
    return fmt::format("[{}] estado cambió — dz={:.2f} axes=[{}] btns=[{}] active_count={}", s.tag, s.set.deadzone, axes,
                       btns, active_count);
}

}  // namespace

// Runs one pass: presence, discovery, device reading, active set, then output. Returns true when
// the device kind or the active set differs from the previous pass.
bool PadWorker::cycle(const vlm::Sender<PadReport>& reports, Clock::time_point now) {
    backend_->query_presence();
    // Discovery runs at most once a second, while presence is queried on each pass. With the
    // thread's 8 ms pause, up to about 125 passes share one discovery.
    if (now >= state_.discovery_timer && now - state_.discovery_timer >= std::chrono::seconds(1)) {
        state_.discovery_timer = now;
        backend_->discover();
    }
    DiRawState raw = device_stage();
    const DeviceKind kind = state_.slot.kind;
    InputSet active = build_active_set(kind, state_.xinput_buttons, state_.analog_values, raw, state_.set.deadzone);

    // A button held without change gives an equal set, so its bindings are not evaluated again.
    // The kind is compared too, so swapping devices counts as a change even if both sets are
    // empty.
    const bool changed = kind != state_.last_kind || active != state_.last_active;
    if (changed) {
        // The level is tested first because state_line formats each axis and button, which is
        // wasted work when debug output is off.
        if (auto sink = vlm::log::sink(); sink && sink->enabled(vlm::log::Level::Debug, kLogTarget))
            vlm::log::debug(kLogTarget, state_line(state_, active.size()));
        // One evaluation serves both stages, so keys and mouse buttons act on the same view of the
        // input. The report after them is optional: a failed send is ignored.
        Evaluation evaluation = evaluate_bindings(active, state_.set);
        key_stage(evaluation);
        mouse_button_stage(evaluation);
        (void)reports.try_send(PadReport{active, kind, state_.pad_name});
        if (kind != state_.last_kind) backend_->kind_changed(state_.set.player_index);
    }
    // Stands outside the change test, so it also runs while the active set stays the same, as with
    // a stick held in one direction.
    mouse_move_stage(active, now);
    // Stored last, because the comparison, the report and the mouse stage above still need the old
    // values or the set itself.
    state_.last_active = std::move(active);
    state_.last_kind = kind;
    return changed;
}

// Body of the worker thread, which owns all it is given. It ends on a stop signal or an exception,
// and both ways lead through the same release steps below.
void joystick_worker_main(PadBindingSet set, vlm::Receiver<PadBindingSet> setups, vlm::Receiver<StopSignal> stop,
                          vlm::Sender<PadReport> reports, std::unique_ptr<PadBackend> backend, PadOutput output) {
    // output is copied here rather than moved, as the last line still needs its injector and
    // holder.
    PadWorker worker(std::move(set), std::move(backend), output);
    const std::string tag = worker.state().tag;
    vlm::log::warn(kLogTarget, fmt::format("[{}] hilo arrancado — keys_enabled={} joy1_enabled equivalente", tag,
                                           worker.state().set.enabled));
    try {
        // A closed stop channel is not a stop request: only a signal ends the loop.
        while (!stop.try_recv()) {
            worker.intake(setups);
            worker.cycle(reports);
            // Limits the loop to 125 passes a second at most. The stop channel is looked at
            // between passes, so a signal may wait for one pass plus this pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    } catch (const std::exception& e) {
        vlm::log::error(kLogTarget, fmt::format("[{}] el bucle terminó por un error: {} — se liberan las entradas", tag, e.what()));
    } catch (...) {
        vlm::log::error(kLogTarget, fmt::format("[{}] el bucle terminó por un error desconocido — se liberan las entradas", tag));
    }
    // A release that throws must not skip the steps after it, above all the final release_holder.
    try {
        worker.release_everything();
    } catch (...) {
    }
    vlm::log::info(kLogTarget, fmt::format("[{}] hilo detenido", tag));
    worker.state().device.reset();
    // Whatever a failed release left behind goes too.
    output.injector->release_holder(output.holder);
}

// The worker held so far is signalled and detached, not waited for, before its members are
// overwritten. The self test keeps an object from letting go of its own thread.
JoystickWorker& JoystickWorker::operator=(JoystickWorker&& other) noexcept {
    if (this != &other) {
        release();
        stop_ = std::move(other.stop_);
        thread_ = std::move(other.thread_);
        output_ = std::move(other.output_);
    }
    return *this;
}

// Asks the thread to end and waits up to timeout. Returns false if it is still running then, and
// true if it ended or there was none to wait for.
bool JoystickWorker::stop(std::chrono::milliseconds timeout) {
    (void)stop_.try_send(StopSignal{});
    bool ended = true;
    if (thread_.joinable()) {
        ended = thread_.join_for(timeout);
        if (ended) {
            vlm::log::info(kLogTarget, "[joystick] hilo terminó correctamente");
        } else {
            vlm::log::warn(kLogTarget, "[joystick] timeout esperando al hilo — se abandona (detach)");
            // The abandoned worker may hold keys for a long while yet.
            if (output_.injector) output_.injector->release_holder(output_.holder);
        }
    }
    release();
    return ended;
}

// The signal must precede the close, since the loop does not take a closed channel as a request to
// stop. After a successful join there is nothing left to detach.
void JoystickWorker::release() {
    (void)stop_.try_send(StopSignal{});
    stop_.close();
    if (thread_.joinable()) thread_.detach();
}

vlm::Result<JoystickWorker> spawn_joystick_worker(PadBindingSet set, vlm::Receiver<PadBindingSet> setups,
                                                  vlm::Sender<PadReport> reports, std::unique_ptr<PadBackend> backend,
                                                  std::shared_ptr<vlm::platform::SharedInjector> injector) {
    // Room for one signal is enough, because the loop ends at the first one it receives.
    auto [stop_tx, stop_rx] = vlm::channel<StopSignal>(1);
    PadOutput output{std::move(injector), 0};
    // Replaces the 0 set above. The injector must not be null, as it is used here without a test.
    output.holder = output.injector->new_holder();
    // Carries the arguments into the thread. Held by shared_ptr, it lets the lambda be copied
    // although the backend inside is a unique_ptr that cannot be.
    struct Carried {
        PadBindingSet set;
        vlm::Receiver<PadBindingSet> setups;
        vlm::Receiver<StopSignal> stop;
        vlm::Sender<PadReport> reports;
        std::unique_ptr<PadBackend> backend;
        PadOutput output;
    };
    auto carried = std::make_shared<Carried>(Carried{std::move(set), std::move(setups), std::move(stop_rx),
                                                     std::move(reports), std::move(backend), output});
    auto thread = vlm::Thread::spawn(vlm::ThreadOptions{"joystick-worker", kWorkerStackSize}, [carried] {
        joystick_worker_main(std::move(carried->set), std::move(carried->setups), std::move(carried->stop),
                             std::move(carried->reports), std::move(carried->backend), carried->output);
    });
    if (!thread) return vlm::fail(thread.error().context("no se pudo arrancar hilo joystick"));
    // The handle keeps the same injector and holder as the thread, which lets stop() release the
    // keys of a worker that it abandons.
    return JoystickWorker(std::move(stop_tx), std::move(*thread), std::move(output));
}

}  // namespace vlm_joystick::worker
