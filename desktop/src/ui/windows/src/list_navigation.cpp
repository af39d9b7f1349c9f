/*
 * Moves a list's highlight with the keyboard and remembers it between frames. list_key_navigation
 * fetches the stored highlight, takes the navigation keys out of the frame's input, lets
 * navigate_list compute the new one and stores it. The memory is one map guarded by a mutex and
 * keyed by ImGui context and a number, so contexts don't share highlights.
 */
#include "desktop/src/ui/windows/list_navigation.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include <imgui.h>

namespace vlm_desktop::ui {

namespace {

struct Stored {
    bool shown = false;
    std::optional<unsigned> highlight;
};

std::mutex nav_mutex;
// Call with nav_mutex held, and keep it for as long as the returned reference is used.
std::map<std::pair<const ImGuiContext*, unsigned>, Stored>& nav_store() {
    static std::map<std::pair<const ImGuiContext*, unsigned>, Stored> s;
    return s;
}

// Removes every matching press, so later readers of this input don't act on it again; several
// presses in one frame count as one step. Combinations with Ctrl or GUI stay in the input.
bool take(FrameInput& input, std::string_view key) {
    return input.remove_if([&](const InputEvent& e) {
        return e.kind == InputEvent::Kind::Key && e.pressed && e.key == key &&
               (e.modifiers & (KMOD_CTRL | KMOD_GUI)) == 0;
    }) > 0;
}

}  // namespace

NavigationKeys take_navigation_keys(FrameInput& input) {
    NavigationKeys k;
    k.down = take(input, "ArrowDown");
    k.up = take(input, "ArrowUp");
    k.page_down = take(input, "PageDown");
    k.page_up = take(input, "PageUp");
    k.home = take(input, "Home");
    k.end = take(input, "End");
    k.enter = take(input, "Enter");
    return k;
}

ListNavigation navigate_list(std::optional<unsigned> stored, unsigned count, unsigned current,
                             const NavigationKeys& keys) {
    // With nothing highlighted yet, the first step counts from the current item. With 8 items and
    // base 4, page down gives min(14, 7) = 7. An empty list gives 0 for any movement key.
    const unsigned base = stored.value_or(current);
    const unsigned last = count == 0 ? 0 : count - 1;
    ListNavigation r;
    r.highlight = stored;
    // Lowest priority first: a later key overrides an earlier one.
    if (keys.down) r.highlight = std::min(base + 1, last);
    if (keys.up) r.highlight = base == 0 ? 0 : base - 1;
    if (keys.page_down) r.highlight = std::min(base + 10, last);
    if (keys.page_up) r.highlight = base < 10 ? 0 : base - 10;
    if (keys.home) r.highlight = 0;
    if (keys.end) r.highlight = last;
    r.enter = keys.enter;
    r.moved = r.highlight && (!stored || *stored != *r.highlight);
    return r;
}

ListNavigation list_key_navigation(FrameInput& input, unsigned shown_key, unsigned state_key, unsigned count,
                                   unsigned current) {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    std::optional<unsigned> stored;
    {
        std::lock_guard lock(nav_mutex);
        auto& store = nav_store();
        // A shown_key met for the first time ignores the highlight left under state_key, so the
        // list starts from current; the store below then replaces the old value, even with
        // nothing.
        if (store[{context, shown_key}].shown) stored = store[{context, state_key}].highlight;
        store[{context, shown_key}].shown = true;
    }
    const ListNavigation r = navigate_list(stored, count, current, take_navigation_keys(input));
    std::lock_guard lock(nav_mutex);
    nav_store()[{context, state_key}].highlight = r.highlight;
    return r;
}

void forget_list_navigation() {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    std::lock_guard lock(nav_mutex);
    // This drops the shown marks as well, so each list of this context counts as newly shown at
    // its next call.
    std::erase_if(nav_store(), [&](const auto& entry) { return entry.first.first == context; });
}

}  // namespace vlm_desktop::ui
