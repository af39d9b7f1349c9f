/*
 * Decodes video and sound with ffmpeg child processes on worker threads and hands the newest frame
 * to the interface thread through a locked slot. A load first stops the old playback, then
 * advances the generation, looks up the tools, checks the file and starts the workers. Each worker
 * holds its own copies of the shared state, the stop token and the child registry, so it can
 * outlive both its playback and the player. Pause and mute are flags that the workers poll.
 * Stopped workers move to a retired list, which is joined when they have ended or, at destruction,
 * up to a deadline.
 */
#include "desktop/src/video/player.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_desktop::video {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_video::FrameSize;

using Token = std::shared_ptr<std::atomic<bool>>;
using Children = std::shared_ptr<vlm_video::ChildRegistry>;

std::atomic<bool> g_version_noted{false};

// The ffmpeg version goes to the debug log once per process, off the
// caller's thread so that it never holds up a playback.
void note_version_once(const fs::path& ffmpeg) {
    // The exchange tests and sets in one step, so two players loading at once still start a single
    // version run.
    if (g_version_noted.exchange(true)) return;
    // The path is captured by value because the detached thread may run on after the caller's copy
    // is gone.
    std::thread([ffmpeg] {
        auto run = vlm::run_capture(vlm_video::version_args(ffmpeg), vlm_video::kProbeTimeout);
        if (!run || !run->status.success()) return;
        std::string first = run->out.substr(0, run->out.find('\n'));
        if (!first.empty() && first.back() == '\r') first.pop_back();
        vlm::log::debug(kLogTarget, fmt::format("[video] ffmpeg: {}", first.empty() ? "(desconocido)" : first));
    }).detach();
}

// Runs on the thread that called the load, which waits for ffprobe to answer. A missing ffprobe, a
// failed run and an unreadable answer all give none, and the caller then picks its fallback size.
std::optional<FrameSize> probe_picture_size(const vlm_video::MediaTools& tools, const std::string& video,
                                            vlm_video::ChildRegistry& children) {
    if (!tools.ffprobe) return std::nullopt;
    auto out = vlm_video::run_probe(vlm_video::picture_size_probe_args(*tools.ffprobe, video), &children);
    if (!out) return std::nullopt;
    return vlm_video::parse_picture_size(*out);
}

std::string trimmed(std::string_view text) {
    const char* ws = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(ws) - first + 1));
}

// A stopped playback publishes nothing: the stop raises the token before
// it empties the slot under the same lock.
void publish(PlayerShared& shared, const std::atomic<bool>& stopped, const std::vector<std::uint8_t>& buffer,
             FrameSize size) {
    std::lock_guard lock(shared.slot_mu);
    // The token must be tested under the lock. Tested before it, a stop could raise the token and
    // empty the slot in between, and the old playback's frame would then appear in the emptied
    // slot.
    if (stopped.load()) return;
    auto& slot = shared.frame_slot;
    // A frame of unchanged size is copied into the slot's existing storage, which spares an
    // allocation of the whole picture for each frame.
    if (slot && slot->width == size.width && slot->height == size.height)
        std::copy(buffer.begin(), buffer.end(), slot->rgba.begin());
    else
        slot = VideoFrame{buffer, size.width, size.height};
    // The serial is stored after the pixels are in place and still under the lock, so a reader who
    // sees a new number and then locks the slot finds that frame or a later change.
    shared.frame_serial.store(++shared.frames_published);
}

bool readable_file(const std::string& path) {
    std::error_code ec;
    // Opening alone is not enough of a test, since some platforms let a folder be opened as a
    // stream; the open below then shows whether reading is permitted.
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

// The looping worker: one ffmpeg run per pass, the file started again at
// its end; five passes in a row without a frame give up.
void video_worker(std::shared_ptr<PlayerShared> shared, Token token, Children children, vlm_video::MediaTools tools,
                  std::string video, std::uint64_t gen) {
    const vlm_video::FramePacing pacing;
    // Raising the token is the normal way to stop; the generation also catches a worker whose
    // playback has been replaced. The token is this worker's own, since `stop` gives the player a
    // new one.
    auto ended = [&] { return token->load() || shared->generation.load() != gen; };
    std::uint32_t empty_passes = 0;
    for (;;) {
        if (ended()) return;
        if (shared->pause_flag.load()) {
            vlm::log::info(kLogTarget, "[video-worker] outer loop: pause_flag=true, waiting before spawn ffmpeg");
            while (shared->pause_flag.load() && !ended()) std::this_thread::sleep_for(pacing.paused_poll);
            vlm::log::info(kLogTarget, "[video-worker] outer loop: resuming after pause wait");
            if (ended()) return;
        }
        FrameSize size;
        {
            // Read again on each pass, which is how a new output size takes effect at the next
            // ffmpeg start. The lock covers just the copy, so a size change never waits for
            // decoding.
            std::lock_guard lock(shared->size_mu);
            size = shared->output_size;
        }
        size = vlm_video::clamp_output_size(size);
        // The first run of a series keeps ffmpeg's complaints, to be shown
        // when it gives no frame.
        const bool keep_errors = empty_passes == 0;
        auto child = vlm_video::RegisteredChild::spawn(vlm_video::preview_frame_args(tools.ffmpeg, video, size),
                                                       children.get(),
                                                       keep_errors ? vlm::Stdio::capture : vlm::Stdio::discard);
        if (!child) {
            vlm::log::error(kLogTarget, fmt::format("[video] spawn error: {}", child.error().chain()));
            return;
        }
        // One whole RGBA frame, 4 bytes a pixel: 320 x 240 takes 307,200 bytes. The width is
        // widened first so that the product is not computed in 32 bits. The size must equal the
        // one given to ffmpeg, or the stream would be cut at the wrong places.
        std::vector<std::uint8_t> buffer(std::size_t{size.width} * size.height * 4);
        std::uint64_t frames = 0;
        bool paused_before_frame = false;
        for (;;) {
            if (ended()) {
                child->kill();
                child->wait();
                return;
            }
            if (shared->pause_flag.load()) {
                vlm::log::info(kLogTarget, "[video-worker] inner loop: pause detected → kill ffmpeg + break to outer");
                child->kill();
                // Remembers that the user's pause, not the file, is why this pass gave no frame.
                paused_before_frame = frames == 0;
                break;
            }
            // Anything short of a full buffer ends the pass, so a partly read frame is never
            // published.
            if (vlm_video::fill_from_pipe(child->stdout_fd(), buffer, *token).result != vlm_video::FillResult::full)
                break;
            if (shared->generation.load() != gen) return;  // a newer playback owns the slot
            publish(*shared, *token, buffer, size);
            ++frames;
            vlm_video::sleep_unless_stopped(pacing.after_frame, *token);
        }
        // Reaps the child on the paths that left the loop by a break: a pause, a stop or the end
        // of the stream.
        child->wait();
        if (ended()) return;
        // A pass cut off by a pause before its first frame does not count as empty; otherwise
        // repeated pausing could use up the tries of a good file.
        if (paused_before_frame) continue;
        // One frame is enough to clear the count, so a file that plays is looped without limit and
        // only empty passes in a row add up.
        if (frames > 0) {
            empty_passes = 0;
            continue;
        }
        if (keep_errors) {
            const std::string said = trimmed(child->stderr_text());
            if (!said.empty())
                vlm::log::warn(kLogTarget, fmt::format("[video] ffmpeg stderr (intento por pipe sin frames): {}", said));
        }
        ++empty_passes;
        // The last allowed empty pass gives up here at once, without the retry delay. The thread
        // then ends and `playing` turns false.
        if (empty_passes >= pacing.max_empty_passes) {
            vlm::log::error(kLogTarget,
                            fmt::format("[video] abortando tras {} intentos sin frames", pacing.max_empty_passes));
            return;
        }
        // The delay is chosen from the number of empty passes so far, and a stop cuts it short.
        if (!vlm_video::sleep_unless_stopped(pacing.delay_before_retry(empty_passes), *token)) return;
    }
}

void wait_while_paused(PlayerShared& shared, const std::function<bool()>& ended) {
    while (shared.pause_flag.load() && !ended()) std::this_thread::sleep_for(50ms);
}

// The sound worker: the first sound stream decoded to 16-bit PCM by its own
// ffmpeg run and queued in 100 ms chunks, at most six ahead; the sound
// starts again when it has been heard to its end. A file without sound, or
// with a format that cannot give a chunk, plays silently.
void audio_worker(std::shared_ptr<PlayerShared> shared, Token token, Children children, vlm_video::MediaTools tools,
                  std::string video, std::uint64_t gen, AudioOutputFactory open_output) {
    // A `std::function` rather than a plain lambda type, because `wait_while_paused` takes it as
    // one. It refers to this function's locals and must not be kept beyond it.
    const std::function<bool()> ended = [&] { return token->load() || shared->generation.load() != gen; };
    if (ended() || !tools.ffprobe) return;
    auto probed = vlm_video::run_probe(vlm_video::audio_format_probe_args(*tools.ffprobe, video), children.get());
    if (!probed) return;
    const auto format = parse_preview_sound_format(*probed);
    if (!format || ended()) return;
    const std::size_t chunk_bytes = audio_chunk_bytes(*format);
    // The same chunk length goes to the sink and to the read buffer below, so the sink's count of
    // buffers matches the chunks read here.
    auto opened = open_output(*format, chunk_bytes);
    if (!opened) {
        vlm::log::error(kLogTarget,
                        fmt::format("[audio] no se pudo inicializar la salida de audio: {}", opened.error().chain()));
        return;
    }
    // `opened` owns the sink for the life of the worker, across passes and pauses; each return
    // below releases it.
    AudioSink& sink = **opened;
    std::vector<std::uint8_t> chunk(chunk_bytes);
    std::vector<std::int16_t> samples;
    for (;;) {
        if (shared->pause_flag.load() && !ended()) {
            vlm::log::info(kLogTarget, "[audio-worker] outer loop: pause_flag=true, waiting before spawn ffmpeg");
            wait_while_paused(*shared, ended);
            vlm::log::info(kLogTarget, "[audio-worker] outer loop: resuming after pause wait");
        }
        if (ended()) return;
        auto child = vlm_video::RegisteredChild::spawn(vlm_video::sound_args(tools.ffmpeg, video, *format),
                                                       children.get());
        if (!child) {
            vlm::log::error(kLogTarget, fmt::format("[audio] spawn error: {}", child.error().chain()));
            return;
        }
        // Bytes read in this pass, used after the loop to tell a silent stream from one worth
        // repeating.
        std::size_t heard = 0;
        bool paused = false;
        for (;;) {
            if (ended()) {
                child->kill();
                child->wait();
                // Dropping the queue makes the sound cease now; otherwise the chunks already
                // queued would play on after the stop.
                sink.stop();
                return;
            }
            if (shared->pause_flag.load()) {
                vlm::log::info(kLogTarget,
                               "[audio-worker] inner loop: pause detected → kill ffmpeg + sink.stop() + break to outer");
                child->kill();
                child->wait();
                // As with a stop, the queued chunks are dropped. The next pass starts a new
                // ffmpeg, so after a resume the sound begins again from the start of the file.
                sink.stop();
                paused = true;
                break;
            }
            // Muting keeps decoding and queuing at volume zero, so the sound keeps its place and
            // unmuting goes on from there. The flag is looked at once per chunk, and the tolerance
            // avoids setting an unchanged volume.
            const float volume = shared->mute_flag.load() ? 0.0f : 1.0f;
            if (std::abs(sink.volume() - volume) > 0.01f) sink.set_volume(volume);
            const auto fill = vlm_video::fill_from_pipe(child->stdout_fd(), chunk, *token);
            if (fill.result == vlm_video::FillResult::stopped) continue;  // seen at the top
            // Reached when the stream ended exactly on a chunk boundary and there is nothing left
            // to queue.
            if (fill.bytes == 0) break;
            heard += fill.bytes;
            // The last chunk may be short, so the sample count follows the bytes read; a lone odd
            // byte at the end is dropped, 5 bytes giving 2 samples.
            samples.resize(fill.bytes / 2);
            // The bytes come low byte first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives 65,535,
            // which the cast turns into -1.
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>(chunk[2 * i] | (chunk[2 * i + 1] << 8));
            // Holds back reading while six or more chunks are queued. A stop or a pause also ends
            // the wait, so neither has to wait for the queue to play down.
            while (sink.queued_buffers() > 5 && !token->load() && !shared->pause_flag.load())
                std::this_thread::sleep_for(20ms);
            sink.append(samples);
            // A short final chunk has been queued by now, so the end of the sound is not lost.
            if (fill.result == vlm_video::FillResult::ended) break;
        }
        child->wait();
        if (ended()) return;
        if (paused) continue;
        // A sound stream that gives no sample would start ffmpeg again and
        // again without end.
        if (heard == 0) return;
        // Lets the queued end of the file play before the next pass. The result can be ignored,
        // because a raised token is seen again at the top of the loop.
        sink.drain(*token);
    }
}

// The one-shot worker: the file once, then `finished_flag`. A playback
// that a newer one has replaced leaves the flag to the newer one.
void one_shot_worker(std::shared_ptr<PlayerShared> shared, Token token, Children children,
                     vlm_video::MediaTools tools, std::string video, std::uint64_t gen, FrameSize size) {
    // Used on failures as well as at the real end, so whoever waits for `finished` is not left
    // waiting by a file that cannot be played.
    auto finish = [&] {
        if (shared->generation.load() == gen) shared->finished_flag.store(true);
    };
    if (token->load()) return finish();
    auto child = vlm_video::RegisteredChild::spawn(vlm_video::one_shot_frame_args(tools.ffmpeg, video, size),
                                                   children.get());
    if (!child) {
        vlm::log::error(kLogTarget, fmt::format("[video] load_once: spawn ffmpeg error: {}", child.error().chain()));
        return finish();
    }
    std::vector<std::uint8_t> buffer(std::size_t{size.width} * size.height * 4);
    while (!token->load()) {
        const auto fill = vlm_video::fill_from_pipe(child->stdout_fd(), buffer, *token);
        if (fill.result == vlm_video::FillResult::stopped) break;
        // The end of the stream, perhaps with part of a frame in the buffer, which is dropped. The
        // last published frame stays in the slot.
        if (fill.result == vlm_video::FillResult::ended) {
            child->wait();
            return finish();
        }
        if (shared->generation.load() != gen) return;
        publish(*shared, *token, buffer, size);
        // At least 40 ms between frames, so at most 25 a second are shown.
        vlm_video::sleep_unless_stopped(40ms, *token);
    }
    // Reached after a stop: the child may still be running, so it is killed before the wait that
    // reaps it.
    child->kill();
    child->wait();
    finish();
}

}  // namespace

FfmpegPlayer::FfmpegPlayer(fs::path data_dir, bool native, AudioOutputFactory audio_output)
    : data_dir_(std::move(data_dir)),
      audio_output_(audio_output ? std::move(audio_output) : AudioOutputFactory(open_sdl_audio_sink)),
      shared_(std::make_shared<PlayerShared>()),
      token_(std::make_shared<std::atomic<bool>>(false)),
      children_(std::make_shared<vlm_video::ChildRegistry>()) {
    // The {0, 0} mark makes `load` ask ffprobe for the picture size before it starts the video
    // worker.
    if (native) shared_->output_size = {0, 0};
}

void FfmpegPlayer::start_worker(Worker& worker, const char* what, std::function<void(Token)> body) {
    // Assigning over a thread that is still joinable would terminate the program, so a leftover
    // one is retired first.
    if (worker.thread.joinable()) retire(worker);
    auto done = std::make_shared<std::atomic<bool>>(false);
    worker.done = done;
    worker.what = what;
    // `token_` is copied at this moment, so a playback must call `stop`, which installs a fresh
    // token, before it starts workers. `done` is raised after the body has returned, so a join
    // that follows it is brief.
    worker.thread = std::thread([body = std::move(body), token = token_, done] {
        body(token);
        done->store(true);
    });
}

void FfmpegPlayer::start_audio(const vlm_video::MediaTools& tools, const std::string& video, std::uint64_t gen) {
    // The capture holds copies and shared pointers, never `this`, since the worker may still be
    // running when the player is gone.
    start_worker(audio_, "[audio]",
                 [shared = shared_, children = children_, tools, video, gen, output = audio_output_](Token token) mutable {
                     audio_worker(std::move(shared), std::move(token), std::move(children), std::move(tools),
                                  std::move(video), gen, std::move(output));
                 });
}

namespace {

// Joins a worker that ends before `until`; otherwise leaves it to end by
// itself (its token is raised) and says so.
void join_until(FfmpegPlayer::Worker& worker, std::chrono::steady_clock::time_point until) {
    // A thread has no join with a time limit, so the `done` flag is polled up to the deadline
    // instead.
    if (!worker.thread.joinable()) return;
    while (!worker.done->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    if (worker.done->load()) {
        worker.thread.join();
        return;
    }
    vlm::log::warn(kLogTarget,
                   fmt::format("{} stop() timeout — worker no terminó en {}ms", worker.what, kStopWait.count()));
    // A joinable thread must not be destroyed, so one that is late is let go. It keeps its shared
    // state alive through its own pointers.
    worker.thread.detach();
}

}  // namespace

FfmpegPlayer::~FfmpegPlayer() {
    // `stop` moves both workers into `retired_`, so the loop below covers the current playback as
    // well as earlier ones.
    stop();
    // The program's end waits for the stopped workers, each of them seeing
    // the stop already, within one deadline.
    const auto until = std::chrono::steady_clock::now() + kStopWait;
    // The deadline is shared, not given to each worker: if the first takes 900 ms, about 100 ms
    // are left for the others.
    for (Worker& worker : retired_) join_until(worker, until);
}

void FfmpegPlayer::retire(Worker& worker) {
    // The test also does the joining: a finished thread must be joined before its entry is erased.
    // Workers still running are kept, so this does not wait for them.
    std::erase_if(retired_, [](Worker& old) {
        if (!old.done->load()) return false;
        old.thread.join();
        return true;
    });
    if (worker.thread.joinable()) retired_.push_back(std::move(worker));
    // Clears the `done` pointer, which makes `playing` false at once even while the retired thread
    // is still ending.
    worker = {};
}

void FfmpegPlayer::stop() {
    // Must come before the slot is emptied below; `publish` relies on this order to keep a late
    // frame out.
    token_->store(true);
    shared_->pause_flag.store(false);
    // The stopped playback's registry stays closed: a child it starts late
    // is killed at once. Its workers reap their killed ffmpeg themselves and
    // end on the raised token, so the caller's frame never waits for them.
    children_->kill_all();
    retire(audio_);
    retire(video_);
    reset_video_shared_slot();
    // A stopped one-shot counts as finished right away, without waiting for its worker to notice.
    // The exchange keeps a later stop of an idle player or of a looping playback from raising the
    // flag.
    if (std::exchange(one_shot_, false)) shared_->finished_flag.store(true);
    // The stopped playback keeps its raised token; the next one gets its own.
    token_ = std::make_shared<std::atomic<bool>>(false);
    // The old registry has been closed by `kill_all`, so the next playback's children need a new
    // one; the old workers still hold theirs.
    children_ = std::make_shared<vlm_video::ChildRegistry>();
}

void FfmpegPlayer::load(const fs::path& path, bool audio) {
    // Read before `stop`, which clears the pause flag.
    const bool was_paused = shared_->pause_flag.load();
    vlm::log::warn(kLogTarget, fmt::format("[FfmpegPlayer] load() path={} was_paused={} audio={}", path.string(),
                                           was_paused, audio));
    stop();
    // After `stop`, which raises this flag when it ends a one-shot playback.
    shared_->finished_flag.store(false);
    if (was_paused) {
        vlm::log::info(kLogTarget, "[FfmpegPlayer] load() restoring pause_flag=true after stop()");
        shared_->pause_flag.store(true);
    }
    // Advanced even if the load fails below, so a worker of the previous playback is out of date
    // in any case. A failed load leaves no worker running, and `playing` stays false.
    const std::uint64_t gen = ++shared_->generation;
    auto tools = vlm_video::find_media_tools(data_dir_);
    if (!tools) {
        vlm::log::error(kLogTarget,
                        fmt::format("[video] ffmpeg.exe no encontrado en: {}", (data_dir_ / "tools" / "ffmpeg").string()));
        return;
    }
    std::string video = vlm_video::program_path_text(path);
    if (!readable_file(video)) {
        vlm::log::warn(kLogTarget, fmt::format("[video] no se pudo abrir {} — se omite", video));
        return;
    }
    note_version_once(tools->ffmpeg);
    // The sound worker probes its own format and needs nothing from the picture size settled
    // below.
    if (audio) start_audio(*tools, video, gen);
    {
        std::lock_guard lock(shared_->size_mu);
        // Has to be settled before the video worker starts, because that worker reads this field
        // at the top of each pass.
        if (shared_->output_size == FrameSize{0, 0}) {
            if (auto size = probe_picture_size(*tools, video, *children_)) {
                vlm::log::debug(kLogTarget, fmt::format("[video] native dims: {}x{}", size->width, size->height));
                shared_->output_size = *size;
            } else {
                vlm::log::warn(kLogTarget, "[video] probe dims falló — usando 1920x1080 para modo native");
                shared_->output_size = kNativeFallback;
            }
        }
    }
    start_worker(video_, "[video]",
                 [shared = shared_, children = children_, tools = *tools, video = std::move(video),
                  gen](Token token) mutable {
                     video_worker(std::move(shared), std::move(token), std::move(children), std::move(tools),
                                  std::move(video), gen);
                 });
}

void FfmpegPlayer::load_once(const fs::path& path) {
    // Also clears a pause, which is not restored here as it is in `load`: a one-shot playback
    // starts unpaused.
    stop();
    shared_->finished_flag.store(false);
    const std::uint64_t gen = ++shared_->generation;
    auto tools = vlm_video::find_media_tools(data_dir_);
    if (!tools) {
        vlm::log::error(kLogTarget, fmt::format("[video] load_once: ffmpeg.exe no encontrado en: {}",
                                                (data_dir_ / "tools" / "ffmpeg").string()));
        // Unlike `load`, each failure here raises the flag, since the caller waits for the end of
        // this playback.
        shared_->finished_flag.store(true);
        return;
    }
    std::string video = vlm_video::program_path_text(path);
    if (!readable_file(video)) {
        vlm::log::warn(kLogTarget, fmt::format("[video] load_once: video no encontrado: {}", video));
        shared_->finished_flag.store(true);
        return;
    }
    // Without a size from the probe ffmpeg is asked for the fallback size,
    // so the stream is always cut into whole frames.
    const FrameSize size = probe_picture_size(*tools, video, *children_).value_or(kOneShotFallback);
    // The intro's sound plays whatever the preview's sound setting is;
    // only muting silences it.
    start_audio(*tools, video, gen);
    // Set after the early returns, so it marks a playback whose workers are really started; the
    // next `stop` uses it up.
    one_shot_ = true;
    start_worker(video_, "[video]",
                 [shared = shared_, children = children_, tools = *tools, video = std::move(video), gen,
                  size](Token token) mutable {
                     one_shot_worker(std::move(shared), std::move(token), std::move(children), std::move(tools),
                                     std::move(video), gen, size);
                 });
}

void FfmpegPlayer::pause() {
    if (shared_->pause_flag.load()) return;
    vlm::log::info(kLogTarget, "[FfmpegPlayer] pause() called — pause_flag → true");
    // Just sets the flag. The looping video worker and the sound worker see it on their next
    // check, kill their ffmpeg and wait, so the caller is not held up.
    shared_->pause_flag.store(true);
}

void FfmpegPlayer::resume() {
    if (!shared_->pause_flag.load()) return;
    vlm::log::info(kLogTarget, "[FfmpegPlayer] resume() called — pause_flag → false");
    // The waiting workers poll this flag and then start a new ffmpeg run, which is why playback
    // begins again from the start.
    shared_->pause_flag.store(false);
}

void FfmpegPlayer::set_video_output_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return;
    std::lock_guard lock(shared_->size_mu);
    // Stored as given; the looping worker limits its own copy with `clamp_output_size` when it
    // starts a pass.
    shared_->output_size = {width, height};
}

void FfmpegPlayer::reset_video_shared_slot() {
    std::lock_guard lock(shared_->slot_mu);
    shared_->frame_slot.reset();
    // `frames_published` is deliberately not reset: after frame 40 the serial goes to 0 and the
    // next frame is 41, so a reader cannot mistake a new playback's frame for one it already has.
    shared_->frame_serial.store(0);
}

std::optional<VideoFrame> FfmpegPlayer::try_read_frame() const {
    std::unique_lock lock(shared_->slot_mu, std::try_to_lock);
    // None means either a busy or an empty slot; `frame_serial` tells them apart without taking
    // the lock.
    if (!lock.owns_lock()) return std::nullopt;
    return shared_->frame_slot;
}

std::optional<VideoFrame> FfmpegPlayer::read_frame() const {
    // Waits while a worker copies a frame in. The returned copy is made before the lock is
    // released, so the caller may keep it as long as it likes.
    std::lock_guard lock(shared_->slot_mu);
    return shared_->frame_slot;
}

}  // namespace vlm_desktop::video
