#pragma once
// The scroll model of the cabinet's wheel: the entries on show, the
// selected one, a continuous scroll position that glides between entries,
// the held direction, the entrance animation played when a system opens,
// and the three layouts that place the visible entries on screen.
//
// A wheel is replaced whole whenever its content changes; it belongs to the
// application state and is used on the main thread only.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "vizodu/core/database.h"
#include "vizodu/ui/wheel_items.h"

namespace vlm_ui {

using vlm_core::database::WheelItem;

// The animation played by the entries when a system is entered.
enum class EntranceVariant : std::uint8_t { Bounce = 0, Wobble = 1, SlideIn = 2, Stagger = 3 };

// "Bounce", "Wobble", "SlideIn" or "Stagger".
std::string_view entrance_variant_name(EntranceVariant variant);
// The variant of a stored byte (0 to 3); none for anything else (4 = none).
std::optional<EntranceVariant> entrance_variant_of(std::uint8_t code);

// The three layouts of the configuration key vlm_wheel_view.
enum class WheelView : std::uint8_t { Normal = 0, Vertical = 1, Horizontal = 2 };

// One placed entry.
struct WheelSlot {
    std::uint64_t item = 0;  // index into the wheel's items
    float x = 0.0f;          // pixels of the drawing area
    float y = 0.0f;          // pixels, downwards
    float scale = 1.0f;
    float alpha = 1.0f;
    float rotation = 0.0f;  // radians
    bool is_center = false;
    // Entries from the selection along the wheel (fractional while it
    // turns): neighbouring rows differ by 1.
    float offset = 0.0f;
    bool operator==(const WheelSlot&) const = default;
};

class Wheel {
public:
    explicit Wheel(WheelItems entries);

    // A navigation key was pressed (direction -1 or +1) or released (0).
    // The press moves the selection one entry at once; the wheel runs on
    // only once the key has been held for `kHoldDelay` (a key's repeat
    // delay), so a shorter press moves exactly one entry.
    void set_hold(float direction);
    static constexpr float kHoldDelay = 0.5f;
    // Moves the selection one entry and gives the wheel a push.
    void step_forward();
    void step_backward();
    // Stops all motion where the selection stands.
    void halt();
    // Selects an entry at once, without animation; `index` is below the
    // entry count.
    void jump_to(std::uint64_t index);
    // The per-frame motion step; `dt` in seconds (capped at 0.05 s).
    void update(float dt);

    // The placed slots, back to front. Placed again only when the position,
    // the size or the layout changed since the last call.
    const std::vector<WheelSlot>& layout_normal(float width, float height);
    const std::vector<WheelSlot>& layout_vertical(float width, float height);
    const std::vector<WheelSlot>& layout_horizontal(float width, float height);
    const std::vector<WheelSlot>& layout(WheelView view, float width, float height);

    // Starts the entrance animation with that variant.
    void start_entrance(EntranceVariant variant);
    bool entrance_running() const { return entrance_time != std::numeric_limits<float>::infinity(); }

    bool has_selection() const { return selected < items.size(); }
    const WheelItem* selected_item() const { return has_selection() ? &items[selected] : nullptr; }

    WheelItems items;
    std::uint64_t selected = 0;
    float position = 0.0f;
    float velocity = 0.0f;
    float hold = 0.0f;
    float held_secs = 0.0f;  // how long the current hold has lasted
    float base_speed = 12.0f;
    std::uint64_t visible_half = 5;
    float item_box_width = 300.0f;
    float item_box_height = 62.0f;
    float arc_center_x = 1.05f;
    float center_y = 0.5f;
    float arc_radius_x = 0.1f;
    float arc_radius_y = 0.45f;
    float center_scale = 1.0f;
    float arc_min_scale = 0.45f;
    float arc_edge_alpha = 0.25f;
    float entrance_time = std::numeric_limits<float>::infinity();
    std::optional<EntranceVariant> entrance;
    bool settled = false;
    bool moving = false;
    std::vector<WheelSlot> cached_slots;
    float cached_position = std::numeric_limits<float>::quiet_NaN();
    float cached_width = 0.0f;
    float cached_height = 0.0f;
    WheelView cached_view = WheelView::Normal;

private:
    float count() const { return static_cast<float>(items.size()); }
    float wrap(float d) const;
    float bring_into_range(float p) const;
    std::uint64_t index_mod(std::int64_t i) const;
    void snap();
    template <class Place>
    const std::vector<WheelSlot>& place(WheelView view, float width, float height, std::int64_t half, Place place_one);
};

// The variant of the next entrance: never the previous one. `subsec_nanos`
// picks among the candidates; the first overload takes the sub-second part
// of the system clock.
EntranceVariant choose_entrance_variant(std::optional<EntranceVariant> previous);
EntranceVariant choose_entrance_variant(std::optional<EntranceVariant> previous, std::uint64_t subsec_nanos);

// Applies the running entrance (variant, seconds since it began) to a copy
// of the sorted slots. Nothing happens for an infinite time.
void apply_entrance(std::vector<WheelSlot>& slots, EntranceVariant variant, float t);

}  // namespace vlm_ui
