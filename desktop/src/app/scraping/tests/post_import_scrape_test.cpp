/*
 * Runs the post-import starter against a small model of the desktop, in which databases are keys
 * of a map and the scraper only records what it is given. Loading a database changes `current`,
 * and the next request for rows answers for that system, just as the starter's loop expects. The
 * metadata file, the ROM folder and the media folder are real paths in a temporary directory,
 * because the starter checks them on disk. The tests cover the early stop, the walk past an empty
 * system, and the lookup names with a translated status text.
 */
#include "desktop/src/app/scraping/post_import_scrape.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;

// The collection as the scrape sees it: databases with their rows, the
// current one, and a scraper that records what it was asked.
struct Desk {
    vlm::TempDir dir = std::move(*vlm::TempDir::create("post-import"));
    std::map<fs::path, std::vector<ImportedGameRow>> systems;
    fs::path current;
    std::vector<fs::path> loaded;
    std::vector<std::vector<scraper::ScrapeTarget>> started;
    std::vector<config::ScraperConfig> configs;
    config::AppConfig cfg;

    Desk() { cfg.language = config::UiLanguage::English; }
    void add_local_db() {
        fs::create_directories(dir.path() / "tools");
        // An empty file is enough: the starter only checks that it is a regular file, and the
        // recording scraper never opens it. With the default setting this is the place where the
        // path resolves to.
        std::ofstream(dir.path() / "tools" / "master_metadata.db") << "";
    }
    PostImportServices services() {
        PostImportServices s;
        s.exe_dir = dir.path();
        s.current_db_path = [this] { return current; };
        // A name unlike the databases' own, so a target marked "Selected" would show that the file
        // name had not been used.
        s.selected_system_name = [] { return std::optional<std::string>("Selected"); };
        // operator[] adds an empty entry for an unknown path, so a system has no games simply by
        // not being filled in.
        s.game_list_rows = [this] { return systems[current]; };
        s.resolve_rom_folder = [this](const std::string&) { return dir.path() / "roms"; };
        s.load_database = [this](const fs::path& p) {
            loaded.push_back(p);
            // Without this the starter would meet the same empty list on each turn until the queue
            // ran out.
            current = p;
        };
        s.start_scraper = [this](std::vector<scraper::ScrapeTarget> t, config::ScraperConfig c) {
            started.push_back(std::move(t));
            configs.push_back(std::move(c));
            // The sender goes away when the lambda returns. The tests only ask whether a handle is
            // present and never read from it.
            auto [tx, rx] = vlm::unbounded_channel<scraper::ScraperMsg>();
            return scraper::ScrapeHandle{std::move(rx), std::make_shared<std::atomic<bool>>(false)};
        };
        return s;
    }
};

// add_local_db is not called, so the starter returns at its first check, before it looks at the
// game list or the queue.
TEST(PostImportScrape, MissingLocalDatabaseKeepsTheQueue) {
    Desk d;
    d.current = "/db/Arcade.sqlite";
    d.systems[d.current] = {{1, "Pac-Man", std::nullopt, std::nullopt}};
    PostImportScrapeState state;
    state.scrape_queue = {"/db/A.sqlite", "/db/B.sqlite"};
    vlm::log::ScopedCapture log;
    start_post_import_scrape(state, d.cfg, d.services());
    EXPECT_TRUE(log.sink().contains("[import/scrape] LocalDB no disponible — scrape post-import cancelado"));
    EXPECT_EQ(state.scrape_queue.size(), 2u);
    EXPECT_TRUE(d.started.empty());
    EXPECT_FALSE(state.scrape_running);
}

// The current system has no rows, so the starter takes Arcade off the queue and starts there,
// which leaves Pinball as the one system pending.
TEST(PostImportScrape, SkipsEmptySystemsAndStartsTheNext) {
    Desk d;
    d.add_local_db();
    fs::create_directories(d.dir.path() / "roms");
    // Matches the title "Galaga" although the file name carries a region, so that row gets its ROM
    // name from the folder.
    std::ofstream(d.dir.path() / "roms" / "Galaga (World).zip") << "";
    d.current = "/db/Empty.sqlite";
    d.systems["/db/Arcade.sqlite"] = {
        {1, "Pac-Man", "", std::nullopt},                      // empty RocketLauncher name
        {2, "Pac-Man Plus", std::nullopt, "Games\\pacman.zip"},
        {3, "Galaga", std::nullopt, std::nullopt},             // found in the ROM folder
        {4, "Dig Dug", std::nullopt, "digdug"},
    };
    PostImportScrapeState state;
    state.scrape_queue = {"/db/Arcade.sqlite", "/db/Pinball.sqlite"};
    // A start value other than zero shows that the generation is raised by one, to 5, and not set
    // to a fixed number.
    state.scrape_generation = 4;
    vlm::log::ScopedCapture log;
    start_post_import_scrape(state, d.cfg, d.services());

    EXPECT_TRUE(log.sink().contains("[import/scrape] lista vacía — scrape post-import omitido"));
    EXPECT_TRUE(log.sink().contains("[import/scrape] sistema vacío, pasando al siguiente: /db/Arcade.sqlite"));
    EXPECT_TRUE(log.sink().contains("[import/scrape] lanzando scrape local de 4 juegos en \"Arcade\" (1 sistemas "
                                    "pendientes)"));
    EXPECT_EQ(d.loaded, (std::vector<fs::path>{"/db/Arcade.sqlite"}));
    ASSERT_EQ(d.started.size(), 1u);
    EXPECT_EQ(state.scrape_queue, (std::deque<fs::path>{"/db/Pinball.sqlite"}));
    EXPECT_TRUE(state.scrape_running);
    EXPECT_TRUE(state.scrape_handle.has_value());
    EXPECT_EQ(state.scrape_total, 4u);
    EXPECT_EQ(state.scrape_generation, 5u);
    EXPECT_EQ(state.scrape_system_name, "Arcade");
    EXPECT_EQ(state.scrape_status_text, "Starting scraping of 4 games\u2026");

    const auto& t = d.started[0];
    ASSERT_EQ(t.size(), 4u);
    // An empty RocketLauncher name is present all the same, so it is passed on and the title is
    // not used in its place.
    EXPECT_EQ(t[0].rom_name, "");
    EXPECT_EQ(t[1].rom_name, "pacman");
    EXPECT_EQ(t[2].rom_name, "Galaga (World)");
    EXPECT_EQ(t[3].rom_name, "digdug");
    EXPECT_EQ(t[1].filename, "Games\\pacman.zip");
    EXPECT_EQ(t[2].game_id, 3);
    EXPECT_EQ(t[0].system, "Arcade");
    // The default media path is relative, so it lands under the program's folder, and the starter
    // creates it.
    EXPECT_EQ(t[0].media_root, d.dir.path() / "Media");
    EXPECT_TRUE(fs::is_directory(d.dir.path() / "Media"));

    const auto& c = d.configs[0];
    EXPECT_EQ(c.sources, (std::vector<config::ScraperSource>{config::ScraperSource::LocalDB}));
    EXPECT_FALSE(c.igdb_enabled);
    EXPECT_FALSE(c.tgdb_enabled);
    EXPECT_TRUE(c.local_db_enabled);
    EXPECT_EQ(fs::path(c.local_db_path), d.dir.path() / "tools" / "master_metadata.db");
    EXPECT_EQ(c.wheel_kind, config::WheelKind::None);
    EXPECT_EQ(c.video_kind, config::VideoKind::None);
    for (auto k : c.artwork_kind) EXPECT_EQ(k, config::ArtworkKind::None);
}

TEST(PostImportScrape, LookupNamesAndLanguages) {
    // The rows follow the order of choice: RocketLauncher name, then file name, then title. In
    // between come a name with two dots, one without an extension and a path that ends in a
    // separator.
    const std::pair<ImportedGameRow, const char*> cases[] = {
        {{1, "Name", "", "x.zip"}, ""},
        {{1, "Name", "rl", "x.zip"}, "rl"},
        {{1, "Name", std::nullopt, "Games\\pacman.zip"}, "pacman"},
        {{1, "Name", std::nullopt, "roms/sub/gal.aga.7z"}, "gal.aga"},
        {{1, "Name", std::nullopt, "noext"}, "noext"},
        {{1, "Name", std::nullopt, "dir/"}, "dir/"},
        {{1, "Name", std::nullopt, std::nullopt}, "Name"},
    };
    for (const auto& [row, want] : cases) EXPECT_EQ(post_import_lookup_name(row), want);

    Desk d;
    d.add_local_db();
    d.cfg.language = config::UiLanguage::Spanish;
    d.current = "/db/Arcade.sqlite";
    // The rows are identical, id included: nothing is merged on the way, so the status text counts
    // 120.
    d.systems[d.current].assign(120, ImportedGameRow{1, "G", std::nullopt, std::nullopt});
    PostImportScrapeState state;
    start_post_import_scrape(state, d.cfg, d.services());
    EXPECT_EQ(state.scrape_status_text, "Iniciando scraping de 120 juegos…");
}

}  // namespace
}  // namespace vlm_desktop::app
