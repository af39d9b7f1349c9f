#include "vizodu/src/main/neighbours.h"

#include <cstdio>
#include <cstdlib>

#include "common/log.h"

namespace vlm_vizodu {

vlm::Result<std::unique_ptr<SwfThemePlayer>> make_swf_player_unavailable(std::uint8_t, std::uint32_t,
                                                                          std::uint32_t) {
    return vlm::fail("reproductor SWF no disponible en esta compilación");
}

vlm::Result<AudioEngine> AudioEngine::create(const std::filesystem::path& base_dir, bool sound_on) {
    AudioEngine engine;
    engine.base_dir = base_dir;
    engine.sound_on = sound_on;
    return engine;
}

JoystickWorker::~JoystickWorker() {
    if (thread_.joinable()) stop();
}

bool JoystickWorker::stop(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return true;
    if (stop_) stop_->store(true);
    return thread_.join_for(timeout);
}

JoystickWorker spawn_joystick_worker(PadSetup setup, vlm::Receiver<PadSetup> setups,
                                     vlm::Receiver<PadAuxMessage> aux) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto seen = std::make_shared<std::atomic<std::uint64_t>>(1);
    struct State {
        PadSetup current;
        vlm::Receiver<PadSetup> setups;
        vlm::Receiver<PadAuxMessage> aux;
    };
    auto state = std::make_shared<State>(State{std::move(setup), std::move(setups), std::move(aux)});
    auto thread = vlm::Thread::spawn("joystick-worker", [stop, seen, state] {
        // No pad polling yet: the worker only follows its setup channel.
        while (!stop->load()) {
            auto next = state->setups.recv_for(std::chrono::milliseconds(20));
            if (next) {
                state->current = std::move(*next);
                seen->fetch_add(1);
            } else if (next.status() == vlm::RecvStatus::disconnected) {
                break;
            }
        }
    });
    if (!thread) {
        vlm::log::error("vlm_joystick", "no se pudo arrancar hilo joystick", {{"error", thread.error().chain()}});
        std::fputs("no se pudo arrancar hilo joystick\n", stderr);
        std::exit(1);
    }
    return JoystickWorker(std::move(*thread), stop, seen);
}

}  // namespace vlm_vizodu
