// Turning the main display to the configured orientation and back.
#include <fmt/format.h>

#include "common/log.h"
#include "platform/display.h"
#include "vizodu/core/velmora.h"

namespace vlm_core::velmora {

namespace {
constexpr std::string_view kRotationTarget = "vlm_core::velmora";
}

// Any cabinet_principal other than 2 or 3 selects the first monitor, so an odd value in the
// configuration still gives a display.
MainDisplay main_display(const VelmoraConfig& c) {
    switch (c.cabinet_principal) {
        case 2: return {c.cabinet_monitor2, c.cabinet_rotation2};
        case 3: return {c.cabinet_monitor3, c.cabinet_rotation3};
        default: return {c.cabinet_monitor, c.cabinet_rotation};
    }
}

// No value means the display is left alone at startup: either the cabinet is a virtual pinball or
// landscape is configured.
std::optional<MainDisplay> startup_rotation(const VelmoraConfig& config) {
    if (config.cabinet_virtual_pinball) return std::nullopt;
    const MainDisplay main = main_display(config);
    if (main.rotation == DisplayRotation::Landscape) return std::nullopt;
    return main;
}

// Returns the orientation found before the change, which is what restore_display_rotation expects
// as saved. If the display is already turned as wanted, that same value comes back and no mode is
// set.
vlm::Result<DisplayRotation> apply_display_rotation(vlm::platform::DisplayControl& displays, std::uint32_t monitor,
                                                    DisplayRotation target) {
    // Monitors are numbered from 1, and 0 also means the first: 0 and 1 give index 0, 3 gives
    // index 2.
    const std::size_t index = monitor == 0 ? 0 : monitor - 1;
    auto outputs = displays.outputs();
    if (!outputs || index >= outputs->size())
        return vlm::fail(fmt::format("EnumDisplayDevicesW falló para monitor {}", monitor));
    const std::string& output = (*outputs)[index];

    auto current = displays.current_mode(output);
    if (!current) return vlm::fail(fmt::format("EnumDisplaySettingsW falló para monitor {}", monitor));

    const int wanted = static_cast<int>(target);
    if (current->orientation == wanted) return static_cast<DisplayRotation>(wanted);
    // An orientation outside 0 to 3 is taken as landscape, so that the caller gets a value it can
    // restore later.
    const DisplayRotation prev = current->orientation >= 0 && current->orientation <= 3
                                     ? static_cast<DisplayRotation>(current->orientation)
                                     : DisplayRotation::Landscape;

    vlm::platform::DisplayMode mode = *current;
    // Width and height trade places only between an even and an odd orientation. From 0 to 1,
    // 1920x1080 becomes 1080x1920; from 0 to 2 it stays as it is.
    if ((static_cast<int>(prev) & 1) != (wanted & 1)) std::swap(mode.width, mode.height);
    mode.orientation = wanted;

    // The change lasts for this session only: a cabinet that dies without
    // its orderly exit must not leave the display turned for good.
    if (const int code = displays.change_mode(output, mode); code != 0)
        return vlm::fail(fmt::format("ChangeDisplaySettingsExW falló: {} (monitor {}, rotación {})", code, monitor,
                                     display_rotation_name(target)));

    vlm::log::info(kRotationTarget, "Rotación de monitor aplicada",
                   {{"monitor", monitor}, {"rotation", display_rotation_name(target)}, {"prev", display_rotation_name(prev)}});
    return prev;
}

void restore_display_rotation(vlm::platform::DisplayControl& displays, const VelmoraConfig& config,
                              DisplayRotation saved) {
    const MainDisplay main = main_display(config);
    // Equal values mean that the display already stood as configured before startup, so there is
    // nothing to undo. A failure further down is only logged, as the caller gets no result.
    if (saved == main.rotation) return;
    if (auto r = apply_display_rotation(displays, main.monitor, saved); !r)
        vlm::log::warn(kRotationTarget, "No se pudo restaurar la rotación de pantalla", {{"error", r.error().to_string()}});
}

}  // namespace vlm_core::velmora
