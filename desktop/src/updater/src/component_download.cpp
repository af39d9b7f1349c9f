/*
 * Picks where a component is fetched from, then downloads and installs it on a detached worker
 * thread. ComponentDownloadState is the meeting point: the worker writes progress and the outcome
 * under its mutex, and readers get a copied snapshot. start_component_download marks the state as
 * running before the thread exists, and finish or fail ends the run. The job asks for a repaint
 * after progress updates and after the outcome.
 */
#include "desktop/src/updater/component_download.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/thread.h"
#include "desktop/src/updater/download.h"
#include "desktop/src/updater/release.h"

namespace vlm_desktop::updater {

// An address found in the catalogue brings its file name and digest along. Otherwise an account
// "acme" gives kReleasePrefix followed by "acme/assets/latest", the default file and an empty
// digest, which the job installs as unverified.
ComponentChoice choose_component_download(std::span<const EmuEntry> catalogue, std::string_view name,
                                          std::string_view default_file, std::string_view release_account) {
    for (const auto& e : catalogue) {
        if (!vlm::text::ascii_iequals(e.name, name)) continue;
        // The first entry of that name decides; one without an address
        // leaves the built-in default.
        if (!e.url.empty()) return {e.url, e.filename, e.sha256};
        break;
    }
    return {fmt::format("{}{}/assets/latest", kReleasePrefix, release_account), std::string(default_file), {}};
}

ComponentView ComponentSnapshot::view() const {
    // The order matters because finish and fail leave fraction set: testing fraction first would
    // show an ended run as still downloading.
    if (error) return ComponentView::Error;
    if (done) return ComponentView::Done;
    if (fraction) return ComponentView::Downloading;
    return ComponentView::Idle;
}

ComponentSnapshot ComponentDownloadState::snapshot() const {
    std::lock_guard lock(mu_);
    return s_;
}

void ComponentDownloadState::request_start() {
    std::lock_guard lock(mu_);
    start_request_ = true;
}

bool ComponentDownloadState::take_start_request() {
    std::lock_guard lock(mu_);
    // Reading clears the flag under the same lock, so several requests made before one take start
    // a single run.
    return std::exchange(start_request_, false);
}

bool ComponentDownloadState::running() const {
    std::lock_guard lock(mu_);
    return running_;
}

void ComponentDownloadState::acknowledge() {
    std::lock_guard lock(mu_);
    // During a run this does nothing, so live progress is not wiped; afterwards it brings the view
    // back to Idle.
    if (running_) return;
    s_ = {};
}

void ComponentDownloadState::begin() {
    std::lock_guard lock(mu_);
    s_ = {};
    // A set fraction, even 0.0, makes view() report Downloading before the first byte arrives.
    s_.fraction = 0.0f;
    running_ = true;
}

void ComponentDownloadState::progress(float fraction, std::uint64_t done, std::uint64_t total) {
    std::lock_guard lock(mu_);
    s_.fraction = fraction;
    s_.bytes_done = done;
    s_.bytes_total = total;
    // Reports made while streaming are capped at 0.99, so 1.0 arrives once the body is staged,
    // with the installation still to come.
    if (fraction >= 1.0f) s_.body_received = true;
}

void ComponentDownloadState::finish(bool verified) {
    std::lock_guard lock(mu_);
    s_.done = true;
    s_.body_received = true;
    s_.verified = verified;
    running_ = false;
}

void ComponentDownloadState::fail(std::string text) {
    std::lock_guard lock(mu_);
    s_.error = std::move(text);
    running_ = false;
}

void component_download_job(ComponentDownloadRequest r) {
    auto repaint = [&] {
        if (r.repaint) r.repaint();
    };
    // The digest lives in the catalogue: load it first when none was.
    if (r.catalogue.empty()) {
        if (auto loaded = fetch_emulator_catalogue(r.env)) r.catalogue = std::move(*loaded);
    }
    const ComponentChoice choice =
        choose_component_download(r.catalogue, r.name, r.default_file, r.env.endpoints.release_account);
    auto resolved = resolve_release_asset(r.env, choice.url, choice.filename);
    if (!resolved) {
        r.state->fail(resolved.error());
        repaint();
        return;
    }
    if (choice.sha256.empty())
        vlm::log::warn(kLogTarget, fmt::format("[rl_download] {}: el catálogo no publica SHA-256 — se instala sin verificar",
                                               r.name));
    DownloadOrder order{resolved->url, resolved->name, "7z", choice.sha256, r.destination, true};
    auto result = download_resolved(r.env, order, [&](float fraction, std::uint64_t done, std::uint64_t total) {
        r.state->progress(fraction, done, total);
        repaint();
    });
    if (result) {
        r.state->finish(result->verified);
    } else {
        r.state->fail(result.error());
    }
    repaint();
}

bool start_component_download(ComponentDownloadRequest request) {
    if (request.state->running()) return false;
    request.state->begin();
    // Kept apart because the lambda takes the request by move, and a failed spawn must still end
    // the run that begin() opened.
    auto state = request.state;
    auto thread = vlm::Thread::spawn("component-download",
                                     [request = std::move(request)]() mutable { component_download_job(std::move(request)); });
    if (!thread) {
        state->fail(thread.error().to_string());
        return false;
    }
    thread->detach();
    return true;
}

}  // namespace vlm_desktop::updater
