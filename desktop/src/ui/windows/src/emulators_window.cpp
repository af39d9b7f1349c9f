/*
 * Keeps the state behind a window that lists emulators and downloads them, and works out what its
 * lists, cells and footer show. Slow work runs in detached threads that answer through channels,
 * which catalogue_step, collect_download_results and receive_logo_textures poll without blocking,
 * so they have to be called repeatedly. Queued indices become running downloads in
 * pump_download_queue, and their results end up in download_states. Selection, queue and download
 * maps all hold positions in the sorted catalogue, so its order must not change while they are in
 * use. reset_emulators_window begins each opening with none of the previous one's entries or
 * receivers.
 */
#include "desktop/src/ui/windows/emulators_window.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/thread.h"
#include "desktop/src/texts/format.h"
#include "vizodu/renderer/image_decode.h"

namespace vlm_desktop::ui {

namespace fs = std::filesystem;
using updater::EmuEntry;

namespace {

constexpr std::string_view kEmulatorsWindowTarget = "vlm_desktop::ui::windows";

// The window's jobs run detached, so that closing it never waits for the
// network; the program's exit waits for them here instead, so that none is
// still using the network library while the process ends.
struct RunningJobs {
    std::mutex mutex;
    std::condition_variable ended;
    // Jobs announced and not yet ended, read and written under the mutex. It spans all openings of
    // the window, not just the current one.
    std::size_t count = 0;
};

RunningJobs& running_jobs() {
    // Never destroyed: a job may end while the process's statics go.
    static RunningJobs* jobs = new RunningJobs;
    return *jobs;
}

// Starts fn on its own thread and returns at once; an error means that fn will not run. The job is
// counted before the thread exists, because counting inside the thread would let
// stop_emulator_jobs see zero while a job is about to begin.
vlm::Status spawn_detached(std::string name, std::function<void()> fn) {
    RunningJobs& jobs = running_jobs();
    {
        std::lock_guard lock(jobs.mutex);
        ++jobs.count;
    }
    auto thread = vlm::Thread::spawn(std::move(name), [&jobs, fn = std::move(fn)] {
        // Lowers the count from a destructor so that it also happens if fn leaves by an exception.
        // The notification is sent with the mutex held, so a waiter can't miss the change between
        // its check and its sleep.
        struct Ended {
            RunningJobs& jobs;
            ~Ended() {
                std::lock_guard lock(jobs.mutex);
                --jobs.count;
                jobs.ended.notify_all();
            }
        } ended{jobs};
        fn();
    });
    // Without a thread no Ended object will take the count back, so it is undone here; otherwise
    // stop_emulator_jobs would wait its whole timeout for a job that never ran.
    if (!thread) {
        std::lock_guard lock(jobs.mutex);
        --jobs.count;
        jobs.ended.notify_all();
        return std::unexpected(thread.error());
    }
    thread->detach();
    return {};
}

// Fills only the empty job slots and leaves supplied ones alone, so a caller can replace a single
// job and keep the real others. Calling it again on a complete set changes nothing, which is why
// it can precede each use.
EmulatorJobs with_defaults(EmulatorJobs jobs) {
    if (!jobs.fetch_catalogue || !jobs.fetch_logo || !jobs.download) {
        EmulatorJobs real = emulator_jobs(updater::UpdaterEnv{}, jobs.repaint);
        if (!jobs.fetch_catalogue) jobs.fetch_catalogue = std::move(real.fetch_catalogue);
        if (!jobs.fetch_logo) jobs.fetch_logo = std::move(real.fetch_logo);
        if (!jobs.download) jobs.download = std::move(real.download);
    }
    return jobs;
}

void repaint(const EmulatorsWindowState& state) {
    if (state.jobs.repaint) state.jobs.repaint();
}

}  // namespace

// Builds the jobs that do real work. The catalogue and logo jobs call wake after the fetch has
// returned, so that the window gets a chance to poll the channel. The download job doesn't call
// it; the progress board is given the repaint callback in reset_emulators_window.
EmulatorJobs emulator_jobs(updater::UpdaterEnv env, std::function<void()> wake) {
    EmulatorJobs jobs;
    jobs.fetch_catalogue = [env, wake](vlm::Sender<updater::CatalogueResult> sender) {
        // The lambda is mutable because the captured sender is moved out into the job, which a
        // const call operator would not allow.
        return spawn_detached("emu-catalogue", [env, wake, sender = std::move(sender)]() mutable {
            updater::catalogue_fetch_job(env, std::move(sender));
            if (wake) wake();
        });
    };
    jobs.fetch_logo = [env, wake](std::string url, vlm::Sender<updater::LogoBytes> sender) {
        return spawn_detached("emu-logo", [env, wake, url = std::move(url), sender = std::move(sender)]() mutable {
            updater::http_get_no_cache_job(env, std::move(url), std::move(sender));
            if (wake) wake();
        });
    };
    jobs.download = [env](updater::EmulatorDownloadRequest request) {
        // The whole env is replaced by the one given to emulator_jobs, but the language belongs to
        // the request, set by start_emulator_download, so it is saved and put back.
        const std::int64_t language = request.env.language;
        request.env = env;
        request.env.language = language;
        return spawn_detached("emu-download", [request = std::move(request)]() mutable {
            updater::emulator_download_job(std::move(request));
        });
    };
    // Moved last: the lambdas above have already taken their own copies of wake.
    jobs.repaint = std::move(wake);
    return jobs;
}

// ---- Entry properties.

bool is_others_entry(const EmuEntry& entry) {
    // The tab value decides first, then the destination folder. An empty destination counts as a
    // main entry, and anything not starting with the ten characters of the Emulators folder and
    // its separator counts as others. So "Emulators/Foo" gives false, while "Tools/Foo", nine
    // characters long, gives true by the length check alone. The comparison is case-sensitive.
    if (entry.tab == "others") return true;
    const std::string_view d = entry.dest_relative;
    if (d.empty()) return false;
    if (d.size() < 10) return true;
    const std::string_view head = d.substr(0, 10);
    return head != "Emulators/" && head != "Emulators\\";
}

// The reference points into the entry, so it must not outlive it.
const std::string& entry_display_text(const EmuEntry& entry) {
    return entry.display_name.empty() ? entry.name : entry.display_name;
}

bool entry_downloadable(const EmuEntry& entry) { return updater::is_downloadable(entry); }

bool entry_installed(const fs::path& install_folder) {
    // The error_code overload keeps an unreadable or missing path from throwing; both simply count
    // as not installed.
    std::error_code ec;
    return fs::is_directory(install_folder, ec);
}

// ---- Host.

void sort_catalogue_for_display(std::vector<EmuEntry>& catalogue) {
    if (catalogue.size() < 2) return;
    // Lower-cased keys are computed once per entry instead of at each comparison, and paired with
    // the old position so that the entries themselves move only once, after sorting. The sort is
    // stable, so entries with equal names keep their catalogue order.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(catalogue.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i)
        keys.emplace_back(vlm::text::unicode_lower(entry_display_text(catalogue[i])), i);
    // Byte order (std::string compares as unsigned bytes through char_traits).
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<EmuEntry> sorted;
    sorted.reserve(catalogue.size());
    // Each old position occurs in exactly one key, so no entry is moved from twice.
    for (const auto& k : keys) sorted.push_back(std::move(catalogue[k.second]));
    catalogue = std::move(sorted);
}

// Starts a fresh opening: results of earlier jobs can no longer arrive, since their receivers are
// dropped. The cancel flags are forgotten without being set, so this alone stops no download. The
// job functions and the language are kept.
void reset_emulators_window(EmulatorsWindowState& state) {
    state.logo_requested.clear();
    state.logo_receivers.clear();
    state.catalogue_state = {};
    state.catalogue.clear();
    state.catalogue_receiver.reset();
    state.batch_active = false;
    state.download_states.clear();
    state.download_receivers.clear();
    state.download_cancels.clear();
    state.logo_textures.clear();
    state.selection.clear();
    state.queue.clear();
    // Jobs of the previous opening keep their own board.
    state.progress = std::make_shared<updater::ProgressBoard>(state.jobs.repaint);
    // Both ways of closing, emulators_close_request and stop_all_downloads, clear this flag again.
    state.ready = true;
    state.search_text.clear();
    state.tab_others = false;
    state.scroll_emulators = state.scroll_others = 0;
    state.scroll_request_emulators.reset();
    state.scroll_request_others.reset();
    state.catalogue_just_loaded = false;
    state.min_height.reset();
}

namespace {

void catalogue_arrived(EmulatorsWindowState& state, updater::CatalogueResult& result) {
    if (!result.has_value()) {
        state.catalogue_state = {CatalogueState::Kind::Failed, result.error()};
        return;
    }
    std::vector<EmuEntry> entries;
    entries.swap(result.value());
    state.jobs = with_defaults(std::move(state.jobs));
    for (const EmuEntry& e : entries) {
        // Logos are tracked by entry name, so two entries with the same name share one request,
        // and an entry without a logo address makes none.
        if (e.logo.empty() || state.logo_requested.contains(e.name)) continue;
        auto [tx, rx] = vlm::unbounded_channel<updater::LogoBytes>();
        state.logo_requested.insert(e.name);
        if (auto started = state.jobs.fetch_logo(e.logo, std::move(tx)); !started)
            vlm::log::warn(kEmulatorsWindowTarget, fmt::format("[DC] logo de {}: {}", e.name, started.error().chain()));
        // Stored even if the job failed to start: receive_logo_textures then gets no value from
        // the channel and skips the entry, so a missing logo never fails the catalogue.
        state.logo_receivers.insert_or_assign(e.name, std::move(rx));
    }
    // Sorting comes before the entries reach the state, because from then on their positions serve
    // as indices for the selection, the queue and the downloads.
    sort_catalogue_for_display(entries);
    state.catalogue = std::move(entries);
    state.catalogue_state = {CatalogueState::Kind::Loaded, {}};
    state.catalogue_just_loaded = true;
}

}  // namespace

// Makes at most one transition per call and never waits: NotLoaded to Loading, then Loading to
// Loaded or Failed. The last two stay as they are here until the catalogue state is set anew.
void catalogue_step(EmulatorsWindowState& state) {
    switch (state.catalogue_state.kind) {
        case CatalogueState::Kind::NotLoaded: {
            // Set before the job is started, so that the next call polls for the answer instead of
            // starting a second fetch.
            state.catalogue_state = {CatalogueState::Kind::Loading, {}};
            state.jobs = with_defaults(std::move(state.jobs));
            auto [tx, rx] = vlm::unbounded_channel<updater::CatalogueResult>();
            if (auto started = state.jobs.fetch_catalogue(std::move(tx)); !started)
                vlm::log::warn(kEmulatorsWindowTarget, fmt::format("[DC] catálogo: {}", started.error().chain()));
            // A job that could not start dropped its end: the next poll fails it.
            state.catalogue_receiver = std::move(rx);
            break;
        }
        case CatalogueState::Kind::Loading: {
            if (!state.catalogue_receiver) return;
            auto got = state.catalogue_receiver->try_recv();
            // Empty means that the job may still answer, so the receiver has to be kept. Any other
            // status settles the fetch, and the receiver is dropped below.
            if (got.status() == vlm::RecvStatus::empty) return;
            state.catalogue_receiver.reset();
            // The sending end went away without an answer, so there is no error text from the job
            // and the general catalogue message is shown.
            if (!got) {
                state.catalogue_state = {CatalogueState::Kind::Failed, std::string(updater::kCatalogueError)};
                return;
            }
            catalogue_arrived(state, got.value());
            break;
        }
        case CatalogueState::Kind::Loaded:
        case CatalogueState::Kind::Failed:
            break;
    }
}

void collect_download_results(EmulatorsWindowState& state) {
    // Changes are gathered here and applied after the loop, so that the maps are not altered while
    // they are being walked.
    std::vector<std::pair<CatalogueIndex, DownloadState>> arrived;
    for (const auto& [index, s] : state.download_states) {
        if (s.kind != DownloadState::Kind::Running) continue;
        auto rx = state.download_receivers.find(index);
        // A running entry without a receiver could never finish, and would keep emulators_busy
        // true for good, so it is turned into a failure.
        if (rx == state.download_receivers.end()) {
            arrived.emplace_back(index, DownloadState{DownloadState::Kind::Failed, std::string(ui_texts(state.language).download_ended_silently)});
            continue;
        }
        auto got = rx->second.try_recv();
        if (got.status() == vlm::RecvStatus::empty) continue;
        // Three outcomes remain: the channel closed with no result, a result that succeeded, or a
        // result that carries the job's own error text.
        if (!got) {
            arrived.emplace_back(index, DownloadState{DownloadState::Kind::Failed, std::string(ui_texts(state.language).download_ended_silently)});
        } else if (*got) {
            arrived.emplace_back(index,
                                 DownloadState{DownloadState::Kind::Done, {}, (*got)->verified, (*got)->kept_beside});
        } else {
            arrived.emplace_back(index, DownloadState{DownloadState::Kind::Failed, got->error()});
        }
    }
    for (auto& [index, s] : arrived) {
        // The finished state stays in the map after its receiver and cancel flag are gone. That is
        // what stops queueable from offering the same entry again in this opening.
        state.download_states[index] = std::move(s);
        state.download_receivers.erase(index);
        state.download_cancels.erase(index);
    }
}

std::size_t running_downloads(const EmulatorsWindowState& state) {
    return static_cast<std::size_t>(std::count_if(state.download_states.begin(), state.download_states.end(),
                                                  [](const auto& s) { return s.second.kind == DownloadState::Kind::Running; }));
}

// Waiting entries count as well as running ones, so the short gap between one download ending and
// the next starting doesn't look idle.
bool emulators_busy(const EmulatorsWindowState& state) { return running_downloads(state) > 0 || !state.queue.empty(); }

// Returns true when the window may close. While downloads run or wait it forces the window to stay
// shown and raises the question about stopping them; the answer that stops them is
// stop_all_downloads.
bool emulators_close_request(EmulatorsWindowState& state, bool& show_window, bool& show_stop_downloads) {
    if (emulators_busy(state)) {
        show_window = true;
        show_stop_downloads = true;
        return false;
    }
    show_window = false;
    state.ready = false;
    return true;
}

void open_emulators_window(EmulatorsWindowState& state, bool& show_window) {
    state.center_request = true;
    show_window = true;
}

void stop_all_downloads(EmulatorsWindowState& state, bool& show_window, bool& show_stop_downloads) {
    // The queue goes first, so that no later pump starts a waiting entry. Running jobs are only
    // signalled through their cancel flags and not waited for, so they may go on for a while after
    // the window has closed.
    state.queue.clear();
    for (auto& [index, cancel] : state.download_cancels)
        if (cancel) cancel->store(true);
    show_stop_downloads = false;
    show_window = false;
    state.ready = false;
    state.progress->reset_downloaded_bytes_total();
}

// Cancels the downloads and waits for the detached jobs, returning false if some still run at the
// timeout. Catalogue and logo jobs are waited for too, though they have no cancel flag here, so a
// slow fetch can use up the whole time. With no job running it returns true at once.
bool stop_emulator_jobs(EmulatorsWindowState& state, std::chrono::milliseconds timeout) {
    state.queue.clear();
    for (auto& [index, cancel] : state.download_cancels)
        if (cancel) cancel->store(true);
    RunningJobs& jobs = running_jobs();
    std::unique_lock lock(jobs.mutex);
    return jobs.ended.wait_for(lock, timeout, [&] { return jobs.count == 0; });
}

std::size_t emulator_jobs_running() {
    RunningJobs& jobs = running_jobs();
    std::lock_guard lock(jobs.mutex);
    return jobs.count;
}

// Drops only what is waiting; running downloads carry on to their end.
void cancel_download_queue(EmulatorsWindowState& state, bool& show_cancel_queue) {
    state.queue.clear();
    show_cancel_queue = false;
}

// ---- Body.

namespace {

// Looks for the filter as a substring, ignoring case, in the shown name, the systems and the note
// for the current language. An empty filter matches everything.
bool matches_filter(const EmuEntry& e, std::string_view filter, std::uint8_t language) {
    if (filter.empty()) return true;
    const std::string needle = vlm::text::unicode_lower(filter);
    if (vlm::text::unicode_lower(entry_display_text(e)).find(needle) != std::string::npos) return true;
    for (const auto& s : e.systems)
        if (vlm::text::unicode_lower(s).find(needle) != std::string::npos) return true;
    const std::string_view note = updater::map_lookup_by_short_key(e, updater::language_code(language));
    return !note.empty() && vlm::text::unicode_lower(note).find(needle) != std::string::npos;
}

}  // namespace

std::vector<VisibleEntry> emulators_visible_list(const std::vector<EmuEntry>& catalogue, bool tab_others,
                                                 std::string_view filter, std::uint8_t language) {
    // Each result holds the position in the full catalogue, not in this list, plus a pointer into
    // the catalogue, so the list is valid only until the catalogue is changed.
    std::vector<VisibleEntry> out;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const EmuEntry& e = catalogue[i];
        if (is_others_entry(e) != tab_others) continue;
        // Featured entries are left out of the main tab's list because featured_section supplies
        // them by level. In the others tab the level is ignored.
        if (!tab_others && e.featured_level != 0) continue;
        if (!matches_filter(e, filter, language)) continue;
        out.push_back({i, &e});
    }
    return out;
}

std::vector<VisibleEntry> featured_section(const std::vector<EmuEntry>& catalogue, std::uint8_t level) {
    std::vector<VisibleEntry> out;
    for (std::size_t i = 0; i < catalogue.size(); ++i)
        if (!is_others_entry(catalogue[i]) && catalogue[i].featured_level == level) out.push_back({i, &catalogue[i]});
    return out;
}

bool has_featured_entries(const std::vector<EmuEntry>& catalogue) {
    return std::any_of(catalogue.begin(), catalogue.end(),
                       [](const EmuEntry& e) { return !is_others_entry(e) && e.featured_level != 0; });
}

std::optional<float> keyboard_scroll(float offset, std::size_t rows, float viewport, const ScrollKeys& keys) {
    if (!keys.any()) return std::nullopt;
    // The furthest offset, or 0 when all rows fit the viewport. Keys pressed together apply one
    // after another from the result so far. With a maximum of 900, a viewport of 300 and an offset
    // of 700, page down reaches 1000 and is held at 900.
    const float max = std::max(static_cast<float>(rows) * kEmuRowHeight - viewport, 0.0f);
    float o = offset;
    if (keys.home) o = 0;
    if (keys.end) o = max;
    if (keys.page_up) o = std::max(o - viewport, 0.0f);
    if (keys.page_down) o = std::min(o + viewport, max);
    if (keys.up) o = std::max(o - kEmuRowHeight, 0.0f);
    if (keys.down) o = std::min(o + kEmuRowHeight, max);
    return o;
}

void selection_keys(std::set<CatalogueIndex>& selection, const std::vector<VisibleEntry>& visible, bool ctrl_a,
                    bool ctrl_d) {
    // Selecting adds the visible entries and keeps those hidden by the filter, whereas clearing
    // removes both. With both keys down clearing comes last and wins.
    if (ctrl_a)
        for (const auto& v : visible) selection.insert(v.index);
    if (ctrl_d) selection.clear();
}

std::string short_failure_text(std::string_view failure) {
    // A failure naming a status code shrinks to that code: "status code 404 Not Found" becomes
    // "HTTP 404". If no digit follows, the text is just "Error".
    constexpr std::string_view kStatus = "status code ";
    if (const auto at = failure.find(kStatus); at != std::string_view::npos) {
        std::string digits;
        for (std::size_t i = at + kStatus.size(); i < failure.size() && failure[i] >= '0' && failure[i] <= '9'; ++i)
            digits.push_back(failure[i]);
        return digits.empty() ? std::string("Error") : "HTTP " + digits;
    }
    // Lengths are in bytes. Up to 22 bytes are returned whole; longer texts keep at most 20 and
    // gain an ellipsis of 3 bytes, so the result never exceeds 23.
    if (failure.size() < 23) return std::string(failure);
    // The cut moves back while the first dropped byte is a UTF-8 continuation byte, so no
    // character is split. If a two-byte character occupies bytes 19 and 20, the cut goes from 20
    // to 19 and the character is dropped whole.
    std::size_t cut = 20;
    while (cut > 0 && (static_cast<unsigned char>(failure[cut]) & 0xC0) == 0x80) --cut;
    return std::string(failure.substr(0, cut)) + "\u2026";
}

// A download state from this opening outranks everything else; a null state means there is none.
// Then an installed folder outranks a place in the queue, and only after that does being
// downloadable matter.
EmuCell card_cell(const DownloadState* state, bool installed, bool queued, bool downloadable) {
    if (!state) {
        if (installed) return EmuCell::OpenFolder;
        if (queued) return EmuCell::Queued;
        return downloadable ? EmuCell::Download : EmuCell::Nothing;
    }
    switch (state->kind) {
        case DownloadState::Kind::Running: return EmuCell::Progress;
        case DownloadState::Kind::Done: return EmuCell::Installed;
        case DownloadState::Kind::Failed: return EmuCell::Retry;
    }
    return EmuCell::Nothing;
}

// Differs from card_cell in two cases: an entry that can't be downloaded offers its website if it
// has one, and a failed download gives Failed instead of Retry.
EmuCell row_cell(const DownloadState* state, bool installed, bool queued, bool downloadable, bool has_homepage) {
    if (!state) {
        if (installed) return EmuCell::OpenFolder;
        if (queued) return EmuCell::Queued;
        if (!downloadable) return has_homepage ? EmuCell::Website : EmuCell::Nothing;
        return EmuCell::Download;
    }
    const EmuCell c = card_cell(state, installed, queued, downloadable);
    return c == EmuCell::Retry ? EmuCell::Failed : c;
}

bool homepage_openable(std::string_view homepage) {
    const std::string lower = vlm::text::ascii_lower(homepage.substr(0, 8));
    const auto starts = [&](std::string_view p) { return lower.starts_with(p) && homepage.size() > p.size(); };
    if (!starts("http://") && !starts("https://")) return false;
    // One address, no white space or control characters in it.
    return std::none_of(homepage.begin(), homepage.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// ---- Downloads and queue.

void start_emulator_download(EmulatorsWindowState& state, CatalogueIndex index, const EmuEntry& entry,
                             const fs::path& program_folder) {
    state.jobs = with_defaults(std::move(state.jobs));
    auto [tx, rx] = vlm::unbounded_channel<updater::DownloadResult>();
    updater::EmulatorDownloadRequest r;
    r.result_sender = std::move(tx);
    r.url = entry.url;
    r.filename = entry.filename;
    r.extract = entry.extract;
    r.sha256 = entry.sha256;
    r.destination = updater::emulator_install_folder(program_folder, entry);
    r.progress = updater::ProgressReporter{state.progress, index};
    r.strip_subfolder = entry.strip_subfolder;
    r.env.language = state.language;
    // Taken before the request is moved into the job, so that the window and the job share one
    // flag.
    auto cancel = r.cancel;
    if (auto started = state.jobs.download(std::move(r)); !started) {
        const std::string why = started.error().chain();
        vlm::log::warn(kEmulatorsWindowTarget, fmt::format("[download_emu] no se pudo iniciar {}: {}", entry.name, why));
        // Leftovers of an earlier attempt at the same entry are removed, so that a failed entry
        // has neither a receiver nor a cancel flag.
        state.download_receivers.erase(index);
        state.download_cancels.erase(index);
        state.download_states[index] = {DownloadState::Kind::Failed,
                                        fill_placeholders(ui_texts(state.language).download_not_started, {{"why", why}})};
        return;
    }
    // Receiver, flag and Running state are recorded together, replacing those of an earlier
    // attempt. collect_download_results treats a running entry without a receiver as failed.
    state.download_receivers.insert_or_assign(index, std::move(rx));
    state.download_cancels.insert_or_assign(index, std::move(cancel));
    state.download_states[index] = {DownloadState::Kind::Running, {}};
}

void pump_download_queue(EmulatorsWindowState& state, const std::vector<EmuEntry>& catalogue, std::size_t slots,
                         const fs::path& program_folder) {
    // Slots limits the starts in this one call; downloads already running are not looked at, so
    // the caller must allow for them. With 2 slots and a queue of 4, 7, 9, where 4 already has a
    // state, 4 is dropped at no cost and 7 and 9 are started.
    for (std::size_t used = 0; used < slots;) {
        if (state.queue.empty()) return;
        const CatalogueIndex index = state.queue.front();
        state.queue.pop_front();
        if (state.download_states.contains(index)) continue;
        // The slot is spent even if the entry turns out not to be downloadable or its job fails to
        // start.
        ++used;
        if (index < catalogue.size() && entry_downloadable(catalogue[index]))
            start_emulator_download(state, index, catalogue[index], program_folder);
    }
}

namespace {

bool is_queued(const EmulatorsWindowState& state, CatalogueIndex index) {
    return std::find(state.queue.begin(), state.queue.end(), index) != state.queue.end();
}

// Has a url, no state in this opening, is not installed and not queued.
bool queueable(const EmulatorsWindowState& state, CatalogueIndex index, const EmuEntry& entry,
               const fs::path& program_folder) {
    // The folder lookup comes last, so the disk is touched only for entries that pass the checks
    // in memory.
    return !entry.url.empty() && !state.download_states.contains(index) && !is_queued(state, index) &&
           !entry_installed(updater::emulator_install_folder(program_folder, entry));
}

std::size_t queue_batch(EmulatorsWindowState& state, const std::vector<VisibleEntry>& candidates,
                        const fs::path& program_folder, std::string_view how) {
    std::size_t queued = 0;
    for (const auto& c : candidates) {
        // Checked against the live queue, so a candidate listed twice is queued once.
        if (!queueable(state, c.index, *c.entry, program_folder)) continue;
        state.queue.push_back(c.index);
        ++queued;
    }
    // Set only if something was queued, since download_footer and the Close block depend on it; a
    // click that adds nothing must not bring them up.
    if (queued > 0) state.batch_active = true;
    vlm::log::info(kEmulatorsWindowTarget, fmt::format("[download_emu] {} encolados ({})", queued, how));
    return queued;
}

}  // namespace

std::size_t queue_selected_downloads(EmulatorsWindowState& state, const std::vector<EmuEntry>& catalogue,
                                     const fs::path& program_folder) {
    // Indices beyond the end of the catalogue are skipped, as the selection is not checked against
    // it elsewhere here.
    std::vector<VisibleEntry> candidates;
    for (CatalogueIndex i : state.selection)  // ascending: the set is ordered
        if (i < catalogue.size()) candidates.push_back({i, &catalogue[i]});
    return queue_batch(state, candidates, program_folder, "seleccionados");
}

std::size_t queue_all_visible_downloads(EmulatorsWindowState& state, const std::vector<VisibleEntry>& visible,
                                        const fs::path& program_folder) {
    return queue_batch(state, visible, program_folder, "todos visibles");
}

bool download_all_available(const EmulatorsWindowState& state, const std::vector<VisibleEntry>& visible,
                            const fs::path& program_folder) {
    // Stops at the first entry that qualifies, but with none it looks up a folder for each entry
    // that passes the other checks.
    return std::any_of(visible.begin(), visible.end(),
                       [&](const VisibleEntry& v) { return queueable(state, v.index, *v.entry, program_folder); });
}

// Refuses an entry already waiting. It does not mark a batch as active, so a single card download
// doesn't raise the footer by itself.
bool queue_card_download(EmulatorsWindowState& state, CatalogueIndex index) {
    if (is_queued(state, index)) return false;
    state.queue.push_back(index);
    repaint(state);
    return true;
}

// ---- Footer and action row.

BatchCounts batch_counts(const EmulatorsWindowState& state, const std::vector<EmuEntry>& catalogue) {
    BatchCounts c;
    for (const auto& [index, s] : state.download_states) {
        // Failed downloads count as finished, so a batch with failures still reaches its end.
        if (s.kind == DownloadState::Kind::Running)
            ++c.running;
        else
            ++c.finished;
    }
    c.queued = state.queue.size();
    // The total is the number of catalogue entries with an address, not the number queued.
    c.total = static_cast<std::size_t>(
        std::count_if(catalogue.begin(), catalogue.end(), [](const EmuEntry& e) { return !e.url.empty(); }));
    return c;
}

std::optional<FooterView> download_footer(const EmulatorsWindowState& state, const std::vector<EmuEntry>& catalogue,
                                          const UiTexts& texts) {
    const BatchCounts c = batch_counts(state, catalogue);
    // The check for a zero total also guards the division below.
    if (!state.batch_active || c.total == 0 || (c.idle() && c.finished == 0)) return std::nullopt;
    FooterView v;
    v.idle = c.idle();
    // With 3 of 12 finished and work still going on, the fraction is 0.25 and the text gets 25.
    // Once idle it is set to 1, so the same 3 of 12 shows 100. The percentage is rounded down, so
    // it doesn't reach 100 early.
    v.fraction = v.idle ? 1.0f : static_cast<float>(c.finished) / static_cast<float>(c.total);
    const std::string done = std::to_string(c.finished), total = std::to_string(c.total);
    const std::string pct = std::to_string(static_cast<std::uint64_t>(std::floor(v.fraction * 100.0f)));
    v.text = fill_placeholders(v.idle ? texts.batch_completed : texts.batch_downloading,
                               {{"done", done}, {"total", total}, {"pct", pct}});
    v.cancel_button = c.queued > 0;
    return v;
}

ActionBlock action_block(const BatchCounts& counts, bool batch_active) {
    // Must be tested before the plain idle case, which would otherwise hide it and offer the batch
    // buttons straight after a batch.
    if (counts.idle() && counts.finished > 0 && batch_active) return ActionBlock::Close;
    if (counts.idle()) return ActionBlock::BatchButtons;
    return ActionBlock::BytesDownloaded;
}

std::string downloaded_bytes_text(std::uint64_t bytes) {
    // Units are powers of 1024. Kilobytes are cut to whole numbers, so 1535 bytes give 1 KB, and
    // 1572864 bytes give 1.5 MB.
    if (bytes < 1048576ull) return fmt::format("{} KB descargados", bytes / 1024);
    if (bytes < 1073741824ull) return fmt::format("{:.1f} MB descargados", static_cast<double>(bytes) / 1048576.0);
    return fmt::format("{:.2f} GB descargados", static_cast<double>(bytes) / 1073741824.0);
}

std::string selection_counter_text(const UiTexts& texts, std::size_t selected, std::size_t visible) {
    const std::string sel = std::to_string(selected), total = std::to_string(visible);
    return fill_placeholders(texts.selected_of_total, {{"sel", sel}, {"total", total}});
}

// ---- Logos.

std::string logo_texture_name(std::string_view entry_name) { return "emu_logo_" + std::string(entry_name); }

void receive_logo_textures(EmulatorsWindowState& state, const std::vector<EmuEntry>& catalogue,
                           const LogoUpload& upload) {
    for (const EmuEntry& e : catalogue) {
        if (state.logo_textures.contains(e.name)) continue;
        auto rx = state.logo_receivers.find(e.name);
        if (rx == state.logo_receivers.end()) continue;
        auto got = rx->second.try_recv();
        // The first test covers a channel with nothing to give, the second a fetch that ended in
        // an error. Either way the entry simply has no logo for now.
        if (!got || !*got) continue;
        const std::string& bytes = **got;
        auto logo = vlm_renderer::decode_image_data(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        // The bytes have already left the channel, so a picture that can't be decoded is not tried
        // again on the next call.
        if (!logo) continue;
        // The name is recorded only after a successful upload, so logo_textures lists textures
        // that the upload callback has accepted.
        if (upload && upload(logo_texture_name(e.name), int(logo->width), int(logo->height), logo->pixels))
            state.logo_textures.insert(e.name);
    }
}

}  // namespace vlm_desktop::ui
