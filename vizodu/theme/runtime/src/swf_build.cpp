// The SWF build thread and the hand-over of players between managers.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/thread.h"
#include "vizodu/theme/runtime/counters.h"
#include "vizodu/theme/runtime/manager.h"
#include "vizodu/theme/swf_inspect.h"

namespace vlm_theme {

namespace {

using Clock = std::chrono::steady_clock;
using vlm_swf_runtime::kMaxPlayerSide;

// Elapsed whole milliseconds, rounded down. The steady clock does not run backwards, so for a past
// t the difference is not negative and the unsigned cast keeps its value.
uint64_t ms_since(Clock::time_point t) {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Brings a movie dimension into 1..kMaxPlayerSide. A content size of 0, for example, becomes 1, so
// no player is asked for an empty surface.
uint32_t side(uint32_t v) { return std::clamp<uint32_t>(v, 1, kMaxPlayerSide); }

std::string flags_text(const std::array<bool, 5>& v) {
    return fmt::format("[{}, {}, {}, {}, {}]", v[0], v[1], v[2], v[3], v[4]);
}

std::string sources_text(const std::array<std::string_view, 5>& v) {
    return fmt::format("[{}, {}, {}, {}, {}]", v[0], v[1], v[2], v[3], v[4]);
}

// Writes the bytes with owner-only permissions. The write's own error type is reduced to its
// vlm::Error base, so callers can print its chain like that of other failures.
vlm::Status write_movie(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    auto ok = vlm::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                     {.temp_name = {}, .mode = 0600});
    if (!ok) return vlm::fail(static_cast<const vlm::Error&>(ok.error()));
    return {};
}

// Makes a player on the GPU context of an existing one. The seed is used during this call only and
// keeps its owner. Both layers of shared_context() are tested, as either may be empty, and a
// missing create_shared is reported as an error, not called.
vlm::Result<PlayerPtr> create_on_seed(const SwfBuildServices& sv, const SwfThemePlayer& seed,
                                      const SwfPlayerParams& params) {
    auto ctx = seed.shared_context();
    if (!ctx || !*ctx) return vlm::fail("el reproductor semilla no es un SwfPlayer o su contexto no está disponible");
    if (!sv.create_shared) return vlm::fail("no hay constructor de reproductores compartidos");
    return sv.create_shared(*ctx, params);
}

}  // namespace

// Counts the slots that hold a player. Empty slots are normal: no player was handed in, or the
// slot's movie could not be shown.
int SwfPlayerSet::artwork_count() const {
    return int(std::count_if(artwork.begin(), artwork.end(), [](const PlayerPtr& p) { return p != nullptr; }));
}

// Sets just the two constructors and leaves the other fields at their defaults. When temp_root and
// diag_file are empty, swf_build_thread picks the process's temporary folder and a diagnostic file
// inside it.
SwfBuildServices default_swf_build_services() {
    SwfBuildServices s;
    s.create_own = [](const SwfPlayerParams& p) -> vlm::Result<PlayerPtr> {
        auto player = vlm_swf_runtime::SwfPlayer::create(p);
        if (!player) return vlm::fail(player.error());
        return PlayerPtr(std::move(*player));
    };
    // Takes the context by value and moves it into the new player, so the build needs no second
    // device for this one.
    s.create_shared = [](SwfGpuContext ctx, const SwfPlayerParams& p) -> vlm::Result<PlayerPtr> {
        auto player = vlm_swf_runtime::SwfPlayer::create_from_desc(std::move(ctx), p);
        if (!player) return vlm::fail(player.error());
        return PlayerPtr(std::move(*player));
    };
    return s;
}

void append_swf_diag_line(const std::filesystem::path& file, std::string_view text) {
    // An empty path turns the diagnostic file off. That happens when neither a diagnostic file nor
    // a temporary folder could be found.
    if (file.empty()) return;
    vlm_swf_runtime::write_swf_diag(file, std::string(text));
}

// ---- the thread body

std::optional<SwfPlayerSet> swf_build_thread(SwfBuildJob job) {
    // The job is owned by this function, players included. It returns nullopt when a needed
    // background player cannot be created, and the artwork players still in the job are then
    // destroyed with it. Other failures cost one slot: that slot stays empty in the returned set
    // and the build goes on.
    const uint32_t seq = job.seq;
    const auto started = Clock::now();
    const SwfBuildServices& sv = job.services;
    std::filesystem::path root = sv.temp_root;
    if (root.empty()) {
        // If this fails too, root stays empty. No movie can then be written, so each load below
        // fails with its own message, while slots without a movie still pass their players
        // through.
        if (auto dir = vlm::process_temp_dir()) root = *dir;
    }
    std::filesystem::path diag = sv.diag_file;
    if (diag.empty() && !root.empty()) diag = root / "vlm_swf_diag.txt";
    // Each build writes its movies into a folder of its own, removed once
    // they are loaded, so overlapping builds never read each other's files.
    // It is made with the first movie: a build without movies (the one that
    // carries the seed player through the start-up) makes and removes none,
    // which the window's thread waited for before its first frame.
    const std::filesystem::path folder = root.empty() ? std::filesystem::path() : root / fmt::format("swf-build-{}", seq);
    // Errors of making and removing the folder land here and are not read. A folder that could not
    // be made shows up as a failed write_movie.
    std::error_code ec;
    bool folder_made = false;
    // Called before each movie is written, but acts once. folder_made is set even if the creation
    // failed, so it is not tried again, and the later remove_all on an absent folder does no harm.
    auto make_folder = [&] {
        if (folder_made || folder.empty()) return;
        std::filesystem::create_directories(folder, ec);
        folder_made = true;
    };

    vlm::log::warn(kThemeLog, "[swf_build_thread] hilo de construcción iniciado",
                   {{"seq", seq}, {"thread_id", fmt::format("{}", std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000)}});
    append_swf_diag_line(diag, fmt::format("swf-build ENTER seq={}", seq));

    SwfPlayerSet set;

    // Background.
    if (!job.background_swf) {
        vlm::log::warn(kThemeLog, "[swf_build_thread] sin bytes SWF de fondo: el reproductor existente se devuelve sin recargar",
                       {{"seq", seq}});
        // Without a movie the player changes hands untouched. It may be null, and then the set has
        // no background either.
        set.background = std::move(job.background_player);
    } else {
        // With an empty folder this is a bare relative name, but written is then false, so nothing
        // is written to it or loaded from it.
        const auto path = folder / "vlm_background.swf";
        bool written = !folder.empty();
        if (written) {
            make_folder();
            if (auto ok = write_movie(path, *job.background_swf); !ok) {
                written = false;
                vlm::log::warn(kThemeLog, "[swf_build_thread] no se pudo escribir vlm_background.swf",
                               {{"seq", seq}, {"error", ok.error().chain()}});
            }
        }
        // From here the local variable owns the player. Unless it is moved into the set at the end
        // of this branch, it is destroyed on this thread.
        PlayerPtr player = std::move(job.background_player);
        const SwfPlayerParams params{std::nullopt, job.stage_w, job.stage_h};
        if (player) {
            vlm::log::warn(kThemeLog, "[swf_build_thread] reutilizando el reproductor de fondo existente", {{"seq", seq}});
        } else {
            // A raw pointer to the first artwork player of the job. The job keeps ownership, so
            // the same player can still be reused for its own slot in the loop below.
            SwfThemePlayer* seed = nullptr;
            for (auto& p : job.artwork_players)
                if (p) {
                    seed = p.get();
                    break;
                }
            const auto t0 = Clock::now();
            if (seed) {
                vlm::log::warn(kThemeLog,
                               "[swf_build_thread] create_player_gpu_shared: fondo sobre el dispositivo compartido, sin dispositivo propio",
                               {{"seq", seq}, {"w", params.width}, {"h", params.height}});
                auto made = create_on_seed(sv, *seed, params);
                // A failed shared creation does not fall back to a device of its own: the whole
                // build ends with nullopt. An artwork in the same position just loses its slot.
                if (!made) {
                    vlm::log::warn(kThemeLog, "[swf_build_thread] falló la creación compartida del fondo: construcción abortada",
                                   {{"seq", seq}, {"error", made.error().chain()}});
                    // Each early return has to remove the folder itself, because the common
                    // removal stands after the artwork loop.
                    if (folder_made) std::filesystem::remove_all(folder, ec);
                    return std::nullopt;
                }
                player = std::move(*made);
                vlm::log::warn(kThemeLog, "[swf_build_thread] fondo creado en el dispositivo compartido",
                               {{"seq", seq}, {"elapsed_ms", ms_since(t0)}});
            } else {
                vlm::log::warn(kThemeLog, "[swf_build_thread] ÚLTIMO RECURSO: sin semilla, el fondo abre un dispositivo propio",
                               {{"seq", seq}, {"w", params.width}, {"h", params.height}});
                // Written before the constructor runs and answered by a DESPUÉS or ERROR line
                // after it. A diagnostic file that stops at ANTES shows that the creation did not
                // return.
                append_swf_diag_line(diag, fmt::format("bg ÚLTIMO_RECURSO SwfPlayer::new ANTES w={} h={} seq={} - renderer ACTIVO",
                                                       params.width, params.height, seq));
                // An unset create_own is turned into an ordinary error, so it takes the same path
                // as a constructor that failed.
                auto made = sv.create_own ? sv.create_own(params) : vlm::Result<PlayerPtr>(vlm::fail("sin constructor"));
                if (!made) {
                    append_swf_diag_line(diag, fmt::format("bg SwfPlayer::new ERROR: {}", made.error().chain()));
                    vlm::log::warn(kThemeLog, "[swf_build_thread] falló la creación del fondo con dispositivo propio",
                                   {{"seq", seq}, {"error", made.error().chain()}, {"elapsed_ms", ms_since(t0)}});
                    if (folder_made) std::filesystem::remove_all(folder, ec);
                    return std::nullopt;
                }
                player = std::move(*made);
                append_swf_diag_line(diag, fmt::format("bg SwfPlayer::new DESPUÉS OK seq={}", seq));
                vlm::log::warn(kThemeLog, "[swf_build_thread] fondo creado con dispositivo propio",
                               {{"seq", seq}, {"elapsed_ms", ms_since(t0)}});
            }
        }
        // A reused player may still have the size of an earlier movie. For a new one this repeats
        // the size given in params.
        player->set_dimensions(job.stage_w, job.stage_h);
        const auto t0 = Clock::now();
        // A file that was not written counts as a failed load. Without this test a reused player
        // would go on to the set with its old movie.
        vlm::Status loaded = written ? player->load(path) : vlm::Status(vlm::fail("película no escrita"));
        vlm::log::warn(kThemeLog, "[swf_build_thread] carga del fondo completada",
                       {{"seq", seq}, {"elapsed_ms", ms_since(t0)}, {"ok", loaded.has_value()}});
        // A movie that did not load never shows another movie in its place.
        if (loaded) set.background = std::move(player);
    }

    // Artwork slots.
    for (size_t i = 0; i < 5; ++i) {
        const size_t slot = i + 1;
        if (!job.artwork_swf[i]) {
            // No movie for this slot: its player, or null, passes straight into the result without
            // a reload.
            set.artwork[i] = std::move(job.artwork_players[i]);
            continue;
        }
        const auto& movie = *job.artwork_swf[i];
        const auto content = get_swf_content_size(movie);
        const auto stage = read_swf_stage_size(movie);
        // The player gets the clamped content size and the log keeps the raw one. A movie whose
        // content size reads as 0 x 0 is therefore logged as 0 x 0 and built as 1 x 1.
        const uint32_t cw = side(content.first), ch = side(content.second);
        vlm::log::warn(kThemeLog, "[swf_build_thread] dimensiones del artwork",
                       {{"seq", seq}, {"slot", slot}, {"content_w", content.first}, {"content_h", content.second},
                        {"stage_w", stage.first}, {"stage_h", stage.second}});
        const auto path = folder / fmt::format("vlm_artwork{}.swf", slot);
        bool written = !folder.empty();
        if (written) {
            make_folder();
            if (auto ok = write_movie(path, movie); !ok) {
                written = false;
                vlm::log::warn(kThemeLog, "[swf_build_thread] no se pudo escribir el artwork",
                               {{"seq", seq}, {"slot", slot}, {"error", ok.error().chain()}});
            }
        }
        const SwfPlayerParams params{std::array<uint8_t, 3>{1, 2, 3}, cw, ch};
        // Taken out of the job before the seed search, so when the slot has no player the search
        // below cannot find one under its own index.
        PlayerPtr player = std::move(job.artwork_players[i]);
        if (player) {
            vlm::log::warn(kThemeLog, "[swf_build_thread] reutilizando el reproductor de artwork existente",
                           {{"seq", seq}, {"slot", slot}});
        } else {
            // The background already placed in the set is preferred as seed. The loop over the
            // job's artwork players runs only when there is none, for example because its movie
            // failed to load, and stops at the first player found.
            SwfThemePlayer* seed = set.background.get();
            for (size_t j = 0; !seed && j < 5; ++j)
                if (job.artwork_players[j]) seed = job.artwork_players[j].get();
            const auto t0 = Clock::now();
            if (seed) {
                vlm::log::warn(kThemeLog, "[swf_build_thread] create_player_gpu_shared: artwork sobre el dispositivo compartido",
                               {{"seq", seq}, {"slot", slot}, {"content_w", cw}, {"content_h", ch}});
                auto made = create_on_seed(sv, *seed, params);
                if (!made) {
                    vlm::log::warn(kThemeLog, "[swf_build_thread] falló la creación compartida del artwork",
                                   {{"seq", seq}, {"slot", slot}, {"error", made.error().chain()}});
                    // Leaves this slot empty and goes on with the next. The movie file already
                    // written goes with the folder after the loop.
                    continue;
                }
                player = std::move(*made);
                vlm::log::warn(kThemeLog, "[swf_build_thread] artwork creado en el dispositivo compartido",
                               {{"seq", seq}, {"slot", slot}, {"elapsed_ms", ms_since(t0)}});
            } else {
                vlm::log::warn(kThemeLog, "[swf_build_thread] ÚLTIMO RECURSO: sin semilla, el artwork abre un dispositivo propio",
                               {{"seq", seq}, {"slot", slot}, {"content_w", cw}, {"content_h", ch}});
                // Same pairing as for the background: an ANTES line without a DESPUÉS or ERROR
                // line for the same slot marks a creation that did not return.
                append_swf_diag_line(diag,
                                     fmt::format("art ÚLTIMO_RECURSO SwfPlayer::new ANTES slot={} w={} h={} seq={} - renderer ACTIVO",
                                                 slot, cw, ch, seq));
                auto made = sv.create_own ? sv.create_own(params) : vlm::Result<PlayerPtr>(vlm::fail("sin constructor"));
                if (!made) {
                    append_swf_diag_line(diag, fmt::format("art SwfPlayer::new ERROR slot={}: {}", slot, made.error().chain()));
                    vlm::log::warn(kThemeLog, "[swf_build_thread] falló la creación del artwork con dispositivo propio",
                                   {{"seq", seq}, {"slot", slot}, {"error", made.error().chain()},
                                    {"elapsed_ms", ms_since(t0)}});
                    continue;
                }
                player = std::move(*made);
                append_swf_diag_line(diag, fmt::format("art SwfPlayer::new DESPUÉS OK slot={} seq={}", slot, seq));
                vlm::log::warn(kThemeLog, "[swf_build_thread] artwork creado con dispositivo propio",
                               {{"seq", seq}, {"slot", slot}, {"elapsed_ms", ms_since(t0)}});
            }
        }
        // The size is set before the load for new and reused players alike, so a reused one does
        // not load the movie at its earlier size.
        player->set_dimensions(cw, ch);
        const auto t0 = Clock::now();
        vlm::Status loaded = written ? player->load(path) : vlm::Status(vlm::fail("película no escrita"));
        vlm::log::warn(kThemeLog, "[swf_build_thread] carga del artwork completada",
                       {{"seq", seq}, {"slot", slot}, {"elapsed_ms", ms_since(t0)}, {"ok", loaded.has_value()}});
        // On failure the player is dropped at the end of this pass, and the slot stays null in the
        // set.
        if (loaded) set.artwork[i] = std::move(player);
    }
    if (folder_made) std::filesystem::remove_all(folder, ec);

    const uint64_t total = ms_since(started);
    // Players whose movie failed have left the set, so what is left counts.
    const bool bg_ok = set.background != nullptr;
    const int art_ok = set.artwork_count();
    // EXIT OK says that the build ran to its end, not that each movie loaded. For that, read bg_ok
    // and art_ok: bg_ok=false art_ok=3 is a normal ending with three artworks and no background.
    append_swf_diag_line(diag, fmt::format("swf-build EXIT OK seq={} total_ms={} bg_ok={} art_ok={}", seq, total, bg_ok, art_ok));
    vlm::log::warn(kThemeLog, "[swf_build_thread] hilo terminado con éxito",
                   {{"seq", seq}, {"total_ms", total}, {"bg_ok", bg_ok}, {"art_ok", art_ok}});
    return set;
}

// ---- the handle

struct SwfBuildHandle::Shared {
    // Guards abandoned and result, and orders done against abandoned. Whichever side takes the
    // lock first decides: either the thread delivers its result, or the handle has given up and
    // the thread keeps it.
    std::mutex mutex;
    std::condition_variable changed;
    // Set under the mutex, after the result has been stored. It is atomic as well, so that
    // finished() can read it without taking the lock.
    std::atomic<bool> done{false};
    // Set by the handle when it stops waiting. The thread reads it once, at its end, to choose
    // between delivering and dropping the result.
    bool abandoned = false;
    // Filled by the thread if the build was not abandoned, and moved out by join_for.
    std::optional<SwfBuildResult> result;
};

struct SwfBuildHandle::ThreadBox {
    // The handle's thread_ pointer to this box is cleared once the thread has been joined or
    // detached, so a null pointer means there is nothing left to release.
    vlm::Thread thread;
};

// An empty handle has neither shared state nor a thread: finished() is false and join_for returns
// nullopt at once.
SwfBuildHandle::SwfBuildHandle() = default;
SwfBuildHandle::SwfBuildHandle(SwfBuildHandle&&) noexcept = default;
// The current thread has to be released before its pointers are overwritten, or it would be
// neither joined nor detached. The self-check keeps an assignment to itself from giving up its own
// build.
SwfBuildHandle& SwfBuildHandle::operator=(SwfBuildHandle&& other) noexcept {
    if (this != &other) {
        release();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

SwfBuildHandle::~SwfBuildHandle() { release(); }

// Lets go of the thread without waiting for a running build. A finished thread is joined, which
// takes just the end of its body; an unfinished one is marked abandoned and detached, and keeps
// the shared state alive through its own pointer.
void SwfBuildHandle::release() {
    if (!thread_ || !thread_->thread.joinable()) return;
    bool done = false;
    {
        // done and abandoned are settled under one lock. If the thread could finish between the
        // test and the mark, it would store a result that nobody collects.
        std::lock_guard lock(shared_->mutex);
        done = shared_->done;
        if (!done) shared_->abandoned = true;
    }
    if (done) thread_->thread.join();
    else thread_->thread.detach();
    thread_.reset();
}

// Starts the build and returns the handle that owns it. The lambda captures two shared pointers,
// so it can be copied without copying the job or its players, and the shared state outlives
// whichever side ends first.
vlm::Result<SwfBuildHandle> SwfBuildHandle::spawn(SwfBuildJob job) {
    auto shared = std::make_shared<Shared>();
    auto job_box = std::make_shared<SwfBuildJob>(std::move(job));
    auto thread = vlm::Thread::spawn("swf-build", [shared, job_box] {
        SwfBuildResult r;
        // Exceptions become an abnormal result here, so the steps below still run and a waiting
        // join_for is woken. Without the catch, done would stay false.
        try {
            r.set = swf_build_thread(std::move(*job_box));
        } catch (const std::exception& e) {
            r.abnormal = true;
            r.failure = e.what();
            vlm::log::error(kThemeLog, "[swf_build_thread] el hilo terminó de forma anormal", {{"error", e.what()}});
        } catch (...) {
            r.abnormal = true;
            r.failure = "excepción desconocida";
            vlm::log::error(kThemeLog, "[swf_build_thread] el hilo terminó de forma anormal");
        }
        // Declared outside the locked block on purpose: the players of an abandoned build are
        // destroyed after the mutex is free, not while it is held.
        std::optional<SwfBuildResult> dropped;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->abandoned) dropped = std::move(r);
            else shared->result = std::move(r);
            // Last step under the lock, so whoever sees done also finds the result in place.
            shared->done = true;
        }
        shared->changed.notify_all();
        // An abandoned build's players are released here, on this thread.
    });
    if (!thread) return vlm::fail(thread.error());
    SwfBuildHandle h;
    h.shared_ = std::move(shared);
    h.thread_ = std::make_unique<ThreadBox>(ThreadBox{std::move(*thread)});
    return h;
}

// Does not block, so it can be asked on each frame. The acquire load pairs with the store of done:
// after true, join_for finds its result without waiting.
bool SwfBuildHandle::finished() const { return shared_ && shared_->done.load(std::memory_order_acquire); }

// Waits up to limit for the result and consumes the handle's thread either way. nullopt means an
// empty handle or a timeout; a build that failed still yields a result, with its set empty or
// abnormal set. Join a handle once: afterwards thread_ is null.
std::optional<SwfBuildResult> SwfBuildHandle::join_for(std::chrono::milliseconds limit) {
    if (!shared_) return std::nullopt;
    std::unique_lock lock(shared_->mutex);
    // The predicate is tested before waiting, so a build that is already done succeeds even with a
    // limit of 0, and a wake-up without done does not end the wait.
    if (!shared_->changed.wait_for(lock, limit, [&] { return shared_->done.load(); })) {
        // Still under the lock, so the thread is certain to see the mark when it finishes and will
        // release its players itself.
        shared_->abandoned = true;
        lock.unlock();
        thread_->thread.detach();
        thread_.reset();
        return std::nullopt;
    }
    auto result = std::move(shared_->result);
    lock.unlock();
    // done is already set, so this waits for the last few steps of the thread and not for building
    // work.
    thread_->thread.join();
    thread_.reset();
    return result;
}

// ---- the manager's side

std::optional<SwfBuildResult> ThemeManager::join_build(SwfBuildHandle handle, std::string_view op) {
    // The handle came in by value, so it is used up here whatever the outcome. An empty return
    // tells the caller that the build was abandoned and its players will not come back.
    auto r = handle.join_for(build_services.join_limit);
    if (!r)
        vlm::log::warn(kThemeLog,
                       fmt::format("[{}] el hilo de construcción SWF no terminó en {} ms: abandonado (libera sus reproductores al acabar)",
                                   op, build_services.join_limit.count()));
    return r;
}

// Starts a new build from the stored movies and the players at hand. A build still in flight is
// waited for first, up to join_limit, so that its players can be reused. The new players do not
// arrive here: poll_pending_swf installs them once the thread is done.
vlm::Status ThemeManager::attach_gpu() {
    // fetch_add returns the value before the increment, so each attach gets its own number. It
    // names the build's folder and ties the log lines of both threads together.
    const uint32_t seq = counters::attaches.fetch_add(1);
    const uint64_t prior_age = swf_build_started_at ? ms_since(*swf_build_started_at) : 0;
    std::array<bool, 5> has_art{};
    for (size_t i = 0; i < 5; ++i) has_art[i] = artwork_swf_bytes[i].has_value();
    vlm::log::warn(kThemeLog, "[attach_gpu] entrada",
                   {{"seq", seq}, {"has_prior_thread", swf_build_handle.has_value()}, {"prior_age_ms", prior_age},
                    {"has_bg", background_swf_bytes.has_value()}, {"has_art", flags_text(has_art)}});

    // Stays empty if there was no earlier build, or if it timed out or failed. The choice below
    // then falls back to the manager's own players.
    SwfPlayerSet recovered;
    if (swf_build_handle) {
        // Taken out of the member before the wait, so the manager holds no handle to a build that
        // is being joined.
        SwfBuildHandle prior = std::move(*swf_build_handle);
        swf_build_handle.reset();
        vlm::log::warn(kThemeLog, "[attach_gpu] hilo previo en vuelo: esperándolo",
                       {{"seq", seq}, {"prior_age_ms", prior_age}});
        const auto t0 = Clock::now();
        auto r = join_build(std::move(prior), "attach_gpu");
        const uint64_t join_ms = ms_since(t0);
        if (r && r->set) {
            recovered = std::move(*r->set);
            vlm::log::warn(kThemeLog, "[attach_gpu] reproductores recuperados del hilo previo",
                           {{"seq", seq}, {"join_ms", join_ms}, {"bg_recovered", recovered.background != nullptr},
                            {"art_recovered", recovered.artwork_count()}});
        } else if (r && r->abnormal) {
            vlm::log::warn(kThemeLog, "[attach_gpu] el hilo previo terminó de forma anormal (informe arriba)",
                           {{"seq", seq}, {"join_ms", join_ms}});
        } else if (r) {
            vlm::log::warn(kThemeLog, "[attach_gpu] el hilo previo no devolvió nada (fallo interno)",
                           {{"seq", seq}, {"join_ms", join_ms}});
        }
    }

    SwfBuildJob job;
    // Not moved: the manager keeps its movies, so a later attach can build them again.
    job.background_swf = background_swf_bytes;
    job.artwork_swf = artwork_swf_bytes;
    // Fills one place of the job. A player recovered from the earlier build wins over the
    // manager's own; if neither exists, dest stays null and the build makes one when there is a
    // movie. The returned word goes to the log.
    auto choose = [](PlayerPtr& from_prior, PlayerPtr& own, PlayerPtr& dest) -> std::string_view {
        if (from_prior) {
            dest = std::move(from_prior);
            return "recovered";
        }
        if (own) {
            // From here until poll_pending_swf installs the result, the manager has no player in
            // this place.
            dest = std::move(own);
            return "self";
        }
        return "none→shared_seed";
    };
    const std::string_view bg_source = choose(recovered.background, swf_background, job.background_player);
    std::array<std::string_view, 5> art_sources;
    for (size_t i = 0; i < 5; ++i) art_sources[i] = choose(recovered.artwork[i], artwork_players[i], job.artwork_players[i]);
    // One player anywhere is enough to seed the others. With none, the first movie has to open a
    // device of its own.
    bool any = job.background_player != nullptr;
    for (auto& p : job.artwork_players) any = any || p != nullptr;
    if (!any)
        vlm::log::warn(kThemeLog, "[attach_gpu] sin reproductor semilla: puede correr el constructor con dispositivo propio",
                       {{"seq", seq}});
    vlm::log::warn(kThemeLog, "[attach_gpu] origen de los reproductores del nuevo hilo",
                   {{"seq", seq}, {"bg_source", bg_source}, {"art_sources", sources_text(art_sources)}});
    job.seq = seq;
    job.stage_w = 1024;
    job.stage_h = 768;
    // The job carries its own services, so the build works from the job alone and does not reach
    // back into the manager.
    job.services = build_services;
    const auto started = Clock::now();
    auto handle = SwfBuildHandle::spawn(std::move(job));
    if (!handle)
        return vlm::fail(fmt::format("hilo de construcción SWF: no se pudo lanzar: {}", handle.error().chain()));
    swf_build_handle = std::move(*handle);
    // Set after a successful start, with the time taken just before it. The poll derives the age
    // of the build from it.
    swf_build_started_at = started;
    vlm::log::warn(kThemeLog, "[attach_gpu] hilo lanzado; resultado esperado en poll_pending_swf", {{"seq", seq}});
    return {};
}

// Meant to be called repeatedly while a build runs. It returns true on the one call that installs
// a finished build's players; false covers no build, one still running, and one that failed.
bool ThemeManager::poll_pending_swf() {
    if (!swf_build_handle) {
        counters::in_flight.store(0, std::memory_order_release);
        return false;
    }
    // b is the number of earlier polls of this build, so the progress line appears at b = 0, 60,
    // 120 and so on.
    const uint32_t b = counters::in_flight.fetch_add(1);
    const uint64_t age = swf_build_started_at ? ms_since(*swf_build_started_at) : 0;
    const bool finished = swf_build_handle->finished();
    if (b % 60 == 0)
        vlm::log::warn(kThemeLog, "[poll_pending_swf] hilo de construcción en vuelo",
                       {{"in_flight_frames", b}, {"age_ms", age}, {"is_finished", finished}});
    // The same spacing applies to the warning: with the limit passed at b = 130, it is logged at b
    // = 180.
    if (age > 2000 && b % 60 == 0)
        vlm::log::warn(kThemeLog, "[poll_pending_swf] la construcción SWF tarda más de 2 s: posible bloqueo en la GPU o su driver",
                       {{"age_ms", age}, {"in_flight_frames", b}});
    if (!finished) return false;
    // Handle, start time and counter are cleared before the result is looked at, so a failed build
    // is reported once and not polled again.
    SwfBuildHandle handle = std::move(*swf_build_handle);
    swf_build_handle.reset();
    swf_build_started_at.reset();
    counters::in_flight.store(0, std::memory_order_release);
    // finished() was true, so a limit of zero is enough and the frame does not wait.
    auto r = handle.join_for(std::chrono::milliseconds(0));
    if (!r || r->abnormal) {
        vlm::log::warn(kThemeLog, "[poll_pending_swf] el hilo terminó de forma anormal (informe arriba): no se instalaron reproductores",
                       {{"total_in_flight_frames", b}});
        return false;
    }
    // An empty set without an exception means that the background player could not be created.
    if (!r->set) {
        vlm::log::warn(kThemeLog, "[poll_pending_swf] el hilo no devolvió nada: no se instalaron reproductores",
                       {{"total_in_flight_frames", b}});
        return false;
    }
    SwfPlayerSet& set = *r->set;
    const bool bg_ok = set.background != nullptr;
    const int art_ok = set.artwork_count();
    // Each place is overwritten, also with null: a movie that failed leaves its slot empty instead
    // of keeping an older player.
    swf_background = std::move(set.background);
    for (size_t i = 0; i < 5; ++i) artwork_players[i] = std::move(set.artwork[i]);
    vlm::log::warn(kThemeLog, "[poll_pending_swf] reproductores instalados",
                   {{"bg_ok", bg_ok}, {"art_ok", art_ok}, {"total_in_flight_frames", b}});
    return true;
}

// Hands the players over to another manager. A build in flight is waited for first, since it holds
// players taken from this manager. If it is abandoned or fails, what is still here is returned,
// which may be nothing.
SwfPlayerSet ThemeManager::take_swf_players() {
    if (swf_build_handle) {
        SwfBuildHandle handle = std::move(*swf_build_handle);
        swf_build_handle.reset();
        const auto t0 = Clock::now();
        vlm::log::warn(kThemeLog, "[take_swf_players] esperando el hilo de construcción en vuelo antes de transferir");
        auto r = join_build(std::move(handle), "take_swf_players");
        swf_build_started_at.reset();
        if (r && r->set && !r->abnormal) {
            SwfPlayerSet& thread_set = *r->set;
            vlm::log::warn(kThemeLog, "[take_swf_players] hilo completado: se usan sus reproductores",
                           {{"elapsed_ms", ms_since(t0)}, {"bg", thread_set.background != nullptr}});
            SwfPlayerSet out;
            // Chosen place by place: the build's player if there is one, otherwise the one left in
            // this manager. A build that delivered just artwork 2 thus still hands over the local
            // background.
            out.background = thread_set.background ? std::move(thread_set.background) : std::move(swf_background);
            for (size_t i = 0; i < 5; ++i)
                out.artwork[i] = thread_set.artwork[i] ? std::move(thread_set.artwork[i]) : std::move(artwork_players[i]);
            return out;
        }
        // Without r the wait timed out, and join_build has logged that already.
        if (r)
            vlm::log::warn(kThemeLog, "[take_swf_players] el hilo no devolvió nada o terminó de forma anormal: se usan los reproductores locales");
    }
    SwfPlayerSet out;
    out.background = std::move(swf_background);
    for (size_t i = 0; i < 5; ++i) out.artwork[i] = std::move(artwork_players[i]);
    vlm::log::warn(kThemeLog, "[take_swf_players] reproductores transferidos al nuevo gestor",
                   {{"bg_ok", out.background != nullptr}, {"art_ok", out.artwork_count()}});
    return out;
}

// The receiving end of take_swf_players. Each place is replaced, so a null in the set removes the
// player that was there.
void ThemeManager::install_swf_players(SwfPlayerSet set) {
    // Both counts are read before the moves below empty the set.
    const bool bg_ok = set.background != nullptr;
    const int art_ok = set.artwork_count();
    swf_background = std::move(set.background);
    for (size_t i = 0; i < 5; ++i) artwork_players[i] = std::move(set.artwork[i]);
    vlm::log::warn(kThemeLog, "[install_swf_players] reproductores instalados en el nuevo gestor",
                   {{"bg_ok", bg_ok}, {"art_ok", art_ok}});
}

}  // namespace vlm_theme
