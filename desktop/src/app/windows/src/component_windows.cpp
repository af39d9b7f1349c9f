/*
 * Draws the bodies of two component download windows through one shared routine, with a small
 * descriptor choosing the component. A snapshot of that component's download state picks what
 * appears: an error, a finished notice, progress or the offer to start. Buttons act on that state
 * or clear the caller's open flag, so their effect shows when the body is drawn again. Separately,
 * a finished RocketLauncher download has its executable path written into the configuration,
 * guarded by a flag so that repeated calls do not save it again.
 */
#include "desktop/src/app/windows/component_windows.h"

#include <imgui.h>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/ui/widgets/push_buttons.h"

namespace vlm_desktop::app {

namespace {

// The flag picks the download state, the install folder and the button label, so it must agree
// with the name and file given beside it.
struct Component {
    bool mame;
    const char* name;
    const char* default_file;
};

void draw(DesktopApp& app, const ui::UiTexts& t, bool& open, const Component& c) {
    auto& state = c.mame ? app.mame_download : app.rl_download;
    auto start = [&] {
        updater::ComponentDownloadRequest r;
        r.name = c.name;
        r.default_file = c.default_file;
        r.destination = component_install_folder(app, c.mame);
        r.catalogue = app.emulator_catalogue;
        r.state = state;
        updater::start_component_download(std::move(r));
    };
    // Opened with a start request: begins unless the window has a download
    // of this component to show (running, or its end not yet acknowledged).
    if (state->take_start_request() && !state->running() &&
        state->snapshot().view() == updater::ComponentView::Idle)
        start();

    // Taken after a possible start, and only once, so the view, fraction and byte counts drawn
    // below all belong to the same moment.
    const auto s = state->snapshot();
    switch (s.view()) {
    case updater::ComponentView::Error:
        ImGui::TextColored(ImVec4(220 / 255.f, 80 / 255.f, 80 / 255.f, 1), "%s", s.error->c_str());
        // Retry only acknowledges the failure; it does not itself call start().
        if (ui::primary_button(std::string(t.retry).c_str(), 100).clicked) state->acknowledge();
        break;
    case updater::ComponentView::Done: {
        std::string line = fmt::format("{} {}", c.name, t.installed_successfully);
        if (!s.verified) line += fmt::format(" ({})", t.download_unverified);
        ImGui::TextColored(ImVec4(80 / 255.f, 200 / 255.f, 100 / 255.f, 1), "%s", line.c_str());
        if (ui::primary_button(std::string(t.ok).c_str(), 80).clicked) {
            state->acknowledge();
            open = false;
        }
        break;
    }
    case updater::ComponentView::Downloading: {
        std::string word(t.extracting);
        // Extraction is the default wording; the download wording needs both an unfinished body
        // and a fraction below 1. Its trailing dots are stripped because the format adds its own
        // after the name: "Downloading..." gives "Downloading MAME...".
        if (!s.body_received && *s.fraction < 1.0f) {
            word = std::string(t.downloading);
            while (!word.empty() && word.back() == '.') word.pop_back();
        }
        ImGui::Text("%s %s...", word.c_str(), c.name);
        // A width of -1 fills the row, and the empty overlay replaces ImGui's own percentage text.
        ImGui::ProgressBar(std::clamp(*s.fraction, 0.0f, 1.0f), ImVec2(-1, 0), "");
        constexpr double kMb = 1048576.0;
        // A total of 0 means the size is not known, so only the received amount is shown: 1572864
        // bytes reads "1.5 MB".
        const std::string size = s.bytes_total > 0 ? fmt::format("{:.1f} / {:.1f} MB", s.bytes_done / kMb, s.bytes_total / kMb)
                                                   : fmt::format("{:.1f} MB", s.bytes_done / kMb);
        ImGui::TextUnformatted(size.c_str());
        break;
    }
    case updater::ComponentView::Idle:
        if (ui::primary_button(std::string(c.mame ? t.download_mame : t.download_rocketlauncher).c_str(), 220).clicked)
            start();
        ImGui::SameLine(0, 8);
        if (ui::primary_button(std::string(t.skip).c_str(), 80).clicked) open = false;
        break;
    }
}

}  // namespace

// Both the download destination and the configured executable path come from here, so they cannot
// drift apart. Without a program folder the result is relative.
std::filesystem::path component_install_folder(const DesktopApp& app, bool mame) {
    const std::filesystem::path rel = mame ? std::filesystem::path("Emulators") / "MAME" : "RocketLauncher";
    return app.program_dir.empty() ? rel : app.program_dir / rel;
}

void apply_rocketlauncher_path(DesktopApp& app) {
    // Written once per finished download: a download that is not (or no
    // longer) finished arms the next write.
    if (!app.rl_download->snapshot().done) {
        app.rl_path_applied = false;
        return;
    }
    if (app.rl_path_applied) return;
    app.config.rl_path = (component_install_folder(app, false) / "RocketLauncher.exe").string();
    app.config_dirty = true;
    if (app.services.save_config_if_dirty) app.services.save_config_if_dirty(app);
    app.rl_path_applied = true;
    vlm::log::warn("vlm_desktop::ui::windows", fmt::format("[rl_download] ruta actualizada → {}", app.config.rl_path));
}

const WindowBody* component_window_body(std::string_view id) {
    // Static, because callers receive a pointer to these bodies and it must outlive the call.
    static const WindowBody rl = [](DesktopApp& a, const ui::UiTexts& t, bool& open) {
        draw(a, t, open, {false, "RocketLauncher", "RocketLauncher.7z"});
    };
    static const WindowBody mame = [](DesktopApp& a, const ui::UiTexts& t, bool& open) {
        draw(a, t, open, {true, "MAME", "MAME.7z"});
    };
    if (id == "rl_download") return &rl;
    if (id == "mame_download") return &mame;
    return nullptr;
}

}  // namespace vlm_desktop::app
