// Answers of background work taken by the frame: the search field's
// delayed reload, the pickers, a finished import and the game chosen in a
// view spanning every system.
#include <fstream>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/frame/job_results.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/recording_gui.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingGui;

// Feeds single steps of the frame with finished background work and checks what they leave in the
// app, without running a whole frame. A test plants the pending thing (a receiver, an import
// status, a chosen row), calls the step that takes it, and looks at the app, the files on disk or
// the captured log. Several tests also check that the pending mark is gone afterwards, so that an
// answer is not handled twice. The databases lie in the fixture's program folder, which also owns
// the app.
bool logged(vlm::log::CaptureSink& sink, std::string_view text) {
    for (const auto& e : sink.events())
        if (e.message.find(text) != std::string::npos) return true;
    return false;
}

struct JobResults : ::testing::Test {
    testing::ProgramFolder folder;
    // Refers into `folder`, so `folder` has to be declared first.
    DesktopApp& app = folder.app;
    RecordingGui gui;

    // Leaves the status as a finished import would: `text` holds database paths, one to a line.
    // The lock is released on return, before the step under test needs the state.
    void finish_import(const std::string& text) {
        db::ImportLock lock(*app.import_state);
        lock.status() = db::ImportDone{text};
    }
};

TEST_F(JobResults, TheSearchReloadsOnce300MsAfterTheLastChangeAndRepaintsUntilThen) {
    const fs::path arcade = folder.add_system("Arcade", {"Pac", "Dig"});
    folder.scan();
    load_database(app, arcade);
    // The step is given its time as an argument, so the 300 ms are tested by adding to t0, without
    // waiting.
    const auto t0 = Clock::now();
    app.search_input = "dig";
    app.search_reload_pending = true;
    app.search_changed_at = t0;
    search_debounce(app, gui, t0 + 290ms);
    EXPECT_TRUE(app.search_reload_pending);
    // Only 10 ms of the wait are left here, yet the repaint asked for is 50 ms away: the reload
    // comes with the first frame at or after 300 ms, not on the millisecond.
    EXPECT_EQ(gui.repaint.earliest(), 50ms);
    EXPECT_EQ(app.game_list.size(), 2u);

    search_debounce(app, gui, t0 + 300ms);
    EXPECT_FALSE(app.search_reload_pending);
    ASSERT_TRUE(app.list_loader) << "the query runs on the list thread";
    // Gives the list thread up to 10 s to deliver; until then game_list still holds the two old
    // rows.
    poll_list_loader(app, 10s);
    ASSERT_EQ(app.game_list.size(), 1u);
    EXPECT_EQ(app.game_list[0].name, "Dig");
}

TEST_F(JobResults, PickersOpenTheirWindowsAndACancelledOneChangesNothing) {
    auto [mdb_tx, mdb_rx] = vlm::oneshot<ui::PickAnswer>();
    auto [es_tx, es_rx] = vlm::oneshot<ui::PickAnswer>();
    app.mdb_pick_rx = std::move(mdb_rx);
    app.gamelist_pick_rx = std::move(es_rx);
    // Old values are planted so that the test can see them replaced when an answer arrives.
    app.es_import_name = "old";
    app.mdb_import_error = "old";

    // An unanswered receiver must stay in place; dropping it here would lose the answers sent
    // below.
    picker_results(app);  // nothing yet
    EXPECT_TRUE(app.mdb_pick_rx && app.gamelist_pick_rx);

    mdb_tx.send(ui::PickAnswer{"/games/Future Pinball.mdb"});
    es_tx.send(ui::PickAnswer{"/es/gamelist.xml"});
    picker_results(app);
    EXPECT_FALSE(app.mdb_pick_rx || app.gamelist_pick_rx);
    EXPECT_EQ(app.mdb_import_file, "/games/Future Pinball.mdb");
    // The name offered is the file's name without folder and extension: "/games/Future
    // Pinball.mdb" gives "Future Pinball". The gamelist import gets no such proposal and only
    // loses its old name.
    EXPECT_EQ(app.mdb_import_name, "Future Pinball");
    EXPECT_FALSE(app.mdb_import_error);
    EXPECT_TRUE(app.show_mdb_import);
    EXPECT_EQ(app.es_import_file, "/es/gamelist.xml");
    EXPECT_EQ(app.es_import_name, "");
    EXPECT_TRUE(app.show_es_import);

    // A cancelled picker answers nothing.
    auto [tx, rx] = vlm::oneshot<ui::PickAnswer>();
    app.mdb_pick_rx = std::move(rx);
    app.show_mdb_import = false;
    // A cancel is still an answer, an empty one: the receiver is dropped, but no window opens and
    // the file picked earlier stays.
    tx.send(std::nullopt);
    picker_results(app);
    EXPECT_FALSE(app.mdb_pick_rx);
    EXPECT_FALSE(app.show_mdb_import);
    EXPECT_EQ(app.mdb_import_file, "/games/Future Pinball.mdb");
}

TEST_F(JobResults, AFinishedImportOfThreePathsLoadsTheFirstAndQueuesTwoForTheScrape) {
    const fs::path a = folder.add_system("A", {"One"});
    const fs::path b = folder.add_system("B", {"Two"});
    const fs::path c = folder.add_system("C", {"Three"});
    app.scrape_after_import = true;
    fs::create_directories(folder.dir.path() / "tools");
    std::ofstream(folder.dir.path() / "tools" / "master_metadata.db") << "";
    ScrapeStepServices scraper;
    std::vector<vlm::Sender<scraper::ScraperMsg>> senders;
    int scrapes = 0;
    // Stands in for the scraper. The senders are kept in the vector so that the channels stay open
    // and the first scrape does not look finished, which could let the queue move on.
    scraper.start_scraper = [&](std::vector<scraper::ScrapeTarget>, config::ScraperConfig) {
        ++scrapes;
        auto [tx, rx] = vlm::unbounded_channel<scraper::ScraperMsg>();
        senders.push_back(std::move(tx));
        return scraper::ScrapeHandle{std::move(rx), std::make_shared<std::atomic<bool>>(false)};
    };
    vlm::log::ScopedCapture capture;
    // The leading space and the blank line must not count as paths or spoil one: the log below
    // still speaks of 3 systems.
    finish_import(a.string() + "\n " + b.string() + "\n\n" + c.string() + "\n");
    finished_import_step(app, scraper);

    // Nothing has called folder.scan() in this test, so the three systems come from the step's own
    // rescan.
    EXPECT_EQ(app.systems.size(), 3u);
    EXPECT_EQ(fs::path(app.current_db_path), a);
    ASSERT_TRUE(app.selected_system);
    EXPECT_EQ(app.systems[*app.selected_system].db_path, a);
    EXPECT_TRUE(logged(capture.sink(), "scrape_after_import habilitado — 3 sistema(s)"));
    // Three paths make one scrape started and two waiting.
    EXPECT_EQ(app.scrape.scrape_queue.size(), 2u);
    EXPECT_EQ(scrapes, 1) << "the first system's scrape starts";
    {
        db::ImportLock lock(*app.import_state);
        EXPECT_TRUE(std::holds_alternative<db::ImportIdle>(lock.status())) << "handled once";
    }
}

TEST_F(JobResults, AVanishedFirstPathRescansButLoadsNothingAndTheListFollowsTheOpenDatabase) {
    const fs::path arcade = folder.add_system("Arcade", {"Pac"});
    folder.scan();
    load_database(app, arcade);
    app.selected_system = 0;
    // Added after the scan, so only a rescan by the step can bring it into the list.
    const fs::path later = folder.add_system("Later", {"New"});
    const fs::path gone = folder.system_path("Gone");
    finish_import(gone.string());
    finished_import_step(app);

    EXPECT_EQ(app.systems.size(), 2u) << "the new system shows";
    EXPECT_EQ(fs::path(app.current_db_path), arcade);
    EXPECT_FALSE(fs::exists(gone)) << "nothing is created for it";
    ASSERT_TRUE(app.selected_system);
    // Compared by path, not by index: the rescan rebuilds the list, and the selection has to point
    // at the open database wherever it now stands.
    EXPECT_EQ(app.systems[*app.selected_system].db_path, arcade);
}

TEST(RocketLauncherRoot, ARocketLauncherPathWithoutAFolderSkipsTheSyncWithItsWarning) {
    vlm::log::ScopedCapture capture;
    // A bare file name has no parent folder, so no root can be derived from it; the result is
    // empty and the log says why.
    EXPECT_FALSE(rlui_databases_dir("RocketLauncher.exe", std::nullopt));
    EXPECT_TRUE(logged(capture.sink(), "[rlui-sync] No se pudo determinar raíz de RL"));
}

struct GlobalSelect : JobResults {
    // A table video of `game` in `system`'s media folder.
    fs::path video(const std::string& system, const std::string& game) {
        const fs::path file = folder.dir.path() / "Media" / system / "Video" / (game + ".mp4");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "video";
        return file;
    }
    // Builds a row as a search across systems would give it. The system's name is the file's stem,
    // the same name video() uses for the media folder; the game's name is left out, so it can only
    // come from the database.
    FavoriteEntry row(const fs::path& db, std::int64_t id) {
        FavoriteEntry e;
        e.db_path = std::make_shared<const fs::path>(db);
        e.game_id = id;
        e.system_name = db.stem().string();
        return e;
    }
};

// The search result's game is read from its own database, and its
// preview is the program's own lookup in its system's media.
TEST_F(GlobalSelect, TheChosenGameIsReadFromItsOwnDatabaseOnceWithItsSystemsMedia) {
    const fs::path pinball = folder.add_system("Pinball", {"Tilt", "Flip"});
    const fs::path flip = video("Pinball", "Flip");
    app.global_rows = {row(pinball, 2)};
    // An index into global_rows, not a game id: entry 0 is the row with id 2, which is Flip.
    app.global_pending_select = 0;
    global_selection_step(app);
    EXPECT_FALSE(app.global_pending_select);
    ASSERT_TRUE(app.global_detail);
    EXPECT_EQ(app.global_detail->name, "Flip");
    EXPECT_EQ(app.preview_video_path, flip);
    // Cleared by hand so that a second handling of the same request would show by filling it
    // again.
    app.preview_video_path.reset();
    global_selection_step(app);
    EXPECT_FALSE(app.preview_video_path) << "a request is taken once";

    // There is one row, so index 5 points at nothing; the request is passed over and the detail
    // shown before stays.
    app.global_pending_select = 5;  // past the rows
    global_selection_step(app);
    EXPECT_TRUE(app.global_detail);
}

TEST_F(GlobalSelect, TheVideoAlreadyPlayingIsNotRestarted) {
    const fs::path pinball = folder.add_system("Pinball", {"Tilt", "Flip"});
    video("Pinball", "Flip");
    app.preview_player = std::make_unique<video::FfmpegPlayer>(folder.dir.path());
    // Makes Tilt's video the current one. The .mp4 files hold only a word of text, which is enough
    // here: paths and load attempts are checked, not playback.
    app.preview_video_path = video("Pinball", "Tilt");
    vlm::log::ScopedCapture log;
    // Counts load attempts by their log line; each matching event adds 1.
    auto loads = [&] {
        std::size_t n = 0;
        for (const auto& event : log.sink().events()) n += event.message.starts_with("[FfmpegPlayer] load() path=");
        return n;
    };
    // Game 1 is Tilt, whose video is already current, so no load follows; game 2 is Flip, with
    // another path, and gives exactly one.
    global_select(app, row(pinball, 1));
    EXPECT_EQ(loads(), 0u);
    global_select(app, row(pinball, 2));
    EXPECT_EQ(loads(), 1u);
    app.preview_player->stop();
}

TEST_F(GlobalSelect, AMissingDatabaseIsNeverCreatedAndLeavesNoDetail) {
    const fs::path gone = folder.system_path("Renamed");
    // A detail is planted so that the test can see the failed selection clear it.
    app.global_detail = db::GameDetail{};
    vlm::log::ScopedCapture capture;
    global_select(app, row(gone, 1));
    EXPECT_FALSE(app.global_detail);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(logged(capture.sink(), "global_select: no se pudo abrir"));
    // SQLite by default creates a missing file when opening it, and a rescan would then list that
    // empty file as a system.
    folder.scan();
    EXPECT_TRUE(app.systems.empty()) << "no phantom system";
}

}  // namespace
}  // namespace vlm_desktop::app
