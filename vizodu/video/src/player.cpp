/*
 * Plays video by running ffmpeg as a child process and reading raw pictures, four bytes a pixel,
 * from its pipe on a worker thread. The worker publishes pictures into a slot guarded by frame_mu,
 * and the caller copies one out when the published count has moved on. load() starts a worker that
 * replays the file until stopped, while load_once() starts one that goes through it a single time
 * and then raises finished_flag. Stopping raises stop_flag and kills the children; if workers are
 * still ending, the player takes a fresh PlayerShared and they keep the old one.
 */
#include "vizodu/video/player.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/executable.h"
#include "vizodu/video/sound_track.h"

namespace vlm_video {

namespace {

using namespace std::chrono_literals;
using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;
using Clock = std::chrono::steady_clock;

std::int64_t millis_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The query runs under the given registry, so kill_all() on it can end the query early. Only the
// first line is logged: without a line feed find() gives npos and substr() takes the whole text,
// and a trailing carriage return is cut.
void log_version(const fs::path& ffmpeg, ChildRegistry& children) {
    auto out = run_probe(version_args(ffmpeg), &children);
    if (!out) return;
    std::string_view text = *out;
    std::string line(text.substr(0, text.find('\n')));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    info(kLogTarget, "ffmpeg", {{"version", line.empty() ? std::string("(desconocido)") : line}});
}

// The version query runs once per process, started once the first video's
// first frame is out: it never competes with that frame for the processor.
void log_version_once(const fs::path& ffmpeg) {
    // The function-local static is built on the first call and destroyed at process exit, where
    // its destructor ends a query that is still running.
    static FfmpegVersionNote note;
    note.start(ffmpeg);
}

// Really opens the file instead of looking at its permissions. A directory also opens read-only,
// hence the second test. O_CLOEXEC keeps the descriptor out of an ffmpeg child that another thread
// may start at that moment.
bool readable(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    std::error_code ec;
    return !fs::is_directory(path, ec);
}

// Joins the threads that have ended and keeps the others.
void join_ended(std::vector<vlm::Thread>& threads) {
    // Only threads that report finished() are joined, so the caller is not held up by a worker
    // that is still winding down.
    std::erase_if(threads, [](vlm::Thread& t) {
        if (!t.finished()) return false;
        t.join();
        return true;
    });
}

void spawn_refused(const vlm::Error& e, const char* thread_name) {
    warn(kLogTarget, "[video] thread::spawn rechazado por el OS — continuando sin ese worker",
         {{"error", e.chain()}, {"thread_name", thread_name}});
}

}  // namespace

// The child is killed before the join, so the thread's read of its output ends and the thread can
// finish within the time given.
FfmpegVersionNote::~FfmpegVersionNote() {
    if (!thread_.joinable()) return;
    children_->kill_all();
    thread_.join_for(kProbeTimeout + 1s);
}

// A refused spawn does not throw, so call_once counts it as done and the query is not tried again.
// The lambda takes copies of the path and of children_, and so does not reach into this object.
void FfmpegVersionNote::start(const fs::path& ffmpeg) {
    std::call_once(once_, [&] {
        auto t = vlm::Thread::spawn("ffmpeg-version", [ffmpeg, children = children_] { log_version(ffmpeg, *children); });
        if (t) thread_ = std::move(*t);
        else spawn_refused(t.error(), "ffmpeg-version");
    });
}

// Trades buffers instead of copying pixels: the new picture goes into the slot and the slot's
// previous buffer comes back in rgba for the next read. With an empty slot there is nothing to
// hand back and rgba returns empty, so the caller must check its size before reading into it.
void PlayerShared::publish_moved(std::vector<std::uint8_t>& rgba, FrameSize size) {
    std::vector<std::uint8_t> previous;
    {
        std::lock_guard lock(frame_mu);
        if (frame_slot) {
            previous = std::exchange(frame_slot->rgba, std::move(rgba));
            frame_slot->width = size.width;
            frame_slot->height = size.height;
        } else {
            frame_slot = VideoFrame{std::move(rgba), size.width, size.height};
        }
        // The count changes under the same lock as the pixels, so a reader holding frame_mu sees
        // the number that belongs to the picture it copies.
        published.fetch_add(1);
        first_frame.store(true);
        gave_up.store(false);
    }
    rgba = std::move(previous);
}

MpvPlayer::MpvPlayer(std::filesystem::path data_dir)
    : data_dir_(std::move(data_dir)), shared_(std::make_shared<PlayerShared>()) {}

MpvPlayer::MpvPlayer() : MpvPlayer(vlm::platform::executable_folder()) {}

// The source is left with a null shared_, which is why the other methods test it. Running workers
// are not disturbed, because they hold their own reference to the same PlayerShared.
MpvPlayer::MpvPlayer(MpvPlayer&& other) noexcept
    : pacing(other.pacing),
      data_dir_(std::move(other.data_dir_)),
      shared_(std::move(other.shared_)),
      video_thread_(std::move(other.video_thread_)),
      audio_thread_(std::move(other.audio_thread_)),
      retired_(std::move(other.retired_)),
      once_(other.once_) {}

MpvPlayer& MpvPlayer::operator=(MpvPlayer&& other) noexcept {
    if (this != &other) {
        // This player's own threads must be stopped and handed on before the members are
        // overwritten, since the assignments below replace the handles to them.
        stop();
        let_stopped_threads_go();
        pacing = other.pacing;
        data_dir_ = std::move(other.data_dir_);
        shared_ = std::move(other.shared_);
        video_thread_ = std::move(other.video_thread_);
        audio_thread_ = std::move(other.audio_thread_);
        retired_ = std::move(other.retired_);
        once_ = other.once_;
    }
    return *this;
}

MpvPlayer::~MpvPlayer() {
    stop();
    let_stopped_threads_go();
}

// Joins the retired threads that have ended and hands the rest to a detached thread. The vector
// sits in a shared_ptr so that the handles are still owned here when the spawn is refused; they
// are then released on the calling thread.
void MpvPlayer::let_stopped_threads_go() {
    join_ended(retired_);
    if (retired_.empty()) return;
    auto held = std::make_shared<std::vector<vlm::Thread>>(std::exchange(retired_, {}));
    auto t = vlm::Thread::spawn("video-reap", [held]() mutable { held.reset(); });
    if (!t) {
        warn(kLogTarget, "[vp_diag] thread::spawn falló — esperando aquí los hilos detenidos",
             {{"error", t.error().chain()}});
        held.reset();
        return;
    }
    t->detach();
}

// stop_flag goes up before the children are killed. The other way round, a worker whose pipe had
// just closed could find the flag still down, take it for the end of a pass and start ffmpeg
// again.
void MpvPlayer::stop() {
    if (!shared_) return;
    shared_->stop_flag.store(true);
    shared_->pause_flag.store(false);
    // A worker blocked on a quiet pipe sees its child end at once; a child
    // it starts late is killed as it starts (the stopped registry stays closed).
    shared_->children.kill_all();
    {
        std::lock_guard lock(shared_->frame_mu);
        shared_->frame_slot.reset();
    }
    join_ended(retired_);
    // With no thread left the same state can serve again, so the registry is reopened and the flag
    // lowered. Lowering it while a worker still ran would let that worker carry on.
    if (!has_threads()) {
        shared_->children.reopen();
        shared_->stop_flag.store(false);
        return;
    }
    // The stopped threads end by themselves on the raised flag: this frame
    // does not wait for them. The next playback gets flags of its own.
    for (vlm::Thread* t : {&audio_thread_, &video_thread_})
        if (t->joinable()) retired_.push_back(std::move(*t));
    // The generation and published counts go on from their old values instead of starting over.
    // The output size is carried across too, because the next worker reads it from the new state.
    auto next = std::make_shared<PlayerShared>();
    next->generation.store(shared_->generation.load());
    next->published.store(shared_->published.load());
    // A one-shot playback stopped is over: whoever waits for its end goes on.
    next->finished_flag.store(once_ || shared_->finished_flag.load());
    next->output_size = output_size();
    shared_ = std::move(next);
}

// Takes effect at the next pass: the looping worker reads the size once before it starts ffmpeg.
// The one-shot decoder does not use it.
void MpvPlayer::set_output_size(std::uint32_t width, std::uint32_t height) {
    if (!shared_) return;
    std::lock_guard lock(shared_->size_mu);
    shared_->output_size = {width, height};
}

// The looping worker answers this by killing its child. The one-shot decoder does not look at the
// flag, though its audio worker is given it.
void MpvPlayer::pause() {
    if (shared_ && !shared_->pause_flag.load()) shared_->pause_flag.store(true);
}

void MpvPlayer::resume() {
    if (shared_ && shared_->pause_flag.load()) shared_->pause_flag.store(false);
}

FrameSize MpvPlayer::output_size() const {
    if (!shared_) return {};
    std::lock_guard lock(shared_->size_mu);
    return shared_->output_size;
}

// Written by the one-shot decoder once its probe is done; the looping worker leaves it alone.
FrameSize MpvPlayer::source_size() const {
    if (!shared_) return {};
    std::lock_guard lock(shared_->source_mu);
    return shared_->source_size;
}

// Copies the whole picture under the lock, even one the caller has already had; copy_new_frame()
// avoids that.
std::optional<VideoFrame> MpvPlayer::latest_frame() const {
    if (!shared_) return std::nullopt;
    std::lock_guard lock(shared_->frame_mu);
    return shared_->frame_slot;
}

// The first call gets 0 from fetch_add and returns 1, so 0 is not the id of the first state. The
// counter is atomic and shared by the whole process.
std::uint64_t PlayerShared::next_id() {
    static std::atomic<std::uint64_t> ids{0};
    return ids.fetch_add(1) + 1;
}

bool MpvPlayer::has_frame() const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->frame_mu);
    return shared_->frame_slot.has_value();
}

// The watch pairs the state's id with the count, because two states may reach the same count: a
// watch of {3, 10} still gets a picture from state 4 at count 10. On false neither out nor watch
// is touched. assign() lets out keep its memory between pictures of one size.
bool MpvPlayer::copy_new_frame(VideoFrame& out, FrameWatch& watch) const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->frame_mu);
    const std::uint64_t published = shared_->published.load();
    if (!shared_->frame_slot || (watch.player == shared_->id && watch.seen == published)) return false;
    watch = {shared_->id, published};
    out.width = shared_->frame_slot->width;
    out.height = shared_->frame_slot->height;
    out.rgba.assign(shared_->frame_slot->rgba.begin(), shared_->frame_slot->rgba.end());
    return true;
}

// The shared first half of load() and load_once(). once_ is set after stop(), which reads the old
// value to settle whether the ended playback counts as finished. The flags are also set after it,
// since stop() may have replaced shared_. An empty result means that nothing may be started.
std::optional<MpvPlayer::Start> MpvPlayer::begin_load(const std::string& path, bool once) {
    if (!shared_) shared_ = std::make_shared<PlayerShared>();
    stop();
    once_ = once;
    shared_->stop_flag.store(false);
    shared_->finished_flag.store(false);
    shared_->passes.store(0);
    shared_->first_frame.store(false);
    shared_->gave_up.store(false);
    // A worker carries the number of its load and compares it before publishing, so a picture from
    // an older load is dropped.
    shared_->generation.fetch_add(1);
    auto tools = find_media_tools(data_dir_);
    if (!tools) {
        vlm::log::error(kLogTarget, once ? "[load_once] ffmpeg.exe no encontrado" : "ffmpeg.exe no encontrado",
                        {{"path", (data_dir_ / "tools" / "ffmpeg").string()}, {"error", tools.error().chain()}});
        return std::nullopt;
    }
    Start start{std::move(*tools), program_path_text(path)};
    if (once) {
        std::error_code ec;
        if (!fs::is_regular_file(start.video, ec)) {
            warn(kLogTarget, "[load_once] video no encontrado", {{"path", start.video}});
            return std::nullopt;
        }
        debug(kLogTarget, "[load_once] iniciando reproducción única");
    } else {
        debug(kLogTarget, "Cargando video");
        if (!readable(start.video)) {
            warn(kLogTarget, "[video] no se pudo abrir — se omite", {{"path", start.video}});
            // This is how a file that cannot be opened is reported to the owner, which polls
            // gave_up() and can then show something else.
            shared_->gave_up.store(true);
            return std::nullopt;
        }
    }
    return start;
}

// The worker gets bare pointers into PlayerShared, and owner is what keeps them valid after stop()
// has swapped the player's own state. The gate is first_frame, raised with the first published
// picture. If the thread is refused, the video goes on without sound.
void MpvPlayer::start_audio(const Start& start) {
    SoundTrackStart sound;
    sound.ffmpeg = start.tools.ffmpeg;
    sound.ffprobe = start.tools.ffprobe;
    sound.video = start.video;
    sound.stop_flag = &shared_->stop_flag;
    sound.pause_flag = &shared_->pause_flag;
    sound.children = &shared_->children;
    sound.start_gate = &shared_->first_frame;
    sound.owner = shared_;
    auto t = vlm::Thread::spawn("video-audio", [sound = std::move(sound)]() mutable { video_audio_worker(std::move(sound)); });
    if (!t) {
        spawn_refused(t.error(), "video-audio");
        return;
    }
    audio_thread_ = std::move(*t);
}

void MpvPlayer::load(const std::string& path, bool with_audio) {
    auto start = begin_load(path, false);
    if (!start) return;
    if (with_audio) start_audio(*start);
    // The generation is read after begin_load() has raised it, so the worker carries the number of
    // this load.
    FrameWorkerStart worker{start->tools.ffmpeg, start->video, shared_, shared_->generation.load(), pacing};
    auto t = vlm::Thread::spawn("video-worker", [worker = std::move(worker)]() mutable { frame_worker(std::move(worker)); });
    if (!t) {
        spawn_refused(t.error(), "video-worker");
        return;
    }
    video_thread_ = std::move(*t);
}

// begin_load() lowers finished_flag, so each way out that starts no decoder has to raise it again,
// or a caller waiting for the end would wait on.
void MpvPlayer::load_once(const std::string& path, bool with_audio) {
    auto start = begin_load(path, true);
    if (!start) {
        shared_->finished_flag.store(true);
        return;
    }
    if (with_audio) start_audio(*start);
    OneShotStart decoder{start->tools.ffmpeg, start->tools.ffprobe, start->video, shared_, shared_->generation.load()};
    auto t = vlm::Thread::spawn("video-worker",
                                [decoder = std::move(decoder)]() mutable { one_shot_decoder(std::move(decoder)); });
    if (!t) {
        spawn_refused(t.error(), "video-worker");
        // Nothing will ever end this playback: whoever waits for it goes on.
        shared_->finished_flag.store(true);
        return;
    }
    video_thread_ = std::move(*t);
}

// ---- the looping frame worker

void frame_worker(FrameWorkerStart start) {
    // The worker's own start.shared keeps s valid after the player has moved on to another state.
    // Each turn of the outer loop is one ffmpeg run over the file; the inner loop reads its
    // pictures.
    PlayerShared& s = *start.shared;
    const auto started = Clock::now();
    warn(kLogTarget, "[vp_timing] worker spawneado", {{"elapsed_ms", 0}});
    std::uint32_t retries = 0;
    std::vector<std::uint8_t> buffer;
    while (true) {
        if (s.stop_flag.load()) return;
        while (s.pause_flag.load() && !s.stop_flag.load()) std::this_thread::sleep_for(start.pacing.paused_poll);
        // The pause wait also ends on a stop, so the flag is read again before a child is started.
        if (s.stop_flag.load()) return;
        FrameSize size;
        {
            std::lock_guard lock(s.size_mu);
            // The size is fixed for the whole pass, because ffmpeg is told it at the start and the
            // length of each read depends on it.
            size = clamp_output_size(s.output_size);
        }
        warn(kLogTarget, "[vp_timing] ffmpeg spawn → iniciando",
             {{"elapsed_ms", millis_since(started)}, {"w", size.width}, {"h", size.height}});
        s.passes.fetch_add(1);
        auto child = RegisteredChild::spawn(preview_frame_args(start.ffmpeg, start.video, size), &s.children);
        if (!child) {
            vlm::log::error(kLogTarget, "ffmpeg spawn falló", {{"error", child.error().chain()}});
            return;
        }
        warn(kLogTarget, "[vp_timing] ffmpeg spawneado OK", {{"elapsed_ms", millis_since(started)}});
        // The first factor is widened so that the product is not computed in 32 bits. At 1280 by
        // 720 a picture takes 3686400 bytes.
        const std::size_t frame_bytes = std::size_t{size.width} * size.height * 4;
        buffer.assign(frame_bytes, 0);
        std::uint32_t frames = 0;
        bool interrupted = false;  // ended by a pause: no verdict on the file
        while (true) {
            // The child is killed, not suspended, and the next pass uses the same kind of
            // arguments with no position in them, so playback does not resume where it was.
            if (s.pause_flag.load()) {
                child->kill();
                interrupted = true;
                break;
            }
            // The slot's last frame, handed back by the one published before,
            // is read into unless it had another size.
            if (buffer.size() != frame_bytes) buffer.assign(frame_bytes, 0);
            Fill fill = fill_from_pipe(child->stdout_fd(), buffer, s.stop_flag);
            if (fill.result == FillResult::stopped) {
                // The kill comes before wait(): ffmpeg may be blocked writing to a pipe that is no
                // longer read, and would then not exit by itself.
                child->kill();
                (void)child->wait();
                return;
            }
            if (fill.result == FillResult::ended) break;
            if (frames == 0)
                warn(kLogTarget, "[vp_timing] PRIMER FRAME decodificado por ffmpeg",
                     {{"elapsed_ms", millis_since(started)}, {"w", size.width}, {"h", size.height}});
            if (s.generation.load() != start.generation) return;  // a newer load owns the player
            s.publish_moved(buffer, size);
            if (++frames == 1) log_version_once(start.ffmpeg);
            // This sleep paces the playback. While the worker does not read, the pipe fills up and
            // ffmpeg has to wait.
            if (!sleep_unless_stopped(start.pacing.after_frame, s.stop_flag)) {
                child->kill();
                (void)child->wait();
                return;
            }
        }
        std::optional<int> exit_code = child->wait();
        if (s.stop_flag.load()) return;
        if (frames > 0 || interrupted) {
            // A pause (or a good pass) says nothing against the file.
            if (frames > 0) retries = 0;
            continue;
        }
        ++retries;
        // retries was raised just before, so a limit of 3 means two empty passes followed by a
        // wait and a third that gives up. A pass with a picture resets the count, while one paused
        // before its first picture leaves it as it was.
        if (retries >= start.pacing.max_empty_passes) {
            vlm::log::error(kLogTarget, "ffmpeg sin frames — abortando",
                            {{"retries", retries},
                             {"exit_code", exit_code ? fmt::format("{}", *exit_code) : std::string("none")},
                             {"w", size.width},
                             {"h", size.height},
                             {"path", start.video}});
            // Only the worker of the current load may report failure; a late one would condemn the
            // file loaded after it.
            if (s.generation.load() == start.generation) s.gave_up.store(true);
            return;
        }
        warn(kLogTarget, "[vp_worker] ffmpeg terminó sin frames — reintentando",
             {{"retries", retries},
              {"exit_code", exit_code ? fmt::format("{}", *exit_code) : std::string("none")},
              {"w", size.width},
              {"h", size.height}});
        if (!sleep_unless_stopped(start.pacing.delay_before_retry(retries), s.stop_flag)) return;
    }
}

// ---- the one-shot decoder

FrameSize probe_picture_size(const std::optional<fs::path>& ffprobe, const std::string& video,
                             ChildRegistry* children) {
    // Used when ffprobe is absent, when its run fails and when its answer cannot be parsed, so the
    // decoder has a size in each case.
    constexpr FrameSize fallback{960, 540};
    if (!ffprobe) return fallback;
    auto out = run_probe(picture_size_probe_args(*ffprobe, video), children);
    if (!out) return fallback;
    return parse_picture_size(*out).value_or(fallback);
}

void one_shot_decoder(OneShotStart start) {
    PlayerShared& s = *start.shared;
    const FrameSize size = probe_picture_size(start.ffprobe, start.video, &s.children);
    // The probe can take a while, and a stop that came meanwhile must not lead to a new child.
    if (s.stop_flag.load()) {
        s.finished_flag.store(true);
        return;
    }
    {
        std::lock_guard lock(s.source_mu);
        s.source_size = size;
    }
    auto child = RegisteredChild::spawn(one_shot_frame_args(start.ffmpeg, start.video, size), &s.children);
    if (!child) {
        vlm::log::error(kLogTarget, "[load_once] ffmpeg spawn falló", {{"error", child.error().chain()}});
        s.finished_flag.store(true);
        return;
    }
    const std::size_t frame_bytes = std::size_t{size.width} * size.height * 4;
    std::vector<std::uint8_t> buffer(frame_bytes, 0);
    std::uint32_t frames = 0;
    // Shared by both places where a stop is noticed. The child is killed and reaped before
    // finished_flag tells the waiting side that playback is over.
    auto stopped = [&] {
        child->kill();
        (void)child->wait();
        s.finished_flag.store(true);
    };
    while (true) {
        if (buffer.size() != frame_bytes) buffer.assign(frame_bytes, 0);
        Fill fill = fill_from_pipe(child->stdout_fd(), buffer, s.stop_flag);
        if (fill.result == FillResult::stopped) return stopped();
        if (fill.result == FillResult::ended) {
            auto code = child->wait();
            info(kLogTarget, "[load_once] video terminado",
                 {{"frames", frames}, {"exit_code", code ? fmt::format("{}", *code) : std::string("none")}});
            s.finished_flag.store(true);
            return;
        }
        // finished_flag is left alone here, since by now it belongs to the newer load.
        if (s.generation.load() != start.generation) return;
        s.publish_moved(buffer, size);
        if (++frames == 1) log_version_once(start.ffmpeg);
        // Waiting 33 ms after each picture gives at most about 30 a second; the time spent reading
        // and publishing comes on top.
        if (!sleep_unless_stopped(33ms, s.stop_flag)) return stopped();
    }
}

}  // namespace vlm_video
