// The layers' key handling: the exit confirmation answers, the sidebar
// opens, closes, moves its cursor and acts on its entries, the settings
// menu browses, acts and edits the attract timeout, the pickers move and
// choose, and the on-screen keyboard types and searches.
#include "vizodu/src/main/menus/menu_layers.h"

#include "common/log.h"
#include "vizodu/src/main/wheel/letters.h"
#include "vizodu/src/main/wheel/lists.h"
#include "vizodu/src/main/shell/log_events.h"
#include "vizodu/src/main/menus/menus.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/menus/settings_save.h"

namespace vlm_vizodu::layers {

using namespace vlm_core::keys;

namespace {

// Compares the logical key, so it answers for what the key means under the current layout rather
// than for its position on the board.
bool is_named(const KeyEvent& event, NamedKey key) {
    return event.logical.kind == LogicalKey::Kind::Named && event.logical.named == key;
}
bool matches(std::string_view name, const KeyEvent& event) {
    return key_binding_matches(parse_key_binding(name), event);
}
// Escape counts whatever the profile says, so a layer that uses this test can still be left when
// key_exit is bound to some other key.
bool is_escape(const App& app, const KeyEvent& event) {
    return is_named(event, NamedKey::Escape) || matches(app.profile_keys.key_exit, event);
}

// Either player may be null, and each is tested on its own, so one can be paused or resumed
// without the other.
void set_videos_paused_in_menu_layers(App& app, bool paused) {
    if (app.video) app.video->set_paused(paused);
    if (app.backglass_video) app.backglass_video->set_paused(paused);
}

}  // namespace

void stop_wheel(App& app) {
    if (app.wheel) app.wheel->halt();
}

// Halts the wheel, pauses both videos and clears event_loop_active. The layer that closes has to
// undo this: the closing paths below set event_loop_active back to true and start the media again.
void pause_for_layer(App& app) {
    stop_wheel(app);
    set_videos_paused_in_menu_layers(app, true);
    app.event_loop_active = false;
}

// Any key closes this layer and leads back to the sidebar. event_loop_active stays as it was,
// because another layer is still open on top of the wheel.
void about_key(App& app, const KeyEvent&) {
    app.about_open = false;
    app.sidebar_open = true;
    log_events::about_closed();
}

// Works in two modes, chosen by settings_edit: while the timeout is being edited the arrows change
// its value, otherwise they move the cursor between rows.
void settings_key(App& app, const KeyEvent& event) {
    const bool escape = is_escape(app, event), start = matches(app.profile_keys.key_start, event);
    if (app.settings_edit == kEditingTimeout) {
        std::optional<TimeoutStep> step;
        if (is_named(event, NamedKey::ArrowUp)) step = TimeoutStep::MinuteUp;
        else if (is_named(event, NamedKey::ArrowDown)) step = TimeoutStep::MinuteDown;
        else if (is_named(event, NamedKey::ArrowRight)) step = TimeoutStep::SecondsUp;
        else if (is_named(event, NamedKey::ArrowLeft)) step = TimeoutStep::SecondsDown;
        // The stored float goes through attract_timeout_for_file before the step, so stepping
        // starts from the same form of the value that the file gets. The texts are refreshed after
        // the new value is stored, since they are built from app.
        if (step) {
            const auto v = step_attract_timeout(attract_timeout_for_file(app.attract_timeout_secs), *step);
            app.attract_timeout_secs = static_cast<float>(v);
            refresh_settings_texts(app);
        } else if (start) {
            confirm_attract_timeout(app);
        } else if (escape) {
            cancel_attract_timeout(app);
        }
        // Edit mode swallows every key, even those it has no use for. Without this return an arrow
        // would change the timeout and then move the cursor as well.
        return;
    }
    const bool down = is_named(event, NamedKey::ArrowDown), up = is_named(event, NamedKey::ArrowUp);
    if (down || up) {
        std::uint64_t row = app.settings_index;
        if (down) {
            // Skips rows that cannot be used now. If none is left below, row keeps its value and
            // the cursor stays put instead of wrapping to the top.
            for (std::uint64_t r = row + 1; r < kSettingsRows; ++r)
                if (settings_row_usable(app, r)) {
                    row = r;
                    break;
                }
        } else {
            // The test runs before the decrement, so the unsigned counter is never used after
            // wrapping: from row 3 the body sees 2, 1, 0, and from row 0 it does not run. The min
            // keeps an index beyond the table from reaching settings_row_usable.
            for (std::uint64_t r = std::min(row, kSettingsRows); r-- > 0;)
                if (settings_row_usable(app, r)) {
                    row = r;
                    break;
                }
        }
        app.settings_index = row;
        refresh_settings_texts(app);
    } else if (start) {
        settings_act(app, app.settings_index);
    } else if (escape) {
        app.settings_open = false;
        // Cleared along with the open flag so that the menu does not reopen in an edit mode.
        app.settings_edit = 0;
        app.event_loop_active = true;
        refresh_settings_texts(app);
        set_videos_paused_in_menu_layers(app, false);
        log_events::settings_closed();
    }
}

void exit_confirm_key(App& app, const KeyEvent& event) {
    const auto& k = app.profile_keys;
    // The previous and next keys depend on the cabinet setting, so the bindings that move the
    // choice can differ between a cabinet and a desktop setup. The named arrows work in both.
    const auto names = wheel_prev_next_names(app.config.cabinet_virtual_pinball, k.key_up, k.key_down,
                                             k.key_pinball_left, k.key_pinball_right);
    const bool left = is_named(event, NamedKey::ArrowLeft) || is_named(event, NamedKey::ArrowUp) ||
                      matches(names.prev, event);
    const bool right = is_named(event, NamedKey::ArrowRight) || is_named(event, NamedKey::ArrowDown) ||
                       matches(names.next, event);
    if (left || right) {
        // Choice 0 is yes and 1 is no. The direction sets the answer outright instead of toggling
        // it, so repeated presses the same way change nothing.
        app.exit_choice = left ? 0 : 1;
    } else if (matches(k.key_start, event)) {
        app.exit_confirm_open = false;
        if (app.exit_choice == 0) {
            // "Sí": the only exit that may power the computer off.
            app.exit_confirmed = true;
            app.exit_requested = true;
        } else {
            app.event_loop_active = true;
            resume_media(app);
        }
    } else if (is_escape(app, event)) {
        // Escape has the same effect as answering no, whichever answer is highlighted.
        app.exit_confirm_open = false;
        app.event_loop_active = true;
        resume_media(app);
    }
}

void toggle_sidebar(App& app) {
    if (!app.sidebar_open) {
        // The sidebar must not open over the exit question, which is waiting for its own answer.
        if (app.exit_confirm_open) return;
        open_sidebar(app);
    } else {
        app.sidebar_open = false;
        app.event_loop_active = true;
        set_videos_paused_in_menu_layers(app, false);
        log_events::sidebar_closed();
    }
}

// The cursor stops at both ends of the list. Only the named Escape key cancels here; the profile's
// key_exit is not consulted.
void system_picker_key(App& app, const KeyEvent& event) {
    const auto& k = app.profile_keys;
    if (is_named(event, NamedKey::ArrowUp) || matches(k.key_pinball_left, event)) {
        if (app.system_picker_index > 0) --app.system_picker_index;
    } else if (is_named(event, NamedKey::ArrowDown) || matches(k.key_pinball_right, event)) {
        // Adding one to the index, rather than subtracting one from the size, keeps an empty list
        // from underflowing. With three systems, index 2 gives 3 < 3 and stays.
        if (app.system_picker_index + 1 < app.systems.size()) ++app.system_picker_index;
    } else if (matches(k.key_start, event)) {
        choose_single_system(app);
    } else if (is_named(event, NamedKey::Escape)) {
        app.system_picker_open = false;
        log_events::system_picker_cancelled();
        app.event_loop_active = true;
        resume_media(app);
    }
}

void choose_single_system(App& app) {
    if (app.system_picker_index >= app.systems.size()) return;
    // A copy, not a reference, so the name stays valid through enter_system whatever happens to
    // the systems list.
    const std::string name = app.systems[app.system_picker_index].name;
    app.mode_single = true;
    app.system_picker_open = false;
    app.config.mode_single = true;
    app.config.mode_single_system = name;
    // The database is optional and its results are ignored: if saving fails, single mode still
    // applies to this session through app and config.
    if (app.state_db) {
        (void)app.state_db->set("mode_single", "1");
        (void)app.state_db->set("mode_single_system", name);
    }
    app.sidebar_open = false;
    app.event_loop_active = true;
    log_events::single_mode_chosen(name);
    // Replaces the whole stack, so whatever was open before is forgotten and the main menu at
    // position 0 is the only entry beneath the chosen system. This has to come before
    // enter_system, or its work on the stack would be overwritten.
    app.system_stack = {{std::string(kMainMenu), 0}};
    enter_system(app, name);
}

void letter_picker_key(App& app, const KeyEvent& event) {
    const auto& k = app.profile_keys;
    const auto count = app.letter_picker_letters.size();
    if (is_named(event, NamedKey::ArrowLeft) || matches(k.key_pinball_left, event)) {
        if (app.letter_picker_index > 0) --app.letter_picker_index;
    } else if (is_named(event, NamedKey::ArrowRight) || matches(k.key_pinball_right, event)) {
        if (app.letter_picker_index + 1 < count) ++app.letter_picker_index;
    } else if (matches(k.key_start, event)) {
        // Covers an empty list too, where index 0 is not below count 0. The picker then stays
        // open.
        if (app.letter_picker_index >= count) return;
        // Read before closing, because close_letter_picker clears the picker's data.
        const char32_t letter = app.letter_picker_letters[app.letter_picker_index];
        close_letter_picker(app);
        jump_to_letter(app, letter);
    } else if (is_escape(app, event)) {
        close_letter_picker(app);
    }
}

void close_letter_picker(App& app) {
    app.letter_picker_open = false;
    clear_letter_picker(app);
    app.event_loop_active = true;
    resume_media(app);
}

// Leaves only the keyboard: sidebar_open, event_loop_active and the typed query are untouched, and
// the media is not resumed. close_sidebar is the one that returns to the wheel.
void close_keyboard(App& app) {
    app.vkb_open = false;
    app.vkb_global = false;
    app.notice_searching = app.notice_too_short = app.notice_no_results = false;
    release_text_textures(app);
    log_events::keyboard_closed_by_escape();
}

void close_sidebar(App& app) {
    app.sidebar_open = false;
    app.vkb_open = false;
    app.vkb_global = false;
    app.notice_searching = app.notice_too_short = app.notice_no_results = false;
    release_text_textures(app);
    app.event_loop_active = true;
    resume_media(app);
}

// The order of the tests matters. The start key comes before is_cabinet_key, which also matches it
// and would swallow it, and the cabinet keys come before typed characters, so a letter bound to a
// cabinet action does not also land in the query. Any key first clears the notices of the last
// search.
void keyboard_key(App& app, const KeyEvent& event) {
    app.notice_searching = app.notice_too_short = app.notice_no_results = false;
    const auto& tx = *app.texts;
    // Rows 0 to 2 hold letters, row 3 the ten digits and row 4 the four actions. A letter row
    // counts as at least 1 long, because callers subtract one and an empty row would underflow.
    auto row_length = [&](std::uint64_t row) -> std::uint64_t {
        if (row < 3) return std::max<std::uint64_t>(tx.letter_counts[row], 1);
        return row == 3 ? 10 : 4;
    };
    // Rows differ in length, so the column is pulled back after each vertical move: from column 9
    // in the digit row, going down gives min(9, 3), the last action.
    auto clamp_col = [&] { app.vkb_col = std::min(app.vkb_col, row_length(app.vkb_row) - 1); };
    if (is_named(event, NamedKey::ArrowDown)) {
        app.vkb_row = std::min<std::uint64_t>(app.vkb_row + 1, 4);
        clamp_col();
    } else if (is_named(event, NamedKey::ArrowUp)) {
        app.vkb_row = app.vkb_row > 0 ? app.vkb_row - 1 : 0;
        clamp_col();
    } else if (is_named(event, NamedKey::ArrowRight)) {
        app.vkb_col = std::min(app.vkb_col + 1, row_length(app.vkb_row) - 1);
    } else if (is_named(event, NamedKey::ArrowLeft)) {
        app.vkb_col = app.vkb_col > 0 ? app.vkb_col - 1 : 0;
    } else if (matches(app.profile_keys.key_start, event)) {
        type_on_keyboard(app);
    } else if (is_cabinet_key(app.profile_keys, event)) {
        // The cabinet's own keys (a keypad digit that opens the side menu,
        // the favourite key) type nothing here.
    } else if (auto typed = keyboard_character(tx, event)) {
        // A physical keyboard types its letters and digits straight in.
        app.vkb_query += *typed;
        log_events::keyboard_char_added(app.vkb_query);
    } else if (is_named(event, NamedKey::Backspace)) {
        drop_last_character(app.vkb_query);
    } else if (is_named(event, NamedKey::Space)) {
        app.vkb_query += ' ';
    }
}

// Unbound actions have an empty name and are skipped, so they are never handed to the binding
// parser.
bool is_cabinet_key(const ProfileKeys& keys, const KeyEvent& event) {
    for (const std::string* name :
         {&keys.key_up, &keys.key_down, &keys.key_left, &keys.key_right, &keys.key_start, &keys.key_fav,
          &keys.key_exit, &keys.key_select, &keys.key_pinball_left, &keys.key_pinball_right,
          &keys.key_pinball_prev_letter, &keys.key_pinball_next_letter})
        if (!name->empty() && matches(*name, event)) return true;
    return false;
}

// Prefers the text the event carries and falls back to the logical character. Apart from digits,
// only characters shown on the grid are accepted, so a physical keyboard cannot type what the
// on-screen one lacks.
std::optional<std::string> keyboard_character(const VizoduTexts& tx, const KeyEvent& event) {
    std::string text = event.text ? *event.text
                                  : event.logical.kind == LogicalKey::Kind::Character ? event.logical.text : std::string();
    // Digits return early because they have their own row and are not looked up in the letter
    // table.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text;
    // Upper case, as the grid shows its letters (ASCII and Latin-1 letters).
    if (text.size() == 1 && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    // In UTF-8, lead byte C3 covers U+00C0 to U+00FF, where a lower case letter lies 0x20 above
    // its capital: ñ is C3 B1 and becomes C3 91, Ñ. B7 is the division sign, and BF, ÿ, has its
    // capital outside this block, so both are left alone.
    if (text.size() == 2 && static_cast<unsigned char>(text[0]) == 0xC3) {
        const auto second = static_cast<unsigned char>(text[1]);
        if (second >= 0xA0 && second <= 0xBE && second != 0xB7) text[1] = char(second - 0x20);
    }
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t col = 0; col < tx.letter_counts[row] && col < 10; ++col)
            if (!text.empty() && tx.letters[row][col] == text) return text;
    return std::nullopt;
}

void type_on_keyboard(App& app) {
    const auto& tx = *app.texts;
    const std::uint64_t row = app.vkb_row, col = app.vkb_col;
    if (row < 3) {
        // The column is checked before the table is indexed. Empty cells type nothing.
        if (col >= 10 || tx.letters[row][col].empty()) return;
        app.vkb_query += tx.letters[row][col];
        log_events::keyboard_char_added(app.vkb_query);
    } else if (row == 3) {
        if (col > 9) return;
        app.vkb_query += static_cast<char>('0' + col);
        log_events::keyboard_digit_added(app.vkb_query);
    } else {
        // The action row: delete the last character, add a space, search, clear the query.
        switch (col) {
            case 0: drop_last_character(app.vkb_query); break;
            case 1: app.vkb_query += ' '; break;
            case 2: apply_search(app); break;
            case 3: app.vkb_query.clear(); break;
            default: break;
        }
    }
}

void drop_last_character(std::string& text) {
    if (text.empty()) return;
    // Back over continuation bytes to the start of the last character.
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    // Erases from the lead byte to the end. For "AÑ", bytes 41 C3 91, at starts on 91, steps back
    // to C3 and leaves "A", where removing a single byte would leave broken UTF-8.
    text.erase(at);
}

// Returns whether the key was used. False, which includes Escape, leaves the key to the caller.
bool sidebar_key(App& app, const KeyEvent& event) {
    // Only the named arrows move the cursor, never the configured keys.
    if (is_named(event, NamedKey::ArrowDown)) {
        app.sidebar_index = sidebar_row_below(sidebar_context(app), app.sidebar_index);
    } else if (is_named(event, NamedKey::ArrowUp)) {
        app.sidebar_index = sidebar_row_above(sidebar_context(app), app.sidebar_index);
    } else if (matches(app.profile_keys.key_start, event)) {
        sidebar_activate(app);
    } else {
        return false;
    }
    return true;
}

}  // namespace vlm_vizodu::layers
