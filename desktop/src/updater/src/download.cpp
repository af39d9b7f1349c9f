/*
 * Downloads a release file over HTTPS into a private staging folder, hashes it while it arrives,
 * checks the digest and hands the body to the installer. StagedBody owns the folder, the
 * descriptor and the hash context, and its destructor removes them on every way out.
 * download_resolved drives the sequence through stream callbacks, which enforce the size and
 * disk-room limits and pass on cancellation. emulator_download_job wraps it for a worker and sends
 * the result back, while ProgressBoard keeps per-key progress and a byte total under one mutex.
 */
#include "desktop/src/updater/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "desktop/src/updater/catalogue.h"
#include "desktop/src/updater/release.h"
#include "desktop/src/texts/format.h"

namespace vlm_desktop::updater {

using fs_path = std::filesystem::path;

// Adds to the total just the bytes beyond the highest count seen for the key, so a download that
// restarts is not counted twice. Reports of 100, 250, 50 and 300 add 100, 150, 0 and 50, which
// makes 300.
void ProgressBoard::report(std::uint64_t key, float fraction, std::uint64_t bytes_done, std::uint64_t bytes_total) {
    std::lock_guard lock(mutex_);
    progress_[key] = DownloadProgress{fraction, bytes_done, bytes_total};
    auto& counted = counted_[key];
    if (bytes_done > counted) {
        downloaded_bytes_total_ += bytes_done - counted;
        counted = bytes_done;
    }
}

DownloadProgress ProgressBoard::progress(std::uint64_t key) const {
    std::lock_guard lock(mutex_);
    auto it = progress_.find(key);
    return it == progress_.end() ? DownloadProgress{} : it->second;
}

std::uint64_t ProgressBoard::downloaded_bytes_total() const {
    std::lock_guard lock(mutex_);
    return downloaded_bytes_total_;
}

void ProgressBoard::reset_downloaded_bytes_total() {
    std::lock_guard lock(mutex_);
    // The per-key counts stay, so a download in progress adds only the bytes that come after the
    // reset.
    downloaded_bytes_total_ = 0;
}

// Sizes are shown in MiB. The needed size is rounded up and the free size down, so a shortage is
// not hidden: needing 1048577 bytes shows 2, while having 1048577 free shows 1.
std::string no_room_text(std::uint64_t free_bytes, std::uint64_t keep_free_bytes,
                         std::optional<std::uint64_t> announced, const ui::UiTexts& t) {
    const std::string free = std::to_string(free_bytes >> 20), keep = std::to_string(keep_free_bytes >> 20);
    if (announced)
        return ui::fill_placeholders(t.download_no_room_announced,
                                     {{"need", std::to_string((*announced + (1u << 20) - 1) >> 20)},
                                      {"free", free},
                                      {"keep", keep}});
    return ui::fill_placeholders(t.download_no_room, {{"free", free}, {"keep", keep}});
}

// An unknown size (0) gives 0 and avoids dividing by zero. The cap leaves 1.0 to mean a complete
// body: 50 of 200 bytes gives 0.25, and 200 of 200 gives 0.99.
float progress_fraction(std::uint64_t done, std::uint64_t announced) {
    if (announced == 0) return 0.0f;
    return std::min(static_cast<float>(done) / static_cast<float>(announced), 0.99f);
}

// Returns lower-case hex, or an empty string when the file cannot be opened, read or hashed, so
// callers must take an empty result as "unknown" and not as a digest.
std::string sha256_of_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string out;
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1) {
        std::vector<unsigned char> buffer(1 << 16);
        bool ok = true;
        while (true) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            // Both the end of the file (0) and a read error leave here; ok tells them apart, so a
            // partly read file yields no digest.
            if (n <= 0) break;
            if (EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(n)) != 1) ok = false;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1)
            for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    }
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    return out;
}

// Leaves the source with no folder, descriptor or context, so its destructor has nothing to close
// or delete under the new owner.
StagedBody::StagedBody(StagedBody&& o) noexcept
    : folder_(std::exchange(o.folder_, {})),
      file_(std::exchange(o.file_, {})),
      fd_(std::exchange(o.fd_, -1)),
      digest_(std::exchange(o.digest_, nullptr)),
      size_(o.size_) {}

StagedBody& StagedBody::operator=(StagedBody&& o) noexcept {
    if (this != &o) {
        clear();
        folder_ = std::exchange(o.folder_, {});
        file_ = std::exchange(o.file_, {});
        fd_ = std::exchange(o.fd_, -1);
        digest_ = std::exchange(o.digest_, nullptr);
        size_ = o.size_;
    }
    return *this;
}

// Shared by the destructor and move assignment, and harmless to repeat, since each resource is
// reset as it is released. Deletion errors go into ec and are dropped because this function must
// not throw.
void StagedBody::clear() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (digest_) EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(std::exchange(digest_, nullptr)));
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
}

StagedBody::~StagedBody() { clear(); }

std::expected<StagedBody, std::string> StagedBody::create(const std::filesystem::path& parent,
                                                          std::string_view prefix) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", parent.string(), ec.message()));
    // mkdtemp replaces the six X characters in place, so the folder name has to sit in a writable
    // string.
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(fmt::format("{}: {}", parent.string(), std::strerror(errno)));
    // From here b owns what is created, so the error returns below also remove the new folder.
    StagedBody b;
    b.folder_ = pattern;
    b.file_ = b.folder_ / "body";
    b.fd_ = ::open(b.file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (b.fd_ < 0) return std::unexpected(fmt::format("{}: {}", b.file_.string(), std::strerror(errno)));
    auto* ctx = EVP_MD_CTX_new();
    b.digest_ = ctx;
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("SHA-256 no disponible"));
    return b;
}

// Hashes and writes the same bytes in one pass, so the body need not be read again for its digest.
// After a failed write the size and digest already include the piece, and the body must be
// abandoned.
std::expected<void, std::string> StagedBody::append(std::string_view piece) {
    if (fd_ < 0) return std::unexpected(std::string("el archivo de descarga está cerrado"));
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(digest_), piece.data(), piece.size());
    size_ += piece.size();
    while (!piece.empty()) {
        const ssize_t n = ::write(fd_, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(fmt::format("{}: {}", file_.string(), std::strerror(errno)));
        // write may take less than it was given; the rest goes round again.
        piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Closes before finalizing, because a write error may surface only at close. Call it once: the
// hash context is spent afterwards, and append refuses because the descriptor is gone.
std::expected<std::string, std::string> StagedBody::finish() {
    if (fd_ >= 0) {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return std::unexpected(fmt::format("{}: {}", file_.string(), std::strerror(errno)));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(digest_), digest, &length) != 1)
        return std::unexpected(std::string("SHA-256 no disponible"));
    std::string out;
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

namespace {

bool is_https(std::string_view url) {
    return url.size() >= 8 && vlm::text::ascii_iequals(url.substr(0, 8), "https://");
}

bool is_cancelled(const CancelFlag* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// The failure text of a request that went wrong.
std::string request_failure(const vlm::http::HttpError& e, const std::string& url) {
    // Must be exactly kCancelledText: download_resolved compares against it to keep a cancel from
    // being reported as a network error.
    if (e.kind == vlm::http::ErrorKind::Cancelled) return std::string(kCancelledText);
    if (e.kind == vlm::http::ErrorKind::Status) {
        const std::string first = vlm::http::redact_url(url);
        if (!e.final_url.empty() && e.final_url != first)
            return fmt::format("{}: status code {} (redirected from {})", e.final_url, e.status, first);
    }
    return e.text;
}

}  // namespace

// Nothing reaches the destination until the whole body is staged and its digest, if one is given,
// has matched. Early returns drop the staged folder through its destructor.
DownloadResult download_resolved(const UpdaterEnv& env, const DownloadOrder& order, const ProgressSink& progress,
                                 const CancelFlag* cancel, const DownloadLimits& limits) {
    const ui::UiTexts& t = ui::ui_texts(env.language);
    if (!is_https(order.url))
        return std::unexpected(
            ui::fill_placeholders(t.download_https_only, {{"address", vlm::http::redact_url(order.url)}}));
    if (is_cancelled(cancel)) return std::unexpected(std::string(kCancelledText));

    // A bare relative destination such as "emu" has no parent path, so staging goes into the
    // current folder.
    const fs_path parent = order.destination.has_parent_path() ? order.destination.parent_path() : fs_path(".");
    auto staged = StagedBody::create(parent, staging_prefix(".vlm_download_"));
    if (!staged) return std::unexpected(staged.error());

    vlm::http::Client client(env.client_options(env.download_time, true));
    std::uint64_t announced = 0;
    const std::string too_large =
        ui::fill_placeholders(t.download_too_large, {{"bytes", std::to_string(limits.max_body)}});
    vlm::platform::RoomGuard room(env.disk_space(), staged->folder(), limits.keep_free_bytes);
    // on_head can only answer yes or no, so the reason is kept here and looked at before the
    // client's own error.
    std::optional<std::string> refusal;
    vlm::http::StreamHandler handler;
    handler.on_head = [&](const vlm::http::Head& head) {
        // A missing length becomes 0: the fraction then stays at 0, and on_data is left to enforce
        // the limits piece by piece.
        announced = head.content_length.value_or(0);
        if (announced > limits.max_body) {
            refusal = too_large;
        } else if (!room.reserve(announced)) {
            refusal = no_room_text(*room.short_free(), limits.keep_free_bytes, head.content_length, t);
        }
        return !refusal;
    };
    handler.on_data = [&](std::string_view piece) -> vlm::Status {
        // Subtracting cannot wrap, since accepted pieces never take the size past max_body. With a
        // limit of 100 and 90 staged, a piece of 11 is refused.
        if (piece.size() > limits.max_body - staged->size()) return vlm::fail(too_large);
        if (room.piece_refused(staged->size(), piece.size()))
            return vlm::fail(no_room_text(*room.short_free(), limits.keep_free_bytes, std::nullopt, t));
        if (auto ok = staged->append(piece); !ok) return vlm::fail(ok.error());
        const std::uint64_t done = staged->size();
        if (progress) progress(progress_fraction(done, announced), done, announced);
        return {};
    };
    handler.on_progress = [&](std::uint64_t, std::optional<std::uint64_t>) { return !is_cancelled(cancel); };
    auto got = client.stream(vlm::http::Request::get(order.url), handler);
    if (refusal) return std::unexpected(*refusal);
    if (!got) {
        const std::string why = request_failure(got.error(), order.url);
        if (why == kCancelledText) return std::unexpected(why);
        return std::unexpected(
            ui::fill_placeholders(t.download_network_error, {{"name", order.asset_name}, {"why", why}}));
    }
    auto digest = staged->finish();
    if (!digest) return std::unexpected(digest.error());
    // Complete here means received and closed; the digest check and the installation still follow.
    if (progress) progress(1.0f, staged->size(), staged->size());

    // An empty expected digest skips the check and the file is installed as unverified. Hex case
    // does not matter.
    if (!order.sha256.empty() && !(order.sha256.size() == digest->size() && vlm::text::ascii_iequals(order.sha256, *digest))) {
        vlm::log::warn(kLogTarget, fmt::format("[download_emu] SHA-256 no coincide: esperado={} obtenido={}",
                                               order.sha256, *digest));
        return std::unexpected(ui::fill_placeholders(t.download_digest_mismatch, {{"name", order.asset_name}}));
    }
    const bool verified = !order.sha256.empty();
    if (is_cancelled(cancel)) return std::unexpected(std::string(kCancelledText));

    InstallOptions options;
    options.limits = limits.extract;
    options.limits.language = env.language;
    options.cancel = cancel;
    // Reads the staged body by path, so staged has to stay alive until this returns.
    auto installed = install_downloaded_path(staged->file(), order.asset_name, order.extract, order.destination,
                                             order.strip_subfolder, options);
    if (!installed) {
        if (installed.error() == kCancelledText) return std::unexpected(installed.error());
        return std::unexpected(
            ui::fill_placeholders(t.download_install_failed, {{"name", order.asset_name}, {"why", installed.error()}}));
    }
    if (!verified)
        vlm::log::warn(kLogTarget,
                       fmt::format("[download_emu] {} instalado sin verificar: el catálogo no publica su SHA-256",
                                   order.asset_name));
    for (const auto& kept : installed->kept_beside)
        vlm::log::info(kLogTarget, fmt::format("[download_emu] {} cambiado por el usuario: se conserva y el del archivo "
                                               "queda al lado como {}.new",
                                               (order.destination / kept).string(), kept));
    return InstallReport{verified, order.asset_name, installed->kept_beside};
}

void emulator_download_job(EmulatorDownloadRequest request) {
    auto resolved = resolve_release_asset(request.env, request.url, request.filename);
    if (!resolved) {
        (void)request.result_sender.try_send(DownloadResult(std::unexpected(resolved.error())));
        if (request.progress.board) request.progress.board->repaint();
        return;
    }
    DownloadOrder order{resolved->url, resolved->name, request.extract, request.sha256, request.destination,
                      request.strip_subfolder};
    auto result = download_resolved(request.env, order, request.progress, request.cancel.get(), request.limits);
    // Logged first, because the next statement moves the result away.
    if (!result) vlm::log::warn(kLogTarget, fmt::format("[download_emu] Error: {}", result.error()));
    (void)request.result_sender.try_send(std::move(result));
    if (request.progress.board) request.progress.board->repaint();
}

}  // namespace vlm_desktop::updater
