/*
 * Decides whether logging happens and where its lines go, and turns events into text lines.
 * setup_logging asks make_log_sink for a sink (off, a file in exe_dir, or standard output) and
 * installs it globally. LineSink filters and formats an event without the lock, then appends,
 * flushes and counts bytes under it, since that count triggers rotation. It also keeps the panic
 * module's crash descriptor in step with the stream it has open.
 */
#include "vizodu/src/main/shell/log_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/log_spdlog.h"
#include "vizodu/src/main/shell/panic_hook.h"

namespace vlm_vizodu::logging {

namespace {

// The match is exact and case-sensitive: "Info" gives nullopt, and parse_directives then drops
// that directive.
std::optional<vlm::log::Level> level_of(std::string_view name) {
    using vlm::log::Level;
    if (name == "trace") return Level::Trace;
    if (name == "debug") return Level::Debug;
    if (name == "info") return Level::Info;
    if (name == "warn") return Level::Warn;
    if (name == "error") return Level::Error;
    return std::nullopt;
}

std::string_view padded_level(vlm::log::Level level) {
    switch (level) {
        case vlm::log::Level::Error: return "ERROR";
        case vlm::log::Level::Warn: return " WARN";
        case vlm::log::Level::Info: return " INFO";
        case vlm::log::Level::Debug: return "DEBUG";
        case vlm::log::Level::Trace: return "TRACE";
    }
    return "?????";
}

}  // namespace

// Reads "a=info,b=debug" as two entries in text order. Malformed items are skipped without an
// error: "a", "=info" and "a=loud" add nothing, and the rest of the list still counts.
std::vector<Directive> parse_directives(std::string_view text) {
    std::vector<Directive> out;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        auto eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        if (auto level = level_of(item.substr(eq + 1))) out.push_back({std::string(item.substr(0, eq)), *level});
    }
    return out;
}

// One matching directive is enough; a longer prefix does not override a shorter one. With
// "a=debug,a::b=error", a debug line from "a::b" still passes through the first entry. An empty
// list passes nothing.
bool Filter::passes(vlm::log::Level level, std::string_view target) const {
    for (const auto& d : directives_)
        if (target.starts_with(d.prefix) && level >= d.min) return true;
    return false;
}

std::string format_utc_micros(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    auto secs = micros / 1000000;
    auto frac = micros % 1000000;
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder: -1
    // microsecond gives secs 0 and frac -1, corrected here to secs -1 and frac 999999.
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::string format_line(std::chrono::system_clock::time_point when, const vlm::log::Event& event) {
    std::string line = format_utc_micros(when);
    line += ' ';
    line += padded_level(event.level);
    line += ' ';
    line += event.target;
    line += ": ";
    line += event.message;
    for (const auto& f : event.fields) {
        line += ' ';
        // A field named "message" is printed as a bare value, without the name and equals sign.
        if (f.name != "message") {
            line += f.name;
            line += '=';
        }
        line += f.value;
    }
    line += '\n';
    return line;
}

// Takes ownership of out, except for stdout, which is left open at the end. A null out is
// accepted: write then drops its lines.
LineSink::LineSink(Filter filter, std::FILE* out) : filter_(std::move(filter)), out_(out) {
    // A fatal signal writes its report straight to this descriptor.
    panic::set_crash_log_fd(out_ ? ::fileno(out_) : -1);
}

LineSink::~LineSink() {
    // Withdrawn before the close, so a signal report cannot pick up a descriptor number that is
    // already closed or reused.
    panic::set_crash_log_fd(-1);
    if (out_ && out_ != stdout) std::fclose(out_);
}

bool LineSink::enabled(vlm::log::Level level, std::string_view target) const { return filter_.passes(level, target); }

void LineSink::write(const vlm::log::Event& event) {
    if (!filter_.passes(event.level, event.target)) return;
    // The time is taken before the lock, so lines from two threads can land slightly out of time
    // order.
    std::string line = format_line(std::chrono::system_clock::now(), event);
    std::lock_guard lock(mu_);
    if (!out_) return;
    std::fwrite(line.data(), 1, line.size(), out_);
    // Flushed line by line, so a crash loses no buffered text and a signal report written to the
    // descriptor lands after it.
    std::fflush(out_);
    size_ += line.size();
    // The line that takes the file past its cap is the file's last one: a
    // file of just the cap is still appended to.
    if (cap_ != 0 && size_ > cap_) rotate_locked();
}

void LineSink::rotate_at(std::filesystem::path path, std::filesystem::path old_path, std::uintmax_t cap) {
    std::lock_guard lock(mu_);
    path_ = std::move(path);
    old_path_ = std::move(old_path);
    cap_ = cap;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    // The file is opened for appending and may already hold lines, so counting starts from its
    // present size, or from 0 if that cannot be read.
    size_ = ec ? 0 : size;
}

// The caller must hold mu_. The open stream follows the renamed file, so out_ stays usable until
// the fresh file is ready to replace it.
void LineSink::rotate_locked() {
    std::error_code ec;
    std::filesystem::rename(path_, old_path_, ec);
    if (ec) {
        // The file cannot be moved: it keeps growing rather than losing lines.
        cap_ = 0;
        return;
    }
    std::string refused;
    std::FILE* fresh = open_log_file(path_, refused);
    if (!fresh) return;  // the old file stays open: its lines still land in the .old file
    if (out_ && out_ != stdout) std::fclose(out_);
    out_ = fresh;
    size_ = 0;
    panic::set_crash_log_fd(::fileno(out_));
}

// The caller owns the returned stream. On null, refused is filled only when the path is something
// other than a regular file; a failure such as denied permission leaves it empty, and
// make_log_sink then gives no warning.
std::FILE* open_log_file(const std::filesystem::path& path, std::string& refused) {
    // Opened without blocking; anything but a regular file (a FIFO, a
    // device, a folder) is refused, never waited on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        // ENXIO is what a non-blocking, write-only open of a FIFO without a reader reports; EISDIR
        // means a folder.
        if (errno == ENXIO || errno == EISDIR) refused = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // A FIFO with a reader, or a device, gets past open. The check uses the descriptor, so it
    // judges the very object that will be written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refused = "not a regular file";
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "a");
    // fdopen takes over the descriptor only when it succeeds.
    if (!file) ::close(fd);
    return file;
}

bool sentinel_present(const std::filesystem::path& exe_dir) {
    struct stat st {};
    return ::stat((exe_dir / kSentinelName).c_str(), &st) == 0;
}

// Has to run before the log is opened. A file of exactly kRotateAbove bytes stays, matching the
// strict comparison in LineSink::write.
void rotate_if_large(const std::filesystem::path& exe_dir) {
    std::error_code ec;
    auto log = exe_dir / kLogName;
    auto size = std::filesystem::file_size(log, ec);
    if (ec || size <= kRotateAbove) return;
    std::filesystem::rename(log, exe_dir / kOldLogName, ec);  // failure: the big file is appended to
}

LogSetup make_log_sink(const std::filesystem::path& exe_dir) {
    if (!sentinel_present(exe_dir)) return {LogMode::Off, std::make_shared<OffSink>()};
    Filter filter(parse_directives(kDirectives));
    rotate_if_large(exe_dir);
    std::string refused;
    if (std::FILE* file = open_log_file(exe_dir / kLogName, refused)) {
        auto sink = std::make_shared<LineSink>(std::move(filter), file);
        sink->rotate_at(exe_dir / kLogName, exe_dir / kOldLogName, kRotateAbove);
        return {LogMode::File, sink};
    }
    LogSetup setup{LogMode::Stdout, std::make_shared<LineSink>(std::move(filter), stdout)};
    if (!refused.empty())
        setup.sink->write({vlm::log::Level::Warn, "vlm_user", "[log] vlm_vizodu.log no es un archivo — se usa la salida estándar",
                           {{"path", (exe_dir / kLogName).string()}, {"error", refused}}});
    return setup;
}

LogMode setup_logging(const std::filesystem::path& exe_dir) {
    auto setup = make_log_sink(exe_dir);
    // The sink goes in first, so that the activation line below already reaches it.
    vlm::log::set_sink(setup.sink);
    // Lines that libraries write through spdlog meet the same filter.
    vlm::log::route_spdlog();
    if (setup.mode != LogMode::Off)
        vlm::log::warn("vlm_user", "[log] activado por centinela vlm_vizodu.log.enable");
    return setup.mode;
}

}  // namespace vlm_vizodu::logging
