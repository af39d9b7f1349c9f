// LaunchBox platform XML and Attract Mode romlists. A file that fails is
// left out and the batch goes on with the others; the files left out are
// named in the import's report (or, when none of several got in, in its
// error).
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/log.h"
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

// The fields of one <Game> record, still as text. Year, publisher and genre become lookup ids only
// in PlatformDb::add, because those ids belong to the database that the platform's games go to.
struct LaunchBoxGame {
    std::string title, file_name, path, platform, year;
    std::string publisher, developer, genre, region, play_mode, notes;
    std::optional<std::string> clone_of;
    std::optional<std::int32_t> max_players;  // a positive <MaxPlayers>
    float community_rating = 0.0f;
    bool favourite = false;
};

// Lines are cut at "\n", so a file with "\r\n" ends leaves one "\r" on the line; at most one is
// taken off here.
std::string_view strip_line_end(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// The last component of an application path, cut before its last ".".
std::string application_file_name(std::string_view path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    // Both separators count, whatever system this runs on: "..\Games\Foo (USA).zip" gives "Foo
    // (USA)". Trailing separators are already gone, so the last component is empty only for a path
    // made of nothing else.
    std::size_t sep = path.find_last_of("\\/");
    std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
    if (last.empty() || last == "..") return {};
    std::string name = vlm::utf8::lossy(last);
    // Only the last dot cuts: "game.tar.gz" becomes "game.tar". A name whose single dot comes
    // first, such as ".cfg", becomes empty, and the game then needs a <Title> to be kept.
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name;
    return name.substr(0, dot);
}

// One game of a platform XML, with its name (title, else file name) as
// its title; none for a game with neither.
std::optional<LaunchBoxGame> launchbox_game(const XmlRecord& r) {
    LaunchBoxGame g;
    g.title = trimmed(r.child("Title"));
    g.platform = trimmed(r.child("Platform"));
    // An empty <CloneOf> leaves the optional unset, so that add() does not bind an empty string as
    // a parent.
    if (std::string c = trimmed(r.child("CloneOf")); !c.empty()) g.clone_of = std::move(c);
    if (const std::string* date = r.child("ReleaseDate")) {
        // Takes the text before the first "-", or the whole text when there is none:
        // "1994-03-01T00:00:00" gives "1994". Anything but exactly four digits leaves the year
        // empty.
        std::string_view part = trim(std::string_view(*date).substr(0, date->find('-')));
        bool digits = part.size() == 4;
        for (char ch : part) digits = digits && ch >= '0' && ch <= '9';
        if (digits) g.year = std::string(part);
    }
    g.publisher = trimmed(r.child("Publisher"));
    g.developer = trimmed(r.child("Developer"));
    g.genre = trimmed(r.child("Genre"));
    g.region = trimmed(r.child("Region"));
    g.play_mode = trimmed(r.child("PlayMode"));
    if (const std::string* max = r.child("MaxPlayers")) {
        // Zero, negative and unreadable counts stay unset, so launchbox_players can return this
        // value without checking it again.
        if (auto n = parse_i32(trim(*max)); n && *n > 0) g.max_players = n;
    }
    if (const std::string* fav = r.child("Favorite")) g.favourite = vlm::text::ascii_lower(trim(*fav)) == "true";
    if (const std::string* rating = r.child("CommunityStarRating"))
        g.community_rating = parse_decimal_f32(trim(*rating)).value_or(0.0f);
    g.notes = trimmed(r.child("Notes"));
    if (const std::string* app = r.child("ApplicationPath")) {
        g.path = vlm::utf8::lossy(trim(*app));
        g.file_name = application_file_name(g.path);
    }
    // This has to come after <ApplicationPath>, which fills file_name. A game without a title is
    // stored under its file name, and one with neither is dropped.
    if (g.title.empty()) g.title = g.file_name;
    if (g.title.empty()) return std::nullopt;
    // The platform is thus never empty, which import_launchbox_file relies on: there an empty
    // current means that no game has been added yet.
    if (g.platform.empty()) g.platform = "Unknown";
    return g;
}

// The count is the first run of digits, so "2 Player Alternating" gives 2 and "1-4 Players" gives
// 1. A mode that starts with "single" gives 1 before digits are looked at, and one without digits
// gives none.
std::optional<std::int32_t> play_mode_players(std::string_view play_mode) {
    std::string lower = vlm::text::unicode_lower(play_mode);
    if (lower.starts_with("single")) return 1;
    std::size_t start = lower.find_first_of("0123456789");
    if (start == std::string::npos) return std::nullopt;
    std::size_t end = lower.find_first_not_of("0123456789", start);
    // When the digits reach the end of the text, end is npos and is passed on as the length, which
    // takes the rest. For "up to 4 players" start is 6 and end is 7, so one character is parsed.
    return parse_i32(std::string_view(lower).substr(start, end == std::string::npos ? end : end - start));
}

// The players of a game: from its play mode when that names a count, else
// from <MaxPlayers> (play modes in other languages, "Un Jugador",
// "Multijugador", and "Multiplayer" name none).
std::optional<std::int32_t> launchbox_players(const LaunchBoxGame& g) {
    if (auto n = play_mode_players(g.play_mode)) return n;
    return g.max_players;
}

// Turns empty text into an unset optional, for columns where a missing value should not be stored
// as an empty string.
std::optional<std::string> non_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// Progress of the whole batch while file i of n is read, with inner as the share of that file
// already read. The factor 0.9 keeps the last tenth of a file's slice for the work after reading.
// With i = 1, n = 4 and inner = 0.5 it gives 0.25 + 0.1125 = 0.3625; at inner = 1 it gives 0.475,
// still below the 0.5 at which the next file starts. n must not be 0, which holds for calls from
// inside the file loops.
float progress_fraction(std::size_t i, std::size_t n, float inner) {
    return static_cast<float>(i) / static_cast<float>(n) + 0.9f * inner / static_cast<float>(n);
}

// The files of a batch that were not imported, for its report and error.
class BatchFailures {
public:
    // Keeps a view of kind and a reference to the caller's shared pointer, so both must outlive
    // this object.
    BatchFailures(std::string_view kind, const SharedImportState& state) : kind_(kind), state_(state) {}

    // Notes a file that failed; false when the failure is the user's
    // cancel, which ends the batch.
    bool note(const std::string& file, const vlm::Error& error) {
        // Checked before anything is logged or recorded: whatever error arrives once a cancel was
        // requested counts as the cancel, and the file does not appear in the report as failed.
        if (import_cancel_requested(*state_)) return false;
        const std::string name = vlm::utf8::lossy(fs::path(file).filename().string());
        vlm::log::error(kLogTarget, fmt::format("[import] {}: file={} error={}", kind_, file, error.to_string()));
        note_system_not_imported(*state_, name);
        names_.push_back(name);
        // Only the latest error is kept. end() returns it for a batch of one, where it is the only
        // one; for larger batches it just marks that something failed.
        last_ = error;
        return true;
    }

    // The databases filled; a batch of one file ends with its error, and
    // one of several files none of which got in with the names of all.
    ImportResult end(std::vector<std::string> written, std::size_t tried) {
        // Without a failure the list is returned as it is, even when it is empty. With one, the
        // order of the checks matters: a single file returns its error even if some of its
        // platforms were written, while a larger batch succeeds as soon as one database was
        // written.
        if (!last_) return written;
        if (tried == 1) return vlm::fail(std::move(*last_));
        if (!written.empty()) return written;
        std::string names;
        for (const std::string& name : names_) names += (names.empty() ? "" : ", ") + name;
        return vlm::fail(fmt::format("{}{}", kNoFileImported, names));
    }

private:
    std::string_view kind_;
    const SharedImportState& state_;
    std::vector<std::string> names_;
    std::optional<vlm::Error> last_;
};

}  // namespace

namespace {

// The numbers match the bind calls in PlatformDb::add and must change together with them. OR
// IGNORE skips a row that breaks a uniqueness rule without an error, so a game already in the
// database does not stop the import.
constexpr std::string_view kLaunchBoxInsert =
    "INSERT OR IGNORE INTO games (name, filename, clone_of, year_id, publisher_id, genre_id, players_from, "
    "language_id, comment, rating, is_fav, times_played, memo_text, file_to_run) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, ?12, ?13)";

// One platform's database, open while its file is read.
struct PlatformDb {
    // The name that first opened this database. Other platforms may share it by path, so this
    // serves the log and is not a key.
    std::string platform;
    std::filesystem::path path;
    std::optional<SystemWriter> writer;
    std::optional<Statement> insert;  // after the writer: finalized before it closes
    // Caches of ids already looked up. They are kept per database, since an id from one database
    // means nothing in another.
    LookupCache years, publishers, genres;
    // Counts insert runs that gave no error, including rows that OR IGNORE skipped. It goes to the
    // log; the report takes its numbers from the writer.
    std::size_t games = 0;

    // path must be set before this is called. The writer is moved into its member first, then the
    // transaction begins and the insert is prepared on its connection. On failure insert stays
    // empty, so add() must not be called afterwards.
    vlm::Status open() {
        auto w = SystemWriter::open(path);
        if (!w) return vlm::fail(w.error());
        writer.emplace(std::move(*w));
        if (auto st = writer->begin(); !st) return st;
        auto stmt = writer->conn().prepare(kLaunchBoxInsert);
        if (!stmt) return vlm::fail(stmt.error());
        insert.emplace(std::move(*stmt));
        return {};
    }

    // Needs a successful open(), as it uses writer and insert unchecked. import_launchbox_file
    // ensures this by passing over every rank from the failed one on.
    vlm::Status add(const LaunchBoxGame& g) {
        Connection& conn = writer->conn();
        Statement& stmt = *insert;
        auto year = get_or_create_lookup_id(conn, "years", years, g.year);
        // The developer stands in when no publisher is given.
        auto publisher =
            get_or_create_lookup_id(conn, "publishers", publishers, g.publisher.empty() ? g.developer : g.publisher);
        std::string_view genre = g.genre;
        // Only the first of several genres is kept: "Action; Platform" is stored as "Action".
        // Without a ";" find gives npos and the whole text is used.
        auto genre_id = get_or_create_lookup_id(conn, "genres", genres, trim(genre.substr(0, genre.find(';'))));
        // The list is built before the loop starts, so every bind has run by the time the first
        // status is looked at; the first failed one is returned. Parameter 8, the language, is
        // bound to null.
        for (auto st : {stmt.bind(1, g.title), stmt.bind(2, g.file_name), stmt.bind(3, g.clone_of),
                        stmt.bind(4, year), stmt.bind(5, publisher), stmt.bind(6, genre_id),
                        stmt.bind(7, launchbox_players(g)), stmt.bind_null(8),
                        stmt.bind(9, non_empty(g.region)), stmt.bind(10, doubled_rating(g.community_rating)),
                        stmt.bind(11, std::int64_t{g.favourite ? 1 : 0}), stmt.bind(12, non_empty(g.notes)),
                        stmt.bind(13, non_empty(g.path))}) {
            if (!st) return st;
        }
        auto st = stmt.run();
        // Reset before the result is checked, so that the shared statement is left ready for the
        // next game whether or not this run failed.
        stmt.reset();
        if (!st) return st;
        ++games;
        // Each application path is a game of its own, whatever its file
        // is called (a PlayStation 3 game is its folder's "EBOOT.BIN").
        if (auto settled = writer->settle_path(g.path, g.file_name, g.title); !settled)
            return vlm::fail(settled.error());
        return {};
    }

    // The insert statement goes first, as it must not outlive the connection it was prepared on. A
    // category that cannot be stored does not fail the database, because that result is dropped on
    // purpose.
    vlm::Status finish(const std::string& category, ImportState& state) {
        insert.reset();
        if (auto st = writer->finish(); !st) return st;
        if (!category.empty()) (void)set_app_state(writer->db(), "category", category);
        vlm::log::info(kLogTarget, fmt::format("[import] LaunchBox: platform={} games={} db={}", platform, games,
                                               path.string()));
        // The counts are added only after the close has succeeded, so a database that fails here
        // adds nothing to the report.
        if (auto st = writer->close(); !st) return st;
        count_import_games(state, writer->added(), writer->already_there());
        return {};
    }
};

// One platform XML, read once: every platform's database is open from its
// first game to the end of the file, and the databases are finished in
// the order of their first games. A failure ends the file as if the
// platforms had been written one after the other: those before the failed
// one are read to the end and kept, it and the later ones are not.
vlm::Status import_launchbox_file(const std::string& file, const std::string& category, ImportState& state,
                                  const fs::path& data_folder, std::size_t i, std::size_t n,
                                  std::vector<std::string>& written) {
    auto in = LineReader::open(file, TextKind::Xml);
    if (!in) return vlm::fail(in.error());
    // The index in this list is the platform's rank, the order of first games.
    std::vector<std::unique_ptr<PlatformDb>> platforms;
    // Maps the platform name as written in the file to its rank. Two names can map to one rank
    // when they lead to the same database path.
    std::unordered_map<std::string, std::size_t> rank;
    // The lowest rank that has failed, with its error in failure. Ranks from this one on take no
    // more games and are not finished.
    std::optional<std::size_t> failed_rank;
    vlm::Status failure;
    std::string current;
    auto fail_at = [&](std::size_t r, vlm::Status st) {
        // A lower rank replaces a higher one. If rank 2 fails and rank 1 fails later, rank 1 and
        // its error stay, and only rank 0 is finished.
        if (!failed_rank || r < *failed_rank) {
            failed_rank = r;
            failure = std::move(st);
        }
    };
    // Platforms whose names give one file name share its database.
    auto platform_rank = [&](const std::string& platform) -> std::size_t {
        std::string db_name(trim(sanitize_system_name(platform)));
        // A platform name with nothing usable as a file name still gets a database.
        if (db_name.empty()) db_name = "LaunchBox";
        auto path = new_system_db_path(data_folder, db_name);
        if (path) {
            for (std::size_t r = 0; r < platforms.size(); ++r)
                if (platforms[r]->path == *path) return r;
        }
        const std::size_t r = platforms.size();
        // The entry is added even when no path could be made, so that the failure has a rank of
        // its own. It also keeps platforms from being empty, which would end the file as one
        // without games.
        platforms.push_back(std::make_unique<PlatformDb>());
        platforms.back()->platform = platform;
        if (!path) {
            fail_at(r, vlm::fail(path.error()));
            return r;
        }
        platforms.back()->path = *path;
        if (auto st = platforms.back()->open(); !st) fail_at(r, std::move(st));
        return r;
    };
    auto add = [&](LaunchBoxGame&& g) {
        auto it = rank.find(g.platform);
        if (it == rank.end()) {
            // A platform first seen after a failure comes after the failed
            // one in the order of first games.
            if (failed_rank) return;
            // Shown before platform_rank opens the database, so the new platform's name is up
            // while that runs.
            set_import_running(state, "launchbox:" + g.platform, progress_fraction(i, n, in->fraction()));
            it = rank.emplace(g.platform, platform_rank(g.platform)).first;
        }
        const std::size_t r = it->second;
        // Ranks below the failed one still take their games. With a failure at rank 1, a later
        // game of rank 0 is added and one of rank 1 or 2 is passed over.
        if (failed_rank && r >= *failed_rank) return;
        current = g.platform;
        if (auto st = platforms[r]->add(g); !st) fail_at(r, std::move(st));
    };
    // The callback reports success even when add() has recorded a failure. Stopping the reader
    // there would cut off the platforms before the failed one, which are to be read to the end.
    XmlRecordReader reader("Game", [&](const XmlRecord& r) {
        if (auto game = launchbox_game(r)) add(std::move(*game));
        return vlm::Status();
    });
    // Stays quiet until a first game has been added; until then the text set by import_launchbox,
    // with the file's name, remains.
    auto read = read_xml(*in, file, reader, state, [&](float share) {
        if (!current.empty()) set_import_running(state, "launchbox:" + current, progress_fraction(i, n, share));
    });
    // A file that cannot be read to its end returns before the loop below, so none of its
    // databases is finished or listed as written.
    if (!read) return read;
    // Reached when no record gave a game with a title or a file name.
    if (platforms.empty()) return vlm::fail(fmt::format("{}{}", kNoGameFound, file));
    // With a failure at rank 0 this is 0 and nothing is finished.
    const std::size_t kept = failed_rank ? *failed_rank : platforms.size();
    for (std::size_t r = 0; r < kept; ++r) {
        // An error here ends the file at once and takes the place of a failure recorded while
        // reading. The databases already finished stay in written.
        if (auto st = platforms[r]->finish(category, state); !st) return st;
        written.push_back(platforms[r]->path.string());
    }
    // Still the default success status if no platform failed.
    return failure;
}

}  // namespace

ImportResult import_launchbox(const std::vector<std::string>& files, const std::string& category,
                              const SharedImportState& state, const fs::path& data_folder) {
    std::vector<std::string> written;
    BatchFailures failures("LaunchBox", state);
    const std::size_t n = files.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& file = files[i];
        if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
        set_import_running(*state, "launchbox:" + file_stem_text(file),
                           static_cast<float>(i) / static_cast<float>(n));
        // written is filled by reference, not returned, so the databases finished before a failure
        // in the same file are kept in the batch's list.
        if (auto st = import_launchbox_file(file, category, *state, data_folder, i, n, written); !st) {
            if (!failures.note(file, st.error())) return vlm::fail(cancelled_error());
        }
    }
    return failures.end(std::move(written), n);
}

// ---- Attract Mode.

namespace {

// Position of each column in a row, taken from the header. An unset one means the list has no such
// column, and its field is then read as empty text.
struct RomlistColumns {
    std::optional<std::size_t> name, title, cloneof, year, manufacturer, category, players, control, language,
        region, rating;
};

std::vector<std::string> split_row(std::string_view line);

// Columns are found by name, so their order is free and unknown ones are ignored:
// "#Name;Title;Emulator" gives name 0 and title 1. Case does not matter, but spaces around a name
// are not trimmed, and of two columns with the same name the first wins.
RomlistColumns read_header(std::string_view line) {
    while (line.starts_with('#')) line.remove_prefix(1);
    const std::vector<std::string> fields = split_row(line);
    auto find = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (vlm::text::ascii_iequals(fields[i], name)) return i;
        return std::nullopt;
    };
    RomlistColumns c;
    c.name = find("name");
    c.title = find("title");
    c.cloneof = find("cloneof");
    c.year = find("year");
    c.manufacturer = find("manufacturer");
    c.category = find("category");
    c.players = find("players");
    c.control = find("control");
    c.language = find("language");
    c.region = find("region");
    c.rating = find("rating");
    return c;
}

// Gives one field more than there are semicolons, with empty ones kept so that positions match the
// header: "a;;b" gives three fields, "a;" two and an empty line one. There is no quoting, so a ";"
// always separates.
std::vector<std::string> split_row(std::string_view line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t semi = line.find(';', start);
        std::string_view piece = line.substr(start, semi == std::string_view::npos ? semi : semi - start);
        while (piece.ends_with('\r')) piece.remove_suffix(1);
        out.emplace_back(piece);
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    return out;
}

// Cuts towards zero, so "7.9" gives 7 and "-0.5" gives 0. Text that is not a number gives no
// rating.
std::optional<std::int32_t> truncated_rating(std::string_view text) {
    auto v = parse_decimal_f32(text);
    if (!v) return std::nullopt;
    double t = std::trunc(static_cast<double>(*v));
    // Converting a floating value outside the integer's range is undefined in C++, so values at or
    // past the limits are set to them before the cast.
    if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

}  // namespace

ImportResult import_attract_mode(const std::vector<std::string>& files, const std::string& category,
                                 const SharedImportState& state, const fs::path& data_folder) {
    std::vector<std::string> written;
    BatchFailures failures("AttractMode", state);
    const std::size_t n = files.size();
    // The numbers match the binds in the row handler below. Favourite and times played are the
    // fixed zeros at the end, as no column is read for them.
    static constexpr std::string_view kInsert =
        "INSERT OR IGNORE INTO games (name, filename, clone_of, year_id, publisher_id, genre_id, players_from, "
        "control, language_id, comment, rating, is_fav, times_played) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, 0)";
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& file = files[i];
        if (import_cancel_requested(*state)) return vlm::fail(cancelled_error());
        // Holds the import of one file, so that an early return ends just that file; the loop
        // below it then decides whether the batch goes on.
        auto one = [&]() -> vlm::Status {
            const std::string stem = file_stem_text(file);
            set_import_running(*state, "attract:" + stem, static_cast<float>(i) / static_cast<float>(n));
            auto in = LineReader::open(file);
            if (!in) return vlm::fail(in.error());
            // The first line is taken as the header, and the rows cannot be read without it. A
            // file without lines gives an empty header, so no columns; the status check after it
            // tells a read error from such a file.
            RomlistColumns cols = read_header(strip_line_end(in->next().value_or("")));
            if (auto st = in->status(); !st) return vlm::fail(st.error());
            std::string system_name = stem;
            // "Nintendo_64.txt" becomes the system "Nintendo 64".
            for (char& ch : system_name)
                if (ch == '_') ch = ' ';
            auto path = new_system_db_path(data_folder, system_name);
            if (!path) return vlm::fail(path.error());
            auto writer = SystemWriter::open(*path);
            if (!writer) return vlm::fail(writer.error());
            // Made anew for each file, because the ids belong to the database opened for it.
            LookupCache years, publishers, genres, languages;
            if (auto st = writer->begin(); !st) return vlm::fail(st.error());
            // Inside the transaction: a list that fails leaves an existing
            // system's category as it was.
            if (!category.empty()) (void)set_app_state(writer->db(), "category", category);
            auto stmt = writer->conn().prepare(kInsert);
            if (!stmt) return vlm::fail(stmt.error());
            // g_count counts rows with at least two fields and goes to the log. named counts those
            // that also have a title or a name, and decides whether the file held any game.
            std::size_t g_count = 0, named = 0;
            auto insert = [&](std::string_view line) -> vlm::Status {
                // Attract Mode reads a line that starts with "#" as a
                // comment (its header is one): owners put games aside so.
                if (line.starts_with('#')) return {};
                const std::vector<std::string> row = split_row(strip_line_end(line));
                // A blank line splits into one field and is passed over here.
                if (row.size() < 2) return {};
                ++g_count;
                // A column missing from the header and a row too short to reach it both give empty
                // text, so short rows are imported with what they have.
                auto field = [&](const std::optional<std::size_t>& col) -> std::string {
                    if (!col || *col >= row.size()) return {};
                    return std::string(trim(row[*col]));
                };
                std::string title = field(cols.title), name = field(cols.name);
                // The title is what gets stored as the game's name, while the name column goes in
                // as the file name: "sf2;Street Fighter II" is stored as "Street Fighter II" with
                // the file name "sf2". Without a title, the name serves as both.
                const std::string& game_name = title.empty() ? name : title;
                if (game_name.empty()) return {};
                ++named;
                Connection& conn = writer->conn();
                auto year = get_or_create_lookup_id(conn, "years", years, field(cols.year));
                auto publisher = get_or_create_lookup_id(conn, "publishers", publishers, field(cols.manufacturer));
                auto genre = get_or_create_lookup_id(conn, "genres", genres, field(cols.category));
                auto language = get_or_create_lookup_id(conn, "languages", languages, field(cols.language));
                for (auto st : {stmt->bind(1, game_name), stmt->bind(2, name), stmt->bind(3, non_empty(field(cols.cloneof))),
                                stmt->bind(4, year), stmt->bind(5, publisher), stmt->bind(6, genre),
                                stmt->bind(7, player_count(field(cols.players))),
                                stmt->bind(8, attract_mode_control_code(field(cols.control))), stmt->bind(9, language),
                                stmt->bind(10, non_empty(field(cols.region))),
                                stmt->bind(11, truncated_rating(field(cols.rating)))}) {
                    if (!st) return st;
                }
                auto st = stmt->run();
                stmt->reset();
                if (!st) return st;
                if (auto settled = writer->settle(name, game_name); !settled) return vlm::fail(settled.error());
                return {};
            };
            // The header line has already been taken from in, so reading goes on with the first
            // row after it.
            auto read = read_pieces(*in, "\n", *state, insert, [&](float share) {
                set_import_running(*state, "attract:" + system_name, progress_fraction(i, n, share));
            });
            if (!read) return vlm::fail(read.error());
            // Returned before writer->finish(), so a list without a named game is not finished as
            // a system.
            if (named == 0) return vlm::fail(fmt::format("{}{}", kNoGameFound, file));
            *stmt = Statement();
            // The insert statement has been replaced by an empty one above, which releases it
            // before the connection closes. The counts and the path are recorded after both calls
            // have succeeded, so a list that fails adds neither.
            if (auto st = writer->finish(); !st) return vlm::fail(st.error());
            if (auto st = writer->close(); !st) return vlm::fail(st.error());
            count_import_games(*state, writer->added(), writer->already_there());
            vlm::log::info(kLogTarget, fmt::format("[import] AttractMode: system={} games={} db={}", system_name, g_count,
                                                   path->string()));
            written.push_back(path->string());
            return {};
        };
        // A failed list is noted and the loop goes on with the next file, unless the error came
        // with a cancel, which ends the whole batch.
        if (auto st = one(); !st) {
            if (!failures.note(file, st.error())) return vlm::fail(cancelled_error());
        }
    }
    return failures.end(std::move(written), n);
}

}  // namespace vlm_desktop::db
