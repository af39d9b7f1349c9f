#pragma once
// The cabinet's log: a sentinel file beside the executable switches it on;
// warnings and errors of the program's own modules then go to
// vlm_vizodu.log in that folder, one line per event, and a file that has
// grown past 512 KiB is moved aside to vlm_vizodu.log.old, at start-up and
// while the program runs.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace vlm_vizodu::logging {

inline constexpr std::string_view kSentinelName = "vlm_vizodu.log.enable";
inline constexpr std::string_view kLogName = "vlm_vizodu.log";
inline constexpr std::string_view kOldLogName = "vlm_vizodu.log.old";
inline constexpr std::uintmax_t kRotateAbove = 524288;
inline constexpr std::string_view kDirectives =
    "vlm_vizodu=warn,vlm_core=warn,vlm_renderer=warn,vlm_video=warn,vlm_audio=warn,vlm_directb2s=warn,"
    "vlm_theme=warn,vlm_swf_runtime=warn,vlm_joystick=warn,vlm_user=warn";

// One "name=level" directive: targets that begin with `prefix` pass at
// `min` and above.
struct Directive {
    std::string prefix;
    vlm::log::Level min;
};

// Parses "a=warn,b=info"; entries without a known level are skipped.
std::vector<Directive> parse_directives(std::string_view text);

class Filter {
public:
    Filter() = default;  // lets nothing pass
    explicit Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {}
    bool passes(vlm::log::Level level, std::string_view target) const;

private:
    std::vector<Directive> directives_;
};

// "2026-12-15T17:21:03.123456Z" for a point of the system clock.
std::string format_utc_micros(std::chrono::system_clock::time_point when);

// One event as its log line, line feed included.
std::string format_line(std::chrono::system_clock::time_point when, const vlm::log::Event& event);

// Writes the lines of the events its filter passes to a file (or to
// standard output), whole lines under one lock.
class LineSink : public vlm::log::Sink {
public:
    // `out` is owned (closed on destruction) unless it is stdout.
    LineSink(Filter filter, std::FILE* out);
    ~LineSink() override;
    bool enabled(vlm::log::Level level, std::string_view target) const override;
    void write(const vlm::log::Event& event) override;
    // Held while a line is written. The fatal-signal report never takes it.
    std::mutex& mutex() { return mu_; }

    // Keeps the file that `out` is (opened from `path`) at most `cap`
    // bytes while the program runs: a line that would pass the cap first
    // moves the file to `old_path` (replacing it) and goes to a fresh one.
    void rotate_at(std::filesystem::path path, std::filesystem::path old_path, std::uintmax_t cap);

private:
    void rotate_locked();

    Filter filter_;
    std::mutex mu_;
    std::FILE* out_;
    std::filesystem::path path_, old_path_;
    std::uintmax_t cap_ = 0;  // 0: never rotated
    std::uintmax_t size_ = 0;
};

// Lets nothing pass: the log is off.
class OffSink : public vlm::log::Sink {
public:
    bool enabled(vlm::log::Level, std::string_view) const override { return false; }
    void write(const vlm::log::Event&) override {}
};

enum class LogMode { Off, File, Stdout };

struct LogSetup {
    LogMode mode = LogMode::Off;
    std::shared_ptr<vlm::log::Sink> sink;
};

// True when the sentinel's metadata can be read (a folder counts too).
bool sentinel_present(const std::filesystem::path& exe_dir);

// Moves vlm_vizodu.log aside when it is larger than 512 KiB; a failed
// rename is ignored.
void rotate_if_large(const std::filesystem::path& exe_dir);

// Opens the log for appending. A path that is no regular file (a FIFO, a
// device, a folder) gives none with the reason in `refused`; it is
// never opened in a way that can block.
std::FILE* open_log_file(const std::filesystem::path& path, std::string& refused);

// Builds the sink the sentinel asks for, rotating and opening the file
// when it does; a log path that is no regular file is refused with a line
// on standard output. Nothing is installed.
LogSetup make_log_sink(const std::filesystem::path& exe_dir);

// Builds the sink, installs it process-wide and, when logging is on,
// writes the activation line.
LogMode setup_logging(const std::filesystem::path& exe_dir);

}  // namespace vlm_vizodu::logging
