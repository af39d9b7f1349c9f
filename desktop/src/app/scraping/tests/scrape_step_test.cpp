// The scrape step: scraped metadata written into the current database,
// the per-frame share of messages, the import-and-scrape batch.
#include "desktop/src/app/scraping/scrape_step.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/testing/collection_fixture.h"

namespace vlm_desktop::app {
namespace {

using db::testing::exec;
using db::testing::scalar;
using db::testing::text;
using testing::ProgramFolder;
namespace fs = std::filesystem;
namespace msg = scraper::msg;

// Runs the scrape step against a program folder whose Arcade database is open, with the test
// itself playing the scraper. Scraper messages go in through a channel sender,
// poll_import_scrape_jobs stands for one frame, and the checks read the application state or the
// database. Single scrapes place their handle straight into the state, while batches go through
// start_import_scrape_batch and the replaced start_scraper service. A batch needs the metadata
// file from add_local_metadata_db first, and systems added later need another scan.
struct ScrapeStep : ::testing::Test {
    ScrapeStep() {
        // The tests count on ids in this order, Pac-Man 1 and Galaga 2. The game list is sorted by
        // name, so Galaga comes first there.
        folder.add_system("Arcade", {"Pac-Man", "Galaga"});
        folder.scan();
        load_listed_database(app(), folder.system_path("Arcade"));
        // Starts no real scraper: it records the targets and keeps the sending end, so a test
        // decides which messages arrive and when the channel closes.
        services.start_scraper = [this](std::vector<scraper::ScrapeTarget> targets, config::ScraperConfig) {
            started.push_back(std::move(targets));
            auto [tx, rx] = vlm::unbounded_channel<scraper::ScraperMsg>();
            senders.push_back(std::move(tx));
            return scraper::ScrapeHandle{std::move(rx), std::make_shared<std::atomic<bool>>(false)};
        };
    }
    DesktopApp& app() { return folder.app; }
    // Opens the Arcade file by its path, apart from the application's own connection, so checks
    // read what was really written.
    db::Connection conn() { return ProgramFolder::open(folder.system_path("Arcade")); }
    // A running single scrape whose messages the test sends.
    vlm::Sender<scraper::ScraperMsg> single_scrape() {
        auto [tx, rx] = vlm::unbounded_channel<scraper::ScraperMsg>();
        // The handle goes in without a batch, so the batch counters and the queue stay out of
        // play.
        app().scrape.scrape_handle = scraper::ScrapeHandle{std::move(rx), std::make_shared<std::atomic<bool>>(false)};
        // A structured binding is not moved implicitly on return, so the move is spelled out.
        return std::move(tx);
    }
    void add_local_metadata_db() {
        fs::create_directories(folder.dir.path() / "tools");
        // An empty file is enough: batches start when it exists, and the last part of
        // ABatchNeverStaysActiveWithoutAScrape shows that none starts once it is gone.
        std::ofstream(folder.dir.path() / "tools" / "master_metadata.db") << "";
    }
    ProgramFolder folder;
    ScrapeStepServices services;
    // One entry per scraper start, in order, and senders grows in step with it.
    std::vector<std::vector<scraper::ScrapeTarget>> started;
    std::vector<vlm::Sender<scraper::ScraperMsg>> senders;
};

TEST_F(ScrapeStep, PlayersTexts) {
    // The lower bound decides: without a readable one ("x-4", "-3") nothing is written. A missing
    // or unreadable upper bound takes the lower one's value, so "1-x" gives 1-1, and whatever
    // follows a second dash is ignored, so "1-2-3" gives 1-2.
    const std::pair<std::string, std::string> cases[] = {
        {"2-4", "2-4"}, {"1", "1-1"},   {"1-x", "1-1"}, {"3 - 5", "3-5"}, {"x-4", "null"},
        {"-3", "null"}, {"", "null"},   {"+2", "2-2"},  {"1-2-3", "1-2"},
    };
    for (const auto& [players, expected] : cases) {
        auto c = conn();
        // Values are not overwritten in this test, so without the reset each case would still see
        // the players of the one before.
        exec(c, "UPDATE games SET players_from = NULL, players_to = NULL");
        scraper::ScrapedMetadata m;
        m.players = players;
        ASSERT_TRUE(apply_scraped_metadata(*app().db, 1, m, false));
        // In SQL, joining text with NULL gives NULL, so 'null' appears when either column is
        // unset.
        EXPECT_EQ(text(c, "SELECT IFNULL(players_from || '-' || players_to, 'null') FROM games WHERE id = 1"), expected)
            << players;
    }
}

TEST_F(ScrapeStep, ExistingValuesStayUnlessOverwriting) {
    auto c = conn();
    // Game 1 gets a real publisher and game 2 one made of spaces, which counts as missing and may
    // be replaced.
    exec(c, "INSERT INTO publishers (id, name) VALUES (1, 'Acme'), (2, '  ')");
    exec(c, "UPDATE games SET publisher_id = 1, players_from = 0 WHERE id = 1");
    exec(c, "UPDATE games SET publisher_id = 2 WHERE id = 2");
    scraper::ScrapedMetadata m;
    m.publisher = "Other";
    // A blank value is treated as none: the count of years below stays 0.
    m.year = "   ";
    m.players = "4";
    m.genre = " Maze ";
    ASSERT_TRUE(apply_scraped_metadata(*app().db, 1, m, false));
    ASSERT_TRUE(apply_scraped_metadata(*app().db, 2, m, false));
    EXPECT_EQ(text(c, "SELECT group_concat(p.name, ',') FROM games g JOIN publishers p ON p.id = g.publisher_id "
                      "ORDER BY g.id"),
              "Acme,Other");
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM publishers WHERE name = 'Other'"), 1);
    EXPECT_EQ(scalar(c, "SELECT players_from FROM games WHERE id = 1"), 0);  // 0 is a value
    EXPECT_EQ(scalar(c, "SELECT players_from FROM games WHERE id = 2"), 4);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM years"), 0);
    EXPECT_EQ(text(c, "SELECT ge.name FROM games g JOIN genres ge ON ge.id = g.genre_id WHERE g.id = 1"), "Maze");
    // With overwriting on, the same metadata now replaces both values that were kept before: Acme
    // becomes Other and 0 players becomes 4.
    ASSERT_TRUE(apply_scraped_metadata(*app().db, 1, m, true));
    EXPECT_EQ(text(c, "SELECT p.name FROM games g JOIN publishers p ON p.id = g.publisher_id WHERE g.id = 1"), "Other");
    EXPECT_EQ(scalar(c, "SELECT players_from FROM games WHERE id = 1"), 4);
}

TEST_F(ScrapeStep, FortyMessagesTakeTwoFrames) {
    auto tx = single_scrape();
    // All 40 are queued before the first poll. A frame takes 32 of them, so the first ends at
    // "status 32" and the second takes the remaining 8.
    for (int i = 1; i <= 40; ++i) ASSERT_EQ(tx.send(msg::Status{"status " + std::to_string(i), 0}), vlm::SendStatus::sent);
    poll_import_scrape_jobs(app(), services);
    EXPECT_EQ(app().scrape.scrape_status_text, "status 32");
    poll_import_scrape_jobs(app(), services);
    EXPECT_EQ(app().scrape.scrape_status_text, "status 40");
}

TEST_F(ScrapeStep, MessagesOfASingleScrape) {
    auto tx = single_scrape();
    scraper::ScrapedMetadata m;
    m.year = "1981";
    ASSERT_EQ(tx.send(msg::Scraping{"Galaga", 2}), vlm::SendStatus::sent);
    ASSERT_EQ(tx.send(msg::Done{{}, m, 2}), vlm::SendStatus::sent);  // Galaga is selected (first in name order)
    // The status line shows the last message that sets it. The token that follows the error
    // changes only the configuration, so "Error: timeout" is still there after the poll.
    ASSERT_EQ(tx.send(msg::NotFound{"Pac-Man", 1}), vlm::SendStatus::sent);
    ASSERT_EQ(tx.send(msg::Error{"timeout", 1}), vlm::SendStatus::sent);
    ASSERT_EQ(tx.send(msg::Token{"tok", 99}), vlm::SendStatus::sent);
    // The capture has to exist before the poll, because the log lines are written while the
    // messages are handled.
    vlm::log::ScopedCapture log;
    poll_import_scrape_jobs(app(), services);
    EXPECT_EQ(app().scrape.scrape_status_text, "Error: timeout");
    EXPECT_TRUE(log.sink().contains("[scraper] no encontrado: Pac-Man"));
    EXPECT_TRUE(log.sink().contains("[scraper] error: timeout"));
    EXPECT_EQ(app().detail->year, "1981");  // the selected game's detail was read again
    EXPECT_EQ(app().game_list[0].year, "1981");  // and the list
    EXPECT_EQ(app().scrape.scrape_done, 0u);  // counted only in a batch
    EXPECT_EQ(app().config.scraper.igdb_access_token, "tok");
    EXPECT_EQ(app().config.scraper.igdb_token_expiry, 99u);
    EXPECT_TRUE(app().config_dirty);
    // The fields are total, found and errors, hence "1/2 found, 1 errors". This message also makes
    // the step drop the handle.
    ASSERT_EQ(tx.send(msg::Finished{2, 1, 1}), vlm::SendStatus::sent);
    poll_import_scrape_jobs(app(), services);
    EXPECT_EQ(app().scrape.scrape_status_text, "Scraping complete: 1/2 found, 1 errors");
    EXPECT_FALSE(app().scrape.scrape_handle);
}

TEST_F(ScrapeStep, ABatchOfThreeSystems) {
    add_local_metadata_db();
    folder.add_system("Pinball", {"Attack"});
    folder.add_system("Zeta", {"Z1", "Z2", "Z3"});
    folder.scan();
    start_import_scrape_batch(app(), {folder.system_path("Arcade"), folder.system_path("Pinball"),
                                      folder.system_path("Zeta")},
                              services);
    // The poll that takes a system's last message also starts the next system, so at the top of
    // pass k exactly k scrapes have been started. The newest sender belongs to the running one.
    for (std::uint64_t k = 1; k <= 3; ++k) {
        ASSERT_EQ(started.size(), k);
        EXPECT_EQ(app().scrape.scrape_system_index, k);
        EXPECT_EQ(app().scrape.scrape_system_count, 3u);
        EXPECT_TRUE(app().scrape.scrape_running);
        ASSERT_EQ(senders.back().send(msg::NotFound{"x", 0}), vlm::SendStatus::sent);
        ASSERT_EQ(senders.back().send(msg::Finished{k * 10, k, 0}), vlm::SendStatus::sent);
        poll_import_scrape_jobs(app(), services);
    }
    EXPECT_EQ(started[1].front().name, "Attack");
    EXPECT_EQ(started[2].size(), 3u);
    EXPECT_FALSE(app().scrape.scrape_running);
    EXPECT_EQ(app().scrape.scrape_system_index, 0u);
    // These are the last system's own figures (30 games, 3 found), not the sum over the batch,
    // which would be 6/60.
    EXPECT_EQ(app().scrape.scrape_status_text, "Scraping complete: 3/30 found, 0 errors");
    // Each system's database is opened for its scrape, and the last one stays open after the
    // batch.
    EXPECT_EQ(app().current_db_path, folder.system_path("Zeta").string());
}

TEST_F(ScrapeStep, TheImportScrapeMatchesGamesToTheSystemsRomFolder) {
    add_local_metadata_db();
    const fs::path roms = folder.dir.path() / "roms" / "Arcade";
    fs::create_directories(roms);
    std::ofstream(roms / "Pac-Man.zip") << "rom";
    const fs::path settings = folder.dir.path() / "RL" / "Settings" / "Arcade";
    fs::create_directories(settings);
    std::ofstream(settings / "Emulators.ini") << "Rom_Path=" << roms.string() << "\n";
    // The settings folder is looked for beside the executable named here, which need not exist for
    // this test.
    app().config.rl_path = (folder.dir.path() / "RL" / "RocketLauncher.exe").string();
    start_import_scrape_batch(app(), {folder.system_path("Arcade")}, services);
    ASSERT_EQ(started.size(), 1u);
    // Keyed by name, so the check does not depend on the order of the targets.
    std::map<std::string, std::optional<std::string>> rom_names;
    for (const auto& t : started[0]) rom_names[t.name] = t.rom_name;
    // The ROM name is the file's name without its extension: Pac-Man.zip gives "Pac-Man".
    EXPECT_EQ(rom_names["Pac-Man"], "Pac-Man");
    EXPECT_EQ(rom_names["Galaga"], std::nullopt) << "no file of that name in the folder";
}

TEST_F(ScrapeStep, AbortedEmptiesTheQueue) {
    add_local_metadata_db();
    folder.add_system("Pinball", {"Attack"});
    folder.scan();
    start_import_scrape_batch(app(), {folder.system_path("Arcade"), folder.system_path("Pinball")}, services);
    // A full disk ends the whole batch, not just this system: Pinball is still queued but is never
    // started, and the message's own text becomes the status.
    ASSERT_EQ(senders.back().send(msg::DiskFull{"DISK_FULL"}), vlm::SendStatus::sent);
    poll_import_scrape_jobs(app(), services);
    EXPECT_FALSE(app().scrape.scrape_running);
    EXPECT_TRUE(app().scrape.scrape_queue.empty());
    EXPECT_EQ(app().scrape.scrape_status_text, "DISK_FULL");
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(ScrapeStep, ABatchNeverStaysActiveWithoutAScrape) {
    add_local_metadata_db();
    // The scraper goes away without its last message.
    start_import_scrape_batch(app(), {folder.system_path("Arcade")}, services);
    // Destroys the only sender, so the channel closes without a Finished message and the poll has
    // to end the batch by itself.
    senders.clear();
    poll_import_scrape_jobs(app(), services);
    EXPECT_FALSE(app().scrape.scrape_handle);
    EXPECT_FALSE(app().scrape.scrape_running);
    EXPECT_EQ(app().scrape.scrape_status_text, "Scraping after import stopped before it finished.");

    // The user cancels from the scraper window, which drops the receiver.
    start_import_scrape_batch(app(), {folder.system_path("Arcade")}, services);
    // Only the handle goes; the batch is still marked as running until the next poll notices.
    app().scrape.scrape_handle.reset();
    poll_import_scrape_jobs(app(), services);
    EXPECT_FALSE(app().scrape.scrape_running);

    // Nothing can start: no local metadata database.
    fs::remove(folder.dir.path() / "tools" / "master_metadata.db");
    // No poll follows: the start itself has to leave the batch inactive and give the reason.
    start_import_scrape_batch(app(), {folder.system_path("Arcade")}, services);
    EXPECT_FALSE(app().scrape.scrape_running);
    EXPECT_EQ(app().scrape.scrape_status_text,
              "Scraping after import: nothing was started (no local metadata database or no games).");
}

TEST_F(ScrapeStep, NoScrapeChangesNothing) {
    // A copy, so the comparison would notice if the poll changed the list.
    const auto rows = app().game_list;
    poll_import_scrape_jobs(app(), services);
    EXPECT_TRUE(app().scrape.scrape_status_text.empty());
    EXPECT_EQ(app().game_list, rows);
}

}  // namespace
}  // namespace vlm_desktop::app
