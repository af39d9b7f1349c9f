// RocketLauncher and MAME downloads: what is fetched (the catalogue entry
// of that name or the latest release of the assets repository), the digest
// from the catalogue (refused on mismatch, "unverified" without one), and
// the window's states with a new start after OK or Retry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/updater/component_download.h"
#include "desktop/src/updater/download.h"
#include "desktop/src/updater/tests/archives.h"
#include "desktop/src/updater/tests/updater_net.h"
#include "desktop/src/updater/tests/digest.h"

namespace vlm_desktop::updater {
namespace {

namespace fs = std::filesystem;
namespace ar = vlm_desktop::updater::testing;
using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpRequest;

// The name is matched without regard to case, so rocketlauncher answers for RocketLauncher, and
// its URL, file name and digest are taken together. Without a match the fallback is the account's
// latest assets release, with the caller's file name and no digest.
TEST(ComponentChoice, CatalogueEntryOrTheLatestAssetsRelease) {
    auto entry = [](std::string name, std::string url, std::string file, std::string sha) {
        EmuEntry e;
        e.name = std::move(name);
        e.url = std::move(url);
        e.filename = std::move(file);
        e.sha256 = std::move(sha);
        return e;
    };
    const EmuEntry other = entry("MAME", "https://x/mame.7z", "mame.7z", "ab");
    const EmuEntry rl = entry("rocketlauncher", "https://x/rl.7z", "rl.7z", "cd");
    const EmuEntry empty_url = entry("RocketLauncher", "", "", "");
    const std::vector<EmuEntry> none;
    EXPECT_EQ(choose_component_download(none, "RocketLauncher", "RocketLauncher.7z", "acct"),
              (ComponentChoice{"github-release:acct/assets/latest", "RocketLauncher.7z", ""}));
    const std::vector<EmuEntry> with_rl{other, rl};
    EXPECT_EQ(choose_component_download(with_rl, "RocketLauncher", "RocketLauncher.7z", "acct"),
              (ComponentChoice{"https://x/rl.7z", "rl.7z", "cd"}));
    // The first entry of the name decides. Its URL is empty, so the release is used, and the later
    // entry that has a URL is not considered.
    const std::vector<EmuEntry> first_has_no_url{empty_url, rl};
    EXPECT_EQ(choose_component_download(first_has_no_url, "RocketLauncher", "RocketLauncher.7z", "acct").url,
              "github-release:acct/assets/latest");
}

TEST(ComponentState, ViewsAndANewStartAfterTheOutcome) {
    ComponentDownloadState s;
    EXPECT_EQ(s.snapshot().view(), ComponentView::Idle);
    s.begin();
    EXPECT_EQ(s.snapshot().view(), ComponentView::Downloading);
    // Receiving 10 of 10 bytes sets body_received but does not end the job: Done needs finish,
    // since unpacking still follows the download.
    s.progress(1.0f, 10, 10);
    EXPECT_TRUE(s.snapshot().body_received);
    s.finish(true);
    EXPECT_EQ(s.snapshot().view(), ComponentView::Done);
    s.acknowledge();  // OK
    EXPECT_EQ(s.snapshot().view(), ComponentView::Idle) << "the progress goes too";
    s.begin();
    s.fail("broken");
    EXPECT_EQ(s.snapshot().view(), ComponentView::Error);
    s.acknowledge();  // Retry
    EXPECT_EQ(s.snapshot().view(), ComponentView::Idle);
    s.request_start();
    // Taking the request also clears it, so one press cannot start two downloads.
    EXPECT_TRUE(s.take_start_request());
    EXPECT_FALSE(s.take_start_request());
}

// Serves a catalogue and a 7z archive from a loopback server and runs the real job against them.
// Tests steer it through catalogue_ and digest_.
class ComponentJob : public ::testing::Test {
protected:
    void SetUp() override {
        archive_ = ar::make_7z({ar::folder("RocketLauncher/"), ar::file("RocketLauncher/RocketLauncher.exe", "rl")});
        // The handler reads the fields when a request arrives, not when it is installed, so a test
        // may change them after SetUp but has to do so before run().
        net_.route([this](const HttpRequest& r) {
            if (r.path() == "/acct/assets/main/emulators.json") {
                nlohmann::json list = nlohmann::json::array();
                if (catalogue_)
                    list.push_back({{"name", "rocketlauncher"}, {"display_name", "RocketLauncher"}, {"systems", nlohmann::json::array()},
                                    {"url", net_.url("/files/rl.7z")}, {"filename", "rl.7z"}, {"extract", "7z"},
                                    {"sha256", digest_}});
                return HttpReply::text(200, list.dump());
            }
            if (r.path() == "/files/rl.7z") return HttpReply::text(200, archive_, "application/octet-stream");
            return HttpReply::text(404, "");
        });
        dest_ = net_.folder() / "RocketLauncher";
    }
    // The state is begun first, as the job expects a download already marked as started. The job
    // runs on the calling thread, so the returned state holds the outcome.
    std::shared_ptr<ComponentDownloadState> run() {
        auto state = std::make_shared<ComponentDownloadState>();
        state->begin();
        component_download_job({"RocketLauncher", "RocketLauncher.7z", dest_, {}, net_.env(), state, {}});
        return state;
    }
    ar::UpdaterNet net_;
    std::string archive_;
    bool catalogue_ = true;
    std::string digest_;
    fs::path dest_;
};

TEST_F(ComponentJob, TheCataloguesDigestDecides) {
    digest_ = sha256_hex(archive_);
    auto state = run();
    auto s = state->snapshot();
    ASSERT_EQ(s.view(), ComponentView::Done) << s.error.value_or("");
    EXPECT_TRUE(s.verified);
    EXPECT_TRUE(fs::exists(dest_ / "RocketLauncher.exe")) << "the top folder is removed";

    // The first run's files must go, or the check that a wrong digest installs nothing would find
    // them.
    fs::remove_all(dest_);
    digest_ = std::string(64, '0');
    s = run()->snapshot();
    EXPECT_EQ(s.view(), ComponentView::Error);
    EXPECT_FALSE(fs::exists(dest_ / "RocketLauncher.exe")) << "a wrong digest installs nothing";
}

TEST_F(ComponentJob, WithoutADigestItIsInstalledUnverifiedAndLogged) {
    digest_ = "";
    vlm::log::ScopedCapture log;
    // A missing digest does not block the install: the view is Done, with verified left false so
    // that the difference can be shown.
    const auto s = run()->snapshot();
    ASSERT_EQ(s.view(), ComponentView::Done) << s.error.value_or("");
    EXPECT_FALSE(s.verified);
    EXPECT_TRUE(log.sink().contains("no publica SHA-256"));
}

TEST_F(ComponentJob, WithoutACatalogueTheLatestReleaseIsAskedFor) {
    catalogue_ = false;
    // The server has no release to offer and answers 404, so the job ends in Error. What the test
    // needs is the request itself, looked up below among those received.
    const auto s = run()->snapshot();
    EXPECT_EQ(s.view(), ComponentView::Error);
    bool asked = false;
    for (const auto& r : net_.requests()) asked = asked || r.target.starts_with("/repos/acct/assets/releases");
    EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace vlm_desktop::updater
