#pragma once
// An injector that records every event instead of sending it, with a
// scripted pointer, desktop and foreground window.
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/input_injection.h"

namespace vlm::platform {

class FakeInputInjector : public InputInjector {
public:
    // "key 0xff52 down", "button 1 up", "move 3 -2", "moveto 10 20".
    std::vector<std::string> events() const {
        std::lock_guard lock(mu_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mu_);
        events_.clear();
    }

    InjectStatus key(std::uint32_t keysym, bool pressed) override {
        return record(fmt::format("key 0x{:x} {}", keysym, pressed ? "down" : "up"));
    }
    std::uint32_t keycode_of(std::uint32_t keysym) override { return keysym & 0xFF; }
    InjectStatus button(PointerButton b, bool pressed) override {
        return record(fmt::format("button {} {}", static_cast<int>(b), pressed ? "down" : "up"));
    }
    InjectStatus move_relative(int dx, int dy) override { return record(fmt::format("move {} {}", dx, dy)); }
    InjectStatus move_absolute(int x, int y) override {
        {
            std::lock_guard lock(mu_);
            pointer = PointerPosition{x, y};
        }
        return record(fmt::format("moveto {} {}", x, y));
    }
    std::optional<PointerPosition> pointer_position() override {
        std::lock_guard lock(mu_);
        return pointer;
    }
    VirtualDesktop virtual_desktop() override {
        std::lock_guard lock(mu_);
        return desktop;
    }
    std::optional<ForegroundWindow> foreground() override {
        std::lock_guard lock(mu_);
        return foreground_window;
    }
    std::uint32_t own_pid() override { return self_pid; }

    // Scripted answers; set them before the injector is shared.
    std::optional<PointerPosition> pointer = PointerPosition{100, 100};
    VirtualDesktop desktop{0, 0, 1920, 1080};
    std::optional<ForegroundWindow> foreground_window;
    std::uint32_t self_pid = 4242;
    int fail_with = 0;  // non-zero: every event fails with this error

private:
    InjectStatus record(std::string event) {
        std::lock_guard lock(mu_);
        events_.push_back(std::move(event));
        return {fail_with};
    }

    mutable std::mutex mu_;
    std::vector<std::string> events_;
};

}  // namespace vlm::platform
