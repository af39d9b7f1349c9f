#include "desktop/src/updater/download.h"

#include <openssl/sha.h>

#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "desktop/src/updater/catalogue.h"
#include "desktop/src/updater/release.h"

namespace vlm_desktop::updater {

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
    downloaded_bytes_total_ = 0;
}

float progress_fraction(std::uint64_t done, std::uint64_t announced) {
    if (announced == 0) return 0.0f;
    return std::min(static_cast<float>(done) / static_cast<float>(announced), 0.99f);
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char b : digest) out += fmt::format("{:02x}", b);
    return out;
}

std::expected<void, std::string> verify_sha256(std::string_view body, std::string_view expected) {
    if (expected.empty()) return {};
    const std::string got = sha256_hex(body);
    if (expected.size() == got.size() && vlm::text::ascii_iequals(expected, got)) return {};
    vlm::log::warn(kLogTarget, fmt::format("[download_emu] SHA-256 no coincide: esperado={} obtenido={}", expected, got));
    return std::unexpected(std::string(kCatalogueError));
}

namespace {

bool is_https(std::string_view url) {
    return url.size() >= 8 && vlm::text::ascii_iequals(url.substr(0, 8), "https://");
}

bool is_cancelled(const CancelFlag* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// The failure text of a request that went wrong.
std::string request_failure(const vlm::http::HttpError& e, const std::string& url) {
    if (e.kind == vlm::http::ErrorKind::Cancelled) return std::string(kCancelledText);
    if (e.kind == vlm::http::ErrorKind::Status) {
        const std::string first = vlm::http::redact_url(url);
        if (!e.final_url.empty() && e.final_url != first)
            return fmt::format("{}: status code {} (redirected from {})", e.final_url, e.status, first);
    }
    return e.text;
}

}  // namespace

DownloadResult download_resolved(const UpdaterEnv& env, const DownloadOrder& order, const ProgressSink& progress,
                                 const CancelFlag* cancel, const DownloadLimits& limits) {
    if (!is_https(order.url))
        return std::unexpected(fmt::format("Descarga rechazada: solo se admiten direcciones https ({})",
                                           vlm::http::redact_url(order.url)));
    if (is_cancelled(cancel)) return std::unexpected(std::string(kCancelledText));

    vlm::http::Client client(env.client_options(std::chrono::seconds(300), true));
    std::string body;
    std::uint64_t announced = 0;
    vlm::http::StreamHandler handler;
    handler.on_head = [&](const vlm::http::Head& head) {
        announced = head.content_length.value_or(0);
        if (announced > 0) {
            // The announced length is only a hint: reserve a bounded part.
            try {
                body.reserve(static_cast<std::size_t>(std::min(announced, limits.max_reserve)));
            } catch (const std::bad_alloc&) {
            }
        }
        return true;
    };
    handler.on_data = [&](std::string_view piece) -> vlm::Status {
        if (piece.size() > limits.max_body - body.size()) {
            return vlm::fail(fmt::format("El archivo descargado supera el tamaño máximo ({} bytes)", limits.max_body));
        }
        body.append(piece);
        const std::uint64_t done = body.size();
        if (progress) progress(progress_fraction(done, announced), done, announced);
        return {};
    };
    handler.on_progress = [&](std::uint64_t, std::optional<std::uint64_t>) { return !is_cancelled(cancel); };
    auto got = client.stream(vlm::http::Request::get(order.url), handler);
    if (!got) return std::unexpected(request_failure(got.error(), order.url));
    if (progress) progress(1.0f, body.size(), body.size());

    if (auto ok = verify_sha256(body, order.sha256); !ok) return std::unexpected(ok.error());
    const bool verified = !order.sha256.empty();
    if (is_cancelled(cancel)) return std::unexpected(std::string(kCancelledText));

    InstallOptions options;
    options.limits = limits.extract;
    options.cancel = cancel;
    if (auto installed = install_downloaded_file(body, order.asset_name, order.extract, order.destination,
                                                 order.strip_subfolder, options);
        !installed)
        return std::unexpected(installed.error());
    if (!verified)
        vlm::log::warn(kLogTarget,
                       fmt::format("[download_emu] {} instalado sin verificar: el catálogo no publica su SHA-256",
                                   order.asset_name));
    return InstallReport{verified, order.asset_name};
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
    if (!result) vlm::log::warn(kLogTarget, fmt::format("[download_emu] Error: {}", result.error()));
    (void)request.result_sender.try_send(std::move(result));
    if (request.progress.board) request.progress.board->repaint();
}

}  // namespace vlm_desktop::updater
