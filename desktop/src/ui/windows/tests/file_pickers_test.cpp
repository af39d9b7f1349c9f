/*
 * Runs the file and folder pickers against a fake dialog provider that records each request and
 * hands out queued answers, so no real dialog opens. The first tests check how a start folder is
 * derived from a path. The next calls the blocking pickers, which take a DialogFrame and clean its
 * input. The last run the picker jobs, which send one answer through a oneshot channel and call a
 * wake function. A dialog with no queued answer counts as cancelled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/fs.h"
#include "common/testing/wait.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/file_pickers.h"
#include "desktop/src/ui/windows/frame_input.h"
#include "desktop/src/ui/windows/testing/input_events.h"
#include "platform/testing/file_dialog_fake.h"

namespace fs = std::filesystem;
using namespace vlm_desktop::ui;
using vlm::platform::DialogKind;
using vlm::platform::FakeFileDialogs;
using vlm::platform::FileFilter;

namespace {

// The paths are built from dir, so dir has to stay the first member. No directory is made for exe:
// the tests only compare it as a path.
struct Tree {
    vlm::TempDir dir = std::move(*vlm::TempDir::create("pickers"));
    fs::path folder = dir.path() / "roms";
    fs::path file = dir.path() / "roms" / "game.zip";
    fs::path exe = dir.path() / "exe";
    Tree() {
        fs::create_directories(folder);
        std::ofstream(file) << "x";
    }
};

}  // namespace

TEST(PickerStartFolders, FolderAndFileDialogsDifferForMissingPaths) {
    Tree t;
    // Two levels are missing, so the parent does not exist either. The folder dialog is still
    // expected to get that parent, not the nearest folder that exists.
    const fs::path missing = t.folder / "gone" / "deeper";
    struct Case {
        const char* what;
        fs::path start;
        std::optional<fs::path> folder_dialog, file_dialog;
    };
    const Case cases[] = {
        {"existing folder", t.folder, t.folder, t.folder},
        {"existing file", t.file, t.folder, t.folder},
        {"missing path", missing, missing.parent_path(), t.exe},
        {"empty path", fs::path(), t.exe, t.exe},
        {"bare missing name", fs::path("no-such-name.bin"), std::nullopt, t.exe},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder_dialog_start(c.start, t.exe), c.folder_dialog) << c.what;
        EXPECT_EQ(file_dialog_start(c.start, t.exe), c.file_dialog) << c.what;
    }
    // The program's folder unknown: no start folder.
    EXPECT_EQ(folder_dialog_start(fs::path(), std::nullopt), std::nullopt);
    EXPECT_EQ(file_dialog_start(missing, std::nullopt), std::nullopt);
}

TEST(PickerStartFolders, BareExistingFileNameOpensWithoutStartFolder) {
    Tree t;
    const fs::path cwd = fs::current_path();
    // The bare name exists only relative to the working directory. Its parent path is empty, which
    // gives no start folder instead of t.exe. The working directory belongs to the whole process,
    // so it is put back before the check can fail.
    fs::current_path(t.folder);
    const auto start = file_dialog_start("game.zip", t.exe);
    fs::current_path(cwd);
    EXPECT_EQ(start, std::nullopt);
}

TEST(BlockingPickers, AskTheDialogAndCleanTheFramesInput) {
    Tree t;
    FakeFileDialogs dialogs;
    FrameInput input;
    DialogFrame frame{&dialogs, &input, nullptr, t.exe};

    // These pushes make five events, as the Enter press also adds its "\r" text. The picker must
    // remove the keys, the text and the button release, and leave the wheel.
    push_key(input, "Enter", true, false, "\r");
    push_key(input, "Enter", false);
    push_pointer_button(input, 1, false, 3, 4);
    push_wheel(input, 0, 1);
    dialogs.answer({t.folder});
    EXPECT_EQ(pick_folder_dialog(frame, "Seleccionar carpeta de ROMs", t.file), t.folder);
    ASSERT_EQ(input.events().size(), 1u);
    EXPECT_EQ(input.events()[0].kind, InputEvent::Kind::Wheel);

    // Cancelled: nothing.
    EXPECT_EQ(pick_file_dialog(frame, "Select catver.ini", FileFilter{"catver.ini", {"ini"}}, t.dir.path() / "x.ini"),
              std::nullopt);
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[0].kind, DialogKind::Folder);
    EXPECT_EQ(dialogs.requests[0].start_folder, t.folder);
    EXPECT_EQ(dialogs.requests[1].kind, DialogKind::OneFile);
    EXPECT_EQ(dialogs.requests[1].title, "Select catver.ini");
    EXPECT_EQ(dialogs.requests[1].filter, (FileFilter{"catver.ini", {"ini"}}));
    // x.ini does not exist, so the file dialog starts in the program's folder, not in the path's
    // parent.
    EXPECT_EQ(dialogs.requests[1].start_folder, t.exe);
}

TEST(PickerJobs, RepairPickerSendsOneAnswerEvenWhenCancelledAndWakesTheFrame) {
    // The picker threads use the dialogs and the counter too, hence shared ownership and an atomic
    // count.
    auto dialogs = std::make_shared<FakeFileDialogs>();
    auto wakes = std::make_shared<std::atomic<int>>(0);
    auto wake = [wakes] { ++*wakes; };
    const UiTexts& english = ui_texts(1);
    auto job = [&english](std::string start) {
        return [start, &english](PickSender tx, vlm::platform::FileDialogs& d, const std::function<void()>& r) {
            pick_sqlite_job(std::move(tx), start, english, d, r);
        };
    };

    auto cancelled = spawn_picker_thread(job("/data/Databases"), dialogs, wake);
    // Waiting here also keeps the first job from taking the answer queued below, and fixes the
    // order of the recorded requests. A cancelled dialog is a received value holding nullopt, not
    // a closed channel.
    auto poll = cancelled.recv_for(vlm::testing::kEventLimit);
    ASSERT_EQ(poll.status, vlm::OneshotStatus::value);
    EXPECT_EQ(*poll.value, std::nullopt);

    dialogs->answer({"/data/Databases/SNES.sqlite"});
    auto chosen = spawn_picker_thread(job(""), dialogs, wake);
    poll = chosen.recv_for(vlm::testing::kEventLimit);
    ASSERT_EQ(poll.status, vlm::OneshotStatus::value);
    EXPECT_EQ(*poll.value, std::optional<std::string>("/data/Databases/SNES.sqlite"));

    // An answer may be received before its wake call has run, so the count is waited for.
    vlm::testing::wait_until([&] { return *wakes >= 2; });
    EXPECT_EQ(*wakes, 2);
    const auto requests = dialogs->taken();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].title, "Choose database to repair");
    EXPECT_EQ(requests[0].filter, (FileFilter{"SQLite database", {"sqlite", "db"}}));
    EXPECT_EQ(requests[0].start_folder, fs::path("/data/Databases"));
    EXPECT_EQ(requests[1].start_folder, std::nullopt);  // an empty start text: none
}

TEST(PickerJobs, AGoneReceiverIsIgnored) {
    FakeFileDialogs dialogs;
    dialogs.answer({"/x/gamelist.xml"});
    // The receiver is moved into an inner scope and destroyed there, before the job sends. The job
    // then runs on this thread, so a plain bool is enough.
    auto [tx, rx] = vlm::oneshot<PickAnswer>();
    { auto dropped = std::move(rx); }
    bool woke = false;
    pick_gamelist_job(std::move(tx), "Select gamelist.xml", dialogs, [&woke] { woke = true; });
    EXPECT_TRUE(woke);
}
