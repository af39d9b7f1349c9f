// A pad worker's devices on SDL.
#include "vizodu/joystick/sdl_pad_backend.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/joystick/pad_devices.h"
#include "vizodu/joystick/worker.h"

namespace vlm_joystick::worker {

namespace {

using vlm::platform::PadDevice;
using Instant = std::chrono::steady_clock::time_point;

// A failed read or acquire of a device that is gone.
constexpr DeviceResult kDeviceGone = static_cast<DeviceResult>(0x8007001Eu);

// A joystick opened through SDL behind the DirectInput-style handle. It owns the device; the
// capabilities and the axis mapping are settled when it is opened and do not change afterwards.
class SdlDiDevice : public DiDeviceHandle {
public:
    SdlDiDevice(std::unique_ptr<PadDevice> device, DiCaps caps, AxisFields fields)
        : device_(std::move(device)), caps_(caps), fields_(fields) {}
    DiCaps caps() const override { return caps_; }
    // There is nothing to do here, since get_state takes a fresh reading itself.
    void poll() override {}
    DeviceResult get_state(DiPadState& state) override {
        auto raw = device_->read_joystick();
        // When the read fails, the caller's state is left as it was, so the result code has to be
        // checked before the state is used.
        if (!raw) return kDeviceGone;
        state = convert_joystick(*raw, fields_);
        return 0;
    }
    // Nothing is really acquired; the answer only tells whether the device is still attached.
    DeviceResult acquire() override { return device_->attached() ? 0 : kDeviceGone; }

private:
    std::unique_ptr<PadDevice> device_;
    DiCaps caps_;
    AxisFields fields_;
};

// Open attempts of one device: the last one and the failures already logged.
struct OpenAttempts {
    Instant last;
    // The error texts themselves are the keys, so a device that fails in a new way is logged
    // again.
    std::set<std::string> logged;
};

}  // namespace

// Surveys a joystick, logs what it found and wraps it in a handle that takes ownership. The device
// must not be null, as it is used at once. Counts and objects are read first because the device is
// moved away in the last line.
std::unique_ptr<DiDeviceHandle> open_joystick(const std::string& name, std::unique_ptr<PadDevice> device) {
    const int axes = device->axis_count(), buttons = device->button_count(), hats = device->hat_count();
    const auto objects = vlm::platform::device_objects(*device);
    const auto survey = survey_objects(describe_objects(objects));
    for (const auto& line : survey_lines(name, axes, buttons, hats, survey)) vlm::log::warn(kLogTargetDinput, line);
    vlm::log::warn(kLogTargetDinput, fmt::format("[dinput8] dispositivo '{}' abierto — acquire hresult=0x{:08X}", name, 0));
    const DiCaps caps = survey_caps(survey, hats);
    if (caps.has_stick2 || caps.has_pov)
        vlm::log::warn(kLogTargetDinput,
                       fmt::format("[dinput8] '{}' — se habilita{}{}{}", name,
                                   caps.has_stick2 ? " Stick 2 (eje Z/Rz)" : "",
                                   caps.has_stick3 ? " y Stick 3 (eje Rx/Ry)" : "",
                                   caps.has_pov ? " y POV separado del stick principal" : ""));
    // The mapping comes from the raw objects, not from their descriptions, because axis_fields
    // needs the input codes.
    return std::make_unique<SdlDiDevice>(std::move(device), caps, axis_fields(objects));
}

namespace {

// Serves one pad but keeps the slot table of all four. discover() refreshes the list, the slots
// and the names together, and the other methods work from that snapshot, so they see nothing until
// it has run. Opened controllers are kept here, while joysticks are handed to the caller.
class SdlPadBackend : public PadBackend {
public:
    // An empty clock falls back to the steady clock. The tag counts from 1, so pad 0 logs as
    // joystick1.
    SdlPadBackend(std::size_t pad_index, PadClock now)
        : pad_index_(pad_index), now_(now ? std::move(now) : [] { return std::chrono::steady_clock::now(); }),
          tag_(fmt::format("joystick{}", pad_index + 1)) {}

    void discover() override {
        devices_ = vlm::platform::list_pad_devices();
        // Slots hold positions in devices_, so they must be rebuilt whenever the list is replaced,
        // before anything looks a device up through them.
        slots_ = assign_slots(devices_);
        // The listing is logged when it changes, not every second.
        auto lines = discovery_lines(devices_, slots_);
        if (lines != last_discovery_) {
            for (const auto& line : lines) vlm::log::warn(kLogTarget, line);
            last_discovery_ = std::move(lines);
        }
        names_ = slot_names(devices_, slots_);
        // Forget the controllers and failures of devices no longer listed.
        std::erase_if(controllers_, [&](const auto& entry) { return !listed(entry.first); });
        // Dropping the attempts also drops the wait and the logged errors: a device that comes
        // back can be opened at once, and its failures are logged afresh.
        std::erase_if(attempts_, [&](const auto& entry) { return !listed(entry.first); });

        const auto& own = slots_[pad_index_];
        if (own.kind == DeviceKind::None) {
            // Clearing the text makes the summary appear again when this pad next gets a device,
            // even if the names are the same as before.
            summary_.clear();
            return;
        }
        auto summary = names_summary(devices_, names_);
        if (summary != summary_) {
            vlm::log::warn(kLogTarget, fmt::format("[{}] nombres de mando — {}", tag_, summary));
            summary_ = std::move(summary);
        }
    }

    SlotInfo slot(std::size_t pad_index) override {
        const auto& s = slots_.at(pad_index);
        SlotInfo info;
        info.kind = s.kind;
        info.xinput_user = s.kind == DeviceKind::XInput ? s.index : 0;
        if (s.device >= 0) {
            info.name = names_[pad_index];
            const auto& d = devices_[static_cast<std::size_t>(s.device)];
            // Passes on the instance id and not the position in the list, since a position may
            // point to another device after the next discovery.
            info.device = d.instance;
            info.vid = d.vid;
            info.pid = d.pid;
        }
        return info;
    }

    // Reads the controller in the given user slot, opening it on first use and keeping it for
    // later calls. The result is empty if no slot has that user, if a failed open is still waiting
    // or if the open or the read fails.
    std::optional<XInputReading> read_xinput(std::uint32_t user, float deadzone) override {
        // The user's device is the one the last discovery found at that user.
        const LogicalSlot* found = nullptr;
        for (const auto& s : slots_)
            if (s.kind == DeviceKind::XInput && s.index == user) found = &s;
        if (!found) return std::nullopt;
        const auto instance = devices_[static_cast<std::size_t>(found->device)].instance;
        auto it = controllers_.find(instance);
        if (it == controllers_.end()) {
            if (waiting(instance)) return std::nullopt;
            auto opened = vlm::platform::open_pad_device(instance, true);
            if (!opened) {
                note_failure(instance, devices_[static_cast<std::size_t>(found->device)].name, opened.error().chain());
                return std::nullopt;
            }
            // A success forgets earlier failures, so the same error would be logged again if it
            // came back later.
            attempts_.erase(instance);
            it = controllers_.emplace(instance, std::move(*opened)).first;
        }
        auto raw = it->second->read_controller();
        // A failed read does not close the controller. It stays cached until discover() no longer
        // lists the device.
        if (!raw) return std::nullopt;
        return convert_xinput(*raw, deadzone);
    }

    // Opens the slot's joystick and gives the handle to the caller. Nothing is cached, so each
    // successful call opens the device again. A slot without a device or a name gives null.
    std::unique_ptr<DiDeviceHandle> open_dinput(const SlotInfo& slot) override {
        if (slot.device < 0 || slot.name.empty()) return nullptr;
        const auto instance = static_cast<std::int32_t>(slot.device);
        // A device that failed to open is tried again at the discovery rate.
        if (waiting(instance)) return nullptr;
        auto opened = vlm::platform::open_pad_device(instance, false);
        if (!opened) {
            note_failure(instance, slot.name, opened.error().chain());
            return nullptr;
        }
        attempts_.erase(instance);
        return open_joystick(slot.name, std::move(*opened));
    }

    // Logs the driver and brand now behind this pad, as of the last discovery. The slot is printed
    // from 0 and the player from 1.
    void kind_changed(std::uint32_t player_index) override {
        const auto& own = slots_[pad_index_];
        std::string_view backend = own.kind == DeviceKind::XInput        ? "XInput"
                                   : own.kind == DeviceKind::DirectInput ? "DirectInput"
                                                                         : "—";
        const auto brand = own.device >= 0 ? brand_of_vendor(devices_[static_cast<std::size_t>(own.device)].vid)
                                           : PadBrand::Unknown;
        vlm::log::warn(kLogTarget, fmt::format("[{}] driver detectado: {} (slot físico {} -> {}) bindings=Jugador{} marca={}",
                                               tag_, backend, pad_index_, slot_text(own), player_index + 1,
                                               to_name(brand)));
    }

private:
    bool listed(std::int32_t instance) const {
        for (const auto& d : devices_)
            if (d.instance == instance) return true;
        return false;
    }
    // True while a device that failed to open waits for its next try.
    bool waiting(std::int32_t instance) const {
        // A device without a recorded failure never waits. After one it waits while less than a
        // second has passed: at 999 ms it still does, at 1000 ms it may be tried.
        auto it = attempts_.find(instance);
        return it != attempts_.end() && now_() - it->second.last < std::chrono::seconds(1);
    }

    // Each distinct failure of a device is logged once.
    void note_failure(std::int32_t instance, const std::string& name, const std::string& error) {
        auto& a = attempts_[instance];
        // The time is renewed at each failure, logged or not, so the wait counts from the latest
        // attempt.
        a.last = now_();
        if (a.logged.insert(error).second)
            vlm::log::warn(kLogTargetDinput, fmt::format("[dinput8] no se pudo abrir '{}' — {}", name, error));
    }

    std::size_t pad_index_;
    PadClock now_;
    std::string tag_;
    std::vector<PadDeviceInfo> devices_;
    SlotTable slots_{};
    std::array<std::string, 4> names_;
    std::string summary_;
    std::vector<std::string> last_discovery_;
    // Keyed by instance id, like attempts_, so the entries survive a change in the order of the
    // list.
    std::map<std::int32_t, std::unique_ptr<PadDevice>> controllers_;
    std::map<std::int32_t, OpenAttempts> attempts_;
};

}  // namespace

// The index must be 0 to 3, because it is used directly to index the slot table.
std::unique_ptr<PadBackend> make_sdl_pad_backend(std::size_t pad_index, PadClock now) {
    return std::make_unique<SdlPadBackend>(pad_index, std::move(now));
}

}  // namespace vlm_joystick::worker
