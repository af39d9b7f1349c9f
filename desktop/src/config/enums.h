/*
 * Ties each enumeration to a compile-time table of its stored names, so one set of templates
 * serves all of them. A value's number is its index in that table: enum_name goes from value to
 * name, and read_enum has the JSON reader match a name against the table, then casts the resulting
 * index back. The two directions agree only while enumerators and names stand in the same order.
 */
#pragma once
// Enumerated settings of velmora.json and controls.json. Each is stored by
// name only (never by number); readers also take the one-member object
// {"Name": null}. The order of the names is the order of the values.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/json.h"

namespace vlm_desktop::config {

enum class UiTheme : std::uint8_t { Dark, Classic, Retro80s, Synthwave, CatppuccinLatte, CatppuccinFrappe };
// The numbers matter here beyond the name table: current_display_rotation returns them as codes 0
// to 3, with Landscape as 0 for an unreadable monitor.
enum class DisplayRotation : std::uint8_t { Landscape, Portrait, LandscapeFlipped, PortraitFlipped };
enum class DisplayRole : std::uint8_t { BackglassMarquee, DMD };
enum class PadLayout : std::uint8_t { Auto, Xbox, PlayStation, Switch, Custom };
enum class MouseMoveMode : std::uint8_t { Relative, Absolute };
enum class ArtworkKind : std::uint8_t { None, BoxFront, BoxBack, Support, Marquee };
enum class WheelKind : std::uint8_t { None, Transparent, Opaque };
enum class VideoKind : std::uint8_t { None, Image, Video };
enum class ScraperSource : std::uint8_t { IGDB, TheGamesDB, LocalDB };
// Pad binding names.
enum class RawDir : std::uint8_t { Up, Down, Left, Right };
// PadInputState keys its axis values by these numbers, so RightStickX is found under 2.
enum class PadAxis : std::uint8_t { LeftStickX, LeftStickY, RightStickX, RightStickY, LeftZ, RightZ, DPadX, DPadY };
enum class PadButton : std::uint8_t {
    South, East, West, North, LeftTrigger, RightTrigger, LeftTrigger2, RightTrigger2, Select, Start, Mode,
    LeftThumb, RightThumb, DPadUp, DPadDown, DPadLeft, DPadRight
};
enum class MouseButton : std::uint8_t { Left, Right, Middle };

// Left undefined on purpose of the lookup: an enumeration without a name list fails to compile
// when its names are asked for.
template <class E>
struct EnumNames;

// The array takes its length from the names given and is not compared with the enumeration, so a
// new enumerator needs its name added at the same position.
#define VLM_ENUM_NAMES(Type, ...)                                                      \
    template <>                                                                        \
    struct EnumNames<Type> {                                                           \
        static constexpr std::string_view list[] = {__VA_ARGS__};                      \
    };
VLM_ENUM_NAMES(UiTheme, "Dark", "Classic", "Retro80s", "Synthwave", "CatppuccinLatte", "CatppuccinFrappe")
VLM_ENUM_NAMES(DisplayRotation, "Landscape", "Portrait", "LandscapeFlipped", "PortraitFlipped")
VLM_ENUM_NAMES(DisplayRole, "BackglassMarquee", "DMD")
VLM_ENUM_NAMES(PadLayout, "Auto", "Xbox", "PlayStation", "Switch", "Custom")
VLM_ENUM_NAMES(MouseMoveMode, "Relative", "Absolute")
VLM_ENUM_NAMES(ArtworkKind, "None", "BoxFront", "BoxBack", "Support", "Marquee")
VLM_ENUM_NAMES(WheelKind, "None", "Transparent", "Opaque")
VLM_ENUM_NAMES(VideoKind, "None", "Image", "Video")
VLM_ENUM_NAMES(ScraperSource, "IGDB", "TheGamesDB", "LocalDB")
VLM_ENUM_NAMES(RawDir, "Up", "Down", "Left", "Right")
VLM_ENUM_NAMES(PadAxis, "LeftStickX", "LeftStickY", "RightStickX", "RightStickY", "LeftZ", "RightZ", "DPadX", "DPadY")
VLM_ENUM_NAMES(PadButton, "South", "East", "West", "North", "LeftTrigger", "RightTrigger", "LeftTrigger2",
               "RightTrigger2", "Select", "Start", "Mode", "LeftThumb", "RightThumb", "DPadUp", "DPadDown",
               "DPadLeft", "DPadRight")
VLM_ENUM_NAMES(MouseButton, "Left", "Right", "Middle")
#undef VLM_ENUM_NAMES

template <class E>
constexpr std::span<const std::string_view> enum_names() {
    return EnumNames<E>::list;
}

// The stored name of a value.
template <class E>
constexpr std::string_view enum_name(E e) {
    // No range check: the value must be a declared enumerator. DisplayRole::DMD is 1 and gives
    // list[1], "DMD".
    return EnumNames<E>::list[static_cast<std::size_t>(e)];
}

// Reads one name ("Name" or {"Name": null}) into `out`.
template <class E>
vlm::json::Status read_enum(vlm::json::Reader& r, E& out) {
    auto index = r.read_unit_variant(enum_names<E>());
    // Returning before the assignment leaves `out` with its previous value when reading fails.
    if (!index) return std::unexpected(index.error());
    out = static_cast<E>(*index);
    return {};
}

}  // namespace vlm_desktop::config
