/*
 * Checks how an import cleans up and how it locks its state: a guard that deletes a half-written
 * database unless the import commits, and a lock whose status outlives a holder that threw. Each
 * test starts the log capture after its setup, runs the guard or lock in a scope of its own, and
 * then compares the exact events, so an extra log line fails a test just as a wrong file does.
 */
#include "desktop/src/import/import_state.h"

#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(ImportGuard, UncommittedImportRemovesItsFileAndSideFilesWithOneWarning) {
    TempDir dir;
    fs::path db = dir.path() / "New System.sqlite";
    {
        // A real partial database: a job that wrote in WAL mode and
        // closed its connection leaves the main file and may leave side
        // files; the journal stands for a rollback-mode job.
        auto conn = Connection::open(db.string(), OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);"));
        conn->close();
    }
    // SQLite normally deletes the WAL side files when the last connection closes, so they are put
    // back by hand; the guard then has all four names to remove.
    touch(fs::path(db.string() + "-wal"));
    touch(fs::path(db.string() + "-shm"));
    touch(fs::path(db.string() + "-journal"));
    // A file in the same folder under another name, to show that the guard goes by name and does
    // not empty the folder.
    fs::path neighbour = dir.path() / "Other.sqlite";
    touch(neighbour);

    vlm::log::ScopedCapture capture;
    { ImportGuard guard(db); }

    for (const char* name : {"New System.sqlite", "New System.sqlite-wal", "New System.sqlite-shm",
                             "New System.sqlite-journal"})
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::exists(neighbour));
    auto events = capture.sink().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, vlm::log::Level::Warn);
    EXPECT_EQ(events[0].target, "vlm_desktop::db");
    EXPECT_EQ(events[0].message, "[import] limpiando archivo parcial: " + db.string());
}

TEST(ImportGuard, CommittedOrNeverCreatedFileIsLeftAloneSilently) {
    TempDir dir;
    fs::path kept = dir.path() / "Kept.sqlite";
    touch(kept);
    touch(fs::path(kept.string() + "-wal"));
    vlm::log::ScopedCapture capture;
    {
        ImportGuard guard(kept);
        guard.commit();
    }
    { ImportGuard guard(dir.path() / "Never.sqlite"); }
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(kept.string() + "-wal"));
    EXPECT_TRUE(capture.sink().events().empty());
}

TEST(ImportLock, PoisonedLockIsTakenOverWithTheLastStatusAndOneErrorLine) {
    auto state = make_import_state();
    std::thread job([&] {
        // The exception has to be caught inside the thread, since one that leaves a thread
        // function ends the program. Unwinding destroys the lock on the way, and that poisons it.
        try {
            ImportLock lock(*state);
            lock.status() = ImportRunning{"count:120", 0.5f};
            throw std::runtime_error("the job stops while holding the lock");
        } catch (const std::runtime_error&) {
        }
    });
    job.join();

    vlm::log::ScopedCapture capture;
    {
        ImportLock lock(*state);
        EXPECT_EQ(lock.status(), (ImportStatus{ImportRunning{"count:120", 0.5f}}));
    }
    { ImportLock again(*state); }
    // A holder that leaves in the ordinary way poisons nothing.
    { ImportLock last(*state); }
    auto events = capture.sink().events();
    // Three locks were taken since the throw but one event is wanted: the first takeover clears
    // the poison.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, vlm::log::Level::Error);
    EXPECT_EQ(events[0].target, "vlm_desktop::app");
    EXPECT_EQ(events[0].message, "Import mutex poisoned — recuperando estado");
}

}  // namespace
}  // namespace vlm_desktop::db
