#pragma once
// The emulator download job: resolve the entry's release asset, fetch it
// over verified HTTPS with progress, test its SHA-256 when the catalogue
// gives one, and install it. One job per thread; the window polls the
// progress board and the job's result channel.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/channel.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/updater/env.h"
#include "desktop/src/updater/install.h"

namespace vlm_desktop::updater {

struct DownloadProgress {
    float fraction = 0.0f;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    bool operator==(const DownloadProgress&) const = default;
};

// Progress of every download of the Emulators window, keyed by catalogue
// index, with the byte counter of all downloads. Written by the jobs,
// read by the window; every access takes the board's lock.
class ProgressBoard {
public:
    // `repaint` wakes the window after every report (may be empty).
    explicit ProgressBoard(std::function<void()> repaint = {}) : repaint_(std::move(repaint)) {}

    // Stores one report and adds this download's new bytes to the counter.
    void report(std::uint64_t key, float fraction, std::uint64_t bytes_done, std::uint64_t bytes_total);
    // A key without a report reads as 0, 0, 0.
    DownloadProgress progress(std::uint64_t key) const;
    std::uint64_t downloaded_bytes_total() const;
    void reset_downloaded_bytes_total();
    void repaint() const {
        if (repaint_) repaint_();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, DownloadProgress> progress_;
    std::unordered_map<std::uint64_t, std::uint64_t> counted_;
    std::uint64_t downloaded_bytes_total_ = 0;
    std::function<void()> repaint_;
};

// One download's place on the board.
struct ProgressReporter {
    std::shared_ptr<ProgressBoard> board;
    std::uint64_t key = 0;
    void operator()(float fraction, std::uint64_t done, std::uint64_t total) const {
        if (board) {
            board->report(key, fraction, done, total);
            board->repaint();
        }
    }
};

using ProgressSink = std::function<void(float fraction, std::uint64_t done, std::uint64_t total)>;

struct DownloadLimits {
    // Longest body accepted; it goes to a file as it arrives. A longer
    // announced length is refused when the head arrives.
    std::uint64_t max_body = 4ull << 30;
    // The body stops when the volume it goes to would keep less than this
    // free: checked against the announced length when the head arrives,
    // then every 4 MiB written.
    std::uint64_t keep_free_bytes = 256ull << 20;
    ExtractLimits extract;
};

// Why a download stopped for lack of space: the free MiB seen and the
// margin kept (with the announced length when the head was refused).
std::string no_room_text(std::uint64_t free_bytes, std::uint64_t keep_free_bytes,
                         std::optional<std::uint64_t> announced = std::nullopt,
                         const ui::UiTexts& texts = ui::ui_texts(0));

// A download's body written as it arrives to a file in a private folder
// (made under `parent`), hashed with SHA-256 on the way; memory use does
// not grow with the body. The folder and all it holds go with the object.
class StagedBody {
public:
    static std::expected<StagedBody, std::string> create(const std::filesystem::path& parent,
                                                         std::string_view prefix);
    StagedBody(StagedBody&& other) noexcept;
    StagedBody& operator=(StagedBody&& other) noexcept;
    StagedBody(const StagedBody&) = delete;
    ~StagedBody();

    // Writes one piece; fails when the disk refuses it.
    std::expected<void, std::string> append(std::string_view piece);
    // Closes the file; the body's SHA-256 in lower-case hexadecimal.
    std::expected<std::string, std::string> finish();
    std::uint64_t size() const { return size_; }
    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    StagedBody() = default;
    void clear() noexcept;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    int fd_ = -1;
    void* digest_ = nullptr;  // EVP_MD_CTX
    std::uint64_t size_ = 0;
};

// bytes_done / bytes_total in 32-bit floating point, at most 0.99; 0.0
// without an announced length.
float progress_fraction(std::uint64_t done, std::uint64_t announced);

// What a finished installation tells the window: whether a published
// digest vouched for the file ("unverified" otherwise).
struct InstallReport {
    bool verified = false;
    std::string asset_name;  // the file that was installed
    // The user's changed files that were kept, each with the archive's
    // copy beside it as "<name>.new".
    std::vector<std::string> kept_beside{};
    bool operator==(const InstallReport&) const = default;
};

using DownloadResult = std::expected<InstallReport, std::string>;

struct DownloadOrder {
    std::string url;  // already resolved: the address fetched
    std::string asset_name;
    std::string extract;
    std::string sha256;  // empty: no digest published
    std::filesystem::path destination;
    bool strip_subfolder = false;
};

// Fetch, test and install one resolved download. The destination changes
// only after the digest has passed and the archive has unpacked.
DownloadResult download_resolved(const UpdaterEnv& env, const DownloadOrder& order, const ProgressSink& progress,
                                 const CancelFlag* cancel = nullptr, const DownloadLimits& limits = {});

struct EmulatorDownloadRequest {
    vlm::Sender<DownloadResult> result_sender;
    std::string url;
    std::string filename;
    std::string extract;
    std::string sha256;
    std::filesystem::path destination;
    ProgressReporter progress;
    bool strip_subfolder = false;
    // Set by the window to stop the job; a cancelled job fails with
    // "Descarga cancelada" and leaves the destination untouched.
    std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>(false);
    UpdaterEnv env;
    DownloadLimits limits;
};

// Thread body: resolve, download and install; one result on the channel,
// then a repaint request.
void emulator_download_job(EmulatorDownloadRequest request);

}  // namespace vlm_desktop::updater
