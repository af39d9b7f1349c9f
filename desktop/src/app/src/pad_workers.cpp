/*
 * Builds the set of bindings a joystick worker needs and runs the worker's thread.
 * collect_pad_bindings flattens the configuration into one value, and the loop takes newer sets
 * from a channel, so the thread never reads the live configuration.
 */
#include "desktop/src/app/pad_workers.h"

#include <algorithm>

namespace vlm_desktop::joystick {

PadBindingSet collect_pad_bindings(std::size_t pad, const config::JoyPadConfig& pad_config,
                                   const config::AppConfig& config) {
    PadBindingSet set;
    set.pad = pad;
    // Limits the index to the last of players 0 to 3: 7 becomes 3. Slots, di_map and combos come
    // from that player's entry, while deadzone, enabled and mouse mode stay with the pad itself.
    set.player = std::min<std::uint32_t>(pad_config.player_index, 3);
    const config::JoyPadConfig& player = config.joy_pads[set.player];
    for (std::size_t i = 0; i < config::slot_count; ++i) {
        const auto& action = player.slots[i];
        if (!action.is_configured()) continue;
        config::PadInputSource input;
        input.code = static_cast<std::uint8_t>(i);
        set.bindings.push_back({input, action});
        for (const auto& key : action.keys)
            if (!key.empty()) set.keys.insert(key);
    }
    for (const auto& [name, action] : player.di_map)
        for (const auto& key : action.keys)
            if (!key.empty() && action.is_configured()) set.keys.insert(key);
    set.combos = player.combos;
    for (const auto& combo : set.combos)
        if (!combo.key.empty()) set.keys.insert(combo.key);
    set.deadzone = pad_config.deadzone;
    set.enabled = pad_config.enabled;
    set.mouse_move_mode = pad_config.mouse_move_mode;
    return set;
}

void joystick_thread_main(WorkerEnds ends) {
    PadBindingSet current = std::move(ends.first);
    while (true) {
        // The wait paces the loop, so a new set is picked up within about 50 ms. Disconnecting
        // this channel is the only way to end the thread.
        auto control = ends.control.recv_for(std::chrono::milliseconds(50));
        if (control.status() == vlm::RecvStatus::disconnected) return;
        while (auto set = ends.bindings.try_recv()) current = std::move(*set);
    }
}

WorkerStarter thread_worker_starter() {
    return [](WorkerEnds ends) {
        // Holding the ends by shared_ptr keeps the lambda copyable even if WorkerEnds is not. They
        // are moved out when it runs, so it may run only once.
        auto shared = std::make_shared<WorkerEnds>(std::move(ends));
        return vlm::Thread::spawn(vlm::ThreadOptions{"joystick-worker", 2 * 1024 * 1024},
                                  [shared] { joystick_thread_main(std::move(*shared)); });
    };
}

}  // namespace vlm_desktop::joystick
