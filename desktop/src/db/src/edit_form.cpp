/*
 * Turns a stored game record into the text fields of an edit form. NULL columns become empty
 * strings and numeric codes become decimal text, while the genre id is carried over as it is.
 * update_game in game_edit.cpp parses these fields again, so the control name and the players
 * range must stay in a form it can read.
 */
#include "desktop/src/db/edit_form.h"

#include <fmt/format.h>

namespace vlm_desktop::db {
namespace {

std::string or_empty(const std::optional<std::string>& v) { return v.value_or(std::string()); }
std::string number_or_empty(const std::optional<int>& v) { return v ? std::to_string(*v) : std::string(); }

}  // namespace

// The position in names is the stored code, in the same order as in parse_control. Code 4 gives
// "Double Joystick", which parses back to 4; NULL or a code outside 0 to 6 gives an empty view.
std::string_view control_display_name(std::optional<int> code) {
    static constexpr std::string_view names[] = {"Joystick", "Keyboard", "Mouse",   "Trackball",
                                                 "Double Joystick", "Paddle", "Lightgun"};
    if (!code || *code < 0 || *code > 6) return {};
    return names[*code];
}

GameEditForm edit_form_from_detail(const GameDetail& d) {
    GameEditForm f;
    f.genre_id = d.genre_id;
    f.name = d.name;
    f.year = or_empty(d.year);
    f.developer = or_empty(d.developer);
    f.programmer = or_empty(d.programmer);
    f.musician = or_empty(d.musician);
    f.artist = or_empty(d.artist);
    f.license = or_empty(d.license);
    f.genre = or_empty(d.genre);
    f.language = or_empty(d.language);
    f.rarity = or_empty(d.rarity);
    f.weblink_name = or_empty(d.weblink_name);
    if (d.players_from) {
        // From 1 and to 4 give "1-4"; from 2 with to 2 or NULL gives "2". Without a lower bound
        // the field stays empty, even if an upper one is stored.
        f.players = (d.players_to && *d.players_to > *d.players_from)
                        ? fmt::format("{}-{}", *d.players_from, *d.players_to)
                        : std::to_string(*d.players_from);
    }
    f.control = std::string(control_display_name(d.control));
    f.comment = or_empty(d.comment);
    f.cracker = or_empty(d.cracker);
    f.version = or_empty(d.version);
    f.v_comment = or_empty(d.v_comment);
    f.v_trainers = number_or_empty(d.v_trainers);
    f.v_playable = number_or_empty(d.v_playable);
    f.v_length = number_or_empty(d.v_length);
    f.v_pal_ntsc = number_or_empty(d.v_pal_ntsc);
    f.v_original = number_or_empty(d.v_original);
    f.v_loading_screen = number_or_empty(d.v_loading_screen);
    f.v_title_screen = number_or_empty(d.v_title_screen);
    f.v_docs = number_or_empty(d.v_docs);
    f.v_hss = number_or_empty(d.v_hss);
    f.v_tde = number_or_empty(d.v_tde);
    f.high_score = or_empty(d.high_score);
    f.difficulty = or_empty(d.difficulty);
    f.musician_nick = or_empty(d.musician_nick);
    f.musician_grp = or_empty(d.musician_grp);
    f.musician_photo = or_empty(d.musician_photo);
    return f;
}

}  // namespace vlm_desktop::db
