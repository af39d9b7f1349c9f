#pragma once
// The desktop's file log: when `vlm_desktop.log.enable` lies beside the
// executable, warnings and errors of the program's own modules are written
// to `vlm_desktop.log` there, one line per record, each line on disk before
// the call returns. Past 2 MiB the file is moved aside to
// `vlm_desktop.log.old`, at start-up and while the program runs. Records of the GUI toolkit, the window library and the
// OpenGL libraries beneath it are dropped.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "common/log.h"

namespace vlm_desktop::app {

inline constexpr std::string_view kLogSentinelName = "vlm_desktop.log.enable";
inline constexpr std::string_view kLogName = "vlm_desktop.log";
inline constexpr std::string_view kOldLogName = "vlm_desktop.log.old";
// A log of exactly this size is kept; one byte more is moved aside.
inline constexpr std::uintmax_t kLogRotateAbove = 2097152;

struct LocalTime {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime local_time_now();

// True for the targets of the libraries beneath the interface (toolkit,
// its runner, SDL, the OpenGL context and the GPU libraries).
bool is_library_target(std::string_view target);

// "[09:05:07.042] [WARN ] vlm_desktop — message name=value …\n": the
// event's fields follow the message, as they often carry its cause.
std::string format_log_line(const LocalTime& time, vlm::log::Level level, std::string_view target,
                            std::string_view message, std::span<const vlm::log::Field> fields = {});

class FileLogSink : public vlm::log::Sink {
public:
    explicit FileLogSink(std::FILE* file);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;

    bool enabled(vlm::log::Level level, std::string_view target) const override;
    void write(const vlm::log::Event& event) override;
    // Keeps the file (opened from `path`) at most `cap` bytes while the
    // program runs: a line that would pass the cap first moves the file to
    // `old_path` (replacing it) and goes to a fresh one.
    void rotate_at(std::filesystem::path path, std::filesystem::path old_path, std::uintmax_t cap);

private:
    std::mutex mu_;
    std::FILE* file_;
    std::filesystem::path path_, old_path_;
    std::uintmax_t cap_ = 0;  // 0: never rotated
    std::uintmax_t size_ = 0;
};

// Rotation and opening as start-up does them: nothing (null) without the
// sentinel; a sink on standard error when the log cannot be opened.
std::shared_ptr<FileLogSink> open_file_log(const std::filesystem::path& exe_dir);

// Opens the log and installs it as the process's sink unless a sink is
// already installed. True when this call installed it.
bool install_file_log(const std::filesystem::path& exe_dir);

}  // namespace vlm_desktop::app
