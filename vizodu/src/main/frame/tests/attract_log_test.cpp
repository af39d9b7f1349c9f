// An hour of attract mode on a large collection without art, run through
// the frame tick as fast as it goes: what the log file would get stays
// small, whatever repeats.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/fs.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/renderer/asset_loader.h"
#include "vizodu/src/main/frame/frame_tick.h"
#include "vizodu/src/main/shell/log_sink.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "platform/testing/key_state_fake.h"
#include "platform/testing/executable_fake.h"

namespace vlm_vizodu {
namespace {

namespace fs = std::filesystem;
using vlm_core::testing::make_game_db;
using vlm_core::testing::RawDb;

// Counts the bytes the cabinet's log file would get: its filter, its line
// format; and the pictures asked of the asset workers, which the file
// leaves out.
class CountingSink : public vlm::log::Sink {
public:
    bool enabled(vlm::log::Level level, std::string_view target) const override {
        return filter_.passes(level, target) || target == "vlm_renderer::asset_loader";
    }
    void write(const vlm::log::Event& event) override {
        if (event.message == "[asset] REQUEST enviado al worker") ++asked_;
        if (!filter_.passes(event.level, event.target)) return;
        bytes_ += logging::format_line(std::chrono::system_clock::now(), event).size();
        std::lock_guard lock(mu_);
        ++by_message_[event.message];
    }
    std::map<std::string, int> by_message() const {
        std::lock_guard lock(mu_);
        return by_message_;
    }
    std::size_t bytes() const { return bytes_.load(); }
    std::size_t asked() const { return asked_.load(); }

private:
    logging::Filter filter_{logging::parse_directives(logging::kDirectives)};
    std::atomic<std::size_t> bytes_{0};
    std::atomic<std::size_t> asked_{0};
    mutable std::mutex mu_;
    std::map<std::string, int> by_message_;
};

struct SinkGuard {
    std::shared_ptr<vlm::log::Sink> previous = vlm::log::sink();
    ~SinkGuard() { vlm::log::set_sink(previous); }
};

TEST(AttractLog, AnHourOnFiftySystemsOfTwoThousandGamesWritesUnder200KB) {
    auto dir = vlm::TempDir::create("vlm-attract-hour").value();
    const fs::path databases = dir.path() / "Databases";
    fs::create_directories(databases);
    // One system of 2,000 games without any art, copied to 50.
    const fs::path first = databases / "System 00.sqlite";
    make_game_db(first);
    {
        RawDb db(first);
        std::string sql = "BEGIN;";
        for (int i = 1; i <= 2000; ++i)
            sql += fmt::format("INSERT INTO games (id, name, filename) VALUES ({0}, 'Game {0:04}', 'game{0:04}.zip');", i);
        db.exec(sql + "COMMIT;");
    }
    std::vector<SystemEntry> systems;
    for (int s = 0; s < 50; ++s) {
        const fs::path path = databases / fmt::format("System {:02}.sqlite", s);
        if (s > 0) fs::copy_file(first, path);
        systems.push_back({fmt::format("System {:02}", s), path});
        // The art folders are there, empty: every wheel picture is missing.
        fs::create_directories(dir.path() / "Media" / systems.back().name / "Images" / "Wheel");
    }
    AppServices services;
    services.swf_diag_path = dir.path() / "diag.txt";
    services.key_state = std::make_shared<vlm::platform::FakeKeyState>();
    services.executable = std::make_shared<vlm::platform::FakeExecutableLocator>(dir.path() / "vlm_vizodu");
    App app = testing::create_settled_app(dir.path(), dir.path() / "rl", std::move(systems), {}, 1, std::move(services));
    app.asset_loader = std::make_unique<vlm_renderer::AssetLoader>(dir.path());
    app.input_locked = false;
    app.event_loop_active = true;
    app.intro_playing = false;
    app.keys_held_at_start.clear();
    enter_system(app, "System 00");
    // A run every minute: five times the motion of the five-minute default.
    app.attract_timeout_current = 60.0f;
    app.attract_delay = 60.0f;
    app.attract_rng = 42;  // the same runs whatever ran before
    ASSERT_TRUE(app.attract_enabled && app.attract_random_system);

    SinkGuard guard;
    auto sink = std::make_shared<CountingSink>();
    vlm::log::set_sink(sink);
    const auto t0 = Clock::now();
    constexpr int kFps = 60;
    const float dt = 1.0f / kFps;
    std::size_t moves = 0;
    std::uint64_t last_selected = app.wheel->selected;
    for (int frame = 0; frame < 3600 * kFps; ++frame) {
        run_tick(app, dt, t0 + std::chrono::milliseconds(std::int64_t(frame) * 1000 / kFps));
        if (app.wheel && app.wheel->selected != last_selected) {
            ++moves;
            last_selected = app.wheel->selected;
        }
    }
    const std::size_t bytes = sink->bytes();
    const auto lines = sink->by_message();
    vlm::log::set_sink(guard.previous);
    RecordProperty("log_bytes", std::to_string(bytes));
    std::printf("an hour of attract mode: %zu wheel moves, %zu bytes of log\n", moves, bytes);
    for (const auto& [message, n] : lines)
        if (n > 60) std::printf("%6d %s\n", n, message.c_str());
    // The runs went over the wheel and asked for its missing art.
    EXPECT_GE(lines.count("[attract] iniciando burst") ? lines.at("[attract] iniciando burst") : 0, 50);
    EXPECT_GT(moves, 500u);
    EXPECT_GT(sink->asked(), 500u);
    EXPECT_LT(bytes, 200u * 1024u);
}

}  // namespace
}  // namespace vlm_vizodu
