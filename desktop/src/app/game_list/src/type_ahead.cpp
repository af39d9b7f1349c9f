/*
 * Builds up a short search word from typed characters, selects the first game whose name starts
 * with it, and scrolls that game into view; it also handles the keys and text of the search
 * suggestions. A frame's keys go from take_type_ahead_keys to type_ahead_step, which keeps the
 * word and the time of its last change in the app between frames. type_ahead_list then decides
 * which rows are searched, and each list has its own scroll rule. app.game_list_top_row is shared
 * by them all, but counts games in the text list and rows of cells in the artwork grid.
 */
#include "desktop/src/app/game_list/type_ahead.h"

#include <utility>
#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/db/text.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::ui {

namespace {

// Covers the ASCII control codes, delete at 127 and the second control block up to 159.
bool control_character(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// The lower-cased search text compared with the start of each candidate.
template <typename LowerName>
std::optional<std::size_t> first_match(const std::string& text, std::size_t count, LowerName lower_name) {
    // An empty text would match row 0; type_ahead_step returns before searching with one.
    // `lower_name` has to give lower-cased names, as only the needle is lowered here.
    const std::string needle = vlm::text::unicode_lower(text);
    for (std::size_t i = 0; i < count; ++i)
        if (lower_name(i).starts_with(needle)) return i;
    return std::nullopt;
}

void drop_last_character(std::string& text) {
    std::size_t cut = text.size();
    // Walks back over continuation bytes to the byte that starts the character, so removing "é"
    // takes both of its bytes. Empty text stays empty.
    while (cut > 0) {
        --cut;
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) break;
    }
    text.resize(cut);
}

std::size_t full_rows(float area_height) {
    return area_height > 0 ? static_cast<std::size_t>(std::floor(area_height / kTextListRowMin)) : 0;
}

}  // namespace

TypeAheadKeys take_type_ahead_keys(FrameInput& input) {
    TypeAheadKeys keys;
    // When several text events arrive in one frame, the last usable one wins, and only its first
    // character counts.
    for (const InputEvent& e : input.events()) {
        if (e.kind != InputEvent::Kind::Text) continue;
        const auto first = vlm::utf8::decode(e.text);
        if (first && !control_character(first->value)) keys.character = e.text.substr(0, first->length);
    }
    // Unused text events go too, so nothing later in the frame sees them as typing.
    input.remove_if([](const InputEvent& e) { return e.kind == InputEvent::Kind::Text; });
    keys.backspace = input.remove_key_presses("Backspace") > 0;
    return keys;
}

// Tests in the same order as game_list_view picks its screen; the two must agree, or typing would
// search rows that are not shown. Search mode with a blank search text falls through to the other
// lists.
TypeAheadList type_ahead_list(const app::DesktopApp& app) {
    if (app.global_search_mode && !db::trim(app.search_input).empty()) return TypeAheadList::search_results;
    if (app.list_view == app::ListView::Recent || app.list_view == app::ListView::GlobalFavorites)
        return TypeAheadList::all_systems_view;
    return TypeAheadList::current_system;
}

// Scrolls as little as possible: a row above the view becomes the top, one below becomes the last
// visible. With 10 rows and 50 entries, going from top 0 to index 12 gives 12 - 9 = 3.
std::size_t all_systems_scroll_to(std::size_t top, std::size_t index, std::size_t rows, std::size_t count) {
    if (index < top) return index;
    if (index >= top + rows) {
        // Without this, rows - 1 would wrap around to a huge number.
        if (rows == 0) return index;
        const std::size_t last_top = count > rows ? count - rows : 0;
        return std::min(last_top, index - (rows - 1));
    }
    return top;
}

// Unlike keyboard_scroll this moves even when the game is already visible, so its column comes
// first: index 37 with 10 rows and 100 games gives 30.
std::size_t text_list_scroll_to(std::size_t index, std::size_t rows, std::size_t count) {
    // An area too low for one row gives 0, which the modulo below cannot take.
    rows = std::max<std::size_t>(1, rows);
    const std::size_t screen = 3 * rows;
    const std::size_t last_top = count > screen ? count - screen : 0;
    return std::min(last_top, index - index % rows);
}

// Returns a row of cells, not a game index, with the match near the middle. At height 800 a cell
// is 200 high and 4 rows fit; with 6 columns and 100 games, index 50 is in row 8, so the top
// becomes 8 - 2 = 6, within the limit of 17 - 4 = 13.
std::size_t grid_scroll_to(std::size_t index, unsigned columns, float area_height, std::size_t count) {
    const std::size_t c = std::clamp(columns, 5u, 8u);
    const float cell = std::max(area_height / 4, 40.0f);
    const auto q = static_cast<std::size_t>(std::max(0.0f, std::floor(area_height / cell)));
    const std::size_t grid_rows = (count + c - 1) / c;
    const std::size_t last_top = grid_rows > q ? grid_rows - q : 0;
    const std::size_t row = index / c;
    return std::min(last_top, row > q / 2 ? row - q / 2 : 0);
}

// Returns true when the word changed and is not empty, whether or not a game matched. Without a
// match the selection stays, and the word is kept until a pause or backspace.
bool type_ahead_step(app::DesktopApp& app, const TypeAheadKeys& keys, app::Clock::time_point now, float area_height) {
    // A stored time later than `now` counts as no time passed.
    const auto elapsed = std::max(app::Clock::duration::zero(), now - app.type_ahead_time);
    const bool same_word = elapsed <= kTypeAheadPause;
    std::string& text = app.type_ahead_text;

    bool scroll = false;
    if (!keys.character) {
        // Backspace works even after the pause and restarts it. The shorter word is searched
        // again, but the view does not scroll.
        if (keys.backspace && !text.empty()) {
            drop_last_character(text);
            app.type_ahead_time = now;
            if (text.empty()) return false;
        } else {
            // Frames without keys end up here and drop the word once the pause is over.
            if (!keys.backspace && !same_word) text.clear();
            return false;
        }
    } else {
        // Within the pause "z" then "e" searches for "ze"; after it, "e" starts a new word.
        if (!same_word) text.clear();
        text += *keys.character;
        app.type_ahead_time = now;
        scroll = true;
    }

    switch (type_ahead_list(app)) {
        case TypeAheadList::search_results: {
            const auto& rows = app.cross_system_results;
            const auto match = first_match(text, rows.size(),
                                           [&](std::size_t i) { return vlm::text::unicode_lower(rows[i].game_name); });
            if (!match) break;
            app::set_selected_row(app, *match);
            if (scroll)
                app.game_list_top_row =
                    all_systems_scroll_to(app.game_list_top_row, *match, full_rows(area_height), rows.size());
            break;
        }
        case TypeAheadList::all_systems_view: {
            const auto& rows = app.global_rows;
            const auto match = first_match(text, rows.size(),
                                           [&](std::size_t i) { return vlm::text::unicode_lower(rows[i].game_name); });
            if (!match) break;
            app::global_view_select(app, *match);
            if (scroll)
                app.game_list_top_row =
                    all_systems_scroll_to(app.game_list_top_row, *match, full_rows(area_height), rows.size());
            break;
        }
        case TypeAheadList::current_system: {
            const auto match = first_match(text, app.game_list.size(),
                                           [&](std::size_t i) { return app.game_list.lower_name(i); });
            if (!match) break;
            app::select_game(app, app.game_list.id(*match));
            if (!scroll) break;
            if (app.media_view == app::MediaView::List)
                app.game_list_top_row = text_list_scroll_to(*match, full_rows(area_height), app.game_list.size());
            else
                app.game_list_top_row = grid_scroll_to(*match, app.artwork_cols, area_height, app.game_list.size());
            break;
        }
    }
    return true;
}

void apply_suggestion(app::DesktopApp& app, std::size_t index) {
    app::apply_search_suggestion(app, index);
    take_value_again(kSearchFieldId);
}

// Returns true while the popup has entries, none was applied and Escape was not pressed. Escape is
// only looked at, so it stays in the input for others.
bool suggestion_popup_keys(app::DesktopApp& app, FrameInput& input) {
    if (!app.suggestions_open || app.search_suggestions.empty()) {
        app.suggestions_open = false;
        app.suggestion_cursor.reset();
        return false;
    }
    const std::size_t count = app.search_suggestions.size();
    auto& cursor = app.suggestion_cursor;
    // The cursor wraps at both ends: with 5 entries, down from 4 gives 0, and up with no cursor
    // gives 4. Several presses in one frame move it one step.
    if (input.remove_key_presses("ArrowDown") > 0) cursor = cursor ? (*cursor + 1) % count : 0;
    if (input.remove_key_presses("ArrowUp") > 0) cursor = !cursor || *cursor == 0 ? count - 1 : *cursor - 1;
    if (input.remove_key_presses("Enter") > 0 && cursor) {
        apply_suggestion(app, *cursor);
        return false;
    }
    // Read before the test below, so the flag is cleared even when the key press alone would do.
    const bool tab = std::exchange(app.suggestion_tab, false);
    if (input.remove_key_presses("Tab") > 0 || tab) {
        // Tab takes the first entry when none is marked, whereas Enter needs a cursor.
        apply_suggestion(app, cursor.value_or(0));
        return false;
    }
    return !input.has_key_press("Escape");
}

SuggestionLine suggestion_line(std::string_view entry) {
    constexpr std::string_view kPublisher = "Publisher: ", kGenre = "Genre: ";
    SuggestionLine line;
    std::string_view rest = entry;
    if (entry.starts_with(kPublisher) && entry.size() > 10) {
        line.badge = "pub";
        rest = entry.substr(kPublisher.size());
    } else if (entry.starts_with(kGenre)) {
        line.badge = "genre";
        rest = entry.substr(kGenre.size());
    }
    constexpr float kInnerMargin = 6, kBadgeInset = 6, kBadgeGap = 5, kPopupWidth = kSuggestionPopupWidth;
    if (!line.badge.empty()) {
        // "pub" gives 3 * 5.5 + 8 = 24.5, so its text starts at 6 + 24.5 + 5 = 35.5.
        line.badge_width = static_cast<float>(line.badge.size()) * 5.5f + 8;
        line.text_offset = kBadgeInset + line.badge_width + kBadgeGap;
    } else {
        line.text_offset = kBadgeInset;
    }
    // Characters that fit at 7 each after the margins and the badge; at 4 or fewer the text is
    // left whole.
    const float m = std::floor((kPopupWidth - (kInnerMargin + line.text_offset) - 12) / 7);
    line.text = m > 4 ? cut_to_characters(rest, static_cast<std::size_t>(m)) : std::string(rest);
    return line;
}

}  // namespace vlm_desktop::ui
