#pragma once
// Pieces every collection importer uses: reading an input file as text,
// splitting lines, file stems, and the writer of one system database
// (guard, transaction, prepared insert, commit and analysis).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/error.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/import_state.h"
#include "desktop/src/import/src/text_decoding.h"

namespace vlm_desktop::db::import_detail {

inline constexpr std::string_view kLogTarget = "vlm_desktop::db";

// The whole file as text, each invalid UTF-8 sequence replaced by U+FFFD.
// Failure: "No se pudo leer: {path}" around the reading error.
vlm::Result<std::string> read_text_file(const std::string& path);

// How a file's encoding is found (see text_decoding.h): XML files also
// by a UTF-16 start without a mark and by their declaration.
enum class TextKind { Plain, Xml };

// A text file read line by line (or piece by piece) through a fixed
// buffer, so that memory stays flat however long the file is. The file is
// turned into UTF-8 as it is read, whatever encoding it arrives in; a
// byte-order mark is not part of the text.
class LineReader {
public:
    // Failure: "No se pudo leer: {path}" around the reading error (or the
    // name of an encoding the file declares and this reader does not know).
    static vlm::Result<LineReader> open(const std::string& path, TextKind kind = TextKind::Plain);
    LineReader(LineReader&&) noexcept = default;
    LineReader& operator=(LineReader&&) noexcept = default;

    // The next line without its line feed, each invalid sequence replaced
    // by U+FFFD; valid until the next call. None at the end (or on a
    // reading error, which `status()` then holds).
    std::optional<std::string_view> next() { return next("\n"); }
    // The same for pieces ending at `end` (an ASCII text, so that a cut
    // never falls inside a character); the last piece need not end so.
    std::optional<std::string_view> next(std::string_view end);
    // The next part of the text as read, of no particular shape (a
    // character is never cut); valid until the next call.
    std::optional<std::string_view> next_part();
    vlm::Status status() const { return status_; }
    // The share of the file consumed so far, 0 to 1.
    float fraction() const;
    // The lines (or pieces, or parts) given so far.
    std::uint64_t lines() const { return lines_; }

private:
    LineReader() = default;
    bool fill(std::size_t piece);

    std::string path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
    std::unique_ptr<TextDecoder> decoder_;
    std::string buffer_;  // decoded text
    std::size_t start_ = 0;
    std::uint64_t size_ = 0, skipped_ = 0, raw_read_ = 0, decoded_read_ = 0, consumed_ = 0, lines_ = 0;
    bool eof_ = false;
    vlm::Status status_;
};

// Pieces read between two looks at the cancel flag and the progress.
inline constexpr std::uint64_t kLinesPerCheck = 4096;

// The error returned by an importer that saw the cancel flag.
vlm::Error cancelled_error();

// Reads `in` to its end in pieces ending at `end` ("\n": lines), giving
// each to `piece`, which returns a status; every `kLinesPerCheck` pieces
// the cancel flag is looked at and `progress` gets the share of the file
// read so far. Ends at the first failure `piece` returns, at a reading
// error and at a cancel, with that error.
template <class Piece, class Progress>
vlm::Status read_pieces(LineReader& in, std::string_view end, const ImportState& state, Piece&& piece,
                        Progress&& progress) {
    while (auto text = in.next(end)) {
        if (auto st = piece(*text); !st) return st;
        if (in.lines() % kLinesPerCheck == 0) {
            if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
            progress(in.fraction());
        }
    }
    if (auto st = in.status(); !st) return st;
    if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
    return {};
}

// The pieces between line feeds; a last piece without one counts.
std::vector<std::string_view> split_lines(std::string_view text);

// The last component of a path without its last extension; a name whose
// only dot is its first character, and "..", stay whole.
std::string file_stem_text(const std::string& path);

// The first `count` characters of a text.
std::string first_chars(std::string_view text, std::size_t count);

// The ROM keys an import has met, each with the row that first carried
// it, kept in 8 bytes a key: a 32-bit fingerprint of the key's hash and
// the row id as an offset from the first id added. Two keys whose hashes
// meet are told apart by the keys of their rows, which `key_of(id)`
// gives (asked only then), so a lookup is exact however the hashes fall.
class RomKeys {
public:
    using Hash = std::uint64_t (*)(std::string_view);
    static std::uint64_t default_hash(std::string_view key);
    explicit RomKeys(Hash hash = &default_hash) : hash_(hash) {}

    // The row first added for `key`, none when the key is new; fails with
    // the first failure of `key_of`.
    template <class KeyOf>
    vlm::Result<std::optional<std::int64_t>> find(std::string_view key, KeyOf&& key_of) const {
        const std::uint64_t h = mixed(key);
        const std::uint32_t fp = fingerprint(h);
        if (!slots_.empty()) {
            for (std::size_t i = fp & mask(); slots_[i] != 0; i = (i + 1) & mask()) {
                if (static_cast<std::uint32_t>(slots_[i] >> 32) != fp) continue;
                const std::int64_t id = base_ + static_cast<std::int64_t>(slots_[i] & 0xFFFFFFFFu);
                auto stored = key_of(id);
                if (!stored) return vlm::fail(stored.error());
                if (*stored == key) return std::optional<std::int64_t>(id);
            }
        }
        for (auto [at, end] = wide_.equal_range(h); at != end; ++at) {
            auto stored = key_of(at->second);
            if (!stored) return vlm::fail(stored.error());
            if (*stored == key) return std::optional<std::int64_t>(at->second);
        }
        return std::optional<std::int64_t>();
    }
    // Notes a key that `find` did not know.
    void add(std::string_view key, std::int64_t id);
    std::size_t size() const { return count_; }
    void clear();

private:
    std::uint64_t mixed(std::string_view key) const;
    // The high half of the hash, never 0 (a free slot); its low bits are
    // also the key's first slot, so the table can grow without the hash.
    static std::uint32_t fingerprint(std::uint64_t h) {
        const auto fp = static_cast<std::uint32_t>(h >> 32);
        return fp ? fp : 1u;
    }
    std::size_t mask() const { return slots_.size() - 1; }
    void grow();

    Hash hash_;
    std::vector<std::uint64_t> slots_;  // fingerprint << 32 | id offset; 0 for a free slot
    std::unordered_multimap<std::uint64_t, std::int64_t> wide_;  // ids the offset cannot hold
    std::int64_t base_ = 0;
    bool has_base_ = false;
    std::size_t count_ = 0, in_slots_ = 0;
};

// A new system database filled whole by `fill`, which returns the number
// of games it wrote: the file is made under its importing name, guarded
// from its creation, and moved to `db_path` only once `fill` succeeded and
// the connection closed (an open transaction is rolled back first), so
// any failure or cancel leaves nothing. The games are counted into the
// record. Failures: "No se pudo crear: {db_path}" around the open or the
// move's error, or `fill`'s own.
vlm::Result<std::string> write_new_system_db(const std::filesystem::path& db_path, ImportState& state,
                                             const std::function<vlm::Result<std::uint64_t>(SystemDb&)>& fill);

// One system database being filled. A database that exists is filled in
// place (a failure rolls its transaction back); a new one is written
// under its importing name (import_state.h) and moved to its own by
// `close()` after `finish()`, so it appears whole or not at all. A new
// file that does not get there is removed, after its connection closed.
class SystemWriter {
public:
    static vlm::Result<SystemWriter> open(const std::filesystem::path& db_path);
    SystemWriter(SystemWriter&&) noexcept = default;
    SystemWriter& operator=(SystemWriter&&) noexcept = default;
    ~SystemWriter();

    Connection& conn() { return db_->conn(); }
    SystemDb& db() { return *db_; }
    // "BEGIN;", and the ROM names the system holds noted for `settle`.
    // Into a system without games the rows go first and the games'
    // indexes (but the name's) are built once by `commit()`, in one sort
    // each, and the ROM names are looked up in an index that `commit()`
    // drops, so that memory does not grow with the list.
    vlm::Status begin();
    // Called after each game's insert: keeps every ROM name once. When the
    // system already holds the game's ROM name (a game without one counts
    // by its name), the new row goes again and the existing one, with its
    // id, play counts and favourite flag, only has its empty fields filled
    // from the new one. True when the game was added.
    vlm::Result<bool> settle(std::string_view rom, std::string_view name);
    // `settle` for a list that gives each game its own path, which the
    // insert wrote into "file_to_run" (`rom`: its file name's stem). The
    // game is the one the system holds at that path; else the one that
    // holds its ROM name, when that one has no path of its own (a game of
    // a list without paths) or is no game this import has met yet (the
    // list's files were moved). Otherwise it is a game of its own, although
    // another game of this list holds its ROM name: it then takes one that
    // tells the two apart, the name followed by the nearest folder in which
    // their paths part ("gdl-0033a (ggxxac)"), so that each ROM name stays
    // one game's. True when the game was added.
    vlm::Result<bool> settle_path(std::string_view path, std::string_view rom, std::string_view name);
    // Instead of an insert and `settle`, for a system that had games: the
    // row that already holds the game's ROM name (none for a game to
    // insert); the game is then inserted by `incoming_insert(sql)` and
    // merged into that row by `merge_incoming`, the same as `settle` does
    // (a row no empty field of which gains a value is not written).
    vlm::Result<std::optional<std::int64_t>> held_row(std::string_view rom, std::string_view name);
    // An insert into "games" turned into one into the table of the game
    // `merge_incoming` takes.
    static std::string incoming_insert(std::string_view insert_sql);
    vlm::Status merge_incoming(std::int64_t held);
    // True while games are merged by `held_row` (a system that had games).
    bool merges_held() const { return !key_index_; }
    // A statement that takes the parameters of `insert_sql` (bound to it
    // the same way) and tells, for the row that holds the game's ROM name,
    // whether `merge_incoming` would leave it as it is; read by
    // `held_game`. None when the insert is not one it can read (its games
    // then always go through the incoming table).
    vlm::Result<std::optional<Statement>> unchanged_check(std::string_view insert_sql);
    struct Held {
        std::int64_t id;
        bool unchanged;  // no empty field of the row gains a value: nothing to write
    };
    // `held_row` through `check` with the game's values already bound:
    // the row, and whether the game leaves it as it is (only a sure
    // "unchanged" says so: anything else goes through `merge_incoming`).
    vlm::Result<std::optional<Held>> held_game(std::string_view rom, std::string_view name, Statement& check);
    // A game `held_game` found unchanged: counted as already there.
    void note_unchanged() { ++already_there_; }
    std::uint64_t added() const { return added_; }
    std::uint64_t already_there() const { return already_there_; }
    // The ROM-name index dropped and the games' indexes built again (when
    // `begin()` made or left them out), then "COMMIT;": every caller of
    // `begin()` ends with this (or `finish()`).
    vlm::Status commit();
    // `commit()` then the statistics "ANALYZE;" writes (on a new file
    // partly from counts); the file stays from then on.
    vlm::Status finish();
    // The second half of finish() for callers that commit on their own.
    vlm::Status finish_analyze();
    // Checkpoints and closes the connection now; a new database that was
    // finished takes its final name (failing when it cannot).
    vlm::Status close();

private:
    SystemWriter() = default;
    vlm::Result<std::string> stored_key(std::int64_t id);
    vlm::Result<std::string> stored_path(std::int64_t id);
    // The new row `new_id` merged into `held` and removed.
    vlm::Result<bool> merge_new_row(std::int64_t held, std::int64_t new_id);
    // Notes the key of a row just added.
    void note_added(const std::string& key, std::int64_t id);
    // A ROM name no other row than `new_id` holds for the game at `path`,
    // whose stem `rom` the game at `other_path` holds.
    vlm::Result<std::string> distinct_rom(std::string_view rom, std::string_view path, std::string_view other_path,
                                          std::int64_t new_id);
    // The first row other than `new_id` that carries `key`.
    vlm::Result<std::optional<std::int64_t>> first_row_of(const std::string& key, std::int64_t new_id);
    // A filter of the keys added while they go to the index: a key it has
    // not met needs no look in the index, which is only made at the first
    // key it seems to know (a repeated ROM name, or a rare false alarm).
    bool maybe_seen(std::string_view key) const;
    void note_seen(std::string_view key);
    // 16 MiB of bits: a list of a million games seldom gives one false
    // alarm (each would build the index of the keys).
    static constexpr std::size_t kSeenWords = std::size_t{1} << 21;

    std::filesystem::path final_path_;
    std::string merge_sql_;
    std::string incoming_merge_sql_;
    // The games' columns a merge may fill, with their default expressions.
    struct MergedColumn {
        std::string name;
        std::optional<std::string> dflt;
    };
    std::vector<MergedColumn> merged_columns_;
    int unchanged_row_parameter_ = 0;  // the row's parameter in `unchanged_check`'s statement
    // For each merged column, what the game brings: none, a value, or the
    // column of `unchanged_check`'s statement that tells.
    static constexpr int kBringsNone = -2, kBringsValue = -1;
    std::vector<int> incoming_nulls_;
    bool leaves_row_as_it_is(sqlite3_stmt* check) const;
    RomKeys keys_;          // the keys of a system that had games
    bool key_index_ = false;  // the keys in an index instead
    bool key_index_built_ = false;  // that index made (at the first key the filter seems to know)
    std::vector<std::uint64_t> seen_;
    // The paths of the games that have one, each with its first row; read
    // at the first `settle_path`.
    std::unordered_map<std::string, std::int64_t> paths_;
    bool paths_read_ = false;
    std::unordered_set<std::int64_t> met_;  // the rows `settle_path` added or merged into
    std::vector<std::string> deferred_indexes_;  // CREATE INDEX texts to run before the commit
    std::uint64_t added_ = 0, already_there_ = 0;
    // A new file's pages are started on their way to disk every so many
    // games added.
    void start_writeback();
    static constexpr std::uint64_t kWritebackRows = 32768;
    struct Fd {
        int fd = -1;
        Fd() = default;
        Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
        Fd& operator=(Fd&& o) noexcept {
            std::swap(fd, o.fd);
            return *this;
        }
        ~Fd();
    };
    Fd writeback_;
    std::uint64_t since_writeback_ = 0;
    bool journal_off_ = false;
    // A new file that had no games: its statistics are written from counts
    // (`analyze_new_system`), the same "ANALYZE;" gives.
    bool counted_stats_ = false;
    vlm::Status analyze_new_system();
    // The statistics of one of the games' indexes over `rows` rows when
    // counts can give them; none for an index to analyse.
    vlm::Result<std::optional<std::string>> counted_stat(const std::string& index, std::int64_t rows);  // a new file written without a journal until its commit
    std::unique_ptr<ImportGuard> guard_;  // set only for a created file, at its importing name
    std::unique_ptr<SystemDb> db_;
};

}  // namespace vlm_desktop::db::import_detail
