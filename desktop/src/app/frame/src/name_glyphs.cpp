/*
 * Passes the names and texts the window may draw to the glyph atlas and returns whether any of
 * them made it grow. note_shown_names does one pass with a single Noter, which gathers the result
 * across the helpers. The watch, kept by the caller between passes, remembers which game list was
 * last covered, so a long list is gone through in full only when it is another one or its
 * generation changed. The other collections are gone through on each call.
 */
#include "desktop/src/app/frame/name_glyphs.h"

#include <algorithm>

#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::app {
namespace {

struct Noter {
    ui::AtlasGlyphs& glyphs;
    bool grown = false;
    // With |= the text is noted even when grown is already true; a short-circuiting || would skip
    // the texts after the first growth.
    void operator()(std::string_view text) { grown |= glyphs.note(text); }
    void operator()(const std::string& text) { grown |= glyphs.note(text); }
    void operator()(const std::optional<std::string>& text) {
        if (text) (*this)(std::string_view(*text));
    }
    void operator()(const std::optional<std::string_view>& text) {
        if (text) (*this)(*text);
    }
};

void note_row(Noter& note, const db::GameListRowView& row) {
    note(row.name);
    note(row.publisher);
    note(row.genre);
    note(row.year);
}

void note_detail(Noter& note, const db::GameDetail& d) {
    // The list holds pointers, so no string is copied, and the members in it must share one type.
    for (const auto* text : {&d.filename, &d.version, &d.year, &d.publisher, &d.developer, &d.genre, &d.programmer,
                             &d.artist, &d.musician, &d.musician_grp, &d.musician_nick, &d.language, &d.rarity,
                             &d.difficulty, &d.cracker, &d.license, &d.weblink_name, &d.v_comment, &d.high_score,
                             &d.clone_of, &d.comment, &d.gemus, &d.memo_text, &d.rl_name})
        note(*text);
    note(d.name);
}

}  // namespace

bool note_shown_names(const DesktopApp& app, ui::AtlasGlyphs& glyphs, NameGlyphWatch& watch) {
    Noter note{glyphs};
    // The whole list when it is another one; else the rows changed or
    // added since it came (a game added, renamed or edited), and the rows
    // about the top of the view.
    const bool new_list =
        !watch.seen || watch.rows != app.game_list.identity() || watch.generation != app.list_generation;
    if (new_list) {
        // The ready set counts only if it was gathered from this very list; one left from another
        // list could lack characters, so the rows are read instead.
        if (app.game_list_characters && app.game_list_characters_of == app.game_list.identity()) {
            // Gathered by the list job that read the rows.
            for (const char32_t c : *app.game_list_characters) note.grown |= glyphs.note(c);
        } else {
            for (std::size_t i = 0; i < app.game_list.size(); ++i) note_row(note, app.game_list.view(i));
        }
        // Noted after the full pass, so the next call with the same identity and generation takes
        // the shorter branch.
        watch = {app.game_list.identity(), app.game_list.size(), app.list_generation, true};
    } else {
        for (const auto& row : app.game_list.rows_made_here()) note_row(note, row);
        // The top row may lie past the end of the list: with 50 rows and a top row of 80 both
        // bounds become 50 and nothing is read. With 1000 rows and a top row of 900, rows 900 to
        // 999 are noted.
        const std::size_t from = std::min(app.game_list_top_row, app.game_list.size());
        const std::size_t to = std::min(from + 200, app.game_list.size());
        for (std::size_t i = from; i < to; ++i) note_row(note, app.game_list.view(i));
    }
    for (const auto& s : app.systems) {
        note(s.name);
        note(s.category);
    }
    for (const auto* rows : {&app.global_rows, &app.cross_system_results})
        for (const auto& r : *rows) {
            note(r.game_name);
            note(r.system_name);
            note(r.category);
        }
    for (const auto& r : app.recent_history) {
        note(r.game_name);
        note(r.system_name);
    }
    // Play Statistics lists the games of every system, not only the shown one's.
    if (app.stats_cache)
        for (const auto* ranked : {&app.stats_cache->top_games, &app.stats_cache->top_systems})
            for (const auto& [name, minutes] : *ranked) note(name);
    for (const auto* detail : {&app.detail, &app.global_detail})
        if (*detail) note_detail(note, **detail);
    for (const auto& g : app.genre_list) note(g.display_name);
    for (const auto& [name, entry] : app.control_profiles) note(name);
    for (const auto& s : app.search_suggestions) note(s);
    // Typed text can hold characters that no listed name has.
    note(app.search_input);
    note(app.list_category);
    return note.grown;
}

}  // namespace vlm_desktop::app
