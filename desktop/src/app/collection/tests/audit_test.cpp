// The ROM audit: the extension list from Global Emulators.ini, the check
// over a ROM folder, the worker's messages (cancel, orphaned, empty list),
// the frame's tables and the report written beside the program and
// opened, and the audit that ends without its last message.
#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/app/collection/audit.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "platform/open.h"
#include "platform/testing/open_fake.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Fills only the fields these tests need. Without `file` the row has no file name, which makes the
// check fall back to `name`.
db::GameListRow game(std::int64_t id, std::string name, std::optional<std::string> file = std::nullopt,
                     std::optional<std::string> rl = std::nullopt) {
    db::GameListRow g;
    g.id = id;
    g.name = std::move(name);
    g.filename = std::move(file);
    g.rl_name = std::move(rl);
    return g;
}

// Collects messages until `recv` gives none. The tests call it after the job has returned; the job
// took the only sender with it, so the channel has an end to reach.
std::vector<AuditMessage> drain(vlm::Receiver<AuditMessage>& rx) {
    std::vector<AuditMessage> out;
    while (true) {
        auto m = rx.recv();
        if (!m) return out;
        out.push_back(std::move(*m));
    }
}

TEST(AuditExtensions, IniSections) {
    const std::string ini =
        "[Other]\r\nRom_Extension=bin\r\n"
        "[ mame ]\nRom_Extension=iso\n"
        "  [mame]  \n"
        "rom_extension=cue\n"
        "Rom_Extension=zip| 7z, .chd ..Ä\n"
        "Rom_Extension=second\n";
    // "[ mame ]" with inner spaces is not the section, so iso is not returned, while spaces around
    // "[mame]" do no harm. The key is matched with its exact case, which skips cue, and its first
    // line wins over "second". The value is split at "|", commas and spaces, leading dots are
    // dropped and letters lowered, "Ä" included.
    EXPECT_EQ(rom_extensions_from_ini(ini, "MAME"), (std::vector<std::string>{"zip", "7z", "chd", "ä"}));
    // The lines of this section end in CR LF; the carriage return must not stay on the extension.
    EXPECT_EQ(rom_extensions_from_ini(ini, "Other"), (std::vector<std::string>{"bin"}));
    EXPECT_TRUE(rom_extensions_from_ini("[Nes]\nExe_Path=x\n", "Nes").empty());
    EXPECT_TRUE(rom_extensions_from_ini(ini, "").empty());
    EXPECT_TRUE(rom_extensions_from_ini(ini, "Missing").empty());
}

TEST(AuditExtensions, ReadFromTheRocketLauncherFolder) {
    auto dir = vlm::TempDir::create("audit-ini");
    ASSERT_TRUE(dir);
    const fs::path exe = dir->path();
    fs::create_directories(exe / "RL" / "Settings");
    ASSERT_TRUE(vlm::write_file_atomic(exe / "RL" / "Settings" / "Global Emulators.ini",
                                       "[MAME]\nRom_Extension=zip|7z\n"));
    // A relative path is resolved against the program folder, with the backslash as a separator.
    // Only the folder of the executable matters: no RocketLauncher.exe is made here.
    EXPECT_EQ(read_rom_extensions("RL\\RocketLauncher.exe", "mame", exe), (std::vector<std::string>{"zip", "7z"}));
    // An absolute path needs no program folder, so none is given.
    EXPECT_EQ(read_rom_extensions((exe / "RL" / "RocketLauncher.exe").string(), "MAME", std::nullopt).size(), 2u);
    vlm::log::ScopedCapture log;
    EXPECT_TRUE(read_rom_extensions("Elsewhere/RocketLauncher.exe", "MAME", exe).empty());
    EXPECT_TRUE(log.sink().contains("[audit] no se pudo leer Global Emulators.ini"));
}

TEST(AuditCheck, RomFolder) {
    auto dir = vlm::TempDir::create("audit-roms");
    ASSERT_TRUE(dir);
    const fs::path roms = dir->path();
    // The doubled extension of the last file is there for the row that asks for "odd.zip".
    for (const char* f : {"pacman.zip", "galaga.7z", "odd.zip.zip"}) ASSERT_TRUE(vlm::write_file_atomic(roms / f, ""));
    fs::create_directories(roms / "folder.chd");
    // One entry has a leading dot on purpose: galaga.7z must be found whether or not the dot is
    // written.
    const std::vector<std::string> ext{"zip", ".7z", "chd"};
    // The extension is added to the file name as it stands, even when that already ends in one:
    // "odd.zip" is found because odd.zip.zip exists, while "pacman.zip" fails although that very
    // file is there.
    const struct {
        db::GameListRow row;
        bool found;
    } cases[] = {
        {game(1, "Pac-Man", "pacman"), true},
        {game(2, "galaga"), true},           // no file name: the name
        {game(3, "x", "folder"), true},      // a folder counts
        {game(4, "y", "pacman.zip"), false}, // tried as pacman.zip.zip, ...
        {game(5, "z", "odd.zip"), true},
        {game(6, "Missing"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.name);
        EXPECT_EQ(audit_rom_found(c.row, roms, ext), c.found);
        // Joined to an empty folder, a name would become a path relative to the working directory,
        // so the empty folder has to be refused before any lookup.
        EXPECT_FALSE(audit_rom_found(c.row, fs::path(), ext)) << "no ROM folder: not found";
    }
    const auto g = game(1, "Name", "file", "RL name");
    EXPECT_EQ(audit_display_name(g, false), "Name");
    // With the flag set the RocketLauncher name comes first, and the file name stands in when
    // there is none, as in the next check.
    EXPECT_EQ(audit_display_name(g, true), "RL name");
    EXPECT_EQ(audit_display_name(game(1, "Name", "file"), true), "file");
}

TEST(AuditJobs, MessagesCancelAndOrphan) {
    auto dir = vlm::TempDir::create("audit-job");
    ASSERT_TRUE(dir);
    ASSERT_TRUE(vlm::write_file_atomic(dir->path() / "a.zip", ""));
    // Gives the job and the receiving end apart, so a test can change the job or close the
    // receiver before the run. The sender moves into the job and goes with it, which is what lets
    // `drain` finish. The job is filled by position, so the values must follow the order of its
    // fields.
    auto job_with = [&](std::vector<db::GameListRow> games) {
        auto [tx, rx] = vlm::unbounded_channel<AuditMessage>();
        AuditJob job{std::move(tx), std::move(games), dir->path(), {"zip"}, "sys.sqlite", "Sys",
                     std::make_shared<std::atomic<bool>>(false), false};
        return std::pair{std::move(job), std::move(rx)};
    };
    {
        auto [job, rx] = job_with({game(1, "a"), game(2, "b")});
        audit_job(std::move(job));
        const auto msgs = drain(rx);
        // One message for each game in list order, then the closing one. `std::get` throws when a
        // message is of another kind, so the order is checked as well.
        ASSERT_EQ(msgs.size(), 3u);
        EXPECT_TRUE(std::get<AuditGameChecked>(msgs[0]).found);
        EXPECT_EQ(std::get<AuditGameChecked>(msgs[1]).game_id, 2);
        EXPECT_FALSE(std::get<AuditGameChecked>(msgs[1]).found);
        const auto& done = std::get<AuditAllDone>(msgs[2]);
        ASSERT_EQ(done.systems.size(), 1u);
        EXPECT_EQ(done.systems[0].results, (std::vector<AuditGameResult>{{"a", true}, {"b", false}}));
    }
    {
        // An empty list view still ends with one system and no results.
        auto [job, rx] = job_with({});
        audit_job(std::move(job));
        const auto msgs = drain(rx);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_TRUE(std::get<AuditAllDone>(msgs[0]).systems.at(0).results.empty());
    }
    {
        auto [job, rx] = job_with({game(1, "a")});
        // Set before the run, so the job stops ahead of its first game. It sends no closing
        // message either: the receiver learns of the end only by the channel closing.
        job.cancel->store(true);
        vlm::log::ScopedCapture log;
        audit_job(std::move(job));
        EXPECT_TRUE(drain(rx).empty());
        EXPECT_TRUE(log.sink().contains("[audit] cancelado"));
    }
    {
        // Nobody listens any more: the worker stops at its first send.
        auto [job, rx] = job_with({game(1, "a"), game(2, "b")});
        // There is nothing to read afterwards; the test is that the job returns although its send
        // fails.
        rx.close();
        audit_job(std::move(job));
    }
    {
        auto [tx, rx] = vlm::unbounded_channel<AuditMessage>();
        // Runs without a cancel flag (null), and its second system has neither games nor a ROM
        // folder.
        AuditMultiJob multi{std::move(tx),
                            {{"A", "a.sqlite", {game(1, "a")}, dir->path(), {"zip"}},
                             {"B", "b.sqlite", {}, {}, {"zip"}}},
                            nullptr, 1, false};
        audit_multi_job(std::move(multi));
        const auto msgs = drain(rx);
        // Game "a" checked, system A done, system B done, all done: a system without games adds no
        // game message but still reports its own end.
        ASSERT_EQ(msgs.size(), 4u);
        EXPECT_EQ(std::get<AuditSystemDone>(msgs[1]).db_path, "a.sqlite");
        EXPECT_EQ(std::get<AuditSystemDone>(msgs[2]).db_path, "b.sqlite");
        EXPECT_EQ(std::get<AuditAllDone>(msgs[3]).systems.size(), 2u);
    }
}

TEST(AuditReport, FileNameAndText) {
    const AuditSystemResult one{"Vizodu: Classics", "/roms", {{"Pac-Man", true}, {"Galaga", true}, {"Dig Dug", false}}};
    // The colon, which Windows does not allow in a file name, becomes an underscore. The name of
    // the system is used only when there is exactly one; none or several give the plain name.
    EXPECT_EQ(audit_report_file_name(std::vector{one}), "audit_Vizodu_ Classics.txt");
    EXPECT_EQ(audit_report_file_name(std::vector{one, one}), "audit.txt");
    EXPECT_EQ(audit_report_file_name(std::vector<AuditSystemResult>{}), "audit.txt");
    // The time is passed in, so the expected text can hold a fixed date: 18 h, 5 min and 9 s after
    // midnight UTC.
    const auto start = sys_days{2025y / 3 / 7} + hours(18) + minutes(5) + seconds(9);
    const std::string eq(80, '=');
    // The shares are taken from the total: 2 of 3 is 66.7% and 1 of 3 is 33.3%. The numbering
    // starts again at 1 in the second list.
    EXPECT_EQ(audit_report_text(ui::ui_texts(1), std::vector{one}, start),
              eq + "\n  Velmora / Audit\n" + eq +
                  "\n"
                  "  System          : Vizodu: Classics\n"
                  "  Date            : 2025-03-07  18:05:09 UTC\n"
                  "\n"
                  "  ROM directory   : /roms\n"
                  "\n"
                  "  Summary\n"
                  "  " + std::string(60, '-') + "\n"
                  "  Total games                   :      3\n"
                  "  Found                         :      2  (66.7%)\n"
                  "  Not found                     :      1  (33.3%)\n"
                  "\n" + eq + "\n  FOUND  (2)\n" + eq + "\n\n"
                  "  [   1] Pac-Man\n"
                  "  [   2] Galaga\n"
                  "\n"
                  "\n" + eq + "\n  NOT FOUND  (1)\n" + eq + "\n\n"
                  "  [   1] Dig Dug\n"
                  "\n" + eq + "\n  Generated by Velmora / https://velmora.app\n" + eq + "\n");
    // No results: em dashes; several systems: a block each; German labels.
    const std::string empty = audit_report_text(ui::ui_texts(3), std::vector{AuditSystemResult{"A", {}, {}},
                                                                             AuditSystemResult{"B", {}, {}}},
                                                sys_days{1960y / 1 / 1});
    // A start time before 1970 is shown as the epoch itself, not as a date in 1960.
    EXPECT_NE(empty.find("1970-01-01  00:00:00 UTC"), std::string::npos);
    // A share of zero games would be a division by zero, so a dash takes its place.
    EXPECT_NE(empty.find(":      0  (—)"), std::string::npos);
    EXPECT_NE(empty.find("Spiele insgesamt"), std::string::npos);
    EXPECT_NE(empty.find("\n" + std::string(80, '-') + "\n  B\n"), std::string::npos);
}

// Drives an audit from the frame's side: `start_audit` sets the state, then repeated `run_audit`
// calls take the messages. The database names are only keys of the status tables, so no such files
// are made.
class AuditFrame : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = vlm::TempDir::create("audit-frame");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        app_.program_dir = dir_.path();
        app_.config.language = config::UiLanguage::English;
        app_.current_db_path = "cur.sqlite";
        // Records what would be opened instead of starting a program on the machine running the
        // tests.
        app_.services.opener = &opener_;
        // The only ROM in the folder: in the tests that search it, game "a" is found and "b" is
        // not.
        ASSERT_TRUE(vlm::write_file_atomic(dir_.path() / "a.zip", ""));
    }
    // Runs frames until the audit's channel is gone.
    void run_to_end() {
        // The worker runs beside the test, so frames are repeated until its receiver is gone; the
        // check after the wait catches a timeout.
        vlm::testing::wait_until([&] {
            run_audit(app_, gui_);
            return !app_.audit_rx;
        });
        ASSERT_FALSE(app_.audit_rx);
    }
    vlm::TempDir dir_;
    DesktopApp app_;
    testing::RecordingGui gui_;
    vlm::platform::FakeOpener opener_;
};

TEST_F(AuditFrame, TablesReportAndOpener) {
    AuditJob job;
    job.games = {game(1, "a"), game(2, "b")};
    job.rom_dir = dir_.path();
    job.extensions = {"zip"};
    job.db_path = "cur.sqlite";
    job.system_name = "Vizodu: Classics";
    app_.audit_system_status[fs::path("cur.sqlite")] = true;  // an older answer goes at the start
    start_audit(app_, std::move(job));
    EXPECT_TRUE(app_.audit_running);
    EXPECT_EQ(app_.audit_total, 2u);
    // Looked at before any frame has run, so it is the start that removes the old answer, not a
    // result of the new audit.
    EXPECT_FALSE(app_.audit_system_status.contains("cur.sqlite"));
    run_to_end();
    EXPECT_FALSE(app_.audit_running);
    EXPECT_EQ(app_.audit_checked, 2u);
    // The inner parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_TRUE((app_.audit_game_status.at({"cur.sqlite", 1})));
    EXPECT_FALSE((app_.audit_game_status.at({"cur.sqlite", 2})));
    // One missing game is enough to fail the system, here with 1 of 2 found.
    EXPECT_FALSE(app_.audit_system_status.at("cur.sqlite"));
    const fs::path report = dir_.path() / "audit_Vizodu_ Classics.txt";
    EXPECT_TRUE(fs::exists(report));
    // Compares the whole list, so the report must have been opened exactly once.
    EXPECT_EQ(opener_.opened, std::vector<std::string>{report.string()});
}

TEST_F(AuditFrame, MultiSystemStatusAndTheCurrentSystem) {
    // The current system is not part of the job below, so this single answer is all that its
    // status can be worked out from.
    app_.audit_game_status[{"cur.sqlite", 9}] = true;  // an earlier audit of the current system
    AuditMultiJob job;
    job.systems = {{"A", "a.sqlite", {game(1, "a")}, dir_.path(), {"zip"}},
                   {"B", "b.sqlite", {game(1, "a"), game(2, "b")}, dir_.path(), {"zip"}},
                   {"C", "c.sqlite", {}, dir_.path(), {"zip"}}};
    vlm::log::ScopedCapture log;
    start_audit(app_, std::move(job));
    run_to_end();
    // A has 1 of 1 games found and passes; B has 1 of 2 and fails.
    EXPECT_TRUE(app_.audit_system_status.at("a.sqlite"));
    EXPECT_FALSE(app_.audit_system_status.at("b.sqlite"));
    EXPECT_FALSE(app_.audit_system_status.at("c.sqlite")) << "no answers: failed";
    EXPECT_TRUE(app_.audit_system_status.at("cur.sqlite")) << "from the answers held for it";
    EXPECT_TRUE(log.sink().contains("[audit_multi] sistema b.sqlite → FALLO (rojo) (1/2)"));
    // Three systems share one report, so it does not carry the name of a system.
    EXPECT_TRUE(fs::exists(dir_.path() / "audit.txt"));
}

TEST_F(AuditFrame, AnAuditEndingWithoutItsLastMessageClearsTheProgress) {
    // The worker's sender goes without AllDone (cancelled, or failed): the
    // progress window and the input guard must not stay on.
    auto [tx, rx] = vlm::unbounded_channel<AuditMessage>();
    // Already waiting when the channel closes, so the single frame below has to take this answer
    // before it handles the end.
    tx.send(AuditMessage{AuditGameChecked{"cur.sqlite", 1, true}});
    app_.audit_rx = std::move(rx);
    // Set by hand because `start_audit`, which would do it, is not used here.
    app_.audit_running = app_.show_audit_progress = true;
    // Must come before the frame: with the sender still there, an empty channel would only mean
    // that the worker is not done yet.
    tx.close();
    run_audit(app_, gui_);
    EXPECT_FALSE(app_.audit_running);
    EXPECT_FALSE(app_.show_audit_progress);
    EXPECT_FALSE(app_.audit_rx);
    EXPECT_TRUE((app_.audit_game_status.at({"cur.sqlite", 1}))) << "answers so far stay";
    // Without the closing message there are no results to report, so nothing is opened.
    EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(AuditFrame, UnwritableReportIsLoggedAndNotOpened) {
    // Neither this folder nor its parent exists, so writing the report into it fails.
    app_.program_dir = dir_.path() / "missing" / "folder";
    AuditJob job;
    job.extensions = {"zip"};
    job.db_path = "cur.sqlite";
    job.system_name = "S";
    vlm::log::ScopedCapture log;
    // The job has no games and no ROM folder; an empty audit still sends its closing message, and
    // that is enough to reach the report.
    start_audit(app_, std::move(job));
    run_to_end();
    EXPECT_TRUE(log.sink().contains("[audit] no se pudo escribir"));
    EXPECT_TRUE(opener_.opened.empty());
    // A failed report must not keep the audit marked as running.
    EXPECT_FALSE(app_.audit_running);
}

}  // namespace
}  // namespace vlm_desktop::app
