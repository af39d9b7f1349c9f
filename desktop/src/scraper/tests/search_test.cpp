/*
 * Runs whole scrapes from target and configuration to messages and files, after a first check of
 * how the names for each source are derived. Each scrape test scripts the network through its
 * Fixture, builds an agent, calls scrape_game and then drains the channel. It compares the
 * requests sent, the metadata in the Done message, the status lines and often the files on disk.
 * Between them the tests cover the order in which sources are asked, what happens when one fails
 * or knows nothing, and how a full disk ends the job.
 */
#include "desktop/src/scraper/search.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/db/sqlite.h"
#include "desktop/src/scraper/local_mirror/mirror.h"
#include "desktop/src/scraper/tests/scraper_net.h"
#include "platform/disk_space.h"
#include "platform/testing/disk_space_fake.h"

namespace vlm_desktop::scraper {
namespace {

namespace fs = std::filesystem;
using config::ArtworkKind;
using config::VideoKind;
using config::WheelKind;
using testing::HttpReply;
using testing::HttpRequest;
using testing::ScraperNet;
using testing::drain;
using testing::only;

// Keeps the order of sending, so front() and back() are the first and the last line the user would
// see.
std::vector<std::string> statuses(const std::vector<ScraperMsg>& msgs) {
    std::vector<std::string> out;
    for (const auto& s : only<msg::Status>(msgs)) out.push_back(s.text);
    return out;
}

// A network, a plentiful fake disk and a mirror of the test's own.
struct Fixture {
    ScraperNet net;
    vlm::platform::FakeDiskSpace disk;
    MirrorCell mirror;
    // The environment borrows disk and mirror by pointer, so the Fixture has to outlive every
    // agent made from it; the tests declare it first for that reason.
    ScraperEnv env() {
        ScraperEnv e = net.env();
        e.disk = &disk;
        e.mirror = &mirror;
        return e;
    }
    // 100 GiB under the root, far above the floor of a normal test; the test about a full disk
    // overwrites this figure.
    Fixture() { disk.set("/", 100ull << 30); }
    // "Arcade" serves twice: it is the folder below media_root where files land, and the system
    // matched in the local database. The id 42 is expected back in the Done message.
    ScrapeTarget target(std::string name) {
        ScrapeTarget t;
        t.name = std::move(name);
        t.system = "Arcade";
        t.media_root = net.folder() / "Media";
        t.game_id = 42;
        return t;
    }
};

TEST(SearchNames, Derivation) {
    struct Case {
        std::optional<std::string> rom, file;
        std::string name;
        SearchNames want;
    };
    // The ROM name wins over the file name, which wins over the display name. Row one's ROM name
    // cleans to nothing, so the search uses "Pac Man" while the TheGamesDB name and the file stem
    // keep "(Beta)". Only a ROM name is passed on uncleaned; a file name or display name is
    // cleaned for every use. The slash in "AC/DC" becomes a dash in the file stem alone, where it
    // would otherwise split the path.
    const Case cases[] = {
        {"(Beta)", std::nullopt, "Pac Man", {"Pac Man", "(Beta)", "", "(Beta)"}},
        {"Street Fighter II (USA)", "sf2.zip", "SF2", {"Street Fighter II", "Street Fighter II (USA)",
                                                        "street fighter ii", "Street Fighter II (USA)"}},
        {std::nullopt, "AC/DC [!].zip", "x", {"AC/DC", "AC/DC", "ac/dc", "AC-DC"}},
        {std::nullopt, std::nullopt, "Galaga (World)", {"Galaga", "Galaga", "galaga", "Galaga"}},
    };
    for (const auto& c : cases) {
        ScrapeTarget t;
        t.rom_name = c.rom;
        t.filename = c.file;
        t.name = c.name;
        const SearchNames n = search_names(t);
        EXPECT_EQ(n.search, c.want.search) << c.name;
        EXPECT_EQ(n.tgdb, c.want.tgdb) << c.name;
        EXPECT_EQ(n.local_key, c.want.local_key) << c.name;
        EXPECT_EQ(n.file_stem, c.want.file_stem) << c.name;
    }
    EXPECT_EQ(civil_year(0), 1970);
    // 327369600 / 86400 is day 3789, and 1980 begins on day 3652, so the date falls 137 days into
    // that year.
    EXPECT_EQ(civil_year(327369600), 1980);
    // One second before the epoch is still 1969. Integer division that rounds toward zero would
    // give day 0 and so 1970; the day has to be rounded down.
    EXPECT_EQ(civil_year(-1), 1969);
    EXPECT_EQ(civil_year(951782400), 2000);  // 29 Feb 2000
}

// Each entry exercises a rule. PortCo only ported the game and the next company has no name, so
// Namco is both developer and publisher. There are no genres, so the theme "Action" stands in;
// Multiplayer gives "1-4" players; and 77.6 out of 100 becomes "7.8". Every picture has its own
// id, so a saved file shows which one was used.
const char* const igdb_game = R"([{
    "id": 1020, "name": "Pac-Man", "first_release_date": 327369600,
    "involved_companies": [
        {"company": {"name": "PortCo"}, "developer": true, "porting": true, "publisher": false},
        {"company": {"name": ""}, "publisher": true},
        {"company": {"name": "Namco"}, "developer": true, "publisher": true}],
    "themes": [{"name": "Action"}],
    "game_modes": [{"name": "Single player"}, {"name": "Multiplayer"}],
    "summary": "Eat dots.", "rating": 77.6,
    "cover": {"image_id": "co1"}, "screenshots": [{"image_id": "sc1"}],
    "artworks": [{"image_id": "ar1"}], "videos": [{"video_id": "vid1"}]}])";

TEST(ScrapeGame, IgdbPlatformQueryThenSearchForm) {
    Fixture f;
    // The query limited to platform 52 finds nothing and the plain search finds the game, so the
    // scrape succeeds only if it tries the second form. Image replies contain their own host and
    // path, which lets a stored file prove where it came from.
    f.net.route([](const std::string& host, const HttpRequest& r) {
        if (r.path() == "/v4/games")
            return HttpReply::text(200, r.body.find("platforms = (52)") != std::string::npos ? "[]" : igdb_game);
        if (r.path() == "/v4/game_logos") return HttpReply::text(200, "[]");
        return HttpReply::text(200, "image from " + host + r.path(), "image/jpeg");
    });
    ScraperConfig cfg;
    cfg.sources = {ScraperSource::IGDB};
    cfg.igdb_client_id = "cid";
    // With a token already set, no token request comes first, so requests[0] is the game query.
    cfg.igdb_access_token = "tok";
    // Box Front is asked for twice to show that two slots of the same kind both get a file; the
    // fourth slot stays empty.
    cfg.artwork_kind = {ArtworkKind::BoxFront, ArtworkKind::Marquee, ArtworkKind::BoxFront, ArtworkKind::None};
    cfg.wheel_kind = WheelKind::Transparent;
    cfg.video_kind = VideoKind::Video;
    ScrapeTarget target = f.target("Pac-Man");
    target.igdb_platform = 52;
    ScraperAgent agent(f.env());
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();

    auto found = scrape_game(target, cfg, tx, agent);
    // The outer value says that the scrape ended without an error, the inner one that a source
    // knew the game.
    ASSERT_TRUE(found && *found);
    const auto msgs = drain(rx);
    const auto requests = f.net.requests();
    // Stops the test before the indexed reads below if fewer requests were made.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, igdb_platform_query("Pac-Man", 52));
    EXPECT_EQ(requests[1].body, igdb_search_query("Pac-Man"));
    // The logo query uses the id from the game's answer, 1020. It returns an empty list here, so
    // the transparent wheel falls back to the artwork "ar1", as the wheel file's content shows
    // further down.
    EXPECT_EQ(requests[2].body, "fields image_id; where game = 1020; limit 1;");

    const auto done = only<msg::Done>(msgs);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].game_id, 42);
    // The fields are year, publisher, developer, genre, players, description and rating, in that
    // order; several are plain text, so a swapped pair would still compile.
    const ScrapedMetadata want{"1980", "Namco", "Namco", "Action", "1-4", "Eat dots.", "7.8"};
    EXPECT_EQ(done[0].metadata, want);
    const fs::path media = target.media_root / "Arcade";
    // The list runs artwork slots, video, wheel. IGDB gives a video id and not a film, so even
    // VideoKind::Video stores a thumbnail, and the file under Video ends in .jpg.
    const std::vector<fs::path> files{media / "Images/Artwork1/Pac-Man.jpg", media / "Images/Artwork2/Pac-Man.jpg",
                                      media / "Images/Artwork3/Pac-Man.jpg", media / "Video/Pac-Man.jpg",
                                      media / "Images/Wheel/Pac-Man.png"};
    EXPECT_EQ(done[0].files, files);
    std::ifstream wheel(files[4]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(wheel), {}),
              "image from images.igdb.test/igdb/image/upload/t_logo_med/ar1.png");
    std::ifstream video(files[3]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(video), {}), "image from img.video.test/vi/vid1/maxresdefault.jpg");
    EXPECT_EQ(statuses(msgs).front(), "Pac-Man: Querying IGDB\u2026");
    EXPECT_EQ(statuses(msgs).back(), "Wheel: Pac-Man.png");
}

TEST(ScrapeGame, IgdbFieldRules) {
    struct Case {
        const char* game;
        ScrapedMetadata want;
    };
    // Row one has only a porting developer, who is used when there is nobody better; single player
    // alone gives "1", and 85 becomes "8.5". In row two the publisher also fills the missing
    // developer, a genre beats a theme, and 90 keeps its decimal as "9.0". The date -86401 is a
    // day and a second before the epoch, still 1969.
    const Case cases[] = {
        {R"({"name": "A", "rating": 85, "game_modes": [{"name": "Single player"}],
             "involved_companies": [{"company": {"name": "Port"}, "developer": true, "porting": true}]})",
         {std::nullopt, std::nullopt, "Port", std::nullopt, "1", std::nullopt, "8.5"}},
        {R"({"name": "A", "rating": 90, "genres": [{"name": "Maze"}], "themes": [{"name": "Action"}],
             "involved_companies": [{"company": {"name": "Pub"}, "publisher": true}],
             "first_release_date": -86401})",
         {"1969", "Pub", "Pub", "Maze", std::nullopt, std::nullopt, "9.0"}},
    };
    for (const auto& c : cases) {
        // A new Fixture per case starts the request list from zero, which the count at the end
        // depends on.
        Fixture f;
        const std::string answer = std::string("[") + c.game + "]";
        f.net.route([&](const std::string&, const HttpRequest&) { return HttpReply::text(200, answer); });
        ScraperConfig cfg;
        cfg.sources = {ScraperSource::IGDB};
        // Only the client id is set; the single request counted below shows that no token is
        // fetched in this case.
        cfg.igdb_client_id = "cid";
        // With every picture switched off, the number of requests equals the number of game
        // queries.
        cfg.artwork_kind = {ArtworkKind::None, ArtworkKind::None, ArtworkKind::None, ArtworkKind::None};
        cfg.wheel_kind = WheelKind::None;
        cfg.video_kind = VideoKind::None;
        ScraperAgent agent(f.env());
        auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
        ASSERT_TRUE(scrape_game(f.target("A"), cfg, tx, agent));
        const auto done = only<msg::Done>(drain(rx));
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].metadata, c.want) << c.game;
        EXPECT_TRUE(done[0].files.empty());
        EXPECT_EQ(f.net.requests().size(), 1u);  // no platform: no second query
    }
}

TEST(ScrapeGame, TheGamesDbSearchImagesAndSlots) {
    Fixture f;
    // Image addresses are built from the base URL inside the reply and not from an endpoint
    // setting, so the test has to put its own host and port there.
    const std::string images_base = f.net.base("cdn.tgdb.test") + "/orig/";
    f.net.route([&](const std::string& host, const HttpRequest& r) {
        // The first game listed is not the one wanted: the second is chosen because its title
        // equals the ROM name when case is ignored. Developer 3 is resolved through the side table
        // to "Capcom". The empty publisher list and the genre "x", which is not a numeric id, both
        // leave their field unset.
        if (r.path() == "/v1/Games/ByGameName")
            return HttpReply::text(200, R"j({"data": {"games": [
                {"id": 5, "game_title": "Other"},
                {"id": 7, "game_title": "street fighter ii (usa)", "release_date": "1991-02-06",
                 "overview": "Fight.", "players": 2, "rating": "T - Teen", "developers": [3],
                 "publishers": [], "genres": ["x"]}],
                "developers": {"3": {"name": "Capcom"}}}})j");
        // The images are keyed by the game's id as text. The order of the entries matters, since
        // they are tried in turn; the one without a file name and the poster are there to be
        // passed over.
        if (r.path() == "/v1/Games/Images")
            return HttpReply::text(200, R"({"data": {"base_url": {"original": ")" + images_base + R"("},
                "images": {"7": [
                    {"type": "boxart", "side": "front", "filename": "missing.jpg"},
                    {"type": "boxart", "side": "back", "filename": "back.jpg"},
                    {"type": "boxart", "side": "front", "filename": "front.jpg"},
                    {"type": "banner", "filename": "banner.png"}, {"type": "clearlogo", "filename": "logo.png"},
                    {"type": "fanart", "filename": "fan.jpg"}, {"type": "screenshot", "filename": "shot.jpg"},
                    {"type": "boxart"}, {"type": "poster", "filename": "p.jpg"}]}}})");
        if (host == "cdn.tgdb.test" && r.path() != "/orig/missing.jpg") return HttpReply::text(200, r.path());
        return HttpReply::text(404, "");
    });
    ScraperConfig cfg;
    cfg.sources = {ScraperSource::TheGamesDB};
    cfg.tgdb_api_key = "KEY";
    cfg.artwork_kind = {ArtworkKind::BoxFront, ArtworkKind::BoxBack, ArtworkKind::None, ArtworkKind::None};
    cfg.wheel_kind = WheelKind::Opaque;
    cfg.video_kind = VideoKind::Image;
    ScrapeTarget target = f.target("SF2");
    // The name goes to TheGamesDB with its "(USA)" and names the stored files, while the status
    // line shows the cleaned title.
    target.rom_name = "Street Fighter II (USA)";
    target.tgdb_platform = 23;
    ScraperAgent agent(f.env());
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();

    auto found = scrape_game(target, cfg, tx, agent);
    ASSERT_TRUE(found && *found);
    const auto msgs = drain(rx);
    const auto requests = f.net.requests();
    // The name is percent-encoded, with %20 for blanks and %28 and %29 for the brackets, but the
    // square brackets of filter[platform] are sent as they are.
    EXPECT_EQ(requests[0].target,
              "/v1/Games/ByGameName?apikey=KEY&name=Street%20Fighter%20II%20%28USA%29&fields=players,publishers,"
              "genres,rating,developers,overview&filter[platform]=23");
    EXPECT_EQ(requests[1].target, "/v1/Games/Images?apikey=KEY&games_id=7");

    const auto done = only<msg::Done>(msgs);
    ASSERT_EQ(done.size(), 1u);
    const ScrapedMetadata want{"1991", std::nullopt, "Capcom", std::nullopt, "2", "Fight.", "T - Teen"};
    EXPECT_EQ(done[0].metadata, want);
    // The front of the box goes to slot 1, its back to the Box Back slot 2;
    // the failed first front leaves slot 1 free for the next; the logo wins
    // the wheel before the fan art.
    const fs::path media = target.media_root / "Arcade";
    // The files are listed in the order in which they were stored, not by slot: the back arrives
    // in slot 2 before a front succeeds for slot 1.
    const std::vector<fs::path> files{media / "Images/Artwork2/Street Fighter II (USA).jpg",
                                      media / "Images/Artwork1/Street Fighter II (USA).jpg",
                                      media / "Images/Wheel/Street Fighter II (USA).png",
                                      media / "Video/Street Fighter II (USA).jpg"};
    EXPECT_EQ(done[0].files, files);
    std::ifstream back(media / "Images/Artwork2/Street Fighter II (USA).jpg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "/orig/back.jpg");
    std::vector<std::string> downloads;
    for (const auto& r : requests)
        if (r.path().starts_with("/orig/")) downloads.push_back(r.path());
    // Comparing the full list also proves what was not fetched: banner, fan art and poster cause
    // no download. The screenshot is fetched last because VideoKind::Image uses it as the still
    // picture in the Video folder.
    EXPECT_EQ(downloads, (std::vector<std::string>{"/orig/missing.jpg", "/orig/back.jpg", "/orig/front.jpg",
                                                   "/orig/logo.png", "/orig/shot.jpg"}));
    EXPECT_EQ(statuses(msgs).front(), "Street Fighter II: Querying TheGamesDB\u2026");
}

TEST(ScrapeGame, SourceOrderFailuresAndLocalDatabase) {
    Fixture f;
    // Two kinds of failure are set up: IGDB answers with an error status, while TheGamesDB answers
    // 200 with a body that cannot be parsed. Both must lead on to the next source.
    f.net.route([](const std::string&, const HttpRequest& r) {
        if (r.path() == "/v4/games") return HttpReply::text(500, "down");
        return HttpReply::text(200, "not json");
    });
    fs::create_directories(f.net.folder() / "tools");
    {
        // This is the default place below the program folder, so no path is configured. The
        // enclosing block closes the connection before the scraper opens the file.
        auto conn = db::Connection::open((f.net.folder() / "tools" / "master_metadata.db").string(),
                                         db::OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        // "super pac-man" is stored first, so a search that took the first name containing
        // "pac-man" would return the wrong row. The system "arcade" in lower case still has to
        // match "Arcade". year has no declared type, so Dig Dug's 1982 stays a number while the
        // quoted years stay text.
        ASSERT_TRUE(conn->exec(R"(
            CREATE TABLE meta (system TEXT, name_lower TEXT, year, publisher, developer, genre, players,
                               description, rating);
            INSERT INTO meta VALUES ('Arcade', 'super pac-man', '1982', 'Namco', NULL, NULL, NULL, NULL, NULL);
            INSERT INTO meta VALUES ('arcade', 'pac-man', '1980', 'Namco', 'Namco', 'Maze', '2', 'Dots', NULL);
            INSERT INTO meta VALUES ('Arcade', 'galaga', NULL, NULL, NULL, NULL, '2', 'Shoot', 'E');
            INSERT INTO meta VALUES ('Arcade', 'dig dug', 1982, NULL, NULL, NULL, NULL, NULL, NULL);)"));
    }
    ScraperConfig cfg;
    // The order of this list is the order in which the sources are asked.
    cfg.sources = {ScraperSource::IGDB, ScraperSource::TheGamesDB, ScraperSource::LocalDB};
    cfg.igdb_client_id = "cid";
    cfg.tgdb_api_key = "KEY";
    cfg.texts.source_error = "{name} failed: {msg}";
    cfg.texts.source_not_found = "{name} not found";
    ScraperAgent agent(f.env());
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
    vlm::log::ScopedCapture log;

    // Exact name beats a name that contains it; failures of the sources
    // before are announced and the next source is asked.
    auto found = scrape_game(f.target("Pac-Man (USA)"), cfg, tx, agent);
    ASSERT_TRUE(found && *found);
    auto msgs = drain(rx);
    const auto st = statuses(msgs);
    ASSERT_GE(st.size(), 5u);
    EXPECT_EQ(st[0], "Pac-Man: Querying IGDB\u2026");
    EXPECT_EQ(st[1], "Pac-Man failed: " + f.net.base("api.igdb.test") + "/v4/games: status code 500");
    EXPECT_EQ(st[2], "Pac-Man: Querying TheGamesDB\u2026");
    // Only the start is compared, because the rest is the JSON parser's own wording.
    EXPECT_EQ(st[3].rfind("Pac-Man failed: ", 0), 0u);
    EXPECT_EQ(st[4], "[Local] Pac-Man");
    EXPECT_TRUE(log.sink().contains("[scraper] IGDB error 'Pac-Man': "));
    auto done = only<msg::Done>(msgs);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].metadata, (ScrapedMetadata{"1980", "Namco", "Namco", "Maze", "2", "Dots", std::nullopt}));

    // Every source asked failed (no network, a refused key): the game is
    // an error of the last source's failure, not "not found".
    cfg.sources = {ScraperSource::IGDB, ScraperSource::TheGamesDB};
    auto failed = scrape_game(f.target("Pac-Man"), cfg, tx, agent);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().disk_full);
    EXPECT_EQ(failed.error().text.rfind("TheGamesDB: ", 0), 0u) << failed.error().text;
    msgs = drain(rx);
    EXPECT_TRUE(only<msg::NotFound>(msgs).empty());
    EXPECT_EQ(statuses(msgs).size(), 4u) << "each source asked and its failure said";

    // A row without year, publisher, developer and genre does not count; a
    // value stored as a number counts as no row.
    cfg.sources = {ScraperSource::LocalDB};
    for (const char* name : {"Galaga", "Dig Dug"}) {
        ASSERT_TRUE(scrape_game(f.target(name), cfg, tx, agent));
        msgs = drain(rx);
        // Galaga has players, a description and a rating, which is not enough to count as a hit;
        // Dig Dug has only its numeric year.
        ASSERT_EQ(only<msg::NotFound>(msgs).size(), 1u) << name;
        EXPECT_EQ(statuses(msgs).back(), std::string(name) + " not found");
    }

    // A missing database: passed over silently unless switched on.
    fs::remove(f.net.folder() / "tools" / "master_metadata.db");
    ASSERT_TRUE(scrape_game(f.target("Pac-Man"), cfg, tx, agent));
    msgs = drain(rx);
    EXPECT_TRUE(statuses(msgs).empty());
    EXPECT_EQ(only<msg::NotFound>(msgs).at(0).name, "Pac-Man");
    cfg.local_db_enabled = true;
    // Switched on, the source announces its lookup even though the file is still missing, and the
    // missing file does not turn the scrape into an error.
    ASSERT_TRUE(scrape_game(f.target("Pac-Man"), cfg, tx, agent));
    EXPECT_EQ(statuses(drain(rx)).front(), "[Local] Pac-Man");

    // No sources: NotFound at once.
    cfg.sources.clear();
    ASSERT_TRUE(scrape_game(f.target("Pac-Man"), cfg, tx, agent));
    msgs = drain(rx);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<msg::NotFound>(msgs[0]));
}

TEST(ScrapeGame, VideoNeedsRoomAboveTheFloor) {
    Fixture f;
    // 300 MiB is above the floor of 100 MiB set below, so the plain floor check would let the job
    // pass; only the extra room wanted for a video stops it.
    f.disk.set("/", 300ull << 20);
    f.net.route([](const std::string&, const HttpRequest& r) {
        if (r.path() == "/v4/games") return HttpReply::text(200, igdb_game);
        return HttpReply::text(200, "data");
    });
    ScraperConfig cfg;
    cfg.sources = {ScraperSource::IGDB};
    cfg.igdb_client_id = "cid";
    cfg.min_free_mb = 100;
    // With no artwork or wheel to fetch, the video is the only download that can run into the
    // limit.
    cfg.artwork_kind = {ArtworkKind::None, ArtworkKind::None, ArtworkKind::None, ArtworkKind::None};
    cfg.wheel_kind = WheelKind::None;
    cfg.video_kind = VideoKind::Video;
    // Both figures are in MiB. The minimum shown is the floor of 100 plus 256 for a video, hence
    // "300/356" at the end.
    cfg.texts.insufficient_disk = "{free}/{min}";
    ScraperAgent agent(f.env());
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
    auto result = scrape_game(f.target("Pac-Man"), cfg, tx, agent);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().disk_full);
    EXPECT_EQ(result.error().text, "DISK_FULL");
    const auto msgs = drain(rx);
    // The metadata was found, yet no Done is sent: a full disk ends the scrape before its result
    // is reported.
    EXPECT_TRUE(only<msg::Done>(msgs).empty());
    ASSERT_EQ(only<msg::DiskFull>(msgs).size(), 1u);
    EXPECT_EQ(only<msg::DiskFull>(msgs)[0].text, "300/356");
}

}  // namespace
}  // namespace vlm_desktop::scraper
