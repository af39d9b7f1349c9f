#pragma once
// Rebuilding a damaged system database with the SQLite shell: the content
// the shell can still read is written as SQL and replayed into a new file
// "<stem>_recovered.sqlite" beside the chosen one, which is then checked
// and counted. The chosen file is never written: the job works on a copy
// of it (and of its write-ahead log) in a private temporary folder.
//
// The job runs on a thread of its own and reports only through a shared
// `RepairStatusCell`, which the repair window reads once per frame.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace vlm_desktop::db {

struct RepairIdle {
    bool operator==(const RepairIdle&) const = default;
};
// `phase` is "repair:start", "repair:checkpoint", "repair:recover",
// "repair:rebuild", "repair:integrity" or "repair:count".
struct RepairRunning {
    std::string phase;
    bool operator==(const RepairRunning&) const = default;
};
// A table with fewer rows than in the chosen file, or missing from the
// rebuilt file altogether, and how many rows it lost.
struct PartialTable {
    std::string name;
    std::uint64_t lost = 0;
    bool operator==(const PartialTable&) const = default;
};
struct RepairDone {
    std::string output_path;  // the rebuilt file
    std::vector<std::string> tables_ok;
    std::vector<PartialTable> tables_partial;
    std::uint64_t rows_ok = 0;
    std::uint64_t rows_lost = 0;
    std::string integrity;  // the rebuilt file's integrity check, "ok" when sound
    bool operator==(const RepairDone&) const = default;
};
struct RepairFailed {
    std::string message;
    bool operator==(const RepairFailed&) const = default;
};
using RepairStatus = std::variant<RepairIdle, RepairRunning, RepairDone, RepairFailed>;

// The status shared by the job and the window; every access takes the lock
// for one copy or one assignment.
class RepairStatusCell {
public:
    RepairStatus get() const;
    void set(RepairStatus value);
    // Moves to Running "repair:start" unless a repair already runs.
    bool try_begin();
    bool running() const;

private:
    mutable std::mutex mutex_;
    RepairStatus value_ = RepairIdle{};
};

// "<stem>_recovered.sqlite" in the chosen file's folder ("." without one);
// a name without an extension or starting with its only dot is taken whole,
// a path without a file name gives "db".
std::filesystem::path recovered_path_for(const std::filesystem::path& db_path);

// The message for a missing shell, naming where it was looked for.
std::string missing_shell_message(const std::filesystem::path& shell_path);

// The job body: publishes every phase and ends in Done or Failed.
void db_repair_job(const std::filesystem::path& shell_path, const std::filesystem::path& db_path,
                   std::shared_ptr<RepairStatusCell> status);

// Starts the job on a detached thread after moving the status to Running;
// false (and nothing started) while another repair runs or when no thread
// can be made (the status then says so).
bool start_db_repair(const std::filesystem::path& shell_path, const std::filesystem::path& db_path,
                     const std::shared_ptr<RepairStatusCell>& status);

}  // namespace vlm_desktop::db
