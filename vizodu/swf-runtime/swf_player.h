#pragma once
// The theme's SWF player: one movie played offscreen by our runtime,
// handed to the theme as RGBA frames of a fixed logical size, with the
// artwork chroma key. Log target "vlm_swf_runtime::swf_player".
#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/error.h"
#include "vizodu/swf-runtime/runtime.h"

namespace vlm_swf_runtime {

struct SwfPlayerParams {
    std::optional<std::array<uint8_t, 3>> chroma_key;  // R, G, B
    uint32_t width = 0;
    uint32_t height = 0;
};

// The render context shared by players made on one device: for the CPU
// rasteriser it holds the runtime limits all its players use. Reference
// counted; "own" contexts come from SwfPlayer::create, "shared" ones are
// handed on through shared_context().
struct SwfGpuDevice {
    Limits limits;
    bool own = true;
};
using SwfGpuContext = std::shared_ptr<SwfGpuDevice>;

struct SwfFrame {
    std::vector<uint8_t> rgba;  // width * height * 4, rows top to bottom
    uint32_t width = 0;
    uint32_t height = 0;
};

struct SelectionChanged {
    std::string text;
};
struct SystemChanged {
    std::string text;
};
struct MouseMove {
    float x = 0, y = 0;
};
struct MouseClick {
    float x = 0, y = 0;
};
using SwfPlayerEvent = std::variant<SelectionChanged, SystemChanged, MouseMove, MouseClick>;

// A SWF player as a theme drives it.
class SwfThemePlayer {
public:
    virtual ~SwfThemePlayer() = default;
    virtual vlm::Status load(const std::filesystem::path& path) = 0;
    virtual vlm::Result<std::optional<SwfFrame>> readback(double dt) = 0;
    virtual vlm::Status send_event(SwfPlayerEvent event) = 0;
    virtual void set_dimensions(uint32_t width, uint32_t height) = 0;
    virtual std::optional<SwfGpuContext> shared_context() const = 0;
};

// Largest side of a player; 0 becomes 1.
inline constexpr uint32_t kMaxPlayerSide = 4096;

// Rewrites the first SetBackgroundColor of an FWS or CWS movie to the key
// colour; anything it cannot patch is handed on unchanged.
std::vector<uint8_t> patch_swf_background(std::vector<uint8_t> data, std::array<uint8_t, 3> key,
                                          const std::string& path = {});

// Makes every pixel of exactly the key colour transparent, with the
// process-wide statistics every 300th keyed frame.
void apply_chroma_key(SwfFrame& frame, std::array<uint8_t, 3> key);

// Appends "[<ms>][ThreadId(<n>)] <message>" to the diagnostics file and
// flushes it to disk; never fails.
void write_swf_diag(const std::filesystem::path& file, const std::string& message);

// Each player renders on a worker thread of its own once it has a movie:
// a load asks the worker for the first frame, and readback hands it the
// frames that are due and returns the frame it finished last, so the
// players of a theme draw in parallel with each other and with the main
// thread. readback never waits: while the worker is still drawing, it
// returns nothing and the frame shown stays. A movie whose frame goes over
// the runtime's work budget is dropped from its slot with one warning: one
// clear frame, then nothing.
class SwfPlayer : public SwfThemePlayer {
public:
    ~SwfPlayer() override;
    // A player with its own render context.
    static vlm::Result<std::unique_ptr<SwfPlayer>> create(const SwfPlayerParams& params);
    // A player on an existing context.
    static vlm::Result<std::unique_ptr<SwfPlayer>> create_from_desc(SwfGpuContext context,
                                                                    const SwfPlayerParams& params);

    vlm::Status load(const std::filesystem::path& path) override;
    vlm::Result<std::optional<SwfFrame>> readback(double dt) override;
    vlm::Status send_event(SwfPlayerEvent event) override;
    void set_dimensions(uint32_t width, uint32_t height) override;
    std::optional<SwfGpuContext> shared_context() const override { return descriptors_; }

    // Where write_swf_diag lines of the players go; empty: none.
    static void set_diag_file(std::filesystem::path file);

private:
    friend struct SwfPlayerProbe;  // the tests' reading of its state
    SwfPlayer(SwfGpuContext context, const SwfPlayerParams& params);
    vlm::Status rebuild(std::shared_ptr<const Movie> movie);
    // A due frame for the worker: movie frames to run and the logical size
    // at the time it was asked for.
    struct Job {
        int steps = 0;
        uint32_t width = 0, height = 0;
    };
    // Runs the job's movie frames, renders and reads back (with the key).
    SwfFrame render_frame(const Job& job, std::optional<std::string>& over);
    void work();
    void wait_idle();

    std::unique_ptr<Player> player_;
    std::mutex mutex_;
    SwfGpuContext descriptors_;
    std::vector<uint8_t> staging_;
    double time_acc_ = 0;
    double frame_interval_ = 1.0 / 24.0;
    std::optional<std::array<uint8_t, 3>> chroma_key_;
    uint32_t width_ = 1, height_ = 1;
    uint32_t padded_row_bytes_ = 256;
    uint8_t load_state_ = 2;

    // The worker and its one job slot.
    std::thread worker_;
    std::mutex job_mutex_;
    std::condition_variable job_cv_;
    std::optional<Job> job_;
    bool job_busy_ = false;
    bool quit_ = false;
    std::optional<SwfFrame> finished_;
    std::optional<std::string> over_budget_;  // the budget the movie went over
    std::string path_;                        // of the movie loaded
};

// Row pitch: the smallest multiple of 256 at least width * 4.
inline uint32_t padded_row_bytes_for(uint32_t width) { return (width * 4 + 255) & ~uint32_t(255); }

}  // namespace vlm_swf_runtime
