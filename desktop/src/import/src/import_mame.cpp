// The MAME machine-list import.
#include "desktop/src/import/mame_import.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/channel.h"
#include "common/log.h"
#include "common/process.h"
#include "common/text.h"
#include "common/thread.h"
#include "common/utf8.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/text.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/reader_text.h"
#include "desktop/src/import/src/import_common.h"
#include "desktop/src/import/src/index_stats.h"

namespace vlm_desktop::db {

namespace fs = std::filesystem;
using namespace import_detail;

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

std::optional<std::int32_t> attr_i32(std::string_view line, std::string_view name) {
    auto v = line_attr_value(line, name);
    return v ? parse_i32(*v) : std::nullopt;
}

// The inner text of "<tag>...</tag>" standing alone on a line.
std::optional<std::string_view> whole_element(std::string_view line, std::string_view open, std::string_view close) {
    if (line.size() < open.size() + close.size() || !line.starts_with(open) || !line.ends_with(close))
        return std::nullopt;
    return line.substr(open.size(), line.size() - open.size() - close.size());
}

// An old control name without its directions: "doublejoy8way" is "doublejoy".
std::string_view without_ways(std::string_view control) {
    for (std::string_view ways : {"2way", "4way", "8way"})
        if (control.size() > ways.size() && control.ends_with(ways))
            return control.substr(0, control.size() - ways.size());
    return control;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> parts) {
    for (auto p : parts)
        if (text.find(p) != std::string::npos) return true;
    return false;
}

}  // namespace

MameListReader::MameListReader(const MameImportOptions& options, Sink sink)
    : options_(options), sink_(std::move(sink)) {}

void MameListReader::feed_line(std::string_view raw) {
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string_view line = trim(raw);
    // MAME before 0.162 calls each machine a "game", with the same
    // attributes and children.
    if (line.starts_with("<machine ") || line.starts_with("<game ")) {
        current_ = MameMachine{};
        in_machine_ = true;
        seen_machine_ = true;
        open_ = Open::None;
        if (auto v = line_attr_value(line, "name")) current_.name = std::string(*v);
        if (auto v = line_attr_value(line, "cloneof")) current_.clone_of = std::string(*v);
        current_.is_bios = line_attr_value(line, "isbios") == "yes";
        current_.runnable = line_attr_value(line, "runnable") != "no";
        current_.is_mechanical = line_attr_value(line, "ismechanical") == "yes";
        current_.is_mature = line_attr_value(line, "ismature") == "yes";
        return;
    }
    if (!in_machine_) {
        // A machine element laid out otherwise is still a machine list
        // (whose machines this reader does not see).
        if (!seen_machine_)
            seen_machine_ = line.find("<machine ") != std::string_view::npos ||
                            line.find("<game ") != std::string_view::npos;
        return;
    }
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
                if (!field) field.emplace();
                *field += decoded;
            }
            return;
        }
        case Open::None:
            break;
    }
    if (line == "</machine>" || line == "</game>") {
        close_machine();
        return;
    }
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
        if (line_attr_value(line, "players")) current_.players = attr_i32(line, "players");
        if (line_attr_value(line, "buttons")) current_.buttons = attr_i32(line, "buttons");
        // Older lists name the control on the input ("joy8way",
        // "doublejoy4way") where newer ones give it a child of its own.
        if (!current_.control_type) {
            if (auto c = line_attr_value(line, "control")) current_.control_type = std::string(without_ways(*c));
        }
    } else if (line.starts_with("<control ")) {
        if (!current_.control_type) {
            if (auto t = line_attr_value(line, "type")) current_.control_type = std::string(*t);
        }
    } else if (line.starts_with("<display ")) {
        if (!current_.rotate) current_.rotate = attr_i32(line, "rotate");
    } else if (line.starts_with("<sound ")) {
        if (line_attr_value(line, "channels")) current_.channels = attr_i32(line, "channels");
    } else if (line.starts_with("<driver ")) {
        if (auto s = line_attr_value(line, "status")) current_.driver_status = std::string(*s);
        if (auto e = line_attr_value(line, "emulation")) current_.driver_emulation = std::string(*e);
    }
}

bool MameListReader::skipped(const MameMachine& m) const {
    const MameImportOptions& o = options_;
    if (o.skip_not_working && m.driver_status == "preliminary") return true;
    if (o.skip_mechanical && m.is_mechanical) return true;
    if (o.skip_mature && m.is_mature) return true;
    if (o.clone_mode == 1 && m.clone_of) return true;
    const std::string d = vlm::text::unicode_lower(m.description);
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

void MameListReader::close_machine() {
    MameMachine m = std::move(current_);
    current_ = MameMachine{};
    in_machine_ = false;
    open_ = Open::None;
    if (!m.runnable || m.is_bios || m.name.empty() || m.description.empty() || skipped(m)) return;
    if (options_.clone_mode == 2) m.clone_of.reset();
    sink_(std::move(m));
}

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
        if (line.starts_with('[')) {
            in_section = false;
            continue;
        }
        if (!in_section) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty()) continue;
        std::string_view category = trim(line.substr(eq + 1));
        while (category.ends_with(" *")) category.remove_suffix(2);
        category = trim(category);
        category = category.substr(0, category.find(" / "));
        map[std::string(key)] = std::string(category);
    }
    return map;
}

vlm::Result<fs::path> find_mame(const fs::path& data_folder) {
    return vlm::find_tool(data_folder, "mame", {"/usr/games"});
}

namespace {

// What MAME's output was, for the error of a list that gave no machine.
struct ListxmlOutput {
    bool machines = false;   // a machine's start line came
    std::string first_line;  // the first line that is not blank, trimmed
};

// The first line of the output as the error shows it.
constexpr std::size_t kFirstLineShown = 120;  // characters

// Runs MAME and gives each kept machine to `sink` while the output comes;
// MAME is killed at a cancel, and when `stopped` says so (the failure is
// then of no interest to the caller). `at_end` is called once the list's
// closing tag has come, before MAME has exited.
vlm::Status run_listxml(const std::string& mame_path, const MameImportOptions& options, ImportState& state,
                        MameListReader::Sink sink, const std::function<bool()>& stopped,
                        const std::function<void()>& at_end, ListxmlOutput& output) {
    std::error_code ec;
    fs::path program = fs::canonical(mame_path, ec);
    if (ec) program = mame_path;
    vlm::ProcessOptions opts;
    opts.argv = {program.string(), "-listxml"};
    opts.in = vlm::Stdio::discard;
    opts.out = vlm::Stdio::pipe;
    opts.err = vlm::Stdio::capture;
    auto proc = vlm::Process::spawn(opts);
    if (!proc) return vlm::fail(vlm::Error(fmt::format("Error al ejecutar mame.exe: {}", mame_path), proc.error()));

    MameListReader reader(options, std::move(sink));
    bool ended = false;
    bool first = true;
    auto feed = [&](std::string_view line) {
        if (first && !trim(line).empty()) {
            first = false;
            output.first_line = first_chars(trim(line), kFirstLineShown);
        }
        reader.feed_line(line);
        if (!ended && line.size() < 16 && trim(line) == "</mame>") {
            ended = true;
            at_end();
        }
    };
    std::string pending;
    std::uint64_t bytes = 0, lines = 0;
    constexpr std::size_t kPiece = 1 << 18;
    std::vector<char> buffer(kPiece);
    const int fd = proc->stdout_fd();
    // A wider pipe lets MAME print on while a piece is being worked on
    // (the system's limit may refuse it; the default pipe still works).
    (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    auto cancelled = [&] {
        proc->kill();
        proc->wait();
        return vlm::fail(cancelled_error());
    };
    auto given_up = [&] {
        proc->kill();
        proc->wait();
        return vlm::fail("the machines are no longer written");
    };
    while (true) {
        // A MAME that prints nothing for a while still hears the cancel.
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) {
            if (import_cancel_requested(state)) return cancelled();
            if (stopped()) return given_up();
            continue;
        }
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes += static_cast<std::uint64_t>(n);
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        // The whole lines of the piece are checked at once; a line is
        // checked on its own only when they are not all valid.
        const std::size_t whole = pending.rfind('\n');
        const bool valid = whole != std::string::npos && vlm::utf8::valid(std::string_view(pending).substr(0, whole));
        for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
            std::string_view line(pending.data() + start, nl - start);
            if (valid || vlm::utf8::valid(line))
                feed(line);
            else
                feed(vlm::utf8::lossy(line));
            start = nl + 1;
            if (++lines % 4096 == 0) {
                if (import_cancel_requested(state)) return cancelled();
                if (stopped()) return given_up();
            }
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) feed(vlm::utf8::lossy(pending));
    output.machines = reader.seen_machine();
    vlm::ExitStatus status = proc->wait();
    const std::string err = vlm::utf8::lossy(proc->stderr_text());
    if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
    if (bytes == 0) return vlm::fail(fmt::format("mame -listxml no produjo salida.\nStderr: {}", err));
    // A list cut short by a crash or a kill must not pass for the whole.
    if (!status.success())
        return vlm::fail(fmt::format("mame -listxml terminó con error ({}).\nStderr: {}", status.describe(), err));
    return {};
}

// Text to row id.
using IdMap = std::unordered_map<std::string, std::int64_t>;

// Distinct texts sorted by bytes, numbered from 1; rows that fail are
// passed over.
vlm::Status write_numbered(Connection& conn, const std::vector<std::string>& names, std::string_view table) {
    auto stmt = conn.prepare(fmt::format("INSERT OR IGNORE INTO {} (id, name) VALUES (?1, ?2)", table));
    if (!stmt) return vlm::fail(stmt.error());
    std::int64_t id = 0;
    for (const auto& name : names) {
        ++id;
        if (stmt->bind(1, id) && stmt->bind(2, name)) (void)stmt->run();
        stmt->reset();
    }
    return {};
}

std::optional<int> mame_control_code(const std::optional<std::string>& type) {
    if (!type) return std::nullopt;
    static const std::pair<std::string_view, int> kCodes[] = {{"keyboard", 1}, {"mouse", 2},  {"trackball", 3},
                                                              {"doublejoy", 4}, {"paddle", 5}, {"lightgun", 6}};
    for (auto [text, code] : kCodes)
        if (*type == text) return code;
    return 0;
}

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

// How many written rows carry each number of a column, and how many
// carry none.
class ValueCounts {
public:
    void count(std::optional<std::int64_t> id) {
        if (!id) {
            ++none_;
            return;
        }
        const auto at = static_cast<std::size_t>(*id - 1);
        if (at >= rows_.size()) rows_.resize(at + 1, 0);
        ++rows_[at];
    }
    std::uint64_t rows_of(std::int64_t id) const {
        const auto at = static_cast<std::size_t>(id - 1);
        return at < rows_.size() ? rows_[at] : 0;
    }
    // The numbers' counts in a new order: `order[i]` is the old number of
    // the new number i + 1.
    void renumber(const std::vector<std::int64_t>& order) {
        std::vector<std::uint64_t> rows(order.size(), 0);
        for (std::size_t i = 0; i < order.size(); ++i) rows[i] = rows_of(order[i]);
        rows_ = std::move(rows);
    }
    // The different values of the column among the rows, an absent one
    // counting as one value (as the index statistics count them).
    std::uint64_t distinct() const {
        std::uint64_t n = none_ ? 1 : 0;
        for (std::uint64_t r : rows_) n += r ? 1 : 0;
        return n;
    }

private:
    std::vector<std::uint64_t> rows_;  // by number, from 1
    std::uint64_t none_ = 0;
};

// The machines' makers and years are numbered in sorted order, which is
// known only once the whole list is read. While it streams in, each text
// has the number its rows carry: a new text takes the next free one, and
// `sort` gives every text met so far its place in sorted order, naming the
// numbers that moved so that their rows can follow. The numbers in use are
// always 1 to the count of texts.
class SortedIds {
public:
    // The number of `text` now; a text met for the first time is noted.
    std::optional<std::int64_t> id(const std::optional<std::string>& text) {
        if (!text) return std::nullopt;
        auto [it, fresh] = ids_.try_emplace(*text, static_cast<std::int64_t>(ids_.size() + 1));
        if (fresh) unsorted_ = true;
        return it->second;
    }
    // Counts a row written with `id`.
    void count_row(std::optional<std::int64_t> id) { rows_.count(id); }
    // Whether a text came since the last `sort`.
    bool unsorted() const { return unsorted_; }
    std::size_t size() const { return ids_.size(); }
    // The texts sorted by bytes (row i + 1 of the lookup table).
    std::vector<std::string> sorted() const {
        std::vector<std::string> names;
        names.reserve(ids_.size());
        for (const auto& [text, id] : ids_) names.push_back(text);
        std::sort(names.begin(), names.end());
        return names;
    }
    struct Moves {
        std::vector<std::pair<std::int64_t, std::int64_t>> numbers;  // (old, new)
        std::uint64_t rows = 0;                                       // written rows that carry them
    };
    Moves sort() {
        const std::vector<std::string> names = sorted();
        Moves moves;
        std::vector<std::int64_t> order(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::int64_t& id = ids_.at(names[i]);
            const auto now = static_cast<std::int64_t>(i + 1);
            order[i] = id;
            if (id != now) {
                moves.numbers.emplace_back(id, now);
                moves.rows += rows_.rows_of(id);
                id = now;
            }
        }
        rows_.renumber(order);
        unsorted_ = false;
        return moves;
    }
    const ValueCounts& rows() const { return rows_; }

private:
    IdMap ids_;
    ValueCounts rows_;
    bool unsorted_ = false;
};

// The new number of each old one (at old - 1) of the makers (0) and the
// years (1), for `vlm_moved(column, number)`.
struct MovedNumbers {
    std::vector<std::int64_t> of[2];
};

void moved_number(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER) {
        sqlite3_result_value(ctx, argv[1]);
        return;
    }
    const auto& moved = *static_cast<const MovedNumbers*>(sqlite3_user_data(ctx));
    const std::vector<std::int64_t>& table = moved.of[sqlite3_value_int(argv[0]) == 0 ? 0 : 1];
    const sqlite3_int64 old = sqlite3_value_int64(argv[1]);
    const bool known = old >= 1 && static_cast<std::uint64_t>(old) <= table.size();
    sqlite3_result_int64(ctx, known ? table[static_cast<std::size_t>(old - 1)] : old);
}

// Rows that move when a renumbering moves at most this many (or a quarter
// of the rows) keep their indexes; beyond that the two indexes on the
// renumbered columns are dropped and sorted again, which is quicker.
constexpr std::uint64_t kRowsMovedInPlace = 20000;

// The new database, filled while MAME's list streams in: the tables are
// made and the genres written first, and each kept machine is inserted,
// with every index of the games kept up to date, as it comes. Whenever the
// makers and years met so far have stayed the same for as many rows as
// came before, the rows are renumbered to their sorted order, so that a
// list whose makers and years all come early leaves `finish` nothing to
// move; the statistics of the games' indexes are counted as the rows go
// in. Once MAME is done, `finish` writes the makers and years, moves the
// rows whose numbers changed since and commits; `analyze` writes the
// statistics. Only a few small maps grow with the list.
class MameDbWriter {
public:
    MameDbWriter(Connection& conn, const MameImportOptions& options) : conn_(conn), options_(options) {}
    ~MameDbWriter() {
        if (file_ >= 0) ::close(file_);
    }
    MameDbWriter(const MameDbWriter&) = delete;
    MameDbWriter& operator=(const MameDbWriter&) = delete;

    vlm::Status start() {
        // A new file: the rollback journal has nothing to keep, and the
        // rows go straight into it instead of through a write-ahead log;
        // in memory, the journal of each insert costs no file writes.
        // Nothing is synced on the way: the file only takes the system's
        // name once it is whole and on disk (`flush_to_disk`), and one cut
        // short is thrown away, so its pages go to disk while MAME prints
        // and a single sync at the end waits for the last of them.
        // The whole file fits the page cache, so that the renumbering at
        // the end reads and writes no page twice.
        if (auto st = conn_.exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; "
                                 "PRAGMA foreign_keys = OFF; PRAGMA cache_size = -32768;");
            !st)
            return st;
        if (const char* file = sqlite3_db_filename(conn_.raw(), "main"); file && *file)
            file_ = ::open(file, O_RDONLY | O_CLOEXEC);
        if (auto st = conn_.exec("DROP TABLE IF EXISTS extras; DROP TABLE IF EXISTS games; DROP TABLE IF EXISTS genres; "
                                 "DROP TABLE IF EXISTS years; DROP TABLE IF EXISTS publishers; "
                                 "DROP TABLE IF EXISTS developers; DROP TABLE IF EXISTS programmers; "
                                 "DROP TABLE IF EXISTS artists; DROP TABLE IF EXISTS musicians; "
                                 "DROP TABLE IF EXISTS languages; DROP TABLE IF EXISTS rarities; "
                                 "DROP TABLE IF EXISTS difficulty; DROP TABLE IF EXISTS crackers; "
                                 "DROP TABLE IF EXISTS licenses; DROP TABLE IF EXISTS pgenres;");
            !st)
            return st;
        if (auto st = ensure_schema(conn_); !st) return st;
        if (auto st = conn_.exec("BEGIN;"); !st) return st;
        if (auto st = write_genres(); !st) return st;
        auto stmt = conn_.prepare(
            "INSERT OR REPLACE INTO games (id, name, filename, publisher_id, developer_id, year_id, genre_id, "
            "players_from, clone_of, comment, version, control, is_fav, times_played, is_classic, is_adult) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, 0, 0, 0)");
        if (!stmt) return vlm::fail(stmt.error());
        insert_.emplace(std::move(*stmt));
        return {};
    }

    // A game row for the machine; a row that fails is logged and left out.
    void add(const MameMachine& m) {
        if (!failed_) return;
        Statement& stmt = *insert_;
        ++kept_;
        std::optional<std::int64_t> genre;
        if (auto it = catver_.find(m.name); it != catver_.end()) genre = genres_.at(it->second);
        auto publisher = makers_.id(m.manufacturer);
        auto year = years_.id(m.year);
        std::optional<std::string> version;
        if (m.buttons && *m.buttons > 0) version = fmt::format("{}b", *m.buttons);
        vlm::Status st;
        for (auto b : {stmt.bind(1, static_cast<std::int64_t>(kept_)), stmt.bind(2, m.description),
                       stmt.bind(3, m.name), stmt.bind(4, publisher), stmt.bind(5, publisher), stmt.bind(6, year),
                       stmt.bind(7, genre), stmt.bind(8, m.players), stmt.bind(9, m.clone_of),
                       stmt.bind(10, machine_notes(m)), stmt.bind(11, version),
                       stmt.bind(12, mame_control_code(m.control_type))}) {
            if (st && !b) st = b;
        }
        if (st) st = stmt.run();
        stmt.reset();
        if (!st) {
            vlm::log::warn(kLogTarget, fmt::format("MAME insert error for '{}': {}", m.name, st.error().to_string()));
            return;
        }
        ++inserted_;
        makers_.count_row(publisher);
        years_.count_row(year);
        genre_rows_.count(genre);
        names_.add(nocase_hash(m.description));
        if (const std::size_t texts = makers_.size() + years_.size(); texts != texts_) {
            texts_ = texts;
            last_new_ = inserted_;
        }
        if ((makers_.unsorted() || years_.unsorted()) && inserted_ >= 2 * last_new_) failed_ = renumber();
    }

    // The first failure of a renumbering in `add`, which then adds no more.
    const vlm::Status& status() const { return failed_; }

    vlm::Status finish() {
        insert_.reset();
        if (auto st = write_numbered(conn_, makers_.sorted(), "publishers"); !st) return st;
        if (auto st = write_numbered(conn_, years_.sorted(), "years"); !st) return st;
        if (auto st = write_numbered(conn_, makers_.sorted(), "developers"); !st) return st;
        if (auto st = renumber(); !st) return st;
        if (auto st = conn_.exec("COMMIT;"); !st) return st;
        start_writeback();
        if (auto st = conn_.exec("DROP TABLE IF EXISTS temp.vlm_maker_ids; DROP TABLE IF EXISTS temp.vlm_year_ids;");
            !st)
            return st;
        return conn_.exec("PRAGMA journal_mode = WAL;");
    }

    // What "ANALYZE;" writes, in one transaction: the small tables are
    // analysed, the games' indexes take the counts gathered while the rows
    // went in (the name index is analysed when its estimate cannot tell).
    vlm::Status analyze() {
        if (auto st = conn_.exec("BEGIN;"); !st) return st;
        std::vector<std::string> tables;
        {
            auto stmt = conn_.prepare(
                "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                "AND name <> 'games' ORDER BY rowid");
            if (!stmt) return vlm::fail(stmt.error());
            if (auto st = column_texts(*stmt, tables); !st) return st;
        }
        for (const std::string& table : tables)
            if (auto st = conn_.exec(fmt::format("ANALYZE main.\"{}\";", quoted_name(table))); !st) return st;
        std::vector<std::string> indexes;
        {
            auto stmt = conn_.prepare(
                "SELECT name FROM main.sqlite_master WHERE type = 'index' AND tbl_name = 'games' ORDER BY rowid");
            if (!stmt) return vlm::fail(stmt.error());
            if (auto st = column_texts(*stmt, indexes); !st) return st;
        }
        auto add_stat = conn_.prepare("INSERT INTO main.sqlite_stat1 (tbl, idx, stat) VALUES ('games', ?1, ?2)");
        if (!add_stat) return vlm::fail(add_stat.error());
        for (const std::string& index : indexes) {
            std::string stat = inserted_ == 0 ? std::string() : counted_stat(index);
            if (stat.empty()) {
                if (auto st = conn_.exec(fmt::format("ANALYZE main.\"{}\";", quoted_name(index))); !st) return st;
                continue;
            }
            for (auto st : {add_stat->bind(1, index), add_stat->bind(2, stat), add_stat->run()})
                if (!st) return st;
            add_stat->reset();
        }
        add_stat = Statement();
        return conn_.exec("COMMIT;");
    }

    std::size_t kept() const { return kept_; }
    std::size_t inserted() const { return inserted_; }

    // Starts writing the pages handed to the system so far to disk, without
    // waiting for them.
    void start_writeback() const {
        if (file_ >= 0) (void)::sync_file_range(file_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }

    // The whole database from the log into the file, and the file on disk:
    // the one sync of the import, before the file takes the system's name.
    vlm::Status flush_to_disk() {
        if (auto st = conn_.exec("PRAGMA wal_checkpoint(TRUNCATE);"); !st) return st;
        std::string error;
        if (file_ >= 0 ? ::fdatasync(file_) == 0 : sync_to_disk(sqlite3_db_filename(conn_.raw(), "main"), error))
            return {};
        return vlm::fail(error.empty() ? std::string(std::strerror(errno)) : error);
    }

private:
    // The makers and years met so far take their sorted numbers, and the
    // rows already written with the old ones follow.
    vlm::Status renumber() {
        const SortedIds::Moves makers = makers_.sort(), years = years_.sort();
        const std::uint64_t moved = makers.rows + years.rows;
        if (moved == 0) return {};
        if (moved > kRowsMovedInPlace && moved * 4 > inserted_) return renumber_all(makers, years);
        if (makers.rows > 0) {
            if (auto st = write_moves(makers.numbers, "vlm_maker_ids"); !st) return st;
            if (auto st = conn_.exec("UPDATE main.games SET publisher_id = m.new, developer_id = m.new "
                                     "FROM temp.vlm_maker_ids AS m WHERE main.games.publisher_id = m.old;");
                !st)
                return st;
        }
        if (years.rows > 0) {
            if (auto st = write_moves(years.numbers, "vlm_year_ids"); !st) return st;
            if (auto st = conn_.exec("UPDATE main.games SET year_id = m.new FROM temp.vlm_year_ids AS m "
                                     "WHERE main.games.year_id = m.old;");
                !st)
                return st;
        }
        return {};
    }

    // Most rows move: the indexes on the renumbered columns are dropped,
    // every row is rewritten once, through the SQL function
    // `vlm_moved(column, number)`, and the indexes are sorted again.
    vlm::Status renumber_all(const SortedIds::Moves& makers, const SortedIds::Moves& years) {
        MovedNumbers moved;
        for (auto [ids, numbers] : {std::pair{&makers_, &makers}, std::pair{&years_, &years}}) {
            std::vector<std::int64_t>& table = moved.of[ids == &makers_ ? 0 : 1];
            table.resize(ids->size());
            for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int64_t>(i + 1);
            for (auto [old, now] : numbers->numbers) table[static_cast<std::size_t>(old - 1)] = now;
        }
        if (auto st = conn_.exec("DROP INDEX IF EXISTS idx_games_year; DROP INDEX IF EXISTS idx_games_publisher;"); !st)
            return st;
        sqlite3* raw = conn_.raw();
        if (const int rc = sqlite3_create_function_v2(raw, "vlm_moved", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &moved,
                                                      &moved_number, nullptr, nullptr, nullptr);
            rc != SQLITE_OK)
            return vlm::fail(sqlite_error(raw));
        auto st = conn_.exec(
            "UPDATE main.games SET publisher_id = vlm_moved(0, publisher_id), developer_id = vlm_moved(0, developer_id), "
            "year_id = vlm_moved(1, year_id) WHERE publisher_id IS NOT NULL OR year_id IS NOT NULL;");
        (void)sqlite3_create_function_v2(raw, "vlm_moved", 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!st) return st;
        return ensure_schema(conn_);
    }

    // Fills `temp.<table>` with the (old, new) numbers.
    vlm::Status write_moves(const std::vector<std::pair<std::int64_t, std::int64_t>>& numbers, std::string_view table) {
        if (auto st = conn_.exec(fmt::format("CREATE TEMP TABLE IF NOT EXISTS {0} (old INTEGER PRIMARY KEY, new INTEGER); "
                                             "DELETE FROM temp.{0};",
                                             table));
            !st)
            return st;
        auto stmt = conn_.prepare(fmt::format("INSERT INTO temp.{} (old, new) VALUES (?1, ?2)", table));
        if (!stmt) return vlm::fail(stmt.error());
        for (auto [old, now] : numbers) {
            for (auto st : {stmt->bind(1, old), stmt->bind(2, now), stmt->run()})
                if (!st) return st;
            stmt->reset();
        }
        return {};
    }

    // The statistics of one of the games' indexes from the counts; empty
    // for an index they do not cover.
    std::string counted_stat(const std::string& index) const {
        if (index == "idx_games_name") return estimated_index_stat(inserted_, names_);
        std::optional<std::uint64_t> distinct;
        if (index == "idx_games_genre") distinct = genre_rows_.distinct();
        if (index == "idx_games_year") distinct = years_.rows().distinct();
        if (index == "idx_games_publisher") distinct = makers_.rows().distinct();
        if (index == "idx_games_fav") distinct = 1;  // every new game has 0
        return distinct ? one_column_index_stat(inserted_, *distinct) : std::string();
    }

    static std::string quoted_name(std::string_view name) {
        std::string quoted;
        for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return quoted;
    }

    static vlm::Status column_texts(Statement& stmt, std::vector<std::string>& out) {
        while (true) {
            auto row = stmt.step();
            if (!row) return vlm::fail(row.error());
            if (!*row) return {};
            auto text = stmt.text(0);
            if (!text) return vlm::fail(text.error());
            out.push_back(std::move(*text));
        }
    }

    // Genres come from catver.ini, read before the list: its distinct
    // categories (also of machines not imported) sorted by bytes.
    vlm::Status write_genres() {
        if (!options_.catver_path || trim(*options_.catver_path).empty()) return {};
        auto text = read_text_file(*options_.catver_path);
        if (!text) {
            const vlm::Error* cause = text.error().cause();
            vlm::log::warn(kLogTarget, fmt::format("[MAME] No se pudo leer catver.ini '{}': {}", *options_.catver_path,
                                                   cause ? cause->message() : text.error().message()));
            return {};
        }
        catver_ = parse_catver(*text);
        std::vector<std::string> categories;
        for (const auto& [machine, category] : catver_) categories.push_back(category);
        std::sort(categories.begin(), categories.end());
        categories.erase(std::unique(categories.begin(), categories.end()), categories.end());
        for (std::size_t i = 0; i < categories.size(); ++i)
            genres_.emplace(categories[i], static_cast<std::int64_t>(i + 1));
        return write_numbered(conn_, categories, "genres");
    }

    Connection& conn_;
    const MameImportOptions& options_;
    std::optional<Statement> insert_;
    std::unordered_map<std::string, std::string> catver_;
    IdMap genres_;
    SortedIds makers_, years_;
    std::size_t texts_ = 0;        // makers and years met
    std::uint64_t last_new_ = 0;   // rows written when a text last came
    vlm::Status failed_;
    ValueCounts genre_rows_;
    DistinctEstimate names_;
    std::size_t kept_ = 0, inserted_ = 0;
    int file_ = -1;  // the database file, for its writes to disk
};

// While MAME still prints, how many machines it will list is not known:
// every 2,000 kept machines the count so far is shown and the bar creeps
// towards the point where the output is in, halfway there at 20,000.
constexpr std::size_t kProgressEvery = 2000;
float streaming_fraction(std::size_t kept) {
    const double k = static_cast<double>(kept);
    return static_cast<float>(0.05 + 0.10 * k / (k + 20000.0));
}

}  // namespace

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
    if (fs::exists(fs::symlink_status(*path, ec)))
        return vlm::fail(fmt::format(
            "Ya existe una base de datos con ese nombre:\n  {}\n\nElegí otro nombre en el asistente de importación.",
            db_path));

    set_import_running(state, "mame:running", 0.05f);
    // Any failure, a cancel or a MAME that did not end well leaves no file.
    return write_new_system_db(*path, state, [&](SystemDb& db) -> vlm::Result<std::uint64_t> {
        MameDbWriter writer(db.conn(), options);
        if (auto st = writer.start(); !st) return vlm::fail(st.error());
        // MAME's output is read and classified on a thread of its own while
        // this one writes the machines, a few hundred at a time through a
        // short queue, so that neither waits for the other's work.
        constexpr std::size_t kBatch = 256, kBatchesQueued = 8;
        auto [to_writer, from_reader] = vlm::channel<std::vector<MameMachine>>(kBatchesQueued);
        vlm::Status read;
        // Set once the list's closing tag came: the last machines are sent
        // and the writer finishes the database while MAME still exits (it
        // frees all its memory first), and the file still takes the
        // system's name only once MAME ended well.
        std::atomic<bool> list_ended{false};
        bool after_end = false;
        ListxmlOutput output;
        auto reader = vlm::Thread::spawn("vlm-mame-read", [&, &to_writer = to_writer] {
            std::vector<MameMachine> batch;
            batch.reserve(kBatch);
            read = run_listxml(
                mame_path, options, state,
                [&](MameMachine&& m) {
                    if (list_ended) {
                        after_end = true;
                        return;
                    }
                    batch.push_back(std::move(m));
                    if (batch.size() < kBatch) return;
                    (void)to_writer.send(std::move(batch));
                    batch = std::vector<MameMachine>();
                    batch.reserve(kBatch);
                },
                [&] { return !list_ended && to_writer.is_disconnected(); },
                [&] {
                    if (!batch.empty()) (void)to_writer.send(std::move(batch));
                    batch = std::vector<MameMachine>();
                    list_ended = true;
                    to_writer.close();
                },
                output);
            if (read && after_end) read = vlm::fail("mame -listxml siguió escribiendo después del final de la lista");
            if (read && !list_ended && !batch.empty()) (void)to_writer.send(std::move(batch));
            to_writer.close();
        });
        if (!reader) return vlm::fail(reader.error());
        while (writer.status()) {
            auto batch = from_reader.recv();
            if (!batch) break;
            for (const MameMachine& m : *batch) {
                writer.add(m);
                if (writer.kept() % kProgressEvery != 0 || writer.kept() == 0) continue;
                set_import_running(state, fmt::format("count:{}", writer.kept()), streaming_fraction(writer.kept()));
                writer.start_writeback();
            }
        }
        // The makers and years written, the rows renumbered, the commit,
        // the statistics and the sync: done as soon as the list is whole.
        auto complete = [&]() -> vlm::Status {
            if (auto st = writer.finish(); !st) return st;
            if (auto st = writer.analyze(); !st) return st;
            return writer.flush_to_disk();
        };
        std::optional<vlm::Status> completed;
        if (list_ended && writer.status() && writer.kept() > 0) completed = complete();
        from_reader.close();  // a reader still sending stops
        reader->join();
        if (const vlm::Status& st = writer.status(); !st) return vlm::fail(st.error());
        if (!read) return vlm::fail(read.error());
        if (writer.kept() == 0 && !output.machines)
            return vlm::fail(fmt::format(kMameNoMachineList, mame_path, output.first_line));
        if (writer.kept() == 0) return vlm::fail(fmt::format("{}{}", kNoGameFound, mame_path));
        set_import_running(state, "mame:parsing", 0.15f);
        set_import_running(state, fmt::format("count:{}", writer.kept()), 0.30f);
        if (!completed) completed = complete();
        if (!*completed) return vlm::fail(completed->error());
        vlm::log::info(kLogTarget, fmt::format("[import] MAME: parsed={} inserted={} db={}", writer.kept(),
                                               writer.inserted(), db_path));
        set_import_running(state, "step:done", 0.98f);
        return static_cast<std::uint64_t>(writer.inserted());
    });
}

}  // namespace vlm_desktop::db
