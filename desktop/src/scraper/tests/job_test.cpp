/*
 * Runs scraping jobs against a scripted network and temporary folders, and checks what comes out:
 * the messages on the channel, the files stored, the requests made and the log. A test sets the
 * network's replies, takes a ScraperEnv from JobFixture, runs the job and then reads its messages,
 * where Finished has to come last. The env holds pointers into the fixture, so the mirror state
 * and the fake disk are shared by the runs that use one fixture. The token step is also tested
 * alone, through refresh_igdb_token.
 */
#include "desktop/src/scraper/job.h"

#include <malloc.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/scraper/local_mirror/mirror.h"
#include "desktop/src/scraper/tests/mirror_index.h"
#include "desktop/src/scraper/tests/scraper_net.h"
#include "platform/disk_space.h"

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

// Expected token expiries are built on this value: an expires_in of 7200 has to come out as
// 1'700'007'200.
constexpr std::uint64_t now = 1'700'000'000;
// The same text goes to the job through env() and to encipher_mirror_index; if the two differed,
// the index would not decipher.
const std::string index_key(64, 'c');

// Free space that runs short once three box arts are stored.
class ShrinkingDisk : public vlm::platform::DiskSpace {
public:
    explicit ShrinkingDisk(fs::path folder) : folder_(std::move(folder)) {}
    // Counts the files afresh at each call, so the answer follows what the job has stored without
    // any counter. The path asked about is ignored, and a missing folder counts as no files.
    vlm::Result<std::uint64_t> free_bytes(const fs::path&) const override {
        std::size_t files = 0;
        std::error_code ec;
        if (fs::exists(folder_, ec))
            for (auto it = fs::recursive_directory_iterator(folder_, ec); it != fs::recursive_directory_iterator();
                 it.increment(ec))
                files += it->is_regular_file();
        // 10 MiB lies below the 100 MB minimum of tgdb_config and 10 GiB lies above it, so the
        // third file is what tips the job over.
        return files >= 3 ? (10ull << 20) : (10ull << 30);
    }

private:
    fs::path folder_;
};

struct JobFixture {
    // Has to stay ahead of disk: members are initialised in declaration order, and disk's
    // initialiser calls net.folder().
    ScraperNet net;
    MirrorCell mirror;
    ShrinkingDisk disk{net.folder() / "Media" / "Arcade" / "Images" / "Artwork1"};
    // The env points at this fixture's mirror and disk, so the fixture has to outlive the jobs
    // that use it.
    ScraperEnv env() {
        ScraperEnv e = net.env();
        e.mirror = &mirror;
        e.disk = &disk;
        e.endpoints.mirror_index_key = index_key;
        return e;
    }
    // Ids start at 1, not 0, so that a test can negate an id to mark a second kind of event.
    std::vector<ScrapeTarget> targets(int n) {
        std::vector<ScrapeTarget> out;
        for (int i = 1; i <= n; ++i) {
            ScrapeTarget t;
            t.name = "Game " + std::to_string(i);
            t.system = "Arcade";
            t.media_root = net.folder() / "Media";
            t.game_id = i;
            out.push_back(t);
        }
        return out;
    }
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before a job can read it. Binary mode keeps the cipher bytes unchanged.
    void write_index(const std::string& bytes) {
        fs::create_directories(net.folder() / "tools");
        std::ofstream(net.folder() / "tools" / "master_index.dat", std::ios::binary) << bytes;
    }
};

// TheGamesDB finds every game and offers one box art each.
ScraperConfig tgdb_config() {
    ScraperConfig cfg;
    cfg.sources = {ScraperSource::TheGamesDB};
    cfg.tgdb_api_key = "KEY";
    // One artwork slot is in use and wheel and video are off, so a game stores a single file;
    // ShrinkingDisk's limit of three files then means three games.
    cfg.artwork_kind = {ArtworkKind::BoxFront, ArtworkKind::None, ArtworkKind::None, ArtworkKind::None};
    cfg.wheel_kind = WheelKind::None;
    cfg.video_kind = VideoKind::None;
    cfg.min_free_mb = 100;
    return cfg;
}

// Each search answers with id 1, the id the image list is keyed by, so all games get the same box
// art. Its address leads back into the fake network as "/b.png", which falls through to the last
// line and gets the text "png" as its picture.
HttpReply tgdb_route(ScraperNet& net, const HttpRequest& r) {
    if (r.path() == "/oauth2/token") return HttpReply::text(200, R"({"access_token": "new", "expires_in": 7200})");
    if (r.path() == "/v1/Games/ByGameName") return HttpReply::text(200, R"({"data": {"games": [{"id": 1}]}})");
    if (r.path() == "/v1/Games/Images")
        return HttpReply::text(200, R"({"data": {"base_url": {"original": ")" + net.base("cdn.tgdb.test") +
                                        R"(/"}, "images": {"1": [{"type": "boxart", "filename": "b.png"}]}}})");
    return HttpReply::text(200, "png");
}

TEST(ScraperJob, MessagesInOrderOnItsThread) {
    JobFixture f;
    f.net.route([&](const std::string&, const HttpRequest& r) { return tgdb_route(f.net, r); });
    ScraperConfig cfg = tgdb_config();
    // With client credentials set, the job renews the IGDB token first, even though TheGamesDB is
    // the only source.
    cfg.igdb_client_id = "cid";
    cfg.igdb_client_secret = "secret";
    ScrapeHandle handle = start_scraper_thread(f.targets(2), cfg, f.env());
    std::vector<ScraperMsg> msgs;
    while (true) {
        // The wait is bounded: if the job hangs, the loop ends without a Finished at the back and
        // the checks below fail, instead of the test blocking for good.
        auto m = handle.rx.recv_for(std::chrono::seconds(30));
        if (!m) break;
        msgs.push_back(std::move(*m));
    }
    // Fatal on purpose, because front() and back() below are undefined on an empty vector.
    ASSERT_GE(msgs.size(), 4u);
    ASSERT_TRUE(std::holds_alternative<msg::Token>(msgs.front()));
    EXPECT_EQ(std::get<msg::Token>(msgs.front()).access_token, "new");
    EXPECT_EQ(std::get<msg::Token>(msgs.front()).expiry, now + 7200);
    ASSERT_TRUE(std::holds_alternative<msg::Finished>(msgs.back()));
    const auto fin = std::get<msg::Finished>(msgs.back());
    EXPECT_EQ(fin.total, 2u);
    EXPECT_EQ(fin.found, 2u);
    EXPECT_EQ(fin.errors, 0u);
    std::vector<std::int64_t> order;  // game ids of Scraping and Done, as sent
    for (const auto& m : msgs) {
        if (auto* s = std::get_if<msg::Scraping>(&m)) order.push_back(s->game_id);
        // Done goes in as a negative id, so one list shows how the games interleave: 1, -1, 2, -2
        // means game 1 was done before game 2 began, while overlapping games would give 1, 2, -1,
        // -2.
        if (auto* d = std::get_if<msg::Done>(&m)) order.push_back(-d->game_id);
    }
    EXPECT_EQ(order, (std::vector<std::int64_t>{1, -1, 2, -2}));
}

TEST(ScraperJob, CancelBeforeTheFirstGameAndDiskFull) {
    JobFixture f;
    f.net.route([&](const std::string&, const HttpRequest& r) { return tgdb_route(f.net, r); });
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
    // The flag is already set when the job starts, so Finished is its only message, and it still
    // reports all 3 targets as the total.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    scraper_job(tx, f.targets(3), tgdb_config(), cancel, f.env());
    auto msgs = drain(rx);
    ASSERT_EQ(msgs.size(), 1u);
    const auto fin = std::get<msg::Finished>(msgs[0]);
    EXPECT_EQ(fin.total, 3u);
    EXPECT_EQ(fin.found, 0u);
    EXPECT_EQ(fin.errors, 0u);

    // The third box art leaves too little room: game 3 ends in DISK_FULL
    // without Done, and games 4 and 5 are not started.
    cancel->store(false);
    // The channel and fixture are reused. The first run's message was drained above, so msgs holds
    // only this run's, and the cancelled run has left no box art that would bring the limit
    // forward.
    scraper_job(tx, f.targets(5), tgdb_config(), cancel, f.env());
    msgs = drain(rx);
    std::vector<std::int64_t> scraped, done;
    for (const auto& m : msgs) {
        if (auto* s = std::get_if<msg::Scraping>(&m)) scraped.push_back(s->game_id);
        if (auto* d = std::get_if<msg::Done>(&m)) done.push_back(d->game_id);
    }
    EXPECT_EQ(scraped, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(done, (std::vector<std::int64_t>{1, 2}));
    ASSERT_GE(msgs.size(), 3u);
    // Finished closes the run, so the error that stopped it is the message just before.
    const auto& err = std::get<msg::Error>(msgs[msgs.size() - 2]);
    EXPECT_EQ(err.text, "DISK_FULL");
    EXPECT_EQ(err.game_id, 3);
    const auto fin5 = std::get<msg::Finished>(msgs.back());
    EXPECT_EQ(fin5.total, 5u);
    EXPECT_EQ(fin5.found, 2u);
    // Games that were not started count only in the total: of 5 games, 2 are found, 1 is an error
    // and 2 appear in neither number.
    EXPECT_EQ(fin5.errors, 1u);
}

// Unlike the test above, space runs out in the middle of a download, so the file being written has
// to be given up as well.
TEST(ScraperJob, ADiskFillingDuringADownloadEndsTheJob) {
    // Room until a download's temporary file exists, then none.
    struct FullWhileWriting : vlm::platform::DiskSpace {
        fs::path folder;
        // A name starting with a dot marks a download in progress. Until one appears, or while the
        // folder does not exist, there is plenty of room, so the job gets as far as downloading.
        vlm::Result<std::uint64_t> free_bytes(const fs::path&) const override {
            std::error_code ec;
            if (fs::exists(folder, ec))
                for (const auto& entry : fs::directory_iterator(folder, ec))
                    if (entry.path().filename().string().starts_with(".")) return 10ull << 20;
            return 10ull << 30;
        }
    };
    JobFixture f;
    FullWhileWriting disk;
    disk.folder = f.net.folder() / "Media" / "Arcade" / "Images" / "Artwork1";
    f.net.route([&](const std::string&, const HttpRequest& r) {
        if (r.path() != "/b.png") return tgdb_route(f.net, r);
        // The job has to ask for free space while its temporary file exists, so the picture is
        // made far larger than the three bytes tgdb_route sends.
        HttpReply reply = HttpReply::text(200, std::string(1 << 20, 'p'), "image/png");
        reply.repeat = 6;
        return reply;
    });
    ScraperEnv env = f.env();
    env.disk = &disk;
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
    scraper_job(tx, f.targets(2), tgdb_config(), std::make_shared<std::atomic<bool>>(false), env);
    std::vector<std::int64_t> scraped;
    std::size_t done = 0, disk_full = 0;
    const auto msgs = drain(rx);
    for (const auto& m : msgs) {
        if (auto* s = std::get_if<msg::Scraping>(&m)) scraped.push_back(s->game_id);
        done += std::holds_alternative<msg::Done>(m);
        disk_full += std::holds_alternative<msg::DiskFull>(m);
    }
    EXPECT_EQ(scraped, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(done, 0u);
    // Running out of space is reported twice: once as a DiskFull message, and as the Error that
    // precedes Finished.
    EXPECT_EQ(disk_full, 1u);
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(std::get<msg::Error>(msgs[msgs.size() - 2]).text, "DISK_FULL");
    // is_empty throws if the folder is missing, so this also shows that the job had created it
    // before stopping.
    EXPECT_TRUE(fs::is_empty(disk.folder)) << "the cut download is removed";
}

// Bytes the allocator has handed out and not taken back, all arenas.
std::uint64_t heap_in_use() {
    // Large blocks are mapped separately and counted in hblkhd, not uordblks; without that term a
    // buffer of several megabytes could go unseen.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A small hostile answer (10 MB of nested arrays) is one game's error
// (its only source failed) and costs little memory while read; a game whose search throws (memory
// running out) is that game's error; the batch goes on to the next game
// either way and ends with Finished.
TEST(ScraperJob, AHostileAnswerOrAFailingGameNeverStopsTheBatch) {
    // The brackets balance, so depth is the only thing wrong with this answer. Being static and
    // built here, the 10 MB text is already part of the `before` figure and does not count as a
    // cost of reading.
    static const std::string nested = std::string(5'000'000, '[') + std::string(5'000'000, ']');
    struct ThrowingDisk : vlm::platform::DiskSpace {
        vlm::Result<std::uint64_t> free_bytes(const fs::path& path) const override {
            // Only the third target has its media under Media3, so the exception is raised while
            // that game is handled and the other two are untouched.
            if (path.string().find("Media3") != std::string::npos) throw std::bad_alloc();
            return 10ull << 30;
        }
    } disk;
    JobFixture f;
    f.net.route([&](const std::string&, const HttpRequest& r) {
        if (r.path() == "/v1/Games/ByGameName" && r.query().find("name=Hostile") != std::string::npos)
            return HttpReply::text(200, nested);
        return tgdb_route(f.net, r);
    });
    ScraperEnv env = f.env();
    env.disk = &disk;
    auto targets = f.targets(3);
    targets[0].name = "Hostile";
    targets[2].media_root = f.net.folder() / "Media3";
    fs::create_directories(targets[2].media_root);
    vlm::log::ScopedCapture log;

    const std::uint64_t before = heap_in_use();
    std::atomic<bool> finished{false};
    // Starting from `before` keeps the unsigned difference peak - before from wrapping. Only the
    // sampler writes peak, and it is read after join(), so it need not be atomic.
    std::uint64_t peak = before;
    std::thread sampler([&] {
        while (!finished) {
            peak = std::max(peak, heap_in_use());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
    scraper_job(tx, targets, tgdb_config(), std::make_shared<std::atomic<bool>>(false), env);
    // Has to be set before join(), since the sampler loops until it sees it.
    finished = true;
    sampler.join();
    // The limit is 100 MiB for an answer of about 9.5 MiB; a tree with a node for each of the 5
    // million levels would be likely to exceed it.
    EXPECT_LT(peak - before, 100u << 20) << "reading the nested answer cost " << ((peak - before) >> 20) << " MiB";

    const auto msgs = drain(rx);
    EXPECT_TRUE(log.sink().contains("[scraper] TheGamesDB error 'Hostile': JSON answer nested deeper than 64 levels"));
    // The only source failed on the hostile game: an error, not "not found".
    EXPECT_TRUE(only<msg::NotFound>(msgs).empty());
    const auto done = only<msg::Done>(msgs);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].game_id, 2);
    const auto errors = only<msg::Error>(msgs);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].game_id, 1);
    EXPECT_EQ(errors[0].text, "TheGamesDB: JSON answer nested deeper than 64 levels");
    EXPECT_EQ(errors[1].game_id, 3);
    // An exception that leaves a game becomes that game's Error, here with a fixed text for
    // std::bad_alloc and no source name in front.
    EXPECT_EQ(errors[1].text, "memoria insuficiente");
    ASSERT_FALSE(msgs.empty());
    ASSERT_TRUE(std::holds_alternative<msg::Finished>(msgs.back()));
    const auto fin = std::get<msg::Finished>(msgs.back());
    EXPECT_EQ(fin.total, 3u);
    EXPECT_EQ(fin.found, 1u);
    EXPECT_EQ(fin.errors, 2u);
}

// Each case starts from a stored token and expiry, gives one scripted answer and checks the
// request count, the Token message and the updated config.
TEST(ScraperJob, TokenStep) {
    // `asks` tells whether a request is expected; `sent` is the Token message expected, or empty
    // when the step has to fail.
    struct Case {
        const char* name;
        std::string token;
        std::uint64_t expiry;
        std::string answer;
        bool asks;
        std::optional<msg::Token> sent;
    };
    // The limit is 300 seconds: with 301 left the old token is kept and still sent, with 300 left
    // it is renewed. The second answer has no expires_in, so a lifetime of 3600 seconds is
    // assumed.
    const Case cases[] = {
        {"301 s left: kept", "old", now + 301, "", false, msg::Token{"old", now + 301}},
        {"300 s left: renewed", "old", now + 300, R"({"access_token": "new"})", true, msg::Token{"new", now + 3600}},
        {"no token yet", "", 0, R"({"access_token": "new", "expires_in": 60})", true, msg::Token{"new", now + 60}},
        {"no access_token", "", 0, R"({"error": "bad client"})", true, std::nullopt},
        {"not json", "old", 0, "<html>", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        f.net.route([&](const std::string&, const HttpRequest&) { return HttpReply::text(200, c.answer); });
        ScraperConfig cfg;
        cfg.igdb_client_id = "cid";
        cfg.igdb_client_secret = "TOPSECRET";
        cfg.igdb_access_token = c.token;
        cfg.igdb_token_expiry = c.expiry;
        ScraperAgent agent(f.env());
        auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
        vlm::log::ScopedCapture log;
        refresh_igdb_token(cfg, tx, agent);
        EXPECT_EQ(f.net.requests().size(), c.asks ? 1u : 0u);
        auto msgs = drain(rx);
        if (c.sent) {
            ASSERT_EQ(msgs.size(), 1u);
            const auto& t = std::get<msg::Token>(msgs[0]);
            EXPECT_EQ(t.access_token, c.sent->access_token);
            EXPECT_EQ(t.expiry, c.sent->expiry);
            // The step also updates the config in place, so whatever uses cfg afterwards has the
            // same token as the receiver of the message.
            EXPECT_EQ(cfg.igdb_access_token, c.sent->access_token);
        } else {
            EXPECT_TRUE(msgs.empty());
            EXPECT_TRUE(log.sink().contains("[scraper] IGDB token error: "));
        }
        if (std::string(c.name) == "no access_token") {
            EXPECT_TRUE(log.sink().contains("[scraper] IGDB token error: IGDB: no access_token in response"));
        }
        // Checked for successes and failures alike: the client secret must not turn up in any
        // captured log message.
        for (const auto& e : log.sink().events()) EXPECT_EQ(e.message.find("TOPSECRET"), std::string::npos);
    }

    JobFixture f;
    ScraperConfig cfg;  // no client id: no step, no Token
    ScraperAgent agent(f.env());
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
    refresh_igdb_token(cfg, tx, agent);
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_TRUE(f.net.requests().empty());
}

// Five index rows lead to three downloads: the system wheel and the game's video are already on
// disk and have to be left alone.
TEST(ScraperJob, MirrorMediaKeepsExistingFiles) {
    JobFixture f;
    f.write_index(testing::encipher_mirror_index(testing::make_mirror_plaintext({
                                            {"Arcade", "SystemWheel", "arcade", "qk-sys-wheel"},
                                            {"Arcade", "SystemVideo", "arcade", "qk-sys-video"},
                                            {"Arcade", "BoxFront", "pac-man", "qk-box"},
                                            {"Arcade", "VideoVideo", "pac-man", "qk-video"},
                                            {"Arcade", "Pointer", "pointer", "qk-pointer"},
                                        }),
                                        index_key, "abcdefghijkl"));
    f.net.route([&](const std::string& host, const HttpRequest& r) {
        if (host == "www.mirror.test") {
            // Drops the six characters of "/file/", so "/file/qk-box" gives "qk-box". The page
            // then links to "/qk-box.bin" on the download host, which the last line of the route
            // answers.
            const std::string key = r.path().substr(6);
            return HttpReply::text(200, "<a href=\"" + f.net.base("download1.mirror.test") + "/" + key +
                                            ".bin\" id=\"downloadButton\">", "text/html");
        }
        return HttpReply::text(200, "file " + r.path());
    });
    const fs::path media = f.net.folder() / "Media";
    fs::create_directories(media / "Main Menu" / "Images" / "Wheel");
    // The existing files end in .jpg and .png while the mirror's would end in .bin, so a file
    // counts as present by its name without the extension. The contents show whether it was
    // overwritten.
    std::ofstream(media / "Main Menu" / "Images" / "Wheel" / "Arcade.jpg") << "mine";
    fs::create_directories(media / "Arcade" / "Video");
    std::ofstream(media / "Arcade" / "Video" / "pac-man.png") << "mine too";

    ScraperConfig cfg;
    cfg.sources = {ScraperSource::LocalDB};
    cfg.local_db_enabled = true;
    cfg.video_kind = VideoKind::Video;
    auto targets = f.targets(1);
    targets[0].name = "Pac-Man";
    targets[0].rom_name = "pac-man";
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
    vlm::log::ScopedCapture log;
    scraper_job(tx, targets, cfg, std::make_shared<std::atomic<bool>>(false), f.env());

    std::vector<std::string> pages;
    // An item takes two requests, its page and then the file; only the pages are kept, to compare
    // keys and order.
    for (const auto& r : f.net.requests())
        if (r.path().starts_with("/file/")) pages.push_back(r.path());
    EXPECT_EQ(pages, (std::vector<std::string>{"/file/qk-sys-video", "/file/qk-box", "/file/qk-pointer"}));
    std::ifstream wheel(media / "Main Menu" / "Images" / "Wheel" / "Arcade.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(wheel), {}), "mine");
    // The address's extension "bin" is letters: it names the stored files.
    EXPECT_TRUE(fs::exists(media / "Main Menu" / "Video" / "Arcade.bin"));
    EXPECT_TRUE(log.sink().contains("[local_mirror/system] 'Arcade' (Wheel): ya existe en disco → "));
    EXPECT_TRUE(log.sink().contains("[local_mirror] 'Pac-Man' (Video): destino ya existe en disco, se omite"));
    auto msgs = drain(rx);
    const auto done = only<msg::Done>(msgs);
    ASSERT_EQ(done.size(), 1u);
    // Lists only what was stored for the game in this run: the system video is left out although
    // it was downloaded, and so is the video that was skipped.
    EXPECT_EQ(done[0].files, (std::vector<fs::path>{media / "Arcade/Images/Artwork1/pac-man.bin",
                                                     media / "Arcade/Images/Other/Pointer.bin"}));
}

// Neither index can be deciphered: one is too short, the other has a changed bit. The job has to
// carry on without the mirror and send no requests.
TEST(ScraperJob, BadIndexWarnsOnceAndLeavesTheMirrorOut) {
    const std::string good =
        testing::encipher_mirror_index(testing::make_mirror_plaintext({{"Arcade", "BoxFront", "pac-man", "qk"}}), index_key,
                              "abcdefghijkl");
    std::string flipped = good;
    // Byte 20 lies behind the 12-byte nonce, at offset 8 of the ciphertext, so the length stays
    // right and only the authentication tag reveals the change.
    flipped[20] ^= 0x01;
    // 27 bytes is one less than the nonce and tag need together (12 + 16 = 28), even with no
    // ciphertext between them.
    for (const std::string& bytes : {good.substr(0, 27), flipped}) {
        // A fresh fixture for each index brings a fresh MirrorCell; a shared one could carry the
        // first failure over and hide the second warning.
        JobFixture f;
        f.write_index(bytes);
        f.net.route([](const std::string&, const HttpRequest&) { return HttpReply::text(200, "x"); });
        ScraperConfig cfg;
        cfg.sources = {ScraperSource::LocalDB};
        cfg.local_db_enabled = true;
        vlm::log::ScopedCapture log;
        // Both runs share the fixture's MirrorCell and the log capture, so a single warning for
        // two runs of two games shows that the failure is remembered between jobs.
        for (int run = 0; run < 2; ++run) {
            auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
            scraper_job(tx, f.targets(2), cfg, std::make_shared<std::atomic<bool>>(false), f.env());
            const auto msgs = drain(rx);
            EXPECT_EQ(std::get<msg::Finished>(msgs.back()).found, 0u);
        }
        std::size_t warnings = 0;
        for (const auto& e : log.sink().events())
            warnings += e.message.find("no se pudo descifrar") != std::string::npos;
        EXPECT_EQ(warnings, 1u) << bytes.size();
        EXPECT_TRUE(log.sink().contains("[local_mirror] 'Game 1': manifest no disponible"));
        EXPECT_TRUE(f.net.requests().empty());
    }
}

}  // namespace
}  // namespace vlm_desktop::scraper
