// The Emulators window's state driven frame by frame against a loopback
// HTTPS catalogue with the real fetch and download jobs: the catalogue
// loads, three downloads run, a queued fourth starts when one ends, the
// installed entries show as such (one without a digest unverified), and
// "Stop all" stops the running jobs and closes the window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/testing/wait.h"
#include "desktop/src/ui/windows/emulators_window.h"
#include "desktop/src/updater/tests/updater_net.h"
#include "desktop/src/updater/tests/digest.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;
using updater::testing::HttpReply;
using updater::testing::HttpRequest;
using EmulatorsLoopbackKind = DownloadState::Kind;

const std::string kBody(200'000, 'b');

// Frames until `done` holds or the event limit passed.
template <class Frame, class Done>
bool frames_until(Frame frame, Done done) {
    return vlm::testing::wait_until(
        [&] {
            frame();
            return done();
        },
        vlm::testing::kEventLimit, std::chrono::milliseconds(5));
}

std::size_t index_of(const EmulatorsWindowState& s, std::string_view name) {
    for (std::size_t i = 0; i < s.catalogue.size(); ++i)
        if (s.catalogue[i].name == name) return i;
    ADD_FAILURE() << name;
    return 0;
}

TEST(EmulatorsLoopback, LoadRunThreeQueueAFourthAndStopAll) {
    updater::testing::UpdaterNet net;
    const std::string digest = updater::sha256_hex(kBody);
    auto item = [&](std::string name, std::string sha) {
        return "{\"name\":\"" + name + "\",\"systems\":[\"X\"],\"url\":\"" + net.url("/dl/" + name) +
               "\",\"filename\":\"" + name + ".bin\",\"sha256\":\"" + sha + "\"}";
    };
    const std::string catalogue = "[" + item("fast", digest) + "," + item("slow1", "") + "," + item("slow2", "") +
                                  "," + item("nodigest", "") + "]";
    net.route([&](const HttpRequest& r) {
        if (r.path() == "/acct/assets/main/emulators.json") return HttpReply::text(200, catalogue);
        if (r.path().starts_with("/dl/slow")) {
            HttpReply reply = HttpReply::text(200, kBody, "application/octet-stream");
            // A minute: they run until stopped, however slow the machine.
            reply.pause_after = 1000;
            reply.pause = std::chrono::milliseconds(60'000);
            return reply;
        }
        if (r.path().starts_with("/dl/")) return HttpReply::text(200, kBody, "application/octet-stream");
        return HttpReply::text(404, "");
    });
    const fs::path program = net.folder() / "program";

    EmulatorsWindowState state;
    state.jobs = emulator_jobs(net.env(), {});
    bool show = false, stop_question = false;
    open_emulators_window(state, show);
    auto frame = [&] {
        if (!state.ready) reset_emulators_window(state);
        catalogue_step(state);
        collect_download_results(state);
        if (state.catalogue_state.kind == CatalogueState::Kind::Loaded) {
            const std::size_t running = running_downloads(state);
            if (running < kMaxQueuedRunning)
                pump_download_queue(state, state.catalogue, kMaxQueuedRunning - running, program);
        }
    };
    ASSERT_TRUE(frames_until(frame, [&] { return state.catalogue_state.kind != CatalogueState::Kind::Loading; }));
    ASSERT_EQ(state.catalogue_state.kind, CatalogueState::Kind::Loaded) << state.catalogue_state.failure;
    ASSERT_EQ(state.catalogue.size(), 4u);
    const auto fast = index_of(state, "fast"), slow1 = index_of(state, "slow1"), slow2 = index_of(state, "slow2"),
               nodigest = index_of(state, "nodigest");

    state.queue = {slow1, fast, slow2, nodigest};
    frame();
    EXPECT_EQ(running_downloads(state), 3u);
    EXPECT_EQ(state.queue, (std::deque<CatalogueIndex>{nodigest}));

    // "fast" ends; the fourth starts in the frame that collects it, then ends too.
    ASSERT_TRUE(frames_until(frame, [&] { return state.download_states.contains(nodigest); }));
    EXPECT_EQ(state.download_states[fast], (DownloadState{EmulatorsLoopbackKind::Done, {}, true}));
    ASSERT_TRUE(frames_until(frame, [&] { return state.download_states[nodigest].kind != EmulatorsLoopbackKind::Running; }));
    EXPECT_EQ(state.download_states[nodigest], (DownloadState{EmulatorsLoopbackKind::Done, {}, false}));  // "unverified"
    for (auto i : {fast, nodigest}) {
        const fs::path folder = updater::emulator_install_folder(program, state.catalogue[i]);
        EXPECT_TRUE(entry_installed(folder));
        EXPECT_EQ(row_cell(&state.download_states[i], true, false, true, false), EmuCell::Installed);
        EXPECT_EQ(row_cell(nullptr, true, false, true, false), EmuCell::OpenFolder);
    }
    EXPECT_EQ(running_downloads(state), 2u);
    EXPECT_GT(state.progress->downloaded_bytes_total(), 2 * kBody.size() - 1);

    // Escape is refused while the two slow ones run; "Stop all" stops them.
    EXPECT_FALSE(emulators_close_request(state, show, stop_question));
    ASSERT_TRUE(stop_question);
    const auto board = state.progress;
    const auto cancels = state.download_cancels;
    stop_all_downloads(state, show, stop_question);
    EXPECT_FALSE(show);
    EXPECT_FALSE(stop_question);
    ASSERT_EQ(cancels.size(), 2u);
    for (const auto& [i, flag] : cancels) EXPECT_TRUE(flag->load());
    const auto started = std::chrono::steady_clock::now();
    auto collect = [&] { collect_download_results(state); };
    ASSERT_TRUE(frames_until(collect, [&] { return running_downloads(state) == 0; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "not held by the server's pause";
    EXPECT_EQ(state.download_states[slow1], (DownloadState{EmulatorsLoopbackKind::Failed, std::string(updater::kCancelledText)}));
    EXPECT_FALSE(fs::exists(updater::emulator_install_folder(program, state.catalogue[slow1])));

    // The next opening starts afresh.
    open_emulators_window(state, show);
    frame();
    EXPECT_TRUE(state.download_states.empty());
    EXPECT_EQ(state.catalogue_state.kind, CatalogueState::Kind::Loading);
    // Its catalogue read ends before the test server goes: on a loaded
    // machine the read could otherwise still run while the process ends.
    EXPECT_TRUE(frames_until(frame, [&] { return state.catalogue_state.kind != CatalogueState::Kind::Loading; }));
}

// The program's exit: downloads held by a stalling server are told to stop,
// and every job the window started has ended before the exit goes on.
TEST(EmulatorsLoopback, TheExitStopsRunningDownloadsAndWaitsForTheirJobs) {
    updater::testing::UpdaterNet net;
    const std::string catalogue = "[{\"name\":\"slow\",\"systems\":[\"X\"],\"url\":\"" + net.url("/dl/slow") +
                                  "\",\"filename\":\"slow.bin\",\"sha256\":\"\"}]";
    net.route([&](const HttpRequest& r) {
        if (r.path() == "/acct/assets/main/emulators.json") return HttpReply::text(200, catalogue);
        HttpReply reply = HttpReply::text(200, kBody, "application/octet-stream");
        reply.pause_after = 1000;
        reply.pause = std::chrono::milliseconds(60'000);
        return reply;
    });
    const fs::path program = net.folder() / "program";
    EmulatorsWindowState state;
    state.jobs = emulator_jobs(net.env(), {});
    bool show = false;
    open_emulators_window(state, show);
    auto frame = [&] {
        if (!state.ready) reset_emulators_window(state);
        catalogue_step(state);
        collect_download_results(state);
    };
    ASSERT_TRUE(frames_until(frame, [&] { return state.catalogue_state.kind != CatalogueState::Kind::Loading; }));
    ASSERT_EQ(state.catalogue.size(), 1u) << state.catalogue_state.failure;
    state.queue = {0};
    pump_download_queue(state, state.catalogue, kMaxQueuedRunning, program);
    ASSERT_EQ(running_downloads(state), 1u);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return state.progress->downloaded_bytes_total() > 0; }));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop_emulator_jobs(state, vlm::testing::kEventLimit));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "not held by the server's pause";
    EXPECT_EQ(emulator_jobs_running(), 0u);
    collect_download_results(state);
    EXPECT_EQ(state.download_states[0], (DownloadState{EmulatorsLoopbackKind::Failed, std::string(updater::kCancelledText)}));
    EXPECT_FALSE(fs::exists(updater::emulator_install_folder(program, state.catalogue[0])));
}

}  // namespace
}  // namespace vlm_desktop::ui
