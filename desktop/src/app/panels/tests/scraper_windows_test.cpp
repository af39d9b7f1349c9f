// The scraper settings window's rules (source list, minimum space, token
// line, local database) and the scrape start (platform ids, refusals, the
// targets handed to the scraper, a job that cannot start).
#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/scraping/scrape_step.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/panels/main_window_dialogs.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;
using app::DesktopApp;
using config::ScraperSource;

// Checks the scraper helpers as plain functions on a configuration filled in by hand, then runs
// start_scrape against a program folder with real databases and files. Free space, the ROM folder
// and the scraper itself come in through ScrapeStartServices, so a test swaps a function to bring
// about each outcome and no real scrape runs. A start test opens a system, sets the selection and
// the services, calls start_scrape, and then reads the recorded targets, the job handle and the
// status text. All wording is compared in English through this function.
const UiTexts& english_texts() { return ui_texts(kUiLanguageEnglish); }

// Missing sources are added behind the ones already there, so a user's order survives: LocalDB
// alone becomes LocalDB, IGDB, TheGamesDB.
TEST(ScraperSettings, SourcesAreCompletedInTheirOrderAndMovedOnePlace) {
    std::vector<ScraperSource> sources{ScraperSource::LocalDB};
    complete_sources(sources);
    EXPECT_EQ(sources, (std::vector{ScraperSource::LocalDB, ScraperSource::IGDB, ScraperSource::TheGamesDB}));
    swap_sources(sources, 1, 2);  // ▲ on row 3
    EXPECT_EQ(sources, (std::vector{ScraperSource::LocalDB, ScraperSource::TheGamesDB, ScraperSource::IGDB}));
    // Index 3 is one past the last of three sources. The call must do nothing rather than touch
    // memory outside the list.
    swap_sources(sources, 2, 3);  // past the end: nothing
    EXPECT_EQ(sources.back(), ScraperSource::IGDB);
}

// The media-kinds grid: a slot's own folder name with the default name in
// parentheses, the kinds each list offers, and a stored kind that the list
// does not offer shown all the same.
TEST(ScrapeWindow, MediaRowsNameTheirSlotsAndOfferOnlyTheirKinds) {
    const UiTexts& t = english_texts();
    config::ScraperConfig cfg;
    // Marquee in the second slot is not among the kinds its row offers, which makes it the case of
    // a stored kind that must still be shown.
    cfg.artwork_kind = {config::ArtworkKind::BoxFront, config::ArtworkKind::Marquee, config::ArtworkKind::None,
                        config::ArtworkKind::Support};
    // Opaque is shown as "Logo", but choosing code 1 further down stores Transparent, so the
    // setting can change although the offered name looks the same.
    cfg.wheel_kind = config::WheelKind::Opaque;
    cfg.video_kind = config::VideoKind::Image;
    // Slots 1, 3 and 4 have names of their own and get the default name in parentheses. The other
    // two carry the default name and show it once.
    const std::array<std::string, 5> folders{"Artwork1", "Flyers", "Artwork3", "Cabinets", "Logos"};
    const auto rows = scraper_media_rows(cfg, folders, t);
    // Four artwork rows, the wheel and the video. The loop below indexes both arrays by row, so a
    // wrong count has to stop the test here.
    ASSERT_EQ(rows.size(), 6u);
    struct Want {
        std::string label, id, shown;
    };
    const Want want[] = {{"Artwork1", "combo_aw0", "Box Front"}, {"Flyers (Artwork2)", "combo_aw1", "Marquee"},
                         {"Artwork3", "combo_aw2", "None"},      {"Cabinets (Artwork4)", "combo_aw3", "Support"},
                         {"Logos (Wheel)", "combo_wheel", "Logo"}, {"Video", "combo_video", "Gameplay image"}};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows[r].label, want[r].label);
        EXPECT_EQ(rows[r].id, want[r].id);
        EXPECT_EQ(rows[r].shown, want[r].shown);
    }
    auto offered = [](const MediaKindRow& row) {
        std::vector<std::string> names;
        for (const auto& [code, name] : row.choices) names.emplace_back(name);
        return names;
    };
    EXPECT_EQ(offered(rows[1]), (std::vector<std::string>{"None", "Box Front", "Support"}));
    EXPECT_EQ(offered(rows[4]), (std::vector<std::string>{"None", "Logo"}));
    EXPECT_EQ(offered(rows[5]), (std::vector<std::string>{"None", "Gameplay image", "Gameplay video"}));
    EXPECT_EQ(scraper_media_rows(cfg, {"Artwork1", "Artwork2", "Artwork3", "Artwork4", "Wheel"}, t)[4].label, "Wheel");

    // The arguments are the row and the code of the kind, not its place in the list: Support is
    // third in the offered names but has code 3. Row 4 is the wheel and row 5 the video.
    set_scraper_media_kind(cfg, 1, 3);
    set_scraper_media_kind(cfg, 4, 1);
    set_scraper_media_kind(cfg, 5, 2);
    EXPECT_EQ(cfg.artwork_kind[1], config::ArtworkKind::Support);
    EXPECT_EQ(cfg.wheel_kind, config::WheelKind::Transparent);
    EXPECT_EQ(cfg.video_kind, config::VideoKind::Video);
}

TEST(ScraperSettings, MinimumSpaceField) {
    // Numbers below 50 are raised to 50, so "20" gives 50, and a leading plus is accepted. Text
    // that is not a whole number leaves the setting as it was.
    const std::pair<std::string_view, std::uint64_t> cases[] = {
        {"20", 50}, {"+300", 300}, {"50", 50}, {"12a", 700}, {"", 700}, {"-5", 700}, {"+", 700},
        {"99999999999999999999999", 700},  // too large: ignored
    };
    for (auto [text, stored] : cases) {
        config::ScraperConfig cfg;
        // No input contains 700, so finding it afterwards proves that the text was ignored.
        cfg.min_free_mb = 700;
        apply_min_free_text(cfg, text);
        EXPECT_EQ(cfg.min_free_mb, stored) << text;
    }
}

TEST(ScraperSettings, TokenLine) {
    config::ScraperConfig cfg;
    cfg.igdb_client_id = "id";
    cfg.igdb_client_secret = "secret";
    cfg.igdb_access_token = "token";
    const std::uint64_t now = 1'700'000'000;
    // 3599 seconds are 59 full minutes and 59 seconds. The line rounds down, so it says 59min and
    // not 60.
    cfg.igdb_token_expiry = now + 3599;
    EXPECT_EQ(igdb_token_line(cfg, now, english_texts()), "\U0001F511 Valid token: 59min remaining");
    // A token that expires at this very second already counts as expired.
    cfg.igdb_token_expiry = now;
    EXPECT_EQ(igdb_token_line(cfg, now, english_texts()), std::string(english_texts().token_expired));
    // Without the secret there is no line at all, not even the expired one, although the token is
    // still stored.
    cfg.igdb_client_secret.clear();
    EXPECT_FALSE(igdb_token_line(cfg, now, english_texts()));
}

TEST(ScraperSettings, ConfiguredSourcesAndTheLocalDatabaseFile) {
    db::testing::TempDir dir;
    config::ScraperConfig cfg;
    const std::optional<fs::path> exe = dir.path();
    EXPECT_FALSE(is_source_configured(cfg, ScraperSource::IGDB, exe));
    cfg.igdb_client_id = "id";  // green without a secret
    EXPECT_TRUE(is_source_configured(cfg, ScraperSource::IGDB, exe));
    // A path alone is not enough: the source counts as configured only once the file exists.
    cfg.local_db_path = (dir.path() / "meta.db").string();
    EXPECT_FALSE(is_source_configured(cfg, ScraperSource::LocalDB, exe));
    // A single letter will do, so the check looks for the file and does not ask whether it is a
    // database.
    std::ofstream(dir.path() / "meta.db") << "x";
    EXPECT_TRUE(is_source_configured(cfg, ScraperSource::LocalDB, exe));

    cfg.local_db_enabled = true;
    cfg.tgdb_api_key = "key";
    // TheGamesDB has a key but is switched off, so it drops out. The others keep the order given
    // in `sources`.
    cfg.tgdb_enabled = false;
    cfg.sources = {ScraperSource::TheGamesDB, ScraperSource::LocalDB, ScraperSource::IGDB};
    EXPECT_EQ(usable_sources(cfg, exe), (std::vector{ScraperSource::LocalDB, ScraperSource::IGDB}));
    // The file is looked for on each call, so removing it takes LocalDB out of the very next
    // answer.
    fs::remove(dir.path() / "meta.db");
    EXPECT_EQ(usable_sources(cfg, exe), (std::vector{ScraperSource::IGDB}));
}

TEST(PlatformIds, ByLongestFragmentOrOverride) {
    config::ScraperConfig cfg;
    // The first id ends up in igdb_platform and the second in tgdb_platform. Either can be
    // missing, as for Switch 2, and an unknown name gives neither.
    const std::pair<std::string_view, PlatformIds> cases[] = {
        {"SNES", {19, 6}},
        {"Sega Genesis", {29, 18}},
        {"Super Famicom", {19, 6}},
        {"New Nintendo 3DS", {137, 4912}},
        {"Nintendo Switch 2", {167, std::nullopt}},
        {"My Homebrew", {}},
    };
    for (const auto& [name, ids] : cases) EXPECT_EQ(platform_ids_for(name, cfg), ids) << name;
    EXPECT_EQ(platform_ids_for("Vizodu", cfg), (PlatformIds{52, 23}));
    // An override with two empty ids still replaces the built-in pair 52 and 23, so it can switch
    // a match off.
    cfg.platform_overrides["Vizodu"] = {std::nullopt, std::nullopt};
    EXPECT_EQ(platform_ids_for("Vizodu", cfg), PlatformIds{}) << "the override wins, ids and all";
}

// `app` refers into `folder`, which must therefore stay declared before it. `started` holds one
// entry for each job handed over, so an empty list proves that nothing was started.
struct ScrapeStart : ::testing::Test {
    app::testing::ProgramFolder folder;
    DesktopApp& app = folder.app;
    std::vector<std::vector<scraper::ScrapeTarget>> started;
    ScrapeStartServices services;

    ScrapeStart() {
        services.exe_folder = folder.dir.path();
        // 10 GiB, enough for the space check to pass unless a test replaces this function.
        services.free_bytes = [](const fs::path&) { return std::optional<std::uint64_t>(10ull << 30); };
        services.start_scraper = [this](std::vector<scraper::ScrapeTarget> t, config::ScraperConfig) {
            // Keeps the targets for the test and returns a handle whose job never sends a message.
            started.push_back(std::move(t));
            auto [tx, rx] = vlm::unbounded_channel<scraper::ScraperMsg>();
            return scraper::ScrapeHandle{std::move(rx), std::make_shared<std::atomic<bool>>(false)};
        };
    }
    // The order matters: the database has to exist before the scan and the load. The games get the
    // ids 1 to 3 in the order listed, and the relative media path is resolved against the program
    // folder.
    void open_snes() {
        folder.add_system("SNES", {"Alpha Quest", "Beta Racer", "Gamma Force"});
        folder.scan();
        app::load_database(app, folder.system_path("SNES"));
        app.scrape_target = folder.system_path("SNES").string();
        app.config.media_path = "Media";
    }
    const std::string& status() const { return app.scrape.scrape_status_text; }
};

TEST_F(ScrapeStart, HandsOneTargetPerSelectedGameToTheScraper) {
    open_snes();
    const fs::path roms = folder.dir.path() / "roms";
    fs::create_directories(roms);
    // Matched to the game "Beta Racer" despite the region in parentheses; the target carries the
    // file name without its extension.
    std::ofstream(roms / "Beta Racer (USA).sfc") << "rom";
    services.rom_folder = [&](const std::string& system) {
        EXPECT_EQ(system, "SNES");
        return roms;
    };
    // Id 42 belongs to no game and is skipped, so three selected ids give two targets.
    app.scrape_selection = std::set<std::int64_t>{2, 3, 42};
    start_scrape(app, english_texts(), services);
    ASSERT_EQ(started.size(), 1u);
    const auto& targets = started[0];
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].name, "Beta Racer");
    EXPECT_EQ(targets[0].game_id, 2);
    EXPECT_EQ(targets[0].system, "SNES");
    EXPECT_EQ(targets[0].rom_name, std::optional<std::string>("Beta Racer (USA)"));
    EXPECT_EQ(targets[0].igdb_platform, std::optional<std::uint32_t>(19));
    EXPECT_EQ(targets[0].tgdb_platform, std::optional<std::uint32_t>(6));
    EXPECT_EQ(targets[0].media_root, folder.dir.path() / "Media");
    ASSERT_TRUE(targets[0].artwork_folders);
    EXPECT_EQ((*targets[0].artwork_folders)[0], app.media_config.names[0]);
    EXPECT_EQ(targets[1].name, "Gamma Force");
    EXPECT_TRUE(fs::is_directory(folder.dir.path() / "Media")) << "the media folder is made";
    // A successful start uses up the selection, unlike the refusal for lack of space in the next
    // test.
    EXPECT_FALSE(app.scrape_selection);
    EXPECT_TRUE(app.scrape.scrape_handle);
    EXPECT_EQ(status(), "Starting scraping of 2 games\u2026");
}

TEST_F(ScrapeStart, RefusalsLeaveNothingRunning) {
    open_snes();
    // Too little space: 1023 MiB against 1024.
    app.config.scraper.min_free_mb = 1024;
    // The 1000 bytes over are not a full MiB and are dropped: the message says 1023, one short of
    // the minimum.
    services.free_bytes = [](const fs::path&) { return std::optional<std::uint64_t>(1023ull * 1048576 + 1000); };
    app.scrape_selection = std::set<std::int64_t>{1};
    start_scrape(app, english_texts(), services);
    EXPECT_EQ(status(), "Insufficient disk space: 1023\u00a0MB free, minimum 1024\u00a0MB required");
    EXPECT_TRUE(app.scrape_selection) << "kept for the next try";

    // Unknown free space: the check is skipped; a selection outside the list.
    services.free_bytes = [](const fs::path&) { return std::optional<std::uint64_t>(); };
    app.scrape_selection = std::set<std::int64_t>{77};
    start_scrape(app, english_texts(), services);
    EXPECT_EQ(status(), "No games in the active list.");
    // Here the selection is dropped, since none of its ids is in the list and another try would
    // end the same way.
    EXPECT_FALSE(app.scrape_selection);

    // A media folder that cannot be made: a file stands in its place.
    std::ofstream(folder.dir.path() / "Blocked") << "file";
    app.config.media_path = "Blocked/Media";
    // The selection is gone by now, so the start falls back to the games of the list and gets as
    // far as making the media folder.
    start_scrape(app, english_texts(), services);
    EXPECT_TRUE(status().starts_with("Error creating Media folder: ")) << status();
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(app.scrape.scrape_handle);
}

TEST_F(ScrapeStart, AJobThatCannotStartShowsWhyAndCancelStopsAJob) {
    open_snes();
    services.start_scraper = [](std::vector<scraper::ScrapeTarget> t, config::ScraperConfig) {
        // What the scraper answers when its thread cannot be made.
        auto [tx, rx] = vlm::unbounded_channel<scraper::ScraperMsg>();
        (void)tx.send(scraper::msg::Error{"no se pudo crear el hilo del scraper", 0});
        (void)tx.send(scraper::msg::Finished{t.size(), 0, 0});
        return scraper::ScrapeHandle{std::move(rx), std::make_shared<std::atomic<bool>>(false)};
    };
    start_scrape(app, english_texts(), services);
    // One poll takes both waiting messages. The error must stay in the status line although
    // Finished comes after it, and the handle is released.
    app::poll_import_scrape_jobs(app);
    EXPECT_EQ(status(), "Error: no se pudo crear el hilo del scraper");
    EXPECT_FALSE(app.scrape.scrape_handle);

    // The test keeps its own copy of the flag, because cancel_scrape drops the handle and with it
    // the application's copy.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = vlm::unbounded_channel<scraper::ScraperMsg>();
    app.scrape.scrape_handle = scraper::ScrapeHandle{std::move(rx), cancel};
    // Cancelling sets the flag for the job to see and frees the handle without waiting for a last
    // message.
    cancel_scrape(app, english_texts());
    EXPECT_TRUE(cancel->load());
    EXPECT_FALSE(app.scrape.scrape_handle) << "idle at once";
    EXPECT_EQ(status(), "Scraping cancelled by user");
}

TEST(ScrapeWindow, StatusSplitsAtTheFirstColon) {
    // Only the first colon splits, so the one in the game's title stays in the second part, and
    // the space after the split is removed. With no colon the whole text is the first part.
    EXPECT_EQ(split_scrape_status("Scraping: Super Mario: World"),
              (std::pair<std::string, std::string>{"Scraping", "Super Mario: World"}));
    EXPECT_EQ(split_scrape_status("Downloading Wheel\u2026"),
              (std::pair<std::string, std::string>{"Downloading Wheel\u2026", ""}));
}

}  // namespace
}  // namespace vlm_desktop::ui
