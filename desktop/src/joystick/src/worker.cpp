/*
 * Runs the thread behind one pad slot and turns the shared worker's state into the status the main
 * window receives. The starter hands the channel ends and devices to the thread body, which builds
 * a PadWorker over them. Each pass looks at the control channel, takes waiting binding sets, lets
 * the worker read the pad, and sends a status when that cycle reports something. Both the stop
 * signal and a caught exception lead to the same closing steps, so held input is released either
 * way.
 */
#include "desktop/src/joystick/worker.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/joystick/sdl_pad_backend.h"

namespace vlm_desktop::joystick {

namespace {

namespace w = vlm_joystick::worker;
namespace types = vlm_joystick::types;

constexpr std::string_view kTarget = "vlm_desktop::joystick";
// The sleep comes on top of the work of a pass, so there are at most 1000 / 8 = 125 passes a
// second.
constexpr auto kPass = std::chrono::milliseconds(8);

// Directions are cast by number, so the worker's enums and config::RawDir must keep the same
// numbering.
template <class Set>
std::set<config::RawDir> dirs(const Set& in) {
    std::set<config::RawDir> out;
    for (auto d : in) out.insert(static_cast<config::RawDir>(d));
    return out;
}

// The pad's slot names from the worker's backend.
std::array<std::string, 4> names_of(w::PadBackend& backend) {
    std::array<std::string, 4> out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = backend.slot(i).name;
    return out;
}

}  // namespace

PadBrand pad_brand(std::uint16_t vid) {
    switch (vid) {
    case 0x045E: return PadBrand::Xbox;
    case 0x054C: return PadBrand::PlayStation;
    case 0x057E: return PadBrand::Switch;
    default: return PadBrand::Unknown;
    }
}

// Starts from an empty status and fills only the part that belongs to the current driver; the
// other driver's fields keep their defaults.
PadStatus pad_status(const w::WorkerState& s, const std::array<std::string, 4>& slot_names) {
    PadStatus out;
    out.slot_names = slot_names;
    out.connected = s.slot.kind != w::DeviceKind::None;
    out.device_name = out.connected ? s.pad_name : std::string();
    // The window reads DeviceKind's own numbers here, so renumbering that enum changes the meaning
    // of `driver`.
    out.driver = static_cast<std::uint8_t>(s.slot.kind);
    out.brand = out.connected ? pad_brand(s.slot.vid) : PadBrand::Unknown;
    if (s.slot.kind == w::DeviceKind::XInput) {
        for (auto b : s.xinput_buttons) out.xinput_buttons.insert(static_cast<std::uint8_t>(b));
        for (const auto& [axis, v] : s.analog_values) out.xinput_axes[static_cast<std::uint8_t>(axis)] = v;
    }
    // The kind can be DirectInput without an open device; the stick and hat fields then stay
    // empty.
    if (s.slot.kind == w::DeviceKind::DirectInput && s.device) {
        const auto& raw = s.device->last_raw;
        out.raw_buttons.insert(raw.btns.begin(), raw.btns.end());
        out.raw_dirs = dirs(raw.dirs);
        out.pov_dirs = dirs(raw.pov_dirs);
        out.stick2_dirs = dirs(raw.dirs2);
        out.stick3_dirs = dirs(raw.dirs3);
        out.has_stick2 = s.device->caps.has_stick2;
        out.has_stick3 = s.device->caps.has_stick3;
        out.has_pov = s.device->caps.has_pov;
    }
    return out;
}

void joystick_thread_main(WorkerEnds ends, WorkerDevices devices) {
    w::PadOutput output{std::move(devices.injector), 0};
    output.holder = output.injector->new_holder();
    // Each pad press would otherwise leave a warning in the desktop's log,
    // with the title of whatever window had the focus.
    output.key_log_level = vlm::log::Level::Debug;
    output.log_foreground_title = false;
    // Taken before the move below, which leaves `devices.backend` null; the worker owns the
    // backend from then on, and this pointer only serves to read slot names.
    w::PadBackend* backend = devices.backend.get();
    w::PadWorker worker(to_worker_set(ends.first), std::move(devices.backend), output);
    const std::string tag = worker.state().tag;
    vlm::log::warn(kTarget, fmt::format("[{}] hilo arrancado — keys_enabled={} joy1_enabled equivalente", tag,
                                        worker.state().set.enabled));
    auto [sets_tx, sets_rx] = vlm::unbounded_channel<types::PadBindingSet>();
    // Reports only signal that something changed: each is thrown away after its cycle, which frees
    // the single place again, and the status is built from the worker's state.
    auto [reports_tx, reports_rx] = vlm::channel<w::PadReport>(1);
    try {
        while (ends.control.try_recv().status() == vlm::RecvStatus::empty) {
            // Of several waiting sets only the last is applied; with three queued, the first two
            // are overwritten unseen.
            std::optional<PadBindingSet> newest;
            while (auto set = ends.bindings.try_recv()) newest = std::move(*set);
            if (newest) {
                // Read before intake replaces the set, as only the step from on to off triggers
                // the release.
                const bool was_enabled = worker.state().set.enabled;
                sets_tx.send(to_worker_set(*newest));
                worker.intake(sets_rx);
                // Switched off (the controls window opened): nothing the pad
                // holds may leak into a key capture, so it all goes now.
                if (was_enabled && !worker.state().set.enabled) worker.release_everything();
            }
            if (worker.cycle(reports_tx)) {
                (void)reports_rx.try_recv();
                (void)ends.status.try_send(pad_status(worker.state(), names_of(*backend)));
            }
            std::this_thread::sleep_for(kPass);
        }
    } catch (const std::exception& e) {
        vlm::log::error(kTarget, fmt::format("[{}] el bucle terminó por un error: {} — se liberan las entradas", tag, e.what()));
    }
    worker.release_everything();
    vlm::log::info(kTarget, fmt::format("[{}] hilo detenido", tag));
    // The holder goes last, after the keys pressed under it have been released.
    worker.state().device.reset();
    output.injector->release_holder(output.holder);
}

WorkerStarter thread_worker_starter() {
    return [](WorkerEnds ends) {
        // Read first, because the next line moves `ends` away.
        const auto slot = static_cast<std::size_t>(ends.first.slot);
        auto shared = std::make_shared<WorkerEnds>(std::move(ends));
        return vlm::Thread::spawn(vlm::ThreadOptions{"joystick-worker", 2 * 1024 * 1024}, [shared, slot] {
            joystick_thread_main(std::move(*shared),
                                 {w::make_sdl_pad_backend(slot), vlm::platform::process_injector()});
        });
    };
}

}  // namespace vlm_desktop::joystick
