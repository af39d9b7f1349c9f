// The download job over loopback HTTPS: progress with and without an
// announced length, the byte counter of all downloads, digests, https
// only, failures that leave no destination, cancelling mid-body, and the
// whole job from a release reference to an installed folder.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/updater/download.h"
#include "desktop/src/updater/tests/archives.h"
#include "desktop/src/updater/tests/updater_net.h"
#include "platform/disk_space.h"
#include "tests/support/scratch_mount.h"
#include "desktop/src/updater/tests/digest.h"

namespace vlm_desktop::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// One call of the progress sink, kept in order of arrival. A total of 0 means the length is not
// known yet.
struct Report {
    float fraction;
    std::uint64_t done, total;
};

// Gives the tests a loopback server, a destination two levels below the scratch folder and a
// recorder for progress. The destination's parents do not exist at first, so the job has to create
// them, and leftovers beside the destination are easy to spot.
class Download : public ::testing::Test {
protected:
    // The returned sink keeps a pointer to the fixture, and the mutex lets it be called from a
    // thread other than the one reading reports().
    ProgressSink recorder() {
        return [this](float f, std::uint64_t d, std::uint64_t t) {
            std::lock_guard lock(mu_);
            reports_.push_back({f, d, t});
        };
    }
    std::vector<Report> reports() {
        std::lock_guard lock(mu_);
        return reports_;
    }
    DownloadOrder order(const std::string& path, std::string asset = "e.zip", std::string sha = {}) {
        return DownloadOrder{net_.url(path), std::move(asset), "", std::move(sha), dest_, false};
    }

    UpdaterNet net_;
    // Initialised from net_.folder(), so net_ has to stay declared above it.
    fs::path dest_ = net_.folder() / "prog" / "Emulators" / "Emu";
    std::mutex mu_;
    std::vector<Report> reports_;
};

// Stored without compression, so the body is a little over 300,000 bytes and the pause points used
// below fall inside it.
const std::string kZip = make_zip({file("emu.bin", std::string(300'000, 'e'))});

TEST_F(Download, ProgressWithAndWithoutLength) {
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "Content-Length" : "no length");
        // Both the reports and the installed folder are reset, or the second round could pass on
        // what the first one left.
        reports_.clear();
        fs::remove_all(dest_);
        net_.route([&](const HttpRequest&) {
            HttpReply r = HttpReply::text(200, kZip, "application/zip");
            r.content_length = announced;
            // The pause after 100,000 bytes splits the body, so progress has to be reported before
            // the end and not just once on completion.
            r.pause_after = 100'000;
            r.pause = std::chrono::milliseconds(50);
            return r;
        });
        auto got = download_resolved(net_.env(), order("/e.zip"), recorder());
        ASSERT_TRUE(got) << got.error();
        EXPECT_FALSE(got->verified);
        const auto r = reports();
        ASSERT_GE(r.size(), 3u);
        std::uint64_t last = 0;
        // The last report is left out: it marks completion and may repeat the byte count, while
        // the earlier ones must strictly grow.
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            EXPECT_GT(r[i].done, last);
            last = r[i].done;
            EXPECT_EQ(r[i].total, announced ? kZip.size() : 0u);
            if (announced) {
                EXPECT_FLOAT_EQ(r[i].fraction, progress_fraction(r[i].done, kZip.size()));
                EXPECT_LE(r[i].fraction, 0.99f);
            } else {
                EXPECT_EQ(r[i].fraction, 0.0f);
            }
        }
        EXPECT_EQ(r.back().fraction, 1.0f);
        EXPECT_EQ(r.back().done, kZip.size());
        // With the body complete its size is known, so the final total is the real one even when
        // no length was announced.
        EXPECT_EQ(r.back().total, kZip.size());
        EXPECT_TRUE(fs::exists(dest_ / "emu.bin"));
    }
}

// Until the final report the fraction never reaches 1, also for a body
// that outgrows its announced length; without a length it stays 0.
TEST(ProgressFraction, Table) {
    // 99 of 100 gives 0.99 by division, while 100 and 150 of 100 are held down to 0.99. An
    // announced length of 0 means unknown and gives 0, which also avoids a division by zero.
    const struct {
        std::uint64_t done, announced;
        float fraction;
    } cases[] = {{0, 100, 0.0f}, {50, 100, 0.5f}, {99, 100, 0.99f}, {100, 100, 0.99f},
                 {150, 100, 0.99f}, {5, 0, 0.0f}, {1, 3, 1.0f / 3.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(progress_fraction(c.done, c.announced), c.fraction) << c.done;
}

// The counter adds what each key gains over its own highest count. Here a brings 100, b 50, a 100
// more and b 20 more: 270. When a restarts at 20 it is below its 200, so nothing is added;
// reaching 260 adds 60 and gives 330.
TEST(ProgressBoardTest, CounterAddsUpAcrossDownloadsAndRetries) {
    int repaints = 0;
    auto board = std::make_shared<ProgressBoard>([&] { ++repaints; });
    // A key without reports gives a default progress, not an error.
    EXPECT_EQ(board->progress(3), DownloadProgress{});
    ProgressReporter a{board, 1}, b{board, 2};
    a(0.5f, 100, 200);
    b(0.0f, 50, 0);
    a(0.99f, 200, 200);
    b(0.0f, 70, 0);
    EXPECT_EQ(board->downloaded_bytes_total(), 270u);
    // A retry under the same key counts only the bytes beyond the first run.
    a(0.1f, 20, 200);
    EXPECT_EQ(board->downloaded_bytes_total(), 270u);
    a(1.0f, 260, 260);
    EXPECT_EQ(board->downloaded_bytes_total(), 330u);
    EXPECT_EQ(board->progress(1), (DownloadProgress{1.0f, 260, 260}));
    // Six reports give six repaints, including the one that left the counter unchanged; reading
    // the board causes none.
    EXPECT_EQ(repaints, 6);
    board->reset_downloaded_bytes_total();
    EXPECT_EQ(board->downloaded_bytes_total(), 0u);
}

TEST_F(Download, TwoJobsAddUp) {
    const std::string other = make_zip({file("x.bin", std::string(123'457, 'x'))});
    net_.route([&](const HttpRequest& r) {
        HttpReply reply = HttpReply::text(200, r.path() == "/a.zip" ? kZip : other, "application/zip");
        reply.pause_after = 50'000;
        reply.pause = std::chrono::milliseconds(30);
        return reply;
    });
    auto board = std::make_shared<ProgressBoard>();
    std::vector<vlm::Receiver<DownloadResult>> receivers;
    std::vector<std::thread> threads;
    // The key ties a job to its row on the shared board. Different keys and destinations keep the
    // two jobs apart, so that only the byte counter is common to them.
    for (std::uint64_t key : {0u, 1u}) {
        auto [tx, rx] = vlm::unbounded_channel<DownloadResult>();
        receivers.push_back(std::move(rx));
        EmulatorDownloadRequest req;
        req.result_sender = std::move(tx);
        req.url = net_.url(key == 0 ? "/a.zip" : "/b.zip");
        req.filename = key == 0 ? "a.zip" : "b.zip";
        req.destination = net_.folder() / ("dest" + std::to_string(key));
        req.progress = ProgressReporter{board, key};
        req.env = net_.env();
        threads.emplace_back(emulator_download_job, std::move(req));
    }
    // With the threads joined, each result must already be in its channel, so try_recv does not
    // have to wait.
    for (auto& t : threads) t.join();
    for (auto& rx : receivers) {
        auto got = rx.try_recv();
        ASSERT_TRUE(got);
        EXPECT_TRUE(*got) << got->error();
    }
    // The pauses make the jobs overlap, so their reports interleave; the sum must still be exact.
    EXPECT_EQ(board->downloaded_bytes_total(), kZip.size() + other.size());
    EXPECT_EQ(board->progress(1).bytes_done, other.size());
}

TEST_F(Download, Digests) {
    net_.route([&](const HttpRequest&) { return HttpReply::text(200, kZip, "application/zip"); });
    const std::string good = sha256_hex(kZip);
    std::string upper = good;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string wrong = good;
    // Swaps the first digit for one that is sure to differ, leaving a well-formed digest that
    // cannot match.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const struct {
        // Here ok and verified are separate: without a digest the file is installed but not
        // verified. Letter case is ignored, but the digest is not trimmed, so a trailing space
        // counts as a mismatch.
        const char* label;
        std::string sha;
        bool ok, verified;
        const char* log;
    } cases[] = {
        {"matching", good, true, true, nullptr},
        {"upper case", upper, true, true, nullptr},
        {"none", "", true, false, "e.zip instalado sin verificar"},
        {"wrong", wrong, false, false, "SHA-256 no coincide: esperado="},
        {"trailing space", good + " ", false, false, "SHA-256 no coincide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing the parent folder as well makes the checks on dest_ speak for this row alone.
        fs::remove_all(net_.folder() / "prog");
        vlm::log::ScopedCapture log;
        auto got = download_resolved(net_.env(), order("/e.zip", "e.zip", c.sha), {});
        ASSERT_EQ(got.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(got->verified, c.verified);
            EXPECT_TRUE(fs::exists(dest_ / "emu.bin"));
        } else {
            EXPECT_EQ(got.error(), "La suma SHA-256 de e.zip no coincide con la del catálogo: el archivo no se instala");
            EXPECT_FALSE(fs::exists(dest_));
        }
        if (c.log) {
            EXPECT_TRUE(log.sink().contains(c.log));
        }
    }
    // The failure is told in the user's language.
    auto english = net_.env();
    english.language = 1;
    auto got = download_resolved(english, order("/e.zip", "e.zip", wrong), {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "The SHA-256 digest of e.zip does not match the catalogue's: the file is not installed");
}

TEST_F(Download, FailuresLeaveNoDestination) {
    // 64 entries of 256 KiB of zeros: each small, together far past the ratio.
    std::vector<Entry> entries;
    for (int i = 0; i < 64; ++i) entries.push_back(file("part" + std::to_string(i), std::string(256 << 10, '\0')));
    // The contents come to 16 MiB, so an archive below about 84 KB exceeds the limit of 200 times.
    // A check made entry by entry on size alone would let these through, hence the need to count
    // the total.
    const std::string many_small = make_deflated_zip(entries);
    net_.route([&](const HttpRequest& r) {
        if (r.path() == "/moved") return HttpReply::redirect(302, "/gone");
        if (r.path() == "/to-http") return HttpReply::redirect(302, "http://127.0.0.1:1/e.zip");
        if (r.path() == "/cut") {
            HttpReply reply = HttpReply::text(200, kZip, "application/zip");
            // The connection closes after 1000 bytes of a body of more than 300,000, so the
            // transfer itself fails.
            reply.pause_after = 1000;
            reply.close_after_pause = true;
            return reply;
        }
        if (r.path() == "/e.zip") return HttpReply::text(200, kZip, "application/zip");
        // This transfer is complete, but the ZIP's directory stood at the end and is cut away, so
        // the failure comes from unpacking.
        if (r.path() == "/corrupt.zip") return HttpReply::text(200, kZip.substr(0, 5000), "application/zip");
        if (r.path() == "/many.zip") return HttpReply::text(200, many_small, "application/zip");
        return HttpReply::text(404, "gone");
    });
    DownloadLimits small;
    small.max_body = 1000;
    // Each error is a part of the expected message. Rows with a colon and a space at the end fix
    // only the address, since the text after it comes from the transfer layer. After a redirect
    // the final address is reported first and the original one in brackets.
    const struct {
        const char* label;
        DownloadOrder order;
        DownloadLimits limits;
        std::string error;
    } cases[] = {
        {"404 after a redirect", order("/moved"), {},
         net_.url("/gone") + ": status code 404 (redirected from " + net_.url("/moved") + ")"},
        {"404", order("/gone"), {}, net_.url("/gone") + ": status code 404"},
        {"plain http", DownloadOrder{"http://127.0.0.1:1/e.zip", "e.zip", "", "", dest_, false}, {},
         "Descarga rechazada: solo se admiten direcciones https (http://127.0.0.1:1/e.zip)"},
        {"redirect to http", order("/to-http"), {}, net_.url("/to-http") + ": "},
        {"body past the cap", order("/e.zip"), small, "El archivo descargado supera el tamaño máximo (1000 bytes)"},
        {"broken off", order("/cut"), {}, net_.url("/cut") + ": "},
        {"corrupt archive", order("/corrupt.zip"), {}, ""},
        {"many small entries packed too tightly", order("/many.zip", "many.zip"), {},
         "el archivo comprimido se descomprime más de 200 veces su tamaño"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto got = download_resolved(net_.env(), c.order, {}, nullptr, c.limits);
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
        EXPECT_FALSE(fs::exists(dest_));
        std::error_code ec;
        // The error code form is used because the parent folder may not have been created; the
        // loop then has nothing to visit instead of throwing.
        for (const auto& e : fs::directory_iterator(dest_.parent_path(), ec))
            ADD_FAILURE() << "left behind: " << e.path();
    }
}

// Bytes the allocator has handed out and not taken back, all arenas.
std::uint64_t heap_in_use() {
    // Large blocks are mapped outside the arenas and counted in hblkhd. Without that term a buffer
    // holding the whole body could go unnoticed.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST_F(Download, ALargeBodyGoesToDiskWithFlatMemory) {
    const std::string block(1 << 20, 'e');
    constexpr int kBlocks = 48;
    // Built inside a lambda so that the 48 MiB string is freed before sampling begins; it would
    // otherwise distort the measurement.
    const std::string digest = [&] {
        std::string whole;
        for (int i = 0; i < kBlocks; ++i) whole += block;
        return sha256_hex(whole);
    }();
    net_.route([&](const HttpRequest&) {
        HttpReply r = HttpReply::text(200, block, "application/octet-stream");
        // The server runs in this process, so it repeats one 1 MiB block; a full body held on its
        // side would count as the download's memory.
        r.repeat = kBlocks;
        return r;
    });
    std::uint64_t low = UINT64_MAX, high = 0, last_done = 0;
    ProgressSink sample = [&](float, std::uint64_t done, std::uint64_t) {
        // Sampled at each progress report. Comparing the highest with the lowest value leaves out
        // whatever was already allocated before the body.
        const std::uint64_t now = heap_in_use();
        low = std::min(low, now);
        high = std::max(high, now);
        last_done = done;
    };
    auto got = download_resolved(net_.env(), order("/big.bin", "big.bin", digest), sample);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->verified);
    EXPECT_EQ(last_done, std::uint64_t{kBlocks} << 20);
    EXPECT_EQ(fs::file_size(dest_ / "big.bin"), std::uint64_t{kBlocks} << 20);
    // 8 MiB leaves room for buffers and allocator noise, yet is far below the 48 MiB that
    // collecting the body in memory would take.
    EXPECT_LT(high - low, 8u << 20) << "memory grew with the body";
    // Only the installed folder remains beside the destination.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dest_.parent_path())) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"Emu"});
}

// A 100 MiB body into a 64 MiB volume: refused at the head when its
// length is announced (the margin left as it is), stopped while writing
// when it is not, with room left on the volume and the reason given.
TEST_F(Download, IntoASmallVolumeItStopsWithRoomLeftAndSaysWhy) {
    // The size is given in KiB: 64 * 1024 is 64 MiB.
    vlm_testing::ScratchMount volume(64 * 1024);
    // Mounting may not be possible where the tests run; the test is then skipped with the reason,
    // not failed.
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    // A failed query counts as 0 bytes free, so it makes the checks below fail instead of passing
    // unnoticed.
    const auto free_bytes = [&] { return vlm::platform::system_disk_space().free_bytes(volume.path()).value_or(0); };
    const std::string block(1 << 20, 'e');
    bool announce = true;
    net_.route([&](const HttpRequest&) {
        HttpReply r = HttpReply::text(200, block, "application/octet-stream");
        r.repeat = 100;
        r.content_length = announce;
        return r;
    });
    DownloadLimits margin16;
    margin16.keep_free_bytes = 16u << 20;
    // The usual margin of 256 MiB is larger than the volume, so the first row is refused whatever
    // is announced. With 16 MiB kept free, 48 MiB can be used, still less than the 100 MiB body.
    // Without an announced length this shows only while writing.
    const struct {
        const char* what;
        bool announced;
        DownloadLimits limits;
        std::string error_part;
    } cases[] = {
        {"announced, the usual margin", true, {},
         "Espacio en disco insuficiente: la descarga anuncia 100 MiB y quedan 64 MiB libres (se dejan 256 MiB libres)"},
        {"announced, a small margin", true, margin16, "la descarga anuncia 100 MiB y quedan 64 MiB libres"},
        {"not announced", false, margin16, "Espacio en disco insuficiente: quedan "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        announce = c.announced;
        std::uint64_t least_free = UINT64_MAX, most_done = 0;
        ProgressSink watch = [&](float, std::uint64_t done, std::uint64_t) {
            // The sink is called as the body arrives, which makes it the place to see how low the
            // free space gets.
            least_free = std::min(least_free, free_bytes());
            most_done = std::max(most_done, done);
        };
        const fs::path dest = volume.path() / "Emulators" / "Big";
        auto got = download_resolved(net_.env(), DownloadOrder{net_.url("/big.bin"), "big.bin", "", "", dest, false},
                                     watch, nullptr, c.limits);
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().find(c.error_part), std::string::npos) << got.error();
        // The system's own message would mean that a write had filled the volume before the job
        // stopped itself.
        EXPECT_EQ(got.error().find("No space left"), std::string::npos) << got.error();
        if (c.announced) {
            EXPECT_EQ(most_done, 0u) << "nothing of the body was read";
        } else {
            // About 48 MiB fit above the margin. Asking for more than 32 shows that the job went
            // on writing and did not give up early, with slack for how often space is checked.
            EXPECT_GT(most_done, 32u << 20);
            EXPECT_GE(least_free, 8u << 20) << "the volume kept room while the body arrived";
        }
        EXPECT_FALSE(fs::exists(dest));
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dest.parent_path(), ec)) ADD_FAILURE() << "left behind: " << e.path();
        // Nearly the full 64 MiB is free again, so the partial file was really deleted and the
        // next row starts from an empty volume.
        EXPECT_GE(free_bytes(), 63u << 20);
    }
}

// A server dripping a byte at a time is dropped by the low-speed limit
// (set short here) long before the overall limit.
// "Download all": three downloads of 20 MiB archives at once into a 64 MiB
// volume. What each announces is held for it until written, and each
// unpacking counts what the others hold: together they stop with the
// margin still free, each failure giving the reason, and nothing is left
// beside the install folders.
TEST_F(Download, ThreeAtOnceOnASmallVolumeLeaveTheMargin) {
    vlm_testing::ScratchMount volume(64 * 1024);
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    const auto free_bytes = [&] { return vlm::platform::system_disk_space().free_bytes(volume.path()).value_or(0); };
    // Stored, so the archive and its contents take 20 MiB each. Three bodies alone need 60 MiB
    // where 48 are usable above the margin, so the jobs cannot all hold their space at once.
    const std::string archive = make_zip({file("emu.bin", std::string(20u << 20, 'e'))});
    std::atomic<int> asked{0};
    net_.route([&](const HttpRequest&) {
        // All three are under way before any answer.
        ++asked;
        (void)vlm::testing::wait_until([&] { return asked.load() >= 3; }, std::chrono::seconds(10), std::chrono::milliseconds(5));
        return HttpReply::text(200, archive, "application/zip");
    });
    DownloadLimits limits;
    limits.keep_free_bytes = 16u << 20;
    // Downloading and unpacking have separate margins, and both have to be lowered: the usual one
    // is larger than this volume.
    limits.extract.keep_free_bytes = 16u << 20;
    std::atomic<bool> done{false};
    std::uint64_t least_free = UINT64_MAX;
    // Free space is sampled from a separate thread because unpacking also uses the volume, at
    // moments when no download progress is reported.
    std::thread watch([&] {
        while (!done) {
            least_free = std::min(least_free, free_bytes());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Sized before the threads start, so each job writes to its own element and no lock is needed.
    std::vector<DownloadResult> results(3);
    std::vector<std::thread> jobs;
    for (int i = 0; i < 3; ++i)
        jobs.emplace_back([&, i] {
            const fs::path dest = volume.path() / "Emulators" / ("E" + std::to_string(i));
            results[i] = download_resolved(net_.env(), DownloadOrder{net_.url("/e.zip"), "e.zip", "", "", dest, false},
                                           nullptr, nullptr, limits);
        });
    for (auto& j : jobs) j.join();
    // The order matters: the watcher has to cover the jobs to their end, and its join makes
    // least_free readable here without a race.
    done = true;
    watch.join();
    int failed = 0;
    for (const auto& r : results) {
        if (r) continue;
        ++failed;
        EXPECT_NE(r.error().find("Espacio en disco insuficiente"), std::string::npos) << r.error();
    }
    // How many fail depends on timing, so the test asks for at least one and lets the others
    // succeed.
    EXPECT_GE(failed, 1);
    // The check is for 15 MiB, one below the margin, to allow for what the file system itself
    // uses.
    EXPECT_GE(least_free, (16u << 20) - (1u << 20)) << "the margin stayed free";
    // Working files carry this prefix. The folders of jobs that succeeded may stay.
    for (const auto& e : fs::directory_iterator(volume.path() / "Emulators"))
        EXPECT_FALSE(e.path().filename().string().starts_with(".vlm_")) << e.path();
}

TEST_F(Download, ADrippingServerIsDroppedAsTooSlow) {
    net_.route([&](const HttpRequest&) {
        HttpReply r = HttpReply::text(200, kZip.substr(0, 2000), "application/zip");
        // At a byte every 50 ms, 2000 bytes would take about 100 seconds. That is more than the 60
        // seconds allowed below, so a download that simply ran to its end would fail the test too.
        r.drip = std::chrono::milliseconds(50);
        return r;
    });
    UpdaterEnv env = net_.env();
    env.low_speed_time = std::chrono::seconds(2);
    const auto start = std::chrono::steady_clock::now();
    auto got = download_resolved(env, order("/e.zip"), {});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("too slow"), std::string::npos) << got.error();
    EXPECT_LT(took, std::chrono::seconds(60)) << "held until the overall limit";
    EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(Download, CancelInMidBody) {
    net_.route([&](const HttpRequest&) {
        HttpReply r = HttpReply::text(200, kZip, "application/zip");
        // A minute: the body is unfinished at the cancel, however slow the machine.
        r.pause_after = 10'000;
        r.pause = std::chrono::milliseconds(60'000);
        return r;
    });
    auto board = std::make_shared<ProgressBoard>();
    auto cancel = std::make_shared<CancelFlag>(false);
    auto [tx, rx] = vlm::unbounded_channel<DownloadResult>();
    EmulatorDownloadRequest req;
    req.result_sender = std::move(tx);
    req.url = net_.url("/e.zip");
    req.filename = "e.zip";
    req.destination = dest_;
    req.progress = ProgressReporter{board, 4};
    req.cancel = cancel;
    req.env = net_.env();
    std::thread job(emulator_download_job, std::move(req));
    // Waits for the first bytes, so the cancel meets a running transfer and not a job that has yet
    // to start.
    EXPECT_TRUE(vlm::testing::wait_until([&] { return board->progress(4).bytes_done > 0; }));
    const auto cancelled = std::chrono::steady_clock::now();
    cancel->store(true);
    job.join();
    // The server is silent for a minute after 10,000 bytes. Ending within 15 seconds shows that
    // the flag is looked at while no data arrives, not just when the next block comes.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(15))
        << "not held by the server's pause";
    // A cancelled job still sends a result, so the window learns that it has ended.
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error(), "Descarga cancelada");
    EXPECT_FALSE(fs::exists(dest_));
}

// From a release reference to an installed folder; a failed resolution
// reaches the window without the job's error line.
TEST_F(Download, WholeJobThroughARelease) {
    const std::string seven = make_7z({folder("Emu-1.0"), file("Emu-1.0/emu.bin", "seven")});
    net_.route([&](const HttpRequest& r) {
        if (r.path() == "/repos/acct/emu/releases/tags/v1") {
            // The asset is named Emu-1.0.7z while the request below asks for emu-1.0.7z, so the
            // asset has to be found without regard to case.
            nlohmann::json rel = {{"assets", {{{"name", "Emu-1.0.7z"}, {"browser_download_url", net_.url("/dl/emu.7z")}}}}};
            return HttpReply::text(200, rel.dump());
        }
        if (r.path() == "/dl/emu.7z") return HttpReply::text(200, seven, "application/octet-stream");
        return HttpReply::text(404, "");
    });
    for (bool resolvable : {true, false}) {
        SCOPED_TRACE(resolvable);
        vlm::log::ScopedCapture log;
        auto [tx, rx] = vlm::unbounded_channel<DownloadResult>();
        EmulatorDownloadRequest req;
        req.result_sender = std::move(tx);
        // The second form lacks the tag after the repository, so it is refused while being
        // resolved, before a download begins.
        req.url = resolvable ? "github-release:acct/emu/v1" : "github-release:acct/emu";
        req.filename = "emu-1.0.7z";
        req.sha256 = sha256_hex(seven);
        req.destination = dest_;
        req.env = net_.env();
        emulator_download_job(std::move(req));
        auto got = rx.try_recv();
        ASSERT_TRUE(got);
        if (resolvable) {
            ASSERT_TRUE(*got) << got->error();
            EXPECT_TRUE((*got)->verified);
            // The archive holds Emu-1.0/emu.bin, but the file is found directly in the
            // destination: the single top folder is removed.
            EXPECT_TRUE(vlm::read_file(dest_ / "emu.bin").value_or("") == "seven");
        } else {
            ASSERT_FALSE(*got);
            EXPECT_EQ(got->error(), "URL de release inválida: github-release:acct/emu");
            EXPECT_FALSE(log.sink().contains("[download_emu] Error:"));
        }
    }
}

}  // namespace
}  // namespace vlm_desktop::updater
