/*
 * Translates virtual-key codes and characters into X keysyms, and lets several holders share one
 * system injector. SharedInjector records which holders keep each key or button down: the first
 * press and the last release reach the system, and those in between only change the record. The
 * tables are changed and the events sent under one mutex, so the events go out in the order of the
 * changes. process_injector hands out one instance for the whole process and has its held input
 * released at exit.
 */
#include "platform/input_injection.h"

#include <X11/keysym.h>

#include <cstdlib>

namespace vlm::platform {

// Returns 0 for a code without a keysym. The ranges work because these keysyms are consecutive:
// 0x43 gives XK_a + 2, which is XK_c. Letters give the lower-case keysym.
std::uint32_t keysym_for_virtual_key(std::uint16_t vk) {
    if (vk >= 0x41 && vk <= 0x5A) return XK_a + (vk - 0x41);
    if (vk >= 0x30 && vk <= 0x39) return XK_0 + (vk - 0x30);
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x7B) return XK_F1 + (vk - 0x70);
    switch (vk) {
        case 0x08: return XK_BackSpace;
        case 0x09: return XK_Tab;
        case 0x0D: return XK_Return;
        case 0x13: return XK_Pause;
        case 0x14: return XK_Caps_Lock;
        case 0x1B: return XK_Escape;
        case 0x20: return XK_space;
        case 0x21: return XK_Prior;
        case 0x22: return XK_Next;
        case 0x23: return XK_End;
        case 0x24: return XK_Home;
        case 0x25: return XK_Left;
        case 0x26: return XK_Up;
        case 0x27: return XK_Right;
        case 0x28: return XK_Down;
        case 0x2C: return XK_Print;
        case 0x2D: return XK_Insert;
        case 0x2E: return XK_Delete;
        case 0x6A: return XK_KP_Multiply;
        case 0x6B: return XK_KP_Add;
        case 0x6D: return XK_KP_Subtract;
        case 0x6E: return XK_KP_Decimal;
        case 0x6F: return XK_KP_Divide;
        case 0x90: return XK_Num_Lock;
        case 0x91: return XK_Scroll_Lock;
        case 0xA0: return XK_Shift_L;
        case 0xA1: return XK_Shift_R;
        case 0xA2: return XK_Control_L;
        case 0xA3: return XK_Control_R;
        case 0xA4: return XK_Alt_L;
        case 0xA5: return XK_Alt_R;
        // Punctuation keys of a US layout.
        case 0xBA: return XK_semicolon;
        case 0xBB: return XK_equal;
        case 0xBC: return XK_comma;
        case 0xBD: return XK_minus;
        case 0xBE: return XK_period;
        case 0xBF: return XK_slash;
        case 0xC0: return XK_grave;
        case 0xDB: return XK_bracketleft;
        case 0xDC: return XK_backslash;
        case 0xDD: return XK_bracketright;
        case 0xDE: return XK_apostrophe;
        default: return 0;
    }
}

std::uint32_t keysym_for_char(char32_t c) {
    switch (c) {
        case U'\b': return XK_BackSpace;
        case U'\t': return XK_Tab;
        case U'\n':
        case U'\r': return XK_Return;
        case U'\x1b': return XK_Escape;
        case U'\x7f': return XK_Delete;
        default: break;
    }
    // Latin-1 characters are their own keysyms; every other character has
    // the Unicode keysym 0x01000000 + code point.
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint32_t>(c);
    // For example, the euro sign U+20AC becomes 0x010020AC.
    return 0x01000000u | static_cast<std::uint32_t>(c);
}

SharedInjector::SharedInjector(std::shared_ptr<InputInjector> system) : system_(std::move(system)) {}

// Runs while system_ is still alive, so keys left down by holders that never let go are still sent
// up.
SharedInjector::~SharedInjector() { release_all(); }

// Ids only count up and are not handed out again, so a late release from an old holder cannot undo
// a newer holder's press.
std::uint64_t SharedInjector::new_holder() {
    std::lock_guard lock(mu_);
    return next_holder_++;
}

// Call with mu_ held. The outcome's first value tells whether an event was sent, the second is the
// system's answer. If holders 1 and 2 both press a key, only 1's press is sent; when 1 lets go
// nothing is sent, and when 2 lets go the release is.
template <class Id, class Send>
SharedOutcome SharedInjector::change(std::map<Id, std::set<std::uint64_t>>& table, std::uint64_t holder, Id id,
                                     bool pressed, Send send) {
    // This creates an empty set for an unknown id, even on a release; the erase at the end removes
    // it again, so the table lists only ids that somebody holds.
    auto& holders = table[id];
    SharedOutcome out;
    if (pressed) {
        bool first = holders.empty();
        // A repeated press by the same holder sends nothing. The holder is recorded before sending
        // and stays recorded if the send fails, so its release is still sent.
        if (holders.insert(holder).second && first) out = {true, send()};
    } else if (holders.erase(holder) && holders.empty()) {
        // Reached only if this holder had the id down and was the last one; an unmatched release
        // does nothing.
        out = {true, send()};
    }
    if (holders.empty()) table.erase(id);
    return out;
}

SharedOutcome SharedInjector::key(std::uint64_t holder, std::uint32_t keysym, bool pressed) {
    std::lock_guard lock(mu_);
    return change(keys_, holder, keysym, pressed, [&] { return system_->key(keysym, pressed); });
}

SharedOutcome SharedInjector::button(std::uint64_t holder, PointerButton b, bool pressed) {
    std::lock_guard lock(mu_);
    return change(buttons_, holder, b, pressed, [&] { return system_->button(b, pressed); });
}

// Lets go of everything one holder has down, sending a release only where nobody else holds the
// same key or button.
void SharedInjector::release_holder(std::uint64_t holder) {
    std::lock_guard lock(mu_);
    for (auto it = keys_.begin(); it != keys_.end();) {
        // erase returns 0 when this holder did not have the key, which leaves other holders'
        // entries untouched.
        if (it->second.erase(holder) && it->second.empty()) {
            (void)system_->key(it->first, false);
            it = keys_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = buttons_.begin(); it != buttons_.end();) {
        if (it->second.erase(holder) && it->second.empty()) {
            (void)system_->button(it->first, false);
            it = buttons_.erase(it);
        } else {
            ++it;
        }
    }
}

// Releases each held id once, however many holders it has. With the tables cleared, a second call
// sends nothing, and neither does a later release from a former holder.
void SharedInjector::release_all() {
    std::lock_guard lock(mu_);
    if (!system_) return;
    for (const auto& [keysym, holders] : keys_) (void)system_->key(keysym, false);
    for (const auto& [b, holders] : buttons_) (void)system_->button(b, false);
    keys_.clear();
    buttons_.clear();
}

namespace {
// atexit takes a plain function without arguments, so the handler finds the injector through this
// pointer.
std::shared_ptr<SharedInjector>* g_process_injector = nullptr;
void release_process_injector() {
    if (g_process_injector && *g_process_injector) (*g_process_injector)->release_all();
}
}  // namespace

// Static initialisers run once even when several threads arrive together, so there is one injector
// and one exit handler. Callers get a shared copy that may outlive the static; the handler
// therefore releases the keys itself instead of leaving that to the destructor.
std::shared_ptr<SharedInjector> process_injector() {
    static std::shared_ptr<SharedInjector> injector = [] {
        auto made = std::make_shared<SharedInjector>(make_x11_input_injector());
        return made;
    }();
    static const bool registered = [] {
        g_process_injector = &injector;
        // Registered after the injector exists, so it runs before the
        // injector is destroyed, while abandoned workers may still hold it.
        std::atexit(release_process_injector);
        return true;
    }();
    (void)registered;
    return injector;
}

}  // namespace vlm::platform
