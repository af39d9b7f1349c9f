#pragma once
// Synthetic keyboard and mouse input for whatever window has the focus,
// and the query of which process owns the foreground window.
//
// `InputInjector` is the raw system interface (XTest and EWMH on X11, a
// recording fake in tests). `SharedInjector` sits in front of it once per
// process: every pad worker presses and releases through it, it counts the
// holders of each key and mouse button, and the system sees a press when
// the first holder presses and a release when the last one lets go.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlm::platform {

// Mouse buttons by their X11 numbers.
enum class PointerButton : std::uint8_t { Left = 1, Middle = 2, Right = 3 };

struct PointerPosition {
    int x = 0;
    int y = 0;
    bool operator==(const PointerPosition&) const = default;
};

// The desktop the pointer moves over: on X11 the root window.
struct VirtualDesktop {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct ForegroundWindow {
    std::uint32_t pid = 0;  // 0 when the window names no process
    std::string title;
};

// The outcome of one injected event: `error` is 0 when the system took it,
// otherwise a non-zero reason (1: the request was refused, 2: no display,
// 3: the key has no key code on this keyboard).
struct InjectStatus {
    int error = 0;
    bool ok() const { return error == 0; }
};

class InputInjector {
public:
    virtual ~InputInjector() = default;
    // Presses or releases the key that carries the X keysym.
    virtual InjectStatus key(std::uint32_t keysym, bool pressed) = 0;
    // The key code the keysym is typed with (0 when none).
    virtual std::uint32_t keycode_of(std::uint32_t keysym) = 0;
    virtual InjectStatus button(PointerButton button, bool pressed) = 0;
    virtual InjectStatus move_relative(int dx, int dy) = 0;
    virtual InjectStatus move_absolute(int x, int y) = 0;
    virtual std::optional<PointerPosition> pointer_position() = 0;
    virtual VirtualDesktop virtual_desktop() = 0;
    // The window with the keyboard focus, or none.
    virtual std::optional<ForegroundWindow> foreground() = 0;
    // This process's id as foreground() reports processes.
    virtual std::uint32_t own_pid() = 0;
};

// XTest and EWMH on the display named by $DISPLAY. Each thread that calls
// it gets its own display connection. Without a display every injection
// fails with error 2 and there is no foreground window.
std::unique_ptr<InputInjector> make_x11_input_injector();

// The X keysym of a Windows virtual-key code (the key-name vocabulary of
// the controls file), or 0 when there is none.
std::uint32_t keysym_for_virtual_key(std::uint16_t vk);
// The X keysym that types one character.
std::uint32_t keysym_for_char(char32_t c);

// What a holder's press or release did to the system.
struct SharedOutcome {
    bool injected = false;  // false: another holder keeps the key down, or nothing to release
    InjectStatus status;
};

class SharedInjector {
public:
    explicit SharedInjector(std::shared_ptr<InputInjector> system);
    ~SharedInjector();
    SharedInjector(const SharedInjector&) = delete;
    SharedInjector& operator=(const SharedInjector&) = delete;

    // A new holder identity (one per worker).
    std::uint64_t new_holder();

    // The holder presses or releases a key. The system sees a press only
    // when this is the key's first holder and a release only when the last
    // holder lets go; a repeated press or a release by a non-holder does
    // nothing.
    SharedOutcome key(std::uint64_t holder, std::uint32_t keysym, bool pressed);
    SharedOutcome button(std::uint64_t holder, PointerButton button, bool pressed);

    // Lets go of everything the holder still has down.
    void release_holder(std::uint64_t holder);
    // Lets go of everything any holder has down.
    void release_all();

    InputInjector& system() { return *system_; }

private:
    template <class Id, class Send>
    SharedOutcome change(std::map<Id, std::set<std::uint64_t>>& table, std::uint64_t holder, Id id, bool pressed,
                         Send send);

    std::shared_ptr<InputInjector> system_;
    mutable std::mutex mu_;
    std::uint64_t next_holder_ = 1;
    std::map<std::uint32_t, std::set<std::uint64_t>> keys_;
    std::map<PointerButton, std::set<std::uint64_t>> buttons_;
};

// The process-wide injector over X11, made on first use. Whatever it still
// holds is released when the process ends normally.
std::shared_ptr<SharedInjector> process_injector();

}  // namespace vlm::platform
