// The full record of one game, and the export rows of a whole system.
#include <functional>

#include <fmt/format.h>
#include <sqlite3.h>

#include "desktop/src/db/games.h"
#include "desktop/src/db/src/queries.h"

namespace vlm_desktop::db {
namespace {

// Column reader that keeps the first failure and turns later reads into
// no-ops, so a record maps in one straight pass.
class DetailReader {
public:
    // Keeps a reference, not a copy: the statement must outlive the reader and stay on the same
    // row while columns are read.
    explicit DetailReader(const Statement& stmt) : stmt_(stmt) {}

    void text(int col, std::string& out) {
        if (error_) return;
        if (auto v = stmt_.text(col)) out = std::move(*v);
        else error_ = v.error();
    }
    void opt_text(int col, std::optional<std::string>& out) {
        if (error_) return;
        // A NULL column is a successful read that empties out; a failed read leaves out untouched
        // and records the error.
        if (auto v = stmt_.opt_text(col)) out = std::move(*v);
        else error_ = v.error();
    }
    void opt_i32(int col, std::optional<int>& out) {
        if (error_) return;
        if (auto v = stmt_.opt_i32(col)) out = *v;
        else error_ = v.error();
    }
    void opt_i64(int col, std::optional<std::int64_t>& out) {
        if (error_) return;
        if (auto v = stmt_.opt_i64(col)) out = *v;
        else error_ = v.error();
    }
    void i64(int col, std::int64_t& out) {
        if (error_) return;
        if (auto v = stmt_.i64(col)) out = *v;
        else error_ = v.error();
    }
    // Flags: NULL reads as not set.
    void flag(int col, bool& out) {
        // After an earlier error opt_i64 leaves v empty, so the flag is still written, as false.
        // That does not matter to get_game_detail, which drops the whole record on error.
        std::optional<std::int64_t> v;
        opt_i64(col, v);
        out = v.value_or(0) != 0;
    }
    const std::optional<vlm::Error>& error() const { return error_; }

private:
    const Statement& stmt_;
    std::optional<vlm::Error> error_;
};

}  // namespace

// Has three outcomes: an error, a success holding an empty optional when no row matches, and a
// success holding the record. The column numbers are positions in the select list of sql::kDetail,
// so a column added or moved there means renumbering the reads here.
vlm::Result<std::optional<GameDetail>> get_game_detail(SystemDb& db, std::int64_t game_id) {
    auto stmt = db.conn().cached(std::string(sql::kDetail));
    if (!stmt) return vlm::fail(stmt.error());
    if (auto st = stmt->bind(1, game_id); !st) return vlm::fail(st.error());
    auto row = stmt->step();
    if (!row) return vlm::fail(row.error());
    if (!*row) return std::optional<GameDetail>();

    GameDetail d;
    DetailReader r(*stmt);
    std::optional<int> extras;
    // A NULL count reads as 0, and has_extras is derived from the count so that the two can't
    // disagree.
    r.opt_i32(46, extras);
    d.extras_count = extras.value_or(0);
    d.has_extras = d.extras_count > 0;

    r.i64(0, d.id);
    r.text(1, d.name);
    r.opt_text(2, d.filename);
    r.opt_text(3, d.file_to_run);
    r.opt_text(4, d.sid_filename);
    r.opt_text(5, d.version);
    r.opt_text(6, d.year);
    r.opt_text(7, d.publisher);
    r.opt_text(8, d.developer);
    r.opt_text(9, d.genre);
    r.opt_text(10, d.programmer);
    r.opt_text(11, d.artist);
    r.opt_text(12, d.musician);
    r.opt_text(13, d.musician_grp);
    r.opt_text(14, d.musician_nick);
    r.opt_text(15, d.musician_photo);
    r.opt_text(16, d.language);
    r.opt_text(17, d.rarity);
    r.opt_text(18, d.difficulty);
    // The order of this table is the column order: entry 0, genre_id, reads column 19 and entry
    // 12, pgenre_id, reads column 31. Swapping two entries compiles but puts ids into the wrong
    // fields.
    std::optional<std::int64_t>* ids[] = {&d.genre_id,    &d.year_id,     &d.publisher_id,  &d.developer_id,
                                          &d.programmer_id, &d.artist_id, &d.musician_id,   &d.language_id,
                                          &d.rarity_id,   &d.difficulty_id, &d.cracker_id,  &d.license_id,
                                          &d.pgenre_id};
    for (int i = 0; i < 13; ++i) r.opt_i64(19 + i, *ids[i]);
    r.opt_i32(32, d.players_from);
    r.opt_i32(33, d.players_to);
    r.opt_i32(34, d.control);
    r.flag(35, d.is_adult);
    r.flag(36, d.is_fav);
    r.flag(37, d.is_classic);
    r.opt_i32(38, d.rating);
    r.opt_text(39, d.high_score);
    r.opt_i32(40, d.times_played);
    r.opt_text(41, d.date_last_played);
    r.opt_text(42, d.clone_of);
    r.opt_text(43, d.comment);
    r.opt_text(44, d.gemus);
    r.opt_text(45, d.memo_text);
    r.opt_text(47, d.cracker);
    r.opt_text(48, d.license);
    r.opt_text(49, d.weblink_name);
    // Works like the id table above, for columns 50 to 60: v_playable reads column 50 and
    // v_length_type column 60. The loop bound must match the number of entries.
    std::optional<int>* codes[] = {&d.v_playable, &d.v_original, &d.v_title_screen, &d.v_loading_screen,
                                   &d.v_hss,      &d.v_docs,     &d.v_pal_ntsc,     &d.v_tde,
                                   &d.v_trainers, &d.v_length,   &d.v_length_type};
    for (int i = 0; i < 11; ++i) r.opt_i32(50 + i, *codes[i]);
    r.opt_text(61, d.v_comment);
    r.opt_text(62, d.weblink_url);
    r.opt_text(63, d.rl_name);
    // One check covers the whole pass, because the reader keeps its first error. A single bad
    // column fails the call instead of returning a half-filled record.
    if (r.error()) return vlm::fail(*r.error());
    return std::optional<GameDetail>(std::move(d));
}

// ------------------------------------------------------------ export rows

namespace {

// A failed read and a NULL both become an empty string, so a bad column does not stop an export
// the way it fails get_game_detail.
std::string text_or_empty(const Statement& stmt, int col) {
    auto v = stmt.opt_text(col);
    return v && *v ? std::move(**v) : std::string();
}

std::optional<int> int_or_none(const Statement& stmt, int col) {
    auto v = stmt.opt_i32(col);
    return v ? *v : std::nullopt;
}

}  // namespace

// Returns true only when the rows run out. A failed prepare, a failed step and a take that returns
// false all give false. The same row object is refilled for each call, so take must copy whatever
// it wants to keep.
bool for_each_export_row(SystemDb& db, const std::function<bool(const ExportGameRow&)>& take) {
    // Indexed by the same codes as control_display_name, but code 4 is spelled "DoubleJoy" here.
    // parse_control does not accept that spelling, so the two tables can't simply be merged.
    static constexpr std::string_view control_names[] = {"Joystick",  "Keyboard", "Mouse",   "Trackball",
                                                          "DoubleJoy", "Paddle",   "Lightgun"};
    auto stmt = db.conn().prepare(sql::kExportRows);
    if (!stmt) return false;
    ExportGameRow row;
    for (;;) {
        auto more = stmt->step();
        if (!more) return false;
        if (!*more) return true;
        // The fields cleared here are assigned under conditions further down. Without the
        // clearing, a game with no rating would be exported with the score of the game before it.
        row.clone_of.reset();
        row.players.clear();
        row.control_name.clear();
        row.score.clear();
        row.rom_name = text_or_empty(*stmt, 0);
        row.title = text_or_empty(*stmt, 1);
        if (auto clone = stmt->opt_text(2); clone) row.clone_of = std::move(*clone);
        row.manufacturer = text_or_empty(*stmt, 3);
        row.year = text_or_empty(*stmt, 4);
        row.genre = text_or_empty(*stmt, 5);

        auto from = int_or_none(*stmt, 6);
        auto to = int_or_none(*stmt, 7);
        // From 1 and to 2 give "1-2"; a missing, equal or smaller upper bound leaves the lower one
        // alone, as in the edit form.
        if (from) row.players = (to && *to > *from) ? fmt::format("{}-{}", *from, *to) : std::to_string(*from);

        auto control = int_or_none(*stmt, 8);
        if (control && *control >= 0 && *control <= 6) row.control_name = control_names[*control];

        auto rating = int_or_none(*stmt, 9);
        // Each rating step counts half a point with one decimal: 7 becomes "3.5" and 0 becomes
        // "0.0". A NULL rating leaves the score empty, so unrated and zero stay distinct.
        if (rating) row.score = fmt::format("{:.1f}", *rating * 0.5);

        std::string version = text_or_empty(*stmt, 10);
        std::size_t digits = 0;
        while (digits < version.size() && version[digits] >= '0' && version[digits] <= '9') ++digits;
        // Buttons takes the leading digits of the version text: "2 fire" gives "2", while "v2"
        // gives an empty string because the scan stops at the first character.
        row.buttons = version.substr(0, digits);
        if (!take(row)) return false;
    }
}

std::vector<ExportGameRow> get_export_rows(SystemDb& db) {
    std::vector<ExportGameRow> rows;
    (void)for_each_export_row(db, [&](const ExportGameRow& row) {
        // Copies the row, since for_each_export_row reuses it. The callback never stops the walk,
        // and as the result is ignored, a step that fails midway yields the rows read up to then.
        rows.push_back(row);
        return true;
    });
    return rows;
}

}  // namespace vlm_desktop::db
