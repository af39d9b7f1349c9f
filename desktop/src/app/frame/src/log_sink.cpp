/*
 * Writes warnings and errors as timed text lines to a log file in a given folder, moving the file
 * aside once it grows past a cap. install_file_log gets a sink from open_file_log and registers it
 * with the logger; write then filters, formats and appends each event. Rotation can happen at
 * opening, when the file found there is already too large, and in write, after the line that
 * crosses the cap. The stream, paths, size and cap are used under one mutex, while the line is
 * formatted before it is taken.
 */
#include "desktop/src/app/frame/log_sink.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

namespace vlm_desktop::app {
namespace fs = std::filesystem;

LocalTime local_time_now() {
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&secs, &tm);
    // A clock before 1970 gives a negative remainder: -250 becomes 750, so the field stays within
    // 0 to 999.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms)};
}

bool is_library_target(std::string_view target) {
    // Dear ImGui and its backends, SDL, the OpenGL loader, Mesa and the
    // shader compiler.
    static constexpr std::array<std::string_view, 6> prefixes = {"imgui", "glow", "sdl2", "epoxy", "wgpu_c", "naga"};
    // The match is by prefix and case-sensitive: "sdl2::video" is caught, "SDL2" is not.
    for (auto p : prefixes)
        if (target.starts_with(p)) return true;
    return false;
}

std::string format_log_line(const LocalTime& t, vlm::log::Level level, std::string_view target,
                            std::string_view message, std::span<const vlm::log::Field> fields) {
    // write lets only Error and Warn through, so two names are enough; a direct caller passing
    // another level gets WARN.
    std::string_view name = level == vlm::log::Level::Error ? "ERROR" : "WARN";
    // WARN is padded to five characters, giving "[09:05:03.007] [WARN ]", so targets line up with
    // those of ERROR lines.
    std::string line = fmt::format("[{:02}:{:02}:{:02}.{:03}] [{:<5}] {} \u2014 {}", t.hour, t.minute, t.second,
                                   t.millisecond, name, target, message);
    for (const auto& field : fields) fmt::format_to(std::back_inserter(line), " {}={}", field.name, field.value);
    line += '\n';
    return line;
}

FileLogSink::FileLogSink(std::FILE* file) : file_(file) {
    // setvbuf must come before any other operation on the stream, hence here; the sink owns the
    // stream from now on and closes it in its destructor.
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, 4096);
}

FileLogSink::~FileLogSink() {
    if (file_) std::fclose(file_);
}

bool FileLogSink::enabled(vlm::log::Level level, std::string_view target) const {
    return (level == vlm::log::Level::Error || level == vlm::log::Level::Warn) && !is_library_target(target);
}

void FileLogSink::write(const vlm::log::Event& event) {
    if (!enabled(event.level, event.target)) return;
    std::string line = format_log_line(local_time_now(), event.level, event.target, event.message, event.fields);
    std::lock_guard lock(mu_);
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);  // every accepted line is on disk before returning
    size_ += line.size();
    // The line that takes the file past its cap is its last one.
    if (cap_ != 0 && size_ > cap_) {
        std::error_code ec;
        // On POSIX the open stream follows the renamed file, so it stays usable until the fresh
        // one is open. An earlier file at old_path_ is replaced.
        fs::rename(path_, old_path_, ec);
        std::FILE* fresh = ec ? nullptr : std::fopen(path_.c_str(), "ab");
        if (fresh) {
            std::fclose(file_);
            file_ = fresh;
            std::setvbuf(file_, nullptr, _IOFBF, 4096);
            size_ = 0;
        } else if (ec) {
            cap_ = 0;  // the file cannot be moved: it keeps growing rather than losing lines
        }
    }
}

void FileLogSink::rotate_at(fs::path path, fs::path old_path, std::uintmax_t cap) {
    std::lock_guard lock(mu_);
    path_ = std::move(path);
    old_path_ = std::move(old_path);
    cap_ = cap;
    std::error_code ec;
    // The stream appends, so what the file already holds counts towards the cap: 900 bytes found
    // plus 200 written make 1100.
    const auto size = fs::file_size(path_, ec);
    size_ = ec ? 0 : size;
}

std::shared_ptr<FileLogSink> open_file_log(const fs::path& exe_dir) {
    std::error_code ec;
    // Without the sentinel file in the folder there is no sink at all.
    if (exe_dir.empty() || !fs::exists(exe_dir / kLogSentinelName, ec)) return nullptr;
    fs::path log = exe_dir / kLogName;
    auto size = fs::file_size(log, ec);
    if (!ec && size > kLogRotateAbove) fs::rename(log, exe_dir / kOldLogName, ec);  // failure: keep growing
    std::FILE* file = std::fopen(log.c_str(), "ab");
    if (!file) {
        // A folder that takes no writes (a read-only disk): the lines go to
        // standard error, as the cabinet's go to its standard output.
        const int fd = ::dup(STDERR_FILENO);
        // The sink will close this duplicate, which leaves standard error itself open.
        if (fd < 0) return nullptr;
        // The stream takes over the descriptor only on success; after a failure it must be closed
        // by hand.
        file = ::fdopen(fd, "a");
        if (!file) {
            ::close(fd);
            return nullptr;
        }
        return std::make_shared<FileLogSink>(file);
    }
    auto sink = std::make_shared<FileLogSink>(file);
    sink->rotate_at(log, exe_dir / kOldLogName, kLogRotateAbove);
    return sink;
}

bool install_file_log(const fs::path& exe_dir) {
    auto sink = open_file_log(exe_dir);
    // A sink already registered is kept; the one just opened is then dropped and closes its
    // stream.
    if (!sink || vlm::log::sink()) return false;
    vlm::log::set_sink(sink);
    return true;
}

}  // namespace vlm_desktop::app
