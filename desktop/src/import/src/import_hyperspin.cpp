// HyperSpin and PinballX lists: one system XML per system, read as a
// stream, each system written into its own database.
#include <fmt/format.h>

#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/text.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/reader_text.h"
#include "desktop/src/import/src/import_common.h"
#include "desktop/src/import/src/xml_records.h"

namespace vlm_desktop::db {

namespace fs = std::filesystem;
using namespace import_detail;

namespace {

// Compares the whole text without regard to case and gives a code from 0 to 6, or none for an
// unknown word. Nothing is trimmed or split here: "joystick, mouse" matches nothing.
// `spaced_double_joy` decides whether "double joy" is accepted beside "doublejoy".
std::optional<int> control_code(std::string_view text, bool spaced_double_joy) {
    std::string lower = vlm::text::unicode_lower(text);
    if (lower == "joystick" || lower == "joy") return 0;
    if (lower == "keyboard" || lower == "keys") return 1;
    if (lower == "mouse") return 2;
    if (lower == "trackball") return 3;
    if (lower == "doublejoy" || (spaced_double_joy && lower == "double joy")) return 4;
    if (lower == "paddle") return 5;
    if (lower == "lightgun" || lower == "light gun") return 6;
    return std::nullopt;
}

}  // namespace

// "buttons" shares code 0 with the joystick in HyperSpin lists only. "double joy" with a space
// gives none here.
std::optional<int> hyperspin_control_code(std::string_view ctrltype) {
    if (vlm::text::unicode_lower(ctrltype) == "buttons") return 0;
    return control_code(ctrltype, false);
}

// Accepts "Double Joy" as 4, but has no case for "buttons", which gives none.
std::optional<int> attract_mode_control_code(std::string_view control) { return control_code(control, true); }

namespace {

using ListSystem = HyperSpinSystem;

// The text of a record's entry with its surrounding white space removed;
// empty for none.
std::string_view trimmed_view(const std::string* text) { return text ? trim(*text) : std::string_view(); }

// Fills `g` from the record whatever it held before (its texts keep their
// room).
void fill_hyperspin_game(const XmlRecord& r, HyperSpinGame& g) {
    g.name.assign(trimmed_view(r.attribute("name")));
    g.description.assign(trimmed_view(r.child("description")));
    if (std::string_view c = trimmed_view(r.child("cloneof")); !c.empty()) {
        if (g.clone_of)
            g.clone_of->assign(c);
        else
            g.clone_of.emplace(c);
    } else {
        // The record is reused, so without this a game that is no clone would keep the parent of
        // the game before it.
        g.clone_of.reset();
    }
    g.manufacturer.assign(trimmed_view(r.child("manufacturer")));
    // The text is shortened but not checked for digits or range, unlike the year of an
    // EmulationStation list.
    g.year = first_chars(trimmed_view(r.child("year")), 4);
    g.genre.assign(trimmed_view(r.child("genre")));
    // Players, score and enabled are set to their defaults first, because the lines after them
    // write only when the element is present.
    g.players.reset();
    if (const std::string* p = r.child("players")) g.players = player_count(*p);
    g.ctrltype.assign(trimmed_view(r.child("ctrltype")));
    g.score = 0.0f;
    // A score that does not parse counts as 0, the same as a missing one.
    if (const std::string* sc = r.child("score")) g.score = parse_decimal_f32(trim(*sc)).value_or(0.0f);
    g.enabled = true;
    // Only "no", in any ASCII case, switches a game off; "false", "0" or an empty element leave it
    // on.
    if (const std::string* e = r.child("enabled")) g.enabled = vlm::text::ascii_lower(trim(*e)) != "no";
    // Has to follow the name and description above. A game listed only as "pacman" is then shown
    // as "pacman".
    if (g.description.empty()) g.description = g.name;
}

// Builds a fresh game for each record, so it has no old values to clear, unlike
// fill_hyperspin_game().
PinballXGame pinballx_game(const XmlRecord& r) {
    PinballXGame g;
    g.name = trimmed(r.attribute("name"));
    g.description = trimmed(r.child("description"));
    g.manufacturer = trimmed(r.child("manufacturer"));
    g.year = first_chars(trimmed(r.child("year")), 4);
    g.type = trimmed(r.child("type"));
    // The word that switches a game off is "false" here, where HyperSpin lists use "no". Without
    // the element, the default of the struct stands.
    if (const std::string* e = r.child("enabled")) g.enabled = vlm::text::ascii_lower(trim(*e)) != "false";
    if (g.description.empty()) g.description = g.name;
    return g;
}

// Runs after the description has fallen back to the name, so an empty description means that the
// entry had neither. Such entries and disabled ones are left out.
template <class Game>
bool kept(const Game& g) {
    return !g.description.empty() && g.enabled;
}

// What differs between the HyperSpin and the PinballX systems.
struct ListFlavour {
    std::string_view label;     // "HyperSpin", "PinballX"
    std::string_view progress;  // "hyperspin:", "pinballx:"
    // The same text yields the plain insert, the insert into the incoming table and the unchanged
    // check, so one `bind` with one parameter numbering serves all three.
    std::string_view insert_sql;
};

// One system's database while its list is read: path, open, one
// transaction and the insert; `finish` commits, analyses, logs and writes
// the category key.
template <class Game, class Bind>
class ListDb {
public:
    // Only a reference to the flavour is kept, so the flavour must outlive this object.
    ListDb(const ListFlavour& flavour, Bind bind) : flavour_(flavour), bind_(std::move(bind)) {}

    // Makes the path from the cleaned and trimmed name, then opens the writer, begins the
    // transaction and prepares the statements on its connection. The log keeps the name as it was
    // given. It must succeed before add() or finish() is called, as both use the writer unchecked.
    vlm::Status open(const std::string& system_name, const fs::path& data_folder) {
        system_name_ = system_name;
        std::string trimmed_name(trim(sanitize_system_name(system_name)));
        auto path = new_system_db_path(data_folder, trimmed_name);
        if (!path) return vlm::fail(path.error());
        path_ = *path;
        auto writer = SystemWriter::open(*path);
        if (!writer) return vlm::fail(writer.error());
        writer_.emplace(std::move(*writer));
        if (auto st = writer_->begin(); !st) return st;
        auto stmt = writer_->conn().cached(std::string(flavour_.insert_sql));
        if (!stmt) return vlm::fail(stmt.error());
        stmt_.emplace(std::move(*stmt));
        auto incoming = writer_->conn().cached(SystemWriter::incoming_insert(flavour_.insert_sql));
        if (!incoming) return vlm::fail(incoming.error());
        incoming_.emplace(std::move(*incoming));
        // The check is prepared only when the writer says that it merges with games already held.
        // add() takes the presence of `check_` as the sign of that case.
        if (writer_->merges_held()) {
            auto check = writer_->unchanged_check(flavour_.insert_sql);
            if (!check) return vlm::fail(check.error());
            check_ = std::move(*check);
        }
        return {};
    }
    // True as soon as the writer is in place, which is before the statements are ready. A caller
    // must therefore stop on an error from open() and not go by this alone.
    bool is_open() const { return writer_.has_value(); }

    // A game ends in one of three ways: held and unchanged, it is only counted; held but
    // different, it goes through the incoming table and is merged into its row; otherwise it is
    // inserted and settled. `held_id` is set in the second case alone.
    vlm::Status add(const Game& game) {
        std::optional<std::int64_t> held_id;
        if (check_) {
            // A game the system holds already mostly changes nothing in
            // its row: that is told from the row itself, with nothing
            // written.
            auto st = bind_(*check_, game, writer_->conn(), years_, publishers_, genres_);
            if (!st) {
                // Clears a half-bound check before the error leaves, so no part of this game stays
                // in the statement.
                check_->reset();
                return st;
            }
            auto held = writer_->held_game(game.name, game.description, *check_);
            if (!held) return vlm::fail(held.error());
            if (*held && (*held)->unchanged) {
                ++games_;
                writer_->note_unchanged();
                return {};
            }
            // The row exists but differs, so its id leads to the merge below.
            if (*held) held_id = (*held)->id;
        } else {
            auto held = writer_->held_row(game.name, game.description);
            if (!held) return vlm::fail(held.error());
            held_id = *held;
        }
        // The new values are first written to the incoming table by a normal insert, then
        // merge_incoming() brings them into the held row. The statement is reset before its status
        // is looked at, so it can be used again either way.
        if (held_id) {
            auto st = bind_(*incoming_, game, writer_->conn(), years_, publishers_, genres_);
            if (st) st = incoming_->run();
            incoming_->reset();
            if (!st) return st;
            ++games_;
            return writer_->merge_incoming(*held_id);
        }
        auto st = bind_(*stmt_, game, writer_->conn(), years_, publishers_, genres_);
        if (st) st = stmt_->run();
        stmt_->reset();
        if (!st) return st;
        ++games_;
        // Mind the argument order: `game.name` is the ROM name, stored in the filename column,
        // while `game.description` is stored in the name column. The lookups of held games above
        // take them in the same order.
        if (auto settled = writer_->settle(game.name, game.description); !settled) return vlm::fail(settled.error());
        return {};
    }

    vlm::Result<std::string> finish(const std::string& category, ImportState& state) {
        // All three statements are prepared on the writer's connection and must be released before
        // it finishes and closes.
        stmt_.reset();
        incoming_.reset();
        check_.reset();
        if (auto st = writer_->finish(); !st) return vlm::fail(st.error());
        const std::string db_path = path_.string();
        vlm::log::info(kLogTarget, fmt::format("[import] {}: system={} games={} db={}", flavour_.label, system_name_,
                                               games_, db_path));
        if (auto st = writer_->close(); !st) return vlm::fail(st.error());
        // Counted only once the close has succeeded, so a system that fails on the way adds
        // nothing to the totals.
        count_import_games(state, writer_->added(), writer_->already_there());
        // The writer is closed by now, so the category goes in through a connection of its own. If
        // that cannot be opened or written, the import still counts as done.
        if (!category.empty()) {
            if (auto db = open_system_db(db_path)) (void)set_app_state(*db, "category", category);
        }
        return db_path;
    }

private:
    const ListFlavour& flavour_;
    Bind bind_;
    std::string system_name_;
    fs::path path_;
    // Empty until open() succeeds in making the writer; is_open() reads just this.
    std::optional<SystemWriter> writer_;
    std::optional<Statement> stmt_;  // after the writer: finalised before it closes
    std::optional<Statement> incoming_;  // the same insert into the writer's incoming table
    std::optional<Statement> check_;  // whether a game the system holds changes its row
    // The cached ids belong to this one database. Sharing the caches between systems would put ids
    // of one database into the rows of another.
    LookupCache years_, publishers_, genres_;
    // Counts inserted, merged and unchanged games alike, for the log line.
    std::size_t games_ = 0;
};

// Lets the caller name the game type and have the type of the bind lambda deduced, since a
// lambda's type cannot be written out.
template <class Game, class Bind>
ListDb<Game, Bind> make_list_db(const ListFlavour& flavour, Bind bind) {
    return ListDb<Game, Bind>(flavour, std::move(bind));
}

// An entry of one of HyperSpin's own wheels, which names a function of
// HyperSpin's ("-search", "-fav") where a game names its ROM.
bool is_own_wheel_entry(const HyperSpinGame& g) { return g.name.starts_with('-'); }

// Holds only for a single path, whatever the case of its file name. A main menu picked together
// with other files is read as an ordinary list.
bool is_main_menu(const std::vector<std::string>& paths) {
    return paths.size() == 1 && vlm::text::unicode_lower(fs::path(paths[0]).filename().string()) == "main menu.xml";
}

}  // namespace

// Finds the lists from the place of the menu, two levels up: "Databases/Main Menu/Main Menu.xml"
// gives "Databases", and an entry "MAME" then points to "Databases/MAME/MAME.xml". Entries whose
// list is absent are returned apart, so the caller can report them. A path with fewer than two
// parents is an error.
vlm::Result<MainMenuSystems> read_main_menu(const std::string& path) {
    fs::path p(path);
    if (!p.has_parent_path()) return vlm::fail(fmt::format("No se pudo obtener el directorio padre de: {}", path));
    fs::path parent = p.parent_path();
    if (!parent.has_parent_path())
        return vlm::fail(fmt::format("No se pudo obtener el directorio de Databases de: {}", path));
    fs::path databases = parent.parent_path();
    MainMenuSystems menu;
    XmlRecordReader reader("game", [&](const XmlRecord& r) {
        const std::string* attr = r.attribute("name");
        // An entry without a name is passed over silently; it cannot be reported as a system
        // either.
        if (!attr || attr->empty()) return vlm::Status();
        const std::string& name = *attr;
        // The name becomes two path components: one that would leave the
        // HyperSpin Databases folder is skipped like a missing XML.
        std::optional<fs::path> xml;
        // Any ".." inside the name is refused, even in the middle, so "A..B" also ends up among
        // the systems without a list.
        if (vlm::is_safe_component(name) && name.find("..") == std::string::npos)
            xml = databases / name / (name + ".xml");
        std::error_code ec;
        if (!xml || !fs::exists(*xml, ec)) {
            vlm::log::warn(kLogTarget, fmt::format("[import] HyperSpin: no encontré XML para sistema '{}' en {}", name,
                                                   (databases / name / (name + ".xml")).string()));
            menu.without_list.push_back(name);
            return vlm::Status();
        }
        menu.systems.push_back({name, xml->string()});
        return vlm::Status();
    });
    // A state that only this function holds: a cancel of the import is not seen while the menu is
    // read, and no progress is shown. The importer looks for a cancel before its first system.
    auto never = std::make_shared<ImportState>();
    if (auto st = read_xml_file(path, reader, *never, {}); !st) return vlm::fail(st.error());
    return menu;
}

namespace {

// The end of the list importers: the filled databases, or the error that
// ended the only system tried, or `none_text` when several were tried.
ImportResult list_import_end(std::vector<std::string> filled, std::size_t tried,
                             std::optional<vlm::Error> last_error, std::string_view none_text) {
    // One filled database is enough for success: with three systems tried and two failed, the one
    // path is returned. A single failed system gives its own error, while three failures give
    // `none_text`. So does a single own wheel, as it leaves no error behind.
    if (!filled.empty()) return filled;
    if (tried == 1 && last_error) return vlm::fail(std::move(*last_error));
    return vlm::fail(std::string(none_text));
}

}  // namespace

// Works out the systems first, from the main menu or from the given files, then fills one database
// per system. A system that fails is noted and logged, and the loop goes on to the next; only a
// cancel ends it early.
ImportResult import_hyperspin(const std::vector<std::string>& xml_paths, const std::string& category,
                              const SharedImportState& state, const fs::path& data_folder) {
    std::vector<ListSystem> systems;
    const bool main_menu = is_main_menu(xml_paths);
    if (main_menu) {
        auto found = read_main_menu(xml_paths[0]);
        if (!found) return vlm::fail(found.error());
        systems = std::move(found->systems);
        for (const std::string& name : found->without_list) note_system_not_imported(*state, name);
    } else {
        // Without a main menu, each system is named by its file: "MAME.xml" becomes "MAME".
        for (const auto& path : xml_paths) systems.push_back({file_stem_text(path), path});
    }
    if (systems.empty()) return vlm::fail(std::string(kNoSystemXmlFiles));

    static constexpr std::string_view kInsert =
        "INSERT OR IGNORE INTO games (name, filename, clone_of, year_id, publisher_id, genre_id, players_from, "
        "control, rating, is_fav, times_played) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, 0)";
    // Binds one game to any of the statements made from kInsert. The title goes to ?1 and the ROM
    // name to ?2, and the lookup ids are found or created in `conn`, the database being filled.
    auto bind = [](Statement& stmt, const HyperSpinGame& g, Connection& conn, LookupCache& years,
                   LookupCache& publishers, LookupCache& genres) -> vlm::Status {
        std::string_view genre = g.genre;
        // Only the part before the first semicolon is kept: "Shooter; Vertical" becomes "Shooter".
        // Without a semicolon, the whole text stays.
        genre = trim(genre.substr(0, genre.find(';')));
        std::optional<int> control = hyperspin_control_code(g.ctrltype);
        std::optional<int> rating = doubled_rating(g.score);
        for (auto st : {stmt.bind(1, g.description), stmt.bind(2, g.name), stmt.bind(3, g.clone_of),
                        stmt.bind(4, get_or_create_lookup_id(conn, "years", years, g.year)),
                        stmt.bind(5, get_or_create_lookup_id(conn, "publishers", publishers, g.manufacturer)),
                        stmt.bind(6, get_or_create_lookup_id(conn, "genres", genres, genre)),
                        stmt.bind(7, g.players), stmt.bind(8, control), stmt.bind(9, rating)}) {
            if (!st) return st;
        }
        return {};
    };

    // Declared outside the loop because each ListDb refers to it.
    const ListFlavour flavour{"HyperSpin", "hyperspin:", kInsert};
    std::vector<std::string> filled;
    std::optional<vlm::Error> last_error;
    const std::size_t total = systems.size();
    for (std::size_t k = 0; k < total; ++k) {
        const ListSystem& system = systems[k];
        if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
        const std::string message = std::string(flavour.progress) + system.name;
        // Each system has an equal share of the bar: the second of four starts at 1 / 4 = 0.25.
        set_import_running(*state, message, static_cast<float>(k) / static_cast<float>(total));
        // The entries of a Main Menu's own wheel (Search: "-search",
        // "-genre", "-fav", "-settings") are HyperSpin's, not games: a list
        // of such entries only is left out. They wait for the first game.
        std::vector<HyperSpinGame> own_entries;
        // Tells the empty string returned for an own wheel apart from a real database path.
        bool own_wheel = false;
        // Run at once as a lambda, so that an early return ends this system and not the whole
        // import, and the database object is gone before the result is handled.
        auto result = [&]() -> vlm::Result<std::string> {
            auto db = make_list_db<HyperSpinGame>(flavour, bind);
            // The database is made with the first game: a list without
            // one leaves nothing behind.
            auto read = read_xml_file_beside<HyperSpinGame>(
                system.xml_path, "game",
                [](const XmlRecord& r, HyperSpinGame& game) {
                    fill_hyperspin_game(r, game);
                    return kept(game);
                },
                [&](const HyperSpinGame& game) -> vlm::Status {
                    if (!db.is_open()) {
                        // Applies only until the database is open and only for lists found through
                        // the main menu. In a list picked directly, an entry such as "-search"
                        // opens the database like a game.
                        if (main_menu && is_own_wheel_entry(game)) {
                            own_entries.push_back(game);
                            return {};
                        }
                        if (auto st = db.open(system.name, data_folder); !st) return st;
                        // The waiting entries go in ahead of the game that opened the database,
                        // which keeps the order of the list: "-search", "pacman", "-fav" are added
                        // in just that order.
                        for (const HyperSpinGame& entry : own_entries)
                            if (auto st = db.add(entry); !st) return st;
                        own_entries.clear();
                    }
                    return db.add(game);
                },
                *state, [&](float share) {
                    // Reading takes up nine tenths of a system's share. Halfway through the second
                    // of four, the bar is at (1 + 0.45) / 4 = 0.3625; at the end of the list it is
                    // at 0.475, short of the 0.5 where the next one starts.
                    set_import_running(*state, message,
                                       (static_cast<float>(k) + 0.9f * share) / static_cast<float>(total));
                });
            if (!read) return vlm::fail(read.error());
            // Entries waited but no game came, so no database was made. The loop notes the wheel
            // as not imported, without treating it as an error.
            if (!db.is_open() && !own_entries.empty()) {
                own_wheel = true;
                return std::string();
            }
            if (!db.is_open()) return vlm::fail(fmt::format("{}{}", kNoGameFound, system.xml_path));
            return db.finish(category, *state);
        }();
        if (result && own_wheel) {
            vlm::log::info(kLogTarget, fmt::format("[import] HyperSpin: system={} es una rueda propia de HyperSpin "
                                                   "({} entradas), no se importa",
                                                   system.name, own_entries.size()));
            note_system_not_imported(*state, system.name);
            continue;
        }
        if (!result) {
            // A cancel also makes the read fail, so it is looked for first; otherwise it would be
            // logged as a fault of this system.
            if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
            vlm::log::error(kLogTarget, fmt::format("[import] HyperSpin: system={} error={}", system.name,
                                                    result.error().to_string()));
            note_system_not_imported(*state, system.name);
            last_error = result.error();
            continue;
        }
        filled.push_back(std::move(*result));
    }
    return list_import_end(std::move(filled), total, std::move(last_error), kNoHyperSpinSystemImported);
}

// Takes one database per file, as import_hyperspin() does, but the system's name comes from inside
// the list. The database can therefore be opened from two places: at the first game after the name
// is known, or after the whole list has been read.
ImportResult import_pinballx(const std::vector<std::string>& xml_paths, const std::string& category,
                             const SharedImportState& state, const fs::path& data_folder) {
    if (xml_paths.empty()) return vlm::fail("No se proporcionaron archivos XML de PinballX.");

    static constexpr std::string_view kInsert =
        "INSERT OR IGNORE INTO games (name, filename, year_id, publisher_id, genre_id, is_fav, times_played) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, 0)";
    // The game's type fills the genre lookup, uncut, and there is no clone, control or rating to
    // bind.
    auto bind = [](Statement& stmt, const PinballXGame& g, Connection& conn, LookupCache& years,
                   LookupCache& publishers, LookupCache& genres) -> vlm::Status {
        for (auto st : {stmt.bind(1, g.description), stmt.bind(2, g.name),
                        stmt.bind(3, get_or_create_lookup_id(conn, "years", years, g.year)),
                        stmt.bind(4, get_or_create_lookup_id(conn, "publishers", publishers, g.manufacturer)),
                        stmt.bind(5, get_or_create_lookup_id(conn, "genres", genres, g.type))}) {
            if (!st) return st;
        }
        return {};
    };

    const ListFlavour flavour{"PinballX", "pinballx:", kInsert};
    std::vector<std::string> filled;
    std::optional<vlm::Error> last_error;
    const std::size_t total = xml_paths.size();
    for (std::size_t k = 0; k < total; ++k) {
        const std::string& path = xml_paths[k];
        if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
        auto in = LineReader::open(path, TextKind::Xml);
        if (!in) return vlm::fail(in.error());
        // The system is named by the list's first "listname"; games read
        // before it wait until it comes or the list ends.
        std::string list_name, system_name;
        // Holds the kept games that come before a list name, so it can grow to the whole list when
        // there is none.
        std::vector<PinballXGame> pending;
        auto db = make_list_db<PinballXGame>(flavour, bind);
        auto open_db = [&](std::string name) -> vlm::Status {
            // Set before the open is tried, so that a failure there is still logged under this
            // name.
            system_name = std::move(name);
            set_import_running(*state, std::string(flavour.progress) + system_name,
                               static_cast<float>(k) / static_cast<float>(total));
            if (auto st = db.open(system_name, data_folder); !st) return st;
            // Games that waited are added before the one now being read, so the order of the list
            // is kept.
            for (const PinballXGame& g : pending)
                if (auto st = db.add(g); !st) return st;
            pending = {};
            return {};
        };
        XmlRecordReader reader(
            "game",
            [&](const XmlRecord& r) -> vlm::Status {
                PinballXGame game = pinballx_game(r);
                if (!kept(game)) return {};
                if (!db.is_open()) {
                    // No name yet, so the game is put aside; with a name known, this game opens
                    // the database itself.
                    if (list_name.empty()) {
                        pending.push_back(std::move(game));
                        return {};
                    }
                    if (auto st = open_db(list_name); !st) return st;
                }
                return db.add(game);
            },
            [&](std::string_view element, std::string_view text) {
                // The first "listname" with text in it wins. One holding only white space leaves
                // the name empty, so a later one can still set it.
                if (list_name.empty() && vlm::text::ascii_iequals(element, "listname")) list_name = trim(text);
            });
        auto result = [&]() -> vlm::Result<std::string> {
            auto read = read_xml(*in, path, reader, *state, [&](float share) {
                // No progress is sent before the database is open, as the message needs the
                // system's name.
                if (db.is_open())
                    set_import_running(*state, std::string(flavour.progress) + system_name,
                                       (static_cast<float>(k) + 0.9f * share) / static_cast<float>(total));
            });
            if (!read) return vlm::fail(read.error());
            if (!db.is_open() && !pending.empty()) {
                // The list ended with games still waiting: either its name came after the last
                // kept game, or it has none and the file name stands in.
                if (auto st = open_db(list_name.empty() ? file_stem_text(path) : list_name); !st)
                    return vlm::fail(st.error());
            }
            if (!db.is_open()) return vlm::fail(fmt::format("{}{}", kNoGameFound, path));
            return db.finish(category, *state);
        }();
        if (!result) {
            if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
            // Uses the best name known at the point of failure: that of the attempted database,
            // else the list's own, else the file's.
            const std::string& named = system_name.empty() ? (list_name.empty() ? file_stem_text(path) : list_name)
                                                            : system_name;
            vlm::log::error(kLogTarget,
                            fmt::format("[import] PinballX: system={} error={}", named, result.error().to_string()));
            note_system_not_imported(*state, named);
            last_error = result.error();
            continue;
        }
        filled.push_back(std::move(*result));
    }
    return list_import_end(std::move(filled), total, std::move(last_error), kNoPinballXFileImported);
}

}  // namespace vlm_desktop::db
