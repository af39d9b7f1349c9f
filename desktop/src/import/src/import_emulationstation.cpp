// EmulationStation gamelist.xml: one new database per import, read as a
// stream of game elements.
#include <cmath>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/text.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/src/import_common.h"
#include "desktop/src/import/src/xml_records.h"

namespace vlm_desktop::db {

namespace fs = std::filesystem;
using namespace import_detail;

namespace {

// "./roms/sub/Super Game (USA).zip" -> "Super Game (USA)".
std::string gamelist_file_name(std::string_view path) {
    while (path.starts_with("./")) path.remove_prefix(2);
    std::size_t sep = path.find_last_of("/\\");
    if (sep != std::string_view::npos) path = path.substr(sep + 1);
    // The dot is searched for after the folders are gone, so one in a folder name does no harm:
    // "v1.2/game" stays "game". Only the last extension goes, so "game.tar.gz" gives "game.tar".
    std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) path = path.substr(0, dot);
    return std::string(path);
}

// Reads the year from the first four characters and ignores the rest: "19950311T000000" gives
// "1995". Anything but four digits there, or a year outside 1971 to 2099, gives none, so
// "19700101T000000" leaves the game without a year.
std::optional<std::string> year_text(const std::optional<std::string>& date) {
    if (!date || date->size() < 4) return std::nullopt;
    std::string_view y = std::string_view(*date).substr(0, 4);
    int value = 0;
    for (char ch : y) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (value < 1971 || value > 2099) return std::nullopt;
    return std::string(y);
}

// Turns a rating from 0 to 1 into whole points from 0 to 10, with halves rounded up: "0.75"
// becomes 7.5 and then 8. Values out of range are clamped first, so "1.4" gives 10; text that does
// not parse gives none.
std::optional<std::int32_t> es_rating(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto v = parse_decimal_f32(trim(*text));
    if (!v) return std::nullopt;
    float clamped = std::clamp(*v, 0.0f, 1.0f);
    return static_cast<std::int32_t>(std::round(static_cast<double>(clamped * 10.0f)));
}

// Only the word "true" counts, in any ASCII case; "1", "yes" and a missing element are all false.
bool is_true(const std::optional<std::string>& text) {
    return text && vlm::text::ascii_lower(trim(*text)) == "true";
}

std::optional<std::string> non_empty_field(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

// Checks the target path and opens the list, then lets the reader hand each game to `insert`,
// which makes the database when the first usable game comes. The order at the end matters:
// statement dropped, writer finished, category stored, writer closed, counts added. Returns the
// path of the new database.
vlm::Result<std::string> run_emulationstation_import(const EsImportJob& job) {
    ImportState& state = *job.state;
    const std::string message = "es:" + job.system_name;
    set_import_running(state, message, 0.0f);
    auto path = new_system_db_path(job.data_folder, job.system_name);
    if (!path) return vlm::fail(path.error());
    std::error_code ec;
    // The status is taken of the path itself and not of what a link points to, so a dangling
    // symbolic link also counts as a taken name. The error code keeps the check from throwing.
    if (fs::exists(fs::symlink_status(*path, ec)))
        return vlm::fail(
            fmt::format("Ya existe una base de datos con ese nombre:\n  {}\nElegí otro nombre.", path->string()));
    auto in = LineReader::open(job.gamelist_path, TextKind::Xml);
    if (!in) return vlm::fail(in.error());
    // The database is made with the first game: a list without one leaves
    // nothing behind.
    std::optional<SystemWriter> writer;
    std::optional<Statement> stmt;  // after the writer: finalised before it closes
    // Opens the writer, begins its transaction and prepares the insert, in that order, since the
    // statement needs the writer's connection.
    auto open_db = [&]() -> vlm::Status {
        auto w = SystemWriter::open(*path);
        if (!w) return vlm::fail(w.error());
        writer.emplace(std::move(*w));
        if (auto st = writer->begin(); !st) return st;
        // OR IGNORE drops a row that breaks a uniqueness rule without reporting an error. The play
        // count is a literal 0, so ?14 belongs to file_to_run, the fifteenth column.
        auto s = writer->conn().prepare(
            "INSERT OR IGNORE INTO games (name, filename, year_id, publisher_id, developer_id, genre_id, language_id, "
            "players_from, rating, is_fav, is_adult, comment, weblink_url, times_played, file_to_run) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 0, ?14)");
        if (!s) return vlm::fail(s.error());
        stmt.emplace(std::move(*s));
        return {};
    };
    // Needs an open writer, because it uses the connection unchecked. A missing or empty name
    // gives no id and adds no row to the lookup table.
    auto lookup = [&](std::string_view table, const std::optional<std::string>& name) -> std::optional<std::int64_t> {
        if (!name || name->empty()) return std::nullopt;
        return get_or_create_lookup_id_es(writer->conn(), table, *name);
    };
    // Counts inserts that ran without error, ignored duplicates included. It serves the log line
    // only; the import's totals come from the writer.
    std::size_t inserted = 0;
    auto insert = [&](const XmlRecord& r) -> vlm::Status {
        // Keeps two cases apart: a missing element gives none, an element with only white space
        // gives an empty string.
        auto field = [&](std::string_view element) -> std::optional<std::string> {
            const std::string* text = r.child(element);
            if (!text) return std::nullopt;
            return std::string(trim(*text));
        };
        auto path_text = field("path");
        std::optional<std::string> file_name;
        if (path_text) file_name = gamelist_file_name(*path_text);
        std::string name = field("name").value_or("");
        // A game without a name takes that of its file: "./roms/Sonic.zip" gives "Sonic". With
        // neither, the entry is passed over as a success, before any database is made for it.
        if (name.empty() && file_name && !file_name->empty()) name = *file_name;
        if (name.empty()) return {};
        // Must stay ahead of the lookups and binds below, which use the writer and the statement.
        if (!writer) {
            if (auto st = open_db(); !st) return st;
        }
        auto year = year_text(field("releasedate"));
        auto lang = non_empty_field(field("lang"));
        auto region = non_empty_field(field("region"));
        // Language "en" and region "us" give "en/us"; one alone is stored as it is, and neither
        // leaves the comment unset.
        std::optional<std::string> comment;
        if (lang && region)
            comment = *lang + "/" + *region;
        else if (lang || region)
            comment = lang ? lang : region;
        // Only the bare name is kept, so "./images/Sonic-image.png" is stored in weblink_url as
        // "Sonic-image".
        std::optional<std::string> image;
        if (auto img = field("image")) image = gamelist_file_name(*img);
        std::optional<std::int32_t> players;
        if (auto p = field("players")) players = player_count(*p);

        auto year_id = lookup("years", year);
        auto publisher_id = lookup("publishers", field("publisher"));
        auto developer_id = lookup("developers", field("developer"));
        auto genre_id = lookup("genres", field("genre"));
        auto language_id = lookup("languages", lang);
        // The list is built in full before the loop looks at it, so all the binds are tried and
        // the first error is returned. The numbers follow the column order of the insert: "hidden"
        // fills is_adult, ?2 is the file name without folder or extension, and ?14 keeps the whole
        // path.
        for (auto st : {stmt->bind(1, name), stmt->bind(2, file_name), stmt->bind(3, year_id),
                        stmt->bind(4, publisher_id), stmt->bind(5, developer_id), stmt->bind(6, genre_id),
                        stmt->bind(7, language_id), stmt->bind(8, players),
                        stmt->bind(9, es_rating(field("rating"))),
                        stmt->bind(10, std::int64_t{is_true(field("favorite")) ? 1 : 0}),
                        stmt->bind(11, std::int64_t{is_true(field("hidden")) ? 1 : 0}),
                        stmt->bind(12, comment), stmt->bind(13, image),
                        stmt->bind(14, non_empty_field(path_text))}) {
            if (!st) return st;
        }
        // The reset comes before the status check, so the statement is ready for another run
        // whether or not this one failed.
        auto st = stmt->run();
        stmt->reset();
        if (!st) return st;
        ++inserted;
        // Each path is a game of its own: CHDs of several games share
        // their names in different folders.
        if (auto settled = writer->settle_path(path_text.value_or(""), file_name.value_or(""), name); !settled)
            return vlm::fail(settled.error());
        return {};
    };
    XmlRecordReader reader("game", insert);
    auto read = read_xml(*in, job.gamelist_path, reader, state, [&](float share) { set_import_running(state, message, share); });
    if (!read) return vlm::fail(read.error());
    if (!writer) return vlm::fail(fmt::format("{}{}", kNoGameFound, job.gamelist_path));
    // The statement belongs to the writer's connection and has to be gone before the writer
    // finishes and closes.
    stmt.reset();
    if (auto st = writer->finish(); !st) return vlm::fail(st.error());
    vlm::log::info(kLogTarget, fmt::format("[import] EmulationStation: system={} games={} db={}", job.system_name,
                                           inserted, path->string()));
    // Stored while the writer is still open. The result is dropped on purpose: a category that
    // could not be saved does not fail the import.
    if (!job.category.empty()) (void)set_app_state(writer->db(), "category", job.category);
    if (auto st = writer->close(); !st) return vlm::fail(st.error());
    // Reached only after a successful close, so a failed import adds nothing to the totals.
    count_import_games(state, writer->added(), writer->already_there());
    return path->string();
}

}  // namespace vlm_desktop::db
