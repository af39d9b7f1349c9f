// The theme's SWF player on our runtime: loading with the background
// patch, frame readback with the chroma key, events.
#include "vizodu/swf-runtime/swf_player.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/ranges.h>

#include "common/log.h"
#include "vizodu/theme/swf.h"
#include <zlib.h>

namespace vlm_swf_runtime {

namespace {

// Turns a SWF movie into a stream of RGBA frames with the stage colour made transparent. Loading
// reads the file, writes the key colour over its background tag, parses it and builds a fresh
// Player; a worker thread then advances and renders that Player one job at a time. The owner calls
// readback with elapsed time, which takes the last finished frame and queues the next job without
// waiting for the drawing. job_mutex_ guards the hand-over of jobs and results, while mutex_
// guards the Player, which events also reach. Loads and rebuilds wait for the worker to be idle
// before they replace anything.
constexpr const char* kLog = "vlm_swf_runtime::swf_player";

// Shared by the players of the process and atomic, because each player keys its frames on its own
// worker thread.
std::atomic<uint32_t> g_pre_counter{0};
std::atomic<uint32_t> g_post_counter{0};
bool g_first_frame_reported = false;

std::mutex g_diag_mutex;
std::filesystem::path g_diag_file;

// A side of 0 becomes 1, so buffer sizes are never zero and corner arithmetic such as width - 1
// cannot wrap.
uint32_t clamp_side(uint32_t v) { return std::clamp<uint32_t>(v, 1, kMaxPlayerSide); }

std::string hex(std::array<uint8_t, 3> c) { return fmt::format("#{:02X}{:02X}{:02X}", c[0], c[1], c[2]); }
// The index is a byte offset, four bytes per pixel. An offset past the end gives the same text as
// a black pixel.
std::string hex_at(const std::vector<uint8_t>& px, size_t i) {
    if (i + 3 > px.size()) return "#000000";
    return hex({px[i], px[i + 1], px[i + 2]});
}

// The movies whose unplayed contents were reported.
bool first_report_of(const std::string& path) {
    // Insertion and test happen under one lock, so of two threads loading the same path only one
    // gets true. The set lives as long as the process and keeps one entry per distinct path.
    static std::mutex mu;
    static std::set<std::string> reported;
    std::lock_guard lock(mu);
    return reported.insert(path).second;
}

void diag(const std::string& message) {
    // The path is copied under the lock and the write happens outside it, so slow disk work does
    // not block other users of the mutex. An empty path means no diagnostics are written.
    std::filesystem::path file;
    {
        std::lock_guard lock(g_diag_mutex);
        file = g_diag_file;
    }
    if (!file.empty()) write_swf_diag(file, message);
}

}  // namespace

// The file is shared by the whole process: a change applies to the messages of every player from
// then on.
void SwfPlayer::set_diag_file(std::filesystem::path file) {
    std::lock_guard lock(g_diag_mutex);
    g_diag_file = std::move(file);
}

void write_swf_diag(const std::filesystem::path& file, const std::string& message) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before the epoch would give a negative count, which is shown as 0.
    const long long ms = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    const std::string line = fmt::format("[{}ms][ThreadId({})] {}\n", ms,
                                         std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000, message);
    // The file is opened, synced and closed for each line. O_APPEND puts every write at the
    // current end, so several writers do not overwrite one another. Failure to open is silent,
    // since diagnostics must not disturb playback.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        // A signal can interrupt write before it stores anything, and that case is retried. Any
        // other error, or a write of nothing, ends the loop and may leave the line cut short.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
}

// Returns the movie with its first SetBackgroundColor tag set to the key. Whenever the container
// cannot be unpacked, the tag is not found or recompression fails, the input comes back unchanged,
// so a caller can always go on to parse the result.
std::vector<uint8_t> patch_swf_background(std::vector<uint8_t> data, std::array<uint8_t, 3> key,
                                          const std::string& path) {
    // Bytes outside ASCII are shown as question marks so the log text stays valid.
    auto sig_text = [&] {
        if (data.size() < 3) return std::string("???");
        std::string s(data.begin(), data.begin() + 3);
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 0x80) return std::string("???");
        return s;
    };
    vlm::log::warn(kLog, "patch_swf_background: INICIO — parcheando SWF al color sintético",
                   {{"path", path}, {"chroma_synthetic", hex(key)}, {"data_len", data.size()}, {"sig", sig_text()}});
    // Every exit goes through here, so each start line in the log has its matching end line.
    auto finish = [&](std::vector<uint8_t> out) {
        vlm::log::warn(kLog, "patch_swf_background: FIN", {{"new_data_len", out.size()}});
        return out;
    };
    // Without a whole header there is nothing to patch.
    if (data.size() < 8) return finish(std::move(data));
    // The first 8 bytes are the signature (3), version (1) and total length (4). They are stored
    // plain in each container; only what follows may be compressed.
    const std::string sig(data.begin(), data.begin() + 3);
    std::vector<uint8_t> body;
    if (sig == "ZWS") {
        vlm::log::warn(kLog, "patch_swf_background: ZWS (LZMA) no soportado — sin parche");
        return finish(std::move(data));
    } else if (sig == "FWS") {
        vlm::log::warn(kLog, "patch_swf_background: FWS", {{"sig", "FWS"}, {"body_len", data.size() - 8}});
        body.assign(data.begin() + 8, data.end());
    } else if (sig == "CWS") {
        // Bounded like every other inflation of a movie body.
        auto inflated = vlm_theme::swf::inflate_zlib(std::span(data).subspan(8), vlm_theme::swf::kMaxInflatedBody);
        if (!inflated) {
            vlm::log::warn(kLog, "patch_swf_background: CWS descompresión falló", {{"error", inflated.error().chain()}});
            return finish(std::move(data));
        }
        body = std::move(*inflated);
        vlm::log::warn(kLog, "patch_swf_background: descomprimido OK", {{"sig", "CWS"}, {"decompressed_bytes", body.size()}});
    } else {
        vlm::log::warn(kLog, "patch_swf_background: firma desconocida",
                       {{"sig", fmt::format("[{}, {}, {}]", data[0], data[1], data[2])}});
        return finish(std::move(data));
    }
    // The walk below reads body[0] without a check of its own, so an empty body must leave here.
    if (body.empty()) {
        vlm::log::warn(kLog, "patch_swf_background: body vacío");
        return finish(std::move(data));
    }
    // The tags begin after the stage RECT, whose size follows from its first byte, and after 4
    // bytes of frame rate and frame count. A RECT with 15-bit fields takes 5 + 4 * 15 = 65 bits,
    // so 9 bytes, and the first tag is at 13.
    uint64_t pos = vlm_theme::swf::rect_bytes(body[0]) + 4;
    uint32_t tags_scanned = 0, n = 1;
    std::optional<uint64_t> found;
    while (pos + 2 <= body.size()) {
        // A tag head packs the code in the upper 10 bits and the length in the lower 6: 0x0243 is
        // code 9 with length 3.
        const uint16_t head = vlm_theme::swf::u16le(body.data() + pos);
        const uint16_t code = head >> 6;
        int64_t len = head & 0x3F;
        uint64_t start = pos + 2;
        // The value 63 marks the long form: the real length is the 32-bit number after the head,
        // so the payload starts 6 bytes after the tag instead of 2. That number is read as signed,
        // which is why a negative length is tested for below.
        if (len == 0x3F) {
            if (pos + 6 > body.size()) break;
            len = int32_t(vlm_theme::swf::u32le(body.data() + pos + 2));
            start = pos + 6;
        }
        // Code 0 is the End tag. It is left out of tags_scanned, which holds the 1-based position
        // of the last tag looked at.
        if (code == 0) break;
        tags_scanned = n;
        if (code == 9) {
            found = start;
            break;
        }
        // A negative length would walk backwards: the walk ends.
        if (len < 0) break;
        ++n;
        // The sum is taken in 64 bits, so a length near the 32-bit maximum cannot wrap. Ending
        // exactly at the body's end is allowed; the loop condition then stops the walk.
        pos = start + uint64_t(len);
        if (pos > body.size()) break;
    }
    // The tag may be the last thing in a truncated file, so its three colour bytes must also lie
    // inside the body before they are read and written.
    if (!found || *found + 3 > body.size()) {
        vlm::log::warn(kLog, "patch_swf_background: SetBackgroundColor (tag 9) NO encontrado",
                       {{"tags_scanned", tags_scanned}, {"body_len", body.size()}});
        return finish(std::move(data));
    }
    const std::array<uint8_t, 3> old{body[*found], body[*found + 1], body[*found + 2]};
    // Three bytes replace three bytes, so the body keeps its length and no tag moves.
    std::copy(key.begin(), key.end(), body.begin() + std::ptrdiff_t(*found));
    vlm::log::warn(kLog, "patch_swf_background: SetBackgroundColor parcheado OK",
                   {{"old_rgb", hex(old)}, {"new_rgb", hex(key)}, {"tags_scanned", tags_scanned}});
    std::vector<uint8_t> out(data.begin(), data.begin() + 8);
    // The header's length field counts the uncompressed movie, 8 header bytes included, even when
    // the body is stored compressed.
    const uint32_t total = uint32_t(8 + body.size());
    if (sig == "FWS") {
        out.insert(out.end(), body.begin(), body.end());
    } else {
        // compressBound gives the largest size the packed body can take, so compress2 does not run
        // out of room; the buffer is cut to the real length afterwards.
        std::vector<uint8_t> packed(compressBound(uLong(body.size())));
        uLongf packed_len = uLongf(packed.size());
        if (compress2(packed.data(), &packed_len, body.data(), uLong(body.size()), 6) != Z_OK) {
            vlm::log::warn(kLog, "patch_swf_background: finish() falló en recompresión");
            return finish(std::move(data));
        }
        packed.resize(packed_len);
        vlm::log::warn(kLog, "patch_swf_background: CWS recomprimido",
                       {{"original_compressed", data.size() - 8}, {"new_compressed", packed.size()}});
        out.insert(out.end(), packed.begin(), packed.end());
    }
    // The length is stored low byte first: a total of 0x00012345 is written as 45 23 01 00.
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(total >> (8 * i));
    return finish(std::move(out));
}

// Leaves player_ unset. Both factory functions call rebuild(nullptr) before they hand the object
// out, so later calls can rely on a Player being there.
SwfPlayer::SwfPlayer(SwfGpuContext context, const SwfPlayerParams& params)
    : descriptors_(std::move(context)), chroma_key_(params.chroma_key), width_(clamp_side(params.width)),
      height_(clamp_side(params.height)) {}

vlm::Result<std::unique_ptr<SwfPlayer>> SwfPlayer::create(const SwfPlayerParams& params) {
    vlm::log::warn(kLog, "creating a SWF player with its own render device; only safe before the main renderer exists",
                   {{"w", params.width}, {"h", params.height}});
    auto context = std::make_shared<SwfGpuDevice>();
    std::unique_ptr<SwfPlayer> p(new SwfPlayer(context, params));
    if (auto st = p->rebuild(nullptr); !st) return std::unexpected(st.error());
    diag(fmt::format("SwfPlayer::new own device {}x{}", p->width_, p->height_));
    return p;
}

vlm::Result<std::unique_ptr<SwfPlayer>> SwfPlayer::create_from_desc(SwfGpuContext context,
                                                                    const SwfPlayerParams& params) {
    // Must come before rebuild, which reads the limits through this pointer.
    if (!context) return vlm::fail("SWF player: no render context given");
    std::unique_ptr<SwfPlayer> p(new SwfPlayer(std::move(context), params));
    if (auto st = p->rebuild(nullptr); !st) return std::unexpected(st.error());
    diag(fmt::format("SwfPlayer::new_from_desc shared device {}x{}", p->width_, p->height_));
    vlm::log::warn(kLog, "SWF player created without its own device (shared device)", {{"w", p->width_}, {"h", p->height_}});
    return p;
}

vlm::Status SwfPlayer::rebuild(std::shared_ptr<const Movie> movie) {
    // The worker is idle from here on: loads run on the player's owner,
    // the thread that queues its jobs. Frames of the old player are not
    // shown after a rebuild.
    wait_idle();
    {
        std::lock_guard lock(job_mutex_);
        finished_.reset();
        over_budget_.reset();
    }
    // The staging rows are made by the first frame drawn (render_frame): a
    // player that never draws, as the cabinet's seed, holds none.
    const uint32_t pitch = padded_row_bytes_for(width_);
    // The pitch depends on the width alone, so a change of height shows only as a buffer that is
    // too small. Clearing it makes render_frame allocate rows for the new size.
    if (pitch != padded_row_bytes_ || staging_.size() < size_t(pitch) * height_) {
        staging_.clear();
        padded_row_bytes_ = pitch;
    }
    // Built before mutex_ is taken, so the lock covers only the pointer swap.
    auto player = std::make_unique<Player>(width_, height_, std::move(movie), descriptors_->limits);
    // A keyed player shows its stage background in the key colour whatever
    // the container, so ZWS artwork is keyed too.
    if (chroma_key_) player->set_background_override(Rgba{(*chroma_key_)[0], (*chroma_key_)[1], (*chroma_key_)[2], 255});
    std::lock_guard lock(mutex_);
    player_ = std::move(player);
    vlm::log::warn(kLog, "SWF player rebuilt on the existing device without creating one");
    return {};
}

// A file that cannot be read leaves the current movie playing. One that reads but does not parse
// replaces it with an empty player and stops output until a later load succeeds.
vlm::Status SwfPlayer::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return vlm::fail(fmt::format("cannot read {}", path.string()));
    // Read at its size: a buffer grown by copies would hold the file twice.
    std::vector<uint8_t> data;
    std::error_code size_error;
    // The size is only a hint for the allocation; when it cannot be had, the read below still
    // works.
    if (const auto size = std::filesystem::file_size(path, size_error); !size_error) data.reserve(size_t(size));
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return vlm::fail(fmt::format("cannot read {}", path.string()));
    // A movie over the tag caps is refused before the patch inflates it.
    auto counted = check_tag_counts(data, descriptors_->limits);
    if (counted && chroma_key_)
        data = patch_swf_background(std::move(data), *chroma_key_, path.string());
    else if (counted)
        vlm::log::warn(kLog, "load: sin chroma_key — no se parchea background", {{"path", path.string()}});
    // A failed tag check is carried on as a failed movie, so both kinds of refusal take the same
    // path below.
    auto movie = counted ? load_movie(data, descriptors_->limits)
                         : vlm::Result<std::shared_ptr<const Movie>>(std::unexpected(counted.error()));
    if (!movie) {
        vlm::log::error(kLog, "creating the movie failed: the file is not a valid SWF; rebuilding an empty player of the requested size",
                        {{"path", path.string()}, {"error", movie.error().chain()}});
        // The rebuild also throws away a finished frame of the previous movie. With load_state_ at
        // 2, readback returns nothing.
        if (auto st = rebuild(nullptr); !st) return st;
        load_state_ = 2;
        time_acc_ = 0;
        return vlm::fail(movie.error().context("creating the SWF movie"));
    }
    // The rate is rounded to signed 8.8 fixed point, where one unit is 1/256. A rate of 12.5
    // becomes 3200, back to 12.5, and an interval of 0.08 s. A result that is not positive falls
    // back to 24 frames a second.
    const int16_t raw_rate = int16_t(std::lround(movie_info(**movie).frame_rate * 256));
    const double fps = raw_rate * 0.00390625;
    frame_interval_ = fps > 0 ? 1.0 / fps : 1.0 / 24.0;
    vlm::log::warn(kLog, "SWF movie loaded", {{"path", path.string()}, {"fps", fps}});
    // Told once per movie, however often a theme loads it again.
    if (const auto& np = movie_info(**movie).not_played; !np.empty() && first_report_of(path.string()))
        vlm::log::warn(kLog, "SWF movie holds what this player does not play; its shapes, pictures and scripts still play",
                       {{"path", path.string()}, {"not_played", fmt::format("{}", fmt::join(np, ", "))}});
    if (auto st = rebuild(*movie); !st) return st;
    path_ = path.string();
    load_state_ = 0;
    time_acc_ = 0;
    // The first frame is drawn on the worker straight away.
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    {
        std::lock_guard lock(job_mutex_);
        // Zero steps renders the movie without advancing it. The slot is free here because rebuild
        // waited for the worker.
        job_ = Job{0, width_, height_};
    }
    job_cv_.notify_all();
    return {};
}

// Changes only the logical size; the Player keeps its own until the next rebuild. Until then
// render_frame gives an empty frame if the new size exceeds the texture on either side.
void SwfPlayer::set_dimensions(uint32_t width, uint32_t height) {
    width = clamp_side(width);
    height = clamp_side(height);
    if (width == width_ && height == height_) return;
    vlm::log::warn(kLog, "SWF player resize pending until the next load",
                   {{"old_w", width_}, {"old_h", height_}, {"new_w", width}, {"new_h", height}});
    width_ = width;
    height_ = height;
}

SwfPlayer::~SwfPlayer() {
    {
        // Set under the lock, so the worker cannot test quit_ and then miss the notification
        // before it sleeps.
        std::lock_guard lock(job_mutex_);
        quit_ = true;
    }
    job_cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void SwfPlayer::wait_idle() {
    std::unique_lock lock(job_mutex_);
    // Both conditions are needed: job_ is empty while the worker draws, and job_busy_ is false
    // while a job still waits to be taken. The same condition variable wakes worker and waiter,
    // hence notify_all throughout.
    job_cv_.wait(lock, [&] { return !job_ && !job_busy_; });
}

void SwfPlayer::work() {
    std::unique_lock lock(job_mutex_);
    while (true) {
        job_cv_.wait(lock, [&] { return quit_ || job_; });
        // Tested before the job, so a queued job is dropped on shutdown; a frame being drawn is
        // finished first, and the destructor's join waits for it.
        if (quit_) return;
        // Taking the job and raising job_busy_ happen under one lock, so no other thread sees the
        // player as idle in between.
        const Job job = *std::exchange(job_, std::nullopt);
        job_busy_ = true;
        // Drawing runs unlocked; otherwise readback would wait for the whole frame.
        lock.unlock();
        std::optional<std::string> over;
        SwfFrame frame = render_frame(job, over);
        lock.lock();
        // When the budget is exceeded the frame is discarded and only the message kept; readback
        // turns it into the final clear frame.
        if (over)
            over_budget_ = std::move(over);
        else
            finished_ = std::move(frame);
        job_busy_ = false;
        job_cv_.notify_all();
    }
}

// Call regularly with the seconds since the last call. An empty result is normal and means that
// the frame already shown stays: the interval has not passed, the worker is busy, or the movie has
// stopped.
vlm::Result<std::optional<SwfFrame>> SwfPlayer::readback(double dt) {
    if (load_state_ != 0) return std::optional<SwfFrame>{};
    auto blank = [&] {
        SwfFrame f;
        f.width = width_;
        f.height = height_;
        f.rgba.assign(size_t(width_) * height_ * 4, 0);
        return f;
    };
    {
        std::lock_guard lock(job_mutex_);
        if (over_budget_) {
            // Dropped from its slot: one clear frame, then nothing.
            vlm::log::warn(kLog, "SWF movie is over its work budget; it is dropped from its slot",
                           {{"path", path_}, {"budget", *over_budget_}});
            load_state_ = 2;
            return std::optional<SwfFrame>{blank()};
        }
    }
    time_acc_ += dt;
    if (time_acc_ < frame_interval_) return std::optional<SwfFrame>{};
    // At 24 fps a dt of 0.1 s holds 2.4 intervals: two steps run and about 0.017 s stays for the
    // next call. After a stall of 1 s the cap allows 3 steps, 0.125 s, and the remaining 0.875 s
    // is worked off by later calls.
    const int steps = std::clamp(int(std::floor(time_acc_ / frame_interval_)), 1, 3);
    time_acc_ -= steps * frame_interval_;
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    // Never waits for the worker: the frame it finished last is shown and
    // the next one is asked for; while it is still drawing, the frame
    // shown stays and these steps are let go.
    std::optional<SwfFrame> frame;
    bool queued = false;
    {
        std::lock_guard lock(job_mutex_);
        if (!job_ && !job_busy_) {
            // The frame handed out comes from the previous job, so output runs one job behind. It
            // can be empty even when the worker is idle.
            frame = std::exchange(finished_, std::nullopt);
            job_ = Job{steps, width_, height_};
            queued = true;
        }
    }
    if (queued) job_cv_.notify_all();
    // A frame of an older logical size gives way to a clear one of the new.
    if (frame && (frame->width != width_ || frame->height != height_)) frame = blank();
    if (frame && !g_first_frame_reported) {
        g_first_frame_reported = true;
        // Tells a frame with content from an entirely zero one in the log; the scan runs once per
        // process, not per player.
        const bool nonzero = std::any_of(frame->rgba.begin(), frame->rgba.end(), [](uint8_t b) { return b != 0; });
        vlm::log::warn(kLog, "first SWF frame produced", {{"w", frame->width}, {"h", frame->height}, {"nonzero", nonzero}});
    }
    return frame;
}

// Runs on the worker thread. Sizes come from the job, not from the members, because the owner may
// call set_dimensions meanwhile.
SwfFrame SwfPlayer::render_frame(const Job& job, std::optional<std::string>& over) {
    const uint32_t width = job.width, height = job.height;
    SwfFrame frame;
    frame.width = width;
    frame.height = height;
    bool copied = false;
    {
        // Held for stepping, rendering and reading back, so an event is delivered between frames
        // and never in the middle of one.
        std::lock_guard lock(mutex_);
        for (int i = 0; i < job.steps; ++i) player_->run_frame();
        player_->render();
        over = player_->over_budget();
        const uint32_t tex_w = player_->width(), tex_h = player_->height();
        // A texture larger than the job is accepted: the copy below then keeps only the first
        // width * 4 bytes of the first height rows.
        if (tex_w < width || tex_h < height) {
            vlm::log::error(kLog, "SWF texture is out of step with the logical size; copy skipped, empty frame returned",
                            {{"tex_w", tex_w}, {"tex_h", tex_h}, {"want_w", width}, {"want_h", height}});
            frame.rgba.assign(size_t(width) * height * 4, 0);
        } else {
            // The staging copy keeps the pitched rows; the frame takes width*4 of each.
            if (staging_.size() < size_t(padded_row_bytes_) * height_)
                staging_.assign(size_t(padded_row_bytes_) * height_, 0);
            player_->read_rgba_into(staging_.data(), padded_row_bytes_);
            copied = true;
        }
    }
    if (!copied) return frame;
    // The staging rows are padded to the pitch and the frame's are not. For a width of 100, each
    // row gives its first 400 bytes and the padding is skipped.
    frame.rgba.resize(size_t(width) * height * 4);
    for (uint32_t r = 0; r < height; ++r)
        std::copy_n(staging_.data() + size_t(r) * padded_row_bytes_, size_t(width) * 4,
                    frame.rgba.data() + size_t(r) * width * 4);
    if (chroma_key_) apply_chroma_key(frame, *chroma_key_);
    return frame;
}

// Needs rgba to hold width * height * 4 bytes and both sides to be at least 1. The match is exact:
// with key #FF00FF, a pixel of #FE00FF stays opaque, as do edge pixels blended with the
// background.
void apply_chroma_key(SwfFrame& frame, std::array<uint8_t, 3> key) {
    const uint32_t width = frame.width, height = frame.height;
    auto& px = frame.rgba;
    const size_t total = size_t(width) * height;
    auto is_key = [&](size_t i) { return px[i] == key[0] && px[i + 1] == key[1] && px[i + 2] == key[2]; };
    auto near_white = [&](size_t i) { return px[i] >= 240 && px[i + 1] >= 240 && px[i + 2] >= 240; };
    const uint32_t pre = g_pre_counter.fetch_add(1);
    // fetch_add returns the old count, so calls 0, 300, 600 and so on are measured; a full extra
    // pass on every frame would be costly.
    if (pre % 300 == 0) {
        size_t white = 0, exact = 0;
        for (size_t i = 0; i < total * 4; i += 4) {
            white += near_white(i);
            exact += is_key(i);
        }
        vlm::log::warn(kLog, "CHROMA_PRE",
                       {{"frame", pre}, {"key", hex(key)}, {"tl", hex_at(px, 0)},
                        {"tr", hex_at(px, (size_t(width) - 1) * 4)}, {"bl", hex_at(px, size_t(height - 1) * width * 4)},
                        {"br", hex_at(px, (total - 1) * 4)}, {"near_white_px", white}, {"exact_key_px", exact},
                        {"total_px", total}});
    }
    // Only alpha is cleared; the colour bytes keep the key value.
    for (size_t i = 0; i < total * 4; i += 4)
        if (is_key(i)) px[i + 3] = 0;
    const uint32_t post = g_post_counter.fetch_add(1);
    if (post % 300 == 0) {
        size_t residual = 0, white = 0, transparent = 0;
        for (size_t i = 0; i < total * 4; i += 4) {
            // Counts also the pixels that arrived with zero alpha, not only those keyed above.
            if (px[i + 3] == 0) {
                ++transparent;
            } else {
                residual += is_key(i);
                white += near_white(i);
            }
        }
        vlm::log::warn(kLog, "CHROMA_STATS",
                       {{"frame", post}, {"w", width}, {"h", height}, {"chroma", hex(key)},
                        {"residual_key_pixels", residual}, {"near_white_opaque", white},
                        {"transparent_pixels", transparent}, {"total_pixels", total}});
    }
}

vlm::Status SwfPlayer::send_event(SwfPlayerEvent event) {
    // Waits while the worker draws a frame, and keeps the movie's handlers from running alongside
    // run_frame.
    std::lock_guard lock(mutex_);
    if (auto* s = std::get_if<SelectionChanged>(&event)) {
        const std::vector<std::string> args{std::move(s->text)};
        player_->call_external("selectionChanged", args);
    } else if (auto* y = std::get_if<SystemChanged>(&event)) {
        const std::vector<std::string> args{std::move(y->text)};
        player_->call_external("systemChanged", args);
    } else if (auto* m = std::get_if<MouseMove>(&event)) {
        player_->handle_mouse({MouseEvent::Kind::Move, double(m->x), double(m->y), 0});
    } else if (auto* c = std::get_if<MouseClick>(&event)) {
        // Press and release are sent under the same lock, so no frame runs between them and the
        // movie cannot draw a pressed state from a click.
        player_->handle_mouse({MouseEvent::Kind::Press, double(c->x), double(c->y), 0});
        player_->handle_mouse({MouseEvent::Kind::Release, double(c->x), double(c->y), 0});
    }
    return {};
}

}  // namespace vlm_swf_runtime
