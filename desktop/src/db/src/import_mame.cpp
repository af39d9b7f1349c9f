// The MAME machine-list import.
#include "desktop/src/db/mame_import.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "common/log.h"
#include "common/process.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/db/collection_import.h"
#include "desktop/src/db/reader_text.h"
#include "desktop/src/db/src/import_common.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::db {

namespace fs = std::filesystem;
using namespace import_detail;

// Looks for the name directly followed by =" and returns what stands before the next quote, so
// "players" in <input players="2"> gives 2. Entities are not decoded. The result is a view into
// the line and must not outlive it. An absent attribute and a missing closing quote both give
// nothing.
std::optional<std::string_view> line_attr_value(std::string_view line, std::string_view name) {
    for (std::size_t pos = line.find(name); pos != std::string_view::npos; pos = line.find(name, pos + 1)) {
        std::size_t after = pos + name.size();
        if (line.substr(after, 2) != "=\"") continue;
        std::size_t start = after + 2;
        std::size_t end = line.find('"', start);
        if (end == std::string_view::npos) return std::nullopt;
        return line.substr(start, end - start);
    }
    return std::nullopt;
}

namespace {

// An absent attribute and one that is not a number look the same to the caller; feed_line tests
// for presence first where the difference matters.
std::optional<std::int32_t> attr_i32(std::string_view line, std::string_view name) {
    auto v = line_attr_value(line, name);
    return v ? parse_i32(*v) : std::nullopt;
}

// The inner text of "<tag>...</tag>" standing alone on a line.
std::optional<std::string_view> whole_element(std::string_view line, std::string_view open, std::string_view close) {
    // The length test rules out tags that overlap, so the subtraction below cannot wrap. For
    // <year>1985</year> it is 17 - 6 - 7 = 4 characters. An element with no text gives an empty
    // view, not nothing.
    if (line.size() < open.size() + close.size() || !line.starts_with(open) || !line.ends_with(close))
        return std::nullopt;
    return line.substr(open.size(), line.size() - open.size() - close.size());
}

// The comparison is exact, so the caller passes text already in lower case to match the lower-case
// parts.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> parts) {
    for (auto p : parts)
        if (text.find(p) != std::string::npos) return true;
    return false;
}

}  // namespace

// Room is reserved up front so that the list seldom has to move its machines while it grows.
MameListReader::MameListReader(const MameImportOptions& options) : options_(options) { machines_.reserve(40000); }

// Takes one line at a time, in document order, and keeps its place between calls: in_machine_
// tells whether a machine is open, and open_ which text element continues over several lines. Each
// element is expected to start on its own line, as there is no general XML parsing here.
void MameListReader::feed_line(std::string_view raw) {
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string_view line = trim(raw);
    // A new machine tag starts from a blank record, even when the one before was never closed;
    // that one is then lost. The space after the word keeps longer tag names from matching.
    if (line.size() >= 9 && line.starts_with("<machine ")) {
        current_ = MameMachine{};
        in_machine_ = true;
        open_ = Open::None;
        if (auto v = line_attr_value(line, "name")) current_.name = std::string(*v);
        if (auto v = line_attr_value(line, "cloneof")) current_.clone_of = std::string(*v);
        // The comparisons set the defaults: with the attribute absent, == "yes" is false and !=
        // "no" is true. A machine is therefore runnable, and not a BIOS, mechanical or mature,
        // unless the line says otherwise.
        current_.is_bios = line_attr_value(line, "isbios") == "yes";
        current_.runnable = line_attr_value(line, "runnable") != "no";
        current_.is_mechanical = line_attr_value(line, "ismechanical") == "yes";
        current_.is_mature = line_attr_value(line, "ismature") == "yes";
        return;
    }
    if (!in_machine_) return;
    // While a text element is open, every line up to its closing tag is content, so this comes
    // before the tests for other tags.
    switch (open_) {
        case Open::Description:
            if (line == "</description>")
                open_ = Open::None;
            else
                current_.description += line;
            return;
        case Open::Year:
        case Open::Manufacturer: {
            auto& field = open_ == Open::Year ? current_.year : current_.manufacturer;
            if (line == (open_ == Open::Year ? "</year>" : "</manufacturer>")) {
                open_ = Open::None;
            } else if (std::string decoded = decode_html_entities(line); !decoded.empty()) {
                // The field comes into being with its first text, so an element with nothing in it
                // stays unset and gets no publisher or year row later. Further lines are joined on
                // without a space.
                if (!field) field.emplace();
                *field += decoded;
            }
            return;
        }
        case Open::None:
            break;
    }
    if (line == "</machine>") {
        close_machine();
        return;
    }
    // The bare opening tag means the text follows on later lines; otherwise the element must be
    // whole on this line.
    if (line == "<description>") {
        open_ = Open::Description;
    } else if (auto d = whole_element(line, "<description>", "</description>")) {
        current_.description = decode_html_entities(*d);
    } else if (line == "<year>") {
        open_ = Open::Year;
    } else if (auto y = whole_element(line, "<year>", "</year>")) {
        if (!y->empty()) current_.year = decode_html_entities(*y);
    } else if (line == "<manufacturer>") {
        open_ = Open::Manufacturer;
    } else if (auto m = whole_element(line, "<manufacturer>", "</manufacturer>")) {
        if (!m->empty()) current_.manufacturer = decode_html_entities(*m);
    } else if (line.starts_with("<input ")) {
        // Testing for the attribute first keeps an input line without it from clearing a count
        // already read.
        if (line_attr_value(line, "players")) current_.players = attr_i32(line, "players");
        if (line_attr_value(line, "buttons")) current_.buttons = attr_i32(line, "buttons");
    } else if (line.starts_with("<control ")) {
        // The first control that has a type decides; those of later players are ignored.
        if (!current_.control_type) {
            if (auto t = line_attr_value(line, "type")) current_.control_type = std::string(*t);
        }
    } else if (line.starts_with("<display ")) {
        // The first display with a readable rotation decides, so a second screen does not change
        // the orientation in the notes.
        if (!current_.rotate) current_.rotate = attr_i32(line, "rotate");
    } else if (line.starts_with("<sound ")) {
        if (line_attr_value(line, "channels")) current_.channels = attr_i32(line, "channels");
    } else if (line.starts_with("<driver ")) {
        if (auto s = line_attr_value(line, "status")) current_.driver_status = std::string(*s);
        if (auto e = line_attr_value(line, "emulation")) current_.driver_emulation = std::string(*e);
    }
}

// Says whether the options leave this machine out. The flags are tested first, which spares
// lowering the description for machines they already reject.
bool MameListReader::skipped(const MameMachine& m) const {
    const MameImportOptions& o = options_;
    if (o.skip_not_working && m.driver_status == "preliminary") return true;
    if (o.skip_mechanical && m.is_mechanical) return true;
    if (o.skip_mature && m.is_mature) return true;
    // Mode 1 drops clones here; mode 2 keeps them and is handled in close_machine.
    if (o.clone_mode == 1 && m.clone_of) return true;
    const std::string d = vlm::text::unicode_lower(m.description);
    // The patterns are plain substrings of the lowered description. "(prototype" has no closing
    // bracket so that "(Prototype, 1992)" matches too.
    return (o.skip_prototypes && contains_any(d, {"(prototype", "(proto)"})) ||
           (o.skip_bootlegs && contains_any(d, {"bootleg", "(bl)"})) || (o.skip_hacks && contains_any(d, {"hack)"})) ||
           (o.skip_casino && contains_any(d, {"casino"})) ||
           (o.skip_fruit_machines && contains_any(d, {"fruit machine", "fruit mach", "(fm)"})) ||
           (o.skip_medal && contains_any(d, {"medal game", "redemption"})) ||
           (o.skip_tabletop && contains_any(d, {"tabletop", "table top"})) ||
           (o.skip_playchoice && contains_any(d, {"playchoice", "play choice"})) ||
           (o.skip_mahjong && contains_any(d, {"mahjong", "mah-jong", "mah jong"})) ||
           (o.skip_quiz && contains_any(d, {"quiz"}));
}

// Filtering waits for the closing tag because the description and driver status arrive after the
// opening one. The reader's state is reset before any return, so a rejected machine leaves nothing
// behind for the next.
void MameListReader::close_machine() {
    MameMachine m = std::move(current_);
    current_ = MameMachine{};
    in_machine_ = false;
    open_ = Open::None;
    if (!m.runnable || m.is_bios || m.name.empty() || m.description.empty() || skipped(m)) return;
    // In mode 2 a clone stays in the list but loses the link to its parent, and so is stored like
    // any other game.
    if (options_.clone_mode == 2) m.clone_of.reset();
    machines_.push_back(std::move(m));
}

// Maps machine names to their top category. Only lines inside [Category] count, and when a name
// comes twice the later line wins.
std::unordered_map<std::string, std::string> parse_catver(std::string_view text) {
    std::unordered_map<std::string, std::string> map;
    bool in_section = false;
    for (std::string_view raw : split_lines(text)) {
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        std::string_view line = trim(raw);
        if (line == "[Category]") {
            in_section = true;
            continue;
        }
        // Any other section header ends the category section; a second [Category] header would
        // open it again.
        if (line.starts_with('[')) {
            in_section = false;
            continue;
        }
        if (!in_section) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty()) continue;
        // For "pacman=Maze / Collect *" the loop takes off the " *", leaving "Maze / Collect", and
        // the cut at the first " / " leaves "Maze".
        std::string_view category = trim(line.substr(eq + 1));
        while (category.ends_with(" *")) category.remove_suffix(2);
        category = trim(category);
        // Without a " / " the search gives npos and the whole text is kept.
        category = category.substr(0, category.find(" / "));
        map[std::string(key)] = std::string(category);
    }
    return map;
}

vlm::Result<fs::path> find_mame(const fs::path& data_folder) {
    return vlm::find_tool(data_folder, "mame", {"/usr/games"});
}

namespace {

struct MameRun {
    std::vector<MameMachine> machines;
};

// Runs MAME and classifies its output while it comes.
vlm::Result<MameRun> run_listxml(const std::string& mame_path, const MameImportOptions& options, ImportState& state) {
    // Links in the path are resolved before the start; when that fails, the path is used as given.
    std::error_code ec;
    fs::path program = fs::canonical(mame_path, ec);
    if (ec) program = mame_path;
    vlm::ProcessOptions opts;
    opts.argv = {program.string(), "-listxml"};
    // Standard output is read below as it comes, while the error output is kept aside for the
    // messages after the process has ended.
    opts.in = vlm::Stdio::discard;
    opts.out = vlm::Stdio::pipe;
    opts.err = vlm::Stdio::capture;
    auto proc = vlm::Process::spawn(opts);
    if (!proc) return vlm::fail(vlm::Error(fmt::format("Error al ejecutar mame.exe: {}", mame_path), proc.error()));

    MameListReader reader(options);
    // Holds the unfinished end of the last read until the rest of that line arrives.
    std::string pending;
    std::uint64_t bytes = 0, lines = 0;
    char buffer[1 << 16];
    const int fd = proc->stdout_fd();
    // The kill comes before the wait, which would otherwise last until MAME finished by itself.
    // The wait collects the ended process.
    auto cancelled = [&] {
        proc->kill();
        proc->wait();
        return vlm::fail(cancelled_error());
    };
    while (true) {
        // A MAME that prints nothing for a while still hears the cancel.
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, 100);
        // An interrupted poll is treated like a timeout: the cancel is looked at and the wait
        // begins again. Other errors end the reading.
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            if (import_cancel_requested(state)) return cancelled();
            continue;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the output. A read error leaves the loop as well, and the exit status
        // is judged after it.
        if (n <= 0) break;
        bytes += static_cast<std::uint64_t>(n);
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // Only complete lines are passed on. If one read ends in "<year>19" and the next begins
        // with "85</year>", the reader still sees one line. The same holds for a character whose
        // bytes are split between reads.
        for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
            std::string_view line(pending.data() + start, nl - start);
            // Valid text goes to the reader without a copy; only a broken line is rebuilt.
            if (vlm::utf8::valid(line))
                reader.feed_line(line);
            else
                reader.feed_line(vlm::utf8::lossy(line));
            start = nl + 1;
            // A steady stream seldom reaches the poll timeout, so the cancel is also looked at
            // every 4096 lines.
            if (++lines % 4096 == 0 && import_cancel_requested(state)) return cancelled();
        }
        // The used lines are removed once for each read, not once for each line, which would shift
        // the buffer again and again.
        pending.erase(0, start);
    }
    // The last line may come without a line break.
    if (!pending.empty()) reader.feed_line(vlm::utf8::lossy(pending));
    vlm::ExitStatus status = proc->wait();
    const std::string err = vlm::utf8::lossy(proc->stderr_text());
    // The cancel is tested before the output and the exit status, so that a cancelled run is not
    // reported as a MAME failure.
    if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
    if (bytes == 0) return vlm::fail(fmt::format("mame -listxml no produjo salida.\nStderr: {}", err));
    // A list cut short by a crash or a kill must not pass for the whole.
    if (!status.success())
        return vlm::fail(fmt::format("mame -listxml terminó con error ({}).\nStderr: {}", status.describe(), err));
    return MameRun{std::move(reader.machines())};
}

// Distinct texts sorted by bytes, numbered from 1, written in one
// transaction; rows that fail are passed over.
using IdMap = std::unordered_map<std::string, std::int64_t>;

// Ids follow the sorted order, so {"Atari", "Capcom"} become 1 and 2, and equal sets get equal ids
// in any table. The table name is put into the text because SQL cannot bind it. An error return
// can leave the transaction open; import_mame_listxml rolls it back.
vlm::Status write_numbered(Connection& conn, const std::set<std::string>& names, std::string_view table, IdMap& ids) {
    if (auto st = conn.exec("BEGIN;"); !st) return st;
    auto stmt = conn.prepare(fmt::format("INSERT OR IGNORE INTO {} (id, name) VALUES (?1, ?2)", table));
    if (!stmt) return vlm::fail(stmt.error());
    std::int64_t id = 0;
    for (const auto& name : names) {
        ++id;
        if (stmt->bind(1, id) && stmt->bind(2, name)) (void)stmt->run();
        stmt->reset();
        // The id is recorded even when the row was refused, and the number is not used again.
        ids.emplace(name, id);
    }
    *stmt = Statement();
    return conn.exec("COMMIT;");
}

// No type at all gives null, while a type outside the list, such as "joy", gives 0.
std::optional<int> mame_control_code(const std::optional<std::string>& type) {
    if (!type) return std::nullopt;
    static const std::pair<std::string_view, int> kCodes[] = {{"keyboard", 1}, {"mouse", 2},  {"trackball", 3},
                                                              {"doublejoy", 4}, {"paddle", 5}, {"lightgun", 6}};
    for (auto [text, code] : kCodes)
        if (*type == text) return code;
    return 0;
}

// Builds the comment column. Rotation 90, 2 channels and emulation "imperfect" give "Vertical · 2
// ch · emu: imperfect". Rotation 180 adds no word, and with nothing to say the column stays null.
std::optional<std::string> machine_notes(const MameMachine& m) {
    std::vector<std::string> notes;
    if (m.rotate == 0) notes.emplace_back("Horizontal");
    if (m.rotate == 90 || m.rotate == 270) notes.emplace_back("Vertical");
    if (m.channels && *m.channels > 0) notes.push_back(fmt::format("{} ch", *m.channels));
    if (!m.driver_emulation.empty() && m.driver_emulation != "good")
        notes.push_back(fmt::format("emu: {}", m.driver_emulation));
    if (notes.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? " · " : "") + notes[i];
    return out;
}

// A missing key and a key not in the map both become null in the games row.
template <class Map>
std::optional<std::int64_t> id_of(const Map& map, const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    auto it = map.find(*key);
    return it == map.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

// Fills the lookup tables before the games, since each game row stores their ids. On an error or a
// cancel it may return inside an open transaction, which the caller must end.
vlm::Status write_mame_database(Connection& conn, std::vector<MameMachine>& machines, const MameImportOptions& options,
                                ImportState& state, std::size_t& inserted) {
    // These settings come before the first BEGIN: SQLite does not change foreign_keys or enter WAL
    // inside a transaction.
    if (auto st = conn.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = OFF;"); !st)
        return st;
    if (auto st = conn.exec("DROP TABLE IF EXISTS extras; DROP TABLE IF EXISTS games; DROP TABLE IF EXISTS genres; "
                            "DROP TABLE IF EXISTS years; DROP TABLE IF EXISTS publishers; "
                            "DROP TABLE IF EXISTS developers; DROP TABLE IF EXISTS programmers; "
                            "DROP TABLE IF EXISTS artists; DROP TABLE IF EXISTS musicians; "
                            "DROP TABLE IF EXISTS languages; DROP TABLE IF EXISTS rarities; "
                            "DROP TABLE IF EXISTS difficulty; DROP TABLE IF EXISTS crackers; "
                            "DROP TABLE IF EXISTS licenses; DROP TABLE IF EXISTS pgenres;");
        !st)
        return st;
    if (auto st = ensure_schema(conn); !st) return st;

    std::set<std::string> makers, years;
    for (const auto& m : machines) {
        if (m.manufacturer) makers.insert(*m.manufacturer);
        if (m.year) years.insert(*m.year);
    }
    IdMap publishers, year_ids, developers;
    if (auto st = write_numbered(conn, makers, "publishers", publishers); !st) return st;
    if (auto st = write_numbered(conn, years, "years", year_ids); !st) return st;
    // Publishers and developers are written from the same set and so share their numbering. The
    // game rows rely on this.
    if (auto st = write_numbered(conn, makers, "developers", developers); !st) return st;

    std::unordered_map<std::string, std::string> catver;
    IdMap genres;
    // The category file is optional. When it cannot be read, a warning is logged and the games are
    // imported without genres.
    if (options.catver_path && !trim(*options.catver_path).empty()) {
        auto text = read_text_file(*options.catver_path);
        if (!text) {
            const vlm::Error* cause = text.error().cause();
            vlm::log::warn(kLogTarget, fmt::format("[MAME] No se pudo leer catver.ini '{}': {}", *options.catver_path,
                                                   cause ? cause->message() : text.error().message()));
        } else {
            catver = parse_catver(*text);
        }
    }
    if (!catver.empty()) {
        std::set<std::string> categories;
        // Categories are taken from the whole file, including those of machines that are not
        // imported.
        for (const auto& [machine, category] : catver) categories.insert(category);
        if (auto st = write_numbered(conn, categories, "genres", genres); !st) return st;
    }

    if (auto st = conn.exec("BEGIN;"); !st) return st;
    auto stmt = conn.prepare(
        "INSERT OR REPLACE INTO games (id, name, filename, publisher_id, developer_id, year_id, genre_id, "
        "players_from, clone_of, comment, version, control, is_fav, times_played, is_classic, is_adult) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, 0, 0, 0)");
    if (!stmt) return vlm::fail(stmt.error());
    const std::size_t n = machines.size();
    for (std::size_t i = 0; i < n; ++i) {
        const MameMachine& m = machines[i];
        std::optional<std::string> category;
        if (auto it = catver.find(m.name); it != catver.end()) category = it->second;
        auto publisher = id_of(publishers, m.manufacturer);
        std::optional<std::string> version;
        // The button count goes into the version column, 6 buttons as "6b"; zero or unknown stays
        // null.
        if (m.buttons && *m.buttons > 0) version = fmt::format("{}b", *m.buttons);
        vlm::Status st;
        // The binds run in the order written, and the first error is kept. The same publisher id
        // fills both the publisher and the developer column.
        for (auto b : {stmt->bind(1, static_cast<std::int64_t>(i + 1)), stmt->bind(2, m.description),
                       stmt->bind(3, m.name), stmt->bind(4, publisher), stmt->bind(5, publisher),
                       stmt->bind(6, id_of(year_ids, m.year)), stmt->bind(7, id_of(genres, category)),
                       stmt->bind(8, m.players), stmt->bind(9, m.clone_of), stmt->bind(10, machine_notes(m)),
                       stmt->bind(11, version), stmt->bind(12, mame_control_code(m.control_type))}) {
            if (st && !b) st = b;
        }
        // The row is run only when all its values were bound. A failed row is logged and skipped,
        // and the import goes on.
        if (st) st = stmt->run();
        stmt->reset();
        if (st)
            ++inserted;
        else
            vlm::log::warn(kLogTarget, fmt::format("MAME insert error for '{}': {}", m.name, st.error().to_string()));
        // Progress moves from 0.30 towards 0.95: with 10000 machines, row 4000 reports 0.30 + 0.65
        // * 0.4 = 0.56. A cancel is also noticed only at these steps.
        if (i % 2000 == 0) {
            if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
            set_import_running(state, fmt::format("count:{}", n),
                               0.30f + 0.65f * static_cast<float>(i) / static_cast<float>(std::max<std::size_t>(n, 1)));
        }
    }
    *stmt = Statement();
    return conn.exec("COMMIT;");
}

}  // namespace

// Checks the input, runs MAME, and only then creates the database, so a failed or cancelled
// listing leaves no file to remove. On success it returns the path of the new database.
vlm::Result<std::string> import_mame_listxml(const std::string& mame_path, const MameImportOptions& options,
                                             const SharedImportState& state_handle, const fs::path& data_folder) {
    ImportState& state = *state_handle;
    std::error_code ec;
    if (mame_path.empty() || !fs::exists(mame_path, ec))
        return vlm::fail(
            fmt::format("No se encontró mame.exe en:\n  {}\n\nConfigurá la ruta en Preferencias → MAME.", mame_path));
    std::string name(trim(options.system_name));
    if (name.empty()) return vlm::fail("El nombre del sistema no puede estar vacío.");
    if (data_folder.empty()) return vlm::fail("No se pudo obtener el path del ejecutable");
    auto path = new_system_db_path(data_folder, name);
    if (!path) return vlm::fail(path.error());
    const std::string db_path = path->string();
    if (!vlm::utf8::valid(db_path)) return vlm::fail("Path inválido");
    // The status of the link itself is read, so a link that points nowhere also counts as an
    // existing file.
    if (fs::exists(fs::symlink_status(*path, ec)))
        return vlm::fail(fmt::format(
            "Ya existe una base de datos con ese nombre:\n  {}\n\nElegí otro nombre en el asistente de importación.",
            db_path));

    set_import_running(state, "mame:running", 0.05f);
    auto run = run_listxml(mame_path, options, state);
    if (!run) return vlm::fail(run.error());
    set_import_running(state, "mame:parsing", 0.15f);
    const std::size_t kept = run->machines.size();
    set_import_running(state, fmt::format("count:{}", kept), 0.30f);

    // Guarded from its creation: any failure from here removes the file.
    ImportGuard guard(*path);
    auto conn = Connection::open(db_path, OpenFlags::read_write_create);
    if (!conn) return vlm::fail(vlm::Error(fmt::format("No se pudo crear: {}", db_path), conn.error()));
    SystemDb db(std::move(*conn));
    std::size_t inserted = 0;
    auto written = write_mame_database(db.conn(), run->machines, options, state, inserted);
    if (written) {
        vlm::log::info(kLogTarget, fmt::format("[import] MAME: parsed={} inserted={} db={}", kept, inserted, db_path));
        set_import_running(state, "step:done", 0.98f);
        // A failure here fails the whole import, and the new file is removed like after any other
        // error.
        written = db.conn().exec("ANALYZE;");
    }
    // An early return from write_mame_database can leave its BEGIN open, so it is undone before
    // the connection closes.
    if (db.conn().in_transaction()) (void)db.conn().exec("ROLLBACK;");
    // The database is closed before the guard may delete its file and side files.
    db.close();
    if (!written) return vlm::fail(written.error());
    // Reached only when everything has worked; without this call the guard would remove the
    // finished database on return.
    guard.commit();
    return db_path;
}

}  // namespace vlm_desktop::db
