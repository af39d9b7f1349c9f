// Starting the ROM audit from the systems menus: what is read from
// RocketLauncher's files and the databases, and what the running audit
// and the application state become.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/app/collection/audit_start.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/app/testing/rocketlauncher_tree.h"
#include "desktop/src/db/db_state.h"

namespace vlm_desktop::app {
namespace {

using testing::ProgramFolder;
using testing::RocketLauncherTree;

// Holds the workers' bodies instead of starting threads; run() plays one.
struct HeldWorkers {
    // The returned starter keeps a pointer to this object, so the object must outlive every start
    // that uses it. It answers success without running the body, so the audit counts as started
    // and stays unfinished until the test calls the body itself.
    AuditThreadStarter starter() {
        return [this](std::function<void()> body) -> vlm::Status {
            bodies.push_back(std::move(body));
            return {};
        };
    }
    // Kept in the order of the starts: index 0 belongs to the first audit started through this
    // object.
    std::vector<std::function<void()>> bodies;
};

// The tests rely on the order made here: index 0 is Arcade with pacman, galaga and dkong as ids 1,
// 2 and 3, and index 1 is Pinball with Addams as id 1.
class AuditStart : public ::testing::Test {
protected:
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // is only recorded and the test body still runs.
    AuditStart() : rl(folder.app, folder.dir.path()) {
        rl.global("[MAME]\nRom_Extension=zip|7Z\n[Pinball]\nRom_Extension=.vpx, fpt\n");
        folder.add_system("Arcade", {"pacman", "galaga", "dkong"});
        folder.add_system("Pinball", {"Addams"});
        folder.scan();
        EXPECT_TRUE(open_system(folder.app, 0));
    }
    DesktopApp& app() { return folder.app; }
    // Frames until the running audit has ended.
    void drain() {
        // The answers come from a worker thread, so one frame may see none or only some of them.
        // The receiver being gone is the sign that the audit is over; the check after the wait
        // catches a wait that timed out.
        vlm::testing::wait_until([&] {
            run_audit(app(), gui);
            return !app().audit_rx;
        });
        ASSERT_FALSE(app().audit_rx);
    }
    // False both for a game checked and not found and for a game without an answer. A test that
    // must tell these apart has to look in the table itself.
    bool found(const std::filesystem::path& db, std::int64_t id) {
        auto it = app().audit_game_status.find({db, id});
        return it != app().audit_game_status.end() && it->second;
    }

    // Must stay declared before `rl`, which is constructed from its application state and
    // directory.
    ProgramFolder folder;
    RocketLauncherTree rl;
    testing::RecordingGui gui;
};

TEST_F(AuditStart, ExtensionsGetSevenZipOnce) {
    const auto dir = folder.dir.path();
    // The section is matched without regard to case and "7Z" is lowered to "7z", so nothing is
    // appended. Pinball's list has no 7z and gets it at the end; an empty or unknown emulator name
    // leaves 7z alone.
    EXPECT_EQ(audit_extensions(app().config.rl_path, "mame", dir), (std::vector<std::string>{"zip", "7z"}));
    EXPECT_EQ(audit_extensions(app().config.rl_path, "Pinball", dir), (std::vector<std::string>{"vpx", "fpt", "7z"}));
    EXPECT_EQ(audit_extensions(app().config.rl_path, "", dir), std::vector<std::string>{"7z"});
    EXPECT_EQ(audit_extensions(app().config.rl_path, "Unknown", dir), std::vector<std::string>{"7z"});
}

TEST_F(AuditStart, RelativeRomPathLiesUnderRocketLauncherAndTheListViewIsStored) {
    // The first entry of the list is taken from the RocketLauncher folder: "..\Tables" climbs out
    // of it to the `Tables` folder made below, with the backslash read as a separator.
    rl.system("Pinball", "Default_Emulator=Pinball\nRom_Path=..\\Tables|D:\\Other\n");
    const auto tables = folder.dir.path() / "Tables";
    std::filesystem::create_directories(tables);
    ASSERT_TRUE(vlm::write_file_atomic(tables / "Addams.fpt", ""));
    // The same name beside the program must not count: the folder is the
    // RocketLauncher folder's.
    rl.system("Arcade", "Default_Emulator=MAME\nRom_Path=Roms\n");
    std::filesystem::create_directories(rl.root / "Roms");
    ASSERT_TRUE(vlm::write_file_atomic(rl.root / "Roms" / "galaga.7z", ""));
    std::filesystem::create_directories(folder.dir.path() / "Roms");
    ASSERT_TRUE(vlm::write_file_atomic(folder.dir.path() / "Roms" / "pacman.zip", ""));

    // Starts from another view, so that the change to List can be seen.
    app().media_view = MediaView::Wheel;
    start_system_audit(app(), 0);
    EXPECT_EQ(app().media_view, MediaView::List);
    ASSERT_TRUE(flush_state_writes(std::chrono::seconds(10)));  // the settings go on the writer thread
    EXPECT_EQ(db::get_app_state(*app().db, "media_view"), std::optional<std::string>("List"));
    EXPECT_TRUE(app().show_audit_progress);
    EXPECT_EQ(app().audit_total, 3u);
    drain();
    const auto arcade = app().systems[0].db_path;
    EXPECT_FALSE(found(arcade, 1)) << "pacman.zip lies beside the program, not under RocketLauncher";
    EXPECT_TRUE(found(arcade, 2));

    // A system that is not current becomes current first.
    start_system_audit(app(), 1);
    // The audit covers the list of the current system, so the total drops from Arcade's 3 games to
    // Pinball's 1.
    EXPECT_EQ(app().selected_system, std::optional<std::size_t>(1));
    EXPECT_EQ(app().audit_total, 1u);
    drain();
    EXPECT_TRUE(found(app().systems[1].db_path, 1));
}

TEST_F(AuditStart, EmptyListStillStartsAndNoRomPathFindsNothing) {
    folder.add_system("Empty", {});
    folder.scan();
    vlm::log::ScopedCapture log;
    HeldWorkers workers;
    const auto names = folder.system_names();
    // Looked up by name, so the test does not depend on where the scan places the new system.
    const auto empty = static_cast<std::size_t>(std::find(names.begin(), names.end(), "Empty") - names.begin());
    // No RocketLauncher settings were written for this system, so both the emulator and the ROM
    // path are missing. Each is logged, and neither keeps the worker from being started.
    start_system_audit(app(), empty, workers.starter());
    EXPECT_EQ(app().systems[*app().selected_system].name, "Empty");
    EXPECT_EQ(app().audit_total, 0u);
    EXPECT_TRUE(app().show_audit_progress);
    EXPECT_EQ(workers.bodies.size(), 1u);
    EXPECT_TRUE(log.sink().contains("[audit] no hay Default_Emulator para 'Empty'"));
    EXPECT_TRUE(log.sink().contains("[audit] Rom_Path vacío para 'Empty'"));
}

TEST_F(AuditStart, SecondStartCancelsTheFirstAndDropsItsAnswers) {
    HeldWorkers workers;
    start_system_audit(app(), 0, workers.starter());
    // Copied before the second start, which puts a flag of its own in `audit_cancel`; the copy
    // still reaches the flag of the first worker.
    const AuditCancel first = app().audit_cancel;
    start_system_audit(app(), 1, workers.starter());
    ASSERT_EQ(workers.bodies.size(), 2u);
    EXPECT_TRUE(first->load());
    EXPECT_FALSE(app().audit_cancel->load());
    EXPECT_EQ(app().audit_total, 1u);
    // The first worker, late: it stops at once and nothing of it arrives.
    workers.bodies[0]();
    workers.bodies[1]();
    drain();
    // Only Pinball's single game is counted. Had the first worker's three answers arrived too,
    // this would be 4.
    EXPECT_EQ(app().audit_checked, 1u);
    // Asks for the entry itself, because a stored "not found" would also prove that a late answer
    // got through.
    EXPECT_FALSE(app().audit_game_status.contains({app().systems[0].db_path, 1}));
}

TEST_F(AuditStart, WorkerThatCannotStartClosesTheProgressAndSaysSo) {
    app().config.language = config::UiLanguage::English;
    // Drops the body without running it, so no worker exists that could ever send an end message;
    // the start itself has to take back the progress state.
    const AuditThreadStarter refuse = [](std::function<void()>) -> vlm::Status {
        return vlm::fail("Resource temporarily unavailable");
    };
    start_system_audit(app(), 0, refuse);
    EXPECT_FALSE(app().show_audit_progress);
    EXPECT_FALSE(app().audit_rx);
    EXPECT_FALSE(app().audit_running);
    EXPECT_EQ(app().status_message, "The audit could not start: Resource temporarily unavailable");

    const std::vector<std::size_t> both{0, 1};
    // Cleared so that the second check cannot pass on the text left by the first start.
    app().status_message.clear();
    start_selected_systems_audit(app(), both, refuse);
    EXPECT_FALSE(app().show_audit_progress);
    EXPECT_EQ(app().status_message, "The audit could not start: Resource temporarily unavailable");
}

TEST_F(AuditStart, SelectedSystemsSkipWhatCannotBeOpened) {
    rl.system("Arcade", "Default_Emulator=MAME\nRom_Path=Roms\n");
    std::filesystem::create_directories(rl.root / "Roms");
    ASSERT_TRUE(vlm::write_file_atomic(rl.root / "Roms" / "dkong.ZIP", ""));
    ASSERT_TRUE(vlm::write_file_atomic(rl.root / "Roms" / "dkong.zip", ""));
    app().systems[1].db_path = folder.dir.path() / "Databases" / "missing.sqlite";
    vlm::log::ScopedCapture log;
    const std::vector<std::size_t> picked{0, 1, 7};  // 7 lies outside the list
    start_selected_systems_audit(app(), picked);
    // Only Arcade's 3 games count: the missing database and the index past the end are passed over
    // without stopping the rest.
    EXPECT_EQ(app().audit_total, 3u);
    EXPECT_TRUE(log.sink().contains("[audit_multi] no se pudo abrir"));
    EXPECT_TRUE(log.sink().contains("[audit_multi] sistema='Arcade' juegos=3 rom_dir="));
    EXPECT_FALSE(std::filesystem::exists(app().systems[1].db_path)) << "never created";
    drain();
    EXPECT_TRUE(found(app().systems[0].db_path, 3));
    EXPECT_FALSE(found(app().systems[0].db_path, 1));

    // Nothing that opens: no audit starts, but the running one is stopped.
    HeldWorkers workers;
    // The held body keeps this audit unfinished, so there is a running one for the next start to
    // cancel.
    start_system_audit(app(), 0, workers.starter());
    const AuditCancel running = app().audit_cancel;
    const std::vector<std::size_t> gone{1};
    start_selected_systems_audit(app(), gone, workers.starter());
    EXPECT_TRUE(running->load());
    EXPECT_FALSE(app().audit_rx);
    EXPECT_FALSE(app().show_audit_progress);
    // Still the one body of the audit started above: the second call handed over no worker.
    EXPECT_EQ(workers.bodies.size(), 1u);
}

}  // namespace
}  // namespace vlm_desktop::app
