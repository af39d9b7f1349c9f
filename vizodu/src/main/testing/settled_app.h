#pragma once
// App::create for tests, returning once the App's pad workers have written
// their start-up lines. Those lines come from the workers' own threads; on
// a loaded machine they can arrive well after App::create returns, inside
// a log capture the test opened for its own lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/testing/wait.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/testing/settled_app.h"

namespace vlm_vizodu::testing {

namespace detail {

// Passes every line on to the sink that was there and counts the workers'
// last start-up line.
class WorkerStartWatch : public vlm::log::Sink {
public:
    explicit WorkerStartWatch(std::shared_ptr<vlm::log::Sink> next) : next_(std::move(next)) {}
    bool enabled(vlm::log::Level, std::string_view) const override { return true; }
    void write(const vlm::log::Event& event) override {
        if (event.target == "vlm_joystick::worker" && event.message.find("] cfg mouse: ") != std::string::npos)
            started_.fetch_add(1);
        if (next_ && next_->enabled(event.level, event.target)) next_->write(event);
    }
    int started() const { return started_.load(); }
    const std::shared_ptr<vlm::log::Sink>& next() const { return next_; }

private:
    std::shared_ptr<vlm::log::Sink> next_;
    std::atomic<int> started_{0};
};

}  // namespace detail

inline App create_settled_app(std::filesystem::path base_dir, std::filesystem::path rl_path,
                              std::vector<SystemEntry> systems, VelmoraConfig config, std::uint8_t language,
                              AppServices services = {}) {
    auto watch = std::make_shared<detail::WorkerStartWatch>(vlm::log::sink());
    vlm::log::set_sink(watch);
    App app = App::create(std::move(base_dir), std::move(rl_path), std::move(systems), std::move(config), language,
                          std::move(services));
    const auto workers = std::count_if(app.joystick_workers.begin(), app.joystick_workers.end(),
                                       [](const auto& w) { return w.has_value(); });
    vlm::testing::wait_until([&] { return watch->started() >= workers; }, vlm::testing::kEventLimit,
                             std::chrono::milliseconds(1));
    vlm::log::set_sink(watch->next());
    return app;
}

}  // namespace vlm_vizodu::testing
