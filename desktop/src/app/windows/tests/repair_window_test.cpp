// The repair window's hand-over and its "Load repaired DB": a picked file
// is repaired by the real SQLite shell, the rebuilt file becomes a system
// of its own, a cancelled dialog closes an idle window, and a rebuilt file
// that cannot be opened leaves the current system.
#include "desktop/src/app/windows/repair_window.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/process.h"
#include "common/testing/wait.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/windows/pickers.h"
#include "platform/file_dialog.h"
#include "platform/testing/file_dialog_fake.h"

namespace vlm_desktop::app {
namespace {

using testing::ProgramFolder;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Repair : ::testing::Test {
    ProgramFolder folder;
    DesktopApp& app = folder.app;
    std::shared_ptr<vlm::platform::FakeFileDialogs> dialogs = std::make_shared<vlm::platform::FakeFileDialogs>();
    void SetUp() override {
        app.services.file_dialogs = dialogs;
        app.services.wake_frame = [] {};
        folder.add_system("Arcade", {"Galaga", "Pac-Man"});
        folder.add_system("Pinball", {"Attack"});
        folder.scan();
        load_listed_database(app, folder.system_path("Pinball"));
    }
    // Waits for the picker's answer and hands it over as the frame does.
    void hand_over() {
        vlm::testing::wait_until([&] {
            take_repair_pick(app);
            return !app.repair_db_pick_rx;
        });
    }
    db::RepairStatus wait_for_end() {
        vlm::testing::wait_until([&] { return !app.repair_status->running(); });
        return app.repair_status->get();
    }
};

TEST_F(Repair, APickedFileIsRepairedAndItsRebuildBecomesTheCurrentSystem) {
    if (!vlm::find_tool(fs::path(), "sqlite3")) GTEST_SKIP() << "sqlite3 not installed";
    dialogs->answer({folder.system_path("Arcade")});
    open_repair_window(app, std::chrono::steady_clock::now());
    EXPECT_TRUE(app.show_repair_database);
    hand_over();
    EXPECT_EQ(app.repair_db_path, folder.system_path("Arcade").string());
    const auto status = wait_for_end();
    ASSERT_TRUE(std::holds_alternative<db::RepairDone>(status));
    const auto& done = std::get<db::RepairDone>(status);
    EXPECT_EQ(fs::path(done.output_path), folder.databases() / "Arcade_recovered.sqlite");

    // Opening the window again drops the old result.
    dialogs->answer({});
    open_repair_window(app, std::chrono::steady_clock::now());
    EXPECT_EQ(app.repair_status->get(), db::RepairStatus(db::RepairIdle{}));
    hand_over();
    EXPECT_FALSE(app.show_repair_database);  // cancelled while idle: closed

    ASSERT_TRUE(load_repaired_database(app, done.output_path));
    ASSERT_TRUE(app.selected_system);
    EXPECT_EQ(app.systems[*app.selected_system].name, "Arcade_recovered");
    EXPECT_EQ(app.game_list.size(), 2u);
    EXPECT_EQ(app.systems.size(), 3u);
}

TEST_F(Repair, ACancelledDialogKeepsAWindowThatShowsAResult) {
    app.repair_status->set(db::RepairFailed{"earlier"});
    app.show_repair_database = true;
    dialogs->answer({});
    // The picker as the "Choose .sqlite file..." button starts it, without
    // the menu's reset.
    spawn_repair_db_picker(app, std::chrono::steady_clock::now());
    hand_over();
    EXPECT_TRUE(app.show_repair_database);
    close_repair_window(app);
    EXPECT_EQ(app.repair_status->get(), db::RepairStatus(db::RepairIdle{}));
}

TEST_F(Repair, ARunningRepairKeepsItsProgressAndRefusesASecond) {
    ASSERT_TRUE(app.repair_status->try_begin());
    app.repair_db_path = "first.sqlite";
    // The answer is there before the picker's thread asks for it: a dialog
    // asked first would be cancelled.
    dialogs->answer({folder.system_path("Arcade")});
    open_repair_window(app, std::chrono::steady_clock::now());
    EXPECT_TRUE(app.repair_status->running());
    app.repair_db_path = "first.sqlite";
    hand_over();
    ASSERT_FALSE(app.repair_db_pick_rx) << "the picker never answered";
    ASSERT_EQ(dialogs->taken().size(), 1u);
    EXPECT_EQ(app.repair_status->get(), db::RepairStatus(db::RepairRunning{"repair:start"}));
    // Refused with a message; the window goes on showing the first file.
    EXPECT_EQ(app.repair_db_path, "first.sqlite");
    EXPECT_EQ(app.status_message, ui::ui_texts(static_cast<std::int64_t>(app.config.language)).repair_already_running);
    EXPECT_TRUE(app.show_repair_database);
    close_repair_window(app);
    EXPECT_TRUE(app.repair_status->running());  // goes on in the background
}

TEST_F(Repair, ARebuiltFileThatCannotBeOpenedLeavesTheCurrentSystem) {
    const fs::path junk = folder.databases() / "Junk_recovered.sqlite";
    std::ofstream(junk) << std::string(8192, 'x');
    const auto loaded = load_repaired_database(app, junk);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().to_string().rfind("No se pudo abrir la BD reconstruida: ", 0), 0u);
    EXPECT_EQ(fs::path(app.current_db_path), folder.system_path("Pinball"));
    EXPECT_FALSE(load_repaired_database(app, folder.databases() / "Gone.sqlite"));
    EXPECT_FALSE(fs::exists(folder.databases() / "Gone.sqlite"));
}

TEST(RepairSteps, PhaseKeysAndTheirTexts) {
    EXPECT_EQ(repair_step_text("repair:checkpoint"), "[1/5] Fusionando WAL...");
    EXPECT_EQ(repair_step_text("repair:count"), "[5/5] Contando filas...");
    EXPECT_EQ(repair_step_text("repair:start"), "repair:start");
}

}  // namespace
}  // namespace vlm_desktop::app
