#pragma once
// The download of one component the desktop needs besides the emulators:
// RocketLauncher, or MAME. What to fetch comes from the catalogue entry of
// that name (its address, file and SHA-256), else the latest release of the
// build's `assets` repository. The job leaves its progress and outcome in a
// shared state the window reads every frame.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/src/updater/catalogue.h"
#include "desktop/src/updater/env.h"

namespace vlm_desktop::updater {

struct ComponentChoice {
    std::string url;
    std::string filename;
    std::string sha256;  // empty: nothing published to check against
    bool operator==(const ComponentChoice&) const = default;
};

// The first entry named `name` (ASCII case ignored) with an address, else
// "github-release:<account>/assets/latest" and the default file name.
ComponentChoice choose_component_download(std::span<const EmuEntry> catalogue, std::string_view name,
                                          std::string_view default_file, std::string_view release_account);

// What the window shows.
enum class ComponentView : std::uint8_t { Idle, Downloading, Done, Error };

struct ComponentSnapshot {
    std::optional<float> fraction;  // a download was started
    std::uint64_t bytes_done = 0, bytes_total = 0;
    bool body_received = false;
    bool done = false;
    bool verified = false;  // the file matched a published SHA-256
    std::optional<std::string> error;
    // Error, then Done, then Downloading (a progress value), else Idle.
    ComponentView view() const;
};

// Shared between the window (the user-interface thread) and the job.
class ComponentDownloadState {
public:
    ComponentSnapshot snapshot() const;
    // Start requests from the windows that open this one.
    void request_start();
    bool take_start_request();
    bool running() const;

    // "OK" and "Retry": the outcome and the progress go, so a new
    // download can start.
    void acknowledge();

    // The job's side.
    void begin();
    void progress(float fraction, std::uint64_t done, std::uint64_t total);
    void finish(bool verified);
    void fail(std::string text);

private:
    mutable std::mutex mu_;
    ComponentSnapshot s_;
    bool start_request_ = false;
    bool running_ = false;
};

struct ComponentDownloadRequest {
    std::string name;          // "RocketLauncher", "MAME"
    std::string default_file;  // "RocketLauncher.7z", "MAME.7z"
    std::filesystem::path destination;
    std::vector<EmuEntry> catalogue;  // empty: loaded by the job first
    UpdaterEnv env;
    std::shared_ptr<ComponentDownloadState> state;
    std::function<void()> repaint;
};

// The job body: choose, resolve, download, check the digest, unpack with
// the top folder removed. Without a published digest the file is still
// installed, over verified HTTPS, and marked unverified.
void component_download_job(ComponentDownloadRequest request);

// Clears the previous outcome, marks the download running and starts the
// job on its own thread; nothing when one of this component runs already.
bool start_component_download(ComponentDownloadRequest request);

}  // namespace vlm_desktop::updater
