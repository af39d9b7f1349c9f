#pragma once
// The Emulators window ("Download Center"): its state, kept between frames
// by the application, and every rule of the window as a plain step over
// that state, so the window is tested without a toolkit. The drawing lives
// in emulators_body.h; the main window's frame hosts it.
//
// Background work talks back through channels whose receiving ends sit in
// the state and are polled on the user-interface thread without waiting:
// the catalogue fetch, one logo fetch per entry, one job per download.
// Download progress and the byte counter come from the progress board the
// jobs write into.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "common/error.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/updater/catalogue.h"
#include "desktop/src/updater/download.h"
#include "desktop/src/updater/env.h"

namespace vlm_desktop::ui {

// ---- States.

struct CatalogueState {
    enum class Kind : std::uint8_t { NotLoaded, Loading, Loaded, Failed } kind = Kind::NotLoaded;
    std::string failure;  // with Failed only
    bool operator==(const CatalogueState&) const = default;
};

struct DownloadState {
    enum class Kind : std::uint8_t { Running, Done, Failed } kind = Kind::Running;
    std::string failure;    // with Failed only
    bool verified = false;  // with Done: a published digest vouched for the file
    // With Done: the user's changed files that were kept, the archive's
    // copies beside them.
    std::vector<std::string> kept_beside{};
    bool operator==(const DownloadState&) const = default;
};


// How the window starts its background work. Each starter runs the job on
// a thread of its own and fails when the thread cannot be made; the
// sending end is dropped then, so the window never waits on it.
struct EmulatorJobs {
    std::function<vlm::Status(vlm::Sender<updater::CatalogueResult>)> fetch_catalogue;
    std::function<vlm::Status(std::string url, vlm::Sender<updater::LogoBytes>)> fetch_logo;
    std::function<vlm::Status(updater::EmulatorDownloadRequest)> download;
    // Wakes the user-interface thread (a job sent something); may be empty.
    std::function<void()> repaint;
};

// The real jobs of the emulator downloads against `env`, on unnamed
// detached threads; `repaint` wakes the window.
EmulatorJobs emulator_jobs(updater::UpdaterEnv env, std::function<void()> repaint);

// A catalogue entry's place in `EmulatorsWindowState::catalogue`.
using CatalogueIndex = std::uint64_t;

struct EmulatorsWindowState {
    // The catalogue as last loaded, in display order, and its load state.
    std::vector<updater::EmuEntry> catalogue;
    CatalogueState catalogue_state;
    // Per catalogue index: the state of its download in this opening.
    std::map<CatalogueIndex, DownloadState> download_states;
    // Entry names whose logo is uploaded, as "emu_logo_<name>".
    std::set<std::string> logo_textures;
    std::set<CatalogueIndex> selection;
    std::deque<CatalogueIndex> queue;

    // Set while the window's state is set up; the first frame after a
    // full close finds it false and resets the window.
    bool ready = false;
    bool tab_others = false;
    std::string search_text;
    float scroll_emulators = 0, scroll_others = 0;
    std::optional<float> scroll_request_emulators, scroll_request_others;
    bool catalogue_just_loaded = false;
    std::optional<float> min_height;  // the tallest body seen in this opening (599 when none)
    bool batch_active = false;
    // The interface language the downloads' failures are told in.
    std::int64_t language = 0;
    // The next shown frame centres the window.
    bool center_request = false;

    // Background work of this opening.
    std::optional<vlm::Receiver<updater::CatalogueResult>> catalogue_receiver;
    std::set<std::string> logo_requested;
    std::map<std::string, vlm::Receiver<updater::LogoBytes>> logo_receivers;
    std::map<CatalogueIndex, vlm::Receiver<updater::DownloadResult>> download_receivers;
    std::map<CatalogueIndex, std::shared_ptr<updater::CancelFlag>> download_cancels;
    // Progress of every download of this opening and their byte counter.
    std::shared_ptr<updater::ProgressBoard> progress = std::make_shared<updater::ProgressBoard>();

    // How jobs are started; empty starters use the built-in service addresses.
    EmulatorJobs jobs;
};

// ---- Entry properties.

// The Others tab holds entries whose `tab` is "others" and those whose
// `dest_relative` is set and does not begin with "Emulators/" or
// "Emulators\" (bytes, case kept).
bool is_others_entry(const updater::EmuEntry& entry);
// `display_name`, or `name` when it is empty.
const std::string& entry_display_text(const updater::EmuEntry& entry);
// Url and file name both set, the url https or a release reference (a
// plain http entry is only shown).
bool entry_downloadable(const updater::EmuEntry& entry);
// The install folder exists as a folder (links followed).
bool entry_installed(const std::filesystem::path& install_folder);

// ---- Host.

// Sorts stably by the lower-cased display text (full Unicode lower-casing),
// compared as bytes.
void sort_catalogue_for_display(std::vector<updater::EmuEntry>& catalogue);

// The first frame after a full close: everything of the previous opening
// is forgotten (tab, filter, scroll, states, selection, queue, logos, the
// byte counter) and the catalogue is loaded again.
void reset_emulators_window(EmulatorsWindowState& state);

// One step of the catalogue's load state: a fetch is started from
// NotLoaded; while Loading one message is taken without waiting. A fetch
// that ended without a message fails with the catalogue's error text.
void catalogue_step(EmulatorsWindowState& state);

// Results of running downloads: success makes them Done, an error Failed
// with its text, a job gone without a word Failed with
// "la descarga terminó sin respuesta".
void collect_download_results(EmulatorsWindowState& state);

// A download runs or waits in the queue.
bool emulators_busy(const EmulatorsWindowState& state);

// Escape or the title bar's close: refused while busy (the stop-downloads
// question is asked instead), else the window closes and resets on its
// next opening. Returns true when it closed.
bool emulators_close_request(EmulatorsWindowState& state, bool& show_window, bool& show_stop_downloads);

// Opening from the menu: the window centres on its next frame.
void open_emulators_window(EmulatorsWindowState& state, bool& show_window);

// "Stop all": the queue is emptied, every running download is told to stop,
// the window closes and resets on its next opening.
void stop_all_downloads(EmulatorsWindowState& state, bool& show_window, bool& show_stop_downloads);

// At the program's exit: the queue is emptied, every running download is
// told to stop, and the jobs that `emulator_jobs` started (downloads,
// catalogue and logo reads) are waited for up to `timeout`. True when none
// is left running.
bool stop_emulator_jobs(EmulatorsWindowState& state, std::chrono::milliseconds timeout);
// How many of those jobs are running.
std::size_t emulator_jobs_running();
// "Cancel queue": the queue is emptied; running downloads go on and the
// window stays open.
void cancel_download_queue(EmulatorsWindowState& state, bool& show_cancel_queue);

// ---- Body: visible list, featured sections, keys.

struct VisibleEntry {
    CatalogueIndex index = 0;
    const updater::EmuEntry* entry = nullptr;
};

// The entries of the selected tab, in catalogue order, with featured level
// 0 unless the Others tab is shown, matching the filter (lower-cased text
// found in the display text, a system or the note of `language`).
std::vector<VisibleEntry> emulators_visible_list(const std::vector<updater::EmuEntry>& catalogue, bool tab_others,
                                                 std::string_view filter, std::uint8_t language);

// The Emulators tab's featured cards of `level` (1 or 2), catalogue order.
std::vector<VisibleEntry> featured_section(const std::vector<updater::EmuEntry>& catalogue, std::uint8_t level);
// Some entry of the Emulators tab has a featured level (the divider shows).
bool has_featured_entries(const std::vector<updater::EmuEntry>& catalogue);

inline constexpr float kEmuRowHeight = 80;

struct ScrollKeys {
    bool home = false, end = false, page_up = false, page_down = false, up = false, down = false;
    bool any() const { return home || end || page_up || page_down || up || down; }
};
// The list offset after this frame's keys, or none when none was pressed.
std::optional<float> keyboard_scroll(float offset, std::size_t rows, float viewport, const ScrollKeys& keys);

// Ctrl+A selects every visible entry, then Ctrl+D empties the selection.
void selection_keys(std::set<CatalogueIndex>& selection, const std::vector<VisibleEntry>& visible, bool ctrl_a,
                    bool ctrl_d);

// The failed cell's text: "HTTP <digits>" after "status code ", the
// text itself below 23 bytes, else 20 bytes (whole characters) and "…".
std::string short_failure_text(std::string_view failure);

// ---- State cells.

enum class EmuCell : std::uint8_t { OpenFolder, Queued, Download, Nothing, Website, Progress, Installed, Retry, Failed };

// A featured card's action area.
EmuCell card_cell(const DownloadState* state, bool installed, bool queued, bool downloadable);
// A list row's state column.
EmuCell row_cell(const DownloadState* state, bool installed, bool queued, bool downloadable, bool has_homepage);

// A homepage is opened only when it is an http or https address.
bool homepage_openable(std::string_view homepage);

// ---- Downloads and queue.

// Starts one download job for the entry (outside the queue's limit) and
// marks it Running; a job that cannot start leaves it Failed with a text.
void start_emulator_download(EmulatorsWindowState& state, CatalogueIndex index, const updater::EmuEntry& entry,
                             const std::filesystem::path& program_folder);

// Starts queued downloads into `slots` free places: indexes that already
// have a state are discarded freely, one outside the catalogue or not
// downloadable uses up a place.
void pump_download_queue(EmulatorsWindowState& state, const std::vector<updater::EmuEntry>& catalogue,
                         std::size_t slots, const std::filesystem::path& program_folder);

// Running downloads (at most three are started from the queue).
std::size_t running_downloads(const EmulatorsWindowState& state);
inline constexpr std::size_t kMaxQueuedRunning = 3;

// "Download selected" (selection in ascending order) and "Download all"
// (the visible list in its order): skips entries without a url, with a
// state, installed or queued already. Returns how many were queued.
std::size_t queue_selected_downloads(EmulatorsWindowState& state, const std::vector<updater::EmuEntry>& catalogue,
                                     const std::filesystem::path& program_folder);
std::size_t queue_all_visible_downloads(EmulatorsWindowState& state, const std::vector<VisibleEntry>& visible,
                                        const std::filesystem::path& program_folder);
// "Download all" is offered: some visible entry with a url is idle, not
// queued and not installed.
bool download_all_available(const EmulatorsWindowState& state, const std::vector<VisibleEntry>& visible,
                            const std::filesystem::path& program_folder);

// A featured card's Download: appended at the back unless already queued.
bool queue_card_download(EmulatorsWindowState& state, CatalogueIndex index);

// ---- Footer and action row.

struct BatchCounts {
    std::size_t running = 0, finished = 0, queued = 0, total = 0;
    bool idle() const { return running == 0 && queued == 0; }
};
BatchCounts batch_counts(const EmulatorsWindowState& state, const std::vector<updater::EmuEntry>& catalogue);

struct FooterView {
    float fraction = 0;
    std::string text;
    bool idle = false;        // the batch is complete: the fill pulses
    bool cancel_button = false;
};
// The footer, when shown: a batch is active, some entry has a url and
// something ran or runs.
std::optional<FooterView> download_footer(const EmulatorsWindowState& state,
                                          const std::vector<updater::EmuEntry>& catalogue, const UiTexts& texts);

// The action row's right block.
enum class ActionBlock : std::uint8_t { Close, BatchButtons, BytesDownloaded };
ActionBlock action_block(const BatchCounts& counts, bool batch_active);

// "{} KB descargados", "{:.1} MB descargados", "{:.2} GB descargados".
std::string downloaded_bytes_text(std::uint64_t bytes);
// "{sel} / {total} selected".
std::string selection_counter_text(const UiTexts& texts, std::size_t selected, std::size_t visible);

// ---- Logos.

// Decoded logos of this frame, uploaded through `upload` as
// "emu_logo_<name>" (RGBA): one message per name with a receiver and no
// texture yet. Bytes that do not decode are dropped.
using LogoUpload = std::function<bool(const std::string& texture, int width, int height,
                                      const std::vector<std::uint8_t>& rgba)>;
void receive_logo_textures(EmulatorsWindowState& state, const std::vector<updater::EmuEntry>& catalogue,
                           const LogoUpload& upload);
std::string logo_texture_name(std::string_view entry_name);

}  // namespace vlm_desktop::ui
