// Binding evaluation and the worker's output: keys with the foreground
// rule, mouse buttons, and pointer movement.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "vizodu/joystick/key_names.h"
#include "vizodu/joystick/worker.h"

namespace vlm_joystick::worker {

using types::MouseActionKind;
using types::PadInputKind;
using vlm::platform::PointerButton;
using vlm::platform::PointerPosition;
using vlm::platform::VirtualDesktop;

// The earliest binding for an input wins and later duplicates have no effect. The result points
// into set.bindings, so it is valid only while that list is unchanged; it is null when nothing
// matches. Keys, mouse buttons and movement all look up through here and so agree on the binding.
const PadBinding* first_matching_binding(const PadBindingSet& set, PadInputSource input) {
    for (const auto& b : set.bindings)
        if (b.input == input) return &b;
    return nullptr;
}

// Combos are checked first and consume their two inputs, so those inputs do not also fire their
// own bindings. With A and B active, a combo A+B to F1 and a binding A to Enter, only F1 comes
// out. Consumption is not checked between combos, so two combos sharing an input can both fire.
Evaluation evaluate_bindings(const InputSet& active, const PadBindingSet& set) {
    Evaluation out;
    InputSet consumed;
    for (const auto& combo : set.combos) {
        // A combo without a key is skipped before it can consume its inputs, which leaves their
        // single bindings working.
        if (combo.key.empty()) continue;
        if (active.contains(combo.input1) && active.contains(combo.input2)) {
            consumed.insert(combo.input1);
            consumed.insert(combo.input2);
            out.combo_keys.insert(combo.key);
        }
    }
    for (const auto& input : active) {
        if (consumed.contains(input)) continue;
        const PadBinding* binding = first_matching_binding(set, input);
        if (!binding) continue;
        for (const auto& key : binding->keys)
            if (!key.empty()) out.binding_keys.insert(key);
        // Mouse buttons are held back here when the set is disabled, but keys are still collected:
        // key_stage does the suppressing and needs their names for its log line.
        if (set.enabled && binding->mouse.kind == MouseActionKind::Button)
            out.mouse_buttons.insert(binding->mouse.mouse_button());
    }
    // The combo and binding sets stay separate for key_stage's check, while the union makes a key
    // reached by both routes appear once.
    out.desired_keys = out.combo_keys;
    out.desired_keys.insert(out.binding_keys.begin(), out.binding_keys.end());
    return out;
}

namespace {

// ["Enter", "Space"]
std::string debug_list(const KeySet& keys) {
    std::string out = "[";
    for (const auto& k : keys) {
        // The opening bracket already counts as one character, so the separator starts with the
        // second key. An empty set gives a bare pair of brackets.
        if (out.size() > 1) out += ", ";
        out += vlm::text::debug_quote(k);
    }
    return out + "]";
}

// A failure is only logged. The callers carry on and update their held state either way.
void log_injection_failure(const vlm::platform::InjectStatus& status) {
    if (status.ok()) return;
    vlm::log::warn(kLogTargetInjection,
                   fmt::format("[joystick] SendInput retornó 0 (esperado 1), GetLastError={}", status.error));
}

std::string foreground_description(vlm::platform::InputInjector& system, bool with_title) {
    auto fg = system.foreground();
    if (!fg) return "fg=NULL";
    // A pid of 0 is treated as unknown and so does not count as this process.
    const bool self = fg->pid != 0 && fg->pid == system.own_pid();
    if (!with_title) return fmt::format("fg_pid={} self={}", fg->pid, self);
    return fmt::format("fg_pid={} self={} fg_title={}", fg->pid, self, vlm::text::debug_quote(fg->title));
}

PointerButton pointer_button(MouseButton b) {
    switch (b) {
        case MouseButton::Right: return PointerButton::Right;
        case MouseButton::Middle: return PointerButton::Middle;
        default: return PointerButton::Left;
    }
}

}  // namespace

// Handles two kinds of name: the Char: prefix followed by a character, of which only the first is
// used, and key names known to resolve_key_name. Both lead to a keysym, which is what gets
// injected.
void send_key_from_ui(PadOutput& out, std::string_view name, bool pressed) {
    constexpr std::string_view kCharPrefix = "Char:";
    std::uint32_t keysym = 0;
    std::uint16_t vk = 0;
    if (name.starts_with(kCharPrefix)) {
        // The character is typed through its own keysym; the virtual-key
        // code only names it in the log.
        if (auto first = vlm::utf8::decode(name.substr(kCharPrefix.size()))) {
            keysym = vlm::platform::keysym_for_char(first->value);
            // Code points above 0xFFFF do not fit char16_t and would be cut to another character,
            // 0x1F600 to 0xF600 for instance. They keep vk at 0 and are still sent by keysym.
            if (first->value <= 0xFFFF) {
                // The low byte holds the key code, and 0xFF there means the layout has no key for
                // the character.
                auto scan = us_layout_key_scan(static_cast<char16_t>(first->value)) & 0xFF;
                if (scan != 0xFF) vk = static_cast<std::uint16_t>(scan);
            }
        }
    } else if (auto code = resolve_key_name(name, {})) {
        vk = *code;
        keysym = vlm::platform::keysym_for_virtual_key(vk);
    }
    // Zero covers each way of finding nothing: an unresolved name, text that does not decode, or a
    // key without a keysym.
    if (keysym == 0) {
        vlm::log::warn(kLogTarget, fmt::format("[joystick] send_key_from_ui: \"{}\" no mapea a ningún VK — ignorado", name));
        return;
    }
    // The event goes through the injector under this pad's holder, not straight to the system, so
    // a release has to use the same holder and name as its press.
    auto outcome = out.injector->key(out.holder, keysym, pressed);
    log_injection_failure(outcome.status);
    auto& system = out.injector->system();
    // "shared": another pad holds the key, so the system saw no event.
    vlm::log::emit(out.key_log_level, kLogTarget,
                   fmt::format("[joystick] send_key key={} pressed={} vk=0x{:02X} scan=0x{:02X} ext={} via={} {}",
                               vlm::text::debug_quote(name), pressed, vk, system.keycode_of(keysym),
                               is_extended_key(vk), outcome.injected ? "xtest" : "shared",
                               foreground_description(system, out.log_foreground_title)));
}

// Works out the keys that should be down, compares them with held_keys and sends only the
// differences. A disabled set leaves desired empty, so the keys still held are released in the
// same pass.
void PadWorker::key_stage(const Evaluation& evaluation) {
    const auto& tag = state_.tag;
    KeySet desired;
    if (state_.set.enabled) {
        desired = evaluation.desired_keys;
    } else if (!evaluation.combo_keys.empty() || !evaluation.binding_keys.empty()) {
        vlm::log::warn(kLogTarget, fmt::format("[{}] keys_enabled=false — suprimiendo envío de: {}", tag,
                                               debug_list(evaluation.desired_keys)));
    }
    auto& system = output_.injector->system();
    // While this process owns the foreground window, only nav_keys get through. Other keys are
    // removed from desired, which also releases those that were already down.
    if (auto fg = system.foreground(); fg && fg->pid != 0 && fg->pid == system.own_pid()) {
        KeySet dropped;
        for (auto it = desired.begin(); it != desired.end();) {
            if (state_.set.nav_keys.contains(*it)) {
                ++it;
            } else {
                dropped.insert(*it);
                // erase returns the next iterator, so the iterator is advanced by hand only in the
                // other branch.
                it = desired.erase(it);
            }
        }
        if (!dropped.empty())
            vlm::log::warn(kLogTarget, fmt::format("[{}] foreground=VLM — suprimiendo (no-nav): {}", tag, debug_list(dropped)));
    }
    // Keys already held are passed over, so a held input sends one press and not one per cycle.
    for (const auto& k : desired) {
        if (state_.held_keys.contains(k)) continue;
        vlm::log::emit(output_.key_log_level, kLogTarget, fmt::format("[{}] KEY-DOWN {}", tag, vlm::text::debug_quote(k)));
        send_key_from_ui(output_, k, true);
    }
    for (const auto& k : state_.held_keys) {
        if (desired.contains(k)) continue;
        vlm::log::emit(output_.key_log_level, kLogTarget, fmt::format("[{}] KEY-UP {}", tag, vlm::text::debug_quote(k)));
        send_key_from_ui(output_, k, false);
    }
    // Stored last, because both loops above compare the new set with the old one.
    state_.held_keys = std::move(desired);
}

// The same comparison for mouse buttons. It needs no check of enabled, since evaluate_bindings
// leaves mouse_buttons empty for a disabled set and the second loop then releases what is held.
// The foreground rule for keys does not apply here.
void PadWorker::mouse_button_stage(const Evaluation& evaluation) {
    for (auto b : evaluation.mouse_buttons) {
        if (state_.held_mouse_buttons.contains(b)) continue;
        auto outcome = output_.injector->button(output_.holder, pointer_button(b), true);
        log_injection_failure(outcome.status);
        vlm::log::emit(output_.key_log_level, kLogTarget, fmt::format("[{}] MOUSE-DOWN {} via={}", state_.tag, types::to_name(b),
                                               outcome.injected ? "xtest" : "shared"));
    }
    for (auto b : state_.held_mouse_buttons) {
        if (evaluation.mouse_buttons.contains(b)) continue;
        auto outcome = output_.injector->button(output_.holder, pointer_button(b), false);
        log_injection_failure(outcome.status);
        vlm::log::emit(output_.key_log_level, kLogTarget, fmt::format("[{}] MOUSE-UP {} via={}", state_.tag, types::to_name(b),
                                               outcome.injected ? "xtest" : "shared"));
    }
    state_.held_mouse_buttons = evaluation.mouse_buttons;
}

// Sends a release for each held key and button without looking at the enabled flag or the
// foreground window. Clearing the sets makes a second call do nothing.
void PadWorker::release_everything() {
    for (const auto& key : state_.held_keys) send_key_from_ui(output_, key, false);
    state_.held_keys.clear();
    for (auto b : state_.held_mouse_buttons)
        log_injection_failure(output_.injector->button(output_.holder, pointer_button(b), false).status);
    state_.held_mouse_buttons.clear();
}

PointerPosition absolute_target(PointerPosition pointer, int dx, int dy, VirtualDesktop desktop) {
    // A size below 2 counts as 1, so the upper bound cannot fall below the lower one; std::clamp
    // is undefined in that case.
    std::int64_t w = desktop.width < 2 ? 1 : desktop.width;
    std::int64_t h = desktop.height < 2 ? 1 : desktop.height;
    // The sum is made in 64 bits because dx may be a saturated 32-bit value. The right edge is
    // inclusive: with left 0 and width 1920, a pointer at 1910 moved by 20 stops at 1919.
    std::int64_t x = std::clamp<std::int64_t>(std::int64_t{pointer.x} + dx, desktop.left, desktop.left + w - 1);
    std::int64_t y = std::clamp<std::int64_t>(std::int64_t{pointer.y} + dy, desktop.top, desktop.top + h - 1);
    return {static_cast<int>(x), static_cast<int>(y)};
}

namespace {

// Truncates towards zero into an i32, saturating; not-a-number gives 0.
std::int32_t saturate(float v) {
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast, since converting an out-of-range float to an integer
    // is undefined. As a float this limit rounds up to 2147483648, so the values that pass do fit.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

bool is_axis(PadInputSource s) { return s.kind == PadInputKind::AxisPos || s.kind == PadInputKind::AxisNeg; }

}  // namespace

// Adds up the Move bindings of the active inputs into one step per cycle. Axes scale with their
// deflection, other inputs with how long they have been held.
void PadWorker::mouse_move_stage(const InputSet& active, Clock::time_point now) {
    if (!state_.set.enabled) return;
    const float deadzone = state_.set.deadzone;
    // The lower limit keeps the division below well defined when the deadzone is close to 1.
    const float span = std::max(1.0f - deadzone, 0.05f);
    float dx = 0.0f, dy = 0.0f;
    for (const auto& input : active) {
        const PadBinding* binding = first_matching_binding(state_.set, input);
        if (!binding || binding->mouse.kind != MouseActionKind::Move) continue;
        float s = static_cast<float>(std::max<std::uint32_t>(binding->mouse.speed, 1));
        if (is_axis(input)) {
            auto it = state_.analog_values.find(static_cast<types::PadAxis>(input.payload));
            float v = it == state_.analog_values.end() ? 0.0f : std::fabs(it->second);
            // Rises from 1 at the edge of the deadzone to the full speed at full deflection. With
            // deadzone 0.2, speed 11 and value 0.6, the fraction is 0.4 / 0.8 = 0.5 and the step
            // is 6.
            s = 1.0f + (s - 1.0f) * std::clamp((v - deadzone) / span, 0.0f, 1.0f);
        } else {
            // try_emplace keeps an existing start time, so the timer runs from the first cycle in
            // which the input was active.
            auto [it, inserted] = state_.mouse_hold_start.try_emplace(input, now);
            float t = now < it->second ? 0.0f : std::chrono::duration<float>(now - it->second).count();
            float f = std::min(t / 0.6f, 1.0f);
            // Starts at 40 % of the speed and reaches all of it after 0.6 seconds. Speed 10 gives
            // 4 at first, about 6 after 0.3 seconds and then 10.
            s = s * (0.4f + 0.6f * std::pow(f, 1.6f));
        }
        switch (binding->mouse.dir()) {
            case RawDir::Up: dy -= s; break;
            case RawDir::Down: dy += s; break;
            case RawDir::Left: dx -= s; break;
            case RawDir::Right: dx += s; break;
        }
    }
    // Forgetting released inputs makes their ramp start again at the next press.
    std::erase_if(state_.mouse_hold_start, [&](const auto& entry) { return !active.contains(entry.first); });
    if (dx == 0.0f && dy == 0.0f) {
        // Dropping the fraction at rest keeps it from leaking into the next movement.
        state_.remainder_x = state_.remainder_y = 0.0f;
        return;
    }
    // A slow but non-zero step is raised to a whole pixel, so 0.4 moves by 1 at once.
    auto at_least_one = [](float c) { return c != 0.0f && std::fabs(c) < 1.0f ? std::copysign(1.0f, c) : c; };
    float rx = state_.remainder_x + at_least_one(dx);
    float ry = state_.remainder_y + at_least_one(dy);
    std::int32_t ix = saturate(rx), iy = saturate(ry);
    // The part lost in truncation is carried over: a steady 2.5 gives 2 and then 3. It is stored
    // before the early return below, so a step that truncates to zero is not lost.
    state_.remainder_x = rx - static_cast<float>(ix);
    state_.remainder_y = ry - static_cast<float>(iy);
    if (ix == 0 && iy == 0) return;

    auto& system = output_.injector->system();
    std::string_view via = "xtest";
    vlm::platform::InjectStatus status;
    // Relative mode sends the step itself. The other mode needs the current pointer position to
    // compute a target, and sends nothing when it cannot be read.
    if (state_.set.mouse_move_mode == MouseMoveMode::Relative) {
        status = system.move_relative(ix, iy);
    } else if (auto pointer = system.pointer_position()) {
        auto target = absolute_target(*pointer, ix, iy, system.virtual_desktop());
        status = system.move_absolute(target.x, target.y);
    } else {
        via = "none";
    }
    log_injection_failure(status);
    // A clock reading earlier than the timer counts as no time passed.
    if (now >= state_.move_log_timer && now - state_.move_log_timer >= std::chrono::milliseconds(500)) {
        // Continuous movement is logged at most once per 500 ms, because the timer is reset only
        // when a line is written.
        vlm::log::warn(kLogTarget, fmt::format("[{}] move_mouse dx={} dy={} mode={} via={}", state_.tag, ix, iy,
                                               types::to_name(state_.set.mouse_move_mode), via));
        state_.move_log_timer = now;
    }
}

}  // namespace vlm_joystick::worker
