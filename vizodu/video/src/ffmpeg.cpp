/*
 * Turns media questions into ffmpeg and ffprobe command lines, runs them as child processes and
 * turns what they print into checked values or raw bytes. Short probes go through `run_probe`,
 * whose text the parsers accept or reject; long decoders go through `RegisteredChild`, whose pipe
 * `fill_from_pipe` empties into a caller's buffer. Both list their child in a `ChildRegistry`, so
 * another thread can kill it by id while its owner is still waiting or reading. The owner alone
 * reaps the child.
 */
#include "vizodu/video/ffmpeg.h"

#include <poll.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <thread>

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_video {

namespace {

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// None for empty text, for trailing characters ("30fps") and for overflow (4294967296). The '+' is
// removed by hand because `from_chars` does not accept one.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// Only a missing ffmpeg fails the lookup; a missing ffprobe just leaves its field empty.
vlm::Result<MediaTools> find_media_tools(const fs::path& data_dir) {
    auto ffmpeg = vlm::find_tool(data_dir, "ffmpeg");
    if (!ffmpeg) return vlm::fail(ffmpeg.error());
    MediaTools tools{*ffmpeg, std::nullopt};
    if (auto probe = vlm::find_tool(data_dir, "ffprobe")) tools.ffprobe = *probe;
    return tools;
}

std::string program_path_text(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // Resolving links can fail, for example on a folder that may not be read; the plain absolute
    // path is tried next, and the path as given is the last resort.
    if (ec || p.empty()) p = fs::absolute(path, ec);
    if (ec) p = path;
    return p.string();
}

FrameSize clamp_output_size(FrameSize size) {
    return {std::max<std::uint32_t>(size.width, 16), std::max<std::uint32_t>(size.height, 16)};
}

// Raw video has no headers or frame marks, so the reader must cut the stream with the very size
// passed here: 640 x 360 gives 640 * 360 * 4 = 921600 bytes a frame.
std::vector<std::string> preview_frame_args(const fs::path& ffmpeg, const std::string& video, FrameSize size) {
    return {ffmpeg.string(), "-nostdin", "-i",       video,  "-an",  "-vf", fmt::format("scale={}:{},fps=25", size.width, size.height),
            "-f",            "rawvideo", "-pix_fmt", "rgba", "pipe:1"};
}

std::vector<std::string> one_shot_frame_args(const fs::path& ffmpeg, const std::string& video, FrameSize size) {
    return {ffmpeg.string(), "-nostdin", "-i",       video,  "-an",  "-vf", fmt::format("fps=30,scale={}:{}", size.width, size.height),
            "-f",            "rawvideo", "-pix_fmt", "rgba", "pipe:1"};
}

// Interleaved little-endian 16-bit samples without a header: 44100 Hz with 2 channels makes 44100
// * 2 * 2 = 176400 bytes a second.
std::vector<std::string> sound_args(const fs::path& ffmpeg, const std::string& video, SoundFormat format) {
    return {ffmpeg.string(), "-nostdin", "-i", video, "-vn", "-f", "s16le", "-ar", std::to_string(format.sample_rate),
            "-ac", std::to_string(format.channels), "pipe:1"};
}

std::vector<std::string> version_args(const fs::path& ffmpeg) { return {ffmpeg.string(), "-version"}; }

std::vector<std::string> audio_stream_probe_args(const fs::path& ffprobe, const std::string& video) {
    return {ffprobe.string(), "-v", "quiet", "-show_streams", "-select_streams", "a", "-of", "csv=p=0", video};
}

// `p=0` leaves the section name out of the csv line, so the answer starts with the number, as in
// "44100,2", which is what `parse_number_pair` needs.
std::vector<std::string> audio_format_probe_args(const fs::path& ffprobe, const std::string& video) {
    return {ffprobe.string(), "-v", "quiet", "-select_streams", "a:0", "-show_entries", "stream=sample_rate,channels",
            "-of", "csv=p=0", video};
}

std::vector<std::string> picture_size_probe_args(const fs::path& ffprobe, const std::string& video) {
    return {ffprobe.string(), "-v", "quiet", "-select_streams", "v:0", "-show_entries", "stream=width,height",
            "-of", "csv=p=0", video};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_number_pair(std::string_view text) {
    text = trim(text);
    auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view second = text.substr(comma + 1);
    // Cuts at the next comma, so "1920,1080,0" still gives 1920 and 1080.
    second = second.substr(0, second.find(','));
    auto a = parse_u32(text.substr(0, comma));
    auto b = parse_u32(second);
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

std::optional<SoundFormat> parse_sound_format(std::string_view text) {
    auto pair = parse_number_pair(text);
    if (!pair) return std::nullopt;
    auto [rate, channels] = *pair;
    // Checked before the cast to 16 bits below, which would otherwise turn 65538 channels into a
    // plausible 2.
    if (rate == 0 || rate > 384000 || channels == 0 || channels > 8) {
        vlm::log::warn(kLogTarget, "[probe_audio] valores fuera de rango — descartando (posible archivo corrupto)",
                       {{"sample_rate", rate}, {"channels", channels}});
        return std::nullopt;
    }
    return SoundFormat{rate, static_cast<std::uint16_t>(channels)};
}

std::optional<FrameSize> parse_picture_size(std::string_view text) {
    auto pair = parse_number_pair(text);
    if (!pair) return std::nullopt;
    auto [w, h] = *pair;
    // The upper limit also bounds the memory of a frame: 8192 x 8192 x 4 bytes is 256 MiB.
    if (w == 0 || h == 0 || w > kLargestProbedSide || h > kLargestProbedSide) return std::nullopt;
    return FrameSize{w, h};
}

vlm::Result<std::string> run_probe(const std::vector<std::string>& argv, ChildRegistry* children) {
    vlm::ProcessOptions options;
    options.argv = argv;
    options.in = vlm::Stdio::discard;
    options.out = vlm::Stdio::capture;
    options.err = vlm::Stdio::discard;
    options.capture_limit = 1 << 20;
    auto p = vlm::Process::spawn(options);
    if (!p) return vlm::fail(p.error());
    const pid_t pid = p->pid();
    if (children) children->add(pid);
    // No status means the time ran out. The exit code is not looked at, so a probe that failed by
    // itself still returns whatever it printed.
    auto status = p->wait_for(kProbeTimeout);
    if (!status) p->kill();
    // Unlisted just after the reap: a stop in that instant signals nobody
    // (a pid is not reused that fast).
    if (children) children->remove(pid);
    if (!status) {
        (void)p->wait();
        return vlm::fail(fmt::format("{} took longer than {} ms", argv.front(), kProbeTimeout.count()));
    }
    return p->stdout_text();
}

// ---- children

void ChildRegistry::add(pid_t pid) {
    std::lock_guard lock(mu_);
    pids_.push_back(pid);
    // Together with `kill_all` under the same lock this leaves no gap: a child started during a
    // stop is either already in the list or finds `closed_` set here.
    if (closed_) ::kill(pid, SIGKILL);
}

void ChildRegistry::remove(pid_t pid) {
    std::lock_guard lock(mu_);
    std::erase(pids_, pid);
}

void ChildRegistry::kill_all() {
    std::lock_guard lock(mu_);
    closed_ = true;
    // The ids stay listed, since each owner removes its own around the reap.
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
}

void ChildRegistry::reopen() {
    std::lock_guard lock(mu_);
    closed_ = false;
}

vlm::Result<RegisteredChild> RegisteredChild::spawn(const std::vector<std::string>& argv, ChildRegistry* registry,
                                                    vlm::Stdio err) {
    vlm::ProcessOptions options;
    options.argv = argv;
    options.in = vlm::Stdio::discard;
    options.out = vlm::Stdio::pipe;
    options.err = err;
    options.capture_limit = 64 * 1024;
    auto p = vlm::Process::spawn(options);
    if (!p) return vlm::fail(p.error());
    // Added right after the start; if the registry is already closed the child is killed here, and
    // the caller simply sees its pipe end.
    if (registry) registry->add(p->pid());
    return RegisteredChild(std::move(*p), registry);
}

// `listed_` makes repeated calls harmless: after `wait`, the destructor must not remove an id that
// the system may have given to another child.
void RegisteredChild::unlist() {
    if (registry_ && listed_ && process_.pid() > 0) registry_->remove(process_.pid());
    listed_ = false;
}

std::optional<int> RegisteredChild::wait() {
    if (process_.pid() <= 0) {
        unlist();
        return std::nullopt;
    }
    // Wait for the exit without reaping, so a stop can still kill a child
    // that is slow to end; unlisted before the reap frees its id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(process_.pid()), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    unlist();
    auto status = process_.wait();
    return status.code;
}

// The body runs before `process_` is destroyed, so the id leaves the registry before the reap
// frees it.
RegisteredChild::~RegisteredChild() {
    // Dropping the process kills and reaps a child that still runs.
    unlist();
}

// ---- reading and pacing

Fill fill_from_pipe(int fd, std::span<std::uint8_t> buffer, const std::atomic<bool>& stop) {
    // A 10000-byte buffer takes at least three reads, of at most 4096, 4096 and 1808 bytes. Short
    // reads are normal for a pipe, so only the running total decides when the buffer is full.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        if (stop.load()) return {FillResult::stopped, filled};
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno == EINTR) continue;
        // The 50 ms timeout passed without data; going round again looks at the stop flag.
        if (ready == 0) continue;
        std::size_t want = std::min<std::size_t>(4096, buffer.size() - filled);
        ssize_t n = ::read(fd, buffer.data() + filled, want);
        if (n < 0 && errno == EINTR) continue;
        // The writer closed the pipe or the read failed. `filled` may then be part of a frame, so
        // only `full` promises a whole one.
        if (n <= 0) return {FillResult::ended, filled};
        filled += static_cast<std::size_t>(n);
    }
    return {FillResult::full, filled};
}

bool sleep_unless_stopped(std::chrono::milliseconds duration, const std::atomic<bool>& stop) {
    // A fixed deadline on the steady clock keeps late wake-ups from adding up; 25 ms is slept as
    // about 10, 10 and 5.
    auto until = std::chrono::steady_clock::now() + duration;
    while (true) {
        if (stop.load()) return false;
        auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
}

}  // namespace vlm_video
