/*
 * Moves a circular list of entries under key presses and steps, and works out where each visible
 * entry is drawn. Steps and holds change the selected entry and the velocity at once; update then
 * carries the fractional position towards the selection, frame by frame, and snaps onto it at the
 * end. The layouts read position and selection and fill one cached list of slots, sorted so that
 * the largest come last. The entrance effects work on a list of slots afterwards, driven by the
 * clock that update advances.
 */
#include "vizodu/ui/wheel.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <numbers>

namespace vlm_ui {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// After a stall update moves by 0.05 s at most, which keeps the explicit spring step stable: the
// damping factor 25 * dt never exceeds 1.25.
constexpr float kMaxDt = 0.05f;
constexpr float kEntranceSeconds = 0.35f;
constexpr float kPi = std::numbers::pi_v<float>;

float sign_of(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// A key that orders floats as the IEEE total order does.
std::int32_t total_order_key(float f) {
    // Negative floats run backwards as raw integers, so their lower 31 bits are flipped: -2 then
    // sorts below -1. The integer keys also give NaN a fixed place, where a plain float comparison
    // would break the sort.
    auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? bits ^ 0x7fffffff : bits;
}

// Opacity of the slot at |d| for layouts that fade only past `h`.
float fade_past(float ad, float h) {
    if (ad <= h) return 1.0f;
    if (ad <= h + 1.0f) return h + 1.0f - ad;
    return 0.0f;
}

float back_ease(float p) {
    float q = p - 1.0f;
    return 1.0f + 2.70158f * q * q * q + 1.70158f * q * q;
}

}  // namespace

std::string_view entrance_variant_name(EntranceVariant variant) {
    switch (variant) {
        case EntranceVariant::Bounce: return "Bounce";
        case EntranceVariant::Wobble: return "Wobble";
        case EntranceVariant::SlideIn: return "SlideIn";
        case EntranceVariant::Stagger: return "Stagger";
    }
    return "Bounce";
}

std::optional<EntranceVariant> entrance_variant_of(std::uint8_t code) {
    if (code > 3) return std::nullopt;
    return static_cast<EntranceVariant>(code);
}

Wheel::Wheel(WheelItems entries) : items(std::move(entries)) {}

// The shorter signed way round: of 10 entries, a difference of 9 becomes -1. It corrects by one
// turn only, so d has to come from two places already in range.
float Wheel::wrap(float d) const {
    float n = count();
    if (d > n / 2.0f) return d - n;
    if (d < -n / 2.0f) return d + n;
    return d;
}

float Wheel::bring_into_range(float p) const {
    float n = count();
    float r = std::fmod(p, n);
    if (r < 0.0f) r += n;
    // A tiny negative remainder plus n can round up to n itself.
    if (r >= n) r = 0.0f;
    return r;
}

// The remainder of a negative number is negative in C++, so -1 of 5 entries needs the added n to
// become 4. The list must not be empty, which the callers check first.
std::uint64_t Wheel::index_mod(std::int64_t i) const {
    auto n = static_cast<std::int64_t>(items.size());
    auto r = i % n;
    if (r < 0) r += n;
    return static_cast<std::uint64_t>(r);
}

void Wheel::set_hold(float direction) {
    if (direction == 0.0f) {
        hold = 0.0f;
        return;
    }
    float previous = hold;
    // Turning round without a release drops the speed of the old direction but takes no step and
    // keeps held_secs, so a repeat already running goes on at once the other way.
    if (previous != 0.0f && sign_of(previous) != sign_of(direction)) velocity = 0.0f;
    hold = direction;
    moving = true;
    if (previous == 0.0f) {
        // A fresh press is a step (the push of step_forward and
        // step_backward) until the hold delay has passed.
        held_secs = 0.0f;
        if (items.empty()) {
            selected = 0;
        } else if (direction > 0.0f) {
            step_forward();
        } else {
            step_backward();
        }
    }
}

void Wheel::step_forward() {
    if (items.empty()) return;
    selected = index_mod(static_cast<std::int64_t>(selected) + 1);
    moving = true;
    float dist = wrap(static_cast<float>(selected) - position);
    // The push grows with the distance still to go, one entry giving 8 before the limit.
    // std::clamp needs base_speed to be at least 0.5.
    float push = std::clamp(8.0f * dist, 0.5f, base_speed);
    velocity = std::min(std::max(velocity, 0.0f) + push, 1.5f * base_speed);
}

void Wheel::step_backward() {
    if (items.empty()) return;
    selected = index_mod(static_cast<std::int64_t>(selected) - 1);
    moving = true;
    float dist = std::fabs(wrap(static_cast<float>(selected) - position));
    float push = std::clamp(8.0f * dist, 0.5f, base_speed);
    velocity = std::max(std::min(velocity, 0.0f) - push, -1.5f * base_speed);
}

void Wheel::halt() {
    velocity = 0.0f;
    hold = 0.0f;
    if (!items.empty()) {
        position = static_cast<float>(selected);
        // The position is already exact; moving is set so that the next update runs snap and
        // reports the wheel as settled.
        moving = true;
    }
}

// index is stored without a range check and must be below the number of entries.
void Wheel::jump_to(std::uint64_t index) {
    position = static_cast<float>(index);
    velocity = 0.0f;
    hold = 0.0f;
    selected = index;
    settled = false;
    moving = false;
}

void Wheel::snap() {
    position = static_cast<float>(selected);
    velocity = 0.0f;
    settled = true;
    moving = false;
}

void Wheel::start_entrance(EntranceVariant variant) {
    entrance_time = 0.0f;
    entrance = variant;
}

void Wheel::update(float dt) {
    if (items.empty()) return;
    // snap is what sets this to true again, so settled lasts until the next update and marks the
    // moment the wheel comes to rest.
    settled = false;
    dt = std::min(dt, kMaxDt);

    if (entrance_time != kInf) {
        entrance_time += dt;
        if (entrance_time > kEntranceSeconds) entrance_time = kInf;
    }

    // Until the hold has lasted the repeat delay the press is one step: the
    // wheel eases onto the entry the press selected, as after a release.
    if (hold != 0.0f && held_secs < kHoldDelay) held_secs += dt;
    if (hold != 0.0f && held_secs >= kHoldDelay) {
        velocity += (base_speed / 0.15f) * hold * dt;
        velocity = std::clamp(velocity, -base_speed, base_speed);
        position = bring_into_range(position + velocity * dt);
        auto target = static_cast<std::uint64_t>(std::round(position)) % items.size();
        float d = wrap(static_cast<float>(target) - static_cast<float>(selected));
        // Half the wheel away (every other entry of a two-entry wheel) the
        // target lies as much ahead as behind: the position tells which,
        // by whether it has gone past the selection in the held direction.
        if (std::fabs(d) * 2.0f == static_cast<float>(items.size()))
            d = std::copysign(d, wrap(position - static_cast<float>(selected)));
        // The selection follows the position only in the held direction. With selected at 1 and
        // position at 0.3, the nearest entry is 0 and d is -1, so a forward hold keeps 1.
        if ((hold > 0.0f && d >= 0.0f) || (hold < 0.0f && d <= 0.0f)) selected = target;
        moving = true;
        return;
    }

    if (!moving) return;
    float diff = wrap(static_cast<float>(selected) - position);
    if (std::fabs(velocity) <= 0.001f && std::fabs(diff) <= 0.002f) {
        snap();
        return;
    }
    // A spring pulls towards the selection and the damping outweighs it, so the wheel does not
    // swing to and fro. The looser limits below cut off the slow tail of that approach.
    velocity += (40.0f * diff - 25.0f * velocity) * dt;
    velocity = std::clamp(velocity, -base_speed, base_speed);
    position = bring_into_range(position + velocity * dt);
    if (std::fabs(diff) < 0.015f && std::fabs(velocity) < 0.1f) snap();
}

template <class Place>
const std::vector<WheelSlot>& Wheel::place(WheelView view, float width, float height, std::int64_t half,
                                           Place place_one) {
    // Only a change of view, position, width or height rebuilds the slots. The reference is to the
    // member cache, so a later call with other values overwrites it.
    if (cached_view == view && cached_position == position && cached_width == width && cached_height == height)
        return cached_slots;
    cached_slots.clear();
    if (!items.empty()) {
        // With entry 4 selected and the position at 3.75, rel is -0.25 and the centre slot gets
        // offset 0.25, so it glides to 0 as the position arrives.
        float rel = wrap(position - static_cast<float>(selected));
        // One extra slot on each side gives entries room to fade in. A half of 3 makes 9 slots,
        // and a list shorter than that repeats its entries.
        for (std::int64_t i = -(half + 1); i <= half + 1; ++i) {
            WheelSlot slot;
            slot.item = index_mod(static_cast<std::int64_t>(selected) + i);
            slot.is_center = i == 0;
            slot.offset = static_cast<float>(i) - rel;
            place_one(slot, slot.offset);
            cached_slots.push_back(slot);
        }
        if (view == WheelView::Horizontal) {
            std::stable_sort(cached_slots.begin(), cached_slots.end(), [](const WheelSlot& a, const WheelSlot& b) {
                auto sa = total_order_key(a.scale), sb = total_order_key(b.scale);
                if (sa != sb) return sa < sb;
                return total_order_key(std::fabs(a.x)) > total_order_key(std::fabs(b.x));
            });
        } else {
            std::stable_sort(cached_slots.begin(), cached_slots.end(), [](const WheelSlot& a, const WheelSlot& b) {
                auto sa = total_order_key(a.scale), sb = total_order_key(b.scale);
                if (sa != sb) return sa < sb;
                return total_order_key(a.y) < total_order_key(b.y);
            });
        }
    }
    cached_view = view;
    cached_position = position;
    cached_width = width;
    cached_height = height;
    return cached_slots;
}

const std::vector<WheelSlot>& Wheel::layout_normal(float w, float h_px) {
    const auto h = static_cast<std::int64_t>(visible_half);
    const float hf = static_cast<float>(h);
    return place(WheelView::Normal, w, h_px, h, [&](WheelSlot& s, float d) {
        // visible_half slots span a quarter turn: with 3, the slot at offset 1 sits at 30 degrees
        // and the one at 3 at 90. Zero would divide by zero.
        float angle = d * kPi / (2.0f * hf);
        s.x = arc_center_x * w - std::cos(angle) * arc_radius_x * w;
        s.y = center_y * h_px + arc_radius_y * h_px * std::sin(angle);
        float weight = std::max(std::cos(angle), 0.0f);
        s.scale = arc_min_scale + (center_scale - arc_min_scale) * weight;
        float ad = std::fabs(d);
        if (ad <= hf) s.alpha = arc_edge_alpha + (1.0f - arc_edge_alpha) * weight;
        else if (ad <= hf + 1.0f) s.alpha = arc_edge_alpha * (1.0f - (ad - hf));
        else s.alpha = 0.0f;
        s.rotation = -sign_of(angle) * 0.85f * std::pow(std::min(std::fabs(angle) / (kPi / 2.0f), 1.0f), 0.75f);
    });
}

const std::vector<WheelSlot>& Wheel::layout_vertical(float w, float h_px) {
    const auto h = static_cast<std::int64_t>(visible_half);
    const float hf = static_cast<float>(h);
    return place(WheelView::Vertical, w, h_px, h, [&](WheelSlot& s, float d) {
        s.x = 0.757f * w;
        s.y = center_y * h_px + 0.173f * h_px * d;
        float ad = std::fabs(d);
        if (ad <= 1.0f) {
            s.scale = center_scale + (0.925f - center_scale) * ad;
        } else {
            float t = std::clamp((ad - 1.0f) / std::max(hf - 1.0f, 1.0f), 0.0f, 1.0f);
            s.scale = 0.925f - 0.225f * t;
        }
        s.alpha = fade_past(ad, hf);
        s.rotation = 0.0f;
    });
}

const std::vector<WheelSlot>& Wheel::layout_horizontal(float w, float h_px) {
    const float slot_w = 0.22f * w;
    const float spacing = 1.35f * slot_w;
    // The width cancels out: 0.39 / 0.297 is about 1.3, which floors to 1 and is raised to 2. A
    // width of 0 would give 0 / 0 and takes 2 directly.
    float raw = spacing > 0.0f ? std::floor((0.5f * w - 0.5f * slot_w) / spacing) : 2.0f;
    const float hf = std::clamp(raw, 2.0f, 3.0f);
    const auto h = static_cast<std::int64_t>(hf);
    return place(WheelView::Horizontal, w, h_px, h, [&](WheelSlot& s, float d) {
        float ad = std::fabs(d);
        s.x = 0.5f * w + spacing * d;
        s.y = 0.92f * h_px - 0.07f * h_px * (1.0f - std::min(ad, 1.0f));
        if (ad <= 1.0f) {
            s.scale = center_scale + (0.72f - center_scale) * ad;
        } else {
            float t = std::clamp((ad - 1.0f) / std::max(hf - 1.0f, 1.0f), 0.0f, 1.0f);
            s.scale = 0.72f + (0.55f - 0.72f) * t;
        }
        s.alpha = fade_past(ad, hf);
        s.rotation = 0.0f;
    });
}

const std::vector<WheelSlot>& Wheel::layout(WheelView view, float width, float height) {
    switch (view) {
        case WheelView::Vertical: return layout_vertical(width, height);
        case WheelView::Horizontal: return layout_horizontal(width, height);
        case WheelView::Normal: break;
    }
    return layout_normal(width, height);
}

EntranceVariant choose_entrance_variant(std::optional<EntranceVariant> previous, std::uint64_t subsec_nanos) {
    EntranceVariant candidates[4];
    std::uint64_t n = 0;
    for (auto v : {EntranceVariant::Bounce, EntranceVariant::Wobble, EntranceVariant::SlideIn,
                   EntranceVariant::Stagger})
        if (!previous || v != *previous) candidates[n++] = v;
    // n is 3 or 4, so the remainder is defined. After Wobble the candidates are Bounce, SlideIn
    // and Stagger, and 4 nanoseconds picks index 1, SlideIn.
    return candidates[subsec_nanos % n];
}

EntranceVariant choose_entrance_variant(std::optional<EntranceVariant> previous) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    std::uint64_t nanos = 0;
    if (since.count() >= 0)
        nanos = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() %
                                           1'000'000'000);
    return choose_entrance_variant(previous, nanos);
}

void apply_entrance(std::vector<WheelSlot>& slots, EntranceVariant variant, float t) {
    // Infinity means that no entrance is running, and it would turn the sine of Wobble into NaN.
    if (!std::isfinite(t)) return;
    const float p = std::clamp(t / kEntranceSeconds, 0.0f, 1.0f);
    switch (variant) {
        case EntranceVariant::Bounce:
            for (auto& s : slots) s.scale *= 0.7f + 0.3f * back_ease(p);
            break;
        case EntranceVariant::Wobble:
            for (auto& s : slots) s.rotation += 0.18f * std::exp(-t / 0.1f) * std::sin(34.0f * t);
            break;
        case EntranceVariant::SlideIn: {
            float q = 1.0f - p;
            for (auto& s : slots) s.y += 70.0f * q * q * q;
            break;
        }
        case EntranceVariant::Stagger: {
            auto centre = std::find_if(slots.begin(), slots.end(), [](const WheelSlot& s) { return s.is_center; });
            for (std::size_t k = 0; k < slots.size(); ++k) {
                float delay = 0.0f;
                if (centre != slots.end()) {
                    auto c = static_cast<std::size_t>(centre - slots.begin());
                    // The distance is counted in places of the sorted list, not on screen. The
                    // larger index comes first because the indices are unsigned.
                    delay = 0.045f * static_cast<float>(k > c ? k - c : c - k);
                }
                float pk = std::clamp((t - delay) / kEntranceSeconds, 0.0f, 1.0f);
                slots[k].scale *= 0.7f + 0.3f * back_ease(pk);
            }
            break;
        }
    }
}

}  // namespace vlm_ui
