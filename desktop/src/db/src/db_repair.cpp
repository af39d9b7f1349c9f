// Database repair through the SQLite shell.
#include "desktop/src/db/db_repair.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/process.h"
#include "common/thread.h"
#include "desktop/src/db/row_counts.h"
#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::db {
namespace fs = std::filesystem;
namespace {

// Rebuilds a damaged database into a new file beside it by driving the SQLite shell.
// start_db_repair claims the status cell and runs db_repair_job on a detached thread. The job
// makes a private copy, has the shell turn it into an SQL script, replays that script into the new
// file, then checks integrity and compares row counts per table. The status cell is the only state
// shared with the caller: the job writes each phase and the final result there, under its mutex.
constexpr std::string_view kDbRepairLogTarget = "vlm_desktop::db";
// The shell may take its time over a large file; this only keeps a hung
// shell from holding the job forever.
constexpr std::chrono::hours kShellTimeout{2};

constexpr std::string_view kNoOutput =
    "sqlite3.exe .recover no produjo salida.\nEs posible que la BD esté completamente destruida o que la versión "
    "de sqlite3.exe sea anterior a 3.41.0.";

std::string path_text(const fs::path& p) { return p.string(); }

// The shell without the user's ~/.sqliterc, which could change what it prints.
std::vector<std::string> shell_argv(const fs::path& shell, const fs::path& db) {
    return {path_text(shell), "-batch", "-init", "/dev/null", path_text(db)};
}

// A script is worth replaying when it creates at least one table.
bool creates_something(std::string_view script) { return script.find("CREATE ") != std::string_view::npos; }

// ".dump" of a file with unreadable pages ends its transaction with a
// rollback, which would throw away everything it did read.
std::string keep_what_was_read(std::string script) {
    constexpr std::string_view kRollback = "ROLLBACK; -- due to errors";
    // Only a last line that matches exactly is replaced, trailing line breaks aside. In
    // "A;\nROLLBACK; -- due to errors\n" the last text is at 28 and the line starts at 3, so 26
    // characters become "COMMIT;" and the final line break stays. Other scripts pass through
    // unchanged.
    auto end = script.find_last_not_of("\r\n");
    if (end == std::string::npos) return script;
    const std::size_t line_start = script.rfind('\n', end);
    const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
    if (std::string_view(script).substr(from, end + 1 - from) == kRollback)
        script.replace(from, end + 1 - from, "COMMIT;");
    return script;
}

struct ScriptResult {
    // True once the shell has run, even if its output was rejected. The job uses it to tell a
    // shell that can't be run from one that printed nothing usable.
    bool started = false;
    std::string script;  // empty when nothing usable came out
};

// ".recover" first; a shell whose ".recover" fails (some releases fail it
// even on sound files) or prints no table falls back to ".dump".
ScriptResult read_script(const fs::path& shell, const fs::path& copy) {
    ScriptResult result;
    for (std::string_view command : {".recover", ".dump"}) {
        auto argv = shell_argv(shell, copy);
        argv.emplace_back(command);
        auto run = vlm::run_capture(argv, kShellTimeout);
        if (!run) {
            vlm::log::warn(kDbRepairLogTarget, fmt::format("[repair] {}: {}", command, run.error().to_string()));
            continue;
        }
        result.started = true;
        // Both are needed: a failed exit may leave half a script, and a clean exit may still print
        // no table.
        if (run->status.success() && creates_something(run->out)) {
            result.script = command == ".dump" ? keep_what_was_read(std::move(run->out)) : std::move(run->out);
            return result;
        }
        vlm::log::warn(kDbRepairLogTarget, fmt::format("[repair] {} sin resultado utilizable ({})", command,
                                               run->status.describe()));
    }
    return result;
}

// status and err mean something only when started is true.
struct RebuildRun {
    bool started = false;
    vlm::ExitStatus status;
    std::string err;
};

RebuildRun replay_script(const fs::path& shell, const fs::path& script_path, const fs::path& rebuilt) {
    RebuildRun result;
    auto script = vlm::read_file(script_path);
    if (!script) return result;
    vlm::ProcessOptions options;
    options.argv = shell_argv(shell, rebuilt);
    options.in = vlm::Stdio::pipe;
    options.out = vlm::Stdio::discard;
    options.err = vlm::Stdio::capture;
    auto child = vlm::Process::spawn(options);
    if (!child) return result;
    result.started = true;
    std::string_view rest = *script;
    // A pipe may take less than it is offered: if 65536 of 100000 bytes go in, the remaining 34464
    // are sent on the next turn. A write interrupted by a signal is tried again.
    while (!rest.empty()) {
        const ssize_t n = ::write(child->stdin_fd(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the shell stopped reading; its status says why
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // End of input is what makes the shell finish. With the pipe left open, the wait below would
    // run to its timeout.
    child->close_stdin();
    auto status = child->wait_for(kShellTimeout);
    if (!status) {
        // No exit status in time: the shell is killed, then waited for so that its end is
        // collected and status has a value.
        child->kill();
        status = child->wait();
    }
    result.status = *status;
    result.err = child->stderr_text();
    return result;
}

// opened tells a file that can't be opened from one whose check went badly. The text is "ok" for a
// sound file, the first problem found, or "error" when the check itself gave no answer.
std::string integrity_of(const fs::path& rebuilt, bool& opened) {
    auto conn = Connection::open(path_text(rebuilt), OpenFlags::read_only);
    opened = bool(conn);
    if (!conn) return {};
    auto q = conn->prepare("PRAGMA integrity_check(1);");
    if (!q) return "error";
    auto row = q->step();
    if (!row || !*row) return "error";
    auto text = q->opt_text(0);
    return text && *text ? **text : std::string("error");
}

}  // namespace

RepairStatus RepairStatusCell::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void RepairStatusCell::set(RepairStatus value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
}

bool RepairStatusCell::try_begin() {
    // Test and claim happen under one lock, so of two callers at once only one gets true. A
    // finished or failed status is simply replaced.
    std::lock_guard lock(mutex_);
    if (std::holds_alternative<RepairRunning>(value_)) return false;
    value_ = RepairRunning{"repair:start"};
    return true;
}

bool RepairStatusCell::running() const {
    std::lock_guard lock(mutex_);
    return std::holds_alternative<RepairRunning>(value_);
}

// Only the last extension goes: "games.v2.db" gives "games.v2_recovered.sqlite", while a leading
// dot counts as part of the name, so ".games" gives ".games_recovered.sqlite". A bare file name
// lands in the current folder.
fs::path recovered_path_for(const fs::path& db_path) {
    const std::string name = db_path.filename().string();
    std::string stem;
    if (name.empty()) stem = "db";
    else if (name == ".." || name == ".") stem = name;
    else {
        const auto dot = name.rfind('.');
        stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    }
    fs::path folder = db_path.parent_path();
    if (folder.empty()) folder = ".";
    return folder / (stem + "_recovered.sqlite");
}

std::string missing_shell_message(const fs::path& shell_path) {
    return fmt::format(
        "No se encontró sqlite3.exe en:\n  {}\n\nDescargá el binario oficial de:\nhttps://www.sqlite.org/download.html"
        "\n(sección \"Precompiled Binaries for Windows\" → sqlite-tools-win-x64-*.zip)\nCopiá sqlite3.exe en la "
        "carpeta tools\\ junto a velmora.exe.",
        path_text(shell_path));
}

void db_repair_job(const fs::path& shell_path, const fs::path& db_path, std::shared_ptr<RepairStatusCell> status) {
    // Sets the final status and returns nothing, so "return fail(...)" both reports and ends the
    // job.
    auto fail = [&](std::string message) { status->set(RepairFailed{std::move(message)}); };
    auto phase = [&](std::string_view key) { status->set(RepairRunning{std::string(key)}); };
    std::error_code ec;
    if (!fs::exists(shell_path, ec)) return fail(missing_shell_message(shell_path));
    if (!fs::exists(db_path, ec)) return fail(fmt::format("El archivo no existe: {}", path_text(db_path)));
    const fs::path shell = fs::absolute(shell_path, ec);
    const fs::path source = fs::absolute(db_path, ec);

    // The chosen file is never written: its content and its write-ahead log
    // are merged in a private copy.
    phase("repair:checkpoint");
    auto work = vlm::TempDir::create("velmora-repair");
    if (!work) return fail("No se pudo copiar la BD a la carpeta temporal");
    const fs::path copy = work->path() / "source.sqlite";
    if (!fs::copy_file(source, copy, ec)) return fail("No se pudo copiar la BD a la carpeta temporal");
    // SQLite looks for the log under the database's own name plus "-wal", so the copied log has to
    // follow the copy's name.
    if (fs::path wal = fs::path(source.string() + "-wal"); fs::exists(wal, ec))
        (void)fs::copy_file(wal, fs::path(copy.string() + "-wal"), ec);  // without it the copy is older, not damaged
    // Folds the log into the copy's main file. The connection closes with this if, before the
    // shell opens the copy.
    if (auto conn = Connection::open(path_text(copy), OpenFlags::read_write_create))
        (void)conn->exec("PRAGMA wal_checkpoint(TRUNCATE);");

    const fs::path rebuilt = fs::absolute(recovered_path_for(source), ec);
    // exists() follows links and misses one whose target is gone, hence the second test. remove()
    // takes away the link, not its target. The old file must go, or the script would be replayed
    // on top of its tables.
    if (fs::exists(rebuilt, ec) || fs::is_symlink(rebuilt, ec)) {
        if (!fs::remove(rebuilt, ec) || ec)
            return fail(fmt::format("No se pudo borrar archivo previo: {}", path_text(rebuilt)));
    }

    phase("repair:recover");
    ScriptResult script = read_script(shell, copy);
    if (!script.started) return fail("Error al ejecutar sqlite3.exe .recover");
    if (script.script.empty()) return fail(std::string(kNoOutput));

    phase("repair:rebuild");
    const fs::path script_path = work->path() / "recover_tmp.sql";
    if (!vlm::write_file_atomic(script_path, script.script)) return fail("No se pudo escribir SQL temporal");
    // Frees the script before replay_script reads the file back whole, so a large one isn't held
    // in memory twice.
    script.script.clear();
    script.script.shrink_to_fit();
    RebuildRun rebuild = replay_script(shell, script_path, rebuilt);
    fs::remove(script_path, ec);
    if (!rebuild.started) return fail("Error al ejecutar sqlite3.exe para reconstruir la BD");
    if (!rebuild.status.success()) return fail(fmt::format("Error al reconstruir la BD:\n{}", rebuild.err));

    phase("repair:integrity");
    bool opened = false;
    std::string integrity = integrity_of(rebuilt, opened);
    if (!opened) return fail("No se pudo abrir la BD reconstruida");
    // A bad check doesn't fail the job. The text goes into the result along with the counts.
    if (integrity != "ok") vlm::log::warn(kDbRepairLogTarget, fmt::format("[repair] integrity_check devolvió: {}", integrity));

    phase("repair:count");
    // Counted on the private copy, which has the log merged in.
    const auto before = count_table_rows(path_text(copy));
    const auto after = count_table_rows(path_text(rebuilt));
    RepairDone done;
    done.integrity = integrity;
    // With 100 rows before and 90 after, 90 are added to rows_ok, 10 to rows_lost, and the table
    // is listed as partial. A table with as many rows or more, or one the copy's count doesn't
    // have, is listed as ok.
    for (const auto& [table, n] : after) {
        done.rows_ok += n;
        auto it = before.find(table);
        if (it != before.end() && it->second > n) {
            done.rows_lost += it->second - n;
            done.tables_partial.push_back({table, it->second - n});
        } else {
            done.tables_ok.push_back(table);
        }
    }
    // A table the rebuilt file lacks lost all of its rows.
    for (const auto& [table, m] : before) {
        // A missing table that was counted as empty lost nothing and isn't listed.
        if (after.contains(table) || m == 0) continue;
        done.rows_lost += m;
        done.tables_partial.push_back({table, m});
    }
    vlm::log::info(kDbRepairLogTarget, fmt::format("[repair] {} → {} | ok={} lost={} tablas_ok={} tablas_parciales={}",
                                           path_text(source), path_text(rebuilt), done.rows_ok, done.rows_lost,
                                           done.tables_ok.size(), done.tables_partial.size()));
    done.output_path = path_text(rebuilt);
    // Set last, after the log line has read done, because the result is moved into the cell.
    status->set(std::move(done));
}

bool start_db_repair(const fs::path& shell_path, const fs::path& db_path,
                     const std::shared_ptr<RepairStatusCell>& status) {
    // False here means a repair is already running, and its status is left alone.
    if (!status->try_begin()) return false;
    auto thread =
        vlm::Thread::spawn("db-repair", [shell_path, db_path, status] { db_repair_job(shell_path, db_path, status); });
    if (!thread) {
        // Replaces the running state claimed above. Otherwise try_begin would refuse every later
        // repair.
        status->set(RepairFailed{fmt::format("Error al ejecutar sqlite3.exe .recover ({})", thread.error().chain())});
        return false;
    }
    // The thread outlives this call, which is why the lambda holds its own copies of the paths and
    // a share of the status cell.
    thread->detach();
    return true;
}

}  // namespace vlm_desktop::db
