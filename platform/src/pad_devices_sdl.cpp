// Pad devices on SDL2's game-controller and joystick API.
#include <SDL.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

#include <fmt/format.h>

#include "platform/pad_devices.h"

namespace vlm::platform {

namespace {

// Holds SDL's joystick lock for a scope, so early returns release it too. The lock is recursive,
// so SDL calls that take it again on the same thread do not block. Copying is barred because a
// copy would unlock twice.
class JoystickLock {
public:
    JoystickLock() { SDL_LockJoysticks(); }
    ~JoystickLock() { SDL_UnlockJoysticks(); }
    JoystickLock(const JoystickLock&) = delete;
    JoystickLock& operator=(const JoystickLock&) = delete;
};

// SDL's device indexes shift as devices come and go, while instance ids stay with a device. The
// caller must hold the joystick lock for as long as it uses the index; -1 means the device is
// gone.
int device_index_of(SDL_JoystickID instance) {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
    return -1;
}

// XInput's button word bit for each SDL controller button.
constexpr std::pair<SDL_GameControllerButton, std::uint16_t> kButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_A, 0x1000},          {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},          {SDL_CONTROLLER_BUTTON_Y, 0x8000},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_BACK, 0x0020},       {SDL_CONTROLLER_BUTTON_START, 0x0010},
    {SDL_CONTROLLER_BUTTON_GUIDE, 0x0400},      {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080}, {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},  {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
};

// SDL's Y grows downwards, XInput's upwards.
std::int16_t flip(std::int16_t v) { return static_cast<std::int16_t>(std::clamp(-static_cast<int>(v), -32768, 32767)); }

// Scales SDL's 0 to 32767 to a byte, rounding down: 32767 gives 255, 16384 gives 127, and negative
// values give 0. The product is at most 8355585, so it fits an int.
std::uint8_t trigger(std::int16_t v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 32767) * 255 / 32767); }

// The absolute axis and key codes an event node reports.
std::optional<PadDescription> read_input_description(const std::string& node) {
    // The node is opened just to query its capabilities; no events are read from it, so SDL's own
    // reading is not disturbed.
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // One bit per code, in whole words; the extra word covers a count that does not divide evenly.
    // The arrays start zeroed because the kernel may fill fewer bytes than it is offered.
    std::array<unsigned long, ABS_CNT / (8 * sizeof(unsigned long)) + 1> abs{};
    std::array<unsigned long, KEY_CNT / (8 * sizeof(unsigned long)) + 1> keys{};
    const bool read = ::ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs.data()) >= 0 &&
                      ::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys.data()) >= 0;
    ::close(fd);
    if (!read) return std::nullopt;
    constexpr size_t kBits = 8 * sizeof(unsigned long);
    // With 64-bit words, code 304 is bit 48 of word 4, as 304 = 4 * 64 + 48.
    auto set = [&](const auto& bits, size_t code) { return (bits[code / kBits] >> (code % kBits)) & 1ul; };
    PadDescription d;
    // Both lists come out in ascending order and without duplicates, since each code is tested
    // once.
    for (size_t code = 0; code < ABS_CNT; ++code)
        if (set(abs, code)) d.abs_codes.push_back(std::uint16_t(code));
    for (size_t code = 0; code < KEY_CNT; ++code)
        if (set(keys, code)) d.key_codes.push_back(std::uint16_t(code));
    return d;
}

// Owns one open SDL device, as a game controller or as a plain joystick. joystick_ is set in both
// cases, so the counts, the path and read_joystick work either way; controller_ is null for a
// plain joystick, and read_controller then gives nothing.
class SdlPadDevice : public PadDevice {
public:
    SdlPadDevice(PadDeviceInfo info, SDL_GameController* controller, SDL_Joystick* joystick)
        : info_(std::move(info)), controller_(controller), joystick_(joystick) {}
    ~SdlPadDevice() override {
        JoystickLock lock;
        // A joystick obtained from a controller belongs to it and goes with it, so just one of the
        // two handles is closed.
        if (controller_) SDL_GameControllerClose(controller_);
        else SDL_JoystickClose(joystick_);
    }
    const PadDeviceInfo& info() const override { return info_; }
    bool attached() const override {
        JoystickLock lock;
        return SDL_JoystickGetAttached(joystick_) == SDL_TRUE;
    }
    int axis_count() const override {
        JoystickLock lock;
        // SDL reports an error as a negative count, which is taken as no axes; hats and buttons
        // are treated alike.
        return std::max(SDL_JoystickNumAxes(joystick_), 0);
    }
    int hat_count() const override {
        JoystickLock lock;
        return std::max(SDL_JoystickNumHats(joystick_), 0);
    }
    int button_count() const override {
        JoystickLock lock;
        return std::max(SDL_JoystickNumButtons(joystick_), 0);
    }
    std::optional<PadDescription> description() const override {
        // The path is copied under the lock because SDL owns the string. The node is then read
        // with the lock released, so that file access does not hold up other pad calls.
        std::string path;
        {
            JoystickLock lock;
            const char* p = SDL_JoystickPath(joystick_);
            if (p) path = p;
        }
        // Only an event node of the input layer is asked; SDL's other
        // back ends (virtual joysticks, HID drivers) have none.
        if (!std::string_view(path).starts_with("/dev/input/event")) return std::nullopt;
        return read_input_description(path);
    }
    std::optional<ControllerRaw> read_controller() override {
        JoystickLock lock;
        if (!controller_ || !SDL_GameControllerGetAttached(controller_)) return std::nullopt;
        ControllerRaw raw;
        // buttons collects the bits of all pressed buttons: A with Start gives 0x1000 | 0x0010 =
        // 0x1010.
        for (auto [button, bit] : kButtonBits)
            if (SDL_GameControllerGetButton(controller_, button)) raw.buttons |= bit;
        raw.lx = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX);
        raw.ly = flip(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTY));
        raw.rx = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTX);
        raw.ry = flip(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTY));
        raw.lt = trigger(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        raw.rt = trigger(SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        return raw;
    }
    std::optional<JoystickRaw> read_joystick() override {
        JoystickLock lock;
        // A device that was pulled out gives no reading at all, rather than a state with
        // everything at rest.
        if (!SDL_JoystickGetAttached(joystick_)) return std::nullopt;
        JoystickRaw raw;
        // Values keep SDL's index order and its axis direction; unlike read_controller, nothing is
        // flipped or scaled.
        for (int i = 0, n = SDL_JoystickNumAxes(joystick_); i < n; ++i) raw.axes.push_back(SDL_JoystickGetAxis(joystick_, i));
        for (int i = 0, n = SDL_JoystickNumHats(joystick_); i < n; ++i) raw.hats.push_back(SDL_JoystickGetHat(joystick_, i));
        for (int i = 0, n = SDL_JoystickNumButtons(joystick_); i < n; ++i)
            raw.buttons.push_back(SDL_JoystickGetButton(joystick_, i) != 0);
        return raw;
    }

private:
    PadDeviceInfo info_;
    SDL_GameController* controller_;
    SDL_Joystick* joystick_;
};

}  // namespace

namespace {
// Set once SDL's pad subsystem is up: before, its device calls are not
// to be made.
std::atomic<bool> pads_up{false};
}  // namespace

Result<void> init_pad_devices() {
    // Set before the subsystem starts, so that pads are also read while the program's window lacks
    // the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return fail(fmt::format("no se pudo iniciar los mandos: {}", SDL_GetError()));
    // Stored only after a successful start. The release pairs with the acquire loads in
    // list_pad_devices and open_pad_device, so a thread that sees true also sees the finished
    // initialisation.
    pads_up.store(true, std::memory_order_release);
    return {};
}

std::vector<PadDeviceInfo> list_pad_devices() {
    if (!pads_up.load(std::memory_order_acquire)) return {};
    // Held from the count to the last query: otherwise a device removed midway would shift the
    // indexes and mix the data of two devices.
    JoystickLock lock;
    std::vector<PadDeviceInfo> out;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        PadDeviceInfo info;
        info.instance = SDL_JoystickGetDeviceInstanceID(i);
        // A negative id marks an index that is no longer valid; such an entry could not be opened
        // later.
        if (info.instance < 0) continue;
        const char* name = SDL_JoystickNameForIndex(i);
        info.name = name ? name : "";
        info.vid = SDL_JoystickGetDeviceVendor(i);
        info.pid = SDL_JoystickGetDeviceProduct(i);
        info.game_controller = SDL_IsGameController(i) == SDL_TRUE;
        out.push_back(std::move(info));
    }
    return out;
}

Result<std::unique_ptr<PadDevice>> open_pad_device(std::int32_t instance, bool as_controller) {
    if (!pads_up.load(std::memory_order_acquire)) return fail("el dispositivo ya no está conectado");
    JoystickLock lock;
    // The index is looked up and used under the same lock, so it cannot come to mean another
    // device before the open call.
    const int index = device_index_of(instance);
    if (index < 0) return fail("el dispositivo ya no está conectado");
    PadDeviceInfo info;
    info.instance = instance;
    const char* name = SDL_JoystickNameForIndex(index);
    info.name = name ? name : "";
    info.vid = SDL_JoystickGetDeviceVendor(index);
    info.pid = SDL_JoystickGetDeviceProduct(index);
    // Records how the device is being opened, whereas list_pad_devices records whether SDL knows
    // it as a controller.
    info.game_controller = as_controller;
    SDL_GameController* controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    if (as_controller) {
        controller = SDL_GameControllerOpen(index);
        if (!controller) return fail(fmt::format("SDL_GameControllerOpen: {}", SDL_GetError()));
        // Borrowed from the controller, which stays the owner; SdlPadDevice relies on this when it
        // closes.
        joystick = SDL_GameControllerGetJoystick(controller);
    } else {
        joystick = SDL_JoystickOpen(index);
        if (!joystick) return fail(fmt::format("SDL_JoystickOpen: {}", SDL_GetError()));
    }
    return std::unique_ptr<PadDevice>(std::make_unique<SdlPadDevice>(std::move(info), controller, joystick));
}

}  // namespace vlm::platform
