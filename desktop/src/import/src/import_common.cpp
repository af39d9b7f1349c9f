#include "desktop/src/import/src/import_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/db/text.h"
#include "desktop/src/import/src/index_stats.h"

namespace vlm_desktop::db {

namespace fs = std::filesystem;

// ---- System database names.

vlm::Result<std::string> system_db_file_name(std::string_view name) {
    if (name.empty()) return vlm::fail("Nombre de sistema vacío");
    std::string clean_name = sanitize_system_name(name);
    if (!is_usable_file_stem(clean_name))
        return vlm::fail(fmt::format("Nombre de sistema no válido: {}", clean_name));
    if (!is_listed_file_stem(clean_name)) return vlm::fail(std::string(kHiddenSystemName));
    return clean_name + ".sqlite";
}

vlm::Result<fs::path> new_system_db_path(const fs::path& data_folder, std::string_view name) {
    auto file = system_db_file_name(name);
    if (!file) return vlm::fail(file.error());
    fs::path folder = vlm::data_folder_child(data_folder.empty() ? fs::path(".") : data_folder, "Databases");
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder / *file;
}

// ---- Lookup values.

namespace {

std::optional<std::int64_t> find_lookup_row(Connection& conn, std::string_view table, std::string_view name) {
    auto stmt = conn.prepare(fmt::format("SELECT id FROM {} WHERE name = ?1", table));
    if (!stmt || !stmt->bind(1, name)) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row || stmt->is_null(0)) return std::nullopt;
    auto id = stmt->i64(0);
    if (!id) return std::nullopt;
    return *id;
}

// Looks the name up first and adds a row only when none carries it, so
// a second import into the same database adds no duplicate rows.
std::optional<std::int64_t> find_or_add_lookup_row(Connection& conn, std::string_view table, std::string_view name) {
    if (auto id = find_lookup_row(conn, table, name)) return id;
    if (auto stmt = conn.prepare(fmt::format("INSERT OR IGNORE INTO {} (name) VALUES (?1)", table))) {
        if (stmt->bind(1, name)) (void)stmt->run();
    }
    return find_lookup_row(conn, table, name);
}

}  // namespace

std::optional<std::int64_t> get_or_create_lookup_id(Connection& conn, std::string_view table, LookupCache& cache,
                                                    std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (auto it = cache.find(std::string(name)); it != cache.end()) return it->second;
    auto id = find_or_add_lookup_row(conn, table, name);
    if (id) cache.emplace(std::string(name), *id);
    return id;
}

std::optional<std::int64_t> get_or_create_lookup_id_es(Connection& conn, std::string_view table,
                                                       std::string_view name) {
    return find_or_add_lookup_row(conn, table, name);
}

// ---- Progress and numbers.

void set_import_running(ImportState& state, std::string message, float fraction) {
    std::lock_guard lock(state.mutex);  // a poisoned record is taken over silently here
    ImportRunning running{std::move(message), fraction};
    if (state.progress_observer) state.progress_observer(running);
    state.status = std::move(running);
}

bool import_cancel_requested(const ImportState& state) { return state.cancel.load(); }

std::optional<float> parse_decimal_f32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    // Only digits, one sign, a point and an exponent; this keeps out
    // "inf", "nan" and the hexadecimal forms.
    bool digit = false;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            digit = true;
            continue;
        }
        if (ch != '.' && ch != '-' && ch != '+' && ch != 'e' && ch != 'E') return std::nullopt;
    }
    if (!digit) return std::nullopt;
    float value = 0.0f;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large for a float: an infinity of the right sign, as a
        // rounding reader gives; too small: zero.
        bool negative = !text.empty() && text.front() == '-';
        std::size_t e = text.find_first_of("eE");
        bool huge = e == std::string_view::npos || text.substr(e + 1).find('-') == std::string_view::npos;
        value = huge ? (negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity())
                     : 0.0f;
        return value;
    }
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int32_t> player_count(std::string_view text) {
    text = trim(text);
    const std::size_t dash = text.find('-', 1);
    if (dash == std::string_view::npos) return parse_i32(text);
    auto low = parse_i32(trim(text.substr(0, dash)));
    auto high = parse_i32(trim(text.substr(dash + 1)));
    if (!low || !high || *low < 0 || *high < 0) return std::nullopt;
    return std::max(*low, *high);
}

std::optional<std::int32_t> doubled_rating(float score) {
    if (!(score > 0.0f)) return std::nullopt;
    double r = std::round(static_cast<double>(score * 2.0f));
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

namespace import_detail {

vlm::Result<std::string> read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    if (in) buffer << in.rdbuf();
    if (!in || in.bad()) {
        std::error_code ec(errno ? errno : EIO, std::generic_category());
        return vlm::fail(vlm::Error(fmt::format("No se pudo leer: {}", path), vlm::Error(ec.message())));
    }
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return vlm::fail(vlm::Error(fmt::format("No se pudo leer: {}", path), vlm::Error("Is a directory")));
    return vlm::utf8::lossy(buffer.str());
}

namespace {

constexpr std::size_t kLinePiece = 1 << 20;  // bytes read at once for lines
constexpr std::size_t kPartPiece = 1 << 16;  // and for parts

// Whether the rest of the file, from its current position, is valid UTF-8.
bool rest_is_utf8(std::FILE* file) {
    Utf8Check check;
    std::string piece(kLinePiece, '\0');
    while (check.valid()) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), file);
        if (got == 0) break;
        check.feed(std::string_view(piece.data(), got));
    }
    return check.valid_at_end();
}

}  // namespace

vlm::Result<LineReader> LineReader::open(const std::string& path, TextKind kind) {
    auto failure = [&](std::string why) {
        return vlm::fail(vlm::Error(fmt::format("No se pudo leer: {}", path), vlm::Error(std::move(why))));
    };
    std::error_code ec;
    if (fs::is_directory(path, ec)) return failure("Is a directory");
    LineReader r;
    r.path_ = path;
    r.file_.reset(std::fopen(path.c_str(), "rb"));
    if (!r.file_) return failure(std::error_code(errno ? errno : EIO, std::generic_category()).message());
    auto size = fs::file_size(path, ec);
    r.size_ = ec ? 0 : size;

    std::string head(4096, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), r.file_.get()));
    if (std::ferror(r.file_.get())) return failure(std::error_code(EIO, std::generic_category()).message());
    std::optional<TextEncoding> encoding;
    if (auto bom = byte_order_mark(head)) {
        encoding = bom->encoding;
        r.skipped_ = bom->length;
    } else if (kind == TextKind::Xml && head.starts_with(std::string_view("<\0", 2))) {
        encoding = TextEncoding::Utf16Le;
    } else if (kind == TextKind::Xml && head.starts_with(std::string_view("\0<", 2))) {
        encoding = TextEncoding::Utf16Be;
    } else if (auto declared = kind == TextKind::Xml ? declared_xml_encoding(head) : std::nullopt) {
        // A declared UTF-16 on bytes that are plainly not UTF-16 (no mark,
        // no zero bytes) is a mislabel: the bytes decide, as for a file
        // that declares nothing.
        if (!vlm::text::ascii_lower(*declared).starts_with("utf-16")) {
            encoding = encoding_named(*declared);
            if (!encoding)
                return vlm::fail(vlm::Error(fmt::format("{}({}): {}", kUnknownEncoding, *declared, path)));
        }
    }
    if (!encoding) {
        std::rewind(r.file_.get());
        encoding = rest_is_utf8(r.file_.get()) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
    }
    if (std::fseek(r.file_.get(), static_cast<long>(r.skipped_), SEEK_SET) != 0)
        return failure(std::error_code(errno ? errno : EIO, std::generic_category()).message());
    r.raw_read_ = r.skipped_;
    r.decoder_ = std::make_unique<TextDecoder>(*encoding);
    return r;
}

bool LineReader::fill(std::size_t piece) {
    if (eof_) return false;
    buffer_.erase(0, start_);
    start_ = 0;
    std::string raw(piece, '\0');
    const std::size_t got = std::fread(raw.data(), 1, piece, file_.get());
    raw.resize(got);
    const std::size_t before = buffer_.size();
    decoder_->decode(raw, buffer_);
    raw_read_ += got;
    if (got < piece) {
        if (std::ferror(file_.get()))
            status_ = vlm::fail(vlm::Error(fmt::format("No se pudo leer: {}", path_),
                                           vlm::Error(std::error_code(EIO, std::generic_category()).message())));
        decoder_->finish(buffer_);
        eof_ = true;
    }
    decoded_read_ += buffer_.size() - before;
    return buffer_.size() > before || got > 0;
}

std::optional<std::string_view> LineReader::next(std::string_view end) {
    if (!status_ || end.empty()) return std::nullopt;
    std::size_t from = start_, cut;
    while ((cut = buffer_.find(end, from)) == std::string::npos) {
        // Only the tail that could begin the end mark is searched again.
        const std::size_t searched = buffer_.size() - start_;
        if (!fill(kLinePiece)) {
            if (!status_ || start_ >= buffer_.size()) return std::nullopt;
            cut = buffer_.size();
            break;
        }
        from = start_ + (searched >= end.size() ? searched - end.size() + 1 : 0);
    }
    std::string_view line(buffer_.data() + start_, cut - start_);
    consumed_ += line.size() + end.size();
    start_ = std::min(cut + end.size(), buffer_.size());
    ++lines_;
    return line;
}

std::optional<std::string_view> LineReader::next_part() {
    if (!status_) return std::nullopt;
    while (start_ >= buffer_.size()) {
        if (!fill(kPartPiece)) return std::nullopt;
    }
    std::string_view part(buffer_.data() + start_, buffer_.size() - start_);
    consumed_ += part.size();
    start_ = buffer_.size();
    ++lines_;
    return part;
}

float LineReader::fraction() const {
    if (size_ == 0) return 1.0f;
    // Decoded text is longer or shorter than the bytes it came from: the
    // share of the text given out stands for the same share of the bytes.
    const double per_byte = decoded_read_ ? static_cast<double>(raw_read_ - skipped_) / static_cast<double>(decoded_read_)
                                          : 1.0;
    const double bytes = static_cast<double>(skipped_) + static_cast<double>(consumed_) * per_byte;
    return static_cast<float>(std::min(bytes, static_cast<double>(size_)) / static_cast<double>(size_));
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string file_stem_text(const std::string& path) {
    fs::path p(path);
    std::string name = p.filename().string();
    if (name.empty() || name == "..") return name;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return vlm::utf8::lossy(name);
    return vlm::utf8::lossy(name.substr(0, dot));
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        auto cp = vlm::utf8::decode(text.substr(pos));
        pos += cp ? cp->length : 1;
    }
    return std::string(text.substr(0, std::min(pos, text.size())));
}

vlm::Result<std::string> write_new_system_db(const fs::path& db_path, ImportState& state,
                                             const std::function<vlm::Result<std::uint64_t>(SystemDb&)>& fill) {
    const std::string final_text = db_path.string();
    const fs::path importing = importing_path(db_path);
    remove_database_files(importing);
    ImportGuard guard(importing);
    auto conn = Connection::open(importing.string(), OpenFlags::read_write_create);
    if (!conn) return vlm::fail(vlm::Error(fmt::format("No se pudo crear: {}", final_text), conn.error()));
    SystemDb db(std::move(*conn));
    auto games = fill(db);
    if (db.conn().in_transaction()) (void)db.conn().exec("ROLLBACK;");
    db.close();
    if (!games) return vlm::fail(games.error());
    if (std::string error; !move_into_place(importing, db_path, error))
        return vlm::fail(vlm::Error(fmt::format("No se pudo crear: {}", final_text), vlm::Error(error)));
    guard.commit();
    count_import_games(state, *games, 0);
    return final_text;
}

vlm::Error cancelled_error() { return vlm::Error(std::string(kImportCancelled)); }

vlm::Result<SystemWriter> SystemWriter::open(const fs::path& db_path) {
    SystemWriter w;
    w.final_path_ = db_path;
    std::error_code ec;
    bool existed = fs::exists(fs::symlink_status(db_path, ec));
    fs::path open_path = db_path;
    // The guard comes before the open: a file the open creates goes
    // again when a later step fails, a file that was there stays.
    if (!existed) {
        open_path = importing_path(db_path);
        remove_database_files(open_path);
        w.guard_ = std::make_unique<ImportGuard>(open_path);
    }
    auto db = open_system_db(open_path.string());
    if (!db) return vlm::fail(db.error());
    w.db_ = std::make_unique<SystemDb>(std::move(*db));
    if (auto st = ensure_schema(w.db_->conn()); !st) return vlm::fail(st.error());

    return w;
}

SystemWriter::~SystemWriter() { (void)close(); }

SystemWriter::Fd::~Fd() {
    if (fd >= 0) ::close(fd);
}

void SystemWriter::start_writeback() {
    since_writeback_ = 0;
    if (writeback_.fd < 0) writeback_.fd = ::open(guard_->path().c_str(), O_RDONLY | O_CLOEXEC);
    // Only a start: the pages SQLite handed over so far go to the disk
    // while the list is read, and the sync before the rename waits for
    // the last of them only.
    if (writeback_.fd >= 0) (void)::sync_file_range(writeback_.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

vlm::Status SystemWriter::close() {
    writeback_ = Fd();
    if (!db_) return {};
    if (db_->is_open() && db_->conn().in_transaction()) (void)db_->conn().exec("ROLLBACK;");
    db_.reset();
    if (!guard_ || !guard_->committed) return {};
    std::string error;
    if (!sync_to_disk(guard_->path(), error)) {
        guard_->committed = false;
        guard_.reset();
        return vlm::fail(vlm::Error(fmt::format("No se pudo crear: {}", final_path_.string()), vlm::Error(error)));
    }
    if (move_into_place(guard_->path(), final_path_, error)) {
        guard_.reset();
        return {};
    }
    guard_->committed = false;  // the importing file goes with the guard
    guard_.reset();
    return vlm::fail(vlm::Error(fmt::format("No se pudo crear: {}", final_path_.string()), vlm::Error(error)));
}

namespace {

// A game's key among the system's ROM names; a game without a ROM name is
// known by its name (a line feed ahead keeps it apart from ROM names).
std::string rom_key(std::string_view rom, std::string_view name) {
    return rom.empty() ? "\n" + std::string(name) : std::string(rom);
}

// Columns an import never changes on a game the system already held.
bool kept_column(std::string_view column) {
    return column == "id" || column == "is_fav" || column == "times_played" || column == "date_last_played";
}

constexpr int kImportCacheKiB = 8192;

// The table a game of a system that had games goes into first.
constexpr std::string_view kIncomingTable = "vlm_import_incoming";

// The index of the games' ROM keys while a list goes into a system
// without games.
constexpr std::string_view kKeyIndex = "vlm_import_rom_keys";

// The index of a system without games that grows with the rows instead of
// being sorted at the end: sorting texts of a long list takes memory in
// proportion to the list (the sorter's files are read through mappings).
constexpr std::string_view kLiveIndex = "idx_games_name";

// The page cache while the indexes left out are sorted at the end; the
// sorter works in pieces of this size, on the importing thread alone:
// helper threads sorting pieces this small cost more work than they spare,
// in time and in processor time, and a busy machine, or one of two cores,
// has none to give them.
constexpr int kSortCacheKiB = 2048;
constexpr int kSortThreads = 0;

// A row's key as `rom_key` makes it, in SQL.
constexpr std::string_view kRowKey = "CASE WHEN coalesce(filename, '') <> '' THEN filename ELSE char(10) || name END";

}  // namespace

std::uint64_t RomKeys::default_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

std::uint64_t RomKeys::mixed(std::string_view key) const {
    // The finaliser of splitmix64, so that both halves of the word vary.
    std::uint64_t h = hash_(key) + 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

void RomKeys::add(std::string_view key, std::int64_t id) {
    const std::uint64_t h = mixed(key);
    ++count_;
    if (!has_base_) {
        base_ = id;
        has_base_ = true;
    }
    const bool fits = id >= base_ && static_cast<std::uint64_t>(id - base_) <= 0xFFFFFFFFull;
    if (!fits) {
        wide_.emplace(h, id);
        return;
    }
    if ((in_slots_ + 1) * 10 > slots_.size() * 7) grow();
    const std::uint32_t fp = fingerprint(h);
    std::size_t i = fp & mask();
    while (slots_[i] != 0) i = (i + 1) & mask();
    slots_[i] = (static_cast<std::uint64_t>(fp) << 32) | static_cast<std::uint64_t>(id - base_);
    ++in_slots_;
}

void RomKeys::grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    for (const std::uint64_t slot : old) {
        if (slot == 0) continue;
        std::size_t j = static_cast<std::size_t>(slot >> 32) & mask();
        while (slots_[j] != 0) j = (j + 1) & mask();
        slots_[j] = slot;
    }
}

void RomKeys::clear() {
    slots_.clear();
    wide_.clear();
    has_base_ = false;
    count_ = in_slots_ = 0;
}

vlm::Result<std::string> SystemWriter::stored_key(std::int64_t id) {
    auto stmt = conn().cached(fmt::format("SELECT {} FROM main.games WHERE id = ?1", kRowKey));
    if (!stmt) return vlm::fail(stmt.error());
    if (auto st = stmt->bind(1, id); !st) return vlm::fail(st.error());
    auto row = stmt->step();
    if (!row) return vlm::fail(row.error());
    if (!*row) return vlm::fail(fmt::format("game {} is missing", id));
    return stmt->text(0);
}

vlm::Status SystemWriter::begin() {
    if (guard_ && !journal_off_) {
        // A new file under its importing name: nobody else reads it, and
        // a failure removes it, so its pages are written once, straight
        // into the file, with no journal at all (there is nothing to roll
        // back to), rather than to the write-ahead log and again from
        // there; it keeps the log from its commit on. Nor is it synced on
        // the way: it takes the system's name only once it is whole and on
        // disk (`close`). The lookup ids it stores are the rows it wrote
        // itself, so their references need no check row by row.
        if (auto st = conn().exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA foreign_keys = OFF;");
            !st)
            return st;
        journal_off_ = true;
    }
    if (auto st = conn().exec("BEGIN;"); !st) return st;
    keys_.clear();
    paths_.clear();
    paths_read_ = false;
    met_.clear();
    deferred_indexes_.clear();
    key_index_ = false;
    key_index_built_ = false;
    counted_stats_ = false;
    seen_.clear();
    {
        // The first row of each key is the one later games merge into.
        auto rows = conn().prepare(fmt::format("SELECT id, {} FROM main.games ORDER BY id", kRowKey));
        if (!rows) return vlm::fail(rows.error());
        while (true) {
            auto row = rows->step();
            if (!row) return vlm::fail(row.error());
            if (!*row) break;
            auto id = rows->i64(0);
            auto key = rows->text(1);
            if (!id) return vlm::fail(id.error());
            if (!key) return vlm::fail(key.error());
            auto known = keys_.find(*key, [&](std::int64_t at) { return stored_key(at); });
            if (!known) return vlm::fail(known.error());
            if (!*known) keys_.add(*key, *id);
        }
    }
    if (keys_.size() == 0) {
        // No games yet: the indexes but the name's are sorted once at the
        // end instead of growing row by row (an index the file carries
        // beyond our own is built again the same way), and the ROM keys
        // are looked up in an index of their own that grows with the rows
        // and goes again before the commit, so that a list of any length
        // goes through the same few megabytes: the page cache, and the
        // sorter that builds the indexes, stay this size. (Games merged
        // into a large system keep the larger cache its indexes need, and
        // its keys in memory.)
        auto indexes = conn().prepare(
            "SELECT name, sql FROM main.sqlite_master WHERE type = 'index' AND tbl_name = 'games' AND sql IS NOT NULL "
            "ORDER BY rowid");
        if (!indexes) return vlm::fail(indexes.error());
        std::vector<std::string> names;
        while (true) {
            auto row = indexes->step();
            if (!row) return vlm::fail(row.error());
            if (!*row) break;
            auto name = indexes->text(0);
            auto sql = indexes->text(1);
            if (!name) return vlm::fail(name.error());
            if (!sql) return vlm::fail(sql.error());
            if (*name == kLiveIndex) continue;
            names.push_back(std::move(*name));
            deferred_indexes_.push_back(std::move(*sql));
        }
        indexes = Statement();
        // Pages freed here held only what this import wrote: they need no
        // wiping, which would cost a page in memory for each.
        if (auto st = conn().exec(fmt::format("PRAGMA cache_size = -{}; PRAGMA secure_delete = OFF;", kImportCacheKiB));
            !st)
            return st;
        for (const std::string& name : names) {
            std::string quoted;
            for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            if (auto st = conn().exec(fmt::format("DROP INDEX main.\"{}\";", quoted)); !st) return st;
        }
        // The index is made only when the filter first seems to know a
        // key (a repeated ROM name, or one of its rare false alarms).
        key_index_ = true;
        counted_stats_ = guard_ != nullptr;
    }
    auto columns = conn().prepare("SELECT name, type, dflt_value FROM pragma_table_info('games')");
    if (!columns) return vlm::fail(columns.error());
    std::string sets, changes, incoming_columns;
    merged_columns_.clear();
    while (true) {
        auto row = columns->step();
        if (!row) return vlm::fail(row.error());
        if (!*row) break;
        auto column = columns->text(0);
        auto type = columns->text(1);
        if (!column) return vlm::fail(column.error());
        if (!type) return vlm::fail(type.error());
        std::optional<std::string> dflt;
        if (!columns->is_null(2)) {
            auto text = columns->text(2);
            if (!text) return vlm::fail(text.error());
            dflt = std::move(*text);
        }
        if (!incoming_columns.empty()) incoming_columns += ", ";
        if (*column == "id") {
            incoming_columns += "id INTEGER PRIMARY KEY";
        } else {
            incoming_columns += fmt::format("\"{}\" {}", *column, *type);
            if (dflt) incoming_columns += " DEFAULT " + *dflt;
        }
        if (kept_column(*column)) continue;
        merged_columns_.push_back({*column, dflt});
        if (!sets.empty()) sets += ", ";
        sets += fmt::format("\"{0}\" = CASE WHEN o.\"{0}\" IS NULL OR o.\"{0}\" = '' THEN n.\"{0}\" ELSE o.\"{0}\" END",
                            *column);
        if (!changes.empty()) changes += " OR ";
        changes += fmt::format("((o.\"{0}\" IS NULL OR o.\"{0}\" = '') AND n.\"{0}\" IS NOT o.\"{0}\")", *column);
    }
    columns = Statement();
    merge_sql_ = fmt::format("UPDATE main.games AS o SET {} FROM (SELECT * FROM main.games WHERE id = ?2) AS n "
                             "WHERE o.id = ?1",
                             sets);
    // Games of a system that had games mostly are there already: such a
    // game goes into a table of one row beside the system's, without its
    // indexes, and fills the empty fields of its row from there; a row it
    // would not change is not written at all.
    if (auto st = conn().exec(fmt::format("DROP TABLE IF EXISTS temp.{0}; CREATE TEMP TABLE {0} ({1});",
                                          kIncomingTable, incoming_columns));
        !st)
        return st;
    incoming_merge_sql_ = fmt::format(
        "UPDATE main.games AS o SET {} FROM (SELECT * FROM temp.{} WHERE id = ?2) AS n WHERE o.id = ?1 AND ({})",
        sets, kIncomingTable, changes);
    return {};
}

vlm::Result<std::optional<std::int64_t>> SystemWriter::held_row(std::string_view rom, std::string_view name) {
    if (key_index_) return std::optional<std::int64_t>();
    return keys_.find(rom_key(rom, name), [&](std::int64_t id) { return stored_key(id); });
}

std::string SystemWriter::incoming_insert(std::string_view insert_sql) {
    std::string sql(insert_sql);
    constexpr std::string_view kInto = "INTO games ";
    if (auto at = sql.find(kInto); at != std::string::npos)
        sql.replace(at, kInto.size(), fmt::format("INTO temp.{} ", kIncomingTable));
    return sql;
}

vlm::Status SystemWriter::merge_incoming(std::int64_t held) {
    Connection& c = conn();
    const std::int64_t incoming = c.last_insert_rowid();
    auto merge = c.cached(incoming_merge_sql_);
    if (!merge) return vlm::fail(merge.error());
    for (auto st : {merge->bind(1, held), merge->bind(2, incoming), merge->run()})
        if (!st) return st;
    auto drop = c.cached(fmt::format("DELETE FROM temp.{}", kIncomingTable));
    if (!drop) return vlm::fail(drop.error());
    if (auto st = drop->run(); !st) return st;
    ++already_there_;
    return {};
}

namespace {

// The items of the parenthesised list whose "(" is at `open`, split at
// its own commas and trimmed, with the index after its ")"; none when it
// does not close. Quoted texts and inner lists stay whole.
std::optional<std::pair<std::vector<std::string>, std::size_t>> sql_list(std::string_view sql, std::size_t open) {
    std::vector<std::string> items;
    std::string item;
    int depth = 0;
    char quote = 0;
    for (std::size_t i = open; i < sql.size(); ++i) {
        const char ch = sql[i];
        if (quote) {
            if (ch == quote) quote = 0;
            if (depth > 0) item += ch;
            continue;
        }
        if (ch == '\'' || ch == '"' || ch == '`') {
            quote = ch;
        } else if (ch == '(') {
            if (++depth == 1) continue;
        } else if (ch == ')') {
            if (--depth == 0) {
                items.emplace_back(trim(item));
                return std::pair(std::move(items), i + 1);
            }
        } else if (ch == ',' && depth == 1) {
            items.emplace_back(trim(item));
            item.clear();
            continue;
        }
        item += ch;
    }
    return std::nullopt;
}

// The largest "?N" an expression holds (0 for none); none when it holds a
// parameter of another form, whose number its text does not give.
std::optional<int> largest_parameter(std::string_view expr) {
    int largest = 0;
    char quote = 0;
    for (std::size_t i = 0; i < expr.size(); ++i) {
        const char ch = expr[i];
        if (quote) {
            if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"' || ch == '`') {
            quote = ch;
        } else if (ch == ':' || ch == '@' || ch == '$') {
            return std::nullopt;
        } else if (ch == '?') {
            int n = 0;
            const auto [end, ec] = std::from_chars(expr.data() + i + 1, expr.data() + expr.size(), n);
            if (ec != std::errc() || n <= 0) return std::nullopt;
            largest = std::max(largest, n);
            i = static_cast<std::size_t>(end - expr.data()) - 1;
        }
    }
    return largest;
}

// Whether a column's default expression gives NULL, when it is a plain
// literal (none: NULL); none for an expression to evaluate.
std::optional<bool> literal_is_null(const std::optional<std::string>& dflt) {
    if (!dflt) return true;
    const std::string_view text = trim(*dflt);
    if (vlm::text::ascii_iequals(text, "NULL")) return true;
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return false;
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (!digits.empty() && digits.find_first_not_of("0123456789.") == std::string_view::npos &&
        digits.find_first_of("0123456789") != std::string_view::npos)
        return false;
    return std::nullopt;
}

std::string unquoted_identifier(std::string_view name) {
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '`') && name.back() == name.front())
        return std::string(name.substr(1, name.size() - 2));
    return std::string(name);
}

}  // namespace

vlm::Result<std::optional<Statement>> SystemWriter::unchanged_check(std::string_view insert_sql) {
    const std::string lower = vlm::text::ascii_lower(insert_sql);
    const std::size_t into = lower.find("into ");
    const std::size_t names_at = into == std::string::npos ? into : lower.find('(', into);
    if (names_at == std::string::npos) return std::optional<Statement>();
    auto names = sql_list(insert_sql, names_at);
    if (!names) return std::optional<Statement>();
    const std::size_t values = lower.find("values", names->second);
    const std::size_t values_at = values == std::string::npos ? values : lower.find('(', values);
    if (values_at == std::string::npos) return std::optional<Statement>();
    auto exprs = sql_list(insert_sql, values_at);
    if (!exprs || exprs->first.size() != names->first.size()) return std::optional<Statement>();
    int parameters = 0;
    for (const std::string& expr : exprs->first) {
        auto largest = largest_parameter(expr);
        if (!largest) return std::optional<Statement>();
        parameters = std::max(parameters, *largest);
    }
    // Each column the merge may fill, as the row holds it, and whether the
    // game brings no value for it: known here for a column the insert
    // leaves to a plain default, else asked of the row's parameters (or of
    // the default's expression). `held_game` judges the two.
    std::string columns;
    incoming_nulls_.clear();
    int at = 1;
    for (const MergedColumn& column : merged_columns_) {
        std::optional<std::string> incoming;
        for (std::size_t i = 0; i < names->first.size(); ++i)
            if (vlm::text::ascii_iequals(unquoted_identifier(names->first[i]), column.name))
                incoming = exprs->first[i];
        columns += fmt::format(", o.\"{}\"", column.name);
        ++at;
        const std::optional<std::string>& given = incoming ? incoming : column.dflt;
        if (const std::optional<bool> known = literal_is_null(given)) {
            incoming_nulls_.push_back(*known ? kBringsNone : kBringsValue);
            continue;
        }
        columns += fmt::format(", ({}) IS NULL", *given);
        incoming_nulls_.push_back(at++);
    }
    unchanged_row_parameter_ = parameters + 1;
    auto check = conn().cached(
        fmt::format("SELECT {}{} FROM main.games AS o WHERE o.id = ?{}", kRowKey, columns, unchanged_row_parameter_));
    if (!check) return vlm::fail(check.error());
    return std::optional<Statement>(std::move(*check));
}

bool SystemWriter::leaves_row_as_it_is(sqlite3_stmt* check) const {
    // A column keeps its value when it holds one that is not empty, or
    // holds none and the game brings none. A value that is only spaces may
    // count as empty in the column's collation: such a row goes through
    // the merge, which judges it.
    int col = 1;
    for (const int incoming : incoming_nulls_) {
        const int value = col++;
        if (incoming >= 0) ++col;
        switch (sqlite3_column_type(check, value)) {
            case SQLITE_NULL:
                if (incoming == kBringsValue) return false;
                if (incoming >= 0 && sqlite3_column_int(check, incoming) == 0) return false;
                break;
            case SQLITE_TEXT: {
                const auto* text = sqlite3_column_text(check, value);
                const std::string_view held(reinterpret_cast<const char*>(text),
                                            static_cast<std::size_t>(sqlite3_column_bytes(check, value)));
                if (held.find_first_not_of(' ') == std::string_view::npos) return false;
                break;
            }
            default:
                break;  // a number or a blob is never the empty text
        }
    }
    return true;
}

vlm::Result<std::optional<SystemWriter::Held>> SystemWriter::held_game(std::string_view rom, std::string_view name,
                                                                      Statement& check) {
    if (key_index_) return std::optional<Held>();
    std::optional<Held> asked;  // the last row looked at
    auto found = keys_.find(rom_key(rom, name), [&](std::int64_t id) -> vlm::Result<std::string> {
        check.reset();
        if (auto st = check.bind(unchanged_row_parameter_, id); !st) return vlm::fail(st.error());
        auto row = check.step();
        if (!row) return vlm::fail(row.error());
        if (!*row) return vlm::fail(fmt::format("game {} is missing", id));
        auto key = check.text(0);
        if (!key) return vlm::fail(key.error());
        asked = Held{id, leaves_row_as_it_is(check.raw())};
        check.reset();
        return std::move(*key);
    });
    if (!found) return vlm::fail(found.error());
    if (!*found) return std::optional<Held>();
    // The search ends at the row that holds the key.
    if (!asked || asked->id != **found) return std::optional<Held>(Held{**found, false});
    return asked;
}

vlm::Result<bool> SystemWriter::settle(std::string_view rom, std::string_view name) {
    Connection& c = conn();
    if (c.changes() == 0) return false;  // the insert was ignored
    const std::int64_t new_id = c.last_insert_rowid();
    const std::string key = rom_key(rom, name);
    auto known = first_row_of(key, new_id);
    if (!known) return vlm::fail(known.error());
    if (*known) return merge_new_row(**known, new_id);
    note_added(key, new_id);
    ++added_;
    return true;
}

void SystemWriter::note_added(const std::string& key, std::int64_t id) {
    if (guard_ && ++since_writeback_ >= kWritebackRows) start_writeback();
    if (key_index_)
        note_seen(key);
    else
        keys_.add(key, id);
}

vlm::Result<bool> SystemWriter::merge_new_row(std::int64_t held, std::int64_t new_id) {
    Connection& c = conn();
    auto merge = c.cached(merge_sql_);
    if (!merge) return vlm::fail(merge.error());
    for (auto st : {merge->bind(1, held), merge->bind(2, new_id), merge->run()})
        if (!st) return vlm::fail(st.error());
    auto drop = c.cached("DELETE FROM main.games WHERE id = ?1");
    if (!drop) return vlm::fail(drop.error());
    for (auto st : {drop->bind(1, new_id), drop->run()})
        if (!st) return vlm::fail(st.error());
    ++already_there_;
    return false;
}

vlm::Result<std::string> SystemWriter::stored_path(std::int64_t id) {
    auto stmt = conn().cached("SELECT coalesce(file_to_run, '') FROM main.games WHERE id = ?1");
    if (!stmt) return vlm::fail(stmt.error());
    if (auto st = stmt->bind(1, id); !st) return vlm::fail(st.error());
    auto row = stmt->step();
    if (!row) return vlm::fail(row.error());
    if (!*row) return vlm::fail(fmt::format("game {} is missing", id));
    return stmt->text(0);
}

namespace {

// The folders of a path, without "." and empty components, nearest last.
std::vector<std::string_view> path_folders(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t sep = path.find_first_of("/\\", start);
        const std::string_view part = path.substr(start, sep == std::string_view::npos ? sep : sep - start);
        if (!part.empty() && part != ".") out.push_back(part);
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    if (!out.empty()) out.pop_back();  // the file itself
    return out;
}

}  // namespace

vlm::Result<std::string> SystemWriter::distinct_rom(std::string_view rom, std::string_view path,
                                                    std::string_view other_path, std::int64_t new_id) {
    const auto mine = path_folders(path);
    std::string holder(other_path);
    std::vector<std::string> tried{std::string(rom)};
    while (true) {
        // The nearest folder in which this path parts from the holder's.
        const auto theirs = path_folders(holder);
        std::string_view folder;
        for (std::size_t back = 1; back <= mine.size(); ++back) {
            const std::string_view part = mine[mine.size() - back];
            if (back > theirs.size() || theirs[theirs.size() - back] != part) {
                folder = part;
                break;
            }
        }
        if (folder.empty()) break;
        std::string candidate = fmt::format("{} ({})", rom, vlm::utf8::lossy(folder));
        if (std::find(tried.begin(), tried.end(), candidate) != tried.end()) break;
        auto row = first_row_of(candidate, new_id);
        if (!row) return vlm::fail(row.error());
        if (!*row) return candidate;
        auto held = stored_path(**row);
        if (!held) return vlm::fail(held.error());
        if (held->empty()) break;
        holder = std::move(*held);
        tried.push_back(std::move(candidate));
    }
    // Paths that part in no folder (or names all taken): a number.
    for (int n = 2;; ++n) {
        std::string candidate = fmt::format("{} ({})", rom, n);
        auto row = first_row_of(candidate, new_id);
        if (!row) return vlm::fail(row.error());
        if (!*row) return candidate;
    }
}

vlm::Result<bool> SystemWriter::settle_path(std::string_view path, std::string_view rom, std::string_view name) {
    if (path.empty()) return settle(rom, name);
    Connection& c = conn();
    if (c.changes() == 0) return false;  // the insert was ignored
    const std::int64_t new_id = c.last_insert_rowid();
    if (!paths_read_) {
        // Read once: the games this import adds are noted as they come.
        auto rows = c.prepare(
            "SELECT id, file_to_run FROM main.games WHERE coalesce(file_to_run, '') <> '' AND id <> ?1 ORDER BY id");
        if (!rows) return vlm::fail(rows.error());
        if (auto st = rows->bind(1, new_id); !st) return vlm::fail(st.error());
        while (true) {
            auto row = rows->step();
            if (!row) return vlm::fail(row.error());
            if (!*row) break;
            auto id = rows->i64(0);
            auto at = rows->text(1);
            if (!id) return vlm::fail(id.error());
            if (!at) return vlm::fail(at.error());
            paths_.emplace(std::move(*at), *id);
        }
        paths_read_ = true;
    }
    std::string at(path);
    if (auto it = paths_.find(at); it != paths_.end()) {
        met_.insert(it->second);
        return merge_new_row(it->second, new_id);
    }
    std::string key = rom_key(rom, name);
    auto known = first_row_of(key, new_id);
    if (!known) return vlm::fail(known.error());
    if (*known) {
        auto held_path = stored_path(**known);
        if (!held_path) return vlm::fail(held_path.error());
        if (held_path->empty() || !met_.contains(**known)) {
            // The game as a list without paths gave it, or as this list
            // gave it before its files moved.
            paths_.emplace(std::move(at), **known);
            met_.insert(**known);
            return merge_new_row(**known, new_id);
        }
        if (!rom.empty()) {
            auto distinct = distinct_rom(rom, path, *held_path, new_id);
            if (!distinct) return vlm::fail(distinct.error());
            auto rename = c.cached("UPDATE main.games SET filename = ?1 WHERE id = ?2");
            if (!rename) return vlm::fail(rename.error());
            for (auto st : {rename->bind(1, *distinct), rename->bind(2, new_id), rename->run()})
                if (!st) return vlm::fail(st.error());
            key = std::move(*distinct);
            note_added(key, new_id);
        }
    } else {
        note_added(key, new_id);
    }
    paths_.emplace(std::move(at), new_id);
    met_.insert(new_id);
    ++added_;
    return true;
}

vlm::Result<std::optional<std::int64_t>> SystemWriter::first_row_of(const std::string& key, std::int64_t new_id) {
    if (!key_index_) return keys_.find(key, [&](std::int64_t id) { return stored_key(id); });
    if (!maybe_seen(key)) return std::optional<std::int64_t>();
    if (!key_index_built_) {
        if (auto st = conn().exec(fmt::format("CREATE INDEX main.{} ON games ({});", kKeyIndex, kRowKey)); !st)
            return vlm::fail(st.error());
        key_index_built_ = true;
    }
    auto first = conn().cached(fmt::format(
        "SELECT id FROM main.games INDEXED BY {} WHERE {} = ?1 AND id <> ?2 ORDER BY id LIMIT 1", kKeyIndex, kRowKey));
    if (!first) return vlm::fail(first.error());
    for (auto st : {first->bind(1, key), first->bind(2, new_id)})
        if (!st) return vlm::fail(st.error());
    auto row = first->step();
    if (!row) return vlm::fail(row.error());
    if (!*row) return std::optional<std::int64_t>();
    auto id = first->i64(0);
    if (!id) return vlm::fail(id.error());
    return std::optional<std::int64_t>(*id);
}

namespace {

// A key's place in the filter of keys met: one block of 512 bits (a
// cache line, so that a key costs one miss however full the filter is)
// and four bits in it, all from one hash.
struct SeenBits {
    std::size_t block;                  // the block's first word
    std::array<std::uint16_t, 4> bits;  // within the block
};

SeenBits seen_bits(std::string_view key, std::size_t words) {
    std::uint64_t h = std::hash<std::string_view>{}(key) + 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    SeenBits out{};
    out.block = static_cast<std::size_t>(h >> 40) % (words / 8) * 8;
    for (std::size_t i = 0; i < out.bits.size(); ++i) out.bits[i] = static_cast<std::uint16_t>((h >> (9 * i)) & 511u);
    return out;
}

}  // namespace

bool SystemWriter::maybe_seen(std::string_view key) const {
    if (seen_.empty()) return false;
    const SeenBits at = seen_bits(key, seen_.size());
    for (const std::uint16_t bit : at.bits)
        if (!(seen_[at.block + bit / 64] >> (bit % 64) & 1u)) return false;
    return true;
}

void SystemWriter::note_seen(std::string_view key) {
    if (seen_.empty()) seen_.assign(kSeenWords, 0);
    const SeenBits at = seen_bits(key, seen_.size());
    for (const std::uint16_t bit : at.bits) seen_[at.block + bit / 64] |= std::uint64_t{1} << (bit % 64);
}

vlm::Status SystemWriter::commit() {
    if (key_index_) {
        // Its pages go to the indexes built next.
        if (key_index_built_)
            if (auto st = conn().exec(fmt::format("DROP INDEX main.{};", kKeyIndex)); !st) return st;
        key_index_ = key_index_built_ = false;
        seen_ = std::vector<std::uint64_t>();
    }
    if (!deferred_indexes_.empty()) {
        if (auto st = conn().exec(fmt::format("PRAGMA cache_size = -{}; PRAGMA threads = {};", kSortCacheKiB,
                                              kSortThreads));
            !st)
            return st;
    }
    for (const std::string& sql : deferred_indexes_)
        if (auto st = conn().exec(sql); !st) return st;
    deferred_indexes_.clear();
    if (auto st = conn().exec("COMMIT;"); !st) return st;
    if (journal_off_) {
        if (auto st = conn().exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"); !st) return st;
        journal_off_ = false;
    }
    return {};
}

vlm::Status SystemWriter::finish() {
    if (auto st = commit(); !st) return st;
    return finish_analyze();
}

namespace {

std::string quoted_name(std::string_view name) {
    std::string quoted;
    for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted;
}

// The texts of a statement's first column.
vlm::Result<std::vector<std::string>> first_column(Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt) return vlm::fail(stmt.error());
    std::vector<std::string> out;
    while (true) {
        auto row = stmt->step();
        if (!row) return vlm::fail(row.error());
        if (!*row) return out;
        auto text = stmt->text(0);
        if (!text) return vlm::fail(text.error());
        out.push_back(std::move(*text));
    }
}

// A number a query gives (its first row's first column).
vlm::Result<std::int64_t> number_of(Statement& stmt) {
    auto row = stmt.step();
    if (!row) return vlm::fail(row.error());
    if (!*row) return vlm::fail("no row");
    auto n = stmt.i64(0);
    stmt.reset();
    if (!n) return vlm::fail(n.error());
    return *n;
}

}  // namespace

vlm::Result<std::optional<std::string>> SystemWriter::counted_stat(const std::string& index, std::int64_t rows) {
    // An index of one column that names a lookup table: its values are
    // the lookup ids the games use, and NULL counting as one value.
    auto columns = first_column(conn(), fmt::format("SELECT name FROM pragma_index_info('{}')", index));
    if (!columns) return vlm::fail(columns.error());
    if (columns->size() != 1) return std::optional<std::string>();
    const std::string& column = columns->front();
    auto tables = first_column(
        conn(), fmt::format("SELECT \"table\" FROM pragma_foreign_key_list('games') WHERE \"from\" = '{}'", column));
    if (!tables) return vlm::fail(tables.error());
    if (tables->size() != 1) return std::optional<std::string>();
    auto has_null = conn().prepare(
        fmt::format("SELECT EXISTS (SELECT 1 FROM main.games WHERE \"{}\" IS NULL)", quoted_name(column)));
    if (!has_null) return vlm::fail(has_null.error());
    auto nulls = number_of(*has_null);
    if (!nulls) return vlm::fail(nulls.error());
    std::uint64_t distinct = *nulls ? 1 : 0;
    auto ids = conn().prepare(fmt::format("SELECT id FROM main.\"{}\"", quoted_name(tables->front())));
    if (!ids) return vlm::fail(ids.error());
    auto used = conn().prepare(
        fmt::format("SELECT EXISTS (SELECT 1 FROM main.games WHERE \"{}\" = ?1)", quoted_name(column)));
    if (!used) return vlm::fail(used.error());
    while (true) {
        auto row = ids->step();
        if (!row) return vlm::fail(row.error());
        if (!*row) break;
        auto id = ids->i64(0);
        if (!id) return vlm::fail(id.error());
        if (auto st = used->bind(1, *id); !st) return vlm::fail(st.error());
        auto hit = number_of(*used);
        if (!hit) return vlm::fail(hit.error());
        if (*hit) ++distinct;
    }
    return std::optional<std::string>(one_column_index_stat(static_cast<std::uint64_t>(rows), distinct));
}

vlm::Status SystemWriter::analyze_new_system() {
    // What "ANALYZE;" writes, in the order it writes it (the tables in the
    // schema's order, an index table's indexes in its own), but that the
    // indexes over lookup ids take counts looked up in the indexes rather
    // than a walk through every entry. Analysing a table without rows
    // first makes the statistics table.
    if (auto st = conn().exec("ANALYZE main.extras;"); !st) return st;
    auto tables = first_column(conn(), "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' "
                                       "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (!tables) return vlm::fail(tables.error());
    for (const std::string& table : *tables) {
        if (table != "games") {
            if (auto st = conn().exec(fmt::format("ANALYZE main.\"{}\";", quoted_name(table))); !st) return st;
            continue;
        }
        auto count = conn().prepare("SELECT count(*) FROM main.games");
        if (!count) return vlm::fail(count.error());
        auto rows = number_of(*count);
        if (!rows) return vlm::fail(rows.error());
        if (*rows == 0) continue;
        auto indexes = first_column(conn(), "SELECT name FROM pragma_index_list('games') ORDER BY seq");
        if (!indexes) return vlm::fail(indexes.error());
        auto add = conn().prepare("INSERT INTO main.sqlite_stat1 (tbl, idx, stat) VALUES ('games', ?1, ?2)");
        if (!add) return vlm::fail(add.error());
        for (const std::string& index : *indexes) {
            auto stat = counted_stat(index, *rows);
            if (!stat) return vlm::fail(stat.error());
            if (!*stat) {
                if (auto st = conn().exec(fmt::format("ANALYZE main.\"{}\";", quoted_name(index))); !st) return st;
                continue;
            }
            for (auto st : {add->bind(1, index), add->bind(2, **stat), add->run()})
                if (!st) return st;
            add->reset();
        }
    }
    return {};
}

vlm::Status SystemWriter::finish_analyze() {
    if (auto st = counted_stats_ ? analyze_new_system() : conn().exec("ANALYZE;"); !st) return st;
    if (guard_) guard_->commit();
    return {};
}

}  // namespace import_detail
}  // namespace vlm_desktop::db
